#pragma once
// The long-lived services every command may take, built once at start-up by
// the application (no window options) or by the headless driver (its
// command-line options), and shared by all command bodies until the process
// ends.
//
// Thread-safety: AppServices itself is immutable after build_app_services;
// its members may be used from any thread (each guards its own state).

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/auth_config.h"
#include "auth/auth_service.h"
#include "feedback/feedback_capture.h"
#include "media_cache/media_cache_service.h"
#include "platform/opener.h"
#include "records/api_guard_registry.h"
#include "records/platform_call.h"
#include "storage/payload_keyring.h"
#include "session/registries.h"
#include "sync/sync_service.h"
#include "update/update_service.h"

namespace qv::app {

// Events for the page ("sync://progress", ...). The application maps them to
// the main window's page (Host::emit); the headless driver writes them to
// its standard output. Any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json`: one JSON value as compact text.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

// What may differ between the application and the headless driver. The
// application leaves every member unset.
struct ServiceOptions {
  // --auth-origin / --api-origin: replace the built-in origins; they pass the
  // same checks as the built-in texts.
  auth::AuthOriginOverrides origins;
  // --ca-file: extra trust anchors (PEM) for the HTTPS clients; test builds
  // only (kCaFileSupported).
  std::optional<std::filesystem::path> ca_file;
  // --data-home: every per-user folder lives below this root instead of the
  // XDG folders (see platform/known_folders.h).
  std::optional<std::filesystem::path> data_home;
  // --opener: the program that opens links instead of the desktop handler.
  std::optional<std::string> opener_command;
  // --media-cdn-host / --media-site-host: the media cache's two platform
  // hosts (lower-case names) instead of the built-in ones.
  std::optional<std::string> media_cdn_host;
  std::optional<std::string> media_site_host;
  // --media-route HOST=PORT, test builds only: media requests for HOST go to
  // 127.0.0.1:PORT, the one loopback address the media cache then accepts.
  std::vector<std::pair<std::string, int>> media_routes;
};

// Whether ServiceOptions::ca_file can be honoured: only test builds carry
// the code that loads extra trust anchors; a release build's HTTPS clients
// trust the system store alone.
#ifdef QV_TEST_BUILD
inline constexpr bool kCaFileSupported = true;
#else
inline constexpr bool kCaFileSupported = false;
#endif

// Why a release build refuses --ca-file.
inline constexpr std::string_view kCaFileUnsupported =
    "--ca-file is not available in this build: a release build trusts the system certificate store "
    "only";

struct AppServices {
  ServiceOptions options;
  std::shared_ptr<auth::AuthService> auth;
  // The sync engine's process-wide registries (operation slots, runs, shop
  // locks) that every command task shares; the same object as
  // sync_service->shared().
  std::shared_ptr<sync::SyncShared> sync;
  // The keys of sealed sync payloads, one per account, kept in the
  // credential store under the sign-in configuration's namespace; the same
  // object as sync_service->keyring().
  std::shared_ptr<const storage::PayloadKeyring> payload_keyring;
  // The sync service over the two above: the sync client, the run permits,
  // the swept accounts, the scheduler and the run threads. Destroying it
  // stops and joins its threads.
  std::shared_ptr<sync::SyncService> sync_service;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<const platform::Opener> opener;
  // The image cache shared by every local account (media_cache_resolve).
  std::shared_ptr<media_cache::MediaCacheService> media_cache;
  // The local guards and cache denials every API execution runs behind;
  // each domain installs its part at composition.
  std::shared_ptr<sync::ApiGuardRegistry> api_guards;
  // How the domains' cache refreshers reach the platform: the API
  // execution over these services (api_platform_call).
  sync::PlatformCall platform_call;
  // The update service, once the setup step has started it (last); empty
  // when it could not be started.
  std::shared_ptr<update::UpdateServiceSlot> update;
  // The main window as feedback_capture sees it: the desktop shell attaches
  // its host; without one (the headless driver) no capture can be made.
  std::shared_ptr<feedback::HostCaptureWindow> capture_window;
  // Requested once the process is ending (the window has closed): every
  // long command task takes its token, so a transfer or a wait in flight
  // ends at once instead of holding the exit. Copies share the one state.
  std::stop_source shutdown;
};

// The start of the error text when the sign-in HTTP client cannot be built
// ("<this>: <the client's error>"); start-up reports it as its own failure.
inline constexpr std::string_view kHttpClientFailed = "failed to initialize the native HTTP client";

// The media cache's settings from the options: the built-in hosts unless
// overridden, and in test builds the loopback routes.
media_cache::MediaCacheSettings media_cache_settings(const ServiceOptions& options);

// Builds the sign-in configuration (built-in texts with the overrides
// applied) and the services: the account service with the sign-in HTTP
// client (trusting --ca-file too in test builds), the desktop's credential
// store (Secret Service) under the configuration's namespace, the payload
// keyring over the same store, the sync service with its own HTTP client
// for the API origin (trusting --ca-file too in test builds), and the
// opener for the browser sign-in. A configuration that fails its checks
// gives an unconfigured AuthService, not an error. The error is the fatal
// start-up text for an override that is not even a URL ("the built-in auth
// origin is valid", ...), which cannot happen without overrides, the
// sign-in client's failure to build, or the sync client's
// ("<kSyncClientInitFailure>: <code>"), or kCaFileUnsupported for a trust
// file this build cannot honour.
// The platform call over `services` (defined with the API commands): each
// call runs the API client's cache entry with the services' guards.
sync::PlatformCall api_platform_call(const AppServices& services);

std::expected<AppServices, std::string> build_app_services(ServiceOptions options,
                                                           std::shared_ptr<EventSink> events);

}  // namespace qv::app
