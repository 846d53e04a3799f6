#include "app/auth_commands.h"

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app/services.h"
#include "auth/auth_errors.h"
#include "auth/auth_service.h"
#include "auth/auth_trace.h"
#include "auth/secret_text.h"
#include "auth/session_status.h"
#include "auth/sign_in_attempt.h"

namespace qv::app {

namespace {

void reject_with(const CommandCall& call, auth::AuthErrorCode code) {
  call.reply.reject(auth::serialize_auth_command_error(auth::auth_command_error(code)));
}

void auth_begin(CommandCall call, AppServices& services) {
  // The listener outlives this call; it keeps its own handle on the sink.
  auth::AuthEventSink emit = [events = services.events](std::string_view event, std::string payload) {
    if (events) events->emit(event, std::move(payload));
  };
  auto reply = services.auth->begin_sign_in(std::move(emit));
  if (!reply) return reject_with(call, reply.error());
  call.reply.resolve(auth::serialize_auth_begin_reply(*reply));
}

void auth_verify_two_factor(CommandCall call, AppServices& services) {
  auto code = take_text(call, kCodeKey);
  if (!code) return void(call.reply.reject(std::move(code).error()));
  // The code is a credential: wiped once the request is made.
  const auth::SecretText secret(std::move(*code));
  auto outcome = services.auth->verify_two_factor(secret.view());
  if (!outcome) return reject_with(call, outcome.error());
  call.reply.resolve(auth::serialize_auth_outcome(*outcome));
}

void auth_cancel_two_factor(CommandCall call, AppServices& services) {
  services.auth->cancel_pending_sign_in();
  call.reply.resolve("null");
}

void auth_trace(CommandCall call, AppServices&) { call.reply.resolve(auth::auth_trace_json()); }

}  // namespace

void register_auth_commands(Dispatcher& dispatcher) {
  const bool registered =
      dispatcher.register_command("auth_begin", CommandMode::Task, auth_begin).has_value() &&
      dispatcher.register_command("auth_verify_two_factor", CommandMode::Task, auth_verify_two_factor)
          .has_value() &&
      dispatcher.register_command("auth_cancel_two_factor", CommandMode::Task, auth_cancel_two_factor)
          .has_value() &&
      dispatcher.register_command("auth_trace", CommandMode::Inline, auth_trace).has_value();
  // The names are in the table and registered once, by this function only.
  if (!registered) std::terminate();
}

}  // namespace qv::app
