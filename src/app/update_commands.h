#pragma once
// The six update commands, as the command table runs them; none takes a
// page argument:
//   update_get_state, update_cancel, update_defer, update_install_pending
//     (inline: answered inside the dispatcher)
//   update_check, update_begin (tasks: they wait on the network)
// update_get_state and update_check resolve with the update state; the
// others with null. A failure rejects with the bare code text
// ("busy", "trust_not_configured", ...).
//
// The commands need the update service, which the setup step starts last
// (start_app_update_service). When it could not be started, each command is
// refused before its body runs, with the shell's argument error for the
// missing "service".
//
// Threads: any.

#include <memory>
#include <string_view>

#include "app/dispatcher.h"
#include "app/services.h"
#include "update/update_service.h"

namespace qv::app {

// The argument key the update commands name their service by.
inline constexpr std::string_view kUpdateServiceKey = "service";
inline constexpr std::string_view kUpdateServiceMissing = "the update service is not running";

// The service's settings in this process: the shell's local data folder,
// the desktop user agent, the application's interface origin, events to the
// main window through `services.events`, and in test builds the --ca-file
// trust anchors for the updater's client.
update::UpdateServiceSettings app_update_service_settings(const AppServices& services);

// Starts the update service and keeps it in services.update; a failure
// leaves no service (the rest of the application runs on). Idempotent.
void start_app_update_service(AppServices& services);

}  // namespace qv::app

namespace qv::app::commands {

void update_get_state(CommandCall call, AppServices& services);
void update_check(CommandCall call, AppServices& services);
void update_begin(CommandCall call, AppServices& services);
void update_cancel(CommandCall call, AppServices& services);
void update_defer(CommandCall call, AppServices& services);
void update_install_pending(CommandCall call, AppServices& services);

}  // namespace qv::app::commands
