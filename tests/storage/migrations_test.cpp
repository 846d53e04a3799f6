#include "storage/migrations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/database_helpers.h"

namespace qv::storage {
namespace {

using Fault = MigrationFault;
using test::memory_db;
using test::scalar;
using test::sha384_hex;

// Small lists of our own; the real list is checked at the end.
constexpr Migration kAlpha{1, "create_alpha", "CREATE TABLE alpha (id INTEGER PRIMARY KEY)"};
constexpr Migration kBeta{2, "create_beta",
                          "CREATE TABLE beta (id INTEGER PRIMARY KEY);\n"
                          "INSERT INTO beta (id) VALUES (1), (2);"};
constexpr Migration kGamma{5, "create_gamma", "CREATE TABLE gamma (id INTEGER PRIMARY KEY)"};
constexpr Migration kList[] = {kAlpha, kBeta, kGamma};

bool table_exists(Database& db, std::string_view name) {
  auto stmt = db.prepare("SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = ?");
  EXPECT_TRUE(stmt);
  stmt->bind(1, name);
  EXPECT_TRUE(stmt->step());
  return stmt->row().integer(0) == 1;
}

struct HistoryRow {
  std::int64_t version;
  std::string description;
  std::int64_t success;
  std::string checksum_hex;
  std::int64_t execution_time;
  std::string installed_on;
  bool operator==(const HistoryRow&) const = default;
};

std::vector<HistoryRow> history(Database& db) {
  auto stmt = db.prepare(
      "SELECT version, description, success, lower(hex(checksum)), execution_time, installed_on"
      " FROM schema_migration_history ORDER BY version");
  EXPECT_TRUE(stmt);
  std::vector<HistoryRow> rows;
  while (stmt && stmt->step().value_or(StepResult::Done) == StepResult::Row) {
    const Row row = stmt->row();
    rows.push_back({row.integer(0), std::string(row.text(1)), row.integer(2),
                    std::string(row.text(3)), row.integer(4), std::string(row.text(5))});
  }
  return rows;
}

TEST(Migrations, FreshDatabaseAppliesEveryMigrationWithItsHistoryRow) {
  Database db = memory_db();
  auto applied = run_migrations(db, kList);
  ASSERT_TRUE(applied) << migration_fault_name(applied.error().fault);
  EXPECT_EQ(*applied, 3u);
  EXPECT_TRUE(table_exists(db, "alpha"));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM beta"), 2);
  EXPECT_TRUE(table_exists(db, "gamma"));

  const auto rows = history(db);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].version);
    EXPECT_EQ(rows[i].version, kList[i].version);
    EXPECT_EQ(rows[i].description, kList[i].description);
    EXPECT_EQ(rows[i].success, 1);
    EXPECT_EQ(rows[i].checksum_hex, sha384_hex(kList[i].sql));
    EXPECT_GE(rows[i].execution_time, 0);  // measured, no longer -1
    EXPECT_FALSE(rows[i].installed_on.empty());
  }
  // The checksum is the SHA-384 of the exact SQL bytes (value computed
  // independently of this code base).
  EXPECT_EQ(rows[0].checksum_hex,
            "0a40c79f83544dd4cc21476110c8ded77bd711ce6f046139ab7c8fcd29697088"
            "ab765fa12bde5d757579ce8599ea9bba");
}

TEST(Migrations, UpToDateDatabaseIsLeftUnchanged) {
  Database db = memory_db();
  ASSERT_TRUE(run_migrations(db, kList));
  const auto before = history(db);
  auto again = run_migrations(db, kList);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0u);
  EXPECT_EQ(history(db), before);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM beta"), 2);  // data step not replayed
}

TEST(Migrations, LongerListAppliesOnlyTheNewMigrations) {
  Database db = memory_db();
  ASSERT_TRUE(run_migrations(db, std::span(kList).first(1)));
  const auto first = history(db);
  auto applied = run_migrations(db, kList);
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, 2u);
  const auto rows = history(db);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], first[0]);
}

// Each row of this table breaks the recorded history in one way; the run
// must refuse before applying anything further.
TEST(Migrations, BrokenHistoryIsRefusedBeforeAnythingRuns) {
  struct Case {
    const char* name;
    const char* tamper;
    MigrationError expected;
  };
  const Case cases[] = {
      {"partly applied", "UPDATE schema_migration_history SET success = 0 WHERE version = 2",
       {Fault::PartlyApplied, 2}},
      {"newer version",
       "INSERT INTO schema_migration_history (version, description, success, checksum,"
       " execution_time) VALUES (9, 'from_a_newer_build', 1, x'00', 5)",
       {Fault::UnknownVersion, 9}},
      {"version between known ones",
       "INSERT INTO schema_migration_history (version, description, success, checksum,"
       " execution_time) VALUES (3, 'not_ours', 1, x'00', 5)",
       {Fault::UnknownVersion, 3}},
      {"changed checksum",
       "UPDATE schema_migration_history SET checksum = zeroblob(48) WHERE version = 1",
       {Fault::ChecksumChanged, 1}},
      {"truncated checksum",
       "UPDATE schema_migration_history SET checksum = substr(checksum, 1, 47) WHERE version = 2",
       {Fault::ChecksumChanged, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database db = memory_db();
    ASSERT_TRUE(run_migrations(db, std::span(kList).first(2)));
    ASSERT_TRUE(db.exec(c.tamper));
    const auto before = history(db);

    auto result = run_migrations(db, kList);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected) << migration_fault_name(result.error().fault);
    EXPECT_TRUE(result.error().is_history_error());
    EXPECT_FALSE(table_exists(db, "gamma"));
    EXPECT_EQ(history(db), before);
  }
}

// The account list applied one migration per run, the way a database that
// followed every release got its schema.
Database migrated_one_by_one(std::span<const Migration> list) {
  Database db = memory_db();
  for (std::size_t n = 1; n <= list.size(); ++n) {
    auto step = run_migrations(db, list.first(n));
    EXPECT_TRUE(step) << n << " " << migration_fault_name(step.error().fault);
    EXPECT_EQ(step.value_or(0), 1u);
  }
  return db;
}

// The objects a snapshot holds: everything SQLite does not make by itself,
// in creation order, without the history table (created before any
// migration runs).
struct ObjectRow {
  std::string type, name, table, sql;
};

std::vector<ObjectRow> snapshot_objects(Database& db) {
  auto stmt = db.prepare(
      "SELECT type, name, tbl_name, sql FROM sqlite_schema"
      " WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name <> 'schema_migration_history'"
      " ORDER BY rowid");
  EXPECT_TRUE(stmt);
  std::vector<ObjectRow> rows;
  while (stmt && stmt->step().value_or(StepResult::Done) == StepResult::Row) {
    const Row row = stmt->row();
    rows.push_back({std::string(row.text(0)), std::string(row.text(1)), std::string(row.text(2)),
                    std::string(row.text(3))});
  }
  return rows;
}

// A snapshot over strings the caller keeps alive.
struct OwnedSnapshot {
  std::vector<ObjectRow> rows;
  std::vector<SchemaObject> objects;
  std::string digest;
  SchemaSnapshot snapshot;

  OwnedSnapshot(std::vector<ObjectRow> from, std::span<const Migration> covered)
      : rows(std::move(from)), digest(schema_snapshot_digest(covered)) {
    for (const ObjectRow& row : rows) objects.push_back({row.type, row.name, row.table, row.sql});
    snapshot = {covered.size(), digest, objects};
  }
};

// Everything about a database that must not depend on how its schema was
// made: every schema object in creation order, the persistent pragmas, the
// rows of every table and the history rows (all but the times).
std::vector<std::string> observable_state(Database& db) {
  std::vector<std::string> state = test::texts_of(
      db,
      "SELECT type || ' ' || name || ' ' || tbl_name || ' ' || ifnull(sql, '')"
      " FROM sqlite_schema ORDER BY rowid");
  for (const char* pragma : {"user_version", "application_id", "auto_vacuum", "page_size"}) {
    state.push_back(std::string(pragma) + " " +
                    std::to_string(scalar(db, std::string("PRAGMA ") + pragma)));
  }
  for (const std::string& table :
       test::texts_of(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
    if (table == kMigrationHistoryTable) continue;
    state.push_back(table + " rows " +
                    std::to_string(scalar(db, "SELECT count(*) FROM \"" + table + "\"")));
  }
  const auto history = test::texts_of(
      db,
      "SELECT version || ' ' || description || ' ' || success || ' ' ||"
      " lower(hex(checksum)) || ' ' || typeof(installed_on) || ' ' ||"
      " (execution_time >= 0) FROM schema_migration_history ORDER BY version");
  state.insert(state.end(), history.begin(), history.end());
  return state;
}

constexpr const char* kRegenerate =
    "regenerate src/storage/schema/snapshot.cpp with\n"
    "  QV_WRITE_SCHEMA_SNAPSHOT=src/storage/schema/snapshot.cpp <build>/tests/storage_tests"
    " --gtest_filter=AccountSchemaSnapshot.WriteWhenAsked\n"
    "from the repository root, then rebuild";

// A new database gets all its migrations at once (through the snapshot, and
// without it); one that already has a history gets the missing ones one by
// one. All must end in the same state.
TEST(Migrations, NewDatabaseAtOnceMatchesMigrationByMigration) {
  const auto list = account_migrations();
  Database one_by_one = migrated_one_by_one(list);
  const auto expected = observable_state(one_by_one);
  EXPECT_EQ(scalar(one_by_one, "SELECT count(*) FROM schema_migration_history"),
            static_cast<std::int64_t>(list.size()));

  Database with_snapshot = memory_db();
  auto applied = run_migrations(with_snapshot, list, &account_schema_snapshot());
  ASSERT_TRUE(applied) << migration_fault_name(applied.error().fault);
  EXPECT_EQ(*applied, list.size());
  EXPECT_EQ(observable_state(with_snapshot), expected) << kRegenerate;
  // The snapshot was applied, not given up on: its rows share one measured
  // time evenly (the last takes the remainder), which migrations timed one
  // by one practically never do.
  const auto times = test::texts_of(
      with_snapshot, "SELECT DISTINCT execution_time FROM schema_migration_history"
                     " WHERE version < (SELECT max(version) FROM schema_migration_history)");
  EXPECT_EQ(times.size(), 1u) << kRegenerate;

  Database without_snapshot = memory_db();
  applied = run_migrations(without_snapshot, list);
  ASSERT_TRUE(applied) << migration_fault_name(applied.error().fault);
  EXPECT_EQ(*applied, list.size());
  EXPECT_EQ(observable_state(without_snapshot), expected);
}

TEST(AccountSchemaSnapshot, IsCurrent) {
  const auto list = account_migrations();
  const SchemaSnapshot& snapshot = account_schema_snapshot();
  ASSERT_EQ(snapshot.migration_count, list.size())
      << "the snapshot stops before the newest migration, so new databases replay the rest one"
         " by one; "
      << kRegenerate;
  EXPECT_EQ(snapshot.migrations_digest, schema_snapshot_digest(list))
      << "the migrations differ from the ones the snapshot was made from; " << kRegenerate;
  Database db = migrated_one_by_one(list);
  const auto objects = snapshot_objects(db);
  ASSERT_EQ(objects.size(), snapshot.objects.size()) << kRegenerate;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(objects[i].name);
    EXPECT_EQ(snapshot.objects[i].type, objects[i].type);
    EXPECT_EQ(snapshot.objects[i].name, objects[i].name);
    EXPECT_EQ(snapshot.objects[i].table, objects[i].table);
    EXPECT_EQ(snapshot.objects[i].sql, objects[i].sql);
  }
}

// A snapshot made before the newest migrations: a new database gets it and
// then the later migrations, and ends exactly where the others do.
TEST(AccountSchemaSnapshot, StaleSnapshotIsFollowedByTheLaterMigrations) {
  const auto list = account_migrations();
  ASSERT_GT(list.size(), 5u);
  Database one_by_one = migrated_one_by_one(list);
  const auto expected = observable_state(one_by_one);
  for (std::size_t k : {std::size_t{1}, list.size() - 5}) {
    SCOPED_TRACE(k);
    Database prefix = migrated_one_by_one(list.first(k));
    const OwnedSnapshot stale(snapshot_objects(prefix), list.first(k));

    Database db = memory_db();
    auto applied = run_migrations(db, list, &stale.snapshot);
    ASSERT_TRUE(applied) << migration_fault_name(applied.error().fault);
    EXPECT_EQ(*applied, list.size());
    EXPECT_EQ(observable_state(db), expected);
  }
}

// The snapshot path is really taken: this snapshot leaves out beta's rows,
// which the migration itself would insert.
TEST(AccountSchemaSnapshot, FittingSnapshotReplacesItsMigrations) {
  const SchemaObject objects[] = {
      {"table", "alpha", "alpha", "CREATE TABLE alpha (id INTEGER PRIMARY KEY)"},
      {"table", "beta", "beta", "CREATE TABLE beta (id INTEGER PRIMARY KEY)"},
  };
  const std::string digest = schema_snapshot_digest(std::span(kList).first(2));
  const SchemaSnapshot snapshot{2, digest, objects};
  Database db = memory_db();
  auto applied = run_migrations(db, kList, &snapshot);
  ASSERT_TRUE(applied) << migration_fault_name(applied.error().fault);
  EXPECT_EQ(*applied, 3u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM beta"), 0);
  EXPECT_TRUE(table_exists(db, "gamma"));
  const auto rows = history(db);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].version);
    EXPECT_EQ(rows[i].version, kList[i].version);
    EXPECT_EQ(rows[i].description, kList[i].description);
    EXPECT_EQ(rows[i].success, 1);
    EXPECT_EQ(rows[i].checksum_hex, sha384_hex(kList[i].sql));
    EXPECT_GE(rows[i].execution_time, 0);
  }

  // Only a new file gets it: a database with a history continues normally.
  Database started = memory_db();
  ASSERT_TRUE(run_migrations(started, std::span(kList).first(1)));
  ASSERT_TRUE(run_migrations(started, kList, &snapshot));
  EXPECT_EQ(scalar(started, "SELECT count(*) FROM beta"), 2);
}

TEST(AccountSchemaSnapshot, SnapshotOfOtherMigrationsIsIgnored) {
  const SchemaObject objects[] = {{"table", "intruder", "intruder", "CREATE TABLE intruder (x)"}};
  const std::string changed_text = schema_snapshot_digest(
      std::vector<Migration>{kAlpha, {2, "create_beta", "CREATE TABLE beta (id INTEGER)"}});
  const SchemaSnapshot cases[] = {
      {2, changed_text, objects},
      {4, schema_snapshot_digest(kList), objects},  // more than the list has
      {0, schema_snapshot_digest({}), objects},
  };
  for (const SchemaSnapshot& snapshot : cases) {
    Database db = memory_db();
    auto applied = run_migrations(db, kList, &snapshot);
    ASSERT_TRUE(applied);
    EXPECT_EQ(*applied, 3u);
    EXPECT_FALSE(table_exists(db, "intruder"));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM beta"), 2);
  }
  // Nor does the account snapshot touch a list of its own.
  Database db = memory_db();
  ASSERT_TRUE(run_migrations(db, kList, &account_schema_snapshot()));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'"), 4);
}

// A snapshot that fails half-way is undone entirely and the migrations run
// instead.
TEST(AccountSchemaSnapshot, FailingSnapshotFallsBackToTheMigrations) {
  const SchemaObject objects[] = {
      {"table", "alpha", "alpha", "CREATE TABLE alpha (id INTEGER PRIMARY KEY)"},
      {"table", "broken", "broken", "CREATE TABLE alpha (id INTEGER PRIMARY KEY)"},
  };
  const std::string digest = schema_snapshot_digest(std::span(kList).first(2));
  const SchemaSnapshot snapshot{2, digest, objects};
  Database db = memory_db();
  auto applied = run_migrations(db, kList, &snapshot);
  ASSERT_TRUE(applied) << migration_fault_name(applied.error().fault);
  EXPECT_EQ(*applied, 3u);
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM beta"), 2);
  EXPECT_EQ(history(db).size(), 3u);
}

// Writes the snapshot source from a database migrated one migration at a
// time. Does nothing unless QV_WRITE_SCHEMA_SNAPSHOT names the file to write.
TEST(AccountSchemaSnapshot, WriteWhenAsked) {
  const char* path = std::getenv("QV_WRITE_SCHEMA_SNAPSHOT");
  if (path == nullptr || *path == '\0') GTEST_SKIP() << "QV_WRITE_SCHEMA_SNAPSHOT is not set";
  const auto list = account_migrations();
  Database db = migrated_one_by_one(list);
  // Only a schema can be snapshot: rows a migration leaves would be lost.
  for (const std::string& line : observable_state(db)) {
    if (line.find(" rows ") != std::string::npos) {
      ASSERT_TRUE(line.ends_with(" rows 0")) << line;
    }
  }
  const std::string delimiter = ")qvsql\"";
  std::string out =
      "// Generated from a database migrated one migration at a time; do not edit.\n"
      "// Rewrite it with (from the repository root):\n"
      "//   QV_WRITE_SCHEMA_SNAPSHOT=src/storage/schema/snapshot.cpp\n"
      "//     <build>/tests/storage_tests --gtest_filter=AccountSchemaSnapshot.WriteWhenAsked\n"
      "#include \"storage/migrations.h\"\n\n"
      "namespace qv::storage {\n"
      "namespace {\n\n"
      "constexpr SchemaObject kObjects[] = {\n";
  for (const ObjectRow& row : snapshot_objects(db)) {
    for (const std::string* field : {&row.type, &row.name, &row.table, &row.sql}) {
      ASSERT_EQ(field->find(delimiter), std::string::npos) << *field;
    }
    out += "    {\"" + row.type + "\", R\"qvsql(" + row.name + ")qvsql\", R\"qvsql(" + row.table +
           ")qvsql\",\n     R\"qvsql(" + row.sql + ")qvsql\"},\n";
  }
  out += "};\n\n"
         "}  // namespace\n\n"
         "const SchemaSnapshot& account_schema_snapshot() noexcept {\n"
         "  static constexpr SchemaSnapshot snapshot{\n"
         "      " + std::to_string(list.size()) + ",\n"
         "      \"" + schema_snapshot_digest(list) + "\",\n"
         "      kObjects};\n"
         "  return snapshot;\n"
         "}\n\n"
         "}  // namespace qv::storage\n";
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(file) << path;
  file << out;
  file.close();
  ASSERT_TRUE(file) << path;
}

// A migration failing in the middle of a new database's run keeps the ones
// before it, whichever migration it is.
TEST(Migrations, FailureDuringTheFirstRunKeepsTheEarlierMigrations) {
  const Migration broken{6, "broken", "CREATE TABLE delta (id INTEGER); SELECT no_such_function();"};
  struct Case {
    const char* name;
    std::vector<Migration> list;
    std::size_t kept;
  };
  const Case cases[] = {
      {"first", {broken, {7, "after", "CREATE TABLE after_broken (id INTEGER)"}}, 0},
      {"middle", {kAlpha, kBeta, broken, {7, "after", "CREATE TABLE after_broken (id INTEGER)"}}, 2},
      {"last", {kAlpha, kBeta, kGamma, broken}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Database db = memory_db();
    auto result = run_migrations(db, c.list);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (MigrationError{Fault::StatementFailed, 6}));
    EXPECT_FALSE(db.in_transaction());
    const auto rows = history(db);
    ASSERT_EQ(rows.size(), c.kept);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].version, c.list[i].version);
      EXPECT_GE(rows[i].execution_time, 0);
    }
    EXPECT_FALSE(table_exists(db, "delta"));
    EXPECT_FALSE(table_exists(db, "after_broken"));
    EXPECT_EQ(table_exists(db, "beta"), c.kept >= 2);
  }
}

TEST(Migrations, ChangedSqlTextOfAnAppliedMigrationIsAChecksumMismatch) {
  Database db = memory_db();
  ASSERT_TRUE(run_migrations(db, kList));
  // One extra space is a different text.
  const Migration edited[] = {
      kAlpha, {kBeta.version, kBeta.description, "CREATE TABLE beta  (id INTEGER PRIMARY KEY)"},
      kGamma};
  auto result = run_migrations(db, edited);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (MigrationError{Fault::ChecksumChanged, 2}));
}

TEST(Migrations, FailingStatementRollsItsMigrationBackAndIsRetriedNextTime) {
  // The first statement succeeds, the second fails: neither may remain.
  const Migration broken{2, "create_beta",
                         "CREATE TABLE beta (id INTEGER PRIMARY KEY);\n"
                         "INSERT INTO beta (id) VALUES (1);\n"
                         "INSERT INTO no_such_table VALUES (1);"};
  const Migration with_broken[] = {kAlpha, broken, kGamma};
  Database db = memory_db();

  auto result = run_migrations(db, with_broken);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (MigrationError{Fault::StatementFailed, 2}));
  EXPECT_FALSE(result.error().is_history_error());
  EXPECT_FALSE(db.in_transaction());
  EXPECT_TRUE(table_exists(db, "alpha"));  // earlier migrations stay
  EXPECT_FALSE(table_exists(db, "beta"));
  EXPECT_FALSE(table_exists(db, "gamma"));
  const auto rows = history(db);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].version, 1);

  // The failed migration left no history row, so a later run retries it.
  auto retried = run_migrations(db, kList);
  ASSERT_TRUE(retried);
  EXPECT_EQ(*retried, 2u);
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM beta"), 2);
}

TEST(Migrations, ConstraintFailureInsideAMigrationRollsBack) {
  Database db = memory_db();
  ASSERT_TRUE(db.exec("PRAGMA foreign_keys=ON"));
  const Migration list[] = {
      {1, "parent_child",
       "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
       "CREATE TABLE child (id INTEGER PRIMARY KEY,"
       " parent_id INTEGER NOT NULL REFERENCES parent (id));"},
      {2, "orphan", "INSERT INTO parent (id) VALUES (1); INSERT INTO child VALUES (1, 42);"},
  };
  auto result = run_migrations(db, list);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (MigrationError{Fault::StatementFailed, 2}));
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM parent"), 0);
  EXPECT_EQ(history(db).size(), 1u);
}

TEST(Migrations, ListOutOfOrderIsRefusedWithoutTouchingTheDatabase) {
  const Migration descending[] = {kBeta, kAlpha};
  const Migration repeated[] = {kAlpha, {1, "again", "CREATE TABLE other (id INTEGER)"}};
  for (std::span<const Migration> list : {std::span<const Migration>(descending),
                                          std::span<const Migration>(repeated)}) {
    Database db = memory_db();
    auto result = run_migrations(db, list);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().fault, Fault::ListOutOfOrder);
    EXPECT_FALSE(table_exists(db, kMigrationHistoryTable));
  }
}

TEST(Migrations, EmptyListOnlyCreatesTheHistoryTable) {
  Database db = memory_db();
  auto applied = run_migrations(db, {});
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, 0u);
  EXPECT_TRUE(table_exists(db, kMigrationHistoryTable));
  EXPECT_TRUE(history(db).empty());
}

TEST(Migrations, RefusesToRunInsideAnOpenTransaction) {
  Database db = memory_db();
  auto tx = Transaction::begin(db);
  ASSERT_TRUE(tx);
  auto result = run_migrations(db, kList);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().fault, Fault::HistoryAccess);
}

TEST(AccountMigrations, VersionsAscendAndSkipTheMediaDatabasesVersion) {
  const auto list = account_migrations();
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].version);
    EXPECT_GE(list[i].version, 1);
    EXPECT_NE(list[i].version, 7);
    EXPECT_FALSE(list[i].description.empty());
    EXPECT_FALSE(list[i].sql.empty());
    if (i > 0) {
      EXPECT_LT(list[i - 1].version, list[i].version);
    }
  }
}

}  // namespace
}  // namespace qv::storage
