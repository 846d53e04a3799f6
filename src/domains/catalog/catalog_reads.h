#pragma once
// The catalog's local reads: the category list, one page of the product list,
// one product with its variants, the vendor list and one vendor, answered
// from the shop's projection tables as the page's JSON text.
//
// Each read takes the account database the command opened and identifiers
// the command already checked (the account from the session check, the
// trimmed shop id, the trimmed record id). It runs the two guards of a local
// read first, on the given connection: the shop must be linked to the
// account (ShopNotAvailable) and none of the resources it draws on may be
// marked forbidden (Forbidden). Every query or column failure is Database;
// no partial answer is ever returned. Nothing here writes, takes a lock or
// begins a transaction: the statements run one after the other and may see
// different moments of a sync run writing the same shop.
//
// Where a read cuts its answer at a fixed bound, the answer says so with a
// flag member rather than cutting silently.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::catalog {

using sync::SyncErrorCode;

// Most live categories a shop may have for the list to be answered.
inline constexpr std::size_t kMaxCategories = 5000;
// Most vendors the vendor list answers.
inline constexpr std::size_t kMaxVendors = 500;
// Most variants answered per product, in the detail and in a list page.
inline constexpr std::size_t kMaxVariantsPerProduct = 2000;
// Product list page bounds.
inline constexpr std::uint32_t kDefaultProductPageLimit = 100;
inline constexpr std::uint32_t kMaxProductPageLimit = 200;

// The effective bounds of one product list page.
struct ProductPageBounds {
  std::uint32_t limit = kDefaultProductPageLimit;
  std::uint32_t offset = 0;
};

// The request's limit and offset with their defaults (100 and 0); a limit
// of 0 or above 200 is InvalidRequest. The offset has no upper bound.
std::expected<ProductPageBounds, SyncErrorCode> product_page_bounds(
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) noexcept;

// {"accountId","shopId","total","items","itemsTruncated"}: every live
// category in display order (sort order, title without regard to ASCII
// case, id). More than kMaxCategories live categories is InvalidRequest.
// Draws on "categories".
std::expected<std::string, SyncErrorCode> read_local_categories(storage::Database& db,
                                                                std::string_view account_id,
                                                                std::string_view shop_id);

// {"accountId","shopId","total","limit","offset","items"}: one page of live
// products ordered by title without regard to ASCII case, then id; each
// with its live variant items (at most kMaxVariantsPerProduct, flagged by
// "variantItemsTruncated" when cut). "total" is the shop's live-product
// count that triggers keep in product_live_counts, so a page never counts
// the table. Draws on "products" and "product-variants".
std::expected<std::string, SyncErrorCode> read_local_products(storage::Database& db,
                                                              std::string_view account_id,
                                                              std::string_view shop_id,
                                                              ProductPageBounds bounds);

// {"accountId","shopId","productId","product"}: the live product with its
// payload details and at most kMaxVariantsPerProduct variants (flagged by
// "variantsTruncated" when cut); "product" null when there is no live row. Draws on "products" and
// "product-variants".
std::expected<std::string, SyncErrorCode> read_local_product_detail(storage::Database& db,
                                                                    std::string_view account_id,
                                                                    std::string_view shop_id,
                                                                    std::string_view product_id);

// {"accountId","shopId","vendors","vendorsTruncated"}: at most kMaxVendors
// live vendors ordered by business name (or name when it has none), then
// id. Draws on "vendors".
std::expected<std::string, SyncErrorCode> read_local_vendors(storage::Database& db,
                                                             std::string_view account_id,
                                                             std::string_view shop_id);

// {"accountId","shopId","vendorId","vendor"}: the live vendor, or null.
// Draws on "vendors".
std::expected<std::string, SyncErrorCode> read_local_vendor(storage::Database& db,
                                                            std::string_view account_id,
                                                            std::string_view shop_id,
                                                            std::string_view vendor_id);

// The texts of the statements above, so their query plans can be checked;
// the last is the variant query of a list page for three products.
std::vector<std::string> catalog_read_statements();

}  // namespace qv::catalog
