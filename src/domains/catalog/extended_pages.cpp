/*
 * Takes a page of extended catalog records through three steps: JSON records to typed rows,
 * sensitive parts to sealed envelopes, rows to projection tables. The steps share one TypedPage:
 * parsing fills its rows, rejections and markers, sealing changes the rows in place, and writing
 * reads them. Sealing has to come between the other two, because the write step takes its envelope
 * from the field that sealing sets. A resource name that is no extended catalog kind is refused as
 * InvalidRequest both when parsing and when writing.
 */
#include "domains/catalog/extended_pages.h"

#include <limits>
#include <vector>

#include "core/expected.h"
#include "domains/catalog/article_records.h"
#include "domains/catalog/extended_store.h"
#include "storage/sealed_payload.h"
#include "sync/record_pages.h"

namespace qv::catalog {
namespace {

using Rows = std::vector<ExtendedCatalogRecord>;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }

// Compares b with the room left above a before adding, since an unsigned sum would wrap to a small
// number. With a two below the maximum, b = 2 gives the exact maximum and b = 5 is held there.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

sync::FieldResult<sync::TypedPage> parse_extended_catalog_page(std::span<const json::Value> records,
                                                               const sync::PageParseContext& context) {
  const ExtendedKindSpec* spec = find_extended_catalog_kind(context.resource);
  if (spec == nullptr) return invalid_request();

  sync::FieldResult<sync::ParsedPage<ExtendedCatalogRecord>> parsed;
  // Product articles have their own normalizer, whose error is repacked as a RecordFailure with
  // the same code and detail. This branch also hands the context's projection_rejections to the
  // page parser.
  if (spec->kind == ExtendedCatalogKind::ProductArticles) {
    parsed = sync::parse_record_page<ExtendedCatalogRecord>(
        records,
        [&](const json::Value& record) -> std::expected<ExtendedCatalogRecord, sync::RecordFailure> {
          auto row = normalize_product_article_record(record, context.shop_id);
          if (!row) return std::unexpected(sync::RecordFailure{row.error().code, row.error().detail});
          return std::move(*row);
        },
        context.projection_rejections);
  } else {
    parsed = sync::parse_record_page<ExtendedCatalogRecord>(records, [&](const json::Value& record) {
      return normalize_extended_catalog_record(spec->resource, record, context.shop_id);
    });
  }
  if (!parsed) return std::unexpected(parsed.error());

  sync::TypedPage typed;
  typed.rejections = std::move(parsed->rejections);
  typed.markers.reserve(parsed->rows.size());
  // The markers are built from the rows, so this loop must run before the rows are moved into the
  // page.
  for (const auto& row : parsed->rows) typed.markers.emplace_back(row.header.id, row.header.remote_updated_at);
  typed.rows = std::move(parsed->rows);
  return typed;
}

std::expected<void, SyncErrorCode> seal_extended_catalog_page(const sync::PageContext& context,
                                                              sync::TypedPage& page,
                                                              sync::RejectionCounts& warnings) {
  Rows* rows = page.rows_as<ExtendedCatalogRecord>();
  if (rows == nullptr || context.resource == nullptr) return invalid_request();
  const storage::PayloadKey* key = context.sealing.other_sensitive_key;

  // Counted apart and added after the last row, so a failure half-way
  // leaves the resource's counts as they were.
  sync::RejectionCounts page_warnings;
  for (ExtendedCatalogRecord& row : *rows) {
    // Clears an envelope left from before, so that a row leaving this loop carries one only if it
    // was sealed here.
    row.envelope.reset();
    if (!row.header.sensitive) continue;
    if (key == nullptr || context.keyring == nullptr) {
      // The shop does not mirror back-office values: the part goes.
      row.header.sensitive.reset();
      continue;
    }
    auto sealed = sync::seal_record_part(*context.keyring, *key, context.account_id, context.shop_id,
                                         context.resource->name, row.header.id, row.header.sensitive->bytes());
    // The plain part is dropped whether or not sealing worked, and only after its bytes were used
    // above. A failed seal therefore costs the row its sensitive part and adds a warning, while
    // the row itself stays in the page.
    row.header.sensitive.reset();
    if (sealed) {
      row.envelope = std::move(*sealed);
    } else {
      QV_TRY_VOID(sync::count_page_warning(page_warnings, sync::sealing_failure_warning_code(sealed.error())));
    }
  }
  for (const auto& [code, count] : page_warnings) {
    // The counter takes one warning per call, so a code counted 3 times on this page is passed on
    // 3 times.
    for (std::uint64_t i = 0; i < count; ++i) QV_TRY_VOID(sync::count_page_warning(warnings, code));
  }
  return {};
}

std::expected<std::uint64_t, SyncErrorCode> write_extended_catalog_page(storage::Database& db,
                                                                        const sync::PageContext& context,
                                                                        const sync::TypedPage& page,
                                                                        sync::RejectionCounts&) {
  if (context.resource == nullptr || find_extended_catalog_kind(context.resource->name) == nullptr) {
    return invalid_request();
  }
  const Rows* rows = page.rows_as<ExtendedCatalogRecord>();
  if (rows == nullptr) return invalid_request();

  std::uint64_t changed = 0;
  for (const ExtendedCatalogRecord& row : *rows) {
    std::optional<ExtendedEnvelope> envelope;
    if (row.envelope) {
      // The envelope's header is checked again before it is stored; a parse error and an empty
      // result both end the write with InvalidRequest. Rows earlier in the page have been upserted
      // by then, and nothing here undoes them.
      auto checked = storage::parse_sealed_header(
          true, storage::SealedColumn{*row.envelope, storage::kPayloadKeyVersion}, kExtendedEnvelopeMaxBytes);
      if (!checked || !*checked) return invalid_request();
      envelope = ExtendedEnvelope{*row.envelope, storage::kPayloadKeyVersion};
    }
    QV_TRY(const std::uint64_t written,
           upsert_extended_catalog_projections(db, context.account_id, context.shop_id, row, envelope));
    // Sums what the upserts report, so the result can differ from the number of rows in the page.
    changed = saturating_add(changed, written);
  }
  return changed;
}

}  // namespace qv::catalog
