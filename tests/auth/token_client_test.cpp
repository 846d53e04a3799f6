#include "auth/token_client.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "auth/auth_trace.h"
#include "auth/scope_text.h"
#include "loopback_client.h"
#include "sign_in_server.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using test::NextReply;
using test::SignInServerTest;

constexpr std::string_view kVerifier = "dBjftJeZ4CVP-mJ92K9vZ1Nb4kEGTEYsUf0OxTrqrcqLGjr8cvqHi";

PlatformReply reply(int status, std::string body, BodyState state = BodyState::Complete) {
  PlatformReply out;
  out.status = static_cast<std::uint16_t>(status);
  out.headers.add("Content-Type", "application/json");
  out.body = SecretText(body);
  out.body_state = state;
  return out;
}

std::string token_body(std::string_view members) {
  return "{\"access_token\":\"at-1\"" + std::string(members.empty() ? "" : ",") + std::string(members) + "}";
}

std::string repeated(char c, std::size_t n) { return std::string(n, c); }

SecretText secret(std::string_view text) { return SecretText(text); }

std::string name_of(AuthErrorCode code) { return std::string(auth_error_member_name(code)); }

// Every text of a failure, for checks that no credential leaks into one.
std::string failure_texts(const AuthFailure& failure) {
  return failure.stage + "|" + failure.response_kind + "|" + failure.detail + "|" +
         failure.content_type.value_or("") + "|" + failure.request_id.value_or("");
}

std::string trace_texts() {
  std::string out;
  for (const AuthTraceEntry& entry : sign_in_trace().snapshot()) {
    out += entry.request + "|" + entry.token + "|" + entry.note + "\n";
  }
  return out;
}

// ---- Requests -------------------------------------------------------------------

TEST(TokenRequestTest, CodeExchangeSendsTheFiveFormPairsInOrder) {
  auth::AuthConfig config;
  config.client_id = "client id";
  config.redirect_uri = "http://127.0.0.1:43821/oauth/callback";
  config.token_url = "https://auth.example/oauth/token";
  const SensitiveRequest request = code_exchange_request(config, "c+/=&é", "v~.-_");
  EXPECT_EQ(request.request.method, http::Method::Post);
  EXPECT_EQ(request.request.url, "https://auth.example/oauth/token");
  EXPECT_EQ(request.request.headers.get("Accept"), "application/json");
  EXPECT_EQ(request.request.headers.get("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(request.request.body,
            "grant_type=authorization_code&client_id=client+id"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A43821%2Foauth%2Fcallback"
            "&code=c%2B%2F%3D%26%C3%A9&code_verifier=v%7E.-_");
  EXPECT_EQ(request.request.max_response_bytes, kMaxReplyBodyBytes);
  EXPECT_FALSE(request.request.follow_redirects);
}

TEST(TokenRequestTest, RefreshSendsTheThreeFormPairsInOrder) {
  auth::AuthConfig config;
  config.client_id = "cid";
  config.token_url = "https://auth.example/oauth/token";
  const SensitiveRequest request = refresh_request(config, "rt/1");
  EXPECT_EQ(request.request.body, "grant_type=refresh_token&client_id=cid&refresh_token=rt%2F1");
  EXPECT_EQ(request.request.headers.get("Accept"), "application/json");
}

TEST(TokenRequestTest, BearerHeaderReplacesAnyEarlierOne) {
  http::Request request;
  with_bearer_auth(request, "first");
  with_bearer_auth(request, "second");
  EXPECT_EQ(request.headers.get_all("authorization"), std::vector<std::string_view>{"Bearer second"});
}

TEST(TokenRequestTest, MovedRequestLeavesNoCredentialBehind) {
  auth::AuthConfig config;
  config.token_url = "https://auth.example/oauth/token";
  SensitiveRequest source = refresh_request(config, "short");
  with_bearer_auth(source.request, "tok");
  SensitiveRequest target = std::move(source);
  EXPECT_NE(target.request.body.find("short"), std::string::npos);
  EXPECT_EQ(source.request.body.find("short"), std::string::npos);
  EXPECT_EQ(source.request.headers.get("Authorization")->find("tok"), std::string_view::npos);
}

// ---- Reading token replies ------------------------------------------------------

TEST(ReadTokenResponseTest, AcceptsAFullReplyAsReceived) {
  const auto response = read_token_response(
      reply(200, R"({"access_token":"at-1","token_type":"bearer","scope":"b a","refresh_token":"rt-1",)"
                 R"("expires_in":3600,"extra":[1,{"x":null}]})"));
  ASSERT_TRUE(response) << name_of(response.error());
  EXPECT_EQ(response->access_token.view(), "at-1");
  EXPECT_EQ(response->token_type, "bearer");
  EXPECT_EQ(response->scope, "b a");
  ASSERT_TRUE(response->refresh_token);
  EXPECT_EQ(response->refresh_token->view(), "rt-1");
  EXPECT_EQ(response->expires_in, 3600);
}

TEST(ReadTokenResponseTest, SuccessBodyRules) {
  struct Case {
    const char* name;
    std::string body;
    bool accepted;
  };
  const Case cases[] = {
      {"no token_type means Bearer", token_body(""), true},
      {"token type in capitals", token_body(R"("token_type":"BEARER")"), true},
      {"token type with a trailing blank", token_body(R"("token_type":"Bearer ")"), false},
      {"another token type", token_body(R"("token_type":"mac")"), false},
      {"null token type", token_body(R"("token_type":null)"), false},
      {"largest lifetime", token_body(R"("expires_in":31536000)"), true},
      {"zero lifetime", token_body(R"("expires_in":0)"), false},
      {"lifetime past a year", token_body(R"("expires_in":31536001)"), false},
      {"negative lifetime", token_body(R"("expires_in":-1)"), false},
      {"fractional lifetime", token_body(R"("expires_in":1.5)"), false},
      {"lifetime as text", token_body(R"("expires_in":"3600")"), false},
      {"lifetime beyond 64 bits", token_body(R"("expires_in":99999999999999999999)"), false},
      {"null lifetime is none", token_body(R"("expires_in":null)"), true},
      {"longest access token", R"({"access_token":")" + repeated('a', 16384) + "\"}", true},
      {"access token too long", R"({"access_token":")" + repeated('a', 16385) + "\"}", false},
      {"empty access token", R"({"access_token":""})", false},
      {"no access token", R"({"token_type":"Bearer"})", false},
      {"null access token", R"({"access_token":null})", false},
      {"access token as number", R"({"access_token":5})", false},
      {"longest refresh token", token_body("\"refresh_token\":\"" + repeated('r', 16384) + "\""), true},
      {"refresh token too long", token_body("\"refresh_token\":\"" + repeated('r', 16385) + "\""), false},
      {"empty refresh token", token_body(R"("refresh_token":"")"), false},
      {"null refresh token is none", token_body(R"("refresh_token":null)"), true},
      {"scope as number", token_body(R"("scope":1)"), false},
      {"key given twice", R"({"access_token":"a","access_token":"b"})", false},
      {"unknown key given twice", token_body(R"("x":1,"x":2)"), false},
      {"text after the object", token_body("") + "x", false},
      {"white space around the object", " \n" + token_body("") + " \n", true},
      {"an array", R"(["at-1"])", false},
      {"not JSON", "<html></html>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = read_token_response(reply(200, c.body));
    if (c.accepted) {
      EXPECT_TRUE(response) << name_of(response.error());
    } else {
      ASSERT_FALSE(response);
      EXPECT_EQ(response.error(), AuthErrorCode::InvalidResponse);
    }
  }
}

TEST(ReadTokenResponseTest, StatusesAndBodiesMapToTheirCodes) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    BodyState state;
    AuthErrorCode code;
  };
  const Case cases[] = {
      {"400 invalid_grant", 400, R"({"error":"invalid_grant","error_description":"x"})",
       BodyState::Complete, AuthErrorCode::NotAuthenticated},
      {"400 other error", 400, R"({"error":"invalid_request"})", BodyState::Complete, AuthErrorCode::Server},
      {"400 error in capitals", 400, R"({"error":"INVALID_GRANT"})", BodyState::Complete,
       AuthErrorCode::Server},
      {"400 empty object", 400, "{}", BodyState::Complete, AuthErrorCode::Server},
      {"400 null error", 400, R"({"error":null})", BodyState::Complete, AuthErrorCode::Server},
      {"400 error not text", 400, R"({"error":5})", BodyState::Complete, AuthErrorCode::InvalidResponse},
      {"400 HTML", 400, "<html>bad</html>", BodyState::Complete, AuthErrorCode::InvalidResponse},
      {"400 text after the object", 400, R"({"error":"invalid_grant"} x)", BodyState::Complete,
       AuthErrorCode::InvalidResponse},
      {"400 too large", 400, "", BodyState::TooLarge, AuthErrorCode::InvalidResponse},
      {"400 broken off", 400, "", BodyState::Unreadable, AuthErrorCode::Network},
      {"401 with a token body", 401, token_body(""), BodyState::Complete, AuthErrorCode::NotAuthenticated},
      {"401 too large", 401, "", BodyState::TooLarge, AuthErrorCode::NotAuthenticated},
      {"429", 429, "", BodyState::Complete, AuthErrorCode::RateLimited},
      {"302", 302, "", BodyState::Complete, AuthErrorCode::Server},
      {"403", 403, token_body(""), BodyState::Complete, AuthErrorCode::Server},
      {"503", 503, "", BodyState::Unreadable, AuthErrorCode::Server},
      {"200 too large", 200, "", BodyState::TooLarge, AuthErrorCode::InvalidResponse},
      {"200 broken off", 200, "", BodyState::Unreadable, AuthErrorCode::Network},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = read_token_response(reply(c.status, c.body, c.state));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error(), c.code);
  }
  EXPECT_TRUE(read_token_response(reply(201, token_body(""))));
}

// ---- Token sets and granted scopes -------------------------------------------------

TEST(TokenSetTest, ExpiryAndScopeFollowTheReply) {
  TokenResponse response;
  response.access_token = secret("at");
  response.token_type = "BEARER";
  response.refresh_token = secret("rt");
  response.expires_in = 3600;
  response.scope = " b  a b";
  const auto set = token_set_from_response(response, 1'700'000'000);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->expires_at, 1'700'003'600);
  EXPECT_EQ(set->scope, "a b");
  EXPECT_EQ(set->access_token.view(), "at");
  EXPECT_EQ(set->token_type, "BEARER");
  EXPECT_EQ(set->refresh_token, secret("rt"));

  response.expires_in.reset();
  response.scope.reset();
  const auto bare = token_set_from_response(response, 1'700'000'000);
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->expires_at);
  EXPECT_FALSE(bare->scope);

  const auto now = token_set_from_response(TokenResponse{secret("at"), "Bearer", {}, {}, 60});
  ASSERT_TRUE(now);
  EXPECT_NEAR(static_cast<double>(*now->expires_at),
              static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count() +
                                  60),
              5.0);
}

TEST(TokenSetTest, UnusableScopeOrExpiryIsInvalid) {
  for (const std::string& scope : std::vector<std::string>{"", "   ", "a\"b", "a\tb", std::string(129, 's')}) {
    SCOPED_TRACE(scope);
    TokenResponse response{secret("at"), "Bearer", scope, {}, {}};
    EXPECT_EQ(token_set_from_response(response, 0).error(), AuthErrorCode::InvalidResponse);
  }
  TokenResponse late{secret("at"), "Bearer", {}, {}, 10};
  EXPECT_EQ(token_set_from_response(late, std::numeric_limits<std::int64_t>::max() - 5).error(),
            AuthErrorCode::InvalidResponse);
}

TEST(GrantedScopesTest, RequiredReadScopesMustBeGranted) {
  const auth::AuthConfig config = test::sign_in_config("https://auth.example");
  const std::string reads = test::join_scopes(auth::kReadScopes);

  // No scope in the reply: everything requested was granted.
  const auto requested = validate_granted_scopes(config, std::nullopt);
  ASSERT_TRUE(requested);
  EXPECT_EQ(*requested, normalize_scope_text(*parse_scope_set(config.requested_scope_text)));

  const auto normalized = validate_granted_scopes(config, "zz " + reads + " " + reads);
  ASSERT_TRUE(normalized);
  EXPECT_EQ(*normalized, normalize_scope_text(*parse_scope_set(reads + " zz")));

  const std::string missing_one = test::join_scopes(auth::kReadScopes.subspan(1));
  EXPECT_EQ(validate_granted_scopes(config, missing_one).error(), AuthErrorCode::InvalidResponse);
  EXPECT_EQ(validate_granted_scopes(config, "").error(), AuthErrorCode::InvalidResponse);
  EXPECT_EQ(validate_granted_scopes(config, reads + " \"q\"").error(), AuthErrorCode::InvalidResponse);

  auth::AuthConfig broken = config;
  broken.required_scope_text = "";
  EXPECT_EQ(validate_granted_scopes(broken, reads).error(), AuthErrorCode::Configuration);
}

// ---- Diagnostics -------------------------------------------------------------------

TEST(ResponseDiagnosticsTest, ContentTypeIsClassified) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Application/JSON; charset=UTF-8", "application/json"},
      {"application/problem+json", "application/problem+json"},
      {"text/html;charset=utf-8", "text/html"},
      {" text/plain ", "text/plain"},
      {"application/json-patch+json", "other"},
      {"", "other"},
      {"; charset=utf-8", "other"},
      {"application/json\x01", std::nullopt},
      {"text/html; q=\xC3\xA9", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("(none)"));
    http::Headers headers;
    if (c.header) headers.add("Content-Type", *c.header);
    const ResponseDiagnostics diagnostics = response_diagnostics(418, headers);
    EXPECT_EQ(diagnostics.http_status, 418);
    EXPECT_EQ(diagnostics.content_type, c.expected);
  }
}

TEST(ResponseDiagnosticsTest, RequestIdComesFromTheFirstQualifyingHeader) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"x-request-id", {{"X-Request-Id", "req-1"}, {"CF-Ray", "ray-1"}}, "req-1"},
      {"asterisk falls back to cf-ray", {{"x-request-id", "req*1"}, {"cf-ray", "8a1b2c-AMS"}}, "8a1b2c-AMS"},
      {"trimmed", {{"x-request-id", "\t a+b/c:d;e=f_g.h \t"}}, "a+b/c:d;e=f_g.h"},
      {"longest", {{"x-request-id", std::string(128, 'r')}}, std::string(128, 'r')},
      {"too long", {{"x-request-id", std::string(129, 'r')}}, std::nullopt},
      {"blank only", {{"x-request-id", "   "}}, std::nullopt},
      {"non-ASCII", {{"x-request-id", "r\xC3\xA9q"}, {"cf-ray", "ok"}}, "ok"},
      {"neither qualifies", {{"x-request-id", "a*"}, {"cf-ray", "b<"}}, std::nullopt},
      {"none", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Headers headers;
    for (const auto& [name, value] : c.headers) headers.add(name, value);
    EXPECT_EQ(response_diagnostics(200, headers).request_id, c.expected);
  }
}

TEST(TransportFailureTest, ErrorKindsMapToResponseKinds) {
  struct Case {
    http::ErrorKind kind;
    int status;
    const char* response_kind;
  };
  const Case cases[] = {
      {http::ErrorKind::Timeout, 0, "timeout"},
      {http::ErrorKind::Timeout, 200, "timeout"},
      {http::ErrorKind::Connect, 0, "connection_failed"},
      {http::ErrorKind::Tls, 0, "connection_failed"},
      {http::ErrorKind::Transfer, 200, "response_body_error"},
      {http::ErrorKind::Transfer, 0, "transport_error"},
      {http::ErrorKind::Protocol, 0, "transport_error"},
      {http::ErrorKind::Cancelled, 0, "transport_error"},
      {http::ErrorKind::InvalidUrl, 0, "transport_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.response_kind);
    http::HttpError error;
    error.kind = c.kind;
    error.status = c.status;
    error.message = "secret-looking message";
    const AuthFailure failure = transport_failure("some_stage", error);
    EXPECT_EQ(failure.code, AuthErrorCode::Network);
    EXPECT_EQ(failure.stage, "some_stage");
    EXPECT_EQ(failure.response_kind, c.response_kind);
    EXPECT_FALSE(failure.detail.empty());
    EXPECT_EQ(failure.detail.find("secret"), std::string::npos);
    EXPECT_FALSE(failure.http_status || failure.content_type || failure.request_id || failure.attempts);
  }
}

// ---- Against the fake platform ------------------------------------------------------

using TokenClientTest = SignInServerTest;

TEST_F(TokenClientTest, CodeExchangeWithPkceAndRefreshRotation) {
  const std::string code = authorize(kVerifier, "profile backoffice:shop:read");
  ASSERT_FALSE(code.empty());
  const std::size_t traced = sign_in_trace().snapshot().size();

  const auto exchanged = exchange_authorization_code(client(), config(), code, kVerifier);
  ASSERT_TRUE(exchanged) << failure_texts(exchanged.error());
  EXPECT_EQ(exchanged->token_type, "Bearer");
  EXPECT_EQ(exchanged->scope, "profile backoffice:shop:read");
  EXPECT_EQ(exchanged->expires_in, 3600);
  ASSERT_TRUE(exchanged->refresh_token);

  // One entry more, unless earlier tests of this process filled the ring
  // (then the oldest made room); the last entry shows it is this one.
  const auto entries = sign_in_trace().snapshot();
  ASSERT_EQ(entries.size(), std::min(traced + 1, kSignInTraceCapacity));
  EXPECT_EQ(entries.back().request, "POST /oauth/token authorization_code");
  EXPECT_EQ(entries.back().token, token_fingerprint(exchanged->access_token.view()));
  EXPECT_EQ(entries.back().note, "ok");
  EXPECT_EQ(entries.back().http_status, 200);

  // The same code a second time: the platform's invalid_grant.
  const auto again = exchange_authorization_code(client(), config(), code, kVerifier);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, AuthErrorCode::NotAuthenticated);
  EXPECT_EQ(again.error().stage, "token_exchange");
  EXPECT_EQ(again.error().response_kind, "authorization_rejected");
  EXPECT_EQ(again.error().http_status, 400);
  EXPECT_EQ(again.error().content_type, "application/json");
  EXPECT_EQ(again.error().attempts, 1);
  EXPECT_EQ(sign_in_trace().snapshot().back().note, "NotAuthenticated");
  EXPECT_EQ(sign_in_trace().snapshot().back().token, "-");

  const std::string first_refresh(exchanged->refresh_token->view());
  const auto refreshed = refresh_access_token(client(), config(), first_refresh);
  ASSERT_TRUE(refreshed) << name_of(refreshed.error());
  EXPECT_NE(refreshed->access_token, exchanged->access_token);
  EXPECT_EQ(sign_in_trace().snapshot().back().request, "POST /oauth/token refresh_token");
  EXPECT_EQ(sign_in_trace().snapshot().back().token, token_fingerprint(refreshed->access_token.view()));

  // The platform rotated the refresh token: the first one is spent.
  EXPECT_EQ(refresh_access_token(client(), config(), first_refresh).error(), AuthErrorCode::NotAuthenticated);
  ASSERT_TRUE(refreshed->refresh_token);
  EXPECT_TRUE(refresh_access_token(client(), config(), refreshed->refresh_token->view()));
  EXPECT_EQ(counter("refresh_token"), 3);
  EXPECT_EQ(counter("authorization_code"), 2);

  EXPECT_EQ(trace_texts().find(code), std::string::npos);
  EXPECT_EQ(trace_texts().find(exchanged->access_token.view()), std::string::npos);
  EXPECT_EQ(trace_texts().find(first_refresh), std::string::npos);
}

TEST_F(TokenClientTest, ExchangeIsRefusedForAnotherVerifierClientOrRedirect) {
  const std::string other_verifier(kVerifier.substr(1));
  struct Case {
    const char* name;
    std::string verifier;
    std::string client_id;
    std::string redirect_uri;
  };
  const Case cases[] = {
      {"other verifier", other_verifier, std::string(auth::kBuiltinClientId), std::string(auth::kBuiltinRedirectUri)},
      {"other client", std::string(kVerifier), "another-client", std::string(auth::kBuiltinRedirectUri)},
      {"other redirect URI", std::string(kVerifier), std::string(auth::kBuiltinClientId),
       "http://127.0.0.1:43822/oauth/callback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string code = authorize(kVerifier);
    auth::AuthConfig changed = config();
    changed.client_id = c.client_id;
    changed.redirect_uri = c.redirect_uri;
    const auto result = exchange_authorization_code(client(), changed, code, c.verifier);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, AuthErrorCode::NotAuthenticated);
    // A refused code is spent: the right verifier cannot use it afterwards.
    EXPECT_FALSE(exchange_authorization_code(client(), config(), code, kVerifier));
  }
}

TEST_F(TokenClientTest, FaultRepliesMapToTheirCodes) {
  const std::string big_token = token_body("");
  struct Case {
    const char* name;
    NextReply reply;
    AuthErrorCode code;
  };
  const Case cases[] = {
      {"400 invalid_grant", {.status = 400, .body = R"({"error":"invalid_grant"})"}, AuthErrorCode::NotAuthenticated},
      {"400 other error", {.status = 400, .body = R"({"error":"invalid_scope"})"}, AuthErrorCode::Server},
      {"400 HTML", {.status = 400, .body = "<html></html>", .content_type = "text/html"},
       AuthErrorCode::InvalidResponse},
      {"401", {.status = 401, .body = "{}"}, AuthErrorCode::NotAuthenticated},
      {"401 with a body past the cap", {.status = 401, .body = "{}", .pad_to = 300000},
       AuthErrorCode::NotAuthenticated},
      {"429 with Retry-After", {.status = 429, .body = "{}", .headers = {{"Retry-After", "30"}}},
       AuthErrorCode::RateLimited},
      {"302", {.status = 302, .body = "", .headers = {{"Location", "https://elsewhere.example/"}}},
       AuthErrorCode::Server},
      {"500", {.status = 500, .body = "oops", .content_type = "text/plain"}, AuthErrorCode::Server},
      {"body of exactly the cap", {.status = 200, .body = big_token, .pad_to = 262144}, AuthErrorCode{}},
      {"declared body past the cap", {.status = 200, .body = big_token, .pad_to = 262145},
       AuthErrorCode::InvalidResponse},
      {"streamed body past the cap", {.status = 200, .body = big_token, .pad_to = 262145, .chunked = true},
       AuthErrorCode::InvalidResponse},
      {"body broken off", {.status = 200, .body = big_token, .declare_length = 4000}, AuthErrorCode::Network},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextReply scripted = c.reply;
    scripted.route = "/oauth/token";
    script(scripted);
    const auto refreshed = refresh_access_token(client(), config(), "rt-unused");
    const auto entry = sign_in_trace().snapshot().back();
    EXPECT_EQ(entry.http_status, c.reply.status);
    if (c.code == AuthErrorCode{}) {
      EXPECT_TRUE(refreshed) << name_of(refreshed.error());
      EXPECT_EQ(entry.note, "ok");
      continue;
    }
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error(), c.code);
    EXPECT_EQ(entry.note, auth_error_member_name(c.code));
    EXPECT_EQ(entry.token, "-");
  }
}

TEST_F(TokenClientTest, ExchangeFailureCarriesTheReplyDiagnosticsAndNoSecrets) {
  const std::string code = authorize(kVerifier);
  script({.route = "/oauth/token",
          .status = 429,
          .body = R"({"error":"slow_down","code":")" + code + "\"}",
          .headers = {{"Retry-After", "30"}, {"X-Request-Id", "req-77"}},
          .content_type = "application/problem+json; charset=utf-8"});
  const auto result = exchange_authorization_code(client(), config(), code, kVerifier);
  ASSERT_FALSE(result);
  const AuthFailure expected{AuthErrorCode::RateLimited,
                             "token_exchange",
                             "rate_limited",
                             "Quorvane returned a rate-limit response for the authentication request.",
                             429,
                             "application/problem+json",
                             "req-77",
                             1};
  EXPECT_EQ(result.error(), expected);
  EXPECT_EQ(failure_texts(result.error()).find(code), std::string::npos);
  EXPECT_EQ(failure_texts(result.error()).find(kVerifier), std::string::npos);
}

TEST_F(TokenClientTest, NoReplyIsATransportFailureWithoutTrace) {
  // A loopback port that was free a moment ago: nothing listens there.
  const std::uint16_t closed_port = test::free_loopback_port();
  ASSERT_NE(closed_port, 0);
  auth::AuthConfig closed = config();
  closed.token_url = "https://127.0.0.1:" + std::to_string(closed_port) + "/oauth/token";

  auth::AuthConfig stalled = config();
  stalled.token_url = server().url("/stall?at=headers&seconds=10");
  const http::Client impatient = client_with_timeouts(2s, 300ms);

  struct Case {
    const char* name;
    const http::Client& client;
    const auth::AuthConfig& config;
    const char* response_kind;
  };
  const Case cases[] = {
      {"connection refused", client(), closed, "connection_failed"},
      {"time-out", impatient, stalled, "timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t traced = sign_in_trace().snapshot().size();
    const auto exchanged = exchange_authorization_code(c.client, c.config, "code", kVerifier);
    ASSERT_FALSE(exchanged);
    EXPECT_EQ(exchanged.error().code, AuthErrorCode::Network);
    EXPECT_EQ(exchanged.error().stage, "token_exchange");
    EXPECT_EQ(exchanged.error().response_kind, c.response_kind);
    EXPECT_EQ(exchanged.error().attempts, 1);
    EXPECT_FALSE(exchanged.error().http_status);
    EXPECT_EQ(refresh_access_token(c.client, c.config, "rt").error(), AuthErrorCode::Network);
    EXPECT_EQ(sign_in_trace().snapshot().size(), traced);
  }
}

TEST_F(TokenClientTest, CancelledRequestIsNoReply) {
  std::stop_source stop;
  stop.request_stop();
  const std::size_t traced = sign_in_trace().snapshot().size();
  EXPECT_EQ(refresh_access_token(client(), config(), "rt", stop.get_token()).error(), AuthErrorCode::Network);
  EXPECT_EQ(sign_in_trace().snapshot().size(), traced);
  EXPECT_EQ(counter("refresh_token"), 0);
}

}  // namespace
}  // namespace qv::auth
