/*
 * Maintenance of the media cache is checked here by planting index rows and object files
 * separately, so that the two can be made to disagree, then running one maintenance call and
 * comparing the keys left in the index with the files left on disk. Rows carry a backdated last
 * use, which decides what expires and what is evicted first. Pruning changes rows only,
 * reconciliation brings rows and files into line, and the budget call removes both for the objects
 * it evicts. Tests share nothing with each other, since each gets its own tree and database from
 * the fixture.
 */
#include "media_cache/maintenance.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "index_fixture.h"

namespace qv::media_cache {
namespace {

using namespace test;

using MaintenanceTest = IndexFixture;

// The ages sit on both sides of the expiry limit: 31 days is idle, 29 days is not. The second
// object is named by an expired and a live entry, which shows that expiry is judged per entry
// while a file stays as long as one entry names it.
TEST_F(MaintenanceTest, IdleEntriesExpireAndTheirFilesFollowUnlessStillNamed) {
  const std::string lone = hash_with_prefix("aa");
  const std::string shared = hash_with_prefix("bb");
  const fs::path lone_file = put_object(lone, "png", 10);
  const fs::path shared_file = put_object(shared, "png", 20);
  add_entry(key_of('1'), lone, "png", 10, "-31 days");
  add_entry(key_of('2'), shared, "png", 20, "-31 days");
  add_entry(key_of('3'), shared, "png", 20, "-29 days");

  ASSERT_TRUE(prune_idle_media_entries(*db));
  EXPECT_EQ(keys(), (std::vector<std::string>{key_of('3')}));
  EXPECT_TRUE(exists_no_follow(lone_file));  // files are the reconciliation's

  // Key 3 is the only row left, so the first file has no name in the index and goes, while the
  // second is still named.
  ASSERT_TRUE(reconcile_media_objects(*db, tree.cache_root));
  EXPECT_FALSE(exists_no_follow(lone_file));
  EXPECT_TRUE(exists_no_follow(shared_file));
}

TEST_F(MaintenanceTest, ReconciliationMakesEntriesAndFilesAgree) {
  const std::string sized = hash_with_prefix("a1");
  const std::string shared = hash_with_prefix("b2");
  const std::string orphan = hash_with_prefix("c3");
  const std::string missing = hash_with_prefix("d4");
  const fs::path sized_file = put_object(sized, "png", 1000);
  const fs::path shared_file = put_object(shared, "webp", 500);
  const fs::path orphan_file = put_object(orphan, "jpg", 30);
  // A file of 1,000 bytes recorded as 1,001: the entry goes, and the file
  // with it since nothing else names it.
  add_entry(key_of('1'), sized, "png", 1001);
  // Two entries of one object, one of them with a wrong length.
  add_entry(key_of('2'), shared, "webp", 500);
  // The file has 500 bytes, so the entry saying 499 is dropped alone; the entry of key 2 matches
  // and keeps the file.
  add_entry(key_of('3'), shared, "webp", 499);
  // No file at all, and a file of another extension than recorded.
  add_entry(key_of('4'), missing, "png", 7);
  // The hash has a file, but as ".jpg", and the entry says "png". Hash and extension together name
  // an object, so the entry counts as having no file and the file as having no entry, and both go.
  add_entry(key_of('5'), orphan, "png", 30);
  // Values the table allows but no sound entry has.
  add_entry(std::string(64, 'A'), shared, "webp", 500);

  // Files that do not follow the object layout are never touched.
  const std::vector<fs::path> foreign = {
      root / "objects" / "e5" / (hash_with_prefix("E5") + ".png"),
      root / "objects" / "e5" / (hash_with_prefix("e5") + ".jpeg"),
      root / "objects" / "e5" / (hash_with_prefix("f6") + ".png"),
      root / "objects" / "e5" / "notes.txt",
      root / "objects" / (hash_with_prefix("e5") + ".png"),
      root / "objects" / "zz" / (hash_with_prefix("zz") + ".png"),
      root / "objects" / "E5" / (hash_with_prefix("e5") + ".png"),
  };
  // The names break the layout in different ways: uppercase digits in the hash or folder, an
  // extension spelled "jpeg", a folder that differs from the hash's first two digits, a folder
  // that is not hexadecimal, a file directly under "objects".
  for (const fs::path& file : foreign) ASSERT_TRUE(write_file(file, "foreign"));

  ASSERT_TRUE(reconcile_media_objects(*db, tree.cache_root));
  EXPECT_EQ(keys(), (std::vector<std::string>{key_of('2')}));
  EXPECT_FALSE(exists_no_follow(sized_file));
  EXPECT_TRUE(exists_no_follow(shared_file));
  EXPECT_FALSE(exists_no_follow(orphan_file));
  for (const fs::path& file : foreign) EXPECT_EQ(read_file(file), "foreign") << file;
}

// Having no object files is a valid state, not an error: the call succeeds, every row goes for
// want of its file, and the "objects" folder is there afterwards.
TEST_F(MaintenanceTest, AnEmptyObjectStoreDropsEveryEntry) {
  add_entry(key_of('1'), hash_with_prefix("aa"), "png", 10);
  add_entry(key_of('2'), hash_with_prefix("bb"), "jpg", 10);
  ASSERT_TRUE(reconcile_media_objects(*db, tree.cache_root));
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(fs::is_directory(root / "objects"));
}

// Reconciliation must look at the whole tree before it deletes anything. The row without a file
// and the file without a row are both things a successful run would remove, so either one
// vanishing shows that work began before the bad entry was noticed.
TEST_F(MaintenanceTest, AnUnsafeEntryStopsTheReconciliationBeforeAnyChange) {
  const std::string hash = hash_with_prefix("aa");
  const fs::path orphan = put_object(hash_with_prefix("bb"), "png", 5);
  add_entry(key_of('1'), hash_with_prefix("cc"), "png", 5);  // no file: would go
  struct Case {
    std::string name;
    std::function<void()> plant;
  };
  // Every case plants below "objects/aa" and nowhere else in the cache, so one removal undoes it.
  // An ASSERT inside these lambdas leaves only the lambda; the loop goes on to its own checks.
  const std::vector<Case> cases = {
      {"a directory named like an object",
       [&] { fs::create_directories(root / "objects" / "aa" / (hash + ".png")); }},
      {"a link named like an object",
       [&] {
         fs::create_directories(root / "objects" / "aa");
         ASSERT_TRUE(write_file(tree.outside / "x", "outside"));
         ASSERT_EQ(::symlink((tree.outside / "x").c_str(),
                             (root / "objects" / "aa" / (hash + ".png")).c_str()),
                   0);
       }},
      {"a link as a two-digit directory",
       [&] { ASSERT_EQ(::symlink(tree.outside.c_str(), (root / "objects" / "aa").c_str()), 0); }},
      {"a link to a directory named like an object",
       [&] {
         fs::create_directories(root / "objects" / "aa");
         ASSERT_EQ(::symlink(tree.outside.c_str(),
                             (root / "objects" / "aa" / (hash + ".png")).c_str()),
                   0);
       }},
      {"a dangling link as a two-digit directory",
       [&] {
         ASSERT_EQ(::symlink((tree.outside / "gone").c_str(), (root / "objects" / "aa").c_str()),
                   0);
       }},
      {"a file as a two-digit directory",
       [&] { ASSERT_TRUE(write_file(root / "objects" / "aa", "not a folder")); }},
      // Neither may be opened to be examined: an open would wait for a
      // writer that never comes.
      {"a pipe as a two-digit directory",
       [&] { ASSERT_EQ(::mkfifo((root / "objects" / "aa").c_str(), 0600), 0); }},
      {"a pipe named like an object",
       [&] {
         fs::create_directories(root / "objects" / "aa");
         ASSERT_EQ(::mkfifo((root / "objects" / "aa" / (hash + ".png")).c_str(), 0600), 0);
       }},
  };
  // Written before the loop because the check at the end of each round reads it, also in cases
  // that do not create it themselves.
  ASSERT_TRUE(write_file(tree.outside / "x", "outside"));
  for (const Case& c : cases) {
    c.plant();
    EXPECT_EQ(reconcile_media_objects(*db, tree.cache_root),
              MediaResult<void>(std::unexpected(MediaCacheErrorKind::Storage)))
        << c.name;
    EXPECT_EQ(keys().size(), 1u) << c.name;
    EXPECT_TRUE(exists_no_follow(orphan)) << c.name;
    // Needed before the next case, whose link or pipe could not be created over an existing name.
    // remove_all deletes a link itself and does not follow it, so the outside folder keeps its
    // file.
    fs::remove_all(root / "objects" / "aa");
    EXPECT_EQ(read_file(tree.outside / "x"), "outside") << c.name;
  }
}

// Budgets in bytes instead of mebibytes: 512 and 448 stand for 512 MiB and
// 448 MiB.
constexpr MediaBudget kSmallBudget{.trigger_bytes = 512, .target_bytes = 448};

// Index i ties everything together: key digit i, a hash starting with "a" and i, and the i-th age.
// At 510 bytes the cache is two below the trigger, so a small incoming size decides whether
// eviction starts.
class MediaBudgetTest : public IndexFixture {
 protected:
  // Five objects of 102 bytes (510 in all), the first used longest ago.
  void fill_510(const std::string& newest_age) {
    const std::vector<std::string> ages = {"-50 minutes", "-40 minutes", "-30 minutes",
                                           "-20 minutes", newest_age};
    for (std::size_t i = 0; i < ages.size(); ++i) {
      const std::string hash = hash_with_prefix(std::string("a") + char('0' + i));
      put_object(hash, "png", 102);
      add_entry(key_of(char('0' + i)), hash, "png", 102, ages[i]);
      hashes.push_back(hash);
    }
  }

  // Rebuilds the path the way put_object does. Valid only for i below the number of objects
  // fill_510 has made.
  bool stored(std::size_t i) {
    return exists_no_follow(root / "objects" / hashes[i].substr(0, 2) / (hashes[i] + ".png"));
  }

  std::vector<std::string> hashes;
};

TEST_F(MediaBudgetTest, EvictsLeastRecentlyUsedDownToTheTargetLessTheIncoming) {
  fill_510("-10 seconds");
  // 510 + 8 passes 512: down to 440 (448 - 8), so the oldest object goes.
  ASSERT_TRUE(enforce_media_budget(*db, tree.cache_root, 8, false, kSmallBudget));
  // One eviction is enough: 510 - 102 = 408, which is within 440.
  EXPECT_EQ(keys().size(), 4u);
  EXPECT_FALSE(stored(0));
  for (std::size_t i = 1; i < 5; ++i) EXPECT_TRUE(stored(i)) << i;

  // 408 + 204 passes 512: down to 448 - 204 = 244, so two more go.
  ASSERT_TRUE(enforce_media_budget(*db, tree.cache_root, 204, false, kSmallBudget));
  // 408 - 102 = 306 is still above 244, and 306 - 102 = 204 is within it, so objects 1 and 2 go.
  EXPECT_EQ(keys(), (std::vector<std::string>{key_of('3'), key_of('4')}));
  EXPECT_FALSE(stored(1));
  EXPECT_FALSE(stored(2));
}

// With the idle-only flag set, objects used 1 to 5 minutes ago may not be evicted. The call then
// cannot get from 510 down to 440, and it reports failure with all rows kept.
TEST_F(MediaBudgetTest, IdleOnlySparesRecentObjectsAndFailsWhenNothingIsEligible) {
  // Every object used within the last ten minutes.
  for (std::size_t i = 0; i < 5; ++i) {
    const std::string hash = hash_with_prefix(std::string("b") + char('0' + i));
    put_object(hash, "png", 102);
    add_entry(key_of(char('0' + i)), hash, "png", 102, "-" + std::to_string(i + 1) + " minutes");
  }
  EXPECT_EQ(enforce_media_budget(*db, tree.cache_root, 8, true, kSmallBudget),
            MediaResult<void>(std::unexpected(MediaCacheErrorKind::Storage)));
  EXPECT_EQ(keys().size(), 5u);

  // Without the guard the same call evicts and succeeds.
  ASSERT_TRUE(enforce_media_budget(*db, tree.cache_root, 8, false, kSmallBudget));
  EXPECT_EQ(keys().size(), 4u);
}

// Object 0 was last used 50 minutes ago and is eligible. Removing it leaves 408, within the 440
// allowed, so the call succeeds without needing the object used a minute ago.
TEST_F(MediaBudgetTest, IdleOnlyEvictsIdleObjectsFirst) {
  fill_510("-1 minutes");
  ASSERT_TRUE(enforce_media_budget(*db, tree.cache_root, 8, true, kSmallBudget));
  EXPECT_FALSE(stored(0));
  EXPECT_TRUE(stored(4));
}

// Two entries name one object with lengths 450 and 500. Adding both up would give 962 with the
// other object and evict too early; taking 450 would give 462 and miss the trigger at one byte
// more.
TEST_F(MediaBudgetTest, AnObjectCountsOnceAtItsLargestLength) {
  const std::string hash = hash_with_prefix("c0");
  put_object(hash, "png", 500);
  add_entry(key_of('1'), hash, "png", 450, "-1 hours");
  add_entry(key_of('2'), hash, "png", 500, "-1 hours");
  const std::string other = hash_with_prefix("c1");
  put_object(other, "png", 12);
  add_entry(key_of('3'), other, "png", 12);
  // 500 + 12 = 512: exactly at the trigger, nothing happens.
  ASSERT_TRUE(enforce_media_budget(*db, tree.cache_root, 0, false, kSmallBudget));
  EXPECT_EQ(keys().size(), 3u);
  // One byte more: the older object goes with both of its entries.
  ASSERT_TRUE(enforce_media_budget(*db, tree.cache_root, 1, false, kSmallBudget));
  // 513 passes 512, so the goal is 448 - 1 = 447. Dropping the 500-byte object leaves 12, and both
  // of its rows must go with the file.
  EXPECT_EQ(keys(), (std::vector<std::string>{key_of('3')}));
  EXPECT_FALSE(exists_no_follow(root / "objects" / "c0" / (hash + ".png")));
}

// The largest 64-bit value tests the arithmetic: a plain unsigned sum of 510 and it would wrap to
// 509 and seem to fit, and the target less the incoming size would wrap below zero. Unlike a
// refused reconciliation, this failure comes after evictions have been made.
TEST_F(MediaBudgetTest, AnIncomingSizeBeyondTheTriggerNeverFits) {
  fill_510("-10 seconds");
  EXPECT_EQ(enforce_media_budget(*db, tree.cache_root, std::numeric_limits<std::uint64_t>::max(),
                                 false, kSmallBudget),
            MediaResult<void>(std::unexpected(MediaCacheErrorKind::Storage)));
  // Everything eligible was evicted trying.
  EXPECT_TRUE(keys().empty());
}

}  // namespace
}  // namespace qv::media_cache
