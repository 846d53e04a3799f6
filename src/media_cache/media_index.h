#pragma once
// The shared media index: one SQLite database for every local account,
// local/shared-databases/v1/public-media-cache.db (local = the user's data
// folder joined with the application identifier), with the one table
// media_cache_entries mapping a source key to its content object.
//
// The images are public and addressed by content hash, so one index serves
// every account. A source is represented only by its 64-digit source key:
// no address, query string or remote path is ever stored.
//
// Openers. Start-up creates and migrates the file once
// (`open_shared_database`); resolves take their connection to the existing
// file from the service's `MediaIndexPool`, which opens one with
// `open_media_index` when it has none idle, and never migrate. Both openers
// use foreign keys on, the write-ahead journal and a 5-second busy
// time-out, so concurrent resolves wait for each other's writes instead of
// failing at once.
//
// Path checks run the storage layer's guards on the two folders and the
// file: every level must be a real directory (never a link), the file a
// regular file; the guards start below the application folder, the level
// above "shared-databases".
//
// Threads: blocking; a connection is used by one thread at a time. The pool
// may be used from any number of threads at once.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "media_cache/media_errors.h"
#include "storage/account_paths.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace qv::media_cache {

inline constexpr std::chrono::seconds kIndexBusyTimeout{5};
// The shared database's one migration. The account database's migrations
// skip this number, so the two histories never share a version.
inline constexpr std::int64_t kSharedIndexMigrationVersion = 7;

// The failure of the start-up opener; it carries nothing on purpose.
struct SharedDatabaseError {
  bool operator==(const SharedDatabaseError&) const = default;
};
inline constexpr std::string_view kSharedDatabaseErrorText =
    "shared media database could not be initialized";
inline constexpr std::string_view kSharedDatabaseErrorName = "SharedDatabaseError";
// Start-up's message when the database has no usable location.
inline constexpr std::string_view kSharedDatabasePathUnavailable =
    "shared media database path is unavailable";

std::span<const storage::Migration> shared_database_migrations() noexcept;

// An absolute path ending in "shared-databases", "v1",
// "public-media-cache.db" (byte comparison); else "unsafe database path".
std::expected<void, storage::PathGuardError> check_shared_database_path(
    const std::filesystem::path& path);
// Before opening: the layout check, the two folders created when missing
// and checked as real directories, an existing file checked as a regular
// file.
std::expected<void, storage::PathGuardError> prepare_shared_database_path(
    const std::filesystem::path& path);
// After opening: the layout check, both folders present as real directories
// ("guarded path missing" otherwise), the file a regular file.
std::expected<void, storage::PathGuardError> verify_shared_database_path(
    const std::filesystem::path& path);

// The database's location (storage::shared_database_path) once
// `prepare_shared_database_path` accepted it, which creates the folders;
// nothing when the folders cannot be resolved or the check fails. Start-up
// fails with "shared media database path is unavailable" then.
std::optional<std::filesystem::path> checked_shared_database_path(
    const storage::AppDataFolders& folders);
std::optional<std::filesystem::path> checked_shared_database_path(
    const std::optional<std::filesystem::path>& path);

// Creates or upgrades the database, then closes it again.
std::expected<void, SharedDatabaseError> open_shared_database(const std::filesystem::path& path);

// One resolve's connection to the existing database: the path checks before
// and after opening, no file creation, no migration. Database on any
// failure.
MediaResult<storage::Database> open_media_index(const std::filesystem::path& path);

// The file a path names, as the system tells files apart; nothing when the
// path, not followed, is missing or not a regular file.
struct DatabaseFileIdentity {
  dev_t device = 0;
  ino_t inode = 0;

  bool operator==(const DatabaseFileIdentity&) const = default;
};
std::optional<DatabaseFileIdentity> database_file_identity(const std::filesystem::path& path);

// Idle connections to the shared index, so that a resolve does not pay for
// opening, configuring and closing one, and reading the schema again, on
// every call.
//
// The caller runs `prepare_shared_database_path` first, on every call (the
// service does, through `checked_shared_database_path`). An idle connection
// is then lent only when the file at the path is still the very file it was
// opened on and `verify_shared_database_path` accepts the path, the checks
// a new connection passes after opening; otherwise the idle connections to
// that path are closed and a new one is opened with `open_media_index`
// (which fails as it would have without the pool).
// A connection comes back only through `give_back`, which callers use after
// a call that succeeded; a lease that is dropped closes its connection, and
// one given back inside a transaction is closed too. At most `kMaxIdle`
// connections stay idle, over all paths.
class MediaIndexPool {
 public:
  static constexpr std::size_t kMaxIdle = 8;

  // One lent connection.
  class Lease {
   public:
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept = default;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() = default;

    storage::Database& db() noexcept { return db_; }

   private:
    friend class MediaIndexPool;
    Lease(std::filesystem::path path, std::optional<DatabaseFileIdentity> identity,
          storage::Database db)
        : path_(std::move(path)), identity_(identity), db_(std::move(db)) {}

    std::filesystem::path path_;
    // Nothing when the file was not the same before and after opening: such
    // a connection is never kept.
    std::optional<DatabaseFileIdentity> identity_;
    storage::Database db_;
  };

  MediaIndexPool() = default;
  MediaIndexPool(const MediaIndexPool&) = delete;
  MediaIndexPool& operator=(const MediaIndexPool&) = delete;

  // Database on any failure of the checks or the opening.
  MediaResult<Lease> acquire(const std::filesystem::path& path);
  void give_back(Lease lease);

  // Idle connections (tests).
  std::size_t idle_count() const;

 private:
  struct Idle {
    std::filesystem::path path;
    DatabaseFileIdentity identity;
    storage::Database db;
  };
  mutable std::mutex mutex_;
  std::vector<Idle> idle_;  // guarded by mutex_; the most recently given back last
};

// Deletes the key's entry (success when there is none).
MediaResult<void> delete_media_entry(storage::Database& db, std::string_view source_key);

}  // namespace qv::media_cache
