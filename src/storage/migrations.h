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
// Returns how many migrations this call applied. On failure the history and
// schema stay at the last committed migration. `db` must not be inside a
// transaction and should have a busy time-out, or a concurrent migration
// fails it at once.
std::expected<std::size_t, MigrationError> run_migrations(Database& db,
                                                          std::span<const Migration> migrations);

}  // namespace qv::storage
