#pragma once
// The storage commands (`get_storage_usage`) and the bridge from the
// application's services to the storage library's folders: the per-user
// folders come from the driver's --data-home override or the XDG folders,
// and the older layout's directory names from the sign-in configuration.
//
// Threads: any; the command body blocks on the file system, so the command
// table runs it as a task.

#include <expected>

#include "app/dispatcher.h"
#include "app/services.h"
#include "platform/known_folders.h"
#include "storage/account_paths.h"
#include "session/command_prologue.h"

namespace qv::app {

// The user's data and configuration folders (not created here, except the
// override root's own folders) with the application identifier.
std::expected<storage::AppDataFolders, platform::FolderError> resolve_app_data_folders(
    const AppServices& services);

// The sign-in texts the older layout hashed: origins without the trailing
// "/", the client identifier and the redirect URI of the configuration.
storage::LegacyNameInputs legacy_name_inputs(const auth::AuthConfig& config);

// Where the account databases live, for the commands that open them.
// Folders that cannot be resolved are left unset: deriving an account's
// paths then fails, and each command answers that with its own code.
sync::AccountStoreLocation account_store_location(const AppServices& services);

}  // namespace qv::app

namespace qv::app::commands {

// get_storage_usage: resolves with the usage report or rejects with
// {code, message}.
void get_storage_usage(CommandCall call, AppServices& services);

}  // namespace qv::app::commands
