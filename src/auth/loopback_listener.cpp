#include "auth/loopback_listener.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

#include "auth/callback_page.h"
#include "core/crypto.h"
#include "core/text.h"

namespace qv::auth {

AuthFailure local_failure(AuthErrorCode code, std::string_view stage, std::string_view detail) {
  AuthFailure failure;
  failure.code = code;
  failure.stage = std::string(stage);
  failure.response_kind = "local_error";
  failure.detail = std::string(detail);
  return failure;
}

// ---- URLs --------------------------------------------------------------------

namespace {

struct CurlUrlFree {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  std::string out(raw);
  curl_free(raw);
  return out;
}

}  // namespace

std::optional<UrlParts> parse_url_parts(std::string_view text) {
  // libcurl reads a C string: a NUL inside would cut the text short.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url) return std::nullopt;
  // Callback URLs carry the authorization code: the copy is wiped.
  std::string copy(text);
  const CURLUcode set = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), 0);
  crypto::wipe(copy);
  if (set != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  auto path = url_part(url.get(), CURLUPART_PATH);
  if (!scheme || !host || !path) return std::nullopt;
  parts.scheme = std::move(*scheme);
  parts.host = std::move(*host);
  parts.path = std::move(*path);
  parts.port = url_part(url.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  parts.user = url_part(url.get(), CURLUPART_USER);
  parts.password = url_part(url.get(), CURLUPART_PASSWORD);
  parts.query = url_part(url.get(), CURLUPART_QUERY);
  parts.fragment = url_part(url.get(), CURLUPART_FRAGMENT);
  return parts;
}

// ---- The socket --------------------------------------------------------------

std::expected<BoundListener, std::error_code> bind_loopback_listener(
    const LoopbackAddress& address) {
  const auto fail = [] { return std::unexpected(std::error_code(errno, std::generic_category())); };
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
  if (address.ip.find(':') != std::string::npos) {
    family = AF_INET6;
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(address.port);
    if (::inet_pton(AF_INET6, address.ip.c_str(), &in6->sin6_addr) != 1) {
      return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    length = sizeof(sockaddr_in6);
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(address.port);
    if (::inet_pton(AF_INET, address.ip.c_str(), &in4->sin_addr) != 1) {
      return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    }
    length = sizeof(sockaddr_in);
  }

  platform::UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return fail();
  const int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail();
  if (family == AF_INET6 &&
      ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) != 0) {
    return fail();
  }
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&storage), length) != 0) return fail();
  if (::listen(fd.get(), 16) != 0) return fail();

  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
    return fail();
  const std::uint16_t port =
      ntohs(family == AF_INET6 ? reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port
                               : reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
  return BoundListener{std::move(fd), port};
}

// ---- The request head ----------------------------------------------------------

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Splits valid UTF-8 on Unicode white space, skipping empty pieces.
std::vector<std::string_view> split_white_space(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t pos = 0;
  std::size_t start = std::string_view::npos;
  while (pos < line.size()) {
    const std::size_t at = pos;
    const auto cp = text::decode_next(line, pos);
    if (!cp) return {};  // the caller checked the encoding; be safe anyway
    if (text::is_white_space(*cp)) {
      if (start != std::string_view::npos) tokens.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(line.substr(start));
  return tokens;
}

}  // namespace

std::vector<std::string_view> collect_host_headers(std::string_view head) {
  std::vector<std::string_view> values;
  std::size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return values;
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    line_end = head.find("\r\n", pos);
    const std::string_view line = head.substr(
        pos, line_end == std::string_view::npos ? std::string_view::npos : line_end - pos);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && ascii_iequal(line.substr(0, colon), "host")) {
      values.push_back(text::trim(line.substr(colon + 1)));
    }
    if (line_end == std::string_view::npos) break;
    pos = line_end + 2;
  }
  return values;
}

std::optional<std::string> callback_url_of_head(std::string_view head,
                                                std::string_view expected_host,
                                                const UrlParts& redirect) {
  if (!text::is_valid_utf8(head)) return std::nullopt;
  const std::size_t line_end = head.find("\r\n");
  if (line_end == std::string_view::npos) return std::nullopt;
  const auto tokens = split_white_space(head.substr(0, line_end));
  if (tokens.size() != 3) return std::nullopt;
  const std::string_view method = tokens[0];
  const std::string_view target = tokens[1];
  const std::string_view version = tokens[2];
  if (method != "GET") return std::nullopt;
  if (target.empty() || target.front() != '/' || target.size() > kMaxCallbackHeadBytes) {
    return std::nullopt;
  }
  if (!version.starts_with("HTTP/1.")) return std::nullopt;

  const auto hosts = collect_host_headers(head);
  if (hosts.size() != 1 || !ascii_iequal(hosts.front(), expected_host)) return std::nullopt;

  std::string url = "http://";
  url += hosts.front();
  url += target;
  auto parts = parse_url_parts(url);
  const bool matches = parts && parts->scheme == redirect.scheme && parts->host == redirect.host &&
                       parts->port == redirect.port && parts->path == redirect.path &&
                       !parts->fragment;
  if (parts && parts->query) crypto::wipe(*parts->query);
  if (!matches) {
    crypto::wipe(url);
    return std::nullopt;
  }
  return url;
}

// ---- The task ------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;

// Turns a stop request into a readable descriptor, so that one poll() waits
// for the socket and the stop at once.
class StopWaker {
 public:
  explicit StopWaker(std::stop_token stop)
      : stop_(stop),
        fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        callback_(std::move(stop), Signal{fd_.get()}) {}

  bool stopped() const noexcept { return stop_.stop_requested(); }
  int fd() const noexcept { return fd_.get(); }

 private:
  struct Signal {
    int fd;
    void operator()() const noexcept {
      if (fd < 0) return;
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
  };

  std::stop_token stop_;
  platform::UniqueFd fd_;
  std::stop_callback<Signal> callback_;
};

enum class Wait { Ready, TimedOut, Stopped };

// Waits until `fd` (when not negative) is ready for `events`, `until`
// passes or the stop is requested. Without a waker (or when its descriptor
// could not be made) the stop is looked at every 250 ms.
Wait wait_for(int fd, short events, Clock::time_point until, const StopWaker* waker) {
  const int wake_fd = waker != nullptr ? waker->fd() : -1;
  for (;;) {
    if (waker != nullptr && waker->stopped()) return Wait::Stopped;
    const auto now = Clock::now();
    if (now >= until) return Wait::TimedOut;
    auto slice = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    const auto cap = waker == nullptr || wake_fd >= 0 ? std::chrono::milliseconds(60'000)
                                                      : std::chrono::milliseconds(250);
    slice = std::min(slice, cap);
    std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{wake_fd, POLLIN, 0}};
    const int n = ::poll(fds.data(), fds.size(), static_cast<int>(slice.count()));
    if (n < 0 && errno != EINTR) return Wait::Ready;  // let the next call report the error
    if (waker != nullptr && waker->stopped()) return Wait::Stopped;
    if (n > 0 && fd >= 0 && fds[0].revents != 0) return Wait::Ready;
  }
}

bool is_loopback_peer(const sockaddr_storage& peer) noexcept {
  if (peer.ss_family == AF_INET) {
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&peer);
    return (ntohl(in4->sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&peer);
    return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
  }
  return false;
}

// Zeroes a buffer when the connection that filled it ends, however it ends.
template <class Buffer>
struct WipeOnExit {
  Buffer& buffer;
  ~WipeOnExit() {
    crypto::wipe(std::span(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
  }
};

// Reads one request head: bounded in size, each read within `read_limit`
// and all of it within the attempt's deadline. Nothing when the peer closes,
// fails, stalls or sends too much.
std::optional<std::string> read_head(int conn, Clock::time_point deadline,
                                     std::chrono::milliseconds read_limit, const StopWaker& waker,
                                     bool& stopped) {
  std::array<char, kCallbackReadChunkBytes> chunk{};
  const WipeOnExit<std::array<char, kCallbackReadChunkBytes>> wipe_chunk{chunk};
  // Room for the largest head from the start: growing would leave copies
  // of the code behind in released memory.
  std::string buffer;
  buffer.reserve(kMaxCallbackHeadBytes);
  for (;;) {
    const Clock::time_point until = std::min(Clock::now() + read_limit, deadline);
    ssize_t n = -1;
    for (;;) {
      const Wait wait = wait_for(conn, POLLIN, until, &waker);
      if (wait == Wait::Stopped) stopped = true;
      if (wait != Wait::Ready) break;
      n = ::recv(conn, chunk.data(), chunk.size(), 0);
      if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
    }
    if (n <= 0 || buffer.size() + static_cast<std::size_t>(n) > kMaxCallbackHeadBytes) {
      crypto::wipe(buffer);
      return std::nullopt;
    }
    const std::size_t searched_from = buffer.size() >= 3 ? buffer.size() - 3 : 0;
    buffer.append(chunk.data(), static_cast<std::size_t>(n));
    if (buffer.size() >= 4 && buffer.find("\r\n\r\n", searched_from) != std::string::npos) {
      return buffer;
    }
  }
}

struct CallbackRequest {
  platform::UniqueFd connection;
  std::string url;
};

enum class ListenEnd { Deadline, Stopped };

// Waits for the next usable callback request.
std::expected<CallbackRequest, ListenEnd> receive_callback_request(const LoopbackCallbackTask& task,
                                                                   const UrlParts& redirect,
                                                                   const StopWaker& waker) {
  for (;;) {
    const Wait wait = wait_for(task.listener.get(), POLLIN, task.deadline, &waker);
    if (wait == Wait::Stopped) return std::unexpected(ListenEnd::Stopped);
    if (wait == Wait::TimedOut) return std::unexpected(ListenEnd::Deadline);

    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    platform::UniqueFd conn(::accept4(task.listener.get(), reinterpret_cast<sockaddr*>(&peer),
                                      &peer_length, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!conn.valid()) {
      // Passed over; a lasting error (out of descriptors) must not spin.
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
        if (wait_for(-1, 0, std::min(Clock::now() + std::chrono::milliseconds(100), task.deadline),
                     &waker) == Wait::Stopped) {
          return std::unexpected(ListenEnd::Stopped);
        }
      }
      continue;
    }
    if (!is_loopback_peer(peer)) continue;

    bool stopped = false;
    std::optional<std::string> head =
        read_head(conn.get(), task.deadline, task.read_limit, waker, stopped);
    if (stopped) {
      if (head) crypto::wipe(*head);
      return std::unexpected(ListenEnd::Stopped);
    }
    if (!head) continue;
    std::optional<std::string> url = callback_url_of_head(*head, task.expected_host, redirect);
    crypto::wipe(*head);
    if (!url) continue;
    return CallbackRequest{std::move(conn), std::move(*url)};
  }
}

// Writes the whole answer, each write within `limit`; errors are ignored
// (the browser may have gone). Not cut short by a stop: once a callback was
// taken, its answer is owed.
void write_answer(int conn, std::string_view bytes, std::chrono::milliseconds limit) {
  while (!bytes.empty()) {
    if (wait_for(conn, POLLOUT, Clock::now() + limit, nullptr) != Wait::Ready) return;
    const ssize_t n = ::send(conn, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void answer(platform::UniqueFd connection, const std::optional<AuthCommandError>& failure,
            std::chrono::milliseconds limit) {
  write_answer(connection.get(), callback_page(failure), limit);
  ::shutdown(connection.get(), SHUT_WR);
}

void emit_event(const AuthEventSink& emit, std::string_view event, std::string payload) noexcept {
  if (!emit) return;
  try {
    emit(event, std::move(payload));
  } catch (...) {
    // A failed delivery is ignored: the attempt is over either way.
  }
}

CallbackVerdict complete_callback(const CallbackCompleter& complete, std::string_view url,
                                  std::stop_token stop) noexcept {
  if (!complete) {
    return local_failure(AuthErrorCode::Configuration, kStageConfiguration, kConfigurationDetail);
  }
  try {
    return complete(url, std::move(stop));
  } catch (...) {
    // The completer promises not to throw; if it does, the attempt still
    // ends with one event instead of taking the process down.
    return local_failure(AuthErrorCode::Server, kStageCallbackListener, kListenerFailureDetail);
  }
}

bool keeps_listening(AuthErrorCode code) noexcept {
  return code == AuthErrorCode::InvalidCallback || code == AuthErrorCode::StateMismatch;
}

}  // namespace

void run_loopback_callback(LoopbackCallbackTask task, std::stop_token stop) {
  const StopWaker waker(stop);
  // An unparsable redirect URI matches no request, so the attempt waits for
  // its deadline; the attempt's setup refuses such a URI before this point.
  const UrlParts redirect = parse_url_parts(task.redirect_uri).value_or(UrlParts{});

  for (;;) {
    auto request = receive_callback_request(task, redirect, waker);
    if (!request) {
      task.listener.reset();
      if (request.error() == ListenEnd::Deadline) {
        const AuthFailure failure =
            local_failure(AuthErrorCode::Cancelled, kStageCallbackListener, kListenerFailureDetail);
        emit_event(task.emit, kAuthErrorEvent,
                   serialize_auth_command_error(auth_command_error(failure)));
      }
      return;
    }

    CallbackVerdict verdict = complete_callback(task.complete, request->url, stop);
    crypto::wipe(request->url);

    if (std::holds_alternative<CallbackAborted>(verdict)) return;

    if (auto* completed = std::get_if<SignInCompleted>(&verdict)) {
      task.listener.reset();
      answer(std::move(request->connection), std::nullopt, task.read_limit);
      emit_event(task.emit, kAuthFlowEvent, std::move(completed->outcome_json));
      return;
    }

    const AuthFailure& failure = std::get<AuthFailure>(verdict);
    const AuthCommandError error = auth_command_error(failure);
    if (keeps_listening(failure.code)) {
      answer(std::move(request->connection), error, task.read_limit);
      continue;
    }
    task.listener.reset();
    answer(std::move(request->connection), error, task.read_limit);
    emit_event(task.emit, kAuthErrorEvent, serialize_auth_command_error(error));
    return;
  }
}

}  // namespace qv::auth
