#pragma once
// Fetching one approved image address into a new temporary file of the
// cache.
//
// The body is streamed: each chunk is counted against the 8 MiB cap before
// it is written (no byte past the cap reaches the disk), hashed, and the
// first 256 KiB are kept for the format check. The stored extension and
// media type come from the bytes, never from the response headers; the
// declared type only gates the download.
//
// Every redirect target and the final address pass the same approval as
// the page's address, and the connection filter refuses private and other
// non-public addresses after name resolution, so a public name that leads
// to a local service is refused too.
//
// Threads: blocking, on the calling thread; the caller holds the source
// lock of the key and a download permit. Temporary names are random, so
// parallel downloads never share a file.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/whatwg_url.h"
#include "media_cache/media_errors.h"
#include "media_cache/media_settings.h"
#include "media_cache/object_store.h"

namespace qv::media_cache {

inline constexpr std::uint64_t kMaxImageBytes = 8'388'608;
inline constexpr std::string_view kImageAccept = "image/png,image/jpeg,image/webp";
inline constexpr std::chrono::seconds kMediaConnectTimeout{10};
// Covers every redirect hop and the whole body.
inline constexpr std::chrono::seconds kMediaTotalTimeout{45};

// The checks of the final response before any body byte: its address
// approved (else UnsafeSource), a 2xx status (5xx is Server, anything else
// UnsupportedMedia), a readable Content-Length of 1 to 8 MiB
// (ResponseTooLarge; an absent or unreadable one is ignored), and a
// Content-Type of PNG, JPEG or WebP (UnsupportedMedia).
MediaResult<void> check_media_response(int status, const http::Headers& headers,
                                       std::string_view final_url,
                                       const MediaCacheSettings& settings);

// The connection filter of media downloads: a public address (see
// is_public_media_address); in test builds also exactly 127.0.0.1 with the
// port of a loopback route.
bool media_connection_allowed(std::string_view address, int port,
                              const MediaCacheSettings& settings);

// One body being written into "tmp": created by `create`, fed by `append`,
// checked and closed by `finish`. Until `finish` has checked the bytes, the
// writer removes its file when it goes, so a failed download leaves nothing
// behind.
class ImageFileWriter {
 public:
  // Prepares the root and "tmp", then creates a new temporary file there.
  static MediaResult<ImageFileWriter> create(const std::filesystem::path& cache_root);

  ImageFileWriter(ImageFileWriter&& other) noexcept;
  ImageFileWriter& operator=(ImageFileWriter&&) = delete;
  ImageFileWriter(const ImageFileWriter&) = delete;
  ImageFileWriter& operator=(const ImageFileWriter&) = delete;
  ~ImageFileWriter();

  // ResponseTooLarge once the total passes the cap (nothing of that chunk
  // is written), Storage for a failed write.
  MediaResult<void> append(std::string_view chunk);
  // UnsupportedMedia for an empty body, an unknown format or dimensions
  // beyond the limits; Storage when the data cannot be made durable.
  MediaResult<DownloadedImage> finish();

  const std::filesystem::path& temp_path() const noexcept { return file_.path; }

 private:
  struct Hasher;
  ImageFileWriter(std::filesystem::path root, TempFile file, std::unique_ptr<Hasher> hasher);
  void discard() noexcept;

  std::filesystem::path root_;  // canonical
  TempFile file_;
  std::unique_ptr<Hasher> hasher_;
  std::string sniff_window_;
  std::uint64_t total_ = 0;
  bool keep_ = false;  // set once the file is the caller's to promote
};

// What resolves call to fetch an image; tests put a stand-in in its place.
class MediaDownloader {
 public:
  virtual ~MediaDownloader() = default;
  virtual MediaResult<DownloadedImage> download(const url::WhatwgUrl& source,
                                                const std::filesystem::path& cache_root,
                                                std::stop_token stop) = 0;
};

// GET with Accept "image/png,image/jpeg,image/webp"; any failure to obtain
// a response (connection, TLS, time-out, a refused address, too many
// redirects, cancellation) is Network.
MediaResult<DownloadedImage> download_image(const http::Client& client,
                                            const url::WhatwgUrl& source,
                                            const std::filesystem::path& cache_root,
                                            const MediaCacheSettings& settings,
                                            std::stop_token stop = {});

class HttpMediaDownloader final : public MediaDownloader {
 public:
  HttpMediaDownloader(http::Client client, MediaCacheSettings settings)
      : client_(std::move(client)), settings_(std::move(settings)) {}
  MediaResult<DownloadedImage> download(const url::WhatwgUrl& source,
                                        const std::filesystem::path& cache_root,
                                        std::stop_token stop) override;

 private:
  http::Client client_;
  MediaCacheSettings settings_;
};

struct MediaClientOptions {
#ifdef QV_TEST_BUILD
  // A throwaway CA the test's loopback server is signed by.
  std::filesystem::path ca_file;
#endif
};

// The media download client: the desktop user agent, a 10-second connect
// and a 45-second total time-out.
std::expected<http::Client, http::HttpError> build_media_http_client(
    const MediaClientOptions& options = {});

}  // namespace qv::media_cache
