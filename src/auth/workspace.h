#pragma once
// The local workspace of a signed-in account: its shops as the platform
// lists them, recorded in the account's database (`accounts`, `shops`,
// `account_shops`, `sync_preferences`) so that local reads and the sync
// engine find them, and the shop the merchant selected last.
//
// Two halves:
// - the sign-in stage of the workspace bootstrap, run under the account
//   service's lock: the active account's token, its shops from the
//   platform (with one repeat after a refused stored token) and a fresh
//   profile;
// - the store steps, run on an account database the caller opened under
//   the account's operation slot: recording a bootstrap, listing the
//   recorded shops, and remembering a selection.
// The commands that join the two with the slot registry live with the
// sync engine (sync/local_workspace.h).
//
// Thread-safety: callable from any thread. The sign-in stage blocks on the
// account service's lock and the platform; a store step uses its connection
// from the calling thread only (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_errors.h"
#include "auth/safe_user.h"
#include "auth/shop_list_client.h"
#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::auth {

class AuthService;

// The page maximum of one bootstrap, and what it is when none is asked.
inline constexpr std::uint16_t kMaxBootstrapPages = 250;

// The effective page maximum: 250 when none was asked, 1 for 0, the value
// from 1 to 250, and 250 above that.
std::uint16_t bootstrap_page_limit(std::optional<std::uint16_t> requested) noexcept;

// The e-mail address as the workspace keeps it: its first character (a
// whole character, "*" when the address starts with "@"), "***@" and
// everything after the first "@"; "***" for a text without "@".
std::string mask_email(std::string_view email);

// The user's name, else the e-mail address, else the account id.
std::string workspace_display_name(const SafeUser& user, std::string_view account_id);

struct BootstrapResult {
  SafeUser user;
  ShopList shops;
};

// {"user", "shops", "total"} in that order.
std::string serialize_bootstrap_result(const BootstrapResult& result);

// The sign-in answer for a failure of the bootstrap's store stage:
//   Cancelled, Timeout (the account is busy)        LocalDataBusy
//   Configuration, InvalidShopId (no usable place)  LocalDataLayout
//   Database                                        LocalDataDatabase
//   UnsafeLocalPath (a link or file on the path)    LocalDataUnsafe
//   anything else                                   LocalData
AuthErrorCode bootstrap_store_error(sync::SyncErrorCode code) noexcept;

// ---- The sign-in stage ------------------------------------------------------------

// Under the account service's lock: the active account (NotAuthenticated
// when none), its access token (refreshed when it expires within a
// minute), the stored profile, and up to `max_pages` pages of its shops.
// A 401 from the shop list is answered by one forced refresh and one more
// load, unless the token was refreshed just before; a 403 is
// VerificationRequired, or Server when the profile says the e-mail address
// is verified; the two-factor challenge parks the account's tokens as the
// pending second factor and answers TwoFactorRequired. After a successful
// load the two-factor status check refreshes the profile that is answered
// and recorded in the workspace; when the check fails the stored profile
// is. The stored session keeps its profile: the account service has no
// step yet that replaces a session's profile alone. The lock is released
// before this returns.
std::expected<BootstrapResult, AuthErrorCode> load_workspace(AuthService& service,
                                                             std::uint16_t max_pages,
                                                             std::stop_token stop = {});

// ---- Store steps -----------------------------------------------------------------
// `account_id` has passed the account identifier check; rows are written
// and read under it.

// In one write transaction: the account row (display name, masked e-mail,
// signed in now), every loaded shop's row, its link and its default sync
// preferences (an existing link keeps its access and selection, existing
// preferences stay as they are). When the list is complete the links of
// shops it no longer holds are removed, with everything that hangs on
// them, and each such shop's row when no link refers to it any more; a
// list that may be missing shops removes nothing. Database on any failure,
// and nothing of this call stays written.
std::expected<void, sync::SyncErrorCode> record_workspace(storage::Database& db,
                                                          std::string_view account_id,
                                                          const SafeUser& user, const ShopList& shops);

struct WorkspaceShopList {
  std::string account_id;
  std::optional<std::string> selected_shop_id;
  // Shops without a selection first, by title regardless of ASCII case,
  // then the selected one.
  std::vector<SafeShop> shops;
};

// The account's linked shops from their stored summaries. Database when a
// statement fails or a stored summary does not read.
std::expected<WorkspaceShopList, sync::SyncErrorCode> read_workspace_shops(storage::Database& db,
                                                                           std::string_view account_id);

// {"accountId", "selectedShopId", "shops"} in that order.
std::string serialize_workspace_shop_list(const WorkspaceShopList& list);

// In one write transaction: the shop must be linked to the account
// (ShopNotAvailable); every selection of the account is cleared and the
// shop's link is stamped as selected now. `shop_id` has passed the shop
// identifier check. On failure the previous selection stays.
std::expected<void, sync::SyncErrorCode> select_workspace_shop(storage::Database& db,
                                                               std::string_view account_id,
                                                               std::string_view shop_id);

// {"accountId", "shopId"} in that order.
std::string serialize_remembered_shop(std::string_view account_id, std::string_view shop_id);

}  // namespace qv::auth
