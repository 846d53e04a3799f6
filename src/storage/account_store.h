#pragma once
// Opening an account's database: the location is checked, the directories
// and file are created on first use, one connection is opened with fixed
// settings and the schema is brought up to the newest migration.
//
// A store is one connection. Local commands lease theirs from the session's
// pool of idle connections (session/read_connections.h), which keeps them
// between commands; everything else opens its own and drops it. Several
// stores may be open on the same file at once: SQLite's file locks, the
// write-ahead journal and the busy time-out order their writes.
//
// The folders are made owner-only (0700) and the database file owner-only
// (0600) before SQLite opens it; SQLite gives its journal files the same
// permissions. Existing ones that others can reach are narrowed.
//
// Threads: opening blocks on the file system and SQLite and may run on any
// thread. An opened store is one connection and is used by one thread at a
// time (see sqlite.h).

#include <chrono>
#include <expected>
#include <functional>
#include <span>
#include <utility>

#include "storage/account_paths.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {

// How long a statement waits for another connection's write lock.
inline constexpr std::chrono::milliseconds kAccountBusyTimeout{30'000};

// An opened and migrated account database. Dropping it closes the
// connection.
class AccountStore {
 public:
  // Takes over a connection that is already set up and migrated.
  explicit AccountStore(Database db) noexcept : db_(std::move(db)) {}

  AccountStore(AccountStore&&) noexcept = default;
  AccountStore& operator=(AccountStore&&) noexcept = default;
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  Database& database() noexcept { return db_; }

 private:
  Database db_;
};

using AccountStoreResult = std::expected<AccountStore, sync::SyncErrorCode>;

// What every command calls right after deriving the account's paths. Fails
// with UnsafeLocalPath when a path guard refuses the location (a link or a
// file in the directory chain, a directory or link as the database file),
// Database for any other failure; MigrationHistory never
// comes back: a history that cannot be continued gets the account directory
// retired and a fresh database built in its place, once per call. The
// sealed data of the old database is gone with it.
AccountStoreResult open_account_store(const AccountDatabasePaths& paths,
                                      std::span<const Migration> migrations = account_migrations());

// One attempt to open and migrate, without the rebuild: UnsafeLocalPath,
// Database, or MigrationHistory when the recorded history cannot be continued by
// `migrations`. Nothing but a refused history is ever rebuilt, so any other
// failure leaves the database as it was.
AccountStoreResult open_account_database(const AccountDatabasePaths& paths,
                                         std::span<const Migration> migrations =
                                             account_migrations());

// The rebuild-once rule around `attempt` (which opens `paths`): a first
// MigrationHistory retires the account directory, recreates it empty and
// runs `attempt` again; a second MigrationHistory becomes Database. Any
// other outcome of either attempt is returned as it is. open_account_store
// is this rule around open_account_database.
AccountStoreResult open_with_rebuild_once(const AccountDatabasePaths& paths,
                                          const std::function<AccountStoreResult()>& attempt);

}  // namespace qv::storage
