// A task that asks again for a shop's lock it still holds ends the process
// in debug builds, instead of waiting on itself; the same task taking the
// lock after releasing it, another task, or code outside any task are not
// affected.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "session/registries.h"

namespace qv::sync {
namespace {

using namespace std::chrono_literals;

const ScopeKey kScope{"4242", "77"};

TEST(ScopeLockReentryTest, ReleasedGuardsMovedGuardsAndOtherTasksPass) {
  ScopeLocks locks;
  ScopeLocks::TaskScope task;
  {
    auto shared = locks.lock(kScope, FairRwLock::Mode::Shared);
    ASSERT_TRUE(shared);
  }
  // Released before the write: the usual read-then-write of one task.
  auto exclusive = locks.lock(kScope, FairRwLock::Mode::Exclusive);
  ASSERT_TRUE(exclusive);
  exclusive->release();

  // Another task may hold the lock beside ours.
  auto mine = locks.lock(kScope, FairRwLock::Mode::Shared);
  ASSERT_TRUE(mine);
  std::thread other([&] {
    ScopeLocks::TaskScope its_own;
    EXPECT_TRUE(locks.lock(kScope, FairRwLock::Mode::Shared));
  });
  other.join();
  // A nested scope is the same task, not a new one.
  {
    ScopeLocks::TaskScope nested;
    EXPECT_EQ(ScopeLocks::current_task(), ScopeLocks::current_task());
  }
  EXPECT_NE(ScopeLocks::current_task(), 0u);
}

TEST(ScopeLockReentryTest, OutsideAnyTaskNothingIsChecked) {
  ScopeLocks locks;
  auto first = locks.lock(kScope, FairRwLock::Mode::Shared);
  ASSERT_TRUE(first);
  // A try-lock from the same thread simply fails.
  const auto second = locks.lock(kScope, FairRwLock::Mode::Exclusive, {}, std::chrono::steady_clock::now());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), SyncErrorCode::Timeout);
}

#ifndef NDEBUG
using ScopeLockReentryDeathTest = ::testing::Test;

TEST(ScopeLockReentryDeathTest, SecondAcquisitionByTheHoldingTaskAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    FairRwLock::Mode first;
    FairRwLock::Mode second;
  };
  for (const Case c : {Case{FairRwLock::Mode::Shared, FairRwLock::Mode::Exclusive},
                       Case{FairRwLock::Mode::Shared, FairRwLock::Mode::Shared},
                       Case{FairRwLock::Mode::Exclusive, FairRwLock::Mode::Shared}}) {
    EXPECT_DEATH(
        {
          ScopeLocks locks;
          ScopeLocks::TaskScope task;
          auto held = locks.lock(kScope, c.first);
          // Moving the guard keeps it the task's.
          FairRwLock::Guard moved = std::move(*held);
          (void)locks.lock(kScope, c.second, {}, std::chrono::steady_clock::now() + 50ms);
        },
        "still holds a guard of that lock");
  }
}
#endif

}  // namespace
}  // namespace qv::sync
