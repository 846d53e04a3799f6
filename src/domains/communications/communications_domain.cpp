/*
 * Hands the registry to `register_communications_pages` and returns its result unchanged, so a
 * failure there reaches the caller.
 */
#include "domains/communications/communications_domain.h"

#include "domains/communications/communications_pages.h"

namespace qv::communications {

std::expected<void, sync::SyncErrorCode> register_communications_domain(sync::DomainRegistry& registry) {
  return register_communications_pages(registry);
}

}  // namespace qv::communications
