#pragma once
// The shop settings domain's answer to the API client's check before the
// staff operations, and the denial of the staff cache after the platform
// refused one.
//
// The check is authorize_staff_action (staff_read.h) with a denied cache let
// through for "read" only, so the refresh's own list calls pass while the
// cache is denied (or every page would deny it afresh and a denied list
// could never be served again). The accepted check hands its hold (the
// account's operation slot and the shop's lock shared) to the client, which
// drops it once the check's answer is used and before it checks again or
// denies: the denial takes the same lock exclusively, and a second request of
// a lock the task still holds would wait behind any queued writer for ever.
//
// Threads: blocking; called from the operation's task.

#include <memory>

#include "domains/shop_settings/staff_read.h"
#include "records/api_guard_registry.h"
#include "records/api_guards.h"

namespace qv::shop_settings {

std::shared_ptr<sync::StaffGuards> make_staff_guards(StaffServices services);

// Installs the staff guard and denial into the API client's registry.
void install_staff_guards(sync::ApiGuardRegistry& registry, StaffServices services);

}  // namespace qv::shop_settings
