#pragma once
// One OAuth 2 authorization-code sign-in with PKCE (S256) in the user's
// system browser.
//
// Starting an attempt makes its secrets (the PKCE verifier and the OAuth
// state), binds the loopback listener on the redirect URI's address, starts
// the listener's thread, and asks the desktop's opener for the authorize
// page. At most one attempt exists: starting one ends the previous one,
// whose listener has closed its port before the new one binds.
//
// The verifier and the state leave the process only in the authorize URL
// (the state and the verifier's challenge) and in the later code exchange
// (the verifier); they are held in wiping texts and never logged or traced.
//
// The listener hands each usable callback to the caller's completer, which
// calls SignInAttempts::claim: the checks against the pending attempt. A
// successful claim uses the attempt up and makes its listener
// uncancellable, so a newer attempt waits for it to finish instead of
// stopping a sign-in whose code was already taken.
//
// Thread-safety: SignInAttempts may be used from any thread; its record and
// task handle are guarded by one mutex, never held while waiting for a
// listener to end. The free functions are pure.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "auth/auth_config.h"
#include "auth/auth_errors.h"
#include "auth/loopback_listener.h"
#include "auth/secret_text.h"

namespace qv::json {
class Writer;
}

namespace qv::auth {

inline constexpr std::int64_t kSignInLifetimeSeconds = 600;
inline constexpr std::size_t kVerifierRandomBytes = 48;  // 64 characters
inline constexpr std::size_t kStateRandomBytes = 32;     // 43 characters
inline constexpr std::size_t kMaxAuthorizeUrlBytes = 8192;
inline constexpr std::size_t kMaxCallbackUrlBytes = 24'576;
inline constexpr std::size_t kMaxAuthorizationCodeBytes = 16'384;

// ---- The attempt's secrets and addresses -------------------------------------

// `bytes` bytes from the system's random source, base64url without padding.
std::expected<SecretText, crypto::CryptoError> pkce_random_text(std::size_t bytes);

// The S256 code challenge: base64url without padding of the SHA-256 of the
// verifier's bytes (43 characters).
std::expected<std::string, crypto::CryptoError> pkce_code_challenge(std::string_view verifier);

// Appends `text` encoded as an application/x-www-form-urlencoded name or
// value: ASCII letters, digits and "*-._" as they are, space as "+", every
// other byte as "%XX" (upper-case hexadecimal).
void append_form_encoded(std::string& out, std::string_view text);

// Decodes an application/x-www-form-urlencoded text into its pairs, in
// order: "&"-separated, empty pieces skipped, split at the first "=", "+"
// read as space, "%XX" decoded (a broken escape stays as written), bytes
// that are not UTF-8 replaced by U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view text);

// The configuration's authorize URL with seven query pairs appended in this
// order: response_type=code, client_id, redirect_uri, scope (the requested
// scopes, spaces travelling as "+"), state, code_challenge,
// code_challenge_method=S256. Configuration when the result is longer than
// 8192 bytes.
std::expected<std::string, AuthErrorCode> build_authorize_url(const auth::AuthConfig& config,
                                                              std::string_view state,
                                                              std::string_view code_challenge);

// Host, ":", port of the redirect URI ("127.0.0.1:43821"; an IPv6 host in
// brackets), or nothing when it has no host or no port written.
std::optional<std::string> loopback_host_port(std::string_view redirect_uri);

// Where to listen for the redirect URI: its host must be an IP literal,
// 127.x.x.x or ::1, and it must carry a port.
std::optional<LoopbackAddress> loopback_listen_address(std::string_view redirect_uri);

// ---- The reply ---------------------------------------------------------------

// The `auth_begin` answer.
struct AuthBeginReply {
  std::int64_t expires_at = 0;  // Unix seconds
};

// RFC 3339 in UTC, whole seconds, offset written "+00:00"
// ("2026-01-31T09:15:00+00:00"); nothing outside years 0000..9999.
std::optional<std::string> format_rfc3339_utc_seconds(std::int64_t unix_seconds);

// The member "callbackMode": "loopback", shared with the runtime
// configuration answer.
void serialize_callback_mode_field(json::Writer& writer);

// {"status":"opening_browser","expiresAt":...,"callbackMode":"loopback"}
std::string serialize_auth_begin_reply(const AuthBeginReply& reply);

// ---- The pending attempt -------------------------------------------------------

struct PendingSignIn {
  SecretText verifier;          // 64 base64url characters
  SecretText state;             // 43 base64url characters
  std::int64_t expires_at = 0;  // Unix seconds, 600 after the start
};

// What a successful claim hands to the code exchange.
struct ClaimedCallback {
  SecretText code;
  SecretText verifier;
};

// What starting an attempt needs besides the configuration.
struct SignInLaunch {
  CallbackCompleter complete;
  AuthEventSink emit;
  // Opens the authorize URL in the default browser without waiting for the
  // browser; true when it could be started.
  std::function<bool(std::string_view url)> open_browser;
  // Per-read limit of the listener (tests shorten it).
  std::chrono::milliseconds read_limit = kCallbackReadLimit;
};

class SignInAttempts {
 public:
  SignInAttempts() = default;
  // Stops a listener that is still waiting, and waits for any listener.
  ~SignInAttempts();

  SignInAttempts(const SignInAttempts&) = delete;
  SignInAttempts& operator=(const SignInAttempts&) = delete;

  // Starts a new attempt, ending the previous one first. Errors:
  // Configuration (unusable configuration, URL too long, redirect URI not a
  // loopback IP literal with a port, port taken, no entropy) and BrowserOpen
  // (the attempt is then cancelled again and its port is free). The caller
  // holds the account service's lock and clears its pending two-factor
  // token set.
  std::expected<AuthBeginReply, AuthErrorCode> begin(const auth::AuthConfig& config,
                                                     SignInLaunch launch);

  // Ends the pending attempt: a listener still waiting is stopped, one that
  // already claimed its callback is waited for; the record is dropped.
  // Never fails. The caller must not hold a lock that a claimed listener
  // still needs to finish (the account service's lock is released by the
  // completer before it returns).
  void cancel() noexcept;

  // The checks of a callback against the pending attempt, and on success
  // the attempt taken out (used up) with its listener made uncancellable.
  // Failures have stage "callback_validation": InvalidCallback (no attempt,
  // URL too long, expired at `now_unix_seconds`, other address, bad
  // "code"/"error" parameters) or StateMismatch (missing, repeated or wrong
  // state); a single "error" parameter without a code is Cancelled.
  std::expected<ClaimedCallback, AuthFailure> claim(std::string_view callback_url,
                                                    std::string_view redirect_uri,
                                                    std::int64_t now_unix_seconds);

  bool pending() const;

 private:
  mutable std::mutex mutex_;
  std::optional<PendingSignIn> pending_;  // guarded by mutex_
  std::jthread listener_;                 // guarded by mutex_
  bool listener_cancellable_ = false;     // guarded by mutex_
};

}  // namespace qv::auth
