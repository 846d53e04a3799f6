/*
 * Decides at start-up whether a pending update is handed to the helper process, and later records
 * that a newly installed build came up healthy. The decision rests on the phase of the pending
 * record on disk; the nonce in that record ties together the helper's arguments, the READY/COMMIT
 * exchange and the health variable. A launch first makes sure the helper file exists, then starts
 * it and sends COMMIT only after the right READY line. A new build started with the nonce passes
 * the same decision, continues, and its acknowledgement writes the health record the installing
 * helper polls for.
 */
#include "update/handoff.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <future>
#include <thread>

#include "core/http.h"
#include "update/child_process.h"
#include "update/helper_install.h"
#include "core/expected.h"
#include "update/payload_checks.h"
#include "update/release_check.h"
#include "update/update_folders.h"

namespace qv::update {

namespace {

namespace fs = std::filesystem;

// One constant serves functions with different result types, because an unexpected value converts
// to any result with the same error type.
constexpr std::unexpected<UpdateErrorCode> kRecovery{UpdateErrorCode::RecoveryRequired};

constexpr std::string_view kInstallFlag = "--quorvane-update-helper";
constexpr std::string_view kRecoverFlag = "--quorvane-recover-update";

// A given path is returned without being checked; callers find out whether it is usable when they
// canonicalize or open it.
UpdateResult<fs::path> running_executable_path(const std::optional<fs::path>& given) {
  if (given) return *given;
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return kRecovery;
  return path;
}

// Unicode white space is not expected here; the line ends in "\n" or
// "\r\n", and trailing blanks are tolerated as on the helper's side.
std::string_view strip_trailing_space(std::string_view line) {
  // Only the end is trimmed: "READY n \r\n" becomes "READY n", while a leading blank stays and
  // makes the comparison fail.
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' ||
                           line.back() == '\t')) {
    line.remove_suffix(1);
  }
  return line;
}

// One line of at most kHandshakeLineBytes bytes; nothing on a read failure.
std::optional<std::string> read_one_line(int fd) {
  std::string line;
  // Reading single bytes stops exactly after the newline, so nothing beyond the line is taken from
  // the pipe. The size limit bounds what a helper that never sends a newline can make us store.
  while (line.size() < kHandshakeLineBytes) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // End of input is not an error here: what came so far is returned, possibly an empty string,
    // and the caller's comparison rejects it.
    if (n == 0) break;
    line.push_back(c);
    if (c == '\n') break;
  }
  return line;
}

// Writes all of `text` with SIGPIPE held back, so a helper that is gone
// turns into a failed write rather than the end of this process.
bool write_all_no_sigpipe(int fd, std::string_view text) {
  sigset_t pipe_set;
  sigset_t old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // The mask is changed for this thread only. A SIGPIPE raised by the write below is directed at
  // the writing thread, so it stays pending instead of ending the process.
  if (::pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set) != 0) return false;
  bool ok = true;
  bool broke = false;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      broke = errno == EPIPE;
      ok = false;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  // The pending SIGPIPE has to be consumed before the old mask returns, or it would be delivered
  // at that moment. When the caller already had it blocked, it is left pending, since unblocking
  // is not done here. The zero timeout keeps the wait from blocking.
  if (broke && !sigismember(&old_set, SIGPIPE)) {
    const timespec zero{0, 0};
    (void)::sigtimedwait(&pipe_set, nullptr, &zero);
  }
  (void)::pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  return ok;
}

// The arguments are the mode flag, the nonce and this process's id, in that order. The health
// variable is removed from the helper's environment, so a nonce this process was started with is
// not passed on.
std::optional<SpawnedChild> start_helper(const fs::path& helper, HelperMode mode,
                                         std::string_view nonce) {
  // A session of its own: the helper outlives this process and is killed as
  // a group when the handshake fails.
  return spawn_child({
      .executable = helper,
      .arguments = {std::string(mode == HelperMode::Installation ? kInstallFlag : kRecoverFlag),
                    std::string(nonce), std::to_string(::getpid())},
      .environment = EnvironmentEdit{.name = std::string(kHealthNonceVariable), .value = {}},
      .input = StreamPlan::Pipe,
      .output = StreamPlan::Pipe,
      .error = StreamPlan::DevNull,
      .grouping = Grouping::OwnSession,
  });
}

// The running executable's bytes as the new, flushed file `helper`.
UpdateResult<void> copy_running_executable(const fs::path& running, const fs::path& helper) {
  QV_TRY(OwnedFile source, disk::open_update_file(running));
  auto folder = disk::open_update_dir(helper.parent_path());
  if (!folder) return kRecovery;
  const std::string name = helper.filename().string();
  // O_EXCL makes an existing name a failure instead of overwriting it, and the mode lets the owner
  // execute the copy.
  OwnedFile target{::openat(folder->fd(), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700)};
  if (target.fd() < 0) return kRecovery;
  std::array<char, 65536> block{};
  for (;;) {
    const ssize_t n = ::read(source.fd(), block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kRecovery;
    if (n == 0) break;
    std::string_view rest(block.data(), static_cast<std::size_t>(n));
    while (!rest.empty()) {
      // A write may take fewer bytes than asked: if 40000 of 65536 are written, the remaining
      // 25536 go out in the next round.
      const ssize_t w = ::write(target.fd(), rest.data(), rest.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return kRecovery;
      rest.remove_prefix(static_cast<std::size_t>(w));
    }
  }
  // Flushing the file covers its bytes; flushing the folder covers the new name. Both are needed
  // for the helper to survive a power loss.
  if (::fsync(target.fd()) != 0 || ::fsync(folder->fd()) != 0) return kRecovery;
  return {};
}

}  // namespace

UpdateResult<void> launch_update_helper(const fs::path& root, const disk::Pending& pending,
                                        HelperMode mode, const HelperLaunchOptions& options) {
  QV_TRY(fs::path running, running_executable_path(options.running_executable));
  if (mode == HelperMode::Installation) {
    QV_TRY(fs::path install, disk::install_directory());
    std::error_code a_error;
    std::error_code b_error;
    // Canonical paths resolve symbolic links, so a start through a link to the installed
    // executable still compares equal, while a copy elsewhere does not.
    const fs::path a = fs::canonical(running, a_error);
    const fs::path b =
        fs::canonical(install / std::string(disk::kInstalledExecutableName), b_error);
    if (a_error || b_error) return kRecovery;
    if (a != b) return std::unexpected(UpdateErrorCode::AutomaticInstallUnavailable);
  }
  QV_TRY(fs::path folder, disk::operation_dir(root, pending.nonce));
  const fs::path helper = folder / std::string(disk::kHelperFileName);

  std::error_code error;
  // The link itself is examined, so even a dangling symbolic link counts as present and no copy is
  // attempted over it.
  const bool present = fs::exists(fs::symlink_status(helper, error));
  if (!present) {
    // Recovery never makes the helper from the running executable: restore_previous_app compares
    // the backup's digest with the helper file's, so that file must be the one from the
    // installation.
    if (mode == HelperMode::Recovery) return kRecovery;
    QV_TRY_VOID(copy_running_executable(running, helper));
  }
  if (mode == HelperMode::Installation) QV_TRY_VOID(disk::find_installed_app(root, pending));
  { QV_TRY(OwnedFile opened, disk::open_update_file(helper)); }

  auto started = start_helper(helper, mode, pending.nonce);
  if (!started) return kRecovery;

  // Read on a thread of its own, so the limit holds even when the helper
  // never writes; killing the helper ends the read.
  std::promise<std::optional<std::string>> line_promise;
  auto line_future = line_promise.get_future();
  std::thread reader(
      [fd = started->output.fd(), &line_promise] { line_promise.set_value(read_one_line(fd)); });
  const bool in_time = line_future.wait_for(options.ready_timeout) == std::future_status::ready;
  // The order matters: the kill closes the helper's end of the pipe, which ends the read, and only
  // then can the join return. The join must come before leaving, because the thread refers to the
  // local promise.
  if (!in_time) {
    kill_group_and_reap(started->pid);
    reader.join();
    return kRecovery;
  }
  reader.join();
  const std::optional<std::string> line = line_future.get();
  // The nonce must match too, so a READY line for another operation is refused. The helper is
  // still waiting for COMMIT at this point.
  if (!line || strip_trailing_space(*line) != "READY " + pending.nonce) {
    kill_group_and_reap(started->pid);
    return kRecovery;
  }
  if (!write_all_no_sigpipe(started->input.fd(), "COMMIT " + pending.nonce + "\n")) {
    kill_group_and_reap(started->pid);
    return kRecovery;
  }
  // The helper now waits for this process to end.
  return {};
}

UpdateResult<ReleaseManifest> refetch_release_for_install(const InstalledIdentity& identity,
                                                          const TrustSettings& trust,
                                                          const http::Client& client) {
  QV_TRY(std::string url, build_release_query(identity, trust.origin));
  auto fetched = fetch_release_manifest(client, url, identity, trust, nullptr);
  // Only the error code is passed on; the fetch error's other content is dropped.
  if (!fetched) return std::unexpected(fetched.error().code);
  return std::move(*fetched);
}

HandoffOutcome run_update_handoff(const HandoffInputs& inputs, const HandoffActions& actions) {
  const bool has_nonce = inputs.health_nonce.has_value();
  // Giving up depends on who started us: a start with a health nonce ends, an ordinary start goes
  // on to the application.
  const HandoffOutcome skip = has_nonce ? HandoffOutcome::Exit : HandoffOutcome::Continue;
  if (!inputs.install_allowed) return skip;
  if (!inputs.trust) return skip;
  const TrustSettings& trust = *inputs.trust;

  auto root = disk::update_root_dir(inputs.shell_data_folder);
  auto env_root = disk::update_root_from_env();
  // The folder derived from the shell and the one derived from the environment must agree before
  // anything on disk is read.
  if (!root || !env_root || *root != *env_root) return skip;

  auto record = disk::read_pending_update(*root, trust.keys);
  if (!record) return skip;
  // No pending record means nothing to hand off, so even a start with a nonce continues here.
  if (!*record) return HandoffOutcome::Continue;
  disk::Pending& pending = **record;

  // Without this test the new build's first start would fall into the AwaitingHealth case below
  // and launch recovery against itself.
  if (has_nonce && *inputs.health_nonce == pending.nonce &&
      pending.phase == UpdatePhase::AwaitingHealth) {
    return HandoffOutcome::Continue;  // acknowledged at the end of start-up
  }

  switch (pending.phase) {
    case UpdatePhase::Installing:
    case UpdatePhase::AwaitingHealth:
    case UpdatePhase::Failed: {
      // Recovery already failed once for this operation: running it at every
      // start would end every start silently. Start instead; the update
      // state shows the failure and the sign-in entry keeps trying.
      if (restore_failed_before(*root, pending)) return skip;
      {
        // Only tests that no helper holds it; the helper takes it itself.
        auto lock = disk::acquire_update_operation_lock(*root);
        // A failure to get the lock ends this start. On success the lock goes out of scope before
        // the launch, leaving it free for the helper.
        if (!lock) return HandoffOutcome::Exit;
      }
      // The launch result is ignored: this start ends whether or not the helper came up.
      if (actions.launch) (void)actions.launch(*root, pending, HelperMode::Recovery);
      return HandoffOutcome::Exit;
    }
    case UpdatePhase::Queued: {
      if (!same_installed_identity(inputs.identity, pending.previous)) return skip;
      {
        auto payload = disk::verify_staged_payload(*root, pending, trust.keys);
        if (!payload) return skip;
      }
      if (!actions.refetch) return skip;
      auto fetched = actions.refetch(inputs.identity, trust);
      if (!fetched) return skip;
      const SignedRelease& staged = pending.manifest.release;
      // The same id is not enough; a release whose manifest text changed since staging no longer
      // counts as current.
      bool current = fetched->release.id == staged.id &&
                     canonical_manifest_text(fetched->release) == canonical_manifest_text(staged);
      if (current) {
        auto highest = disk::highest_healthy_build(*root);
        if (!highest) return skip;
        const std::uint64_t build = fetched->release.build_number;
        // The build must exceed both the running one and the highest known healthy one. With 41
        // running and 42 fetched, an unset highest passes, but a highest of 42 fails because 42 is
        // not greater than 42.
        current = fetched->update_available && inputs.identity.build &&
                  build > *inputs.identity.build && (!*highest || build > **highest);
      }
      if (current) {
        if (actions.launch && actions.launch(*root, pending, HelperMode::Installation)) {
          return HandoffOutcome::Exit;
        }
        // The phase is still Queued after a failed launch, so a later start can try again.
        return skip;
      }
      // The user sees the update as ready again and may queue it once more.
      pending.phase = UpdatePhase::Ready;
      (void)disk::write_pending_update(*root, pending);
      return skip;
    }
    case UpdatePhase::Ready:
    case UpdatePhase::Healthy:
    case UpdatePhase::RolledBack:
      break;
  }
  return HandoffOutcome::Continue;
}

UpdateResult<void> record_update_health(const fs::path& root, const disk::Pending& pending,
                                        std::string_view nonce, const InstalledIdentity& identity) {
  const SignedRelease& release = pending.manifest.release;
  const InstalledIdentity& previous = pending.previous;
  // Build and version are compared with the release, since they change with the update; the other
  // fields are compared with the previous installation, since they must not. If build 41 runs
  // while the release is 42, no health record is written.
  if (pending.phase != UpdatePhase::AwaitingHealth || nonce != pending.nonce || !identity.build ||
      *identity.build != release.build_number || identity.version != release.version ||
      identity.platform != previous.platform || identity.architecture != previous.architecture ||
      identity.channel != previous.channel || identity.package_type != previous.package_type) {
    return kRecovery;
  }
  return disk::write_health_record(root, nonce, *identity.build);
}

UpdateResult<void> acknowledge_update_health(const HandoffInputs& inputs,
                                             const std::optional<fs::path>& running_executable) {
  // An ordinary start succeeds here without touching the disk.
  if (!inputs.health_nonce) return {};
  if (!inputs.install_allowed) return kRecovery;
  if (!inputs.trust) return std::unexpected(inputs.trust.error());
  QV_TRY(fs::path root, disk::update_root_dir(inputs.shell_data_folder));
  QV_TRY(std::optional<disk::Pending> pending, disk::read_pending_update(root, inputs.trust->keys));
  if (!pending) return kRecovery;
  {
    auto path = running_executable_path(running_executable);
    if (!path) return kRecovery;
    auto opened = disk::open_update_file(*path);
    if (!opened) return kRecovery;
  }
  // An error returns before the variable is removed, so it disappears only once the health record
  // is written.
  QV_TRY_VOID(record_update_health(root, *pending, *inputs.health_nonce, inputs.identity));
  ::unsetenv(std::string(kHealthNonceVariable).c_str());
  return {};
}

}  // namespace qv::update
