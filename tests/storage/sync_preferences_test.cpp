// The sync preferences row and the routines around it against a real
// migrated account database: the read and its JSON, the revision bump, the
// choice of the shop the scheduler syncs next, the pruning of assistant
// request logs, and the store side of a preference change.

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scoped_store.h"
#include "storage/account_store.h"
#include "storage/sqlite.h"
#include "storage/sync_preferences.h"

namespace qv::storage {
namespace {

using sync::SyncErrorCode;

// a1 owns s1 and s2 (both with the preferences a new link gets) and s3
// (linked, no preferences); a2 owns s1 too, so every statement must filter
// on both account and shop.
constexpr std::string_view kScopes = R"sql(
INSERT INTO accounts (id) VALUES ('a1'), ('a2');
INSERT INTO shops (id, name) VALUES ('s1', 'one'), ('s2', 'two'), ('s3', 'three');
INSERT INTO account_shops (account_id, shop_id)
VALUES ('a1', 's1'), ('a1', 's2'), ('a1', 's3'), ('a2', 's1');
INSERT INTO sync_preferences (account_id, shop_id, interval_minutes, sync_on_launch,
                              sync_on_reconnect, sensitive_mirror_enabled, updated_at)
VALUES ('a1', 's1', 30, 1, 1, 1, '2024-01-01 00:00:00'),
       ('a1', 's2', 30, 1, 1, 1, '2024-01-01 00:00:00'),
       ('a2', 's1', 30, 1, 1, 1, '2024-01-01 00:00:00');
)sql";

// Rows are written on one connection and the routines run through a store
// on another, as a command would hold it.
class PreferencesDatabase : public test::SeededAccountStore {
 public:
  // The seed script goes to the base class, which sets up both connections. Tests assert ready()
  // before they use either, so a failed setup shows up there and not as a wrong result later.
  PreferencesDatabase() : SeededAccountStore(kScopes) {}

  // Both helpers read through the seeding connection and not the store's. They see what the store
  // has committed, so an expectation on count() or text() straight after a routine also proves
  // that the routine left nothing uncommitted.
  std::int64_t count(std::string_view sql) { return seed().count(sql); }
  std::optional<std::string> text(std::string_view sql) { return seed().text(sql); }

  // The defaults name the scope that most tests change. The failure cases pass their own pair to
  // reach an unlinked shop or a link without a row.
  std::expected<SyncPreferences, SyncErrorCode> load(std::string_view account = "a1",
                                                     std::string_view shop = "s1") {
    return load_sync_preferences(store(), account, shop);
  }
};

// ---------------------------------------------------------------- read

TEST(SyncPreferencesRead, NewRowReadsAsItsDefaults) {
  PreferencesDatabase prefs;
  ASSERT_TRUE(prefs.ready());
  auto loaded = prefs.load();
  ASSERT_TRUE(loaded) << static_cast<int>(loaded.error());
  // The interval, the three flags and updated_at come from the seed script. The script gives no
  // retention and no planned time, so 24 and null are what the table itself fills in. The whole
  // text is compared, so key order and spacing are part of the contract.
  EXPECT_EQ(serialize_sync_preferences(*loaded),
            R"({"accountId":"a1","shopId":"s1","intervalMinutes":30,"syncOnLaunch":true,)"
            R"("syncOnReconnect":true,"mcpLogRetentionHours":24,"sensitiveMirrorEnabled":true,)"
            R"("nextRunAt":null,"updatedAt":"2024-01-01 00:00:00"})");
}

// Every case gets a fresh database and changes one row with plain SQL, past the validation that a
// save would apply. The read is expected to pass the stored numbers on without clamping or
// rejecting them.
TEST(SyncPreferencesRead, StoredValuesAreTakenAsTheyAre) {
  struct Case {
    const char* name;
    const char* update;
    // True for the case whose flags are 2, -1 and 7. These are neither 0 nor 1, so the update goes
    // through exec_unchecked instead of exec.
    bool unchecked;
    // Filled by position: account, shop, interval, launch, reconnect, retention, mirror, planned
    // time, update time. In the second case the values 1440, true, false, 720, true therefore mean
    // that only the reconnect flag was turned off.
    SyncPreferences expected;
  };
  const Case cases[] = {
      {"flags off, logs kept forever, no schedule",
       "UPDATE sync_preferences SET interval_minutes = 0, sync_on_launch = 0,"
       " sync_on_reconnect = 0, mcp_log_retention_hours = -1, sensitive_mirror_enabled = 0,"
       " next_run_at = '2030-01-01T00:00:00.000Z' WHERE account_id = 'a1' AND shop_id = 's1'",
       false,
       {"a1", "s1", 0, false, false, -1, false, "2030-01-01T00:00:00.000Z",
        "2024-01-01 00:00:00"}},
      {"largest interval and retention",
       "UPDATE sync_preferences SET interval_minutes = 1440, mcp_log_retention_hours = 720,"
       " sync_on_reconnect = 0 WHERE account_id = 'a1' AND shop_id = 's1'",
       false,
       {"a1", "s1", 1440, true, false, 720, true, std::nullopt, "2024-01-01 00:00:00"}},
      {"any non-zero flag is true",
       "UPDATE sync_preferences SET sync_on_launch = 2, sync_on_reconnect = -1,"
       " sensitive_mirror_enabled = 7 WHERE account_id = 'a1' AND shop_id = 's1'",
       true,
       {"a1", "s1", 30, true, true, 24, true, std::nullopt, "2024-01-01 00:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesDatabase prefs;
    ASSERT_TRUE(prefs.ready());
    // The choice is made per case so that the ordinary updates still run under exec and would fail
    // there if the schema stopped accepting them.
    if (c.unchecked) {
      prefs.exec_unchecked(c.update);
    } else {
      prefs.exec(c.update);
    }
    auto loaded = prefs.load();
    ASSERT_TRUE(loaded) << static_cast<int>(loaded.error());
    // Compares every field at once. updated_at is still the seeded time because a plain UPDATE
    // that does not name the column leaves it alone.
    EXPECT_EQ(*loaded, c.expected);
  }
}

// Runs without a database, since serializing needs nothing but the struct. It covers what the
// default row does not show: false flags, a negative retention, a planned time that is present,
// and a character that needs escaping.
TEST(SyncPreferencesRead, JsonWritesRetentionMinusOneAndThePlannedTime) {
  // The quote inside the shop id must come out as \" in the JSON, or the text would end early and
  // the document would not parse.
  const SyncPreferences preferences{"a1", "s\"1", 0, false, true, -1, false,
                                    "2030-01-01T00:00:00.000Z", "2024-01-01 00:00:00"};
  EXPECT_EQ(serialize_sync_preferences(preferences),
            R"({"accountId":"a1","shopId":"s\"1","intervalMinutes":0,"syncOnLaunch":false,)"
            R"("syncOnReconnect":true,"mcpLogRetentionHours":-1,"sensitiveMirrorEnabled":false,)"
            R"("nextRunAt":"2030-01-01T00:00:00.000Z","updatedAt":"2024-01-01 00:00:00"})");
}

// Separates two kinds of failure. A pair that is not linked gives ShopNotAvailable, while a linked
// pair whose row is absent or unreadable gives Database. In neither case may the caller receive 30
// minutes or 24 hours as if they had been stored.
TEST(SyncPreferencesRead, FailuresNeverMakeUpDefaults) {
  struct Case {
    const char* name;
    // The damaging updates filter on the shop alone, so they also hit a2's row for s1; the read
    // under test is a1's. A word such as 'thirty' has no numeric form, so SQLite keeps it as text,
    // and 24.5 stays a real because it would lose its fraction as an integer.
    const char* damage;  // nullptr for none
    const char* account;
    const char* shop;
    // s2 exists but a2 has no link to it, hence ShopNotAvailable. s3 is linked to a1 and merely
    // lacks preferences, hence Database.
    SyncErrorCode code;
  };
  const Case cases[] = {
      {"shop of another account", nullptr, "a2", "s2", SyncErrorCode::ShopNotAvailable},
      {"linked without a row", nullptr, "a1", "s3", SyncErrorCode::Database},
      {"interval stored as text",
       "UPDATE sync_preferences SET interval_minutes = 'thirty' WHERE shop_id = 's1'", "a1", "s1",
       SyncErrorCode::Database},
      {"retention stored as a real",
       "UPDATE sync_preferences SET mcp_log_retention_hours = 24.5 WHERE shop_id = 's1'", "a1",
       "s1", SyncErrorCode::Database},
      {"flag stored as text",
       "UPDATE sync_preferences SET sync_on_launch = 'yes' WHERE shop_id = 's1'", "a1", "s1",
       SyncErrorCode::Database},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesDatabase prefs;
    ASSERT_TRUE(prefs.ready());
    // The first two cases need no damage because the seeded scopes already lack the link or the
    // row.
    if (c.damage) prefs.exec_unchecked(c.damage);
    auto loaded = prefs.load(c.account, c.shop);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.code);
    // An early return must not leave the store's connection inside a transaction, because SQLite
    // refuses a nested BEGIN and the next routine on that connection would fail.
    EXPECT_FALSE(prefs.store_db().in_transaction());
  }
}

// ---------------------------------------------------------------- revision

TEST(SyncPreferencesRevision, BumpRaisesOneScopeAndCommitsWithTheCaller) {
  PreferencesDatabase prefs;
  ASSERT_TRUE(prefs.ready());
  // The store's own connection, with no transaction open. Each bump below therefore commits by
  // itself and is visible to count() on the other connection.
  Database& db = prefs.store_db();
  ASSERT_TRUE(bump_sync_revision(db, "a1", "s1"));
  ASSERT_TRUE(bump_sync_revision(db, "a1", "s1"));
  // Seeded rows start at revision 0, so two bumps give 2. A bump that wrote a fixed value instead
  // of adding one would show here as 1.
  EXPECT_EQ(prefs.count("SELECT revision FROM sync_preferences WHERE account_id = 'a1'"
                        " AND shop_id = 's1'"),
            2);
  // The new time comes from the clock, so the test can only require that it differs from the
  // seeded one.
  EXPECT_NE(prefs.text("SELECT updated_at FROM sync_preferences WHERE account_id = 'a1'"
                       " AND shop_id = 's1'"),
            "2024-01-01 00:00:00");
  // The remaining rows are a1/s2, which shares the account, and a2/s1, which shares the shop. A
  // statement that dropped either filter would raise one of them and make the sum non-zero.
  EXPECT_EQ(prefs.count("SELECT SUM(revision) FROM sync_preferences"
                        " WHERE NOT (account_id = 'a1' AND shop_id = 's1')"),
            0);
  // Counts changed times over the whole table, so exactly one row may have a new updated_at.
  EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM sync_preferences"
                        " WHERE updated_at <> '2024-01-01 00:00:00'"),
            1);

  // A scope without a row: success, nothing changes.
  ASSERT_TRUE(bump_sync_revision(db, "a1", "s3"));
  // The bump is an update and not an insert: a missing row stays missing, and the caller is not
  // told that nothing matched.
  EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM sync_preferences WHERE shop_id = 's3'"), 0);

  // Rolled back with the caller's transaction.
  {
    // The bump has to work inside a transaction that the caller already holds. The block ends
    // without a commit, so the third bump is undone and the revision reads 2 again, not 3.
    auto tx = Transaction::begin(db, TransactionMode::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(bump_sync_revision(db, "a1", "s1"));
  }
  EXPECT_EQ(prefs.count("SELECT revision FROM sync_preferences WHERE account_id = 'a1'"
                        " AND shop_id = 's1'"),
            2);
}

// ---------------------------------------------------------------- due shop

TEST(SyncPreferencesDueShop, TheMostRecentlySelectedQualifyingShop) {
  // Each case starts from the seeded rows, with s1 and s2 both due by schedule and both syncing on
  // launch. What they lack is a selection time, and without one a shop does not qualify in either
  // mode.
  struct Case {
    const char* name;
    // Most updates filter on the shop alone, so a2's link to s1 is selected as well; the query
    // must still answer for a1. Times relative to 'now' keep a margin of at least a minute, so the
    // result does not depend on how long the setup takes.
    const char* setup;
    // False asks by schedule: a planned time that has passed, or an interval above 0 with nothing
    // planned. True asks for a launch, where the launch flag decides and the schedule is ignored,
    // so a shop with interval 0 and a plan for tomorrow still qualifies.
    bool launch;
    // Empty means that no shop qualifies. In "due but never selected", s1 is switched off while s2
    // keeps interval 30 without a plan; s2 would be due, but it has no selection time, so the
    // answer is empty. With 'soon' as the plan the answer is empty too: an unreadable plan does
    // not count as an absent one, which interval 30 would make due at once.
    std::optional<std::string> expected;
  };
  // Both shops start with interval 30, no planned time, sync on launch, and
  // no selection time.
  const Case cases[] = {
      {"selected, planned time passed",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET next_run_at ="
       " strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 minute') WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET interval_minutes = 0 WHERE shop_id = 's2';",
       false,
       "s1"},
      {"selected, planned time ahead",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET next_run_at ="
       " strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 minute') WHERE shop_id = 's1';",
       false,
       std::nullopt},
      {"interval without a planned time is due at once",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET interval_minutes = 60 WHERE shop_id = 's1';",
       false,
       "s1"},
      {"interval 0 without a planned time is never due",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET interval_minutes = 0 WHERE shop_id = 's1';",
       false,
       std::nullopt},
      {"interval 0 with a passed planned time is due",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET interval_minutes = 0,"
       " next_run_at = '2024-01-01T00:00:00.000Z' WHERE shop_id = 's1';",
       false,
       "s1"},
      {"planned time in SQL's own form",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET next_run_at = '2000-01-01 00:00:00' WHERE shop_id = 's1';",
       false,
       "s1"},
      {"planned time that is not a date-time",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET next_run_at = 'soon' WHERE shop_id = 's1';",
       false,
       std::nullopt},
      {"due but never selected",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET interval_minutes = 0, sync_on_launch = 0"
       " WHERE shop_id = 's1';",
       false,
       std::nullopt},
      {"never selected, not even at launch",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET interval_minutes = 0, sync_on_launch = 0"
       " WHERE shop_id = 's1';",
       true,
       std::nullopt},
      {"two selected and due: the later selection",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE account_shops SET last_selected_at = '2024-01-02 10:00:00' WHERE shop_id = 's2';",
       false,
       "s2"},
      {"the later selection is not due",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE account_shops SET last_selected_at = '2024-01-02 10:00:00' WHERE shop_id = 's2';"
       "UPDATE sync_preferences SET interval_minutes = 0 WHERE shop_id = 's2';",
       false,
       "s1"},
      {"launch ignores the schedule",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET interval_minutes = 0,"
       " next_run_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 day') WHERE shop_id = 's1';",
       true,
       "s1"},
      {"launch skips a due shop that does not sync on launch",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET sync_on_launch = 0, next_run_at = '2000-01-01 00:00:00'"
       " WHERE shop_id = 's1';",
       true,
       std::nullopt},
      {"the schedule ignores the launch flag",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's1';"
       "UPDATE sync_preferences SET sync_on_launch = 0 WHERE shop_id = 's1';",
       false,
       "s1"},
      {"another account's selected shop",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00'"
       " WHERE account_id = 'a2';",
       true,
       std::nullopt},
      {"selected link without preferences",
       "UPDATE account_shops SET last_selected_at = '2024-01-01 10:00:00' WHERE shop_id = 's3';",
       true,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesDatabase prefs;
    ASSERT_TRUE(prefs.ready());
    prefs.exec(c.setup);
    auto due = due_shop_for_scheduled_sync(prefs.store(), "a1", c.launch);
    // Having no shop to sync is a success that holds an empty optional. The outer result must be
    // checked first, or a database failure would be confused with having nothing to do.
    ASSERT_TRUE(due) << static_cast<int>(due.error());
    // With s1 selected on the 1st and s2 on the 2nd, s2 wins while it is due. Once its interval is
    // 0 the answer falls back to s1, so qualification is tested before the selection times are
    // compared.
    EXPECT_EQ(*due, c.expected);
  }
}

// ---------------------------------------------------------------- log pruning

// Logs of a1/s1 named by age; a1/s2 holds one very old log that no pruning
// of s1 may touch.
constexpr std::string_view kLogs = R"sql(
INSERT INTO mcp_request_log_projections (account_id, shop_id, id, is_success, payload_hash,
                                         remote_created_at, remote_updated_at,
                                         retention_expires_at)
SELECT 'a1', shop, id, 1, 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa',
       created, created, expires
FROM (
  SELECT 's1' AS shop, 'fresh' AS id,
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-2 hours') AS created,
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 day') AS expires
  UNION ALL SELECT 's1', 'expired', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-2 hours'),
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-1 minute')
  UNION ALL SELECT 's1', 'day_old', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-25 hours'),
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 day')
  UNION ALL SELECT 's1', 'week_old', strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-200 hours'),
         strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 day')
  UNION ALL SELECT 's1', 'unreadable', 'long ago', 'never'
  UNION ALL SELECT 's2', 'ancient', '2000-01-01T00:00:00Z', '2000-01-02T00:00:00Z'
);
)sql";

// Lists a1's log ids for one shop as the seeding connection sees them, which means after the
// pruning has committed. Sorting by id lets callers compare against a plain sorted list.
std::vector<std::string> remaining_logs(PreferencesDatabase& prefs, std::string_view shop) {
  std::vector<std::string> ids;
  auto stmt = prefs.seed().db().prepare(
      "SELECT id FROM mcp_request_log_projections WHERE account_id = 'a1' AND shop_id = ?"
      " ORDER BY id");
  // A non-fatal check followed by a return, because the fatal ASSERT macros can only be used in
  // functions that return void.
  EXPECT_TRUE(stmt);
  if (!stmt) return ids;
  // Parameters are numbered from 1, while the result column read below is numbered from 0.
  stmt->bind(1, shop);
  // A step that fails is treated as Done, so the loop ends and the caller compares whatever was
  // collected up to then.
  while (stmt->step().value_or(StepResult::Done) == StepResult::Row) {
    // The id is copied into a string of its own, since SQLite keeps a row's column text valid only
    // until the next step.
    ids.emplace_back(stmt->row().text(0));
  }
  return ids;
}

// Two rules decide: a log goes when its own expiry time has passed or when it is older than the
// retention. -1 turns both off and 0 removes everything.
TEST(SyncPreferencesPruning, RetentionDecidesWhichLogsGo) {
  struct Case {
    std::int64_t hours;
    // Holds either the number of deleted logs or the error, so one comparison covers success and
    // refusal alike.
    std::expected<std::uint64_t, SyncErrorCode> deleted;
    // Worked for 24 hours: "expired" goes by its expiry a minute ago, "day_old" (25 hours) and
    // "week_old" (200 hours) go by age, which makes 3. At 168 hours "day_old" stays and 2 go; at
    // 720 only "expired" goes.
    std::vector<std::string> kept;
  };
  // Written in id order to match the sorted query. "unreadable" has times that cannot be parsed,
  // so no age or expiry applies to it, and it leaves only when retention is 0.
  const std::vector<std::string> all = {"day_old", "expired", "fresh", "unreadable", "week_old"};
  const Case cases[] = {
      {-1, 0u, all},
      {0, 5u, {}},
      {24, 3u, {"fresh", "unreadable"}},
      {168, 2u, {"day_old", "fresh", "unreadable"}},
      {720, 1u, {"day_old", "fresh", "unreadable", "week_old"}},
      {48, std::unexpected(SyncErrorCode::InvalidRequest), all},
      {1, std::unexpected(SyncErrorCode::InvalidRequest), all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hours);
    PreferencesDatabase prefs;
    ASSERT_TRUE(prefs.ready());
    prefs.exec(kLogs);
    // A daily statistics row in the same scope. Pruning is about request logs, so this row must
    // survive even retention 0.
    prefs.seed().seed_row("mcp_request_daily_stat_projections", "a1", "s1", "d1");
    EXPECT_EQ(prune_mcp_request_logs(prefs.store_db(), "a1", "s1", c.hours), c.deleted);
    EXPECT_EQ(remaining_logs(prefs, "s1"), c.kept);
    // The log of s2 dates from 2000 and would fall under every finite retention, so it shows at
    // once if the shop filter is lost.
    EXPECT_EQ(remaining_logs(prefs, "s2"), std::vector<std::string>{"ancient"});
    EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM mcp_request_daily_stat_projections"), 1);
  }
}

// ---------------------------------------------------------------- change

TEST(SyncPreferencesChange, ValuesOutsideTheirSetsAreRefused) {
  // The accepted rows between them use each permitted interval (0, 10, 30, 60, 1440) and each
  // permitted retention (-1, 0, 24, 168, 720).
  struct Case {
    std::int64_t interval;
    std::int64_t retention;
    bool accepted;
  };
  // Each refused pair has exactly one bad value next to a good one, so a refusal can be traced to
  // that value. 15 and 48 lie inside the overall ranges, which shows that membership of a set is
  // checked and not just the bounds.
  const Case cases[] = {
      {0, -1, true},    {10, 0, true},   {30, 24, true},   {60, 168, true},
      {1440, 720, true}, {15, 24, false}, {30, 48, false}, {-1, 24, false},
      {30, -2, false},  {1441, 24, false}, {30, 721, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " minutes, " << c.retention << " hours");
    // By position: interval, sync on launch, sync on reconnect, retention, mirror. The flags take
    // no part in validation here.
    const SyncPreferencesUpdate update{c.interval, true, true, c.retention, true};
    auto checked = validate_sync_preferences_update(update);
    EXPECT_EQ(checked.has_value(), c.accepted);
    if (!checked) {
      EXPECT_EQ(checked.error(), SyncErrorCode::InvalidRequest);
    }
  }

  // Refused before anything is written.
  PreferencesDatabase prefs;
  ASSERT_TRUE(prefs.ready());
  auto saved = save_sync_preferences(prefs.store(), "a1", "s1",
                                     SyncPreferencesUpdate{15, false, false, 24, true});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), SyncErrorCode::InvalidRequest);
  // The refused update asked for both sync flags off. All three seeded rows must still have
  // interval 30, launch on and revision 0, so neither the values nor the counter moved.
  EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM sync_preferences WHERE revision = 0"
                        " AND interval_minutes = 30 AND sync_on_launch = 1"),
            3);
}

TEST(SyncPreferencesChange, SavedRowIsTheAnswerAndPlansTheNextRun) {
  PreferencesDatabase prefs;
  ASSERT_TRUE(prefs.ready());
  auto saved = save_sync_preferences(prefs.store(), "a1", "s1",
                                     SyncPreferencesUpdate{60, false, true, 168, true});
  ASSERT_TRUE(saved) << static_cast<int>(saved.error());
  auto loaded = prefs.load();
  ASSERT_TRUE(loaded);
  // The saved result must equal what a separate read returns afterwards, including the planned
  // time and updated_at, which the caller did not supply.
  EXPECT_EQ(*saved, *loaded);
  EXPECT_EQ(saved->interval_minutes, 60);
  EXPECT_FALSE(saved->sync_on_launch);
  EXPECT_TRUE(saved->sync_on_reconnect);
  EXPECT_EQ(saved->mcp_log_retention_hours, 168);
  EXPECT_NE(saved->updated_at, "2024-01-01 00:00:00");

  // Now plus the interval, in the fixed UTC form with milliseconds.
  ASSERT_TRUE(saved->next_run_at);
  // The pattern matches a form such as 2030-01-01T00:00:00.000Z. The query below only checks the
  // moment, so the text form needs a check of its own.
  EXPECT_TRUE(std::regex_match(*saved->next_run_at,
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
      << *saved->next_run_at;
  // julianday counts days, so the difference times 1440 is in minutes. Half a minute after the
  // save it is 59.5, and abs(59.5 - 60) is 0.5, inside the one minute allowed for slow runs.
  EXPECT_EQ(prefs.count("SELECT abs((julianday(next_run_at) - julianday('now')) * 1440 - 60) < 1"
                        " FROM sync_preferences WHERE account_id = 'a1' AND shop_id = 's1'"),
            1);
  // One save raises the revision once, although it changes several columns and also prunes logs.
  EXPECT_EQ(prefs.count("SELECT revision FROM sync_preferences WHERE account_id = 'a1'"
                        " AND shop_id = 's1'"),
            1);
  // A save records the time of its pruning for its own scope, even when there were no logs to
  // delete.
  EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM sync_preferences"
                        " WHERE mcp_log_last_pruned_at IS NOT NULL"),
            1);

  // Interval 0 plans nothing.
  auto unplanned = save_sync_preferences(prefs.store(), "a1", "s1",
                                         SyncPreferencesUpdate{0, true, true, 24, true});
  ASSERT_TRUE(unplanned);
  // The first save left a planned time in this row, so the second has to clear it. Leaving it in
  // place would let the schedule start a sync that the user has switched off, since a passed plan
  // is due even at interval 0.
  EXPECT_EQ(unplanned->next_run_at, std::nullopt);
  EXPECT_EQ(prefs.count("SELECT revision FROM sync_preferences WHERE account_id = 'a1'"
                        " AND shop_id = 's1'"),
            2);
  // Other scopes keep their rows.
  EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM sync_preferences WHERE revision = 0"
                        " AND interval_minutes = 30 AND next_run_at IS NULL"),
            2);
}

TEST(SyncPreferencesChange, SavingPrunesLogsWithTheNewRetention) {
  PreferencesDatabase prefs;
  ASSERT_TRUE(prefs.ready());
  prefs.exec(kLogs);
  // The new retention of 0 takes effect within the save itself. Had the previous value of 24 been
  // used, "fresh" and "unreadable" would have stayed.
  ASSERT_TRUE(save_sync_preferences(prefs.store(), "a1", "s1",
                                    SyncPreferencesUpdate{30, true, true, 0, true}));
  EXPECT_TRUE(remaining_logs(prefs, "s1").empty());
  EXPECT_EQ(remaining_logs(prefs, "s2"), std::vector<std::string>{"ancient"});
}

constexpr std::string_view kCheckpoints = R"sql(
INSERT INTO sync_checkpoints (account_id, shop_id, resource, checkpoint_cursor, resume_cursor,
                              watermark, snapshot_at, last_remote_updated_at, last_remote_id,
                              last_success_at)
SELECT account_id, shop_id, resource, 'c', 'r', 'w', 's', '2024-01-01T00:00:00.000Z', '9',
       '2024-01-02T00:00:00.000Z'
FROM (SELECT 'a1' AS account_id, 's1' AS shop_id, 'customers' AS resource
      UNION ALL SELECT 'a1', 's1', 'baskets'
      UNION ALL SELECT 'a1', 's1', 'products'
      UNION ALL SELECT 'a2', 's1', 'customers');
)sql";

// Checkpoints of a1/s1 whose positions are all cleared, in name order.
std::string reset_checkpoints(PreferencesDatabase& prefs) {
  // A resource is listed only when all six position columns are NULL, so a partial reset does not
  // count. The sorted subquery feeds group_concat in name order, and COALESCE turns the NULL it
  // gives for no rows into an empty text. "<null>" matches no expectation, so a missing result
  // cannot pass as "nothing reset".
  return prefs
      .text(
          "SELECT COALESCE(group_concat(resource, ','), '') FROM (SELECT resource"
          " FROM sync_checkpoints WHERE account_id = 'a1' AND shop_id = 's1'"
          " AND checkpoint_cursor IS NULL AND resume_cursor IS NULL AND watermark IS NULL"
          " AND snapshot_at IS NULL AND last_remote_updated_at IS NULL"
          " AND last_remote_id IS NULL ORDER BY resource)")
      .value_or("<null>");
}

// The reset depends on the change and not on the requested value: saving "on" over "on" must not
// restart a sync. The routine therefore needs the stored flag from before its own update.
TEST(SyncPreferencesChange, TurningTheMirrorOnRestartsCustomersAndBaskets) {
  struct Case {
    const char* name;
    bool stored;
    bool requested;
    // In the one case with a reset, "products" keeps its position although it belongs to the same
    // scope.
    std::string reset;
  };
  const Case cases[] = {
      {"off to on", false, true, "baskets,customers"},
      {"on to on", true, true, ""},
      {"on to off", true, false, ""},
      {"off to off", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesDatabase prefs;
    ASSERT_TRUE(prefs.ready());
    prefs.exec(kCheckpoints);
    // The seed script turns the mirror on for every scope, so the cases that start from "off" must
    // switch it off first.
    if (!c.stored) prefs.exec("UPDATE sync_preferences SET sensitive_mirror_enabled = 0");
    auto saved = save_sync_preferences(prefs.store(), "a1", "s1",
                                       SyncPreferencesUpdate{30, true, true, 24, c.requested});
    ASSERT_TRUE(saved) << static_cast<int>(saved.error());
    EXPECT_EQ(saved->sensitive_mirror_enabled, c.requested);
    EXPECT_EQ(reset_checkpoints(prefs), c.reset);
    // Success times stay, and another account's checkpoint keeps its place.
    EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM sync_checkpoints"
                          " WHERE last_success_at IS NOT NULL"),
              4);
    // a2 has a customers checkpoint for the same shop. Its cursor must remain 'c' even when a1's
    // customers restart.
    EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM sync_checkpoints WHERE account_id = 'a2'"
                          " AND checkpoint_cursor = 'c'"),
              1);
  }
}

// A save either applies its settings, planned time, revision and pruning together or leaves all of
// them untouched. The first part fails on the scope, the second after the row has already been
// written.
TEST(SyncPreferencesChange, FailuresRollEverythingBack) {
  struct Case {
    const char* name;
    const char* account;
    const char* shop;
    SyncErrorCode code;
  };
  const Case cases[] = {
      {"shop of another account", "a2", "s2", SyncErrorCode::ShopNotAvailable},
      {"linked without a row", "a1", "s3", SyncErrorCode::Database},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreferencesDatabase prefs;
    ASSERT_TRUE(prefs.ready());
    prefs.exec(kLogs);
    auto saved = save_sync_preferences(prefs.store(), c.account, c.shop,
                                       SyncPreferencesUpdate{0, false, false, 0, false});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), c.code);
    EXPECT_FALSE(prefs.store_db().in_transaction());
    // Six logs are seeded, five for s1 and one for s2. The request carries retention 0, so any
    // pruning that reached a1's shops would lower the count.
    EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM mcp_request_log_projections"), 6);
  }

  // A failure after the update (here the read-back of a row whose text
  // cannot be read) leaves the row and the logs as they were.
  PreferencesDatabase prefs;
  ASSERT_TRUE(prefs.ready());
  prefs.exec(kLogs);
  // The trigger fires when the save updates interval_minutes and replaces updated_at with a blob,
  // which the read-back rejects. Its own update does not name interval_minutes, so it does not
  // fire itself again.
  prefs.exec(R"sql(
CREATE TRIGGER damage_updated_at AFTER UPDATE OF interval_minutes ON sync_preferences
BEGIN
  UPDATE sync_preferences SET updated_at = X'00'
  WHERE account_id = NEW.account_id AND shop_id = NEW.shop_id;
END;
)sql");
  auto saved = save_sync_preferences(prefs.store(), "a1", "s1",
                                     SyncPreferencesUpdate{0, false, false, 0, false});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), SyncErrorCode::Database);
  // The save had asked for interval 0 and the mirror off. Finding all three rows with the seeded
  // values shows that the update was rolled back after it had run.
  EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM sync_preferences WHERE revision = 0"
                        " AND interval_minutes = 30 AND sensitive_mirror_enabled = 1"),
            3);
  // Retention 0 would have removed the five logs of s1, so a count of 6 shows that no deletion
  // outlived the failed save.
  EXPECT_EQ(prefs.count("SELECT COUNT(*) FROM mcp_request_log_projections"), 6);
}

TEST(SyncPreferencesChange, ClearingTheMirrorEmptiesOnlyTheScopesSealedIdentity) {
  PreferencesDatabase prefs;
  ASSERT_TRUE(prefs.ready());
  // Both shops of a1 get a customer and an order, so the clearing of s1 can be told apart from a
  // clearing of the whole account.
  for (const char* shop : {"s1", "s2"}) {
    prefs.seed().seed_row("customer_projections", "a1", shop, "c1");
    prefs.seed().seed_row("order_projections_v2", "a1", shop, "o1");
  }
  // The updates have no filter, so both shops start with a payload and a key version in both
  // tables. The test looks at whether the columns are NULL and does not open the payload.
  prefs.exec(R"sql(
UPDATE customer_projections SET buyer_identity_secure_payload = zeroblob(64),
                                buyer_identity_secure_key_version = 1;
UPDATE order_projections_v2 SET secure_payload = zeroblob(64), secure_key_version = 1;
)sql");

  ASSERT_TRUE(clear_buyer_identity_mirror(prefs.store(), "a1", "s1"));
  // Lists the shops that still hold either column. If the payload were cleared but the key version
  // left behind, s1 would appear here too.
  EXPECT_EQ(prefs.text("SELECT group_concat(shop_id) FROM customer_projections"
                       " WHERE buyer_identity_secure_payload IS NOT NULL"
                       " OR buyer_identity_secure_key_version IS NOT NULL"),
            "s2");
  EXPECT_EQ(prefs.text("SELECT group_concat(shop_id) FROM order_projections_v2"
                       " WHERE secure_payload IS NOT NULL OR secure_key_version IS NOT NULL"),
            "s2");

  // Clearing again finds nothing left and still succeeds; an unlinked shop
  // is refused.
  EXPECT_TRUE(clear_buyer_identity_mirror(prefs.store(), "a1", "s1"));
  // Success with nothing to clear is meant for linked shops. a2 has no link to s2, so the
  // membership check must answer before any row is looked for.
  auto refused = clear_buyer_identity_mirror(prefs.store(), "a2", "s2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::ShopNotAvailable);
}

}  // namespace
}  // namespace qv::storage
