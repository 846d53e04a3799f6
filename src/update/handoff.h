#pragma once
// The application's side of an installation by the helper process: the
// start-up hand-off of a queued (or interrupted) update, the launch of the
// helper with its READY/COMMIT handshake, and the health acknowledgement of
// a freshly installed build at the end of its start-up.
//
// The helper is a copy of the installed executable in the operation folder
// (its "helper" file), so that the install folder can be replaced while it
// runs. It is started in a session of its own, with pipes for its standard
// input and output and standard error on /dev/null; the application waits
// at most 30 s for its "READY <nonce>" line, answers "COMMIT <nonce>" and
// exits, after which the helper owns the installation.
//
// Functions only; the start-up thread.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/release_validation.h"
#include "update/state_files.h"
#include "update/trust.h"
#include "update/update.h"

namespace qv::http {
class Client;
}

namespace qv::update {

enum class HelperMode : std::uint8_t { Installation, Recovery };

inline constexpr std::chrono::milliseconds kHelperReadyTimeout{30'000};
inline constexpr std::size_t kHandshakeLineBytes = 128;

struct HelperLaunchOptions {
  // The running executable; unset: /proc/self/exe.
  std::optional<std::filesystem::path> running_executable;
  std::chrono::milliseconds ready_timeout = kHelperReadyTimeout;
};

// Starts the helper for `pending` and completes the handshake. Installation
// mode: the running executable must be the installed one by canonical path
// (else automatic_install_unavailable; a path that cannot be made canonical
// recovery_required), and the helper file is made from it when missing, then
// `find_installed_app`. Recovery mode needs the helper file to exist. No
// READY line in time, a wrong line or a failed COMMIT write kills the helper
// and is recovery_required.
UpdateResult<void> launch_update_helper(const std::filesystem::path& root,
                                        const disk::Pending& pending, HelperMode mode,
                                        const HelperLaunchOptions& options = {});

// A release check for the installation, without any cached answer, with
// `client` (an update client, `build_update_http_client`).
UpdateResult<ReleaseManifest> refetch_release_for_install(const InstalledIdentity& identity,
                                                          const TrustSettings& trust,
                                                          const http::Client& client);

// ---- Start-up hand-off ---------------------------------------------------

enum class HandoffOutcome : std::uint8_t {
  Continue,  // go on with start-up
  Exit,      // end the process with code 0 before any window exists
};

struct HandoffInputs {
  std::optional<std::string> health_nonce;  // valid UTF-8, else unset
  bool install_allowed = false;
  UpdateResult<TrustSettings> trust = std::unexpected(UpdateErrorCode::TrustNotConfigured);
  std::filesystem::path shell_data_folder;  // the shell's data folder; empty when unknown
  InstalledIdentity identity;               // the running build
};

// What the hand-off does outside the disk, replaceable for tests.
struct HandoffActions {
  std::function<UpdateResult<ReleaseManifest>(const InstalledIdentity&, const TrustSettings&)>
      refetch;
  std::function<UpdateResult<void>(const std::filesystem::path& root, const disk::Pending&,
                                   HelperMode)>
      launch;
};

// The decision of start-up. Where the hand-off gives up ("skip"), a start
// carrying a health nonce exits and any other start continues. A record in
// `installing`, `awaiting_health` or `failed` starts recovery and exits,
// unless a recovery restore of that operation already failed: then start-up
// continues, so the merchant sees the application and its recovery state.
// A `queued` record whose re-checks fail goes back to `ready`.
HandoffOutcome run_update_handoff(const HandoffInputs& inputs, const HandoffActions& actions);

// ---- Health acknowledgement ------------------------------------------------

// Phase `awaiting_health`, the nonce and the release's build and version
// equal to the running identity's, platform, architecture, channel and
// package type equal to `previous`'s; else recovery_required. Then
// health.json.
UpdateResult<void> record_update_health(const std::filesystem::path& root,
                                        const disk::Pending& pending, std::string_view nonce,
                                        const InstalledIdentity& identity);

// Without a health nonce nothing happens. With one: policy (else
// recovery_required), trust, the shell's update root, the pending record
// (none: recovery_required), the running executable openable, then
// `record_update_health`; the variable is removed from this process's
// environment afterwards.
UpdateResult<void> acknowledge_update_health(
    const HandoffInputs& inputs,
    const std::optional<std::filesystem::path>& running_executable = std::nullopt);

}  // namespace qv::update
