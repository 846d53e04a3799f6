/*
 * Checks how the location of an account's database is derived from base folders and an account id,
 * and how the guards treat that location on a real file tree. The name and layout tests compare
 * values and create no files of their own. The guard tests share a fixture that derives one set of
 * paths below a fresh temporary folder without creating them; a test then builds the folders,
 * links or special files it needs and calls the guards. A second folder beside the base serves as
 * link target, which makes visible what was reached through a link.
 */
#include "storage/account_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_tree.h"

namespace qv::storage {
namespace {

namespace fs = std::filesystem;
using namespace test;  // TempDir and the file makers

// Becomes a single folder name below each base, which is why UnresolvableFolders expects an
// identifier of ".." to be rejected.
constexpr std::string_view kIdentifier = "com.quorvane.desktop.development";

// These four texts go into the hash of the older directory name. Changing a single byte here
// changes the legacy name expected in the tests below.
LegacyNameInputs builtin_legacy_inputs() {
  return LegacyNameInputs{
      .auth_origin = "https://www.quorvane.com",
      .api_origin = "https://api.quorvane.com",
      .client_id = "5f0c2d9e-8b47-4a61-9c3e-2d7a1b6f4e80",
      .redirect_uri = "http://127.0.0.1:43821/oauth/callback",
  };
}

// True only for the kind UnsafePath. A test that expects it therefore fails on success, but also
// on a Missing result or an error taken from errno.
bool is_unsafe(const std::expected<void, PathGuardError>& result) {
  return !result && result.error().kind == PathGuardError::Kind::UnsafePath;
}

// ---- Names -----------------------------------------------------------------------

TEST(AccountDirectoryNameTest, KnownVectors) {
  // Recomputed independently:
  //   python3 -c "import hashlib,struct; t=b'quorvane-desktop/account-database-path/v1';
  //     a=b'abc'; print(hashlib.sha256(struct.pack('>Q',len(t))+t+struct.pack('>Q',len(a))+a)
  //     .hexdigest())"
  EXPECT_EQ(account_directory_name("abc"),
            "c689b1ef3b82324d7ca06ed4a6ea40cf190df5d8aab34ed21f48419b6fe700da");
  // Recomputed independently: the same framing over the legacy tag, the four
  // built-in sign-in texts and b'abc'.
  EXPECT_EQ(legacy_account_directory_name(builtin_legacy_inputs(), "abc"),
            "b2505981ab7e6c06e1d0cff09d0ced65ad1ae9fe4091e2d7968c0ef724d1986c");
}

TEST(AccountDirectoryNameTest, AnyIdentifierGivesSixtyFourHexCharacters) {
  // Several ids look like paths, yet they must come out as one plain folder name. The explicit
  // length 8 (3 + 1 + 4) keeps the zero byte and what follows it; built from the bare literal, the
  // string would end after "nul".
  const std::vector<std::string> ids{"a", std::string(600, 'x'), "../../etc", "a/b\\c:d",
                                     std::string("nul\0byte", 8), "\xC3\xA9t\xC3\xA9"};
  for (const std::string& id : ids) {
    const std::string name = account_directory_name(id);
    ASSERT_EQ(name.size(), 64u) << id;
    // Names are made in lower case only, although the layout check further down also accepts
    // upper-case hex.
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(account_directory_name(id), name) << "stable for " << id;
  }
  // The length framing keeps identifiers apart that a plain concatenation
  // would confuse.
  EXPECT_NE(account_directory_name("ab"), account_directory_name("abc"));
  // Joined without lengths, "a" + "bc" and "ab" + "c" are both "abc"; only the length in front of
  // each part separates them.
  EXPECT_NE(legacy_account_directory_name({"a", "bc", "", ""}, "x"),
            legacy_account_directory_name({"ab", "c", "", ""}, "x"));
}

// ---- The location record ---------------------------------------------------------

TEST(AccountDatabasePathsTest, DerivesTheLayoutAndTouchesNothing) {
  TempDir tmp;
  // The two bases differ, so a mix-up between the current and the older layout would show in the
  // expected paths.
  const AppDataFolders folders{tmp.path() / "data", tmp.path() / "config", std::string(kIdentifier)};
  auto paths = account_database_paths(folders, builtin_legacy_inputs(), "abc");
  ASSERT_TRUE(paths.has_value());
  // Both layouts use the same tail below their base: identifier, account-databases, v1. They
  // differ in the base and in the hashed name.
  const fs::path root = tmp.path() / "data" / kIdentifier / "account-databases" / "v1";
  // The same value as the known vector for "abc": this name depends on the account id alone, while
  // the legacy name also depends on the four inputs.
  const std::string name = "c689b1ef3b82324d7ca06ed4a6ea40cf190df5d8aab34ed21f48419b6fe700da";
  EXPECT_EQ(paths->base, tmp.path() / "data");
  EXPECT_EQ(paths->root, root);
  EXPECT_EQ(paths->directory, root / name);
  // The retired directory is a sibling of the live one, with the same name behind a prefix. The
  // layout check refuses a record where either part of this does not hold.
  EXPECT_EQ(paths->retired_directory, root / (".retired-" + name));
  EXPECT_EQ(paths->database_file, root / name / "workspace.db");

  const fs::path legacy_root = tmp.path() / "config" / kIdentifier / "account-databases" / "v1";
  const std::string legacy = "b2505981ab7e6c06e1d0cff09d0ced65ad1ae9fe4091e2d7968c0ef724d1986c";
  EXPECT_EQ(paths->legacy_base, tmp.path() / "config");
  EXPECT_EQ(paths->legacy_root, legacy_root);
  EXPECT_EQ(paths->legacy_directory, legacy_root / legacy);
  EXPECT_EQ(paths->legacy_retired_directory, legacy_root / (".retired-" + legacy));

  EXPECT_TRUE(check_account_database_layout(*paths).has_value());
  // Neither data nor config has appeared, so both the derivation and the layout check work on path
  // values without needing the folders to exist.
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

TEST(AccountDatabasePathsTest, UnresolvableFolders) {
  const LegacyNameInputs inputs = builtin_legacy_inputs();
  // No local folder, or one that is not absolute: not configured.
  for (const AppDataFolders& folders : {
           // Of these three, the last has a usable base but an identifier that would step back out
           // of it; it gets the same code as a missing base.
           AppDataFolders{std::nullopt, "/home/u/.config", std::string(kIdentifier)},
           AppDataFolders{"relative/data", "/home/u/.config", std::string(kIdentifier)},
           AppDataFolders{"/home/u/.local/share", "/home/u/.config", ".."},
       }) {
    auto paths = account_database_paths(folders, inputs, "abc");
    ASSERT_FALSE(paths.has_value());
    EXPECT_EQ(paths.error(), sync::SyncErrorCode::Configuration);
  }
  // A local folder the shell refused is unsafe, not unconfigured.
  AppDataFolders refused{std::nullopt, "/home/u/.config", std::string(kIdentifier)};
  // The local base is still nullopt, as in the first case above, so the flag alone turns
  // Configuration into UnsafeLocalPath. The flag has to win over the absent folder.
  refused.local_base_refused = true;
  auto refused_paths = account_database_paths(refused, inputs, "abc");
  ASSERT_FALSE(refused_paths.has_value());
  EXPECT_EQ(refused_paths.error(), sync::SyncErrorCode::UnsafeLocalPath);

  // No roaming folder: only the older layout is missing.
  auto paths = account_database_paths(
      AppDataFolders{"/home/u/.local/share", std::nullopt, std::string(kIdentifier)}, inputs, "abc");
  // The call still succeeds, so a caller must test the legacy fields before using them; all four
  // are empty together.
  ASSERT_TRUE(paths.has_value());
  EXPECT_FALSE(paths->legacy_root.has_value());
  EXPECT_FALSE(paths->legacy_directory.has_value());
  EXPECT_FALSE(paths->legacy_retired_directory.has_value());
  EXPECT_FALSE(paths->legacy_base.has_value());
}

TEST(AccountDatabasePathsTest, LayoutCheck) {
  const fs::path root = "/base/app/account-databases/v1";
  // 60 + 4 characters give the required 64, and the last four bring in digits and upper-case
  // letters.
  const std::string name = std::string(60, 'a') + "09AF";
  // Returns a fresh correct record for each case, since a case edits its record in place. The base
  // and the legacy fields stay unset, and the check passes without them.
  auto valid = [&] {
    AccountDatabasePaths p;
    p.root = root;
    p.directory = root / name;
    p.retired_directory = root / (".retired-" + name);
    p.database_file = root / name / "workspace.db";
    return p;
  };
  EXPECT_TRUE(check_account_database_layout(valid()).has_value()) << "upper-case hex passes";

  // Each change breaks one rule and, where needed, rebuilds the fields that depend on it, so the
  // refusal is not due to a second mismatch by accident.
  struct Case {
    const char* what;
    std::function<void(AccountDatabasePaths&)> change;
  };
  // The lengths around the limit come from the 64-character name: substr(1) leaves 63 and one more
  // "a" makes 65. The non-hex name stays at 63 + 1 = 64, so only its last character is wrong. In
  // the relative case the root is set first because the other fields are built from it.
  const std::vector<Case> cases{
      {"relative root", [](auto& p) { p.root = "base/v1"; p.directory = p.root / p.directory.filename();
         p.retired_directory = p.root / p.retired_directory.filename();
         p.database_file = p.directory / "workspace.db"; }},
      {"63 characters", [&](auto& p) { p.directory = root / name.substr(1);
         p.retired_directory = root / (".retired-" + name.substr(1));
         p.database_file = p.directory / "workspace.db"; }},
      {"65 characters", [&](auto& p) { p.directory = root / (name + "a");
         p.retired_directory = root / (".retired-" + name + "a");
         p.database_file = p.directory / "workspace.db"; }},
      {"non-hex character", [&](auto& p) { const std::string bad = std::string(63, 'a') + "g";
         p.directory = root / bad; p.retired_directory = root / (".retired-" + bad);
         p.database_file = p.directory / "workspace.db"; }},
      {"retired name", [&](auto& p) { p.retired_directory = root / (".retire-" + name); }},
      {"retired of another", [&](auto& p) { p.retired_directory = root / (".retired-" + std::string(64, 'b')); }},
      {"retired elsewhere", [&](auto& p) { p.retired_directory = root / "x" / (".retired-" + name); }},
      {"directory elsewhere", [&](auto& p) { p.directory = root / "x" / name;
         p.database_file = p.directory / "workspace.db"; }},
      {"database name", [&](auto& p) { p.database_file = p.directory / "workspace.sqlite"; }},
      {"database deeper", [&](auto& p) { p.database_file = p.directory / "x" / "workspace.db"; }},
  };
  for (const Case& c : cases) {
    AccountDatabasePaths p = valid();
    c.change(p);
    EXPECT_TRUE(is_unsafe(check_account_database_layout(p))) << c.what;
  }
}

// ---- Guards ------------------------------------------------------------------------

class AccountPathGuardTest : public ::testing::Test {
 protected:
  // Only computes paths: neither the base nor the outside folder exists until a test makes it. A
  // failed ASSERT here makes GoogleTest skip the test body, so no test runs with empty paths.
  void SetUp() override {
    base_ = tmp_.path() / "data";
    outside_ = tmp_.path() / "outside";
    // Without a roaming folder the legacy fields stay empty; the guards are tried on the current
    // layout only.
    const AppDataFolders folders{base_, std::nullopt, std::string(kIdentifier)};
    auto paths = account_database_paths(folders, {}, "abc");
    ASSERT_TRUE(paths.has_value());
    paths_ = *paths;
  }

  // Retires with the derived, matching paths. Tests that need a mismatched pair call
  // retire_account_directory directly.
  std::expected<void, PathGuardError> retire() {
    return retire_account_directory(base_, paths_.root, paths_.directory, paths_.retired_directory);
  }

  TempDir tmp_;
  fs::path base_;
  // A sibling of the base, so nothing can arrive here unless a guard follows a link or a ".." out
  // of the base.
  fs::path outside_;
  AccountDatabasePaths paths_;
};

TEST_F(AccountPathGuardTest, ErrorTexts) {
  EXPECT_EQ(PathGuardError::unsafe().message(), "unsafe database path");
  EXPECT_EQ(PathGuardError::missing().message(), "guarded path missing");
  // The guards' own two kinds map to fixed standard codes, while a system failure keeps its errno,
  // as EACCES does below.
  EXPECT_EQ(PathGuardError::unsafe().code(), std::errc::invalid_argument);
  EXPECT_EQ(PathGuardError::missing().code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(PathGuardError::from_errno(EACCES).code(), std::errc::permission_denied);
}

TEST_F(AccountPathGuardTest, CreatesMissingComponentsOwnerOnly) {
  // Nothing exists below the temporary folder yet, so this call has to make five folders: data,
  // the identifier, account-databases, v1 and the account's own. Despite its name, the function
  // creates what is missing.
  ASSERT_TRUE(check_existing_path_components(base_, paths_.directory).has_value());
  // Every folder made here, the missing base included, is 0700.
  for (fs::path p = paths_.directory; p != tmp_.path(); p = p.parent_path()) {
    // symlink_status does not follow links, so a link to a directory would not pass for a
    // directory here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(p))) << p;
    EXPECT_EQ(mode_of(p), 0700u) << p;
  }
  // Existing folders are accepted as they are.
  ASSERT_TRUE(check_existing_path_components(base_, paths_.directory).has_value());
  EXPECT_TRUE(guard_database_path(base_, paths_.directory, true).has_value());
  EXPECT_TRUE(check_database_file(paths_.database_file).has_value()) << "absent file passes";
  // The probe has three answers: Present, Absent, and an error when something other than a
  // directory is in the way, which WrongKindsAreRefused covers.
  EXPECT_EQ(probe_account_directory(paths_.directory), DirectoryProbe::Present);
  EXPECT_EQ(probe_account_directory(paths_.retired_directory), DirectoryProbe::Absent);
}

TEST_F(AccountPathGuardTest, MissingPath) {
  ASSERT_TRUE(make_dir(paths_.root));
  // The last argument decides what a missing component means: true reports Missing, false accepts
  // the path as it stands. The root exists here, so only the account directory is missing.
  auto required = guard_database_path(base_, paths_.directory, true);
  ASSERT_FALSE(required.has_value());
  EXPECT_EQ(required.error().kind, PathGuardError::Kind::Missing);
  EXPECT_TRUE(guard_database_path(base_, paths_.directory, false).has_value());
  // A missing base stops the walk as early.
  EXPECT_TRUE(guard_database_path(tmp_.path() / "nothing", tmp_.path() / "nothing" / "x", false));
  EXPECT_FALSE(guard_database_path(tmp_.path() / "nothing", tmp_.path() / "nothing" / "x", true));
}

TEST_F(AccountPathGuardTest, PathsOutsideTheBaseAreRefused) {
  ASSERT_TRUE(make_dir(paths_.root));
  // Paths are compared by component, not as text: "ab" starts with "a" but does not lie below it.
  // A "." or ".." is refused as written, even where the path would stay inside the base once
  // resolved.
  const std::vector<std::pair<fs::path, fs::path>> cases{
      {base_, "relative/path"},
      {"relative", "relative/x"},
      {base_, tmp_.path() / "elsewhere"},
      {base_, base_ / ".." / "outside"},
      {base_, base_ / kIdentifier / "." / "x"},
      {base_ / "a", base_ / "ab"},
  };
  for (const auto& [base, path] : cases) {
    EXPECT_TRUE(is_unsafe(guard_database_path(base, path, false))) << path;
    EXPECT_TRUE(is_unsafe(check_existing_path_components(base, path))) << path;
  }
  // This test never makes the outside folder, so its absence shows that the creating guard did not
  // follow the ".." path before refusing it.
  EXPECT_FALSE(fs::exists(tmp_.path() / "outside"));
}

// A link anywhere from the application folder down to the account directory
// makes every guard refuse, and nothing is created, moved or deleted
// through it.
TEST_F(AccountPathGuardTest, LinkedComponentIsRefusedByEveryGuard) {
  const fs::path app = base_ / kIdentifier;
  const std::vector<fs::path> linked{app, app / "account-databases", paths_.root, paths_.directory};
  for (const fs::path& link : linked) {
    SCOPED_TRACE(link.string());
    std::error_code ec;
    // Each round starts from an empty tree. remove_all deletes the link of the round before
    // without following it, and finding nothing to delete is no error.
    fs::remove_all(base_, ec);
    fs::remove_all(outside_, ec);
    // The real folders live outside; `link` points at its counterpart there.
    const fs::path relative = paths_.directory.lexically_relative(base_);
    const fs::path real_directory = outside_ / relative;
    ASSERT_TRUE(make_file(real_directory / "workspace.db", 10));
    // The live directory and its retired sibling both exist behind the link, so the checks at the
    // end can tell whether either was moved or deleted.
    ASSERT_TRUE(make_dir(outside_ / paths_.retired_directory.lexically_relative(base_)));
    // With the root as the link, for example, the folders down to account-databases are real, and
    // v1 points at the v1 folder outside, which holds the database file.
    ASSERT_TRUE(make_dir(link.parent_path()));
    ASSERT_TRUE(make_link(outside_ / link.lexically_relative(base_), link));

    EXPECT_TRUE(is_unsafe(guard_database_path(base_, paths_.directory, false)));
    EXPECT_TRUE(is_unsafe(guard_database_path(base_, paths_.directory, true)));
    EXPECT_TRUE(is_unsafe(check_existing_path_components(base_, paths_.directory)));
    EXPECT_TRUE(is_unsafe(retire()));
    // The probe is tried only where the account directory itself is the link; links higher up are
    // left to the guards that walk the path from the base.
    if (link == paths_.directory) {
      EXPECT_FALSE(probe_account_directory(paths_.directory).has_value());
    }
    EXPECT_TRUE(fs::exists(real_directory / "workspace.db"));
    EXPECT_TRUE(fs::exists(outside_ / paths_.retired_directory.lexically_relative(base_)));
  }
}

// The base is the user's own folder: reaching it through a link is a normal
// setup and is accepted.
TEST_F(AccountPathGuardTest, LinkedBaseIsTrusted) {
  ASSERT_TRUE(make_dir(outside_));
  // Here the base itself is the link, not a component below it. Folders created through it land in
  // the outside folder, which the last check confirms.
  ASSERT_TRUE(make_link(outside_, base_));
  EXPECT_TRUE(check_existing_path_components(base_, paths_.directory).has_value());
  EXPECT_TRUE(guard_database_path(base_, paths_.directory, true).has_value());
  EXPECT_TRUE(fs::is_directory(outside_ / paths_.directory.lexically_relative(base_)));
}

// Where a directory belongs: a file, a FIFO or a socket is refused (neither
// is a directory); where the database file belongs: anything but a regular
// file.
TEST_F(AccountPathGuardTest, WrongKindsAreRefused) {
  using Maker = std::function<bool(const fs::path&)>;
  // The dangling link matters because, if followed, it would look like a missing folder, which
  // guard_database_path accepts when its last argument is false.
  const std::vector<std::pair<const char*, Maker>> not_directories{
      {"file", [](const fs::path& p) { return make_file(p); }},
      {"fifo", make_fifo},
      {"socket", make_socket},
      {"dangling link", [](const fs::path& p) { return make_link("/nonexistent", p); }},
  };
  // The obstacle sits once in the middle of the path and once at its end, since a walk may treat
  // its last component differently.
  for (const fs::path& at : {paths_.root, paths_.directory}) {
    for (const auto& [kind, make] : not_directories) {
      SCOPED_TRACE(std::string(kind) + " at " + at.string());
      std::error_code ec;
      fs::remove_all(base_, ec);
      ASSERT_TRUE(make_dir(at.parent_path()));
      ASSERT_TRUE(make(at));
      EXPECT_TRUE(is_unsafe(guard_database_path(base_, paths_.directory, false)));
      EXPECT_TRUE(is_unsafe(check_existing_path_components(base_, paths_.directory)));
      if (at == paths_.directory) {
        auto probe = probe_account_directory(at);
        ASSERT_FALSE(probe.has_value());
        EXPECT_EQ(probe.error().kind, PathGuardError::Kind::UnsafePath);
      }
    }
  }

  // The link leads to a proper regular file, so the refusal has to come from looking at the link
  // itself and not at its target.
  const std::vector<std::pair<const char*, Maker>> not_files{
      {"directory", make_dir},
      {"fifo", make_fifo},
      {"socket", make_socket},
      {"link to a file",
       [&](const fs::path& p) { return make_file(outside_ / "db", 3) && make_link(outside_ / "db", p); }},
  };
  for (const auto& [kind, make] : not_files) {
    SCOPED_TRACE(kind);
    std::error_code ec;
    fs::remove_all(base_, ec);
    ASSERT_TRUE(make_dir(paths_.directory));
    ASSERT_TRUE(make(paths_.database_file));
    EXPECT_TRUE(is_unsafe(check_database_file(paths_.database_file)));
  }
  std::error_code ec;
  // The last round left a link at this path. Replacing it with a regular file changes only the
  // kind of the entry, and the check now passes.
  fs::remove_all(paths_.database_file, ec);
  ASSERT_TRUE(make_file(paths_.database_file, 5));
  EXPECT_TRUE(check_database_file(paths_.database_file).has_value());
}

// ---- Retire ----------------------------------------------------------------------

TEST_F(AccountPathGuardTest, RetireMovesAsideAndDeletes) {
  ASSERT_TRUE(make_file(paths_.database_file, 100));
  ASSERT_TRUE(make_file(paths_.directory / "workspace.db-wal", 10));
  ASSERT_TRUE(make_file(paths_.directory / "nested" / "deeper" / "file", 1));
  // Opening a FIFO for reading waits for a writer, so a deletion that opened every entry could
  // hang here; it has to be removed by name.
  ASSERT_TRUE(make_fifo(paths_.directory / "nested" / "pipe"));
  ASSERT_TRUE(make_dir(paths_.directory / "empty"));
  ASSERT_TRUE(retire().has_value());
  // Asking through symlink_status also catches a dangling link, which a plain exists() would
  // report as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths_.directory)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths_.retired_directory)));
  EXPECT_TRUE(fs::is_directory(paths_.root)) << "only the account's directory goes";
}

// The steps share one tree and build on each other: the first two end with nothing left, and the
// third leaves both directories in place for the calls after it.
TEST_F(AccountPathGuardTest, RetireStates) {
  // Neither exists: success, nothing changes (not even the root appears).
  ASSERT_TRUE(retire().has_value());
  EXPECT_FALSE(fs::exists(base_));

  // Only a leftover retired directory: deleted.
  ASSERT_TRUE(make_file(paths_.retired_directory / "workspace.db", 4));
  ASSERT_TRUE(retire().has_value());
  EXPECT_FALSE(fs::exists(paths_.retired_directory));

  // Both: refused, both untouched.
  ASSERT_TRUE(make_file(paths_.database_file, 1));
  ASSERT_TRUE(make_file(paths_.retired_directory / "workspace.db", 2));
  // A leftover is not overwritten by the live directory. The account store tests use this state to
  // show that a failed retire keeps the old database.
  EXPECT_TRUE(is_unsafe(retire()));
  EXPECT_TRUE(fs::exists(paths_.database_file));
  EXPECT_TRUE(fs::exists(paths_.retired_directory / "workspace.db"));

  // Pairs that do not share the root are refused before anything happens.
  EXPECT_TRUE(is_unsafe(retire_account_directory(base_, paths_.root, paths_.root / "x" / "y",
                                                 paths_.retired_directory)));
  EXPECT_TRUE(is_unsafe(retire_account_directory(base_, paths_.root, paths_.directory,
                                                 paths_.root.parent_path() / "r")));
  // Both names are direct children of this root, but the root is relative, which is refused as
  // well.
  EXPECT_TRUE(is_unsafe(retire_account_directory(base_, "relative", "relative/a", "relative/b")));
  EXPECT_TRUE(fs::exists(paths_.database_file));
}

// Links planted inside the directory are removed as links: what they point
// at, folder or file, stays untouched.
TEST_F(AccountPathGuardTest, RetireNeverFollowsLinksInside) {
  ASSERT_TRUE(make_file(outside_ / "keep" / "precious.db", 42));
  ASSERT_TRUE(make_file(outside_ / "single-file", 7));
  ASSERT_TRUE(make_file(paths_.database_file, 1));
  // The links sit at three depths, directly in the directory and one and two folders further down,
  // so the rule is tested during the descent and not just at the top.
  ASSERT_TRUE(make_link(outside_ / "keep", paths_.directory / "to-folder"));
  ASSERT_TRUE(make_link(outside_ / "single-file", paths_.directory / "sub" / "to-file"));
  ASSERT_TRUE(make_link(outside_ / "keep", paths_.directory / "sub" / "deeper" / "again"));
  // This link lies in the root beside the account's directories, not inside them, so it must
  // survive the retire, as the last check verifies.
  ASSERT_TRUE(make_link(outside_, paths_.retired_directory.parent_path() / "unrelated"));

  ASSERT_TRUE(retire().has_value());
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths_.directory)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(paths_.retired_directory)));
  // The sizes are those written above, 42 and 7 bytes, so the targets were neither removed nor
  // emptied.
  EXPECT_EQ(fs::file_size(outside_ / "keep" / "precious.db"), 42u);
  EXPECT_EQ(fs::file_size(outside_ / "single-file"), 7u);
  EXPECT_TRUE(fs::is_symlink(paths_.root / "unrelated"));
}

// A retired directory that is itself a link is refused, not followed.
TEST_F(AccountPathGuardTest, RetireRefusesALinkedRetiredDirectory) {
  ASSERT_TRUE(make_file(outside_ / "victim" / "workspace.db", 9));
  ASSERT_TRUE(make_dir(paths_.root));
  // No live directory exists, so this is the leftover-only state that RetireStates shows being
  // deleted; the link alone turns that success into a refusal.
  ASSERT_TRUE(make_link(outside_ / "victim", paths_.retired_directory));
  EXPECT_TRUE(is_unsafe(retire()));
  EXPECT_TRUE(fs::exists(outside_ / "victim" / "workspace.db"));
}

}  // namespace
}  // namespace qv::storage
