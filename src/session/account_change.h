#pragma once
// Changing the signed-in account, with the sync side stopped first:
// - switch_account makes another stored account the active one, after the
//   previously active account's sync work was stopped;
// - sign_out_account removes one account from this machine: its sync work
//   is stopped, its local databases (current and older location) and its
//   payload key are deleted, and then its session and index line.
//
// The order is fixed: quiesce, local data, credentials. The account that is
// stopped stays quiesced (no new operation of it may start) until the
// change has finished or failed, and is never left quiesced afterwards. A
// failure after the local data was removed leaves it removed; the account
// stays signed in, and a later sign-out finds nothing left to delete.
//
// Threads: blocking (waits for sync work to end, file-system and
// credential-store calls, token requests); call from a command task, never
// from the window thread. No lock of the account service is held while the
// sync side's steps run, nor the other way round.

#include <expected>
#include <stop_token>
#include <string_view>

#include "auth/account_operations.h"
#include "auth/auth_errors.h"
#include "auth/auth_service.h"
#include "storage/payload_keyring.h"
#include "session/account_cancellation.h"
#include "session/command_prologue.h"
#include "contract/sync_error.h"
#include "session/registries.h"

namespace qv::sync {

// How a failed stop of an account's sync work reaches the page: Timeout
// (work still running at the limit) is LocalDataBusy, anything else
// LocalData.
auth::AuthErrorCode account_cancellation_error(SyncErrorCode code) noexcept;

// When another account is active than `account_id` (compared byte for
// byte), cancels that account's runs (a failure answers by the table
// above), then switches (auth::AuthService::switch_active_account: an id
// that is not stored answers NotAuthenticated and the previous account
// stays active). Answers the status of the account active afterwards.
std::expected<auth::AuthSessionStatus, auth::AuthErrorCode> switch_account(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::string_view account_id, DrainLimits limits = {}, std::stop_token stop = {});

// Deletes the account's directory in the current location and, when the
// older location is known, there too (storage::retire_account_directory,
// which refuses when a directory and its retired sibling both exist), then
// its version-1 payload key (a missing key counts as deleted). LocalData for
// any failure, including the id's check and deriving the paths; what was
// deleted before the failure stays deleted.
std::expected<void, auth::AuthErrorCode> remove_local_account_data(const AccountStoreLocation& location,
                                                                   const storage::PayloadKeyring& keyring,
                                                                   std::string_view account_id);

// Signs `account_id` out: it must equal a stored account's id byte for
// byte (NotAuthenticated, nothing changed); its runs are cancelled (failure
// by the table above, nothing deleted), its local data removed
// (remove_local_account_data) and its sign-in state (auth::logout_account).
// Answers what is active afterwards.
std::expected<auth::LogoutOutcome, auth::AuthErrorCode> sign_out_account(
    auth::AuthService& auth, SyncShared& shared, const storage::PayloadKeyring& keyring,
    const AccountStoreLocation& location, std::string_view account_id, DrainLimits limits = {},
    std::stop_token stop = {});

}  // namespace qv::sync
