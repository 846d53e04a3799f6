/*
 * Starts a Python server process, learns its port from the first line it prints, and stops it when
 * the owning object goes. FakePlatform::start makes or borrows a TestCertificate, spawns the child
 * with pipes on its input and output, and then waits for that line. The helpers return failures as
 * text in std::expected, so the caller decides how a test reports them. The pipe to the child's
 * input doubles as a lifeline: closing it is one of the two ways the server is told to stop.
 */
#pragma once
// Test fixture: runs tests/fixtures/fake_platform.py as a child process on a
// loopback port, over HTTPS with a throwaway CA made by
// tests/fixtures/make_test_cert.sh (or over plain HTTP on request).
//
// Header-only. Test thread only: start and destroy from the same thread.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "temp_dir.h"

extern char** environ;

namespace qv::test {

namespace fake_platform_detail {

inline std::filesystem::path source_dir() {
#ifdef QV_SOURCE_DIR
  return QV_SOURCE_DIR;
#else
  // Without QV_SOURCE_DIR the fixture scripts are found only when the test runs from the root of
  // the source tree.
  return std::filesystem::current_path();
#endif
}

inline std::string python() {
  // The bare name is left to the PATH search of posix_spawnp.
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Owns one descriptor, with -1 for none; 0 counts as a real one. The move operations rule out
// copies, so no descriptor is closed twice.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    // Without this check a self-move would close the descriptor it is meant to keep.
    if (this != &o) {
      reset();
      fd = std::exchange(o.fd, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Destroying a Child closes its pipes but neither stops nor reaps the process; whoever holds it
// must call wait_exit.
struct Child {
  pid_t pid = -1;
  Fd to_child;    // the child's standard input
  Fd from_child;  // the child's standard output
};

// Starts argv[0] (searched in PATH) with pipes on its standard input and
// output; standard error is inherited.
inline std::expected<Child, std::string> spawn(const std::vector<std::string>& args) {
  // Index 0 is the read end and 1 the write end. O_CLOEXEC keeps the parent's ends out of the
  // child: one that inherited the write end of its own input would never see end of input there.
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::unexpected(std::string("pipe failed"));
  }
  // From here each return closes what it still owns. On success the child's two ends close in the
  // parent too, which lets read_line see end of file once the server exits.
  Fd child_in(in[0]), parent_in(in[1]), parent_out(out[0]), child_out(out[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0 and 1 do not carry the close-on-exec flag, so they survive into the new
  // program.
  posix_spawn_file_actions_adddup2(&actions, child_in.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, child_out.fd, 1);
  std::vector<char*> argv;
  // The pointers borrow from `args`, which outlives the spawn call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno.
  if (rc != 0) return std::unexpected("cannot start " + args[0] + ": " + std::generic_category().message(rc));
  Child child;
  child.pid = pid;
  child.to_child = std::move(parent_in);
  child.from_child = std::move(parent_out);
  return child;
}

inline int wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1, which no normal exit status can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads one line from `fd`, waiting at most `limit` in all.
inline std::expected<std::string, std::string> read_line(int fd, std::chrono::milliseconds limit) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Recomputed on each pass, so interruptions and slowly arriving bytes share one limit. With
    // under a millisecond left the cast gives 0 and the wait ends.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(std::string("timed out waiting for the server's port"));
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char c = 0;
    // One byte at a time, so nothing after the newline is taken from the pipe.
    const ssize_t n = ::read(fd, &c, 1);
    if (n <= 0) return std::unexpected(std::string("server exited before printing its port"));
    if (c == '\n') return line;
    line.push_back(c);
  }
}

}  // namespace fake_platform_detail

// A throwaway CA and a server certificate for 127.0.0.1, in a temporary
// folder removed with this object.
class TestCertificate {
 public:
  static std::expected<std::shared_ptr<TestCertificate>, std::string> make() {
    namespace d = fake_platform_detail;
    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<TestCertificate> cert(new TestCertificate());
    if (cert->dir_.path().empty()) return std::unexpected(std::string("mkdtemp failed"));
    const auto script = d::source_dir() / "tests/fixtures/make_test_cert.sh";
    auto child = d::spawn({"/bin/sh", script.string(), cert->dir_.path().string()});
    if (!child) return std::unexpected(child.error());
    child->to_child.reset();
    if (d::wait_exit(child->pid) != 0) return std::unexpected(std::string("make_test_cert.sh failed"));
    return cert;
  }

  TestCertificate(const TestCertificate&) = delete;
  TestCertificate& operator=(const TestCertificate&) = delete;

  std::filesystem::path ca_file() const { return dir_.path() / "ca.pem"; }
  std::filesystem::path chain_file() const { return dir_.path() / "server.pem"; }
  std::filesystem::path key_file() const { return dir_.path() / "server.key"; }

 private:
  TestCertificate() = default;
  TempDir dir_;
};

struct FakePlatformOptions {
  bool plain_http = false;
  // Share one CA between servers (a client trusts one extra CA file);
  // a new one is made when absent.
  std::shared_ptr<TestCertificate> certificate;
};

class FakePlatform {
 public:
  using Options = FakePlatformOptions;

  static std::expected<std::unique_ptr<FakePlatform>, std::string> start(Options options = {}) {
    namespace d = fake_platform_detail;
    std::unique_ptr<FakePlatform> server(new FakePlatform);
    // The last flag covers a test process that dies without running destructors: the system then
    // closes its end of the pipe and the server sees end of input.
    std::vector<std::string> args = {d::python(),
                                     (d::source_dir() / "tests/fixtures/fake_platform.py").string(),
                                     "--exit-on-stdin-eof"};
    if (options.plain_http) {
      args.push_back("--plain");
    } else {
      if (!options.certificate) {
        auto made = TestCertificate::make();
        if (!made) return std::unexpected(made.error());
        options.certificate = std::move(*made);
      }
      args.insert(args.end(), {"--cert", options.certificate->chain_file().string(), "--key",
                               options.certificate->key_file().string()});
    }
    // Keeps the certificate folder in place while the server lives; the folder goes with its last
    // owner.
    server->certificate_ = std::move(options.certificate);
    server->scheme_ = options.plain_http ? "http" : "https";

    auto child = d::spawn(args);
    if (!child) return std::unexpected(child.error());
    // Stored before the port is read, so that a time-out or a bad line makes the destructor of
    // `server` stop and reap the process.
    server->child_ = std::move(*child);
    auto line = d::read_line(server->child_.from_child.fd, std::chrono::seconds(30));
    if (!line) return std::unexpected(line.error());
    const int port = std::atoi(line->c_str());
    // atoi gives 0 for text that is not a number, which is refused here. The upper bound matters
    // before the cast: 70000 would become port 4464.
    if (port <= 0 || port > 65535) return std::unexpected("bad port line: " + *line);
    server->port_ = static_cast<std::uint16_t>(port);
    return server;
  }

  ~FakePlatform() {
    // The pid is still -1 when start failed before spawning, and kill with -1 would signal every
    // process this user may signal.
    if (child_.pid > 0) {
      child_.to_child.reset();  // the server also exits on end of input
      ::kill(child_.pid, SIGTERM);
      // Reaps the process before the members go, so the certificate folder is not removed under a
      // running server.
      fake_platform_detail::wait_exit(child_.pid);
    }
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::uint16_t port() const { return port_; }
  // Uses the numeric address because the certificate is made for 127.0.0.1.
  std::string origin() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }
  std::string url(std::string_view path_and_query) const { return origin() + std::string(path_and_query); }
  // Empty for a plain HTTP server.
  std::filesystem::path ca_file() const { return certificate_ ? certificate_->ca_file() : std::filesystem::path(); }
  // Pass this in the Options of a second server to have both trusted through one CA file.
  const std::shared_ptr<TestCertificate>& certificate() const { return certificate_; }

 private:
  FakePlatform() = default;
  fake_platform_detail::Child child_;
  std::shared_ptr<TestCertificate> certificate_;
  std::string scheme_;
  std::uint16_t port_ = 0;
};

}  // namespace qv::test
