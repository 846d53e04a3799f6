#pragma once
// Rows of the local product list: one product of a page, read from the
// product mirror, and the completeness of its variant items.
//
// Plain data and functions of one connection; run on the thread that owns
// the connection.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/row_readers.h"
#include "storage/sqlite.h"

namespace qv::storage {

// Views into the variant row being read: valid until its statement steps.
struct VariantOption {
  std::string_view code;
  std::string_view value;

  bool operator==(const VariantOption&) const = default;
};

// At most one option per attribute column, in column order; kept inline,
// since a page may list thousands of variants.
struct VariantOptions {
  std::array<VariantOption, 6> slots{};
  std::size_t count = 0;

  const VariantOption* begin() const noexcept { return slots.data(); }
  const VariantOption* end() const noexcept { return slots.data() + count; }
  std::size_t size() const noexcept { return count; }
  bool empty() const noexcept { return count == 0; }
  const VariantOption& operator[](std::size_t i) const noexcept { return slots[i]; }
};

// One live variant of a listed product, ready to show. The texts are views
// into the row being read, like the options.
struct VariantItem {
  std::string_view id;
  std::string name;
  VariantOptions options;
  std::optional<std::string_view> sku;
  std::string_view stock_decimal;
  bool has_independent_pricing = false;
  std::optional<std::string_view> price_decimal;
  std::optional<std::string_view> currency;
  std::optional<std::string_view> image_url;
  bool is_enabled = false;
};

// One product row of a page, its texts held as `Text`: std::string_view
// for views into the row being read, valid until its statement steps (a
// page writes each product as it steps, so it never copies a row), or
// std::string for a row kept.
template <class Text>
struct BasicProductListRow {
  Text id;
  std::optional<Text> vendor_id;
  std::optional<Text> sku;
  Text title;
  std::optional<Text> category;
  std::optional<Text> product_type;
  std::optional<Text> state;
  double price = 0;
  std::optional<double> compare_at_price;
  std::optional<Text> currency;
  double stock = 0;
  std::uint64_t variants = 0;  // the product's own count, not variant_items.size()
  // Left empty by the mapping: a list page writes a product's variant items
  // as it reads them.
  std::vector<VariantItem> variant_items;
  bool variant_items_complete = false;
  std::optional<Text> image_url;
  std::optional<Text> remote_updated_at;
  Text last_synced_at;
};
using ProductListRowView = BasicProductListRow<std::string_view>;
using ProductListRow = BasicProductListRow<std::string>;

// The `last_remote_updated_at` of the scope's last successful
// 'product-variants' synchronization: none when the variants were never
// synchronized completely or the value is NULL. Read once per page, before
// the rows are mapped. Fails with `Database`.
std::expected<std::optional<std::string>, SyncErrorCode> read_product_variants_watermark(
    Database& db, std::string_view account_id, std::string_view shop_id);

// Whether the variant mirror held every variant of a product at the last
// successful variant synchronization. Both texts are UTC timestamps of one
// fixed-width form, so byte order is time order.
bool variant_items_complete(std::optional<std::string_view> remote_updated_at,
                            const std::optional<std::string>& watermark) noexcept;

// Maps one row of the product page query. Columns in order: id, vendor_id,
// sku, title, category, product_type, state, price, compare_at_price,
// currency, stock, variants, image_url, remote_updated_at, last_synced_at.
// `watermark` is the value of read_product_variants_watermark. The view
// reads the row in place; the other copies it out of the statement.
RowResult<ProductListRowView> map_product_list_row_view(
    const Row& row, const std::optional<std::string>& watermark);
RowResult<ProductListRow> map_product_list_row(const Row& row,
                                               const std::optional<std::string>& watermark);

}  // namespace qv::storage
