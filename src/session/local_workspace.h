#pragma once
// The workspace commands behind the page's shop picker:
// - bootstrap_workspace (auth_bootstrap): loads the active account's shops
//   and profile from the platform, then records them in the account's
//   database under the account's operation slot;
// - list_workspace_shops (local_workspace_shops): the recorded shops and
//   the last selected one, without the platform;
// - remember_selected_shop (local_remember_selected_shop): records which
//   shop the merchant selected.
//
// None of them takes a shop lock: they touch only the account's shop list,
// which no sync run rewrites. Each holds an operation slot of the account
// for its database work, so an account switch or sign-out that quiesces
// the account waits for them, and they refuse to start while it runs.
//
// Threads: blocking; call from a command task.

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>

#include "auth/auth_errors.h"
#include "auth/auth_service.h"
#include "auth/workspace.h"
#include "session/command_prologue.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "session/registries.h"

namespace qv::sync {

// The store stage of the bootstrap: the account id of the profile checked,
// the account's operation slot taken, its database opened and the result
// recorded (auth::record_workspace). Failures are sign-in codes by
// auth::bootstrap_store_error; in particular an account that is quiesced
// (an account switch or sign-out is stopping its work) answers
// LocalDataBusy, and its quiesce is left to its owner.
std::expected<void, auth::AuthErrorCode> store_bootstrap(SyncShared& shared,
                                                         const AccountStoreLocation& location,
                                                         const auth::BootstrapResult& result);

// The sign-in stage (auth::load_workspace with the effective page maximum
// of `max_pages`), then the store stage, after the account service's lock
// was released.
std::expected<auth::BootstrapResult, auth::AuthErrorCode> bootstrap_workspace(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::optional<std::uint16_t> max_pages, std::stop_token stop = {});

// The active account's recorded shops (NotAuthenticated when none is
// signed in; sign-in failures by active_account_sync_error), under its
// operation slot; Database when a stored summary does not read.
std::expected<auth::WorkspaceShopList, SyncErrorCode> list_workspace_shops(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::stop_token stop = {});

struct RememberedShop {
  std::string account_id;
  std::string shop_id;  // trimmed
};

// The expected account must be the active one (AuthenticationChanged),
// the shop id valid (InvalidShopId); then, under the account's operation
// slot, the shop must be linked to the account (ShopNotAvailable) and
// becomes its only selected shop.
std::expected<RememberedShop, SyncErrorCode> remember_selected_shop(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const RememberSelectedShopRequest& request, std::stop_token stop = {});

}  // namespace qv::sync
