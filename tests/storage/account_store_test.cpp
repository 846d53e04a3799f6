#include "storage/account_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <latch>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "support/database_helpers.h"
#include "file_tree.h"
#include "record_locks.h"

namespace qv::storage {
namespace {

namespace fs = std::filesystem;
using sync::SyncErrorCode;
using test::scalar;
using test::sha384_hex;
using test::TempDir;

constexpr Migration kShopsAndNotes[] = {
    {1, "create_shops",
     "CREATE TABLE shops (id TEXT PRIMARY KEY);\n"
     "CREATE TABLE notes (id INTEGER PRIMARY KEY,"
     " shop_id TEXT NOT NULL REFERENCES shops (id) ON DELETE CASCADE);"},
    {2, "create_marks", "CREATE TABLE marks (id INTEGER PRIMARY KEY, text TEXT NOT NULL)"},
    {4, "seed_marks", "INSERT INTO marks (text) VALUES ('seed')"},
};

std::string text_of(Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt);
  if (!stmt || stmt->step().value_or(StepResult::Done) != StepResult::Row) return {};
  return std::string(stmt->row().text(0));
}

// version, checksum (hex), execution_time, installed_on, one line per row.
std::vector<std::string> history(Database& db) {
  return test::texts_of(
      db,
      "SELECT version || ' ' || lower(hex(checksum)) || ' ' || success || ' ' ||"
      " execution_time || ' ' || installed_on FROM schema_migration_history ORDER BY version");
}

// Where `account`'s database goes below the local folder `local_base`.
std::expected<AccountDatabasePaths, SyncErrorCode> paths_below(const fs::path& local_base,
                                                               std::string identifier,
                                                               std::string_view account) {
  AppDataFolders folders;
  folders.local_base = local_base;
  folders.identifier = std::move(identifier);
  return account_database_paths(folders, LegacyNameInputs{}, account);
}

class AccountStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    auto paths = paths_below(temp_.path() / "local", "com.quorvane.desktop.test", "account-1");
    ASSERT_TRUE(paths);
    paths_ = *paths;
  }

  AccountStore open(std::span<const Migration> migrations = kShopsAndNotes) {
    auto store = open_account_store(paths_, migrations);
    EXPECT_TRUE(store) << (store ? "" : sync::sync_error_code_name(store.error()));
    return store ? std::move(*store) : AccountStore(Database::open_in_memory().value());
  }

  // Opens, runs `sql` on the database and closes it again.
  void run_on_database(std::string_view sql) {
    AccountStore store = open();
    ASSERT_TRUE(store.database().exec(sql));
  }

  // A marker row that only the current database file holds.
  void plant_marker() { run_on_database("INSERT INTO marks (text) VALUES ('marker')"); }
  bool has_marker() {
    auto db = Database::open(paths_.database_file, OpenMode::ReadOnly);
    return db && scalar(*db, "SELECT count(*) FROM marks WHERE text = 'marker'") == 1;
  }

  TempDir temp_;
  AccountDatabasePaths paths_;
};

TEST_F(AccountStoreTest, FirstOpenCreatesTheDatabaseAndAppliesEveryMigration) {
  ASSERT_FALSE(fs::exists(paths_.root));
  AccountStore store = open();
  Database& db = store.database();

  EXPECT_TRUE(fs::is_directory(paths_.directory));
  EXPECT_TRUE(fs::is_regular_file(paths_.database_file));
  // The write-ahead journal sits beside the file while the store is open.
  EXPECT_TRUE(fs::exists(fs::path(paths_.database_file.string() + "-wal")));

  const auto rows = history(db);
  ASSERT_EQ(rows.size(), std::size(kShopsAndNotes));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string prefix = std::to_string(kShopsAndNotes[i].version) + " " +
                               sha384_hex(kShopsAndNotes[i].sql) + " 1 ";
    EXPECT_EQ(rows[i].rfind(prefix, 0), 0u) << rows[i];
  }
  EXPECT_EQ(scalar(db, "SELECT count(*) FROM marks WHERE text = 'seed'"), 1);
}

TEST_F(AccountStoreTest, ConnectionSettingsAreInEffect) {
  AccountStore store = open();
  Database& db = store.database();
  EXPECT_EQ(scalar(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(text_of(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar(db, "PRAGMA busy_timeout"), 30'000);
  EXPECT_EQ(scalar(db, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(scalar(db, "PRAGMA wal_autocheckpoint"), 10'000);
  EXPECT_EQ(scalar(db, "PRAGMA journal_size_limit"), 67'108'864);
  // Foreign keys are enforced, not just declared.
  auto orphan = db.exec("INSERT INTO notes (shop_id) VALUES ('missing')");
  ASSERT_FALSE(orphan);
  EXPECT_TRUE(orphan.error().is_constraint());
}

TEST_F(AccountStoreTest, ReopeningAnUpToDateDatabaseChangesNothing) {
  std::vector<std::string> before;
  {
    AccountStore store = open();
    before = history(store.database());
  }
  plant_marker();
  AccountStore store = open();
  EXPECT_EQ(history(store.database()), before);
  EXPECT_TRUE(has_marker());
  EXPECT_EQ(scalar(store.database(), "SELECT count(*) FROM marks WHERE text = 'seed'"), 1);
}

TEST_F(AccountStoreTest, TwoStoresOnTheSameAccountWorkSideBySide) {
  AccountStore first = open();
  AccountStore second = open();
  ASSERT_TRUE(first.database().exec("INSERT INTO shops (id) VALUES ('a')"));
  EXPECT_EQ(scalar(second.database(), "SELECT count(*) FROM shops"), 1);
}

// Each of these histories cannot be continued: the store retires the old
// database and answers with a fresh one, and the caller never sees why.
TEST_F(AccountStoreTest, BrokenHistoryIsRebuiltOnceAndTheOpenSucceeds) {
  struct Case {
    const char* name;
    const char* tamper;
  };
  const Case cases[] = {
      {"partly applied row", "UPDATE schema_migration_history SET success = 0 WHERE version = 2"},
      {"version from a newer build",
       "INSERT INTO schema_migration_history (version, description, success, checksum,"
       " execution_time) VALUES (99, 'newer', 1, x'00', 1)"},
      {"version of the media database",
       "INSERT INTO schema_migration_history (version, description, success, checksum,"
       " execution_time) VALUES (7, 'media', 1, x'00', 1)"},
      {"changed checksum",
       "UPDATE schema_migration_history SET checksum = zeroblob(48) WHERE version = 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plant_marker();
    run_on_database(c.tamper);

    // One attempt alone reports the broken history and changes nothing.
    {
      auto attempt = open_account_database(paths_, kShopsAndNotes);
      ASSERT_FALSE(attempt);
      EXPECT_EQ(attempt.error(), SyncErrorCode::MigrationHistory);
      EXPECT_TRUE(has_marker());
    }

    auto store = open_account_store(paths_, kShopsAndNotes);
    ASSERT_TRUE(store) << sync::sync_error_code_name(store.error());
    EXPECT_EQ(history(store->database()).size(), std::size(kShopsAndNotes));
    EXPECT_EQ(scalar(store->database(), "SELECT count(*) FROM marks"), 1);  // only the seed
    EXPECT_FALSE(has_marker());
    EXPECT_FALSE(fs::exists(paths_.retired_directory));
  }
}

TEST_F(AccountStoreTest, ShorterMigrationListCountsAsANewerDatabase) {
  plant_marker();
  auto store = open_account_store(paths_, std::span(kShopsAndNotes).first(2));
  ASSERT_TRUE(store);
  EXPECT_EQ(history(store->database()).size(), 2u);
  EXPECT_FALSE(has_marker());
}

// The rule around one attempt, driven by scripted outcomes. "ok" opens the
// real database; a marker file in the account directory shows whether the
// directory was retired.
TEST_F(AccountStoreTest, RebuildOnceRuleOverScriptedAttempts) {
  using Outcome = std::optional<SyncErrorCode>;  // nullopt: success
  struct Case {
    const char* name;
    std::vector<Outcome> attempts;
    Outcome expected;
    bool retired;
  };
  const Case cases[] = {
      {"history then success", {SyncErrorCode::MigrationHistory, std::nullopt}, std::nullopt, true},
      {"history twice",
       {SyncErrorCode::MigrationHistory, SyncErrorCode::MigrationHistory},
       SyncErrorCode::Database,
       true},
      {"history then other failure",
       {SyncErrorCode::MigrationHistory, SyncErrorCode::Database},
       SyncErrorCode::Database,
       true},
      {"first failure is not history", {SyncErrorCode::Database}, SyncErrorCode::Database, false},
      {"first open succeeds", {std::nullopt}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(check_existing_path_components(paths_.base, paths_.directory));
    const fs::path marker = paths_.directory / "marker";
    ASSERT_TRUE(test::make_file(marker));

    std::size_t calls = 0;
    auto result = open_with_rebuild_once(paths_, [&]() -> AccountStoreResult {
      const Outcome outcome = c.attempts.at(calls++);
      if (outcome) return std::unexpected(*outcome);
      return open_account_database(paths_, kShopsAndNotes);
    });

    EXPECT_EQ(calls, c.attempts.size());
    EXPECT_EQ(result.has_value(), !c.expected.has_value());
    if (!result) {
      EXPECT_EQ(result.error(), c.expected);
    }
    EXPECT_EQ(fs::exists(marker), !c.retired);
    EXPECT_TRUE(fs::is_directory(paths_.directory));
    EXPECT_FALSE(fs::exists(paths_.retired_directory));
    std::error_code ignored;
    fs::remove(marker, ignored);
  }
}

// When the broken database cannot be moved aside, nothing is recreated:
// the failure sticks and the old file stays for a later attempt.
TEST_F(AccountStoreTest, FailedRetireKeepsTheOldDatabaseAndReportsDatabaseError) {
  plant_marker();
  run_on_database("UPDATE schema_migration_history SET success = 0 WHERE version = 1");
  ASSERT_TRUE(test::make_dir(paths_.retired_directory));  // left over by a crash

  auto store = open_account_store(paths_, kShopsAndNotes);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), SyncErrorCode::Database);
  EXPECT_TRUE(has_marker());
  EXPECT_TRUE(fs::is_directory(paths_.retired_directory));
}

// A migration that fails is rolled back and reported; the database is not
// rebuilt, earlier migrations stay, and the next open retries it.
TEST_F(AccountStoreTest, FailingMigrationRollsBackAndIsRetriedByTheNextOpen) {
  const Migration failing_sql{4, "seed_marks",
                              "INSERT INTO marks (text) VALUES ('seed');\n"
                              "INSERT INTO no_such_table VALUES (1);"};
  // Also proves that foreign keys are enforced while migrations run.
  const Migration orphan_row{4, "seed_marks",
                             "INSERT INTO marks (text) VALUES ('seed');\n"
                             "INSERT INTO notes (shop_id) VALUES ('missing');"};
  for (const Migration& broken : {failing_sql, orphan_row}) {
    SCOPED_TRACE(broken.sql);
    TempDir temp;
    auto paths = paths_below(temp.path(), "app", "account-2");
    ASSERT_TRUE(paths);

    const Migration list[] = {kShopsAndNotes[0], kShopsAndNotes[1], broken};
    auto store = open_account_store(*paths, list);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), SyncErrorCode::Database);

    {
      auto db = Database::open(paths->database_file, OpenMode::ReadOnly);
      ASSERT_TRUE(db);
      EXPECT_EQ(history(*db).size(), 2u);
      EXPECT_EQ(scalar(*db, "SELECT count(*) FROM marks"), 0);
    }

    auto retried = open_account_store(*paths, kShopsAndNotes);
    ASSERT_TRUE(retried);
    EXPECT_EQ(history(retried->database()).size(), 3u);
    EXPECT_EQ(scalar(retried->database(), "SELECT count(*) FROM marks"), 1);
  }
}

// An unsafe location is refused before SQLite creates or opens anything,
// with the code that says so, and a refused location is never retired.
TEST_F(AccountStoreTest, UnsafeLocationIsRefusedBeforeAnyFileIsTouched) {
  TempDir elsewhere;
  struct Case {
    const char* name;
    std::function<bool(AccountDatabasePaths&)> arrange;
  };
  const Case cases[] = {
      {"account directory is a link",
       [&](AccountDatabasePaths& p) { return test::make_link(elsewhere.path(), p.directory); }},
      {"root is a link",
       [&](AccountDatabasePaths& p) {
         return test::make_link(elsewhere.path(), p.root);
       }},
      {"database file is a directory",
       [&](AccountDatabasePaths& p) { return test::make_dir(p.database_file); }},
      {"database file is a link",
       [&](AccountDatabasePaths& p) {
         return test::make_file(elsewhere.path() / "target.db") &&
                test::make_link(elsewhere.path() / "target.db", p.database_file);
       }},
      {"a file blocks the directory chain",
       [&](AccountDatabasePaths& p) { return test::make_file(p.directory); }},
      {"the application folder is a link",
       [&](AccountDatabasePaths& p) {
         return test::make_link(elsewhere.path(), p.root.parent_path().parent_path());
       }},
      {"a journal file is a link",
       [&](AccountDatabasePaths& p) {
         return test::make_dir(p.directory) &&
                test::make_link(elsewhere.path() / "target.db-wal",
                                p.database_file.string() + "-wal");
       }},
      {"malformed record",
       [&](AccountDatabasePaths& p) {
         p.database_file = p.directory / "other.db";
         return true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    auto paths = paths_below(temp.path(), "app", "account-3");
    ASSERT_TRUE(paths);
    ASSERT_TRUE(c.arrange(*paths));

    auto store = open_account_store(*paths, kShopsAndNotes);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), SyncErrorCode::UnsafeLocalPath);
    EXPECT_FALSE(fs::exists(paths->retired_directory));
    // Nothing was created through the link.
    EXPECT_FALSE(fs::exists(elsewhere.path() / "target.db-wal"));
    EXPECT_FALSE(fs::exists(elsewhere.path() / "workspace.db"));
    EXPECT_FALSE(fs::exists(elsewhere.path() / paths->directory.filename()));
  }
}

// The account database holds a shop's data in the clear: its folders and
// files are the user's alone whatever the umask, and ones an older release
// or another tool left open to others are narrowed on the next open.
TEST_F(AccountStoreTest, FoldersAndFilesAreOwnerOnly) {
  struct RestoreUmask {
    mode_t saved = ::umask(0);  // the loosest umask: nothing is narrowed for us
    ~RestoreUmask() { ::umask(saved); }
  } restore;
  const fs::path wal = paths_.database_file.string() + "-wal";
  const fs::path shm = paths_.database_file.string() + "-shm";
  const fs::path folders[] = {paths_.root.parent_path().parent_path(), paths_.root.parent_path(),
                              paths_.root, paths_.directory};
  const auto expect_owner_only = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const fs::path& folder : folders) {
      EXPECT_EQ(test::mode_of(folder), 0700u) << folder;
    }
    for (const fs::path& file : {paths_.database_file, wal, shm}) {
      EXPECT_EQ(test::mode_of(file), 0600u) << file;
    }
  };

  {
    AccountStore store = open();
    expect_owner_only("created");
  }

  for (const fs::path& folder : folders) fs::permissions(folder, fs::perms::all);
  fs::permissions(paths_.database_file, static_cast<fs::perms>(0644));
  // Journal files left behind by a crash of an older release.
  ASSERT_TRUE(test::make_file(wal));
  ASSERT_TRUE(test::make_file(shm));
  fs::permissions(wal, static_cast<fs::perms>(0666));
  fs::permissions(shm, static_cast<fs::perms>(0644));
  {
    AccountStore store = open();
    expect_owner_only("narrowed");
  }
}

// An open connection holds record locks on the database and its "-shm" file
// for as long as it lives, and closing any descriptor of those files in this
// process drops every one of them. A second process would then take the
// shared memory for unused and reset it under our connections. Opening more
// stores while others are open must leave the locks in place.
TEST_F(AccountStoreTest, OpeningAStoreKeepsTheLocksOfOpenConnections) {
  const fs::path shm = paths_.database_file.string() + "-shm";
  const auto expect_locks_held = [&](const std::string& when) {
    for (const fs::path& file : {paths_.database_file, shm}) {
      EXPECT_TRUE(test::child_sees_our_lock(file)) << file.filename() << " " << when;
    }
  };
  std::vector<AccountStore> stores;
  for (int i = 0; i < 3; ++i) {
    stores.push_back(open());
    // A read maps the shared memory, whose lock the connection then keeps.
    EXPECT_EQ(scalar(stores.back().database(), "SELECT count(*) FROM marks"), 1);
    expect_locks_held("after store " + std::to_string(i));
  }
  // Narrowing looser files must not cost the locks either.
  fs::permissions(paths_.database_file, static_cast<fs::perms>(0644));
  fs::permissions(shm, static_cast<fs::perms>(0644));
  stores.push_back(open());
  EXPECT_EQ(test::mode_of(paths_.database_file), 0600u);
  EXPECT_EQ(test::mode_of(shm), 0600u);
  expect_locks_held("after narrowing");
}

// Every command opens its own connection, so at start-up several commands
// open a database that does not exist yet at the same moment. Each must wait
// for the others' migrations instead of running them a second time.
TEST_F(AccountStoreTest, ConcurrentFirstOpensAllSucceed) {
  constexpr std::size_t kOpeners = 8;
  for (const std::span<const Migration> list :
       {std::span<const Migration>(kShopsAndNotes), account_migrations()}) {
    SCOPED_TRACE(list.size());
    TempDir temp;
    auto paths = paths_below(temp.path(), "app", "account-concurrent");
    ASSERT_TRUE(paths);

    std::vector<std::optional<SyncErrorCode>> outcomes(kOpeners);
    std::vector<std::size_t> rows(kOpeners, 0);
    std::latch start(kOpeners);
    {
      std::vector<std::jthread> openers;
      for (std::size_t i = 0; i < kOpeners; ++i) {
        openers.emplace_back([&, i] {
          start.arrive_and_wait();
          auto store = open_account_store(*paths, list);
          if (!store) {
            outcomes[i] = store.error();
            return;
          }
          rows[i] = static_cast<std::size_t>(
              scalar(store->database(), "SELECT count(*) FROM schema_migration_history"));
        });
      }
    }
    for (std::size_t i = 0; i < kOpeners; ++i) {
      SCOPED_TRACE(i);
      EXPECT_FALSE(outcomes[i].has_value())
          << sync::sync_error_code_name(outcomes[i].value_or(SyncErrorCode::Internal));
      if (!outcomes[i]) {
        EXPECT_EQ(rows[i], list.size());
      }
    }
  }
}

TEST_F(AccountStoreTest, ProgramMigrationListOpens) {
  auto store = open_account_store(paths_);
  ASSERT_TRUE(store);
  EXPECT_EQ(history(store->database()).size(), account_migrations().size());
}

}  // namespace
}  // namespace qv::storage
