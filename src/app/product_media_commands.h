#pragma once
// The product media copy, as the command table runs it:
//   refresh_product_media_cache  "request": {"expectedAccountId", "shopId",
//                                "productId"}
//   local_product_media          "request": {"expectedAccountId", "shopId",
//                                "productId"}
// Each resolves with the catalog domain's answer and rejects with
// {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void refresh_product_media_cache(CommandCall call, AppServices& services,
                                 sync::RefreshProductMediaCacheRequest request);
void local_product_media(CommandCall call, AppServices& services, sync::LocalProductMediaRequest request);

}  // namespace qv::app::commands
