#pragma once
// The updater's state files in the update root: pending.json (the staged
// update), device.json (this installation's update history), health.json
// (the report of a freshly installed build) and the update-operation.lock
// that serialises update operations across processes.
//
// Reads are strict: an unknown, repeated or missing member, a wrong type or
// an out-of-range number is recovery_required, as is a file above 262144
// bytes. Writes go through a new temporary file in the update root that is
// written, fsync'ed, renamed over the target, and then the folder is
// fsync'ed, so a crash leaves the old or the new record, never a mix, and a
// finished rename is not lost (a lost "installing" phase would lose the
// recovery). Every access first walks the update root without following
// links (update_folders.h).
//
// Functions only; callable from any thread. Concurrent writers are kept apart
// by the update lock; readers rely on the atomic replace.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "update/release_validation.h"
#include "update/trust.h"
#include "update/update.h"

namespace qv::update::disk {

inline constexpr std::size_t kMaxRecordBytes = 262144;

// pending.json.
struct Pending {
  std::uint8_t schema_version = 1;
  std::string nonce;  // operation id, 32 characters 0-9 a-f
  InstalledIdentity previous;  // the build that staged the update
  ReleaseManifest manifest;  // as validated when it was staged
  UpdatePhase phase = UpdatePhase::Ready;

  bool operator==(const Pending&) const = default;
};

// device.json. A missing file reads as {1, none, none}.
struct DeviceState {
  std::uint8_t schema_version = 1;
  std::optional<std::uint64_t> highest_healthy_build;  // 1 to 2^53-1
  std::optional<std::string> deferred_release;         // a release id

  bool operator==(const DeviceState&) const = default;
};

// health.json: [nonce, build].
struct HealthRecord {
  std::string nonce;
  std::uint64_t build = 0;
};

// ---- JSON forms ----------------------------------------------------------

// Compact texts, members in the order of the structs above.
std::string pending_to_json(const Pending& pending);
std::string device_state_to_json(const DeviceState& state);
std::string health_record_to_json(const HealthRecord& record);

// Strict readers; recovery_required for anything they refuse. The Pending and
// DeviceState readers take the object form or an array of the members in
// order. Range checks of device.json are part of the reader; the pending
// record's checks are `validate_pending_update`.
UpdateResult<Pending> pending_from_json(std::string_view text);
UpdateResult<DeviceState> device_state_from_json(std::string_view text);
UpdateResult<HealthRecord> health_record_from_json(std::string_view text);

// ---- Records ---------------------------------------------------------------

// Schema and nonce, the identity of `previous`, the full release validation
// against `previous` with `keys` (signature included; no keys:
// trust_not_configured), and a release strictly newer than `previous`.
UpdateResult<void> validate_pending_update(const Pending& pending,
                                           const std::vector<TrustedKey>& keys);

// No pending.json: an empty result.
UpdateResult<std::optional<Pending>> read_pending_update(const std::filesystem::path& root,
                                                         const std::vector<TrustedKey>& keys);
UpdateResult<void> write_pending_update(const std::filesystem::path& root, const Pending& pending);
// No pending.json is ok.
UpdateResult<void> remove_pending_update(const std::filesystem::path& root);

UpdateResult<DeviceState> read_device_state(const std::filesystem::path& root);
UpdateResult<void> write_device_state(const std::filesystem::path& root, const DeviceState& state);
UpdateResult<std::optional<std::uint64_t>> highest_healthy_build(const std::filesystem::path& root);
// False for a mandatory release without reading device.json.
UpdateResult<bool> is_release_deferred(const std::filesystem::path& root,
                                       const SignedRelease& release);

UpdateResult<void> write_health_record(const std::filesystem::path& root, std::string_view nonce,
                                       std::uint64_t build);
// True only when health.json exists and holds the pending nonce and the
// pending release's build number.
UpdateResult<bool> read_health_record(const std::filesystem::path& root, const Pending& pending);

// ---- Lock ------------------------------------------------------------------

// An exclusive, non-blocking lock on update-operation.lock, held while the
// returned descriptor is open. It is an open-file-description lock, so a
// second open of the file, in this process or another, answers busy. The
// file is never deleted.
UpdateResult<OwnedFile> acquire_update_operation_lock(const std::filesystem::path& root);

}  // namespace qv::update::disk
