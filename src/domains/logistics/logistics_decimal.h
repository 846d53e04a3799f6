#pragma once
// The canonical decimal text of a logistics amount, distance, size or cost
// coefficient: digits without sign, exponent, leading zeros or trailing
// fraction zeros, "0" for every zero, at most 192 characters, never
// negative. Equal values give equal texts. The value is worked on as text
// only: it never passes through a floating-point or fixed-width number, so
// up to 64 significant digits survive.
//
// Pure function; callable from any thread.

#include <expected>
#include <string>

#include "contract/sync_error.h"
#include "core/json.h"

namespace qv::logistics {

inline constexpr std::size_t kLogisticsDecimalInputMaxBytes = 128;
inline constexpr std::size_t kLogisticsDecimalMaxChars = 192;

// `value` is the member's value, nullptr when the member is absent. A
// number (its wire text) or a string of at most 128 bytes in decimal
// syntax with an optional sign and an exponent within -128..128; at most 64
// digits. Absent, null, any other kind, a negative value or a result past
// 192 characters: InvalidResponse.
std::expected<std::string, sync::SyncErrorCode> normalize_logistics_decimal(const json::Value* value);

}  // namespace qv::logistics
