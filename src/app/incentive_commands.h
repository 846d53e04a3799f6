#pragma once
// The incentives domain's local read commands, as the command table runs them:
//   local_incentives       "request": {"expectedAccountId", "shopId", "kind",
//                          "limit", "offset"}
//   local_email_campaigns  "request": {"expectedAccountId", "shopId",
//                          "limit", "offset"}
// Each resolves with its answer and rejects with {"code", "message",
// "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_incentives(CommandCall call, AppServices& services, sync::LocalIncentivePageRequest request);
void local_email_campaigns(CommandCall call, AppServices& services, sync::LocalEmailCampaignPageRequest request);

}  // namespace qv::app::commands
