/*
 * Reports the current session, signs an account out and serializes the account results as JSON.
 * Both operations go through lock_loaded and keep the service lock until they return, so their
 * checks and changes form one step for other users of that lock. The active account is read from
 * the service under the lock, and the serializers work only on finished results.
 */
#include "auth/account_operations.h"

#include <utility>
#include <vector>

#include "auth/stored_accounts.h"
#include "core/json.h"

namespace qv::auth {

namespace {

using Error = AuthErrorCode;

// What every operation starts with: the configuration, the service lock
// (held until the operation ends), the stored accounts in memory.
std::expected<AuthService::Lock, AuthErrorCode> lock_loaded(AuthService& auth, std::stop_token stop) {
  // Checked before locking, so an unconfigured service is reported without waiting for the lock.
  if (!auth.configured()) return std::unexpected(Error::Configuration);
  auto held = auth.lock(std::move(stop));
  if (!held) return std::unexpected(held.error());
  if (auto loaded = auth.ensure_loaded(*held); !loaded) return std::unexpected(loaded.error());
  // Moving the lock out hands it to the caller. On a load error it is not passed on, so a caller
  // that holds a lock can rely on the accounts being loaded.
  return std::move(*held);
}

// A refresh that could not reach a verdict: the session stays usable here
// and the status is marked as not confirmed by the platform.
bool leaves_session_unconfirmed(AuthErrorCode code) noexcept {
  return code == Error::Network || code == Error::RateLimited || code == Error::Server;
}

void write_text_list(json::Writer& writer, std::string_view name, const std::vector<std::string>& items) {
  writer.key(name).begin_array();
  for (const std::string& item : items) writer.string(item);
  writer.end_array();
}

}  // namespace

// An empty result means nobody is signed in; an error means the state could not be settled. An
// expiring session is refreshed first: success gives a normal status, a Network failure gives a
// status with local_only set, and a code outside the unconfirmed group is returned as the error.
std::expected<std::optional<AuthSessionStatus>, AuthErrorCode> current_session_status(
    AuthService& auth, std::stop_token stop) {
  // The token is copied here because the refresh below needs it again.
  auto held = lock_loaded(auth, stop);
  if (!held) return std::unexpected(held.error());
  const std::optional<std::string> active = auth.read_active_account_id(*held);
  if (!active) return std::optional<AuthSessionStatus>();

  bool local_only = false;
  if (auth.token_expiring(*held, *active)) {
    if (auth.has_refresh_token(*held, *active)) {
      auto refreshed = auth.refresh_session(*held, *active, std::move(stop));
      if (!refreshed) {
        if (!leaves_session_unconfirmed(refreshed.error())) return std::unexpected(refreshed.error());
        local_only = true;
      }
    } else {
      // An expiring session without a refresh token cannot be renewed, so it is removed and
      // reported as signed out. If the removal fails, the error is returned, since an empty status
      // would hide a session that is still stored.
      if (auto removed = auth.remove_account_session(*held, *active); !removed) {
        return std::unexpected(removed.error());
      }
      return std::optional<AuthSessionStatus>();
    }
  }
  std::optional<AuthSessionStatus> status = auth.session_status(*held, *active);
  // The service may have no status even for an active identifier, so the flag is set only when
  // there is one.
  if (status) status->local_only = local_only;
  return status;
}

std::expected<LogoutOutcome, AuthErrorCode> logout_account(AuthService& auth,
                                                           std::string_view account_id,
                                                           std::stop_token stop) {
  // Tested ahead of the identifier so that a missing configuration takes precedence over a
  // malformed account; a malformed one is then refused without taking the lock.
  if (!auth.configured()) return std::unexpected(Error::Configuration);
  auto id = normalize_account_id(account_id);
  if (!id) return std::unexpected(id.error());
  auto held = lock_loaded(auth, std::move(stop));
  if (!held) return std::unexpected(held.error());
  // Looked up under the same lock as the removal, so an account without a session gives
  // NotAuthenticated instead of a logout that did nothing.
  if (!auth.session_status(*held, *id)) return std::unexpected(Error::NotAuthenticated);
  if (auto removed = auth.remove_account_session(*held, *id); !removed) {
    return std::unexpected(removed.error());
  }
  LogoutOutcome outcome;
  // Read after the removal, so the outcome names the account that is active now, if there is one.
  // Its session is reported as stored; no refresh is attempted here.
  outcome.active_account_id = auth.read_active_account_id(*held);
  if (outcome.active_account_id) {
    outcome.active_session = auth.session_status(*held, *outcome.active_account_id);
  }
  return outcome;
}

std::string serialize_accounts_snapshot(const AccountsSnapshot& snapshot) {
  json::Writer writer;
  writer.begin_object();
  writer.optional_member("activeAccountId", snapshot.active_account_id);
  writer.key("accounts").begin_array();
  for (const AccountSnapshot& account : snapshot.accounts) {
    // The chain ends on the key "user", so write_safe_user has to supply its value before another
    // member is written.
    writer.begin_object().member("id", account.id).key("user");
    write_safe_user(writer, account.user);
    writer.optional_member("expiresAt", account.expires_at);
    writer.member("verificationRequired", account.verification_required);
    writer.member("isActive", account.is_active);
    write_text_list(writer, "grantedScopes", account.granted_scopes);
    write_text_list(writer, "missingScopes", account.missing_scopes);
    writer.end_object();
  }
  writer.end_array().end_object();
  return writer.take();
}

std::string serialize_optional_session_status(const std::optional<AuthSessionStatus>& status) {
  json::Writer writer;
  writer.optional_value(status, write_session_status);
  return writer.take();
}

std::string serialize_logout_result(const LogoutOutcome& outcome) {
  json::Writer writer;
  // Success is a constant because an outcome exists only when the logout worked; failures travel
  // as error codes instead.
  writer.begin_object().member("success", true);
  writer.optional_member("activeAccountId", outcome.active_account_id);
  writer.key("activeSession");
  writer.optional_value(outcome.active_session, write_session_status);
  writer.end_object();
  return writer.take();
}

}  // namespace qv::auth
