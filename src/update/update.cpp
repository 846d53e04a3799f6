/*
 * Looks up the fixed texts of error codes and phases in tables indexed by the enum value, and
 * closes or moves the descriptor that an OwnedFile holds.
 */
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

// In the order of UpdatePhase, whose value is the index: Healthy is 4 and gives "healthy".
constexpr std::array<std::string_view, 7> kPhaseTexts = {
    "ready", "queued", "installing", "awaiting_health", "healthy", "rolled_back", "failed",
};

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
    // The source is left at -1, so its destructor cannot close the descriptor that now belongs
    // here.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void OwnedFile::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace qv::update
