#pragma once
// The communications domain's local read commands, as the command table
// runs them:
//   local_ai_mcp_workspace  "request": {"expectedAccountId", "shopId",
//                           "section", "limit", "offset", "connectionId",
//                           "dateFrom", "dateTo", "search", "resultFilter"}
// Resolves with one page of the assistant workspace and rejects with
// {"code", "message", "retryable"}.
//
// Threads: the body blocks; the command table runs it as a task.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_ai_mcp_workspace(CommandCall call, AppServices& services, sync::LocalAiMcpRequest request);

}  // namespace qv::app::commands
