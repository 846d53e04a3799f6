#pragma once
// The two gates every customer-inbox record passes before anything uses it:
// `sanitize_contact_ticket` for a support contact and
// `sanitize_article_comment` for an article comment, plus the member readers
// they are built from.
//
// A sanitizer checks every member it knows against a fixed rule and byte cap
// and answers a typed record or rejects the whole record with one code; there
// is no partial record and no repair. Members it does not name are ignored.
// Ids stay text: a JSON number is taken by its wire text, so a 20-digit id
// never passes through a double. Byte caps count UTF-8 bytes.
//
// "Refused control character": U+0000..U+001F or U+007F..U+009F, except TAB,
// LF and CR, which the text readers here allow.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "contract/sync_error.h"
#include "storage/feature_cache.h"

namespace qv::sync {

// The two halves of a shop's inbox; the cache is keyed by it.
using storage::InboxKind;

// Largest number of messages one contact may carry.
inline constexpr std::size_t kMaxContactMessages = 4096;
// Characters (not bytes) kept of the last message as the contact's preview.
inline constexpr std::size_t kMessagePreviewChars = 512;
// `likes` must stay below 2^53 so the page can hold it as a number.
inline constexpr std::uint64_t kMaxCommentLikes = (std::uint64_t{1} << 53) - 1;

struct ContactMessage {
  std::optional<std::string> user_id;
  std::optional<std::string> user;
  std::optional<std::string> message;
  std::optional<std::string> date;
  std::optional<std::string> link;
  std::optional<std::string> product_id;  // from "product"
  std::size_t index = 0;                  // position in "messages", from 0
  bool officer = false;

  bool operator==(const ContactMessage&) const = default;
};

struct CustomerContact {
  std::string id;
  std::string shop_id;
  std::optional<std::string> user_id;
  std::optional<std::string> officer_id;
  std::optional<std::string> mention_id;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> url;
  std::optional<std::string> category;
  bool waiting = false;
  bool closed = false;
  std::uint8_t rate = 0;  // 0..5
  std::optional<std::string> closed_at;
  std::optional<std::string> notify_at;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::size_t message_count = 0;
  std::optional<std::string> last_message_preview;
  std::optional<std::string> last_message_at;
  std::vector<ContactMessage> messages;

  bool operator==(const CustomerContact&) const = default;
};

struct CommentUser {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<bool> verified;

  bool operator==(const CommentUser&) const = default;
};

struct ArticleComment {
  std::string id;
  std::string article_id;
  std::string body;
  std::optional<std::string> user_id;
  std::optional<CommentUser> user;
  std::optional<std::string> reply;
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;
  std::optional<std::string> deleted_at;
  std::uint64_t likes = 0;
  bool reviewed = false;

  bool operator==(const ArticleComment&) const = default;
};

// 1 to 20 ASCII digits, no leading zero, within the unsigned 64-bit range
// and not zero. No trimming.
bool parse_inbox_positive_id(std::string_view text) noexcept;

// `member` is nullptr when the member is missing. A string is taken as it
// stands, a number by its wire text (so 42.0, -42 and 4e1 fail); the text
// must pass parse_inbox_positive_id. Anything else: InvalidResponse.
std::expected<std::string, SyncErrorCode> inbox_json_id_text(const json::Value* member);

// None when missing or null; otherwise inbox_json_id_text.
std::expected<std::optional<std::string>, SyncErrorCode> inbox_optional_json_id(
    const json::Value* member);

// None when missing or null; a string of at most `cap_bytes` bytes without a
// refused control character is taken unchanged (the empty string included);
// anything else: InvalidResponse.
std::expected<std::optional<std::string>, SyncErrorCode> inbox_optional_json_text(
    const json::Value* member, std::size_t cap_bytes);

// The first 512 characters of the text; none stays none.
std::optional<std::string> message_preview(const std::optional<std::string>& text);

// `shop_id` is the shop of the scope being read; the contact's own
// "shop_id" must equal it byte for byte. More than 4096 messages:
// ResponseTooLarge; every other breach: InvalidResponse.
std::expected<CustomerContact, SyncErrorCode> sanitize_contact_ticket(const json::Value& value,
                                                                      std::string_view shop_id);

// Every breach: InvalidResponse.
std::expected<ArticleComment, SyncErrorCode> sanitize_article_comment(const json::Value& value);

}  // namespace qv::sync
