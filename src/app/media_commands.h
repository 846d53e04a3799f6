#pragma once
// The media cache command, as the command table runs it:
//   media_cache_resolve  "request": {"sourceUrl", "cacheRevision"?}
// Resolves with {"path", "cacheHit", "mediaType", "byteLength"} and rejects
// with {"code", "message", "retryable"}. A signed-in account is required,
// though the cache itself is shared by every local account.
//
// Threads: the body blocks (index, file system, download); the command
// table runs it as a task.

#include <expected>
#include <string>

#include "app/dispatcher.h"

namespace qv::app {

// The setup step's opening of the shared media database: its folders are
// created and checked, the file created and migrated, then closed again.
// Errors: media_cache::kSharedDatabasePathUnavailable or
// media_cache::kSharedDatabaseErrorText.
std::expected<void, std::string> open_shared_media_database(const AppServices& services);

}  // namespace qv::app

namespace qv::app::commands {

void media_cache_resolve(CommandCall call, AppServices& services, sync::MediaCacheRequest request);

}  // namespace qv::app::commands
