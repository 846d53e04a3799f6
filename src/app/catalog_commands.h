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

}  // namespace qv::app::commands
