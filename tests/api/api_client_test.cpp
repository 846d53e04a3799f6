// The API client: which configured origins it accepts, how request URLs
// are built from it, and (against the fake platform) that it carries the
// desktop user agent and never follows a redirect.

#include "api/api_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_platform.h"
#include "support/json_reading.h"
#include "api/api_transport.h"
#include "auth/http_clients.h"

namespace qv::api {
namespace {

TEST(ApiOrigin, AcceptsOnlyPlainHttpsOrigins) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> origin;  // none: api_not_configured
  };
  const Case cases[] = {
      {"https://api.quorvane.com", "https://api.quorvane.com/"},
      {"https://api.quorvane.com/", "https://api.quorvane.com/"},
      {"HTTPS://api.quorvane.com/", "https://api.quorvane.com/"},
      {"https://127.0.0.1:8443/", "https://127.0.0.1:8443/"},
      {"https://api.quorvane.com:443/", "https://api.quorvane.com/"},
      {"https://api.quorvane.com/v1/", "https://api.quorvane.com/v1/"},
      {"https://@api.quorvane.com/", "https://api.quorvane.com/"},  // an empty user name is none
      {"http://api.quorvane.com/", std::nullopt},
      {"ftp://api.quorvane.com/", std::nullopt},
      {"https://user@api.quorvane.com/", std::nullopt},
      {"https://user:secret@api.quorvane.com/", std::nullopt},
      {"https://:secret@api.quorvane.com/", std::nullopt},
      {"https://api.quorvane.com/?debug=1", std::nullopt},
      {"https://api.quorvane.com/#top", std::nullopt},
      {"https://", std::nullopt},
      {"api.quorvane.com", std::nullopt},
      {"", std::nullopt},
      {std::string_view("https://api.quorvane.com/\0x", 27), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_api_origin(c.text);
    if (c.origin) {
      ASSERT_TRUE(parsed.has_value()) << c.text;
      EXPECT_EQ(*parsed, *c.origin) << c.text;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.text << " -> " << *parsed;
      EXPECT_EQ(parsed.error(), ApiErrorCode::NotConfigured) << c.text;
    }
    const auto client = build_api_client({std::string(c.text)});
    EXPECT_EQ(client.has_value(), c.origin.has_value()) << c.text;
    if (!client) {
      EXPECT_EQ(client.error(), ApiErrorCode::NotConfigured) << c.text;
    }
  }
}

TEST(ApiOrigin, RequestUrlsEncodeEachSegment) {
  const auto client = build_api_client({"https://api.quorvane.com/v1"});
  ASSERT_TRUE(client.has_value());
  const std::vector<std::string> segments{"shops", "42", "a b/c", "x?y#z"};
  EXPECT_EQ(client->url(segments), "https://api.quorvane.com/v1/shops/42/a%20b%2Fc/x%3Fy%23z");
  const std::vector<std::string> dot{"shops", ".."};
  EXPECT_EQ(client->url(dot), std::unexpected(ApiErrorCode::InvalidRequest));
}

TEST(ApiOrigin, ClientSettingsAreFixed) {
  const http::ClientOptions options = api_http_client_options();
  EXPECT_EQ(options.connect_timeout, std::chrono::seconds(10));
  EXPECT_EQ(options.total_timeout, std::chrono::seconds(90));
  EXPECT_EQ(options.user_agent, auth::desktop_user_agent());
}

#ifdef QV_TEST_BUILD
TEST(ApiClientServer, SendsUserAgentAndLeavesRedirectsUnfollowed) {
  auto server = test::FakePlatform::start();
  ASSERT_TRUE(server.has_value()) << server.error();
  ApiClientConfig config{(*server)->origin()};
  config.ca_file = (*server)->ca_file();
  const auto client = build_api_client(config);
  ASSERT_TRUE(client.has_value());

  ApiSendRequest request;
  request.url = (*server)->url("/echo");
  request.access_token = "at-client-test";
  auto sent = send_api_request(client->http(), request);
  ASSERT_TRUE(sent.has_value());
  const json::Value echo = test::parsed(sent->body);
  std::string agent;
  for (const json::Value& pair : echo.find("headers")->as_array()) {
    if (pair.as_array()[0].as_string() == "User-Agent") agent = pair.as_array()[1].as_string();
  }
  EXPECT_EQ(agent, auth::desktop_user_agent());

  for (const std::string_view status : {"301", "302"}) {
    request.url = (*server)->url("/redirect?to=/echo&status=" + std::string(status));
    sent = send_api_request(client->http(), request);
    ASSERT_TRUE(sent.has_value()) << status;
    EXPECT_EQ(std::to_string(sent->status), status);
    const auto read = read_json_answer(*sent, kMaxAnswerBytes, kMaxAnswerDepth);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().code, ApiErrorCode::InvalidResponse);
  }
}
#endif

}  // namespace
}  // namespace qv::api
