#pragma once
// The orders domain's page steps for the resources "baskets" (orders) and
// "basket-items" (order lines): the baskets page parser, the sealing step
// of an order's private part, and the projection writers of
// `order_projections_v2` and `order_item_projections`, each row beside a
// raw record whose payload is the row's summary document.
//
// Rows are replaced only by a record as new or newer (text order of the
// canonical timestamps; a stored row without a time is always replaced).
// An order line that reappears under another order is moved there under
// the same rule: line ids are unique across the shop.
//
// Threads: the parser and the sealing step on the run's task; the writers
// on the thread that owns the connection, inside the page transaction.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/sync_error.h"
#include "domains/orders/order_item_pages.h"
#include "domains/orders/order_records.h"
#include "storage/sealed_payload.h"
#include "storage/sqlite.h"
#include "sync/domain_seam.h"

namespace qv::orders {

inline constexpr std::string_view kBasketsResource = "baskets";
inline constexpr std::string_view kBasketItemsResource = "basket-items";

// One accepted order. `envelope` is set by the sealing step from
// `order.sensitive`, which the step then wipes; `had_sensitive` stays.
struct OrderRow {
  NormalizedOrder order;
  bool had_sensitive = false;
  std::optional<storage::SealedPayload> envelope;  // sealed under key version 1
};

// The typed rows of one baskets page and its refused records per key.
struct BasketsPage {
  std::vector<OrderRow> rows;
  ProjectionRejectionTally tally;
};

// The baskets page parser: normalize_order_record per record in page
// order; a refused record with a soft code is left out and counted as a
// page warning, any other code fails the page. TypedPage::rows holds a
// BasketsPage.
sync::FieldResult<sync::TypedPage> parse_baskets_page(std::span<const json::Value> records,
                                                      const sync::PageParseContext& context);

// One line of standard error per tally entry:
// "sync projection rejection resource=baskets field=... type=... reason=...
// page_offset=<offset> affected_records=<count>".
std::vector<std::string> order_rejection_lines(const ProjectionRejectionTally& tally, std::uint64_t page_offset);

// Prints the page's refused records, then seals each order's private part
// under the buyer-identity key (scope "baskets", record key the order id).
// Without that key no part is kept and nothing is counted; a failed seal
// counts "sync_sensitive_payload_rejected" or
// "sync_sensitive_payload_encryption_failed" and the order is stored
// without its part. Every plaintext is wiped before the step returns.
std::expected<void, SyncErrorCode> seal_baskets_page(const sync::PageContext& context, sync::TypedPage& page,
                                                     sync::RejectionCounts& warnings);

// Inside the page transaction: per order the raw record, then the row.
// Answers the raw records written (a row kept by its guard counts 0).
std::expected<std::uint64_t, SyncErrorCode> write_order_rows(storage::Database& db, std::string_view run_id,
                                                             std::string_view account_id, std::string_view shop_id,
                                                             std::span<const OrderRow> rows);

// The same for order lines.
std::expected<std::uint64_t, SyncErrorCode> write_order_item_rows(storage::Database& db, std::string_view run_id,
                                                                  std::string_view account_id,
                                                                  std::string_view shop_id,
                                                                  std::span<const BasketItemRow> rows);

// The order line summary document stored as the line's raw record.
std::string order_item_summary_document(const BasketItemRow& row);

// Registers "baskets" and "basket-items".
std::expected<void, SyncErrorCode> register_order_pages(sync::DomainRegistry& registry);

}  // namespace qv::orders
