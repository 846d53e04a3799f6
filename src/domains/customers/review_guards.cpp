/*
 * Answers the API client's review checks from the sealed local mirror. MirrorReviewGuards opens a
 * MirrorReviewRecords reader under one local command scope, and the reader loads, opens and
 * narrows one review or customer record per call. For avatar uploads, the first call turns a
 * request into an attribution with a hold, and the second derives the form fields from that same
 * attribution. The form fields therefore depend on the hold still being set when they are asked
 * for.
 */
#include "domains/customers/review_guards.h"

#include <optional>
#include <utility>

#include "core/expected.h"
#include "domains/content/document_opener.h"
#include "domains/customers/review_attribution.h"
#include "domains/customers/review_document.h"
#include "storage/canonical_records.h"
#include "storage/validators.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kReviews = "reviews";
constexpr std::string_view kCustomers = "customers";

// Reads made under the slot, the shop's lock and the connection this
// reader holds until it is dropped.
class MirrorReviewRecords final : public sync::LocalReviewRecords {
 public:
  MirrorReviewRecords(sync::LocalCommandScope scope, std::shared_ptr<const storage::PayloadKeyring> keyring,
                      std::optional<storage::PayloadKey> key, std::string account_id, std::string shop_id)
      : scope_(std::move(scope)),
        keyring_(std::move(keyring)),
        key_(std::move(key)),
        account_id_(std::move(account_id)),
        shop_id_(std::move(shop_id)) {}

  std::expected<std::optional<sync::LocalReview>, SyncErrorCode> review(std::string_view review_id) override {
    // A storage failure is passed on as an error, while a row that is not there is an empty
    // answer. Callers have to tell the two apart: only the second says anything about the review.
    QV_TRY(const auto row,
           storage::load_canonical_record(scope_.database(), account_id_, shop_id_, kReviews, review_id));
    if (!row) return std::nullopt;
    ReviewReading reading = read_review_document(*keyring_, key(), account_id_, shop_id_, *row);
    // A deleted review, or one that does not open or read, backs no write.
    if (reading.outcome != ReviewReadOutcome::Read) return std::nullopt;
    // Only the id, the customer id and the two presence flags leave the reader. A record with
    // "customer_id": null gives has_customer_id true with no customer_id, and a record without the
    // member gives false.
    sync::LocalReview review;
    review.id = std::move(reading.item.id);
    review.customer_id = std::move(reading.item.customer_id);
    review.has_reviewer_name = reading.item.reviewer_name_known;
    review.has_customer_id = reading.item.customer_id_known;
    return review;
  }

  std::expected<std::optional<json::Value>, SyncErrorCode> customer(std::string_view customer_id) override {
    QV_TRY(const auto row,
           storage::load_canonical_record(scope_.database(), account_id_, shop_id_, kCustomers, customer_id));
    if (!row) return std::nullopt;
    // Customers have no typed reader here: the opened JSON value is handed over whole, so its
    // members are still unchecked when the caller gets them.
    content::CanonicalDocument document = content::open_canonical_document(
        *keyring_, key(), account_id_, shop_id_, kCustomers, content::kCanonicalKeyVersion, *row);
    if (document.outcome != content::CanonicalOutcome::Opened) return std::nullopt;
    return std::move(document.value);
  }

 private:
  // Points into key_, so the pointer is good only while this reader lives. Null stands for an
  // account without a usable key; read_review_document then reports the record unreadable and
  // review() answers none.
  const storage::PayloadKey* key() const { return key_ ? &*key_ : nullptr; }

  // Declared first and so destroyed last: the key and the keyring reference are gone before the
  // slot, the lock and the connection are given up.
  sync::LocalCommandScope scope_;
  std::shared_ptr<const storage::PayloadKeyring> keyring_;
  std::optional<storage::PayloadKey> key_;
  std::string account_id_;
  std::string shop_id_;
};

class MirrorReviewGuards final : public sync::ReviewGuards {
 public:
  explicit MirrorReviewGuards(CustomerReadServices services) : services_(std::move(services)) {}

  std::expected<std::unique_ptr<sync::LocalReviewRecords>, SyncErrorCode> open_review_records(
      std::string_view account_id, std::string_view shop_id) override {
    // Both are used below without another check, so a missing one is refused before the slot or
    // the lock is taken.
    if (!services_.keyring || !services_.location) return std::unexpected(SyncErrorCode::Internal);
    QV_TRY(sync::LocalCommandScope scope,
           sync::enter_local_command(services_.shared, services_.location(), account_id,
                                     sync::ShopLockRequest{shop_id, FairRwLock::Mode::Shared}));
    // A missing key does not fail the opening. The reader is still handed out, and a review that
    // cannot be opened then answers none.
    std::optional<storage::PayloadKey> key = review_payload_key(*services_.keyring, account_id);
    // The ids arrive as views, but the reader outlives this call, so it gets its own strings.
    return std::make_unique<MirrorReviewRecords>(std::move(scope), services_.keyring, std::move(key),
                                                 std::string(account_id), std::string(shop_id));
  }

  std::expected<sync::ReviewAttribution, SyncErrorCode> authorize_review_avatar_replace(
      const sync::ReviewAvatarReplaceRequest& request, std::stop_token stop) override {
    // The namespace has to be spelled out: inside the class the bare name finds this method and
    // hides the free function that does the work.
    QV_TRY(ReviewAttribution attribution,
           customers::authorize_review_avatar_replace(services_, request.account_id, request.shop_id,
                                                      request.review_id, request.reviews_revision,
                                                      request.source_fingerprint, std::move(stop)));
    sync::ReviewAttribution out;
    out.target.shop_id = std::move(attribution.shop_id);
    out.target.review_id = std::move(attribution.review_id);
    out.target.reviewer_name = std::move(attribution.reviewer_name);
    out.target.customer_id = std::move(attribution.customer_id);
    // The hold travels with the attribution, so what it keeps is given up only when the receiver
    // drops it. It is also what review_avatar_form_fields tests for.
    out.hold = std::move(attribution.hold);
    return out;
  }

  std::expected<std::map<std::string, std::string>, SyncErrorCode> review_avatar_form_fields(
      const sync::ReviewAttribution& attribution) override {
    // Only an attribution this guard accepted (it still holds the mirror)
    // names the reviewer the upload may send.
    const auto& name = attribution.target.reviewer_name;
    if (!attribution.hold ||
        !storage::is_valid_optional_display_text(name ? std::optional<std::string_view>(*name) : std::nullopt)) {
      return std::unexpected(SyncErrorCode::InvalidRequest);
    }
    // Both fields are present in every answer; a missing value becomes an empty string. A review
    // with no customer and the reviewer name "Ann" gives customer_id "" and reviewer_name "Ann".
    return std::map<std::string, std::string>{
        {"customer_id", attribution.target.customer_id.value_or(std::string())},
        {"reviewer_name", name.value_or(std::string())},
    };
  }

 private:
  CustomerReadServices services_;
};

}  // namespace

std::shared_ptr<sync::ReviewGuards> make_review_guards(CustomerReadServices services) {
  return std::make_shared<MirrorReviewGuards>(std::move(services));
}

void install_review_guards(sync::ApiGuardRegistry& registry, CustomerReadServices services) {
  registry.install(make_review_guards(std::move(services)));
}

}  // namespace qv::customers
