#pragma once
// Test helpers for file-system cases: makers for files of a given size,
// folders, symbolic links, FIFOs and sockets. The temporary folder they are
// made in comes from the shared TempDir.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace qv::test {

// A file of `size` bytes (sparse), its folders created as needed.
inline bool make_file(const std::filesystem::path& path, std::uint64_t size = 0) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  { std::ofstream out(path, std::ios::binary); if (!out) return false; }
  return ::truncate(path.c_str(), static_cast<off_t>(size)) == 0;
}

inline bool make_dir(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return !ec;
}

inline bool make_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_directories(link.parent_path(), ec);
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

inline bool make_fifo(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  return ::mkfifo(path.c_str(), 0600) == 0;
}

// A socket bound at a short temporary name and moved into place, since a
// socket address holds at most 107 bytes of path.
inline bool make_socket(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  const TempDir scratch("/tmp");
  if (scratch.path().empty()) return false;
  const std::string short_path = (scratch.path() / "s").string();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, short_path.c_str(), sizeof address.sun_path - 1);
  const bool ok = fd >= 0 &&
                  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                  ::rename(short_path.c_str(), path.c_str()) == 0;
  if (fd >= 0) ::close(fd);
  return ok;
}

}  // namespace qv::test
