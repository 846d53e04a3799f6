/*
 * Decides whether request input is acceptable, answering with a bool for a single value and, for a
 * whole body, with an error code or nullopt on success. validate_body_params drives the body path:
 * it refuses undeclared keys, passes non-null values to check_param_value, then runs the rules
 * that relate fields to each other, the caller's family checks, the late rules and a final check,
 * stopping at the first refusal. check_path_value judges path text and also serves several body
 * kinds. The functions keep no state between calls and read the caller's JSON in place, so that
 * JSON has to outlive the call.
 */
#include "api/param_validators.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/text.h"

namespace qv::api {
namespace {

// 2^53 - 1 = 9007199254740991. Up to here a double holds each whole number exactly, so a value
// under this cap survives a reader that keeps JSON numbers as doubles.
constexpr std::uint64_t kMaxSafeInteger = (std::uint64_t{1} << 53) - 1;
// These caps are compared with bytes, either of canonical JSON text from json_text_size or of a
// raw string, not with character counts.
constexpr std::size_t k256KiB = 262144;
constexpr std::size_t k64KiB = 65536;
constexpr std::size_t k32MiB = 33554432;

// The character tests use plain ranges instead of <cctype>, so locale plays no part. A byte of a
// multi-byte UTF-8 character falls outside these ranges whether char is signed or not, which makes
// text that passes them pure ASCII.
bool is_lower_alnum(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool is_upper(char c) noexcept { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) noexcept { return c >= 'a' && c <= 'z'; }
bool is_letter(char c) noexcept { return is_upper(c) || is_lower(c); }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_alnum(char c) noexcept { return is_letter(c) || is_digit(c); }
bool is_hex(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// True for empty text, so a caller that needs content has to test for emptiness itself.
template <typename Pred>
bool all_of_text(std::string_view s, Pred pred) {
  return std::all_of(s.begin(), s.end(), pred);
}

// Exact and case-sensitive comparison: "gold" does not match "GOLD".
bool one_of(std::string_view s, std::initializer_list<std::string_view> options) noexcept {
  return std::find(options.begin(), options.end(), s) != options.end();
}

// Decimal text without a leading zero, of min..max digits.
bool decimal_id(std::string_view s, std::size_t max_digits) noexcept {
  // "0" fails as well, because its first character is the refused zero; accepted ids therefore
  // start at 1. The size test bounds the digit scan.
  return !s.empty() && s.size() <= max_digits && text::all_ascii_digits(s) && s[0] != '0';
}

// Succeeds only when the whole text is consumed. "12" yields 12, while "12a", "1.0" and "1e3" stop
// early and fail the pointer comparison; a value beyond 64 bits fails through ec. from_chars skips
// no spaces and takes no plus sign. Use `out` only after a true result, since "12a" still stores
// 12.
bool parse_u64(std::string_view s, std::uint64_t& out) noexcept {
  if (s.empty()) return false;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && ptr == s.data() + s.size();
}

// Same whole-text rule as parse_u64, but a leading minus is read.
bool parse_i64(std::string_view s, std::int64_t& out) noexcept {
  if (s.empty()) return false;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && ptr == s.data() + s.size();
}

// "1e999" is out of range and fails through ec. from_chars also understands "inf" and "nan", which
// is why isfinite is needed on top.
bool finite_double(std::string_view s, double& out) noexcept {
  if (s.empty()) return false;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && ptr == s.data() + s.size() && std::isfinite(out);
}

// A JSON number whose text parses as an unsigned 64-bit integer within lo..hi.
bool unsigned_in(const json::Value& v, std::uint64_t lo, std::uint64_t hi) noexcept {
  // Works on the number's text and not on a double, so two ids above 2^53 that differ in the last
  // digit stay distinct. A fraction or exponent in the text makes parse_u64 fail. Both bounds are
  // inclusive.
  std::uint64_t n = 0;
  return v.is_number() && parse_u64(v.number_text(), n) && n >= lo && n <= hi;
}

// Character count when the text is valid UTF-8 and every control character
// in it is one of `allowed_controls`.
std::optional<std::size_t> chars_without_controls(std::string_view s,
                                                  std::u32string_view allowed_controls) noexcept {
  // decode_next takes pos by reference and has to move it past one character; the loop ends on
  // that. Empty text gives a count of 0, which is a success and differs from nullopt, so callers
  // test the optional before they compare the number.
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < s.size()) {
    const auto cp = text::decode_next(s, pos);
    if (!cp) return std::nullopt;
    if (text::is_control(*cp) && allowed_controls.find(*cp) == std::u32string_view::npos) {
      return std::nullopt;
    }
    ++count;
  }
  return count;
}

constexpr std::u32string_view kNoControls = U"";
constexpr std::u32string_view kLineFeed = U"\n";
constexpr std::u32string_view kLineBreaks = U"\t\n\r";

// A string of at most max_chars characters whose only controls are allowed.
bool text_within(std::string_view s, std::size_t max_chars, std::u32string_view allowed) noexcept {
  // UTF-8 uses at most 4 bytes per character, so a limit of 128 characters can't need more than
  // 512 bytes, and 513 bytes are refused without decoding. The product must not overflow, which
  // keeps max_chars at or below SIZE_MAX / 4.
  if (s.size() > max_chars * 4) return false;  // measured before scanning
  const auto n = chars_without_controls(s, allowed);
  return n && *n <= max_chars;
}

// A string of at most max_chars characters, whatever they are.
bool string_of_at_most(const json::Value& v, std::size_t max_chars) {
  // The byte test works as in text_within, but control characters are not looked at here. An empty
  // optional from char_count counts as a refusal.
  if (!v.is_string() || v.as_string().size() > max_chars * 4) return false;
  const auto n = text::char_count(v.as_string());
  return n && *n <= max_chars;
}

bool string_within(const json::Value& v, std::size_t max_chars, std::u32string_view allowed) {
  return v.is_string() && text_within(v.as_string(), max_chars, allowed);
}

// Non-empty, equal to itself trimmed, at most max_chars, no control character.
bool clean_label(std::string_view s, std::size_t max_chars) noexcept {
  // Trimming can only shorten, so equal sizes mean that nothing was cut from either end and no
  // copy or content comparison is needed.
  return !s.empty() && text::trim(s).size() == s.size() && text_within(s, max_chars, kNoControls);
}

bool null_or(const json::Value* v, auto pred) { return v == nullptr || v->is_null() || pred(*v); }

// Member names of `object` are all among `names`.
bool members_only(const json::Object& object, std::initializer_list<std::string_view> names) {
  return std::all_of(object.begin(), object.end(),
                     [&](const json::Object::Member& m) { return one_of(m.first, names); });
}

// Equal size plus members_only implies that each listed name is present, given that an object
// holds a name once. Callers rely on this when they dereference find() without a null test, so the
// check has to run before those lookups.
bool members_exactly(const json::Object& object, std::initializer_list<std::string_view> names) {
  return object.size() == names.size() && members_only(object, names);
}

// ------------------------------------------------------------ dates

bool two_digits(std::string_view s, std::size_t at, int lo, int hi, int& out) noexcept {
  // The bounds test comes first, so a caller may pass a position near or past the end of short
  // text. `out` is written before the range test: "75" with a range of 0..59 stores 75 and returns
  // false.
  if (at + 2 > s.size() || !is_digit(s[at]) || !is_digit(s[at + 1])) return false;
  out = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return out >= lo && out <= hi;
}

// 2024 and 2000 are leap years; 1900 is not, being divisible by 100 but not by 400.
bool is_leap(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// "YYYY-MM-DD" at the start of s, a real calendar date.
bool calendar_date_prefix(std::string_view s) noexcept {
  // The size test has to come before the fixed indexes. Text after the tenth character is ignored,
  // so each caller must judge the rest itself.
  if (s.size() < 10 || s[4] != '-' || s[7] != '-') return false;
  if (!text::all_ascii_digits(s.substr(0, 4))) return false;
  const int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  int month = 0;
  int day = 0;
  if (!two_digits(s, 5, 1, 12, month) || !two_digits(s, 8, 1, 31, day)) return false;
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // two_digits has already held month to 1..12, which keeps the index inside the table. For
  // 2024-02-29 the limit is 28 + 1 = 29 and the date passes; for 2023-02-29 it stays 28 and the
  // date fails.
  const int limit = kDays[static_cast<std::size_t>(month - 1)] + (month == 2 && is_leap(year) ? 1 : 0);
  return day <= limit;
}

// "HH:MM:SS" with an optional "." fraction, the whole of s.
bool clock_time(std::string_view s, bool seconds_required) noexcept {
  int v = 0;
  // two_digits proves only that two characters exist, so the size test must stand before s[2] is
  // read. `v` is scratch space; the range test inside two_digits is what counts.
  if (!two_digits(s, 0, 0, 23, v) || s.size() < 5 || s[2] != ':' || !two_digits(s, 3, 0, 59, v)) {
    return false;
  }
  // "09:30" is complete here and passes when seconds are optional.
  if (s.size() == 5) return !seconds_required;
  // Seconds stop at 59, so a leap second written as 60 is refused.
  if (s[5] != ':' || !two_digits(s, 6, 0, 59, v)) return false;
  if (s.size() == 8) return true;
  // The fraction needs at least one digit: "10:20:30.5" passes and "10:20:30." fails.
  return s[8] == '.' && s.size() > 9 && text::all_ascii_digits(s.substr(9));
}

// A date, or a date and time with seconds (T, t or space between).
bool date_or_date_time(std::string_view s) noexcept {
  // No zone is accepted. In "2024-05-01T10:20:30Z" the character after the seconds is "Z" where
  // clock_time wants ".", so the text fails. Text with a zone belongs to check_rfc3339_date_time.
  if (!calendar_date_prefix(s)) return false;
  if (s.size() == 10) return true;
  return (s[10] == 'T' || s[10] == 't' || s[10] == ' ') && clock_time(s.substr(11), true);
}

// ------------------------------------------------------------ colors

bool hex_color(std::string_view s, bool css) noexcept {
  // Takes 3, 6 or 8 hex digits after "#". `css` decides about the eight-digit form: with it, the
  // last two digits may be any alpha; without it, the color has to be fully opaque.
  if (s.size() < 2 || s[0] != '#') return false;
  const std::string_view digits = s.substr(1);
  if (!all_of_text(digits, is_hex)) return false;
  if (digits.size() == 3 || digits.size() == 6) return true;
  if (digits.size() != 8) return false;
  if (css) return true;
  // "#112233FF" passes and "#11223380" fails, since alpha 80 is translucent. The four spellings
  // cover both cases of each letter.
  const std::string_view alpha = digits.substr(6);
  return alpha == "ff" || alpha == "FF" || alpha == "fF" || alpha == "Ff";
}

bool css_color(std::string_view s) noexcept {
  // Accepts "#" colors and the rgb and hsl functions. A color keyword such as "red" has no
  // parenthesis and is refused.
  if (s.size() > 64) return false;
  if (!s.empty() && s[0] == '#') return hex_color(s, true);
  const auto open = s.find('(');
  // A closing parenthesis at the end, after an opening one, guarantees at least open + 2
  // characters, so the length computed for `body` can't wrap below zero. "rgb()" gives 5 - 3 - 2 =
  // 0 and is refused as empty.
  if (open == std::string_view::npos || s.empty() || s.back() != ')') return false;
  const std::string_view name = text::trim(s.substr(0, open));
  if (!one_of(name, {"rgb", "rgba", "hsl", "hsla"})) return false;
  const std::string_view body = s.substr(open + 1, s.size() - open - 2);
  if (body.empty()) return false;
  // The body is limited by character set and not parsed as a grammar. Letters let units such as
  // "deg" through, while quotes, semicolons and further parentheses are refused, so the text can't
  // close the function and start something else. At least one digit is required.
  bool digit = false;
  for (const char c : body) {
    if (is_digit(c)) digit = true;
    else if (!(is_letter(c) || c == ' ' || c == '\t' || c == '%' || c == '+' || c == ',' || c == '-' ||
               c == '.' || c == '/'))
      return false;
  }
  return digit;
}

// ------------------------------------------------------------ host names

bool host_name(std::string_view s) noexcept {
  // The limit includes a leading "*.", because it is measured before the prefix is removed.
  if (s.size() > 253) return false;
  // A wildcard is possible only as the first label. "*.example.com" is checked as "example.com",
  // while "*.com" leaves "com", which has no dot and fails below.
  if (s.starts_with("*.")) s.remove_prefix(2);
  // The dot search also catches text that is now empty, so front() and back() are reached only
  // with content.
  if (s.find('.') == std::string_view::npos || s.front() == '.' || s.back() == '.') return false;
  std::size_t start = 0;
  // Walks the labels from dot to dot; the last one has no dot after it and ends the loop. Two dots
  // in a row produce an empty label, which check_domain_label refuses. Labels are lowercase only,
  // so "Example.com" fails.
  while (true) {
    const auto dot = s.find('.', start);
    const auto label = s.substr(start, dot == std::string_view::npos ? s.size() - start : dot - start);
    if (!check_domain_label(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

bool email_address(std::string_view s) noexcept {
  if (s.size() >= 255) return false;
  // Splits at the first "@". A second one lands in the domain, where the character test at the end
  // refuses it.
  const auto at = s.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view local = s.substr(0, at);
  const std::string_view domain = s.substr(at + 1);
  if (has_disallowed_local_byte(local)) return false;
  // An empty domain has no dot, so the first test ends the condition before front() is called on
  // it.
  if (domain.find('.') == std::string_view::npos || domain.front() == '.' || domain.back() == '.') {
    return false;
  }
  return all_of_text(domain, [](char c) { return is_alnum(c) || c == '.' || c == '-'; });
}

// ------------------------------------------------------------ structured kinds

bool product_spec(const json::Value& v) {
  // A specification maps a clean label either to the string "group" or to a list of at most 128
  // scalars. The entry count is tested before json_text_size because that call writes out the
  // whole value.
  if (!v.is_object()) return false;
  const auto& spec = v.as_object();
  if (spec.size() > 128 || json_text_size(v) > k256KiB) return false;
  for (const auto& [key, value] : spec) {
    if (!clean_label(key, 128)) return false;
    if (value.is_string() && value.as_string() == "group") continue;
    if (!value.is_array() || value.as_array().size() > 128) return false;
    for (const auto& item : value.as_array()) {
      if (item.is_null() || item.is_bool()) continue;
      if (item.is_number()) {
        if (!is_finite_number(item)) return false;
        continue;
      }
      if (!item.is_string()) return false;
      const auto s = item.as_string();
      // Inner line feeds are fine, but text that trim would shorten is refused. An empty string
      // passes, unlike an empty key.
      if (text::trim(s).size() != s.size() || !text_within(s, 512, kLineFeed)) return false;
    }
  }
  return true;
}

// A list of distinct labels under the same 128 limits as the keys in product_spec. That the labels
// match those keys is settled later, in check_body_cross_fields, which sees both fields.
bool spec_order(const json::Value& v) {
  if (!v.is_array() || v.as_array().size() > 128) return false;
  // The set holds views into `v`, so nothing is copied; `v` stays alive for the whole call.
  std::set<std::string_view> seen;
  for (const auto& item : v.as_array()) {
    if (!item.is_string() || !clean_label(item.as_string(), 128)) return false;
    if (!seen.insert(item.as_string()).second) return false;
  }
  return true;
}

// Null is refused here. Callers that allow it test for it first or use check_non_negative_number.
bool non_negative_finite(const json::Value& v) {
  double d = 0;
  return v.is_number() && finite_double(v.number_text(), d) && d >= 0;
}

// The members are optional, so an empty object passes, but a member that is present can't be null.
bool dimensions(const json::Value& v) {
  if (!v.is_object()) return false;
  for (const auto& [key, value] : v.as_object()) {
    if (!one_of(key, {"width", "height", "length", "weight"}) || !non_negative_finite(value)) return false;
    double d = 0;
    // Only weight has an upper bound, 10000 inclusive. The text is parsed a second time because
    // non_negative_finite returns just a verdict.
    if (key == "weight" && (!finite_double(value.number_text(), d) || d > 10000)) return false;
  }
  return true;
}

// The levels are optional, but each one given must carry its three limits, with null allowed for a
// limit. Limits are not compared with each other or across levels.
bool stock_thresholds(const json::Value& v) {
  if (!v.is_object() || json_text_size(v) > k64KiB) return false;
  for (const auto& [key, value] : v.as_object()) {
    if (!one_of(key, {"low", "high", "critical", "moderate"}) || !value.is_object()) return false;
    const auto& o = value.as_object();
    if (!members_exactly(o, {"minSales", "maxQuantity", "minQuantity"})) return false;
    for (const auto& [_, n] : o) {
      if (!n.is_null() && !non_negative_finite(n)) return false;
    }
  }
  return true;
}

// members_exactly runs first, which is what lets the next line dereference both lookups. The
// members are JSON numbers: 9 passes and "09" as a string does not.
bool clock_object(const json::Value& v) {
  if (!v.is_object() || !members_exactly(v.as_object(), {"HH", "mm"})) return false;
  return unsigned_in(*v.find("HH"), 0, 23) && unsigned_in(*v.find("mm"), 0, 59);
}

// Which members may appear, and what shape they take, depends on "type", so the type is settled
// before the other members. Size and nesting are bounded first.
bool service_outputs(const json::Value& v) {
  if (!v.is_object() || json_text_size(v) > k256KiB || !check_nesting(v, 8)) return false;
  const auto& o = v.as_object();
  if (!members_only(o, {"type", "days", "tasks", "charge", "checkin", "checkout", "disabled"})) return false;
  const json::Value* type = o.find("type");
  if (type == nullptr || !type->is_string()) return false;
  const std::string_view t = type->as_string();
  if (!one_of(t, {"CUSTOM", "DEMAND", "BOOKING", "APPOINTMENT", "RENTAL", "SUBSCRIPTION", "CHARGE"})) {
    return false;
  }
  // Weekday hours belong to three types; with another type the mere presence of "days" refuses the
  // value.
  if (const auto* days = o.find("days")) {
    if (!one_of(t, {"CUSTOM", "DEMAND", "BOOKING"}) || !check_weekday_hours(*days)) return false;
  }
  // The same member has two shapes: a task list for DEMAND and APPOINTMENT, a whole number for
  // SUBSCRIPTION. The remaining types may not carry it.
  if (const auto* tasks = o.find("tasks")) {
    if (one_of(t, {"DEMAND", "APPOINTMENT"})) {
      if (!check_service_tasks(*tasks)) return false;
    } else if (t == "SUBSCRIPTION") {
      if (!unsigned_in(*tasks, 0, kMaxSafeInteger)) return false;
    } else {
      return false;
    }
  }
  const bool dated = one_of(t, {"RENTAL", "BOOKING"});
  for (const std::string_view name : {"checkin", "checkout"}) {
    if (const auto* clock = o.find(name)) {
      if (!dated || !clock_object(*clock)) return false;
    }
  }
  if (const auto* disabled = o.find("disabled")) {
    if (!dated || !check_disabled_dates(*disabled)) return false;
  }
  if (const auto* charge = o.find("charge")) {
    if (t != "CHARGE" || !unsigned_in(*charge, 0, kMaxSafeInteger)) return false;
  }
  return true;
}

// Each item names a product, a variant or null, and a count of at least 1. The pair of product and
// variant has to be unique in the list.
bool ribbon_items(const json::Value& v) {
  if (!v.is_array() || v.as_array().size() > 128 || json_text_size(v) > k64KiB) return false;
  std::set<std::pair<std::string_view, std::string_view>> seen;
  for (const auto& item : v.as_array()) {
    if (!item.is_object() || !members_exactly(item.as_object(), {"product_id", "variant_id", "count"})) {
      return false;
    }
    const auto& product = *item.find("product_id");
    const auto& variant = *item.find("variant_id");
    if (!unsigned_in(product, 1, kMaxSafeInteger)) return false;
    if (!variant.is_null() && !unsigned_in(variant, 1, kMaxSafeInteger)) return false;
    if (!unsigned_in(*item.find("count"), 1, 4294967295ULL)) return false;
    // Canonical number texts, so equal ids compare equal as text.
    const std::string_view variant_key = variant.is_null() ? std::string_view{} : variant.number_text();
    if (!seen.emplace(product.number_text(), variant_key).second) return false;
  }
  return true;
}

// Both spellings of an id are taken, with different ranges: a JSON number may use the full 64
// bits, a string at most 18 digits without a leading zero.
bool target_id(const json::Value& v) {
  if (v.is_number()) return unsigned_in(v, 1, UINT64_MAX);
  return v.is_string() && check_path_value(PathValueKind::RecordId, v.as_string());
}

// Maps up to 200 ids to lists of up to 500 target ids. Null in place of a list is accepted.
bool product_targets(const json::Value& v) {
  if (!v.is_object() || v.as_object().size() > 200) return false;
  for (const auto& [key, value] : v.as_object()) {
    std::string_view id = key;
    // Both "12" and "c-12" are valid keys; the prefix is dropped before the id check. It is
    // dropped once, so "c-c-12" fails.
    if (id.starts_with("c-")) id.remove_prefix(2);
    if (!check_path_value(PathValueKind::RecordId, id)) return false;
    if (value.is_null()) continue;
    if (!value.is_array() || value.as_array().size() > 500) return false;
    if (!std::all_of(value.as_array().begin(), value.as_array().end(), target_id)) return false;
  }
  return true;
}

// The members of a task are optional and may be null, so an empty object passes as a task.
// check_service_tasks is the stricter form used for service outputs.
bool order_service_tasks(const json::Value& v) {
  if (!v.is_array() || v.as_array().size() > 200) return false;
  for (const auto& item : v.as_array()) {
    if (!item.is_object() || !members_only(item.as_object(), {"at", "done", "title", "description"})) {
      return false;
    }
    for (const auto& [key, value] : item.as_object()) {
      if (value.is_null()) continue;
      // The conditional yields the reason to refuse: "done" must be a boolean, and the other three
      // members must be text of at most 1024 characters.
      if (key == "done" ? !value.is_bool() : !string_within(value, 1024, kLineFeed)) return false;
    }
  }
  return true;
}

// An empty object is refused, yet single members may be null, so {"type": null} passes.
bool delivery_info(const json::Value& v) {
  if (!v.is_object() || v.as_object().empty()) return false;
  for (const auto& [key, value] : v.as_object()) {
    if (key == "type") {
      if (!value.is_null() &&
          !(value.is_string() && one_of(value.as_string(), {"Motorbike", "Car", "CargoSmall", "Cargo", "Truck",
                                                            "PostFast", "Post", "Airplane", "Bicycle", "Global",
                                                            "Pickup"}))) {
        return false;
      }
    } else if (key == "weight") {
      // check_non_negative_number lets null through, for the weight and for the measures inside
      // "volume".
      if (!check_non_negative_number(value)) return false;
    } else if (key == "volume") {
      if (value.is_null()) continue;
      if (!value.is_object() || !members_only(value.as_object(), {"width", "length", "height"})) return false;
      for (const auto& [_, m] : value.as_object()) {
        if (!check_non_negative_number(m)) return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

bool receiver_info(const json::Value& v) {
  if (!v.is_object()) return false;
  const auto& o = v.as_object();
  // Address and phone must be present and not blank. The loop below still visits them, since
  // length and control characters are checked only there.
  for (const std::string_view required : {"address", "phone"}) {
    const auto* m = o.find(required);
    if (m == nullptr || !m->is_string() || text::trim(m->as_string()).empty()) return false;
  }
  for (const auto& [key, value] : o) {
    if (key == "location") {
      if (value.is_null()) continue;
      // Stricter than check_location: here both coordinates must be present and be finite numbers,
      // though the whole location may be null.
      if (!value.is_object() || !members_exactly(value.as_object(), {"lat", "lng"})) return false;
      if (!is_finite_number(*value.find("lat")) || !is_finite_number(*value.find("lng"))) return false;
    } else if (one_of(key, {"name", "address", "phone", "postal", "no", "unit", "city", "state", "country",
                            "message", "tax_id"})) {
      if (!value.is_null() && !string_within(value, 1024, kLineFeed)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Each entry pairs an image id with a position. Ids must be distinct; positions may repeat and may
// be 0.
bool image_order(const json::Value& v) {
  if (!v.is_array() || v.as_array().empty() || v.as_array().size() > 500) return false;
  std::set<std::uint64_t> seen;
  for (const auto& item : v.as_array()) {
    if (!item.is_object() || !members_exactly(item.as_object(), {"id", "order"})) return false;
    std::uint64_t id = 0;
    const auto& id_value = *item.find("id");
    if (!unsigned_in(id_value, 1, UINT64_MAX) || !unsigned_in(*item.find("order"), 0, UINT64_MAX)) return false;
    // The result can be ignored because unsigned_in has just parsed the same text. Duplicates are
    // then found by numeric value.
    parse_u64(id_value.number_text(), id);
    if (!seen.insert(id).second) return false;
  }
  return true;
}

// Size comes first, which bounds the tree that check_large_document walks.
bool page_content(const json::Value& v) {
  return v.is_object() && json_text_size(v) <= k32MiB && check_large_document(v, 64);
}

// Negative limits are refused up front. Converted to size_t, -1 would become a huge number and
// switch the limit off. An empty list passes, an empty string inside it does not.
bool text_list(const json::Value& v, std::int64_t max_items, std::int64_t max_chars) {
  if (!v.is_array() || max_items < 0 || max_chars < 0) return false;
  if (v.as_array().size() > static_cast<std::size_t>(max_items)) return false;
  return std::all_of(v.as_array().begin(), v.as_array().end(), [&](const json::Value& item) {
    return item.is_string() && !item.as_string().empty() &&
           text_within(item.as_string(), static_cast<std::size_t>(max_chars), kNoControls);
  });
}

// Judges the form only and does not compute a value. "12.50" and "007" pass; ".5", "5.", "-1" and
// "1.2.3" fail. Text at either end must be a digit, so a lone "." is refused too.
bool decimal_text(std::string_view s) noexcept {
  if (s.empty() || s.size() > 64 || s.front() == '.' || s.back() == '.') return false;
  std::size_t dots = 0;
  for (const char c : s) {
    if (c == '.') ++dots;
    else if (!is_digit(c)) return false;
  }
  return dots <= 1;
}

// Either "form" or "form_" with two capital letters, for example "form_AB". The length test guards
// the two indexed reads.
bool checkout_form_code(std::string_view s) noexcept {
  return s == "form" || (s.size() == 7 && s.starts_with("form_") && is_upper(s[5]) && is_upper(s[6]));
}

// One field of a form-field list; `names` collects lowered names.
bool form_field(const json::Value& field, bool strict, std::set<std::string>& names) {
  // `strict` selects between two rule sets: true for virtual outputs, false for buyer form inputs.
  // Name, title and type are mandatory in both. `names` is shared by the fields of one list, so a
  // call also depends on the fields checked before it.
  if (!field.is_object()) return false;
  const auto& o = field.as_object();
  const auto* name = o.find("name");
  const auto* title = o.find("title");
  const auto* type = o.find("type");
  if (name == nullptr || !name->is_string() || title == nullptr || !title->is_string() || type == nullptr) {
    return false;
  }
  if (type->is_string() && !one_of(type->as_string(), {"select", "switch", "file", "note", "key_value"})) {
    return false;
  }
  const bool note = type->is_string() && type->as_string() == "note";
  // A note may carry a title of up to 16384 characters; other fields stop at 2048.
  if (!string_of_at_most(*title, note ? 16384 : 2048)) return false;

  const std::string_view n = name->as_string();
  const auto count = text::char_count(n);
  // Strict names are ASCII letters, digits, "_" and "-", and can't start with either sign. So
  // "Serial_No" passes and "_id" fails.
  if (strict) {
    if (n.empty() || !count || *count > 128 || n[0] == '_' || n[0] == '-') return false;
    if (!all_of_text(n, [](char c) { return is_alnum(c) || c == '_' || c == '-'; })) return false;
  } else if (!(note && n.empty())) {
    if (n.empty() || !count || *count > 128 || n.front() == '-' || n.back() == '-' ||
        n.find("--") != std::string_view::npos) {
      return false;
    }
    if (!all_of_text(n, [](char c) { return is_lower_alnum(c) || c == '-'; })) return false;
  }
  // Names are compared in lowercase, so "Size" and "size" collide in strict mode. Empty names stay
  // out of the set, which lets one list hold several unnamed notes.
  if (!n.empty()) {
    std::string lowered(n);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; });
    if (!names.insert(std::move(lowered)).second) return false;
  }

  // Strict mode works with a closed set of members; in the other mode unknown members are
  // tolerated.
  if (strict && !members_only(o, {"name", "type", "hint", "title", "types", "selects", "default", "required",
                                  "multiple", "hint_true", "hint_false"})) {
    return false;
  }
  for (const std::string_view flag : {"required", "multiple"}) {
    if (const auto* m = o.find(flag)) {
      // Null counts as "not set" for these flags outside strict mode only.
      if (!(m->is_bool() || (!strict && m->is_null()))) return false;
    }
  }
  for (const std::string_view hint : {"hint", "hint_true", "hint_false"}) {
    if (const auto* m = o.find(hint)) {
      if (!m->is_null() && !string_of_at_most(*m, 2048)) return false;
    }
  }
  for (const std::string_view list : {"selects", "types"}) {
    if (const auto* m = o.find(list)) {
      if (!strict && m->is_null()) continue;
      if (!m->is_array() || m->as_array().size() > 128) return false;
      for (const auto& item : m->as_array()) {
        if (!string_of_at_most(item, 512)) return false;
      }
    }
  }
  if (!strict) {
    // A default may be a scalar or a list of up to 128 strings. Objects are refused, and a number
    // has to be finite.
    if (const auto* d = o.find("default")) {
      if (d->is_object()) return false;
      if (d->is_number() && !is_finite_number(*d)) return false;
      if (d->is_array()) {
        if (d->as_array().size() > 128) return false;
        if (!std::all_of(d->as_array().begin(), d->as_array().end(),
                         [](const json::Value& x) { return x.is_string(); })) {
          return false;
        }
      }
    }
  }
  return true;
}

// Nesting limit for JSON that arrives as text inside a string; used by check_json_text_field.
constexpr int kMaxEmbeddedLevels = 24;

// No value lies more than `remaining` levels below `v`.
bool within_levels(const json::Value& v, int remaining) {
  // An empty container passes at level 0, as nothing lies below it. With `remaining` 1, [1] and
  // [[]] pass and [[1]] fails. check_nesting counts differently and refuses [[]] for a limit of 1.
  if (v.is_array()) {
    return v.as_array().empty() ||
           (remaining > 0 && std::all_of(v.as_array().begin(), v.as_array().end(),
                                         [&](const json::Value& x) { return within_levels(x, remaining - 1); }));
  }
  if (v.is_object()) {
    return v.as_object().empty() ||
           (remaining > 0 && std::all_of(v.as_object().begin(), v.as_object().end(), [&](const json::Object::Member& m) {
              return within_levels(m.second, remaining - 1);
            }));
  }
  return true;
}

// Treats a missing member and a null one alike. Needed where an operation is stricter than the
// per-parameter step, which lets null pass.
bool non_null_present(const json::Object& body, std::string_view name) {
  const auto* v = body.find(name);
  return v != nullptr && !v->is_null();
}

// Puts no practical limit on length, as the parameter's own rule has already set one. SIZE_MAX / 8
// and not SIZE_MAX, because text_within multiplies the limit by 4 and the product must not
// overflow.
bool clean_string_member(const json::Object& body, std::string_view name) {
  const auto* v = body.find(name);
  return v != nullptr && v->is_string() && clean_label(v->as_string(), SIZE_MAX / 8);
}

}  // namespace

// ---------------------------------------------------------------- path values

bool check_domain_label(std::string_view label) noexcept {
  // 63 bytes is the DNS limit for a label. Capitals are refused and not folded, so the text has to
  // arrive in lowercase. The emptiness test protects front() and back().
  return !label.empty() && label.size() <= 63 && label.front() != '-' && label.back() != '-' &&
         all_of_text(label, [](char c) { return is_lower_alnum(c) || c == '-'; });
}

// The answer is inverted: true means that a byte outside the list was found. Empty text gives
// false, so a caller must test for emptiness separately, as email_address does with at == 0.
bool has_disallowed_local_byte(std::string_view text) noexcept {
  return !all_of_text(text, [](char c) {
    return is_alnum(c) || c == '!' || c == '$' || c == '*' || c == '+' || c == '-' || c == '.' || c == '=' ||
           c == '_' || c == '~';
  });
}

// Judges the text of one path value and changes nothing. Comparisons are case-sensitive, and a
// kind without a case falls through to false, so a new enumerator is refused until it gets its own
// rule.
bool check_path_value(PathValueKind kind, std::string_view s) noexcept {
  switch (kind) {
    case PathValueKind::Index:
      // Zero is valid here, unlike for ids, but only as "0"; "00" and "01" fail.
      return !s.empty() && s.size() <= 6 && text::all_ascii_digits(s) && (s[0] != '0' || s == "0");
    // 18 digits fit into a signed 64-bit integer whatever the digits are, so no parse is needed.
    case PathValueKind::RecordId: return decimal_id(s, 18);
    case PathValueKind::LargeId: {
      std::uint64_t n = 0;
      // Twenty digits can exceed 64 bits, so the length alone does not decide:
      // 18446744073709551615 passes and 18446744073709551616 fails in parse_u64.
      return decimal_id(s, 20) && parse_u64(s, n) && n != 0;
    }
    case PathValueKind::OrderType: return one_of(s, {"file", "virtual", "service", "physical", "subscription"});
    case PathValueKind::ClubLevel: return one_of(s, {"BRONZE", "SILVER", "GOLD", "PLATINUM", "DIAMOND"});
    case PathValueKind::GatewayCode:
    case PathValueKind::Code:
      // The two kinds share one alphabet and differ in length: 64 for Code, 16 for GatewayCode.
      return !s.empty() && s.size() <= (kind == PathValueKind::Code ? 64u : 16u) &&
             all_of_text(s, [](char c) { return is_lower_alnum(c) || c == '_' || c == '-'; });
    case PathValueKind::Currency:
      return s.size() >= 3 && s.size() <= 8 && all_of_text(s, [](char c) { return is_upper(c) || is_digit(c); });
    case PathValueKind::TaxProvider: return s == "stripe_tax";
    case PathValueKind::UniqueId:
      return !s.empty() && s.size() <= 128 &&
             all_of_text(s, [](char c) { return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == ':'; });
    case PathValueKind::DomainName: return host_name(s);
    case PathValueKind::DomainRef: return s == "local" || s == "sub" || decimal_id(s, 18);
    case PathValueKind::DomainFlag: return one_of(s, {"indexed", "primary", "enable"});
    case PathValueKind::MenuType: return s == "HEADER" || s == "FOOTER";
    case PathValueKind::FooterSection: return s == "1" || s == "2" || s == "3";
    case PathValueKind::SocialNetwork: return s.size() >= 2 && s.size() <= 32 && all_of_text(s, is_letter);
    case PathValueKind::NotificationChannel: return one_of(s, {"Telegram", "Flock", "Slack"});
    case PathValueKind::Language:
      // Two lowercase letters, alone or followed by a hyphen and 2 to 4 more: "en" and "en-us"
      // pass, "en-US" and "en-" fail. Past the two-character return the text has at least 3
      // characters, so s[2] exists.
      if (s.size() < 2 || !is_lower(s[0]) || !is_lower(s[1])) return false;
      if (s.size() == 2) return true;
      return s[2] == '-' && s.size() >= 5 && s.size() <= 7 && all_of_text(s.substr(3), is_lower);
    case PathValueKind::MailTemplate:
      return one_of(s, {"shop-customer-join", "shop-giftcard", "shop-login", "login-code", "order-checkout",
                        "order-payment", "order-update", "order-payment-admin", "pos-checkout", "pos-payment",
                        "pos-payment-admin", "shop-contact", "shop-vendor-join", "shop-vendor-invite",
                        "shop-vendor-order", "shop-vendor-products", "shop-vendor-member-invite",
                        "shop-email-verify-link", "bulk-orders"});
    case PathValueKind::ProfileType: return one_of(s, {"privacy", "terms", "contact-us", "about-us"});
    case PathValueKind::Plugin: return one_of(s, {"VerificationTag", "FacebookPixel", "TagManager"});
    case PathValueKind::Decision: return s == "ACCEPT" || s == "REJECT";
    case PathValueKind::Email: return email_address(s);
  }
  return false;
}

bool check_value_kind(std::uint8_t kind, std::string_view text) noexcept {
  // The range test comes before the cast, so a number beyond the known kinds is answered with
  // false and does not reach the switch as an enumerator.
  return kind < kPathValueKindCount && check_path_value(static_cast<PathValueKind>(kind), text);
}

// ---------------------------------------------------------------- parameter kinds

bool check_param_value(const ParamRule& rule, const json::Value& v) {
  // Chooses the check by rule.kind; how the two bounds are read depends on the kind. A negative
  // bound becomes 0 and not a huge size_t, so only empty text would fit. Null is not handled in
  // general here: validate_body_params skips the call for null.
  const auto max_chars = [&](std::int64_t bound) { return bound < 0 ? std::size_t{0} : static_cast<std::size_t>(bound); };
  switch (rule.kind) {
    // Text allows line feeds as its only control character; Paragraph also allows tabs and
    // carriage returns.
    case ParamKind::Text: return string_within(v, max_chars(rule.first_bound), kLineFeed);
    case ParamKind::Paragraph: return string_within(v, max_chars(rule.first_bound), kLineBreaks);
    // Bounds the bytes only; the content is not parsed at this point.
    case ParamKind::JsonText: return v.is_string() && v.as_string().size() <= k64KiB;
    case ParamKind::CheckoutFormCode: return v.is_string() && checkout_form_code(v.as_string());
    case ParamKind::Number: return is_finite_number(v);
    // A decimal travels as a string, so its digits are kept as written; Number expects a JSON
    // number.
    case ParamKind::Decimal: return v.is_string() && decimal_text(v.as_string());
    case ParamKind::Integer: {
      std::int64_t n = 0;
      // Both bounds are inclusive, and a number written with a fraction or exponent is refused by
      // parse_i64.
      return v.is_number() && parse_i64(v.number_text(), n) && n >= rule.first_bound && n <= rule.second_bound;
    }
    case ParamKind::Boolean: return v.is_bool();
    case ParamKind::DateTime: return v.is_string() && check_rfc3339_date_time(v.as_string());
    case ParamKind::OneOf:
      return v.is_string() &&
             std::find(rule.allowed.begin(), rule.allowed.end(), v.as_string()) != rule.allowed.end();
    case ParamKind::Pricing:
      return v.is_bool() || (v.is_string() && one_of(v.as_string(), {"FIX", "ESTIMATION", "AGREEMENT", "BID"}));
    case ParamKind::RecordId: return v.is_string() && check_path_value(PathValueKind::RecordId, v.as_string());
    case ParamKind::CssColor: return v.is_string() && css_color(v.as_string());
    case ParamKind::HexColor: return v.is_string() && hex_color(v.as_string(), false);
    case ParamKind::Object: return v.is_object() && check_object_parameter(v);
    case ParamKind::ObjectList:
      // The nesting budget starts afresh for each item, so the list itself does not use up a
      // level.
      return v.is_array() && v.as_array().size() <= 256 &&
             std::all_of(v.as_array().begin(), v.as_array().end(),
                         [](const json::Value& x) { return x.is_object() && check_object_parameter(x); });
    case ParamKind::Menu: return check_menu_list(v);
    case ParamKind::MenuTranslations: return check_menu_translations(v);
    case ParamKind::ProductSpec: return product_spec(v);
    case ParamKind::SpecOrder: return spec_order(v);
    case ParamKind::Dimensions: return dimensions(v);
    case ParamKind::StockThresholds: return stock_thresholds(v);
    case ParamKind::BuyerFormInputs: return check_form_fields(v, false);
    case ParamKind::VirtualOutputs: return check_form_fields(v, true);
    case ParamKind::ServiceOutputs: return service_outputs(v);
    case ParamKind::RibbonItems: return ribbon_items(v);
    case ParamKind::OneOfList:
      return v.is_array() && v.as_array().size() <= 256 &&
             std::all_of(v.as_array().begin(), v.as_array().end(), [&](const json::Value& x) {
               return x.is_string() &&
                      std::find(rule.allowed.begin(), rule.allowed.end(), x.as_string()) != rule.allowed.end();
             });
    case ParamKind::ProductTargets: return product_targets(v);
    case ParamKind::IdList:
      // An empty list is refused, in contrast to ObjectList and OneOfList. Repeated ids pass.
      return v.is_array() && !v.as_array().empty() &&
             std::all_of(v.as_array().begin(), v.as_array().end(),
                         [](const json::Value& x) { return unsigned_in(x, 1, UINT64_MAX); });
    case ParamKind::ServiceTasks: return order_service_tasks(v);
    case ParamKind::Mentions: {
      // Exactly one member, which must be "users"; with another name the lookup gives null and the
      // value is refused. The list may be empty.
      if (!v.is_object() || v.as_object().size() != 1) return false;
      const auto* users = v.find("users");
      return users != nullptr && users->is_array() && users->as_array().size() <= 50 &&
             std::all_of(users->as_array().begin(), users->as_array().end(),
                         [](const json::Value& x) { return unsigned_in(x, 1, UINT64_MAX); });
    }
    case ParamKind::DeliveryInfo: return delivery_info(v);
    case ParamKind::ReceiverInfo: return receiver_info(v);
    case ParamKind::CheckoutValue:
      return v.is_bool() || (v.is_string() && one_of(v.as_string(), {"default", "on-checkout", "login-free",
                                                                      "physical", "off"}));
    case ParamKind::ImageOrder: return image_order(v);
    case ParamKind::PageContent: return page_content(v);
    case ParamKind::TextList: return text_list(v, rule.first_bound, rule.second_bound);
  }
  return false;
}

// ---------------------------------------------------------------- shared rules

bool is_finite_number(const json::Value& value) noexcept {
  // False for a value that is not a JSON number, so callers need no type test of their own.
  double d = 0;
  return value.is_number() && finite_double(value.number_text(), d);
}

// Unlike text_within, the byte limit is a separate argument and need not be four times the
// character limit; whichever is reached first refuses the text.
bool check_bounded_text(const json::Value& value, std::size_t max_chars, std::size_t max_bytes,
                        bool line_breaks_allowed, bool null_allowed) {
  if (null_allowed && value.is_null()) return true;
  if (!value.is_string() || value.as_string().size() > max_bytes) return false;
  const auto n = chars_without_controls(value.as_string(), line_breaks_allowed ? kLineBreaks : kNoControls);
  return n && *n <= max_chars;
}

bool check_profile_text(const json::Value& value, std::size_t max_chars, bool null_allowed,
                        bool non_blank_required) {
  // Null ends the check before the non-blank rule, so with null_allowed a null passes even where
  // blank text would not.
  if (null_allowed && value.is_null()) return true;
  if (!value.is_string() || !text_within(value.as_string(), max_chars, kLineBreaks)) return false;
  return !non_blank_required || is_non_blank(value.as_string());
}

bool is_non_blank(std::string_view s) noexcept { return !text::trim(s).empty(); }

// Covers white space plus characters that usually show nothing, such as the soft hyphen U+00AD,
// the zero-width characters from U+200B and the byte order mark U+FEFF. check_tag_text applies it
// to the first and last character only, so a zero-width joiner inside an emoji sequence stays
// legal.
bool is_edge_invisible(char32_t cp) noexcept {
  if (text::is_white_space(cp)) return true;
  switch (cp) {
    case 0x0000: case 0x00AD: case 0x034F: case 0x061C: case 0x115F: case 0x1160: case 0x17B4:
    case 0x17B5: case 0x180E: case 0x2800: case 0x3164: case 0xFEFF: case 0xFFA0: case 0x1D159:
    case 0xE0020:
      return true;
    default: break;
  }
  return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2060 && cp <= 0x2065) || (cp >= 0x206A && cp <= 0x206F) ||
         (cp >= 0x1D173 && cp <= 0x1D17A);
}

bool check_tag_text(std::string_view s) noexcept {
  // 1020 bytes is 255 characters at 4 bytes each, a cheap bound before the scan.
  if (s.empty() || s.size() > 1020) return false;
  const auto n = chars_without_controls(s, kNoControls);
  if (!n || *n > 255) return false;
  // The two decoders read from opposite ends: decode_next starts at 0 and decode_prev at the size.
  // For a single character both return the same one. The scan above has already shown the text to
  // be valid UTF-8 and not empty.
  std::size_t front = 0;
  std::size_t back = s.size();
  const auto first = text::decode_next(s, front);
  const auto last = text::decode_prev(s, back);
  return first && last && !is_edge_invisible(*first) && !is_edge_invisible(*last);
}

// Limits numbers, text, entry counts and key lengths at each level. `budget` is how many
// containers may be nested: with 1, [1] passes and [[1]] fails, because the inner array sees a
// budget of 0. Scalars cost nothing.
bool check_json_document(const json::Value& v, int budget) {
  switch (v.kind()) {
    case json::Kind::Null:
    case json::Kind::Bool: return true;
    case json::Kind::Number: return is_finite_number(v);
    case json::Kind::String: return text_within(v.as_string(), 4096, kLineFeed);
    case json::Kind::Array:
      return budget > 0 && v.as_array().size() <= 256 &&
             std::all_of(v.as_array().begin(), v.as_array().end(),
                         [&](const json::Value& x) { return check_json_document(x, budget - 1); });
    case json::Kind::Object:
      return budget > 0 && v.as_object().size() <= 256 &&
             std::all_of(v.as_object().begin(), v.as_object().end(), [&](const json::Object::Member& m) {
               return text_within(m.first, 64, kNoControls) && check_json_document(m.second, budget - 1);
             });
  }
  return false;
}

// Looks at depth alone and leaves counts and content to other checks. An empty container uses a
// level too: with `levels` 1, [[]] is refused.
bool check_nesting(const json::Value& v, int levels) {
  if (v.is_array()) {
    return levels > 0 && std::all_of(v.as_array().begin(), v.as_array().end(),
                                     [&](const json::Value& x) { return check_nesting(x, levels - 1); });
  }
  if (v.is_object()) {
    return levels > 0 && std::all_of(v.as_object().begin(), v.as_object().end(), [&](const json::Object::Member& m) {
             return check_nesting(m.second, levels - 1);
           });
  }
  return true;
}

// Same walk as check_json_document with wider limits, meant for page content. Strings may hold
// control characters other than NUL.
bool check_large_document(const json::Value& v, int budget) {
  switch (v.kind()) {
    case json::Kind::Null:
    case json::Kind::Bool: return true;
    case json::Kind::Number: return is_finite_number(v);
    case json::Kind::String: {
      const auto s = v.as_string();
      // 4194304 characters at 4 bytes each make 16777216 bytes, the most that could still pass the
      // count that follows.
      if (s.find('\0') != std::string_view::npos || s.size() > std::size_t{4194304} * 4) return false;
      const auto n = text::char_count(s);
      return n && *n <= 4194304;
    }
    case json::Kind::Array:
      return budget > 0 && v.as_array().size() <= 8192 &&
             std::all_of(v.as_array().begin(), v.as_array().end(),
                         [&](const json::Value& x) { return check_large_document(x, budget - 1); });
    case json::Kind::Object:
      return budget > 0 && v.as_object().size() <= 8192 &&
             std::all_of(v.as_object().begin(), v.as_object().end(), [&](const json::Object::Member& m) {
               return text_within(m.first, 128, kNoControls) && check_large_document(m.second, budget - 1);
             });
  }
  return false;
}

// Builds the complete canonical text just to measure it, so cost and memory grow with the value.
// Input formatting does not affect the result.
std::size_t json_text_size(const json::Value& value) { return json::write_canonical(value).size(); }

// Checks JSON that was sent as a string, in contrast to the functions that receive a parsed value.
// nullopt means accepted, and a null value is accepted at once.
CheckAnswer check_json_text_field(const json::Value& value, bool as_faq_list) {
  constexpr CheckAnswer kRefused = ApiErrorCode::InvalidRequest;
  if (value.is_null()) return std::nullopt;
  if (!value.is_string() || value.as_string().size() > k64KiB) return kRefused;
  json::ParseOptions options;
  // The parser gets two levels more than the limit, so within_levels draws the exact line, while
  // deep input is still stopped during parsing.
  options.max_depth = kMaxEmbeddedLevels + 2;  // bounds the parser; the walk decides
  const auto parsed = json::parse(value.as_string(), options);
  if (!parsed || !within_levels(*parsed, kMaxEmbeddedLevels)) return kRefused;
  const json::Value& doc = *parsed;
  if (!as_faq_list) {
    // A bare string, number or boolean is refused at the top level; the text "null" is accepted.
    return doc.is_null() || doc.is_array() || doc.is_object() ? CheckAnswer{} : kRefused;
  }
  if (doc.is_null()) return std::nullopt;
  if (!doc.is_array()) return kRefused;
  for (const auto& item : doc.as_array()) {
    // Each entry has exactly a question and an answer. Both limits apply to each text: bytes
    // first, then at most 65535 characters with tabs and line breaks allowed.
    if (!item.is_object() || !members_exactly(item.as_object(), {"question", "answer"})) return kRefused;
    for (const auto& [_, text] : item.as_object()) {
      if (!text.is_string() || text.as_string().size() > k64KiB) return kRefused;
      const auto n = chars_without_controls(text.as_string(), kLineBreaks);
      if (!n || *n > 65535) return kRefused;
    }
  }
  return std::nullopt;
}

// Order does not matter. The size test compares the lists as given, before repeated entries
// collapse in the sets, so {a, b, b} and {a, b} are unequal.
bool string_sets_equal(std::span<const std::string_view> a, std::span<const std::string_view> b) {
  if (a.size() != b.size()) return false;
  const std::set<std::string_view> left(a.begin(), a.end());
  const std::set<std::string_view> right(b.begin(), b.end());
  return left == right;
}

// ---------------------------------------------------------------- structured parameters

bool check_object_parameter(const json::Value& value) {
  // Six containers may be nested, counting the object itself; the sixth may hold scalars only.
  return value.is_object() && check_json_document(value, 6);
}

bool check_menu_list(const json::Value& value) {
  // The limits on size, depth and content cover the whole tree, so the code below looks only at
  // the top two levels.
  if (!value.is_array() || json_text_size(value) > k256KiB || !check_json_document(value, 20)) return false;
  // An entry is an object or a group, meaning an array of objects. Groups can't contain groups,
  // and an empty group passes.
  return std::all_of(value.as_array().begin(), value.as_array().end(), [](const json::Value& item) {
    if (item.is_object()) return true;
    return item.is_array() && std::all_of(item.as_array().begin(), item.as_array().end(),
                                          [](const json::Value& x) { return x.is_object(); });
  });
}

// Each member must be an object. Its "menu" may be missing or null; otherwise it goes through
// check_menu_list, which applies its limits anew to that menu.
bool check_menu_translations(const json::Value& value) {
  if (!value.is_object() || json_text_size(value) > k256KiB || !check_json_document(value, 20)) return false;
  for (const auto& [_, member] : value.as_object()) {
    if (!member.is_object()) return false;
    const auto* menu = member.find("menu");
    if (menu != nullptr && !menu->is_null() && !check_menu_list(*menu)) return false;
  }
  return true;
}

bool check_form_fields(const json::Value& list, bool strict) {
  if (!list.is_array() || list.as_array().size() > 64 || json_text_size(list) > k256KiB ||
      !check_nesting(list, 8)) {
    return false;
  }
  // One set for the whole list, passed to each form_field call, is what makes names unique across
  // fields. all_of stops at the first refused field, so later names are not collected then.
  std::set<std::string> names;
  return std::all_of(list.as_array().begin(), list.as_array().end(),
                     [&](const json::Value& field) { return form_field(field, strict, names); });
}

// Each task has exactly a title and a progress from 0 to 100, both ends included; fractions are
// allowed.
bool check_service_tasks(const json::Value& value) {
  if (!value.is_array() || value.as_array().size() > 128) return false;
  return std::all_of(value.as_array().begin(), value.as_array().end(), [](const json::Value& task) {
    if (!task.is_object() || !members_exactly(task.as_object(), {"title", "progress"})) return false;
    double progress = 0;
    const auto& p = *task.find("progress");
    return string_of_at_most(*task.find("title"), 2048) && p.is_number() &&
           finite_double(p.number_text(), progress) && progress >= 0 && progress <= 100;
  });
}

// Days are optional and a day may be null. Hours are whole numbers from 1 to 24, in no required
// order, without repeats.
bool check_weekday_hours(const json::Value& value) {
  if (!value.is_object()) return false;
  for (const auto& [day, hours] : value.as_object()) {
    if (!one_of(day, {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})) {
      return false;
    }
    if (hours.is_null()) continue;
    if (!hours.is_array() || hours.as_array().size() > 24) return false;
    // 25 slots so that hour 24 is a valid index; slot 0 stays unused. In the condition below, the
    // range tests must precede seen[n], or a large n would read past the array.
    std::array<bool, 25> seen{};
    for (const auto& h : hours.as_array()) {
      std::uint64_t n = 0;
      if (!h.is_number() || !parse_u64(h.number_text(), n) || n < 1 || n > 24 || seen[n]) return false;
      seen[n] = true;
    }
  }
  return true;
}

// Duplicates are compared as text, so "2024-05-01" and "2024-05-01T00:00:00" count as two
// different entries.
bool check_disabled_dates(const json::Value& value) {
  if (!value.is_array() || value.as_array().size() > 732) return false;
  std::set<std::string_view> seen;
  for (const auto& item : value.as_array()) {
    if (!item.is_string()) return false;
    const auto s = item.as_string();
    if (s.empty() || s.size() > 64 || text::has_control(s) || !date_or_date_time(s)) return false;
    if (!seen.insert(s).second) return false;
  }
  return true;
}

// The nullable companion of non_negative_finite.
bool check_non_negative_number(const json::Value& value) {
  return value.is_null() || non_negative_finite(value);
}

// Null and an empty object both pass, since no member is mandatory. Unknown names are refused, and
// text members may be null or contain line breaks.
bool check_customer_address(const json::Value& value) {
  if (value.is_null()) return true;
  if (!value.is_object()) return false;
  for (const auto& [key, member] : value.as_object()) {
    if (key == "location") {
      if (!member.is_null() && !check_location(member)) return false;
    } else if (one_of(key, {"no", "city", "name", "unit", "state", "phone", "postal", "address", "country",
                            "message"})) {
      if (!check_bounded_text(member, 4096, 16384, true, true)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Both coordinates are optional and may be null, so an empty object passes. No geographic range is
// enforced.
bool check_location(const json::Value& value) {
  if (!value.is_object() || !members_only(value.as_object(), {"lat", "lng"})) return false;
  return std::all_of(value.as_object().begin(), value.as_object().end(),
                     [](const json::Object::Member& m) { return m.second.is_null() || is_finite_number(m.second); });
}

bool check_segments(const json::Value& value) {
  if (!value.is_array() || value.as_array().size() > 512) return false;
  // The last two arguments mean that null is refused and blank text is refused.
  return std::all_of(value.as_array().begin(), value.as_array().end(),
                     [](const json::Value& s) { return check_profile_text(s, 128, false, true); });
}

// Accepts a plain date or a date with a time, without a zone. The length cap matters for the
// fraction of a second, which has no limit of its own.
bool check_birthday(std::string_view s) noexcept { return s.size() <= 128 && date_or_date_time(s); }

bool check_club_level(std::string_view s) noexcept {
  return one_of(s, {"GOLD", "BRONZE", "SILVER", "DIAMOND", "PLATINUM"});
}

bool check_sex(std::string_view s) noexcept { return s == "Male" || s == "Female"; }

bool check_staff_role(std::string_view s) noexcept {
  return one_of(s, {"ADMIN", "OFFICER", "AUDITING", "EMPLOYEE", "PRODUCT", "CONTENT", "MARKETING", "VIEWER"});
}

bool check_schedule_time(std::string_view s) noexcept {
  // The size test must come first, because substr and the later indexes depend on it. The lower
  // cap of 4 covers the year alone; the complete date is checked below.
  if (s.size() > 64 || s.size() < 4 || !text::all_ascii_digits(s.substr(0, 4))) return false;
  std::uint64_t year = 0;
  // Years below 1000 are refused here, though calendar_date_prefix would accept "0999".
  if (!parse_u64(s.substr(0, 4), year) || year < 1000) return false;
  // A date alone is not enough. The test for 11 characters makes s[10] readable; if nothing
  // follows the separator, clock_time receives empty text and fails.
  if (!calendar_date_prefix(s) || s.size() < 11) return false;
  const char sep = s[10];
  const std::string_view clock = s.substr(11);
  // After "T" or a space the seconds may be left out, as in "2024-05-01T09:30"; after a lowercase
  // "t" they are required.
  if (sep == 'T' || sep == ' ') return clock_time(clock, false);
  return sep == 't' && clock_time(clock, true);
}

bool check_rfc3339_date_time(std::string_view s) noexcept {
  // The shortest valid text has 20 characters: 10 for the date, 1 separator, 8 for the time and 1
  // for "Z". This also means `rest` is not empty when back() is called.
  if (s.size() > 64 || !calendar_date_prefix(s) || s.size() < 20) return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  std::string_view rest = s.substr(11);
  std::string_view zone;
  if (rest.back() == 'Z' || rest.back() == 'z') {
    zone = rest.substr(rest.size() - 1);
  } else if (rest.size() >= 6 && (rest[rest.size() - 6] == '+' || rest[rest.size() - 6] == '-')) {
    zone = rest.substr(rest.size() - 6);
    int v = 0;
    if (zone[3] != ':' || !two_digits(zone, 1, 0, 23, v) || !two_digits(zone, 4, 0, 59, v)) return false;
  } else {
    return false;
  }
  // What remains after the zone is cut must be a full clock with seconds, "10:20:30" in the
  // example above. Without a zone the function has already returned false.
  return clock_time(rest.substr(0, rest.size() - zone.size()), true);
}

// ---------------------------------------------------------------- family predicates


bool comment_parent_is_product(const CommentParent& comment, std::string_view product_id) noexcept {
  // Both parts are needed, as the same id text could belong to a parent of another type.
  return comment.parent_type == "product" && comment.parent_id == product_id;
}

// Drops a text that merely repeats the reference. Without a reference the text is returned
// unchanged, and a missing text stays missing.
std::optional<std::string_view> text_unless_equal(std::optional<std::string_view> text,
                                                  std::optional<std::string_view> reference) noexcept {
  if (reference && text == reference) return std::nullopt;
  return text;
}

bool review_matches_target(const ReviewTarget& item, std::string_view review_id,
                           std::optional<std::string_view> customer_id,
                           std::optional<std::string_view> fallback_id) noexcept {
  // The id must match and both known flags must be set; this holds even when no customer is asked
  // for.
  if (item.id != review_id || !item.reviewer_name_known || !item.customer_id_known) return false;
  if (!customer_id) return true;
  // Either id may match. An empty optional compares unequal to a value, so a missing fallback_id
  // can't produce a match.
  return item.customer_id == *customer_id || fallback_id == *customer_id;
}

// A missing value counts as "no difference", while null, a boolean or a container counts as
// different. The number 5 and the string "5" are equal to "5"; "05" differs because decimal_id
// refuses the leading zero.
bool id_value_differs(const json::Value* value, std::string_view id_text) noexcept {
  if (value == nullptr) return false;
  std::string_view digits;
  if (value->is_number()) digits = value->number_text();
  else if (value->is_string()) digits = value->as_string();
  else return true;
  return !decimal_id(digits, 128) || digits != id_text;
}

// ---------------------------------------------------------------- body rules by operation

CheckAnswer check_body_cross_fields(std::string_view op, const json::Object& body,
                                    std::span<const std::string_view> required) {
  // Rules that need several fields or are specific to an operation. They run after the
  // per-parameter checks, and an operation not named here is accepted.
  constexpr CheckAnswer kRefused = ApiErrorCode::InvalidRequest;
  if (op == "shop.option.checkout") {
    const auto* code = body.find("code");
    const auto* value = body.find("value");
    // A missing code becomes an empty view that matches none of the codes below, so the function
    // then returns nullopt.
    const std::string_view c = code != nullptr && code->is_string() ? code->as_string() : std::string_view{};
    const auto is_text_in = [&](std::initializer_list<std::string_view> options) {
      return value != nullptr && value->is_string() && one_of(value->as_string(), options);
    };
    // The Pricing-like mix of booleans and strings allowed by CheckoutValue is narrowed here:
    // which form is right depends on the code. "map" with true passes, "map" with "off" does not.
    if ((c == "map" || c == "express") && !(value != nullptr && value->is_bool())) return kRefused;
    if (c == "mode" && !is_text_in({"default", "on-checkout", "login-free"})) return kRefused;
    if (c == "shipping" && !is_text_in({"default", "physical", "off"})) return kRefused;
    return std::nullopt;
  }
  if (one_of(op, {"product.pros.add", "product.pros.edit", "product.pros.delete", "product.cons.add",
                  "product.cons.edit", "product.cons.delete"})) {
    // Null passed the per-parameter step; these operations refuse it.
    for (const std::string_view name : required) {
      if (!non_null_present(body, name)) return kRefused;
    }
    for (const std::string_view name : {"key", "name", "value"}) {
      // Applies to a member only if it is present; that mandatory ones exist was settled by the
      // loop above. A null that is present fails, since it is not a string.
      if (body.contains(name) && !clean_string_member(body, name)) return kRefused;
    }
    return std::nullopt;
  }
  if (op == "product.spec.save") {
    const auto* spec = body.find("spec");
    const auto* order = body.find("spec_order");
    if (spec == nullptr || order == nullptr || !spec->is_object() || !order->is_array()) return kRefused;
    // The two fields are measured together under one cap, so two values that each fit can still be
    // refused as a pair. The copies leave `body` untouched.
    json::Object both{{json::Text("spec"), *spec}, {json::Text("spec_order"), *order}};
    if (json_text_size(json::Value(std::move(both))) > k256KiB) return kRefused;
    // Comparing counts is cheap and precedes the set comparison.
    if (order->as_array().size() != spec->as_object().size()) return kRefused;
    // The views point into `body` and not into the moved copies, so they remain valid until the
    // comparison.
    std::vector<std::string_view> keys;
    std::vector<std::string_view> listed;
    for (const auto& [key, _] : spec->as_object()) keys.push_back(key);
    for (const auto& item : order->as_array()) {
      if (!item.is_string()) return kRefused;
      listed.push_back(item.as_string());
    }
    // The order has to list exactly the keys of the specification: with keys "size" and "color",
    // the list ["color", "size"] passes and ["color"] does not.
    return string_sets_equal(keys, listed) ? CheckAnswer{} : kRefused;
  }
  if (op == "product.subscription-price.create" || op == "product.subscription-price.update") {
    // Null would have passed the per-parameter step, so presence and non-null are tested again for
    // these fields.
    for (const std::string_view name : {"currency", "title", "enable", "period", "price", "gateway_code"}) {
      if (!non_null_present(body, name)) return kRefused;
    }
    for (const std::string_view name : {"currency", "title", "gateway_code"}) {
      if (!clean_string_member(body, name)) return kRefused;
    }
    return std::nullopt;
  }
  if (op == "product.cross-sell.add" || op == "product.cross-sell.edit") {
    // Both operations need a discount; targets are mandatory only when adding.
    if (!non_null_present(body, "discount")) return kRefused;
    if (op == "product.cross-sell.add" && !non_null_present(body, "targets")) return kRefused;
  }
  return std::nullopt;
}

// Runs after the family checks, so their answer takes precedence when both would refuse.
CheckAnswer check_late_body_rules(std::string_view op, const json::Object& body) {
  if (op == "customers.review.update") {
    const auto* id = body.find("expected_account_id");
    if (id == nullptr || !id->is_string() || !is_non_blank(id->as_string())) return ApiErrorCode::InvalidRequest;
  } else if (op == "shop.profile.save") {
    const auto* text = body.find("body");
    // The limit here is 4194304 bytes, not characters. Size is tested before the blank check.
    if (text == nullptr || !text->is_string() || text->as_string().size() > 4194304 ||
        !is_non_blank(text->as_string())) {
      return ApiErrorCode::InvalidRequest;
    }
  }
  return std::nullopt;
}

// Runs the steps in a fixed order and returns the first refusal, so the order decides which error
// a caller sees when several rules are broken. Later steps may rely on earlier ones: declared keys
// only, required keys present, non-null values of the right kind.
CheckAnswer validate_body_params(std::string_view operation, std::span<const BodyParamSpec> params,
                                 const json::Object& body, std::span<const FamilyCheck> family_checks,
                                 FamilyCheck final_check) {
  constexpr CheckAnswer kRefused = ApiErrorCode::InvalidRequest;
  const auto declared = [&](std::string_view key) {
    return std::any_of(params.begin(), params.end(), [&](const BodyParamSpec& p) { return p.name == key; });
  };
  // Undeclared keys are refused before values are looked at, so a misspelled optional name is
  // reported and not silently ignored.
  for (const auto& [key, _] : body) {
    if (!declared(key)) return kRefused;
  }
  std::vector<std::string_view> required;
  for (const BodyParamSpec& param : params) {
    // Collected in the order of `params` for check_body_cross_fields. The views refer to the names
    // in `params`, which stay alive during the call.
    if (param.required) required.push_back(param.name);
    const json::Value* value = body.find(param.name);
    if (value == nullptr) {
      if (param.required) return kRefused;
      continue;
    }
    // Null satisfies even a required parameter at this step. Operations that can't accept it say
    // so in the cross-field rules or in a family check.
    if (!value->is_null() && !check_param_value(param.rule, *value)) return kRefused;
  }
  if (auto answer = check_body_cross_fields(operation, body, required)) return answer;
  for (const FamilyCheck check : family_checks) {
    if (auto answer = check(operation, body)) return answer;
  }
  if (auto answer = check_late_body_rules(operation, body)) return answer;
  // The final check is optional and runs last, so it sees a body that has passed the other steps.
  if (final_check != nullptr) return final_check(operation, body);
  return std::nullopt;
}

}  // namespace qv::api
