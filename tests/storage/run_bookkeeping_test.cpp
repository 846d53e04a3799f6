/*
 * Exercises the run-state warning line, the guards that decide whether a run may still write, the
 * storing of raw records, and the counters and progress that pages leave on a run. The fixture
 * starts a running run before each of its tests, and its helpers build a valid page and record for
 * that run, so a test changes just the field it is about. After the call the tests read the tables
 * back with SQL, because the functions return little more than success or an error code. Tests
 * outside the fixture use pure functions or an in-memory database with no tables, where reading a
 * run fails in the engine itself.
 */
#include "storage/run_bookkeeping.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/sync_run_fixture.h"

namespace qv::storage {
namespace {

using sync::SyncErrorCode;
using test::int_at;
using test::kAccount;
using test::kOtherShop;
using test::kShop;
using test::real_at;
using test::run_sql;
using test::text_at;

constexpr std::string_view kRun = "sync_0123456789abcdef0123456789abcdef";
// Held as an unsigned 64-bit number, so kI64Max + 1 is simply 9223372036854775808, the first count
// a signed 64-bit column cannot hold, and not a signed overflow in the test.
constexpr std::uint64_t kI64Max = std::numeric_limits<std::int64_t>::max();

class RunBookkeepingTest : public test::SyncRunFixture {
 protected:
  void SetUp() override {
    SyncRunFixture::SetUp();
    // The number of resources matters: the page progress test expects the share of products
    // divided by these three, and reads vendors as the row that must stay untouched.
    start_run(kRun, {"categories", "products", "vendors"});
  }

  // completed and total are standings for the whole resource and replace what is stored, while
  // downloaded_bytes and records_changed belong to this one page and are added to the run. Keep
  // that difference in mind when changing the fixed 1000 and 10, since the expected sums are built
  // on them.
  PageProgress page(std::string resource, std::uint64_t completed,
                    std::optional<std::uint64_t> total) {
    PageProgress p;
    p.run_id = std::string(kRun);
    p.account_id = std::string(kAccount);
    p.shop_id = std::string(kShop);
    p.resource = std::move(resource);
    p.resume_cursor = "cursor-after-page";
    p.completed = completed;
    p.total = total;
    p.downloaded_bytes = 1000;
    p.records_changed = 10;
    return p;
  }

  RawRecordWrite raw(std::string remote_id, std::optional<std::string> updated_at,
                     std::string payload) {
    RawRecordWrite r;
    r.account_id = std::string(kAccount);
    r.shop_id = std::string(kShop);
    r.resource = "products";
    r.remote_id = std::move(remote_id);
    r.remote_updated_at = std::move(updated_at);
    r.payload_json = std::move(payload);
    // Reads the member and not the parameter, which was moved from on the line before. Building
    // the hash from the payload lets a test tell which of two writes supplied the stored hash.
    r.payload_hash = "hash-of-" + r.payload_json;
    r.seen_run_id = std::string(kRun);
    return r;
  }

  // Binds the fixture's database. The call inside needs its test:: prefix, because within the
  // class the plain name finds this member first.
  std::expected<void, SyncErrorCode> apply_page(const PageProgress& progress,
                                                const std::vector<RawRecordWrite>& records) {
    return test::apply_page(db(), progress, records);
  }
};

// ---------------------------------------------------------------- warning line

TEST(RunStateWarningTest, StageNamesFollowTheEnumeration) {
  // The order must be that of the enumerators, as the loop turns each index into a stage. A stage
  // inserted in the middle of the enumeration shifts the names after it and fails here; one
  // appended at the end goes unchecked until its name is added to this list.
  const std::vector<std::string_view> expected = {
      "close_begin",
      "run_scope_read",
      "close_resources",
      "close_event",
      "finalize_resources_read",
      "finalize_phase_decode",
      "finalize_warnings_decode",
      "finalize_error_decode",
      "finalize_retry_decode",
      "finalize_missing_resources",
      "finalize_warning_total",
      "finalize_run_update",
      "finalize_schedule_update",
      "close_commit",
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run_state_stage_name(static_cast<RunStateStage>(i)), expected[i]) << i;
  }
}

// The engine code arrives as text and is printed as a number: one leading plus is accepted and
// dropped, so "+2067" prints 2067, and the largest value printed is 4294967295. One more, a sign
// other than a single plus, a space, letters or empty text all print as none.
TEST(RunStateWarningTest, LineCarriesStageClassAndOnlyAPlainEngineCode) {
  struct Case {
    RunStateStage stage;
    // No failure at all means the store answered but its data broke a rule of the run state; the
    // line then reads class=invariant.
    std::optional<StoreFailure> failure;
    std::string tail;  // after "stage="
  };
  const std::vector<Case> cases = {
      {RunStateStage::RunScopeRead, StoreFailure{StoreFailureClass::Sqlite, "5"},
       "run_scope_read class=sqlite sqlite_code=5"},
      {RunStateStage::FinalizeRunUpdate, StoreFailure{StoreFailureClass::Sqlite, "+2067"},
       "finalize_run_update class=sqlite sqlite_code=2067"},
      {RunStateStage::FinalizeRunUpdate, StoreFailure{StoreFailureClass::Sqlite, "4294967295"},
       "finalize_run_update class=sqlite sqlite_code=4294967295"},
      // Not a plain unsigned 32-bit number.
      {RunStateStage::CloseCommit, StoreFailure{StoreFailureClass::Sqlite, "4294967296"},
       "close_commit class=sqlite sqlite_code=none"},
      {RunStateStage::CloseCommit, StoreFailure{StoreFailureClass::Sqlite, "-1"},
       "close_commit class=sqlite sqlite_code=none"},
      {RunStateStage::CloseCommit, StoreFailure{StoreFailureClass::Sqlite, "++5"},
       "close_commit class=sqlite sqlite_code=none"},
      {RunStateStage::CloseCommit, StoreFailure{StoreFailureClass::Sqlite, "+"},
       "close_commit class=sqlite sqlite_code=none"},
      {RunStateStage::CloseCommit, StoreFailure{StoreFailureClass::Sqlite, "SQLITE_BUSY"},
       "close_commit class=sqlite sqlite_code=none"},
      {RunStateStage::CloseCommit, StoreFailure{StoreFailureClass::Sqlite, " 5"},
       "close_commit class=sqlite sqlite_code=none"},
      {RunStateStage::CloseCommit, StoreFailure{StoreFailureClass::Sqlite, ""},
       "close_commit class=sqlite sqlite_code=none"},
      // Only an engine failure prints its code.
      {RunStateStage::FinalizeRunUpdate, StoreFailure{StoreFailureClass::PoolTimeout, "5"},
       "finalize_run_update class=pool_timeout sqlite_code=none"},
      {RunStateStage::FinalizePhaseDecode, StoreFailure{StoreFailureClass::Decode, {}},
       "finalize_phase_decode class=decode sqlite_code=none"},
      {RunStateStage::FinalizeErrorDecode, StoreFailure{StoreFailureClass::Column, {}},
       "finalize_error_decode class=column sqlite_code=none"},
      {RunStateStage::CloseBegin, StoreFailure{StoreFailureClass::PoolClosed, {}},
       "close_begin class=pool_closed sqlite_code=none"},
      {RunStateStage::CloseEvent, StoreFailure{StoreFailureClass::WorkerCrashed, {}},
       "close_event class=worker_crashed sqlite_code=none"},
      {RunStateStage::CloseResources, StoreFailure{StoreFailureClass::Other, "7"},
       "close_resources class=other sqlite_code=none"},
      {RunStateStage::FinalizeMissingResources, std::nullopt,
       "finalize_missing_resources class=invariant sqlite_code=none"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_sync_store_error(c.stage, c.failure),
              "sync warning code=sync_run_state_database_error resource=none stage=" + c.tail);
  }
}

TEST(RunStateWarningTest, EngineFailureKeepsTheCodeAndDropsTheMessage) {
  // SQLite puts table and column names into its constraint messages. The column here is called
  // secret so that any piece of the message reaching the line is easy to find.
  const StoreFailure failure = engine_failure(SqlError{2067, "UNIQUE constraint failed: t.secret"});
  EXPECT_EQ(failure.kind, StoreFailureClass::Sqlite);
  const std::string line = describe_sync_store_error(RunStateStage::CloseCommit, failure);
  EXPECT_NE(line.find("sqlite_code=2067"), std::string::npos);
  EXPECT_EQ(line.find("secret"), std::string::npos);
}

TEST(RunStateWarningTest, LogWritesOneWholeLineToStandardError) {
  // Capturing has to begin before the call, and fetching the text ends it. Comparing the whole
  // text, newline included, also catches a second line or a line left open.
  testing::internal::CaptureStderr();
  log_sync_run_state_warning(RunStateStage::FinalizeRunUpdate,
                             StoreFailure{StoreFailureClass::PoolTimeout, {}});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "sync warning code=sync_run_state_database_error resource=none "
            "stage=finalize_run_update class=pool_timeout sqlite_code=none\n");
}

// ---------------------------------------------------------------- guards

TEST_F(RunBookkeepingTest, RunExistsOnlyForItsOwnScope) {
  // A run that does exist, but for the other shop. Asking for it under kShop must give the same
  // InvalidRequest as asking for an id nobody has started, so the answer does not reveal that the
  // run exists elsewhere.
  start_run("sync_other", {"categories"}, kOtherShop);
  EXPECT_TRUE(sync_run_exists(db(), kRun, kAccount, kShop));
  EXPECT_EQ(sync_run_exists(db(), kRun, kAccount, kOtherShop).error(),
            SyncErrorCode::InvalidRequest);
  EXPECT_EQ(sync_run_exists(db(), "sync_other", kAccount, kShop).error(),
            SyncErrorCode::InvalidRequest);
  EXPECT_EQ(sync_run_exists(db(), kRun, "acct-2", kShop).error(), SyncErrorCode::InvalidRequest);
  EXPECT_EQ(sync_run_exists(db(), "sync_missing", kAccount, kShop).error(),
            SyncErrorCode::InvalidRequest);
}

TEST(RunExistsFailureTest, DatabaseFailureWritesOneRunScopeLine) {
  // A database without the schema: the read itself fails.
  auto bare = Database::open_in_memory();
  // Opening must succeed, or the test would not reach the failure it is after: the query finds no
  // such table, which SQLite reports as its general error, code 1.
  ASSERT_TRUE(bare);
  testing::internal::CaptureStderr();
  const auto result = sync_run_exists(*bare, kRun, kAccount, kShop);
  const std::string err = testing::internal::GetCapturedStderr();
  // A read that fails is Database and not InvalidRequest, so a caller does not take a broken store
  // for a run that is absent.
  EXPECT_EQ(result.error(), SyncErrorCode::Database);
  EXPECT_EQ(err,
            "sync warning code=sync_run_state_database_error resource=none "
            "stage=run_scope_read class=sqlite sqlite_code=1\n");
}

// A run may write while it is running, not asked to cancel, still of the current generation, and
// its resource is part of the run and not yet final. Once the run is found in its scope, breaking
// any of these gives Cancelled, even when the resource was never in the run or the preferences row
// is gone.
TEST_F(RunBookkeepingTest, ActiveGuardRefusesEveryRunThatMayNoLongerWrite) {
  struct Case {
    std::string name;
    // The run id is bound as ?1, so a statement that has no use for it still needs to mention it;
    // that is the purpose of the "?1 IS NOT NULL" conditions below.
    std::string change;  // applied to a fresh running run
    std::string resource;
    SyncErrorCode expected;  // Internal stands for ok
  };
  const std::vector<Case> cases = {
      {"running", "", "products", SyncErrorCode::Internal},
      {"resource applying", "UPDATE sync_run_resources SET phase = 'applying' WHERE run_id = ?1",
       "products", SyncErrorCode::Internal},
      {"cancel requested", "UPDATE sync_runs SET cancel_requested = 1 WHERE id = ?1", "products",
       SyncErrorCode::Cancelled},
      {"superseded",
       "UPDATE sync_preferences SET run_generation = run_generation + 1 WHERE ?1 IS NOT NULL",
       "products", SyncErrorCode::Cancelled},
      {"finished", "UPDATE sync_runs SET status = 'succeeded' WHERE id = ?1", "products",
       SyncErrorCode::Cancelled},
      {"waiting retry", "UPDATE sync_runs SET status = 'waiting_retry' WHERE id = ?1", "products",
       SyncErrorCode::Cancelled},
      {"resource complete", "UPDATE sync_run_resources SET phase = 'complete' WHERE run_id = ?1",
       "products", SyncErrorCode::Cancelled},
      {"resource failed", "UPDATE sync_run_resources SET phase = 'failed' WHERE run_id = ?1",
       "products", SyncErrorCode::Cancelled},
      {"resource cancelled", "UPDATE sync_run_resources SET phase = 'cancelled' WHERE run_id = ?1",
       "products", SyncErrorCode::Cancelled},
      {"resource not in run", "", "customers", SyncErrorCode::Cancelled},
      {"preferences gone", "DELETE FROM sync_preferences WHERE shop_id = '1001' AND ?1 IS NOT NULL",
       "products", SyncErrorCode::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the vector is the index of the case, so the third case runs
    // as sync_case_2. This works because c is a reference into the vector; a copy would have an
    // unrelated address.
    const std::string run = "sync_case_" + std::to_string(&c - cases.data());
    start_run(run, {"products"});
    if (!c.change.empty()) run_sql(db(), c.change, run);
    const auto result = require_run_active(db(), run, kAccount, kShop, c.resource);
    if (c.expected == SyncErrorCode::Internal) {
      EXPECT_TRUE(result);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.expected);
    }
    // Puts back the preferences row that the "preferences gone" case deletes and leaves an
    // existing row as it is, so a case added after that one still finds its scope.
    test::exec_ok(db(),
                  "INSERT OR IGNORE INTO sync_preferences (account_id, shop_id)"
                  " VALUES ('acct-1', '1001')");
  }
  // A run asked for under the wrong shop is a bad request, not a stopped run: the scope is judged
  // before the question of whether the run may go on.
  EXPECT_EQ(require_run_active(db(), kRun, kAccount, kOtherShop, "products").error(),
            SyncErrorCode::InvalidRequest);
}

TEST_F(RunBookkeepingTest, PageOfASupersededOrCancelledRunWritesNothing) {
  // One page that succeeds leaves a cursor and a revision to compare with; without it, "nothing
  // was written" could not be told from "nothing was ever there".
  ASSERT_TRUE(apply_page(page("products", 10, 100), {raw("p1", "2024-01-01T00:00:00.000Z", "{}")}));
  const std::int64_t revision_before = revision();

  for (std::string_view stop :
       {"UPDATE sync_runs SET cancel_requested = 1",
        "UPDATE sync_preferences SET run_generation = run_generation + 1"}) {
    SCOPED_TRACE(stop);
    // The two statements differ in length, which is enough to give the runs different ids. A
    // further statement of equal length would need another way of naming its run.
    const std::string run = "sync_fresh_" + std::to_string(stop.size());
    start_run(run, {"products"});
    // Sent after the run has started and before its page, so the refusal has to come from looking
    // at the stored state again at the time of the write.
    test::exec_ok(db(), std::string(stop));

    PageProgress next = page("products", 20, 100);
    next.run_id = run;
    next.resume_cursor = "must-not-be-stored";
    RawRecordWrite record = raw("p2", "2024-02-01T00:00:00.000Z", "{\"late\":true}");
    record.seen_run_id = run;
    EXPECT_EQ(apply_page(next, {record}).error(), SyncErrorCode::Cancelled);

    EXPECT_EQ(int_at(db(), "SELECT count(*) FROM raw_records WHERE remote_id = 'p2'"), 0);
    EXPECT_EQ(int_at(db(), "SELECT pages_applied FROM sync_run_resources WHERE run_id = ?1", run),
              0);
    EXPECT_EQ(int_at(db(), "SELECT records_changed FROM sync_runs WHERE id = ?1", run), 0);
    // The checkpoint belongs to the shop's resource and not to a run, so it still holds the cursor
    // of the first run's page. Had the refused page stored its cursor, a later run could resume
    // past records that were never saved.
    EXPECT_EQ(
        text_at(db(), "SELECT resume_cursor FROM sync_checkpoints WHERE resource = 'products'"),
        "cursor-after-page");
    EXPECT_EQ(revision(), revision_before);
  }
}

// ---------------------------------------------------------------- raw records

TEST_F(RunBookkeepingTest, RawRecordIsReplacedOnlyByATimeNotOlder) {
  struct Case {
    std::string name;
    std::optional<std::string> stored;    // nullopt: stored with NULL time
    std::optional<std::string> incoming;  // nullopt: incoming without time
    // The count the second write returns: 1 when the row was replaced, 0 when it was left alone.
    std::uint64_t changed;
  };
  const std::vector<Case> cases = {
      {"same time", "2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.000Z", 1},
      {"newer", "2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.001Z", 1},
      {"older", "2024-05-01T10:00:00.000Z", "2024-04-30T23:59:59.999Z", 0},
      {"stored without time, older incoming", std::nullopt, "2000-01-01T00:00:00.000Z", 1},
      {"both without time", std::nullopt, std::nullopt, 1},
      {"incoming without time", "2024-05-01T10:00:00.000Z", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "r-" + std::to_string(&c - cases.data());
    auto first = upsert_raw_record(db(), raw(id, c.stored, "{\"v\":1}"));
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 1u);
    // Plants values that no normal write here would produce, so the checks below need not wait for
    // the clock to move: a replaced row must lose the 2001 sync time and go from schema version 7
    // back to 1, and a skipped row must keep both.
    run_sql(db(),
            "UPDATE raw_records SET first_synced_at = '2001-01-01 00:00:00',"
            "   last_synced_at = '2001-01-01 00:00:00', schema_version = 7"
            " WHERE remote_id = ?1",
            id);

    RawRecordWrite update = raw(id, c.incoming, "{\"v\":2}");
    update.deleted_at = "2024-06-01T00:00:00.000Z";
    update.seen_run_id = "sync_later";
    auto second = upsert_raw_record(db(), update);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, c.changed);

    const auto payload =
        text_at(db(), "SELECT payload_json FROM raw_records WHERE remote_id = ?1", id);
    EXPECT_EQ(payload, c.changed ? "{\"v\":2}" : "{\"v\":1}");
    // Checked for both outcomes, since replacing a row must not lose the time it was first stored.
    EXPECT_EQ(text_at(db(), "SELECT first_synced_at FROM raw_records WHERE remote_id = ?1", id),
              "2001-01-01 00:00:00");
    if (c.changed) {
      EXPECT_EQ(text_at(db(), "SELECT remote_updated_at FROM raw_records WHERE remote_id = ?1", id),
                c.incoming);
      EXPECT_EQ(text_at(db(), "SELECT deleted_at FROM raw_records WHERE remote_id = ?1", id),
                "2024-06-01T00:00:00.000Z");
      EXPECT_EQ(text_at(db(),
                        "SELECT seen_run_id || ' ' || payload_hash || ' ' || schema_version"
                        " FROM raw_records WHERE remote_id = ?1",
                        id),
                "sync_later hash-of-{\"v\":2} 1");
      EXPECT_NE(text_at(db(), "SELECT last_synced_at FROM raw_records WHERE remote_id = ?1", id),
                "2001-01-01 00:00:00");
    } else {
      // A skipped write leaves no trace at all: even the run that last saw the record stays the
      // old one, although a later run has just delivered it.
      EXPECT_EQ(text_at(db(),
                        "SELECT seen_run_id || ' ' || schema_version || ' ' ||"
                        "   last_synced_at FROM raw_records WHERE remote_id = ?1",
                        id),
                std::string(kRun) + " 7 2001-01-01 00:00:00");
      EXPECT_EQ(int_at(db(), "SELECT deleted_at IS NULL FROM raw_records WHERE remote_id = ?1", id),
                1);
    }
  }
}

TEST_F(RunBookkeepingTest, RawRecordsOfAnotherScopeOrResourceStaySeparate) {
  ASSERT_TRUE(upsert_raw_record(db(), raw("same", "2024-05-01T10:00:00.000Z", "{\"a\":1}")));
  // Both copies carry a time older than the first record. If shop or resource were not part of the
  // record's identity, they would count as outdated and return 0 instead of 1.
  RawRecordWrite other_shop = raw("same", "2000-01-01T00:00:00.000Z", "{\"b\":1}");
  other_shop.shop_id = std::string(kOtherShop);
  RawRecordWrite other_resource = raw("same", "2000-01-01T00:00:00.000Z", "{\"c\":1}");
  other_resource.resource = "categories";
  // The fallback 9 is no possible count for one record, so an error shows up as a failed
  // comparison instead of an access to a value that is not there.
  EXPECT_EQ(upsert_raw_record(db(), other_shop).value_or(9), 1u);
  EXPECT_EQ(upsert_raw_record(db(), other_resource).value_or(9), 1u);
  EXPECT_EQ(int_at(db(), "SELECT count(*) FROM raw_records WHERE remote_id = 'same'"), 3);
}

// ---------------------------------------------------------------- page progress

TEST_F(RunBookkeepingTest, PagesSetResourceCountsAndAddRunCounters) {
  const std::int64_t revision_before = revision();
  ASSERT_TRUE(record_page_progress(db(), page("products", 50, 200)));
  PageProgress second = page("products", 120, 180);
  second.resume_cursor = "cursor-2";
  second.downloaded_bytes = 500;
  second.records_changed = 3;
  ASSERT_TRUE(record_page_progress(db(), second));

  EXPECT_EQ(text_at(db(),
                    "SELECT phase || ' ' || completed || ' ' || total || ' ' || pages_applied"
                    " FROM sync_run_resources WHERE run_id = ?1 AND resource = 'products'",
                    kRun),
            "applying 120 180 2");
  EXPECT_EQ(text_at(db(),
                    "SELECT records_changed || ' ' || downloaded_bytes FROM sync_runs"
                    " WHERE id = ?1",
                    kRun),
            "13 1500");
  EXPECT_EQ(text_at(db(),
                    "SELECT resume_cursor FROM sync_checkpoints"
                    " WHERE account_id = ?1 AND shop_id = ?2 AND resource = 'products'",
                    kAccount, kShop),
            "cursor-2");
  EXPECT_EQ(int_at(db(),
                   "SELECT last_attempt_at IS NOT NULL FROM sync_checkpoints"
                   " WHERE resource = 'products'"),
            1);
  EXPECT_DOUBLE_EQ(real_at(db(), "SELECT progress FROM sync_runs WHERE id = ?1", kRun),
                   (120.0 / 180.0) / 3);
  EXPECT_EQ(revision(), revision_before + 2);
  // Other resources of the run are untouched.
  EXPECT_EQ(text_at(db(),
                    "SELECT phase FROM sync_run_resources WHERE run_id = ?1"
                    " AND resource = 'vendors'",
                    kRun),
            "discovering");
}

TEST_F(RunBookkeepingTest, PageWithoutTotalClearsTheStoredTotal) {
  ASSERT_TRUE(record_page_progress(db(), page("products", 50, 200)));
  // The missing total must overwrite the 200 and not be skipped as "no news"; otherwise the
  // progress would go on measuring against a figure the latest page no longer supports.
  ASSERT_TRUE(record_page_progress(db(), page("products", 60, std::nullopt)));
  EXPECT_EQ(
      int_at(db(), "SELECT total IS NULL FROM sync_run_resources WHERE resource = 'products'"), 1);
}

// Recording a page does not itself refuse a run that has ended, unlike the active guard. The call
// succeeds, but the run's own counters and its progress of 1 stay as they were.
TEST_F(RunBookkeepingTest, PageOfARunThatIsNoLongerRunningLeavesTheRunAlone) {
  run_sql(db(), "UPDATE sync_runs SET status = 'partial', progress = 1 WHERE id = ?1", kRun);
  ASSERT_TRUE(record_page_progress(db(), page("products", 50, 200)));
  EXPECT_EQ(text_at(db(),
                    "SELECT records_changed || ' ' || downloaded_bytes || ' ' || progress"
                    " FROM sync_runs WHERE id = ?1",
                    kRun),
            "0 0 1.0");
}

TEST_F(RunBookkeepingTest, CountsBeyondTheStoredRangeAreRefused) {
  struct Case {
    std::string name;
    PageProgress progress;
  };
  std::vector<Case> cases;
  cases.push_back({"completed", page("products", kI64Max + 1, 10)});
  cases.push_back({"total", page("products", 1, kI64Max + 1)});
  cases.push_back({"downloaded bytes", page("products", 1, 10)});
  // Changes the case just pushed, so the page is valid except for this one count.
  cases.back().progress.downloaded_bytes = std::numeric_limits<std::uint64_t>::max();
  cases.push_back({"records changed", page("products", 1, 10)});
  cases.back().progress.records_changed = kI64Max + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(record_page_progress(db(), c.progress).error(), SyncErrorCode::InvalidResponse);
    // Still 0 after each refusal: an out-of-range count is found before any part of the page is
    // added to the run.
    EXPECT_EQ(int_at(db(), "SELECT records_changed FROM sync_runs WHERE id = ?1", kRun), 0);
  }
  // The largest stored value itself is accepted.
  EXPECT_TRUE(record_page_progress(db(), page("products", kI64Max, kI64Max)));
}

// ---------------------------------------------------------------- run progress

TEST_F(RunBookkeepingTest, RunProgressIsTheMeanShareBelowOne) {
  struct Row {
    std::string phase;
    std::int64_t completed;
    std::optional<std::int64_t> total;
  };
  struct Case {
    std::string name;
    std::vector<Row> rows;
    double expected;
  };
  const std::vector<Case> cases = {
      {"complete, quarter, unknown",
       {{"complete", 0, std::nullopt}, {"applying", 50, 200}, {"applying", 7, std::nullopt}},
       (1 + 0.25 + 0) / 3},
      {"completed above total", {{"applying", 500, 200}}, 0.99},
      {"all totals zero", {{"applying", 0, 0}, {"discovering", 0, 0}}, 0.99},
      {"zero total and nothing", {{"applying", 0, 0}, {"discovering", 0, std::nullopt}}, 0.5},
      {"all complete", {{"complete", 0, 0}, {"complete", 3, 3}}, 0.99},
      {"failed counts its share", {{"failed", 30, 60}, {"complete", 0, std::nullopt}}, 0.75},
      {"nothing yet", {{"discovering", 0, 100}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = "sync_progress_" + std::to_string(&c - cases.data());
    // Started without resources, so the mean is taken over the rows of the case and nothing else.
    start_run(run, {});
    int n = 0;
    for (const Row& row : c.rows) {
      run_sql(db(),
              "INSERT INTO sync_run_resources (run_id, resource, phase, completed, total)"
              " VALUES (?1, ?2, ?3, ?4, ?5)",
              run, "r" + std::to_string(n++), row.phase, row.completed, row.total);
    }
    ASSERT_TRUE(record_run_progress(db(), run));
    EXPECT_DOUBLE_EQ(real_at(db(), "SELECT progress FROM sync_runs WHERE id = ?1", run),
                     c.expected);
  }
}

TEST_F(RunBookkeepingTest, RunProgressFailsWithoutResourcesOrOnUnreadableValues) {
  start_run("sync_empty", {});
  // With no rows there is no mean to take, and the call reports an error instead of dividing by
  // zero or storing a made-up value.
  EXPECT_EQ(record_run_progress(db(), "sync_empty").error(), SyncErrorCode::Database);

  // Values the column rules let through but the progress cannot read.
  for (std::string_view change :
       {"UPDATE sync_run_resources SET completed = 'many' WHERE resource = 'products'",
        "UPDATE sync_run_resources SET total = 'x' WHERE resource = 'products'",
        "UPDATE sync_run_resources SET total = 2.5 WHERE resource = 'products'"}) {
    SCOPED_TRACE(change);
    test::exec_ok(db(), "SAVEPOINT bad");
    test::exec_ok(db(), std::string(change));
    EXPECT_EQ(record_run_progress(db(), kRun).error(), SyncErrorCode::Database);
    // ROLLBACK TO undoes the change but leaves the savepoint open, so RELEASE has to follow. The
    // next statement then meets good rows again, with just its own column damaged.
    test::exec_ok(db(), "ROLLBACK TO bad; RELEASE bad");
  }
  // Succeeds again once the damage is undone, which shows that the errors above came from the
  // planted values and not from the run.
  EXPECT_TRUE(record_run_progress(db(), kRun));
}

}  // namespace
}  // namespace qv::storage
