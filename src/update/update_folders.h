#pragma once
// Where the updater keeps its files, and the no-link folder walk every access
// to them goes through.
//
// The update root is DATA/com.quorvane.desktop/desktop-updates/release, where
// DATA is the user's data folder (XDG_DATA_HOME, else ~/.local/share, as the
// desktop shell resolves it). It has two derivations: from the shell's own
// data folder inside the application (`update_root_dir`), and from the
// environment where the shell is not running (`update_root_from_env`, the
// helper process). They agree only when the shell's identifier is
// kUpdateAppIdentifier; the application compares them before it hands an
// update over.
//
// Every folder on a path is opened one component at a time from "/" with
// O_NOFOLLOW | O_DIRECTORY, so a symbolic link anywhere on the way is refused
// (recovery_required) instead of followed, and the final folder is held open
// while files in it are touched (no re-resolution between check and use).
//
// The on-disk side of the updater lives in qv::update::disk.
//
// Functions only; callable from any thread.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/update.h"

namespace qv::update::disk {

// The application identifier the environment derivation names its folder
// after. Installation through the helper needs the shell's identifier to be
// this one, so that both derivations give one update root.
inline constexpr std::string_view kUpdateAppIdentifier = "com.quorvane.desktop";

inline constexpr std::string_view kInstallFolderName = "Quorvane";
inline constexpr std::string_view kInstalledExecutableName = "quorvane-desktop";

// Fixed names inside the update root and an operation folder.
inline constexpr std::string_view kLockFileName = "update-operation.lock";
inline constexpr std::string_view kPendingFileName = "pending.json";
inline constexpr std::string_view kDeviceFileName = "device.json";
inline constexpr std::string_view kHealthFileName = "health.json";
inline constexpr std::string_view kPayloadFileName = "payload.tar.zst";
inline constexpr std::string_view kHelperFileName = "helper";

// True when `nonce` is 32 characters, each 0-9 or a-f.
bool is_valid_nonce(std::string_view nonce) noexcept;

// Creates the missing folders of the absolute `path` one at a time (mode
// 0700) and checks each one on the way, "/" included: a symbolic link is
// recovery_required; a relative path, a "." or ".." component, a component
// that is not a folder, or a folder that cannot be created or opened is
// disk_error.
UpdateResult<void> ensure_update_dir(const std::filesystem::path& path);

// As `ensure_update_dir`, and returns the final folder opened (O_PATH is not
// used: the descriptor can be fsync'ed and listed).
UpdateResult<OwnedFile> open_update_dir(const std::filesystem::path& path);

// The same walk without creating anything: an empty result when a component
// does not exist.
UpdateResult<std::optional<OwnedFile>> open_existing_update_dir(const std::filesystem::path& path);

// ok when `path` itself is not a symbolic link; recovery_required when it is;
// disk_error when it cannot be examined (also when it does not exist).
UpdateResult<void> refuse_reparse_point(const std::filesystem::path& path);

// The user's data folder (XDG_DATA_HOME when set and not empty, else
// HOME/.local/share), after `ensure_update_dir` on it. Neither variable set:
// disk_error.
UpdateResult<std::filesystem::path> local_data_dir();

// DATA/kUpdateAppIdentifier/desktop-updates/release, created.
UpdateResult<std::filesystem::path> update_root_from_env();

// `shell_data_folder` is the shell's local data folder (the user's data
// folder joined with the shell's identifier); empty when the shell cannot
// give it (disk_error). Then desktop-updates/release below it, created.
UpdateResult<std::filesystem::path> update_root_dir(const std::filesystem::path& shell_data_folder);

// DATA/Quorvane. Not created.
UpdateResult<std::filesystem::path> install_directory();

// Replaces `folder`/`name` with `bytes` in one step: `open_update_dir` on the
// folder (its codes), a link at the name is recovery_required, more than
// `max_bytes` is disk_error; then a new temporary file ".tmp" plus six random
// letters or digits is written, fsync'ed, renamed over the name and the
// folder fsync'ed. Any failure after the checks is disk_error and removes the
// temporary file, leaving the earlier file untouched.
UpdateResult<void> replace_file(const std::filesystem::path& folder, std::string_view name,
                                std::string_view bytes, std::size_t max_bytes = SIZE_MAX,
                                unsigned mode = 0600);

// The update root's subfolder named by `nonce`; recovery_required for a nonce
// that is not 32 lowercase hexadecimal characters. Not created.
UpdateResult<std::filesystem::path> operation_dir(const std::filesystem::path& root,
                                                  std::string_view nonce);

}  // namespace qv::update::disk
