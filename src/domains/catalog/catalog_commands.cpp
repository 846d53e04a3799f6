/*
 * Answers the page's local catalog reads by chaining steps that can each fail: confirm the
 * account, check the ids, obtain a command scope, then hand the scope's database to a read
 * function that returns the answer's text. QV_TRY leaves the command with the failed step's error,
 * so the order of the lines decides which error the page sees. Seven commands get slot and
 * database together from enter_read; the two paged lists take the slot themselves and finish
 * through enter_read_holding. The scope is a local of the command, so slot and connection stay
 * held until the read has returned.
 */
#include "domains/catalog/catalog_commands.h"

#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "domains/catalog/catalog_reads.h"
#include "domains/catalog/product_article_read.h"
#include "domains/catalog/product_insights_read.h"
#include "domains/catalog/product_workspace_read.h"

namespace qv::catalog {
namespace {

// The slot and the database of one read, without the shop's lock.
std::expected<sync::LocalCommandScope, sync::SyncErrorCode> enter_read(
    const CatalogCommandServices& services, std::string_view account_id, std::stop_token stop) {
  // The empty optional is how this call asks for no shop lock. Putting a shop there would make
  // reads wait for, or collide with, a sync run of that shop.
  return sync::enter_local_command(services.shared, services.location, account_id, std::nullopt,
                                   std::move(stop));
}

// The database of one read whose slot the command already holds (it checks
// something between the slot and the database), leased from the pool.
std::expected<sync::LocalCommandScope, sync::SyncErrorCode> enter_read_holding(
    const CatalogCommandServices& services, sync::OperationSlotGuard slot,
    std::string_view account_id) {
  // The slot came in by value, so this function owns it: if the paths or the lease fail, the guard
  // is destroyed on return and the caller has nothing to release.
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(services.location.folders, services.location.legacy,
                                         account_id));
  // Not const, because the store and the ticket are moved out of the lease below.
  QV_TRY(sync::ReadConnectionPool::Lease lease, services.shared.read_connections.lease(paths));
  // The scope takes over slot, store and ticket together, so one object's lifetime covers the
  // whole read. The empty second argument stands where a shop lock would go.
  return sync::LocalCommandScope(std::move(slot), {}, std::move(lease.store),
                                 std::move(lease.ticket));
}

}  // namespace

// The plainest form of the pattern: session, shop id, scope, read. The commands below differ in
// the extra ids or bounds they check and in where those checks stand.
CommandAnswer local_categories(const CatalogCommandServices& services,
                               const sync::LocalCategoriesRequest& request, std::stop_token stop) {
  // The id this call returns, not the one in the request, is what the later steps use. The stop
  // token is passed as a copy because enter_read still needs it.
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // Last use of the stop token, so it is moved; nothing after this line may look at it.
  QV_TRY(sync::LocalCommandScope scope, enter_read(services, account_id, std::move(stop)));
  return read_local_categories(scope.database(), account_id, shop_id);
}

// Slot and database are obtained in two steps here, with the bounds check between them. That is
// why this command calls enter_read_holding instead of enter_read.
CommandAnswer local_products(const CatalogCommandServices& services,
                             const sync::LocalPageRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // The bounds are checked once the slot is held, so a refused slot answers
  // first; the database is opened only for a page that can be answered.
  QV_TRY(sync::OperationSlotGuard slot,
         services.shared.operation_slots.acquire_operation_slot(account_id));
  // A refusal here returns while the slot is still a local, so the guard goes out of scope with
  // the command and no connection has been leased.
  QV_TRY(const ProductPageBounds bounds, product_page_bounds(request.limit, request.offset));
  // The slot moves into the scope; the local guard is spent from here on.
  QV_TRY(sync::LocalCommandScope scope, enter_read_holding(services, std::move(slot), account_id));
  return read_local_products(scope.database(), account_id, shop_id, bounds);
}

CommandAnswer local_product_detail(const CatalogCommandServices& services,
                                   const sync::LocalProductDetailRequest& request,
                                   std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // Checked after the shop id: a request with both ids malformed is answered with InvalidShopId,
  // not InvalidRequest.
  QV_TRY(const std::string product_id, sync::validate_numeric_id(request.product_id));
  QV_TRY(sync::LocalCommandScope scope, enter_read(services, account_id, std::move(stop)));
  return read_local_product_detail(scope.database(), account_id, shop_id, product_id);
}

CommandAnswer local_vendors(const CatalogCommandServices& services,
                            const sync::LocalVendorsRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(sync::LocalCommandScope scope, enter_read(services, account_id, std::move(stop)));
  return read_local_vendors(scope.database(), account_id, shop_id);
}

// Follows local_product_detail step for step, with the vendor id in place of the product id.
CommandAnswer local_vendor(const CatalogCommandServices& services,
                           const sync::LocalVendorRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const std::string vendor_id, sync::validate_numeric_id(request.vendor_id));
  QV_TRY(sync::LocalCommandScope scope, enter_read(services, account_id, std::move(stop)));
  return read_local_vendor(scope.database(), account_id, shop_id, vendor_id);
}

CommandAnswer local_product_workspace(const CatalogCommandServices& services,
                                      const sync::LocalProductWorkspaceRequest& request,
                                      std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const std::string product_id, sync::validate_numeric_id(request.product_id));
  QV_TRY(sync::LocalCommandScope scope, enter_read(services, account_id, std::move(stop)));
  return read_local_product_workspace(scope.database(), account_id, shop_id, product_id);
}

CommandAnswer local_product_article(const CatalogCommandServices& services,
                                    const sync::LocalProductArticleRequest& request,
                                    std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const std::string product_id, sync::validate_numeric_id(request.product_id));
  // Both ids go through the same numeric check, product first, and the read receives both.
  QV_TRY(const std::string article_id, sync::validate_numeric_id(request.article_id));
  QV_TRY(sync::LocalCommandScope scope, enter_read(services, account_id, std::move(stop)));
  return read_local_product_article(scope.database(), account_id, shop_id, product_id,
                                    article_id);
}

CommandAnswer local_product_data_range(const CatalogCommandServices& services,
                                       const sync::LocalProductDataRangeRequest& request,
                                       std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  QV_TRY(const std::string product_id, sync::validate_numeric_id(request.product_id));
  // The window and the page are checked before the slot: a request that
  // cannot be answered never waits for one.
  QV_TRY(const ProductDataWindow window,
         product_data_window(request.from, request.to, request.limit, request.offset));
  // The window is already known to be valid, so a slot and a connection are spent on a request
  // that can be answered.
  QV_TRY(sync::LocalCommandScope scope, enter_read(services, account_id, std::move(stop)));
  // The window stands for the dates as well as the page; the request's own from, to, limit and
  // offset are not used again.
  return read_local_product_data_range(scope.database(), account_id, shop_id, product_id, window);
}

CommandAnswer local_product_vendor_offers(const CatalogCommandServices& services,
                                          const sync::LocalProductVendorOffersRequest& request,
                                          std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // The bounds are checked once the slot is held, so a refused slot answers
  // first; the database is opened only for a page that can be answered.
  QV_TRY(sync::OperationSlotGuard slot,
         services.shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(const ProductPageBounds bounds, product_page_bounds(request.limit, request.offset));
  QV_TRY(sync::LocalCommandScope scope, enter_read_holding(services, std::move(slot), account_id));
  // This read takes the checked limit and offset one by one, where read_local_products takes the
  // bounds whole. Pass these and not the request's raw values.
  return read_local_product_vendor_offers(scope.database(), account_id, shop_id, bounds.limit,
                                          bounds.offset);
}

}  // namespace qv::catalog
