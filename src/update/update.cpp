#include "update/update.h"

#include <unistd.h>

#include <array>

namespace qv::update {

namespace {

constexpr std::array<std::string_view, kUpdateErrorKinds + 1> kCodeTexts = {
#define QV_UPDATE_ERROR(name, text) text,
#include "update/update_error_codes.def"
#undef QV_UPDATE_ERROR
    "success",
};

constexpr std::array<std::string_view, 7> kPhaseTexts = {
    "ready", "queued", "installing", "awaiting_health", "healthy", "rolled_back", "failed",
};

// The running build. The version must stay equal to the package version of
// the application configuration (a test compares them). Local builds carry
// no build number; only a release pipeline would stamp one.
constexpr std::string_view kVersion = "0.4.2";
constexpr std::string_view kPlatform = "linux";
#if defined(__x86_64__)
constexpr std::string_view kArchitecture = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view kArchitecture = "aarch64";
#else
constexpr std::string_view kArchitecture = "unknown";
#endif
constexpr std::string_view kPackageType = "unpackaged";
constexpr std::string_view kChannel = "development";

constexpr std::unexpected<UpdateErrorCode> kNoTrust{UpdateErrorCode::TrustNotConfigured};
constexpr std::unexpected<UpdateErrorCode> kNoBackend{UpdateErrorCode::UnsupportedTarget};

}  // namespace

std::string_view update_error_code_string(UpdateErrorCode code) noexcept {
  const auto index = static_cast<std::size_t>(code);
  return index < kCodeTexts.size() ? kCodeTexts[index] : std::string_view{};
}

std::string_view update_phase_string(UpdatePhase phase) noexcept {
  const auto index = static_cast<std::size_t>(phase);
  return index < kPhaseTexts.size() ? kPhaseTexts[index] : std::string_view{};
}

OwnedFile::~OwnedFile() { close(); }

OwnedFile& OwnedFile::operator=(OwnedFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void OwnedFile::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

UpdateResult<Trust> parse_trust_policy() {
  // No release key, download base or publisher is built in.
  return Trust{};
}

InstalledIdentity installed_identity() {
  return InstalledIdentity{
      .version = std::string(kVersion),
      .build = std::nullopt,
      .platform = std::string(kPlatform),
      .architecture = std::string(kArchitecture),
      .package_type = std::string(kPackageType),
      .channel = std::string(kChannel),
  };
}

UpdateResult<void> check_update_support(const InstalledIdentity&, const Trust& trust) {
  if (!trust.usable()) return kNoTrust;
  return kNoBackend;
}

bool install_policy_allows() noexcept { return false; }

UpdateResult<std::filesystem::path> update_root_from_env() { return kNoBackend; }

UpdateResult<OwnedFile> acquire_update_operation_lock(const std::filesystem::path&) {
  return kNoBackend;
}

UpdateResult<std::optional<Pending>> read_pending_update(const std::filesystem::path&,
                                                         const Trust&) {
  return kNoTrust;
}

UpdateResult<void> write_pending_update(const std::filesystem::path&, const Pending&) {
  return kNoBackend;
}

UpdateResult<void> find_installed_app(const std::filesystem::path&, const Pending&, const Trust&) {
  return kNoTrust;
}

UpdateResult<OwnedFile> verify_staged_payload(const std::filesystem::path&, const Pending&,
                                              const Trust&) {
  return kNoTrust;
}

UpdateResult<void> check_install_disk_space(std::uint64_t) { return kNoBackend; }

UpdateResult<void> run_update_helper_install(const std::filesystem::path&, Pending&, const Trust&) {
  return kNoTrust;
}

UpdateResult<void> restore_previous_app(const std::filesystem::path&, Pending&, const Trust&) {
  return kNoTrust;
}

UpdateResult<void> set_recovery_run_value(const std::filesystem::path&, const Pending&, bool) {
  return kNoBackend;
}

UpdateResult<std::filesystem::path> install_directory() { return kNoBackend; }

}  // namespace qv::update
