#pragma once
// The operations list read, as the command table runs it:
//   local_operations  "request": {"expectedAccountId", "shopId", "kind",
//                     "limit", "offset"}
// Resolves with the page of the kind and rejects with {"code", "message",
// "retryable"}.
//
// Threads: the body blocks; the command table runs it as a task.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_operations(CommandCall call, AppServices& services, sync::LocalOperationsPageRequest request);

}  // namespace qv::app::commands
