/*
 * Answers the account commands by handing the work to the sign-in and sync layers and turning the
 * result into a reply. Each body settles its call once: an error goes to reject_auth and returns,
 * anything else is serialized and resolved. Commands that touch local data first check that the
 * services they dereference exist.
 */
#include "app/account_commands.h"

#include <string>
#include <utility>

#include "app/command_rejections.h"
#include "app/services.h"
#include "app/storage_commands.h"
#include "auth/account_operations.h"
#include "session/account_change.h"

namespace qv::app::commands {

void auth_session(CommandCall call, AppServices& services) {
  auto status = auth::current_session_status(*services.auth);
  if (!status) return reject_auth(call, status.error());
  // Having no active session is a success: the optional is then empty, and only a failed lookup
  // rejects.
  call.reply.resolve(auth::serialize_optional_session_status(*status));
}

void auth_accounts(CommandCall call, AppServices& services) {
  auto snapshot = services.auth->accounts_snapshot();
  if (!snapshot) return reject_auth(call, snapshot.error());
  call.reply.resolve(auth::serialize_accounts_snapshot(*snapshot));
}

void auth_switch_account(CommandCall call, AppServices& services, std::string account_id) {
  if (!services.sync) return reject_auth(call, auth::AuthErrorCode::LocalData);
  auto status = sync::switch_account(*services.auth, *services.sync, account_store_location(services),
                                     account_id);
  if (!status) return reject_auth(call, status.error());
  call.reply.resolve(auth::serialize_session_status(*status));
}

void auth_logout(CommandCall call, AppServices& services, std::string account_id) {
  // Tested before the sign-out starts, so a missing service rejects with LocalData while the
  // account's data, key and session are still untouched.
  if (!services.sync || !services.payload_keyring) {
    return reject_auth(call, auth::AuthErrorCode::LocalData);
  }
  auto outcome = sync::sign_out_account(*services.auth, *services.sync, *services.payload_keyring,
                                        account_store_location(services), account_id);
  if (!outcome) return reject_auth(call, outcome.error());
  call.reply.resolve(auth::serialize_logout_result(*outcome));
}

}  // namespace qv::app::commands
