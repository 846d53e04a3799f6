#pragma once
// Keeps one running instance of the application per user.
//
// The first process to claim the guard becomes the primary: it holds an
// exclusive lock file and listens on a Unix-domain socket in the user's
// runtime folder, both named after the application identifier. A later
// process that finds the lock taken connects to that socket, hands over its
// command line and working directory, and learns that the primary has them;
// its caller then exits with code 0.
//
// The runtime folder must be the user's own and closed to others (see
// check_private_folder); the socket is mode 0600, and both sides check that
// the peer runs as the same user, so another user can neither hand a launch
// over nor pose as the primary. A socket file left behind by a crashed
// primary is harmless: its lock died with it, and the next primary removes
// the file before binding.
//
// Threads: claim_single_instance may be called from any thread. The primary
// reads hand-overs on a listener thread of its own and calls the callback
// there; a caller that must act on its UI thread hops there itself. The
// SingleInstance object must not be destroyed from inside its callback.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::platform {

// A process's launch as handed to the primary.
struct LaunchInfo {
  std::vector<std::string> args;  // the whole command line, program name first
  std::string cwd;                // absolute working directory, empty if unknown

  friend bool operator==(const LaunchInfo&, const LaunchInfo&) = default;
};

// This process's launch: its arguments and current working directory.
LaunchInfo current_launch(int argc, const char* const* argv);

enum class SingleInstanceErrorCode {
  invalid_identifier,  // empty, too long, or not [A-Za-z0-9._-]
  unsafe_folder,       // the runtime folder is a link, not ours, or open to others
  path_too_long,       // the socket path does not fit a Unix socket address
  lock_failed,         // the lock file could not be opened or locked
  socket_failed,       // the primary's socket could not be set up
  handover_failed,     // another instance holds the lock but did not take the launch
};

struct SingleInstanceError {
  SingleInstanceErrorCode code;
  std::string detail;
};

std::string_view single_instance_error_name(SingleInstanceErrorCode code) noexcept;

class SingleInstance {
 public:
  // Receives each later launch; runs on the listener thread.
  using Callback = std::function<void(LaunchInfo)>;

  // Stops listening, removes the socket file and releases the lock.
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  const std::filesystem::path& socket_path() const noexcept;

  // Built only by claim_single_instance; State is private to the platform.
  struct State;
  explicit SingleInstance(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};

// The outcome of a claim: either this process is the primary (and holds the
// guard for as long as it keeps `primary`), or it handed its launch over.
struct SingleInstanceClaim {
  std::unique_ptr<SingleInstance> primary;

  bool handed_over() const noexcept { return primary == nullptr; }
};

// Upper bounds of a hand-over message; larger ones are refused.
inline constexpr std::size_t kMaxLaunchMessageBytes = 1 << 20;
inline constexpr std::size_t kMaxLaunchArgs = 4096;

// Claims the guard for `identifier` in `runtime_dir`. When another process
// holds it, `launch` is handed over to that process and the result says so.
std::expected<SingleInstanceClaim, SingleInstanceError> claim_single_instance(
    const std::filesystem::path& runtime_dir, std::string_view identifier,
    const LaunchInfo& launch, SingleInstance::Callback on_second_launch);

}  // namespace qv::platform
