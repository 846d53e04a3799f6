#pragma once
// The catalog's local read commands, as the command table runs them:
//   local_categories      "request": {"expectedAccountId", "shopId"}
//   local_products        "request": {"expectedAccountId", "shopId",
//                         "limit", "offset"}
//   local_product_detail  "request": {"expectedAccountId", "shopId",
//                         "productId"}
//   local_vendors         "request": {"expectedAccountId", "shopId"}
//   local_vendor          "request": {"expectedAccountId", "shopId",
//                         "vendorId"}
//   local_product_workspace  "request": {"expectedAccountId", "shopId",
//                         "productId"}
//   local_product_article "request": {"expectedAccountId", "shopId",
//                         "productId", "articleId"}
//   local_product_data_range "request": {"expectedAccountId", "shopId",
//                         "productId", "from", "to", "limit", "offset"}
//   local_product_vendor_offers "request": {"expectedAccountId", "shopId",
//                         "limit", "offset"}
// Each resolves with the catalog domain's answer and rejects with
// {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_categories(CommandCall call, AppServices& services,
                      sync::LocalCategoriesRequest request);
void local_products(CommandCall call, AppServices& services, sync::LocalPageRequest request);
void local_product_detail(CommandCall call, AppServices& services,
                          sync::LocalProductDetailRequest request);
void local_vendors(CommandCall call, AppServices& services, sync::LocalVendorsRequest request);
void local_vendor(CommandCall call, AppServices& services, sync::LocalVendorRequest request);
void local_product_workspace(CommandCall call, AppServices& services,
                             sync::LocalProductWorkspaceRequest request);
void local_product_article(CommandCall call, AppServices& services,
                           sync::LocalProductArticleRequest request);
void local_product_data_range(CommandCall call, AppServices& services,
                              sync::LocalProductDataRangeRequest request);
void local_product_vendor_offers(CommandCall call, AppServices& services,
                                 sync::LocalProductVendorOffersRequest request);

}  // namespace qv::app::commands
