/*
 * Turns members of a parsed JSON record into checked text, flags, decimals and compact JSON. The
 * record readers share one lookup that treats a missing member and a null alike, then return a
 * default, an empty optional or an error. Numbers pass through a single normalizer, so equal
 * amounts end up as equal text, and documents and decimal maps share one string escaper. No state
 * is kept between calls.
 */
#include "domains/incentives/incentive_fields.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "core/expected.h"
#include "core/text.h"
#include "sync/wire_fields.h"

namespace qv::incentives {
namespace {

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }
// Used for decimals, documents and maps that outgrow their limits; a plain text or line over its
// cap is reported as invalid() instead.
std::unexpected<SyncErrorCode> too_large() { return std::unexpected(SyncErrorCode::ResponseTooLarge); }

// The member, or nullptr when it is missing or JSON null.
const json::Value* present_member(const json::Object& record, std::string_view name) {
  const json::Value* value = sync::wire_member(record, name);
  if (value == nullptr || value->is_null()) return nullptr;
  return value;
}

// A signed 32-bit decimal integer ("+" or "-" then digits).
std::optional<std::int64_t> parse_exponent(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (!text::all_ascii_digits(text)) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    value = value * 10 + (c - '0');
    // Tested after each digit, so the sum cannot overflow 64 bits. One above the 32-bit maximum is
    // let through because "-2147483648" is valid; the same digits without the minus fail the range
    // check below.
    if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return value;
}

// Empty is allowed because ".5" has no integer part and "5" has no fraction.
bool only_digits_or_empty(std::string_view s) { return s.empty() || text::all_ascii_digits(s); }

void append_hex_escape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u00";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

void write_value(const json::Value& value, std::string& out) {
  switch (value.kind()) {
    case json::Kind::Null: out += "null"; break;
    case json::Kind::Bool: out += value.as_bool() ? "true" : "false"; break;
    // The number's own text is copied, with no trip through floating point that could change its
    // digits.
    case json::Kind::Number: out += value.number_text(); break;
    case json::Kind::String: append_json_string(out, value.as_string()); break;
    case json::Kind::Array: {
      out += '[';
      bool first = true;
      for (const json::Value& item : value.as_array()) {
        if (!first) out += ',';
        first = false;
        write_value(item, out);
      }
      out += ']';
      break;
    }
    case json::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [name, member] : value.as_object()) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, name.view());
        out += ':';
        write_value(member, out);
      }
      out += '}';
      break;
    }
  }
}

IncentiveResult<std::string> read_count_value(const json::Value& value) {
  QV_TRY(std::string decimal, normalize_incentive_decimal(value));
  // Tested after normalizing, so the value decides and not the spelling: "3.0" and "1.5e1" pass as
  // "3" and "15", while "2.50" is refused as "2.5".
  if (decimal.find('.') != std::string::npos) return invalid();
  return decimal;
}

bool shape_matches(const json::Value& value, DocumentShape shape) {
  switch (shape) {
    case DocumentShape::Object: return value.is_object();
    case DocumentShape::Array: return value.is_array();
    case DocumentShape::ArrayOrObject: return value.is_object() || value.is_array();
  }
  return false;
}

}  // namespace

// Joins the integer and fraction digits, drops leading zeros and computes where the point belongs.
// For "0012.50e1" the digits become "1250" and the point position is 4 + 1 - 2 = 3, giving "125.0"
// and finally "125".
IncentiveResult<std::string> normalize_incentive_decimal(const json::Value& value) {
  std::string_view source;
  if (value.is_number()) {
    source = value.number_text();
  } else if (value.is_string()) {
    source = value.as_string();
  } else {
    return invalid();
  }
  if (source.empty() || source.size() > kDecimalInputMaxBytes) return invalid();
  // Surrounding whitespace is refused, not trimmed away.
  if (text::trim(source).size() != source.size()) return invalid();
  // One leading plus is dropped. A minus is refused even for "-0", and "+-1" fails the same test.
  if (source.front() == '+') source.remove_prefix(1);
  if (!source.empty() && source.front() == '-') return invalid();

  std::int64_t exponent = 0;
  std::string_view mantissa = source;
  if (const std::size_t e = source.find_first_of("eE"); e != std::string_view::npos) {
    const std::string_view tail = source.substr(e + 1);
    if (tail.find_first_of("eE") != std::string_view::npos) return invalid();
    const auto parsed = parse_exponent(tail);
    if (!parsed) return invalid();
    // Bounds the zero padding further down. An exponent outside 32 bits was already refused as
    // invalid; one that parses but exceeds the limit is too large, whatever the mantissa.
    if (*parsed > kDecimalMaxExponent || *parsed < -kDecimalMaxExponent) return too_large();
    exponent = *parsed;
    mantissa = source.substr(0, e);
  }

  std::string_view integer = mantissa;
  std::string_view fraction;
  if (const std::size_t point = mantissa.find('.'); point != std::string_view::npos) {
    integer = mantissa.substr(0, point);
    fraction = mantissa.substr(point + 1);
    if (fraction.empty()) return invalid();  // "5." and a lone "."
  } else if (integer.empty()) {
    return invalid();
  }
  if (!only_digits_or_empty(integer) || !only_digits_or_empty(fraction)) return invalid();  // a second "." too

  std::string digits;
  digits.reserve(integer.size() + fraction.size());
  digits.append(integer);
  digits.append(fraction);
  const auto integer_digits = static_cast<std::int64_t>(integer.size());
  const std::size_t first = digits.find_first_not_of('0');
  // Every spelling of zero, such as "0.000", ends here, so the code below can count on a nonzero
  // first digit.
  if (first == std::string::npos) return std::string("0");
  const auto zeros = static_cast<std::int64_t>(first);
  digits.erase(0, first);
  const auto n = static_cast<std::int64_t>(digits.size());
  // Number of digits before the point once leading zeros are gone; zero or less means the value is
  // below 1.
  const std::int64_t j = integer_digits + exponent - zeros;

  std::string out;
  if (j < 1) {
    // The length is worked out before anything is built: "5e-3" gives j = -2 and n = 1, so 2 + 2 +
    // 1 = 5 characters for "0.005".
    if (2 - j + n > static_cast<std::int64_t>(kDecimalMaxChars)) return too_large();
    out = "0.";
    out.append(static_cast<std::size_t>(-j), '0');
    out += digits;
  } else if (j < n) {
    out = digits.substr(0, static_cast<std::size_t>(j));
    out += '.';
    out += std::string_view(digits).substr(static_cast<std::size_t>(j));
  } else {
    if (j > static_cast<std::int64_t>(kDecimalMaxChars)) return too_large();
    out = digits;
    out.append(static_cast<std::size_t>(j - n), '0');
  }
  // Only a fraction loses its trailing zeros; without this test "100" would shrink to "1".
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  // The branch that splits the digits around a point has no length check of its own and relies on
  // this one.
  if (out.size() > kDecimalMaxChars) return too_large();
  return out;
}

IncentiveResult<std::string> read_incentive_count(const json::Object& record, std::string_view name) {
  const json::Value* value = present_member(record, name);
  if (value == nullptr) return std::string("0");
  return read_count_value(*value);
}

IncentiveResult<std::string> read_incentive_amount(const json::Object& record, std::string_view name) {
  const json::Value* value = present_member(record, name);
  if (value == nullptr) return std::string("0");
  return normalize_incentive_decimal(*value);
}

// Keeps an absent count apart from a real zero, which the plain count reader does not.
IncentiveResult<OptText> read_incentive_optional_count(const json::Object& record, std::string_view name) {
  const json::Value* value = present_member(record, name);
  if (value == nullptr) return OptText{};
  QV_TRY(std::string decimal, read_count_value(*value));
  return OptText(std::move(decimal));
}

// The fallback covers only a missing or null member; 1 or "true" is an error.
IncentiveResult<bool> read_incentive_flag(const json::Object& record, std::string_view name, bool fallback) {
  const json::Value* value = present_member(record, name);
  if (value == nullptr) return fallback;
  if (!value->is_bool()) return invalid();
  return value->as_bool();
}

// The cap counts bytes. An empty string is returned as present, and line breaks pass; NUL is the
// one character refused.
IncentiveResult<OptText> read_incentive_text(const json::Object& record, std::string_view name, std::size_t cap) {
  const json::Value* value = present_member(record, name);
  if (value == nullptr) return OptText{};
  if (!value->is_string()) return invalid();
  const std::string_view text = value->as_string();
  if (text.size() > cap || text.find('\0') != std::string_view::npos) return invalid();
  return OptText(std::string(text));
}

// Stricter than the text reader: a member that is present but empty is an error, not an absent
// value.
IncentiveResult<OptText> read_incentive_line(const json::Object& record, std::string_view name, std::size_t cap) {
  const json::Value* value = present_member(record, name);
  if (value == nullptr) return OptText{};
  if (!value->is_string()) return invalid();
  const std::string_view text = value->as_string();
  if (text.empty() || text.size() > cap || text::has_control(text)) return invalid();
  return OptText(std::string(text));
}

IncentiveResult<std::string> require_incentive_line(const json::Object& record, std::string_view name,
                                                    std::size_t cap) {
  QV_TRY(OptText line, read_incentive_line(record, name, cap));
  if (!line) return invalid();
  return std::move(*line);
}

// Requires presence, not content: an empty string passes.
IncentiveResult<std::string> require_incentive_description(const json::Object& record, std::string_view name,
                                                           std::size_t cap) {
  QV_TRY(OptText text, read_incentive_text(record, name, cap));
  if (!text) return invalid();
  return std::move(*text);
}

IncentiveResult<OptText> read_incentive_document(const json::Object& record, std::string_view name,
                                                 DocumentShape shape, std::size_t cap) {
  const json::Value* value = present_member(record, name);
  if (value == nullptr) return OptText{};
  if (!shape_matches(*value, shape)) return invalid();
  // Counted before it is written, so a huge member is never built twice.
  QV_TRY_VOID(sync::check_json_within(*value, cap));
  std::string text = write_compact_json(*value);
  // The finished text is measured as well, so the cap holds for the exact bytes returned.
  if (text.size() > cap) return too_large();
  return OptText(std::move(text));
}

// Values come out as strings even when they arrived as numbers: {"a":1.50} becomes {"a":"1.5"}.
// One bad name or value fails the whole map.
IncentiveResult<OptText> read_incentive_decimal_map(const json::Object& record, std::string_view name) {
  const json::Value* value = present_member(record, name);
  if (value == nullptr) return OptText{};
  if (!value->is_object()) return invalid();
  std::string out = "{";
  out.reserve(128);
  bool first = true;
  for (const auto& [member_name, member] : value->as_object()) {
    const std::string_view key = member_name.view();
    if (key.empty() || key.size() > kDecimalMapNameMaxBytes || text::has_control(key)) return invalid();
    QV_TRY(std::string decimal, normalize_incentive_decimal(member));
    if (!first) out += ',';
    first = false;
    append_json_string(out, key);
    out += ':';
    append_json_string(out, decimal);
    // Checked per entry so an oversized map stops growing early; the check after the loop covers
    // the closing brace.
    if (out.size() > kDocumentCap) return too_large();
  }
  out += '}';
  if (out.size() > kDocumentCap) return too_large();
  return OptText(std::move(out));
}

json::Value canonical_json_copy(const json::Value& value) { return value; }

std::string write_compact_json(const json::Value& value) {
  std::string out;
  out.reserve(128);
  write_value(value, out);
  return out;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and fall under the 0x20 test; the
    // cast lets UTF-8 sequences through unchanged.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          append_hex_escape(out, c);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace qv::incentives
