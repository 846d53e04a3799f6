/*
 * Turns a page of JSON records into typed rows, seals their sensitive fields and upserts them into
 * the projection, through three callbacks registered for each incentive kind. The rows travel from
 * step to step as IncentiveRow values inside sync::TypedPage. Parsing leaves the envelopes empty,
 * sealing fills them, and writing hands the upsert whatever envelope it finds, so a page written
 * before sealing would go in without its sealed parts.
 */
#include "domains/incentives/incentive_pages.h"

#include <limits>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "domains/incentives/incentive_list_runs.h"
#include "domains/incentives/incentive_payload.h"
#include "domains/incentives/incentive_upsert.h"

namespace qv::incentives {
namespace {

using Rows = std::vector<IncentiveRow>;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }

// Compares b with the room left above a, because a + b could already have wrapped. With a two
// below the maximum, b = 2 gives exactly the maximum and b = 5 is clamped to it.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The sealed part of one row, or the warning code it failed with.
std::expected<storage::SealedPayload, SyncErrorCode> seal_row(const sync::PageContext& context,
                                                              const IncentiveRow& row) {
  QV_TRY(std::optional<IncentiveSensitivePayload> plaintext, build_incentive_sensitive_payload(row.record.sensitive));
  if (!plaintext) return std::unexpected(SyncErrorCode::Internal);  // callers only seal rows with a part
  // Tested per row and after the plaintext is built, so a page without sensitive fields needs no
  // key, and a part that cannot be built reports its own error first.
  if (context.keyring == nullptr || context.key == nullptr) return std::unexpected(SyncErrorCode::Configuration);
  return sync::seal_record_part(*context.keyring, *context.key, context.account_id, context.shop_id,
                                row.record.spec().resource, row.record.header.id, plaintext->bytes());
}

}  // namespace

sync::FieldResult<sync::TypedPage> parse_incentives_page(std::span<const json::Value> records,
                                                         const sync::PageParseContext& context) {
  // Checked before any record is read, so even an empty page of an unknown resource is refused.
  if (find_incentive_kind(context.resource) == nullptr) return invalid_request();
  auto parsed = sync::parse_record_page<IncentiveRow>(
      records, [&](const json::Value& record) -> std::expected<IncentiveRow, SyncErrorCode> {
        QV_TRY(NormalizedIncentive normalized,
               normalize_incentive_record(context.resource, record, context.shop_id));
        return IncentiveRow{std::move(normalized), std::nullopt};
      });
  if (!parsed) return std::unexpected(parsed.error());

  sync::TypedPage typed;
  typed.rejections = std::move(parsed->rejections);
  // One marker per accepted row, in row order. They must be collected before the rows are moved
  // into the page below.
  typed.markers.reserve(parsed->rows.size());
  for (const IncentiveRow& row : parsed->rows) {
    typed.markers.emplace_back(row.record.header.id, row.record.header.remote_updated_at);
  }
  typed.rows = std::move(parsed->rows);
  return typed;
}

std::expected<void, SyncErrorCode> seal_incentives_page(const sync::PageContext& context, sync::TypedPage& page,
                                                        sync::RejectionCounts& warnings) {
  Rows* rows = page.rows_as<IncentiveRow>();
  if (rows == nullptr || context.resource == nullptr) return invalid_request();

  // Counted apart and added after the last row, so a failure half-way
  // leaves the resource's counts as they were.
  sync::RejectionCounts page_warnings;
  for (IncentiveRow& row : *rows) {
    // Cleared before the skip below, so a row without sensitive fields, or one whose seal fails,
    // cannot carry an earlier envelope into the write.
    row.envelope.reset();
    if (!row.record.sensitive.any()) continue;
    auto sealed = seal_row(context, row);
    // Wiped before the result is looked at, so success and failure both drop the values.
    row.record.sensitive.wipe_values();
    if (sealed) {
      row.envelope = std::move(*sealed);
    } else {
      // A failed seal does not end the page; only a failure to count it does. Without a key, three
      // rows with sensitive parts give three counted failures and three empty envelopes, and the
      // call still succeeds.
      QV_TRY_VOID(sync::count_page_warning(page_warnings, sync::sealing_failure_warning_code(sealed.error())));
    }
  }
  for (const auto& [code, count] : page_warnings) QV_TRY_VOID(sync::add_rejection_count(warnings, code, count));
  return {};
}

std::expected<std::uint64_t, SyncErrorCode> write_incentives_page(storage::Database& db,
                                                                  const sync::PageContext& context,
                                                                  const sync::TypedPage& page,
                                                                  sync::RejectionCounts&) {
  if (context.resource == nullptr) return invalid_request();
  const IncentiveKindSpec* spec = find_incentive_kind(context.resource->name);
  const Rows* rows = page.rows_as<IncentiveRow>();
  if (spec == nullptr || rows == nullptr) return invalid_request();

  std::uint64_t changed = 0;
  for (const IncentiveRow& row : *rows) {
    // Rows already upserted are not undone here; that is left to the caller's transaction.
    if (row.record.kind != spec->kind) return invalid_request();
    std::optional<crypto::ByteView> envelope;
    // A view into the page's own bytes, so the page must stay unchanged during the upsert.
    if (row.envelope) envelope = crypto::ByteView(*row.envelope);
    QV_TRY(const std::uint64_t written, upsert_incentive_projection(db, context.account_id, context.shop_id,
                                                                    row.record, envelope,
                                                                    storage::kPayloadKeyVersion));
    changed = saturating_add(changed, written);
  }
  // The page may have grown or shrunk the list's runs past their bounds.
  QV_TRY_VOID(rebalance_incentive_list_runs(db, context.account_id, context.shop_id, spec->resource));
  return changed;
}

std::expected<void, SyncErrorCode> register_incentives_pages(sync::DomainRegistry& registry) {
  // Stops at the first refused registration, leaving the earlier kinds registered.
  for (const IncentiveKindSpec& spec : incentive_kinds()) {
    QV_TRY_VOID(registry.register_resource(spec.resource, {.parse = &parse_incentives_page,
                                                           .seal = &seal_incentives_page,
                                                           .project = &write_incentives_page}));
  }
  return {};
}

}  // namespace qv::incentives
