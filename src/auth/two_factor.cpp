/*
 * Asks the platform with one bearer-authenticated GET whether an account's tokens are fully
 * verified, and turns the answer into a profile or a failure. A body goes through a strict JSON
 * parse, a lookup of its members by key or position, and a type check of its flags; if one of
 * these fails, the whole answer counts as unreadable. The status check then judges the reply in a
 * fixed order: status, body state, answer shape, presence of a user, identity. Each reply that
 * arrives leaves one trace entry, written before the user object is examined.
 */
#include "auth/two_factor.h"

#include <array>
#include <span>
#include <utility>

#include "auth/auth_trace.h"
#include "auth/endpoint_url.h"
#include "auth/token_client.h"

namespace qv::auth {
namespace {

using Error = AuthErrorCode;

// The members of a fixed-shape answer record, found by key in an object or
// by position in an array (which may stop early, never run long). Null
// pointers for members that are absent.
template <std::size_t N>
std::optional<std::array<const json::Value*, N>> record_members(const json::Value& value,
                                                                 const std::array<std::string_view, N>& keys) {
  // The braces null every pointer, so an array that stops early, such as [true] for two keys,
  // leaves its tail marked absent. Pointers that do get set lead into `value`, which must outlive
  // them.
  std::array<const json::Value*, N> members{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < N; ++i) members[i] = value.find(keys[i]);
    return members;
  }
  if (value.is_array()) {
    const json::Array& items = value.as_array();
    // An object may carry further keys, but an array has only positions to go by, so [true, null,
    // 1] for two keys is refused whole.
    if (items.size() > N) return std::nullopt;
    for (std::size_t i = 0; i < items.size(); ++i) members[i] = &items[i];
    return members;
  }
  return std::nullopt;
}

std::optional<json::Value> parse_answer(std::string_view body) {
  json::ParseOptions options;
  // With has_2fa given once as true and once as false, the result would otherwise depend on which
  // of the two a lookup finds.
  options.reject_duplicate_names = true;
  auto parsed = json::parse(body, options);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// A boolean member: false when absent, unreadable when of another type.
std::optional<bool> flag(const json::Value* value) {
  if (!value) return false;
  // The optional tells whether the member was readable, the bool inside it what it said, so
  // callers test the first before using the second. {"has_2fa": null} is unreadable, while {}
  // reads as false.
  if (!value->is_bool()) return std::nullopt;
  return value->as_bool();
}

// Any value; null counts as absent.
std::optional<json::Value> any_value(const json::Value* value) {
  if (!value || value->is_null()) return std::nullopt;
  // Hands back a copy, because the pointer leads into a parsed document that ends with the calling
  // parse function.
  return *value;
}

// The trace note after a body was read: fixed texts, one per outcome.
TraceNote check_note(const TwoFactorCheckResponse& answer) {
  if (answer.has_2fa) return answer.user ? TraceNote("has_2fa=true user=present") : TraceNote("has_2fa=true user=absent");
  return answer.user ? TraceNote("has_2fa=false user=present") : TraceNote("has_2fa=false user=absent");
}

bool has_any_key(const json::Value& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    if (object.find(key)) return true;
  }
  return false;
}

}  // namespace

std::optional<TwoFactorCheckResponse> parse_two_factor_check_response(std::string_view body) {
  const auto parsed = parse_answer(body);
  if (!parsed) return std::nullopt;
  const auto members = record_members<2>(*parsed, {"has_2fa", "user"});
  if (!members) return std::nullopt;
  const auto has_2fa = flag((*members)[0]);
  if (!has_2fa) return std::nullopt;
  return TwoFactorCheckResponse{*has_2fa, any_value((*members)[1])};
}

std::optional<TwoFactorVerifyResponse> parse_two_factor_verify_response(std::string_view body) {
  const auto parsed = parse_answer(body);
  if (!parsed) return std::nullopt;
  const auto members = record_members<3>(*parsed, {"success", "token_verified", "user"});
  if (!members) return std::nullopt;
  const auto success = flag((*members)[0]);
  const auto verified = flag((*members)[1]);
  // One flag of the wrong type spoils the answer, but a missing one does not: {"success": true} is
  // readable, with token_verified false.
  if (!success || !verified) return std::nullopt;
  return TwoFactorVerifyResponse{*success, *verified, any_value((*members)[2])};
}

std::expected<SafeUser, AuthFailure> check_two_factor_status(const http::Client& client,
                                                             const auth::AuthConfig& config,
                                                             std::string_view access_token,
                                                             const std::optional<SafeUser>& known_user,
                                                             std::stop_token stop) {
  constexpr std::uint8_t kAttempts = 1;
  const auto url = join_url(config.api_origin, kTwoFactorCheckRoute);
  if (!url) {
    AuthFailure failure;
    failure.code = Error::Configuration;
    failure.stage = std::string(kTwoFactorCheckStage);
    failure.response_kind = "local_error";
    failure.detail = "The Quorvane two-factor status endpoint could not be constructed.";
    return std::unexpected(std::move(failure));
  }

  SensitiveRequest request;
  request.request.method = http::Method::Get;
  request.request.url = *url;
  request.request.headers.add("Accept", "application/json");
  with_bearer_auth(request.request, access_token);
  request.request.max_response_bytes = kMaxReplyBodyBytes;

  auto reply = send_for_reply(client, request.request, std::move(stop));
  if (!reply) {
    AuthFailure failure = transport_failure(kTwoFactorCheckStage, reply.error());
    failure.attempts = kAttempts;
    return std::unexpected(std::move(failure));
  }
  const ResponseDiagnostics diagnostics = response_diagnostics(*reply);
  // Fixes stage, diagnostics and attempts for the failures that follow a reply. The
  // TwoFactorRequired return below goes round it because that failure carries no attempts.
  const auto fail = [&](Error code) {
    return std::unexpected(reply_failure(code, kTwoFactorCheckStage, diagnostics, kAttempts));
  };
  const auto trace = [&](TraceNote note) {
    record_trace(kTraceTwoFactorCheck, access_token, reply->status, note);
  };

  // The status is judged before the body state, so a 401 whose body broke off is still
  // NotAuthenticated and not Network. A 3xx also arrives here as a reply and ends as Server.
  if (reply->status < 200 || reply->status > 299) {
    const Error code = reply->status == 429   ? Error::RateLimited
                       : reply->status == 401 ? Error::NotAuthenticated
                                              : Error::Server;
    trace(code);
    return fail(code);
  }
  if (reply->body_state != BodyState::Complete) {
    const Error code = reply->body_state == BodyState::TooLarge ? Error::InvalidResponse : Error::Network;
    trace(code);
    return fail(code);
  }
  auto answer = parse_two_factor_check_response(reply->body.view());
  if (!answer) {
    trace(Error::InvalidResponse);
    return fail(Error::InvalidResponse);
  }
  // This is the last trace entry of the call. A later failure, such as a user id that does not
  // match, still shows up in the trace as this note and not as an error name.
  trace(check_note(*answer));

  if (!answer->user) {
    // Without a user, has_2fa decides: {"has_2fa": true} means a second factor is owed, while {}
    // says nothing usable. With a user present, has_2fa set to true is no failure.
    if (!answer->has_2fa) return fail(Error::InvalidResponse);
    return std::unexpected(reply_failure(Error::TwoFactorRequired, kTwoFactorCheckStage, diagnostics, std::nullopt));
  }
  const json::Value& user_object = *answer->user;
  auto profile = parse_account_profile(user_object, config.authorize_url);
  if (!profile) return fail(profile.error());

  if (known_user) {
    // The ids must match before anything is filled in, so details of one account cannot end up in
    // the profile of another.
    if (profile->id != known_user->id) return fail(Error::InvalidResponse);
    // The answer's user object may be partial; what it leaves out is kept.
    if (!user_object.find("name")) profile->name = known_user->name;
    // Presence of the key is what counts, not its value: {"email": null} keeps what the profile
    // parser made of it, and only a missing key brings in the known value.
    if (!user_object.find("email")) profile->email = known_user->email;
    if (!user_object.find("premium")) profile->premium = known_user->premium;
    if (!has_any_key(user_object, {"email_verified", "emailVerified", "verified", "email_verified_at",
                                   "emailVerifiedAt"})) {
      profile->email_verified = known_user->email_verified;
    }
  }
  // Set last and for known and new users alike, so it overrides whatever the parser put there.
  profile->two_factor_enabled = answer->has_2fa;
  return std::move(*profile);
}

}  // namespace qv::auth
