#pragma once
// Writes normalized communications records into their projection tables,
// one upsert per record, inside the caller's page transaction.
//
// Each table has one statement: insert the row, or on a clash of
// (account_id, shop_id, id) replace every column but the key, unless the
// stored row is newer. Times are canonical RFC 3339 texts, so the guard
// compares them as text: an equal time replaces (and refreshes
// `last_synced_at`), an older one changes nothing and answers 0 rows.
//
// Seven tables carry one more unique key (a mail template's code, the one
// mail and SMS service row of a shop, a notification channel's owner and
// channel, a bot's driver, a shop connection's connect id, a daily
// statistic's connection and date). The platform may delete such a record
// and create it again under a new id; were the upsert to trip over the old
// row, that resource would fail on every later run. So a record that meets
// a stored row with the same further key under another id removes that row
// first, unless the stored row is newer: then the record is skipped and
// answers 0 rows. The record's own row is judged first, so a record too old
// for its own row removes nothing.
//
// The sealed pair (`secure_payload`, `secure_key_version`) is written from
// the envelope given beside the record, judged by its header only (nothing
// is decrypted here); without one both are NULL, so a newer record that
// arrives while the mirror is off clears an earlier sealed part. The store
// does not re-check column bounds: a value outside a column's CHECK fails
// the statement (Database).
//
// Threads: the thread that owns the connection (see storage/sqlite.h).
// Nothing here begins or ends a transaction.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/crypto.h"
#include "domains/communications/communications_record.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"

namespace qv::communications {

// Largest envelope of a sensitive part: a 4,194,304-byte plaintext sealed.
inline constexpr std::size_t kMaxCommunicationsEnvelopeBytes = 4'194'362;

// Writes one record and answers the rows the upsert changed (1 inserted or
// replaced, 0 kept or skipped). InvalidRequest, with nothing written, for
// an account id that is empty, longer than 512 bytes or holds NUL, a record
// of another shop than `shop_id`, or an envelope beside a record without a
// sensitive part or whose header does not check (length 58..4,194,362,
// magic, format, algorithm, `key_version` not 0 and equal to the header's,
// ciphertext length). Database when a statement fails.
CommsResult<std::uint64_t> upsert_communications_projection(storage::Database& db, std::string_view account_id,
                                                            std::string_view shop_id,
                                                            const CommunicationsRecord& record,
                                                            std::optional<crypto::ByteView> envelope,
                                                            std::uint32_t key_version);

// The records of one page in order, each with the envelope at the same
// position (none: not sealed); answers the sum of the changed rows,
// stopping at 2^64 - 1. The first failure ends the page: later records are
// not attempted. InvalidRequest when the two lists differ in length.
CommsResult<std::uint64_t> upsert_communications_projections(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const CommunicationsRecord> records, std::span<const std::optional<storage::SealedPayload>> envelopes,
    std::uint32_t key_version);

}  // namespace qv::communications
