#pragma once
// A shop's staff list as one sealed snapshot per account and shop (table
// staff_management_cache), beside its feature cache state: the generation,
// the denied flag and the generation of the last successful refresh (see
// storage/feature_cache.h for the protocol). This is the row's statements
// and the one query that reads it together with the mirrored shop record
// the readers need.
//
// Every write is one statement outside any transaction, guarded by the
// generations, so its outcome does not depend on how it interleaves with
// claims: a commit lands only for the latest claim, a denial applies only
// when no refresh newer than its evidence has succeeded.
//
// Threads: the thread that owns the connection.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::shop_settings {

inline constexpr std::string_view kStaffSealScope = "cache/staff-management";
inline constexpr std::string_view kStaffRecordKey = "snapshot";
inline constexpr std::int64_t kStaffKeyVersion = 1;

// The cache row of (account, shop) and what the readers judge it with. A
// missing row reads as generation 0, last success 0, not denied, nothing
// stored.
struct StaffCacheState {
  std::int64_t generation = 0;
  std::int64_t last_success_generation = 0;
  bool denied = false;
  std::optional<storage::Bytes> payload_envelope;
  std::optional<std::int64_t> payload_key_version;
  std::optional<std::string> refreshed_at;
  // The mirror's live "shop" singleton records, the one found, and the
  // "shop" resource's sync state.
  std::int64_t shop_record_count = 0;
  std::optional<std::string> shop_record_key;
  std::optional<storage::Bytes> shop_payload_envelope;
  std::optional<std::int64_t> shop_payload_key_version;
  std::optional<std::string> shop_resource_state;
  bool shop_sync_forbidden = false;

  bool operator==(const StaffCacheState&) const = default;
};

// ShopNotAvailable when the account does not own the shop; Forbidden when
// the row is denied and `allow_denied` is false; Database for a failed
// statement or a column of the wrong kind.
std::expected<StaffCacheState, sync::SyncErrorCode> load_staff_management_state(storage::Database& db,
                                                                                std::string_view account_id,
                                                                                std::string_view shop_id,
                                                                                bool allow_denied);

// Creates the row with generation 1 or raises its generation: the claim.
std::expected<std::int64_t, sync::SyncErrorCode> bump_staff_management_generation(storage::Database& db,
                                                                                  std::string_view account_id,
                                                                                  std::string_view shop_id);

// Stores the snapshot of the refresh that claimed `claimed_generation`
// (serves the row, clears `denied`): the number of changed rows, 0 when a
// claim or a denial came after it or the shop was unlinked.
std::expected<std::int64_t, sync::SyncErrorCode> commit_staff_snapshot(storage::Database& db,
                                                                       std::string_view account_id,
                                                                       std::string_view shop_id,
                                                                       std::int64_t claimed_generation,
                                                                       const storage::Bytes& envelope,
                                                                       std::string_view refreshed_at);

// Denies the row and clears its snapshot without raising the generation, so
// the refresh that claimed `claimed_generation` can still commit: the number
// of changed rows.
std::expected<std::int64_t, sync::SyncErrorCode> wipe_staff_snapshot(storage::Database& db,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::int64_t claimed_generation);

// The denial's statement at guard generation `generation`: the row becomes
// denied with a raised generation and no snapshot, unless a refresh newer
// than `generation` succeeded or the row is already denied at a newer
// generation (then nothing changes, which is no failure).
std::expected<void, sync::SyncErrorCode> apply_staff_denial(storage::Database& db, std::string_view account_id,
                                                            std::string_view shop_id, std::int64_t generation);

}  // namespace qv::shop_settings
