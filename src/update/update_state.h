#pragma once
// The update state the page sees: whether a release check runs and how it
// ended, the release on offer, the progress of a download and the code of
// the last failure. One record per process, kept by the update service and
// sent to the page as the payload of "desktop-update-state".
//
// Pure; callable from any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "update/release_validation.h"
#include "update/update.h"

namespace qv::update {

enum class UpdateCheckStatus : std::uint8_t {
  Idle,
  Checking,
  UpToDate,
  NoRelease,
  Available,
  Error,
};

enum class UpdateTransferStatus : std::uint8_t {
  Idle,
  Downloading,
  Verifying,
  Ready,
  Queued,
  Healthy,
  RolledBack,
  Canceled,
  Error,
};

std::string_view update_check_status_string(UpdateCheckStatus status) noexcept;        // "up_to_date", ...
std::string_view update_transfer_status_string(UpdateTransferStatus status) noexcept;  // "rolled_back", ...

// The release on offer, as the page shows it.
struct ReleaseSummary {
  std::string version;
  std::uint64_t build = 0;
  std::optional<std::string> notes;
  std::optional<std::string> published_at;  // as the server gave it
  std::uint64_t byte_size = 0;
  bool mandatory = false;
  // The running version is below the release's minimum supported version.
  bool below_supported_version = false;

  bool operator==(const ReleaseSummary&) const = default;
};

struct UpdateState {
  std::uint64_t revision = 0;  // counts the events sent
  bool deferred = false;
  InstalledIdentity identity;  // never changes after start
  UpdateCheckStatus check = UpdateCheckStatus::Idle;
  UpdateTransferStatus transfer = UpdateTransferStatus::Idle;
  std::optional<ReleaseSummary> release;
  std::optional<UpdateErrorCode> error;
  // Why this build cannot install an update at all.
  std::optional<UpdateErrorCode> installation_block;
  std::uint64_t downloaded_bytes = 0;
  std::optional<std::uint64_t> total_bytes;
  std::optional<std::string> last_checked_at;  // update_time_text form
  std::optional<std::string> retry_at;

  bool operator==(const UpdateState&) const = default;
};

// The page's form: {"revision", "deferred", "identity", "check", "transfer",
// "release", "error", "installationBlock", "downloadedBytes", "totalBytes",
// "lastCheckedAt", "retryAt"} in that order, absent values as null; the
// release as {"version", "build", "notes", "publishedAt", "byteSize",
// "mandatory", "belowSupportedVersion"}.
void write_update_state(json::Writer& out, const UpdateState& state);
std::string update_state_json(const UpdateState& state);

// RFC 3339 in UTC: "2026-12-19T17:16:02+00:00", with a fraction of 3, 6 or 9
// digits (the shortest that is exact) only when the sub-second part is not
// zero. Nothing for a time outside the years 0001 to 9999.
std::optional<std::string> update_time_text(std::chrono::system_clock::time_point time);
// The text of `time` plus `seconds`; nothing when the sum is not such a date.
std::optional<std::string> update_time_text_after(std::chrono::system_clock::time_point time,
                                                  std::uint64_t seconds);

// The summary of `release` for a build running `installed_version`:
// `below_supported_version` only when the release names a minimum, both it
// and the installed version are canonical, and the installed one is lower
// by SemVer precedence.
ReleaseSummary build_release_summary(const SignedRelease& release, std::string_view installed_version);

}  // namespace qv::update
