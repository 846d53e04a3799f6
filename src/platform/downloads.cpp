#include "platform/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace qv::platform {
namespace {

constexpr std::size_t kMaxNameBytes = 255;
constexpr unsigned kMaxNumber = 9999;

// The byte length of the UTF-8 sequence starting at `text[i]`, or 0 when it
// is not a valid one (overlong forms, surrogates and code points past
// U+10FFFF included).
std::size_t utf8_sequence(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned min = 0;
  unsigned cp = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where the extension starts (the last dot, not a leading one), or npos.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view::npos : dot;
}

// `text` cut to at most `limit` bytes at a character boundary.
std::string_view cut_at_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    const std::size_t length = utf8_sequence(suggested, i);
    if (length == 0) {
      ++i;
      continue;
    }
    const unsigned char c = static_cast<unsigned char>(suggested[i]);
    const bool dropped = length == 1 && (c == '/' || c == '\\' || c < 0x20 || c == 0x7F);
    if (!dropped) name.append(suggested.substr(i, length));
    i += length;
  }
  std::size_t first = 0;
  while (first < name.size() && is_blank(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && is_blank(name[last - 1])) --last;
  name = name.substr(first, last - first);
  if (name.size() > kMaxNameBytes) {
    const std::size_t dot = extension_start(name);
    const std::string_view extension =
        dot != std::string::npos && name.size() - dot < kMaxNameBytes / 2 ? std::string_view(name).substr(dot) : "";
    const std::string_view stem = std::string_view(name).substr(0, name.size() - extension.size());
    name = std::string(cut_at_boundary(stem, kMaxNameBytes - extension.size())) + std::string(extension);
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string numbered_file_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  const std::size_t dot = extension_start(name);
  const std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  const std::string number = " (" + std::to_string(n) + ")";
  // The number stays, even when the stem must give way for it.
  const std::size_t room = kMaxNameBytes - std::min(kMaxNameBytes, number.size() + extension.size());
  return std::string(cut_at_boundary(stem, room)) + number + std::string(extension);
}

std::expected<std::filesystem::path, std::string> claim_download_file(const std::filesystem::path& folder,
                                                                       std::string_view name) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return std::unexpected(folder.string() + ": " + error.message());
  for (unsigned n = 0; n <= kMaxNumber; ++n) {
    const std::filesystem::path path = folder / numbered_file_name(name, n);
    // O_EXCL: an existing file (or a link planted under the name) is never
    // opened, so nothing already there is replaced.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return std::unexpected(path.string() + ": " + std::strerror(errno));
  }
  return std::unexpected(folder.string() + ": no free name for " + std::string(name));
}

}  // namespace qv::platform
