#include "domains/logistics/logistics_domain.h"

#include "domains/logistics/logistics_pages.h"

namespace qv::logistics {

std::expected<void, sync::SyncErrorCode> register_logistics_domain(sync::DomainRegistry& registry) {
  return register_logistics_pages(registry);
}

}  // namespace qv::logistics
