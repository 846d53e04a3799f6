#pragma once
// The sync engine's three steps for a page of any of the eight
// commerce-profile resources (the domain seam, sync/domain_seam.h):
//
//   parse  every record through normalize_commerce_profile_record; a record
//          refused as malformed or too large is left out and counted;
//   seal   each row's sensitive plaintext under the account's payload key
//          when the shop mirrors back-office values, else the plaintext is
//          dropped; a failed seal counts a warning and the row goes on
//          without its sealed part;
//   write  the rows in page order through the store, inside the page's
//          transaction; the first failure fails the page.
//
// Threads: the resource's sync task.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "domains/shop_settings/commerce_profile.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"

namespace qv::shop_settings {

// A normalized record and, once sealed, its envelope.
struct CommerceProfileRow {
  CommerceProfileRecord record;
  std::optional<storage::SealedPayload> envelope;
};

// Rows are CommerceProfileRow. InvalidRequest when the context's resource
// is not one of the eight.
sync::FieldResult<sync::TypedPage> parse_commerce_profile_page(std::span<const json::Value> records,
                                                               const sync::PageParseContext& context);

std::expected<void, SyncErrorCode> seal_commerce_profile_page(const sync::PageContext& context,
                                                              sync::TypedPage& page,
                                                              sync::RejectionCounts& warnings);

// InvalidRequest for a resource outside the eight, rows of another type or
// of another kind; else the store's codes.
std::expected<std::uint64_t, SyncErrorCode> write_commerce_profile_page(storage::Database& db,
                                                                        const sync::PageContext& context,
                                                                        const sync::TypedPage& page,
                                                                        sync::RejectionCounts& warnings);

// Registers the three steps for each of the eight resources.
std::expected<void, SyncErrorCode> register_commerce_profile_pages(sync::DomainRegistry& registry);

}  // namespace qv::shop_settings
