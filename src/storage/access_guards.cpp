/*
 * Answers access questions about one account and shop with short SELECTs on the caller's
 * connection. Failures to prepare or step a statement come back as Database, so a refusal such as
 * ShopNotAvailable or Forbidden means the query itself ran. The checks share no state and do not
 * call one another: a caller that needs them to agree with its later reads begins the snapshot
 * first and keeps it alive throughout.
 */
#include "storage/access_guards.h"

#include <string>
#include <utility>

#include "storage/validators.h"

namespace qv::storage {
namespace {

using GuardResult = std::expected<void, SyncErrorCode>;

GuardResult database_error() { return std::unexpected(SyncErrorCode::Database); }

// One body serves both public overloads, since std::string and std::string_view elements both
// convert to the view that is bound.
template <class Name>
GuardResult check_not_forbidden(Database& db, std::string_view account_id, std::string_view shop_id,
                                std::span<const Name> resources) {
  for (const auto& name : resources) {
    const std::string_view resource(name);
    if (auto valid = validate_resource_name(resource); !valid) {
      return std::unexpected(valid.error());
    }
    auto stmt = db.prepare_cached(
        "SELECT 1 FROM sync_checkpoints WHERE account_id = ? AND shop_id = ? AND resource = ? "
        "AND error_code = ? LIMIT 1");
    if (!stmt) return database_error();
    auto step = stmt->bind_all(account_id, shop_id, resource, forbidden_checkpoint_mark()).step();
    if (!step) return database_error();
    // Done lets the loop go on, so a resource with no checkpoint row passes too. With three names
    // and the second marked, two queries run and the third name is not even validated.
    if (*step == StepResult::Row) return std::unexpected(SyncErrorCode::Forbidden);
  }
  return {};
}

}  // namespace

std::expected<std::optional<Transaction>, SyncErrorCode> begin_snapshot_read(Database& db) {
  // The empty optional is a success: SQLite cannot nest BEGIN, and the outer transaction stays its
  // owner's to end.
  if (db.in_transaction()) return std::optional<Transaction>();
  // A deferred BEGIN takes no snapshot yet; SQLite fixes it at the first read, so commits made
  // before that are still seen.
  auto tx = Transaction::begin(db, TransactionMode::Deferred);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  return std::optional<Transaction>(std::move(*tx));
}

std::string_view forbidden_checkpoint_mark() noexcept {
  return sync::sync_error_code_name(SyncErrorCode::Forbidden);
}

GuardResult require_account_shop(Database& db, std::string_view account_id,
                                 std::string_view shop_id) {
  auto stmt =
      db.prepare_cached("SELECT 1 FROM account_shops WHERE account_id = ? AND shop_id = ? LIMIT 1");
  if (!stmt) return database_error();
  auto step = stmt->bind_all(account_id, shop_id).step();
  if (!step) return database_error();
  if (*step == StepResult::Done) return std::unexpected(SyncErrorCode::ShopNotAvailable);
  return {};
}

GuardResult require_resources_not_forbidden(Database& db, std::string_view account_id,
                                            std::string_view shop_id,
                                            std::span<const std::string_view> resources) {
  return check_not_forbidden(db, account_id, shop_id, resources);
}

GuardResult require_resources_not_forbidden(Database& db, std::string_view account_id,
                                            std::string_view shop_id,
                                            std::span<const std::string> resources) {
  return check_not_forbidden(db, account_id, shop_id, resources);
}

std::expected<std::int64_t, SyncErrorCode> count_scoped_rows(Database& db, ScopedTableName table,
                                                             std::string_view account_id,
                                                             std::string_view shop_id,
                                                             bool live_only) {
  // The table name is a literal of the program (see ScopedTableName), so
  // the texts are a small fixed set and can stay in the statement cache.
  std::string sql = "SELECT COUNT(*) FROM ";
  sql += table.text();
  sql += " WHERE account_id = ? AND shop_id = ?";
  // Each table yields at most two statement texts, one per value of this flag.
  if (live_only) sql += " AND deleted_at IS NULL";
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  auto step = stmt->bind_all(account_id, shop_id).step();
  // COUNT(*) without GROUP BY gives one row even when nothing matches, so zero arrives as a Row
  // holding 0 and Done counts as a failure.
  if (!step || *step != StepResult::Row) return std::unexpected(SyncErrorCode::Database);
  const Row row = stmt->row();
  if (row.type(0) != ColumnType::Integer || row.integer(0) < 0) {
    return std::unexpected(SyncErrorCode::Database);
  }
  return row.integer(0);
}

}  // namespace qv::storage
