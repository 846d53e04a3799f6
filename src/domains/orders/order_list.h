#pragma once
// The local order list: one page of a shop's live orders, newest first
// (placed_at descending, undated orders last, then id as text), with what
// the mirror knows around each order, read in one snapshot.
//
// Beside the order row itself a page carries:
// - the merchant's own pending changes (`order_local_writes`): while the
//   projection's remote_updated_at has not moved past the change's stamp
//   (both NULL, or both present and the projection's not later, as text),
//   the change's status, delivery state and rejection replace the
//   projection's, in the projection's form; the filter, the total and the
//   order always use the projection's status;
// - `itemsComplete`: whether the order-line mirror ('basket-items') has
//   been synced at least up to the order's stamp;
// - settlement amounts of the order-detail snapshot, shown only in the
//   order's own currency; the settlement counts as complete only when the
//   snapshot says so and every amount it holds is in that currency;
// - lines, bills, returns and the latest delivery (order_detail_reads.h).
// The sealed buyer identity and the order's sealed part are carried as read
// and opened afterwards (order_list_opening.h).
//
// Threads: runs on the thread that owns the connection.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "contract/sync_error.h"
#include "domains/orders/order_detail_reads.h"
#include "domains/orders/order_list_records.h"
#include "records/order_local_writes.h"
#include "storage/row_readers.h"
#include "storage/sqlite.h"

namespace qv::orders {

using sync::SyncErrorCode;

inline constexpr std::uint32_t kDefaultOrderPageLimit = 100;
inline constexpr std::uint32_t kMaxOrderPageLimit = 200;

// Largest envelopes the two sealed columns admit; a longer one reads as
// absent.
inline constexpr std::size_t kBuyerIdentityEnvelopeMaxBytes = 4096;
inline constexpr std::size_t kOrderPartEnvelopeMaxBytes = 4194362;

// The page bounds of a request: limit 100 when absent, else 1..200
// (InvalidRequest otherwise); offset 0 when absent.
struct OrderPageBounds {
  std::uint32_t limit = kDefaultOrderPageLimit;
  std::uint32_t offset = 0;
};
std::expected<OrderPageBounds, SyncErrorCode> order_page_bounds(std::optional<std::uint32_t> limit,
                                                                std::optional<std::uint32_t> offset) noexcept;

// One pending change as the read keeps it.
struct PendingOrderChange {
  std::optional<std::string> based_on_remote_updated_at;
  sync::OrderLocalWrite change;
};

// Whether `pending` still applies to an order whose projection carries
// `remote_updated_at`.
bool pending_change_applies(const std::optional<std::string>& remote_updated_at,
                            const std::optional<std::string>& based_on_remote_updated_at) noexcept;

// A pending value in the projection's form: lower-cased (ASCII) and looked
// up in the order normalizer's table for the field; a value the table does
// not know is kept as written.
std::string pending_status_form(std::string_view status);
std::string pending_delivery_form(std::string_view delivery_state);
std::string pending_reject_form(std::string_view reject_reason);

// Applies `pending` to `record` (status, fulfillment status, rejection;
// an empty rejection clears it) when it still applies.
void apply_pending_change(LocalOrderRecord& record, const PendingOrderChange& pending);

// A settlement amount of the order-detail snapshot.
struct SettlementAmount {
  std::optional<double> amount;
  bool consistent = true;
};

// Amount A (column `amount_index`) and currency C (`currency_index`) against
// the order's currency O: both NULL gives no amount, consistent; only one of
// them NULL is Database; C equal to O byte for byte gives A parsed,
// consistent; otherwise no amount, not consistent (A unread).
std::expected<SettlementAmount, SyncErrorCode> read_settlement_amount(
    const storage::Row& row, int amount_index, int currency_index,
    const std::optional<std::string>& order_currency);

// State S and city Y: S when equal, "S > Y" when both differ, the one
// present, or none.
std::optional<std::string> compose_destination(const std::optional<std::string>& state,
                                               const std::optional<std::string>& city);

// The page, with the sealed inputs still unopened. Runs in one snapshot
// (storage::begin_snapshot_read): the shop's link (ShopNotAvailable), the
// forbidden marks of 'baskets' and 'basket-items' (Forbidden), the items
// watermark, the pending changes, the total, the page and the details.
// Every failed query and every column that breaks its rule is Database.
// Each order is its row and its kept row (the customer's masks and sealed
// identity as copied, and the texts of the members no call changes); an
// order without one is read from the tables in the same snapshot. Those
// made are then stored, when the connection is not inside a transaction of
// its caller's and the database's write lock is free at once (they are
// made again under it, so a change committed since the snapshot is never
// stored stale); a read never waits for the lock, and a failure to store
// changes nothing of its answer.
std::expected<LocalOrdersPage, SyncErrorCode> read_local_orders_page(storage::Database& db,
                                                                     std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::uint32_t limit,
                                                                     std::uint32_t offset,
                                                                     bool include_open);

// The kept texts of an order (`order_list_fragments`): its members that no
// call changes, as write_local_orders_page writes them (see
// LocalOrderKeptTexts).
LocalOrderKeptTexts order_kept_texts(const LocalOrderRecord& record);

// Makes the kept rows of these orders (distinct) from the tables as they
// stand in the caller's transaction and stores them, replacing any kept
// before; an order that is not live makes none. Database when a query fails
// or a row breaks its rule (nothing is stored then).
std::expected<void, SyncErrorCode> refresh_order_details_fragments(storage::Database& db,
                                                                   std::string_view account_id,
                                                                   std::string_view shop_id,
                                                                   std::span<const std::string> order_ids);

// The page's answer: {"accountId","shopId","total","limit","offset","items"}
// with every order's 60 members in their fixed order, absent values as
// null, numbers in their shortest round-trip form (whole values with
// ".0", not finite as null). The sealed inputs are never written.
std::string write_local_orders_page(const LocalOrdersPage& page);

// The shortest text that reads back as `value`, with ".0" after a whole
// number; `value` must be finite.
std::string order_number_text(double value);

// The statements of the page read, for query-plan checks: the total and
// the page, without and with the open orders.
struct OrderPageStatements {
  std::string_view total;
  std::string_view total_with_open;
  std::string_view page;
  std::string_view page_with_open;
  // The list's runs (account ?1, shop ?2, list ?3), and the page from a
  // run's first key on (?5..?7, see order_list.cpp).
  std::string_view runs;
  std::string_view seek_page;
  std::string_view seek_page_with_open;
  // The same four pages sorted, which a read runs only when the rows of the
  // plain ones come back out of list order.
  std::string_view sorted_page;
  std::string_view sorted_page_with_open;
  std::string_view sorted_seek_page;
  std::string_view sorted_seek_page_with_open;
};
OrderPageStatements order_page_statements() noexcept;

}  // namespace qv::orders
