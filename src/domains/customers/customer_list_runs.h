#pragma once
// The customer list can grow to hundreds of thousands of customers, so it
// keeps its live count and is cut into runs (storage/list_runs.h) under the
// list name 'customers': a deep page seeks near its offset instead of
// walking the activity index from the top. The list's order is its own:
// customers with an activity key first, the key compared as it is and
// descending, then id; customers without one last, by id.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <expected>
#include <string_view>

#include "contract/sync_error.h"
#include "storage/list_runs.h"
#include "storage/sqlite.h"

namespace qv::customers {

inline constexpr std::string_view kCustomerListName = "customers";

// The runs' statements of the customer list.
const storage::ListRunsShape& customer_list_runs() noexcept;

// Splits and folds the shop's customer runs, inside the caller's write
// transaction after a page of customers was written.
std::expected<void, sync::SyncErrorCode> rebalance_customer_list_runs(storage::Database& db,
                                                                      std::string_view account_id,
                                                                      std::string_view shop_id);

}  // namespace qv::customers
