#pragma once
// The customers domain's local read commands, as the command table runs them:
//   local_customers         "request": {"expectedAccountId", "shopId",
//                           "limit", "offset"}
//   local_customer_profile  "request": {"expectedAccountId", "shopId",
//                           "customerId"}
// Each resolves with its answer and rejects with {"code", "message",
// "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_customers(CommandCall call, AppServices& services, sync::LocalPageRequest request);
void local_customer_profile(CommandCall call, AppServices& services, sync::LocalCustomerProfileRequest request);

}  // namespace qv::app::commands
