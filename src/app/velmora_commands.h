#pragma once
// The Velmora order copy, as the command table runs it:
//   refresh_velmora_cache  "request": {"expectedAccountId", "shopId"}
//   local_velmora_orders   "request": {"expectedAccountId", "shopId",
//                          "limit", "offset"}
// Each resolves with the orders domain's answer and rejects with
// {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void refresh_velmora_cache(CommandCall call, AppServices& services, sync::RefreshVelmoraCacheRequest request);
void local_velmora_orders(CommandCall call, AppServices& services, sync::LocalVelmoraPageRequest request);

}  // namespace qv::app::commands
