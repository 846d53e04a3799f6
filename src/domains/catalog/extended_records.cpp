/*
 * Turns one JSON record of an extended-catalog resource into a typed row, driven by constant
 * tables instead of code per resource. A field table pairs each stored column with its wire key,
 * reader, limit and accepted values, and kKinds ties such a table to a resource name, a storage
 * table and the keys that count as sensitive. normalize_extended_catalog_record looks the kind up,
 * checks the record's size and shape, splits off the header with the sensitive part, reads the
 * columns and hashes the result last; product articles branch off to a normalizer of their own.
 * Failures travel up as a SyncErrorCode, so a caller gets a whole row or none. The tables are
 * constants and no mutable state is shared between calls.
 */
#include "domains/catalog/extended_records.h"

#include "domains/catalog/article_records.h"
#include "domains/catalog/private_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "core/crypto.h"
#include "core/expected.h"
#include "records/catalog_decimal.h"
#include "storage/validators.h"
#include "sync/wire_fields.h"

namespace qv::catalog {
namespace {

using R = ExtendedReader;
using Keys = std::span<const std::string_view>;

// Both helpers return a bare std::unexpected, which converts to an ExtendedResult of whatever type
// the calling reader returns.
std::unexpected<SyncErrorCode> invalid() { return std::unexpected(SyncErrorCode::InvalidResponse); }
std::unexpected<SyncErrorCode> too_large() { return std::unexpected(SyncErrorCode::ResponseTooLarge); }

// Limits are in bytes, not characters, and inclusive: a title of exactly 8,192 bytes passes and
// one of 8,193 gives ResponseTooLarge. For JSON columns the canonical text is measured, not the
// text as it was sent.
constexpr std::size_t kTitle = 8'192;
constexpr std::size_t kLongText = 65'536;
constexpr std::size_t kLink = 16'384;
constexpr std::size_t kJson2M = 2'097'152;
constexpr std::size_t kJson8M = 8'388'608;

// Shared by the tables that end with this column. The column's name and place enter the row hash,
// so a change here alters the hash of rows of all those kinds.
constexpr ExtendedField kPublicAttributes{"public_attributes_json", "public_attributes", R::JsonObject, kJson2M};

// ---- Sensitive keys, each list in ascending byte order ---------------------------

constexpr std::array<std::string_view, 1> kUserOnly{"user_id"};
// A key listed here goes into the sensitive part, and the part stays out of the hash. A wire key
// that must not show in the public row therefore has to be here and must not have a value-copying
// reader in the field table.
constexpr std::array<std::string_view, 4> kPopupKeys{"ai_agent", "note", "private_attributes", "user_id"};
constexpr std::array<std::string_view, 2> kAgentPrivate{"ai_agent", "private_attributes"};
constexpr std::array<std::string_view, 3> kAgentPrivateUser{"ai_agent", "private_attributes", "user_id"};
// "raw_price" is sensitive while "price" is an ordinary column of the same record, so the two must
// not be swapped between this list and kExtraPricingFields.
constexpr std::array<std::string_view, 3> kPricingKeys{"ai_agent", "private_attributes", "raw_price"};
// The contact details of a map tag are sensitive, while its title, country, state, city and
// coordinates are public columns.
constexpr std::array<std::string_view, 11> kMapTagKeys{"address", "ai_agent", "location", "message",
                                                       "name",    "no",       "phone",    "postal",
                                                       "private_attributes", "unit", "user_id"};
// "data", "item_id" and "user_id" also appear in kVirtualItemFields, but there only through the
// Presence reader: the public row tells that a value exists, the sensitive part holds the value.
constexpr std::array<std::string_view, 6> kVirtualItemKeys{"ai_agent",   "data", "item_id", "officer_id",
                                                           "private_attributes", "user_id"};
constexpr std::array<std::string_view, 5> kSubscriptionKeys{"ai_agent", "info", "meta", "private_attributes",
                                                            "user_id"};
// The subject and body are sensitive; the title and description of the same content are public
// columns.
constexpr std::array<std::string_view, 5> kContentKeys{"ai_agent", "body", "private_attributes", "subject",
                                                       "user_id"};

// ---- Enumerations ---------------------------------------------------------------

constexpr std::array<std::string_view, 2> kCrossSellActions{"AddToCart", "ViewProduct"};
// Compared byte for byte with the text sent, so "monthly" is refused although "Monthly" is
// accepted. A period outside the list rejects the whole record.
constexpr std::array<std::string_view, 6> kSubscriptionPeriods{"Daily",        "Weekly",       "Monthly",
                                                               "Every3Months", "Every6Months", "Yearly"};

// ---- Columns per kind, in table order ------------------------------------------------

constexpr std::array kPageElementFields{
    ExtendedField{"title", "title", R::RequiredText, kTitle},
    ExtendedField{"image_reference", "image", R::MediaReference},
    ExtendedField{"section_text", "section", R::RequiredText, kJson8M},
    ExtendedField{"tags_json", "tags", R::JsonEither, kJson2M},
    ExtendedField{"is_published", "published", R::Flag},
};

// Counts differ in what absence means: a missing "delay" is stored as 0, while a missing "hide"
// stays without a value, so "not set" can be told from "after 0 seconds".
constexpr std::array kPopupFields{
    ExtendedField{"title", "title", R::Text, kTitle},
    ExtendedField{"is_published", "published", R::Flag},
    ExtendedField{"image_reference", "image", R::MediaReference},
    ExtendedField{"direction", "direction", R::PlainText, 32},
    ExtendedField{"content_json", "content", R::JsonEither, kJson8M},
    ExtendedField{"visit_count", "visits", R::Count},
    ExtendedField{"transition_code", "transition", R::PlainText, 128},
    ExtendedField{"position_code", "position", R::PlainText, 128},
    ExtendedField{"style_json", "style", R::JsonObject, kJson2M},
    ExtendedField{"registered_filter", "registered", R::PlainText, 64},
    ExtendedField{"purchased_filter", "purchased", R::PlainText, 64},
    ExtendedField{"sex_filter", "sex", R::PlainText, 32},
    ExtendedField{"minimum_age", "age", R::Count},
    ExtendedField{"levels_json", "levels", R::JsonArray, kJson2M},
    ExtendedField{"countries_json", "countries", R::JsonArray, kJson2M},
    ExtendedField{"delay_seconds", "delay", R::Count},
    ExtendedField{"is_repeatable", "repeat", R::Flag},
    ExtendedField{"interval_hours", "interval", R::Count},
    ExtendedField{"auto_hide_seconds", "hide", R::OptionalCount},
    ExtendedField{"cluster_id", "cluster_id", R::OptionalId},
    kPublicAttributes,
};

// The article's columns; its normalizer (article_records.cpp) reads them
// with rules of its own, these entries only name them for the store.
constexpr std::array kArticleFields{
    ExtendedField{"product_id", "parent_id", R::RequiredId},
    ExtendedField{"is_published", "published", R::Flag},
    ExtendedField{"is_private", "private", R::Flag},
    ExtendedField{"content_available", "", R::Flag},
    ExtendedField{"slug", "slug", R::PlainText, 2'048},
    ExtendedField{"title", "title", R::RequiredText, kTitle},
    ExtendedField{"body", "body", R::RequiredText, kJson8M},
    ExtendedField{"page_title", "page_title", R::Text, kTitle},
    ExtendedField{"description", "description", R::Text, kLongText},
    ExtendedField{"image_reference", "image", R::MediaReference},
    ExtendedField{"power", "power", R::Count},
    ExtendedField{"like_count", "like", R::Count},
    ExtendedField{"comments_count", "comments_count", R::Count},
    ExtendedField{"new_comments_count", "new_comments_count", R::Count},
    ExtendedField{"view_count", "views", R::Count},
    ExtendedField{"language", "lang", R::PlainText, 64},
    ExtendedField{"faqs_json", "faqs", R::JsonArray, kJson2M},
    ExtendedField{"structures_json", "structures", R::JsonEither, kJson2M},
    ExtendedField{"scheduled_at", "schedule_at", R::Timestamp},
};

// One column is all there is beside the header, and it is required: an image record whose path
// yields no text is rejected.
constexpr std::array kArticleImageFields{
    ExtendedField{"path_reference", "path", R::RequiredMediaReference},
};

// No column here is required, so a badge with a valid header and none of these keys still gives a
// row. The pattern is read as Text, which allows line breaks and an empty string but not a NUL
// byte.
constexpr std::array kBadgeFields{
    ExtendedField{"title", "title", R::Text, kTitle},
    ExtendedField{"image_reference", "image", R::MediaReference},
    ExtendedField{"match_pattern", "pattern", R::Text, kTitle},
    ExtendedField{"target_link", "link", R::Text, kLink},
    kPublicAttributes,
};

// The structure must be a JSON array; an object, null or a missing key rejects the record. The
// conditions may be missing, but when present must be an object.
constexpr std::array kValuationFields{
    ExtendedField{"title", "title", R::RequiredText, kTitle},
    ExtendedField{"structure_json", "structure", R::RequiredJsonArray, kJson8M},
    ExtendedField{"conditions_json", "conditions", R::JsonObject, kJson2M},
    kPublicAttributes,
};

// Missing amounts become "0" and not null, so a reader of the row can't tell a price of zero from
// one that was not sent. The two discount times do stay empty when missing.
constexpr std::array kExtraPricingFields{
    ExtendedField{"product_id", "product_id", R::RequiredId},
    ExtendedField{"variant_id", "variant_id", R::OptionalId},
    ExtendedField{"vendor_id", "vendor_id", R::OptionalId},
    ExtendedField{"vendor_product_id", "vendor_product_id", R::OptionalId},
    ExtendedField{"pricing_id", "pricing_id", R::OptionalId},
    ExtendedField{"minimum_quantity_decimal", "min", R::DecimalOrZero},
    ExtendedField{"price_decimal", "price", R::DecimalOrZero},
    ExtendedField{"commission_decimal", "commission", R::DecimalOrZero},
    ExtendedField{"discount_decimal", "discount", R::DecimalOrZero},
    ExtendedField{"discount_starts_at", "dis_start", R::Timestamp},
    ExtendedField{"discount_ends_at", "dis_end", R::Timestamp},
    kPublicAttributes,
};

// The name is plain text: it must hold at least one byte and no control characters, which the Text
// reader used for titles would let through.
constexpr std::array kVariantAssetFields{
    ExtendedField{"asset_name", "name", R::RequiredPlainText, 1'024},
    ExtendedField{"size_bytes", "size", R::Count},
    ExtendedField{"path_reference", "path", R::RequiredMediaReference},
};

// "url" and "path" are both kept as bounded text; nothing here parses them, so a consumer can't
// assume a well-formed URL or path.
constexpr std::array kIncludeFields{
    ExtendedField{"code", "code", R::RequiredPlainText, 256},
    ExtendedField{"image_reference", "image", R::MediaReference},
    ExtendedField{"title", "title", R::RequiredText, kTitle},
    ExtendedField{"description", "description", R::Text, kLongText},
    ExtendedField{"external_url", "url", R::Text, kLink},
    ExtendedField{"storefront_path", "path", R::Text, kLink},
    ExtendedField{"page_id", "page_id", R::OptionalId},
    ExtendedField{"theme_code", "theme", R::PlainText, 128},
    ExtendedField{"augment_json", "augment", R::JsonEither, kJson8M},
    ExtendedField{"translations_json", "translations", R::JsonObject, kJson2M},
    kPublicAttributes,
};

// Both product references are required. The action is checked twice: first as plain text of at
// most 128 bytes, then against kCrossSellActions.
constexpr std::array kCrossSellFields{
    ExtendedField{"product_id", "product_id", R::RequiredId},
    ExtendedField{"target_product_id", "target_id", R::RequiredId},
    ExtendedField{"discount_percent_decimal", "discount", R::DecimalOrZero},
    ExtendedField{"message", "message", R::Text, kLongText},
    ExtendedField{"action_code", "action", R::RequiredPlainText, 128, kCrossSellActions},
    ExtendedField{"translations_json", "translations", R::JsonObject, kJson2M},
    kPublicAttributes,
};

// Latitude and longitude are the columns in these tables that accept a negative decimal; the range
// does not. All three stay empty when missing, because a default of "0" would name a real place on
// the map.
constexpr std::array kMapTagFields{
    ExtendedField{"tags_json", "tags", R::JsonEither, kJson2M},
    ExtendedField{"title", "title", R::RequiredText, kTitle},
    ExtendedField{"country_code", "country", R::PlainText, 8},
    ExtendedField{"state_name", "state", R::Text, 1'024},
    ExtendedField{"city_name", "city", R::Text, 1'024},
    ExtendedField{"latitude_decimal", "lat", R::OptionalSignedDecimal},
    ExtendedField{"longitude_decimal", "lng", R::OptionalSignedDecimal},
    ExtendedField{"range_decimal", "range", R::OptionalDecimal},
    kPublicAttributes,
};

// The three presence columns yield true or false and never copy the value. They do not fail
// either, whatever type the value has.
constexpr std::array kVirtualItemFields{
    ExtendedField{"product_id", "product_id", R::RequiredId},
    ExtendedField{"variant_id", "variant_id", R::OptionalId},
    ExtendedField{"status_code", "status", R::RequiredPlainText, 128},
    ExtendedField{"has_basket_assignment", "item_id", R::Presence},
    ExtendedField{"has_buyer_assignment", "user_id", R::Presence},
    ExtendedField{"has_deliverable_data", "data", R::Presence},
    ExtendedField{"reserved_at", "reserved_at", R::Timestamp},
    kPublicAttributes,
};

// A missing price is stored as no value here, unlike the "0" used for extra pricings. The currency
// is only held to plain text of at most 32 bytes; no list of codes is applied.
constexpr std::array kSubscriptionFields{
    ExtendedField{"product_id", "product_id", R::RequiredId},
    ExtendedField{"is_enabled", "enable", R::Flag},
    ExtendedField{"title", "title", R::RequiredText, kTitle},
    ExtendedField{"description", "description", R::Text, kLongText},
    ExtendedField{"sku", "sku", R::PlainText, 1'024},
    ExtendedField{"price_decimal", "price", R::OptionalDecimal},
    ExtendedField{"currency", "currency", R::RequiredPlainText, 32},
    ExtendedField{"period_code", "period", R::RequiredPlainText, 128, kSubscriptionPeriods},
    ExtendedField{"gateway_code", "gateway_code", R::RequiredPlainText, 256},
    kPublicAttributes,
};

// The counters and the rating fall back to 0 and "0" when missing, so the title and the product
// reference are the columns whose absence rejects a record.
constexpr std::array kProductContentFields{
    ExtendedField{"product_id", "product_id", R::RequiredId},
    ExtendedField{"is_available", "available", R::Flag},
    ExtendedField{"title", "title", R::RequiredText, kTitle},
    ExtendedField{"description", "description", R::Text, kLongText},
    ExtendedField{"should_mail", "mail", R::Flag},
    ExtendedField{"is_queued", "in_que", R::Flag},
    ExtendedField{"email_count", "emails", R::Count},
    ExtendedField{"view_count", "views", R::Count},
    ExtendedField{"click_count", "clicks", R::Count},
    ExtendedField{"download_count", "downloads", R::Count},
    ExtendedField{"rating_count", "rate_count", R::Count},
    ExtendedField{"rating_decimal", "rate", R::DecimalOrZero},
    kPublicAttributes,
};

// The menu accepts an object or an array, and it may be missing although the type may not.
constexpr std::array kMenuFields{
    ExtendedField{"menu_type", "type", R::RequiredPlainText, 64},
    ExtendedField{"is_enabled", "enable", R::Flag},
    ExtendedField{"menu_json", "menu", R::JsonEither, kJson8M},
    ExtendedField{"translations_json", "translations", R::JsonObject, kJson2M},
    kPublicAttributes,
};

// Missing length, width and height are stored as "0", but a missing weight stays empty, so an
// unknown weight is not mistaken for a weightless box.
constexpr std::array kBoxFields{
    ExtendedField{"vendor_id", "vendor_id", R::OptionalId},
    ExtendedField{"name", "name", R::RequiredText, kTitle},
    ExtendedField{"length_decimal", "length", R::DecimalOrZero},
    ExtendedField{"width_decimal", "width", R::DecimalOrZero},
    ExtendedField{"height_decimal", "height", R::DecimalOrZero},
    ExtendedField{"weight_decimal", "weight", R::OptionalDecimal},
    kPublicAttributes,
};

// Width, height and size are counts here, so "12.5" is refused, whereas the dimensions of a box
// are decimals.
constexpr std::array kProductImageFields{
    ExtendedField{"product_id", "product_id", R::RequiredId},
    ExtendedField{"variant_id", "variant_id", R::OptionalId},
    ExtendedField{"path_reference", "path", R::RequiredMediaReference},
    ExtendedField{"sort_order", "order", R::Count},
    ExtendedField{"size_bytes", "size", R::Count},
    ExtendedField{"width", "width", R::Count},
    ExtendedField{"height", "height", R::Count},
    ExtendedField{"alt_text", "alt", R::Text, kTitle},
};

// The video path is required and the thumbnail is not, so a video without a thumbnail is still
// stored.
constexpr std::array kProductVideoFields{
    ExtendedField{"product_id", "product_id", R::RequiredId},
    ExtendedField{"variant_id", "variant_id", R::OptionalId},
    ExtendedField{"path_reference", "path", R::RequiredMediaReference},
    ExtendedField{"thumbnail_reference", "thumbnail_path", R::MediaReference},
    ExtendedField{"sort_order", "order", R::Count},
    ExtendedField{"size_bytes", "size", R::Count},
    ExtendedField{"is_flagged", "flagged", R::Flag},
};

// A rating's name may not be empty: the table refuses one, and a record
// that cannot be stored must not fail every other record of its page.
constexpr std::array kProductRatingFields{
    ExtendedField{"product_id", "product_id", R::RequiredId},
    ExtendedField{"name", "name", R::RequiredNonEmptyText, kTitle},
    ExtendedField{"value_sum", "value", R::Count},
    ExtendedField{"score_count", "count", R::Count},
};

// Keys read ahead of table order, which settles the error reported when several columns are bad. A
// cross-sell with action "Buy" and a message of 70,000 bytes fails with InvalidResponse for the
// action; in table order the message would come first and give ResponseTooLarge.
constexpr std::array<std::string_view, 1> kPathFirst{"path"};
constexpr std::array<std::string_view, 1> kActionFirst{"action"};
constexpr std::array<std::string_view, 1> kPeriodFirst{"period"};

using K = ExtendedCatalogKind;
// An entry's position must equal the numeric value of its enumerator, because
// extended_catalog_kind indexes this array by it. The members are filled by position, which is why
// product ratings pass an empty read-first list to reach the flag behind it. Entries whose last
// member is false are those with no sensitive keys.
constexpr std::array<ExtendedKindSpec, kExtendedCatalogKindCount> kKinds{{
    {K::PageElements, "page-elements", "page_element_projections", kUserOnly, kPageElementFields},
    {K::Popups, "popups", "popup_projections", kPopupKeys, kPopupFields},
    {K::ProductArticles, "product-articles", "product_article_projections", kUserOnly, kArticleFields},
    {K::ArticleImages, "article-images", "article_image_projections", kUserOnly, kArticleImageFields},
    {K::ProductBadges, "product-badges", "product_badge_projections", kAgentPrivate, kBadgeFields},
    {K::Valuations, "valuations", "valuation_projections", kAgentPrivateUser, kValuationFields},
    {K::ProductExtraPricings, "product-extra-pricings", "product_extra_pricing_projections", kPricingKeys,
     kExtraPricingFields},
    {K::VariantAssets, "variant-assets", "variant_asset_projections", {}, kVariantAssetFields, kPathFirst, false},
    {K::ProductIncludes, "product-includes", "product_include_projections", kAgentPrivateUser, kIncludeFields},
    {K::ProductCrossSells, "product-cross-sells", "product_cross_sell_projections", kAgentPrivateUser,
     kCrossSellFields, kActionFirst},
    {K::MapTags, "map-tags", "map_tag_projections", kMapTagKeys, kMapTagFields},
    {K::VirtualItems, "virtual-items", "virtual_item_projections", kVirtualItemKeys, kVirtualItemFields},
    {K::SubscriptionPrices, "subscription-prices", "subscription_price_projections", kSubscriptionKeys,
     kSubscriptionFields, kPeriodFirst},
    {K::ProductContents, "product-contents", "product_content_projections", kContentKeys, kProductContentFields},
    {K::Menus, "menus", "menu_projections", kAgentPrivate, kMenuFields},
    {K::Boxes, "boxes", "box_projections", kAgentPrivate, kBoxFields},
    {K::ProductImages, "product-images", "product_image_projections", {}, kProductImageFields, kPathFirst, false},
    {K::ProductVideos, "product-videos", "product_video_projections", {}, kProductVideoFields, kPathFirst, false},
    {K::ProductRatings, "product-ratings", "product_rating_projections", {}, kProductRatingFields, {}, false},
}};

// ---- Readers ------------------------------------------------------------------------

bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass the "< 0x20" test
    // below, so every accented letter would count as a control character without this cast.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8.
    if (c == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      // The second byte decides: U+0085 (C2 85) is a control character, while the no-break space
      // U+00A0 (C2 A0) is not.
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// Null and a missing key are treated alike: an error when required, else no value. An empty string
// is a different case: the non-plain readers keep it, even a required one, while a plain reader
// rejects it even when the column is optional. So a country of null is stored as none, and a
// country of "" rejects the record.
ExtendedResult<ExtendedValue> read_text(const json::Value* v, std::size_t limit, bool required, bool plain) {
  if (v == nullptr || v->is_null()) {
    if (required) return invalid();
    return ExtendedValue{};
  }
  if (!v->is_string()) return invalid();
  const std::string_view text = v->as_string();
  // Size is tested before content, so a text that is both too long and malformed reports
  // ResponseTooLarge.
  if (text.size() > limit) return too_large();
  if (plain) {
    if (text.empty() || has_control(text)) return invalid();
  } else if (text.find('\0') != std::string_view::npos) {
    return invalid();
  }
  return ExtendedValue{std::string(text)};
}

// The two booleans choose the accepted containers. A scalar is refused in each case, and so is a
// string that merely contains JSON text.
ExtendedResult<ExtendedValue> read_json(const json::Value* v, bool object_ok, bool array_ok, std::size_t limit,
                                        bool required) {
  if (v == nullptr || v->is_null()) {
    if (required) return invalid();
    return ExtendedValue{};
  }
  if (!((object_ok && v->is_object()) || (array_ok && v->is_array()))) return invalid();
  // Canonical text gives the same document the same bytes however it was spaced when sent, which
  // keeps the row hash steady. Empty containers count as values and are kept, unlike null.
  std::string text = json::write_canonical(*v);
  if (text.size() > limit) return too_large();
  return ExtendedValue{std::move(text)};
}

// A count: a JSON integer from 0 to 2^63-1 ("-0" is 0), or a string of
// 1..20 ASCII digits within that range.
ExtendedResult<std::int64_t> catalog_integer(const json::Value& v) {
  std::string_view text;
  if (v.is_number()) {
    // The number's source text is examined instead of a converted double, so large integers lose
    // no digits. Forms such as 1.0 or 1e3 fail the digit check below although their value is
    // whole.
    text = v.number_text();
    // Accepted for a JSON number only; the string "-0" goes on to the digit check and fails there.
    if (text == "-0") return 0;
  } else if (v.is_string()) {
    text = v.as_string();
    if (text.empty() || text.size() > 20) return invalid();
  } else {
    return invalid();
  }
  if (text.empty()) return invalid();
  // from_chars would take a leading minus sign, so the digits are checked first to keep negative
  // counts out.
  for (char c : text) {
    if (c < '0' || c > '9') return invalid();
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Range is enforced here, not by length: "00000000000000000005" has 20 digits and gives 5, while
  // the 19 digits of "9223372036854775808" are one past the largest value and fail.
  if (ec != std::errc() || end != text.data() + text.size()) return invalid();
  return value;
}

// Missing and null mean false. Besides booleans, the number texts 0 and 1 are accepted exactly;
// 1.0, 2 and the strings "true" or "1" reject the record.
ExtendedResult<ExtendedValue> read_flag(const json::Value* v) {
  if (v == nullptr || v->is_null()) return ExtendedValue{false};
  if (v->is_bool()) return ExtendedValue{v->as_bool()};
  if (v->is_number()) {
    if (v->number_text() == "0") return ExtendedValue{false};
    if (v->number_text() == "1") return ExtendedValue{true};
  }
  return invalid();
}

// The default applies only to a missing or null value. A value that is present but can't be
// normalized fails, and is not replaced with "0".
ExtendedResult<ExtendedValue> read_decimal(const json::Value* v, bool allow_negative, bool zero_default) {
  if (v == nullptr || v->is_null()) {
    if (zero_default) return ExtendedValue{std::string("0")};
    return ExtendedValue{};
  }
  QV_TRY(std::string text, sync::normalize_catalog_decimal(*v, allow_negative));
  return ExtendedValue{std::move(text)};
}

// Keeps an empty string apart from no value: only an empty optional becomes the valueless
// alternative.
ExtendedValue from_optional(std::optional<std::string> text) {
  if (!text) return ExtendedValue{};
  return ExtendedValue{std::move(*text)};
}

// A reference is kept the way the record it names keeps its own id: a
// positive integer sent as text ("007", "+7") by its canonical digits, as
// products, variants and vendors store theirs, so lookups by that id find
// it; any other identifier text as sent.
std::string canonical_reference(std::string id) {
  if (const auto digits = storage::canonical_positive_id_text(id)) return std::string(*digits);
  return id;
}

// Most significant byte first, whatever the machine's own order: 258 is written as 00 00 01 02.
void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// One length-prefixed field; the part may not grow past its bound.
ExtendedResult<void> append_u32_prefixed(std::vector<std::uint8_t>& buffer, crypto::ByteView bytes) {
  // The prefix has 32 bits, so a longer field could not state its length; this check keeps the
  // cast below lossless.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return too_large();
  if (buffer.size() + 4 + bytes.size() > kSensitivePartMaxBytes) return too_large();
  // Room for prefix and bytes is made before either is appended. A vector that reallocates by
  // itself frees its old block without wiping it, which would leave sensitive bytes behind in the
  // heap.
  grow_wiped(buffer, buffer.size() + 4 + bytes.size());
  append_u32(buffer, static_cast<std::uint32_t>(bytes.size()));
  buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  return {};
}

// The view borrows the text's memory, so the text must stay alive and unchanged while the view is
// in use.
crypto::ByteView as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Covers the whole capacity, not just the current size. clear() by itself would only reset the
// size and leave the bytes in the allocation.
void wipe_vector(std::vector<std::uint8_t>& buffer) {
  crypto::wipe(std::span<std::uint8_t>(buffer.data(), buffer.capacity()));
  buffer.clear();
}

// Layout: the purpose label, a zero byte, the length-prefixed resource name, a 32-bit count, then
// a length-prefixed key and value for each entry. A "user_id" of 42 adds 4 + 7 + 4 + 2 = 17 bytes.
// Keys that are missing or null are skipped and not counted. With no entry at all the result is an
// empty optional, not a part with a count of 0.
ExtendedResult<std::optional<SensitivePart>> build_sensitive_part(std::string_view resource,
                                                                  const json::Object& record,
                                                                  std::span<const std::string_view> keys) {
  // Sorting and dropping duplicates makes the bytes depend on the set of keys alone, so a caller
  // may pass them in any order and a repeated key is written once.
  std::vector<std::string_view> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

  std::vector<std::uint8_t> buffer;
  buffer.reserve(256);
  // Declared after the buffer, so it is destroyed first and wipes memory the vector still owns.
  // This covers every early return, including those hidden in the QV_TRY macros, and also
  // exceptions.
  struct Wiper {
    std::vector<std::uint8_t>& b;
    bool keep = false;
    ~Wiper() {
      if (!keep) wipe_vector(b);
    }
  } wiper{buffer};

  buffer.insert(buffer.end(), kSensitivePurposeLabel.begin(), kSensitivePurposeLabel.end());
  buffer.push_back(0);
  QV_TRY_VOID(append_u32_prefixed(buffer, as_bytes(resource)));
  // The count is known only after the loop, so four zero bytes hold its place. An index is kept
  // and not a pointer, because the buffer may move as it grows.
  const std::size_t count_at = buffer.size();
  append_u32(buffer, 0);

  std::uint64_t count = 0;
  // One text for every value in turn, wiped after each.
  std::string scratch;
  for (std::string_view key : sorted) {
    const json::Value* value = record.find(key);
    if (value == nullptr || value->is_null()) continue;
    auto appended = write_private_canonical(*value, kSensitivePartMaxBytes, scratch);
    // Each step runs only if the one before succeeded, and the error is returned after the scratch
    // text is wiped. Returning straight from a failed step would skip that wipe.
    if (appended) appended = append_u32_prefixed(buffer, as_bytes(key));
    if (appended) appended = append_u32_prefixed(buffer, as_bytes(scratch));
    crypto::wipe_allocation(scratch);
    if (!appended) return std::unexpected(appended.error());
    if (++count > std::numeric_limits<std::uint32_t>::max()) return too_large();
  }
  if (count == 0) return std::optional<SensitivePart>{};
  const auto n = static_cast<std::uint32_t>(count);
  // Must match the byte order of append_u32, which wrote the placeholder.
  buffer[count_at] = static_cast<std::uint8_t>(n >> 24);
  buffer[count_at + 1] = static_cast<std::uint8_t>(n >> 16);
  buffer[count_at + 2] = static_cast<std::uint8_t>(n >> 8);
  buffer[count_at + 3] = static_cast<std::uint8_t>(n);
  // From here the bytes belong to the returned SensitivePart, so the guard must leave them alone.
  wiper.keep = true;
  return std::optional<SensitivePart>{SensitivePart(std::move(buffer))};
}

// The JSON type follows the stored alternative, so a count of 0, a flag of false, the decimal "0"
// and no value give four different texts and thus different hashes. The last branch takes a
// boolean for granted; another alternative added to the variant would make std::get throw there.
void write_value(json::Writer& w, const ExtendedValue& value) {
  if (std::holds_alternative<std::monostate>(value)) {
    w.null();
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    w.string(*text);
  } else if (const auto* count = std::get_if<std::int64_t>(&value)) {
    w.integer(*count);
  } else {
    w.boolean(std::get<bool>(value));
  }
}

// The key is written even without a value, so the document has the same members for each row of a
// kind.
void write_optional(json::Writer& w, std::string_view name, const std::optional<std::string>& text) {
  w.key(name);
  if (text) {
    w.string(*text);
  } else {
    w.null();
  }
}

}  // namespace

// ---- SensitivePart -----------------------------------------------------------------

SensitivePart& SensitivePart::operator=(const SensitivePart& other) {
  // Self-assignment has to be caught, since clear() would destroy the very bytes to be copied. The
  // old bytes are wiped before the copy, because the vector might otherwise free or only partly
  // overwrite them.
  if (this != &other) {
    clear();
    bytes_ = other.bytes_;
  }
  return *this;
}

// The target's old bytes are wiped before its storage is replaced. The source is cleared
// afterwards because a moved-from vector has no guaranteed content, and this leaves it empty for
// certain.
SensitivePart& SensitivePart::operator=(SensitivePart&& other) noexcept {
  if (this != &other) {
    clear();
    bytes_ = std::move(other.bytes_);
    other.clear();
  }
  return *this;
}

void SensitivePart::clear() noexcept {
  crypto::wipe(std::span<std::uint8_t>(bytes_.data(), bytes_.capacity()));
  bytes_.clear();
}

// Values carry no names; they match the kind's field table by position, so kind and fields must
// belong together. A null result means there is no such column, whereas a column without a value
// gives a pointer to an empty alternative. The pointer is into this record and ends with it.
const ExtendedValue* ExtendedCatalogRecord::field(std::string_view column) const {
  const auto& spec = extended_catalog_kind(kind);
  for (std::size_t i = 0; i < spec.fields.size() && i < fields.size(); ++i) {
    if (spec.fields[i].column == column) return &fields[i];
  }
  return nullptr;
}

// ---- Kinds -------------------------------------------------------------------------

std::span<const ExtendedKindSpec> extended_catalog_kinds() noexcept { return kKinds; }

// Matches the resource name exactly. The pointer is into a constant table, so it stays valid for
// the whole run; callers must handle null for an unknown name.
const ExtendedKindSpec* find_extended_catalog_kind(std::string_view resource) noexcept {
  for (const auto& kind : kKinds) {
    if (kind.resource == resource) return &kind;
  }
  return nullptr;
}

// There is no range check: the argument must be one of the declared kinds, not an arbitrary
// integer cast to the enum.
const ExtendedKindSpec& extended_catalog_kind(ExtendedCatalogKind kind) noexcept {
  return kKinds[static_cast<std::size_t>(kind)];
}

// ---- Shared steps -------------------------------------------------------------------

ExtendedResult<const json::Object*> require_catalog_record_object(const json::Value& record) {
  // Size is checked before shape, so an oversized array reports ResponseTooLarge and not
  // InvalidResponse. The pointer returned below borrows from the record, which has to outlive it.
  sync::RecordTooLargeCounter counter;
  if (!sync::write_json_capped_via_ref(record, counter)) return too_large();
  if (!record.is_object()) return invalid();
  return &record.as_object();
}

// Stops at the first failed step and names it through failed_at when the caller passes one; on
// success failed_at is left untouched. The order of the checks therefore decides which step is
// reported for a record with several faults.
ExtendedResult<ExtendedCatalogHeader> split_extended_catalog_header(std::string_view resource,
                                                                   const json::Object& record,
                                                                   std::string_view shop_id,
                                                                   std::span<const std::string_view> sensitive_keys,
                                                                   HeaderStep* failed_at) {
  auto fail = [&](HeaderStep step, SyncErrorCode code) -> std::unexpected<SyncErrorCode> {
    if (failed_at != nullptr) *failed_at = step;
    return std::unexpected(code);
  };
  // Checks the caller's own shop id before looking at the record, so a bad argument is not blamed
  // on the data.
  if (!sync::check_positive_id_text(shop_id)) return fail(HeaderStep::ExpectedShop, SyncErrorCode::InvalidShopId);
  // A record without a shop id is accepted and takes the expected one. One that names a different
  // shop, or an id that can't be read, is refused, so a row never gets filed under a shop its
  // record contradicts.
  if (const json::Value* member = record.find("shop_id"); member != nullptr && !member->is_null()) {
    const auto text = sync::json_id_text(member);
    if (!text || *text != shop_id) return fail(HeaderStep::ShopId, SyncErrorCode::InvalidShopId);
  }
  ExtendedCatalogHeader header;
  header.shop_id = std::string(shop_id);
  auto id = sync::read_json_required_id_text(record, "id");
  if (!id) return fail(HeaderStep::Id, SyncErrorCode::InvalidResponse);
  header.id = std::move(*id);
  auto created = sync::read_json_optional_timestamp_loose(record, "created_at");
  if (!created) return fail(HeaderStep::CreatedAt, SyncErrorCode::InvalidResponse);
  header.remote_created_at = std::move(*created);
  auto updated = sync::read_json_optional_timestamp_loose(record, "updated_at");
  // Two levels are tested: the outer result fails when the timestamp can't be read, the inner
  // optional is empty when it is missing. Only this timestamp is required; the creation and
  // deletion times may be absent.
  if (!updated || !*updated) return fail(HeaderStep::UpdatedAt, SyncErrorCode::InvalidResponse);
  header.remote_updated_at = std::move(**updated);
  auto deleted = sync::read_json_optional_timestamp_loose(record, "deleted_at");
  if (!deleted) return fail(HeaderStep::DeletedAt, SyncErrorCode::InvalidResponse);
  header.deleted_at = std::move(*deleted);
  // Built last, so sensitive values are not copied out of a record whose id or timestamps already
  // failed.
  auto part = build_sensitive_part(resource, record, sensitive_keys);
  if (!part) return fail(HeaderStep::Sensitive, part.error());
  header.sensitive = std::move(*part);
  // Kept as a flag of its own, so that the fact can outlast the part, which is dropped for shops
  // that do not mirror back-office values.
  header.has_sensitive_part = header.sensitive.has_value();
  return header;
}

// The value is looked up once, but the id and timestamp readers take the record and key and do
// their own lookup. A field's limit is used only by the text and JSON readers.
ExtendedResult<ExtendedValue> read_extended_field(const json::Object& record, const ExtendedField& field) {
  const json::Value* v = record.find(field.wire_key);
  switch (field.reader) {
    case R::Text: return read_text(v, field.limit, false, false);
    case R::RequiredText: return read_text(v, field.limit, true, false);
    case R::RequiredNonEmptyText: {
      QV_TRY(ExtendedValue text, read_text(v, field.limit, true, false));
      // std::get can't throw here: a required read has either returned a string or already failed.
      if (std::get<std::string>(text).empty()) return invalid();
      return text;
    }
    case R::PlainText: return read_text(v, field.limit, false, true);
    case R::RequiredPlainText: return read_text(v, field.limit, true, true);
    case R::MediaReference:
    case R::RequiredMediaReference: {
      // The bound comes from the shared reader, not from field.limit, which is why the media
      // entries in the tables give no limit.
      QV_TRY(std::optional<std::string> text, sync::json_bounded_text(v));
      if (!text && field.reader == R::RequiredMediaReference) return invalid();
      return from_optional(std::move(text));
    }
    case R::JsonObject: return read_json(v, true, false, field.limit, false);
    case R::JsonArray: return read_json(v, false, true, field.limit, false);
    case R::JsonEither: return read_json(v, true, true, field.limit, false);
    case R::RequiredJsonArray: return read_json(v, false, true, field.limit, true);
    case R::Count:
    case R::OptionalCount: {
      if (v == nullptr || v->is_null()) {
        return field.reader == R::Count ? ExtendedValue{std::int64_t{0}} : ExtendedValue{};
      }
      QV_TRY(std::int64_t count, catalog_integer(*v));
      return ExtendedValue{count};
    }
    case R::Flag: return read_flag(v);
    // Anything but null counts as present, so "", 0, false and an empty object all give true.
    case R::Presence: return ExtendedValue{v != nullptr && !v->is_null()};
    case R::OptionalId: {
      QV_TRY(std::optional<std::string> id, sync::read_json_optional_id_text(record, field.wire_key));
      if (!id) return ExtendedValue{};
      return ExtendedValue{canonical_reference(std::move(*id))};
    }
    case R::RequiredId: {
      QV_TRY(std::string id, sync::read_json_required_id_text(record, field.wire_key));
      return ExtendedValue{canonical_reference(std::move(id))};
    }
    case R::Timestamp: {
      QV_TRY(std::optional<std::string> at, sync::read_json_optional_timestamp_loose(record, field.wire_key));
      return from_optional(std::move(at));
    }
    case R::DecimalOrZero: return read_decimal(v, false, true);
    case R::OptionalDecimal: return read_decimal(v, false, false);
    case R::OptionalSignedDecimal: return read_decimal(v, true, false);
  }
  // Reached only when the reader holds a value that no case names; the record is then refused and
  // no empty value is stored.
  return invalid();
}

// The hash document: the header's "id", "shop_id", "remote_created_at",
// "remote_updated_at" and "deleted_at", then every column under its own
// name in table order; texts, canonical JSON and decimals as strings,
// counts as integers, flags as booleans, none as null. Sealed values never
// enter it, so a change of a back-office-only value alone keeps the hash.
ExtendedResult<std::string> hash_extended_catalog_row(const ExtendedCatalogHeader& header,
                                                      std::span<const ExtendedField> columns,
                                                      std::span<const ExtendedValue> values) {
  // Names and values are paired by index, so unequal lengths would hash values under wrong names
  // or read past the end.
  if (columns.size() != values.size()) return invalid();
  json::Writer w;
  w.begin_object();
  w.member("id", header.id);
  w.member("shop_id", header.shop_id);
  write_optional(w, "remote_created_at", header.remote_created_at);
  w.member("remote_updated_at", header.remote_updated_at);
  write_optional(w, "deleted_at", header.deleted_at);
  // The digest covers the written text, so renaming, adding or reordering a column in a table
  // changes the hash of rows whose data stayed the same.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    w.key(columns[i].column);
    write_value(w, values[i]);
  }
  w.end_object();
  QV_TRY(const crypto::Sha256Digest digest, sync::sha256_of_string(w.take()));
  return sync::hex_lower_32(digest);
}

// An unknown resource gives InvalidRequest, which tells a wrong call apart from a bad record.
ExtendedResult<ExtendedCatalogRecord> normalize_extended_catalog_record(std::string_view resource,
                                                                      const json::Value& record,
                                                                      std::string_view shop_id) {
  const ExtendedKindSpec* spec = find_extended_catalog_kind(resource);
  if (spec == nullptr) return std::unexpected(SyncErrorCode::InvalidRequest);
  if (spec->kind == ExtendedCatalogKind::ProductArticles) {
    auto article = normalize_product_article_record(record, shop_id);
    // The article's error says more than its code; this interface passes on only the code.
    if (!article) return std::unexpected(article.error().code);
    return std::move(*article);
  }
  QV_TRY(const json::Object* object, require_catalog_record_object(record));
  ExtendedCatalogRecord row;
  row.kind = spec->kind;
  QV_TRY(row.header, split_extended_catalog_header(spec->resource, *object, shop_id, spec->sensitive_keys));

  // Sized up front because columns may be read out of order and each must land at its table index.
  row.fields.resize(spec->fields.size());
  std::vector<bool> done(spec->fields.size(), false);
  auto read_one = [&](std::size_t i) -> ExtendedResult<void> {
    const ExtendedField& field = spec->fields[i];
    QV_TRY(row.fields[i], read_extended_field(*object, field));
    // A column with an accepted list must hold one of its texts. A missing value fails here too,
    // even if its reader had let it through.
    if (!field.allowed.empty()) {
      const auto* text = std::get_if<std::string>(&row.fields[i]);
      if (text == nullptr || std::find(field.allowed.begin(), field.allowed.end(), *text) == field.allowed.end()) {
        return invalid();
      }
    }
    done[i] = true;
    return {};
  };
  // Marks what it reads as done, so the pass after it skips those columns and takes the rest in
  // table order. A key listed here that no column uses has no effect.
  for (std::string_view key : spec->read_first) {
    for (std::size_t i = 0; i < spec->fields.size(); ++i) {
      if (spec->fields[i].wire_key == key && !done[i]) QV_TRY_VOID(read_one(i));
    }
  }
  for (std::size_t i = 0; i < spec->fields.size(); ++i) {
    if (!done[i]) QV_TRY_VOID(read_one(i));
  }
  // Must come after every header member and column is filled in, since the hash covers them all.
  QV_TRY(row.header.payload_hash, hash_extended_catalog_row(row.header, spec->fields, row.fields));
  return row;
}

}  // namespace qv::catalog
