/*
 * Plugs the commerce-profile resources into the sync engine as three callbacks that share one page
 * object. Parsing stores typed rows and their markers in a sync::TypedPage, sealing edits those
 * rows in place, and writing hands each record with its envelope to the store. Sealing must come
 * before writing, because the write step looks at the envelope alone and a plaintext still in a
 * row would simply not be stored. Both later steps recover the rows by type and answer
 * InvalidRequest when that fails.
 */
#include "domains/shop_settings/commerce_profile_pages.h"

#include <utility>
#include <vector>

#include "core/expected.h"
#include "domains/shop_settings/commerce_profile_store.h"
#include "sync/record_pages.h"

namespace qv::shop_settings {
namespace {

using Rows = std::vector<CommerceProfileRow>;

std::unexpected<SyncErrorCode> invalid_request() { return std::unexpected(SyncErrorCode::InvalidRequest); }

}  // namespace

sync::FieldResult<sync::TypedPage> parse_commerce_profile_page(std::span<const json::Value> records,
                                                               const sync::PageParseContext& context) {
  // Checked before the records so that an unknown resource fails even an empty page, for which the
  // record callback would not run.
  if (find_commerce_profile_resource(context.resource) == nullptr) return invalid_request();
  auto parsed = sync::parse_record_page<CommerceProfileRow>(
      records, [&](const json::Value& record) -> sync::FieldResult<CommerceProfileRow> {
        QV_TRY(CommerceProfileRecord normalized,
               normalize_commerce_profile_record(context.resource, record, context.shop_id));
        return CommerceProfileRow{std::move(normalized), std::nullopt};
      });
  if (!parsed) return std::unexpected(parsed.error());

  sync::TypedPage typed;
  typed.rejections = std::move(parsed->rejections);
  typed.markers.reserve(parsed->rows.size());
  // Markers have to be built before the rows are moved into the page below. They follow the row
  // order: five records with two rejected give three markers.
  for (const CommerceProfileRow& row : parsed->rows) {
    typed.markers.emplace_back(row.record.id, row.record.remote_updated_at);
  }
  typed.rows = std::move(parsed->rows);
  return typed;
}

std::expected<void, SyncErrorCode> seal_commerce_profile_page(const sync::PageContext& context,
                                                              sync::TypedPage& page,
                                                              sync::RejectionCounts& warnings) {
  Rows* rows = page.rows_as<CommerceProfileRow>();
  if (rows == nullptr || context.resource == nullptr) return invalid_request();
  const storage::PayloadKey* key = context.sealing.other_sensitive_key;

  // Counted apart and added after the last row, so a failure half-way
  // leaves the resource's counts as they were.
  sync::RejectionCounts page_warnings;
  for (CommerceProfileRow& row : *rows) {
    // A second pass over the same page would find the plaintext gone and leave the rows without
    // envelopes, so a page is sealed once.
    row.envelope.reset();
    if (!row.record.sensitive) continue;
    if (key == nullptr || context.keyring == nullptr) {
      // The shop does not mirror back-office values: the part goes.
      row.record.sensitive.reset();
      continue;
    }
    auto sealed = sync::seal_record_part(*context.keyring, *key, context.account_id, context.shop_id,
                                         context.resource->name, row.record.id, row.record.sensitive->bytes());
    // Dropped whether or not sealing worked; this has to follow the call above, which reads the
    // bytes through a view.
    row.record.sensitive.reset();
    if (sealed) {
      row.envelope = std::move(*sealed);
    } else {
      QV_TRY_VOID(sync::count_page_warning(page_warnings, sync::sealing_failure_warning_code(sealed.error())));
    }
  }
  for (const auto& [code, count] : page_warnings) QV_TRY_VOID(sync::add_rejection_count(warnings, code, count));
  return {};
}

std::expected<std::uint64_t, SyncErrorCode> write_commerce_profile_page(storage::Database& db,
                                                                        const sync::PageContext& context,
                                                                        const sync::TypedPage& page,
                                                                        sync::RejectionCounts& left_out) {
  if (context.resource == nullptr) return invalid_request();
  const CommerceProfileResource* resource = find_commerce_profile_resource(context.resource->name);
  const Rows* rows = page.rows_as<CommerceProfileRow>();
  if (resource == nullptr || rows == nullptr) return invalid_request();

  std::vector<CommerceProfileWrite> writes;
  writes.reserve(rows->size());
  for (const CommerceProfileRow& row : *rows) {
    // The store picks the table from the record's own kind, so a row of another kind would land in
    // another resource's table if it were let through.
    if (row.record.kind != resource->kind) return invalid_request();
    CommerceProfileWrite write{&row.record, std::nullopt};
    // A view of the envelope, not a copy: the page has to stay alive and unchanged until the store
    // returns.
    if (row.envelope) write.sealed = CommerceProfileSealedPart{crypto::ByteView(*row.envelope), storage::kPayloadKeyVersion};
    writes.push_back(write);
  }
  return upsert_commerce_profile_records(db, context.account_id, context.shop_id, writes, left_out);
}

std::expected<void, SyncErrorCode> register_commerce_profile_pages(sync::DomainRegistry& registry) {
  for (const CommerceProfileResource& resource : commerce_profile_resources()) {
    QV_TRY_VOID(registry.register_resource(resource.name, {.parse = &parse_commerce_profile_page,
                                                           .seal = &seal_commerce_profile_page,
                                                           .project = &write_commerce_profile_page}));
  }
  return {};
}

}  // namespace qv::shop_settings
