#include "sync/sync_snapshot.h"

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

#include "core/expected.h"
#include "storage/run_bookkeeping.h"
#include "storage/sqlite.h"
#include "storage/statement_steps.h"
#include "storage/sync_preferences.h"
#include "contract/identifiers.h"

namespace qv::sync {
namespace {

constexpr std::array<std::string_view, 3> kEventNames = {"sync://progress", "sync://completed",
                                                         "sync://failed"};

constexpr std::string_view kRunIdPrefix = "sync_";
constexpr std::size_t kRunIdDigits = 32;

bool is_hex_digit(char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Marks the cancellation in the database: the run must be the scope's, its
// request is recorded while it has not ended, and the scope's revision goes
// up so the page sees a newer status.
std::expected<void, SyncErrorCode> record_cancel_request(storage::Database& db,
                                                         std::string_view run_id,
                                                         std::string_view account_id,
                                                         std::string_view shop_id) {
  // Immediate rather than deferred: the run commits pages on its own
  // connection meanwhile, and a deferred read that later writes would fail
  // at once instead of waiting its turn.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);
  QV_TRY_VOID(storage::sync_run_exists(db, run_id, account_id, shop_id));
  // A run that has ended changes nothing; that is still a success.
  QV_TRY_VOID(storage::run_statement(
      db,
      "UPDATE sync_runs SET cancel_requested = 1, updated_at = CURRENT_TIMESTAMP"
      " WHERE id = ? AND status IN ('queued', 'running', 'waiting_retry')",
      run_id));
  QV_TRY_VOID(storage::bump_sync_revision(db, account_id, shop_id));
  if (!tx->commit()) return std::unexpected(SyncErrorCode::Database);
  return {};
}

}  // namespace

std::string_view sync_status_event_name(SyncStatusEvent event) noexcept {
  return kEventNames[static_cast<std::size_t>(event)];
}

void emit_sync_status_event(const SyncEventSink& sink, storage::AccountStore& store,
                            std::string_view account_id, std::string_view shop_id,
                            SyncStatusEvent event) noexcept {
  if (!sink) return;
  try {
    auto status = storage::load_sync_status(store, account_id, shop_id);
    if (!status) return;
    sink(sync_status_event_name(event), storage::serialize_sync_status(*status));
  } catch (...) {
    // Sending is best effort; the run goes on whatever the sink did.
  }
}

void emit_sync_status_event(const SyncEventSink& sink, storage::AccountStore& store,
                            std::string_view account_id, std::string_view shop_id,
                            SyncStatusEvent event, storage::LocalRecordsCache& cache) noexcept {
  if (!sink) return;
  try {
    auto status = storage::load_sync_status(store, account_id, shop_id, cache);
    if (!status) return;
    sink(sync_status_event_name(event), storage::serialize_sync_status(*status));
  } catch (...) {
    // Sending is best effort; the run goes on whatever the sink did.
  }
}

bool is_well_formed_run_id(std::string_view run_id) noexcept {
  if (run_id.size() != kRunIdPrefix.size() + kRunIdDigits) return false;
  if (!run_id.starts_with(kRunIdPrefix)) return false;
  for (char c : run_id.substr(kRunIdPrefix.size())) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

std::expected<SyncCommandScope, SyncErrorCode> enter_sync_command(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    std::string_view account_id, std::string_view shop_id, const SyncRequestCheck& check,
    std::stop_token stop) {
  QV_TRY(std::string account, validate_account_id(account_id));
  QV_TRY(std::string shop, validate_shop_id(shop_id));
  QV_TRY(OperationSlotGuard slot, shared.operation_slots.acquire_operation_slot(account));
  if (check) QV_TRY_VOID(check());
  QV_TRY([[maybe_unused]] const auth::AccountAccess access,
         require_active_access(auth, account, std::move(stop)));
  QV_TRY(storage::AccountStore store, open_account_store_at(location, account));
  return SyncCommandScope{std::move(account), std::move(shop), std::move(slot), std::move(store)};
}

std::expected<storage::SyncStatus, SyncErrorCode> get_sync_snapshot(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const SyncScopeRequest& request, std::stop_token stop) {
  QV_TRY(SyncCommandScope scope, enter_sync_command(auth, shared, location, request.account_id,
                                                    request.shop_id, {}, std::move(stop)));
  return storage::load_sync_status(scope.store, scope.account_id, scope.shop_id);
}

std::expected<storage::SyncStatus, SyncErrorCode> cancel_sync(
    auth::AuthService& auth, SyncShared& shared, const AccountStoreLocation& location,
    const CancelSyncRequest& request, std::stop_token stop) {
  QV_TRY(const std::string account_id, validate_account_id(request.account_id));
  QV_TRY(const std::string shop_id, validate_shop_id(request.shop_id));
  QV_TRY(const OperationSlotGuard slot, shared.operation_slots.acquire_operation_slot(account_id));
  if (!is_well_formed_run_id(request.run_id)) return std::unexpected(SyncErrorCode::InvalidRequest);
  QV_TRY([[maybe_unused]] const auth::AccountAccess access,
         require_active_access(auth, account_id, std::move(stop)));

  // The run is signalled before the database is opened, so the request
  // reaches it even when the store cannot be. The registry's mutex is held
  // only for the copy; the flag is shared with the run and set afterwards.
  // A newer run of the shop is left alone.
  QV_TRY(std::optional<ActiveRunInfo> active,
         shared.active_runs.find(ScopeKey{account_id, shop_id}));
  if (active && active->run_id == request.run_id) active->cancel.set();

  QV_TRY(storage::AccountStore store, open_account_store_at(location, account_id));
  QV_TRY_VOID(record_cancel_request(store.database(), request.run_id, account_id, shop_id));
  return storage::load_sync_status(store, account_id, shop_id);
}

}  // namespace qv::sync
