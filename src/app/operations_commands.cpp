#include "app/operations_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/logistics/operations_list.h"

namespace qv::app::commands {

void local_operations(CommandCall call, AppServices& services, sync::LocalOperationsPageRequest request) {
  if (services.auth == nullptr || services.sync == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const sync::AccountStoreLocation location = account_store_location(services);
  const logistics::OperationsCommandServices operations{*services.auth, *services.sync, location};
  auto answer = logistics::local_operations(operations, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace qv::app::commands
