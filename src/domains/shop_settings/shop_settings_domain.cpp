#include "domains/shop_settings/shop_settings_domain.h"

#include "core/expected.h"
#include "domains/shop_settings/settings_pages.h"

namespace qv::shop_settings {

std::expected<void, sync::SyncErrorCode> register_shop_settings_domain(sync::DomainRegistry& registry) {
  QV_TRY_VOID(registry.register_resource("custom-codes", {.parse = sync::shop_rows_parser(&parse_custom_codes_page)}));
  QV_TRY_VOID(registry.register_resource("shop-data", {.parse = sync::shop_rows_parser(&parse_shop_data_page)}));
  return {};
}

}  // namespace qv::shop_settings
