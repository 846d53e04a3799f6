#pragma once
// Starting a sync run: everything that must be settled before the first
// page of a shop is fetched. start_sync_run, in this order:
//
//   1. the account and shop ids checked; the account's operation slot taken
//      (kept by the run until its task ends); the account database's paths,
//      a usable token of that very account, the database opened; the
//      account's interrupted runs closed once per process;
//   2. the run registered in ActiveRuns under a new run id. A shop whose run
//      is still active in this process starts nothing: the answer is the
//      shop's status, whose active run is the one already running;
//   3. the resource manifest fetched (one token renewal when the platform
//      answers 401) and stored as the one sealed canonical record of
//      "resources";
//   4. the resources planned (dependencies first) and checked;
//   5. the run, its resource rows and their checkpoints written in one
//      transaction, which also reads each resource's starting watermark;
//   6. the shop's status read, and the run task started on a thread of the
//      service with everything above; its stop source is kept in the
//      ActiveRuns entry.
//
// The answer is the status read in step 6, so the page shows the new run at
// once; progress and the end of the run arrive as events.
//
// Threads: blocking (sign-in, network, database); call from a command task
// or the scheduler, never from the window thread.

#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_service.h"
#include "storage/payload_keyring.h"
#include "storage/sqlite.h"
#include "storage/sync_status.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "sync/page_client.h"
#include "session/registries.h"
#include "sync/resource_catalog.h"
#include "sync/run_planning.h"
#include "sync/run_task.h"
#include "sync/sync_service.h"

namespace qv::sync {

// "sync_" and the 16 bytes of one draw of the system random source as 32
// lowercase hexadecimal digits, first byte first. Internal when the random
// source fails.
std::expected<std::string, SyncErrorCode> new_run_id();

// The shop's manifest: fetch_manifest_document, then parse_wire_manifest.
std::expected<ResourceCatalog, SyncErrorCode> fetch_resource_manifest(const SyncClient& client,
                                                                      const auth::AccountAccess& access,
                                                                      std::string_view shop_id,
                                                                      std::stop_token stop = {});

// fetch_resource_manifest for `account_id`. When the platform refused the
// token (SessionExpired), the account's access is taken again from sign-in
// (refreshed, since the refused generation is handed back), replaces
// `access`, and the manifest is fetched once more; that result is final.
// A renewal failure maps by active_account_sync_error; an access of another
// account is AuthenticationChanged.
std::expected<ResourceCatalog, SyncErrorCode> fetch_resource_manifest_renewing(
    const SyncClient& client, auth::AuthService& auth, auth::AccountAccess& access,
    std::string_view account_id, std::string_view shop_id, std::stop_token stop = {});

// Stores the manifest document as the one canonical record of resource
// "resources", sealed under the account's payload key, seen by `run_id`:
// under the shop's lock taken shared, with the session checked before
// (require_active_session) and again after the write. InvalidResponse when
// the catalog has no "resources" entry or no record could be built;
// InvalidRequest for a document that would be stored as a tombstone or
// under a remote id; ShopNotAvailable when the shop is not linked to the
// account; Database when the transaction fails (rolled back); the codes of
// the lock, the session and the payload key. A manifest stored before the
// second session check fails stays stored.
std::expected<void, SyncErrorCode> store_resource_manifest(
    ScopeLocks& locks, auth::AuthService& auth, const storage::PayloadKeyring& keyring,
    storage::Database& db, const ResourceCatalog& catalog, std::string_view account_id,
    std::string_view shop_id, std::string_view run_id, std::stop_token stop = {});

// Writes the run in one transaction: the shop must be linked to the account
// (ShopNotAvailable); preferences with the defaults are made when the shop
// has none; the shop's runs left open (queued, running, waiting to retry)
// and their unfinished resources are failed as interrupted; the shop's run
// generation and revision go up by one; the run row ('running', progress 0,
// the new generation); then per planned resource, in plan order, its run
// resource row ('discovering') and its checkpoint (created, or reset to no
// cursor and no error), whose stored watermark is read back. Answers the
// watermarks in plan order. Database for any failure; nothing is kept then.
std::expected<std::vector<StartingWatermark>, SyncErrorCode> create_sync_run(
    storage::Database& db, std::string_view run_id, std::string_view account_id,
    std::string_view shop_id, SyncTrigger trigger, const ResourcePlan& plan);

// The command start_sync and the scheduler's starts: see the top of this
// file. Failures, by step: NotAuthenticated, InvalidShopId (ids); Cancelled
// (account quiesced), Internal (slot); the codes of the paths, the token and
// the store; Database (interrupted runs); Internal (registry unusable); the
// manifest's codes; the storing codes above; InvalidRequest,
// InvalidResponse (planning); ShopNotAvailable, Database (run rows). When
// the run rows exist and the status cannot be read, every planned resource
// is closed with the status read's code and that code is the answer; a run
// cancelled before its task started is closed the same way as Cancelled; a
// task that cannot be started closes them as Internal. Internal when the
// task's stop source cannot be attached; the run then goes on in its task.
std::expected<storage::SyncStatus, SyncErrorCode> start_sync_run(SyncService& service,
                                                                 const SyncAppHandle& app,
                                                                 const StartSyncRequest& request,
                                                                 std::stop_token stop = {});

}  // namespace qv::sync
