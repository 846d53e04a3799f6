#pragma once
// The account service: the one owner of sign-in state in the process.
//
// It answers which account is active, hands out usable access tokens (for
// the active account or a named one, refreshing a token that expires within
// a minute), lists the stored accounts with their scopes, and makes the
// changes of stored sign-in state other than sign-out: storing a completed
// sign-in, switching the active account, refreshing or dropping an
// account's tokens. Up to 20 accounts are signed in at once, each with its
// own session in the credential store (see stored_accounts.h); memory holds
// a copy loaded on first use.
//
// It also runs the browser sign-in (sign_in_attempt.h starts it, the
// loopback listener hands the callback to complete_sign_in below) and the
// second-factor verification of a sign-in that owes one.
//
// Two locks:
// - the service lock, a fair exclusive lock granted in arrival order, held
//   by every operation that loads, reads a token, refreshes, stores,
//   switches or removes, from its start to its end, across credential calls
//   and token requests. So at most one refresh of any account is in flight,
//   and callers that report the same refused token see one refresh: the
//   first one changes the account's generation, the others receive its
//   token. The steps marked "lock held" take the Lock as proof and never
//   take it themselves;
// - the state mutex, an ordinary mutex held only for short steps that
//   neither wait nor call out, never while waiting for the service lock.
//
// Nothing here writes a token, code or verifier anywhere but the credential
// store; the sign-in trace gets fingerprints only.
//
// Thread-safety: every member may be called from any thread. Destroying the
// service stops a sign-in listener that is still running and waits for it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_config.h"
#include "auth/auth_errors.h"
#include "auth/loopback_listener.h"
#include "auth/safe_user.h"
#include "auth/scope_text.h"
#include "auth/secret_text.h"
#include "auth/session_status.h"
#include "auth/sign_in_attempt.h"
#include "auth/stored_accounts.h"
#include "auth/token_client.h"
#include "core/concurrency.h"
#include "core/http.h"

namespace qv::auth {

class ChunkedCredentialStore;

// A token is refreshed when it expires within this many seconds.
inline constexpr std::int64_t kTokenRefreshMarginSeconds = 60;

// What a token consumer receives.
struct AccountAccess {
  std::string account_id;
  SecretText access_token;
  std::optional<ScopeSet> granted_scopes;  // none when the session holds no scope
  // The account's generation when this was made: hand it back to
  // access_token_for_account after the platform refused the token.
  std::uint64_t generation = 0;
};

// The current time in Unix seconds.
using UnixClock = std::function<std::int64_t()>;

// What the service is built with besides the configuration and the client.
struct AuthServiceParts {
  // The sign-in secrets' store, over the configuration's namespace. Required.
  std::shared_ptr<ChunkedCredentialStore> credentials;
  // Opens the authorize page in the default browser without waiting for the
  // browser; true when it could be started.
  std::function<bool(std::string_view url)> open_browser;
  // Empty: the system clock. Tests move time with it.
  UnixClock clock;
  // How long one read of a callback request may take.
  std::chrono::milliseconds callback_read_limit = kCallbackReadLimit;
};

class AuthService {
 public:
  AuthService(auth::AuthConfig config, http::Client sign_in_client, AuthServiceParts parts);
  ~AuthService();

  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;

  const auth::AuthConfig& config() const noexcept { return config_; }
  // False when the built-in (or overridden) settings failed their checks;
  // every operation then answers Configuration.
  bool configured() const noexcept { return config_.configured; }
  const http::Client& sign_in_client() const noexcept { return client_; }

  // ---- The service lock ---------------------------------------------------

  // Proof that the caller holds the service lock; released when destroyed.
  class [[nodiscard]] Lock {
   public:
    Lock(Lock&&) noexcept = default;
    Lock& operator=(Lock&&) noexcept = default;

   private:
    friend class AuthService;
    explicit Lock(FairRwLock::Guard guard) noexcept : guard_(std::move(guard)) {}
    FairRwLock::Guard guard_;
  };

  // Waits for the service lock in arrival order. Cancelled when `stop` is
  // requested first. Must not be called by a thread that holds it.
  std::expected<Lock, AuthErrorCode> lock(std::stop_token stop = {});

  // ---- Operations for other subsystems ------------------------------------
  // Each answers Configuration at once when the configuration is unusable,
  // then takes the service lock (Cancelled when `stop` ends the wait) and
  // loads the stored accounts if that has not been done yet.

  std::expected<std::optional<std::string>, AuthErrorCode> active_account_id(
      std::stop_token stop = {});

  // A usable token of the active account; NotAuthenticated when none.
  std::expected<AccountAccess, AuthErrorCode> active_access_token(std::stop_token stop = {});

  // A usable token of the given account, active or not. Passing the
  // generation of an AccountAccess whose token the platform refused forces
  // one refresh unless another caller's refresh already replaced that
  // token; 0 never forces one.
  std::expected<AccountAccess, AuthErrorCode> access_token_for_account(
      std::string_view account_id, std::uint64_t rejected_generation, std::stop_token stop = {});

  // The active id and every stored account, in ascending id order.
  std::expected<AccountsSnapshot, AuthErrorCode> accounts_snapshot(std::stop_token stop = {});

  // Makes a stored account the active one, after making sure its token is
  // usable (an account whose expired token cannot be refreshed is removed:
  // NotAuthenticated).
  std::expected<AuthSessionStatus, AuthErrorCode> switch_active_account(
      std::string_view account_id, std::stop_token stop = {});

  // ---- Sign-in ----------------------------------------------------------------

  // Starts a browser sign-in, ending the previous attempt and dropping a
  // pending two-factor token set. The result reaches `emit` later: one
  // "quorvane-auth-flow" or "quorvane-auth-error" event per attempt that
  // is not ended by a newer one.
  std::expected<AuthBeginReply, AuthErrorCode> begin_sign_in(AuthEventSink emit);

  // Ends a pending attempt (its listener closes, or is waited for when it
  // already holds the callback) and drops a pending two-factor token set.
  // Never fails; does not take the service lock.
  void cancel_pending_sign_in() noexcept;

  // Sends a six-digit code for the sign-in that owes a second factor and,
  // when the platform accepts it, stores that sign-in as the active account.
  // Errors: Configuration, InvalidResponse (the native flow is disabled, or
  // an answer it cannot use), InvalidTwoFactorCode (malformed before any
  // request, or refused), TwoFactorRequired (nothing pending), Network,
  // RateLimited, Server, and whatever storing the session reports. A
  // failure leaves the pending token set in place for another try.
  std::expected<AuthOutcome, AuthErrorCode> verify_two_factor(std::string_view code);

  // True while a sign-in waits for its second factor.
  bool has_pending_two_factor() const;

  // The loopback listener's completer: checks a callback against the
  // pending attempt and completes the sign-in (code exchange, scopes, the
  // two-factor status, storing the session) under the service lock.
  CallbackVerdict complete_sign_in(std::string_view callback_url, std::stop_token stop);

  // ---- Steps (lock held) ------------------------------------------------------

  // Loads the stored accounts unless memory holds them already; a failed
  // load leaves memory unloaded, so the next operation tries again.
  std::expected<void, AuthErrorCode> ensure_loaded(const Lock& lock);

  // Stores a completed sign-in and makes it the active account; clears the
  // pending two-factor token set. The granted scope text (or, when none was
  // granted explicitly, the requested one) must cover the read scopes.
  // AccountLimit for a 21st account. A write that fails half-way makes the
  // next operation reload from the store.
  std::expected<AuthSessionStatus, AuthErrorCode> persist_session(const Lock& lock, TokenSet tokens,
                                                                  SafeUser user);

  // The account's access token: as stored unless `forced` or it expires
  // within a minute; then refreshed when a refresh token exists, otherwise
  // the account is removed and the answer is NotAuthenticated.
  std::expected<SecretText, AuthErrorCode> fresh_access_token(const Lock& lock,
                                                              std::string_view account_id,
                                                              bool forced, std::stop_token stop = {});

  // Trades the refresh token for new tokens and stores them. A refusal
  // (401, "invalid_grant") removes the account: NotAuthenticated. Other
  // failures (Network, RateLimited, Server, InvalidResponse, store errors)
  // keep the session as it was.
  std::expected<SecretText, AuthErrorCode> refresh_session(const Lock& lock,
                                                           std::string_view account_id,
                                                           std::stop_token stop = {});

  // Deletes the account's session and index line; the smallest remaining id
  // becomes active when the removed one was. NotAuthenticated when unknown.
  std::expected<void, AuthErrorCode> remove_account_session(const Lock& lock,
                                                            std::string_view account_id);

  // The session exists, has an expiry and expires within a minute.
  bool token_expiring(const Lock& lock, std::string_view account_id) const;
  bool has_refresh_token(const Lock& lock, std::string_view account_id) const;

  std::expected<AccountAccess, AuthErrorCode> build_account_access(const Lock& lock,
                                                                   std::string_view account_id,
                                                                   SecretText access_token) const;

  std::optional<std::string> read_active_account_id(const Lock& lock) const;

  // The status of a stored session; none when the account has none.
  std::optional<AuthSessionStatus> session_status(const Lock& lock,
                                                  std::string_view account_id) const;

  // Puts `user` into the account's stored session, in the credential store
  // and then in memory; the tokens and the generation stay as they are. The
  // stored user keeps the account id, whatever id `user` carries: a session
  // naming another account would be dropped by the next load.
  // NotAuthenticated when the account has no session; a failed write keeps
  // the session as it was.
  std::expected<void, AuthErrorCode> replace_session_user(const Lock& lock, std::string_view account_id,
                                                          SafeUser user);

  // The account's generation; 0 when it has none.
  std::uint64_t generation(const Lock& lock, std::string_view account_id) const;

  // Parks the account's stored tokens as the pending two-factor token set
  // (only when the native two-factor flow is enabled). NotAuthenticated when
  // the account has no session.
  std::expected<void, AuthErrorCode> hold_two_factor_tokens(const Lock& lock,
                                                            std::string_view account_id);

 private:
  struct AuthState {
    // The tokens of a sign-in that waits for its second factor; memory only.
    std::optional<TokenSet> pending_two_factor;
    std::optional<std::string> active_account_id;
    SessionMap sessions;
    // Bumped whenever an account's tokens are taken into memory; never 0.
    std::map<std::string, std::uint64_t, std::less<>> generations;
    bool loaded = false;
  };

  std::int64_t now() const;
  std::expected<Lock, AuthErrorCode> lock_for_operation(std::stop_token stop);
  void bump_generation(std::string_view account_id);  // state mutex held
  // Schema 1, this binding, `ids` sorted, `active` as given.
  StoredAccountIndex index_of(std::vector<std::string> ids, std::optional<std::string> active) const;
  void clear_loaded();

  const auth::AuthConfig config_;
  const http::Client client_;
  const std::shared_ptr<ChunkedCredentialStore> credentials_;
  const std::function<bool(std::string_view)> open_browser_;
  const UnixClock clock_;
  const std::chrono::milliseconds callback_read_limit_;

  FairRwLock service_lock_;
  StoredAccounts stored_;  // used with the service lock held

  mutable std::mutex state_mutex_;
  AuthState state_;  // guarded by state_mutex_

  // Last: destroyed first, so a listener still running (which calls back
  // into this object) has ended before anything it uses goes away.
  SignInAttempts attempts_;
};

}  // namespace qv::auth
