#include "app/account_commands.h"

#include <exception>
#include <string>
#include <utility>

#include "app/services.h"
#include "app/storage_commands.h"
#include "auth/account_operations.h"
#include "auth/auth_errors.h"
#include "session/account_change.h"

namespace qv::app {

namespace {

void reject_with(const CommandCall& call, auth::AuthErrorCode code) {
  call.reply.reject(auth::serialize_auth_command_error(auth::auth_command_error(code)));
}

void auth_session(CommandCall call, AppServices& services) {
  auto status = auth::current_session_status(*services.auth);
  if (!status) return reject_with(call, status.error());
  call.reply.resolve(auth::serialize_optional_session_status(*status));
}

void auth_accounts(CommandCall call, AppServices& services) {
  auto snapshot = services.auth->accounts_snapshot();
  if (!snapshot) return reject_with(call, snapshot.error());
  call.reply.resolve(auth::serialize_accounts_snapshot(*snapshot));
}

void auth_switch_account(CommandCall call, AppServices& services) {
  auto account_id = take_text(call, kAccountIdKey);
  if (!account_id) return void(call.reply.reject(std::move(account_id).error()));
  if (!services.sync) return reject_with(call, auth::AuthErrorCode::LocalData);
  auto status = sync::switch_account(*services.auth, *services.sync, account_store_location(services),
                                     *account_id);
  if (!status) return reject_with(call, status.error());
  call.reply.resolve(auth::serialize_session_status(*status));
}

void auth_logout(CommandCall call, AppServices& services) {
  auto account_id = take_text(call, kAccountIdKey);
  if (!account_id) return void(call.reply.reject(std::move(account_id).error()));
  if (!services.sync || !services.payload_keyring) {
    return reject_with(call, auth::AuthErrorCode::LocalData);
  }
  auto outcome = sync::sign_out_account(*services.auth, *services.sync, *services.payload_keyring,
                                        account_store_location(services), *account_id);
  if (!outcome) return reject_with(call, outcome.error());
  call.reply.resolve(auth::serialize_logout_result(*outcome));
}

}  // namespace

void register_account_commands(Dispatcher& dispatcher) {
  const bool registered =
      dispatcher.register_command("auth_session", CommandMode::Task, auth_session).has_value() &&
      dispatcher.register_command("auth_accounts", CommandMode::Task, auth_accounts).has_value() &&
      dispatcher.register_command("auth_switch_account", CommandMode::Task, auth_switch_account)
          .has_value() &&
      dispatcher.register_command("auth_logout", CommandMode::Task, auth_logout).has_value();
  // The names are in the table and registered once, by this function only.
  if (!registered) std::terminate();
}

}  // namespace qv::app
