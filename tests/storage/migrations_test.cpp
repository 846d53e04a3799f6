#include "storage/migrations.h"

#include <gtest/gtest.h>

#include <cstdint>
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
