#include "sync/interrupted_runs.h"

namespace qv::sync {

namespace {

// Every run of every shop in the account's database: the sweep runs before
// this process writes any run of the account.
constexpr std::string_view kFailOpenRuns =
    "UPDATE sync_runs"
    " SET status = 'failed', completed_at = CURRENT_TIMESTAMP,"
    "     error_code = 'interrupted_previous_process', updated_at = CURRENT_TIMESTAMP"
    " WHERE status IN ('queued', 'running', 'waiting_retry')";

constexpr std::string_view kFailOpenResources =
    "UPDATE sync_run_resources"
    " SET phase = 'failed', error_code = 'interrupted_previous_process',"
    "     updated_at = CURRENT_TIMESTAMP"
    " WHERE phase NOT IN ('complete', 'failed', 'cancelled')"
    "   AND run_id IN ("
    "     SELECT id FROM sync_runs WHERE error_code = 'interrupted_previous_process'"
    "   )";

bool sweep(storage::Database& db) {
  // Write-only, so the write lock is taken at the start: a deferred
  // transaction could fail on its first write when another connection
  // committed in between.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return false;
  for (const std::string_view sql : {kFailOpenRuns, kFailOpenResources}) {
    auto statement = db.prepare_cached(sql);
    if (!statement || !statement->run()) return false;
  }
  return tx->commit().has_value();
}

}  // namespace

bool SweptAccounts::contains(std::string_view account_id) const {
  std::lock_guard lock(mutex_);
  return accounts_.contains(account_id);
}

std::expected<void, SyncErrorCode> fail_interrupted_runs(SweptAccounts& swept,
                                                         storage::Database& db,
                                                         std::string_view account_id) {
  std::lock_guard lock(swept.mutex_);
  if (swept.accounts_.contains(account_id)) return {};
  // An uncommitted transaction rolls back when it leaves scope.
  if (!sweep(db)) return std::unexpected(SyncErrorCode::Database);
  swept.accounts_.emplace(account_id);
  return {};
}

}  // namespace qv::sync
