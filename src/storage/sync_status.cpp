/*
 * Collects a shop's whole sync state in one read transaction and writes it as JSON. Both
 * load_sync_status overloads lead to load_status and differ only in whether the count of local
 * records may come from a cache. The runs are read before the resources, because the id of the
 * chosen run decides which phases and counters the resources show. A failing step ends the load
 * with its error, except that an event row that cannot be mapped is left out. The writers work on
 * the filled structs alone and never reach the database.
 */
#include "storage/sync_status.h"

#include <charconv>
#include <cmath>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "storage/access_guards.h"
#include "storage/row_readers.h"
#include "storage/statement_steps.h"

namespace qv::storage {
namespace {

constexpr auto kDatabase = SyncErrorCode::Database;

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(kDatabase); }

// The mirrored records of the scope: triggers keep one count per counted
// table (the live raw records and every row of the projection tables), so
// the read costs the same whatever the size of the mirror.
constexpr std::string_view kLocalRecordsSql =
    "SELECT COALESCE(SUM(record_count), 0) FROM local_record_counts"
    " WHERE account_id = ? AND shop_id = ?";

constexpr std::string_view kPreferencesSql =
    "SELECT revision, next_run_at FROM sync_preferences WHERE account_id = ? AND shop_id = ?";

// Three statuses make a run active. kLastRunSql excludes the same three, so a new unfinished
// status must be added to both lists, or such a run would show up as the last one. Both queries
// must also keep the same column order, since map_run_row reads either.
constexpr std::string_view kActiveRunSql =
    "SELECT id, \"trigger\", status, progress, records_changed, records_deleted,"
    " downloaded_bytes, started_at, completed_at, next_retry_at, error_code FROM sync_runs"
    " WHERE account_id = ? AND shop_id = ? AND status IN ('queued', 'running', 'waiting_retry')"
    " ORDER BY created_at DESC, rowid DESC LIMIT 1";

// Runs without a completion time come after every run that has one. Both
// times have whole seconds only, so a failed run and the next run that ends
// in the same second tie on them; the rowid breaks the tie, since a scope's
// runs are written one after another and a later row is the later run.
constexpr std::string_view kLastRunSql =
    "SELECT id, \"trigger\", status, progress, records_changed, records_deleted,"
    " downloaded_bytes, started_at, completed_at, next_retry_at, error_code FROM sync_runs"
    " WHERE account_id = ? AND shop_id = ?"
    " AND status NOT IN ('queued', 'running', 'waiting_retry')"
    " ORDER BY completed_at IS NULL, completed_at DESC, created_at DESC, rowid DESC LIMIT 1";

// Joined values are kept as stored (a NULL in a required column then fails
// the read); only a missing run row falls back to the checkpoint.
constexpr std::string_view kResourcesSql =
    "SELECT c.resource,"
    " CASE WHEN r.run_id IS NOT NULL THEN r.phase"
    "      WHEN c.error_code IS NOT NULL THEN 'failed'"
    "      WHEN c.last_success_at IS NOT NULL THEN 'complete'"
    "      ELSE 'waiting' END,"
    " CASE WHEN r.run_id IS NOT NULL THEN r.completed ELSE 0 END,"
    " r.total,"
    " CASE WHEN r.run_id IS NOT NULL THEN r.pages_applied ELSE 0 END,"
    " CASE WHEN r.run_id IS NOT NULL THEN r.warning_count ELSE 0 END,"
    " r.next_retry_at,"
    " COALESCE(r.error_code, c.error_code),"
    " r.run_id IS NOT NULL"
    " FROM sync_checkpoints AS c"
    " LEFT JOIN sync_run_resources AS r ON r.run_id = ?3 AND r.resource = c.resource"
    " WHERE c.account_id = ?1 AND c.shop_id = ?2"
    " ORDER BY c.resource";

// The two plain marks take numbers 1 and 2, so the limit is the third bound value. The highest ids
// come first.
constexpr std::string_view kEventsSql =
    "SELECT id, run_id, resource, level, code, stage, affected_records, page_offset,"
    " occurred_at FROM sync_events WHERE account_id = ? AND shop_id = ?"
    " ORDER BY id DESC LIMIT ?3";

constexpr std::string_view kPendingChangesSql =
    "SELECT COUNT(*) FROM sync_conflicts"
    " WHERE account_id = ? AND shop_id = ? AND status = 'open'";

// A run that finished with warnings counts as complete.
constexpr std::string_view kLastCompletedSql =
    "SELECT MAX(completed_at) FROM sync_runs WHERE account_id = ?1 AND shop_id = ?2"
    " AND (status = 'succeeded' OR error_code = ?3)";

// Columns are read by position. The times and the error code may be NULL; a NULL in another column
// fails the whole status, unlike a bad event row.
RowResult<SyncRunSummary> map_run_row(const Row& row) {
  SyncRunSummary run;
  QV_TRY(run.id, row_text(row, 0));
  QV_TRY(run.trigger, row_text(row, 1));
  QV_TRY(run.status, row_text(row, 2));
  QV_TRY(run.progress, row_real(row, 3));
  QV_TRY(run.records_changed, row_unsigned(row, 4));
  QV_TRY(run.records_deleted, row_unsigned(row, 5));
  QV_TRY(run.downloaded_bytes, row_unsigned(row, 6));
  QV_TRY(run.started_at, row_optional_text(row, 7));
  QV_TRY(run.completed_at, row_optional_text(row, 8));
  QV_TRY(run.next_retry_at, row_optional_text(row, 9));
  QV_TRY(run.error_code, row_optional_text(row, 10));
  return run;
}

RowResult<SyncEventRecord> map_event_row(const Row& row) {
  SyncEventRecord event;
  QV_TRY(const std::uint64_t id, row_unsigned(row, 0));
  // The numeric row id becomes a text id: 42 reads as "sync-event-42".
  event.id = "sync-event-" + std::to_string(id);
  QV_TRY(event.run_id, row_text(row, 1));
  QV_TRY(event.resource, row_optional_text(row, 2));
  QV_TRY(event.level, row_text(row, 3));
  QV_TRY(event.code, row_text(row, 4));
  QV_TRY(event.stage, row_text(row, 5));
  QV_TRY(event.affected_records, row_unsigned(row, 6));
  QV_TRY(event.page_offset, row_optional_unsigned(row, 7));
  QV_TRY(event.occurred_at, row_text(row, 8));
  return event;
}

RowResult<std::optional<SyncRunSummary>> read_run(Database& db, std::string_view sql,
                                                  std::string_view account_id,
                                                  std::string_view shop_id) {
  QV_TRY(Statement stmt, prepare_statement(db, sql));
  stmt.bind_all(account_id, shop_id);
  // No matching row is an ordinary result and gives an empty run, as for a shop that has never
  // been synchronized.
  return read_optional_row(stmt, map_run_row);
}

// Steps through the journal rows; a row that cannot be read is skipped, a
// failing step fails the read.
RowResult<std::vector<SyncEventRecord>> read_events(Database& db, std::string_view account_id,
                                                    std::string_view shop_id) {
  QV_TRY(Statement stmt, prepare_statement(db, kEventsSql));
  stmt.bind_all(account_id, shop_id, static_cast<std::int64_t>(kSyncStatusEventLimit));
  std::vector<SyncEventRecord> events;
  for (;;) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == StepResult::Done) break;
    // The limit is applied by the query, before this test, so a skipped row is not replaced by an
    // older one and the list comes out shorter.
    if (auto event = map_event_row(stmt.row())) events.push_back(std::move(*event));
  }
  return events;
}

// Serves the two counting queries. An aggregate without GROUP BY returns one row even when nothing
// matches, so a scope without records or conflicts reads as 0 and not as a missing row.
RowResult<std::uint64_t> first_unsigned(const Row& row) { return row_unsigned(row, 0); }

struct ScopePreferences {
  std::uint64_t revision = 0;
  std::optional<std::string> next_run_at;
};

RowResult<ScopePreferences> map_preferences_row(const Row& row) {
  ScopePreferences preferences;
  QV_TRY(preferences.revision, row_unsigned(row, 0));
  QV_TRY(preferences.next_run_at, row_optional_text(row, 1));
  return preferences;
}

// Shortest round-trip text, with ".0" added to a whole number so the value
// reads as a floating-point number.
void write_progress(json::Writer& w, double progress) {
  w.key("progress");
  // JSON has no notation for NaN or infinity, so these are written as null.
  if (!std::isfinite(progress)) {
    w.null();
    return;
  }
  char buf[64];
  // Without a format or precision, to_chars gives the shortest text that reads back as the same
  // double, which fits well within 64 characters. 1.0 comes out as "1" and becomes "1.0", 0.5
  // stays "0.5", and 1e-07 is left alone because it has an exponent.
  const auto res = std::to_chars(buf, buf + sizeof buf, progress);
  std::string text(buf, res.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  w.number_text(text);
}

void write_resource(json::Writer& w, const SyncResourceState& resource) {
  w.begin_object();
  // True when the resource has a row in the run chosen by load_status. That may be a run that has
  // already ended, so true does not mean work is in progress.
  w.member("inCurrentRun", resource.in_current_run);
  w.member("resource", resource.resource);
  w.member("phase", resource.phase);
  w.key("completed").unsigned_integer(resource.completed);
  w.optional_member("total", resource.total);
  w.key("pagesApplied").unsigned_integer(resource.pages_applied);
  w.key("warningCount").unsigned_integer(resource.warning_count);
  w.optional_member("nextRetryAt", resource.next_retry_at);
  w.optional_member("errorCode", resource.error_code);
  w.end_object();
}

void write_event(json::Writer& w, const SyncEventRecord& event) {
  w.begin_object();
  w.member("id", event.id);
  w.member("runId", event.run_id);
  w.optional_member("resource", event.resource);
  w.member("level", event.level);
  w.member("code", event.code);
  w.member("stage", event.stage);
  w.key("affectedRecords").unsigned_integer(event.affected_records);
  w.optional_member("pageOffset", event.page_offset);
  w.member("occurredAt", event.occurred_at);
  w.end_object();
}

}  // namespace

namespace {

// SQLite changes this number when another connection commits. Commits on this same connection
// leave it as it is, so a caller that changes mirrored records through this connection has to
// empty the cached count itself.
RowResult<std::int64_t> read_data_version(Database& db) {
  auto stmt = db.prepare_cached("PRAGMA data_version");
  if (!stmt) return database_error();
  return read_one_row(*stmt, [](const Row& row) -> RowResult<std::int64_t> {
    QV_TRY(const std::uint64_t version, row_unsigned(row, 0));
    return static_cast<std::int64_t>(version);
  });
}

// A null cache means the records are counted afresh and nothing is remembered.
std::expected<SyncStatus, SyncErrorCode> load_status(AccountStore& store, std::string_view account_id,
                                                     std::string_view shop_id, LocalRecordsCache* cache) {
  Database& db = store.database();
  // All reads below share one snapshot, so the runs, their resources and the counts belong to the
  // same moment even while another connection writes.
  auto tx = Transaction::begin(db, TransactionMode::Deferred);
  if (!tx) return database_error();

  QV_TRY_VOID(require_account_shop(db, account_id, shop_id));

  SyncStatus status;
  status.account_id = std::string(account_id);
  status.shop_id = std::string(shop_id);

  {
    // A linked shop always has its preferences row; one missing is a
    // damaged database, not an unknown shop.
    QV_TRY(Statement stmt, prepare_statement(db, kPreferencesSql));
    stmt.bind_all(account_id, shop_id);
    QV_TRY(auto preferences, read_one_row(stmt, map_preferences_row));
    status.revision = preferences.revision;
    status.next_run_at = std::move(preferences.next_run_at);
  }

  QV_TRY(status.active_run, read_run(db, kActiveRunSql, account_id, shop_id));
  QV_TRY(status.last_run, read_run(db, kLastRunSql, account_id, shop_id));

  {
    // After a run has ended its resources keep showing that run's phases
    // and counters; with no run at all, NULL matches nothing.
    std::optional<std::string> current_run_id;
    // An active run wins over the last one. While a new run is queued, the resources already
    // follow it, and those without a row in it yet fall back to their checkpoint.
    if (status.active_run) {
      current_run_id = status.active_run->id;
    } else if (status.last_run) {
      current_run_id = status.last_run->id;
    }
    QV_TRY(Statement stmt, prepare_statement(db, kResourcesSql));
    // The run id is bound third, as ?3. When it is NULL the join finds no run rows: the phase then
    // comes from the checkpoint's error or success time, the counters are 0 and the total is NULL.
    stmt.bind_all(account_id, shop_id, current_run_id);
    QV_TRY(status.resources, collect_rows(stmt, map_resource_status_row));
  }

  QV_TRY(status.events, read_events(db, account_id, shop_id));

  {
    // Read inside the transaction: the snapshot then holds exactly the
    // commits of other connections that the version counts.
    std::int64_t version = 0;
    if (cache != nullptr) {
      QV_TRY(version, read_data_version(db));
    }
    // The cache holds one scope at a time, so a hit needs the same account, shop and version. A
    // count stored at version 5 is used until the version reads differently; switching between two
    // shops counts again at each switch.
    if (cache != nullptr && cache->count && cache->data_version == version &&
        cache->account_id == account_id && cache->shop_id == shop_id) {
      status.local_records = *cache->count;
    } else {
      QV_TRY(Statement stmt, prepare_statement(db, kLocalRecordsSql));
      stmt.bind_all(account_id, shop_id);
      QV_TRY(status.local_records, read_one_row(stmt, first_unsigned));
      if (cache != nullptr) {
        // Stored only after the count was read, together with the version from the same snapshot.
        // If the count fails, the old entry stays with its old version and scope, so it still
        // cannot pass for this one.
        cache->count = status.local_records;
        cache->data_version = version;
        cache->account_id = std::string(account_id);
        cache->shop_id = std::string(shop_id);
      }
    }
  }
  {
    QV_TRY(Statement stmt, prepare_statement(db, kPendingChangesSql));
    stmt.bind_all(account_id, shop_id);
    QV_TRY(status.pending_changes, read_one_row(stmt, first_unsigned));
  }
  {
    QV_TRY(Statement stmt, prepare_statement(db, kLastCompletedSql));
    // Lets runs whose error code marks completion with warnings count too, whatever their status.
    // With no such run MAX gives NULL, and the time stays empty.
    stmt.bind_all(account_id, shop_id, sync::kSyncCompletedWithWarnings);
    QV_TRY(status.last_completed_at,
           read_one_row(stmt, [](const Row& row) { return row_optional_text(row, 0); }));
  }

  // Nothing was written, but a failed commit still discards the collected status and reports
  // Database.
  if (!tx->commit()) return database_error();
  return status;
}

}  // namespace

std::expected<SyncStatus, SyncErrorCode> load_sync_status(AccountStore& store,
                                                          std::string_view account_id,
                                                          std::string_view shop_id) {
  return load_status(store, account_id, shop_id, nullptr);
}

std::expected<SyncStatus, SyncErrorCode> load_sync_status(AccountStore& store,
                                                          std::string_view account_id,
                                                          std::string_view shop_id,
                                                          LocalRecordsCache& cache) {
  return load_status(store, account_id, shop_id, &cache);
}

// Used for a single run and for both runs inside a status, so a change to its keys shows in each
// of these outputs.
void write_sync_run(json::Writer& w, const SyncRunSummary& run) {
  w.begin_object();
  w.member("id", run.id);
  w.member("trigger", run.trigger);
  w.member("status", run.status);
  write_progress(w, run.progress);
  w.key("recordsChanged").unsigned_integer(run.records_changed);
  w.key("recordsDeleted").unsigned_integer(run.records_deleted);
  w.key("downloadedBytes").unsigned_integer(run.downloaded_bytes);
  w.optional_member("startedAt", run.started_at);
  w.optional_member("completedAt", run.completed_at);
  w.optional_member("nextRetryAt", run.next_retry_at);
  w.optional_member("errorCode", run.error_code);
  w.end_object();
}

std::string serialize_sync_run(const SyncRunSummary& run) {
  json::Writer w;
  write_sync_run(w, run);
  return w.take();
}

void write_sync_status(json::Writer& w, const SyncStatus& status) {
  w.begin_object();
  w.member("accountId", status.account_id);
  w.member("shopId", status.shop_id);
  w.key("revision").unsigned_integer(status.revision);
  w.key("activeRun").optional_value(status.active_run, write_sync_run);
  w.key("lastRun").optional_value(status.last_run, write_sync_run);
  // Both lists are written even when empty, as [], so a reader always finds the keys.
  w.key("resources").begin_array();
  for (const SyncResourceState& resource : status.resources) write_resource(w, resource);
  w.end_array();
  w.key("events").begin_array();
  for (const SyncEventRecord& event : status.events) write_event(w, event);
  w.end_array();
  w.key("localRecords").unsigned_integer(status.local_records);
  w.key("pendingChanges").unsigned_integer(status.pending_changes);
  w.optional_member("lastCompletedAt", status.last_completed_at);
  w.optional_member("nextRunAt", status.next_run_at);
  w.end_object();
}

std::string serialize_sync_status(const SyncStatus& status) {
  json::Writer w;
  write_sync_status(w, status);
  return w.take();
}

}  // namespace qv::storage
