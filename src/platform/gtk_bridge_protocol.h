#pragma once
// Shared between the host (UI process) and its web-process extension: the
// names and GVariant forms of the messages that carry IPC calls and events,
// and the origin test both sides apply. Header-only so the extension, which
// is loaded into the webview's own process, links nothing of the host.

#include <optional>
#include <string>
#include <string_view>

namespace qv::platform::bridge {

// Extension -> view, with a reply: (command, payload JSON, is_main_frame,
// frame address).
inline constexpr char kInvokeMessage[] = "qv.ipc.invoke";
inline constexpr char kInvokeParams[] = "(ssbs)";
// The reply: (ok, JSON text). ok: resolve with it; otherwise reject.
inline constexpr char kReplyMessage[] = "qv.ipc.reply";
inline constexpr char kReplyParams[] = "(bs)";
// View -> extension, no reply: (event name, payload JSON).
inline constexpr char kEventMessage[] = "qv.ipc.event";
inline constexpr char kEventParams[] = "(ss)";
// Initialisation data of the extension: (app scheme, app host).
inline constexpr char kInitParams[] = "(ss)";

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// True when `uri` is scheme://host followed by nothing, a path, a query or a
// fragment: no user info, no port, no other host.
inline bool uri_has_origin(std::string_view uri, std::string_view scheme, std::string_view host) {
  if (scheme.empty() || host.empty()) return false;
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || !iequals(uri.substr(0, colon), scheme)) return false;
  std::string_view rest = uri.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return false;
  rest.remove_prefix(2);
  const std::size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  return iequals(authority, host);
}

// Why a call that arrived from the web process must not run, or nothing when
// it may: only the top-level frame, showing a page of the app origin (by the
// frame's own address and by the webview's), may call.
inline std::optional<std::string_view> ipc_refusal(bool is_main_frame, std::string_view frame_uri,
                                                   std::string_view view_uri,
                                                   std::string_view app_scheme,
                                                   std::string_view app_host) {
  if (!is_main_frame) return "IPC refused: only the top-level frame may call";
  if (!uri_has_origin(frame_uri, app_scheme, app_host) ||
      !uri_has_origin(view_uri, app_scheme, app_host))
    return "IPC refused: the calling page is not the app's own";
  return std::nullopt;
}

// `text` as a JSON string literal.
inline std::string json_quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out += "\\u00";
          out.push_back(kHex[(c >> 4) & 0xf]);
          out.push_back(kHex[c & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace qv::platform::bridge
