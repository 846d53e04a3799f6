/*
 * Both ways of ending a resource follow one path: check the input, open an immediate transaction,
 * write the end of the resource to the mirror, checkpoint, run resource and event tables, then
 * call finish_sync_run on the same connection and commit. finish_sync_run counts phases from
 * sync_run_resources, so the resource being ended must already hold its final phase there. The
 * tally goes through decide_outcome into sync_runs, and the retry time also steers the next run in
 * sync_preferences. An error at a step returns before the commit, so a later step can rely on the
 * earlier ones having succeeded.
 */
#include "storage/run_completion.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "core/expected.h"
#include "core/json.h"
#include "core/time.h"
#include "contract/resource_registry.h"
#include "storage/access_guards.h"
#include "storage/forbidden_purge.h"
#include "storage/sync_preferences.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"

namespace qv::storage {
namespace {

using VoidResult = std::expected<void, SyncErrorCode>;

// Counts arrive as unsigned 64-bit values but are bound as signed ones. This is the largest value
// that survives the cast; one more would turn negative.
constexpr std::uint64_t kMaxStoredCount =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// Last resort of decide_outcome: used when a run did not fully complete, the caller gave no code
// and no resource row holds one.
constexpr std::string_view kPartialFailure = "sync_partial_failure";

// Blog resources share one forbidden state: a later failure of another kind
// must not lift the mark.
constexpr std::array<std::string_view, 3> kBlogResources = {"blog-article-tags", "blogs",
                                                            "shop-blogs"};

bool is_blog_resource(std::string_view resource) {
  return std::find(kBlogResources.begin(), kBlogResources.end(), resource) != kBlogResources.end();
}

VoidResult database_error() { return std::unexpected(SyncErrorCode::Database); }

// Runs a write statement with its arguments; answers the rows it changed.
template <class... Args>
std::expected<std::int64_t, SyncErrorCode> execute(Database& db, std::string_view sql,
                                                   const Args&... args) {
  // The change count belongs to the latest write on this connection, so it has to be read before
  // another statement runs.
  QV_TRY_VOID(run_statement(db, sql, args...));
  return db.changes();
}

// ---------------------------------------------------------------- retention

std::expected<std::uint32_t, SyncErrorCode> checked_days(std::optional<std::uint32_t> days) {
  // Both ends of the range are allowed: 1 and 36500 pass, 0 and 36501 do not. A missing value is
  // refused as well, so a caller with a default must put it in first, as the projection pruning
  // does with value_or.
  if (!days || *days < kMinRetentionDays || *days > kMaxRetentionDays) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  return *days;
}

// The SQL date modifier that moves a time back by `days`.
std::string days_back(std::uint32_t days) { return "-" + std::to_string(days) + " days"; }

// The current UTC time as text with milliseconds, used as the cutoff for expiry. A time that
// cannot be formatted becomes an error here, so no delete runs with an empty cutoff.
std::expected<std::string, SyncErrorCode> now_millis_text() {
  auto text = time::format_utc_millis(time::now());
  if (!text) return std::unexpected(SyncErrorCode::InvalidRequest);
  return std::move(*text);
}

// Adds to the stored count instead of setting it, because one completion can delete in several
// steps (unseen records, old records, projections) and other resources of the run add to the same
// row. Deleting nothing skips the write and leaves updated_at alone.
VoidResult add_records_deleted(Database& db, const ResourceCompletion& c, std::int64_t deleted) {
  if (deleted <= 0) return {};
  return run_statement(db,
                       "UPDATE sync_runs SET records_deleted = records_deleted + ?4,"
                       "   updated_at = CURRENT_TIMESTAMP"
                       " WHERE id = ?1 AND account_id = ?2 AND shop_id = ?3",
                       c.run_id, c.account_id, c.shop_id, deleted);
}

// Deletes by `sql` (scope as ?1 and ?2, the remaining arguments after) and
// adds what it deleted to the run's count.
template <class... Args>
VoidResult prune(Database& db, const ResourceCompletion& c, std::string_view sql,
                 const Args&... args) {
  // The scope always takes the first two placeholders, so the first extra argument is ?3. A
  // statement passed here must number its own parameters from there.
  QV_TRY(std::int64_t deleted, execute(db, sql, c.account_id, c.shop_id, args...));
  return add_records_deleted(db, c, deleted);
}

// Pruning by age: only after a pass without warnings, since a pass with
// warnings may have skipped records and nothing is pruned on its word.
VoidResult prune_past_retention(Database& db, const ResourceCompletion& c) {
  // Mirror records are pruned by age only when the completion names a retention; there is no
  // default for them. A record without a remote update time is kept, since its age is unknown.
  // With 30 days the modifier is "-30 days", and a record updated 31 days ago goes.
  if (c.retention_days) {
    QV_TRY(std::uint32_t days, checked_days(c.retention_days));
    QV_TRY_VOID(prune(db, c,
                      "DELETE FROM canonical_sync_records"
                      " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3"
                      "   AND remote_updated_at IS NOT NULL"
                      "   AND datetime(remote_updated_at) < datetime('now', ?4)",
                      c.resource, days_back(days)));
  }
  // Unlike the mirror records, the projections fall back to a default when no retention is given:
  // 730 days here and 90 for product-data.
  if (c.resource == "shop-data") {
    // A row must be older than both limits to go, so 24 months is a floor that a shorter retention
    // cannot lower. With 30 days a row from last year stays, because it is not yet 24 months old;
    // with 1000 days the longer limit decides and a row of 900 days stays.
    QV_TRY(std::uint32_t days, checked_days(c.retention_days.value_or(kShopDataRetentionDays)));
    QV_TRY_VOID(
        prune(db, c,
              "DELETE FROM shop_data_projections"
              " WHERE account_id = ?1 AND shop_id = ?2"
              "   AND remote_created_at < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-24 months')"
              "   AND remote_created_at < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?3)",
              days_back(days)));
  } else if (c.resource == "product-data") {
    // The creation time decides the age and the update time only stands in when it is NULL. With
    // both NULL the comparison yields NULL and the row is kept.
    QV_TRY(std::uint32_t days, checked_days(c.retention_days.value_or(kProductDataRetentionDays)));
    QV_TRY_VOID(prune(db, c,
                      "DELETE FROM product_data_projections"
                      " WHERE account_id = ?1 AND shop_id = ?2"
                      "   AND COALESCE(remote_created_at, remote_updated_at)"
                      "       < strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?3)",
                      days_back(days)));
  }
  return {};
}

// Pruning by expiry: each row carries its own end, which no record of the
// pass can move, so it runs after every completed pass. Were it to wait for
// a clean one, a single refused log would keep every expired row for good.
VoidResult prune_expired(Database& db, const ResourceCompletion& c) {
  // The retention days take no part in the cutoff, which comes from each row's own expiry. They
  // are still range-checked, so a bad value fails the completion with InvalidResponse instead of
  // passing unnoticed.
  if (c.resource == "shop-loggings") {
    if (c.retention_days) QV_TRY_VOID(checked_days(c.retention_days));
    // The expiry times were written in this same form, so text order is
    // time order.
    QV_TRY(std::string now, now_millis_text());
    // The current time goes through the timestamp parser and the formatter once more, so the
    // cutoff has the formatter's exact shape. The comparison in the delete is plain text, where a
    // different number of digits or another zone suffix would break the order.
    auto parsed = parse_remote_timestamp(now);
    if (!parsed) return std::unexpected(SyncErrorCode::InvalidRequest);
    auto cutoff = time::format_utc_millis(*parsed);
    if (!cutoff) return std::unexpected(SyncErrorCode::InvalidRequest);
    QV_TRY_VOID(prune(db, c,
                      "DELETE FROM shop_logging_projections"
                      " WHERE account_id = ?1 AND shop_id = ?2 AND retention_expires_at <= ?3",
                      *cutoff));
  } else if (c.resource == "connect-logs") {
    // Here both sides of the comparison go through datetime(), so the stored expiry need not share
    // the cutoff's text form. An expiry that datetime() cannot read becomes NULL, which never
    // matches, and its row stays.
    if (c.retention_days) QV_TRY_VOID(checked_days(c.retention_days));
    QV_TRY(std::string now, now_millis_text());
    QV_TRY_VOID(prune(db, c,
                      "DELETE FROM connect_log_projections"
                      " WHERE account_id = ?1 AND shop_id = ?2"
                      "   AND datetime(retention_expires_at) <= datetime(?3)",
                      now));
  }
  return {};
}

// ---------------------------------------------------------------- run outcome

struct RunTally {
  // Counts the resource rows of one run. A phase other than complete, failed or cancelled raises
  // only this count, and that surplus is how finish_sync_run sees that a resource is still open.
  std::size_t rows = 0;
  std::size_t complete = 0;
  std::size_t failed = 0;
  std::size_t cancelled = 0;
  std::int64_t warnings = 0;
  // The first non-NULL values in order of resource name, so the same rows give the same code and
  // retry time however they were written.
  std::optional<std::string> first_error;
  std::optional<std::string> first_retry;
};

// Writes the warning line before the detail is lost, because the caller gets only the general
// Database code.
VoidResult stage_failure(RunStateStage stage, const std::optional<StoreFailure>& failure) {
  log_sync_run_state_warning(stage, failure);
  return database_error();
}

// An optional text column: true when it held a value or NULL, false when it
// held anything else.
bool read_optional_text(const Row& row, int index, std::optional<std::string>& out) {
  // NULL leaves the output untouched, so the caller's search goes on with the next row. The range
  // check is there so that a NULL type reported for an index outside the row does not pass as a
  // stored NULL.
  const ColumnType type = row.type(index);
  if (type == ColumnType::Null && row.in_range(index)) return true;
  if (type != ColumnType::Text) return false;
  out = std::string(row.text(index));
  return true;
}

// Reads every resource row of the run and refuses the whole tally when a column it needs has an
// unexpected type. A guess at a damaged row could close a run with the wrong status.
std::expected<RunTally, SyncErrorCode> tally_run_resources(Database& db, std::string_view run_id) {
  auto stmt = db.prepare_cached(
      "SELECT phase, error_code, next_retry_at, warning_count FROM sync_run_resources"
      " WHERE run_id = ?1 ORDER BY resource");
  if (!stmt) {
    log_sync_run_state_warning(RunStateStage::FinalizeResourcesRead, engine_failure(stmt.error()));
    return std::unexpected(SyncErrorCode::Database);
  }
  stmt->bind_all(run_id);
  RunTally tally;
  for (;;) {
    auto step = stmt->step();
    if (!step) {
      log_sync_run_state_warning(RunStateStage::FinalizeResourcesRead,
                                 engine_failure(step.error()));
      return std::unexpected(SyncErrorCode::Database);
    }
    if (*step == StepResult::Done) break;
    const Row row = stmt->row();
    ++tally.rows;

    if (row.type(0) != ColumnType::Text) {
      log_sync_run_state_warning(RunStateStage::FinalizePhaseDecode, column_failure(row, 0));
      return std::unexpected(SyncErrorCode::Database);
    }
    const std::string_view phase = row.text(0);
    if (phase == "complete") ++tally.complete;
    if (phase == "failed") ++tally.failed;
    if (phase == "cancelled") ++tally.cancelled;

    if (row.type(3) != ColumnType::Integer) {
      log_sync_run_state_warning(RunStateStage::FinalizeWarningsDecode, column_failure(row, 3));
      return std::unexpected(SyncErrorCode::Database);
    }
    const std::int64_t warnings = row.integer(3);
    // Tests for overflow by subtraction, because adding first would itself overflow a signed
    // value. With a total of 5, a row may add at most the 64-bit maximum minus 5. The negative
    // test comes first, since subtracting a negative count from the maximum would overflow too.
    if (warnings < 0 || tally.warnings > std::numeric_limits<std::int64_t>::max() - warnings) {
      log_sync_run_state_warning(RunStateStage::FinalizeWarningTotal, std::nullopt);
      return std::unexpected(SyncErrorCode::Database);
    }
    tally.warnings += warnings;

    // Once a code is found the left side ends the test, so this column is not read or type-checked
    // in later rows. The retry time below is searched in the same way and may come from a
    // different row than the code.
    if (!tally.first_error && !read_optional_text(row, 1, tally.first_error)) {
      log_sync_run_state_warning(RunStateStage::FinalizeErrorDecode, column_failure(row, 1));
      return std::unexpected(SyncErrorCode::Database);
    }
    if (!tally.first_retry && !read_optional_text(row, 2, tally.first_retry)) {
      log_sync_run_state_warning(RunStateStage::FinalizeRetryDecode, column_failure(row, 2));
      return std::unexpected(SyncErrorCode::Database);
    }
  }
  // A run without resource rows has to stop here: zero complete of zero rows would otherwise look
  // like a run in which everything completed, and it would be closed as succeeded.
  if (tally.rows == 0) {
    log_sync_run_state_warning(RunStateStage::FinalizeMissingResources, std::nullopt);
    return std::unexpected(SyncErrorCode::Database);
  }
  return tally;
}

struct RunOutcome {
  std::string_view status;
  std::optional<std::string> error_code;
};

// Expects a tally in which every row is final. With three rows, one complete and two failed give
// partial, one failed and two cancelled give failed, and three cancelled give cancelled.
RunOutcome decide_outcome(const RunTally& tally, std::optional<std::string_view> caller_code) {
  // When everything completed the caller's code is not used: the run has either no code or the one
  // for warnings.
  if (tally.complete == tally.rows) {
    if (tally.warnings == 0) return {"succeeded", std::nullopt};
    return {"partial", std::string(sync::kSyncCompletedWithWarnings)};
  }
  // The caller's code wins over those in the rows because it belongs to the failure that is
  // closing the run now.
  std::string code = caller_code ? std::string(*caller_code)
                                 : tally.first_error.value_or(std::string(kPartialFailure));
  if (tally.complete > 0) return {"partial", std::move(code)};
  if (tally.failed > 0) return {"failed", std::move(code)};
  return {"cancelled", std::move(code)};
}

// ---------------------------------------------------------------- closure

VoidResult check_forbidden_group(const ResourceClosure& closure) {
  const auto& group = closure.group;
  if (group.empty()) return std::unexpected(SyncErrorCode::InvalidRequest);
  // The purge walks only the group, so a group without the failing resource would leave that
  // resource's own data in place.
  if (std::find(group.begin(), group.end(), closure.resource) == group.end()) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    QV_TRY_VOID(validate_resource_name(group[i]));
    // Looks only at the names after position i, which finds each pair once. For the last name that
    // range is empty.
    if (std::find(group.begin() + static_cast<std::ptrdiff_t>(i) + 1, group.end(), group[i]) !=
        group.end()) {
      return std::unexpected(SyncErrorCode::InvalidRequest);
    }
  }
  return {};
}

// The error text the checkpoint and the mirror state keep.
std::expected<std::string, SyncErrorCode> checkpoint_error_text(Database& db,
                                                                const ResourceClosure& closure,
                                                                std::string_view code_text) {
  // The lookup matters only for a blog resource that ends with something other than Forbidden. If
  // "blogs" is marked forbidden and then fails for another reason or is cancelled, the mark is
  // returned here and stays. This must run before the checkpoint is updated, since it reads the
  // error code that the update replaces.
  if (closure.error_code == SyncErrorCode::Forbidden || !is_blog_resource(closure.resource)) {
    return std::string(code_text);
  }
  auto stmt = db.prepare_cached(
      "SELECT 1 FROM sync_checkpoints"
      " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3 AND error_code = ?4");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  auto step = stmt->bind_all(closure.account_id, closure.shop_id, closure.resource,
                             forbidden_checkpoint_mark())
                  .step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  if (*step == StepResult::Row) return std::string(forbidden_checkpoint_mark());
  return std::string(code_text);
}

VoidResult purge_forbidden_group(Database& db, const ResourceClosure& closure) {
  const auto& group = closure.group;
  // True only when the group holds all three blog resources; a group with one or two of them gets
  // no added checkpoint rows.
  const bool all_blogs =
      std::all_of(kBlogResources.begin(), kBlogResources.end(), [&](std::string_view blog) {
        return std::find(group.begin(), group.end(), blog) != group.end();
      });
  if (all_blogs) {
    // Each of them must carry the forbidden mark, so each needs a row.
    for (std::string_view blog : kBlogResources) {
      QV_TRY_VOID(run_statement(db,
                                "INSERT INTO sync_checkpoints (account_id, shop_id, resource)"
                                " VALUES (?1, ?2, ?3)"
                                " ON CONFLICT (account_id, shop_id, resource) DO NOTHING",
                                closure.account_id, closure.shop_id, blog));
    }
  }
  for (const std::string& resource : group) {
    QV_TRY_VOID(purge_forbidden_resource(db, closure.account_id, closure.shop_id, resource));
  }
  // Comes last and covers the whole group in one call, so the blog rows inserted above exist by
  // the time the checkpoints are reset.
  return reset_forbidden_checkpoint(db, closure.account_id, closure.shop_id,
                                    std::span<const std::string>(group));
}

}  // namespace

std::string checkpoint_cursor_text(std::string_view watermark) {
  json::Writer writer;
  writer.begin_object()
      .member("inclusive", true)
      .member("protocol", "database_sync_v1")
      .member("updatedAt", watermark)
      .end_object();
  return writer.take();
}

// ---------------------------------------------------------------- completion

std::expected<void, SyncErrorCode> finish_resource_sync(AccountStore& store,
                                                        const ResourceCompletion& c) {
  QV_TRY_VOID(validate_resource_name(c.resource));
  // Checked before the transaction opens, so a count that cannot be stored costs no write lock.
  // The cast to a signed value further down relies on it.
  if (c.warning_count > kMaxStoredCount) return std::unexpected(SyncErrorCode::InvalidResponse);
  std::optional<std::string> cursor;
  if (c.watermark) cursor = checkpoint_cursor_text(*c.watermark);

  Database& db = store.database();
  // Immediate mode takes the write lock at the start, so the run cannot be changed by another
  // connection between the check that it is active and the writes that follow.
  auto tx = Transaction::begin(db, TransactionMode::Immediate);
  if (!tx) return database_error();
  QV_TRY_VOID(require_run_active(db, c.run_id, c.account_id, c.shop_id, c.resource));

  // An incremental pass sees only what changed, so this delete would wipe unchanged records if it
  // ran without full_pass. The pass must have stamped its run id on each record it saw. A record
  // whose seen_run_id is NULL does not match the comparison and stays.
  if (c.full_pass) {
    // Whatever this pass did not see is gone on the platform.
    QV_TRY(std::int64_t deleted, execute(db,
                                         "DELETE FROM canonical_sync_records"
                                         " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3"
                                         "   AND seen_run_id <> ?4",
                                         c.account_id, c.shop_id, c.resource, c.run_id));
    QV_TRY_VOID(add_records_deleted(db, c, deleted));
  }
  if (c.warning_count == 0) QV_TRY_VOID(prune_past_retention(db, c));
  QV_TRY_VOID(prune_expired(db, c));

  QV_TRY_VOID(run_statement(
      db,
      "INSERT INTO canonical_sync_resource_state (account_id, shop_id, resource, state,"
      "   canonical_format_version, payload_key_version, last_complete_run_id,"
      "   last_error_code, updated_at)"
      " VALUES (?1, ?2, ?3, 'complete', 1, 1, ?4, NULL, CURRENT_TIMESTAMP)"
      " ON CONFLICT (account_id, shop_id, resource) DO UPDATE SET"
      "   state = 'complete', last_complete_run_id = excluded.last_complete_run_id,"
      "   last_error_code = NULL, updated_at = CURRENT_TIMESTAMP",
      c.account_id, c.shop_id, c.resource, c.run_id));

  // A pass with warnings still moves the cursor and raises the generation, but it does not count
  // as a success: last_success_at and the failure count keep their values and the checkpoint gets
  // the warnings code. A NULL cursor, watermark or remote id keeps the stored one through
  // COALESCE. resume_cursor is cleared either way, because the pass is over.
  const bool clean = c.warning_count == 0;
  QV_TRY_VOID(run_statement(
      db,
      "UPDATE sync_checkpoints SET"
      "   checkpoint_cursor = COALESCE(?4, checkpoint_cursor),"
      "   resume_cursor = NULL,"
      "   last_remote_updated_at = COALESCE(?5, last_remote_updated_at),"
      "   last_remote_id = COALESCE(?6, last_remote_id),"
      "   schema_version = 1,"
      "   generation = generation + 1,"
      "   last_success_at = CASE WHEN ?7 THEN CURRENT_TIMESTAMP ELSE last_success_at END,"
      "   consecutive_failures = CASE WHEN ?7 THEN 0 ELSE consecutive_failures END,"
      "   error_code = CASE WHEN ?7 THEN NULL ELSE ?8 END,"
      "   updated_at = CURRENT_TIMESTAMP"
      " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3",
      c.account_id, c.shop_id, c.resource, cursor, c.watermark, c.last_remote_id, clean,
      sync::kSyncCompletedWithWarnings));

  // Must precede finish_sync_run, which reads this phase and this warning count back when it
  // tallies the run.
  QV_TRY_VOID(run_statement(db,
                            "UPDATE sync_run_resources SET phase = 'complete', error_code = NULL,"
                            "   warning_count = ?3, updated_at = CURRENT_TIMESTAMP"
                            " WHERE run_id = ?1 AND resource = ?2",
                            c.run_id, c.resource, static_cast<std::int64_t>(c.warning_count)));

  QV_TRY_VOID(run_statement(db,
                            "INSERT INTO sync_events (run_id, account_id, shop_id, resource,"
                            "   level, code)"
                            " VALUES (?1, ?2, ?3, ?4, 'success', ?5)",
                            c.run_id, c.account_id, c.shop_id, c.resource,
                            c.resource + "_sync_completed"));

  // Passes neither a code nor a retry time, so if this resource is the last one to end, both come
  // from the rows of the others.
  QV_TRY_VOID(finish_sync_run(db, c.run_id, c.account_id, c.shop_id, std::nullopt, std::nullopt));
  return commit_transaction(*tx);
}

// ---------------------------------------------------------------- closure

std::expected<void, SyncErrorCode> close_resource_phase(AccountStore& store,
                                                        const ResourceClosure& closure) {
  QV_TRY_VOID(validate_resource_name(closure.resource));
  const bool forbidden = closure.error_code == SyncErrorCode::Forbidden;
  if (forbidden) QV_TRY_VOID(check_forbidden_group(closure));

  // Being stopped is not counted as a failure: the phase is cancelled, the event is a warning and
  // the checkpoint's failure count grows by 0 instead of 1.
  const bool cancelled = closure.error_code == SyncErrorCode::Cancelled;
  const std::string_view phase = cancelled ? "cancelled" : "failed";
  const std::string_view level = cancelled ? "warning" : "error";
  const std::string_view code_text = sync::sync_error_code_name(closure.error_code);

  Database& db = store.database();
  auto tx = Transaction::begin(db, TransactionMode::Immediate);
  if (!tx) return database_error();
  // Asks only that the run is found in this scope, while finish_resource_sync requires an active
  // run.
  QV_TRY_VOID(sync_run_exists(db, closure.run_id, closure.account_id, closure.shop_id));

  QV_TRY_VOID(run_statement(db,
                            "UPDATE sync_run_resources SET phase = ?3, error_code = ?4,"
                            "   next_retry_at = ?5, updated_at = CURRENT_TIMESTAMP"
                            " WHERE run_id = ?1 AND resource = ?2",
                            closure.run_id, closure.resource, phase, code_text,
                            closure.next_retry_at));

  QV_TRY(std::string checkpoint_text, checkpoint_error_text(db, closure, code_text));
  QV_TRY_VOID(run_statement(db,
                            "UPDATE sync_checkpoints SET"
                            "   consecutive_failures = consecutive_failures + ?4,"
                            "   error_code = ?5, updated_at = CURRENT_TIMESTAMP"
                            " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3",
                            closure.account_id, closure.shop_id, closure.resource,
                            cancelled ? 0 : 1, checkpoint_text));

  // The state follows the checkpoint text as well as the current error, so a blog resource that
  // keeps its earlier mark also stays forbidden in the mirror. An existing row keeps its
  // last_complete_run_id, which the upsert does not touch.
  const std::string_view state =
      forbidden || checkpoint_text == forbidden_checkpoint_mark() ? "forbidden" : "error";
  QV_TRY_VOID(run_statement(
      db,
      "INSERT INTO canonical_sync_resource_state (account_id, shop_id, resource, state,"
      "   canonical_format_version, payload_key_version, last_error_code, updated_at)"
      " VALUES (?1, ?2, ?3, ?4, 1, 1, ?5, CURRENT_TIMESTAMP)"
      " ON CONFLICT (account_id, shop_id, resource) DO UPDATE SET"
      "   state = excluded.state, last_error_code = excluded.last_error_code,"
      "   updated_at = CURRENT_TIMESTAMP",
      closure.account_id, closure.shop_id, closure.resource, state, checkpoint_text));

  if (forbidden) QV_TRY_VOID(purge_forbidden_group(db, closure));

  // The event reports what happened now, even where the checkpoint keeps an
  // earlier forbidden mark.
  QV_TRY_VOID(run_statement(db,
                            "INSERT INTO sync_events (run_id, account_id, shop_id, resource,"
                            "   level, code)"
                            " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                            closure.run_id, closure.account_id, closure.shop_id, closure.resource,
                            level, code_text));

  // A view into the closure's own string, which outlives the call below.
  std::optional<std::string_view> retry;
  if (closure.next_retry_at) retry = *closure.next_retry_at;
  QV_TRY_VOID(
      finish_sync_run(db, closure.run_id, closure.account_id, closure.shop_id, code_text, retry));
  return commit_transaction(*tx);
}

std::vector<std::string> resource_companion_group(std::string_view resource) {
  const auto group = sync::resource_group(resource, &sync::ResourceSpec::companions);
  return std::vector<std::string>(group.begin(), group.end());
}

// Takes the closure by value because it replaces the group; whatever group the caller filled in is
// dropped and the caller's object stays unchanged.
std::expected<void, SyncErrorCode> resource_companions(AccountStore& store,
                                                       ResourceClosure closure) {
  closure.group = resource_companion_group(closure.resource);
  return close_resource_phase(store, closure);
}

// ---------------------------------------------------------------- run close

std::expected<void, SyncErrorCode> finish_sync_run(Database& db, std::string_view run_id,
                                                   std::string_view account_id,
                                                   std::string_view shop_id,
                                                   std::optional<std::string_view> error_code,
                                                   std::optional<std::string_view> next_retry_at) {
  QV_TRY(RunTally tally, tally_run_resources(db, run_id));

  // With three rows, one complete, one failed and one in another phase, 2 is less than 3 and the
  // run stays open. Only progress and revision are written then, and the error code and retry time
  // given by the caller are not used.
  if (tally.complete + tally.failed + tally.cancelled < tally.rows) {
    QV_TRY_VOID(record_run_progress(db, run_id));
    return bump_sync_revision(db, account_id, shop_id);
  }

  const RunOutcome outcome = decide_outcome(tally, error_code);
  std::optional<std::string> retry;
  // The caller's retry time replaces those of the rows even when a row names an earlier one. With
  // neither, it stays empty and is bound as NULL.
  if (next_retry_at) {
    retry = std::string(*next_retry_at);
  } else {
    retry = tally.first_retry;
  }

  {
    // The status filter lets only an unfinished run be closed. For a run already in a final status
    // the update matches no row, which is not an error.
    auto stmt = db.prepare_cached(
        "UPDATE sync_runs SET status = ?2, progress = 1, completed_at = CURRENT_TIMESTAMP,"
        "   error_code = ?3, next_retry_at = ?4, updated_at = CURRENT_TIMESTAMP"
        " WHERE id = ?1 AND status IN ('queued', 'running', 'waiting_retry')");
    if (!stmt) return stage_failure(RunStateStage::FinalizeRunUpdate, engine_failure(stmt.error()));
    auto done = stmt->bind_all(run_id, outcome.status, outcome.error_code, retry).run();
    if (!done) return stage_failure(RunStateStage::FinalizeRunUpdate, engine_failure(done.error()));
  }

  // The next scheduled run counts from now; a retry time wins over it.
  auto stmt = db.prepare_cached(
      "UPDATE sync_preferences SET"
      "   next_run_at = CASE"
      "     WHEN ?3 IS NOT NULL THEN ?3"
      "     WHEN interval_minutes = 0 THEN NULL"
      "     ELSE strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+' || interval_minutes || ' minutes')"
      "   END,"
      "   revision = revision + 1, updated_at = CURRENT_TIMESTAMP"
      " WHERE account_id = ?1 AND shop_id = ?2");
  if (!stmt) {
    return stage_failure(RunStateStage::FinalizeScheduleUpdate, engine_failure(stmt.error()));
  }
  // One value fills both uses of ?3. Without a retry time, an interval of 30 plans the run 30
  // minutes from now, and an interval of 0 clears the time so that none is planned.
  auto done = stmt->bind_all(account_id, shop_id, retry).run();
  if (!done) {
    return stage_failure(RunStateStage::FinalizeScheduleUpdate, engine_failure(done.error()));
  }
  return {};
}

}  // namespace qv::storage
