#pragma once
// Exact decimal arithmetic of orders and order lines: money and quantities
// never pass through floating point. Every amount read from an order or an
// order line becomes one canonical decimal text, and the amount of a line
// the platform did not send is the exact product of unit price and
// quantity.
//
// Canonical decimal text: at most 192 characters; zero is "0" (never
// signed); otherwise an optional "-", the integer digits without leading
// zeros ("0" below one) and, only when there is a fraction, "." and its
// digits without trailing zeros. No exponent, no "+", ASCII digits only.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sync/wire_fields.h"

namespace qv::orders {

inline constexpr std::size_t kOrderDecimalInputMaxBytes = 128;
inline constexpr std::size_t kOrderDecimalMaxChars = 192;

// The canonical text of `text`, or none when it is not a decimal: 1..128
// bytes without space, TAB, LF, FF or CR; an optional sign; a mantissa of
// digits with at most one point (at most 64 digits in all, one side may be
// empty but not both); an optional "e"/"E" exponent of 1..5 characters (an
// optional sign and digits) within -128..128.
std::optional<std::string> normalize_order_decimal(std::string_view text);

// A canonical non-negative decimal with its point taken out.
struct UnsignedSplit {
  std::string digits;
  std::size_t scale = 0;  // fraction digits

  bool operator==(const UnsignedSplit&) const = default;
};

// (digits, scale) of a canonical non-negative text; none for a negative
// text or one that is not digits with at most one point.
std::optional<UnsignedSplit> split_unsigned_decimal(std::string_view text);

// The explicit line amount when there is one (0 included); else, with a
// unit price, unit price x quantity exactly, in canonical form (none when
// the product does not normalize, e.g. longer than 128 characters); else
// none. Inputs are canonical texts.
std::optional<std::string> compute_order_item_line_amount(const std::optional<std::string>& line_amount,
                                                          const std::optional<std::string>& unit_price,
                                                          std::string_view quantity);

// The decimal readers of order and order-line members. `value` is the
// member (nullptr when absent). Absent or null: none. A number (its exact
// wire text) or a string of at most 128 bytes: its canonical text, none
// when negative. A text that is no decimal, a longer string or another
// kind: InvalidResponse.
sync::OptionalText json_unsigned_decimal(const json::Value* value);
// As json_unsigned_decimal; none is InvalidResponse.
sync::FieldResult<std::string> json_required_unsigned_decimal(const json::Value* value);

}  // namespace qv::orders
