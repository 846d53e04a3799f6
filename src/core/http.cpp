#include "core/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include <openssl/crypto.h>

#ifdef QV_TEST_BUILD
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#endif

#include "core/crypto.h"

namespace qv::http {

namespace detail {

struct ClientState {
  ClientOptions options;
#ifdef QV_TEST_BUILD
  std::vector<X509*> extra_ca;  // owned; read-only after create()
#endif
  // Idle multi handles. Each keeps its connections and its parsed CA store
  // between calls, which spares a new connection and a reload of the system
  // store per request. A handle is used by one call at a time.
  mutable std::mutex pool_mutex;
  mutable std::vector<CURLM*> idle_multis;  // guarded by pool_mutex

  ClientState() = default;
  ClientState(const ClientState&) = delete;
  ClientState& operator=(const ClientState&) = delete;
  ~ClientState() {
    for (CURLM* multi : idle_multis) curl_multi_cleanup(multi);
#ifdef QV_TEST_BUILD
    for (X509* cert : extra_ca) X509_free(cert);
#endif
  }
};

}  // namespace detail

namespace {

using namespace std::chrono_literals;

// The longest a transfer goes without looking at its stop token, should the
// wake-up on stop ever be missed.
constexpr int kPollIntervalMs = 250;
constexpr int kMaxRedirects = 10;
// Idle multi handles kept per client; more concurrent calls create more and
// close the surplus afterwards.
constexpr std::size_t kMaxIdleMultis = 4;

HttpError make_error(ErrorKind kind, std::string message, int curl_code = 0) {
  HttpError error;
  error.kind = kind;
  error.curl_code = curl_code;
  error.message = std::move(message);
  return error;
}

// ---------------------------------------------------------------------------
// Text helpers

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim_ows(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

bool is_token_char(char c) noexcept {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_header_name(std::string_view name) noexcept {
  return !name.empty() && std::all_of(name.begin(), name.end(), is_token_char);
}

// CR, LF and NUL would split or cut a header line or a multipart field.
bool has_line_break_or_nul(std::string_view s) noexcept {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// ---------------------------------------------------------------------------
// Owned curl handles, freed in the order curl requires.

struct CurlFree {
  void operator()(char* p) const noexcept { curl_free(p); }
};
using CurlString = std::unique_ptr<char, CurlFree>;

struct UrlFree {
  void operator()(CURLU* u) const noexcept { curl_url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// A multi handle borrowed from the client's pool for one transfer.
class MultiLease {
 public:
  explicit MultiLease(const detail::ClientState& state) : state_(state) {
    {
      std::lock_guard lock(state_.pool_mutex);
      if (!state_.idle_multis.empty()) {
        multi_ = state_.idle_multis.back();
        state_.idle_multis.pop_back();
        return;
      }
    }
    multi_ = curl_multi_init();
  }
  ~MultiLease() {
    if (multi_ == nullptr) return;
    {
      std::lock_guard lock(state_.pool_mutex);
      if (state_.idle_multis.size() < kMaxIdleMultis) {
        state_.idle_multis.push_back(multi_);
        return;
      }
    }
    curl_multi_cleanup(multi_);
  }
  MultiLease(const MultiLease&) = delete;
  MultiLease& operator=(const MultiLease&) = delete;

  CURLM* get() const noexcept { return multi_; }

 private:
  const detail::ClientState& state_;
  CURLM* multi_ = nullptr;
};

// The per-transfer handles, freed in the order curl requires. The multi
// handle is borrowed and outlives this.
struct Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  curl_slist* connect_to = nullptr;
  curl_mime* mime = nullptr;
  bool attached = false;

  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    // Removing a transfer that is still running closes its connection.
    if (attached) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    curl_mime_free(mime);  // only after the easy handle that used it
    // The header lines include the bearer token.
    for (curl_slist* line = headers; line != nullptr; line = line->next) {
      if (line->data != nullptr) OPENSSL_cleanse(line->data, std::strlen(line->data));
    }
    curl_slist_free_all(headers);
    curl_slist_free_all(connect_to);
  }
};

// ---------------------------------------------------------------------------
// URL checks

struct CheckedUrl {
  std::string text;  // curl's normalised form, what is sent
  std::string scheme;
  std::string host;
  std::string port;  // the scheme's default when none is written
  bool loopback = false;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlString owned(raw);
  return std::string(owned.get());
}

bool is_loopback_literal(std::string_view host) {
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    std::string inner(host.substr(1, host.size() - 2));
    in6_addr address{};
    return inet_pton(AF_INET6, inner.c_str(), &address) == 1 &&
           std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
  }
  std::string text(host);
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

// `refusal` is the kind reported for a well-formed URL that is not allowed,
// so a refused redirect target reads as a redirect failure.
std::expected<CheckedUrl, HttpError> check_url(std::string_view text, Schemes schemes,
                                               ErrorKind refusal) {
  if (text.find('\0') != std::string_view::npos)
    return std::unexpected(make_error(ErrorKind::InvalidUrl, "URL holds a NUL byte"));
  UrlHandle url(curl_url());
  if (!url) return std::unexpected(make_error(ErrorKind::Internal, "out of memory"));
  const std::string owned(text);
  // CURLU_PATH_AS_IS: the URL's text keeps its "." and ".." segments, as
  // the request line does (CURLOPT_PATH_AS_IS below).
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_PATH_AS_IS); rc != CURLUE_OK) {
    return std::unexpected(
        make_error(ErrorKind::InvalidUrl, std::string("malformed URL: ") + curl_url_strerror(rc)));
  }
  CheckedUrl checked;
  checked.scheme = url_part(url.get(), CURLUPART_SCHEME).value_or("");
  checked.host = url_part(url.get(), CURLUPART_HOST).value_or("");
  checked.port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  checked.text = url_part(url.get(), CURLUPART_URL).value_or("");
  if (checked.host.empty() || checked.text.empty())
    return std::unexpected(make_error(ErrorKind::InvalidUrl, "URL has no host"));
  if (url_part(url.get(), CURLUPART_USER) || url_part(url.get(), CURLUPART_PASSWORD))
    return std::unexpected(make_error(refusal, "URL with user information refused"));
  checked.loopback = is_loopback_literal(checked.host);
  if (checked.scheme == "https") return checked;
  if (checked.scheme == "http" && schemes == Schemes::HttpsOrLoopbackHttp && checked.loopback)
    return checked;
  return std::unexpected(make_error(refusal, "scheme \"" + checked.scheme + "\" not allowed for this host"));
}

bool same_origin(const CheckedUrl& a, const CheckedUrl& b) {
  return a.scheme == b.scheme && iequals(a.host, b.host) && a.port == b.port;
}

// ---------------------------------------------------------------------------
// Curl result codes

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return ErrorKind::InvalidUrl;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return ErrorKind::Tls;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_READ_ERROR:
      return ErrorKind::Transfer;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_RANGE_ERROR:
      return ErrorKind::Protocol;
    case CURLE_FILESIZE_EXCEEDED:
      return ErrorKind::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::Cancelled;
    case CURLE_TOO_MANY_REDIRECTS:
      return ErrorKind::Redirect;
    default:
      return ErrorKind::Internal;
  }
}

HttpError curl_error(CURLcode code, const char* detail) {
  std::string message = (detail != nullptr && detail[0] != '\0') ? detail : curl_easy_strerror(code);
  return make_error(kind_of(code), std::move(message), static_cast<int>(code));
}

// ---------------------------------------------------------------------------
// One transfer

// Bodies may hold secrets (tokens, sealed data's plaintext, customer
// records): no copy of one is left behind in released memory, neither by
// the buffer's growth nor by a transfer that fails.
struct Sink {
  const Request* request = nullptr;  // its callbacks
  std::string_view url;              // the hop's, shown in the response head
  std::size_t cap = 0;
  bool head = false;
  bool too_large = false;
  int status = 0;  // of the latest status line
  // The final header block has ended: the body's destination is decided and
  // on_head has been called (a redirect's body is always kept here, since
  // only the redirect handling in send() knows whether it is final).
  bool body_started = false;
  bool streaming = false;  // body bytes go to on_body, not to `body`
  std::size_t streamed = 0;
  bool aborted = false;  // a streaming callback asked to stop
  // connect_filter: an address was refused, and the connections it let
  // through (a reused connection is checked again unless listed here).
  bool refused = false;
  bool refused_connected = false;  // a ready (reused) connection was refused
  std::vector<std::pair<std::string, int>> accepted;
  // Thrown by a caller's callback inside curl; rethrown once curl is out of
  // the way.
  std::exception_ptr failure;
  Headers head_fields;  // what on_head sees
  // A Content-Length above the cap was declared; the transfer ends at the
  // end of the header block, so the caller still sees every header field.
  bool declared_too_large = false;
  std::size_t declared_length = 0;  // 0 when none was declared
  std::vector<Header> fields;  // of the latest header block
  std::string body;

  Sink() = default;
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() { crypto::wipe_allocation(body); }

  void append(const char* data, std::size_t length) {
    const std::size_t needed = body.size() + length;
    if (needed > body.capacity()) {
      std::string grown;
      grown.reserve(std::min(cap, std::max({needed, declared_length, body.capacity() * 2, std::size_t{4096}})));
      grown.append(body);
      crypto::wipe_allocation(body);
      body = std::move(grown);
    }
    body.append(data, length);
  }
};

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "HTTP/1.1 200 OK", "HTTP/2 200": the three digits after the first space.
int status_of(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  const char* first = line.data() + space + 1;
  const char* last = line.data() + std::min(line.size(), space + 4);
  auto [end, ec] = std::from_chars(first, last, status);
  return (ec == std::errc() && end == last) ? status : 0;
}

// Decides where the body goes once the final header block has ended, and
// shows the head to the caller. False ends the transfer.
bool start_body(Sink& sink) {
  sink.body_started = true;
  if (is_redirect(sink.status)) return true;
  const Request& request = *sink.request;
  sink.streaming = static_cast<bool>(request.on_body);
  if (!request.on_head) return true;
  for (const Header& field : sink.fields) sink.head_fields.add(field.name, field.value);
  try {
    if (request.on_head(ResponseHead{sink.status, &sink.head_fields, sink.url})) return true;
  } catch (...) {
    sink.failure = std::current_exception();
  }
  sink.aborted = true;
  return false;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t length = size * count;
  std::string_view line(data, length);
  // Every status line starts a new header block (interim 1xx answers).
  if (line.starts_with("HTTP/")) {
    sink->fields.clear();
    sink->declared_too_large = false;
    sink->status = status_of(line);
    return length;
  }
  if (line == "\r\n" || line == "\n") {
    if (sink->declared_too_large) {
      sink->too_large = true;
      return 0;  // refused before any body byte is read
    }
    // Interim answers have no body; trailers come after one.
    if (sink->status >= 200 && !sink->body_started && !start_body(*sink)) return 0;
    return length;
  }
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // obs-fold continuation of the previous field.
    if (!sink->fields.empty()) {
      sink->fields.back().value += ' ';
      sink->fields.back().value += trim_ows(line);
    }
    return length;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return length;  // the blank end line
  std::string_view name = trim_ows(line.substr(0, colon));
  std::string_view value = trim_ows(line.substr(colon + 1));
  if (!sink->head && iequals(name, "Content-Length")) {
    std::uint64_t declared = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), declared);
    const bool overflow = ec == std::errc::result_out_of_range;
    const bool parsed = ec == std::errc() && end == value.data() + value.size();
    if (overflow || (parsed && declared > sink->cap)) {
      sink->declared_too_large = true;
    } else if (parsed) {
      sink->declared_length = static_cast<std::size_t>(declared);
    }
  }
  sink->fields.push_back(Header{std::string(name), std::string(value)});
  return length;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t length = size * count;
  if (!sink->body_started && !start_body(*sink)) return 0;
  if (sink->streaming) {
    if (length > sink->cap - sink->streamed) {
      sink->too_large = true;
      return 0;
    }
    sink->streamed += length;
    if (length == 0) return 0;
    try {
      if (sink->request->on_body(std::string_view(data, length))) return length;
    } catch (...) {
      sink->failure = std::current_exception();
    }
    sink->aborted = true;
    return 0;
  }
  if (length > sink->cap - sink->body.size()) {
    sink->too_large = true;
    return 0;  // ends the transfer now
  }
  sink->append(data, length);
  return length;
}

// The request's connect_filter; a refusal (or an exception) is noted.
bool filter_allows(Sink& sink, std::string_view address, int port) {
  try {
    if (sink.request->connect_filter(address, port)) return true;
  } catch (...) {
    sink.failure = std::current_exception();
  }
  sink.refused = true;
  return false;
}

// Asked before a new connection's socket is opened, so a refused address
// sees no packet at all.
curl_socket_t open_filtered_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* sink = static_cast<Sink*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN || sink->failure) return CURL_SOCKET_BAD;
  char text[INET6_ADDRSTRLEN] = {};
  int port = 0;
  if (address->family == AF_INET && address->addrlen >= sizeof(sockaddr_in)) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address->addr);
    if (inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text) == nullptr) return CURL_SOCKET_BAD;
    port = ntohs(in4->sin_port);
  } else if (address->family == AF_INET6 && address->addrlen >= sizeof(sockaddr_in6)) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) == nullptr) return CURL_SOCKET_BAD;
    port = ntohs(in6->sin6_port);
  } else {
    sink->refused = true;  // no numeric address to show the filter
    return CURL_SOCKET_BAD;
  }
  if (!filter_allows(*sink, text, port)) return CURL_SOCKET_BAD;
  sink->accepted.emplace_back(text, port);
  // Close-on-exec: tests and the updater start child processes.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Called once the connection is ready, new or reused. A reused connection
// was opened by an earlier transfer, perhaps without a filter, so its
// address is put to this transfer's filter too.
int check_connected_address(void* user, char* primary_ip, char*, int primary_port, int) {
  auto* sink = static_cast<Sink*>(user);
  if (sink->failure) return CURL_PREREQFUNC_ABORT;
  const std::string_view address(primary_ip != nullptr ? primary_ip : "");
  for (const auto& [ip, port] : sink->accepted) {
    if (ip == address && port == primary_port) return CURL_PREREQFUNC_OK;
  }
  if (address.empty() || !filter_allows(*sink, address, primary_port)) {
    sink->refused_connected = true;
    return CURL_PREREQFUNC_ABORT;
  }
  sink->accepted.emplace_back(address, primary_port);
  return CURL_PREREQFUNC_OK;
}

#ifdef QV_TEST_BUILD
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* state = static_cast<const detail::ClientState*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (X509* cert : state->extra_ca) {
    // Fails harmlessly when the certificate is already in the store.
    if (X509_STORE_add_cert(store, cert) != 1) ERR_clear_error();
  }
  return CURLE_OK;
}

std::expected<std::vector<X509*>, HttpError> load_pem_certificates(const std::filesystem::path& file) {
  std::vector<X509*> certs;
  BIO* bio = BIO_new_file(file.c_str(), "r");
  if (bio != nullptr) {
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs.push_back(cert);
    BIO_free(bio);
  }
  ERR_clear_error();  // the read past the last certificate leaves an error
  if (certs.empty())
    return std::unexpected(make_error(ErrorKind::Tls, "extra CA file holds no readable certificate"));
  return certs;
}
#endif

// What one hop sends; redirects change it.
struct Hop {
  Method method = Method::Get;
  CheckedUrl url;
  Headers headers;
  bool payload = false;  // send the request's body or multipart parts
};

bool carries_payload(const Request& request) {
  switch (request.method) {
    case Method::Post:
    case Method::Put:
    case Method::Patch:
      return true;
    case Method::Delete:
      return !request.body.empty() || !request.multipart.empty();
    case Method::Get:
    case Method::Head:
      return false;
  }
  return false;
}

std::expected<void, HttpError> check_request(const Request& request) {
  auto invalid = [](std::string message) {
    return std::unexpected(make_error(ErrorKind::InvalidRequest, std::move(message)));
  };
  for (const Header& header : request.headers.entries()) {
    if (!is_header_name(header.name)) return invalid("header name is not a token");
    if (has_line_break_or_nul(header.value)) return invalid("header value holds CR, LF or NUL");
    // curl frames the body itself; a caller's framing header would contradict it.
    if (iequals(header.name, "Content-Length") || iequals(header.name, "Transfer-Encoding"))
      return invalid("framing headers are set by the client");
  }
  const bool has_body = !request.body.empty() || !request.multipart.empty();
  if (has_body && (request.method == Method::Get || request.method == Method::Head))
    return invalid("GET and HEAD carry no body");
  if (!request.body.empty() && !request.multipart.empty())
    return invalid("body and multipart parts are exclusive");
  if (!request.multipart.empty()) {
    if (request.headers.contains("Content-Type"))
      return invalid("multipart bodies set their own Content-Type");
    for (const MultipartPart& part : request.multipart) {
      if (part.name.empty() || has_line_break_or_nul(part.name) ||
          (part.filename && has_line_break_or_nul(*part.filename)) ||
          has_line_break_or_nul(part.content_type))
        return invalid("multipart part name, filename or type is unusable");
    }
  }
  if (request.range && request.range->last && *request.range->last < request.range->first)
    return invalid("range ends before it starts");
  if (request.connect_timeout && request.connect_timeout->count() <= 0)
    return invalid("connect time-out must be positive");
  if (request.total_timeout && request.total_timeout->count() <= 0)
    return invalid("total time-out must be positive");
  return {};
}

// The URL's host as a name resolver and no_proxy list take it: an IPv6
// literal without its brackets.
std::string bare_host(const CheckedUrl& url) {
  const std::string& host = url.host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// The proxy libcurl would take from the environment for `url`, or none: the
// scheme's variable (http_proxy only in lower case, as curl reads it), then
// all_proxy, unless no_proxy names the host ("*", the host itself, or a
// domain it lies in, with or without a leading dot).
std::optional<std::string> environment_proxy(const CheckedUrl& url) {
  const auto variable = [](const char* lower, const char* upper) -> std::string {
    if (const char* v = std::getenv(lower); v != nullptr && *v != '\0') return v;
    if (upper != nullptr) {
      if (const char* v = std::getenv(upper); v != nullptr && *v != '\0') return v;
    }
    return {};
  };
  std::string proxy = url.scheme == "https" ? variable("https_proxy", "HTTPS_PROXY") : variable("http_proxy", nullptr);
  if (proxy.empty()) proxy = variable("all_proxy", "ALL_PROXY");
  if (proxy.empty()) return std::nullopt;

  std::string host = bare_host(url);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string list = variable("no_proxy", "NO_PROXY");
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    std::string entry = list.substr(start, end - start);
    start = end + 1;
    entry.erase(0, entry.find_first_not_of(" \t"));
    entry.erase(entry.find_last_not_of(" \t") + 1);
    for (char& c : entry) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (entry == "*") return std::nullopt;
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (entry.empty()) continue;
    if (host == entry) return std::nullopt;
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') {
      return std::nullopt;
    }
  }
  return proxy;
}

// Through a proxy the connected address is the proxy's, so the filter is put
// to where the target's name leads from here instead: every address it
// resolves to must pass. A name this machine cannot resolve is the proxy's
// to resolve.
bool target_allowed(const Request& request, const CheckedUrl& url) {
  std::string host = bare_host(url);
  int port = 0;
  std::from_chars(url.port.data(), url.port.data() + url.port.size(), port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return true;
  bool allowed = true;
  for (const addrinfo* a = found; a != nullptr && allowed; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (a->ai_family == AF_INET) raw = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) raw = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    if (raw == nullptr || inet_ntop(a->ai_family, raw, text, sizeof text) == nullptr) continue;
    try {
      allowed = request.connect_filter(text, port);
    } catch (...) {
      allowed = false;
    }
  }
  ::freeaddrinfo(found);
  return allowed;
}

struct HopResult {
  Response response;
  std::string redirect_url;  // absolute; empty when the answer names none
};

std::expected<HopResult, HttpError> perform(const detail::ClientState& state, const Request& request,
                                            const Hop& hop, std::chrono::milliseconds connect_timeout,
                                            std::chrono::milliseconds remaining, std::stop_token stop) {
  // Declared before the handles: curl may still reach the sink and the
  // error buffer while the transfer is removed and cleaned up.
  Sink sink;
  sink.request = &request;
  sink.url = hop.url.text;
  sink.cap = request.max_response_bytes;
  sink.head = hop.method == Method::Head;
  char error_text[CURL_ERROR_SIZE] = {};

  MultiLease lease(state);
  Handles h;
  h.multi = lease.get();
  h.easy = curl_easy_init();
  if (h.easy == nullptr || h.multi == nullptr)
    return std::unexpected(make_error(ErrorKind::Internal, "curl handle allocation failed"));

  // Each option's failure would only mean an unsupported build; the first
  // failure is reported as Internal.
  CURLcode setup = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(h.easy, option, value);
  };

  const char* protocols = request.schemes == Schemes::HttpsOnly ? "https" : "http,https";
  set(CURLOPT_URL, hop.url.text.c_str());
  // The path goes out exactly as built: no "." or ".." segment is folded
  // away, so a request can never land on a shorter endpoint than the one
  // that was checked.
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, error_text);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(connect_timeout, remaining).count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  // A proxy from the environment must never see loopback traffic.
  if (hop.url.loopback) set(CURLOPT_PROXY, "");
  // A proxy's CONNECT answer is no response of ours (and no head to show).
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!state.options.user_agent.empty()) set(CURLOPT_USERAGENT, state.options.user_agent.c_str());
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&sink));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
  if (request.connect_filter) {
    // The proxy is chosen here, not by curl, so the filter knows whether the
    // connection goes to the target or to a proxy.
    std::optional<std::string> proxy;
    bool routed = false;
#ifdef QV_TEST_BUILD
    routed = !request.connect_to.empty();
#endif
    if (!hop.url.loopback && !routed) proxy = environment_proxy(hop.url);
    if (proxy) {
      if (!target_allowed(request, hop.url)) {
        return std::unexpected(make_error(ErrorKind::AddressRefused, "connection to a refused address"));
      }
      set(CURLOPT_PROXY, proxy->c_str());
    } else {
      set(CURLOPT_PROXY, "");
      set(CURLOPT_OPENSOCKETFUNCTION, &open_filtered_socket);
      set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(&sink));
      set(CURLOPT_PREREQFUNCTION, &check_connected_address);
      set(CURLOPT_PREREQDATA, static_cast<void*>(&sink));
    }
  }
#ifdef QV_TEST_BUILD
  if (!state.extra_ca.empty()) {
    set(CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
    set(CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(&state)));
  }
  if (!request.connect_to.empty()) {
    for (const std::string& entry : request.connect_to) {
      if (curl_slist* grown = curl_slist_append(h.connect_to, entry.c_str())) {
        h.connect_to = grown;
      } else {
        setup = CURLE_OUT_OF_MEMORY;
      }
    }
    set(CURLOPT_CONNECT_TO, h.connect_to);
    // The entries name where to connect; a proxy would go elsewhere.
    set(CURLOPT_PROXY, "");
  }
#endif

  // Header lines. An empty value needs curl's "Name;" form, since "Name:"
  // would delete the header.
  auto append_header = [&](const std::string& line) {
    if (curl_slist* grown = curl_slist_append(h.headers, line.c_str())) {
      h.headers = grown;
    } else {
      setup = CURLE_OUT_OF_MEMORY;
    }
  };
  for (const Header& header : hop.headers.entries()) {
    append_header(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  // No 100-continue round trip before the body.
  if (!hop.headers.contains("Expect")) append_header("Expect:");

  switch (hop.method) {
    case Method::Get:
      set(CURLOPT_HTTPGET, 1L);
      break;
    case Method::Head:
      set(CURLOPT_NOBODY, 1L);
      break;
    default:
      break;
  }
  if (hop.payload) {
    if (!request.multipart.empty()) {
      h.mime = curl_mime_init(h.easy);
      if (h.mime == nullptr) setup = CURLE_OUT_OF_MEMORY;
      for (const MultipartPart& part : request.multipart) {
        if (setup != CURLE_OK) break;
        curl_mimepart* field = curl_mime_addpart(h.mime);
        if (field == nullptr) {
          setup = CURLE_OUT_OF_MEMORY;
          break;
        }
        setup = curl_mime_name(field, part.name.c_str());
        if (setup == CURLE_OK && part.filename) setup = curl_mime_filename(field, part.filename->c_str());
        if (setup == CURLE_OK && !part.content_type.empty())
          setup = curl_mime_type(field, part.content_type.c_str());
        if (setup == CURLE_OK) setup = curl_mime_data(field, part.data.data(), part.data.size());
      }
      set(CURLOPT_MIMEPOST, h.mime);
    } else {
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      set(CURLOPT_POSTFIELDS, request.body.data());
      // Otherwise curl labels the bytes as a form.
      if (!hop.headers.contains("Content-Type")) append_header("Content-Type:");
    }
  }
  if (hop.method != Method::Get && hop.method != Method::Head &&
      !(hop.method == Method::Post && hop.payload)) {
    set(CURLOPT_CUSTOMREQUEST, method_name(hop.method).data());
  }
  if (request.range) {
    std::string range = std::to_string(request.range->first) + "-";
    if (request.range->last) range += std::to_string(*request.range->last);
    set(CURLOPT_RANGE, range.c_str());  // curl copies option strings
  }
  set(CURLOPT_HTTPHEADER, h.headers);
  if (setup != CURLE_OK) return std::unexpected(curl_error(setup, nullptr));

  if (curl_multi_add_handle(h.multi, h.easy) != CURLM_OK)
    return std::unexpected(make_error(ErrorKind::Internal, "curl multi handle refused the transfer"));
  h.attached = true;

  // Declared after `h`, so it is gone before the multi handle is; its
  // destructor waits for a wake-up running on another thread.
  CURLM* multi = h.multi;
  std::stop_callback wake_on_stop(stop, [multi] { curl_multi_wakeup(multi); });

  for (;;) {
    if (stop.stop_requested()) return std::unexpected(make_error(ErrorKind::Cancelled, "cancelled"));
    int running = 0;
    if (CURLMcode mc = curl_multi_perform(h.multi, &running); mc != CURLM_OK)
      return std::unexpected(make_error(ErrorKind::Internal, curl_multi_strerror(mc)));
    if (running == 0) break;
    if (CURLMcode mc = curl_multi_poll(h.multi, nullptr, 0, kPollIntervalMs, nullptr); mc != CURLM_OK)
      return std::unexpected(make_error(ErrorKind::Internal, curl_multi_strerror(mc)));
  }

  CURLcode result = CURLE_OK;
  int queued = 0;
  bool done = false;
  while (CURLMsg* message = curl_multi_info_read(h.multi, &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == h.easy) {
      result = message->data.result;
      done = true;
    }
  }
  if (sink.failure) std::rethrow_exception(sink.failure);
  if (!done) return std::unexpected(make_error(ErrorKind::Internal, "transfer ended without a result"));
  long status = 0;
  curl_easy_getinfo(h.easy, CURLINFO_RESPONSE_CODE, &status);
  // A failure after the status line still tells the caller what answered.
  auto with_response_head = [&](HttpError error) {
    if (status > 0) {
      error.status = static_cast<int>(status);
      for (Header& field : sink.fields) error.headers.add(std::move(field.name), std::move(field.value));
    }
    return error;
  };
  if (sink.too_large) {
    return std::unexpected(with_response_head(make_error(
        ErrorKind::TooLarge, "response larger than " + std::to_string(sink.cap) + " bytes")));
  }
  if (sink.aborted) {
    return std::unexpected(with_response_head(make_error(ErrorKind::Aborted, "transfer aborted by the caller")));
  }
  if (result != CURLE_OK && (sink.refused_connected || (sink.refused && sink.accepted.empty()))) {
    return std::unexpected(make_error(ErrorKind::AddressRefused, "connection to a refused address",
                                      static_cast<int>(result)));
  }
  if (result != CURLE_OK) return std::unexpected(with_response_head(curl_error(result, error_text)));

  HopResult out;
  char* redirect = nullptr;
  curl_easy_getinfo(h.easy, CURLINFO_REDIRECT_URL, &redirect);
  if (redirect != nullptr) out.redirect_url = redirect;
  out.response.status = static_cast<int>(status);
  for (Header& field : sink.fields) out.response.headers.add(std::move(field.name), std::move(field.value));
  out.response.body = std::move(sink.body);
  out.response.url = hop.url.text;
  return out;
}

// A redirect a policy stopped at is the final response: a streaming caller
// gets its head and kept body now.
std::expected<Response, HttpError> finish_stopped(const Request& request, Response response) {
  auto aborted = [&] {
    HttpError error = make_error(ErrorKind::Aborted, "transfer aborted by the caller");
    error.status = response.status;
    error.headers = std::move(response.headers);
    return std::unexpected(std::move(error));
  };
  if (request.on_head && !request.on_head(ResponseHead{response.status, &response.headers, response.url}))
    return aborted();
  if (request.on_body) {
    std::string body = std::move(response.body);
    response.body.clear();
    const bool kept = body.empty() || request.on_body(body);
    crypto::wipe_allocation(body);
    if (!kept) return aborted();
  }
  return response;
}

}  // namespace

// ---------------------------------------------------------------------------

std::string_view method_name(Method method) noexcept {
  switch (method) {
    case Method::Get: return "GET";
    case Method::Head: return "HEAD";
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Patch: return "PATCH";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

std::string_view error_kind_name(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::InvalidRequest: return "invalid_request";
    case ErrorKind::InvalidUrl: return "invalid_url";
    case ErrorKind::Connect: return "connect";
    case ErrorKind::Tls: return "tls";
    case ErrorKind::Timeout: return "timeout";
    case ErrorKind::Transfer: return "transfer";
    case ErrorKind::Protocol: return "protocol";
    case ErrorKind::TooLarge: return "too_large";
    case ErrorKind::Cancelled: return "cancelled";
    case ErrorKind::Redirect: return "redirect";
    case ErrorKind::Aborted: return "aborted";
    case ErrorKind::AddressRefused: return "address_refused";
    case ErrorKind::Internal: return "internal";
  }
  return "internal";
}

void Headers::add(std::string name, std::string value) {
  entries_.push_back(Header{std::move(name), std::move(value)});
}

void Headers::set(std::string name, std::string value) {
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(entries_, [&](const Header& h) { return iequals(h.name, name); });
}

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const Header& h : entries_) {
    if (iequals(h.name, name)) return std::string_view(h.value);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> values;
  for (const Header& h : entries_) {
    if (iequals(h.name, name)) values.emplace_back(h.value);
  }
  return values;
}

std::expected<Client, HttpError> Client::create(ClientOptions options) {
  static std::once_flag once;
  static CURLcode init_result = CURLE_OK;
  std::call_once(once, [] { init_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init_result != CURLE_OK) return std::unexpected(curl_error(init_result, nullptr));

  if (options.connect_timeout.count() <= 0 || options.total_timeout.count() <= 0)
    return std::unexpected(make_error(ErrorKind::InvalidRequest, "time-outs must be positive"));

  auto state = std::make_shared<detail::ClientState>();
#ifdef QV_TEST_BUILD
  if (!options.ca_file.empty()) {
    auto certs = load_pem_certificates(options.ca_file);
    if (!certs) return std::unexpected(certs.error());
    state->extra_ca = std::move(*certs);
  }
#endif
  state->options = std::move(options);
  return Client(std::move(state));
}

std::expected<Response, HttpError> Client::send(const Request& request, std::stop_token stop) const {
  if (stop.stop_requested()) return std::unexpected(make_error(ErrorKind::Cancelled, "cancelled"));
  if (auto valid = check_request(request); !valid) return std::unexpected(valid.error());
  auto url = check_url(request.url, request.schemes, ErrorKind::InvalidUrl);
  if (!url) return std::unexpected(url.error());

  const auto connect_timeout = request.connect_timeout.value_or(state_->options.connect_timeout);
  const auto total_timeout = request.total_timeout.value_or(state_->options.total_timeout);
  const auto deadline = std::chrono::steady_clock::now() + total_timeout;

  Hop hop{request.method, std::move(*url), request.headers, carries_payload(request)};
  std::vector<std::string> chain;  // what the redirect policy sees
  for (int redirects = 0;; ++redirects) {
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining <= 0ms) return std::unexpected(make_error(ErrorKind::Timeout, "time-out before the redirect"));

    auto result = perform(*state_, request, hop, connect_timeout, remaining, stop);
    if (!result) return std::unexpected(std::move(result.error()));
    const int status = result->response.status;
    if (!is_redirect(status)) return std::move(result->response);

    if (!request.follow_redirects && !request.redirect_policy) {
      HttpError error =
          make_error(ErrorKind::Redirect, "redirect (status " + std::to_string(status) + ") not followed");
      error.status = status;
      error.headers = std::move(result->response.headers);
      return std::unexpected(std::move(error));
    }
    if (result->redirect_url.empty()) {
      // Nowhere to go: for a caller that decides redirects itself, the
      // redirect status is the answer, as a stopped redirect is.
      if (request.redirect_policy) return finish_stopped(request, std::move(result->response));
      return std::unexpected(make_error(ErrorKind::Protocol, "redirect without a usable Location"));
    }
    if (request.redirect_policy) {
      chain.push_back(hop.url.text);
      switch (request.redirect_policy(result->redirect_url, chain)) {
        case RedirectDecision::Follow:
          break;
        case RedirectDecision::Stop:
          return finish_stopped(request, std::move(result->response));
        case RedirectDecision::Fail:
          return std::unexpected(make_error(ErrorKind::Redirect, "too many redirects"));
      }
    }
    // Whatever a policy says, a chain ends somewhere.
    if (redirects == kMaxRedirects) return std::unexpected(make_error(ErrorKind::Redirect, "too many redirects"));
    auto next = check_url(result->redirect_url, request.schemes, ErrorKind::Redirect);
    if (!next) {
      HttpError error = std::move(next.error());
      error.kind = ErrorKind::Redirect;
      error.message = "redirect target refused: " + error.message;
      return std::unexpected(std::move(error));
    }
    if (!same_origin(hop.url, *next)) {
      // Credentials are meant for the origin they were given to.
      hop.headers.remove("Authorization");
      hop.headers.remove("Proxy-Authorization");
      hop.headers.remove("Cookie");
    }
    // As browsers do: 303 always, and 301/302 after a POST, continue as GET
    // without the body.
    const bool to_get = (status == 303 && hop.method != Method::Head) ||
                        ((status == 301 || status == 302) && hop.method == Method::Post);
    if (to_get) {
      hop.method = Method::Get;
      hop.payload = false;
      hop.headers.remove("Content-Type");
    }
    hop.url = std::move(*next);
  }
}

}  // namespace qv::http
