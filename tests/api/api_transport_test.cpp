#include "api/api_transport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"
#include "support/fake_platform_control.h"
#include "auth/http_clients.h"

namespace qv::api {
namespace {

using namespace std::chrono_literals;

using test::parsed;

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// ------------------------------------------------------------ pure helpers

TEST(ApiStatus, MapsEveryStatusBand) {
  struct Case {
    int status;
    std::optional<ApiErrorCode> code;
  };
  const Case cases[] = {
      {200, std::nullopt},
      {204, std::nullopt},
      {299, std::nullopt},
      {100, ApiErrorCode::InvalidResponse},
      {199, ApiErrorCode::InvalidResponse},
      {300, ApiErrorCode::InvalidResponse},
      {302, ApiErrorCode::InvalidResponse},
      {400, ApiErrorCode::Rejected},
      {401, ApiErrorCode::Unauthorized},
      {402, ApiErrorCode::InvalidResponse},
      {403, ApiErrorCode::Forbidden},
      {404, ApiErrorCode::NotFound},
      {405, ApiErrorCode::InvalidResponse},
      {422, ApiErrorCode::Rejected},
      {429, ApiErrorCode::RateLimited},
      {499, ApiErrorCode::InvalidResponse},
      {500, ApiErrorCode::ServerError},
      {599, ApiErrorCode::ServerError},
      {600, ApiErrorCode::InvalidResponse},
  };
  for (const Case& c : cases) EXPECT_EQ(map_http_status(c.status), c.code) << c.status;
}

TEST(ApiRateLimitWait, ReadsRetryAfterSecondsOnly) {
  struct Case {
    std::optional<std::string_view> header;
    unsigned waits_made;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {
      {"2", 0, 2000ms},
      {"+3", 0, 3000ms},
      {" \t5 ", 1, 5000ms},
      {"0", 0, 0ms},
      {std::nullopt, 0, 700ms},
      {std::nullopt, 1, 1400ms},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 0, 700ms},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 1, 1400ms},
      {"-1", 0, 700ms},
      {"1.5", 1, 1400ms},
      {"", 0, 700ms},
      {"+", 0, 700ms},
      {"1 2", 0, 700ms},
      {"2\x01", 0, 700ms},
      {"99999999999999999999999", 0, 700ms},  // overflows 64 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rate_limit_wait(c.header, c.waits_made), c.wait)
        << (c.header ? *c.header : "(none)") << " after " << c.waits_made;
  }
  // A huge but representable value stays huge rather than wrapping.
  EXPECT_GT(rate_limit_wait("18446744073709551615", 0), 4000ms);
}

TEST(ApiJsonDepth, CountsNesting) {
  struct Case {
    std::string_view text;
    std::size_t depth;
  };
  const Case cases[] = {
      {"1", 0}, {R"("x")", 0}, {"null", 0}, {"[]", 1}, {"{}", 1}, {"[[]]", 2},
      {R"({"a":1})", 1}, {R"({"a":[1,{"b":[]}],"c":2})", 4}, {"[1,[2,[3]],4]", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(json_depth(parsed(c.text)), c.depth) << c.text;
}

ApiResponse answer(int status, std::string body) {
  return ApiResponse{status, {}, std::move(body), false};
}

struct ReadCase {
  int status;
  std::string body;
  std::optional<ApiErrorCode> code;     // none: success
  std::optional<std::string> expected;  // the result, or the failure's detail
};

void expect_read(const ReadCase& c, std::size_t max_bytes = kMaxAnswerBytes) {
  const auto read = read_json_answer(answer(c.status, c.body), max_bytes, kMaxAnswerDepth);
  const std::string label = std::to_string(c.status) + " " + c.body.substr(0, 60);
  if (!c.code) {
    ASSERT_TRUE(read.has_value()) << label << " -> " << api_error_code_text(read.error().code);
    EXPECT_EQ(json::write_canonical(*read), *c.expected) << label;
    return;
  }
  ASSERT_FALSE(read.has_value()) << label;
  EXPECT_EQ(read.error().code, *c.code) << label;
  ASSERT_EQ(read.error().detail.has_value(), c.expected.has_value()) << label;
  if (c.expected) {
    EXPECT_EQ(json::write_canonical(*read.error().detail), *c.expected) << label;
  }
}

TEST(ApiReadJsonAnswer, ClassifiesBodies) {
  const ReadCase cases[] = {
      {200, R"({"a":[1,2]})", std::nullopt, R"({"a":[1,2]})"},
      {200, R"({"error":true,"message":"x","foo":1})", ApiErrorCode::Rejected,
       R"({"message":"x"})"},
      {200, R"({"error":true})", ApiErrorCode::Rejected, std::nullopt},
      {200, R"({"error":"true"})", std::nullopt, R"({"error":"true"})"},
      {200, R"({"error":false,"code":1})", std::nullopt, R"({"code":1,"error":false})"},
      {200, "not json", ApiErrorCode::InvalidResponse, std::nullopt},
      {200, "", ApiErrorCode::InvalidResponse, std::nullopt},
      {200, nested_arrays(24), std::nullopt, nested_arrays(24)},
      {200, nested_arrays(25), ApiErrorCode::InvalidResponse, std::nullopt},
      {200, R"({"a":)" + nested_arrays(23) + "}", std::nullopt, R"({"a":)" + nested_arrays(23) + "}"},
      {200, R"({"a":)" + nested_arrays(24) + "}", ApiErrorCode::InvalidResponse, std::nullopt},
      {422, "<html>oops</html>", ApiErrorCode::Rejected, std::nullopt},
      {422, R"({"errors":{"name":["taken"]}})", ApiErrorCode::Rejected,
       R"({"errors":{"name":["taken"]}})"},
      {400, R"({"message":"m","trace":"t"})", ApiErrorCode::Rejected, R"({"message":"m"})"},
      {500, R"([1])", ApiErrorCode::ServerError, std::nullopt},
      // The depth limit is for results only; an error body still gives detail.
      {404, R"({"message":)" + nested_arrays(30) + "}", ApiErrorCode::NotFound,
       R"({"message":)" + nested_arrays(30) + "}"},
      {302, "", ApiErrorCode::InvalidResponse, std::nullopt},
      {402, R"({"message":"pay"})", ApiErrorCode::InvalidResponse, R"({"message":"pay"})"},
      {401, R"({"error":true,"message":"expired"})", ApiErrorCode::Unauthorized,
       R"({"message":"expired"})"},
  };
  for (const ReadCase& c : cases) expect_read(c);
}

TEST(ApiReadJsonAnswer, RefusesBodiesPastTheLimit) {
  const std::string exact = "[1]" + std::string(kMaxAnswerBytes - 3, ' ');
  expect_read({200, exact, std::nullopt, "[1]"});
  expect_read({200, exact + " ", ApiErrorCode::InvalidResponse, std::nullopt});
  expect_read({404, R"({"message":"gone"})" + std::string(kMaxAnswerBytes, ' '),
               ApiErrorCode::InvalidResponse, std::nullopt});
  // A body the transport refused to read fails the same way, whatever its status.
  ApiResponse refused{404, {}, {}, true};
  const auto read = read_json_answer(refused, kMaxAnswerBytes, kMaxAnswerDepth);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, ApiErrorCode::InvalidResponse);
  EXPECT_FALSE(read.error().detail.has_value());
}

TEST(ApiReadRenderAnswer, WrapsThePageText) {
  struct Case {
    std::optional<ApiErrorCode> status;
    std::string body;
    std::optional<ApiErrorCode> code;
    std::optional<std::string> expected;  // the result, or the failure's detail
  };
  const Case cases[] = {
      {std::nullopt, "[1,2]", std::nullopt, R"({"html":"[1,2]"})"},
      {std::nullopt, "<p>caf\xC3\xA9</p>", std::nullopt, "{\"html\":\"<p>caf\xC3\xA9</p>\"}"},
      {std::nullopt, R"({"error":true,"message":"no","x":1})", ApiErrorCode::Rejected,
       R"({"message":"no"})"},
      {std::nullopt, R"({"error":"true"})", std::nullopt, R"({"html":"{\"error\":\"true\"}"})"},
      {std::nullopt, "<p>\xC3(</p>", ApiErrorCode::InvalidResponse, std::nullopt},
      {std::nullopt, std::string(kMaxAnswerBytes + 1, 'a'), ApiErrorCode::InvalidResponse,
       std::nullopt},
      {ApiErrorCode::NotFound, R"({"message":"gone"})", ApiErrorCode::NotFound,
       R"({"message":"gone"})"},
      {ApiErrorCode::ServerError, "<html>", ApiErrorCode::ServerError, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto read = read_render_answer(c.status, c.body);
    const std::string label = c.body.substr(0, 40);
    if (!c.code) {
      ASSERT_TRUE(read.has_value()) << label;
      EXPECT_EQ(json::write_canonical(*read), *c.expected) << label;
      continue;
    }
    ASSERT_FALSE(read.has_value()) << label;
    EXPECT_EQ(read.error().code, *c.code) << label;
    ASSERT_EQ(read.error().detail.has_value(), c.expected.has_value()) << label;
    if (c.expected) {
    EXPECT_EQ(json::write_canonical(*read.error().detail), *c.expected) << label;
  }
  }
  EXPECT_TRUE(read_render_answer(std::nullopt, std::string(kMaxAnswerBytes, 'a')).has_value());
}

// ------------------------------------------------------ against the server

class ApiTransportTest : public test::FakePlatformTest {
 protected:
  void SetUp() override {
    FakePlatformTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client_ = make_client(api_http_client_options());
    ASSERT_NE(client_, nullptr);
  }

  std::unique_ptr<http::Client> make_client([[maybe_unused]] http::ClientOptions options) {
#ifdef QV_TEST_BUILD
    options.ca_file = server_->ca_file();
#endif
    auto client = http::Client::create(std::move(options));
    EXPECT_TRUE(client.has_value());
    return client ? std::make_unique<http::Client>(std::move(*client)) : nullptr;
  }

  // Queues the next answer of /api/scripted.
  void script(std::string_view json_fields) {
    control(http::Method::Post, "/__test/next-reply",
            R"({"route":"/api/scripted",)" + std::string(json_fields) + "}");
  }

  int requests_received() {
    const json::Value counters = control(http::Method::Get, "/__test/counters");
    const json::Value* n = counters.find("/api/scripted");
    return n == nullptr ? 0 : std::stoi(std::string(n->number_text()));
  }

  ApiSendRequest request(http::Method method = http::Method::Get,
                         std::string_view path = "/api/scripted") {
    ApiSendRequest r;
    r.method = method;
    r.url = server_->url(path);
    r.access_token = "at-test-token";
    return r;
  }

  static bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
      if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
  }

  static std::string header(const json::Value& echo, std::string_view name) {
    for (const json::Value& pair : echo.find("headers")->as_array()) {
      if (same_name(pair.as_array()[0].as_string(), name)) {
        return std::string(pair.as_array()[1].as_string());
      }
    }
    return "(absent)";
  }

  std::unique_ptr<http::Client> client_;
};

TEST_F(ApiTransportTest, SendsTokenAcceptAndUserAgent) {
  auto sent = send_api_request(*client_, request());
  ASSERT_TRUE(sent.has_value());
  const auto echo = read_json_answer(*sent, kMaxAnswerBytes, kMaxAnswerDepth);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->find("method")->as_string(), "GET");
  EXPECT_EQ(header(*echo, "Authorization"), "Bearer at-test-token");
  EXPECT_EQ(header(*echo, "Accept"), "application/json");
  EXPECT_EQ(header(*echo, "User-Agent"), auth::desktop_user_agent());
  EXPECT_EQ(echo->find("body_hex")->as_string(), "");
}

TEST_F(ApiTransportTest, SendsJsonBodies) {
  ApiSendRequest r = request(http::Method::Post);
  r.body = parsed(R"({"b":1,"a":"x"})");
  auto sent = send_api_request(*client_, r);
  ASSERT_TRUE(sent.has_value());
  const auto echo = read_json_answer(*sent, kMaxAnswerBytes, kMaxAnswerDepth);
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(header(*echo, "Content-Type"), "application/json");
  const std::string body = R"({"a":"x","b":1})";
  std::string hex;
  for (unsigned char c : body) hex += fmt::format("{:02x}", c);
  EXPECT_EQ(echo->find("body_hex")->as_string(), hex);
}

TEST_F(ApiTransportTest, SendsFormFieldsInNameOrderThenFiles) {
  ApiSendRequest r = request(http::Method::Post, "/multipart");
  r.body = FormBody{{{"zeta", "last"}, {"alpha", "first"}},
                    {FilePart{"file", "\x89PNG", "a.png", "image/png"},
                     FilePart{"extra", "GIF8", "b.gif", "image/gif"}}};
  auto sent = send_api_request(*client_, r);
  ASSERT_TRUE(sent.has_value());
  const auto parts = read_json_answer(*sent, kMaxAnswerBytes, kMaxAnswerDepth);
  ASSERT_TRUE(parts.has_value());
  std::vector<std::string> order;
  for (const json::Value& part : parts->find("parts")->as_array()) {
    order.emplace_back(part.find("name")->as_string());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"alpha", "zeta", "file", "extra"}));
  const json::Value& file = parts->find("parts")->as_array()[2];
  EXPECT_EQ(file.find("filename")->as_string(), "a.png");
  EXPECT_EQ(file.find("content_type")->as_string(), "image/png");
  EXPECT_EQ(file.find("data_hex")->as_string(), "89504e47");
}

TEST_F(ApiTransportTest, RefusesInvalidMimeTypesBeforeSending) {
  struct Case {
    std::string_view mime;
    bool valid;
  };
  const Case cases[] = {
      {"image/png", true},
      {"image/svg+xml", true},
      {"text/plain; charset=utf-8", true},
      {R"(text/plain;charset="a b")", true},
      {"", false},
      {"image", false},
      {"image/", false},
      {"/png", false},
      {"ima ge/png", false},
      {"image/png;", false},
      {"image/png; charset", false},
      {"image/png\r\nX-Injected: 1", false},
      {R"(text/plain;charset="open)", false},
  };
  for (const Case& c : cases) {
    ApiSendRequest r = request(http::Method::Post);
    r.body = FilePart{"file", "data", "f.bin", std::string(c.mime)};
    const auto sent = send_api_request(*client_, r);
    if (c.valid) {
      EXPECT_TRUE(sent.has_value()) << c.mime;
    } else {
      ASSERT_FALSE(sent.has_value()) << c.mime;
      EXPECT_EQ(sent.error(), ApiErrorCode::FileTypeNotAllowed) << c.mime;
    }
  }
  // A bad file anywhere in a form stops the whole request.
  ApiSendRequest form = request(http::Method::Post);
  form.body = FormBody{{{"a", "b"}}, {FilePart{"f", "x", "x.png", "image/png"},
                                      FilePart{"g", "y", "y.png", "not a type"}}};
  const auto sent = send_api_request(*client_, form);
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), ApiErrorCode::FileTypeNotAllowed);
  EXPECT_EQ(requests_received(), 4);  // only the valid ones above
}

TEST_F(ApiTransportTest, RefusesNamesThatCouldBreakTheMultipartFraming) {
  struct Case {
    std::string_view label;
    ApiBody body;
  };
  const Case cases[] = {
      {"quote in a part name", FilePart{"photo\"; filename=\"x.php", "\x89PNG", "a.png", "image/png"}},
      {"line break in a part name", FilePart{"photo\r\nX-Injected: 1", "\x89PNG", "a.png", "image/png"}},
      {"quote in a file name", FilePart{"photo", "\x89PNG", "a\".png", "image/png"}},
      {"backslash in a file name", FilePart{"photo", "\x89PNG", "a\\\".png", "image/png"}},
      {"line break in a file name", FilePart{"photo", "\x89PNG", "a\n.png", "image/png"}},
      {"empty file name", FilePart{"photo", "\x89PNG", "", "image/png"}},
      {"empty part name", FilePart{"", "\x89PNG", "a.png", "image/png"}},
      {"quote in a field name", FormBody{{{"name\"", "x"}}, {}}},
      {"control character in a field name", FormBody{{{std::string("na\0me", 5), "x"}}, {}}},
      {"quote in a form file", FormBody{{{"name", "x"}}, {FilePart{"f\"", "y", "y.png", "image/png"}}}},
  };
  for (const Case& c : cases) {
    ApiSendRequest r = request(http::Method::Post, "/multipart");
    r.body = c.body;
    const auto sent = send_api_request(*client_, r);
    ASSERT_FALSE(sent.has_value()) << c.label;
    EXPECT_EQ(sent.error(), ApiErrorCode::InvalidRequest) << c.label;
  }
  // Field values and file bytes may hold anything.
  ApiSendRequest r = request(http::Method::Post, "/multipart");
  r.body = FormBody{{{"note", "a \"quoted\"\r\nline"}}, {FilePart{"file", "\"\r\n--", "a-b_c.png", "image/png"}}};
  const auto sent = send_api_request(*client_, r);
  ASSERT_TRUE(sent.has_value());
  const auto parts = read_json_answer(*sent, kMaxAnswerBytes, kMaxAnswerDepth);
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->find("parts")->as_array()[1].find("data_hex")->as_string(), "220d0a2d2d");
}

TEST_F(ApiTransportTest, ReadsBodiesUpToTheLimit) {
  struct Case {
    std::string script;
    std::optional<ApiErrorCode> code;
  };
  const std::string limit = std::to_string(kMaxAnswerBytes);
  const std::string over = std::to_string(kMaxAnswerBytes + 1);
  const Case cases[] = {
      {R"("status":200,"body":"[1]","pad_to":)" + limit, std::nullopt},
      {R"("status":200,"body":"[1]","pad_to":)" + over, ApiErrorCode::InvalidResponse},
      {R"("status":200,"body":"[1]","chunked":true,"pad_to":)" + limit, std::nullopt},
      {R"("status":200,"body":"[1]","chunked":true,"pad_to":)" + over,
       ApiErrorCode::InvalidResponse},
      {R"("status":404,"body":"{\"message\":\"gone\"}","pad_to":)" + over,
       ApiErrorCode::InvalidResponse},
      // Declared too long: refused without waiting for a body that never comes.
      {R"("status":200,"body":"[1]","declare_length":)" + over, ApiErrorCode::InvalidResponse},
      // Declared within the limit but cut short: the connection broke.
      {R"("status":200,"body":"[1]","declare_length":100)", ApiErrorCode::NetworkError},
  };
  for (const Case& c : cases) {
    script(c.script);
    auto sent = send_api_request(*client_, request());
    auto read = sent ? read_json_answer(*sent, kMaxAnswerBytes, kMaxAnswerDepth)
                     : std::unexpected(ApiFailure{sent.error(), std::nullopt});
    if (!c.code) {
      EXPECT_TRUE(read.has_value()) << c.script;
    } else {
      ASSERT_FALSE(read.has_value()) << c.script;
      EXPECT_EQ(read.error().code, *c.code) << c.script;
      EXPECT_FALSE(read.error().detail.has_value()) << c.script;
    }
  }
}

TEST_F(ApiTransportTest, RedirectsAndPaymentAnswersAreInvalid) {
  auto redirected = send_api_request(
      *client_, request(http::Method::Get, "/redirect?status=302&to=/api/scripted"));
  ASSERT_TRUE(redirected.has_value());
  EXPECT_EQ(redirected->status, 302);
  auto read = read_json_answer(*redirected, kMaxAnswerBytes, kMaxAnswerDepth);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, ApiErrorCode::InvalidResponse);
  EXPECT_EQ(requests_received(), 0);  // the target was never asked

  script(R"("status":402,"body":"{}")");
  auto payment = send_api_request(*client_, request());
  ASSERT_TRUE(payment.has_value());
  read = read_json_answer(*payment, kMaxAnswerBytes, kMaxAnswerDepth);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().code, ApiErrorCode::InvalidResponse);
}

TEST_F(ApiTransportTest, TransportFailuresAreNetworkErrors) {
  http::ClientOptions options = api_http_client_options();
  options.total_timeout = 500ms;
  auto impatient = make_client(options);
  ASSERT_NE(impatient, nullptr);
  const auto stalled =
      send_api_request(*impatient, request(http::Method::Get, "/stall?at=body&seconds=5"));
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error(), ApiErrorCode::NetworkError);

  ApiSendRequest refused = request();
  refused.url = "https://127.0.0.1:1/api/scripted";
  const auto unreachable = send_api_request(*client_, refused);
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_EQ(unreachable.error(), ApiErrorCode::NetworkError);
}

TEST_F(ApiTransportTest, WaitsOutShortRateLimitsOnReads) {
  struct Case {
    std::vector<std::string> scripts;
    http::Method method;
    std::vector<std::chrono::milliseconds> waits;
    int requests;
    int final_status;
  };
  const Case cases[] = {
      {{R"("status":429,"headers":[["Retry-After","2"]],"body":"{}")"}, http::Method::Get,
       {2000ms}, 2, 200},
      {{R"("status":429,"headers":[["Retry-After","+3"]],"body":"{}")"}, http::Method::Get,
       {3000ms}, 2, 200},
      {{R"("status":429,"headers":[["Retry-After","5"]],"body":"{}")"}, http::Method::Get, {}, 1,
       429},
      {{R"("status":429,"headers":[["Retry-After","Wed, 21 Oct 2015 07:28:00 GMT"]],"body":"{}")",
        R"("status":429,"headers":[["Retry-After","1.5"]],"body":"{}")"},
       http::Method::Get, {700ms, 1400ms}, 3, 200},
      {{R"("status":429,"body":"{}")", R"("status":429,"body":"{}")",
        R"("status":429,"body":"{}")"},
       http::Method::Get, {700ms, 1400ms}, 3, 429},
      {{R"("status":429,"headers":[["Retry-After","1"]],"body":"{}")"}, http::Method::Post, {}, 1,
       429},
  };
  for (const Case& c : cases) {
    control(http::Method::Post, "/__test/reset");
    for (const std::string& s : c.scripts) script(s);
    std::vector<std::chrono::milliseconds> waits;
    auto sent = send_with_rate_limit_wait(*client_, request(c.method), {},
                                          [&](std::chrono::milliseconds w) { waits.push_back(w); });
    ASSERT_TRUE(sent.has_value()) << c.scripts.front();
    EXPECT_EQ(sent->status, c.final_status) << c.scripts.front();
    EXPECT_EQ(waits, c.waits) << c.scripts.front();
    EXPECT_EQ(requests_received(), c.requests) << c.scripts.front();
    if (c.final_status == 429) {
      const auto read = read_json_answer(*sent, kMaxAnswerBytes, kMaxAnswerDepth);
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().code, ApiErrorCode::RateLimited);
    }
  }
}

}  // namespace
}  // namespace qv::api
