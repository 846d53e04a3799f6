/*
 * Maps rows of a product page query to product records and decides for each whether its mirrored
 * variants are complete. The watermark is read once from the sync checkpoints and passed to every
 * row mapping, which compares it with the product's own remote update time. One template serves
 * both the view form and the owning form, so the two cannot drift apart.
 */
#include "storage/product_list.h"

#include "core/expected.h"

namespace qv::storage {

std::expected<std::optional<std::string>, SyncErrorCode> read_product_variants_watermark(
    Database& db, std::string_view account_id, std::string_view shop_id) {
  auto stmt = db.prepare_cached(
      "SELECT last_remote_updated_at FROM sync_checkpoints"
      " WHERE account_id = ? AND shop_id = ? AND resource = 'product-variants'"
      " AND last_success_at IS NOT NULL");
  if (!stmt) return std::unexpected(SyncErrorCode::Database);
  stmt->bind_all(account_id, shop_id);
  auto step = stmt->step();
  if (!step) return std::unexpected(SyncErrorCode::Database);
  // A missing checkpoint and a NULL value both come back as none, which marks every product of the
  // page incomplete.
  if (*step == StepResult::Done) return std::nullopt;
  return row_optional_text(stmt->row(), 0);
}

bool variant_items_complete(std::optional<std::string_view> remote_updated_at,
                            const std::optional<std::string>& watermark) noexcept {
  // This test comes first: without a watermark even a product with no remote time is incomplete.
  // With one, a product at "10:05" is complete against "10:05" or "10:07", but not against
  // "10:04".
  if (!watermark) return false;
  if (!remote_updated_at) return true;
  // std::string_view compares as unsigned bytes; a proper prefix is smaller.
  return *remote_updated_at <= std::string_view(*watermark);
}

namespace {

// `Text` alone decides ownership: std::string_view keeps pointing into the row, std::string
// copies. Columns are read by position, so a change to the query's column order must be matched
// here.
template <class Text>
RowResult<BasicProductListRow<Text>> map_row(const Row& row,
                                             const std::optional<std::string>& watermark) {
  const auto text = [&row](int index) -> RowResult<Text> {
    QV_TRY(const std::string_view value, row_text_view(row, index));
    return Text(value);
  };
  const auto optional_text = [&row](int index) -> RowResult<std::optional<Text>> {
    QV_TRY(const auto value, row_optional_text_view(row, index));
    if (!value) return std::nullopt;
    return Text(*value);
  };
  BasicProductListRow<Text> product;
  QV_TRY(product.id, text(0));
  QV_TRY(product.vendor_id, optional_text(1));
  QV_TRY(product.sku, optional_text(2));
  QV_TRY(product.title, text(3));
  QV_TRY(product.category, optional_text(4));
  QV_TRY(product.product_type, optional_text(5));
  QV_TRY(product.state, optional_text(6));
  QV_TRY(product.price, row_real(row, 7));
  QV_TRY(product.compare_at_price, row_optional_real(row, 8));
  QV_TRY(product.currency, optional_text(9));
  QV_TRY(product.stock, row_real(row, 10));
  QV_TRY(product.variants, row_unsigned(row, 11));
  QV_TRY(product.image_url, optional_text(12));
  QV_TRY(product.remote_updated_at, optional_text(13));
  QV_TRY(product.last_synced_at, text(14));
  // Must follow the read of column 13, since it compares that value; earlier it would see an empty
  // time and report complete whenever a watermark exists.
  product.variant_items_complete = variant_items_complete(product.remote_updated_at, watermark);
  return product;
}

}  // namespace

RowResult<ProductListRowView> map_product_list_row_view(
    const Row& row, const std::optional<std::string>& watermark) {
  return map_row<std::string_view>(row, watermark);
}

RowResult<ProductListRow> map_product_list_row(const Row& row,
                                               const std::optional<std::string>& watermark) {
  return map_row<std::string>(row, watermark);
}

}  // namespace qv::storage
