#pragma once
// A shop's staff list, as the command table runs it:
//   local_staff_management          "request": {"expectedAccountId", "shopId"}
//   refresh_staff_management_cache  "request": {"expectedAccountId", "shopId"}
// Both resolve with the staff snapshot and reject with {"code", "message",
// "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_staff_management(CommandCall call, AppServices& services, sync::StaffManagementRequest request);
void refresh_staff_management_cache(CommandCall call, AppServices& services, sync::StaffManagementRequest request);

}  // namespace qv::app::commands
