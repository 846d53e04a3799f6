/*
 * Checks how each outcome of sending a feedback report becomes either a receipt or a
 * FeedbackError, without any network. A response is judged by a known server code in its body
 * first, then by the two-factor message, then by its HTTP status; a success status also needs a
 * complete confirmation in the body. Transport and sign-in failures have their own mappings. The
 * last tests cover what comes before sending: the account and scope check, the form parts and the
 * endpoint.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "feedback/feedback_submit.h"

namespace qv::feedback {
namespace {

using Code = FeedbackErrorCode;

// Sent with a report and returned in the receipt as clientRequestId.
constexpr std::string_view kRequestId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Comparing codes as text makes a failed check print the code's name rather than a bare number.
std::string code_of(const FeedbackError& error) { return std::string(feedback_error_code_text(error.code)); }

// Gives null when the error carries another kind of detail or none, so a caller checks before
// reading. The pointer refers into the error, which has to outlive it.
const ResponseDetail* response_of(const FeedbackError& error) { return std::get_if<ResponseDetail>(&error.detail); }

TEST(FeedbackStatusTest, StatusTable) {
  struct Case {
    int status;
    std::optional<Code> code;  // none: success
  };
  // Of the 2xx statuses only 200 and 201 count as success; 202 and 204 do not confirm a report.
  // 404 is grouped with the 5xx range as an unavailable service. A status without a meaning of its
  // own, such as 418 or 600, is an invalid response.
  const Case cases[] = {
      {200, std::nullopt},
      {201, std::nullopt},
      {100, Code::InvalidResponse},
      {202, Code::InvalidResponse},
      {204, Code::InvalidResponse},
      {302, Code::InvalidResponse},
      {399, Code::InvalidResponse},
      {400, Code::InvalidRequest},
      {411, Code::InvalidRequest},
      {415, Code::InvalidRequest},
      {422, Code::InvalidRequest},
      {401, Code::Unauthorized},
      {403, Code::Forbidden},
      {404, Code::ServiceUnavailable},
      {409, Code::IdempotencyConflict},
      {413, Code::ImageTooLarge},
      {429, Code::RateLimited},
      {418, Code::InvalidResponse},
      {500, Code::ServiceUnavailable},
      {599, Code::ServiceUnavailable},
      {600, Code::InvalidResponse},
  };
  for (const Case& c : cases) {
    const auto mapped = map_feedback_status(c.status);
    EXPECT_EQ(mapped.has_value(), !c.code) << c.status;
    // The check above has already reported a mismatch and lets the loop go on, so the error is
    // read only where there is one.
    if (c.code && !mapped) {
      EXPECT_EQ(feedback_error_code_text(mapped.error()), feedback_error_code_text(*c.code)) << c.status;
    }
  }
}

TEST(FeedbackServerErrorTest, ServerCodesUnderAnyStatus) {
  struct Case {
    int status;
    std::string body;
    Code code;
    // A code that is not on the known list, or is not text, is reported as "unknown" instead of
    // being passed on. Matching is case-sensitive: "Rate_Limited" is unknown, and under status 429
    // the answer is RateLimited only because of the status.
    std::string server_code;
    // Tells whether the body parsed as JSON, not whether it was useful: "null" is Json, an empty
    // body is NonJson.
    ResponseFormat format;
  };
  // A code such as rate_limited decides even under status 200. A code such as forbidden is
  // reported but leaves the answer to the status; under 200 it gives InvalidResponse despite
  // "success":true, since a body with an error code confirms nothing. The two-factor message
  // counts only in the "message" member: the same text in a top-level array is ignored, and so is
  // one with a capital G.
  const std::vector<Case> cases = {
      {403, R"({"error_code":"insufficient_scope"})", Code::ScopeNotGranted, "insufficient_scope", ResponseFormat::Json},
      {403, R"({"error_code":"email_not_verified"})", Code::EmailNotVerified, "email_not_verified", ResponseFormat::Json},
      {409, R"({"error_code":"idempotency_conflict"})", Code::IdempotencyConflict, "idempotency_conflict",
       ResponseFormat::Json},
      {422, R"({"error_code":"validation_failed","message":"x"})", Code::InvalidRequest, "validation_failed",
       ResponseFormat::Json},
      {403, R"({"error_code":"account_disabled"})", Code::AccountDisabled, "account_disabled", ResponseFormat::Json},
      {403, R"({"error_code":"shop_required"})", Code::ShopRequired, "shop_required", ResponseFormat::Json},
      {413, R"({"error_code":"payload_too_large"})", Code::ImageTooLarge, "payload_too_large", ResponseFormat::Json},
      {403, R"({"error_code":"two_factor_required"})", Code::TwoFactorRequired, "two_factor_required",
       ResponseFormat::Json},
      {200, R"({"error_code":"rate_limited"})", Code::RateLimited, "rate_limited", ResponseFormat::Json},
      {503, R"({"error_code":"feedback_unavailable"})", Code::ServiceUnavailable, "feedback_unavailable",
       ResponseFormat::Json},
      // Reported as they are, answered by the status.
      {401, R"({"error_code":"unauthenticated"})", Code::Unauthorized, "unauthenticated", ResponseFormat::Json},
      {403, R"({"error_code":"forbidden"})", Code::Forbidden, "forbidden", ResponseFormat::Json},
      {405, R"({"error_code":"method_not_allowed"})", Code::InvalidResponse, "method_not_allowed", ResponseFormat::Json},
      {411, R"({"error_code":"length_required"})", Code::InvalidRequest, "length_required", ResponseFormat::Json},
      {415, R"({"error_code":"unsupported_media_type"})", Code::InvalidRequest, "unsupported_media_type",
       ResponseFormat::Json},
      {200, R"({"error_code":"forbidden","success":true})", Code::InvalidResponse, "forbidden", ResponseFormat::Json},
      // Unknown codes, or codes that are not text.
      {429, R"({"error_code":"Rate_Limited"})", Code::RateLimited, "unknown", ResponseFormat::Json},
      {500, R"({"error_code":7})", Code::ServiceUnavailable, "unknown", ResponseFormat::Json},
      // The two-factor message, as text or in an array, under any status.
      {401, R"({"message":"google2fa.required"})", Code::TwoFactorRequired, "unknown", ResponseFormat::Json},
      {200, R"({"message":["other","google2fa.error_messages.unknown"]})", Code::TwoFactorRequired, "unknown",
       ResponseFormat::Json},
      {401, R"({"message":"Google2fa.required"})", Code::Unauthorized, "unknown", ResponseFormat::Json},
      {401, R"(["google2fa.required"])", Code::Unauthorized, "unknown", ResponseFormat::Json},
      // A listed code wins over the message.
      {401, R"({"error_code":"rate_limited","message":"google2fa.required"})", Code::RateLimited, "rate_limited",
       ResponseFormat::Json},
      {502, "<html><body>Bad gateway</body></html>", Code::ServiceUnavailable, "unknown", ResponseFormat::NonJson},
      {302, "", Code::InvalidResponse, "unknown", ResponseFormat::NonJson},
      {201, "null", Code::InvalidResponse, "unknown", ResponseFormat::Json},
  };
  for (const Case& c : cases) {
    const auto mapped = map_feedback_server_error(c.status, c.body, kRequestId);
    // No body in this table may turn into a receipt, not even those under 200 and 201.
    ASSERT_FALSE(mapped) << c.status << " " << c.body;
    EXPECT_EQ(code_of(mapped.error()), feedback_error_code_text(c.code)) << c.status << " " << c.body;
    const ResponseDetail* detail = response_of(mapped.error());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->http_status, c.status);
    EXPECT_EQ(detail->server_code, c.server_code) << c.body;
    EXPECT_EQ(detail->format, c.format) << c.body;
    // Diagnostics need the response headers, which this function is not given.
    EXPECT_FALSE(detail->diagnostics);
  }
}

TEST(FeedbackServerErrorTest, SuccessBodyRules) {
  const std::string id = "9b2c3d4e-0000-4000-8000-00000000abcd";
  // The arguments are raw JSON, so a case can pass 1, null or 17 where another type is expected.
  // Strings have to bring their own quotes.
  const auto body = [&](std::string_view success, std::string_view replayed, std::string_view feedback_id,
                        std::string_view created_at) {
    return std::string(R"({"success":)") + std::string(success) + R"(,"replayed":)" + std::string(replayed) +
           R"(,"feedback":{"id":)" + std::string(feedback_id) + R"(,"created_at":)" + std::string(created_at) + "}}";
  };
  const std::string good_id = "\"" + id + "\"";
  const std::string good_at = "\"2024-05-01T09:30:13.000000Z\"";
  for (const int status : {200, 201}) {
    // Both values give a receipt, so a replayed report counts as received. The member must still
    // be a boolean: null is refused below.
    for (const std::string_view replayed : {"true", "false"}) {
      const auto receipt = map_feedback_server_error(status, body("true", replayed, good_id, good_at), kRequestId);
      ASSERT_TRUE(receipt) << status << replayed;
      EXPECT_EQ(receipt->id, id);
      EXPECT_EQ(receipt->client_request_id, kRequestId);
      // The receipt carries the server's id and the client's request id. created_at must be valid,
      // but it is not part of the output.
      EXPECT_EQ(serialize_feedback_receipt(*receipt),
                R"({"id":")" + id + R"(","clientRequestId":")" + std::string(kRequestId) + R"("})");
    }
  }
  // Each body breaks a rule: success must be the literal true, the id must be text in UUID form,
  // and the time must be a short, readable timestamp. The 41-byte time has the right shape and
  // fails for its length alone.
  const std::string bad_bodies[] = {
      body("false", "false", good_id, good_at),
      body("1", "false", good_id, good_at),
      body("true", "null", good_id, good_at),
      body("true", "false", "\"feedback-17\"", good_at),
      body("true", "false", "17", good_at),
      body("true", "false", good_id, "\"2024-05-01T09:30:13.00000000000000000000Z\""),  // 41 bytes
      body("true", "false", good_id, "\"yesterday\""),
      R"({"success":true,"replayed":false})",
      "",
      "not json",
  };
  for (const std::string& bad : bad_bodies) {
    // 201 alone would mean success, so each of these failures comes from the body.
    const auto mapped = map_feedback_server_error(201, bad, kRequestId);
    ASSERT_FALSE(mapped) << bad;
    EXPECT_EQ(mapped.error().code, Code::InvalidResponse) << bad;
  }
}

TEST(FeedbackServerErrorTest, TooLargeBodies) {
  // One byte over the limit. The status still picks the code.
  const auto over = map_feedback_server_error(500, std::string(kMaxFeedbackResponseBytes + 1, ' '), kRequestId);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().code, Code::ServiceUnavailable);
  // The body is nothing but spaces and would otherwise be NonJson, so the size is looked at before
  // the content.
  EXPECT_EQ(response_of(over.error())->format, ResponseFormat::TooLarge);
  // Builds the answer from the status alone, with no body at hand. 201 cannot count as success
  // here, because no confirmation was read, and becomes an invalid response; 429 keeps its own
  // meaning.
  EXPECT_EQ(serialize_feedback_error(too_large_response_error(201)),
            R"({"code":"feedback_invalid_response","message":"The server did not confirm this report. Your message )"
            R"(is still here; try again.","detail":{"httpStatus":201,"serverCode":"unknown","responseFormat":"too_large"}})");
  EXPECT_EQ(too_large_response_error(429).code, Code::RateLimited);
}

TEST(FeedbackDiagnosticsTest, HeadersAndBodies) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Filled by position: media type, encoding, body kind, server, elapsed time.
    ResponseDiagnostics expected;
  };
  // The length is given because the text contains zero bytes and would otherwise end at the first
  // one. The first two bytes are the gzip signature.
  const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
  // An absent header reads "missing"; one that is present but empty or not recognised reads
  // "other", as with the empty Server value. Parameters and versions are cut off, so
  // "nginx/1.25.3" becomes "nginx". An HTML body needs a complete tag name: "<htmlx>" and the
  // unfinished "<html" are both "other", while byte order marks and white space in front are
  // skipped. "application/+json" is not JSON because nothing stands before the suffix.
  const std::vector<Case> cases = {
      {{}, "", {"missing", "missing", "empty", "missing", 5}},
      {{{"Content-Type", "application/json"}}, " \t\r\n\f", {"json", "missing", "empty", "missing", 5}},
      {{{"Content-Type", " application/problem+json; charset=utf-8"}, {"Server", "nginx/1.25.3"}},
       R"({"a":1})",
       {"json", "missing", "json", "nginx", 5}},
      {{{"Content-Type", "application/+json"}}, "[]", {"other", "missing", "json", "missing", 5}},
      {{{"Content-Type", "TEXT/HTML; charset=UTF-8"}, {"Server", "cloudflare"}},
       "\xEF\xBB\xBF\xEF\xBB\xBF \n<!DOCTYPE HTML>",
       {"html", "missing", "html", "cloudflare", 5}},
      {{{"Content-Type", "application/xhtml+xml"}, {"Server", " Apache "}}, "<html/>", {"html", "missing", "html", "apache", 5}},
      {{{"Content-Type", "text/plain"}, {"Server", "envoy;v=1"}}, "<htmlx>", {"text", "missing", "other", "envoy", 5}},
      {{{"Content-Type", "image/png"}, {"Server", "Caddy"}}, "<html", {"other", "missing", "other", "other", 5}},
      {{{"Content-Encoding", " GZip "}}, gzip, {"missing", "gzip", "gzip", "missing", 5}},
      {{{"Content-Encoding", "x-gzip"}, {"Server", ""}}, "\xff\xfe", {"missing", "other", "other", "other", 5}},
      {{{"Content-Encoding", "br"}}, "plain", {"missing", "br", "other", "missing", 5}},
      // A header holding a byte outside visible ASCII reads as empty text.
      {{{"Content-Type", "application/json\x01"}, {"Server", "nginx\x7f"}, {"Content-Encoding", "zstd\x80"}},
       "{}",
       {"other", "other", "json", "other", 5}},
      {{{"Content-Type", "application/json\t"}}, "{}", {"json", "missing", "json", "missing", 5}},
  };
  for (const Case& c : cases) {
    http::Headers headers;
    for (const auto& [name, value] : c.headers) headers.add(name, value);
    const ResponseDiagnostics got = classify_feedback_response(headers, c.body, 5);
    EXPECT_EQ(got.media_type, c.expected.media_type) << c.body;
    EXPECT_EQ(got.encoding, c.expected.encoding) << c.body;
    EXPECT_EQ(got.body_kind, c.expected.body_kind) << c.body;
    EXPECT_EQ(got.server, c.expected.server) << c.body;
    // The time is handed through as given; classifying does not measure it.
    EXPECT_EQ(got.elapsed_ms, 5);
  }
}

TEST(FeedbackTransportTest, FailureKindsAndCodes) {
  struct Case {
    http::ErrorKind kind;
    // 0 means that no status had arrived. It separates a response that broke off from one that
    // never began: Transfer with 200 is a Body failure, Transfer with 0 a Network failure.
    int status;
    FailureKind expected;
  };
  // A timeout stays a timeout whether or not a status had arrived, and a refused redirect counts
  // as Network despite its 302.
  const Case cases[] = {
      {http::ErrorKind::Timeout, 0, FailureKind::Timeout},
      {http::ErrorKind::Timeout, 200, FailureKind::Timeout},
      {http::ErrorKind::Connect, 0, FailureKind::Connect},
      {http::ErrorKind::Tls, 0, FailureKind::Connect},
      {http::ErrorKind::AddressRefused, 0, FailureKind::Connect},
      {http::ErrorKind::InvalidRequest, 0, FailureKind::Request},
      {http::ErrorKind::InvalidUrl, 0, FailureKind::Request},
      {http::ErrorKind::Transfer, 200, FailureKind::Body},
      {http::ErrorKind::Protocol, 500, FailureKind::Body},
      {http::ErrorKind::Transfer, 0, FailureKind::Network},
      {http::ErrorKind::Redirect, 302, FailureKind::Network},
  };
  for (const Case& c : cases) {
    http::HttpError error;
    error.kind = c.kind;
    error.status = c.status;
    EXPECT_EQ(classify_failure_kind(error), c.expected) << http::error_kind_name(c.kind) << " " << c.status;
    const FeedbackError answer = classify_transport_error(error, FailureStage::Send, 12, std::nullopt);
    // Only a timeout has a code of its own. The other kinds share Network as their code.
    EXPECT_EQ(answer.code, c.expected == FailureKind::Timeout ? Code::Timeout : Code::Network);
  }
  // A sign-in that failed on the network is answered like a transport failure, with stage, kind
  // and time in the detail. The stage tells that the token refresh failed and not the sending of
  // the report.
  EXPECT_EQ(serialize_feedback_error(map_auth_failure(auth::AuthErrorCode::Network, FailureStage::Refresh, 40)),
            R"({"code":"feedback_network","message":"We could not confirm that Quorvane received your feedback. )"
            R"(Your message is still here; try again.","detail":{"stage":"refresh","failureKind":"network","elapsedMs":40}})");
}

TEST(FeedbackTransportTest, SignInFailures) {
  struct Case {
    auth::AuthErrorCode auth;
    Code code;
  };
  // The first three failures keep a specific answer the user can act on. The other four, from a
  // server error to a failing credential store, all come down to not being signed in.
  const Case cases[] = {
      {auth::AuthErrorCode::RateLimited, Code::RateLimited},
      {auth::AuthErrorCode::TwoFactorRequired, Code::TwoFactorRequired},
      {auth::AuthErrorCode::VerificationRequired, Code::EmailNotVerified},
      {auth::AuthErrorCode::NotAuthenticated, Code::NotAuthenticated},
      {auth::AuthErrorCode::Server, Code::NotAuthenticated},
      {auth::AuthErrorCode::InvalidResponse, Code::NotAuthenticated},
      {auth::AuthErrorCode::CredentialStore, Code::NotAuthenticated},
  };
  for (const Case& c : cases) {
    const FeedbackError error = map_auth_failure(c.auth, FailureStage::Session, 3);
    EXPECT_EQ(error.code, c.code) << auth::auth_error_member_name(c.auth);
    // Unlike the network case above, these answers carry no stage or timing.
    EXPECT_FALSE(error.has_detail());
  }
}

TEST(FeedbackTransportTest, ElapsedIsCapped) {
  // A made-up start keeps the real clock out of the test, so the results are exact.
  const auto start = FeedbackClock::time_point{} + std::chrono::hours(1);
  // Part milliseconds are cut off, not rounded: 1,500,999 microseconds give 1500.
  EXPECT_EQ(elapsed_ms(start, start + std::chrono::microseconds(1'500'999)), 1500);
  EXPECT_EQ(elapsed_ms(start, start + std::chrono::seconds(300)), 300'000);
  EXPECT_EQ(elapsed_ms(start, start + std::chrono::seconds(301)), 300'000);
  // A century is about 3.15e18 nanoseconds, which still fits a signed 64-bit count, so this tests
  // the cap of 300 seconds and not an overflow.
  EXPECT_EQ(elapsed_ms(start, start + std::chrono::hours(24 * 365 * 100)), 300'000);
  // An end before the start gives zero instead of a negative time.
  EXPECT_EQ(elapsed_ms(start, start - std::chrono::seconds(1)), 0);
}

TEST(FeedbackScopeTest, AccountAndScope) {
  auth::AccountAccess access;
  access.account_id = "42";
  access.granted_scopes = auth::ScopeSet{"backoffice:read", "backoffice:support-tickets"};
  EXPECT_TRUE(check_feedback_scope(access, "42"));
  // The scope is granted here, so the account alone decides. Ids are compared exactly, and a
  // trailing space makes another account.
  EXPECT_EQ(check_feedback_scope(access, "42 ").error(), Code::AccountChanged);
  // Two near misses: a longer scope that begins with the required one, and the right name with a
  // capital letter. Neither grants it.
  access.granted_scopes = auth::ScopeSet{"backoffice:read", "backoffice:support-tickets:read", "Backoffice:support-tickets"};
  EXPECT_EQ(check_feedback_scope(access, "42").error(), Code::ScopeNotGranted);
  // No scope list at all is treated like a list without the scope.
  access.granted_scopes.reset();
  EXPECT_EQ(check_feedback_scope(access, "42").error(), Code::ScopeNotGranted);
}

TEST(FeedbackPartsTest, PartsInOrder) {
  // Filled by position: account id, request id, message, metadata, screenshot. The account id does
  // not become a part.
  FeedbackReport report{"42", std::string(kRequestId), "hello", R"({"a":1})", std::nullopt};
  auto parts = feedback_parts(report);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "request_id");
  EXPECT_EQ(parts[1].name, "message");
  EXPECT_EQ(parts[2].name, "metadata");
  // The text parts have neither a file name nor a content type; only the screenshot gets them.
  for (const auto& part : parts) {
    EXPECT_FALSE(part.filename);
    EXPECT_TRUE(part.content_type.empty());
  }
  // Any bytes will do here: the data is passed on unchanged and is not checked to be an image.
  report.screenshot = "png";
  parts = feedback_parts(report);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[3].name, "screenshot");
  EXPECT_EQ(parts[3].filename, "feedback.png");
  EXPECT_EQ(parts[3].content_type, "image/png");
  EXPECT_EQ(parts[3].data, "png");
  // The slash at the end of the base address must not be doubled in the endpoint.
  EXPECT_EQ(feedback_endpoint("https://api.example.test/"), "https://api.example.test/feedback/desktop");
}

}  // namespace
}  // namespace qv::feedback
