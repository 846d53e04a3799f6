/*
 * Runs the media cache service end to end: an address is checked, looked up in the index and, on a
 * miss, fetched through a stub downloader and stored as an object. The fixture has to create the
 * shared database before the first call, because the service does not create it, and it registers
 * one image with the stub. Tests then damage the files, the index or the database between calls
 * and compare hits, download counts and rows. The fixture's helpers read the index through
 * connections of their own, so they see what was committed and not the service's view. The last
 * tests call the lookup, the path text conversion and the lock map directly.
 */
#include "media_cache/media_cache_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "cache_files.h"
#include "core/crypto.h"
#include "image_bytes.h"
#include "index_fixture.h"
#include "media_cache/media_index.h"
#include "media_cache/object_store.h"

namespace qv::media_cache {
namespace {

using namespace test;

// Serves images from memory through the same temporary-file writer the HTTP
// download uses, and counts its calls.
class StubDownloader final : public MediaDownloader {
 public:
  MediaResult<DownloadedImage> download(const url::WhatwgUrl& source, const fs::path& cache_root,
                                        std::stop_token) override {
    // Counted before anything can fail, so failed downloads are included. A count of 0 therefore
    // proves that the service never got this far.
    calls.fetch_add(1);
    // The wait happens before the mutex is taken, so simultaneous downloads would really overlap
    // and not queue up here.
    if (delay.count() > 0) std::this_thread::sleep_for(delay);
    std::string bytes;
    {
      std::lock_guard lock(mutex);
      // A configured failure wins over a registered image and returns before any temporary file
      // exists.
      if (failure) return std::unexpected(*failure);
      const auto found = images.find(source.href());
      if (found == images.end()) return std::unexpected(MediaCacheErrorKind::UnsupportedMedia);
      // The bytes are copied out so that the lock is released before the file is written.
      bytes = found->second;
    }
    auto writer = ImageFileWriter::create(cache_root);
    if (!writer) return std::unexpected(writer.error());
    // A refusal from the writer is passed on unchanged; its temporary file must not be left
    // behind, which DownloadFailuresLeaveNothingBehind checks.
    if (auto appended = writer->append(bytes); !appended) return std::unexpected(appended.error());
    return writer->finish();
  }

  // The address must be given in its serialized form, because download looks it up by
  // source.href(). Serving the same address again replaces the earlier bytes.
  void serve(const std::string& url, std::string bytes) {
    std::lock_guard lock(mutex);
    images[url] = std::move(bytes);
  }

  std::atomic<int> calls{0};
  // Not guarded, so it has to be set before any thread calls the downloader.
  std::chrono::milliseconds delay{0};
  std::mutex mutex;
  std::map<std::string, std::string> images;  // guarded by mutex
  std::optional<MediaCacheErrorKind> failure;  // guarded by mutex
};

// Already in serialized form, so it matches the key that the stub looks up.
constexpr std::string_view kImageUrl = "https://images.example.com/cat.png";

class MediaCacheServiceTest : public ::testing::Test {
 protected:
  // The image is 300 bytes long, the number that later tests expect as byte length and compare
  // with budgets.
  void SetUp() override {
    ASSERT_TRUE(open_shared_database(tree.database));
    stub->serve(std::string(kImageUrl), png_bytes(64, 48, 300));
    make_service();
  }

  // Replaces the service, and with it the connection pool and the start state, while the stub and
  // its call count carry over.
  void make_service(MediaBudget budget = {}) {
    service = std::make_unique<MediaCacheService>(MediaCacheSettings{}, stub, budget);
  }

  // An omitted revision differs from an empty one, hence the optional. Each call builds its own
  // request, so several threads can use this helper at once.
  MediaResult<MediaCacheResolution> resolve(std::string_view url,
                                            std::optional<std::string> revision = std::nullopt) {
    sync::MediaCacheRequest request;
    request.source_url = std::string(url);
    request.cache_revision = std::move(revision);
    return service->resolve_media(folders, request);
  }

  std::size_t entry_count() {
    auto db = open_media_index(tree.database);
    EXPECT_TRUE(db);
    auto stmt = db->prepare("SELECT count(*) FROM media_cache_entries");
    EXPECT_TRUE(stmt && stmt->step());
    return static_cast<std::size_t>(stmt->row().integer(0));
  }

  // The entries' last use, through a connection of the test's own.
  std::vector<std::string> last_uses() {
    auto db = open_media_index(tree.database);
    EXPECT_TRUE(db);
    // Timestamps are stored as text with the largest unit first, so sorting the text sorts by
    // time.
    auto stmt = db->prepare("SELECT last_accessed_at FROM media_cache_entries ORDER BY 1");
    EXPECT_TRUE(stmt);
    std::vector<std::string> out;
    while (true) {
      auto step = stmt->step();
      // Ends the loop on the last row and on an error alike.
      if (!step || *step != storage::StepResult::Row) break;
      out.emplace_back(stmt->row().text(0));
    }
    return out;
  }

  // Rewrites the time of every entry. The age is an SQLite time modifier such as "-6 minutes",
  // relative to now.
  void set_last_use(std::string_view age) {
    auto db = open_media_index(tree.database);
    ASSERT_TRUE(db);
    auto stmt = db->prepare("UPDATE media_cache_entries SET last_accessed_at = datetime('now', ?)");
    ASSERT_TRUE(stmt && stmt->bind_all(age).run());
  }

  CacheTree tree;
  // Copies paths out of the tree, so it has to be declared after it.
  MediaCacheFolders folders{tree.cache_root, tree.database};
  // Shared with the service, so a test can change the images or failures while the service is
  // using the stub.
  std::shared_ptr<StubDownloader> stub = std::make_shared<StubDownloader>();
  std::unique_ptr<MediaCacheService> service;
};

TEST_F(MediaCacheServiceTest, DownloadsOnceThenAnswersFromTheIndex) {
  auto first = resolve(kImageUrl);
  ASSERT_TRUE(first) << media_cache_error_name(first.error());
  EXPECT_FALSE(first->cache_hit);
  EXPECT_EQ(first->media_type, "image/png");
  EXPECT_EQ(first->byte_length, 300u);
  const std::string bytes = png_bytes(64, 48, 300);
  // Computed here independently of the service, to show that the object is named by the SHA-256 of
  // its content and not by its address.
  const std::string hash = *crypto::sha256_hex(crypto::as_bytes(bytes));
  EXPECT_EQ(fs::path(first->path),
            fs::canonical(tree.cache_root) / "objects" / hash.substr(0, 2) / (hash + ".png"));
  EXPECT_EQ(read_file(first->path), bytes);
  EXPECT_TRUE(service->initialized());

  auto second = resolve(kImageUrl);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->cache_hit);
  // The hit has to name the same file, and the count of 1 below shows that the downloader was left
  // alone.
  EXPECT_EQ(second->path, first->path);
  EXPECT_EQ(second->byte_length, 300u);
  EXPECT_EQ(stub->calls.load(), 1);
  // The lock for this source is dropped once the call ends; otherwise the map would grow with each
  // new address.
  EXPECT_EQ(service->source_locks().size(), 0u);

  // The path is inserted without JSON escaping, so this comparison holds only while the test path
  // has no quotes or backslashes.
  EXPECT_EQ(serialize_media_cache_resolution(*second),
            R"({"path":")" + second->path + R"(","cacheHit":true,"mediaType":"image/png",)"
            R"("byteLength":300})");
  // The command form runs the same resolution and returns its serialized text. This third call is
  // a hit as well, so its text equals that of the second.
  auto answer = resolve_media_command(*service, folders, {{kImageUrl.data(), std::nullopt}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, serialize_media_cache_resolution(*second));
}

TEST_F(MediaCacheServiceTest, TenSimultaneousCallsForOneSourceDownloadOnce) {
  // Keeps the first download running long enough for the other threads to arrive while it is still
  // in progress.
  stub->delay = std::chrono::milliseconds(100);
  // Each slot starts as a failure, so a thread that never stored its answer is noticed below.
  std::vector<MediaResult<MediaCacheResolution>> results(10, std::unexpected(
                                                                  MediaCacheErrorKind::Internal));
  {
    // The threads are joined when this block ends, so the results are read only after all of them
    // have finished. The vector is not resized meanwhile, which keeps each thread's reference
    // valid.
    std::vector<std::jthread> threads;
    for (auto& result : results) {
      threads.emplace_back([&] { result = resolve(kImageUrl); });
    }
  }
  int hits = 0;
  for (const auto& result : results) {
    ASSERT_TRUE(result) << media_cache_error_name(result.error());
    hits += result->cache_hit ? 1 : 0;
    EXPECT_EQ(result->path, results.front()->path);
  }
  EXPECT_EQ(stub->calls.load(), 1);
  // One call downloads; the other nine wait for it and then find its entry in the index.
  EXPECT_EQ(hits, 9);
  EXPECT_EQ(entry_count(), 1u);
  EXPECT_EQ(service->source_locks().size(), 0u);
}

TEST_F(MediaCacheServiceTest, KeysFollowTheParsedAddressAndTheRevision) {
  ASSERT_TRUE(resolve(kImageUrl));
  // The same serialization: blanks around it, the host's letter case, an
  // explicit default port.
  for (const std::string_view same : {"  https://images.example.com/cat.png\t",
                                      "https://IMAGES.example.com/cat.png",
                                      "https://images.example.com:443/cat.png"}) {
    auto hit = resolve(same);
    ASSERT_TRUE(hit) << same;
    EXPECT_TRUE(hit->cache_hit) << same;
  }
  EXPECT_EQ(stub->calls.load(), 1);

  // An empty revision is a revision: another key, another download.
  auto empty_revision = resolve(kImageUrl, "");
  ASSERT_TRUE(empty_revision);
  EXPECT_FALSE(empty_revision->cache_hit);
  auto revision = resolve(kImageUrl, "v2");
  ASSERT_TRUE(revision);
  EXPECT_FALSE(revision->cache_hit);
  // One download each for no revision, the empty revision and "v2".
  EXPECT_EQ(stub->calls.load(), 3);
  EXPECT_TRUE(resolve(kImageUrl, "v2")->cache_hit);
  // Three entries, one object.
  EXPECT_EQ(entry_count(), 3u);
  // The stub returns the same bytes each time, so the three entries share one hash and therefore
  // one file.
  EXPECT_EQ(revision->path, empty_revision->path);
}

TEST_F(MediaCacheServiceTest, RequestChecksComeFirst) {
  using K = MediaCacheErrorKind;
  const std::string prefix = "https://images.example.com/";
  // The prefix has 27 characters and the ending 4, so 4065 letters fill the address up to exactly
  // 4096 bytes.
  const std::string long_url = prefix + std::string(4096 - prefix.size() - 4, 'a') + ".png";
  ASSERT_EQ(long_url.size(), 4096u);
  // The longest accepted address needs an image, or its case would fail in the stub instead of
  // succeeding.
  stub->serve(long_url, png_bytes(8, 8));
  struct Case {
    std::string name;
    std::string url;
    std::optional<std::string> revision;
    // Empty means that the call is expected to succeed.
    std::optional<K> failure;
  };
  // Both limits are tested at 4096 and 4097 bytes. The C1 case is U+0085 in UTF-8, whose two bytes
  // each lie above the ASCII control range, so a plain byte check against that range would miss
  // it. The last case breaks two rules at once and shows that an unapproved address is reported
  // before a bad revision.
  const std::vector<Case> cases = {
      {"address of 4096 bytes", long_url, std::nullopt, std::nullopt},
      {"address of 4097 bytes", long_url + "g", std::nullopt, K::InvalidRequest},
      {"blank address", " \t ", std::nullopt, K::InvalidRequest},
      {"control character", "https://images.example.com/a\x01.png", std::nullopt,
       K::InvalidRequest},
      {"C1 control character", "https://images.example.com/a\xC2\x85x.png", std::nullopt,
       K::InvalidRequest},
      {"unparsable address", "not a url", std::nullopt, K::UnsafeSource},
      {"unapproved address", "https://127.0.0.1/a.png", std::nullopt, K::UnsafeSource},
      {"revision of 4096 bytes", long_url, std::string(4096, 'r'), std::nullopt},
      {"revision of 4097 bytes", long_url, std::string(4097, 'r'), K::InvalidRequest},
      {"revision with a tab", std::string(kImageUrl), "v\t1", K::InvalidRequest},
      {"unapproved address with a bad revision", "https://printer.local/a.png", "v\t1",
       K::UnsafeSource},
  };
  for (const Case& c : cases) {
    auto result = resolve(c.url, c.revision);
    if (c.failure) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.failure) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name << ": " << media_cache_error_name(result.error());
    }
  }
}

TEST_F(MediaCacheServiceTest, LocationsMustBeConfiguredAndInPlace) {
  using K = MediaCacheErrorKind;
  // One valid request serves all the calls here, so each failure has to come from the folders.
  sync::MediaCacheRequest request{{std::string(kImageUrl), std::nullopt}};
  EXPECT_EQ(service->resolve_media({std::nullopt, tree.database}, request).error(),
            K::Configuration);
  EXPECT_EQ(service->resolve_media({tree.cache_root, std::nullopt}, request).error(),
            K::Configuration);
  // A database path that fails its own checks is not a location.
  EXPECT_EQ(service->resolve_media({tree.cache_root, tree.temp.path() / "x.db"}, request).error(),
            K::Configuration);
  // In place but never created: the per-call opener does not create it.
  CacheTree other;
  EXPECT_EQ(service->resolve_media({other.cache_root, other.database}, request).error(),
            K::Database);
  // A failed call must not leave a new, empty database behind.
  EXPECT_FALSE(fs::exists(other.database));
  // The locations are checked before any download begins.
  EXPECT_EQ(stub->calls.load(), 0);
}

TEST_F(MediaCacheServiceTest, AnEntryWhoseFileVanishedIsDownloadedAgain) {
  auto first = resolve(kImageUrl);
  ASSERT_TRUE(first);
  // Deletes the object behind the index's back, so the entry still exists but points to nothing.
  fs::remove(first->path);
  auto again = resolve(kImageUrl);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->cache_hit);
  EXPECT_EQ(again->path, first->path);
  EXPECT_TRUE(exists_no_follow(again->path));
  EXPECT_EQ(stub->calls.load(), 2);
  // The new download takes over the old entry's place; a second row for the same key would be
  // wrong.
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(MediaCacheServiceTest, AFileOfAnotherSizeIsNotAHit) {
  auto first = resolve(kImageUrl);
  ASSERT_TRUE(first);
  // Five bytes now stand where the index recorded 300. The size comparison at lookup notices this,
  // and promotion then replaces the file because the sizes differ.
  ASSERT_TRUE(write_file(first->path, "short"));
  auto again = resolve(kImageUrl);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->cache_hit);
  EXPECT_EQ(read_file(again->path), png_bytes(64, 48, 300));
}

TEST_F(MediaCacheServiceTest, TheStartRemovesLeftoverDownloads) {
  const fs::path tmp = tree.cache_root / "tmp";
  const fs::path leftover = tmp / temp_file_name();
  const fs::path foreign = tmp / "notes.txt";
  // Both files are planted before the first call, because the service does its start-up work
  // inside that call and not in its constructor.
  ASSERT_TRUE(write_file(leftover, "half a download"));
  ASSERT_TRUE(write_file(foreign, "not ours"));
  ASSERT_TRUE(resolve(kImageUrl));
  EXPECT_FALSE(exists_no_follow(leftover));
  // The clean-up removes only names of the temporary form, so another file in "tmp" survives.
  EXPECT_TRUE(exists_no_follow(foreign));
}

TEST_F(MediaCacheServiceTest, AFailingStartFailsEveryCallUntilItsCauseIsGone) {
  const fs::path blocker = tree.cache_root / "tmp" / temp_file_name();
  // A directory with a valid temporary name: the clean-up picks it by name but cannot remove it as
  // a file, so the start fails.
  fs::create_directories(blocker);
  // The second round shows that a failed start is not recorded as done; the next call tries again
  // and fails for the same reason.
  for (int i = 0; i < 2; ++i) {
    auto failed = resolve(kImageUrl);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), MediaCacheErrorKind::Storage);
    EXPECT_FALSE(service->initialized());
  }
  EXPECT_EQ(stub->calls.load(), 0);
  fs::remove(blocker);
  // The same service object recovers by itself once the directory is gone.
  auto started = resolve(kImageUrl);
  ASSERT_TRUE(started) << media_cache_error_name(started.error());
  EXPECT_TRUE(service->initialized());
}

TEST_F(MediaCacheServiceTest, DownloadFailuresLeaveNothingBehind) {
  {
    // The stub reads this field under the same mutex.
    std::lock_guard lock(stub->mutex);
    stub->failure = MediaCacheErrorKind::Network;
  }
  auto failed = resolve(kImageUrl);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), MediaCacheErrorKind::Network);
  // No row is written for a download that failed, and the source lock is released on this path
  // too.
  EXPECT_EQ(entry_count(), 0u);
  EXPECT_EQ(service->source_locks().size(), 0u);
  {
    std::lock_guard lock(stub->mutex);
    stub->failure.reset();
  }
  // Not a body the cache takes: the writer removes its file.
  stub->serve(std::string(kImageUrl), "GIF89a" + std::string(100, 'g'));
  // With the injected failure cleared, the error now comes from the image writer refusing a GIF
  // body.
  failed = resolve(kImageUrl);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), MediaCacheErrorKind::UnsupportedMedia);
  EXPECT_EQ(entries_below(tree.cache_root / "tmp"), 0u);
}

TEST_F(MediaCacheServiceTest, AnUnmetBudgetStoresNothing) {
  // The budget is fixed when the service is built, so the fixture's service has to be replaced.
  make_service(MediaBudget{.trigger_bytes = 100, .target_bytes = 90});
  auto failed = resolve(kImageUrl);  // 300 bytes can never fit in 100
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), MediaCacheErrorKind::Storage);
  EXPECT_EQ(entry_count(), 0u);
  // The refusal comes after the image was downloaded, so its temporary file has to be cleaned up
  // as well.
  EXPECT_EQ(entries_below(tree.cache_root / "tmp"), 0u);
  EXPECT_EQ(entries_below(tree.cache_root / "objects"), 0u);
}

TEST_F(MediaCacheServiceTest, AnUnsoundEntryIsDroppedAndDownloadedAgain) {
  ASSERT_TRUE(resolve(kImageUrl));
  {
    auto db = open_media_index(tree.database);
    ASSERT_TRUE(db);
    // Object hashes have to be lower case, so the capitals make the stored entry unusable although
    // its file is intact.
    ASSERT_TRUE(db->exec("UPDATE media_cache_entries SET object_hash = upper(object_hash)"));
  }
  auto again = resolve(kImageUrl);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->cache_hit);
  // The unusable row was replaced and not kept beside the new one.
  EXPECT_EQ(entry_count(), 1u);
}

TEST_F(MediaCacheServiceTest, AHitWritesOnlyOnceItsLastUseIsDue) {
  ASSERT_TRUE(resolve(kImageUrl));
  {
    // Another connection holds the write lock: a hit that has nothing to
    // write answers without waiting for it.
    auto writer = open_media_index(tree.database);
    ASSERT_TRUE(writer);
    // The transaction lives until the block ends. It has to be gone before set_last_use below,
    // which needs the write lock itself.
    auto tx = storage::Transaction::begin(*writer);
    ASSERT_TRUE(tx);
    auto hit = resolve(kImageUrl);
    ASSERT_TRUE(hit) << media_cache_error_name(hit.error());
    EXPECT_TRUE(hit->cache_hit);
  }
  // Due: the hit moves it, through the connection the service kept from
  // the calls before, which sees the change made meanwhile.
  ASSERT_GE(service->index_pool().idle_count(), 1u);
  // Six minutes is just over the five-minute limit, so the next hit is due to write. Moving the
  // stored time back also makes the change visible without sleeping.
  set_last_use("-6 minutes");
  const auto stale = last_uses();
  ASSERT_TRUE(resolve(kImageUrl));
  const auto moved = last_uses();
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_GT(moved, stale);
  // Four minutes is within the limit, so the hit has to leave the stored time exactly as it is.
  set_last_use("-4 minutes");
  const auto recent = last_uses();
  ASSERT_TRUE(resolve(kImageUrl));
  EXPECT_EQ(last_uses(), recent);
}

TEST_F(MediaCacheServiceTest, AKeptConnectionNeverOutlivesItsDatabaseFile) {
  using K = MediaCacheErrorKind;
  ASSERT_TRUE(resolve(kImageUrl));
  // The rest of the test depends on a connection being kept; without one, each call would simply
  // open the path afresh.
  ASSERT_EQ(service->index_pool().idle_count(), 1u);
  const fs::path aside = tree.temp.path() / "aside.db";
  // On POSIX systems an open file survives a rename, so the kept connection could still read the
  // old database under its new name.
  fs::rename(tree.database, aside);

  // A link or a directory in the file's place: the path check refuses the
  // call, whatever the service kept.
  ASSERT_EQ(::symlink(aside.c_str(), tree.database.c_str()), 0);
  // The link leads to the real, working database and is still refused, because the path itself has
  // to be a regular file.
  EXPECT_EQ(resolve(kImageUrl).error(), K::Configuration);
  fs::remove(tree.database);
  fs::create_directory(tree.database);
  EXPECT_EQ(resolve(kImageUrl).error(), K::Configuration);
  // Nothing in its place: the call fails as opening the path would, instead
  // of answering from the file that went.
  fs::remove(tree.database);
  EXPECT_EQ(resolve(kImageUrl).error(), K::Database);

  fs::rename(aside, tree.database);
  auto back = resolve(kImageUrl);
  ASSERT_TRUE(back) << media_cache_error_name(back.error());
  // With the original file back in place, its entries count again and nothing needs downloading.
  EXPECT_TRUE(back->cache_hit);

  // Another database in its place: its answer, not the old file's.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(tree.database.string() + suffix);
  // The old side files have to be gone by now: SQLite finds "-wal" by name, so a leftover one
  // would be taken to belong to the new database.
  ASSERT_TRUE(open_shared_database(tree.database));
  auto fresh = resolve(kImageUrl);
  ASSERT_TRUE(fresh) << media_cache_error_name(fresh.error());
  EXPECT_FALSE(fresh->cache_hit);
  // The first call and this one. The object file was still on disk, but without a row in the new
  // index that does not count as a hit.
  EXPECT_EQ(stub->calls.load(), 2);
}

TEST_F(MediaCacheServiceTest, OnlyASucceededCallGivesItsConnectionBack) {
  {
    std::lock_guard lock(stub->mutex);
    stub->failure = MediaCacheErrorKind::Network;
  }
  ASSERT_FALSE(resolve(kImageUrl));
  // A connection that took part in a failed call is dropped and not reused, so whatever state the
  // failure left in it cannot reach a later call.
  EXPECT_EQ(service->index_pool().idle_count(), 0u);
  {
    std::lock_guard lock(stub->mutex);
    stub->failure.reset();
  }
  ASSERT_TRUE(resolve(kImageUrl));
  EXPECT_EQ(service->index_pool().idle_count(), 1u);
}

// ---- Lookup ---------------------------------------------------------------------------

using LookupTest = IndexFixture;

TEST_F(LookupTest, AHitMovesItsLastUseAtMostEveryFiveMinutes) {
  const std::string hash = hash_with_prefix("ab");
  const fs::path file = put_object(hash, "webp", 40);
  // Two entries share one object and differ only in age, so any difference in behaviour comes from
  // the last use: ten minutes is past the five-minute limit and two minutes is not.
  add_entry(key_of('1'), hash, "webp", 40, "-10 minutes");
  add_entry(key_of('2'), hash, "webp", 40, "-2 minutes");
  const auto before_recent = last_accessed(key_of('2'));
  const auto before_old = last_accessed(key_of('1'));

  auto hit = lookup_media_entry(*db, tree.cache_root, key_of('1'));
  // Tests both layers: the lookup succeeded, and it found an entry.
  ASSERT_TRUE(hit && *hit);
  EXPECT_EQ((*hit)->path, file);
  EXPECT_EQ((*hit)->media_type, "image/webp");
  EXPECT_EQ((*hit)->byte_length, 40u);
  EXPECT_EQ(build_hit_resolution(**hit),
            (MediaCacheResolution{file.string(), true, "image/webp", 40}));
  EXPECT_GT(last_accessed(key_of('1')), before_old);

  ASSERT_TRUE(lookup_media_entry(*db, tree.cache_root, key_of('2')));
  EXPECT_EQ(last_accessed(key_of('2')), before_recent);
  // An unknown key is an ordinary miss and not an error.
  EXPECT_EQ(lookup_media_entry(*db, tree.cache_root, key_of('3')),
            MediaResult<std::optional<MediaLookupHit>>(std::nullopt));
}

TEST_F(LookupTest, UnusableEntriesAreDroppedAndTheirFilesLeft) {
  const std::string hash = hash_with_prefix("cd");
  const fs::path file = put_object(hash, "png", 40);
  struct Case {
    std::string name;
    std::string update;  // applied to a fresh sound entry
  };
  // Each update spoils one column of an otherwise sound entry: 41 against a real file of 40 bytes,
  // for example, or an extension for which no file was stored.
  const std::vector<Case> cases = {
      {"hash in capitals", "UPDATE media_cache_entries SET object_hash = upper(object_hash)"},
      {"media type of another format", "UPDATE media_cache_entries SET media_type = 'image/gif'"},
      {"length of another size", "UPDATE media_cache_entries SET byte_length = 41"},
      {"extension without a file", "UPDATE media_cache_entries SET extension = 'jpg'"},
  };
  for (const Case& c : cases) {
    // The table's checks would refuse some of these values outright.
    ASSERT_TRUE(db->exec("PRAGMA ignore_check_constraints = ON"));
    add_entry(key_of('1'), hash, "png", 40);
    ASSERT_TRUE(db->exec(c.update)) << c.name;
    // An unusable entry looks like a miss to the caller, which can then download the image again.
    EXPECT_EQ(lookup_media_entry(*db, tree.cache_root, key_of('1')),
              MediaResult<std::optional<MediaLookupHit>>(std::nullopt))
        << c.name;
    EXPECT_TRUE(keys().empty()) << c.name;
    // Only the row goes. Other entries may share the same object, so a lookup must not delete the
    // file.
    EXPECT_TRUE(exists_no_follow(file)) << c.name;
  }
}

TEST(MediaCacheResolutionTest, PathTextReplacesBytesThatAreNotUtf8) {
  // The lone byte E9 is not valid UTF-8 before a slash and becomes U+FFFD, written EF BF BD, while
  // C3 A9 is a complete character and stays. Text changed like this no longer spells the file's
  // real name.
  const MediaLookupHit raw{std::string(64, 'a'), "png", "image/png",
                           fs::path(std::string("/data/caf\xE9/\xC3\xA9/x.png")), 5};
  EXPECT_EQ(build_hit_resolution(raw).path, "/data/caf\xEF\xBF\xBD/\xC3\xA9/x.png");
}

TEST(SourceLockMapTest, OneLockPerKeyWhileInUse) {
  SourceLockMap map;
  auto a = map.acquire_source_lock("a");
  auto again = map.acquire_source_lock("a");
  auto b = map.acquire_source_lock("b");
  ASSERT_TRUE(a && again && b);
  // The same key yields the same lock, which is what makes simultaneous calls for one source wait
  // for each other.
  EXPECT_EQ(a->get(), again->get());
  EXPECT_NE(a->get(), b->get());
  // Not the last handle: the entry stays for the other holder.
  map.release_source_lock("a", *again);
  // Two entries remain, "a" and "b", because the first handle for "a" is still held.
  EXPECT_EQ(map.size(), 2u);
  map.release_source_lock("a", *a);
  EXPECT_EQ(map.size(), 1u);
  // A handle dropped without release leaves a dead entry, purged by the
  // next acquisition.
  b->reset();
  // At this point the map holds only the dead entry for "b". Acquiring "c" removes it and adds
  // one, so the size stays at 1 where it would otherwise reach 2.
  auto c = map.acquire_source_lock("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(map.size(), 1u);
}

}  // namespace
}  // namespace qv::media_cache
