#pragma once
// Native host for the web front end: the toolkit's main loop, windows that
// each hold one webview, custom URI schemes (the app's own files, the asset
// protocol), the page <-> native IPC bridge, events to the page and
// snapshots. One implementation per platform (webview_host_gtk.cpp on Linux);
// the platform-neutral pieces live in webview_host.cpp.
//
// What the page sees. In the top-level frame of every page served from the
// app origin (HostOptions::app_scheme + "://" + app_host), before any page
// script runs, the host defines a frozen, non-writable, non-configurable
//
//   window.__QUORVANE_IPC__
//     .invoke(command, payload) -> Promise
//         command: string. payload: any JSON-serialisable value; undefined is
//         sent as {}. The promise settles exactly once: it resolves with
//         JSON.parse of the text given to ReplyHandle::resolve, or rejects
//         with JSON.parse of the value given to ReplyHandle::reject. A call
//         the host refuses (wrong frame or origin, no handler) rejects with a
//         JSON string describing why.
//     .listen(event, handler) -> unlisten()
//         handler(payload, event) runs for every Host::emit of that event to
//         the page's window; payload is the parsed JSON. Events emitted while
//         no page is loaded, or before the page listens, are not kept.
//
// Sub-frames never get the object, whatever their origin. Independently of
// that, the native side refuses every call that does not come from the
// top-level frame of a page whose address has the app origin. (A same-origin
// sub-frame is the app's own content and can reach its parent's window
// anyway; cross-origin and sandboxed frames cannot.)
//
// Downloads: a file the app-origin page offers as a blob: address (a link
// with a `download` name) is saved in the user's download folder under its
// suggested name, never in place of an existing file (downloads.h); any
// other download is cancelled. Neither navigates the page.
//
// Threads: unless a member says "any thread", call it on the main thread, the
// one that called Host::init and runs Host::run. Every handler registered
// here (scheme handlers, the IPC handler, snapshot callbacks, posted tasks)
// runs on the main thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::platform {

struct HostError {
  std::string message;
};

using Header = std::pair<std::string, std::string>;

// ---------------------------------------------------------------------------
// Custom URI schemes

struct SchemeRequest {
  std::string uri;     // the full address, e.g. "quorvane://localhost/a.js"
  std::string method;  // "GET", ...
  std::string path;    // the address's path, still percent-encoded: "/a.js"
  std::vector<Header> headers;
  std::string window_label;  // the window whose webview asked; may be empty
};

struct SchemeResponse {
  int status = 200;
  std::string content_type;  // e.g. "text/html; charset=utf-8"
  std::vector<Header> headers;
  std::string body;  // bytes
};

// Completes one scheme request. Copies share the request; the first respond()
// answers it and every later one returns false. When the last copy is
// destroyed unanswered, the request is answered with status 500 by itself.
// respond() and the destructor may run on any thread.
class SchemeResponder {
 public:
  // `sink` receives the one answer, on the thread that gave it. The host
  // builds responders over its toolkit requests; tests may pass any sink.
  explicit SchemeResponder(std::function<void(SchemeResponse)> sink);
  bool respond(SchemeResponse response) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

using SchemeHandler = std::function<void(SchemeRequest, SchemeResponder)>;

// The app's own files. `lookup` gets the request path (percent-encoded, with
// its leading "/") and returns the file, or nothing for 404. Answers whose
// content type is HTML carry `content_security_policy` as the
// Content-Security-Policy response header (when it is not empty).
struct AppAsset {
  std::string content_type;
  std::string body;
};
using AppAssetLookup = std::function<std::optional<AppAsset>(std::string_view path)>;
SchemeHandler make_app_asset_handler(AppAssetLookup lookup,
                                     std::string content_security_policy);

// ---------------------------------------------------------------------------
// Asset protocol: local files inside one folder. Addresses have the form
// <scheme>://localhost/<percent-encoded absolute path>, e.g.
// "asset://localhost/" + encodeURIComponent("/home/u/.cache/x/a.png").

// The absolute file path named by an asset address's path ("/%2Fhome%2Fa.png"
// or "/home/a.png"), percent-decoded. Nothing when the encoding is broken, it
// decodes to a NUL byte, or the result is not an absolute path.
std::optional<std::string> asset_file_path(std::string_view uri_path);

// True when `resolved` lies strictly below `resolved_root`, compared
// component by component. Both must already be canonical (no "." or "..",
// no symbolic links); this function does not touch the file system.
bool is_below_root(const std::filesystem::path& resolved,
                   const std::filesystem::path& resolved_root);

// Resolves `requested` (symbolic links, "..") and returns the canonical path
// when it is an existing regular file strictly below the canonical
// `scope_root`; nothing otherwise.
std::optional<std::filesystem::path> resolve_in_scope(
    const std::filesystem::path& requested, const std::filesystem::path& scope_root);

// ---------------------------------------------------------------------------
// IPC

// The JSON value a promise rejects with when its ReplyHandle was destroyed
// unanswered.
inline constexpr std::string_view kDroppedReplyError =
    "\"IPC call was dropped without an answer\"";

// Answers one IPC call. Copies share the call; the first resolve()/reject()
// answers it and every later one returns false. When the last copy is
// destroyed unanswered, the call is rejected with kDroppedReplyError.
// All members and the destructor may run on any thread.
class ReplyHandle {
 public:
  // `sink(ok, json)` receives the one answer, on the thread that gave it.
  explicit ReplyHandle(std::function<void(bool ok, std::string json)> sink);
  bool resolve(std::string json_text) const;        // promise resolves
  bool reject(std::string json_value_text) const;   // promise rejects
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct IpcCall {
  std::string command;       // as the page wrote it
  std::string payload;       // JSON text of the page's arguments
  std::string window_label;  // the calling webview's window
  std::string url;           // the calling webview's current address
  ReplyHandle reply;
};

using IpcHandler = std::function<void(IpcCall)>;

// True when `uri` has exactly the origin scheme://host: scheme and host
// compared without regard to case, no user info, no port.
bool is_app_origin(std::string_view uri, std::string_view scheme, std::string_view host);

// ---------------------------------------------------------------------------
// Windows

struct UserScript {
  std::string source;
  bool all_frames = true;  // false: the top-level frame only
};

// Freezes Object.prototype before any page script runs.
inline constexpr std::string_view kFreezePrototypeScript =
    "Object.freeze(Object.prototype);";

struct WindowConfig {
  std::string label;
  std::string title;
  // App-relative ("index.html" -> <app scheme>://<app host>/index.html) or an
  // absolute address with its own scheme.
  std::string url;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool center = false;
  bool visible = false;  // false: created hidden, show() it later
  bool resizable = true;
  bool decorations = true;
  // Injected at document start, in this order, before any page script.
  std::vector<UserScript> user_scripts;
};

// The address a window loads for `url` (see WindowConfig::url).
std::string resolve_window_url(std::string_view url, std::string_view app_scheme,
                               std::string_view app_host);

// ---------------------------------------------------------------------------
// Host

struct HostOptions {
  std::string app_scheme = "quorvane";
  std::string app_host = "localhost";
  // Where the webview keeps site data (local storage, IndexedDB, cookies)
  // and its caches. Both empty: nothing is kept on disk.
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  // Folder holding the webview's bridge extension; empty: the one built with
  // the program.
  std::filesystem::path web_extension_dir;
};

class Host {
 public:
  // Initialises the toolkit. Fails (does not abort) when no display can be
  // opened or a host already exists in this process.
  static std::expected<std::unique_ptr<Host>, HostError> init(HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Runs the main loop until quit(); returns quit's code. Closing the last
  // window quits with 0.
  int run();
  // Any thread. Ends run() with `code`; before run() it makes run() return
  // at once.
  void quit(int code);
  // Any thread. Runs `task` on the main thread, later (never inline).
  static void post_to_main(std::function<void()> task);

  // Schemes must be registered before the first window is created. Names of
  // the webview's own schemes (http, https, file, data, blob, about, ...) are
  // refused. Every registered scheme is treated as secure and CORS-enabled.
  std::expected<void, HostError> register_scheme(const std::string& name,
                                                 SchemeHandler handler);
  // Serves files strictly below `scope_root` (resolved anew on each request,
  // so it may not exist yet), read on a worker thread, with a content type
  // guessed from name and bytes. Anything else, a missing file included, is
  // answered 403.
  std::expected<void, HostError> register_asset_protocol(
      const std::string& scheme, std::filesystem::path scope_root);

  // Replaces the handler of IPC calls. Without one, calls are rejected.
  void set_ipc_handler(IpcHandler handler);

  std::expected<void, HostError> create_window(WindowConfig config);
  bool has_window(std::string_view label) const;
  // Each returns false when no window has that label.
  bool show(std::string_view label);
  bool unminimize(std::string_view label);
  bool focus(std::string_view label);  // raises and gives the input focus
  bool set_decorations(std::string_view label, bool decorated);
  bool minimize(std::string_view label);
  bool toggle_maximize(std::string_view label);
  std::optional<bool> is_maximized(std::string_view label) const;
  // Starts a window-manager move with the pointer, for a page-drawn title
  // bar; call it while the pointer button is held.
  bool start_dragging(std::string_view label);
  bool close(std::string_view label);
  // The webview's current address.
  std::optional<std::string> window_url(std::string_view label) const;
  // The window's inner (client-area) size in physical pixels: the webview's
  // allocation times the window's scale factor; 0 by 0 while the window is
  // minimised or not shown. Nothing when no window has that label.
  struct PixelSize {
    int width = 0;
    int height = 0;
  };
  std::optional<PixelSize> inner_size(std::string_view label) const;

  // Any thread. Sends an event to the page of the window; dropped when there
  // is no such window.
  void emit(std::string window_label, std::string event, std::string payload_json);

  // Captures the visible part of the window's webview as PNG bytes. `done`
  // runs later, on the main thread, exactly once.
  using SnapshotDone = std::function<void(std::expected<std::string, HostError>)>;
  void snapshot(std::string_view label, SnapshotDone done);

#ifdef QV_TEST_BUILD
  // ---- Test builds only: lets window tests read what the page shows. ----
  // Evaluates `script` as the body of an async function in the top frame of
  // the window's page (the page's own script world, so it sees the page's
  // DOM and globals) and hands `done` the returned value as JSON text
  // ("null" for undefined) or the error. `done` runs later, on the main
  // thread, exactly once.
  using EvaluateDone = std::function<void(std::expected<std::string, HostError>)>;
  void evaluate_for_test(std::string_view label, std::string script, EvaluateDone done);
#endif

  struct Impl;

 private:
  explicit Host(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv::platform
