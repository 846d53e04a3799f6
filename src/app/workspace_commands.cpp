/*
 * Runs the workspace commands by passing sign-in, sync state and the account store location to the
 * session library and serializing what comes back. Each stops early when the sync state is
 * missing, and the location is resolved again on each call.
 */
#include "app/workspace_commands.h"

#include <utility>

#include "app/command_rejections.h"
#include "app/services.h"
#include "app/storage_commands.h"
#include "auth/workspace.h"
#include "session/local_workspace.h"

namespace qv::app::commands {

void auth_bootstrap(CommandCall call, AppServices& services, std::optional<std::uint16_t> max_pages) {
  // This command rejects with sign-in codes, so missing sync state is reported as LocalData; the
  // two local commands below report the same condition as the sync code Internal.
  if (!services.sync) return reject_auth(call, auth::AuthErrorCode::LocalData);
  auto result =
      sync::bootstrap_workspace(*services.auth, *services.sync, account_store_location(services), max_pages);
  if (!result) return reject_auth(call, result.error());
  call.reply.resolve(auth::serialize_bootstrap_result(*result));
}

void local_workspace_shops(CommandCall call, AppServices& services) {
  if (!services.sync) return reject_sync(call, sync::SyncErrorCode::Internal);
  auto list = sync::list_workspace_shops(*services.auth, *services.sync, account_store_location(services));
  if (!list) return reject_sync(call, list.error());
  call.reply.resolve(auth::serialize_workspace_shop_list(*list));
}

void local_remember_selected_shop(CommandCall call, AppServices& services,
                                  sync::RememberSelectedShopRequest request) {
  if (!services.sync) return reject_sync(call, sync::SyncErrorCode::Internal);
  auto remembered =
      sync::remember_selected_shop(*services.auth, *services.sync, account_store_location(services),
                                   request);
  if (!remembered) return reject_sync(call, remembered.error());
  // The reply carries the identifiers returned by the operation, not those in the request.
  call.reply.resolve(auth::serialize_remembered_shop(remembered->account_id, remembered->shop_id));
}

}  // namespace qv::app::commands
