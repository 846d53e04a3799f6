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
// of texts, and answers the rows of each order together, in the page's
// order of the orders and each order's own row order within. The first
// column is always the order id the row belongs to. The cap of rows per
// order is applied as the rows come back (read_order_details): numbering
// the rows per order with a window sorted every row once more through the
// window's buffer, which cost more than the rows' own reads.

// Lines by id. The lines of an order come from their index in id order;
// the sort below is asked for only when a read finds them otherwise
// (read_items), since sorting copies every column of every line once more.
// A line titled "" or "Product <its product id>" (the
// placeholder the platform sends for an untitled line) shows the live
// product's title when it has one; a line without an image shows the
// product's. The product is looked up only for such lines: its rows are
// wide, and most lines carry their own title and image. Vendors are named
// even when marked deleted, and looked up only for lines that name one.
#define QV_ITEMS_SQL                                                                       \
  "SELECT i.order_id, i.id, i.product_id,"                                               \
  " CASE"                                                                                \
  " WHEN i.title = '' OR i.title = 'Product ' || i.product_id"                           \
  " THEN COALESCE((SELECT NULLIF(p.title, '') FROM product_projections AS p"             \
  " WHERE p.account_id = ?1 AND p.shop_id = ?2 AND p.id = i.product_id"                  \
  " AND p.deleted_at IS NULL), i.title)"                                                 \
  " ELSE i.title"                                                                        \
  " END AS display_title,"                                                               \
  " i.quantity_decimal, i.unit_amount_decimal,"                                          \
  " COALESCE(NULLIF(i.image_url, ''), (SELECT NULLIF(p.image_url, '') FROM product_projections AS p" \
  " WHERE p.account_id = ?1 AND p.shop_id = ?2 AND p.id = i.product_id"                  \
  " AND p.deleted_at IS NULL)) AS display_image_url,"                                    \
  " i.offer_amount_decimal, i.unit_discount_decimal,"                                    \
  " i.cross_discount_decimal, i.vendor_cost_decimal,"                                    \
  " i.vendor_id,"                                                                        \
  " CASE WHEN i.vendor_id IS NULL THEN NULL"                                             \
  " ELSE (SELECT v.name FROM vendor_projections AS v WHERE v.account_id = ?1 AND v.shop_id = ?2" \
  " AND v.id = i.vendor_id) END"                                                         \
  " FROM json_each(?3) AS page"                                                          \
  " CROSS JOIN order_item_projections AS i"                                              \
  " WHERE i.account_id = ?1 AND i.shop_id = ?2 AND i.order_id = page.value"              \
  " AND i.deleted_at IS NULL"
constexpr std::string_view kItemsSql = QV_ITEMS_SQL;
#undef QV_ITEMS_SQL
constexpr std::string_view kItemsOrder = " ORDER BY page.key, i.id";
constexpr std::string_view kSortedItemsSql = SortedTwin<kItemsSql, kItemsOrder>::text;

// Bills newest first; NULL sorts lowest, so undated bills come last.
constexpr std::string_view kBillsSql =
    "SELECT b.order_id, b.id, b.bill_type, b.status, b.has_payment, b.has_issued_order,"
    " b.remote_created_at"
    " FROM json_each(?3) AS page"
    " CROSS JOIN bill_projections AS b"
    " WHERE b.account_id = ?1 AND b.shop_id = ?2 AND b.order_id = page.value"
    " AND b.deleted_at IS NULL"
    " ORDER BY page.key, b.remote_created_at DESC, b.id";

// A return belongs to an order through the line it names; the line's own
// deletion mark is not consulted, and a return whose line is not mirrored
// is not listed.
constexpr std::string_view kReturnsSql =
    "SELECT i.order_id, r.id, r.item_id, i.title, r.state,"
    " (r.has_image OR r.has_video OR r.has_voice) AS has_evidence,"
    " r.remote_created_at"
    " FROM json_each(?3) AS page"
    " CROSS JOIN order_item_projections AS i"
    " CROSS JOIN basket_item_return_projections AS r"
    " WHERE i.account_id = ?1 AND i.shop_id = ?2 AND i.order_id = page.value"
    " AND r.account_id = ?1 AND r.shop_id = ?2 AND r.item_id = i.id"
    " AND r.deleted_at IS NULL"
    " ORDER BY page.key, r.remote_created_at DESC, r.id";

// The latest delivery first: the later remote_updated_at, on a tie the
// larger id (as text); only an order's first row is kept.
constexpr std::string_view kDeliverySql =
    "SELECT d.basket_id, d.id, d.status, t.title, t.transportation_type,"
    " d.scheduled_at, d.sent_at, d.delivered_at, d.returned_at, d.paid_at,"
    " d.amount_decimal, d.distance_decimal, d.currency"
    " FROM json_each(?3) AS page"
    " CROSS JOIN transportation_order_projections AS d"
    " LEFT JOIN transportation_projections AS t ON t.account_id = ?1 AND t.shop_id = ?2"
    " AND t.id = d.transportation_id"
    " WHERE d.account_id = ?1 AND d.shop_id = ?2 AND d.basket_id = page.value"
    " AND d.deleted_at IS NULL"
    " ORDER BY page.key, d.remote_updated_at DESC, d.id DESC";

constexpr std::array<std::string_view, 5> kStatements{kItemsSql, kBillsSql, kReturnsSql, kDeliverySql,
                                                      kSortedItemsSql};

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
// with the position of the order it belongs to, up to `cap` rows per order:
// the rows past an order's cap are neither read nor checked, as a query of
// that one order with its limit would not return them. A row of an order
// outside the page cannot come back (the ids are the join's input); it
// would be a broken read, so it fails like one.
template <class Map, class Place>
std::expected<void, SyncErrorCode> for_each_detail_row(storage::Database& db, std::string_view sql,
                                                       std::string_view account_id,
                                                       std::string_view shop_id,
                                                       std::string_view ids_json,
                                                       const OrderIndex& index, std::size_t orders,
                                                       std::int64_t cap, Map map, Place place) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, sql));
  stmt.bind_all(account_id, shop_id, ids_json);
  std::vector<std::int64_t> taken(orders, 0);
  for (;;) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) return {};
    const Row row = stmt.row();
    auto order_id = storage::row_text_view(row, 0);
    if (!order_id) return database_error();
    const auto at = index.find(*order_id);
    if (at == index.end()) return database_error();
    if (taken[at->second] >= cap) continue;
    ++taken[at->second];
    auto mapped = map(row);
    if (!mapped) return database_error();
    place(at->second, std::move(*mapped));
  }
}

// The page's lines in index order, without the sort: true when every
// order's lines came back in id order (text order, as the sort would
// give), each order's first kOrderDetailRowCap placed in `details`. False
// when any line came back out of that order, or a line's id is not a text,
// or a kept line does not read: the lines placed are then dropped and the
// sorted statement decides, rows past the cap and failures included.
std::expected<bool, SyncErrorCode> read_items_in_index_order(storage::Database& db,
                                                             std::string_view account_id,
                                                             std::string_view shop_id,
                                                             std::string_view ids_json,
                                                             const OrderIndex& index,
                                                             std::vector<OrderDetails>& details) {
  QV_TRY(storage::Statement stmt, storage::prepare_statement(db, kItemsSql));
  stmt.bind_all(account_id, shop_id, ids_json);
  std::vector<std::string> last_id(details.size());
  std::vector<std::int64_t> taken(details.size(), 0);
  const auto give_up = [&details] {
    for (OrderDetails& d : details) d.items.clear();
    return false;
  };
  for (;;) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) return true;
    const Row row = stmt.row();
    auto order_id = storage::row_text_view(row, 0);
    if (!order_id) return database_error();
    const auto at = index.find(*order_id);
    if (at == index.end()) return database_error();
    const std::size_t k = at->second;
    if (row.type(1) != ColumnType::Text) return give_up();
    const std::string_view id = row.text(1);
    if (taken[k] > 0 && !(std::string_view(last_id[k]) < id)) return give_up();
    last_id[k].assign(id);
    if (taken[k] >= kOrderDetailRowCap) continue;
    ++taken[k];
    auto item = map_item(row);
    if (!item) return give_up();
    details[k].items.push_back(std::move(*item));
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

std::string order_ids_json(std::span<const std::string> order_ids) {
  json::Writer ids;
  ids.begin_array();
  for (const std::string& id : order_ids) ids.string(id);
  ids.end_array();
  return ids.take();
}

std::expected<std::vector<OrderDetails>, SyncErrorCode> read_order_details(
    storage::Database& db, std::string_view account_id, std::string_view shop_id,
    std::span<const std::string> order_ids) {
  std::vector<OrderDetails> details(order_ids.size());
  if (order_ids.empty()) return details;
  OrderIndex index;
  index.reserve(order_ids.size());
  for (std::size_t i = 0; i < order_ids.size(); ++i) index.emplace(order_ids[i], i);
  const std::string ids_json = order_ids_json(order_ids);

  QV_TRY(const bool items_read, read_items_in_index_order(db, account_id, shop_id, ids_json, index, details));
  if (!items_read) {
    QV_TRY_VOID(for_each_detail_row(db, kSortedItemsSql, account_id, shop_id, ids_json, index,
                                    details.size(), kOrderDetailRowCap, &map_item,
                                    [&](std::size_t at, LocalOrderItem item) {
                                      details[at].items.push_back(std::move(item));
                                    }));
  }
  QV_TRY_VOID(for_each_detail_row(db, kBillsSql, account_id, shop_id, ids_json, index, details.size(),
                                  kOrderDetailRowCap, &map_bill,
                                  [&](std::size_t at, LocalOrderBill bill) {
                                    details[at].bills.push_back(std::move(bill));
                                  }));
  QV_TRY_VOID(for_each_detail_row(db, kReturnsSql, account_id, shop_id, ids_json, index, details.size(),
                                  kOrderDetailRowCap, &map_return, [&](std::size_t at, LocalOrderReturn item) {
                                    details[at].returns.push_back(std::move(item));
                                  }));
  QV_TRY_VOID(for_each_detail_row(db, kDeliverySql, account_id, shop_id, ids_json, index, details.size(),
                                  1, &map_delivery, [&](std::size_t at, LocalOrderDelivery delivery) {
                                    details[at].delivery = std::move(delivery);
                                  }));
  return details;
}

std::span<const std::string_view> order_detail_statements() noexcept { return kStatements; }

}  // namespace qv::orders
