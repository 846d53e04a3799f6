/*
 * Checks how a resource ends, by completion or by closure, and how the last ending closes its run
 * with a status, an error code and the time of the next run. Most tests start a run, bring its
 * resources to an end through the store and read run, checkpoint, event and mirror rows back; some
 * set phases by SQL and call the finishing step directly to reach states that are hard to produce.
 * Refused or failing calls are compared with what was stored before, since an ending must be
 * written whole or not at all. The last tests put two connections on one database file, so they
 * depend on transactions that take the write lock at the start.
 */
#include "storage/run_completion.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/sync_run_fixture.h"

namespace qv::storage {
namespace {

using sync::SyncErrorCode;
using test::apply_page;
using test::exec_ok;
using test::int_at;
using test::kAccount;
using test::kOtherShop;
using test::kShop;
using test::real_at;
using test::run_sql;
using test::text_at;

// The cancel test at the end spells this id out again inside an SQL text, so the two must be
// changed together.
constexpr std::string_view kRun = "sync_00000000000000000000000000000001";
// Completions carry this as their watermark, and the expected checkpoint cursors repeat it
// literally; a new value has to be entered there as well.
constexpr std::string_view kWatermark = "2024-05-01T10:00:00.000Z";
constexpr std::string_view kRetryAt = "2030-01-01T00:00:00.000Z";

// Ends with the newline because it is compared with everything the call wrote to standard error,
// so one extra line fails the test.
std::string warning_line(std::string_view tail) {
  return "sync warning code=sync_run_state_database_error resource=none stage=" +
         std::string(tail) + "\n";
}

class RunCompletionTest : public test::SyncRunFixture {
 protected:
  // Retention days, warning count and full pass stay at their defaults, and a test sets what it
  // needs. The watermark and last id are always given, so a test about keeping the old position
  // has to reset them.
  ResourceCompletion completion(std::string resource, std::string_view run = kRun,
                                std::string_view shop = kShop) {
    ResourceCompletion c;
    c.run_id = std::string(run);
    c.account_id = std::string(kAccount);
    c.shop_id = std::string(shop);
    c.resource = std::move(resource);
    c.watermark = std::string(kWatermark);
    c.last_remote_id = "last-42";
    return c;
  }

  // Leaves the group empty and sets no retry time. That suits ordinary failures, but a Forbidden
  // closure passed straight to close_resource_phase needs a group naming its resource;
  // resource_companions accepts the closure as it is and finds the group itself.
  ResourceClosure closure(std::string resource, SyncErrorCode code, std::string_view run = kRun) {
    ResourceClosure c;
    c.run_id = std::string(run);
    c.account_id = std::string(kAccount);
    c.shop_id = std::string(kShop);
    c.resource = std::move(resource);
    c.error_code = code;
    return c;
  }

  // One changed record and 100 bytes for each page make the run's totals a count of pages: nine
  // pages give 9 and 900.
  PageProgress page(std::string_view run, std::string_view shop, std::string resource,
                    std::uint64_t completed, std::uint64_t total) {
    PageProgress p;
    p.run_id = std::string(run);
    p.account_id = std::string(kAccount);
    p.shop_id = std::string(shop);
    p.resource = std::move(resource);
    p.resume_cursor = "resume-" + std::to_string(completed);
    p.completed = completed;
    p.total = total;
    p.downloaded_bytes = 100;
    p.records_changed = 1;
    return p;
  }

  RawRecordWrite raw(std::string_view run, std::string_view shop, std::string resource,
                     std::string remote_id) {
    RawRecordWrite r;
    r.account_id = std::string(kAccount);
    r.shop_id = std::string(shop);
    r.resource = std::move(resource);
    r.remote_id = std::move(remote_id);
    r.remote_updated_at = std::string(kWatermark);
    r.payload_json = "{}";
    r.payload_hash = "h";
    r.seen_run_id = std::string(run);
    return r;
  }

  // The key is written as 64 hexadecimal digits with leading zeros, so key 2 becomes 63 zeros and
  // a 2. updated_modifier is an SQLite time offset from now, such as '-40 days'; without one the
  // record has no remote time.
  void add_canonical(std::string_view resource, int key, std::string_view seen_run,
                     std::optional<std::string> updated_modifier = std::nullopt) {
    run_sql(db(),
            "INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
            "   identity_kind, remote_updated_at, payload_envelope, payload_key_version,"
            "   seen_run_id)"
            " VALUES (?1, ?2, ?3, ?4, 'remote-id',"
            "   CASE WHEN ?5 IS NULL THEN NULL"
            "        ELSE strftime('%Y-%m-%dT%H:%M:%fZ', 'now', ?5) END,"
            "   zeroblob(58), 1, ?6)",
            kAccount, kShop, resource, fmt::format("{:064x}", key), updated_modifier, seen_run);
  }

  std::int64_t canonical_count(std::string_view resource) {
    return int_at(db(),
                  "SELECT count(*) FROM canonical_sync_records"
                  " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3",
                  kAccount, kShop, resource);
  }

  // The column text is joined into the statement because SQL can bind values but not names, and
  // callers also pass whole expressions. In SQLite one NULL makes an entire || chain NULL, which
  // is why the expressions wrap nullable columns in COALESCE with '-'.
  std::optional<std::string> checkpoint_text(std::string_view column, std::string_view resource,
                                             std::string_view shop = kShop) {
    // `column` is a fixed name from the test itself.
    return text_at(db(),
                   "SELECT " + std::string(column) +
                       " FROM sync_checkpoints"
                       " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3",
                   kAccount, shop, resource);
  }

  std::optional<std::string> resource_text(std::string_view column, std::string_view resource,
                                           std::string_view run = kRun) {
    return text_at(db(),
                   "SELECT " + std::string(column) +
                       " FROM sync_run_resources WHERE run_id = ?1 AND resource = ?2",
                   run, resource);
  }

  // Gives the state and its error code as one text, with '-' for no code, so "complete -" is a
  // resource whose mirror is in order. No value comes back for a resource that has not been
  // written.
  std::optional<std::string> mirror_state(std::string_view resource) {
    return text_at(db(),
                   "SELECT state || ' ' || COALESCE(last_error_code, '-')"
                   " FROM canonical_sync_resource_state"
                   " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3",
                   kAccount, kShop, resource);
  }

  // Minutes from now to the scope's next planned run; -1e9 when none.
  double minutes_to_next_run(std::string_view shop = kShop) {
    // A planned time of NULL is caught here first, as the difference below would be NULL too. The
    // -1e9 returned is far from any interval, so a missing plan cannot pass a comparison by
    // chance.
    if (!text_at(db(),
                 "SELECT next_run_at FROM sync_preferences WHERE account_id = ?1 AND shop_id = ?2",
                 kAccount, shop)) {
      return -1e9;
    }
    // julianday counts in days, and 1440 is the number of minutes in a day.
    return real_at(db(),
                   "SELECT (julianday(next_run_at) - julianday('now')) * 1440"
                   " FROM sync_preferences WHERE account_id = ?1 AND shop_id = ?2",
                   kAccount, shop);
  }

  std::int64_t event_count() {
    return int_at(db(), "SELECT count(*) FROM sync_events WHERE run_id = ?1", kRun);
  }
};

// ---------------------------------------------------------------- a whole run

TEST_F(RunCompletionTest, ThreeResourceRunEndsSucceededWithTheNextRunPlanned) {
  const std::vector<std::string> resources = {"categories", "products", "vendors"};
  start_run(kRun, resources);
  const std::int64_t revision_before = revision();

  for (std::size_t r = 0; r < resources.size(); ++r) {
    const std::string& resource = resources[r];
    // Three pages bring the resource to 10, 20 and 30 of 30, but even the page that reaches the
    // total does not finish it; that takes the completion after the loop.
    for (std::uint64_t n = 1; n <= 3; ++n) {
      ASSERT_TRUE(apply_page(db(), page(kRun, kShop, resource, n * 10, 30),
                             {raw(kRun, kShop, resource, resource + std::to_string(n))}));
    }
    ASSERT_TRUE(finish_resource_sync(store(), completion(resource)));
    // After the first and second completion the run must still be open and stay at or below 0.99,
    // even though the resources reported so far are entirely done. The third one ends it.
    if (r + 1 < resources.size()) {
      EXPECT_EQ(run_text("status", kRun), "running");
      EXPECT_LE(real_at(db(), "SELECT progress FROM sync_runs WHERE id = ?1", kRun), 0.99);
    }
  }

  EXPECT_EQ(run_text("status", kRun), "succeeded");
  EXPECT_EQ(run_text("error_code", kRun), std::nullopt);
  EXPECT_EQ(run_text("next_retry_at", kRun), std::nullopt);
  EXPECT_NE(run_text("completed_at", kRun), std::nullopt);
  EXPECT_DOUBLE_EQ(real_at(db(), "SELECT progress FROM sync_runs WHERE id = ?1", kRun), 1.0);
  EXPECT_EQ(run_text("records_changed || ' ' || downloaded_bytes", kRun), "9 900");

  // The minute of tolerance covers the time between planning the next run and reading it back.
  EXPECT_NEAR(minutes_to_next_run(), 30.0, 1.0);
  const auto next_run =
      text_at(db(), "SELECT next_run_at FROM sync_preferences WHERE shop_id = ?1", kShop);
  ASSERT_TRUE(next_run);
  // The length and the final Z pin the format with milliseconds, the same form as the retry times
  // that can land in this column.
  EXPECT_EQ(next_run->size(), 24u) << *next_run;  // YYYY-MM-DDTHH:MM:SS.mmmZ
  EXPECT_EQ(next_run->back(), 'Z');
  // Each page, each completion and the run's close raised the revision.
  EXPECT_EQ(revision(), revision_before + 9 + 3);

  for (const std::string& resource : resources) {
    SCOPED_TRACE(resource);
    EXPECT_EQ(resource_text("phase || ' ' || COALESCE(error_code, '-') || ' ' || warning_count",
                            resource),
              "complete - 0");
    EXPECT_EQ(
        checkpoint_text("checkpoint_cursor", resource),
        R"({"inclusive":true,"protocol":"database_sync_v1","updatedAt":"2024-05-01T10:00:00.000Z"})");
    // Read in order: the resume cursor is cleared, watermark and last id are stored, schema
    // version and generation are 1, there are no failures and no error, and a success time is set.
    // Clearing the resume cursor matters, as the next run would otherwise continue in the middle
    // of a pass that is over.
    EXPECT_EQ(checkpoint_text("COALESCE(resume_cursor, '-') || ' ' || last_remote_updated_at ||"
                              " ' ' || last_remote_id || ' ' || schema_version || ' ' ||"
                              " generation || ' ' || consecutive_failures || ' ' ||"
                              " COALESCE(error_code, '-') || ' ' || (last_success_at IS NOT NULL)",
                              resource),
              "- 2024-05-01T10:00:00.000Z last-42 1 1 0 - 1");
    EXPECT_EQ(mirror_state(resource), "complete -");
    EXPECT_EQ(text_at(db(),
                      "SELECT level || ' ' || code FROM sync_events"
                      " WHERE run_id = ?1 AND resource = ?2",
                      kRun, resource),
              "success " + resource + "_sync_completed");
  }
}

// ---------------------------------------------------------------- outcome table

struct Ending {
  std::string resource;
  SyncErrorCode code;  // Internal stands for a completion
  std::uint64_t warnings = 0;
  std::optional<std::string> retry_at;
};

// The order of the endings is part of the case, because the last one closes the run: an earlier
// failure has to be remembered in its resource row until then.
struct OutcomeCase {
  std::string name;
  std::int64_t interval_minutes;
  std::vector<Ending> endings;  // in the order they happen
  std::string status;
  std::optional<std::string> error_code;
  std::optional<std::string> next_retry_at;
  // Expected minutes to the next run; nullopt for none, -1 for the retry time.
  std::optional<double> next_run_minutes;
};

// One complete resource is enough to make a run with failures partial. With none complete it is
// cancelled if the resources were all cancelled, and failed as soon as one truly failed. Warnings
// turn an otherwise clean run into partial with a code of its own.
TEST_F(RunCompletionTest, OutcomeFollowsHowTheResourcesEnded) {
  constexpr auto kDone = SyncErrorCode::Internal;
  // A retry time takes the place of the interval, even an interval of 0, which by itself plans
  // nothing. When the failure comes first, its code and retry time must still reach the run
  // although the ending that closes it is a clean completion.
  const std::vector<OutcomeCase> cases = {
      {"all complete",
       30,
       {{"a", kDone}, {"b", kDone}, {"c", kDone}},
       "succeeded",
       std::nullopt,
       std::nullopt,
       30.0},
      {"complete with warnings",
       60,
       {{"a", kDone}, {"b", kDone, 2}, {"c", kDone}},
       "partial",
       "sync_completed_with_warnings",
       std::nullopt,
       60.0},
      {"one failed with a retry time, first",
       30,
       {{"b", SyncErrorCode::Network, 0, std::string(kRetryAt)}, {"a", kDone}, {"c", kDone}},
       "partial",
       "sync_network_error",
       std::string(kRetryAt),
       -1},
      {"one failed last",
       30,
       {{"a", kDone}, {"c", kDone}, {"b", SyncErrorCode::Server}},
       "partial",
       "sync_server_error",
       std::nullopt,
       30.0},
      {"all cancelled",
       30,
       {{"a", SyncErrorCode::Cancelled},
        {"b", SyncErrorCode::Cancelled},
        {"c", SyncErrorCode::Cancelled}},
       "cancelled",
       "sync_cancelled",
       std::nullopt,
       30.0},
      {"cancelled and failed, none complete",
       30,
       {{"a", SyncErrorCode::Cancelled},
        {"b", SyncErrorCode::Cancelled},
        {"c", SyncErrorCode::Network}},
       "failed",
       "sync_network_error",
       std::nullopt,
       30.0},
      {"interval 0 and no retry",
       0,
       {{"a", kDone}, {"b", kDone}, {"c", kDone}},
       "succeeded",
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {"interval 0 with a retry",
       0,
       {{"a", SyncErrorCode::RateLimited, 0, std::string(kRetryAt)}, {"b", kDone}, {"c", kDone}},
       "partial",
       "sync_rate_limited",
       std::string(kRetryAt),
       -1},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = "sync_outcome_" + std::to_string(&c - cases.data());
    // The cases share one shop, so the plan of the case before has to be removed; otherwise a run
    // that plans nothing would seem to have kept a time.
    run_sql(db(),
            "UPDATE sync_preferences SET interval_minutes = ?1, next_run_at = NULL"
            " WHERE shop_id = ?2",
            c.interval_minutes, kShop);
    // Plants a success time that is plainly not a time, and four failures, to see which endings
    // touch them. As this comes before start_run it reaches just the checkpoints that exist by
    // then; the first case has clean completions alone, which overwrite these columns anyway.
    run_sql(db(),
            "UPDATE sync_checkpoints SET last_success_at = 'earlier',"
            " consecutive_failures = 4, error_code = NULL");
    start_run(run, {"a", "b", "c"});
    for (const Ending& ending : c.endings) {
      if (ending.code == kDone) {
        ResourceCompletion done = completion(ending.resource, run);
        done.warning_count = ending.warnings;
        ASSERT_TRUE(finish_resource_sync(store(), done));
      } else {
        ResourceClosure failed = closure(ending.resource, ending.code, run);
        failed.next_retry_at = ending.retry_at;
        ASSERT_TRUE(close_resource_phase(store(), failed));
      }
    }
    EXPECT_EQ(run_text("status", run), c.status);
    EXPECT_EQ(run_text("error_code", run), c.error_code);
    EXPECT_EQ(run_text("next_retry_at", run), c.next_retry_at);
    // Once a run has ended it stands at 1, also when it was cancelled or failed: progress tells
    // how much is settled, not how much succeeded.
    EXPECT_DOUBLE_EQ(real_at(db(), "SELECT progress FROM sync_runs WHERE id = ?1", run), 1.0);
    if (!c.next_run_minutes) {
      EXPECT_EQ(text_at(db(), "SELECT next_run_at FROM sync_preferences WHERE shop_id = ?1", kShop),
                std::nullopt);
    } else if (*c.next_run_minutes < 0) {
      // The retry time is compared as exact text, since it is copied into the plan and not worked
      // out from the current time.
      EXPECT_EQ(text_at(db(), "SELECT next_run_at FROM sync_preferences WHERE shop_id = ?1", kShop),
                c.next_retry_at);
    } else {
      EXPECT_NEAR(minutes_to_next_run(), *c.next_run_minutes, 1.0);
    }

    // How each ending left its checkpoint.
    for (const Ending& ending : c.endings) {
      SCOPED_TRACE(ending.resource);
      // In SQLite the comparison yields 1 or 0, so a leading 1 means the old success time is still
      // there.
      const auto state = checkpoint_text(
          "(last_success_at = 'earlier') || ' ' || consecutive_failures || ' ' ||"
          " COALESCE(error_code, '-')",
          ending.resource);
      // A clean completion renews the success time and sets the failures to 0. One with warnings
      // keeps the old time and the 4 and stores its code. A cancellation does the same with its
      // own code, and a real failure raises 4 to 5.
      if (ending.code == kDone && ending.warnings == 0) {
        EXPECT_EQ(state, "0 0 -");
      } else if (ending.code == kDone) {
        EXPECT_EQ(state, "1 4 sync_completed_with_warnings");
      } else if (ending.code == SyncErrorCode::Cancelled) {
        EXPECT_EQ(state, "1 4 sync_cancelled");
      } else {
        EXPECT_EQ(state, "1 5 " + std::string(sync::sync_error_code_name(ending.code)));
      }
    }
  }
}

TEST_F(RunCompletionTest, RunTaskCloseWithoutCodesFallsBackToThePartialFailureCode) {
  start_run(kRun, {"a", "b"});
  // Sets the phases by SQL, as closing a resource would also store an error code. With no code in
  // the rows and none from the caller, the run still needs one to explain why it is partial.
  exec_ok(db(),
          "UPDATE sync_run_resources SET phase = 'complete' WHERE resource = 'a';"
          "UPDATE sync_run_resources SET phase = 'failed' WHERE resource = 'b';");
  ASSERT_TRUE(finish_sync_run(db(), kRun, kAccount, kShop, std::nullopt, std::nullopt));
  EXPECT_EQ(run_text("status || ' ' || error_code", kRun), "partial sync_partial_failure");
}

TEST_F(RunCompletionTest, FirstStoredCodeAndRetryInResourceOrderApplyWhenTheCallerHasNone) {
  start_run(kRun, {"a", "b", "c"});
  // The row for c is written before the one for b, so taking the code of b shows that the name of
  // the resource decides and not the order of writing. Resource a was cancelled and has no code to
  // offer.
  exec_ok(db(), R"sql(
    UPDATE sync_run_resources SET phase = 'cancelled' WHERE resource = 'a';
    UPDATE sync_run_resources SET phase = 'failed', error_code = 'sync_server_error',
      next_retry_at = '2031-01-01T00:00:00.000Z' WHERE resource = 'c';
    UPDATE sync_run_resources SET phase = 'failed', error_code = 'sync_network_error',
      next_retry_at = '2030-06-01T00:00:00.000Z' WHERE resource = 'b';
  )sql");
  ASSERT_TRUE(finish_sync_run(db(), kRun, kAccount, kShop, std::nullopt, std::nullopt));
  EXPECT_EQ(run_text("status || ' ' || error_code || ' ' || next_retry_at", kRun),
            "failed sync_network_error 2030-06-01T00:00:00.000Z");
  // The caller's values win over the stored ones.
  start_run("sync_second", {"a"});
  exec_ok(db(),
          "UPDATE sync_run_resources SET phase = 'failed', error_code = 'x',"
          " next_retry_at = 'y' WHERE run_id = 'sync_second'");
  // The stored 'x' and 'y' are no valid code or time; if either turned up in the run, the stored
  // values would have won over those of the caller.
  ASSERT_TRUE(finish_sync_run(db(), "sync_second", kAccount, kShop, "sync_timeout",
                              "2032-01-01T00:00:00.000Z"));
  EXPECT_EQ(run_text("status || ' ' || error_code || ' ' || next_retry_at", "sync_second"),
            "failed sync_timeout 2032-01-01T00:00:00.000Z");
}

// Finishing may be called after any resource has ended, and while one is still open it changes no
// status. Here one of two is complete, so progress is (1 + 0) / 2 = 0.5 and nothing is planned
// yet.
TEST_F(RunCompletionTest, RunStillOpenOnlyRefreshesProgressAndRevision) {
  start_run(kRun, {"a", "b"});
  exec_ok(db(), "UPDATE sync_run_resources SET phase = 'complete' WHERE resource = 'a'");
  const std::int64_t revision_before = revision();
  ASSERT_TRUE(finish_sync_run(db(), kRun, kAccount, kShop, std::nullopt, std::nullopt));
  EXPECT_EQ(run_text("status", kRun), "running");
  EXPECT_DOUBLE_EQ(real_at(db(), "SELECT progress FROM sync_runs WHERE id = ?1", kRun), 0.5);
  EXPECT_EQ(revision(), revision_before + 1);
  EXPECT_EQ(text_at(db(), "SELECT next_run_at FROM sync_preferences WHERE shop_id = ?1", kShop),
            std::nullopt);
}

// Each case begins with a run that could end successfully and breaks one thing, so the line names
// the first step that stumbles. The steps differ in kind: missing rows and an overflowing sum
// count as broken rules, wrong column types as decode errors, and refused updates as engine
// errors.
TEST_F(RunCompletionTest, FinishFailuresWriteTheirStageLine) {
  struct Case {
    std::string name;
    std::string setup;
    std::string line_tail;
  };
  // Two resources with 9223372036854775807 warnings each cannot be added in a signed 64-bit
  // number. X'00' is a blob, which SQLite stores in a text column unchanged. The triggers refuse
  // an update with RAISE, for which SQLite's extended result code is 1811, so the line prints the
  // extended code and not the basic 19.
  const std::vector<Case> cases = {
      {"no resource rows", "DELETE FROM sync_run_resources",
       "finalize_missing_resources class=invariant sqlite_code=none"},
      {"warning count not a number",
       "UPDATE sync_run_resources SET warning_count = 'many' WHERE resource = 'b'",
       "finalize_warnings_decode class=decode sqlite_code=none"},
      {"warning total overflows",
       "UPDATE sync_run_resources SET warning_count = 9223372036854775807",
       "finalize_warning_total class=invariant sqlite_code=none"},
      {"error code not text",
       "UPDATE sync_run_resources SET error_code = X'00' WHERE resource = 'a'",
       "finalize_error_decode class=decode sqlite_code=none"},
      {"retry time not text",
       "UPDATE sync_run_resources SET next_retry_at = X'00' WHERE resource = 'a'",
       "finalize_retry_decode class=decode sqlite_code=none"},
      {"run update fails",
       "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON sync_runs"
       " BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "finalize_run_update class=sqlite sqlite_code=1811"},
      {"schedule update fails",
       "CREATE TEMP TRIGGER refuse BEFORE UPDATE ON sync_preferences"
       " BEGIN SELECT RAISE(ABORT, 'refused'); END",
       "finalize_schedule_update class=sqlite sqlite_code=1811"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = "sync_stage_" + std::to_string(&c - cases.data());
    start_run(run, {"a", "b"});
    // Without this the run would still be open, and finishing would stop at refreshing its
    // progress before it reached the later stages.
    exec_ok(db(), "UPDATE sync_run_resources SET phase = 'complete'");
    exec_ok(db(), c.setup);
    testing::internal::CaptureStderr();
    const auto result = finish_sync_run(db(), run, kAccount, kShop, std::nullopt, std::nullopt);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), SyncErrorCode::Database);
    EXPECT_EQ(err, warning_line(c.line_tail));
    // A temporary trigger lasts as long as the connection and would also refuse the updates of the
    // next case. IF EXISTS is needed because just the last two cases create one.
    exec_ok(db(), "DROP TRIGGER IF EXISTS temp.refuse");
  }
}

// With no tables, the first read already fails, so the line must name the reading stage and carry
// SQLite's general error code 1.
TEST(RunFinishReadFailureTest, UnreadableResourcesWriteTheReadStage) {
  auto bare = Database::open_in_memory();
  ASSERT_TRUE(bare);
  testing::internal::CaptureStderr();
  const auto result = finish_sync_run(*bare, kRun, kAccount, kShop, std::nullopt, std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            warning_line("finalize_resources_read class=sqlite sqlite_code=1"));
  EXPECT_EQ(result.error(), SyncErrorCode::Database);
}

// ---------------------------------------------------------------- completion

TEST_F(RunCompletionTest, FullPassDeletesWhatItDidNotSeeAndAnIncrementalPassKeepsIt) {
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "full" : "incremental");
    const std::string run = full ? "sync_full" : "sync_incremental";
    start_run(run, {"products"});
    exec_ok(db(), "DELETE FROM canonical_sync_records");
    // Record 1 carries this run and record 2 an older one, so the full pass leaves 1 of 2. Record
    // 3 is just as old but belongs to another resource and must survive both rounds.
    add_canonical("products", 1, run);
    add_canonical("products", 2, "sync_earlier");
    add_canonical("categories", 3, "sync_earlier");
    ResourceCompletion done = completion("products", run);
    done.full_pass = full;
    ASSERT_TRUE(finish_resource_sync(store(), done));
    EXPECT_EQ(canonical_count("products"), full ? 1 : 2);
    EXPECT_EQ(canonical_count("categories"), 1);
    EXPECT_EQ(run_text("records_deleted", run), full ? "1" : "0");
  }
}

// Pruning by age relies on the pass being free of warnings, whereas log rows carry their own
// expiry time and go as soon as it has passed, whatever the pass reported.
TEST_F(RunCompletionTest, AgePruningWaitsForACleanPassAndExpiryPruningDoesNot) {
  struct Case {
    std::string name;
    std::string resource;
    // The retention the manifest asks for. Without it, canonical records are kept with no limit of
    // age, while shop data and product data fall back to limits of their own.
    std::optional<std::uint32_t> days;
    std::uint64_t warnings;
    std::string rows;       // inserted before the pass
    std::string remaining;  // SELECT giving the ids left, comma-joined
    std::string expected;
    std::int64_t deleted;
  };
  // The keys have 64 digits, so substr from position 64 gives the last one, which is enough for
  // keys 1 to 9. The inner SELECT sorts first to give the joined list a fixed order.
  const std::string canonical_left =
      "SELECT group_concat(substr(record_key, 64), ',') FROM"
      " (SELECT record_key FROM canonical_sync_records ORDER BY record_key)";
  // One row of each log table past its expiry and one not.
  const std::string shop_logs = R"sql(
      INSERT INTO shop_logging_projections (account_id, shop_id, id, trigger_kind, log_type,
        code, action_name, has_message, has_link, remote_created_at, remote_updated_at,
        retention_expires_at, payload_hash)
      VALUES
        ('acct-1', '1001', 'expired', 'SYSTEM', 'LOG', 0, 'a', 0, 0, 'c', 'u',
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 minutes'), printf('%064d', 0)),
        ('acct-1', '1001', 'live', 'SYSTEM', 'LOG', 0, 'a', 0, 0, 'c', 'u',
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 days'), printf('%064d', 0));
    )sql";
  const std::string shop_logs_left =
      "SELECT group_concat(id, ',') FROM (SELECT id FROM shop_logging_projections ORDER BY id)";
  // The expired row writes its expiry with a space and without milliseconds, the live row with T
  // and Z. Both spellings have to be understood by the expiry check.
  const std::string connect_logs = R"sql(
      INSERT INTO connect_log_projections (account_id, shop_id, id, connect_id, is_webhook,
        event_type, http_method, is_success, duration_ms, payload_hash, remote_created_at,
        remote_updated_at, retention_expires_at)
      VALUES
        ('acct-1', '1001', 'expired', 'c', 0, 'e', 'GET', 1, 0, printf('%064d', 0), 'c', 'u',
         strftime('%Y-%m-%d %H:%M:%S', 'now', '-1 minutes')),
        ('acct-1', '1001', 'live', 'c', 0, 'e', 'GET', 1, 0, printf('%064d', 0), 'c', 'u',
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 days'));
    )sql";
  const std::string connect_logs_left =
      "SELECT group_concat(id, ',') FROM (SELECT id FROM connect_log_projections ORDER BY id)";
  // With 30 days, the review of 40 days ago goes and the one of 20 days ago stays. Record 3 stays
  // because it has no time to judge by, and record 4 although it is 400 days old, as it belongs to
  // customers; that leaves "2,3,4" and a count of 1. The same 30 days do not shorten the 24 months
  // of shop data, where a row two months old remains.
  const std::vector<Case> cases = {
      {"canonical records past the manifest days", "reviews", 30, 0,
       R"sql(
         INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key,
           identity_kind, remote_updated_at, payload_envelope, payload_key_version, seen_run_id)
         VALUES
           ('acct-1', '1001', 'reviews', printf('%064d', 1), 'remote-id',
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-40 days'), zeroblob(58), 1, 'r'),
           ('acct-1', '1001', 'reviews', printf('%064d', 2), 'remote-id',
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-20 days'), zeroblob(58), 1, 'r'),
           ('acct-1', '1001', 'reviews', printf('%064d', 3), 'remote-id',
            NULL, zeroblob(58), 1, 'r'),
           ('acct-1', '1001', 'customers', printf('%064d', 4), 'remote-id',
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-400 days'), zeroblob(58), 1, 'r');
       )sql",
       canonical_left, "2,3,4", 1},
      {"no manifest days, no canonical pruning", "reviews", std::nullopt, 0,
       R"sql(
         INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key,
           identity_kind, remote_updated_at, payload_envelope, payload_key_version, seen_run_id)
         VALUES ('acct-1', '1001', 'reviews', printf('%064d', 1), 'remote-id',
            '2000-01-01T00:00:00.000Z', zeroblob(58), 1, 'r');
       )sql",
       canonical_left, "1", 0},
      {"a pass with warnings prunes nothing", "reviews", 30, 1,
       R"sql(
         INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key,
           identity_kind, remote_updated_at, payload_envelope, payload_key_version, seen_run_id)
         VALUES ('acct-1', '1001', 'reviews', printf('%064d', 1), 'remote-id',
            '2000-01-01T00:00:00.000Z', zeroblob(58), 1, 'r');
       )sql",
       canonical_left, "1", 0},
      {"shop data keeps 24 months by default", "shop-data", std::nullopt, 0,
       R"sql(
         INSERT INTO shop_data_projections (account_id, shop_id, id, remote_created_at,
           remote_updated_at)
         VALUES
           ('acct-1', '1001', 'd25', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-25 months'), 'u'),
           ('acct-1', '1001', 'd23', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-23 months'), 'u'),
           ('acct-1', '1002', 'other', '2000-01-01T00:00:00.000Z', 'u');
       )sql",
       "SELECT group_concat(id, ',') FROM (SELECT id FROM shop_data_projections ORDER BY id)",
       "d23,other", 1},
      {"shop data never below 24 months", "shop-data", 30, 0,
       R"sql(
         INSERT INTO shop_data_projections (account_id, shop_id, id, remote_created_at,
           remote_updated_at)
         VALUES
           ('acct-1', '1001', 'd25', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-25 months'), 'u'),
           ('acct-1', '1001', 'd2', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-2 months'), 'u');
       )sql",
       "SELECT group_concat(id, ',') FROM (SELECT id FROM shop_data_projections ORDER BY id)", "d2",
       1},
      {"product data keeps 90 days by default", "product-data", std::nullopt, 0,
       R"sql(
         INSERT INTO product_data_projections (account_id, shop_id, id, product_id,
           count_decimal, sell, send, views, likes, powers, favorites, wishlist, comments,
           comments_approved, ratings, rating_star_decimal, reselling_shops, reselling_count,
           remote_created_at, remote_updated_at)
         VALUES
           ('acct-1', '1001', 'old', '1', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0', 0, 0,
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-100 days'), '2099-01-01T00:00:00.000Z'),
           ('acct-1', '1001', 'recent', '1', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0', 0, 0,
            strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-80 days'), '2000-01-01T00:00:00.000Z'),
           ('acct-1', '1001', 'old-updated', '1', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0', 0, 0,
            NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-100 days')),
           ('acct-1', '1001', 'recent-updated', '1', '0', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '0', 0,
            0, NULL, strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 days'));
       )sql",
       "SELECT group_concat(id, ',') FROM (SELECT id FROM product_data_projections ORDER BY id)",
       "recent,recent-updated", 2},
      {"shop loggings past their expiry", "shop-loggings", std::nullopt, 0,
       shop_logs, shop_logs_left,
       "live", 1},
      {"connect logs past their expiry", "connect-logs", 7, 0,
       connect_logs, connect_logs_left,
       "live", 1},
      {"shop loggings past their expiry after a pass with warnings", "shop-loggings", std::nullopt, 1,
       shop_logs, shop_logs_left,
       "live", 1},
      {"connect logs past their expiry after a pass with warnings", "connect-logs", 7, 2,
       connect_logs, connect_logs_left,
       "live", 1},
  };
  // Product data is judged by its creation time and by its update time where no creation time is
  // stored. So "old" goes at 100 days despite an update dated 2099, "recent" stays at 80 days
  // despite one from 2000, and of the two rows without a creation time the one updated 100 days
  // ago goes: two deletions.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = "sync_retention_" + std::to_string(&c - cases.data());
    start_run(run, {c.resource});
    exec_ok(db(), c.rows);
    // Full pass is left at its default. The planted canonical records were seen by a run called
    // 'r', so a full pass would delete them regardless of age and hide what is tested here.
    ResourceCompletion done = completion(c.resource, run);
    done.retention_days = c.days;
    done.warning_count = c.warnings;
    ASSERT_TRUE(finish_resource_sync(store(), done));
    EXPECT_EQ(text_at(db(), c.remaining), c.expected);
    EXPECT_EQ(run_text("records_deleted", run), std::to_string(c.deleted));
    // Clears the five tables the cases fill, because the remaining ids are read without regard to
    // run or shop and several cases reuse the same keys.
    exec_ok(db(),
            "DELETE FROM canonical_sync_records; DELETE FROM shop_data_projections;"
            "DELETE FROM product_data_projections; DELETE FROM shop_logging_projections;"
            "DELETE FROM connect_log_projections;");
  }
}

// The refusals fall into three groups: a run or resource that may no longer write gives Cancelled,
// a malformed name gives InvalidRequest, and figures out of range give InvalidResponse. The limits
// are tested at their edges: 0 days, 36501 where 100 years of 365 days are 36500, and 2 to the
// power of 63, one above the signed maximum.
TEST_F(RunCompletionTest, CompletionRefusalsWriteNothing) {
  struct Case {
    std::string name;
    std::string resource;
    std::optional<std::uint32_t> days;
    std::uint64_t warnings;
    std::string change;  // applied to the running run first
    SyncErrorCode expected;
  };
  const std::vector<Case> cases = {
      {"run cancelled", "products", std::nullopt, 0, "UPDATE sync_runs SET cancel_requested = 1",
       SyncErrorCode::Cancelled},
      {"run superseded", "products", std::nullopt, 0,
       "UPDATE sync_preferences SET run_generation = run_generation + 1", SyncErrorCode::Cancelled},
      {"resource already final", "products", std::nullopt, 0,
       "UPDATE sync_run_resources SET phase = 'failed'", SyncErrorCode::Cancelled},
      {"bad resource name", "Products", std::nullopt, 0, "", SyncErrorCode::InvalidRequest},
      {"manifest retention of 0 days", "product-data", 0, 0, "", SyncErrorCode::InvalidResponse},
      {"retention above 100 years", "reviews", 36'501, 0, "", SyncErrorCode::InvalidResponse},
      {"retention of a log resource checked too", "connect-logs", 0, 0, "",
       SyncErrorCode::InvalidResponse},
      {"warning count beyond the stored range", "products", std::nullopt, std::uint64_t{1} << 63,
       "", SyncErrorCode::InvalidResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = "sync_refused_" + std::to_string(&c - cases.data());
    start_run(run, {c.resource, "other"});
    // The badly named case gets its record under the proper lower-case name, so the count of 1
    // checked at the end holds for every case.
    add_canonical(c.resource == "Products" ? "products" : c.resource, 1, "sync_earlier");
    if (!c.change.empty()) exec_ok(db(), c.change);
    // Taken after the change of the case has been applied, so that what is compared is the effect
    // of the refused call alone. Including updated_at also reveals a write that stores the same
    // values again.
    const auto checkpoint_before = checkpoint_text(
        "generation || ' ' || COALESCE(checkpoint_cursor, '-') || ' ' || updated_at", c.resource);
    const auto run_before = run_text("status || ' ' || progress || ' ' || records_deleted", run);
    const std::int64_t revision_before = revision();

    ResourceCompletion done = completion(c.resource, run);
    done.retention_days = c.days;
    done.warning_count = c.warnings;
    // Asks for the most destructive kind of completion: if records were deleted before the checks
    // and not rolled back, the one last seen by sync_earlier would be missing below.
    done.full_pass = true;
    const auto result = finish_resource_sync(store(), done);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);

    EXPECT_EQ(checkpoint_text(
                  "generation || ' ' || COALESCE(checkpoint_cursor, '-') || ' ' || updated_at",
                  c.resource),
              checkpoint_before);
    EXPECT_EQ(run_text("status || ' ' || progress || ' ' || records_deleted", run), run_before);
    EXPECT_EQ(int_at(db(), "SELECT count(*) FROM sync_events WHERE run_id = ?1", run), 0);
    EXPECT_EQ(int_at(db(), "SELECT count(*) FROM canonical_sync_records"), 1);
    EXPECT_EQ(revision(), revision_before);
    exec_ok(db(), "DELETE FROM canonical_sync_records");
  }
}

// A pass that met no dated record has no new position to offer. Writing empty values would throw
// away the old one and make the next run start over, so cursor, time and id stay; the resume
// cursor goes all the same, because the pass is finished.
TEST_F(RunCompletionTest, CompletionWithoutWatermarkKeepsTheStoredPosition) {
  start_run(kRun, {"products"});
  exec_ok(db(),
          "UPDATE sync_checkpoints SET checkpoint_cursor = 'kept',"
          " last_remote_updated_at = 'kept-time', last_remote_id = 'kept-id',"
          " resume_cursor = 'resume'");
  ResourceCompletion done = completion("products");
  done.watermark.reset();
  done.last_remote_id.reset();
  ASSERT_TRUE(finish_resource_sync(store(), done));
  EXPECT_EQ(checkpoint_text("checkpoint_cursor || ' ' || last_remote_updated_at || ' ' ||"
                            " last_remote_id || ' ' || COALESCE(resume_cursor, '-')",
                            "products"),
            "kept kept-time kept-id -");
}

TEST(CheckpointCursorTest, WatermarkIsWrittenAsAJsonString) {
  EXPECT_EQ(
      checkpoint_cursor_text("2024-05-01T10:00:00.000Z"),
      R"({"inclusive":true,"protocol":"database_sync_v1","updatedAt":"2024-05-01T10:00:00.000Z"})");
  // Quote and backslash must be escaped, or the cursor would not be valid JSON: a"b\c is stored as
  // a\"b\\c.
  EXPECT_EQ(checkpoint_cursor_text("a\"b\\c"),
            R"({"inclusive":true,"protocol":"database_sync_v1","updatedAt":"a\"b\\c"})");
}

// ---------------------------------------------------------------- closure

TEST_F(RunCompletionTest, FailedResourceRecordsItsErrorEverywhere) {
  start_run(kRun, {"products", "vendors"});
  exec_ok(db(), "UPDATE sync_checkpoints SET consecutive_failures = 2");
  ResourceClosure failed = closure("products", SyncErrorCode::Network);
  failed.next_retry_at = std::string(kRetryAt);
  // Naming vendors here makes the check meaningful: if the group were used, the vendors rows
  // compared below would change.
  failed.group = {"vendors", "products"};  // ignored for a non-forbidden failure
  ASSERT_TRUE(close_resource_phase(store(), failed));

  EXPECT_EQ(resource_text("phase || ' ' || error_code || ' ' || next_retry_at", "products"),
            "failed sync_network_error " + std::string(kRetryAt));
  EXPECT_EQ(checkpoint_text("consecutive_failures || ' ' || error_code", "products"),
            "3 sync_network_error");
  EXPECT_EQ(mirror_state("products"), "error sync_network_error");
  EXPECT_EQ(text_at(db(), "SELECT level || ' ' || code FROM sync_events WHERE run_id = ?1", kRun),
            "error sync_network_error");
  // Only the failing resource is written.
  EXPECT_EQ(resource_text("phase", "vendors"), "discovering");
  EXPECT_EQ(checkpoint_text("consecutive_failures || ' ' || COALESCE(error_code, '-')", "vendors"),
            "2 -");
  EXPECT_EQ(mirror_state("vendors"), std::nullopt);
  EXPECT_EQ(run_text("status", kRun), "running");
}

// A cancellation is not the resource's fault, so the failures stay at 0 and the event is a
// warning, not an error. As this is the run's one resource, its closure also ends the run as
// cancelled.
TEST_F(RunCompletionTest, CancelledResourceIsAWarningThatCountsNoFailure) {
  start_run(kRun, {"products"});
  ASSERT_TRUE(close_resource_phase(store(), closure("products", SyncErrorCode::Cancelled)));
  EXPECT_EQ(resource_text("phase || ' ' || error_code", "products"), "cancelled sync_cancelled");
  EXPECT_EQ(checkpoint_text("consecutive_failures || ' ' || error_code", "products"),
            "0 sync_cancelled");
  EXPECT_EQ(text_at(db(), "SELECT level || ' ' || code FROM sync_events WHERE run_id = ?1", kRun),
            "warning sync_cancelled");
  EXPECT_EQ(run_text("status || ' ' || error_code", kRun), "cancelled sync_cancelled");
}

// For these resources a stored sync_forbidden says more than a passing network error, so
// checkpoint and mirror keep it. The event and the resource row describe this run and therefore
// name the error that really happened.
TEST_F(RunCompletionTest, BlogResourceKeepsItsForbiddenMarkThroughAnotherFailure) {
  for (std::string_view blog : {"blogs", "shop-blogs", "blog-article-tags"}) {
    SCOPED_TRACE(blog);
    const std::string run = "sync_blog_" + std::string(blog);
    start_run(run, {std::string(blog)});
    // Plants the mark by SQL, since a real Forbidden closure would also purge data and reset the
    // checkpoint.
    run_sql(db(), "UPDATE sync_checkpoints SET error_code = 'sync_forbidden' WHERE resource = ?1",
            blog);
    ASSERT_TRUE(
        close_resource_phase(store(), closure(std::string(blog), SyncErrorCode::Network, run)));
    EXPECT_EQ(checkpoint_text("error_code", blog), "sync_forbidden");
    EXPECT_EQ(mirror_state(blog), "forbidden sync_forbidden");
    EXPECT_EQ(text_at(db(), "SELECT code FROM sync_events WHERE run_id = ?1", run),
              "sync_network_error");
    EXPECT_EQ(resource_text("error_code", blog, run), "sync_network_error");
  }
  // Any other resource takes the new code.
  start_run(kRun, {"pages"});
  exec_ok(db(),
          "UPDATE sync_checkpoints SET error_code = 'sync_forbidden' WHERE resource = 'pages'");
  ASSERT_TRUE(close_resource_phase(store(), closure("pages", SyncErrorCode::Network)));
  EXPECT_EQ(checkpoint_text("error_code", "pages"), "sync_network_error");
  EXPECT_EQ(mirror_state("pages"), "error sync_network_error");
}

TEST_F(RunCompletionTest, ForbiddenBlogTagsPurgeAndResetTheWholeBlogGroup) {
  start_run(kRun, {"blog-article-tags", "products"});
  // Only the failing resource has a checkpoint so far.
  exec_ok(db(), "UPDATE sync_checkpoints SET checkpoint_cursor = 'c', last_success_at = 's'");
  // Three records belong to the blog group and the fourth to products, so the test sees both that
  // the purge reaches the companions and that it stops there.
  add_canonical("blog-article-tags", 1, "sync_earlier");
  add_canonical("blogs", 2, "sync_earlier");
  add_canonical("shop-blogs", 3, "sync_earlier");
  add_canonical("products", 4, "sync_earlier");

  ResourceClosure forbidden = closure("blog-article-tags", SyncErrorCode::Forbidden);
  // Takes the same closure as close_resource_phase but works out the group from the resource, so
  // the empty group in it is no error here.
  ASSERT_TRUE(resource_companions(store(), forbidden));

  for (std::string_view blog : {"blog-article-tags", "blogs", "shop-blogs"}) {
    SCOPED_TRACE(blog);
    EXPECT_EQ(canonical_count(blog), 0);
    // The position and the last success time are cleared, so a later run begins from nothing once
    // access is back. This is expected for blogs and shop-blogs too, although they are not part of
    // the run.
    EXPECT_EQ(checkpoint_text("error_code || ' ' || COALESCE(checkpoint_cursor, '-') || ' ' ||"
                              " COALESCE(last_success_at, '-') || ' ' || (generation > 0)",
                              blog),
              "sync_forbidden - - 1");
  }
  EXPECT_EQ(canonical_count("products"), 1);
  EXPECT_EQ(mirror_state("blog-article-tags"), "forbidden sync_forbidden");
  EXPECT_EQ(resource_text("phase || ' ' || error_code", "blog-article-tags"),
            "failed sync_forbidden");
  EXPECT_EQ(text_at(db(), "SELECT level || ' ' || code FROM sync_events WHERE run_id = ?1", kRun),
            "error sync_forbidden");
  // products is still open, so a forbidden resource does not end the run by itself.
  EXPECT_EQ(run_text("status", kRun), "running");
}

TEST_F(RunCompletionTest, ForbiddenProductPurgesItsCompanionsProjections) {
  start_run(kRun, {"product-variants"});
  // None of the three rows belongs to the failing product-variants: two are of its companions and
  // one is unrelated. Just the unrelated one may remain.
  exec_ok(db(), R"sql(
    INSERT INTO raw_records (account_id, shop_id, resource, remote_id, payload_json)
    VALUES ('acct-1', '1001', 'products', 'p', '{}'), ('acct-1', '1001', 'product-data', 'd', '{}'),
           ('acct-1', '1001', 'categories', 'c', '{}');
  )sql");
  ASSERT_TRUE(resource_companions(store(), closure("product-variants", SyncErrorCode::Forbidden)));
  EXPECT_EQ(text_at(db(), "SELECT group_concat(resource) FROM raw_records"), "categories");
  EXPECT_EQ(run_text("status || ' ' || error_code", kRun), "failed sync_forbidden");
}

// A forbidden closure deletes data, so its group must be sound before anything happens: not empty,
// made of valid names without repetition, and containing the failing resource. A run of another
// shop and an unknown run are refused with the same error.
TEST_F(RunCompletionTest, InvalidClosuresAreRefusedBeforeAnyWrite) {
  struct Case {
    std::string name;
    std::string resource;
    SyncErrorCode code;
    std::vector<std::string> group;
    std::string run;
  };
  const std::vector<Case> cases = {
      {"bad resource name", "Blogs", SyncErrorCode::Network, {}, std::string(kRun)},
      {"forbidden with an empty group", "blogs", SyncErrorCode::Forbidden, {}, std::string(kRun)},
      {"forbidden group without the resource",
       "blogs",
       SyncErrorCode::Forbidden,
       {"shop-blogs"},
       std::string(kRun)},
      {"forbidden group with a bad name",
       "blogs",
       SyncErrorCode::Forbidden,
       {"blogs", "shop blogs"},
       std::string(kRun)},
      {"forbidden group with a repeated name",
       "blogs",
       SyncErrorCode::Forbidden,
       {"blogs", "shop-blogs", "blogs"},
       std::string(kRun)},
      {"run of another scope", "blogs", SyncErrorCode::Network, {}, "sync_elsewhere"},
      {"unknown run", "blogs", SyncErrorCode::Network, {}, "sync_unknown"},
  };
  start_run(kRun, {"blogs", "shop-blogs"});
  start_run("sync_elsewhere", {"blogs"}, kOtherShop);
  // Gives a wrongly started purge something to delete; the count of 1 is checked again after every
  // refusal.
  add_canonical("blogs", 1, "sync_earlier");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResourceClosure invalid = closure(c.resource, c.code, c.run);
    invalid.group = c.group;
    EXPECT_EQ(close_resource_phase(store(), invalid).error(), SyncErrorCode::InvalidRequest);
    // Looks at kRun even in the two cases that name another run, because a closure with a wrong
    // run id must not fall back on the shop's own run.
    EXPECT_EQ(resource_text("phase", "blogs"), "discovering");
    EXPECT_EQ(checkpoint_text("consecutive_failures || ' ' || COALESCE(error_code, '-')", "blogs"),
              "0 -");
    EXPECT_EQ(canonical_count("blogs"), 1);
    EXPECT_EQ(int_at(db(), "SELECT count(*) FROM sync_events"), 0);
    EXPECT_EQ(int_at(db(), "SELECT count(*) FROM canonical_sync_resource_state"), 0);
  }
}

// Here the closure itself is well formed and the refusal comes from the purge. Whatever had been
// written by then must be undone, so phase, checkpoint and events have to look as if the call had
// never been made.
TEST_F(RunCompletionTest, FailingPurgeRollsTheWholeClosureBack) {
  // Extended-catalog tables need a numeric shop id; this scope's is not.
  exec_ok(db(), R"sql(
    INSERT INTO shops (id, name) VALUES ('shop-x', 'x');
    INSERT INTO account_shops (account_id, shop_id) VALUES ('acct-1', 'shop-x');
    INSERT INTO sync_preferences (account_id, shop_id) VALUES ('acct-1', 'shop-x');
  )sql");
  start_run(kRun, {"page-elements"}, "shop-x");
  ResourceClosure forbidden = closure("page-elements", SyncErrorCode::Forbidden);
  forbidden.shop_id = "shop-x";
  // Given by hand because close_resource_phase is called directly; without it the closure would be
  // refused for its empty group and the purge would not be reached.
  forbidden.group = {"page-elements"};
  EXPECT_EQ(close_resource_phase(store(), forbidden).error(), SyncErrorCode::InvalidRequest);
  EXPECT_EQ(resource_text("phase", "page-elements"), "discovering");
  EXPECT_EQ(checkpoint_text("consecutive_failures || ' ' || COALESCE(error_code, '-')",
                            "page-elements", "shop-x"),
            "0 -");
  EXPECT_EQ(int_at(db(), "SELECT count(*) FROM sync_events"), 0);
  EXPECT_EQ(run_text("status", kRun), "running");
}

// Closing b leaves no resource open, which would normally settle the run as failed. This run has
// already ended for another reason, and that reason must not be replaced, while the resources
// still record their own failures.
TEST_F(RunCompletionTest, LateClosureWritesItsResourceButLeavesTheEndedRunAlone) {
  start_run(kRun, {"a", "b"});
  exec_ok(db(), "UPDATE sync_runs SET status = 'cancelled', error_code = 'account_quiesced'");
  ASSERT_TRUE(close_resource_phase(store(), closure("a", SyncErrorCode::Network)));
  ASSERT_TRUE(close_resource_phase(store(), closure("b", SyncErrorCode::Network)));
  EXPECT_EQ(resource_text("phase", "b"), "failed");
  EXPECT_EQ(run_text("status || ' ' || error_code", kRun), "cancelled account_quiesced");
}

// The groups do not work in both directions: pages brings campaigns and menus, but campaigns
// brings just itself, and blogs does not bring the resources that bring blogs. A resource without
// companions forms a group of one. Comparing vectors checks the order of the names too.
TEST(CompanionGroupTest, EachResourceBringsItsFixedGroup) {
  struct Case {
    std::string resource;
    std::vector<std::string> group;
  };
  const std::vector<Case> cases = {
      {"pages", {"campaigns", "menus", "pages"}},
      {"baskets",
       {"transportation-orders", "bills", "basket-item-returns", "shop-connect-orders",
        "basket-items", "baskets"}},
      {"basket-items",
       {"transportation-orders", "bills", "basket-item-returns", "shop-connect-orders",
        "basket-items", "baskets"}},
      {"products", {"product-data", "product-variants", "products"}},
      {"product-data", {"product-data", "product-variants", "products"}},
      {"product-variants", {"product-data", "product-variants", "products"}},
      {"lotteries", {"lottery-orders", "lotteries"}},
      {"shop-blogs", {"blogs", "shop-blogs"}},
      {"tax-profiles", {"vats", "tax-profiles"}},
      {"shop-connects", {"shop-connect-orders", "shop-connects"}},
      {"discount-codes", {"campaigns", "discount-codes"}},
      {"mcp-connections", {"mcp-request-daily-stats", "mcp-connections"}},
      {"transportations", {"transportation-orders", "transportations"}},
      {"blog-article-tags", {"blog-article-tags", "blogs", "shop-blogs"}},
      {"blogs", {"blogs"}},
      {"categories", {"categories"}},
      {"campaigns", {"campaigns"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resource_companion_group(c.resource), c.group) << c.resource;
  }
}

// ---------------------------------------------------------------- concurrency

// Two commands on two connections of one database write at the same time:
// every transaction takes the write lock at its start, so none fails half
// way because the other committed in between.
TEST_F(RunCompletionTest, RunsOfTwoShopsOnTwoConnectionsBothSucceed) {
  const std::vector<std::string> resources = {"categories", "products", "vendors"};
  start_run("sync_first", resources, kShop);
  start_run("sync_second", resources, kOtherShop);

  auto drive = [&](std::string_view run, std::string_view shop) {
    // Opens a separate connection to the same file for each thread, so the two runs meet at the
    // database's lock and not inside one shared connection.
    AccountStore own(test::open_account_file(file_));
    // The failure is returned as text and checked on the main thread, since a fatal assertion in
    // here could leave just this function and not the test. The loops stop at the first failure,
    // so the text names its cause and not what followed from it.
    std::string failure;
    for (const std::string& resource : resources) {
      for (std::uint64_t n = 1; n <= 25 && failure.empty(); ++n) {
        auto applied = apply_page(own.database(), page(run, shop, resource, n, 25),
                                  {raw(run, shop, resource, resource + std::to_string(n))});
        if (!applied) failure = "page: " + std::string(sync::sync_error_code_name(applied.error()));
      }
      if (!failure.empty()) break;
      auto done = finish_resource_sync(own, completion(resource, run, shop));
      if (!done) failure = "finish: " + std::string(sync::sync_error_code_name(done.error()));
    }
    return failure;
  };

  // One string for each thread, written there and read after join, so no further locking is
  // needed.
  std::string first_failure;
  std::string second_failure;
  std::thread first([&] { first_failure = drive("sync_first", kShop); });
  std::thread second([&] { second_failure = drive("sync_second", kOtherShop); });
  first.join();
  second.join();
  EXPECT_EQ(first_failure, "");
  EXPECT_EQ(second_failure, "");
  // 3 resources of 25 pages with one record each make 75 for a run, and 150 raw records for both.
  // The shops use the same remote ids, so the sum also shows that neither overwrote the other's
  // records.
  EXPECT_EQ(run_text("status || ' ' || records_changed", "sync_first"), "succeeded 75");
  EXPECT_EQ(run_text("status || ' ' || records_changed", "sync_second"), "succeeded 75");
  EXPECT_EQ(int_at(db(), "SELECT count(*) FROM raw_records"), 150);
}

// A cancel committed by another connection stops the very next page: pages
// before it are whole, no page after it leaves anything behind.
TEST_F(RunCompletionTest, CancelFromAnotherConnectionStopsPagesAtATransactionBoundary) {
  start_run(kRun, {"products"});
  // Counts the pages that have been applied. The canceller waits until there are five, so that the
  // cancel arrives in the middle of a run that is clearly under way.
  std::atomic<int> applied{0};
  std::string cancel_failure;

  std::thread canceller([&] {
    AccountStore own(test::open_account_file(file_));
    while (applied.load() < 5) std::this_thread::yield();
    // Immediate takes the write lock at once, so the cancel waits for a page that is being written
    // and then falls between two pages, not into one.
    auto tx = Transaction::begin(own.database(), TransactionMode::Immediate);
    if (!tx) {
      cancel_failure = "begin";
      return;
    }
    if (!sync_run_exists(own.database(), kRun, kAccount, kShop)) cancel_failure = "exists";
    if (!own.database().exec("UPDATE sync_runs SET cancel_requested = 1 WHERE id = "
                             "'sync_00000000000000000000000000000001'")) {
      cancel_failure = "update";
    }
    if (!tx->commit()) cancel_failure = "commit";
  });

  // Internal means that no page was refused. If the cancel never took effect, the loop would end
  // after its 100000 pages and the check below would fail instead of the test running on.
  SyncErrorCode stop = SyncErrorCode::Internal;
  for (int n = 1; n <= 100'000; ++n) {
    auto result =
        apply_page(db(), page(kRun, kShop, "products", static_cast<std::uint64_t>(n), 100'000),
                   {raw(kRun, kShop, "products", "p" + std::to_string(n))});
    if (!result) {
      stop = result.error();
      break;
    }
    // Counted after the page has succeeded, so the number equals the pages stored, and the refused
    // page is not part of it.
    applied.fetch_add(1);
  }
  // Joining first makes it safe to read cancel_failure, which the other thread writes.
  canceller.join();
  EXPECT_EQ(cancel_failure, "");
  EXPECT_EQ(stop, SyncErrorCode::Cancelled);
  const int pages = applied.load();
  // How many pages get through depends on timing, so just the lower limit is fixed. What has to be
  // exact is that pages applied, raw records and changed records all agree with the count; a
  // half-written page would make one of them differ.
  EXPECT_GE(pages, 5);
  EXPECT_EQ(int_at(db(), "SELECT pages_applied FROM sync_run_resources WHERE run_id = ?1", kRun),
            pages);
  EXPECT_EQ(int_at(db(), "SELECT count(*) FROM raw_records"), pages);
  EXPECT_EQ(run_text("records_changed", kRun), std::to_string(pages));

  // The cancelled run's resource then closes as cancelled and ends the run.
  ASSERT_TRUE(close_resource_phase(store(), closure("products", SyncErrorCode::Cancelled)));
  EXPECT_EQ(run_text("status || ' ' || error_code", kRun), "cancelled sync_cancelled");
}

}  // namespace
}  // namespace qv::storage
