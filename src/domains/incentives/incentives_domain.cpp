/*
 * Registers the incentive page handlers by delegating to register_incentives_pages, whose result
 * is returned unchanged.
 */
#include "domains/incentives/incentives_domain.h"

#include "domains/incentives/incentive_pages.h"

namespace qv::incentives {

std::expected<void, sync::SyncErrorCode> register_incentives_domain(sync::DomainRegistry& registry) {
  return register_incentives_pages(registry);
}

}  // namespace qv::incentives
