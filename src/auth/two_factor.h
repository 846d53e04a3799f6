#pragma once
// The two-factor status check: after a sign-in has exchanged its code (or
// when the workspace bootstrap starts) the platform is asked whether the
// account's tokens are fully verified. The answer is the account's SafeUser,
// or the failure TwoFactorRequired when a second factor is still owed, or
// another failure of the caller's step.
//
// The route lives on the API origin; the request goes through the sign-in
// client with the bearer token being checked. Nothing is stored here.
//
// Thread-safety: callable from any thread; blocks for one request. The
// callers hold the account service's lock while it runs.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string_view>

#include "auth/auth_config.h"
#include "auth/auth_errors.h"
#include "auth/safe_user.h"
#include "core/http.h"
#include "core/json.h"

namespace qv::auth {

inline constexpr std::string_view kTwoFactorCheckRoute = "/security/2fa/check";
inline constexpr std::string_view kTwoFactorVerifyRoute = "/auth/2fa";
inline constexpr std::string_view kTwoFactorCheckStage = "two_factor_check";

// The check's answer. Read from one JSON object ({"has_2fa": boolean,
// "user": any}; other keys skipped) or from an array of those two values in
// that order, either possibly cut short. A missing has_2fa is false; a
// missing or null user is none. A key given twice anywhere, a has_2fa that
// is not a boolean, or anything but white space after the value makes the
// answer unreadable.
struct TwoFactorCheckResponse {
  bool has_2fa = false;
  std::optional<json::Value> user;
};

std::optional<TwoFactorCheckResponse> parse_two_factor_check_response(std::string_view body);

// The verification answer: {"success", "token_verified", "user"} under the
// same reading rules (missing booleans false).
struct TwoFactorVerifyResponse {
  bool success = false;
  bool token_verified = false;
  std::optional<json::Value> user;
};

std::optional<TwoFactorVerifyResponse> parse_two_factor_verify_response(std::string_view body);

// GET api_origin + "/security/2fa/check" with the access token. Every
// failure has the stage "two_factor_check":
//   route not buildable       Configuration, "local_error", no attempts
//   no reply                  the transport failure, attempts 1
//   429 / 401 / other non-2xx RateLimited / NotAuthenticated / Server
//   body past 262,144 bytes, unreadable answer, unusable user id, an id
//   other than the known user's, or neither user nor has_2fa
//                             InvalidResponse
//   body broken off           Network
//   no user but has_2fa       TwoFactorRequired, without attempts
// Reply failures carry the reply's diagnostics and attempts 1 unless said.
// With a user, the profile is parsed against authorize_url; a known user
// fills a name, e-mail, premium flag or e-mail verified flag the answer's
// user object has no key for; two-factor enabled is the answer's has_2fa.
// The reply is recorded in the sign-in trace with the token's fingerprint.
std::expected<SafeUser, AuthFailure> check_two_factor_status(const http::Client& client,
                                                             const auth::AuthConfig& config,
                                                             std::string_view access_token,
                                                             const std::optional<SafeUser>& known_user,
                                                             std::stop_token stop = {});

}  // namespace qv::auth
