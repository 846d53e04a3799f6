#pragma once
// The command line of the executable and the two update helper modes.
//
// The first argument alone chooses the mode: "--quorvane-update-helper" and
// "--quorvane-recover-update" (exact bytes, whole text) start a helper mode;
// anything else, including no argument, starts the application, which then
// looks at no argument again. A helper mode never opens a window: it runs
// the update steps in a fixed order and ends with exit code 0 when its last
// step succeeded, 1 otherwise.
//
// The helper talks to the parent (the application that started it) over its
// standard streams: it writes "READY <operation id>\n", the parent answers
// "COMMIT <operation id>" and quits, and the helper waits at most 30 s for
// the parent to end before it installs or restores anything.
//
// Everything the modes touch outside this file comes in through the small
// interfaces below, so tests can play the parent with in-memory streams.
//
// Thread: the helper modes run on the process's main thread; nothing here is
// shared between threads.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "update/state_files.h"
#include "update/trust.h"
#include "update/update.h"

namespace qv::app {

inline constexpr std::string_view kUpdateHelperFlag = "--quorvane-update-helper";
inline constexpr std::string_view kRecoverUpdateFlag = "--quorvane-recover-update";

// How long the helper waits for the parent to end after the COMMIT line.
inline constexpr std::chrono::milliseconds kParentExitTimeout{30'000};

// Started again from the install folder when an installation failed.
inline constexpr std::string_view kRelaunchExecutable = "quorvane-desktop";
// Left out of the relaunched application's environment, so it does not try
// to confirm the health of the installation that just failed.
inline constexpr std::string_view kHealthNonceVariable = "QUORVANE_UPDATE_HEALTH_NONCE";

enum class LaunchMode : std::uint8_t { Application, UpdateHelper, RecoverUpdate };

// `args` are the arguments after the program path.
LaunchMode select_launch_mode(std::span<const std::string> args) noexcept;

// An unsigned 32-bit decimal number: one or more ASCII digits, optionally
// after a single "+". Empty text, "-", any other character and values above
// 4294967295 give nothing.
std::optional<std::uint32_t> parse_process_id(std::string_view text) noexcept;

// ---- Interfaces ---------------------------------------------------------

class LineReader {
 public:
  virtual ~LineReader() = default;
  // The next line with its line feed, if it had one; empty text at the end
  // of the input; an error when reading failed.
  virtual std::expected<std::string, std::error_code> read_line() = 0;
};

class LineWriter {
 public:
  virtual ~LineWriter() = default;
  // Writes all of `text` and flushes it; false when that failed.
  virtual bool write_and_flush(std::string_view text) = 0;
};

enum class WaitOutcome : std::uint8_t { Exited, TimedOut, Failed };

// An opened process that may be waited for. Closed when destroyed.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  virtual WaitOutcome wait_for_exit(std::chrono::milliseconds timeout) = 0;
};

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Opens a process only to wait for its end; nullptr when it cannot be opened.
  virtual std::unique_ptr<ProcessHandle> open_process(std::uint32_t pid) = 0;
  // Starts `executable` without arguments and without waiting for it, with
  // `removed_variable` taken out of the environment it inherits.
  virtual bool spawn_detached(const std::filesystem::path& executable,
                              std::string_view removed_variable) = 0;
};

// The update operations the helper modes call, as one object so that tests
// can script them. `SystemUpdateSteps` forwards to the update module.
class UpdateSteps {
 public:
  template <typename T>
  using Result = update::UpdateResult<T>;
  using Path = std::filesystem::path;

  virtual ~UpdateSteps() = default;
  virtual Result<update::TrustSettings> parse_trust_policy() = 0;
  virtual update::InstalledIdentity installed_identity() = 0;
  virtual Result<void> check_update_support(const update::InstalledIdentity& identity,
                                            const update::TrustSettings& trust) = 0;
  virtual Result<Path> update_root_from_env() = 0;
  virtual Result<update::OwnedFile> acquire_update_operation_lock(const Path& root) = 0;
  virtual Result<std::optional<update::disk::Pending>> read_pending_update(
      const Path& root, const update::TrustSettings& trust) = 0;
  virtual Result<void> write_pending_update(const Path& root,
                                            const update::disk::Pending& pending) = 0;
  virtual Result<void> find_installed_app(const Path& root, const update::disk::Pending& pending,
                                          const update::TrustSettings& trust) = 0;
  virtual Result<update::OwnedFile> verify_staged_payload(const Path& root,
                                                          const update::disk::Pending& pending,
                                                          const update::TrustSettings& trust) = 0;
  virtual Result<void> check_install_disk_space(std::uint64_t bytes) = 0;
  virtual Result<void> run_update_helper_install(const Path& root, update::disk::Pending& pending,
                                                 const update::TrustSettings& trust) = 0;
  virtual Result<void> restore_previous_app(const Path& root, update::disk::Pending& pending,
                                            const update::TrustSettings& trust) = 0;
  virtual Result<void> set_recovery_run_value(const Path& root,
                                              const update::disk::Pending& pending,
                                              bool register_run) = 0;
  virtual Result<Path> install_directory() = 0;
  // Remembers in the operation folder that a recovery restore failed.
  virtual Result<void> mark_restore_failed(const Path& root,
                                           const update::disk::Pending& pending) = 0;
};

struct HelperEnvironment {
  LineReader& input;
  LineWriter& output;
  ProcessControl& processes;
  UpdateSteps& update;
};

// Runs the helper mode `mode` (not Application) with the arguments after the
// program path (the flag first). Returns Success or the code that ended it.
update::UpdateErrorCode run_helper_mode(LaunchMode mode, std::span<const std::string> args,
                                        HelperEnvironment& env);

// 0 for Success, 1 for every other code.
int helper_exit_code(update::UpdateErrorCode code) noexcept;

// ---- This system --------------------------------------------------------

// Standard input, read without buffering ahead, so nothing after the line is
// consumed.
class StdinLineReader final : public LineReader {
 public:
  std::expected<std::string, std::error_code> read_line() override;
};

class StdoutLineWriter final : public LineWriter {
 public:
  bool write_and_flush(std::string_view text) override;
};

// Waits through a pidfd (pidfd_open + poll): the descriptor can only be used
// to wait, and a recycled process id cannot be mistaken for the parent once
// it is open. Relaunches with posix_spawn in a new session, standard input
// and output on /dev/null (the parent's pipes are gone by then).
class LinuxProcessControl final : public ProcessControl {
 public:
  std::unique_ptr<ProcessHandle> open_process(std::uint32_t pid) override;
  bool spawn_detached(const std::filesystem::path& executable,
                      std::string_view removed_variable) override;
};

class SystemUpdateSteps final : public UpdateSteps {
 public:
  Result<update::TrustSettings> parse_trust_policy() override;
  update::InstalledIdentity installed_identity() override;
  Result<void> check_update_support(const update::InstalledIdentity& identity,
                                    const update::TrustSettings& trust) override;
  Result<Path> update_root_from_env() override;
  Result<update::OwnedFile> acquire_update_operation_lock(const Path& root) override;
  Result<std::optional<update::disk::Pending>> read_pending_update(
      const Path& root, const update::TrustSettings& trust) override;
  Result<void> write_pending_update(const Path& root,
                                    const update::disk::Pending& pending) override;
  Result<void> find_installed_app(const Path& root, const update::disk::Pending& pending,
                                  const update::TrustSettings& trust) override;
  Result<update::OwnedFile> verify_staged_payload(const Path& root,
                                                  const update::disk::Pending& pending,
                                                  const update::TrustSettings& trust) override;
  Result<void> check_install_disk_space(std::uint64_t bytes) override;
  Result<void> run_update_helper_install(const Path& root, update::disk::Pending& pending,
                                         const update::TrustSettings& trust) override;
  Result<void> restore_previous_app(const Path& root, update::disk::Pending& pending,
                                    const update::TrustSettings& trust) override;
  Result<void> set_recovery_run_value(const Path& root, const update::disk::Pending& pending,
                                      bool register_run) override;
  Result<Path> install_directory() override;
  Result<void> mark_restore_failed(const Path& root, const update::disk::Pending& pending) override;
};

// The helper mode with the real streams, processes and update module; the
// process exit code. Ignores SIGPIPE so a vanished parent ends the mode with
// exit code 1 rather than a signal.
int run_helper_process(LaunchMode mode, std::span<const std::string> args);

}  // namespace qv::app
