/*
 * Converts untrusted inbox JSON into typed contacts and comments, stopping at the first member
 * that breaks its rule. Each sanitizer fills a local record and returns it only after the last
 * check, so a failure halfway leaves nothing behind. The optional readers return a value, none or
 * an error; the take_ helpers move the value into a field and pass the error out, which lets many
 * members be read in one condition. Messages and the comment's nested user have their own readers,
 * whose failure rejects the whole record.
 */
#include "records/inbox_sanitizers.h"

#include <charconv>
#include <utility>

#include "core/text.h"
#include "storage/validators.h"

namespace qv::sync {

namespace {

// Byte limits for the text readers. The name limit also covers email and phone, and the long-text
// limit covers message texts as well as a comment's body and reply.
constexpr std::size_t kNameBytes = 8192;
constexpr std::size_t kUrlBytes = 16384;
constexpr std::size_t kCategoryBytes = 512;
constexpr std::size_t kDateBytes = 64;
constexpr std::size_t kLinkBytes = 4096;
constexpr std::size_t kLongTextBytes = 262144;

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

const json::Value* member_of(const json::Object& object, std::string_view name) {
  return object.find(name);
}

// The pointer is tested first, so a missing member is never dereferenced.
bool is_absent(const json::Value* member) { return member == nullptr || member->is_null(); }

// True when every character is allowed: TAB, LF, CR, or anything outside
// the two control ranges. Invalid UTF-8 is refused.
bool free_of_refused_controls(std::string_view s) noexcept {
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Most text is ASCII: judge such a byte as it stands and decode only
    // the characters that need it.
    const auto byte = static_cast<unsigned char>(s[pos]);
    if (byte < 0x80U) {
      if ((byte < 0x20U && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7FU) return false;
      ++pos;
      continue;
    }
    // Moves `pos` past the whole character. Only bytes from 0x80 up get here, so the control test
    // below concerns the upper range: C2 85 decodes to U+0085 and is refused.
    const auto cp = text::decode_next(s, pos);
    if (!cp) return false;
    if (*cp == U'\t' || *cp == U'\n' || *cp == U'\r') continue;
    if (text::is_control(*cp)) return false;
  }
  return true;
}

// The wire text of a JSON number as an unsigned integer: digits only, no
// sign, fraction or exponent, within 64 bits.
std::optional<std::uint64_t> unsigned_literal(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  // Judging the spelling rather than the value means 5.0 and 5e0 are refused although both equal
  // 5.
  const std::string_view t = value.number_text();
  if (!text::all_ascii_digits(t)) return std::nullopt;
  std::uint64_t parsed = 0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, parsed);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return parsed;
}

// Null fails here like a missing member, unlike in the optional readers, because a null is not a
// boolean.
std::expected<bool, SyncErrorCode> required_bool(const json::Object& object, std::string_view name) {
  const json::Value* member = member_of(object, name);
  if (member == nullptr || !member->is_bool()) return invalid();
  return member->as_bool();
}

// Reads an optional id member into `field`; false (with `error` set) when
// the member breaks the rule.
bool take_id(const json::Object& o, std::string_view name, std::optional<std::string>& field,
             SyncErrorCode& error) {
  // Reports failure through `error` and a false result so that calls can be chained with ||, the
  // first failure skipping the rest. `field` is assigned only on success.
  auto read = inbox_optional_json_id(member_of(o, name));
  if (!read) {
    error = read.error();
    return false;
  }
  field = std::move(*read);
  return true;
}

// Works as take_id does, with a byte cap that the caller chooses for the member.
bool take_text(const json::Object& o, std::string_view name, std::size_t cap,
               std::optional<std::string>& field, SyncErrorCode& error) {
  auto read = inbox_optional_json_text(member_of(o, name), cap);
  if (!read) {
    error = read.error();
    return false;
  }
  field = std::move(*read);
  return true;
}

std::expected<ContactMessage, SyncErrorCode> read_message(const json::Value& value,
                                                          std::size_t index) {
  if (!value.is_object()) return invalid();
  const json::Object& m = value.as_object();
  ContactMessage out;
  out.index = index;
  const json::Value* officer = member_of(m, "officer");
  // A missing or null flag leaves the default false, but a value of another kind, such as 1 or
  // "true", rejects the message.
  if (!is_absent(officer)) {
    if (!officer->is_bool()) return invalid();
    out.officer = officer->as_bool();
  }
  // Only a starting value: a take_ call that fails overwrites it before it is returned.
  SyncErrorCode error = SyncErrorCode::InvalidResponse;
  if (!take_id(m, "user_id", out.user_id, error) ||
      !take_text(m, "user", kNameBytes, out.user, error) ||
      !take_text(m, "message", kLongTextBytes, out.message, error) ||
      !take_text(m, "date", kDateBytes, out.date, error) ||
      !take_text(m, "link", kLinkBytes, out.link, error) ||
      !take_id(m, "product", out.product_id, error)) {
    return std::unexpected(error);
  }
  return out;
}

// The id is the one member a user must have. The comment's own user id is passed in so that the
// two can be compared.
std::expected<CommentUser, SyncErrorCode> read_comment_user(
    const json::Object& u, const std::optional<std::string>& comment_user_id) {
  CommentUser out;
  auto id = inbox_json_id_text(member_of(u, "id"));
  if (!id) return std::unexpected(id.error());
  // Comparing text is enough because accepted ids have no leading zeros, so equal numbers have
  // equal spellings; 42 and "42" match. A comment without a user id skips the check.
  if (comment_user_id && *id != *comment_user_id) return invalid();
  out.id = std::move(*id);
  SyncErrorCode error = SyncErrorCode::InvalidResponse;
  if (!take_text(u, "name", kNameBytes, out.name, error) ||
      !take_text(u, "email", kNameBytes, out.email, error) ||
      !take_text(u, "phone", kNameBytes, out.phone, error)) {
    return std::unexpected(error);
  }
  // Stays none when absent, so "not stated" can be told apart from false, which the plain officer
  // flag of a message can't do.
  const json::Value* verified = member_of(u, "verified");
  if (!is_absent(verified)) {
    if (!verified->is_bool()) return invalid();
    out.verified = verified->as_bool();
  }
  return out;
}

}  // namespace

// Only the verdict is kept; callers go on using the original text as the id.
bool parse_inbox_positive_id(std::string_view text) noexcept {
  return storage::parse_positive_id(text).has_value();
}

std::expected<std::string, SyncErrorCode> inbox_json_id_text(const json::Value* member) {
  if (member == nullptr) return invalid();
  // A view into the JSON value, copied into a string only once it has passed the check. 42 and
  // "42" therefore give the same id, and "042" gives an error.
  std::string_view candidate;
  if (member->is_string()) {
    candidate = member->as_string();
  } else if (member->is_number()) {
    candidate = member->number_text();
  } else {
    return invalid();
  }
  if (!parse_inbox_positive_id(candidate)) return invalid();
  return std::string(candidate);
}

std::expected<std::optional<std::string>, SyncErrorCode> inbox_optional_json_id(
    const json::Value* member) {
  // Only absence gives none. An id that is present but malformed, the empty string included, is an
  // error and is not dropped quietly.
  if (is_absent(member)) return std::optional<std::string>();
  auto id = inbox_json_id_text(member);
  if (!id) return std::unexpected(id.error());
  return std::optional<std::string>(std::move(*id));
}

std::expected<std::optional<std::string>, SyncErrorCode> inbox_optional_json_text(
    const json::Value* member, std::size_t cap_bytes) {
  if (is_absent(member)) return std::optional<std::string>();
  if (!member->is_string()) return invalid();
  const std::string_view s = member->as_string();
  // The size is compared first, so a text over its cap is refused without being scanned.
  if (s.size() > cap_bytes || !free_of_refused_controls(s)) return invalid();
  return std::optional<std::string>(std::string(s));
}

std::optional<std::string> message_preview(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view s = *text;
  // A byte offset that decode_next advances by whole characters while `chars` counts them. For 600
  // two-byte characters the loop stops after 512 with `pos` at 1024, so the cut falls between
  // characters.
  std::size_t pos = 0;
  for (std::size_t chars = 0; chars < kMessagePreviewChars && pos < s.size(); ++chars) {
    // Texts reaching here were checked as UTF-8; should one not be, the
    // preview ends before the bad byte rather than splitting a character.
    if (!text::decode_next(s, pos)) break;
  }
  return std::string(s.substr(0, pos));
}

std::expected<CustomerContact, SyncErrorCode> sanitize_contact_ticket(const json::Value& value,
                                                                      std::string_view shop_id) {
  if (!value.is_object()) return invalid();
  const json::Object& o = value.as_object();
  CustomerContact out;

  auto shop = inbox_json_id_text(member_of(o, "shop_id"));
  if (!shop) return std::unexpected(shop.error());
  // Checked before the messages are read, so a ticket of another shop is refused without walking
  // its list.
  if (*shop != shop_id) return invalid();
  out.shop_id = std::move(*shop);

  const json::Value* messages = member_of(o, "messages");
  if (messages == nullptr || !messages->is_array()) return invalid();
  const json::Array& list = messages->as_array();
  // Comes before the reserve, so the list length can't ask for more than 4096 entries. This is the
  // only place here that answers ResponseTooLarge.
  if (list.size() > kMaxContactMessages) return std::unexpected(SyncErrorCode::ResponseTooLarge);
  out.messages.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto message = read_message(list[i], i);
    if (!message) return std::unexpected(message.error());
    out.messages.push_back(std::move(*message));
  }
  // Count, preview and date are derived from the list that was just read, not taken from members
  // of the ticket.
  out.message_count = out.messages.size();
  // back() needs a non-empty list; without messages both fields stay none. "Last" means last in
  // the array, as dates are not compared, and if that message has no text the preview is none even
  // when earlier ones have some.
  if (!out.messages.empty()) {
    out.last_message_preview = message_preview(out.messages.back().message);
    out.last_message_at = out.messages.back().date;
  }

  const json::Value* rate = member_of(o, "rate");
  if (!is_absent(rate)) {
    const auto parsed = unsigned_literal(*rate);
    // The range test comes before the narrowing to eight bits, so the cast can't change the value.
    // An absent rate stays 0 and looks the same as a rate of 0.
    if (!parsed || *parsed > 5) return invalid();
    out.rate = static_cast<std::uint8_t>(*parsed);
  }

  auto id = inbox_json_id_text(member_of(o, "id"));
  if (!id) return std::unexpected(id.error());
  out.id = std::move(*id);

  SyncErrorCode error = SyncErrorCode::InvalidResponse;
  // These members are optional, but a present one that breaks its rule still rejects the ticket.
  if (!take_id(o, "user_id", out.user_id, error) || !take_id(o, "officer_id", out.officer_id, error) ||
      !take_id(o, "mention_id", out.mention_id, error) ||
      !take_text(o, "name", kNameBytes, out.name, error) ||
      !take_text(o, "email", kNameBytes, out.email, error) ||
      !take_text(o, "phone", kNameBytes, out.phone, error) ||
      !take_text(o, "url", kUrlBytes, out.url, error) ||
      !take_text(o, "category", kCategoryBytes, out.category, error)) {
    return std::unexpected(error);
  }

  // Both flags must be present, so their false defaults never stand in for a missing answer.
  auto waiting = required_bool(o, "waiting");
  if (!waiting) return std::unexpected(waiting.error());
  out.waiting = *waiting;
  auto closed = required_bool(o, "closed");
  if (!closed) return std::unexpected(closed.error());
  out.closed = *closed;

  // Dates are checked for size and characters only; nothing here parses them, so a user of these
  // fields can't assume a particular format.
  if (!take_text(o, "closed_at", kDateBytes, out.closed_at, error) ||
      !take_text(o, "notify_at", kDateBytes, out.notify_at, error) ||
      !take_text(o, "created_at", kDateBytes, out.created_at, error) ||
      !take_text(o, "updated_at", kDateBytes, out.updated_at, error)) {
    return std::unexpected(error);
  }
  return out;
}

std::expected<ArticleComment, SyncErrorCode> sanitize_article_comment(const json::Value& value) {
  if (!value.is_object()) return invalid();
  const json::Object& o = value.as_object();
  ArticleComment out;
  SyncErrorCode error = SyncErrorCode::InvalidResponse;

  // Has to be read before the nested user: read_comment_user compares against it, and while it is
  // still none that comparison is skipped.
  if (!take_id(o, "user_id", out.user_id, error)) return std::unexpected(error);
  const json::Value* user = member_of(o, "user");
  if (!is_absent(user)) {
    if (!user->is_object()) return invalid();
    auto read = read_comment_user(user->as_object(), out.user_id);
    if (!read) return std::unexpected(read.error());
    out.user = std::move(*read);
  }

  auto id = inbox_json_id_text(member_of(o, "id"));
  if (!id) return std::unexpected(id.error());
  out.id = std::move(*id);
  auto article_id = inbox_json_id_text(member_of(o, "article_id"));
  if (!article_id) return std::unexpected(article_id.error());
  out.article_id = std::move(*article_id);

  // Goes through a local optional because take_text accepts a missing or null member and a comment
  // must have a body. An empty string counts as present and is kept.
  std::optional<std::string> body;
  if (!take_text(o, "body", kLongTextBytes, body, error)) return std::unexpected(error);
  if (!body) return invalid();
  out.body = std::move(*body);
  if (!take_text(o, "reply", kLongTextBytes, out.reply, error)) return std::unexpected(error);

  auto reviewed = required_bool(o, "reviewed");
  if (!reviewed) return std::unexpected(reviewed.error());
  out.reviewed = *reviewed;

  const json::Value* likes = member_of(o, "likes");
  if (!is_absent(likes)) {
    const auto parsed = unsigned_literal(*likes);
    // 9007199254740991 is the largest count accepted; one more is refused. An absent member leaves
    // the count at 0.
    if (!parsed || *parsed > kMaxCommentLikes) return invalid();
    out.likes = *parsed;
  }

  // A comment with a deletion date is returned like any other; acting on that date is left to the
  // caller.
  if (!take_text(o, "created_at", kDateBytes, out.created_at, error) ||
      !take_text(o, "updated_at", kDateBytes, out.updated_at, error) ||
      !take_text(o, "deleted_at", kDateBytes, out.deleted_at, error)) {
    return std::unexpected(error);
  }
  return out;
}

}  // namespace qv::sync
