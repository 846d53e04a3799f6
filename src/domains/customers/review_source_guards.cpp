/*
 * Adapts the review sources preflight and denial to the interface the API client calls. An action
 * is turned into its name and a read flag, the preflight grants or refuses it, and the grant's
 * generation goes back to the client. That generation is what ties a later denial to the state the
 * request was authorized under.
 */
#include "domains/customers/review_source_guards.h"

#include <utility>

#include "session/registries.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

class CacheReviewSourceGuards final : public sync::ReviewSourceGuards {
 public:
  CacheReviewSourceGuards(CustomerReadServices services, ReviewSourcesClock clock)
      : services_(std::move(services)), clock_(std::move(clock)) {}

  std::expected<sync::ReviewSourceAuthorization, SyncErrorCode> authorize_review_source_action(
      std::string_view account_id, std::string_view shop_id, sync::ReviewSourceAction action,
      std::optional<std::string_view> cache_revision, std::optional<std::string_view> source_id) override {
    sync::ScopeLocks::TaskScope task;
    // Only this flag separates Read from the other actions; the preflight also gets the action's
    // name.
    const bool read = action == sync::ReviewSourceAction::Read;
    auto grant = customers::authorize_review_source_action(services_, account_id, shop_id, read,
                                                           sync::review_source_action_name(action), source_id,
                                                           cache_revision, clock_);
    if (!grant) return std::unexpected(grant.error());
    // Released explicitly, since `grant` itself lives until the return and would otherwise keep
    // its hold while the answer is built.
    grant->hold.release();
    // The last member stays empty because nothing is held any more.
    return sync::ReviewSourceAuthorization{std::move(grant->provider), grant->generation, {}};
  }

  void deny_review_sources_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                 std::string_view shop_id) override {
    sync::ScopeLocks::TaskScope task;
    // The outcome is not reported: the page receives the platform's code.
    (void)customers::deny_review_sources_cache(services_, account_id, shop_id, generation);
  }

 private:
  CustomerReadServices services_;
  ReviewSourcesClock clock_;
};

}  // namespace

std::shared_ptr<sync::ReviewSourceGuards> make_review_source_guards(CustomerReadServices services,
                                                                    ReviewSourcesClock clock) {
  return std::make_shared<CacheReviewSourceGuards>(std::move(services), std::move(clock));
}

// No clock is passed, so the guards get the empty default declared in the header.
void install_review_source_guards(sync::ApiGuardRegistry& registry, CustomerReadServices services) {
  registry.install(make_review_source_guards(std::move(services)));
}

}  // namespace qv::customers
