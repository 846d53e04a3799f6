#pragma once
// Small POSIX helpers shared by the storage library's file-system code (the
// path guards, the account directory retire, the storage usage walk). Every
// helper here works relative to an open directory descriptor and never
// follows a symbolic link in the final component. Internal to src/storage.
//
// Callable from any thread.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace qv::storage::detail {

// The names in the directory open as `dir_fd` ("." and ".." left out), or
// errno. `dir_fd` stays open and unchanged. When `max_names` is exceeded the
// reading stops with the names so far plus one, so the caller can tell.
std::expected<std::vector<std::string>, int> list_directory(int dir_fd,
                                                            std::size_t max_names = SIZE_MAX);

// fstatat without following a link in the final component; errno on failure.
std::expected<struct stat, int> stat_at_no_follow(int dir_fd, const std::string& name);

}  // namespace qv::storage::detail
