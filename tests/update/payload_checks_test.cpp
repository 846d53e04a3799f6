/*
 * Checks the disk side of an update: hashing and opening files, verifying a staged payload,
 * scanning and copying the install tree, the disk space rule, and the desktop entries for the
 * installed app and for recovery. Tests build a small folder tree, change one thing, and compare
 * the error code through code_of(), which turns success into a code as well. The two fixtures
 * rebuild their folders for each table row, so a row starts from a state that passes. The codes
 * carry meaning: a missing file is mostly a DiskError, an unexpected link or file kind mostly
 * RecoveryRequired, and wrong content VerificationFailed.
 */
#include "update/payload_checks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/crypto.h"
#include "staged_update_fixture.h"
#include "support/temp_dir.h"
#include "update/update_folders.h"

namespace qv::update::disk {
namespace {

namespace fs = std::filesystem;
using qv::test::TempDir;
using test::ScopedEnv;

// Lets a table hold success and failure in one column and prints the code when a comparison fails.
template <class T>
UpdateErrorCode code_of(const UpdateResult<T>& r) {
  return r ? UpdateErrorCode::Success : r.error();
}

// Replaces existing content, and the temporary stream is closed by the end of the statement, so
// the file can be read at once. It writes through a link, so a case that plants a link has to
// remove the real file first.
void put(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A missing file reads as empty, so an expected empty file needs a separate check that it exists.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Reads from the descriptor's current offset without seeking, so it also shows where the code
// under test left that offset.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(FileSha256Test, WholeFileInBlocksFromTheStart) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  put(tmp.path() / "abc", "abc");
  // 204807 bytes, an odd length, so the last read is a short one for any even block size.
  std::string big(200 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31);
  put(tmp.path() / "big", big);

  auto abc = open_update_file(tmp.path() / "abc");
  ASSERT_TRUE(abc);
  ::lseek(abc->fd(), 2, SEEK_SET);  // hashing starts at 0 whatever the offset
  EXPECT_EQ(file_sha256_hex(abc->fd()),
            UpdateResult<std::string>(
                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
  // The offset is back at 0 after hashing, so the caller can read the file from its start through
  // the same descriptor.
  EXPECT_EQ(::lseek(abc->fd(), 0, SEEK_CUR), 0);

  auto file = open_update_file(tmp.path() / "big");
  ASSERT_TRUE(file);
  EXPECT_EQ(file_sha256_hex(file->fd()),
            UpdateResult<std::string>(*crypto::sha256_hex(crypto::as_bytes(big))));

  // Above 2 GiB: a sparse file, so no space is used.
  const fs::path huge = tmp.path() / "huge";
  {
    OwnedFile out{::open(huge.c_str(), O_WRONLY | O_CREAT, 0600)};
    // One byte above the limit. The refusal comes as VerificationFailed and not as a disk error.
    ASSERT_EQ(::ftruncate(out.fd(), static_cast<off_t>(kMaxHashedFileBytes) + 1), 0);
  }
  auto opened = open_update_file(huge);
  ASSERT_TRUE(opened);
  EXPECT_EQ(code_of(file_sha256_hex(opened->fd())), UpdateErrorCode::VerificationFailed);
}

// The file itself must be a regular file, and no folder on the way to it may be a link:
// "linked-folder/plain" leads to a good file and is still refused. A missing file is the one case
// here with DiskError.
TEST(OpenUpdateFileTest, RefusesLinksOddKindsAndMissingFiles) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  put(tmp.path() / "plain", "x");
  fs::create_symlink(tmp.path() / "plain", tmp.path() / "link");
  fs::create_directory(tmp.path() / "folder");
  // Opening a fifo for reading normally blocks until a writer appears, and there is none here.
  ASSERT_EQ(::mkfifo((tmp.path() / "fifo").c_str(), 0600), 0);
  fs::create_directory_symlink(tmp.path(), tmp.path() / "linked-folder");

  struct Case {
    fs::path path;
    UpdateErrorCode code;
  };
  const Case cases[] = {
      {tmp.path() / "plain", UpdateErrorCode::Success},
      {tmp.path() / "link", UpdateErrorCode::RecoveryRequired},
      {tmp.path() / "linked-folder" / "plain", UpdateErrorCode::RecoveryRequired},
      {tmp.path() / "folder", UpdateErrorCode::RecoveryRequired},
      {tmp.path() / "fifo", UpdateErrorCode::RecoveryRequired},  // and does not hang
      {tmp.path() / "missing", UpdateErrorCode::DiskError},
      {fs::path("plain"), UpdateErrorCode::RecoveryRequired},  // no parent folder
  };
  for (const auto& c : cases) {
    EXPECT_EQ(code_of(open_update_file(c.path)), c.code) << c.path;
  }
}

// Holds an update root with a correctly signed pending update and its payload. Rows change it
// through captureless lambdas, which take the fixture as an argument.
class StagedPayloadTest : public ::testing::Test {
 public:  // the case tables change the fixture
  void SetUp() override { reset(); }
  // A fresh update root holding a staged payload that passes.
  void reset() {
    // A new folder and a new StagedUpdate undo what the previous row did to the files and to the
    // signed fields.
    tmp_ = std::make_unique<TempDir>();
    staged_ = test::StagedUpdate();
    ASSERT_FALSE(tmp_->path().empty());
    root_ = tmp_->path() / "release";
    ASSERT_TRUE(ensure_update_dir(root_));
    payload_ = "payload bytes of the new build";
    // Makes the signed release describe these bytes, so it has to use the same text that is
    // written to the payload file below.
    staged_.set_payload(payload_);
    // The operation folder is named after the nonce in the pending update, and verification looks
    // for the payload there.
    folder_ = root_ / std::string(test::kStagedNonce);
    fs::create_directory(folder_);
    put(folder_ / "payload.tar.zst", payload_);
  }

  // A pointer, so that reset() can replace the folder in the middle of a test.
  std::unique_ptr<TempDir> tmp_;
  fs::path root_;
  fs::path folder_;
  std::string payload_;
  test::StagedUpdate staged_;
};

// The verified file is handed back open and not as a path. The caller then reads the file that was
// checked, even if the name is given to another one later.
TEST_F(StagedPayloadTest, MatchingPayloadIsReturnedOpenAtItsStart) {
  auto file = verify_staged_payload(root_, staged_.pending(), staged_.keys());
  ASSERT_TRUE(file) << update_error_code_string(file.error());
  EXPECT_EQ(read_all(file->fd()), payload_);
}

// Each row breaks one thing in a state that passes, so the code it gets belongs to that change.
TEST_F(StagedPayloadTest, EveryRefusal) {
  struct Case {
    const char* what;
    void (*change)(StagedPayloadTest&);
    UpdateErrorCode code;
  };
  // The release in the fixture is build 7. A recorded healthy build of 8 or 7 refuses it, since
  // the new build has to be higher; 6 lets it pass, as the end of the test shows.
  const Case cases[] = {
      {"one byte shorter",
       [](StagedPayloadTest& t) { put(t.folder_ / "payload.tar.zst", t.payload_.substr(1)); },
       UpdateErrorCode::VerificationFailed},
      {"one byte different",
       [](StagedPayloadTest& t) {
         std::string changed = t.payload_;
         // Turns the "l" of "payload" into "m". The length stays the same, so the digest has to
         // catch it.
         changed[3] ^= 1;
         put(t.folder_ / "payload.tar.zst", changed);
       },
       UpdateErrorCode::VerificationFailed},
      {"missing payload", [](StagedPayloadTest& t) { fs::remove(t.folder_ / "payload.tar.zst"); },
       UpdateErrorCode::DiskError},
      {"payload is a link",
       [](StagedPayloadTest& t) {
         put(t.tmp_->path() / "elsewhere", t.payload_);
         // The link leads to identical bytes, so the refusal is about the link and not the
         // content.
         fs::remove(t.folder_ / "payload.tar.zst");
         fs::create_symlink(t.tmp_->path() / "elsewhere", t.folder_ / "payload.tar.zst");
       },
       UpdateErrorCode::RecoveryRequired},
      {"field changed after signing",
       [](StagedPayloadTest& t) { t.staged_.pending().manifest.release.version = "0.5.1"; },
       UpdateErrorCode::VerificationFailed},
      {"digest changed after signing",
       [](StagedPayloadTest& t) {
         SignedRelease& r = t.staged_.pending().manifest.release;
         r.sha256 = std::string(64, 'b');
         // Rebuilt from the new digest, so that the key and the digest still agree with each other
         // and the record looks consistent without its signature.
         r.object_key = expected_object_key(r);
       },
       UpdateErrorCode::VerificationFailed},
      // A correctly signed release that is not above the highest healthy
      // build: a replayed older pending.json.
      {"replayed below the highest healthy build",
       [](StagedPayloadTest& t) { ASSERT_TRUE(write_device_state(t.root_, {1, 8, std::nullopt})); },
       UpdateErrorCode::VerificationFailed},
      {"equal to the highest healthy build",
       [](StagedPayloadTest& t) { ASSERT_TRUE(write_device_state(t.root_, {1, 7, std::nullopt})); },
       UpdateErrorCode::VerificationFailed},
      {"unreadable device.json", [](StagedPayloadTest& t) { put(t.root_ / "device.json", "{"); },
       UpdateErrorCode::RecoveryRequired},
      {"not offered", [](StagedPayloadTest& t) {
         t.staged_.pending().manifest.update_available = false;
       },
       UpdateErrorCode::RecoveryRequired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Before the change and not after it, so a row does not depend on the one before.
    reset();
    c.change(*this);
    EXPECT_EQ(code_of(verify_staged_payload(root_, staged_.pending(), staged_.keys())), c.code);
  }
  // No reset since the last row, whose release is not offered, so missing keys are reported ahead
  // of that.
  EXPECT_EQ(code_of(verify_staged_payload(root_, staged_.pending(), {})),
            UpdateErrorCode::TrustNotConfigured);
  // A highest healthy build below the release's is no obstacle.
  reset();
  ASSERT_TRUE(write_device_state(root_, {1, 6, std::nullopt}));
  EXPECT_EQ(code_of(verify_staged_payload(root_, staged_.pending(), staged_.keys())),
            UpdateErrorCode::Success);
}

// The limit is 8192 entries: 8191 files and the start folder reach it exactly, and one more file
// goes over.
TEST(InstallTreeTest, EntryLimitCountsTheStartFolder) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path tree = tmp.path() / "app";
  fs::create_directory(tree);
  for (int i = 0; i < 8191; ++i) {
    OwnedFile f{::open((tree / ("f" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT, 0600)};
  }
  // Gives one file content, so the byte total of 5 shows that sizes are summed and that the empty
  // files add nothing.
  put(tree / "f0", "12345");
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  ASSERT_TRUE(scan_install_tree(tree, entries, bytes));
  EXPECT_EQ(entries, 8192u);
  EXPECT_EQ(bytes, 5u);
  put(tree / "one-more", "");
  // Back to zero, so the first scan's totals cannot affect the second.
  entries = bytes = 0;
  EXPECT_EQ(code_of(scan_install_tree(tree, entries, bytes)), UpdateErrorCode::DiskError);
}

TEST(InstallTreeTest, ByteLimitLinksAndOddKinds) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& tree);
    UpdateErrorCode code;
  };
  const Case cases[] = {
      {"exactly 2 GiB",
       [](const fs::path& tree) {
         OwnedFile f{::open((tree / "big").c_str(), O_WRONLY | O_CREAT, 0600)};
         // The tree already holds a file of 10 bytes, so a sparse file of the limit less 10 brings
         // the total to exactly 2 GiB, which is still accepted.
         ASSERT_EQ(::ftruncate(f.fd(), static_cast<off_t>(kMaxInstallTreeBytes) - 10), 0);
       },
       UpdateErrorCode::Success},
      {"one byte more",
       [](const fs::path& tree) {
         OwnedFile f{::open((tree / "big").c_str(), O_WRONLY | O_CREAT, 0600)};
         // 10 bytes less 9 leaves the total one byte above the limit.
         ASSERT_EQ(::ftruncate(f.fd(), static_cast<off_t>(kMaxInstallTreeBytes) - 9), 0);
       },
       UpdateErrorCode::DiskError},
      {"link deep inside",
       [](const fs::path& tree) { fs::create_symlink("/etc", tree / "sub" / "deeper" / "l"); },
       UpdateErrorCode::RecoveryRequired},
      {"fifo", [](const fs::path& tree) { ::mkfifo((tree / "sub" / "p").c_str(), 0600); },
       UpdateErrorCode::RecoveryRequired},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const fs::path tree = tmp.path() / "app";
    // Two levels deep, so the planted link is found only by a scan that goes down into subfolders.
    fs::create_directories(tree / "sub" / "deeper");
    put(tree / "sub" / "ten", "0123456789");
    c.plant(tree);
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    EXPECT_EQ(code_of(scan_install_tree(tree, entries, bytes)), c.code) << c.what;
  }
  TempDir tmp;
  fs::create_directory(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "linked");
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  // The start folder is held to the same rule as its content: a link is refused even though it
  // leads to a real folder.
  EXPECT_EQ(code_of(scan_install_tree(tmp.path() / "linked", entries, bytes)),
            UpdateErrorCode::RecoveryRequired);
  EXPECT_EQ(code_of(scan_install_tree(tmp.path() / "missing", entries, bytes)),
            UpdateErrorCode::DiskError);
}

// The need is 2 * installer + 3 * tree. With 100 MiB and 1 GiB that is 3 GiB + 200 MiB; exactly
// that much is enough, and one byte less is not.
TEST(DiskSpaceTest, TwiceTheInstallerAndThriceTheTreeSaturating) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  constexpr std::uint64_t GiB = 1024 * MiB;
  constexpr std::uint64_t kMax = UINT64_MAX;
  struct Case {
    std::uint64_t available, installer, tree;
    bool enough;
  };
  // A sum that does not fit in 64 bits counts as UINT64_MAX and does not wrap to a small number.
  // Twice 2^63 would wrap to 0 and pass; saturated, it exceeds kMax - 1. The last row does the
  // same through the tree, as 3 * (kMax / 3 + 1) is kMax + 3.
  const Case cases[] = {
      {3 * GiB + 200 * MiB, 100 * MiB, GiB, true},
      {3 * GiB + 200 * MiB - 1, 100 * MiB, GiB, false},
      {0, 0, 0, true},
      {kMax - 1, kMax / 2 + 1, 0, false},  // 2 * installer overflows: needs everything
      {kMax, kMax, kMax, true},
      {kMax - 1, 1, kMax / 3 + 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(disk_space_sufficient(c.available, c.installer, c.tree), c.enough)
        << c.available << " " << c.installer << " " << c.tree;
  }
}

TEST(DiskSpaceTest, CheckScansTheInstallFolder) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  // The install folder is looked up under XDG_DATA_HOME, so this keeps the test away from a real
  // installation.
  ScopedEnv xdg("XDG_DATA_HOME", tmp.path().string());
  EXPECT_EQ(code_of(check_install_disk_space(1)), UpdateErrorCode::DiskError) << "no install";
  fs::create_directory(tmp.path() / "Quorvane");
  put(tmp.path() / "Quorvane" / "quorvane-desktop", "binary");
  // Needs 2 * 1 + 3 * 6 = 20 bytes, as "binary" is 6 bytes long.
  EXPECT_EQ(code_of(check_install_disk_space(1)), UpdateErrorCode::Success);
  // Doubling gives UINT64_MAX - 1, and the tree pushes the sum over the edge, so it saturates to
  // more than a disk can offer.
  EXPECT_EQ(code_of(check_install_disk_space(UINT64_MAX / 2)), UpdateErrorCode::DiskError);
}

// The copy keeps folders, content and mode bits; without the executable bit the copied app could
// not be started.
TEST(CopyInstallTreeTest, CopiesContentAndModesIntoANewFolder) {
  TempDir tmp;
  ASSERT_FALSE(tmp.path().empty());
  const fs::path source = tmp.path() / "app";
  fs::create_directories(source / "lib" / "deep");
  put(source / "quorvane-desktop", "#!binary");
  ::chmod((source / "quorvane-desktop").c_str(), 0755);
  put(source / "lib" / "deep" / "data.bin", std::string(100000, 'd'));
  put(source / "lib" / "empty", "");

  const fs::path target = tmp.path() / "previous-app";
  ASSERT_TRUE(copy_install_tree(source, target));
  EXPECT_EQ(slurp(target / "quorvane-desktop"), "#!binary");
  EXPECT_EQ(qv::test::mode_of(target / "quorvane-desktop"), 0755u);
  EXPECT_EQ(slurp(target / "lib" / "deep" / "data.bin"), std::string(100000, 'd'));
  // Tests for existence, because slurp() gives the same empty text for an empty and for a missing
  // file.
  EXPECT_TRUE(fs::exists(target / "lib" / "empty"));

  // The target must be new.
  EXPECT_EQ(code_of(copy_install_tree(source, target)), UpdateErrorCode::RecoveryRequired);
  // A link in the source stops before anything is created.
  fs::create_symlink("/etc/passwd", source / "lib" / "passwd");
  EXPECT_EQ(code_of(copy_install_tree(source, tmp.path() / "other")),
            UpdateErrorCode::RecoveryRequired);
  // The source is checked as a whole before the target is made, so a refused copy leaves no
  // half-filled folder to clean up.
  EXPECT_FALSE(fs::exists(tmp.path() / "other"));
}

// The path goes into the Exec line in double quotes. There a percent sign starts a field code and
// is doubled. Quotes, backslashes, dollar signs and backticks are refused and not escaped.
TEST(DesktopExecTest, QuotesSafePathsAndRefusesTheRest) {
  struct Case {
    const char* path;
    const char* exec;  // "" when refused
  };
  // The newline row would otherwise add an Exec line of its own to the entry, and the byte 0xff is
  // not valid UTF-8, which desktop entries require.
  const Case cases[] = {
      {"/home/u/.local/share/Quorvane/quorvane-desktop",
       "\"/home/u/.local/share/Quorvane/quorvane-desktop\""},
      {"/home/my user/app", "\"/home/my user/app\""},
      {"/home/100%/app", "\"/home/100%%/app\""},
      {"/home/a\"b/app", ""},
      {"/home/a\\b/app", ""},
      {"/home/a$HOME/app", ""},
      {"/home/a`id`/app", ""},
      {"/home/a\nExec=evil/app", ""},
      {"/home/\xff/app", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_exec_value(c.path), c.exec) << c.path;
  }
}

// Lays out a data folder with an installed app, its registration and an operation folder with the
// helper, in a state that find_installed_app() accepts.
class InstalledAppTest : public ::testing::Test {
 public:  // the case tables change the fixture
  void SetUp() override {
    ASSERT_FALSE(tmp_.path().empty());
    root_ = tmp_.path() / "data" / "com.quorvane.desktop" / "desktop-updates" / "release";
    install_ = tmp_.path() / "data" / "Quorvane";
    const fs::path op = root_ / std::string(test::kStagedNonce);
    fs::create_directories(op);
    fs::create_directories(install_);
    put(install_ / "quorvane-desktop", "the installed build");
    // The same text as the installed executable, since the helper has to be a byte-for-byte copy
    // of it.
    put(op / "helper", "the installed build");
    // The version has to equal that of the build the pending update replaces; registering 0.4.1
    // below makes the check fail.
    ASSERT_TRUE(write_app_registration(install_, "0.4.2"));
  }
  fs::path registration() const {
    return tmp_.path() / "data" / "applications" / "quorvane-desktop.desktop";
  }

  TempDir tmp_;
  // Declared after tmp_, because members are initialised in that order and this one uses its path.
  ScopedEnv xdg_{"XDG_DATA_HOME", (tmp_.path() / "data").string()};
  fs::path root_;
  fs::path install_;
  test::StagedUpdate staged_;
};

TEST_F(InstalledAppTest, RegistrationAndHelperMustMatchTheInstallation) {
  EXPECT_EQ(code_of(find_installed_app(root_, staged_.pending())), UpdateErrorCode::Success);
  const std::string exec = "Exec=\"" + (install_ / "quorvane-desktop").string() + "\"";
  // Looks for the two lines together, so the quoted path and the version have to stand next to
  // each other in this order.
  EXPECT_NE(slurp(registration()).find(exec + "\nX-Quorvane-Version=0.4.2\n"), std::string::npos);

  struct Case {
    const char* what;
    void (*change)(InstalledAppTest&);
    UpdateErrorCode code;
  };
  const Case cases[] = {
      {"helper differs by one byte",
       [](InstalledAppTest& t) {
         // Same length, with the last letter changed from "d" to "e", so comparing sizes would not
         // notice it.
         put(t.root_ / std::string(test::kStagedNonce) / "helper", "the installed buile");
       },
       UpdateErrorCode::VerificationFailed},
      {"no helper",
       [](InstalledAppTest& t) {
         fs::remove(t.root_ / std::string(test::kStagedNonce) / "helper");
       },
       UpdateErrorCode::DiskError},
      {"version differs",
       [](InstalledAppTest& t) { ASSERT_TRUE(write_app_registration(t.install_, "0.4.1")); },
       UpdateErrorCode::AutomaticInstallUnavailable},
      {"Exec without quotes",
       [](InstalledAppTest& t) {
         put(t.registration(), "[Desktop Entry]\nExec=" +
                                   (t.install_ / "quorvane-desktop").string() +
                                   "\nX-Quorvane-Version=0.4.2\n");
       },
       UpdateErrorCode::AutomaticInstallUnavailable},
      {"keys in another group",
       [](InstalledAppTest& t) {
         const std::string text = slurp(t.registration());
         // Replaces the first line, the group header, and keeps the rest. The right keys in the
         // wrong group must not count.
         put(t.registration(), "[Desktop Action x]\n" + text.substr(text.find('\n') + 1));
       },
       UpdateErrorCode::AutomaticInstallUnavailable},
      {"registration missing", [](InstalledAppTest& t) { fs::remove(t.registration()); },
       UpdateErrorCode::AutomaticInstallUnavailable},
      {"registration is a link",
       [](InstalledAppTest& t) {
         // The file is moved and linked back, so its content is still right and the link is the
         // one thing wrong. The executable row further down does the same.
         fs::rename(t.registration(), t.tmp_.path() / "moved");
         fs::create_symlink(t.tmp_.path() / "moved", t.registration());
       },
       UpdateErrorCode::AutomaticInstallUnavailable},
      {"installed executable is a link",
       [](InstalledAppTest& t) {
         fs::rename(t.install_ / "quorvane-desktop", t.tmp_.path() / "exe");
         fs::create_symlink(t.tmp_.path() / "exe", t.install_ / "quorvane-desktop");
       },
       UpdateErrorCode::RecoveryRequired},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(tmp_.path() / "data");
    // These two lie outside the data folder, so removing that folder does not take them along.
    // Removing a file that does not exist is not an error.
    fs::remove(tmp_.path() / "moved");
    fs::remove(tmp_.path() / "exe");
    // Builds the layout again at the same paths, so the environment variable set by the fixture
    // stays valid.
    SetUp();
    c.change(*this);
    EXPECT_EQ(code_of(find_installed_app(root_, staged_.pending())), c.code);
  }
}

// The recovery entry starts the helper at login with the nonce of the pending update, so that an
// interrupted update can be picked up again.
TEST_F(InstalledAppTest, RecoveryEntryIsWrittenAndRemoved) {
  ScopedEnv config("XDG_CONFIG_HOME", (tmp_.path() / "config").string());
  const fs::path entry = tmp_.path() / "config" / "autostart" / "quorvane-update-recovery.desktop";
  // Removing an entry that does not exist succeeds.
  EXPECT_EQ(code_of(set_recovery_run_value(root_, staged_.pending(), false)),
            UpdateErrorCode::Success);

  ASSERT_TRUE(set_recovery_run_value(root_, staged_.pending(), true));
  const std::string helper = (root_ / std::string(test::kStagedNonce) / "helper").string();
  // The leading and trailing newlines pin the whole line, so nothing can follow the nonce.
  EXPECT_NE(slurp(entry).find("\nExec=\"" + helper + "\" --quorvane-recover-update " +
                              std::string(test::kStagedNonce) + "\n"),
            std::string::npos)
      << slurp(entry);
  ASSERT_TRUE(set_recovery_run_value(root_, staged_.pending(), false));
  EXPECT_FALSE(fs::exists(entry));

  // A helper path the entry cannot carry safely.
  for (const char* bad : {"with\"quote", "with\nnewline"}) {
    // The folder need not exist for this: the text of the path is what gets refused, and no entry
    // is written.
    EXPECT_EQ(code_of(set_recovery_run_value(tmp_.path() / bad, staged_.pending(), true)),
              UpdateErrorCode::RecoveryRequired)
        << bad;
  }
  EXPECT_FALSE(fs::exists(entry));
  Pending bad_nonce = staged_.pending();
  // Joined to the root, this nonce would lead out of it and name a helper somewhere else.
  bad_nonce.nonce = "../../x";
  EXPECT_EQ(code_of(set_recovery_run_value(root_, bad_nonce, true)),
            UpdateErrorCode::RecoveryRequired);
}

}  // namespace
}  // namespace qv::update::disk
