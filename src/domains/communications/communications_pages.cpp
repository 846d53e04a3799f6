/*
 * Plugs the communications resources into the sync engine as three callbacks that handle a page in
 * turn. Parsing turns JSON records into typed rows inside a TypedPage, sealing replaces each
 * plaintext part of those rows with an envelope in place, and writing upserts the rows and does
 * extra upkeep for assistant request logs. All three must agree on the row type, since the later
 * two ask for it back through rows_as. Sealing has to run before writing, because the writer
 * passes on only the envelope it finds.
 */
#include "domains/communications/communications_pages.h"

#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "domains/communications/assistant_workspace.h"
#include "domains/communications/communications_upsert.h"
#include "storage/sync_preferences.h"

namespace qv::communications {
namespace {

using Rows = std::vector<CommunicationsRow>;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares with the room left above a, which cannot wrap, whereas a + b could. With a one below
  // the maximum and b = 2, the room is 1, so the result is the maximum.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

constexpr std::string_view kRetentionSql =
    "SELECT mcp_log_retention_hours FROM sync_preferences WHERE account_id = ? AND shop_id = ?";

// Adds to the stored number instead of replacing it, so the prunes of several pages in one run
// accumulate.
constexpr std::string_view kAddDeletedSql =
    "UPDATE sync_runs SET records_deleted = records_deleted + ?, updated_at = CURRENT_TIMESTAMP"
    " WHERE id = ? AND account_id = ? AND shop_id = ?";

// The shop's retention of assistant request logs; a missing row or a value
// outside the five the preference allows is a broken store (Database).
std::expected<std::int64_t, SyncErrorCode> read_retention_hours(storage::Database& db, std::string_view account_id,
                                                                std::string_view shop_id) {
  auto stmt = db.prepare_cached(kRetentionSql);
  if (!stmt) return database_error();
  auto step = stmt->bind_all(account_id, shop_id).step();
  if (!step || *step != storage::StepResult::Row) return database_error();
  const std::int64_t hours = stmt->row().integer(0);
  // Checked before anything is deleted, so an unexpected number never reaches the prune as a
  // retention period.
  for (const std::int64_t allowed : {-1, 0, 24, 168, 720}) {
    if (hours == allowed) return hours;
  }
  return database_error();
}

// Prunes the shop's request logs (the page's own rows included) and counts
// what went on the run.
std::expected<void, SyncErrorCode> prune_request_logs(storage::Database& db, const sync::PageContext& context) {
  QV_TRY(const std::int64_t hours, read_retention_hours(db, context.account_id, context.shop_id));
  QV_TRY(const std::uint64_t pruned, storage::prune_mcp_request_logs(db, context.account_id, context.shop_id, hours));
  // With nothing pruned, the run's row and its updated_at stay untouched.
  if (pruned == 0) return {};
  // The statement binds a signed 64-bit integer, so a larger count must be refused before the cast
  // below would turn it negative.
  if (pruned > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  auto stmt = db.prepare_cached(kAddDeletedSql);
  if (!stmt) return database_error();
  if (!stmt->bind_all(static_cast<std::int64_t>(pruned), context.run_id, context.account_id, context.shop_id)
           .run()) {
    return database_error();
  }
  return {};
}

}  // namespace

sync::FieldResult<sync::TypedPage> parse_communications_page(std::span<const json::Value> records,
                                                             const sync::PageParseContext& context) {
  if (find_communications_resource(context.resource) == nullptr) return invalid_request();
  auto parsed = sync::parse_record_page<CommunicationsRow>(
      records, [&](const json::Value& record) -> std::expected<CommunicationsRow, SyncErrorCode> {
        QV_TRY(CommunicationsRecord normalized, normalize_communications_record(context.resource, record,
                                                                                context.shop_id,
                                                                                context.retention_days));
        // The envelope starts as none; only sealing fills it.
        return CommunicationsRow{std::move(normalized), std::nullopt};
      });
  if (!parsed) return std::unexpected(parsed.error());

  sync::TypedPage typed;
  typed.rejections = std::move(parsed->rejections);
  typed.markers.reserve(parsed->rows.size());
  // The markers copy each row's id and update time, in row order. This must happen before the rows
  // are moved into the page below, which leaves the parsed list without them.
  for (const CommunicationsRow& row : parsed->rows) {
    typed.markers.emplace_back(row.record.id, row.record.remote_updated_at);
  }
  typed.rows = std::move(parsed->rows);
  return typed;
}

std::expected<void, SyncErrorCode> seal_communications_page(const sync::PageContext& context,
                                                            sync::TypedPage& page,
                                                            sync::RejectionCounts& warnings) {
  Rows* rows = page.rows_as<CommunicationsRow>();
  if (rows == nullptr || context.resource == nullptr) return invalid_request();

  // Counted apart and added after the last row, so a failure half-way
  // leaves the resource's counts as they were.
  sync::RejectionCounts page_warnings;
  const storage::PayloadKey* key = context.sealing.other_sensitive_key;
  for (CommunicationsRow& row : *rows) {
    // Drops any earlier envelope, so this must run once per page: a second pass would clear the
    // envelopes and find the plaintext already wiped, with nothing left to seal.
    row.envelope.reset();
    if (!row.record.sensitive || row.record.sensitive->size() == 0) continue;
    if (key == nullptr || context.keyring == nullptr) {
      row.record.sensitive->clear();  // the row is stored without its part
      continue;
    }
    auto sealed = sync::seal_record_part(*context.keyring, *key, context.account_id, context.shop_id,
                                         context.resource->name, row.record.id, row.record.sensitive->bytes());
    // Wiped before the result is looked at, so success and failure both leave no plaintext in the
    // row.
    row.record.sensitive->clear();
    if (sealed) {
      row.envelope = std::move(*sealed);
    } else {
      // A failed seal costs the row its part, not the page: the loop goes on, and only a failure
      // to count ends it.
      QV_TRY_VOID(sync::count_page_warning(page_warnings, sync::sealing_failure_warning_code(sealed.error())));
    }
  }
  for (const auto& [code, count] : page_warnings) QV_TRY_VOID(sync::add_rejection_count(warnings, code, count));
  return {};
}

std::expected<std::uint64_t, SyncErrorCode> write_communications_page(storage::Database& db,
                                                                      const sync::PageContext& context,
                                                                      const sync::TypedPage& page,
                                                                      sync::RejectionCounts&) {
  if (context.resource == nullptr) return invalid_request();
  // Looked up again by name, because the checks below need this domain's own entry with its kind.
  const CommunicationsResource* resource = find_communications_resource(context.resource->name);
  const Rows* rows = page.rows_as<CommunicationsRow>();
  if (resource == nullptr || rows == nullptr) return invalid_request();

  std::uint64_t changed = 0;
  for (const CommunicationsRow& row : *rows) {
    // A mismatch in a later row shows up after earlier rows were upserted; undoing those is left
    // to the surrounding transaction.
    if (row.record.kind != resource->kind) return invalid_request();
    std::optional<crypto::ByteView> envelope;
    // Only a view: the bytes stay owned by the row, which outlives the upsert.
    if (row.envelope) envelope = crypto::ByteView(*row.envelope);
    QV_TRY(const std::uint64_t written,
           upsert_communications_projection(db, context.account_id, context.shop_id, row.record, envelope,
                                            storage::kPayloadKeyVersion));
    changed = saturating_add(changed, written);
  }
  // Runs after the loop so that the page's new rows are covered, and also for a page without rows.
  // A failure in either step fails the whole page, and neither adds to `changed`.
  if (resource->kind == CommunicationsResourceKind::McpRequestLogs) {
    QV_TRY_VOID(fold_request_log_search_texts(db, context.account_id, context.shop_id));
    QV_TRY_VOID(prune_request_logs(db, context));
  }
  return changed;
}

std::expected<void, SyncErrorCode> register_communications_pages(sync::DomainRegistry& registry) {
  for (const CommunicationsResource& resource : communications_resources()) {
    // The same three functions serve each resource; the context tells them at call time which one
    // is meant. A refused registration ends the loop and leaves the earlier ones registered.
    QV_TRY_VOID(registry.register_resource(resource.name, {.parse = &parse_communications_page,
                                                           .seal = &seal_communications_page,
                                                           .project = &write_communications_page}));
  }
  return {};
}

}  // namespace qv::communications
