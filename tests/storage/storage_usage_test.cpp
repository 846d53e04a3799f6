/*
 * Builds trees of database and media files in a temporary folder, measures them and checks counts,
 * byte sums and errors. The fixture turns two base folders into storage locations; tests place
 * files there and scan. The cases separate three outcomes: entries that count, entries that are
 * skipped, and conditions that fail the whole measurement. Missing locations count as empty, so a
 * test creates only what it needs. The last test checks the media name rule alone, without
 * touching the disk.
 */
#include "storage/storage_usage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "file_tree.h"

namespace qv::storage {
namespace {

namespace fs = std::filesystem;
using namespace test;  // TempDir and the file makers

constexpr std::string_view kIdentifier = "com.quorvane.desktop.development";
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Makes a 64-character name whose first two characters can match its folder: ('a', 'b') gives "ab"
// followed by 62 times 'e'. Another fill gives a different name for the same folder.
std::string hash_name(char first, char second, char fill = 'e') {
  std::string name(64, fill);
  name[0] = first;
  name[1] = second;
  return name;
}

// Gives each test its own base folders and the locations derived from them. The bases are only
// named, not created, so an untouched fixture stands for a device with nothing stored.
class StorageUsageTest : public ::testing::Test {
 protected:
  // The parent can be replaced by a derived fixture that needs a particular file system.
  explicit StorageUsageTest(const fs::path& parent = fs::temp_directory_path()) : tmp_(parent) {}

  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps the test body from running, so tests can use the
    // locations without checking them again.
    if (tmp_.path().empty()) GTEST_SKIP() << "no temporary folder";
    folders_ = AppDataFolders{tmp_.path() / "data", tmp_.path() / "config", std::string(kIdentifier)};
    auto locations = storage_locations(folders_);
    ASSERT_TRUE(locations.has_value());
    at_ = *locations;
  }

  std::expected<StorageUsage, StorageErrorCode> scan() const { return scan_storage_usage(at_); }

  // The assertion leaves only this helper, before error() is asked of a successful result; the
  // calling test goes on.
  void expect_unavailable() const {
    auto usage = scan();
    ASSERT_FALSE(usage.has_value());
    EXPECT_EQ(usage.error(), StorageErrorCode::UsageUnavailable);
  }

  TempDir tmp_;
  AppDataFolders folders_;
  StorageLocations at_;
};

TEST_F(StorageUsageTest, Locations) {
  // The identifier becomes a folder under each base. Current data sits under the data base; the
  // legacy account root and the legacy single database sit under the config base.
  const fs::path local = tmp_.path() / "data" / kIdentifier;
  const fs::path roaming = tmp_.path() / "config" / kIdentifier;
  EXPECT_EQ(at_.account_root, local / "account-databases" / "v1");
  EXPECT_EQ(at_.legacy_account_root, roaming / "account-databases" / "v1");
  EXPECT_EQ(at_.shared_database, local / "shared-databases" / "v1" / "public-media-cache.db");
  EXPECT_EQ(at_.legacy_single_database, roaming / "quorvane.db");
  EXPECT_EQ(at_.media_objects, local / "media-cache" / "v1" / "objects");

  // Each entry spoils one input: a base that is missing, a base that is relative, or an empty
  // identifier.
  for (const AppDataFolders& broken : {
           AppDataFolders{std::nullopt, "/c", std::string(kIdentifier)},
           AppDataFolders{"/d", std::nullopt, std::string(kIdentifier)},
           AppDataFolders{"/d", "relative", std::string(kIdentifier)},
           AppDataFolders{"/d", "/c", ""},
       }) {
    EXPECT_FALSE(storage_locations(broken).has_value());
  }
}

TEST_F(StorageUsageTest, NothingOnDiskAnswersZeros) {
  auto usage = scan();
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(*usage, StorageUsage{});
  // Compared as exact text, so key order and spacing are part of the check.
  EXPECT_EQ(serialize_storage_usage(*usage),
            R"({"databases":{"accountCount":0,"totalCount":0,"accountBytes":0,"sharedBytes":0,)"
            R"("totalBytes":0},"media":{"enabled":true,"bytes":0,"objectCount":0},"totalBytes":0})");
  EXPECT_FALSE(fs::exists(tmp_.path() / "data")) << "measuring creates nothing";
}

TEST_F(StorageUsageTest, ErrorAnswers) {
  EXPECT_EQ(serialize_storage_error(StorageErrorCode::ConfigurationUnavailable),
            R"({"code":"storage_configuration_unavailable",)"
            R"("message":"Local storage paths are unavailable on this device."})");
  EXPECT_EQ(serialize_storage_error(StorageErrorCode::UsageUnavailable),
            R"({"code":"storage_usage_unavailable",)"
            R"("message":"Local storage usage could not be measured safely."})");
}

TEST_F(StorageUsageTest, CountsAndSizes) {
  const fs::path a = at_.account_root / hash_name('a', 'a');
  // The folders above do not exist yet; the tests rely on the makers to create missing parents.
  ASSERT_TRUE(make_file(a / "workspace.db", 1000));
  ASSERT_TRUE(make_file(a / "workspace.db-wal", 200));
  ASSERT_TRUE(make_file(a / "workspace.db-shm", 30));
  ASSERT_TRUE(make_file(a / "workspace.db-journal", 5000));  // not one of the three names
  ASSERT_TRUE(make_file(a / "Workspace.db", 5000));          // names compare exactly
  ASSERT_TRUE(make_file(at_.account_root / ".retired-x" / "workspace.db", 4));
  // A log without its database, three folders down: its 6 bytes count, but it makes no account.
  ASSERT_TRUE(make_file(at_.account_root / "a" / "b" / "c" / "workspace.db-wal", 6));
  ASSERT_TRUE(make_file(at_.legacy_account_root / "old" / "workspace.db", 7));
  // The shared database exists only as its journal: it still counts.
  ASSERT_TRUE(make_file(at_.shared_database.string() + "-wal", 20));
  ASSERT_TRUE(make_file(at_.legacy_single_database, 300));
  ASSERT_TRUE(make_file(at_.legacy_single_database.string() + "-shm", 3));

  // The three objects below each use another extension and fill. An object sits directly in a
  // folder named after its first two characters.
  const fs::path ab = at_.media_objects / "ab";
  ASSERT_TRUE(make_file(ab / (hash_name('a', 'b') + ".webp"), 11));  // object
  ASSERT_TRUE(make_file(ab / (hash_name('a', 'b', '0') + ".png"), 12));  // object
  ASSERT_TRUE(make_file(ab / (hash_name('a', 'b', '9') + ".jpg"), 13));  // object
  // Counted in bytes only:
  ASSERT_TRUE(make_file(at_.media_objects / "ac" / (hash_name('a', 'b') + ".webp"), 100));
  // An uppercase letter in the name, then a wrong extension, then an extra suffix. The sizes from
  // 100 to 800 all differ, so one file left out shows as its own size in the sum.
  ASSERT_TRUE(make_file(ab / (hash_name('a', 'b', 'E') + ".webp"), 200));
  ASSERT_TRUE(make_file(ab / (hash_name('a', 'b') + ".jpeg"), 300));
  ASSERT_TRUE(make_file(ab / (hash_name('a', 'b') + ".webp.tmp"), 400));
  // The folder "cd" fits the name but lies one level too deep.
  ASSERT_TRUE(make_file(ab / "cd" / (hash_name('c', 'd') + ".webp"), 500));
  ASSERT_TRUE(make_file(at_.media_objects / "AB" / (hash_name('A', 'B') + ".png"), 600));
  ASSERT_TRUE(make_file(at_.media_objects / (hash_name('a', 'b') + ".webp"), 700));
  // Dropping the first character leaves 63, and the name then starts with 'b'.
  ASSERT_TRUE(make_file(ab / (hash_name('a', 'b').substr(1) + ".webp"), 800));

  auto usage = scan();
  ASSERT_TRUE(usage.has_value());
  // One for each workspace.db: the hash-named folder, ".retired-x" and the legacy "old". The walk
  // takes any folder name.
  EXPECT_EQ(usage->databases.account_count, 3u);
  EXPECT_EQ(usage->databases.account_bytes, 1000u + 200 + 30 + 4 + 6 + 7);
  // The three accounts, the shared database known only by its log, and the legacy single database.
  EXPECT_EQ(usage->databases.total_count, 5u);
  EXPECT_EQ(usage->databases.shared_bytes, 20u + 300 + 3);
  EXPECT_EQ(usage->databases.total_bytes, 1247u + 323);
  EXPECT_TRUE(usage->media.enabled);
  EXPECT_EQ(usage->media.object_count, 3u);
  // The three objects give 11 + 12 + 13 = 36; the files that are not objects add 3600 bytes, so
  // every regular file here counts in bytes.
  EXPECT_EQ(usage->media.bytes, 36u + 100 + 200 + 300 + 400 + 500 + 600 + 700 + 800);
  EXPECT_EQ(usage->total_bytes, 1570u + 3636);
}

TEST_F(StorageUsageTest, SameRootMeasuredOnce) {
  // With one base for both, the two account roots are the same folder. Measured twice, the single
  // file would give 2 accounts and 20 bytes.
  folders_.roaming_base = folders_.local_base;
  auto locations = storage_locations(folders_);
  ASSERT_TRUE(locations.has_value());
  ASSERT_EQ(locations->legacy_account_root, locations->account_root);
  ASSERT_TRUE(make_file(locations->account_root / "x" / "workspace.db", 10));
  // Scans the new locations directly, because at_ still holds the ones from SetUp.
  auto usage = scan_storage_usage(*locations);
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(usage->databases.account_count, 1u);
  EXPECT_EQ(usage->databases.account_bytes, 10u);
}

// Links are skipped wherever they are, and so are FIFOs and sockets: none of
// them adds anything or fails the measurement.
TEST_F(StorageUsageTest, LinksAndSpecialFilesAreSkipped) {
  // Lies outside every measured location, so its files can only be reached through a link. Each is
  // 1 MiB against the 5 real bytes, so a followed link would be plain to see.
  const fs::path big = tmp_.path() / "big";
  ASSERT_TRUE(make_file(big / "x" / "workspace.db", 1 << 20));
  ASSERT_TRUE(make_file(big / "ab" / (hash_name('a', 'b') + ".png"), 1 << 20));
  ASSERT_TRUE(make_file(at_.account_root / "acct" / "workspace.db", 5));
  ASSERT_TRUE(make_link(big, at_.account_root / "to-folder"));
  // Here the link itself carries a database name; the one before it hides a whole folder.
  ASSERT_TRUE(make_link(big / "x" / "workspace.db", at_.account_root / "acct2" / "workspace.db"));
  ASSERT_TRUE(make_link("/nonexistent", at_.account_root / "dangling"));
  ASSERT_TRUE(make_fifo(at_.account_root / "acct3" / "workspace.db"));
  ASSERT_TRUE(make_socket(at_.account_root / "acct4" / "workspace.db-wal"));
  ASSERT_TRUE(make_link(big, at_.media_objects / "cd"));
  ASSERT_TRUE(make_link(big / "ab" / (hash_name('a', 'b') + ".png"),
                        at_.media_objects / "ab" / (hash_name('a', 'b') + ".png")));
  ASSERT_TRUE(make_fifo(at_.media_objects / "ab" / (hash_name('a', 'b') + ".jpg")));
  // Database files that are links or not regular files are not databases.
  ASSERT_TRUE(make_link(big / "x" / "workspace.db", at_.shared_database));
  ASSERT_TRUE(make_fifo(at_.legacy_single_database));
  // A folder with the name of a log file adds neither bytes nor a database.
  ASSERT_TRUE(make_dir(at_.legacy_single_database.string() + "-wal"));

  auto usage = scan();
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(usage->databases.account_count, 1u);
  EXPECT_EQ(usage->databases.account_bytes, 5u);
  // Just the one account: the link at the shared path and the FIFO at the legacy path are not
  // counted.
  EXPECT_EQ(usage->databases.total_count, 1u);
  EXPECT_EQ(usage->databases.shared_bytes, 0u);
  EXPECT_EQ(usage->media.bytes, 0u);
  EXPECT_EQ(usage->media.object_count, 0u);
}

TEST_F(StorageUsageTest, LinkedRootsCountAsEmpty) {
  const fs::path big = tmp_.path() / "big";
  ASSERT_TRUE(make_file(big / "x" / "workspace.db", 1 << 20));
  ASSERT_TRUE(make_file(big / "ab" / (hash_name('a', 'b') + ".png"), 1 << 20));
  // The root itself is the link here. That reads as an empty location, unlike a file or FIFO in
  // its place, which fails in the next test.
  ASSERT_TRUE(make_link(big, at_.account_root));
  ASSERT_TRUE(make_link(big, at_.legacy_account_root));
  ASSERT_TRUE(make_link(big, at_.media_objects));
  auto usage = scan();
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(*usage, StorageUsage{});
}

TEST_F(StorageUsageTest, RootsThatAreNotFoldersFail) {
  using Maker = std::function<bool(const fs::path&)>;
  const std::vector<std::pair<const char*, Maker>> kinds{
      {"file", [](const fs::path& p) { return make_file(p, 1); }},
      {"fifo", make_fifo},
  };
  // Pointers to members let one loop put the wrong kind of entry at each of the three roots in
  // turn.
  for (fs::path StorageLocations::*root :
       {&StorageLocations::account_root, &StorageLocations::legacy_account_root,
        &StorageLocations::media_objects}) {
    for (const auto& [kind, make] : kinds) {
      SCOPED_TRACE(kind + (" at " + (at_.*root).string()));
      std::error_code ec;
      // Clears the previous round; a file left at another root would fail the scan by itself and
      // hide what this round shows. The error code form does not throw.
      fs::remove_all(tmp_.path() / "data", ec);
      fs::remove_all(tmp_.path() / "config", ec);
      ASSERT_TRUE(make(at_.*root));
      expect_unavailable();
    }
  }
}

TEST_F(StorageUsageTest, DepthBound) {
  // Folders down to 8 levels below the root are walked...
  fs::path deepest = at_.account_root;
  // Gives d1/d2/.../d8 below the root, so the database lies in a folder at the last permitted
  // level.
  for (int level = 1; level <= 8; ++level) deepest /= "d" + std::to_string(level);
  ASSERT_TRUE(make_file(deepest / "workspace.db", 1));
  auto usage = scan();
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(usage->databases.account_count, 1u);
  // ...a ninth level fails the measurement, in either walk.
  ASSERT_TRUE(make_dir(deepest / "d9"));
  expect_unavailable();
  // Takes the account tree back within the bound, so the next failure can only come from the media
  // walk.
  fs::remove(deepest / "d9");
  fs::path media_deepest = at_.media_objects;
  for (int level = 1; level <= 9; ++level) media_deepest /= "m" + std::to_string(level);
  ASSERT_TRUE(make_dir(media_deepest));
  expect_unavailable();
}

TEST_F(StorageUsageTest, EntryBound) {
  // 100,000 entries in one walk are fine (the folder "f" is one of them);
  // one more fails.
  ASSERT_TRUE(make_dir(at_.account_root / "f"));
  // The folder plus 99,999 files makes exactly 100,000 entries. None has a database name: the
  // bound is on entries seen, not on databases found.
  for (int i = 0; i < 99'999; ++i) {
    ASSERT_TRUE(make_file(at_.account_root / "f" / std::to_string(i))) << i;
  }
  ASSERT_TRUE(scan().has_value());
  // Entry 100,001, placed directly in the root: the count runs over the whole walk, not per
  // folder.
  ASSERT_TRUE(make_file(at_.account_root / "one-more"));
  expect_unavailable();
}

// A location that cannot be examined fails the whole measurement. A file in
// place of a folder above a location makes every examination fail with
// ENOTDIR, whoever runs the test; permissions only bind other users.
TEST_F(StorageUsageTest, UnreadableFolderFails) {
  // The setup is stored as a function because it must run after the loop has cleared the folders.
  struct Case {
    const char* name;
    std::function<bool()> arrange;
    bool needs_permissions = false;
  };
  // Returns a setup step that puts a one-byte file where the location's parent folder belongs. The
  // inner function copies the member pointer, since it runs after this call has returned.
  const auto file_above = [this](fs::path StorageLocations::*location) {
    return [this, location] { return make_file((at_.*location).parent_path(), 1); };
  };
  const fs::path locked = at_.media_objects / "ab";
  const Case cases[] = {
      {"file above the account root", file_above(&StorageLocations::account_root)},
      {"file above the older account root", file_above(&StorageLocations::legacy_account_root)},
      {"file above the shared database", file_above(&StorageLocations::shared_database)},
      {"file above the object folder", file_above(&StorageLocations::media_objects)},
      {"object subfolder nobody may read",
       [&] {
         // The folder must exist before its rights are removed.
         if (!make_dir(locked)) return false;
         fs::permissions(locked, fs::perms::none);
         return true;
       },
       /*needs_permissions=*/true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Run as the super-user, the folder would still be readable and the scan would succeed.
    if (c.needs_permissions && ::geteuid() == 0) continue;  // they do not bind the super-user
    std::error_code ec;
    fs::remove_all(tmp_.path() / "data", ec);
    fs::remove_all(tmp_.path() / "config", ec);
    ASSERT_TRUE(c.arrange());
    expect_unavailable();
    // Gives the owner access again so that a later cleanup can list the folder.
    if (c.needs_permissions) fs::permissions(locked, fs::perms::owner_all);
  }
}

// Sums stop at the largest u64 instead of wrapping (sparse files on a file
// system that allows files of 2^63 - 1 bytes).
class StorageUsageSaturationTest : public StorageUsageTest {
 protected:
  // Only the parent folder differs; the base SetUp still skips the test if no temporary folder can
  // be made there.
  StorageUsageSaturationTest() : StorageUsageTest("/dev/shm") {}
};

TEST_F(StorageUsageSaturationTest, SumsSaturate) {
  constexpr std::uint64_t kHuge = std::numeric_limits<std::int64_t>::max();
  // The probe lies beside the measured folders, so it adds nothing to the sums below.
  if (!make_file(tmp_.path() / "probe", kHuge)) {
    GTEST_SKIP() << "no file system for 2^63 - 1 byte sparse files";
  }
  ASSERT_TRUE(make_file(at_.account_root / "a" / "workspace.db", kHuge));
  ASSERT_TRUE(make_file(at_.account_root / "a" / "workspace.db-wal", kHuge));
  // The third file is what overflows: two of them add up to 2^64 - 2, still one below the largest
  // value.
  ASSERT_TRUE(make_file(at_.account_root / "b" / "workspace.db", kHuge));
  ASSERT_TRUE(make_file(at_.shared_database, kHuge));
  ASSERT_TRUE(make_file(at_.media_objects / "ab" / "x", 1));
  auto usage = scan();
  ASSERT_TRUE(usage.has_value());
  EXPECT_EQ(usage->databases.account_count, 2u);
  EXPECT_EQ(usage->databases.account_bytes, kMax);
  // A single file stays below the limit and is reported exactly.
  EXPECT_EQ(usage->databases.shared_bytes, kHuge);
  EXPECT_EQ(usage->databases.total_bytes, kMax);
  EXPECT_EQ(usage->media.bytes, 1u);
  // A capped sum must stay capped when more is added: with wrapping, the largest value plus the
  // one media byte would give 0.
  EXPECT_EQ(usage->total_bytes, kMax);
}

TEST(MediaObjectNameTest, Layout) {
  // "0f" followed by 62 times 'a', so "0f" is the one folder that fits.
  const std::string hash = hash_name('0', 'f', 'a');
  struct Case {
    std::string folder;
    std::string file;
    bool object;
  };
  // The first three are accepted, one for each extension. The others break the rule on extension,
  // folder, letter case, length or hex digits. With "0F", folder and name agree, yet uppercase is
  // refused; the name lengths 63 and 65 enclose the required 64.
  const std::vector<Case> cases{
      {"0f", hash + ".webp", true},
      {"0f", hash + ".png", true},
      {"0f", hash + ".jpg", true},
      {"0f", hash + ".jpeg", false},
      {"0f", hash + ".WEBP", false},
      {"0f", hash + ".", false},
      {"0f", hash, false},
      {"0e", hash + ".png", false},
      {"0F", hash_name('0', 'F', 'a') + ".png", false},
      {"0f", hash.substr(0, 63) + ".png", false},
      {"0f", hash + "a.png", false},
      {"0f", hash.substr(0, 63) + "g.png", false},
      {"0f0", hash + ".png", false},
      {"", hash + ".png", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_media_object_name(c.folder, c.file), c.object) << c.folder << "/" << c.file;
  }
}

}  // namespace
}  // namespace qv::storage
