#pragma once
// The workspace commands:
//   auth_bootstrap                (task)  "maxPages": optional integer 0 to
//                                         65535; loads the active account's
//                                         shops and profile and records them
//                                         locally; resolves with {"user",
//                                         "shops", "total"}, rejects with
//                                         {"code", "message"} of sign-in
//   local_workspace_shops         (task)  no argument; resolves with
//                                         {"accountId", "selectedShopId",
//                                         "shops"}
//   local_remember_selected_shop  (task)  "request": {"expectedAccountId",
//                                         "shopId"}; resolves with
//                                         {"accountId", "shopId"}
// The two local commands reject with {"code", "message", "retryable"}.
//
// Threads: register before the first dispatch; the bodies run as tasks.

#include "app/dispatcher.h"

namespace qv::app {

void register_workspace_commands(Dispatcher& dispatcher);

}  // namespace qv::app
