#include "app/product_media_commands.h"

#include <utility>

#include "api/api_errors.h"
#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/catalog/product_media_cache.h"

namespace qv::app::commands {
namespace {

template <class Request, class Run>
void answer(const CommandCall& call, AppServices& services, const Request& request, Run run) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const sync::AccountStoreLocation location = account_store_location(services);
  const catalog::ProductMediaServices media{*services.auth,           *services.sync,
                                            location,                 *services.payload_keyring,
                                            services.platform_call,   &api::sync_error_from_api_error};
  auto answer = run(media, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void refresh_product_media_cache(CommandCall call, AppServices& services,
                                 sync::RefreshProductMediaCacheRequest request) {
  answer(call, services, request, &catalog::refresh_product_media_cache);
}

void local_product_media(CommandCall call, AppServices& services, sync::LocalProductMediaRequest request) {
  answer(call, services, request, &catalog::local_product_media);
}

}  // namespace qv::app::commands
