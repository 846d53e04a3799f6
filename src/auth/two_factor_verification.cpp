/*
 * Sends a two-factor code with the access token in one POST and yields a profile only when the
 * answer confirms both flags and brings a usable user. It shares the answer reader with the status
 * check but returns bare error codes, and it has no known user to fill gaps from.
 * verify_two_factor_code does not test the code's format itself; is_two_factor_code is there for
 * callers to run first.
 */
#include "auth/two_factor_verification.h"

#include <array>
#include <utility>

#include "auth/auth_trace.h"
#include "auth/endpoint_url.h"
#include "auth/token_client.h"
#include "auth/two_factor.h"
#include "core/json.h"

namespace qv::auth {
namespace {

using Error = AuthErrorCode;

// The trace note of a readable answer. Only fixed texts may reach the
// trace, so every combination is spelled out.
TraceNote verify_note(const TwoFactorVerifyResponse& answer) {
  static constexpr std::array<TraceNote, 8> kNotes = {
      "success=false token_verified=false user=absent",
      "success=false token_verified=false user=present",
      "success=false token_verified=true user=absent",
      "success=false token_verified=true user=present",
      "success=true token_verified=false user=absent",
      "success=true token_verified=false user=present",
      "success=true token_verified=true user=absent",
      "success=true token_verified=true user=present",
  };
  // Success weighs 4, token_verified 2 and a present user 1, so the index stays within 0 to 7 and
  // the table must keep this order. Success with an unverified token and a user gives 4 + 0 + 1 =
  // 5, the sixth text.
  const std::size_t index = (answer.success ? 4u : 0u) + (answer.token_verified ? 2u : 0u) +
                            (answer.user ? 1u : 0u);
  return kNotes[index];
}

}  // namespace

bool is_two_factor_code(std::string_view code) noexcept {
  // The length is counted in bytes, so an empty code fails here, while "12345 " has six bytes and
  // fails on its space in the loop.
  if (code.size() != kTwoFactorCodeLength) return false;
  for (const char c : code) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::expected<SafeUser, AuthErrorCode> verify_two_factor_code(const http::Client& client,
                                                              const auth::AuthConfig& config,
                                                              std::string_view access_token,
                                                              std::string_view code,
                                                              std::stop_token stop) {
  const auto url = join_url(config.api_origin, kTwoFactorVerifyRoute);
  if (!url) return std::unexpected(Error::Configuration);

  SensitiveRequest request;
  request.request.method = http::Method::Post;
  request.request.url = *url;
  request.request.headers.add("Accept", "application/json");
  request.request.headers.add("Content-Type", "application/json");
  with_bearer_auth(request.request, access_token);
  json::Writer body;
  body.begin_object().member("code", code).end_object();
  request.request.body = body.take();
  request.request.max_response_bytes = kMaxReplyBodyBytes;

  auto reply = send_for_reply(client, request.request, std::move(stop));
  if (!reply) return std::unexpected(Error::Network);
  const auto trace = [&](TraceNote note) {
    record_trace(kTraceTwoFactorVerify, access_token, reply->status, note);
  };

  if (reply->status < 200 || reply->status > 299) {
    // Here 400 and 401 both count as a refused code, unlike the status check, where 401 is
    // NotAuthenticated and 400 is Server.
    const Error failure = reply->status == 429                          ? Error::RateLimited
                          : reply->status == 400 || reply->status == 401 ? Error::InvalidTwoFactorCode
                                                                         : Error::Server;
    trace(failure);
    return std::unexpected(failure);
  }
  if (reply->body_state != BodyState::Complete) {
    const Error failure =
        reply->body_state == BodyState::TooLarge ? Error::InvalidResponse : Error::Network;
    trace(failure);
    return std::unexpected(failure);
  }
  auto answer = parse_two_factor_verify_response(reply->body.view());
  if (!answer) {
    trace(Error::InvalidResponse);
    return std::unexpected(Error::InvalidResponse);
  }
  // Traced before the verdict, so a refusal keeps its flags: {"success": true} leaves
  // "success=true token_verified=false user=absent" and then returns InvalidTwoFactorCode.
  trace(verify_note(*answer));

  // The flags come before the user, so a refused code that brings no user is reported as a wrong
  // code and not as InvalidResponse.
  if (!answer->success || !answer->token_verified) return std::unexpected(Error::InvalidTwoFactorCode);
  if (!answer->user) return std::unexpected(Error::InvalidResponse);
  auto profile = parse_account_profile(*answer->user, config.authorize_url);
  // The parser's own error is folded into InvalidResponse here, whereas the status check passes it
  // on.
  if (!profile) return std::unexpected(Error::InvalidResponse);
  return std::move(*profile);
}

}  // namespace qv::auth
