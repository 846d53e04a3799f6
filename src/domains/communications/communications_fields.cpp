/*
 * Turns the members of a parsed JSON record into the checked values of one table row, then
 * assembles and fingerprints that row. The readers look a member up by name, check its kind and
 * bounds, and give back a value or an error code, so callers can chain them and stop at the first
 * refusal. The builder takes values by column name in any order and saves its complaints for
 * finish(), which checks types before it hashes. The id, shop id, timestamps and lifetime go in
 * through record() and must be in place before finish(), because the hash covers them.
 */
#include "domains/communications/communications_fields.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/text.h"
#include "core/time.h"
#include "core/whatwg_url.h"
#include "domains/communications/communications_resources.h"
#include "sync/wire_fields.h"

namespace qv::communications {
namespace {

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }
std::unexpected<SyncErrorCode> too_large() { return std::unexpected(SyncErrorCode::ResponseTooLarge); }

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::size_t kStatDateBytes = 10;
constexpr std::size_t kStatDateMaxBytes = 64;
constexpr std::size_t kMaxExponentDigits = 4;
constexpr int kMaxExponent = 128;

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Digits of a fixed count at `at`, as a number.
std::optional<unsigned> fixed_digits(std::string_view s, std::size_t at, std::size_t n) {
  // substr shortens the view when fewer than n bytes remain, and the size comparison then refuses
  // it. An `at` past the end of the text would throw, so callers pass offsets that lie inside it.
  const std::string_view digits = s.substr(at, n);
  if (digits.size() != n || !text::all_ascii_digits(digits)) return std::nullopt;
  const auto value = text::parse_uint64(digits);
  if (!value) return std::nullopt;
  return static_cast<unsigned>(*value);
}

}  // namespace

// ---- Scalars -----------------------------------------------------------------------

CommsResult<bool> read_flag(const json::Object& object, std::string_view name) {
  const json::Value* value = sync::wire_member(object, name);
  if (value == nullptr || !value->is_bool()) return invalid();
  return value->as_bool();
}

CommsResult<std::int64_t> read_count(const json::Object& object, std::string_view name) {
  const json::Value* value = sync::wire_member(object, name);
  // The shared reader takes "-0" as zero; a count is written unsigned.
  if (value != nullptr && value->is_number() && !text::all_ascii_digits(value->number_text())) return invalid();
  // Missing members, digit strings and the upper limit are left to the shared reader. The test
  // above only narrows numbers: 5.0 and 1e3 fail there because of the point and the exponent,
  // although their values are whole.
  return sync::json_non_negative_integer(value);
}

CommsResult<std::optional<std::int64_t>> read_optional_bounded_integer(const json::Object& object,
                                                                      std::string_view name, std::int64_t min,
                                                                      std::int64_t max) {
  const json::Value* value = sync::wire_member(object, name);
  if (value == nullptr || value->is_null()) return std::optional<std::int64_t>{};
  // Null was filtered out above, so a failure here means a malformed value and not an absent one.
  // A count has no sign, so a negative min lets nothing extra in.
  QV_TRY(const std::int64_t number, read_count(object, name));
  if (number < min || number > max) return invalid();
  return std::optional<std::int64_t>{number};
}

CommsResult<std::string> read_required_text(const json::Object& object, std::string_view name, std::size_t cap) {
  QV_TRY(OptText text, sync::read_json_optional_text(object, name, cap));
  // None (absent or null) and the empty string arrive as two different results, and both must be
  // refused before the optional is dereferenced.
  if (!text || text->empty()) return invalid();
  return std::move(*text);
}

CommsResult<OptText> read_optional_text_empty_as_null(const json::Object& object, std::string_view name,
                                                      std::size_t cap) {
  QV_TRY(OptText text, sync::read_json_optional_text(object, name, cap));
  if (text && text->empty()) return OptText{};
  return text;
}

// The returned pointer refers into `object` and is usable only while that object lives unchanged.
// A successful result may hold nullptr, so callers test the result first and the pointer second.
CommsResult<const json::Value*> read_optional_part(const json::Object& object, std::string_view name) {
  const json::Value* value = sync::wire_member(object, name);
  if (value == nullptr || value->is_null()) return nullptr;
  if (!value->is_array() && !value->is_object()) return invalid();
  QV_TRY_VOID(sync::check_json_within(*value, k1MiB));
  return value;
}

// Scans in two stages: sign and mantissa, then the exponent. In "-12.5e+3" the loop counts three
// digits and stops at the "e", leaving "3" as the exponent. Both ".5" and "5." pass; "1.2.3" stops
// at its second point, which is no exponent mark, and fails.
bool is_decimal_text(std::string_view s) noexcept {
  if (s.empty() || s.size() > kDecimalMaxBytes) return false;
  std::size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  std::size_t digits = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    if (text::is_ascii_digit(s[i])) {
      ++digits;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i == s.size()) return true;
  if (s[i] != 'e' && s[i] != 'E') return false;
  ++i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::string_view exponent = s.substr(i);
  // The length limit also keeps the sum below 10,000, so the int cannot overflow. Leading zeros
  // count towards it: "0128" passes, "00128" is too long and "129" is too large. The sign was
  // skipped before, so the same limit holds for negative exponents.
  if (exponent.empty() || exponent.size() > kMaxExponentDigits || !text::all_ascii_digits(exponent)) return false;
  int value = 0;
  for (const char c : exponent) value = value * 10 + (c - '0');
  return value <= kMaxExponent;
}

CommsResult<OptText> read_optional_decimal(const json::Object& object, std::string_view name) {
  const json::Value* value = sync::wire_member(object, name);
  if (value == nullptr || value->is_null()) return OptText{};
  std::string_view text;
  if (value->is_number()) {
    // Using the number's text instead of a floating-point value keeps each digit: 1.10 stays
    // "1.10" and is not rounded or shortened.
    text = value->number_text();
  } else if (value->is_string()) {
    text = value->as_string();
  } else {
    return invalid();
  }
  if (!is_decimal_text(text)) return invalid();
  return OptText{std::string(text)};
}

CommsResult<OptText> read_optional_currency(const json::Object& object, std::string_view name) {
  QV_TRY(OptText text, sync::read_json_optional_text(object, name, kCurrencyMaxBytes));
  if (!text) return OptText{};
  // The reader has already enforced the upper limit. An empty string fails here, while absent and
  // null returned none above.
  if (text->size() < 3) return invalid();
  for (char& c : *text) {
    if (!ascii_letter(c) && !text::is_ascii_digit(c) && c != '-') return invalid();
    // Upper-casing in place makes "usd" and "USD" the same stored value, and so the same hash
    // input. The helper touches ASCII letters only and does not depend on the locale.
    c = ascii_upper(c);
  }
  return text;
}

// ---- Image references, retention, dates ---------------------------------------------

OptText filter_image_reference(std::string_view text) {
  const auto parsed = url::parse_whatwg_url(text);
  // Parsing lower-cases the scheme, so "HTTPS" matches too. User name and password are tested for
  // content, query and fragment for presence, so a bare trailing "?" is enough to drop the
  // reference. Text that does not parse, such as a relative path, is kept.
  if (parsed && (parsed->scheme == "http" || parsed->scheme == "https") &&
      (!parsed->username.empty() || !parsed->password.empty() || parsed->query || parsed->fragment)) {
    return std::nullopt;
  }
  return std::string(text);
}

OptText add_days_to_timestamp(std::string_view canonical_timestamp, std::uint32_t days) {
  if (days < 1 || days > kMaxLogRetentionDays) return std::nullopt;
  const auto instant = time::parse_rfc3339(canonical_timestamp);
  if (!instant) return std::nullopt;
  // The product is formed in 64 bits: 36,500 days are 3,153,600,000 seconds, more than a signed
  // 32-bit integer holds.
  const auto later = time::add_seconds(*instant, static_cast<std::int64_t>(days) * kSecondsPerDay);
  if (!later) return std::nullopt;
  return time::format_utc_millis(*later);
}

CommsResult<std::string> read_stat_date(const json::Object& record) {
  const json::Value* value = sync::wire_member(record, "date");
  if (value == nullptr || !value->is_string()) return invalid();
  const std::string_view s = value->as_string();
  if (s.size() < kStatDateBytes || s.size() > kStatDateMaxBytes || text::has_control(s)) return invalid();
  // The date must not end inside a character.
  if (s.size() > kStatDateBytes && (static_cast<unsigned char>(s[kStatDateBytes]) & 0xC0) == 0x80) return invalid();
  const std::string_view date = s.substr(0, kStatDateBytes);
  if (date[4] != '-' || date[7] != '-') return invalid();
  const auto year = fixed_digits(date, 0, 4);
  const auto month = fixed_digits(date, 5, 2);
  const auto day = fixed_digits(date, 8, 2);
  if (!year || !month || !day) return invalid();
  // Digits and dashes alone would let "2023-02-30" through. The conversion is used only for its
  // verdict; the day number is discarded.
  if (!time::days_from_civil(static_cast<int>(*year), *month, *day)) return invalid();
  return std::string(date);
}

// ---- Scope list ----------------------------------------------------------------------

CommsResult<ScopeList> read_scope_list(const json::Object& record) {
  const json::Value* value = sync::wire_member(record, "scopes");
  if (value == nullptr || value->is_null()) return ScopeList{};
  if (!value->is_array()) return invalid();
  const json::Array& elements = value->as_array();
  if (elements.size() > kScopeMaxElements) return too_large();
  // The views borrow the record's strings, so sorting moves no text. They are used only within
  // this call.
  std::vector<std::string_view> scopes;
  scopes.reserve(elements.size());
  for (const json::Value& element : elements) {
    if (!element.is_string()) return invalid();
    const std::string_view scope = element.as_string();
    if (scope.empty() || scope.size() > kScopeMaxBytes || text::has_control(scope)) return invalid();
    scopes.push_back(scope);
  }
  std::sort(scopes.begin(), scopes.end());
  // std::unique removes only neighbouring duplicates, so the sort has to come first. ["b","a","b"]
  // becomes ["a","b"] with a count of 2, and the sender's order or repeats do not alter the stored
  // text.
  scopes.erase(std::unique(scopes.begin(), scopes.end()), scopes.end());
  std::string json = "[";
  for (std::size_t i = 0; i < scopes.size(); ++i) {
    if (i > 0) json += ',';
    json::write_string_literal(scopes[i], json);
  }
  json += ']';
  // Elements that each pass can still exceed this together: 512 scopes of 256 bytes are 131,072
  // bytes before quotes, commas and escapes.
  if (json.size() > kScopesJsonMaxBytes) return too_large();
  return ScopeList{std::move(json), static_cast<std::int64_t>(scopes.size())};
}

// ---- Prologue and payload hash ----------------------------------------------------------

CommsResult<const json::Object*> check_record_size_and_scope(const json::Value& record,
                                                            std::string_view scope_shop_id) {
  // The order decides which error is reported: an oversized value that is not an object gives
  // ResponseTooLarge, not InvalidResponse. The returned pointer refers into `record`.
  QV_TRY_VOID(sync::check_json_within(record, kRecordMaxBytes));
  QV_TRY_VOID(sync::check_positive_id_text(scope_shop_id));
  if (!record.is_object()) return invalid();
  return &record.as_object();
}

// The order of these writes is part of the fingerprint: moving one changes the hash of rows whose
// data did not change. The sensitive part is not written here, so a change confined to it leaves
// the hash as it was.
std::string projection_hash_text(const CommunicationsRecord& record) {
  const CommunicationsResource& resource = record.resource();
  json::Writer w;
  w.begin_object();
  w.member("id", record.id);
  w.member("shop_id", record.shop_id);
  // Bounded by both lists, so a record with fewer values than its table has columns is not read
  // past its end.
  for (std::size_t i = 0; i < resource.columns.size() && i < record.values.size(); ++i) {
    w.key(resource.columns[i].name);
    std::visit(
        [&w](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          // A null column is still written under its name, and flags become true or false instead
          // of 1 or 0. The last branch takes whatever is left, today only the 64-bit integer, so a
          // new alternative in ColumnValue needs its own branch.
          if constexpr (std::is_same_v<V, std::monostate>) {
            w.null();
          } else if constexpr (std::is_same_v<V, std::string>) {
            w.string(v);
          } else if constexpr (std::is_same_v<V, bool>) {
            w.boolean(v);
          } else {
            w.integer(v);
          }
        },
        record.values[i]);
  }
  w.optional_member("remote_created_at", record.remote_created_at);
  w.member("remote_updated_at", record.remote_updated_at);
  if (resource.lifetime != LifetimeColumn::None) {
    w.optional_member(resource.lifetime_column_name(), record.lifetime);
  }
  w.end_object();
  return w.take();
}

CommsResult<std::string> projection_payload_hash(const CommunicationsRecord& record) {
  auto hash = sync::length_framed_sha256_hex(projection_hash_text(record));
  if (!hash) return invalid();
  return std::move(*hash);
}

// ---- RowBuilder ------------------------------------------------------------------------

RowBuilder::RowBuilder(CommunicationsResourceKind kind) {
  // The kind must be set first, because resource() looks the table up by it. resize() fills the
  // values with std::monostate, which is how finish() recognises a required column nobody set.
  record_.kind = kind;
  record_.values.resize(record_.resource().columns.size());
}

ColumnValue* RowBuilder::slot(std::string_view column) {
  const auto index = column_index(record_.resource(), column);
  if (!index) {
    // The flag is never reset: one unknown column name makes finish() fail, even if later calls
    // are correct. This lets the setters return nothing.
    misuse_ = true;
    return nullptr;
  }
  return &record_.values[*index];
}

void RowBuilder::set(std::string_view column, OptText value) {
  if (ColumnValue* v = slot(column)) {
    if (value) {
      *v = std::move(*value);
    } else {
      *v = std::monostate{};
    }
  }
}

void RowBuilder::set(std::string_view column, bool value) {
  // No setter compares the value with the column's type. A bool put in a Count column is stored as
  // a bool and refused by finish().
  if (ColumnValue* v = slot(column)) *v = value;
}

void RowBuilder::set(std::string_view column, std::int64_t value) {
  if (ColumnValue* v = slot(column)) *v = value;
}

void RowBuilder::set(std::string_view column, std::optional<std::int64_t> value) {
  if (ColumnValue* v = slot(column)) {
    if (value) {
      *v = *value;
    } else {
      *v = std::monostate{};
    }
  }
}

CommsResult<CommunicationsRecord> RowBuilder::finish() {
  const CommunicationsResource& resource = record_.resource();
  // Starts false after a misuse, which skips the loop. Otherwise the loop ends at the first column
  // holding the wrong alternative; ranges are not checked here, so a negative Count would pass.
  bool typed = !misuse_;
  for (std::size_t i = 0; typed && i < resource.columns.size(); ++i) {
    const ColumnValue& v = record_.values[i];
    switch (resource.columns[i].type) {
      case ColumnType::Text: typed = std::holds_alternative<std::string>(v); break;
      case ColumnType::OptText:
        typed = std::holds_alternative<std::string>(v) || std::holds_alternative<std::monostate>(v);
        break;
      case ColumnType::Flag: typed = std::holds_alternative<bool>(v); break;
      case ColumnType::Count: typed = std::holds_alternative<std::int64_t>(v); break;
      case ColumnType::OptInteger:
        typed = std::holds_alternative<std::int64_t>(v) || std::holds_alternative<std::monostate>(v);
        break;
    }
  }
  if (!typed || (resource.lifetime == LifetimeColumn::RetentionExpiresAt && !record_.lifetime) ||
      (resource.requires_created_at() && !record_.remote_created_at)) {
    return std::unexpected(SyncErrorCode::Internal);
  }
  // Hashing comes last, once values and common members are final. The record is then moved out, so
  // a builder serves for one row only.
  QV_TRY(record_.payload_hash, projection_payload_hash(record_));
  return std::move(record_);
}

}  // namespace qv::communications
