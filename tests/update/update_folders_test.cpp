/*
 * Checks how the updater finds, creates and guards its folders on Linux, using real folders and
 * links under a temporary folder. The data folder comes from XDG_DATA_HOME or else HOME, and the
 * update root is built below it from the app identifier, "desktop-updates" and "release". Two
 * error codes are kept apart throughout: a link where none may be gives RecoveryRequired, while a
 * malformed, blocked or missing path gives DiskError.
 */
#include "update/update_folders.h"

#include <gtest/gtest.h>
#include <fstream>
#include <optional>
#include <string>

#include "staged_update_fixture.h"
#include "support/temp_dir.h"

namespace qv::update::disk {
namespace {

namespace fs = std::filesystem;
using qv::test::TempDir;

using test::ScopedEnv;

// Maps a good result to UpdateErrorCode::Success, so that every expectation is a plain code and
// error() is never read from a success.
UpdateErrorCode code_of(const UpdateResult<void>& r) {
  return r ? UpdateErrorCode::Success : r.error();
}

TEST(EnsureUpdateDirTest, CreatesEveryMissingFolderOnTheWay) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path deep = tmp.path() / "a" / "b" / "c";
  ASSERT_TRUE(ensure_update_dir(deep));
  EXPECT_TRUE(fs::is_directory(deep));
  // 0700 leaves the folder to its owner alone.
  EXPECT_EQ(qv::test::mode_of(deep), 0700u);
  // Existing folders and a trailing separator are fine.
  EXPECT_TRUE(ensure_update_dir(deep));
  // A path ending in "/" has an empty last component, which must not be taken for a bad name.
  EXPECT_TRUE(ensure_update_dir(fs::path(deep.string() + "/")));
}

TEST(EnsureUpdateDirTest, RefusesBadPathsAndLinksAnywhereOnTheWay) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  // "inner" exists behind the link, so the row "link in the middle" names a folder that is really
  // there. Only the link on the way can be the reason for refusing it.
  const fs::path real = tmp.path() / "real";
  fs::create_directories(real / "inner");
  fs::create_directory_symlink(real, tmp.path() / "link");
  std::ofstream(tmp.path() / "file") << "x";

  struct Case {
    const char* what;
    fs::path path;
    UpdateErrorCode code;
  };
  // Joining paths with "/" does not tidy them, so "." and ".." reach the function as written.
  // "real/../real" leads to an existing folder and is refused all the same. A plain file in the
  // way is a DiskError, a link is RecoveryRequired, even when the folder behind it is still
  // missing.
  const Case cases[] = {
      {"relative", fs::path("relative/path"), UpdateErrorCode::DiskError},
      {"dot component", tmp.path() / "." / "x", UpdateErrorCode::DiskError},
      {"dot-dot component", tmp.path() / "real" / ".." / "real", UpdateErrorCode::DiskError},
      {"file on the way", tmp.path() / "file" / "below", UpdateErrorCode::DiskError},
      {"file at the end", tmp.path() / "file", UpdateErrorCode::DiskError},
      {"link in the middle", tmp.path() / "link" / "inner", UpdateErrorCode::RecoveryRequired},
      {"link at the end", tmp.path() / "link", UpdateErrorCode::RecoveryRequired},
      {"link then a missing folder", tmp.path() / "link" / "new",
       UpdateErrorCode::RecoveryRequired},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_of(ensure_update_dir(c.path)), c.code) << c.what;
  }
  // Nothing was created through the link.
  EXPECT_FALSE(fs::exists(real / "new"));
}

TEST(RefuseReparsePointTest, LinkIsRecoveryMissingIsDiskError) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  std::ofstream(tmp.path() / "plain") << "x";
  fs::create_symlink(tmp.path() / "plain", tmp.path() / "link");
  fs::create_symlink(tmp.path() / "nowhere", tmp.path() / "dangling");
  EXPECT_EQ(code_of(refuse_reparse_point(tmp.path() / "plain")), UpdateErrorCode::Success);
  EXPECT_EQ(code_of(refuse_reparse_point(tmp.path())), UpdateErrorCode::Success);
  EXPECT_EQ(code_of(refuse_reparse_point(tmp.path() / "link")), UpdateErrorCode::RecoveryRequired);
  // The link itself is examined, not its target. Following it would find nothing and give
  // DiskError, as for the missing path below.
  EXPECT_EQ(code_of(refuse_reparse_point(tmp.path() / "dangling")),
            UpdateErrorCode::RecoveryRequired);
  EXPECT_EQ(code_of(refuse_reparse_point(tmp.path() / "missing")), UpdateErrorCode::DiskError);
}

TEST(OperationDirTest, OnlyLowercaseHexNoncesOf32Characters) {
  const fs::path root = "/r";
  const std::string good = "0123456789abcdef0123456789abcdef";
  auto ok = operation_dir(root, good);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, root / good);
  // Two of these have the right length, so only the check of the characters can refuse them: "../"
  // with 29 digits, and 31 digits with "g", are both 32 long. The others are capitals, 31 digits
  // and 33 digits.
  for (const std::string& bad : {std::string("0123456789ABCDEF0123456789ABCDEF"), good.substr(1),
                                good + "0", std::string("../") + good.substr(3),
                                good.substr(0, 31) + "g"}) {
    auto r = operation_dir(root, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), UpdateErrorCode::RecoveryRequired) << bad;
  }
}

TEST(UpdateRootTest, BothDerivationsAgreeOnlyUnderTheReleaseIdentifier) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  // The data folder does not exist yet: it is created.
  const fs::path data = tmp.path() / "missing" / "data";
  ScopedEnv xdg("XDG_DATA_HOME", data.string());

  auto from_env = update_root_from_env();
  ASSERT_TRUE(from_env) << update_error_code_string(from_env.error());
  EXPECT_EQ(*from_env, data / "com.quorvane.desktop" / "desktop-updates" / "release");
  EXPECT_TRUE(fs::is_directory(*from_env));

  // This form is given the app's own data folder, with the identifier already in it, and adds only
  // the last two names. With the development identifier the same call leads to another root, so
  // the two kinds of build do not share update files.
  auto from_shell = update_root_dir(data / std::string(kUpdateAppIdentifier));
  ASSERT_TRUE(from_shell);
  EXPECT_EQ(*from_shell, *from_env);
  auto development = update_root_dir(data / "com.quorvane.desktop.development");
  ASSERT_TRUE(development);
  EXPECT_NE(*development, *from_env);

  auto no_shell_folder = update_root_dir(fs::path{});
  ASSERT_FALSE(no_shell_folder);
  EXPECT_EQ(no_shell_folder.error(), UpdateErrorCode::DiskError);

  auto install = install_directory();
  ASSERT_TRUE(install);
  // The install folder lies beside the identifier folder, not inside it, and asking for it creates
  // nothing, unlike asking for the update root.
  EXPECT_EQ(*install, data / "Quorvane");
  EXPECT_FALSE(fs::exists(*install)) << "the install folder is not created";
}

TEST(UpdateRootTest, DataFolderFallsBackToHomeAndNeedsOneOfThem) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::string{});  // empty counts as unset
    ScopedEnv home("HOME", tmp.path().string());
    auto data = local_data_dir();
    ASSERT_TRUE(data);
    EXPECT_EQ(*data, tmp.path() / ".local" / "share");
    EXPECT_TRUE(fs::is_directory(*data));
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    // All three need the data folder first, so with neither variable set they fail alike.
    for (auto r : {local_data_dir(), update_root_from_env(), install_directory()}) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), UpdateErrorCode::DiskError);
    }
  }
  {
    // A relative value is an error and is not resolved against the current folder, where the
    // result would depend on how the program was started.
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    auto r = update_root_from_env();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), UpdateErrorCode::DiskError);
  }
}

// Links above the user's data folder, and the data folder itself, are taken
// as they are (a home reached through a link is common); below it none is.
TEST(UpdateRootTest, LinksAreRefusedFromTheDataFolderDown) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  fs::create_directories(tmp.path() / "real-home" / ".local" / "share");
  fs::create_directory_symlink(tmp.path() / "real-home", tmp.path() / "home");
  fs::create_directory(tmp.path() / "elsewhere");
  fs::create_directory_symlink(tmp.path() / "elsewhere", tmp.path() / "linked-data");
  {
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", (tmp.path() / "home").string());
    auto root = update_root_from_env();
    ASSERT_TRUE(root) << "a home that is a link";
    // Looked up by the real path, to show that the folders were made behind the home link.
    EXPECT_TRUE(fs::is_directory(tmp.path() / "real-home" / ".local" / "share" /
                                 std::string(kUpdateAppIdentifier) / "desktop-updates" / "release"));
    EXPECT_TRUE(install_directory());
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", (tmp.path() / "linked-data").string());
    auto root = update_root_from_env();
    ASSERT_TRUE(root) << "a data folder that is a link";
    EXPECT_TRUE(fs::is_directory(tmp.path() / "elsewhere" / std::string(kUpdateAppIdentifier)));
    // Below the data folder, a link is refused as before.
    fs::create_directory(tmp.path() / "other-updates");
    // The real folder has to go first, because a link cannot be created under a name already in
    // use.
    fs::remove_all(tmp.path() / "elsewhere" / std::string(kUpdateAppIdentifier) / "desktop-updates");
    fs::create_directory_symlink(tmp.path() / "other-updates",
                                 tmp.path() / "elsewhere" / std::string(kUpdateAppIdentifier) / "desktop-updates");
    // The same call that just succeeded through the linked data folder now fails, because this
    // link lies below it.
    auto refused = update_root_from_env();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), UpdateErrorCode::RecoveryRequired);
    EXPECT_TRUE(fs::is_empty(tmp.path() / "other-updates")) << "nothing made through the link";
  }
}

}  // namespace
}  // namespace qv::update::disk
