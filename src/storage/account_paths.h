#pragma once
// Where each account's database lives, the path guards run before anything
// under the application's data folders is created, opened, renamed or
// deleted, and the retire of an account directory.
//
// Layout (local = the user's data folder joined with the application
// identifier):
//   local/account-databases/v1/<64 hex>/workspace.db (+ "-wal", "-shm")
//   local/account-databases/v1/.retired-<64 hex>/    (only while retiring)
// The directory name is a SHA-256 over the account identifier, so no
// character of the identifier ever reaches the file system. Older releases
// kept the same data below the roaming folder under another name; that
// layout is never opened, only retired and measured.
//
// Guards. Every guard takes a trusted base folder (the user's data folder as
// the user set it up, which may itself be reached through a link) and checks
// every component below it without following links: each must be a real
// directory, never a symbolic link; a file where a directory belongs (and a
// directory or link where the database file belongs) is refused. Sockets,
// FIFOs and devices are neither file nor directory and are refused in both
// places. The media cache runs the same guards on its own folders.
//
// Threads: the derivation is pure and runs anywhere; the guards and the
// retire are blocking file-system calls that take no lock of their own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "contract/sync_error.h"

namespace qv::storage {

inline constexpr std::string_view kAccountDatabasesFolder = "account-databases";
inline constexpr std::string_view kLayoutVersionFolder = "v1";
inline constexpr std::string_view kAccountDatabaseFileName = "workspace.db";
inline constexpr std::string_view kWalSuffix = "-wal";
inline constexpr std::string_view kShmSuffix = "-shm";
inline constexpr std::string_view kRetiredPrefix = ".retired-";

// The length-prefixed tags that open the two directory-name digests.
inline constexpr std::string_view kDirectoryNameTag = "quorvane-desktop/account-database-path/v1";
inline constexpr std::string_view kLegacyDirectoryNameTag = "quorvane-desktop-account-database-v1";

// The per-user folders as the shell resolved them. An absent or relative
// base counts as unresolvable.
struct AppDataFolders {
  // The user's local data folder (XDG data home, or the driver's override).
  std::optional<std::filesystem::path> local_base;
  // The folder older releases used (XDG config home, or the override's).
  std::optional<std::filesystem::path> roaming_base;
  // The application identifier; one plain path component.
  std::string identifier;
  // Set when the shell found the local data folder but refused it as unsafe
  // (a link, not a folder, another user's, open to others); `local_base` is
  // then absent. Lets a command say the folder is unsafe rather than that
  // nothing is configured.
  bool local_base_refused = false;
};

// base/identifier for a resolvable base, else nothing.
std::optional<std::filesystem::path> local_app_folder(const AppDataFolders& folders);
std::optional<std::filesystem::path> roaming_app_folder(const AppDataFolders& folders);

// The sign-in settings that entered the older layout's directory names:
// origins as text without a trailing "/".
struct LegacyNameInputs {
  std::string auth_origin;
  std::string api_origin;
  std::string client_id;
  std::string redirect_uri;
};

// Where one account's database lives. `base` and `legacy_base` are the
// trusted folders the guards start below (not part of the layout itself).
struct AccountDatabasePaths {
  std::filesystem::path root;
  std::filesystem::path directory;
  std::filesystem::path retired_directory;
  std::filesystem::path database_file;
  std::optional<std::filesystem::path> legacy_root;
  std::optional<std::filesystem::path> legacy_directory;
  std::optional<std::filesystem::path> legacy_retired_directory;
  std::filesystem::path base;
  std::optional<std::filesystem::path> legacy_base;
};

// Lowercase hex SHA-256 of: u64 BE 41, the 41-byte tag, u64 BE byte length
// of the identifier, the identifier's bytes. Empty only if the digest
// library fails.
std::string account_directory_name(std::string_view account_id);
// Lowercase hex SHA-256 of six items, each a u64 BE byte length and the
// bytes: the legacy tag, the four sign-in texts, the account identifier.
std::string legacy_account_directory_name(const LegacyNameInputs& inputs,
                                          std::string_view account_id);

// local/account-databases/v1 and roaming/account-databases/v1.
std::optional<std::filesystem::path> account_databases_root(const AppDataFolders& folders);
std::optional<std::filesystem::path> legacy_account_databases_root(const AppDataFolders& folders);

// The account's location record; Configuration when the local folder cannot
// be resolved (UnsafeLocalPath when the shell refused it as unsafe), Internal
// if the digest library fails. The identifier is not
// checked here: callers pass one that passed the identifier check, and its
// bytes are hashed unchanged. Touches no file.
std::expected<AccountDatabasePaths, sync::SyncErrorCode> account_database_paths(
    const AppDataFolders& folders, const LegacyNameInputs& legacy, std::string_view account_id);

// ---- Guards ---------------------------------------------------------------

// A guard's failure: one of the two fixed refusals, or the file-system error
// it met, passed on unchanged.
struct PathGuardError {
  enum class Kind : std::uint8_t {
    UnsafePath,  // "unsafe database path" (an invalid-input error)
    Missing,     // "guarded path missing" (a not-found error)
    System,      // any other file-system error; `system` holds it
  };
  Kind kind = Kind::UnsafePath;
  std::error_code system;

  static PathGuardError unsafe() { return {Kind::UnsafePath, {}}; }
  static PathGuardError missing() { return {Kind::Missing, {}}; }
  static PathGuardError from_errno(int err) { return {Kind::System, {err, std::generic_category()}}; }

  // The error's equivalent errno-style code: EINVAL, ENOENT or the system's.
  std::error_code code() const;
  // "unsafe database path", "guarded path missing" or the system's message.
  std::string message() const;
  bool operator==(const PathGuardError&) const = default;
};

inline constexpr std::string_view kUnsafeDatabasePath = "unsafe database path";
inline constexpr std::string_view kGuardedPathMissing = "guarded path missing";

// The layout rules of a record: `root` absolute; `directory` and
// `retired_directory` directly in `root`; `database_file` directly in
// `directory` and named "workspace.db"; the directory named by exactly 64
// characters of 0-9, a-f, A-F; the retired directory named ".retired-" plus
// that name. Paths compared component by component. Else UnsafePath.
std::expected<void, PathGuardError> check_account_database_layout(const AccountDatabasePaths& paths);

// Walks `path` below `base`: `base` (followed if a link) and then every
// component below it (not followed) must be a directory; the walk stops at
// the first missing component. Missing when `must_exist` and `path` was
// never reached as a directory. `path` must be absolute and be `base` or lie
// below it with no "." or ".." component, else UnsafePath.
std::expected<void, PathGuardError> guard_database_path(const std::filesystem::path& base,
                                                        const std::filesystem::path& path,
                                                        bool must_exist);

// Makes sure every component of `path` below `base` exists as a real
// directory, creating the missing ones owner-only (0700) and narrowing an
// existing one that group or others can reach to its owner's bits; a
// missing `base` is created with its missing parents (0700), an existing
// `base` is left as the user set it up. A directory that another task
// creates at the same moment is accepted. Same path rules as above.
std::expected<void, PathGuardError> check_existing_path_components(
    const std::filesystem::path& base, const std::filesystem::path& path);

// Creates the database `file` (in a directory that lies below `base`) empty
// and owner-only (0600) when it is missing, before SQLite opens it, and
// narrows it and any "-wal" or "-shm" file beside it to the owner's bits
// when group or others can reach them. Nothing is followed: UnsafePath when
// any of the three is a link or not a regular file, Missing when the
// directory (or the file just made) is gone, other errors passed on.
// Safe while connections of this process are open on the file: it opens no
// descriptor that could drop their record locks when closed.
std::expected<void, PathGuardError> prepare_private_database_file(
    const std::filesystem::path& base, const std::filesystem::path& file);

// Success when `path`, not followed, is absent or a regular file; UnsafePath
// for a directory, a link or anything else; other errors passed on.
std::expected<void, PathGuardError> check_database_file(const std::filesystem::path& path);

enum class DirectoryProbe : std::uint8_t { Absent, Present };

// Absent when missing, Present for a real directory, UnsafePath for anything
// else (a link, a file); other errors passed on.
std::expected<DirectoryProbe, PathGuardError> probe_account_directory(
    const std::filesystem::path& path);

// Moves `directory` aside to `retired_directory` (both directly in `root`,
// which lies below `base`) and deletes the retired directory with everything
// below it. Links inside are removed, never followed. Refuses (UnsafePath,
// nothing changed) when both directories exist; deletes a leftover retired
// directory when `directory` is gone; succeeds doing nothing when neither
// exists.
std::expected<void, PathGuardError> retire_account_directory(
    const std::filesystem::path& base, const std::filesystem::path& root,
    const std::filesystem::path& directory, const std::filesystem::path& retired_directory);

}  // namespace qv::storage
