#pragma once
// Self-update: the codes, phases and small types every part of the updater
// shares. The identity of the running build, the trust settings and the
// install policy are in trust.h; the state files and folders in
// state_files.h and update_folders.h; the helper process in helper_install.h
// and handoff.h.
//
// Pure functions and plain data; callable from any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::update {

enum class UpdateErrorCode : std::uint8_t {
#define QV_UPDATE_ERROR(name, text) name,
#include "update/update_error_codes.def"
#undef QV_UPDATE_ERROR
  Success,  // the value after the last failure kind
};

inline constexpr std::size_t kUpdateErrorKinds = static_cast<std::size_t>(UpdateErrorCode::Success);

// "unsupported_target" ... "recovery_required"; "success" for Success.
std::string_view update_error_code_string(UpdateErrorCode code) noexcept;

template <typename T>
using UpdateResult = std::expected<T, UpdateErrorCode>;

enum class UpdatePhase : std::uint8_t {
  Ready,
  Queued,
  Installing,
  AwaitingHealth,
  Healthy,
  RolledBack,
  Failed,
};

std::string_view update_phase_string(UpdatePhase phase) noexcept;  // "awaiting_health", ...

// Two identities are the same build only when all six fields are equal; an
// absent build number equals only an absent one.
struct InstalledIdentity {
  std::string version;
  std::optional<std::uint64_t> build;
  std::string platform;
  std::string architecture;
  std::string package_type;
  std::string channel;

  bool operator==(const InstalledIdentity&) const = default;
};

// An open file descriptor, closed when this is destroyed: the held update
// operation lock (released by closing), an opened folder or the opened,
// verified package.
class OwnedFile {
 public:
  OwnedFile() noexcept = default;
  explicit OwnedFile(int fd) noexcept : fd_(fd) {}
  ~OwnedFile();
  OwnedFile(OwnedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFile& operator=(OwnedFile&& other) noexcept;
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;

  int fd() const noexcept { return fd_; }
  void close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace qv::update
