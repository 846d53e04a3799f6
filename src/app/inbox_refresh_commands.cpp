#include "app/inbox_refresh_commands.h"

#include <stop_token>
#include <utility>

#include "api/api_errors.h"
#include "app/command_rejections.h"
#include "app/services.h"
#include "app/storage_commands.h"
#include "domains/customers/inbox_refresh.h"

namespace qv::app::commands {
namespace {

using Refresh = std::expected<std::string, sync::SyncErrorCode> (*)(const customers::InboxRefreshServices&,
                                                                    const sync::InboxScopeRequest&, std::stop_token);

void answer(const CommandCall& call, AppServices& services, const sync::InboxScopeRequest& request, Refresh run) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const customers::InboxRefreshServices refresh{
      {*services.auth, *services.sync, [&services] { return account_store_location(services); },
       services.payload_keyring},
      services.platform_call,
      &api::sync_error_from_api_error,
      {}};
  auto answer = run(refresh, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace

void refresh_customer_contacts_cache(CommandCall call, AppServices& services, sync::InboxScopeRequest request) {
  answer(call, services, request, &customers::refresh_customer_contacts_cache);
}

void refresh_customer_comments_cache(CommandCall call, AppServices& services, sync::InboxScopeRequest request) {
  answer(call, services, request, &customers::refresh_customer_comments_cache);
}

}  // namespace qv::app::commands
