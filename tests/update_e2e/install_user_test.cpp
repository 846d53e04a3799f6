// scripts/install-user and scripts/make-update-archive: a first installation
// from a payload archive is the tree and the desktop registration the
// updater expects, an existing installation is never replaced, and an
// archive holding anything but plain files and folders under safe names
// leaves nothing behind.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "support/temp_dir.h"

namespace qv::test::e2e {
namespace {

class InstallUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_.path().empty());
    // Only the path is set here; the folder itself is not created.
    data_ = temp_.path() / "data";
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
    executable_ = temp_.path() / "app";
    // A shell script that prints one known line, so a test can tell from the output that the
    // installed copy really runs.
    write_text(executable_, "#!/bin/sh\necho started\n");
    fs::permissions(executable_, fs::perms::owner_all);
  }
  // Later tests in this process must not inherit this test's folder.
  void TearDown() override { ::unsetenv("XDG_DATA_HOME"); }

  RunResult install(const fs::path& archive) {
    return run({(source_dir() / "scripts/install-user").string(), archive.string()});
  }
  // An empty build leaves out --test-identity. With version "0.5.0" and build "4" the arguments
  // are: --test-identity 4, the archive, the executable, 0.5.0.
  RunResult pack(const fs::path& out, const std::string& version, const std::string& build = "") {
    std::vector<std::string> args{(source_dir() / "scripts/make-update-archive").string()};
    if (!build.empty()) args.insert(args.end(), {"--test-identity", build});
    args.insert(args.end(), {out.string(), executable_.string(), version});
    return run(args);
  }
  // A zstd tar with exactly the entries of `spec` (write_archive.py).
  void write_archive(const fs::path& out, const std::string& spec) {
    // ASSERT_TRUE needs a function returning void, so the result is checked here and not returned
    // as in pack().
    const RunResult made = run({"python3", (source_dir() / "tests/update_e2e/write_archive.py").string(),
                                out.string(), spec});
    ASSERT_TRUE(made.succeeded()) << made.output;
  }

  TempDir temp_;
  fs::path data_;
  fs::path executable_;
};

TEST_F(InstallUserTest, InstallsTheTreeAndTheRegistrationAndNeverReplacesAnInstallation) {
  const fs::path archive = temp_.path() / "payload.tar.zst";
  const RunResult packed = pack(archive, "0.5.0", "4");
  ASSERT_TRUE(packed.succeeded()) << packed.output;

  const RunResult installed = install(archive);
  ASSERT_TRUE(installed.succeeded()) << installed.output;
  const fs::path install_dir = data_ / "Quorvane";
  // run() collects standard output and error together, so the script may print nothing but this
  // path, not even a warning.
  EXPECT_EQ(installed.output, (install_dir / "quorvane-desktop").string() + "\n");
  EXPECT_EQ(read_text(install_dir / "quorvane-desktop"), read_text(executable_));
  EXPECT_EQ(read_text(install_dir / "version"), "0.5.0\n");
  // A missing file reads as empty text and fails the comparison too.
  EXPECT_EQ(read_text(install_dir / "test-identity.json"), "{\"version\":\"0.5.0\",\"build\":4}\n");
  const RunResult started = run({(install_dir / "quorvane-desktop").string()});
  EXPECT_EQ(started.output, "started\n") << "the installed executable runs";
  EXPECT_EQ(read_text(data_ / "applications/quorvane-desktop.desktop"),
            "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=\"" +
                (install_dir / "quorvane-desktop").string() + "\"\nX-Quorvane-Version=0.5.0\n");

  // A second installation over the first is refused and changes nothing.
  const auto before = tree_picture(data_);
  // Packed with another version and no build, so overwriting the first installation would show in
  // the picture. The picture covers the whole data folder, including the desktop entry and any
  // leftovers.
  const fs::path other = temp_.path() / "other.tar.zst";
  ASSERT_TRUE(pack(other, "0.6.0").succeeded());
  const RunResult again = install(other);
  EXPECT_FALSE(again.succeeded());
  // The message shows that the script refused for this reason and did not fail on something else.
  EXPECT_NE(again.output.find("already installed"), std::string::npos) << again.output;
  EXPECT_EQ(tree_picture(data_), before);
}

// Without a build the version must still reach the desktop entry, while no identity file appears.
TEST_F(InstallUserTest, ArchiveWithoutTestIdentityInstallsItsVersion) {
  const fs::path archive = temp_.path() / "payload.tar.zst";
  ASSERT_TRUE(pack(archive, "0.4.2").succeeded());
  ASSERT_TRUE(install(archive).succeeded());
  EXPECT_FALSE(fs::exists(data_ / "Quorvane/test-identity.json"));
  EXPECT_EQ(desktop_entry_value(read_text(data_ / "applications/quorvane-desktop.desktop"),
                                "X-Quorvane-Version"),
            "0.4.2");
}

TEST_F(InstallUserTest, RefusedArchivesLeaveNothingBehind) {
  // Ends in a comma so that another entry can follow directly; `version` has none, so extra
  // entries bring their own.
  const std::string app = R"({"name":"quorvane-desktop","type":"file","source":")" +
                          executable_.string() + R"("},)";
  const std::string version = R"({"name":"version","type":"file","text":"1.0.0\n"})";
  struct Case {
    const char* what;
    std::string spec;
  };
  // The first seven cases hold a valid executable and version file, so only the extra entry can
  // cause the refusal. The last three lack a required file or spoil the version.
  // "sub/../../escaped" enters sub, returns, then climbs one folder above the target, which a look
  // at the first name part alone would miss. The "no version file" case cuts the trailing comma
  // off `app` to keep the JSON valid.
  const Case cases[] = {
      {"symbolic link", "[" + app + version + R"(,{"name":"lib","type":"symlink","target":"/etc"}])"},
      {"hard link", "[" + app + version + R"(,{"name":"copy","type":"hardlink","target":"version"}])"},
      {"fifo", "[" + app + version + R"(,{"name":"pipe","type":"fifo"}])"},
      {"parent name", "[" + app + version + R"(,{"name":"../escaped","type":"file","text":"x"}])"},
      {"parent inside a name",
       "[" + app + version + R"(,{"name":"sub/../../escaped","type":"file","text":"x"}])"},
      {"absolute name",
       "[" + app + version + R"(,{"name":")" + (temp_.path() / "escaped").string() +
           R"(","type":"file","text":"x"}])"},
      {"name with a line feed", "[" + app + version + R"(,{"name":"a\nb","type":"file","text":"x"}])"},
      {"no executable", "[" + version + "]"},
      {"no version file", "[" + app.substr(0, app.size() - 1) + "]"},
      {"version that is not one",
       "[" + app + R"({"name":"version","type":"file","text":"1.0 \"x\"\n"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a data folder, so an earlier case cannot cause a refusal as
    // "already installed" or leave files that the checks below would find.
    fs::remove_all(data_);
    const fs::path archive = temp_.path() / "bad.tar.zst";
    write_archive(archive, c.spec);
    const RunResult result = install(archive);
    EXPECT_FALSE(result.succeeded()) << result.output;
    EXPECT_FALSE(fs::exists(data_ / "Quorvane"));
    EXPECT_FALSE(fs::exists(data_ / "applications/quorvane-desktop.desktop"));
    // The target of the absolute name.
    EXPECT_FALSE(fs::exists(temp_.path() / "escaped"));
    EXPECT_FALSE(fs::exists(data_.parent_path() / "escaped"));
    // No unpacking folder is left in the data folder either.
    if (fs::exists(data_)) {
      // Also catches "../escaped" written from a folder directly inside the data folder. The check
      // for existence comes first because is_empty throws on a missing path.
      EXPECT_TRUE(fs::is_empty(data_)) << c.spec;
    }
  }
}

}  // namespace
}  // namespace qv::test::e2e
