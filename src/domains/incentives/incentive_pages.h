#pragma once
// What a sync run does with a page of one of the seven incentive resources
// beyond the canonical copy:
//
//   parse    every record through normalize_incentive_record in page order;
//            a record refused as malformed, too large or outside the shop
//            is left out and counted under its warning code only. Any other
//            refusal ends the page;
//   seal     the sensitive fields of each live row (code, note, private
//            attributes, AI agent) built into one plaintext and sealed with
//            the account's payload key, under the resource name and the
//            record id, whatever the shop's mirror preferences say. A
//            plaintext over 4 MiB or a failed seal counts
//            "sync_sensitive_payload_rejected" or
//            "sync_sensitive_payload_encryption_failed" and the row is
//            written without its part. Every plaintext is wiped once
//            handled;
//   write    one upsert per row inside the page's projection transaction;
//            the first refusal ends the page.
//
// Threads: parse and seal on any thread; write on the thread that owns the
// connection.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "contract/sync_error.h"
#include "domains/incentives/incentive_records.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"
#include "sync/record_pages.h"

namespace qv::incentives {

struct IncentiveRow {
  NormalizedIncentive record;
  std::optional<storage::SealedPayload> envelope;

  const std::string& id() const noexcept { return record.header.id; }
};

// InvalidRequest for a resource outside the seven.
sync::FieldResult<sync::TypedPage> parse_incentives_page(std::span<const json::Value> records,
                                                         const sync::PageParseContext& context);

std::expected<void, SyncErrorCode> seal_incentives_page(const sync::PageContext& context, sync::TypedPage& page,
                                                        sync::RejectionCounts& warnings);

// How many rows the upserts changed (saturating).
std::expected<std::uint64_t, SyncErrorCode> write_incentives_page(storage::Database& db,
                                                                  const sync::PageContext& context,
                                                                  const sync::TypedPage& page,
                                                                  sync::RejectionCounts& warnings);

std::expected<void, SyncErrorCode> register_incentives_pages(sync::DomainRegistry& registry);

}  // namespace qv::incentives
