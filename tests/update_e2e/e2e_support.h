#pragma once
// Helpers of the updater's end-to-end tests: running the scripts, starting
// the installed application as a process of its own, finding the processes
// the updater started from the test's folders, and a byte-exact picture of
// an install tree.
//
// Header-only. Test thread only.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/crypto.h"

extern char** environ;

namespace qv::test::e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline fs::path source_dir() { return QV_SOURCE_DIR; }

// The whole file in one read (the trees hold executables of some hundred
// megabytes); empty when it cannot be read.
inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

inline void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct RunResult {
  int status = -1;  // the wait status; -1 when the program did not start
  std::string output;  // standard output and error together

  bool succeeded() const { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

// Runs `args` (argv[0] searched in PATH) in this process's environment to its
// end, collecting its output.
inline RunResult run(const std::vector<std::string>& args) {
  RunResult result;
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> text(args);
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return result;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = status;
  return result;
}

// A program started in this process's environment, its output going to
// `log`; killed when destroyed if it is still running.
class Process {
 public:
  Process(const fs::path& program, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return pid_ > 0; }
  // The wait status, once the process ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!status_) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        break;
      }
      if (Clock::now() >= end) break;
      std::this_thread::sleep_for(50ms);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

inline bool exited_with_zero(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

// Processes whose executable lies below `folder` (also one whose file was
// removed or replaced since it started): the application builds and helpers
// the updater started from the test's folders.
inline std::vector<pid_t> processes_under(const fs::path& folder) {
  std::vector<pid_t> found;
  const std::string prefix = folder.string() + "/";
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    std::error_code error;
    const fs::path exe = fs::read_symlink(fs::path("/proc") / entry->d_name / "exe", error);
    if (!error && exe.string().starts_with(prefix)) found.push_back(static_cast<pid_t>(pid));
  }
  ::closedir(proc);
  return found;
}

// Processes running exactly `executable` (not one removed since).
inline std::vector<pid_t> processes_running(const fs::path& executable) {
  std::vector<pid_t> found;
  for (const pid_t pid : processes_under(executable.parent_path())) {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && exe == executable) found.push_back(pid);
  }
  return found;
}

// Polls `done` every 20 ms until it holds or `limit` passes.
template <class Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds limit, std::chrono::milliseconds step = 20ms) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// Every entry below `root` by relative path: "d MODE" for a folder,
// "f MODE SHA256" for a file, "l TARGET" for a link, "? MODE" otherwise
// (MODE the permission bits in octal). The root folder itself is left out.
inline std::map<std::string, std::string> tree_picture(const fs::path& root) {
  std::map<std::string, std::string> picture;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path path = it->path();
    const std::string name = fs::relative(path, root).string();
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
      picture[name] = "unreadable";
      continue;
    }
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
    if (S_ISDIR(st.st_mode)) {
      picture[name] = std::string("d ") + mode;
    } else if (S_ISREG(st.st_mode)) {
      const std::string bytes = read_text(path);
      picture[name] = std::string("f ") + mode + " " + *crypto::sha256_hex(crypto::as_bytes(bytes));
    } else if (S_ISLNK(st.st_mode)) {
      picture[name] = "l " + fs::read_symlink(path, error).string();
    } else {
      picture[name] = std::string("? ") + mode;
    }
  }
  if (error) picture["<listing failed>"] = error.message();
  return picture;
}

// The value of `key` in a desktop entry text; empty when absent.
inline std::string desktop_entry_value(std::string_view text, std::string_view key) {
  const std::string prefix = std::string(key) + "=";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.starts_with(prefix)) return std::string(line.substr(prefix.size()));
    start = end + 1;
  }
  return {};
}

}  // namespace qv::test::e2e
