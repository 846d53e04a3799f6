/*
 * Keeps the signed-in accounts in memory and in the credential store, and hands out access tokens
 * for them. An account operation holds the service lock from start to end, loads the store on
 * first use and passes the held Lock on to the steps, which take it as proof. Within that,
 * state_mutex_ guards state_ for short stretches and is released before store writes and network
 * requests. A change goes to the store first and reaches state_ only once it succeeded; after a
 * sign-in write that may be half done, clear_loaded makes the next operation read the store again.
 * A sign-in goes from begin_sign_in to complete_sign_in on the listener's callback, and is stored
 * by persist_session there or after verify_two_factor.
 */
#include "auth/auth_service.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "auth/two_factor.h"
#include "auth/two_factor_verification.h"
#include "core/time.h"

namespace qv::auth {

namespace {

using Error = AuthErrorCode;

// Reads the map without locking, so a caller that passes state_.sessions must hold state_mutex_.
// The ids come in the map's order.
std::vector<std::string> ids_of(const SessionMap& sessions) {
  std::vector<std::string> ids;
  for (const auto& entry : sessions) ids.push_back(entry.first);
  return ids;
}

// The session's scope text normalized again; none when it has none.
std::expected<std::optional<std::string>, Error> renormalized_scope(
    const std::optional<std::string>& scope) {
  if (!scope) return std::optional<std::string>();
  auto scopes = parse_scope_set(*scope);
  // The text comes from a stored session, so one that does not parse is reported as a store
  // failure and not as a bad reply.
  if (!scopes) return std::unexpected(Error::CredentialStore);
  return std::optional<std::string>(normalize_scope_text(*scopes));
}

}  // namespace

// stored_ is built from the members credentials_ and config_, because the parameters have been
// moved from by then. Members are initialised in the order of their declaration, so stored_ has to
// be declared after both.
AuthService::AuthService(auth::AuthConfig config, http::Client sign_in_client, AuthServiceParts parts)
    : config_(std::move(config)),
      client_(std::move(sign_in_client)),
      credentials_(std::move(parts.credentials)),
      open_browser_(std::move(parts.open_browser)),
      clock_(std::move(parts.clock)),
      callback_read_limit_(parts.callback_read_limit),
      stored_(credentials_, config_.runtime_namespace, config_.required_scope_text) {}

AuthService::~AuthService() = default;

// An empty clock_ means the system time; either way the value is in seconds, the unit expires_at
// is compared in.
std::int64_t AuthService::now() const { return clock_ ? clock_() : time::now().seconds; }

// ---- The service lock -----------------------------------------------------------

std::expected<AuthService::Lock, AuthErrorCode> AuthService::lock(std::stop_token stop) {
  auto guard = service_lock_.lock_exclusive(std::move(stop));
  if (!guard) return std::unexpected(Error::Cancelled);
  return Lock(std::move(*guard));
}

std::expected<AuthService::Lock, AuthErrorCode> AuthService::lock_for_operation(std::stop_token stop) {
  // Tested before the lock, so an unconfigured service answers at once and does not wait for a
  // running operation.
  if (!configured()) return std::unexpected(Error::Configuration);
  auto held = lock(std::move(stop));
  if (!held) return std::unexpected(held.error());
  if (auto loaded = ensure_loaded(*held); !loaded) return std::unexpected(loaded.error());
  return std::move(*held);
}

// ---- Operations for other subsystems ----------------------------------------------

std::expected<std::optional<std::string>, AuthErrorCode> AuthService::active_account_id(
    std::stop_token stop) {
  auto held = lock_for_operation(std::move(stop));
  if (!held) return std::unexpected(held.error());
  return read_active_account_id(*held);
}

std::expected<AccountAccess, AuthErrorCode> AuthService::active_access_token(std::stop_token stop) {
  // `stop` is copied here because the token request below needs it again.
  auto held = lock_for_operation(stop);
  if (!held) return std::unexpected(held.error());
  const std::optional<std::string> active = read_active_account_id(*held);
  if (!active) return std::unexpected(Error::NotAuthenticated);
  auto token = fresh_access_token(*held, *active, false, std::move(stop));
  if (!token) return std::unexpected(token.error());
  // Runs after a possible refresh, so the scopes and the generation belong to the token being
  // handed out.
  return build_account_access(*held, *active, std::move(*token));
}

std::expected<AccountAccess, AuthErrorCode> AuthService::access_token_for_account(
    std::string_view account_id, std::uint64_t rejected_generation, std::stop_token stop) {
  // lock_for_operation tests this too; asking first makes Configuration win over a malformed id.
  // The id is then checked before any wait for the lock.
  if (!configured()) return std::unexpected(Error::Configuration);
  auto id = normalize_account_id(account_id);
  if (!id) return std::unexpected(id.error());
  auto held = lock_for_operation(stop);
  if (!held) return std::unexpected(held.error());
  // Compared under the service lock: of several callers refused with the
  // same token, only the first finds its generation current and refreshes.
  const std::uint64_t current = generation(*held, *id);
  // Say two callers were both refused with generation 3. The first finds 3 current, forces a
  // refresh and moves it to 4; the second then finds 4, so nothing is forced and it gets the new
  // token. An account without a generation reads as 0, and a loaded one is at least 1, so passing
  // 0 forces no refresh for a loaded account.
  auto token = fresh_access_token(*held, *id, current == rejected_generation, std::move(stop));
  if (!token) return std::unexpected(token.error());
  return build_account_access(*held, *id, std::move(*token));
}

std::expected<AccountsSnapshot, AuthErrorCode> AuthService::accounts_snapshot(std::stop_token stop) {
  auto held = lock_for_operation(std::move(stop));
  if (!held) return std::unexpected(held.error());
  // One hold of the mutex covers the active id and all sessions, so the isActive marks agree with
  // the id in the same snapshot.
  const std::lock_guard state(state_mutex_);
  AccountsSnapshot snapshot;
  snapshot.active_account_id = state_.active_account_id;
  for (const auto& [id, session] : state_.sessions) {
    snapshot.accounts.push_back(account_snapshot_of(id, session, state_.active_account_id == id));
  }
  return snapshot;
}

std::expected<AuthSessionStatus, AuthErrorCode> AuthService::switch_active_account(
    std::string_view account_id, std::stop_token stop) {
  if (!configured()) return std::unexpected(Error::Configuration);
  auto id = normalize_account_id(account_id);
  if (!id) return std::unexpected(id.error());
  auto held = lock_for_operation(stop);
  if (!held) return std::unexpected(held.error());
  // The switch goes ahead only for an account with a usable token; an id without a session ends
  // here with NotAuthenticated. The token itself is not needed, only the refresh it may cause.
  if (auto token = fresh_access_token(*held, *id, false, std::move(stop)); !token) {
    return std::unexpected(token.error());
  }
  AuthSessionStatus status;
  StoredAccountIndex index;
  {
    // The status and the index are copied out here so that the mutex is free during the store
    // write. The service lock keeps other operations from changing the sessions in between.
    const std::lock_guard state(state_mutex_);
    auto it = state_.sessions.find(*id);
    if (it == state_.sessions.end()) return std::unexpected(Error::NotAuthenticated);
    status = session_status_of(it->second);
    index = index_of(ids_of(state_.sessions), *id);
  }
  // Saved before the memory changes: when this fails, the earlier account is still the active one
  // in state_.
  if (auto saved = stored_.save_account_index(index); !saved) return std::unexpected(saved.error());
  {
    const std::lock_guard state(state_mutex_);
    state_.active_account_id = *id;
  }
  return status;
}

// ---- Sign-in ------------------------------------------------------------------------

std::expected<AuthBeginReply, AuthErrorCode> AuthService::begin_sign_in(AuthEventSink emit) {
  if (!configured()) return std::unexpected(Error::Configuration);
  // Takes the plain lock and does not load the store; persist_session does that when there is
  // something to store.
  auto held = lock();
  if (!held) return std::unexpected(held.error());
  {
    const std::lock_guard state(state_mutex_);
    // Tokens waiting from an earlier sign-in are dropped, so a code entered later cannot complete
    // that one.
    state_.pending_two_factor.reset();
  }
  // The attempt ends the previous one itself before it binds the port.
  SignInLaunch launch;
  // The callback keeps a pointer to this service, which must therefore outlive the attempt. It
  // takes the service lock itself, so a callback that arrives while this method still runs waits
  // until it has returned.
  launch.complete = [this](std::string_view url, std::stop_token stop) {
    return complete_sign_in(url, std::move(stop));
  };
  launch.emit = std::move(emit);
  launch.open_browser = open_browser_;
  launch.read_limit = callback_read_limit_;
  return attempts_.begin(config_, std::move(launch));
}

void AuthService::cancel_pending_sign_in() noexcept {
  // No lock is held here: a listener that already took its callback is
  // waited for, and it needs the service lock and the state mutex to end.
  attempts_.cancel();
  // Comes after the cancel has returned: a listener that was just finishing may have stored tokens
  // here, and clearing first would leave them behind.
  const std::lock_guard state(state_mutex_);
  state_.pending_two_factor.reset();
}

bool AuthService::has_pending_two_factor() const {
  // Needs only the state mutex, so it can answer while an operation holds the service lock during
  // a request.
  const std::lock_guard state(state_mutex_);
  return state_.pending_two_factor.has_value();
}

CallbackVerdict AuthService::complete_sign_in(std::string_view callback_url, std::stop_token stop) {
  // Each failure from here on carries the stage it happened in, which a bare code could not tell
  // the page.
  if (!configured()) {
    return local_failure(Error::Configuration, kStageConfiguration, kConfigurationDetail);
  }
  // A newer attempt stops this listener while it waits here.
  auto held = lock(stop);
  if (!held) return CallbackAborted{};

  // Done under the service lock, which stays held through the requests below until the session is
  // stored or the tokens are set aside.
  auto claimed = attempts_.claim(callback_url, config_.redirect_uri, now());
  if (!claimed) return std::move(claimed).error();

  auto response = exchange_authorization_code(client_, config_, claimed->code.view(),
                                               claimed->verifier.view(), stop);
  // Both secrets are wiped before the reply is looked at, so the success and the failure path both
  // drop them.
  claimed->code.clear();
  claimed->verifier.clear();
  if (!response) return std::move(response).error();

  auto tokens = token_set_from_response(*response, now());
  if (!tokens) return local_failure(tokens.error(), kStageTokenResponse, kTokenResponseDetail);

  // The view passed in points into tokens->scope, so that text may be replaced only after the
  // call, with the validated form.
  auto scope = validate_granted_scopes(
      config_, tokens->scope ? std::optional<std::string_view>(*tokens->scope) : std::nullopt);
  if (!scope) return local_failure(scope.error(), kStageScopeValidation, kScopeValidationDetail);
  tokens->scope = std::move(*scope);

  auto user = check_two_factor_status(client_, config_, tokens->access_token.view(), std::nullopt, stop);
  if (!user) {
    // A required second factor is a step of the sign-in and not a failure. The tokens wait in
    // state_ for verify_two_factor, nothing is written to the store, and the callback ends as
    // completed with the RequiresTwoFactor status.
    if (user.error().code != Error::TwoFactorRequired) return std::move(user).error();
    if (!config_.native_two_factor) {
      return local_failure(Error::InvalidResponse, kStageTwoFactorCheck, kTwoFactorDisabledDetail);
    }
    {
      const std::lock_guard state(state_mutex_);
      state_.pending_two_factor = std::move(*tokens);
    }
    return SignInCompleted{serialize_auth_outcome(AuthOutcome{AuthOutcomeStatus::RequiresTwoFactor, {}})};
  }

  // persist_session expects the service lock to be held already; taking it again on this path
  // would wait for itself.
  auto status = persist_session(*held, std::move(*tokens), std::move(*user));
  if (!status) {
    return local_failure(status.error(), kStageSessionPersistence, kSessionPersistenceDetail);
  }
  return SignInCompleted{
      serialize_auth_outcome(AuthOutcome{AuthOutcomeStatus::Authenticated, std::move(*status)})};
}

std::expected<AuthOutcome, AuthErrorCode> AuthService::verify_two_factor(std::string_view code) {
  if (!configured()) return std::unexpected(Error::Configuration);
  if (!config_.native_two_factor) return std::unexpected(Error::InvalidResponse);
  // Checked before the lock and the request, so a malformed code costs neither.
  if (!is_two_factor_code(code)) return std::unexpected(Error::InvalidTwoFactorCode);

  auto held = lock();
  if (!held) return std::unexpected(held.error());
  std::optional<TokenSet> pending;
  {
    const std::lock_guard state(state_mutex_);
    // Copied, not moved: after a wrong code or a failed store write the tokens are still there for
    // another try. persist_session clears them once the session is stored.
    pending = state_.pending_two_factor;
  }
  if (!pending) return std::unexpected(Error::TwoFactorRequired);

  auto user = verify_two_factor_code(client_, config_, pending->access_token.view(), code);
  if (!user) return std::unexpected(user.error());
  auto status = persist_session(*held, std::move(*pending), std::move(*user));
  if (!status) return std::unexpected(status.error());
  return AuthOutcome{AuthOutcomeStatus::Authenticated, std::move(*status)};
}

// ---- Steps ---------------------------------------------------------------------------

std::expected<void, AuthErrorCode> AuthService::ensure_loaded(const Lock&) {
  {
    // The mutex is released again before the store is read. Testing and loading in two steps holds
    // together because the caller has the service lock, so no second load can start in between.
    const std::lock_guard state(state_mutex_);
    if (state_.loaded) return {};
  }
  auto loaded = stored_.load_credential_store();
  if (!loaded) return std::unexpected(loaded.error());
  const std::lock_guard state(state_mutex_);
  // Replaces the sessions and the active id as a whole, including what was left in memory when
  // clear_loaded asked for a reload.
  state_.sessions = std::move(loaded->sessions);
  state_.active_account_id = std::move(loaded->active_account_id);
  state_.loaded = true;
  // The generations survive a reload and move on: an account goes from none to 1 at the first load
  // and from 1 to 2 at a reload. A token handed out before the reload therefore no longer counts
  // as current.
  for (const auto& entry : state_.sessions) bump_generation(entry.first);
  return {};
}

std::expected<AuthSessionStatus, AuthErrorCode> AuthService::persist_session(const Lock& lock,
                                                                             TokenSet tokens,
                                                                             SafeUser user) {
  // complete_sign_in has validated its scope already, but tokens set aside by
  // hold_two_factor_tokens come straight from a stored session and are checked here.
  auto scope = validate_granted_scopes(
      config_, tokens.scope ? std::optional<std::string_view>(*tokens.scope) : std::nullopt);
  if (!scope) return std::unexpected(scope.error());
  // The sign-in methods take the lock without loading. The accounts must be known before the index
  // is rebuilt, or the new index would leave the others out.
  if (auto loaded = ensure_loaded(lock); !loaded) return std::unexpected(loaded.error());
  auto id = normalize_account_id(user.id);
  if (!id) return std::unexpected(id.error());
  // The stored user's id is the account id, byte for byte.
  user.id = *id;

  StoredSession session;
  session.schema_version = kStoredRecordSchema;
  session.credential_binding = stored_.credential_binding();
  session.access_token = std::move(tokens.access_token);
  session.refresh_token = std::move(tokens.refresh_token);
  session.token_type = std::move(tokens.token_type);
  session.expires_at = tokens.expires_at;
  session.scope = std::move(*scope);
  session.user = std::move(user);

  // Decides which of the two write orders below is used, and serves as the copy to put back when
  // the index cannot be saved.
  std::optional<StoredSession> previous;
  StoredAccountIndex base;
  StoredAccountIndex with_account;
  // Taken now because the session is moved into the map at the end.
  AuthSessionStatus status = session_status_of(session);
  {
    const std::lock_guard state(state_mutex_);
    if (auto it = state_.sessions.find(*id); it != state_.sessions.end()) previous = it->second;
    // The limit holds for new accounts only; signing in again to a stored account works at the
    // limit too.
    if (!previous && state_.sessions.size() >= kMaxStoredAccounts) {
      return std::unexpected(Error::AccountLimit);
    }
    std::vector<std::string> ids = ids_of(state_.sessions);
    // Say account a is active and b signs in. `base` lists a, with a active; `with_account` lists
    // a and b, with a still active; `activated` lists both, with b active. For an account that is
    // stored already the first two are the same.
    base = index_of(ids, state_.active_account_id);
    if (!previous) ids.push_back(*id);
    with_account = index_of(std::move(ids), state_.active_account_id);
  }
  StoredAccountIndex activated = with_account;
  activated.active_account_id = *id;

  if (previous) {
    // The index already names this account, so its session can be replaced first. After a failed
    // write it is unknown what the entry holds, hence the reload.
    if (auto written = stored_.write_session(*id, session); !written) {
      clear_loaded();
      return std::unexpected(written.error());
    }
    if (auto saved = stored_.save_account_index(activated); !saved) {
      (void)stored_.write_session(*id, *previous);
      clear_loaded();
      return std::unexpected(saved.error());
    }
  } else {
    // The index names the account before its session exists, and makes it
    // active only once the session is written: a load after a crash in
    // between drops the listed account whose session is missing.
    if (auto saved = stored_.save_account_index(with_account); !saved) {
      return std::unexpected(saved.error());
    }
    if (auto written = stored_.write_session(*id, session); !written) {
      clear_loaded();
      return std::unexpected(written.error());
    }
    if (auto saved = stored_.save_account_index(activated); !saved) {
      // The old index goes back only when the new session entry is gone. If the delete fails the
      // index keeps naming the account, so the entry is not left behind without an index line.
      if (stored_.credential_delete(session_entry_name(*id))) {
        (void)stored_.save_account_index(base);
      }
      clear_loaded();
      return std::unexpected(saved.error());
    }
  }

  const std::lock_guard state(state_mutex_);
  // Memory changes only here, after all store writes, and under one hold of the mutex, so a reader
  // sees either the old account state or the whole new one.
  state_.pending_two_factor.reset();
  state_.sessions.insert_or_assign(*id, std::move(session));
  state_.active_account_id = *id;
  state_.loaded = true;
  bump_generation(*id);
  return status;
}

std::expected<SecretText, AuthErrorCode> AuthService::fresh_access_token(const Lock& lock,
                                                                         std::string_view account_id,
                                                                         bool forced,
                                                                         std::stop_token stop) {
  // A current token is returned without a request. An account without a session does not count as
  // expiring, so it ends here with NotAuthenticated too.
  if (!forced && !token_expiring(lock, account_id)) {
    const std::lock_guard state(state_mutex_);
    auto it = state_.sessions.find(account_id);
    if (it == state_.sessions.end()) return std::unexpected(Error::NotAuthenticated);
    return it->second.access_token;
  }
  if (has_refresh_token(lock, account_id)) return refresh_session(lock, account_id, std::move(stop));
  // Without a refresh token the session cannot be renewed, so it is removed. This also applies to
  // a forced call whose token has not expired yet. A failed removal is answered with its own
  // error.
  if (auto removed = remove_account_session(lock, account_id); !removed) {
    return std::unexpected(removed.error());
  }
  return std::unexpected(Error::NotAuthenticated);
}

std::expected<SecretText, AuthErrorCode> AuthService::refresh_session(const Lock& lock,
                                                                      std::string_view account_id,
                                                                      std::stop_token stop) {
  // A copy lets the request run without the state mutex. The service lock, held throughout, keeps
  // the session from being changed or removed meanwhile.
  std::optional<StoredSession> current;
  {
    const std::lock_guard state(state_mutex_);
    if (auto it = state_.sessions.find(account_id); it != state_.sessions.end()) current = it->second;
  }
  if (!current || !current->refresh_token) return std::unexpected(Error::NotAuthenticated);

  auto response = refresh_access_token(client_, config_, current->refresh_token->view(), std::move(stop));
  if (!response) {
    // Only a refused refresh token costs the account its session. After Network, RateLimited or
    // Server the session stays, and a later call can try again.
    if (response.error() != Error::NotAuthenticated) return std::unexpected(response.error());
    if (auto removed = remove_account_session(lock, account_id); !removed) {
      return std::unexpected(removed.error());
    }
    return std::unexpected(Error::NotAuthenticated);
  }
  auto tokens = token_set_from_response(*response, now());
  if (!tokens) return std::unexpected(tokens.error());

  std::optional<std::string> scope;
  // A reply that names no scope leaves the earlier grant in force, normalised again before it is
  // stored.
  if (tokens->scope) {
    scope = std::move(tokens->scope);
  } else {
    auto kept = renormalized_scope(current->scope);
    if (!kept) return std::unexpected(kept.error());
    scope = std::move(*kept);
  }

  StoredSession session;
  session.schema_version = kStoredRecordSchema;
  session.credential_binding = stored_.credential_binding();
  // Copied, because the same token is returned to the caller at the end.
  session.access_token = tokens->access_token;
  // A reply without a new refresh token keeps the old one; otherwise the next expiry would remove
  // the account.
  session.refresh_token =
      tokens->refresh_token ? std::move(tokens->refresh_token) : std::move(current->refresh_token);
  session.token_type = std::move(tokens->token_type);
  session.expires_at = tokens->expires_at;
  session.scope = std::move(scope);
  session.user = std::move(current->user);

  if (auto written = stored_.write_session(account_id, session); !written) {
    return std::unexpected(written.error());
  }
  const std::lock_guard state(state_mutex_);
  state_.sessions.insert_or_assign(std::string(account_id), std::move(session));
  // Changes together with the token under one hold of the mutex, so callers refused with the old
  // token are told apart from those holding the new one.
  bump_generation(account_id);
  return std::move(tokens->access_token);
}

std::expected<void, AuthErrorCode> AuthService::remove_account_session(const Lock&,
                                                                       std::string_view account_id) {
  std::optional<StoredSession> removed;
  StoredAccountIndex remaining;
  {
    const std::lock_guard state(state_mutex_);
    auto it = state_.sessions.find(account_id);
    if (it == state_.sessions.end()) return std::unexpected(Error::NotAuthenticated);
    // Kept so that the entry can be written back if the index cannot be saved.
    removed = it->second;
    std::vector<std::string> others;
    for (const auto& entry : state_.sessions) {
      if (entry.first != account_id) others.push_back(entry.first);
    }
    // Ascending already: the smallest remaining id comes first.
    std::optional<std::string> next_active = state_.active_account_id;
    // With a, b and c stored and b active, removing b makes a active, while removing c leaves b.
    // Removing the last account leaves none active.
    if (next_active == account_id) {
      next_active = others.empty() ? std::nullopt : std::optional<std::string>(others.front());
    }
    remaining = index_of(std::move(others), std::move(next_active));
  }

  // When this fails nothing else has been touched, and the account stays as it was in memory.
  if (auto deleted = stored_.credential_delete(session_entry_name(account_id)); !deleted) {
    return std::unexpected(deleted.error());
  }
  // The session goes back into the store when the index still names it. The first error is the one
  // answered, whether or not the write back works.
  if (auto saved = stored_.save_account_index(remaining); !saved) {
    (void)stored_.write_session(account_id, *removed);
    return std::unexpected(saved.error());
  }

  const std::lock_guard state(state_mutex_);
  if (auto it = state_.sessions.find(account_id); it != state_.sessions.end()) state_.sessions.erase(it);
  // Without an entry the account's generation reads as 0; a later sign-in starts it at 1 again.
  if (auto it = state_.generations.find(account_id); it != state_.generations.end()) {
    state_.generations.erase(it);
  }
  state_.active_account_id = remaining.active_account_id;
  return {};
}

bool AuthService::token_expiring(const Lock&, std::string_view account_id) const {
  const std::lock_guard state(state_mutex_);
  auto it = state_.sessions.find(account_id);
  // A session without an expiry time never counts as expiring and is refreshed only when a caller
  // forces it.
  if (it == state_.sessions.end() || !it->second.expires_at) return false;
  const std::int64_t current = now();
  // Saturates instead of overflowing for a clock at the far end of time.
  const std::int64_t horizon = current > std::numeric_limits<std::int64_t>::max() - kTokenRefreshMarginSeconds
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : current + kTokenRefreshMarginSeconds;
  // The border is included: a token that expires exactly at now plus the margin is refreshed, and
  // so is one that has already expired.
  return horizon >= *it->second.expires_at;
}

bool AuthService::has_refresh_token(const Lock&, std::string_view account_id) const {
  const std::lock_guard state(state_mutex_);
  auto it = state_.sessions.find(account_id);
  return it != state_.sessions.end() && it->second.refresh_token.has_value();
}

std::expected<AccountAccess, AuthErrorCode> AuthService::build_account_access(
    const Lock&, std::string_view account_id, SecretText access_token) const {
  const std::lock_guard state(state_mutex_);
  auto it = state_.sessions.find(account_id);
  if (it == state_.sessions.end()) return std::unexpected(Error::NotAuthenticated);
  AccountAccess access;
  access.account_id = std::string(account_id);
  access.access_token = std::move(access_token);
  // A session without a scope text leaves granted_scopes at its initial value. A text that does
  // not parse is a fault of the stored record and fails the whole call.
  if (it->second.scope) {
    auto scopes = parse_scope_set(*it->second.scope);
    if (!scopes) return std::unexpected(Error::CredentialStore);
    access.granted_scopes = std::move(*scopes);
  }
  if (auto g = state_.generations.find(account_id); g != state_.generations.end()) {
    access.generation = g->second;
  }
  return access;
}

std::optional<std::string> AuthService::read_active_account_id(const Lock&) const {
  const std::lock_guard state(state_mutex_);
  // Returns a copy, which stays valid after the mutex is released.
  return state_.active_account_id;
}

std::optional<AuthSessionStatus> AuthService::session_status(const Lock&,
                                                             std::string_view account_id) const {
  const std::lock_guard state(state_mutex_);
  auto it = state_.sessions.find(account_id);
  // No session gives no status and not an error; callers decide what that means.
  if (it == state_.sessions.end()) return std::nullopt;
  return session_status_of(it->second);
}

std::expected<void, AuthErrorCode> AuthService::replace_session_user(const Lock&,
                                                                     std::string_view account_id,
                                                                     SafeUser user) {
  std::optional<StoredSession> session;
  {
    const std::lock_guard state(state_mutex_);
    if (auto it = state_.sessions.find(account_id); it != state_.sessions.end()) session = it->second;
  }
  if (!session) return std::unexpected(Error::NotAuthenticated);
  // The stored user's id must equal the key the session is filed under, as persist_session also
  // ensures, whatever id the new user data carries.
  user.id = std::string(account_id);
  session->user = std::move(user);
  if (auto written = stored_.write_session(account_id, *session); !written) {
    return std::unexpected(written.error());
  }
  const std::lock_guard state(state_mutex_);
  // The generation stays as it is, because the token has not changed. Raising it would make a
  // caller refused with this very token look outdated, and it would get the same token back
  // without a refresh.
  state_.sessions.insert_or_assign(std::string(account_id), std::move(*session));
  return {};
}

std::uint64_t AuthService::generation(const Lock&, std::string_view account_id) const {
  const std::lock_guard state(state_mutex_);
  auto it = state_.generations.find(account_id);
  // 0 stands for an account without a generation; bump_generation does not produce it.
  return it == state_.generations.end() ? 0 : it->second;
}

std::expected<void, AuthErrorCode> AuthService::hold_two_factor_tokens(const Lock&,
                                                                       std::string_view account_id) {
  // Does nothing and still succeeds when the native second factor is off, so callers need no check
  // of their own.
  if (!config_.native_two_factor) return {};
  const std::lock_guard state(state_mutex_);
  auto it = state_.sessions.find(account_id);
  if (it == state_.sessions.end()) return std::unexpected(Error::NotAuthenticated);
  const StoredSession& session = it->second;
  // Copies the tokens; the session itself stays stored and usable. Tokens already waiting from
  // another sign-in are replaced.
  TokenSet tokens;
  tokens.expires_at = session.expires_at;
  tokens.access_token = session.access_token;
  tokens.token_type = session.token_type;
  tokens.refresh_token = session.refresh_token;
  tokens.scope = session.scope;
  state_.pending_two_factor = std::move(tokens);
  return {};
}

// ---- Helpers ---------------------------------------------------------------------------

void AuthService::bump_generation(std::string_view account_id) {
  // Takes no lock of its own: the caller must hold state_mutex_.
  auto it = state_.generations.find(account_id);
  if (it == state_.generations.end()) {
    state_.generations.emplace(std::string(account_id), 1);
    return;
  }
  // Wraps past the maximum to 1, so a current generation is never 0.
  it->second = it->second == std::numeric_limits<std::uint64_t>::max() ? 1 : it->second + 1;
}

StoredAccountIndex AuthService::index_of(std::vector<std::string> ids,
                                         std::optional<std::string> active) const {
  // Callers may pass the ids in any order; persist_session, for one, appends the new id at the
  // end. Sorting here gives the same index for the same set of accounts.
  std::ranges::sort(ids);
  StoredAccountIndex index;
  index.schema_version = kStoredRecordSchema;
  index.credential_binding = stored_.credential_binding();
  index.active_account_id = std::move(active);
  index.account_ids = std::move(ids);
  return index;
}

void AuthService::clear_loaded() {
  // Locks the mutex itself, so callers must have released it. Only the flag changes: the sessions
  // stay in memory until the next ensure_loaded replaces them.
  const std::lock_guard state(state_mutex_);
  state_.loaded = false;
}

}  // namespace qv::auth
