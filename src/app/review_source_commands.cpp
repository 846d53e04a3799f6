#include "app/review_source_commands.h"

#include <utility>

#include "api/api_errors.h"
#include "app/command_rejections.h"
#include "app/local_read_command.h"
#include "app/storage_commands.h"
#include "domains/customers/review_sources_read.h"
#include "domains/customers/review_sources_refresh.h"

namespace qv::app::commands {

void local_review_sources(CommandCall call, AppServices& services, sync::ReviewSourcesRequest request) {
  answer_local_read<customers::CustomerReadServices>(call, services, request, &customers::local_review_sources);
}

void refresh_review_sources_cache(CommandCall call, AppServices& services, sync::ReviewSourcesRequest request) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const customers::ReviewSourcesRefreshServices refresh{
      customers::CustomerReadServices{*services.auth, *services.sync,
                                      [&services] { return account_store_location(services); },
                                      services.payload_keyring},
      services.platform_call, &api::sync_error_from_api_error, {}, {}};
  auto answer = customers::refresh_review_sources_cache(refresh, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace qv::app::commands
