#pragma once
// The sync engine's three steps for a page of any of the nineteen
// extended-catalog resources (the domain seam, sync/domain_seam.h):
//
//   parse  every record through its normalizer; a rejected record is left
//          out and counted (product articles also count where and why);
//   seal   each row's sensitive part under the account's payload key when
//          the shop mirrors back-office values, else the part is dropped; a
//          failed seal counts a warning and the row goes on without it;
//   write  the rows in page order through the store, inside the page's
//          transaction; the first failure fails the page.
//
// Threads: the resource's sync task.

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "domains/catalog/extended_records.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"

namespace qv::catalog {

// Largest envelope a row may carry: a full sensitive part sealed.
inline constexpr std::size_t kExtendedEnvelopeMaxBytes =
    storage::kSealedHeaderBytes + kSensitivePartMaxBytes + crypto::kXChaChaTagBytes;

// Rows are ExtendedCatalogRecord. InvalidRequest when the context's
// resource is not an extended-catalog resource.
sync::FieldResult<sync::TypedPage> parse_extended_catalog_page(std::span<const json::Value> records,
                                                               const sync::PageParseContext& context);

std::expected<void, SyncErrorCode> seal_extended_catalog_page(const sync::PageContext& context,
                                                              sync::TypedPage& page,
                                                              sync::RejectionCounts& warnings);

// InvalidRequest for a resource outside the family, rows of another type
// or an envelope that fails its header check; else the store's codes.
std::expected<std::uint64_t, SyncErrorCode> write_extended_catalog_page(storage::Database& db,
                                                                        const sync::PageContext& context,
                                                                        const sync::TypedPage& page,
                                                                        sync::RejectionCounts& warnings);

}  // namespace qv::catalog
