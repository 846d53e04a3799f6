#pragma once
// The page parsers of the catalog's core resources ("products",
// "product-variants", "categories", "product-data" and "vendors"): records
// to typed rows, each record left out and counted when it breaks its rules
// (record_pages.h). Pure; callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "domains/catalog/product_records.h"
#include "domains/catalog/variant_records.h"
#include "storage/category_records.h"
#include "sync/record_pages.h"
#include "sync/wire_fields.h"

namespace qv::catalog {

using sync::FieldResult;
using sync::ParsedPage;

// "product-data": a product's statistics snapshot.
struct ProductDataRow {
  std::string shop_id;
  std::string id;
  std::string product_id;
  std::string count;  // decimal text as received, not negative
  std::int64_t sell = 0;
  std::int64_t send = 0;
  std::int64_t views = 0;
  std::int64_t likes = 0;
  std::int64_t powers = 0;
  std::int64_t favorites = 0;
  std::int64_t wishlist = 0;
  std::int64_t comments = 0;
  std::int64_t comments_approved = 0;
  std::int64_t ratings = 0;
  std::string rating_star;  // decimal text as received
  std::int64_t reselling_shops = 0;  // at least 0
  std::int64_t reselling_count = 0;  // at least 0
  std::optional<std::string> created_at;
  std::string updated_at;

  bool operator==(const ProductDataRow&) const = default;
};

// "vendors": a marketplace vendor.
struct VendorRow {
  std::string shop_id;
  std::string id;
  bool enable = false;
  std::string status;  // 1..128 bytes
  std::string name;    // may be empty
  std::optional<std::string> icon;
  std::optional<std::string> slug;
  bool business = false;
  std::optional<std::string> business_name;
  std::optional<std::string> created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;

  bool operator==(const VendorRow&) const = default;
};

// "categories": the typed row and the category's canonical JSON, which the
// raw record keeps (its SHA-256 is the row's payload hash).
struct CategoryRecord {
  storage::CategoryRow row;
  std::string payload_json;

  bool operator==(const CategoryRecord&) const = default;
};

// Each takes the page's records in wire order and the run's shop id.

// Per record: normalize_product_record / normalize_product_variant_record /
// storage::read_category_record.
FieldResult<ParsedPage<ProductProjection>> parse_products_page(std::span<const json::Value> records,
                                                               std::string_view shop_id);
FieldResult<ParsedPage<ProductVariantProjection>> parse_product_variants_page(
    std::span<const json::Value> records, std::string_view shop_id);
// A record nested deeper than kMaxRecordDepth is left out before it is read.
FieldResult<ParsedPage<CategoryRecord>> parse_categories_page(std::span<const json::Value> records,
                                                              std::string_view shop_id);

// Per record: nesting within kMaxRecordDepth, compact JSON within 128 KiB,
// an object, then the fields.
FieldResult<ParsedPage<ProductDataRow>> parse_product_data_page(
    std::span<const json::Value> records, std::string_view shop_id);
FieldResult<ParsedPage<VendorRow>> parse_vendors_page(std::span<const json::Value> records,
                                                      std::string_view shop_id);

}  // namespace qv::catalog
