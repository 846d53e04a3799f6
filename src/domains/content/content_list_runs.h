#pragma once
// The content lists that can grow to tens of thousands of rows (landing
// pages by name, blog articles by title) are cut into runs
// (storage/list_runs.h), so a deep page seeks near its offset instead of
// walking the list's index from the top. The other kinds stay short and
// are walked from the top.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <expected>
#include <string_view>

#include "contract/sync_error.h"
#include "domains/content/content_reads.h"
#include "storage/list_runs.h"
#include "storage/sqlite.h"

namespace qv::content {

// The runs of the kind's list; none for a kind without runs. The list is
// named as the kind is (content_kind_name).
const storage::ListRunsShape* content_list_runs(ContentKind kind) noexcept;

// Splits and folds the shop's runs of the kind's list, inside the caller's
// write transaction; nothing for a kind without runs.
std::expected<void, SyncErrorCode> rebalance_content_list_runs(storage::Database& db,
                                                               std::string_view account_id,
                                                               std::string_view shop_id,
                                                               ContentKind kind);

}  // namespace qv::content
