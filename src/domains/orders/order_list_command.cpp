/*
 * Answers a request for one page of a shop's orders: it takes the guards and the connection first,
 * then reads the page, opens its sealed values in memory and turns the result into text. A failing
 * QV_TRY step ends the call with its error. The slot, the lock and the leased connection end up in
 * one scope object that lives until the text is built.
 */
#include "domains/orders/order_list_command.h"

#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "domains/orders/order_list.h"
#include "domains/orders/order_list_opening.h"
#include "storage/sync_preferences.h"

namespace qv::orders {

std::expected<std::string, sync::SyncErrorCode> local_orders(const OrderCommandServices& services,
                                                             const sync::LocalOrdersPageRequest& request,
                                                             std::stop_token stop) {
  // The account id resolved here, not the request's expected one, keys every later step. stop is
  // copied, because the lock wait below takes it by move.
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // The bounds are checked once the slot is held, so a refused slot answers
  // first; the shop is locked only for a page that can be answered.
  QV_TRY(sync::OperationSlotGuard slot,
         services.shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(const OrderPageBounds bounds, order_page_bounds(request.limit, request.offset));
  QV_TRY(FairRwLock::Guard shop_lock,
         services.shared.scope_locks.lock(sync::ScopeKey{account_id, shop_id},
                                          FairRwLock::Mode::Shared, std::move(stop)));
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(services.location.folders, services.location.legacy,
                                         account_id));
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  // scope now owns these parts; slot, shop_lock and lease are moved from and must not be used
  // again.
  sync::LocalCommandScope scope(std::move(slot), std::move(shop_lock), std::move(lease.store),
                                std::move(lease.ticket));

  QV_TRY(const storage::SyncPreferences preferences,
         storage::load_sync_preferences(scope.store, account_id, shop_id));
  QV_TRY(LocalOrdersPage page, read_local_orders_page(scope.database(), account_id, shop_id,
                                                      bounds.limit, bounds.offset,
                                                      request.include_open));
  // Opened while the lock is still held, after the last query.
  open_order_sensitive_payload(services.keyring, account_id, shop_id,
                               preferences.sensitive_mirror_enabled, page.items);
  // Has to follow the opening, which changes page.items in place; written earlier, the text would
  // still carry the masks.
  return write_local_orders_page(page);
}

}  // namespace qv::orders
