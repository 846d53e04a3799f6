#include "storage/account_paths.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "core/crypto.h"
#include "core/expected.h"
#include "platform/unique_fd.h"
#include "storage/posix_files.h"

namespace qv::storage {

namespace fs = std::filesystem;

using platform::UniqueFd;
using sync::SyncErrorCode;

namespace {

// ---- Names ----------------------------------------------------------------

void append_u64_be(std::string& out, std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
  }
}

void append_item(std::string& out, std::string_view item) {
  append_u64_be(out, item.size());
  out.append(item);
}

std::string digest_hex(const std::string& message) {
  auto hex = crypto::sha256_hex(crypto::as_bytes(message));
  return hex ? std::move(*hex) : std::string{};
}

bool is_plain_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::optional<fs::path> app_folder(const std::optional<fs::path>& base,
                                   std::string_view identifier) {
  if (!base || !base->is_absolute() || !is_plain_component(identifier)) return std::nullopt;
  return *base / identifier;
}

fs::path retired_name(const std::string& name) { return std::string(kRetiredPrefix) + name; }

bool is_hex_name(const std::string& name) {
  if (name.size() != 64) return false;
  for (const char c : name) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// ---- Path walking -----------------------------------------------------------

// The names of `path` below `base`, when `path` is `base` or lies below it
// and every further component is a plain name. Both must be absolute.
std::optional<std::vector<std::string>> components_below(const fs::path& base,
                                                         const fs::path& path) {
  if (!base.is_absolute() || !path.is_absolute()) return std::nullopt;
  auto b = base.begin();
  auto p = path.begin();
  for (; b != base.end(); ++b, ++p) {
    // A trailing separator on the base adds an empty last element.
    if (b->empty() && std::next(b) == base.end()) break;
    if (p == path.end() || *p != *b) return std::nullopt;
  }
  std::vector<std::string> names;
  for (; p != path.end(); ++p) {
    if (p->empty() && std::next(p) == path.end()) break;  // trailing separator
    const std::string name = p->string();
    if (!is_plain_component(name)) return std::nullopt;
    names.push_back(name);
  }
  return names;
}

PathGuardError from_errno(int err) {
  // A component swapped for a link or a file between examination and
  // opening: the path is as unsafe as if it had been seen that way.
  if (err == ELOOP || err == ENOTDIR) return PathGuardError::unsafe();
  return PathGuardError::from_errno(err);
}

// The base folder, followed if it is a link. Nothing when it is missing.
std::expected<std::optional<UniqueFd>, PathGuardError> open_base(const fs::path& base) {
  struct stat st{};
  if (::stat(base.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(PathGuardError::from_errno(errno));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(PathGuardError::unsafe());
  UniqueFd fd(::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(from_errno(errno));
  }
  return std::optional<UniqueFd>(std::move(fd));
}

// Opens the directory `name` in `parent` without following a link.
std::expected<UniqueFd, int> open_child_directory(int parent, const std::string& name) {
  UniqueFd fd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno);
  return fd;
}

// Walks `names` below the open base. The descriptor of the last directory
// when the whole path exists as directories; nothing when the walk stopped
// at a missing component.
std::expected<std::optional<UniqueFd>, PathGuardError> walk_existing(
    UniqueFd fd, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    auto st = detail::stat_at_no_follow(fd.get(), name);
    if (!st) {
      if (st.error() == ENOENT) return std::nullopt;
      return std::unexpected(PathGuardError::from_errno(st.error()));
    }
    if (!S_ISDIR(st->st_mode)) return std::unexpected(PathGuardError::unsafe());
    auto next = open_child_directory(fd.get(), name);
    if (!next) {
      if (next.error() == ENOENT) return std::nullopt;
      return std::unexpected(from_errno(next.error()));
    }
    fd = std::move(*next);
  }
  return std::optional<UniqueFd>(std::move(fd));
}

std::expected<std::optional<UniqueFd>, PathGuardError> open_guarded(const fs::path& base,
                                                                    const fs::path& path) {
  const auto names = components_below(base, path);
  if (!names) return std::unexpected(PathGuardError::unsafe());
  auto base_fd = open_base(base);
  if (!base_fd) return std::unexpected(base_fd.error());
  if (!*base_fd) return std::nullopt;
  return walk_existing(std::move(**base_fd), *names);
}

// Creates `dir` and its missing parents, each owner-only.
std::expected<void, PathGuardError> make_base(const fs::path& dir) {
  fs::path built;
  for (const fs::path& part : dir) {
    if (part.empty()) continue;
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      return std::unexpected(PathGuardError::from_errno(errno));
    }
  }
  return {};
}

// Removes `name` in `parent` and, for a directory, everything below it. A
// link is removed as itself. Entries that vanish meanwhile are no failure;
// the caller decides about the top entry (ENOENT returned as is).
std::expected<void, int> remove_tree_at(int parent, const std::string& name) {
  auto top = detail::stat_at_no_follow(parent, name);
  if (!top) return std::unexpected(top.error());
  if (!S_ISDIR(top->st_mode)) {
    if (::unlinkat(parent, name.c_str(), 0) != 0) return std::unexpected(errno);
    return {};
  }

  // Depth-first with an explicit stack: one open descriptor per level.
  struct Frame {
    UniqueFd fd;
    std::string name;
    std::vector<std::string> pending;
  };
  std::vector<Frame> stack;
  auto push = [&stack](int from, const std::string& child) -> std::expected<void, int> {
    auto fd = open_child_directory(from, child);
    if (!fd) return std::unexpected(fd.error());
    auto names = detail::list_directory(fd->get());
    if (!names) return std::unexpected(names.error());
    stack.push_back(Frame{std::move(*fd), child, std::move(*names)});
    return {};
  };
  if (auto pushed = push(parent, name); !pushed) return pushed;

  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.pending.empty()) {
      const std::string done = std::move(frame.name);
      stack.pop_back();
      const int from = stack.empty() ? parent : stack.back().fd.get();
      if (::unlinkat(from, done.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return std::unexpected(errno);
      }
      continue;
    }
    const std::string child = std::move(frame.pending.back());
    frame.pending.pop_back();
    const int dir_fd = frame.fd.get();
    auto st = detail::stat_at_no_follow(dir_fd, child);
    if (!st) {
      if (st.error() == ENOENT) continue;
      return std::unexpected(st.error());
    }
    if (S_ISDIR(st->st_mode)) {
      if (auto pushed = push(dir_fd, child); !pushed) {
        if (pushed.error() == ENOENT) continue;
        return pushed;
      }
    } else if (::unlinkat(dir_fd, child.c_str(), 0) != 0 && errno != ENOENT) {
      return std::unexpected(errno);
    }
  }
  return {};
}

// Group and other bits: nobody but the user may reach the account data,
// which holds a shop's projections in the clear.
constexpr mode_t kOpenToOthers = S_IRWXG | S_IRWXO;

// Narrows the directory `name` in `parent`, already seen as a real
// directory, to the owner's bits when group or others can reach it. The
// change goes through a descriptor opened without following links, and only
// when it is still the directory that was examined.
std::expected<void, PathGuardError> make_owner_only_directory(int parent, const std::string& name,
                                                              const struct stat& seen) {
  if ((seen.st_mode & kOpenToOthers) == 0) return {};
  UniqueFd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(from_errno(errno));
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(PathGuardError::from_errno(errno));
  if (st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
    return std::unexpected(PathGuardError::unsafe());
  }
  if (::fchmod(fd.get(), st.st_mode & S_IRWXU) != 0) {
    return std::unexpected(PathGuardError::from_errno(errno));
  }
  return {};
}

// The database file and its journals are only ever reached through O_PATH
// descriptors. SQLite's connections hold record locks on those files, and
// on Linux closing any descriptor of a file drops every record lock the
// process holds on it, SQLite's own included; closing an O_PATH descriptor
// drops none. Another process would otherwise take the database for unused
// and reset its shared memory under our open connections.

// `name` in `dir`, not followed, as an O_PATH descriptor with what it is;
// nothing when it is missing. A link, or anything but a regular file, is
// refused.
struct PathFile {
  UniqueFd fd;
  struct stat st{};
};

std::expected<std::optional<PathFile>, PathGuardError> open_path_file(int dir,
                                                                      const std::string& name) {
  PathFile file{UniqueFd(::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)), {}};
  if (!file.fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(from_errno(errno));
  }
  if (::fstat(file.fd.get(), &file.st) != 0) {
    return std::unexpected(PathGuardError::from_errno(errno));
  }
  if (!S_ISREG(file.st.st_mode)) return std::unexpected(PathGuardError::unsafe());
  return std::optional<PathFile>(std::move(file));
}

// Narrows the file behind an O_PATH descriptor to the owner's read and
// write bits when group or others can reach it. fchmod refuses O_PATH
// descriptors; fchmodat2 (Linux 6.6) takes one as it is, and on older
// kernels the descriptor's entry in /proc names the very file examined.
std::expected<void, PathGuardError> make_owner_only_file(const PathFile& file) {
  if ((file.st.st_mode & kOpenToOthers) == 0) return {};
  const mode_t mode = file.st.st_mode & (S_IRUSR | S_IWUSR);
  constexpr long kFchmodat2 = 452;  // not yet in the system headers
  if (::syscall(kFchmodat2, file.fd.get(), "", mode, AT_EMPTY_PATH) == 0) return {};
  const std::string link = "/proc/self/fd/" + std::to_string(file.fd.get());
  if (::chmod(link.c_str(), mode) != 0) return std::unexpected(PathGuardError::from_errno(errno));
  return {};
}

// `name` in `dir` checked and narrowed as above; when `create` is set a
// missing file is made empty and owner-only first. mknodat makes it without
// opening it, so not even a new file gets a descriptor of ours that a
// connection opened meanwhile could lose its locks to.
std::expected<void, PathGuardError> prepare_private_file(int dir, const std::string& name,
                                                         bool create) {
  if (create && ::mknodat(dir, name.c_str(), S_IFREG | S_IRUSR | S_IWUSR, 0) != 0 &&
      errno != EEXIST) {
    return std::unexpected(from_errno(errno));
  }
  auto file = open_path_file(dir, name);
  if (!file) return std::unexpected(file.error());
  if (!*file) {
    if (create) return std::unexpected(PathGuardError::missing());  // removed meanwhile
    return {};
  }
  return make_owner_only_file(**file);
}

std::expected<DirectoryProbe, PathGuardError> probe_path(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return DirectoryProbe::Absent;
    return std::unexpected(PathGuardError::from_errno(errno));
  }
  if (!S_ISDIR(st.st_mode)) return std::unexpected(PathGuardError::unsafe());
  return DirectoryProbe::Present;
}

}  // namespace

// ---- Folders and names -------------------------------------------------------

std::optional<fs::path> local_app_folder(const AppDataFolders& folders) {
  return app_folder(folders.local_base, folders.identifier);
}

std::optional<fs::path> roaming_app_folder(const AppDataFolders& folders) {
  return app_folder(folders.roaming_base, folders.identifier);
}

std::string account_directory_name(std::string_view account_id) {
  std::string message;
  append_item(message, kDirectoryNameTag);
  append_item(message, account_id);
  return digest_hex(message);
}

std::string legacy_account_directory_name(const LegacyNameInputs& inputs,
                                          std::string_view account_id) {
  std::string message;
  append_item(message, kLegacyDirectoryNameTag);
  append_item(message, inputs.auth_origin);
  append_item(message, inputs.api_origin);
  append_item(message, inputs.client_id);
  append_item(message, inputs.redirect_uri);
  append_item(message, account_id);
  return digest_hex(message);
}

std::optional<fs::path> account_databases_root(const AppDataFolders& folders) {
  auto local = local_app_folder(folders);
  if (!local) return std::nullopt;
  return *local / kAccountDatabasesFolder / kLayoutVersionFolder;
}

std::optional<fs::path> legacy_account_databases_root(const AppDataFolders& folders) {
  auto roaming = roaming_app_folder(folders);
  if (!roaming) return std::nullopt;
  return *roaming / kAccountDatabasesFolder / kLayoutVersionFolder;
}

std::expected<AccountDatabasePaths, SyncErrorCode> account_database_paths(
    const AppDataFolders& folders, const LegacyNameInputs& legacy, std::string_view account_id) {
  auto root = account_databases_root(folders);
  if (!root) {
    return std::unexpected(folders.local_base_refused ? SyncErrorCode::UnsafeLocalPath
                                                      : SyncErrorCode::Configuration);
  }
  const std::string name = account_directory_name(account_id);
  if (name.empty()) return std::unexpected(SyncErrorCode::Internal);

  AccountDatabasePaths paths;
  paths.base = *folders.local_base;
  paths.root = *root;
  paths.directory = *root / name;
  paths.retired_directory = *root / retired_name(name);
  if (auto legacy_root = legacy_account_databases_root(folders)) {
    const std::string legacy_name = legacy_account_directory_name(legacy, account_id);
    if (legacy_name.empty()) return std::unexpected(SyncErrorCode::Internal);
    paths.legacy_base = *folders.roaming_base;
    paths.legacy_root = *legacy_root;
    fs::path legacy_directory = *legacy_root / legacy_name;
    if (legacy_directory != paths.directory) paths.legacy_directory = std::move(legacy_directory);
    fs::path legacy_retired = *legacy_root / retired_name(legacy_name);
    if (legacy_retired != paths.retired_directory) {
      paths.legacy_retired_directory = std::move(legacy_retired);
    }
  }
  paths.database_file = paths.directory / kAccountDatabaseFileName;
  return paths;
}

// ---- Guard errors -------------------------------------------------------------

std::error_code PathGuardError::code() const {
  switch (kind) {
    case Kind::UnsafePath: return std::make_error_code(std::errc::invalid_argument);
    case Kind::Missing: return std::make_error_code(std::errc::no_such_file_or_directory);
    case Kind::System: return system;
  }
  return system;
}

std::string PathGuardError::message() const {
  switch (kind) {
    case Kind::UnsafePath: return std::string(kUnsafeDatabasePath);
    case Kind::Missing: return std::string(kGuardedPathMissing);
    case Kind::System: return system.message();
  }
  return system.message();
}

// ---- Guards -----------------------------------------------------------------

std::expected<void, PathGuardError> check_account_database_layout(const AccountDatabasePaths& paths) {
  const std::string directory_name = paths.directory.filename().string();
  const bool ok = paths.root.is_absolute() && paths.directory.parent_path() == paths.root &&
                  paths.retired_directory.parent_path() == paths.root &&
                  paths.database_file.parent_path() == paths.directory &&
                  paths.database_file.filename() == kAccountDatabaseFileName &&
                  is_hex_name(directory_name) &&
                  paths.retired_directory.filename() == retired_name(directory_name);
  if (!ok) return std::unexpected(PathGuardError::unsafe());
  return {};
}

std::expected<void, PathGuardError> guard_database_path(const fs::path& base, const fs::path& path,
                                                        bool must_exist) {
  auto opened = open_guarded(base, path);
  if (!opened) return std::unexpected(opened.error());
  if (must_exist && !*opened) return std::unexpected(PathGuardError::missing());
  return {};
}

std::expected<void, PathGuardError> check_existing_path_components(const fs::path& base,
                                                                   const fs::path& path) {
  const auto names = components_below(base, path);
  if (!names) return std::unexpected(PathGuardError::unsafe());
  auto base_fd = open_base(base);
  if (!base_fd) return std::unexpected(base_fd.error());
  if (!*base_fd) {
    if (auto made = make_base(base); !made) return made;
    base_fd = open_base(base);
    if (!base_fd) return std::unexpected(base_fd.error());
    if (!*base_fd) return std::unexpected(PathGuardError::unsafe());
  }
  UniqueFd fd = std::move(**base_fd);
  for (const std::string& name : *names) {
    auto st = detail::stat_at_no_follow(fd.get(), name);
    if (!st) {
      if (st.error() != ENOENT) return std::unexpected(PathGuardError::from_errno(st.error()));
      // Another task may create the same directory at the same moment.
      if (::mkdirat(fd.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(PathGuardError::from_errno(errno));
      }
      st = detail::stat_at_no_follow(fd.get(), name);
      if (!st) return std::unexpected(PathGuardError::from_errno(st.error()));
    }
    if (!S_ISDIR(st->st_mode)) return std::unexpected(PathGuardError::unsafe());
    // Made owner-only above, but the umask may have been odd, and a folder
    // left by an older release or another tool may be open to others.
    if (auto narrowed = make_owner_only_directory(fd.get(), name, *st); !narrowed) return narrowed;
    auto next = open_child_directory(fd.get(), name);
    if (!next) return std::unexpected(from_errno(next.error()));
    fd = std::move(*next);
  }
  return {};
}

std::expected<void, PathGuardError> prepare_private_database_file(const fs::path& base,
                                                                  const fs::path& file) {
  const fs::path directory = file.parent_path();
  const std::string name = file.filename().string();
  if (!is_plain_component(name)) return std::unexpected(PathGuardError::unsafe());
  auto dir = open_guarded(base, directory);
  if (!dir) return std::unexpected(dir.error());
  if (!*dir) return std::unexpected(PathGuardError::missing());
  const int dir_fd = (*dir)->get();
  // SQLite gives the journal files it creates the main file's permissions,
  // so only journal files left from before need narrowing here.
  for (const std::string_view suffix : {kWalSuffix, kShmSuffix}) {
    QV_TRY_VOID(prepare_private_file(dir_fd, name + std::string(suffix), /*create=*/false));
  }
  return prepare_private_file(dir_fd, name, /*create=*/true);
}

std::expected<void, PathGuardError> check_database_file(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(PathGuardError::from_errno(errno));
  }
  if (!S_ISREG(st.st_mode)) return std::unexpected(PathGuardError::unsafe());
  return {};
}

std::expected<DirectoryProbe, PathGuardError> probe_account_directory(const fs::path& path) {
  return probe_path(path);
}

std::expected<void, PathGuardError> retire_account_directory(const fs::path& base,
                                                             const fs::path& root,
                                                             const fs::path& directory,
                                                             const fs::path& retired_directory) {
  if (!root.is_absolute() || directory.parent_path() != root ||
      retired_directory.parent_path() != root) {
    return std::unexpected(PathGuardError::unsafe());
  }
  for (const fs::path* path : {&root, &directory, &retired_directory}) {
    if (auto ok = guard_database_path(base, *path, false); !ok) return ok;
  }
  auto current = probe_account_directory(directory);
  if (!current) return std::unexpected(current.error());
  auto retired = probe_account_directory(retired_directory);
  if (!retired) return std::unexpected(retired.error());

  const std::string directory_name = directory.filename().string();
  const std::string retired_name_text = retired_directory.filename().string();
  if (*current == DirectoryProbe::Present) {
    // A retired directory beside a live one is a leftover of a crash after
    // the directory was made anew; which of the two to keep is not ours to
    // guess.
    if (*retired == DirectoryProbe::Present) return std::unexpected(PathGuardError::unsafe());
    auto root_fd = open_guarded(base, root);
    if (!root_fd) return std::unexpected(root_fd.error());
    if (!*root_fd) return std::unexpected(PathGuardError::missing());
    const int fd = (*root_fd)->get();
    // Never replace a retired directory that appeared meanwhile.
    int renamed = ::renameat2(fd, directory_name.c_str(), fd, retired_name_text.c_str(),
                              RENAME_NOREPLACE);
    if (renamed != 0 && errno == EINVAL) {
      // A file system without the no-replace flag.
      renamed = ::renameat(fd, directory_name.c_str(), fd, retired_name_text.c_str());
    }
    if (renamed != 0) return std::unexpected(PathGuardError::from_errno(errno));
    if (auto ok = guard_database_path(base, root, true); !ok) return ok;
    if (auto ok = guard_database_path(base, retired_directory, true); !ok) return ok;
  }

  auto root_fd = open_guarded(base, root);
  if (!root_fd) return std::unexpected(root_fd.error());
  if (!*root_fd) return {};  // nothing below a missing root to delete
  auto removed = remove_tree_at((*root_fd)->get(), retired_name_text);
  if (!removed && removed.error() != ENOENT) {
    return std::unexpected(PathGuardError::from_errno(removed.error()));
  }
  return {};
}

}  // namespace qv::storage
