/*
 * Registers the domains one after another into the shared registries of `wiring` and stops at the
 * first refusal, whose error goes back to the caller. Nothing is rolled back then: the domains
 * registered before the refusal stay in the registries. Content, customers and shop settings also
 * take the API guard registry and an optional bundle of services built from `local_reads`.
 */
#include "domains/all_domains.h"

#include <optional>
#include <utility>

#include "core/expected.h"
#include "domains/catalog/catalog_domain.h"
#include "domains/communications/communications_domain.h"
#include "domains/content/content_domain.h"
#include "domains/customers/customers_domain.h"
#include "domains/incentives/incentives_domain.h"
#include "domains/logistics/logistics_domain.h"
#include "domains/orders/orders_domain.h"
#include "domains/shop_settings/shop_settings_domain.h"

namespace qv::domains {

std::expected<void, sync::SyncErrorCode> register_all_domains(const DomainWiring& wiring) {
  QV_TRY_VOID(catalog::register_catalog_domain(wiring.resources));
  // Stays empty when `local_reads` is null, and is handed over empty, so the content domain itself
  // sees that there is nothing to read the mirror with.
  std::optional<content::BlogServices> blog;
  if (const LocalReadServices* local = wiring.local_reads) {
    blog.emplace(content::BlogServices{local->auth, local->shared, local->location, local->keyring});
  }
  QV_TRY_VOID(content::register_content_domain(wiring.resources, wiring.api_guards, std::move(blog)));
  QV_TRY_VOID(orders::register_orders_domain(wiring.resources));
  QV_TRY_VOID(logistics::register_logistics_domain(wiring.resources));
  // Built anew rather than shared with `blog`: each domain has its own bundle type, and each
  // bundle is moved away into its registration.
  std::optional<customers::CustomerReadServices> customer_reads;
  if (const LocalReadServices* local = wiring.local_reads) {
    customer_reads.emplace(customers::CustomerReadServices{local->auth, local->shared, local->location, local->keyring});
  }
  QV_TRY_VOID(customers::register_customers_domain(wiring.resources, wiring.api_guards, std::move(customer_reads)));
  std::optional<shop_settings::StaffServices> staff;
  if (const LocalReadServices* local = wiring.local_reads) {
    staff.emplace(shop_settings::StaffServices{local->auth, local->shared, local->location, local->keyring});
  }
  QV_TRY_VOID(shop_settings::register_shop_settings_domain(wiring.resources, wiring.api_guards, std::move(staff)));
  QV_TRY_VOID(communications::register_communications_domain(wiring.resources));
  QV_TRY_VOID(incentives::register_incentives_domain(wiring.resources));
  return {};
}

}  // namespace qv::domains
