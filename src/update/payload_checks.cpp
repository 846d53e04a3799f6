#include "update/payload_checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <limits>

#include "core/crypto.h"
#include "core/text.h"
#include "update/update_folders.h"

namespace qv::update::disk {

namespace {

namespace fs = std::filesystem;

constexpr std::unexpected<UpdateErrorCode> kDiskError{UpdateErrorCode::DiskError};
constexpr std::unexpected<UpdateErrorCode> kRecovery{UpdateErrorCode::RecoveryRequired};
constexpr std::unexpected<UpdateErrorCode> kVerification{UpdateErrorCode::VerificationFailed};
constexpr std::unexpected<UpdateErrorCode> kNotInstalled{
    UpdateErrorCode::AutomaticInstallUnavailable};

constexpr std::size_t kBlockBytes = 64 * 1024;
constexpr std::size_t kMaxEntryFileBytes = 65536;
constexpr std::string_view kRecoverFlag = "--quorvane-recover-update";

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > kU64Max - b ? kU64Max : a + b;
}

// `k` is a small positive factor.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t k) noexcept {
  return a > kU64Max / k ? kU64Max : a * k;
}

// The XDG configuration folder, as the desktop resolves it.
std::optional<fs::path> config_home_from_env() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
    return fs::path(xdg);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".config";
  }
  return std::nullopt;
}

// Names in a folder, without "." and "..", sorted; nullopt when it cannot
// be listed. `dirfd` stays open and owned by the caller.
std::optional<std::vector<std::string>> list_folder(int dirfd) {
  const int copy = ::dup(dirfd);
  if (copy < 0) return std::nullopt;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const bool failed = errno != 0;
  ::closedir(dir);
  if (failed) return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

UpdateResult<void> scan_at(int parent, const std::string& name, std::uint64_t& entries,
                           std::uint64_t& bytes) {
  struct stat st{};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kRecovery;
  if (S_ISLNK(st.st_mode)) return kRecovery;
  if (++entries > kMaxInstallTreeEntries) return kDiskError;
  if (S_ISREG(st.st_mode)) {
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > kMaxInstallTreeBytes || bytes > kMaxInstallTreeBytes - size) return kDiskError;
    bytes += size;
    return {};
  }
  if (!S_ISDIR(st.st_mode)) return kRecovery;
  OwnedFile dir{::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (dir.fd() < 0) return kRecovery;
  auto names = list_folder(dir.fd());
  if (!names) return kRecovery;
  for (const auto& child : *names) {
    if (auto ok = scan_at(dir.fd(), child, entries, bytes); !ok) return ok;
  }
  return {};
}

// Opens the folder holding `path` through the no-link walk; `missing` is the
// code for a folder that does not exist.
UpdateResult<OwnedFile> open_parent(const fs::path& path, UpdateErrorCode missing) {
  if (!path.has_parent_path() || !path.has_filename()) return std::unexpected(missing);
  auto dir = open_existing_update_dir(path.parent_path());
  if (!dir) return std::unexpected(dir.error());
  if (!*dir) return std::unexpected(missing);
  return std::move(**dir);
}

bool copy_bytes(int from, int to) {
  std::array<char, kBlockBytes> block{};
  for (;;) {
    const ssize_t n = ::read(from, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    std::string_view rest(block.data(), static_cast<std::size_t>(n));
    while (!rest.empty()) {
      const ssize_t w = ::write(to, rest.data(), rest.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      rest.remove_prefix(static_cast<std::size_t>(w));
    }
  }
}

// Copies the contents of the open folder `from` into the open, empty folder
// `to`.
UpdateResult<void> copy_folder_contents(int from, int to) {
  auto names = list_folder(from);
  if (!names) return kRecovery;
  for (const auto& name : *names) {
    struct stat st{};
    if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kRecovery;
    if (S_ISLNK(st.st_mode)) return kRecovery;
    // Executables must stay executable, or a restored build cannot start.
    const mode_t mode = st.st_mode & 0777;
    if (S_ISDIR(st.st_mode)) {
      if (::mkdirat(to, name.c_str(), 0700) != 0) return kRecovery;
      OwnedFile src{::openat(from, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
      OwnedFile dst{::openat(to, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
      if (src.fd() < 0 || dst.fd() < 0) return kRecovery;
      if (auto ok = copy_folder_contents(src.fd(), dst.fd()); !ok) return ok;
      if (::fchmod(dst.fd(), mode) != 0 || ::fsync(dst.fd()) != 0) return kRecovery;
    } else if (S_ISREG(st.st_mode)) {
      OwnedFile src{::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
      if (src.fd() < 0) return kRecovery;
      struct stat opened{};
      if (::fstat(src.fd(), &opened) != 0 || !S_ISREG(opened.st_mode)) return kRecovery;
      OwnedFile dst{::openat(to, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             0600)};
      if (dst.fd() < 0) return kRecovery;
      if (!copy_bytes(src.fd(), dst.fd()) || ::fchmod(dst.fd(), mode) != 0 ||
          ::fsync(dst.fd()) != 0) {
        return kRecovery;
      }
    } else {
      return kRecovery;
    }
  }
  return {};
}

bool safe_entry_text(std::string_view text) {
  return text::is_valid_utf8(text) && !text::has_control(text);
}

// The desktop entry's "[Desktop Entry]" group: key=value lines, the value
// unescaped. Lines of other groups, comments and blank lines are skipped.
std::map<std::string, std::string> parse_desktop_entry(std::string_view text) {
  std::map<std::string, std::string> keys;
  bool in_group = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_group) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    std::string_view raw = line.substr(eq + 1);
    while (!raw.empty() && raw.front() == ' ') raw.remove_prefix(1);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        const char c = raw[++i];
        value.push_back(c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c);
      } else {
        value.push_back(raw[i]);
      }
    }
    keys.try_emplace(std::string(key), std::move(value));  // the first wins
  }
  return keys;
}

UpdateResult<fs::path> registration_folder() {
  auto data = local_data_dir();
  if (!data) return data;
  return *data / "applications";
}

}  // namespace

UpdateResult<OwnedFile> open_update_file(const fs::path& path) {
  if (!path.has_parent_path() || !path.has_filename()) return kRecovery;
  auto dir = open_update_dir(path.parent_path());
  if (!dir) return std::unexpected(dir.error());
  const std::string name = path.filename().string();
  struct stat st{};
  if (::fstatat(dir->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kDiskError;
  if (S_ISLNK(st.st_mode)) return kRecovery;
  // O_NONBLOCK: a FIFO under the name must not hang the opener.
  OwnedFile file{::openat(dir->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd() < 0) return kRecovery;
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return kRecovery;
  return file;
}

UpdateResult<std::string> file_sha256_hex(int fd) {
  // A file that is already too large is refused without reading it; the
  // count below still catches one that grows while it is read.
  struct stat st{};
  if (::fstat(fd, &st) != 0) return kRecovery;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxHashedFileBytes) return kVerification;
  if (::lseek(fd, 0, SEEK_SET) != 0) return kRecovery;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::array<unsigned char, kBlockBytes> block{};
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return kRecovery;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > kMaxHashedFileBytes) return kVerification;
    crypto_hash_sha256_update(&state, block.data(), static_cast<unsigned long long>(n));
  }
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  if (::lseek(fd, 0, SEEK_SET) != 0) return kRecovery;
  return crypto::to_hex(digest);
}

UpdateResult<OwnedFile> verify_staged_payload(const fs::path& root, const Pending& pending,
                                              const std::vector<TrustedKey>& keys) {
  if (auto ok = validate_pending_update(pending, keys); !ok) return std::unexpected(ok.error());
  auto highest = highest_healthy_build(root);
  if (!highest) return std::unexpected(highest.error());
  const SignedRelease& release = pending.manifest.release;
  // A correctly signed but older release (a replayed record) is never
  // installed.
  if (!pending.manifest.update_available || !pending.previous.build ||
      release.build_number <= *pending.previous.build ||
      (*highest && release.build_number <= **highest)) {
    return kVerification;
  }
  auto folder = operation_dir(root, pending.nonce);
  if (!folder) return std::unexpected(folder.error());
  auto file = open_update_file(*folder / std::string(kPayloadFileName));
  if (!file) return file;
  struct stat st{};
  if (::fstat(file->fd(), &st) != 0) return kRecovery;
  if (static_cast<std::uint64_t>(st.st_size) != release.byte_size) return kVerification;
  auto digest = file_sha256_hex(file->fd());
  if (!digest) return std::unexpected(digest.error());
  if (*digest != release.sha256) return kVerification;
  return file;
}

std::string desktop_exec_value(const fs::path& executable, std::string_view arguments) {
  const std::string path = executable.string();
  if (!safe_entry_text(path) || path.find_first_of("\"\\`$") != std::string::npos) return {};
  std::string out = "\"";
  for (const char c : path) {
    if (c == '%') out.push_back('%');  // a literal percent sign in Exec
    out.push_back(c);
  }
  out.push_back('"');
  if (!arguments.empty()) {
    out.push_back(' ');
    out.append(arguments);
  }
  return out;
}

UpdateResult<std::map<std::string, std::string>> read_app_registration() {
  auto folder = registration_folder();
  if (!folder) return kNotInstalled;
  auto dir = open_existing_update_dir(*folder);
  if (!dir || !*dir) return kNotInstalled;
  const std::string name(kRegistrationFileName);
  struct stat st{};
  if (::fstatat((*dir)->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode)) {
    return kNotInstalled;
  }
  OwnedFile file{
      ::openat((*dir)->fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd() < 0) return kNotInstalled;
  std::string text(kMaxEntryFileBytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(file.fd(), text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return kNotInstalled;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kMaxEntryFileBytes) return kNotInstalled;
  text.resize(got);
  if (!text::is_valid_utf8(text)) return kNotInstalled;
  return parse_desktop_entry(text);
}

UpdateResult<void> write_app_registration(const fs::path& install_dir, std::string_view version) {
  const std::string exec =
      desktop_exec_value(install_dir / std::string(kInstalledExecutableName));
  if (exec.empty() || !safe_entry_text(version) || version.find('\\') != std::string_view::npos) {
    return kRecovery;
  }
  auto folder = registration_folder();
  if (!folder) return kRecovery;
  std::string text = "[Desktop Entry]\nType=Application\nName=Quorvane\nExec=" + exec + "\n";
  text += std::string(kVersionKey) + "=" + std::string(version) + "\n";
  if (!replace_file(*folder, kRegistrationFileName, text, kMaxEntryFileBytes, 0644)) {
    return kRecovery;
  }
  return {};
}

UpdateResult<void> find_installed_app(const fs::path& root, const Pending& pending) {
  auto install = install_directory();
  if (!install) return std::unexpected(install.error());
  if (auto ok = ensure_update_dir(*install); !ok) return ok;
  auto folder = operation_dir(root, pending.nonce);
  if (!folder) return std::unexpected(folder.error());

  const fs::path executable = *install / std::string(kInstalledExecutableName);
  auto installed = open_update_file(executable);
  if (!installed) return std::unexpected(installed.error());
  auto helper = open_update_file(*folder / std::string(kHelperFileName));
  if (!helper) return std::unexpected(helper.error());
  auto installed_digest = file_sha256_hex(installed->fd());
  if (!installed_digest) return std::unexpected(installed_digest.error());
  auto helper_digest = file_sha256_hex(helper->fd());
  if (!helper_digest) return std::unexpected(helper_digest.error());
  if (*installed_digest != *helper_digest) return kVerification;

  auto registration = read_app_registration();
  if (!registration) return std::unexpected(registration.error());
  const auto exec = registration->find("Exec");
  const auto version = registration->find(std::string(kVersionKey));
  const std::string expected_exec = desktop_exec_value(executable);
  if (expected_exec.empty() || exec == registration->end() || exec->second != expected_exec ||
      version == registration->end() || version->second != pending.previous.version) {
    return kNotInstalled;
  }
  return {};
}

bool disk_space_sufficient(std::uint64_t available, std::uint64_t installer_size,
                           std::uint64_t tree_bytes) noexcept {
  const std::uint64_t needed =
      saturating_add(saturating_mul(installer_size, 2), saturating_mul(tree_bytes, 3));
  return available >= needed;
}

UpdateResult<void> check_install_disk_space(std::uint64_t installer_size) {
  auto install = install_directory();
  if (!install) return std::unexpected(install.error());
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  if (auto ok = scan_install_tree(*install, entries, bytes); !ok) return ok;
  auto data = local_data_dir();
  if (!data) return std::unexpected(data.error());
  struct statvfs vfs{};
  if (::statvfs(data->c_str(), &vfs) != 0) return kDiskError;
  const std::uint64_t available =
      saturating_mul(static_cast<std::uint64_t>(vfs.f_bavail),
                     std::max<std::uint64_t>(1, static_cast<std::uint64_t>(vfs.f_frsize)));
  if (!disk_space_sufficient(available, installer_size, bytes)) return kDiskError;
  return {};
}

UpdateResult<void> scan_install_tree(const fs::path& path, std::uint64_t& entries,
                                     std::uint64_t& bytes) {
  if (auto ok = refuse_reparse_point(path); !ok) return ok;
  auto parent = open_parent(path, UpdateErrorCode::DiskError);
  if (!parent) return std::unexpected(parent.error());
  return scan_at(parent->fd(), path.filename().string(), entries, bytes);
}

UpdateResult<void> copy_install_tree(const fs::path& source, const fs::path& target) {
  std::uint64_t entries = 0;
  std::uint64_t bytes = 0;
  if (auto ok = scan_install_tree(source, entries, bytes); !ok) return ok;
  auto src_parent = open_parent(source, UpdateErrorCode::RecoveryRequired);
  auto dst_parent = open_parent(target, UpdateErrorCode::RecoveryRequired);
  if (!src_parent || !dst_parent) return kRecovery;
  const std::string src_name = source.filename().string();
  const std::string dst_name = target.filename().string();
  struct stat st{};
  if (::fstatat(dst_parent->fd(), dst_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
      errno != ENOENT) {
    return kRecovery;  // present already, or cannot be tested
  }
  if (::fstatat(src_parent->fd(), src_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(st.st_mode)) {
    return kRecovery;
  }
  if (::mkdirat(dst_parent->fd(), dst_name.c_str(), 0700) != 0) return kRecovery;
  OwnedFile from{::openat(src_parent->fd(), src_name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  OwnedFile to{::openat(dst_parent->fd(), dst_name.c_str(),
                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  if (from.fd() < 0 || to.fd() < 0) return kRecovery;
  if (auto ok = copy_folder_contents(from.fd(), to.fd()); !ok) return ok;
  if (::fchmod(to.fd(), st.st_mode & 0777) != 0 || ::fsync(to.fd()) != 0 ||
      ::fsync(dst_parent->fd()) != 0) {
    return kRecovery;
  }
  return {};
}

UpdateResult<fs::path> recovery_entry_path() {
  auto config = config_home_from_env();
  if (!config) return kRecovery;
  return *config / "autostart" / std::string(kRecoveryEntryFileName);
}

UpdateResult<void> set_recovery_run_value(const fs::path& root, const Pending& pending,
                                          bool present) {
  auto entry = recovery_entry_path();
  if (!entry) return std::unexpected(entry.error());
  const fs::path folder = entry->parent_path();
  const std::string name = entry->filename().string();
  if (!present) {
    auto dir = open_existing_update_dir(folder);
    if (!dir) return kRecovery;
    if (!*dir) return {};
    if (::unlinkat((*dir)->fd(), name.c_str(), 0) != 0) {
      return errno == ENOENT ? UpdateResult<void>{} : kRecovery;
    }
    if (::fsync((*dir)->fd()) != 0) return kRecovery;
    return {};
  }
  auto op = operation_dir(root, pending.nonce);
  if (!op) return std::unexpected(op.error());
  // The nonce is 32 hexadecimal digits, a safe word on the command line.
  const std::string exec = desktop_exec_value(
      *op / std::string(kHelperFileName), std::string(kRecoverFlag) + " " + pending.nonce);
  if (exec.empty()) return kRecovery;
  const std::string text =
      "[Desktop Entry]\nType=Application\nName=Quorvane update recovery\nExec=" + exec +
      "\nNoDisplay=true\nX-GNOME-Autostart-enabled=true\n";
  if (!replace_file(folder, name, text, kMaxEntryFileBytes)) return kRecovery;
  return {};
}

}  // namespace qv::update::disk
