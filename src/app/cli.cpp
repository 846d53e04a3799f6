#include "app/cli.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <algorithm>

#include "core/text.h"
#include "update/child_process.h"
#include "update/helper_install.h"
#include "update/payload_checks.h"
#include "update/update_folders.h"

namespace qv::app {

using update::UpdateErrorCode;
using update::UpdatePhase;

namespace {

struct HelperArguments {
  std::string operation_id;
  std::optional<std::uint32_t> parent_pid;
};

// Exactly flag, operation id and process id; or, in recovery mode only,
// flag and operation id. An operation id that is not valid UTF-8 cannot
// equal a stored nonce and is refused here with the other argument faults.
std::optional<HelperArguments> parse_helper_arguments(LaunchMode mode,
                                                      std::span<const std::string> args) {
  const bool with_pid = args.size() == 3;
  const bool without_pid = args.size() == 2 && mode == LaunchMode::RecoverUpdate;
  if (!with_pid && !without_pid) return std::nullopt;
  if (!text::is_valid_utf8(args[1])) return std::nullopt;
  HelperArguments parsed{.operation_id = args[1], .parent_pid = std::nullopt};
  if (with_pid) {
    parsed.parent_pid = parse_process_id(args[2]);
    if (!parsed.parent_pid) return std::nullopt;
  }
  return parsed;
}

// Unicode white space goes from the end, so "\r\n" and "\n" both do.
std::string_view strip_trailing_white_space(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0) {
    std::size_t before = end;
    const auto cp = text::decode_prev(line, before);
    if (!cp || !text::is_white_space(*cp)) break;
    end = before;
  }
  return line.substr(0, end);
}

update::UpdateResult<void> fail(UpdateErrorCode code) { return std::unexpected(code); }

update::UpdateResult<void> handshake(HelperEnvironment& env, const std::string& operation_id,
                                     std::uint32_t parent_pid) {
  // Opened before READY, so the parent cannot exit (and its id be reused)
  // between our announcement and the wait.
  const std::unique_ptr<ProcessHandle> parent = env.processes.open_process(parent_pid);
  if (!parent) return fail(UpdateErrorCode::RecoveryRequired);

  if (!env.output.write_and_flush("READY " + operation_id + "\n")) {
    return fail(UpdateErrorCode::RecoveryRequired);
  }
  const auto line = env.input.read_line();
  if (!line) return fail(UpdateErrorCode::RecoveryRequired);
  if (strip_trailing_white_space(*line) != "COMMIT " + operation_id) {
    return fail(UpdateErrorCode::RecoveryRequired);
  }
  if (parent->wait_for_exit(kParentExitTimeout) != WaitOutcome::Exited) {
    return fail(UpdateErrorCode::Busy);
  }
  return {};
}

UpdateErrorCode code_of(const update::UpdateResult<void>& result) {
  return result ? UpdateErrorCode::Success : result.error();
}

UpdateErrorCode run_install(HelperEnvironment& env, const HelperArguments& args,
                            const std::filesystem::path& root, update::disk::Pending& pending,
                            const update::TrustSettings& trust) {
  if (pending.phase != UpdatePhase::Queued) return UpdateErrorCode::RecoveryRequired;
  if (auto found = env.update.find_installed_app(root, pending, trust); !found) {
    return found.error();
  }
  {
    // Only proves the staged installer is intact; the install reopens it.
    auto payload = env.update.verify_staged_payload(root, pending, trust);
    if (!payload) return payload.error();
  }
  if (auto space = env.update.check_install_disk_space(pending.manifest.release.byte_size);
      !space) {
    return space.error();
  }
  // The helper arguments always carry a parent id in this mode.
  if (auto shaken = handshake(env, args.operation_id, *args.parent_pid); !shaken) {
    return shaken.error();
  }
  const auto installed = env.update.run_update_helper_install(root, pending, trust);
  if (installed) return UpdateErrorCode::Success;

  // Nothing was changed yet: hand the update back to the next start, then
  // bring the application back so the user is not left without it. Both are
  // best effort: the mode fails either way.
  if (pending.phase == UpdatePhase::Queued) {
    pending.phase = UpdatePhase::Ready;
    (void)env.update.write_pending_update(root, pending);
    if (auto dir = env.update.install_directory()) {
      (void)env.processes.spawn_detached(*dir / kRelaunchExecutable, kHealthNonceVariable);
    }
    return installed.error();
  }
  // A restore that succeeded has started the old build already. A restore
  // that failed leaves `failed`: the mark makes the next start show the
  // failure rather than start recovery again, as a failed recovery does. An
  // installer that would not stop (`busy`) was never restored, so recovery
  // still has its turn.
  if (pending.phase == UpdatePhase::Failed && installed.error() != UpdateErrorCode::Busy) {
    (void)env.update.mark_restore_failed(root, pending);
  }
  return installed.error();
}

// A failed restore leaves phase `failed` and the restore-failed mark, so the
// application's next start shows the failure instead of starting recovery
// (and exiting) again; the sign-in entry keeps trying. Both best effort.
UpdateErrorCode restore(HelperEnvironment& env, const std::filesystem::path& root,
                        update::disk::Pending& pending, const update::TrustSettings& trust) {
  const auto restored = env.update.restore_previous_app(root, pending, trust);
  if (restored) return UpdateErrorCode::Success;
  const UpdatePhase phase = pending.phase;
  if (phase != UpdatePhase::Installing && phase != UpdatePhase::AwaitingHealth &&
      phase != UpdatePhase::Failed) {
    return restored.error();  // nothing was in progress
  }
  if (phase != UpdatePhase::Failed) {
    pending.phase = UpdatePhase::Failed;
    (void)env.update.write_pending_update(root, pending);
  }
  (void)env.update.mark_restore_failed(root, pending);
  return restored.error();
}

UpdateErrorCode run_recovery(HelperEnvironment& env, const HelperArguments& args,
                             const std::filesystem::path& root, update::disk::Pending& pending,
                             const update::TrustSettings& trust) {
  if (!args.parent_pid) {
    switch (pending.phase) {
      case UpdatePhase::Installing:
      case UpdatePhase::AwaitingHealth:
      case UpdatePhase::Failed:
        return restore(env, root, pending, trust);
      default:
        return code_of(env.update.set_recovery_run_value(root, pending, false));
    }
  }
  if (auto shaken = handshake(env, args.operation_id, *args.parent_pid); !shaken) {
    return shaken.error();
  }
  return restore(env, root, pending, trust);
}

}  // namespace

LaunchMode select_launch_mode(std::span<const std::string> args) noexcept {
  if (args.empty()) return LaunchMode::Application;
  if (args.front() == kUpdateHelperFlag) return LaunchMode::UpdateHelper;
  if (args.front() == kRecoverUpdateFlag) return LaunchMode::RecoverUpdate;
  return LaunchMode::Application;
}

std::optional<std::uint32_t> parse_process_id(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!text::all_ascii_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

int helper_exit_code(UpdateErrorCode code) noexcept {
  return code == UpdateErrorCode::Success ? 0 : 1;
}

UpdateErrorCode run_helper_mode(LaunchMode mode, std::span<const std::string> args,
                                HelperEnvironment& env) {
  if (mode == LaunchMode::Application) return UpdateErrorCode::InvalidRequest;

  auto trust = env.update.parse_trust_policy();
  if (!trust) return trust.error();

  // Comes before the arguments are looked at: a build that cannot update
  // refuses every helper run the same way.
  const update::InstalledIdentity identity = env.update.installed_identity();
  if (auto supported = env.update.check_update_support(identity, *trust); !supported) {
    return supported.error();
  }

  const auto parsed = parse_helper_arguments(mode, args);
  if (!parsed) return UpdateErrorCode::InvalidRequest;

  const auto root = env.update.update_root_from_env();
  if (!root) return root.error();

  // Held until this function returns, i.e. until just before the exit.
  const auto lock = env.update.acquire_update_operation_lock(*root);
  if (!lock) return lock.error();

  auto record = env.update.read_pending_update(*root, *trust);
  if (!record) return record.error();
  if (!record->has_value()) return UpdateErrorCode::RecoveryRequired;
  update::disk::Pending& pending = **record;

  if (pending.nonce != parsed->operation_id) return UpdateErrorCode::RecoveryRequired;
  if (!update::same_installed_identity(pending.previous, env.update.installed_identity())) {
    return UpdateErrorCode::RecoveryRequired;
  }

  return mode == LaunchMode::UpdateHelper ? run_install(env, *parsed, *root, pending, *trust)
                                          : run_recovery(env, *parsed, *root, pending, *trust);
}

// ---- This system --------------------------------------------------------

std::expected<std::string, std::error_code> StdinLineReader::read_line() {
  // A longer line cannot be a COMMIT line; stop reading instead of growing.
  constexpr std::size_t kMaxLine = 64 * 1024;
  std::string line;
  while (line.size() < kMaxLine) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::error_code(errno, std::system_category()));
    }
    if (n == 0) break;
    line.push_back(c);
    if (c == '\n') break;
  }
  return line;
}

bool StdoutLineWriter::write_and_flush(std::string_view text) {
  // Unbuffered write(2): once it returns, the bytes are in the pipe.
  while (!text.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

namespace {

class PidfdHandle final : public ProcessHandle {
 public:
  explicit PidfdHandle(int fd) noexcept : fd_(fd) {}
  ~PidfdHandle() override { ::close(fd_); }
  PidfdHandle(const PidfdHandle&) = delete;
  PidfdHandle& operator=(const PidfdHandle&) = delete;

  WaitOutcome wait_for_exit(std::chrono::milliseconds timeout) override {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      const int wait_ms =
          left.count() > 0 ? static_cast<int>(std::min<long long>(left.count(), INT_MAX)) : 0;
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      const int rc = ::poll(&p, 1, wait_ms);
      if (rc < 0) {
        if (errno == EINTR) continue;
        return WaitOutcome::Failed;
      }
      if (rc == 0) return WaitOutcome::TimedOut;
      return (p.revents & POLLIN) ? WaitOutcome::Exited : WaitOutcome::Failed;
    }
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<ProcessHandle> LinuxProcessControl::open_process(std::uint32_t pid) {
  // pid_t is signed: ids that do not fit, and 0 (which no process has here),
  // cannot name a parent.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return nullptr;
  const long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0U);  // close-on-exec
  if (fd < 0) return nullptr;
  return std::make_unique<PidfdHandle>(static_cast<int>(fd));
}

bool LinuxProcessControl::spawn_detached(const std::filesystem::path& executable,
                                         std::string_view removed_variable) {
  const update::ChildSpawn request{
      .executable = executable,
      .arguments = {},
      .environment = update::EnvironmentEdit{.name = std::string(removed_variable), .value = {}},
      .input = update::StreamPlan::DevNull,
      .output = update::StreamPlan::DevNull,
      .error = update::StreamPlan::Inherit,
      .grouping = update::Grouping::OwnSession,
  };
  return update::spawn_child(request).has_value();
}

// ---- Forwarding to the update module ------------------------------------

using Steps = SystemUpdateSteps;

Steps::Result<update::TrustSettings> Steps::parse_trust_policy() {
  return update::configured_trust_settings();
}
update::InstalledIdentity Steps::installed_identity() {
  return update::running_installed_identity();
}
Steps::Result<void> Steps::check_update_support(const update::InstalledIdentity& identity,
                                                const update::TrustSettings& trust) {
  return update::check_update_support(identity, trust);
}
Steps::Result<Steps::Path> Steps::update_root_from_env() {
  return update::disk::update_root_from_env();
}
Steps::Result<update::OwnedFile> Steps::acquire_update_operation_lock(const Path& root) {
  return update::disk::acquire_update_operation_lock(root);
}
Steps::Result<std::optional<update::disk::Pending>> Steps::read_pending_update(
    const Path& root, const update::TrustSettings& trust) {
  return update::disk::read_pending_update(root, trust.keys);
}
Steps::Result<void> Steps::write_pending_update(const Path& root,
                                                const update::disk::Pending& pending) {
  return update::disk::write_pending_update(root, pending);
}
Steps::Result<void> Steps::find_installed_app(const Path& root,
                                              const update::disk::Pending& pending,
                                              const update::TrustSettings&) {
  return update::disk::find_installed_app(root, pending);
}
Steps::Result<update::OwnedFile> Steps::verify_staged_payload(const Path& root,
                                                              const update::disk::Pending& pending,
                                                              const update::TrustSettings& trust) {
  return update::disk::verify_staged_payload(root, pending, trust.keys);
}
Steps::Result<void> Steps::check_install_disk_space(std::uint64_t bytes) {
  return update::disk::check_install_disk_space(bytes);
}
Steps::Result<void> Steps::run_update_helper_install(const Path& root,
                                                     update::disk::Pending& pending,
                                                     const update::TrustSettings& trust) {
  return update::run_update_helper_install(root, pending, trust);
}
Steps::Result<void> Steps::restore_previous_app(const Path& root, update::disk::Pending& pending,
                                                const update::TrustSettings&) {
  return update::restore_previous_app(root, pending);
}
Steps::Result<void> Steps::set_recovery_run_value(const Path& root,
                                                  const update::disk::Pending& pending,
                                                  bool register_run) {
  return update::disk::set_recovery_run_value(root, pending, register_run);
}
Steps::Result<Steps::Path> Steps::install_directory() { return update::disk::install_directory(); }
Steps::Result<void> Steps::mark_restore_failed(const Path& root,
                                               const update::disk::Pending& pending) {
  return update::mark_restore_failed(root, pending);
}

int run_helper_process(LaunchMode mode, std::span<const std::string> args) {
  std::signal(SIGPIPE, SIG_IGN);
  StdinLineReader input;
  StdoutLineWriter output;
  LinuxProcessControl processes;
  SystemUpdateSteps steps;
  HelperEnvironment env{input, output, processes, steps};
  return helper_exit_code(run_helper_mode(mode, args, env));
}

}  // namespace qv::app
