/*
 * The shared index database is followed here from its path to its use: which paths are accepted,
 * how folders and file are created and migrated, what the table refuses, and how connections are
 * pooled. open_shared_database has to run first, since open_media_index and the pool built on the
 * same file need an existing database. Most tests then use a second connection or a look at the
 * disk to confirm what a call did or left alone. In the pool tests a temporary table marks a
 * connection, so that a reused one can be told from a new one.
 */
#include "media_cache/media_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "cache_files.h"
#include "index_fixture.h"
#include "storage/record_locks.h"
#include "storage/storage_usage.h"

namespace qv::media_cache {
namespace {

using namespace test;
namespace fs = std::filesystem;

// Tells a path refused as unsafe from other guard failures, such as a folder that is missing.
bool is_unsafe(const std::expected<void, storage::PathGuardError>& result) {
  return !result && result.error().kind == storage::PathGuardError::Kind::UnsafePath;
}

// Splits the tree's local folder into base and identifier, so that joining them again leads back
// to it: "/t/data/app" becomes base "/t/data" and identifier "app".
storage::AppDataFolders folders_of(const CacheTree& tree) {
  return storage::AppDataFolders{
      .local_base = tree.local.parent_path(),
      .roaming_base = tree.temp.path() / "config",
      .identifier = tree.local.filename().string(),
  };
}

// Reads the first column of the first row, so the query must return a row; count(*) does even for
// an empty table. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::int64_t count_rows(storage::Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt);
  auto step = stmt->step();
  EXPECT_TRUE(step && *step == storage::StepResult::Row);
  return stmt->row().integer(0);
}

// Why the per-resolve opener failed; nothing when it opened.
std::optional<MediaCacheErrorKind> index_error(const fs::path& path) {
  auto db = open_media_index(path);
  if (db) return std::nullopt;
  return db.error();
}

// The test creates none of these paths, so the verdict rests on their text. The path must be
// absolute and end in exactly the three expected names, case included; what comes before them is
// free and may be nothing. A trailing slash adds an empty last component, so the file name no
// longer matches.
TEST(SharedDatabasePathTest, LayoutCheck) {
  const std::vector<std::pair<fs::path, bool>> cases = {
      {"/home/u/.local/share/app/shared-databases/v1/public-media-cache.db", true},
      {"/shared-databases/v1/public-media-cache.db", true},
      {"/home/u/app/shared-databases/v2/public-media-cache.db", false},
      {"/home/u/app/Shared-Databases/v1/public-media-cache.db", false},
      {"/home/u/app/shared-databases/V1/public-media-cache.db", false},
      {"/home/u/app/shared-databases/v1/Public-Media-Cache.db", false},
      {"/home/u/app/shared-databases/v1/workspace.db", false},
      {"/home/u/app/v1/public-media-cache.db", false},
      {"app/shared-databases/v1/public-media-cache.db", false},
      {"/home/u/app/shared-databases/v1/public-media-cache.db/", false},
  };
  for (const auto& [path, accepted] : cases) {
    const auto result = check_shared_database_path(path);
    EXPECT_EQ(result.has_value(), accepted) << path;
    if (!accepted) {
      EXPECT_TRUE(is_unsafe(result)) << path;
      // The message is fixed text and does not include the path.
      EXPECT_EQ(result.error().message(), "unsafe database path");
    }
  }
}

// Each block has a tree of its own, because what one plants would spoil the next. The path check
// answers with nothing on refusal, whatever the reason, and open_shared_database with its one
// plain error.
TEST(SharedDatabasePathTest, CreatesMissingFoldersAndRefusesUnsafeOnes) {
  {
    CacheTree tree;
    // "v1" (and "shared-databases") missing: created, and the path answered.
    EXPECT_EQ(checked_shared_database_path(folders_of(tree)), tree.database);
    EXPECT_TRUE(fs::is_directory(tree.database.parent_path()));
    // Only the folders are made at this stage; the database file is left to the opener.
    EXPECT_FALSE(fs::exists(tree.database));
  }
  {
    CacheTree tree;
    // A plain file stands where the "v1" folder belongs.
    ASSERT_TRUE(write_file(tree.database.parent_path(), "not a folder"));
    EXPECT_EQ(checked_shared_database_path(folders_of(tree)), std::nullopt);
    EXPECT_EQ(open_shared_database(tree.database), std::unexpected(SharedDatabaseError{}));
  }
  {
    CacheTree tree;
    fs::create_directories(tree.database);  // a folder named like the database
    EXPECT_EQ(checked_shared_database_path(folders_of(tree)), std::nullopt);
  }
  {
    CacheTree tree;
    fs::create_directories(tree.local / "shared-databases");
    // "v1" is a link to a folder outside the tree. Following it would create the database there,
    // so the outside folder must still be empty after both calls.
    ASSERT_EQ(::symlink(tree.outside.c_str(), tree.database.parent_path().c_str()), 0);
    EXPECT_EQ(checked_shared_database_path(folders_of(tree)), std::nullopt);
    EXPECT_EQ(open_shared_database(tree.database), std::unexpected(SharedDatabaseError{}));
    EXPECT_EQ(entries_below(tree.outside), 0u);
  }
  {
    // The base folders are left unset, as when the platform gives none; an identifier alone yields
    // no path.
    storage::AppDataFolders unresolved;
    unresolved.identifier = "com.example.app";
    EXPECT_EQ(checked_shared_database_path(unresolved), std::nullopt);
  }
}

// Verifying reports a missing folder and does not create it, so the first call fails and the same
// call succeeds once preparing has made the folders.
TEST(SharedDatabasePathTest, VerifyNeedsEveryFolderInPlace) {
  CacheTree tree;
  const auto missing = verify_shared_database_path(tree.database);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "guarded path missing");
  ASSERT_TRUE(prepare_shared_database_path(tree.database));
  EXPECT_TRUE(verify_shared_database_path(tree.database));
}

TEST(OpenSharedDatabaseTest, CreatesMigratesAndReopensUnchanged) {
  CacheTree tree;
  ASSERT_TRUE(open_shared_database(tree.database));
  // Read and write for the owner, nothing for group or others.
  EXPECT_EQ(qv::test::mode_of(tree.database), 0600u);

  auto db = open_media_index(tree.database);
  ASSERT_TRUE(db);
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM schema_migration_history WHERE version = 7 "
                            "AND description = 'create_shared_public_media_cache_index'"),
            1);
  // The table and its two indexes.
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM sqlite_schema WHERE name IN "
                            "('media_cache_entries', 'idx_media_cache_entries_object', "
                            "'idx_media_cache_entries_lru')"),
            3);
  // This row is here for the second open below, which must leave it in place.
  ASSERT_TRUE(db->exec("INSERT INTO media_cache_entries (source_key, object_hash, extension, "
                       "media_type, byte_length) VALUES ('" +
                       std::string(64, 'a') + "', '" + std::string(64, 'b') +
                       "', 'png', 'image/png', 10)"));
  {
    // WAL mode is stored in the database file, so this connection sees it whichever connection set
    // it. The block ends the statement before the database is opened again.
    auto journal = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(journal && journal->step());
    EXPECT_EQ(journal->row().text(0), "wal");
  }

  // A second start leaves the database as it is.
  ASSERT_TRUE(open_shared_database(tree.database));
  // Still one history row: a migration already recorded is not applied a second time.
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM schema_migration_history"), 1);
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM media_cache_entries"), 1);
}

// The resolves' connections hold record locks on the index and its "-shm"
// file; preparing the file again must not drop them (closing any descriptor
// of a file drops every lock this process holds on it).
TEST(OpenSharedDatabaseTest, ReopeningKeepsTheLocksOfOpenConnections) {
  CacheTree tree;
  ASSERT_TRUE(open_shared_database(tree.database));
  // Keeps both connections open until the test ends. Declared after the tree, it is destroyed
  // first, so they close before the tree goes.
  std::vector<storage::Database> open;
  for (int i = 0; i < 2; ++i) {
    auto db = open_media_index(tree.database);
    ASSERT_TRUE(db);
    // The query makes each connection really read the database; SQLite opens the file lazily and
    // takes its WAL locks only on first use.
    EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM media_cache_entries"), 0);
    open.push_back(std::move(*db));
  }
  ASSERT_TRUE(open_shared_database(tree.database));
  // Record locks belong to a process and do not conflict within it, so a child process has to look
  // for them. Both files are checked because SQLite locks each separately in WAL mode.
  for (const fs::path& file : {tree.database, fs::path(tree.database.string() + "-shm")}) {
    EXPECT_TRUE(qv::test::child_sees_our_lock(file)) << file.filename();
  }
}

// The shared opener must neither replace nor repair a database it cannot carry on from. The cases
// are a file that is not SQLite, a history that goes past the known version, and a history whose
// checksum differs.
TEST(OpenSharedDatabaseTest, RefusesWhatItCannotContinue) {
  {
    CacheTree tree;
    ASSERT_TRUE(prepare_shared_database_path(tree.database));
    // Longer than a database header but without SQLite's signature, so the failure comes from the
    // content and not from a missing or empty file.
    ASSERT_TRUE(write_file(tree.database, std::string(4096, 'x')));
    EXPECT_EQ(open_shared_database(tree.database), std::unexpected(SharedDatabaseError{}));
    EXPECT_EQ(index_error(tree.database), MediaCacheErrorKind::Database);
  }
  {
    // A version this program does not know.
    CacheTree tree;
    ASSERT_TRUE(open_shared_database(tree.database));
    {
      // The inner block closes this connection before the next open, so the refusal comes from the
      // history row and not from a connection still in use.
      auto db = open_media_index(tree.database);
      ASSERT_TRUE(db);
      ASSERT_TRUE(db->exec("INSERT INTO schema_migration_history (version, description, "
                           "success, checksum, execution_time) VALUES (8, 'later', 1, x'00', 0)"));
    }
    EXPECT_EQ(open_shared_database(tree.database), std::unexpected(SharedDatabaseError{}));
  }
  {
    // Version 7 recorded with other SQL.
    CacheTree tree;
    ASSERT_TRUE(open_shared_database(tree.database));
    {
      auto db = open_media_index(tree.database);
      ASSERT_TRUE(db);
      // The version and its success flag stay as they were; only the checksum differs, so a check
      // of version numbers alone would let this pass.
      ASSERT_TRUE(db->exec("UPDATE schema_migration_history SET checksum = x'00' WHERE version = 7"));
    }
    EXPECT_EQ(open_shared_database(tree.database), std::unexpected(SharedDatabaseError{}));
  }
}

// SQLite by default creates a missing file on open. Here the open must fail and leave nothing
// behind, since an index without its schema would be of no use to a resolve.
TEST(OpenMediaIndexTest, NeedsAnExistingDatabase) {
  CacheTree tree;
  EXPECT_EQ(index_error(tree.database), MediaCacheErrorKind::Database);
  EXPECT_FALSE(fs::exists(tree.database));
  EXPECT_EQ(index_error(tree.temp.path() / "elsewhere.db"), MediaCacheErrorKind::Database);
}

// Unlike the fixture's add_entry, insert leaves both timestamps to the table's defaults and hands
// the error back, so that a test can examine a refusal.
class MediaEntriesTest : public IndexFixture {
 protected:
  storage::SqlResult<void> insert(const std::string& key, const std::string& hash,
                                  const std::string& extension, const std::string& media_type,
                                  std::int64_t byte_length) {
    auto stmt = db->prepare(
        "INSERT INTO media_cache_entries (source_key, object_hash, extension, media_type, "
        "byte_length) VALUES (?, ?, ?, ?, ?)");
    if (!stmt) return std::unexpected(stmt.error());
    return stmt->bind_all(key, hash, extension, media_type, byte_length).run();
  }
};

TEST_F(MediaEntriesTest, TableChecksRefuseImpossibleRows) {
  const std::string key(64, 'a');
  const std::string hash(64, 'b');
  struct Row {
    std::string name;
    std::string key, hash, extension, media_type;
    std::int64_t byte_length;
  };
  // Each row breaks one rule and is sound otherwise, so its name tells which check refused it. The
  // size limit is 8 MiB, 8 x 1024 x 1024 = 8,388,608 bytes, and is itself allowed.
  const std::vector<Row> refused = {
      {"key of 63", std::string(63, 'a'), hash, "png", "image/png", 1},
      {"hash of 65", key, std::string(65, 'b'), "png", "image/png", 1},
      {"extension gif", key, hash, "gif", "image/png", 1},
      {"media type gif", key, hash, "png", "image/gif", 1},
      {"length 0", key, hash, "png", "image/png", 0},
      {"length 8388609", key, hash, "png", "image/png", 8'388'609},
  };
  for (const Row& row : refused) {
    const auto inserted = insert(row.key, row.hash, row.extension, row.media_type, row.byte_length);
    ASSERT_FALSE(inserted) << row.name;
    EXPECT_TRUE(inserted.error().is_constraint()) << row.name;
  }
  // Inserted last on purpose: with this row stored earlier, a refusal above might come from its
  // key being taken already.
  EXPECT_TRUE(insert(key, hash, "webp", "image/webp", 8'388'608));
  // The default time is text like "2000-01-31 12:00:00", 19 characters, the form datetime('now')
  // gives, so stored times compare correctly as strings. Both columns are equal because "now" is
  // fixed within one statement.
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM media_cache_entries WHERE "
                            "created_at = last_accessed_at AND length(created_at) = 19"),
            1);
}

// Both entries name the same object, so deleting by hash would remove two. An unknown key is a
// success that changes nothing.
TEST_F(MediaEntriesTest, DeleteBySourceKey) {
  const std::string key(64, 'a');
  ASSERT_TRUE(insert(key, std::string(64, 'b'), "png", "image/png", 5));
  ASSERT_TRUE(insert(std::string(64, 'c'), std::string(64, 'b'), "png", "image/png", 5));
  EXPECT_TRUE(delete_media_entry(*db, std::string(64, 'f')));  // no such entry
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM media_cache_entries"), 2);
  EXPECT_TRUE(delete_media_entry(*db, key));
  EXPECT_EQ(count_rows(*db, "SELECT count(*) FROM media_cache_entries"), 1);
}

// ---- The connection pool -------------------------------------------------------------

class MediaIndexPoolTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(open_shared_database(tree.database)); }

  // A temporary table lives exactly as long as the connection that made it,
  // so it tells a reused connection from a new one.
  static void mark(storage::Database& db) {
    ASSERT_TRUE(db.exec("CREATE TEMP TABLE lent_before (x)"));
  }
  // Each connection has its own sqlite_temp_master, so a mark is invisible to the others on the
  // same file.
  static bool marked(storage::Database& db) {
    return count_rows(db, "SELECT count(*) FROM sqlite_temp_master WHERE name = 'lent_before'") ==
           1;
  }

  // A connection given back to the pool, marked.
  void leave_marked_connection() {
    // Expects a pool with nothing idle: only then is the connection new, and only then does the
    // count come to one.
    auto lease = pool.acquire(tree.database);
    ASSERT_TRUE(lease);
    mark(lease->db());
    pool.give_back(std::move(*lease));
    ASSERT_EQ(pool.idle_count(), 1u);
  }

  CacheTree tree;
  // Declared after the tree so that it is destroyed first and closes its idle connections before
  // the tree goes.
  MediaIndexPool pool;
};

TEST_F(MediaIndexPoolTest, LendsAGivenBackConnectionAgain) {
  leave_marked_connection();
  auto again = pool.acquire(tree.database);
  ASSERT_TRUE(again);
  EXPECT_TRUE(marked(again->db()));
  // A lent connection leaves the idle list, so two callers cannot hold the same one.
  EXPECT_EQ(pool.idle_count(), 0u);
  // A caller at the same time gets a connection of its own.
  auto other = pool.acquire(tree.database);
  ASSERT_TRUE(other);
  EXPECT_FALSE(marked(other->db()));

  // An idle connection holds no snapshot: it sees what others wrote since.
  pool.give_back(std::move(*again));
  {
    auto writer = open_media_index(tree.database);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->exec("INSERT INTO media_cache_entries (source_key, object_hash, "
                             "extension, media_type, byte_length) VALUES ('" +
                             std::string(64, 'a') + "', '" + std::string(64, 'b') +
                             "', 'png', 'image/png', 10)"));
  }
  auto reader = pool.acquire(tree.database);
  ASSERT_TRUE(reader);
  // Without this the count would prove little: a new connection would see the row anyway. Only the
  // marked connection, idle during the write, could have been stuck on an old snapshot.
  ASSERT_TRUE(marked(reader->db()));
  EXPECT_EQ(count_rows(reader->db(), "SELECT count(*) FROM media_cache_entries"), 1);
}

TEST_F(MediaIndexPoolTest, KeepsNoConnectionInATransactionOrBeyondItsLimit) {
  {
    auto lease = pool.acquire(tree.database);
    ASSERT_TRUE(lease);
    // Kept with its transaction open, this connection would pass that transaction on to the next
    // borrower, so it must not return to the idle list.
    ASSERT_TRUE(lease->db().exec("BEGIN"));
    pool.give_back(std::move(*lease));
    EXPECT_EQ(pool.idle_count(), 0u);
  }
  {
    // Dropped instead of given back (the caller failed): closed.
    auto lease = pool.acquire(tree.database);
    ASSERT_TRUE(lease);
  }
  EXPECT_EQ(pool.idle_count(), 0u);

  std::vector<MediaIndexPool::Lease> leases;
  // All leases are held at once, so each has a connection of its own. Giving them back offers two
  // more than the limit, and those two are not kept.
  for (std::size_t i = 0; i < MediaIndexPool::kMaxIdle + 2; ++i) {
    auto lease = pool.acquire(tree.database);
    ASSERT_TRUE(lease);
    leases.push_back(std::move(*lease));
  }
  for (auto& lease : leases) pool.give_back(std::move(lease));
  EXPECT_EQ(pool.idle_count(), MediaIndexPool::kMaxIdle);

  // Connections are kept per file: another database gets none of them.
  CacheTree other;
  ASSERT_TRUE(open_shared_database(other.database));
  auto elsewhere = pool.acquire(other.database);
  ASSERT_TRUE(elsewhere);
  // Unchanged, since the connection to the other database was opened new and none of the idle ones
  // was used for it.
  EXPECT_EQ(pool.idle_count(), MediaIndexPool::kMaxIdle);
}

// An open descriptor follows its file, not the path, so after a rename or delete an idle
// connection would go on serving the old file. The pool therefore has to compare the path with the
// file each time it lends.
TEST_F(MediaIndexPoolTest, AnIdleConnectionServesOnlyTheFileItWasOpenedOn) {
  const fs::path aside = tree.temp.path() / "aside.db";
  struct Case {
    std::string name;
    std::function<void()> replace;  // puts something else at the path
  };
  // The link leads to the very file the connection was opened on and is refused all the same: what
  // stands at the path must be the database file itself.
  const std::vector<Case> refused = {
      {"a link to the same file",
       [&] { ASSERT_EQ(::symlink(aside.c_str(), tree.database.c_str()), 0); }},
      {"a directory", [&] { fs::create_directory(tree.database); }},
      {"nothing", [] {}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    leave_marked_connection();
    fs::rename(tree.database, aside);
    c.replace();
    EXPECT_EQ(pool.acquire(tree.database).error(), MediaCacheErrorKind::Database);
    // The connection on the file that went is closed, not kept for later.
    EXPECT_EQ(pool.idle_count(), 0u);
    // Clears the name for the rename back. fs::remove takes the link and not its target, removes
    // an empty directory, and returns false without an error when nothing is there.
    fs::remove(tree.database);
    fs::rename(aside, tree.database);
    auto restored = pool.acquire(tree.database);
    ASSERT_TRUE(restored);
    // The original file is back, but its old connection was closed at the refusal, so this one is
    // new. It is dropped and not given back, which leaves the pool empty for the next round.
    EXPECT_FALSE(marked(restored->db()));
  }

  // Another database at the path: served by a new connection.
  leave_marked_connection();
  // The side files go too, because SQLite finds them by name and would otherwise pair the old log
  // with the new database.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    fs::remove(tree.database.string() + suffix);
  }
  ASSERT_TRUE(open_shared_database(tree.database));
  auto fresh = pool.acquire(tree.database);
  ASSERT_TRUE(fresh);
  // The path and layout are the same as before; only the file differs. The marked connection still
  // points to the deleted file and must have been closed.
  EXPECT_FALSE(marked(fresh->db()));
  EXPECT_EQ(pool.idle_count(), 0u);
}

}  // namespace
}  // namespace qv::media_cache
