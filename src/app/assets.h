#pragma once
// The front end's files, compiled into the program: each file of the built
// front end keyed by its path with a leading "/" ("/index.html"), stored
// Brotli-compressed, found through a perfect-hash table built with the
// program (one hash, one comparison). Also the Content-Security-Policy
// hash sources of the script files, which the serving code adds to
// "script-src".
//
// Everything here is immutable; callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "app/asset_paths.h"  // app_asset_candidates

namespace qv::app {

struct EmbeddedAsset {
  std::string_view path;             // "/index.html", "/assets/index-1a2b.js"
  std::span<const std::uint8_t> brotli;
  std::size_t size;                  // byte count once decompressed
};

// The asset stored under `path` exactly, or nullptr.
const EmbeddedAsset* find_asset(std::string_view path) noexcept;

// Every embedded file, in table order.
std::span<const EmbeddedAsset> all_assets() noexcept;

// One hash source per JavaScript file of the table, in the policy's form:
// 'sha256-<standard base64 of the file's SHA-256>' (quotes included).
std::span<const std::string_view> script_hashes() noexcept;

// Hash sources of the inline scripts of an HTML page of the table (empty
// lists: the pages carry no inline script). Empty for any other path.
std::span<const std::string_view> inline_script_hashes(std::string_view html_path) noexcept;

enum class AssetError {
  corrupt,        // the stored bytes are not a valid Brotli stream
  size_mismatch,  // the stream does not decompress to the recorded size
};

std::string_view asset_error_name(AssetError error) noexcept;

// The file's bytes.
std::expected<std::string, AssetError> decompress(const EmbeddedAsset& asset);

// The file served for such a path: the first candidate in the table. So a
// client-side route of the page gets "index.html". nullptr only when
// "/index.html" is missing too.
const EmbeddedAsset* resolve_app_asset(std::string_view path);

}  // namespace qv::app
