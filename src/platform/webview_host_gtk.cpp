// The webview host over GTK 3 and WebKitGTK (API 4.1).
//
// IPC path: the web-process extension (web_extension/) defines the bridge in
// app-origin top-level frames and sends each call here as a user message with
// its frame's facts; on_view_message checks them again against the webview's
// own address before the IPC handler sees the call. Downloads the app's page
// starts are saved in the user's download folder (downloads.h); all others
// are cancelled. Toolkit objects are only touched on the main thread;
// answers given on other threads are posted here.

#include <cairo.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "platform/downloads.h"
#include "platform/gtk_bridge_protocol.h"
#include "platform/known_folders.h"
#include "platform/webview_host.h"

#ifndef QV_WEB_EXTENSION_DIR
#error "QV_WEB_EXTENSION_DIR must name the folder of the built bridge extension"
#endif

namespace qv::platform {

namespace {

namespace bridge = qv::platform::bridge;

constexpr char kLabelKey[] = "qv-window-label";

// Set by Host::init before the worker pool exists. Until then it equals no running thread's id, so
// on_main_thread() is false everywhere.
std::thread::id g_main_thread;
// Lets posted tasks find the host that is alive when they run, instead of capturing a pointer that
// may be stale by then.
Host::Impl* g_host = nullptr;  // main thread only

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

// Runs inline when already on the main thread, unlike Host::post_to_main, which always defers.
// Callers must therefore expect the task to have finished, or not even started, on return.
void run_on_main(std::function<void()> task) {
  if (on_main_thread())
    task();
  else
    Host::post_to_main(std::move(task));
}

// Owns one GObject reference and drops it on the main thread, since toolkit
// objects must not be finalised elsewhere.
class MainRef {
 public:
  // Takes over a reference the caller already holds, so callers pass the result of g_object_ref.
  explicit MainRef(gpointer adopted) : object_(adopted) {}
  MainRef(const MainRef&) = delete;
  MainRef& operator=(const MainRef&) = delete;
  ~MainRef() {
    if (on_main_thread()) {
      g_object_unref(object_);
    } else {
      // The idle callback inherits the reference; this object may be gone long before it runs.
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer object) -> gboolean {
            g_object_unref(object);
            return G_SOURCE_REMOVE;
          },
          object_, nullptr);
    }
  }
  gpointer get() const { return object_; }

 private:
  gpointer object_;
};

std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// Only lower case is accepted: "app+1" passes, "1app" and "App" do not. is_reserved_scheme relies
// on this, as it compares exactly and would not recognise "HTTP".
bool is_valid_scheme_name(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

bool is_reserved_scheme(std::string_view name) {
  static constexpr std::string_view kReserved[] = {"about", "blob", "data",       "file", "ftp",
                                                   "http",  "https", "javascript", "ws",   "wss"};
  for (const auto reserved : kReserved)
    if (name == reserved) return true;
  return false;
}

// Reads the label that create_window attached to the view itself, so no Window has to be looked
// up. A missing view or label gives an empty string.
std::string window_label_of(WebKitWebView* view) {
  if (view == nullptr) return {};
  return text_or_empty(static_cast<const char*>(g_object_get_data(G_OBJECT(view), kLabelKey)));
}

// --- scheme requests --------------------------------------------------------

void finish_request(WebKitURISchemeRequest* request, SchemeResponse response) {
  // Taken before the body is moved away in the next statement; the response must not be asked for
  // it afterwards.
  const gsize size = response.body.size();
  // The bytes object borrows this string's buffer instead of copying it, and its free function
  // deletes the string once the last user, such as the stream, lets go.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, [](gpointer data) { delete static_cast<std::string*>(data); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
  if (!response.content_type.empty())
    webkit_uri_scheme_response_set_content_type(answer, response.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, answer);
  // Drops only the references made in this function; what the request and the stream still need,
  // they hold themselves. The headers are absent here because the response took them over.
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Heap box for one registered handler. register_scheme hands it to WebKit together with a deleter,
// so it lives as long as the registration.
struct SchemeEntry {
  SchemeHandler handler;
};

// Copies everything the handler may need into plain strings, because the handler may keep the
// request and answer it later from another thread.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* entry = static_cast<SchemeEntry*>(data);
  SchemeRequest incoming;
  incoming.uri = text_or_empty(webkit_uri_scheme_request_get_uri(request));
  incoming.path = text_or_empty(webkit_uri_scheme_request_get_path(request));
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method != nullptr ? method : "GET";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<std::vector<Header>*>(out)->emplace_back(name, value);
        },
        &incoming.headers);
  }
  incoming.window_label = window_label_of(webkit_uri_scheme_request_get_web_view(request));

  // The extra reference keeps the request alive until it is answered. It sits in a shared_ptr
  // because std::function needs a copyable callable and MainRef cannot be copied.
  auto held = std::make_shared<MainRef>(g_object_ref(request));
  SchemeResponder responder([held](SchemeResponse response) {
    // `mutable` lets the body be moved on into finish_request; without it the captured response
    // would be const and a large file would be copied.
    run_on_main([held, response = std::move(response)]() mutable {
      finish_request(WEBKIT_URI_SCHEME_REQUEST(held->get()), std::move(response));
    });
  });
  entry->handler(std::move(incoming), std::move(responder));
}

// --- asset protocol -----------------------------------------------------------

struct AssetJob {
  std::filesystem::path root;
  std::string uri_path;
  SchemeResponder responder;
};

SchemeResponse plain(int status, std::string text) {
  return SchemeResponse{.status = status,
                        .content_type = "text/plain; charset=utf-8",
                        .headers = {},
                        .body = std::move(text)};
}

// Runs on a pool thread: reading files must not stall the main loop.
void serve_asset(gpointer data, gpointer) {
  // Takes ownership at once, so each return below frees the job and its copy of the responder.
  std::unique_ptr<AssetJob> job(static_cast<AssetJob*>(data));
  const std::optional<std::string> requested = asset_file_path(job->uri_path);
  // Broken encoding, a path outside the folder and a missing file all collapse into one empty
  // result, so the page gets the same 403 for each and cannot tell them apart.
  const std::optional<std::filesystem::path> file =
      requested ? resolve_in_scope(*requested, job->root) : std::nullopt;
  if (!file) {
    job->responder.respond(plain(403, "forbidden"));
    return;
  }
  std::ifstream in(*file, std::ios::binary);
  std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    job->responder.respond(plain(500, "unreadable"));
    return;
  }
  // Stays in force when either the guess or its conversion to a MIME type gives nothing.
  std::string content_type = "application/octet-stream";
  gboolean uncertain = FALSE;
  // Looks at the name and the content together, which is why the body is read first. Both returned
  // strings belong to the caller and are freed below.
  gchar* guessed = g_content_type_guess(file->c_str(), reinterpret_cast<const guchar*>(body.data()),
                                        body.size(), &uncertain);
  if (guessed != nullptr) {
    if (gchar* mime = g_content_type_get_mime_type(guessed)) {
      content_type = mime;
      g_free(mime);
    }
    g_free(guessed);
  }
  // Answering from this worker is fine: the responder's sink moves the toolkit work to the main
  // thread through run_on_main.
  job->responder.respond(SchemeResponse{
      .status = 200, .content_type = std::move(content_type), .headers = {}, .body = std::move(body)});
}

// --- windows ----------------------------------------------------------------

struct Window {
  Host::Impl* host = nullptr;
  std::string label;
  GtkWidget* widget = nullptr;  // the GtkWindow; owned by GTK
  WebKitWebView* view = nullptr;
  // The last pointer press inside the webview, for start_dragging.
  guint press_button = 0;
  // Screen coordinates, not positions inside the webview, because that is what the move request in
  // start_dragging takes.
  gint press_x = 0;
  gint press_y = 0;
  guint32 press_time = 0;
};

}  // namespace

struct Host::Impl {
  HostOptions options;
  WebKitWebContext* context = nullptr;
  GMainLoop* loop = nullptr;
  GThreadPool* asset_pool = nullptr;
  // These two are atomic because quit() may write them from any thread; the plain members beside
  // them belong to the main thread.
  std::atomic<int> exit_code{0};
  std::atomic<bool> quit_requested{false};
  IpcHandler ipc_handler;
  // Serves as a set of names that have been registered; only the keys matter.
  std::map<std::string, bool, std::less<>> schemes;
  // An entry exists exactly as long as its GTK window: create_window adds it and on_window_destroy
  // removes it. std::less<> allows lookups by string_view without building a string.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  // Set by the first create_window and never cleared, so closing all windows does not reopen
  // scheme registration.
  bool window_created = false;
  bool tearing_down = false;

  Window* find(std::string_view label) const {
    const auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // The order matters: windows go first while the rest still exists, then the pool, then the
  // context and the loop.
  ~Impl() {
    // Tells on_window_destroy not to treat the last window's end as a request to quit. Each
    // destroy below removes its own map entry, which is what ends the loop.
    tearing_down = true;
    while (!windows.empty()) gtk_widget_destroy(windows.begin()->second->widget);
    // Not immediate, but waiting: queued asset jobs are finished before this returns, so no worker
    // is still running when the remaining members go.
    if (asset_pool != nullptr) g_thread_pool_free(asset_pool, FALSE, TRUE);
    if (context != nullptr) g_object_unref(context);
    if (loop != nullptr) g_main_loop_unref(loop);
  }
};

namespace {

// --- IPC ----------------------------------------------------------------------

void send_reply(WebKitUserMessage* message, bool ok, const std::string& json) {
  // Validation with an explicit length also fails on an embedded NUL, so text that c_str() would
  // cut short is never sent as if complete. Such an answer turns into a rejection even when the
  // call had succeeded.
  GVariant* params = g_utf8_validate(json.data(), static_cast<gssize>(json.size()), nullptr)
                         ? g_variant_new(bridge::kReplyParams, ok, json.c_str())
                         : g_variant_new(bridge::kReplyParams, FALSE,
                                         "\"IPC answer is not valid UTF-8\"");
  webkit_user_message_send_reply(message, webkit_user_message_new(bridge::kReplyMessage, params));
}

// Returning TRUE claims the message, whether or not it has been answered yet; `held` keeps it
// alive for a later reply. FALSE leaves messages with other names to other handlers.
gboolean on_view_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), bridge::kInvokeMessage) != 0) return FALSE;
  auto* window = static_cast<Window*>(data);
  auto held = std::make_shared<MainRef>(g_object_ref(message));
  ReplyHandle reply([held](bool ok, std::string json) {
    run_on_main([held, ok, json = std::move(json)] {
      send_reply(WEBKIT_USER_MESSAGE(held->get()), ok, json);
    });
  });

  GVariant* params = webkit_user_message_get_parameters(message);
  // Must come before the unpacking below, since g_variant_get requires the value to match its
  // format string.
  if (params == nullptr || !g_variant_is_of_type(params, G_VARIANT_TYPE(bridge::kInvokeParams))) {
    reply.reject(bridge::json_quote("IPC refused: malformed call"));
    return TRUE;
  }
  const char* command = nullptr;
  const char* payload = nullptr;
  // A gboolean rather than bool, because g_variant_get writes an int-sized value through the
  // pointer.
  gboolean is_main_frame = FALSE;
  const char* frame_uri = nullptr;
  // The "&s" items are borrowed pointers into the message's parameters, not copies. They hold
  // while the message lives, and the strings in IpcCall copy them before the handler can keep
  // them.
  g_variant_get(params, "(&s&sb&s)", &command, &payload, &is_main_frame, &frame_uri);

  const HostOptions& options = window->host->options;
  // Asked of the webview here rather than taken from the message, so the check has a second source
  // besides the frame facts that were sent along.
  const std::string view_uri = text_or_empty(webkit_web_view_get_uri(view));
  // A value is the reason for refusing; an empty result lets the call through.
  if (const auto refusal = bridge::ipc_refusal(is_main_frame, frame_uri, view_uri,
                                               options.app_scheme, options.app_host)) {
    reply.reject(bridge::json_quote(*refusal));
    return TRUE;
  }
  if (!window->host->ipc_handler) {
    reply.reject(bridge::json_quote("IPC refused: no handler"));
    return TRUE;
  }
  // Copy the handler: it may replace itself while it runs.
  IpcHandler handler = window->host->ipc_handler;
  // The window's label is copied into the call, and nothing after it touches `window`: the handler
  // may close that window, which frees it. A handler that drops `reply` unanswered causes a
  // rejection from its destructor.
  handler(IpcCall{.command = command,
                  .payload = payload,
                  .window_label = window->label,
                  .url = view_uri,
                  .reply = std::move(reply)});
  return TRUE;
}

// --- downloads ------------------------------------------------------------------

constexpr char kClaimedFileKey[] = "qv-claimed-file";

// The claimed file is written in place of the empty one claim_download_file
// made (overwriting that is allowed, as it is ours); a name already taken was
// skipped when claiming.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  // Starts from an error value, so a missing folder and a failed claim share the one cancel branch
  // below.
  const auto folder = download_folder();
  std::expected<std::filesystem::path, std::string> claimed = std::unexpected(std::string("no home folder"));
  if (folder) claimed = claim_download_file(*folder, download_file_name(text_or_empty(suggested)));
  if (!claimed) {
    g_warning("download not saved: %s", claimed.error().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  // WebKit takes the destination as a URI. If the conversion fails, the empty claimed file is
  // removed right here, because it has not yet been recorded on the download for
  // on_download_failed to find.
  gchar* uri = g_filename_to_uri(claimed->c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    ::unlink(claimed->c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  // From here on the download carries the path, and on_download_failed removes that file if the
  // transfer breaks off. Downloads cancelled earlier carry none, so nothing is deleted for them.
  g_object_set_data_full(G_OBJECT(download), kClaimedFileKey, g_strdup(claimed->c_str()), g_free);
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_failed(WebKitDownload* download, GError*, gpointer) {
  // The claimed file holds nothing or part of the download: it goes.
  if (const auto* claimed = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kClaimedFileKey)))
    ::unlink(claimed);
}

// Only files the app's own page hands over (a blob: address of the app
// origin, as its exports are) are saved. A download asked for by anything
// else, such as shop code in the renderer frame or a link to a remote file,
// is cancelled, so it neither writes a file nor navigates.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const auto* impl = static_cast<const Host::Impl*>(data);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const std::string uri = text_or_empty(request != nullptr ? webkit_uri_request_get_uri(request) : nullptr);
  constexpr std::string_view kBlob = "blob:";
  if (!uri.starts_with(kBlob) ||
      !bridge::uri_has_origin(std::string_view(uri).substr(kBlob.size()), impl->options.app_scheme,
                              impl->options.app_host)) {
    webkit_download_cancel(download);
    return;
  }
  // Connected only after the check, so a cancelled download never reaches the code that claims a
  // file name.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
}

// Remembers the press because a page asks for dragging through a later call, when the event itself
// is gone. Returning FALSE lets the webview still handle the click.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<Window*>(data);
  window->press_button = event->button;
  window->press_x = static_cast<gint>(event->x_root);
  window->press_y = static_cast<gint>(event->y_root);
  window->press_time = event->time;
  return FALSE;
}

// The single place where a Window is freed, however the close began: by the user, by Host::close
// or by teardown.
void on_window_destroy(GtkWidget*, gpointer data) {
  auto* window = static_cast<Window*>(data);
  Host::Impl* host = window->host;
  // Someone else (a pending snapshot) may keep the webview object alive a
  // little longer; its handlers must not reach the freed window.
  g_signal_handlers_disconnect_by_data(window->view, window);
  host->windows.erase(window->label);  // frees `window`
  // `window` is dangling by now, so only `host` is used from here on. If this happens before
  // run(), the flag set below makes run() return 0 at once.
  if (host->windows.empty() && !host->tearing_down) {
    host->exit_code = 0;
    host->quit_requested = true;
    g_main_loop_quit(host->loop);
  }
}

void on_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the box allocated in Host::snapshot, so the callback is freed on each way out.
  std::unique_ptr<Host::SnapshotDone> done(static_cast<Host::SnapshotDone*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface == nullptr) {
    // The message is copied before g_clear_error frees the text it points to.
    const std::string why = error != nullptr ? error->message : "snapshot failed";
    g_clear_error(&error);
    (*done)(std::unexpected(HostError{"snapshot failed: " + why}));
    return;
  }
  std::string png;
  // Cairo delivers the PNG in pieces, each appended to the string in order. The surface is
  // released before the status is examined, so success and failure both free it.
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* bytes, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    (*done)(std::unexpected(HostError{std::string("PNG encoding failed: ") +
                                      cairo_status_to_string(status)}));
    return;
  }
  (*done)(std::move(png));
}

}  // namespace

// --- Host -------------------------------------------------------------------------

Host::Host(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Host::~Host() {
  // Destroying the implementation first keeps g_host set until the windows are gone; tasks that
  // run after this find it null and do nothing.
  impl_.reset();
  g_host = nullptr;
}

// The checks come before any toolkit call, and g_host is set only at the very end, so a failed
// init leaves no host registered and can be tried again.
std::expected<std::unique_ptr<Host>, HostError> Host::init(HostOptions options) {
  if (g_host != nullptr) return std::unexpected(HostError{"a webview host already exists"});
  if (!is_valid_scheme_name(options.app_scheme) || is_reserved_scheme(options.app_scheme) ||
      options.app_host.empty())
    return std::unexpected(HostError{"invalid app origin"});
  // Refuses exactly one of the two being set: both empty means an in-memory session, both given
  // means one stored on disk.
  if (options.data_dir.empty() != options.cache_dir.empty())
    return std::unexpected(HostError{"data and cache folders must be given together"});
  // Worked out as a separate path before `options` is moved into the implementation below.
  const std::filesystem::path extension_dir = options.web_extension_dir.empty()
                                                  ? std::filesystem::path(QV_WEB_EXTENSION_DIR)
                                                  : options.web_extension_dir;
  std::error_code error;
  if (!std::filesystem::is_directory(extension_dir, error))
    return std::unexpected(
        HostError{"webview bridge extension folder not found: " + extension_dir.string()});

  g_main_thread = std::this_thread::get_id();
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(HostError{"no display available for the webview host"});

  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  WebKitWebsiteDataManager* data =
      impl->options.data_dir.empty()
          ? webkit_website_data_manager_new_ephemeral()
          : webkit_website_data_manager_new("base-data-directory", impl->options.data_dir.c_str(),
                                            "base-cache-directory",
                                            impl->options.cache_dir.c_str(), nullptr);
  impl->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_web_extensions_directory(impl->context, extension_dir.c_str());
  // Gives the web-process extension the app origin, which it needs to decide which pages receive
  // the bridge.
  webkit_web_context_set_web_extensions_initialization_user_data(
      impl->context, g_variant_new(bridge::kInitParams, impl->options.app_scheme.c_str(),
                                   impl->options.app_host.c_str()));
  // The handler gets a raw pointer to the implementation; moving the unique_ptr into Host later
  // does not change that address.
  g_signal_connect(impl->context, "download-started", G_CALLBACK(on_download_started), impl.get());
  impl->loop = g_main_loop_new(nullptr, FALSE);
  // At most two files are read at a time; further jobs wait in the pool's queue.
  impl->asset_pool = g_thread_pool_new(serve_asset, nullptr, 2, FALSE, nullptr);
  g_host = impl.get();
  return std::unique_ptr<Host>(new Host(std::move(impl)));
}

int Host::run() {
  // A quit requested before the loop starts ends this run at once.
  if (!impl_->quit_requested.exchange(false)) {
    g_main_loop_run(impl_->loop);
    // Clears the request that ended this run, so the next run() starts its loop normally.
    impl_->quit_requested = false;
  }
  return impl_->exit_code;
}

// The code is stored before the flag, so a run() that sees the flag also sees the code. For
// example, quit(3) before run() makes run() return 3, and the task posted below then finds the
// flag cleared.
void Host::quit(int code) {
  impl_->exit_code = code;
  impl_->quit_requested = true;
  // The loop is stopped from the main thread; a request that run() has
  // already honoured (flag cleared) must not stop a later run.
  post_to_main([] {
    if (g_host != nullptr && g_host->quit_requested) g_main_loop_quit(g_host->loop);
  });
}

void Host::post_to_main(std::function<void()> task) {
  // The C callback can carry only one pointer, so the task is boxed. The deleter is passed as the
  // source's destroy function and therefore frees the box even if the source is removed without
  // running.
  auto* boxed = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Everything that can be refused is checked before WebKit is touched, as a registration made there
// is not undone here.
std::expected<void, HostError> Host::register_scheme(const std::string& name,
                                                     SchemeHandler handler) {
  if (!is_valid_scheme_name(name) || is_reserved_scheme(name))
    return std::unexpected(HostError{"invalid scheme name: " + name});
  if (!handler) return std::unexpected(HostError{"no handler for scheme " + name});
  if (impl_->window_created)
    return std::unexpected(HostError{"schemes must be registered before the first window"});
  // The insertion doubles as the duplicate test. It comes last, so a name refused for another
  // reason stays free.
  if (!impl_->schemes.emplace(name, true).second)
    return std::unexpected(HostError{"scheme registered twice: " + name});
  webkit_web_context_register_uri_scheme(
      impl_->context, name.c_str(), on_scheme_request, new SchemeEntry{std::move(handler)},
      [](gpointer data) { delete static_cast<SchemeEntry*>(data); });
  // Marking the scheme secure lets its pages use features limited to secure contexts; the CORS
  // mark allows cross-origin requests to it, such as from the app scheme to the asset scheme.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
  webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  return {};
}

std::expected<void, HostError> Host::register_asset_protocol(const std::string& scheme,
                                                             std::filesystem::path scope_root) {
  if (!scope_root.is_absolute())
    return std::unexpected(HostError{"asset scope root must be an absolute path"});
  GThreadPool* pool = impl_->asset_pool;
  // The handler only queues the job and returns, so the main loop stays free. The root is copied
  // into each job, and name checks are left to register_scheme.
  return register_scheme(scheme, [pool, root = std::move(scope_root)](SchemeRequest request,
                                                                     SchemeResponder responder) {
    g_thread_pool_push(pool,
                       new AssetJob{root, std::move(request.path), std::move(responder)},
                       nullptr);
  });
}

// An empty handler is allowed and makes on_view_message reject calls. A handler that is running at
// the time works on its own copy and is not affected.
void Host::set_ipc_handler(IpcHandler handler) { impl_->ipc_handler = std::move(handler); }

// Arguments are checked before any widget is made, so a refusal leaves nothing to clean up.
std::expected<void, HostError> Host::create_window(WindowConfig config) {
  if (config.label.empty()) return std::unexpected(HostError{"a window needs a label"});
  if (impl_->find(config.label) != nullptr)
    return std::unexpected(HostError{"a window labelled " + config.label + " already exists"});
  if (config.width <= 0 || config.height <= 0 || config.min_width < 0 || config.min_height < 0)
    return std::unexpected(HostError{"invalid window size"});

  auto window = std::make_unique<Window>();
  window->host = impl_.get();
  window->label = config.label;

  // Each window gets its own script set. The scripts are added before the view loads anything,
  // because they only act on documents that start afterwards.
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const UserScript& script : config.user_scripts) {
    WebKitUserScript* user_script = webkit_user_script_new(
        script.source.c_str(),
        script.all_frames ? WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES
                          : WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
  }
  // The new view starts with a floating reference, which the window takes over in
  // gtk_container_add. The view holds its own reference to the content manager, so ours is dropped
  // next.
  window->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context,
                                              "user-content-manager", content, nullptr));
  g_object_unref(content);
  // The copied label belongs to the view and is freed with it, so it stays readable even when the
  // view outlives its Window.
  g_object_set_data_full(G_OBJECT(window->view), kLabelKey, g_strdup(config.label.c_str()), g_free);

  WebKitSettings* settings = webkit_web_view_get_settings(window->view);
#ifdef QV_DEVTOOLS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  window->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* gtk_window = GTK_WINDOW(window->widget);
  gtk_window_set_title(gtk_window, config.title.c_str());
  gtk_window_set_default_size(gtk_window, config.width, config.height);
  gtk_window_set_resizable(gtk_window, config.resizable);
  gtk_window_set_decorated(gtk_window, config.decorations);
  if (config.center) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
  // One limit alone is enough to set the hint: 400 by 0 keeps the width at 400 or more and leaves
  // the height free.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(gtk_window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_container_add(GTK_CONTAINER(window->widget), GTK_WIDGET(window->view));
  // Showing a GTK 3 window does not show its children, so the view is made visible now and appears
  // once the window is shown.
  gtk_widget_show(GTK_WIDGET(window->view));

  // Taken before the unique_ptr moves into the map; the object itself stays where it is, so the
  // signal handlers can keep this pointer.
  Window* raw = window.get();
  g_signal_connect(window->view, "user-message-received", G_CALLBACK(on_view_message), raw);
  g_signal_connect(window->view, "button-press-event", G_CALLBACK(on_button_press), raw);
  g_signal_connect(window->widget, "destroy", G_CALLBACK(on_window_destroy), raw);
  impl_->windows.emplace(config.label, std::move(window));
  impl_->window_created = true;

  // Loading starts last, when the label, scripts and handlers are in place, so the page's first
  // request and first IPC call already find them.
  webkit_web_view_load_uri(raw->view, resolve_window_url(config.url, impl_->options.app_scheme,
                                                         impl_->options.app_host)
                                          .c_str());
  if (config.visible) gtk_widget_show(raw->widget);
  return {};
}

bool Host::has_window(std::string_view label) const { return impl_->find(label) != nullptr; }

bool Host::show(std::string_view label) {
  Window* window = impl_->find(label);
  if (window == nullptr) return false;
  gtk_widget_show(window->widget);
  return true;
}

bool Host::unminimize(std::string_view label) {
  Window* window = impl_->find(label);
  if (window == nullptr) return false;
  gtk_window_deiconify(GTK_WINDOW(window->widget));
  return true;
}

bool Host::focus(std::string_view label) {
  Window* window = impl_->find(label);
  if (window == nullptr) return false;
  // Also shows the window if it is still hidden.
  gtk_window_present(GTK_WINDOW(window->widget));
  return true;
}

bool Host::set_decorations(std::string_view label, bool decorated) {
  Window* window = impl_->find(label);
  if (window == nullptr) return false;
  gtk_window_set_decorated(GTK_WINDOW(window->widget), decorated);
  return true;
}

bool Host::minimize(std::string_view label) {
  Window* window = impl_->find(label);
  if (window == nullptr) return false;
  gtk_window_iconify(GTK_WINDOW(window->widget));
  return true;
}

// Works from the state GTK last heard from the window manager. The change is only requested here,
// so a read straight afterwards may still give the old state.
bool Host::toggle_maximize(std::string_view label) {
  Window* window = impl_->find(label);
  if (window == nullptr) return false;
  if (gtk_window_is_maximized(GTK_WINDOW(window->widget)))
    gtk_window_unmaximize(GTK_WINDOW(window->widget));
  else
    gtk_window_maximize(GTK_WINDOW(window->widget));
  return true;
}

// Nothing means there is no such window; false means it exists and is not maximised.
std::optional<bool> Host::is_maximized(std::string_view label) const {
  Window* window = impl_->find(label);
  if (window == nullptr) return std::nullopt;
  return gtk_window_is_maximized(GTK_WINDOW(window->widget)) != FALSE;
}

bool Host::start_dragging(std::string_view label) {
  Window* window = impl_->find(label);
  // Button numbers start at 1, so 0 means the webview has not been pressed yet and there is no
  // event to base a move on.
  if (window == nullptr || window->press_button == 0) return false;
  gtk_window_begin_move_drag(GTK_WINDOW(window->widget), static_cast<gint>(window->press_button),
                             window->press_x, window->press_y, window->press_time);
  return true;
}

// True means the close was started. A realized window is closed through a delete event handled
// later by the main loop, so has_window() may still be true; an unrealized one is gone on return.
bool Host::close(std::string_view label) {
  Window* window = impl_->find(label);
  if (window == nullptr) return false;
  // gtk_window_close ignores a window that was never shown.
  if (gtk_widget_get_realized(window->widget))
    gtk_window_close(GTK_WINDOW(window->widget));
  else
    gtk_widget_destroy(window->widget);
  return true;
}

std::optional<std::string> Host::window_url(std::string_view label) const {
  Window* window = impl_->find(label);
  if (window == nullptr) return std::nullopt;
  // A window whose view has no address yet gives an empty string, not nothing.
  return text_or_empty(webkit_web_view_get_uri(window->view));
}

std::optional<Host::PixelSize> Host::inner_size(std::string_view label) const {
  Window* window = impl_->find(label);
  if (window == nullptr) return std::nullopt;
  // An iconified window keeps its last allocation, but shows nothing.
  GdkWindow* surface = gtk_widget_get_window(window->widget);
  if (!gtk_widget_get_mapped(window->widget) || surface == nullptr ||
      (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0)
    return PixelSize{};
  GtkWidget* view = GTK_WIDGET(window->view);
  // GTK sizes are in logical pixels: an 800 by 600 view at scale factor 2 is reported as 1600 by
  // 1200.
  const int scale = gtk_widget_get_scale_factor(view);
  return PixelSize{gtk_widget_get_allocated_width(view) * scale,
                   gtk_widget_get_allocated_height(view) * scale};
}

void Host::emit(std::string window_label, std::string event, std::string payload_json) {
  // The window is looked up when the task runs, not here, so a window or host that disappears in
  // between only means the event is dropped.
  post_to_main([label = std::move(window_label), event = std::move(event),
                payload = std::move(payload_json)] {
    if (g_host == nullptr) return;
    Window* window = g_host->find(label);
    if (window == nullptr) return;
    // Checked with explicit lengths, so an embedded NUL fails too. Such an event is dropped
    // without a message to the caller.
    if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr) ||
        !g_utf8_validate(payload.data(), static_cast<gssize>(payload.size()), nullptr))
      return;
    webkit_web_view_send_message_to_page(
        window->view,
        webkit_user_message_new(bridge::kEventMessage,
                                g_variant_new(bridge::kEventParams, event.c_str(), payload.c_str())),
        nullptr, nullptr, nullptr);
  });
}

void Host::snapshot(std::string_view label, SnapshotDone done) {
  Window* window = impl_->find(label);
  if (window == nullptr) {
    // Posted rather than called, so `done` never runs inside snapshot() even on failure. The label
    // is copied because the view may point to text that is gone by then.
    post_to_main([done = std::move(done), label = std::string(label)] {
      done(std::unexpected(HostError{"no window labelled " + label}));
    });
    return;
  }
  webkit_web_view_get_snapshot(window->view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, on_snapshot,
                               new SnapshotDone(std::move(done)));
}

#ifdef QV_TEST_BUILD
// ---- Test builds only ----------------------------------------------------------

void Host::evaluate_for_test(std::string_view label, std::string script, EvaluateDone done) {
  Window* window = impl_->find(label);
  if (window == nullptr) {
    post_to_main([done = std::move(done), label = std::string(label)] {
      done(std::unexpected(HostError{"no window labelled " + label}));
    });
    return;
  }
  // The value is serialised inside the page, so the answer is always text.
  const std::string body = "const value = await (async () => {" + script +
                           "\n})(); return value === undefined ? 'null' : JSON.stringify(value);";
  // With the wrapper above, "return 1 + 1;" answers "2". The line break before the closing brace
  // keeps a trailing // comment in the script from swallowing it. Passing no world name selects
  // the page's own script world.
  webkit_web_view_call_async_javascript_function(
      window->view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr,
      nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Owns the callback passed as the last argument below, so it is freed after either
        // outcome.
        std::unique_ptr<EvaluateDone> done(static_cast<EvaluateDone*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          const std::string why = error != nullptr ? error->message : "evaluation failed";
          g_clear_error(&error);
          (*done)(std::unexpected(HostError{why}));
          return;
        }
        char* text = jsc_value_to_string(value);
        std::string answer = text != nullptr ? text : "null";
        g_free(text);
        g_object_unref(value);
        (*done)(std::move(answer));
      },
      new EvaluateDone(std::move(done)));
}
#endif

}  // namespace qv::platform
