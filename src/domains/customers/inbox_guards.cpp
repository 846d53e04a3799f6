/*
 * Adapts the customers domain's access functions to the guard interface the API client calls
 * around an inbox operation. The guard object holds the services; its check authorizes the account
 * for the target's shop and kind and answers a cache generation, and its denial takes such a
 * generation back. The installer builds the guard and hands it to the registry.
 */
#include "domains/customers/inbox_guards.h"

#include <utility>

#include "core/expected.h"
#include "domains/customers/inbox_access.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

class CacheInboxGuards final : public sync::CustomerInboxGuards {
 public:
  explicit CacheInboxGuards(CustomerReadServices services) : services_(std::move(services)) {}

  std::expected<std::optional<std::int64_t>, SyncErrorCode> authorize_customer_inbox(
      std::string_view account_id, const sync::InboxTarget& target, bool cached_read) override {
    sync::ScopeLocks::TaskScope task;
    // A refused authorization returns its error from here, so no generation is answered.
    QV_TRY(InboxAuthorization authorization,
           customers::authorize_customer_inbox(services_, account_id, target.shop_id, target.kind, cached_read));
    // Copied out first, so the answer is a plain number that does not depend on a released
    // authorization.
    const std::int64_t generation = authorization.generation;
    authorization.release();
    return std::optional<std::int64_t>(generation);
  }

  // The outcome is not reported: the page gets the platform's own refusal.
  void mark_customer_inbox_forbidden(std::optional<std::int64_t> generation, std::string_view account_id,
                                     std::string_view shop_id, sync::InboxKind kind) override {
    sync::ScopeLocks::TaskScope task;
    (void)customers::mark_customer_inbox_forbidden(services_, account_id, shop_id, kind, generation);
  }

 private:
  CustomerReadServices services_;
};

}  // namespace

std::shared_ptr<sync::CustomerInboxGuards> make_customer_inbox_guards(CustomerReadServices services) {
  return std::make_shared<CacheInboxGuards>(std::move(services));
}

void install_customer_inbox_guards(sync::ApiGuardRegistry& registry, CustomerReadServices services) {
  registry.install(make_customer_inbox_guards(std::move(services)));
}

}  // namespace qv::customers
