#pragma once
// The commands behind the page's sync settings of a shop, and the check the
// API client makes before an operation that needs the buyer identity:
// - get_sync_preferences reads the shop's settings;
// - update_sync_preferences saves them, with what a change of the buyer
//   identity mirror entails: turning it off stops the shop's running sync
//   and wipes the sealed buyer identities already stored; turning it on
//   makes sure the account's payload key exists and has the next run fetch
//   customers and orders again from the start;
// - load_scope_sync_preferences answers whether the mirror is on, holding
//   the shop for reading when it is.
//
// Threads: blocking (sign-in, lock waits, database); call from a command
// task, never from the window thread.

#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "auth/auth_service.h"
#include "core/concurrency.h"
#include "storage/account_store.h"
#include "storage/payload_keyring.h"
#include "storage/sync_preferences.h"
#include "session/command_prologue.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "session/registries.h"

namespace qv::sync {

// The account's payload key, made when it does not exist yet; the codes of
// the key provisioning on failure. Called with the connection of the
// command's open store, outside any transaction (get_or_create_payload_key
// of payload_keys.h with the process's keyring).
using ProvisionPayloadKey = std::function<std::expected<storage::PayloadKey, SyncErrorCode>(
    storage::Database& db, std::string_view account_id)>;

// The command get_sync_preferences: the sync command checks
// (enter_sync_command, no shop lock), then the shop's settings
// (ShopNotAvailable when the shop is not linked; Database, also for a linked
// shop without a settings row).
std::expected<storage::SyncPreferences, SyncErrorCode> get_sync_preferences(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const SyncScopeRequest& request, std::stop_token stop = {});

// The command update_sync_preferences, in this order:
//   1. the sync command checks, with the interval and the retention checked
//      against their sets (InvalidRequest) before anything else is done:
//      no run is signalled, no lock waited for, no key made for a request
//      that is refused;
//   2. the stored settings (ShopNotAvailable, Database);
//   3. mirror on and asked off: the shop's registered run, whatever its id,
//      is told to stop (Internal when the registry is unusable);
//   4. mirror asked to change: the shop's lock is taken exclusively and held
//      to the end, so the change waits for the shop's run and readers to
//      leave (Internal, or Cancelled when `stop` ends the wait);
//   5. mirror asked on: `provision_key` (required then; its code on failure,
//      nothing written); the key is dropped, and so wiped, at once;
//   6. the settings saved (storage::save_sync_preferences; Database);
//   7. mirror off afterwards, changed now or not: the shop's sealed buyer
//      identities are wiped in a second transaction (Database; the new
//      settings then stay saved).
// Answers the saved settings.
std::expected<storage::SyncPreferences, SyncErrorCode> update_sync_preferences(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const ProvisionPayloadKey& provision_key, const UpdateSyncPreferencesRequest& request,
    std::stop_token stop = {});

// A read hold on one shop: the account's operation slot and the shop's lock
// taken shared. Dropping it releases the lock, then the slot.
struct ScopeReadPermit {
  OperationSlotGuard slot;
  FairRwLock::Guard shop_lock;
};

// Whether the shop mirrors the buyer identity, for the API client: the
// expected account must be the active one (require_active_session), the
// shop id valid (InvalidShopId); under the account's slot and the shop's
// shared lock the settings are read (ShopNotAvailable, Database), and the
// active account is checked again (AuthenticationChanged when it changed
// meanwhile). On: the permit, kept by the caller while it works on the
// shop. Off: none, with the slot and lock already released.
std::expected<std::optional<ScopeReadPermit>, SyncErrorCode> load_scope_sync_preferences(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::string_view expected_account_id, std::string_view shop_id, std::stop_token stop = {});

}  // namespace qv::sync
