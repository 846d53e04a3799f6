#include "session/local_workspace.h"

#include <utility>

#include "core/expected.h"
#include "contract/identifiers.h"

namespace qv::sync {

std::expected<void, auth::AuthErrorCode> store_bootstrap(SyncShared& shared,
                                                         const AccountStoreLocation& location,
                                                         const auth::BootstrapResult& result) {
  const auto fail = [](SyncErrorCode code) { return std::unexpected(auth::bootstrap_store_error(code)); };
  auto account_id = validate_account_id(result.user.id);
  if (!account_id) return fail(account_id.error());
  // A quiesced account belongs to the switch or sign-out that quiesced it;
  // only that owner lifts it, so the bootstrap answers busy instead.
  auto scope = enter_local_command(shared, location, *account_id);
  if (!scope) return fail(scope.error());
  auto recorded = auth::record_workspace(scope->database(), *account_id, result.user, result.shops);
  if (!recorded) return fail(recorded.error());
  return {};
}

std::expected<auth::BootstrapResult, auth::AuthErrorCode> bootstrap_workspace(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::optional<std::uint16_t> max_pages, std::stop_token stop) {
  QV_TRY(auth::BootstrapResult result,
         auth::load_workspace(auth, auth::bootstrap_page_limit(max_pages), std::move(stop)));
  QV_TRY_VOID(store_bootstrap(shared, location, result));
  return result;
}

std::expected<auth::WorkspaceShopList, SyncErrorCode> list_workspace_shops(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::stop_token stop) {
  QV_TRY(const std::string account_id, require_active_account(auth, std::move(stop)));
  QV_TRY(LocalCommandScope scope, enter_local_command(shared, location, account_id));
  return auth::read_workspace_shops(scope.database(), account_id);
}

std::expected<RememberedShop, SyncErrorCode> remember_selected_shop(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const RememberSelectedShopRequest& request, std::stop_token stop) {
  QV_TRY(std::string account_id, require_active_session(auth, request.expected_account_id, std::move(stop)));
  QV_TRY(std::string shop_id, validate_shop_id(request.shop_id));
  {
    QV_TRY(LocalCommandScope scope, enter_local_command(shared, location, account_id));
    QV_TRY_VOID(auth::select_workspace_shop(scope.database(), account_id, shop_id));
  }
  return RememberedShop{std::move(account_id), std::move(shop_id)};
}

}  // namespace qv::sync
