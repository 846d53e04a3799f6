/*
 * Writes parsed rows into the projection tables with upserts that refuse to replace newer data
 * with older. Products, variants and categories first store the raw record and then the
 * projection, and their result counts the raw changes. Statistics and vendors have no raw record
 * here, so their result counts projection changes. The first error ends the call; nothing here
 * opens or ends a transaction, so what happens to the rows already written is decided by the
 * caller.
 */
#include "domains/catalog/catalog_projections.h"

#include <limits>
#include <optional>
#include <string>

#include "core/expected.h"
#include "domains/catalog/product_list_runs.h"
#include "storage/run_bookkeeping.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"

namespace qv::catalog {
namespace {

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// Tests against the room left instead of adding first, since the sum itself could wrap. With a two
// below the maximum and b = 5, the room is 2, so the answer is the maximum; a plain sum would wrap
// round to 2.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Runs a fixed statement with `args` bound in order and answers the rows it
// changed (an upsert whose guard refused the update changes none).
template <class... Args>
WriteResult run_counted(storage::Database& db, std::string_view sql, const Args&... args) {
  QV_TRY_VOID(storage::run_statement(db, sql, args...));
  // Read straight after the statement: another write on this connection would replace the number.
  const std::int64_t changed = db.changes();
  // The cast below would turn -1 into the largest unsigned value, so a negative count is reported
  // as a database error first.
  if (changed < 0) return database_error();
  return static_cast<std::uint64_t>(changed);
}

// Stores the record's JSON and hash under account, shop, resource and remote id. The scope's views
// are copied into strings that the write record owns.
WriteResult upsert_raw(storage::Database& db, const ProjectionScope& scope, std::string_view resource,
                       const std::string& remote_id, const std::string& remote_updated_at,
                       const std::optional<std::string>& deleted_at, const std::string& payload_json,
                       const std::string& payload_hash) {
  storage::RawRecordWrite raw;
  raw.account_id = std::string(scope.account_id);
  raw.shop_id = std::string(scope.shop_id);
  raw.resource = std::string(resource);
  raw.remote_id = remote_id;
  raw.remote_updated_at = remote_updated_at;
  raw.deleted_at = deleted_at;
  raw.payload_json = payload_json;
  raw.payload_hash = payload_hash;
  // The run id is stored with the raw record alone; none of the projection statements in these
  // functions binds it.
  raw.seen_run_id = std::string(scope.run_id);
  return storage::upsert_raw_record(db, raw);
}

// Reads one field of an optional AR model. Without a model each call answers nullopt, so the eight
// AR columns are bound as null, and the upsert thereby clears values left by an earlier model. The
// caller names T because it cannot be deduced from the arguments.
template <class T, class Member>
std::optional<T> ar_member(const std::optional<ArModelFields>& ar, Member member) {
  if (!ar) return std::nullopt;
  return (*ar).*member;
}

// The WHERE clause lets an update through when the incoming time is equal or later. Equal matters:
// sending the same version again rewrites the row and refreshes last_synced_at, while an older
// version leaves the stored row wholly untouched. The IS NULL branch is needed because a
// comparison with null is never true in SQL, so a row stored without a time could otherwise not be
// updated. last_synced_at takes no parameter, so the numbering skips it: remote_updated_at is ?24
// and deleted_at is ?25.
constexpr std::string_view kProductUpsert =
    "INSERT INTO product_projections ("
    "   account_id, shop_id, id, vendor_id, sku, title, category, product_type, state, price,"
    "   compare_at_price, currency, stock, variants, image_url, ar_src, ar_src_file, ar_name_src,"
    "   ar_size_src, ar_ios, ar_ios_file, ar_name_ios, ar_size_ios, remote_updated_at,"
    "   last_synced_at, deleted_at, payload_json"
    " ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    "   ?19, ?20, ?21, ?22, ?23, ?24, CURRENT_TIMESTAMP, ?25, ?26)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   vendor_id = excluded.vendor_id, sku = excluded.sku, title = excluded.title,"
    "   category = excluded.category, product_type = excluded.product_type,"
    "   state = excluded.state, price = excluded.price,"
    "   compare_at_price = excluded.compare_at_price, currency = excluded.currency,"
    "   stock = excluded.stock, variants = excluded.variants, image_url = excluded.image_url,"
    "   ar_src = excluded.ar_src, ar_src_file = excluded.ar_src_file,"
    "   ar_name_src = excluded.ar_name_src, ar_size_src = excluded.ar_size_src,"
    "   ar_ios = excluded.ar_ios, ar_ios_file = excluded.ar_ios_file,"
    "   ar_name_ios = excluded.ar_name_ios, ar_size_ios = excluded.ar_size_ios,"
    "   remote_updated_at = excluded.remote_updated_at, last_synced_at = CURRENT_TIMESTAMP,"
    "   deleted_at = excluded.deleted_at, payload_json = excluded.payload_json"
    " WHERE product_projections.remote_updated_at IS NULL"
    "    OR excluded.remote_updated_at >= product_projections.remote_updated_at";

// Keeps the payload's hash but not its JSON, which goes to the raw record. The guard has no null
// branch, so it relies on the stored remote_updated_at being set. The times are bound as text and
// the comparison follows the calendar as long as they share one sortable format: against a stored
// 2024-05-01T10:00:00Z, an incoming 2024-05-01T09:59:00Z changes nothing. A new column must be
// added to the column list, the values, the update list and the bound arguments alike.
constexpr std::string_view kVariantUpsert =
    "INSERT INTO product_variant_projections ("
    "   account_id, shop_id, id, product_id, parent_id, sku, mpn, gtin, color, style, volume,"
    "   weight, pack, variant_type, has_independent_pricing, price_decimal, commission_decimal,"
    "   discount_decimal, currency, quantity_decimal, image_url, ar_src, ar_src_file, ar_name_src,"
    "   ar_size_src, ar_ios, ar_ios_file, ar_name_ios, ar_size_ios, is_enabled, lead_hours,"
    "   discount_starts_at, discount_ends_at, price_label, payload_hash, remote_created_at,"
    "   remote_updated_at, last_synced_at, deleted_at"
    " ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    "   ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34, ?35, ?36,"
    "   ?37, CURRENT_TIMESTAMP, ?38)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   product_id = excluded.product_id, parent_id = excluded.parent_id, sku = excluded.sku,"
    "   mpn = excluded.mpn, gtin = excluded.gtin, color = excluded.color, style = excluded.style,"
    "   volume = excluded.volume, weight = excluded.weight, pack = excluded.pack,"
    "   variant_type = excluded.variant_type,"
    "   has_independent_pricing = excluded.has_independent_pricing,"
    "   price_decimal = excluded.price_decimal, commission_decimal = excluded.commission_decimal,"
    "   discount_decimal = excluded.discount_decimal, currency = excluded.currency,"
    "   quantity_decimal = excluded.quantity_decimal, image_url = excluded.image_url,"
    "   ar_src = excluded.ar_src, ar_src_file = excluded.ar_src_file,"
    "   ar_name_src = excluded.ar_name_src, ar_size_src = excluded.ar_size_src,"
    "   ar_ios = excluded.ar_ios, ar_ios_file = excluded.ar_ios_file,"
    "   ar_name_ios = excluded.ar_name_ios, ar_size_ios = excluded.ar_size_ios,"
    "   is_enabled = excluded.is_enabled, lead_hours = excluded.lead_hours,"
    "   discount_starts_at = excluded.discount_starts_at,"
    "   discount_ends_at = excluded.discount_ends_at, price_label = excluded.price_label,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, last_synced_at = CURRENT_TIMESTAMP,"
    "   deleted_at = excluded.deleted_at"
    " WHERE excluded.remote_updated_at >= product_variant_projections.remote_updated_at";

// deleted_at is copied from the incoming row even when that is null, so a category that was
// deleted and later restored loses its mark. The three counts are bound as signed values, which
// signed_count prepares.
constexpr std::string_view kCategoryUpsert =
    "INSERT INTO category_projections ("
    "   account_id, shop_id, id, vendor_id, connect_id, parent_id, name, title, description,"
    "   icon_url, sort_order, is_featured, product_count, child_count, theme, page_id, cluster_id,"
    "   payload_hash, remote_created_at, remote_updated_at, last_synced_at, deleted_at"
    " ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    "   ?19, ?20, CURRENT_TIMESTAMP, ?21)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   vendor_id = excluded.vendor_id, connect_id = excluded.connect_id,"
    "   parent_id = excluded.parent_id, name = excluded.name, title = excluded.title,"
    "   description = excluded.description, icon_url = excluded.icon_url,"
    "   sort_order = excluded.sort_order, is_featured = excluded.is_featured,"
    "   product_count = excluded.product_count, child_count = excluded.child_count,"
    "   theme = excluded.theme, page_id = excluded.page_id, cluster_id = excluded.cluster_id,"
    "   payload_hash = excluded.payload_hash, remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, last_synced_at = CURRENT_TIMESTAMP,"
    "   deleted_at = excluded.deleted_at"
    " WHERE excluded.remote_updated_at >= category_projections.remote_updated_at";

// A conflict is on the snapshot's own id, not on product_id, so one product can have several rows
// here. There is neither a deleted_at nor a payload column.
constexpr std::string_view kProductDataUpsert =
    "INSERT INTO product_data_projections ("
    "   account_id, shop_id, id, product_id, count_decimal, sell, send, views, likes, powers,"
    "   favorites, wishlist, comments, comments_approved, ratings, rating_star_decimal,"
    "   reselling_shops, reselling_count, remote_created_at, remote_updated_at, last_synced_at"
    " ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
    "   ?19, ?20, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   product_id = excluded.product_id, count_decimal = excluded.count_decimal,"
    "   sell = excluded.sell, send = excluded.send, views = excluded.views,"
    "   likes = excluded.likes, powers = excluded.powers, favorites = excluded.favorites,"
    "   wishlist = excluded.wishlist, comments = excluded.comments,"
    "   comments_approved = excluded.comments_approved, ratings = excluded.ratings,"
    "   rating_star_decimal = excluded.rating_star_decimal,"
    "   reselling_shops = excluded.reselling_shops, reselling_count = excluded.reselling_count,"
    "   remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= product_data_projections.remote_updated_at";

// last_synced_at stands last in the column list, so parameters ?1 to ?13 match the first thirteen
// columns one to one.
constexpr std::string_view kVendorUpsert =
    "INSERT INTO vendor_projections ("
    "   account_id, shop_id, id, is_enabled, status_code, name, icon_reference, slug,"
    "   is_business, business_name, remote_created_at, remote_updated_at, deleted_at,"
    "   last_synced_at"
    " ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, id) DO UPDATE SET"
    "   is_enabled = excluded.is_enabled, status_code = excluded.status_code,"
    "   name = excluded.name, icon_reference = excluded.icon_reference, slug = excluded.slug,"
    "   is_business = excluded.is_business, business_name = excluded.business_name,"
    "   remote_created_at = excluded.remote_created_at,"
    "   remote_updated_at = excluded.remote_updated_at, deleted_at = excluded.deleted_at,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE excluded.remote_updated_at >= vendor_projections.remote_updated_at";

// The stored form of a count that may exceed the signed range.
std::expected<std::int64_t, SyncErrorCode> signed_count(std::uint64_t n) {
  // Compared as unsigned, before any cast. 9223372036854775807 passes and 9223372036854775808 is
  // refused; cast directly, the latter would be stored as a negative number.
  if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return std::unexpected(SyncErrorCode::InvalidResponse);
  }
  return static_cast<std::int64_t>(n);
}

}  // namespace

// Per product: check, raw record, projection. After the whole page the product list's runs are
// rebalanced once, which an empty page skips.
WriteResult write_product_projections(storage::Database& db, const ProjectionScope& scope,
                                      std::span<const ProductProjection> rows) {
  std::uint64_t changed = 0;
  for (const ProductProjection& row : rows) {
    // A negative count is refused before anything of this product is written, and it fails the
    // call, not just the row.
    if (row.variants < 0) return std::unexpected(SyncErrorCode::InvalidResponse);
    QV_TRY(const std::uint64_t raw, upsert_raw(db, scope, "products", row.id, row.remote_updated_at, row.deleted_at,
                                               row.raw_payload_json, row.payload_hash));
    // Counts what the raw upsert reported. The projection's own guard may still refuse its update
    // without changing this number.
    changed = saturating_add(changed, raw);
    // Arguments bind by position, so their order must follow ?1 to ?26 in the statement; two
    // swapped text fields would compile and land in each other's columns. The projection gets
    // payload_json, whereas the raw record above got raw_payload_json.
    QV_TRY_VOID(storage::run_statement(
        db, kProductUpsert, scope.account_id, scope.shop_id, row.id, row.vendor_id, row.sku, row.title, row.category,
        row.product_type, row.state, row.price, row.compare_at_price, row.currency, row.stock, row.variants,
        row.image_url, ar_member<std::string>(row.ar, &ArModelFields::src),
        ar_member<std::string>(row.ar, &ArModelFields::src_file),
        ar_member<std::string>(row.ar, &ArModelFields::name_src),
        ar_member<std::int64_t>(row.ar, &ArModelFields::size_src), ar_member<std::string>(row.ar, &ArModelFields::ios),
        ar_member<std::string>(row.ar, &ArModelFields::ios_file),
        ar_member<std::string>(row.ar, &ArModelFields::name_ios),
        ar_member<std::int64_t>(row.ar, &ArModelFields::size_ios), row.remote_updated_at, row.deleted_at,
        row.payload_json));
  }
  // The triggers counted the page into the list's runs; keep them short.
  if (!rows.empty()) QV_TRY_VOID(rebalance_product_list_runs(db, scope.account_id, scope.shop_id));
  // Neither the projection writes nor the rebalancing are part of this number.
  return changed;
}

// Works like the product writer, with decimal checks in front and no list to rebalance afterwards.
WriteResult write_product_variant_projections(storage::Database& db, const ProjectionScope& scope,
                                              std::span<const ProductVariantProjection> rows) {
  std::uint64_t changed = 0;
  for (const ProductVariantProjection& row : rows) {
    // The list holds pointers to avoid copying the optionals: the first dereference reaches the
    // optional, the second its text. An absent price, commission or discount is allowed and is
    // stored as null.
    for (const std::optional<std::string>* decimal : {&row.price_decimal, &row.commission_decimal, &row.discount_decimal}) {
      if (*decimal) QV_TRY_VOID(storage::validate_decimal_text(**decimal));
    }
    // The quantity is not optional, so it is checked without a presence test. These checks come
    // before the raw write, so a malformed decimal leaves neither the raw record nor the
    // projection of this variant written.
    QV_TRY_VOID(storage::validate_decimal_text(row.quantity_decimal));
    QV_TRY(const std::uint64_t raw, upsert_raw(db, scope, "product-variants", row.id, row.remote_updated_at,
                                               row.deleted_at, row.raw_payload_json, row.payload_hash));
    changed = saturating_add(changed, raw);
    // The 38 arguments must keep the order of the placeholders; deleted_at comes last, after
    // remote_updated_at, because last_synced_at between them is filled by the statement.
    QV_TRY_VOID(storage::run_statement(
        db, kVariantUpsert, scope.account_id, scope.shop_id, row.id, row.product_id, row.parent_id, row.sku, row.mpn,
        row.gtin, row.color, row.style, row.volume, row.weight, row.pack, row.variant_type,
        row.has_independent_pricing, row.price_decimal, row.commission_decimal, row.discount_decimal, row.currency,
        row.quantity_decimal, row.image_url, ar_member<std::string>(row.ar, &ArModelFields::src),
        ar_member<std::string>(row.ar, &ArModelFields::src_file),
        ar_member<std::string>(row.ar, &ArModelFields::name_src),
        ar_member<std::int64_t>(row.ar, &ArModelFields::size_src), ar_member<std::string>(row.ar, &ArModelFields::ios),
        ar_member<std::string>(row.ar, &ArModelFields::ios_file),
        ar_member<std::string>(row.ar, &ArModelFields::name_ios),
        ar_member<std::int64_t>(row.ar, &ArModelFields::size_ios), row.is_enabled, row.lead_hours,
        row.discount_starts_at, row.discount_ends_at, row.price_label, row.payload_hash, row.remote_created_at,
        row.remote_updated_at, row.deleted_at));
  }
  return changed;
}

// Each record carries both forms of a category: the JSON goes to the raw record and the typed row
// to the projection, under the same id, time and hash.
WriteResult write_category_projections(storage::Database& db, const ProjectionScope& scope,
                                       std::span<const CategoryRecord> rows) {
  std::uint64_t changed = 0;
  for (const CategoryRecord& record : rows) {
    const storage::CategoryRow& row = record.row;
    QV_TRY(const std::uint64_t raw, upsert_raw(db, scope, "categories", row.id, row.remote_updated_at, row.deleted_at,
                                               record.payload_json, row.payload_hash));
    changed = saturating_add(changed, raw);
    // The row holds these counts unsigned while the statement binds signed integers. A value out
    // of range ends the call with InvalidResponse instead of being clipped.
    QV_TRY(const std::int64_t sort_order, signed_count(row.sort_order));
    QV_TRY(const std::int64_t product_count, signed_count(row.product_count));
    QV_TRY(const std::int64_t child_count, signed_count(row.child_count));
    QV_TRY_VOID(storage::run_statement(db, kCategoryUpsert, scope.account_id, scope.shop_id, row.id, row.vendor_id,
                                       row.connect_id, row.parent_id, row.name, row.title, row.description,
                                       row.icon_url, sort_order, row.is_featured, product_count, child_count,
                                       row.theme, row.page_id, row.cluster_id, row.payload_hash,
                                       row.remote_created_at, row.remote_updated_at, row.deleted_at));
  }
  return changed;
}

// The projection is the sole place this function writes a snapshot to, so the change count has to
// come from the upsert itself.
WriteResult write_product_data_projections(storage::Database& db, const ProjectionScope& scope,
                                           std::span<const ProductDataRow> rows) {
  std::uint64_t changed = 0;
  for (const ProductDataRow& row : rows) {
    // An insert or an accepted update adds 1 and a refused one adds 0. For three snapshots of
    // which one is older than its stored row, the result is 2.
    QV_TRY(const std::uint64_t written,
           run_counted(db, kProductDataUpsert, scope.account_id, scope.shop_id, row.id, row.product_id, row.count,
                       row.sell, row.send, row.views, row.likes, row.powers, row.favorites, row.wishlist,
                       row.comments, row.comments_approved, row.ratings, row.rating_star, row.reselling_shops,
                       row.reselling_count, row.created_at, row.updated_at));
    changed = saturating_add(changed, written);
  }
  return changed;
}

// Same shape as the statistics writer: one guarded upsert per vendor, with its changes summed.
WriteResult write_vendor_projections(storage::Database& db, const ProjectionScope& scope,
                                     std::span<const VendorRow> rows) {
  std::uint64_t changed = 0;
  for (const VendorRow& row : rows) {
    // The bound order follows the column list, where deleted_at comes after remote_updated_at.
    // Absent icon, slug or business name are bound as null and overwrite an earlier value.
    QV_TRY(const std::uint64_t written,
           run_counted(db, kVendorUpsert, scope.account_id, scope.shop_id, row.id, row.enable, row.status, row.name,
                       row.icon, row.slug, row.business, row.business_name, row.created_at, row.updated_at,
                       row.deleted_at));
    changed = saturating_add(changed, written);
  }
  // Zero is a normal result: the page was empty, or each vendor in it was older than the stored
  // one.
  return changed;
}

}  // namespace qv::catalog
