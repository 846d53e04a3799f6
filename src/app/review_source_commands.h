#pragma once
// The shop's review sources, as the command table runs them:
//   local_review_sources          "request": {"expectedAccountId", "shopId"}
//   refresh_review_sources_cache  "request": {"expectedAccountId", "shopId"}
// Both resolve with the review sources view and reject with {"code",
// "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_review_sources(CommandCall call, AppServices& services, sync::ReviewSourcesRequest request);
void refresh_review_sources_cache(CommandCall call, AppServices& services, sync::ReviewSourcesRequest request);

}  // namespace qv::app::commands
