#pragma once
// Test helper: the built quorvane-driver as a child process that a test
// talks to line by line while it runs (commands in, answers and events
// out), for flows whose result arrives later as an event.
//
// Header-only. Test thread only, except that a reader thread collects the
// child's output.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"

extern char** environ;

namespace qv::test {

class DriverProcess {
 public:
  // Starts `program` with `args`; standard input, output and error are pipes.
  static std::unique_ptr<DriverProcess> start(const std::string& program,
                                              const std::vector<std::string>& args) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
      ::close(in[1]);
      ::close(out[0]);
      ::close(err[0]);
      return nullptr;
    }
    std::unique_ptr<DriverProcess> process(new DriverProcess(pid, in[1], out[0], err[0]));
    process->reader_ = std::thread([p = process.get()] { p->read_output(); });
    return process;
  }

  ~DriverProcess() {
    finish(std::chrono::seconds(30));
  }

  DriverProcess(const DriverProcess&) = delete;
  DriverProcess& operator=(const DriverProcess&) = delete;

  // Writes one line (a line feed is added).
  void send(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    std::string_view rest = text;
    while (!rest.empty() && in_fd_ >= 0) {
      const ssize_t n = ::write(in_fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Sends {"id": id, "command": command[, "args": args_json]}.
  void call(int id, std::string_view command, std::optional<std::string_view> args_json = std::nullopt) {
    std::string line = "{\"id\":" + std::to_string(id) + ",\"command\":\"" + std::string(command) + "\"";
    if (args_json) line += ",\"args\":" + std::string(*args_json);
    line += "}";
    send(line);
  }

  // The first output line, parsed, that `match` accepts; waits up to `limit`.
  std::optional<json::Value> wait_for(const std::function<bool(const json::Value&)>& match,
                                      std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    std::optional<json::Value> found;
    changed_.wait_for(lock, limit, [&] {
      for (const std::string& line : lines_) {
        auto value = json::parse(line);
        if (value && match(*value)) {
          found = std::move(*value);
          return true;
        }
      }
      return !reading_;
    });
    return found;
  }

  // The answer line of command `id`.
  std::optional<json::Value> answer(int id, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return wait_for(
        [id](const json::Value& line) {
          const json::Value* got = line.find("id");
          return got != nullptr && got->is_number() && got->number_text() == std::to_string(id);
        },
        limit);
  }

  // The first event line named `name`.
  std::optional<json::Value> event(std::string_view name,
                                   std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return wait_for(
        [name](const json::Value& line) {
          const json::Value* got = line.find("event");
          return got != nullptr && got->is_string() && got->as_string() == name;
        },
        limit);
  }

  // Every event line so far.
  std::vector<json::Value> events() {
    const std::lock_guard lock(mutex_);
    std::vector<json::Value> found;
    for (const std::string& line : lines_) {
      auto value = json::parse(line);
      if (value && value->find("event") != nullptr) found.push_back(std::move(*value));
    }
    return found;
  }

  // Closes the driver's input, waits for it to end (killing it after
  // `limit`) and for its output; the exit code, -1 when it did not exit.
  int finish(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (in_fd_ >= 0) {
      ::close(in_fd_);
      in_fd_ = -1;
    }
    if (pid_ > 0) {
      const auto deadline = std::chrono::steady_clock::now() + limit;
      int status = 0;
      pid_t done = 0;
      while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        exit_code_ = -1;
      } else {
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    return exit_code_;
  }

  std::string stdout_text() {
    const std::lock_guard lock(mutex_);
    return out_;
  }
  std::string stderr_text() {
    const std::lock_guard lock(mutex_);
    return err_;
  }

 private:
  DriverProcess(pid_t pid, int in_fd, int out_fd, int err_fd)
      : pid_(pid), in_fd_(in_fd), out_fd_(out_fd), err_fd_(err_fd) {}

  void read_output() {
    bool out_open = true, err_open = true;
    std::string partial;
    while (out_open || err_open) {
      pollfd fds[2] = {{out_open ? out_fd_ : -1, POLLIN, 0}, {err_open ? err_fd_ : -1, POLLIN, 0}};
      if (::poll(fds, 2, 200) < 0 && errno != EINTR) break;
      char buffer[4096];
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        const std::lock_guard lock(mutex_);
        if (n <= 0) {
          (i == 0 ? out_open : err_open) = false;
          continue;
        }
        if (i == 1) {
          err_.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        out_.append(buffer, static_cast<std::size_t>(n));
        partial.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
          lines_.push_back(partial.substr(0, end));
          partial.erase(0, end + 1);
        }
      }
      changed_.notify_all();
    }
    ::close(out_fd_);
    ::close(err_fd_);
    {
      const std::lock_guard lock(mutex_);
      reading_ = false;
    }
    changed_.notify_all();
  }

  pid_t pid_;
  int in_fd_;
  int out_fd_;
  int err_fd_;
  int exit_code_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;                 // guarded by mutex_
  std::string err_;                 // guarded by mutex_
  std::vector<std::string> lines_;  // guarded by mutex_
  bool reading_ = true;             // guarded by mutex_
};

}  // namespace qv::test
