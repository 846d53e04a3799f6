/*
 * Runs the sync commands on one pattern: check that the services exist, call the sync library,
 * then reject with its error code or resolve with serialized JSON. A started run and the scheduler
 * both receive a handle from sync_app_handle, which bundles sign-in, database location and event
 * forwarding, so their runs are wired alike. The other commands pass sign-in, the service's shared
 * state and a freshly resolved location directly.
 */
#include "app/sync_commands.h"

#include <memory>
#include <string>
#include <utility>

#include "app/command_rejections.h"
#include "app/storage_commands.h"
#include "storage/sync_preferences.h"
#include "storage/sync_status.h"
#include "session/payload_keys.h"
#include "sync/run_start.h"
#include "sync/scheduler.h"
#include "sync/sync_preference_commands.h"
#include "sync/sync_snapshot.h"

namespace qv::app {

namespace {

// Must be tested first: the commands dereference both pointers, and account_store_location
// dereferences auth as well.
bool has_sync_service(const AppServices& services) {
  return services.sync_service != nullptr && services.auth != nullptr;
}

}  // namespace

namespace commands {

void start_sync(CommandCall call, AppServices& services, sync::StartSyncRequest request) {
  if (!has_sync_service(services)) return reject_sync(call, sync::SyncErrorCode::Internal);
  auto status = sync::start_sync_run(*services.sync_service, sync_app_handle(services), request);
  if (!status) return reject_sync(call, status.error());
  call.reply.resolve(storage::serialize_sync_status(*status));
}

void cancel_sync(CommandCall call, AppServices& services, sync::CancelSyncRequest request) {
  if (!has_sync_service(services)) return reject_sync(call, sync::SyncErrorCode::Internal);
  auto status = sync::cancel_sync(*services.auth, services.sync_service->shared(),
                                  account_store_location(services), request);
  if (!status) return reject_sync(call, status.error());
  call.reply.resolve(storage::serialize_sync_status(*status));
}

void get_sync_snapshot(CommandCall call, AppServices& services, sync::SyncScopeRequest request) {
  if (!has_sync_service(services)) return reject_sync(call, sync::SyncErrorCode::Internal);
  auto status = sync::get_sync_snapshot(*services.auth, services.sync_service->shared(),
                                        account_store_location(services), request);
  if (!status) return reject_sync(call, status.error());
  call.reply.resolve(storage::serialize_sync_status(*status));
}

void get_sync_preferences(CommandCall call, AppServices& services, sync::SyncScopeRequest request) {
  if (!has_sync_service(services)) return reject_sync(call, sync::SyncErrorCode::Internal);
  auto preferences = sync::get_sync_preferences(*services.auth, services.sync_service->shared(),
                                                account_store_location(services), request);
  if (!preferences) return reject_sync(call, preferences.error());
  call.reply.resolve(storage::serialize_sync_preferences(*preferences));
}

void update_sync_preferences(CommandCall call, AppServices& services,
                             sync::UpdateSyncPreferencesRequest request) {
  if (!has_sync_service(services)) return reject_sync(call, sync::SyncErrorCode::Internal);
  // Handing over key provisioning as a callback leaves it to update_sync_preferences whether and
  // when to call it; building it touches neither the keyring nor the database. The service pointer
  // is captured by value, so the callback does not refer to the services object.
  const sync::ProvisionPayloadKey provision =
      [service = services.sync_service](storage::Database& db, std::string_view account_id) {
        return sync::get_or_create_payload_key(service->keyring(), db, account_id);
      };
  auto preferences =
      sync::update_sync_preferences(*services.auth, services.sync_service->shared(),
                                    account_store_location(services), provision, request);
  if (!preferences) return reject_sync(call, preferences.error());
  call.reply.resolve(storage::serialize_sync_preferences(*preferences));
}

}  // namespace commands

// Requires services.auth to be set, because resolving the location reads its configuration. The
// location is fixed when the handle is built: a folder that fails to resolve at that moment stays
// unset in this handle, while a later handle resolves again.
sync::SyncAppHandle sync_app_handle(const AppServices& services) {
  sync::SyncAppHandle app;
  app.auth = services.auth;
  app.location = account_store_location(services);
  // Without an event sink the callback stays unset instead of becoming a function that does
  // nothing. The lambda keeps its own copy of the sink pointer, since the handle is passed on to
  // runs and to the scheduler.
  if (services.events) {
    app.events = [events = services.events](std::string_view event, std::string payload_json) {
      events->emit(event, std::move(payload_json));
    };
  }
  return app;
}

void start_sync_scheduler(AppServices& services) {
  // There is no call to reject here, so missing services just mean that no scheduler is started.
  if (!has_sync_service(services)) return;
  (void)sync::spawn_sync_scheduler(*services.sync_service, sync_app_handle(services));
}

}  // namespace qv::app
