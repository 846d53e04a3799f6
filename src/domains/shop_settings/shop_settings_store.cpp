/*
 * Moves shop settings and custom codes from parsed sync pages into two projection tables, and
 * builds one JSON answer from the stored rows. On the way in, a writer lambda unpacks the typed
 * page and passes its rows to a row writer, which runs its statements on the given connection and
 * sums the changed counts. Custom codes need a fixed order per record: the age check against its
 * own row, then deletion or the clearing of its path, then the upsert. On the way out, each column
 * is checked as it is decoded, so one bad value fails the whole read instead of giving a partial
 * answer.
 */
#include "domains/shop_settings/shop_settings_store.h"

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/json.h"
#include "storage/access_guards.h"
#include "storage/row_readers.h"

namespace qv::shop_settings {
namespace {

using storage::Database;
using storage::Row;
using sync::SyncErrorCode;

// The 25 placeholders are positional, so their order must stay in step with the bind_all call in
// write_shop_settings_rows. The conflict key is account and shop without the id, so a record that
// arrives under another id replaces the stored one. When the closing WHERE is false, SQLite skips
// the update without an error and reports no changed row.
constexpr std::string_view kShopSettingsUpsertSql =
    "INSERT INTO shop_settings_projections ("
    " account_id, shop_id, id, name, title, description, language, home, domain,"
    " icon_url, is_active, is_official, license, business_model, restriction,"
    " support_mode, capacity_kb, expire_at, info_json, options_json, theme_json,"
    " currencies_json, countries_json, remote_created_at, remote_updated_at,"
    " last_synced_at"
    ") VALUES ("
    " ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?,"
    " CURRENT_TIMESTAMP"
    ") ON CONFLICT(account_id, shop_id) DO UPDATE SET"
    " id = excluded.id, name = excluded.name, title = excluded.title,"
    " description = excluded.description, language = excluded.language,"
    " home = excluded.home, domain = excluded.domain, icon_url = excluded.icon_url,"
    " is_active = excluded.is_active, is_official = excluded.is_official,"
    " license = excluded.license, business_model = excluded.business_model,"
    " restriction = excluded.restriction, support_mode = excluded.support_mode,"
    " capacity_kb = excluded.capacity_kb, expire_at = excluded.expire_at,"
    " info_json = excluded.info_json, options_json = excluded.options_json,"
    " theme_json = excluded.theme_json, currencies_json = excluded.currencies_json,"
    " countries_json = excluded.countries_json,"
    " remote_created_at = excluded.remote_created_at,"
    " remote_updated_at = excluded.remote_updated_at,"
    " last_synced_at = excluded.last_synced_at"
    " WHERE excluded.remote_updated_at >= shop_settings_projections.remote_updated_at";

// The conflict target covers only the key with the id. A clash on the path key is not caught by it
// and would fail the statement, which is why clear_path has to run before this upsert.
constexpr std::string_view kCustomCodeUpsertSql =
    "INSERT INTO custom_code_projections ("
    " account_id, shop_id, id, path, head, body_start, body_end,"
    " remote_created_at, remote_updated_at, last_synced_at"
    ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    " path = excluded.path, head = excluded.head,"
    " body_start = excluded.body_start, body_end = excluded.body_end,"
    " remote_created_at = excluded.remote_created_at,"
    " remote_updated_at = excluded.remote_updated_at,"
    " last_synced_at = excluded.last_synced_at"
    " WHERE excluded.remote_updated_at >= custom_code_projections.remote_updated_at";

// The strict comparison is the counterpart of the >= in the upsert. With a stored and an incoming
// time that are equal this answers 0, the record goes on, and the upsert rewrites the row.
constexpr std::string_view kCustomCodeOwnRowNewerSql =
    "SELECT EXISTS (SELECT 1 FROM custom_code_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3 AND remote_updated_at > ?4)";
// The one row of another id that holds the path (the UNIQUE key allows no
// more), with whether it is newer than the record.
constexpr std::string_view kCustomCodePathHolderSql =
    "SELECT id, remote_updated_at > ?4 FROM custom_code_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND path = ?3 AND id <> ?5";
// Has no time condition of its own, so a caller must settle which side is newer before running it.
// It serves both deleted records and rows that give up their path.
constexpr std::string_view kCustomCodeDeleteSql =
    "DELETE FROM custom_code_projections WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3";

// The column order is a contract with settings_record, which reads by index from 0 (id) to 23
// (last_synced_at). A column added in the middle shifts each index after it.
constexpr std::string_view kShopSettingsReadSql =
    "SELECT id, name, title, description, language, home, domain, icon_url, is_active,"
    " is_official, license, business_model, restriction, support_mode, capacity_kb, expire_at,"
    " info_json, options_json, theme_json, currencies_json, countries_json, remote_created_at,"
    " remote_updated_at, last_synced_at"
    " FROM shop_settings_projections WHERE account_id = ? AND shop_id = ?";
// Columns 0 to 3 are read by index in shop_wide_code. The path is bound as a parameter, and at
// most one row can match because a path is unique within a shop.
constexpr std::string_view kShopWideCodeReadSql =
    "SELECT head, body_start, body_end, remote_updated_at"
    " FROM custom_code_projections WHERE account_id = ? AND shop_id = ? AND path = ?";
// A checkpoint row alone is not enough: one whose last_success_at is still NULL does not match, so
// a resource that was tried but never succeeded reads as not synced.
constexpr std::string_view kCustomCodesSyncedSql =
    "SELECT 1 FROM sync_checkpoints"
    " WHERE account_id = ? AND shop_id = ? AND resource = ? AND last_success_at IS NOT NULL LIMIT 1";

constexpr std::string_view kShopWidePath = "*";
// The resources whose forbidden state refuses the local read. Only "shop" is listed, so this check
// does not ask about "custom-codes".
constexpr std::array<std::string_view, 1> kShopSettingsResources{"shop"};

// Returns the bare std::unexpected, which converts to std::expected of whatever value type the
// calling function has, so one helper serves them all.
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }
std::unexpected<SyncErrorCode> invalid_response() { return std::unexpected(SyncErrorCode::InvalidResponse); }

// Compares before adding, because an unsigned sum would wrap to a small number. With a one below
// the maximum and b = 3, the room left is 1, 3 is more than that, and the maximum is returned.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The count is read straight after the run, since the next statement that writes on this
// connection would replace it. A negative count is refused before the cast, which would otherwise
// turn -1 into a huge unsigned number.
std::expected<std::uint64_t, SyncErrorCode> run_counted(storage::Statement& stmt, Database& db) {
  if (!stmt.run()) return database_error();
  const std::int64_t changed = db.changes();
  if (changed < 0) return database_error();
  return static_cast<std::uint64_t>(changed);
}

// Meant for SELECT EXISTS statements, which answer exactly one row whether or not anything
// matches. Reaching the end without a row is therefore a failure and not a "no".
std::expected<bool, SyncErrorCode> read_exists(storage::Statement& stmt) {
  auto step = stmt.step();
  if (!step || *step != storage::StepResult::Row) return database_error();
  return stmt.row().integer(0) != 0;
}

// Expects the path to be free already: the caller runs clear_path first. The result is 1 for a row
// inserted or replaced and 0 when the time condition kept the stored one.
std::expected<std::uint64_t, SyncErrorCode> upsert_custom_code(Database& db, std::string_view account_id,
                                                               std::string_view shop_id, const CustomCodeRow& row) {
  auto stmt = db.prepare_cached(kCustomCodeUpsertSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id, row.id, row.path, row.head, row.body_start, row.body_end, row.created_at,
                 row.updated_at);
  return run_counted(*stmt, db);
}

// What this page has written so far: path -> the id that holds it.
using PagePaths = std::map<std::string, std::string, std::less<>>;

// An id that is not stored yet gives false, so a new record passes. Running this before clear_path
// keeps an outdated record from removing the row that holds its path and then failing to take its
// place.
std::expected<bool, SyncErrorCode> own_row_newer(Database& db, std::string_view account_id,
                                                 std::string_view shop_id, const CustomCodeRow& row) {
  auto own = db.prepare_cached(kCustomCodeOwnRowNewerSql);
  if (!own) return database_error();
  own->bind_all(account_id, shop_id, row.id, row.updated_at);
  return read_exists(*own);
}

// Makes room for a live row under its path. False: a newer row of another
// id holds the path, and the row is to be left out.
std::expected<bool, SyncErrorCode> clear_path(Database& db, std::string_view account_id, std::string_view shop_id,
                                              const CustomCodeRow& row, const PagePaths& page_paths) {
  // Kept as an owned string because the text in the row belongs to the select, which goes out of
  // scope before the delete binds this id.
  std::optional<std::string> holder;
  bool holder_newer = false;
  {
    // The inner block lets go of the select before the delete on the same table is prepared.
    auto stmt = db.prepare_cached(kCustomCodePathHolderSql);
    if (!stmt) return database_error();
    stmt->bind(1, account_id);
    stmt->bind(2, shop_id);
    stmt->bind(3, row.path);
    stmt->bind(4, row.updated_at);
    stmt->bind(5, row.id);
    auto step = stmt->step();
    if (!step) return database_error();
    // No other id holds the path, so there is nothing to remove. A row of the record's own id is
    // excluded by the query and is left for the upsert to update.
    if (*step == storage::StepResult::Done) return true;
    QV_TRY(holder, storage::row_text(stmt->row(), 0));
    holder_newer = stmt->row().integer(1) != 0;
  }
  const auto written = page_paths.find(row.path);
  // Lets the later record of a page win even when its time is older. If the page wrote A at "/x"
  // with 12:00 and then brings B at "/x" with 11:00, the holder A is newer but was written by this
  // page, so A is removed and B is stored. Map entries are not dropped when an id later moves or
  // is deleted, so the recorded id must also equal the current holder.
  const bool written_this_page = written != page_paths.end() && written->second == *holder;
  if (holder_newer && !written_this_page) return false;
  auto remove = db.prepare_cached(kCustomCodeDeleteSql);
  if (!remove) return database_error();
  remove->bind_all(account_id, shop_id, *holder);
  if (!remove->run()) return database_error();
  return true;
}

// ---- Reading

std::expected<std::optional<std::string_view>, SyncErrorCode> optional_text_column(const Row& row, int index) {
  return storage::row_optional_text_view(row, index);
}

// Strict on purpose of the answer's type: a NULL, a text or an integer such as 2 is a Database
// error and is not read as true.
std::expected<bool, SyncErrorCode> flag_column(const Row& row, int index) {
  if (row.type(index) != storage::ColumnType::Integer) return database_error();
  const std::int64_t value = row.integer(index);
  if (value != 0 && value != 1) return database_error();
  return value == 1;
}

// Accepts only NULL or a stored Real; an Integer is refused too. Infinity is rejected here because
// JSON has no number for it, and the caller writes the value as bare number text.
std::expected<std::optional<double>, SyncErrorCode> capacity_column(const Row& row, int index) {
  const storage::ColumnType type = row.type(index);
  if (type == storage::ColumnType::Null) return std::optional<double>();
  if (type != storage::ColumnType::Real) return database_error();
  const double value = row.real(index);
  if (!std::isfinite(value)) return database_error();
  return std::optional<double>(value);
}

// NULL: none; otherwise the stored text parsed as JSON.
std::expected<std::optional<json::Value>, SyncErrorCode> json_column(const Row& row, int index) {
  QV_TRY(const std::optional<std::string_view> text, storage::row_optional_text_view(row, index));
  if (!text) return std::optional<json::Value>();
  auto parsed = json::parse(*text);
  if (!parsed) return database_error();
  return std::optional<json::Value>(std::move(*parsed));
}

// An absent value is written as an explicit null, so the key is present in the object either way.
void write_optional_text(json::Writer& w, std::string_view key, const std::optional<std::string_view>& text) {
  if (text) {
    w.member(key, *text);
  } else {
    w.member_null(key);
  }
}

// The settings record as its answer object, decoded column by column.
std::expected<std::string, SyncErrorCode> settings_record(const Row& row) {
  // An error in any column returns at once through QV_TRY and the half-built object is dropped
  // with the writer. The text views point into the current row, so each is written out before the
  // statement can move on.
  json::Writer w;
  w.begin_object();
  QV_TRY(const std::string_view id, storage::row_text_view(row, 0));
  w.member("id", id);
  QV_TRY(const std::string_view name, storage::row_text_view(row, 1));
  w.member("name", name);
  QV_TRY(const std::string_view title, storage::row_text_view(row, 2));
  w.member("title", title);
  // Pairs a column index of kShopSettingsReadSql with its answer key. For {7, "iconUrl"}, index 7
  // is icon_url, the eighth selected column. The loop also fixes the order of the keys in the
  // answer.
  static constexpr std::array<std::pair<int, std::string_view>, 5> kTexts{
      {{3, "description"}, {4, "language"}, {5, "home"}, {6, "domain"}, {7, "iconUrl"}}};
  for (const auto& [index, key] : kTexts) {
    QV_TRY(const auto text, optional_text_column(row, index));
    write_optional_text(w, key, text);
  }
  QV_TRY(const bool active, flag_column(row, 8));
  w.member("isActive", active);
  QV_TRY(const bool official, flag_column(row, 9));
  w.member("isOfficial", official);
  // These values pass through as stored text; they are not compared with a list of known values at
  // this point.
  static constexpr std::array<std::pair<int, std::string_view>, 4> kEnums{
      {{10, "license"}, {11, "businessModel"}, {12, "restriction"}, {13, "supportMode"}}};
  for (const auto& [index, key] : kEnums) {
    QV_TRY(const auto text, optional_text_column(row, index));
    write_optional_text(w, key, text);
  }
  QV_TRY(const std::optional<double> capacity, capacity_column(row, 14));
  if (capacity) {
    // Shortest round-trip text; a whole value below 1e16 keeps ".0" and
    // larger ones take an exponent, so the text is always a JSON number.
    w.key("capacityKb").number_text(json::shortest_double_text(*capacity));
  } else {
    w.member_null("capacityKb");
  }
  QV_TRY(const auto expire_at, optional_text_column(row, 15));
  write_optional_text(w, "expireAt", expire_at);
  // The stored documents are parsed and written again rather than spliced in as text, so malformed
  // text becomes a Database error and cannot break the surrounding object.
  static constexpr std::array<std::pair<int, std::string_view>, 5> kDocuments{
      {{16, "info"}, {17, "options"}, {18, "theme"}, {19, "currencies"}, {20, "countries"}}};
  for (const auto& [index, key] : kDocuments) {
    QV_TRY(const std::optional<json::Value> document, json_column(row, index));
    if (document) {
      w.member(key, *document);
    } else {
      w.member_null(key);
    }
  }
  // The creation time may be NULL, while the update time and the sync time below are read as
  // required text.
  QV_TRY(const auto created_at, optional_text_column(row, 21));
  write_optional_text(w, "remoteCreatedAt", created_at);
  QV_TRY(const std::string_view updated_at, storage::row_text_view(row, 22));
  w.member("remoteUpdatedAt", updated_at);
  QV_TRY(const std::string_view synced_at, storage::row_text_view(row, 23));
  w.member("lastSyncedAt", synced_at);
  w.end_object();
  return w.take();
}

// Uses the index order of kShopWideCodeReadSql, which differs from the settings query: here the
// update time is column 3. The three parts may each be null.
std::expected<std::string, SyncErrorCode> shop_wide_code(const Row& row) {
  json::Writer w;
  w.begin_object();
  static constexpr std::array<std::pair<int, std::string_view>, 3> kParts{
      {{0, "head"}, {1, "bodyStart"}, {2, "bodyEnd"}}};
  for (const auto& [index, key] : kParts) {
    QV_TRY(const auto text, optional_text_column(row, index));
    write_optional_text(w, key, text);
  }
  QV_TRY(const std::string_view updated_at, storage::row_text_view(row, 3));
  w.member("remoteUpdatedAt", updated_at);
  w.end_object();
  return w.take();
}

// The one row of `sql` as its answer text, or "null" when there is none.
template <class Map>
std::expected<std::string, SyncErrorCode> optional_answer(Database& db, std::string_view sql, Map&& map,
                                                          const auto&... args) {
  // The arguments are bound in the order given, so they must follow the placeholders of the query.
  // The mapper runs while the statement is still alive and must return owned text, because the row
  // ends with this function.
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  stmt->bind_all(args...);
  auto step = stmt->step();
  if (!step) return database_error();
  // This is the JSON literal, not a marker string: read_local_shop_settings puts it into the
  // answer unchanged.
  if (*step == storage::StepResult::Done) return std::string("null");
  return map(stmt->row());
}

}  // namespace

// The shop check is made row by row, so an InvalidResponse or Database result can come after
// earlier rows were written. Undoing those is up to the caller's transaction. An empty span
// returns 0.
std::expected<std::uint64_t, SyncErrorCode> write_shop_settings_rows(Database& db, std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::span<const ShopSettingsRow> rows) {
  std::uint64_t changed = 0;
  for (const ShopSettingsRow& row : rows) {
    if (row.shop_id != shop_id) return invalid_response();
    auto stmt = db.prepare_cached(kShopSettingsUpsertSql);
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id, row.id, row.name, row.title, row.description, row.language, row.home,
                   row.domain, row.icon_url, row.is_active, row.is_official, row.license, row.business_model,
                   row.restriction, row.support_mode, row.capacity_kb, row.expire_at, row.info_json,
                   row.options_json, row.theme_json, row.currencies_json, row.countries_json,
                   row.remote_created_at, row.remote_updated_at);
    QV_TRY(const std::uint64_t written, run_counted(*stmt, db));
    changed = saturating_add(changed, written);
  }
  return changed;
}

std::expected<std::uint64_t, SyncErrorCode> write_custom_code_rows(Database& db, std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::span<const CustomCodeRow> rows,
                                                                   sync::RejectionCounts& left_out) {
  // The whole page is checked before the first write, so a row of another shop in last place is
  // still found before anything changes.
  for (const CustomCodeRow& row : rows) {
    if (row.shop_id != shop_id) return invalid_response();
  }
  std::uint64_t changed = 0;
  // Lives for one call only, so rows written by earlier pages get no special treatment in
  // clear_path.
  PagePaths page_paths;
  for (const CustomCodeRow& row : rows) {
    // An older copy changes nothing, a deletion included.
    QV_TRY(const bool stale, own_row_newer(db, account_id, shop_id, row));
    // Skipped without a warning, and the path map stays as it was. The same holds for a deletion
    // that is older than the stored row.
    if (stale) continue;
    if (row.tombstone) {
      // A deleted snippet must not stay live: a theme save sends the
      // shop-wide one back to the storefront.
      auto remove = db.prepare_cached(kCustomCodeDeleteSql);
      if (!remove) return database_error();
      remove->bind_all(account_id, shop_id, row.id);
      // Deleting an id that is not stored is no error; it adds 0.
      QV_TRY(const std::uint64_t removed, run_counted(*remove, db));
      changed = saturating_add(changed, removed);
      continue;
    }
    QV_TRY(const bool room, clear_path(db, account_id, shop_id, row, page_paths));
    if (!room) {
      // A path conflict costs only this record: it is counted and the loop goes on with the rest
      // of the page.
      QV_TRY_VOID(sync::count_page_warning(left_out, sync::kWarningInvalidServerResponse));
      continue;
    }
    QV_TRY(const std::uint64_t written, upsert_custom_code(db, account_id, shop_id, row));
    // Recorded only if the upsert changed a row, so the map claims no path this page did not
    // write. Overwriting the entry matters when three records share a path: after B replaces A the
    // entry must name B, or a third, older record would be left out.
    if (written > 0) page_paths.insert_or_assign(row.path, row.id);
    changed = saturating_add(changed, written);
  }
  return changed;
}

// The markers copy their values out of the rows in the loop, so the loop has to come before the
// rows are moved into the typed page.
sync::PageParser shop_settings_page_parser() {
  return [](std::span<const json::Value> records,
            const sync::PageParseContext& context) -> sync::FieldResult<sync::TypedPage> {
    QV_TRY(ParsedPage<ShopSettingsRow> page, parse_shop_settings_page(records, context.shop_id));
    sync::TypedPage typed;
    typed.rejections = std::move(page.rejections);
    for (const ShopSettingsRow& row : page.rows) typed.markers.emplace_back(row.id, row.remote_updated_at);
    typed.rows = std::move(page.rows);
    return typed;
  };
}

// A page that holds another row type gives a null pointer and ends as InvalidRequest before any
// statement runs. The rejection counts are unnamed because the settings writer leaves no record
// out.
sync::ProjectionWriter shop_settings_projection_writer() {
  return [](Database& db, const sync::PageContext& context, const sync::TypedPage& page,
            sync::RejectionCounts&) -> std::expected<std::uint64_t, SyncErrorCode> {
    const auto* rows = page.rows_as<ShopSettingsRow>();
    if (rows == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);
    return write_shop_settings_rows(db, context.account_id, context.shop_id, *rows);
  };
}

// Unlike the settings writer, this one passes the rejection counts on, since a path conflict can
// leave a record out.
sync::ProjectionWriter custom_codes_projection_writer() {
  return [](Database& db, const sync::PageContext& context, const sync::TypedPage& page,
            sync::RejectionCounts& left_out) -> std::expected<std::uint64_t, SyncErrorCode> {
    const auto* rows = page.rows_as<CustomCodeRow>();
    if (rows == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);
    return write_custom_code_rows(db, context.account_id, context.shop_id, *rows, left_out);
  };
}

// Both guards run before any projection is read, so a shop that is not linked or is forbidden gets
// an error and no stored data. Missing rows are not an error: with neither a settings row nor a
// shop-wide snippet, both members are null.
std::expected<std::string, SyncErrorCode> read_local_shop_settings(Database& db, std::string_view account_id,
                                                                    std::string_view shop_id) {
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  QV_TRY_VOID(storage::require_resources_not_forbidden(db, account_id, shop_id, kShopSettingsResources));
  QV_TRY(const std::string settings, optional_answer(db, kShopSettingsReadSql, settings_record, account_id, shop_id));
  QV_TRY(const std::string code,
         optional_answer(db, kShopWideCodeReadSql, shop_wide_code, account_id, shop_id, kShopWidePath));
  auto synced_stmt = db.prepare_cached(kCustomCodesSyncedSql);
  if (!synced_stmt) return database_error();
  synced_stmt->bind_all(account_id, shop_id, std::string_view("custom-codes"));
  auto step = synced_stmt->step();
  if (!step) return database_error();
  // Only a failed step is an error; finding no row is the normal answer for false. This flag lets
  // a reader tell a missing snippet after a successful sync from one that was not synced yet.
  const bool synced = *step == storage::StepResult::Row;

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  // Both strings are finished JSON, an object or null. Written with member they would be quoted
  // and escaped as text.
  w.key("settings").raw(settings);
  w.key("customCode").raw(code);
  w.member("customCodeSynced", synced);
  w.end_object();
  return w.take();
}

}  // namespace qv::shop_settings
