#include "auth/two_factor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "auth/auth_trace.h"
#include "auth/token_client.h"
#include "loopback_client.h"
#include "sign_in_server.h"

namespace qv::auth {
namespace {

using test::NextReply;

constexpr std::string_view kVerifier = "M25iVXpKU3puUjFaYWg3T1NDTDQtcW1ROUY5YXlwalNoc0hhakxifmZHag";

std::string failure_texts(const AuthFailure& failure) {
  return failure.stage + "|" + failure.response_kind + "|" + failure.detail + "|" +
         failure.content_type.value_or("") + "|" + failure.request_id.value_or("");
}

// ---- Answer records ----------------------------------------------------------------

TEST(TwoFactorRecordTest, CheckAnswerIsReadFromAnObjectOrAnArray) {
  struct Case {
    const char* body;
    bool readable;
    bool has_2fa;
    bool user;
  };
  const Case cases[] = {
      {R"({"has_2fa":true})", true, true, false},
      {R"({})", true, false, false},
      {R"( {"has_2fa":false,"user":{"id":1},"other":[1,2]} )", true, false, true},
      {R"({"user":null,"has_2fa":true})", true, true, false},
      {R"([true,{"id":1}])", true, true, true},
      {R"([true])", true, true, false},
      {R"([])", true, false, false},
      {R"([true,{"id":1},3])", false, false, false},
      {R"({"has_2fa":null})", false, false, false},
      {R"({"has_2fa":"true"})", false, false, false},
      {R"({"has_2fa":true,"has_2fa":false})", false, false, false},
      {R"({"has_2fa":true} x)", false, false, false},
      {R"("has_2fa")", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto answer = parse_two_factor_check_response(c.body);
    ASSERT_EQ(answer.has_value(), c.readable);
    if (!answer) continue;
    EXPECT_EQ(answer->has_2fa, c.has_2fa);
    EXPECT_EQ(answer->user.has_value(), c.user);
  }
}

TEST(TwoFactorRecordTest, VerifyAnswerDefaultsMissingFlagsToFalse) {
  const auto success_only = parse_two_factor_verify_response(R"({"success":true})");
  ASSERT_TRUE(success_only);
  EXPECT_TRUE(success_only->success);
  EXPECT_FALSE(success_only->token_verified);
  EXPECT_FALSE(success_only->user);

  const auto array = parse_two_factor_verify_response(R"([true,true,{"id":"u"}])");
  ASSERT_TRUE(array);
  EXPECT_TRUE(array->success && array->token_verified && array->user);

  EXPECT_FALSE(parse_two_factor_verify_response(R"({"success":1})"));
  EXPECT_FALSE(parse_two_factor_verify_response(R"([true,true,null,1])"));
}

// ---- The status check against the fake platform -----------------------------------

class TwoFactorCheckTest : public test::SignInServerTest {
 protected:
  // A token the fake platform issued through the code exchange.
  std::string issue_access_token() const {
    const std::string code = authorize(kVerifier);
    auto tokens = exchange_authorization_code(client(), config(), code, kVerifier);
    EXPECT_TRUE(tokens) << (tokens ? "" : failure_texts(tokens.error()));
    return tokens ? std::string(tokens->access_token.view()) : std::string();
  }

  std::expected<SafeUser, AuthFailure> check(std::string_view token,
                                             const std::optional<SafeUser>& known = std::nullopt) const {
    return check_two_factor_status(client(), config(), token, known);
  }

  // Answers the next check with `body` (status 200) and runs it.
  std::expected<SafeUser, AuthFailure> check_answer(std::string body, const std::optional<SafeUser>& known = std::nullopt) const {
    script({.route = "/security/2fa/check", .body = std::move(body)});
    return check("at-scripted", known);
  }

  static AuthTraceEntry last_trace() { return sign_in_trace().snapshot().back(); }
};

TEST_F(TwoFactorCheckTest, VerifiedTokenGivesTheAccountProfile) {
  const std::string token = issue_access_token();
  const auto user = check(token);
  ASSERT_TRUE(user) << failure_texts(user.error());
  const SafeUser expected{"42",
                          "Test Merchant",
                          "merchant@example.test",
                          server().origin() + "/users/42/profile/avatar/small",
                          false,
                          true,
                          false};
  EXPECT_EQ(*user, expected);

  const AuthTraceEntry entry = last_trace();
  EXPECT_EQ(entry.request, "GET /security/2fa/check");
  EXPECT_EQ(entry.token, token_fingerprint(token));
  EXPECT_EQ(entry.http_status, 200);
  EXPECT_EQ(entry.note, "has_2fa=false user=present");
}

TEST_F(TwoFactorCheckTest, OwedSecondFactorIsSignalledThenTheVerifiedAnswerSetsTheFlag) {
  set_account(R"({"two_factor": true, "user": {"id": 42, "name": "Ada", "has_2fa": false}})");
  const std::string token = issue_access_token();

  const auto owed = check(token);
  ASSERT_FALSE(owed);
  const AuthFailure expected{AuthErrorCode::TwoFactorRequired,
                             "two_factor_check",
                             "authentication_response_error",
                             "Quorvane returned a response that could not complete authentication.",
                             200,
                             "application/json",
                             std::nullopt,
                             std::nullopt};
  EXPECT_EQ(owed.error(), expected);
  EXPECT_EQ(last_trace().note, "has_2fa=true user=absent");

  // The platform accepts the second factor for this token.
  http::Request verify;
  verify.method = http::Method::Post;
  verify.url = server().url("/auth/2fa");
  verify.headers.add("Content-Type", "application/json");
  with_bearer_auth(verify, token);
  verify.body = R"({"code":"123456"})";
  ASSERT_EQ(client().send(verify)->status, 200);

  const auto user = check(token);
  ASSERT_TRUE(user) << failure_texts(user.error());
  EXPECT_EQ(user->name, "Ada");
  EXPECT_TRUE(user->two_factor_enabled) << "the answer's has_2fa wins over the user object's";
  EXPECT_EQ(last_trace().note, "has_2fa=true user=present");
}

TEST_F(TwoFactorCheckTest, RepliesMapToTheirFailures) {
  const std::string user42 = R"({"id":42})";
  struct Case {
    const char* name;
    NextReply reply;
    AuthErrorCode code;
    const char* response_kind;
    const char* note;
  };
  const Case cases[] = {
      {"429", {.status = 429, .body = "{}", .headers = {{"Retry-After", "5"}}}, AuthErrorCode::RateLimited,
       "rate_limited", "RateLimited"},
      {"401", {.status = 401, .body = "{}"}, AuthErrorCode::NotAuthenticated, "authorization_rejected",
       "NotAuthenticated"},
      {"403", {.status = 403, .body = "{}"}, AuthErrorCode::Server, "unexpected_http_status", "Server"},
      {"302", {.status = 302, .body = "", .headers = {{"Location", "/login"}}}, AuthErrorCode::Server,
       "unexpected_http_status", "Server"},
      {"500", {.status = 500, .body = "oops", .content_type = "text/plain"}, AuthErrorCode::Server,
       "unexpected_http_status", "Server"},
      {"empty object", {.body = "{}"}, AuthErrorCode::InvalidResponse, "invalid_response_body",
       "has_2fa=false user=absent"},
      {"has_2fa false only", {.body = R"({"has_2fa":false})"}, AuthErrorCode::InvalidResponse,
       "invalid_response_body", "has_2fa=false user=absent"},
      {"user without an id", {.body = R"({"has_2fa":false,"user":{"name":"x"}})"},
       AuthErrorCode::InvalidResponse, "invalid_response_body", "has_2fa=false user=present"},
      {"HTML", {.body = "<html></html>", .content_type = "text/html"}, AuthErrorCode::InvalidResponse,
       "invalid_response_body", "InvalidResponse"},
      {"duplicate key", {.body = R"({"has_2fa":true,"has_2fa":true})"}, AuthErrorCode::InvalidResponse,
       "invalid_response_body", "InvalidResponse"},
      {"body past the cap", {.body = R"({"user":)" + user42 + "}", .pad_to = 262145},
       AuthErrorCode::InvalidResponse, "invalid_response_body", "InvalidResponse"},
      {"streamed body past the cap", {.body = R"({"user":)" + user42 + "}", .pad_to = 262145, .chunked = true},
       AuthErrorCode::InvalidResponse, "invalid_response_body", "InvalidResponse"},
      {"body broken off", {.body = R"({"user":)" + user42 + "}", .declare_length = 5000},
       AuthErrorCode::Network, "response_body_error", "Network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextReply reply = c.reply;
    reply.route = "/security/2fa/check";
    script(reply);
    const auto result = check("at-scripted");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, c.code);
    EXPECT_EQ(result.error().stage, "two_factor_check");
    EXPECT_EQ(result.error().response_kind, c.response_kind);
    EXPECT_EQ(result.error().detail, reply_failure_kind(c.code).detail);
    EXPECT_EQ(result.error().http_status, c.reply.status);
    EXPECT_EQ(result.error().attempts, 1);
    EXPECT_EQ(last_trace().note, c.note);
    EXPECT_EQ(last_trace().token, token_fingerprint("at-scripted"));
  }
}

TEST_F(TwoFactorCheckTest, AnswerOfExactlyTheCapIsRead) {
  const auto user = check_answer(R"({"has_2fa":false,"user":{"id":"u-1"}})");
  ASSERT_TRUE(user);
  script({.route = "/security/2fa/check", .body = R"({"has_2fa":false,"user":{"id":"u-1"}})", .pad_to = 262144});
  EXPECT_TRUE(check("at-scripted"));
}

TEST_F(TwoFactorCheckTest, KnownUserFillsWhatTheAnswerLeavesOut) {
  const SafeUser known{"42", "Stored Name", "stored@example.test", "https://old.example/a.png", true, true, true};

  const auto partial = check_answer(R"({"has_2fa":false,"user":{"id":42}})", known);
  ASSERT_TRUE(partial) << failure_texts(partial.error());
  const SafeUser filled{"42",  "Stored Name", "stored@example.test", server().origin() + "/users/42/profile/avatar/small",
                        true, true,          false};
  EXPECT_EQ(*partial, filled);

  // Keys that are present decide, even with unusable values.
  const auto present = check_answer(
      R"({"has_2fa":true,"user":{"id":"42","name":"","email":null,"premium":"no","email_verified_at":null}})",
      known);
  ASSERT_TRUE(present) << failure_texts(present.error());
  EXPECT_FALSE(present->name);
  EXPECT_FALSE(present->email);
  EXPECT_FALSE(present->premium);
  EXPECT_FALSE(present->email_verified);
  EXPECT_TRUE(present->two_factor_enabled);

  const auto other = check_answer(R"({"has_2fa":false,"user":{"id":43,"name":"x"}})", known);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().code, AuthErrorCode::InvalidResponse);
  EXPECT_EQ(other.error().attempts, 1);
}

TEST_F(TwoFactorCheckTest, UnknownTokenIsRejectedAndNeverEchoed) {
  const std::string token = "at-not-issued-by-the-platform";
  const auto result = check(token);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code, AuthErrorCode::NotAuthenticated);
  EXPECT_EQ(result.error().http_status, 401);
  EXPECT_EQ(failure_texts(result.error()).find(token), std::string::npos);
  for (const AuthTraceEntry& entry : sign_in_trace().snapshot()) {
    EXPECT_EQ(entry.token.find("not-issued"), std::string::npos);
    EXPECT_EQ(entry.note.find("not-issued"), std::string::npos);
  }
}

TEST_F(TwoFactorCheckTest, NoRequestWithoutARouteAndNoTraceWithoutAReply) {
  auth::AuthConfig broken = config();
  broken.api_origin = "not a url";
  const std::size_t traced = sign_in_trace().snapshot().size();
  const auto unbuilt = check_two_factor_status(client(), broken, "at", std::nullopt);
  ASSERT_FALSE(unbuilt);
  const AuthFailure local{AuthErrorCode::Configuration,
                          "two_factor_check",
                          "local_error",
                          "The Quorvane two-factor status endpoint could not be constructed.",
                          std::nullopt,
                          std::nullopt,
                          std::nullopt,
                          std::nullopt};
  EXPECT_EQ(unbuilt.error(), local);
  EXPECT_EQ(counter("/security/2fa/check"), 0);

  // A loopback port that was free a moment ago: nothing listens there.
  const std::uint16_t closed_port = test::free_loopback_port();
  ASSERT_NE(closed_port, 0);
  auth::AuthConfig closed = config();
  closed.api_origin = "https://127.0.0.1:" + std::to_string(closed_port) + "/";
  const auto unreachable = check_two_factor_status(client(), closed, "at", std::nullopt);
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().code, AuthErrorCode::Network);
  EXPECT_EQ(unreachable.error().response_kind, "connection_failed");
  EXPECT_EQ(unreachable.error().attempts, 1);
  EXPECT_FALSE(unreachable.error().http_status);
  EXPECT_EQ(sign_in_trace().snapshot().size(), traced);
}

}  // namespace
}  // namespace qv::auth
