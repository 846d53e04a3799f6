/*
 * Turns one product record received as JSON into a ProductProjection: checked columns, two
 * canonical JSON texts and a hash of the second. normalize_product_record drives it, checking
 * depth and size before it reads a member and stopping at the first refusal. Readers that return a
 * FieldResult can refuse the whole record; readers that return a plain optional only report that
 * there is no usable value, and the caller decides whether that refuses, falls back or leaves the
 * member out. The functions share no state beyond constants, so the only order to keep is the one
 * inside the normalizer, where later steps read row fields filled by earlier ones.
 */
#include "domains/catalog/product_records.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/text.h"
#include "storage/validators.h"

namespace qv::catalog {
namespace {

using sync::SyncErrorCode;

constexpr std::size_t kTitleMaxBytes = 8'192;
constexpr std::size_t kLineTextMaxBytes = 2'048;
constexpr std::size_t kArTextMaxBytes = 16'384;
constexpr std::size_t kArNameMaxBytes = 2'048;
constexpr std::size_t kNumberStringMaxBytes = 64;
constexpr std::size_t kArSizeStringMaxBytes = 16;
// Ten digits are enough for 4294967295, the largest value small_count accepts.
constexpr std::size_t kSmallCountStringMaxBytes = 10;
// Written into payload_json only. The summary that is hashed does not hold it, so raising it
// leaves payload_hash as it was.
constexpr std::int64_t kDetailVersion = 5;

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

bool single_line(std::string_view s) { return !text::has_control(s); }

// The value of a JSON number written as plain unsigned digits.
std::optional<std::uint64_t> number_as_u64(const json::Value& value) {
  if (!value.is_number()) return std::nullopt;
  return text::parse_uint64(value.number_text());
}

// Optional sign, digits with an optional point (at least one digit), and
// an optional exponent of an optional sign and digits.
bool is_decimal_float_literal(std::string_view s) {
  // Digits on both sides of the point share one counter, so "5." and ".5" pass while "." and "-"
  // do not. "1e" fails for want of exponent digits, and "inf", "nan" and padded text fail because
  // each character must be consumed.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && text::is_ascii_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && text::is_ascii_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < s.size() && text::is_ascii_digit(s[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == s.size();
}

// A decimal floating-point literal as the nearest double; a value too small
// to represent reads as zero, one too large as none.
std::optional<double> parse_double(std::string_view s) {
  // std::from_chars takes no leading plus. Dropping it would also turn "+-5" into "-5", so text
  // from a string must have passed is_decimal_float_literal first, as read_finite_number sees to.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Comes before the range test because from_chars moves its end past the whole number even when
  // the value is out of range; a shorter match means trailing text.
  if (end != s.data() + s.size()) return std::nullopt;
  // from_chars reports too large and too small with the same error and leaves value untouched, so
  // the sign of the exponent tells them apart: "1e-400" becomes 0, "1e400" gives none.
  if (ec == std::errc::result_out_of_range) {
    const auto e = s.find_first_of("eE");
    const bool underflow = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    if (!underflow) return std::nullopt;
    return s.front() == '-' ? -0.0 : 0.0;
  }
  // Empty text gets this far, since its end equals its start, and is turned away here.
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Needs a finite value, as JSON has no spelling for infinity or NaN. The callers pass results of
// read_finite_number or the 0 that replaces a missing one.
json::Value number_value(double value) { return json::Value::number_unchecked(json::shortest_double_text(value)); }

json::Value optional_text_value(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

// A text of an "ar" member: absent, null or "" gives none.
FieldResult<std::optional<std::string>> ar_text(const json::Object& ar, std::string_view name, std::size_t cap) {
  const json::Value* value = ar.find(name);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  // A wrong kind, an overlong text or a control character is an error here, not a missing value,
  // and so ends the normalizing of the whole record. read_bounded_line_text treats the same cases
  // as none.
  if (!value->is_string()) return invalid();
  const std::string_view s = value->as_string();
  if (s.empty()) return std::optional<std::string>{};
  if (s.size() > cap || !single_line(s)) return invalid();
  return std::optional<std::string>{std::string(s)};
}

// A size of an "ar" member: absent or null gives none.
FieldResult<std::optional<std::int64_t>> ar_size(const json::Object& ar, std::string_view name) {
  const json::Value* value = ar.find(name);
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>{};
  std::optional<std::uint64_t> size;
  if (value->is_number()) {
    size = number_as_u64(*value);
  } else if (value->is_string() && value->as_string().size() <= kArSizeStringMaxBytes) {
    size = text::parse_uint64(value->as_string());
  }
  // An overlong string or any other JSON kind leaves size empty and is refused here along with
  // zero. kMaxProductId doubles as the upper bound for sizes.
  if (!size || *size == 0 || *size > kMaxProductId) return invalid();
  return std::optional<std::int64_t>{static_cast<std::int64_t>(*size)};
}

// An unsigned value below 2^32: a JSON integer, or a string of 1..10 digits.
std::optional<std::uint64_t> small_count(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<std::uint64_t> count;
  if (value->is_number()) {
    count = number_as_u64(*value);
  } else if (value->is_string() && value->as_string().size() <= kSmallCountStringMaxBytes) {
    count = text::parse_uint64(value->as_string());
  }
  // The length cap alone is not enough: "4294967296" also has ten digits, and a JSON number has no
  // length cap at all.
  if (!count || *count > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return count;
}

// The members the product screens read beyond the list columns. Nothing
// here refuses the record: a member that breaks its rule is left out.
void add_detail_block(json::Object& doc, const json::Object& record) {
  // Runs after the caller has set the list columns in the same object. No name below repeats one
  // of those, and a new one must stay distinct too.
  doc.set("detailVersion", json::Value(kDetailVersion));

  // Each pair is the name written, then the name read from the record. "status" keeps the
  // platform's own word beside the mapped "state": a record with "published" gets status
  // "published" and state "active".
  const std::pair<std::string_view, std::string_view> texts[] = {
      {"titleEn", "title_en"},        {"brand", "brand"},       {"unit", "unit"},
      {"condition", "condition"},     {"mpn", "mpn"},           {"gtin", "gtin"},
      {"hsn", "hsn"},                 {"warranty", "warranty"}, {"priceLabel", "price_label"},
      {"priceInput", "price_input"},  {"video", "video"},       {"status", "status"},
      {"productType", "type"},        {"pricingMode", "pricing"},
  };
  for (const auto& [member, source] : texts) {
    if (auto text = read_bounded_line_text(record.find(source), kLineTextMaxBytes)) {
      doc.set(member, json::Value(std::move(*text)));
    }
  }

  const std::pair<std::string_view, std::string_view> numbers[] = {
      {"discount", "discount"}, {"commission", "commission"}, {"leadHours", "lead"},
      {"limitMin", "limit_min"}, {"limitMax", "limit_max"},   {"rate", "rate"},
  };
  // A number sent as text is stored as a number, so "12.50" becomes 12.5.
  for (const auto& [member, source] : numbers) {
    if (auto number = read_finite_number(record.find(source))) doc.set(member, number_value(*number));
  }

  const std::pair<std::string_view, std::string_view> counts[] = {{"gpc", "gpc"}, {"rateCount", "rate_count"}};
  for (const auto& [member, source] : counts) {
    if (auto count = small_count(record.find(source))) doc.set(member, json::Value(*count));
  }

  const std::pair<std::string_view, std::string_view> flags[] = {
      {"unitFloat", "unit_float"}, {"original", "original"}, {"returnWarranty", "return_warranty"}};
  for (const auto& [member, source] : flags) {
    const json::Value* value = record.find(source);
    // Just real JSON booleans count; 1 or "true" leaves the flag out.
    if (value != nullptr && value->is_bool()) doc.set(member, json::Value(value->as_bool()));
  }

  // These ids are stored as text even when they arrive as numbers, so 12 becomes "12", whereas the
  // product's own id is written as a number.
  const std::pair<std::string_view, std::string_view> ids[] = {{"categoryId", "category_id"}, {"taxId", "tax_id"}};
  for (const auto& [member, source] : ids) {
    if (auto id = read_product_id_text(record.find(source))) doc.set(member, json::Value(std::move(*id)));
  }

  // Copied as they are, whatever their kind. "private_attributes" and
  // "ai_agent" are back-office-only and stay out of every plaintext copy.
  const std::pair<std::string_view, std::string_view> copies[] = {
      {"spec", "spec"},       {"specOrder", "spec_order"}, {"pros", "pros"},
      {"cons", "cons"},       {"extra", "extra"},          {"thresholds", "thresholds"},
      {"message", "message"}, {"inputs", "inputs"},        {"outputs", "outputs"},
      {"ribbon", "ribbon"},   {"publicAttributes", "public_attributes"},
  };
  for (const auto& [member, source] : copies) {
    // A member that is present but null is copied as null. Size and depth of these values are
    // limited only by check_record_bounds, which the normalizer runs on the whole record
    // beforehand.
    if (const json::Value* value = record.find(source)) doc.set(member, *value);
  }

  const std::pair<std::string_view, std::string_view> times[] = {
      {"discountStartsAt", "dis_start"}, {"discountEndsAt", "dis_end"}};
  for (const auto& [member, source] : times) {
    const json::Value* value = record.find(source);
    if (value == nullptr || !value->is_string()) continue;
    if (auto time = sync::canonical_timestamp_text(value->as_string())) doc.set(member, json::Value(std::move(*time)));
  }
}

// A required or optional time member: a string that parses.
FieldResult<std::string> required_time(const json::Value* value) {
  if (value == nullptr || !value->is_string()) return invalid();
  auto time = sync::canonical_timestamp_text(value->as_string());
  if (!time) return invalid();
  return std::move(*time);
}

// A value that is present but does not parse is an error, so a malformed "deleted_at" refuses the
// record instead of passing for a product that is not deleted.
FieldResult<std::optional<std::string>> optional_time(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  QV_TRY(std::string time, required_time(value));
  return std::optional<std::string>{std::move(time)};
}

// The variant count: "variants_count" (or "variantsCount" when the record
// has no "variants_count" at all) as a plain unsigned integer, else the
// length of a "variants" array, else 0; capped at the signed 64-bit range.
std::int64_t variant_count(const json::Object& record) {
  // A null or malformed "variants_count" still hides "variantsCount" and falls through to the
  // array: with null, 4 and a "variants" array of two, the answer is 2.
  const json::Value* count = record.find("variants_count");
  if (count == nullptr) count = record.find("variantsCount");
  if (count != nullptr) {
    if (auto n = number_as_u64(*count)) {
      // Without the cap, a count above the signed maximum would turn negative in the cast.
      return static_cast<std::int64_t>(std::min<std::uint64_t>(*n, std::numeric_limits<std::int64_t>::max()));
    }
  }
  const json::Value* variants = record.find("variants");
  if (variants != nullptr && variants->is_array()) return static_cast<std::int64_t>(variants->as_array().size());
  return 0;
}

}  // namespace

// ---- Record bounds -------------------------------------------------------------

FieldResult<void> check_json_depth(const json::Value& value, std::size_t max_depth) {
  // Walks with its own stack instead of recursion, so deep nesting cannot exhaust the call stack.
  // Only containers count: a bare 7 has depth 0, [7] has 1 and {"a":[7]} has 2. The stack holds
  // pointers into value, which must not change during the walk.
  std::vector<std::pair<const json::Value*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    // Copied, not bound by reference, because the entry is gone after pop_back.
    const auto [v, parent_depth] = pending.back();
    pending.pop_back();
    if (!v->is_array() && !v->is_object()) continue;
    const std::size_t depth = parent_depth + 1;
    if (depth > max_depth) return invalid();
    if (v->is_array()) {
      for (const json::Value& child : v->as_array()) pending.emplace_back(&child, depth);
    } else {
      for (const auto& [name, child] : v->as_object()) pending.emplace_back(&child, depth);
    }
  }
  return {};
}

FieldResult<void> check_record_bounds(const json::Value& record, std::uint64_t cap) {
  // Depth goes first, so the size check is not run on a value nested beyond the limit.
  QV_TRY_VOID(check_json_depth(record));
  return sync::check_json_within(record, cap);
}

// ---- AR model ------------------------------------------------------------------

FieldResult<std::optional<ArModelFields>> normalize_ar_model_fields(const json::Value* ar) {
  if (ar == nullptr || ar->is_null()) return std::optional<ArModelFields>{};
  if (!ar->is_object()) return invalid();
  const json::Object& o = ar->as_object();
  ArModelFields fields;
  QV_TRY(fields.src, ar_text(o, "src", kArTextMaxBytes));
  QV_TRY(fields.src_file, ar_text(o, "src_file", kArNameMaxBytes));
  QV_TRY(fields.name_src, ar_text(o, "name_src", kArNameMaxBytes));
  QV_TRY(fields.size_src, ar_size(o, "size_src"));
  QV_TRY(fields.ios, ar_text(o, "ios", kArTextMaxBytes));
  QV_TRY(fields.ios_file, ar_text(o, "ios_file", kArNameMaxBytes));
  QV_TRY(fields.name_ios, ar_text(o, "name_ios", kArNameMaxBytes));
  QV_TRY(fields.size_ios, ar_size(o, "size_ios"));
  // An object whose members are all absent, null or empty text, such as {"src":""}, reads the same
  // as no model at all.
  if (fields == ArModelFields{}) return std::optional<ArModelFields>{};
  return std::optional<ArModelFields>{std::move(fields)};
}

// ---- Field readers ---------------------------------------------------------------

std::optional<std::string> read_product_id_text(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) {
    const std::string_view t = value->number_text();
    // Trying both ranges admits negative integers as well as those above the signed maximum, while
    // 1.5 gives none. The number's own spelling is returned. A string id below need not be numeric
    // at all, so a caller that wants a number must check for itself, as the normalizer does for
    // "id".
    if (text::parse_int64(t) || text::parse_uint64(t)) return std::string(t);
    return std::nullopt;
  }
  if (!value->is_string()) return std::nullopt;
  const std::string_view s = value->as_string();
  if (s.empty() || s.size() > sync::kIdTextMaxBytes || !single_line(s)) return std::nullopt;
  return std::string(s);
}

std::optional<std::string> read_bounded_line_text(const json::Value* value, std::size_t cap) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view s = value->as_string();
  // An overlong text is never cut short; it counts as no value. The normalizer refuses the record
  // for that in "title" but merely leaves "sku" empty.
  if (s.empty() || s.size() > cap || !single_line(s)) return std::nullopt;
  return std::string(s);
}

std::optional<double> read_finite_number(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<double> number;
  if (value->is_number()) {
    number = parse_double(value->number_text());
  } else if (value->is_string()) {
    const std::string_view s = value->as_string();
    // The literal check must come before parsing, since from_chars would also accept "inf" and
    // "nan".
    if (s.size() <= kNumberStringMaxBytes && is_decimal_float_literal(s)) number = parse_double(s);
  }
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// ---- Small rules ------------------------------------------------------------------

std::string_view product_status_from_text(std::optional<std::string_view> status) {
  // Only ASCII case is folded and nothing is trimmed. No status and an unknown one both end as
  // "draft", so "Published" gives "active" and "pending" gives "draft".
  if (!status) return "draft";
  std::string lowered(*status);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "active" || lowered == "open" || lowered == "published") return "active";
  if (lowered == "archived" || lowered == "close" || lowered == "closed" || lowered == "rejected") return "archived";
  return "draft";
}

std::string_view inventory_state_for_stock(double stock) {
  // Stock may be fractional: 5 is still "low-stock", 5.5 is "in-stock", 0.5 is "low-stock", and
  // zero or less is "out-of-stock".
  if (stock > 5) return "in-stock";
  if (stock > 0) return "low-stock";
  return "out-of-stock";
}

// ---- The normalizer --------------------------------------------------------------

FieldResult<ProductProjection> normalize_product_record(const json::Value& record, std::string_view shop_id) {
  QV_TRY_VOID(check_record_bounds(record));
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  ProductProjection row;

  // The id must be a positive integer even when it arrives as text, and is
  // kept in its canonical form so "007", "+7" and 7 name one product.
  const auto id_text = read_product_id_text(o.find("id"));
  if (!id_text) return invalid();
  const auto digits = storage::canonical_positive_id_text(*id_text);
  const auto id = digits ? storage::parse_positive_id(*digits) : std::nullopt;
  if (!id || *id > kMaxProductId) return invalid();
  row.id = std::string(*digits);

  const auto record_shop = read_product_id_text(o.find("shop_id"));
  // Compared as text without canonicalizing: 7 and "7" both match shop "7", but "07" does not. A
  // record without a usable shop id is refused, so a product is not filed under a shop it does not
  // name.
  if (!record_shop || *record_shop != shop_id) return invalid();

  if (const json::Value* vendor = o.find("vendor_id"); vendor != nullptr && !vendor->is_null()) {
    row.vendor_id = read_product_id_text(vendor);
    // Unlike the optional columns below, a vendor id that is present but unusable refuses the
    // record; only absent or null leaves it empty.
    if (!row.vendor_id) return invalid();
  }

  QV_TRY(row.remote_updated_at, required_time(o.find("updated_at")));

  auto title = read_bounded_line_text(o.find("title"), kTitleMaxBytes);
  if (!title) return invalid();
  row.title = std::move(*title);

  row.sku = read_bounded_line_text(o.find("sku"), kLineTextMaxBytes);
  // The column may hold either an id or a category name, with the id winning when both are usable.
  row.category = read_product_id_text(o.find("category_id"));
  if (!row.category) row.category = read_bounded_line_text(o.find("category"), kLineTextMaxBytes);
  row.product_type = read_bounded_line_text(o.find("type"), kLineTextMaxBytes);
  const auto status = read_bounded_line_text(o.find("status"), kLineTextMaxBytes);
  row.state = std::string(product_status_from_text(status ? std::optional<std::string_view>(*status) : std::nullopt));
  row.price = read_finite_number(o.find("price")).value_or(0);
  // A present "compare_at_price", even null or malformed, is the answer;
  // the camel-case spelling counts only when the record lacks it.
  const json::Value* compare = o.find("compare_at_price");
  row.compare_at_price = read_finite_number(compare != nullptr ? compare : o.find("compareAtPrice"));
  row.currency = read_bounded_line_text(o.find("currency"), kLineTextMaxBytes);
  // A missing or malformed quantity becomes 0 and so reads as "out-of-stock" in the payload; a bad
  // price likewise becomes 0 instead of refusing the record.
  row.stock = read_finite_number(o.find("quantity")).value_or(0);
  row.variants = variant_count(o);

  QV_TRY(const auto icon, sync::json_bounded_text(o.find("icon")));
  QV_TRY(const auto cover, sync::json_bounded_text(o.find("cover")));
  row.image_url = icon ? icon : cover;

  QV_TRY(row.ar, normalize_ar_model_fields(o.find("ar")));

  {
    // Missing values are spelled differently in the two texts: here sku, category and image become
    // "", vendorId becomes null and compareAtPrice is left out, while the summary below writes
    // null for each of them.
    json::Object doc;
    doc.set("id", json::Value(*id));
    doc.set("vendorId", optional_text_value(row.vendor_id));
    doc.set("title", json::Value(row.title));
    doc.set("sku", json::Value(row.sku.value_or("")));
    doc.set("category", json::Value(row.category.value_or("")));
    doc.set("image", json::Value(row.image_url.value_or("")));
    doc.set("price", number_value(row.price));
    if (row.compare_at_price) doc.set("compareAtPrice", number_value(*row.compare_at_price));
    doc.set("stock", number_value(row.stock));
    doc.set("variants", json::Value(row.variants));
    doc.set("state", json::Value(row.state));
    doc.set("inventoryState", json::Value(inventory_state_for_stock(row.stock)));
    doc.set("updatedAt", json::Value(row.remote_updated_at));
    add_detail_block(doc, o);
    row.payload_json = json::write_canonical(json::Value(std::move(doc)));
  }

  QV_TRY(row.deleted_at, optional_time(o.find("deleted_at")));

  {
    // Built from the normalized values, not from the record as it was sent. Neither text holds
    // row.ar or row.deleted_at; those travel in the row alone.
    json::Object summary;
    summary.set("category", optional_text_value(row.category));
    summary.set("compareAtPrice", row.compare_at_price ? number_value(*row.compare_at_price) : json::Value(nullptr));
    summary.set("cover", optional_text_value(cover));
    summary.set("currency", optional_text_value(row.currency));
    summary.set("icon", optional_text_value(icon));
    summary.set("id", json::Value(*id));
    summary.set("imageUrl", optional_text_value(row.image_url));
    summary.set("price", number_value(row.price));
    summary.set("productType", optional_text_value(row.product_type));
    summary.set("remoteUpdatedAt", json::Value(row.remote_updated_at));
    summary.set("sku", optional_text_value(row.sku));
    summary.set("state", json::Value(row.state));
    summary.set("stock", number_value(row.stock));
    summary.set("title", json::Value(row.title));
    summary.set("variants", json::Value(row.variants));
    summary.set("vendorId", optional_text_value(row.vendor_id));
    row.raw_payload_json = json::write_canonical(json::Value(std::move(summary)));
  }
  // Hashes exactly the stored summary text, so adding, renaming or reformatting a summary member
  // changes the hash of every product. A change confined to the detail block shows here only
  // through remoteUpdatedAt.
  QV_TRY(row.payload_hash, sync::sha256_hex(crypto::as_bytes(row.raw_payload_json)));
  return row;
}

}  // namespace qv::catalog
