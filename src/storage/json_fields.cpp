/*
 * Turns single members of a platform JSON object into C++ values. Every reader that takes a key
 * looks it up through present_member, so a missing member and JSON null follow one path. The three
 * text readers share raw_text and differ in trimming, size limit and error code. Integer readers
 * work on a number's wire text: whole_int64 converts exactly, and truncate_number takes over for
 * fractions, exponents and values out of range.
 */
#include "storage/json_fields.h"

#include <charconv>
#include <limits>

#include "core/text.h"

namespace qv::storage {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// The whole text as a signed 64-bit integer: an optional "-" and digits.
std::optional<std::int64_t> whole_int64(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // Both tests are needed: "12.0" converts to 12 without an error but stops at the dot, so only
  // the pointer shows that text is left over.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// For the text of a JSON number whose magnitude a double cannot hold: true
// when it is too large, false when it is too small (only the position of
// its leading significant digit matters).
bool magnitude_overflows(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  long long integer_digits = 0;
  long long digits = 0;
  long long leading = -1;  // index of the first non-zero mantissa digit
  auto scan = [&](bool integer_part) {
    for (; i < text.size() && text::is_ascii_digit(text[i]); ++i) {
      // The index runs on across the decimal point, which is not counted: in "0.001" the leading
      // digit has index 3.
      if (leading < 0 && text[i] != '0') leading = digits;
      ++digits;
      if (integer_part) ++integer_digits;
    }
  };
  scan(true);
  if (i < text.size() && text[i] == '.') {
    ++i;
    scan(false);
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    for (; i < text.size() && text::is_ascii_digit(text[i]); ++i) {
      // Saturate: any exponent this large settles the answer already.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (leading < 0) return false;  // zero
  // The sum is the power of ten of the leading digit. "1e400" gives 1 - 1 - 0 + 400 = 400, too
  // large; "0.001e-400" gives 1 - 1 - 3 - 400 = -403, too small.
  return (integer_digits - 1 - leading) + exponent >= 0;
}

// A number that is not a whole int64: its value cut toward zero, saturated
// at INT64_MAX; 0 when the text is no number.
std::int64_t truncate_number(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // An out-of-range number still moves ptr to its end, so it gets past this test to the next one.
  // Empty text gets past too and ends at the later ec check.
  if (ptr != end) return 0;
  if (ec == std::errc::result_out_of_range) {
    const bool negative = !text.empty() && text.front() == '-';
    // "1e400" gives INT64_MAX; "1e-400" and "-1e400" give 0.
    return !negative && magnitude_overflows(text) ? kInt64Max : 0;
  }
  if (ec != std::errc()) return 0;
  // 2^63 is exact as a double; the comparisons also send NaN to 0.
  if (value >= 9223372036854775808.0) return kInt64Max;
  if (!(value >= 1.0)) return 0;
  // Here 1 <= value < 2^63, so the cast cannot overflow; 12.9 becomes 12.
  return static_cast<std::int64_t>(value);
}

// Shared by the text readers: the member's text (string trimmed or not,
// number as written), absent as none, other kinds InvalidResponse.
struct RawText {
  std::string_view text;
  // Lets a reader exempt numbers from its size limit.
  bool from_number = false;
};

// The outer layer carries a wrong kind, the inner one absence, so callers test for the error
// first, then for none, then for empty text.
std::expected<std::optional<RawText>, SyncErrorCode> raw_text(const json::Object& object,
                                                              std::string_view key,
                                                              bool trim_strings) {
  const json::Value* value = present_member(object, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number()) return RawText{value->number_text(), true};
  if (value->is_string()) {
    const std::string_view s = value->as_string();
    return RawText{trim_strings ? text::trim(s) : std::string_view(s), false};
  }
  return std::unexpected(SyncErrorCode::InvalidResponse);
}

}  // namespace

const json::Value* present_member(const json::Object& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value != nullptr && !value->is_null() ? value : nullptr;
}

JsonText read_json_short_text(const json::Object& object, std::string_view key) {
  auto raw = raw_text(object, key, /*trim_strings=*/true);
  if (!raw) return std::unexpected(raw.error());
  if (!*raw || (*raw)->text.empty()) return std::nullopt;
  // Measured after trimming: 128 bytes of text with two spaces behind it still pass.
  if ((*raw)->text.size() > kShortTextMaxBytes) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  return std::string((*raw)->text);
}

JsonText read_json_text_capped(const json::Object& object, std::string_view key,
                               std::size_t cap_bytes) {
  auto raw = raw_text(object, key, /*trim_strings=*/false);
  if (!raw) return std::unexpected(raw.error());
  if (!*raw || (*raw)->text.empty()) return std::nullopt;
  // Outer white space counts toward the cap, and a string of spaces alone is a value here, not
  // none.
  if (!(*raw)->from_number && (*raw)->text.size() > cap_bytes) {
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  return std::string((*raw)->text);
}

JsonText read_json_text_192(const json::Object& object, std::string_view key) {
  auto raw = raw_text(object, key, /*trim_strings=*/true);
  if (!raw) return std::unexpected(raw.error());
  if (!*raw || (*raw)->text.empty()) return std::nullopt;
  if (!(*raw)->from_number && (*raw)->text.size() > kText192MaxBytes) {
    return std::unexpected(SyncErrorCode::ResponseTooLarge);
  }
  return std::string((*raw)->text);
}

bool read_json_flag(const json::Object& object, std::string_view key) {
  const json::Value* value = present_member(object, key);
  if (value == nullptr) return false;
  switch (value->kind()) {
    case json::Kind::Bool: return value->as_bool();
    case json::Kind::String: {
      const std::string_view s = value->as_string();
      // Compared without trimming or case folding, so " true" and "TRUE" are false.
      return s == "true" || s == "1";
    }
    case json::Kind::Number: {
      const auto whole = whole_int64(value->number_text());
      // -1 is true, but 1.0 and 1e0 are false because whole_int64 refuses their text.
      return whole.has_value() && *whole != 0;
    }
    default: return false;
  }
}

std::int64_t read_json_non_negative_integer(const json::Object& object, std::string_view key) {
  const json::Value* value = present_member(object, key);
  if (value == nullptr) return 0;
  std::int64_t result = 0;
  if (value->is_string()) {
    std::string_view s = text::trim(value->as_string());
    bool negative = false;
    // std::from_chars accepts no "+", so the sign comes off first. Only one is removed: "+-5" then
    // fails the digit check.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
      negative = s.front() == '-';
      s.remove_prefix(1);
    }
    // A string gets no truncation: "12.5" gives 0 where the number 12.5 gives 12.
    if (!text::all_ascii_digits(s)) return 0;
    // Every well-formed negative value, "-0" included, ends below 1.
    if (negative) return 0;
    // A digit string beyond INT64_MAX gives 0, whereas the same digits as a number saturate in
    // truncate_number.
    result = whole_int64(s).value_or(0);
  } else if (value->is_number()) {
    const std::string_view number = value->number_text();
    if (const auto whole = whole_int64(number)) {
      result = *whole;
    } else {
      result = truncate_number(number);
    }
  }
  // Catches negative whole numbers such as -5, which whole_int64 passes through unchanged.
  return result < 1 ? 0 : result;
}

std::expected<std::optional<json::Value>, SyncErrorCode> read_json_structured(
    const json::Object& object, std::string_view key) {
  const json::Value* value = present_member(object, key);
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    case json::Kind::Array:
    case json::Kind::Object:
      if (json::write_canonical(*value).size() > kStructuredMaxBytes) {
        return std::unexpected(SyncErrorCode::ResponseTooLarge);
      }
      return *value;
    case json::Kind::String: {
      const std::string_view s = value->as_string();
      // Checked before parsing, so an oversized string is never parsed.
      if (s.size() > kStructuredMaxBytes) return std::unexpected(SyncErrorCode::ResponseTooLarge);
      auto parsed = json::parse(s);
      if (!parsed || !(parsed->is_array() || parsed->is_object())) return std::nullopt;
      return std::move(*parsed);
    }
    default: return std::unexpected(SyncErrorCode::InvalidResponse);
  }
}

std::optional<std::string> json_positive_id_text(const json::Value& value) {
  std::string_view candidate;
  if (value.is_number()) {
    candidate = value.number_text();
  } else if (value.is_string()) {
    candidate = value.as_string();
  } else {
    return std::nullopt;
  }
  // 20 digits is the length of 2^64-1. 99999999999999999999 passes here and is refused by the
  // conversion below.
  if (candidate.size() > 20 || !text::all_ascii_digits(candidate) || candidate.front() == '0') {
    return std::nullopt;
  }
  std::uint64_t parsed = 0;
  const char* end = candidate.data() + candidate.size();
  const auto [ptr, ec] = std::from_chars(candidate.data(), end, parsed);
  // No leading zero means the value is at least 1; only overflow remains.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return std::string(candidate);
}

std::optional<std::uint64_t> json_plain_count(const json::Value* value, std::uint64_t max) {
  if (value == nullptr || !value->is_number()) return std::nullopt;
  const std::string_view t = value->number_text();
  if (!text::all_ascii_digits(t)) return std::nullopt;
  std::uint64_t parsed = 0;
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, parsed);
  // On overflow from_chars leaves parsed at 0, which would pass the max test, so ec has to be
  // checked as well.
  if (ec != std::errc() || ptr != end || parsed > max) return std::nullopt;
  return parsed;
}

}  // namespace qv::storage
