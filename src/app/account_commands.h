#pragma once
// The account commands:
//   auth_session         (task)  no argument; resolves with the active
//                                session's status, or null when none
//   auth_accounts        (task)  no argument; resolves with
//                                {"activeAccountId", "accounts"}
//   auth_switch_account  (task)  "accountId": stops the previous account's
//                                sync work and makes this account active;
//                                resolves with its session status
//   auth_logout          (task)  "accountId": stops the account's sync
//                                work, deletes its local data and payload
//                                key, then its session; resolves with
//                                {"success", "activeAccountId",
//                                "activeSession"}
// Failures reject with {"code", "message"} of sign-in.
//
// Threads: register before the first dispatch; the bodies run as tasks.

#include "app/dispatcher.h"

namespace qv::app {

void register_account_commands(Dispatcher& dispatcher);

}  // namespace qv::app
