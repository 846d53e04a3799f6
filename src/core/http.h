#pragma once
// HTTPS client over libcurl (OpenSSL).
//
// - Only https URLs are sent, unless a request allows plain http to a
//   loopback IP literal (127.0.0.0/8 or ::1, never a host name); URLs with
//   user information are refused. Every redirect target passes the same check.
// - Redirects are not followed unless the request asks (follow_redirects, or
//   a redirect policy deciding each one); an unfollowed redirect is the error
//   Redirect, which carries the redirect's status and header fields. Followed
//   redirects drop Authorization, Cookie and Proxy-Authorization when the
//   origin changes. At most ten redirects are followed, whatever a policy says.
// - The response body is capped: a declared Content-Length above the cap
//   ends the transfer before the body is read, and a body that grows past
//   the cap ends it at once (TooLarge).
// - Cancellation: the stop token wakes the transfer at once; in any case the
//   token is looked at at least every 250 ms.
// - Certificates are checked against the system store; TLS 1.2 or newer.
// - Nothing here logs; error messages carry neither bodies nor header values.
// - Callbacks of a request (redirect policy, streaming, connection filter)
//   run on the thread that called send(). An exception one throws ends the
//   transfer and leaves send() as it was thrown.
//
// Thread-safety: a Client's settings are fixed by create(); copies share
// them, and send() may be called from any thread, concurrently. A client
// keeps a few idle curl multi handles, each used by one call at a time, so
// that calls reuse connections and the parsed system CA store.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <span>
#include <string_view>
#include <vector>

namespace qv::http {

enum class Method : std::uint8_t { Get, Head, Post, Put, Patch, Delete };

std::string_view method_name(Method method) noexcept;  // "GET", "HEAD", ...

struct Header {
  std::string name;
  std::string value;
};

// Header fields in their order; names compare case-insensitively (ASCII);
// a repeated name keeps every value.
class Headers {
 public:
  void add(std::string name, std::string value);
  // Removes every field of that name, then adds one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  // The first value of that name.
  std::optional<std::string_view> get(std::string_view name) const;
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }

  const std::vector<Header>& entries() const noexcept { return entries_; }
  bool empty() const noexcept { return entries_.empty(); }

 private:
  std::vector<Header> entries_;
};

// One part of a multipart/form-data body.
struct MultipartPart {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;  // empty: none sent
  std::string data;          // bytes
};

// Inclusive byte range; no `last` means to the end.
struct ByteRange {
  std::uint64_t first = 0;
  std::optional<std::uint64_t> last;
};

enum class Schemes : std::uint8_t {
  HttpsOnly,
  // Also plain http to a loopback IP literal (local listeners and tests).
  HttpsOrLoopbackHttp,
};

inline constexpr std::size_t kDefaultMaxResponseBytes = 32u * 1024u * 1024u;

// What a redirect policy makes of one redirect response.
enum class RedirectDecision : std::uint8_t {
  Follow,  // request the target next
  Stop,    // the redirect response itself is the final response
  Fail,    // end the request with ErrorKind::Redirect, "too many redirects"
};

// The status line and header fields of the final response, shown to a
// streaming caller before any body byte.
struct ResponseHead {
  int status = 0;
  const Headers* headers = nullptr;
  std::string_view url;  // the URL that answered (after followed redirects)
};

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  // Bytes sent as the body. Sent (possibly empty) for POST, PUT and PATCH;
  // for DELETE only when not empty; refused for GET and HEAD. No
  // Content-Type is added: the caller sets it.
  std::string body;
  // When not empty, the body is multipart/form-data of these parts and
  // `body` must be empty.
  std::vector<MultipartPart> multipart;
  // Sent as "Range: bytes=first-last". The answer may still be a full 200;
  // the caller checks for 206 and Content-Range.
  std::optional<ByteRange> range;
  // The client's defaults when absent. The total time-out covers every
  // redirect hop.
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> total_timeout;
  std::size_t max_response_bytes = kDefaultMaxResponseBytes;
  bool follow_redirects = false;
  Schemes schemes = Schemes::HttpsOnly;

  // Redirects decided by the caller instead of `follow_redirects`: called for
  // each redirect response (301, 302, 303, 307, 308 with a Location) with its
  // absolute target and the URLs requested so far in this chain, as sent (the
  // first one and every one that answered with a redirect, the current one
  // included, so the first redirect sees one entry). A target that fails the
  // scheme check is never requested, whatever the policy says; Stop makes the
  // redirect, with its body, the final response. A redirect status without a
  // usable Location is then the final response too.
  std::function<RedirectDecision(std::string_view target, std::span<const std::string> chain)>
      redirect_policy;

  // Streaming: when `on_body` is set the body is handed over chunk by chunk
  // as it arrives (never an empty chunk) and Response::body stays empty;
  // `max_response_bytes` still applies (a declared Content-Length past it ends
  // the transfer before on_head). `on_head` (optional, also without
  // `on_body`) sees the final response's head first, exactly once, even for
  // an empty body or a HEAD; the head and body of a followed redirect reach
  // neither. Either returning false ends the transfer at once, closing its
  // connection, with ErrorKind::Aborted.
  std::function<bool(const ResponseHead& head)> on_head;
  std::function<bool(std::string_view chunk)> on_body;

  // Called with each numeric address (IPv4 dotted or IPv6 text, no brackets)
  // and port the transfer is about to connect to, after name resolution and
  // before the socket is opened; false refuses that connection
  // (ErrorKind::AddressRefused when no address was accepted). A connection an
  // earlier request opened is put to the filter again before it is reused.
  // Lets a caller that approved a host by name refuse where the name really
  // leads. When the environment names a proxy for the URL (https_proxy,
  // all_proxy, no_proxy, read as curl reads them), the proxy's own address
  // is not filtered; every address the target's name resolves to here is,
  // before anything is sent (a name that does not resolve here is left to
  // the proxy).
  std::function<bool(std::string_view address, int port)> connect_filter;

#ifdef QV_TEST_BUILD
  // libcurl "connect to" entries (HOST:PORT:CONNECT-HOST:CONNECT-PORT), so a
  // test can send requests for public names to a loopback server. Test
  // builds only.
  std::vector<std::string> connect_to;
#endif
};

struct Response {
  int status = 0;
  Headers headers;   // of the final response only
  std::string body;  // bytes
  std::string url;   // the URL that answered (after followed redirects)
};

enum class ErrorKind : std::uint8_t {
  InvalidRequest,  // a request field is unusable (header text, body with GET, range)
  InvalidUrl,      // unparsable, user info, or a scheme or host not allowed
  Connect,         // name resolution or connection failed
  Tls,             // handshake or certificate verification failed
  Timeout,         // connect or total time-out
  Transfer,        // the connection broke while sending or receiving
  Protocol,        // the server's answer is not valid HTTP
  TooLarge,        // the response body passed max_response_bytes
  Cancelled,       // the stop token was requested
  Redirect,        // a redirect not followed, not allowed, or too many
  Aborted,         // a streaming callback (on_head, on_body) asked to stop
  AddressRefused,  // connect_filter refused every address of the host
  Internal,        // libcurl or memory failure
};

std::string_view error_kind_name(ErrorKind kind) noexcept;  // "invalid_url", ...

struct HttpError {
  ErrorKind kind = ErrorKind::Internal;
  int curl_code = 0;  // CURLcode when libcurl reported the failure, else 0
  std::string message;
  // Set when a response's status line had arrived before the failure (an
  // unfollowed redirect, a body past the cap, a body cut off or too slow):
  // that status and the response's header fields. 0 and empty otherwise.
  int status = 0;
  Headers headers;
};

struct ClientOptions {
  std::string user_agent;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{45'000};
#ifdef QV_TEST_BUILD
  // PEM certificates trusted in addition to the system store, so that tests
  // can reach a loopback server with a throwaway CA. Exists only in test
  // builds; release builds trust the system store alone.
  std::filesystem::path ca_file;
#endif
};

namespace detail {
struct ClientState;
}

class Client {
 public:
  // Fails when libcurl cannot be initialised (or, in test builds, when the
  // extra CA file holds no readable certificate).
  static std::expected<Client, HttpError> create(ClientOptions options);

  // Blocks until the whole response is read, an error occurs or `stop` is
  // requested. HTTP error statuses (4xx, 5xx) are responses, not errors.
  std::expected<Response, HttpError> send(const Request& request,
                                          std::stop_token stop = {}) const;

 private:
  explicit Client(std::shared_ptr<const detail::ClientState> state) : state_(std::move(state)) {}
  std::shared_ptr<const detail::ClientState> state_;
};

}  // namespace qv::http
