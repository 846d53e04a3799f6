#pragma once
// The field kinds of the communications normalizer on top of
// sync/wire_fields.h: strict flags and counts, bounded integers, required
// non-empty texts, JSON parts kept as canonical JSON, decimal and currency
// texts, the image-reference filter, retention, the daily statistic's date,
// the MCP scope list, the size-and-scope prologue and the payload hash of a
// row. Also the builder the rule sets fill a row with.
//
// Every failure is InvalidResponse unless a reader says otherwise; a failure
// never names the member or its value.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "domains/communications/communications_record.h"

namespace qv::communications {

using OptText = std::optional<std::string>;

inline constexpr std::size_t k8KiB = 8'192;
inline constexpr std::size_t k1MiB = 1'048'576;
inline constexpr std::size_t kRecordMaxBytes = 16'777'216;
inline constexpr std::size_t kDecimalMaxBytes = 192;
inline constexpr std::size_t kCurrencyMaxBytes = 16;
inline constexpr std::size_t kScopeMaxElements = 512;
inline constexpr std::size_t kScopeMaxBytes = 256;
inline constexpr std::size_t kScopesJsonMaxBytes = 65'536;

// flag: a JSON true or false; anything else, absence included, fails.
CommsResult<bool> read_flag(const json::Object& object, std::string_view name);

// count: a JSON number written as plain unsigned digits, or a string of
// 1..20 bytes of an optional "+" and digits; at most 2^63-1. Absent fails.
CommsResult<std::int64_t> read_count(const json::Object& object, std::string_view name);

// int? [min, max]: absent or null none; else as a count and within range.
CommsResult<std::optional<std::int64_t>> read_optional_bounded_integer(const json::Object& object,
                                                                      std::string_view name, std::int64_t min,
                                                                      std::int64_t max);

// text n: a single-line string of 1..cap bytes; absent, null and "" fail.
CommsResult<std::string> read_required_text(const json::Object& object, std::string_view name, std::size_t cap);

// text? n with "" stored as NULL (the columns that allow no empty text).
CommsResult<OptText> read_optional_text_empty_as_null(const json::Object& object, std::string_view name,
                                                      std::size_t cap);

// json?: absent or null none (nullptr); an array or object whose compact
// canonical JSON is at most 1 MiB: the member itself (objects of the value
// model already keep their members in byte order, so it is its own
// canonical copy); longer: ResponseTooLarge; any other kind fails.
CommsResult<const json::Value*> read_optional_part(const json::Object& object, std::string_view name);

// 1..192 bytes: optional sign, digits with at most one ".", at least one
// digit, then optionally "e"/"E", an optional sign and 1..4 digits whose
// value is at most 128. Nothing else.
bool is_decimal_text(std::string_view text) noexcept;

// decimal?: absent or null none; a number (its received text) or a string
// that passes is_decimal_text: the text unchanged.
CommsResult<OptText> read_optional_decimal(const json::Object& object, std::string_view name);

// currency?: absent or null none; a single-line string of at most 16 bytes
// that is 3..16 bytes of ASCII letters, digits and "-": upper-cased.
CommsResult<OptText> read_optional_currency(const json::Object& object, std::string_view name);

// The column value of an accepted image reference: none when it parses as
// an absolute http or https URL carrying a user name, a password, a query
// or a fragment (even empty ones); otherwise the text as received.
OptText filter_image_reference(std::string_view text);

// `canonical_timestamp` plus `days` × 86,400 seconds, canonical; none for
// days outside 1..36,500, an unreadable text or a sum outside the
// representable years.
OptText add_days_to_timestamp(std::string_view canonical_timestamp, std::uint32_t days);

// The "date" member of a daily statistic as "YYYY-MM-DD": a single-line
// string of 10..64 bytes whose first ten bytes (ending on a character
// boundary) name a calendar day; what follows is ignored.
CommsResult<std::string> read_stat_date(const json::Object& record);

// The "scopes" of an MCP connection: absent or null gives NULL and 0;
// otherwise an array of at most 512 single-line strings of 1..256 bytes,
// sorted in byte order without duplicates, as a compact JSON array text of
// at most 65,536 bytes. Too many elements or too long a text:
// ResponseTooLarge.
struct ScopeList {
  OptText json;
  std::int64_t count = 0;
};
CommsResult<ScopeList> read_scope_list(const json::Object& record);

// Steps 2 to 4 of every record: the compact JSON within 16 MiB (counted,
// not built; else ResponseTooLarge), the scope shop id a positive id text
// (else InvalidShopId), the record an object.
CommsResult<const json::Object*> check_record_size_and_scope(const json::Value& record,
                                                            std::string_view scope_shop_id);

// The row fingerprint: SHA-256 over the 8-byte big-endian length and the
// compact JSON object of id, shop_id, the own columns in table order,
// remote_created_at, remote_updated_at and the lifetime column; 64
// lowercase hexadecimal characters.
CommsResult<std::string> projection_payload_hash(const CommunicationsRecord& record);
// The JSON text the hash is taken over (for tests and diagnostics of the
// code, never of a record's values in logs).
std::string projection_hash_text(const CommunicationsRecord& record);

// Fills a record's own columns by name. Setting a column the table lacks,
// or finishing with a required column unset, is a programming error and
// fails with Internal.
class RowBuilder {
 public:
  explicit RowBuilder(CommunicationsResourceKind kind);

  void set(std::string_view column, OptText value);
  void set(std::string_view column, std::string value) { set(column, OptText(std::move(value))); }
  void set(std::string_view column, bool value);
  void set(std::string_view column, std::int64_t value);
  void set(std::string_view column, std::optional<std::int64_t> value);

  CommunicationsRecord& record() noexcept { return record_; }
  // Checks every column, computes the payload hash and hands the record
  // over.
  CommsResult<CommunicationsRecord> finish();

 private:
  ColumnValue* slot(std::string_view column);

  CommunicationsRecord record_;
  bool misuse_ = false;
};

}  // namespace qv::communications
