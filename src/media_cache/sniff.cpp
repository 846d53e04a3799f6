/*
 * Identifies an image from its leading bytes, reads its pixel size from the header, and judges
 * that size and a declared media type. sniff_image picks one format reader by signature and
 * returns that reader's answer, without a second try at another format. The PNG and WebP readers
 * use fixed offsets, while the JPEG reader has to walk segments. A returned size is raw header
 * data, so it can be zero or huge until image_size_allowed has accepted it.
 */
#include "media_cache/sniff.h"

#include <array>
#include <string>

#include "core/text.h"

namespace qv::media_cache {

namespace {

// Every offset below is checked against the size before it is read.
std::uint8_t at(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }

std::uint32_t be16(std::string_view b, std::size_t i) {
  return (std::uint32_t{at(b, i)} << 8) | at(b, i + 1);
}
std::uint32_t be32(std::string_view b, std::size_t i) {
  return (be16(b, i) << 16) | be16(b, i + 2);
}
std::uint32_t le16(std::string_view b, std::size_t i) {
  return std::uint32_t{at(b, i)} | (std::uint32_t{at(b, i + 1)} << 8);
}
std::uint32_t le24(std::string_view b, std::size_t i) {
  return le16(b, i) | (std::uint32_t{at(b, i + 2)} << 16);
}
std::uint32_t le32(std::string_view b, std::size_t i) {
  return le16(b, i) | (le16(b, i + 2) << 16);
}

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

std::optional<SniffedImage> sniff_png(std::string_view b) {
  // Width fills bytes 16 to 19 and height bytes 20 to 23, so 24 bytes are needed.
  if (b.size() < 24) return std::nullopt;
  return SniffedImage{"png", "image/png", be32(b, 16), be32(b, 20)};
}

// Walks the segments from the start of the data to the first start-of-frame
// marker. Any step that would need more data than there is ends the walk
// without an answer, so a frame header beyond the window is never found.
std::optional<SniffedImage> sniff_jpeg(std::string_view b) {
  // Each pass starts with at least this many bytes from pos on, so size - pos cannot wrap and
  // at(b, pos) stays in range.
  constexpr std::size_t kMinRemaining = 9;
  const std::size_t size = b.size();
  if (size < 11) return std::nullopt;
  std::size_t pos = 2;
  while (true) {
    if (at(b, pos) != 0xFF) {
      ++pos;
      if (size - pos < kMinRemaining) return std::nullopt;
      continue;
    }
    // A marker may be preceded by extra 0xFF fill bytes; p stops on the marker code itself.
    std::size_t p = pos + 1;
    while (p < size && at(b, p) == 0xFF) ++p;
    if (p >= size) return std::nullopt;
    const std::uint8_t marker = at(b, p);
    // These markers stand alone with no length field, so the walk resumes right after the code.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0xD8 || marker == 0xD9) {
      pos = p + 1;
      if (size < pos || size - pos < kMinRemaining) return std::nullopt;
      continue;
    }
    if (p + 2 >= size) return std::nullopt;
    const std::size_t length = be16(b, p + 1);
    // The length counts its own two bytes, hence the minimum of 2. The upper bound keeps pos
    // within size at the end of the pass.
    if (length < 2 || p + 1 + length > size) return std::nullopt;
    const bool start_of_frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    // With the marker code at p = 21, the length is at 22, the height at 25 and the width at 27,
    // so byte p + 7 = 28 must exist.
    if (start_of_frame) {
      if (p + 7 >= size) return std::nullopt;
      return SniffedImage{"jpg", "image/jpeg", be16(b, p + 6), be16(b, p + 4)};
    }
    pos = p + 1 + length;
    if (size - pos < kMinRemaining) return std::nullopt;
  }
}

std::optional<SniffedImage> sniff_webp(std::string_view b) {
  // The furthest read, in the lossy and extended cases, is byte 29.
  if (b.size() < 30) return std::nullopt;
  if (b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WEBP" || b.substr(12, 3) != "VP8") {
    return std::nullopt;
  }
  switch (b[15]) {
    case ' ':  // lossy: key frame start code, then 14-bit sides
      if (at(b, 23) != 0x9D || at(b, 24) != 0x01 || at(b, 25) != 0x2A) return std::nullopt;
      return SniffedImage{"webp", "image/webp", le16(b, 26) & 0x3FFF, le16(b, 28) & 0x3FFF};
    case 'L': {  // lossless: signature byte, then two 14-bit sides minus one
      if (at(b, 20) != 0x2F) return std::nullopt;
      const std::uint32_t v = le32(b, 21);
      // For 800 by 600 the field holds 599 * 16384 + 799 = 0x95C31F: the low 14 bits give 799 and
      // the next 14 give 599.
      return SniffedImage{"webp", "image/webp", 1 + (v & 0x3FFF), 1 + ((v >> 14) & 0x3FFF)};
    }
    case 'X':  // extended: canvas size as 24-bit sides minus one
      // Bytes FF 03 00 read as 1023, a side of 1024.
      return SniffedImage{"webp", "image/webp", 1 + le24(b, 24), 1 + le24(b, 27)};
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<SniffedImage> sniff_image(std::string_view bytes) {
  if (bytes.size() >= kPngSignature.size() && bytes.starts_with(kPngSignature)) {
    return sniff_png(bytes);
  }
  if (bytes.size() >= 3 && at(bytes, 0) == 0xFF && at(bytes, 1) == 0xD8 && at(bytes, 2) == 0xFF) {
    return sniff_jpeg(bytes);
  }
  return sniff_webp(bytes);
}

bool image_size_allowed(const SniffedImage& image) {
  if (image.width < 1 || image.width > kMaxImageSide) return false;
  if (image.height < 1 || image.height > kMaxImageSide) return false;
  // The area limit bites even when both sides pass: 4096 by 3906 is 15,998,976 and allowed, 4096
  // by 3907 is 16,003,072 and refused.
  return std::uint64_t{image.width} * image.height <= kMaxImagePixels;
}

std::optional<std::string_view> media_type_from_content_type(std::string_view value) {
  std::string_view essence = value.substr(0, value.find(';'));
  essence = text::trim(essence);
  std::string lowered(essence);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The results are literals, so they outlive both the argument and the local lowered copy.
  if (lowered == "image/png") return "image/png";
  if (lowered == "image/jpeg" || lowered == "image/jpg") return "image/jpeg";
  if (lowered == "image/webp") return "image/webp";
  return std::nullopt;
}

}  // namespace qv::media_cache
