#include "app/media_commands.h"

#include <utility>

#include "app/storage_commands.h"
#include "media_cache/media_cache_service.h"
#include "media_cache/media_errors.h"
#include "media_cache/media_index.h"

namespace qv::app {

std::expected<void, std::string> open_shared_media_database(const AppServices& services) {
  auto folders = resolve_app_data_folders(services);
  const auto path = folders ? media_cache::checked_shared_database_path(*folders) : std::nullopt;
  if (!path) return std::unexpected(std::string(media_cache::kSharedDatabasePathUnavailable));
  if (!media_cache::open_shared_database(*path)) {
    return std::unexpected(std::string(media_cache::kSharedDatabaseErrorText));
  }
  return {};
}

}  // namespace qv::app

namespace qv::app::commands {

void media_cache_resolve(CommandCall call, AppServices& services, sync::MediaCacheRequest request) {
  using media_cache::MediaCacheErrorKind;
  const auto reject = [&call](MediaCacheErrorKind kind) {
    call.reply.reject(media_cache::serialize_media_cache_error(kind));
  };
  // The session is checked before anything else, the address included; the
  // account itself plays no part in what is cached.
  if (services.auth == nullptr) return reject(MediaCacheErrorKind::NotAuthenticated);
  const auto active = services.auth->active_account_id();
  if (!active || !*active) return reject(MediaCacheErrorKind::NotAuthenticated);
  if (services.media_cache == nullptr) return reject(MediaCacheErrorKind::Configuration);

  // Folders that cannot be resolved leave both locations unset, which the
  // resolve answers as not configured.
  media_cache::MediaCacheFolders folders;
  if (auto app_folders = resolve_app_data_folders(services)) {
    folders = media_cache::media_cache_folders(*app_folders);
  }
  auto answer = media_cache::resolve_media_command(*services.media_cache, folders, request,
                                                   services.shutdown.get_token());
  if (!answer) return reject(answer.error());
  call.reply.resolve(std::move(*answer));
}

}  // namespace qv::app::commands
