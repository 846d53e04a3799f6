#pragma once
// Self-update: the part the application shell needs today.
//
// This build carries no update trust keys, no download base and no publisher,
// so automatic update can never run: `check_update_support` answers
// trust_not_configured and `install_policy_allows` is false. The operations
// after that check (pending record, lock, installer, restore, ...) exist so
// the helper modes' step sequence is complete; in this build they are never
// reached, and each one answers a failure code without touching the disk
// (see "Unconfigured build" below). None of them pretends success.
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

// The update trust settings. Holds no key in this build.
struct Trust {
  std::vector<std::string> public_keys;  // release signing keys, base64
  std::string download_base;             // https origin of release files
  std::string publisher;                 // expected installer publisher

  // A key, a download base and a publisher are all needed before anything
  // downloaded could be trusted.
  bool usable() const noexcept {
    return !public_keys.empty() && !download_base.empty() && !publisher.empty();
  }
};

struct Release {
  std::string id;
  std::optional<std::uint64_t> build;
  std::uint64_t installer_size = 0;  // bytes; what the disk check asks room for
};

struct Manifest {
  Release release;
};

// The pending update record.
struct Pending {
  std::string nonce;  // the operation identifier
  InstalledIdentity previous;
  Manifest manifest;
  UpdatePhase phase = UpdatePhase::Ready;
};

// An open file descriptor, closed when this is destroyed: the held update
// operation lock (released by closing) or the opened, verified installer.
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

// ---- Checks that run in this build -------------------------------------

// The built-in trust settings (empty in this build).
UpdateResult<Trust> parse_trust_policy();

// The running build. Never fails.
InstalledIdentity installed_identity();

// Success only when automatic update can run for `identity` with `trust`:
// trust_not_configured while `trust` is not usable; unsupported_target for
// everything else, since this target has no installer backend.
UpdateResult<void> check_update_support(const InstalledIdentity& identity, const Trust& trust);

// Whether the built-in install policy allows automatic installation: false.
bool install_policy_allows() noexcept;

// ---- Unconfigured build -------------------------------------------------
// Operations of the helper modes. They are only reached after
// `check_update_support` succeeded, which it never does in this build. Each
// answers trust_not_configured when it takes trust settings and
// unsupported_target otherwise, and does nothing else.

UpdateResult<std::filesystem::path> update_root_from_env();
UpdateResult<OwnedFile> acquire_update_operation_lock(const std::filesystem::path& root);
// No record: an empty optional.
UpdateResult<std::optional<Pending>> read_pending_update(const std::filesystem::path& root,
                                                         const Trust& trust);
UpdateResult<void> write_pending_update(const std::filesystem::path& root, const Pending& pending);
UpdateResult<void> find_installed_app(const std::filesystem::path& root, const Pending& pending,
                                      const Trust& trust);
UpdateResult<OwnedFile> verify_staged_payload(const std::filesystem::path& root,
                                              const Pending& pending, const Trust& trust);
UpdateResult<void> check_install_disk_space(std::uint64_t bytes);
// May change `pending.phase`.
UpdateResult<void> run_update_helper_install(const std::filesystem::path& root, Pending& pending,
                                             const Trust& trust);
UpdateResult<void> restore_previous_app(const std::filesystem::path& root, Pending& pending,
                                        const Trust& trust);
// register_run false removes the recovery start-up registration.
UpdateResult<void> set_recovery_run_value(const std::filesystem::path& root, const Pending& pending,
                                          bool register_run);
UpdateResult<std::filesystem::path> install_directory();

}  // namespace qv::update
