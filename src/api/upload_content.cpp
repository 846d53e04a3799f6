#include "api/upload_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "core/crypto.h"
#include "core/text.h"

namespace qv::api {
namespace {

constexpr std::size_t kMaxStemChars = 48;
constexpr std::size_t kSvgProbeBytes = 1024;
constexpr char32_t kByteOrderMark = 0xFEFF;

// Closes the descriptor it owns.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const noexcept { return fd_; }

 private:
  int fd_;
};

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) noexcept {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

std::uint32_t u32_le(std::string_view bytes, std::size_t at) noexcept {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// The last component of a path-like name; trailing slashes are ignored.
std::string_view last_component(std::string_view name) noexcept {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

struct NameParts {
  std::optional<std::string_view> stem;
  std::optional<std::string_view> extension;
};

// Splits the last component at its final dot; a dot in first place, "."
// and ".." start no extension.
NameParts split_name(std::string_view name) noexcept {
  const std::string_view file = last_component(name);
  if (file.empty() || file == "." || file == "..") return {};
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {file, std::nullopt};
  return {file.substr(0, dot), file.substr(dot + 1)};
}

// The examined start of a text file is SVG: it opens with "<svg", or with
// an XML declaration followed somewhere by "<svg". Byte-order marks and
// white space before the first tag are skipped in any order, so a file that
// starts with a mark and blank lines still counts.
bool looks_like_svg(std::string_view bytes) {
  const std::string_view probe = bytes.substr(0, std::min(bytes.size(), kSvgProbeBytes));
  if (!text::is_valid_utf8(probe)) return false;
  std::size_t pos = 0;
  while (pos < probe.size()) {
    std::size_t next = pos;
    const auto cp = text::decode_next(probe, next);
    if (!cp || !(text::is_white_space(*cp) || *cp == kByteOrderMark)) break;
    pos = next;
  }
  std::string lowered(probe.substr(pos));
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), ascii_lower);
  const std::string_view rest = lowered;
  if (rest.starts_with("<svg")) return true;
  return rest.starts_with("<?xml") && rest.find("<svg") != std::string_view::npos;
}

std::optional<std::string_view> sniff_image(std::string_view b) {
  if (starts_with_bytes(b, std::string_view("\x89PNG\r\n\x1A\n", 8))) return "image/png";
  if (starts_with_bytes(b, "\xFF\xD8\xFF")) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a") || starts_with_bytes(b, "GIF89a")) return "image/gif";
  if (b.size() >= 12 && starts_with_bytes(b, "RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  if (looks_like_svg(b)) return "image/svg+xml";
  return std::nullopt;
}

std::string_view ftyp_brand_type(std::string_view brand) noexcept {
  const char b0 = brand[0], b1 = brand[1], b2 = brand[2], b3 = brand[3];
  if (b0 == '3' && b1 == 'g' &&
      ((b2 == 'e' && (b3 == '6' || b3 == '7')) || (b2 == 'g' && b3 == '6') || (b2 == 'p' && b3 >= '4' && b3 <= '8'))) {
    return "video/3gpp";
  }
  if (b0 == 'M' && b1 == '4' && b2 == 'V' && (b3 == ' ' || b3 == 'H' || b3 == 'P')) return "video/x-m4v";
  if (b0 == 'q' && b1 == 't' && b2 == ' ' && b3 == ' ') return "video/quicktime";
  return "video/mp4";
}

std::optional<std::string_view> sniff_video(std::string_view name, std::string_view b) {
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") return ftyp_brand_type(b.substr(8, 4));
  if (starts_with_bytes(b, "\x1A\x45\xDF\xA3") && extension_is(name, "mkv")) return "video/x-matroska";
  if (b.size() >= 12 && starts_with_bytes(b, "RIFF") && b.substr(8, 4) == "AVI ") return "video/x-msvideo";
  if (starts_with_bytes(b, std::string_view("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16))) {
    return "video/x-ms-wmv";
  }
  if (starts_with_bytes(b, "OggS")) return "video/ogg";
  return std::nullopt;
}

struct TypeExtension {
  std::string_view content_type;
  std::string_view extension;
};

constexpr std::array<TypeExtension, 15> kExtensions{{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/svg+xml", "svg"},
    {"video/mp4", "mp4"},
    {"video/ogg", "ogg"},
    {"video/3gpp", "3gp"},
    {"video/x-m4v", "m4v"},
    {"video/quicktime", "mov"},
    {"video/x-msvideo", "avi"},
    {"video/x-ms-wmv", "wmv"},
    {"video/x-matroska", "mkv"},
    {"model/gltf-binary", "glb"},
    {"model/vnd.usdz+zip", "usdz"},
}};

std::string_view extension_for(std::string_view content_type) noexcept {
  for (const TypeExtension& entry : kExtensions) {
    if (entry.content_type == content_type) return entry.extension;
  }
  return "bin";
}

// Reads the regular file at `path`, at most `limit` bytes. The one
// descriptor opened here answers every question about the file: a link in
// the last component is not followed, and a FIFO or device is refused
// before anything is read from it (O_NONBLOCK keeps the open of a FIFO
// from waiting for a writer).
std::expected<std::string, ApiErrorCode> read_regular_file(const std::string& path, std::size_t limit) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) return std::unexpected(ApiErrorCode::FileUnreadable);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    return std::unexpected(ApiErrorCode::FileUnreadable);
  }
  if (static_cast<std::uint64_t>(info.st_size) > limit) return std::unexpected(ApiErrorCode::FileTooLarge);

  // One byte more than allowed tells a file that grew since fstat.
  std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > limit) return std::unexpected(ApiErrorCode::FileTooLarge);
      bytes.resize(std::min(bytes.size() * 2, limit + 1));
    }
    const ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ApiErrorCode::FileUnreadable);
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > limit) return std::unexpected(ApiErrorCode::FileTooLarge);
  bytes.resize(filled);
  return bytes;
}

}  // namespace

bool extension_is(std::string_view name, std::string_view extension) noexcept {
  const NameParts parts = split_name(name);
  return parts.extension && iequals(*parts.extension, extension);
}

std::optional<std::string> upload_name_stem(std::string_view name) {
  const NameParts parts = split_name(name);
  if (!parts.stem || parts.stem->empty() || !text::is_valid_utf8(*parts.stem)) return std::nullopt;
  std::string kept;
  for (const char c : *parts.stem) {
    if (kept.size() == kMaxStemChars) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      kept.push_back(c);
    }
  }
  return kept;
}

std::string upload_file_name(std::string_view name, std::string_view content_type) {
  std::string kept = upload_name_stem(name).value_or("file");
  if (kept.empty()) {
    kept = content_type.starts_with("image/") ? "image" : content_type.starts_with("video/") ? "video" : "model";
  }
  kept.push_back('.');
  kept += extension_for(content_type);
  return kept;
}

std::optional<std::string_view> sniff_upload_content_type(std::string_view name, std::string_view bytes,
                                                          UploadMediaKind kind) {
  switch (kind) {
    case UploadMediaKind::Image: return sniff_image(bytes);
    case UploadMediaKind::GlbModel:
      if (bytes.size() >= 12 && starts_with_bytes(bytes, "glTF") && u32_le(bytes, 4) == 2 &&
          u32_le(bytes, 8) == bytes.size()) {
        return "model/gltf-binary";
      }
      return std::nullopt;
    case UploadMediaKind::UsdzModel:
      if (extension_is(name, "usdz") && starts_with_bytes(bytes, "PK\x03\x04")) return "model/vnd.usdz+zip";
      return std::nullopt;
    case UploadMediaKind::Video: return sniff_video(name, bytes);
  }
  return std::nullopt;
}

std::expected<UploadContent, ApiErrorCode> check_upload_bytes(std::string_view name, std::string_view bytes,
                                                              UploadMediaKind kind, std::size_t max_bytes) {
  if (bytes.empty()) return std::unexpected(ApiErrorCode::FileUnreadable);
  if (bytes.size() > std::min(max_bytes, kUploadCeilingBytes)) return std::unexpected(ApiErrorCode::FileTooLarge);
  const auto content_type = sniff_upload_content_type(name, bytes, kind);
  if (!content_type) return std::unexpected(ApiErrorCode::FileTypeNotAllowed);
  return UploadContent{std::string(bytes), upload_file_name(name, *content_type), std::string(*content_type)};
}

std::expected<std::string, ApiErrorCode> decode_upload_base64(std::string_view text, std::size_t max_bytes) {
  if (text.size() > base64_length_limit(max_bytes)) return std::unexpected(ApiErrorCode::FileTooLarge);
  auto decoded = crypto::base64_decode(text, crypto::Base64Variant::Standard);
  if (!decoded) return std::unexpected(ApiErrorCode::InvalidRequest);
  return std::string(decoded->begin(), decoded->end());
}

std::expected<UploadContent, ApiErrorCode> read_upload_content(const sync::ApiUploadRequest& request,
                                                               std::size_t max_bytes, UploadMediaKind kind) {
  if (request.file_path.has_value() == request.content_base64.has_value()) {
    return std::unexpected(ApiErrorCode::InvalidRequest);
  }
  const std::size_t limit = std::min(max_bytes, kUploadCeilingBytes);
  if (request.file_path) {
    const std::string& path = *request.file_path;
    if (!path.starts_with('/') || path.find('\0') != std::string::npos) {
      return std::unexpected(ApiErrorCode::InvalidRequest);
    }
    auto bytes = read_regular_file(path, limit);
    if (!bytes) return std::unexpected(bytes.error());
    // The page's fileName is not used for a file: the path names it.
    return check_upload_bytes(path, *bytes, kind, limit);
  }
  // Every base64 text is measured before it is decoded, so an oversized
  // one costs no memory.
  auto bytes = decode_upload_base64(*request.content_base64, limit);
  if (!bytes) return std::unexpected(bytes.error());
  return check_upload_bytes(request.file_name ? std::string_view(*request.file_name) : "image", *bytes, kind, limit);
}

}  // namespace qv::api
