#pragma once
// The update service: the one long-lived update object of the application
// process. It holds the trust settings, the update root, the updater's HTTP
// client and the update state, checks for releases in the background
// (15 to 25 s after start, then every 6 hours), and carries the bodies of
// the six update commands.
//
// - Every state change is followed by one "desktop-update-state" event,
//   whose payload's `revision` grows by one per event.
// - One operation permit, never waited for: a check, a download or a
//   state-changing command that finds it taken answers busy (a check answers
//   the unchanged state instead). Cancelling a running download needs no
//   permit. Commands touching the update folder also hold the update lock
//   file, which keeps the helper process out.
// - The state mutex is held only for copies and in-place changes, and
//   across the small file steps of update_cancel and update_defer; never
//   across a network request.
//
// Threads: every member may be called from any thread. The background loop
// runs on a thread the service owns; stop() (or destruction) ends it
// promptly and abandons a release check in flight.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "core/http.h"
#include "update/installer_download.h"
#include "update/release_check.h"
#include "update/trust.h"
#include "update/update.h"
#include "update/update_state.h"

namespace qv::update {

inline constexpr std::string_view kUpdateStateEvent = "desktop-update-state";
inline constexpr std::string_view kUpdateEventWindowLabel = "main";

// Sends one event with its JSON payload to the window labelled "main";
// failures are the sink's to ignore.
using UpdateEmitter = std::function<void(std::string_view event, std::string payload_json)>;

struct UpdateClock {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::chrono::system_clock::time_point()> utc = [] {
    return std::chrono::system_clock::now();
  };
};

// ---- The caller ----------------------------------------------------------

// The webview that called a command: its window's label and its current
// address (none when it could not be read).
struct UpdateCaller {
  std::string_view window_label;
  std::optional<std::string_view> url;
};

// The application's own interface as the shell serves it: a URL of the
// shell's scheme for application assets (any host), or http/https with the
// shell's local host name and no explicit port.
struct AppInterfaceOrigin {
  std::string scheme;      // "quorvane"
  std::string local_host;  // "localhost"
};

// Ok only for the window "main" showing the application's own interface;
// invalid_request for anything else.
UpdateResult<void> check_update_caller(const UpdateCaller& caller, const AppInterfaceOrigin& origin);

// ---- Background checks ---------------------------------------------------

struct UpdateLoopTiming {
  // The first check waits first_wait + (r mod first_wait_choices) * step,
  // r a 16-bit random value: 15 to 25 s.
  std::chrono::milliseconds first_wait{15'000};
  std::uint32_t first_wait_choices = 11;
  std::chrono::milliseconds first_wait_step{1'000};
  // Between the end of one check and the next.
  std::chrono::milliseconds period{21'600'000};
};

std::chrono::milliseconds first_check_delay(const UpdateLoopTiming& timing, std::uint16_t r) noexcept;

// ---- The service -----------------------------------------------------------

struct UpdateServiceSettings {
  // The shell's local data folder (the user's data folder joined with the
  // shell's identifier); empty when the shell cannot give it.
  std::filesystem::path shell_data_folder;
  std::string user_agent;  // the desktop one
  AppInterfaceOrigin interface_origin;
  UpdateEmitter emit;
  UpdateClock clock;
#ifdef QV_TEST_BUILD
  // Test builds: extra trust anchors for the updater's client, and shorter
  // waits and limits.
  std::optional<std::filesystem::path> extra_ca_file;
  UpdateLoopTiming loop_timing;
  DownloadLimits download_limits;
  // False: no background loop (a test build without a trust file would
  // send its checks to the built-in origin).
  bool background_checks = true;
#endif
};

class UpdateService {
 public:
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;
  // stop().
  ~UpdateService();

  // The release check shared by the loop (manual false) and update_check
  // (manual true). Only the local reads (device.json, pending.json, the
  // deferral lookup) answer a code; network outcomes end in the state.
  UpdateResult<UpdateState> check_for_update(bool manual, std::stop_token stop = {});

  // Adds 1 to `revision` and sends a copy of the state.
  void emit_update_state();
  UpdateState update_state_snapshot() const;

  // The command bodies; each starts with check_update_caller.
  UpdateResult<UpdateState> update_get_state(const UpdateCaller& caller) const;
  UpdateResult<UpdateState> update_check(const UpdateCaller& caller);
  UpdateResult<void> update_cancel(const UpdateCaller& caller);
  UpdateResult<void> update_defer(const UpdateCaller& caller);
  UpdateResult<void> update_install_pending(const UpdateCaller& caller);
  // Blocks for the whole download.
  UpdateResult<void> update_begin(const UpdateCaller& caller);

  // Ends the background loop (abandoning a check in flight) and raises the
  // cancel of a running download, so that the process can exit. Idempotent.
  void stop();

  const std::filesystem::path& update_root() const noexcept { return root_; }

 private:
  friend std::shared_ptr<UpdateService> start_update_service(UpdateServiceSettings settings);

  struct Runtime {
    UpdateState state;
    std::optional<CachedReleaseCheck> cached_check;
    std::optional<ReleaseManifest> offered_manifest;
    std::optional<std::chrono::steady_clock::time_point> next_check_not_before;
    bool checks_suspended = false;
    // A failed installation whose restore did not finish (pending.json's
    // phase `failed`): shown as recovery_required until recovery resolves
    // it, and no new download may write over its record meanwhile.
    bool recovery_required = false;
    std::shared_ptr<DownloadCancel> download_cancel;
  };

  UpdateService(UpdateServiceSettings settings, TrustSettings trust, std::filesystem::path root,
                http::Client client, UpdateState initial, std::optional<ReleaseManifest> offered);

  void run_update_check_loop(std::stop_token stop);
  void fail_check(Runtime& runtime, UpdateErrorCode code, std::optional<std::uint64_t> delay_seconds);
  UpdateResult<void> run_download(const ReleaseManifest& offered, DownloadCancel& cancel);

  UpdateServiceSettings settings_;
  TrustSettings trust_;
  std::filesystem::path root_;
  http::Client client_;
  std::binary_semaphore operation_permit_{1};
  // Serializes emissions so that events leave in revision order.
  std::mutex emit_mutex_;
  mutable std::mutex mutex_;
  Runtime runtime_;  // guarded by mutex_

  std::mutex loop_mutex_;
  std::condition_variable_any loop_wake_;
  std::jthread loop_;  // last: stopped and joined before the rest goes
};

// Builds the service and starts its background loop: the running identity,
// the configured trust settings (unusable: no service), the update root below
// the shell's data folder, pending.json and device.json read strictly, the
// state of a staged update, and the updater's HTTP client. Any failure gives
// no service, and the update commands cannot run in this process.
std::shared_ptr<UpdateService> start_update_service(UpdateServiceSettings settings);

// Where the application keeps its one update service once started; the
// commands find it here. Setting a second one keeps the first.
class UpdateServiceSlot {
 public:
  void set(std::shared_ptr<UpdateService> service);
  std::shared_ptr<UpdateService> get() const;
  // stop() on the service, if there is one.
  void stop();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<UpdateService> service_;  // guarded by mutex_
};

}  // namespace qv::update
