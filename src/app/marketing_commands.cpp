#include "app/marketing_commands.h"

#include <utility>

#include "api/api_errors.h"
#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "domains/incentives/affiliate_cache.h"
#include "domains/incentives/stream_cache.h"

namespace qv::app::commands {
namespace {

template <class Request, class Run>
void answer(const CommandCall& call, AppServices& services, const Request& request, Run run) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const sync::AccountStoreLocation location = account_store_location(services);
  const incentives::MarketingServices marketing{*services.auth,         *services.sync,
                                                location,               *services.payload_keyring,
                                                services.platform_call, &api::sync_error_from_api_error};
  auto answer = run(marketing, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void refresh_affiliate_cache(CommandCall call, AppServices& services, sync::RefreshAffiliateCacheRequest request) {
  answer(call, services, request, &incentives::refresh_affiliate_cache);
}

void local_affiliates(CommandCall call, AppServices& services, sync::LocalAffiliatePageRequest request) {
  answer(call, services, request, &incentives::local_affiliates);
}

void refresh_stream_cache(CommandCall call, AppServices& services, sync::RefreshStreamCacheRequest request) {
  answer(call, services, request, &incentives::refresh_stream_cache);
}

void local_stream_audience(CommandCall call, AppServices& services, sync::LocalStreamAudienceRequest request) {
  answer(call, services, request, &incentives::local_stream_audience);
}

}  // namespace qv::app::commands
