/*
 * Exercises the path rules and file operations of the cache's object store on a real directory
 * tree, mostly by checking what they refuse. An object lives at "objects/<first two hash
 * digits>/<hash>.<extension>", and a download waits in "tmp" until promote_temp_file moves it
 * there. The root has to be prepared first: the fixtures keep the canonical path that
 * prepare_cache_root returns and build "tmp" below it. Some calls take that canonical root, while
 * others, such as stat_object_file and promote_temp_file, are given the configured path. Refusals
 * are compared by error kind, and the tree is then inspected to show that a refused call changed
 * nothing.
 */
#include "media_cache/object_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "cache_files.h"

namespace qv::media_cache {
namespace {

using namespace test;
namespace fs = std::filesystem;

// The kind expected when a path or file is refused. Promotion of an image with a malformed hash or
// extension is the exception and yields Internal.
constexpr auto kStorage = MediaCacheErrorKind::Storage;

// A failure of another kind gives false too, so a test cannot pass on the wrong error. The value
// is tested first because error() may be read only from a failed result.
template <class T>
bool is_storage_error(const MediaResult<T>& result) {
  return !result && result.error() == kStorage;
}

// ---- Pure path rules ------------------------------------------------------------

TEST(ObjectPathsTest, ObjectRelativePath) {
  const std::string hash = hash_with_prefix("ab", 'c');
  // The directory is the hash's first two characters, so a hash starting with "ab" lands in
  // "objects/ab".
  EXPECT_EQ(object_relative_path(hash, "png"), fs::path("objects/ab/" + hash + ".png"));
  EXPECT_EQ(object_relative_path(hash, "webp"), fs::path("objects/ab/" + hash + ".webp"));
  // Each pair has one bad half: a capital digit, a hash one character short or long, dots and a
  // slash, an unlisted or capitalised extension, an extension that climbs, and an empty hash. Both
  // halves become part of a path, so a separator in either could lead elsewhere.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {hash_with_prefix("aB"), "png"},
      {hash.substr(1), "png"},
      {hash + "0", "png"},
      {hash_with_prefix("../"), "png"},
      {hash, "jpeg"},
      {hash, "PNG"},
      {hash, "png/../x"},
      {"", "png"},
  };
  for (const auto& [h, ext] : refused) {
    // The pure rule answers with an empty optional rather than an error; the file operations built
    // on such names report errors of their own.
    EXPECT_EQ(object_relative_path(h, ext), std::nullopt) << h << " " << ext;
  }
}

TEST(ObjectPathsTest, TempFileNames) {
  const std::string digits = "0123456789abcdef0123456789abcdef";
  // A temporary name is exactly 32 lower-case hex digits plus ".part". The cases with 31 and 33
  // digits mark both sides of that length, and ".part.png" shows that the suffix has to end the
  // name.
  const std::vector<std::pair<std::string, bool>> cases = {
      {digits + ".part", true},
      {"0123456789ABCDEF0123456789abcdef.part", false},
      {digits + ".PART", false},
      {digits.substr(1) + ".part", false},
      {digits + "0.part", false},
      {digits + ".tmp", false},
      {digits + ".part.png", false},
      {digits, false},
  };
  for (const auto& [name, accepted] : cases) {
    EXPECT_EQ(is_temp_file_name(name), accepted) << name;
  }
  // Generator and check have to agree, because create_temp_file refuses a badly named file even
  // inside "tmp". Two calls must also differ, since creation refuses a name that is already taken.
  const std::string made = temp_file_name();
  EXPECT_TRUE(is_temp_file_name(made)) << made;
  EXPECT_NE(temp_file_name(), made);
}

TEST(ObjectPathsTest, RelativeAndJoinedPathsStayBelowTheRoot) {
  // The results are worked out from the path text; this test creates nothing at this root.
  const fs::path root = "/cache/v1";
  EXPECT_EQ(relative_under_root(root, "/cache/v1/tmp/a.part"), fs::path("tmp/a.part"));
  EXPECT_EQ(relative_under_root(root, "/cache/v1"), fs::path());
  // "/cache/v10" begins with the same characters as "/cache/v1" but is a sibling, so the
  // comparison has to go by whole components and not by string prefix.
  EXPECT_TRUE(is_storage_error(relative_under_root(root, "/cache/v10/tmp")));
  EXPECT_TRUE(is_storage_error(relative_under_root(root, "/cache")));
  EXPECT_TRUE(is_storage_error(relative_under_root(root, "/cache/v1/../v2/x")));
  // Dot components are refused and not resolved, even here, where the path would still name
  // something below the root.
  EXPECT_TRUE(is_storage_error(relative_under_root(root, "/cache/v1/./x")));
  EXPECT_TRUE(is_storage_error(relative_under_root(root, "cache/v1/x")));

  EXPECT_EQ(join_under_root(root, "objects/ab"), fs::path("/cache/v1/objects/ab"));
  EXPECT_TRUE(is_storage_error(join_under_root(root, "../v2")));
  // Joining with the plain path operator would let an absolute right-hand side replace the root
  // altogether, so it has to be refused beforehand.
  EXPECT_TRUE(is_storage_error(join_under_root(root, "/etc/passwd")));
  // A trailing slash makes the last component of the path empty, which counts as malformed.
  EXPECT_TRUE(is_storage_error(join_under_root(root, "objects/")));
  // The empty path has no components and is valid: it stands for the root itself, as in the second
  // check of this test.
  EXPECT_EQ(normal_components(""), std::vector<std::string>{});
}

// ---- The root ---------------------------------------------------------------------

TEST(PrepareCacheRootTest, CreatesMissingLevelsOwnerOnly) {
  CacheTree tree;
  // Removing the levels above the cache as well makes the call build the whole chain, not just the
  // last directory.
  fs::remove_all(tree.local);
  auto root = prepare_cache_root(tree.cache_root);
  ASSERT_TRUE(root) << media_cache_error_name(root.error());
  EXPECT_EQ(*root, fs::canonical(tree.cache_root));
  EXPECT_TRUE(fs::is_directory(tree.cache_root));
  // Both the version directory and its parent are checked, because a mode set on the last level
  // alone would leave the parent open to other users.
  EXPECT_EQ(qv::test::mode_of(tree.cache_root), 0700u);
  EXPECT_EQ(qv::test::mode_of(tree.cache_root.parent_path()), 0700u);
  // Again: nothing changes.
  EXPECT_EQ(prepare_cache_root(tree.cache_root), root);
}

TEST(PrepareCacheRootTest, ResolvesALinkAboveTheCacheOnce) {
  CacheTree tree;
  // The user's own folders may be reached through a link; the canonical
  // root holds the real path, so later steps never meet the link.
  const fs::path linked = tree.temp.path() / "linked-home";
  // The link lies inside the temporary directory and points back at it, so the path through
  // "linked-home" names the same tree as tree.cache_root.
  ASSERT_EQ(::symlink(tree.temp.path().c_str(), linked.c_str()), 0);
  auto root = prepare_cache_root(linked / "data" / "com.example.app" / "media-cache" / "v1");
  ASSERT_TRUE(root);
  // The link's name must be gone from the answer. Links above the cache are resolved here, whereas
  // links at the cache's own levels are refused, as the next test shows.
  EXPECT_EQ(*root, fs::canonical(tree.cache_root));
}

TEST(PrepareCacheRootTest, RefusesUnsafeLevels) {
  CacheTree tree;
  // A relative root would change meaning with the working directory, and "/" has no cache levels
  // of its own.
  EXPECT_TRUE(is_storage_error(prepare_cache_root("relative/media-cache/v1")));
  EXPECT_TRUE(is_storage_error(prepare_cache_root("/")));

  // Below a file.
  ASSERT_TRUE(write_file(tree.temp.path() / "file", "x"));
  // No directory can be made below a regular file, and that has to surface as a storage error.
  EXPECT_TRUE(is_storage_error(prepare_cache_root(tree.temp.path() / "file" / "a" / "b" / "v1")));

  // A link in place of "media-cache" or "v1": refused, nothing made through it.
  for (const fs::path& level : {tree.cache_root.parent_path(), tree.cache_root}) {
    // The name must be free before symlink can take it. On the first pass "media-cache" itself
    // becomes the link; on the second it is made again as a real directory and "v1" inside it is
    // the link.
    fs::remove_all(tree.cache_root.parent_path());
    if (level == tree.cache_root) fs::create_directories(level.parent_path());
    ASSERT_EQ(::symlink(tree.outside.c_str(), level.c_str()), 0);
    EXPECT_TRUE(is_storage_error(prepare_cache_root(tree.cache_root))) << level;
    // Had the link at "media-cache" been followed, a "v1" directory would now exist in the outside
    // folder.
    EXPECT_EQ(entries_below(tree.outside), 0u) << level;
    // This removes the link and not the folder it points to.
    fs::remove(level);
  }
  // A file in place of "v1".
  fs::remove_all(tree.cache_root.parent_path());
  // The parent was removed just above, so this relies on write_file to make missing directories on
  // the way.
  ASSERT_TRUE(write_file(tree.cache_root, "x"));
  EXPECT_TRUE(is_storage_error(prepare_cache_root(tree.cache_root)));
}

// ---- Links planted in the tree -------------------------------------------------------

// A prepared cache with one stored object and one finished download in
// "tmp", whose tree a test then changes.
class PlantedLinkTest : public ::testing::Test {
 protected:
  // The root has to be prepared before the directory chains can be built below it. The two files
  // get different contents so that a test can later tell whether either one was replaced or moved.
  void SetUp() override {
    auto prepared = prepare_cache_root(tree.cache_root);
    ASSERT_TRUE(prepared);
    root = *prepared;
    ASSERT_TRUE(ensure_directory_chain(root, "tmp"));
    ASSERT_TRUE(ensure_directory_chain(root, "objects/ab"));
    ASSERT_TRUE(write_file(root / "objects/ab" / object_name, "stored"));
    ASSERT_TRUE(write_file(root / "tmp" / temp_name, "new bytes"));
  }

  CacheTree tree;
  fs::path root;
  const std::string hash = hash_with_prefix("ab", '1');
  // Built from the hash, so it has to stay declared after it: members are initialised in order of
  // declaration.
  const std::string object_name = hash + ".png";
  const std::string temp_name = temp_file_name();
};

// For each level in turn, the real directory is moved aside, a link takes its place, the
// operations run, and then the real directory is put back for the next round.
TEST_F(PlantedLinkTest, EveryStepThroughALinkIsRefused) {
  struct Case {
    // Relative to the root; empty means that the root itself is replaced.
    fs::path link;
    // The link's target mirrors what the replaced directory held, so an
    // implementation that followed the link would find everything there.
    std::vector<fs::path> outside_layout;
  };
  const std::vector<Case> cases = {
      {"objects", {fs::path("ab") / object_name}},
      {"objects/ab", {object_name}},
      {"tmp", {temp_name}},
      {"", {fs::path("objects/ab") / object_name, fs::path("tmp") / temp_name}},  // "v1" itself
  };
  const fs::path object = root / "objects/ab" / object_name;
  const fs::path temp = root / "tmp" / temp_name;
  // The size 9 is the length of "new bytes" and the other fields are valid too, so a refused
  // promotion can only be blamed on the link.
  const DownloadedImage image{temp, "png", "image/png", hash, 9};
  for (const Case& c : cases) {
    SCOPED_TRACE("link at " + (c.link.empty() ? std::string("the root") : c.link.string()));
    // Starting each round with an empty outside folder keeps one case's layout from being counted
    // in the next.
    fs::remove_all(tree.outside);
    fs::create_directories(tree.outside);
    for (const fs::path& file : c.outside_layout) {
      ASSERT_TRUE(write_file(tree.outside / file, "outside"));
    }
    const fs::path level = c.link.empty() ? root : root / c.link;
    const fs::path aside = tree.temp.path() / "moved-aside";
    // Moving instead of copying keeps the original files for the checks at the end of the round.
    // The spare place is outside the cache, so it does not show up in any listing.
    fs::rename(level, aside);
    ASSERT_EQ(::symlink(tree.outside.c_str(), level.c_str()), 0);
    // Counted after the layout is written, so any difference later comes from the calls under
    // test.
    const std::size_t outside_before = entries_below(tree.outside);

    // These calls go through "objects" and do not touch "tmp", so a link at "tmp" gives them no
    // reason to fail. With the root replaced, both groups run.
    if (c.link != "tmp") {
      EXPECT_TRUE(is_storage_error(stat_object_file(tree.cache_root, hash, "png")));
      EXPECT_TRUE(is_storage_error(stat_cache_file(root, fs::path("objects/ab") / object_name)));
      EXPECT_TRUE(is_storage_error(check_cache_file(root, object)));
      EXPECT_TRUE(is_storage_error(remove_object_file(tree.cache_root, hash, "png")));
      EXPECT_TRUE(is_storage_error(remove_cache_file(root, object)));
      EXPECT_TRUE(is_storage_error(list_cache_directory(root, "objects/ab")));
      EXPECT_TRUE(is_storage_error(ensure_directory_chain(root, "objects/ab")));
      // With the link at "objects/ab" the whole listing fails: a name that fits the layout but is
      // a link is an error, not an entry to skip.
      EXPECT_TRUE(is_storage_error(list_object_files(root)));
    }
    if (c.link == "tmp" || c.link.empty()) {
      EXPECT_TRUE(is_storage_error(ensure_directory_chain(root, "tmp")));
      // A fresh name is used so that the refusal cannot come from a file that already exists.
      EXPECT_TRUE(is_storage_error(create_temp_file(root, root / "tmp" / temp_file_name())));
      EXPECT_TRUE(is_storage_error(check_temp_file(root, temp)));
      EXPECT_TRUE(is_storage_error(remove_temp_file(tree.cache_root, temp)));
      EXPECT_TRUE(is_storage_error(list_cache_directory(root, "tmp")));
    }
    // Promotion reads from "tmp" and writes below "objects", so it crosses the link in each of the
    // four cases.
    EXPECT_TRUE(is_storage_error(promote_temp_file(tree.cache_root, image)));

    // Nothing was created, changed or removed through the link.
    EXPECT_EQ(entries_below(tree.outside), outside_before);
    for (const fs::path& file : c.outside_layout) {
      EXPECT_EQ(read_file(tree.outside / file), "outside");
    }
    // The link has to go first, because a directory cannot be renamed over something that is not a
    // directory.
    fs::remove(level);
    fs::rename(aside, level);
    EXPECT_EQ(read_file(object), "stored");
    // While the link was at "objects" or "objects/ab", "tmp" was real, so this also shows that a
    // refused promotion leaves its download in place.
    EXPECT_EQ(read_file(temp), "new bytes");
  }
}

TEST_F(PlantedLinkTest, ALinkAsAnObjectFileIsNeitherFollowedNorRemoved) {
  const fs::path object = root / "objects/ab" / (hash + ".png");
  fs::remove(object);
  // The target is an ordinary readable file, so a call that followed the link would succeed and
  // expose itself.
  ASSERT_TRUE(write_file(tree.outside / "target", "outside"));
  ASSERT_EQ(::symlink((tree.outside / "target").c_str(), object.c_str()), 0);
  EXPECT_TRUE(is_storage_error(stat_object_file(tree.cache_root, hash, "png")));
  EXPECT_TRUE(is_storage_error(check_cache_file(root, object)));
  EXPECT_TRUE(is_storage_error(remove_object_file(tree.cache_root, hash, "png")));
  // Looks at the link itself; an existence test that follows links would only tell us about the
  // target.
  EXPECT_TRUE(exists_no_follow(object));
  EXPECT_EQ(read_file(tree.outside / "target"), "outside");
}

// ---- Files ---------------------------------------------------------------------------

class ObjectStoreTest : public ::testing::Test {
 protected:
  // Only "tmp" is made. "objects" is left out so that tests can see when it is missing and who
  // creates it.
  void SetUp() override {
    auto prepared = prepare_cache_root(tree.cache_root);
    ASSERT_TRUE(prepared);
    root = *prepared;
    ASSERT_TRUE(ensure_directory_chain(root, "tmp"));
  }

  // A download waiting in "tmp".
  DownloadedImage staged(const std::string& bytes, const std::string& object_hash) {
    // The caller chooses the hash, which need not be the digest of the bytes: these tests depend
    // on names and sizes, not on the content matching its hash.
    const fs::path temp = root / "tmp" / temp_file_name();
    EXPECT_TRUE(write_file(temp, bytes));
    return DownloadedImage{temp, "png", "image/png", object_hash, bytes.size()};
  }

  CacheTree tree;
  fs::path root;
  const std::string hash = hash_with_prefix("ab", '2');
  const fs::path object_relative = fs::path("objects/ab") / (hash + ".png");
};

TEST_F(ObjectStoreTest, StatAndRemoveMissingFiles) {
  // The two-digit directory does not exist yet.
  EXPECT_EQ(stat_object_file(tree.cache_root, hash, "png"),
            MediaResult<std::optional<ObjectFile>>(std::nullopt));
  // Removing what is already absent counts as success, and it must not create the missing parent
  // directories along the way.
  EXPECT_TRUE(remove_cache_file(root, root / object_relative));
  EXPECT_FALSE(exists_no_follow(root / "objects/ab"));
  // The same missing directory is an ordinary "no" to parent_directories_exist but an error to
  // verify_parent_directories, so the choice between them decides whether absence is tolerated.
  EXPECT_EQ(parent_directories_exist(root, root / object_relative), false);
  EXPECT_TRUE(is_storage_error(verify_parent_directories(root, root / object_relative)));
  EXPECT_TRUE(is_storage_error(check_cache_file(root, root / object_relative)));

  ASSERT_TRUE(ensure_directory_chain(root, "objects/ab"));
  EXPECT_EQ(parent_directories_exist(root, root / object_relative), true);
  // With the directory now present and only the file missing, the answer is still an empty
  // optional and not an error.
  EXPECT_EQ(stat_cache_file(root, object_relative),
            MediaResult<std::optional<std::uint64_t>>(std::nullopt));
  EXPECT_TRUE(remove_object_file(tree.cache_root, hash, "png"));
  // An extension outside the accepted set is an error even though no such file exists; it is not
  // treated as already removed.
  EXPECT_TRUE(is_storage_error(remove_object_file(tree.cache_root, hash, "gif")));
}

TEST_F(ObjectStoreTest, ADirectoryNamedLikeAFileIsRefused) {
  // Passing the object's full path makes a directory whose name is a valid object file name.
  ASSERT_TRUE(ensure_directory_chain(root, object_relative));
  EXPECT_TRUE(is_storage_error(stat_cache_file(root, object_relative)));
  EXPECT_TRUE(is_storage_error(stat_object_file(tree.cache_root, hash, "png")));
  // Unlike a missing file, something of the wrong type is not reported as removed, and the
  // directory stays.
  EXPECT_TRUE(is_storage_error(remove_cache_file(root, root / object_relative)));
  EXPECT_TRUE(is_storage_error(check_cache_file(root, root / object_relative)));
  EXPECT_TRUE(fs::is_directory(root / object_relative));
}

TEST_F(ObjectStoreTest, FilesOutsideTheRootAreRefused) {
  ASSERT_TRUE(write_file(tree.outside / "x", "outside"));
  EXPECT_TRUE(is_storage_error(check_cache_file(root, tree.outside / "x")));
  EXPECT_TRUE(is_storage_error(remove_cache_file(root, tree.outside / "x")));
  // Nothing exists at this path, and removing a missing file normally succeeds, so the error shows
  // that the path itself is judged before the file is looked up.
  EXPECT_TRUE(is_storage_error(remove_cache_file(root, root / "tmp" / ".." / ".." / "x")));
  EXPECT_EQ(read_file(tree.outside / "x"), "outside");
}

TEST_F(ObjectStoreTest, TempFileRules) {
  const std::string name = temp_file_name();
  ASSERT_TRUE(write_file(root / "tmp" / name, "x"));
  EXPECT_TRUE(check_temp_file(root, root / "tmp" / name));
  // Directly under the root, in a subdirectory of "tmp", or badly named.
  ASSERT_TRUE(write_file(root / name, "x"));
  // The name is valid here, so only the location can cause the refusal. A temporary file has to
  // sit directly in "tmp" and also carry a generated-style name.
  EXPECT_TRUE(is_storage_error(check_temp_file(root, root / name)));
  ASSERT_TRUE(write_file(root / "tmp" / "sub" / name, "x"));
  EXPECT_TRUE(is_storage_error(check_temp_file(root, root / "tmp" / "sub" / name)));
  ASSERT_TRUE(write_file(root / "tmp" / "upload.part", "x"));
  EXPECT_TRUE(is_storage_error(check_temp_file(root, root / "tmp" / "upload.part")));
  EXPECT_TRUE(is_storage_error(remove_temp_file(tree.cache_root, root / name)));
  // A refused removal must leave the file where it was.
  EXPECT_TRUE(exists_no_follow(root / name));
  EXPECT_TRUE(remove_temp_file(tree.cache_root, root / "tmp" / name));
  EXPECT_FALSE(exists_no_follow(root / "tmp" / name));
  EXPECT_TRUE(remove_cache_file(root, root / "tmp" / name));  // already gone

  // Creation never opens an existing name, and makes an owner-only file.
  const fs::path fresh = root / "tmp" / temp_file_name();
  auto created = create_temp_file(root, fresh);
  ASSERT_TRUE(created);
  EXPECT_EQ(qv::test::mode_of(fresh), 0600u);
  // The second attempt on the same path fails, so two downloads cannot end up writing to one file.
  EXPECT_TRUE(is_storage_error(create_temp_file(root, fresh)));
  EXPECT_TRUE(is_storage_error(create_temp_file(root, root / "tmp" / "other.part")));
  // A valid name directly under the root is refused at creation as well, matching what
  // check_temp_file enforces later.
  EXPECT_TRUE(is_storage_error(create_temp_file(root, root / temp_file_name())));
}

TEST_F(ObjectStoreTest, PromoteMovesANewObjectIntoPlace) {
  const DownloadedImage image = staged("image bytes", hash);
  auto promoted = promote_temp_file(tree.cache_root, image);
  ASSERT_TRUE(promoted) << media_cache_error_name(promoted.error());
  // The returned path is based on the canonical root although the configured one was passed in.
  EXPECT_EQ(*promoted, root / object_relative);
  EXPECT_EQ(read_file(*promoted), "image bytes");
  // The download is moved and not copied, so its temporary name is gone afterwards.
  EXPECT_FALSE(exists_no_follow(image.temp_path));
  // SetUp did not make this directory, so promotion created it and has to give it the owner-only
  // mode.
  EXPECT_EQ(qv::test::mode_of(root / "objects/ab"), 0700u);
  auto stat = stat_object_file(tree.cache_root, hash, "png");
  // Two layers are tested: the call succeeded, and it found a file. The size 11 below is the
  // length of "image bytes".
  ASSERT_TRUE(stat && *stat);
  EXPECT_EQ((*stat)->size, 11u);
  EXPECT_EQ((*stat)->path, root / object_relative);
}

TEST_F(ObjectStoreTest, PromoteKeepsAnObjectOfTheSameSize) {
  ASSERT_TRUE(write_file(root / object_relative, "stored bytes"));
  const DownloadedImage image = staged("other bytes!", hash);  // same length
  // Both texts are 12 bytes long. An object with the same hash and size is taken to be the same
  // image, so the stored file stays and the download is deleted.
  EXPECT_EQ(promote_temp_file(tree.cache_root, image), root / object_relative);
  EXPECT_EQ(read_file(root / object_relative), "stored bytes");
  EXPECT_FALSE(exists_no_follow(image.temp_path));
}

TEST_F(ObjectStoreTest, PromoteReplacesAnObjectOfAnotherSize) {
  ASSERT_TRUE(write_file(root / object_relative, "truncated"));
  const DownloadedImage image = staged("the whole image", hash);
  // Here 9 stored bytes meet a download of 15. The differing size marks the stored file as
  // damaged, so the download takes its place.
  EXPECT_EQ(promote_temp_file(tree.cache_root, image), root / object_relative);
  EXPECT_EQ(read_file(root / object_relative), "the whole image");
  EXPECT_FALSE(exists_no_follow(image.temp_path));
}

TEST_F(ObjectStoreTest, PromoteRefusesWhatCannotBeAnObjectOrATempFile) {
  DownloadedImage bad_hash = staged("bytes", "ABC");
  // A malformed hash or extension in the image record is reported as Internal, unlike the storage
  // errors given for bad paths and files.
  EXPECT_EQ(promote_temp_file(tree.cache_root, bad_hash),
            MediaResult<fs::path>(std::unexpected(MediaCacheErrorKind::Internal)));
  DownloadedImage bad_extension = staged("bytes", hash);
  bad_extension.extension = "gif";
  EXPECT_EQ(promote_temp_file(tree.cache_root, bad_extension),
            MediaResult<fs::path>(std::unexpected(MediaCacheErrorKind::Internal)));
  // A "temporary file" that is not in "tmp" is never moved.
  ASSERT_TRUE(write_file(root / "elsewhere.part", "bytes"));
  // The hash, extension and size 5 are all valid, so the location of the temporary file is the
  // only thing left to refuse.
  DownloadedImage elsewhere{root / "elsewhere.part", "png", "image/png", hash, 5};
  EXPECT_TRUE(is_storage_error(promote_temp_file(tree.cache_root, elsewhere)));
  EXPECT_TRUE(exists_no_follow(root / "elsewhere.part"));
  EXPECT_FALSE(exists_no_follow(root / object_relative));
}

TEST_F(ObjectStoreTest, ListsADirectoryAndRefusesAMissingOne) {
  // These are not valid temporary names. The listing returns them anyway, so a caller has to
  // filter by name itself.
  ASSERT_TRUE(write_file(root / "tmp" / "a", "1"));
  ASSERT_TRUE(write_file(root / "tmp" / "b", "2"));
  auto names = list_cache_directory(root, "tmp");
  ASSERT_TRUE(names);
  // Directory order is not defined, so the names are sorted before the comparison.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
  // A missing directory is an error and not an empty list.
  EXPECT_TRUE(is_storage_error(list_cache_directory(root, "objects")));
  EXPECT_TRUE(is_storage_error(verify_directory_chain(root, "objects")));
}

TEST_F(ObjectStoreTest, ListsTheObjectFilesAndNothingElse) {
  // The extension takes part in the order because one hash is stored below under two extensions,
  // and comparing hashes alone would leave their order open.
  auto by_name = [](const StoredObjectFile& a, const StoredObjectFile& b) {
    return std::tie(a.hash, a.extension) < std::tie(b.hash, b.extension);
  };
  std::vector<StoredObjectFile> expected;
  // Writes a file of the given size and records the entry that the listing should return for it. A
  // failed assertion leaves only this lambda, before the entry is recorded.
  auto put = [&](const std::string& hash, const std::string& extension, std::size_t size) {
    ASSERT_TRUE(write_file(root / "objects" / hash.substr(0, 2) / (hash + "." + extension),
                           std::string(size, 'o')));
    expected.push_back(StoredObjectFile{hash, extension, size});
  };
  put(hash_with_prefix("ab", '3'), "png", 3);
  put(hash_with_prefix("ab", '3'), "jpg", 4);  // one hash, two extensions
  // An empty file is still an object and has to be listed with size 0.
  put(hash_with_prefix("0f", '5'), "webp", 0);
  // More names than one read of a directory returns.
  for (int i = 0; i < 700; ++i) {
    // The counter overwrites the end of the hash, so its length stays valid: for 42 the last two
    // characters become "42".
    std::string hash = hash_with_prefix("cd", 'e');
    const std::string digits = std::to_string(i);
    hash.replace(hash.size() - digits.size(), digits.size(), digits);
    put(hash, "png", static_cast<std::size_t>(i % 7));
  }

  // Names outside the layout are skipped unexamined, even where the same
  // entry inside the layout would be refused.
  ASSERT_TRUE(write_file(root / "objects" / "ab" / (hash_with_prefix("cd") + ".png"), "x"));
  // Inside a valid directory, a name is skipped when its hash belongs to another directory, its
  // extension is not accepted, its hash has capitals, or something follows the extension.
  ASSERT_TRUE(write_file(root / "objects" / "ab" / (hash_with_prefix("ab") + ".gif"), "x"));
  ASSERT_TRUE(write_file(root / "objects" / "ab" / (hash_with_prefix("AB") + ".png"), "x"));
  ASSERT_TRUE(write_file(root / "objects" / "ab" / (hash_with_prefix("ab") + ".png.part"), "x"));
  // The next three are wrong one level higher: a file placed directly in "objects", then
  // directories whose names have capitals or three characters.
  ASSERT_TRUE(write_file(root / "objects" / (hash_with_prefix("ab") + ".png"), "x"));
  ASSERT_TRUE(write_file(root / "objects" / "AB" / (hash_with_prefix("ab") + ".png"), "x"));
  ASSERT_TRUE(write_file(root / "objects" / "abc" / (hash_with_prefix("ab") + ".png"), "x"));
  // "zz" is not a pair of hex digits, so this link is passed over, while a link named "ab" makes
  // the listing fail.
  ASSERT_EQ(::symlink(tree.outside.c_str(), (root / "objects" / "zz").c_str()), 0);
  ASSERT_EQ(::symlink(tree.outside.c_str(), (root / "objects" / "ab" / "notes").c_str()), 0);
  fs::create_directories(root / "objects" / "ab" / "sub");

  auto listed = list_object_files(root);
  ASSERT_TRUE(listed);
  std::sort(listed->begin(), listed->end(), by_name);
  std::sort(expected.begin(), expected.end(), by_name);
  // Exactly the 703 recorded objects are expected: three written singly and 700 from the loop.
  EXPECT_EQ(*listed, expected);

  // An empty store lists nothing; a missing one is refused.
  fs::remove_all(root / "objects");
  // The directory is made again because absence and emptiness differ: an empty store gives an
  // empty list, while a missing "objects" directory is an error.
  fs::create_directories(root / "objects");
  EXPECT_EQ(list_object_files(root), MediaResult<std::vector<StoredObjectFile>>({}));
  fs::remove_all(root / "objects");
  EXPECT_TRUE(is_storage_error(list_object_files(root)));
}

}  // namespace
}  // namespace qv::media_cache
