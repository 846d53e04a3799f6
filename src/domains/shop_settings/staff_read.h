#pragma once
// A shop's staff list as the page sees it, read from the sealed snapshot of
// staff_cache.h, the check before a staff change is sent, and the denial
// that clears the cache after a refusal.
//
// A read holds the account's operation slot and the shop's lock shared from
// before its first look at the cache row until it has proved that neither
// the account's access nor the row changed meanwhile (reading the row twice,
// the access three times). Problems inside the stored snapshot never fail
// the read: they are counted in the answer's "unopened" and "invalid".
//
// The denial takes the shop's lock exclusively, so it waits for every read:
// whoever denies must have dropped its own hold of that shop first, or it
// waits on itself (and a writer queued behind its hold makes any second
// request of the lock wait for ever). The functions here that deny after a
// refused read release everything the read took before they deny.
//
// Threads: blocking; called from a command or operation task.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "core/concurrency.h"
#include "records/staff_member.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"

namespace qv::shop_settings {

inline constexpr std::string_view kStaffWriteScopeText = "backoffice:staff:write";

// Points where tests step in; empty by default.
struct StaffHooks {
  // Right after a read took the shop's lock shared.
  std::function<void()> after_read_lock;
  // After a read built its answer, before it reads the cache row again.
  std::function<void()> before_second_state;
};

// What the staff reads, refreshes and denials run with. `location` is asked
// for on every call: the shell resolves the account folders when a command
// runs.
struct StaffServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  std::function<sync::AccountStoreLocation()> location;
  std::shared_ptr<const storage::PayloadKeyring> keyring;
  StaffHooks hooks = {};
};

// Who reads: the account and its platform user id.
struct StaffAccess {
  std::string account_id;
  std::string viewer_user_id;

  bool operator==(const StaffAccess&) const = default;
};

// The account id must be an identifier text and the shop id a canonical
// positive id (InvalidRequest); the active session must be that account;
// without "backoffice:staff:write" Forbidden; a user id that is no positive
// id InvalidResponse.
std::expected<StaffAccess, sync::SyncErrorCode> check_staff_access(const StaffServices& services,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::stop_token stop = {});

struct StaffManagementSnapshot {
  std::string account_id;
  std::string shop_id;
  std::string viewer_user_id;
  std::optional<std::string> owner_user_id;
  std::optional<std::string> revision;
  std::optional<std::string> refreshed_at;
  std::string visibility = "unknown";  // "full", "self" or "unknown"
  std::optional<std::uint64_t> staff_count;
  bool complete = false;
  std::uint64_t unopened = 0;
  std::uint64_t invalid = 0;
  std::optional<bool> can_manage;
  std::vector<sync::StaffMember> members;
  std::vector<sync::StaffMember> invites;
};

// {"accountId", "shopId", "viewerUserId", "ownerUserId", "revision",
// "refreshedAt", "visibility", "staffCount", "complete", "unopened",
// "invalid", "canManage", "members", "invites"} in this order; each entry
// {"id", "userId", "name", "email", "level", "override", "updatedAt",
// "fieldStates"} without the fields that are missing or invalid.
std::string serialize_staff_snapshot(const StaffManagementSnapshot& snapshot);

// What a read holds until it is dropped: the account's operation slot and
// the shop's lock shared.
struct StaffHold {
  sync::OperationSlotGuard slot;
  FairRwLock::Guard read;

  void release() noexcept {
    read.release();
    slot.release();
  }
};

struct LoadedStaffSnapshot {
  StaffManagementSnapshot snapshot;
  StaffHold hold;
  std::int64_t generation = 0;  // the cache row's generation at the start
};

// The snapshot with the read's hold. A denied row is Forbidden unless
// `allow_denied`; Cancelled when the row changed during the read,
// AuthenticationChanged when the account or its access did.
std::expected<LoadedStaffSnapshot, sync::SyncErrorCode> load_staff_snapshot(const StaffServices& services,
                                                                            std::string_view account_id,
                                                                            std::string_view shop_id,
                                                                            bool allow_denied,
                                                                            std::stop_token stop = {});

// Denies the row and clears its snapshot, guarded by `observed_generation`
// or, without one, by a generation claimed for the denial (which always
// applies). A shop no longer linked is success with nothing changed. Takes
// the shop's lock exclusively: the caller must hold no lock of that shop.
std::expected<void, sync::SyncErrorCode> deny_staff_management_cache(
    const StaffServices& services, std::string_view account_id, std::string_view shop_id,
    std::optional<std::int64_t> observed_generation, std::stop_token stop = {});

// load_staff_snapshot of a row that may not be denied, released; a Forbidden
// read denies the cache (then answers Forbidden, or the denial's code).
std::expected<StaffManagementSnapshot, sync::SyncErrorCode> read_staff_snapshot(const StaffServices& services,
                                                                                std::string_view account_id,
                                                                                std::string_view shop_id,
                                                                                std::stop_token stop = {});

// What an accepted action holds until the change is done.
struct StaffGrant {
  StaffHold hold;
  std::int64_t generation = 0;  // the cache generation observed
};

// The check before a staff action ("read", "invite", "override", "remove",
// "revoke-invite"): "read" passes on any readable snapshot; a change needs a
// complete, full snapshot at `expected_revision`, an account that can
// manage staff and, but for an invite, its target among the members (the
// invites for "revoke-invite"). A Forbidden read denies the cache first.
std::expected<StaffGrant, sync::SyncErrorCode> authorize_staff_action(
    const StaffServices& services, std::string_view account_id, std::string_view shop_id,
    std::optional<std::string_view> expected_revision, std::optional<std::string_view> target_id,
    std::string_view action, bool allow_denied, std::stop_token stop = {});

// The command `local_staff_management`: the snapshot's JSON.
std::expected<std::string, sync::SyncErrorCode> local_staff_management(const StaffServices& services,
                                                                       const sync::StaffManagementRequest& request,
                                                                       std::stop_token stop = {});

}  // namespace qv::shop_settings
