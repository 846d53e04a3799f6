/*
 * Turns a "shop" wire record into a typed row, or into the error code of the first field that
 * breaks its rule. The readers take a JSON object or value and return an error, none, or a
 * normalized value; QV_TRY in normalize_shop_settings_record passes the first error straight up.
 * Nested JSON goes through a recursive validator and is then written as bounded canonical text. No
 * state is shared between calls, so a record's result depends only on the record and the run's
 * shop id.
 */
#include "domains/shop_settings/shop_settings_record.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/text.h"

namespace qv::shop_settings {
namespace {

using namespace sync;

constexpr std::size_t kShopLanguageMaxBytes = 16;
constexpr std::size_t kShopHomeMaxBytes = 32;
constexpr std::size_t kShopDomainMaxBytes = 255;
constexpr std::size_t kShopEnumMaxBytes = 64;
constexpr std::size_t kCapacityTextMaxBytes = 32;
// Bounds arrays and objects inside stored documents, and also the incoming options and code lists.
constexpr std::size_t kJsonContainerMaxEntries = 512;
constexpr std::size_t kJsonKeyMaxBytes = 64;
constexpr std::size_t kOptionCodeMaxBytes = 64;
constexpr std::size_t kCodeListEntryMaxBytes = 128;

// This list and the three below are matched byte for byte, so "free" is not a license.
constexpr std::array<std::string_view, 4> kLicenses{"FREE", "STARTUP", "COMPANY", "ENTERPRISE"};
constexpr std::array<std::string_view, 5> kBusinessModels{"normal", "wholesaler", "marketplace", "franchise",
                                                          "dropshipping"};
constexpr std::array<std::string_view, 3> kRestrictions{"PUBLIC", "PRIVATE", "RESTRICTED"};
constexpr std::array<std::string_view, 3> kSupportModes{"24h7d", "normal", "none"};

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }
std::unexpected<SyncErrorCode> too_large() { return std::unexpected(SyncErrorCode::ResponseTooLarge); }

// Control characters other than TAB, LF and CR, or text that is not UTF-8.
bool has_multiline_control(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto cp = text::decode_next(s, pos);
    // decode_next moves `pos` past the character it reads; no value means the bytes are not UTF-8.
    if (!cp) return true;
    // These three are control characters themselves, so they must be let through before the test
    // below.
    if (*cp == U'\t' || *cp == U'\n' || *cp == U'\r') continue;
    if (text::is_control(*cp)) return true;
  }
  return false;
}

// A text whose characters cannot be counted is out of bounds, whatever its length.
bool within_chars(std::string_view s, std::size_t max_chars) {
  const auto count = text::char_count(s);
  return count && *count <= max_chars;
}

// A JSON number's text as a finite double. A value too small for a double
// reads as zero; one too large (or not a number) gives none.
std::optional<double> finite_double(std::string_view number) {
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // The whole text must be used, so "12x" gives none. from_chars reports the end of the number
  // even when its value is out of range, which is why this test can come first.
  if (end != number.data() + number.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Out of range in either direction: tell underflow by the exponent's sign.
    const std::size_t e = number.find_first_of("eE");
    // "1e-400" goes on to read as zero, while "1e400" and a long run of digits without an exponent
    // give none. The length test keeps the look at the exponent's first character inside the text.
    if (e == std::string_view::npos || e + 1 >= number.size() || number[e + 1] != '-') return std::nullopt;
    // The sign survives underflow: "-1e-400" gives -0.0.
    return number.front() == '-' ? -0.0 : 0.0;
  }
  // from_chars also accepts words such as "inf" and "nan"; isfinite turns them away.
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Optional sign, digits, an optional fraction of at least one digit, an
// optional exponent.
bool is_decimal_float_syntax(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t digits_start = i;
  while (i < s.size() && text::is_ascii_digit(s[i])) ++i;
  // At least one digit must come before the point, so ".5" fails, as do the empty text and a lone
  // sign.
  if (i == digits_start) return false;
  if (i < s.size() && s[i] == '.') {
    // Steps over the point first, so that "5." is seen to have no fraction digits.
    const std::size_t fraction_start = ++i;
    while (i < s.size() && text::is_ascii_digit(s[i])) ++i;
    if (i == fraction_start) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < s.size() && text::is_ascii_digit(s[i])) ++i;
    // Refuses "1e" and "1e+".
    if (i == exponent_start) return false;
  }
  // Anything left over fails, a trailing space included; "+1.5e-3" is used up completely and
  // passes.
  return i == s.size();
}

// Both empty forms count as no value, so a caller must ask this before it checks for the kind it
// expects.
bool is_empty_container(const json::Value& value) {
  return (value.is_object() && value.as_object().empty()) || (value.is_array() && value.as_array().empty());
}

}  // namespace

FieldResult<void> check_shop_settings_record_size(const json::Value& record) {
  return check_json_within(record, kShopSettingsRecordCap);
}

FieldResult<std::string> read_shop_record_id(const json::Object& object, std::string_view key) {
  return read_json_required_positive_id(object, key);
}

FieldResult<std::string> read_required_shop_text(const json::Object& object, std::string_view key,
                                                 std::size_t max_bytes) {
  auto text = read_json_required_text(object, key, max_bytes);
  // An error from the reader passes through unchanged; only a text that was read and is empty
  // becomes InvalidResponse here.
  if (text && text->empty()) return invalid();
  return text;
}

OptionalText read_optional_shop_text(const json::Object& object, std::string_view key, std::size_t max_bytes) {
  return read_json_optional_nonempty_text(object, key, max_bytes);
}

OptionalText read_optional_shop_multiline_text(const json::Object& object, std::string_view key,
                                               std::size_t max_bytes) {
  auto text = read_json_optional_multiline(object, key, max_bytes);
  // Three layers are tested in turn: the read succeeded, a text is present, the text is empty. The
  // nullopt returned is a success holding none, not an error.
  if (text && *text && (*text)->empty()) return std::nullopt;
  return text;
}

FieldResult<std::optional<bool>> read_shop_flag(const json::Object& object, std::string_view key) {
  const json::Value* value = wire_member(object, key);
  // None is kept apart from false, so the caller chooses the default.
  if (value == nullptr || value->is_null()) return std::optional<bool>();
  if (value->is_bool()) return std::optional<bool>(value->as_bool());
  if (value->is_number()) {
    const auto integer = text::parse_int64(value->number_text());
    // Other integers fall through to the failure below, as does a quoted "1", which is neither a
    // flag nor a number.
    if (integer && (*integer == 0 || *integer == 1)) return std::optional<bool>(*integer == 1);
  }
  return invalid();
}

OptionalText read_shop_enum_text(const json::Object& object, std::string_view key,
                                 std::span<const std::string_view> allowed) {
  QV_TRY(std::optional<std::string> text, read_optional_shop_text(object, key, kShopEnumMaxBytes));
  if (!text) return std::nullopt;
  for (const std::string_view value : allowed) {
    if (*text == value) return text;
  }
  // An unknown word refuses the record instead of being stored as none.
  return invalid();
}

FieldResult<std::optional<double>> read_shop_capacity(const json::Object& object) {
  const json::Value* value = wire_member(object, "capacity");
  if (value == nullptr || value->is_null()) return std::optional<double>();
  std::optional<double> number;
  if (value->is_number()) {
    number = finite_double(value->number_text());
  } else if (value->is_string()) {
    const std::string_view s = value->as_string();
    // The syntax test keeps out "inf" and "nan", which from_chars would take, and the empty text,
    // on which front() below would be undefined. "+1.5e3" passes, loses its sign and reads as
    // 1500.
    if (s.size() > kCapacityTextMaxBytes || !is_decimal_float_syntax(s)) return invalid();
    // from_chars takes no leading "+".
    number = finite_double(s.front() == '+' ? s.substr(1) : s);
  } else {
    return invalid();
  }
  // -0.0 is not less than zero, so "-0" is accepted, and so is a negative number that underflows.
  if (!number || std::isnan(*number) || *number < 0) return invalid();
  return number;
}

// `budget` is the number of container levels still allowed, and it also bounds the recursion.
// Starting from 10, the outermost container sees 10 and the tenth level sees 1. An eleventh
// container sees 0 and is refused even when empty, while plain values inside the tenth level still
// pass.
FieldResult<void> validate_shop_json_value(const json::Value& value, int budget) {
  switch (value.kind()) {
    case json::Kind::Null:
    case json::Kind::Bool: return {};
    case json::Kind::Number:
      // Only checks that the number fits a double; the parsed value is dropped.
      if (!finite_double(value.number_text())) return invalid();
      return {};
    case json::Kind::String:
      if (has_multiline_control(value.as_string())) return invalid();
      return {};
    case json::Kind::Array: {
      const json::Array& array = value.as_array();
      if (budget <= 0 || array.size() > kJsonContainerMaxEntries) return invalid();
      for (const json::Value& element : array) QV_TRY_VOID(validate_shop_json_value(element, budget - 1));
      return {};
    }
    case json::Kind::Object: {
      const json::Object& object = value.as_object();
      if (budget <= 0 || object.size() > kJsonContainerMaxEntries) return invalid();
      for (const auto& [key, member] : object) {
        // Keys are held to a stricter rule than string values, which may contain TAB, LF and CR.
        if (key.size() > kJsonKeyMaxBytes || text::has_control(key.view())) return invalid();
        QV_TRY_VOID(validate_shop_json_value(member, budget - 1));
      }
      return {};
    }
  }
  // Reached only by a kind that none of the cases names.
  return invalid();
}

FieldResult<std::string> write_bounded_json(const json::Value& value, std::size_t max_bytes) {
  std::string out;
  out.reserve(128);
  json::write_canonical(value, out);
  // The limit applies to the canonical text, not to the bytes received; a text of exactly
  // `max_bytes` passes.
  if (out.size() > max_bytes) return too_large();
  return out;
}

OptionalText read_shop_json_document(const json::Value* value, std::size_t max_bytes) {
  // Comes before the object test, so [] gives none while [1] fails.
  if (value == nullptr || value->is_null() || is_empty_container(*value)) return std::nullopt;
  if (!value->is_object()) return invalid();
  // Validation must come before writing, since write_bounded_json checks nothing but length.
  QV_TRY_VOID(validate_shop_json_value(*value, kShopJsonNestingBudget));
  return write_bounded_json(*value, max_bytes);
}

OptionalText read_shop_options(const json::Value* value) {
  if (value == nullptr || value->is_null() || is_empty_container(*value)) return std::nullopt;
  if (!value->is_array() || value->as_array().size() > kJsonContainerMaxEntries) return invalid();
  std::vector<json::Object::Member> members;
  for (const json::Value& entry : value->as_array()) {
    if (!entry.is_object()) return invalid();
    // The code is checked before the value is looked at, so an entry with a bad code refuses the
    // record even if its value is null.
    const json::Value* code = entry.as_object().find("code");
    if (code == nullptr || !code->is_string()) return invalid();
    const std::string_view code_text = code->as_string();
    if (code_text.empty() || code_text.size() > kOptionCodeMaxBytes || text::has_control(code_text)) {
      return invalid();
    }
    const json::Value* option = entry.as_object().find("value");
    // A skipped entry does not erase an earlier one: code "a" with 1 and then "a" with null still
    // stores {"a":1}.
    if (option == nullptr || option->is_null()) continue;
    // Every value starts with the full budget; the object keyed by code that will hold it is not
    // counted.
    QV_TRY_VOID(validate_shop_json_value(*option, kShopJsonNestingBudget));
    members.emplace_back(json::Text(code_text), *option);
  }
  // If all values were null the result is none, not a stored "{}".
  if (members.empty()) return std::nullopt;
  // A later entry of the same code replaces the earlier one.
  return write_bounded_json(json::Value(json::Object::from_unsorted(std::move(members))), kShopOptionsMaxBytes);
}

OptionalText read_shop_code_list(const json::Value* value, std::size_t max_bytes) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  json::Array codes;
  if (value->is_string()) {
    // The single-text form is stored as it came, control characters included.
    const std::string_view s = value->as_string();
    // An empty text is an error here, unlike an empty array, which gives none. A text such as
    // "EUR" ends up stored as ["EUR"].
    if (s.empty() || s.size() > kCodeListEntryMaxBytes) return invalid();
    codes.emplace_back(s);
  } else if (value->is_array()) {
    const json::Array& array = value->as_array();
    if (array.empty()) return std::nullopt;
    if (array.size() > kJsonContainerMaxEntries) return invalid();
    for (const json::Value& element : array) {
      if (!element.is_string()) return invalid();
      const std::string_view s = element.as_string();
      if (s.empty() || s.size() > kCodeListEntryMaxBytes || text::has_control(s)) return invalid();
      codes.push_back(element);
    }
  } else {
    return invalid();
  }
  // The entry limits alone do not guarantee a fit. Plain entries of 128 bytes take 131 each with
  // quotes and comma, so 63 of them make 8,254 bytes, past the 8,192 allowed for currencies.
  return write_bounded_json(json::Value(std::move(codes)), max_bytes);
}

FieldResult<ShopSettingsRow> normalize_shop_settings_record(const json::Value& record,
                                                            std::string_view scope_shop_id) {
  // The size test runs before any field is read, so an oversized record is reported as such even
  // if its fields are bad too.
  QV_TRY_VOID(check_shop_settings_record_size(record));
  if (!check_short_single_line_text(scope_shop_id)) return invalid();
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  ShopSettingsRow row;
  QV_TRY(row.id, read_shop_record_id(o, "id"));
  // The id is already in plain decimal form here: "+0042" has become "42" and matches a run for
  // shop "42". A `scope_shop_id` written with leading zeros would match nothing.
  if (row.id != scope_shop_id) return invalid();
  row.shop_id = row.id;
  QV_TRY(row.name, read_required_shop_text(o, "name", kShopNameMaxBytes));
  QV_TRY(row.title, read_required_shop_text(o, "title", kShopTitleMaxBytes));
  // The byte limit of 1,020 leaves room for 255 characters of four bytes each, so 300 ASCII
  // letters pass it and are stopped only here.
  if (!within_chars(row.title, kShopTitleMaxChars)) return invalid();
  QV_TRY(row.description, read_optional_shop_multiline_text(o, "description", kShopDescriptionMaxBytes));
  QV_TRY(row.language, read_optional_shop_text(o, "language", kShopLanguageMaxBytes));
  QV_TRY(row.home, read_optional_shop_text(o, "home", kShopHomeMaxBytes));
  QV_TRY(row.domain, read_optional_shop_text(o, "domain", kShopDomainMaxBytes));
  QV_TRY(row.icon_url, json_bounded_text(wire_member(o, "icon")));
  if (row.icon_url && !within_chars(*row.icon_url, kShopIconMaxChars)) return invalid();
  QV_TRY(const std::optional<bool> active, read_shop_flag(o, "active"));
  // The row has no "unknown" state for its two flags, so an absent or null one is stored as false.
  row.is_active = active.value_or(false);
  QV_TRY(const std::optional<bool> official, read_shop_flag(o, "official"));
  row.is_official = official.value_or(false);
  QV_TRY(row.license, read_shop_enum_text(o, "license", kLicenses));
  QV_TRY(row.business_model, read_shop_enum_text(o, "model", kBusinessModels));
  QV_TRY(row.restriction, read_shop_enum_text(o, "restriction", kRestrictions));
  QV_TRY(row.support_mode, read_shop_enum_text(o, "support_mode", kSupportModes));
  QV_TRY(row.capacity_kb, read_shop_capacity(o));
  QV_TRY(row.expire_at, read_json_optional_timestamp(o, "expire_at"));
  QV_TRY(row.info_json, read_shop_json_document(wire_member(o, "info"), kShopInfoMaxBytes));
  // Takes no limit argument, because read_shop_options applies kShopOptionsMaxBytes itself.
  QV_TRY(row.options_json, read_shop_options(wire_member(o, "options")));
  QV_TRY(row.theme_json, read_shop_json_document(wire_member(o, "theme"), kShopThemeMaxBytes));
  QV_TRY(row.currencies_json, read_shop_code_list(wire_member(o, "currencies"), kShopCurrenciesMaxBytes));
  QV_TRY(row.countries_json, read_shop_code_list(wire_member(o, "countries"), kShopCountriesMaxBytes));
  QV_TRY(row.remote_created_at, read_json_optional_timestamp(o, "created_at"));
  QV_TRY(row.remote_updated_at, read_json_updated_at(o));
  return row;
}

FieldResult<ParsedPage<ShopSettingsRow>> parse_shop_settings_page(std::span<const json::Value> records,
                                                                  std::string_view shop_id) {
  // Every record is compared with the same run's shop; one from another shop fails with
  // InvalidResponse, just like a malformed one.
  return parse_record_page<ShopSettingsRow>(
      records, [&](const json::Value& record) { return normalize_shop_settings_record(record, shop_id); });
}

}  // namespace qv::shop_settings
