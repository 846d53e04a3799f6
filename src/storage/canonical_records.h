#pragma once
// The lossless mirror (`canonical_sync_records`): the key a record is stored
// under, the reads that hand back a resource's sealed rows, and the opening
// of one row's payload.
//
// The reads never decrypt: they return the key, the sealed envelope and its
// key version, and the caller opens what it needs with the account's payload
// key (`open_canonical_payload`).
//
// Threads: the key functions are pure and run anywhere. The reads run on the
// thread that owns the connection (see sqlite.h) and take no lock of their
// own; callers hold the command's operation slot and shop lock around them.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"
#include "storage/row_readers.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"
#include "contract/sync_error.h"

namespace qv::storage {

class PayloadKey;
class PayloadKeyring;

// ---- Record keys -------------------------------------------------------------

// The text every record key digest starts with.
inline constexpr std::string_view kCanonicalRecordKeyDomain =
    "quorvane.desktop.canonical-record.identity.v1";

// The identity kinds a record id is hashed under.
inline constexpr std::string_view kIdentityKindNumber = "number";
inline constexpr std::string_view kIdentityKindString = "string";

// Lowercase hex SHA-256 of the SHA-256 (64 characters) of the domain text
// followed by `resource`, `identity_kind` and `identity_value`, each prefixed
// by its byte length as a 64-bit big-endian number, so no two different
// triples frame to the same bytes. Internal only if the digest engine itself
// fails.
std::expected<std::string, SyncErrorCode> canonical_record_key(std::string_view resource,
                                                               std::string_view identity_kind,
                                                               std::string_view identity_value);

// The identity kind of a record id: "number" when the text is all ASCII digits
// and is either a single digit or has no leading "0", else "string". So "42"
// and "042" are different records. The text is taken as given (not trimmed).
std::string_view canonical_identity_kind(std::string_view record_id) noexcept;

// The key of the record with id `record_id` (trimmed of Unicode white space
// first): canonical_record_key(resource, its identity kind, trimmed id).
std::expected<std::string, SyncErrorCode> canonical_record_key_for_id(std::string_view resource,
                                                                      std::string_view record_id);

// The keys a record with id `record_id` may be stored under, in the order
// readers try them: canonical_record_key_for_id first, then the key of the
// same trimmed text under the "string" kind. The platform sends some ids as
// JSON strings ("42" rather than 42) and the mirror keeps such a record
// under the "string" kind, so a reader given a decimal id must look under
// both. For an id that is not a decimal number the two keys are the same.
std::expected<std::array<std::string, 2>, SyncErrorCode> canonical_record_key_candidates(
    std::string_view resource, std::string_view record_id);

// The key under which the scope holds a row (live or deleted) of the record
// with id `record_id`: the first candidate key above that has one, else the
// first candidate, which then matches no row. Database on a failed
// statement. Readers bind this key where they would bind the record's key.
std::expected<std::string, SyncErrorCode> find_canonical_record_key(Database& db, std::string_view account_id,
                                                                    std::string_view shop_id,
                                                                    std::string_view resource,
                                                                    std::string_view record_id);

// ---- Rows --------------------------------------------------------------------

// One live mirrored record as the reads return it.
struct CanonicalRecordRow {
  std::string record_key;
  Bytes payload_envelope;
  std::uint32_t payload_key_version = 0;  // 1 or more

  bool operator==(const CanonicalRecordRow&) const = default;
};

// Columns in order: record_key (text), payload_envelope (blob),
// payload_key_version (integer 1..4294967295). NULL, another storage class or
// a version out of range is Database.
RowResult<CanonicalRecordRow> decode_canonical_record_row(const Row& row);

// Live rows (tombstone 0) of the resource in the scope. Database on a failed
// statement or a negative count.
std::expected<std::int64_t, SyncErrorCode> count_canonical_records(Database& db,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::string_view resource);

// The same number as kept by the triggers on the mirror
// (`canonical_record_counts`), without counting: 0 for a resource that
// never held a live row. Database on a failed statement.
std::expected<std::int64_t, SyncErrorCode> kept_canonical_record_count(Database& db,
                                                                       std::string_view account_id,
                                                                       std::string_view shop_id,
                                                                       std::string_view resource);

// The same rows, newest remote update first, then by record key, with the
// caller's limit and offset. Database on a failed statement or on the first
// row that does not decode.
std::expected<std::vector<CanonicalRecordRow>, SyncErrorCode> page_canonical_records(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::uint32_t limit, std::uint32_t offset);

struct CanonicalRecordPage {
  std::int64_t total = 0;  // every live row of the resource, not only the page
  std::vector<CanonicalRecordRow> rows;
};

// The shop must be the account's (ShopNotAvailable) and the resource a valid
// name (InvalidRequest) that is not forbidden (Forbidden); then the total and
// one page, read in one snapshot so the two agree. Limit and offset are
// already bounded by the caller. Database for any failed statement.
//
// The total is the kept count, and a page starts from the kept run
// (`canonical_record_runs`) that holds its offset, so a deep page costs what
// the first does: the page's keys are walked on the index from the run's
// first key, and only the page's rows are read whole. When the runs do not
// add up to the count, or the run does not hold what its count says, the
// page is walked from the top by `page_canonical_records`, which is always
// right.
std::expected<CanonicalRecordPage, SyncErrorCode> load_canonical_record_page(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::uint32_t limit, std::uint32_t offset);

// The same guards, then the live row stored under
// find_canonical_record_key(resource, record_id), or none (a missing or
// deleted record is not an error).
std::expected<std::optional<CanonicalRecordRow>, SyncErrorCode> load_canonical_record(
    Database& db, std::string_view account_id, std::string_view shop_id, std::string_view resource,
    std::string_view record_id);

// ---- Payloads ----------------------------------------------------------------

// "canonical/" followed by the resource name: the seal scope of a mirrored
// record.
std::string canonical_seal_scope(std::string_view resource);

// The seal context of a mirrored record of `resource` stored under
// `record_key`.
SealContext canonical_seal_context(std::string_view account_id, std::string_view shop_id,
                                   std::string_view resource, std::string_view record_key,
                                   std::uint32_t key_version);

// Opens a row of `resource` read by the functions above: the envelope must
// have been sealed for this account, shop, resource and record key under
// `key` at the row's key version. The plaintext comes back in a buffer that
// wipes itself; parsing it is the caller's business.
std::expected<crypto::SecretBytes, SecurePayloadError> open_canonical_payload(
    const PayloadKeyring& keyring, const PayloadKey& key, std::string_view account_id,
    std::string_view shop_id, std::string_view resource, const CanonicalRecordRow& row);

}  // namespace qv::storage
