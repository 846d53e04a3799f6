// The background scheduler: its tick grid, the hourly pruning pass of the
// assistant request logs, the choice of the shops a tick starts, and whole
// ticks against the fake platform and a real account database.

#include "sync/scheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "sync_service_fixture.h"

namespace qv::sync {
namespace {

using namespace std::chrono_literals;
using test::int_at;
using test::run_sql;
using test::text_at;
using test::texts_of;
using test::sync_service::kAccount;
using test::sync_service::kOtherAccount;
using test::sync_service::kOtherShop;
using test::sync_service::kShop;

TEST(SchedulerTickTest, KeepsTheGridAndSkipsMissedTicks) {
  const SteadyClock::time_point t0{};
  struct Case {
    const char* name;
    SteadyClock::duration noticed;  // after the due time
    SteadyClock::duration next;     // after the due time
  };
  const Case cases[] = {
      {"on time", 0ms, 30s},
      {"within the tolerance", 5ms, 30s},
      {"a little late", 6ms, 30s},
      {"late by more than a period", 31s, 60s},
      {"late by exactly two periods", 60s, 90s},
      {"late by several periods", 95s, 120s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(next_scheduler_tick(t0, t0 + c.noticed, 30s) - t0, c.next);
  }
}

class SchedulerTest : public test::sync_service::SyncServiceFixture {
 protected:
  void SetUp() override {
    SyncServiceFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    test::exec_ok(db(), R"sql(
      INSERT INTO sync_preferences (account_id, shop_id, interval_minutes, sync_on_launch, sync_on_reconnect,
                                    sensitive_mirror_enabled)
        VALUES ('4242', '77', 30, 1, 1, 1), ('4242', '78', 30, 1, 1, 1);
    )sql");
  }

  // Shop `shop`'s scheduling: the selection time as SQL text (NULL: never
  // selected), sync on launch, the interval and the planned time.
  void schedule(std::string_view shop, std::string_view selected_sql, bool launch, int interval,
                std::string_view next_run_sql) {
    // The SQL fragments are fixed texts of the tests themselves.
    test::exec_ok(db(), "UPDATE account_shops SET last_selected_at = " + std::string(selected_sql) +
                            " WHERE shop_id = '" + std::string(shop) + "'");
    test::exec_ok(db(), "UPDATE sync_preferences SET sync_on_launch = " + std::string(launch ? "1" : "0") +
                            ", interval_minutes = " + std::to_string(interval) +
                            ", next_run_at = " + std::string(next_run_sql) + " WHERE shop_id = '" +
                            std::string(shop) + "'");
  }

  std::vector<std::string> run_triggers(std::string_view shop = kShop) {
    return texts_of(db(), "SELECT \"trigger\" FROM sync_runs WHERE shop_id = '" + std::string(shop) +
                              "' ORDER BY rowid");
  }

  void tick(SchedulerState& state) { run_scheduler_tick(*service_, app(), state); }

  // A log of the shop created `hours` ago that never expires by itself.
  void add_log(std::string_view shop, std::string_view id, int hours) {
    run_sql(db(),
            "INSERT INTO mcp_request_log_projections (account_id, shop_id, id, is_success, payload_hash,"
            "   remote_created_at, remote_updated_at, retention_expires_at)"
            " VALUES ('4242', ?1, ?2, 1, ?3, strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?4),"
            "   strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), '2999-01-01T00:00:00Z')",
            shop, id, std::string(64, 'a'), "-" + std::to_string(hours) + " hours");
  }

  std::vector<std::string> logs() {
    return texts_of(db(), "SELECT shop_id || '/' || id FROM mcp_request_log_projections ORDER BY shop_id, id");
  }
};

TEST_F(SchedulerTest, ThePruningPassAppliesEachRetentionOncePerHour) {
  test::exec_ok(db(), R"sql(
    UPDATE sync_preferences SET mcp_log_retention_hours = 24 WHERE shop_id = '77';
    UPDATE sync_preferences SET mcp_log_retention_hours = -1 WHERE shop_id = '78';
  )sql");
  add_log(kShop, "old", 30);
  add_log(kShop, "new", 2);
  add_log(kOtherShop, "old", 30);

  ASSERT_TRUE(prune_assistant_request_logs(db(), kAccount));
  // -1 keeps everything but still marks the shop as pruned.
  EXPECT_EQ(logs(), (std::vector<std::string>{"77/new", "78/old"}));
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM sync_preferences WHERE mcp_log_last_pruned_at IS NOT NULL"), 2);

  // Pruned less than an hour ago: left alone.
  add_log(kShop, "old2", 30);
  ASSERT_TRUE(prune_assistant_request_logs(db(), kAccount));
  EXPECT_EQ(logs(), (std::vector<std::string>{"77/new", "77/old2", "78/old"}));
  // An hour later it is looked at again.
  run_sql(db(), "UPDATE sync_preferences SET mcp_log_last_pruned_at = datetime('now', '-61 minutes')");
  ASSERT_TRUE(prune_assistant_request_logs(db(), kAccount));
  EXPECT_EQ(logs(), (std::vector<std::string>{"77/new", "78/old"}));
}

TEST_F(SchedulerTest, AFailingShopRollsBackThePruningOfEveryShop) {
  test::exec_ok(db(), "UPDATE sync_preferences SET mcp_log_retention_hours = 0");
  add_log(kShop, "a", 1);
  add_log(kOtherShop, "b", 1);
  // The second shop's deletion fails.
  test::exec_ok(db(), R"sql(
    CREATE TEMP TRIGGER refuse_delete BEFORE DELETE ON mcp_request_log_projections
      WHEN old.shop_id = '78' BEGIN SELECT RAISE(ABORT, 'refused'); END;
  )sql");
  const auto pass = prune_assistant_request_logs(db(), kAccount);
  ASSERT_FALSE(pass);
  EXPECT_EQ(pass.error(), SyncErrorCode::Database);
  EXPECT_EQ(logs(), (std::vector<std::string>{"77/a", "78/b"}));
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM sync_preferences WHERE mcp_log_last_pruned_at IS NOT NULL"), 0);
  EXPECT_FALSE(db().in_transaction());

  test::exec_ok(db(), "DROP TRIGGER refuse_delete");
  ASSERT_TRUE(prune_assistant_request_logs(db(), kAccount));
  EXPECT_TRUE(logs().empty());
}

TEST_F(SchedulerTest, ATickChoosesTheLaunchShopOnceAndDueShopsEveryTime) {
  struct Case {
    const char* name;
    // Shop 77, then shop 78: selected, launch, interval, next run.
    std::string_view selected77, next77;
    bool launch77;
    int interval77;
    std::string_view selected78, next78;
    bool launch78;
    int interval78;
    std::vector<ScheduledStart> first;   // a tick for a new account
    std::vector<ScheduledStart> second;  // the next tick
  };
  using S = std::vector<ScheduledStart>;
  const ScheduledStart startup77{"77", SyncTrigger::Startup};
  const ScheduledStart scheduled77{"77", SyncTrigger::Scheduled};
  const ScheduledStart startup78{"78", SyncTrigger::Startup};
  const ScheduledStart scheduled78{"78", SyncTrigger::Scheduled};
  const Case cases[] = {
      {"launch and due are one shop: one startup start", "datetime('now')", "NULL", true, 30, "NULL", "NULL", true,
       30, S{startup77}, S{scheduled77}},
      {"the most recently selected shop wins each choice", "datetime('now', '-1 hour')", "NULL", true, 30,
       "datetime('now')", "NULL", true, 30, S{startup78}, S{scheduled78}},
      {"a planned time in the future is not due", "datetime('now')", "datetime('now', '+1 hour')", false, 30,
       "NULL", "NULL", true, 30, S{}, S{}},
      {"a planned time that has passed is due", "datetime('now')", "'2020-01-01T00:00:00.000Z'", false, 30, "NULL",
       "NULL", false, 30, S{scheduled77}, S{scheduled77}},
      {"no interval and no plan: only the launch", "datetime('now')", "NULL", true, 0, "NULL", "NULL", false, 30,
       S{startup77}, S{}},
      {"launch and due shops differ", "datetime('now')", "datetime('now', '+1 hour')", true, 30,
       "datetime('now', '-1 hour')", "NULL", false, 30, S{startup77, scheduled78}, S{scheduled78}},
      {"never selected shops are never started", "NULL", "NULL", true, 30, "NULL", "NULL", true, 30, S{}, S{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    schedule(kShop, c.selected77, c.launch77, c.interval77, c.next77);
    schedule(kOtherShop, c.selected78, c.launch78, c.interval78, c.next78);
    SchedulerState state;
    EXPECT_EQ(select_scheduled_starts(*store_, kAccount, state), c.first);
    EXPECT_EQ(state.remembered_account, std::string(kAccount));
    EXPECT_EQ(select_scheduled_starts(*store_, kAccount, state), c.second);
    // Another account makes a new launch choice.
    state.remembered_account = std::string(kOtherAccount);
    EXPECT_EQ(select_scheduled_starts(*store_, kAccount, state), c.first);
  }
}

TEST_F(SchedulerTest, AFirstTickSweepsAndStartsTheLaunchShop) {
  load_standard_shop();
  schedule(kShop, "datetime('now')", true, 30, "NULL");
  // A run an ended process left running.
  test::exec_ok(db(), R"sql(
    INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status, generation, started_at)
      VALUES ('sync_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa', '4242', '78', 'manual', 'running', 1, CURRENT_TIMESTAMP);
  )sql");

  SchedulerState state;
  tick(state);
  ASSERT_TRUE(events_.wait_for("sync://completed"));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(run_triggers(), std::vector<std::string>{"startup"});
  EXPECT_EQ(text_at(db(), "SELECT status FROM sync_runs WHERE shop_id = '77'"), "succeeded");
  EXPECT_EQ(text_at(db(), "SELECT error_code FROM sync_runs WHERE id = 'sync_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'"),
            "interrupted_previous_process");
  // The pass pruned both shops on the way.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM sync_preferences WHERE mcp_log_last_pruned_at IS NOT NULL"), 2);
  // The slot of the tick itself is gone as well.
  EXPECT_EQ(shared_->operation_slots.in_flight_count(kAccount).value_or(99), 0u);

  // The finished run planned the next one half an hour ahead: the next tick
  // starts nothing.
  tick(state);
  EXPECT_TRUE(wait_until_idle());
  EXPECT_EQ(run_triggers(), std::vector<std::string>{"startup"});

  // Once the planned time has passed, a scheduled run starts.
  run_sql(db(), "UPDATE sync_preferences SET next_run_at = '2020-01-01T00:00:00.000Z' WHERE shop_id = '77'");
  tick(state);
  ASSERT_TRUE(events_.wait_for("sync://completed", 2));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(run_triggers(), (std::vector<std::string>{"startup", "scheduled"}));
}

TEST_F(SchedulerTest, ADueShopStillRunningStartsNothingNew) {
  load_standard_shop();
  schedule(kShop, "datetime('now')", false, 30, "'2020-01-01T00:00:00.000Z'");
  script(R"("shop":"77","resource":"items","delay_seconds":1.5,"json":{"items":[],"total":0})");
  SchedulerState state;
  tick(state);
  ASSERT_EQ(run_triggers(), std::vector<std::string>{"scheduled"});
  // Due again while the run works: the start answers the running run.
  tick(state);
  EXPECT_EQ(run_triggers(), std::vector<std::string>{"scheduled"});
  ASSERT_TRUE(events_.wait_for("sync://completed"));
  ASSERT_TRUE(wait_until_idle());
}

TEST_F(SchedulerTest, ATickWithoutASessionForgetsTheAccount) {
  load_standard_shop();
  schedule(kShop, "datetime('now')", true, 0, "NULL");
  SchedulerState state;
  state.remembered_account = std::string(kAccount);
  // Signed out: nothing happens and the account is forgotten.
  sign_in({}, std::nullopt);
  tick(state);
  EXPECT_FALSE(state.remembered_account);
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM sync_runs"), 0);
  EXPECT_FALSE(service_->swept_accounts().contains(kAccount));

  // Signed in again: the next tick makes the launch choice again.
  sign_in({std::string(kAccount)}, std::string(kAccount));
  tick(state);
  ASSERT_TRUE(events_.wait_for("sync://completed"));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(run_triggers(), std::vector<std::string>{"startup"});

  // A quiesced account (a switch or sign-out under way) is left alone.
  run_sql(db(), "UPDATE sync_preferences SET next_run_at = '2020-01-01T00:00:00.000Z', interval_minutes = 30"
                " WHERE shop_id = '77'");
  auto quiesce = shared_->operation_slots.quiesce(kAccount);
  ASSERT_TRUE(quiesce);
  tick(state);
  EXPECT_EQ(run_triggers(), std::vector<std::string>{"startup"});
}

TEST_F(SchedulerTest, TheSchedulerStartsOnceAndStopsWithTheService) {
  load_standard_shop();
  schedule(kShop, "datetime('now')", true, 30, "NULL");
  // A long period: the loop then sleeps until the service stops it.
  EXPECT_TRUE(spawn_sync_scheduler(*service_, app(), 1h));
  EXPECT_FALSE(spawn_sync_scheduler(*service_, app(), 1h));
  EXPECT_TRUE(service_->scheduler_started());
  // The first tick comes at once.
  ASSERT_TRUE(events_.wait_for("sync://completed"));
  ASSERT_TRUE(wait_until_idle());
  EXPECT_EQ(run_triggers(), std::vector<std::string>{"startup"});
  const auto before = SteadyClock::now();
  service_.reset();
  EXPECT_LT(SteadyClock::now() - before, 5s);
}

}  // namespace
}  // namespace qv::sync
