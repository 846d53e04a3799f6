/*
 * Turns one request into a complete response: the path is cut out of the address, decoded once,
 * checked, and only then handed to the resolver. Each check that fails returns early through
 * page_render_error_response, so no partly built response leaves serve_page_render. A found file
 * gets a fixed set of headers, and HTML also gets the policy header and has its own policy
 * elements stripped. The order matters: path checks run on the decoded text, because escapes can
 * hide slashes and dots.
 */
#include "page_render/page_render.h"

#include <array>
#include <cstddef>

#include "core/text.h"

namespace qv::page_render {

namespace {

constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kHtmlPrefix = "text/html";
// Must stay in lower case, since strip_csp_meta_tags searches for it in a lower-cased copy.
constexpr std::string_view kPolicyAttribute = "http-equiv=\"content-security-policy\"";

// Everything but the frame-ancestors directive, which names the caller's
// origins.
constexpr std::array<std::string_view, 12> kPolicyDirectives{
    "default-src 'self' https: data: blob:",
    "script-src 'self' 'unsafe-inline' 'unsafe-eval' https: blob:",
    "style-src 'self' 'unsafe-inline' https:",
    "img-src * data: blob:",
    "media-src * data: blob:",
    "font-src * data:",
    "connect-src https: wss: data: blob:",
    "frame-src https: data: blob:",
    "worker-src 'self' blob:",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action https:",
};

struct Reason {
  int status;
  std::string_view phrase;
};

// The reason phrases of the registered status codes.
constexpr Reason kReasons[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit; 'b' and 'B' both give 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The path of an address, without query or fragment. An absolute address
// with an empty path reads as "/"; a bare path is taken as it is.
std::string_view uri_path(std::string_view uri) {
  // The query goes first, so that a colon or slash inside it cannot be taken for part of the
  // scheme or path.
  uri = uri.substr(0, uri.find_first_of("?#"));
  std::size_t colon = std::string_view::npos;
  // A scheme starts with a letter and runs to the first colon. A path that starts with "/" skips
  // the scan, and one like "a/b:c" ends it at the slash, so both come back whole.
  if (!uri.empty() && is_ascii_alpha(uri.front())) {
    for (std::size_t i = 1; i < uri.size(); ++i) {
      const char c = uri[i];
      if (c == ':') {
        colon = i;
        break;
      }
      if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') break;
    }
  }
  if (colon == std::string_view::npos) return uri;
  std::string_view rest = uri.substr(colon + 1);
  if (rest.starts_with("//")) {
    // Searching from index 2 steps over the "//", so the slash found is the one that ends the
    // host: "//host/a.css" leaves "/a.css", and "//host" leaves nothing, which becomes "/" below.
    const std::size_t slash = rest.find('/', 2);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  return rest.empty() ? std::string_view{"/"} : rest;
}

// One pass over the bytes: "%" and two hexadecimal digits give one byte,
// every other byte is kept ("+" too). Nothing for a broken escape.
std::optional<std::string> percent_decode(std::string_view path) {
  std::string out;
  // Decoding never lengthens the text, so this is an upper bound.
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    // The escape needs three bytes counting "%"; "%4" at the end has two and is refused before the
    // digits are read.
    if (path.size() - i < 3) return std::nullopt;
    const int high = hex_value(path[i + 1]);
    const int low = hex_value(path[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, a slash. The result is not decoded again, so "%252e" ends as
    // the literal text "%2e".
    out.push_back(static_cast<char>(high * 16 + low));
    // Skips the two digits; the loop's own step skips the "%".
    i += 2;
  }
  return out;
}

// The file path a decoded request path names, or nothing (404).
std::optional<std::string> normalize(std::string decoded) {
  if (decoded.empty() || decoded == "/") return std::string(kDefaultDocument);
  // Anything that remains must start with "/" and have at least one more character.
  if (decoded.size() == 1 || decoded.front() != '/') return std::nullopt;
  if (decoded.find('\\') != std::string::npos) return std::nullopt;
  if (text::has_control(decoded)) return std::nullopt;
  std::vector<std::string_view> segments;
  // The segments are views into decoded, so it must not change until they have been checked. The
  // cut is made on a view because substr on the string itself would return a temporary.
  std::string_view rest = std::string_view(decoded).substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    // The last segment is stored before the loop ends, so it is checked too. "/a//b" gives "a", ""
    // and "b", and "/a/" gives "a" and ""; the empty segment makes both a 404.
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (has_unsafe_path_segment(segments)) return std::nullopt;
  return decoded;
}

// What a header value may hold: tab, and bytes from space up, but DEL.
bool is_header_value(std::string_view value) {
  for (const char c : value) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be refused as control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string page_render_policy(std::span<const std::string> frame_ancestors) {
  std::string policy;
  for (const std::string_view directive : kPolicyDirectives) {
    policy.append(directive);
    policy.append("; ");
  }
  // The loop above has already written the "; " before this directive. Each origin follows after a
  // space exactly as given, so the caller must pass plain origins without spaces or semicolons.
  policy.append("frame-ancestors");
  for (const std::string& origin : frame_ancestors) {
    policy.push_back(' ');
    policy.append(origin);
  }
  return policy;
}

PageRenderResponse page_render_error_response(int status) {
  // Kept when the table has no entry, as for 306 or 999; the status itself is still sent
  // unchanged.
  std::string_view phrase = "error";
  for (const Reason& reason : kReasons) {
    if (reason.status == status) {
      phrase = reason.phrase;
      break;
    }
  }
  PageRenderResponse response;
  response.status = status;
  response.headers.emplace_back("Content-Type", std::string(kPlainText));
  response.body = std::string(phrase);
  return response;
}

// Compares whole segments, so names such as "..." or ".well-known" pass. An empty list has nothing
// to object to and gives false.
bool has_unsafe_path_segment(std::span<const std::string_view> segments) noexcept {
  for (const std::string_view segment : segments)
    if (segment.empty() || segment == "." || segment == "..") return true;
  return false;
}

std::string strip_csp_meta_tags(std::string_view html) {
  // Lowercasing ASCII keeps byte offsets, so one copy of the whole text
  // serves every search.
  std::string lower(html);
  for (char& c : lower) c = ascii_lower(c);
  const std::string_view folded(lower);

  std::string out;
  out.reserve(html.size());
  // Everything before rest has been either copied to out or dropped. Each pass that continues
  // moves it forward, so the loop ends.
  std::size_t rest = 0;
  for (;;) {
    const std::size_t found = folded.find(kPolicyAttribute, rest);
    if (found == std::string_view::npos) break;
    // Looks back for the nearest element start, but not past rest, so text already handled is not
    // matched again. The result counts from rest, not from the start of the text.
    const std::size_t meta = folded.substr(rest, found - rest).rfind("<meta");
    if (meta == std::string_view::npos) {
      // The attribute outside a meta element: kept as it is.
      const std::size_t end = found + kPolicyAttribute.size();
      out.append(html.substr(rest, end - rest));
      rest = end;
      continue;
    }
    const std::size_t close = folded.find('>', found);
    if (close == std::string_view::npos) break;  // an unfinished element stays
    // Here meta serves as a length: with rest at 100 and the element starting at 140 it is 40, and
    // bytes 100 to 139 are copied. Offsets found in the folded copy fit html because both have the
    // same length.
    out.append(html.substr(rest, meta));
    rest = close + 1;
  }
  // Copies the tail, or the whole text when nothing matched. If the last element removed ended the
  // text, rest equals the size and this adds nothing.
  out.append(html.substr(rest));
  return out;
}

PageRenderResponse serve_page_render(const PageRenderRequest& request, const FileResolver& resolve,
                                     std::span<const std::string> frame_ancestors) {
  if (request.method != "GET" && request.method != "HEAD") return page_render_error_response(405);

  auto decoded = percent_decode(uri_path(request.uri));
  // The UTF-8 check has to follow decoding, since escapes can produce arbitrary bytes.
  if (!decoded || !text::is_valid_utf8(*decoded)) return page_render_error_response(404);
  const auto file_path = normalize(std::move(*decoded));
  if (!file_path) return page_render_error_response(404);

  // Calling an empty std::function would throw, so a missing resolver is answered like a missing
  // file.
  auto file = resolve ? resolve(*file_path) : std::nullopt;
  if (!file) return page_render_error_response(404);
  // The media type is copied into a header below, where a line break would end the header early.
  if (!is_header_value(file->media_type)) return page_render_error_response(500);

  const bool html = file->media_type.starts_with(kHtmlPrefix);
  PageRenderResponse response;
  response.status = 200;
  // Added first, because PageRenderResponse promises Content-Type at the front.
  response.headers.emplace_back("Content-Type", file->media_type);
  response.headers.emplace_back("Access-Control-Allow-Origin", "*");
  response.headers.emplace_back("Cache-Control", "no-cache");
  // Browsers then hold to the declared type, so a script or style sheet loads only if the resolver
  // gave it a fitting media type.
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  if (html) {
    response.headers.emplace_back("Content-Security-Policy", page_render_policy(frame_ancestors));
    // Invalid bytes are replaced first, so the search runs on the same text that is sent.
    response.body = strip_csp_meta_tags(text::replace_invalid_utf8(file->bytes));
  } else {
    // Other files go out byte for byte; moving is fine because file is not used again.
    response.body = std::move(file->bytes);
  }
  return response;
}

}  // namespace qv::page_render
