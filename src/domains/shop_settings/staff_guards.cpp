/*
 * Adapts the domain's staff check and staff denial to the interface the API client calls, and
 * installs that adapter in its registry. An accepted check passes on the generation and the hold
 * of the snapshot read behind it. The denial takes an optional generation and keeps its result to
 * itself.
 */
#include "domains/shop_settings/staff_guards.h"

#include <utility>

#include "session/registries.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;

class CacheStaffGuards final : public sync::StaffGuards {
 public:
  explicit CacheStaffGuards(StaffServices services) : services_(std::move(services)) {}

  std::expected<sync::StaffAuthorization, SyncErrorCode> authorize_staff_action(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> cache_revision,
      std::optional<std::string_view> target_id, sync::StaffAction action) override {
    sync::ScopeLocks::TaskScope task;
    const bool read = action == sync::StaffAction::Read;
    auto grant = shop_settings::authorize_staff_action(services_, account_id, shop_id, cache_revision, target_id,
                                                       sync::staff_action_name(action), read);
    if (!grant) return std::unexpected(grant.error());
    const std::int64_t generation = grant->generation;
    // Shared ownership keeps the slot and the shop lock until the last copy of this pointer goes;
    // a refused check returned above with both already released.
    return sync::StaffAuthorization{generation, std::make_shared<StaffHold>(std::move(grant->hold))};
  }

  void deny_staff_management_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                   std::string_view shop_id) override {
    sync::ScopeLocks::TaskScope task;
    // The outcome is not reported: the page receives the platform's code.
    (void)shop_settings::deny_staff_management_cache(services_, account_id, shop_id, generation);
  }

 private:
  // Contains references to the auth service and the shared sync state, so both must outlive this
  // guard.
  StaffServices services_;
};

}  // namespace

std::shared_ptr<sync::StaffGuards> make_staff_guards(StaffServices services) {
  return std::make_shared<CacheStaffGuards>(std::move(services));
}

void install_staff_guards(sync::ApiGuardRegistry& registry, StaffServices services) {
  registry.install(make_staff_guards(std::move(services)));
}

}  // namespace qv::shop_settings
