#include "app/services.h"

#include <memory>
#include <string>
#include <utility>

#include "auth/chunked_credential_store.h"
#include "auth/http_clients.h"
#include "platform/credential_store.h"
#include "contract/sync_error.h"
#include "app/storage_commands.h"
#include "domains/all_domains.h"
#include "sync/page_client.h"

namespace qv::app {

media_cache::MediaCacheSettings media_cache_settings(const ServiceOptions& options) {
  media_cache::MediaCacheSettings settings;
  if (options.media_cdn_host) settings.cdn_host = *options.media_cdn_host;
  if (options.media_site_host) settings.site_host = *options.media_site_host;
#ifdef QV_TEST_BUILD
  settings.loopback_routes = options.media_routes;
#endif
  return settings;
}

std::expected<AppServices, std::string> build_app_services(ServiceOptions options,
                                                           std::shared_ptr<EventSink> events) {
  // Ignoring the file would leave every request to a server it names
  // failing its TLS handshake with no hint why.
  if (options.ca_file && !kCaFileSupported) return std::unexpected(std::string(kCaFileUnsupported));
  auto config = auth::build_auth_config(auth::with_origin_overrides(auth::builtin_auth_settings(), options.origins));
  if (!config) return std::unexpected(std::move(config).error());

  http::ClientOptions client_options = auth::sign_in_client_options();
#ifdef QV_TEST_BUILD
  if (options.ca_file) client_options.ca_file = *options.ca_file;
#endif
  auto client = auth::build_http_client(std::move(client_options));
  if (!client) {
    return std::unexpected(std::string(kHttpClientFailed) + ": " + client.error().message);
  }

  AppServices services;
  services.sync = std::make_shared<sync::SyncShared>();
  services.events = std::move(events);
  services.opener = std::make_shared<const platform::Opener>(options.opener_command);
  services.update = std::make_shared<update::UpdateServiceSlot>();
  services.capture_window = std::make_shared<feedback::HostCaptureWindow>();

  // One credential store (one worker thread) for sign-in secrets and
  // payload keys alike.
  auto credential_store =
      std::make_shared<platform::CredentialStore>(platform::make_secret_service_backend());
  // The namespace is 43 characters or "unconfigured", which the keyring
  // always accepts; a refusal would mean a broken build.
  auto keyring = storage::PayloadKeyring::create(
      config->runtime_namespace, std::make_unique<storage::CredentialPayloadKeyStore>(credential_store));
  if (!keyring) return std::unexpected(std::string("failed to initialize the payload keyring"));
  services.payload_keyring = std::move(*keyring);

  http::ClientOptions sync_options = sync::sync_client_options();
#ifdef QV_TEST_BUILD
  if (options.ca_file) sync_options.ca_file = *options.ca_file;
#endif
  auto sync_service =
      sync::SyncService::create(services.sync, config->api_origin, services.payload_keyring, std::move(sync_options));
  if (!sync_service) {
    return std::unexpected(std::string(sync::kSyncClientInitFailure) + ": " +
                           std::string(sync::fmt_sync_error_code(sync_service.error())));
  }
  services.sync_service = std::move(*sync_service);

  media_cache::MediaClientOptions media_options;
#ifdef QV_TEST_BUILD
  if (options.ca_file) media_options.ca_file = *options.ca_file;
#endif
  auto media = media_cache::MediaCacheService::create(media_cache_settings(options), media_options);
  if (!media) {
    return std::unexpected(std::string(media_cache::kMediaClientInitFailed) + ": " + media.error().message);
  }
  services.media_cache = std::move(*media);

  auth::AuthServiceParts parts;
  // Every sign-in secret lives under the configuration's namespace, so
  // builds configured differently never read each other's entries.
  parts.credentials =
      std::make_shared<auth::ChunkedCredentialStore>(config->runtime_namespace, credential_store);
  parts.open_browser = [opener = services.opener](std::string_view url) {
    return opener->open(url).has_value();
  };
  services.auth =
      std::make_shared<auth::AuthService>(std::move(*config), std::move(*client), std::move(parts));
  services.options = std::move(options);
  services.api_guards = std::make_shared<sync::ApiGuardRegistry>(*services.auth);
  services.platform_call = api_platform_call(services);
  // A resource claimed by two domains is a broken build; nothing can run.
  // The guards outlive this function inside the returned services, so they
  // keep what resolving the account folders needs rather than `services`.
  const domains::LocalReadServices local_reads{
      *services.auth, *services.sync,
      [folders = AppServices{.options = services.options, .auth = services.auth}] {
        return account_store_location(folders);
      },
      services.payload_keyring};
  const domains::DomainWiring wiring{services.sync_service->domains(), *services.api_guards, services.platform_call,
                                     &local_reads};
  if (auto registered = domains::register_all_domains(wiring); !registered) {
    return std::unexpected(std::string(sync::kSyncClientInitFailure) + ": " +
                           std::string(sync::fmt_sync_error_code(registered.error())));
  }
  return services;
}

}  // namespace qv::app
