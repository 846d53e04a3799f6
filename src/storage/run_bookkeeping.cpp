#include "storage/run_bookkeeping.h"

#include <array>
#include <charconv>
#include <limits>

#include "core/diagnostics.h"
#include "core/expected.h"
#include "storage/sync_preferences.h"

namespace qv::storage {
namespace {

constexpr std::uint64_t kMaxStoredCount =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// A resource never gets more than this share before the run's finish marks
// it complete, so a run reaches 1 only when it is closed.
constexpr double kMaxOpenShare = 0.99;

constexpr std::array<std::string_view, 14> kStageNames = {
    "close_begin",
    "run_scope_read",
    "close_resources",
    "close_event",
    "finalize_resources_read",
    "finalize_phase_decode",
    "finalize_warnings_decode",
    "finalize_error_decode",
    "finalize_retry_decode",
    "finalize_missing_resources",
    "finalize_warning_total",
    "finalize_run_update",
    "finalize_schedule_update",
    "close_commit",
};

constexpr std::array<std::string_view, 7> kClassNames = {
    "sqlite", "column", "decode", "pool_timeout", "pool_closed", "worker_crashed", "other",
};

// An engine code text that reads as an unsigned 32-bit decimal number.
std::optional<std::uint32_t> parse_engine_code(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

StoreResult database_error() { return std::unexpected(SyncErrorCode::Database); }

}  // namespace

// ---------------------------------------------------------------- warning line

std::string_view run_state_stage_name(RunStateStage stage) noexcept {
  const auto index = static_cast<std::size_t>(stage);
  return index < kStageNames.size() ? kStageNames[index] : "unknown";
}

std::string_view store_failure_class_name(StoreFailureClass kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return index < kClassNames.size() ? kClassNames[index] : "other";
}

StoreFailure engine_failure(const SqlError& error) {
  return StoreFailure{StoreFailureClass::Sqlite, std::to_string(error.extended_code)};
}

StoreFailure column_failure(const Row& row, int index) {
  return StoreFailure{row.in_range(index) ? StoreFailureClass::Decode : StoreFailureClass::Column,
                      {}};
}

std::string describe_sync_store_error(RunStateStage stage,
                                      const std::optional<StoreFailure>& failure) {
  std::string_view kind = "invariant";
  std::string code = "none";
  if (failure) {
    kind = store_failure_class_name(failure->kind);
    if (failure->kind == StoreFailureClass::Sqlite) {
      if (auto value = parse_engine_code(failure->engine_code)) code = std::to_string(*value);
    }
  }
  std::string line = "sync warning code=sync_run_state_database_error resource=none stage=";
  line += run_state_stage_name(stage);
  line += " class=";
  line += kind;
  line += " sqlite_code=";
  line += code;
  return line;
}

void log_sync_run_state_warning(RunStateStage stage, const std::optional<StoreFailure>& failure) {
  diagnostics::write_stderr_line(describe_sync_store_error(stage, failure));
}

// ---------------------------------------------------------------- guards

StoreResult sync_run_exists(Database& db, std::string_view run_id, std::string_view account_id,
                            std::string_view shop_id) {
  auto stmt = db.prepare_cached(
      "SELECT 1 FROM sync_runs WHERE id = ?1 AND account_id = ?2 AND shop_id = ?3 LIMIT 1");
  if (!stmt) {
    log_sync_run_state_warning(RunStateStage::RunScopeRead, engine_failure(stmt.error()));
    return database_error();
  }
  auto step = stmt->bind_all(run_id, account_id, shop_id).step();
  if (!step) {
    log_sync_run_state_warning(RunStateStage::RunScopeRead, engine_failure(step.error()));
    return database_error();
  }
  if (*step == StepResult::Done) return std::unexpected(SyncErrorCode::InvalidRequest);
  return {};
}

StoreResult require_run_active(Database& db, std::string_view run_id, std::string_view account_id,
                               std::string_view shop_id, std::string_view resource) {
  QV_TRY_VOID(sync_run_exists(db, run_id, account_id, shop_id));
  auto stmt = db.prepare_cached(
      "SELECT 1 FROM sync_runs AS r"
      " JOIN sync_preferences AS p ON p.account_id = r.account_id AND p.shop_id = r.shop_id"
      " JOIN sync_run_resources AS rr ON rr.run_id = r.id AND rr.resource = ?4"
      " WHERE r.id = ?1 AND r.account_id = ?2 AND r.shop_id = ?3"
      "   AND r.status = 'running' AND r.cancel_requested = 0"
      "   AND r.generation = p.run_generation"
      "   AND rr.phase NOT IN ('complete', 'failed', 'cancelled')"
      " LIMIT 1");
  if (!stmt) return database_error();
  auto step = stmt->bind_all(run_id, account_id, shop_id, resource).step();
  if (!step) return database_error();
  if (*step == StepResult::Done) return std::unexpected(SyncErrorCode::Cancelled);
  return {};
}

// ---------------------------------------------------------------- page writes

std::expected<std::uint64_t, SyncErrorCode> upsert_raw_record(Database& db,
                                                              const RawRecordWrite& record) {
  // A NULL incoming time makes the comparison NULL, so it never replaces a
  // stored row that has a time.
  auto stmt = db.prepare_cached(
      "INSERT INTO raw_records (account_id, shop_id, resource, remote_id, remote_updated_at,"
      "   schema_version, deleted_at, payload_json, payload_hash, seen_run_id, last_synced_at)"
      " VALUES (?1, ?2, ?3, ?4, ?5, 1, ?6, ?7, ?8, ?9, CURRENT_TIMESTAMP)"
      " ON CONFLICT (account_id, shop_id, resource, remote_id) DO UPDATE SET"
      "   remote_updated_at = excluded.remote_updated_at,"
      "   schema_version = excluded.schema_version,"
      "   deleted_at = excluded.deleted_at,"
      "   payload_json = excluded.payload_json,"
      "   payload_hash = excluded.payload_hash,"
      "   seen_run_id = excluded.seen_run_id,"
      "   last_synced_at = CURRENT_TIMESTAMP"
      " WHERE raw_records.remote_updated_at IS NULL"
      "    OR excluded.remote_updated_at >= raw_records.remote_updated_at");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  auto done = stmt->bind_all(record.account_id, record.shop_id, record.resource, record.remote_id,
                             record.remote_updated_at, record.deleted_at, record.payload_json,
                             record.payload_hash, record.seen_run_id)
                  .run();
  if (!done) return std::unexpected(SyncErrorCode::Database);
  return static_cast<std::uint64_t>(db.changes());
}

StoreResult record_page_progress(Database& db, const PageProgress& page) {
  if (page.completed > kMaxStoredCount || (page.total && *page.total > kMaxStoredCount)) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  std::optional<std::int64_t> total;
  if (page.total) total = static_cast<std::int64_t>(*page.total);
  {
    auto stmt = db.prepare_cached(
        "UPDATE sync_run_resources SET phase = 'applying', completed = ?3, total = ?4,"
        "   pages_applied = pages_applied + 1, updated_at = CURRENT_TIMESTAMP"
        " WHERE run_id = ?1 AND resource = ?2");
    if (!stmt) return database_error();
    if (!stmt->bind_all(page.run_id, page.resource, static_cast<std::int64_t>(page.completed),
                        total)
             .run()) {
      return database_error();
    }
  }

  if (page.records_changed > kMaxStoredCount || page.downloaded_bytes > kMaxStoredCount) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  {
    auto stmt = db.prepare_cached(
        "UPDATE sync_runs SET records_changed = records_changed + ?2,"
        "   downloaded_bytes = downloaded_bytes + ?3, updated_at = CURRENT_TIMESTAMP"
        " WHERE id = ?1 AND status = 'running'");
    if (!stmt) return database_error();
    if (!stmt->bind_all(page.run_id, static_cast<std::int64_t>(page.records_changed),
                        static_cast<std::int64_t>(page.downloaded_bytes))
             .run()) {
      return database_error();
    }
  }
  {
    auto stmt = db.prepare_cached(
        "UPDATE sync_checkpoints SET resume_cursor = ?4, last_attempt_at = CURRENT_TIMESTAMP,"
        "   updated_at = CURRENT_TIMESTAMP"
        " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3");
    if (!stmt) return database_error();
    if (!stmt->bind_all(page.account_id, page.shop_id, page.resource, page.resume_cursor).run()) {
      return database_error();
    }
  }
  QV_TRY_VOID(record_run_progress(db, page.run_id));
  // Readers of the sync status watch the revision to see a change.
  return bump_sync_revision(db, page.account_id, page.shop_id);
}

StoreResult record_run_progress(Database& db, std::string_view run_id) {
  double sum = 0;
  std::size_t rows = 0;
  {
    auto stmt = db.prepare_cached(
        "SELECT phase, completed, total FROM sync_run_resources WHERE run_id = ?1");
    if (!stmt) return database_error();
    stmt->bind_all(run_id);
    for (;;) {
      auto step = stmt->step();
      if (!step) return database_error();
      if (*step == StepResult::Done) break;
      const Row row = stmt->row();
      if (row.type(0) != ColumnType::Text || row.type(1) != ColumnType::Integer) {
        return database_error();
      }
      const ColumnType total_type = row.type(2);
      if (total_type != ColumnType::Integer && total_type != ColumnType::Null) {
        return database_error();
      }
      ++rows;
      if (row.text(0) == "complete") {
        sum += 1.0;
        continue;
      }
      if (total_type == ColumnType::Null) continue;
      const std::int64_t total = row.integer(2);
      if (total == 0) {
        sum += 1.0;
        continue;
      }
      if (total < 0) continue;
      const std::int64_t completed = row.integer(1) < 1 ? 0 : row.integer(1);
      const double share = static_cast<double>(completed) / static_cast<double>(total);
      sum += share < kMaxOpenShare ? share : kMaxOpenShare;
    }
  }
  if (rows == 0) return database_error();

  double progress = sum / static_cast<double>(rows);
  if (progress < 0) progress = 0;
  if (progress > kMaxOpenShare) progress = kMaxOpenShare;

  auto stmt = db.prepare_cached(
      "UPDATE sync_runs SET progress = ?2, updated_at = CURRENT_TIMESTAMP"
      " WHERE id = ?1 AND status = 'running'");
  if (!stmt) return database_error();
  if (!stmt->bind_all(run_id, progress).run()) return database_error();
  return {};
}

}  // namespace qv::storage
