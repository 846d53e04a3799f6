/*
 * Hands the caller's registry to register_order_pages and passes its result back unchanged.
 */
#include "domains/orders/orders_domain.h"

#include "domains/orders/order_projections.h"

namespace qv::orders {

std::expected<void, sync::SyncErrorCode> register_orders_domain(sync::DomainRegistry& registry) {
  return register_order_pages(registry);
}

}  // namespace qv::orders
