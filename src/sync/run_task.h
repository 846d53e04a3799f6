#pragma once
// The run task: what executes one sync run after its start has written the
// run rows. It waits for one of the process's three run permits, prepares
// what holds for the whole run (the shop's mirror preferences and the
// account's payload key), syncs the planned resources with at most four in
// flight (resource_sync.h), closes every resource that failed together with
// its companions (a refused resource with its forbidden cascade), ends the
// run and announces it with exactly one "sync://completed" (every resource
// succeeded; the last one already finished the run) or "sync://failed"
// (anything else; the run is closed here).
//
// The start hands everything over in a RunTaskInput and then runs
// run_sync_task on a thread of its own, keeping the stop source of that
// thread's stop token in ActiveRuns (attach_run_task_handle):
//
//   RunTaskInput input{services, std::move(store), std::move(access), account, shop,
//                      run_id, std::move(plan), std::move(cascade),
//                      std::move(watermarks), cancel, std::move(active_run_guard),
//                      std::move(slot_guard)};
//   std::stop_source stop;
//   std::jthread / pool task: run_sync_task(std::move(input), stop.get_token());
//   shared.active_runs.attach_run_task_handle(scope, run_id, stop);
//
// The task always ends by dropping the ActiveRunGuard and then the
// operation-slot guard, whatever happened. A stop request sets the run's
// cancel flag and ends the work at its next wait. For an account change
// (sign-out or a switch: the account is quiesced) the failed resources are
// then not closed one by one: the run is closed as a whole ('cancelled' with
// 'account_quiesced', as the account-wide close would leave it) and
// announced with "sync://failed", before the registry entry goes, so the
// account's drain finds it closed. A stop at shutdown closes nothing and
// sends no event; the next start's sweep closes the run as interrupted. A
// run whose resources had all finished before the stop is still announced
// "sync://completed".
//
// Threads: run_sync_task blocks for the whole run; call it from a thread
// that may block (never the window thread). It starts up to four threads of
// its own for the resources and joins them before it returns. RunPermits may
// be used from any thread at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_service.h"
#include "core/concurrency.h"
#include "storage/account_store.h"
#include "storage/payload_keyring.h"
#include "contract/sync_error.h"
#include "sync/domain_seam.h"
#include "sync/page_client.h"
#include "session/registries.h"
#include "sync/resource_catalog.h"
#include "sync/run_planning.h"
#include "sync/sync_snapshot.h"

namespace qv::sync {

// Runs executing at once in the process.
inline constexpr std::size_t kRunPermitCount = 3;
// Resources of one run in flight at once.
inline constexpr std::size_t kMaxResourcesInFlight = 4;

// The process's run permits: a counting semaphore of three, created once
// with the sync service and shared by every run. A run holds one from the
// end of its wait until its resources have been run and closed.
class RunPermits {
 public:
  RunPermits() : semaphore_(kRunPermitCount) {}
  // Another count, for tests.
  explicit RunPermits(std::size_t permits) : semaphore_(permits) {}
  RunPermits(const RunPermits&) = delete;
  RunPermits& operator=(const RunPermits&) = delete;

  // Waits in arrival order; a deadline already passed makes this a
  // try-acquire. TimedOut or Cancelled when the wait ends without a permit.
  std::expected<CountingSemaphore::Permit, WaitError> acquire(std::stop_token stop = {},
                                                              Deadline deadline = std::nullopt) {
    return semaphore_.acquire(std::move(stop), deadline);
  }

  std::size_t available() const { return semaphore_.available(); }
  std::size_t waiting() const { return semaphore_.waiting(); }

 private:
  CountingSemaphore semaphore_;
};

// The process-wide services a run uses. Shared ownership, so a run whose
// thread outlives its starter keeps them alive. Every pointer but `auth` is
// required.
struct RunServices {
  std::shared_ptr<SyncShared> shared;    // scope locks, rate-limit holds
  std::shared_ptr<RunPermits> permits;
  std::shared_ptr<const SyncClient> client;
  std::shared_ptr<const storage::PayloadKeyring> keyring;
  // Renews a token the platform refused (once per resource); null makes a
  // refused token final.
  std::shared_ptr<auth::AuthService> auth;
  SyncEventSink events;  // "sync://..." events; may be empty
  // The domains' page handlers; null: every resource canonical only.
  std::shared_ptr<const DomainRegistry> domains;
};

// A planned resource's checkpoint watermark as the start read it inside the
// run transaction (none: the resource has no stored watermark).
struct StartingWatermark {
  std::string resource;
  std::optional<std::string> watermark;

  bool operator==(const StartingWatermark&) const = default;
};

// Everything the start hands over; the task owns all of it.
struct RunTaskInput {
  RunServices services;
  // The account database the start opened; the run's one connection, used
  // by its resources one at a time.
  storage::AccountStore store;
  // The access the start ended with (after its own renewal, if any).
  auth::AccountAccess access;
  std::string account_id;
  std::string shop_id;
  std::string run_id;
  ResourcePlan plan;                            // catalog entries in plan order
  ForbiddenCascade cascade;                     // of every planned resource
  std::vector<StartingWatermark> watermarks;    // one per planned resource
  RunCancelFlag cancel;                         // the flag of the ActiveRuns entry
  ActiveRunGuard active_run;                    // dropped first when the task ends
  OperationSlotGuard slot;                      // dropped last
};

// The body of a run's task; see the top of this file. Its only outputs are
// database rows, events and standard-error lines.
void run_sync_task(RunTaskInput input, std::stop_token stop = {});

// ---------------------------------------------------------------------------
// The pieces of the task, for the task itself and for tests.

// How one resource of a run ended.
struct ResourceOutcome {
  std::string resource;
  std::expected<void, SyncErrorCode> result;
};

// Syncs one planned resource (the plan's position is given) and answers its
// result; called on a driver thread.
using ResourceRunner = std::function<std::expected<void, SyncErrorCode>(std::size_t position)>;

// Runs `count` resources, positions 0 to count - 1 in order, with at most
// `max_in_flight` (at least 1) running at once, each on a thread of its own.
// A resource started while `cancel` is set ends Cancelled without running;
// one whose granted scopes are known and lack the resource's scope
// (`scope_allowed` answers false) ends Forbidden without running. A result
// other than success, Forbidden, InvalidResponse and ResponseTooLarge sets
// `cancel`, so the resources started later end Cancelled. Answers one
// outcome per resource in the order they finished.
std::vector<ResourceOutcome> drive_resource_syncs(const ResourcePlan& plan,
                                                  const RunCancelFlag& cancel,
                                                  const std::function<bool(std::size_t)>& scope_allowed,
                                                  const ResourceRunner& run,
                                                  std::size_t max_in_flight = kMaxResourcesInFlight);

// Whether a resource's scope is granted: unknown scopes allow everything.
bool resource_scope_granted(const std::optional<auth::ScopeSet>& granted, const WireResource& resource);

// Closes the run with `code` in one transaction: every resource not yet in a
// final phase is closed ('cancelled' for Cancelled, else 'failed'; an error
// code already stored is kept), one run event is written when any was, and
// the run gets its final status. A failure is rolled back and reported by
// the line "sync warning code=sync_run_close_failed resource=none
// stage=run_close cause=<code>"; nothing is returned.
void close_sync_run(storage::AccountStore& store, std::string_view run_id, std::string_view account_id,
                    std::string_view shop_id, SyncErrorCode code);

}  // namespace qv::sync
