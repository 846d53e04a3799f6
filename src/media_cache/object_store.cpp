#include "media_cache/object_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>  // renameat2, RENAME_NOREPLACE
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <random>
#include <span>

#include "core/crypto.h"

namespace qv::media_cache {

namespace fs = std::filesystem;

using platform::UniqueFd;

namespace {

constexpr auto kStorage = MediaCacheErrorKind::Storage;
constexpr mode_t kDirectoryMode = 0700;
constexpr mode_t kFileMode = 0600;

std::unexpected<MediaCacheErrorKind> storage_error() { return std::unexpected(kStorage); }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool all_lower_hex(std::string_view text) {
  for (const char c : text) {
    if (!is_lower_hex(c)) return false;
  }
  return true;
}

bool is_object_extension(std::string_view extension) {
  return extension == "png" || extension == "jpg" || extension == "webp";
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// ---- Descriptor walking ---------------------------------------------------

// Opens the directory `name` in `parent` when it is a real directory, never
// through a link. The entry is examined without following it, opened with
// O_NOFOLLOW, and the opened directory must be the one examined, so a swap
// in between is caught. errno on failure: ENOENT when it is missing,
// ENOTDIR for a link or anything that is not a directory.
std::expected<UniqueFd, int> open_plain_directory(int parent, const std::string& name) {
  struct stat seen{};
  if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno);
  }
  if (!S_ISDIR(seen.st_mode)) return std::unexpected(ENOTDIR);
  UniqueFd fd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(errno == ELOOP ? ENOTDIR : errno);
  struct stat opened{};
  if (::fstat(fd.get(), &opened) != 0) return std::unexpected(errno);
  if (opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino) {
    return std::unexpected(ENOTDIR);
  }
  return fd;
}

// The same, creating the directory (0700) when it is missing. A directory
// another task creates at the same moment is accepted.
MediaResult<UniqueFd> ensure_plain_directory(int parent, const std::string& name) {
  auto fd = open_plain_directory(parent, name);
  if (fd) return std::move(*fd);
  if (fd.error() != ENOENT) return storage_error();
  if (::mkdirat(parent, name.c_str(), kDirectoryMode) != 0 && errno != EEXIST) {
    return storage_error();
  }
  fd = open_plain_directory(parent, name);
  if (!fd) return storage_error();
  return std::move(*fd);
}

// The names of an absolute path below "/"; Storage for ".", ".." or an
// empty component (a trailing separator).
MediaResult<std::vector<std::string>> absolute_names(const fs::path& path) {
  if (!path.is_absolute()) return storage_error();
  return normal_components(path.relative_path());
}

// Opens `root` from "/" one level at a time: every level must be a real
// directory. The canonical root holds no link, so any link met here was
// planted after it was prepared.
MediaResult<UniqueFd> open_root(const fs::path& root) {
  auto names = absolute_names(root);
  if (!names) return std::unexpected(names.error());
  UniqueFd fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return storage_error();
  for (const std::string& name : *names) {
    auto next = open_plain_directory(fd.get(), name);
    if (!next) return storage_error();
    fd = std::move(*next);
  }
  return fd;
}

enum class Levels : std::uint8_t {
  Verify,  // each level must exist
  Ensure,  // missing levels are created
  Probe,   // a missing level answers nothing
};

// Opens `root`, then each of `names` below it.
MediaResult<std::optional<UniqueFd>> open_levels(const fs::path& root,
                                                 std::span<const std::string> names,
                                                 Levels mode) {
  auto fd = open_root(root);
  if (!fd) return std::unexpected(fd.error());
  UniqueFd current = std::move(*fd);
  for (const std::string& name : names) {
    if (mode == Levels::Ensure) {
      auto next = ensure_plain_directory(current.get(), name);
      if (!next) return std::unexpected(next.error());
      current = std::move(*next);
      continue;
    }
    auto next = open_plain_directory(current.get(), name);
    if (!next) {
      if (next.error() == ENOENT && mode == Levels::Probe) return std::nullopt;
      return storage_error();
    }
    current = std::move(*next);
  }
  return std::optional<UniqueFd>(std::move(current));
}

// A file's directory, opened, and its name in it.
struct FileSite {
  UniqueFd directory;
  std::string name;
};

// Locates `path` (below `root`) for a file operation: its directory levels
// opened per `mode`; nothing when Probe met a missing level.
MediaResult<std::optional<FileSite>> locate_file(const fs::path& root, const fs::path& path,
                                                 Levels mode) {
  auto relative = relative_under_root(root, path);
  if (!relative) return std::unexpected(relative.error());
  auto names = normal_components(*relative);
  if (!names) return std::unexpected(names.error());
  if (names->empty()) return storage_error();
  const std::string name = names->back();
  names->pop_back();
  auto directory = open_levels(root, *names, mode);
  if (!directory) return std::unexpected(directory.error());
  if (!*directory) return std::nullopt;
  return std::optional<FileSite>(FileSite{std::move(**directory), name});
}

// The entry's own metadata, never following a link; errno on failure.
std::expected<struct stat, int> stat_entry(const FileSite& site) {
  struct stat st{};
  if (::fstatat(site.directory.get(), site.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(errno);
  }
  return st;
}

std::uint64_t size_of(const struct stat& st) {
  return st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// The size of a regular file, nothing when it is missing.
MediaResult<std::optional<std::uint64_t>> probe_file(const FileSite& site) {
  auto st = stat_entry(site);
  if (!st) {
    if (st.error() == ENOENT) return std::nullopt;
    return storage_error();
  }
  if (!S_ISREG(st->st_mode)) return storage_error();
  return std::optional<std::uint64_t>(size_of(*st));
}

MediaResult<void> check_parent_of(const fs::path& path) {
  if (!path.has_parent_path() || path.parent_path() == path) return storage_error();
  return {};
}

}  // namespace

// ---- Pure path rules --------------------------------------------------------

MediaResult<std::vector<std::string>> normal_components(const fs::path& relative) {
  std::vector<std::string> names;
  if (relative.has_root_name() || relative.has_root_directory()) return storage_error();
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (!is_plain_name(name)) return storage_error();
    names.push_back(name);
  }
  return names;
}

MediaResult<fs::path> relative_under_root(const fs::path& root, const fs::path& path) {
  if (!root.is_absolute() || !path.is_absolute()) return storage_error();
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    // A trailing separator on the root adds an empty last element.
    if (r->empty() && std::next(r) == root.end()) break;
    if (p == path.end() || *p != *r) return storage_error();
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  if (auto names = normal_components(rest); !names) return std::unexpected(names.error());
  return rest;
}

MediaResult<fs::path> join_under_root(const fs::path& root, const fs::path& relative) {
  if (!root.is_absolute()) return storage_error();
  auto names = normal_components(relative);
  if (!names) return std::unexpected(names.error());
  fs::path joined = root;
  for (const std::string& name : *names) joined /= name;
  return joined;
}

std::optional<fs::path> object_relative_path(std::string_view object_hash,
                                             std::string_view extension) {
  if (object_hash.size() != 64 || !all_lower_hex(object_hash)) return std::nullopt;
  if (!is_object_extension(extension)) return std::nullopt;
  std::string file_name(object_hash);
  file_name += '.';
  file_name += extension;
  return fs::path(kObjectsDirectory) / std::string(object_hash.substr(0, 2)) / file_name;
}

bool is_temp_file_name(std::string_view name) {
  return name.size() == 32 + kTempFileSuffix.size() && name.ends_with(kTempFileSuffix) &&
         all_lower_hex(name.substr(0, 32));
}

std::string temp_file_name() {
  std::array<std::uint8_t, 16> bytes{};
  if (!crypto::random_bytes(bytes)) {
    // The system source is not expected to fail; the name only has to be
    // unlikely to be taken, since creation never opens an existing file.
    std::random_device device;
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(device());
  }
  return crypto::to_hex(bytes) + std::string(kTempFileSuffix);
}

// ---- The root and its directories --------------------------------------------

namespace {

// Absent or a real directory (the path's own metadata).
MediaResult<void> check_optional_directory(const fs::path& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {};
    return storage_error();
  }
  if (!S_ISDIR(st.st_mode)) return storage_error();
  return {};
}

}  // namespace

MediaResult<fs::path> prepare_cache_root(const fs::path& cache_root) {
  if (!cache_root.is_absolute()) return storage_error();
  if (auto parent = check_parent_of(cache_root); !parent) return std::unexpected(parent.error());
  const fs::path parent = cache_root.parent_path();
  if (auto checked = check_optional_directory(parent); !checked) return storage_error();
  if (auto checked = check_optional_directory(cache_root); !checked) return storage_error();

  // The nearest existing ancestor above the parent: the user's own folders,
  // which may be reached through a link and are resolved here once.
  if (parent.parent_path() == parent) return storage_error();
  fs::path ancestor = parent.parent_path();
  while (true) {
    struct stat st{};
    if (::lstat(ancestor.c_str(), &st) == 0) break;
    if (errno != ENOENT) return storage_error();
    if (ancestor.parent_path() == ancestor) return storage_error();
    ancestor = ancestor.parent_path();
  }
  char* resolved = ::realpath(ancestor.c_str(), nullptr);
  if (resolved == nullptr) return storage_error();
  const fs::path canonical_ancestor(resolved);
  ::free(resolved);
  struct stat st{};
  if (::lstat(canonical_ancestor.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return storage_error();
  }

  auto below = relative_under_root(ancestor, cache_root);
  if (!below) return std::unexpected(below.error());
  auto names = normal_components(*below);
  if (!names) return std::unexpected(names.error());
  auto opened = open_levels(canonical_ancestor, *names, Levels::Ensure);
  if (!opened) return std::unexpected(opened.error());
  return join_under_root(canonical_ancestor, *below);
}

MediaResult<fs::path> ensure_directory_chain(const fs::path& root, const fs::path& relative) {
  auto names = normal_components(relative);
  if (!names) return std::unexpected(names.error());
  auto opened = open_levels(root, *names, Levels::Ensure);
  if (!opened) return std::unexpected(opened.error());
  return join_under_root(root, relative);
}

MediaResult<fs::path> verify_directory_chain(const fs::path& root, const fs::path& relative) {
  auto names = normal_components(relative);
  if (!names) return std::unexpected(names.error());
  auto opened = open_levels(root, *names, Levels::Verify);
  if (!opened) return std::unexpected(opened.error());
  return join_under_root(root, relative);
}

MediaResult<bool> parent_directories_exist(const fs::path& root, const fs::path& path) {
  if (auto parent = check_parent_of(path); !parent) return std::unexpected(parent.error());
  auto relative = relative_under_root(root, path.parent_path());
  if (!relative) return std::unexpected(relative.error());
  auto names = normal_components(*relative);
  if (!names) return std::unexpected(names.error());
  auto opened = open_levels(root, *names, Levels::Probe);
  if (!opened) return std::unexpected(opened.error());
  return opened->has_value();
}

MediaResult<void> verify_parent_directories(const fs::path& root, const fs::path& path) {
  if (auto parent = check_parent_of(path); !parent) return std::unexpected(parent.error());
  auto relative = relative_under_root(root, path.parent_path());
  if (!relative) return std::unexpected(relative.error());
  auto verified = verify_directory_chain(root, *relative);
  if (!verified) return std::unexpected(verified.error());
  return {};
}

MediaResult<std::vector<std::string>> list_cache_directory(const fs::path& root,
                                                           const fs::path& relative) {
  auto names = normal_components(relative);
  if (!names) return std::unexpected(names.error());
  auto opened = open_levels(root, *names, Levels::Verify);
  if (!opened) return std::unexpected(opened.error());
  // The walk's descriptors are O_PATH; reading needs one opened for reading,
  // taken from the verified directory itself rather than by name.
  const int readable = ::openat((*opened)->get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0) return storage_error();
  DIR* dir = ::fdopendir(readable);
  if (dir == nullptr) {
    ::close(readable);
    return storage_error();
  }
  std::vector<std::string> entries;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      const int err = errno;
      ::closedir(dir);
      if (err != 0) return storage_error();
      return entries;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.emplace_back(name);
  }
}

// ---- Files ---------------------------------------------------------------------

MediaResult<std::uint64_t> check_cache_file(const fs::path& root, const fs::path& path) {
  auto site = locate_file(root, path, Levels::Verify);
  if (!site) return std::unexpected(site.error());
  auto st = stat_entry(**site);
  if (!st || !S_ISREG(st->st_mode)) return storage_error();
  return size_of(*st);
}

MediaResult<std::optional<std::uint64_t>> stat_cache_file(const fs::path& root,
                                                          const fs::path& relative) {
  auto path = join_under_root(root, relative);
  if (!path) return std::unexpected(path.error());
  auto site = locate_file(root, *path, Levels::Probe);
  if (!site) return std::unexpected(site.error());
  if (!*site) return std::nullopt;
  return probe_file(**site);
}

MediaResult<void> remove_cache_file(const fs::path& root, const fs::path& path) {
  auto relative = relative_under_root(root, path);
  if (!relative) return std::unexpected(relative.error());
  auto joined = join_under_root(root, *relative);
  if (!joined) return std::unexpected(joined.error());
  auto site = locate_file(root, *joined, Levels::Probe);
  if (!site) return std::unexpected(site.error());
  if (!*site) return {};
  auto size = probe_file(**site);
  if (!size) return std::unexpected(size.error());
  if (!*size) return {};
  if (::unlinkat((*site)->directory.get(), (*site)->name.c_str(), 0) != 0 && errno != ENOENT) {
    return storage_error();
  }
  return {};
}

MediaResult<void> check_temp_file(const fs::path& root, const fs::path& path) {
  auto relative = relative_under_root(root, path);
  if (!relative) return std::unexpected(relative.error());
  auto names = normal_components(*relative);
  if (!names) return std::unexpected(names.error());
  if (names->size() != 2 || (*names)[0] != kTempDirectory || !is_temp_file_name((*names)[1])) {
    return storage_error();
  }
  auto size = check_cache_file(root, path);
  if (!size) return std::unexpected(size.error());
  return {};
}

MediaResult<TempFile> create_temp_file(const fs::path& root, const fs::path& temp_path) {
  auto relative = relative_under_root(root, temp_path);
  if (!relative) return std::unexpected(relative.error());
  auto names = normal_components(*relative);
  if (!names) return std::unexpected(names.error());
  if (names->size() != 2 || (*names)[0] != kTempDirectory || !is_temp_file_name((*names)[1])) {
    return storage_error();
  }
  auto site = locate_file(root, temp_path, Levels::Verify);
  if (!site) return std::unexpected(site.error());
  UniqueFd fd(::openat((*site)->directory.get(), (*site)->name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (!fd.valid()) return storage_error();
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return storage_error();
  return TempFile{std::move(fd), temp_path};
}

MediaResult<std::optional<ObjectFile>> stat_object_file(const fs::path& cache_root,
                                                        std::string_view object_hash,
                                                        std::string_view extension) {
  auto root = prepare_cache_root(cache_root);
  if (!root) return std::unexpected(root.error());
  const auto relative = object_relative_path(object_hash, extension);
  if (!relative) return storage_error();
  auto size = stat_cache_file(*root, *relative);
  if (!size) return std::unexpected(size.error());
  if (!*size) return std::nullopt;
  auto path = join_under_root(*root, *relative);
  if (!path) return std::unexpected(path.error());
  return std::optional<ObjectFile>(ObjectFile{std::move(*path), **size});
}

namespace {

// "<64 lowercase hex>.<extension>" whose first two digits are `directory`.
bool is_object_file_name(std::string_view directory, std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view hash = name.substr(0, dot);
  return hash.size() == 64 && all_lower_hex(hash) && is_object_extension(name.substr(dot + 1)) &&
         hash.substr(0, 2) == directory;
}

bool is_object_directory_name(std::string_view name) {
  return name.size() == 2 && all_lower_hex(name);
}

// The directory `name` in `parent`, opened for reading in one step that
// refuses a link (O_NOFOLLOW) and anything but a directory (O_DIRECTORY);
// the descriptor is checked to be a directory once more.
MediaResult<UniqueFd> open_readable_directory(int parent, const char* name) {
  UniqueFd fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return storage_error();
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) return storage_error();
  return fd;
}

// The names in an opened directory, read with getdents64 straight into the
// caller's buffer. The listing reads every object directory twice per
// storing phase, and opendir's stream would add an allocation and three
// system calls (two descriptor checks and a flag change) to each.
class EntryReader {
 public:
  EntryReader(int fd, std::span<char> buffer) : fd_(fd), buffer_(buffer) {}

  // The next name other than "." and ".."; null at the end.
  MediaResult<const char*> next() {
    while (true) {
      if (offset_ >= filled_) {
        const ssize_t got = ::getdents64(fd_, buffer_.data(), buffer_.size());
        if (got < 0) return storage_error();
        if (got == 0) return nullptr;
        filled_ = static_cast<std::size_t>(got);
        offset_ = 0;
      }
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer_.data() + offset_);
      offset_ += entry->d_reclen;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return entry->d_name;
    }
  }

 private:
  int fd_;
  std::span<char> buffer_;
  std::size_t filled_ = 0;
  std::size_t offset_ = 0;
};

// Room for a few hundred names per call; a larger directory takes more
// calls. Aligned for the records getdents64 writes into it.
struct alignas(alignof(struct dirent64)) EntryBuffer {
  char bytes[32 * 1024];
};

}  // namespace

MediaResult<std::vector<StoredObjectFile>> list_object_files(const fs::path& root) {
  const std::string objects_name(kObjectsDirectory);
  auto parent = open_root(root);
  if (!parent) return std::unexpected(parent.error());
  auto objects = open_readable_directory(parent->get(), objects_name.c_str());
  if (!objects) return std::unexpected(objects.error());

  // One buffer for "objects", one reused for each of its directories.
  const auto buffers = std::make_unique_for_overwrite<EntryBuffer[]>(2);
  EntryReader directories(objects->get(), buffers[0].bytes);
  std::vector<StoredObjectFile> listed;
  while (true) {
    auto entry = directories.next();
    if (!entry) return std::unexpected(entry.error());
    if (*entry == nullptr) return listed;
    const std::string directory(*entry);
    if (!is_object_directory_name(directory)) continue;
    auto files_fd = open_readable_directory(objects->get(), directory.c_str());
    if (!files_fd) return std::unexpected(files_fd.error());
    EntryReader files(files_fd->get(), buffers[1].bytes);
    while (true) {
      auto file = files.next();
      if (!file) return std::unexpected(file.error());
      if (*file == nullptr) break;
      const std::string_view name = *file;
      if (!is_object_file_name(directory, name)) continue;
      struct stat st{};
      if (::fstatat(files_fd->get(), *file, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(st.st_mode)) {
        return storage_error();
      }
      const std::size_t dot = name.find('.');
      listed.push_back(StoredObjectFile{std::string(name.substr(0, dot)),
                                        std::string(name.substr(dot + 1)), size_of(st)});
    }
  }
}

MediaResult<void> remove_object_file(const fs::path& cache_root, std::string_view object_hash,
                                     std::string_view extension) {
  auto root = prepare_cache_root(cache_root);
  if (!root) return std::unexpected(root.error());
  const auto relative = object_relative_path(object_hash, extension);
  if (!relative) return storage_error();
  auto path = join_under_root(*root, *relative);
  if (!path) return std::unexpected(path.error());
  return remove_cache_file(*root, *path);
}

MediaResult<void> remove_temp_file(const fs::path& cache_root, const fs::path& temp_path) {
  auto root = prepare_cache_root(cache_root);
  if (!root) return std::unexpected(root.error());
  if (auto checked = check_temp_file(*root, temp_path); !checked) return checked;
  return remove_cache_file(*root, temp_path);
}

namespace {

// Renames the temporary file onto the object's name, which must still be
// free: RENAME_NOREPLACE makes that check and the move one step, so an
// object stored by another writer in between is never overwritten.
MediaResult<void> move_into_place(const fs::path& root, const fs::path& temp_path,
                                  const fs::path& object_path) {
  auto temp_relative = relative_under_root(root, temp_path);
  if (!temp_relative) return std::unexpected(temp_relative.error());
  auto object_relative = relative_under_root(root, object_path);
  if (!object_relative) return std::unexpected(object_relative.error());
  auto temp_joined = join_under_root(root, *temp_relative);
  auto object_joined = join_under_root(root, *object_relative);
  if (!temp_joined || !object_joined) return storage_error();

  auto from = locate_file(root, *temp_joined, Levels::Verify);
  if (!from) return std::unexpected(from.error());
  auto to = locate_file(root, *object_joined, Levels::Verify);
  if (!to) return std::unexpected(to.error());
  auto temp_stat = stat_entry(**from);
  if (!temp_stat || !S_ISREG(temp_stat->st_mode)) return storage_error();
  auto object_stat = stat_entry(**to);
  if (object_stat || object_stat.error() != ENOENT) return storage_error();
  if (::renameat2((*from)->directory.get(), (*from)->name.c_str(), (*to)->directory.get(),
                  (*to)->name.c_str(), RENAME_NOREPLACE) != 0) {
    return storage_error();
  }
  auto placed = check_cache_file(root, *object_joined);
  if (!placed) return std::unexpected(placed.error());
  return {};
}

}  // namespace

MediaResult<fs::path> promote_temp_file(const fs::path& cache_root, const DownloadedImage& image) {
  auto root = prepare_cache_root(cache_root);
  if (!root) return std::unexpected(root.error());
  const auto relative = object_relative_path(image.object_hash, image.extension);
  if (!relative) return std::unexpected(MediaCacheErrorKind::Internal);
  if (auto chain = ensure_directory_chain(*root, relative->parent_path()); !chain) {
    return std::unexpected(chain.error());
  }
  auto object_path = join_under_root(*root, *relative);
  if (!object_path) return std::unexpected(object_path.error());
  if (auto checked = check_temp_file(*root, image.temp_path); !checked) {
    return std::unexpected(checked.error());
  }

  auto existing = stat_cache_file(*root, *relative);
  if (!existing) return std::unexpected(existing.error());
  if (*existing && **existing == image.byte_length) {
    // The same bytes are already stored (objects are named by their hash).
    if (auto removed = remove_cache_file(*root, image.temp_path); !removed) {
      return std::unexpected(removed.error());
    }
    return *object_path;
  }
  if (*existing) {
    // Named by this hash but of another size: not these bytes; replace it.
    if (auto removed = remove_cache_file(*root, *object_path); !removed) {
      return std::unexpected(removed.error());
    }
  }

  if (move_into_place(*root, image.temp_path, *object_path)) return *object_path;

  // Another writer (another process on the same tree) may have stored the
  // same object between the checks and the move.
  auto after = stat_cache_file(*root, *relative);
  if (after && *after && **after == image.byte_length) {
    if (auto removed = remove_cache_file(*root, image.temp_path); !removed) {
      return std::unexpected(removed.error());
    }
    return *object_path;
  }
  return storage_error();
}

}  // namespace qv::media_cache
