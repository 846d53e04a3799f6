#pragma once
// The helper process's installation and restore: back up the install folder,
// unpack the verified package beside it and swap it in, start the new build
// with the health nonce and wait for its health report; put the backup back
// when any of that fails.
//
// The install folder DATA/Quorvane is replaced in one step: the package is
// unpacked into a new sibling folder, which is exchanged with the install
// folder (renameat2 RENAME_EXCHANGE) and the parent folder flushed, so the
// install folder is always a whole tree, the old or the new one. A restore
// copies the operation folder's previous-app into a sibling and exchanges it
// in the same way. previous-app itself is never moved or deleted, so a
// failed restore can be repeated.
//
// The phases in pending.json mark how far an installation got: `installing`
// once the backup and the recovery entry exist, `awaiting_health` once the
// new tree is in place, `healthy` or `rolled_back` at the end, `failed` when
// the package could not be stopped or a restore failed. A restore that fails
// in recovery mode also leaves the "restore-failed" mark in the operation
// folder, so that the application stops running recovery at every start and
// starts normally instead (the sign-in recovery entry keeps trying).
//
// Callers hold the update lock. Functions only; the helper's main thread.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "update/state_files.h"
#include "update/tree_unpack.h"
#include "update/trust.h"
#include "update/update.h"

namespace qv::update {

inline constexpr std::string_view kHealthNonceVariable = "QUORVANE_UPDATE_HEALTH_NONCE";

// Entries of an operation folder.
inline constexpr std::string_view kPreviousAppName = "previous-app";
inline constexpr std::string_view kBackupReadyName = "backup-ready";
inline constexpr std::string_view kIncompleteBackupPrefix = "incomplete-backup-";
inline constexpr std::string_view kFailedTreePrefix = "failed-";
inline constexpr std::string_view kRestoreFailedName = "restore-failed";

struct InstallTimings {
  disk::UnpackLimits unpack;
  std::chrono::milliseconds health_limit{90'000};
  std::chrono::milliseconds health_poll{100};
};

// The whole installation of a `queued` record: staged payload and disk space
// checked, previous-app made (an earlier one moved to
// incomplete-backup-<pid>), backup-ready written, the recovery entry added,
// phase `installing`, then `run_update_installer`. A `busy` installer leaves
// phase `failed`; any other failure restores, and a failing restore leaves
// `failed` and answers recovery_required. Changes `pending.phase`.
UpdateResult<void> run_update_helper_install(const std::filesystem::path& root,
                                             disk::Pending& pending, const TrustSettings& trust,
                                             const InstallTimings& timings = {});

// Unpacks the open, verified package `payload_fd` beside the install folder
// (its codes; the partial folder is removed), requires a plain executable
// file quorvane-desktop in it (else recovery_required), writes the desktop
// registration with the new version, exchanges the trees (the old one is
// removed: previous-app holds it), sets `awaiting_health`, starts the new
// build in its own process group with the health nonce and waits for its
// health report. The new build ending first, or the time limit, kills its
// group: recovery_required.
UpdateResult<void> run_update_installer(const std::filesystem::path& operation_folder,
                                        const TrustSettings& trust, disk::Pending& pending,
                                        const std::filesystem::path& root, int payload_fd,
                                        const InstallTimings& timings = {});

// Phase `awaiting_health` and a matching health report, else
// recovery_required; then device.json (highest healthy build raised,
// deferral cleared) and phase `healthy`.
UpdateResult<void> finish_update_success(const std::filesystem::path& root, disk::Pending& pending);

// Puts previous-app back (backup-ready must hold the nonce and the backup's
// executable must equal the helper), puts the registration's previous
// version back, sets `rolled_back`, removes the recovery entry and starts
// the restored build without the health variable.
UpdateResult<void> restore_previous_app(const std::filesystem::path& root, disk::Pending& pending);

// The "restore-failed" mark of the operation folder of `pending`.
UpdateResult<void> mark_restore_failed(const std::filesystem::path& root,
                                       const disk::Pending& pending);
bool restore_failed_before(const std::filesystem::path& root, const disk::Pending& pending);

// Starts `executable` without arguments in a session of its own, standard
// streams on /dev/null, without the health variable; not waited for.
bool start_detached(const std::filesystem::path& executable);

}  // namespace qv::update
