#pragma once
// The page parsers of the shop-settings resources "custom-codes" and
// "shop-data": records to typed rows, each record left out and counted
// when it breaks its rules (record_pages.h). Pure; callable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "sync/record_pages.h"
#include "sync/wire_fields.h"

namespace qv::shop_settings {

using sync::FieldResult;
using sync::ParsedPage;
using sync::SocialCounts;

// "custom-codes": a storefront code snippet.
struct CustomCodeRow {
  std::string shop_id;                    // the run's shop
  std::string id;                         // positive integer id text
  std::string path;                       // 1..512 bytes, single line
  std::optional<std::string> head;        // at most 64 KiB, TAB/LF/CR allowed
  std::optional<std::string> body_start;  // same
  std::optional<std::string> body_end;    // same
  std::optional<std::string> created_at;  // canonical timestamp
  std::string updated_at;                 // canonical timestamp
  // The record carries a "deleted_at" (the mirror keeps it as deleted): it
  // never takes its path from a row of another id.
  bool tombstone = false;

  bool operator==(const CustomCodeRow&) const = default;
};

// The shop statistics counters of a "shop-data" record, in column and bind
// order.
inline constexpr std::array<std::string_view, 67> kShopDataCounterNames = {
    "total_products_virtual", "sell_products_virtual", "send_products_virtual",
    "view_products_virtual", "total_products_physical", "sell_products_physical",
    "send_products_physical", "view_products_physical", "total_products_file",
    "sell_products_file", "send_products_file", "view_products_file",
    "total_products_service", "sell_products_service", "send_products_service",
    "view_products_service", "total_products_subscription", "sell_products_subscription",
    "send_products_subscription", "view_products_subscription", "view_velmoras",
    "request_velmoras", "sell_velmoras", "tavix_views", "tavix_new_carts", "tavix_checkouts",
    "tavix_pays", "tavix_rejects", "views", "amp", "likes", "powers", "favorites", "comments",
    "comments_approved", "ratings", "wishlist", "users", "users_add", "products_add",
    "products_remove", "categories_add", "categories_remove", "customers_add",
    "customers_remove", "pages_add", "pages_remove", "new_visitors", "returning_visitors",
    "page_views", "order_physical_added", "order_physical_checkout", "order_virtual_added",
    "order_virtual_checkout", "order_file_added", "order_file_checkout", "order_service_added",
    "order_service_checkout", "order_subscription_added", "order_subscription_checkout",
    "ds_count", "ds_payments", "ds_confirms", "ds_sends", "ds_deliveries", "ds_cancels",
    "ds_rejects"};

// "shop-data": one day of shop statistics.
struct ShopDataRow {
  std::string shop_id;
  std::string id;
  std::array<std::int64_t, kShopDataCounterNames.size()> counters{};  // by kShopDataCounterNames
  std::optional<SocialCounts> social;  // none when the record's "social" is null
  std::string created_at;
  std::string updated_at;

  bool operator==(const ShopDataRow&) const = default;
};

// Each takes the page's records in wire order and the run's shop id.

// Per record: compact JSON within 2 MiB, the shop id 1..128 bytes on one
// line, an object, then the CustomCodeRow fields; a "shop_id" of another
// shop is InvalidResponse.
FieldResult<ParsedPage<CustomCodeRow>> parse_custom_codes_page(std::span<const json::Value> records,
                                                              std::string_view shop_id);
// Per record: compact JSON within 128 KiB, the shop id 1..128 bytes without
// control characters, an object, then the ShopDataRow fields (every counter
// required).
FieldResult<ParsedPage<ShopDataRow>> parse_shop_data_page(std::span<const json::Value> records,
                                                          std::string_view shop_id);

}  // namespace qv::shop_settings
