/*
 * Checks how local commands reuse database connections, using real database files under a
 * temporary directory. Each command scope leases a connection, and when the scope ends the
 * connection either becomes idle in shared_.read_connections or is closed. The fixture counts idle
 * connections by the account's database file, while separate stores from writer() commit and
 * inspect data without touching that count. Braces matter throughout: a scope has to end before
 * its connection can be counted as idle.
 */
#include "session/read_connections.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "session/account_cancellation.h"
#include "session/command_prologue.h"
#include "storage/account_store.h"
#include "storage/sqlite.h"
#include "support/temp_dir.h"

namespace qv::sync {
namespace {

constexpr std::string_view kAccount = "acct-a";

// Gives -1 when the query cannot be prepared, which no expected count equals. One step is enough,
// because count(*) without grouping yields a single row even for an empty table.
std::int64_t count_accounts(storage::Database& db) {
  auto stmt = db.prepare("SELECT count(*) FROM accounts");
  EXPECT_TRUE(stmt);
  if (!stmt) return -1;
  auto step = stmt->step();
  EXPECT_TRUE(step && *step == storage::StepResult::Row);
  return stmt->row().integer(0);
}

class ReadConnectionsTest : public ::testing::Test {
 protected:
  // The paths come from the same location_ and account that enter() passes on, so idle() and
  // drop() address the file the commands really open. A failed assertion here keeps the test body
  // from running.
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    location_.folders.local_base = temp_.path() / "local";
    location_.folders.identifier = "com.quorvane.desktop.test";
    auto paths = storage::account_database_paths(location_.folders, location_.legacy, kAccount);
    ASSERT_TRUE(paths);
    paths_ = *paths;
  }

  LocalCommandScope enter() {
    auto scope = enter_local_command(shared_, location_, kAccount);
    EXPECT_TRUE(scope);
    return std::move(*scope);
  }

  // A connection of its own, as sync writes use.
  storage::AccountStore writer() {
    auto store = open_account_store_at(location_, kAccount);
    EXPECT_TRUE(store);
    return std::move(*store);
  }

  std::size_t idle() const { return shared_.read_connections.idle_count(paths_.database_file); }

  test::TempDir temp_;
  AccountStoreLocation location_;
  storage::AccountDatabasePaths paths_;
  SyncShared shared_;
};

TEST_F(ReadConnectionsTest, LaterCommandReusesTheConnectionAndSeesCommittedWrites) {
  // Used only to compare identity. The connection stays open while idle, so an equal handle
  // afterwards means the same connection.
  sqlite3* first = nullptr;
  {
    LocalCommandScope scope = enter();
    first = scope.database().handle();
    EXPECT_EQ(count_accounts(scope.database()), 0);
  }
  EXPECT_EQ(idle(), 1u);

  {
    storage::AccountStore other = writer();
    ASSERT_TRUE(other.database().exec("INSERT INTO accounts (id) VALUES ('acct-a')"));
  }

  LocalCommandScope again = enter();
  EXPECT_EQ(again.database().handle(), first);
  EXPECT_EQ(idle(), 0u);
  // The row was committed through another connection while this one was idle, so a reused
  // connection must not hold on to an older snapshot.
  EXPECT_EQ(count_accounts(again.database()), 1);
}

TEST_F(ReadConnectionsTest, ConnectionGoesBackOnlyWithoutAnOpenTransaction) {
  struct Case {
    std::string_view name;
    std::string_view script;  // run on the leased connection before the scope ends
    std::size_t idle_after;
    std::int64_t rows_seen_after;
  };
  const std::vector<Case> cases{
      {"no transaction", "SELECT 1", 1, 0},
      {"committed", "BEGIN; INSERT INTO accounts (id) VALUES ('acct-c'); COMMIT", 1, 1},
      {"left open", "BEGIN; INSERT INTO accounts (id) VALUES ('acct-o')", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      storage::AccountStore w = writer();
      // The previous case ends by inserting acct-w. Without this delete, the committed case would
      // count 2 rows instead of 1.
      ASSERT_TRUE(w.database().exec("DELETE FROM accounts"));
    }
    // Makes each case start on a new connection instead of the idle one its predecessor left
    // behind.
    shared_.read_connections.drop(paths_.database_file);
    {
      LocalCommandScope scope = enter();
      ASSERT_TRUE(scope.database().exec(c.script));
    }
    EXPECT_EQ(idle(), c.idle_after);
    // The open transaction was rolled back with its connection: its row is
    // gone and a writer is not kept waiting.
    storage::AccountStore w = writer();
    // With no busy timeout, a write lock that is still held makes the insert below fail at once
    // instead of being waited out.
    ASSERT_TRUE(w.database().set_busy_timeout(std::chrono::milliseconds{0}));
    EXPECT_EQ(count_accounts(w.database()), c.rows_seen_after);
    EXPECT_TRUE(w.database().exec("INSERT INTO accounts (id) VALUES ('acct-w')"));
  }
}

TEST_F(ReadConnectionsTest, KeepsAtMostFourIdleConnections) {
  {
    std::vector<LocalCommandScope> held;
    // Holding all six scopes together forces six separate connections; entering and leaving one by
    // one would keep reusing the same one.
    for (int i = 0; i < 6; ++i) held.push_back(enter());
    EXPECT_EQ(idle(), 0u);
  }
  EXPECT_EQ(idle(), ReadConnectionPool::kMaxIdlePerDatabase);
}

TEST_F(ReadConnectionsTest, QuiesceClosesTheAccountConnectionsSoItsFileCanBeRemoved) {
  {
    storage::AccountStore w = writer();
    ASSERT_TRUE(w.database().exec("INSERT INTO accounts (id) VALUES ('acct-a')"));
  }
  { LocalCommandScope scope = enter(); }
  ASSERT_EQ(idle(), 1u);

  {
    AccountCancellation cancelled =
        cancel_account_runs(shared_, location_.folders, location_.legacy, kAccount);
    ASSERT_TRUE(cancelled.result);
    EXPECT_EQ(idle(), 0u);
    // The account's directory goes, as sign-out removes it.
    std::filesystem::remove_all(paths_.directory);
  }

  LocalCommandScope fresh = enter();
  EXPECT_EQ(count_accounts(fresh.database()), 0);
}

TEST_F(ReadConnectionsTest, ConnectionLeasedBeforeADropIsClosedOnReturn) {
  std::optional<LocalCommandScope> leased(enter());
  // The pool holds nothing idle at this moment, so the drop has to affect a connection that is
  // still out on lease.
  shared_.read_connections.drop(paths_.database_file);
  leased.reset();
  EXPECT_EQ(idle(), 0u);

  leased.emplace(enter());
  shared_.read_connections.close_all();
  leased.reset();
  EXPECT_EQ(idle(), 0u);
  // Nothing is kept after close_all, but commands still run.
  { LocalCommandScope scope = enter(); }
  EXPECT_EQ(idle(), 0u);
}

TEST_F(ReadConnectionsTest, IdleConnectionToARemovedFileIsNotReused) {
  {
    LocalCommandScope scope = enter();
    // The row tells the files apart: the old one would count 1, a newly created one counts 0.
    ASSERT_TRUE(scope.database().exec("INSERT INTO accounts (id) VALUES ('acct-a')"));
  }
  ASSERT_EQ(idle(), 1u);

  // Removed without a drop: the idle connection still reads the old file,
  // so the next command must open the new one instead.
  std::filesystem::remove_all(paths_.directory);

  LocalCommandScope scope = enter();
  EXPECT_EQ(count_accounts(scope.database()), 0);
}

}  // namespace
}  // namespace qv::sync
