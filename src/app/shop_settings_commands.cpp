/*
 * Runs two shop reads on the calling thread through one shared template, which checks the
 * services, takes the account store's location, passes the shutdown token along and then either
 * resolves or rejects the call.
 */
#include "app/shop_settings_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/shop_settings/shop_settings_reads.h"

namespace qv::app::commands {
namespace {

template <class Request, class Read>
void answer(const CommandCall& call, AppServices& services, const Request& request, Read read) {
  // Both pointers are dereferenced below, so this check has to come first; if either is null the
  // call is rejected as Internal and the read never runs.
  if (services.auth == nullptr || services.sync == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const sync::AccountStoreLocation location = account_store_location(services);
  const shop_settings::ShopSettingsReadServices reads{*services.auth, *services.sync, location};
  auto answer = read(reads, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void local_shop_settings(CommandCall call, AppServices& services, sync::LocalShopSettingsRequest request) {
  answer(call, services, request, &shop_settings::local_shop_settings);
}

void local_shop_data_range(CommandCall call, AppServices& services, sync::LocalShopDataRangeRequest request) {
  answer(call, services, request, &shop_settings::local_shop_data_range);
}

}  // namespace qv::app::commands
