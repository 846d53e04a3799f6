#pragma once
// The account service's operations behind the page's account commands that
// need only sign-in state: the active session's status (refreshing a token
// that is about to expire), and removing one account's session and index
// line at sign-out. Each takes the service lock once and holds it from its
// first step to its last (see auth_service.h); the sync side's part of an
// account change lives in sync/account_change.h.
//
// Also the JSON the page receives for the account list and for a sign-out.
//
// Threads: blocking (credential store, token requests); call from a command
// task, never from the window thread.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_errors.h"
#include "auth/auth_service.h"
#include "auth/session_status.h"

namespace qv::auth {

// The active account's session status, or none when no account is active
// (or it has no session any more). A token that expires within a minute is
// refreshed first: when the platform cannot be asked (Network, RateLimited,
// Server) the stored session's status is answered with local_only set; any
// other refresh failure is answered (a refused refresh token has removed the
// account: NotAuthenticated). An expiring session without a refresh token is
// removed and none is answered. Configuration when sign-in is not
// configured, Cancelled when `stop` ends the wait for the lock.
std::expected<std::optional<AuthSessionStatus>, AuthErrorCode> current_session_status(
    AuthService& auth, std::stop_token stop = {});

// The sign-in state after an account was removed.
struct LogoutOutcome {
  std::optional<std::string> active_account_id;
  // The active account's status; none when no account is active.
  std::optional<AuthSessionStatus> active_session;

  bool operator==(const LogoutOutcome&) const = default;
};

// Deletes the account's session entry and its index line (the smallest
// remaining id becomes active when it was the active one) and answers what
// is active afterwards. Configuration, the id's check, loading the store,
// NotAuthenticated when the account has no session, and the removal's
// credential-store failures.
std::expected<LogoutOutcome, AuthErrorCode> logout_account(AuthService& auth,
                                                           std::string_view account_id,
                                                           std::stop_token stop = {});

// {"activeAccountId": text or null, "accounts": [{"id", "user",
//  "expiresAt" (text or null), "verificationRequired", "isActive",
//  "grantedScopes", "missingScopes"}, ...]} in the snapshot's order.
std::string serialize_accounts_snapshot(const AccountsSnapshot& snapshot);

// The status object, or null.
std::string serialize_optional_session_status(const std::optional<AuthSessionStatus>& status);

// {"success": true, "activeAccountId": text or null, "activeSession":
//  status or null}.
std::string serialize_logout_result(const LogoutOutcome& outcome);

}  // namespace qv::auth
