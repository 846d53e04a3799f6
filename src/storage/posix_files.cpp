#include "storage/posix_files.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

namespace qv::storage::detail {

std::expected<std::vector<std::string>, int> list_directory(int dir_fd, std::size_t max_names) {
  // fdopendir takes ownership of its descriptor, so it gets a fresh one for
  // the same directory; reading through it leaves `dir_fd` untouched.
  const int own = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) return std::unexpected(errno);
  DIR* dir = ::fdopendir(own);
  if (dir == nullptr) {
    const int err = errno;
    ::close(own);
    return std::unexpected(err);
  }
  std::vector<std::string> names;
  int err = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      err = errno;
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
    if (names.size() > max_names) break;
  }
  ::closedir(dir);
  if (err != 0) return std::unexpected(err);
  return names;
}

std::expected<struct stat, int> stat_at_no_follow(int dir_fd, const std::string& name) {
  struct stat st{};
  if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
  return st;
}

}  // namespace qv::storage::detail
