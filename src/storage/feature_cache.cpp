#include "storage/feature_cache.h"

#include <utility>

#include "core/expected.h"
#include "storage/access_guards.h"
#include "storage/statement_steps.h"

namespace qv::storage {
namespace {

using CacheResult = std::expected<void, SyncErrorCode>;

CacheResult database_error() { return std::unexpected(SyncErrorCode::Database); }

std::expected<Transaction, SyncErrorCode> begin_write(Database& db) {
  auto tx = Transaction::begin(db, TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  return std::move(*tx);
}

// The kind's stored generation, none without a state row.
std::expected<std::optional<std::int64_t>, SyncErrorCode> stored_generation(
    Database& db, std::string_view account_id, std::string_view shop_id, InboxKind kind) {
  auto stmt = db.prepare_cached(
      "SELECT generation FROM customer_inbox_state "
      "WHERE account_id = ? AND shop_id = ? AND kind = ?");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  auto step = stmt->bind_all(account_id, shop_id, inbox_kind_text(kind)).step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  if (*step == StepResult::Done) return std::optional<std::int64_t>();
  const Row row = stmt->row();
  if (row.type(0) != ColumnType::Integer || row.integer(0) < 0) {
    return std::unexpected(SyncErrorCode::Database);
  }
  return std::optional<std::int64_t>(row.integer(0));
}

// The shop link and then the feature's resources, on one snapshot.
CacheResult require_feature_access(Database& db, std::string_view account_id,
                                   std::string_view shop_id,
                                   std::span<const std::string_view> resources) {
  QV_TRY(auto read, begin_snapshot_read(db));
  QV_TRY_VOID(require_account_shop(db, account_id, shop_id));
  return require_resources_not_forbidden(db, account_id, shop_id, resources);
}

}  // namespace

std::string_view inbox_kind_text(InboxKind kind) noexcept {
  return kind == InboxKind::Comments ? "comments" : "contacts";
}

CacheResult require_customer_inbox_access(Database& db, std::string_view account_id,
                                          std::string_view shop_id) {
  return require_feature_access(db, account_id, shop_id, kCustomerInboxResources);
}

CacheResult require_settings_assets_access(Database& db, std::string_view account_id,
                                           std::string_view shop_id) {
  return require_feature_access(db, account_id, shop_id, kSettingsAssetsResources);
}

std::expected<std::int64_t, SyncErrorCode> customer_inbox_generation(Database& db,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     InboxKind kind) {
  QV_TRY(auto read, begin_snapshot_read(db));
  QV_TRY_VOID(require_account_shop(db, account_id, shop_id));
  QV_TRY(const auto generation, stored_generation(db, account_id, shop_id, kind));
  return generation.value_or(0);
}

std::expected<std::int64_t, SyncErrorCode> next_customer_inbox_generation(
    Database& db, std::string_view account_id, std::string_view shop_id, InboxKind kind) {
  QV_TRY(auto tx, begin_write(db));
  QV_TRY_VOID(require_customer_inbox_access(db, account_id, shop_id));
  std::int64_t generation = 0;
  {
    auto stmt = db.prepare_cached(
        "INSERT INTO customer_inbox_state(account_id,shop_id,kind,generation) VALUES(?,?,?,1) "
        "ON CONFLICT(account_id,shop_id,kind) DO UPDATE SET generation=generation+1 "
        "RETURNING generation");
    if (!stmt) return std::unexpected(SyncErrorCode::Database);
    auto step = stmt->bind_all(account_id, shop_id, inbox_kind_text(kind)).step();
    if (!step || *step != StepResult::Row) return std::unexpected(SyncErrorCode::Database);
    const Row row = stmt->row();
    if (row.type(0) != ColumnType::Integer || row.integer(0) < 1) {
      return std::unexpected(SyncErrorCode::Database);
    }
    generation = row.integer(0);
    // RETURNING hands its row back before the write is finished; stepping
    // to the end completes the statement before the commit.
    auto done = stmt->step();
    if (!done || *done != StepResult::Done) return std::unexpected(SyncErrorCode::Database);
  }
  QV_TRY_VOID(commit_transaction(tx));
  return generation;
}

CacheResult commit_customer_inbox_refresh(Database& db, std::string_view account_id,
                                          std::string_view shop_id, InboxKind kind,
                                          std::int64_t claimed_generation,
                                          std::span<const InboxRecord> records,
                                          std::string_view refreshed_at, std::int64_t total) {
  const std::string_view kind_text = inbox_kind_text(kind);
  QV_TRY(auto tx, begin_write(db));
  QV_TRY(const auto current, stored_generation(db, account_id, shop_id, kind));
  if (!current || *current != claimed_generation) {
    return std::unexpected(SyncErrorCode::Cancelled);
  }
  QV_TRY_VOID(run_statement(db,
                            "DELETE FROM customer_inbox_records "
                            "WHERE account_id = ? AND shop_id = ? AND kind = ?",
                            account_id, shop_id, kind_text));
  for (const auto& record : records) {
    QV_TRY_VOID(run_statement(db,
                              "INSERT INTO customer_inbox_records"
                              "(account_id,shop_id,kind,id,payload_envelope,payload_key_version) "
                              "VALUES(?,?,?,?,?,?)",
                              account_id, shop_id, kind_text, record.id, record.payload_envelope,
                              kPayloadKeyVersion));
  }
  if (kind == InboxKind::Comments) {
    QV_TRY_VOID(run_statement(
        db, "DELETE FROM customer_comment_details WHERE account_id = ? AND shop_id = ?", account_id,
        shop_id));
  }
  QV_TRY_VOID(run_statement(db,
                            "UPDATE customer_inbox_state SET last_success_generation = generation, "
                            "denied = 0, refreshed_at = ?, total = ? "
                            "WHERE account_id = ? AND shop_id = ? AND kind = ?",
                            refreshed_at, total, account_id, shop_id, kind_text));
  return commit_transaction(tx);
}

CacheResult deny_customer_inbox_cache(Database& db, std::string_view account_id,
                                      std::string_view shop_id, InboxKind kind,
                                      std::int64_t observed_generation) {
  QV_TRY_VOID(require_account_shop(db, account_id, shop_id));
  const std::string_view kind_text = inbox_kind_text(kind);
  QV_TRY(auto tx, begin_write(db));
  QV_TRY_VOID(
      run_statement(db,
                    "UPDATE customer_inbox_state SET denied = 1, generation = generation + 1 "
                    "WHERE account_id = ? AND shop_id = ? AND kind = ? "
                    "AND last_success_generation <= ? AND (denied = 0 OR generation <= ?)",
                    account_id, shop_id, kind_text, observed_generation, observed_generation));
  if (db.changes() > 0) {
    QV_TRY_VOID(run_statement(db,
                              "DELETE FROM customer_inbox_records "
                              "WHERE account_id = ? AND shop_id = ? AND kind = ?",
                              account_id, shop_id, kind_text));
    if (kind == InboxKind::Comments) {
      QV_TRY_VOID(run_statement(
          db, "DELETE FROM customer_comment_details WHERE account_id = ? AND shop_id = ?",
          account_id, shop_id));
    }
  }
  return commit_transaction(tx);
}

CacheResult customer_inbox_denied(Database& db, std::string_view account_id,
                                  std::string_view shop_id, InboxKind kind) {
  QV_TRY(auto read, begin_snapshot_read(db));
  QV_TRY_VOID(require_customer_inbox_access(db, account_id, shop_id));
  auto stmt = db.prepare_cached(
      "SELECT denied FROM customer_inbox_state WHERE account_id = ? AND shop_id = ? AND kind = ?");
  if (!stmt) return database_error();
  auto step = stmt->bind_all(account_id, shop_id, inbox_kind_text(kind)).step();
  if (!step) return database_error();
  if (*step == StepResult::Done) return {};
  const Row row = stmt->row();
  if (row.type(0) != ColumnType::Integer) return database_error();
  if (row.integer(0) != 0) return std::unexpected(SyncErrorCode::Forbidden);
  return {};
}

}  // namespace qv::storage
