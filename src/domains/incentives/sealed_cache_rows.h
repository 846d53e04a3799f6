#pragma once
// The rows of the sealed on-demand copies (affiliates, audience stream),
// as their reads select them: "SELECT id, payload_envelope,
// payload_key_version ...". The conversion only checks the storage class of
// each column and the key version's range; the envelope and the id are the
// opener's concern.
//
// Pure functions of the statement's rows; run on the thread that owns the
// statement.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "contract/sync_error.h"
#include "storage/sqlite.h"

namespace qv::incentives {

using sync::SyncErrorCode;

struct SealedCacheRow {
  std::string id;
  storage::Bytes payload_envelope;
  std::uint32_t payload_key_version = 0;  // 1..4294967295

  bool operator==(const SealedCacheRow&) const = default;
};

// One row: column 0 text (NULL reads as empty), column 1 bytes of a blob or
// a text (NULL reads as none), column 2 an integer key version 1..4294967295
// (NULL reads as 0 and is refused). Any other storage class is Database.
std::expected<SealedCacheRow, SyncErrorCode> map_sealed_cache_row(const storage::Row& row);

// Steps the statement to its end. The first row that fails drops the rows
// read so far: Database, never a partial list. A failed step is Database.
std::expected<std::vector<SealedCacheRow>, SyncErrorCode> collect_sealed_cache_rows(storage::Statement& stmt);

}  // namespace qv::incentives
