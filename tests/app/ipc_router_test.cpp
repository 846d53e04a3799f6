/*
 * Sends hand-built calls through route_ipc_call and compares the recorded answer with the expected
 * JSON text. The fixture wires a dispatcher with one registered command, an opener and a fake
 * window control into a shell, and its route helper builds the call, hands it to the shell behind
 * active_ and reads the reply at once. Answers must therefore be given before route_ipc_call
 * returns. Tests that need another command register it on the fixture's dispatcher, and the opener
 * test points active_ at a shell of its own.
 */
#include "app/ipc_router.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "app/dispatcher.h"
#include "app/services.h"
#include "platform/opener.h"
#include "reply_recorder.h"

namespace qv::app {
namespace {

using test::rejected;
using test::resolved;
using test::ReplyRecorder;

// Knows a single window, "main". Any other label makes an action return false and leaves no trace
// in actions.
class FakeWindows final : public WindowControl {
 public:
  bool close(std::string_view label) override { return act("close", label); }
  bool minimize(std::string_view label) override { return act("minimize", label); }
  bool start_dragging(std::string_view label) override { return act("start_dragging", label); }
  // The flag flips only once act has accepted the label, so a refused call leaves the state alone.
  bool toggle_maximize(std::string_view label) override {
    if (!act("toggle_maximize", label)) return false;
    maximized = !maximized;
    return true;
  }
  // An unknown window gives nullopt, which keeps it apart from a known window that is not
  // maximized.
  std::optional<bool> is_maximized(std::string_view label) override {
    if (label != "main") return std::nullopt;
    return maximized;
  }

  // Accepted actions in call order, without the label. Queries through is_maximized are not
  // recorded.
  std::vector<std::string> actions;
  bool maximized = false;

 private:
  bool act(std::string_view what, std::string_view label) {
    if (label != "main") return false;
    actions.push_back(std::string(what));
    return true;
  }
};

class IpcRouterTest : public ::testing::Test {
 protected:
  // Members are already built when this body runs: dispatcher_ was constructed with the empty
  // services_, and the move assignment fills that same object.
  IpcRouterTest() {
    ServiceOptions options;
    auto built = build_app_services(std::move(options), nullptr);
    EXPECT_TRUE(built.has_value());
    services_ = std::move(*built);
    EXPECT_TRUE(dispatcher_.register_command(
        "app_health", CommandMode::Inline,
        [](CommandCall call, AppServices&) { call.reply.resolve("\"health\""); }));
  }

  // The defaults describe a permitted call, so a test spells out just the part it varies.
  test::Answer route(std::string command, std::string payload = "{}",
                     std::string window = "main",
                     std::string url = "quorvane://localhost/index.html") {
    // The handle's callback points at this local recorder, so no reply may arrive after route has
    // returned.
    ReplyRecorder recorder;
    route_ipc_call(platform::IpcCall{std::move(command), std::move(payload), std::move(window),
                                     std::move(url), recorder.handle()},
                   *active_);
    const auto answers = recorder.answers();
    // No answer and a double answer both fail here. The placeholder below keeps front() from being
    // called on an empty vector.
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? test::Answer{false, "<none>"} : answers.front();
  }

  // Declaration order is construction order: services_ and pool_ must precede dispatcher_, and
  // shell_ comes after the objects it is given.
  AppServices services_;
  ThreadPool pool_{1};
  Dispatcher dispatcher_{services_, pool_};
  // A program that exits at once with success, so no test starts a real browser.
  platform::Opener opener_{"/bin/true"};
  FakeWindows windows_;
  IpcShell shell_{dispatcher_, opener_, nullptr, windows_};
  // The shell that route uses. A test may redirect it to a shell built differently.
  IpcShell* active_ = &shell_;
};

// app_health is registered in the fixture, so its refusals cannot come from a missing command. The
// first case changes just the window, the second just the page address.
TEST_F(IpcRouterTest, PermissionCheckComesFirst) {
  struct Case {
    std::string command, window, url;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"app_health", "other", "quorvane://localhost/index.html",
       R"("Command app_health not allowed by ACL")"},
      {"app_health", "main", "https://evil.example/", R"("Command app_health not allowed by ACL")"},
      // Near misses are refused here, with the name as called.
      {"App_health", "main", "quorvane://localhost/", R"("Command App_health not allowed by ACL")"},
      {"app-health", "main", "quorvane://localhost/", R"("Command app-health not allowed by ACL")"},
      {"plugin:shell|execute", "main", "quorvane://localhost/",
       R"("Command plugin:shell|execute not allowed by ACL")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route(c.command, "{}", c.window, c.url), rejected(c.expected)) << c.command;
  }
}

TEST_F(IpcRouterTest, AllowedCommandsReachTheDispatcherOrAreNotFound) {
  EXPECT_EQ(route("app_health"), resolved(R"("health")"));
  // Granted, but no body registered in this dispatcher.
  EXPECT_EQ(route("local_products"), rejected(R"("Command local_products not found")"));
  // The registered body ignores its payload and would answer "health", so this rejection shows
  // that the text is checked before the body runs.
  EXPECT_EQ(route("app_health", "{not json"),
            rejected(R"("invalid arguments for command app_health: not JSON")"));
}

// The page's text reaches the record reader with the repeats the parsed
// payload cannot show.
TEST_F(IpcRouterTest, ARepeatedRequestKeyInThePagesTextReachesTheRecordReader) {
  ASSERT_TRUE(dispatcher_.register_command("local_orders", CommandMode::Inline, [](CommandCall call, AppServices&) {
    auto request = take_request<sync::LocalOrdersPageRequest>(call);
    // The body answers with the limit it read, which makes the parsed value visible. An absent
    // limit would show as 0.
    if (request) {
      call.reply.resolve(std::to_string(request->limit.value_or(0)));
    } else {
      call.reply.reject(request.error());
    }
  }));
  EXPECT_EQ(route("local_orders", R"({"request":{"expectedAccountId":"a","shopId":"s","limit":5}})"), resolved("5"));
  // A parser that keeps the last value would see limit 5 here and answer like the call above. The
  // rejection shows that the repeat itself was noticed.
  EXPECT_EQ(route("local_orders", R"({"request":{"expectedAccountId":"a","shopId":"s","limit":500,"limit":5}})"),
            rejected(R"("invalid args `request` for command `local_orders`: duplicate field `limit`")"));
  // A repeat elsewhere in the text is no repeat of the record's keys.
  EXPECT_EQ(route("local_orders", R"({"x":1,"x":2,"request":{"expectedAccountId":"a","shopId":"s","limit":5}})"),
            resolved("5"));
}

// The steps share windows_, so their order matters: the toggle turns the first "false" into the
// later "true".
TEST_F(IpcRouterTest, WindowControlsActOnTheCallingWindowOnly) {
  EXPECT_EQ(route("plugin:window|is_maximized", R"({"label":"main"})"), resolved("false"));
  EXPECT_EQ(route("plugin:window|toggle_maximize", "{}"), resolved("null"));
  EXPECT_EQ(route("plugin:window|is_maximized", "{}"), resolved("true"));
  EXPECT_EQ(route("plugin:window|minimize", R"({"label":"main"})"), resolved("null"));
  EXPECT_EQ(route("plugin:window|start_dragging"), resolved("null"));
  // The call comes from "main" but names "settings". Leaving the label out, as in the next call,
  // means the calling window.
  EXPECT_EQ(route("plugin:window|close", R"({"label":"settings"})"),
            rejected(R"("a window command may only act on the calling window")"));
  EXPECT_EQ(route("plugin:window|close"), resolved("null"));
  // Four entries for the calls above: the two queries are not logged, and the refused close added
  // nothing.
  EXPECT_EQ(windows_.actions,
            (std::vector<std::string>{"toggle_maximize", "minimize", "start_dragging", "close"}));
  // Granted by the default set, but meaningless here.
  EXPECT_EQ(route("plugin:window|inner_size"),
            rejected(R"("Command plugin:window|inner_size is not available in this application")"));
}

TEST_F(IpcRouterTest, EventAndOtherPluginCommandsAnswer) {
  const auto first = route("plugin:event|listen", R"({"event":"sync://progress","handler":1})");
  const auto second = route("plugin:event|listen", R"({"event":"sync://completed","handler":2})");
  ASSERT_TRUE(first.ok && second.ok);
  // Two listeners must get different ids, or unlisten could not tell them apart. Just the
  // difference is checked here.
  EXPECT_NE(first.json, second.json);
  EXPECT_EQ(route("plugin:event|unlisten", R"({"event":"sync://progress","eventId":1})"),
            resolved("null"));
  // No listener was registered for "x", and emitting it still resolves.
  EXPECT_EQ(route("plugin:event|emit", R"({"event":"x"})"), resolved("null"));
  EXPECT_EQ(route("plugin:app|version"),
            rejected(R"("Command plugin:app|version is not available in this application")"));
}

// The fixture's shell has a null notifier. Asking about permission still resolves, with a negative
// answer; only sending is rejected.
TEST_F(IpcRouterTest, NotificationsWithoutANotifierAreDenied) {
  EXPECT_EQ(route("plugin:notification|is_permission_granted"), resolved("false"));
  EXPECT_EQ(route("plugin:notification|request_permission"), resolved(R"("denied")"));
  EXPECT_EQ(route("plugin:notification|notify", R"({"options":{"title":"t"}})"),
            rejected(R"("notifications are not available")"));
  // The missing title is reported although no notifier exists, so the arguments are checked before
  // availability.
  EXPECT_EQ(route("plugin:notification|notify", R"({"options":{"body":"no title"}})"),
            rejected(R"("notify needs `options` with a text `title`")"));
}

TEST_F(IpcRouterTest, OpenUrlChecksTheAddressBeforeTheOpenerRuns) {
  const test::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const std::filesystem::path& dir = temp.path();
  const std::filesystem::path script = dir / "opener.sh";
  const std::filesystem::path opened = dir / "opened";
  {
    // The inner block closes the stream, so the script is completely written before it is made
    // executable and run.
    std::ofstream out(script);
    // The script appends its first argument as one line, so the file shows exactly which address
    // the opener was given.
    out << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  platform::Opener recording_opener(script.string());
  IpcShell shell{dispatcher_, recording_opener, nullptr, windows_};
  // GoogleTest builds a new fixture for each test, so this redirect does not reach other tests.
  active_ = &shell;

  // The host merely begins with the accepted name and really lies under another domain. A plain
  // prefix comparison would let it through.
  EXPECT_EQ(route("plugin:opener|open_url", R"({"url":"https://quorvane.com.evil.net/"})"),
            rejected(R"("Not allowed to open url https://quorvane.com.evil.net/")"));
  EXPECT_EQ(route("plugin:opener|open_url", R"({"url":"https://quorvane.com/help","with":"firefox"})"),
            rejected(R"("open_url does not accept `with`")"));
  EXPECT_EQ(route("plugin:opener|open_url", "{}"),
            rejected(R"("open_url needs the text argument `url`")"));
  EXPECT_EQ(route("plugin:opener|open_url", R"({"url":"https://quorvane.com/help?q=1"})"),
            resolved("null"));

  // The opener is started and not waited for.
  std::string content;
  // Polls up to 100 times at 50 ms, about five seconds, and stops at the first non-empty line.
  // Until the script has created the file, the read leaves content empty.
  for (int i = 0; i < 100 && content.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(opened);
    std::getline(in, content);
  }
  EXPECT_EQ(content, "https://quorvane.com/help?q=1");
}

}  // namespace
}  // namespace qv::app
