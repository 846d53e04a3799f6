#pragma once
// Minimal image headers for the media cache tests: just enough bytes for
// the format check to read a signature and dimensions. Not decodable
// images.
//
// Header-only.

#include <cstdint>
#include <string>

namespace qv::media_cache::test {

inline void put_be32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}
inline void put_be16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}
inline void put_le16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put_le24(std::string& out, std::uint32_t v) {
  put_le16(out, v & 0xFFFF);
  out.push_back(static_cast<char>((v >> 16) & 0xFF));
}
inline void put_le32(std::string& out, std::uint32_t v) {
  put_le16(out, v & 0xFFFF);
  put_le16(out, v >> 16);
}

// Signature and IHDR of a PNG of `width` x `height`, padded to `size`
// bytes with `fill` (so two fills give two different objects).
inline std::string png_bytes(std::uint32_t width, std::uint32_t height, std::size_t size = 64,
                             char fill = 'p') {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  put_be32(out, 13);
  out += "IHDR";
  put_be32(out, width);
  put_be32(out, height);
  out += std::string("\x08\x02\x00\x00\x00", 5);
  if (out.size() < size) out.append(size - out.size(), fill);
  return out;
}

// SOI, then `padding` bytes in COM segments, then a SOF0 of
// `width` x `height`, then EOI-like padding.
inline std::string jpeg_bytes(std::uint32_t width, std::uint32_t height,
                              std::size_t padding = 0, std::uint8_t sof = 0xC0) {
  std::string out("\xFF\xD8", 2);
  // An APP0 segment first, as real files have.
  out += std::string("\xFF\xE0", 2);
  put_be16(out, 16);
  out += std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);
  while (padding > 0) {
    const std::size_t chunk = padding > 60000 ? 60000 : padding;
    out += std::string("\xFF\xFE", 2);
    put_be16(out, static_cast<std::uint32_t>(chunk + 2));
    out.append(chunk, 'c');
    padding -= chunk;
  }
  out.push_back('\xFF');
  out.push_back(static_cast<char>(sof));
  put_be16(out, 17);
  out.push_back('\x08');
  put_be16(out, height);
  put_be16(out, width);
  out += std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
  out += std::string("\xFF\xD9", 2);
  return out;
}

inline std::string riff_header(char variant) {
  std::string out = "RIFF";
  put_le32(out, 1000);
  out += "WEBPVP8";
  out.push_back(variant);
  put_le32(out, 100);
  return out;  // 20 bytes
}

inline std::string webp_lossy_bytes(std::uint32_t width, std::uint32_t height) {
  std::string out = riff_header(' ');
  out += std::string("\x30\x01\x00", 3);  // frame tag
  out += std::string("\x9D\x01\x2A", 3);
  put_le16(out, width);
  put_le16(out, height);
  out.append(8, '\0');
  return out;
}

inline std::string webp_lossless_bytes(std::uint32_t width, std::uint32_t height,
                                       char signature = '\x2F') {
  std::string out = riff_header('L');
  out.push_back(signature);
  put_le32(out, ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 14));
  out.append(9, '\0');
  return out;
}

inline std::string webp_extended_bytes(std::uint32_t width, std::uint32_t height) {
  std::string out = riff_header('X');
  out.append(4, '\0');  // flags and reserved
  put_le24(out, width - 1);
  put_le24(out, height - 1);
  out.append(4, '\0');
  return out;
}

}  // namespace qv::media_cache::test
