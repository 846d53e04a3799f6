#include "session/account_change.h"

#include <algorithm>
#include <string>
#include <utility>

#include "storage/account_paths.h"
#include "contract/identifiers.h"

namespace qv::sync {

namespace {

using auth::AuthErrorCode;

// The blocking part of the clean-up: the current location first, then the
// older one when all of its parts are known. The first failure ends it.
std::expected<void, storage::PathGuardError> retire_account_databases(
    const storage::AccountDatabasePaths& paths) {
  if (auto retired = storage::retire_account_directory(paths.base, paths.root, paths.directory,
                                                       paths.retired_directory);
      !retired) {
    return retired;
  }
  if (paths.legacy_base && paths.legacy_root && paths.legacy_directory &&
      paths.legacy_retired_directory) {
    return storage::retire_account_directory(*paths.legacy_base, *paths.legacy_root,
                                             *paths.legacy_directory, *paths.legacy_retired_directory);
  }
  return {};
}

}  // namespace

AuthErrorCode account_cancellation_error(SyncErrorCode code) noexcept {
  return code == SyncErrorCode::Timeout ? AuthErrorCode::LocalDataBusy : AuthErrorCode::LocalData;
}

std::expected<auth::AuthSessionStatus, AuthErrorCode> switch_account(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::string_view account_id, DrainLimits limits, std::stop_token stop) {
  auto active = auth.active_account_id(stop);
  if (!active) return std::unexpected(active.error());

  // Held until the switch has finished or failed; the previous account's
  // commands may start again once it is dropped.
  QuiesceToken previous_quiesced;
  if (*active && **active != account_id) {
    AccountCancellation cancelled =
        cancel_account_runs(shared, location.folders, location.legacy, **active, limits);
    if (!cancelled.result) return std::unexpected(account_cancellation_error(cancelled.result.error()));
    previous_quiesced = std::move(cancelled.quiesce);
  }
  return auth.switch_active_account(account_id, std::move(stop));
}

std::expected<void, AuthErrorCode> remove_local_account_data(const AccountStoreLocation& location,
                                                             const storage::PayloadKeyring& keyring,
                                                             std::string_view account_id) {
  const auto failed = std::unexpected(AuthErrorCode::LocalData);
  auto id = validate_account_id(account_id);
  if (!id) return failed;
  auto paths = storage::account_database_paths(location.folders, location.legacy, *id);
  if (!paths) return failed;
  // Runs on the command's own task thread, where blocking is allowed. A
  // clean-up that ends by an exception (out of memory) counts as failed.
  try {
    if (!retire_account_databases(*paths)) return failed;
  } catch (...) {
    return failed;
  }
  if (!storage::delete_payload_key(keyring, *id)) return failed;
  return {};
}

std::expected<auth::LogoutOutcome, AuthErrorCode> sign_out_account(
    auth::AuthService& auth, SyncShared& shared, const storage::PayloadKeyring& keyring,
    const AccountStoreLocation& location, std::string_view account_id, DrainLimits limits,
    std::stop_token stop) {
  auto snapshot = auth.accounts_snapshot(stop);
  if (!snapshot) return std::unexpected(snapshot.error());
  // Byte for byte: an id with surrounding blanks names no stored account.
  const bool stored = std::ranges::any_of(
      snapshot->accounts, [&](const auth::AccountSnapshot& account) { return account.id == account_id; });
  if (!stored) return std::unexpected(AuthErrorCode::NotAuthenticated);

  // Every answer from here on drops the quiesce first (it is released when
  // this token goes out of scope, before the caller sees the answer).
  AccountCancellation cancelled =
      cancel_account_runs(shared, location.folders, location.legacy, account_id, limits);
  if (!cancelled.result) return std::unexpected(account_cancellation_error(cancelled.result.error()));
  const QuiesceToken quiesced = std::move(cancelled.quiesce);

  if (auto removed = remove_local_account_data(location, keyring, account_id); !removed) {
    return std::unexpected(removed.error());
  }
  return auth::logout_account(auth, account_id, std::move(stop));
}

}  // namespace qv::sync
