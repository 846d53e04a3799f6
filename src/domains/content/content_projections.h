#pragma once
// The projection writer of the content resources: one upsert per row into
// the table of its kind (the row's kind picks the statement, not the page's
// resource), in page order, on the caller's connection, inside the page's
// projection transaction after the run guard; nothing here begins or ends a
// transaction. A failed statement answers Database and the caller rolls
// the page back.
//
// After the rows, the runs of the page and article lists the page wrote
// into are split or folded (content_list_runs.h).
//
// Every upsert is newer-or-equal-wins: a stored row is replaced only when
// the incoming remote update time is not older as text (the canonical
// timestamp form makes text order time order), and then every column and
// `last_synced_at` change; an older copy changes nothing and counts 0.
// Nothing is deleted: a deleted page, category or article stays a row with
// `deleted_at` set, which readers skip. An article may arrive before, or
// without, its shop blog.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "contract/sync_error.h"
#include "domains/content/content_records.h"
#include "storage/sqlite.h"

namespace qv::content {

// Upserts `rows` for the account and shop; answers how many rows changed
// (saturating). A row of another shop: InvalidResponse before anything of
// it is bound.
std::expected<std::uint64_t, SyncErrorCode> write_content_projections(storage::Database& db,
                                                                      std::string_view account_id,
                                                                      std::string_view shop_id,
                                                                      std::span<const ContentProjectionRow> rows);

}  // namespace qv::content
