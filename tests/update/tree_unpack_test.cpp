// Unpacking a package into a new folder: what a good package gives, the entry
// limits at their edge, and the child process's time limit and death with
// its parent. The refusals of bad packages are in helper_install_test.cpp,
// where they are checked against a real install folder.

#include "update/tree_unpack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/temp_dir.h"
#include "update/test_package.h"

namespace qv::update::disk {
namespace {

namespace fs = std::filesystem;
using test::build_package;
using test::PackageEntry;
using Kind = PackageEntry::Kind;
using namespace std::chrono_literals;

class TreeUnpackTest : public ::testing::Test {
 protected:
  qv::test::TempDir temp;
  OwnedFile parent{::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};

  // The package as a file, opened for reading.
  OwnedFile package_file(const std::string& bytes) {
    test::write_file(temp.path() / "package", bytes);
    return OwnedFile{::open((temp.path() / "package").c_str(), O_RDONLY | O_CLOEXEC)};
  }
};

TEST_F(TreeUnpackTest, GoodPackageGivesItsFilesFoldersAndPermissionBits) {
  const std::string bytes = build_package({
      {"./", Kind::Folder, "", 0755},
      {"./quorvane-desktop", Kind::File, "#!/bin/sh\n", 04755},
      {"./share/", Kind::Folder, "", 0555},
      {"./share/notes.txt", Kind::File, "hello", 0644},
      {"lib/deep/one.so", Kind::File, std::string(70000, 'x'), 0600},  // parents implied
      {"./empty", Kind::File, "", 0644},
  });
  OwnedFile package = package_file(bytes);
  ::lseek(package.fd(), 17, SEEK_SET);  // read from the start whatever the offset

  ASSERT_TRUE(unpack_tree(package.fd(), parent.fd(), "new"));

  const fs::path root = temp.path() / "new";
  EXPECT_EQ(test::read_file(root / "quorvane-desktop"), "#!/bin/sh\n");
  EXPECT_EQ(qv::test::mode_of(root / "quorvane-desktop"), 0755u) << "set-id bits dropped";
  EXPECT_EQ(test::read_file(root / "share/notes.txt"), "hello");
  EXPECT_EQ(qv::test::mode_of(root / "share"), 0755u) << "the owner can always write folders";
  EXPECT_EQ(test::read_file(root / "lib/deep/one.so"), std::string(70000, 'x'));
  EXPECT_TRUE(fs::is_regular_file(root / "empty"));
  EXPECT_EQ(qv::test::mode_of(root), 0700u);
}

TEST_F(TreeUnpackTest, TargetMustBeNewAndOneName) {
  OwnedFile package = package_file(build_package({{"a", Kind::File, "1"}}));
  fs::create_directory(temp.path() / "taken");
  for (const char* name : {"taken", "", ".", "..", "a/b"}) {
    const auto done = unpack_tree(package.fd(), parent.fd(), name);
    ASSERT_FALSE(done) << name;
    EXPECT_EQ(done.error(), UpdateErrorCode::RecoveryRequired) << name;
  }
  EXPECT_TRUE(fs::is_empty(temp.path() / "taken"));
}

TEST_F(TreeUnpackTest, EntryLimitCountsTheTargetFolder) {
  // 8191 files and the target folder are 8192 entries: the most allowed.
  std::vector<PackageEntry> entries;
  for (int i = 0; i < 8191; ++i) entries.push_back({"f" + std::to_string(i), Kind::File, ""});
  {
    OwnedFile package = package_file(build_package(entries));
    EXPECT_TRUE(unpack_tree(package.fd(), parent.fd(), "at-limit"));
  }
  entries.push_back({"one-more", Kind::File, ""});
  OwnedFile package = package_file(build_package(entries));
  const auto done = unpack_tree(package.fd(), parent.fd(), "over-limit");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), UpdateErrorCode::DiskError);
}

// A sparse entry would come out shorter than its size, and its holes would
// not count against the size limit: such a package is refused.
TEST_F(TreeUnpackTest, SparseEntriesAreRefused) {
  constexpr la_int64_t kGiB = la_int64_t{1} << 30;
  OwnedFile package = package_file(build_package({
      {"./quorvane-desktop", Kind::File, "#!/bin/sh\n", 0755},
      {"./big-1", Kind::Sparse, std::string(4096, 'x'), 0644, kGiB},
      {"./big-2", Kind::Sparse, std::string(4096, 'y'), 0644, kGiB},
      {"./big-3", Kind::Sparse, std::string(4096, 'z'), 0644, kGiB},
  }));
  const auto done = unpack_tree(package.fd(), parent.fd(), "sparse");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), UpdateErrorCode::RecoveryRequired);
}

TEST_F(TreeUnpackTest, ChildResultAndTimeLimit) {
  {
    OwnedFile package = package_file(build_package({{"a", Kind::File, "1"}}));
    EXPECT_TRUE(run_unpack_child(package.fd(), parent.fd(), "by-child"));
    EXPECT_EQ(test::read_file(temp.path() / "by-child/a"), "1");
  }
  {
    OwnedFile package = package_file(build_package({{"/abs", Kind::File, "1"}}));
    const auto done = run_unpack_child(package.fd(), parent.fd(), "refused");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), UpdateErrorCode::RecoveryRequired) << "the child's code comes back";
  }
  // A package that never ends: the child is killed at the limit.
  int never[2];
  ASSERT_EQ(::pipe2(never, O_CLOEXEC), 0);
  const auto started = std::chrono::steady_clock::now();
  const auto done = run_unpack_child(
      never[0], parent.fd(), "stuck",
      UnpackLimits{.time_limit = 300ms, .stop_grace = 2000ms, .poll_interval = 10ms});
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(never[0]);
  ::close(never[1]);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), UpdateErrorCode::RecoveryRequired) << "stopped by force is no success";
  EXPECT_LT(took, 2000ms);
}

TEST_F(TreeUnpackTest, ChildDiesWithItsParent) {
  int never[2];
  ASSERT_EQ(::pipe2(never, 0), 0);
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    ::close(never[1]);
    (void)run_unpack_child(never[0], parent.fd(), "orphan");
    ::_exit(0);
  }
  ::close(never[0]);
  // The unpack child holds the read end until it dies; give it time to start.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(::kill(helper, SIGKILL), 0);
  ASSERT_EQ(::waitpid(helper, nullptr, 0), helper);

  const auto old_handler = ::signal(SIGPIPE, SIG_IGN);
  bool reader_gone = false;
  for (int i = 0; i < 200 && !reader_gone; ++i) {
    reader_gone = ::write(never[1], "x", 1) < 0 && errno == EPIPE;
    if (!reader_gone) std::this_thread::sleep_for(10ms);
  }
  ::close(never[1]);
  ::signal(SIGPIPE, old_handler);
  EXPECT_TRUE(reader_gone) << "the unpack child outlived the helper";
}

TEST_F(TreeUnpackTest, RemoveTreeEmptiesReadOnlyFoldersAndFollowsNoLink) {
  const fs::path outside = temp.path() / "outside";
  test::write_file(outside / "keep", "kept");
  const fs::path tree = temp.path() / "tree";
  test::write_file(tree / "ro/file", "x");
  fs::create_directory_symlink(outside, tree / "link");
  fs::permissions(tree / "ro", fs::perms::owner_read | fs::perms::owner_exec);

  EXPECT_TRUE(remove_tree_at(parent.fd(), "tree"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_EQ(test::read_file(outside / "keep"), "kept");
  EXPECT_TRUE(remove_tree_at(parent.fd(), "tree")) << "missing is fine";
}

}  // namespace
}  // namespace qv::update::disk
