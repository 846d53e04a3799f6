#include "sync/record_pages.h"

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "core/expected.h"
#include "storage/payload_keyring.h"

namespace qv::sync {

namespace {

constexpr auto kInvalid = SyncErrorCode::InvalidResponse;
constexpr std::uint64_t kCountMax = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t kShopSettingsRecordCap = 2'097'152;
constexpr std::size_t kCustomCodePathMaxBytes = 512;
constexpr std::size_t kTitleMaxBytes = 8'192;
constexpr std::size_t kVendorStatusMaxBytes = 128;
constexpr std::size_t kVendorNameMaxBytes = 8'192;
constexpr std::size_t kVendorIconMaxBytes = 16'384;
constexpr std::size_t kVendorSlugMaxBytes = 2'048;
constexpr std::size_t kVendorBusinessNameMaxBytes = 8'192;

std::unexpected<SyncErrorCode> invalid() { return std::unexpected(kInvalid); }

// A short initializer would leave trailing counters without a name.
constexpr bool every_counter_named() {
  for (const std::string_view name : kShopDataCounterNames) {
    if (name.empty()) return false;
  }
  return true;
}
static_assert(every_counter_named());

// ---- The shop-record readers the shop families share

// A positive integer id (number, or "+"/digit string of 1..128 bytes).
FieldResult<std::string> read_shop_record_id(const json::Object& record, std::string_view name) {
  return read_json_required_positive_id(record, name);
}

// A non-empty single-line string within the cap.
FieldResult<std::string> read_required_shop_text(const json::Object& record, std::string_view name,
                                                 std::size_t cap) {
  auto text = read_json_required_text(record, name, cap);
  if (text && text->empty()) return invalid();
  return text;
}

// Absent, null or "": none; a string within the cap whose only control
// characters are TAB, LF and CR: the text.
OptionalText read_optional_shop_multiline_text(const json::Object& record, std::string_view name,
                                               std::size_t cap) {
  auto text = read_json_optional_multiline(record, name, cap);
  if (text && *text && (*text)->empty()) return std::nullopt;
  return text;
}

FieldResult<void> check_shop_settings_record_size(const json::Value& record) {
  return check_json_within(record, kShopSettingsRecordCap);
}

FieldResult<std::array<std::int64_t, kShopDataCounterNames.size()>> parse_shop_data_counters(
    const json::Object& record) {
  std::array<std::int64_t, kShopDataCounterNames.size()> counters{};
  for (std::size_t i = 0; i < kShopDataCounterNames.size(); ++i) {
    auto value = read_json_integer_text(record, kShopDataCounterNames[i]);
    if (!value) return invalid();
    counters[i] = *value;
  }
  return counters;
}

// The run's shop id on a record: the record's own text equals it byte for
// byte, else InvalidResponse.
FieldResult<std::string> read_own_shop_id(const json::Object& record, std::string_view shop_id,
                                          bool shop_reader) {
  auto id = shop_reader ? read_shop_record_id(record, "shop_id")
                        : read_json_required_positive_id(record, "shop_id");
  if (id && *id != shop_id) return invalid();
  return id;
}

// ---- Per-record readers

FieldResult<CustomCodeRow> read_custom_code(const json::Value& record, std::string_view shop_id) {
  QV_TRY_VOID(check_shop_settings_record_size(record));
  if (!check_short_single_line_text(shop_id)) return invalid();
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  CustomCodeRow row;
  QV_TRY(row.shop_id, read_own_shop_id(o, shop_id, /*shop_reader=*/true));
  QV_TRY(row.id, read_shop_record_id(o, "id"));
  QV_TRY(row.path, read_required_shop_text(o, "path", kCustomCodePathMaxBytes));
  QV_TRY(row.head, read_optional_shop_multiline_text(o, "head", kMultiline64kMaxBytes));
  QV_TRY(row.body_start, read_optional_shop_multiline_text(o, "body_start", kMultiline64kMaxBytes));
  QV_TRY(row.body_end, read_optional_shop_multiline_text(o, "body_end", kMultiline64kMaxBytes));
  QV_TRY(row.created_at, read_json_optional_timestamp(o, "created_at"));
  QV_TRY(row.updated_at, read_json_updated_at(o));
  return row;
}

FieldResult<ShopDataRow> read_shop_data(const json::Value& record, std::string_view shop_id) {
  QV_TRY_VOID(check_json_within_128kib(record));
  // 1..128 bytes without a control character: the single-line rule.
  if (!check_short_single_line_text(shop_id)) return invalid();
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  ShopDataRow row;
  QV_TRY(row.shop_id, read_own_shop_id(o, shop_id, /*shop_reader=*/true));
  QV_TRY(row.id, read_shop_record_id(o, "id"));
  QV_TRY(row.counters, parse_shop_data_counters(o));
  QV_TRY(row.social, read_shop_social_counts(o));
  QV_TRY(row.created_at, read_json_required_timestamp_strict(o, "created_at"));
  QV_TRY(row.updated_at, read_json_required_timestamp_strict(o, "updated_at"));
  return row;
}

FieldResult<ProductDataRow> read_product_data(const json::Value& record, std::string_view shop_id) {
  QV_TRY_VOID(check_json_within_128kib(record));
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  ProductDataRow row;
  QV_TRY(row.shop_id, read_own_shop_id(o, shop_id, /*shop_reader=*/false));
  QV_TRY(row.id, read_json_required_positive_id(o, "id"));
  QV_TRY(row.product_id, read_json_required_positive_id(o, "product_id"));
  QV_TRY(row.count, read_json_decimal_text(o, "count", /*non_negative=*/true));
  const std::pair<std::int64_t*, std::string_view> signed_counts[] = {
      {&row.sell, "sell"},         {&row.send, "send"},
      {&row.views, "views"},       {&row.likes, "likes"},
      {&row.powers, "powers"},     {&row.favorites, "favorites"},
      {&row.wishlist, "wishlist"}, {&row.comments, "comments"},
      {&row.comments_approved, "comments_approved"}, {&row.ratings, "ratings"},
  };
  for (const auto& [target, name] : signed_counts) {
    QV_TRY(*target, read_json_i64(o, name, /*non_negative=*/false));
  }
  QV_TRY(row.rating_star, read_json_decimal_text(o, "rating_star", /*non_negative=*/false));
  QV_TRY(row.reselling_shops, read_json_i64(o, "reselling_shops", /*non_negative=*/true));
  QV_TRY(row.reselling_count, read_json_i64(o, "reselling_count", /*non_negative=*/true));
  QV_TRY(row.created_at, read_json_optional_timestamp_loose(o, "created_at"));
  QV_TRY(row.updated_at, read_json_required_updated_at_loose(o));
  return row;
}

FieldResult<VendorRow> read_vendor(const json::Value& record, std::string_view shop_id) {
  QV_TRY_VOID(check_json_within_128kib(record));
  if (!record.is_object()) return invalid();
  const json::Object& o = record.as_object();
  VendorRow row;
  QV_TRY(row.shop_id, read_own_shop_id(o, shop_id, /*shop_reader=*/false));
  QV_TRY(row.id, read_json_required_positive_id(o, "id"));
  QV_TRY(row.enable, read_json_required_flag(o, "enable"));
  QV_TRY(row.status, read_json_required_text(o, "status", kVendorStatusMaxBytes));
  if (row.status.empty()) return invalid();
  QV_TRY(row.name, read_json_required_text(o, "name", kVendorNameMaxBytes));
  QV_TRY(row.icon, read_json_nullable_text(o, "icon", kVendorIconMaxBytes));
  QV_TRY(row.slug, read_json_nullable_text(o, "slug", kVendorSlugMaxBytes));
  QV_TRY(row.business, read_json_required_flag(o, "business"));
  QV_TRY(row.business_name, read_json_nullable_text(o, "business_name", kVendorBusinessNameMaxBytes));
  QV_TRY(row.created_at, read_json_optional_timestamp_loose(o, "created_at"));
  QV_TRY(row.updated_at, read_json_required_updated_at_loose(o));
  QV_TRY(row.deleted_at, read_json_optional_timestamp_loose(o, "deleted_at"));
  return row;
}

// The first of `names` that the object has as a member (whatever its
// value), else nullptr.
const json::Value* first_present(const json::Object& o, std::initializer_list<std::string_view> names) {
  for (const std::string_view name : names) {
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
  row.line_amount =
      detail::compute_order_item_line_amount(received_line_amount, row.unit_price, row.quantity);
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

// ---- Dispatch tables

using Names = std::span<const std::string_view>;

constexpr std::string_view kShopNames[] = {"shop"};
constexpr std::string_view kCategoryNames[] = {"categories"};
constexpr std::string_view kCustomCodeNames[] = {"custom-codes"};
constexpr std::string_view kShopDataNames[] = {"shop-data"};
constexpr std::string_view kProductDataNames[] = {"product-data"};
constexpr std::string_view kVendorNames[] = {"vendors"};
constexpr std::string_view kContentNames[] = {"pages", "blog-categories", "shop-blogs", "blogs"};
constexpr std::string_view kExtendedCatalogNames[] = {
    "page-elements",    "popups",           "product-articles",       "article-images",
    "product-badges",   "valuations",       "product-extra-pricings", "variant-assets",
    "product-includes", "product-cross-sells", "map-tags",            "virtual-items",
    "subscription-prices", "product-contents", "menus",               "boxes",
    "product-images",   "product-videos",   "product-ratings"};
constexpr std::string_view kCommerceProfileNames[] = {
    "tax-profiles",  "vats",          "bills",            "basket-item-returns",
    "lottery-orders", "shop-profiles", "shop-preferences", "faqs"};
constexpr std::string_view kCommunicationsNames[] = {
    "email-campaigns",       "mail-templates",          "mail-service", "sms-templates",
    "sms-service",           "notification-channels",   "notification-repository",
    "bots",                  "template-messages",       "shop-connects", "shop-connect-orders",
    "connect-logs",          "mcp-connections",         "mcp-request-logs",
    "mcp-request-daily-stats"};
constexpr std::string_view kLogisticsNames[] = {"warehouses", "logistic-profiles", "transportations",
                                                "transportation-orders", "property-sets"};
constexpr std::string_view kCustomerAutomationNames[] = {"customers", "reviews", "shop-loggings",
                                                         "webhooks"};
constexpr std::string_view kIncentiveNames[] = {"discount-codes", "coupons", "offers", "cashbacks",
                                                "lotteries", "gift-card-types", "campaigns"};
constexpr std::string_view kProductNames[] = {"products"};
constexpr std::string_view kProductVariantNames[] = {"product-variants"};
constexpr std::string_view kBasketNames[] = {"baskets"};
constexpr std::string_view kBasketItemNames[] = {"basket-items"};

struct FamilyNames {
  ResourceFamily family;
  Names names;
};

constexpr FamilyNames kFamilies[] = {
    {ResourceFamily::Shop, kShopNames},
    {ResourceFamily::Categories, kCategoryNames},
    {ResourceFamily::CustomCodes, kCustomCodeNames},
    {ResourceFamily::ShopData, kShopDataNames},
    {ResourceFamily::ProductData, kProductDataNames},
    {ResourceFamily::Vendors, kVendorNames},
    {ResourceFamily::Content, kContentNames},
    {ResourceFamily::ExtendedCatalog, kExtendedCatalogNames},
    {ResourceFamily::CommerceProfile, kCommerceProfileNames},
    {ResourceFamily::Communications, kCommunicationsNames},
    {ResourceFamily::Logistics, kLogisticsNames},
    {ResourceFamily::CustomerAutomation, kCustomerAutomationNames},
    {ResourceFamily::Incentives, kIncentiveNames},
    {ResourceFamily::Products, kProductNames},
    {ResourceFamily::ProductVariants, kProductVariantNames},
    {ResourceFamily::Baskets, kBasketNames},
    {ResourceFamily::BasketItems, kBasketItemNames},
};

template <class Row>
FieldResult<TypedPage> as_typed(FieldResult<ParsedPage<Row>> page) {
  if (!page) return std::unexpected(page.error());
  return TypedPage{std::move(*page)};
}

}  // namespace

// ---- Page scope ----------------------------------------------------------------

FieldResult<void> check_page_records_scope(std::span<const json::Value> records,
                                           std::string_view shop_id) {
  for (const json::Value& record : records) {
    if (!record.is_object()) return invalid();
    const json::Value* value = wire_member(record.as_object(), "shop_id");
    if (value == nullptr || value->is_null()) continue;
    std::string_view text;
    if (value->is_string()) {
      text = value->as_string();
    } else if (value->is_number()) {
      text = value->number_text();
    } else {
      return invalid();
    }
    if (text != shop_id) return std::unexpected(SyncErrorCode::InvalidShopId);
  }
  return {};
}

// ---- Record outcomes --------------------------------------------------------------

FieldResult<void> count_page_warning(RejectionCounts& counts, std::string_view code) {
  return add_rejection_count(counts, code, 1);
}

FieldResult<void> add_projection_rejection(ProjectionRejections& rejections,
                                           const ProjectionRejectionKey& key) {
  auto [entry, inserted] = rejections.try_emplace(key, 0);
  if (entry->second == kCountMax) return std::unexpected(SyncErrorCode::Internal);
  ++entry->second;
  return {};
}

FieldResult<void> leave_record_out(RejectionCounts& counts, const RecordFailure& failure,
                                   ProjectionRejections* details) {
  const auto warning = record_failure_warning_code(failure.code);
  if (!warning) return std::unexpected(failure.code);
  if (failure.detail && details != nullptr) {
    if (auto added = add_projection_rejection(*details, *failure.detail); !added) return added;
  }
  return count_page_warning(counts, *warning);
}

// ---- Page parsers ------------------------------------------------------------------

FieldResult<ParsedPage<CustomCodeRow>> parse_custom_codes_page(std::span<const json::Value> records,
                                                              std::string_view shop_id) {
  return parse_record_page<CustomCodeRow>(
      records, [&](const json::Value& record) { return read_custom_code(record, shop_id); });
}

FieldResult<ParsedPage<ShopDataRow>> parse_shop_data_page(std::span<const json::Value> records,
                                                          std::string_view shop_id) {
  return parse_record_page<ShopDataRow>(
      records, [&](const json::Value& record) { return read_shop_data(record, shop_id); });
}

FieldResult<ParsedPage<ProductDataRow>> parse_product_data_page(
    std::span<const json::Value> records, std::string_view shop_id) {
  return parse_record_page<ProductDataRow>(
      records, [&](const json::Value& record) { return read_product_data(record, shop_id); });
}

FieldResult<ParsedPage<VendorRow>> parse_vendors_page(std::span<const json::Value> records,
                                                      std::string_view shop_id) {
  return parse_record_page<VendorRow>(
      records, [&](const json::Value& record) { return read_vendor(record, shop_id); });
}

FieldResult<ParsedPage<BasketItemRow>> parse_basket_items_page(
    std::span<const json::Value> records, std::string_view shop_id) {
  return parse_record_page<BasketItemRow>(
      records, [&](const json::Value& record) { return read_basket_item(record, shop_id); });
}

// ---- Dispatch ----------------------------------------------------------------------

ResourceFamily resource_family(std::string_view resource) noexcept {
  for (const FamilyNames& entry : kFamilies) {
    if (std::ranges::find(entry.names, resource) != entry.names.end()) return entry.family;
  }
  return ResourceFamily::CanonicalOnly;
}

std::span<const std::string_view> family_resources(ResourceFamily family) noexcept {
  for (const FamilyNames& entry : kFamilies) {
    if (entry.family == family) return entry.names;
  }
  return {};
}

bool has_page_parser(ResourceFamily family) noexcept {
  switch (family) {
    case ResourceFamily::CustomCodes:
    case ResourceFamily::ShopData:
    case ResourceFamily::ProductData:
    case ResourceFamily::Vendors:
    case ResourceFamily::BasketItems: return true;
    default: return false;
  }
}

FieldResult<TypedPage> parse_resource_page(std::span<const json::Value> records,
                                           const PageParseContext& context) {
  switch (resource_family(context.resource)) {
    case ResourceFamily::CustomCodes:
      return as_typed(parse_custom_codes_page(records, context.shop_id));
    case ResourceFamily::ShopData: return as_typed(parse_shop_data_page(records, context.shop_id));
    case ResourceFamily::ProductData:
      return as_typed(parse_product_data_page(records, context.shop_id));
    case ResourceFamily::Vendors: return as_typed(parse_vendors_page(records, context.shop_id));
    case ResourceFamily::BasketItems:
      return as_typed(parse_basket_items_page(records, context.shop_id));
    default: return TypedPage{CanonicalOnlyPage{}};
  }
}

// ---- Helpers of the projection writers ----------------------------------------------

std::optional<RemoteMarker> max_remote_marker(std::optional<RemoteMarker> current,
                                              std::string_view record_id,
                                              std::string_view remote_updated_at) {
  if (current) {
    const std::string_view time = current->remote_updated_at;
    const std::string_view id = current->record_id;
    if (std::pair(remote_updated_at, record_id) <= std::pair(time, id)) return current;
  }
  return RemoteMarker{std::string(remote_updated_at), std::string(record_id)};
}

FieldResult<storage::SealedPayload> seal_record_part(const storage::PayloadKeyring& keyring,
                                                     const storage::PayloadKey& key,
                                                     std::string_view account_id,
                                                     std::string_view shop_id,
                                                     std::string_view scope,
                                                     std::string_view record_key,
                                                     crypto::ByteView part) {
  const storage::SealContext context{std::string(account_id), std::string(shop_id),
                                     std::string(scope), std::string(record_key),
                                     storage::kPayloadKeyVersion};
  auto sealed = storage::seal_payload(keyring, key, context, part);
  if (!sealed) return std::unexpected(storage::secure_payload_sync_error(sealed.error()));
  return std::move(*sealed);
}

std::string_view sealing_failure_warning_code(SyncErrorCode code) noexcept {
  switch (code) {
    case SyncErrorCode::InvalidResponse:
    case SyncErrorCode::InvalidShopId:
    case SyncErrorCode::ResponseTooLarge: return kWarningSensitivePayloadRejected;
    default: return kWarningSensitivePayloadEncryptionFailed;
  }
}

}  // namespace qv::sync
