#pragma once
// The workspace commands:
//   auth_bootstrap                "maxPages": optional integer 0 to 65535;
//                                 loads the active account's shops and
//                                 profile and records them locally; resolves
//                                 with {"user", "shops", "total"}, rejects
//                                 with {"code", "message"} of sign-in
//   local_workspace_shops         no argument; resolves with {"accountId",
//                                 "selectedShopId", "shops"}
//   local_remember_selected_shop  "request": {"expectedAccountId",
//                                 "shopId"}; resolves with {"accountId",
//                                 "shopId"}
// The two local commands reject with {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include <cstdint>
#include <optional>

#include "app/dispatcher.h"

namespace qv::app::commands {

void auth_bootstrap(CommandCall call, AppServices& services, std::optional<std::uint16_t> max_pages);
void local_workspace_shops(CommandCall call, AppServices& services);
void local_remember_selected_shop(CommandCall call, AppServices& services,
                                  sync::RememberSelectedShopRequest request);

}  // namespace qv::app::commands
