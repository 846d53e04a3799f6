#include "domains/catalog/catalog_domain.h"

#include "core/expected.h"
#include "domains/catalog/catalog_pages.h"

namespace qv::catalog {

std::expected<void, sync::SyncErrorCode> register_catalog_domain(sync::DomainRegistry& registry) {
  QV_TRY_VOID(registry.register_resource("product-data", {.parse = sync::shop_rows_parser(&parse_product_data_page)}));
  QV_TRY_VOID(registry.register_resource("vendors", {.parse = sync::shop_rows_parser(&parse_vendors_page)}));
  return {};
}

}  // namespace qv::catalog
