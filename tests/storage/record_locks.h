#pragma once
// Whether another process sees a record lock of this one on a file, for the
// tests that keep SQLite's locks in place while more connections open.
//
// Header-only.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace qv::test {

// Record locks belong to a process, so only a child can see this process's
// locks, and the child's own descriptor cannot drop them when it closes.
inline bool child_sees_our_lock(const std::filesystem::path& file) {
  const std::string path = file.string();
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) ::_exit(2);
    struct flock lock{};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;  // with l_start and l_len 0: the whole file
    if (::fcntl(fd, F_GETLK, &lock) != 0) ::_exit(3);
    ::_exit(lock.l_type != F_UNLCK && lock.l_pid == parent ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qv::test
