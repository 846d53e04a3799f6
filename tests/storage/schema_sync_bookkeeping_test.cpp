// Tenant root, sync settings, run bookkeeping and sealed mirror tables of
// the account database: their constraints, the cascade from the tenant root
// and the data steps of the migrations that change their rows.

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace qv::storage {
namespace {

using test::check_constraint_case;
using test::exec_ok;
using test::fresh_db;
using test::migrate;
using test::migrations_through;
using test::scalar;
using test::text_of;

// The migrations that come before `version`.
std::span<const Migration> migrations_before(std::int64_t version) {
  // The scan stops at the first version that is not below the argument, so the result is a correct
  // prefix only while account_migrations() lists its entries in ascending version order.
  const auto all = account_migrations();
  std::size_t n = 0;
  while (n < all.size() && all[n].version < version) ++n;
  // For 35 the prefix ends with the newest migration whose version is below 35, even if the
  // numbering has gaps. A version above the last one yields the whole list, and one at or below
  // the first yields an empty span.
  return all.first(n);
}

// Account a2 is deliberately not linked to s2: the cases on unlinked shops use that pair, where
// both parents exist and just the link is absent. The empty name of s2 lets a later case insert a
// second empty name.
constexpr std::string_view kTenants = R"sql(
INSERT INTO accounts (id) VALUES ('a1'), ('a2');
INSERT INTO shops (id, name) VALUES ('s1', 'alpha'), ('s2', '');
INSERT INTO account_shops (account_id, shop_id) VALUES ('a1', 's1'), ('a1', 's2'), ('a2', 's1');
)sql";

// ---------------------------------------------------------------- constraints

struct ConstraintCase {
  // Shown through SCOPED_TRACE when the case fails, so it should tell the case apart from its
  // neighbours.
  std::string name;
  // May hold several statements separated by semicolons, as in the case that ends the active run
  // before it starts another.
  std::string sql;
  bool accepted;
};

// The text goes between the quotes unchanged, so it must not contain a single quote itself. The
// ids, keys and resource names used here meet that.
std::string literal(std::string_view text) { return "'" + std::string(text) + "'"; }

// Targets shop s2, which is linked to a1 but gets no preferences row from the fixture. A refusal
// therefore comes from the value under test and not from a row already present. The value is
// pasted as SQL, so a text value must arrive with its quotes.
std::string preference(std::string_view column, std::string_view value) {
  return "INSERT INTO sync_preferences (account_id, shop_id, " + std::string(column) +
         ") VALUES ('a1', 's2', " + std::string(value) + ")";
}

// Builds a run of account a1. Cases about a column other than status pass shop s2 and status
// 'failed', which keeps them clear of the one active run the fixture holds for s1. Unlike id, shop
// and status, the extra value is pasted as raw SQL, so 1.01 stays a number.
std::string run(std::string_view id, std::string_view shop, std::string_view status,
                std::string_view extra_column = {}, std::string_view extra_value = {}) {
  // TRIGGER is an SQL keyword, so the column name is written in double quotes wherever it appears.
  std::string columns = "id, account_id, shop_id, \"trigger\", status";
  std::string values = "'" + std::string(id) + "', 'a1', '" + std::string(shop) +
                       "', 'manual', '" + std::string(status) + "'";
  // Name and value are appended together so that both lists keep the same length and order.
  // Without an extra column the row relies on the defaults of the table.
  if (!extra_column.empty()) {
    columns += ", " + std::string(extra_column);
    values += ", " + std::string(extra_value);
  }
  return "INSERT INTO sync_runs (" + columns + ") VALUES (" + values + ")";
}

// Hangs the row on the fixture's 'run-active', which has no resource rows yet, so the insert meets
// no existing 'products' row. The value is raw SQL: NULL and -1 go in bare, while a phase name
// needs its own quotes.
std::string run_resource(std::string_view column, std::string_view value) {
  return "INSERT INTO sync_run_resources (run_id, resource, " + std::string(column) +
         ") VALUES ('run-active', 'products', " + std::string(value) + ")";
}

// The level is quoted here but the value is not, so callers pass 'paging' with quotes and -1
// without. The default level is one the table accepts, which leaves the tested column as the sole
// reason for a refusal.
std::string event(std::string_view column, std::string_view value,
                  std::string_view level = "warning") {
  return "INSERT INTO sync_events (run_id, account_id, shop_id, level, code, " +
         std::string(column) + ") VALUES ('run-active', 'a1', 's1', " + literal(level) +
         ", 'w', " + std::string(value) + ")";
}

// SQL for a text of `n` copies of the character with code point `code`.
std::string repeated(int n, int code) {
  // zeroblob(n) is n zero bytes and hex() writes each as the two characters 00, so replacing every
  // 00 leaves exactly n characters. With n = 64 and code 233, 128 zeros become 64 characters that
  // take 128 bytes in UTF-8, which tells a limit on characters from a limit on bytes.
  return "replace(hex(zeroblob(" + std::to_string(n) + ")), '00', char(" +
         std::to_string(code) + "))";
}

// Sixty-four lower-case hex digits, the form that record_key accepts; the key cases vary its
// length, its case or a single digit.
const std::string kKey = std::string(64, 'a');

// A record that the table accepts as it stands. A case overrides the one or two fields it is about
// with designated initializers, which must follow the declaration order. Each field holds SQL
// text, not a plain value, so strings carry their quotes and expressions such as zeroblob(57) can
// be used.
struct Canonical {
  std::string resource = "'products'";
  std::string key = literal(kKey);
  // This kind may occur many times per resource. 'singleton' may occur once per account, shop and
  // resource, so using it as the default would mix a second rule into the other cases.
  std::string kind = "'remote-id'";
  // The smallest accepted size. The largest is 16 * 1024 * 1024 + 58 = 16777274 bytes, and the
  // cases test one byte beyond either end.
  std::string envelope = "zeroblob(58)";
  // Kept as text so that a case can write 2147483648, one above the largest accepted version,
  // without passing through a C++ integer type.
  std::string key_version = "1";
  // The fixture has no run with this id and the record is still accepted, so seen_run_id need not
  // name an existing row of sync_runs. Its length is limited to 128 characters.
  std::string seen_run = "'run-1'";
  std::string tombstone = "0";

  // Account and shop are fixed to a1 and s1; a case for another shop has to write out its own
  // statement. The values are joined in the order of the column list, where tombstone comes before
  // the envelope, not in the order of the fields.
  std::string sql() const {
    return "INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
           " identity_kind, tombstone, payload_envelope, payload_key_version, seen_run_id)"
           " VALUES ('a1', 's1', " +
           resource + ", " + key + ", " + kind + ", " + tombstone + ", " + envelope + ", " +
           key_version + ", " + seen_run + ")";
  }
};

// The default resource 'pages' has no state row in the fixture, and 'backfill' is an accepted
// state, so the outcome depends on the column under test. The cases on the length of the resource
// name replace the third argument and pass a harmless NULL as the value.
std::string resource_state(std::string_view column, std::string_view value,
                           std::string_view resource = "'pages'") {
  return "INSERT INTO canonical_sync_resource_state (account_id, shop_id, resource, state, " +
         std::string(column) + ") VALUES ('a1', 's1', " + std::string(resource) +
         ", 'backfill', " + std::string(value) + ")";
}

// Gives each test a fully migrated database with one row in the main tables of a1 and s1.
// GoogleTest builds a new fixture object for every test, so rows added by one test are not seen by
// the next.
class SyncBookkeepingSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    migrate(db_, account_migrations());
    // The tenants go in before the bookkeeping rows because those refer to an existing link
    // between account and shop.
    exec_ok(db_, kTenants);
    // 'run-active' takes the single active place of a1 and s1, which is what the second queued,
    // running or waiting run collides with. 'run-done' shows that finished runs do not count. Shop
    // s2 stays without runs and preferences for the cases that need a free scope.
    exec_ok(db_, R"sql(
INSERT INTO sync_preferences (account_id, shop_id) VALUES ('a1', 's1');
INSERT INTO sync_runs (id, account_id, shop_id, "trigger", status)
  VALUES ('run-done', 'a1', 's1', 'manual', 'succeeded'),
         ('run-active', 'a1', 's1', 'scheduled', 'running');
INSERT INTO sync_checkpoints (account_id, shop_id, resource) VALUES ('a1', 's1', 'products');
)sql");
    // This row makes the case of a second singleton fail although its key differs. It shares its
    // key with the default Canonical, whose resource is 'products', so the same key may appear
    // under two resources.
    exec_ok(db_, Canonical{.resource = "'shop-profile'", .kind = "'singleton'"}.sql());
  }

  // Initialised when the fixture object is constructed, hence before SetUp() runs the migrations
  // on it.
  Database db_ = fresh_db();
};

// Limits are tested from both sides where possible, for example 1.0 accepted and 1.01 refused for
// progress, so that a bound that moves in either direction fails a case.
TEST_F(SyncBookkeepingSchema, ConstraintsAcceptAndRefuseAsDeclared) {
  // Several accepted cases insert the same id, such as 's3' or 'r2', or the same preferences
  // scope. The list thus depends on each case leaving no rows behind for the next, and a new case
  // should be written against the fixture's rows alone.
  const std::vector<ConstraintCase> cases = {
      // Shop names are unique only when not empty.
      {"shop name taken", "INSERT INTO shops (id, name) VALUES ('s3', 'alpha')", false},
      {"shop name empty again", "INSERT INTO shops (id, name) VALUES ('s3', '')", true},
      {"shop name free", "INSERT INTO shops (id, name) VALUES ('s3', 'beta')", true},
      {"shop archived flag 2", "INSERT INTO shops (id, is_archived) VALUES ('s3', 2)", false},
      {"link to unknown shop", "INSERT INTO account_shops (account_id, shop_id) VALUES ('a2', 'x')",
       false},
      {"link of unknown account",
       "INSERT INTO account_shops (account_id, shop_id) VALUES ('x', 's1')", false},

      {"preferences of an unlinked shop",
       "INSERT INTO sync_preferences (account_id, shop_id) VALUES ('a2', 's2')", false},
      {"interval 15", preference("interval_minutes", "15"), false},
      {"interval 0", preference("interval_minutes", "0"), true},
      {"interval 1440", preference("interval_minutes", "1440"), true},
      {"interval -10", preference("interval_minutes", "-10"), false},
      {"retention 48", preference("mcp_log_retention_hours", "48"), false},
      {"retention -1", preference("mcp_log_retention_hours", "-1"), true},
      {"retention 0", preference("mcp_log_retention_hours", "0"), true},
      {"retention 720", preference("mcp_log_retention_hours", "720"), true},
      {"retention -2", preference("mcp_log_retention_hours", "-2"), false},
      {"launch flag 2", preference("sync_on_launch", "2"), false},
      {"reconnect flag -1", preference("sync_on_reconnect", "-1"), false},
      {"buyer mirror flag 2", preference("sensitive_mirror_enabled", "2"), false},
      {"other mirror flag 2", preference("other_sensitive_mirror_enabled", "2"), false},
      {"revision -1", preference("revision", "-1"), false},
      {"run generation -1", preference("run_generation", "-1"), false},

      // At most one active run per account and shop.
      {"second queued run", run("r2", "s1", "queued"), false},
      {"second running run", run("r2", "s1", "running"), false},
      {"second waiting run", run("r2", "s1", "waiting_retry"), false},
      {"second finished run", run("r2", "s1", "failed"), true},
      {"active run of another shop", run("r2", "s2", "running"), true},
      {"active run once the first ended",
       "UPDATE sync_runs SET status = 'cancelled' WHERE id = 'run-active';\n" +
           run("r2", "s1", "running"),
       true},
      {"run of an unlinked shop",
       "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status)"
       " VALUES ('r2', 'a2', 's2', 'manual', 'failed')",
       false},
      {"run trigger unknown",
       "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status)"
       " VALUES ('r2', 'a1', 's2', 'push', 'failed')",
       false},
      {"run status unknown", run("r2", "s2", "done"), false},
      {"run progress 1.0", run("r2", "s2", "failed", "progress", "1.0"), true},
      {"run progress 1.01", run("r2", "s2", "failed", "progress", "1.01"), false},
      {"run progress -0.01", run("r2", "s2", "failed", "progress", "-0.01"), false},
      {"run generation 0", run("r2", "s2", "failed", "generation", "0"), false},
      {"run counter negative", run("r2", "s2", "failed", "downloaded_bytes", "-1"), false},
      {"run cancel flag 2", run("r2", "s2", "failed", "cancel_requested", "2"), false},

      {"resource total NULL", run_resource("total", "NULL"), true},
      {"resource total 0", run_resource("total", "0"), true},
      {"resource total -1", run_resource("total", "-1"), false},
      {"resource phase unknown", run_resource("phase", "'paused'"), false},
      {"resource warnings -1", run_resource("warning_count", "-1"), false},
      {"resource of an unknown run",
       "INSERT INTO sync_run_resources (run_id, resource) VALUES ('nope', 'products')", false},

      {"checkpoint protocol 0",
       "INSERT INTO sync_checkpoints (account_id, shop_id, resource, protocol_version)"
       " VALUES ('a1', 's1', 'pages', 0)",
       false},
      {"checkpoint generation -1",
       "INSERT INTO sync_checkpoints (account_id, shop_id, resource, generation)"
       " VALUES ('a1', 's1', 'pages', -1)",
       false},

      {"event level unknown", event("stage", "'paging'", "debug"), false},
      {"event page offset NULL", event("page_offset", "NULL"), true},
      {"event page offset 0", event("page_offset", "0"), true},
      {"event page offset -1", event("page_offset", "-1"), false},
      {"event affected -1", event("affected_records", "-1"), false},

      {"conflict status unknown",
       "INSERT INTO sync_conflicts (id, account_id, shop_id, resource, remote_id, local_operation,"
       " status) VALUES ('c1', 'a1', 's1', 'products', 'p1', 'update', 'closed')",
       false},

      {"record key 64 hex", Canonical{}.sql(), true},
      {"record key 63", Canonical{.key = literal(std::string(63, 'a'))}.sql(), false},
      {"record key 65", Canonical{.key = literal(std::string(65, 'a'))}.sql(), false},
      {"record key upper-case", Canonical{.key = literal(std::string(63, 'a') + "A")}.sql(), false},
      {"record key not hex", Canonical{.key = literal(std::string(63, 'a') + "g")}.sql(), false},
      {"envelope 57 bytes", Canonical{.envelope = "zeroblob(57)"}.sql(), false},
      {"envelope 16 MiB + 58", Canonical{.envelope = "zeroblob(16777274)"}.sql(), true},
      {"envelope 16 MiB + 59", Canonical{.envelope = "zeroblob(16777275)"}.sql(), false},
      {"envelope as text", Canonical{.envelope = repeated(60, 120)}.sql(), false},
      {"record key version 0", Canonical{.key_version = "0"}.sql(), false},
      {"record key version 2^31-1", Canonical{.key_version = "2147483647"}.sql(), true},
      {"record key version 2^31", Canonical{.key_version = "2147483648"}.sql(), false},
      {"record kind unknown", Canonical{.kind = "'guess'"}.sql(), false},
      {"record tombstone 2", Canonical{.tombstone = "2"}.sql(), false},
      {"record resource empty", Canonical{.resource = "''"}.sql(), false},
      // Character counts, not bytes: 64 two-byte characters fit.
      {"record resource 64 characters", Canonical{.resource = repeated(64, 233)}.sql(), true},
      {"record resource 65 characters", Canonical{.resource = repeated(65, 233)}.sql(), false},
      {"record seen run 128", Canonical{.seen_run = repeated(128, 120)}.sql(), true},
      {"record seen run 129", Canonical{.seen_run = repeated(129, 120)}.sql(), false},
      {"second singleton under another key",
       Canonical{.resource = "'shop-profile'", .key = literal(std::string(64, 'b')),
                 .kind = "'singleton'"}
           .sql(),
       false},
      {"many remote-id and content-hash records",
       Canonical{}.sql() + ";\n" + Canonical{.key = literal(std::string(64, 'b'))}.sql() + ";\n" +
           Canonical{.key = literal(std::string(64, 'c')), .kind = "'content-hash'"}.sql() + ";\n" +
           Canonical{.key = literal(std::string(64, 'd')), .kind = "'content-hash'"}.sql(),
       true},
      {"singleton of another shop",
       "INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
       " identity_kind, payload_envelope, payload_key_version, seen_run_id) VALUES ('a1', 's2',"
       " 'shop-profile', '" + kKey + "', 'singleton', zeroblob(58), 1, 'run-1')",
       true},

      {"state format 2", resource_state("canonical_format_version", "2"), false},
      {"state key version 0", resource_state("payload_key_version", "0"), false},
      {"state unknown",
       "INSERT INTO canonical_sync_resource_state (account_id, shop_id, resource, state)"
       " VALUES ('a1', 's1', 'pages', 'done')",
       false},
      {"state resource 64", resource_state("last_error_code", "NULL", repeated(64, 233)), true},
      {"state resource 65", resource_state("last_error_code", "NULL", repeated(65, 112)), false},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fatal failure inside the helper returns from the helper only. The macro passes it on and
    // ends the loop, so later cases do not run on a database in an unknown state.
    ASSERT_NO_FATAL_FAILURE(check_constraint_case(db_, c.sql, c.accepted));
  }
}

// The inserts name only the columns they have to, so whatever the queries read back from the
// others was filled in by the schema.
TEST_F(SyncBookkeepingSchema, DefaultsOfNewRows) {
  // The run resource and the event hang on 'run-active' from the fixture. Preferences, runs and
  // the checkpoint were inserted there with their defaults too, so they need no new rows.
  exec_ok(db_, R"sql(
INSERT INTO sync_run_resources (run_id, resource) VALUES ('run-active', 'products');
INSERT INTO sync_events (run_id, account_id, shop_id, level, code)
  VALUES ('run-active', 'a1', 's1', 'info', 'run_started');
INSERT INTO canonical_sync_resource_state (account_id, shop_id, resource, state)
  VALUES ('a1', 's1', 'pages', 'complete');
)sql");
  struct Case {
    std::string_view sql;
    std::string_view expected;
  };
  // json_array folds a row into one string, so a single comparison covers values and types: NULL
  // reads as null, and progress reads as 0.0 because it is stored as a real number. Queries
  // without a WHERE rely on the table holding exactly one row. access_json comes out as the quoted
  // string "{}" because it is plain text to json_array.
  const Case cases[] = {
      // The SQL default of the buyer identity mirror is off; only rows the
      // program creates turn it on.
      {"SELECT json_array(interval_minutes, sync_on_launch, sync_on_reconnect, next_run_at,"
       " revision, run_generation, mcp_log_retention_hours, mcp_log_last_pruned_at,"
       " sensitive_mirror_enabled, other_sensitive_mirror_enabled) FROM sync_preferences",
       "[30,1,1,null,0,0,24,null,0,0]"},
      {"SELECT json_array(generation, progress, records_changed, records_deleted,"
       " downloaded_bytes, cancel_requested) FROM sync_runs WHERE id = 'run-active'",
       "[1,0.0,0,0,0,0]"},
      {"SELECT json_array(phase, completed, total, pages_applied, warning_count)"
       " FROM sync_run_resources",
       R"(["waiting",0,null,0,0])"},
      {"SELECT json_array(protocol_version, generation, consecutive_failures)"
       " FROM sync_checkpoints",
       "[1,0,0]"},
      {"SELECT json_array(stage, affected_records, page_offset) FROM sync_events",
       R"(["resource_sync",0,null])"},
      {"SELECT json_array(canonical_format_version, payload_key_version)"
       " FROM canonical_sync_resource_state",
       "[1,1]"},
      {"SELECT json_array(access_json, last_selected_at) FROM account_shops"
       " WHERE account_id = 'a1' AND shop_id = 's1'",
       R"(["{}",null])"},
  };
  for (const auto& c : cases) {
    // EXPECT keeps going after a mismatch, so one run reports every wrong default, and the query
    // identifies which one it was.
    EXPECT_EQ(text_of(db_, c.sql), c.expected) << c.sql;
  }
}

// ---------------------------------------------------------------- cascade

// One row in every tenant table of this family for one account and shop.
void seed_scope(Database& db, std::string_view account, std::string_view shop) {
  const std::string a = literal(account);
  const std::string s = literal(shop);
  // The id has the form 'run-a1-s1', which keeps runs of different scopes apart. scope_counts()
  // builds the same text to find the run's resources, so the two must change together.
  const std::string run_id = literal("run-" + std::string(account) + "-" + std::string(shop));
  const std::string scope = a + ", " + s;
  // The run comes before its resources and events because they refer to it.
  exec_ok(db, "INSERT INTO sync_preferences (account_id, shop_id) VALUES (" + scope + ");\n"
              "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status) VALUES (" +
                  run_id + ", " + scope + ", 'manual', 'running');\n"
              "INSERT INTO sync_run_resources (run_id, resource) VALUES (" + run_id +
                  ", 'products');\n"
              "INSERT INTO sync_events (run_id, account_id, shop_id, level, code) VALUES (" +
                  run_id + ", " + scope + ", 'info', 'started');\n"
              "INSERT INTO sync_checkpoints (account_id, shop_id, resource) VALUES (" + scope +
                  ", 'products');\n"
              "INSERT INTO sync_conflicts (id, account_id, shop_id, resource, remote_id,"
              " local_operation) VALUES (" + literal("c-" + std::string(account) +
                  std::string(shop)) + ", " + scope + ", 'products', 'p1', 'update');\n"
              "INSERT INTO raw_records (account_id, shop_id, resource, remote_id, payload_json)"
              " VALUES (" + scope + ", 'products', 'p1', '{}');\n"
              "INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
              " identity_kind, payload_envelope, payload_key_version, seen_run_id) VALUES (" +
                  scope + ", 'products', '" + kKey + "', 'remote-id', zeroblob(58), 1, " +
                  run_id + ");\n"
              "INSERT INTO canonical_sync_resource_state (account_id, shop_id, resource, state)"
              " VALUES (" + scope + ", 'products', 'complete');\n"
              "INSERT INTO order_projections (account_id, shop_id, id, payload_json) VALUES (" +
                  scope + ", 'o1', '{}');\n"
              "INSERT INTO sync_tombstones (account_id, shop_id, resource, remote_id) VALUES (" +
                  scope + ", 'products', 'p0');\n");
}

// Every table here has account_id and shop_id columns, which scope_counts() filters on. A table
// added to this list also needs an insert in seed_scope(), or the expected count of one fails.
constexpr std::string_view kTenantTables[] = {
    "sync_preferences", "sync_runs",      "sync_checkpoints",       "sync_events",
    "sync_conflicts",   "raw_records",    "canonical_sync_records", "canonical_sync_resource_state",
    "order_projections", "sync_tombstones",
};

// Rows per table for one scope; run resources are counted through their run.
std::vector<std::int64_t> scope_counts(Database& db, std::string_view account,
                                       std::string_view shop) {
  const std::string where =
      " WHERE account_id = " + literal(account) + " AND shop_id = " + literal(shop);
  std::vector<std::int64_t> counts;
  for (auto table : kTenantTables) {
    counts.push_back(scalar(db, "SELECT count(*) FROM " + std::string(table) + where));
  }
  // Once the run is gone the inner query is empty and this count is zero, whether or not resource
  // rows were left behind.
  counts.push_back(scalar(
      db, "SELECT count(*) FROM sync_run_resources WHERE run_id IN (SELECT id FROM sync_runs" +
              where + ")"));
  // Looks the resources up by run id without going through sync_runs, so orphaned rows would still
  // be counted after the run has been deleted.
  counts.push_back(scalar(db, "SELECT count(*) FROM sync_run_resources WHERE run_id = 'run-" +
                                  std::string(account) + "-" + std::string(shop) + "'"));
  return counts;
}

// The three scopes overlap on purpose: a1/s2 shares the account and a2/s1 shares the shop with the
// link that is removed first. A cascade keyed on just one of the two columns would empty one of
// them as well.
TEST(SyncBookkeepingCascade, RemovingALinkRemovesOnlyThatScope) {
  Database db = fresh_db();
  migrate(db, account_migrations());
  exec_ok(db, kTenants);
  seed_scope(db, "a1", "s1");
  seed_scope(db, "a1", "s2");
  seed_scope(db, "a2", "s1");
  // The two extra entries stand for the two ways of counting run resources that scope_counts()
  // appends after the ten tables.
  const std::vector<std::int64_t> one(std::size(kTenantTables) + 2, 1);
  const std::vector<std::int64_t> none(std::size(kTenantTables) + 2, 0);

  exec_ok(db, "DELETE FROM account_shops WHERE account_id = 'a1' AND shop_id = 's1'");
  EXPECT_EQ(scope_counts(db, "a1", "s1"), none);
  EXPECT_EQ(scope_counts(db, "a1", "s2"), one);
  EXPECT_EQ(scope_counts(db, "a2", "s1"), one);

  // An account or a shop takes its links, and so their rows, with it.
  exec_ok(db, "DELETE FROM accounts WHERE id = 'a2'");
  EXPECT_EQ(scope_counts(db, "a2", "s1"), none);
  EXPECT_EQ(scope_counts(db, "a1", "s2"), one);
  exec_ok(db, "DELETE FROM shops WHERE id = 's2'");
  // This was the last link, since a1/s1 was removed directly and a2/s1 went with its account.
  EXPECT_EQ(scope_counts(db, "a1", "s2"), none);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM account_shops"), 0);
  // Account a1 remains although both of its links are gone: deletion runs from the parents to the
  // links and not back up.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM accounts"), 1);
}

// ---------------------------------------------------------------- migration data steps

constexpr std::string_view kPosition =
    R"(["cursor","resume","mark","snap","2024-05-01T00:00:00Z","r-9"])";
// Six nulls, one for each column that position_of() reads, so it must grow or shrink along with
// kPosition.
constexpr std::string_view kCleared = "[null,null,null,null,null,null]";
constexpr std::string_view kKept =
    R"([1,7,"2024-05-02 10:00:00","2024-05-03 10:00:00",2,"sync_completed_with_warnings","2000-01-01 00:00:00"])";

// Writes a value into every column that position_of() and kept_of() read, always for account a1.
// The values must match kPosition and kKept. The date of 2000 in updated_at lies far from the
// present, so a migration that touches the row is noticed.
void seed_checkpoint(Database& db, std::string_view shop, std::string_view resource) {
  exec_ok(db,
          "INSERT INTO sync_checkpoints (account_id, shop_id, resource, checkpoint_cursor,"
          " resume_cursor, watermark, snapshot_at, last_remote_updated_at, last_remote_id,"
          " schema_version, generation, last_success_at, last_attempt_at, consecutive_failures,"
          " error_code, updated_at) VALUES ('a1', " +
              literal(shop) + ", " + literal(resource) +
              ", 'cursor', 'resume', 'mark', 'snap', '2024-05-01T00:00:00Z', 'r-9', 1, 7,"
              " '2024-05-02 10:00:00', '2024-05-03 10:00:00', 2, 'sync_completed_with_warnings',"
              " '2000-01-01 00:00:00')");
}

// Reads the columns that say where a sync would continue. They are kept apart from those of
// kept_of() because a customer replay clears this half and must leave the other half as it was.
std::string position_of(Database& db, std::string_view shop, std::string_view resource) {
  return text_of(db,
                 "SELECT json_array(checkpoint_cursor, resume_cursor, watermark, snapshot_at,"
                 " last_remote_updated_at, last_remote_id) FROM sync_checkpoints"
                 " WHERE account_id = 'a1' AND shop_id = " +
                     literal(shop) + " AND resource = " + literal(resource));
}

std::string kept_of(Database& db, std::string_view shop, std::string_view resource) {
  return text_of(db,
                 "SELECT json_array(schema_version, generation, last_success_at, last_attempt_at,"
                 " consecutive_failures, error_code, updated_at) FROM sync_checkpoints"
                 " WHERE account_id = 'a1' AND shop_id = " +
                     literal(shop) + " AND resource = " + literal(resource));
}

// One migration run against two shops that differ in their mirror setting. The replayed flags say
// whether the customers checkpoint of that shop should lose its position.
struct ReplayCase {
  std::int64_t version;
  int s1_mirror;  // sensitive_mirror_enabled before the migration
  int s2_mirror;
  bool s1_replayed;
  bool s2_replayed;
};

TEST(SyncBookkeepingMigrations, CustomerReplaysFollowTheBuyerIdentityMirror) {
  // With s1 on and s2 off, version 29 clears the customers position of s1 alone, while version 30
  // clears both. Version 33 starts with the settings swapped and clears s2 alone, which shows that
  // the choice follows the setting and not the shop.
  const ReplayCase cases[] = {
      {29, 1, 0, true, false},
      {30, 1, 0, true, true},
      {33, 0, 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    Database db = fresh_db();
    // Stops just short of the migration under test, because its data step can only act on rows
    // that exist before it runs.
    migrate(db, migrations_before(c.version));
    exec_ok(db, kTenants);
    exec_ok(db,
            "INSERT INTO sync_preferences (account_id, shop_id, sensitive_mirror_enabled) VALUES"
            " ('a1', 's1', " + std::to_string(c.s1_mirror) + "), ('a1', 's2', " +
                std::to_string(c.s2_mirror) + ")");
    // The products checkpoint acts as a control: it has the same contents as the customers one and
    // should come through each of these migrations unchanged.
    for (auto shop : {"s1", "s2"}) {
      seed_checkpoint(db, shop, "customers");
      seed_checkpoint(db, shop, "products");
    }

    migrate(db, migrations_through(c.version));

    EXPECT_EQ(position_of(db, "s1", "customers"), c.s1_replayed ? kCleared : kPosition);
    EXPECT_EQ(position_of(db, "s2", "customers"), c.s2_replayed ? kCleared : kPosition);
    for (auto shop : {"s1", "s2"}) {
      SCOPED_TRACE(shop);
      // A replay leaves the health of the checkpoint and its other resources alone.
      EXPECT_EQ(kept_of(db, shop, "customers"), kKept);
      EXPECT_EQ(position_of(db, shop, "products"), kPosition);
      EXPECT_EQ(kept_of(db, shop, "products"), kKept);
    }
    // Version 30 also turns the mirror on where it was off: s2 was seeded with 0, yet both rows
    // read 1 afterwards.
    if (c.version == 30) {
      EXPECT_EQ(scalar(db,
                       "SELECT count(*) FROM sync_preferences"
                       " WHERE sensitive_mirror_enabled = 1"),
                2);
    }
  }
}

// Unlike the customer replays, this step applies to every resource and both shops, and it changes
// part of what kept_of() reads, so the test spells out its own expectations instead of using
// kKept.
TEST(SyncBookkeepingMigrations, LosslessMirrorMarksEveryCheckpointForBackfill) {
  Database db = fresh_db();
  migrate(db, migrations_before(35));
  exec_ok(db, kTenants);
  seed_checkpoint(db, "s1", "products");
  seed_checkpoint(db, "s1", "pages");
  seed_checkpoint(db, "s2", "pages");
  // Gives s2 a different error code from s1. The code is expected to be null for all three
  // checkpoints below, so the reset must not depend on which error was stored, and the new state
  // rows must not take it over either.
  exec_ok(db, "UPDATE sync_checkpoints SET error_code = 'sync_forbidden' WHERE shop_id = 's2'");

  migrate(db, migrations_through(35));

  // The inner ORDER BY puts pages before products although they were seeded the other way round.
  // ifnull is needed because joining text with NULL gives NULL, and group_concat skips NULL, so a
  // row without a run id or error would vanish from the result.
  EXPECT_EQ(text_of(db,
                    "SELECT group_concat(shop_id || ' ' || resource || ' ' || state || ' ' ||"
                    " canonical_format_version || ' ' || payload_key_version || ' ' ||"
                    " ifnull(last_complete_run_id, '-') || ' ' || ifnull(last_error_code, '-'),"
                    " '; ') FROM (SELECT * FROM canonical_sync_resource_state"
                    " ORDER BY shop_id, resource)"),
            "s1 pages backfill 1 1 - -; s1 products backfill 1 1 - -; s2 pages backfill 1 1 - -");
  // The element type is deduced from the first entry, which is why that one names std::pair and
  // the others can be plain braces.
  for (auto [shop, resource] : {std::pair{"s1", "products"}, {"s1", "pages"}, {"s2", "pages"}}) {
    SCOPED_TRACE(std::string(shop) + " " + resource);
    // Cursors and remote position go; the never-set watermark and snapshot stay.
    EXPECT_EQ(position_of(db, shop, resource), R"([null,null,"mark","snap",null,null])");
    // The schema version and error code are cleared, while generation 7, both times and the 2
    // failures survive. The exact new updated_at cannot be predicted, so the query only compares
    // it with the seeded value, and 1 means that it changed.
    EXPECT_EQ(text_of(db, "SELECT json_array(schema_version, generation, last_success_at,"
                          " last_attempt_at, consecutive_failures, error_code,"
                          " updated_at <> '2000-01-01 00:00:00') FROM sync_checkpoints"
                          " WHERE shop_id = " + literal(shop) + " AND resource = " +
                          literal(resource)),
              R"([null,7,"2024-05-02 10:00:00","2024-05-03 10:00:00",2,null,1])");
  }
  // The step creates one state row per checkpoint but no records; the mirror itself starts empty.
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM canonical_sync_records"), 0);
}

// Each seed runs on the schema just before its version, so it must not name the columns that the
// version adds, while the query runs afterwards and reads old and new columns together.
TEST(SyncBookkeepingMigrations, AddedColumnsKeepRowsAndTakeTheirDefaults) {
  struct Case {
    std::int64_t version;
    std::string_view seed;
    std::string_view read;
    std::string_view expected;
  };
  // Most seeded values differ from the column defaults, such as 60 against 30 for the interval and
  // 168 against 24 for the retention. A migration that rebuilt the row from defaults instead of
  // carrying it over would then be caught.
  const Case cases[] = {
      {4, "INSERT INTO sync_preferences (account_id, shop_id, interval_minutes, revision)"
          " VALUES ('a1', 's1', 60, 5)",
       "SELECT json_array(interval_minutes, revision, run_generation) FROM sync_preferences",
       "[60,5,0]"},
      {5, "INSERT INTO sync_preferences (account_id, shop_id, run_generation)"
          " VALUES ('a1', 's1', 3)",
       "SELECT json_array(run_generation, mcp_log_retention_hours, mcp_log_last_pruned_at)"
       " FROM sync_preferences",
       "[3,24,null]"},
      {13, "INSERT INTO sync_preferences (account_id, shop_id, mcp_log_retention_hours)"
           " VALUES ('a1', 's1', 168)",
       "SELECT json_array(mcp_log_retention_hours, sensitive_mirror_enabled)"
       " FROM sync_preferences",
       "[168,0]"},
      {21,
       "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status)"
       " VALUES ('r1', 'a1', 's1', 'manual', 'running');"
       "INSERT INTO sync_run_resources (run_id, resource, pages_applied)"
       " VALUES ('r1', 'products', 4);"
       "INSERT INTO sync_events (run_id, account_id, shop_id, level, code)"
       " VALUES ('r1', 'a1', 's1', 'info', 'run_started')",
       "SELECT json_array((SELECT json_array(pages_applied, warning_count)"
       " FROM sync_run_resources), (SELECT json_array(code, stage, affected_records, page_offset)"
       " FROM sync_events))",
       R"([[4,0],["run_started","resource_sync",0,null]])"},
      {33, "INSERT INTO sync_preferences (account_id, shop_id, sensitive_mirror_enabled)"
           " VALUES ('a1', 's1', 0)",
       "SELECT json_array(sensitive_mirror_enabled, other_sensitive_mirror_enabled)"
       " FROM sync_preferences",
       "[0,0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // A new database per case is needed because each case starts from a different schema version.
    Database db = fresh_db();
    migrate(db, migrations_before(c.version));
    exec_ok(db, kTenants);
    exec_ok(db, c.seed);
    migrate(db, migrations_through(c.version));
    EXPECT_EQ(text_of(db, c.read), c.expected);
  }
}

}  // namespace
}  // namespace qv::storage
