#pragma once
// The projection writer of the five logistics resources: one upsert per
// record into the table of its kind, in page order, on the caller's
// connection, inside the page's projection transaction after the run
// guard; nothing here begins or ends a transaction. A failed statement
// answers Database and the caller rolls the page back.
//
// Every upsert is newer-or-equal-wins: a stored row is replaced only when
// the incoming remote update time is not older as text (the canonical
// timestamp form makes text order time order), and then every column and
// `last_synced_at` change; an older copy changes nothing and counts 0.
//
// A shop has at most one transportation row per vehicle type (the table's
// UNIQUE key counts deleted rows too). A delivery method deleted and
// created again arrives as two records of one type under two ids, in
// either order, and a stale row may linger after a method vanished; so
// before a transportation is written, a stored row of the same type under
// another id gives way when it is deleted while the incoming one is live,
// or when both are alike (live or deleted) and the stored one is not newer.
// Otherwise the stored row is kept and the incoming record counts 0: a
// live method is never displaced by a deleted one or by an older one.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "contract/sync_error.h"
#include "domains/logistics/logistics_records.h"
#include "storage/sqlite.h"

namespace qv::logistics {

// Upserts `records` of `resource` for the account and shop; answers how
// many rows changed (saturating). InvalidRequest, before anything of the
// record is bound, for: a resource other than the five or a row of another
// kind, an account id or shop id that fails the scope check, a row of
// another shop, an envelope that fails its header check, and an envelope
// beside a record without a sensitive part. Database when a statement
// fails (a violated constraint included).
std::expected<std::uint64_t, SyncErrorCode> write_logistics_projections(storage::Database& db,
                                                                        std::string_view account_id,
                                                                        std::string_view shop_id,
                                                                        std::string_view resource,
                                                                        std::span<const LogisticsRecord> records);

}  // namespace qv::logistics
