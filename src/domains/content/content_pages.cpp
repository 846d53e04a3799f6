/*
 * Turns the sync engine's page of JSON records into typed rows, and those into database writes,
 * for four content resources. parse_content_page puts the normalized rows, the rejections and one
 * marker per accepted row into a TypedPage; write_content_page takes the rows back out and passes
 * them to the projection writer. Both steps are registered for each name in kContentResources,
 * which is also the list the parser accepts.
 */
#include "domains/content/content_pages.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "domains/content/content_projections.h"
#include "sync/record_pages.h"

namespace qv::content {
namespace {

constexpr std::array<std::string_view, 4> kContentResources{kPagesResource, kBlogCategoriesResource,
                                                            kShopBlogsResource, kBlogArticlesResource};

bool is_content_resource(std::string_view resource) {
  for (std::string_view name : kContentResources) {
    if (name == resource) return true;
  }
  return false;
}

}  // namespace

sync::FieldResult<sync::TypedPage> parse_content_page(std::span<const json::Value> records,
                                                      const sync::PageParseContext& context) {
  if (!is_content_resource(context.resource)) return std::unexpected(SyncErrorCode::InvalidRequest);
  auto parsed = sync::parse_record_page<ContentProjectionRow>(records, [&](const json::Value& record) {
    return normalize_content_record(context.resource, record, context.shop_id);
  });
  if (!parsed) return std::unexpected(parsed.error());

  sync::TypedPage typed;
  typed.rejections = std::move(parsed->rejections);
  typed.markers.reserve(parsed->rows.size());
  // The markers have to be built before the rows are moved out of parsed below. A rejected record
  // has no row and so gets no marker.
  for (const ContentProjectionRow& row : parsed->rows) {
    typed.markers.emplace_back(content_row_id(row), content_row_updated_at(row));
  }
  typed.rows = std::move(parsed->rows);
  return typed;
}

std::expected<std::uint64_t, SyncErrorCode> write_content_page(storage::Database& db,
                                                               const sync::PageContext& context,
                                                               const sync::TypedPage& page,
                                                               sync::RejectionCounts&) {
  const std::vector<ContentProjectionRow>* rows = page.rows_as<ContentProjectionRow>();
  if (rows == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);
  return write_content_projections(db, context.account_id, context.shop_id, *rows);
}

std::expected<void, SyncErrorCode> register_content_pages(sync::DomainRegistry& registry) {
  for (std::string_view resource : kContentResources) {
    // The first refusal ends the loop; names registered before it are not withdrawn here.
    QV_TRY_VOID(registry.register_resource(resource, {.parse = &parse_content_page, .project = &write_content_page}));
  }
  return {};
}

}  // namespace qv::content
