#pragma once
// Test helpers for the sign-in listener: a raw TCP client on 127.0.0.1 that
// sends exactly the bytes a test gives (malformed heads included) and reads
// until the listener closes, and a recorder for the events it emits.
//
// Header-only. Any thread; a Recorder may be shared between threads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace qv::test {

inline platform::UniqueFd connect_loopback(std::uint16_t port) {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return fd;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    fd.reset();
  }
  return fd;
}

inline bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct ReadResult {
  std::string bytes;
  bool closed = false;  // the peer closed (or reset) the connection
};

// Reads until the peer closes the connection or `limit` passes.
inline ReadResult read_until_close(int fd, std::chrono::milliseconds limit) {
  ReadResult result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return result;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      result.closed = true;
      return result;
    }
    result.bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

// Sends one request and reads the answer; `closed` false means the
// listener neither answered nor closed within `limit`.
inline ReadResult exchange(std::uint16_t port, std::string_view request,
                           std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  platform::UniqueFd fd = connect_loopback(port);
  if (!fd.valid()) return {};
  send_all(fd.get(), request);
  return read_until_close(fd.get(), limit);
}

// A port that was free a moment ago (bound and released again).
inline std::uint16_t free_loopback_port() {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 0;
  socklen_t length = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

// True when nothing listens on the port (a connection is refused).
inline bool port_is_closed(std::uint16_t port) { return !connect_loopback(port).valid(); }

struct RecordedEvent {
  std::string name;
  std::string payload;
  bool operator==(const RecordedEvent&) const = default;
};

// Collects emitted events; waits for them with a limit.
class EventRecorder {
 public:
  void add(std::string_view name, std::string payload) {
    {
      const std::lock_guard lock(mutex_);
      events_.push_back({std::string(name), std::move(payload)});
    }
    changed_.notify_all();
  }

  // Waits until at least `count` events arrived or `limit` passed.
  std::vector<RecordedEvent> wait_for(std::size_t count,
                                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    return events_;
  }

  std::vector<RecordedEvent> events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

}  // namespace qv::test
