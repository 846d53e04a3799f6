#pragma once
// What the order list attaches to each order of a page: its lines (with
// the product's title and image standing in where the line has none), its
// bills, the return requests of its lines and its latest delivery; and the
// column reading rules the order list's queries share.
//
// Each of the four reads runs once for the whole page, with the page's
// order ids bound as one JSON array, and answers per order what a query of
// that one order would: at most kOrderDetailRowCap lines, bills and returns
// per order, in the order's own row order. The SQL texts are fixed.
//
// Threads: runs on the thread that owns the connection.

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contract/sync_error.h"
#include "domains/orders/order_list_records.h"
#include "storage/row_readers.h"
#include "storage/sqlite.h"

namespace qv::orders {

using sync::SyncErrorCode;

// Lines, bills and returns answered per order.
inline constexpr std::int64_t kOrderDetailRowCap = 2000;

// A statement followed by its ORDER BY, made at compile time from the two
// texts: a read that runs a statement unsorted, falling back to the sorted
// one when its rows come back out of order, names one text for both.
template <const std::string_view& Statement, const std::string_view& Order>
struct SortedTwin {
  static constexpr auto chars = [] {
    std::array<char, Statement.size() + Order.size()> out{};
    std::copy(Statement.begin(), Statement.end(), out.begin());
    std::copy(Order.begin(), Order.end(), out.begin() + Statement.size());
    return out;
  }();
  static constexpr std::string_view text{chars.data(), chars.size()};
};

// A canonical decimal text (storage::validate_decimal_text) read as a
// finite double; Database otherwise.
std::expected<double, SyncErrorCode> parse_money_text(std::string_view text);

// ---- Column reading rules; every breach is Database ---------------------

// TEXT; NULL or another class fails.
storage::RowResult<std::string> column_required_text(const storage::Row& row, int index);
// NULL is none; a class other than TEXT fails.
storage::RowResult<std::optional<std::string>> column_optional_text(const storage::Row& row, int index);
// An optional text that, when present, passes parse_money_text.
storage::RowResult<std::optional<double>> column_money(const storage::Row& row, int index);
// INTEGER: 0 false, anything else true; NULL none; another class fails.
storage::RowResult<std::optional<bool>> column_optional_flag(const storage::Row& row, int index);

// What one order of the page carries beside its row.
struct OrderDetails {
  std::vector<LocalOrderItem> items;      // by line id (text order)
  std::vector<LocalOrderBill> bills;      // newest remote_created_at first, none last, then id
  std::vector<LocalOrderReturn> returns;  // newest remote_created_at first, none last, then id
  std::optional<LocalOrderDelivery> delivery;  // latest remote_updated_at, ties: larger id
};

// `order_ids` as the JSON array of texts the page's statements bind.
std::string order_ids_json(std::span<const std::string> order_ids);

// The details of each of `order_ids` (distinct), at the same positions.
// Four statements whatever the page size. Database on any failure.
std::expected<std::vector<OrderDetails>, SyncErrorCode> read_order_details(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string> order_ids);

// The statements (lines, bills, returns, delivery, then the lines sorted,
// which a read runs only when the lines come back out of id order), for
// query-plan checks.
std::span<const std::string_view> order_detail_statements() noexcept;

}  // namespace qv::orders
