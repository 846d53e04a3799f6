// The interrupted-run sweep on a real account database: which runs and
// resources it closes and which it leaves, that an account is swept once per
// process, and that a failed sweep changes nothing and is tried again.

#include "sync/interrupted_runs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/scoped_store.h"

namespace qv::sync {
namespace {

// Each test fills an account database with runs in several states, calls fail_interrupted_runs on
// it and compares rows read back as short joined texts. Two things carry state between calls: the
// database, which holds the runs, and a SweptAccounts set, which stands for what one process
// remembers. Keeping the set while calling again shows the once-per-process rule, and passing an
// empty set over the same database plays a restarted process. The seeded rows all carry dates in
// the year 2000, so a row the sweep has written can be told from one it left alone.
constexpr std::string_view kAccount = "acct-1";

// Runs a previous process left behind in three shops, with resources in
// every phase, next to runs that had already ended.
constexpr std::string_view kSeed = R"sql(
  INSERT INTO accounts (id) VALUES ('acct-1');
  INSERT INTO shops (id) VALUES ('1001'), ('1002'), ('1003');
  INSERT INTO account_shops (account_id, shop_id)
    VALUES ('acct-1', '1001'), ('acct-1', '1002'), ('acct-1', '1003');
  INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status, error_code, completed_at,
                         updated_at)
    VALUES ('run-running', 'acct-1', '1001', 'manual', 'running', NULL, NULL,
            '2000-01-01 00:00:00'),
           ('run-retry', 'acct-1', '1002', 'retry', 'waiting_retry', 'sync_network_error', NULL,
            '2000-01-01 00:00:00'),
           ('run-queued', 'acct-1', '1003', 'scheduled', 'queued', NULL, NULL,
            '2000-01-01 00:00:00'),
           ('run-done', 'acct-1', '1001', 'manual', 'succeeded', NULL, '2000-01-02 00:00:00',
            '2000-01-02 00:00:00'),
           ('run-cancelled', 'acct-1', '1002', 'manual', 'cancelled', 'sync_cancelled',
            '2000-01-02 00:00:00', '2000-01-02 00:00:00');
  INSERT INTO sync_run_resources (run_id, resource, phase, error_code, updated_at)
    VALUES ('run-running', 'shop', 'complete', NULL, '2000-01-01 00:00:00'),
           ('run-running', 'products', 'downloading', NULL, '2000-01-01 00:00:00'),
           ('run-running', 'orders', 'waiting', NULL, '2000-01-01 00:00:00'),
           ('run-running', 'customers', 'failed', 'sync_forbidden', '2000-01-01 00:00:00'),
           ('run-running', 'reviews', 'cancelled', 'sync_cancelled', '2000-01-01 00:00:00'),
           ('run-retry', 'orders', 'waiting_retry', 'sync_network_error', '2000-01-01 00:00:00'),
           ('run-retry', 'menus', 'applying', NULL, '2000-01-01 00:00:00'),
           ('run-queued', 'pages', 'discovering', NULL, '2000-01-01 00:00:00'),
           ('run-done', 'pages', 'downloading', NULL, '2000-01-02 00:00:00'),
           ('run-cancelled', 'menus', 'waiting', NULL, '2000-01-02 00:00:00');
)sql";

// GoogleTest builds a new fixture object for each test, so every test starts with its own store
// and an empty set of swept accounts.
class InterruptedRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.exec(kSeed);
  }

  // "status|error_code|completed_at set|updated_at changed" of a run.
  std::string run_state(std::string_view id) {
    // In SQLite, joining NULL with || gives NULL, so coalesce keeps a run without an error code
    // from losing its whole text. The comparisons need their parentheses because || binds tighter
    // than IS NOT and LIKE. As seeded, run-done reads "succeeded|-|1|0": no error, a completion
    // time, and a date still in 2000.
    return store_
        .text("SELECT status || '|' || coalesce(error_code, '-') || '|' ||"
              "  (completed_at IS NOT NULL) || '|' || (updated_at NOT LIKE '2000-%')"
              " FROM sync_runs WHERE id = ?",
              id)
        .value_or("<none>");
  }

  // "phase|error_code|updated_at changed" of a run's resource.
  std::string resource_state(std::string_view run_id, std::string_view resource) {
    return store_
        .text("SELECT phase || '|' || coalesce(error_code, '-') || '|' ||"
              "  (updated_at NOT LIKE '2000-%')"
              " FROM sync_run_resources WHERE run_id = ? AND resource = ?",
              run_id, resource)
        .value_or("<none>");
  }

  test::ScopedStore store_;
  SweptAccounts swept_;
};

TEST_F(InterruptedRuns, ClosesOpenRunsAndTheirUnfinishedResources) {
  ASSERT_TRUE(fail_interrupted_runs(swept_, store_.db(), kAccount));
  EXPECT_TRUE(swept_.contains(kAccount));

  EXPECT_EQ(run_state("run-running"), "failed|interrupted_previous_process|1|1");
  // The seeded sync_network_error is replaced, so an open run's earlier error does not survive the
  // sweep.
  EXPECT_EQ(run_state("run-retry"), "failed|interrupted_previous_process|1|1");
  EXPECT_EQ(run_state("run-queued"), "failed|interrupted_previous_process|1|1");
  // The 1 comes from the seeded completion time; the final 0 is what shows that the sweep did not
  // write this row.
  EXPECT_EQ(run_state("run-done"), "succeeded|-|1|0");
  EXPECT_EQ(run_state("run-cancelled"), "cancelled|sync_cancelled|1|0");

  EXPECT_EQ(resource_state("run-running", "shop"), "complete|-|0");
  EXPECT_EQ(resource_state("run-running", "products"), "failed|interrupted_previous_process|1");
  EXPECT_EQ(resource_state("run-running", "orders"), "failed|interrupted_previous_process|1");
  // This resource had already failed for its own reason, and that code stays although its run is
  // closed with another one.
  EXPECT_EQ(resource_state("run-running", "customers"), "failed|sync_forbidden|0");
  EXPECT_EQ(resource_state("run-running", "reviews"), "cancelled|sync_cancelled|0");
  EXPECT_EQ(resource_state("run-retry", "orders"), "failed|interrupted_previous_process|1");
  EXPECT_EQ(resource_state("run-retry", "menus"), "failed|interrupted_previous_process|1");
  EXPECT_EQ(resource_state("run-queued", "pages"), "failed|interrupted_previous_process|1");
  // Runs that had ended keep their resources as they are.
  EXPECT_EQ(resource_state("run-done", "pages"), "downloading|-|0");
  // The phase alone does not decide: orders of run-running was also 'waiting' and became failed,
  // while this row stays because its run had ended.
  EXPECT_EQ(resource_state("run-cancelled", "menus"), "waiting|-|0");
}

TEST_F(InterruptedRuns, SweepsAnAccountOncePerProcess) {
  // This sweep must come before the insert below: it closes run-running, and the schema allows one
  // active run per account and shop.
  ASSERT_TRUE(fail_interrupted_runs(swept_, store_.db(), kAccount));

  // A run this process starts afterwards is never touched again.
  store_.exec(R"sql(
    INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status, updated_at)
      VALUES ('run-new', 'acct-1', '1001', 'manual', 'running', '2000-01-03 00:00:00');
    INSERT INTO sync_run_resources (run_id, resource, phase, updated_at)
      VALUES ('run-new', 'shop', 'downloading', '2000-01-03 00:00:00');
  )sql");
  // The account is already in the set, so the call succeeds without touching the new run.
  ASSERT_TRUE(fail_interrupted_runs(swept_, store_.db(), kAccount));
  EXPECT_EQ(run_state("run-new"), "running|-|0|0");
  EXPECT_EQ(resource_state("run-new", "shop"), "downloading|-|0");

  // Another process (another set) sweeps it.
  SweptAccounts next_process;
  EXPECT_FALSE(next_process.contains(kAccount));
  ASSERT_TRUE(fail_interrupted_runs(next_process, store_.db(), kAccount));
  EXPECT_EQ(run_state("run-new"), "failed|interrupted_previous_process|1|1");
  EXPECT_EQ(resource_state("run-new", "shop"), "failed|interrupted_previous_process|1");
}

TEST_F(InterruptedRuns, AccountsAreSweptSeparately) {
  // The seed has no such account, so there is nothing to close; the call still succeeds and the
  // account is recorded as swept.
  ASSERT_TRUE(fail_interrupted_runs(swept_, store_.db(), "acct-other"));
  EXPECT_TRUE(swept_.contains("acct-other"));
  EXPECT_FALSE(swept_.contains(kAccount));

  test::ScopedStore other;
  ASSERT_TRUE(other.ok());
  other.exec(kSeed);
  // The set already holds acct-other, which must not keep kAccount from being swept.
  ASSERT_TRUE(fail_interrupted_runs(swept_, other.db(), kAccount));
  EXPECT_EQ(other.text("SELECT status FROM sync_runs WHERE id = 'run-running'"), "failed");
}

TEST_F(InterruptedRuns, FailedSweepChangesNothingAndIsTriedAgain) {
  // The runs update succeeds, the resources update fails: both roll back.
  store_.exec(
      "CREATE TEMP TRIGGER refuse_resource_update BEFORE UPDATE ON sync_run_resources"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  EXPECT_EQ(fail_interrupted_runs(swept_, store_.db(), kAccount),
            std::unexpected(SyncErrorCode::Database));
  // An account may enter the set only after its sweep has succeeded; otherwise the second attempt
  // below would be skipped.
  EXPECT_FALSE(swept_.contains(kAccount));
  // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the sweep
  // itself has to end it before returning.
  EXPECT_FALSE(store_.db().in_transaction());
  // The last 0 shows that the runs update, which came first, was undone too.
  EXPECT_EQ(run_state("run-running"), "running|-|0|0");
  EXPECT_EQ(resource_state("run-running", "products"), "downloading|-|0");

  store_.exec("DROP TRIGGER refuse_resource_update");
  ASSERT_TRUE(fail_interrupted_runs(swept_, store_.db(), kAccount));
  EXPECT_TRUE(swept_.contains(kAccount));
  EXPECT_EQ(run_state("run-running"), "failed|interrupted_previous_process|1|1");
  EXPECT_EQ(resource_state("run-running", "products"), "failed|interrupted_previous_process|1");
}

}  // namespace
}  // namespace qv::sync
