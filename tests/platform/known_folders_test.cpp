/*
 * Checks how the per-user folders are found, created and guarded, using real directories and their
 * permission bits. Base folders are resolved first, from an override root or from the environment,
 * and a folder named after the application identifier is then made below them. The same rules run
 * through the tests: folders are for the owner only, and a link or a file in a folder's place is
 * an error, not something to work around. The last test changes the process environment and uses a
 * fixed path under /tmp, so it restores the variable when it ends.
 */
#include "platform/known_folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace qv::platform {
namespace {

namespace fs = std::filesystem;
using test::mode_of;
using test::TempDir;

constexpr std::string_view kId = "com.quorvane.desktop.development";

TEST(KnownFoldersTest, OverrideRootHoldsEveryUserFolderOwnerOnly) {
  TempDir tmp;
  const fs::path root = tmp.path() / "home" / "nested";  // missing parents too
  auto folders = resolve_known_folders(root);
  ASSERT_TRUE(folders) << folder_error_name(folders.error().code) << " " << folders.error().path;

  EXPECT_EQ(folders->data_home, root / "data");
  EXPECT_EQ(folders->config_home, root / "config");
  EXPECT_EQ(folders->cache_home, root / "cache");
  EXPECT_EQ(folders->runtime_dir, root / "runtime");
  EXPECT_EQ(folders->documents, root / "Documents");
  for (const auto& dir : {folders->data_home, folders->config_home, folders->cache_home,
                          folders->runtime_dir, folders->documents}) {
    EXPECT_TRUE(fs::is_directory(dir)) << dir;
    EXPECT_EQ(mode_of(dir), 0700u) << dir;
  }
  // The runtime folder must pass the check that sockets rely on.
  EXPECT_TRUE(check_private_folder(folders->runtime_dir));
}

TEST(KnownFoldersTest, AppFoldersAreNamedAfterTheIdentifierAndOwnerOnly) {
  TempDir tmp;
  auto folders = resolve_known_folders(tmp.path());
  ASSERT_TRUE(folders);
  // An app folder left with wider permissions (an older version, a umask)
  // is narrowed rather than used as it is.
  fs::create_directories(folders->cache_home / kId);
  // Set explicitly because the umask decides what mode a newly created folder gets.
  fs::permissions(folders->cache_home / kId, fs::perms(0755));

  auto app = ensure_app_folders(*folders, kId);
  ASSERT_TRUE(app) << folder_error_name(app.error().code);
  EXPECT_EQ(app->data, folders->data_home / kId);
  EXPECT_EQ(app->config, folders->config_home / kId);
  EXPECT_EQ(app->cache, folders->cache_home / kId);
  for (const auto& dir : {app->data, app->config, app->cache}) EXPECT_EQ(mode_of(dir), 0700u) << dir;

  // A second call finds them in place.
  EXPECT_TRUE(ensure_app_folders(*folders, kId));
}

TEST(KnownFoldersTest, LinksAndFilesWhereFoldersBelongAreRefused) {
  struct Case {
    const char* name;
    // Prepares the trap below `root`; returns what is then asked for.
    void (*plant)(const fs::path& root);
    bool via_override;  // resolve_known_folders(root) instead of ensure_app_folder
    FolderErrorCode expected;
  };
  const Case cases[] = {
      {"app folder is a link",
       [](const fs::path& root) {
         fs::create_directories(root / "data");
         fs::create_directories(root / "elsewhere");
         // The target is a real directory, so a check that followed the link would find nothing
         // wrong.
         fs::create_directory_symlink(root / "elsewhere", root / "data" / std::string(kId));
       },
       false, FolderErrorCode::symlink_refused},
      {"app folder is a dangling link",
       [](const fs::path& root) {
         fs::create_directories(root / "data");
         // Here a check that followed the link would see nothing at all and go on to create the
         // folder.
         fs::create_symlink(root / "nowhere", root / "data" / std::string(kId));
       },
       false, FolderErrorCode::symlink_refused},
      {"app folder is a file",
       [](const fs::path& root) {
         fs::create_directories(root / "data");
         // The temporary stream closes at the end of the statement, so the file is complete before
         // the call under test.
         std::ofstream(root / "data" / std::string(kId)) << "x";
       },
       false, FolderErrorCode::not_a_directory},
      {"override data folder is a link",
       [](const fs::path& root) {
         fs::create_directories(root / "elsewhere");
         // This link sits one level higher, at a base folder, so resolving the override root must
         // already fail.
         fs::create_directory_symlink(root / "elsewhere", root / "data");
       },
       true, FolderErrorCode::symlink_refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    c.plant(tmp.path());
    if (c.via_override) {
      auto folders = resolve_known_folders(tmp.path());
      ASSERT_FALSE(folders);
      EXPECT_EQ(folders.error().code, c.expected);
    } else {
      auto dir = ensure_app_folder(tmp.path() / "data", kId);
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error().code, c.expected);
    }
    // Nothing was created through the link.
    EXPECT_FALSE(fs::exists(tmp.path() / "elsewhere" / std::string(kId)));
  }
}

TEST(KnownFoldersTest, AppFolderNameMustBeOneComponent) {
  TempDir tmp;
  // Empty and "." would name the base folder itself, ".." and "../escape" lead out of it, and
  // "a/b" would be two levels.
  for (std::string_view name : {"", ".", "..", "a/b", "../escape"}) {
    auto dir = ensure_app_folder(tmp.path(), name);
    ASSERT_FALSE(dir) << name;
    EXPECT_EQ(dir.error().code, FolderErrorCode::invalid_name) << name;
  }
}

TEST(KnownFoldersTest, PrivateFolderCheckRefusesOpenOrLinkedFolders) {
  TempDir tmp;
  const fs::path open_dir = tmp.path() / "open";
  fs::create_directory(open_dir);
  fs::permissions(open_dir, fs::perms(0755));
  const fs::path link = tmp.path() / "link";
  // Points at the temporary folder, which passes the same check at the end of the test. The
  // refusal can therefore come only from the link.
  fs::create_directory_symlink(tmp.path(), link);

  struct Case {
    fs::path dir;
    FolderErrorCode expected;
  };
  // A missing folder is reported as create_failed, so callers of the check must expect that code
  // too.
  for (const auto& c : {Case{open_dir, FolderErrorCode::unsafe_permissions},
                        Case{link, FolderErrorCode::symlink_refused},
                        Case{tmp.path() / "missing", FolderErrorCode::create_failed}}) {
    auto ok = check_private_folder(c.dir);
    ASSERT_FALSE(ok) << c.dir;
    EXPECT_EQ(ok.error().code, c.expected) << c.dir;
  }
  EXPECT_TRUE(check_private_folder(tmp.path()));
}

// Restores an environment variable when the test ends.
class EnvGuard {
 public:
  // The value is copied because a later setenv may invalidate the pointer from getenv. The name is
  // kept as a bare pointer and must outlive the guard, as a string literal does.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = ::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    // An empty optional means the variable was not set, which differs from set but empty, so it is
    // unset again.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(KnownFoldersTest, RuntimeFolderComesFromXdgOrAPrivateTmpFolder) {
  // Created before the first change to the variable, so that it saves the original value.
  EnvGuard guard("XDG_RUNTIME_DIR");

  TempDir tmp;
  ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
  auto folders = resolve_known_folders();
  ASSERT_TRUE(folders);
  // The folder from the variable is used as it is, with no subfolder added.
  EXPECT_EQ(folders->runtime_dir, tmp.path());

  // A variable that names a folder with wide permissions is an error; it does not lead to the /tmp
  // fallback.
  fs::permissions(tmp.path(), fs::perms(0755));
  auto refused = resolve_known_folders();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, FolderErrorCode::unsafe_permissions);

  ::unsetenv("XDG_RUNTIME_DIR");
  // Only with the variable unset is the fallback used. Its name ends in the effective user id, for
  // example 1000, which keeps users apart in the shared /tmp. The folder lies outside the
  // temporary directory, so a later run may find it already there.
  auto fallback = resolve_known_folders();
  ASSERT_TRUE(fallback) << folder_error_name(fallback.error().code);
  EXPECT_EQ(fallback->runtime_dir, fs::path("/tmp/quorvane-runtime-" + std::to_string(::geteuid())));
  EXPECT_EQ(mode_of(fallback->runtime_dir), 0700u);
}

}  // namespace
}  // namespace qv::platform
