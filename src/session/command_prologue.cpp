#include "session/command_prologue.h"

#include <utility>

#include "core/expected.h"
#include "contract/identifiers.h"

namespace qv::sync {

SyncErrorCode active_account_sync_error(auth::AuthErrorCode code) noexcept {
  using auth::AuthErrorCode;
  switch (code) {
    case AuthErrorCode::Configuration: return SyncErrorCode::Configuration;
    case AuthErrorCode::Network: return SyncErrorCode::Network;
    case AuthErrorCode::NotAuthenticated: return SyncErrorCode::NotAuthenticated;
    case AuthErrorCode::RateLimited: return SyncErrorCode::RateLimited;
    case AuthErrorCode::Server: return SyncErrorCode::Server;
    case AuthErrorCode::VerificationRequired: return SyncErrorCode::Forbidden;
    default: return SyncErrorCode::Internal;
  }
}

std::expected<std::string, SyncErrorCode> require_active_account(auth::AuthService& auth,
                                                                 std::stop_token stop) {
  auto active = auth.active_account_id(std::move(stop));
  if (!active) return std::unexpected(active_account_sync_error(active.error()));
  if (!*active) return std::unexpected(SyncErrorCode::NotAuthenticated);
  return std::move(**active);
}

std::expected<void, SyncErrorCode> require_expected_account(std::string_view active_account_id,
                                                            std::string_view expected_account_id) {
  QV_TRY(const std::string expected, validate_account_id(expected_account_id));
  if (expected != active_account_id) return std::unexpected(SyncErrorCode::AuthenticationChanged);
  return {};
}

std::expected<std::string, SyncErrorCode> require_active_session(auth::AuthService& auth,
                                                                 std::string_view expected_account_id,
                                                                 std::stop_token stop) {
  QV_TRY(std::string active, require_active_account(auth, std::move(stop)));
  QV_TRY_VOID(require_expected_account(active, expected_account_id));
  return active;
}

std::expected<auth::AccountAccess, SyncErrorCode> require_active_access(auth::AuthService& auth,
                                                                        std::string_view account_id,
                                                                        std::stop_token stop) {
  auto access = auth.active_access_token(std::move(stop));
  if (!access) return std::unexpected(active_account_sync_error(access.error()));
  if (access->account_id != account_id) return std::unexpected(SyncErrorCode::AuthenticationChanged);
  return std::move(*access);
}

storage::AccountStoreResult open_account_store_at(const AccountStoreLocation& location,
                                                  std::string_view account_id) {
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(location.folders, location.legacy, account_id));
  return storage::open_account_store(paths);
}

std::expected<LocalCommandScope, SyncErrorCode> enter_local_command(SyncShared& shared,
                                                                    const AccountStoreLocation& location,
                                                                    std::string_view account_id,
                                                                    std::optional<ShopLockRequest> shop,
                                                                    std::stop_token stop) {
  QV_TRY(OperationSlotGuard slot, shared.operation_slots.acquire_operation_slot(account_id));
  FairRwLock::Guard shop_lock;
  if (shop) {
    QV_TRY(shop_lock, shared.scope_locks.lock(ScopeKey{std::string(account_id), std::string(shop->shop_id)},
                                              shop->mode, std::move(stop)));
  }
  QV_TRY(const storage::AccountDatabasePaths paths,
         storage::account_database_paths(location.folders, location.legacy, account_id));
  QV_TRY(ReadConnectionPool::Lease lease, shared.read_connections.lease(paths));
  return LocalCommandScope(std::move(slot), std::move(shop_lock), std::move(lease.store),
                           std::move(lease.ticket));
}

}  // namespace qv::sync
