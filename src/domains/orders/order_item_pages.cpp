/*
 * Turns a page of wire records into typed order lines. parse_basket_items_page hands each record
 * to read_basket_item, which checks size and shop before it reads the line's own members, then
 * fills the row member by member and stops at the first failure. Quantity and unit price are read
 * before the line amount, because the amount is their product when the record carries none.
 * Amounts stay decimal texts throughout.
 */
#include "domains/orders/order_item_pages.h"

#include <initializer_list>

#include "core/expected.h"
#include "domains/orders/order_decimal.h"

namespace qv::orders {
namespace {

using namespace sync;

constexpr std::size_t kTitleMaxBytes = 8'192;

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }

// The first of `names` that the object has as a member (whatever its
// value), else nullptr.
const json::Value* first_present(const json::Object& o, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
    // A member holding null still ends the search. With {"price": null, "unit_price": "5"} the
    // answer is the null price, so the line has no unit price and "5" is not looked at.
    if (const json::Value* value = wire_member(o, name)) return value;
  }
  return nullptr;
}

FieldResult<BasketItemRow> read_basket_item(const json::Value& record, std::string_view shop_id) {
  QV_TRY_VOID(check_json_within_1mib(record));
  QV_TRY_VOID(check_short_single_line_text(shop_id));
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  QV_TRY_VOID(check_optional_record_shop_id(o, shop_id));
  if (const json::Value* basket = wire_member(o, "basket"); basket != nullptr && !basket->is_null()) {
    if (!basket->is_object()) return invalid();
    QV_TRY_VOID(check_optional_record_shop_id(basket->as_object(), shop_id));
  }

  BasketItemRow row;
  QV_TRY(row.id, read_json_required_numeric_id(o, "id"));
  QV_TRY(row.basket_id, read_json_required_numeric_id(o, "basket_id"));
  QV_TRY(row.product_id, read_json_optional_numeric_id(o, "product_id"));
  QV_TRY(row.variant_id, read_json_optional_numeric_id(o, "variant_id"));

  std::optional<std::string> title;
  std::optional<std::string> product_title;
  QV_TRY(title, read_json_nonempty_text(o, "title", kTitleMaxBytes));
  QV_TRY(product_title, read_json_nonempty_text(o, "product_title", kTitleMaxBytes));
  // The id is required, so the last form can always be built. Without titles, product "7" gives
  // "Product 7"; without a product either, line "12" gives "Order item 12". The order list's line
  // query compares stored titles with the "Product 7" form, so the two must change together.
  if (title) {
    row.title = std::move(*title);
  } else if (product_title) {
    row.title = std::move(*product_title);
  } else if (row.product_id) {
    row.title = "Product " + *row.product_id;
  } else {
    row.title = "Order item " + row.id;
  }

  // A present "count" is the quantity even when it is null.
  QV_TRY(row.quantity, json_required_unsigned_decimal(first_present(o, {"count", "quantity"})));
  QV_TRY(row.unit_price, json_unsigned_decimal(first_present(o, {"price", "unit_price"})));
  std::optional<std::string> received_line_amount;
  QV_TRY(received_line_amount, json_unsigned_decimal(first_present(o, {"line_amount", "total_price"})));
  // A received "0" is kept as it is. Otherwise a unit price of "2.5" and a quantity of "3" give
  // "7.5"; with neither amount the line has none and is still taken.
  row.line_amount =
      compute_order_item_line_amount(received_line_amount, row.unit_price, row.quantity);
  QV_TRY(row.currency, read_json_currency(o));
  QV_TRY(row.image, json_bounded_text(first_present(o, {"image_url", "icon", "image"})));
  QV_TRY(row.offer_amount, json_unsigned_decimal(wire_member(o, "offer_amount")));
  QV_TRY(row.dis, json_unsigned_decimal(wire_member(o, "dis")));
  QV_TRY(row.cross_dis, json_unsigned_decimal(wire_member(o, "cross_dis")));
  QV_TRY(row.vendor_price, json_unsigned_decimal(wire_member(o, "vendor_price")));
  QV_TRY(row.vendor_id, read_json_optional_numeric_id(o, "vendor_id"));
  QV_TRY(row.updated_at, read_json_updated_at(o));
  QV_TRY(row.deleted_at, read_json_optional_timestamp(o, "deleted_at"));
  return row;
}

}  // namespace

FieldResult<ParsedPage<BasketItemRow>> parse_basket_items_page(
    std::span<const json::Value> records, std::string_view shop_id) {
  return parse_record_page<BasketItemRow>(
      records, [&](const json::Value& record) { return read_basket_item(record, shop_id); });
}

}  // namespace qv::orders
