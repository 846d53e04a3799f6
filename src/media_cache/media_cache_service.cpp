#include "media_cache/media_cache_service.h"

#include <utility>

#include "core/crypto.h"
#include "core/json.h"
#include "core/text.h"
#include "media_cache/approval.h"
#include "media_cache/media_index.h"
#include "media_cache/object_store.h"
#include "storage/storage_usage.h"

namespace qv::media_cache {

namespace fs = std::filesystem;

namespace {

constexpr auto kDatabase = MediaCacheErrorKind::Database;
constexpr auto kInternal = MediaCacheErrorKind::Internal;

// The last column tells whether the touch below is due, so a hit whose
// access time is recent enough runs no UPDATE: even one that matches no row
// takes the database's write lock, and hits would queue behind each other
// on it.
constexpr std::string_view kLookupSql =
    "SELECT object_hash, extension, media_type, byte_length,\n"
    "             last_accessed_at < datetime('now', '-5 minutes')\n"
    "             FROM media_cache_entries WHERE source_key = ?";
// The access time moves at most once every five minutes, so a page full of
// hits does not turn into a write per image. The condition is the lookup's,
// repeated, so a second hit that raced past the same due lookup changes
// nothing.
constexpr std::string_view kTouchSql =
    "UPDATE media_cache_entries SET last_accessed_at = CURRENT_TIMESTAMP\n"
    "             WHERE source_key = ?\n"
    "               AND last_accessed_at < datetime('now', '-5 minutes')";
constexpr std::string_view kUpsertSql =
    "INSERT INTO media_cache_entries (\n"
    "               source_key, object_hash, extension, media_type, byte_length,\n"
    "               created_at, last_accessed_at\n"
    "             ) VALUES (?, ?, ?, ?, ?, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)\n"
    "             ON CONFLICT(source_key) DO UPDATE SET\n"
    "               object_hash = excluded.object_hash,\n"
    "               extension = excluded.extension,\n"
    "               media_type = excluded.media_type,\n"
    "               byte_length = excluded.byte_length,\n"
    "               last_accessed_at = CURRENT_TIMESTAMP";

bool is_lower_hex_text(std::string_view text, std::size_t size) {
  if (text.size() != size) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool is_known_extension(std::string_view extension) {
  return extension == "png" || extension == "jpg" || extension == "webp";
}

bool is_known_media_type(std::string_view media_type) {
  return media_type == "image/png" || media_type == "image/jpeg" || media_type == "image/webp";
}

// The path's bytes as UTF-8 text (bytes that are not UTF-8 as U+FFFD).
std::string lossy_path_text(const fs::path& path) { return text::replace_invalid_utf8(path.native()); }

// Holds one source's lock for a resolve and gives everything back on every
// way out: the lock, then the map entry, then the handle.
class SourceLockScope {
 public:
  SourceLockScope(SourceLockMap& map, std::string_view key, SourceLockMap::Handle handle)
      : map_(map), key_(key), handle_(std::move(handle)) {}
  SourceLockScope(const SourceLockScope&) = delete;
  SourceLockScope& operator=(const SourceLockScope&) = delete;
  ~SourceLockScope() { release(); }

  FairRwLock& lock() { return *handle_; }
  void hold(FairRwLock::Guard guard) { guard_ = std::move(guard); }
  void release() noexcept {
    guard_.release();
    if (handle_) map_.release_source_lock(key_, handle_);
  }

 private:
  SourceLockMap& map_;
  std::string_view key_;
  SourceLockMap::Handle handle_;
  FairRwLock::Guard guard_;
};

}  // namespace

// ---- Folders and answers --------------------------------------------------------

MediaCacheFolders media_cache_folders(const storage::AppDataFolders& folders) {
  return MediaCacheFolders{
      .cache_root = storage::media_cache_root(folders),
      .shared_database = storage::shared_database_path(folders),
  };
}

std::string serialize_media_cache_resolution(const MediaCacheResolution& resolution) {
  json::Writer w;
  w.begin_object()
      .member("path", resolution.path)
      .member("cacheHit", resolution.cache_hit)
      .member("mediaType", resolution.media_type)
      .member("byteLength", resolution.byte_length)
      .end_object();
  return w.take();
}

MediaCacheResolution build_hit_resolution(const MediaLookupHit& hit) {
  return MediaCacheResolution{
      .path = lossy_path_text(hit.path),
      .cache_hit = true,
      .media_type = hit.media_type,
      .byte_length = hit.byte_length,
  };
}

// ---- Source key and lookup ----------------------------------------------------------

MediaResult<std::string> media_source_key(const url::WhatwgUrl& source,
                                          const std::optional<std::string>& cache_revision) {
  std::string message = source.href();
  if (cache_revision) {
    if (cache_revision->size() > kMaxCacheRevisionBytes || text::has_control(*cache_revision)) {
      return std::unexpected(MediaCacheErrorKind::InvalidRequest);
    }
    // The zero byte keeps "no revision" apart from an empty one, and a
    // revision apart from address text (which never holds a zero byte).
    message.push_back('\0');
    message += *cache_revision;
  }
  auto digest = crypto::sha256_hex(crypto::as_bytes(message));
  if (!digest) return std::unexpected(kInternal);
  return std::move(*digest);
}

MediaResult<std::optional<MediaLookupHit>> lookup_media_entry(storage::Database& db,
                                                              const fs::path& cache_root,
                                                              std::string_view source_key) {
  MediaLookupHit hit;
  std::int64_t byte_length = 0;
  bool touch_due = false;
  {
    auto stmt = db.prepare_cached(kLookupSql);
    if (!stmt) return std::unexpected(kDatabase);
    auto step = stmt->bind_all(source_key).step();
    if (!step) return std::unexpected(kDatabase);
    if (*step == storage::StepResult::Done) return std::nullopt;
    const storage::Row row = stmt->row();
    using storage::ColumnType;
    if (row.type(0) != ColumnType::Text || row.type(1) != ColumnType::Text ||
        row.type(2) != ColumnType::Text || row.type(3) != ColumnType::Integer) {
      return std::unexpected(kDatabase);
    }
    hit.object_hash = row.text(0);
    hit.extension = row.text(1);
    hit.media_type = row.text(2);
    byte_length = row.integer(3);
    // NULL (nothing to compare) is not due: the UPDATE would match nothing
    // then either.
    touch_due = row.type(4) == ColumnType::Integer && row.integer(4) != 0;
  }

  auto drop = [&]() -> MediaResult<std::optional<MediaLookupHit>> {
    if (auto deleted = delete_media_entry(db, source_key); !deleted) {
      return std::unexpected(deleted.error());
    }
    return std::nullopt;
  };
  if (!is_lower_hex_text(hit.object_hash, 64) || !is_known_extension(hit.extension) ||
      !is_known_media_type(hit.media_type) || byte_length < 1 ||
      static_cast<std::uint64_t>(byte_length) > kMaxImageBytes) {
    return drop();
  }
  hit.byte_length = static_cast<std::uint64_t>(byte_length);

  auto object = stat_object_file(cache_root, hit.object_hash, hit.extension);
  if (!object) return std::unexpected(object.error());
  if (!*object || (*object)->size != hit.byte_length) return drop();
  hit.path = std::move((*object)->path);

  if (touch_due) {
    auto touch = db.prepare_cached(kTouchSql);
    if (!touch || !touch->bind_all(source_key).run()) return std::unexpected(kDatabase);
  }
  return std::optional<MediaLookupHit>(std::move(hit));
}

// ---- Source lock map ----------------------------------------------------------------

MediaResult<SourceLockMap::Handle> SourceLockMap::acquire_source_lock(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!locks_.empty()) {
    std::erase_if(locks_, [](const auto& entry) { return entry.second.expired(); });
  }
  auto found = locks_.find(key);
  if (found != locks_.end()) {
    if (Handle live = found->second.lock()) return live;
  }
  auto fresh = std::make_shared<FairRwLock>();
  if (found != locks_.end()) {
    found->second = fresh;
  } else {
    locks_.emplace(std::string(key), fresh);
  }
  return fresh;
}

void SourceLockMap::release_source_lock(std::string_view key, Handle& handle) {
  if (!handle) return;
  {
    // Checked under the map's lock: only acquire_source_lock makes new
    // strong handles, and it does so under this lock, so a count of one
    // here cannot grow before the entry is gone.
    std::lock_guard lock(mutex_);
    if (handle.use_count() == 1) {
      auto found = locks_.find(key);
      if (found != locks_.end() && !found->second.owner_before(handle) &&
          !handle.owner_before(found->second)) {
        locks_.erase(found);
      }
    }
  }
  handle.reset();
}

std::size_t SourceLockMap::size() const {
  std::lock_guard lock(mutex_);
  return locks_.size();
}

// ---- The service ---------------------------------------------------------------------

MediaCacheService::MediaCacheService(MediaCacheSettings settings,
                                     std::shared_ptr<MediaDownloader> downloader,
                                     MediaBudget budget)
    : settings_(std::move(settings)), downloader_(std::move(downloader)), budget_(budget) {}

std::expected<std::shared_ptr<MediaCacheService>, http::HttpError> MediaCacheService::create(
    MediaCacheSettings settings, const MediaClientOptions& client_options) {
  auto client = build_media_http_client(client_options);
  if (!client) return std::unexpected(std::move(client).error());
  auto downloader = std::make_shared<HttpMediaDownloader>(std::move(*client), settings);
  return std::make_shared<MediaCacheService>(std::move(settings), std::move(downloader));
}

MediaResult<void> MediaCacheService::start_cache(storage::Database& db, const fs::path& cache_root,
                                                 std::stop_token stop) {
  auto guard = maintenance_lock_.lock_exclusive(std::move(stop));
  if (!guard) return std::unexpected(kInternal);
  // Another call may have finished the start while this one waited.
  if (initialized()) return {};

  auto root = prepare_cache_root(cache_root);
  if (!root) return std::unexpected(root.error());
  if (auto tmp = ensure_directory_chain(*root, kTempDirectory); !tmp) {
    return std::unexpected(tmp.error());
  }
  // Downloads left behind by an earlier process (a crash, or a failed
  // storing phase). Nothing in this process downloads before the start has
  // succeeded, so none of these is in use.
  auto names = list_cache_directory(*root, kTempDirectory);
  if (!names) return std::unexpected(MediaCacheErrorKind::Storage);
  for (const std::string& name : *names) {
    if (!text::is_valid_utf8(name) || !is_temp_file_name(name)) continue;
    const fs::path path = *root / kTempDirectory / name;
    if (auto checked = check_cache_file(*root, path); !checked) {
      return std::unexpected(checked.error());
    }
    if (auto removed = remove_cache_file(*root, path); !removed) return removed;
  }

  if (auto done = prune_idle_media_entries(db); !done) return done;
  if (auto done = reconcile_media_objects(db, cache_root); !done) return done;
  if (auto done = enforce_media_budget(db, cache_root, 0, false, budget_); !done) return done;
  if (auto done = reconcile_media_objects(db, cache_root); !done) return done;
  initialized_.store(true, std::memory_order_release);
  return {};
}

MediaResult<fs::path> MediaCacheService::store_download(storage::Database& db,
                                                        const fs::path& cache_root,
                                                        const DownloadedImage& image,
                                                        std::string_view source_key) {
  // A failure of these two leaves the download in "tmp" for the next start
  // of the cache.
  if (auto done = prune_idle_media_entries(db); !done) return std::unexpected(done.error());
  if (auto done = reconcile_media_objects(db, cache_root); !done) {
    return std::unexpected(done.error());
  }

  auto give_up = [&](MediaCacheErrorKind kind) -> MediaResult<fs::path> {
    (void)remove_temp_file(cache_root, image.temp_path);
    (void)reconcile_media_objects(db, cache_root);
    return std::unexpected(kind);
  };
  auto existing = stat_object_file(cache_root, image.object_hash, image.extension);
  if (!existing) return give_up(existing.error());
  // The same bytes already stored take no more room.
  const std::uint64_t incoming =
      *existing && (*existing)->size == image.byte_length ? 0 : image.byte_length;
  if (auto within = enforce_media_budget(db, cache_root, incoming, true, budget_); !within) {
    return give_up(within.error());
  }

  auto object = promote_temp_file(cache_root, image);
  if (!object) {
    (void)remove_temp_file(cache_root, image.temp_path);
    return std::unexpected(object.error());
  }

  auto upsert = db.prepare_cached(kUpsertSql);
  if (!upsert || !upsert
                      ->bind_all(source_key, image.object_hash, image.extension,
                                 image.media_type, static_cast<std::int64_t>(image.byte_length))
                      .run()) {
    // The object without an entry is the reconciliation's to remove.
    (void)reconcile_media_objects(db, cache_root);
    return std::unexpected(kDatabase);
  }
  if (auto done = reconcile_media_objects(db, cache_root); !done) {
    return std::unexpected(done.error());
  }
  return object;
}

MediaResult<MediaCacheResolution> MediaCacheService::resolve_media(
    const MediaCacheFolders& folders, const sync::MediaCacheRequest& request,
    std::stop_token stop) {
  // 1-3: the address, its approval and the key.
  const std::string_view address = text::trim(request.source_url);
  if (address.empty() || address.size() > kMaxSourceUrlBytes || text::has_control(address)) {
    return std::unexpected(MediaCacheErrorKind::InvalidRequest);
  }
  const auto source = url::parse_whatwg_url(address);
  if (!source || !approve_media_source(*source, settings_)) {
    return std::unexpected(MediaCacheErrorKind::UnsafeSource);
  }
  auto key = media_source_key(*source, request.cache_revision);
  if (!key) return std::unexpected(key.error());

  // 4-5: locations and this call's index connection.
  if (!folders.cache_root) return std::unexpected(MediaCacheErrorKind::Configuration);
  const auto database_path = checked_shared_database_path(folders.shared_database);
  if (!database_path) return std::unexpected(MediaCacheErrorKind::Configuration);
  auto index = index_pool_.acquire(*database_path);
  if (!index) return std::unexpected(index.error());
  auto resolved = resolve_with_index(index->db(), *folders.cache_root, *source, *key, stop);
  // Only a connection whose call went through is kept: after a failure its
  // state is not worth trusting.
  if (resolved) index_pool_.give_back(std::move(*index));
  return resolved;
}

MediaResult<MediaCacheResolution> MediaCacheService::resolve_with_index(
    storage::Database& db, const fs::path& cache_root, const url::WhatwgUrl& source,
    const std::string& key, std::stop_token stop) {
  // 6: the start of the cache, once per process.
  if (!initialized()) {
    if (auto started = start_cache(db, cache_root, stop); !started) {
      return std::unexpected(started.error());
    }
  }

  // 7: a hit needs no lock.
  auto first = lookup_media_entry(db, cache_root, key);
  if (!first) return std::unexpected(first.error());
  if (*first) return build_hit_resolution(**first);

  // 8-9: one call per source from here on; a call that waited finds the
  // entry the one before it stored.
  auto handle = source_locks_.acquire_source_lock(key);
  if (!handle) return std::unexpected(handle.error());
  SourceLockScope source_lock(source_locks_, key, std::move(*handle));
  auto source_guard = source_lock.lock().lock_exclusive(stop);
  if (!source_guard) return std::unexpected(kInternal);
  source_lock.hold(std::move(*source_guard));
  auto second = lookup_media_entry(db, cache_root, key);
  if (!second) return std::unexpected(second.error());
  if (*second) return build_hit_resolution(**second);

  // 10-11: the download, at most four at once.
  auto permit = download_permits_.acquire(stop);
  if (!permit) return std::unexpected(kInternal);
  auto downloaded = downloader_->download(source, cache_root, stop);
  if (!downloaded) return std::unexpected(downloaded.error());
  permit->release();

  // 12-13: the storing phase, one at a time and never during maintenance.
  auto maintenance = maintenance_lock_.lock_exclusive(stop);
  if (!maintenance) {
    (void)remove_temp_file(cache_root, downloaded->temp_path);
    return std::unexpected(kInternal);
  }
  auto stored = store_download(db, cache_root, *downloaded, key);
  source_lock.release();
  maintenance->release();
  if (!stored) return std::unexpected(stored.error());
  return MediaCacheResolution{
      .path = lossy_path_text(*stored),
      .cache_hit = false,
      .media_type = downloaded->media_type,
      .byte_length = downloaded->byte_length,
  };
}

std::expected<std::string, MediaCacheErrorKind> resolve_media_command(
    MediaCacheService& service, const MediaCacheFolders& folders,
    const sync::MediaCacheRequest& request, std::stop_token stop) {
  auto resolved = service.resolve_media(folders, request, std::move(stop));
  if (!resolved) return std::unexpected(resolved.error());
  return serialize_media_cache_resolution(*resolved);
}

}  // namespace qv::media_cache
