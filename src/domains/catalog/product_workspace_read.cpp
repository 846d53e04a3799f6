/*
 * Builds one JSON document describing a product and the synced resources attached to it, all read
 * from the local database. The read checks the request, opens a transaction, looks the product up,
 * loads each resource's checkpoint state and then writes one section per entry of kSections. That
 * table joins a section's JSON name, checkpoint resource, SQL, row limit and row writer, so the
 * reading code is the same for each section. A failed product lookup or checkpoint read fails the
 * whole call, whereas a failed row read only turns its own section into an error with no items.
 */
#include "domains/catalog/product_workspace_read.h"

#include <array>
#include <cstdint>
#include <utility>

#include "contract/sync_error.h"
#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"
#include "storage/access_guards.h"
#include "storage/row_readers.h"

namespace qv::catalog {
namespace {

using storage::Database;
using storage::Row;

// Limits count bytes, not characters, and are inclusive: an account id of 512 bytes passes and one
// of 513 is refused.
constexpr std::size_t kMaxAccountIdBytes = 512;
// Applies to the shop id and to the product id alike.
constexpr std::size_t kMaxScopedIdBytes = 128;

// A tombstoned product yields no row, so the caller can't tell it from one that was never stored;
// both end in a null workspace.
constexpr std::string_view kProductLookupSql =
    "SELECT 1 FROM product_projections"
    " WHERE account_id = ? AND shop_id = ? AND id = ? AND deleted_at IS NULL LIMIT 1";
// read_resource_section_state reads these two columns by position, so their order matters.
constexpr std::string_view kSectionStateSql =
    "SELECT last_success_at, error_code FROM sync_checkpoints"
    " WHERE account_id = ? AND shop_id = ? AND resource = ? LIMIT 1";

// A macro rather than a constant because adjacent string literals join at compile time. Its
// placeholders are bound as account, shop, product; an items statement adds a fourth for the
// LIMIT. Cross-sells spell the filter out because their join needs qualified column names, and
// subscription prices because they keep tombstoned rows.
#define QV_LIVE_ROWS " WHERE account_id = ? AND shop_id = ? AND product_id = ? AND deleted_at IS NULL"

// Writes one decoded row as an item object; a column that cannot be read
// fails the section.
using WriteItem = std::expected<void, SyncErrorCode> (*)(json::Writer&, const Row&);

// The two statements of a section must select the same set of rows: write_section compares the
// total of one with the items of the other to decide hasMore, so a filter changed in one has to
// change in the other.
struct Section {
  std::string_view member;
  // The key looked up in sync_checkpoints, which is separate from the JSON name in `member`.
  std::string_view resource;
  std::string_view count_sql;
  // Takes four parameters, the last being `cap`; count_sql takes only the first three.
  std::string_view items_sql;
  std::int64_t cap;
  WriteItem write_item;
  // The virtual inventory's count statement also sums its four flags.
  bool inventory_counts = false;
};

// ------------------------------------------------------------ item writers
// Each reads its columns by position in the order its statement selects
// them and writes the member beside the read, so a bad column stops the row.

std::expected<void, SyncErrorCode> text(json::Writer& w, const Row& row, int i,
                                        std::string_view name) {
  // The view is passed to the writer at once, before the statement steps to another row.
  QV_TRY(const std::string_view value, storage::row_text_view(row, i));
  w.member(name, value);
  return {};
}
std::expected<void, SyncErrorCode> optional_text(json::Writer& w, const Row& row, int i,
                                                 std::string_view name) {
  // For columns that may be NULL. How an empty optional appears in the JSON is left to
  // optional_member.
  QV_TRY(const std::optional<std::string_view> value, storage::row_optional_text_view(row, i));
  w.optional_member(name, value);
  return {};
}
std::expected<void, SyncErrorCode> flag(json::Writer& w, const Row& row, int i,
                                        std::string_view name) {
  // Also reads the 0 or 1 that CASE expressions compute in the statements, not just stored flag
  // columns.
  QV_TRY(const bool value, storage::row_flag(row, i));
  w.member(name, value);
  return {};
}
std::expected<void, SyncErrorCode> count(json::Writer& w, const Row& row, int i,
                                         std::string_view name) {
  // Used for any unsigned number, so sizes, dimensions and sort orders pass through here as well.
  QV_TRY(const std::uint64_t value, storage::row_unsigned(row, i));
  w.member(name, value);
  return {};
}

// Column order is the contract with write_article: inserting a column shifts the index of each one
// after it. A faqs_json of NULL or '[]' gives 0, and one with an entry gives 1; malformed JSON
// makes json_array_length raise an error, which fails the section. structures_json is compared as
// exact text instead. The closing id breaks ties, so the LIMIT cuts at the same place on each read
// of the same data.
constexpr std::string_view kArticleItemsSql =
    "SELECT id, is_published, is_private, content_available, slug, title, page_title,"
    " description, image_reference, power, like_count, comments_count, new_comments_count,"
    " view_count, language,"
    " CASE WHEN faqs_json IS NULL OR json_array_length(faqs_json) = 0 THEN 0 ELSE 1 END,"
    " CASE WHEN structures_json IS NULL OR structures_json IN ('{}', '[]', 'null')"
    " THEN 0 ELSE 1 END,"
    " scheduled_at, remote_updated_at, last_synced_at"
    " FROM product_article_projections" QV_LIVE_ROWS
    " ORDER BY language COLLATE NOCASE, remote_updated_at DESC, id LIMIT ?";
// An early return leaves the object open in the writer. That is harmless only because
// read_section_rows discards its writer on failure; the other row writers rely on this too.
std::expected<void, SyncErrorCode> write_article(json::Writer& w, const Row& row) {
  w.begin_object();
  QV_TRY_VOID(text(w, row, 0, "id"));
  QV_TRY_VOID(flag(w, row, 1, "isPublished"));
  QV_TRY_VOID(flag(w, row, 2, "isPrivate"));
  QV_TRY_VOID(flag(w, row, 3, "contentAvailable"));
  QV_TRY_VOID(optional_text(w, row, 4, "slug"));
  QV_TRY_VOID(optional_text(w, row, 5, "title"));
  QV_TRY_VOID(optional_text(w, row, 6, "pageTitle"));
  QV_TRY_VOID(optional_text(w, row, 7, "description"));
  QV_TRY_VOID(optional_text(w, row, 8, "imageReference"));
  QV_TRY_VOID(count(w, row, 9, "power"));
  QV_TRY_VOID(count(w, row, 10, "likeCount"));
  QV_TRY_VOID(count(w, row, 11, "commentsCount"));
  QV_TRY_VOID(count(w, row, 12, "newCommentsCount"));
  QV_TRY_VOID(count(w, row, 13, "viewCount"));
  QV_TRY_VOID(optional_text(w, row, 14, "language"));
  QV_TRY_VOID(flag(w, row, 15, "hasFaqs"));
  QV_TRY_VOID(flag(w, row, 16, "hasStructuredData"));
  QV_TRY_VOID(optional_text(w, row, 17, "scheduledAt"));
  QV_TRY_VOID(text(w, row, 18, "remoteUpdatedAt"));
  QV_TRY_VOID(text(w, row, 19, "lastSyncedAt"));
  w.end_object();
  return {};
}

// COALESCE puts a NULL variant or vendor level with an empty one, ahead of any real id, so prices
// not tied to a variant come first.
constexpr std::string_view kExtraPriceItemsSql =
    "SELECT id, variant_id, vendor_id, vendor_product_id, pricing_id, minimum_quantity_decimal,"
    " price_decimal, commission_decimal, discount_decimal, discount_starts_at, discount_ends_at,"
    " remote_updated_at, last_synced_at"
    " FROM product_extra_pricing_projections" QV_LIVE_ROWS
    " ORDER BY COALESCE(variant_id, ''), COALESCE(vendor_id, ''), id LIMIT ?";
// The decimals are read as text and written as JSON strings, so their digits never pass through a
// double and can't be rounded.
std::expected<void, SyncErrorCode> write_extra_price(json::Writer& w, const Row& row) {
  w.begin_object();
  QV_TRY_VOID(text(w, row, 0, "id"));
  QV_TRY_VOID(optional_text(w, row, 1, "variantId"));
  QV_TRY_VOID(optional_text(w, row, 2, "vendorId"));
  QV_TRY_VOID(optional_text(w, row, 3, "vendorProductId"));
  QV_TRY_VOID(optional_text(w, row, 4, "pricingId"));
  QV_TRY_VOID(text(w, row, 5, "minimumQuantityDecimal"));
  QV_TRY_VOID(text(w, row, 6, "priceDecimal"));
  QV_TRY_VOID(text(w, row, 7, "commissionDecimal"));
  QV_TRY_VOID(text(w, row, 8, "discountDecimal"));
  QV_TRY_VOID(optional_text(w, row, 9, "discountStartsAt"));
  QV_TRY_VOID(optional_text(w, row, 10, "discountEndsAt"));
  QV_TRY_VOID(text(w, row, 11, "remoteUpdatedAt"));
  QV_TRY_VOID(text(w, row, 12, "lastSyncedAt"));
  w.end_object();
  return {};
}

// The test on target.deleted_at belongs in the ON clause. With a tombstoned target the join then
// finds nothing, the cross-sell is still listed with NULL title, image and state, and the CASE
// gives 0. Moved to WHERE, the same test would drop that row while the count statement still
// counted it.
constexpr std::string_view kCrossSellItemsSql =
    "SELECT cross_sell.id, cross_sell.target_product_id, cross_sell.discount_percent_decimal,"
    " cross_sell.message, cross_sell.action_code, target.title, target.image_url, target.state,"
    " CASE WHEN target.id IS NULL THEN 0 ELSE 1 END,"
    " cross_sell.remote_updated_at, cross_sell.last_synced_at"
    " FROM product_cross_sell_projections cross_sell"
    " LEFT JOIN product_projections target"
    " ON target.account_id = cross_sell.account_id AND target.shop_id = cross_sell.shop_id"
    " AND target.id = cross_sell.target_product_id AND target.deleted_at IS NULL"
    " WHERE cross_sell.account_id = ? AND cross_sell.shop_id = ?"
    " AND cross_sell.product_id = ? AND cross_sell.deleted_at IS NULL"
    " ORDER BY cross_sell.remote_updated_at DESC, cross_sell.id LIMIT ?";
// targetAvailable is the member that tells a missing or tombstoned target from a live one whose
// optional details happen to be NULL.
std::expected<void, SyncErrorCode> write_cross_sell(json::Writer& w, const Row& row) {
  w.begin_object();
  QV_TRY_VOID(text(w, row, 0, "id"));
  QV_TRY_VOID(text(w, row, 1, "targetProductId"));
  QV_TRY_VOID(text(w, row, 2, "discountPercentDecimal"));
  QV_TRY_VOID(optional_text(w, row, 3, "message"));
  QV_TRY_VOID(text(w, row, 4, "actionCode"));
  QV_TRY_VOID(optional_text(w, row, 5, "targetTitle"));
  QV_TRY_VOID(optional_text(w, row, 6, "targetImageReference"));
  QV_TRY_VOID(optional_text(w, row, 7, "targetState"));
  QV_TRY_VOID(flag(w, row, 8, "targetAvailable"));
  QV_TRY_VOID(text(w, row, 9, "remoteUpdatedAt"));
  QV_TRY_VOID(text(w, row, 10, "lastSyncedAt"));
  w.end_object();
  return {};
}

// Only the has_deliverable_data flag is selected, so an item's deliverable content doesn't enter
// the document through this statement.
constexpr std::string_view kVirtualItemsSql =
    "SELECT id, variant_id, status_code, has_basket_assignment, has_buyer_assignment,"
    " has_deliverable_data, reserved_at, remote_updated_at, last_synced_at"
    " FROM virtual_item_projections" QV_LIVE_ROWS
    " ORDER BY status_code COLLATE NOCASE, COALESCE(variant_id, ''), id LIMIT ?";
std::expected<void, SyncErrorCode> write_virtual_item(json::Writer& w, const Row& row) {
  w.begin_object();
  QV_TRY_VOID(text(w, row, 0, "id"));
  QV_TRY_VOID(optional_text(w, row, 1, "variantId"));
  QV_TRY_VOID(text(w, row, 2, "statusCode"));
  QV_TRY_VOID(flag(w, row, 3, "hasBasketAssignment"));
  QV_TRY_VOID(flag(w, row, 4, "hasBuyerAssignment"));
  QV_TRY_VOID(flag(w, row, 5, "hasDeliverableData"));
  QV_TRY_VOID(optional_text(w, row, 6, "reservedAt"));
  QV_TRY_VOID(text(w, row, 7, "remoteUpdatedAt"));
  QV_TRY_VOID(text(w, row, 8, "lastSyncedAt"));
  w.end_object();
  return {};
}

// Tombstoned subscription prices are listed too, after the live ones: the
// page shows a price that was withdrawn rather than letting it vanish.
constexpr std::string_view kSubscriptionPriceItemsSql =
    "SELECT id, is_enabled, title, description, sku, price_decimal, currency, period_code,"
    " gateway_code, deleted_at, remote_updated_at, last_synced_at"
    " FROM subscription_price_projections"
    " WHERE account_id = ? AND shop_id = ? AND product_id = ?"
    " ORDER BY (deleted_at IS NULL) DESC, is_enabled DESC, title COLLATE NOCASE, id LIMIT ?";
// deletedAt is what separates a withdrawn price from a live one here, since this section lists
// both and its total counts both.
std::expected<void, SyncErrorCode> write_subscription_price(json::Writer& w, const Row& row) {
  w.begin_object();
  QV_TRY_VOID(text(w, row, 0, "id"));
  QV_TRY_VOID(flag(w, row, 1, "isEnabled"));
  QV_TRY_VOID(text(w, row, 2, "title"));
  QV_TRY_VOID(optional_text(w, row, 3, "description"));
  QV_TRY_VOID(optional_text(w, row, 4, "sku"));
  QV_TRY_VOID(optional_text(w, row, 5, "priceDecimal"));
  QV_TRY_VOID(text(w, row, 6, "currency"));
  QV_TRY_VOID(text(w, row, 7, "periodCode"));
  QV_TRY_VOID(text(w, row, 8, "gatewayCode"));
  QV_TRY_VOID(optional_text(w, row, 9, "deletedAt"));
  QV_TRY_VOID(text(w, row, 10, "remoteUpdatedAt"));
  QV_TRY_VOID(text(w, row, 11, "lastSyncedAt"));
  w.end_object();
  return {};
}

// Available contents sort first, so when there are more rows than the cap, the unavailable ones
// are cut before them.
constexpr std::string_view kMembershipContentItemsSql =
    "SELECT id, is_available, title, description, should_mail, is_queued, email_count,"
    " view_count, click_count, download_count, rating_count, rating_decimal,"
    " remote_updated_at, last_synced_at"
    " FROM product_content_projections" QV_LIVE_ROWS
    " ORDER BY is_available DESC, remote_updated_at DESC, id LIMIT ?";
std::expected<void, SyncErrorCode> write_membership_content(json::Writer& w, const Row& row) {
  w.begin_object();
  QV_TRY_VOID(text(w, row, 0, "id"));
  QV_TRY_VOID(flag(w, row, 1, "isAvailable"));
  QV_TRY_VOID(text(w, row, 2, "title"));
  QV_TRY_VOID(optional_text(w, row, 3, "description"));
  QV_TRY_VOID(flag(w, row, 4, "shouldMail"));
  QV_TRY_VOID(flag(w, row, 5, "isQueued"));
  QV_TRY_VOID(count(w, row, 6, "emailCount"));
  QV_TRY_VOID(count(w, row, 7, "viewCount"));
  QV_TRY_VOID(count(w, row, 8, "clickCount"));
  QV_TRY_VOID(count(w, row, 9, "downloadCount"));
  QV_TRY_VOID(count(w, row, 10, "ratingCount"));
  QV_TRY_VOID(text(w, row, 11, "ratingDecimal"));
  QV_TRY_VOID(text(w, row, 12, "remoteUpdatedAt"));
  QV_TRY_VOID(text(w, row, 13, "lastSyncedAt"));
  w.end_object();
  return {};
}

// sort_order alone may repeat between images; id then settles their order.
constexpr std::string_view kImageItemsSql =
    "SELECT id, variant_id, path_reference, sort_order, size_bytes, width, height, alt_text,"
    " remote_created_at, remote_updated_at, last_synced_at"
    " FROM product_image_projections" QV_LIVE_ROWS " ORDER BY sort_order, id LIMIT ?";
std::expected<void, SyncErrorCode> write_image(json::Writer& w, const Row& row) {
  w.begin_object();
  QV_TRY_VOID(text(w, row, 0, "id"));
  QV_TRY_VOID(optional_text(w, row, 1, "variantId"));
  QV_TRY_VOID(text(w, row, 2, "pathReference"));
  QV_TRY_VOID(count(w, row, 3, "sortOrder"));
  QV_TRY_VOID(count(w, row, 4, "sizeBytes"));
  QV_TRY_VOID(count(w, row, 5, "width"));
  QV_TRY_VOID(count(w, row, 6, "height"));
  QV_TRY_VOID(optional_text(w, row, 7, "altText"));
  QV_TRY_VOID(optional_text(w, row, 8, "remoteCreatedAt"));
  QV_TRY_VOID(text(w, row, 9, "remoteUpdatedAt"));
  QV_TRY_VOID(text(w, row, 10, "lastSyncedAt"));
  w.end_object();
  return {};
}

constexpr std::string_view kVideoItemsSql =
    "SELECT id, variant_id, path_reference, thumbnail_reference, sort_order, size_bytes,"
    " is_flagged, remote_created_at, remote_updated_at, last_synced_at"
    " FROM product_video_projections" QV_LIVE_ROWS " ORDER BY sort_order, id LIMIT ?";
std::expected<void, SyncErrorCode> write_video(json::Writer& w, const Row& row) {
  w.begin_object();
  QV_TRY_VOID(text(w, row, 0, "id"));
  QV_TRY_VOID(optional_text(w, row, 1, "variantId"));
  QV_TRY_VOID(text(w, row, 2, "pathReference"));
  QV_TRY_VOID(optional_text(w, row, 3, "thumbnailReference"));
  QV_TRY_VOID(count(w, row, 4, "sortOrder"));
  QV_TRY_VOID(count(w, row, 5, "sizeBytes"));
  QV_TRY_VOID(flag(w, row, 6, "isFlagged"));
  QV_TRY_VOID(optional_text(w, row, 7, "remoteCreatedAt"));
  QV_TRY_VOID(text(w, row, 8, "remoteUpdatedAt"));
  QV_TRY_VOID(text(w, row, 9, "lastSyncedAt"));
  w.end_object();
  return {};
}

constexpr std::string_view kRatingItemsSql =
    "SELECT id, name, value_sum, score_count, remote_updated_at, last_synced_at"
    " FROM product_rating_projections" QV_LIVE_ROWS " ORDER BY id LIMIT ?";
// The sum and the count go out as stored. No average is worked out here, so a rating with a
// scoreCount of 0 needs no special case.
std::expected<void, SyncErrorCode> write_rating(json::Writer& w, const Row& row) {
  w.begin_object();
  QV_TRY_VOID(text(w, row, 0, "id"));
  QV_TRY_VOID(text(w, row, 1, "name"));
  QV_TRY_VOID(count(w, row, 2, "valueSum"));
  QV_TRY_VOID(count(w, row, 3, "scoreCount"));
  QV_TRY_VOID(text(w, row, 4, "remoteUpdatedAt"));
  QV_TRY_VOID(text(w, row, 5, "lastSyncedAt"));
  w.end_object();
  return {};
}

// `table` has to be a string literal, because it is joined to its neighbours by literal
// concatenation.
#define QV_LIVE_COUNT(table) "SELECT COUNT(*) FROM " table QV_LIVE_ROWS

// The order here is the order of the members in the workspace object, and it also indexes the
// `states` array. Keep the array size equal to the number of entries: an extra entry doesn't
// compile, but a missing one leaves a blank Section whose write_item is null.
constexpr std::array<Section, 9> kSections{{
    {"articles", "product-articles", QV_LIVE_COUNT("product_article_projections"),
     kArticleItemsSql, 16, &write_article},
    {"extraPrices", "product-extra-pricings", QV_LIVE_COUNT("product_extra_pricing_projections"),
     kExtraPriceItemsSql, 256, &write_extra_price},
    {"crossSells", "product-cross-sells", QV_LIVE_COUNT("product_cross_sell_projections"),
     kCrossSellItemsSql, 32, &write_cross_sell},
    {"virtualInventory", "virtual-items",
     "SELECT COUNT(*), COALESCE(SUM(has_basket_assignment), 0),"
     " COALESCE(SUM(has_buyer_assignment), 0), COALESCE(SUM(has_deliverable_data), 0),"
     " COALESCE(SUM(CASE WHEN reserved_at IS NULL THEN 0 ELSE 1 END), 0)"
     " FROM virtual_item_projections" QV_LIVE_ROWS,
     kVirtualItemsSql, 256, &write_virtual_item, true},
    {"subscriptionPrices", "subscription-prices",
     "SELECT COUNT(*) FROM subscription_price_projections"
     " WHERE account_id = ? AND shop_id = ? AND product_id = ?",
     kSubscriptionPriceItemsSql, 64, &write_subscription_price},
    {"membershipContents", "product-contents", QV_LIVE_COUNT("product_content_projections"),
     kMembershipContentItemsSql, 64, &write_membership_content},
    {"images", "product-images", QV_LIVE_COUNT("product_image_projections"), kImageItemsSql, 256,
     &write_image},
    {"videos", "product-videos", QV_LIVE_COUNT("product_video_projections"), kVideoItemsSql, 16,
     &write_video},
    {"ratings", "product-ratings", QV_LIVE_COUNT("product_rating_projections"), kRatingItemsSql, 16,
     &write_rating},
}};

#undef QV_LIVE_COUNT
#undef QV_LIVE_ROWS

// Prepare, step, begin and commit failures all reach the caller as this one code.
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// What a ready section read: its counts and its items as JSON array text.
struct SectionRows {
  // Counts all matching rows and is not limited by the section's cap.
  std::uint64_t total = 0;
  // Filled from columns 1 to 4 of the count statement and written under kNames in write_section;
  // the three orders must stay in step. Stays zero for sections without inventory_counts.
  std::array<std::uint64_t, 4> inventory{};  // basket, buyer, deliverable, reserved
  // Number of rows actually written to `items`, at most the cap.
  std::size_t item_count = 0;
  std::string items;
};

// All or nothing: an error in the count, in a step or in a single column returns no rows at all,
// even if earlier items were fine.
std::expected<SectionRows, SyncErrorCode> read_section_rows(Database& db, const Section& section,
                                                            std::string_view account_id,
                                                            std::string_view shop_id,
                                                            std::string_view product_id) {
  SectionRows rows;
  {
    // The inner scope ends this statement's handle before the items statement is prepared.
    auto stmt = db.prepare_cached(section.count_sql);
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id, product_id);
    auto step = stmt->step();
    // COUNT(*) without GROUP BY returns one row even when nothing matches, so the absence of a row
    // is a failure and not an empty section.
    if (!step || *step != storage::StepResult::Row) return database_error();
    const Row row = stmt->row();
    QV_TRY(rows.total, storage::row_unsigned(row, 0));
    if (section.inventory_counts) {
      for (int i = 0; i < 4; ++i) {
        // Column 0 is the total, hence the shift by one. SUM over no rows is NULL, which the
        // statement's COALESCE turns into 0 so that this unsigned read works for an empty
        // inventory.
        QV_TRY(rows.inventory[static_cast<std::size_t>(i)], storage::row_unsigned(row, i + 1));
      }
    }
  }
  auto stmt = db.prepare_cached(section.items_sql);
  if (!stmt) return database_error();
  // The bind order follows the placeholders, with the cap last as the LIMIT.
  stmt->bind_all(account_id, shop_id, product_id, section.cap);
  // The items go to a writer of their own: a row that fails half-way leaves
  // nothing behind in the answer.
  json::Writer items;
  items.begin_array();
  for (;;) {
    auto step = stmt->step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    QV_TRY_VOID(section.write_item(items, stmt->row()));
    // Counted only after the row was written in full, so item_count matches the entries in the
    // array.
    ++rows.item_count;
  }
  items.end_array();
  rows.items = items.take();
  return rows;
}

// Returns nothing on purpose of its design: a row read that fails is reported inside the section,
// and the remaining sections are still written.
void write_section(json::Writer& w, const Section& section, const ResourceSectionState& state,
                   std::string_view account_id, std::string_view shop_id,
                   std::string_view product_id, Database& db) {
  SectionState shown = state.state;
  // Borrows from `state`, which the caller's array keeps alive until the document is finished.
  std::optional<std::string_view> error_code = state.error_code;
  std::optional<SectionRows> rows;
  // Rows are read only for a Ready section. In any other state the counts are 0 and the list is
  // empty, even if rows from an earlier sync are still stored.
  if (state.state == SectionState::Ready) {
    auto read = read_section_rows(db, section, account_id, shop_id, product_id);
    if (read) {
      rows = std::move(*read);
    } else {
      // Only the local copy changes, so latestSyncAt below still shows the last successful sync.
      // The code is Database whichever read failed.
      shown = SectionState::Error;
      error_code = sync::sync_error_code_name(SyncErrorCode::Database);
    }
  }
  w.key(section.member).begin_object();
  w.member("state", section_state_text(shown));
  w.optional_member("errorCode", error_code);
  w.member("total", rows ? rows->total : std::uint64_t{0});
  // With the articles cap of 16, a total of 20 gives 16 items and hasMore true; a total of exactly
  // 16 gives false.
  w.member("hasMore", rows ? rows->total > rows->item_count : false);
  w.optional_member("latestSyncAt", state.last_success_at);
  if (section.inventory_counts) {
    static constexpr std::array<std::string_view, 4> kNames{
        "basketAssignedCount", "buyerAssignedCount", "deliverableDataCount", "reservedCount"};
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      w.member(kNames[i], rows ? rows->inventory[i] : std::uint64_t{0});
    }
  }
  w.key("items");
  if (rows) {
    // The text is already encoded JSON, so it is inserted as it is; writing it as a string member
    // would quote and escape it.
    w.raw(rows->items);
  } else {
    // Keeps `items` an array in every state, so a reader needs no separate case for sections
    // without rows.
    w.begin_array().end_array();
  }
  w.end_object();
}

}  // namespace

// The switch has no default, which lets a compiler warn when a new state lacks a case. The return
// after it covers a value outside the enumerators.
std::string_view section_state_text(SectionState state) noexcept {
  switch (state) {
    case SectionState::Ready:
      return "ready";
    case SectionState::Unsynced:
      return "unsynced";
    case SectionState::Forbidden:
      return "forbidden";
    case SectionState::Error:
      return "error";
  }
  return "error";
}

// Derives the state from two columns. Success without a code is Ready, neither is Unsynced, a code
// after an earlier success is Error, and a code with no success stays Unsynced. The forbidden mark
// overrides all of these.
std::expected<ResourceSectionState, SyncErrorCode> read_resource_section_state(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view resource) {
  auto stmt = db.prepare_cached(kSectionStateSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id, resource);
  auto step = stmt->step();
  if (!step) return database_error();
  ResourceSectionState result;
  // No checkpoint row is not an error; the result keeps the defaults of its type.
  if (*step == storage::StepResult::Done) return result;
  const Row row = stmt->row();
  QV_TRY(const std::optional<std::string_view> success, storage::row_optional_text_view(row, 0));
  QV_TRY(const std::optional<std::string_view> code, storage::row_optional_text_view(row, 1));
  // A time made only of blanks counts as no success. The stored text is copied untrimmed, since
  // the view belongs to the row and the result outlives it.
  if (success && !text::trim(*success).empty()) result.last_success_at = std::string(*success);
  if (!code) {
    result.state = result.last_success_at ? SectionState::Ready : SectionState::Unsynced;
    return result;
  }
  // Compared byte for byte: a mark with stray blanks was not written by the
  // forbidden purge and is treated as an unknown code.
  if (*code == storage::forbidden_checkpoint_mark()) {
    result.state = SectionState::Forbidden;
    result.error_code = std::string(*code);
    // Clears the time set above, so a forbidden section shows no earlier sync.
    result.last_success_at.reset();
    return result;
  }
  result.error_code = std::string(sync::canonical_sync_error_code(*code));
  // The code is kept in both cases, so a resource whose first sync failed appears as unsynced
  // together with its errorCode.
  result.state = result.last_success_at ? SectionState::Error : SectionState::Unsynced;
  return result;
}

// Refuses a value instead of repairing it: "42" passes, while " 42" differs from its trimmed form
// and gives InvalidRequest. Callers can therefore bind and echo the text exactly as given.
std::expected<void, SyncErrorCode> validate_request_text(std::string_view value,
                                                         std::size_t max_bytes) noexcept {
  if (value.empty() || value.size() > max_bytes || text::trim(value) != value ||
      text::has_control(value)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

std::expected<void, SyncErrorCode> validate_request_texts(std::string_view account_id,
                                                          std::string_view shop_id,
                                                          std::string_view product_id) noexcept {
  QV_TRY_VOID(validate_request_text(account_id, kMaxAccountIdBytes));
  QV_TRY_VOID(validate_request_text(shop_id, kMaxScopedIdBytes));
  return validate_request_text(product_id, kMaxScopedIdBytes);
}

// Returns a document even for an unknown product; an error means that the request was refused or
// the database failed.
std::expected<std::string, SyncErrorCode> read_local_product_workspace(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view product_id) {
  // The guard comes first, so its error wins over InvalidRequest when both would apply.
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  QV_TRY_VOID(validate_request_texts(account_id, shop_id, product_id));

  // A read transaction: rolled back on every early return, committed below.
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Deferred);
  // A deferred transaction takes its snapshot at the first read inside it. The product lookup,
  // states, counts and items then describe the same moment, which is what makes comparing total
  // with item_count meaningful.
  if (!tx) return database_error();

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("productId", product_id);
  w.key("workspace");

  bool product_live = false;
  {
    auto stmt = db.prepare_cached(kProductLookupSql);
    if (!stmt) return database_error();
    stmt->bind_all(account_id, shop_id, product_id);
    auto step = stmt->step();
    if (!step) return database_error();
    // Done is a normal outcome here and leads to the null workspace; only a failed step is an
    // error.
    product_live = *step == storage::StepResult::Row;
  }
  if (!product_live) {
    // Ends the transaction before the short document is closed. The three ids are still present,
    // with "workspace" set to null.
    if (!tx->commit()) return database_error();
    w.null();
    w.end_object();
    return w.take();
  }

  // Every state first, so the checkpoints are read before any section's
  // rows and a failing checkpoint read fails the whole read.
  std::array<ResourceSectionState, kSections.size()> states;
  // states[i] belongs to kSections[i]; the writing loop below depends on this pairing.
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    QV_TRY(states[i], read_resource_section_state(db, account_id, shop_id, kSections[i].resource));
  }

  w.begin_object();
  w.member("productId", product_id);
  for (std::size_t i = 0; i < kSections.size(); ++i) {
    write_section(w, kSections[i], states[i], account_id, shop_id, product_id, db);
  }
  // The first call closes the workspace object and the second the outer document.
  w.end_object();
  w.end_object();
  // Committed only after the last section has been read. If the commit fails, the finished text is
  // dropped and the caller gets the error.
  if (!tx->commit()) return database_error();
  return w.take();
}

// Lists the SQL this reader runs itself: the two fixed statements, then the count and items
// statements of each section in table order, 2 + 9 * 2 = 20 in all. A section added to kSections
// is included without a change here.
std::vector<std::string> product_workspace_statements() {
  std::vector<std::string> out{std::string(kProductLookupSql), std::string(kSectionStateSql)};
  for (const Section& section : kSections) {
    out.emplace_back(section.count_sql);
    out.emplace_back(section.items_sql);
  }
  return out;
}

}  // namespace qv::catalog
