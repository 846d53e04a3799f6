#pragma once
// The review mirror's answers to the API client's checks: the review a
// review write targets (and the customer it names), and the avatar
// replacement's attribution.
//
// Both hand what they hold to the API client on purpose: the review
// records keep the account's operation slot and the shop's lock (shared)
// until the reader is dropped, and an accepted avatar attribution keeps
// them in its `hold`. The client drops both before it sends anything.
//
// Threads: blocking; called from the operation's task.

#include <memory>

#include "domains/customers/review_reads.h"
#include "records/api_guard_registry.h"
#include "records/api_guards.h"

namespace qv::customers {

std::shared_ptr<sync::ReviewGuards> make_review_guards(CustomerReadServices services);

// Installs the review guards into the API client's registry.
void install_review_guards(sync::ApiGuardRegistry& registry, CustomerReadServices services);

}  // namespace qv::customers
