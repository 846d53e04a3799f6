#include "records/order_local_writes.h"

#include <utility>

#include "core/expected.h"
#include "storage/row_readers.h"
#include "storage/statement_steps.h"
#include "contract/identifiers.h"

namespace qv::sync {
namespace {

// The live projection's stamp; a deleted order counts as not mirrored.
constexpr std::string_view kSelectStampSql =
    "SELECT remote_updated_at FROM order_projections_v2"
    " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3 AND deleted_at IS NULL";

// A stored row keeps the fields this write leaves alone only while it still
// applies to the order at the new stamp (the stamp contract the order list
// reads by). Once the platform has overtaken it, its values are stale and
// must not come back under the fresh stamp. UPDATE expressions read the row
// as it was before the update, so the order of the assignments is free.
constexpr std::string_view kUpsertSql =
    "INSERT INTO order_local_writes (account_id, shop_id, order_id, based_on_remote_updated_at,"
    "   delivery_state, status, reject_reason, applied_at)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, CURRENT_TIMESTAMP)"
    " ON CONFLICT (account_id, shop_id, order_id) DO UPDATE SET"
    "   delivery_state = COALESCE(excluded.delivery_state,"
    "     CASE WHEN (order_local_writes.based_on_remote_updated_at IS NULL"
    "                AND excluded.based_on_remote_updated_at IS NULL)"
    "            OR excluded.based_on_remote_updated_at <= order_local_writes.based_on_remote_updated_at"
    "          THEN order_local_writes.delivery_state END),"
    "   status = COALESCE(excluded.status,"
    "     CASE WHEN (order_local_writes.based_on_remote_updated_at IS NULL"
    "                AND excluded.based_on_remote_updated_at IS NULL)"
    "            OR excluded.based_on_remote_updated_at <= order_local_writes.based_on_remote_updated_at"
    "          THEN order_local_writes.status END),"
    "   reject_reason = COALESCE(excluded.reject_reason,"
    "     CASE WHEN (order_local_writes.based_on_remote_updated_at IS NULL"
    "                AND excluded.based_on_remote_updated_at IS NULL)"
    "            OR excluded.based_on_remote_updated_at <= order_local_writes.based_on_remote_updated_at"
    "          THEN order_local_writes.reject_reason END),"
    "   based_on_remote_updated_at = excluded.based_on_remote_updated_at,"
    "   applied_at = CURRENT_TIMESTAMP";

// The order's stamp: none when the mirror has no live row of it, an inner
// none when the row has no stamp.
std::expected<std::optional<std::optional<std::string>>, SyncErrorCode> read_projection_stamp(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, std::string_view order_id) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kSelectStampSql));
  stmt.bind_all(account_id, shop_id, order_id);
  return storage::read_optional_row(stmt, [](const storage::Row& row) {
    return storage::row_optional_text(row, 0);
  });
}

}  // namespace

std::expected<void, SyncErrorCode> record_order_local_write(auth::AuthService& auth, SyncShared& shared,
                                                            const AccountStoreLocation& location,
                                                            std::string_view expected_account_id,
                                                            std::string_view shop_id, std::string_view order_id,
                                                            const OrderLocalWrite& change, std::stop_token stop) {
  if (change.empty()) return {};
  QV_TRY(const std::string account_id, require_active_session(auth, expected_account_id, stop));
  QV_TRY(const std::string shop, validate_shop_id(shop_id));
  QV_TRY(const std::string order, validate_numeric_id(order_id));

  // The slot, the shared shop lock and the store are held for the read and
  // the write; they are two statements, not one transaction: a sync page
  // committed between them only makes the overlay stop applying sooner.
  QV_TRY(LocalCommandScope scope,
         enter_local_command(shared, location, account_id,
                             ShopLockRequest{shop, FairRwLock::Mode::Shared}, std::move(stop)));
  storage::Database& db = scope.database();
  QV_TRY(const auto stamp, read_projection_stamp(db, account_id, shop, order));
  if (!stamp) return {};
  return storage::run_statement(db, kUpsertSql, account_id, shop, order, *stamp, change.delivery_state,
                                change.status, change.reject_reason);
}

}  // namespace qv::sync
