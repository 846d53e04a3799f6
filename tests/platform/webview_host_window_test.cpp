// The webview host with real windows: pages from tests/platform/pages, served
// through custom schemes, call the native side and report what they saw.
// Needs a display (run_with_display.sh provides one); each case runs in its
// own process.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "support/window_loop.h"
#include "platform/webview_host.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// Inline scripts are not allowed, which the policy header test relies on. The asset: images and
// qvother: frames are allowed, so that in the asset and frame tests the host's own checks decide
// and not this policy.
constexpr char kTestPolicy[] =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' asset:; frame-src 'self' qvother:; object-src 'none'";

// Maps /bridge.html to the file bridge.html in the pages folder. The leading slash is cut off
// because appending an absolute path would replace the folder in front of it. Empty paths, a bare
// slash, anything with two dots in a row and files that do not open give nothing, which the
// handlers answer with 404.
std::optional<AppAsset> read_page(std::string_view path) {
  if (path.find("..") != std::string_view::npos || path.size() < 2) return std::nullopt;
  std::ifstream in(fs::path(QV_SOURCE_DIR) / "tests/platform/pages" / path.substr(1),
                   std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream body;
  body << in.rdbuf();
  const auto ends_with = [&](std::string_view suffix) {
    return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
  };
  const std::string type = ends_with(".html") ? "text/html; charset=utf-8"
                           : ends_with(".js") ? "text/javascript; charset=utf-8"
                                              : "application/octet-stream";
  return AppAsset{type, body.str()};
}

// Runs a real host whose pages talk back to the test. A page calls the command "report", the
// handler stores its payload and quits the loop, and the test then compares the stored text. Other
// commands are looked up in commands_, which a test fills before it runs the page.
class WindowTest : public ::testing::Test {
 protected:
  using Command = std::function<void(IpcCall&)>;

  void SetUp() override { ASSERT_TRUE(start_host(kTestPolicy)); }

  void TearDown() override {
    // Workers call emit and quit on the host, so they must have ended before it is destroyed. A
    // thread left unjoined would also terminate the program when the vector is destroyed.
    for (auto& thread : workers_) thread.join();
    host_.reset();
  }

  ::testing::AssertionResult start_host(std::string policy) {
    auto host = Host::init({});
    if (!host) return ::testing::AssertionFailure() << host.error().message;
    host_ = std::move(*host);
    // Schemes must be registered before the first window exists, so both are set up here and not
    // in the single tests.
    auto app = host_->register_scheme("quorvane", make_app_asset_handler(read_page, policy));
    if (!app) return ::testing::AssertionFailure() << app.error().message;
    // Another origin: pages without a policy, plus a report endpoint for
    // pages that have no bridge.
    auto other = host_->register_scheme("qvother", [this](SchemeRequest request,
                                                          SchemeResponder responder) {
      // The text after the question mark is the report: /report?a=1 stores "a=1", and an address
      // without a query stores an empty string.
      if (request.path == "/report") {
        const std::size_t query = request.uri.find('?');
        other_reports_.push_back(query == std::string::npos ? "" : request.uri.substr(query + 1));
        responder.respond(SchemeResponse{.status = 204});
        host_->quit(0);
        return;
      }
      auto page = read_page(request.path);
      if (!page) {
        responder.respond(SchemeResponse{.status = 404});
        return;
      }
      // The header lets a page of another origin read this response when it fetches it; without it
      // the engine would withhold the content.
      responder.respond(SchemeResponse{.status = 200,
                                       .content_type = page->content_type,
                                       .headers = {{"Access-Control-Allow-Origin", "*"}},
                                       .body = std::move(page->body)});
    });
    if (!other) return ::testing::AssertionFailure() << other.error().message;
    host_->set_ipc_handler([this](IpcCall call) {
      // Recorded before the dispatch, so calls that are later dropped or rejected are listed too,
      // in order of arrival.
      calls_.push_back(call.command);
      if (call.command == "report") {
        // The report is stored before quit, because the test reads these fields as soon as run
        // returns.
        report_ = call.payload;
        report_label_ = call.window_label;
        report_url_ = call.url;
        call.reply.resolve("null");
        host_->quit(0);
        return;
      }
      const auto command = commands_.find(call.command);
      // The command gets the call by reference and may copy its reply to answer later. If it
      // neither answers nor copies, the last handle goes with the call and the page sees a
      // rejection.
      if (command != commands_.end()) command->second(call);
      // Anything else is dropped here, unanswered.
    });
    return ::testing::AssertionSuccess();
  }

  WindowConfig page(std::string url) {
    WindowConfig config;
    config.label = "main";
    config.title = "test";
    config.url = std::move(url);
    config.width = 640;
    config.height = 480;
    config.visible = true;
    return config;
  }

  // Runs the main loop until something quits it; test::kTimedOut after `seconds`.
  int run(int seconds = 30) { return test::run_loop_for(*host_, std::chrono::seconds(seconds)); }

  // Opens bridge.html with the named case, runs the loop until the page reports and returns the
  // report's JSON text. On a timeout it records a failure and still returns report_, which is
  // empty if nothing was reported.
  std::string run_case(const std::string& name, std::vector<UserScript> scripts = {}) {
    WindowConfig config = page("bridge.html?case=" + name);
    config.user_scripts = std::move(scripts);
    EXPECT_TRUE(host_->create_window(config));
    EXPECT_EQ(run(), 0) << "the page did not report";
    return report_;
  }

  std::unique_ptr<Host> host_;
  std::map<std::string, Command> commands_;
  std::vector<std::string> calls_;
  // Changed only on the main thread; TearDown joins what is in it.
  std::vector<std::thread> workers_;
  std::vector<std::string> other_reports_;
  std::string report_;
  std::string report_label_;
  std::string report_url_;
};

TEST_F(WindowTest, PageCallsSettleOnceWithTheNativeAnswer) {
  // The payload is JSON text and is pasted in as it is: {"n":1} becomes {"got":{"n":1}}. A call
  // without a payload arrives as {}, as the noPayload entry of the report shows.
  commands_["echo"] = [](IpcCall& call) { call.reply.resolve(R"({"got":)" + call.payload + "}"); };
  commands_["fail"] = [](IpcCall& call) {
    EXPECT_TRUE(call.reply.reject(R"({"code":"E_TEST","retryable":false})"));
    EXPECT_FALSE(call.reply.resolve("1")) << "a second answer must be refused";
  };
  commands_["worker"] = [this](IpcCall& call) {
    // The copied reply keeps the call open after the command has returned. Without it the last
    // handle would be gone before the 50 ms are over and the page would see a dropped call.
    workers_.emplace_back([reply = call.reply] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply.resolve(R"({"from":"worker"})");
    });
  };
  // The native side does not check the text of an answer here; the page's promise is rejected with
  // a message that quotes it.
  commands_["bad_json"] = [](IpcCall& call) { call.reply.resolve("{not json"); };

  const std::string report = run_case("answers");
  // The "dropped" entry comes from the command "drop", which has no entry in commands_ and so goes
  // unanswered.
  EXPECT_EQ(report,
            R"({"echo":{"resolved":{"got":{"n":1,"text":"é\"\\\n"}}},)"
            R"("noPayload":{"resolved":{"got":{}}},)"
            R"("fail":{"rejected":{"code":"E_TEST","retryable":false}},)"
            R"("worker":{"resolved":{"from":"worker"}},)"
            R"("dropped":{"rejected":"IPC call was dropped without an answer"},)"
            R"("badJson":{"rejected":"IPC answer is not JSON: {not json"},)"
            R"("badName":{"rejected":"IPC command name must be a string"},)"
            R"("unserialisable":["rejected"]})");
  EXPECT_EQ(report_label_, "main");
  EXPECT_EQ(report_url_, "quorvane://localhost/bridge.html?case=answers");
  // The calls the page refused itself never reached the native side.
  EXPECT_EQ(calls_, (std::vector<std::string>{"echo", "echo", "fail", "worker", "drop", "bad_json",
                                              "report"}));
}

TEST_F(WindowTest, BridgeAndPrototypeCannotBeTamperedWith) {
  // The freezing script is handed to the window as a user script here. HiddenWindowPageStillCalls
  // uses the same page case without it and checks only the window label.
  const std::string report =
      run_case("environment", {UserScript{std::string(kFreezePrototypeScript), true}});
  EXPECT_EQ(report,
            R"({"prototypeFrozen":true,"polluted":false,"bridgeFrozen":true,"bridgeKept":true,)"
            R"("messageHandlers":"undefined"})");
}

// Expects events in the order they were emitted, though they come from a worker thread. The first
// listener sees one tick and the second sees both. The event without a listener and the one sent
// to a window that does not exist leave no trace in the report.
TEST_F(WindowTest, EventsFromAnyThreadReachListeners) {
  commands_["emit_ticks"] = [this](IpcCall& call) {
    workers_.emplace_back([this, reply = call.reply] {
      host_->emit("main", "tick", R"({"n":1})");
      host_->emit("main", "unheard", R"({"x":true})");
      host_->emit("elsewhere", "tick", R"({"n":99})");
      host_->emit("main", "tick", R"({"n":2})");
      reply.resolve("null");
    });
  };
  EXPECT_EQ(run_case("events"),
            R"([["first","tick",{"n":1}],["second",{"n":1}],["second",{"n":2}]])");
}

TEST_F(WindowTest, SubFramesHaveNoBridge) {
  // The same-origin frame is the app's own content and can reach its
  // parent's window; it still gets no bridge of its own.
  EXPECT_EQ(run_case("frames"),
            R"([{"name":"cross","own":"undefined","parent":"blocked",)"
            R"("messageHandlers":"undefined","call":"none"},)"
            R"({"name":"same","own":"undefined","parent":"object",)"
            R"("messageHandlers":"undefined","call":"none"},)"
            R"({"name":"sandboxed","own":"undefined","parent":"blocked",)"
            R"("messageHandlers":"undefined","call":"none"}])");
  // Should a frame ever get a bridge, the native check still refuses it.
  EXPECT_EQ(calls_, std::vector<std::string>{"report"});
}

// This page has no bridge to report through, so it requests /report on its own scheme, and that
// handler quits the loop. The empty calls_ shows that nothing reached the IPC handler.
TEST_F(WindowTest, PagesOfAnotherOriginGetNoBridge) {
  ASSERT_TRUE(host_->create_window(page("qvother://localhost/remote.html")));
  ASSERT_EQ(run(), 0) << "the page did not report";
  EXPECT_EQ(other_reports_, std::vector<std::string>{"bridge=undefined&handlers=undefined"});
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WindowTest, AssetProtocolServesOnlyTheScope) {
  const test::TempDir temp;
  ASSERT_FALSE(temp.path().empty());
  const fs::path& base = temp.path();
  const fs::path root = base / "objects";
  fs::create_directories(root / "ab");
  // Both files get the same valid picture, so a refused image cannot be mistaken for one that
  // failed to decode.
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  for (const fs::path& file : {root / "ab" / "in.png", base / "out.png"})
    ASSERT_EQ(cairo_surface_write_to_png(image, file.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(image);
  fs::create_symlink(base / "out.png", root / "ab" / "link-out.png");

  // start_host creates the new host before it replaces host_, so without this reset two hosts
  // would exist for a moment.
  host_.reset();
  ASSERT_TRUE(start_host(kTestPolicy));
  ASSERT_TRUE(host_->register_asset_protocol("asset", root));
  // The paths are put between quotes without escaping, which holds as long as the temporary
  // folder's name has no quote or backslash. The dotted path goes up twice from objects/ab and so
  // names out.png beside the root.
  commands_["asset_paths"] = [&](IpcCall& call) {
    call.reply.resolve(R"({"inside":")" + (root / "ab" / "in.png").string() +
                       R"(","outside":")" + (base / "out.png").string() +
                       R"(","linkOut":")" + (root / "ab" / "link-out.png").string() +
                       R"(","dotted":")" + (root / "ab" / ".." / ".." / "out.png").string() +
                       R"("})");
  };
  EXPECT_EQ(run_case("assets"),
            R"({"inside":"loaded","outside":"refused","linkOut":"refused","dotted":"refused"})");
}

struct PolicyCase {
  const char* name;
  const char* policy;
  bool inline_runs;
};

// GoogleTest finds this by its name and argument type and prints the case name; otherwise it would
// print the bytes of the struct.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

class PolicyHeaderTest : public WindowTest, public ::testing::WithParamInterface<PolicyCase> {
 protected:
  // Replaces the base SetUp instead of calling it, so that the only host started is the one with
  // this case's policy.
  void SetUp() override { ASSERT_TRUE(start_host(GetParam().policy)); }
};

// The same page is loaded with and without the policy. The second case shows that the inline
// script does run when nothing forbids it, so its absence in the first is the header's doing.
TEST_P(PolicyHeaderTest, InlineScriptRunsOnlyWithoutPolicy) {
  ASSERT_TRUE(host_->create_window(page("csp.html")));
  ASSERT_EQ(run(), 0) << "the page did not report";
  EXPECT_EQ(report_, GetParam().inline_runs ? R"({"inlineRan":true})" : R"({"inlineRan":false})");
}

// The name becomes part of the test name, where GoogleTest accepts only unique names made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Policies, PolicyHeaderTest,
                         ::testing::Values(PolicyCase{"WithPolicy", kTestPolicy, false},
                                           PolicyCase{"WithoutPolicy", "", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, SnapshotIsAPngOfThePage) {
  ASSERT_TRUE(host_->create_window(page("snapshot.html?case=ready")));
  // The first run waits until the page has reported; only then is the picture asked for, and a
  // second run delivers it.
  ASSERT_EQ(run(), 0) << "the page did not report";

  // The outer optional tells whether the callback ran at all, the inner expected whether the
  // snapshot worked.
  std::optional<std::expected<std::string, HostError>> shot;
  host_->snapshot("main", [&](std::expected<std::string, HostError> result) {
    shot = std::move(result);
    host_->quit(0);
  });
  ASSERT_EQ(run(), 0);
  ASSERT_TRUE(shot);
  ASSERT_TRUE(*shot) << shot->error().message;

  const auto image = test::decode_png(**shot);
  ASSERT_TRUE(image) << "the snapshot is not a PNG";
  long red = 0;
  long blue = 0;
  // Pixels are 0xAARRGGBB. For 0xffcc2010 red is 204 and blue is 16, so it counts as red. The wide
  // limits leave room for small colour differences in rendering.
  for (const std::uint32_t pixel : image->argb) {
    const int r = (pixel >> 16) & 0xff;
    const int b = pixel & 0xff;
    if (r > 150 && b < 80) ++red;
    if (b > 150 && r < 80) ++blue;
  }
  EXPECT_GT(image->width, 0);
  // More than half of the picture has to be red: for 640 by 480 that is over 153600 of 307200
  // pixels. The blue block needs more than 22500.
  EXPECT_GT(red, static_cast<long>(image->width) * image->height / 2) << "page background missing";
  EXPECT_GT(blue, 150L * 150L) << "blue block missing";
}

TEST_F(WindowTest, SnapshotOfAMissingWindowFailsLater) {
  std::optional<std::expected<std::string, HostError>> shot;
  host_->snapshot("nowhere", [&](std::expected<std::string, HostError> result) {
    shot = std::move(result);
    host_->quit(0);
  });
  // The error also arrives through the main loop, so a caller can finish its own work after
  // snapshot returns before the callback runs, for a missing window too.
  EXPECT_FALSE(shot) << "the callback must not run inline";
  ASSERT_EQ(run(5), 0);
  ASSERT_TRUE(shot);
  EXPECT_FALSE(*shot);
}

TEST_F(WindowTest, RegistryRules) {
  // Refused in turn are a scheme the web already uses, a name with a space and capitals, a scheme
  // start_host has registered before, and an asset root that is not absolute.
  EXPECT_FALSE(host_->register_scheme("https", [](SchemeRequest, SchemeResponder) {}));
  EXPECT_FALSE(host_->register_scheme("Bad Name", [](SchemeRequest, SchemeResponder) {}));
  EXPECT_FALSE(host_->register_scheme("quorvane", [](SchemeRequest, SchemeResponder) {}));
  EXPECT_FALSE(host_->register_asset_protocol("asset", "relative/root"));

  WindowConfig config = page("bridge.html");
  config.visible = false;
  ASSERT_TRUE(host_->create_window(config));
  EXPECT_FALSE(host_->create_window(config)) << "labels are unique";
  EXPECT_TRUE(host_->has_window("main"));
  EXPECT_FALSE(host_->has_window("other"));
  // An unknown label gives false or no value, so callers can ask about a window that may already
  // be closed.
  EXPECT_FALSE(host_->show("other"));
  EXPECT_FALSE(host_->focus("other"));
  EXPECT_EQ(host_->is_maximized("other"), std::nullopt);
  // The name itself is usable; the call is refused because a window exists by now.
  EXPECT_FALSE(host_->register_scheme("late", [](SchemeRequest, SchemeResponder) {}))
      << "schemes come before windows";
  EXPECT_TRUE(host_->set_decorations("main", false));
  EXPECT_TRUE(host_->show("main"));
  EXPECT_TRUE(host_->unminimize("main"));
  EXPECT_TRUE(host_->focus("main"));
  // The test never calls run, so the full address must be known without waiting for the page to
  // load.
  EXPECT_EQ(host_->window_url("main"), "quorvane://localhost/bridge.html");
}

TEST_F(WindowTest, MainLoopQuitsAndRunsPostedWork) {
  // Before run(): run() returns at once with the code.
  host_->quit(7);
  EXPECT_EQ(host_->run(), 7);

  host_.reset();
  ASSERT_TRUE(start_host(kTestPolicy));
  const std::thread::id main_thread = std::this_thread::get_id();
  std::thread::id ran_on;
  // A worker posts the closure, the closure runs on the main thread, and a second worker quits the
  // loop from outside it. This covers both posting and quitting from a foreign thread.
  workers_.emplace_back([&] {
    Host::post_to_main([&] {
      ran_on = std::this_thread::get_id();
      // Adding to workers_ is free of races here, because this closure runs inside run() on the
      // thread that added the first worker.
      workers_.emplace_back([this] { host_->quit(3); });
    });
  });
  EXPECT_EQ(run(10), 3);
  EXPECT_EQ(ran_on, main_thread);
}

class CloseTest : public WindowTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CloseTest, ClosingTheLastWindowEndsTheLoop) {
  WindowConfig config = page("no-such-page.html");  // a page that never quits by itself
  config.visible = GetParam();
  ASSERT_TRUE(host_->create_window(config));
  // Posted so that the window closes while the loop is running. Nothing calls quit, so a result of
  // 0 means the loop ended by itself once the last window was gone; otherwise run would give
  // test::kTimedOut.
  Host::post_to_main([this] { EXPECT_TRUE(host_->close("main")); });
  EXPECT_EQ(run(10), 0);
  EXPECT_FALSE(host_->has_window("main"));
}

INSTANTIATE_TEST_SUITE_P(Windows, CloseTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Shown" : "NeverShown"; });

TEST_F(WindowTest, HiddenWindowPageStillCalls) {
  // The window is created hidden and shown only after start-up work, while
  // its page already runs.
  WindowConfig config = page("bridge.html?case=environment");
  // The page has to load and report without ever being shown; a host that delayed loading until
  // then would run into the timeout.
  config.visible = false;
  ASSERT_TRUE(host_->create_window(config));
  ASSERT_EQ(run(), 0) << "the hidden page did not report";
  EXPECT_EQ(report_label_, "main");
}

// Downloads the page starts land in the user's download folder, named by
// the user-dirs file of a temporary configuration folder (read when GLib
// first asks, after this SetUp).
class DownloadTest : public WindowTest {
 protected:
  void SetUp() override {
    downloads_ = temp_.path() / "Downloads";
    const fs::path config = temp_.path() / "config";
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads_.string() << "\"\n";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    fs::create_directories(downloads_);
    // Takes the name the first downloads ask for, so they have to move to numbered names and leave
    // this text untouched.
    std::ofstream(downloads_ / "Title.landing") << "kept";
    // Comes last, since the host must not start before the environment variable and the folders
    // are in place.
    WindowTest::SetUp();
  }

  // The download folder's files and contents once it holds `count` files
  // whose contents are complete (none empty), or as they are after 20 s.
  std::map<std::string, std::string> files_once(std::size_t count) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 200; ++i) {
      // The list is rebuilt in every round, so a file that was renamed or removed since the last
      // look does not stay in it.
      files.clear();
      bool complete = true;
      for (const auto& entry : fs::directory_iterator(downloads_)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        files[entry.path().filename().string()] = text.str();
        // An empty file is taken for one still being written, so the wait goes on even when the
        // count is already reached.
        complete = complete && !text.str().empty();
      }
      if (files.size() >= count && complete) break;
      // Waits by running the main loop and not by sleeping, so that the host can go on handling
      // the downloads meanwhile.
      test::run_loop_for(*host_, std::chrono::milliseconds(100));
    }
    return files;
  }

  test::TempDir temp_;
  fs::path downloads_;
};

TEST_F(DownloadTest, PageFilesLandBesideExistingOnesWithoutNavigating) {
  EXPECT_EQ(run_case("downloads"), R"("quorvane://localhost/bridge.html?case=downloads")");

  // Four files are the one placed by SetUp and three downloads.
  const auto files = files_once(4);
  std::string listed;
  for (const auto& [name, text] : files) listed += "[" + name + "]=" + text + " ";
  ASSERT_EQ(files.size(), 4u) << listed;
  EXPECT_EQ(files.at("Title.landing"), "kept");
  // The count check comes first because at() throws for a missing name; this way a missing file
  // shows up as a failed comparison together with the list of files.
  EXPECT_EQ(files.count("Title (1).landing") ? files.at("Title (1).landing") : "", "first") << listed;
  EXPECT_EQ(files.count("Title (2).landing") ? files.at("Title (2).landing") : "", "second") << listed;
  // The engine may rewrite separators itself; none is left either way.
  const auto third = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.second == "third"; });
  ASSERT_NE(third, files.end());
  EXPECT_TRUE(third->first.ends_with("Name.landing")) << third->first;

  // Nothing navigated or opened.
  EXPECT_EQ(host_->window_url("main").value_or(""), "quorvane://localhost/bridge.html?case=downloads");
  EXPECT_EQ(calls_, std::vector<std::string>{"report"});
}

TEST_F(DownloadTest, DownloadsNotOfferedByTheAppPageAreCancelled) {
  // A data: address is no file of the app's origin.
  EXPECT_EQ(run_case("foreignDownload"), R"("quorvane://localhost/bridge.html?case=foreignDownload")");
  // A download let through by mistake would need time to appear, so the loop runs on for 2 s
  // before the folder is listed.
  test::run_loop_for(*host_, std::chrono::seconds(2));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(downloads_)) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Title.landing"});
}

}  // namespace
}  // namespace qv::platform
