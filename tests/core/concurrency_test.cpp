/*
 * Runs the waiting helpers, the thread pool, the fair lock, the semaphore and the two registries
 * against real threads. Arrival order is made certain by polling: a test starts one contender,
 * waits through eventually() until waiting() or the log size shows where it got to, and only then
 * starts the next. An acquire given already_passed() serves as a probe that answers at once
 * instead of blocking. Outcomes are gathered in atomics or in a Log, and final totals are read
 * after the threads have been joined or the pool has been shut down.
 */
#include "core/concurrency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qv {
namespace {

using namespace std::chrono_literals;
using Mode = FairRwLock::Mode;

// Generous bound against hangs; never a speed assertion.
constexpr auto kHangBound = 20s;

// The predicate is tested before the clock, so a condition that already holds gives true without a
// sleep. It runs on the calling thread about once a millisecond with no lock held, so it may read
// only atomics or accessors that lock for themselves. After 20 s the result is false, which turns
// a hang into a failed assertion.
template <class Predicate>
bool eventually(Predicate predicate) {
  const auto limit = SteadyClock::now() + kHangBound;
  while (!predicate()) {
    if (SteadyClock::now() > limit) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Lies 1 ms in the past, so a request that would have to wait ends with TimedOut straight away. A
// request that can be granted at once still succeeds, and the tests use both outcomes to ask
// whether a lock is free.
Deadline already_passed() { return SteadyClock::now() - 1ms; }

// Records in order what the contenders obtained.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  // Hands out a copy made under the mutex, so a test can compare or sort it while contenders go on
  // adding entries.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;  // guarded by mutex_
};

// A thread that asks for the lock, logs its name (or name:reason when it
// gave up) and holds the lock until let_go(). Its destructor also withdraws
// a pending request, so a failed expectation cannot hang the test.
class Contender {
 public:
  // The thread keeps references to lock and log, so both must outlive the contender; the tests
  // declare them first. The name is moved into the closure because the parameter is gone once the
  // constructor returns.
  Contender(FairRwLock& lock, Mode mode, std::string name, Log& log, std::stop_token stop = {},
            Deadline deadline = std::nullopt)
      : forward_stop_(stop, [this] { own_stop_.request_stop(); }),
        thread_([this, &lock, mode, name = std::move(name), &log, deadline] {
          // The guard is a local of the thread function, so the lock stays held through the wait
          // below and is given back when the function returns.
          auto guard = lock.lock(mode, own_stop_.get_token(), deadline);
          if (!guard) {
            log.add(name + ":" + std::string(wait_error_name(guard.error())));
            return;
          }
          log.add(name);
          // Returns as soon as the flag is no longer false. A let_go() that came before this line
          // is not lost, because the stored true is seen without any notification.
          released_.wait(false);
        }) {}
  // Both steps are needed: the stop ends a thread still queued for the lock, and let_go() ends one
  // that already holds it. They run before the members are destroyed, so the join in thread_ finds
  // a thread that can finish.
  ~Contender() {
    own_stop_.request_stop();
    let_go();
  }

  void let_go() {
    released_.store(true);
    released_.notify_all();
  }

 private:
  // Joins two sources of cancellation, the caller's token through forward_stop_ and the
  // destructor, into the one token the thread waits on.
  std::stop_source own_stop_;
  std::atomic<bool> released_{false};
  // Must come after own_stop_: when the caller's token is already stopped, the callback runs
  // inside this member's constructor and uses own_stop_ right there.
  std::stop_callback<std::function<void()>> forward_stop_;
  std::jthread thread_;  // last: joins before the members above go away
};

// ---------------------------------------------------------------------------

TEST(WaitFor, EndsWithTheConditionTheStopOrTheDeadline) {
  std::mutex mutex;
  std::condition_variable_any cv;
  bool ready = false;

  {  // the condition becomes true on another thread
    std::jthread setter([&] {
      std::this_thread::sleep_for(10ms);
      std::lock_guard lock(mutex);
      ready = true;
      cv.notify_all();
    });
    // Declared after setter and so destroyed before it. Should the wait end early, the mutex is
    // free again before the join, and the setter can still take it and finish.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(wait_for(cv, lock, {}, std::nullopt, [&] { return ready; }).has_value());
  }
  {  // a stop from another thread wakes the waiter
    std::stop_source stop;
    std::jthread canceller([&] {
      std::this_thread::sleep_for(10ms);
      stop.request_stop();
    });
    std::unique_lock lock(mutex);
    // The predicate is never true and there is no deadline, so nothing but the stop can end this
    // wait.
    auto result = wait_for(cv, lock, stop.get_token(), std::nullopt, [] { return false; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), WaitError::Cancelled);
  }
  {  // the deadline passes
    std::unique_lock lock(mutex);
    auto result = wait_for(cv, lock, {}, deadline_after(20ms), [] { return false; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), WaitError::TimedOut);
  }
  {  // a condition that holds wins over a stop already requested
    std::stop_source stop;
    stop.request_stop();
    std::unique_lock lock(mutex);
    // The stop has been requested and the deadline is over, yet the result is success: the
    // predicate has to be looked at before either of them.
    EXPECT_TRUE(wait_for(cv, lock, stop.get_token(), already_passed(), [] { return true; }));
  }
}

TEST(SleepFor, StopsEarlyOnlyWhenCancelled) {
  EXPECT_TRUE(sleep_for(5ms, {}).has_value());

  std::stop_source stop;
  std::jthread canceller([&] {
    std::this_thread::sleep_for(10ms);
    stop.request_stop();
  });
  // An hour stands in for "never": the test can finish in reasonable time only if the stop, about
  // 10 ms later, wakes the sleeper.
  auto result = sleep_for(1h, stop.get_token());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), WaitError::Cancelled);
}

// ---------------------------------------------------------------------------

TEST(ThreadPool, RunsEveryQueuedTaskBeforeShutdownReturns) {
  // Declared before the pool so that it outlives the tasks, which hold a reference to it. With 500
  // tasks on 4 threads, some are probably still queued when the shutdown begins, which is the
  // situation the final count is about.
  std::atomic<int> ran{0};
  ThreadPool pool(4);
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(pool.submit([&ran] {
      std::this_thread::yield();
      ran.fetch_add(1);
    }));
  }
  pool.shutdown(ThreadPool::Shutdown::FinishQueued);
  EXPECT_EQ(ran.load(), 500);
}

TEST(ThreadPool, RunsTasksInParallelOnItsThreads) {
  // Four tasks that each wait for all four to have started can only finish
  // when four threads run them at once.
  ThreadPool pool(4);
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      started.fetch_add(1);
      // The bound matters here: with fewer than four threads the started tasks would block each
      // other, and shutdown would never return. Instead at least one gives up after 20 s, and
      // finished stays below 4.
      if (eventually([&] { return started.load() == 4; })) finished.fetch_add(1);
    }));
  }
  pool.shutdown(ThreadPool::Shutdown::FinishQueued);
  EXPECT_EQ(finished.load(), 4);
}

TEST(ThreadPool, DropQueuedDestroysQueuedTasksWithoutRunningThem) {
  // A single thread, so once the first task blocks on the gate, the ten tasks after it cannot
  // leave the queue.
  ThreadPool pool(1);
  std::atomic<bool> gate{false};
  std::atomic<bool> first_done{false};
  std::atomic<int> ran{0};
  auto token = std::make_shared<int>(0);  // counts live queued tasks

  std::atomic<bool> first_started{false};
  ASSERT_TRUE(pool.submit([&] {
    first_started = true;
    gate.wait(false);
    first_done = true;
  }));
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(pool.submit([&ran, token] { ran.fetch_add(1); }));
  // The test's own pointer plus one copy in each of the ten queued closures makes 11. When the
  // count is back at 1, all ten closures have been destroyed.
  ASSERT_EQ(token.use_count(), 11);
  // The first task must be running before the shutdown starts. If it were still queued, DropQueued
  // could discard it as well and first_done would never be set.
  ASSERT_TRUE(eventually([&] { return first_started.load(); }));

  // Shutdown waits for the running task, which in turn waits for the gate that this thread opens
  // further down. Called from here directly, the two would wait for each other for ever.
  std::jthread stopper([&] { pool.shutdown(ThreadPool::Shutdown::DropQueued); });
  // The queue is dropped while the first task still runs.
  ASSERT_TRUE(eventually([&] { return token.use_count() == 1; }));
  // The pool already refuses work while the shutdown call on the other thread is still waiting for
  // the first task.
  EXPECT_FALSE(pool.submit([] {}));
  gate = true;
  gate.notify_all();
  stopper.join();

  EXPECT_TRUE(first_done.load());  // the running task was finished, not cut
  EXPECT_EQ(ran.load(), 0);
}

TEST(ThreadPool, RefusesTasksAfterShutdownAndDestroysThem) {
  ThreadPool pool(2);
  pool.shutdown(ThreadPool::Shutdown::FinishQueued);
  auto token = std::make_shared<int>(0);
  bool ran = false;
  EXPECT_FALSE(pool.submit([token, &ran] { ran = true; }));
  // Only the test's pointer is left: the refused closure and its copy of the token are gone by the
  // end of the submit statement.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_FALSE(ran);
  pool.shutdown(ThreadPool::Shutdown::DropQueued);  // a second call is harmless
}

// ---------------------------------------------------------------------------

TEST(FairRwLock, ReadersShareAndExcludeWriters) {
  FairRwLock lock;
  auto first = lock.lock_shared();
  auto second = lock.lock_shared();
  ASSERT_TRUE(first && second);

  // Two shared guards exist together, but the exclusive request cannot be granted beside them, so
  // the passed deadline ends it.
  auto writer = lock.lock_exclusive({}, already_passed());
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(), WaitError::TimedOut);

  first->release();
  second->release();
  auto exclusive = lock.lock_exclusive({}, already_passed());
  ASSERT_TRUE(exclusive);
  EXPECT_EQ(exclusive->mode(), Mode::Exclusive);
  // The exclusive guard is still held at this point, so even a shared request has to fail.
  EXPECT_FALSE(lock.lock_shared({}, already_passed()));
}

TEST(FairRwLock, WaitingWriterBlocksReadersThatArriveLater) {
  FairRwLock lock;
  Log log;
  auto reader = lock.lock_shared();
  ASSERT_TRUE(reader);

  Contender writer(lock, Mode::Exclusive, "W", log);
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));

  // Only readers hold the lock, yet a new reader must queue behind the writer.
  auto late = lock.lock_shared({}, already_passed());
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), WaitError::TimedOut);

  Contender late_reader(lock, Mode::Shared, "R", log);
  // Two means the writer and this reader. The probe that timed out above has left the queue,
  // otherwise the count would be 3.
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));

  reader->release();
  // The writer logs while holding the lock and keeps it until let_go(), so R cannot be logged in
  // between and the order below is certain.
  ASSERT_TRUE(eventually([&] { return log.size() == 1; }));
  writer.let_go();
  ASSERT_TRUE(eventually([&] { return log.size() == 2; }));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"W", "R"}));
}

TEST(FairRwLock, GrantsInArrivalOrderAdmittingConsecutiveReadersTogether) {
  FairRwLock lock;
  Log log;
  auto holder = lock.lock_exclusive();
  ASSERT_TRUE(holder);

  Contender r1(lock, Mode::Shared, "R1", log);
  // Each contender must be seen in the queue before the next starts, since thread start order
  // alone would not fix the order of arrival.
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
  Contender r2(lock, Mode::Shared, "R2", log);
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));
  Contender w2(lock, Mode::Exclusive, "W2", log);
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 3; }));
  Contender r3(lock, Mode::Shared, "R3", log);
  ASSERT_TRUE(eventually([&] { return lock.waiting() == 4; }));

  holder->release();
  // R1 and R2 hold the lock at the same time; W2 and R3 still wait.
  ASSERT_TRUE(eventually([&] { return log.size() == 2; }));
  EXPECT_EQ(lock.waiting(), 2u);

  r1.let_go();
  std::this_thread::sleep_for(20ms);  // R2 still reads: W2 must not enter
  EXPECT_EQ(log.size(), 2u);
  r2.let_go();
  ASSERT_TRUE(eventually([&] { return log.size() == 3; }));
  w2.let_go();
  ASSERT_TRUE(eventually([&] { return log.size() == 4; }));

  auto order = log.entries();
  // The first two entries belong to R1 and R2, which enter together and may log in either order.
  // Only the entries from index 2 on have a fixed order.
  EXPECT_EQ(std::vector<std::string>(order.begin() + 2, order.end()),
            (std::vector<std::string>{"W2", "R3"}));
  EXPECT_TRUE((order[0] == "R1" && order[1] == "R2") || (order[0] == "R2" && order[1] == "R1"));
}

TEST(FairRwLock, WriterThatGivesUpLetsTheReadersQueuedBehindItIn) {
  struct Case {
    const char* name;
    bool cancel;  // otherwise the writer's deadline passes
    const char* writer_entry;
  };
  const Case cases[] = {
      {"cancelled", true, "W:cancelled"},
      {"timed out", false, "W:timed_out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FairRwLock lock;
    Log log;
    auto reader = lock.lock_shared();
    ASSERT_TRUE(reader);

    std::stop_source stop;
    // In the cancel case the deadline stays empty, so only the stop can remove the writer. In the
    // other case the 100 ms have to cover the time until both waiters are seen in the queue below.
    Deadline writer_deadline = c.cancel ? Deadline{} : deadline_after(100ms);
    Contender writer(lock, Mode::Exclusive, "W", log, stop.get_token(), writer_deadline);
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 1; }));
    Contender queued_reader(lock, Mode::Shared, "R", log);
    ASSERT_TRUE(eventually([&] { return lock.waiting() == 2; }));

    if (c.cancel) stop.request_stop();
    // The first reader still holds the lock: the queued reader gets in as
    // soon as the writer ahead of it leaves the queue.
    ASSERT_TRUE(eventually([&] { return log.size() == 2; }));
    // Both log at about the same moment, so their order says nothing.
    auto entries = log.entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"R", c.writer_entry}));
    EXPECT_EQ(lock.waiting(), 0u);
  }
}

TEST(FairRwLock, StopRequestedBeforehandFailsOnlyWhenTheLockIsBusy) {
  FairRwLock lock;
  std::stop_source stop;
  stop.request_stop();

  auto free_lock = lock.lock_exclusive(stop.get_token());
  ASSERT_TRUE(free_lock);  // granted at once: nothing to wait for

  // free_lock still holds the lock exclusively, so this request would have to wait, and the stop
  // that is already requested ends it. It must also leave no entry behind in the queue.
  auto busy = lock.lock_shared(stop.get_token());
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), WaitError::Cancelled);
  EXPECT_EQ(lock.waiting(), 0u);
}

// Leaves by an early error return or by normal success with the guard still in scope, so only the
// guard's destructor can give the lock back.
std::expected<void, WaitError> hold_and_bail_out(FairRwLock& lock, bool bail_out) {
  auto guard = lock.lock_exclusive();
  if (!guard) return std::unexpected(guard.error());
  if (bail_out) return std::unexpected(WaitError::Cancelled);
  return {};
}

TEST(FairRwLock, GuardsReleaseOnEveryPathAndExactlyOnceWhenMoved) {
  FairRwLock lock;
  EXPECT_FALSE(hold_and_bail_out(lock, true));
  // The guard made here is a temporary that dies at the end of the statement, so the lock is free
  // again for the shared request that follows.
  EXPECT_TRUE(lock.lock_exclusive({}, already_passed()));  // released by the early return

  auto first = lock.lock_shared();
  ASSERT_TRUE(first);
  FairRwLock::Guard moved = std::move(*first);
  EXPECT_FALSE(first->owns_lock());
  first->release();  // no effect: ownership moved
  // The exclusive probe fails because moved still holds the shared lock, which shows that
  // releasing the emptied guard did not free it.
  EXPECT_FALSE(lock.lock_exclusive({}, already_passed()));

  FairRwLock::Guard target;
  target = std::move(moved);
  EXPECT_TRUE(target.owns_lock());
  EXPECT_FALSE(lock.lock_exclusive({}, already_passed()));
  target.release();
  // A single release after two moves is enough to let a writer in, so the moves did not multiply
  // the hold.
  EXPECT_TRUE(lock.lock_exclusive({}, already_passed()));
}

TEST(FairRwLock, HoldsUpUnderManyThreads) {
  // Readers and writers hammer one lock; a writer must always be alone.
  FairRwLock lock;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<bool> violated{false};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 300; ++i) {
          // One request in four is for writing, and the thread number shifts the pattern: thread 0
          // writes at i = 0, 4, 8 and thread 1 at i = 3, 7, 11. Reads and writes of different
          // threads therefore mix.
          const bool write = (i + t) % 4 == 0;
          auto guard = lock.lock(write ? Mode::Exclusive : Mode::Shared);
          if (!guard) {
            violated = true;
            return;
          }
          std::atomic<int>& mine = write ? writers : readers;
          mine.fetch_add(1);
          if (writers.load() > 1 || (writers.load() == 1 && readers.load() > 0)) violated = true;
          // Counted down before the guard goes at the end of the iteration. The other way round,
          // the next holder could still see this thread's count and report a violation that never
          // happened.
          mine.fetch_sub(1);
        }
      });
    }
  }
  EXPECT_FALSE(violated.load());
  EXPECT_EQ(lock.waiting(), 0u);
}

// ---------------------------------------------------------------------------

TEST(CountingSemaphore, HandsOutAtMostItsPermitsAndTakesThemBack) {
  CountingSemaphore semaphore(2);
  auto a = semaphore.acquire();
  auto b = semaphore.acquire();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(semaphore.available(), 0u);

  auto c = semaphore.acquire({}, already_passed());
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), WaitError::TimedOut);

  a->release();
  EXPECT_EQ(semaphore.available(), 1u);
  {
    // The permit moves to a guard that dies with this block, so it comes back here. The emptied b
    // returns nothing later, and the count stops at 2.
    auto moved = std::move(*b);
    EXPECT_FALSE(b->owns_permit());
  }
  EXPECT_EQ(semaphore.available(), 2u);
}

TEST(CountingSemaphore, WaitersAreServedInArrivalOrderAndMayGiveUp) {
  CountingSemaphore semaphore(1);
  auto held = semaphore.acquire();
  ASSERT_TRUE(held);

  Log log;
  std::stop_source cancel_b;
  std::atomic<bool> done{false};
  // The thread outlives this call, so name, stop and deadline are copied into the inner closure,
  // while semaphore, log and done are reached by reference.
  auto waiter = [&](std::string name, std::stop_token stop, Deadline deadline) {
    return std::jthread([&, name, stop, deadline] {
      auto permit = semaphore.acquire(stop, deadline);
      log.add(permit ? name : name + ":" + std::string(wait_error_name(permit.error())));
      if (permit) done.wait(false);
    });
  };
  std::jthread a = waiter("A", {}, std::nullopt);
  ASSERT_TRUE(eventually([&] { return semaphore.waiting() == 1; }));
  std::jthread b = waiter("B", cancel_b.get_token(), std::nullopt);
  ASSERT_TRUE(eventually([&] { return semaphore.waiting() == 2; }));
  std::jthread c = waiter("C", {}, deadline_after(50ms));
  // The permit is still held and nobody has cancelled B, so the first entry can only come from C
  // giving up.
  ASSERT_TRUE(eventually([&] { return log.size() == 1; }));  // C timed out

  cancel_b.request_stop();
  ASSERT_TRUE(eventually([&] { return log.size() == 2; }));
  // B has left the queue by now, so the permit goes to A, the only waiter left. Awaiting each log
  // entry before the next step is what makes the order of all three certain.
  held->release();
  ASSERT_TRUE(eventually([&] { return log.size() == 3; }));
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"C:timed_out", "B:cancelled", "A"}));
  EXPECT_EQ(semaphore.available(), 0u);  // A's permit, handed over directly

  done = true;
  done.notify_all();
  a.join();
  EXPECT_EQ(semaphore.available(), 1u);  // nothing leaked by the quitters
}

// ---------------------------------------------------------------------------

TEST(SlotRegistry, OneHolderPerKeyUntilTheGuardGoes) {
  SlotRegistry<std::string> slots;
  auto a = slots.try_acquire("account-1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->key(), "account-1");

  // A second try for a held key fails at once with Busy; try_acquire takes no deadline and does
  // not queue.
  auto again = slots.try_acquire("account-1");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), SlotError::Busy);

  auto other = slots.try_acquire("account-2");
  ASSERT_TRUE(other);
  EXPECT_EQ(slots.held_count(), 2u);

  {
    auto moved = std::move(*a);
    EXPECT_FALSE(a->owns_slot());
    // A move hands the slot on without a gap: the key stays held by moved and becomes free only
    // when the block ends.
    EXPECT_TRUE(slots.is_held("account-1"));
  }
  EXPECT_FALSE(slots.is_held("account-1"));
  EXPECT_TRUE(slots.try_acquire("account-1"));  // taken and dropped at once
  EXPECT_FALSE(slots.is_held("account-1"));
}

TEST(SlotRegistry, NeverTwoHoldersUnderContention) {
  SlotRegistry<int> slots;
  std::atomic<int> inside{0};
  std::atomic<bool> violated{false};
  std::atomic<int> wins{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          auto slot = slots.try_acquire(7);
          if (!slot) continue;
          wins.fetch_add(1);
          // fetch_add returns the value from before, so anything but 0 means another thread was
          // inside with the same key. The count goes down again before the slot guard is
          // destroyed.
          if (inside.fetch_add(1) != 0) violated = true;
          inside.fetch_sub(1);
        }
      });
    }
  }
  EXPECT_FALSE(violated.load());
  // Without at least one win the check inside the loop would never have run, and the test would
  // pass without having shown anything.
  EXPECT_GT(wins.load(), 0);
  EXPECT_EQ(slots.held_count(), 0u);
}

TEST(SlotRegistry, GuardMayOutliveTheRegistryObject) {
  auto slots = std::make_unique<SlotRegistry<int>>();
  auto guard = slots->try_acquire(1);
  ASSERT_TRUE(guard);
  slots.reset();
  guard->release();  // must touch only state the guard shares
  EXPECT_FALSE(guard->owns_slot());
}

// ---------------------------------------------------------------------------

TEST(KeyedLockRegistry, OneLockPerKeyForgottenWhenUnused) {
  using ShopKey = std::pair<std::string, std::string>;
  KeyedLockRegistry<ShopKey> registry;
  const ShopKey shop_a{"acct", "1"};
  const ShopKey shop_b{"acct", "2"};

  auto lock_a = registry.lock_for(shop_a);
  // Asking twice for one key must give the same lock object while somebody keeps it alive; two
  // objects for one key would not exclude each other.
  EXPECT_EQ(registry.lock_for(shop_a), lock_a);
  EXPECT_NE(registry.lock_for(shop_b), lock_a);
  EXPECT_EQ(registry.size(), 1u);  // shop_b's lock died with its temporary
  lock_a.reset();
  EXPECT_EQ(registry.size(), 0u);

  auto writer = registry.lock(shop_a, Mode::Exclusive);
  ASSERT_TRUE(writer);
  EXPECT_EQ(registry.size(), 1u);  // the guard alone keeps the lock alive

  auto blocked = registry.lock(shop_a, Mode::Shared, {}, already_passed());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), WaitError::TimedOut);
  // The writer on shop_a does not stand in the way of shop_b. The guard is a temporary, so
  // shop_b's lock is already forgotten when the size is checked below.
  EXPECT_TRUE(registry.lock(shop_b, Mode::Shared, {}, already_passed()));

  writer->release();
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_TRUE(registry.lock(shop_a, Mode::Exclusive, {}, already_passed()));
}

TEST(KeyedLockRegistry, ExcludesAcrossThreadsWhileKeysComeAndGo) {
  KeyedLockRegistry<int> registry;
  std::atomic<int> inside[4] = {};
  std::atomic<bool> violated{false};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 500; ++i) {
          // Threads walk through the four keys from shifted starting points, and threads 0 and 4
          // take the same sequence and so collide. Locks are thus created, shared and dropped over
          // and over during the run.
          const int key = (i + t) % 4;
          auto guard = registry.lock(key, Mode::Exclusive);
          if (!guard) {
            violated = true;
            return;
          }
          if (inside[key].fetch_add(1) != 0) violated = true;
          inside[key].fetch_sub(1);
        }
      });
    }
  }
  EXPECT_FALSE(violated.load());
  EXPECT_EQ(registry.size(), 0u);
}

}  // namespace
}  // namespace qv
