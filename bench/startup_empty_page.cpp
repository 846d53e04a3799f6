// The floor under bench_startup's figure: the application's webview host
// with the main window's own settings (size, start-up scripts, hidden until
// shown, no decorations), its app scheme and page policy, and its webview
// folders under the given XDG homes, but a page with almost nothing in it:
// an HTML file whose one module script makes one command call. None of the
// application's services, stores or front end is built.
//
// Under QV_STARTUP_PROBE it notes the page's first command and first frame
// as the application does (StartupProbe), and answers every call with null.
// It runs until ended (SIGTERM).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_config.h"
#include "app/shell_wiring.h"
#include "platform/webview_host.h"

namespace {

namespace fs = std::filesystem;
using namespace qv;

constexpr std::string_view kPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quorvane</title>"
    "<script type=\"module\" src=\"/empty.js\"></script></head><body></body></html>";
constexpr std::string_view kScript = "window.__QUORVANE_IPC__.invoke('empty_page_ready', {});\n";

fs::path xdg_home(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    std::fprintf(stderr, "startup_empty_page: %s is not set\n", name);
    std::exit(1);
  }
  return value;
}

}  // namespace

int main() {
  std::optional<app::StartupProbe> probe = app::StartupProbe::from_environment();
  const std::string identifier(app::application_identifier());

  auto host = platform::Host::init(platform::HostOptions{
      .app_scheme = std::string(app::kAppScheme),
      .app_host = std::string(app::kLocalHost),
      .data_dir = xdg_home("XDG_DATA_HOME") / identifier / "webview",
      .cache_dir = xdg_home("XDG_CACHE_HOME") / identifier / "webview",
      .web_extension_dir = {},
  });
  if (!host) {
    std::fprintf(stderr, "startup_empty_page: %s\n", host.error().message.c_str());
    return 1;
  }

  auto files = [](std::string_view path) -> std::optional<platform::AppAsset> {
    if (path == "/empty.html") return platform::AppAsset{"text/html; charset=utf-8", std::string(kPage)};
    if (path == "/empty.js") return platform::AppAsset{"text/javascript", std::string(kScript)};
    return std::nullopt;
  };
  auto scheme = (*host)->register_scheme(std::string(app::kAppScheme),
                                         platform::make_app_asset_handler(files, app::render_content_security_policy({})));
  if (!scheme) {
    std::fprintf(stderr, "startup_empty_page: %s\n", scheme.error().message.c_str());
    return 1;
  }
  (*host)->set_ipc_handler([&probe](platform::IpcCall call) {
    if (probe && probe->observe(call)) return;
    call.reply.resolve("null");
  });

  // As the application's setup step: created hidden once the loop runs,
  // decorations dropped, then shown.
  const app::WindowConfig* entry = app::find_window_config(app::kMainWindowLabel);
  if (entry == nullptr) return 1;
  platform::Host::post_to_main([&host, entry, with_probe = probe.has_value()] {
    platform::WindowConfig config = app::host_window_config(*entry);
    config.url = "empty.html";
    if (with_probe) config.user_scripts.push_back({std::string(app::StartupProbe::kFrameScript), false});
    if (auto created = (*host)->create_window(std::move(config)); !created) {
      std::fprintf(stderr, "startup_empty_page: %s\n", created.error().message.c_str());
      (*host)->quit(1);
      return;
    }
    (void)(*host)->set_decorations(entry->label, false);
    (void)(*host)->show(entry->label);
  });
  return (*host)->run();
}
