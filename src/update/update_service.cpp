/*
 * Runs the updater inside the application: it looks for a newer signed release in the background
 * or on request, downloads and stages it, and marks it for installation. Commands that change
 * something first check who calls, then take the operation permit, so one check, download or disk
 * change runs at a time; canceling a running download is the exception, as the download holds the
 * permit. `mutex_` guards the shared runtime state and is not held during network transfers or
 * while events are sent. Disk records are read again before decisions, because the helper process
 * may have changed them.
 */
#include "update/update_service.h"

#include <span>
#include <utility>

#include "core/crypto.h"
#include "core/diagnostics.h"
#include "core/expected.h"
#include "core/whatwg_url.h"
#include "update/payload_checks.h"
#include "update/release_validation.h"
#include "update/state_files.h"
#include "update/update_folders.h"

namespace qv::update {

namespace {

using namespace std::chrono_literals;
using Code = UpdateErrorCode;
using Transfer = UpdateTransferStatus;
using Check = UpdateCheckStatus;

std::unexpected<Code> fail(Code code) { return std::unexpected(code); }

// Gives the operation permit back when the holder is done, on every path.
class PermitHold {
 public:
  // Build this only after `try_acquire` has succeeded: the destructor releases unconditionally,
  // and giving back a permit that was not taken would let two operations run together.
  explicit PermitHold(std::binary_semaphore& permit) : permit_(permit) {}
  ~PermitHold() { permit_.release(); }
  PermitHold(const PermitHold&) = delete;
  PermitHold& operator=(const PermitHold&) = delete;

 private:
  std::binary_semaphore& permit_;
};

// A transfer that is running or whose result waits on the disk: no check,
// no new download.
bool transfer_active(Transfer t) noexcept {
  // Canceled, Error, Healthy and RolledBack are left out, so a check may follow them.
  return t == Transfer::Downloading || t == Transfer::Verifying || t == Transfer::Ready ||
         t == Transfer::Queued;
}

// The transfer status a staged update shows at start.
Transfer transfer_of_phase(UpdatePhase phase) noexcept {
  switch (phase) {
    case UpdatePhase::Ready: return Transfer::Ready;
    case UpdatePhase::Queued: return Transfer::Queued;
    // An installation not yet confirmed is shown as verifying, which counts as active and so holds
    // back checks and downloads until `check_for_update` reads a healthy record.
    case UpdatePhase::Installing:
    case UpdatePhase::AwaitingHealth: return Transfer::Verifying;
    case UpdatePhase::Healthy: return Transfer::Healthy;
    case UpdatePhase::RolledBack: return Transfer::RolledBack;
    case UpdatePhase::Failed: return Transfer::Error;
  }
  return Transfer::Error;
}

// A release above the running build and the highest healthy one.
bool is_newer_release(const ReleaseManifest& manifest, const InstalledIdentity& identity,
                      std::optional<std::uint64_t> highest_healthy) noexcept {
  // Both builds must be passed: with 41 running and 43 the highest healthy, 42 is refused and 44
  // accepted. A missing healthy record counts as 0; a missing running build refuses every release.
  const std::uint64_t build = manifest.release.build_number;
  return manifest.update_available && identity.build && build > *identity.build &&
         build > highest_healthy.value_or(0);
}

#ifdef QV_TEST_BUILD
DownloadLimits download_limits(const UpdateServiceSettings& settings) { return settings.download_limits; }
UpdateLoopTiming loop_timing(const UpdateServiceSettings& settings) { return settings.loop_timing; }
#else
// Outside test builds the settings are ignored and the default values of the two types apply.
DownloadLimits download_limits(const UpdateServiceSettings&) { return {}; }
UpdateLoopTiming loop_timing(const UpdateServiceSettings&) { return {}; }
#endif

}  // namespace

// ---- The caller ------------------------------------------------------------

UpdateResult<void> check_update_caller(const UpdateCaller& caller, const AppInterfaceOrigin& origin) {
  // The right window alone is not enough: the address it gives must also pass the tests below.
  if (caller.window_label != kUpdateEventWindowLabel || !caller.url) return fail(Code::InvalidRequest);
  const auto url = url::parse_whatwg_url(*caller.url);
  if (!url) return fail(Code::InvalidRequest);
  // Only the shell answers its own scheme, so every host under it is the
  // application's.
  if (url->scheme == origin.scheme) return {};
  const bool web_scheme = url->scheme == "http" || url->scheme == "https";
  // The host must match as a whole, so a longer name that merely begins with it fails. WHATWG
  // parsing drops a scheme's default port, so https with :443 passes here while :8080 is refused.
  if (web_scheme && url->has_host && url->host == origin.local_host && !url->port) return {};
  return fail(Code::InvalidRequest);
}

std::chrono::milliseconds first_check_delay(const UpdateLoopTiming& timing, std::uint16_t r) noexcept {
  // Varies the first wait, so that copies started together need not check together: with 4
  // choices, r = 10 gives 10 % 4 = 2, hence `first_wait` plus two steps. Zero choices count as
  // one, which avoids a division by zero and gives `first_wait` alone.
  const std::uint32_t choices = timing.first_wait_choices == 0 ? 1 : timing.first_wait_choices;
  return timing.first_wait + timing.first_wait_step * static_cast<std::int64_t>(r % choices);
}

// ---- Start -------------------------------------------------------------------

UpdateService::UpdateService(UpdateServiceSettings settings, TrustSettings trust, std::filesystem::path root,
                             http::Client client, UpdateState initial, std::optional<ReleaseManifest> offered)
    : settings_(std::move(settings)),
      trust_(std::move(trust)),
      root_(std::move(root)),
      client_(std::move(client)) {
  runtime_.state = std::move(initial);
  runtime_.offered_manifest = std::move(offered);
  // A start state with this error makes `update_begin` refuse until a check finds that the pending
  // record is no longer failed. No lock is needed yet, as no other thread has the object.
  runtime_.recovery_required = runtime_.state.error == UpdateErrorCode::RecoveryRequired;
}

UpdateService::~UpdateService() { stop(); }

std::shared_ptr<UpdateService> start_update_service(UpdateServiceSettings settings) {
  const InstalledIdentity identity = running_installed_identity();
  auto trust = configured_trust_settings();
  // Without usable trust settings, an HTTP client or readable records there is no service, and the
  // caller must handle null. An unusable update folder gives a blocked service instead.
  if (!trust) return nullptr;
#ifdef QV_TEST_BUILD
  auto client = settings.extra_ca_file
                    ? build_update_http_client(settings.user_agent, *settings.extra_ca_file)
                    : build_update_http_client(settings.user_agent);
#else
  auto client = build_update_http_client(settings.user_agent);
#endif
  if (!client) return nullptr;

  auto root = disk::update_root_dir(settings.shell_data_folder);
  if (!root) {
    // Without its folder the service can do nothing, but the page still
    // learns why updates stopped instead of meeting a missing service.
    diagnostics::write_stderr_line(
        root.error() == UpdateErrorCode::RecoveryRequired
            ? "update service: the update folder is reached through a link below the data folder; updates are off"
            : "update service: the update folder cannot be created or opened; updates are off");
    UpdateState state;
    state.identity = identity;
    state.installation_block = UpdateErrorCode::RecoveryRequired;
    state.error = UpdateErrorCode::RecoveryRequired;
    std::shared_ptr<UpdateService> blocked(new UpdateService(std::move(settings), std::move(*trust), {},
                                                             std::move(*client), std::move(state), std::nullopt));
    // `root_` stays empty in this service, which is what the commands test before they touch the
    // disk. No loop is started, and a check just returns this state.
    blocked->runtime_.checks_suspended = true;
    return blocked;
  }
  auto pending = disk::read_pending_update(*root, trust->keys);
  if (!pending) return nullptr;
  // Tests only that the record can be read; the value is dropped because checks and downloads read
  // it afresh.
  if (!disk::highest_healthy_build(*root)) return nullptr;

  UpdateState state;
  state.identity = identity;
  // A build that may not install still gets a service: it can check and show releases, while
  // `update_begin` answers with this code.
  if (auto support = check_update_support(identity, *trust); !support) {
    state.installation_block = support.error();
  }
  std::optional<ReleaseManifest> offered;
  if (*pending) {
    const disk::Pending& staged = **pending;
    const SignedRelease& release = staged.manifest.release;
    state.release = build_release_summary(release, identity.version);
    state.check = Check::Available;
    state.total_bytes = release.byte_size;
    state.downloaded_bytes = release.byte_size;
    state.transfer = transfer_of_phase(staged.phase);
    // A failed installation whose restore could not finish: only recovery
    // can repair it, and the page says so instead of a bare error.
    if (staged.phase == UpdatePhase::Failed) state.error = UpdateErrorCode::RecoveryRequired;
    // These two phases are finished: the release stays visible but is not offered again, and a
    // later check decides anew.
    if (staged.phase == UpdatePhase::Healthy || staged.phase == UpdatePhase::RolledBack) {
      state.check = Check::Idle;
    } else {
      // Kept so that, once the staged copy is canceled, the release can be downloaded again or
      // deferred without a new check.
      offered = staged.manifest;
    }
  }

  std::shared_ptr<UpdateService> service(new UpdateService(std::move(settings), std::move(*trust),
                                                           std::move(*root), std::move(*client),
                                                           std::move(state), std::move(offered)));
#ifdef QV_TEST_BUILD
  if (!service->settings_.background_checks) return service;
#endif
  // The thread gets a plain pointer on purpose: a shared_ptr held by the service's own thread
  // would keep the service alive, so its destructor would not run and the loop would not be told
  // to stop.
  service->loop_ = std::jthread([raw = service.get()](std::stop_token stop) {
    raw->run_update_check_loop(std::move(stop));
  });
  return service;
}

void UpdateService::stop() {
  // Asks but does not wait; the thread is joined when `loop_` is destroyed. The request wakes the
  // loop's wait and reaches a background check through its token, while a running download has its
  // own flag, set below.
  loop_.request_stop();
  std::lock_guard lock(mutex_);
  if (runtime_.download_cancel) runtime_.download_cancel->request();
}

// ---- State and events ----------------------------------------------------

void UpdateService::emit_update_state() {
  // Held over both the copy and the callback, so events leave in revision order even when two
  // threads emit at once. `mutex_` covers just the copy, so the callback may take a snapshot.
  // Callers must release `mutex_` before coming here.
  std::lock_guard order(emit_mutex_);
  UpdateState copy;
  {
    std::lock_guard lock(mutex_);
    ++runtime_.state.revision;
    copy = runtime_.state;
  }
  if (settings_.emit) settings_.emit(kUpdateStateEvent, update_state_json(copy));
}

UpdateState UpdateService::update_state_snapshot() const {
  std::lock_guard lock(mutex_);
  return runtime_.state;
}

// ---- Background checks -----------------------------------------------------

void UpdateService::run_update_check_loop(std::stop_token stop) {
  const UpdateLoopTiming timing = loop_timing(settings_);
  std::uint16_t r = 0;
  // A failing random source only makes the first wait 15 s.
  (void)crypto::random_bytes(std::span(reinterpret_cast<std::uint8_t*>(&r), sizeof r));
  std::chrono::milliseconds wait = first_check_delay(timing, r);
  while (!stop.stop_requested()) {
    {
      std::unique_lock lock(loop_mutex_);
      // The predicate is constantly false, so a spurious wake-up goes back to waiting; the elapsed
      // time or a stop request ends it.
      loop_wake_.wait_for(lock, stop, wait, [] { return false; });
    }
    if (stop.stop_requested()) return;
    (void)check_for_update(false, stop);
    // The period is the same after a failure. If the retry time is still ahead on the next round,
    // that check returns at once and the request waits for a later round.
    wait = timing.period;
  }
}

// Turns a failed check into what the page shows and when the next check may start. The caller
// holds `mutex_`.
void UpdateService::fail_check(Runtime& rt, Code code, std::optional<std::uint64_t> delay_seconds) {
  rt.state.check = code == Code::NoRelease ? Check::NoRelease : Check::Error;
  // Finding no release is an answer, so it leaves no error. While a failed restore needs recovery,
  // that error stays and the check's own code is not shown.
  if (!rt.recovery_required) rt.state.error = code == Code::NoRelease ? std::nullopt : std::optional<Code>(code);
  // Asking again would not help with these codes, so checks stay off: `check_for_update` returns
  // early while the flag is set.
  rt.checks_suspended = code == Code::UnsupportedTarget || code == Code::InstalledMetadataMissing ||
                        code == Code::InvalidRequest;
  const std::uint64_t delay = delay_seconds.value_or(60);
  const auto now = settings_.clock.monotonic();
  // The delay can come from the server's reply and be huge, so it is compared with the seconds the
  // clock can still hold before it is added; the sum could overflow otherwise. A delay that does
  // not fit suspends checks. With no delay given, 60 seconds apply.
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::steady_clock::time_point::max() - now);
  if (room.count() >= 0 && delay <= static_cast<std::uint64_t>(room.count())) {
    rt.next_check_not_before = now + std::chrono::seconds(static_cast<std::int64_t>(delay));
  } else {
    rt.next_check_not_before.reset();
    rt.checks_suspended = true;
  }
  rt.state.retry_at = update_time_text_after(settings_.clock.utc(), delay);
}

// Runs one check on the calling thread. Finding the service busy, suspended or not yet due is no
// failure: the current state comes back and no event is sent. An error result means that a disk
// record could not be used; a failed request is reported inside the state.
UpdateResult<UpdateState> UpdateService::check_for_update(bool manual, std::stop_token stop) {
  if (root_.empty()) return update_state_snapshot();  // no update folder: nothing can be checked
  if (!operation_permit_.try_acquire()) return update_state_snapshot();
  PermitHold permit(operation_permit_);

  QV_TRY(const std::optional<std::uint64_t> highest_healthy, disk::highest_healthy_build(root_));
  QV_TRY(const std::optional<disk::Pending> pending, disk::read_pending_update(root_, trust_.keys));
  if (pending && pending->phase == UpdatePhase::Healthy) {
    std::lock_guard lock(mutex_);
    // Verifying counts as active, so without this step a finished installation would go on
    // blocking the check below.
    if (runtime_.state.transfer == Transfer::Verifying) runtime_.state.transfer = Transfer::Healthy;
  }
  // Recovery runs in another process (the helper at sign-in), so the record
  // says whether it is still needed.
  const bool recovery_required = pending && pending->phase == UpdatePhase::Failed;

  std::optional<CachedReleaseCheck> cache;
  InstalledIdentity identity;
  {
    std::lock_guard lock(mutex_);
    Runtime& rt = runtime_;
    const bool deadline_ahead =
        rt.next_check_not_before && *rt.next_check_not_before > settings_.clock.monotonic();
    // Tested before the check resets anything, so a skipped one keeps the shown release, the offer
    // and the error. Manual checks are held to it too.
    if (rt.checks_suspended || deadline_ahead || transfer_active(rt.state.transfer)) return rt.state;
    rt.recovery_required = recovery_required;
    // A check reports what it finds; it does not clear a failed restore.
    if (recovery_required) {
      rt.state.transfer = Transfer::Error;
      rt.state.error = Code::RecoveryRequired;
    } else {
      if (rt.state.transfer != Transfer::Idle) rt.state.transfer = Transfer::Idle;
      rt.state.error.reset();
    }
    rt.state.check = Check::Checking;
    rt.state.retry_at.reset();
    rt.state.release.reset();
    // The offer goes before the request is made, so a failed check leaves nothing to download.
    rt.offered_manifest.reset();
    // Taken out so that the fetch can use and change it without `mutex_`; the permit keeps a
    // second check from finding it gone. It is put back whatever the outcome.
    cache = std::exchange(rt.cached_check, std::nullopt);
    identity = rt.state.identity;
  }
  emit_update_state();

  std::expected<ReleaseManifest, ReleaseCheckFailure> outcome =
      std::unexpected(ReleaseCheckFailure{Code::CheckFailed, std::nullopt});
  if (auto url = build_release_query(identity, trust_.origin); url) {
    outcome = fetch_release_manifest(client_, *url, identity, trust_, &cache, stop);
  } else {
    outcome = std::unexpected(ReleaseCheckFailure{url.error(), std::nullopt});
  }

  {
    std::lock_guard lock(mutex_);
    Runtime& rt = runtime_;
    rt.cached_check = std::move(cache);
    rt.state.last_checked_at = update_time_text(settings_.clock.utc());
    if (!outcome) {
      fail_check(rt, outcome.error().code, outcome.error().retry_after_seconds);
    } else {
      const ReleaseManifest& manifest = *outcome;
      const SignedRelease& release = manifest.release;
      if (!manifest.update_available) {
        rt.state.check = Check::UpToDate;
      } else if (!identity.build) {
        rt.state.check = Check::Available;
        rt.state.release = build_release_summary(release, identity.version);
        // Without a running build number the releases cannot be compared, so this one is shown but
        // not put in `offered_manifest`, and `update_begin` refuses with this code.
        rt.state.installation_block = Code::InstalledMetadataMissing;
      } else if (is_newer_release(manifest, identity, highest_healthy)) {
        rt.state.check = Check::Available;
        rt.state.release = build_release_summary(release, identity.version);
        bool deferred = false;
        // Someone who asks sees the release even if it was put off before; a background check
        // looks up the record and keeps it deferred.
        if (!manual) {
          auto recorded = disk::is_release_deferred(root_, release);
          if (!recorded) return std::unexpected(recorded.error());
          deferred = *recorded;
        }
        rt.state.deferred = deferred;
        rt.offered_manifest = manifest;
      } else {
        rt.state.check = Check::UpToDate;
      }
      // Another check within 30 seconds of an answer, manual or not, gets the stored state without
      // a request.
      rt.next_check_not_before = settings_.clock.monotonic() + 30s;
    }
  }
  emit_update_state();
  return update_state_snapshot();
}

// ---- Commands --------------------------------------------------------------

UpdateResult<UpdateState> UpdateService::update_get_state(const UpdateCaller& caller) const {
  // Takes no permit, so the state can be read while a check or download runs.
  QV_TRY_VOID(check_update_caller(caller, settings_.interface_origin));
  return update_state_snapshot();
}

UpdateResult<UpdateState> UpdateService::update_check(const UpdateCaller& caller) {
  QV_TRY_VOID(check_update_caller(caller, settings_.interface_origin));
  return check_for_update(true);
}

UpdateResult<void> UpdateService::update_cancel(const UpdateCaller& caller) {
  QV_TRY_VOID(check_update_caller(caller, settings_.interface_origin));
  if (root_.empty()) return fail(Code::RecoveryRequired);
  bool signalled = false;
  {
    std::lock_guard lock(mutex_);
    // A running download holds the permit for its whole length, so it is signalled before the
    // permit is tried. The call returns before the download has ended; `update_begin` then sets
    // the canceled state.
    if (runtime_.state.transfer == Transfer::Downloading) {
      if (!runtime_.download_cancel) return fail(Code::Busy);
      // The download moves the state itself once it sees the flag.
      runtime_.download_cancel->request();
      signalled = true;
    }
  }
  if (signalled) {
    emit_update_state();
    return {};
  }

  if (!operation_permit_.try_acquire()) return fail(Code::Busy);
  PermitHold permit(operation_permit_);
  QV_TRY(OwnedFile update_lock, disk::acquire_update_operation_lock(root_));
  {
    std::lock_guard lock(mutex_);
    UpdateState& s = runtime_.state;
    // Tested again now that the permit and the lock are held, since the state may have moved on.
    // The record is removed before the state changes, so a failed removal leaves the update shown
    // as staged.
    if (s.transfer != Transfer::Ready && s.transfer != Transfer::Queued) return fail(Code::Busy);
    QV_TRY_VOID(disk::remove_pending_update(root_));
    s.transfer = Transfer::Canceled;
    s.error.reset();
    s.downloaded_bytes = 0;
    s.total_bytes.reset();
  }
  update_lock.close();
  emit_update_state();
  return {};
}

UpdateResult<void> UpdateService::update_defer(const UpdateCaller& caller) {
  QV_TRY_VOID(check_update_caller(caller, settings_.interface_origin));
  if (root_.empty()) return fail(Code::RecoveryRequired);
  if (!operation_permit_.try_acquire()) return fail(Code::Busy);
  PermitHold permit(operation_permit_);
  {
    std::lock_guard lock(mutex_);
    const Transfer t = runtime_.state.transfer;
    // After a cancel or a failed download the offer is still there and may be put off; a staged or
    // running update answers busy.
    if (t != Transfer::Idle && t != Transfer::Canceled && t != Transfer::Error) return fail(Code::Busy);
    if (!runtime_.offered_manifest) return fail(Code::InvalidRequest);
    const SignedRelease& release = runtime_.offered_manifest->release;
    QV_TRY(OwnedFile update_lock, disk::acquire_update_operation_lock(root_));
    if (release.mandatory) return fail(Code::InvalidRequest);
    // Read, changed and written back under the update lock, so the other fields of the device
    // record are kept.
    QV_TRY(disk::DeviceState device, disk::read_device_state(root_));
    device.deferred_release = release.id;
    QV_TRY_VOID(disk::write_device_state(root_, device));
    runtime_.state.deferred = true;
  }
  emit_update_state();
  return {};
}

// Marks the staged update for installation; nothing is installed here. Support, phase and package
// are checked first, then the record is written, and the shown state follows last, so a failed
// check leaves both as they were. A second call finds the phase queued and gets busy.
UpdateResult<void> UpdateService::update_install_pending(const UpdateCaller& caller) {
  QV_TRY_VOID(check_update_caller(caller, settings_.interface_origin));
  if (root_.empty()) return fail(Code::RecoveryRequired);
  if (!operation_permit_.try_acquire()) return fail(Code::Busy);
  PermitHold permit(operation_permit_);
  QV_TRY_VOID(check_update_support(running_installed_identity(), trust_));
  {
    QV_TRY(OwnedFile update_lock, disk::acquire_update_operation_lock(root_));
    QV_TRY(std::optional<disk::Pending> pending, disk::read_pending_update(root_, trust_.keys));
    if (!pending) return fail(Code::InvalidRequest);
    if (pending->phase != UpdatePhase::Ready) return fail(Code::Busy);
    // Verified again because the package may have been staged in an earlier run. The opened file
    // is not needed further; only the result of the check counts.
    QV_TRY(OwnedFile payload, disk::verify_staged_payload(root_, *pending, trust_.keys));
    payload.close();
    pending->phase = UpdatePhase::Queued;
    QV_TRY_VOID(disk::write_pending_update(root_, *pending));
  }
  {
    std::lock_guard lock(mutex_);
    runtime_.state.transfer = Transfer::Queued;
    runtime_.state.error.reset();
  }
  emit_update_state();
  return {};
}

// ---- Download --------------------------------------------------------------

UpdateResult<void> UpdateService::update_begin(const UpdateCaller& caller) {
  QV_TRY_VOID(check_update_caller(caller, settings_.interface_origin));
  if (root_.empty()) return fail(Code::RecoveryRequired);
  if (!operation_permit_.try_acquire()) return fail(Code::Busy);
  PermitHold permit(operation_permit_);

  auto cancel = std::make_shared<DownloadCancel>();
  ReleaseManifest offered;
  {
    std::lock_guard lock(mutex_);
    UpdateState& s = runtime_.state;
    if (s.installation_block) return fail(*s.installation_block);
    if (runtime_.recovery_required) return fail(Code::RecoveryRequired);
    if (transfer_active(s.transfer)) return fail(Code::Busy);
    if (!runtime_.offered_manifest) return fail(Code::InvalidRequest);
    QV_TRY(const std::optional<std::uint64_t> highest_healthy, disk::highest_healthy_build(root_));
    // The offer may be old: a higher build may have become healthy since the check, so the disk
    // record is read again.
    if (!is_newer_release(*runtime_.offered_manifest, s.identity, highest_healthy)) {
      return fail(Code::VerificationFailed);
    }
    offered = *runtime_.offered_manifest;
    // Set in the same locked step as the Downloading status, so `update_cancel` finds the flag
    // when it sees that status. The shared pointer lets it and `stop` reach the flag from other
    // threads.
    runtime_.download_cancel = cancel;
    s.transfer = Transfer::Downloading;
    s.error.reset();
    s.downloaded_bytes = 0;
    s.total_bytes = offered.release.byte_size;
    s.deferred = false;
  }
  emit_update_state();

  const UpdateResult<void> result = run_download(offered, *cancel);

  {
    std::lock_guard lock(mutex_);
    runtime_.download_cancel.reset();
    UpdateState& s = runtime_.state;
    if (result) {
      s.transfer = Transfer::Ready;
      s.error.reset();
    } else {
      // Canceling leaves no error on the page, though the caller still receives the canceled code.
      // The offer is kept in both cases, so another attempt needs no new check.
      const bool canceled = result.error() == Code::Canceled;
      s.transfer = canceled ? Transfer::Canceled : Transfer::Error;
      s.error = canceled ? std::nullopt : std::optional<Code>(result.error());
      s.downloaded_bytes = 0;
      s.total_bytes.reset();
    }
  }
  emit_update_state();
  return result;
}

// Does the slow part of `update_begin` without holding `mutex_`. The cancel flag is looked at
// between stages, and the release is compared with the highest healthy build both before the
// transfer and before staging, as the record may change during a long download.
UpdateResult<void> UpdateService::run_download(const ReleaseManifest& offered, DownloadCancel& cancel) {
  const InstalledIdentity identity = update_state_snapshot().identity;

  // The release is fetched again, unconditionally and uncached, and must be
  // exactly the one that was offered.
  QV_TRY(const std::string query, build_release_query(identity, trust_.origin));
  auto fetched = fetch_release_manifest(client_, query, identity, trust_, nullptr, cancel.token());
  // Looked at before the fetch result, because a canceled fetch may also have failed and would
  // then be reported as an error.
  if (cancel.requested()) return fail(Code::Canceled);
  if (!fetched) return fail(fetched.error().code);
  // The canonical text is compared as well as the id, so a release whose signed content changed
  // under the same id is refused.
  if (fetched->release.id != offered.release.id ||
      canonical_manifest_text(fetched->release) != canonical_manifest_text(offered.release)) {
    return fail(Code::VerificationFailed);
  }
  {
    QV_TRY(const std::optional<std::uint64_t> highest_healthy, disk::highest_healthy_build(root_));
    if (!is_newer_release(*fetched, identity, highest_healthy)) return fail(Code::VerificationFailed);
  }
  if (cancel.requested()) return fail(Code::Canceled);

  QV_TRY(const std::string redirect_url, resolve_download_url(trust_.origin, fetched->release.download_url));
  QV_TRY_VOID(validate_release(*fetched, identity, trust_.keys));
  if (cancel.requested()) return fail(Code::Canceled);
  if (trust_.cdn_bases.empty()) return fail(Code::TrustNotConfigured);

  // Held until this function returns, so it covers the attempt folder, the transfer, staging and
  // the cleanup.
  QV_TRY(OwnedFile update_lock, disk::acquire_update_operation_lock(root_));
  QV_TRY(DownloadAttempt attempt, create_download_attempt(root_, fetched->release.byte_size));
  // Until staging has moved it, the attempt folder goes with any failure.
  auto staged = [&]() -> UpdateResult<void> {
    // Inside a lambda, so that each early return, those of QV_TRY included, arrives at the one
    // cleanup below.
    TransferRequest request;
    request.client = &client_;
    request.redirect_url = redirect_url;
    request.manifest = &*fetched;
    request.cdn_bases = &trust_.cdn_bases;
    request.validate = release_validator(identity, trust_.keys);
    // Borrowed: `attempt` keeps the descriptor and outlives the request.
    request.payload_fd = attempt.payload.fd();
    request.cancel = &cancel;
    // The byte count is stored on each call, so a snapshot is current, but an event goes out only
    // when the transfer asks for one. The locked block ends first because `emit_update_state`
    // takes `mutex_` itself.
    request.observer.progress = [this](std::uint64_t bytes, bool emit) {
      {
        std::lock_guard lock(mutex_);
        runtime_.state.downloaded_bytes = bytes;
        runtime_.state.transfer = Transfer::Downloading;
      }
      if (emit) emit_update_state();
    };
    request.observer.verifying = [this](std::uint64_t bytes) {
      {
        std::lock_guard lock(mutex_);
        runtime_.state.downloaded_bytes = bytes;
        runtime_.state.transfer = Transfer::Verifying;
      }
      emit_update_state();
    };
    request.limits = download_limits(settings_);
    QV_TRY_VOID(transfer_installer(request));

    // The last look at the flag: staging is not given it, so a later request does not undo a
    // staged update.
    if (cancel.requested()) return fail(Code::Canceled);
    QV_TRY(const std::optional<std::uint64_t> highest_healthy, disk::highest_healthy_build(root_));
    if (!is_newer_release(*fetched, identity, highest_healthy)) return fail(Code::VerificationFailed);
    QV_TRY_VOID(stage_update_payload(root_, identity, *fetched, attempt, trust_.keys, update_lock));
    return {};
  }();
  if (!staged) remove_download_attempt(attempt);
  return staged;
}

// ---- The slot --------------------------------------------------------------

void UpdateServiceSlot::set(std::shared_ptr<UpdateService> service) {
  std::lock_guard lock(mutex_);
  // The first service stays: a later one is ignored, and a null leaves the slot open.
  if (!service_) service_ = std::move(service);
}

std::shared_ptr<UpdateService> UpdateServiceSlot::get() const {
  std::lock_guard lock(mutex_);
  // The returned copy shares ownership, so a caller in the middle of a command keeps the service
  // alive.
  return service_;
}

void UpdateServiceSlot::stop() {
  // `get` has released the slot's mutex before the service is stopped, and the stopped service
  // stays in the slot.
  if (auto service = get()) service->stop();
}

}  // namespace qv::update
