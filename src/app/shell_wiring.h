#pragma once
// The desktop shell over the webview host: what the application registers
// with the host before the main window exists, and the host-side
// implementations of the window operations the setup step and the page use.
//
//   quorvane://localhost/...         the embedded front end (index.html
//                                    fallbacks, the page policy on HTML)
//   quorvane-render://localhost/...  the embedded files again, served from
//                                    worker threads ("/" is page-render.html)
//   asset://localhost/<path>         files below the media cache's object
//                                    folder only
//   IPC                              every page call goes to route_ipc_call
//   events                           EventSink -> Host::emit to "main"
//
// Start-up timing: see StartupProbe below.
//
// Threads: Shell is created, used and destroyed on the main thread, after
// Host::init and before the host is destroyed. MainWindowEvents may be used
// from any thread. The serving functions are pure and callable anywhere.

#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_config.h"
#include "app/asset_paths.h"  // embedded_content_type
#include "app/ipc_router.h"
#include "app/services.h"
#include "app/setup.h"
#include "page_render/page_render.h"
#include "platform/notifications.h"
#include "platform/webview_host.h"

namespace qv {
class ThreadPool;
}

namespace qv::app {

class AppContext;

// ---- Serving the embedded front end ---------------------------------------

// Percent-decodes a request path. Nothing when an escape is broken or the
// result holds a NUL byte.
std::optional<std::string> decode_request_path(std::string_view uri_path);

// The answer to an application-relative request path (still percent-encoded,
// as the host hands it over): the embedded file the fallbacks choose
// (resolve_app_asset), decompressed, with `content_security_policy` as the
// Content-Security-Policy header when the served key ends in ".html".
platform::SchemeResponse serve_app_file(std::string_view uri_path,
                                        std::string_view content_security_policy);

// The page-render scheme's files: the embedded file the fallbacks choose
// for a decoded path, decompressed, with its media type. Nothing when even
// the fallbacks find none or the stored bytes are broken.
std::optional<page_render::ResolvedFile> resolve_render_file(std::string_view file_path);

// ---- The window ---------------------------------------------------------------

// Injected into the main window's top frame: a link click that asks for a
// new window (target "_blank", or Ctrl or Shift held) to an http, https,
// mailto or tel address goes to the system's handler through the opener
// command instead of the webview.
extern const std::string_view kLinkOpenerScript;

// The host's window for a configuration entry, with the shell's start-up
// scripts: the freeze-prototype script in every frame, then the link opener.
platform::WindowConfig host_window_config(const WindowConfig& entry);

// ---- Events -------------------------------------------------------------------

// Sends the services' events to the main window's page. Events emitted while
// no host is attached are dropped, as the page would not have heard them.
class MainWindowEvents final : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override;
  // Main thread. The host must stay alive until detach().
  void attach(platform::Host* host);
  void detach();

 private:
  std::mutex mutex_;
  platform::Host* host_ = nullptr;  // guarded by mutex_
};

// ---- The shell ------------------------------------------------------------------

struct ShellSettings {
  // Served with every HTML file of both schemes.
  std::string content_security_policy;
  // The asset protocol's scope: the media cache's object folder.
  std::filesystem::path media_objects_dir;
  // The notifier's application id (the identifier).
  std::string application_id;
  // fitted_font_script's answer, when the caller started it early; the
  // shell asks it itself otherwise.
  std::shared_future<std::string> page_font_script;
};

// The entry page's font stacks fitted to this machine's fonts, as a start-up
// script for the main window (page_fonts.h); empty when nothing would change.
// fontconfig's first answers load its configuration (about 10 ms), so the
// application asks this on a thread of its own as it starts.
std::string fitted_font_script();

// Start-up timing for bench_startup. When the environment variable
// QV_STARTUP_PROBE names a file as the probe is made, two lines are appended
// to it, each "<CLOCK_MONOTONIC nanoseconds> <name>":
//   - the page's first command call (not a "plugin:" call, which the shell
//     answers itself), with the command's name;
//   - "first-frame", once the first frame drawn after the page's document
//     has loaded is done, reported by kFrameScript through the call
//     kFrameCommand. That frame holds the page's first screen: the entry
//     module mounts it before the document counts as loaded.
// Without the variable there is no probe, and the frame call is not
// answered by anything.
class StartupProbe {
 public:
  static constexpr std::string_view kFrameCommand = "plugin:startup-probe|first_frame";
  // A document-start script for the top frame.
  static const std::string_view kFrameScript;

  static std::optional<StartupProbe> from_environment();

  // Notes `call` when it is the page's first command or the frame report.
  // True when it was the frame report, which this answers.
  bool observe(const platform::IpcCall& call);

 private:
  explicit StartupProbe(std::string path) : path_(std::move(path)) {}
  void note(std::string_view name) const;

  std::string path_;
  bool command_noted_ = false;
  bool frame_noted_ = false;
};

class Shell final : public SetupShell, public WindowControl {
 public:
  // Registers the schemes, the asset protocol and the IPC handler with
  // `host`, which must not have a window yet. `host` and `context` must
  // outlive the shell.
  static std::expected<std::unique_ptr<Shell>, std::string> wire(platform::Host& host,
                                                                 AppContext& context,
                                                                 ShellSettings settings);
  // Stops the page-render workers (queued requests are still answered).
  ~Shell() override;
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // SetupShell
  std::expected<void, std::string> create_window(const WindowConfig& entry) override;
  bool set_decorations(std::string_view label, bool decorated) override;
  bool show(std::string_view label) override;
  bool unminimize(std::string_view label) override;
  bool focus(std::string_view label) override;
  void quit(int code) override;

  // WindowControl
  bool close(std::string_view label) override;
  bool minimize(std::string_view label) override;
  bool start_dragging(std::string_view label) override;
  bool toggle_maximize(std::string_view label) override;
  std::optional<bool> is_maximized(std::string_view label) override;

 private:
  Shell(platform::Host& host, AppContext& context, ShellSettings settings);
  std::expected<void, std::string> register_with_host();

  platform::Host& host_;
  AppContext& context_;
  ShellSettings settings_;
  platform::Notifier notifier_;
  IpcShell ipc_;
  std::optional<StartupProbe> startup_probe_;
  // The start-up script fitting the page's font stacks (page_fonts.h).
  std::shared_future<std::string> font_script_;
  // Shared with the scheme handler, which the host may keep a little longer.
  std::shared_ptr<ThreadPool> render_workers_;
};

}  // namespace qv::app
