/*
 * Answers the storage usage command and turns the application's services into the folder,
 * legacy-name and location values that the storage and sync libraries take. Folder resolution
 * feeds both the usage scan and account_store_location, which the sync, Velmora and workspace
 * commands call to find the account databases. A folder failure becomes a rejection in the first
 * case and a location with unset folders in the second.
 */
#include "app/storage_commands.h"

#include <string_view>
#include <utility>

#include "app/app_config.h"
#include "core/text.h"
#include "storage/storage_usage.h"

namespace qv::app {

namespace commands {

void get_storage_usage(CommandCall call, AppServices& services) {
  using storage::StorageErrorCode;
  auto folders = resolve_app_data_folders(services);
  // An unresolved folder and an empty answer from storage_locations both end as an empty optional,
  // so one rejection covers the two cases.
  const auto locations =
      folders ? storage::storage_locations(*folders) : std::optional<storage::StorageLocations>{};
  if (!locations) {
    call.reply.reject(storage::serialize_storage_error(StorageErrorCode::ConfigurationUnavailable));
    return;
  }
  // The command already runs on a pool thread where blocking is allowed; a
  // measurement that throws (out of memory) ends without a result and is
  // answered like a failed one.
  std::expected<storage::StorageUsage, StorageErrorCode> usage =
      std::unexpected(StorageErrorCode::UsageUnavailable);
  try {
    usage = storage::scan_storage_usage(*locations);
  } catch (...) {
    usage = std::unexpected(StorageErrorCode::UsageUnavailable);
  }
  if (!usage) {
    call.reply.reject(storage::serialize_storage_error(StorageErrorCode::UsageUnavailable));
    return;
  }
  call.reply.resolve(storage::serialize_storage_usage(*usage));
}

}  // namespace commands

std::expected<storage::AppDataFolders, platform::FolderError> resolve_app_data_folders(
    const AppServices& services) {
  auto known = platform::resolve_known_folders(services.options.data_home);
  if (!known) return std::unexpected(std::move(known).error());
  return storage::AppDataFolders{
      .local_base = std::move(known->data_home),
      .roaming_base = std::move(known->config_home),
      .identifier = std::string(application_identifier()),
  };
}

storage::LegacyNameInputs legacy_name_inputs(const auth::AuthConfig& config) {
  return storage::LegacyNameInputs{
      .auth_origin = std::string(text::without_trailing_slash(config.auth_origin)),
      .api_origin = std::string(text::without_trailing_slash(config.api_origin)),
      .client_id = config.client_id,
      .redirect_uri = config.redirect_uri,
  };
}

sync::AccountStoreLocation account_store_location(const AppServices& services) {
  sync::AccountStoreLocation location;
  if (auto folders = resolve_app_data_folders(services)) {
    location.folders = std::move(*folders);
  } else {
    // A folder the shell refuses is answered as unsafe, not as unconfigured.
    const platform::FolderErrorCode code = folders.error().code;
    // True for these four codes only; any other folder error leaves the flag false and reads as
    // unconfigured.
    location.folders.local_base_refused =
        code == platform::FolderErrorCode::symlink_refused ||
        code == platform::FolderErrorCode::not_a_directory ||
        code == platform::FolderErrorCode::foreign_owner ||
        code == platform::FolderErrorCode::unsafe_permissions;
  }
  // Filled in whether or not the folders resolved. services.auth is dereferenced here, so it must
  // be set before this function is called.
  location.legacy = legacy_name_inputs(services.auth->config());
  return location;
}

}  // namespace qv::app
