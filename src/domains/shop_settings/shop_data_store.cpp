/*
 * Keeps the daily shop statistics in shop_data_projections and answers date-range reads from it as
 * JSON text. On the write side, the projection writer unpacks a typed page and
 * write_shop_data_rows upserts it row by row. On the read side, shop_data_window validates the
 * bounds and paging, then read_local_shop_data_range checks access, counts the matches and maps
 * one page of rows. Both sides depend on one column order, that of kShopDataCounterNames, shared
 * by the SQL builders, the binds and the row mapper. Statements and member keys are built on first
 * use and then kept.
 */
#include "domains/shop_settings/shop_data_store.h"

#include <charconv>
#include <limits>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time.h"
#include "storage/access_guards.h"
#include "storage/row_readers.h"
#include "storage/validators.h"

namespace qv::shop_settings {
namespace {

using storage::Database;
using storage::Row;
using sync::SyncErrorCode;

constexpr std::size_t kCounterCount = kShopDataCounterNames.size();
constexpr std::array<std::string_view, 1> kShopDataResources{"shop-data"};

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }
std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }

// The test subtracts from the maximum because a + b could itself wrap. With a two below the
// maximum and b = 5, the room left is 2, so the result stays at the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Counter names are fixed identifiers from kShopDataCounterNames, never
// input, so the statement is built from them once.
std::string build_upsert_sql() {
  std::string sql = "INSERT INTO shop_data_projections (account_id, shop_id, id";
  for (const std::string_view name : kShopDataCounterNames) {
    sql += ", ";
    sql += name;
  }
  sql += ", social_json, remote_created_at, remote_updated_at, last_synced_at) VALUES (";
  // Three key columns, 67 counters, then social, created and updated make 73 placeholders.
  // CURRENT_TIMESTAMP fills the 74th column, last_synced_at, so nothing is bound for it.
  for (std::size_t i = 0; i < 3 + kCounterCount + 3; ++i) sql += "?, ";
  sql += "CURRENT_TIMESTAMP) ON CONFLICT(account_id, shop_id, id) DO UPDATE SET ";
  auto assign = [&sql](std::string_view name) {
    sql += name;
    sql += " = excluded.";
    sql += name;
  };
  for (const std::string_view name : kShopDataCounterNames) {
    assign(name);
    sql += ", ";
  }
  assign("social_json");
  sql += ", ";
  assign("remote_created_at");
  sql += ", ";
  assign("remote_updated_at");
  sql += ", ";
  // Here excluded holds the CURRENT_TIMESTAMP of the attempted insert, so a replaced row also gets
  // a new sync time.
  assign("last_synced_at");
  // A copy older than the stored row changes nothing, not even last_synced_at. An equal time still
  // overwrites, so syncing the same record again refreshes it.
  sql += " WHERE excluded.remote_updated_at >= shop_data_projections.remote_updated_at";
  return sql;
}

const std::string& upsert_sql() {
  static const std::string sql = build_upsert_sql();
  return sql;
}

// Shared by the count and the page query so that the total describes the very rows being paged.
// The upper bound is exclusive: a row created exactly at the end falls into the next window, and
// adjoining windows never return it twice.
constexpr std::string_view kRangeWhere =
    " FROM shop_data_projections WHERE account_id = ? AND shop_id = ?"
    " AND remote_created_at >= ? AND remote_created_at < ?";

std::string build_count_sql() { return "SELECT COUNT(*)" + std::string(kRangeWhere); }

std::string build_page_sql() {
  std::string sql = "SELECT id";
  for (const std::string_view name : kShopDataCounterNames) {
    sql += ", ";
    sql += name;
  }
  sql += ", social_json, remote_created_at, remote_updated_at, last_synced_at";
  sql += kRangeWhere;
  // The id settles the order of rows with equal creation times; without it, OFFSET paging could
  // repeat or skip some of them. It is unique here, since the upsert's conflict key is account,
  // shop and id.
  sql += " ORDER BY remote_created_at, id LIMIT ? OFFSET ?";
  return sql;
}

const std::string& count_sql() {
  static const std::string sql = build_count_sql();
  return sql;
}

const std::string& page_sql() {
  static const std::string sql = build_page_sql();
  return sql;
}

// `,"key":` for every member of an item after "id", written once.
struct ItemKeys {
  std::array<std::string, kCounterCount> counters;
  std::string social;
  std::string observed_at;
  std::string remote_updated_at;
  std::string last_synced_at;
};

// For the key social this gives a comma, the quoted name and a colon. The leading comma is right
// because each item opens with its id.
std::string member_prefix(std::string_view key) {
  std::string out = ",";
  json::write_string_literal(key, out);
  out += ':';
  return out;
}

const ItemKeys& item_keys() {
  static const ItemKeys keys = [] {
    ItemKeys built;
    for (std::size_t i = 0; i < kCounterCount; ++i) built.counters[i] = member_prefix(shop_data_counter_keys()[i]);
    built.social = member_prefix("social");
    built.observed_at = member_prefix("observedAt");
    built.remote_updated_at = member_prefix("remoteUpdatedAt");
    built.last_synced_at = member_prefix("lastSyncedAt");
    return built;
  }();
  return keys;
}

void append_integer(std::string& out, std::int64_t value) {
  // The longest signed 64-bit value, -9223372036854775808, takes 20 characters, so the conversion
  // always fits and its error code needs no look.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

std::expected<void, SyncErrorCode> append_text_column(std::string& out, const Row& row, int index) {
  QV_TRY(const std::string_view text, storage::row_text_view(row, index));
  json::write_string_literal(text, out);
  return {};
}

// The stored social map: NULL gives null; otherwise one JSON object of
// at most 32,768 bytes whose values are signed 64-bit integers.
std::expected<void, SyncErrorCode> append_social(std::string& out, const Row& row, int index) {
  QV_TRY(const std::optional<std::string_view> text, storage::row_optional_text_view(row, index));
  if (!text) {
    out += "null";
    return {};
  }
  // Measured before parsing, so an oversized text costs no parse.
  if (text->size() > kMaxSocialJsonBytes) return database_error();
  auto parsed = json::parse(*text);
  if (!parsed || !parsed->is_object()) return database_error();
  for (const auto& [key, value] : parsed->as_object()) {
    // A value such as 1.5, a quoted number or one past the signed 64-bit range fails the whole
    // read instead of being dropped from the map.
    if (!value.is_number() || !text::parse_int64(value.number_text())) return database_error();
  }
  // Written anew from the parsed value, so the answer does not depend on the spacing of the stored
  // text.
  json::write_canonical(*parsed, out);
  return {};
}

// One fetched row as its answer object, appended to `out`.
std::expected<void, SyncErrorCode> map_shop_data_row(std::string& out, const Row& row) {
  const ItemKeys& keys = item_keys();
  out += "{\"id\":";
  QV_TRY_VOID(append_text_column(out, row, 0));
  for (std::size_t i = 0; i < kCounterCount; ++i) {
    const int index = static_cast<int>(1 + i);
    // SQLite converts on read and would hand back NULL as 0, so the type is checked first to keep
    // a missing counter from passing as a real zero.
    if (row.type(index) != storage::ColumnType::Integer) return database_error();
    out += keys.counters[i];
    append_integer(out, row.integer(index));
  }
  constexpr int kSocial = static_cast<int>(1 + kCounterCount);
  out += keys.social;
  QV_TRY_VOID(append_social(out, row, kSocial));
  out += keys.observed_at;
  // The answer's observedAt is the column remote_created_at, the same one the window filters and
  // sorts by.
  QV_TRY_VOID(append_text_column(out, row, kSocial + 1));
  out += keys.remote_updated_at;
  QV_TRY_VOID(append_text_column(out, row, kSocial + 2));
  out += keys.last_synced_at;
  QV_TRY_VOID(append_text_column(out, row, kSocial + 3));
  out += '}';
  return {};
}

}  // namespace

// Drops each underscore and raises the lower-case letter after it: total_products_virtual becomes
// totalProductsVirtual and ds_count becomes dsCount. Indexes match kShopDataCounterNames, which
// item_keys relies on to pair keys with columns.
const std::array<std::string, kShopDataCounterNames.size()>& shop_data_counter_keys() {
  static const std::array<std::string, kCounterCount> keys = [] {
    std::array<std::string, kCounterCount> built;
    for (std::size_t i = 0; i < kCounterCount; ++i) {
      bool upper = false;
      for (const char c : kShopDataCounterNames[i]) {
        if (c == '_') {
          upper = true;
          continue;
        }
        built[i] += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        upper = false;
      }
    }
    return built;
  }();
  return keys;
}

// An absent map stays absent while an empty one becomes an empty object, so the two remain
// distinct in storage.
sync::FieldResult<std::optional<std::string>> social_json_text(const std::optional<sync::SocialCounts>& social) {
  if (!social) return std::optional<std::string>();
  std::string out = "{";
  bool first = true;
  for (const auto& [name, count] : *social) {  // the map keeps byte order
    if (!first) out += ',';
    first = false;
    json::write_string_literal(name, out);
    out += ':';
    append_integer(out, count);
  }
  out += '}';
  // The same limit append_social applies on reading, so a text accepted here is not refused for
  // its size later. It covers the finished text, escapes and punctuation included.
  if (out.size() > kMaxSocialJsonBytes) return std::unexpected(SyncErrorCode::ResponseTooLarge);
  return std::optional<std::string>(std::move(out));
}

// Stops at the first failure and opens no transaction of its own, so undoing the rows already
// written is up to the caller's transaction. When a page repeats an id, the later record wins
// unless its update time is older.
std::expected<std::uint64_t, SyncErrorCode> write_shop_data_rows(Database& db, std::string_view account_id,
                                                                 std::string_view shop_id,
                                                                 std::span<const ShopDataRow> rows) {
  std::uint64_t changed = 0;
  for (const ShopDataRow& row : rows) {
    if (row.shop_id != shop_id) return std::unexpected(SyncErrorCode::InvalidResponse);
    QV_TRY(const std::optional<std::string> social, social_json_text(row.social));
    auto stmt = db.prepare_cached(upsert_sql());
    if (!stmt) return database_error();
    // Parameters count from 1: the keys take 1 to 3, the counters 4 to 70, then social 71, created
    // 72 and updated 73. The order must follow the column list of build_upsert_sql.
    int index = 0;
    stmt->bind(++index, account_id);
    stmt->bind(++index, shop_id);
    stmt->bind(++index, row.id);
    for (const std::int64_t counter : row.counters) stmt->bind(++index, counter);
    stmt->bind(++index, social);
    stmt->bind(++index, row.created_at);
    stmt->bind(++index, row.updated_at);
    if (!stmt->run()) return database_error();
    // Zero when the stored row was newer, so the result counts rows inserted or replaced, not rows
    // received.
    const std::int64_t written = db.changes();
    if (written < 0) return database_error();
    changed = saturating_add(changed, static_cast<std::uint64_t>(written));
  }
  return changed;
}

sync::ProjectionWriter shop_data_projection_writer() {
  return [](Database& db, const sync::PageContext& context, const sync::TypedPage& page,
            sync::RejectionCounts&) -> std::expected<std::uint64_t, SyncErrorCode> {
    // Null when the page holds rows of another type, which means the writer was paired with the
    // wrong parser. The rejection counts go unused, as a bad row here fails the write rather than
    // being skipped.
    const auto* rows = page.rows_as<ShopDataRow>();
    if (rows == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);
    return write_shop_data_rows(db, context.account_id, context.shop_id, *rows);
  };
}

std::expected<ShopDataWindow, SyncErrorCode> shop_data_window(std::string_view from, std::string_view to,
                                                              std::optional<std::uint32_t> limit,
                                                              std::optional<std::uint32_t> offset) {
  QV_TRY(const time::Instant start, storage::parse_date_range_bound(from));
  QV_TRY(const time::Instant end, storage::parse_date_range_bound(to));
  // Equal bounds are refused too, since a range with an exclusive end would hold nothing.
  if (!(start < end)) return invalid_request();
  // At full precision: whole seconds past the limit, or exactly the limit
  // and any fraction more, is too long.
  const std::int64_t whole = end.seconds - start.seconds;
  // With a start at 10.2 s, an end 0.3 s past the limit has equal whole seconds but more nanos and
  // is refused. With a start at 10.5 s and an end at 10.2 s plus the limit, the span is 0.3 s
  // short of it and passes.
  if (whole > kMaxShopDataWindowSeconds || (whole == kMaxShopDataWindowSeconds && end.nanos > start.nanos)) {
    return invalid_request();
  }
  ShopDataWindow window;
  window.limit = limit.value_or(kDefaultShopDataPageLimit);
  window.offset = offset.value_or(0);
  // An explicit limit of 0 is refused; the default stands in only when no limit was given.
  if (window.limit == 0 || window.limit > kMaxShopDataPageLimit || window.offset > kMaxShopDataPageOffset) {
    return invalid_request();
  }
  auto from_text = time::format_utc_millis(start);
  auto to_text = time::format_utc_millis(end);
  // A bound outside years 0000..9999 once in UTC cannot be compared with
  // stored times.
  if (!from_text || !to_text) return invalid_request();
  window.from = std::move(*from_text);
  window.to = std::move(*to_text);
  return window;
}

std::expected<std::string, SyncErrorCode> read_local_shop_data_range(Database& db, std::string_view account_id,
                                                                      std::string_view shop_id,
                                                                      const ShopDataWindow& window) {
  // Both guards come before any query on the statistics, so a shop that is not linked or a
  // forbidden resource yields an error and not even a total.
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  QV_TRY_VOID(storage::require_resources_not_forbidden(db, account_id, shop_id, kShopDataResources));
  std::uint64_t total = 0;
  {
    auto stmt = db.prepare_cached(count_sql());
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id, window.from, window.to);
    // The total ignores limit and offset: with 25 matches, limit 10 and offset 20, it is 25 while
    // the items number 5.
    QV_TRY(total, storage::read_one_row(*stmt, [](const Row& row) { return storage::row_unsigned(row, 0); }));
  }

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("from", window.from);
  w.member("to", window.to);
  w.member("total", total);
  w.member("limit", std::uint64_t{window.limit});
  w.member("offset", std::uint64_t{window.offset});
  std::string items = "[";
  auto stmt = db.prepare_cached(page_sql());
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id, window.from, window.to, static_cast<std::int64_t>(window.limit),
                 static_cast<std::int64_t>(window.offset));
  bool first = true;
  for (;;) {
    auto step = stmt->step();
    // A failure partway through drops the whole answer; a shortened list is never returned as if
    // complete.
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    if (!first) items += ',';
    first = false;
    QV_TRY_VOID(map_shop_data_row(items, stmt->row()));
  }
  items += ']';
  // The text goes in unescaped, so it must already be complete JSON. With no matching rows it is
  // an empty array.
  w.key("items").raw(items);
  w.end_object();
  return w.take();
}

// Copies of the two texts read_local_shop_data_range runs, the count first and then the page.
std::array<std::string, 2> shop_data_range_statements() { return {count_sql(), page_sql()}; }

}  // namespace qv::shop_settings
