#pragma once
// Opening one mirrored record of `canonical_sync_records` back into the JSON
// object the server sent, and the state every rebuilt document reports.
//
// The opener never fails loudly: a record comes back opened, deleted (the
// server marked it with a non-null `deleted_at`) or not opened (no key,
// another key version, a seal that does not open, not a JSON object, or an
// identifier member that cannot be turned into its text form). Each reader
// decides what those outcomes mean for its answer.
//
// A few resources carry numeric identifiers and amounts that the page must
// receive as texts, so that 20-digit ids and decimals never pass through a
// JavaScript number:
//   "clubs"                  id, shop_id: the number's own text;
//                            monthly, annually, limit: the canonical
//                            non-negative decimal text (else not opened)
//   "tax-profiles", "vats"   id, shop_id, user_id, profile_id, vat_id: a
//                            positive whole id of at most 20 digits that
//                            fits 64 bits (else not opened)
// Members holding anything but a number are left as they are.
//
// Threads: pure apart from reading the keyring; callable from any thread.

#include <cstdint>
#include <string_view>

#include "core/json.h"
#include "storage/canonical_records.h"
#include "storage/payload_keyring.h"

namespace qv::content {

// The only key version the account's key loader hands out.
inline constexpr std::uint32_t kCanonicalKeyVersion = 1;

enum class CanonicalOutcome : std::uint8_t { Opened, Deleted, NotOpened };

struct CanonicalDocument {
  CanonicalOutcome outcome = CanonicalOutcome::NotOpened;
  json::Value value;  // the object when Opened, null otherwise
};

// `key` null: the account has no key (or it could not be loaded).
CanonicalDocument open_canonical_document(const storage::PayloadKeyring& keyring,
                                          const storage::PayloadKey* key,
                                          std::string_view account_id, std::string_view shop_id,
                                          std::string_view resource,
                                          std::uint32_t expected_key_version,
                                          const storage::CanonicalRecordRow& row);

// What a rebuilt document answers about its record.
enum class DocumentState : std::uint8_t { Missing, Unopened, Incomplete, Ready };

// "missing", "unopened", "incomplete", "ready".
std::string_view document_state_name(DocumentState state) noexcept;

// Missing for Deleted, Unopened for NotOpened, Ready for Opened: the state
// of a reader that requires no member of the record.
DocumentState document_state_of(CanonicalOutcome outcome) noexcept;

}  // namespace qv::content
