#pragma once
// The account commands:
//   auth_session         no argument; resolves with the active session's
//                        status, or null when none
//   auth_accounts        no argument; resolves with
//                        {"activeAccountId", "accounts"}
//   auth_switch_account  "accountId": stops the previous account's sync work
//                        and makes this account active; resolves with its
//                        session status
//   auth_logout          "accountId": stops the account's sync work, deletes
//                        its local data and payload key, then its session;
//                        resolves with {"success", "activeAccountId",
//                        "activeSession"}
// Failures reject with {"code", "message"} of sign-in.
//
// Threads: the bodies block; the command table runs them as tasks.

#include <string>

#include "app/dispatcher.h"

namespace qv::app::commands {

void auth_session(CommandCall call, AppServices& services);
void auth_accounts(CommandCall call, AppServices& services);
void auth_switch_account(CommandCall call, AppServices& services, std::string account_id);
void auth_logout(CommandCall call, AppServices& services, std::string account_id);

}  // namespace qv::app::commands
