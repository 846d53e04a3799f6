#include "app/order_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/orders/order_list_command.h"

namespace qv::app::commands {

void local_orders(CommandCall call, AppServices& services, sync::LocalOrdersPageRequest request) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const sync::AccountStoreLocation location = account_store_location(services);
  const orders::OrderCommandServices order_services{*services.auth, *services.sync, location,
                                                    *services.payload_keyring};
  auto answer = orders::local_orders(order_services, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace qv::app::commands
