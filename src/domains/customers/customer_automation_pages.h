#pragma once
// What a sync run does with a page of customers, reviews, shop logs or
// webhooks beyond the canonical copy:
//
//   parse    every record through its normalizer in page order; a refused
//            record is left out and counted (a refused webhook also reports
//            which member failed); a customer whose plain-date birthday was
//            left out of its sealed part counts one
//            "sync_invalid_server_response" warning but is kept;
//   seal     the general sealed part of each row with the other-sensitive
//            key under the resource's name, and a customer's buyer identity
//            with the buyer-identity key under "customer-buyer-identity".
//            A part whose key is not given (the shop does not mirror it) is
//            dropped without a warning; a failed seal counts
//            "sync_sensitive_payload_rejected" or
//            "sync_sensitive_payload_encryption_failed" and the row is
//            written without it. Every plaintext is wiped once handled;
//   write    one upsert per row into the table of its kind, newer-or-equal
//            wins (the stored row is kept when its remote update time is
//            newer as text). A webhook without a URL keeps the stored
//            origin, and keeps the stored sealed part when it brings one of
//            its own. Runs inside the page's projection transaction, after
//            the run guard; nothing here begins or ends a transaction.
//
// Threads: parse and seal on any thread; write on the thread that owns the
// connection (see storage/sqlite.h).

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "contract/sync_error.h"
#include "domains/customers/customer_automation_records.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"
#include "sync/record_pages.h"

namespace qv::customers {

// InvalidRequest for a resource other than the four.
sync::FieldResult<sync::TypedPage> parse_customer_automation_page(std::span<const json::Value> records,
                                                                  const sync::PageParseContext& context);

std::expected<void, SyncErrorCode> seal_customer_automation_page(const sync::PageContext& context,
                                                                 sync::TypedPage& page,
                                                                 sync::RejectionCounts& warnings);

// Answers how many rows changed (saturating). InvalidRequest for a resource
// other than the four, an account id that is empty, longer than 512 bytes
// or holds NUL, a row of another shop or kind, or a sealed column whose
// header does not check; Database when a statement fails.
std::expected<std::uint64_t, SyncErrorCode> write_customer_automation_page(storage::Database& db,
                                                                           const sync::PageContext& context,
                                                                           const sync::TypedPage& page,
                                                                           sync::RejectionCounts& warnings);

// The same rows written for an account and shop directly.
std::expected<std::uint64_t, SyncErrorCode> write_customer_automation_rows(
    storage::Database& db, std::string_view account_id, std::string_view shop_id, CustomerAutomationKind kind,
    std::span<const CustomerAutomationRecord> rows);

std::expected<void, SyncErrorCode> register_customer_automation_pages(sync::DomainRegistry& registry);

}  // namespace qv::customers
