#pragma once
// The checks the updater re-runs from the disk before it replaces the
// installed application or restores one, and the primitives that touch the
// installation: the staged payload check, the installed-application check
// with its desktop registration, the disk-space rule, a bounded scan and copy
// of the install folder, guarded opening and hashing of files, and the
// recovery autostart entry.
//
// This platform has no code signature on packages: a staged payload is
// accepted only when its size and SHA-256 equal the signed release's
// `byte_size` and `sha256`.
//
// The desktop registration of an installation is
// DATA/applications/quorvane-desktop.desktop, whose Exec is the installed
// executable and whose X-Quorvane-Version is the installed version. The
// recovery command is CONFIG/autostart/quorvane-update-recovery.desktop,
// present while an installation is in progress (CONFIG: XDG_CONFIG_HOME,
// else ~/.config).
//
// Functions only; callable from any thread. Nothing here waits for a lock;
// callers hold the update lock where records or folders change.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/state_files.h"
#include "update/trust.h"
#include "update/update.h"

namespace qv::update::disk {

inline constexpr std::uint64_t kMaxInstallTreeEntries = 8192;
inline constexpr std::uint64_t kMaxInstallTreeBytes = 2147483648ULL;  // 2 GiB
inline constexpr std::uint64_t kMaxHashedFileBytes = 2147483648ULL;

inline constexpr std::string_view kRegistrationFileName = "quorvane-desktop.desktop";
inline constexpr std::string_view kRecoveryEntryFileName = "quorvane-update-recovery.desktop";
inline constexpr std::string_view kVersionKey = "X-Quorvane-Version";

// `ensure_update_dir` on the parent (no parent: recovery_required), a link at
// the file is recovery_required, then opened read-only; a failing open or
// something other than a plain file is recovery_required.
UpdateResult<OwnedFile> open_update_file(const std::filesystem::path& path);

// 64 lowercase hexadecimal digits of the whole file, read from its start in
// 64 KiB blocks. A seek or read failure is recovery_required; a file above
// 2 GiB verification_failed. Leaves the offset at the start.
UpdateResult<std::string> file_sha256_hex(int fd);

// The staged payload of `pending`, opened and checked: the record passes
// `validate_pending_update` with `keys`; the release's build is above
// `previous`'s build and above the highest healthy build of device.json
// (else verification_failed); payload.tar.zst in the operation folder has
// exactly `byte_size` bytes (tested before any hashing) and the `sha256`
// digest (else verification_failed). The handle is at offset 0.
UpdateResult<OwnedFile> verify_staged_payload(const std::filesystem::path& root,
                                              const Pending& pending,
                                              const std::vector<TrustedKey>& keys);

// The installed application is the one the updater expects: the install
// folder passes `ensure_update_dir` (created when missing); the installed
// executable and the operation folder's helper have the same digest (else
// verification_failed); the desktop registration's Exec is the quoted
// installed executable and its X-Quorvane-Version equals `previous.version`
// (else automatic_install_unavailable).
UpdateResult<void> find_installed_app(const std::filesystem::path& root, const Pending& pending);

// The "[Desktop Entry]" keys of the registration file; a missing, linked,
// unreadable (above 65536 bytes, not UTF-8) file is
// automatic_install_unavailable.
UpdateResult<std::map<std::string, std::string>> read_app_registration();

// Writes the registration of the install folder with `version` (the install
// writes it, a restore puts the previous version back); recovery_required on
// any failure or a path the entry cannot hold.
UpdateResult<void> write_app_registration(const std::filesystem::path& install_dir,
                                          std::string_view version);

// The Exec value that starts `executable` with `arguments` (already safe
// words): the path in double quotes. Empty when the path is not valid UTF-8
// or holds a control character, a double quote, a backslash, a backquote or
// a dollar sign, which the entry's quoting cannot carry safely.
std::string desktop_exec_value(const std::filesystem::path& executable,
                               std::string_view arguments = {});

// The disk-space rule: `available` >= 2 * installer + 3 * tree, the sum
// saturating at the largest 64-bit value.
bool disk_space_sufficient(std::uint64_t available, std::uint64_t installer_size,
                           std::uint64_t tree_bytes) noexcept;

// `scan_install_tree` on the install folder, then the space available to the
// user on the data folder's file system; too little or unreadable: disk_error.
UpdateResult<void> check_install_disk_space(std::uint64_t installer_size);

// Counts `path` and everything below it into `entries` and `bytes`: a link
// anywhere is recovery_required; more than 8192 entries or 2 GiB of file
// content disk_error; something other than plain files and folders, or a
// folder that cannot be listed, recovery_required.
UpdateResult<void> scan_install_tree(const std::filesystem::path& path, std::uint64_t& entries,
                                     std::uint64_t& bytes);

// Copies the tree at `source` to the new folder `target` (which must not
// exist), files flushed, permission bits kept; any failure is
// recovery_required and may leave a partial target behind.
UpdateResult<void> copy_install_tree(const std::filesystem::path& source,
                                     const std::filesystem::path& target);

// present: writes the recovery autostart entry that starts the operation
// folder's helper with "--quorvane-recover-update" and the nonce; absent:
// removes it (a missing entry is ok). Failures are recovery_required.
UpdateResult<void> set_recovery_run_value(const std::filesystem::path& root,
                                          const Pending& pending, bool present);

// CONFIG/autostart/quorvane-update-recovery.desktop; codes of
// `ensure_update_dir`-style checks are left to the writer.
UpdateResult<std::filesystem::path> recovery_entry_path();

}  // namespace qv::update::disk
