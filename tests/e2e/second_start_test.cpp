// The built executable started twice for one user: the second start hands
// over to the first and exits with 0, and the first keeps its one window.
//
// Needs a display (run_with_display.sh); the windows are counted on it.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros (None, Bool, ...) that clash with it.
#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../platform/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kExecutable = fs::path(QV_BINARY_DIR) / "quorvane-desktop";
constexpr const char* kIdentifier = "com.quorvane.desktop.development";

// Top-level windows titled "Quorvane" that are mapped on the display.
int visible_app_windows(Display* display) {
  Window root_return = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count) == 0)
    return -1;
  int found = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable)
      continue;
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) != 0 && name != nullptr) {
      if (std::strcmp(name, "Quorvane") == 0) ++found;
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

class Process {
 public:
  Process(const fs::path& program, const std::vector<std::string>& environment) {
    std::vector<char*> env;
    for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    if (::posix_spawn(&pid_, path.c_str(), nullptr, nullptr, argv, env.data()) != 0) pid_ = -1;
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
  bool running() {
    poll();
    return !status_;
  }
  // The wait status, once the process ended within `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!status_ && Clock::now() < end) {
      poll();
      if (!status_) std::this_thread::sleep_for(50ms);
    }
    return status_;
  }
  void terminate() {
    if (pid_ > 0 && !status_) ::kill(pid_, SIGTERM);
  }

 private:
  void poll() {
    if (pid_ <= 0 || status_) return;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

TEST(SecondStartTest, SecondStartHandsOverAndExitsZeroLeavingOneWindow) {
  ASSERT_TRUE(fs::exists(kExecutable)) << kExecutable;
  const qv::platform::testing::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const fs::path runtime = temp.path() / "runtime";
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all);

  // The caller's environment with every per-user folder in the temporary one.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("XDG_") || text.starts_with("QUORVANE_UPDATE_HEALTH_NONCE=")) continue;
    environment.emplace_back(text);
  }
  environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
    environment.push_back(std::string(name) + "=" + (temp.path() / name).string());

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no display";
  ASSERT_EQ(visible_app_windows(display), 0);

  Process first(kExecutable, environment);
  ASSERT_TRUE(first.started());
  const fs::path socket = runtime / (std::string(kIdentifier) + ".sock");
  const auto window_deadline = Clock::now() + 120s;
  while (Clock::now() < window_deadline && first.running() &&
         !(fs::exists(socket) && visible_app_windows(display) == 1))
    std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(first.running()) << "the first instance ended early";
  ASSERT_EQ(visible_app_windows(display), 1) << "the first instance never showed its window";
  ASSERT_TRUE(fs::exists(socket));

  Process second(kExecutable, environment);
  ASSERT_TRUE(second.started());
  const auto status = second.wait(60s);
  ASSERT_TRUE(status) << "the second start did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;

  // The first instance got the launch and still shows its one window.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(first.running());
  EXPECT_EQ(visible_app_windows(display), 1);

  first.terminate();
  EXPECT_TRUE(first.wait(30s)) << "the first instance did not end on SIGTERM";
  XCloseDisplay(display);
}

}  // namespace
