#pragma once
// Two reads over the shop's commercial records: one product's statistics
// records in a time window (product_data_projections), and the shop's
// vendor offers, the extra pricings that name a marketplace vendor
// (product_extra_pricing_projections). Both answer one page with the number
// of rows in the whole set; the count and the page are separate statements,
// so a sync run committing between them may make them disagree.
//
// Threads: the thread that owns the connection (see storage/sqlite.h); the
// window and bounds checks are pure.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::catalog {

// Longest statistics window: 120 days.
inline constexpr std::int64_t kMaxProductDataWindowSeconds = 120LL * 24 * 60 * 60;
// Statistics page bounds: the page and the skip are both capped, so no call
// reaches past the 1,024th record of a window.
inline constexpr std::uint32_t kDefaultProductDataPageLimit = 512;
inline constexpr std::uint32_t kMaxProductDataPageLimit = 512;
inline constexpr std::uint32_t kMaxProductDataPageOffset = 512;

// A checked statistics window and page.
struct ProductDataWindow {
  std::string from;  // "YYYY-MM-DDTHH:MM:SS.mmmZ", inclusive
  std::string to;    // the same form, exclusive
  std::uint32_t limit = kDefaultProductDataPageLimit;
  std::uint32_t offset = 0;
};

// The request's bounds read by parse_date_range_bound (a date-time with any
// offset, the "YYYY-MM-DD HH:MM:SS" form as UTC, or a bare date as midnight
// UTC); `from` strictly before `to` at full precision, at most 120 days
// apart; limit 1..512 (default 512), offset 0..512 (default 0). Any
// violation is InvalidRequest. The bounds come back as canonical UTC text,
// the sub-millisecond part cut off.
std::expected<ProductDataWindow, sync::SyncErrorCode> product_data_window(
    std::string_view from, std::string_view to, std::optional<std::uint32_t> limit,
    std::optional<std::uint32_t> offset);

// {"accountId","shopId","productId","from","to","total","limit","offset",
// "items"}: the product's records observed (created, else updated) in
// [from, to), oldest first, then by id. Checks the shop link
// (ShopNotAvailable) and refuses a forbidden "product-data" (Forbidden). A
// product without records, or unknown to the mirror, answers total 0.
std::expected<std::string, sync::SyncErrorCode> read_local_product_data_range(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view product_id, const ProductDataWindow& window);

// {"accountId","shopId","total","limit","offset","items"}: one page of the
// shop's live extra pricings that name a vendor, grouped by product and
// vendor (both as text), an offer for no variant before those for single
// variants, then by minimum quantity as a number, then id. Checks the shop
// link (ShopNotAvailable) and refuses a forbidden "vendors" or
// "product-extra-pricings" (Forbidden). `limit` and `offset` are the
// effective page bounds (product_page_bounds in catalog_reads.h).
std::expected<std::string, sync::SyncErrorCode> read_local_product_vendor_offers(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::uint32_t limit, std::uint32_t offset);

// The texts of the count and page statements of both reads, so their query
// plans can be checked.
std::vector<std::string> product_insights_statements();

}  // namespace qv::catalog
