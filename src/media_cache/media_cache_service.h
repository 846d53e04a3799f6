#pragma once
// The image cache behind the `media_cache_resolve` command: given an image
// address (and an optional revision text) it answers the absolute path of a
// local file holding that image, downloading, checking and storing it first
// when the cache does not have it.
//
// The cache is shared by every local account: the source key depends only
// on the address and the revision. Whether an account is signed in is the
// command's check, made before anything here runs.
//
// Locks within one resolve, in this order: the source's lock (from the
// source lock map; held to the end, so two calls for one source run one
// after the other and the second finds the first one's entry), one of the
// four download permits (only around the download, never together with the
// maintenance lock), then the maintenance lock (the storing phase, and the
// one-time start of the cache, which a call runs before any other lock).
// Lookups take no service lock.
//
// Threads: one service for the process, shared by every command task;
// resolve_media may be called from any number of threads at once and
// blocks. Each call has an index connection of its own for its whole
// length, lent by the service's pool (see MediaIndexPool): the path checks
// run on every call, and the connection goes back to the pool only when the
// call succeeded.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>

#include "contract/request_records.h"
#include "core/concurrency.h"
#include "core/whatwg_url.h"
#include "media_cache/download.h"
#include "media_cache/maintenance.h"
#include "media_cache/media_errors.h"
#include "media_cache/media_index.h"
#include "media_cache/media_settings.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"

namespace qv::media_cache {

inline constexpr std::size_t kMaxSourceUrlBytes = 4'096;
inline constexpr std::size_t kMaxCacheRevisionBytes = 4'096;
inline constexpr std::size_t kDownloadPermits = 4;
// Start-up's message when the media client cannot be built.
inline constexpr std::string_view kMediaClientInitFailed =
    "failed to initialize the native media cache client";

// Where the cache lives; either may be absent when the local data folder
// cannot be resolved (the resolve then answers Configuration).
struct MediaCacheFolders {
  std::optional<std::filesystem::path> cache_root;       // local/media-cache/v1
  std::optional<std::filesystem::path> shared_database;  // local/shared-databases/v1/...
};

// Both locations from the application's folders (nothing is created here).
MediaCacheFolders media_cache_folders(const storage::AppDataFolders& folders);

// The command's answer.
struct MediaCacheResolution {
  std::string path;  // absolute; invalid UTF-8 in the path replaced by U+FFFD
  bool cache_hit = false;
  std::string media_type;
  std::uint64_t byte_length = 0;

  bool operator==(const MediaCacheResolution&) const = default;
};

// {"path", "cacheHit", "mediaType", "byteLength"} in that order.
std::string serialize_media_cache_resolution(const MediaCacheResolution& resolution);

// A sound index entry whose object file is in place.
struct MediaLookupHit {
  std::string object_hash;
  std::string extension;
  std::string media_type;
  std::filesystem::path path;
  std::uint64_t byte_length = 0;

  bool operator==(const MediaLookupHit&) const = default;
};

// SHA-256 (64 lowercase hex digits) of the parsed address's serialization,
// followed, when a revision is given, by one zero byte and the revision.
// InvalidRequest for a revision over 4,096 bytes or with a control
// character.
MediaResult<std::string> media_source_key(const url::WhatwgUrl& source,
                                          const std::optional<std::string>& cache_revision);

// Reads and verifies the key's entry. An entry with unusable values, or
// whose object file is missing or of another size, is deleted and answers
// nothing (the file is left to the reconciliation). A hit's last use moves
// at most once every five minutes; a hit that is not due writes nothing.
MediaResult<std::optional<MediaLookupHit>> lookup_media_entry(
    storage::Database& db, const std::filesystem::path& cache_root, std::string_view source_key);

MediaCacheResolution build_hit_resolution(const MediaLookupHit& hit);

// One lock per source key in use. Entries hold weak handles: an entry whose
// lock nobody holds or waits for any more is dead and purged by the next
// acquisition (or removed by its last holder).
class SourceLockMap {
 public:
  using Handle = std::shared_ptr<FairRwLock>;

  MediaResult<Handle> acquire_source_lock(std::string_view source_key);
  // Drops the caller's handle; when it was the last one, the key's entry
  // goes too.
  void release_source_lock(std::string_view source_key, Handle& handle);

  // Entries, dead ones included (tests).
  std::size_t size() const;

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::weak_ptr<FairRwLock>, KeyHash, std::equal_to<>>
      locks_;  // guarded by mutex_
};

class MediaCacheService {
 public:
  MediaCacheService(MediaCacheSettings settings, std::shared_ptr<MediaDownloader> downloader,
                    MediaBudget budget = {});

  // The service with the media HTTP client; the client's build error when
  // it cannot be made (start-up then stops with kMediaClientInitFailed).
  static std::expected<std::shared_ptr<MediaCacheService>, http::HttpError> create(
      MediaCacheSettings settings = {}, const MediaClientOptions& client_options = {});

  MediaCacheService(const MediaCacheService&) = delete;
  MediaCacheService& operator=(const MediaCacheService&) = delete;

  // The whole resolve. A stop request ends a wait for a lock or a permit
  // (Internal) or the download (Network).
  MediaResult<MediaCacheResolution> resolve_media(const MediaCacheFolders& folders,
                                                  const sync::MediaCacheRequest& request,
                                                  std::stop_token stop = {});

  // Set once the start of the cache has succeeded; never cleared.
  bool initialized() const noexcept { return initialized_.load(std::memory_order_acquire); }
  const MediaCacheSettings& settings() const noexcept { return settings_; }
  SourceLockMap& source_locks() noexcept { return source_locks_; }
  MediaIndexPool& index_pool() noexcept { return index_pool_; }

 private:
  MediaResult<void> start_cache(storage::Database& db, const std::filesystem::path& cache_root,
                                std::stop_token stop);
  // Steps 6 to 13 of the resolve, on the call's index connection.
  MediaResult<MediaCacheResolution> resolve_with_index(storage::Database& db,
                                                       const std::filesystem::path& cache_root,
                                                       const url::WhatwgUrl& source,
                                                       const std::string& key,
                                                       std::stop_token stop);
  MediaResult<std::filesystem::path> store_download(storage::Database& db,
                                                    const std::filesystem::path& cache_root,
                                                    const DownloadedImage& image,
                                                    std::string_view source_key);

  const MediaCacheSettings settings_;
  const std::shared_ptr<MediaDownloader> downloader_;
  const MediaBudget budget_;
  CountingSemaphore download_permits_{kDownloadPermits};
  SourceLockMap source_locks_;
  MediaIndexPool index_pool_;
  // Serialises the start of the cache and every storing phase.
  FairRwLock maintenance_lock_;
  std::atomic<bool> initialized_{false};
};

// The command body's call: the answer's JSON text, or the kind to answer
// with serialize_media_cache_error.
std::expected<std::string, MediaCacheErrorKind> resolve_media_command(
    MediaCacheService& service, const MediaCacheFolders& folders,
    const sync::MediaCacheRequest& request, std::stop_token stop = {});

}  // namespace qv::media_cache
