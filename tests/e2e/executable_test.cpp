// The built executable as a user starts it: a second start hands over to the
// first and exits with 0, closing the window ends the application with 0,
// and a launch with an update health nonce this build cannot honour exits
// with 0 before any window exists.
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

#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const fs::path kExecutable = fs::path(QV_BINARY_DIR) / "quorvane-desktop";
constexpr const char* kIdentifier = "com.quorvane.desktop.development";

// Top-level windows titled "Quorvane" that are mapped on the display, and
// the last one found.
int visible_app_windows(Display* display, Window* last = nullptr) {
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
      if (std::strcmp(name, "Quorvane") == 0) {
        ++found;
        if (last != nullptr) *last = children[i];
      }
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

// True when `focus` is `window` or lies inside it.
bool focus_within(Display* display, Window focus, Window window) {
  while (focus != 0 && focus != PointerRoot) {
    if (focus == window) return true;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0) return false;
    if (children != nullptr) XFree(children);
    if (parent == root) return false;
    focus = parent;
  }
  return false;
}

Window input_focus(Display* display) {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

bool exited_with_zero(const std::optional<int>& status) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
}

class ExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(kExecutable)) << kExecutable;
    ASSERT_FALSE(temp_.path().empty());
    runtime_ = temp_.path() / "runtime";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);

    // The caller's environment with every per-user folder in the temporary
    // one.
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (text.starts_with("XDG_") || text.starts_with("QUORVANE_UPDATE_HEALTH_NONCE=")) continue;
      environment_.emplace_back(text);
    }
    environment_.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      fs::create_directories(temp_.path() / name);
      environment_.push_back(std::string(name) + "=" + (temp_.path() / name).string());
    }

    // Windows come and go while they are listed; a failed request about one
    // that is already gone must not end the test (Xlib's default handler
    // exits).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "no display";
    ASSERT_EQ(visible_app_windows(display_), 0);
  }

  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // Waits until `app` is the primary instance and shows its window.
  ::testing::AssertionResult wait_until_shown(Process& app) {
    const fs::path socket = runtime_ / (std::string(kIdentifier) + ".sock");
    const auto deadline = Clock::now() + 120s;
    while (Clock::now() < deadline && app.running() &&
           !(fs::exists(socket) && visible_app_windows(display_) == 1))
      std::this_thread::sleep_for(100ms);
    if (!app.running()) return ::testing::AssertionFailure() << "the application ended early";
    if (visible_app_windows(display_) != 1)
      return ::testing::AssertionFailure() << "the application never showed its window";
    if (!fs::exists(socket)) return ::testing::AssertionFailure() << "no single-instance socket";
    return ::testing::AssertionSuccess();
  }

  const qv::test::TempDir temp_;
  fs::path runtime_;
  std::vector<std::string> environment_;
  Display* display_ = nullptr;
};

TEST_F(ExecutableTest, SecondStartHandsOverAndExitsZeroLeavingOneWindow) {
  Process first(kExecutable, environment_);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_until_shown(first));
  Window window = 0;
  ASSERT_EQ(visible_app_windows(display_, &window), 1);
  // Take the keyboard focus away, as another application would.
  XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
  ASSERT_FALSE(focus_within(display_, input_focus(display_), window));

  Process second(kExecutable, environment_);
  ASSERT_TRUE(second.started());
  const auto status = second.wait(60s);
  ASSERT_TRUE(status) << "the second start did not end";
  EXPECT_TRUE(exited_with_zero(status)) << "wait status " << *status;

  // The first instance got the launch, brought its window forward and
  // still shows exactly that one window.
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline && !focus_within(display_, input_focus(display_), window))
    std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(focus_within(display_, input_focus(display_), window)) << "the window was not focused";
  EXPECT_TRUE(first.running());
  EXPECT_EQ(visible_app_windows(display_), 1);

  first.terminate();
  EXPECT_TRUE(first.wait(30s)) << "the first instance did not end on SIGTERM";
}

TEST_F(ExecutableTest, ClosingTheWindowEndsTheApplicationWithZero) {
  Process app(kExecutable, environment_);
  ASSERT_TRUE(app.started());
  ASSERT_TRUE(wait_until_shown(app));

  // What a window manager sends when the user closes the window.
  Window window = 0;
  ASSERT_EQ(visible_app_windows(display_, &window), 1);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  ASSERT_NE(XSendEvent(display_, window, False, NoEventMask, &close), 0);
  XFlush(display_);

  const auto status = app.wait(60s);
  ASSERT_TRUE(status) << "the application kept running without its window";
  EXPECT_TRUE(exited_with_zero(status)) << "wait status " << *status;
}

TEST_F(ExecutableTest, HealthNonceThatCannotBeHonouredExitsZeroWithoutAWindow) {
  environment_.push_back("QUORVANE_UPDATE_HEALTH_NONCE=op-1");
  Process app(kExecutable, environment_);
  ASSERT_TRUE(app.started());
  const auto status = app.wait(60s);
  ASSERT_TRUE(status) << "the application did not quit";
  EXPECT_TRUE(exited_with_zero(status)) << "wait status " << *status;
  EXPECT_EQ(visible_app_windows(display_), 0);
}

}  // namespace
