#include "sync/run_start.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/crypto.h"
#include "core/expected.h"
#include "storage/account_paths.h"
#include "storage/account_store.h"
#include "storage/run_completion.h"
#include "storage/statement_steps.h"
#include "session/command_prologue.h"
#include "contract/identifiers.h"
#include "sync/interrupted_runs.h"
#include "sync/lossless_mirror.h"
#include "session/payload_keys.h"

namespace qv::sync {
namespace {

constexpr std::string_view kRunIdPrefix = "sync_";
constexpr std::size_t kRunIdRandomBytes = 16;

// ---- The manifest record ------------------------------------------------------

constexpr std::string_view kManifestShopLinkSql =
    "SELECT 1 FROM account_shops WHERE account_id=? AND shop_id=? LIMIT 1";
constexpr std::string_view kManifestDeleteSql =
    "DELETE FROM canonical_sync_records WHERE account_id=? AND shop_id=? AND resource='resources'";
constexpr std::string_view kManifestInsertSql =
    "INSERT INTO canonical_sync_records(account_id,shop_id,resource,record_key,identity_kind,tombstone,"
    "payload_envelope,payload_key_version,seen_run_id) VALUES(?,?,'resources',?,'content-hash',0,?,?,?)";

// The key version every sealed sync column carries.
constexpr std::int64_t kPayloadKeyVersion = 1;

// ---- The run rows ---------------------------------------------------------------

constexpr std::string_view kRunShopLinkSql =
    "SELECT 1 FROM account_shops WHERE account_id = ? AND shop_id = ? LIMIT 1";
constexpr std::string_view kDefaultPreferencesSql =
    "INSERT OR IGNORE INTO sync_preferences\n"
    "             (account_id, shop_id, interval_minutes, sync_on_launch, sync_on_reconnect,\n"
    "              sensitive_mirror_enabled)\n"
    "             VALUES (?, ?, 30, 1, 1, 1)";
constexpr std::string_view kFailLeftoverRunsSql =
    "UPDATE sync_runs\n"
    "             SET status = 'failed', completed_at = CURRENT_TIMESTAMP,\n"
    "                 error_code = 'interrupted_previous_process', updated_at = CURRENT_TIMESTAMP\n"
    "             WHERE account_id = ? AND shop_id = ?\n"
    "               AND status IN ('queued', 'running', 'waiting_retry')";
constexpr std::string_view kFailLeftoverResourcesSql =
    "UPDATE sync_run_resources\n"
    "             SET phase = 'failed', error_code = 'interrupted_previous_process',\n"
    "                 updated_at = CURRENT_TIMESTAMP\n"
    "             WHERE run_id IN (\n"
    "               SELECT id FROM sync_runs WHERE account_id = ? AND shop_id = ?\n"
    "                 AND error_code = 'interrupted_previous_process'\n"
    "             ) AND phase NOT IN ('complete', 'failed', 'cancelled')";
constexpr std::string_view kRaiseGenerationSql =
    "UPDATE sync_preferences\n"
    "             SET run_generation = run_generation + 1,\n"
    "                 revision = revision + 1,\n"
    "                 updated_at = CURRENT_TIMESTAMP\n"
    "             WHERE account_id = ? AND shop_id = ?";
constexpr std::string_view kReadGenerationSql =
    "SELECT run_generation FROM sync_preferences\n"
    "             WHERE account_id = ? AND shop_id = ?";
constexpr std::string_view kInsertRunSql =
    "INSERT INTO sync_runs (\n"
    "               id, account_id, shop_id, trigger, status, generation, progress,\n"
    "               started_at, updated_at\n"
    "             ) VALUES (?, ?, ?, ?, 'running', ?, 0, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)";
constexpr std::string_view kInsertRunResourceSql =
    "INSERT INTO sync_run_resources (\n"
    "                   run_id, resource, phase, completed, total, pages_applied, updated_at\n"
    "                 ) VALUES (?, ?, 'discovering', 0, NULL, 0, CURRENT_TIMESTAMP)";
constexpr std::string_view kUpsertCheckpointSql =
    "INSERT INTO sync_checkpoints (\n"
    "                   account_id, shop_id, resource, protocol_version, last_attempt_at,\n"
    "                   resume_cursor, error_code, updated_at\n"
    "                 ) VALUES (?, ?, ?, 1, CURRENT_TIMESTAMP, NULL, NULL, CURRENT_TIMESTAMP)\n"
    "                 ON CONFLICT(account_id, shop_id, resource) DO UPDATE SET\n"
    "                   protocol_version = 1,\n"
    "                   last_attempt_at = CURRENT_TIMESTAMP,\n"
    "                   resume_cursor = NULL,\n"
    "                   error_code = NULL,\n"
    "                   updated_at = CURRENT_TIMESTAMP";
constexpr std::string_view kReadWatermarkSql =
    "SELECT last_remote_updated_at FROM sync_checkpoints\n"
    "                 WHERE account_id = ? AND shop_id = ? AND resource = ?";

using VoidResult = std::expected<void, SyncErrorCode>;

VoidResult fail(SyncErrorCode code) { return std::unexpected(code); }

// Whether `sql` answers a row for (account, shop).
std::expected<bool, SyncErrorCode> has_row(storage::Database& db, std::string_view sql,
                                           std::string_view account_id, std::string_view shop_id) {
  QV_TRY(auto stmt, storage::prepare_statement(db, sql));
  auto step = stmt.bind_all(account_id, shop_id).step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  return *step == storage::StepResult::Row;
}

std::expected<std::int64_t, SyncErrorCode> read_generation(storage::Database& db,
                                                           std::string_view account_id,
                                                           std::string_view shop_id) {
  QV_TRY(auto stmt, storage::prepare_statement(db, kReadGenerationSql));
  auto step = stmt.bind_all(account_id, shop_id).step();
  if (!step || *step != storage::StepResult::Row) return std::unexpected(SyncErrorCode::Database);
  const storage::Row row = stmt.row();
  if (row.type(0) != storage::ColumnType::Integer) return std::unexpected(SyncErrorCode::Database);
  const std::int64_t generation = row.integer(0);
  if (generation < 1) return std::unexpected(SyncErrorCode::Database);
  return generation;
}

std::expected<std::optional<std::string>, SyncErrorCode> read_watermark(storage::Database& db,
                                                                        std::string_view account_id,
                                                                        std::string_view shop_id,
                                                                        std::string_view resource) {
  QV_TRY(auto stmt, storage::prepare_statement(db, kReadWatermarkSql));
  auto step = stmt.bind_all(account_id, shop_id, resource).step();
  if (!step || *step != storage::StepResult::Row) return std::unexpected(SyncErrorCode::Database);
  const storage::Row row = stmt.row();
  switch (row.type(0)) {
    case storage::ColumnType::Null:
      return std::optional<std::string>();
    case storage::ColumnType::Text:
      return std::optional<std::string>(std::string(row.text(0)));
    default:
      return std::unexpected(SyncErrorCode::Database);
  }
}

// Closes every planned resource (with its companions) as `code`; the
// outcome of each close is ignored: the start answers `code` whatever
// happens here.
void close_planned_resources(storage::AccountStore& store, const ResourcePlan& plan,
                             std::string_view run_id, std::string_view account_id,
                             std::string_view shop_id, SyncErrorCode code) {
  for (const WireResource& resource : plan) {
    storage::ResourceClosure closure;
    closure.run_id = std::string(run_id);
    closure.account_id = std::string(account_id);
    closure.shop_id = std::string(shop_id);
    closure.resource = resource.name;
    closure.error_code = code;
    (void)storage::resource_companions(store, std::move(closure));
  }
}

std::vector<std::string> plan_names(const ResourcePlan& plan) {
  std::vector<std::string> names;
  names.reserve(plan.size());
  for (const WireResource& resource : plan) names.push_back(resource.name);
  return names;
}

}  // namespace

std::expected<std::string, SyncErrorCode> new_run_id() {
  std::array<std::uint8_t, kRunIdRandomBytes> bytes{};
  if (!crypto::random_bytes(bytes)) return std::unexpected(SyncErrorCode::Internal);
  std::string id(kRunIdPrefix);
  id += crypto::to_hex(bytes);
  return id;
}

std::expected<ResourceCatalog, SyncErrorCode> fetch_resource_manifest(const SyncClient& client,
                                                                      const auth::AccountAccess& access,
                                                                      std::string_view shop_id,
                                                                      std::stop_token stop) {
  QV_TRY(auto document, fetch_manifest_document(client, access.access_token.view(), access.account_id,
                                                shop_id, std::move(stop)));
  return parse_wire_manifest(std::move(document));
}

std::expected<ResourceCatalog, SyncErrorCode> fetch_resource_manifest_renewing(
    const SyncClient& client, auth::AuthService& auth, auth::AccountAccess& access,
    std::string_view account_id, std::string_view shop_id, std::stop_token stop) {
  auto first = fetch_resource_manifest(client, access, shop_id, stop);
  if (first || first.error() != SyncErrorCode::Unauthorized) return first;
  // Handing back the refused generation makes sign-in refresh the token
  // unless another caller already replaced it.
  auto renewed = auth.access_token_for_account(account_id, access.generation, stop);
  if (!renewed) return std::unexpected(active_account_sync_error(renewed.error()));
  if (renewed->account_id != account_id) return std::unexpected(SyncErrorCode::AuthenticationChanged);
  access = std::move(*renewed);
  return fetch_resource_manifest(client, access, shop_id, std::move(stop));
}

std::expected<void, SyncErrorCode> store_resource_manifest(
    ScopeLocks& locks, auth::AuthService& auth, const storage::PayloadKeyring& keyring,
    storage::Database& db, const ResourceCatalog& catalog, std::string_view account_id,
    std::string_view shop_id, std::string_view run_id, std::stop_token stop) {
  QV_TRY(auto shop_lock, locks.lock(ScopeKey{std::string(account_id), std::string(shop_id)},
                                    FairRwLock::Mode::Shared, stop));
  QV_TRY_VOID(require_active_session(auth, account_id, stop));
  // Dropped, and so wiped, when this function returns, whatever the outcome.
  QV_TRY(const storage::PayloadKey key, get_or_create_payload_key(keyring, db, account_id));
  if (catalog.find(kManifestResource) == nullptr) return fail(SyncErrorCode::InvalidResponse);

  QV_TRY(const auto records,
         build_canonical_record(keyring, key, account_id, shop_id, kManifestResource,
                                std::span<const json::Value>(&catalog.document, 1)));
  if (records.empty()) return fail(SyncErrorCode::InvalidResponse);
  const CanonicalRecord& record = records.front();
  // The manifest is content; a document that reads as a tombstone or names
  // an id is not a manifest this store can keep as its one record.
  if (record.tombstone || record.identity_kind != IdentityKind::ContentHash) {
    return fail(SyncErrorCode::InvalidRequest);
  }

  {
    auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
    if (!tx) return fail(SyncErrorCode::Database);
    QV_TRY(const bool linked, has_row(db, kManifestShopLinkSql, account_id, shop_id));
    if (!linked) return fail(SyncErrorCode::ShopNotAvailable);
    QV_TRY_VOID(storage::run_statement(db, kManifestDeleteSql, account_id, shop_id));
    QV_TRY_VOID(storage::run_statement(db, kManifestInsertSql, account_id, shop_id, record.record_key,
                                       storage::ByteView(record.payload_envelope),
                                       kPayloadKeyVersion, run_id));
    QV_TRY_VOID(storage::commit_transaction(*tx));
  }

  QV_TRY_VOID(require_active_session(auth, account_id, stop));
  return {};
}

std::expected<std::vector<StartingWatermark>, SyncErrorCode> create_sync_run(
    storage::Database& db, std::string_view run_id, std::string_view account_id,
    std::string_view shop_id, SyncTrigger trigger, const ResourcePlan& plan) {
  // Immediate rather than deferred: the transaction reads before it writes,
  // and under the write-ahead log a deferred one fails outright instead of
  // waiting when another connection (a run of another shop) commits between
  // its read and its first write.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return std::unexpected(SyncErrorCode::Database);

  QV_TRY(const bool linked, has_row(db, kRunShopLinkSql, account_id, shop_id));
  if (!linked) return std::unexpected(SyncErrorCode::ShopNotAvailable);
  QV_TRY_VOID(storage::run_statement(db, kDefaultPreferencesSql, account_id, shop_id));
  // The registry holds no other run of this shop, so an open one is left
  // over from an earlier process.
  QV_TRY_VOID(storage::run_statement(db, kFailLeftoverRunsSql, account_id, shop_id));
  QV_TRY_VOID(storage::run_statement(db, kFailLeftoverResourcesSql, account_id, shop_id));
  QV_TRY_VOID(storage::run_statement(db, kRaiseGenerationSql, account_id, shop_id));
  QV_TRY(const std::int64_t generation, read_generation(db, account_id, shop_id));
  QV_TRY_VOID(storage::run_statement(db, kInsertRunSql, run_id, account_id, shop_id,
                                     sync_trigger_text(trigger), generation));

  std::vector<StartingWatermark> watermarks;
  watermarks.reserve(plan.size());
  for (const WireResource& resource : plan) {
    QV_TRY_VOID(storage::run_statement(db, kInsertRunResourceSql, run_id, resource.name));
    QV_TRY_VOID(storage::run_statement(db, kUpsertCheckpointSql, account_id, shop_id, resource.name));
    QV_TRY(auto watermark, read_watermark(db, account_id, shop_id, resource.name));
    watermarks.push_back(StartingWatermark{resource.name, std::move(watermark)});
  }
  QV_TRY_VOID(storage::commit_transaction(*tx));
  return watermarks;
}

std::expected<storage::SyncStatus, SyncErrorCode> start_sync_run(SyncService& service,
                                                                 const SyncAppHandle& app,
                                                                 const StartSyncRequest& request,
                                                                 std::stop_token stop) {
  if (!app.auth) return std::unexpected(SyncErrorCode::Internal);
  auth::AuthService& auth = *app.auth;
  SyncShared& shared = service.shared();

  QV_TRY(const std::string account_id, validate_account_id(request.account_id));
  QV_TRY(const std::string shop_id, validate_shop_id(request.shop_id));
  QV_TRY(OperationSlotGuard slot, shared.operation_slots.acquire_operation_slot(account_id));
  QV_TRY(const auto paths,
         storage::account_database_paths(app.location.folders, app.location.legacy, account_id));
  QV_TRY(auth::AccountAccess access, require_active_access(auth, account_id, stop));
  QV_TRY(storage::AccountStore store, storage::open_account_store(paths));
  QV_TRY_VOID(fail_interrupted_runs(service.swept_accounts(), store.database(), account_id));

  QV_TRY(const std::string run_id, new_run_id());
  const RunCancelFlag cancel;
  const ScopeKey scope{account_id, shop_id};
  auto registered = shared.active_runs.register_active_run(scope, run_id, cancel);
  if (!registered) {
    if (registered.error() == RegisterRunError::AlreadyActive) {
      return storage::load_sync_status(store, account_id, shop_id);
    }
    return std::unexpected(SyncErrorCode::Internal);
  }
  ActiveRunGuard active_run = std::move(*registered);

  QV_TRY(ResourceCatalog catalog,
         fetch_resource_manifest_renewing(service.client(), auth, access, account_id, shop_id, stop));
  QV_TRY_VOID(store_resource_manifest(shared.scope_locks, auth, service.keyring(), store.database(), catalog,
                                      account_id, shop_id, run_id, stop));

  std::optional<std::span<const std::string>> requested;
  if (request.resources) requested = std::span<const std::string>(*request.resources);
  QV_TRY(ResourcePlan plan, resolve_requested_resources(catalog, requested));
  QV_TRY(ForbiddenCascade cascade, build_forbidden_cascade(catalog, plan));
  QV_TRY_VOID(check_requested_resources(plan_names(plan)));

  QV_TRY(auto watermarks, create_sync_run(store.database(), run_id, account_id, shop_id, request.trigger, plan));

  auto status = storage::load_sync_status(store, account_id, shop_id);
  if (!status) {
    close_planned_resources(store, plan, run_id, account_id, shop_id, status.error());
    return std::unexpected(status.error());
  }
  // A cancel_sync that reached the entry before the task exists ends the
  // run here.
  if (cancel.is_set()) {
    close_planned_resources(store, plan, run_id, account_id, shop_id, SyncErrorCode::Cancelled);
    return std::unexpected(SyncErrorCode::Cancelled);
  }

  // Shared so that a task that cannot be started gives its input back.
  auto input = std::make_shared<RunTaskInput>(RunTaskInput{
      .services = service.run_services(app),
      .store = std::move(store),
      .access = std::move(access),
      .account_id = account_id,
      .shop_id = shop_id,
      .run_id = run_id,
      .plan = std::move(plan),
      .cascade = std::move(cascade),
      .watermarks = std::move(watermarks),
      .cancel = cancel,
      .active_run = std::move(active_run),
      .slot = std::move(slot),
  });
  auto task_stop = service.tasks().spawn(
      [input](std::stop_token token) { run_sync_task(std::move(*input), std::move(token)); });
  if (!task_stop) {
    // No thread (the service is shutting down, or the system refused one):
    // the run cannot go on, so its resources are closed now; dropping the
    // input releases the registry entry and the slot.
    close_planned_resources(input->store, input->plan, run_id, account_id, shop_id, SyncErrorCode::Internal);
    return std::unexpected(SyncErrorCode::Internal);
  }
  input.reset();
  QV_TRY_VOID(shared.active_runs.attach_run_task_handle(scope, run_id, std::move(*task_stop)));
  return status;
}

}  // namespace qv::sync
