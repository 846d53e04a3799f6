#include "domains/customers/customers_domain.h"

#include "domains/customers/customer_automation_pages.h"

namespace qv::customers {

std::expected<void, sync::SyncErrorCode> register_customers_domain(sync::DomainRegistry& registry) {
  return register_customer_automation_pages(registry);
}

}  // namespace qv::customers
