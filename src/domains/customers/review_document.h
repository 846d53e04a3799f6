#pragma once
// One review read back from the sealed canonical mirror ("reviews"), the
// way the review list answers it and the API client's review checks read
// it. The record is what the platform sent, so every member is checked
// again here: a record of another shop, an id that is no canonical positive
// id, a rating outside 0..255 or a text past its cap makes the record
// unreadable (counted by the list, never answered), and a record the
// platform marked deleted is skipped.
//
// Texts are answered exactly as stored: nothing is trimmed, no character is
// refused and no time is parsed.
//
// Threads: pure apart from reading the keyring; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "core/json.h"
#include "storage/canonical_records.h"
#include "storage/payload_keyring.h"

namespace qv::customers {

// Byte caps of the review's texts.
inline constexpr std::size_t kReviewSourceCap = 256;
inline constexpr std::size_t kReviewBodyCap = 65'536;
inline constexpr std::size_t kReviewSentimentCap = 256;
inline constexpr std::size_t kReviewLongTextCap = 8192;  // reviewer name, avatar, image
inline constexpr std::size_t kReviewTimeCap = 64;
// Review ids: 1 to this many ASCII digits, the first not "0".
inline constexpr std::size_t kReviewIdMaxBytes = 128;

struct CustomerReviewItem {
  std::string id;
  std::optional<std::string> source;
  std::optional<std::string> body;
  std::optional<std::uint32_t> rating;  // 0..255
  std::optional<std::string> sentiment;
  std::optional<std::string> reviewer_name;
  bool reviewer_name_known = false;  // the record has the member, null included
  std::optional<std::string> customer_id;
  bool customer_id_known = false;  // the record has the member, null included
  std::optional<std::string> user_id;
  std::optional<std::string> reviewer_avatar;
  std::optional<std::string> image;
  std::optional<bool> is_approved;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;

  bool operator==(const CustomerReviewItem&) const = default;
};

enum class ReviewReadOutcome : std::uint8_t {
  Read,        // `item` holds the review
  Skipped,     // the review is deleted
  Unreadable,  // it did not open, or a member failed its rule
};

struct ReviewReading {
  ReviewReadOutcome outcome = ReviewReadOutcome::Unreadable;
  CustomerReviewItem item;  // meaningful for Read only
};

// A JSON number's own text or a string's text, when it is 1 to 128 ASCII
// digits not starting with "0"; anything else InvalidResponse.
std::expected<std::string, sync::SyncErrorCode> read_review_id_value(const json::Value& value);

// Absent or null: none; a string of at most `cap` bytes: its text; a longer
// string or any other kind: InvalidResponse.
std::expected<std::optional<std::string>, sync::SyncErrorCode> read_json_optional_review_text(
    const json::Object& object, std::string_view name, std::size_t cap);

// Absent or null: none; anything else as read_review_id_value reads it.
std::expected<std::optional<std::string>, sync::SyncErrorCode> read_json_optional_review_value(
    const json::Object& object, std::string_view name);

// The review rules on an opened record of `shop_id`'s mirror.
ReviewReading read_review_value(const json::Value& value, std::string_view shop_id);

// Opens the row (resource "reviews", key version 1) and reads it. `key`
// null: the account has no key, so the record is unreadable.
ReviewReading read_review_document(const storage::PayloadKeyring& keyring, const storage::PayloadKey* key,
                                   std::string_view account_id, std::string_view shop_id,
                                   const storage::CanonicalRecordRow& row);

// The item as the page receives it, members in their fixed order.
void write_customer_review_item(json::Writer& out, const CustomerReviewItem& item);

}  // namespace qv::customers
