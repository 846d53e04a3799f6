#pragma once
// The loopback listener that waits for the browser to come back from the
// platform's authorize page.
//
// One listener serves one sign-in attempt, on a thread of its own, until the
// attempt's deadline. It takes one connection at a time, only from loopback
// peers, and reads only a bounded request head: a peer that stays silent for
// the per-read limit, or that keeps dripping bytes until the attempt's
// deadline, is cut off, so a local program cannot hold the listener. A
// request that is not a GET of exactly the redirect URI with exactly the
// expected Host is closed without an answer: a page on another origin that
// reaches 127.0.0.1 through a rebinding name ("localhost:43821", any other
// host) gets nothing back.
//
// What a usable callback request means is decided by the caller's
// completer (checking it against the pending attempt, exchanging the code,
// storing the session). The listener answers the browser with the callback
// page and tells the page the result by one event. A refused callback (wrong
// state, no matching attempt) gets the failure page and the listener keeps
// waiting, so a stale or forged callback cannot end the real attempt.
//
// Cancellation is cooperative: the listener's stop token wakes every wait at
// once; a stopped listener closes its socket and emits nothing.
//
// Thread-safety: run_loopback_callback runs on its own thread; the other
// functions are pure or own their descriptors, callable from any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "auth/auth_errors.h"
#include "platform/unique_fd.h"

namespace qv::auth {

inline constexpr std::uint16_t kDefaultCallbackPort = 43821;
inline constexpr std::size_t kMaxCallbackHeadBytes = 16'384;
inline constexpr std::size_t kCallbackReadChunkBytes = 1024;
inline constexpr std::chrono::milliseconds kCallbackReadLimit{10'000};

// Events for the page of the main window.
inline constexpr std::string_view kAuthFlowEvent = "quorvane-auth-flow";
inline constexpr std::string_view kAuthErrorEvent = "quorvane-auth-error";

// Stages of a sign-in's failures once the browser is involved.
inline constexpr std::string_view kStageCallbackListener = "callback_listener";
inline constexpr std::string_view kStageConfiguration = "configuration";
inline constexpr std::string_view kStageCallbackValidation = "callback_validation";
inline constexpr std::string_view kStageTokenExchange = "token_exchange";
inline constexpr std::string_view kStageTokenResponse = "token_response";
inline constexpr std::string_view kStageScopeValidation = "scope_validation";
inline constexpr std::string_view kStageTwoFactorCheck = "two_factor_check";
inline constexpr std::string_view kStageSessionPersistence = "session_persistence";

// The fixed details of the failures checked on this computer.
inline constexpr std::string_view kListenerFailureDetail =
    "The local OAuth callback listener could not receive a valid response.";
inline constexpr std::string_view kConfigurationDetail =
    "The native OAuth configuration could not be validated.";
inline constexpr std::string_view kPendingUnreadableDetail =
    "The pending OAuth attempt could not be read from local memory.";
inline constexpr std::string_view kNoMatchingAttemptDetail =
    "No matching sign-in attempt was active when the callback arrived.";
inline constexpr std::string_view kCallbackMismatchDetail =
    "The callback address, state, expiry, or source did not match the active sign-in attempt.";
inline constexpr std::string_view kTokenResponseDetail =
    "The OAuth token response did not contain a safe, usable session.";
inline constexpr std::string_view kScopeValidationDetail =
    "The granted OAuth scopes did not satisfy this desktop build.";
inline constexpr std::string_view kTwoFactorDisabledDetail =
    "Quorvane requested a native two-factor flow that this build does not enable.";
inline constexpr std::string_view kTwoFactorHoldDetail =
    "The pending two-factor session could not be held safely in local memory.";
inline constexpr std::string_view kSessionPersistenceDetail =
    "The authenticated session could not be saved safely on this computer.";

// A failure found locally: responseKind "local_error", no HTTP status.
AuthFailure local_failure(AuthErrorCode code, std::string_view stage, std::string_view detail);

// ---- URLs ------------------------------------------------------------------

// The parts of an absolute URL that the callback checks compare, as the URL
// parser keeps them (scheme lower-cased, dot segments removed, escapes
// kept; an IPv6 host in brackets).
struct UrlParts {
  std::string scheme;
  std::string host;
  std::optional<std::string> port;  // only when written and not the default
  std::string path;                 // "/" at least
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

std::optional<UrlParts> parse_url_parts(std::string_view text);

// ---- The socket ------------------------------------------------------------

// A loopback IP literal ("127.0.0.1", "::1") and a port.
struct LoopbackAddress {
  std::string ip;
  std::uint16_t port = kDefaultCallbackPort;
};

struct BoundListener {
  platform::UniqueFd fd;
  std::uint16_t port = 0;  // the port bound (the system's choice for port 0)
};

// A listening TCP socket on exactly that address. SO_REUSEADDR lets a new
// attempt bind while connections of the previous one linger in TIME_WAIT;
// SO_REUSEPORT is deliberately not set, so no other program can share the
// port while we listen.
std::expected<BoundListener, std::error_code> bind_loopback_listener(
    const LoopbackAddress& address);

// ---- The request head ------------------------------------------------------

// The values of every header line named "host" (ASCII case-insensitive, the
// name being exactly the text before the first ":"), trimmed, in order. The
// first line (the request line) is skipped and the blank line ends the head.
std::vector<std::string_view> collect_host_headers(std::string_view head);

// The callback URL text of a complete request head ("http://" + Host +
// target), or nothing when the head is not a GET of the redirect URI with
// exactly the expected Host.
std::optional<std::string> callback_url_of_head(std::string_view head,
                                                std::string_view expected_host,
                                                const UrlParts& redirect);

// ---- The task --------------------------------------------------------------

// A completed sign-in; `outcome_json` is the payload of the flow event.
struct SignInCompleted {
  std::string outcome_json;
};

// The attempt was cancelled while the callback was being handled: the
// connection is closed without an answer and no event is emitted.
struct CallbackAborted {};

using CallbackVerdict = std::variant<SignInCompleted, AuthFailure, CallbackAborted>;

// Handles one usable callback: checks it against the pending attempt and
// completes the sign-in. InvalidCallback and StateMismatch failures keep the
// listener waiting; any other failure, and success, end the attempt. Runs on
// the listener's thread; waits in it (for the account service's lock, for
// the token request) must honour `stop`, which is how a newer attempt ends
// this one. Must not throw.
using CallbackCompleter =
    std::function<CallbackVerdict(std::string_view callback_url, std::stop_token stop)>;

// Emits one event to the page; `payload_json` is compact JSON. A failed
// delivery is ignored.
using AuthEventSink = std::function<void(std::string_view event, std::string payload_json)>;

struct LoopbackCallbackTask {
  platform::UniqueFd listener;  // bound and listening
  std::string expected_host;    // "127.0.0.1:43821"
  std::string redirect_uri;
  std::chrono::steady_clock::time_point deadline;
  CallbackCompleter complete;
  AuthEventSink emit;
  // How long one read of the head, or one write of the answer, may take.
  std::chrono::milliseconds read_limit = kCallbackReadLimit;
};

// Serves the attempt until it ends: a completed or failed sign-in (one
// event), the deadline (the listener failure event) or a stop (no event).
// The listening socket is closed when it returns.
void run_loopback_callback(LoopbackCallbackTask task, std::stop_token stop);

}  // namespace qv::auth
