#pragma once
// The bytes of an upload: read from a local file or decoded from base64,
// held to the upload's size limit, typed from their leading bytes alone
// (never from the name the page gives), and named for the multipart part.
//
// A local file is opened once, without following a link in its last
// component, and everything (kind, size, content) is judged from that one
// descriptor, so the file checked is the file read.
//
// Thread-safety: any thread. read_upload_content blocks on file reads; run
// it on a worker thread, never on the window thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/api_errors.h"
#include "contract/request_records.h"

namespace qv::api {

enum class UploadMediaKind : std::uint8_t { Image = 0, GlbModel = 1, UsdzModel = 2, Video = 3 };

// No upload is ever larger than this, whatever its descriptor allows.
inline constexpr std::size_t kUploadCeilingBytes = 20u * 1024u * 1024u;

struct UploadContent {
  std::string bytes;
  std::string file_name;     // sent as the multipart file name
  std::string content_type;  // one of the sniffed types

  bool operator==(const UploadContent&) const = default;
};

// The longest base64 text that can decode to at most `max_bytes` bytes.
constexpr std::size_t base64_length_limit(std::size_t max_bytes) noexcept {
  return (max_bytes + 2) / 3 * 4;
}

// Standard base64 (RFC 4648, "=" padding) of at most `max_bytes` bytes.
// Text longer than base64_length_limit gives FileTooLarge before any
// decoding; text that does not decode gives InvalidRequest. The decoded
// bytes are not bounded or checked for emptiness here.
std::expected<std::string, ApiErrorCode> decode_upload_base64(std::string_view text, std::size_t max_bytes);

// The request's filePath or contentBase64 (exactly one of them), limited to
// min(max_bytes, 20 MiB) and typed for `kind`. Errors: InvalidRequest (both
// or neither source, a relative path, base64 that does not decode),
// FileUnreadable (missing, a link, a directory or anything but a regular
// file, empty, a read failure), FileTooLarge, FileTypeNotAllowed.
std::expected<UploadContent, ApiErrorCode> read_upload_content(const sync::ApiUploadRequest& request,
                                                               std::size_t max_bytes, UploadMediaKind kind);

// Bytes already in memory: FileUnreadable when empty, FileTooLarge above
// min(max_bytes, 20 MiB), FileTypeNotAllowed when no signature of `kind`
// matches; the file name is derived from `name`.
std::expected<UploadContent, ApiErrorCode> check_upload_bytes(std::string_view name, std::string_view bytes,
                                                              UploadMediaKind kind, std::size_t max_bytes);

// The content type the leading bytes show for `kind`, or none. `name`
// matters only for USDZ (extension "usdz") and Matroska (extension "mkv").
std::optional<std::string_view> sniff_upload_content_type(std::string_view name, std::string_view bytes,
                                                          UploadMediaKind kind);

// The stem of the name's last component, keeping only A-Z a-z 0-9 '-' '_'
// and at most 48 of them (possibly nothing); none when the name has no stem
// or the stem is not valid UTF-8.
std::optional<std::string> upload_name_stem(std::string_view name);

// The stem of the name's last component cut to at most 48 of A-Z a-z 0-9
// '-' '_' ("file" without a stem; "image", "video" or "model" when nothing
// is left), a dot and the content type's extension ("bin" when unknown).
std::string upload_file_name(std::string_view name, std::string_view content_type);

// True when the last component's extension equals `extension`, ASCII
// case-insensitively. A leading dot does not start an extension.
bool extension_is(std::string_view name, std::string_view extension) noexcept;

}  // namespace qv::api
