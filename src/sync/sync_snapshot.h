#pragma once
// The sync status of one shop as the page receives it: on demand
// (get_sync_snapshot), after a cancellation request (cancel_sync), and
// pushed by the run through three events whose payload is the same status
// (emit_sync_status_event). The status is never cached: every answer and
// every event reads it fresh (storage::load_sync_status).
//
// A running sync leaves the registry of active runs when its
// ActiveRunGuard is dropped (registries.h), only while the entry still
// belongs to that run.
//
// Neither command takes the shop's lock: both run beside the shop's sync,
// so a cancellation reaches the run while it works.
//
// Threads: the commands block (sign-in, database); call them from a command
// task. emit_sync_status_event runs on the thread that owns the store.

#include <cstdint>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "storage/account_store.h"
#include "storage/sync_status.h"
#include "session/command_prologue.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "session/registries.h"

namespace qv::sync {

// The events a run sends with the status of its shop.
enum class SyncStatusEvent : std::uint8_t {
  Progress,   // "sync://progress": after each applied page and run step
  Completed,  // "sync://completed": the run ended with every resource done
  Failed,     // "sync://failed": the run ended any other way
};

std::string_view sync_status_event_name(SyncStatusEvent event) noexcept;

// Delivers an event to every open window of the page: the event name and
// the payload as compact JSON. It must not block for long; what it fails to
// deliver is lost.
using SyncEventSink = std::function<void(std::string_view event, std::string payload_json)>;

// Sends `event` with the shop's status as it is now. A status that cannot
// be read sends nothing and is not reported; a sink that fails is ignored,
// so the run never notices either.
void emit_sync_status_event(const SyncEventSink& sink, storage::AccountStore& store,
                            std::string_view account_id, std::string_view shop_id,
                            SyncStatusEvent event) noexcept;

// The same, reusing the mirrored-record count kept in `cache` while it is
// valid (storage::LocalRecordsCache): the payload is the same, without
// recounting every mirrored row of the shop per page.
void emit_sync_status_event(const SyncEventSink& sink, storage::AccountStore& store,
                            std::string_view account_id, std::string_view shop_id,
                            SyncStatusEvent event, storage::LocalRecordsCache& cache) noexcept;

// "sync_" and 32 hexadecimal digits (either case), exactly 37 bytes; the
// text is not trimmed.
bool is_well_formed_run_id(std::string_view run_id) noexcept;

// What a sync command holds once its checks passed. Members go in reverse
// order: the database closes first, then the slot is released.
struct SyncCommandScope {
  std::string account_id;  // trimmed and checked
  std::string shop_id;     // trimmed and checked
  OperationSlotGuard slot;
  storage::AccountStore store;
};

// A check of the command's own request members; InvalidRequest or another
// code refuses the request.
using SyncRequestCheck = std::function<std::expected<void, SyncErrorCode>()>;

// The checks every sync command starts with, in their one order: the
// account id (NotAuthenticated), the shop id (InvalidShopId), the account's
// operation slot (Cancelled while the account is quiesced, Internal), the
// command's own `check` when given, a usable token of that very account
// (sign-in codes by active_account_sync_error; AuthenticationChanged when
// another account is active), then the account database's paths and the
// opened store. Takes no shop lock. What was taken is released again when a
// later step fails.
std::expected<SyncCommandScope, SyncErrorCode> enter_sync_command(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::string_view account_id, std::string_view shop_id, const SyncRequestCheck& check = {},
    std::stop_token stop = {});

// The command get_sync_snapshot: the account id checked (NotAuthenticated),
// the shop id checked (InvalidShopId), the account's operation slot
// (Cancelled while the account is quiesced), a usable token of that very
// account (sign-in codes, AuthenticationChanged for another account), the
// account database opened; then the shop's status (ShopNotAvailable when
// the shop is not linked to the account, Database). The slot is released
// before the answer.
std::expected<storage::SyncStatus, SyncErrorCode> get_sync_snapshot(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const SyncScopeRequest& request, std::stop_token stop = {});

// The command cancel_sync: the checks of get_sync_snapshot, with the run id
// checked by is_well_formed_run_id (InvalidRequest) after the slot and
// before the sign-in. Then, when the shop's registered run is that very run
// (byte for byte), its cancel flag is set (Internal when the registry is
// unusable; nothing written), before the account database is opened. In
// one transaction the run must belong to the
// shop (InvalidRequest, also for a shop not linked), its cancel request is
// recorded while it is queued, running or waiting to retry (a run that has
// ended keeps its state and the request still succeeds), and the shop's
// revision goes up by one (Database on failure, rolled back). Answers the
// status read afterwards; when that read fails its code is the answer, and
// the cancellation stays recorded.
std::expected<storage::SyncStatus, SyncErrorCode> cancel_sync(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const CancelSyncRequest& request, std::stop_token stop = {});

}  // namespace qv::sync
