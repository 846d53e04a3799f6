#pragma once
// The sign-in commands:
//   auth_begin              (task)    starts a browser sign-in; resolves with
//                                     {"status", "expiresAt", "callbackMode"},
//                                     the result follows as an event
//   auth_verify_two_factor  (task)    "code": the six-digit second factor;
//                                     resolves with the sign-in outcome
//   auth_cancel_two_factor  (task)    abandons a pending sign-in; resolves null
//   auth_trace              (inline)  the sign-in trace as a JSON array
// Failures reject with {"code", "message"}. The sign-in's events go to the
// page through the services' event sink.
//
// Threads: register before the first dispatch; the bodies run as the
// dispatcher decides.

#include "app/dispatcher.h"

namespace qv::app {

void register_auth_commands(Dispatcher& dispatcher);

}  // namespace qv::app
