#pragma once
// The application's window as start-up builds it: the real embedded front
// end, the shell's schemes and IPC routing, the command dispatcher and the
// setup step, in a real webview on a (virtual) display. A test reads what the
// page shows through the host's test-only evaluation hook.
//
// A fixture derived from AppWindowFixture calls AppWindowFixture::SetUp and
// then build_app with the services' options it needs.
//
// Header-only. Main (GTK) thread only.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/window_loop.h"
#include "app/app_context.h"
#include "app/assets.h"
#include "app/media_commands.h"
#include "app/services.h"
#include "app/setup.h"
#include "app/shell_wiring.h"
#include "app/startup.h"
#include "platform/known_folders.h"
#include "platform/webview_host.h"

namespace qv::test {

inline std::string page_policy() {
  std::vector<std::string> hashes;
  for (const std::string_view hash : app::script_hashes()) hashes.emplace_back(hash);
  return app::render_content_security_policy(hashes);
}

// `text` as a single-quoted JavaScript string literal.
inline std::string js_string(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "'";
}

// Success when the PNG in `png` decodes and shows more than a background:
// more than two colours, and more than 1/200 of the pixels differ from the
// most common colour (any page with text and a button covers far more).
inline ::testing::AssertionResult png_is_not_blank(const std::string& png) {
  const auto image = decode_png(png);
  if (!image) return ::testing::AssertionFailure() << "the snapshot is not a PNG";
  if (image->width <= 0 || image->height <= 0) return ::testing::AssertionFailure() << "the snapshot is empty";
  std::map<std::uint32_t, long> colours;
  for (const std::uint32_t pixel : image->argb) ++colours[pixel & 0xffffffu];
  long most_common = 0;
  for (const auto& [colour, count] : colours) most_common = std::max(most_common, count);
  const long total = static_cast<long>(image->width) * image->height;
  if (colours.size() <= 2) {
    return ::testing::AssertionFailure() << "a page with text has more than two colours; this has "
                                         << colours.size();
  }
  if (total - most_common <= total / 200) {
    return ::testing::AssertionFailure() << "the page looks blank: " << (total - most_common) << " of " << total
                                         << " pixels differ from the background";
  }
  return ::testing::AssertionSuccess();
}

class AppWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    // Everything the webview and the application keep goes below the
    // temporary folder.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
      const std::filesystem::path folder = temp_.path() / "xdg" / name;
      std::filesystem::create_directories(folder);
      ::setenv(name, folder.c_str(), 1);
    }
    ::unsetenv("QUORVANE_UPDATE_HEALTH_NONCE");
    // Read as the shell is made: the page's first command is noted here.
    probe_ = temp_.path() / "first-call.txt";
    ::setenv("QV_STARTUP_PROBE", probe_.c_str(), 1);
  }

  // Builds the services from `options` (the data home is the fixture's),
  // the application context, the webview host and the shell.
  void build_app(app::ServiceOptions options) {
    const std::filesystem::path home = temp_.path() / "home";
    options.data_home = home;
    auto services = app::build_app_services(std::move(options), events_);
    ASSERT_TRUE(services) << services.error();
    context_ = std::make_unique<app::AppContext>(std::move(*services), 2);

    auto known = platform::resolve_known_folders(home);
    ASSERT_TRUE(known) << known.error().path;
    auto folders = platform::ensure_app_folders(*known, app::kPackageInfo.identifier);
    ASSERT_TRUE(folders) << folders.error().path;
    cache_dir_ = folders->cache;
    media_objects_ = folders->data / "media-cache" / "v1" / "objects";

    auto host = platform::Host::init({.app_scheme = std::string(app::kAppScheme),
                                      .app_host = std::string(app::kLocalHost),
                                      .data_dir = folders->data / "webview",
                                      .cache_dir = folders->cache / "webview",
                                      .web_extension_dir = {}});
    ASSERT_TRUE(host) << host.error().message;
    host_ = std::move(*host);
    auto shell = app::Shell::wire(*host_, *context_,
                                  app::ShellSettings{.content_security_policy = page_policy(),
                                                     .media_objects_dir = media_objects_,
                                                     .application_id = std::string(app::kPackageInfo.identifier)});
    ASSERT_TRUE(shell) << shell.error();
    shell_ = std::move(*shell);
    events_->attach(host_.get());
  }

  void TearDown() override {
    ::unsetenv("QV_STARTUP_PROBE");
    events_->detach();
    shell_.reset();
    if (context_) context_->shutdown();
    host_.reset();
  }

  // What start-up does once the loop runs, except that the sync scheduler
  // stays off: runs happen only when the page asks for them.
  void start_app() {
    platform::Host::post_to_main([this] {
      app::SetupInputs inputs{.health_nonce = {}, .install_allowed = false, .windows = app::kWindows};
      inputs.open_shared_media_database = [this] { return app::open_shared_media_database(context_->services()); };
      auto done = app::run_setup(*shell_, inputs, nullptr);
      EXPECT_TRUE(done) << done.error();
    });
  }

  // Runs the loop until something quits it; kTimedOut after `milliseconds`.
  int run_for(int milliseconds) { return run_loop_for(*host_, std::chrono::milliseconds(milliseconds)); }

  // The JSON text of what `script` (an async function body) returns in the
  // window's page.
  std::expected<std::string, std::string> evaluate(const std::string& script, std::string_view window = "main") {
    std::optional<std::expected<std::string, platform::HostError>> result;
    host_->evaluate_for_test(window, script, [&](std::expected<std::string, platform::HostError> r) {
      result = std::move(r);
      host_->quit(0);
    });
    if (run_for(30'000) != 0 || !result) return std::unexpected("no answer from the page");
    if (!*result) return std::unexpected(result->error().message);
    return **result;
  }

  // evaluate() as text for comparisons: the value, or the error in <>.
  std::string page(const std::string& script, std::string_view window = "main") {
    auto value = evaluate(script, window);
    return value ? *value : "<" + value.error() + ">";
  }

  // Evaluates `script` every 100 ms until it returns something other than
  // undefined; the last value (or error) when `seconds` run out.
  std::expected<std::string, std::string> wait_for(const std::string& script, std::string_view window = "main",
                                                   int seconds = 90) {
    std::string last = "never evaluated";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      auto value = evaluate(script, window);
      if (value && *value != "null") return value;
      last = value ? "undefined" : value.error();
      run_for(100);
    }
    return std::unexpected("gave up waiting; last: " + last);
  }

  // Starts the application and waits until the page has settled its sign-in
  // state; the heading and that state, or an empty text on time-out.
  std::string start_and_wait_for_sign_in() {
    start_app();
    auto shown = wait_for(
        "const root = document.querySelector('#qv-root');"
        "const state = root ? root.getAttribute('data-auth-state') : null;"
        "if (!state || state === 'restoring') return undefined;"
        "const heading = root.querySelector('h1');"
        "return {heading: heading ? heading.textContent.trim() : null, authState: state};");
    EXPECT_TRUE(shown) << shown.error();
    return shown.value_or("");
  }

  // A PNG of the window's current content.
  std::expected<std::string, std::string> snapshot_png(std::string_view window = "main") {
    std::optional<std::expected<std::string, platform::HostError>> shot;
    host_->snapshot(window, [&](std::expected<std::string, platform::HostError> result) {
      shot = std::move(result);
      host_->quit(0);
    });
    if (run_for(30'000) != 0 || !shot) return std::unexpected(std::string("no snapshot"));
    if (!*shot) return std::unexpected(shot->error().message);
    return std::move(**shot);
  }

  TempDir temp_;
  std::filesystem::path probe_;
  std::filesystem::path cache_dir_;
  std::filesystem::path media_objects_;
  std::shared_ptr<app::MainWindowEvents> events_ = std::make_shared<app::MainWindowEvents>();
  std::unique_ptr<app::AppContext> context_;
  std::unique_ptr<platform::Host> host_;
  std::unique_ptr<app::Shell> shell_;
};

}  // namespace qv::test
