#pragma once
// The per-user folders the application keeps its files in: the XDG base
// directories (data, configuration, cache, runtime) and the Documents folder,
// and the application's own folders below them, named after its identifier.
//
// With an override root (the headless driver's data home) every user folder
// lives below that root instead: ROOT/data, ROOT/config, ROOT/cache,
// ROOT/runtime, ROOT/Documents.
//
// Application folders are created owner-only (0700). They are created and
// checked one component at a time through directory descriptors, so a
// component that is a symbolic link, or that another user owns, is refused
// rather than followed.
//
// Callable from any thread.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::platform {

enum class FolderErrorCode {
  no_home,          // no home folder and no XDG variable to say where to go
  invalid_name,     // an application folder name that is not one plain component
  create_failed,    // mkdir or open failed (permissions, read-only file system, ...)
  symlink_refused,  // a component that must be a real folder is a symbolic link
  not_a_directory,  // a component exists but is not a folder
  foreign_owner,    // a component belongs to another user
  unsafe_permissions,  // a private folder that others can reach
};

struct FolderError {
  FolderErrorCode code;
  std::string path;    // the folder concerned
  std::string detail;  // the system's message, when there is one
};

std::string_view folder_error_name(FolderErrorCode code) noexcept;

struct KnownFolders {
  std::filesystem::path data_home;
  std::filesystem::path config_home;
  std::filesystem::path cache_home;
  std::filesystem::path runtime_dir;
  std::filesystem::path documents;
};

// Resolves the user's folders. Without an override the XDG variables decide,
// with GLib's defaults for the unset ones; when XDG_RUNTIME_DIR is unset the
// runtime folder is a private folder under /tmp named for the user id, which
// is created (0700) and checked here. With an override root, the root and its
// five folders are created (0700) when missing. The runtime folder is always
// checked to be a real folder owned by the user and closed to others.
std::expected<KnownFolders, FolderError> resolve_known_folders(
    const std::optional<std::filesystem::path>& override_root = std::nullopt);

// Creates (when missing) and checks `base`/`name`, where `name` is one path
// component (the application identifier). `base` itself is created with its
// parents when missing. The result is a folder owned by the user with mode
// 0700; an existing folder with wider permissions is narrowed to 0700.
std::expected<std::filesystem::path, FolderError> ensure_app_folder(
    const std::filesystem::path& base, std::string_view name);

// The application's data, configuration and cache folders.
struct AppFolders {
  std::filesystem::path data;
  std::filesystem::path config;
  std::filesystem::path cache;
};

std::expected<AppFolders, FolderError> ensure_app_folders(const KnownFolders& folders,
                                                          std::string_view identifier);

// The user's download folder: the XDG download folder when the user's
// folder settings name one, else "Downloads" in the home folder. Not
// created here.
std::expected<std::filesystem::path, FolderError> download_folder();

// Checks that `dir` is a real folder (not a symbolic link) owned by the user
// that neither group nor others can reach. Used for the runtime folder, where
// sockets live.
std::expected<void, FolderError> check_private_folder(const std::filesystem::path& dir);

}  // namespace qv::platform
