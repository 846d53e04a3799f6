#pragma once
// Readers for one member of a JSON object that came from the platform (a
// sync page record or a cached API answer).
//
// "Absent" means the member is missing or holds JSON null; it is never an
// error. A value of the wrong kind is `InvalidResponse`; one beyond a size
// limit is `InvalidResponse` or `ResponseTooLarge` as each reader says.
// Member names match byte for byte. A JSON number is taken as its wire text
// (12.50 stays "12.50"). Trimming removes Unicode white space at both ends;
// lengths are UTF-8 bytes.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "contract/sync_error.h"

namespace qv::storage {

using sync::SyncErrorCode;

inline constexpr std::size_t kShortTextMaxBytes = 128;
inline constexpr std::size_t kText192MaxBytes = 192;
inline constexpr std::size_t kStructuredMaxBytes = 4 * 1024 * 1024;

using JsonText = std::expected<std::optional<std::string>, SyncErrorCode>;

// The member's value; nullptr when it is absent (missing or JSON null).
const json::Value* present_member(const json::Object& object, std::string_view key);

// String (trimmed) or number text; none when empty after trimming; longer
// than 128 bytes, numbers included: InvalidResponse. Other kinds:
// InvalidResponse.
JsonText read_json_short_text(const json::Object& object, std::string_view key);

// String as it stands (not trimmed); none when empty; longer than
// `cap_bytes`: ResponseTooLarge. A number gives its text with no cap. Other
// kinds: InvalidResponse.
JsonText read_json_text_capped(const json::Object& object, std::string_view key,
                               std::size_t cap_bytes);

// String (trimmed); none when empty after trimming; longer than 192 bytes:
// ResponseTooLarge. A number gives its text with no cap. Other kinds:
// InvalidResponse.
JsonText read_json_text_192(const json::Object& object, std::string_view key);

// Never fails. True for JSON true, for exactly the strings "true" and "1",
// and for a whole number other than 0 that fits a signed 64-bit integer.
bool read_json_flag(const json::Object& object, std::string_view key);

// Never fails; 0 or more. A whole number (string: trimmed, optional sign)
// that fits a signed 64-bit integer gives itself; any other number is cut
// toward zero, 2^63 and above giving INT64_MAX; everything else gives 0, and
// every result below 1 becomes 0.
std::int64_t read_json_non_negative_integer(const json::Object& object, std::string_view key);

// An array or object: the member itself, or a string that holds the JSON
// text of one (a string holding anything else, or no JSON at all, gives
// none). A string longer than 4 MiB, or a value whose compact text is, is
// ResponseTooLarge; a boolean or number is InvalidResponse.
std::expected<std::optional<json::Value>, SyncErrorCode> read_json_structured(
    const json::Object& object, std::string_view key);

// The text of a positive identifier: a number's text or a string as it
// stands, of 1 to 20 ASCII digits without a leading zero, whose value fits
// an unsigned 64-bit integer. Anything else gives none.
std::optional<std::string> json_positive_id_text(const json::Value& value);

// The value of a JSON number whose wire text is plain ASCII digits (no sign,
// fraction or exponent; leading zeros allowed) and at most `max`. A null
// pointer, any other kind, or a larger value gives none.
std::optional<std::uint64_t> json_plain_count(const json::Value* value, std::uint64_t max);

}  // namespace qv::storage
