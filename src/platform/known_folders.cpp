/*
 * Finds the user's base folders through GLib and creates or checks the private ones, returning
 * each failure it detects as a FolderError. An application folder goes from ensure_app_folders
 * through ensure_app_folder to ensure_private_child, which makes the parents, opens the base, then
 * creates, opens and checks the child relative to that descriptor. resolve_known_folders takes the
 * same route for an override root; without one it passes GLib's paths on and checks only the
 * runtime folder. No state is kept here between calls.
 */
#include "platform/known_folders.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <glib.h>

namespace qv::platform {
namespace {

namespace fs = std::filesystem;

// `err` is an errno value; 0 leaves `detail` empty, for cases where the code alone tells what
// happened.
FolderError make_error(FolderErrorCode code, const fs::path& path, int err = 0) {
  return FolderError{code, path.string(), err != 0 ? std::strerror(err) : std::string{}};
}

// Guards names that are later passed to mkdirat and openat. A slash would let "a/b" reach past one
// level, and an embedded NUL would cut the name short at c_str(), so that a different folder is
// made than the one reported.
bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Creates `dir` and its missing parents (0700 for the new ones). Existing
// ancestors are taken as they are: a home folder reached through a link is a
// normal setup.
std::expected<void, FolderError> make_parents(const fs::path& dir) {
  // Also succeeds when the folder already exists, and leaves the mode of an existing one alone.
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return std::unexpected(make_error(FolderErrorCode::create_failed, dir, errno));
  }
  return {};
}

// Makes `name` below the open folder `parent` (mode 0700 when new) and opens
// it without following a link. `shown` names the folder in errors.
std::expected<UniqueFd, FolderError> open_private_child(int parent, const std::string& name,
                                                  const fs::path& shown) {
  // EEXIST is no failure here: whatever already bears the name is judged by the open below and by
  // check_open_folder afterwards.
  if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(make_error(FolderErrorCode::create_failed, shown, errno));
  }
  // O_NOFOLLOW covers only the last component of a path, which is why `name` must be a single
  // component looked up from `parent`.
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // Saved first, because fstatat may overwrite errno. The open has already failed; the lookup
    // only picks a more exact code, and looks at a link itself rather than at its target.
    const int err = errno;
    struct stat st{};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(st.st_mode)) return std::unexpected(make_error(FolderErrorCode::symlink_refused, shown));
      if (!S_ISDIR(st.st_mode)) return std::unexpected(make_error(FolderErrorCode::not_a_directory, shown));
    }
    return std::unexpected(make_error(FolderErrorCode::create_failed, shown, err));
  }
  return fd;
}

// Checks an open folder: owned by the user; narrows its mode to 0700 when
// `narrow` is set, refuses one open to others otherwise.
std::expected<void, FolderError> check_open_folder(int fd, const fs::path& shown, bool narrow) {
  struct stat st{};
  // Asks the descriptor, not the path, so the folder examined is the one that was opened even if
  // the name has since been given to another.
  if (::fstat(fd, &st) != 0) {
    return std::unexpected(make_error(FolderErrorCode::create_failed, shown, errno));
  }
  // Ownership comes before the mode, so a folder of another user is reported as such and its mode
  // is never touched.
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(make_error(FolderErrorCode::foreign_owner, shown));
  }
  // An exact match, special bits included: 0755, 02700 and 0500 all differ from 0700. With
  // `narrow` each becomes 0700, so 0500 gains the owner's write bit.
  if ((st.st_mode & 07777) != 0700) {
    if (!narrow) return std::unexpected(make_error(FolderErrorCode::unsafe_permissions, shown));
    if (::fchmod(fd, 0700) != 0) {
      return std::unexpected(make_error(FolderErrorCode::create_failed, shown, errno));
    }
  }
  return {};
}

// Creates `base` (with parents) and then `base`/`name` as a private folder.
std::expected<fs::path, FolderError> ensure_private_child(const fs::path& base,
                                                          const std::string& name, bool narrow) {
  if (auto made = make_parents(base); !made) return std::unexpected(made.error());
  // Opened without O_NOFOLLOW, unlike the child: the base may be reached through a link, while the
  // private folder below it may not be one.
  UniqueFd parent(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) {
    return std::unexpected(make_error(errno == ENOTDIR ? FolderErrorCode::not_a_directory
                                                       : FolderErrorCode::create_failed,
                                      base, errno == ENOTDIR ? 0 : errno));
  }
  const fs::path full = base / name;
  auto child = open_private_child(parent.get(), name, full);
  if (!child) return std::unexpected(child.error());
  if (auto ok = check_open_folder(child->get(), full, narrow); !ok) {
    return std::unexpected(ok.error());
  }
  return full;
}

std::expected<fs::path, FolderError> default_runtime_dir() {
  const char* env = g_getenv("XDG_RUNTIME_DIR");
  // An empty or relative value is treated like an unset one and falls through to the folder under
  // /tmp.
  if (env != nullptr && env[0] == '/') {
    fs::path dir(env);
    // A folder named by the variable is checked but never created, so a missing one ends in
    // create_failed.
    if (auto ok = check_private_folder(dir); !ok) return std::unexpected(ok.error());
    return dir;
  }
  // /tmp is shared: a folder someone else planted there under our name, or a
  // link, is refused rather than used.
  const std::string name = "quorvane-runtime-" + std::to_string(::geteuid());
  // User id 1000 gives /tmp/quorvane-runtime-1000. With `narrow` false, a folder found there with
  // mode 0755 is refused as unsafe_permissions instead of being changed to 0700.
  return ensure_private_child("/tmp", name, /*narrow=*/false);
}

// Only works out a path: the folder is neither created nor checked, and a home that is not
// absolute counts as no home.
std::expected<fs::path, FolderError> documents_dir() {
  if (const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); docs != nullptr) {
    return fs::path(docs);
  }
  const char* home = g_get_home_dir();
  if (home == nullptr || home[0] != '/') {
    return std::unexpected(FolderError{FolderErrorCode::no_home, {}, {}});
  }
  return fs::path(home) / "Documents";
}

}  // namespace

std::string_view folder_error_name(FolderErrorCode code) noexcept {
  switch (code) {
    case FolderErrorCode::no_home: return "no_home";
    case FolderErrorCode::invalid_name: return "invalid_name";
    case FolderErrorCode::create_failed: return "create_failed";
    case FolderErrorCode::symlink_refused: return "symlink_refused";
    case FolderErrorCode::not_a_directory: return "not_a_directory";
    case FolderErrorCode::foreign_owner: return "foreign_owner";
    case FolderErrorCode::unsafe_permissions: return "unsafe_permissions";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new code lacks a name.
  return "unknown";
}

// The folder may not exist yet; claim_download_file creates the one it is given when it is
// missing.
std::expected<fs::path, FolderError> download_folder() {
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); downloads != nullptr) {
    return fs::path(downloads);
  }
  const char* home = g_get_home_dir();
  if (home == nullptr || home[0] != '/') {
    return std::unexpected(FolderError{FolderErrorCode::no_home, {}, {}});
  }
  return fs::path(home) / "Downloads";
}

std::expected<void, FolderError> check_private_folder(const fs::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // Kept before lstat can change errno; as in open_private_child, the second look only refines
    // the error.
    const int err = errno;
    struct stat st{};
    if (::lstat(dir.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return std::unexpected(make_error(FolderErrorCode::symlink_refused, dir));
      if (!S_ISDIR(st.st_mode)) return std::unexpected(make_error(FolderErrorCode::not_a_directory, dir));
    }
    return std::unexpected(make_error(FolderErrorCode::create_failed, dir, err));
  }
  return check_open_folder(fd.get(), dir, /*narrow=*/false);
}

std::expected<KnownFolders, FolderError> resolve_known_folders(
    const std::optional<fs::path>& override_root) {
  KnownFolders folders;
  if (override_root) {
    // Made absolute against the current directory now, so the stored paths keep their meaning if
    // the process changes directory later.
    const fs::path root = fs::absolute(*override_root);
    if (auto made = make_parents(root); !made) return std::unexpected(made.error());
    // Ties each field to its folder name through a member pointer, so one loop can create and fill
    // all of them. A new folder needs a row here as well as a field.
    struct Entry {
      fs::path KnownFolders::*member;
      const char* name;
    };
    static constexpr Entry entries[] = {
        {&KnownFolders::data_home, "data"},     {&KnownFolders::config_home, "config"},
        {&KnownFolders::cache_home, "cache"},   {&KnownFolders::runtime_dir, "runtime"},
        {&KnownFolders::documents, "Documents"},
    };
    for (const auto& entry : entries) {
      auto dir = ensure_private_child(root, entry.name, /*narrow=*/true);
      // The first failure ends the call; folders made by earlier rounds stay on disk and are
      // accepted by the next attempt.
      if (!dir) return std::unexpected(dir.error());
      folders.*entry.member = std::move(*dir);
    }
    return folders;
  }

  // These three are only paths at this point; ensure_app_folder creates them, when missing, on the
  // way to the application's folder.
  folders.data_home = g_get_user_data_dir();
  folders.config_home = g_get_user_config_dir();
  folders.cache_home = g_get_user_cache_dir();
  auto runtime = default_runtime_dir();
  if (!runtime) return std::unexpected(runtime.error());
  folders.runtime_dir = std::move(*runtime);
  auto docs = documents_dir();
  if (!docs) return std::unexpected(docs.error());
  folders.documents = std::move(*docs);
  return folders;
}

std::expected<fs::path, FolderError> ensure_app_folder(const fs::path& base, std::string_view name) {
  // Must come before anything touches the disk. The rejected name travels in the error's `path`
  // field.
  if (!is_plain_component(name)) {
    return std::unexpected(FolderError{FolderErrorCode::invalid_name, std::string(name), {}});
  }
  return ensure_private_child(base, std::string(name), /*narrow=*/true);
}

// Stops at the first folder that fails and leaves the earlier ones in place. Calling again is
// fine, since an existing folder that passes the checks is accepted.
std::expected<AppFolders, FolderError> ensure_app_folders(const KnownFolders& folders,
                                                          std::string_view identifier) {
  AppFolders app;
  auto data = ensure_app_folder(folders.data_home, identifier);
  if (!data) return std::unexpected(data.error());
  app.data = std::move(*data);
  auto config = ensure_app_folder(folders.config_home, identifier);
  if (!config) return std::unexpected(config.error());
  app.config = std::move(*config);
  auto cache = ensure_app_folder(folders.cache_home, identifier);
  if (!cache) return std::unexpected(cache.error());
  app.cache = std::move(*cache);
  return app;
}

}  // namespace qv::platform
