#pragma once
// The sync commands and the sync service's link to the application:
//   start_sync               "request": {"accountId", "shopId", "trigger",
//                            "resources"}; starts a run of the shop (or
//                            finds the running one) and resolves with its
//                            status
//   cancel_sync              "request": {"accountId", "shopId", "runId"};
//                            resolves with the status
//   get_sync_snapshot        "request": {"accountId", "shopId"}; resolves
//                            with the status
//   get_sync_preferences     "request": {"accountId", "shopId"}; resolves
//                            with the preferences
//   update_sync_preferences  "request": {"accountId", "shopId",
//                            "intervalMinutes", "syncOnLaunch",
//                            "syncOnReconnect", "mcpLogRetentionHours",
//                            "sensitiveMirrorEnabled"}; resolves with the
//                            saved preferences
// Every one rejects with {"code", "message", "retryable"}. Runs report
// through the application's EventSink: "sync://progress",
// "sync://completed" and "sync://failed", each with the shop's status.
//
// Threads: the bodies block; the command table runs them as tasks.
// start_sync_scheduler from any thread.

#include "app/dispatcher.h"
#include "app/services.h"
#include "sync/sync_service.h"

namespace qv::app {

// What the sync service takes from the application: sign-in, the account
// databases' location and the events, forwarded to services.events.
sync::SyncAppHandle sync_app_handle(const AppServices& services);

// Starts the background scheduler of the services' sync service, once per
// service; later calls do nothing. The service stops it when destroyed.
void start_sync_scheduler(AppServices& services);

}  // namespace qv::app

namespace qv::app::commands {

void start_sync(CommandCall call, AppServices& services, sync::StartSyncRequest request);
void cancel_sync(CommandCall call, AppServices& services, sync::CancelSyncRequest request);
void get_sync_snapshot(CommandCall call, AppServices& services, sync::SyncScopeRequest request);
void get_sync_preferences(CommandCall call, AppServices& services, sync::SyncScopeRequest request);
void update_sync_preferences(CommandCall call, AppServices& services,
                             sync::UpdateSyncPreferencesRequest request);

}  // namespace qv::app::commands
