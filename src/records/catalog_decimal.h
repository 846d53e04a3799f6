#pragma once
// Canonical decimal text of a money or quantity value the platform sends
// either as a JSON number or as a decimal string. Shared by the catalog,
// content and incentive normalizers, so one amount is written one way in
// every `_decimal` column whatever the record's spelling ("1.50", "1e3",
// " 2" refused, "+.5").
//
// Pure; callable from any thread.

#include <expected>
#include <string>

#include "contract/sync_error.h"
#include "core/json.h"

namespace qv::sync {

// Longest text a decimal string may have, and longest canonical result
// (without the sign).
inline constexpr std::size_t kCatalogDecimalInputMaxBytes = 128;
inline constexpr std::size_t kCatalogDecimalMaxChars = 256;
inline constexpr int kCatalogDecimalMaxExponent = 256;

// A JSON number (its wire text) or a string of 1..128 bytes without
// surrounding white space, in the form [+|-] digits [. digits] [e|E [+|-]
// digits], where either digit run around the point may be empty but not
// both and a point needs digits after it. The result has no exponent, no
// "+", no leading zeros, no trailing fraction zeros, "0" for every zero and
// a "-" only for a negative value when `allow_negative`.
//
// InvalidResponse for another JSON kind, a malformed text, or a negative
// value when not allowed (also "-0"); ResponseTooLarge when the exponent is
// beyond +-256 or the result would be longer than 256 characters plus its
// sign.
std::expected<std::string, SyncErrorCode> normalize_catalog_decimal(const json::Value& value,
                                                                   bool allow_negative);

// The same rule for a text already taken out of its JSON value.
std::expected<std::string, SyncErrorCode> normalize_catalog_decimal_text(std::string_view text,
                                                                        bool allow_negative);

}  // namespace qv::sync
