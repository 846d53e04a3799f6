/*
 * Registers the domain's automation pages, then installs its four API guards when read services
 * are given; without them the call still succeeds, with pages only.
 */
#include "domains/customers/customers_domain.h"

#include <utility>

#include "domains/customers/customer_automation_pages.h"
#include "domains/customers/customer_profile_guards.h"
#include "domains/customers/inbox_guards.h"
#include "domains/customers/review_guards.h"
#include "domains/customers/review_source_guards.h"

namespace qv::customers {

std::expected<void, sync::SyncErrorCode> register_customers_domain(sync::DomainRegistry& registry,
                                                                   sync::ApiGuardRegistry& guards,
                                                                   std::optional<CustomerReadServices> reads) {
  // Goes first so that a failed registration returns before any guard is installed.
  if (auto pages = register_customer_automation_pages(registry); !pages) return pages;
  if (reads) {
    install_review_guards(guards, *reads);
    install_customer_inbox_guards(guards, *reads);
    install_review_source_guards(guards, *reads);
    // The last use takes the services by move; a guard added after it would get moved-from
    // services.
    install_customer_profile_guards(guards, std::move(*reads));
  }
  return {};
}

}  // namespace qv::customers
