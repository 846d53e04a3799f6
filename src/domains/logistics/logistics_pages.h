#pragma once
// The sync engine's three steps for a page of warehouses, logistic
// profiles, transportations, transportation orders or property sets (the
// domain seam, sync/domain_seam.h):
//
//   parse  every record through normalize_logistics_record; a record
//          refused as malformed, too large or outside the shop is left out
//          and counted, any other failure fails the page;
//   seal   each record's sensitive part under the account's payload key
//          when the shop mirrors back-office values (the other-payload key
//          of the sealing settings), scope = the resource name, record key
//          = the row's id; without that key the part is dropped, and a
//          failed seal counts a warning; either way the row goes on without
//          its part and the plaintext is wiped;
//   write  the rows in page order into their table, inside the page's
//          transaction (logistics_projections.h).
//
// Threads: the resource's sync task; registration while the application is
// composed.

#include <cstdint>
#include <expected>
#include <span>

#include "domains/logistics/logistics_records.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"

namespace qv::logistics {

// Rows are LogisticsRecord. InvalidRequest for a resource other than the
// five.
sync::FieldResult<sync::TypedPage> parse_logistics_page(std::span<const json::Value> records,
                                                        const sync::PageParseContext& context);

std::expected<void, SyncErrorCode> seal_logistics_page(const sync::PageContext& context, sync::TypedPage& page,
                                                       sync::RejectionCounts& warnings);

// InvalidRequest for rows of another type or a missing resource; else
// write_logistics_projections.
std::expected<std::uint64_t, SyncErrorCode> write_logistics_page(storage::Database& db,
                                                                 const sync::PageContext& context,
                                                                 const sync::TypedPage& page,
                                                                 sync::RejectionCounts& warnings);

// Registers the five resources' parser, sealing step and writer.
std::expected<void, SyncErrorCode> register_logistics_pages(sync::DomainRegistry& registry);

}  // namespace qv::logistics
