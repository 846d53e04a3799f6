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
  if (*step == StepResult::Done) return std::nullopt;
  return row_optional_text(stmt->row(), 0);
}

bool variant_items_complete(const std::optional<std::string>& remote_updated_at,
                            const std::optional<std::string>& watermark) noexcept {
  if (!watermark) return false;
  if (!remote_updated_at) return true;
  // std::string compares as unsigned bytes; a proper prefix is smaller.
  return *remote_updated_at <= *watermark;
}

RowResult<ProductListRow> map_product_list_row(const Row& row,
                                               const std::optional<std::string>& watermark) {
  ProductListRow product;
  QV_TRY(product.id, row_text(row, 0));
  QV_TRY(product.vendor_id, row_optional_text(row, 1));
  QV_TRY(product.sku, row_optional_text(row, 2));
  QV_TRY(product.title, row_text(row, 3));
  QV_TRY(product.category, row_optional_text(row, 4));
  QV_TRY(product.product_type, row_optional_text(row, 5));
  QV_TRY(product.state, row_optional_text(row, 6));
  QV_TRY(product.price, row_real(row, 7));
  QV_TRY(product.compare_at_price, row_optional_real(row, 8));
  QV_TRY(product.currency, row_optional_text(row, 9));
  QV_TRY(product.stock, row_real(row, 10));
  QV_TRY(product.variants, row_unsigned(row, 11));
  QV_TRY(product.image_url, row_optional_text(row, 12));
  QV_TRY(product.remote_updated_at, row_optional_text(row, 13));
  QV_TRY(product.last_synced_at, row_text(row, 14));
  product.variant_items_complete = variant_items_complete(product.remote_updated_at, watermark);
  return product;
}

}  // namespace qv::storage
