#include "app/shell_wiring.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <future>
#include <utility>
#include <vector>

#include "app/app_context.h"
#include "app/assets.h"
#include "app/page_fonts.h"
#include "core/concurrency.h"
#include "core/diagnostics.h"
#include "page_render/page_render.h"

#ifdef QV_DEV_SERVER
#include "auth/http_clients.h"
#include "core/http.h"
#endif

namespace qv::app {

namespace {

constexpr const char* kStartupProbeVariable = "QV_STARTUP_PROBE";

// Page-render requests are few and small; two workers keep one slow
// decompression from holding up the next request.
constexpr std::size_t kRenderWorkers = 2;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

platform::SchemeResponse plain_answer(int status, std::string text) {
  return platform::SchemeResponse{.status = status,
                                  .content_type = "text/plain; charset=utf-8",
                                  .headers = {},
                                  .body = std::move(text)};
}

platform::SchemeResponse serve_asset(const EmbeddedAsset* asset,
                                     std::string_view content_security_policy) {
  if (asset == nullptr) return plain_answer(404, "not found");
  auto bytes = decompress(*asset);
  if (!bytes) return plain_answer(500, std::string(asset_error_name(bytes.error())));
  platform::SchemeResponse response{.status = 200,
                                    .content_type = std::string(embedded_content_type(asset->path)),
                                    .headers = {},
                                    .body = std::move(*bytes)};
  // The policy follows the served key, not the requested path: a client-side
  // route answered with index.html gets it too.
  if (asset->path.ends_with(".html") && !content_security_policy.empty())
    response.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy));
  return response;
}

#ifdef QV_DEV_SERVER
// Debug builds configured for it only: the renderer's files come from the
// front-end development server on the loopback interface. The path arrives
// decoded and checked, so it is encoded again for the server's address.
std::optional<page_render::ResolvedFile> fetch_from_dev_server(const http::Client& client,
                                                               std::string_view base_url,
                                                               std::string_view file_path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url(base_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  for (const char c : file_path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      url.push_back(c);
    } else {
      url.push_back('%');
      url.push_back(kHex[byte >> 4]);
      url.push_back(kHex[byte & 0xf]);
    }
  }
  http::Request request;
  request.url = std::move(url);
  request.schemes = http::Schemes::HttpsOrLoopbackHttp;
  auto answer = client.send(request);
  if (!answer || answer->status != 200) return std::nullopt;
  return page_render::ResolvedFile{
      .bytes = std::move(answer->body),
      .media_type = std::string(answer->headers.get("Content-Type").value_or(""))};
}
#endif

// The host takes the media type apart from the other headers; their order
// is kept.
platform::SchemeResponse to_scheme_response(page_render::PageRenderResponse answer) {
  platform::SchemeResponse response{.status = answer.status, .content_type = {}, .headers = {},
                                    .body = std::move(answer.body)};
  for (auto& [name, value] : answer.headers) {
    if (name == "Content-Type" && response.content_type.empty())
      response.content_type = std::move(value);
    else
      response.headers.emplace_back(std::move(name), std::move(value));
  }
  return response;
}

// The style sheets the entry page links, as table paths ("/assets/x.css").
std::vector<std::string> entry_style_sheets(std::string_view html) {
  std::vector<std::string> sheets;
  for (auto at = html.find("<link"); at != std::string_view::npos; at = html.find("<link", at + 1)) {
    const std::string_view tag = html.substr(at, html.find('>', at) - at);
    if (tag.find("rel=\"stylesheet\"") == std::string_view::npos) continue;
    const auto href = tag.find("href=\"");
    if (href == std::string_view::npos) continue;
    std::string_view path = tag.substr(href + 6);
    path = path.substr(0, path.find('"'));
    if (path.starts_with("./")) path.remove_prefix(2);
    if (!path.starts_with("/")) sheets.push_back("/" + std::string(path));
    else sheets.emplace_back(path);
  }
  return sheets;
}

}  // namespace

// ---- The start-up probe ----------------------------------------------------------

namespace {

// A timer queued from the frame's callback runs once that frame's update
// (style, layout, paint) is done.
constexpr std::string_view kFrameScriptText = R"js((function () {
  'use strict';
  window.addEventListener('DOMContentLoaded', function () {
    window.requestAnimationFrame(function () {
      window.setTimeout(function () {
        var bridge = window.__QUORVANE_IPC__;
        if (bridge) bridge.invoke('plugin:startup-probe|first_frame', {}).catch(function () {});
      }, 0);
    });
  }, { once: true });
})();)js";
static_assert(kFrameScriptText.find(StartupProbe::kFrameCommand) != std::string_view::npos,
              "the frame script reports through the probe's own call");

}  // namespace

const std::string_view StartupProbe::kFrameScript = kFrameScriptText;

std::optional<StartupProbe> StartupProbe::from_environment() {
  const char* path = std::getenv(kStartupProbeVariable);
  if (path == nullptr || *path == '\0') return std::nullopt;
  return StartupProbe(path);
}

bool StartupProbe::observe(const platform::IpcCall& call) {
  if (call.command == kFrameCommand) {
    if (!frame_noted_) note("first-frame");
    frame_noted_ = true;
    call.reply.resolve("null");
    return true;
  }
  if (!command_noted_ && !call.command.starts_with("plugin:")) {
    note(call.command);
    command_noted_ = true;
  }
  return false;
}

// One line: when, on the clock every process shares, and what. A command's
// name is the page's text, so anything but printable ASCII is written as '?'.
void StartupProbe::note(std::string_view name) const {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::string line = std::to_string(static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec);
  line.push_back(' ');
  for (const char c : name) line.push_back(c > ' ' && c < 0x7f ? c : '?');
  line.push_back('\n');
  const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  diagnostics::write_fully(fd, line);
  ::close(fd);
}

// ---- Serving ----------------------------------------------------------------

std::optional<std::string> decode_request_path(std::string_view uri_path) {
  std::string decoded;
  decoded.reserve(uri_path.size());
  for (std::size_t i = 0; i < uri_path.size(); ++i) {
    char c = uri_path[i];
    if (c == '%') {
      if (uri_path.size() - i < 3) return std::nullopt;
      const int high = hex_digit(uri_path[i + 1]);
      const int low = hex_digit(uri_path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    decoded.push_back(c);
  }
  return decoded;
}

platform::SchemeResponse serve_app_file(std::string_view uri_path,
                                        std::string_view content_security_policy) {
  const auto path = decode_request_path(uri_path);
  if (!path) return plain_answer(404, "not found");
  return serve_asset(resolve_app_asset(*path), content_security_policy);
}

std::optional<page_render::ResolvedFile> resolve_render_file(std::string_view file_path) {
  const EmbeddedAsset* asset = resolve_app_asset(file_path);
  if (asset == nullptr) return std::nullopt;
  auto bytes = decompress(*asset);
  if (!bytes) return std::nullopt;
  return page_render::ResolvedFile{.bytes = std::move(*bytes),
                                   .media_type = std::string(embedded_content_type(asset->path))};
}

// ---- The window ---------------------------------------------------------------

std::string fitted_font_script() {
  const EmbeddedAsset* entry = find_asset("/index.html");
  if (entry == nullptr) return {};
  const auto html = decompress(*entry);
  if (!html) return {};
  for (const std::string& path : entry_style_sheets(*html)) {
    const EmbeddedAsset* sheet = find_asset(path);
    if (sheet == nullptr) continue;
    const auto css = decompress(*sheet);
    if (!css) continue;
    if (std::string rules = fitted_font_rules(*css, system_lacks_family); !rules.empty())
      return page_font_script(rules, kAppOrigin);
  }
  return {};
}

// Runs before the page's scripts, in the top frame only (sub-frames have no
// bridge to call). The bridge is looked up at click time, when it surely
// exists; it cannot be replaced by the page.
const std::string_view kLinkOpenerScript = R"js((function () {
  'use strict';
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath();
    var anchor = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement) { anchor = path[i]; break; }
    }
    if (anchor === null || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(anchor.href); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var bridge = window.__QUORVANE_IPC__;
    if (bridge) bridge.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();)js";

platform::WindowConfig host_window_config(const WindowConfig& entry) {
  platform::WindowConfig config;
  config.label = std::string(entry.label);
  config.title = std::string(entry.title);
  config.url = std::string(entry.url);
  config.width = entry.width;
  config.height = entry.height;
  config.min_width = entry.min_width;
  config.min_height = entry.min_height;
  config.center = entry.center;
  config.visible = entry.visible;
  config.resizable = entry.resizable;
  config.decorations = entry.decorations;
  if (kSecurity.freeze_prototype)
    config.user_scripts.push_back({std::string(platform::kFreezePrototypeScript), true});
  config.user_scripts.push_back({std::string(kLinkOpenerScript), false});
  return config;
}

// ---- Events -------------------------------------------------------------------

void MainWindowEvents::emit(std::string_view event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  if (host_ == nullptr) return;
  host_->emit(std::string(kMainWindowLabel), std::string(event), std::move(payload_json));
}

void MainWindowEvents::attach(platform::Host* host) {
  std::lock_guard lock(mutex_);
  host_ = host;
}

void MainWindowEvents::detach() { attach(nullptr); }

// ---- The shell ------------------------------------------------------------------

Shell::Shell(platform::Host& host, AppContext& context, ShellSettings settings)
    : host_(host),
      context_(context),
      settings_(std::move(settings)),
      notifier_(settings_.application_id),
      ipc_{.dispatcher = context_.dispatcher(),
           .opener = *context_.services().opener,
           .notifier = &notifier_,
           .windows = *this},
      startup_probe_(StartupProbe::from_environment()),
      font_script_(settings_.page_font_script.valid()
                       ? settings_.page_font_script
                       : std::async(std::launch::async, fitted_font_script).share()),
      render_workers_(std::make_shared<ThreadPool>(kRenderWorkers)) {}

Shell::~Shell() {
  if (context_.services().capture_window) context_.services().capture_window->detach();
  host_.set_ipc_handler(nullptr);
  render_workers_->shutdown(ThreadPool::Shutdown::FinishQueued);
}

std::expected<std::unique_ptr<Shell>, std::string> Shell::wire(platform::Host& host,
                                                               AppContext& context,
                                                               ShellSettings settings) {
  if (context.services().opener == nullptr) return std::unexpected("no link opener was built");
  std::unique_ptr<Shell> shell(new Shell(host, context, std::move(settings)));
  if (auto registered = shell->register_with_host(); !registered)
    return std::unexpected(std::move(registered).error());
  return shell;
}

std::expected<void, std::string> Shell::register_with_host() {
  const std::string& policy = settings_.content_security_policy;

  auto app = host_.register_scheme(
      std::string(kAppScheme), [policy](platform::SchemeRequest request,
                                        platform::SchemeResponder responder) {
        responder.respond(serve_app_file(request.path, policy));
      });
  if (!app) return std::unexpected(app.error().message);

  // Answered from a worker thread: the handler only queues the request. A
  // request queued after shutdown is dropped with its responder, which then
  // answers 500 by itself.
  // Both sources of the renderer's files get the same checks and headers;
  // only the main page's origin may frame it.
  page_render::FileResolver resolve = resolve_render_file;
#ifdef QV_DEV_SERVER
  if (kDevServerUrl) {
    auto client = auth::build_http_client(auth::with_desktop_user_agent({}));
    if (!client) return std::unexpected("development server client: " + client.error().message);
    resolve = [client = std::move(*client)](std::string_view path) {
      return fetch_from_dev_server(client, *kDevServerUrl, path);
    };
  }
#endif
  auto render_scheme = host_.register_scheme(
      std::string(kRenderScheme),
      [workers = render_workers_, resolve = std::move(resolve),
       ancestors = std::vector<std::string>{std::string(kAppOrigin)}](
          platform::SchemeRequest request, platform::SchemeResponder responder) {
        (void)workers->submit([resolve, ancestors,
                               request = page_render::PageRenderRequest{.method = std::move(request.method),
                                                                        .uri = std::move(request.uri)},
                               responder = std::move(responder)] {
          responder.respond(to_scheme_response(page_render::serve_page_render(request, resolve, ancestors)));
        });
      });
  if (!render_scheme) return std::unexpected(render_scheme.error().message);

  auto assets = host_.register_asset_protocol(std::string(kAssetScheme), settings_.media_objects_dir);
  if (!assets) return std::unexpected(assets.error().message);

  host_.set_ipc_handler([this](platform::IpcCall call) {
    // The shell's own plugin calls (window controls, events) are not
    // commands: the page makes them while still mounting its frame.
    if (startup_probe_ && startup_probe_->observe(call)) return;
    route_ipc_call(std::move(call), ipc_);
  });
  if (context_.services().capture_window) context_.services().capture_window->attach(&host_);
  return {};
}

std::expected<void, std::string> Shell::create_window(const WindowConfig& entry) {
  platform::WindowConfig config = host_window_config(entry);
  if (startup_probe_) config.user_scripts.push_back({std::string(StartupProbe::kFrameScript), false});
  // Top frame only: the renderer's frames have their own fonts and origin.
  if (const std::string& fonts = font_script_.get(); !fonts.empty())
    config.user_scripts.push_back({fonts, false});
  auto created = host_.create_window(std::move(config));
  if (!created) return std::unexpected(created.error().message);
  return {};
}

bool Shell::set_decorations(std::string_view label, bool decorated) {
  return host_.set_decorations(label, decorated);
}
bool Shell::show(std::string_view label) { return host_.show(label); }
bool Shell::unminimize(std::string_view label) { return host_.unminimize(label); }
bool Shell::focus(std::string_view label) { return host_.focus(label); }
void Shell::quit(int code) { host_.quit(code); }

bool Shell::close(std::string_view label) { return host_.close(label); }
bool Shell::minimize(std::string_view label) { return host_.minimize(label); }
bool Shell::start_dragging(std::string_view label) { return host_.start_dragging(label); }
bool Shell::toggle_maximize(std::string_view label) { return host_.toggle_maximize(label); }
std::optional<bool> Shell::is_maximized(std::string_view label) {
  return host_.is_maximized(label);
}

}  // namespace qv::app
