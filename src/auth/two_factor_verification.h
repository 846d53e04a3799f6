#pragma once
// The second step of a sign-in that owes a second factor: the six-digit
// code the merchant typed is sent to the platform with the parked access
// token, and an accepted code yields the account's profile.
//
// The route lives on the API origin; the request goes through the sign-in
// client. The code travels only in the request body, which is wiped when
// released; the trace records the token's fingerprint and a fixed note.
//
// Thread-safety: callable from any thread; blocks for one request. The
// account service holds its lock while it runs.

#include <cstddef>
#include <expected>
#include <stop_token>
#include <string_view>

#include "auth/auth_config.h"
#include "auth/auth_errors.h"
#include "auth/safe_user.h"
#include "core/http.h"

namespace qv::auth {

inline constexpr std::size_t kTwoFactorCodeLength = 6;

// Exactly six bytes, each an ASCII digit; not trimmed.
bool is_two_factor_code(std::string_view code) noexcept;

// POST api_origin + "/auth/2fa" with the bearer token and {"code": code}.
//   route not buildable          Configuration
//   no reply                     Network (nothing traced)
//   429 / 400, 401 / other non-2xx  RateLimited / InvalidTwoFactorCode / Server
//   body past 262,144 bytes or unreadable answer  InvalidResponse
//   body broken off              Network
//   not both success and token_verified           InvalidTwoFactorCode
//   verified without a usable user                InvalidResponse
// Otherwise the profile parsed against authorize_url, used as it is.
std::expected<SafeUser, AuthErrorCode> verify_two_factor_code(const http::Client& client,
                                                              const auth::AuthConfig& config,
                                                              std::string_view access_token,
                                                              std::string_view code,
                                                              std::stop_token stop = {});

}  // namespace qv::auth
