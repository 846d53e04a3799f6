#pragma once
// A shop's settings assets, as the command table runs them:
//   local_verification_files_page    "request": {"expectedAccountId", "shopId",
//                                    "limit"?, "offset"?, "search"?}
//   refresh_verification_files_page  the same
//   local_font_catalogue             the same (only the defaults are admitted)
//   refresh_font_catalogue           the same
// Each resolves with {"accountId", "shopId", "value", "fetchedAt"} and
// rejects with {"code", "message", "retryable"}.
//
// Threads: the bodies block; the command table runs them as tasks.

#include "app/dispatcher.h"

namespace qv::app::commands {

void local_verification_files_page(CommandCall call, AppServices& services, sync::SettingsAssetsRequest request);
void refresh_verification_files_page(CommandCall call, AppServices& services, sync::SettingsAssetsRequest request);
void local_font_catalogue(CommandCall call, AppServices& services, sync::SettingsAssetsRequest request);
void refresh_font_catalogue(CommandCall call, AppServices& services, sync::SettingsAssetsRequest request);

}  // namespace qv::app::commands
