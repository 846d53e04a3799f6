#pragma once
// Forward-only schema migrations and the history table that records them.
//
// A migration list is plain data: each entry's SQL text is frozen once it
// has been released, because every database that applied it stores the
// SHA-384 digest of that text and refuses to continue when it changes.
//
// Threads: the runner works on the one connection it is given, on the
// calling thread (see sqlite.h for the connection's threading rules).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "storage/sqlite.h"

namespace qv::storage {

struct Migration {
  std::int64_t version = 0;
  std::string_view description;
  // One or more statements, run as one script inside one transaction.
  std::string_view sql;
};

// The account database's migrations in ascending version order.
std::span<const Migration> account_migrations() noexcept;

// One object of a database schema as `sqlite_schema` lists it.
struct SchemaObject {
  std::string_view type;
  std::string_view name;
  std::string_view table;
  std::string_view sql;
};

// The schema a new database ends with after migrations 1..K of a list, so
// that a new file can be given all of it at once: replaying the migrations
// makes SQLite re-read the whole schema after every ALTER TABLE, which costs
// far more than creating the final tables directly.
//
// `objects` are in creation order and leave out what SQLite makes by itself
// (sqlite_autoindex_*, sqlite_sequence) and the history table. The snapshot
// is tied to the exact migrations it was made from by `migrations_digest`;
// for any other list it is not used.
struct SchemaSnapshot {
  std::size_t migration_count = 0;  // K
  std::string_view migrations_digest;
  std::span<const SchemaObject> objects;
};

// The account database's snapshot (a generated source file; see the
// migration tests for how it is rewritten). It may lag behind
// account_migrations(): the migrations after it then run one by one.
const SchemaSnapshot& account_schema_snapshot() noexcept;

// Lower-case hex SHA-384 over the versions and checksums of `migrations`,
// which a snapshot records to prove which migrations it stands for. Empty
// when a digest cannot be computed.
std::string schema_snapshot_digest(std::span<const Migration> migrations);

// Name of the table that records applied migrations.
inline constexpr std::string_view kMigrationHistoryTable = "schema_migration_history";

enum class MigrationFault : std::uint8_t {
  // History errors: the database's record cannot be continued by this list.
  PartlyApplied,    // a history row has success false
  UnknownVersion,   // a recorded version is not in the list
  ChecksumChanged,  // an applied migration's SQL text differs from the list's
  // Everything else.
  ListOutOfOrder,   // the list's versions are not strictly ascending
  DigestFailed,     // a checksum could not be computed
  HistoryAccess,    // creating, reading or writing the history table failed
  StatementFailed,  // a migration's SQL failed; that migration rolled back
};

// No engine text is kept: callers map the failure to a code and drop the
// underlying error.
struct MigrationError {
  MigrationFault fault = MigrationFault::HistoryAccess;
  // The migration or history row concerned; 0 when none is.
  std::int64_t version = 0;

  bool is_history_error() const noexcept {
    return fault == MigrationFault::PartlyApplied || fault == MigrationFault::UnknownVersion ||
           fault == MigrationFault::ChecksumChanged;
  }
  bool operator==(const MigrationError&) const = default;
};

std::string_view migration_fault_name(MigrationFault fault) noexcept;

// Brings `db` up to the newest version of `migrations`: creates the history
// table when missing, checks the recorded history against the list, then
// applies each missing migration in its own "BEGIN IMMEDIATE" transaction
// together with its history row. The history is read again (and checked
// again) inside each of those transactions, so connections migrating the
// same file at once apply each migration once and the others skip it.
// A database with no history at all (a new file) gets every migration in
// one such transaction instead, each migration in a savepoint of its own,
// so a failing one still leaves exactly the ones before it applied.
// With a `snapshot` made from the first K migrations of `migrations`, such a
// new file gets the snapshot's schema and the history rows of migrations
// 1..K (the same rows as when they run one by one; the time the snapshot
// took is split evenly over them) in that transaction, then migrations
// K+1..N as above. A snapshot that does not match the list is ignored.
// Returns how many migrations this call applied (or recorded from the
// snapshot). On failure the history and schema stay at the last committed
// migration. `db` must not be inside a transaction and should have a busy
// time-out, or a concurrent migration fails it at once.
std::expected<std::size_t, MigrationError> run_migrations(
    Database& db, std::span<const Migration> migrations,
    const SchemaSnapshot* snapshot = nullptr);

}  // namespace qv::storage
