#pragma once
// The shop's affiliate and audience stream copies, as the command table
// runs them:
//   refresh_affiliate_cache  "request": {"expectedAccountId", "shopId"}
//   local_affiliates         "request": {"expectedAccountId", "shopId",
//                            "limit", "offset"}
//   refresh_stream_cache     "request": {"expectedAccountId", "shopId"}
//   local_stream_audience    "request": {"expectedAccountId", "shopId",
//                            "search", "sortBy", "sortDesc", "limit",
//                            "offset"}
// Each resolves with the incentives domain's answer and rejects with
// {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void refresh_affiliate_cache(CommandCall call, AppServices& services, sync::RefreshAffiliateCacheRequest request);
void local_affiliates(CommandCall call, AppServices& services, sync::LocalAffiliatePageRequest request);
void refresh_stream_cache(CommandCall call, AppServices& services, sync::RefreshStreamCacheRequest request);
void local_stream_audience(CommandCall call, AppServices& services, sync::LocalStreamAudienceRequest request);

}  // namespace qv::app::commands
