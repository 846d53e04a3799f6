#include "domains/orders/order_detail_reads.h"

#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "storage/statement_steps.h"
#include "storage/validators.h"

namespace qv::orders {
namespace {

using storage::ColumnType;
using storage::Row;
using storage::RowResult;

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// Every statement below reads the page's order ids from ?3, a JSON array
// of texts, and caps each order's rows at ?4 with a rank numbered per order
// in the order's own row order. The first column is always the order id the
// row belongs to.

// Lines by id. A line titled "" or "Product <its product id>" (the
// placeholder the platform sends for an untitled line) shows the live
// product's title when it has one; a line without an image shows the
// product's. The product is looked up only for such lines: its rows are
// wide, and most lines carry their own title and image. Vendors are named
// even when marked deleted. The ranks are numbered over the line index
// alone (the rowid and the rank, no line columns): numbering wide rows
// copies every column of every line through the window's buffer, which
// cost more than the lines' own reads. The kept lines are then read by
// rowid.
constexpr std::string_view kItemsSql =
    "SELECT i.order_id, i.id, i.product_id,"
    " CASE"
    " WHEN i.title = '' OR i.title = 'Product ' || i.product_id"
    " THEN COALESCE((SELECT NULLIF(p.title, '') FROM product_projections AS p"
    " WHERE p.account_id = ?1 AND p.shop_id = ?2 AND p.id = i.product_id"
    " AND p.deleted_at IS NULL), i.title)"
    " ELSE i.title"
    " END AS display_title,"
    " i.quantity_decimal, i.unit_amount_decimal,"
    " COALESCE(NULLIF(i.image_url, ''), (SELECT NULLIF(p.image_url, '') FROM product_projections AS p"
    " WHERE p.account_id = ?1 AND p.shop_id = ?2 AND p.id = i.product_id"
    " AND p.deleted_at IS NULL)) AS display_image_url,"
    " i.offer_amount_decimal, i.unit_discount_decimal,"
    " i.cross_discount_decimal, i.vendor_cost_decimal,"
    " i.vendor_id, v.name"
    " FROM (SELECT li.rowid AS line_row,"
    " ROW_NUMBER() OVER (PARTITION BY li.order_id ORDER BY li.id) AS line_rank"
    " FROM json_each(?3) AS page"
    " CROSS JOIN order_item_projections AS li"
    " WHERE li.account_id = ?1 AND li.shop_id = ?2 AND li.order_id = page.value"
    " AND li.deleted_at IS NULL) AS k"
    " CROSS JOIN order_item_projections AS i ON i.rowid = k.line_row"
    " LEFT JOIN vendor_projections AS v ON v.account_id = ?1 AND v.shop_id = ?2"
    " AND v.id = i.vendor_id"
    " WHERE k.line_rank <= ?4"
    " ORDER BY i.order_id, k.line_rank";

// Bills newest first; NULL sorts lowest, so undated bills come last.
constexpr std::string_view kBillsSql =
    "SELECT order_id, id, bill_type, status, has_payment, has_issued_order, remote_created_at"
    " FROM (SELECT b.order_id, b.id, b.bill_type, b.status, b.has_payment, b.has_issued_order,"
    " b.remote_created_at,"
    " ROW_NUMBER() OVER (PARTITION BY b.order_id ORDER BY b.remote_created_at DESC, b.id)"
    " AS bill_rank"
    " FROM json_each(?3) AS page"
    " CROSS JOIN bill_projections AS b"
    " WHERE b.account_id = ?1 AND b.shop_id = ?2 AND b.order_id = page.value"
    " AND b.deleted_at IS NULL)"
    " WHERE bill_rank <= ?4"
    " ORDER BY order_id, bill_rank";

// A return belongs to an order through the line it names; the line's own
// deletion mark is not consulted, and a return whose line is not mirrored
// is not listed.
constexpr std::string_view kReturnsSql =
    "SELECT order_id, id, item_id, title, state, has_evidence, remote_created_at"
    " FROM (SELECT i.order_id, r.id, r.item_id, i.title, r.state,"
    " (r.has_image OR r.has_video OR r.has_voice) AS has_evidence,"
    " r.remote_created_at,"
    " ROW_NUMBER() OVER (PARTITION BY i.order_id ORDER BY r.remote_created_at DESC, r.id)"
    " AS return_rank"
    " FROM json_each(?3) AS page"
    " CROSS JOIN order_item_projections AS i"
    " CROSS JOIN basket_item_return_projections AS r"
    " WHERE i.account_id = ?1 AND i.shop_id = ?2 AND i.order_id = page.value"
    " AND r.account_id = ?1 AND r.shop_id = ?2 AND r.item_id = i.id"
    " AND r.deleted_at IS NULL)"
    " WHERE return_rank <= ?4"
    " ORDER BY order_id, return_rank";

// The latest delivery: the later remote_updated_at, on a tie the larger
// id (as text). One row per order: no cap is bound.
constexpr std::string_view kDeliverySql =
    "SELECT o.basket_id, o.id, o.status, t.title, t.transportation_type,"
    " o.scheduled_at, o.sent_at, o.delivered_at, o.returned_at, o.paid_at,"
    " o.amount_decimal, o.distance_decimal, o.currency"
    " FROM (SELECT d.basket_id, d.id, d.status, d.transportation_id, d.scheduled_at, d.sent_at,"
    " d.delivered_at, d.returned_at, d.paid_at, d.amount_decimal, d.distance_decimal,"
    " d.currency,"
    " ROW_NUMBER() OVER (PARTITION BY d.basket_id ORDER BY d.remote_updated_at DESC, d.id DESC)"
    " AS delivery_rank"
    " FROM json_each(?3) AS page"
    " CROSS JOIN transportation_order_projections AS d"
    " WHERE d.account_id = ?1 AND d.shop_id = ?2 AND d.basket_id = page.value"
    " AND d.deleted_at IS NULL) AS o"
    " LEFT JOIN transportation_projections AS t ON t.account_id = ?1 AND t.shop_id = ?2"
    " AND t.id = o.transportation_id"
    " WHERE o.delivery_rank = 1"
    " ORDER BY o.basket_id";

constexpr std::array<std::string_view, 4> kStatements{kItemsSql, kBillsSql, kReturnsSql, kDeliverySql};

RowResult<bool> flag_or_false(const Row& row, int index) {
  QV_TRY(const std::optional<bool> value, column_optional_flag(row, index));
  return value.value_or(false);
}

RowResult<LocalOrderItem> map_item(const Row& row) {
  LocalOrderItem item;
  QV_TRY(item.id, column_required_text(row, 1));
  QV_TRY(item.product_id, column_optional_text(row, 2));
  QV_TRY(item.title, column_required_text(row, 3));
  QV_TRY(const std::string quantity, column_required_text(row, 4));
  QV_TRY(item.quantity, parse_money_text(quantity));
  QV_TRY(item.unit_amount, column_money(row, 5));
  QV_TRY(item.image_url, column_optional_text(row, 6));
  QV_TRY(item.offer_amount, column_money(row, 7));
  QV_TRY(item.unit_discount, column_money(row, 8));
  QV_TRY(item.cross_discount, column_money(row, 9));
  QV_TRY(item.vendor_cost, column_money(row, 10));
  QV_TRY(item.vendor_id, column_optional_text(row, 11));
  QV_TRY(item.vendor_name, column_optional_text(row, 12));
  return item;
}

RowResult<LocalOrderBill> map_bill(const Row& row) {
  LocalOrderBill bill;
  QV_TRY(bill.id, column_required_text(row, 1));
  QV_TRY(bill.bill_type, column_optional_text(row, 2));
  QV_TRY(bill.status, column_optional_text(row, 3));
  QV_TRY(bill.has_payment, flag_or_false(row, 4));
  QV_TRY(bill.has_issued_order, flag_or_false(row, 5));
  QV_TRY(bill.created_at, column_optional_text(row, 6));
  return bill;
}

RowResult<LocalOrderReturn> map_return(const Row& row) {
  LocalOrderReturn out;
  QV_TRY(out.id, column_required_text(row, 1));
  QV_TRY(out.item_id, column_optional_text(row, 2));
  QV_TRY(out.item_title, column_optional_text(row, 3));
  QV_TRY(out.state, column_optional_text(row, 4));
  QV_TRY(out.has_evidence, flag_or_false(row, 5));
  QV_TRY(out.created_at, column_optional_text(row, 6));
  return out;
}

RowResult<LocalOrderDelivery> map_delivery(const Row& row) {
  LocalOrderDelivery d;
  QV_TRY(d.id, column_required_text(row, 1));
  QV_TRY(d.status, column_required_text(row, 2));
  QV_TRY(d.method, column_optional_text(row, 3));
  QV_TRY(d.method_type, column_optional_text(row, 4));
  QV_TRY(d.scheduled_at, column_optional_text(row, 5));
  QV_TRY(d.sent_at, column_optional_text(row, 6));
  QV_TRY(d.delivered_at, column_optional_text(row, 7));
  QV_TRY(d.returned_at, column_optional_text(row, 8));
  QV_TRY(d.paid_at, column_optional_text(row, 9));
  QV_TRY(d.amount_decimal, column_required_text(row, 10));
  QV_TRY(d.distance_decimal, column_required_text(row, 11));
  QV_TRY(d.currency, column_required_text(row, 12));
  return d;
}

using OrderIndex = std::unordered_map<std::string_view, std::size_t>;

// Runs one statement over the page and hands each row, mapped, to `place`
// with the position of the order it belongs to. A row of an order outside
// the page cannot come back (the ids are the join's input); it would be a
// broken read, so it fails like one.
template <class Map, class Place>
std::expected<void, SyncErrorCode> for_each_detail_row(storage::Database& db, std::string_view sql,
                                                       std::string_view account_id,
                                                       std::string_view shop_id,
                                                       std::string_view ids_json,
                                                       const OrderIndex& index, bool capped,
                                                       Map map, Place place) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, sql));
  if (capped) {
    stmt.bind_all(account_id, shop_id, ids_json, kOrderDetailRowCap);
  } else {
    stmt.bind_all(account_id, shop_id, ids_json);
  }
  for (;;) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) return {};
    const Row row = stmt.row();
    auto order_id = storage::row_text_view(row, 0);
    if (!order_id) return database_error();
    const auto at = index.find(*order_id);
    if (at == index.end()) return database_error();
    auto mapped = map(row);
    if (!mapped) return database_error();
    place(at->second, std::move(*mapped));
  }
}

}  // namespace

std::expected<double, SyncErrorCode> parse_money_text(std::string_view text) {
  if (!storage::validate_decimal_text(text)) return database_error();
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return database_error();
  }
  return value;
}

RowResult<std::string> column_required_text(const Row& row, int index) {
  if (!row.in_range(index) || row.type(index) != ColumnType::Text) return database_error();
  return std::string(row.text(index));
}

RowResult<std::optional<std::string>> column_optional_text(const Row& row, int index) {
  return storage::row_optional_text(row, index);
}

RowResult<std::optional<double>> column_money(const Row& row, int index) {
  QV_TRY(const std::optional<std::string_view> text, storage::row_optional_text_view(row, index));
  if (!text) return std::optional<double>{};
  QV_TRY(const double value, parse_money_text(*text));
  return std::optional<double>(value);
}

RowResult<std::optional<bool>> column_optional_flag(const Row& row, int index) {
  if (!row.in_range(index)) return database_error();
  switch (row.type(index)) {
    case ColumnType::Null: return std::optional<bool>{};
    case ColumnType::Integer: return std::optional<bool>(row.integer(index) != 0);
    default: return database_error();
  }
}

std::expected<std::vector<OrderDetails>, SyncErrorCode> read_order_details(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string> order_ids) {
  std::vector<OrderDetails> details(order_ids.size());
  if (order_ids.empty()) return details;
  OrderIndex index;
  index.reserve(order_ids.size());
  json::Writer ids;
  ids.begin_array();
  for (std::size_t i = 0; i < order_ids.size(); ++i) {
    index.emplace(order_ids[i], i);
    ids.string(order_ids[i]);
  }
  ids.end_array();
  const std::string ids_json = ids.take();

  QV_TRY_VOID(for_each_detail_row(db, kItemsSql, account_id, shop_id, ids_json, index, true, &map_item,
                                  [&](std::size_t at, LocalOrderItem item) {
                                    details[at].items.push_back(std::move(item));
                                  }));
  QV_TRY_VOID(for_each_detail_row(db, kBillsSql, account_id, shop_id, ids_json, index, true, &map_bill,
                                  [&](std::size_t at, LocalOrderBill bill) {
                                    details[at].bills.push_back(std::move(bill));
                                  }));
  QV_TRY_VOID(for_each_detail_row(db, kReturnsSql, account_id, shop_id, ids_json, index, true,
                                  &map_return, [&](std::size_t at, LocalOrderReturn item) {
                                    details[at].returns.push_back(std::move(item));
                                  }));
  QV_TRY_VOID(for_each_detail_row(db, kDeliverySql, account_id, shop_id, ids_json, index, false,
                                  &map_delivery, [&](std::size_t at, LocalOrderDelivery delivery) {
                                    details[at].delivery = std::move(delivery);
                                  }));
  return details;
}

std::span<const std::string_view> order_detail_statements() noexcept { return kStatements; }

}  // namespace qv::orders
