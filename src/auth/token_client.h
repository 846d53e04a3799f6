#pragma once
// The wire side of OAuth 2 token handling, and the reply handling that every
// sign-in request to the platform shares.
//
// Two requests go to the token route of the sign-in origin: the
// authorization-code exchange (made once per sign-in by the loopback
// listener) and the refresh (made by the account service). Their replies are
// read into a TokenResponse or an AuthErrorCode, and a TokenResponse becomes
// the TokenSet that is stored. with_bearer_auth is the one place where an
// access token is put on an outgoing request.
//
// Credentials (code, verifier, tokens) live in SecretText or in a
// SensitiveRequest and are overwritten when released; reply bodies are held
// in SecretText for the same reason. Nothing here logs. Trace entries carry
// a token fingerprint and a fixed note, never a token or reply text.
//
// Thread-safety: pure functions and blocking requests; callable from any
// thread. The request functions block until the reply is read, the client's
// time-out passes or `stop` is requested.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_config.h"
#include "auth/auth_errors.h"
#include "auth/secret_text.h"
#include "core/http.h"

namespace qv::auth {

// Largest reply body read from the token route and the two-factor routes.
inline constexpr std::size_t kMaxReplyBodyBytes = 262144;
// Bounds of the tokens in a token reply.
inline constexpr std::size_t kMaxTokenBytes = 16384;
// Longest lifetime a token reply may announce: 365 days.
inline constexpr std::int64_t kMaxExpiresInSeconds = 31'536'000;

inline constexpr std::string_view kTokenExchangeStage = "token_exchange";

// ---- Requests that carry credentials ---------------------------------------

// An outgoing request whose body and header values are overwritten when it
// is released. A move copies and then wipes the source, so no stray copy of
// the credential stays behind in a moved-from buffer.
class SensitiveRequest {
 public:
  SensitiveRequest() = default;
  ~SensitiveRequest() { wipe(); }
  SensitiveRequest(SensitiveRequest&& other) : request(other.request) { other.wipe(); }
  SensitiveRequest& operator=(SensitiveRequest&& other);
  SensitiveRequest(const SensitiveRequest&) = delete;
  SensitiveRequest& operator=(const SensitiveRequest&) = delete;

  http::Request request;

 private:
  void wipe() noexcept;
};

// Adds the header "Authorization: Bearer <token>". The HTTP layer never
// prints header values.
void with_bearer_auth(http::Request& request, std::string_view access_token);

// POST to the configured token URL with "Accept: application/json" and a
// form body of exactly these pairs, in this order:
//   grant_type=authorization_code, client_id, redirect_uri, code, code_verifier
SensitiveRequest code_exchange_request(const auth::AuthConfig& config, std::string_view code,
                                       std::string_view verifier);
//   grant_type=refresh_token, client_id, refresh_token
SensitiveRequest refresh_request(const auth::AuthConfig& config, std::string_view refresh_token);

// ---- Replies ------------------------------------------------------------------

enum class BodyState : std::uint8_t {
  Complete,    // `body` holds the whole body
  TooLarge,    // declared or grew past the request's cap; not kept
  Unreadable,  // the body broke off or timed out after the headers arrived
};

// What came back once a reply's status line arrived.
struct PlatformReply {
  std::uint16_t status = 0;
  http::Headers headers;
  SecretText body;
  BodyState body_state = BodyState::Complete;
};

// Sends `request` (its max_response_bytes is the body cap). Failures before
// a status line arrived, and cancellation at any point, are the HTTP error:
// no reply. A 3xx, a body past the cap or a body that broke off still give a
// PlatformReply with the status and headers.
std::expected<PlatformReply, http::HttpError> send_for_reply(const http::Client& client,
                                                             const http::Request& request,
                                                             std::stop_token stop = {});

// What the sign-in diagnostics keep of a reply.
struct ResponseDiagnostics {
  std::uint16_t http_status = 0;
  // "application/json", "application/problem+json", "text/html",
  // "text/plain" or "other"; absent without a usable Content-Type.
  std::optional<std::string> content_type;
  // From "x-request-id" or, failing that, "cf-ray": 1 to 128 characters of
  // letters, digits and " +-./:;=_".
  std::optional<std::string> request_id;

  bool operator==(const ResponseDiagnostics&) const = default;
};

ResponseDiagnostics response_diagnostics(std::uint16_t status, const http::Headers& headers);
ResponseDiagnostics response_diagnostics(const PlatformReply& reply);

// The failure of a request that got no complete reply: Network, the given
// stage, a response kind and detail from the error, and nothing else.
AuthFailure transport_failure(std::string_view stage, const http::HttpError& error);

// The failure of a request whose reply arrived: the member, the stage, the
// response kind and detail that reply_failure_kind gives the member, and the
// reply's diagnostics.
AuthFailure reply_failure(AuthErrorCode code, std::string_view stage,
                          const ResponseDiagnostics& diagnostics,
                          std::optional<std::uint8_t> attempts);

// ---- Token replies ------------------------------------------------------------

// The JSON object of a 2xx reply of the token route.
struct TokenResponse {
  SecretText access_token;
  std::string token_type = "Bearer";  // the value when the key is absent
  std::optional<std::string> scope;
  std::optional<SecretText> refresh_token;
  std::optional<std::int64_t> expires_in;  // seconds, 1 to 365 days once read
};

// What a successful token request yields and what is stored.
struct TokenSet {
  std::optional<std::int64_t> expires_at;  // Unix seconds; present exactly with expires_in
  SecretText access_token;
  std::string token_type;
  std::optional<SecretText> refresh_token;
  std::optional<std::string> scope;  // normalized scope text

  bool operator==(const TokenSet&) const = default;
};

// Classifies a token-route reply:
//   400: its body as {"error": text} (other keys ignored); "invalid_grant"
//        is NotAuthenticated, any other or no error Server, an unreadable
//        body InvalidResponse;
//   401 NotAuthenticated, 429 RateLimited, any other non-2xx Server (bodies
//        not looked at);
//   2xx: a TokenResponse, with tokens of 1 to 16,384 bytes, token type
//        "bearer" in any case and expires_in of 1 to 31,536,000;
//        InvalidResponse otherwise.
// A body past the cap is InvalidResponse, a body that broke off Network. A
// key given twice anywhere in a body makes it unreadable.
std::expected<TokenResponse, AuthErrorCode> read_token_response(const PlatformReply& reply);

// expires_at = `now_unix_seconds` + expires_in; scope validated and
// normalized. InvalidResponse on overflow or a scope text that is not valid.
std::expected<TokenSet, AuthErrorCode> token_set_from_response(const TokenResponse& response,
                                                               std::int64_t now_unix_seconds);
// The same at the current UTC time.
std::expected<TokenSet, AuthErrorCode> token_set_from_response(const TokenResponse& response);

// The normalized granted scope text: the given text or, when the reply had
// none, the configuration's requested scopes; it must parse
// (InvalidResponse) and cover the configuration's required read scopes
// (InvalidResponse; Configuration when the required text does not parse).
std::expected<std::string, AuthErrorCode> validate_granted_scopes(
    const auth::AuthConfig& config, std::optional<std::string_view> granted_scope_text);

// ---- The two token requests --------------------------------------------------

// The authorization-code exchange through the sign-in client. Failures carry
// the stage "token_exchange" and attempts 1: a transport failure when no
// reply arrived, otherwise the reply's member and diagnostics. A reply is
// recorded in the sign-in trace with the new token's fingerprint and "ok",
// or "-" and the member name.
std::expected<TokenResponse, AuthFailure> exchange_authorization_code(const http::Client& client,
                                                                      const auth::AuthConfig& config,
                                                                      std::string_view code,
                                                                      std::string_view verifier,
                                                                      std::stop_token stop = {});

// The refresh through the sign-in client: Network when no reply arrived,
// otherwise read_token_response's result, recorded in the trace as above.
std::expected<TokenResponse, AuthErrorCode> refresh_access_token(const http::Client& client,
                                                                 const auth::AuthConfig& config,
                                                                 std::string_view refresh_token,
                                                                 std::stop_token stop = {});

}  // namespace qv::auth
