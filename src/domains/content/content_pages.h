#pragma once
// The sync engine's steps for a page of pages, blog categories, shop blogs
// or blog articles (the domain seam, sync/domain_seam.h):
//
//   parse  every record through the content normalizer; a record refused
//          as malformed, too large or outside the shop is left out and
//          counted, any other failure fails the page;
//   write  the rows in page order into their tables, inside the page's
//          transaction.
//
// Nothing is sealed: the rows hold no private part (the full record stays
// in the sealed canonical copy). No raw_records rows are written.
//
// Threads: the resource's sync task; registration while the application is
// composed.

#include <cstdint>
#include <expected>
#include <span>

#include "domains/content/content_records.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"

namespace qv::content {

// Rows are ContentProjectionRow. InvalidRequest for a resource other than
// the four.
sync::FieldResult<sync::TypedPage> parse_content_page(std::span<const json::Value> records,
                                                      const sync::PageParseContext& context);

// InvalidRequest for rows of another type; else write_content_projections.
std::expected<std::uint64_t, SyncErrorCode> write_content_page(storage::Database& db,
                                                               const sync::PageContext& context,
                                                               const sync::TypedPage& page,
                                                               sync::RejectionCounts& warnings);

// Registers the four resources' parser and writer.
std::expected<void, SyncErrorCode> register_content_pages(sync::DomainRegistry& registry);

}  // namespace qv::content
