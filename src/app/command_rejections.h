#pragma once
// The error answers the command bodies of several areas share: a sign-in
// code as {"code", "message"} and a sync code as {"code", "message",
// "retryable"}.
//
// Threads: any.

#include "app/dispatcher.h"
#include "auth/auth_errors.h"
#include "contract/sync_error.h"

namespace qv::app {

inline void reject_auth(const CommandCall& call, auth::AuthErrorCode code) {
  call.reply.reject(auth::serialize_auth_command_error(auth::auth_command_error(code)));
}

inline void reject_sync(const CommandCall& call, sync::SyncErrorCode code) {
  call.reply.reject(sync::serialize_sync_command_error(sync::sync_command_error(code)));
}

}  // namespace qv::app
