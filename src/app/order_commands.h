#pragma once
// The orders domain's local read commands, as the command table runs them:
//   local_orders  "request": {"expectedAccountId", "shopId", "limit",
//                 "offset", "includeOpen"}
// Resolves with the order list page and rejects with {"code", "message",
// "retryable"}.
//
// Threads: the body blocks; the command table runs it as a task.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_orders(CommandCall call, AppServices& services, sync::LocalOrdersPageRequest request);

}  // namespace qv::app::commands
