/*
 * Reads members of JSON objects into checked values: texts, ids, integers, decimals, flags,
 * timestamps. A reader looks a member up with wire_member, tests kind, size and content, and
 * returns a value, none, or a SyncErrorCode, often InvalidResponse; several required readers are
 * thin layers that turn none into a failure. Further down, a walk over a JSON value adds up its
 * compact size in a sink that stops at a cap, and helpers hash bytes, mask contacts and check
 * scope texts. Nothing here keeps state between calls except the sinks, which belong to the
 * caller.
 */
#include "sync/wire_fields.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>
#include <vector>

#include "core/text.h"

namespace qv::sync {

namespace {

constexpr auto kInvalid = SyncErrorCode::InvalidResponse;
constexpr std::size_t kAccountIdMaxBytes = 512;
constexpr std::size_t kSocialNameMaxBytes = 64;
// Exactly enough for the longest signed 64-bit texts with a sign, such as "-9223372036854775808",
// which has 20 bytes.
constexpr std::size_t kShortIntegerStringMaxBytes = 20;
constexpr std::size_t kI64StringMaxBytes = 24;
constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(kInvalid); }

// ---- text rules

bool is_single_line(std::string_view s) { return !text::has_control(s); }

// Valid UTF-8 whose only control characters are TAB, LF and CR.
bool is_multi_line(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto cp = text::decode_next(s, pos);
    if (!cp) return false;
    if (text::is_control(*cp) && *cp != U'\t' && *cp != U'\n' && *cp != U'\r') return false;
  }
  return true;
}

enum class Lines : std::uint8_t { Single, Multi };

bool fits_lines(std::string_view s, Lines lines) {
  return lines == Lines::Single ? is_single_line(s) : is_multi_line(s);
}

// The shared body of the optional text readers: absent or null none, a
// string within the cap and line rule its text, anything else failure.
OptionalText optional_text(const json::Value* value, std::size_t cap, Lines lines) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return invalid();
  const std::string_view s = value->as_string();
  // The cap counts bytes, not characters. An empty string passes and comes back as an empty text,
  // which is not the same as none; readers that want none for it add that themselves.
  if (s.size() > cap || !fits_lines(s, lines)) return invalid();
  return std::string(s);
}

// ---- integers

struct Digits {
  bool negative = false;
  std::string_view digits;  // non-empty, ASCII digits only
};

// An optional sign (each kind only where allowed) and at least one digit.
std::optional<Digits> split_sign(std::string_view s, bool allow_plus, bool allow_minus) {
  Digits out;
  // One sign at most is removed, so "+-5" leaves "-5" and fails the digit test. A sign that is not
  // allowed stays in the text and fails there too.
  if (!s.empty() && ((s.front() == '+' && allow_plus) || (s.front() == '-' && allow_minus))) {
    out.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!text::all_ascii_digits(s)) return std::nullopt;
  out.digits = s;
  return out;
}

// from_chars reports a value above 2^64 - 1 as an error instead of wrapping; leading zeros do not
// matter, so "007" gives 7.
std::optional<std::uint64_t> digits_value(std::string_view digits) {
  std::uint64_t value = 0;
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// The signed 64-bit value of a sign-and-digits text.
std::optional<std::int64_t> signed_value(const Digits& d) {
  const auto magnitude = digits_value(d.digits);
  if (!magnitude) return std::nullopt;
  if (!d.negative) {
    if (*magnitude > kInt64Max) return std::nullopt;
    return static_cast<std::int64_t>(*magnitude);
  }
  // The negative side reaches one further than the positive: "-9223372036854775808" has magnitude
  // 2^63. That magnitude does not fit a positive int64_t, so the minimum is returned directly
  // instead of by negation.
  if (*magnitude > kInt64Max + 1) return std::nullopt;
  if (*magnitude == kInt64Max + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(*magnitude);
}

// A JSON number that is an integer ("-" and digits only) in the signed
// 64-bit range.
std::optional<std::int64_t> number_i64(const json::Value& value) {
  // Works on the number's text, not on a double, so large integers keep their last digits. 1.0 and
  // 1e3 are refused because '.' and 'e' are no digits, though their values are whole.
  const auto d = split_sign(value.number_text(), /*allow_plus=*/false, /*allow_minus=*/true);
  return d ? signed_value(*d) : std::nullopt;
}

// A string of 1..max_bytes bytes, sign rules as given, value in range.
std::optional<std::int64_t> string_i64(std::string_view s, std::size_t max_bytes, bool allow_minus) {
  if (s.empty() || s.size() > max_bytes) return std::nullopt;
  const auto d = split_sign(s, /*allow_plus=*/true, allow_minus);
  return d ? signed_value(*d) : std::nullopt;
}

// Required member holding an integer number or a signed digit string of at
// most `max_string_bytes` bytes.
FieldResult<std::int64_t> required_i64(const json::Object& object, std::string_view name,
                                       std::size_t max_string_bytes) {
  const json::Value* value = wire_member(object, name);
  if (value == nullptr) return invalid();
  std::optional<std::int64_t> result;
  if (value->is_number()) {
    result = number_i64(*value);
  } else if (value->is_string()) {
    result = string_i64(value->as_string(), max_string_bytes, /*allow_minus=*/true);
  }
  // Null, booleans, arrays and objects set no result and end here together with numbers and
  // strings that are malformed or out of range.
  if (!result) return invalid();
  return *result;
}

// The id text of a number that is an integer from 1 to 2^64-1.
std::optional<std::string> integer_id_text(const json::Value& value) {
  const std::string_view number = value.number_text();
  // Turns away a sign, a fraction or an exponent before the id rules see the text; -5, 1.0 and 1e3
  // are no ids.
  if (!text::all_ascii_digits(number)) return std::nullopt;
  const auto canonical = storage::canonical_positive_id_text(number);
  if (!canonical) return std::nullopt;
  return std::string(*canonical);
}

// ---- decimals

struct FloatSyntax {
  bool negative = false;
  bool nonzero = false;           // some mantissa digit is not 0
  std::string_view unsigned_text;  // without a leading "+"/"-"
  // For "0.05" this is -2 and for "1200" it is 3; is_finite_double needs it to tell too large from
  // too small.
  long long leading_exponent = 0;  // decimal exponent of the first significant digit
};

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
std::optional<FloatSyntax> float_syntax(std::string_view s, bool allow_plus) {
  FloatSyntax out;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || (s[i] == '+' && allow_plus))) {
    out.negative = s[i] == '-';
    ++i;
  }
  const std::size_t body = i;
  long long integer_digits = 0;
  long long digits = 0;
  long long leading = -1;
  // Both parts share i and the running digit count, so leading is the position of the first
  // nonzero digit, counted across the decimal point.
  auto scan = [&](bool integer_part) {
    for (; i < s.size() && text::is_ascii_digit(s[i]); ++i) {
      if (leading < 0 && s[i] != '0') leading = digits;
      ++digits;
      if (integer_part) ++integer_digits;
    }
  };
  scan(true);
  if (i < s.size() && s[i] == '.') {
    ++i;
    scan(false);
  }
  // "", "-" and "." stop here, while "5." and ".5" have a digit and go on.
  if (digits == 0) return std::nullopt;
  long long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative_exponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative_exponent = s[i++] == '-';
    const std::size_t exponent_start = i;
    for (; i < s.size() && text::is_ascii_digit(s[i]); ++i) {
      // Saturate: an exponent this large settles every question already.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
    }
    // An exponent mark needs digits after it: "1e" and "1e+" fail.
    if (i == exponent_start) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;
  out.nonzero = leading >= 0;
  out.unsigned_text = s.substr(body);
  // Digits before the point place the first nonzero one: "12.5e3" has 2 integer digits, leading 0
  // and exponent 3, giving 2 - 1 - 0 + 3 = 4, as in 1.25e4. A zero mantissa has no such digit and
  // takes 0.
  out.leading_exponent = out.nonzero ? (integer_digits - 1 - leading) + exponent : 0;
  return out;
}

// The value is finite as a double: no overflow to infinity. Underflow to
// zero is finite.
bool is_finite_double(const FloatSyntax& syntax) {
  double value = 0;
  const std::string_view t = syntax.unsigned_text;
  // from_chars accepts no leading '+', which is why the sign was cut off; it does not matter for
  // finiteness.
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ptr != t.data() + t.size()) return false;
  // Overflow and underflow share this error code, and the value is left untouched. The exponent
  // decides: "1e-400" has -400 and counts as finite, "1e400" has 400 and fails.
  if (ec == std::errc::result_out_of_range) return syntax.leading_exponent < 0;
  return ec == std::errc();
}

// ---- JSON writing through a counting sink

constexpr std::size_t kStringChunk = 4096;

std::size_t escaped_size(unsigned char c) {
  switch (c) {
    case '"':
    case '\\':
    case '\b':
    case '\t':
    case '\n':
    case '\f':
    case '\r': return 2;
    default: return c < 0x20 ? 6 : 1;
  }
}

// Adds up the size of a quoted, escaped string. Counts are handed over in chunks, so a long string
// costs few sink calls but still stops soon after passing the cap instead of being scanned to its
// end.
template <class Sink>
std::expected<void, std::string_view> write_string(std::string_view s, Sink& sink) {
  if (auto r = sink.write(1); !r) return r;
  std::size_t pending = 0;
  for (const char c : s) {
    pending += escaped_size(static_cast<unsigned char>(c));
    if (pending >= kStringChunk) {
      if (auto r = sink.write(pending); !r) return r;
      pending = 0;
    }
  }
  if (pending > 0) {
    if (auto r = sink.write(pending); !r) return r;
  }
  return sink.write(1);
}

// Walks the value depth first and reports the size of its text without spaces; the sink gets
// numbers, not characters. {"a":[1,true]} gives 1 for the brace, 3 for the name, 1 for the colon,
// 8 for the array and 1 to close, 14 in sum. The first refusal is passed straight up and ends the
// walk.
template <class Sink>
std::expected<void, std::string_view> write_compact(const json::Value& value, Sink& sink) {
  switch (value.kind()) {
    case json::Kind::Null: return sink.write(4);
    case json::Kind::Bool: return sink.write(value.as_bool() ? 4 : 5);
    case json::Kind::Number: return sink.write(value.number_text().size());
    case json::Kind::String: return write_string(value.as_string(), sink);
    case json::Kind::Array: {
      if (auto r = sink.write(1); !r) return r;
      bool first = true;
      for (const json::Value& element : value.as_array()) {
        if (!first) {
          if (auto r = sink.write(1); !r) return r;
        }
        first = false;
        if (auto r = write_compact(element, sink); !r) return r;
      }
      return sink.write(1);
    }
    case json::Kind::Object: {
      if (auto r = sink.write(1); !r) return r;
      bool first = true;
      for (const auto& [name, element] : value.as_object()) {
        if (!first) {
          if (auto r = sink.write(1); !r) return r;
        }
        first = false;
        if (auto r = write_string(name.view(), sink); !r) return r;
        if (auto r = sink.write(1); !r) return r;
        if (auto r = write_compact(element, sink); !r) return r;
      }
      return sink.write(1);
    }
  }
  return sink.write(0);
}


}  // namespace

// ---- Texts -----------------------------------------------------------------

OptionalText json_bounded_text(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return invalid();
  const std::string_view s = value->as_string();
  if (s.empty() || s.size() > kBoundedTextMaxBytes || !is_single_line(s)) return invalid();
  return std::string(s);
}

OptionalText read_json_nonempty_text(const json::Object& object, std::string_view name,
                                     std::size_t cap) {
  const json::Value* value = wire_member(object, name);
  // Must come before optional_text, which would hand back an empty text as a value.
  if (value != nullptr && value->is_string() && value->as_string().empty()) return std::nullopt;
  return optional_text(value, cap, Lines::Single);
}

OptionalText read_json_optional_text(const json::Object& object, std::string_view name,
                                     std::size_t cap) {
  return optional_text(wire_member(object, name), cap, Lines::Single);
}

OptionalText read_json_optional_nonempty_text(const json::Object& object, std::string_view name,
                                              std::size_t cap) {
  auto text = read_json_optional_text(object, name, cap);
  if (text && *text && (*text)->empty()) return std::nullopt;
  return text;
}

OptionalText read_json_optional_multiline(const json::Object& object, std::string_view name,
                                          std::size_t cap) {
  return optional_text(wire_member(object, name), cap, Lines::Multi);
}

OptionalText read_json_optional_multiline_64k(const json::Object& object, std::string_view name) {
  return read_json_optional_multiline(object, name, kMultiline64kMaxBytes);
}

FieldResult<std::string> read_json_required_text(const json::Object& object, std::string_view name,
                                                 std::size_t cap) {
  auto text = read_json_optional_text(object, name, cap);
  if (!text) return std::unexpected(text.error());
  // Absent and null both arrive as none and fail; an empty string is a value and is accepted.
  if (!*text) return invalid();
  return std::move(**text);
}

OptionalText read_json_nullable_text(const json::Object& object, std::string_view name,
                                     std::size_t cap) {
  // The member has to exist, though null or an empty string in it reads as none. The lookup is
  // needed because the reader below cannot tell absent from null.
  if (wire_member(object, name) == nullptr) return invalid();
  return read_json_nonempty_text(object, name, cap);
}

// ---- Identifiers -------------------------------------------------------------

std::optional<std::string> json_numeric_id_text(const json::Value* value) {
  // None stands for absent, null and malformed alike; callers that treat an absent id as legal
  // must test for it first.
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return integer_id_text(*value);
  if (!value->is_string()) return std::nullopt;
  const std::string_view s = value->as_string();
  if (s.empty() || s.size() > kIdTextMaxBytes) return std::nullopt;
  const auto canonical = storage::canonical_positive_id_text(s);
  if (!canonical) return std::nullopt;
  return std::string(*canonical);
}

std::optional<std::string> json_positive_id_text(const json::Value* value) {
  return json_numeric_id_text(value);
}

FieldResult<std::string> read_json_required_numeric_id(const json::Object& object,
                                                       std::string_view name) {
  auto id = json_numeric_id_text(wire_member(object, name));
  if (!id) return invalid();
  return std::move(*id);
}

OptionalText read_json_optional_numeric_id(const json::Object& object, std::string_view name) {
  const json::Value* value = wire_member(object, name);
  // Sorted out before the conversion, whose empty result would otherwise make a missing id look
  // like a broken one.
  if (value == nullptr || value->is_null()) return std::nullopt;
  auto id = json_numeric_id_text(value);
  if (!id) return invalid();
  return id;
}

FieldResult<std::string> read_json_required_positive_id(const json::Object& object,
                                                        std::string_view name) {
  return read_json_required_numeric_id(object, name);
}

OptionalText read_json_optional_positive_id(const json::Object& object, std::string_view name) {
  return read_json_optional_numeric_id(object, name);
}

std::optional<std::string> json_id_text(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return integer_id_text(*value);
  if (!value->is_string()) return std::nullopt;
  const std::string_view s = value->as_string();
  // String ids stay as sent, so "007" and "abc" are kept byte for byte; just number ids go through
  // the canonical form. Control characters are refused.
  if (s.empty() || s.size() > kIdTextMaxBytes || text::has_control(s)) return std::nullopt;
  return std::string(s);
}

OptionalText read_json_optional_id_text(const json::Object& object, std::string_view name) {
  const json::Value* value = wire_member(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  auto id = json_id_text(value);
  if (!id) return invalid();
  return id;
}

FieldResult<std::string> read_json_required_id_text(const json::Object& object,
                                                    std::string_view name) {
  auto id = json_id_text(wire_member(object, name));
  if (!id) return invalid();
  return std::move(*id);
}

FieldResult<void> check_positive_id_text(std::string_view text) {
  // Tests that a canonical form exists but does not compare with it, so the caller keeps its own
  // spelling. The error differs from the neighbouring checks: InvalidShopId, not InvalidResponse.
  if (text.empty() || text.size() > kIdTextMaxBytes || !storage::canonical_positive_id_text(text)) {
    return std::unexpected(SyncErrorCode::InvalidShopId);
  }
  return {};
}

FieldResult<std::string> require_record_shop_id(const json::Object& record,
                                                std::string_view expected_shop_id) {
  auto shop_id = read_json_required_positive_id(record, "shop_id");
  if (!shop_id) return shop_id;
  // The id read is in canonical form, so expected_shop_id has to be in that form too: 42 and "42"
  // on the wire both match "42".
  if (*shop_id != expected_shop_id) return invalid();
  return shop_id;
}

FieldResult<void> check_optional_record_shop_id(const json::Object& record,
                                                std::string_view expected_shop_id) {
  const auto shop_id = read_json_optional_numeric_id(record, "shop_id");
  if (!shop_id) return std::unexpected(shop_id.error());
  // Absent and null pass here, unlike in require_record_shop_id; a shop id that is present must
  // match.
  if (*shop_id && **shop_id != expected_shop_id) return invalid();
  return {};
}

FieldResult<void> check_short_single_line_text(std::string_view text) {
  if (text.empty() || text.size() > kIdTextMaxBytes || !is_single_line(text)) return invalid();
  return {};
}

// ---- Numbers, decimals and flags --------------------------------------------

FieldResult<std::int64_t> json_non_negative_integer(const json::Value* value) {
  if (value == nullptr) return invalid();
  std::optional<std::int64_t> result;
  if (value->is_number()) {
    result = number_i64(*value);
  } else if (value->is_string()) {
    // Strings may carry a '+' but no '-', so "-0" fails as a string, while the number -0 reads as
    // 0 and passes.
    result = string_i64(value->as_string(), kShortIntegerStringMaxBytes, /*allow_minus=*/false);
  }
  if (!result || *result < 0) return invalid();
  return *result;
}

FieldResult<std::int64_t> read_json_required_non_negative(const json::Object& object,
                                                          std::string_view name) {
  return json_non_negative_integer(wire_member(object, name));
}

FieldResult<std::int64_t> read_json_integer_text(const json::Object& object,
                                                 std::string_view name) {
  return required_i64(object, name, kShortIntegerStringMaxBytes);
}

FieldResult<std::int64_t> read_json_i64(const json::Object& object, std::string_view name,
                                        bool non_negative) {
  auto value = required_i64(object, name, kI64StringMaxBytes);
  // Applied to the parsed value, so "-0" counts as 0 and passes even with non_negative set.
  if (value && non_negative && *value < 0) return invalid();
  return value;
}

FieldResult<std::string> read_json_decimal_text(const json::Object& object, std::string_view name,
                                                bool non_negative) {
  const json::Value* value = wire_member(object, name);
  if (value == nullptr) return invalid();
  std::string_view text;
  if (value->is_number()) {
    text = value->number_text();
  } else if (value->is_string()) {
    text = value->as_string();
    if (text.empty() || text.size() > kDecimalStringMaxBytes) return invalid();
  } else {
    return invalid();
  }
  const auto syntax = float_syntax(text, /*allow_plus=*/value->is_string());
  if (!syntax || !is_finite_double(*syntax)) return invalid();
  // The sign alone is not enough: "-0.00" has no nonzero digit and passes.
  if (non_negative && syntax->negative && syntax->nonzero) return invalid();
  // Returned as it was spelled, without a trip through double, so "0.10" keeps its zero and long
  // decimals lose no digits.
  return std::string(text);
}

FieldResult<std::optional<bool>> read_json_optional_bool(const json::Object& object,
                                                         std::string_view name) {
  const json::Value* value = wire_member(object, name);
  if (value == nullptr || value->is_null()) return std::optional<bool>{};
  if (!value->is_bool()) return invalid();
  return std::optional<bool>{value->as_bool()};
}

FieldResult<bool> read_json_required_flag(const json::Object& object, std::string_view name) {
  const json::Value* value = wire_member(object, name);
  if (value == nullptr) return invalid();
  if (value->is_bool()) return value->as_bool();
  if (value->is_number()) {
    const auto integer = number_i64(*value);
    // A number that is not an integer gives an empty optional, which equals neither 0 nor 1; 1.0
    // and 2 thus both drop to the failure below.
    if (integer == 0) return false;
    if (integer == 1) return true;
  }
  return invalid();
}

OptionalText read_json_currency(const json::Object& object) {
  auto text = read_json_nonempty_text(object, "currency", kCurrencyMaxBytes);
  if (!text || !*text) return text;
  std::string& code = **text;
  if (code.size() < 3) return invalid();
  for (char& c : code) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    } else if (!(c >= 'A' && c <= 'Z') && !text::is_ascii_digit(c)) {
      return invalid();
    }
  }
  return text;
}

FieldResult<std::optional<SocialCounts>> read_shop_social_counts(const json::Object& object) {
  const json::Value* value = wire_member(object, "social");
  if (value == nullptr) return invalid();
  if (value->is_null()) return std::optional<SocialCounts>{};
  if (value->is_array()) {
    // An empty array is read as no counts, which is a value and differs from the none that null
    // gives. Arrays with elements fail.
    if (!value->as_array().empty()) return invalid();
    return std::optional<SocialCounts>{SocialCounts{}};
  }
  if (!value->is_object()) return invalid();
  const json::Object& social = value->as_object();
  // Tested before the loop, so an oversized object costs no copying. It has its own error,
  // ResponseTooLarge, which record_failure_warning_code maps to a warning of its own.
  if (social.size() > kSocialCountsMaxMembers) {
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  SocialCounts counts;
  for (const auto& [name_text, count] : social) {
    const std::string_view name = name_text.view();
    if (name.empty() || name.size() > kSocialNameMaxBytes) return invalid();
    for (const char c : name) {
      if (!((c >= 'a' && c <= 'z') || text::is_ascii_digit(c) || c == '_' || c == '-')) {
        return invalid();
      }
    }
    if (!count.is_number()) return invalid();
    // Integers in the signed 64-bit range are kept, negative ones included; strings with digits
    // were refused above.
    const auto integer = number_i64(count);
    if (!integer) return invalid();
    counts.emplace(std::string(name), *integer);
  }
  return std::optional<SocialCounts>{std::move(counts)};
}

// ---- Timestamps ----------------------------------------------------------------

std::optional<std::string> canonical_timestamp(const time::Instant& instant) {
  return time::format_utc_millis(instant);
}

std::optional<std::string> canonical_timestamp_text(std::string_view text) {
  // Parsing and formatting again gives one spelling per instant, so timestamps that arrive in
  // different accepted forms can be compared as text.
  const auto instant = storage::parse_remote_timestamp(text);
  if (!instant) return std::nullopt;
  return canonical_timestamp(*instant);
}

OptionalText read_json_optional_timestamp(const json::Object& object, std::string_view name) {
  const json::Value* value = wire_member(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return invalid();
  const std::string_view s = value->as_string();
  // Bounds the text before it reaches the parser; read_json_optional_timestamp_loose leaves this
  // step out.
  if (s.size() > kTimestampMaxBytes || !is_single_line(s)) return invalid();
  auto canonical = canonical_timestamp_text(s);
  if (!canonical) return invalid();
  return canonical;
}

FieldResult<std::string> read_json_updated_at(const json::Object& object) {
  return read_json_required_timestamp(object, "updated_at");
}

FieldResult<std::string> read_json_required_timestamp(const json::Object& object,
                                                      std::string_view name) {
  auto timestamp = read_json_optional_timestamp(object, name);
  if (!timestamp) return std::unexpected(timestamp.error());
  if (!*timestamp) return invalid();
  return std::move(**timestamp);
}

FieldResult<std::string> read_json_required_timestamp_strict(const json::Object& object,
                                                             std::string_view name) {
  const json::Value* value = wire_member(object, name);
  // An empty string is refused here whatever the parser makes of it; then the common reader does
  // the rest, looking the member up again.
  if (value == nullptr || !value->is_string() || value->as_string().empty()) return invalid();
  return read_json_required_timestamp(object, name);
}

OptionalText read_json_optional_timestamp_loose(const json::Object& object, std::string_view name) {
  const json::Value* value = wire_member(object, name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) return invalid();
  auto canonical = canonical_timestamp_text(value->as_string());
  if (!canonical) return invalid();
  return canonical;
}

FieldResult<std::string> read_json_required_updated_at_loose(const json::Object& object) {
  auto timestamp = read_json_optional_timestamp_loose(object, "updated_at");
  if (!timestamp) return std::unexpected(timestamp.error());
  if (!*timestamp) return invalid();
  return std::move(**timestamp);
}

// ---- Masks -----------------------------------------------------------------------

std::optional<std::string> mask_contact(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string_view s = *text;
  std::size_t pos = 0;
  // Leading white space is skipped so the mask shows a visible character: "  anna@x" gives
  // "a•••@•••".
  while (pos < s.size()) {
    const std::size_t start = pos;
    const auto cp = text::decode_next(s, pos);
    if (cp && text::is_white_space(*cp)) continue;
    // A byte that starts no valid character is shown as U+FFFD, so the mask
    // stays valid UTF-8.
    std::string masked = cp ? std::string(s.substr(start, pos - start)) : std::string("\xEF\xBF\xBD");
    // The whole text is searched, not just the first character, and what is added has one of two
    // fixed lengths, so the mask does not show how long the contact is.
    masked += s.find('@') != std::string_view::npos ? "•••@•••" : "•••";
    return masked;
  }
  // Empty text and text of white space end here and count as no contact.
  return std::nullopt;
}

// ---- JSON size checks and writer --------------------------------------------------

std::expected<void, std::string_view> RecordLimitCounter::write(std::size_t n) noexcept {
  // Saturates instead of wrapping, so a huge n cannot produce a small sum that passes.
  const std::uint64_t sum =
      n > std::numeric_limits<std::uint64_t>::max() - written_ ? std::numeric_limits<std::uint64_t>::max()
                                                               : written_ + n;
  if (sum > cap_) {
    // The flag records that the cap was the reason, which check_json_within reads later. written_
    // keeps its old value: with cap 10 and 8 written, a write of 3 is refused and 8 stays.
    overflow_ = true;
    return std::unexpected(kError);
  }
  written_ = sum;
  return {};
}

std::expected<void, std::string_view> RecordTooLargeCounter::write(std::size_t n) noexcept {
  // Compared with the room left, which cannot go below zero while written_ stays within kCap; a
  // write that just fills the cap passes.
  if (n > kCap - written_) return std::unexpected(kError);
  written_ += n;
  return {};
}

std::expected<void, std::string_view> write_json_capped(const json::Value& value,
                                                        RecordLimitCounter& sink) {
  return write_compact(value, sink);
}

std::expected<void, std::string_view> write_json_capped_via_ref(const json::Value& value,
                                                                RecordTooLargeCounter& sink) {
  return write_compact(value, sink);
}

FieldResult<void> check_json_within(const json::Value& value, std::uint64_t cap) {
  RecordLimitCounter sink(cap);
  // Success means the compact text has at most cap bytes; a value of exactly cap bytes passes.
  if (write_json_capped(value, sink)) return {};
  return std::unexpected(sink.overflowed() ? SyncErrorCode::ResponseTooLarge : kInvalid);
}

FieldResult<void> check_json_within_1mib(const json::Value& value) {
  return check_json_within(value, kRecordCap1MiB);
}

FieldResult<void> check_json_within_16mib(const json::Value& value) {
  return check_json_within(value, kRecordCap16MiB);
}

// Counted rather than built: the outcome is the same as measuring the text,
// and an oversized record costs no more than the cap.
FieldResult<void> check_json_within_128kib(const json::Value& value) {
  return check_json_within(value, kRecordCap128KiB);
}

// ---- Digests ---------------------------------------------------------------------

FieldResult<crypto::Sha256Digest> sha256_of_bytes(crypto::ByteView bytes) {
  auto digest = crypto::sha256(bytes);
  if (!digest) return std::unexpected(SyncErrorCode::Internal);
  return *digest;
}

FieldResult<crypto::Sha256Digest> sha256_of_string(std::string text) {
  auto digest = sha256_of_bytes(crypto::as_bytes(text));
  // Frees the buffer before returning. It has to follow the hashing, which reads the bytes in
  // place; the digest is a value of its own by now.
  std::string().swap(text);
  return digest;
}

std::string hex_lower_32(const crypto::Sha256Digest& digest) { return crypto::to_hex(digest); }

FieldResult<std::string> sha256_hex(crypto::ByteView bytes) {
  auto digest = sha256_of_bytes(bytes);
  if (!digest) return std::unexpected(digest.error());
  return hex_lower_32(*digest);
}

FieldResult<std::string> length_framed_sha256_hex(std::string_view text) {
  std::string framed;
  framed.reserve(8 + text.size());
  const auto length = static_cast<std::uint64_t>(text.size());
  // Highest byte first: "abc" is framed as seven zero bytes, 0x03, then 61 62 63. The fixed width
  // of 8 bytes keeps length and text apart.
  for (int shift = 56; shift >= 0; shift -= 8) framed.push_back(static_cast<char>((length >> shift) & 0xFF));
  framed.append(text);
  auto digest = sha256_of_string(std::move(framed));
  if (!digest) return std::unexpected(digest.error());
  return hex_lower_32(*digest);
}

// ---- Names and scope checks --------------------------------------------------------

FieldResult<void> check_store_scope(std::string_view account_id, std::string_view shop_id) {
  auto ok = [](std::string_view s, std::size_t max_bytes) {
    // Trimming is used as a test: a length that changed means white space at an end, and the text
    // is refused rather than corrected.
    return !s.empty() && s.size() <= max_bytes && text::trim(s).size() == s.size() &&
           s.find('\0') == std::string_view::npos;
  };
  if (!ok(account_id, kAccountIdMaxBytes) || !ok(shop_id, kIdTextMaxBytes)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

FieldResult<void> check_store_scope_shop(std::string_view account_id, std::string_view shop_id,
                                         std::string_view expected_shop_id) {
  // Stricter than check_store_scope: any control character in the account id fails, not just a
  // NUL.
  const bool account_ok = !account_id.empty() && account_id.size() <= kAccountIdMaxBytes &&
                          text::trim(account_id).size() == account_id.size() &&
                          !text::has_control(account_id);
  if (!account_ok || !check_positive_id_text(shop_id) || shop_id != expected_shop_id) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

}  // namespace qv::sync
