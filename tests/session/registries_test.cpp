/*
 * Exercises the in-memory registries shared by sync commands: operation slots, active runs, scope
 * locks and rate-limit holds. Slots, runs and locks are handed out as guards, and the tests watch
 * the registry's own queries while those guards are moved, released or destroyed. Cancellation is
 * followed from the account through each run's flag and task handle. Tests with threads wait until
 * a waiter is visibly queued before the next step, so their order does not depend on timing.
 */
#include "session/registries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace qv::sync {
namespace {

using namespace std::chrono_literals;

// Polls `done` for up to five seconds; false if it never held.
template <class Predicate>
bool eventually(Predicate done) {
  // The condition is tested before the clock, so one that already holds returns without sleeping
  // and is tried at least once.
  const auto until = SteadyClock::now() + 5s;
  while (!done()) {
    if (SteadyClock::now() >= until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// An unusable registry gives an error instead of a count. The fallback 999 is far from the counts
// expected here, so the caller's comparison fails too.
std::uint64_t count_of(const OperationSlots& slots, std::string_view account) {
  auto count = slots.in_flight_count(account);
  EXPECT_TRUE(count);
  return count.value_or(999);
}

TEST(OperationSlotsTest, CountRisesAndFallsAndTheEntryGoesAtZero) {
  OperationSlots slots;
  auto first = slots.acquire_operation_slot("acct-a");
  ASSERT_TRUE(first);
  EXPECT_EQ(count_of(slots, "acct-a"), 1u);
  auto second = slots.acquire_operation_slot("acct-a");
  ASSERT_TRUE(second);
  EXPECT_EQ(count_of(slots, "acct-a"), 2u);
  EXPECT_EQ(first->account_id(), "acct-a");

  // Moving a guard moves the slot; only the new owner releases it.
  OperationSlotGuard moved = std::move(*second);
  { OperationSlotGuard gone = std::move(*second); }
  // The first guard and moved account for the 2. The guard named gone was built from an already
  // emptied one, so its destruction released nothing.
  EXPECT_EQ(count_of(slots, "acct-a"), 2u);

  // Released on another thread, as a run task does.
  std::thread([guard = std::move(moved)]() mutable { guard.release(); }).join();
  EXPECT_EQ(count_of(slots, "acct-a"), 1u);
  EXPECT_EQ(slots.has_in_flight("acct-a"), true);

  // The first call takes the count from 1 to 0. The second must do nothing, as the guard no longer
  // owns a slot.
  first->release();
  first->release();
  EXPECT_EQ(count_of(slots, "acct-a"), 0u);
  EXPECT_EQ(slots.has_in_flight("acct-a"), false);
  // A count of 0 for the account could also come from an entry kept at zero; this shows that the
  // entry itself is gone.
  EXPECT_EQ(slots.in_flight_accounts(), 0u);
}

TEST(OperationSlotsTest, QuiescedAccountIsRefusedWhileOthersPass) {
  OperationSlots slots;
  auto running = slots.acquire_operation_slot("acct-a");
  ASSERT_TRUE(running);

  // Quiescing succeeds while a slot is still held: it stops new slots but neither waits for nor
  // revokes those already taken.
  auto token = slots.quiesce("acct-a");
  ASSERT_TRUE(token);
  EXPECT_EQ(slots.is_quiesced("acct-a"), true);

  auto refused = slots.acquire_operation_slot("acct-a");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::Cancelled);
  // Nothing counted for the refusal; the slot taken before stays.
  EXPECT_EQ(count_of(slots, "acct-a"), 1u);

  // Another account, and one whose id only differs in letter case, pass.
  for (std::string_view other : {"acct-b", "ACCT-A"}) {
    auto slot = slots.acquire_operation_slot(other);
    EXPECT_TRUE(slot) << other;
  }

  token->lift();
  EXPECT_EQ(slots.is_quiesced("acct-a"), false);
  auto after = slots.acquire_operation_slot("acct-a");
  EXPECT_TRUE(after);
  // The slot held since before the quiesce plus the new one make 2, so the quiesce did not reset
  // the count.
  EXPECT_EQ(count_of(slots, "acct-a"), 2u);
}

TEST(OperationSlotsTest, OnlyTheLastQuiesceTokenLiftsTheQuiesce) {
  OperationSlots slots;
  // Two callers may quiesce the same account at once. Each gets a token of its own, and the
  // account stays refused until both are lifted.
  auto switching = slots.quiesce("acct-a");
  auto signing_out = slots.quiesce("acct-a");
  ASSERT_TRUE(switching);
  ASSERT_TRUE(signing_out);

  QuiesceToken moved = std::move(*switching);
  { QuiesceToken gone = std::move(*switching); }
  // Lifts one of the two. The emptied token destroyed just above must not have counted as a lift,
  // or this one would already open the account.
  moved.lift();
  // The other caller's quiesce still holds.
  EXPECT_EQ(slots.is_quiesced("acct-a"), true);
  EXPECT_FALSE(slots.acquire_operation_slot("acct-a"));

  signing_out->lift();
  EXPECT_EQ(slots.is_quiesced("acct-a"), false);
  EXPECT_TRUE(slots.acquire_operation_slot("acct-a"));
}

TEST(GuardedRegistryTest, ExceptionUnderTheMutexMakesTheRegistryUnusable) {
  GuardedRegistry<std::vector<int>> registry;
  EXPECT_EQ(registry.with([](std::vector<int>& v) { return v.size(); }), 0u);
  auto failed = registry.with([](std::vector<int>& v) -> int {
    // The change made before the throw is not undone, so the contents may be half updated. That is
    // why the registry turns itself unusable instead of serving later calls.
    v.push_back(1);
    throw std::runtime_error("half-way");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), SyncErrorCode::Internal);
  EXPECT_TRUE(registry.unusable());
  // Shows that a later callable is not even entered, rather than run with its result discarded.
  bool ran = false;
  auto later = registry.with([&](std::vector<int>&) { ran = true; });
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), SyncErrorCode::Internal);
  EXPECT_FALSE(ran);
}

TEST(RegistriesTest, UnusableRegistriesAnswerInternal) {
  SyncShared shared;
  const ScopeKey scope{"acct-a", "shop-1"};
  // The slot, the run and the hold are taken while the registries still work, so that the end of
  // the test can release guards whose registry has failed since.
  auto slot = shared.operation_slots.acquire_operation_slot("acct-a");
  ASSERT_TRUE(slot);
  auto run = shared.active_runs.register_active_run(scope, "run-1", RunCancelFlag{});
  ASSERT_TRUE(run);
  shared.rate_limit_holds.put(scope, "2030-01-01T00:00:00+00:00");

  shared.operation_slots.mark_unusable();
  shared.active_runs.mark_unusable();
  shared.scope_locks.mark_unusable();
  shared.rate_limit_holds.mark_unusable();

  EXPECT_EQ(shared.operation_slots.acquire_operation_slot("acct-b").error(),
            SyncErrorCode::Internal);
  EXPECT_EQ(shared.operation_slots.quiesce("acct-b").error(), SyncErrorCode::Internal);
  EXPECT_EQ(shared.operation_slots.has_in_flight("acct-a").error(), SyncErrorCode::Internal);

  EXPECT_EQ(shared.active_runs.register_active_run({"acct-b", "shop-1"}, "run-2", {}).error(),
            RegisterRunError::Internal);
  EXPECT_EQ(shared.active_runs.attach_run_task_handle(scope, "run-1", std::stop_source{}).error(),
            SyncErrorCode::Internal);
  EXPECT_EQ(shared.active_runs.signal_account_runs("acct-a").error(), SyncErrorCode::Internal);
  EXPECT_EQ(shared.active_runs.find(scope).error(), SyncErrorCode::Internal);

  EXPECT_EQ(shared.scope_locks.scope_lock(scope).error(), SyncErrorCode::Internal);
  EXPECT_EQ(shared.scope_locks.lock(scope, FairRwLock::Mode::Shared).error(),
            SyncErrorCode::Internal);

  // The holds map fails quietly: no hold is stored or found.
  shared.rate_limit_holds.put({"acct-b", "shop-1"}, "2030-01-01T00:00:00+00:00");
  // This scope's hold was stored before the registry failed, yet it is not handed out either.
  EXPECT_EQ(shared.rate_limit_holds.take(scope), std::nullopt);
  // Unlike put and take, removing an account does report the failure, so its caller can tell it
  // from an account with no holds.
  EXPECT_EQ(shared.rate_limit_holds.remove_account("acct-a").error(), SyncErrorCode::Internal);

  // Guards of an unusable registry release without touching it.
  slot->release();
  run->release();
  // The guards give up ownership although the registry was left alone, so their destructors have
  // nothing more to release.
  EXPECT_FALSE(slot->owns_slot());
  EXPECT_FALSE(run->owns_entry());
}

TEST(ActiveRunsTest, OneRunPerScopeAndTheEntryGoesWithItsGuard) {
  ActiveRuns runs;
  const ScopeKey scope{"acct-a", "shop-1"};
  RunCancelFlag flag;
  auto first = runs.register_active_run(scope, "run-1", flag);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->run_id(), "run-1");

  // A different run id does not help, since the scope alone decides. The refusal also leaves the
  // existing entry as it was: the lookup below still finds run-1.
  auto again = runs.register_active_run(scope, "run-2", RunCancelFlag{});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), RegisterRunError::AlreadyActive);
  // Other shops and other accounts are separate scopes.
  auto other_shop = runs.register_active_run({"acct-a", "shop-2"}, "run-3", RunCancelFlag{});
  auto other_account = runs.register_active_run({"acct-b", "shop-1"}, "run-4", RunCancelFlag{});
  EXPECT_TRUE(other_shop);
  EXPECT_TRUE(other_account);

  auto found = runs.find(scope);
  ASSERT_TRUE(found);
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->run_id, "run-1");
  // The entry shares its cancel state with the caller's flag instead of holding a separate one, so
  // signalling the entry reaches the run.
  EXPECT_TRUE((*found)->cancel.shares_with(flag));

  ActiveRunGuard moved = std::move(*first);
  { ActiveRunGuard gone = std::move(*first); }
  EXPECT_TRUE(runs.find(scope)->has_value());
  moved.release();
  EXPECT_FALSE(runs.find(scope)->has_value());
  // The run of shop-2 still counts for the account, although the scope of shop-1 is free again.
  EXPECT_EQ(runs.has_account_runs("acct-a"), true);
  other_shop->release();
  EXPECT_EQ(runs.has_account_runs("acct-a"), false);
  EXPECT_EQ(runs.has_account_runs("acct-b"), true);

  auto next = runs.register_active_run(scope, "run-5", RunCancelFlag{});
  EXPECT_TRUE(next);
}

TEST(ActiveRunsTest, CancellingAnAccountSignalsOnlyItsRuns) {
  ActiveRuns runs;
  // Keeps what belongs to one run together. The guard is optional because it exists only after
  // registration. The vector is declared after the registry, so the guards are destroyed while the
  // registry still exists.
  struct Run {
    ScopeKey scope;
    std::string id;
    RunCancelFlag flag;
    std::stop_source task;
    std::optional<ActiveRunGuard> guard;
  };
  std::vector<Run> all(3);
  all[0].scope = {"acct-a", "shop-1"};
  all[1].scope = {"acct-a", "shop-2"};
  all[2].scope = {"acct-b", "shop-1"};
  for (std::size_t i = 0; i < all.size(); ++i) {
    all[i].id = "run-" + std::to_string(i);
    auto guard = runs.register_active_run(all[i].scope, all[i].id, all[i].flag);
    ASSERT_TRUE(guard);
    all[i].guard.emplace(std::move(*guard));
  }
  // shop-1's task is attached; shop-2's task has not been attached yet, so
  // only its flag can reach it. A handle for a run id the entry does not
  // hold is dropped, never stored.
  ASSERT_TRUE(runs.attach_run_task_handle(all[0].scope, all[0].id, all[0].task));
  std::stop_source stranger;
  // Attaching under an unknown run id still reports success, so the result does not tell whether
  // the handle was kept.
  ASSERT_TRUE(runs.attach_run_task_handle(all[1].scope, "run-other", stranger));
  ASSERT_TRUE(runs.attach_run_task_handle(all[2].scope, all[2].id, all[2].task));

  // Counts the signalled entries, not the attached handles: shop-2 has no handle and is still
  // included.
  EXPECT_EQ(runs.signal_account_runs("acct-a"), 2u);
  EXPECT_TRUE(all[0].flag.is_set());
  EXPECT_TRUE(all[0].task.stop_requested());
  EXPECT_TRUE(all[1].flag.is_set());
  EXPECT_FALSE(stranger.stop_requested());
  EXPECT_FALSE(all[2].flag.is_set());
  EXPECT_FALSE(all[2].task.stop_requested());
  // Signalled runs stay registered until their tasks drop their guards.
  EXPECT_EQ(runs.has_account_runs("acct-a"), true);
}

TEST(ActiveRunsTest, StopCallbacksRunOutsideTheRegistryMutex) {
  ActiveRuns runs;
  const ScopeKey scope{"acct-a", "shop-1"};
  auto guard = runs.register_active_run(scope, "run-1", RunCancelFlag{});
  ASSERT_TRUE(guard);
  std::stop_source task;
  ASSERT_TRUE(runs.attach_run_task_handle(scope, "run-1", task));
  // A task that tears itself down from its stop callback drops its entry:
  // this would deadlock if the callback ran under the registry's mutex.
  std::stop_callback on_stop(task.get_token(), [&] { guard->release(); });
  // The stop callback runs on this thread inside the call and removes the entry before it returns.
  // The count is still 1, as the run was signalled.
  EXPECT_EQ(runs.signal_account_runs("acct-a"), 1u);
  EXPECT_EQ(runs.has_account_runs("acct-a"), false);
}

TEST(ActiveRunsTest, AccountStopReachesTheTaskBeforeTheRunsWaits) {
  // The run's fetches and waits watch its token; by the time they wake, the
  // task must already see its own stop, or it would close the run as a
  // plain cancel rather than for the account change.
  ActiveRuns runs;
  const ScopeKey scope{"acct-a", "shop-1"};
  RunCancelFlag flag;
  auto guard = runs.register_active_run(scope, "run-1", flag);
  ASSERT_TRUE(guard);
  std::stop_source task;
  ASSERT_TRUE(runs.attach_run_task_handle(scope, "run-1", task));
  // Starts empty, so a callback that never ran fails the final check just as a wrong order does.
  std::optional<bool> task_stopped_first;
  // Runs at the moment the flag is set and records whether the task had been asked to stop by
  // then. Reading both after the call would show them set in either order.
  std::stop_callback on_wake(flag.token(), [&] { task_stopped_first = task.stop_requested(); });
  EXPECT_EQ(runs.signal_account_runs("acct-a"), 1u);
  EXPECT_EQ(task_stopped_first, true);
}

TEST(ScopeLocksTest, WaitingWriterHoldsBackLaterReaders) {
  ScopeLocks locks;
  const ScopeKey scope{"acct-a", "shop-1"};
  // Gives access to the lock itself without taking it. The test needs it for waiting(), the number
  // of callers queued.
  auto lock = locks.scope_lock(scope);
  ASSERT_TRUE(lock);

  auto reader = locks.lock(scope, FairRwLock::Mode::Shared);
  ASSERT_TRUE(reader);
  // Readers share the lock.
  auto second_reader = locks.lock(scope, FairRwLock::Mode::Shared, {}, SteadyClock::now());
  EXPECT_TRUE(second_reader);
  // Leaves a single reader in place, so releasing that one later is enough to let the writer in.
  second_reader->release();

  std::mutex order_mutex;
  std::vector<std::string> order;
  auto note = [&](std::string what) {
    std::lock_guard hold(order_mutex);
    order.push_back(std::move(what));
  };

  std::jthread writer([&] {
    // Bounded so a failed check above cannot hang the test.
    auto guard = locks.lock(scope, FairRwLock::Mode::Exclusive, {}, deadline_after(10s));
    // A failure here ends only this thread's function. Its note is then missing, so the comparison
    // of the order fails as well.
    ASSERT_TRUE(guard);
    note("writer");
  });
  // The writer must be queued before the next attempt; until then, another reader would simply
  // share the lock.
  ASSERT_TRUE(eventually([&] { return (*lock)->waiting() == 1; }));

  // A reader arriving now would have to queue behind the writer.
  auto late_try = locks.lock(scope, FairRwLock::Mode::Shared, {}, SteadyClock::now());
  ASSERT_FALSE(late_try);
  EXPECT_EQ(late_try.error(), SyncErrorCode::Timeout);
  // Another shop of the same account is not held back.
  auto other_shop =
      locks.lock({"acct-a", "shop-2"}, FairRwLock::Mode::Exclusive, {}, SteadyClock::now());
  EXPECT_TRUE(other_shop);

  std::jthread late_reader([&] {
    auto guard = locks.lock(scope, FairRwLock::Mode::Shared, {}, deadline_after(10s));
    ASSERT_TRUE(guard);
    note("late reader");
  });
  // The 2 are the writer and the late reader. The attempt that timed out above must have left the
  // queue, or the number would be higher.
  ASSERT_TRUE(eventually([&] { return (*lock)->waiting() == 2; }));
  reader->release();
  // Once both threads have ended, order can be read without its mutex.
  writer.join();
  late_reader.join();
  EXPECT_EQ(order, (std::vector<std::string>{"writer", "late reader"}));
}

TEST(ScopeLocksTest, CommandStoppedWhileWaitingForTheLockReleasesItsSlot) {
  SyncShared shared;
  const ScopeKey scope{"acct-a", "shop-1"};
  // Held until the test ends, so the command can never get the lock and only the stop request can
  // end its wait.
  auto purge = shared.scope_locks.lock(scope, FairRwLock::Mode::Exclusive);
  ASSERT_TRUE(purge);

  std::stop_source stop;
  std::promise<SyncErrorCode> answer;
  std::jthread command([&] {
    auto slot = shared.operation_slots.acquire_operation_slot("acct-a");
    if (!slot) return answer.set_value(slot.error());
    auto guard = shared.scope_locks.lock(scope, FairRwLock::Mode::Shared, stop.get_token());
    // Getting the lock would be wrong here, so it is reported as Internal, which cannot be
    // mistaken for the expected Cancelled.
    answer.set_value(guard ? SyncErrorCode::Internal : guard.error());
  });
  auto lock = shared.scope_locks.scope_lock(scope);
  ASSERT_TRUE(lock);
  // Makes sure the stop arrives during the wait; a stop requested earlier would test a command
  // that never queued.
  ASSERT_TRUE(eventually([&] { return (*lock)->waiting() == 1; }));
  EXPECT_EQ(count_of(shared.operation_slots, "acct-a"), 1u);

  stop.request_stop();
  EXPECT_EQ(answer.get_future().get(), SyncErrorCode::Cancelled);
  // The answer is set before the thread's function returns and its slot guard is destroyed.
  // Without the join, the count below could still be 1.
  command.join();
  EXPECT_EQ(count_of(shared.operation_slots, "acct-a"), 0u);
  EXPECT_EQ(shared.operation_slots.in_flight_accounts(), 0u);
}

TEST(RateLimitHoldsTest, HoldsAreReplacedTakenOnceAndDroppedPerAccount) {
  RateLimitHolds holds;
  holds.put({"acct-a", "shop-1"}, "2030-01-01T00:00:00+00:00");
  // Same scope as the line before, so the later time replaces the earlier one instead of adding a
  // second hold.
  holds.put({"acct-a", "shop-1"}, "2030-01-01T00:05:00+00:00");
  holds.put({"acct-a", "shop-2"}, "2030-01-01T00:01:00+00:00");
  holds.put({"acct-a", "shop-3"}, "2030-01-01T00:02:00+00:00");
  holds.put({"acct-b", "shop-1"}, "2030-01-01T00:03:00+00:00");

  EXPECT_EQ(holds.take({"acct-a", "shop-1"}), "2030-01-01T00:05:00+00:00");
  EXPECT_EQ(holds.take({"acct-a", "shop-1"}), std::nullopt);

  // Three shops of acct-a had a hold, and the one of shop-1 has been taken already, so 2 are left
  // to remove.
  EXPECT_EQ(holds.remove_account("acct-a"), 2u);
  EXPECT_EQ(holds.take({"acct-a", "shop-2"}), std::nullopt);
  EXPECT_EQ(holds.take({"acct-a", "shop-3"}), std::nullopt);
  // Shares its shop id with a removed scope but belongs to another account, so it has to survive.
  EXPECT_EQ(holds.take({"acct-b", "shop-1"}), "2030-01-01T00:03:00+00:00");
}

}  // namespace
}  // namespace qv::sync
