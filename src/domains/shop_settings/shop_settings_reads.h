#pragma once
// The shop settings domain's local read commands, from the page's request
// record to the answer's JSON text:
//   local_shop_settings    {"expectedAccountId", "shopId"}
//   local_shop_data_range  {"expectedAccountId", "shopId", "from", "to",
//                          "limit", "offset"}
// Each checks, in this order: the signed-in account
// (require_active_session), the shop id (InvalidShopId), the statistics
// window and page (InvalidRequest, before the slot), then takes the
// account's operation slot, opens the account database and runs its read
// (shop_settings_store.h, shop_data_store.h). Neither takes the shop's
// lock: a read may run beside a sync run of the same shop, so the parts of
// one answer may come from before and after that run's commit.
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

namespace qv::shop_settings {

struct ShopSettingsReadServices {
  auth::AuthService& auth;
  sync::SyncShared& shared;
  const sync::AccountStoreLocation& location;
};

using CommandAnswer = std::expected<std::string, sync::SyncErrorCode>;

CommandAnswer local_shop_settings(const ShopSettingsReadServices& services,
                                  const sync::LocalShopSettingsRequest& request, std::stop_token stop = {});
CommandAnswer local_shop_data_range(const ShopSettingsReadServices& services,
                                    const sync::LocalShopDataRangeRequest& request, std::stop_token stop = {});

}  // namespace qv::shop_settings
