#pragma once
// The catalog's local read commands, from the page's request record to the
// answer's JSON text:
//   local_categories      {"expectedAccountId", "shopId"}
//   local_products        {"expectedAccountId", "shopId", "limit", "offset"}
//   local_product_detail  {"expectedAccountId", "shopId", "productId"}
//   local_vendors         {"expectedAccountId", "shopId"}
//   local_vendor          {"expectedAccountId", "shopId", "vendorId"}
//   local_product_workspace   {"expectedAccountId", "shopId", "productId"}
//   local_product_article     {"expectedAccountId", "shopId", "productId",
//                             "articleId"}
//   local_product_data_range  {"expectedAccountId", "shopId", "productId",
//                             "from", "to", "limit", "offset"}
//   local_product_vendor_offers {"expectedAccountId", "shopId", "limit",
//                             "offset"}
// Each checks, in this order: the signed-in account (require_active_session),
// the shop id (InvalidShopId), the record ids it names (InvalidRequest), then
// takes the account's operation slot, opens the account database and runs
// its read (catalog_reads.h, product_workspace_read.h,
// product_article_read.h, product_insights_read.h). The product list and the
// vendor offers check their page bounds (InvalidRequest) after the slot and
// before the database; the statistics range checks its window and page
// before the slot. None takes the shop's lock: a read may run beside a sync
// run of the same shop. On failure the SyncErrorCode the page receives as
// {code, message, retryable}.
//
// Threads: blocking; call from a command task, never from the window thread.

#include <expected>
#include <stop_token>
#include <string>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "session/command_prologue.h"
#include "session/registries.h"

namespace qv::catalog {

// What every catalog command runs with.
struct CatalogCommandServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  const sync::AccountStoreLocation& location;
};

using CommandAnswer = std::expected<std::string, sync::SyncErrorCode>;

CommandAnswer local_categories(const CatalogCommandServices& services,
                               const sync::LocalCategoriesRequest& request,
                               std::stop_token stop = {});
CommandAnswer local_products(const CatalogCommandServices& services,
                             const sync::LocalPageRequest& request, std::stop_token stop = {});
CommandAnswer local_product_detail(const CatalogCommandServices& services,
                                   const sync::LocalProductDetailRequest& request,
                                   std::stop_token stop = {});
CommandAnswer local_vendors(const CatalogCommandServices& services,
                            const sync::LocalVendorsRequest& request, std::stop_token stop = {});
CommandAnswer local_vendor(const CatalogCommandServices& services,
                           const sync::LocalVendorRequest& request, std::stop_token stop = {});
CommandAnswer local_product_workspace(const CatalogCommandServices& services,
                                      const sync::LocalProductWorkspaceRequest& request,
                                      std::stop_token stop = {});
CommandAnswer local_product_article(const CatalogCommandServices& services,
                                    const sync::LocalProductArticleRequest& request,
                                    std::stop_token stop = {});
CommandAnswer local_product_data_range(const CatalogCommandServices& services,
                                       const sync::LocalProductDataRangeRequest& request,
                                       std::stop_token stop = {});
CommandAnswer local_product_vendor_offers(const CatalogCommandServices& services,
                                          const sync::LocalProductVendorOffersRequest& request,
                                          std::stop_token stop = {});

}  // namespace qv::catalog
