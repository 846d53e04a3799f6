#pragma once
// The page-render scheme: the embedded front-end files served again under an
// origin of their own, for the iframe that draws shop documents. Shop
// documents bring their own inline scripts, remote images, fonts and media,
// which the main window's policy refuses; so the renderer gets its own,
// looser policy as a response header, and only the main window's page may
// frame it. Policy meta elements inside served HTML are removed, so that
// header is the only policy in force.
//
// Nothing here knows where the files come from: the caller hands in a
// resolver (the embedded table, or a development server) and the origins
// allowed to frame the renderer.
//
// Pure functions of their arguments; callable from any thread, as long as
// the resolver is.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::page_render {

// The document served for the empty path and for "/".
inline constexpr std::string_view kDefaultDocument = "/page-render.html";

struct PageRenderRequest {
  std::string method;  // "GET", "HEAD", ...
  std::string uri;     // the full address, or just its path and query
};

// Headers in the order they are sent; Content-Type is always the first.
struct PageRenderResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // bytes
};

// A file as the resolver answers it: its bytes and media type.
struct ResolvedFile {
  std::string bytes;
  std::string media_type;  // e.g. "text/html; charset=utf-8"
};

// Takes a decoded file path with its leading "/" ("/page-render.html") and
// answers the file, applying its own fallbacks, or nothing when it has none.
using FileResolver = std::function<std::optional<ResolvedFile>(std::string_view file_path)>;

// The renderer's Content-Security-Policy: 13 directives joined by "; ", the
// last "frame-ancestors" followed by each of `frame_ancestors`.
std::string page_render_policy(std::span<const std::string> frame_ancestors);

// The answer to one request; never fails (every failure is an error answer):
// 405 for a method other than GET or HEAD (HEAD is answered exactly as GET);
// 404 for a broken escape, a path that is not valid UTF-8 once decoded, a
// path that is not absolute or holds "\", a control character or an unsafe
// segment, and for a file the resolver does not find; 500 when the media
// type cannot be sent as a header value.
PageRenderResponse serve_page_render(const PageRenderRequest& request, const FileResolver& resolve,
                                     std::span<const std::string> frame_ancestors);

// `html` without the meta elements that declare a policy (the attribute
// http-equiv="content-security-policy", ASCII letters in any case, double
// quotes only). A meta element with no closing ">" stays.
std::string strip_csp_meta_tags(std::string_view html);

// True when any segment is empty, "." or "..".
bool has_unsafe_path_segment(std::span<const std::string_view> segments) noexcept;

// Status `status` with Content-Type "text/plain; charset=utf-8" and the
// status's standard reason phrase as body ("error" when it has none).
PageRenderResponse page_render_error_response(int status);

}  // namespace qv::page_render
