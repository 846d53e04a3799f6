// Platform-neutral parts of the webview host: the once-only answer handles,
// the app-asset handler, the asset scope rule and address helpers.

#include "platform/webview_host.h"

#include <atomic>
#include <mutex>
#include <system_error>

#include "platform/gtk_bridge_protocol.h"

namespace qv::platform {

namespace {

// One answer at most; a handle that dies unanswered gives `fallback`.
template <typename Answer>
class OnceSink {
 public:
  explicit OnceSink(std::function<void(Answer)> sink) : sink_(std::move(sink)) {}
  OnceSink(const OnceSink&) = delete;
  OnceSink& operator=(const OnceSink&) = delete;

  // The sink is moved out under the lock but called after it is released, so a sink that calls
  // answered() or tries a second answer on the same handle does not deadlock. Of two threads
  // racing here, exactly one gets the sink and the other returns false.
  bool deliver(Answer answer) {
    std::function<void(Answer)> sink;
    {
      std::lock_guard lock(mutex_);
      if (!sink_) return false;
      sink = std::move(sink_);
      // A moved-from std::function has an unspecified value, so it is emptied explicitly;
      // answered() relies on emptiness.
      sink_ = nullptr;
    }
    sink(std::move(answer));
    return true;
  }

  bool answered() const {
    std::lock_guard lock(mutex_);
    return !sink_;
  }

 private:
  mutable std::mutex mutex_;
  std::function<void(Answer)> sink_;  // guarded by mutex_; empty once answered
};

// OnceSink carries a single value, so the two arguments of a reply are packed here and unpacked
// again in ReplyHandle::State.
struct IpcAnswer {
  bool ok;
  std::string json;
};

// The character after the prefix must end the media type: "Text/HTML; charset=utf-8" passes, while
// "text/html5" fails on the '5' at index 9.
bool is_html(std::string_view content_type) {
  constexpr std::string_view kHtml = "text/html";
  return content_type.size() >= kHtml.size() &&
         bridge::iequals(content_type.substr(0, kHtml.size()), kHtml) &&
         (content_type.size() == kHtml.size() || content_type[kHtml.size()] == ';' ||
          content_type[kHtml.size()] == ' ');
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

// ---------------------------------------------------------------------------

struct SchemeResponder::State {
  explicit State(std::function<void(SchemeResponse)> sink) : once(std::move(sink)) {}
  // Runs when the last shared copy of the handle goes away. After a real answer the sink is
  // already gone and this delivery does nothing.
  ~State() {
    once.deliver(SchemeResponse{.status = 500,
                                .content_type = "text/plain; charset=utf-8",
                                .headers = {},
                                .body = "no response"});
  }
  OnceSink<SchemeResponse> once;
};

SchemeResponder::SchemeResponder(std::function<void(SchemeResponse)> sink)
    : state_(std::make_shared<State>(std::move(sink))) {}

// A moved-from responder has no state: respond() then returns false and answered() returns true,
// so it looks like one that was already used.
bool SchemeResponder::respond(SchemeResponse response) const {
  return state_ && state_->once.deliver(std::move(response));
}

bool SchemeResponder::answered() const { return !state_ || state_->once.answered(); }

struct ReplyHandle::State {
  explicit State(std::function<void(bool, std::string)> sink)
      : once([sink = std::move(sink)](IpcAnswer answer) {
          sink(answer.ok, std::move(answer.json));
        }) {}
  ~State() { once.deliver(IpcAnswer{false, std::string(kDroppedReplyError)}); }
  OnceSink<IpcAnswer> once;
};

ReplyHandle::ReplyHandle(std::function<void(bool ok, std::string json)> sink)
    : state_(std::make_shared<State>(std::move(sink))) {}

bool ReplyHandle::resolve(std::string json_text) const {
  return state_ && state_->once.deliver(IpcAnswer{true, std::move(json_text)});
}

bool ReplyHandle::reject(std::string json_value_text) const {
  return state_ && state_->once.deliver(IpcAnswer{false, std::move(json_value_text)});
}

bool ReplyHandle::answered() const { return !state_ || state_->once.answered(); }

// ---------------------------------------------------------------------------

SchemeHandler make_app_asset_handler(AppAssetLookup lookup, std::string content_security_policy) {
  // The closure owns the lookup and the policy text and is called once per request, so neither may
  // be moved out of it.
  return [lookup = std::move(lookup), csp = std::move(content_security_policy)](
             SchemeRequest request, SchemeResponder responder) {
    std::optional<AppAsset> asset = lookup(request.path);
    if (!asset) {
      responder.respond(SchemeResponse{.status = 404,
                                       .content_type = "text/plain; charset=utf-8",
                                       .headers = {},
                                       .body = "not found"});
      return;
    }
    SchemeResponse response{.status = 200,
                            .content_type = std::move(asset->content_type),
                            .headers = {},
                            .body = std::move(asset->body)};
    // Tests the type in the response because the asset's own string was moved from just above.
    if (!csp.empty() && is_html(response.content_type))
      response.headers.emplace_back("Content-Security-Policy", csp);
    responder.respond(std::move(response));
  };
}

// ---------------------------------------------------------------------------

std::optional<std::string> asset_file_path(std::string_view uri_path) {
  // Drops only the separator after the host. "/%2Fhome%2Fa.png" becomes "%2Fhome%2Fa.png" and
  // decodes to "/home/a.png"; "/home/a.png" becomes "home/a.png" and gets its slash back below.
  if (!uri_path.empty() && uri_path.front() == '/') uri_path.remove_prefix(1);
  std::string decoded;
  decoded.reserve(uri_path.size() + 1);
  for (std::size_t i = 0; i < uri_path.size(); ++i) {
    char c = uri_path[i];
    if (c == '%') {
      // Both digits must exist: in "%4" the last index needed is 2 but the size is 2, so it is
      // refused.
      if (i + 2 >= uri_path.size()) return std::nullopt;
      const int high = hex_value(uri_path[i + 1]);
      const int low = hex_value(uri_path[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      // Decoding happens once: "%252F" yields the text "%2F", not a slash.
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // Catches a raw NUL as well as "%00"; C file functions would cut the path off there.
    if (c == '\0') return std::nullopt;
    decoded.push_back(c);
  }
  if (decoded.empty() || decoded.front() != '/') decoded.insert(decoded.begin(), '/');
  if (decoded == "/") return std::nullopt;
  return decoded;
}

bool is_below_root(const std::filesystem::path& resolved,
                   const std::filesystem::path& resolved_root) {
  // Walks both paths in step. Comparing whole components keeps "/data/cache2/x" out of root
  // "/data/cache", which a plain text prefix test would let in.
  if (!resolved.is_absolute() || !resolved_root.is_absolute()) return false;
  auto it = resolved.begin();
  for (const auto& part : resolved_root) {
    if (part.empty()) continue;  // a trailing separator on the root
    if (it == resolved.end() || *it != part) return false;
    ++it;
  }
  // At least one non-empty component must remain after the root, so the root itself, with or
  // without a trailing separator, is not below it.
  bool below = false;
  for (; it != resolved.end(); ++it) {
    if (*it == "." || *it == "..") return false;
    if (!it->empty()) below = true;
  }
  return below;
}

std::optional<std::filesystem::path> resolve_in_scope(const std::filesystem::path& requested,
                                                      const std::filesystem::path& scope_root) {
  if (!requested.is_absolute() || !scope_root.is_absolute()) return std::nullopt;
  std::error_code error;
  // The root is made canonical too, since a symbolic link in it would otherwise never match the
  // resolved file. canonical() fails for a path that does not exist, so a missing root or file
  // gives nothing.
  const std::filesystem::path root = std::filesystem::canonical(scope_root, error);
  if (error) return std::nullopt;
  std::filesystem::path file = std::filesystem::canonical(requested, error);
  if (error) return std::nullopt;
  if (!is_below_root(file, root)) return std::nullopt;
  // Folders, sockets and devices inside the scope end here.
  if (!std::filesystem::is_regular_file(file, error) || error) return std::nullopt;
  return file;
}

// ---------------------------------------------------------------------------

bool is_app_origin(std::string_view uri, std::string_view scheme, std::string_view host) {
  return bridge::uri_has_origin(uri, scheme, host);
}

std::string resolve_window_url(std::string_view url, std::string_view app_scheme,
                               std::string_view app_host) {
  // A scheme needs a non-empty, well-formed name before the first colon. "index.html" has none,
  // and "1a:b" counts as relative because a scheme must start with a letter.
  const std::size_t colon = url.find(':');
  bool has_scheme = colon != std::string_view::npos && colon > 0;
  for (std::size_t i = 0; has_scheme && i < colon; ++i)
    has_scheme = is_scheme_char(url[i], i == 0);
  if (has_scheme) return std::string(url);
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  std::string out;
  out.append(app_scheme).append("://").append(app_host).append("/").append(url);
  return out;
}

}  // namespace qv::platform
