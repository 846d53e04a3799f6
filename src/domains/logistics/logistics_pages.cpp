#include "domains/logistics/logistics_pages.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "domains/logistics/logistics_projections.h"
#include "sync/record_pages.h"

namespace qv::logistics {
namespace {

constexpr std::array<std::string_view, 5> kLogisticsResources{kWarehousesResource, kLogisticProfilesResource,
                                                              kTransportationsResource, kTransportationOrdersResource,
                                                              kPropertySetsResource};

bool is_logistics_resource(std::string_view resource) {
  for (std::string_view name : kLogisticsResources) {
    if (name == resource) return true;
  }
  return false;
}

}  // namespace

sync::FieldResult<sync::TypedPage> parse_logistics_page(std::span<const json::Value> records,
                                                        const sync::PageParseContext& context) {
  if (!is_logistics_resource(context.resource)) return std::unexpected(SyncErrorCode::InvalidRequest);
  auto parsed = sync::parse_record_page<LogisticsRecord>(records, [&](const json::Value& record) {
    return normalize_logistics_record(context.resource, record, context.shop_id);
  });
  if (!parsed) return std::unexpected(parsed.error());

  sync::TypedPage typed;
  typed.rejections = std::move(parsed->rejections);
  typed.markers.reserve(parsed->rows.size());
  for (const LogisticsRecord& record : parsed->rows) {
    typed.markers.emplace_back(logistics_row_id(record.row), logistics_row_updated_at(record.row));
  }
  typed.rows = std::move(parsed->rows);
  return typed;
}

std::expected<void, SyncErrorCode> seal_logistics_page(const sync::PageContext& context, sync::TypedPage& page,
                                                       sync::RejectionCounts& warnings) {
  std::vector<LogisticsRecord>* records = page.rows_as<LogisticsRecord>();
  if (records == nullptr || context.resource == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);

  // Counted apart and added after the last row, so a failure half-way
  // leaves the resource's counts as they were.
  sync::RejectionCounts page_warnings;
  const storage::PayloadKey* key = context.sealing.other_sensitive_key;
  for (LogisticsRecord& record : *records) {
    record.envelope.reset();
    if (!record.sensitive) continue;
    if (key == nullptr || context.keyring == nullptr) {
      record.sensitive.reset();  // wiped; the row is stored without its part
      continue;
    }
    auto sealed = sync::seal_record_part(*context.keyring, *key, context.account_id, context.shop_id,
                                         context.resource->name, logistics_row_id(record.row),
                                         record.sensitive->bytes());
    record.sensitive.reset();
    if (sealed) {
      record.envelope = std::move(*sealed);
    } else {
      QV_TRY_VOID(sync::count_page_warning(page_warnings, sync::sealing_failure_warning_code(sealed.error())));
    }
  }
  for (const auto& [code, count] : page_warnings) {
    for (std::uint64_t i = 0; i < count; ++i) QV_TRY_VOID(sync::count_page_warning(warnings, code));
  }
  return {};
}

std::expected<std::uint64_t, SyncErrorCode> write_logistics_page(storage::Database& db,
                                                                 const sync::PageContext& context,
                                                                 const sync::TypedPage& page,
                                                                 sync::RejectionCounts&) {
  const std::vector<LogisticsRecord>* records = page.rows_as<LogisticsRecord>();
  if (records == nullptr || context.resource == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);
  return write_logistics_projections(db, context.account_id, context.shop_id, context.resource->name, *records);
}

std::expected<void, SyncErrorCode> register_logistics_pages(sync::DomainRegistry& registry) {
  for (std::string_view resource : kLogisticsResources) {
    QV_TRY_VOID(registry.register_resource(
        resource, {.parse = &parse_logistics_page, .seal = &seal_logistics_page, .project = &write_logistics_page}));
  }
  return {};
}

}  // namespace qv::logistics
