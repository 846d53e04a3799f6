#pragma once
// The background scheduler: one thread of the sync service that keeps the
// signed-in account's current shop fresh without the page asking. Every 30
// seconds (the first tick at once; ticks noticed late skip the ones they
// missed) it
//
//   1. asks sign-in for the active account's token (a tick without a usable
//      session forgets the account, so the next one chooses a launch shop
//      again);
//   2. under the account's operation slot, opens its database, closes the
//      runs an earlier process left open (once per account and process),
//      prunes the assistant request logs of the shops whose hourly pruning
//      is due, and chooses what to start: on the first tick of an account
//      the most recently selected shop that syncs at launch, and on every
//      tick the most recently selected shop whose scheduled time has come;
//   3. with the slot and database released, starts those shops one after
//      another through start_sync_run ("startup" for the launch shop,
//      "scheduled" otherwise), every resource, dropping each answer.
//
// Nothing the scheduler meets is reported or logged: a failure ends the tick
// early (or is dropped) and the next tick starts over. A start refused
// because the shop is still running leaves it due for the next tick.
//
// Threads: spawn_sync_scheduler from any thread; the loop runs on a thread
// of the sync service and ends when the service stops it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/concurrency.h"
#include "storage/account_store.h"
#include "storage/sqlite.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "sync/sync_service.h"

namespace qv::sync {

inline constexpr std::chrono::seconds kSchedulerPeriod{30};
// A tick noticed later than this after its due time skips the missed ones.
inline constexpr std::chrono::milliseconds kSchedulerLateTolerance{5};

// When the tick after the one due at `due` is due, the current tick being
// noticed at `now`: one period after `due` when it was noticed in time,
// otherwise the first point of the period's grid (through `due`) after
// `now`.
SteadyClock::time_point next_scheduler_tick(SteadyClock::time_point due, SteadyClock::time_point now,
                                            SteadyClock::duration period) noexcept;

// What the loop keeps from tick to tick.
struct SchedulerState {
  // The account whose launch shop was last chosen; none at first and after
  // a tick without a usable session.
  std::optional<std::string> remembered_account;
};

// One start a tick asks for.
struct ScheduledStart {
  std::string shop_id;
  SyncTrigger trigger = SyncTrigger::Scheduled;

  bool operator==(const ScheduledStart&) const = default;
};

// The hourly pruning pass of the account's assistant request logs, in one
// transaction: every shop whose logs were never pruned or last pruned an
// hour ago or more, in shop id order, is pruned with its stored retention
// and marked pruned now. Any failure (a statement, a value that cannot be
// read, a retention outside -1, 0, 24, 168, 720) rolls the whole pass back:
// Database, or InvalidRequest for a retention outside the set.
std::expected<void, SyncErrorCode> prune_assistant_request_logs(storage::Database& db,
                                                                std::string_view account_id);

// The tick's choice for the account: when `state` remembers no account or
// another one, the launch shop (then remembered, also when the choice
// failed); then the due shop. A shop that is both is started once, as
// "startup". A failing choice contributes no shop.
std::vector<ScheduledStart> select_scheduled_starts(storage::AccountStore& store, std::string_view account_id,
                                                    SchedulerState& state);

// One tick, steps 1 to 3 above. Returns once every start it asked for has
// answered, or early when `stop` is requested.
void run_scheduler_tick(SyncService& service, const SyncAppHandle& app, SchedulerState& state,
                        std::stop_token stop = {});

// The loop: ticks every `period` until `stop` is requested.
void run_sync_scheduler(SyncService& service, const SyncAppHandle& app, std::stop_token stop,
                        SteadyClock::duration period = kSchedulerPeriod);

// Starts the loop on a thread of the service unless it was started before
// (the service's scheduler-started flag). True when this call started it.
bool spawn_sync_scheduler(SyncService& service, SyncAppHandle app,
                          SteadyClock::duration period = kSchedulerPeriod);

}  // namespace qv::sync
