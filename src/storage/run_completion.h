#pragma once
// The two ways a resource of a sync run ends (its pass completes, or it
// fails or is cancelled), and the close of the run once every resource has
// ended: its final status, error code and the shop's next run time.
//
// finish_resource_sync and close_resource_phase each write in one
// transaction (BEGIN IMMEDIATE) on the store's connection, so a resource is
// either ended with everything below or not at all; finish_sync_run runs
// inside them, so the transaction that ends the run's last open resource is
// the one that closes the run.
//
// Threads: whichever thread owns the store's connection (see sqlite.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/account_store.h"
#include "storage/run_bookkeeping.h"
#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {

// Retention days, where a resource has them, lie in this range.
inline constexpr std::uint32_t kMinRetentionDays = 1;
inline constexpr std::uint32_t kMaxRetentionDays = 36'500;
inline constexpr std::uint32_t kShopDataRetentionDays = 730;
inline constexpr std::uint32_t kProductDataRetentionDays = 90;

// A completed pass of one resource.
struct ResourceCompletion {
  std::optional<std::uint32_t> retention_days;  // from the resource manifest
  std::string run_id;
  std::string account_id;
  std::string shop_id;
  std::string resource;
  // The remote update time the next incremental pass asks from, and the
  // remote id that goes with it; none keeps the stored ones.
  std::optional<std::string> watermark;
  std::optional<std::string> last_remote_id;
  std::uint64_t warning_count = 0;
  // The pass read the resource from its beginning, so every record the
  // platform holds was seen and the ones not seen are gone remotely.
  bool full_pass = false;
};

// A resource that failed or was stopped (Cancelled).
struct ResourceClosure {
  std::string run_id;
  std::string account_id;
  std::string shop_id;
  std::string resource;
  // The resources that go with the failing one; used only for Forbidden,
  // where all of them are purged.
  std::vector<std::string> group;
  SyncErrorCode error_code = SyncErrorCode::Internal;
  std::optional<std::string> next_retry_at;
};

// The checkpoint cursor stored after a pass that reached `watermark`:
// {"inclusive":true,"protocol":"database_sync_v1","updatedAt":<watermark>}.
std::string checkpoint_cursor_text(std::string_view watermark);

// Records a completed pass: deletes mirrored records a full pass did not
// see; prunes log rows past their expiry, and without warnings what is
// older than the resource's retention; marks
// the mirror, checkpoint and run resource complete; journals a success
// event; and closes the run when this was its last open resource.
// InvalidRequest for a bad resource name, Cancelled when the run may no
// longer write, InvalidResponse for retention days outside 1..36500 or a
// warning count beyond the signed 64-bit range, Database otherwise.
std::expected<void, SyncErrorCode> finish_resource_sync(AccountStore& store,
                                                        const ResourceCompletion& completion);

// Records a failed or cancelled resource: its phase and error, the
// checkpoint's failure count and error, the mirror's state, an event, and
// the close of the run when this was its last open resource. For Forbidden
// every resource of the group is purged and its checkpoint reset. A
// forbidden closure needs a group that holds the resource and only valid,
// distinct names (else InvalidRequest). A run not found is InvalidRequest.
std::expected<void, SyncErrorCode> close_resource_phase(AccountStore& store,
                                                        const ResourceClosure& closure);

// The fixed group of resources that belong with `resource` (the resource
// itself among them); a resource without companions is alone.
std::vector<std::string> resource_companion_group(std::string_view resource);

// close_resource_phase with the closure's group replaced by
// resource_companion_group of its resource.
std::expected<void, SyncErrorCode> resource_companions(AccountStore& store,
                                                       ResourceClosure closure);

// Inside the caller's transaction: when every resource row of the run is in
// a final phase, gives the run its final status (progress 1, completion
// time, error code, retry time) and plans the scope's next run; otherwise
// refreshes the run's progress and the scope's revision. `error_code` and
// `next_retry_at` come from a failing caller and take precedence over the
// resources' own. A run no longer active keeps its status. Failures write
// the warning line with their stage and answer Database.
std::expected<void, SyncErrorCode> finish_sync_run(Database& db, std::string_view run_id,
                                                   std::string_view account_id,
                                                   std::string_view shop_id,
                                                   std::optional<std::string_view> error_code,
                                                   std::optional<std::string_view> next_retry_at);

}  // namespace qv::storage
