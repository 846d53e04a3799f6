/*
 * Reads, checks and saves a shop's sync preferences, picks the shop the scheduler runs next and
 * deletes mirrored request logs that fall outside the retention. Loading, saving and clearing the
 * identity each open their own transaction and check the account's link to the shop before
 * touching its rows; a failed step returns before the commit. bump_sync_revision and
 * prune_mcp_request_logs open none and work on the connection they are given, which lets
 * save_sync_preferences prune inside its own transaction.
 */
#include "storage/sync_preferences.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "storage/access_guards.h"
#include "storage/row_readers.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"

namespace qv::storage {
namespace {

constexpr auto kDatabase = SyncErrorCode::Database;

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(kDatabase); }

// The accepted values of each setting. one_of takes arrays of exactly five entries, so adding a
// value means changing its parameter type too. A new retention must also be admitted by
// mcp_log_window, or pruning with it passes the check and then ends in Database.
constexpr std::array<std::int64_t, 5> kIntervalMinutes = {0, 10, 30, 60, 1440};
constexpr std::array<std::int64_t, 5> kRetentionHours = {-1, 0, 24, 168, 720};

constexpr std::int64_t kKeepLogsForever = -1;
constexpr std::int64_t kKeepNoLogs = 0;

// Resources whose next run must start over when the buyer identity mirror
// is turned on, in the order they are reset.
constexpr std::array<std::string_view, 2> kBuyerIdentityResources = {"customers", "baskets"};

constexpr std::string_view kSelectPreferencesSql =
    "SELECT interval_minutes, sync_on_launch, sync_on_reconnect, mcp_log_retention_hours,"
    " sensitive_mirror_enabled, next_run_at, updated_at"
    " FROM sync_preferences WHERE account_id = ? AND shop_id = ?";

constexpr std::string_view kBumpRevisionSql =
    "UPDATE sync_preferences SET revision = revision + 1, updated_at = CURRENT_TIMESTAMP"
    " WHERE account_id = ? AND shop_id = ?";

// Planned times are compared as date-times, not as text, since they may be
// written in more than one form ("T" and "Z" or SQL's own); one that does
// not parse reads as NULL and never matches.
constexpr std::string_view kDueShopSql =
    "SELECT p.shop_id FROM sync_preferences AS p"
    " JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id"
    " WHERE p.account_id = ? AND s.last_selected_at IS NOT NULL"
    " AND ((p.next_run_at IS NOT NULL AND datetime(p.next_run_at) <= CURRENT_TIMESTAMP)"
    "      OR (p.interval_minutes > 0 AND p.next_run_at IS NULL))"
    " ORDER BY s.last_selected_at DESC LIMIT 1";

constexpr std::string_view kLaunchShopSql =
    "SELECT p.shop_id FROM sync_preferences AS p"
    " JOIN account_shops AS s ON s.account_id = p.account_id AND s.shop_id = p.shop_id"
    " WHERE p.account_id = ? AND s.last_selected_at IS NOT NULL AND p.sync_on_launch = 1"
    " ORDER BY s.last_selected_at DESC LIMIT 1";

constexpr std::string_view kDeleteAllLogsSql =
    "DELETE FROM mcp_request_log_projections WHERE account_id = ? AND shop_id = ?";

// ?3 and ?4 are the window's bounds (mcp_log_window): what lies outside it.
constexpr std::string_view kDeleteExpiredLogsSql =
    "DELETE FROM mcp_request_log_projections WHERE account_id = ?1 AND shop_id = ?2"
    " AND (retention_expires_at < ?3 OR remote_created_at < ?4)";

constexpr std::string_view kSelectMirrorSql =
    "SELECT sensitive_mirror_enabled FROM sync_preferences WHERE account_id = ? AND shop_id = ?";

// The next scheduled run counts from the moment of the change.
constexpr std::string_view kUpdatePreferencesSql =
    "UPDATE sync_preferences"
    " SET interval_minutes = ?1, sync_on_launch = ?2, sync_on_reconnect = ?3,"
    "     mcp_log_retention_hours = ?4, sensitive_mirror_enabled = ?5,"
    "     next_run_at = CASE WHEN ?1 = 0 THEN NULL"
    "       ELSE strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+' || ?1 || ' minutes') END,"
    "     mcp_log_last_pruned_at = CURRENT_TIMESTAMP,"
    "     revision = revision + 1,"
    "     updated_at = CURRENT_TIMESTAMP"
    " WHERE account_id = ?6 AND shop_id = ?7";

// Positions go; projection rows and the success and attempt times stay.
constexpr std::string_view kResetCheckpointSql =
    "UPDATE sync_checkpoints"
    " SET checkpoint_cursor = NULL, resume_cursor = NULL, watermark = NULL, snapshot_at = NULL,"
    "     last_remote_updated_at = NULL, last_remote_id = NULL"
    " WHERE account_id = ? AND shop_id = ? AND resource = ?";

constexpr std::string_view kClearCustomerIdentitySql =
    "UPDATE customer_projections"
    " SET buyer_identity_secure_payload = NULL, buyer_identity_secure_key_version = NULL"
    " WHERE account_id = ? AND shop_id = ?";

constexpr std::string_view kClearOrderIdentitySql =
    "UPDATE order_projections_v2 SET secure_payload = NULL, secure_key_version = NULL"
    " WHERE account_id = ? AND shop_id = ?";

// Reads columns by position, so the order must match the list in kSelectPreferencesSql. The two id
// fields stay empty here, since the query does not return them; read_preferences fills them in
// from its arguments.
RowResult<SyncPreferences> map_preferences_row(const Row& row) {
  SyncPreferences preferences;
  QV_TRY(preferences.interval_minutes, row_integer(row, 0));
  QV_TRY(preferences.sync_on_launch, row_flag(row, 1));
  QV_TRY(preferences.sync_on_reconnect, row_flag(row, 2));
  QV_TRY(preferences.mcp_log_retention_hours, row_integer(row, 3));
  QV_TRY(preferences.sensitive_mirror_enabled, row_flag(row, 4));
  QV_TRY(preferences.next_run_at, row_optional_text(row, 5));
  QV_TRY(preferences.updated_at, row_text(row, 6));
  return preferences;
}

// The scope's row; one missing is Database.
RowResult<SyncPreferences> read_preferences(Database& db, std::string_view account_id,
                                            std::string_view shop_id) {
  QV_TRY(Statement stmt, prepare_statement(db, kSelectPreferencesSql));
  stmt.bind_all(account_id, shop_id);
  QV_TRY(SyncPreferences preferences, read_one_row(stmt, map_preferences_row));
  preferences.account_id = std::string(account_id);
  preferences.shop_id = std::string(shop_id);
  return preferences;
}

// Reads the mirror flag alone, for save_sync_preferences to compare with the requested one. It has
// to run before the update, which overwrites the stored flag.
RowResult<bool> read_mirror_enabled(Database& db, std::string_view account_id,
                                    std::string_view shop_id) {
  QV_TRY(Statement stmt, prepare_statement(db, kSelectMirrorSql));
  stmt.bind_all(account_id, shop_id);
  return read_one_row(stmt, [](const Row& row) { return row_flag(row, 0); });
}

bool one_of(const std::array<std::int64_t, 5>& allowed, std::int64_t value) noexcept {
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

}  // namespace

std::expected<SyncPreferences, SyncErrorCode> load_sync_preferences(AccountStore& store,
                                                                    std::string_view account_id,
                                                                    std::string_view shop_id) {
  Database& db = store.database();
  // One transaction spans the link check and the row read, so both see the same state of the
  // database.
  auto tx = Transaction::begin(db, TransactionMode::Deferred);
  if (!tx) return database_error();
  QV_TRY_VOID(require_account_shop(db, account_id, shop_id));
  QV_TRY(SyncPreferences preferences, read_preferences(db, account_id, shop_id));
  if (!tx->commit()) return database_error();
  return preferences;
}

std::string serialize_sync_preferences(const SyncPreferences& preferences) {
  json::Writer w;
  w.begin_object();
  w.member("accountId", preferences.account_id);
  w.member("shopId", preferences.shop_id);
  w.member("intervalMinutes", preferences.interval_minutes);
  w.member("syncOnLaunch", preferences.sync_on_launch);
  w.member("syncOnReconnect", preferences.sync_on_reconnect);
  w.member("mcpLogRetentionHours", preferences.mcp_log_retention_hours);
  w.member("sensitiveMirrorEnabled", preferences.sensitive_mirror_enabled);
  w.optional_member("nextRunAt", preferences.next_run_at);
  w.member("updatedAt", preferences.updated_at);
  w.end_object();
  return w.take();
}

std::expected<void, SyncErrorCode> bump_sync_revision(Database& db, std::string_view account_id,
                                                      std::string_view shop_id) {
  return run_statement(db, kBumpRevisionSql, account_id, shop_id);
}

std::expected<std::optional<std::string>, SyncErrorCode> due_shop_for_scheduled_sync(
    AccountStore& store, std::string_view account_id, bool launch) {
  Database& db = store.database();
  // Both statements take the account id as their single parameter and return the shop id as their
  // single column, so one bind and one mapper serve either choice.
  QV_TRY(Statement stmt, prepare_statement(db, launch ? kLaunchShopSql : kDueShopSql));
  stmt.bind_all(account_id);
  return read_optional_row(stmt, map_shop_id_row);
}

std::optional<McpLogWindow> mcp_log_window(time::Instant now, std::int64_t retention_hours) {
  if (retention_hours != 24 && retention_hours != 168 && retention_hours != 720) return std::nullopt;
  // datetime() works in whole seconds, so the bounds do too.
  const time::Instant second{now.seconds, 0};
  // A log stays only if it expires after the current whole second, hence the added second. At
  // 12:00:00.750 the base is 12:00:00 and the bound 12:00:01.000Z, so a log that expires at
  // 12:00:00.900 is outside.
  const auto expires = time::add_seconds(second, 1);
  // A retention of 24 goes back 86400 seconds: at 12:00:00 the bound is 12:00:00 of the day
  // before, and a log created exactly then is kept.
  const auto created = time::add_seconds(second, -retention_hours * 3600);
  // A bound that cannot be computed, or formatted below, gives no window at all rather than one
  // with a single bound.
  if (!expires || !created) return std::nullopt;
  auto expires_text = time::format_utc_millis(*expires);
  auto created_text = time::format_utc_millis(*created);
  if (!expires_text || !created_text) return std::nullopt;
  return McpLogWindow{std::move(*expires_text), std::move(*created_text)};
}

std::expected<std::uint64_t, SyncErrorCode> prune_mcp_request_logs(Database& db,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::int64_t retention_hours,
                                                                   time::Instant now) {
  if (!one_of(kRetentionHours, retention_hours)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  // Returns before db.changes() is reached: with no statement run here, it would report the rows
  // of an earlier statement on this connection.
  if (retention_hours == kKeepLogsForever) return 0;
  if (retention_hours == kKeepNoLogs) {
    QV_TRY_VOID(run_statement(db, kDeleteAllLogsSql, account_id, shop_id));
  } else {
    const std::optional<McpLogWindow> window = mcp_log_window(now, retention_hours);
    // Only 24, 168 and 720 get this far, so a missing window means the bounds could not be
    // computed for this time. Nothing has been deleted yet.
    if (!window) return database_error();
    QV_TRY_VOID(run_statement(db, kDeleteExpiredLogsSql, account_id, shop_id, window->expires_from,
                              window->created_from));
  }
  // SQLite reports the rows of the latest finished write, so no other writing statement may come
  // between the delete above and this line.
  return static_cast<std::uint64_t>(db.changes());
}

std::expected<void, SyncErrorCode> validate_sync_preferences_update(
    const SyncPreferencesUpdate& update) noexcept {
  if (!one_of(kIntervalMinutes, update.interval_minutes) ||
      !one_of(kRetentionHours, update.mcp_log_retention_hours)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

std::expected<SyncPreferences, SyncErrorCode> save_sync_preferences(
    AccountStore& store, std::string_view account_id, std::string_view shop_id,
    const SyncPreferencesUpdate& update) {
  // Done before the transaction opens, so a refused value never takes the write lock.
  QV_TRY_VOID(validate_sync_preferences_update(update));
  Database& db = store.database();
  // Immediate takes the write lock at once, so no other connection can change the mirror flag
  // between the read below and the update.
  auto tx = Transaction::begin(db, TransactionMode::Immediate);
  if (!tx) return database_error();
  QV_TRY_VOID(require_account_shop(db, account_id, shop_id));
  // This also catches a missing row: the read fails with Database, whereas the UPDATE below would
  // match nothing and still succeed.
  QV_TRY(const bool was_mirrored, read_mirror_enabled(db, account_id, shop_id));

  // The arguments fill ?1 to ?7 in this order. An interval of 30 saved at 10:00 plans the next run
  // for 10:30; saving the same interval again at 10:20 moves it to 10:50.
  QV_TRY_VOID(run_statement(db, kUpdatePreferencesSql, update.interval_minutes,
                            update.sync_on_launch, update.sync_on_reconnect,
                            update.mcp_log_retention_hours, update.sensitive_mirror_enabled,
                            account_id, shop_id));

  // Only the change from off to on resets; saving with the mirror already on keeps the positions.
  // Switching it off empties nothing here, as clear_buyer_identity_mirror does that in a
  // transaction of its own.
  if (!was_mirrored && update.sensitive_mirror_enabled) {
    for (std::string_view resource : kBuyerIdentityResources) {
      QV_TRY_VOID(validate_resource_name(resource));
      QV_TRY_VOID(run_statement(db, kResetCheckpointSql, account_id, shop_id, resource));
    }
  }

  // Shares the transaction with the new retention, so a failed delete also undoes the settings.
  // The number of deleted rows is not passed on.
  QV_TRY_VOID(prune_mcp_request_logs(db, account_id, shop_id, update.mcp_log_retention_hours));
  // Read back because SQLite computes next_run_at and updated_at. Doing so before the commit shows
  // this change and no later one.
  QV_TRY(SyncPreferences saved, read_preferences(db, account_id, shop_id));
  if (!tx->commit()) return database_error();
  return saved;
}

std::expected<void, SyncErrorCode> clear_buyer_identity_mirror(AccountStore& store,
                                                               std::string_view account_id,
                                                               std::string_view shop_id) {
  // The mirror flag is not consulted here, so the caller decides when the identity may go. Both
  // tables are emptied under one commit: if the orders fail, the customers keep their values too.
  Database& db = store.database();
  auto tx = Transaction::begin(db, TransactionMode::Immediate);
  if (!tx) return database_error();
  QV_TRY_VOID(require_account_shop(db, account_id, shop_id));
  QV_TRY_VOID(run_statement(db, kClearCustomerIdentitySql, account_id, shop_id));
  QV_TRY_VOID(run_statement(db, kClearOrderIdentitySql, account_id, shop_id));
  if (!tx->commit()) return database_error();
  return {};
}

}  // namespace qv::storage
