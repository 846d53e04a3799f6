/*
 * Checks three ways of getting an HTTP client: from the fixed sign-in options, from options given
 * by a test, and from the accessor that callers share. The shared client is exercised against a
 * local plain-HTTP server whose echo route returns the request headers, so the user agent is
 * checked as it was sent.
 */
#include "auth/http_clients.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/fake_platform.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUserAgent = "QuorvaneDesktop/0.4.2 (+https://www.quorvane.com)";

// The echo route answers with Python's JSON separators.
std::string echoed_user_agent() {
  return "[\"User-Agent\", \"" + std::string(kUserAgent) + "\"]";
}

TEST(HttpClientsTest, SignInClientSettings) {
  const http::ClientOptions options = sign_in_client_options();
  EXPECT_EQ(options.user_agent, kUserAgent);
  EXPECT_EQ(options.connect_timeout, 20s);
  EXPECT_EQ(options.total_timeout, 30s);
  EXPECT_TRUE(build_sign_in_client());
}

TEST(HttpClientsTest, UserAgentThatIsNoHeaderValueFailsTheBuild) {
  // The three values hold a line break that would start a second header, the DEL control character
  // and a non-ASCII byte.
  for (const char* agent : {"Quorvane\r\nX-Injected: 1", "Quorvane\x7f", "Quorvane\xC3\xA9"}) {
    SCOPED_TRACE(agent);
    http::ClientOptions options;
    options.user_agent = agent;
    const auto client = build_http_client(options);
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, http::ErrorKind::InvalidRequest);
  }
  http::ClientOptions plain;
  // The trailing tab is deliberate: unlike the other control characters here, a tab is accepted.
  plain.user_agent = "Agent/1 (+x)\t";
  EXPECT_TRUE(build_http_client(plain));
}

TEST(HttpClientsTest, SharedClientServesConcurrentFirstCallersWithTheUserAgent) {
  auto server = test::FakePlatform::start({.plain_http = true});
  ASSERT_TRUE(server) << server.error();
  constexpr int kCallers = 8;
  std::vector<std::string> answers(kCallers);
  {
    // Leaving this block joins the threads, so the answers are complete when read below. Each
    // thread writes its own element, and a failed call leaves it empty, which the search then
    // reports.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        const auto client = shared_http_client();
        if (!client) return;
        http::Request request;
        request.url = (*server)->url("/echo");
        request.schemes = http::Schemes::HttpsOrLoopbackHttp;
        const auto response = client->send(request);
        if (response) answers[i] = response->body;
      });
    }
  }
  for (const std::string& answer : answers) {
    EXPECT_NE(answer.find(echoed_user_agent()), std::string::npos) << answer;
  }
}

}  // namespace
}  // namespace qv::auth
