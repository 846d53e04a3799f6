#pragma once
// The value rules every member of an incentive wire record is read by:
// counts and amounts as canonical decimal text, flags with a default,
// bounded texts and lines, embedded JSON documents in canonical form and
// maps of decimals. Identifiers, timestamps and references use the shared
// wire readers (sync/wire_fields.h).
//
// A member whose value is JSON null is absent for every rule. Failures are
// InvalidResponse unless a reader says ResponseTooLarge; none carries the
// member's value.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "core/json.h"

namespace qv::incentives {

using sync::SyncErrorCode;
template <class T>
using IncentiveResult = std::expected<T, SyncErrorCode>;
using OptText = std::optional<std::string>;

inline constexpr std::size_t kDecimalInputMaxBytes = 128;
inline constexpr std::size_t kDecimalMaxChars = 256;
inline constexpr int kDecimalMaxExponent = 256;
inline constexpr std::size_t kDocumentCap = 2'097'152;
inline constexpr std::size_t kSensitiveDocumentCap = 1'048'576;
inline constexpr std::size_t kDecimalMapNameMaxBytes = 128;

// The shape a document member must have.
enum class DocumentShape : std::uint8_t { Object, Array, ArrayOrObject };

// The incentive decimal: a JSON number (its wire text) or a text of 1..128
// bytes without white space at either end, "+" allowed once in front, never
// a "-"; mantissa digits with at most one point (".5" yes, "5." no), an
// optional e/E exponent within a signed 32-bit integer. The result has no
// sign, exponent, leading or trailing zero; zero is "0". An exponent beyond
// 256, or a text that would pass 256 characters (a value below 1 measured
// with all its leading zeros, before trailing zeros go): ResponseTooLarge.
//
// Stricter than the catalog's decimal on purpose: these values are counts
// and money the merchant never sees negative, and a tiny fraction is a
// malformed record rather than a value to round away.
IncentiveResult<std::string> normalize_incentive_decimal(const json::Value& value);

// count: absent "0"; an incentive decimal without a fraction.
IncentiveResult<std::string> read_incentive_count(const json::Object& record, std::string_view name);
// amount: absent "0"; any incentive decimal.
IncentiveResult<std::string> read_incentive_amount(const json::Object& record, std::string_view name);
// optional count: absent none; otherwise as count.
IncentiveResult<OptText> read_incentive_optional_count(const json::Object& record, std::string_view name);
// flag: absent the default; a JSON boolean; anything else fails.
IncentiveResult<bool> read_incentive_flag(const json::Object& record, std::string_view name, bool fallback);
// text: absent none; a JSON text of at most `cap` bytes without NUL (the
// empty text and line breaks kept).
IncentiveResult<OptText> read_incentive_text(const json::Object& record, std::string_view name, std::size_t cap);
// line: absent none; a JSON text of 1..cap bytes without a character below
// U+0020 or from U+007F to U+009F.
IncentiveResult<OptText> read_incentive_line(const json::Object& record, std::string_view name, std::size_t cap);
// The same two with absence refused.
IncentiveResult<std::string> require_incentive_line(const json::Object& record, std::string_view name,
                                                    std::size_t cap);
IncentiveResult<std::string> require_incentive_description(const json::Object& record, std::string_view name,
                                                           std::size_t cap);
// document: absent none; a value of the shape, as its compact canonical
// JSON text of at most `cap` bytes (longer: ResponseTooLarge).
IncentiveResult<OptText> read_incentive_document(const json::Object& record, std::string_view name,
                                                 DocumentShape shape, std::size_t cap);
// decimal map: absent none; an object whose names are 1..128 bytes without
// control characters and whose values are incentive decimals, written as
// the object of names to canonical decimal texts (at most 2 MiB, longer:
// ResponseTooLarge).
IncentiveResult<OptText> read_incentive_decimal_map(const json::Object& record, std::string_view name);

// A deep copy with every object's members in byte order of their names
// (numbers keep their text). The value model already keeps objects so, so
// this is a plain copy; it exists so callers say what they rely on.
json::Value canonical_json_copy(const json::Value& value);

// Compact JSON writing: no white space, members in the value's order, only
// the quotation mark, reverse solidus and characters below U+0020 escaped.
std::string write_compact_json(const json::Value& value);
void append_json_string(std::string& out, std::string_view text);

}  // namespace qv::incentives
