#pragma once
// The customers domain's answer to the API client's check before the
// review-source operations, and the denial of the review sources cache
// after the platform refused one.
//
// The check is the read's preflight (review_sources_read.h) with a denied
// cache let through for "read" only, so the refresh's own list calls pass
// while the cache is denied. It releases the account's operation slot and
// the shop's lock before it answers: the client asks the platform with
// nothing held, and a denial after a refusal takes the same shop's lock
// alone, which a guard still held would make wait on itself.
//
// Threads: blocking; called from the operation's task.

#include <memory>

#include "domains/customers/customer_read_services.h"
#include "domains/customers/review_sources_read.h"
#include "records/api_guard_registry.h"
#include "records/api_guards.h"

namespace qv::customers {

std::shared_ptr<sync::ReviewSourceGuards> make_review_source_guards(CustomerReadServices services,
                                                                    ReviewSourcesClock clock = {});

// Installs the review-source guard and denial into the API client's
// registry.
void install_review_source_guards(sync::ApiGuardRegistry& registry, CustomerReadServices services);

}  // namespace qv::customers
