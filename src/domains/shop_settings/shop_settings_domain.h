#pragma once
// The shop settings domain's part in a sync run: the page parsers and
// projection writers it registers per resource.

#include <expected>
#include <optional>

#include "contract/sync_error.h"
#include "domains/shop_settings/staff_read.h"
#include "records/api_guard_registry.h"
#include "sync/domain_seam.h"

namespace qv::shop_settings {

// Registers the domain's resources; the registry's failure when one of them
// already has handlers.
std::expected<void, sync::SyncErrorCode> register_shop_settings_domain(sync::DomainRegistry& registry);

// The same, and with `staff` the staff cache's guard and denial installed
// into the API client's registry (without it the staff writes stay refused).
std::expected<void, sync::SyncErrorCode> register_shop_settings_domain(sync::DomainRegistry& registry,
                                                                       sync::ApiGuardRegistry& guards,
                                                                       std::optional<StaffServices> staff);

}  // namespace qv::shop_settings
