#include "update/helper_install.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "core/expected.h"
#include "update/child_process.h"
#include "update/payload_checks.h"
#include "update/update_folders.h"

namespace qv::update {

namespace {

namespace fs = std::filesystem;

constexpr std::unexpected<UpdateErrorCode> kRecovery{UpdateErrorCode::RecoveryRequired};
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string pid_text() { return std::to_string(::getpid()); }

// The install folder's sibling a package of this operation is unpacked into.
std::string unpack_folder_name(std::string_view nonce) {
  return ".quorvane-unpack-" + std::string(nonce);
}

bool exists_at(int dir, const std::string& name) {
  struct stat st {};
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The install folder's parent, opened, and the folder's own name.
struct InstallPlace {
  fs::path install;
  OwnedFile parent;
  std::string name;
};

UpdateResult<InstallPlace> open_install_place() {
  auto install = disk::install_directory();
  if (!install) return std::unexpected(install.error());
  auto parent = disk::open_update_dir(install->parent_path());
  if (!parent) return std::unexpected(parent.error());
  return InstallPlace{*install, std::move(*parent), install->filename().string()};
}

// Puts the folder `staged` (a sibling of the install folder) in the install
// folder's place: exchanged with an existing install folder, which then has
// the name `staged`, or renamed when there is none. The parent is flushed.
UpdateResult<void> swap_in(const InstallPlace& place, const std::string& staged) {
  const int dir = place.parent.fd();
  struct stat st {};
  const bool present = ::fstatat(dir, place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (present && !S_ISDIR(st.st_mode)) return kRecovery;
  const unsigned flags = present ? RENAME_EXCHANGE : RENAME_NOREPLACE;
  if (::syscall(SYS_renameat2, dir, staged.c_str(), dir, place.name.c_str(), flags) != 0) {
    return kRecovery;
  }
  if (::fsync(dir) != 0) return kRecovery;
  return {};
}

// Starts `executable` without arguments, standard streams on /dev/null,
// with the health variable taken out of the inherited environment and set
// to `nonce` when given.
std::optional<pid_t> spawn(const fs::path& executable, const std::optional<std::string>& nonce,
                           Grouping grouping) {
  auto child = spawn_child({
      .executable = executable,
      .arguments = {},
      .environment = EnvironmentEdit{.name = std::string(kHealthNonceVariable), .value = nonce},
      .input = StreamPlan::DevNull,
      .output = StreamPlan::DevNull,
      .error = StreamPlan::DevNull,
      .grouping = grouping,
  });
  if (!child) return std::nullopt;
  return child->pid;
}

UpdateResult<std::string> digest_of(const fs::path& path) {
  auto file = disk::open_update_file(path);
  if (!file) return std::unexpected(file.error());
  return disk::file_sha256_hex(file->fd());
}

// A leftover of an earlier, interrupted attempt under a name that is ours.
UpdateResult<void> clear_leftover(int dir, const std::string& name) {
  if (!disk::remove_tree_at(dir, name)) return kRecovery;
  return {};
}

UpdateResult<void> write_phase(const fs::path& root, disk::Pending& pending, UpdatePhase phase) {
  pending.phase = phase;
  return disk::write_pending_update(root, pending);
}

// The nonce as the whole content of a new file `name` in `dir`, flushed.
UpdateResult<void> write_marker(int dir, const std::string& name, std::string_view nonce) {
  OwnedFile file{
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
  if (file.fd() < 0) return kRecovery;
  if (::write(file.fd(), nonce.data(), nonce.size()) != static_cast<ssize_t>(nonce.size()) ||
      ::fsync(file.fd()) != 0 || ::fsync(dir) != 0) {
    return kRecovery;
  }
  return {};
}

}  // namespace

bool start_detached(const fs::path& executable) {
  return spawn(executable, std::nullopt, Grouping::OwnSession).has_value();
}

UpdateResult<void> run_update_helper_install(const fs::path& root, disk::Pending& pending,
                                             const TrustSettings& trust,
                                             const InstallTimings& timings) {
  // Held to the end: the unpack reads the very file that was verified.
  QV_TRY(OwnedFile payload, disk::verify_staged_payload(root, pending, trust.keys));
  QV_TRY_VOID(disk::check_install_disk_space(pending.manifest.release.byte_size));
  QV_TRY(fs::path folder, disk::operation_dir(root, pending.nonce));
  QV_TRY(OwnedFile op, disk::open_update_dir(folder));

  const std::string previous(kPreviousAppName);
  const std::string ready(kBackupReadyName);
  if (exists_at(op.fd(), previous)) {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    QV_TRY_VOID(disk::scan_install_tree(folder / previous, entries, bytes));
    const std::string aside = std::string(kIncompleteBackupPrefix) + pid_text();
    if (::renameat(op.fd(), previous.c_str(), op.fd(), aside.c_str()) != 0) return kRecovery;
    if (exists_at(op.fd(), ready)) {
      QV_TRY_VOID(disk::refuse_reparse_point(folder / ready));
      if (::unlinkat(op.fd(), ready.c_str(), 0) != 0) return kRecovery;
    }
    if (::fsync(op.fd()) != 0) return kRecovery;
  }
  QV_TRY(fs::path install, disk::install_directory());
  QV_TRY_VOID(disk::copy_install_tree(install, folder / previous));
  QV_TRY_VOID(write_marker(op.fd(), ready, pending.nonce));
  QV_TRY_VOID(disk::set_recovery_run_value(root, pending, true));
  QV_TRY_VOID(write_phase(root, pending, UpdatePhase::Installing));

  const auto installed = run_update_installer(folder, trust, pending, root, payload.fd(), timings);
  if (installed) return {};
  if (installed.error() == UpdateErrorCode::Busy) {
    QV_TRY_VOID(write_phase(root, pending, UpdatePhase::Failed));
    return installed;
  }
  if (restore_previous_app(root, pending)) return installed;
  QV_TRY_VOID(write_phase(root, pending, UpdatePhase::Failed));
  return kRecovery;
}

UpdateResult<void> run_update_installer(const fs::path& operation_folder, const TrustSettings&,
                                        disk::Pending& pending, const fs::path& root,
                                        int payload_fd, const InstallTimings& timings) {
  (void)operation_folder;  // the package is read from `payload_fd`
  QV_TRY(InstallPlace place, open_install_place());
  const int dir = place.parent.fd();
  // One name per operation: a leftover is this operation's own earlier try.
  const std::string staged = unpack_folder_name(pending.nonce);
  QV_TRY_VOID(clear_leftover(dir, staged));

  auto unpacked = disk::run_unpack_child(payload_fd, dir, staged, timings.unpack);
  auto staged_check = [&]() -> UpdateResult<void> {
    if (!unpacked) return unpacked;
    // The new tree must hold the program the registration and the restart
    // name, as a plain file the owner may run.
    struct stat st {};
    OwnedFile tree{::openat(dir, staged.c_str(), kDirFlags)};
    if (tree.fd() < 0) return kRecovery;
    const std::string exe(disk::kInstalledExecutableName);
    if (::fstatat(tree.fd(), exe.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_mode & S_IXUSR) == 0) {
      return kRecovery;
    }
    return disk::write_app_registration(place.install, pending.manifest.release.version);
  }();
  if (!staged_check) {
    // Only a stuck child is left alone; it may still be writing there.
    if (staged_check.error() != UpdateErrorCode::Busy) (void)disk::remove_tree_at(dir, staged);
    return staged_check;
  }
  if (auto swapped = swap_in(place, staged); !swapped) {
    (void)disk::remove_tree_at(dir, staged);
    return swapped;
  }
  // The old tree now has the staged name; previous-app keeps its copy.
  (void)disk::remove_tree_at(dir, staged);
  (void)::fsync(dir);

  const fs::path executable = place.install / std::string(disk::kInstalledExecutableName);
  { QV_TRY(OwnedFile opened, disk::open_update_file(executable)); }
  QV_TRY_VOID(write_phase(root, pending, UpdatePhase::AwaitingHealth));

  const auto child = spawn(executable, pending.nonce, Grouping::OwnGroup);
  if (!child) return kRecovery;
  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  for (;;) {
    // Tested before the report is read, so a report written just before the
    // build ended still counts.
    int status = 0;
    const pid_t ended = ::waitpid(*child, &status, WNOHANG);
    const bool gone = ended == *child || (ended < 0 && errno != EINTR);
    auto healthy = disk::read_health_record(root, pending);
    if (!healthy) {
      if (!gone) kill_group_and_reap(*child);
      return std::unexpected(healthy.error());
    }
    if (*healthy) {
      // The new build keeps running; it is the application now.
      QV_TRY_VOID(finish_update_success(root, pending));
      (void)disk::set_recovery_run_value(root, pending, false);
      return {};
    }
    if (gone) {
      (void)::kill(-*child, SIGKILL);  // whatever it left running in its group
      return kRecovery;
    }
    if (Clock::now() - started >= timings.health_limit) {
      kill_group_and_reap(*child);
      return kRecovery;
    }
    std::this_thread::sleep_for(timings.health_poll);
  }
}

UpdateResult<void> finish_update_success(const fs::path& root, disk::Pending& pending) {
  if (pending.phase != UpdatePhase::AwaitingHealth) return kRecovery;
  QV_TRY(bool healthy, disk::read_health_record(root, pending));
  if (!healthy) return kRecovery;
  QV_TRY(disk::DeviceState device, disk::read_device_state(root));
  const std::uint64_t build = pending.manifest.release.build_number;
  device.highest_healthy_build = std::max(device.highest_healthy_build.value_or(0), build);
  device.deferred_release.reset();
  QV_TRY_VOID(disk::write_device_state(root, device));
  return write_phase(root, pending, UpdatePhase::Healthy);
}

UpdateResult<void> restore_previous_app(const fs::path& root, disk::Pending& pending) {
  QV_TRY(fs::path folder, disk::operation_dir(root, pending.nonce));
  {
    QV_TRY(OwnedFile ready, disk::open_update_file(folder / std::string(kBackupReadyName)));
    char buffer[33];
    std::size_t got = 0;
    while (got < sizeof buffer) {
      const ssize_t n = ::read(ready.fd(), buffer + got, sizeof buffer - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return kRecovery;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    const std::string_view text(buffer, got);
    if (!text::is_valid_utf8(text) || text != pending.nonce) return kRecovery;
  }
  const fs::path previous = folder / std::string(kPreviousAppName);
  QV_TRY(std::string backup_digest,
         digest_of(previous / std::string(disk::kInstalledExecutableName)));
  QV_TRY(std::string helper_digest, digest_of(folder / std::string(disk::kHelperFileName)));
  if (backup_digest != helper_digest) return kRecovery;

  QV_TRY(InstallPlace place, open_install_place());
  const int dir = place.parent.fd();
  // What an interrupted unpack of this operation left behind.
  (void)disk::remove_tree_at(dir, unpack_folder_name(pending.nonce));
  const std::string staged = ".quorvane-restore-" + pid_text();
  QV_TRY_VOID(clear_leftover(dir, staged));
  if (auto copied = disk::copy_install_tree(previous, place.install.parent_path() / staged);
      !copied) {
    (void)disk::remove_tree_at(dir, staged);
    return copied;
  }
  if (exists_at(dir, place.name)) {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
    if (auto scanned = disk::scan_install_tree(place.install, entries, bytes); !scanned) {
      (void)disk::remove_tree_at(dir, staged);
      return scanned;
    }
  }
  if (auto swapped = swap_in(place, staged); !swapped) {
    (void)disk::remove_tree_at(dir, staged);
    return swapped;
  }
  // The failed tree is kept in the operation folder when it can be moved
  // there (same file system); else it goes.
  if (exists_at(dir, staged)) {
    auto op = disk::open_update_dir(folder);
    const std::string failed = std::string(kFailedTreePrefix) + pid_text();
    const bool kept = op && !exists_at(op->fd(), failed) &&
                      ::renameat(dir, staged.c_str(), op->fd(), failed.c_str()) == 0;
    if (kept) {
      (void)::fsync(op->fd());
    } else {
      (void)disk::remove_tree_at(dir, staged);
    }
    (void)::fsync(dir);
  }

  const fs::path executable = place.install / std::string(disk::kInstalledExecutableName);
  QV_TRY(std::string restored_digest, digest_of(executable));
  if (restored_digest != backup_digest) return kRecovery;
  QV_TRY_VOID(disk::write_app_registration(place.install, pending.previous.version));
  QV_TRY_VOID(write_phase(root, pending, UpdatePhase::RolledBack));
  (void)disk::set_recovery_run_value(root, pending, false);
  if (!start_detached(executable)) return kRecovery;
  return {};
}

UpdateResult<void> mark_restore_failed(const fs::path& root, const disk::Pending& pending) {
  QV_TRY(fs::path folder, disk::operation_dir(root, pending.nonce));
  QV_TRY(OwnedFile op, disk::open_update_dir(folder));
  const std::string name(kRestoreFailedName);
  if (exists_at(op.fd(), name)) return {};
  return write_marker(op.fd(), name, pending.nonce);
}

bool restore_failed_before(const fs::path& root, const disk::Pending& pending) {
  auto folder = disk::operation_dir(root, pending.nonce);
  if (!folder) return false;
  auto op = disk::open_existing_update_dir(*folder);
  if (!op || !*op) return false;
  return exists_at((*op)->fd(), std::string(kRestoreFailedName));
}

}  // namespace qv::update
