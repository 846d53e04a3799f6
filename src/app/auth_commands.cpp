/*
 * Bodies of the sign-in commands: each one calls the authentication code and settles the call's
 * reply once. Where the service returns an error, reject_auth answers and the body returns at
 * once, so the resolve below it is reached only on success. auth_begin answers before the sign-in
 * has finished; later news travels through the event sink.
 */
#include "app/auth_commands.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/command_rejections.h"
#include "app/services.h"
#include "auth/auth_service.h"
#include "auth/auth_trace.h"
#include "auth/secret_text.h"
#include "auth/session_status.h"
#include "auth/sign_in_attempt.h"

namespace qv::app::commands {

void auth_begin(CommandCall call, AppServices& services) {
  // The listener outlives this call; it keeps its own handle on the sink.
  auth::AuthEventSink emit = [events = services.events](std::string_view event, std::string payload) {
    // Without a sink the event is dropped and the sign-in goes on.
    if (events) events->emit(event, std::move(payload));
  };
  auto reply = services.auth->begin_sign_in(std::move(emit));
  if (!reply) return reject_auth(call, reply.error());
  call.reply.resolve(auth::serialize_auth_begin_reply(*reply));
}

void auth_verify_two_factor(CommandCall call, AppServices& services, std::string code) {
  // The code is a credential: wiped once the request is made.
  const auth::SecretText secret(std::move(code));
  auto outcome = services.auth->verify_two_factor(secret.view());
  if (!outcome) return reject_auth(call, outcome.error());
  call.reply.resolve(auth::serialize_auth_outcome(*outcome));
}

void auth_cancel_two_factor(CommandCall call, AppServices& services) {
  // Nothing is reported back from the cancel, so the reply is null in every case that returns.
  services.auth->cancel_pending_sign_in();
  call.reply.resolve("null");
}

void auth_trace(CommandCall call, AppServices&) { call.reply.resolve(auth::auth_trace_json()); }

}  // namespace qv::app::commands
