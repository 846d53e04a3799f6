#pragma once
// The order list command as the command table runs it:
//   local_orders  "request": {"expectedAccountId", "shopId", "limit",
//                 "offset", "includeOpen"}
// In this order: the signed-in account (require_active_session), the shop
// id (InvalidShopId), the account's operation slot, the page bounds
// (InvalidRequest), the shop's lock in shared mode, the account database,
// the shop's sync preferences (whether buyer identities are mirrored), then
// the page read in one snapshot (the shop's link, the forbidden marks of
// 'baskets' and 'basket-items', the page) and the opening of its sealed
// parts, still under the lock. Resolves with the page's JSON text; on
// failure the SyncErrorCode the page receives as {code, message,
// retryable}. Nothing is written.
//
// Threads: blocking; call from a command task, never from the window thread.

#include <expected>
#include <stop_token>
#include <string>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "session/command_prologue.h"
#include "session/registries.h"
#include "storage/payload_keyring.h"

namespace qv::orders {

// What the order commands run with.
struct OrderCommandServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  const sync::AccountStoreLocation& location;
  const storage::PayloadKeyring& keyring;
};

std::expected<std::string, sync::SyncErrorCode> local_orders(const OrderCommandServices& services,
                                                             const sync::LocalOrdersPageRequest& request,
                                                             std::stop_token stop = {});

}  // namespace qv::orders
