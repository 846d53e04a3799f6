/*
 * Opens, checks and lends connections to the shared index database, and deletes single entries
 * from it. Start-up applies the schema through one opener; resolves go through the pool, which
 * reuses an idle connection or falls back to the opener that creates no file. Both openers check
 * the path before and after opening, because a name can come to point at something else in
 * between. The pool's mutex covers only its idle list, so opening a database does not hold up
 * other threads.
 */
#include "media_cache/media_index.h"

#include <sys/stat.h>

#include <array>
#include <utility>

#include "storage/storage_usage.h"

namespace qv::media_cache {

namespace fs = std::filesystem;

using storage::PathGuardError;

namespace {

// Frozen once released: every database that applied it records its digest.
constexpr std::string_view kCreateSharedIndexSql =
    R"sql(-- Public media bytes are shared across local accounts by content hash.
-- Source URLs are represented only by a SHA-256 key: no address, query
-- string or remote path is stored here or used as a file name.
CREATE TABLE IF NOT EXISTS media_cache_entries (
  source_key TEXT PRIMARY KEY NOT NULL CHECK (length(source_key) = 64),
  object_hash TEXT NOT NULL CHECK (length(object_hash) = 64),
  extension TEXT NOT NULL CHECK (extension IN ('png', 'jpg', 'webp')),
  media_type TEXT NOT NULL CHECK (media_type IN ('image/png', 'image/jpeg', 'image/webp')),
  byte_length INTEGER NOT NULL CHECK (byte_length BETWEEN 1 AND 8388608),
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  last_accessed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX IF NOT EXISTS idx_media_cache_entries_object
  ON media_cache_entries (object_hash);
CREATE INDEX IF NOT EXISTS idx_media_cache_entries_lru
  ON media_cache_entries (last_accessed_at);
)sql";

constexpr std::array<storage::Migration, 1> kSharedMigrations{{
    {kSharedIndexMigrationVersion, "create_shared_public_media_cache_index",
     kCreateSharedIndexSql},
}};

constexpr std::string_view kDeleteEntrySql = "DELETE FROM media_cache_entries WHERE source_key = ?";

// The application folder the guards start below: the level above
// "shared-databases". Only for a path that passed the layout check.
fs::path guard_base(const fs::path& path) {
  // Three levels up: /data/app/shared-databases/v1/public-media-cache.db gives /data/app.
  return path.parent_path().parent_path().parent_path();
}

// The time-out comes first so that the switch to write-ahead logging waits for a busy database
// instead of failing at once. SQLite keeps the time-out and the foreign key setting per
// connection, so each new connection has to run this.
storage::SqlResult<void> configure(storage::Database& db) {
  if (auto done = db.set_busy_timeout(kIndexBusyTimeout); !done) return done;
  if (auto done = db.enable_foreign_keys(); !done) return done;
  return db.enable_write_ahead_log();
}

}  // namespace

std::span<const storage::Migration> shared_database_migrations() noexcept {
  return kSharedMigrations;
}

std::expected<void, PathGuardError> check_shared_database_path(const fs::path& path) {
  if (!path.is_absolute()) return std::unexpected(PathGuardError::unsafe());
  const fs::path parent = path.parent_path();
  const fs::path grandparent = parent.parent_path();
  if (path.filename().native() != storage::kSharedDatabaseFileName ||
      parent.filename().native() != storage::kLayoutVersionFolder ||
      grandparent.filename().native() != storage::kSharedDatabasesFolder ||
      grandparent.parent_path() == grandparent) {
    return std::unexpected(PathGuardError::unsafe());
  }
  return {};
}

std::expected<void, PathGuardError> prepare_shared_database_path(const fs::path& path) {
  // The layout check has to pass first: guard_base only counts levels, and on another path it
  // would name an unrelated folder.
  if (auto checked = check_shared_database_path(path); !checked) return checked;
  if (auto walked = storage::check_existing_path_components(guard_base(path), path.parent_path());
      !walked) {
    return walked;
  }
  return storage::check_database_file(path);
}

std::expected<void, PathGuardError> verify_shared_database_path(const fs::path& path) {
  if (auto checked = check_shared_database_path(path); !checked) return checked;
  if (auto guarded = storage::guard_database_path(guard_base(path), path.parent_path(), true);
      !guarded) {
    return guarded;
  }
  return storage::check_database_file(path);
}

// The reason for a refusal is dropped here, so callers see an unset path and a refused one alike.
std::optional<fs::path> checked_shared_database_path(const std::optional<fs::path>& path) {
  if (!path || !prepare_shared_database_path(*path)) return std::nullopt;
  return *path;
}

std::optional<fs::path> checked_shared_database_path(const storage::AppDataFolders& folders) {
  return checked_shared_database_path(storage::shared_database_path(folders));
}

std::expected<void, SharedDatabaseError> open_shared_database(const fs::path& path) {
  if (!prepare_shared_database_path(path)) return std::unexpected(SharedDatabaseError{});
  // Created owner-only before SQLite opens it, so its -wal and -shm files
  // get the same mode.
  if (!storage::prepare_private_database_file(guard_base(path), path)) {
    return std::unexpected(SharedDatabaseError{});
  }
  auto db = storage::Database::open(path, storage::OpenMode::ReadWriteCreate);
  if (!db || !configure(*db)) return std::unexpected(SharedDatabaseError{});
  // Checked again before the migrations, so a path that changed during opening stops start-up
  // before the schema is written.
  if (!verify_shared_database_path(path)) return std::unexpected(SharedDatabaseError{});
  if (!storage::run_migrations(*db, kSharedMigrations)) {
    return std::unexpected(SharedDatabaseError{});
  }
  return {};
}

MediaResult<storage::Database> open_media_index(const fs::path& path) {
  constexpr auto kDatabase = MediaCacheErrorKind::Database;
  if (!prepare_shared_database_path(path)) return std::unexpected(kDatabase);
  // Opened without the create flag: a missing file has to fail here, since a new empty one would
  // lack the table.
  auto db = storage::Database::open(path, storage::OpenMode::ReadWrite);
  if (!db || !configure(*db)) return std::unexpected(kDatabase);
  if (!verify_shared_database_path(path)) return std::unexpected(kDatabase);
  return std::move(*db);
}

std::optional<DatabaseFileIdentity> database_file_identity(const fs::path& path) {
  struct stat st{};
  // lstat looks at the link itself, so a link to a regular file yields nothing. Both numbers are
  // kept because an inode number is unique only within its device.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return DatabaseFileIdentity{st.st_dev, st.st_ino};
}

MediaResult<MediaIndexPool::Lease> MediaIndexPool::acquire(const fs::path& path) {
  constexpr auto kDatabase = MediaCacheErrorKind::Database;
  // When this is empty, no idle connection can match, so those held for this path are all treated
  // as stale.
  const std::optional<DatabaseFileIdentity> before = database_file_identity(path);
  std::optional<storage::Database> reused;
  // Connections to a file that is no longer the one at the path; closed
  // once the pool's lock is released.
  std::vector<Idle> stale;
  {
    std::lock_guard lock(mutex_);
    // Walks from the back to lend the most recently returned connection. erase answers the
    // position after the removed element, which was already visited, so the decrement moves on to
    // the next unvisited one. With three matching connections the third is lent and the other two
    // stay idle.
    for (auto it = idle_.end(); it != idle_.begin();) {
      --it;
      if (it->path.native() != path.native()) continue;
      if (before && it->identity == *before) {
        if (!reused) {
          reused.emplace(std::move(it->db));
          it = idle_.erase(it);
        }
        continue;
      }
      stale.push_back(std::move(*it));
      it = idle_.erase(it);
    }
  }
  // Closes the stale connections before a new one is opened, with the mutex already free.
  stale.clear();

  if (reused) {
    // The checks a new connection passes after opening; on a refusal the
    // idle connection is closed, not kept.
    if (!verify_shared_database_path(path)) return std::unexpected(kDatabase);
    return Lease(path, before, std::move(*reused));
  }
  auto db = open_media_index(path);
  if (!db) return std::unexpected(db.error());
  // Kept later only when the file was the same before and after the
  // opening, so the connection is known to be on the file the identity
  // names.
  const std::optional<DatabaseFileIdentity> after = database_file_identity(path);
  // If the file had inode 10 before and 12 after, the identity stays empty: this call may use the
  // connection, but give_back will close it.
  std::optional<DatabaseFileIdentity> identity;
  if (before && after && *before == *after) identity = before;
  return Lease(path, identity, std::move(*db));
}

// Takes the lease by value, so the caller gives up the connection whatever the outcome. One with
// an open transaction is refused because its locks and pending changes would carry over into the
// next call.
void MediaIndexPool::give_back(Lease lease) {
  // A connection the pool does not take closes with `lease`, after the
  // pool's lock is released.
  if (!lease.identity_ || lease.db_.in_transaction()) return;
  std::lock_guard lock(mutex_);
  if (idle_.size() >= kMaxIdle) return;
  idle_.push_back(Idle{std::move(lease.path_), *lease.identity_, std::move(lease.db_)});
}

std::size_t MediaIndexPool::idle_count() const {
  std::lock_guard lock(mutex_);
  return idle_.size();
}

// Removes the index row only. The object file stays, since object_hash is not unique and other
// source keys may point to the same file.
MediaResult<void> delete_media_entry(storage::Database& db, std::string_view source_key) {
  auto stmt = db.prepare_cached(kDeleteEntrySql);
  if (!stmt || !stmt->bind_all(source_key).run()) {
    return std::unexpected(MediaCacheErrorKind::Database);
  }
  return {};
}

}  // namespace qv::media_cache
