/*
 * Connects the staff commands to the shop_settings domain. The local read leaves its checks and
 * reply to answer_local_read, while the refresh assembles its own services, runs on the calling
 * thread and settles the reply itself.
 */
#include "app/staff_commands.h"

#include <utility>

#include "api/api_errors.h"
#include "app/command_rejections.h"
#include "app/local_read_command.h"
#include "app/storage_commands.h"
#include "domains/shop_settings/staff_read.h"
#include "domains/shop_settings/staff_refresh.h"

namespace qv::app::commands {

void local_staff_management(CommandCall call, AppServices& services, sync::StaffManagementRequest request) {
  answer_local_read<shop_settings::StaffServices>(call, services, request, &shop_settings::local_staff_management);
}

void refresh_staff_management_cache(CommandCall call, AppServices& services, sync::StaffManagementRequest request) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  // The store location goes in as a callable, so it is looked up when invoked, not fixed here. The
  // lambda holds services by reference and must not outlive it.
  const shop_settings::StaffRefreshServices refresh{
      shop_settings::StaffServices{*services.auth, *services.sync,
                                   [&services] { return account_store_location(services); },
                                   services.payload_keyring},
      services.platform_call, &api::sync_error_from_api_error, {}, {}};
  auto answer = shop_settings::refresh_staff_management_cache(refresh, request, services.shutdown.get_token());
  if (!answer) return reject_sync(call, answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace qv::app::commands
