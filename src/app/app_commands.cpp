/*
 * Answers what the page asks about the application itself, building each JSON reply in place and
 * resolving at once. The health reply is fixed text and ignores the services; the configuration
 * reply reads the sign-in service, which must exist.
 */
#include "app/app_commands.h"

#include <string>

#include "app/app_config.h"
#include "app/services.h"
#include "auth/sign_in_attempt.h"
#include "core/json.h"
#include "core/text.h"

namespace qv::app::commands {

void app_health(CommandCall call, AppServices&) {
  json::Writer w;
  w.begin_object()
      .member("status", "ok")
      .member("appVersion", kPackageInfo.version)
      .member("databaseState", "shared_media_ready")
      .member("syncEngineState", "manifest_relational_sync_ready")
      .end_object();
  call.reply.resolve(w.take());
}

void read_runtime_config(CommandCall call, AppServices& services) {
  const auth::AuthService& auth = *services.auth;
  const auth::AuthConfig& config = auth.config();
  // The page wants origins without the trailing "/" the configuration keeps.
  json::Writer w;
  w.begin_object()
      .member("databaseUrl", "sqlite:public-media-cache.db")
      .member("apiBaseUrl", text::without_trailing_slash(config.api_origin))
      .member("authOrigin", text::without_trailing_slash(config.auth_origin))
      .member("redirectUri", auth::kBuiltinRedirectUri)
      .member("authConfigured", auth.configured());
  // Adds its field to the object still open in the writer, so it has to run before end_object.
  auth::serialize_callback_mode_field(w);
  w.end_object();
  call.reply.resolve(w.take());
}

}  // namespace qv::app::commands
