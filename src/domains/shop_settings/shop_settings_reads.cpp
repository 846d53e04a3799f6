/*
 * Answers the two local read commands by passing a request through a chain of checks, where the
 * first failure becomes the answer. Only a request that passes reaches the account's database,
 * through a scope object that stays alive until the answer text is built.
 */
#include "domains/shop_settings/shop_settings_reads.h"

#include <utility>

#include "contract/identifiers.h"
#include "core/expected.h"
#include "domains/shop_settings/shop_data_store.h"
#include "domains/shop_settings/shop_settings_store.h"

namespace qv::shop_settings {

CommandAnswer local_shop_settings(const ShopSettingsReadServices& services,
                                  const sync::LocalShopSettingsRequest& request, std::stop_token stop) {
  // Later steps use the account id returned here, not the one in the request.
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // `stop` is moved only here, at its last use; the session check above still needed it.
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location, account_id, std::nullopt, std::move(stop)));
  return read_local_shop_settings(scope.database(), account_id, shop_id);
}

CommandAnswer local_shop_data_range(const ShopSettingsReadServices& services,
                                    const sync::LocalShopDataRangeRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id,
         sync::require_active_session(services.auth, request.expected_account_id, stop));
  QV_TRY(const std::string shop_id, sync::validate_shop_id(request.shop_id));
  // The window and the page are checked before the slot: a request that
  // cannot be answered never waits for one or opens the database.
  QV_TRY(const ShopDataWindow window, shop_data_window(request.from, request.to, request.limit, request.offset));
  // `scope` must outlive the read below, which works on the database it hands out.
  QV_TRY(sync::LocalCommandScope scope,
         sync::enter_local_command(services.shared, services.location, account_id, std::nullopt, std::move(stop)));
  return read_local_shop_data_range(scope.database(), account_id, shop_id, window);
}

}  // namespace qv::shop_settings
