#include "core/http.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_platform.h"

namespace qv::http {
namespace {

using namespace std::chrono_literals;
using test::FakePlatform;

// Bound against hangs only: a stalled server would otherwise hold a request
// for its full time-out.
constexpr auto kHangBound = 15s;

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// The /big body: byte i is i % 256.
std::string pattern(std::size_t first, std::size_t length) {
  std::string out;
  for (std::size_t i = first; i < first + length; ++i) out.push_back(static_cast<char>(i % 256));
  return out;
}

// The echo answer is JSON written with Python's default separators, so
// fragments such as "\"method\": \"GET\"" can be looked up as text.
bool has(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}
std::string echoed_header(std::string_view name, std::string_view value) {
  return "[\"" + std::string(name) + "\", \"" + std::string(value) + "\"]";
}

ErrorKind kind_of(const std::expected<Response, HttpError>& result) {
  EXPECT_FALSE(result.has_value()) << "status " << (result ? result->status : 0);
  return result ? ErrorKind::Internal : result.error().kind;
}

class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef QV_TEST_BUILD
    return;  // every test skips
#endif
    auto started = FakePlatform::start();
    if (!started) {
      start_error_ = new std::string(started.error());
      return;
    }
    server_ = started->release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete start_error_;
    start_error_ = nullptr;
  }

  void SetUp() override {
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (extra CA file)";
#endif
    ASSERT_NE(server_, nullptr) << (start_error_ ? *start_error_ : "");
    ClientOptions options;
    options.user_agent = "qv-test/1";
#ifdef QV_TEST_BUILD
    options.ca_file = server_->ca_file();
#endif
    auto client = Client::create(std::move(options));
    ASSERT_TRUE(client) << client.error().message;
    client_ = std::make_unique<Client>(std::move(*client));
  }

  static const FakePlatform& server() { return *server_; }
  const Client& client() const { return *client_; }

  Request get(std::string_view path) const {
    Request request;
    request.url = server().url(path);
    return request;
  }

 private:
  static inline FakePlatform* server_ = nullptr;
  static inline std::string* start_error_ = nullptr;
  std::unique_ptr<Client> client_;
};

// ---------------------------------------------------------------------------

TEST_F(HttpTest, SendsMethodHeadersAndBodyBytesAsGiven) {
  const std::string binary("a\0b\xff\r\nz", 7);
  struct Case {
    Method method;
    std::string body;
    const char* content_type;  // nullptr: none set
  };
  const Case cases[] = {
      {Method::Get, "", nullptr},
      {Method::Post, binary, "application/octet-stream"},
      {Method::Post, "{}", nullptr},
      {Method::Put, "", nullptr},
      {Method::Patch, "{\"a\":1}", "application/json"},
      {Method::Delete, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(method_name(c.method)) + " " + to_hex(c.body));
    Request request = get("/echo?x=1");
    request.method = c.method;
    request.body = c.body;
    request.headers.add("X-Trace", "abc def");
    request.headers.add("X-Empty", "");
    if (c.content_type) request.headers.add("Content-Type", c.content_type);

    auto response = client().send(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    const std::string& echo = response->body;
    EXPECT_TRUE(has(echo, "\"method\": \"" + std::string(method_name(c.method)) + "\"")) << echo;
    EXPECT_TRUE(has(echo, "\"query\": \"x=1\"")) << echo;
    EXPECT_TRUE(has(echo, "\"body_hex\": \"" + to_hex(c.body) + "\"")) << echo;
    EXPECT_TRUE(has(echo, echoed_header("X-Trace", "abc def"))) << echo;
    EXPECT_TRUE(has(echo, echoed_header("X-Empty", ""))) << echo;
    EXPECT_TRUE(has(echo, echoed_header("User-Agent", "qv-test/1"))) << echo;
    EXPECT_FALSE(has(echo, "\"Expect\"")) << echo;
    if (c.content_type) {
      EXPECT_TRUE(has(echo, echoed_header("Content-Type", c.content_type))) << echo;
    } else {
      EXPECT_FALSE(has(echo, "\"Content-Type\"")) << echo;  // no form type slipped in
    }
  }
}

TEST_F(HttpTest, ResponseHeadersKeepRepeatsAndMatchNamesInAnyCase) {
  auto response = client().send(get("/echo"));
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->headers.get_all("X-ECHO-repeat"), (std::vector<std::string_view>{"one", "two"}));
  EXPECT_EQ(response->headers.get("content-TYPE"), "application/json");
  EXPECT_FALSE(response->headers.get("X-Missing"));
  EXPECT_EQ(response->url, server().url("/echo"));
}

TEST_F(HttpTest, DotSegmentsGoOutAsWritten) {
  // Folded, "/x/../echo" would reach the echo route; as written it reaches
  // no route at all.
  auto response = client().send(get("/x/../echo"));
  if (response) {
    EXPECT_EQ(response->status, 404);
    EXPECT_EQ(response->url, server().url("/x/../echo"));
  } else {
    EXPECT_EQ(response.error().status, 404) << response.error().message;
  }
}

TEST_F(HttpTest, HeadReadsNoBodyAndIgnoresTheDeclaredLength) {
  Request request = get("/big?n=5000000");
  request.method = Method::Head;
  request.max_response_bytes = 1000;
  auto response = client().send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->headers.get("Content-Length"), "5000000");
  EXPECT_TRUE(response->body.empty());
}

TEST_F(HttpTest, MultipartPartsArriveWithNamesFilenamesTypesAndBytes) {
  const std::string image("\x89PNG\r\n\x1a\n\0\0--boundary?", 20);
  Request request = get("/multipart");
  request.method = Method::Post;
  request.multipart = {
      {"meta", std::nullopt, "application/json", "{\"a\":1}"},
      {"file", "photo.png", "image/png", image},
      {"note", std::nullopt, "", ""},
  };
  auto response = client().send(request);
  ASSERT_TRUE(response) << response.error().message;
  ASSERT_EQ(response->status, 200) << response->body;
  const std::string& echo = response->body;
  EXPECT_TRUE(has(echo, "{\"content_type\": \"application/json\", \"data_hex\": \"" + to_hex("{\"a\":1}") +
                            "\", \"filename\": null, \"name\": \"meta\"}"))
      << echo;
  EXPECT_TRUE(has(echo, "{\"content_type\": \"image/png\", \"data_hex\": \"" + to_hex(image) +
                            "\", \"filename\": \"photo.png\", \"name\": \"file\"}"))
      << echo;
  EXPECT_TRUE(has(echo, "\"data_hex\": \"\", \"filename\": null, \"name\": \"note\"}")) << echo;
}

TEST_F(HttpTest, RangeRequestsGetThePartialContent) {
  struct Case {
    ByteRange range;
    std::size_t first, length;
    const char* content_range;
  };
  const Case cases[] = {
      {{100, 199}, 100, 100, "bytes 100-199/1000"},
      {{990, std::nullopt}, 990, 10, "bytes 990-999/1000"},
      {{0, 0}, 0, 1, "bytes 0-0/1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_range);
    Request request = get("/big?n=1000");
    request.range = c.range;
    auto response = client().send(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 206);
    EXPECT_EQ(response->headers.get("Content-Range"), c.content_range);
    EXPECT_EQ(response->body, pattern(c.first, c.length));
  }
}

TEST_F(HttpTest, BodiesUpToTheCapPassAndLargerOnesEndAsTooLarge) {
  constexpr std::size_t kCap = 100'000;
  struct Case {
    std::size_t size;
    bool chunked;  // no declared length: the cap is met while reading
    bool fits;
  };
  const Case cases[] = {
      {kCap, false, true},
      {kCap, true, true},
      {kCap + 1, false, false},
      {kCap + 1, true, false},
      // A gigabyte stream: without the abort on passing the cap this would
      // run into the hang bound.
      {std::size_t{1} << 30, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : " declared"));
    Request request = get("/big?n=" + std::to_string(c.size) + (c.chunked ? "&chunked=1" : ""));
    request.max_response_bytes = kCap;
    request.total_timeout = kHangBound;
    auto response = client().send(request);
    if (c.fits) {
      ASSERT_TRUE(response) << response.error().message;
      EXPECT_EQ(response->body, pattern(0, c.size));
    } else {
      EXPECT_EQ(kind_of(response), ErrorKind::TooLarge);
    }
  }
}

TEST_F(HttpTest, StopTokenEndsAStalledTransfer) {
  for (const char* at : {"headers", "body"}) {
    SCOPED_TRACE(at);
    Request request = get(std::string("/stall?seconds=60&at=") + at);
    request.total_timeout = 60s;  // only the stop can end it within the bound
    std::stop_source stop;
    std::jthread canceller([&] {
      std::this_thread::sleep_for(300ms);
      stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    auto response = client().send(request, stop.get_token());
    EXPECT_EQ(kind_of(response), ErrorKind::Cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kHangBound);
  }
}

TEST_F(HttpTest, StopRequestedBeforehandSendsNothing) {
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(kind_of(client().send(get("/echo"), stop.get_token())), ErrorKind::Cancelled);
}

TEST_F(HttpTest, TimeOutsAndRefusedConnectionsAreTheirOwnKinds) {
  Request stalled = get("/stall?seconds=60");
  stalled.total_timeout = 300ms;
  EXPECT_EQ(kind_of(client().send(stalled)), ErrorKind::Timeout);

  // A loopback port that was just free: nothing listens there.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(probe, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(probe);
  Request closed;
  closed.url = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  EXPECT_EQ(kind_of(client().send(closed)), ErrorKind::Connect);
}

TEST_F(HttpTest, RedirectsAreRefusedUnlessAskedFor) {
  Request request = get("/redirect?to=/echo");
  auto refused = client().send(request);
  EXPECT_EQ(kind_of(refused), ErrorKind::Redirect);

  request.follow_redirects = true;
  auto followed = client().send(request);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->url, server().url("/echo"));

  Request loop = get("/redirect?loop=1");
  loop.follow_redirects = true;
  EXPECT_EQ(kind_of(client().send(loop)), ErrorKind::Redirect);

  // A redirect may not lead to plain http, even on loopback.
  Request downgrade = get("/redirect?to=http://127.0.0.1:" + std::to_string(server().port()) + "/echo");
  downgrade.follow_redirects = true;
  EXPECT_EQ(kind_of(client().send(downgrade)), ErrorKind::Redirect);
}

TEST_F(HttpTest, FailuresAfterTheStatusLineKeepTheStatusAndHeaders) {
  struct Case {
    const char* name;
    std::string path;
    std::size_t cap;
    std::chrono::milliseconds total;
    ErrorKind kind;
    int status;  // 0: no status line arrived
    const char* header;
    const char* value;
  };
  const Case cases[] = {
      {"unfollowed redirect", "/redirect?to=/echo&status=307", kDefaultMaxResponseBytes, kHangBound,
       ErrorKind::Redirect, 307, "location", "/echo"},
      {"declared past the cap", "/big?n=101", 100, kHangBound, ErrorKind::TooLarge, 200, "content-type",
       "application/octet-stream"},
      {"streamed past the cap", "/big?n=101&chunked=1", 100, kHangBound, ErrorKind::TooLarge, 200,
       "transfer-encoding", "chunked"},
      // Long enough for the status line and headers to arrive on a busy
      // machine; the body never does.
      {"body stalls", "/stall?at=body&seconds=60", kDefaultMaxResponseBytes, 3000ms, ErrorKind::Timeout, 200,
       "content-length", "100"},
      {"headers stall", "/stall?at=headers&seconds=60", kDefaultMaxResponseBytes, 300ms, ErrorKind::Timeout,
       0, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = get(c.path);
    request.max_response_bytes = c.cap;
    request.total_timeout = c.total;
    auto response = client().send(request);
    ASSERT_EQ(kind_of(response), c.kind);
    EXPECT_EQ(response.error().status, c.status);
    if (c.header) {
      EXPECT_EQ(response.error().headers.get(c.header), c.value);
    } else {
      EXPECT_TRUE(response.error().headers.empty());
    }
  }
}

TEST_F(HttpTest, FollowedRedirectsKeepOrDropTheBodyByStatus) {
  struct Case {
    int status;
    const char* method_after;
    bool body_kept;
  };
  const Case cases[] = {
      {301, "GET", false}, {302, "GET", false}, {303, "GET", false},
      {307, "POST", true}, {308, "POST", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Request request = get("/redirect?to=/echo&status=" + std::to_string(c.status));
    request.method = Method::Post;
    request.body = "payload";
    request.headers.add("Content-Type", "text/plain");
    request.follow_redirects = true;
    auto response = client().send(request);
    ASSERT_TRUE(response) << response.error().message;
    const std::string& echo = response->body;
    EXPECT_TRUE(has(echo, "\"method\": \"" + std::string(c.method_after) + "\"")) << echo;
    EXPECT_EQ(has(echo, "\"body_hex\": \"" + to_hex("payload") + "\""), c.body_kept) << echo;
    EXPECT_EQ(has(echo, "\"Content-Type\""), c.body_kept) << echo;
  }
}

TEST_F(HttpTest, CredentialsStayWithTheirOrigin) {
  auto other = FakePlatform::start({.certificate = server().certificate()});
  ASSERT_TRUE(other) << other.error();
  struct Case {
    std::string target;
    bool same_origin;
  };
  const Case cases[] = {
      {server().url("/echo"), true},
      {(*other)->url("/echo"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    Request request = get("/redirect?to=" + c.target);
    request.headers.add("Authorization", "Bearer secret-token");
    request.headers.add("Cookie", "session=1");
    request.headers.add("X-Keep", "yes");
    request.follow_redirects = true;
    auto response = client().send(request);
    ASSERT_TRUE(response) << response.error().message;
    const std::string& echo = response->body;
    EXPECT_TRUE(has(echo, echoed_header("X-Keep", "yes"))) << echo;
    EXPECT_EQ(has(echo, "secret-token"), c.same_origin) << echo;
    EXPECT_EQ(has(echo, "session=1"), c.same_origin) << echo;
  }
}

TEST_F(HttpTest, OnlyHttpsOrExplicitlyAllowedLoopbackHttpIsSent) {
  auto plain = FakePlatform::start({.plain_http = true});
  ASSERT_TRUE(plain) << plain.error();
  const std::string plain_port = std::to_string((*plain)->port());
  struct Case {
    std::string url;
    Schemes schemes;
    bool allowed;
  };
  const Case cases[] = {
      {(*plain)->url("/echo"), Schemes::HttpsOnly, false},
      {(*plain)->url("/echo"), Schemes::HttpsOrLoopbackHttp, true},
      // Only loopback IP literals; a name could resolve anywhere.
      {"http://localhost:" + plain_port + "/echo", Schemes::HttpsOrLoopbackHttp, false},
      {"ftp://127.0.0.1:" + plain_port + "/", Schemes::HttpsOrLoopbackHttp, false},
      {"https://user:pw@127.0.0.1:" + std::to_string(server().port()) + "/echo", Schemes::HttpsOnly, false},
      {"https://127.0.0.1:" + std::to_string(server().port()) + "/e cho", Schemes::HttpsOnly, false},
      {"not a url", Schemes::HttpsOnly, false},
      {"", Schemes::HttpsOnly, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Request request;
    request.url = c.url;
    request.schemes = c.schemes;
    auto response = client().send(request);
    if (c.allowed) {
      ASSERT_TRUE(response) << response.error().message;
      EXPECT_EQ(response->status, 200);
    } else {
      EXPECT_EQ(kind_of(response), ErrorKind::InvalidUrl);
    }
  }
}

TEST_F(HttpTest, ServerCertificateMustChainToATrustedCa) {
  auto other_ca = test::TestCertificate::make();
  ASSERT_TRUE(other_ca) << other_ca.error();
  std::vector<ClientOptions> untrusting(2);
#ifdef QV_TEST_BUILD
  untrusting[1].ca_file = (*other_ca)->ca_file();  // a CA, but not the server's
#endif
  for (ClientOptions& options : untrusting) {
    auto client = Client::create(std::move(options));
    ASSERT_TRUE(client) << client.error().message;
    EXPECT_EQ(kind_of(client->send(get("/echo"))), ErrorKind::Tls);
  }

#ifdef QV_TEST_BUILD
  ClientOptions missing;
  missing.ca_file = (*other_ca)->key_file();  // no certificate in it
  EXPECT_FALSE(Client::create(std::move(missing)));
#endif
}

TEST_F(HttpTest, UnusableRequestFieldsAreRefusedBeforeSending) {
  auto with = [&](auto change) {
    Request request = get("/echo");
    change(request);
    return request;
  };
  const Request cases[] = {
      with([](Request& r) { r.headers.add("X-Injected", "a\r\nEvil: 1"); }),
      with([](Request& r) { r.headers.add("Bad Name", "x"); }),
      with([](Request& r) { r.headers.add("Content-Length", "3"); }),
      with([](Request& r) { r.body = "x"; }),  // GET with a body
      with([](Request& r) {
        r.method = Method::Post;
        r.body = "x";
        r.multipart = {{"a", std::nullopt, "", "b"}};
      }),
      with([](Request& r) {
        r.method = Method::Post;
        r.multipart = {{"a\r\n", std::nullopt, "", "b"}};
      }),
      with([](Request& r) { r.range = ByteRange{10, 9}; }),
  };
  for (const Request& request : cases) {
    EXPECT_EQ(kind_of(client().send(request)), ErrorKind::InvalidRequest);
  }
}

TEST_F(HttpTest, OneClientServesManyThreadsAtOnce) {
  std::atomic<int> ok{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 4; ++i) {
          auto response = client().send(get("/big?n=" + std::to_string(1000 * (t + 1))));
          if (response && response->body == pattern(0, 1000 * (t + 1))) {
            ok.fetch_add(1);
          } else {
            const std::lock_guard lock(failures_mutex);
            failures.push_back(response ? "wrong body" : std::string(error_kind_name(response.error().kind)));
          }
        }
      });
    }
  }
  EXPECT_EQ(ok.load(), 24) << fmt::format("{}", fmt::join(failures, ", "));
}

}  // namespace
}  // namespace qv::http
