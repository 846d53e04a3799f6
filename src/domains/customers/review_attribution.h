#pragma once
// Whether a mirrored review can be attributed (who wrote it, which customer
// it belongs to, which avatar it shows) and whether its avatar may be
// replaced now, from the local mirror alone:
//   local_review_avatar  "request": {"expectedAccountId", "shopId",
//                        "reviewId"}
// and the check the avatar replacement makes before it uploads.
//
// The read answers a fingerprint of exactly what it evaluated: the sealed
// record as stored, its key, the completed run that left it there and the
// shop's two mirror switches. The page hands revision and fingerprint back
// with the replacement, and the replacement goes through only while both
// still describe the mirror, so the reviewer the upload names is the one
// the merchant saw.
//
// The state of the review itself (missing, deleted, sealed for another key,
// damaged, attribution incomplete) is never a failure: it shows in
// `complete`, `block_reason` and `can_replace`. The read checks the grants
// and the mirror row once more after evaluating and fails with Cancelled
// when anything it read changed in between.
//
// Threads: blocking; call from a command or operation task.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "domains/customers/review_reads.h"
#include "storage/account_store.h"
#include "storage/sqlite.h"

namespace qv::customers {

inline constexpr std::string_view kReviewsReadScope = "backoffice:reviews:read";
inline constexpr std::string_view kReviewsWriteScope = "backoffice:reviews:write";

// Why a replacement is not allowed.
inline constexpr std::string_view kSourceIncomplete = "source_incomplete";
inline constexpr std::string_view kSourceUnavailable = "source_unavailable";
inline constexpr std::string_view kAttributionUnavailable = "attribution_unavailable";
inline constexpr std::string_view kAvatarUnavailable = "avatar_unavailable";
inline constexpr std::string_view kAttributionNormalized = "attribution_normalized";

// "sync_" followed by exactly 32 characters of 0-9, a-f, A-F.
bool is_sync_run_id(std::string_view text) noexcept;

// One query's view of the review's place in the mirror. The optional
// members are NULL when their join found nothing; kept as read so two
// reads compare byte for byte.
struct ReviewAttributionRow {
  bool linked = false;     // the shop is the account's
  bool forbidden = false;  // reviews are forbidden for the shop
  std::optional<std::string> resource_state;
  std::optional<std::string> completed_run_id;
  std::optional<std::string> record_key;
  std::optional<storage::Bytes> envelope;
  std::optional<std::int64_t> key_version;
  std::optional<std::int64_t> tombstone;
  std::optional<std::int64_t> identity_switch;  // sync_preferences.sensitive_mirror_enabled
  std::optional<std::int64_t> private_switch;   // ... other_sensitive_mirror_enabled

  bool operator==(const ReviewAttributionRow&) const = default;
};

// Always one row; Database when the statement fails or a column holds
// another storage class than its column's.
std::expected<ReviewAttributionRow, sync::SyncErrorCode> load_review_attribution_row(storage::Database& db,
                                                                                      std::string_view account_id,
                                                                                      std::string_view shop_id,
                                                                                      std::string_view review_id);

// Lowercase hexadecimal SHA-256 of the envelope, the record key, the run id,
// the key version (8 bytes little-endian) and one byte per switch (1 when
// the column is 1, else 0), with nothing between them. None when the row
// lacks the record or the run.
std::optional<std::string> review_source_fingerprint(const ReviewAttributionRow& row);

struct ReviewAttribution {
  std::string account_id;
  std::string shop_id;
  std::string review_id;
  std::optional<std::string> reviews_revision;
  std::optional<std::string> source_fingerprint;
  bool complete = false;
  std::optional<std::string> reviewer_name;
  std::optional<std::string> customer_id;
  std::optional<std::string> avatar_reference;
  bool attribution_known = false;
  bool avatar_known = false;
  std::optional<bool> can_replace;  // none: undecided
  std::optional<std::string> block_reason;
  // The account's operation slot, the shop's lock (shared) and the
  // connection the read used; dropping it releases them.
  std::shared_ptr<void> hold;
};

// The identifiers (InvalidRequest), the signed-in account, the account
// list, and the reviews grant ("backoffice:reviews:read", with `write` also
// "backoffice:reviews:write"; Forbidden without). The account id.
std::expected<std::string, sync::SyncErrorCode> review_avatar_permissions(auth::AuthService& auth,
                                                                          std::string_view expected_account_id,
                                                                          std::string_view shop_id,
                                                                          std::string_view review_id, bool write,
                                                                          std::stop_token stop = {});

// The answer holds the slot, the lock and the connection in `hold`.
std::expected<ReviewAttribution, sync::SyncErrorCode> read_review_attribution(
    const CustomerReadServices& services, std::string_view expected_account_id, std::string_view shop_id,
    std::string_view review_id, bool write, std::stop_token stop = {});

// The replacement's check: the revision and fingerprint the page holds must
// be well formed (InvalidRequest), still the current ones (Cancelled), and
// the review replaceable (InvalidRequest).
std::expected<ReviewAttribution, sync::SyncErrorCode> authorize_review_avatar_replace(
    const CustomerReadServices& services, std::string_view expected_account_id, std::string_view shop_id,
    std::string_view review_id, std::string_view reviews_revision, std::string_view source_fingerprint,
    std::stop_token stop = {});

// {"customer_id", "reviewer_name"}, an empty text for none; InvalidRequest
// unless the attribution allows a replacement.
std::expected<std::map<std::string, std::string>, sync::SyncErrorCode> review_avatar_replace_fields(
    const ReviewAttribution& attribution);

// The answer's JSON, every member written.
std::string write_review_avatar_view(const ReviewAttribution& attribution);

// local_review_avatar: the read without the write grant; what it held is
// released before the answer is written.
std::expected<std::string, sync::SyncErrorCode> local_review_avatar(const CustomerReadServices& services,
                                                                    const sync::ReviewAvatarRequest& request,
                                                                    std::stop_token stop = {});

}  // namespace qv::customers
