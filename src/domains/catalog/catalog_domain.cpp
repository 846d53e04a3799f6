/*
 * Connects the catalog's resources to the sync run by registering, under each resource name, a
 * function that parses a page and one that writes it. The two templates adapt typed catalog
 * functions to the registry's general signatures: parser wraps the rows into a TypedPage with
 * their markers, and writer takes the same row type out again. A resource's parser and writer must
 * therefore agree on the row type.
 */
#include "domains/catalog/catalog_domain.h"

#include <utility>

#include "core/expected.h"
#include "domains/catalog/catalog_pages.h"
#include "domains/catalog/catalog_projections.h"
#include "domains/catalog/extended_pages.h"
#include "domains/catalog/extended_records.h"

namespace qv::catalog {
namespace {

using sync::PageContext;
using sync::PageParseContext;
using sync::RejectionCounts;
using sync::TypedPage;

// Each row's (id, remote update time), which the page loop folds into the
// resource's watermark.
const std::string& marker_id(const ProductProjection& row) { return row.id; }
const std::string& marker_time(const ProductProjection& row) { return row.remote_updated_at; }
const std::string& marker_id(const ProductVariantProjection& row) { return row.id; }
const std::string& marker_time(const ProductVariantProjection& row) { return row.remote_updated_at; }
// A category's id and time sit one level down, in the row beside its JSON. A new row type given to
// parser needs its own pair of these overloads, or the template does not compile.
const std::string& marker_id(const CategoryRecord& record) { return record.row.id; }
const std::string& marker_time(const CategoryRecord& record) { return record.row.remote_updated_at; }

// The returned function keeps a copy of the plain function pointer, so it can outlive this call.
template <class Row>
sync::PageParser parser(FieldResult<ParsedPage<Row>> (*parse)(std::span<const json::Value>, std::string_view)) {
  return [parse](std::span<const json::Value> records, const PageParseContext& context) -> FieldResult<TypedPage> {
    auto page = parse(records, context.shop_id);
    // An error here fails the page as a whole; records that were merely left out arrive in the
    // rejections instead.
    if (!page) return std::unexpected(page.error());
    TypedPage typed;
    typed.rejections = std::move(page->rejections);
    typed.markers.reserve(page->rows.size());
    // The markers copy their strings and must be built before the rows are moved away below.
    for (const Row& row : page->rows) typed.markers.emplace_back(marker_id(row), marker_time(row));
    typed.rows = std::move(page->rows);
    return typed;
  };
}

template <class Row>
sync::ProjectionWriter writer(WriteResult (*write)(storage::Database&, const ProjectionScope&, std::span<const Row>)) {
  return [write](storage::Database& db, const PageContext& context, const TypedPage& page,
                 RejectionCounts&) -> WriteResult {
    const std::vector<Row>* rows = page.rows_as<Row>();
    // Null means the page could not be read as this row type, which points to a mismatched
    // registration and not to bad data, hence Internal.
    if (rows == nullptr) return std::unexpected(SyncErrorCode::Internal);
    return write(db, ProjectionScope{context.account_id, context.shop_id, context.run_id}, *rows);
  };
}

}  // namespace

// Stops at the first refusal; this function does not take back the resources registered before it.
std::expected<void, sync::SyncErrorCode> register_catalog_domain(sync::DomainRegistry& registry) {
  QV_TRY_VOID(registry.register_resource(
      "products", {.parse = parser(&parse_products_page), .project = writer(&write_product_projections)}));
  QV_TRY_VOID(registry.register_resource("product-variants", {.parse = parser(&parse_product_variants_page),
                                                              .project = writer(&write_product_variant_projections)}));
  QV_TRY_VOID(registry.register_resource(
      "categories", {.parse = parser(&parse_categories_page), .project = writer(&write_category_projections)}));
  QV_TRY_VOID(registry.register_resource("product-data", {.parse = sync::shop_rows_parser(&parse_product_data_page),
                                                          .project = writer(&write_product_data_projections)}));
  QV_TRY_VOID(registry.register_resource(
      "vendors", {.parse = sync::shop_rows_parser(&parse_vendors_page), .project = writer(&write_vendor_projections)}));
  // The extended kinds share one set of handlers, and they are the ones here that also register a
  // seal step.
  for (const ExtendedKindSpec& kind : extended_catalog_kinds()) {
    QV_TRY_VOID(registry.register_resource(kind.resource, {.parse = &parse_extended_catalog_page,
                                                           .seal = &seal_extended_catalog_page,
                                                           .project = &write_extended_catalog_page}));
  }
  return {};
}

}  // namespace qv::catalog
