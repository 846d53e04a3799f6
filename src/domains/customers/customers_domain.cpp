#include "domains/customers/customers_domain.h"

namespace qv::customers {

std::expected<void, sync::SyncErrorCode> register_customers_domain(sync::DomainRegistry&) { return {}; }

}  // namespace qv::customers
