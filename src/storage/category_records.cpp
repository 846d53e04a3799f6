/*
 * Turns one category record received as JSON into a checked CategoryRow, or refuses it whole.
 * read_category_record drives the work: it bounds the record's size, ties the record to the
 * caller's shop, passes each field to a reader that checks and normalises it, then hashes the text
 * serialize_category makes of the finished row. The optional readers keep two outcomes apart: an
 * empty value means present_member found nothing, while an error means the field is there but
 * unusable. Nothing is shared between calls, and a failure at one field ends the read without
 * handing back a partial row.
 */
#include "storage/category_records.h"

#include <charconv>

#include "core/crypto.h"
#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time.h"
#include "storage/json_fields.h"
#include "storage/validators.h"

namespace qv::storage {
namespace {

// The answer to content that fails a check. Only an oversized record (ResponseTooLarge) and a
// failed hash (Internal) are reported differently.
constexpr auto kInvalid = SyncErrorCode::InvalidResponse;

constexpr std::size_t kMaxNumericIdChars = 128;
// Counts the bytes of the string as sent, including a leading '+', so a signed count has room for
// 15 digits.
constexpr std::size_t kMaxCountStringBytes = 16;
constexpr std::size_t kMaxIconBytes = 16'384;
constexpr std::size_t kMaxTimestampBytes = 64;
// Names and titles are bounded twice. The byte limits are four times the character limits (32 * 4
// = 128, 255 * 4 = 1,020), four bytes being the most UTF-8 uses for one character, so valid text
// within the character limit also fits the byte limit.
constexpr std::size_t kMaxNameChars = 32;
constexpr std::size_t kMaxNameBytes = 128;
constexpr std::size_t kMaxTitleChars = 255;
constexpr std::size_t kMaxTitleBytes = 1'020;
constexpr std::size_t kMaxDescriptionBytes = 65'535;
constexpr std::size_t kMaxScopeShopBytes = 128;

// Plain ASCII digits as an unsigned 64-bit value; none when empty, not all
// digits or too large.
std::optional<std::uint64_t> parse_digits(std::string_view digits) {
  if (!text::all_ascii_digits(digits)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars reports a value above 2^64-1 through ec, and the end check makes sure the whole
  // text was consumed.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// A positive identifier from 1 to 2^64-1, as a JSON number of digits only or
// as a string of 1 to 128 characters: an optional '+' and digits, leading
// zeros allowed. The value is its canonical decimal text.
std::expected<std::string, SyncErrorCode> numeric_id_text(const json::Value& value) {
  std::optional<std::string_view> id;
  if (value.is_number()) {
    const std::string_view digits = value.number_text();
    // The digits test works on the number as written, so 42 passes while 42.0, 4.2e1 and -42 leave
    // `id` empty and are refused below.
    if (text::all_ascii_digits(digits)) id = canonical_positive_id_text(digits);
  } else if (value.is_string()) {
    const std::string_view written = value.as_string();
    if (!written.empty() && written.size() <= kMaxNumericIdChars) {
      id = canonical_positive_id_text(written);
    }
  }
  if (!id) return std::unexpected(kInvalid);
  return std::string(*id);
}

std::expected<std::string, SyncErrorCode> read_required_numeric_id(const json::Object& record,
                                                                   std::string_view key) {
  const json::Value* value = present_member(record, key);
  if (value == nullptr) return std::unexpected(kInvalid);
  return numeric_id_text(*value);
}

FieldRead<std::string> read_optional_numeric_id(const json::Object& record,
                                                std::string_view key) {
  const json::Value* value = present_member(record, key);
  if (value == nullptr) return std::nullopt;
  // A member that is present but malformed is an error here, not an absent id.
  QV_TRY(std::string id, numeric_id_text(*value));
  return id;
}

// A string of 1 to 16,384 bytes without control characters.
FieldRead<std::string> read_icon(const json::Object& record) {
  const json::Value* value = present_member(record, "icon");
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(kInvalid);
  const std::string_view text = value->as_string();
  if (text.empty() || text.size() > kMaxIconBytes || text::has_control(text)) {
    return std::unexpected(kInvalid);
  }
  return std::string(text);
}

// Descriptions may run over several lines, so tab, line feed and carriage return are let through,
// unlike in the other text fields, which refuse control characters outright.
bool description_character_allowed(char32_t cp) {
  return cp == U'\t' || cp == U'\n' || cp == U'\r' || !text::is_control(cp);
}

}  // namespace

// The cheap byte check comes first, so oversized text is turned away before its characters are
// counted. Text whose characters can't be counted is refused too. There is no lower bound here,
// whereas read_icon refuses an empty string.
FieldRead<std::string> read_json_bounded_text(const json::Object& record, std::string_view key,
                                              std::size_t max_chars, std::size_t max_bytes) {
  const json::Value* value = present_member(record, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(kInvalid);
  const std::string_view text = value->as_string();
  if (text.size() > max_bytes) return std::unexpected(kInvalid);
  const auto chars = text::char_count(text);
  if (!chars || *chars > max_chars) return std::unexpected(kInvalid);
  if (text::has_control(text)) return std::unexpected(kInvalid);
  return std::string(text);
}

std::expected<std::string, SyncErrorCode> read_category_title(const json::Object& record) {
  QV_TRY(auto title, read_json_bounded_text(record, "title", kMaxTitleChars, kMaxTitleBytes));
  if (!title) return std::unexpected(kInvalid);
  return std::move(*title);
}

FieldRead<std::string> read_category_description(const json::Object& record) {
  const json::Value* value = present_member(record, "description");
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(kInvalid);
  const std::string_view text = value->as_string();
  if (text.size() > kMaxDescriptionBytes) return std::unexpected(kInvalid);
  // The loop has no step of its own: decode_next moves `pos` past the character it reads. Text
  // that fails to decode ends the read with an error.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto cp = text::decode_next(text, pos);
    if (!cp || !description_character_allowed(*cp)) return std::unexpected(kInvalid);
  }
  return std::string(text);
}

// Takes a count as a JSON number or a string, so 7, "7", "+7" and "007" all give 7. A value of
// another type leaves `count` empty and falls to the final check, as do a fraction, a negative
// number and a value above kMaxJsonCount.
FieldRead<std::uint64_t> read_json_count(const json::Object& record, std::string_view key) {
  const json::Value* value = present_member(record, key);
  if (value == nullptr) return std::nullopt;
  std::optional<std::uint64_t> count;
  if (value->is_number()) {
    count = parse_digits(value->number_text());
  } else if (value->is_string()) {
    std::string_view digits = value->as_string();
    if (digits.empty() || digits.size() > kMaxCountStringBytes) return std::unexpected(kInvalid);
    // Only one sign is dropped, and only when something follows it: "+" alone and "++7" still hold
    // a '+' when they reach parse_digits, which refuses them.
    if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
    count = parse_digits(digits);
  }
  if (!count || *count > kMaxJsonCount) return std::unexpected(kInvalid);
  return *count;
}

FieldRead<bool> read_category_star(const json::Object& record) {
  const json::Value* value = present_member(record, "star");
  if (value == nullptr) return std::nullopt;
  if (!value->is_bool()) return std::unexpected(kInvalid);
  return value->as_bool();
}

FieldRead<std::string> read_json_timestamp(const json::Object& record, std::string_view key) {
  const json::Value* value = present_member(record, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(kInvalid);
  const std::string_view text = value->as_string();
  if (text.size() > kMaxTimestampBytes || text::has_control(text)) {
    return std::unexpected(kInvalid);
  }
  const auto instant = parse_remote_timestamp(text);
  if (!instant) return std::unexpected(kInvalid);
  // The row keeps the instant rewritten as UTC text with milliseconds, not the sender's spelling,
  // so two spellings of the same instant give the same text and the same hash.
  auto written = time::format_utc_millis(*instant);
  if (!written) return std::unexpected(kInvalid);
  return std::move(*written);
}

std::expected<std::string, SyncErrorCode> read_category_updated_at(const json::Object& record) {
  QV_TRY(auto updated, read_json_timestamp(record, "updated_at"));
  if (!updated) return std::unexpected(kInvalid);
  return std::move(*updated);
}

// This text is what payload_hash is computed over, so renaming, reordering, adding or dropping a
// member changes the hash of unchanged records. payload_hash can't be part of its own input.
// deleted_at is not written either, so two rows that differ only there hash alike.
std::string serialize_category(const CategoryRow& row) {
  json::Writer w;
  w.begin_object();
  w.member("id", row.id);
  w.member("shopId", row.shop_id);
  w.optional_member("vendorId", row.vendor_id);
  w.optional_member("connectId", row.connect_id);
  w.optional_member("parentId", row.parent_id);
  w.optional_member("name", row.name);
  w.member("title", row.title);
  w.optional_member("description", row.description);
  w.optional_member("iconUrl", row.icon_url);
  w.key("sortOrder").unsigned_integer(row.sort_order);
  w.member("isFeatured", row.is_featured);
  w.key("productCount").unsigned_integer(row.product_count);
  w.key("childCount").unsigned_integer(row.child_count);
  w.optional_member("theme", row.theme);
  w.optional_member("pageId", row.page_id);
  w.optional_member("clusterId", row.cluster_id);
  w.optional_member("remoteCreatedAt", row.remote_created_at);
  w.member("remoteUpdatedAt", row.remote_updated_at);
  w.end_object();
  return w.take();
}

std::expected<CategoryRow, SyncErrorCode> read_category_record(const json::Value& record,
                                                               std::string_view shop_id) {
  // Measures the record as written back in canonical form, not the bytes received. It runs before
  // the type check, so an oversized value that isn't an object gives ResponseTooLarge.
  if (json::write_canonical(record).size() > kMaxCategoryRecordBytes) {
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  if (shop_id.empty() || shop_id.size() > kMaxScopeShopBytes || text::has_control(shop_id)) {
    return std::unexpected(kInvalid);
  }
  if (!record.is_object()) return std::unexpected(kInvalid);
  const json::Object& fields = record.as_object();

  CategoryRow row;
  row.shop_id = std::string(shop_id);
  QV_TRY(const std::string record_shop, read_required_numeric_id(fields, "shop_id"));
  // `record_shop` is already in canonical decimal form and the comparison is by text. A record
  // with shop_id "+0042" therefore matches the caller's "42", but a caller passing "042" would
  // match no record.
  if (record_shop != shop_id) return std::unexpected(kInvalid);
  QV_TRY(row.id, read_required_numeric_id(fields, "id"));
  QV_TRY(row.vendor_id, read_optional_numeric_id(fields, "vendor_id"));
  QV_TRY(row.connect_id, read_optional_numeric_id(fields, "connect_id"));
  QV_TRY(row.parent_id, read_optional_numeric_id(fields, "parent_id"));
  QV_TRY(row.name, read_json_bounded_text(fields, "name", kMaxNameChars, kMaxNameBytes));
  QV_TRY(row.title, read_category_title(fields));
  QV_TRY(row.description, read_category_description(fields));
  QV_TRY(row.icon_url, read_icon(fields));
  QV_TRY(const auto order, read_json_count(fields, "order"));
  // A missing count or star becomes 0 or false, so a record that omits "order" and one that sends
  // 0 produce the same row and hash.
  row.sort_order = order.value_or(0);
  QV_TRY(const auto star, read_category_star(fields));
  row.is_featured = star.value_or(false);
  QV_TRY(const auto products, read_json_count(fields, "products"));
  row.product_count = products.value_or(0);
  QV_TRY(const auto children, read_json_count(fields, "categories"));
  row.child_count = children.value_or(0);
  QV_TRY(row.theme, read_json_bounded_text(fields, "theme", kMaxTitleChars, kMaxTitleBytes));
  QV_TRY(row.page_id, read_optional_numeric_id(fields, "page_id"));
  QV_TRY(row.cluster_id, read_optional_numeric_id(fields, "cluster_id"));
  QV_TRY(row.remote_created_at, read_json_timestamp(fields, "created_at"));
  QV_TRY(row.remote_updated_at, read_category_updated_at(fields));
  QV_TRY(row.deleted_at, read_json_timestamp(fields, "deleted_at"));

  // Must follow the field reads above: a field filled in after this point would be missing from
  // the hash.
  auto hash = crypto::sha256_hex(crypto::as_bytes(serialize_category(row)));
  if (!hash) return std::unexpected(SyncErrorCode::Internal);
  row.payload_hash = std::move(*hash);
  return row;
}

}  // namespace qv::storage
