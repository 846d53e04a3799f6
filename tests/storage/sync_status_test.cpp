// The sync status read against a real migrated account database: membership
// and preference failures, the choice of the active and last run, resource
// states joined to the current run, the journal window, the totals, the
// read's isolation from a concurrent writer, and the exact JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scoped_store.h"
#include "storage/access_guards.h"
#include "storage/account_store.h"
#include "storage/sqlite.h"
#include "storage/sync_status.h"

namespace qv::storage {
namespace {

using sync::SyncErrorCode;

// a1 owns s1 (with preferences) and s2 (linked, no preferences); a2 owns s1
// too, so every query must filter on both account and shop.
constexpr std::string_view kScopes = R"sql(
INSERT INTO accounts (id) VALUES ('a1'), ('a2');
INSERT INTO shops (id, name) VALUES ('s1', 'alpha'), ('s2', 'beta');
INSERT INTO account_shops (account_id, shop_id) VALUES ('a1', 's1'), ('a1', 's2'), ('a2', 's1');
INSERT INTO sync_preferences (account_id, shop_id, revision, next_run_at)
VALUES ('a1', 's1', 3, '2030-01-01T00:00:00.000Z'), ('a2', 's1', 9, NULL);
)sql";

// The scopes above in a migrated account database. Rows are written on one
// connection and the status is read through a store on another, as a run
// and a command would hold them.
class ScopeDatabase : public test::SeededAccountStore {
 public:
  // Only a1/s1 and a2/s1 get preferences, with revisions 3 and 9, so a read that mixed up the
  // accounts would show the wrong number.
  ScopeDatabase() : SeededAccountStore(kScopes) {}

  // Reads without a cache, so each call counts the records afresh. The cache test uses this as its
  // reference.
  std::expected<SyncStatus, SyncErrorCode> load(std::string_view account = "a1",
                                                std::string_view shop = "s1") {
    return load_sync_status(store(), account, shop);
  }
};

// Builds an expected resource entry. The defaults are what a resource shows when the current run
// has no row for it: nothing completed, no total, no pages, no warnings. Such entries then need
// only the flag, name and phase.
SyncResourceState resource_state(bool in_run, std::string resource, std::string phase,
                                 std::uint64_t completed = 0,
                                 std::optional<std::uint64_t> total = std::nullopt,
                                 std::uint64_t pages = 0, std::uint64_t warnings = 0,
                                 std::optional<std::string> next_retry_at = std::nullopt,
                                 std::optional<std::string> error_code = std::nullopt) {
  // Filled in the order in which the struct declares its fields, so a change to that order must be
  // repeated here. The texts are taken by value and moved on.
  return SyncResourceState{in_run,   std::move(resource), std::move(phase),
                           completed, total,               pages,
                           warnings, std::move(next_retry_at), std::move(error_code)};
}

// ---------------------------------------------------------------- scope

TEST(SyncStatusScope, MembershipIsCheckedFirstAndPreferencesAreRequired) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  // A run of the shop without preferences does not make its read succeed.
  scope.exec(R"sql(
INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status)
VALUES ('sync_s2', 'a1', 's2', 'manual', 'running');
)sql");

  // Every case names its scope and the error expected; the database is shared, since a failed read
  // changes nothing.
  struct Case {
    const char* name;
    const char* account;
    const char* shop;
    SyncErrorCode code;
  };
  // a2 and s2 both exist but are not linked, and a9 does not exist at all; both give the same
  // answer. "A1" differs from "a1" only in case and must not match. s2 is linked to a1, so it
  // passes that check and fails on its missing preferences.
  const Case cases[] = {
      {"shop of another account", "a2", "s2", SyncErrorCode::ShopNotAvailable},
      {"unknown account", "a9", "s1", SyncErrorCode::ShopNotAvailable},
      {"identifiers compared exactly", "A1", "s1", SyncErrorCode::ShopNotAvailable},
      {"linked without preferences", "a1", "s2", SyncErrorCode::Database},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = scope.load(c.account, c.shop);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.code);
    // The read must close its transaction on every failing path, or the next case would start
    // inside the one left open.
    EXPECT_FALSE(scope.store_db().in_transaction());
  }
}

TEST(SyncStatusScope, MembershipCheckRunsInsideTheCallersTransaction) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  // The seeding connection is used for the insert and the check alike, because an uncommitted row
  // is visible only to the connection that wrote it.
  Database& db = scope.seed().db();
  auto tx = Transaction::begin(db, TransactionMode::Immediate);
  ASSERT_TRUE(tx);
  scope.exec("INSERT INTO account_shops (account_id, shop_id) VALUES ('a2', 's2')");
  // The link exists only inside the open transaction. The check must run its query on the
  // connection it is given and must not begin a transaction of its own, which SQLite would refuse
  // here.
  EXPECT_TRUE(require_account_shop(db, "a2", "s2"));
  EXPECT_EQ(require_account_shop(db, "a2", "s3").error(), SyncErrorCode::ShopNotAvailable);
  ASSERT_TRUE(tx->rollback());
  // The same question gets the opposite answer once the insert is rolled back, so the check keeps
  // no earlier result.
  EXPECT_EQ(require_account_shop(db, "a2", "s2").error(), SyncErrorCode::ShopNotAvailable);
}

TEST(SyncStatusScope, NeverSyncedScopeReadsAsEmpty) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  auto status = scope.load();
  ASSERT_TRUE(status) << static_cast<int>(status.error());
  // A scope with preferences but no runs is a success: absent runs are null, lists are empty and
  // counts are 0. Revision 3 and the planned time come straight from the preferences row.
  EXPECT_EQ(serialize_sync_status(*status),
            R"({"accountId":"a1","shopId":"s1","revision":3,"activeRun":null,"lastRun":null,)"
            R"("resources":[],"events":[],"localRecords":0,"pendingChanges":0,)"
            R"("lastCompletedAt":null,"nextRunAt":"2030-01-01T00:00:00.000Z"})");
}

// ---------------------------------------------------------------- runs and resources

constexpr std::string_view kLiveRun = R"sql(
INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status, progress, records_changed,
                       records_deleted, downloaded_bytes, started_at, completed_at,
                       next_retry_at, error_code, created_at)
VALUES
  ('sync_old', 'a1', 's1', 'scheduled', 'succeeded', 1, 4, 1, 2048,
   '2024-01-01T09:00:00.000Z', '2024-01-01T09:05:00.000Z', NULL, NULL, '2024-01-01 09:00:00'),
  ('sync_live', 'a1', 's1', 'manual', 'running', 0.25, 7, 2, 512,
   '2024-01-02T09:00:00.000Z', NULL, NULL, NULL, '2024-01-02 09:00:00'),
  ('sync_noise', 'a2', 's1', 'manual', 'running', 0.5, 0, 0, 0,
   NULL, NULL, NULL, NULL, '2024-01-03 09:00:00'),
  ('sync_noise_active', 'a1', 's2', 'manual', 'running', 0.5, 0, 0, 0,
   NULL, NULL, NULL, NULL, '2024-01-03 09:00:00'),
  ('sync_noise_done', 'a1', 's2', 'manual', 'succeeded', 1, 0, 0, 0,
   NULL, '2024-01-03T09:00:00.000Z', NULL, NULL, '2024-01-03 09:00:00');
INSERT INTO sync_run_resources (run_id, resource, phase, completed, total, pages_applied,
                                warning_count, next_retry_at, error_code)
VALUES
  ('sync_live', 'products', 'downloading', 5, 10, 1, 2, NULL, NULL),
  ('sync_live', 'basket-items', 'waiting_retry', 0, NULL, 0, 0,
   '2024-01-02T09:10:00.000Z', 'sync_rate_limited'),
  ('sync_live', 'ghost', 'applying', 1, NULL, 0, 0, NULL, NULL),
  ('sync_old', 'orders', 'complete', 3, 3, 1, 0, NULL, NULL);
INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_success_at, error_code)
VALUES
  ('a1', 's1', 'products', NULL, 'sync_timeout'),
  ('a1', 's1', 'orders', '2024-01-01T09:05:00.000Z', NULL),
  ('a1', 's1', 'baskets', '2024-01-01T09:05:00.000Z', 'sync_forbidden'),
  ('a1', 's1', 'basket-items', NULL, 'sync_forbidden'),
  ('a1', 's1', 'customers', NULL, NULL),
  ('a2', 's1', 'zebras', NULL, NULL),
  ('a1', 's2', 'aardvarks', NULL, NULL);
)sql";

// Matches the "sync_old" row of the script above field by field. The JSON test uses it as well, so
// a change here also changes the text expected there.
const SyncRunSummary kOldRun{"sync_old",
                             "scheduled",
                             "succeeded",
                             1.0,
                             4,
                             1,
                             2048,
                             "2024-01-01T09:00:00.000Z",
                             "2024-01-01T09:05:00.000Z",
                             std::nullopt,
                             std::nullopt};

TEST(SyncStatusRuns, ResourcesFollowTheActiveRunAndFallBackToTheirCheckpoints) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  // The script also holds runs of a2/s1 and a1/s2 that are newer than both runs of a1/s1. If a
  // query lost its account or shop filter, one of these would be chosen.
  scope.exec(kLiveRun);

  auto status = scope.load();
  ASSERT_TRUE(status) << static_cast<int>(status.error());
  ASSERT_TRUE(status->active_run);
  // "sync_live" was created on the 2nd and the foreign running ones on the 3rd, so picking it
  // depends on the scope filter and not on the time.
  EXPECT_EQ(*status->active_run,
            (SyncRunSummary{"sync_live", "manual", "running", 0.25, 7, 2, 512,
                            "2024-01-02T09:00:00.000Z", std::nullopt, std::nullopt,
                            std::nullopt}));
  ASSERT_TRUE(status->last_run);
  // "sync_noise_done" completed later but belongs to s2. The unfinished "sync_live" is no
  // candidate, so the older finished run is the last one.
  EXPECT_EQ(*status->last_run, kOldRun);

  // Byte order of the names; the run row's values win while it exists (its
  // missing error falls back to the checkpoint's); the last run's rows are
  // not consulted while a run is active; a run row without a checkpoint
  // ("ghost") is not shown.
  const std::vector<SyncResourceState> expected = {
      resource_state(true, "basket-items", "waiting_retry", 0, std::nullopt, 0, 0,
                     "2024-01-02T09:10:00.000Z", "sync_rate_limited"),
      resource_state(false, "baskets", "failed", 0, std::nullopt, 0, 0, std::nullopt,
                     "sync_forbidden"),
      resource_state(false, "customers", "waiting"),
      resource_state(false, "orders", "complete"),
      resource_state(true, "products", "downloading", 5, 10, 1, 2, std::nullopt, "sync_timeout"),
  };
  // Without a run row the checkpoint decides the phase: an error gives "failed" even when there
  // was an earlier success (baskets), a success alone gives "complete" (orders), and neither gives
  // "waiting" (customers). "basket-items" sorts before "baskets" because '-' is a smaller byte
  // than 's'. "zebras" and "aardvarks" belong to other scopes and are left out.
  EXPECT_EQ(status->resources, expected);
}

TEST(SyncStatusRuns, FinishedRunKeepsItsResourcesInTheCurrentRun) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  scope.exec(kLiveRun);
  // Turns the active run into a finished one without touching its resource rows, which still say
  // "downloading".
  scope.exec(R"sql(
UPDATE sync_runs SET status = 'partial', progress = 1, completed_at = '2024-01-02T09:30:00.000Z',
                     error_code = 'sync_completed_with_warnings'
WHERE id = 'sync_live';
)sql");

  auto status = scope.load();
  ASSERT_TRUE(status) << static_cast<int>(status.error());
  // With no active run, the last run takes over as the current run to which the resources are
  // joined.
  EXPECT_FALSE(status->active_run);
  ASSERT_TRUE(status->last_run);
  EXPECT_EQ(status->last_run->id, "sync_live");
  EXPECT_EQ(status->last_run->status, "partial");
  // The number is asserted before the list is indexed. The order is by name, so index 3 is
  // "orders" and index 4 is "products".
  ASSERT_EQ(status->resources.size(), 5u);
  EXPECT_EQ(status->resources[4], resource_state(true, "products", "downloading", 5, 10, 1, 2,
                                                 std::nullopt, "sync_timeout"));
  // "orders" does have a row in "sync_old", but that run is no longer the last one. The entry is
  // therefore built from its checkpoint and marked as not in the current run.
  EXPECT_EQ(status->resources[3], resource_state(false, "orders", "complete"));
  // A partial run counts as completed when its code says that it finished with warnings, so this
  // is the newer time and not that of "sync_old".
  EXPECT_EQ(status->last_completed_at, "2024-01-02T09:30:00.000Z");
}

// Carries the columns that the choice of the last run depends on. The scope and trigger are the
// same for all and are filled in by insert_runs.
struct RunRow {
  const char* id;
  const char* status;
  const char* created_at;
  const char* completed_at;  // nullptr for NULL
  const char* error_code;    // nullptr for NULL
};

// Makes the null case explicit, because building a string_view from a null pointer is undefined
// behaviour. An empty optional becomes SQL NULL when it is bound.
std::optional<std::string_view> maybe(const char* text) {
  return text ? std::optional<std::string_view>(text) : std::nullopt;
}

// Rows are inserted in the order of the list, and that order carries meaning: when both times are
// equal, the run written later is expected to win.
void insert_runs(ScopeDatabase& scope, const std::vector<RunRow>& runs) {
  for (const RunRow& run : runs) {
    scope.seed().run(
        "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status, created_at,"
        " completed_at, error_code) VALUES (?, 'a1', 's1', 'manual', ?, ?, ?, ?)",
        run.id, run.status, run.created_at, maybe(run.completed_at), maybe(run.error_code));
  }
}

TEST(SyncStatusRuns, LastRunIsTheLatestCompletionThenTheLatestCreation) {
  // The order under test is completion time first, with runs that lack one at the end, then
  // creation time, then the order of writing. Any finished status can be the last run, including
  // failed and cancelled.
  struct Case {
    const char* name;
    std::vector<RunRow> runs;
    // In the first case all three runs complete at 10:00, so creation decides: 09:40 beats 09:30
    // and 09:00, which gives r2. The two cases with equal times swap the ids, so an ordering by id
    // would fail one of them.
    std::optional<std::string> last;
    // Status decides whether a run is active, not the completion time: a run waiting for a retry
    // is active even though its row has one.
    std::optional<std::string> active;
  };
  const Case cases[] = {
      {"equal completion: created later wins",
       {{"r1", "succeeded", "2024-01-01 09:30:00", "2024-01-01T10:00:00.000Z", nullptr},
        {"r2", "failed", "2024-01-01 09:40:00", "2024-01-01T10:00:00.000Z", nullptr},
        {"r3", "cancelled", "2024-01-01 09:00:00", "2024-01-01T10:00:00.000Z", nullptr}},
       "r2",
       std::nullopt},
      // Both times have whole seconds only: a run that failed and the next
      // one that succeeded can share both. The run written later is the
      // later run, whatever its id.
      {"equal completion and creation: written later wins",
       {{"r9", "failed", "2024-01-01 09:30:00", "2024-01-01 10:00:00", nullptr},
        {"r1", "succeeded", "2024-01-01 09:30:00", "2024-01-01 10:00:00", nullptr}},
       "r1",
       std::nullopt},
      {"equal completion and creation, ids the other way round",
       {{"r1", "failed", "2024-01-01 09:30:00", "2024-01-01 10:00:00", nullptr},
        {"r9", "succeeded", "2024-01-01 09:30:00", "2024-01-01 10:00:00", nullptr}},
       "r9",
       std::nullopt},
      {"completion decides before creation",
       {{"r1", "succeeded", "2024-01-01 09:00:00", "2024-01-01T11:00:00.000Z", nullptr},
        {"r2", "partial", "2024-01-01 10:00:00", "2024-01-01T10:30:00.000Z", nullptr}},
       "r1",
       std::nullopt},
      {"a run without completion comes after those with one",
       {{"r1", "cancelled", "2024-01-01 12:00:00", nullptr, nullptr},
        {"r2", "failed", "2024-01-01 09:00:00", "2024-01-01T09:10:00.000Z", nullptr}},
       "r2",
       std::nullopt},
      {"only runs without completion: created later wins",
       {{"r1", "cancelled", "2024-01-01 08:00:00", nullptr, nullptr},
        {"r2", "failed", "2024-01-01 09:00:00", nullptr, nullptr}},
       "r2",
       std::nullopt},
      {"queued, running and waiting runs are never last runs",
       {{"r1", "waiting_retry", "2024-01-01 09:00:00", "2024-01-01T09:10:00.000Z", nullptr}},
       std::nullopt,
       "r1"},
      {"the newest active run by creation",
       {{"r1", "queued", "2024-01-01 09:00:00", nullptr, nullptr},
        {"r2", "succeeded", "2024-01-01 10:00:00", "2024-01-01T10:10:00.000Z", nullptr}},
       "r2",
       "r1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopeDatabase scope;
    ASSERT_TRUE(scope.ready());
    // A fresh database per case, since ids such as r1 are used again and older runs would take
    // part in the choice.
    insert_runs(scope, c.runs);
    auto status = scope.load();
    ASSERT_TRUE(status) << static_cast<int>(status.error());
    // Both sides become optionals of the id, so "no run" and "the wrong run" are caught by the
    // same comparison.
    EXPECT_EQ(status->last_run ? std::optional(status->last_run->id) : std::nullopt, c.last);
    EXPECT_EQ(status->active_run ? std::optional(status->active_run->id) : std::nullopt, c.active);
  }
}

TEST(SyncStatusRuns, LastCompletedCountsSuccessesAndRunsFinishedWithWarnings) {
  struct Case {
    const char* name;
    std::vector<RunRow> runs;
    // This is not simply the completion of the last run. In the third case r4 finished latest and
    // would be the last run, yet it was cancelled; r2 is partial with a timeout and r3 failed, so
    // the time is that of r1.
    std::optional<std::string> last_completed;
  };
  const Case cases[] = {
      {"no runs", {}, std::nullopt},
      {"a warning finish later than a success",
       {{"r1", "succeeded", "2024-01-01 09:00:00", "2024-01-01T10:00:00.000Z", nullptr},
        {"r2", "partial", "2024-01-02 09:00:00", "2024-01-02T10:00:00.000Z",
         "sync_completed_with_warnings"}},
       "2024-01-02T10:00:00.000Z"},
      {"partial, failed and cancelled runs with other codes do not count",
       {{"r1", "succeeded", "2024-01-01 09:00:00", "2024-01-01T10:00:00.000Z", nullptr},
        {"r2", "partial", "2024-01-02 09:00:00", "2024-01-02T10:00:00.000Z", "sync_timeout"},
        {"r3", "failed", "2024-01-03 09:00:00", "2024-01-03T10:00:00.000Z", "sync_server_error"},
        {"r4", "cancelled", "2024-01-04 09:00:00", "2024-01-04T10:00:00.000Z", nullptr}},
       "2024-01-01T10:00:00.000Z"},
      {"only unfinished work", {{"r1", "failed", "2024-01-01 09:00:00", nullptr, "sync_forbidden"}},
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopeDatabase scope;
    ASSERT_TRUE(scope.ready());
    insert_runs(scope, c.runs);
    // Another scope's success never counts.
    scope.exec(R"sql(
INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status, completed_at)
VALUES ('noise1', 'a2', 's1', 'manual', 'succeeded', '2099-01-01T00:00:00.000Z'),
       ('noise2', 'a1', 's2', 'manual', 'succeeded', '2099-01-01T00:00:00.000Z');
)sql");
    auto status = scope.load();
    ASSERT_TRUE(status) << static_cast<int>(status.error());
    EXPECT_EQ(status->last_completed_at, c.last_completed);
  }
}

// ---------------------------------------------------------------- journal

TEST(SyncStatusEvents, NewestTwoHundredOfTheScopeAcrossRuns) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  // The recursive query writes 250 events with i from 1 to 250: even ones go to "sync_a", odd ones
  // to "sync_b", with i affected records and an offset of i * 10. They share one time, so their
  // order must come from the id. The two foreign events are written last and have the highest ids.
  scope.exec(R"sql(
INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status)
VALUES ('sync_a', 'a1', 's1', 'manual', 'failed'), ('sync_b', 'a1', 's1', 'retry', 'running'),
       ('sync_n', 'a2', 's1', 'manual', 'running'), ('sync_m', 'a1', 's2', 'manual', 'running');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
INSERT INTO sync_events (run_id, account_id, shop_id, resource, level, code, stage,
                         affected_records, page_offset, occurred_at)
SELECT CASE i % 2 WHEN 0 THEN 'sync_a' ELSE 'sync_b' END, 'a1', 's1', 'products', 'warning',
       'w', 'resource_sync', i, i * 10, '2024-01-01T00:00:00.000Z' FROM n;
INSERT INTO sync_events (run_id, account_id, shop_id, level, code)
VALUES ('sync_n', 'a2', 's1', 'info', 'other account'), ('sync_m', 'a1', 's2', 'info', 'other shop');
)sql");

  auto status = scope.load();
  ASSERT_TRUE(status) << static_cast<int>(status.error());
  // Must hold before the first and last elements are accessed, as front() and back() on an empty
  // vector are undefined.
  ASSERT_EQ(status->events.size(), kSyncStatusEventLimit);
  // The foreign events are newer, so they would stand here if the window were cut before the scope
  // filter was applied.
  EXPECT_EQ(status->events.front().id, "sync-event-250");
  // 250 is even and 249 is odd, so neighbours come from different runs: the journal covers the
  // scope and not just the active run.
  EXPECT_EQ(status->events.front().run_id, "sync_a");
  EXPECT_EQ(status->events[1].id, "sync-event-249");
  EXPECT_EQ(status->events[1].run_id, "sync_b");
  // Of 250 events the newest 200 are kept, and 250 - 200 + 1 is 51. Its offset follows as 51 * 10
  // = 510.
  EXPECT_EQ(status->events.back().id, "sync-event-51");
  EXPECT_EQ(status->events.back().affected_records, 51u);
  EXPECT_EQ(status->events.back().page_offset, 510u);
}

TEST(SyncStatusEvents, UnreadableRowsAreLeftOutWithoutFailingTheRead) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  // Ids are given explicitly so that each row can be recognised in the result. The negative id and
  // the blob in place of a code are the first two unreadable rows; 7 and 10 are good ones to
  // either side of row 8.
  scope.exec(R"sql(
INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status)
VALUES ('sync_a', 'a1', 's1', 'manual', 'running');
INSERT INTO sync_events (id, run_id, account_id, shop_id, resource, level, code, stage,
                         affected_records, page_offset, occurred_at)
VALUES (-5, 'sync_a', 'a1', 's1', NULL, 'info', 'negative id', 'run', 0, NULL, 't0'),
       (7, 'sync_a', 'a1', 's1', NULL, 'error', 'sync_timeout', 'run_finish', 0, NULL,
        '2024-01-01T10:00:00.000Z'),
       (8, 'sync_a', 'a1', 's1', 'orders', 'warning', X'00', 'page', 1, 0, 't1'),
       (10, 'sync_a', 'a1', 's1', 'orders', 'warning', 'w', 'page_apply', 3, 100,
        '2024-01-01T11:00:00.000Z');
)sql");
  // Negative counts and offsets go in through exec_unchecked, as the fields they are read into
  // hold no negative numbers.
  scope.exec_unchecked(R"sql(
INSERT INTO sync_events (id, run_id, account_id, shop_id, level, code, affected_records)
VALUES (9, 'sync_a', 'a1', 's1', 'info', 'negative count', -1);
INSERT INTO sync_events (id, run_id, account_id, shop_id, level, code, page_offset)
VALUES (11, 'sync_a', 'a1', 's1', 'info', 'negative offset', -1);
)sql");

  auto status = scope.load();
  ASSERT_TRUE(status) << static_cast<int>(status.error());
  // Only 10 and 7 remain, newest first. Row 7 has neither resource nor offset and is still
  // readable: NULL is a legal value in those columns, unlike a value of the wrong type or sign.
  const std::vector<SyncEventRecord> expected = {
      {"sync-event-10", "sync_a", "orders", "warning", "w", "page_apply", 3, 100,
       "2024-01-01T11:00:00.000Z"},
      {"sync-event-7", "sync_a", std::nullopt, "error", "sync_timeout", "run_finish", 0,
       std::nullopt, "2024-01-01T10:00:00.000Z"},
  };
  // The read succeeds with the rest of the journal, in contrast to damaged runs, resources or
  // preferences, which fail the whole status.
  EXPECT_EQ(status->events, expected);
}

// ---------------------------------------------------------------- totals

TEST(SyncStatusTotals, LocalRecordsCountTheMirrorOfTheScope) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  // Products, variants, categories, orders and their items are counted
  // through raw_records, the shop settings and vendors not at all.
  const std::vector<std::string> not_counted = {
      "category_projections",        "custom_code_projections",  "order_item_projections",
      "order_projections",           "product_data_projections", "product_image_projections",
      "product_projections",         "product_rating_projections",
      "product_variant_projections", "product_video_projections",
      "shop_settings_projections",   "vendor_projections",
  };
  std::vector<std::string> tables;
  {
    // The table names are taken from the migrated schema, so a new projection table joins the test
    // without an edit. An underscore is a wildcard in LIKE and is escaped to be matched literally;
    // the doubled backslash in C++ reaches SQLite as a single one.
    auto stmt = scope.seed().db().prepare(
        "SELECT name FROM sqlite_master WHERE type = 'table'"
        " AND name LIKE '%\\_projections' ESCAPE '\\' ORDER BY name");
    ASSERT_TRUE(stmt);
    while (stmt->step().value_or(StepResult::Done) == StepResult::Row) {
      tables.emplace_back(stmt->row().text(0));
    }
  }
  // With no tables found, the loop below would seed nothing.
  ASSERT_FALSE(tables.empty());

  // Some projections refer to others; only the counts matter here.
  scope.exec("PRAGMA foreign_keys = OFF");
  std::uint64_t counted = 0;
  for (const std::string& table : tables) {
    SCOPED_TRACE(table);
    // The same record id is written to three scopes. Only the first may be counted, so a missing
    // filter would double or triple that table's share.
    scope.seed().seed_row(table, "a1", "s1", "r1");
    scope.seed().seed_row(table, "a2", "s1", "r1");
    scope.seed().seed_row(table, "a1", "s2", "r1");
    if (std::find(not_counted.begin(), not_counted.end(), table) == not_counted.end()) ++counted;
  }
  // This name does not end in "_projections", so the query above does not find it. It is seeded
  // but not added to the expected number: its orders are already represented in raw_records.
  scope.seed().seed_row("order_projections_v2", "a1", "s1", "r1");
  scope.exec("PRAGMA foreign_keys = ON");
  // A fixed number makes the test fail when a projection table is added, so that someone has to
  // decide whether its rows count as local records.
  EXPECT_EQ(counted, 60u);

  // For a1/s1 there are two live raw records, p1 and o1. o2 carries a deletion time and is not
  // counted, unlike projection rows, where that mark makes no difference.
  scope.exec(R"sql(
INSERT INTO raw_records (account_id, shop_id, resource, remote_id, deleted_at, payload_json)
VALUES ('a1', 's1', 'products', 'p1', NULL, '{}'),
       ('a1', 's1', 'orders', 'o1', NULL, '{}'),
       ('a1', 's1', 'orders', 'o2', '2024-01-01T00:00:00.000Z', '{}'),
       ('a1', 's2', 'orders', 'o1', NULL, '{}'),
       ('a2', 's1', 'orders', 'o1', NULL, '{}');
-- Projection rows count whatever their deletion marks.
UPDATE customer_projections SET deleted_at = '2024-01-01T00:00:00.000Z';
)sql");

  auto status = scope.load();
  ASSERT_TRUE(status) << static_cast<int>(status.error());
  // One row in each of the 60 counted tables plus the two live raw records gives 62.
  EXPECT_EQ(status->local_records, counted + 2);
}

// A kept count is reused only on the connection and scope it was counted
// for, and only until another connection commits.
TEST(SyncStatusTotals, AKeptRecordCountIsReusedUntilAnotherConnectionWrites) {
  ScopeDatabase scope;
  // Writes through scope.exec and thus commits on a connection other than the store's, which is
  // the event that must make a kept count stale.
  const auto add_record = [&](std::string_view id) {
    scope.exec("INSERT INTO raw_records (account_id, shop_id, resource, remote_id, payload_json)"
               " VALUES ('a1', 's1', 'orders', '" + std::string(id) + "', '{}')");
  };
  add_record("o1");
  // Owned by the caller and passed to each read. It starts without a count, so the first read has
  // to count and then fills it.
  LocalRecordsCache cache;
  auto first = load_sync_status(scope.store(), "a1", "s1", cache);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->local_records, 1u);
  // The whole status is compared with an uncached read, so the cache may change how the count is
  // found but nothing else.
  EXPECT_EQ(first, scope.load());

  // Nothing committed elsewhere: the kept count stands in for a recount.
  cache.count = 41;
  EXPECT_EQ(load_sync_status(scope.store(), "a1", "s1", cache)->local_records, 41u);

  // Another connection's commit, another scope, or a dropped count recount.
  add_record("o2");
  // The commit of "o2" makes the planted 41 stale, and the recount finds o1 and o2.
  EXPECT_EQ(load_sync_status(scope.store(), "a1", "s1", cache)->local_records, 2u);
  // a2 has no raw records. The count of 2 just kept is for a1 and must not be given to another
  // scope; from here on the cache belongs to a2/s1.
  EXPECT_EQ(load_sync_status(scope.store(), "a2", "s1", cache)->local_records, 0u);
  cache.count = 41;
  // Connection, scope and data are all unchanged since the last read, so invalidate() is the one
  // thing that can force the recount to 0 here.
  cache.invalidate();
  EXPECT_EQ(load_sync_status(scope.store(), "a2", "s1", cache)->local_records, 0u);
  // Going back to the first scope recounts once more, because the cache holds one scope at a time.
  EXPECT_EQ(load_sync_status(scope.store(), "a1", "s1", cache), scope.load());
}

TEST(SyncStatusTotals, PendingChangesAreTheOpenConflictsOfTheScope) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  // c1 and c2 are the ones to count. c3 and c4 are settled, c5 belongs to another shop and c6 to
  // another account.
  scope.exec(R"sql(
INSERT INTO sync_conflicts (id, account_id, shop_id, resource, remote_id, local_operation, status)
VALUES ('c1', 'a1', 's1', 'orders', 'o1', 'update', 'open'),
       ('c2', 'a1', 's1', 'orders', 'o2', 'update', 'open'),
       ('c3', 'a1', 's1', 'orders', 'o3', 'update', 'resolved'),
       ('c4', 'a1', 's1', 'orders', 'o4', 'update', 'discarded'),
       ('c5', 'a1', 's2', 'orders', 'o1', 'update', 'open'),
       ('c6', 'a2', 's1', 'orders', 'o1', 'update', 'open');
)sql");
  auto status = scope.load();
  ASSERT_TRUE(status) << static_cast<int>(status.error());
  EXPECT_EQ(status->pending_changes, 2u);
}

// ---------------------------------------------------------------- damaged values

TEST(SyncStatusDamage, UnreadableValuesFailTheWholeRead) {
  // Each case damages a single value, so a failure points to the one column whose check is
  // missing.
  struct Case {
    const char* name;
    // The statements aim at rows that the status of a1/s1 really uses: its preferences, the active
    // and last runs, a resource joined to the active run, and a checkpoint.
    const char* damage;
  };
  const Case cases[] = {
      {"negative revision", "UPDATE sync_preferences SET revision = -1 WHERE account_id = 'a1'"},
      {"revision stored as text",
       "UPDATE sync_preferences SET revision = 'three' WHERE account_id = 'a1'"},
      {"negative count of the active run",
       "UPDATE sync_runs SET records_changed = -1 WHERE id = 'sync_live'"},
      {"negative bytes of the last run",
       "UPDATE sync_runs SET downloaded_bytes = -1 WHERE id = 'sync_old'"},
      {"progress stored as text", "UPDATE sync_runs SET progress = 'half' WHERE id = 'sync_old'"},
      {"negative completed of a joined resource",
       "UPDATE sync_run_resources SET completed = -1 WHERE run_id = 'sync_live'"
       " AND resource = 'products'"},
      {"negative total of a joined resource",
       "UPDATE sync_run_resources SET total = -1 WHERE run_id = 'sync_live'"
       " AND resource = 'products'"},
      {"negative warnings of a joined resource",
       "UPDATE sync_run_resources SET warning_count = -1 WHERE run_id = 'sync_live'"
       " AND resource = 'products'"},
      {"checkpoint name that is not text",
       "INSERT INTO sync_checkpoints (account_id, shop_id, resource) VALUES ('a1', 's1', X'01')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopeDatabase scope;
    ASSERT_TRUE(scope.ready());
    scope.exec(kLiveRun);
    // The undamaged data must load first. Otherwise the failure below could come from the seed
    // rows and not from the damage.
    ASSERT_TRUE(scope.load());
    scope.exec_unchecked(c.damage);
    auto status = scope.load();
    ASSERT_FALSE(status);
    // A negative or mistyped value is reported as a database error and not replaced by 0, so the
    // caller cannot mistake a damaged status for an empty one.
    EXPECT_EQ(status.error(), SyncErrorCode::Database);
    EXPECT_FALSE(scope.store_db().in_transaction());
  }
}

// ---------------------------------------------------------------- concurrency

TEST(SyncStatusConcurrency, ReadSeesTheLastCommitWhileAnotherConnectionWrites) {
  ScopeDatabase scope;
  ASSERT_TRUE(scope.ready());
  scope.exec(kLiveRun);
  Database& writer = scope.seed().db();
  // Immediate takes the write lock at the start, before the first change, so the read below runs
  // while the lock is certainly held.
  auto tx = Transaction::begin(writer, TransactionMode::Immediate);
  ASSERT_TRUE(tx);
  // Two tables are changed in one transaction. The reads check a value from each, so a mixture of
  // old and new would be noticed.
  ASSERT_TRUE(writer.exec(R"sql(
UPDATE sync_preferences SET revision = revision + 1 WHERE account_id = 'a1' AND shop_id = 's1';
UPDATE sync_runs SET progress = 0.75 WHERE id = 'sync_live';
)sql"));

  // The writer holds its write lock: the read neither waits for it nor
  // sees its uncommitted changes.
  auto during = scope.load();
  ASSERT_TRUE(during) << static_cast<int>(during.error());
  // Still the seeded 3, and below still 0.25, although the writer has already moved to 4 and 0.75
  // on its own connection.
  EXPECT_EQ(during->revision, 3u);
  EXPECT_EQ(during->active_run->progress, 0.25);

  ASSERT_TRUE(tx->commit());
  auto after = scope.load();
  ASSERT_TRUE(after) << static_cast<int>(after.error());
  // The next read starts a new transaction and sees both changes together, so no old snapshot is
  // held between two loads.
  EXPECT_EQ(after->revision, 4u);
  EXPECT_EQ(after->active_run->progress, 0.75);
}

// ---------------------------------------------------------------- JSON

TEST(SyncStatusJson, ExactText) {
  // The status is filled by hand, so the text depends on the serializer alone and can be compared
  // in full.
  SyncStatus status;
  status.account_id = "a1";
  // Contains a quote so that the escaping of identifiers is part of the expected text.
  status.shop_id = "s\"1";
  status.revision = 12;
  status.active_run = SyncRunSummary{"sync_live", "manual", "running", 0.25, 7, 0, 512,
                                     "2024-01-02T09:00:00.000Z", std::nullopt,
                                     "2024-01-02T09:10:00.000Z", std::nullopt};
  status.last_run = kOldRun;
  // One entry has a total and one has none, to show both a number and null in the same field.
  status.resources = {
      resource_state(true, "products", "downloading", 5, 10, 1, 2, std::nullopt, std::nullopt),
      resource_state(false, "orders", "failed", 0, std::nullopt, 0, 0, std::nullopt,
                     "sync_forbidden"),
  };
  // The first event belongs to the run as a whole, so its resource and offset must be written as
  // null and not left out.
  status.events = {
      {"sync-event-7", "sync_live", std::nullopt, "info", "run_started", "run", 0, std::nullopt,
       "2024-01-02T09:00:00.000Z"},
      {"sync-event-6", "sync_old", "orders", "warning", "w", "page_apply", 3, 100,
       "2024-01-01T09:01:00.000Z"},
  };
  status.local_records = 42;
  status.pending_changes = 1;
  status.last_completed_at = "2024-01-01T09:05:00.000Z";

  // next_run_at was not set and must still appear as null at the end: readers can rely on every
  // key being present. A progress of 1 is written as 1.0, so it stays recognisable as a fraction.
  EXPECT_EQ(
      serialize_sync_status(status),
      R"({"accountId":"a1","shopId":"s\"1","revision":12,)"
      R"("activeRun":{"id":"sync_live","trigger":"manual","status":"running","progress":0.25,)"
      R"("recordsChanged":7,"recordsDeleted":0,"downloadedBytes":512,)"
      R"("startedAt":"2024-01-02T09:00:00.000Z","completedAt":null,)"
      R"("nextRetryAt":"2024-01-02T09:10:00.000Z","errorCode":null},)"
      R"("lastRun":{"id":"sync_old","trigger":"scheduled","status":"succeeded","progress":1.0,)"
      R"("recordsChanged":4,"recordsDeleted":1,"downloadedBytes":2048,)"
      R"("startedAt":"2024-01-01T09:00:00.000Z","completedAt":"2024-01-01T09:05:00.000Z",)"
      R"("nextRetryAt":null,"errorCode":null},)"
      R"("resources":[{"inCurrentRun":true,"resource":"products","phase":"downloading",)"
      R"("completed":5,"total":10,"pagesApplied":1,"warningCount":2,"nextRetryAt":null,)"
      R"("errorCode":null},{"inCurrentRun":false,"resource":"orders","phase":"failed",)"
      R"("completed":0,"total":null,"pagesApplied":0,"warningCount":0,"nextRetryAt":null,)"
      R"("errorCode":"sync_forbidden"}],)"
      R"("events":[{"id":"sync-event-7","runId":"sync_live","resource":null,"level":"info",)"
      R"("code":"run_started","stage":"run","affectedRecords":0,"pageOffset":null,)"
      R"("occurredAt":"2024-01-02T09:00:00.000Z"},{"id":"sync-event-6","runId":"sync_old",)"
      R"("resource":"orders","level":"warning","code":"w","stage":"page_apply",)"
      R"("affectedRecords":3,"pageOffset":100,"occurredAt":"2024-01-01T09:01:00.000Z"}],)"
      R"("localRecords":42,"pendingChanges":1,"lastCompletedAt":"2024-01-01T09:05:00.000Z",)"
      R"("nextRunAt":null})");
}

TEST(SyncStatusJson, ProgressIsTheShortestRoundTripNumber) {
  struct Case {
    double progress;
    // The expected digits are the fewest that read back as the same double: 0.1 stays "0.1" and
    // one third needs sixteen digits. JSON has no form for NaN or the infinities, so these become
    // null.
    std::string_view text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {1.0, "1.0"},
      {0.5, "0.5"},
      {0.25, "0.25"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {0.99, "0.99"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    SyncRunSummary run;
    run.progress = c.progress;
    const std::string json = serialize_sync_run(run);
    // The key in front and the comma behind fix both ends of the number. Without the comma, "0.1"
    // would also be found at the start of a longer text such as 0.10000000000000001.
    EXPECT_NE(json.find("\"progress\":" + std::string(c.text) + ","), std::string::npos)
        << c.progress << " -> " << json;
  }
}

}  // namespace
}  // namespace qv::storage
