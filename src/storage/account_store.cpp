#include "storage/account_store.h"

#include "core/expected.h"

namespace qv::storage {

using sync::SyncErrorCode;

namespace {

std::unexpected<SyncErrorCode> database_error() {
  return std::unexpected(SyncErrorCode::Database);
}

// A guard's refusal says the location itself is unsafe (a link or a file in
// the directory chain, a directory or link as the database file): the page
// says so instead of blaming the database. Anything else the guards meet
// (a folder that vanished, a denied access) is a database failure.
SyncErrorCode guard_failure(const PathGuardError& error) {
  return error.kind == PathGuardError::Kind::UnsafePath ? SyncErrorCode::UnsafeLocalPath
                                                        : SyncErrorCode::Database;
}

// Everything that must hold before a file is touched, and again once the
// file exists: a link or file swapped into the chain between the two checks
// would otherwise go unnoticed.
std::expected<void, PathGuardError> check_location(const AccountDatabasePaths& paths,
                                                   bool after_open) {
  QV_TRY_VOID(check_account_database_layout(paths));
  if (after_open) {
    QV_TRY_VOID(guard_database_path(paths.base, paths.root, /*must_exist=*/true));
    QV_TRY_VOID(guard_database_path(paths.base, paths.directory, /*must_exist=*/true));
  } else {
    QV_TRY_VOID(check_existing_path_components(paths.base, paths.root));
    QV_TRY_VOID(check_existing_path_components(paths.base, paths.directory));
  }
  return check_database_file(paths.database_file);
}

// Busy time-out first, so that the journal switch below also waits for a
// writer on another connection instead of failing at once.
SqlResult<Database> open_connection(const std::filesystem::path& file) {
  auto db = Database::open(file, OpenMode::ReadWriteCreate);
  if (!db) return db;
  if (auto done = db->set_busy_timeout(kAccountBusyTimeout); !done) {
    return std::unexpected(std::move(done).error());
  }
  if (auto done = db->enable_foreign_keys(); !done) return std::unexpected(std::move(done).error());
  if (auto done = db->enable_write_ahead_log(); !done) {
    return std::unexpected(std::move(done).error());
  }
  // With the write-ahead journal, NORMAL syncs at checkpoints instead of at
  // every commit: a crash of the program loses no committed transaction, a
  // power loss may undo the last few. A sync page commits its progress
  // with its records, so such a page is simply fetched again. The larger
  // checkpoint interval keeps checkpoints out of most page commits; the size
  // limit gives the journal's disk space back after a large run. A page of
  // the product list touches several hundred database pages (rows, their
  // variants, index pages), a page of 200 orders a few thousand (the orders,
  // their customers and snapshots, lines and the products and vendors they
  // name, bills, returns, deliveries); a cache smaller than that drops them
  // between calls, so each call copied them from the file again (16 MiB was
  // measured too small for the orders). 24 MiB holds the largest of these
  // pages; a connection fills its cache only as far as its reads go.
  if (auto done = db->exec("PRAGMA synchronous=NORMAL;"
                           " PRAGMA wal_autocheckpoint=10000;"
                           " PRAGMA journal_size_limit=67108864;"
                           " PRAGMA cache_size=-24576");
      !done) {
    return std::unexpected(std::move(done).error());
  }
  return db;
}

}  // namespace

AccountStoreResult open_account_database(const AccountDatabasePaths& paths,
                                         std::span<const Migration> migrations) {
  if (auto safe = check_location(paths, /*after_open=*/false); !safe) {
    return std::unexpected(guard_failure(safe.error()));
  }
  // Created owner-only before SQLite sees it: SQLite would create it with
  // the umask's permissions, and the journal files it adds take the main
  // file's.
  if (auto made = prepare_private_database_file(paths.base, paths.database_file); !made) {
    return std::unexpected(guard_failure(made.error()));
  }

  // The engine's error text is dropped: it may name paths or values.
  auto db = open_connection(paths.database_file);
  if (!db) return database_error();

  // Each early return below closes the connection before it answers, so a
  // rebuild never renames a directory under an open file of ours.
  if (auto safe = check_location(paths, /*after_open=*/true); !safe) {
    return std::unexpected(guard_failure(safe.error()));
  }

  // A new file is given the account schema snapshot when the list is the one
  // it was made from; any other list runs migration by migration.
  auto migrated = run_migrations(*db, migrations, &account_schema_snapshot());
  if (!migrated) {
    return std::unexpected(migrated.error().is_history_error() ? SyncErrorCode::MigrationHistory
                                                               : SyncErrorCode::Database);
  }
  return AccountStore(std::move(*db));
}

AccountStoreResult open_with_rebuild_once(const AccountDatabasePaths& paths,
                                          const std::function<AccountStoreResult()>& attempt) {
  auto first = attempt();
  if (first || first.error() != SyncErrorCode::MigrationHistory) return first;

  // The failed attempt closed its connection when it returned.
  if (!retire_account_directory(paths.base, paths.root, paths.directory,
                                paths.retired_directory)) {
    return database_error();
  }
  if (auto made = check_existing_path_components(paths.base, paths.root); !made) {
    return std::unexpected(guard_failure(made.error()));
  }
  if (auto made = check_existing_path_components(paths.base, paths.directory); !made) {
    return std::unexpected(guard_failure(made.error()));
  }

  auto second = attempt();
  // A fresh database that still cannot be continued is not rebuilt again.
  if (!second && second.error() == SyncErrorCode::MigrationHistory) return database_error();
  return second;
}

AccountStoreResult open_account_store(const AccountDatabasePaths& paths,
                                      std::span<const Migration> migrations) {
  return open_with_rebuild_once(paths,
                                [&] { return open_account_database(paths, migrations); });
}

}  // namespace qv::storage
