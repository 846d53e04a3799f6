/*
 * Decides by a file lock whether this process is the primary, and carries later launches to it
 * over a Unix socket. claim_single_instance loops: winning the lock leads to become_primary, which
 * binds the socket and starts State::serve on a thread; losing it leads to hand_over, which sends
 * the encoded launch and waits for one acknowledging byte. The lock alone settles ownership; the
 * socket file is a meeting point that may be stale or absent. The destructor undoes the setup in a
 * fixed order, with the lock last.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <thread>

#include "platform/known_folders.h"
#include "platform/unique_fd.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// "QVS1": marks a hand-over message of this layout.
constexpr std::uint8_t kMagic[4] = {'Q', 'V', 'S', '1'};
constexpr std::uint8_t kAck = 0x06;
constexpr std::size_t kMaxIdentifierBytes = 100;

// How long a later launch keeps trying to reach a primary that holds the
// lock (it may be between locking and listening).
constexpr auto kConnectWindow = std::chrono::seconds(5);
// With a window of 5 s and a pause of 20 ms, a launch makes at most about 250 attempts.
constexpr auto kConnectRetry = std::chrono::milliseconds(20);
// How long either side waits for the other's bytes.
constexpr int kIoTimeoutMs = 2000;
// Longer than kIoTimeoutMs because the primary serves one connection at a time: a launch may have
// to wait while another sender uses up its 2 s.
constexpr int kAckTimeoutMs = 5000;

// An `err` of 0 means there is no system error to append, as when the peer belongs to another
// user.
SingleInstanceError error(SingleInstanceErrorCode code, std::string what, int err = 0) {
  if (err != 0) {
    what += ": ";
    what += std::strerror(err);
  }
  return SingleInstanceError{code, std::move(what)};
}

// The identifier becomes part of two file names in the runtime folder, so '/' must stay out: "a/b"
// fails on its second character.
bool valid_identifier(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdentifierBytes || id == "." || id == "..") return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// ---- Message -------------------------------------------------------------

void put_u32(std::string& out, std::uint32_t v) {
  // Lowest byte first, whatever the host's byte order: 261 (0x105) is written as 05 01 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Each byte is widened to 32 bits unsigned before the shift; a plain uint8_t would be promoted to
// int, and a top byte of 0x80 or more would reach the sign bit.
std::uint32_t get_u32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Magic, payload length, then the payload: argument count, each argument as
// length and bytes, the working directory as length and bytes. Little-endian.
std::optional<std::string> encode(const LaunchInfo& launch) {
  if (launch.args.size() > kMaxLaunchArgs) return std::nullopt;
  std::string payload;
  put_u32(payload, static_cast<std::uint32_t>(launch.args.size()));
  for (const auto& arg : launch.args) {
    // Checked for each string before the cast, so a length can never be truncated to 32 bits and
    // disagree with the bytes that follow it.
    if (arg.size() > kMaxLaunchMessageBytes) return std::nullopt;
    put_u32(payload, static_cast<std::uint32_t>(arg.size()));
    payload += arg;
  }
  if (launch.cwd.size() > kMaxLaunchMessageBytes) return std::nullopt;
  put_u32(payload, static_cast<std::uint32_t>(launch.cwd.size()));
  payload += launch.cwd;
  // This limit counts the length fields too, and is the same one receive_launch applies, so a
  // message that passes here is not refused there for its size.
  if (payload.size() > kMaxLaunchMessageBytes) return std::nullopt;

  // For the arguments "qv" and "x" with the directory "/", the payload is 4 + (4+2) + (4+1) +
  // (4+1) = 20 bytes and the message 28.
  std::string message(reinterpret_cast<const char*>(kMagic), sizeof kMagic);
  put_u32(message, static_cast<std::uint32_t>(payload.size()));
  return message + payload;
}

// Reads the fields in the order encode wrote them. `pos` never passes `size`, so `size - pos`
// cannot wrap; comparing the remainder with `len`, rather than adding `len` to `pos`, also rules
// out overflow.
std::optional<LaunchInfo> decode_payload(const std::string& payload) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
  std::size_t pos = 0;
  const std::size_t size = payload.size();
  auto read_len = [&](std::uint32_t& out) {
    if (size - pos < 4) return false;
    out = get_u32(p + pos);
    pos += 4;
    return true;
  };
  auto read_text = [&](std::string& out) {
    std::uint32_t len = 0;
    if (!read_len(len) || size - pos < len) return false;
    out.assign(payload, pos, len);
    pos += len;
    return true;
  };

  std::uint32_t count = 0;
  // The count is bounded before the resize below, since four received bytes could otherwise ask
  // for billions of strings.
  if (!read_len(count) || count > kMaxLaunchArgs) return std::nullopt;
  LaunchInfo launch;
  launch.args.resize(count);
  for (auto& arg : launch.args) {
    if (!read_text(arg)) return std::nullopt;
  }
  // Bytes left over after the directory make the whole message invalid.
  if (!read_text(launch.cwd) || pos != size) return std::nullopt;
  return launch;
}

// ---- Socket helpers ------------------------------------------------------

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  const std::string& text = path.native();
  // `>=` keeps room for the terminating NUL: with Linux's 108-byte sun_path the longest path
  // accepted is 107 bytes. A longer one is refused, as a truncated path would name a different
  // socket.
  if (text.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// The kernel supplies these credentials, so the peer cannot choose them. If they cannot be read,
// the peer counts as a stranger.
bool peer_is_same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return false;
  }
  return cred.uid == ::geteuid();
}

// Waits until `fd` is ready for `events`; false on time-out or error.
bool wait_ready(int fd, short events, int timeout_ms) {
  pollfd pfd{fd, events, 0};
  for (;;) {
    const int n = ::poll(&pfd, 1, timeout_ms);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

// The deadline is a point in time, so a peer that trickles single bytes cannot extend it. Returns
// true only when all `len` bytes have arrived; on failure `buf` may be partly filled.
bool read_exact(int fd, void* buf, std::size_t len, Clock::time_point deadline) {
  auto* out = static_cast<char*>(buf);
  while (len > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !wait_ready(fd, POLLIN, static_cast<int>(left.count()))) return false;
    const ssize_t n = ::recv(fd, out, len, 0);
    // EAGAIN can occur because the primary's accepted connections are non-blocking; the loop then
    // polls again with whatever time is left.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means that the peer closed the connection before sending everything.
    if (n <= 0) return false;
    out += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const void* buf, std::size_t len, Clock::time_point deadline) {
  const auto* in = static_cast<const char*>(buf);
  while (len > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !wait_ready(fd, POLLOUT, static_cast<int>(left.count()))) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error; without it SIGPIPE would by
    // default end the process.
    const ssize_t n = ::send(fd, in, len, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    in += n;
    len -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<LaunchInfo> receive_launch(int fd) {
  // One deadline covers header and payload together, which limits how long a silent sender can
  // hold up the listener thread.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
  std::uint8_t header[8];
  if (!read_exact(fd, header, sizeof header, deadline)) return std::nullopt;
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) return std::nullopt;
  const std::uint32_t size = get_u32(header + 4);
  // Must come before the allocation below, because the size is the sender's claim.
  if (size > kMaxLaunchMessageBytes) return std::nullopt;
  std::string payload(size, '\0');
  if (!read_exact(fd, payload.data(), size, deadline)) return std::nullopt;
  return decode_payload(payload);
}

}  // namespace

// ---- Primary -------------------------------------------------------------

struct SingleInstance::State {
  fs::path socket_path;
  // Holding this descriptor is what makes the process the primary; closing it gives the role up.
  UniqueFd lock_fd;
  UniqueFd listen_fd;
  // Written once by the destructor to get serve() out of its poll, which has no time-out.
  UniqueFd wake_fd;
  Callback callback;
  // Runs serve() on this very State, so it has to be joined before the State is destroyed.
  std::thread listener;

  void serve() {
    pollfd fds[2] = {{listen_fd.get(), POLLIN, 0}, {wake_fd.get(), POLLIN, 0}};
    for (;;) {
      fds[0].revents = fds[1].revents = 0;
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Looked at before the listening socket, so that a stop request wins over connections still
      // waiting.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & (POLLERR | POLLNVAL)) != 0) return;  // the socket is gone
      if ((fds[0].revents & POLLIN) == 0) continue;
      UniqueFd conn(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!conn.valid()) {
        // Out of descriptors, say: the listener stays readable, so pause
        // rather than spin.
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        continue;
      }
      if (!peer_is_same_user(conn.get())) continue;  // dropped without an answer
      auto launch = receive_launch(conn.get());
      if (!launch) continue;
      const auto deadline = Clock::now() + std::chrono::milliseconds(kIoTimeoutMs);
      // The answer goes out before the callback runs, so the later launch can exit without waiting
      // for the callback's work. The result is ignored: a launch that was read whole is passed on
      // even if its sender has left.
      write_all(conn.get(), &kAck, 1, deadline);
      conn.reset();
      // Runs on the listener thread, so the next connection is accepted only after the callback
      // returns. An exception escaping it would end the process through std::terminate.
      if (callback) callback(std::move(*launch));
    }
  }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}

SingleInstance::~SingleInstance() {
  const std::uint64_t one = 1;
  if (::write(state_->wake_fd.get(), &one, sizeof one) < 0) {
    // An eventfd write only fails on overflow, which one write cannot cause.
  }
  // Waits for a callback in progress to return, so the caller must not hold a lock which that
  // callback needs. After the join no other thread uses the State, and its descriptors can be
  // closed.
  if (state_->listener.joinable()) state_->listener.join();
  state_->listen_fd.reset();
  // Unlinked while the lock is still held, so no new primary's socket can
  // be the one removed.
  ::unlink(state_->socket_path.c_str());
  state_->lock_fd.reset();
}

const fs::path& SingleInstance::socket_path() const noexcept { return state_->socket_path; }

namespace {

enum class LockOutcome { acquired, held_elsewhere };

// Never blocks: a lock held by another process is a normal outcome, not an error. The lock belongs
// to the open file, so closing the descriptor or the death of its holder releases it.
std::expected<LockOutcome, SingleInstanceError> try_lock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockOutcome::acquired;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockOutcome::held_elsewhere;
    return std::unexpected(error(SingleInstanceErrorCode::lock_failed, "flock", errno));
  }
}

// Takes the lock descriptor by value, so every early return closes it and lets another process
// become the primary.
std::expected<std::unique_ptr<SingleInstance>, SingleInstanceError> become_primary(
    UniqueFd lock_fd, const fs::path& socket_path, const sockaddr_un& addr,
    SingleInstance::Callback callback) {
  // Holding the lock proves that a socket file already here is stale.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) {
    return std::unexpected(
        error(SingleInstanceErrorCode::socket_failed, "remove stale " + socket_path.string(), errno));
  }
  UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) {
    return std::unexpected(error(SingleInstanceErrorCode::socket_failed, "socket", errno));
  }
  // From here until listen() the file exists but refuses connections; hand_over reads that refusal
  // as no_listener and its caller tries again.
  if (::bind(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    return std::unexpected(
        error(SingleInstanceErrorCode::socket_failed, "bind " + socket_path.string(), errno));
  }
  // The folder is already private; the mode is a second fence.
  if (::chmod(socket_path.c_str(), 0600) != 0 || ::listen(sock.get(), 16) != 0) {
    // Saved first because unlink may overwrite errno.
    const int err = errno;
    ::unlink(socket_path.c_str());
    return std::unexpected(error(SingleInstanceErrorCode::socket_failed, "listen", err));
  }
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake.valid()) {
    const int err = errno;
    ::unlink(socket_path.c_str());
    return std::unexpected(error(SingleInstanceErrorCode::socket_failed, "eventfd", err));
  }

  auto state = std::make_unique<SingleInstance::State>();
  state->socket_path = socket_path;
  state->lock_fd = std::move(lock_fd);
  state->listen_fd = std::move(sock);
  state->wake_fd = std::move(wake);
  state->callback = std::move(callback);
  // Moving the unique_ptr does not move the State itself, so this pointer stays valid for the
  // thread. All fields are filled in before the thread starts, and serve() needs no lock to read
  // them.
  SingleInstance::State* raw = state.get();
  state->listener = std::thread([raw] { raw->serve(); });
  return std::make_unique<SingleInstance>(std::move(state));
}

// no_listener is worth another attempt; an error from hand_over ends the claim at once.
enum class HandOver { delivered, no_listener };

// Connects to the primary and hands `message` over.
std::expected<HandOver, SingleInstanceError> hand_over(const sockaddr_un& addr,
                                                       const std::string& message) {
  UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!sock.valid()) {
    return std::unexpected(error(SingleInstanceErrorCode::handover_failed, "socket", errno));
  }
  if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    // ENOENT means the socket file is not there yet or is already gone; ECONNREFUSED means it
    // exists but nobody is listening on it.
    if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN) return HandOver::no_listener;
    return std::unexpected(error(SingleInstanceErrorCode::handover_failed, "connect", errno));
  }
  // Checked before anything is sent, so the command line and directory never reach another user's
  // process.
  if (!peer_is_same_user(sock.get())) {
    return std::unexpected(
        error(SingleInstanceErrorCode::handover_failed, "the listening process is another user's"));
  }
  // Sending and waiting for the answer share this one deadline.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kAckTimeoutMs);
  if (!write_all(sock.get(), message.data(), message.size(), deadline)) {
    return std::unexpected(error(SingleInstanceErrorCode::handover_failed, "send", errno));
  }
  std::uint8_t ack = 0;
  // A connection closed without an answer ends up here, as when the primary rejects the message.
  if (!read_exact(sock.get(), &ack, 1, deadline) || ack != kAck) {
    return std::unexpected(
        error(SingleInstanceErrorCode::handover_failed, "the running instance did not confirm"));
  }
  return HandOver::delivered;
}

}  // namespace

std::string_view single_instance_error_name(SingleInstanceErrorCode code) noexcept {
  switch (code) {
    case SingleInstanceErrorCode::invalid_identifier: return "invalid_identifier";
    case SingleInstanceErrorCode::unsafe_folder: return "unsafe_folder";
    case SingleInstanceErrorCode::path_too_long: return "path_too_long";
    case SingleInstanceErrorCode::lock_failed: return "lock_failed";
    case SingleInstanceErrorCode::socket_failed: return "socket_failed";
    case SingleInstanceErrorCode::handover_failed: return "handover_failed";
  }
  // Reached only for a value outside the enumerators.
  return "unknown";
}

LaunchInfo current_launch(int argc, const char* const* argv) {
  LaunchInfo launch;
  // A null entry becomes an empty string, which keeps the later arguments at their positions.
  for (int i = 0; i < argc; ++i) launch.args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  std::error_code ec;
  // The error_code form does not throw when the directory cannot be read, for instance because it
  // was removed; `cwd` then stays empty.
  const fs::path cwd = fs::current_path(ec);
  if (!ec) launch.cwd = cwd.string();
  return launch;
}

std::expected<SingleInstanceClaim, SingleInstanceError> claim_single_instance(
    const fs::path& runtime_dir, std::string_view identifier, const LaunchInfo& launch,
    SingleInstance::Callback on_second_launch) {
  if (!valid_identifier(identifier)) {
    return std::unexpected(error(SingleInstanceErrorCode::invalid_identifier, std::string(identifier)));
  }
  // Precedes any file access in the folder, since the lock and socket are only meaningful where
  // other users cannot replace them.
  if (auto ok = check_private_folder(runtime_dir); !ok) {
    return std::unexpected(error(SingleInstanceErrorCode::unsafe_folder,
                                 std::string(folder_error_name(ok.error().code)) + ": " +
                                     ok.error().path));
  }
  const fs::path socket_path = runtime_dir / (std::string(identifier) + ".sock");
  const fs::path lock_path = runtime_dir / (std::string(identifier) + ".lock");
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    return std::unexpected(error(SingleInstanceErrorCode::path_too_long, socket_path.string()));
  }
  // Encoded before the lock is tried, so an oversized launch fails in the same way whether or not
  // another instance is running.
  const auto message = encode(launch);
  if (!message) {
    return std::unexpected(error(SingleInstanceErrorCode::handover_failed, "launch too large"));
  }

  // O_NOFOLLOW refuses a symbolic link in the lock's place. The file is not removed on shutdown:
  // unlinking it could leave two processes holding locks on two different files of the same name.
  UniqueFd lock_fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock_fd.valid()) {
    return std::unexpected(
        error(SingleInstanceErrorCode::lock_failed, "open " + lock_path.string(), errno));
  }

  const auto give_up = Clock::now() + kConnectWindow;
  for (;;) {
    // Tried again in every round: if the holder exits in the meantime, this process takes the lock
    // and becomes the primary itself.
    auto locked = try_lock(lock_fd.get());
    if (!locked) return std::unexpected(locked.error());
    if (*locked == LockOutcome::acquired) {
      // The moves are fine inside the loop because both outcomes below return.
      auto primary = become_primary(std::move(lock_fd), socket_path, addr, std::move(on_second_launch));
      if (!primary) return std::unexpected(primary.error());
      return SingleInstanceClaim{std::move(*primary)};
    }
    auto sent = hand_over(addr, *message);
    if (!sent) return std::unexpected(sent.error());
    if (*sent == HandOver::delivered) return SingleInstanceClaim{};
    // The holder is starting up or just died; look at the lock again.
    if (Clock::now() >= give_up) {
      return std::unexpected(
          error(SingleInstanceErrorCode::handover_failed, "the running instance is not listening"));
    }
    std::this_thread::sleep_for(kConnectRetry);
  }
}

}  // namespace qv::platform
