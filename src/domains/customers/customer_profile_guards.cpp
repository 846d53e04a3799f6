/*
 * Answers the check before a profile write by running the whole local read and passing on its
 * state, the two privacy switches and one outcome, while the profile's values are dropped.
 */
#include "domains/customers/customer_profile_guards.h"

#include <utility>

#include "core/expected.h"
#include "domains/customers/customer_profile.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

class MirrorProfileGuards final : public sync::CustomerProfileGuards {
 public:
  explicit MirrorProfileGuards(CustomerReadServices services) : services_(std::move(services)) {}

  std::expected<sync::CustomerProfileDocument, SyncErrorCode> read_customer_profile(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> customer_id) override {
    sync::ScopeLocks::TaskScope task;
    // A failed read returns its code from here; a deleted or damaged record is still a successful
    // read and ends as NoProfile, with the state telling why.
    QV_TRY(const CustomerProfileRead read, customers::read_customer_profile(services_, account_id, shop_id, customer_id));
    sync::CustomerProfileDocument out;
    out.state = std::string(content::document_state_name(read.state));
    out.has_identity_fields = read.identity_enabled;
    out.has_private_fields = read.private_fields_enabled;
    if (!customer_id) {
      out.outcome = sync::CustomerProfileOutcome::NoCustomer;
    } else if (read.profile) {
      out.outcome = sync::CustomerProfileOutcome::Profile;
    } else {
      out.outcome = sync::CustomerProfileOutcome::NoProfile;
    }
    return out;
  }

 private:
  // Holds the sign-in service and the shared registries by reference, so both must outlive this
  // guard; the keyring is co-owned.
  CustomerReadServices services_;
};

}  // namespace

std::shared_ptr<sync::CustomerProfileGuards> make_customer_profile_guards(CustomerReadServices services) {
  return std::make_shared<MirrorProfileGuards>(std::move(services));
}

void install_customer_profile_guards(sync::ApiGuardRegistry& registry, CustomerReadServices services) {
  registry.install(make_customer_profile_guards(std::move(services)));
}

}  // namespace qv::customers
