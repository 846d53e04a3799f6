#pragma once
// The shop's settings and statistics, as the command table runs them:
//   local_shop_settings    "request": {"expectedAccountId", "shopId"}
//   local_shop_data_range  "request": {"expectedAccountId", "shopId", "from",
//                          "to", "limit", "offset"}
// Both resolve with the read's answer and reject with {"code", "message",
// "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_shop_settings(CommandCall call, AppServices& services, sync::LocalShopSettingsRequest request);
void local_shop_data_range(CommandCall call, AppServices& services, sync::LocalShopDataRangeRequest request);

}  // namespace qv::app::commands
