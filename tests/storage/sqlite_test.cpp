/*
 * Runs the storage layer against real SQLite connections and checks results, values and SQLite's
 * own error codes. Most tests work on an in-memory database; those that need an open mode, a
 * journal or a second connection use one file in a per-test folder. The usual path is exec to set
 * up tables, prepare or prepare_cached, bind, step, then reading the current row. Results are
 * asserted before they are dereferenced. Several tests end an inner block on purpose: destroying
 * the statement or transaction there is the very step being tested.
 */
#include "storage/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"
#include "support/database_helpers.h"

namespace qv::storage {
namespace {

using namespace std::string_view_literals;
using test::memory_db;

// A fresh directory per test for file databases and their journals.
class SqliteFileTest : public ::testing::Test {
 protected:
  // Every case here needs its folder.
  void SetUp() override { ASSERT_FALSE(dir_.path().empty()); }

  std::filesystem::path path() const { return dir_.path() / "test.db"; }

  // The path is the same for every call in one test, so a second call gives a second connection to
  // the same file, and the two compete for its locks.
  Database open_file(OpenMode mode = OpenMode::ReadWriteCreate) {
    auto db = Database::open(path(), mode);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().message);
    return std::move(*db);
  }

  // Outlives the locals of a test body, so connections opened there are gone before this member is
  // destroyed.
  test::TempDir dir_;
};

TEST(SqliteStatement, BindsEveryTypeAndReadsItBack) {
  Database db = memory_db();
  // Columns without a declared type convert nothing, so the types read back are the ones that were
  // bound. A TEXT column, for instance, would turn the integer 7 into text.
  ASSERT_TRUE(db.exec("CREATE TABLE t (a, b, c, d, e, f, g, h, i)"));
  auto insert = db.prepare("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  ASSERT_TRUE(insert);
  // The explicit length matters: built from the pointer alone, the string would end at the NUL and
  // hold just "x".
  const std::string with_nul("x\0y", 3);
  // One argument for each of the nine placeholders. The first integer does not fit in 32 bits, so
  // narrowing on the way in or out would show. The two optionals cover both states: the empty one
  // must arrive as NULL, the filled one as a plain 7.
  insert->bind_all(std::int64_t{-9'000'000'000'000'000'000}, 2.5, with_nul, Bytes{1, 0, 2},
                   Bytes{}, Null{}, std::optional<std::string>{}, std::optional<int>{7},
                   std::string_view{});
  ASSERT_TRUE(insert->run());
  EXPECT_EQ(db.last_insert_rowid(), 1);
  EXPECT_EQ(db.changes(), 1);

  auto select = db.prepare("SELECT a, b, c, d, e, f, g, h, i FROM t");
  ASSERT_TRUE(select);
  ASSERT_EQ(select->step(), StepResult::Row);
  // SQLite keeps a row's text and blob memory only until the next step, so every read below comes
  // before the final step.
  const Row row = select->row();
  EXPECT_EQ(row.column_count(), 9);
  EXPECT_EQ(row.type(0), ColumnType::Integer);
  EXPECT_EQ(row.integer(0), -9'000'000'000'000'000'000);
  EXPECT_EQ(row.type(1), ColumnType::Real);
  EXPECT_EQ(row.real(1), 2.5);
  EXPECT_EQ(row.type(2), ColumnType::Text);
  EXPECT_EQ(row.text(2), with_nul);  // the length, not the first NUL, ends text
  EXPECT_EQ(row.type(3), ColumnType::Blob);
  EXPECT_EQ(Bytes(row.blob(3).begin(), row.blob(3).end()), (Bytes{1, 0, 2}));
  // An empty blob stays a blob; it must not turn into NULL.
  EXPECT_EQ(row.type(4), ColumnType::Blob);
  EXPECT_TRUE(row.blob(4).empty());
  EXPECT_EQ(row.type(5), ColumnType::Null);
  EXPECT_EQ(row.type(6), ColumnType::Null);
  EXPECT_EQ(row.type(7), ColumnType::Integer);
  EXPECT_EQ(row.integer(7), 7);
  // Empty text stays text, whatever pointer the empty view carries.
  EXPECT_EQ(row.type(8), ColumnType::Text);
  EXPECT_EQ(row.text(8), "");
  // Out of range reads as NULL instead of touching memory it does not own.
  EXPECT_FALSE(row.in_range(9));
  EXPECT_EQ(row.type(9), ColumnType::Null);
  EXPECT_EQ(row.text(-1), "");
  EXPECT_EQ(select->step(), StepResult::Done);
}

TEST(SqliteStatement, RowsComeInOrderThenDone) {
  Database db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (3), (1), (2);"));
  auto select = db.prepare("SELECT v FROM t ORDER BY v");
  ASSERT_TRUE(select);
  std::vector<std::int64_t> seen;
  for (;;) {
    auto step = select->step();
    ASSERT_TRUE(step);
    // The step result has two layers: the assertion above ends the test on an error, and this line
    // ends the loop on a normal finish.
    if (*step == StepResult::Done) break;
    seen.push_back(select->row().integer(0));
  }
  EXPECT_EQ(seen, (std::vector<std::int64_t>{1, 2, 3}));
  // After the last row there is no row to read.
  EXPECT_EQ(select->row().column_count(), 0);
}

TEST(SqliteStatement, BindFailuresSurfaceAtStep) {
  Database db = memory_db();
  {
    auto stmt = db.prepare("SELECT ?");
    ASSERT_TRUE(stmt);
    // Parameters count from 1 and this statement has one, so index 2 is out of range. The valid
    // bind chained after it must not hide that; the error comes out of the next step.
    stmt->bind(2, 1).bind(1, 1);  // the first failure is the one kept
    auto step = stmt->step();
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().extended_code, SQLITE_RANGE);
    // A reset clears the failure along with the bindings.
    stmt->reset();
    stmt->bind(1, "ok");
    EXPECT_EQ(stmt->step(), StepResult::Row);
  }
  // One value too few and one too many for two placeholders. SQLite itself would read a missing
  // value as NULL and run, so the short call has to be caught by comparing counts.
  for (int given : {1, 3}) {
    auto stmt = db.prepare("SELECT ?, ?");
    ASSERT_TRUE(stmt);
    if (given == 1) stmt->bind_all(1);
    else stmt->bind_all(1, 2, 3);
    auto step = stmt->step();
    ASSERT_FALSE(step) << given;
    EXPECT_EQ(step.error().extended_code, SQLITE_RANGE);
  }
}

TEST(SqliteStatement, PrepareTakesExactlyOneStatement) {
  Database db = memory_db();
  EXPECT_TRUE(db.prepare("SELECT 1;"));
  EXPECT_TRUE(db.prepare("SELECT 1; -- trailing comment\n"));
  // SQLite compiles the first statement of a text and merely points at the rest. A second
  // statement must therefore be refused, or it would be dropped silently.
  auto two = db.prepare("SELECT 1; SELECT 2");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().extended_code, SQLITE_MISUSE);
  // SQLite reports success but yields no statement for a text with only a comment; here that has
  // to come out as a failure.
  EXPECT_FALSE(db.prepare("  -- nothing"));
  auto bad = db.prepare("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().extended_code, SQLITE_ERROR);
  EXPECT_NE(bad.error().message.find("syntax error"), std::string::npos);
}

TEST(SqliteStatement, CachedStatementComesBackResetAndUnbound) {
  Database db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v); INSERT INTO t VALUES (1), (2), (NULL);"));
  // IS treats NULL as equal to NULL, where = would match no row, so a NULL parameter selects the
  // NULL row.
  constexpr auto sql = "SELECT count(*) FROM t WHERE v IS ?"sv;
  {
    // The block ends this use before the same text is asked for again. Held longer, the second
    // request would be a nested one, which the next test covers.
    auto stmt = db.prepare_cached(sql);
    ASSERT_TRUE(stmt);
    stmt->bind(1, 1);
    ASSERT_EQ(stmt->step(), StepResult::Row);
    EXPECT_EQ(stmt->row().integer(0), 1);
  }
  {
    // The earlier binding is gone: an unbound parameter is NULL.
    auto stmt = db.prepare_cached(sql);
    ASSERT_TRUE(stmt);
    ASSERT_EQ(stmt->step(), StepResult::Row);
    EXPECT_EQ(stmt->row().integer(0), 1);  // the NULL row
  }
}

TEST(SqliteStatement, NestedUseOfOneCachedTextGetsItsOwnStatement) {
  Database db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v); INSERT INTO t VALUES (1), (2);"));
  constexpr auto sql = "SELECT v FROM t ORDER BY v"sv;
  auto outer = db.prepare_cached(sql);
  ASSERT_TRUE(outer);
  ASSERT_EQ(outer->step(), StepResult::Row);
  {
    // Requested while the outer statement still stands on its first row. If both shared one
    // cursor, this first step would give 2 instead of 1.
    auto inner = db.prepare_cached(sql);
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->step(), StepResult::Row);
    EXPECT_EQ(inner->row().integer(0), 1);
  }
  // The inner read did not disturb the outer cursor.
  EXPECT_EQ(outer->row().integer(0), 1);
  ASSERT_EQ(outer->step(), StepResult::Row);
  EXPECT_EQ(outer->row().integer(0), 2);
}

TEST(SqliteStatement, ExecRunsEveryStatementAndStopsAtTheFirstFailure) {
  Database db = memory_db();
  // The second INSERT of 1 breaks UNIQUE. The statements before it keep their effect and the one
  // after it never runs, so the table holds just 1; had exec gone on, the text below would include
  // 2 as well.
  auto result = db.exec(
      "CREATE TABLE t (v UNIQUE);\n"
      "INSERT INTO t VALUES (1);\n"
      "INSERT INTO t VALUES (1);\n"
      "INSERT INTO t VALUES (2);\n");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().extended_code, SQLITE_CONSTRAINT_UNIQUE);
  auto count = db.prepare("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(count);
  ASSERT_EQ(count->step(), StepResult::Row);
  EXPECT_EQ(count->row().text(0), "1");
}

TEST(SqliteErrors, ConstraintViolationsCarryExtendedCodes) {
  Database db = memory_db();
  // SQLite enforces foreign keys per connection and normally not by default; without this the last
  // case below would insert its row.
  ASSERT_TRUE(db.enable_foreign_keys());
  ASSERT_TRUE(db.exec(
      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
      "CREATE TABLE child ("
      "  id TEXT PRIMARY KEY NOT NULL,"
      "  name TEXT NOT NULL,"
      "  code TEXT UNIQUE,"
      "  qty INTEGER CHECK (qty >= 0),"
      "  parent_id INTEGER REFERENCES parent(id));"
      "INSERT INTO parent VALUES (1);"
      "INSERT INTO child VALUES ('a', 'n', 'c1', 0, 1);"));
  // Each case differs from an acceptable row in one value, so exactly one constraint can fail. As
  // no insert succeeds, the cases can reuse 'b' and 'c2' without affecting each other.
  struct Case {
    const char* sql;
    int code;
    const char* message_part;
  };
  const Case cases[] = {
      {"INSERT INTO child VALUES ('a', 'n', 'c2', 0, 1)", SQLITE_CONSTRAINT_PRIMARYKEY,
       "child.id"},
      {"INSERT INTO child VALUES ('b', NULL, 'c2', 0, 1)", SQLITE_CONSTRAINT_NOTNULL,
       "child.name"},
      {"INSERT INTO child VALUES ('b', 'n', 'c1', 0, 1)", SQLITE_CONSTRAINT_UNIQUE, "child.code"},
      {"INSERT INTO child VALUES ('b', 'n', 'c2', -1, 1)", SQLITE_CONSTRAINT_CHECK, "CHECK"},
      {"INSERT INTO child VALUES ('b', 'n', 'c2', 0, 2)", SQLITE_CONSTRAINT_FOREIGNKEY,
       "FOREIGN KEY"},
  };
  for (const Case& c : cases) {
    auto stmt = db.prepare(c.sql);
    ASSERT_TRUE(stmt) << c.sql;
    // Preparing succeeds, since constraints are checked only when the insert runs.
    auto done = stmt->run();
    ASSERT_FALSE(done) << c.sql;
    EXPECT_EQ(done.error().extended_code, c.code) << c.sql;
    EXPECT_TRUE(done.error().is_constraint()) << c.sql;
    EXPECT_FALSE(done.error().is_busy()) << c.sql;
    EXPECT_NE(done.error().message.find(c.message_part), std::string::npos)
        << c.sql << ": " << done.error().message;
  }
}

TEST(SqliteTransaction, RollsBackWhenLeftUncommitted) {
  Database db = memory_db();
  ASSERT_TRUE(db.exec("CREATE TABLE t (v)"));
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx);
    // Goes through the connection, not the guard: a SQLite transaction covers whatever its
    // connection executes.
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (1)"));
    EXPECT_TRUE(db.in_transaction());
  }
  EXPECT_FALSE(db.in_transaction());
  {
    auto tx = Transaction::begin(db, TransactionMode::Deferred);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES (2)"));
    // Moving the guard hands over the rollback; the moved-from one is inert.
    Transaction moved = std::move(*tx);
    EXPECT_FALSE(tx->active());
    ASSERT_TRUE(moved.commit());
    EXPECT_FALSE(moved.active());
    // A second commit is reported as a failure, not quietly accepted.
    EXPECT_FALSE(moved.commit());
  }
  auto select = db.prepare("SELECT group_concat(v) FROM t");
  ASSERT_TRUE(select);
  ASSERT_EQ(select->step(), StepResult::Row);
  // 1 went with the first guard's rollback; 2 was committed through the moved guard.
  EXPECT_EQ(select->row().text(0), "2");
}

TEST(SqliteTransaction, ABeginInsideATransactionFailsAndLeavesTheOuterOne) {
  Database db = memory_db();
  auto outer = Transaction::begin(db);
  ASSERT_TRUE(outer);
  // SQLite does not nest BEGIN. The failed attempt must not leave a guard that rolls back the
  // outer transaction, which the commit at the end confirms.
  auto inner = Transaction::begin(db);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().primary_code(), SQLITE_ERROR);
  EXPECT_TRUE(outer->active());
  EXPECT_TRUE(outer->commit());
}

TEST_F(SqliteFileTest, OpenModes) {
  {
    auto missing = Database::open(path(), OpenMode::ReadWrite);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().primary_code(), SQLITE_CANTOPEN);
    EXPECT_FALSE(std::filesystem::exists(path()));
  }
  {
    // The block closes the creating connection before the file is opened again read-only.
    Database db = open_file(OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db.exec("CREATE TABLE t (v); INSERT INTO t VALUES (1);"));
  }
  Database readonly = open_file(OpenMode::ReadOnly);
  // Opening read-only succeeds; the refusal comes with the first write.
  auto write = readonly.exec("INSERT INTO t VALUES (2)");
  ASSERT_FALSE(write);
  EXPECT_EQ(write.error().primary_code(), SQLITE_READONLY);
  auto read = readonly.prepare("SELECT v FROM t");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->step(), StepResult::Row);
  EXPECT_EQ(read->row().integer(0), 1);
}

TEST_F(SqliteFileTest, PragmaHelpersCheckThatTheSettingTook) {
  Database file = open_file();
  EXPECT_TRUE(file.enable_write_ahead_log());
  EXPECT_TRUE(file.enable_foreign_keys());

  Database memory = memory_db();
  EXPECT_FALSE(memory.enable_write_ahead_log());
  auto tx = Transaction::begin(memory);
  ASSERT_TRUE(tx);
  EXPECT_FALSE(memory.enable_foreign_keys());
}

TEST_F(SqliteFileTest, ImmediateBeginFailsBusyWhileAnotherWriterHoldsTheLock) {
  Database writer = open_file();
  // The log mode is stored in the file, so the second connection gets it too. It lets a reader go
  // on while a writer holds the lock.
  ASSERT_TRUE(writer.enable_write_ahead_log());
  ASSERT_TRUE(writer.exec("CREATE TABLE t (v); INSERT INTO t VALUES (1);"));
  Database other = open_file();
  // Without a wait, the lock conflict is reported at once.
  ASSERT_TRUE(other.set_busy_timeout(std::chrono::milliseconds(0)));

  auto tx = Transaction::begin(writer);
  ASSERT_TRUE(tx);
  ASSERT_TRUE(writer.exec("INSERT INTO t VALUES (2)"));

  auto second = Transaction::begin(other, TransactionMode::Immediate);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_busy());
  EXPECT_EQ(second.error().primary_code(), SQLITE_BUSY);
  // The failed begin leaves nothing open, so the same connection can begin again just below.
  EXPECT_FALSE(other.in_transaction());

  {
    // A deferred reader still gets the last committed state.
    auto read_tx = Transaction::begin(other, TransactionMode::Deferred);
    ASSERT_TRUE(read_tx);
    auto count = other.prepare_cached("SELECT count(*) FROM t");
    ASSERT_TRUE(count);
    ASSERT_EQ(count->step(), StepResult::Row);
    // The writer's second row is not committed yet, so the count is 1 and not 2.
    EXPECT_EQ(count->row().integer(0), 1);
  }

  ASSERT_TRUE(tx->commit());
  // Needs both ends: the writer's commit frees the lock, and the block above has closed this
  // connection's own read transaction.
  auto after = Transaction::begin(other, TransactionMode::Immediate);
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_TRUE(after->commit());
}

TEST_F(SqliteFileTest, AnAbandonedReadReleasesItsLock) {
  // Rollback journal: an unfinished read holds a shared lock that blocks
  // every other connection's commit until the statement is reset.
  Database reader = open_file();
  // Two rows, so that one step leaves the read unfinished; a read that reached its end would no
  // longer hold the lock.
  ASSERT_TRUE(reader.exec("CREATE TABLE t (v); INSERT INTO t VALUES (1), (2);"));
  Database writer = open_file();
  ASSERT_TRUE(writer.set_busy_timeout(std::chrono::milliseconds(0)));
  // Both kinds of statement must let go at the end of the block. A cached one may live on in the
  // cache, so it has to be reset when handed back.
  for (bool cached : {false, true}) {
    {
      auto read = cached ? reader.prepare_cached("SELECT v FROM t")
                         : reader.prepare("SELECT v FROM t");
      ASSERT_TRUE(read);
      ASSERT_EQ(read->step(), StepResult::Row);
      auto blocked = writer.exec("INSERT INTO t VALUES (3)");
      ASSERT_FALSE(blocked);
      EXPECT_TRUE(blocked.error().is_busy());
    }
    // The same insert as above; the only change in between is that the read statement went out of
    // scope.
    EXPECT_TRUE(writer.exec("INSERT INTO t VALUES (3)")) << cached;
  }
}

}  // namespace
}  // namespace qv::storage
