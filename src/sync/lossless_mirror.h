#pragma once
// The lossless mirror's write side: every record a sync page delivers is kept
// whole in `canonical_sync_records`, as its canonical JSON text sealed under
// the account's payload key, under a record key derived from its identity.
//
// A page goes through two steps, so sealing (the slow, allocating part) runs
// before the page's transaction takes the write lock:
//
//   auto records = build_canonical_record(keyring, key, account, shop, resource, page);
//   auto tx = storage::Transaction::begin(db, ...);
//   auto changed = write_canonical_records(db, account, shop, resource, run_id, *records);
//   // a resource without projections records its page progress here too
//   tx->commit();
//
// The identity of a record, in this order:
//   resource "shop"                          singleton    ("singleton", the run's shop id)
//   object whose "id" is true or false       remote-id    ("boolean", "true" / "false")
//   object whose "id" is a number            remote-id    ("number", its text as received)
//   object whose "id" is a non-empty string  remote-id    ("string", its bytes, untrimmed)
//   anything else                            content-hash ("content", the canonical text)
//
// Threads: the pure functions run anywhere. build_canonical_record only reads
// the keyring. write_canonical_records runs on the thread that owns the
// connection (see sqlite.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {
class PayloadKey;
class PayloadKeyring;
}  // namespace qv::storage

namespace qv::sync {

// The per-record statements of the canonical write: the upsert, and the
// seen mark run only when the upsert kept a newer stored copy. Shared with
// the sync benchmark, whose raw-insert floor runs exactly these.
// A stored copy strictly newer than the incoming one survives it; a copy
// without an update time on either side gives way.
inline constexpr std::string_view kCanonicalUpsertSql =
    "INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
    "   identity_kind, remote_updated_at, tombstone, payload_envelope, payload_key_version,"
    "   seen_run_id, last_synced_at)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)"
    " ON CONFLICT(account_id, shop_id, resource, record_key) DO UPDATE SET"
    "   identity_kind = excluded.identity_kind,"
    "   remote_updated_at = excluded.remote_updated_at,"
    "   tombstone = excluded.tombstone,"
    "   payload_envelope = excluded.payload_envelope,"
    "   payload_key_version = excluded.payload_key_version,"
    "   seen_run_id = excluded.seen_run_id,"
    "   last_synced_at = CURRENT_TIMESTAMP"
    " WHERE canonical_sync_records.remote_updated_at IS NULL"
    "    OR excluded.remote_updated_at IS NULL"
    "    OR excluded.remote_updated_at >= canonical_sync_records.remote_updated_at";

inline constexpr std::string_view kCanonicalMarkSeenSql =
    "UPDATE canonical_sync_records SET seen_run_id = ?, last_synced_at = CURRENT_TIMESTAMP"
    " WHERE account_id = ? AND shop_id = ? AND resource = ? AND record_key = ?";

// ---- Record keys -------------------------------------------------------------

// The labels an identity value is hashed under.
inline constexpr std::string_view kIdentityLabelSingleton = "singleton";
inline constexpr std::string_view kIdentityLabelBoolean = "boolean";
inline constexpr std::string_view kIdentityLabelNumber = "number";
inline constexpr std::string_view kIdentityLabelString = "string";
inline constexpr std::string_view kIdentityLabelContent = "content";

// 64 lowercase hex characters: SHA-256 applied twice over the domain text
// "quorvane.desktop.canonical-record.identity.v1" (no length in front)
// followed by `resource`, `label` and `value`, each as its byte length in 64
// bits big-endian and its bytes. Internal only if the digest engine fails.
std::expected<std::string, SyncErrorCode> canonical_record_key(std::string_view resource,
                                                               std::string_view label,
                                                               std::string_view value);

// The key of the record of `resource` whose "id" has the text `id_text`, as
// readers look one record up: the text is trimmed; the label is "number" for
// a non-empty run of ASCII digits that is one digit or does not start with
// "0", else "string" (so a record whose id is the JSON string "7" is not
// found this way).
std::expected<std::string, SyncErrorCode> canonical_record_key_for_id(std::string_view resource,
                                                                      std::string_view id_text);

// 1 to 128 bytes, no NUL byte, no white space at either end.
bool is_valid_key_text(std::string_view text) noexcept;

enum class IdentityKind : std::uint8_t { RemoteId, Singleton, ContentHash };

// "remote-id", "singleton", "content-hash": the stored texts.
std::string_view identity_kind_name(IdentityKind kind) noexcept;

struct CanonicalIdentity {
  std::string record_key;
  IdentityKind kind = IdentityKind::ContentHash;
};

// The identity of `record` of `resource` in the run's shop, by the table at
// the top. `canonical_text` is write_canonical(record), passed in so it is
// written once per record.
std::expected<CanonicalIdentity, SyncErrorCode> canonical_record_identity(
    std::string_view resource, std::string_view shop_id, const json::Value& record,
    std::string_view canonical_text);

// ---- Building a page ---------------------------------------------------------

// One page record, ready to be written.
struct CanonicalRecord {
  std::string record_key;
  IdentityKind identity_kind = IdentityKind::ContentHash;
  // The record's "updated_at" when it is a string that passes
  // is_valid_key_text: in the stored time form ("YYYY-MM-DDTHH:MM:SS.mmmZ")
  // when it reads as a time (storage::parse_remote_timestamp: RFC 3339 or
  // the zone-less pattern form), else the text unchanged. Stored copies are
  // ordered by comparing this text, so only the time form orders by time.
  std::optional<std::string> remote_updated_at;
  // The record has a "deleted_at" member that is not null (false and "" count).
  bool tombstone = false;
  storage::SealedPayload payload_envelope;
};

// The page's records in page order, each sealed for the account, the shop,
// scope "canonical/<resource>" and its record key, under key version 1.
// InvalidResponse when two records of the page have the same key; a sealing
// failure gives its kind's code (InvalidResponse, Configuration or Internal)
// and nothing of the page. The resource name is not checked here: the run
// start stores the manifest as the one record of "resources" this way.
// Every plaintext is wiped once it is sealed, on every path.
std::expected<std::vector<CanonicalRecord>, SyncErrorCode> build_canonical_record(
    const storage::PayloadKeyring& keyring, const storage::PayloadKey& key,
    std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::span<const json::Value> records);

// ---- Writing a page ----------------------------------------------------------

// Inside the caller's transaction, in this order: the resource name must be
// valid and not "resources" (InvalidRequest); require_run_active for the run
// and resource (its code: Cancelled once the run may no longer write); the
// resource's mirror state row is created as 'backfill' (an existing state
// stays); then every record is inserted, replacing the stored copy only when
// either update time is missing or the incoming one is not older (text
// order), and is marked seen by `run_id` whether or not it replaced the
// stored copy, so a full pass that ends later does not take it for gone.
// Answers how many records were inserted or replaced. A record key that is
// not 64 lowercase hex characters is InvalidRequest, a failed statement
// Database. On any failure the caller rolls the transaction back.
std::expected<std::uint64_t, SyncErrorCode> write_canonical_records(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view resource, std::string_view run_id, std::span<const CanonicalRecord> records);

// ---- End of a resource -------------------------------------------------------

// Whether the end of a resource may delete the mirrored records this run did
// not see (storage::ResourceCompletion::full_pass): only after a full pass
// whose listing reached the resource's total. An offset listing can end
// short of the total (a short page, or records removed on the platform while
// it was paged, which shifts later records past the pages read); the records
// it never reached are not gone and must stay.
bool may_delete_unseen_records(bool full_pass, std::uint64_t records_seen,
                               std::optional<std::uint64_t> total) noexcept;

}  // namespace qv::sync
