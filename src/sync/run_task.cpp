#include "sync/run_task.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/expected.h"
#include "storage/access_guards.h"
#include "storage/run_bookkeeping.h"
#include "storage/run_completion.h"
#include "storage/sqlite.h"
#include "storage/sync_preferences.h"
#include "session/account_cancellation.h"
#include "session/payload_keys.h"
#include "sync/resource_sync.h"
#include "sync/sync_warnings.h"

namespace qv::sync {
namespace {

std::unexpected<SyncErrorCode> fail(SyncErrorCode code) { return std::unexpected(code); }

constexpr std::string_view kOtherSensitiveSql =
    "SELECT other_sensitive_mirror_enabled FROM sync_preferences\n"
    "             WHERE account_id = ? AND shop_id = ?";

constexpr std::string_view kCloseResourcesSql =
    "UPDATE sync_run_resources\n"
    "             SET phase = ?, error_code = COALESCE(error_code, ?),\n"
    "                 updated_at = CURRENT_TIMESTAMP\n"
    "             WHERE run_id = ? AND phase NOT IN ('complete', 'failed', 'cancelled')";

constexpr std::string_view kCloseEventSql =
    "INSERT INTO sync_events (\n"
    "                   run_id, account_id, shop_id, resource, level, code\n"
    "                 ) VALUES (?, ?, ?, NULL, ?, ?)";

constexpr std::string_view kRunCloseFailedLine =
    "sync warning code=sync_run_close_failed resource=none stage=run_close cause=";

// Results that leave the other resources of the run going: the refusal of
// one resource and answers that only spoil that resource.
bool keeps_run_going(const std::expected<void, SyncErrorCode>& result) noexcept {
  if (result) return true;
  switch (result.error()) {
    case SyncErrorCode::Forbidden:
    case SyncErrorCode::InvalidResponse:
    case SyncErrorCode::ResponseTooLarge: return true;
    default: return false;
  }
}

// ---------------------------------------------------------------- preparation

// What holds for the whole run once a permit was obtained.
struct PreparedRun {
  FairRwLock::Guard scope_lock;
  std::optional<storage::PayloadKey> key;
  bool sensitive_mirror = false;
  bool other_sensitive_mirror = false;
  std::vector<std::optional<std::string>> watermarks;  // by plan position
};

std::expected<bool, SyncErrorCode> read_other_sensitive_flag(storage::Database& db,
                                                             std::string_view account_id,
                                                             std::string_view shop_id) {
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  if (!tx) return fail(SyncErrorCode::Database);
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  bool enabled = false;
  {
    auto stmt = db.prepare_cached(kOtherSensitiveSql);
    if (!stmt) return fail(SyncErrorCode::Database);
    auto step = stmt->bind_all(account_id, shop_id).step();
    if (!step || *step != storage::StepResult::Row) return fail(SyncErrorCode::Database);
    const storage::Row row = stmt->row();
    if (row.type(0) != storage::ColumnType::Integer) return fail(SyncErrorCode::Database);
    enabled = row.integer(0) != 0;
  }
  if (!tx->commit()) return fail(SyncErrorCode::Database);
  return enabled;
}

// Each planned resource's starting watermark; the start's list must name
// every planned resource exactly once.
std::expected<std::vector<std::optional<std::string>>, SyncErrorCode> pair_watermarks(
    const ResourcePlan& plan, const std::vector<StartingWatermark>& watermarks) {
  if (watermarks.size() != plan.size()) return fail(SyncErrorCode::Database);
  std::vector<std::optional<std::string>> paired;
  paired.reserve(plan.size());
  for (const WireResource& entry : plan) {
    const StartingWatermark* match = nullptr;
    for (const StartingWatermark& mark : watermarks) {
      if (mark.resource != entry.name) continue;
      if (match != nullptr) return fail(SyncErrorCode::Database);
      match = &mark;
    }
    if (match == nullptr) return fail(SyncErrorCode::Database);
    paired.push_back(match->watermark);
  }
  return paired;
}

std::expected<PreparedRun, SyncErrorCode> prepare_run(RunTaskInput& input, RunStore& store,
                                                      std::stop_token stop) {
  PreparedRun prepared;
  QV_TRY(prepared.scope_lock,
         input.services.shared->scope_locks.lock(ScopeKey{input.account_id, input.shop_id},
                                                 FairRwLock::Mode::Shared, stop));
  QV_TRY_VOID(store.with([&](storage::AccountStore& s) -> std::expected<void, SyncErrorCode> {
    QV_TRY(const storage::SyncPreferences preferences,
           storage::load_sync_preferences(s, input.account_id, input.shop_id));
    prepared.sensitive_mirror = preferences.sensitive_mirror_enabled;
    QV_TRY(prepared.other_sensitive_mirror,
           read_other_sensitive_flag(s.database(), input.account_id, input.shop_id));
    QV_TRY(storage::PayloadKey key,
           get_or_create_payload_key(*input.services.keyring, s.database(), input.account_id));
    prepared.key.emplace(std::move(key));
    return {};
  }));
  QV_TRY(prepared.watermarks, pair_watermarks(input.plan, input.watermarks));
  return prepared;
}

// ---------------------------------------------------------------- closing

// Closes every planned resource with `code`, in plan order, as a run that
// never started its work: the first failing close gives its code.
std::optional<SyncErrorCode> close_unstarted_resources(RunTaskInput& input, RunStore& store,
                                                       SyncErrorCode code) {
  for (const WireResource& entry : input.plan) {
    storage::ResourceClosure closure;
    closure.run_id = input.run_id;
    closure.account_id = input.account_id;
    closure.shop_id = input.shop_id;
    closure.resource = entry.name;
    closure.error_code = code;
    auto closed = store.with([&](storage::AccountStore& s) { return storage::resource_companions(s, closure); });
    if (!closed) return closed.error();
  }
  return std::nullopt;
}

// Closes the failed outcomes, in the order they came. Answers the run code
// when a step failed, and counts the closes that succeeded.
std::optional<SyncErrorCode> close_failed_outcomes(RunTaskInput& input, RunStore& store,
                                                   const std::vector<ResourceOutcome>& outcomes,
                                                   std::size_t& succeeded, std::size_t& closed_failures,
                                                   std::stop_token stop) {
  const ScopeKey scope{input.account_id, input.shop_id};
  for (const ResourceOutcome& outcome : outcomes) {
    if (outcome.result) {
      ++succeeded;
      continue;
    }
    if (stop.stop_requested()) return std::nullopt;
    storage::ResourceClosure closure;
    closure.run_id = input.run_id;
    closure.account_id = input.account_id;
    closure.shop_id = input.shop_id;
    closure.resource = outcome.resource;
    closure.error_code = outcome.result.error();
    // The hold of a 429 goes to the first failed resource, whatever its code.
    closure.next_retry_at = input.services.shared->rate_limit_holds.take(scope);

    std::expected<void, SyncErrorCode> closed;
    if (closure.error_code == SyncErrorCode::Forbidden) {
      const auto cascade = input.cascade.find(outcome.resource);
      if (cascade == input.cascade.end()) return SyncErrorCode::Internal;
      closure.group = cascade->second;
      closed = store.with([&](storage::AccountStore& s) { return storage::close_resource_phase(s, closure); });
    } else {
      closed = store.with([&](storage::AccountStore& s) { return storage::resource_companions(s, closure); });
    }
    if (!closed) return closed.error();
    store.with([&](storage::AccountStore& s) {
      emit_sync_status_event(input.services.events, s, input.account_id, input.shop_id,
                             SyncStatusEvent::Progress);
    });
    ++closed_failures;
  }
  return std::nullopt;
}

template <class... Args>
storage::SqlResult<void> run_sql(storage::Database& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->bind_all(args...).run();
}

void log_store_failure(storage::RunStateStage stage, const storage::SqlError& error) {
  storage::log_sync_run_state_warning(stage, storage::engine_failure(error));
}

std::expected<void, SyncErrorCode> close_run_rows(storage::Database& db, std::string_view run_id,
                                                  std::string_view account_id, std::string_view shop_id,
                                                  SyncErrorCode code) {
  const bool cancelled = code == SyncErrorCode::Cancelled;
  const std::string_view phase = cancelled ? "cancelled" : "failed";
  const std::string_view level = cancelled ? "warning" : "error";
  const std::string_view code_text = sync_error_code_name(code);

  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) {
    log_store_failure(storage::RunStateStage::CloseBegin, tx.error());
    return fail(SyncErrorCode::Database);
  }
  QV_TRY_VOID(storage::sync_run_exists(db, run_id, account_id, shop_id));

  std::int64_t closed = 0;
  {
    auto ran = run_sql(db, kCloseResourcesSql, phase, code_text, run_id);
    if (!ran) {
      log_store_failure(storage::RunStateStage::CloseResources, ran.error());
      return fail(SyncErrorCode::Database);
    }
    closed = db.changes();
  }
  if (closed > 0) {
    auto ran = run_sql(db, kCloseEventSql, run_id, account_id, shop_id, level, code_text);
    if (!ran) {
      log_store_failure(storage::RunStateStage::CloseEvent, ran.error());
      return fail(SyncErrorCode::Database);
    }
  }
  QV_TRY_VOID(storage::finish_sync_run(db, run_id, account_id, shop_id, code_text, std::nullopt));
  if (auto committed = tx->commit(); !committed) {
    log_store_failure(storage::RunStateStage::CloseCommit, committed.error());
    return fail(SyncErrorCode::Database);
  }
  return {};
}

// Whether a stop came from an account change (sign-out or a switch): the
// account is quiesced for as long as its runs are drained. Any other stop is
// the service shutting down.
bool stopped_for_account_change(const RunTaskInput& input) {
  return input.services.shared->operation_slots.is_quiesced(input.account_id).value_or(false);
}

// Closes a run stopped for an account change as the account-wide close
// would leave it ('cancelled' with 'account_quiesced'); a failed close is
// reported like any other run close.
void close_quiesced_run_reporting(const RunTaskInput& input, storage::AccountStore& store) {
  if (auto closed = close_quiesced_run(store.database(), input.run_id, input.account_id, input.shop_id);
      !closed) {
    write_sync_diagnostic_line(std::string(kRunCloseFailedLine) +
                               std::string(sync_error_code_name(closed.error())));
  }
}

// Releases the run's registry entry and then its operation slot when the
// task ends, however it ends.
struct RunExit {
  RunTaskInput& input;
  ~RunExit() {
    input.active_run.release();
    input.slot.release();
  }
};

}  // namespace

// ---------------------------------------------------------------------------

bool resource_scope_granted(const std::optional<auth::ScopeSet>& granted, const WireResource& resource) {
  return !granted || granted->contains(resource.scope);
}

std::vector<ResourceOutcome> drive_resource_syncs(const ResourcePlan& plan, const RunCancelFlag& cancel,
                                                  const std::function<bool(std::size_t)>& scope_allowed,
                                                  const ResourceRunner& run, std::size_t max_in_flight) {
  max_in_flight = std::max<std::size_t>(max_in_flight, 1);
  RunCancelFlag stop_all = cancel;  // shares the run's flag
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<ResourceOutcome> outcomes;  // guarded by mutex
  std::size_t in_flight = 0;              // guarded by mutex
  outcomes.reserve(plan.size());
  std::vector<std::jthread> threads;
  threads.reserve(plan.size());

  // Called with the mutex held.
  auto settle = [&](std::size_t position, std::expected<void, SyncErrorCode> result) {
    if (!keeps_run_going(result)) stop_all.set();
    outcomes.push_back(ResourceOutcome{plan[position].name, std::move(result)});
  };

  std::unique_lock lock(mutex);
  std::size_t next = 0;
  while (next < plan.size() || in_flight > 0) {
    while (in_flight < max_in_flight && next < plan.size()) {
      const std::size_t position = next++;
      if (cancel.is_set()) {
        settle(position, fail(SyncErrorCode::Cancelled));
        continue;
      }
      if (scope_allowed && !scope_allowed(position)) {
        settle(position, fail(SyncErrorCode::Forbidden));
        continue;
      }
      ++in_flight;
      try {
        threads.emplace_back([&, position] {
          std::expected<void, SyncErrorCode> result = fail(SyncErrorCode::Internal);
          try {
            result = run(position);
          } catch (...) {
            result = fail(SyncErrorCode::Internal);
          }
          std::lock_guard done(mutex);
          settle(position, std::move(result));
          --in_flight;
          finished.notify_all();
        });
      } catch (const std::system_error&) {
        --in_flight;
        settle(position, fail(SyncErrorCode::Internal));
      }
    }
    finished.wait(lock, [&] { return next < plan.size() ? in_flight < max_in_flight : in_flight == 0; });
  }
  lock.unlock();
  threads.clear();  // joins
  return outcomes;
}

void close_sync_run(storage::AccountStore& store, std::string_view run_id, std::string_view account_id,
                    std::string_view shop_id, SyncErrorCode code) {
  auto closed = close_run_rows(store.database(), run_id, account_id, shop_id, code);
  if (!closed) {
    write_sync_diagnostic_line(std::string(kRunCloseFailedLine) + std::string(sync_error_code_name(closed.error())));
  }
}

void run_sync_task(RunTaskInput input, std::stop_token stop) {
  RunExit exit{input};
  RunCancelFlag cancel = input.cancel;
  // A stop request (account switch, sign-out, shutdown) also requests the
  // run's own stop, which every wait and fetch of the run is watching.
  const std::stop_callback stop_resources(stop, [cancel]() mutable { cancel.set(); });
  RunStore store(std::move(input.store));
  const RunServices& services = input.services;

  std::optional<SyncErrorCode> run_code;
  std::size_t succeeded = 0;
  std::size_t closed_failures = 0;

  // 1. A run permit; the wait ends at once when the run is cancelled.
  std::optional<CountingSemaphore::Permit> permit;
  if (!cancel.is_set()) {
    auto got = services.permits->acquire(cancel.token());
    if (got) permit.emplace(std::move(*got));
  }

  if (stop.stop_requested()) {
    // Stopped before any work: nothing of the run went through.
  } else if (!permit) {
    // 6. Cancelled before the run took up any work.
    run_code = SyncErrorCode::Cancelled;
    if (auto failed = close_unstarted_resources(input, store, SyncErrorCode::Cancelled)) run_code = *failed;
    closed_failures = input.plan.size();
  } else {
    // 2. to 4., holding the permit.
    auto prepared = prepare_run(input, store, stop);
    if (stop.stop_requested()) {
      // The preparation may have been cut by the stop itself.
    } else if (!prepared) {
      run_code = prepared.error();
    } else {
      std::function<bool(std::size_t)> scope_allowed = [&](std::size_t position) {
        return resource_scope_granted(input.access.granted_scopes, input.plan[position]);
      };
      AccessRenewal renew;
      if (services.auth) {
        renew = [auth = services.auth, account = input.account_id](const auth::AccountAccess& refused,
                                                                   std::stop_token wait) {
          return auth->access_token_for_account(account, refused.generation, std::move(wait));
        };
      }
      SealingSettings sealing;
      if (prepared->sensitive_mirror) sealing.buyer_identity_key = &*prepared->key;
      if (prepared->other_sensitive_mirror) sealing.other_sensitive_key = &*prepared->key;

      const ResourceRunner runner = [&](std::size_t position) {
        ResourceSyncInput resource;
        resource.resource = &input.plan[position];
        resource.starting_watermark = prepared->watermarks[position];
        resource.access = input.access;
        resource.account_id = input.account_id;
        resource.shop_id = input.shop_id;
        resource.run_id = input.run_id;
        resource.store = &store;
        resource.client = services.client.get();
        resource.renew = renew;
        resource.events = services.events;
        resource.keyring = services.keyring.get();
        resource.key = &*prepared->key;
        resource.sealing = sealing;
        resource.domains = services.domains.get();
        resource.cancel = cancel;
        return sync_resource(resource);
      };
      const std::vector<ResourceOutcome> outcomes =
          drive_resource_syncs(input.plan, cancel, scope_allowed, runner);
      run_code = close_failed_outcomes(input, store, outcomes, succeeded, closed_failures, stop);
    }
    // The key's copy is wiped as it is dropped; then the lock and the permit
    // go, so a waiting run or writer of the shop may proceed.
    if (prepared) {
      prepared->key.reset();
      prepared->scope_lock.release();
    }
    permit.reset();
  }

  // 5. The end of the run.
  if (!run_code && closed_failures == 0 && succeeded == input.plan.size()) {
    // Every resource finished, and the last one finished the run, even when
    // a stop came after that.
    store.with([&](storage::AccountStore& s) {
      emit_sync_status_event(services.events, s, input.account_id, input.shop_id, SyncStatusEvent::Completed);
    });
    return;
  }
  if (stop.stop_requested()) {
    // Shutting down: the process is going away with its windows, and the
    // next start's sweep closes the run as interrupted.
    if (!stopped_for_account_change(input)) return;
    // Leaving the account: whatever was not closed yet is closed with the
    // run as a whole, before the registry entry goes (so the drain finds it
    // closed), and the page still gets the run's one closing event, with
    // every resource in its final phase.
    store.with([&](storage::AccountStore& s) {
      close_quiesced_run_reporting(input, s);
      emit_sync_status_event(services.events, s, input.account_id, input.shop_id, SyncStatusEvent::Failed);
    });
    return;
  }
  const SyncErrorCode close_code = run_code.value_or(SyncErrorCode::Internal);
  store.with([&](storage::AccountStore& s) {
    close_sync_run(s, input.run_id, input.account_id, input.shop_id, close_code);
    emit_sync_status_event(services.events, s, input.account_id, input.shop_id, SyncStatusEvent::Failed);
  });
}

}  // namespace qv::sync
