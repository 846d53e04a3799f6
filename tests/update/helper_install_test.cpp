// The helper's installation and restore against a real install folder in a
// temporary data folder: the old and new builds are small shell scripts (the
// new one reports its health the way the application does, or does not),
// the package is made in the test.

#include "update/helper_install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "staged_update_fixture.h"
#include "support/temp_dir.h"
#include "update/payload_checks.h"
#include "update/test_package.h"
#include "update/update_folders.h"

namespace qv::update {
namespace {

namespace fs = std::filesystem;
using test::build_package;
using test::PackageEntry;
using test::ScopedEnv;
using Kind = PackageEntry::Kind;
using namespace std::chrono_literals;

// Lets the tests name the expected code in both directions, with Success for a result that holds a
// value.
template <class T>
UpdateErrorCode code_of(const UpdateResult<T>& r) {
  return r ? UpdateErrorCode::Success : r.error();
}

constexpr auto kExecutable = fs::perms::owner_all;

// Sets up an installed old build, its registration and an operation folder with a helper copy.
// Tests then stage a package and run the installation, the restore or the finish step on these
// real files.
class InstallTest : public ::testing::Test {
 protected:
  qv::test::TempDir temp;
  fs::path data = temp.path() / "data";
  ScopedEnv data_env{"XDG_DATA_HOME", data.string()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", (temp.path() / "config").string()};
  ScopedEnv nonce_env{"QUORVANE_UPDATE_HEALTH_NONCE", std::nullopt};
  test::StagedUpdate staged;
  TrustSettings trust;
  fs::path root;
  fs::path install;
  fs::path op;
  // Created by the old build's script when it runs, so this file shows whether the old application
  // was started again.
  fs::path old_started = temp.path() / "old-started";
  std::map<std::string, std::string> old_tree;

  void SetUp() override {
    ASSERT_FALSE(temp.path().empty());
    root = *disk::update_root_from_env();
    install = *disk::install_directory();
    op = *disk::operation_dir(root, staged.pending().nonce);
    fs::create_directories(op);
    const std::string old_build = "#!/bin/sh\necho started > '" + old_started.string() + "'\n";
    test::write_file(install / "quorvane-desktop", old_build, kExecutable);
    test::write_file(install / "share/data.txt", "old data");
    // The helper copy has the same bytes as the installed executable. A restore compares it with
    // the executable in the backup, so different contents here would make every rollback fail.
    test::write_file(op / "helper", old_build, kExecutable);
    ASSERT_TRUE(disk::write_app_registration(install, "0.4.2"));
    trust.keys = staged.keys();
    // Taken last, when the old install folder is complete. Later tests compare against it to show
    // that nothing changed or that everything came back.
    old_tree = test::tree_snapshot(install);
  }

  // The new build: reports its health with the nonce it was given, or ends
  // without a report.
  std::string new_build(bool healthy) const {
    // Ends at once without a report, which is what leads the helper to roll back.
    if (!healthy) return "#!/bin/sh\nexit 3\n";
    const std::string health = (root / "health.json").string();
    // Writes the nonce and build 7 as a small JSON array. The nonce comes from the environment, so
    // the report only matches if the helper handed it over. The rename keeps a reader from seeing
    // a half-written file.
    return "#!/bin/sh\nprintf '[\"%s\",7]' \"$QUORVANE_UPDATE_HEALTH_NONCE\" > '" + health +
           ".tmp' && mv '" + health + ".tmp' '" + health + "'\n";
  }

  // Replaces both files of the old tree, so old and new contents can be told apart after an
  // installation. The extra files carry no "./" before their names, so both ways of writing a name
  // are unpacked.
  std::string new_package(bool healthy, int extra_files = 0) const {
    std::vector<PackageEntry> entries = {
        {"./", Kind::Folder, "", 0755},
        {"./quorvane-desktop", Kind::File, new_build(healthy), 0755},
        {"./share/", Kind::Folder, "", 0755},
        {"./share/data.txt", Kind::File, "new data"},
    };
    for (int i = 0; i < extra_files; ++i)
      entries.push_back({"f" + std::to_string(i), Kind::File, "x"});
    return build_package(entries);
  }

  // Stages `package` as the queued update's payload.
  void stage(const std::string& package) {
    test::write_file(op / "payload.tar.zst", package);
    staged.set_payload(package);
    ASSERT_TRUE(disk::write_pending_update(root, staged.pending()));
  }

  OwnedFile open_payload() const {
    // Opens the file anew, so reading begins at its first byte. O_CLOEXEC keeps the descriptor out
    // of programs that are started later.
    return OwnedFile{::open((op / "payload.tar.zst").c_str(), O_RDONLY | O_CLOEXEC)};
  }

  UpdatePhase phase_on_disk() const {
    auto record = disk::read_pending_update(root, trust.keys);
    // A missing record is a test failure here. Ready is returned only so that the test can go on
    // and report its other checks.
    EXPECT_TRUE(record && *record);
    return record && *record ? (*record)->phase : UpdatePhase::Ready;
  }

  std::string registered_version() const {
    auto entry = disk::read_app_registration();
    if (!entry) return "(none)";
    auto it = entry->find(std::string(disk::kVersionKey));
    return it == entry->end() ? "(none)" : it->second;
  }

  bool recovery_entry_present() const {
    // Looks at the entry itself and does not follow a link, so a symbolic link whose target is
    // gone still counts as present.
    return fs::exists(fs::symlink_status(*disk::recovery_entry_path()));
  }

  // Names beside the install folder that an unpack or restore left behind.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".quorvane-")) names.push_back(name);
    }
    return names;
  }

  // The old build is a process of its own and may run a little after the helper has returned.
  // Polls for up to 500 times 10 ms, about 5 s.
  bool old_build_started() const {
    for (int i = 0; i < 500; ++i) {
      if (fs::exists(old_started)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

TEST_F(InstallTest, HealthyNewBuildFinishesTheUpdate) {
  stage(new_package(/*healthy=*/true));
  // A backup of an earlier, interrupted attempt goes aside first.
  test::write_file(op / "previous-app/stale", "stale");
  // This text is not the operation's nonce, so the folder beside it does not count as a finished
  // backup and must not be used or mixed with the new one.
  test::write_file(op / "backup-ready", "stale");

  // The helper updates the phase in the object it is given. The copy lets the test compare that
  // phase with the one on disk while staged stays as it was.
  disk::Pending pending = staged.pending();
  ASSERT_EQ(code_of(run_update_helper_install(root, pending, trust)), UpdateErrorCode::Success);

  EXPECT_EQ(pending.phase, UpdatePhase::Healthy);
  EXPECT_EQ(phase_on_disk(), UpdatePhase::Healthy);
  const auto device = disk::read_device_state(root);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->highest_healthy_build, 7u);
  EXPECT_FALSE(recovery_entry_present());
  EXPECT_EQ(registered_version(), "0.5.0");
  EXPECT_EQ(test::read_file(install / "quorvane-desktop"), new_build(true));
  EXPECT_EQ(test::read_file(install / "share/data.txt"), "new data");
  EXPECT_EQ(test::tree_snapshot(op / "previous-app"), old_tree) << "the backup is the old tree";
  // The name carries the process id of the helper. The installation runs inside the test process
  // here, so that is the test's own id.
  EXPECT_EQ(test::read_file(op / ("incomplete-backup-" + std::to_string(::getpid())) / "stale"),
            "stale");
  // Now holds the nonce in place of the old text, which marks the new backup as complete for this
  // operation.
  EXPECT_EQ(test::read_file(op / "backup-ready"), staged.pending().nonce);
  EXPECT_TRUE(leftovers().empty());
  EXPECT_FALSE(fs::exists(old_started)) << "the old build is not started";
}

TEST_F(InstallTest, NewBuildEndingWithoutHealthIsRolledBack) {
  stage(new_package(/*healthy=*/false));
  disk::Pending pending = staged.pending();

  // The call reports RecoveryRequired although the rollback itself worked: the code tells how the
  // update went, and the record tells how it ended.
  EXPECT_EQ(code_of(run_update_helper_install(root, pending, trust)),
            UpdateErrorCode::RecoveryRequired);

  EXPECT_EQ(phase_on_disk(), UpdatePhase::RolledBack);
  EXPECT_EQ(test::tree_snapshot(install), old_tree);
  EXPECT_EQ(registered_version(), "0.4.2");
  EXPECT_FALSE(recovery_entry_present());
  // Build 7 never reported its health, so it must not be remembered as the highest healthy build.
  EXPECT_FALSE(disk::read_device_state(root)->highest_healthy_build.has_value());
  EXPECT_TRUE(old_build_started());
  EXPECT_TRUE(leftovers().empty());
  EXPECT_TRUE(fs::exists(op / "previous-app")) << "kept, so a restore can be repeated";
}

TEST_F(InstallTest, BadPackagesChangeNothing) {
  const std::string good = new_package(true);
  std::vector<PackageEntry> many;
  // The files are empty, so only their number can be the reason for the refusal.
  for (int i = 0; i < 8192; ++i) many.push_back({"f" + std::to_string(i), Kind::File, ""});
  // Puts a valid executable first and the given entry after it, so the refusal is due to that
  // entry and not to a missing executable.
  auto with = [this](PackageEntry extra) {
    std::vector<PackageEntry> entries = {{"quorvane-desktop", Kind::File, new_build(true), 0755}};
    entries.push_back(std::move(extra));
    return build_package(entries);
  };
  struct Case {
    const char* name;
    std::string package;
    UpdateErrorCode code;
  };
  // Two codes are expected: DiskError where a package exceeds a limit on entries or size,
  // RecoveryRequired where its form or contents are not accepted. The oversized package only has a
  // header that claims 3 GiB, so no such file has to be made. Plain and gzip tar are refused
  // because the payload must be zstd.
  const Case cases[] = {
      {"symbolic link", with({"lib", Kind::Symlink, "/etc"}), UpdateErrorCode::RecoveryRequired},
      {"hard link", with({"copy", Kind::Hardlink, "quorvane-desktop"}),
       UpdateErrorCode::RecoveryRequired},
      {"parent folder name", with({"../escaped", Kind::File, "x"}),
       UpdateErrorCode::RecoveryRequired},
      {"parent folder inside", with({"share/../../escaped", Kind::File, "x"}),
       UpdateErrorCode::RecoveryRequired},
      {"absolute name", with({"/tmp/escaped", Kind::File, "x"}), UpdateErrorCode::RecoveryRequired},
      {"fifo", with({"pipe", Kind::Fifo}), UpdateErrorCode::RecoveryRequired},
      {"device", with({"null", Kind::CharDevice}), UpdateErrorCode::RecoveryRequired},
      {"name given twice", with({"quorvane-desktop", Kind::File, "again", 0755}),
       UpdateErrorCode::RecoveryRequired},
      {"too many entries", build_package(many), UpdateErrorCode::DiskError},
      {"too large", test::zstd_compress(test::tar_header_claiming("big", 3ULL << 30)),
       UpdateErrorCode::DiskError},
      {"plain tar",
       build_package({{"quorvane-desktop", Kind::File, "x", 0755}}, test::Compression::None),
       UpdateErrorCode::RecoveryRequired},
      {"gzip tar",
       build_package({{"quorvane-desktop", Kind::File, "x", 0755}}, test::Compression::Gzip),
       UpdateErrorCode::RecoveryRequired},
      {"not an archive", test::zstd_compress("just some text"), UpdateErrorCode::RecoveryRequired},
      {"truncated", good.substr(0, good.size() / 2), UpdateErrorCode::RecoveryRequired},
      {"no executable", build_package({{"other", Kind::File, "x", 0755}}),
       UpdateErrorCode::RecoveryRequired},
      {"executable not executable", build_package({{"quorvane-desktop", Kind::File, "x", 0644}}),
       UpdateErrorCode::RecoveryRequired},
      {"executable is a folder", build_package({{"quorvane-desktop/", Kind::Folder, "", 0755}}),
       UpdateErrorCode::RecoveryRequired},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stage(c.package);
    disk::Pending pending = staged.pending();
    // Changed in memory only; the record on disk stays Queued as staged. The last check of the
    // loop can then show that the installer wrote no record before it refused the package.
    pending.phase = UpdatePhase::Installing;
    OwnedFile payload = open_payload();
    EXPECT_EQ(code_of(run_update_installer(op, trust, pending, root, payload.fd())), c.code);
    EXPECT_EQ(test::tree_snapshot(install), old_tree);
    EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
    EXPECT_FALSE(fs::exists(temp.path() / "escaped"));
    EXPECT_EQ(registered_version(), "0.4.2");
    EXPECT_EQ(phase_on_disk(), UpdatePhase::Queued) << "nothing was recorded";
  }
}

TEST_F(InstallTest, HelperKilledMidUnpackIsRestoredByTheNextRecovery) {
  // Enough files that the unpack takes a while; the new build would fail
  // its health check, so whenever the kill lands, recovery ends on the old
  // tree.
  stage(new_package(/*healthy=*/false, /*extra_files=*/4000));
  const fs::path unpacking = data / (".quorvane-unpack-" + staged.pending().nonce);
  // The installation runs in a child process because a kill cannot be survived in the test's own
  // process. The child inherits the fixture and works on the same folders.
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    // The child leaves through _exit afterwards, so it neither runs the remaining tests nor the
    // destructors, which would remove the temporary folder the parent still uses.
    disk::Pending pending = staged.pending();
    (void)run_update_helper_install(root, pending, trust);
    ::_exit(0);
  }
  // Waits up to about 10 s for the unpack folder, so that the kill falls after the installation
  // has begun to work on disk.
  for (int i = 0; i < 10000 && !fs::exists(unpacking); ++i) std::this_thread::sleep_for(1ms);
  ::kill(helper, SIGKILL);
  // Once this returns, the helper itself is gone and can no longer change the record that is read
  // next.
  ASSERT_EQ(::waitpid(helper, nullptr, 0), helper);
  std::this_thread::sleep_for(200ms);  // the unpack child dies with it

  // What the recovery helper does for an interrupted installation.
  auto record = disk::read_pending_update(root, trust.keys);
  ASSERT_TRUE(record && *record);
  disk::Pending pending = **record;
  // On a fast machine the helper may already have finished its own rollback before the kill, and
  // then there is nothing left to restore. Otherwise the phase must be past Queued, since the
  // helper has to record the installation before it unpacks; a later start could not recognise the
  // interruption without that.
  if (pending.phase != UpdatePhase::RolledBack) {
    EXPECT_TRUE(pending.phase == UpdatePhase::Installing ||
                pending.phase == UpdatePhase::AwaitingHealth)
        << update_phase_string(pending.phase);
    EXPECT_EQ(code_of(restore_previous_app(root, pending)), UpdateErrorCode::Success);
  }
  EXPECT_EQ(phase_on_disk(), UpdatePhase::RolledBack);
  EXPECT_EQ(test::tree_snapshot(install), old_tree);
  EXPECT_EQ(registered_version(), "0.4.2");
  EXPECT_FALSE(recovery_entry_present());
  EXPECT_TRUE(leftovers().empty()) << ::testing::PrintToString(leftovers());
}

TEST_F(InstallTest, RestoreRefusesABackupItCannotTrust) {
  stage(new_package(true));
  disk::Pending pending = staged.pending();
  // The backup is a full copy of the installed tree, so the rows can only be refused for their
  // marker or their helper.
  ASSERT_TRUE(disk::copy_install_tree(install, op / "previous-app"));
  struct Case {
    const char* name;
    std::string backup_ready;
    std::string helper;
  };
  const std::string helper = test::read_file(op / "helper");
  // The marker must be the nonce and nothing more, so even a line feed after it is refused. In the
  // last row the marker is right and one added character makes the helper differ from the
  // backed-up executable.
  const Case cases[] = {
      {"other nonce in backup-ready", std::string(32, 'f'), helper},
      {"nonce with a line feed", pending.nonce + "\n", helper},
      {"helper differs from the backup", pending.nonce, helper + "#"},
  };
  // The install folder holds something else, which must stay.
  test::write_file(install / "share/data.txt", "current");
  // Differs from the backup in share/data.txt. A restore that went ahead in spite of the refusal
  // would bring back the old text and show up in the comparison.
  const auto current = test::tree_snapshot(install);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(op / "backup-ready");
    // Marker and helper are both written anew for each row, so a change made for one row does not
    // reach the next.
    test::write_file(op / "backup-ready", c.backup_ready);
    test::write_file(op / "helper", c.helper, kExecutable);
    EXPECT_EQ(code_of(restore_previous_app(root, pending)), UpdateErrorCode::RecoveryRequired);
    EXPECT_EQ(test::tree_snapshot(install), current);
    EXPECT_EQ(phase_on_disk(), UpdatePhase::Queued);
  }
  EXPECT_FALSE(fs::exists(old_started));
}

TEST_F(InstallTest, FinishNeedsAwaitingHealthAndTheReport) {
  stage(new_package(true));
  disk::Pending pending = staged.pending();
  // Begins with build 5 as the highest healthy one and with an id in the third field, so that the
  // success below has something to raise and something to clear.
  ASSERT_TRUE(disk::write_device_state(root, {1, 5, "01HZX3Q7K8M9N0P1Q2R3S4T5V0"}));

  pending.phase = UpdatePhase::AwaitingHealth;
  EXPECT_EQ(code_of(finish_update_success(root, pending)), UpdateErrorCode::RecoveryRequired)
      << "no report yet";
  ASSERT_TRUE(disk::write_health_record(root, pending.nonce, 7));
  // Now the report is there but the phase is wrong. With the check above this shows that neither
  // the phase nor the report is enough alone.
  pending.phase = UpdatePhase::Installing;
  EXPECT_EQ(code_of(finish_update_success(root, pending)), UpdateErrorCode::RecoveryRequired);

  pending.phase = UpdatePhase::AwaitingHealth;
  ASSERT_EQ(code_of(finish_update_success(root, pending)), UpdateErrorCode::Success);
  EXPECT_EQ(phase_on_disk(), UpdatePhase::Healthy);
  // The highest healthy build goes from 5 to 7 and the id is cleared in the same step.
  EXPECT_EQ(*disk::read_device_state(root), (disk::DeviceState{1, 7, std::nullopt}));

  // Never lowered.
  ASSERT_TRUE(disk::write_device_state(root, {1, 9, std::nullopt}));
  pending.phase = UpdatePhase::AwaitingHealth;
  ASSERT_EQ(code_of(finish_update_success(root, pending)), UpdateErrorCode::Success);
  EXPECT_EQ(disk::read_device_state(root)->highest_healthy_build, 9u);
}

TEST_F(InstallTest, RestoreFailedMarkBelongsToItsOperation) {
  disk::Pending pending = staged.pending();
  EXPECT_FALSE(restore_failed_before(root, pending));
  ASSERT_TRUE(mark_restore_failed(root, pending));
  ASSERT_TRUE(mark_restore_failed(root, pending)) << "marking twice is fine";
  EXPECT_TRUE(restore_failed_before(root, pending));
  // Another nonce stands for another operation, where no mark was made. An old failure therefore
  // does not stop a later update from being restored.
  pending.nonce = std::string(32, 'e');
  EXPECT_FALSE(restore_failed_before(root, pending));
}

}  // namespace
}  // namespace qv::update
