/*
 * Connects the Velmora order commands to the orders domain. Both go through one template that
 * checks the required services, bundles them with the account store location, runs the given
 * domain function and sends its answer or error as the reply.
 */
#include "app/velmora_commands.h"

#include <utility>

#include "api/api_errors.h"
#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/orders/velmora_cache.h"
#include "domains/orders/velmora_orders.h"

namespace qv::app::commands {
namespace {

template <class Request, class Run>
void answer(const CommandCall& call, AppServices& services, const Request& request, Run run) {
  // These three pointers are dereferenced below, so a missing one is answered as an internal error
  // first.
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const sync::AccountStoreLocation location = account_store_location(services);
  const orders::VelmoraServices velmora{*services.auth,         *services.sync,
                                        location,               *services.payload_keyring,
                                        services.platform_call, &api::sync_error_from_api_error};
  // Passing the shutdown token lets the domain function notice that the application is stopping.
  // The location stays in this frame until the function returns.
  auto answer = run(velmora, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void refresh_velmora_cache(CommandCall call, AppServices& services, sync::RefreshVelmoraCacheRequest request) {
  answer(call, services, request, &orders::refresh_velmora_cache);
}

void local_velmora_orders(CommandCall call, AppServices& services, sync::LocalVelmoraPageRequest request) {
  answer(call, services, request, &orders::local_velmora_orders);
}

}  // namespace qv::app::commands
