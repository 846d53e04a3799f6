#include "app/workspace_commands.h"

#include <exception>
#include <string>
#include <utility>

#include "app/services.h"
#include "app/storage_commands.h"
#include "auth/auth_errors.h"
#include "auth/workspace.h"
#include "contract/sync_error.h"
#include "session/local_workspace.h"

namespace qv::app {

namespace {

void reject_auth(const CommandCall& call, auth::AuthErrorCode code) {
  call.reply.reject(auth::serialize_auth_command_error(auth::auth_command_error(code)));
}

void reject_sync(const CommandCall& call, sync::SyncErrorCode code) {
  call.reply.reject(sync::serialize_sync_command_error(sync::sync_command_error(code)));
}

void auth_bootstrap(CommandCall call, AppServices& services) {
  auto max_pages = take_optional_u16(call, kMaxPagesKey);
  if (!max_pages) return void(call.reply.reject(std::move(max_pages).error()));
  if (!services.sync) return reject_auth(call, auth::AuthErrorCode::LocalData);
  auto result =
      sync::bootstrap_workspace(*services.auth, *services.sync, account_store_location(services), *max_pages);
  if (!result) return reject_auth(call, result.error());
  call.reply.resolve(auth::serialize_bootstrap_result(*result));
}

void local_workspace_shops(CommandCall call, AppServices& services) {
  if (!services.sync) return reject_sync(call, sync::SyncErrorCode::Internal);
  auto list = sync::list_workspace_shops(*services.auth, *services.sync, account_store_location(services));
  if (!list) return reject_sync(call, list.error());
  call.reply.resolve(auth::serialize_workspace_shop_list(*list));
}

void local_remember_selected_shop(CommandCall call, AppServices& services) {
  auto request = take_request<sync::RememberSelectedShopRequest>(call);
  if (!request) return void(call.reply.reject(std::move(request).error()));
  if (!services.sync) return reject_sync(call, sync::SyncErrorCode::Internal);
  auto remembered =
      sync::remember_selected_shop(*services.auth, *services.sync, account_store_location(services),
                                   *request);
  if (!remembered) return reject_sync(call, remembered.error());
  call.reply.resolve(auth::serialize_remembered_shop(remembered->account_id, remembered->shop_id));
}

}  // namespace

void register_workspace_commands(Dispatcher& dispatcher) {
  const bool registered =
      dispatcher.register_command("auth_bootstrap", CommandMode::Task, auth_bootstrap).has_value() &&
      dispatcher.register_command("local_workspace_shops", CommandMode::Task, local_workspace_shops)
          .has_value() &&
      dispatcher.register_command("local_remember_selected_shop", CommandMode::Task,
                                  local_remember_selected_shop)
          .has_value();
  // The names are in the table and registered once, by this function only.
  if (!registered) std::terminate();
}

}  // namespace qv::app
