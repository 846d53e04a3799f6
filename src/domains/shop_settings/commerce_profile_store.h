#pragma once
// Writes normalized commerce-profile records (commerce_profile.h) into
// their eight projection tables inside the caller's page transaction, and
// empties one table for a shop when the platform forbids its resource.
//
// Each table has one statement: insert the row, or on a clash of
// (account_id, shop_id, id) replace every column but the key. There is no
// recency guard: an incoming record replaces its stored row whatever the
// two update times are.
//
// Three tables carry one more unique key: one preferences row per shop,
// one shop profile per `profile_type`, one VAT override per (`vat_id`,
// COALESCE(`profile_id`, '')). The platform may delete such a record and
// create it again under a new id; were the upsert to trip over the old row,
// the resource would fail on every later run. So, for a record whose key is
// held by a row of another id:
//   - a record the canonical mirror holds as deleted never takes the key:
//     it is skipped;
//   - a live record not older than every such row removes them first;
//     one older than any of them is skipped and counted as a warning, so
//     the sync centre shows it;
//   - of two live records of one page claiming the key the later in page
//     order wins, whatever their times.
// A skipped record answers 0 changed rows.
//
// The sealed pair (`secure_payload`, `secure_key_version`) is written from
// the envelope given beside the record, judged by its header only; without
// one both are NULL, so a record stored while the mirror is off clears an
// earlier sealed part. Column bounds are not re-checked here: a value
// outside a CHECK fails its statement (Database).
//
// Threads: the thread that owns the connection. Nothing here begins or ends
// a transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/crypto.h"
#include "domains/shop_settings/commerce_profile.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"
#include "sync/sync_warnings.h"

namespace qv::shop_settings {

// Largest envelope of a sensitive part: a 4,194,304-byte plaintext sealed.
inline constexpr std::size_t kMaxCommerceProfileEnvelopeBytes = 4'194'362;

// An envelope and the key version it was sealed with.
struct CommerceProfileSealedPart {
  crypto::ByteView envelope;
  std::uint32_t key_version = storage::kPayloadKeyVersion;
};

struct CommerceProfileWrite {
  const CommerceProfileRecord* record = nullptr;
  std::optional<CommerceProfileSealedPart> sealed;
};

// Writes the records in list order and answers the rows they changed (a
// skipped record adds 0), saturating at 2^64 - 1. A live record that lost
// its further key counts under "sync_invalid_server_response" in
// `left_out`. The first failure ends
// the call; later records are not attempted. InvalidRequest for a bad scope
// (account id 1..512 bytes, shop id 1..128 bytes, each trimmed and without
// NUL) or an envelope beside a tombstone, beside a record without a
// plaintext, or whose header does not check; InvalidResponse for a record
// of another shop; Database when a statement fails.
FieldResult<std::uint64_t> upsert_commerce_profile_records(storage::Database& db, std::string_view account_id,
                                                           std::string_view shop_id,
                                                           std::span<const CommerceProfileWrite> records,
                                                           sync::RejectionCounts& left_out);

// Deletes every row of the shop, tombstones included, from the table of
// `resource` (one of the eight, compared exactly; else InvalidRequest).
// InvalidRequest for a bad scope; Database when the statement fails.
FieldResult<void> purge_commerce_profile_resource(storage::Database& db, std::string_view account_id,
                                                  std::string_view shop_id, std::string_view resource);

}  // namespace qv::shop_settings
