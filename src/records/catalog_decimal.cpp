/*
 * Rewrites the many spellings of a decimal into one plain form by moving the point as text, with
 * no floating-point step that could round an amount. The text function peels off sign and
 * exponent, joins the digits on both sides of the point, works out where the point now belongs and
 * writes the result; the JSON function only picks the text to hand it. Malformed input and
 * oversized input are reported with different codes.
 */
#include "records/catalog_decimal.h"

#include <charconv>
#include <cstdint>

#include "core/text.h"

namespace qv::sync {
namespace {

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }
std::unexpected<SyncErrorCode> too_large() { return std::unexpected(SyncErrorCode::ResponseTooLarge); }

// True for an empty text, which is what lets ".5" pass with no integer part; callers that need a
// digit test for emptiness themselves.
bool all_digits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::expected<std::string, SyncErrorCode> normalize_catalog_decimal_text(std::string_view text,
                                                                        bool allow_negative) {
  if (text.empty() || text.size() > kCatalogDecimalInputMaxBytes) return invalid();
  if (text::trim(text) != text) return invalid();

  if (text.front() == '+') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && text.front() == '-') {
    // Judged before the value is known, so "-0" is refused too when negatives are not allowed.
    if (!allow_negative || text.size() == 1) return invalid();
    negative = true;
    text.remove_prefix(1);
  }

  // Exponent.
  std::int64_t exponent = 0;
  const std::size_t e_at = text.find_first_of("eE");
  std::string_view mantissa = text;
  if (e_at != std::string_view::npos) {
    std::string_view exp_text = text.substr(e_at + 1);
    mantissa = text.substr(0, e_at);
    if (exp_text.find_first_of("eE") != std::string_view::npos) return invalid();
    bool exp_negative = false;
    if (!exp_text.empty() && (exp_text.front() == '+' || exp_text.front() == '-')) {
      exp_negative = exp_text.front() == '-';
      exp_text.remove_prefix(1);
    }
    // Catches "1e" and "1e+", where nothing is left after the sign.
    if (exp_text.empty() || !all_digits(exp_text)) return invalid();
    std::int32_t magnitude = 0;
    const auto [end, ec] = std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), magnitude);
    // A magnitude beyond the 32-bit range is not an exponent at all; one
    // inside it but beyond 256 is merely too large.
    if (ec != std::errc() || end != exp_text.data() + exp_text.size()) return invalid();
    // Decided before the mantissa is looked at, so even "0e300" is too large, whereas
    // "1e2147483648" has already failed as invalid.
    if (magnitude > kCatalogDecimalMaxExponent) return too_large();
    exponent = exp_negative ? -magnitude : magnitude;
  }

  // Mantissa.
  const std::size_t point = mantissa.find('.');
  std::string_view integer_part = mantissa;
  std::string_view fraction_part;
  if (point != std::string_view::npos) {
    integer_part = mantissa.substr(0, point);
    fraction_part = mantissa.substr(point + 1);
    if (fraction_part.find('.') != std::string_view::npos) return invalid();
    if (fraction_part.empty()) return invalid();  // "5." and "." alike
  }
  if (integer_part.empty() && fraction_part.empty()) return invalid();
  if (!all_digits(integer_part) || !all_digits(fraction_part)) return invalid();

  std::string digits;
  digits.reserve(integer_part.size() + fraction_part.size());
  digits.append(integer_part).append(fraction_part);
  const std::size_t first_nonzero = digits.find_first_not_of('0');
  // Leaves before the sign is put back, so an allowed "-0.00" becomes "0".
  if (first_nonzero == std::string::npos) return std::string("0");

  const std::int64_t z = static_cast<std::int64_t>(first_nonzero);
  const std::string_view d = std::string_view(digits).substr(first_nonzero);
  const std::int64_t n = static_cast<std::int64_t>(d.size());
  // p is how many digits of d stand before the point, and may be zero or negative. For "0.0125e1"
  // the joined digits are "00125", so z is 2, d is "125", n is 3 and p is 1 + 1 - 2 = 0, giving
  // "0.125".
  const std::int64_t p = static_cast<std::int64_t>(integer_part.size()) + exponent - z;

  // Bound the result before building it: its length is known from p and n.
  std::int64_t length = 0;
  // The three shapes: p = -2 with "125" is "0.00125", 2 + 2 + 3 = 7 characters; p = 1 is "1.25", n
  // + 1 = 4; p = 5 is "12500", p characters.
  if (p < 1) {
    length = 2 + (-p) + n;
  } else if (p < n) {
    length = n + 1;
  } else {
    length = p;
  }
  // Trailing fraction zeros may still shorten a result with a point, so
  // only a result without one can be refused this early.
  const bool has_point = p < n;
  if (!has_point && length + (negative ? 1 : 0) > static_cast<std::int64_t>(kCatalogDecimalMaxChars)) {
    return too_large();
  }

  std::string out;
  // The extra byte leaves room for the minus sign inserted at the end.
  out.reserve(static_cast<std::size_t>(length) + 1);
  if (p < 1) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-p), '0');
    out.append(d);
  } else if (p < n) {
    out.append(d.substr(0, static_cast<std::size_t>(p)));
    out.push_back('.');
    out.append(d.substr(static_cast<std::size_t>(p)));
  } else {
    out.append(d);
    out.append(static_cast<std::size_t>(p - n), '0');
  }
  // Only zeros after a point may go: "2.00" shrinks to "2", but the zeros of "1500" are part of
  // its value.
  if (out.find('.') != std::string::npos) {
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
  }
  if (out.size() + (negative ? 1 : 0) > kCatalogDecimalMaxChars) return too_large();
  if (negative) out.insert(out.begin(), '-');
  return out;
}

std::expected<std::string, SyncErrorCode> normalize_catalog_decimal(const json::Value& value,
                                                                   bool allow_negative) {
  // The number's own text is used, so 1.50 and "1.50" both end as "1.5".
  if (value.is_number()) return normalize_catalog_decimal_text(value.number_text(), allow_negative);
  if (value.is_string()) return normalize_catalog_decimal_text(value.as_string(), allow_negative);
  return invalid();
}

}  // namespace qv::sync
