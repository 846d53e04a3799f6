#pragma once
// Readers for the members of the records a sync page delivers, shared by the
// page parsers and every record normalizer, so that one kind of member is
// accepted or refused by one rule everywhere: texts with byte caps and
// control-character rules, identifiers, integers, decimals, flags,
// timestamps in the one canonical form, currency codes, contact masks, the
// byte-capped compact JSON writer behind every record size check, the
// SHA-256 helpers behind payload hashes, and the store-side scope checks.
//
// Conventions:
// - Member readers take an object and a member name; value readers take a
//   pointer to one JSON value, nullptr standing for an absent member.
// - Absent (no member) and null are told apart; each reader says how it
//   treats both. "none" is an empty optional.
// - Lengths are UTF-8 bytes. A control character is U+0000..U+001F or
//   U+007F..U+009F. Single-line texts refuse all of them; multi-line texts
//   allow TAB, LF and CR. Text that is not valid UTF-8 is refused.
// - An integer is a JSON number written as an optional "-" and digits (no
//   fraction, no exponent); numbers never pass through floating point unless
//   a reader says so.
// - Every failure is InvalidResponse unless the reader says otherwise. A
//   failure never names the member; the caller leaves the record out or
//   fails the page.
//
// Pure functions; they never log and never alter the record. Callable from
// any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto.h"
#include "core/json.h"
#include "core/time.h"
#include "storage/validators.h"
#include "contract/sync_error.h"

namespace qv::sync {

template <class T>
using FieldResult = std::expected<T, SyncErrorCode>;
using OptionalText = FieldResult<std::optional<std::string>>;

inline constexpr std::size_t kBoundedTextMaxBytes = 16'384;
inline constexpr std::size_t kMultiline64kMaxBytes = 65'536;
inline constexpr std::size_t kIdTextMaxBytes = 128;
inline constexpr std::size_t kTimestampMaxBytes = 64;
inline constexpr std::size_t kDecimalStringMaxBytes = 256;
inline constexpr std::size_t kCurrencyMaxBytes = 8;
inline constexpr std::size_t kSocialCountsMaxMembers = 128;

inline constexpr std::uint64_t kRecordCap128KiB = 131'072;
inline constexpr std::uint64_t kRecordCap1MiB = 1'048'576;
inline constexpr std::uint64_t kRecordCap16MiB = 16'777'216;

// The member's value, or nullptr when the object has no member of that name
// (a null member is returned as the null value).
inline const json::Value* wire_member(const json::Object& object, std::string_view name) {
  return object.find(name);
}

// ---- Texts -----------------------------------------------------------------

// Absent or null: none. A string of 1..16,384 bytes, single line: the text.
// An empty, longer or multi-line string, or another kind: failure.
OptionalText json_bounded_text(const json::Value* value);

// Absent, null or "": none. A string of at most `cap` bytes, single line:
// the text. Anything else: failure.
OptionalText read_json_nonempty_text(const json::Object& object, std::string_view name,
                                     std::size_t cap);

// Absent or null: none. A string of at most `cap` bytes, single line, the
// empty string included: the text. Anything else: failure.
OptionalText read_json_optional_text(const json::Object& object, std::string_view name,
                                     std::size_t cap);

// As read_json_optional_text, then "" becomes none.
OptionalText read_json_optional_nonempty_text(const json::Object& object, std::string_view name,
                                              std::size_t cap);

// As read_json_optional_text, but TAB, LF and CR are allowed.
OptionalText read_json_optional_multiline(const json::Object& object, std::string_view name,
                                          std::size_t cap);
OptionalText read_json_optional_multiline_64k(const json::Object& object, std::string_view name);

// Required: absent or null fails. A string of at most `cap` bytes, single
// line, the empty string included.
FieldResult<std::string> read_json_required_text(const json::Object& object, std::string_view name,
                                                 std::size_t cap);

// Absent fails; null or "" is none; a string of at most `cap` bytes, single
// line: the text.
OptionalText read_json_nullable_text(const json::Object& object, std::string_view name,
                                     std::size_t cap);

// ---- Identifiers -------------------------------------------------------------

// An integer from 1 to 2^64-1 gives its text; a string of 1..128 bytes of an
// optional "+" and digits with such a value gives the id text of that value
// ("+007" gives "7"). Anything else, 0 included, gives none.
std::optional<std::string> json_numeric_id_text(const json::Value* value);
// The same rule under the name the positive-id readers use.
std::optional<std::string> json_positive_id_text(const json::Value* value);

// Absent, or none from json_numeric_id_text: failure.
FieldResult<std::string> read_json_required_numeric_id(const json::Object& object,
                                                       std::string_view name);
// Absent or null: none; none from json_numeric_id_text: failure.
OptionalText read_json_optional_numeric_id(const json::Object& object, std::string_view name);
FieldResult<std::string> read_json_required_positive_id(const json::Object& object,
                                                        std::string_view name);
OptionalText read_json_optional_positive_id(const json::Object& object, std::string_view name);

// An integer from 1 to 2^64-1 gives its text; a string of 1..128 bytes
// without control characters gives the string unchanged (letters allowed).
// Anything else gives none.
std::optional<std::string> json_id_text(const json::Value* value);
OptionalText read_json_optional_id_text(const json::Object& object, std::string_view name);
FieldResult<std::string> read_json_required_id_text(const json::Object& object,
                                                    std::string_view name);

// 1..128 bytes of an optional "+" and digits, value 1..2^64-1; else
// InvalidShopId.
FieldResult<void> check_positive_id_text(std::string_view text);

// "shop_id" by read_json_required_positive_id, equal to `expected_shop_id`
// byte for byte; returns the id text.
FieldResult<std::string> require_record_shop_id(const json::Object& record,
                                                std::string_view expected_shop_id);

// "shop_id" by read_json_optional_numeric_id: a reader failure fails, none
// passes, a text other than `expected_shop_id` fails.
FieldResult<void> check_optional_record_shop_id(const json::Object& record,
                                                std::string_view expected_shop_id);

// 1..128 bytes, single line.
FieldResult<void> check_short_single_line_text(std::string_view text);

// ---- Numbers, decimals and flags --------------------------------------------
//
// Amounts in canonical decimal form are read by the orders domain's readers
// (domains/orders/order_decimal.h), which own that arithmetic.

// An integer from 0 to 2^63-1, or a string of 1..20 bytes of an optional "+"
// and digits with such a value. Anything else (absence included) fails.
FieldResult<std::int64_t> json_non_negative_integer(const json::Value* value);
FieldResult<std::int64_t> read_json_required_non_negative(const json::Object& object,
                                                          std::string_view name);

// Required: an integer in the signed 64-bit range, or a string of 1..20
// bytes of an optional "+" or "-" and digits within that range.
FieldResult<std::int64_t> read_json_integer_text(const json::Object& object,
                                                 std::string_view name);

// Required: an integer in the signed 64-bit range, or a string of 1..24
// bytes of an optional sign and digits within that range; with
// `non_negative` a negative value fails.
FieldResult<std::int64_t> read_json_i64(const json::Object& object, std::string_view name,
                                        bool non_negative);

// Required: a number whose value is finite gives its exact text; a string of
// 1..256 bytes in decimal floating-point syntax (sign, fraction and exponent
// allowed; no "inf" or "NaN") whose value is finite as a double gives the
// string as received. With `non_negative` a value below zero fails ("-0"
// passes).
FieldResult<std::string> read_json_decimal_text(const json::Object& object, std::string_view name,
                                                bool non_negative);

// Absent or null: none; a boolean: its value; anything else fails.
FieldResult<std::optional<bool>> read_json_optional_bool(const json::Object& object,
                                                         std::string_view name);
// A boolean, or the integer 0 (false) or 1 (true); anything else, absence
// included, fails.
FieldResult<bool> read_json_required_flag(const json::Object& object, std::string_view name);

// "currency" by read_json_nonempty_text with a cap of 8: none stays none; a
// text of 3..8 ASCII letters and digits comes back upper-cased; else failure.
OptionalText read_json_currency(const json::Object& object);

using SocialCounts = std::map<std::string, std::int64_t, std::less<>>;

// "social", required: null gives none, [] an empty map, an object of at most
// 128 members a map from name (1..64 bytes of a-z, 0-9, "_", "-") to an
// integer in the signed 64-bit range. More members: ResponseTooLarge.
// Anything else fails.
FieldResult<std::optional<SocialCounts>> read_shop_social_counts(const json::Object& object);

// ---- Timestamps ----------------------------------------------------------------

// The canonical timestamp of an instant: "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC,
// fraction cut to milliseconds. None outside years 0000..9999.
std::optional<std::string> canonical_timestamp(const time::Instant& instant);

// A text read by storage::parse_remote_timestamp, written canonically; none
// when it does not parse.
std::optional<std::string> canonical_timestamp_text(std::string_view text);

// Absent or null: none. A string of at most 64 bytes, single line, that
// parses: its canonical timestamp. Anything else fails.
OptionalText read_json_optional_timestamp(const json::Object& object, std::string_view name);
// "updated_at" by read_json_optional_timestamp; none fails.
FieldResult<std::string> read_json_updated_at(const json::Object& object);
// read_json_optional_timestamp; none fails.
FieldResult<std::string> read_json_required_timestamp(const json::Object& object,
                                                      std::string_view name);
// A string of 1..64 bytes, single line, that parses; absent, null or
// anything else fails.
FieldResult<std::string> read_json_required_timestamp_strict(const json::Object& object,
                                                             std::string_view name);
// Absent or null: none. Any string that parses (no length or control check
// of its own): its canonical timestamp. Anything else fails.
OptionalText read_json_optional_timestamp_loose(const json::Object& object, std::string_view name);
// "updated_at" by read_json_optional_timestamp_loose; none fails.
FieldResult<std::string> read_json_required_updated_at_loose(const json::Object& object);

// ---- Masks -----------------------------------------------------------------------

// None, or only Unicode white space: none. Otherwise the first character
// that is not white space followed by "•••@•••" when the text holds an "@"
// anywhere, else by "•••".
std::optional<std::string> mask_contact(std::optional<std::string_view> text);

// ---- JSON size checks and writer --------------------------------------------------

// A byte sink that only counts. A write that would take the count past the
// cap sets the overflow flag and fails with "record limit".
class RecordLimitCounter {
 public:
  static constexpr std::string_view kError = "record limit";
  explicit RecordLimitCounter(std::uint64_t cap) noexcept : cap_(cap) {}
  std::expected<void, std::string_view> write(std::size_t n) noexcept;
  std::uint64_t written() const noexcept { return written_; }
  bool overflowed() const noexcept { return overflow_; }

 private:
  std::uint64_t written_ = 0;
  std::uint64_t cap_;
  bool overflow_ = false;
};

// The same with the cap fixed at 16 MiB and the error "record too large".
class RecordTooLargeCounter {
 public:
  static constexpr std::string_view kError = "record too large";
  static constexpr std::uint64_t kCap = kRecordCap16MiB;
  std::expected<void, std::string_view> write(std::size_t n) noexcept;
  std::uint64_t written() const noexcept { return written_; }

 private:
  std::uint64_t written_ = 0;
};

// Writes `value` as compact JSON (the canonical form: members in name order,
// no white space, numbers as received) into the sink one fragment at a time, so the
// first write past the cap ends the writing. Fails with the sink's error.
std::expected<void, std::string_view> write_json_capped(const json::Value& value,
                                                        RecordLimitCounter& sink);
std::expected<void, std::string_view> write_json_capped_via_ref(const json::Value& value,
                                                                RecordTooLargeCounter& sink);

// The compact JSON of `value` fits the cap (equal passes): ok; past it:
// ResponseTooLarge; any other write failure: InvalidResponse.
FieldResult<void> check_json_within_1mib(const json::Value& value);
FieldResult<void> check_json_within_16mib(const json::Value& value);
FieldResult<void> check_json_within_128kib(const json::Value& value);
// The same for any cap (the per-family record caps).
FieldResult<void> check_json_within(const json::Value& value, std::uint64_t cap);

// ---- Digests ---------------------------------------------------------------------

// Internal when the digest engine fails.
FieldResult<crypto::Sha256Digest> sha256_of_bytes(crypto::ByteView bytes);
// Takes the text over and releases it once hashed.
FieldResult<crypto::Sha256Digest> sha256_of_string(std::string text);
// 64 lowercase hexadecimal characters, high nibble first.
std::string hex_lower_32(const crypto::Sha256Digest& digest);
FieldResult<std::string> sha256_hex(crypto::ByteView bytes);
// The payload hash of a projection row's compact JSON: lowercase hex SHA-256
// over the text's byte length as 8 bytes big-endian followed by the text.
FieldResult<std::string> length_framed_sha256_hex(std::string_view text);

// ---- Names and scope checks --------------------------------------------------------

// 1..64 bytes of "a"-"z", "0"-"9" and "-", first and last a letter or digit,
// no "--".
using storage::is_valid_resource_name;

// Account id 1..512 bytes and shop id 1..128 bytes, each without white space
// at either end and without NUL; else InvalidRequest.
FieldResult<void> check_store_scope(std::string_view account_id, std::string_view shop_id);

// Account id 1..512 bytes, no white space at either end, no control
// character; shop id passes check_positive_id_text and equals
// `expected_shop_id` byte for byte; else InvalidRequest.
FieldResult<void> check_store_scope_shop(std::string_view account_id, std::string_view shop_id,
                                         std::string_view expected_shop_id);

}  // namespace qv::sync
