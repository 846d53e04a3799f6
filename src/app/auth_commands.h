#pragma once
// The sign-in commands:
//   auth_begin              starts a browser sign-in; resolves with
//                           {"status", "expiresAt", "callbackMode"}, the
//                           result follows as an event
//   auth_verify_two_factor  "code": the six-digit second factor; resolves
//                           with the sign-in outcome
//   auth_cancel_two_factor  abandons a pending sign-in; resolves null
//   auth_trace              the sign-in trace as a JSON array
// Failures reject with {"code", "message"}. The sign-in's events go to the
// page through the services' event sink.
//
// Threads: auth_trace answers at once and runs inline; the others block and
// run as tasks (command_table.def).

#include <string>

#include "app/dispatcher.h"

namespace qv::app::commands {

void auth_begin(CommandCall call, AppServices& services);
void auth_verify_two_factor(CommandCall call, AppServices& services, std::string code);
void auth_cancel_two_factor(CommandCall call, AppServices& services);
void auth_trace(CommandCall call, AppServices& services);

}  // namespace qv::app::commands
