/*
 * Sends real HTTPS requests to a fake platform on the loopback address and checks what the client
 * put on the wire, what it returned and which error kind it gave. One server is shared by the
 * whole suite, while each test gets a new client, so idle connections do not pass from test to
 * test. The echo route shows a request as the server saw it, and the big route returns a body
 * computed by the same rule as pattern(). Where an answer alone proves too little, the tests read
 * the server's own record of media requests.
 */
#include "core/http.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_platform.h"
#include "support/json_reading.h"

namespace qv::http {
namespace {

using namespace std::chrono_literals;
using test::FakePlatform;

// Bound against hangs only: a stalled server would otherwise hold a request
// for its full time-out.
constexpr auto kHangBound = 15s;

// Goes through the text as unsigned char: a plain char may be negative from 0x80 on, and the shift
// would then give an index outside the digit table. Byte 0x89 becomes "89".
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
  // Starting at an offset lets a partial body be compared without building the whole one:
  // pattern(990, 10) starts with 990 % 256 = 222 and ends with 231.
  std::string out;
  for (std::size_t i = first; i < first + length; ++i) out.push_back(static_cast<char>(i % 256));
  return out;
}

// The echo answer is JSON written with Python's default separators, so
// fragments such as "\"method\": \"GET\"" can be looked up as text.
bool has(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}
// Builds the pair as the echo prints it, such as ["X-Trace", "abc def"]. Nothing is escaped, so it
// suits only values without quotes, backslashes or control characters, and the name has to match
// in case.
std::string echoed_header(std::string_view name, std::string_view value) {
  return "[\"" + std::string(name) + "\", \"" + std::string(value) + "\"]";
}

// An unexpected success is recorded as a failure here, and Internal is returned so the caller's
// comparison can go on without touching an error that does not exist.
ErrorKind kind_of(const std::expected<Response, HttpError>& result) {
  EXPECT_FALSE(result.has_value()) << "status " << (result ? result->status : 0);
  return result ? ErrorKind::Internal : result.error().kind;
}

// The names the test certificate carries besides the loopback addresses;
// the fake platform answers them with images (media_routes.py).
constexpr std::string_view kMediaHosts[] = {
    "media-cdn.quorvane.test", "site.quorvane.test", "images.shopfront.test",
    "other.shopfront.test", "unapproved.example.test",
};

// Holds one server for the suite and one client per test. A test that needs to know the state of
// the connections makes another client with fresh_client().
class HttpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
#ifndef QV_TEST_BUILD
    return;  // every test skips
#endif
    auto started = FakePlatform::start();
    if (!started) {
      // A failed start is only remembered here; SetUp() then reports the text in each test, so
      // every one of them fails with the cause.
      start_error_ = new std::string(started.error());
      return;
    }
    // Takes the server out of its smart pointer into the static raw pointer, which makes
    // TearDownTestSuite() responsible for deleting it.
    server_ = started->release();
  }
  static void TearDownTestSuite() {
    delete server_;
    // Cleared after the delete so that no dangling pointer passes the null check in SetUp() should
    // the suite be set up again in the same process.
    server_ = nullptr;
    delete start_error_;
    start_error_ = nullptr;
  }

  void SetUp() override {
#ifndef QV_TEST_BUILD
    // Returns from SetUp(), and the test body is then not run. The server pointer stays null in
    // such a build, so nothing after this line may be reached.
    GTEST_SKIP() << "needs a test build (extra CA file)";
#endif
    ASSERT_NE(server_, nullptr) << (start_error_ ? *start_error_ : "");
    client_ = fresh_client();
    ASSERT_NE(client_, nullptr);
  }

  // A client of its own: its idle connections are nobody else's.
  static std::unique_ptr<Client> fresh_client() {
    ClientOptions options;
    options.user_agent = "qv-test/1";
#ifdef QV_TEST_BUILD
    // The option is used only under the test macro. Without this file the client would refuse the
    // server's certificate, since no public authority signed it.
    options.ca_file = server_->ca_file();
#endif
    auto client = Client::create(std::move(options));
    EXPECT_TRUE(client) << client.error().message;
    // Null after a failure, which the expectation above has already reported; callers check for
    // null before they use the client.
    return client ? std::make_unique<Client>(std::move(*client)) : nullptr;
  }

  // Every media host name goes to the loopback server, so none is ever
  // looked up.
  static std::vector<std::string> media_connect_to() {
    std::vector<std::string> entries;
    for (std::string_view host : kMediaHosts)
      entries.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(server().port()));
    return entries;
  }

  // The fake's record of media requests: {"counts": {path: n}, "urls":
  // {url: n}, "requests": [...]}.
  json::Value media_calls() const {
    // Asks through the fixture's client, so a test can read the record without disturbing the
    // connections of a client it made itself.
    auto response = client().send(get("/__test/media/calls"));
    EXPECT_TRUE(response) << response.error().message;
    return response ? test::parsed(response->body) : json::Value();
  }
  // The server's record covers the whole suite, so a test that compares counts has to clear it
  // first.
  void reset_media_calls() const {
    Request request = get("/__test/media/reset");
    request.method = Method::Post;
    auto response = client().send(request);
    EXPECT_TRUE(response && response->status == 200);
  }

  static const FakePlatform& server() { return *server_; }
  const Client& client() const { return *client_; }

  Request get(std::string_view path) const {
    Request request;
    request.url = server().url(path);
    return request;
  }

 private:
  // Static, so the server outlives the fixture object, of which there is a new one for each test.
  // The same holds for the start error.
  static inline FakePlatform* server_ = nullptr;
  static inline std::string* start_error_ = nullptr;
  std::unique_ptr<Client> client_;
};

// ---------------------------------------------------------------------------

TEST_F(HttpTest, SendsMethodHeadersAndBodyBytesAsGiven) {
  // The length is given because the text contains a NUL, at which a plain C string would end. The
  // bytes also include 0xff and a line break, which a client treating the body as text could
  // change.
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
    // The body goes into the trace as hex, since the raw bytes would garble the output of a
    // failing case.
    SCOPED_TRACE(std::string(method_name(c.method)) + " " + to_hex(c.body));
    Request request = get("/echo?x=1");
    request.method = c.method;
    request.body = c.body;
    request.headers.add("X-Trace", "abc def");
    // An empty value must arrive as a header with no value; it must not make the header disappear.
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
    // The client must not add an Expect header of its own. The quotes around the name make the
    // search match a whole header name in the echo, not part of a value.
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
  // The server sends this header twice. Both values must survive, in order, and not be merged or
  // overwritten, although the name is asked for in another case.
  EXPECT_EQ(response->headers.get_all("X-ECHO-repeat"), (std::vector<std::string_view>{"one", "two"}));
  EXPECT_EQ(response->headers.get("content-TYPE"), "application/json");
  EXPECT_FALSE(response->headers.get("X-Missing"));
  EXPECT_EQ(response->url, server().url("/echo"));
}

TEST_F(HttpTest, DotSegmentsGoOutAsWritten) {
  // Folded, "/x/../echo" would reach the echo route; as written it reaches
  // no route at all.
  auto response = client().send(get("/x/../echo"));
  // Either form is accepted, a 404 response or a failure that carries status 404, because the
  // route is not the point. What counts is that the echo route was not reached.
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
  // Far below the declared 5,000,000 bytes, so the request would end as TooLarge if the cap were
  // applied to a length whose body never comes.
  request.max_response_bytes = 1000;
  auto response = client().send(request);
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->headers.get("Content-Length"), "5000000");
  EXPECT_TRUE(response->body.empty());
}

TEST_F(HttpTest, MultipartPartsArriveWithNamesFilenamesTypesAndBytes) {
  // Holds NUL bytes, line breaks and text that looks like a part delimiter, so it arrives whole
  // only if the parts are written and split as raw bytes. The explicit length keeps what follows
  // the first NUL.
  const std::string image("\x89PNG\r\n\x1a\n\0\0--boundary?", 20);
  Request request = get("/multipart");
  request.method = Method::Post;
  // Covers three shapes: a typed field without a filename, a file with name and type, and a field
  // whose type and content are both empty.
  request.multipart = {
      {"meta", std::nullopt, "application/json", "{\"a\":1}"},
      {"file", "photo.png", "image/png", image},
      {"note", std::nullopt, "", ""},
  };
  auto response = client().send(request);
  ASSERT_TRUE(response) << response.error().message;
  ASSERT_EQ(response->status, 200) << response->body;
  const std::string& echo = response->body;
  // The fragment spans a whole part, so type, bytes and name are known to belong together. It
  // relies on the echo listing its keys in alphabetical order.
  EXPECT_TRUE(has(echo, "{\"content_type\": \"application/json\", \"data_hex\": \"" + to_hex("{\"a\":1}") +
                            "\", \"filename\": null, \"name\": \"meta\"}"))
      << echo;
  EXPECT_TRUE(has(echo, "{\"content_type\": \"image/png\", \"data_hex\": \"" + to_hex(image) +
                            "\", \"filename\": \"photo.png\", \"name\": \"file\"}"))
      << echo;
  // Starts at data_hex and so leaves open which content type the part without a given type arrived
  // with.
  EXPECT_TRUE(has(echo, "\"data_hex\": \"\", \"filename\": null, \"name\": \"note\"}")) << echo;
}

TEST_F(HttpTest, RangeRequestsGetThePartialContent) {
  struct Case {
    ByteRange range;
    std::size_t first, length;
    const char* content_range;
  };
  // Both ends of a range are included, so 100 to 199 is 100 bytes and 0 to 0 is one byte. Without
  // an end the range runs to the last byte, 999, which leaves 10.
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
    // A server that ignored the range would answer 200 with the whole body, so the status is
    // checked as well as the bytes.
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
  // Every size is tried with the body kept in the response and again with it streamed, since the
  // cap has to hold on both paths.
  for (const bool streaming : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.size) + (c.chunked ? " chunked" : " declared") +
                   (streaming ? " streamed" : " kept"));
      Request request = get("/big?n=" + std::to_string(c.size) + (c.chunked ? "&chunked=1" : ""));
      request.max_response_bytes = kCap;
      request.total_timeout = kHangBound;
      int heads = 0;
      std::string streamed;
      if (streaming) {
        request.on_head = [&](const ResponseHead&) {
          ++heads;
          return true;
        };
        request.on_body = [&](std::string_view chunk) {
          streamed += chunk;
          return true;
        };
      }
      auto response = client().send(request);
      // In streaming mode the response body stays empty, so the bytes come from the callback. A
      // failed request without streaming has no body at all, and the empty streamed string stands
      // in for it.
      const std::string& body = streaming ? streamed : (response ? response->body : streamed);
      if (c.fits) {
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(body, pattern(0, c.size));
        if (streaming) {
          EXPECT_TRUE(response->body.empty());
        }
      } else {
        EXPECT_EQ(kind_of(response), ErrorKind::TooLarge);
        // The chunk that would pass the cap must not reach the callback, so the caller has seen at
        // most 100,000 bytes when the error comes.
        EXPECT_LE(streamed.size(), kCap);
      }
      // A declared length past the cap ends the transfer before the head
      // is shown.
      if (streaming) {
        // With 100,001 declared bytes the count is 0. Sent in chunks, the same body shows its head
        // first, because its size is not known until the bytes arrive, and the count is 1.
        EXPECT_EQ(heads, (c.fits || c.chunked) ? 1 : 0);
      }
    }
  }
}

TEST_F(HttpTest, StopTokenEndsAStalledTransfer) {
  // The server stalls once before its headers and once in the body, so the stop has to work both
  // while waiting for an answer and while reading one.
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
  // The echo route would answer promptly, so Cancelled here shows that the token counts even when
  // the request itself could succeed.
  EXPECT_EQ(kind_of(client().send(get("/echo"), stop.get_token())), ErrorKind::Cancelled);
}

TEST_F(HttpTest, TimeOutsAndRefusedConnectionsAreTheirOwnKinds) {
  Request stalled = get("/stall?seconds=60");
  // The server would hold its answer for 60 s, so the time-out of 300 ms is what ends this
  // request.
  stalled.total_timeout = 300ms;
  EXPECT_EQ(kind_of(client().send(stalled)), ErrorKind::Timeout);

  // A loopback port that was just free: nothing listens there.
  int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(probe, 0);
  // The port stays 0 from the initialisation, which asks the kernel to choose a free one.
  // getsockname() then tells which it was, in network byte order, hence the ntohs() further down.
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
  // Not following is an error of its own kind, so a caller cannot mistake the redirect's answer
  // for the content it asked for.
  auto refused = client().send(request);
  EXPECT_EQ(kind_of(refused), ErrorKind::Redirect);

  request.follow_redirects = true;
  auto followed = client().send(request);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->url, server().url("/echo"));

  // This route keeps redirecting, so even a request that follows redirects has to end with an
  // error and not run on.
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
  // Where a status line arrived, the error must carry the status and a header the server really
  // sent. The two size cases exceed a cap of 100 by one byte, first by the declared length and
  // then by what was read.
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
    // Has to be fatal: the lines below read error(), which exists only if the request failed.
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
  // After 301, 302 and 303 a POST goes on as a GET without its body, while 307 and 308 repeat the
  // method and body unchanged.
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
    // Content-Type describes the body, so it has to go when the body is dropped and stay when the
    // body is repeated.
    EXPECT_EQ(has(echo, "\"Content-Type\""), c.body_kept) << echo;
  }
}

TEST_F(HttpTest, CredentialsStayWithTheirOrigin) {
  // The second server uses the same certificate, so TLS succeeds on both. Only the port differs,
  // and that alone makes it another origin.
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
  // Following by flag and following by policy are both tried, because a policy that says Follow
  // must not bring the credentials back.
  for (const bool by_policy : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target + (by_policy ? " by policy" : ""));
      Request request = get("/redirect?to=" + c.target);
      request.headers.add("Authorization", "Bearer secret-token");
      request.headers.add("Cookie", "session=1");
      request.headers.add("X-Keep", "yes");
      if (by_policy) {
        request.redirect_policy = [](std::string_view, std::span<const std::string>) {
          return RedirectDecision::Follow;
        };
      } else {
        request.follow_redirects = true;
      }
      auto response = client().send(request);
      ASSERT_TRUE(response) << response.error().message;
      const std::string& echo = response->body;
      // An ordinary header does cross to the other origin, so only the credentials are held back
      // and not everything the caller added.
      EXPECT_TRUE(has(echo, echoed_header("X-Keep", "yes"))) << echo;
      EXPECT_EQ(has(echo, "secret-token"), c.same_origin) << echo;
      EXPECT_EQ(has(echo, "session=1"), c.same_origin) << echo;
    }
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
  // The first two entries use one plain URL and differ only in the schemes allowed. The refused
  // rest each break a rule of the URL check: a host name instead of an address, a foreign scheme,
  // user information, a space, or no usable URL at all.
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
      // The error is InvalidUrl and not Connect or Tls, so the URL was judged as such, not found
      // out by a failed attempt.
      EXPECT_EQ(kind_of(response), ErrorKind::InvalidUrl);
    }
  }
}

TEST_F(HttpTest, ServerCertificateMustChainToATrustedCa) {
  auto other_ca = test::TestCertificate::make();
  ASSERT_TRUE(other_ca) << other_ca.error();
  // The first client keeps the default trust settings, and the second gets a CA file that did not
  // sign the server's certificate. Both must fail in the TLS step.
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
  // A CA file without a certificate makes create() fail. Otherwise the mistake would show only
  // later, as a TLS error on each request.
  EXPECT_FALSE(Client::create(std::move(missing)));
#endif
}

TEST_F(HttpTest, UnusableRequestFieldsAreRefusedBeforeSending) {
  // Starts each case from a request that is valid in itself, so the one change applied to it is
  // what gets it refused.
  auto with = [&](auto change) {
    Request request = get("/echo");
    change(request);
    return request;
  };
  // Covers a line break that would start a second header, a space in a header name, a length the
  // client has to work out itself, a body on GET, a body beside multipart parts, a line break in a
  // part name, and a range that ends before it starts.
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
          // Each thread asks for its own size, from 1000 to 6000 bytes, so an answer delivered to
          // the wrong thread would show as a wrong body.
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
  // 6 threads with 4 requests each make 24. On failure the message lists every reason collected,
  // read after the threads have been joined.
  EXPECT_EQ(ok.load(), 24) << fmt::format("{}", fmt::join(failures, ", "));
}

// ---------------------------------------------------------------------------
// Redirect policies

TEST_F(HttpTest, RedirectPolicyDecidesEachRedirectSeeingTheChainSoFar) {
  using D = RedirectDecision;
  // chain-3 redirects to chain-2, then chain-1, then chain-0, a PNG.
  auto hop = [&](int k) { return server().url("/app/redirect/chain-" + std::to_string(k) + ".png"); };
  // The URLs in the order they are requested; hop(0) is missing because it is only ever a target
  // and answers with the image.
  const std::vector<std::string> requested = {hop(3), hop(2), hop(1)};
  struct Case {
    const char* name;
    std::vector<D> decisions;  // the policy's answer to each call in turn
    int status;                // 0: the request ends as Redirect
    std::string url;           // of the final response
  };
  const Case cases[] = {
      {"follow every one", {D::Follow, D::Follow, D::Follow}, 200, hop(0)},
      {"stop at the second", {D::Follow, D::Stop}, 302, hop(2)},
      {"fail at the first", {D::Fail}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> targets;
    std::vector<std::vector<std::string>> chains;
    int heads = 0;
    int head_status = 0;
    std::string head_url, streamed;
    Request request = get("/app/redirect/chain-3.png");
    // Copies the target and the chain, since both arguments are views and the comparison takes
    // place after the request is over.
    request.redirect_policy = [&](std::string_view target, std::span<const std::string> chain) {
      targets.emplace_back(target);
      chains.emplace_back(chain.begin(), chain.end());
      // A call beyond the scripted ones is answered with Fail, so an extra redirect ends the
      // request and the size check below reports it.
      return targets.size() <= c.decisions.size() ? c.decisions[targets.size() - 1] : D::Fail;
    };
    request.on_head = [&](const ResponseHead& head) {
      ++heads;
      head_status = head.status;
      head_url = head.url;
      return true;
    };
    request.on_body = [&](std::string_view chunk) {
      streamed += chunk;
      return true;
    };
    auto response = client().send(request);

    // The i-th call has the i-th redirect's target and the i + 1 URLs
    // requested so far, the one that answered last included.
    ASSERT_EQ(targets.size(), c.decisions.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      EXPECT_EQ(targets[i], hop(2 - static_cast<int>(i)));
      // On the second call, i = 1, the target is hop(1) and the chain is hop(3), hop(2).
      EXPECT_EQ(chains[i], std::vector<std::string>(requested.begin(), requested.begin() + i + 1));
    }
    if (c.status == 0) {
      ASSERT_EQ(kind_of(response), ErrorKind::Redirect);
      EXPECT_EQ(response.error().message, "too many redirects");
      // A redirect that is refused never becomes the final response, so the head callback must not
      // see it.
      EXPECT_EQ(heads, 0);
      continue;
    }
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->url, c.url);
    EXPECT_TRUE(response->body.empty());  // streamed instead
    // Only the final response reaches the streaming callbacks, once.
    EXPECT_EQ(heads, 1);
    EXPECT_EQ(head_status, c.status);
    EXPECT_EQ(head_url, c.url);
    // With Follow to the end the image arrives. With Stop the 302 itself is the final response: it
    // counts as a success, still has its Location, and passes nothing to on_body.
    if (c.status == 200) {
      EXPECT_TRUE(streamed.starts_with("\x89PNG\r\n")) << to_hex(streamed.substr(0, 8));
    } else {
      EXPECT_EQ(response->headers.get("Location"), hop(1));
      EXPECT_TRUE(streamed.empty());
    }
  }
}

TEST_F(HttpTest, RedirectPolicyCannotPassTheUrlCheckOrTheHopCap) {
  struct Case {
    std::string path;
    const char* message;
  };
  // The policy always answers Follow, so whatever ends these requests comes from the client: the
  // URL check for the first two targets and the hop limit for the loop.
  const Case cases[] = {
      {"/redirect?to=http://127.0.0.1:" + std::to_string(server().port()) + "/echo",
       "redirect target refused: scheme \"http\" not allowed for this host"},
      {"/redirect?to=https://user:pw@127.0.0.1:" + std::to_string(server().port()) + "/echo",
       "redirect target refused: URL with user information refused"},
      {"/redirect?loop=1", "too many redirects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int calls = 0;
    Request request = get(c.path);
    request.redirect_policy = [&](std::string_view, std::span<const std::string>) {
      ++calls;
      return RedirectDecision::Follow;
    };
    auto response = client().send(request);
    ASSERT_EQ(kind_of(response), ErrorKind::Redirect);
    EXPECT_EQ(response.error().message, c.message);
    // At least one call shows that the policy is asked even about a target that the client then
    // refuses.
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 11);  // the client's own cap of ten followed hops
  }
}

// ---------------------------------------------------------------------------
// Streaming

TEST_F(HttpTest, StreamedBodiesArriveInChunksAfterOneHead) {
  struct Case {
    const char* name;
    std::string path;
    Method method;
    std::size_t size;
    std::string url;  // the final one
  };
  // In the redirect case the target's ? and = are percent-encoded, so n belongs to the target and
  // is not read as a parameter of the redirect route. The head must describe the final response,
  // not the 307.
  const Case cases[] = {
      {"declared", "/big?n=300000", Method::Get, 300'000, server().url("/big?n=300000")},
      {"chunked", "/big?n=300000&chunked=1", Method::Get, 300'000, server().url("/big?n=300000&chunked=1")},
      {"empty", "/big?n=0", Method::Get, 0, server().url("/big?n=0")},
      {"HEAD", "/big?n=5000", Method::Head, 0, server().url("/big?n=5000")},
      {"after a redirect", "/redirect?to=/big%3Fn%3D1000&status=307", Method::Get, 1000,
       server().url("/big?n=1000")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request request = get(c.path);
    request.method = c.method;
    request.follow_redirects = true;
    int heads = 0;
    int chunks = 0;
    bool body_before_head = false;
    int head_status = 0;
    std::string head_url, head_type, head_length, streamed;
    request.on_head = [&](const ResponseHead& head) {
      ++heads;
      head_status = head.status;
      head_url = head.url;
      // The values are copied inside the callback, as the head only points to its headers. A
      // missing header becomes an empty string, which the comparisons below then reject.
      head_type = head.headers->get("content-type").value_or("");
      head_length = head.headers->get("content-length").value_or("");
      return true;
    };
    request.on_body = [&](std::string_view chunk) {
      if (heads == 0) body_before_head = true;
      ++chunks;
      streamed += chunk;
      return true;
    };
    auto response = client().send(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->url, c.url);
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(heads, 1);
    EXPECT_FALSE(body_before_head);
    EXPECT_EQ(head_status, 200);
    EXPECT_EQ(head_url, c.url);
    EXPECT_EQ(head_type, "application/octet-stream");
    if (c.method == Method::Head) {
      EXPECT_EQ(head_length, "5000");
    }
    // Joining the chunks must give the exact body, so neither their order nor the places where
    // they are cut may lose or repeat a byte.
    EXPECT_EQ(streamed, pattern(0, c.size));
    if (c.size == 0) {
      EXPECT_EQ(chunks, 0);  // no empty chunk
    }
  }
}

TEST_F(HttpTest, EitherStreamingCallbackEndsTheTransferAtOnce) {
  // The slow route sends one byte every 50 ms for up to 30 s and notes how
  // its answer ended.
  struct Case {
    const char* name;
    bool head_refuses;
    int chunks;  // what on_body sees
  };
  const Case cases[] = {
      {"on_head", true, 0},
      {"on_body", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name goes into the query as a label, so the loop below can find the record of this
    // very request among all the others.
    const std::string query = std::string("rate=20&seconds=30&refused=") + c.name;
    Request request = get("/app/bad/slow.png?" + query);
    request.total_timeout = kHangBound;
    int chunks = 0;
    request.on_head = [&](const ResponseHead&) { return !c.head_refuses; };
    // Refuses the first chunk. A count of 1 afterwards shows that the callback was not called
    // again once it had said no.
    request.on_body = [&](std::string_view) {
      ++chunks;
      return false;
    };
    const auto started = std::chrono::steady_clock::now();
    auto response = client().send(request);
    ASSERT_EQ(kind_of(response), ErrorKind::Aborted);
    // The transfer ended by the caller's choice, but the status and headers had arrived and stay
    // available in the error.
    EXPECT_EQ(response.error().status, 200);
    EXPECT_EQ(response.error().headers.get("content-type"), "image/png");
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kHangBound);

    // The connection is closed, not kept reading: the server's next writes
    // fail long before its 30 s are up.
    std::string ended;
    // Polls because the server notices the closed connection only when a write fails. 100 rounds
    // with pauses of 100 ms are about 10 s, well short of the 30 s after which the route would end
    // by itself.
    for (int attempt = 0; attempt < 100 && ended.empty(); ++attempt) {
      // Kept in a local variable because requests below points into it.
      const json::Value calls = media_calls();
      if (const json::Value* requests = calls.find("requests"); requests && requests->is_array()) {
        for (const json::Value& record : requests->as_array()) {
          if (test::text_at(record, {"query"}) == query && record.find("ended") != nullptr)
            ended = test::text_at(record, {"ended"});
        }
      }
      if (ended.empty()) std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(ended, "client-closed");
  }
}

TEST_F(HttpTest, ACallbackExceptionLeavesSendAndTheClientStaysUsable) {
  // Accepts any arguments, so one lambda fits the three callbacks with their different parameters.
  // The return type is spelled out because a body that only throws gives nothing to deduce bool
  // from.
  auto thrower = [](auto&&...) -> bool { throw std::runtime_error("from the caller"); };
  std::vector<Request> cases(3, get("/big?n=1000"));
  cases[0].on_head = thrower;
  cases[1].on_body = thrower;
  cases[2].connect_filter = thrower;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    // A new client, so that the connection filter is asked.
    auto own = fresh_client();
    ASSERT_NE(own, nullptr);
    EXPECT_THROW((void)own->send(cases[i]), std::runtime_error);
    // The same client is used again after the exception, so whatever it kept of the broken
    // transfer must not spoil the next one.
    auto after = own->send(get("/big?n=10"));
    ASSERT_TRUE(after) << after.error().message;
    EXPECT_EQ(after->body, pattern(0, 10));
  }
}

// ---------------------------------------------------------------------------
// Connection filter and connect_to

TEST_F(HttpTest, ConnectFilterDecidesEveryConnectionNewOrReused) {
  struct Case {
    const char* name;
    std::vector<bool> allowed;  // the filter's answer for each request in turn
  };
  const Case cases[] = {
      {"allowed", {true}},
      {"refused", {false}},
      // The second request would reuse the first one's connection.
      {"refused on a reused connection", {true, false}},
      {"allowed after a refusal", {false, true}},
  };
  reset_media_calls();
  for (std::size_t n = 0; n < std::size(cases); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.name);
    // Each case starts with no open connection, so its first request has to make one and its
    // second may find that one idle.
    auto own = fresh_client();
    ASSERT_NE(own, nullptr);
    for (std::size_t i = 0; i < c.allowed.size(); ++i) {
      SCOPED_TRACE(i);
      // Case and request number make the path unique: the second request of the third case asks
      // for filter-2-1-1x1.png. Its count in the server's record is therefore about this request
      // alone.
      const std::string path = fmt::format("/app/img/filter-{}-{}-1x1.png", n, i);
      std::vector<std::pair<std::string, int>> seen;
      Request request = get(path);
      request.connect_filter = [&](std::string_view address, int port) {
        seen.emplace_back(address, port);
        return c.allowed[i];
      };
      auto response = own->send(request);
      if (c.allowed[i]) {
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, 200);
      } else {
        EXPECT_EQ(kind_of(response), ErrorKind::AddressRefused);
      }
      // The filter has to be asked for every request, including one that could use an open
      // connection. Otherwise an address allowed once would stay allowed for as long as the
      // connection lived.
      ASSERT_FALSE(seen.empty());
      for (const auto& [address, port] : seen) {
        EXPECT_EQ(address, "127.0.0.1");
        EXPECT_EQ(port, server().port());
      }
      // A refused connection sent no request.
      EXPECT_EQ(test::text_at(media_calls(), {"counts", path}), c.allowed[i] ? "1" : "<absent>");
    }
  }
}

#ifdef QV_TEST_BUILD
TEST_F(HttpTest, ConnectToSendsMediaHostNamesToTheLoopbackServer) {
  struct Case {
    std::string url;
    std::string final_url;
    const char* type;
  };
  // Includes several names and image types. The last case is redirected from one name to another,
  // so connect_to has to apply to the second connection too.
  const Case cases[] = {
      {"https://media-cdn.quorvane.test/app/img/cat-2x3.png", "https://media-cdn.quorvane.test/app/img/cat-2x3.png",
       "image/png"},
      {"https://site.quorvane.test/users/7/profile/avatar/small", "https://site.quorvane.test/users/7/profile/avatar/small",
       "image/png"},
      {"https://images.shopfront.test/any/where-4x4.webp", "https://images.shopfront.test/any/where-4x4.webp",
       "image/webp"},
      // From one name to another.
      {"https://other.shopfront.test/p/redirect/to-approved.png",
       "https://media-cdn.quorvane.test/app/img/redirected-16x16.png", "image/png"},
  };
  reset_media_calls();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Request request;
    request.url = c.url;
    // All the names are mapped, not just the one in the URL, because a redirect may lead to any of
    // them.
    request.connect_to = media_connect_to();
    request.total_timeout = kHangBound;
    request.redirect_policy = [](std::string_view, std::span<const std::string>) {
      return RedirectDecision::Follow;
    };
    std::vector<std::string> addresses;
    request.connect_filter = [&](std::string_view address, int port) {
      addresses.push_back(fmt::format("{}:{}", address, port));
      return true;
    };
    auto response = client().send(request);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->url, c.final_url);
    EXPECT_EQ(response->headers.get("Content-Type"), c.type);
    // The filter sees where the connection goes, not the name.
    for (const std::string& address : addresses) {
      EXPECT_EQ(address, "127.0.0.1:" + std::to_string(server().port()));
    }
    // The server saw the name in Host, once per URL.
    const json::Value calls = media_calls();
    // The record is keyed by the full URL including the host name. Each URL occurs in only one
    // case, so a count of 1 also rules out a repeated request.
    EXPECT_EQ(test::text_at(calls, {"urls", c.url}), "1");
    EXPECT_EQ(test::text_at(calls, {"urls", c.final_url}), "1");
  }
}
#endif

}  // namespace
}  // namespace qv::http
