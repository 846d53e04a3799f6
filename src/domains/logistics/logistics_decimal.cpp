#include "domains/logistics/logistics_decimal.h"

#include <optional>
#include <string_view>

namespace qv::logistics {
namespace {

constexpr std::size_t kMaxDigits = 64;
constexpr std::size_t kMaxExponentChars = 5;
constexpr int kMaxExponent = 128;

std::unexpected<sync::SyncErrorCode> invalid() { return std::unexpected(sync::SyncErrorCode::InvalidResponse); }

bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The exponent text: an optional sign and 1..3 significant digits; its
// absolute value at most 128. Leading zeros are allowed within 5 bytes.
std::optional<int> parse_exponent(std::string_view text) {
  if (text.empty() || text.size() > kMaxExponentChars) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !all_digits(text)) return std::nullopt;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');  // at most 5 digits: no overflow
  if (value > kMaxExponent) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::expected<std::string, sync::SyncErrorCode> normalize_logistics_decimal(const json::Value* value) {
  std::string_view text;
  if (value == nullptr) return invalid();
  if (value->is_number()) {
    text = value->number_text();
  } else if (value->is_string()) {
    text = value->as_string();
  } else {
    return invalid();
  }
  if (text.empty() || text.size() > kLogisticsDecimalInputMaxBytes) return invalid();
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') return invalid();
  }

  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return invalid();

  int exponent = 0;
  std::string_view mantissa = text;
  if (const std::size_t marker = text.find_first_of("eE"); marker != std::string_view::npos) {
    if (text.find_first_of("eE", marker + 1) != std::string_view::npos) return invalid();
    const std::optional<int> parsed = parse_exponent(text.substr(marker + 1));
    if (!parsed) return invalid();
    exponent = *parsed;
    mantissa = text.substr(0, marker);
  }

  std::string_view integer_digits = mantissa;
  std::string_view fraction_digits;
  if (const std::size_t point = mantissa.find('.'); point != std::string_view::npos) {
    if (mantissa.find('.', point + 1) != std::string_view::npos) return invalid();
    integer_digits = mantissa.substr(0, point);
    fraction_digits = mantissa.substr(point + 1);
  }
  if (!all_digits(integer_digits) || !all_digits(fraction_digits)) return invalid();
  if (integer_digits.empty() && fraction_digits.empty()) return invalid();
  if (integer_digits.size() + fraction_digits.size() > kMaxDigits) return invalid();

  std::string digits;
  digits.reserve(kLogisticsDecimalMaxChars + 2);
  digits.append(integer_digits).append(fraction_digits);
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::string("0");
  digits.erase(0, first);

  // The value is digits x 10^-scale.
  long scale = static_cast<long>(fraction_digits.size()) - exponent;
  while (scale > 0 && digits.back() == '0') {
    digits.pop_back();
    --scale;
  }
  std::string result;
  if (scale > 0) {
    const auto k = static_cast<std::size_t>(scale);
    if (k < digits.size()) {
      result = digits.substr(0, digits.size() - k) + "." + digits.substr(digits.size() - k);
    } else {
      const std::size_t zeros = k - digits.size();
      if (2 + zeros + digits.size() > kLogisticsDecimalMaxChars) return invalid();
      result = "0." + std::string(zeros, '0') + digits;
    }
  } else {
    const auto zeros = static_cast<std::size_t>(-scale);
    if (digits.size() + zeros > kLogisticsDecimalMaxChars) return invalid();
    result = digits + std::string(zeros, '0');
  }
  if (negative) return invalid();
  if (result.size() > kLogisticsDecimalMaxChars) return invalid();
  return result;
}

}  // namespace qv::logistics
