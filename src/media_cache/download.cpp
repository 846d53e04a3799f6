/*
 * Streams one image response into a temporary file while hashing it, then hands over the closed
 * file with its digest, length and detected format. download_image drives this: its head callback
 * runs check_media_response before creating an ImageFileWriter, its body callback feeds that
 * writer, and finish is called after the transfer has ended. The callbacks and the code after send
 * share one local Transfer, whose recorded failure outranks the client's own error. The writer's
 * keep_ flag decides who cleans up: while it is false, discard, which the destructor also runs,
 * closes and removes the file.
 */
#include "media_cache/download.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include "auth/http_clients.h"
#include "core/crypto.h"
#include "core/text.h"
#include "media_cache/approval.h"
#include "media_cache/sniff.h"

namespace qv::media_cache {

namespace fs = std::filesystem;

namespace {

constexpr auto kStorage = MediaCacheErrorKind::Storage;
constexpr auto kUnsupported = MediaCacheErrorKind::UnsupportedMedia;
constexpr auto kTooLarge = MediaCacheErrorKind::ResponseTooLarge;

// Visible ASCII, blanks and tabs: a header value that reads as text.
bool is_visible_header_text(std::string_view value) {
  // An empty value passes; line breaks, other control bytes, DEL and everything from 0x80 up do
  // not.
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// An unsigned decimal number with an optional leading "+"; nothing when it
// does not read as one (which includes overflow).
std::optional<std::uint64_t> read_content_length(std::string_view value) {
  if (!is_visible_header_text(value)) return std::nullopt;
  if (value.starts_with('+')) value.remove_prefix(1);
  return text::parse_uint64(value);
}

// 503 gives Server, while 404 or a leftover 302 gives UnsupportedMedia. Callers rule out 2xx
// first, since a 200 would also come out as UnsupportedMedia here.
MediaCacheErrorKind status_failure(int status) {
  return status >= 500 && status <= 599 ? MediaCacheErrorKind::Server : kUnsupported;
}

// TooLarge with status 503 becomes Server and with 404 UnsupportedMedia; with 200, or with 0 for
// no status, it stays ResponseTooLarge.
MediaCacheErrorKind from_http_error(const http::HttpError& error) {
  switch (error.kind) {
    case http::ErrorKind::TooLarge:
      // The client's own cap, when the status line had arrived: a status
      // that is not a success decides first, as it would have in the head.
      if (error.status != 0 && (error.status < 200 || error.status > 299)) {
        return status_failure(error.status);
      }
      return kTooLarge;
    case http::ErrorKind::Aborted:
      // Only our callbacks abort, and they record why.
      return MediaCacheErrorKind::Internal;
    default:
      return MediaCacheErrorKind::Network;
  }
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      // An interrupted call wrote nothing, so the same bytes are offered again.
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the data: if 10000 of 16384 bytes went out, the next round
    // offers the remaining 6384.
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

// SHA-256 fed chunk by chunk: the body is never held whole.
struct ImageFileWriter::Hasher {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Must stay declared after context, because members are initialised in declaration order. Once
  // false it stays false, so a failed step surfaces in finish_hex and a null context is never
  // used.
  bool ok = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;

  Hasher() = default;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;
  ~Hasher() { EVP_MD_CTX_free(context); }

  void update(std::string_view chunk) {
    ok = ok && EVP_DigestUpdate(context, chunk.data(), chunk.size()) == 1;
  }
  std::optional<std::string> finish_hex() {
    crypto::Sha256Digest digest{};
    unsigned int size = 0;
    // Finalising ends the digest, so this can succeed once per Hasher and no update may follow it.
    if (!ok || EVP_DigestFinal_ex(context, digest.data(), &size) != 1 || size != digest.size()) {
      return std::nullopt;
    }
    return crypto::to_hex(digest);
  }
};

MediaResult<void> check_media_response(int status, const http::Headers& headers,
                                       std::string_view final_url,
                                       const MediaCacheSettings& settings) {
  const auto final_address = url::parse_whatwg_url(final_url);
  // The address is judged before the status, so a 404 or 500 from an unapproved or unparsable
  // address is still UnsafeSource.
  if (!final_address || !approve_media_source(*final_address, settings)) {
    return std::unexpected(MediaCacheErrorKind::UnsafeSource);
  }
  if (status < 200 || status > 299) return std::unexpected(status_failure(status));
  if (const auto declared = headers.get("Content-Length")) {
    if (const auto length = read_content_length(*declared)) {
      // A declared 0 and a declared 8388609 both end as ResponseTooLarge, while 8388608 passes.
      // This is an early refusal; append counts the bytes that really arrive, whatever was
      // declared.
      if (*length < 1 || *length > kMaxImageBytes) return std::unexpected(kTooLarge);
    }
  }
  const auto content_type = headers.get("Content-Type");
  if (!content_type || !is_visible_header_text(*content_type) ||
      !media_type_from_content_type(*content_type)) {
    return std::unexpected(kUnsupported);
  }
  return {};
}

bool media_connection_allowed(std::string_view address, int port,
                              const MediaCacheSettings& settings) {
#ifdef QV_TEST_BUILD
  for (const auto& route : settings.loopback_routes) {
    if (address == "127.0.0.1" && port == route.second) return true;
  }
#else
  (void)settings;
  (void)port;
#endif
  return is_public_media_address(address);
}

// ---- ImageFileWriter ------------------------------------------------------------

ImageFileWriter::ImageFileWriter(fs::path root, TempFile file, std::unique_ptr<Hasher> hasher)
    : root_(std::move(root)), file_(std::move(file)), hasher_(std::move(hasher)) {}

// The source is left with keep_ true, so its destructor does not touch the file that now belongs
// to the new writer.
ImageFileWriter::ImageFileWriter(ImageFileWriter&& other) noexcept
    : root_(std::move(other.root_)),
      file_(std::move(other.file_)),
      hasher_(std::move(other.hasher_)),
      sniff_window_(std::move(other.sniff_window_)),
      total_(other.total_),
      keep_(std::exchange(other.keep_, true)) {}

// Defined here, where Hasher is a complete type, as the unique_ptr needs that to delete it.
ImageFileWriter::~ImageFileWriter() { discard(); }

void ImageFileWriter::discard() noexcept {
  if (keep_) return;
  // Set first so that cleanup runs once; append and finish then answer Internal on a discarded
  // writer.
  keep_ = true;
  file_.fd.reset();
  // Best effort: a file left behind is removed by the next start of the
  // cache.
  (void)remove_cache_file(root_, file_.path);
}

MediaResult<ImageFileWriter> ImageFileWriter::create(const fs::path& cache_root) {
  auto root = prepare_cache_root(cache_root);
  if (!root) return std::unexpected(root.error());
  auto tmp = ensure_directory_chain(*root, kTempDirectory);
  if (!tmp) return std::unexpected(tmp.error());
  // Creation never opens an existing file, so on failure there is nothing
  // of ours to remove.
  auto file = create_temp_file(*root, *tmp / temp_file_name());
  if (!file) return std::unexpected(file.error());
  // From here the writer owns the file, so the early return for a failed hasher below also removes
  // it.
  ImageFileWriter writer(std::move(*root), std::move(*file), std::make_unique<Hasher>());
  if (!writer.hasher_->ok) return std::unexpected(MediaCacheErrorKind::Internal);
  return writer;
}

MediaResult<void> ImageFileWriter::append(std::string_view chunk) {
  if (keep_ || !file_.fd.valid()) return std::unexpected(MediaCacheErrorKind::Internal);
  // Counted before anything is written: with 8388600 bytes stored, a chunk of 10 makes 8388610 and
  // the whole download is dropped.
  total_ += chunk.size();
  if (total_ > kMaxImageBytes) {
    discard();
    return std::unexpected(kTooLarge);
  }
  hasher_->update(chunk);
  if (sniff_window_.size() < kSniffWindowBytes) {
    // Takes only what still fits: with 200 KiB held of the 256 KiB window, a 100 KiB chunk adds
    // its first 56 KiB.
    sniff_window_.append(chunk.substr(0, kSniffWindowBytes - sniff_window_.size()));
  }
  // The chunk is already hashed at this point, so a failed write has to end the download;
  // otherwise the digest would cover bytes the file lacks.
  if (!write_all(file_.fd.get(), chunk)) {
    discard();
    return std::unexpected(kStorage);
  }
  return {};
}

MediaResult<DownloadedImage> ImageFileWriter::finish() {
  if (keep_ || !file_.fd.valid()) return std::unexpected(MediaCacheErrorKind::Internal);
  auto fail = [this](MediaCacheErrorKind kind) -> MediaResult<DownloadedImage> {
    discard();
    return std::unexpected(kind);
  };
  if (total_ == 0) return fail(kUnsupported);
  // Needs the open descriptor, so it comes before the reset below.
  if (::fsync(file_.fd.get()) != 0) return fail(kStorage);
  file_.fd.reset();
  const auto image = sniff_image(sniff_window_);
  // The format is judged from the leading bytes kept by append, not from the Content-Type that let
  // the download start.
  if (!image || !image_size_allowed(*image)) return fail(kUnsupported);
  auto hash = hasher_->finish_hex();
  if (!hash) return fail(MediaCacheErrorKind::Internal);

  // From here the file is the caller's: a failed last check leaves it for
  // the next start of the cache rather than removing what may be sound.
  keep_ = true;
  if (auto checked = check_cache_file(root_, file_.path); !checked) {
    return std::unexpected(checked.error());
  }
  return DownloadedImage{
      .temp_path = file_.path,
      .extension = std::string(image->extension),
      .media_type = std::string(image->media_type),
      .object_hash = std::move(*hash),
      .byte_length = total_,
  };
}

// ---- The download -----------------------------------------------------------------

MediaResult<DownloadedImage> download_image(const http::Client& client,
                                            const url::WhatwgUrl& source,
                                            const fs::path& cache_root,
                                            const MediaCacheSettings& settings,
                                            std::stop_token stop) {
  // Lives on this stack frame and is captured by reference, so the request's callbacks must not be
  // used after this function returns.
  struct Transfer {
    std::optional<MediaCacheErrorKind> failure;
    std::optional<ImageFileWriter> writer;
    bool head_seen = false;
  } transfer;

  auto start_body = [&](int status, const http::Headers& headers,
                        std::string_view final_url) -> bool {
    // A second head would replace the writer in the middle of a body, so it ends the transfer as
    // Internal.
    if (transfer.head_seen) {
      transfer.failure = MediaCacheErrorKind::Internal;
      return false;
    }
    transfer.head_seen = true;
    if (auto checked = check_media_response(status, headers, final_url, settings); !checked) {
      transfer.failure = checked.error();
      return false;
    }
    auto writer = ImageFileWriter::create(cache_root);
    if (!writer) {
      transfer.failure = writer.error();
      return false;
    }
    transfer.writer.emplace(std::move(*writer));
    return true;
  };

  http::Request request;
  request.method = http::Method::Get;
  request.url = source.href();
  request.headers.set("Accept", std::string(kImageAccept));
  request.connect_timeout = kMediaConnectTimeout;
  request.total_timeout = kMediaTotalTimeout;
  // The same cap as the writer's; whichever notices first, an oversized 2xx body is reported as
  // ResponseTooLarge.
  request.max_response_bytes = kMaxImageBytes;
  request.redirect_policy = [&settings](std::string_view target,
                                        std::span<const std::string> chain) {
    return media_redirect_policy(target, chain, settings);
  };
  request.connect_filter = [&settings](std::string_view address, int port) {
    return media_connection_allowed(address, port, settings);
  };
#ifdef QV_TEST_BUILD
  for (const auto& [host, port] : settings.loopback_routes) {
    request.connect_to.push_back(host + ":443:127.0.0.1:" + std::to_string(port));
  }
#endif
  request.on_head = [&](const http::ResponseHead& head) {
    // Missing headers count as empty ones, so the response is refused for lacking a Content-Type.
    static const http::Headers kNoHeaders;
    return start_body(head.status, head.headers != nullptr ? *head.headers : kNoHeaders,
                      head.url);
  };
  request.on_body = [&](std::string_view chunk) {
    if (!transfer.writer) {
      transfer.failure = MediaCacheErrorKind::Internal;
      return false;
    }
    if (auto appended = transfer.writer->append(chunk); !appended) {
      transfer.failure = appended.error();
      return false;
    }
    return true;
  };

  auto response = client.send(request, std::move(stop));
  // Looked at before the response, because a callback that returns false would otherwise show up
  // as a bare Aborted, which maps to Internal.
  if (transfer.failure) return std::unexpected(*transfer.failure);
  if (!response) return std::unexpected(from_http_error(response.error()));
  // Without a head callback no body chunk was accepted either. The head checks run now, so a bad
  // address or status is reported as such; a response that passes them gets an empty writer, and
  // finish answers UnsupportedMedia.
  if (!transfer.head_seen &&
      !start_body(response->status, response->headers, response->url)) {
    return std::unexpected(transfer.failure.value_or(MediaCacheErrorKind::Internal));
  }
  if (!transfer.writer) return std::unexpected(MediaCacheErrorKind::Internal);
  return transfer.writer->finish();
}

MediaResult<DownloadedImage> HttpMediaDownloader::download(const url::WhatwgUrl& source,
                                                           const fs::path& cache_root,
                                                           std::stop_token stop) {
  return download_image(client_, source, cache_root, settings_, std::move(stop));
}

std::expected<http::Client, http::HttpError> build_media_http_client(
    const MediaClientOptions& options) {
  http::ClientOptions client;
  // The same limits that download_image sets on its own request, here as the client's defaults.
  client.connect_timeout = kMediaConnectTimeout;
  client.total_timeout = kMediaTotalTimeout;
#ifdef QV_TEST_BUILD
  client.ca_file = options.ca_file;
#else
  (void)options;
#endif
  return auth::build_http_client(auth::with_desktop_user_agent(std::move(client)));
}

}  // namespace qv::media_cache
