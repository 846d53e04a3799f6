/*
 * Answers two paged reads as JSON: one product's data records inside a time window, and a shop's
 * live vendor offers. Both check access first, obtain a total, then stream the page's rows into a
 * writer of their own, whose finished array is placed in the outer object. The first read expects
 * a window made by product_data_window, which validates the request and puts its bounds into the
 * stored time form. The second runs in one snapshot and tries to seek close to the page before it
 * falls back to walking from the top.
 */
#include "domains/catalog/product_insights_read.h"

#include <array>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "core/time.h"
#include "domains/catalog/vendor_offer_runs.h"
#include "storage/access_guards.h"
#include "storage/row_readers.h"
#include "storage/validators.h"

namespace qv::catalog {
namespace {

using storage::Database;
using storage::Row;
using sync::SyncErrorCode;

constexpr std::array<std::string_view, 1> kProductDataResources{"product-data"};
constexpr std::array<std::string_view, 2> kVendorOfferResources{"vendors",
                                                                "product-extra-pricings"};

// A record is placed in time by its creation on the platform, or by its last
// update when the platform gave no creation time. Both are stored in the one
// fixed-width UTC form, so the window test is a text comparison.
#define QV_PRODUCT_DATA_ROWS                                                       \
  " FROM product_data_projections"                                                 \
  " WHERE account_id = ? AND shop_id = ? AND product_id = ?"                       \
  " AND COALESCE(remote_created_at, remote_updated_at) >= ?"                       \
  " AND COALESCE(remote_created_at, remote_updated_at) < ?"
// Count and page share the row filter through the macro, so the total describes exactly the rows
// being paged. The window is half-open: a record at the from time is in and one at the to time is
// out, so adjoining windows never return the same record twice.
constexpr std::string_view kProductDataCountSql = "SELECT COUNT(*)" QV_PRODUCT_DATA_ROWS;
// Sorting by id after the time gives records with equal times a fixed order; without it,
// successive offsets could repeat or miss some of them. The columns are read by number, 0 to 18,
// in write_product_data_row, so the two must change together.
constexpr std::string_view kProductDataPageSql =
    "SELECT id, product_id, count_decimal, sell, send, views, likes, powers, favorites,"
    " wishlist, comments, comments_approved, ratings, rating_star_decimal, reselling_shops,"
    " reselling_count, COALESCE(remote_created_at, remote_updated_at) AS observed_at,"
    " remote_updated_at, last_synced_at" QV_PRODUCT_DATA_ROWS
    " ORDER BY observed_at, id LIMIT ? OFFSET ?";
#undef QV_PRODUCT_DATA_ROWS

#define QV_VENDOR_OFFER_ROWS                                                       \
  " FROM product_extra_pricing_projections"                                        \
  " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL AND vendor_id IS NOT NULL"
// The live count the triggers keep, so a page never counts the shop's
// offers again.
constexpr std::string_view kVendorOfferCountSql =
    "SELECT live_count FROM vendor_offer_live_counts WHERE account_id = ? AND shop_id = ?";
// An offer for no variant ('' sorts first) comes before a vendor's offers
// for single variants; quantities compare as numbers, so 2 precedes 10.
constexpr std::string_view kVendorOfferPageSql =
    "SELECT id, product_id, vendor_id, vendor_product_id, variant_id, minimum_quantity_decimal,"
    " price_decimal, discount_decimal, commission_decimal" QV_VENDOR_OFFER_ROWS
    " ORDER BY product_id, vendor_id, COALESCE(variant_id, ''),"
    " CAST(minimum_quantity_decimal AS REAL), id LIMIT ? OFFSET ?";
// The same page from the first key of the run that holds it (see
// vendor_offer_runs.h), skipping only the run's offers before the page.
constexpr std::string_view kVendorOfferPageFromSql =
    "SELECT id, product_id, vendor_id, vendor_product_id, variant_id, minimum_quantity_decimal,"
    " price_decimal, discount_decimal, commission_decimal" QV_VENDOR_OFFER_ROWS
    " AND (product_id, vendor_id, COALESCE(variant_id, ''), CAST(minimum_quantity_decimal AS REAL),"
    " id) >= (?3, ?4, ?5, ?6, ?7)"
    " ORDER BY product_id, vendor_id, COALESCE(variant_id, ''),"
    " CAST(minimum_quantity_decimal AS REAL), id LIMIT ?8 OFFSET ?9";
#undef QV_VENDOR_OFFER_ROWS

std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }
std::unexpected<SyncErrorCode> invalid_request() {
  return std::unexpected(SyncErrorCode::InvalidRequest);
}

std::expected<void, SyncErrorCode> guard_read(Database& db, std::string_view account_id,
                                              std::string_view shop_id,
                                              std::span<const std::string_view> resources) {
  // The link check goes first, so a shop that is not linked to the account gets that error
  // whatever its resource states are.
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  return storage::require_resources_not_forbidden(db, account_id, shop_id, resources);
}

// Suits only statements that yield exactly one row, as COUNT(*) does even when nothing matches.
// The offer count reads a stored row that may be missing, which is why it steps its statement
// itself.
std::expected<std::uint64_t, SyncErrorCode> count_rows(Database& db, std::string_view sql,
                                                       const auto&... args) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  stmt->bind_all(args...);
  return storage::read_one_row(*stmt, [](const Row& row) { return storage::row_unsigned(row, 0); });
}

// The shop's live vendor offers; 0 for a shop without a count row.
std::expected<std::uint64_t, SyncErrorCode> live_offer_count(Database& db,
                                                             std::string_view account_id,
                                                             std::string_view shop_id) {
  auto stmt = db.prepare_cached(kVendorOfferCountSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id);
  auto step = stmt->step();
  if (!step) return database_error();
  if (*step == storage::StepResult::Done) return 0;
  return storage::row_unsigned(stmt->row(), 0);
}

// Steps the page statement and writes each row with `write_row` into its
// own writer; any failure drops the whole page.
template <class WriteRow>
std::expected<std::string, SyncErrorCode> page_items(storage::Statement& stmt,
                                                     WriteRow&& write_row) {
  // A statement without rows leaves "[]", the exact text the vendor offer read tests for to decide
  // on its fallback.
  json::Writer items;
  items.begin_array();
  for (;;) {
    auto step = stmt.step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    // The row is valid only until the next step, so write_row must copy what it needs into the
    // writer now.
    QV_TRY_VOID(write_row(items, stmt.row()));
  }
  items.end_array();
  return items.take();
}

std::expected<void, SyncErrorCode> write_product_data_row(json::Writer& w, const Row& row) {
  // Entry i names column 3 + i: "sell" is column 3, "commentsApproved" (i = 8) column 11 and
  // "ratings" (i = 9) column 12. The reads after the loop therefore start at 13. A counter added
  // here shifts all of those, and the select list has to gain the same column at the same place.
  static constexpr std::array<std::string_view, 10> kCounters{
      "sell", "send", "views", "likes", "powers", "favorites", "wishlist", "comments",
      "commentsApproved", "ratings"};
  w.begin_object();
  QV_TRY(const std::string_view id, storage::row_text_view(row, 0));
  w.member("id", id);
  QV_TRY(const std::string_view product_id, storage::row_text_view(row, 1));
  w.member("productId", product_id);
  QV_TRY(const std::string_view count_decimal, storage::row_text_view(row, 2));
  w.member("countDecimal", count_decimal);
  for (std::size_t i = 0; i < kCounters.size(); ++i) {
    QV_TRY(const std::int64_t value, storage::row_integer(row, static_cast<int>(3 + i)));
    w.member(kCounters[i], value);
  }
  QV_TRY(const std::string_view rating_star, storage::row_text_view(row, 13));
  w.member("ratingStarDecimal", rating_star);
  QV_TRY(const std::int64_t reselling_shops, storage::row_integer(row, 14));
  w.member("resellingShops", reselling_shops);
  QV_TRY(const std::int64_t reselling_count, storage::row_integer(row, 15));
  w.member("resellingCount", reselling_count);
  QV_TRY(const std::string_view observed_at, storage::row_text_view(row, 16));
  w.member("observedAt", observed_at);
  QV_TRY(const std::string_view remote_updated_at, storage::row_text_view(row, 17));
  w.member("remoteUpdatedAt", remote_updated_at);
  QV_TRY(const std::string_view last_synced_at, storage::row_text_view(row, 18));
  w.member("lastSyncedAt", last_synced_at);
  w.end_object();
  return {};
}

std::expected<void, SyncErrorCode> write_vendor_offer_row(json::Writer& w, const Row& row) {
  QV_TRY(const std::string_view id, storage::row_text_view(row, 0));
  QV_TRY(const std::string_view product_id, storage::row_text_view(row, 1));
  // Read as mandatory because the shared filter drops offers with a NULL vendor_id. The vendor's
  // product and the variant may be NULL; the '' that stands in for a missing variant exists only
  // in the sort key and never reaches the answer.
  QV_TRY(const std::string_view vendor_id, storage::row_text_view(row, 2));
  QV_TRY(const auto vendor_product_id, storage::row_optional_text_view(row, 3));
  QV_TRY(const auto variant_id, storage::row_optional_text_view(row, 4));
  QV_TRY(const std::string_view minimum_quantity, storage::row_text_view(row, 5));
  QV_TRY(const std::string_view price, storage::row_text_view(row, 6));
  QV_TRY(const std::string_view discount, storage::row_text_view(row, 7));
  QV_TRY(const std::string_view commission, storage::row_text_view(row, 8));
  w.begin_object();
  w.member("id", id);
  w.member("productId", product_id);
  w.member("vendorId", vendor_id);
  w.optional_member("vendorProductId", vendor_product_id);
  w.optional_member("variantId", variant_id);
  w.member("minimumQuantityDecimal", minimum_quantity);
  w.member("priceDecimal", price);
  w.member("discountDecimal", discount);
  w.member("commissionDecimal", commission);
  w.end_object();
  return {};
}

}  // namespace

std::expected<ProductDataWindow, SyncErrorCode> product_data_window(
    std::string_view from, std::string_view to, std::optional<std::uint32_t> limit,
    std::optional<std::uint32_t> offset) {
  // Parsing to instants first lets bounds with different offsets be compared as points in time,
  // which their texts would not allow.
  QV_TRY(const time::Instant start, storage::parse_date_range_bound(from));
  QV_TRY(const time::Instant end, storage::parse_date_range_bound(to));
  // Equal bounds are refused along with reversed ones, since a half-open window between them could
  // hold nothing.
  if (!(start < end)) return invalid_request();
  // The span at full precision: whole seconds past the limit, or exactly the
  // limit plus any fraction, is too long.
  const std::int64_t whole = end.seconds - start.seconds;
  // With whole equal to the limit the fractions decide. From .0 to .5 is half a second over and
  // refused; from .9 to .1 is really 0.8 seconds under and allowed. One whole second more is too
  // long whatever the fractions: from .9 to .1 it still exceeds the limit by 0.2 seconds.
  const bool too_long =
      whole > kMaxProductDataWindowSeconds ||
      (whole == kMaxProductDataWindowSeconds && end.nanos > start.nanos);
  if (too_long) return invalid_request();

  ProductDataWindow window;
  // Only an absent limit takes the default. An explicit 0 stays 0 and is refused just below, as is
  // anything over the maximum; values are not clamped.
  window.limit = limit.value_or(kDefaultProductDataPageLimit);
  window.offset = offset.value_or(0);
  if (window.limit == 0 || window.limit > kMaxProductDataPageLimit ||
      window.offset > kMaxProductDataPageOffset) {
    return invalid_request();
  }
  // The SQL compares bounds with stored times as text, which matches time order only when both
  // have the same fixed-width form.
  auto from_text = time::format_utc_millis(start);
  auto to_text = time::format_utc_millis(end);
  // A bound that parses but falls outside years 0000..9999 once its offset
  // is applied cannot be compared with stored times.
  if (!from_text || !to_text) return invalid_request();
  window.from = std::move(*from_text);
  window.to = std::move(*to_text);
  return window;
}

std::expected<std::string, SyncErrorCode> read_local_product_data_range(
    Database& db, std::string_view account_id, std::string_view shop_id,
    std::string_view product_id, const ProductDataWindow& window) {
  QV_TRY_VOID(guard_read(db, account_id, shop_id, kProductDataResources));
  // Counts the whole window regardless of limit and offset, so a caller can tell how many pages
  // there are.
  QV_TRY(const std::uint64_t total, count_rows(db, kProductDataCountSql, account_id, shop_id,
                                               product_id, window.from, window.to));
  auto stmt = db.prepare_cached(kProductDataPageSql);
  if (!stmt) return database_error();
  // Seven values for seven plain markers: the first five repeat the count's arguments in the same
  // order, then come limit and offset.
  stmt->bind_all(account_id, shop_id, product_id, window.from, window.to,
                 static_cast<std::int64_t>(window.limit), static_cast<std::int64_t>(window.offset));
  QV_TRY(const std::string items, page_items(*stmt, write_product_data_row));

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("productId", product_id);
  w.member("from", window.from);
  w.member("to", window.to);
  w.member("total", total);
  w.member("limit", std::uint64_t{window.limit});
  w.member("offset", std::uint64_t{window.offset});
  // The array is already serialized, so it goes in raw; written as a string member it would be
  // quoted and escaped.
  w.key("items").raw(items);
  w.end_object();
  return w.take();
}

std::expected<std::string, SyncErrorCode> read_local_product_vendor_offers(
    Database& db, std::string_view account_id, std::string_view shop_id, std::uint32_t limit,
    std::uint32_t offset) {
  // The count and the page answer from one snapshot.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  // Runs after the snapshot has begun, so the access state is read from the same moment as the
  // offers it covers.
  QV_TRY_VOID(guard_read(db, account_id, shop_id, kVendorOfferResources));
  // Decides whether a page is read at all: with a total of 40, offset 39 still reads the last
  // offer, while offset 40 leaves items at "[]" and touches no page statement.
  QV_TRY(const std::uint64_t total, live_offer_count(db, account_id, shop_id));
  std::string items = "[]";
  // Past the end there is nothing to walk to.
  if (offset < total) {
    // A deep page seeks to the run that holds it; a run that reads no offer
    // was counted wrong, and the walk from the top is always right.
    QV_TRY(const std::optional<VendorOfferStart> start,
           locate_vendor_offer_page(db, account_id, shop_id, offset,
                                    static_cast<std::int64_t>(total)));
    // No start means no seek, and the fallback below serves the page.
    if (start) {
      auto stmt = db.prepare_cached(kVendorOfferPageFromSql);
      if (!stmt) return database_error();
      // The key parts fill ?3 to ?7 in the order of the sort columns, because the row comparison
      // goes from left to right and must agree with ORDER BY. The variant part has to be '' for no
      // variant, matching the COALESCE; a NULL there could make the comparison NULL and lose rows.
      // The skip counts from the run's first offer: if that is offer 1,000, a page at offset 1,050
      // skips 50.
      stmt->bind_all(account_id, shop_id, start->key.product_id, start->key.vendor_id,
                     start->key.variant_key, start->key.minimum_quantity, start->key.id,
                     static_cast<std::int64_t>(limit), start->skip);
      QV_TRY(items, page_items(*stmt, write_vendor_offer_row));
    }
    // True both when no seek was made and when the seek found nothing, so one branch covers the
    // two cases.
    if (items == "[]") {
      auto stmt = db.prepare_cached(kVendorOfferPageSql);
      if (!stmt) return database_error();
      // The filter uses ?1 and ?2, and SQLite numbers each plain marker one above the highest so
      // far. Limit is therefore parameter 3 and offset parameter 4.
      stmt->bind_all(account_id, shop_id, static_cast<std::int64_t>(limit),
                     static_cast<std::int64_t>(offset));
      QV_TRY(items, page_items(*stmt, write_vendor_offer_row));
    }
  }
  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("total", total);
  w.member("limit", std::uint64_t{limit});
  w.member("offset", std::uint64_t{offset});
  w.key("items").raw(items);
  w.end_object();
  return w.take();
}

// Lists the statements this code runs itself, then those of the run lookup. A new statement has to
// be added by hand to appear here.
std::vector<std::string> product_insights_statements() {
  std::vector<std::string> out{std::string(kProductDataCountSql),
                               std::string(kProductDataPageSql), std::string(kVendorOfferCountSql),
                               std::string(kVendorOfferPageSql),
                               std::string(kVendorOfferPageFromSql)};
  // The returned vector is a temporary that the loop keeps alive until it ends, so its strings can
  // be moved out instead of copied.
  for (std::string& sql : vendor_offer_run_statements()) out.push_back(std::move(sql));
  return out;
}

}  // namespace qv::catalog
