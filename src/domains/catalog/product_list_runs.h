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
// seeks to the run's key and skips at most the run's length, through the
// page read every list with runs shares (storage/list_runs.h).
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <string_view>

#include "contract/sync_error.h"
#include "storage/list_runs.h"
#include "storage/sqlite.h"

namespace qv::catalog {

using sync::SyncErrorCode;

// A run is split when it holds more than twice this many live products,
// into runs of this many; a run that holds fewer than a tenth of it is
// folded into the run before it.
inline constexpr std::int64_t kProductListRunLength = 1000;

// The list's runs as the shared page read walks them
// (storage::read_list_page): one part, every key with a title, the first
// run named ('', '').
const storage::ListRunsShape& product_list_runs_shape() noexcept;

// Splits the shop's long runs and folds its short ones (never the first).
// Runs inside the caller's write transaction, after a page of products was
// written. Database on a failed statement.
std::expected<void, SyncErrorCode> rebalance_product_list_runs(storage::Database& db,
                                                               std::string_view account_id,
                                                               std::string_view shop_id);

}  // namespace qv::catalog
