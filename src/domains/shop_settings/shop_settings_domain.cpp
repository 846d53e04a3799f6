/*
 * Connects this domain's page parsers and projection writers to the sync registry. Each resource
 * name is registered with a parse handler, which turns a page into rows, and a project handler,
 * which writes those rows. The wider overload runs the plain registration first and touches the
 * guard registry only once that has succeeded.
 */
#include "domains/shop_settings/shop_settings_domain.h"

#include <utility>

#include "core/expected.h"
#include "domains/shop_settings/commerce_profile_pages.h"
#include "domains/shop_settings/settings_pages.h"
#include "domains/shop_settings/shop_data_store.h"
#include "domains/shop_settings/shop_settings_store.h"
#include "domains/shop_settings/staff_guards.h"

namespace qv::shop_settings {

// Stops at the first refusal without undoing earlier entries: if "custom-codes" is refused, "shop"
// stays registered.
std::expected<void, sync::SyncErrorCode> register_shop_settings_domain(sync::DomainRegistry& registry) {
  QV_TRY_VOID(registry.register_resource(
      "shop", {.parse = shop_settings_page_parser(), .project = shop_settings_projection_writer()}));
  QV_TRY_VOID(registry.register_resource("custom-codes", {.parse = sync::shop_rows_parser(&parse_custom_codes_page),
                                                          .project = custom_codes_projection_writer()}));
  QV_TRY_VOID(registry.register_resource(
      "shop-data", {.parse = sync::shop_rows_parser(&parse_shop_data_page), .project = shop_data_projection_writer()}));
  QV_TRY_VOID(register_commerce_profile_pages(registry));
  return {};
}

std::expected<void, sync::SyncErrorCode> register_shop_settings_domain(sync::DomainRegistry& registry,
                                                                       sync::ApiGuardRegistry& guards,
                                                                       std::optional<StaffServices> staff) {
  QV_TRY_VOID(register_shop_settings_domain(registry));
  // Installed last, so a failed registration leaves `guards` untouched; `staff` is consumed here.
  if (staff) install_staff_guards(guards, std::move(*staff));
  return {};
}

}  // namespace qv::shop_settings
