#pragma once
// Image checks of a download: the response's declared type, and the format
// and pixel size read from the file signature and header of the first bytes.
// Nothing is decoded.
//
// Pure; callable from any thread.

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::media_cache {

// Bytes of the body that the format check looks at.
inline constexpr std::size_t kSniffWindowBytes = 262'144;
inline constexpr std::uint32_t kMaxImageSide = 4'096;
inline constexpr std::uint64_t kMaxImagePixels = 16'000'000;

struct SniffedImage {
  std::string_view extension;   // "png", "jpg" or "webp"
  std::string_view media_type;  // "image/png", "image/jpeg" or "image/webp"
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const SniffedImage&) const = default;
};

// PNG, JPEG (the first start-of-frame segment) or WebP (lossy, lossless,
// extended) with the dimensions from its header; nothing for anything else.
std::optional<SniffedImage> sniff_image(std::string_view bytes);

// Each side 1 to 4,096 pixels and at most 16,000,000 pixels in all.
bool image_size_allowed(const SniffedImage& image);

// The media type a Content-Type header names, when it is one the cache
// takes: the text before ";", trimmed and lower-cased; "image/jpg" counts as
// "image/jpeg".
std::optional<std::string_view> media_type_from_content_type(std::string_view value);

}  // namespace qv::media_cache
