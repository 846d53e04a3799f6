/*
 * Turns decimal text from orders into one plain canonical spelling, and multiplies a unit price by
 * a quantity, working on digit strings throughout so that no binary rounding enters. The JSON
 * readers pass their text through normalize_order_decimal, and a computed line amount goes back
 * through it too, so both get the same form and the same length cap. Inside, bad input is an empty
 * optional; only the JSON readers turn it into InvalidResponse. No state is kept between calls.
 */
#include "domains/orders/order_decimal.h"

#include <cstdint>
#include <vector>

namespace qv::orders {
namespace {

// Counts integer and fraction digits together, leading zeros included, because the check runs
// before they are stripped.
constexpr std::size_t kMantissaMaxDigits = 64;
// Room for a sign and four digits, so exponent_value cannot overflow its int.
constexpr std::size_t kExponentMaxChars = 5;
constexpr int kExponentLimit = 128;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for empty text. normalize_order_decimal relies on this to accept "5." and ".5"; callers
// that need at least one digit test for emptiness themselves.
bool all_digits(std::string_view s) {
  for (const char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// An optional sign and 1..4 digits; the caller bounds the length to 5.
std::optional<int> exponent_value(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || !all_digits(text)) return std::nullopt;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return negative ? -value : value;
}

// Digits with a positive scale: "12.5", or "0.005" when the scale is not
// below the digit count.
std::string lay_out_fraction(std::string_view digits, std::size_t scale) {
  std::string out;
  if (scale < digits.size()) {
    out.reserve(digits.size() + 1);
    out.append(digits.substr(0, digits.size() - scale)).append(1, '.').append(digits.substr(digits.size() - scale));
  } else {
    out.reserve(scale + 2);
    out.append("0.").append(scale - digits.size(), '0').append(digits);
  }
  return out;
}

std::unexpected<sync::SyncErrorCode> invalid() { return std::unexpected(sync::SyncErrorCode::InvalidResponse); }

}  // namespace

std::optional<std::string> normalize_order_decimal(std::string_view text) {
  if (text.empty() || text.size() > kOrderDecimalInputMaxBytes) return std::nullopt;
  if (text.find_first_of(" \t\n\f\r") != std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;

  int exponent = 0;
  std::string_view mantissa = text;
  if (const auto marker = text.find_first_of("eE"); marker != std::string_view::npos) {
    mantissa = text.substr(0, marker);
    const std::string_view exponent_text = text.substr(marker + 1);
    if (exponent_text.find_first_of("eE") != std::string_view::npos) return std::nullopt;
    if (exponent_text.empty() || exponent_text.size() > kExponentMaxChars) return std::nullopt;
    const auto value = exponent_value(exponent_text);
    if (!value || *value < -kExponentLimit || *value > kExponentLimit) return std::nullopt;
    exponent = *value;
  }

  const auto point = mantissa.find('.');
  const std::string_view integer = mantissa.substr(0, point);
  std::string_view fraction;
  if (point != std::string_view::npos) {
    fraction = mantissa.substr(point + 1);
    if (fraction.find('.') != std::string_view::npos) return std::nullopt;
  }
  // One side of the point may be empty, but not both: "." alone is refused.
  if (integer.empty() && fraction.empty()) return std::nullopt;
  if (!all_digits(integer) || !all_digits(fraction)) return std::nullopt;
  if (integer.size() + fraction.size() > kMantissaMaxDigits) return std::nullopt;

  std::string digits;
  digits.reserve(integer.size() + fraction.size());
  digits.append(integer).append(fraction);
  // For all zeros the search gives npos, and the min turns that into erasing everything. "-0.00"
  // therefore ends as "0", its sign dropped.
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.empty()) return std::string("0");

  // The digits after the point once the exponent is applied. "1.50e1" has digits 150 and scale 2 -
  // 1 = 1; dropping one trailing zero leaves 15 at scale 0, so "15". The loop stops at scale 0,
  // which keeps the zeros of "100".
  long scale = static_cast<long>(fraction.size()) - exponent;
  while (scale > 0 && digits.back() == '0') {
    digits.pop_back();
    --scale;
  }
  std::string out;
  if (scale > 0) {
    out = lay_out_fraction(digits, static_cast<std::size_t>(scale));
  } else {
    // Here the exponent reaches past the last digit, so zeros are appended: "12e3" has scale -3
    // and becomes "12000". The later size check also counts the sign and the point.
    if (digits.size() + static_cast<std::size_t>(-scale) > kOrderDecimalMaxChars) return std::nullopt;
    out = std::move(digits);
    out.append(static_cast<std::size_t>(-scale), '0');
  }
  if (negative) out.insert(out.begin(), '-');
  if (out.size() > kOrderDecimalMaxChars) return std::nullopt;
  return out;
}

// Takes plain notation only: a sign, an exponent or a missing integer part gives none. "12.50"
// splits into digits 1250 and scale 2, zeros kept.
std::optional<UnsignedSplit> split_unsigned_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') return std::nullopt;
  const auto point = text.find('.');
  const std::string_view integer = text.substr(0, point);
  std::string_view fraction;
  if (point != std::string_view::npos) {
    fraction = text.substr(point + 1);
    if (fraction.find('.') != std::string_view::npos) return std::nullopt;
  }
  if (integer.empty() || !all_digits(integer) || !all_digits(fraction)) return std::nullopt;
  UnsignedSplit out;
  out.digits.reserve(integer.size() + fraction.size());
  out.digits.append(integer).append(fraction);
  out.scale = fraction.size();
  return out;
}

// A line amount already present wins and is returned unchanged. Otherwise 2.50 times 1.2 is 250 *
// 12 = 3000 at scale 2 + 1, laid out as "3.000" and normalized to "3".
std::optional<std::string> compute_order_item_line_amount(const std::optional<std::string>& line_amount,
                                                          const std::optional<std::string>& unit_price,
                                                          std::string_view quantity) {
  if (line_amount) return line_amount;
  if (!unit_price) return std::nullopt;
  const auto a = split_unsigned_decimal(*unit_price);
  const auto b = split_unsigned_decimal(quantity);
  if (!a || !b) return std::nullopt;

  // Schoolbook multiplication, least significant digit first. Inputs hold
  // at most a few hundred digits, so the column sums stay far below 2^32.
  std::vector<std::uint32_t> product(a->digits.size() + b->digits.size(), 0);
  for (std::size_t i = 0; i < a->digits.size(); ++i) {
    const auto x = static_cast<std::uint32_t>(a->digits[a->digits.size() - 1 - i] - '0');
    for (std::size_t j = 0; j < b->digits.size(); ++j) {
      product[i + j] += x * static_cast<std::uint32_t>(b->digits[b->digits.size() - 1 - j] - '0');
    }
  }
  // No carry is left after the last column, since a product never has more digits than its factors
  // together.
  std::uint32_t carry = 0;
  for (std::uint32_t& digit : product) {
    digit += carry;
    carry = digit / 10;
    digit %= 10;
  }
  while (product.size() > 1 && product.back() == 0) product.pop_back();
  std::string digits;
  digits.reserve(product.size());
  for (auto it = product.rbegin(); it != product.rend(); ++it) digits += static_cast<char>('0' + *it);
  const std::size_t scale = a->scale + b->scale;
  // A product beyond the normalizer's limits gives none rather than a rounded amount.
  return normalize_order_decimal(scale > 0 ? lay_out_fraction(digits, scale) : digits);
}

// Absent, null and negative values all read as no value; malformed text or another JSON type is an
// error.
sync::OptionalText json_unsigned_decimal(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::nullopt;
  std::string_view text;
  if (value->is_number()) {
    text = value->number_text();
  } else if (value->is_string()) {
    text = value->as_string();
    if (text.size() > kOrderDecimalInputMaxBytes) return invalid();
  } else {
    return invalid();
  }
  auto canonical = normalize_order_decimal(text);
  if (!canonical) return invalid();
  // Tested on the canonical text, so "-0" has already lost its sign and counts as zero.
  if (canonical->front() == '-') return std::nullopt;
  return canonical;
}

// The outer result carries the error, the inner optional the absence; both fail here, so a
// negative number is an error too.
sync::FieldResult<std::string> json_required_unsigned_decimal(const json::Value* value) {
  auto decimal = json_unsigned_decimal(value);
  if (!decimal) return std::unexpected(decimal.error());
  if (!*decimal) return invalid();
  return std::move(**decimal);
}

}  // namespace qv::orders
