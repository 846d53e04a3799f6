#include "app/settings_assets_commands.h"

#include <stop_token>
#include <utility>

#include "api/api_errors.h"
#include "app/command_rejections.h"
#include "app/services.h"
#include "app/storage_commands.h"
#include "domains/shop_settings/settings_assets_service.h"

namespace qv::app::commands {
namespace {

void answer(const CommandCall& call, AppServices& services, const sync::SettingsAssetsRequest& request,
            sync::SettingsAssetsKind kind, bool refresh) {
  if (services.auth == nullptr || services.sync == nullptr || services.payload_keyring == nullptr) {
    return reject_sync(call, sync::SyncErrorCode::Internal);
  }
  const shop_settings::SettingsAssetsServices assets{*services.auth,
                                                     *services.sync,
                                                     [&services] { return account_store_location(services); },
                                                     services.payload_keyring,
                                                     refresh ? services.platform_call : sync::PlatformCall{},
                                                     &api::sync_error_from_api_error};
  auto text = shop_settings::answer_settings_assets_request(assets, request, kind, refresh, services.shutdown.get_token());
  if (!text) return reject_sync(call, text.error());
  call.reply.resolve(std::move(*text));
}

}  // namespace

void local_verification_files_page(CommandCall call, AppServices& services, sync::SettingsAssetsRequest request) {
  answer(call, services, request, sync::SettingsAssetsKind::Verifications, false);
}

void refresh_verification_files_page(CommandCall call, AppServices& services, sync::SettingsAssetsRequest request) {
  answer(call, services, request, sync::SettingsAssetsKind::Verifications, true);
}

void local_font_catalogue(CommandCall call, AppServices& services, sync::SettingsAssetsRequest request) {
  answer(call, services, request, sync::SettingsAssetsKind::Fonts, false);
}

void refresh_font_catalogue(CommandCall call, AppServices& services, sync::SettingsAssetsRequest request) {
  answer(call, services, request, sync::SettingsAssetsKind::Fonts, true);
}

}  // namespace qv::app::commands
