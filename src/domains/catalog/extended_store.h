#pragma once
// Writes normalized extended-catalog rows (extended_records.h) into their
// nineteen tables, one row per call, inside the page's projection
// transaction; it never begins or ends one.
//
// Newer-or-equal wins: a stored row is replaced only when the incoming
// remote update time is not older as text (every time has one fixed-width
// UTC form, so text order is time order); an equal time applies again. A
// tombstone is an ordinary row with `deleted_at` set, written by the same
// upsert; nothing is deleted here.
//
// The row's sensitive part is stored only as the sealed envelope handed in;
// a part that was not sealed is not stored at all.
//
// Threads: the thread that owns the connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "domains/catalog/extended_records.h"
#include "storage/sqlite.h"

namespace qv::catalog {

// The sealed form of a row's sensitive part.
struct ExtendedEnvelope {
  crypto::ByteView bytes;
  std::uint32_t key_version = storage::kPayloadKeyVersion;
};

// Rows changed: 1 when written, 0 when the stored row is newer.
// InvalidRequest when the account id, the shop id (a positive integer
// text) or the row's shop id (byte-equal to the shop id) is wrong, or an
// envelope comes with a row that has no sensitive part or whose kind has no
// sealed columns; Database for any failure of the statement (a NOT NULL,
// CHECK, UNIQUE or foreign-key rule included).
std::expected<std::uint64_t, SyncErrorCode> upsert_extended_catalog_projections(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    const ExtendedCatalogRecord& record, std::optional<ExtendedEnvelope> envelope);

}  // namespace qv::catalog
