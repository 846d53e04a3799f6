#pragma once
// Where a page of the product list starts, without walking the title index
// from the top.
//
// The list (live products by title without regard to ASCII case, then id)
// is cut into runs of consecutive products in `product_list_runs`: each run
// is named by its first key and holds how many live products lie between
// that key and the next run's. Triggers keep the counts on every change of
// a product row; `rebalance_product_list_runs` keeps the runs short. A page
// at offset N sums the counts to find the run that holds position N, then
// seeks to the run's key and skips at most the run's length.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::catalog {

using sync::SyncErrorCode;

// A run is split when it holds more than twice this many live products,
// into runs of this many; a run that holds fewer than a tenth of it is
// folded into the run before it.
inline constexpr std::int64_t kProductListRunLength = 1000;

// Where position `offset` of the list lies: the first key of its run, and
// how many live products of the run come before it.
struct ProductListStart {
  std::string title;
  std::string id;
  std::int64_t skip = 0;
};

// The start of the page at `offset` when the shop's runs add up to
// `live_total` (the live count the product triggers keep) and `offset` is
// below it; none when they do not add up (the caller walks the index from
// the top, which is always right) or when the offset is past the end.
std::expected<std::optional<ProductListStart>, SyncErrorCode> locate_product_list_offset(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::int64_t offset, std::int64_t live_total);

// Splits the shop's long runs and folds its short ones (never the first).
// Runs inside the caller's write transaction, after a page of products was
// written. Database on a failed statement.
std::expected<void, SyncErrorCode> rebalance_product_list_runs(storage::Database& db,
                                                               std::string_view account_id,
                                                               std::string_view shop_id);

}  // namespace qv::catalog
