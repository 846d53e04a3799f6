#pragma once
// The command `refresh_staff_management_cache`: a shop's staff list (the
// members, then the pending invites) read twice from the platform, page by
// page, and stored as one sealed snapshot (staff_cache.h) only when both
// reads agree; answered as the staff read answers it (staff_read.h).
//
// The refresh claims a generation before it asks the platform and commits
// only while that claim is still the latest, so of two overlapping refreshes
// only the later one stores and a denial during the download wins. The
// shop's lock is held shared only while the stored snapshot is read at the
// start and from the final access check to the commit, never while the
// platform is asked; the account's operation slot is held throughout.
//
// Two rules protect an account whose rights shrink: a refusal of access, by
// the account's grants or by the platform, denies the cache; and when an
// account that saw every member now sees only itself, the old full list is
// cleared (under the shop's lock held exclusively) before the refresh goes
// on. Once that happened, any later failure answers Forbidden.
//
// Threads: blocking; called from a command task.

#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/json.h"
#include "core/time.h"
#include "domains/shop_settings/staff_read.h"
#include "domains/shop_settings/staff_source.h"
#include "records/api_error_code.h"
#include "records/platform_call.h"
#include "storage/payload_keyring.h"

namespace qv::shop_settings {

// Maps the API client's failure to the code the page receives.
using StaffApiErrorMap = sync::SyncErrorCode (*)(sync::ApiErrorCode);

// Points where tests step in; empty by default. Both run with no shop lock
// held.
struct StaffRefreshHooks {
  // After the first read of both lists, before the second.
  std::function<void()> between_reads;
  // After both reads agreed, before the "read" authorization that guards the
  // commit.
  std::function<void()> before_commit;
};

struct StaffRefreshServices {
  StaffServices reads;
  sync::PlatformCall platform_call;
  StaffApiErrorMap api_error = nullptr;
  StaffRefreshHooks hooks = {};
  std::function<time::Instant()> clock = {};  // empty: time::now
};

// What the refresh and its page fetches share.
struct StaffRefreshControl {
  std::int64_t generation = 0;    // this refresh's claim
  bool check_visibility = false;  // the snapshot before this refresh saw every member
  bool wiped = false;             // the old snapshot was cleared because the view shrank
};

// Every page of one list (`pending`: the invites) from offset 0, each checked
// as it arrives, with the access rechecked around every call. A refusal of
// access denies the cache at the claimed generation and answers Forbidden.
std::expected<json::Array, sync::SyncErrorCode> fetch_staff_list(const StaffRefreshServices& services,
                                                                 storage::Database& db, std::string_view account_id,
                                                                 std::string_view shop_id, bool pending,
                                                                 StaffRefreshControl& control,
                                                                 std::stop_token stop = {});

// The source sealed for the shop's snapshot, after checking it once more as
// a whole.
std::expected<storage::Bytes, sync::SyncErrorCode> seal_staff_source(const storage::PayloadKeyring& keyring,
                                                                     const storage::PayloadKey& key,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     const StaffSource& source);

// The snapshot's JSON as local_staff_management answers it after the
// commit.
std::expected<std::string, sync::SyncErrorCode> refresh_staff_management_cache(
    const StaffRefreshServices& services, const sync::StaffManagementRequest& request, std::stop_token stop = {});

}  // namespace qv::shop_settings
