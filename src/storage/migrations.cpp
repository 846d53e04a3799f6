#include "storage/migrations.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "core/crypto.h"

namespace qv::storage {

namespace {

// The SQL texts below name the table literally; keep them in step with
// kMigrationHistoryTable.
constexpr std::string_view kCreateHistory =
    "CREATE TABLE IF NOT EXISTS schema_migration_history ("
    " version BIGINT PRIMARY KEY,"
    " description TEXT NOT NULL,"
    " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    " success BOOLEAN NOT NULL,"
    " checksum BLOB NOT NULL,"
    " execution_time BIGINT NOT NULL)";
constexpr std::string_view kFirstFailed =
    "SELECT version FROM schema_migration_history WHERE success = 0 ORDER BY version LIMIT 1";
constexpr std::string_view kReadHistory =
    "SELECT version, checksum FROM schema_migration_history ORDER BY version";
constexpr std::string_view kInsertHistory =
    "INSERT INTO schema_migration_history"
    " (version, description, success, checksum, execution_time) VALUES (?, ?, 1, ?, -1)";
constexpr std::string_view kSetExecutionTime =
    "UPDATE schema_migration_history SET execution_time = ? WHERE version = ?";

using Checksum = crypto::Sha384Digest;

std::unexpected<MigrationError> fail(MigrationFault fault, std::int64_t version = 0) {
  return std::unexpected(MigrationError{fault, version});
}

// Checksums are computed afresh for every run, before the database is
// touched, so a list that cannot be digested changes nothing.
std::expected<std::vector<Checksum>, MigrationError> checksums_of(
    std::span<const Migration> migrations) {
  std::vector<Checksum> sums;
  sums.reserve(migrations.size());
  for (const Migration& migration : migrations) {
    auto digest = crypto::sha384(crypto::as_bytes(migration.sql));
    if (!digest) return fail(MigrationFault::DigestFailed, migration.version);
    sums.push_back(*digest);
  }
  return sums;
}

bool strictly_ascending(std::span<const Migration> migrations) {
  return std::adjacent_find(migrations.begin(), migrations.end(),
                            [](const Migration& a, const Migration& b) {
                              return a.version >= b.version;
                            }) == migrations.end();
}

std::expected<void, MigrationError> refuse_partly_applied(Database& db) {
  auto stmt = db.prepare(kFirstFailed);
  if (!stmt) return fail(MigrationFault::HistoryAccess);
  auto step = stmt->step();
  if (!step) return fail(MigrationFault::HistoryAccess);
  if (*step == StepResult::Row) return fail(MigrationFault::PartlyApplied, stmt->row().integer(0));
  return {};
}

// version -> stored checksum bytes
using History = std::map<std::int64_t, Bytes>;

std::expected<History, MigrationError> read_history(Database& db) {
  auto stmt = db.prepare(kReadHistory);
  if (!stmt) return fail(MigrationFault::HistoryAccess);
  History history;
  for (;;) {
    auto step = stmt->step();
    if (!step) return fail(MigrationFault::HistoryAccess);
    if (*step == StepResult::Done) break;
    const Row row = stmt->row();
    const ByteView checksum = row.blob(1);
    history.emplace(row.integer(0), Bytes(checksum.begin(), checksum.end()));
  }
  return history;
}

// The recorded history, checked against the list: no partly applied row, no
// version the list lacks, and every recorded checksum equal to the list's.
std::expected<History, MigrationError> read_checked_history(Database& db,
                                                            std::span<const Migration> migrations,
                                                            const std::vector<Checksum>& sums) {
  if (auto clean = refuse_partly_applied(db); !clean) return std::unexpected(clean.error());
  auto history = read_history(db);
  if (!history) return std::unexpected(history.error());
  for (const auto& [version, stored] : *history) {
    const bool known = std::ranges::binary_search(migrations, version, {}, &Migration::version);
    if (!known) return fail(MigrationFault::UnknownVersion, version);
  }
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    const auto found = history->find(migrations[i].version);
    if (found != history->end() && !std::ranges::equal(found->second, sums[i])) {
      return fail(MigrationFault::ChecksumChanged, migrations[i].version);
    }
  }
  return history;
}

// Index of the first migration of the list the history does not record.
std::optional<std::size_t> first_missing(std::span<const Migration> migrations,
                                         const History& history) {
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    if (!history.contains(migrations[i].version)) return i;
  }
  return std::nullopt;
}

// Runs one migration with its history row inside `tx`, which holds the write
// lock, and commits. Returning early leaves `tx` to roll the migration back.
std::expected<void, MigrationError> apply(Database& db, Transaction& tx, const Migration& migration,
                                          const Checksum& checksum) {
  if (!db.exec(migration.sql)) return fail(MigrationFault::StatementFailed, migration.version);
  auto insert = db.prepare(kInsertHistory);
  if (!insert) return fail(MigrationFault::HistoryAccess, migration.version);
  insert->bind_all(migration.version, migration.description, ByteView(checksum));
  if (!insert->run()) return fail(MigrationFault::HistoryAccess, migration.version);
  if (!tx.commit()) return fail(MigrationFault::HistoryAccess, migration.version);
  return {};
}

std::expected<void, MigrationError> record_execution_time(
    Database& db, const Migration& migration, std::chrono::steady_clock::time_point started) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - started);
  auto update = db.prepare(kSetExecutionTime);
  if (!update) return fail(MigrationFault::HistoryAccess, migration.version);
  update->bind_all(static_cast<std::int64_t>(elapsed.count()), migration.version);
  if (!update->run()) return fail(MigrationFault::HistoryAccess, migration.version);
  return {};
}

}  // namespace



std::string_view migration_fault_name(MigrationFault fault) noexcept {
  switch (fault) {
    case MigrationFault::PartlyApplied: return "partly_applied";
    case MigrationFault::UnknownVersion: return "unknown_version";
    case MigrationFault::ChecksumChanged: return "checksum_changed";
    case MigrationFault::ListOutOfOrder: return "list_out_of_order";
    case MigrationFault::DigestFailed: return "digest_failed";
    case MigrationFault::HistoryAccess: return "history_access";
    case MigrationFault::StatementFailed: return "statement_failed";
  }
  return "unknown";
}

std::expected<std::size_t, MigrationError> run_migrations(Database& db,
                                                          std::span<const Migration> migrations) {
  if (!strictly_ascending(migrations)) return fail(MigrationFault::ListOutOfOrder);
  auto sums = checksums_of(migrations);
  if (!sums) return std::unexpected(sums.error());
  if (db.in_transaction() || !db.exec(kCreateHistory)) return fail(MigrationFault::HistoryAccess);

  // An up-to-date database, the usual case, is checked without the write
  // lock, so commands opening it at the same time do not queue behind each
  // other.
  auto history = read_checked_history(db, migrations, *sums);
  if (!history) return std::unexpected(history.error());
  if (!first_missing(migrations, *history)) return std::size_t{0};

  // Several connections may find the same migration missing (every command
  // opens its own, so this happens at each start of a new database). The
  // history read outside the lock is stale by the time the lock is ours: it
  // is read again under the lock, and only a migration still missing then
  // is applied, in the same transaction.
  std::size_t applied = 0;
  for (;;) {
    auto tx = Transaction::begin(db, TransactionMode::Immediate);
    if (!tx) return fail(MigrationFault::HistoryAccess);
    history = read_checked_history(db, migrations, *sums);
    if (!history) return std::unexpected(history.error());
    const auto next = first_missing(migrations, *history);
    if (!next) break;  // the rest was applied by another connection
    const Migration& migration = migrations[*next];
    const auto started = std::chrono::steady_clock::now();
    if (auto done = apply(db, *tx, migration, (*sums)[*next]); !done) {
      return std::unexpected(done.error());
    }
    if (auto timed = record_execution_time(db, migration, started); !timed) {
      return std::unexpected(timed.error());
    }
    ++applied;
  }
  return applied;
}

}  // namespace qv::storage
