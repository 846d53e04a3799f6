#pragma once
// The commands the application answers about itself, whatever the payload:
//   app_health           {"status", "appVersion", "databaseState",
//                        "syncEngineState"}, all constants
//   read_runtime_config  {"databaseUrl", "apiBaseUrl", "authOrigin",
//                        "redirectUri", "authConfigured", "callbackMode"}
//                        from the sign-in configuration
// Neither can fail.
//
// Threads: both answer at once; the command table runs them inline.

#include "app/dispatcher.h"

namespace qv::app::commands {

void app_health(CommandCall call, AppServices& services);
void read_runtime_config(CommandCall call, AppServices& services);

}  // namespace qv::app::commands
