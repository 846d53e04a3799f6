/*
 * Turns a request path into the table keys to try, and a key into its media type. Both are pure
 * string work: nothing here knows which files exist, so the caller tries the keys in the order
 * given.
 */
#include "app/asset_paths.h"

#include <array>
#include <cstddef>

namespace qv::app {

namespace {

// Only `text` is folded to lower case, so `suffix` must already be lower case.
bool ends_with_ascii_nocase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

std::array<std::string, 4> app_asset_candidates(std::string_view path) {
  // The slashes go before the empty test, so "/" ends up as "index.html". "/docs/" becomes "docs"
  // and gives "/docs", "/docs.html", "/docs/index.html", "/index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  const std::string key = "/" + std::string(path);
  return {key, key + ".html", key + "/index.html", "/index.html"};
}

std::string_view embedded_content_type(std::string_view key) noexcept {
  struct Type {
    std::string_view extension;
    std::string_view media_type;
  };
  static constexpr std::array<Type, 19> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".wasm", "application/wasm"},
  }};
  // The dot is part of each comparison, so "a.mjs" does not match ".js" and the order of the rows
  // does not matter.
  for (const Type& type : kTypes) {
    if (ends_with_ascii_nocase(key, type.extension)) return type.media_type;
  }
  return "application/octet-stream";
}

}  // namespace qv::app
