#include "update/update_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/crypto.h"

namespace qv::update::disk {

namespace {

namespace fs = std::filesystem;

constexpr std::unexpected<UpdateErrorCode> kDiskError{UpdateErrorCode::DiskError};
constexpr std::unexpected<UpdateErrorCode> kRecovery{UpdateErrorCode::RecoveryRequired};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens `name` below `parent` as a folder, refusing a link. Sets `missing`
// when it does not exist.
UpdateResult<OwnedFile> open_child_dir(int parent, const std::string& name, bool create,
                                       bool& missing) {
  missing = false;
  struct stat st{};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return kDiskError;
    if (!create) {
      missing = true;
      return OwnedFile{};
    }
    // Another process may create it between the test and here; that is fine.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return kDiskError;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kDiskError;
  }
  if (S_ISLNK(st.st_mode)) return kRecovery;
  if (!S_ISDIR(st.st_mode)) return kDiskError;
  const int fd = ::openat(parent, name.c_str(), kDirFlags);
  if (fd < 0) {
    // A link swapped in after the test.
    if (errno == ELOOP) return kRecovery;
    return kDiskError;
  }
  return OwnedFile{fd};
}

// The user's data folder as the desktop shell resolves it, before any check.
UpdateResult<fs::path> data_home_from_env() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return fs::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".local" / "share";
  }
  return kDiskError;
}

// The part of `path` below `base` when `path` lies inside it (compared by
// components, as written).
std::optional<fs::path> below(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b) {
    if (b->empty()) continue;  // a trailing separator of the base
    if (p == path.end() || *p != *b) return std::nullopt;
    ++p;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  return rest;
}

// Where a walk to `path` starts, and what is left to walk. The user's data
// folder is taken as it is, like any folder above it (a home reached through
// a link is a normal setup); from there down, no link is followed. A path
// outside it is walked from "/".
UpdateResult<std::pair<OwnedFile, fs::path>> walk_start(const fs::path& path, bool create) {
  if (auto data = data_home_from_env(); data && data->is_absolute()) {
    if (auto rest = below(path, *data)) {
      if (create) {
        std::error_code ec;
        fs::create_directories(*data, ec);
      }
      OwnedFile base{::open(data->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
      if (base.fd() < 0) return kDiskError;
      return std::pair{std::move(base), std::move(*rest)};
    }
  }
  OwnedFile root{::open("/", kDirFlags)};
  if (root.fd() < 0) return kDiskError;
  return std::pair{std::move(root), path.relative_path()};
}

UpdateResult<std::optional<OwnedFile>> walk(const fs::path& path, bool create) {
  if (!path.is_absolute()) return kDiskError;
  for (const fs::path& part : path) {
    if (part == "." || part == "..") return kDiskError;
  }
  auto start = walk_start(path, create);
  if (!start) return std::unexpected(start.error());
  OwnedFile current = std::move(start->first);
  for (const fs::path& part : start->second) {
    const std::string name = part.string();
    if (name.empty()) continue;  // a trailing separator
    bool missing = false;
    auto child = open_child_dir(current.fd(), name, create, missing);
    if (!child) return std::unexpected(child.error());
    if (missing) return std::optional<OwnedFile>{};
    current = std::move(*child);
  }
  return std::optional<OwnedFile>{std::move(current)};
}

// Six random letters or digits; empty when the random source fails.
std::string random_suffix() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out;
  while (out.size() < 6) {
    std::array<std::uint8_t, 8> bytes{};
    if (!crypto::random_bytes(bytes)) return {};
    for (const std::uint8_t b : bytes) {
      // 252 = 7 * 36: bytes above it are dropped so every character is equally likely.
      if (b < 252 && out.size() < 6) out.push_back(kAlphabet[b % kAlphabet.size()]);
    }
  }
  return out;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

UpdateResult<void> replace_file(const fs::path& folder, std::string_view name,
                                std::string_view bytes, std::size_t max_bytes, unsigned mode) {
  auto dir = open_update_dir(folder);
  if (!dir) return std::unexpected(dir.error());
  const int dirfd = dir->fd();
  const std::string target(name);
  struct stat st{};
  if (::fstatat(dirfd, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return kRecovery;
  } else if (errno != ENOENT) {
    return kDiskError;
  }
  if (bytes.size() > max_bytes) return kDiskError;

  std::string temp;
  OwnedFile file;
  for (int attempt = 0; attempt < 8 && file.fd() < 0; ++attempt) {
    const std::string suffix = random_suffix();
    if (suffix.empty()) return kDiskError;
    temp = ".tmp" + suffix;
    file = OwnedFile{::openat(dirfd, temp.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              static_cast<mode_t>(mode))};
    if (file.fd() < 0 && errno != EEXIST) return kDiskError;
  }
  if (file.fd() < 0) return kDiskError;

  bool ok = write_all(file.fd(), bytes) && ::fsync(file.fd()) == 0;
  file.close();
  ok = ok && ::renameat(dirfd, temp.c_str(), dirfd, target.c_str()) == 0;
  if (!ok) {
    ::unlinkat(dirfd, temp.c_str(), 0);
    return kDiskError;
  }
  // Makes the rename itself durable.
  if (::fsync(dirfd) != 0) return kDiskError;
  return {};
}

bool is_valid_nonce(std::string_view nonce) noexcept {
  if (nonce.size() != 32) return false;
  for (const char c : nonce) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

UpdateResult<OwnedFile> open_update_dir(const fs::path& path) {
  auto opened = walk(path, /*create=*/true);
  if (!opened) return std::unexpected(opened.error());
  if (!*opened) return kDiskError;  // cannot happen while creating
  return std::move(**opened);
}

UpdateResult<std::optional<OwnedFile>> open_existing_update_dir(const fs::path& path) {
  return walk(path, /*create=*/false);
}

UpdateResult<void> ensure_update_dir(const fs::path& path) {
  auto opened = open_update_dir(path);
  if (!opened) return std::unexpected(opened.error());
  return {};
}

UpdateResult<void> refuse_reparse_point(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return kDiskError;
  if (S_ISLNK(st.st_mode)) return kRecovery;
  return {};
}

UpdateResult<fs::path> local_data_dir() {
  auto data = data_home_from_env();
  if (!data) return data;
  if (auto ensured = ensure_update_dir(*data); !ensured) return std::unexpected(ensured.error());
  return data;
}

UpdateResult<fs::path> update_root_from_env() {
  auto data = local_data_dir();
  if (!data) return data;
  fs::path root = *data / std::string(kUpdateAppIdentifier) / "desktop-updates" / "release";
  if (auto ensured = ensure_update_dir(root); !ensured) return std::unexpected(ensured.error());
  return root;
}

UpdateResult<fs::path> update_root_dir(const fs::path& shell_data_folder) {
  if (shell_data_folder.empty()) return kDiskError;
  fs::path root = shell_data_folder / "desktop-updates" / "release";
  if (auto ensured = ensure_update_dir(root); !ensured) return std::unexpected(ensured.error());
  return root;
}

UpdateResult<fs::path> install_directory() {
  auto data = local_data_dir();
  if (!data) return data;
  return *data / std::string(kInstallFolderName);
}

UpdateResult<fs::path> operation_dir(const fs::path& root, std::string_view nonce) {
  if (!is_valid_nonce(nonce)) return kRecovery;
  return root / std::string(nonce);
}

}  // namespace qv::update::disk
