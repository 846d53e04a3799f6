/*
 * Runs a timed loop that starts sync runs for the signed-in account. spawn_sync_scheduler puts the
 * loop on a service thread; the loop sleeps until each due time and hands over to
 * run_scheduler_tick. A tick passes through a chain of gates, each returning early on failure, and
 * its start choices leave the locked block in a plain vector. SchedulerState lives on the loop's
 * stack and carries the remembered account from tick to tick.
 */
#include "sync/scheduler.h"

#include <array>
#include <utility>

#include "core/expected.h"
#include "storage/account_paths.h"
#include "storage/statement_steps.h"
#include "storage/sync_preferences.h"
#include "sync/interrupted_runs.h"
#include "sync/run_start.h"

namespace qv::sync {
namespace {

// datetime() brings both sides to one UTC text form, so the text comparison orders them by time: a
// stamp of 10:00:00 is due from 11:00:00 on.
constexpr std::string_view kPruneDueSql =
    "SELECT shop_id, mcp_log_retention_hours\n"
    "             FROM sync_preferences\n"
    "             WHERE account_id = ?\n"
    "               AND (\n"
    "                 mcp_log_last_pruned_at IS NULL\n"
    "                 OR datetime(mcp_log_last_pruned_at) <= datetime('now', '-1 hour')\n"
    "               )\n"
    "             ORDER BY shop_id";
constexpr std::string_view kMarkPrunedSql =
    "UPDATE sync_preferences\n"
    "                 SET mcp_log_last_pruned_at = CURRENT_TIMESTAMP, updated_at = CURRENT_TIMESTAMP\n"
    "                 WHERE account_id = ? AND shop_id = ?";

constexpr std::array<std::int64_t, 5> kRetentionHours = {-1, 0, 24, 168, 720};

bool is_known_retention(std::int64_t hours) noexcept {
  for (const std::int64_t known : kRetentionHours) {
    if (known == hours) return true;
  }
  return false;
}

struct PruneDue {
  std::string shop_id;
  std::int64_t retention_hours = 0;
};

// Every due shop, read in full before the first deletion.
std::expected<std::vector<PruneDue>, SyncErrorCode> read_prune_due(storage::Database& db,
                                                                   std::string_view account_id) {
  QV_TRY(auto stmt, storage::prepare_statement(db, kPruneDueSql));
  stmt.bind_all(account_id);
  std::vector<PruneDue> due;
  for (;;) {
    auto step = stmt.step();
    if (!step) return std::unexpected(SyncErrorCode::Database);
    if (*step == storage::StepResult::Done) return due;
    const storage::Row row = stmt.row();
    // Checked before reading because SQLite converts on request: a NULL or non-numeric retention
    // would come out as 0, which kRetentionHours accepts.
    if (row.type(0) != storage::ColumnType::Text || row.type(1) != storage::ColumnType::Integer) {
      return std::unexpected(SyncErrorCode::Database);
    }
    // The text is copied because SQLite's column memory does not outlive the next step.
    due.push_back(PruneDue{std::string(row.text(0)), row.integer(1)});
  }
}

}  // namespace

SteadyClock::time_point next_scheduler_tick(SteadyClock::time_point due, SteadyClock::time_point now,
                                            SteadyClock::duration period) noexcept {
  // Also keeps a zero period away from the remainder below.
  if (period <= SteadyClock::duration::zero()) return now;
  if (now <= due + kSchedulerLateTolerance) return due + period;
  // With a period of 30 s, due at 0 and noticed at 70 s: 70 + 30 - 10 = 90 s. Noticed at exactly
  // 60 s the remainder is 0 and the answer is again 90 s, so the result always lies after now.
  return now + period - ((now - due) % period);
}

std::expected<void, SyncErrorCode> prune_assistant_request_logs(storage::Database& db,
                                                                std::string_view account_id) {
  // Immediate rather than deferred: the pass reads before it deletes, and a
  // deferred transaction under the write-ahead log fails instead of waiting
  // when a run commits a page in between.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  QV_TRY(const auto due, read_prune_due(db, account_id));
  // One instant for the whole pass, so every shop is pruned against the same
  // window bounds.
  const time::Instant now = time::now();
  for (const PruneDue& shop : due) {
    // Checked shop by shop, so a bad value also undoes the pruning of the shops before it.
    if (!is_known_retention(shop.retention_hours)) return std::unexpected(SyncErrorCode::InvalidRequest);
    QV_TRY_VOID(storage::prune_mcp_request_logs(db, account_id, shop.shop_id, shop.retention_hours, now));
    // Marked in the transaction that deletes, so a shop never counts as pruned while its rows
    // remain.
    QV_TRY_VOID(storage::run_statement(db, kMarkPrunedSql, account_id, shop.shop_id));
  }
  return storage::commit_transaction(*tx);
}

std::vector<ScheduledStart> select_scheduled_starts(storage::AccountStore& store, std::string_view account_id,
                                                    SchedulerState& state) {
  std::optional<std::string> launch;
  if (!state.remembered_account || *state.remembered_account != account_id) {
    auto chosen = storage::due_shop_for_scheduled_sync(store, account_id, true);
    // Two layers: the outer test is for a failed query, while the optional inside may still be
    // empty when no shop qualifies.
    if (chosen) launch = std::move(*chosen);
    state.remembered_account = std::string(account_id);
  }
  std::optional<std::string> due;
  if (auto chosen = storage::due_shop_for_scheduled_sync(store, account_id, false)) due = std::move(*chosen);

  std::vector<ScheduledStart> starts;
  if (launch) starts.push_back(ScheduledStart{*launch, SyncTrigger::Startup});
  // With no launch shop, a due shop differs from the empty optional and is kept. Launch A and due
  // B give two starts, A first.
  if (due && due != launch) starts.push_back(ScheduledStart{*due, SyncTrigger::Scheduled});
  return starts;
}

void run_scheduler_tick(SyncService& service, const SyncAppHandle& app, SchedulerState& state,
                        std::stop_token stop) {
  if (!app.auth) return;
  auto access = app.auth->active_access_token(stop);
  if (!access) {
    state.remembered_account.reset();
    return;
  }
  const std::string account_id = access->account_id;

  std::vector<ScheduledStart> starts;
  {
    // Held only while the database is looked at: every start below takes
    // its own slot.
    auto slot = service.shared().operation_slots.acquire_operation_slot(account_id);
    // This and the returns below come before select_scheduled_starts, so a tick that fails here
    // leaves the launch choice open for the next one.
    if (!slot) return;
    auto paths = storage::account_database_paths(app.location.folders, app.location.legacy, account_id);
    if (!paths) return;
    // Declared after the slot, so it is destroyed first: the store is gone before the slot is
    // released.
    auto store = storage::open_account_store(*paths);
    if (!store) return;
    if (!fail_interrupted_runs(service.swept_accounts(), store->database(), account_id)) return;
    // A failed pass is tried again on the next tick; the runs still start.
    (void)prune_assistant_request_logs(store->database(), account_id);
    starts = select_scheduled_starts(*store, account_id, state);
  }

  for (const ScheduledStart& start : starts) {
    if (stop.stop_requested()) return;
    StartSyncRequest request;
    request.account_id = account_id;
    request.shop_id = start.shop_id;
    request.trigger = start.trigger;
    (void)start_sync_run(service, app, request, stop);
  }
}

void run_sync_scheduler(SyncService& service, const SyncAppHandle& app, std::stop_token stop,
                        SteadyClock::duration period) {
  SchedulerState state;
  // Due at once, so the first pass does not sleep.
  SteadyClock::time_point due = SteadyClock::now();
  while (!stop.stop_requested()) {
    const auto wait = due - SteadyClock::now();
    if (wait > SteadyClock::duration::zero() && !sleep_for(wait, stop)) return;
    // Set before the tick runs, so the tick's own length does not shift the grid. If the tick at 0
    // s takes 70 s, the one due at 30 s runs at 70 s and the next is due at 90 s.
    due = next_scheduler_tick(due, SteadyClock::now(), period);
    run_scheduler_tick(service, app, state, stop);
  }
}

bool spawn_sync_scheduler(SyncService& service, SyncAppHandle app, SteadyClock::duration period) {
  // The flag's earlier value comes back, so of several callers only the first goes on.
  if (service.mark_scheduler_started()) return false;
  // The task owns its copy of app but only refers to service, which must outlive it.
  auto started = service.tasks().spawn([&service, app = std::move(app), period](std::stop_token stop) {
    run_sync_scheduler(service, app, std::move(stop), period);
  });
  return started.has_value();
}

}  // namespace qv::sync
