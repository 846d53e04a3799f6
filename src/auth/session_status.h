#pragma once
// What the page is told about signed-in accounts: the status of one session,
// one entry of the account list, and the outcome of a completed sign-in.
// None of them carries a token; the scope lists name only scopes of the
// requested list, in its order.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/safe_user.h"
#include "auth/stored_accounts.h"

namespace qv::json {
class Writer;
}

namespace qv::auth {

// ---- Granted and missing scopes ---------------------------------------------

// The scopes of the 72 requested ones, in list order, whose presence in
// `scope_text` (split on ASCII white space; absent counts as empty) equals
// `wanted`. Scopes outside the requested list never appear.
std::vector<std::string> granted_scopes_of(std::optional<std::string_view> scope_text, bool wanted);
// The same over the 50 write and extra scopes only.
std::vector<std::string> granted_write_scopes_of(std::optional<std::string_view> scope_text,
                                                 bool wanted);

// An expiry as RFC 3339 in UTC with whole seconds and "+00:00"; nothing
// when absent or outside years 0000..9999.
std::optional<std::string> expiry_text(std::optional<std::int64_t> expires_at);

// ---- One session --------------------------------------------------------------

struct AuthSessionStatus {
  SafeUser user;
  std::optional<std::string> expires_at;  // expiry_text of the session
  bool verification_required = false;     // the e-mail address is not verified
  bool local_only = false;                // the status could not be refreshed
  std::vector<std::string> granted_write_scopes;
  std::vector<std::string> missing_scopes;  // of the write and extra scopes

  bool operator==(const AuthSessionStatus&) const = default;
};

// local_only is false.
AuthSessionStatus session_status_of(const StoredSession& session);

// {"user", "expiresAt" (text or null), "verificationRequired", "localOnly",
//  "grantedWriteScopes", "missingScopes"} in that order.
void write_session_status(json::Writer& writer, const AuthSessionStatus& status);
std::string serialize_session_status(const AuthSessionStatus& status);

// ---- The account list -----------------------------------------------------------

struct AccountSnapshot {
  std::string id;
  SafeUser user;
  std::optional<std::string> expires_at;
  bool verification_required = false;
  bool is_active = false;
  std::vector<std::string> granted_scopes;  // of all 72 requested scopes
  std::vector<std::string> missing_scopes;

  bool operator==(const AccountSnapshot&) const = default;
};

AccountSnapshot account_snapshot_of(std::string_view id, const StoredSession& session,
                                    bool is_active);

struct AccountsSnapshot {
  std::optional<std::string> active_account_id;
  std::vector<AccountSnapshot> accounts;  // ascending id order

  bool operator==(const AccountsSnapshot&) const = default;
};

// ---- A completed sign-in ----------------------------------------------------------

enum class AuthOutcomeStatus : std::uint8_t { Authenticated, RequiresTwoFactor };

struct AuthOutcome {
  AuthOutcomeStatus status = AuthOutcomeStatus::Authenticated;
  std::optional<AuthSessionStatus> session;  // present for Authenticated only

  bool operator==(const AuthOutcome&) const = default;
};

// {"status": "authenticated", "session": {...}} or
// {"status": "requires_two_factor"}; "session" only when held.
std::string serialize_auth_outcome(const AuthOutcome& outcome);

}  // namespace qv::auth
