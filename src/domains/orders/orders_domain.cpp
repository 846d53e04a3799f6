#include "domains/orders/orders_domain.h"

#include "core/expected.h"
#include "domains/orders/order_item_pages.h"

namespace qv::orders {

std::expected<void, sync::SyncErrorCode> register_orders_domain(sync::DomainRegistry& registry) {
  QV_TRY_VOID(registry.register_resource("basket-items", {.parse = sync::shop_rows_parser(&parse_basket_items_page)}));
  return {};
}

}  // namespace qv::orders
