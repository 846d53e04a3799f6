/*
 * Turns a page of JSON records into typed rows. Each parser hands parse_record_page a function for
 * one record, which either returns a row or the error for which the record is left out. Products,
 * variants and categories rely on normalizers defined elsewhere, while statistics and vendors are
 * read field by field here.
 */
#include "domains/catalog/catalog_pages.h"

#include "core/expected.h"

namespace qv::catalog {
namespace {

using namespace sync;

// The limits count bytes, not characters: a status of 65 two-byte UTF-8 letters takes 130 bytes
// and exceeds the 128.
constexpr std::size_t kVendorStatusMaxBytes = 128;
constexpr std::size_t kVendorNameMaxBytes = 8'192;
constexpr std::size_t kVendorIconMaxBytes = 16'384;
constexpr std::size_t kVendorSlugMaxBytes = 2'048;
constexpr std::size_t kVendorBusinessNameMaxBytes = 8'192;

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

// Fields are read in order and the first bad one ends the record, so its error is the one reported
// even when later fields are wrong too.
FieldResult<ProductDataRow> read_product_data(const json::Value& record, std::string_view shop_id) {
  // Depth comes first, so the size check meets records within the nesting limit only.
  QV_TRY_VOID(check_json_depth(record));
  QV_TRY_VOID(check_json_within_128kib(record));
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  ProductDataRow row;
  QV_TRY(row.shop_id, require_record_shop_id(o, shop_id));
  QV_TRY(row.id, read_json_required_positive_id(o, "id"));
  QV_TRY(row.product_id, read_json_required_positive_id(o, "product_id"));
  // Kept as decimal text, so no digits are lost in a conversion to a number type.
  QV_TRY(row.count, read_json_decimal_text(o, "count", /*non_negative=*/true));
  // Pairs each counter's address in the local row with its JSON name. A new signed counter needs
  // an entry here, or it silently keeps its default of 0.
  const std::pair<std::int64_t*, std::string_view> signed_counts[] = {
      {&row.sell, "sell"},         {&row.send, "send"},
      {&row.views, "views"},       {&row.likes, "likes"},
      {&row.powers, "powers"},     {&row.favorites, "favorites"},
      {&row.wishlist, "wishlist"}, {&row.comments, "comments"},
      {&row.comments_approved, "comments_approved"}, {&row.ratings, "ratings"},
  };
  for (const auto& [target, name] : signed_counts) {
    // Negative values are accepted for these ten counters, unlike the two reselling fields below.
    QV_TRY(*target, read_json_i64(o, name, /*non_negative=*/false));
  }
  QV_TRY(row.rating_star, read_json_decimal_text(o, "rating_star", /*non_negative=*/false));
  QV_TRY(row.reselling_shops, read_json_i64(o, "reselling_shops", /*non_negative=*/true));
  QV_TRY(row.reselling_count, read_json_i64(o, "reselling_count", /*non_negative=*/true));
  QV_TRY(row.created_at, read_json_optional_timestamp_loose(o, "created_at"));
  // Required, unlike created_at: the upsert compares this time to decide whether a row may replace
  // the stored one.
  QV_TRY(row.updated_at, read_json_required_updated_at_loose(o));
  return row;
}

FieldResult<VendorRow> read_vendor(const json::Value& record, std::string_view shop_id) {
  QV_TRY_VOID(check_json_depth(record));
  QV_TRY_VOID(check_json_within_128kib(record));
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  VendorRow row;
  QV_TRY(row.shop_id, require_record_shop_id(o, shop_id));
  QV_TRY(row.id, read_json_required_positive_id(o, "id"));
  QV_TRY(row.enable, read_json_required_flag(o, "enable"));
  QV_TRY(row.status, read_json_required_text(o, "status", kVendorStatusMaxBytes));
  // The reader above is given just an upper limit, so an empty status is refused separately. The
  // name has no such check and may be empty.
  if (row.status.empty()) return invalid();
  QV_TRY(row.name, read_json_required_text(o, "name", kVendorNameMaxBytes));
  QV_TRY(row.icon, read_json_nullable_text(o, "icon", kVendorIconMaxBytes));
  QV_TRY(row.slug, read_json_nullable_text(o, "slug", kVendorSlugMaxBytes));
  QV_TRY(row.business, read_json_required_flag(o, "business"));
  QV_TRY(row.business_name, read_json_nullable_text(o, "business_name", kVendorBusinessNameMaxBytes));
  QV_TRY(row.created_at, read_json_optional_timestamp_loose(o, "created_at"));
  QV_TRY(row.updated_at, read_json_required_updated_at_loose(o));
  QV_TRY(row.deleted_at, read_json_optional_timestamp_loose(o, "deleted_at"));
  return row;
}

}  // namespace

FieldResult<ParsedPage<ProductProjection>> parse_products_page(std::span<const json::Value> records,
                                                               std::string_view shop_id) {
  return parse_record_page<ProductProjection>(
      records, [&](const json::Value& record) { return normalize_product_record(record, shop_id); });
}

FieldResult<ParsedPage<ProductVariantProjection>> parse_product_variants_page(
    std::span<const json::Value> records, std::string_view shop_id) {
  return parse_record_page<ProductVariantProjection>(
      records, [&](const json::Value& record) { return normalize_product_variant_record(record, shop_id); });
}

FieldResult<ParsedPage<CategoryRecord>> parse_categories_page(std::span<const json::Value> records,
                                                              std::string_view shop_id) {
  // The return type is spelled out because the body returns a record at the end but errors through
  // QV_TRY, and a lambda cannot deduce one type from both.
  return parse_record_page<CategoryRecord>(records, [&](const json::Value& record) -> FieldResult<CategoryRecord> {
    QV_TRY_VOID(check_json_depth(record));
    QV_TRY(storage::CategoryRow row, storage::read_category_record(record, shop_id));
    // Must run before the row is moved into the record on the next line; afterwards its strings
    // would be in an unspecified state.
    std::string payload_json = storage::serialize_category(row);
    return CategoryRecord{std::move(row), std::move(payload_json)};
  });
}

FieldResult<ParsedPage<ProductDataRow>> parse_product_data_page(
    std::span<const json::Value> records, std::string_view shop_id) {
  return parse_record_page<ProductDataRow>(
      records, [&](const json::Value& record) { return read_product_data(record, shop_id); });
}

FieldResult<ParsedPage<VendorRow>> parse_vendors_page(std::span<const json::Value> records,
                                                      std::string_view shop_id) {
  return parse_record_page<VendorRow>(
      records, [&](const json::Value& record) { return read_vendor(record, shop_id); });
}

}  // namespace qv::catalog
