#pragma once
// What a sync page's records become before they are written: the scope
// check of the whole page, the resource dispatch, the page parsers that turn
// records into typed rows, and the small helpers the projection writers use
// on those rows.
//
// A record that is malformed (InvalidResponse), too large
// (ResponseTooLarge) or outside the shop (InvalidShopId) is left out of the
// rows and counted as one warning under its code
// (record_failure_warning_code, sync_warnings.h); the page goes on. Any
// other failure ends the page with that code and discards the rows already
// made. The canonical copy stores every record of the page whatever the
// parser decides: it needs nothing from the parsed rows.
//
// The page loop, per accepted page:
//
//   if (auto ok = check_page_records_scope(page.records, shop_id); !ok) -> end the resource
//   auto parsed = parse_resource_page(page.records, {resource, shop_id, retention_days,
//                                                    &projection_rejections});
//   if (!parsed) -> end the resource with parsed.error()
//   std::holds_alternative<CanonicalOnlyPage>(*parsed)
//       -> canonical records with page progress, in one transaction
//   otherwise add the page's `rejections` into the resource's counts and
//       hand the rows to the family's projection writer
//
// Pure functions except seal_record_part, which reads the keyring; nothing
// here logs or touches the database. Callable from any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <type_traits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/json.h"
#include "storage/sealed_payload.h"
#include "contract/sync_error.h"
#include "sync/sync_warnings.h"
#include "sync/wire_fields.h"

namespace qv::storage {
class PayloadKey;
class PayloadKeyring;
}  // namespace qv::storage

namespace qv::sync {

// ---- Page scope ----------------------------------------------------------------

// Every record must be an object (InvalidResponse). Its "shop_id" may be
// absent or null; a string must equal `shop_id` byte for byte and a number
// must have `shop_id` as its text, else InvalidShopId: a record of another
// shop ends the resource before anything of the page is written. Any other
// kind of "shop_id" is InvalidResponse.
FieldResult<void> check_page_records_scope(std::span<const json::Value> records,
                                           std::string_view shop_id);

// ---- Record outcomes --------------------------------------------------------------

// Adds 1 to the count of `code`, creating it at 0. Internal when the count
// is already 2^64 - 1; the map is then unchanged.
FieldResult<void> count_page_warning(RejectionCounts& counts, std::string_view code);

// Rejected details of one page, per (field, type, reason): filled by the
// parsers of product articles, webhooks and orders, printed by their
// branches.
using ProjectionRejections = std::map<ProjectionRejectionKey, std::uint64_t>;

// Adds 1 to the count of `key`. Internal when it is already 2^64 - 1.
FieldResult<void> add_projection_rejection(ProjectionRejections& rejections,
                                           const ProjectionRejectionKey& key);

// A record normalizer's failure. `detail` is set by the normalizers that
// report which field they refused (product articles, webhooks).
struct RecordFailure {
  SyncErrorCode code = SyncErrorCode::InvalidResponse;
  std::optional<ProjectionRejectionKey> detail;
};

// Settles a record that could not be used. A soft code counts one warning
// (and the detail, when there is one and `details` is given) and the record
// is left out: ok. Any other code is returned: the page fails. Internal on a
// count overflow.
FieldResult<void> leave_record_out(RejectionCounts& counts, const RecordFailure& failure,
                                   ProjectionRejections* details = nullptr);

// The rows of the usable records in page order and the page's warnings.
template <class Row>
struct ParsedPage {
  std::vector<Row> rows;
  RejectionCounts rejections;
};

// The loop every parser shares: `read(record)` gives a Row or a failure
// (SyncErrorCode or RecordFailure) for each record in page order; failures
// go through leave_record_out. `details` receives the failures' details.
template <class Row, class ReadRecord>
FieldResult<ParsedPage<Row>> parse_record_page(std::span<const json::Value> records,
                                               ReadRecord&& read,
                                               ProjectionRejections* details = nullptr) {
  ParsedPage<Row> page;
  page.rows.reserve(records.size());
  for (const json::Value& record : records) {
    auto row = read(record);
    if (row) {
      page.rows.push_back(std::move(*row));
      continue;
    }
    RecordFailure failure;
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(row.error())>, RecordFailure>) {
      failure = row.error();
    } else {
      failure.code = row.error();
    }
    if (auto settled = leave_record_out(page.rejections, failure, details); !settled) {
      return std::unexpected(settled.error());
    }
  }
  return page;
}

// ---- Rows read here --------------------------------------------------------------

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

// "product-data": a product's statistics snapshot.
struct ProductDataRow {
  std::string shop_id;
  std::string id;
  std::string product_id;
  std::string count;  // decimal text as received, not negative
  std::int64_t sell = 0;
  std::int64_t send = 0;
  std::int64_t views = 0;
  std::int64_t likes = 0;
  std::int64_t powers = 0;
  std::int64_t favorites = 0;
  std::int64_t wishlist = 0;
  std::int64_t comments = 0;
  std::int64_t comments_approved = 0;
  std::int64_t ratings = 0;
  std::string rating_star;  // decimal text as received
  std::int64_t reselling_shops = 0;  // at least 0
  std::int64_t reselling_count = 0;  // at least 0
  std::optional<std::string> created_at;
  std::string updated_at;

  bool operator==(const ProductDataRow&) const = default;
};

// "vendors": a marketplace vendor.
struct VendorRow {
  std::string shop_id;
  std::string id;
  bool enable = false;
  std::string status;  // 1..128 bytes
  std::string name;    // may be empty
  std::optional<std::string> icon;
  std::optional<std::string> slug;
  bool business = false;
  std::optional<std::string> business_name;
  std::optional<std::string> created_at;
  std::string updated_at;
  std::optional<std::string> deleted_at;

  bool operator==(const VendorRow&) const = default;
};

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

// ---- Page parsers ------------------------------------------------------------------
//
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
// Per record: compact JSON within 128 KiB, an object, then the fields.
FieldResult<ParsedPage<ProductDataRow>> parse_product_data_page(
    std::span<const json::Value> records, std::string_view shop_id);
FieldResult<ParsedPage<VendorRow>> parse_vendors_page(std::span<const json::Value> records,
                                                      std::string_view shop_id);
// Per record: compact JSON within 1 MiB, the shop id on one line, an object
// whose own and whose "basket" object's "shop_id" (when given) is the
// shop's, then the BasketItemRow fields.
FieldResult<ParsedPage<BasketItemRow>> parse_basket_items_page(
    std::span<const json::Value> records, std::string_view shop_id);

// ---- Dispatch ----------------------------------------------------------------------

// The page parser and projection writer family of a resource.
enum class ResourceFamily : std::uint8_t {
  CanonicalOnly,  // no typed projection: canonical records only
  Shop,
  Categories,
  CustomCodes,
  ShopData,
  ProductData,
  Vendors,
  Content,             // "pages", "blog-categories", "shop-blogs", "blogs"
  ExtendedCatalog,     // 19 resources
  CommerceProfile,     // 8 resources
  Communications,      // 15 resources
  Logistics,           // 5 resources
  CustomerAutomation,  // "customers", "reviews", "shop-loggings", "webhooks"
  Incentives,          // 7 resources
  Products,
  ProductVariants,
  Baskets,
  BasketItems,
};

// By exact name; CanonicalOnly for a name no family lists.
ResourceFamily resource_family(std::string_view resource) noexcept;

// The resources of a family in the order of its name table (empty for
// CanonicalOnly).
std::span<const std::string_view> family_resources(ResourceFamily family) noexcept;

// True when this build parses the family's pages into typed rows. The other
// families are mirrored canonically only until their normalizers and
// projection writers exist.
bool has_page_parser(ResourceFamily family) noexcept;

// What the page parser needs besides the records.
struct PageParseContext {
  std::string_view resource;
  std::string_view shop_id;
  std::optional<std::uint32_t> retention_days;  // the manifest's, for families that prune
  // The page's rejected details; the families that report details need it.
  ProjectionRejections* projection_rejections = nullptr;
};

// The page of a resource without a page parser: its records go to the
// canonical mirror only, with the page's progress.
struct CanonicalOnlyPage {
  bool operator==(const CanonicalOnlyPage&) const = default;
};

using TypedPage = std::variant<CanonicalOnlyPage, ParsedPage<CustomCodeRow>, ParsedPage<ShopDataRow>,
                               ParsedPage<ProductDataRow>, ParsedPage<VendorRow>,
                               ParsedPage<BasketItemRow>>;

// Runs the parser of the resource's family, or gives CanonicalOnlyPage when
// the family has none (has_page_parser). A parser failure is returned.
FieldResult<TypedPage> parse_resource_page(std::span<const json::Value> records,
                                           const PageParseContext& context);

// ---- Helpers of the projection writers ----------------------------------------------

// The newest record seen: compared by update time, then by id, both as byte
// strings (so the id "9" is newer than "10" at the same time).
struct RemoteMarker {
  std::string remote_updated_at;
  std::string record_id;

  bool operator==(const RemoteMarker&) const = default;
};

// `current`, or the pair (remote_updated_at, record_id) when there is no
// current marker or the pair is greater. A tie keeps `current`.
std::optional<RemoteMarker> max_remote_marker(std::optional<RemoteMarker> current,
                                              std::string_view record_id,
                                              std::string_view remote_updated_at);

// Seals one sensitive part of a record under key version 1, for the account,
// shop, scope and record key given. A refused context or a part above
// 16 MiB: InvalidResponse; a missing or unusable key: Configuration; any
// other sealing failure: Internal.
FieldResult<storage::SealedPayload> seal_record_part(const storage::PayloadKeyring& keyring,
                                                     const storage::PayloadKey& key,
                                                     std::string_view account_id,
                                                     std::string_view shop_id,
                                                     std::string_view scope,
                                                     std::string_view record_key,
                                                     crypto::ByteView part);

// The warning a failed seal counts (the row is then stored without the
// part): "sync_sensitive_payload_rejected" for InvalidResponse,
// InvalidShopId and ResponseTooLarge, "sync_sensitive_payload_encryption_failed"
// for any other code.
std::string_view sealing_failure_warning_code(SyncErrorCode code) noexcept;

}  // namespace qv::sync
