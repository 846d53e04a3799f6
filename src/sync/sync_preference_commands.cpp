#include "sync/sync_preference_commands.h"

#include <string>
#include <utility>

#include "core/expected.h"
#include "contract/identifiers.h"
#include "sync/sync_snapshot.h"

namespace qv::sync {
namespace {

storage::SyncPreferencesUpdate update_of(const UpdateSyncPreferencesRequest& request) noexcept {
  return storage::SyncPreferencesUpdate{
      .interval_minutes = request.interval_minutes,
      .sync_on_launch = request.sync_on_launch,
      .sync_on_reconnect = request.sync_on_reconnect,
      .mcp_log_retention_hours = request.mcp_log_retention_hours,
      .sensitive_mirror_enabled = request.sensitive_mirror_enabled,
  };
}

// Makes sure the account's key exists for the runs that will seal buyer
// identities again. This command seals nothing, so the key is dropped (and
// its bytes wiped) before returning.
std::expected<void, SyncErrorCode> ensure_payload_key(const ProvisionPayloadKey& provision_key,
                                                      storage::Database& db,
                                                      std::string_view account_id) {
  if (!provision_key) return std::unexpected(SyncErrorCode::Internal);
  auto key = provision_key(db, account_id);
  if (!key) return std::unexpected(key.error());
  return {};
}

}  // namespace

std::expected<storage::SyncPreferences, SyncErrorCode> get_sync_preferences(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const SyncScopeRequest& request, std::stop_token stop) {
  QV_TRY(SyncCommandScope scope, enter_sync_command(auth, shared, location, request.account_id,
                                                    request.shop_id, {}, std::move(stop)));
  return storage::load_sync_preferences(scope.store, scope.account_id, scope.shop_id);
}

std::expected<storage::SyncPreferences, SyncErrorCode> update_sync_preferences(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const ProvisionPayloadKey& provision_key, const UpdateSyncPreferencesRequest& request,
    std::stop_token stop) {
  const storage::SyncPreferencesUpdate update = update_of(request);
  // Every value is checked before the steps below signal a run, wait for
  // the shop or make a key, so a refused request leaves no trace.
  const SyncRequestCheck values_check = [&update] {
    return storage::validate_sync_preferences_update(update);
  };
  QV_TRY(SyncCommandScope scope, enter_sync_command(auth, shared, location, request.account_id,
                                                    request.shop_id, values_check, stop));
  QV_TRY(const storage::SyncPreferences stored,
         storage::load_sync_preferences(scope.store, scope.account_id, scope.shop_id));
  const ScopeKey key{scope.account_id, scope.shop_id};
  const bool mirror_changes = stored.sensitive_mirror_enabled != update.sensitive_mirror_enabled;

  // Turning the mirror off: the running sync is told to stop first, so the
  // wait for the exclusive lock below ends once it has wound down.
  if (stored.sensitive_mirror_enabled && !update.sensitive_mirror_enabled) {
    QV_TRY(std::optional<ActiveRunInfo> active, shared.active_runs.find(key));
    if (active) active->cancel.set();
  }

  // The store's connection stays open but idle (no transaction) while this
  // waits, so it blocks nobody.
  FairRwLock::Guard exclusive;
  if (mirror_changes) {
    QV_TRY(exclusive, shared.scope_locks.lock(key, FairRwLock::Mode::Exclusive, stop));
  }

  if (update.sensitive_mirror_enabled) {
    QV_TRY_VOID(ensure_payload_key(provision_key, scope.store.database(), scope.account_id));
  }

  QV_TRY(storage::SyncPreferences saved,
         storage::save_sync_preferences(scope.store, scope.account_id, scope.shop_id, update));
  // Also when the mirror was off already: whatever a run wrote before it
  // noticed is emptied again.
  if (!saved.sensitive_mirror_enabled) {
    QV_TRY_VOID(storage::clear_buyer_identity_mirror(scope.store, scope.account_id, scope.shop_id));
  }
  return saved;
}

std::expected<std::optional<ScopeReadPermit>, SyncErrorCode> load_scope_sync_preferences(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::string_view expected_account_id, std::string_view shop_id, std::stop_token stop) {
  QV_TRY(const std::string account_id, require_active_session(auth, expected_account_id, stop));
  QV_TRY(const std::string shop, validate_shop_id(shop_id));
  QV_TRY(LocalCommandScope scope,
         enter_local_command(shared, location, account_id,
                             ShopLockRequest{shop, FairRwLock::Mode::Shared}, stop));
  QV_TRY(const storage::SyncPreferences preferences,
         storage::load_sync_preferences(scope.store, account_id, shop));
  // The sign-in may have changed while this waited for the shop.
  QV_TRY(const std::string active_now, require_active_account(auth, std::move(stop)));
  QV_TRY_VOID(require_expected_account(active_now, account_id));
  if (!preferences.sensitive_mirror_enabled) return std::nullopt;
  return ScopeReadPermit{std::move(scope.slot), std::move(scope.shop_lock)};
}

}  // namespace qv::sync
