/*
 * Reads one mirrored review under the shop's shared lock and works out who it is attributed to and
 * whether its avatar may be replaced. The path runs from the permission check to the locks, one
 * joined row, the payload key, the opened record and a block reason, after which grants and row
 * are read again and compared. The replacement check runs that same read with the write grant and
 * then compares the caller's revision and fingerprint with the fresh ones. What the read locked
 * travels inside the answer, so the caller decides when it is released.
 */
#include "domains/customers/review_attribution.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"
#include "domains/content/document_opener.h"
#include "session/command_prologue.h"
#include "storage/access_guards.h"
#include "storage/canonical_records.h"
#include "storage/json_fields.h"
#include "storage/row_readers.h"
#include "storage/sealed_payload.h"
#include "storage/validators.h"

namespace qv::customers {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kReviews = "reviews";
// A SHA-256 digest has 32 bytes, each written as two hexadecimal characters.
constexpr std::size_t kFingerprintChars = 64;
// Counted in bytes, so a text of multi-byte characters reaches it with fewer than 8192 characters.
constexpr std::size_t kAttributionTextCap = 8192;

// One statement, so the ten values are one consistent view; FROM (SELECT 1)
// makes it answer one row even when no join finds anything.
constexpr std::string_view kAttributionRowSql =
    "SELECT"
    " EXISTS (SELECT 1 FROM account_shops WHERE account_id = ?1 AND shop_id = ?2),"
    " EXISTS (SELECT 1 FROM sync_checkpoints WHERE account_id = ?1 AND shop_id = ?2"
    "         AND resource = 'reviews' AND error_code = 'sync_forbidden')"
    "  OR EXISTS (SELECT 1 FROM canonical_sync_resource_state WHERE account_id = ?1 AND shop_id = ?2"
    "         AND resource = 'reviews' AND state = 'forbidden'),"
    " s.state, s.last_complete_run_id, r.record_key, r.payload_envelope, r.payload_key_version,"
    " r.tombstone, p.sensitive_mirror_enabled, p.other_sensitive_mirror_enabled"
    " FROM (SELECT 1) AS one"
    " LEFT JOIN canonical_sync_resource_state AS s"
    "   ON s.account_id = ?1 AND s.shop_id = ?2 AND s.resource = 'reviews'"
    " LEFT JOIN canonical_sync_records AS r"
    "   ON r.account_id = ?1 AND r.shop_id = ?2 AND r.resource = 'reviews' AND r.record_key = ?3"
    " LEFT JOIN sync_preferences AS p ON p.account_id = ?1 AND p.shop_id = ?2";

// Compares plain ASCII ranges, so the process locale has no influence. Fingerprints pass false for
// `upper_too`, run ids pass true.
bool is_hex(char c, bool upper_too) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (upper_too && c >= 'A' && c <= 'F');
}

// Uppercase digits are refused: the fingerprint is later compared as text with a lowercase digest,
// so an uppercase copy of the right value could never match.
bool is_fingerprint(std::string_view text) {
  return text.size() == kFingerprintChars && std::ranges::all_of(text, [](char c) { return is_hex(c, false); });
}

// A member read as an attribution text: null is known and empty; a string
// of at most 8192 bytes without control characters is known; anything else
// (absent included) is not known.
struct AttributionField {
  // Tells a null member (known, no value) from an absent or unusable one (not known, no value).
  // Only `known` separates the two, as `value` is empty in both.
  bool known = false;
  std::optional<std::string> value;
};

// An overlong text is reported as not known instead of being cut, so a shortened name can't be
// taken for the stored one. At 8192 bytes a text still passes, at 8193 it doesn't.
AttributionField attribution_text(const json::Object& review, std::string_view name) {
  const json::Value* value = review.find(name);
  if (value == nullptr) return {};
  if (value->is_null()) return {true, std::nullopt};
  if (!value->is_string()) return {};
  const std::string_view text = value->as_string();
  if (text.size() > kAttributionTextCap || text::has_control(text)) return {};
  return {true, std::string(text)};
}

// The id may be stored as a JSON number or as a string. A number is taken by its literal text and
// never goes through floating point, so a long id keeps all its digits.
AttributionField attribution_customer(const json::Object& review) {
  const json::Value* value = review.find("customer_id");
  if (value == nullptr) return {};
  if (value->is_null()) return {true, std::nullopt};
  std::string_view text;
  if (value->is_number()) {
    text = value->number_text();
  } else if (value->is_string()) {
    text = value->as_string();
  } else {
    return {};
  }
  if (!storage::parse_positive_id(text)) return {};
  return {true, std::string(text)};
}

// None stands for both a missing member and a value that isn't a positive id, so a caller
// comparing with a wanted id treats the two alike.
std::optional<std::string> id_text(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  return storage::json_positive_id_text(*value);
}

// The opened record names this review of this shop and is not deleted.
bool matches(const json::Value& value, std::string_view shop_id, std::string_view review_id) {
  if (!value.is_object()) return false;
  const json::Object& review = value.as_object();
  // Both sides are optionals and the right one always holds a value, so a missing or unreadable id
  // compares unequal and the record is refused.
  if (id_text(review.find("id")) != std::optional<std::string>(review_id)) return false;
  // A record without a shop, or with a null one, is accepted, since the row was already selected
  // by shop. One that names a shop must name this one, and an unreadable value counts as another
  // shop.
  if (const json::Value* shop = review.find("shop_id"); shop != nullptr && !shop->is_null()) {
    if (id_text(shop) != std::optional<std::string>(shop_id)) return false;
  }
  const json::Value* deleted = review.find("deleted_at");
  return deleted == nullptr || deleted->is_null();
}

// The view points into the given string and is valid only as long as that string lives and stays
// unchanged.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// The block reason of an evaluated record; none when nothing is in the way.
std::optional<std::string> block_reason_of(const ReviewAttribution& a) {
  // The order decides which reason is shown when several apply: the source first, then
  // attribution, avatar and finally the name's form. A complete review with a known name and
  // customer but no `reviewer_avatar` member gives `avatar_unavailable`, even if its name is also
  // not valid display text.
  if (!a.complete) return std::string(kSourceIncomplete);
  if (!a.reviews_revision || !a.source_fingerprint || !is_fingerprint(*a.source_fingerprint)) {
    return std::string(kSourceUnavailable);
  }
  if (!a.attribution_known) return std::string(kAttributionUnavailable);
  if (!a.avatar_known) return std::string(kAvatarUnavailable);
  if (!storage::is_valid_optional_display_text(view_of(a.reviewer_name))) return std::string(kAttributionNormalized);
  return std::nullopt;
}

// What the read holds until the caller drops it.
struct AttributionHold {
  // Takes the scope over by move. The answer stores this object as a `shared_ptr<void>`, which
  // still runs the right destructor, so the header needs no knowledge of the scope type.
  explicit AttributionHold(sync::LocalCommandScope held) : scope(std::move(held)) {}
  sync::LocalCommandScope scope;
};

void write_optional(json::Writer& out, std::string_view name, const std::optional<std::string>& text) {
  if (text) {
    out.member(name, *text);
  } else {
    out.member_null(name);
  }
}

}  // namespace

// "sync_" is 5 characters and 32 hexadecimal ones follow, which makes 37. The size is tested
// first, so `substr(5)` is in range and can't throw out of this noexcept function.
bool is_sync_run_id(std::string_view text) noexcept {
  return text.size() == 37 && text.starts_with("sync_") &&
         std::ranges::all_of(text.substr(5), [](char c) { return is_hex(c, true); });
}

std::expected<ReviewAttributionRow, SyncErrorCode> load_review_attribution_row(storage::Database& db,
                                                                                std::string_view account_id,
                                                                                std::string_view shop_id,
                                                                                std::string_view review_id) {
  // The key is looked up and the row read in one snapshot.
  QV_TRY(const auto snapshot, storage::begin_snapshot_read(db));
  // The lookup and the statement below both run inside the snapshot, which lasts until the
  // function returns. A second call therefore opens a new snapshot and can see what was committed
  // in between; the recheck in `read_review_attribution` depends on that.
  auto key = storage::find_canonical_record_key(db, account_id, shop_id, kReviews, review_id);
  if (!key) return std::unexpected(SyncErrorCode::Database);
  auto statement = db.prepare_cached(kAttributionRowSql);
  if (!statement) return std::unexpected(SyncErrorCode::Database);
  statement->bind_all(account_id, shop_id, std::string_view(*key));
  const auto step = statement->step();
  // The statement yields a row even for an unknown review, so getting none is treated as a
  // database failure and not as "not found".
  if (!step || *step != storage::StepResult::Row) return std::unexpected(SyncErrorCode::Database);
  const storage::Row row = statement->row();

  ReviewAttributionRow out;
  QV_TRY(const auto linked, storage::row_optional_integer(row, 0));
  QV_TRY(const auto forbidden, storage::row_optional_integer(row, 1));
  // EXISTS gives 0 or 1 and never NULL, so an empty value here can't be a regular answer. In the
  // columns that follow, NULL is regular and stays an empty optional.
  if (!linked || !forbidden) return std::unexpected(SyncErrorCode::Database);
  out.linked = *linked == 1;
  out.forbidden = *forbidden != 0;
  QV_TRY(out.resource_state, storage::row_optional_text(row, 2));
  QV_TRY(out.completed_run_id, storage::row_optional_text(row, 3));
  QV_TRY(out.record_key, storage::row_optional_text(row, 4));
  QV_TRY(out.envelope, storage::row_optional_blob(row, 5));
  QV_TRY(out.key_version, storage::row_optional_integer(row, 6));
  QV_TRY(out.tombstone, storage::row_optional_integer(row, 7));
  QV_TRY(out.identity_switch, storage::row_optional_integer(row, 8));
  QV_TRY(out.private_switch, storage::row_optional_integer(row, 9));
  return out;
}

// The input is a plain concatenation in a fixed order. Changing the order or a width changes the
// fingerprint of an unchanged review, and replacements from pages already open would then be
// cancelled. Resource state and tombstone aren't part of it; the replacement evaluates those
// afresh.
std::optional<std::string> review_source_fingerprint(const ReviewAttributionRow& row) {
  if (!row.envelope || !row.record_key || !row.completed_run_id || !row.key_version) return std::nullopt;
  storage::Bytes input(row.envelope->begin(), row.envelope->end());
  input.insert(input.end(), row.record_key->begin(), row.record_key->end());
  input.insert(input.end(), row.completed_run_id->begin(), row.completed_run_id->end());
  // The shifts work on the unsigned value, so a negative version has defined bytes too. Version 1
  // is appended as 01 followed by seven 00 bytes.
  const auto version = static_cast<std::uint64_t>(*row.key_version);
  for (int shift = 0; shift < 64; shift += 8) input.push_back(static_cast<std::uint8_t>(version >> shift));
  // NULL and 0 both give the byte 0, so a shop without a preferences row has the same fingerprint
  // as one with both switches off. The row comparison in `read_review_attribution` is stricter and
  // tells them apart.
  input.push_back(row.identity_switch == std::optional<std::int64_t>(1) ? 1 : 0);
  input.push_back(row.private_switch == std::optional<std::int64_t>(1) ? 1 : 0);
  auto digest = crypto::sha256_hex(input);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

std::expected<std::string, SyncErrorCode> review_avatar_permissions(auth::AuthService& auth,
                                                                    std::string_view expected_account_id,
                                                                    std::string_view shop_id,
                                                                    std::string_view review_id, bool write,
                                                                    std::stop_token stop) {
  // The identifiers are checked before the session is touched, so a malformed request answers
  // InvalidRequest whether or not anyone is signed in.
  if (!storage::is_valid_identifier_text(expected_account_id) || !storage::parse_positive_id(shop_id) ||
      !storage::parse_positive_id(review_id)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  QV_TRY_VOID(sync::require_active_session(auth, expected_account_id, stop));
  auto snapshot = auth.accounts_snapshot(stop);
  if (!snapshot) return std::unexpected(sync::active_account_sync_error(snapshot.error()));
  // The snapshot is taken after the session check, and the account may have been switched between
  // the two. Comparing again ties the scopes read below to the expected account.
  if (snapshot->active_account_id != std::optional<std::string>(expected_account_id)) {
    return std::unexpected(SyncErrorCode::AuthenticationChanged);
  }
  const auto account = std::ranges::find_if(
      snapshot->accounts, [&](const auth::AccountSnapshot& a) { return a.id == expected_account_id; });
  if (account == snapshot->accounts.end()) return std::unexpected(SyncErrorCode::NotAuthenticated);
  // Scopes are compared as whole strings, so the write scope doesn't imply the read scope. With
  // `write` set, both must be present.
  const auto granted = [&](std::string_view scope) {
    return std::ranges::find(account->granted_scopes, scope) != account->granted_scopes.end();
  };
  if (!granted(kReviewsReadScope) || (write && !granted(kReviewsWriteScope))) {
    return std::unexpected(SyncErrorCode::Forbidden);
  }
  return std::string(expected_account_id);
}

std::expected<ReviewAttribution, SyncErrorCode> read_review_attribution(const CustomerReadServices& services,
                                                                        std::string_view expected_account_id,
                                                                        std::string_view shop_id,
                                                                        std::string_view review_id, bool write,
                                                                        std::stop_token stop) {
  // Permissions come before the locks and the database, so a caller without the grant never waits
  // for the account's slot or the shop's lock.
  QV_TRY(const std::string account_id,
         review_avatar_permissions(services.auth, expected_account_id, shop_id, review_id, write, stop));
  if (!services.keyring || !services.location) return std::unexpected(SyncErrorCode::Internal);
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location(), account_id,
                                   sync::ShopLockRequest{shop_id, FairRwLock::Mode::Shared}, stop));
  QV_TRY(const ReviewAttributionRow row, load_review_attribution_row(scope.database(), account_id, shop_id, review_id));
  // A shop that isn't the account's is reported as not available before the forbidden state is
  // considered. These two do fail the read, unlike the state of the review itself.
  if (!row.linked) return std::unexpected(SyncErrorCode::ShopNotAvailable);
  if (row.forbidden) return std::unexpected(SyncErrorCode::Forbidden);

  // An account without a stored key isn't an error: `key` stays empty and the opener below gets a
  // null pointer. Only a failing key store ends the read.
  std::optional<storage::PayloadKey> key;
  {
    auto loaded = storage::load_payload_key(*services.keyring, account_id);
    if (!loaded) return std::unexpected(storage::secure_payload_sync_error(loaded.error()));
    if (*loaded) key = std::move(**loaded);
  }

  ReviewAttribution answer;
  answer.account_id = std::string(expected_account_id);
  answer.shop_id = std::string(shop_id);
  answer.review_id = std::string(review_id);
  // A run id of the wrong form counts as no run. The review is then incomplete and has no
  // revision, even when the resource state says "complete".
  const bool run_id = row.completed_run_id && is_sync_run_id(*row.completed_run_id);
  answer.complete = row.resource_state == std::optional<std::string>("complete") && run_id;
  // The revision is given whenever the run id is well formed, also while the state isn't
  // "complete". A page can thus receive a revision together with `source_incomplete`.
  if (run_id) answer.reviews_revision = row.completed_run_id;
  // Provisional reason for a record that is absent, deleted, sealed under another key version, or
  // doesn't open as the review asked for. In those cases `can_replace` stays empty as well.
  answer.block_reason = std::string(answer.complete ? kSourceUnavailable : kSourceIncomplete);

  // The plain answer stands unless the stored record opens and is the one
  // asked for.
  const bool stored = row.record_key && row.envelope && row.key_version && *row.key_version == 1 &&
                      row.tombstone != std::optional<std::int64_t>(1);
  // A NULL tombstone counts as not deleted. The key version has just been compared with 1, so the
  // literal 1 in the record is the stored version.
  if (stored) {
    const storage::CanonicalRecordRow record{*row.record_key, *row.envelope, 1};
    const content::CanonicalDocument document = content::open_canonical_document(
        *services.keyring, key ? &*key : nullptr, account_id, shop_id, kReviews, content::kCanonicalKeyVersion, record);
    if (document.outcome == content::CanonicalOutcome::Opened && matches(document.value, shop_id, review_id)) {
      const json::Object& review = document.value.as_object();
      const AttributionField name = attribution_text(review, "reviewer_name");
      const AttributionField customer = attribution_customer(review);
      const AttributionField avatar = attribution_text(review, "reviewer_avatar");
      // Name and customer are judged together: a valid name beside an unreadable customer id
      // leaves the attribution unknown, although the name is still returned.
      answer.attribution_known = name.known && customer.known;
      answer.avatar_known = avatar.known;
      answer.reviewer_name = name.value;
      answer.customer_id = customer.value;
      answer.avatar_reference = avatar.value;
      // Must be set before `block_reason_of`, which reports the source as unavailable when the
      // fingerprint is missing. The same holds for the known flags and the name above.
      answer.source_fingerprint = review_source_fingerprint(row);
      answer.block_reason = block_reason_of(answer);
      // Only two outcomes decide the question: no reason gives true, a name that isn't valid
      // display text gives false. Any other reason leaves `can_replace` empty, meaning undecided.
      if (!answer.block_reason) {
        answer.can_replace = true;
      } else if (*answer.block_reason == kAttributionNormalized) {
        answer.can_replace = false;
      }
    }
  }

  // Nothing the answer rests on may have changed while it was worked out.
  QV_TRY_VOID(review_avatar_permissions(services.auth, expected_account_id, shop_id, review_id, write, stop));
  QV_TRY(const ReviewAttributionRow again,
         load_review_attribution_row(scope.database(), account_id, shop_id, review_id));
  // Compares the columns as read, not the evaluated answer, so a change that wouldn't alter the
  // answer cancels too. If a sync run completes in between, the new `last_complete_run_id` alone
  // makes the rows differ.
  if (again != row) return std::unexpected(SyncErrorCode::Cancelled);
  // The grants are checked on both sides of the second row read, so an account switch or a lost
  // grant during that read still fails the command.
  QV_TRY_VOID(review_avatar_permissions(services.auth, expected_account_id, shop_id, review_id, write, stop));
  // Last step, because the row reads above use the scope's database. A failure before this point
  // destroys the local scope and releases what it held.
  answer.hold = std::make_shared<AttributionHold>(std::move(scope));
  return answer;
}

std::expected<ReviewAttribution, SyncErrorCode> authorize_review_avatar_replace(
    const CustomerReadServices& services, std::string_view expected_account_id, std::string_view shop_id,
    std::string_view review_id, std::string_view reviews_revision, std::string_view source_fingerprint,
    std::stop_token stop) {
  // The form is checked before any lock is taken. A malformed value is the caller's mistake,
  // whereas a well-formed one that no longer matches is reported as Cancelled further down.
  if (!is_sync_run_id(reviews_revision) || !is_fingerprint(source_fingerprint)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  QV_TRY(ReviewAttribution attribution,
         read_review_attribution(services, expected_account_id, shop_id, review_id, true, std::move(stop)));
  // An empty optional never equals the given text. A review that can't be opened any more has no
  // fingerprint, so it ends here as Cancelled and doesn't reach the InvalidRequest check.
  if (attribution.reviews_revision != std::optional<std::string>(reviews_revision) ||
      attribution.source_fingerprint != std::optional<std::string>(source_fingerprint)) {
    return std::unexpected(SyncErrorCode::Cancelled);
  }
  // Called only for its verdict; the fields are dropped here. The attribution returned still
  // carries `hold`, so slot and lock stay taken until the caller lets go of it and its copies.
  QV_TRY_VOID(review_avatar_replace_fields(attribution));
  return attribution;
}

std::expected<std::map<std::string, std::string>, SyncErrorCode> review_avatar_replace_fields(
    const ReviewAttribution& attribution) {
  // Comparing with an optional true refuses both false and undecided. The single conditions are
  // tested again because `ReviewAttribution` is a plain struct whose members can be set
  // independently of each other.
  if (attribution.can_replace != std::optional<bool>(true) || !attribution.complete ||
      !attribution.attribution_known || !attribution.avatar_known ||
      !storage::is_valid_optional_display_text(view_of(attribution.reviewer_name))) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  // Both keys are present even without a value: a review with a null customer gives "customer_id"
  // an empty text.
  return std::map<std::string, std::string>{
      {"customer_id", attribution.customer_id.value_or(std::string())},
      {"reviewer_name", attribution.reviewer_name.value_or(std::string())},
  };
}

// An absent value is written as null and its member is never left out. The `hold` member has no
// counterpart in the JSON.
std::string write_review_avatar_view(const ReviewAttribution& a) {
  json::Writer out;
  out.begin_object();
  out.member("accountId", a.account_id);
  out.member("shopId", a.shop_id);
  out.member("reviewId", a.review_id);
  write_optional(out, "reviewsRevision", a.reviews_revision);
  write_optional(out, "sourceFingerprint", a.source_fingerprint);
  out.member("complete", a.complete);
  write_optional(out, "reviewerName", a.reviewer_name);
  write_optional(out, "customerId", a.customer_id);
  write_optional(out, "avatarReference", a.avatar_reference);
  out.member("attributionKnown", a.attribution_known);
  out.member("avatarKnown", a.avatar_known);
  // Three states reach the page: true, false, and null for undecided. The test is on presence, so
  // a stored false is written as false and not as null.
  if (a.can_replace) {
    out.member("canReplace", *a.can_replace);
  } else {
    out.member_null("canReplace");
  }
  write_optional(out, "blockReason", a.block_reason);
  out.end_object();
  return out.take();
}

std::expected<std::string, SyncErrorCode> local_review_avatar(const CustomerReadServices& services,
                                                              const sync::ReviewAvatarRequest& request,
                                                              std::stop_token stop) {
  // Passing false for `write` means the read grant is enough to view the attribution, even when
  // `can_replace` comes out true. The replacement asks for the write grant itself.
  QV_TRY(ReviewAttribution attribution, read_review_attribution(services, request.expected_account_id,
                                                                request.shop_id, request.review_id, false,
                                                                std::move(stop)));
  // The attribution owns copies of its texts, so nothing written below needs the lock or the
  // connection any longer.
  attribution.hold.reset();
  return write_review_avatar_view(attribution);
}

}  // namespace qv::customers
