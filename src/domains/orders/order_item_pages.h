#pragma once
// The page parser of the order resource "basket-items": records to typed
// order lines, each record left out and counted when it breaks its rules
// (record_pages.h). Pure; callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sync/record_pages.h"
#include "sync/wire_fields.h"

namespace qv::orders {

using sync::FieldResult;
using sync::ParsedPage;

// "basket-items": one order line. Amounts are canonical decimal texts.
struct BasketItemRow {
  std::string id;
  std::string basket_id;  // the order
  std::optional<std::string> product_id;
  std::optional<std::string> variant_id;
  std::string title;  // the line's title, else "Product <product_id>", else "Order item <id>"
  std::string quantity;
  std::optional<std::string> unit_price;
  std::optional<std::string> line_amount;  // received, else unit_price x quantity
  std::optional<std::string> currency;     // upper-cased
  std::optional<std::string> image;
  std::optional<std::string> offer_amount;
  std::optional<std::string> dis;
  std::optional<std::string> cross_dis;
  std::optional<std::string> vendor_price;
  std::optional<std::string> vendor_id;
  std::string updated_at;
  std::optional<std::string> deleted_at;

  bool operator==(const BasketItemRow&) const = default;
};

// Takes the page's records in wire order and the run's shop id.
// Per record: compact JSON within 1 MiB, the shop id on one line, an object
// whose own and whose "basket" object's "shop_id" (when given) is the
// shop's, then the BasketItemRow fields.
FieldResult<ParsedPage<BasketItemRow>> parse_basket_items_page(
    std::span<const json::Value> records, std::string_view shop_id);

}  // namespace qv::orders
