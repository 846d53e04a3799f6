#pragma once
// How a request path names a file of the built front end, apart from where
// the files are kept: the lookup keys with their fallbacks and the media type
// of a key. The embedded table (assets.h) and the page-render test server
// over a folder of built files answer by the same rules.
//
// Pure functions; callable from any thread.

#include <array>
#include <string>
#include <string_view>

namespace qv::app {

// The keys looked up, in order, for an application-relative request path
// (leading "/" optional, already percent-decoded, no query): one trailing "/"
// is removed and an empty path means "index.html"; then the path itself, the
// path with ".html", the path with "/index.html", and last "/index.html".
std::array<std::string, 4> app_asset_candidates(std::string_view path);

// The media type of a front-end file, by the extension of its key (ASCII
// letters in any case); "application/octet-stream" for any other.
std::string_view embedded_content_type(std::string_view key) noexcept;

}  // namespace qv::app
