#include "session/account_cancellation.h"

#include <thread>
#include <utility>

#include "core/concurrency.h"
#include "core/expected.h"
#include "session/account_release.h"
#include "storage/account_store.h"
#include "storage/run_bookkeeping.h"
#include "storage/sqlite.h"
#include "storage/sync_preferences.h"
#include "contract/identifiers.h"

namespace qv::sync {
namespace {

// The resources go first: they are found through their run's status, which
// the second statement changes.
constexpr std::string_view kCancelResourcesSql =
    "UPDATE sync_run_resources SET phase = 'cancelled', error_code = 'account_quiesced',"
    " updated_at = CURRENT_TIMESTAMP"
    " WHERE run_id IN ("
    "   SELECT id FROM sync_runs WHERE account_id = ?"
    "     AND status IN ('queued', 'running', 'waiting_retry')"
    " ) AND phase NOT IN ('complete', 'failed', 'cancelled')";

constexpr std::string_view kCancelRunsSql =
    "UPDATE sync_runs SET status = 'cancelled', cancel_requested = 1,"
    " completed_at = CURRENT_TIMESTAMP, error_code = 'account_quiesced',"
    " updated_at = CURRENT_TIMESTAMP"
    " WHERE account_id = ? AND status IN ('queued', 'running', 'waiting_retry')";

// The same two statements for one run of the account, as its own task
// closes it when it is stopped for the account change.
constexpr std::string_view kCancelRunResourcesSql =
    "UPDATE sync_run_resources SET phase = 'cancelled', error_code = 'account_quiesced',"
    " updated_at = CURRENT_TIMESTAMP"
    " WHERE run_id IN ("
    "   SELECT id FROM sync_runs WHERE id = ?1 AND account_id = ?2"
    "     AND status IN ('queued', 'running', 'waiting_retry')"
    " ) AND phase NOT IN ('complete', 'failed', 'cancelled')";

constexpr std::string_view kCancelRunSql =
    "UPDATE sync_runs SET status = 'cancelled', cancel_requested = 1,"
    " completed_at = CURRENT_TIMESTAMP, error_code = 'account_quiesced',"
    " updated_at = CURRENT_TIMESTAMP"
    " WHERE id = ?1 AND account_id = ?2 AND status IN ('queued', 'running', 'waiting_retry')";

// Waits until the account has neither a registered run nor a slot held.
std::expected<void, SyncErrorCode> drain(SyncShared& shared, std::string_view account_id,
                                         const DrainLimits& limits) {
  const SteadyClock::time_point deadline = SteadyClock::now() + limits.limit;
  for (;;) {
    QV_TRY(const bool runs_left, shared.active_runs.has_account_runs(account_id));
    QV_TRY(const bool in_flight, shared.operation_slots.has_in_flight(account_id));
    if (!runs_left && !in_flight) return {};
    if (SteadyClock::now() >= deadline) return std::unexpected(SyncErrorCode::Timeout);
    std::this_thread::sleep_for(limits.poll_interval);
  }
}

template <class... Args>
std::expected<void, SyncErrorCode> run_bound(storage::Database& db, std::string_view sql,
                                             const Args&... args) {
  auto stmt = db.prepare(sql);
  if (!stmt || !stmt->bind_all(args...).run()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

// Either both tables change or neither: the transaction guard rolls back on
// any early return.
std::expected<void, SyncErrorCode> close_unfinished_runs(storage::Database& db,
                                                         std::string_view account_id) {
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  QV_TRY_VOID(run_bound(db, kCancelResourcesSql, account_id));
  QV_TRY_VOID(run_bound(db, kCancelRunsSql, account_id));
  if (!tx->commit()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

std::expected<void, SyncErrorCode> stop_and_close(SyncShared& shared,
                                                  const storage::AppDataFolders& folders,
                                                  const storage::LegacyNameInputs& legacy,
                                                  std::string_view account_id,
                                                  const DrainLimits& limits) {
  QV_TRY_VOID(shared.active_runs.signal_account_runs(account_id));
  QV_TRY_VOID(drain(shared, account_id, limits));
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(folders, legacy, account_id));
  // Nothing of the account runs any more and the quiesce keeps new commands
  // out, so no connection can come back into the pool: once its idle ones
  // are closed, the caller may remove or replace the file.
  shared.read_connections.drop(paths.database_file);
  {
    QV_TRY(storage::AccountStore store, storage::open_account_store(paths));
    QV_TRY_VOID(close_unfinished_runs(store.database(), account_id));
  }  // The connection is closed here, before the holds go.
  // An unusable holds map keeps its holds; the cancellation has still done
  // its work.
  (void)shared.rate_limit_holds.remove_account(account_id);
  return {};
}

}  // namespace

std::expected<void, SyncErrorCode> close_quiesced_run(storage::Database& db, std::string_view run_id,
                                                      std::string_view account_id,
                                                      std::string_view shop_id) {
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  QV_TRY_VOID(storage::sync_run_exists(db, run_id, account_id, shop_id));
  QV_TRY_VOID(run_bound(db, kCancelRunResourcesSql, run_id, account_id));
  QV_TRY_VOID(run_bound(db, kCancelRunSql, run_id, account_id));
  // Unlike the account-wide close, the run's own "sync://failed" follows,
  // and the page takes a status only when its revision is newer.
  QV_TRY_VOID(storage::bump_sync_revision(db, account_id, shop_id));
  if (!tx->commit()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

AccountCancellation cancel_account_runs(SyncShared& shared, const storage::AppDataFolders& folders,
                                        const storage::LegacyNameInputs& legacy,
                                        std::string_view account_id, DrainLimits limits) {
  AccountCancellation outcome;
  auto account = validate_account_id(account_id);
  if (!account) {
    outcome.result = std::unexpected(account.error());
    return outcome;
  }
  auto quiesce = shared.operation_slots.quiesce(*account);
  if (!quiesce) {
    outcome.result = std::unexpected(quiesce.error());
    return outcome;
  }
  outcome.quiesce = std::move(*quiesce);
  // What the account's reads kept of its opened records goes now: the
  // quiesce keeps new reads from keeping more.
  release_account_memory(*account);
  outcome.result = stop_and_close(shared, folders, legacy, *account, limits);
  return outcome;
}

}  // namespace qv::sync
