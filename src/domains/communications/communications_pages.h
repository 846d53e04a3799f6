#pragma once
// What a sync run does with a page of one of the fifteen communications
// and assistant resources beyond the canonical copy:
//
//   parse    every record through normalize_communications_record in page
//            order; a record refused as malformed, too large or outside the
//            shop is left out and counted under its warning code only
//            ("sync_invalid_server_response", "sync_response_too_large",
//            "sync_record_scope_mismatch"): never a value or an id. Any
//            other refusal ends the page;
//   seal     each row's sensitive part with the other-sensitive key, under
//            the resource's name and the record's id. Without that key (the
//            shop does not mirror private parts) the part is dropped
//            without a warning; a failed seal counts
//            "sync_sensitive_payload_rejected" or
//            "sync_sensitive_payload_encryption_failed" and the row is
//            written without it. Every plaintext is wiped once handled;
//   write    one upsert per row (communications_upsert.h) inside the page's
//            projection transaction. After a page of assistant request logs
//            the shop's request logs are pruned under its retention
//            preference in the same transaction and the pruned rows are
//            added to the run's `records_deleted`; a shop without a
//            readable preference fails such a page (Database).
//
// Threads: parse and seal on any thread; write on the thread that owns the
// connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "contract/sync_error.h"
#include "domains/communications/communications_record.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"
#include "sync/record_pages.h"

namespace qv::communications {

// A page row: the normalized record and, once sealed, its envelope. A
// sealed or dropped part stays in `record.sensitive` as an empty (wiped)
// payload, so the writer still knows the record had one.
struct CommunicationsRow {
  CommunicationsRecord record;
  std::optional<storage::SealedPayload> envelope;

  const std::string& id() const noexcept { return record.id; }
};

// The rows of a page of `context.resource`; InvalidRequest for a resource
// outside the fifteen.
sync::FieldResult<sync::TypedPage> parse_communications_page(std::span<const json::Value> records,
                                                             const sync::PageParseContext& context);

std::expected<void, SyncErrorCode> seal_communications_page(const sync::PageContext& context,
                                                            sync::TypedPage& page,
                                                            sync::RejectionCounts& warnings);

// Answers how many rows the upserts changed (saturating). InvalidRequest
// for a resource outside the fifteen, rows of another resource, or a
// refusal of the upsert; Database when a statement, the preference read or
// the prune fails.
std::expected<std::uint64_t, SyncErrorCode> write_communications_page(storage::Database& db,
                                                                      const sync::PageContext& context,
                                                                      const sync::TypedPage& page,
                                                                      sync::RejectionCounts& warnings);

std::expected<void, SyncErrorCode> register_communications_pages(sync::DomainRegistry& registry);

}  // namespace qv::communications
