#include "storage/migrations.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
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
constexpr std::string_view kInsertTimedHistory =
    "INSERT INTO schema_migration_history"
    " (version, description, success, checksum, execution_time) VALUES (?, ?, 1, ?, ?)";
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

// The part of a new file's run that applied cleanly, and the migration
// that stopped it, if one did.
struct SavepointRun {
  std::size_t applied = 0;
  std::optional<MigrationError> failed;
};

// Applies `migrations` with their history rows inside the open transaction
// that holds the write lock, each in a savepoint of its own: a migration
// that fails is undone alone and the ones before it stay, exactly as when
// each has its own transaction. Stops at the first failure. An error
// returned here means the transaction itself is lost or unusable.
std::expected<SavepointRun, MigrationError> apply_in_savepoints(
    Database& db, std::span<const Migration> migrations, std::span<const Checksum> sums) {
  SavepointRun run;
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    const Migration& migration = migrations[i];
    const auto started = std::chrono::steady_clock::now();
    if (!db.exec("SAVEPOINT migration")) return fail(MigrationFault::HistoryAccess, migration.version);
    if (!db.exec(migration.sql)) {
      run.failed = MigrationError{MigrationFault::StatementFailed, migration.version};
    } else if (auto insert = db.prepare(kInsertHistory); !insert) {
      run.failed = MigrationError{MigrationFault::HistoryAccess, migration.version};
    } else if (!insert->bind_all(migration.version, migration.description, ByteView(sums[i])).run()) {
      run.failed = MigrationError{MigrationFault::HistoryAccess, migration.version};
    } else if (auto timed = record_execution_time(db, migration, started); !timed) {
      run.failed = timed.error();
    }
    if (run.failed) {
      // Some errors make SQLite roll the whole transaction back; then there
      // is nothing left to keep.
      if (!db.in_transaction()) return std::unexpected(*run.failed);
      if (!db.exec("ROLLBACK TO migration; RELEASE migration")) return std::unexpected(*run.failed);
      return run;
    }
    if (!db.exec("RELEASE migration")) return fail(MigrationFault::HistoryAccess, migration.version);
    ++run.applied;
  }
  return run;
}

std::string digest_of(std::span<const Migration> migrations, std::span<const Checksum> sums) {
  std::string text;
  for (std::size_t i = 0; i < migrations.size(); ++i) {
    text += std::to_string(migrations[i].version);
    text += ':';
    text += crypto::to_hex(ByteView(sums[i]));
    text += '\n';
  }
  auto digest = crypto::sha384(crypto::as_bytes(std::string_view(text)));
  return digest ? crypto::to_hex(ByteView(*digest)) : std::string();
}

bool snapshot_fits(const SchemaSnapshot* snapshot, std::span<const Migration> migrations,
                   std::span<const Checksum> sums) {
  if (snapshot == nullptr || snapshot->migration_count == 0 ||
      snapshot->migration_count > migrations.size()) {
    return false;
  }
  const std::size_t k = snapshot->migration_count;
  const std::string digest = digest_of(migrations.first(k), sums.first(k));
  return !digest.empty() && digest == snapshot->migrations_digest;
}

// Creates the snapshot's schema and the history rows of the migrations it
// stands for, inside the open transaction, all or nothing. The rows are the
// ones the migrations would write themselves, except that each gets an even
// share of the time the whole snapshot took (the rows' times still add up to
// the time spent). Returns false when the snapshot could not be applied and
// was undone, so the caller runs the migrations instead; an error means the
// transaction itself is lost or unusable.
std::expected<bool, MigrationError> apply_snapshot(Database& db, const SchemaSnapshot& snapshot,
                                                   std::span<const Migration> migrations,
                                                   std::span<const Checksum> sums) {
  const auto started = std::chrono::steady_clock::now();
  if (!db.exec("SAVEPOINT schema_snapshot")) return fail(MigrationFault::HistoryAccess);
  bool ok = true;
  for (const SchemaObject& object : snapshot.objects) {
    if (!db.exec(object.sql)) {
      ok = false;
      break;
    }
  }
  if (ok) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    const auto count = static_cast<std::int64_t>(migrations.size());
    auto insert = db.prepare(kInsertTimedHistory);
    ok = insert.has_value();
    for (std::size_t i = 0; ok && i < migrations.size(); ++i) {
      const bool last = i + 1 == migrations.size();
      const std::int64_t share = elapsed / count + (last ? elapsed % count : 0);
      insert->reset();
      ok = insert->bind_all(migrations[i].version, migrations[i].description, ByteView(sums[i]),
                            share)
               .run()
               .has_value();
    }
  }
  if (ok) {
    if (!db.exec("RELEASE schema_snapshot")) return fail(MigrationFault::HistoryAccess);
    return true;
  }
  if (!db.in_transaction() || !db.exec("ROLLBACK TO schema_snapshot; RELEASE schema_snapshot")) {
    return fail(MigrationFault::HistoryAccess);
  }
  return false;
}

// A brand-new file: every migration with its history row in one
// transaction, so the file is written and synced once instead of once per
// migration; the migrations a fitting snapshot stands for are replaced by
// it. `tx` holds the write lock and the history was found empty under it.
// Returns how many were applied.
std::expected<std::size_t, MigrationError> apply_all_at_once(Database& db, Transaction& tx,
                                                             std::span<const Migration> migrations,
                                                             std::span<const Checksum> sums,
                                                             const SchemaSnapshot* snapshot) {
  std::size_t applied = 0;
  if (snapshot_fits(snapshot, migrations, sums)) {
    const std::size_t k = snapshot->migration_count;
    auto done = apply_snapshot(db, *snapshot, migrations.first(k), sums.first(k));
    if (!done) return std::unexpected(done.error());
    if (*done) applied = k;
  }
  auto rest = apply_in_savepoints(db, migrations.subspan(applied), sums.subspan(applied));
  if (!rest) return std::unexpected(rest.error());
  if (!tx.commit()) return fail(MigrationFault::HistoryAccess);
  if (rest->failed) return std::unexpected(*rest->failed);
  return applied + rest->applied;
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

std::string schema_snapshot_digest(std::span<const Migration> migrations) {
  auto sums = checksums_of(migrations);
  return sums ? digest_of(migrations, *sums) : std::string();
}

std::expected<std::size_t, MigrationError> run_migrations(Database& db,
                                                          std::span<const Migration> migrations,
                                                          const SchemaSnapshot* snapshot) {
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
  if (history->empty()) {
    auto tx = Transaction::begin(db, TransactionMode::Immediate);
    if (!tx) return fail(MigrationFault::HistoryAccess);
    history = read_checked_history(db, migrations, *sums);
    if (!history) return std::unexpected(history.error());
    if (history->empty()) return apply_all_at_once(db, *tx, migrations, *sums, snapshot);
    // Another connection started first: continue after it, one by one.
  }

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
