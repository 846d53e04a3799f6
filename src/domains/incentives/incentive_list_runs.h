#pragma once
// Keeps the runs of the dated incentive lists short (incentive_list.h):
// called by the incentive writer, which knows a kind by its resource name.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <expected>
#include <string_view>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::incentives {

// Splits and folds the shop's runs of the list named `resource` (nothing
// for a list without runs), inside the caller's write transaction after a
// page of the list's rows was written. Database on a failed statement.
std::expected<void, sync::SyncErrorCode> rebalance_incentive_list_runs(storage::Database& db,
                                                                       std::string_view account_id,
                                                                       std::string_view shop_id,
                                                                       std::string_view resource);

}  // namespace qv::incentives
