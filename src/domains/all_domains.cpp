#include "domains/all_domains.h"

#include "core/expected.h"
#include "domains/catalog/catalog_domain.h"
#include "domains/content/content_domain.h"
#include "domains/orders/orders_domain.h"
#include "domains/shop_settings/shop_settings_domain.h"

namespace qv::domains {

std::expected<void, sync::SyncErrorCode> register_all_domains(const DomainWiring& wiring) {
  QV_TRY_VOID(catalog::register_catalog_domain(wiring.resources));
  QV_TRY_VOID(content::register_content_domain(wiring.resources, wiring.api_guards));
  QV_TRY_VOID(orders::register_orders_domain(wiring.resources));
  QV_TRY_VOID(shop_settings::register_shop_settings_domain(wiring.resources));
  return {};
}

}  // namespace qv::domains
