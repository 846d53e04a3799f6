#pragma once
// Writes one normalized incentive, with its optional sealed sensitive part,
// into the projection table of its kind. One statement per record: an
// insert whose conflict clause replaces every non-key column when the
// incoming update time is equal to or later than the stored one, so a
// replayed page rewrites its rows and an older copy changes nothing.
//
// The envelope is judged by its header only (it is never opened here).
//
// Runs on the thread that owns the connection, inside the page's
// transaction (see storage/sqlite.h).

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/crypto.h"
#include "domains/incentives/incentive_records.h"
#include "storage/sqlite.h"

namespace qv::incentives {

// The 42-byte header, the 16-byte tag and at most 4 MiB of plaintext.
inline constexpr std::size_t kMinIncentiveEnvelopeBytes = 58;
inline constexpr std::size_t kMaxIncentiveEnvelopeBytes = 4'194'362;

// 1 when the row was inserted or replaced, 0 when the stored row is newer.
//   InvalidRequest   the scope is refused (check_store_scope); an envelope
//                    beside a tombstone or a record without any sensitive
//                    field, of a length outside 58..4,194,362, or with a
//                    header that does not match (magic, format, algorithm,
//                    key version, ciphertext length); a key version of 0;
//   InvalidResponse  the record's shop differs from the scope's;
//   Database         the statement fails (a CHECK, no account_shops row, a
//                    busy or broken database).
IncentiveResult<std::uint64_t> upsert_incentive_projection(storage::Database& db, std::string_view account_id,
                                                           std::string_view shop_id,
                                                           const NormalizedIncentive& record,
                                                           std::optional<crypto::ByteView> envelope,
                                                           std::uint32_t key_version);

// The statement text of a kind (fixed names only).
const std::string& incentive_upsert_sql(IncentiveKind kind);

}  // namespace qv::incentives
