/*
 * Answers one page of a shop's mirrored MCP connections, request log or daily statistics as a JSON
 * text. local_ai_mcp_workspace resolves account and shop, takes the operation slot, the shared
 * shop lock and a leased connection, and hands over to read_ai_mcp_workspace, which guards,
 * validates, counts, reads the page and commits in one snapshot. The section picks an entry of
 * kSections and a decoder that reads its columns by position, so the two must change together. A
 * stored row that breaks a rule is left out and counted, while a failed statement fails the whole
 * read.
 */
#include "domains/communications/assistant_workspace.h"

#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <memory>
#include <span>
#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "core/json.h"
#include "storage/access_guards.h"
#include "storage/statement_steps.h"
#include "storage/sync_preferences.h"
#include "storage/validators.h"

namespace qv::communications {
namespace {

using storage::ColumnType;
using storage::Row;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// ---- Sections ----------------------------------------------------------------

struct SectionRules {
  std::string_view text;
  // Names the checkpoint used twice in a read: a forbidden state refuses the request, and its last
  // success time goes into the answer.
  std::string_view checkpoint_resource;
  std::string_view table;
  // For connections the final fallback '' sorts below any time text, so in descending order the
  // connections without any of the three times come last.
  std::string_view order;
  // `order` turned around; with the id last, both orders are total, so a
  // page near the end is the same rows read from the other end.
  std::string_view reverse_order;
  // The SQL expression that build_ai_mcp_query folds to lower case and searches in sections that
  // have no stored search texts. The COALESCE calls matter: in SQL, joining a NULL makes the whole
  // text NULL, and the row would then match no search.
  std::string_view search;
  std::string_view columns;
};

// Entries stand in the order of the AiMcpSection values: rules_of uses the enum value as an index,
// and parse_ai_mcp_section casts an index back to the enum.
constexpr std::array<SectionRules, 3> kSections{{
    {"connections", "mcp-connections", "mcp_connection_projections",
     "COALESCE(last_request_at, last_used_at, remote_created_at, '') DESC, id DESC",
     "COALESCE(last_request_at, last_used_at, remote_created_at, '') ASC, id ASC",
     "COALESCE(agent_name, '') || ' ' || COALESCE(agent_slug, '') || ' ' || connection_status || ' ' ||"
     " COALESCE(auth_method, '')",
     "id, agent_slug, agent_name, auth_method, connection_status, is_verified, scopes_json, scope_count,"
     " mfa_verified_at, approved_at, token_expires_at, last_request_at, last_used_at, expires_at, revoked_at,"
     " remote_created_at, remote_updated_at, last_synced_at"},
    {"activity", "mcp-request-logs", "mcp_request_log_projections", "remote_created_at DESC, id DESC",
     "remote_created_at ASC, id ASC",
     "COALESCE(agent_name, '') || ' ' || COALESCE(agent_slug, '') || ' ' || COALESCE(tool_name, '') || ' ' ||"
     " COALESCE(mcp_method, '') || ' ' || COALESCE(operation, '') || ' ' || COALESCE(risk, '')",
     "id, connection_id, agent_slug, agent_name, auth_method, mcp_method, tool_name, operation, risk,"
     " status_code, is_success, duration_ms, remote_created_at, remote_updated_at, last_synced_at"},
    {"daily-stats", "mcp-request-daily-stats", "mcp_request_daily_stat_projections", "stat_date DESC, id DESC",
     "stat_date ASC, id ASC",
     "COALESCE(agent_slug, '')",
     "id, connection_id, agent_slug, stat_date, total_count, success_count, error_count, read_count,"
     " write_count, remote_updated_at, last_synced_at"},
}};

const SectionRules& rules_of(AiMcpSection section) noexcept {
  return kSections[static_cast<std::size_t>(section)];
}

// ---- Text rules --------------------------------------------------------------

// At most `cap` bytes, no character below U+0020 and none in U+007F..U+009F
// (C2 80..C2 9F in UTF-8).
bool is_bounded_safe_text(std::string_view text, std::size_t cap) noexcept {
  if (text.size() > cap) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // In UTF-8 the controls U+0080..U+009F are the lead byte C2 followed by 80..9F. So C2 85 (next
    // line) is refused, while C2 A0 (no-break space) passes.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

// 1..128 ASCII digits, the first not "0", fitting an unsigned 64-bit value.
bool is_numeric_id_text(std::string_view text) noexcept {
  // Refusing a leading zero leaves one spelling per id, so ids can be compared as text. It also
  // refuses "0" itself.
  if (text.empty() || text.size() > 128 || text.front() == '0') return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The length cap alone lets through numbers that are too large; from_chars reports those as out
  // of range. 18446744073709551615 passes and 18446744073709551616 does not.
  return ec == std::errc{} && end == text.data() + text.size();
}

struct CivilDate {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
};

// Exactly "YYYY-MM-DD" of a day that exists: the only text that formats back
// to itself with "%Y-%m-%d".
std::optional<CivilDate> canonical_date(std::string_view text) noexcept {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Checks the eight digit positions before any arithmetic, so the lambda below can subtract '0'
  // without meeting a sign or a space.
  for (const std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  const auto digits = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const CivilDate date{digits(0, 4), static_cast<unsigned>(digits(5, 2)), static_cast<unsigned>(digits(8, 2))};
  // The shape check alone would accept "2023-02-29"; the calendar refuses it because 2023 is not a
  // leap year.
  if (!time::days_from_civil(date.year, date.month, date.day)) return std::nullopt;
  return date;
}

bool is_canonical_date(std::string_view text) noexcept { return canonical_date(text).has_value(); }

// The day after a canonical date as "YYYY-MM-DD"; none after 9999-12-31,
// where no later four-digit day exists.
std::optional<std::string> day_after(std::string_view date_text) {
  const std::optional<CivilDate> date = canonical_date(date_text);
  if (!date) return std::nullopt;
  const std::optional<std::int64_t> days = time::days_from_civil(date->year, date->month, date->day);
  if (!days) return std::nullopt;
  // Adds one to the day number and formats the result, so month ends, year ends and leap days need
  // no cases of their own: "2024-02-28" gives "2024-02-29", and "2023-12-31" gives "2024-01-01".
  auto text = time::format_utc_millis(time::Instant{(*days + 1) * 86400, 0});
  if (!text) return std::nullopt;
  // Keeps the date part of the formatted time, the first ten characters.
  text->resize(10);
  return text;
}

bool is_row_timestamp(std::string_view text) noexcept {
  return is_bounded_safe_text(text, 64) && storage::parse_remote_timestamp(text).has_value();
}

// ---- Unicode lower case ------------------------------------------------------

struct CaseMapCloser {
  void operator()(UCaseMap* map) const noexcept { ucasemap_close(map); }
};

// The root locale's map; read-only after it is opened, so threads share it.
const UCaseMap* root_case_map() noexcept {
  // A function-local static is initialized once, even when several threads arrive together. A
  // failed open is remembered as null for the rest of the process, and unicode_lower then returns
  // texts unchanged.
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCaseMap* opened = ucasemap_open("", 0, &status);
    if (U_FAILURE(status)) opened = nullptr;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(opened);
  }();
  return map.get();
}

// The full lower-case mapping of UTF-8 text; the text unchanged when ICU
// cannot map it (ill-formed UTF-8 from a damaged row).
std::string unicode_lower(std::string_view text) {
  const UCaseMap* map = root_case_map();
  // ICU takes 32-bit lengths, so a text of more than a third of INT32_MAX bytes is returned as it
  // is.
  if (map == nullptr || text.empty() || text.size() > static_cast<std::size_t>(INT32_MAX) / 3) {
    return std::string(text);
  }
  // Lower-casing grows a text by at most three times (İ, 2 bytes, gives 3).
  std::string out(text.size() * 3 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucasemap_utf8ToLower(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                              static_cast<int32_t>(text.size()), &status);
  // On overflow ICU reports the length it needs, and the second call gets a buffer of exactly that
  // size. The status must be reset first, because ICU functions return at once when they are
  // handed a failure status.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    ucasemap_utf8ToLower(map, out.data(), length, text.data(), static_cast<int32_t>(text.size()), &status);
  }
  // U_FAILURE is true for errors only. A warning, such as the one for output without room for a
  // terminating zero, still counts as success, and the length is taken from the return value.
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// The SQL texts in this unit spell this name out, so a rename must also reach the probe, the
// folding update and the search clauses.
constexpr const char* kLowerFunction = "qv_unicode_lower";

// The SQL side of unicode_lower. NULL gives NULL, so instr over it is NULL as well and the row
// does not match.
void sql_unicode_lower(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (text == nullptr) return sqlite3_result_error_nomem(context);
  // The size is asked for after sqlite3_value_text, which may convert the value to UTF-8; the byte
  // count then belongs to the converted text.
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
  try {
    const std::string lowered = unicode_lower(std::string_view(text, size));
    // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns; the local string is
    // destroyed right after.
    sqlite3_result_text64(context, lowered.data(), lowered.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } catch (...) {
    // SQLite calls this function from C code, which a C++ exception must not unwind through, so a
    // failed allocation becomes an SQL error.
    sqlite3_result_error_nomem(context);
  }
}

// ---- The query ---------------------------------------------------------------

constexpr std::string_view kRetentionSql =
    "SELECT mcp_log_retention_hours FROM sync_preferences WHERE account_id = ? AND shop_id = ?";
constexpr std::string_view kLastSuccessSql =
    "SELECT last_success_at FROM sync_checkpoints WHERE account_id = ? AND shop_id = ? AND resource = ?";

// Binds in list order and leaves `index` at the last parameter used, so the caller can go on with
// LIMIT and OFFSET. Starting from 0, the first bound becomes parameter 1, which also fits the
// numbered parameters ?1 to ?5 of the window count.
void bind_values(storage::Statement& stmt, const std::vector<AiMcpBound>& bounds, int& index) {
  for (const AiMcpBound& bound : bounds) {
    if (const auto* text = std::get_if<std::string>(&bound)) {
      stmt.bind(++index, std::string_view(*text));
    } else {
      stmt.bind_int64(++index, std::get<std::int64_t>(bound));
    }
  }
}

std::expected<std::int64_t, SyncErrorCode> read_retention_hours(storage::Database& db,
                                                                std::string_view account_id,
                                                                std::string_view shop_id) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kRetentionSql));
  stmt.bind_all(account_id, shop_id);
  auto step = stmt.step();
  // A shop without a preferences row is an error here, not a default: guessing a retention could
  // show more of the log than was set.
  if (!step || *step == storage::StepResult::Done) return database_error();
  const Row row = stmt.row();
  if (row.type(0) != ColumnType::Integer) return database_error();
  const std::int64_t hours = row.integer(0);
  // -1 puts no time limit on the log, 0 shows nothing of it, and the others are window lengths in
  // hours. Another stored value fails the read, so it cannot reach the window code as a length.
  if (hours != -1 && hours != 0 && hours != 24 && hours != 168 && hours != 720) return database_error();
  return hours;
}

std::expected<std::optional<std::string>, SyncErrorCode> read_last_success(storage::Database& db,
                                                                           std::string_view account_id,
                                                                           std::string_view shop_id,
                                                                           std::string_view resource) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kLastSuccessSql));
  stmt.bind_all(account_id, shop_id, resource);
  auto step = stmt.step();
  if (!step) return database_error();
  // No checkpoint row and a NULL time both answer none. A time that is present but malformed is
  // treated differently: it fails the read.
  if (*step == storage::StepResult::Done) return std::optional<std::string>{};
  const Row row = stmt.row();
  if (row.type(0) == ColumnType::Null) return std::optional<std::string>{};
  if (row.type(0) != ColumnType::Text) return database_error();
  const std::string_view text = row.text(0);
  if (text.size() > 64 || !storage::parse_remote_timestamp(text)) return database_error();
  return std::optional<std::string>(std::string(text));
}

// ---- Row rules ---------------------------------------------------------------
//
// Each reader answers none when the row fails the rule; the row is then
// left out and counted.

template <class T>
using Checked = std::optional<T>;
using OptionalText = std::optional<std::string>;

// NULL, or bounded single-line text within `cap`. The outer none refuses.
Checked<OptionalText> optional_text(const Row& row, int index, std::size_t cap) {
  switch (row.type(index)) {
    case ColumnType::Null: return OptionalText{};
    case ColumnType::Text: {
      const std::string_view text = row.text(index);
      if (!is_bounded_safe_text(text, cap)) return std::nullopt;
      return OptionalText(std::string(text));
    }
    default: return std::nullopt;
  }
}

// Both limits count bytes. A minimum of 0 lets an empty text through, for callers that apply a
// stricter check of their own, as the daily date does.
Checked<std::string> required_text(const Row& row, int index, std::size_t min, std::size_t cap) {
  if (row.type(index) != ColumnType::Text) return std::nullopt;
  const std::string_view text = row.text(index);
  if (text.size() < min || !is_bounded_safe_text(text, cap)) return std::nullopt;
  return std::string(text);
}

Checked<std::string> row_id(const Row& row, int index) {
  // The column must hold text; an id stored as an SQL integer is refused, not converted.
  auto text = required_text(row, index, 1, 128);
  if (!text || !is_numeric_id_text(*text)) return std::nullopt;
  return text;
}

Checked<OptionalText> optional_numeric_id(const Row& row, int index) {
  auto text = optional_text(row, index, 128);
  if (!text) return std::nullopt;
  // The first star unwraps the outcome of the check, the second the nullable value. NULL passes,
  // but text that is present must be a valid id.
  if (*text && !is_numeric_id_text(**text)) return std::nullopt;
  return text;
}

Checked<OptionalText> optional_timestamp(const Row& row, int index) {
  auto text = optional_text(row, index, 64);
  if (!text) return std::nullopt;
  if (*text && !storage::parse_remote_timestamp(**text)) return std::nullopt;
  return text;
}

Checked<std::string> required_timestamp(const Row& row, int index) {
  if (row.type(index) != ColumnType::Text) return std::nullopt;
  std::string text(row.text(index));
  if (!is_row_timestamp(text)) return std::nullopt;
  return text;
}

Checked<bool> flag(const Row& row, int index) {
  if (row.type(index) != ColumnType::Integer) return std::nullopt;
  const std::int64_t value = row.integer(index);
  if (value != 0 && value != 1) return std::nullopt;
  return value == 1;
}

// Refusing negatives here is what lets sum_within reason about its sums: two counts can then
// overflow only upwards.
Checked<std::int64_t> count(const Row& row, int index) {
  if (row.type(index) != ColumnType::Integer) return std::nullopt;
  const std::int64_t value = row.integer(index);
  if (value < 0) return std::nullopt;
  return value;
}

// Both ends are allowed values, and NULL passes whatever the range is.
Checked<std::optional<std::int64_t>> optional_integer(const Row& row, int index, std::int64_t min,
                                                      std::int64_t max) {
  if (row.type(index) == ColumnType::Null) return std::optional<std::int64_t>{};
  if (row.type(index) != ColumnType::Integer) return std::nullopt;
  const std::int64_t value = row.integer(index);
  if (value < min || value > max) return std::nullopt;
  return std::optional<std::int64_t>(value);
}

// Unwraps a checked value into `out`, or ends the reader with none.
#define QV_ROW(out, expression)          \
  do {                                   \
    auto qv_row_value_ = (expression);   \
    if (!qv_row_value_) return std::nullopt; \
    out = std::move(*qv_row_value_);     \
  } while (false)

constexpr std::size_t kScopesMaxBytes = 65'536;
constexpr std::size_t kScopesMaxEntries = 512;

// NULL with a count of 0, or a JSON array of 1..256-byte single-line texts,
// as many as the count says.
Checked<std::optional<std::vector<std::string>>> scopes(const Row& row, int index, std::int64_t scope_count) {
  using Scopes = std::optional<std::vector<std::string>>;
  if (row.type(index) == ColumnType::Null) {
    // NULL and an empty array both need a count of 0 but stay distinct in the answer: the first is
    // written as null, the second as an empty list.
    if (scope_count != 0) return std::nullopt;
    return Scopes{};
  }
  if (row.type(index) != ColumnType::Text) return std::nullopt;
  const std::string_view text = row.text(index);
  if (!is_bounded_safe_text(text, kScopesMaxBytes)) return std::nullopt;
  json::ParseOptions options;
  options.max_depth = 128;
  auto parsed = json::parse(text, options);
  if (!parsed || parsed->kind() != json::Kind::Array) return std::nullopt;
  const json::Array& entries = parsed->as_array();
  if (entries.size() > kScopesMaxEntries) return std::nullopt;
  // The count is a separate column, so a mismatch means that one of the two is wrong, and the row
  // is refused instead of choosing between them. The cast is exact because the size is at most 512
  // here.
  if (static_cast<std::int64_t>(entries.size()) != scope_count) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const json::Value& entry : entries) {
    if (!entry.is_string()) return std::nullopt;
    const std::string_view scope = entry.as_string();
    // Repeats the text check on the decoded value. An escaped line feed is two plain characters in
    // the raw JSON, passes the first check, and becomes a control character only after parsing.
    // One bad entry refuses the whole row.
    if (scope.empty() || !is_bounded_safe_text(scope, 256)) return std::nullopt;
    out.emplace_back(scope);
  }
  return Scopes(std::move(out));
}

// decode_connection returns this only when its columns have all passed, so write_item can write
// the fields without checking them again.
struct ConnectionItem {
  std::string id;
  OptionalText agent_slug, agent_name, auth_method;
  std::string status;
  bool is_verified = false;
  std::optional<std::vector<std::string>> scopes;
  std::int64_t scope_count = 0;
  OptionalText mfa_verified_at, approved_at, token_expires_at, last_request_at, last_used_at, expires_at,
      revoked_at, created_at;
  std::string updated_at, last_synced_at;
};

struct ActivityItem {
  std::string id;
  OptionalText connection_id, agent_slug, agent_name, auth_method, mcp_method, tool_name, operation, risk;
  std::optional<std::int64_t> status_code;
  bool success = false;
  std::optional<std::int64_t> duration_ms;
  std::string created_at, updated_at, last_synced_at;
};

struct DailyStatItem {
  std::string id;
  OptionalText connection_id, agent_slug;
  std::string date;
  std::int64_t total = 0, success = 0, error = 0, read = 0, write = 0;
  std::string updated_at, last_synced_at;
};

Checked<ConnectionItem> decode_connection(const Row& row) {
  ConnectionItem r;
  QV_ROW(r.id, row_id(row, 0));
  QV_ROW(r.agent_slug, optional_text(row, 1, 64));
  QV_ROW(r.agent_name, optional_text(row, 2, 128));
  QV_ROW(r.auth_method, optional_text(row, 3, 32));
  QV_ROW(r.status, required_text(row, 4, 1, 24));
  QV_ROW(r.is_verified, flag(row, 5));
  // The count, column 7, is read before the scopes, column 6, because scopes() compares the
  // array's length with it.
  QV_ROW(r.scope_count, count(row, 7));
  QV_ROW(r.scopes, scopes(row, 6, r.scope_count));
  QV_ROW(r.mfa_verified_at, optional_timestamp(row, 8));
  QV_ROW(r.approved_at, optional_timestamp(row, 9));
  QV_ROW(r.token_expires_at, optional_timestamp(row, 10));
  QV_ROW(r.last_request_at, optional_timestamp(row, 11));
  QV_ROW(r.last_used_at, optional_timestamp(row, 12));
  QV_ROW(r.expires_at, optional_timestamp(row, 13));
  QV_ROW(r.revoked_at, optional_timestamp(row, 14));
  QV_ROW(r.created_at, optional_timestamp(row, 15));
  QV_ROW(r.updated_at, required_timestamp(row, 16));
  QV_ROW(r.last_synced_at, required_timestamp(row, 17));
  return r;
}

Checked<ActivityItem> decode_activity(const Row& row) {
  ActivityItem r;
  QV_ROW(r.id, row_id(row, 0));
  QV_ROW(r.connection_id, optional_numeric_id(row, 1));
  QV_ROW(r.agent_slug, optional_text(row, 2, 64));
  QV_ROW(r.agent_name, optional_text(row, 3, 128));
  QV_ROW(r.auth_method, optional_text(row, 4, 32));
  QV_ROW(r.mcp_method, optional_text(row, 5, 160));
  QV_ROW(r.tool_name, optional_text(row, 6, 191));
  QV_ROW(r.operation, optional_text(row, 7, 32));
  QV_ROW(r.risk, optional_text(row, 8, 32));
  // NULL is allowed for a request without a status; a stored value must lie in the HTTP range,
  // both ends included.
  QV_ROW(r.status_code, optional_integer(row, 9, 100, 599));
  QV_ROW(r.success, flag(row, 10));
  QV_ROW(r.duration_ms, optional_integer(row, 11, 0, std::numeric_limits<std::int64_t>::max()));
  QV_ROW(r.created_at, required_timestamp(row, 12));
  QV_ROW(r.updated_at, required_timestamp(row, 13));
  QV_ROW(r.last_synced_at, required_timestamp(row, 14));
  return r;
}

// Whether two parts fit into a total. With a total of 10, parts 7 and 2 pass, since some of the
// total may belong to neither, and 7 and 4 fail. The checked addition keeps two very large counts
// from wrapping into a small or negative sum that would pass.
bool sum_within(std::int64_t a, std::int64_t b, std::int64_t total) noexcept {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return false;
  return sum <= total;
}

Checked<DailyStatItem> decode_daily_stat(const Row& row) {
  DailyStatItem r;
  QV_ROW(r.id, row_id(row, 0));
  QV_ROW(r.connection_id, optional_numeric_id(row, 1));
  QV_ROW(r.agent_slug, optional_text(row, 2, 64));
  QV_ROW(r.date, required_text(row, 3, 0, 10));
  // The reader above only limits the length to 10 bytes; this check refuses an empty text, a wrong
  // shape and days that do not exist.
  if (!is_canonical_date(r.date)) return std::nullopt;
  QV_ROW(r.total, count(row, 4));
  QV_ROW(r.success, count(row, 5));
  QV_ROW(r.error, count(row, 6));
  QV_ROW(r.read, count(row, 7));
  QV_ROW(r.write, count(row, 8));
  // Success with error, and read with write, are two separate splits of the same total, so each
  // pair is checked by itself.
  if (!sum_within(r.success, r.error, r.total) || !sum_within(r.read, r.write, r.total)) return std::nullopt;
  QV_ROW(r.updated_at, required_timestamp(row, 9));
  QV_ROW(r.last_synced_at, required_timestamp(row, 10));
  return r;
}

#undef QV_ROW

// Writes the number as a JSON string. A reader that keeps numbers as doubles loses exactness above
// 2^53: it would read 9007199254740993 as 9007199254740992.
void decimal_member(json::Writer& w, std::string_view name, std::int64_t value) {
  w.member(name, std::to_string(value));
}

void write_item(json::Writer& w, const ConnectionItem& r) {
  w.begin_object();
  w.member("kind", "connections");
  w.member("id", r.id);
  w.optional_member("agentSlug", r.agent_slug);
  w.optional_member("agentName", r.agent_name);
  w.optional_member("authMethod", r.auth_method);
  w.member("status", r.status);
  w.member("isVerified", r.is_verified);
  // A missing list becomes null through optional_value, while a present but empty one becomes [].
  w.key("scopes");
  w.optional_value(r.scopes, [](json::Writer& out, const std::vector<std::string>& scopes) {
    out.begin_array();
    for (const std::string& scope : scopes) out.string(scope);
    out.end_array();
  });
  decimal_member(w, "scopeCount", r.scope_count);
  w.optional_member("mfaVerifiedAt", r.mfa_verified_at);
  w.optional_member("approvedAt", r.approved_at);
  w.optional_member("tokenExpiresAt", r.token_expires_at);
  w.optional_member("lastRequestAt", r.last_request_at);
  w.optional_member("lastUsedAt", r.last_used_at);
  w.optional_member("expiresAt", r.expires_at);
  w.optional_member("revokedAt", r.revoked_at);
  w.optional_member("createdAt", r.created_at);
  w.member("updatedAt", r.updated_at);
  w.member("lastSyncedAt", r.last_synced_at);
  w.end_object();
}

void write_item(json::Writer& w, const ActivityItem& r) {
  w.begin_object();
  w.member("kind", "activity");
  w.member("id", r.id);
  w.optional_member("connectionId", r.connection_id);
  w.optional_member("agentSlug", r.agent_slug);
  w.optional_member("agentName", r.agent_name);
  w.optional_member("authMethod", r.auth_method);
  w.optional_member("mcpMethod", r.mcp_method);
  w.optional_member("toolName", r.tool_name);
  w.optional_member("operation", r.operation);
  w.optional_member("risk", r.risk);
  w.optional_member("statusCode", r.status_code);
  w.member("success", r.success);
  // The duration may be as large as a 64-bit integer, so it goes out as a decimal string. The
  // status code above has a small range and stays a JSON number.
  if (r.duration_ms) {
    decimal_member(w, "durationMs", *r.duration_ms);
  } else {
    w.member_null("durationMs");
  }
  w.member("createdAt", r.created_at);
  w.member("updatedAt", r.updated_at);
  w.member("lastSyncedAt", r.last_synced_at);
  w.end_object();
}

void write_item(json::Writer& w, const DailyStatItem& r) {
  w.begin_object();
  w.member("kind", "daily-stats");
  w.member("id", r.id);
  w.optional_member("connectionId", r.connection_id);
  w.optional_member("agentSlug", r.agent_slug);
  w.member("date", r.date);
  decimal_member(w, "totalCount", r.total);
  decimal_member(w, "successCount", r.success);
  decimal_member(w, "errorCount", r.error);
  decimal_member(w, "readCount", r.read);
  decimal_member(w, "writeCount", r.write);
  w.member("updatedAt", r.updated_at);
  w.member("lastSyncedAt", r.last_synced_at);
  w.end_object();
}

// The total of a window of the whole request log, from the rows kept
// counted per hour of creation (mcp_request_log_hours): the rows made in
// the hours from the one after the window's start hour on, those made in
// the start hour from the start on, less the rows of the window's creation
// range past their expiry (after the prunes, few or none). ?1 account, ?2
// shop, ?3 the window's first creation time, ?4 its first expiry time, ?5
// the hour after ?3's (see activity_window_start).
constexpr std::string_view kWindowCountSql =
    "SELECT COALESCE(SUM(log_rows), 0)"
    " + (SELECT COUNT(*) FROM mcp_request_log_projections WHERE account_id = ?1 AND shop_id = ?2"
    " AND remote_created_at >= ?3 AND remote_created_at < ?5)"
    " - (SELECT COUNT(*) FROM mcp_request_log_projections WHERE account_id = ?1 AND shop_id = ?2"
    " AND retention_expires_at < ?4 AND +remote_created_at >= ?3)"
    " FROM mcp_request_log_hours WHERE account_id = ?1 AND shop_id = ?2 AND hour >= ?5";

// The total of the whole log of a shop. ?1 account, ?2 shop.
constexpr std::string_view kWholeLogCountSql =
    "SELECT COALESCE(SUM(log_rows), 0) FROM mcp_request_log_hours WHERE account_id = ?1 AND shop_id = ?2";

// For an activity window (retention 24, 168 or 720): the least text above
// every creation time that begins with the window start's hour, its first
// 13 characters with the last one raised by one. A creation time is at or
// after it exactly when its hour (its first 13 characters) is, so whole
// hours count from there. None without a window.
std::optional<std::string> activity_window_start(const AiMcpPage& page, std::int64_t retention_hours,
                                                 time::Instant now) {
  // The other sections have no hourly counts. For the log, 0 shows no rows and -1 shows them all,
  // so neither has a window start.
  if (page.section != AiMcpSection::Activity || retention_hours == 0 || retention_hours == -1) return std::nullopt;
  const std::optional<storage::McpLogWindow> window = storage::mcp_log_window(now, retention_hours);
  if (!window || window->created_from.size() < 13) return std::nullopt;
  std::string next = window->created_from.substr(0, 13);
  const auto last = static_cast<unsigned char>(next.back());
  if (last < '0' || last > '9') return std::nullopt;
  // A window start in hour 13 turns "2024-05-01T13" into "2024-05-01T14". For hour 19 the last
  // character becomes ':', the one after '9', and "2024-05-01T1:" still sorts above each T19 time
  // and below T20. The result is a bound for text comparison, not a time to parse.
  next.back() = static_cast<char>(last + 1);
  return next;
}

// Where the page statement starts: at `offset` in the page's order, or,
// for a page whose rows lie nearer the end, at the matching place in the
// turned-around order (the rows then come last first). A page past the
// total reads nothing.
struct PagePlan {
  bool reversed = false;
  std::int64_t limit = 0;
  std::int64_t offset = 0;
};

// Picks the end of the list that needs fewer skipped rows. With total 1000, limit 100 and offset
// 850, the page ends at 950, so reading backwards skips 50 rows instead of 850: the plan is {true,
// 100, 50}. When both ends are equally far, the forward order is used.
PagePlan plan_page(std::int64_t total, std::int64_t limit, std::int64_t offset) noexcept {
  // Covers an empty list too. The default plan has a limit of 0, which tells the reader to run no
  // page statement.
  if (offset >= total) return {};
  const std::int64_t end = std::min(total, offset + limit);
  if (total - end >= offset) return {false, limit, offset};
  // The backward limit is the number of rows really on the page. With total 1000, limit 100 and
  // offset 950 it is 50; keeping 100 would also fetch 50 rows of the page before.
  return {true, end - offset, total - end};
}

// Decodes and writes one fetched row; false when the row was left out.
bool write_row(json::Writer& w, AiMcpSection section, const Row& row) {
  switch (section) {
    case AiMcpSection::Connections: {
      // Decoding finishes before the first byte is written, so a refused row leaves no
      // half-written object in the output. The other two cases work the same way.
      auto item = decode_connection(row);
      if (item) write_item(w, *item);
      return item.has_value();
    }
    case AiMcpSection::Activity: {
      auto item = decode_activity(row);
      if (item) write_item(w, *item);
      return item.has_value();
    }
    case AiMcpSection::DailyStats: {
      auto item = decode_daily_stat(row);
      if (item) write_item(w, *item);
      return item.has_value();
    }
  }
  return false;
}

}  // namespace

// Returns a view into the argument, so it is valid only as long as the caller's text is. Nothing
// is copied, and a text made up of white space gives an empty view.
std::string_view unicode_trim(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < size) {
    int32_t next = begin;
    UChar32 c = 0;
    U8_NEXT(bytes, next, size, c);
    // U8_NEXT gives a negative value for an ill-formed sequence. Trimming stops there and keeps
    // the damaged bytes. The scan from the end follows the same rule.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = size;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c = 0;
    // Steps back one whole character and not past `begin`, so a multi-byte space is removed as a
    // unit.
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The match is exact and case-sensitive; an empty or unknown name is an invalid request, with no
// default section.
std::expected<AiMcpSection, SyncErrorCode> parse_ai_mcp_section(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    if (kSections[i].text == text) return static_cast<AiMcpSection>(i);
  }
  return invalid_request();
}

// Checks the request against the account and shop already resolved, then fills in the page. No
// database is touched, and most of the failures share one code, so the caller does not learn which
// field was wrong.
std::expected<AiMcpPage, SyncErrorCode> validate_ai_mcp_request(const sync::LocalAiMcpRequest& request,
                                                                std::string_view account_id,
                                                                std::string_view shop_id) {
  // The request carries the account it was made for. A mismatch with the resolved account is
  // refused, so the answer cannot come from another account than the one expected.
  if (account_id.empty() || !is_bounded_safe_text(account_id, 128) ||
      account_id != request.expected_account_id) {
    return invalid_request();
  }
  if (shop_id != request.shop_id || !is_numeric_id_text(shop_id)) return invalid_request();
  if (request.connection_id && !is_numeric_id_text(*request.connection_id)) return invalid_request();
  // Measured in bytes and before trimming, so surrounding spaces count towards the cap.
  if (request.search && !is_bounded_safe_text(*request.search, kAiMcpSearchMaxBytes)) return invalid_request();
  if (request.date_from && !is_canonical_date(*request.date_from)) return invalid_request();
  if (request.date_to && !is_canonical_date(*request.date_to)) return invalid_request();
  // Canonical dates have fixed width with the largest unit first, so comparing them as text is
  // comparing them as days. Equal dates pass and mean a single day.
  if (request.date_from && request.date_to && *request.date_from > *request.date_to) return invalid_request();
  if (request.result_filter && *request.result_filter != "all" && *request.result_filter != "success" &&
      *request.result_filter != "error") {
    return invalid_request();
  }
  QV_TRY(const AiMcpSection section, parse_ai_mcp_section(request.section));
  // Only the request log has a success flag to filter on. "all" filters nothing and is therefore
  // accepted in each section.
  if (request.result_filter && *request.result_filter != "all" && section != AiMcpSection::Activity) {
    return invalid_request();
  }
  AiMcpPage page;
  page.section = section;
  page.limit = request.limit.value_or(100);
  page.offset = request.offset.value_or(0);
  // Values out of range are refused, not clamped, so the limit and offset in the answer are the
  // ones the request asked for or the defaults 100 and 0.
  if (page.limit < 1 || page.limit > kAiMcpMaxLimit || page.offset > kAiMcpMaxOffset) return invalid_request();
  return page;
}

// Prepares the search text with the same mapping that the SQL function applies to the stored
// texts. If the two sides folded differently, instr would miss matches.
std::string unicode_trim_lower(std::string_view text) { return unicode_lower(unicode_trim(text)); }

std::string unicode_lower_case(std::string_view text) { return unicode_lower(text); }

std::expected<void, SyncErrorCode> ensure_unicode_lower_function(storage::Database& db) {
  sqlite3* handle = db.handle();
  if (handle == nullptr) return database_error();
  sqlite3_stmt* probe = nullptr;
  // Preparing is enough to find out whether this connection knows the function, since SQLite
  // resolves names then; the statement is not run. Functions belong to a connection, so each
  // connection used for a search needs this step.
  const int rc = sqlite3_prepare_v2(handle, "SELECT qv_unicode_lower('')", -1, &probe, nullptr);
  // Safe after a failed prepare as well: the probe is then null, and finalizing null does nothing.
  sqlite3_finalize(probe);
  if (rc == SQLITE_OK) return {};
  // The deterministic flag promises the same output for the same input, which lets SQLite evaluate
  // a call with constant arguments once per statement.
  if (sqlite3_create_function_v2(handle, kLowerFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                 &sql_unicode_lower, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return database_error();
  }
  return {};
}

std::expected<void, SyncErrorCode> fold_request_log_search_texts(storage::Database& db,
                                                                 std::string_view account_id,
                                                                 std::string_view shop_id) {
  // Must come first: the update below names the function and would not prepare on a connection
  // without it.
  QV_TRY_VOID(ensure_unicode_lower_function(db));
  auto stmt = db.prepare_cached(
      "UPDATE mcp_request_log_search_texts SET folded = qv_unicode_lower(searched)"
      " WHERE account_id = ?1 AND shop_id = ?2 AND folded IS NULL");
  if (!stmt) return database_error();
  // Only texts without a folding are touched, so a repeated call does no work twice. Texts that
  // are not folded yet can still be found, because the search clause falls back to folding them
  // while it reads.
  if (!stmt->bind_all(account_id, shop_id).run()) return database_error();
  return {};
}

// Builds the count and both page statements with their bounds. Placeholders are positional, so a
// clause and its bound must be added at the same point and in the same order; a bound added
// elsewhere would shift the ones after it. It does no I/O and takes the time as an argument, so
// the same inputs give the same query.
AiMcpQuery build_ai_mcp_query(const AiMcpPage& page, const sync::LocalAiMcpRequest& request,
                              std::string_view account_id, std::string_view shop_id,
                              std::int64_t retention_hours, time::Instant now) {
  const SectionRules& rules = rules_of(page.section);
  AiMcpQuery query;
  std::string where = " WHERE account_id = ? AND shop_id = ?";
  query.bounds.emplace_back(std::string(account_id));
  query.bounds.emplace_back(std::string(shop_id));
  if (request.connection_id) {
    where += page.section == AiMcpSection::Connections ? " AND id = ?" : " AND connection_id = ?";
    // One bound serves both forms of the clause: the connections table is matched on its own id,
    // the other two on the connection they refer to.
    query.bounds.emplace_back(*request.connection_id);
  }
  if (page.section == AiMcpSection::Activity) {
    // Canonical times begin with their day, so a day's rows lie between
    // its date text and the next day's.
    if (request.date_from) {
      where += " AND remote_created_at >= ?";
      query.bounds.emplace_back(*request.date_from);
    }
    if (request.date_to) {
      // A last day of "2024-05-01" becomes "before 2024-05-02", which keeps all times of that day.
      // For 9999-12-31 there is no next day, and the upper limit is left out.
      if (auto next = day_after(*request.date_to)) {
        where += " AND remote_created_at < ?";
        query.bounds.emplace_back(std::move(*next));
      }
    }
  } else if (page.section == AiMcpSection::DailyStats) {
    if (request.date_from) {
      where += " AND stat_date >= ?";
      query.bounds.emplace_back(*request.date_from);
    }
    // stat_date is a bare day, so comparing with the last day itself already includes it.
    if (request.date_to) {
      where += " AND stat_date <= ?";
      query.bounds.emplace_back(*request.date_to);
    }
  }
  if (page.section == AiMcpSection::Activity) {
    // A condition that is false for each row keeps the statements valid and gives a total of 0, so
    // the caller needs no separate path. A window that cannot be computed ends the same way and
    // does not open the whole log.
    if (retention_hours == 0) {
      where += " AND 0 = 1";
    } else if (retention_hours != -1) {
      const std::optional<storage::McpLogWindow> window = storage::mcp_log_window(now, retention_hours);
      if (window) {
        where += " AND retention_expires_at >= ? AND remote_created_at >= ?";
        // The expiry bound comes before the creation bound, as in the clause just added.
        query.bounds.emplace_back(window->expires_from);
        query.bounds.emplace_back(window->created_from);
      } else {
        where += " AND 0 = 1";
      }
    }
    // An absent filter equals neither text, so it adds no clause, the same as "all".
    if (request.result_filter == "success") where += " AND is_success = 1";
    if (request.result_filter == "error") where += " AND is_success = 0";
  }
  // The count and the page filter alike; they differ only in the index the
  // search is allowed to use (the page keeps to the index in its order).
  std::string page_where = where;
  const std::optional<std::string> window_start = activity_window_start(page, retention_hours, now);
  std::string_view count_table;
  bool searched = false;
  if (request.search) {
    std::string lowered = unicode_trim_lower(*request.search);
    // A search of nothing but white space is treated as no search, so it can still use the hourly
    // counts below.
    if (!lowered.empty()) {
      searched = true;
      if (page.section == AiMcpSection::Activity) {
        // The row's search text is stored once per distinct text with its
        // folding (see the request log's search texts in the schema): the
        // same text and the same mapping, folded once per text, not per row.
        constexpr std::string_view kTexts =
            " IN (SELECT text_id FROM mcp_request_log_search_texts WHERE account_id = ? AND shop_id = ?"
            " AND instr(COALESCE(folded, qv_unicode_lower(searched)), ?) > 0)";
        // INDEXED BY is binding in SQLite: if the index is gone or cannot serve the statement,
        // preparing fails instead of falling back to another plan. Dropping or renaming the index
        // breaks searches of the log.
        count_table = " INDEXED BY idx_mcp_request_log_search_window";
        where += " AND search_text_id";
        where += kTexts;
        // The unary plus leaves the value as it is but keeps SQLite from using an index for this
        // term.
        page_where += " AND +search_text_id";
        page_where += kTexts;
        // The subquery has its own account and shop placeholders, so both are bound a second time.
        // The search text, added after this branch, fills the third.
        query.bounds.emplace_back(std::string(account_id));
        query.bounds.emplace_back(std::string(shop_id));
      } else {
        // instr looks for the plain text, so "%" and "_" in a search are ordinary characters,
        // which they would not be with LIKE.
        std::string clause = " AND instr(qv_unicode_lower(";
        clause += rules.search;
        clause += "), ?) > 0";
        where += clause;
        page_where += clause;
      }
      query.bounds.emplace_back(std::move(lowered));
    }
  }
  query.count_sql = "SELECT COUNT(*) FROM ";
  query.count_sql += rules.table;
  query.count_sql += count_table;
  query.count_sql += where;
  // Copied before the count may be replaced below. The page statements keep the full list in
  // `bounds` either way.
  query.count_bounds = query.bounds;
  // The hourly counts know only how many rows an hour has, so they can stand in for the count only
  // when nothing narrows the log. A new filter must be added to this condition, or the total would
  // ignore it.
  if (page.section == AiMcpSection::Activity && !searched && !request.connection_id && !request.date_from &&
      !request.date_to && (!request.result_filter || *request.result_filter == "all")) {
    if (retention_hours == -1) {
      query.count_sql = std::string(kWholeLogCountSql);
      query.count_bounds = {std::string(account_id), std::string(shop_id)};
    } else if (window_start) {
      // Has a value here: activity_window_start got a window from the same call with the same
      // arguments, or window_start would be empty.
      const std::optional<storage::McpLogWindow> window = storage::mcp_log_window(now, retention_hours);
      query.count_sql = std::string(kWindowCountSql);
      // The order follows the numbers ?1 to ?5 in kWindowCountSql, where the expiry is ?4 and the
      // next hour ?5.
      query.count_bounds = {std::string(account_id), std::string(shop_id), window->created_from,
                            window->expires_from, *window_start};
    }
  }
  std::string select = "SELECT ";
  select += rules.columns;
  select += " FROM ";
  select += rules.table;
  select += page_where;
  select += " ORDER BY ";
  // Both page statements share columns, filter and bounds and differ only in their order, so
  // either can run with the same list followed by limit and offset.
  query.page_sql = select;
  query.page_sql += rules.order;
  query.page_sql += " LIMIT ? OFFSET ?";
  query.reverse_page_sql = std::move(select);
  query.reverse_page_sql += rules.reverse_order;
  query.reverse_page_sql += " LIMIT ? OFFSET ?";
  query.limit = page.limit;
  query.offset = page.offset;
  return query;
}

std::expected<std::string, SyncErrorCode> read_ai_mcp_workspace(storage::Database& db,
                                                                const sync::LocalAiMcpRequest& request,
                                                                std::string_view account_id,
                                                                std::string_view shop_id,
                                                                AiMcpSection section, time::Instant now) {
  // `section` must be the one that request.section parses to: the statements are built from the
  // parsed page, while the decoder is chosen by this argument.
  const SectionRules& rules = rules_of(section);
  // The guards, the total and the page see one snapshot, so a sync page
  // committing in between cannot make the total disagree with the page.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  const std::array<std::string_view, 1> guarded{rules.checkpoint_resource};
  // Runs before the request is validated, so a forbidden resource is reported as such even when
  // the request also has a malformed field.
  QV_TRY_VOID(storage::require_resources_not_forbidden(db, account_id, shop_id,
                                                       std::span<const std::string_view>(guarded)));
  QV_TRY(const AiMcpPage page, validate_ai_mcp_request(request, account_id, shop_id));
  // Needed before the statements are prepared, since a search puts the function's name into them.
  QV_TRY_VOID(ensure_unicode_lower_function(db));

  QV_TRY(const std::int64_t retention_hours, read_retention_hours(db, account_id, shop_id));
  QV_TRY(const std::optional<std::string> last_success,
         read_last_success(db, account_id, shop_id, rules.checkpoint_resource));
  const AiMcpQuery query = build_ai_mcp_query(page, request, account_id, shop_id, retention_hours, now);

  QV_TRY(storage::Statement count_stmt, storage::prepare_statement(db, query.count_sql));
  int index = 0;
  bind_values(count_stmt, query.count_bounds, index);
  auto count_step = count_stmt.step();
  // An aggregate without GROUP BY gives exactly one row, even over an empty table, so no row is a
  // failure and not a total of 0.
  if (!count_step || *count_step == storage::StepResult::Done) return database_error();
  if (count_stmt.row().type(0) != ColumnType::Integer) return database_error();
  const std::int64_t total = count_stmt.row().integer(0);
  // The window count subtracts one count from two others, so it would fall below zero if the
  // hourly counts and the log rows disagreed.
  if (total < 0) return database_error();

  // A page past the middle is read from the far end, so neither end walks
  // more than half of the rows to its place. The total was counted in this
  // snapshot with the same filter, so the far end's offset is exact.
  const PagePlan plan = plan_page(total, query.limit, query.offset);
  json::Writer items;
  items.begin_array();
  // Counts the refused rows of this page only. They stay in the total and use up places of the
  // page, so a page may hold fewer items than its limit.
  std::uint64_t unopened = 0;
  if (plan.limit > 0) {
    QV_TRY(storage::Statement page_stmt,
           storage::prepare_statement(db, plan.reversed ? query.reverse_page_sql : query.page_sql));
    index = 0;
    // Uses the filter's own bounds, not count_bounds, which may belong to a different count
    // statement.
    bind_values(page_stmt, query.bounds, index);
    page_stmt.bind_int64(++index, plan.limit);
    page_stmt.bind_int64(++index, plan.offset);
    std::vector<std::string> reversed;
    for (;;) {
      auto step = page_stmt.step();
      if (!step) return database_error();
      if (*step == storage::StepResult::Done) break;
      if (!plan.reversed) {
        if (!write_row(items, section, page_stmt.row())) ++unopened;
        continue;
      }
      // Each row gets a writer of its own, because rows arrive last first and a single writer
      // could only append them in that order.
      json::Writer item;
      if (write_row(item, section, page_stmt.row())) {
        reversed.push_back(item.take());
      } else {
        ++unopened;
      }
    }
    // Puts the finished texts back into list order, so the answer does not show which end was
    // read.
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it) items.raw(*it);
  }
  items.end_array();
  // The snapshot may be absent, and then there is nothing to commit here. A failed commit discards
  // the page already built.
  if (snapshot && !snapshot->commit()) return database_error();

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("section", rules.text);
  // Total and unopened go out as decimal strings, limit, offset and retention as JSON numbers.
  w.member("total", std::to_string(total));
  w.member("limit", static_cast<std::uint64_t>(page.limit));
  w.member("offset", static_cast<std::uint64_t>(page.offset));
  w.member("unopened", std::to_string(unopened));
  w.optional_member("lastSuccessAt", last_success);
  w.member("retentionHours", retention_hours);
  w.key("items");
  w.raw(items.text());
  w.end_object();
  return w.take();
}

// Everything that can be refused cheaply comes first. The locks follow in a fixed order: the
// account's operation slot, the shop lock, then the connection. If one step fails, the guards
// already taken release themselves on return.
std::expected<std::string, SyncErrorCode> local_ai_mcp_workspace(const AiMcpServices& services,
                                                                 const sync::LocalAiMcpRequest& request,
                                                                 std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // A section outside the three is refused before anything is locked.
  QV_TRY(const AiMcpSection section, parse_ai_mcp_section(request.section));
  // The location callback is required, while the clock is optional and falls back to the system
  // time.
  if (!services.location) return std::unexpected(SyncErrorCode::Internal);
  QV_TRY(sync::OperationSlotGuard slot, services.shared.operation_slots.acquire_operation_slot(account_id));
  // Shared mode lets several reads of one shop run side by side. The stop token is moved because
  // this is its last use.
  QV_TRY(FairRwLock::Guard shop_lock,
         services.shared.scope_locks.lock(sync::ScopeKey{account_id, shop_id}, FairRwLock::Mode::Shared,
                                          std::move(stop)));
  const sync::AccountStoreLocation location = services.location();
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(location.folders, location.legacy, account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  // Takes over the slot, the lock, the store and its ticket, so they are held together until the
  // answer has been built.
  sync::LocalCommandScope scope(std::move(slot), std::move(shop_lock), std::move(lease.store),
                                std::move(lease.ticket));
  // The clock is read once: every bound of the window comes from it.
  const time::Instant now = services.clock ? services.clock() : time::now();
  return read_ai_mcp_workspace(scope.database(), request, account_id, shop_id, section, now);
}

}  // namespace qv::communications
