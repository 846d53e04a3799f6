#include "update/tree_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace qv::update::disk {

namespace {

constexpr std::unexpected<UpdateErrorCode> kRecovery{UpdateErrorCode::RecoveryRequired};
constexpr std::unexpected<UpdateErrorCode> kDiskError{UpdateErrorCode::DiskError};
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A child's exit status for a code: 0 is success, kCodeBase + index a code.
constexpr int kCodeBase = 10;

struct ArchiveCloser {
  void operator()(archive* a) const noexcept { archive_read_free(a); }
};

// The components of an entry name, "." and empty ones dropped (so "./a//b"
// is a/b and "./" the target itself); nothing for an absolute name or one
// with "..".
std::optional<std::vector<std::string>> entry_components(const char* raw) {
  if (raw == nullptr) return std::nullopt;
  const std::string_view name(raw);
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

class Unpacker {
 public:
  explicit Unpacker(int root_fd) : root_fd_(root_fd) {}

  UpdateResult<void> entry(archive* a, archive_entry* e) {
    if (archive_entry_hardlink(e) != nullptr || archive_entry_symlink(e) != nullptr) {
      return kRecovery;
    }
    const auto type = archive_entry_filetype(e);
    if (type != AE_IFREG && type != AE_IFDIR) return kRecovery;
    auto parts = entry_components(archive_entry_pathname(e));
    if (!parts) return kRecovery;
    if (parts->empty()) {
      // The target folder itself ("./"), counted already.
      return type == AE_IFDIR ? UpdateResult<void>{} : kRecovery;
    }
    const mode_t mode = static_cast<mode_t>(archive_entry_perm(e)) & 0777;

    const std::string leaf = parts->back();
    parts->pop_back();
    OwnedFile held;
    int dir = root_fd_;
    for (const std::string& part : *parts) {
      auto next = open_or_create_dir(dir, part, 0700);
      if (!next) return std::unexpected(next.error());
      held = std::move(*next);
      dir = held.fd();
    }

    if (type == AE_IFDIR) {
      auto made = open_or_create_dir(dir, leaf, mode | 0700);
      if (!made) return std::unexpected(made.error());
      // Set again: an earlier file entry may have made it implicitly.
      if (::fchmod(made->fd(), mode | 0700) != 0) return kRecovery;
      return {};
    }
    if (auto counted = count_entry(); !counted) return counted;
    // A sparse entry's holes are not data: it would come out shorter than its
    // size and escape the size limit. Our packages never hold one.
    if (archive_entry_sparse_count(e) > 0) return kRecovery;
    if (archive_entry_size_is_set(e) && archive_entry_size(e) > 0 &&
        static_cast<std::uint64_t>(archive_entry_size(e)) > kMaxUnpackBytes - bytes_) {
      return kDiskError;
    }
    OwnedFile file{
        ::openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (file.fd() < 0) return kRecovery;
    const std::uint64_t before = bytes_;
    if (auto written = write_data(a, file.fd()); !written) return written;
    // Every byte of the file is data of the entry, and no more.
    if (archive_entry_size_is_set(e) &&
        bytes_ - before != static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(e), 0))) {
      return kRecovery;
    }
    if (::fchmod(file.fd(), mode) != 0) return kRecovery;
    return {};
  }

  // One flush of the file system for all files and folders made: the same
  // guarantee as flushing each, without a disk round trip per entry.
  UpdateResult<void> flush() {
    if (::syncfs(root_fd_) != 0) return kRecovery;
    return {};
  }

 private:
  UpdateResult<void> count_entry() {
    if (++entries_ > kMaxUnpackEntries) return kDiskError;
    return {};
  }

  UpdateResult<OwnedFile> open_or_create_dir(int parent, const std::string& name, mode_t mode) {
    if (::mkdirat(parent, name.c_str(), mode) == 0) {
      if (auto counted = count_entry(); !counted) return std::unexpected(counted.error());
    } else if (errno != EEXIST) {
      return kRecovery;
    }
    // O_NOFOLLOW | O_DIRECTORY: an existing file or link of that name fails.
    OwnedFile fd{::openat(parent, name.c_str(), kDirFlags)};
    if (fd.fd() < 0) return kRecovery;
    return fd;
  }

  UpdateResult<void> write_data(archive* a, int fd) {
    for (;;) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int rc = archive_read_data_block(a, &block, &size, &offset);
      if (rc == ARCHIVE_EOF) return {};
      if (rc != ARCHIVE_OK || offset < 0) return kRecovery;
      if (size > kMaxUnpackBytes - bytes_) return kDiskError;
      bytes_ += size;
      const char* data = static_cast<const char*>(block);
      auto at = static_cast<off_t>(offset);
      while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, at);
        if (n < 0) {
          if (errno == EINTR) continue;
          return kRecovery;
        }
        data += n;
        at += n;
        size -= static_cast<std::size_t>(n);
      }
    }
  }

  int root_fd_;
  std::uint64_t entries_ = 1;  // the target folder
  std::uint64_t bytes_ = 0;
};

UpdateResult<void> unpack_into(archive* a, int root_fd) {
  Unpacker unpacker(root_fd);
  bool first = true;
  for (;;) {
    archive_entry* e = nullptr;
    const int rc = archive_read_next_header(a, &e);
    if (first) {
      // zstd alone: a plain or otherwise compressed tar is not a package.
      if (archive_filter_count(a) != 2 || archive_filter_code(a, 0) != ARCHIVE_FILTER_ZSTD) {
        return kRecovery;
      }
      first = false;
    }
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return kRecovery;
    if (auto done = unpacker.entry(a, e); !done) return done;
  }
  return unpacker.flush();
}

UpdateErrorCode code_from_status(int status) {
  if (!WIFEXITED(status)) return UpdateErrorCode::RecoveryRequired;
  const int code = WEXITSTATUS(status);
  if (code == 0) return UpdateErrorCode::Success;
  if (code >= kCodeBase && code < kCodeBase + static_cast<int>(kUpdateErrorKinds)) {
    return static_cast<UpdateErrorCode>(code - kCodeBase);
  }
  return UpdateErrorCode::RecoveryRequired;
}

// Reaps `pid` if it ended; its status then.
std::optional<int> try_reap(pid_t pid) {
  int status = 0;
  const pid_t rc = ::waitpid(pid, &status, WNOHANG);
  if (rc == pid) return status;
  if (rc < 0 && errno != EINTR) return W_EXITCODE(1, 0);  // gone: counts as failed
  return std::nullopt;
}

}  // namespace

UpdateResult<void> unpack_tree(int payload_fd, int parent_fd, const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return kRecovery;
  }
  if (::lseek(payload_fd, 0, SEEK_SET) < 0 && errno != ESPIPE) return kRecovery;
  if (::mkdirat(parent_fd, name.c_str(), 0700) != 0) return kRecovery;
  OwnedFile root{::openat(parent_fd, name.c_str(), kDirFlags)};
  if (root.fd() < 0) return kRecovery;

  std::unique_ptr<archive, ArchiveCloser> a(archive_read_new());
  if (!a) return kRecovery;
  if (archive_read_support_filter_zstd(a.get()) != ARCHIVE_OK ||
      archive_read_support_format_tar(a.get()) != ARCHIVE_OK) {
    return kRecovery;
  }
  if (archive_read_open_fd(a.get(), payload_fd, 64 * 1024) != ARCHIVE_OK) return kRecovery;
  if (auto done = unpack_into(a.get(), root.fd()); !done) return done;
  if (archive_read_close(a.get()) != ARCHIVE_OK) return kRecovery;
  if (::fsync(parent_fd) != 0) return kRecovery;
  return {};
}

bool remove_tree_at(int parent_fd, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(parent_fd, name.c_str(), 0) == 0;
  // Made writable first so a read-only folder from a package can be emptied.
  const int fd = ::openat(parent_fd, name.c_str(), kDirFlags);
  if (fd < 0) return false;
  (void)::fchmod(fd, (st.st_mode & 0777) | 0700);
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    ::close(fd);
    return false;
  }
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(listing)) {
    const std::string_view entry(d->d_name);
    if (entry != "." && entry != "..") names.emplace_back(entry);
  }
  bool ok = true;
  for (const std::string& child : names) ok = remove_tree_at(::dirfd(listing), child) && ok;
  ::closedir(listing);
  return ok && ::unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0;
}

UpdateResult<void> run_unpack_child(int payload_fd, int parent_fd, const std::string& name,
                                    const UnpackLimits& limits) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return kRecovery;
  if (child == 0) {
    // Dies with the helper: a killed helper leaves no unpack running on.
    ::setpgid(0, 0);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
      ::_exit(kCodeBase + static_cast<int>(UpdateErrorCode::RecoveryRequired));
    }
    const auto done = unpack_tree(payload_fd, parent_fd, name);
    ::_exit(done ? 0 : kCodeBase + static_cast<int>(done.error()));
  }
  // Also from this side, so the group exists before it may be killed.
  (void)::setpgid(child, child);

  using Clock = std::chrono::steady_clock;
  const auto started = Clock::now();
  while (Clock::now() - started < limits.time_limit) {
    if (auto status = try_reap(child)) {
      const UpdateErrorCode code = code_from_status(*status);
      if (code == UpdateErrorCode::Success) return {};
      return std::unexpected(code);
    }
    std::this_thread::sleep_for(limits.poll_interval);
  }
  (void)::kill(-child, SIGKILL);
  (void)::kill(child, SIGKILL);
  const auto killed = Clock::now();
  while (Clock::now() - killed < limits.stop_grace) {
    if (try_reap(child)) return kRecovery;  // stopped by force: never a success
    std::this_thread::sleep_for(limits.poll_interval);
  }
  return std::unexpected(UpdateErrorCode::Busy);
}

}  // namespace qv::update::disk
