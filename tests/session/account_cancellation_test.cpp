/*
 * Runs cancel_account_runs and close_quiesced_run against a SQLite file in a temporary folder,
 * with threads playing the running work. The account-wide routine quiesces the account, asks its
 * runs to stop, waits until their slots and registry entries are gone and only then closes the
 * unfinished runs in the database. The tests compare rows, rate limit holds and the quiesce
 * afterwards, also for a timeout and for failures before the database is reached. The fixture's
 * shared_ connects both sides: tasks register in it and the routine finds them through it. Rows of
 * a second account are the control that must not change.
 */
#include "session/account_cancellation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "storage/account_store.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace qv::sync {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAccount = "acct-a";
// For tests that expect the wait to fail or to end at once, so that they do not take the full
// default limit.
constexpr DrainLimits kQuickLimits{1ms, 100ms};

// Two accounts' rows in one file, so the statements' account filter shows.
constexpr std::string_view kSeedSql = R"sql(
INSERT INTO accounts (id) VALUES ('acct-a'), ('acct-b');
INSERT INTO shops (id) VALUES ('shop-1'), ('shop-2'), ('shop-3');
INSERT INTO account_shops (account_id, shop_id) VALUES
  ('acct-a', 'shop-1'), ('acct-a', 'shop-2'), ('acct-a', 'shop-3'), ('acct-b', 'shop-1');
INSERT INTO sync_preferences (account_id, shop_id, revision) VALUES
  ('acct-a', 'shop-1', 7), ('acct-a', 'shop-2', 7), ('acct-a', 'shop-3', 7),
  ('acct-b', 'shop-1', 7);
INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status, started_at, error_code) VALUES
  ('run-running', 'acct-a', 'shop-1', 'manual', 'running', CURRENT_TIMESTAMP, NULL),
  ('run-queued', 'acct-a', 'shop-2', 'scheduled', 'queued', NULL, NULL),
  ('run-waiting', 'acct-a', 'shop-3', 'retry', 'waiting_retry', CURRENT_TIMESTAMP,
   'sync_rate_limited'),
  ('run-done', 'acct-a', 'shop-1', 'manual', 'succeeded', CURRENT_TIMESTAMP, NULL),
  ('run-other', 'acct-b', 'shop-1', 'manual', 'running', CURRENT_TIMESTAMP, NULL);
INSERT INTO sync_run_resources (run_id, resource, phase, error_code) VALUES
  ('run-running', 'products', 'downloading', NULL),
  ('run-running', 'categories', 'complete', NULL),
  ('run-running', 'orders', 'failed', 'sync_forbidden'),
  ('run-queued', 'products', 'waiting', NULL),
  ('run-waiting', 'products', 'waiting_retry', 'sync_rate_limited'),
  ('run-done', 'products', 'applying', NULL),
  ('run-other', 'products', 'downloading', NULL);
)sql";

// Sorted by run id like the result of runs(), so index 3 is run-running; tests that expect one
// changed run rely on that position. run-waiting starts with an error code, which shows later that
// closing a run replaces it.
const std::vector<std::string> kRunsBefore{
    "run-done|succeeded|0||0",
    "run-other|running|0||0",
    "run-queued|queued|0||0",
    "run-running|running|0||0",
    "run-waiting|waiting_retry|0|sync_rate_limited|0",
};

// Expects a query with a single text column, since only column 0 is read.
std::vector<std::string> text_rows(storage::Database& db, std::string_view sql) {
  std::vector<std::string> rows;
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message);
  // A failed step ends the loop just as the last row does, so the caller then sees fewer rows than
  // it expects.
  while (stmt && stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
    rows.emplace_back(stmt->row().text(0));
  }
  return rows;
}

// A run task as the engine runs it: it holds its operation slot and its
// registry entry, and ends shortly after its stop is requested.
class FakeRunTask {
 public:
  FakeRunTask(SyncShared& shared, ScopeKey scope, std::string run_id) {
    // The slot counts as work of the whole account, while the registry entry below belongs to one
    // shop and run. Draining has to wait for both.
    auto slot = shared.operation_slots.acquire_operation_slot(scope.account_id);
    EXPECT_TRUE(slot);
    auto entry = shared.active_runs.register_active_run(scope, run_id, cancel_);
    EXPECT_TRUE(entry);
    // EXPECT does not leave the constructor, so this return prevents dereferencing a failed
    // result. No thread is started then.
    if (!slot || !entry) return;
    // Slot and entry move into the thread's function, so the thread alone decides when they are
    // given back. std::jthread passes its own stop token as the argument.
    thread_ = std::jthread([slot = std::move(*slot),
                            entry = std::move(*entry)](std::stop_token stop) mutable {
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      // Keeps the slot and the entry for a while after the stop request, so a routine that only
      // asked and did not wait would reach the database too early.
      std::this_thread::sleep_for(20ms);  // tearing down
      entry.release();
      slot.release();
    });
    // Shares its stop state with the thread, so a stop requested through the registry ends the
    // loop above.
    stop_ = thread_.get_stop_source();
    EXPECT_TRUE(shared.active_runs.attach_run_task_handle(scope, run_id, stop_));
  }

  const RunCancelFlag& cancel() const { return cancel_; }
  bool stop_requested() const { return stop_.stop_requested(); }

 private:
  RunCancelFlag cancel_;
  // Without a stop state stop_requested() is false, which is the right answer as long as no thread
  // was started.
  std::stop_source stop_{std::nostopstate};
  // Declared last so that it is destroyed first: its destructor requests a stop and joins while
  // the other members still exist. This also ends tasks that no test cancelled.
  std::jthread thread_;
};

class AccountCancellationTest : public ::testing::Test {
 protected:
  // Gives each test a new folder and a newly seeded database. The store is closed again on return,
  // so the routine under test opens the file itself.
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    folders_.local_base = temp_.path() / "local";
    folders_.identifier = "com.quorvane.desktop.test";
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->database().exec(kSeedSql));
  }

  // Opens the file anew on each call, so the checks read what was stored and not the state of
  // another connection. A failure is recorded here and returned as nullopt, which callers have to
  // check.
  std::optional<storage::AccountStore> open() {
    auto paths = storage::account_database_paths(folders_, {}, kAccount);
    EXPECT_TRUE(paths);
    if (!paths) return std::nullopt;
    auto store = storage::open_account_store(*paths);
    EXPECT_TRUE(store);
    if (!store) return std::nullopt;
    return std::move(*store);
  }

  // id|status|cancel_requested|error_code|completed_at set
  std::vector<std::string> runs() {
    auto store = open();
    if (!store) return {};
    // Each run becomes one line of text. coalesce is needed because joining with a NULL would make
    // the whole line NULL, and completed_at is reduced to 0 or 1 because its time differs from run
    // to run.
    return text_rows(store->database(),
                     "SELECT id || '|' || status || '|' || cancel_requested || '|' ||"
                     " coalesce(error_code, '') || '|' || (completed_at IS NOT NULL)"
                     " FROM sync_runs ORDER BY id");
  }

  std::vector<std::string> resources() {
    auto store = open();
    if (!store) return {};
    return text_rows(store->database(),
                     "SELECT run_id || '|' || resource || '|' || phase || '|' ||"
                     " coalesce(error_code, '') FROM sync_run_resources ORDER BY run_id, resource");
  }

  // Without limits the defaults of DrainLimits apply, which the timeout test below measures as ten
  // seconds.
  AccountCancellation cancel(std::string_view account, DrainLimits limits = {}) {
    return cancel_account_runs(shared_, folders_, {}, account, limits);
  }

  test::TempDir temp_;
  storage::AppDataFolders folders_;
  SyncShared shared_;
};

TEST_F(AccountCancellationTest, StopsTheAccountsWorkAndClosesItsUnfinishedRuns) {
  // run-waiting gets no task on purpose: it exists only as a row, so it can only be closed through
  // the database.
  FakeRunTask shop1(shared_, {"acct-a", "shop-1"}, "run-running");
  FakeRunTask shop2(shared_, {"acct-a", "shop-2"}, "run-queued");
  FakeRunTask other(shared_, {"acct-b", "shop-1"}, "run-other");
  // shop-3 has a hold but no live run, which shows that holds are cleared for the whole account
  // and not just for the runs that were stopped.
  shared_.rate_limit_holds.put({"acct-a", "shop-1"}, "2030-01-01T00:00:00+00:00");
  shared_.rate_limit_holds.put({"acct-a", "shop-3"}, "2030-01-01T00:00:00+00:00");
  shared_.rate_limit_holds.put({"acct-b", "shop-1"}, "2030-01-01T00:01:00+00:00");

  // A command of the account that finishes while the routine waits.
  auto command_slot = shared_.operation_slots.acquire_operation_slot(kAccount);
  ASSERT_TRUE(command_slot);
  // Set before the slot is released, so it has to be true once the routine has seen the account
  // drained. Declared before the thread, it also outlives it.
  std::atomic<bool> command_done{false};
  // The command holds a slot but has no registry entry, so nothing can tell it to stop; the
  // routine can only wait for it.
  std::jthread command([&, slot = std::move(*command_slot)]() mutable {
    std::this_thread::sleep_for(200ms);
    command_done = true;
    slot.release();
  });

  // Blanks around the id are trimmed like every account id.
  AccountCancellation outcome = cancel(" acct-a ");
  ASSERT_TRUE(outcome.result) << sync_error_code_name(outcome.result.error());
  EXPECT_TRUE(command_done);

  // The row of run-queued was still queued, but its task was registered, so it is stopped like the
  // running one.
  for (const FakeRunTask* task : {&shop1, &shop2}) {
    EXPECT_TRUE(task->cancel().is_set());
    EXPECT_TRUE(task->stop_requested());
  }
  EXPECT_FALSE(other.cancel().is_set());
  EXPECT_FALSE(other.stop_requested());

  // The three unfinished runs end alike whatever their status was: cancelled, cancel_requested
  // set, completed_at filled. For run-waiting, account_quiesced replaces sync_rate_limited. The
  // finished run and the other account's run keep their values.
  EXPECT_EQ(runs(), (std::vector<std::string>{
                        "run-done|succeeded|0||0",
                        "run-other|running|0||0",
                        "run-queued|cancelled|1|account_quiesced|1",
                        "run-running|cancelled|1|account_quiesced|1",
                        "run-waiting|cancelled|1|account_quiesced|1",
                    }));
  // Inside a cancelled run, resources that were complete or failed keep their phase and error. The
  // applying row of run-done also stays, because its run had already finished.
  EXPECT_EQ(resources(), (std::vector<std::string>{
                             "run-done|products|applying|",
                             "run-other|products|downloading|",
                             "run-queued|products|cancelled|account_quiesced",
                             "run-running|categories|complete|",
                             "run-running|orders|failed|sync_forbidden",
                             "run-running|products|cancelled|account_quiesced",
                             "run-waiting|products|cancelled|account_quiesced",
                         }));
  auto store = open();
  ASSERT_TRUE(store);
  // The account-wide close leaves all four revisions at 7 and writes no events, unlike
  // close_quiesced_run, which raises the revision.
  EXPECT_EQ(text_rows(store->database(),
                      "SELECT group_concat(revision) FROM sync_preferences"),
            (std::vector<std::string>{"7,7,7,7"}));
  EXPECT_EQ(text_rows(store->database(), "SELECT count(*) FROM sync_events"),
            (std::vector<std::string>{"0"}));

  EXPECT_EQ(shared_.rate_limit_holds.take({"acct-a", "shop-1"}), std::nullopt);
  EXPECT_EQ(shared_.rate_limit_holds.take({"acct-a", "shop-3"}), std::nullopt);
  EXPECT_EQ(shared_.rate_limit_holds.take({"acct-b", "shop-1"}), "2030-01-01T00:01:00+00:00");

  // The account stays quiesced until the caller lifts its quiesce.
  ASSERT_TRUE(outcome.quiesce);
  // The quiesce carries the trimmed id, although the call was made with blanks around it.
  EXPECT_EQ(outcome.quiesce.account_id(), kAccount);
  auto refused = shared_.operation_slots.acquire_operation_slot(kAccount);
  // While the quiesce is held, new work of this account is refused with Cancelled; the other
  // account still gets a slot.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::Cancelled);
  EXPECT_TRUE(shared_.operation_slots.acquire_operation_slot("acct-b"));
  outcome.quiesce.lift();
  EXPECT_TRUE(shared_.operation_slots.acquire_operation_slot(kAccount));
}

// Takes the full default limit once, to pin that limit.
TEST_F(AccountCancellationTest, GivesUpAfterTenSecondsWithACommandStillRunning) {
  // Kept until the test ends, so the account cannot drain.
  auto command_slot = shared_.operation_slots.acquire_operation_slot(kAccount);
  ASSERT_TRUE(command_slot);
  shared_.rate_limit_holds.put({"acct-a", "shop-1"}, "2030-01-01T00:00:00+00:00");

  const auto started = SteadyClock::now();
  AccountCancellation outcome = cancel(kAccount);
  const auto waited = SteadyClock::now() - started;

  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), SyncErrorCode::Timeout);
  // It waits the whole limit, and gives up soon after it.
  EXPECT_GE(waited, 10s);
  // The upper bound leaves five seconds of slack for a slow machine.
  EXPECT_LT(waited, 15s);
  // The database is changed only after draining, so a timeout leaves each run as it was.
  EXPECT_EQ(runs(), kRunsBefore);
  // The quiesce is handed back even when the result is an error, so the caller has to lift it in
  // that case too.
  EXPECT_TRUE(outcome.quiesce);
  EXPECT_EQ(shared_.operation_slots.is_quiesced(kAccount), true);
  // The hold is still there, so holds are dropped only once the account has drained.
  EXPECT_EQ(shared_.rate_limit_holds.take({"acct-a", "shop-1"}), "2030-01-01T00:00:00+00:00");
}

TEST_F(AccountCancellationTest, RunThatDoesNotEndKeepsTheAccountFromDraining) {
  // Registered but never attached and never ending: only its flag is set.
  RunCancelFlag flag;
  // No operation slot is taken here, so the registry entry alone is what keeps the account from
  // draining.
  auto entry = shared_.active_runs.register_active_run({"acct-a", "shop-1"}, "run-running", flag);
  ASSERT_TRUE(entry);

  AccountCancellation outcome = cancel(kAccount, kQuickLimits);
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(), SyncErrorCode::Timeout);
  // The flag is set before the wait begins, so the run has been asked to stop even though the
  // attempt failed.
  EXPECT_TRUE(flag.is_set());
  EXPECT_EQ(runs(), kRunsBefore);

  // Once the run has ended, a second attempt (the first still holding its
  // quiesce) goes through.
  entry->release();
  // Being quiesced already does not refuse a second attempt; both outcomes now hold a quiesce of
  // the same account.
  AccountCancellation retry = cancel(kAccount, kQuickLimits);
  EXPECT_TRUE(retry.result);
  EXPECT_EQ(runs()[3], "run-running|cancelled|1|account_quiesced|1");
  // Each quiesce is lifted separately, and the account stays quiesced until the last one is gone.
  // Lifting the retry's leaves the first attempt's in force.
  retry.quiesce.lift();
  EXPECT_EQ(shared_.operation_slots.is_quiesced(kAccount), true);
  outcome.quiesce.lift();
  EXPECT_EQ(shared_.operation_slots.is_quiesced(kAccount), false);
}

// A stopped run task closes its own run the way the account-wide close
// would, touching no other run, and raises its shop's revision for the
// event that follows.
TEST_F(AccountCancellationTest, ARunClosedByItsOwnTaskEndsLikeTheAccountWideClose) {
  auto store = open();
  ASSERT_TRUE(store);
  // Works directly on an open database without draining, for one run named with its account and
  // shop. The revision of acct-a/shop-1 goes from 7 to 8 here and to 9 with the call for run-done,
  // although that call leaves its run unchanged.
  ASSERT_TRUE(close_quiesced_run(store->database(), "run-running", "acct-a", "shop-1"));
  // A finished run stays as it is; a run of another shop is refused.
  ASSERT_TRUE(close_quiesced_run(store->database(), "run-done", "acct-a", "shop-1"));
  // run-queued belongs to shop-2, so the call is refused and the revision of shop-2 stays at 7.
  EXPECT_EQ(close_quiesced_run(store->database(), "run-queued", "acct-a", "shop-1"),
            std::unexpected(SyncErrorCode::InvalidRequest));

  // Only one line may differ from the seed, so the account's other unfinished runs have to stay
  // open.
  std::vector<std::string> expected = kRunsBefore;
  expected[3] = "run-running|cancelled|1|account_quiesced|1";
  EXPECT_EQ(runs(), expected);
  EXPECT_EQ(resources(), (std::vector<std::string>{
                             "run-done|products|applying|",
                             "run-other|products|downloading|",
                             "run-queued|products|waiting|",
                             "run-running|categories|complete|",
                             "run-running|orders|failed|sync_forbidden",
                             "run-running|products|cancelled|account_quiesced",
                             "run-waiting|products|waiting_retry|sync_rate_limited",
                         }));
  // Raised once by each close that succeeded.
  EXPECT_EQ(text_rows(store->database(),
                      "SELECT account_id || '/' || shop_id || '=' || revision FROM sync_preferences"
                      " ORDER BY account_id, shop_id"),
            (std::vector<std::string>{"acct-a/shop-1=9", "acct-a/shop-2=7", "acct-a/shop-3=7",
                                      "acct-b/shop-1=7"}));
}

TEST_F(AccountCancellationTest, FailuresBeforeTheDatabaseLeaveItUntouched) {
  struct Case {
    const char* name;
    std::string account;
    // A plain function pointer, which lambdas without captures convert to; null means the case
    // needs no preparation.
    void (*prepare)(SyncShared&, storage::AppDataFolders&);
    SyncErrorCode code;
    // Whether the quiesce had already been taken when the failure came. The caller then receives
    // it along with the error.
    bool quiesced;
  };
  // The cases show the order of the steps. A bad account id and unusable slots fail before the
  // quiesce is taken. Unusable runs and a missing data folder are noticed after it, so these
  // outcomes still hold a quiesce.
  const std::vector<Case> cases{
      {"blank account id", "   ", nullptr, SyncErrorCode::NotAuthenticated, false},
      {"control character", "acct\x01-a", nullptr, SyncErrorCode::NotAuthenticated, false},
      {"unusable slots", "acct-a", [](SyncShared& s, storage::AppDataFolders&) {
         s.operation_slots.mark_unusable();
       },
       SyncErrorCode::Internal, false},
      {"unusable runs", "acct-a", [](SyncShared& s, storage::AppDataFolders&) {
         s.active_runs.mark_unusable();
       },
       SyncErrorCode::Internal, true},
      {"no data folder", "acct-a", [](SyncShared&, storage::AppDataFolders& f) {
         f.local_base.reset();
       },
       SyncErrorCode::Configuration, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, because marking a part unusable or leaving a quiesce behind would affect
    // the next case.
    SyncShared shared;
    // A copy, so that clearing local_base does not reach folders_, which runs() needs below to
    // open the database.
    storage::AppDataFolders folders = folders_;
    if (c.prepare) c.prepare(shared, folders);
    AccountCancellation outcome = cancel_account_runs(shared, folders, {}, c.account, kQuickLimits);
    ASSERT_FALSE(outcome.result);
    EXPECT_EQ(outcome.result.error(), c.code);
    EXPECT_EQ(outcome.quiesce.holds_quiesce(), c.quiesced);
    // value_or(false) counts a quiesce state that cannot be read as not quiesced.
    EXPECT_EQ(shared.operation_slots.is_quiesced(kAccount).value_or(false), c.quiesced);
    EXPECT_EQ(runs(), kRunsBefore);
  }
}

}  // namespace
}  // namespace qv::sync
