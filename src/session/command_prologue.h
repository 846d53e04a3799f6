#pragma once
// The checks and holds every local command of the sync side starts with,
// in their one order:
//
//   1. the signed-in account: the active account, which must be the one
//      the page expects (require_active_session), or the active account
//      itself when the command names none (require_active_account);
//   2. the command's own identifier checks (the shop id, ...);
//   3. enter_local_command: the account's operation slot, then the shop's
//      lock when the command works on one shop, then the account database.
//
// Sign-in failures reach the page as sync codes, by one table
// (active_account_sync_error).
//
// Threads: blocking; call from a command task, never from the window
// thread. A LocalCommandScope is used and dropped by one thread at a time.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "auth/auth_errors.h"
#include "auth/auth_service.h"
#include "core/concurrency.h"
#include "storage/account_paths.h"
#include "storage/account_store.h"
#include "contract/sync_error.h"
#include "session/registries.h"

namespace qv::sync {

// Configuration -> Configuration, Network -> Network, NotAuthenticated ->
// NotAuthenticated, RateLimited -> RateLimited, Server -> Server,
// VerificationRequired -> Forbidden, anything else -> Internal.
SyncErrorCode active_account_sync_error(auth::AuthErrorCode code) noexcept;

// The active account's id; NotAuthenticated when no account is signed in,
// a sign-in failure mapped by the table above. Needs no network.
std::expected<std::string, SyncErrorCode> require_active_account(auth::AuthService& auth,
                                                                 std::stop_token stop = {});

// `expected_account_id` checked as an account id (NotAuthenticated) and,
// trimmed, compared byte for byte with `active_account_id`
// (AuthenticationChanged when they differ).
std::expected<void, SyncErrorCode> require_expected_account(std::string_view active_account_id,
                                                            std::string_view expected_account_id);

// require_active_account, then require_expected_account: the active
// account's id.
std::expected<std::string, SyncErrorCode> require_active_session(auth::AuthService& auth,
                                                                 std::string_view expected_account_id,
                                                                 std::stop_token stop = {});

// The active account's token (refreshed when it expires within a minute,
// so this may use the network) for the account the command already
// checked: AuthenticationChanged when another account is active now.
std::expected<auth::AccountAccess, SyncErrorCode> require_active_access(auth::AuthService& auth,
                                                                        std::string_view account_id,
                                                                        std::stop_token stop = {});

// Where the account databases live, as the shell resolved it.
struct AccountStoreLocation {
  storage::AppDataFolders folders;
  storage::LegacyNameInputs legacy;
};

// The account's paths and its opened, migrated database.
storage::AccountStoreResult open_account_store_at(const AccountStoreLocation& location,
                                                  std::string_view account_id);

// The shop a command works on and how it takes the shop's lock.
struct ShopLockRequest {
  std::string_view shop_id;  // passed validate_shop_id
  FairRwLock::Mode mode = FairRwLock::Mode::Shared;
};

// What a local command holds while it runs. When it ends, the database
// connection goes back to the shared pool (or is closed: see
// read_connections.h) first, then the shop lock goes, then the slot.
struct LocalCommandScope {
  LocalCommandScope(OperationSlotGuard slot_in, FairRwLock::Guard shop_lock_in,
                    storage::AccountStore store_in, ReadConnectionPool::Ticket ticket_in = {}) noexcept
      : slot(std::move(slot_in)),
        shop_lock(std::move(shop_lock_in)),
        store(std::move(store_in)),
        ticket(std::move(ticket_in)) {}
  LocalCommandScope(LocalCommandScope&&) noexcept = default;
  LocalCommandScope& operator=(LocalCommandScope&& other) noexcept {
    if (this != &other) {
      ticket.give_back(store);
      slot = std::move(other.slot);
      shop_lock = std::move(other.shop_lock);
      store = std::move(other.store);
      ticket = std::move(other.ticket);
    }
    return *this;
  }
  ~LocalCommandScope() { ticket.give_back(store); }

  OperationSlotGuard slot;
  FairRwLock::Guard shop_lock;  // empty when the command took none
  storage::AccountStore store;
  // Gives `store` back to the pool it was leased from; empty when the
  // connection is simply closed with the scope.
  ReadConnectionPool::Ticket ticket;

  storage::Database& database() noexcept { return store.database(); }
};

// Takes the account's operation slot (Cancelled while the account is
// quiesced, Internal when the registry fails), the shop's lock when asked
// (Cancelled when `stop` ends the wait), and leases a connection to the
// account database from `shared.read_connections`, opening one when none is
// idle (the codes of deriving its paths and opening it). Whatever was taken is
// released again when a later step fails.
std::expected<LocalCommandScope, SyncErrorCode> enter_local_command(
    SyncShared& shared, const AccountStoreLocation& location, std::string_view account_id,
    std::optional<ShopLockRequest> shop = std::nullopt, std::stop_token stop = {});

}  // namespace qv::sync
