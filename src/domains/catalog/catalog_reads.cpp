/*
 * Answers local catalog reads as JSON text built from the projection tables. Each public read
 * first passes guard_read and then walks its statements row by row, and any failed statement or
 * row returns an error instead of a partial answer. Category, product list and product detail
 * reads hold one snapshot across their several statements; the vendor reads run without one.
 * Columns are read by position, so a select list and the function that reads its rows must change
 * together. Product list items are appended straight to a string as rows arrive, while the other
 * answers go through json::Writer.
 */
#include "domains/catalog/catalog_reads.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"
#include "domains/catalog/product_list_runs.h"
#include "storage/access_guards.h"
#include "storage/product_list.h"
#include "storage/product_list_helpers.h"
#include "storage/row_readers.h"
#include "storage/validators.h"

namespace qv::catalog {
namespace {

using storage::Database;
using storage::Row;
using storage::RowResult;

// These names are what guard_read hands to the forbidden-resource check. The product reads name
// two resources because their answers mix product rows with variant rows, so a refusal on either
// one stops the whole read.
constexpr std::array<std::string_view, 1> kCategoryResources{"categories"};
constexpr std::array<std::string_view, 2> kProductResources{"products", "product-variants"};
constexpr std::array<std::string_view, 1> kVendorResources{"vendors"};

// Longest payload text answered, in UTF-8 bytes after trimming.
constexpr std::size_t kMaxPayloadTextBytes = 4096;
// Nesting the detail read accepts in a stored payload document; deeper text
// is treated like text that does not parse.
constexpr std::size_t kPayloadMaxDepth = 128;

// write_category_row reads these twelve columns by index, 0 for id to 11 for last_synced_at. The
// id closes the sort order so that rows equal in sort_order and title still come in a fixed order.
constexpr std::string_view kCategoryPageSql =
    "SELECT id, parent_id, name, title, description, icon_url, sort_order, is_featured,"
    " product_count, child_count, remote_updated_at, last_synced_at"
    " FROM category_projections"
    " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL"
    " ORDER BY sort_order, title COLLATE NOCASE, id LIMIT ? OFFSET ?";
constexpr std::string_view kCategoryCountSql =
    "SELECT COUNT(*) FROM category_projections"
    " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL";
// Reads one maintained number instead of counting product rows, so the total costs the same for a
// small shop and a large one.
constexpr std::string_view kLiveProductCountSql =
    "SELECT live_count FROM product_live_counts WHERE account_id = ? AND shop_id = ?";
// This select list and the one in kProductPageFromSql must stay identical, column for column: rows
// of both go through the same mapper. The sort order must match too, or a page would depend on
// which of the two statements served it.
constexpr std::string_view kProductPageSql =
    "SELECT id, vendor_id, sku, title, category, product_type, state, price,"
    " compare_at_price, currency, stock, variants, image_url, remote_updated_at,"
    " last_synced_at"
    " FROM product_projections"
    " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL"
    " ORDER BY title COLLATE NOCASE, id LIMIT ? OFFSET ?";
// The same page from the first key of the run that holds it (see
// product_list_runs.h), skipping only the run's products before it.
constexpr std::string_view kProductPageFromSql =
    "SELECT id, vendor_id, sku, title, category, product_type, state, price,"
    " compare_at_price, currency, stock, variants, image_url, remote_updated_at,"
    " last_synced_at"
    " FROM product_projections"
    " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"
    " AND title COLLATE NOCASE >= ?3 AND (title COLLATE NOCASE > ?3 OR id >= ?4)"
    " ORDER BY title COLLATE NOCASE, id LIMIT ?5 OFFSET ?6";
// One product's live variant items in list order, at most one more than
// the bound: the extra row only tells that the list was cut. The covering
// list index gives the rows in this order, so the walk stops at the limit
// and a product with tens of thousands of variants reads no more rows than
// one at the bound. Run once per product of the page: a single statement
// for the whole page (a correlated bound per product) measured several
// times slower than these short seeks.
constexpr std::string_view kVariantItemsSql =
    "SELECT product_id, id, sku, color, style, volume, weight, pack, variant_type,"
    " has_independent_pricing, price_decimal, currency, quantity_decimal, image_url, is_enabled"
    " FROM product_variant_projections"
    " WHERE account_id = ? AND shop_id = ? AND product_id = ? AND deleted_at IS NULL"
    " ORDER BY is_enabled DESC, CASE WHEN parent_id IS NULL THEN 0 ELSE 1 END,"
    " COALESCE(sku, '') COLLATE NOCASE, id LIMIT ?";
// Columns 0 to 8 are the product's own values, ending with the payload document; the eight AR
// columns start at 9, the offset write_product_detail passes on. A column added before them shifts
// that offset.
constexpr std::string_view kProductDetailSql =
    "SELECT id, title, price, currency, stock, image_url, remote_updated_at, last_synced_at,"
    " payload_json, ar_src, ar_src_file, ar_name_src, ar_size_src, ar_ios, ar_ios_file,"
    " ar_name_ios, ar_size_ios"
    " FROM product_projections"
    " WHERE account_id = ? AND shop_id = ? AND id = ? AND deleted_at IS NULL LIMIT 1";
// Positions matter to write_detail_variant_row: id is 0, the nine plain texts are 1 to 9,
// lead_hours is 21 and the AR columns run from 22 to 29.
constexpr std::string_view kDetailVariantsSql =
    "SELECT id, sku, mpn, gtin, color, style, volume, weight, pack, variant_type,"
    " has_independent_pricing, price_decimal, commission_decimal, discount_decimal, currency,"
    " quantity_decimal, discount_starts_at, discount_ends_at, price_label, image_url,"
    " is_enabled, lead_hours,"
    " ar_src, ar_src_file, ar_name_src, ar_size_src, ar_ios, ar_ios_file, ar_name_ios,"
    " ar_size_ios"
    " FROM product_variant_projections"
    " WHERE account_id = ? AND shop_id = ? AND product_id = ? AND deleted_at IS NULL"
    " ORDER BY is_enabled DESC, id LIMIT ?";
// A macro rather than a constant because adjacent string literals join at compile time and
// string_view constants do not. The text ends without a space, so whatever follows it has to begin
// with one.
#define QV_VENDOR_COLUMNS                                                          \
  "SELECT id, is_enabled, status_code, name, icon_reference, slug, is_business,"  \
  " business_name, remote_updated_at, last_synced_at FROM vendor_projections"
// A vendor whose business name is NULL or empty sorts under its plain name: a business_name of ''
// with the name 'Ana' takes its place as 'Ana', not at the top of the list.
constexpr std::string_view kVendorListSql =
    QV_VENDOR_COLUMNS
    " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL"
    " ORDER BY COALESCE(NULLIF(business_name, ''), name), id LIMIT ?";
constexpr std::string_view kVendorSql =
    QV_VENDOR_COLUMNS " WHERE account_id = ? AND shop_id = ? AND id = ? AND deleted_at IS NULL";
#undef QV_VENDOR_COLUMNS

// The unexpected value converts to the result type of whichever function returns it, so one helper
// serves functions that answer text, counts, flags or nothing.
std::unexpected<SyncErrorCode> database_error() { return std::unexpected(SyncErrorCode::Database); }

// Checks the account and shop pair first and the resources second; the first refusal is the
// answer. Callers run it before they read any projection row, so a refused read returns none of
// the shop's data.
std::expected<void, SyncErrorCode> guard_read(Database& db, std::string_view account_id,
                                              std::string_view shop_id,
                                              std::span<const std::string_view> resources) {
  QV_TRY_VOID(storage::require_account_shop(db, account_id, shop_id));
  return storage::require_resources_not_forbidden(db, account_id, shop_id, resources);
}

// Shortest text that reads back as the same double; none for a value JSON
// cannot carry.
std::optional<std::string> double_text(double value) {
  // JSON has no spelling for NaN or infinity. Such a value becomes none here and ends up as null
  // in the answer.
  if (!std::isfinite(value)) return std::nullopt;
  char buf[40];
  // Without a format or precision, to_chars gives the shortest text that reads back exactly,
  // whatever the locale: 0.1 stays 0.1, and 100000.0 becomes 1e+05, which is valid JSON too. The
  // longest such text is well under 40 characters.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  if (res.ec != std::errc{}) return std::nullopt;
  return std::string(buf, res.ptr);
}

// Writes a value in either case, so a caller that has just written a key is never left with a key
// and nothing after it.
void write_double(json::Writer& w, std::optional<double> value) {
  auto text = value ? double_text(*value) : std::nullopt;
  if (text) {
    w.number_text(*text);
  } else {
    w.null();
  }
}

void write_optional_text(json::Writer& w, std::string_view name,
                         const std::optional<std::string>& value) {
  w.optional_member(name, value);
}
void write_optional_text(json::Writer& w, std::string_view name,
                         std::optional<std::string_view> value) {
  w.optional_member(name, value);
}

// A 0/1 flag column; anything else means the row was not written by us.
RowResult<bool> row_strict_flag(const Row& row, int index) {
  QV_TRY(const std::int64_t value, storage::row_integer(row, index));
  // A stored 2 or -1 is not read as true; it fails the whole read with Database.
  if (value != 0 && value != 1) return database_error();
  return value == 1;
}

// ------------------------------------------------------------- AR model

struct ArModel {
  // Every field is optional on its own, so a model with only some columns filled keeps its gaps
  // all the way into the answer.
  std::optional<std::string> src;
  std::optional<std::string> src_file;
  std::optional<std::string> name_src;
  std::optional<std::int64_t> size_src;
  std::optional<std::string> ios;
  std::optional<std::string> ios_file;
  std::optional<std::string> name_ios;
  std::optional<std::int64_t> size_ios;
};

// The eight AR columns from `first` on, in the order src, src_file,
// name_src, size_src, ios, ios_file, name_ios, size_ios; none when all are
// NULL.
RowResult<std::optional<ArModel>> read_ar_model_columns(const Row& row, int first) {
  ArModel ar;
  QV_TRY(ar.src, storage::row_optional_text(row, first));
  QV_TRY(ar.src_file, storage::row_optional_text(row, first + 1));
  QV_TRY(ar.name_src, storage::row_optional_text(row, first + 2));
  QV_TRY(ar.size_src, row_optional_integer(row, first + 3));
  QV_TRY(ar.ios, storage::row_optional_text(row, first + 4));
  QV_TRY(ar.ios_file, storage::row_optional_text(row, first + 5));
  QV_TRY(ar.name_ios, storage::row_optional_text(row, first + 6));
  QV_TRY(ar.size_ios, row_optional_integer(row, first + 7));
  const bool any = ar.src || ar.src_file || ar.name_src || ar.size_src || ar.ios || ar.ios_file ||
                   ar.name_ios || ar.size_ios;
  // The test above asks whether a value is present, not what it is: a row whose only filled column
  // is a size of 0 still yields a model. Only eight NULLs yield none, which write_ar turns into a
  // null member.
  if (!any) return std::nullopt;
  return ar;
}

// The "ar" key is written either way, so readers can count on the member being there, as an object
// or as null.
void write_ar(json::Writer& w, const std::optional<ArModel>& ar) {
  w.key("ar");
  if (!ar) {
    w.null();
    return;
  }
  w.begin_object();
  write_optional_text(w, "src", ar->src);
  write_optional_text(w, "srcFile", ar->src_file);
  write_optional_text(w, "nameSrc", ar->name_src);
  w.optional_member("sizeSrc", ar->size_src);
  write_optional_text(w, "ios", ar->ios);
  write_optional_text(w, "iosFile", ar->ios_file);
  write_optional_text(w, "nameIos", ar->name_ios);
  w.optional_member("sizeIos", ar->size_ios);
  w.end_object();
}

// ------------------------------------------------------------- categories

std::expected<void, SyncErrorCode> write_category_row(json::Writer& w, const Row& row) {
  // Views into the row: every value is read before the statement steps on.
  QV_TRY(const std::string_view id, storage::row_text_view(row, 0));
  QV_TRY(const auto parent_id, storage::row_optional_text_view(row, 1));
  QV_TRY(const auto name, storage::row_optional_text_view(row, 2));
  QV_TRY(const auto title, storage::row_optional_text_view(row, 3));
  QV_TRY(const auto description, storage::row_optional_text_view(row, 4));
  QV_TRY(const auto icon_url, storage::row_optional_text_view(row, 5));
  QV_TRY(const std::uint64_t sort_order, storage::row_count_or_zero(row, 6));
  QV_TRY(const bool is_featured, storage::row_optional_flag(row, 7));
  QV_TRY(const std::uint64_t product_count, storage::row_count_or_zero(row, 8));
  QV_TRY(const std::uint64_t child_count, storage::row_count_or_zero(row, 9));
  QV_TRY(const auto remote_updated_at, storage::row_optional_text_view(row, 10));
  QV_TRY(const std::string_view last_synced_at, storage::row_text_view(row, 11));
  // Writing starts only after all twelve columns have been read, so a column that fails returns
  // before this object is opened.
  w.begin_object();
  w.member("id", id);
  write_optional_text(w, "parentId", parent_id);
  write_optional_text(w, "name", name);
  write_optional_text(w, "title", title);
  write_optional_text(w, "description", description);
  write_optional_text(w, "iconUrl", icon_url);
  w.member("sortOrder", sort_order);
  w.member("isFeatured", is_featured);
  w.member("productCount", product_count);
  w.member("childCount", child_count);
  write_optional_text(w, "remoteUpdatedAt", remote_updated_at);
  w.member("lastSyncedAt", last_synced_at);
  w.end_object();
  return {};
}

// ------------------------------------------------------------- products

// One variant item of the list, as views into the current row of the
// variant statement: written out before the statement steps again.
RowResult<storage::VariantItem> map_variant_item_row(const Row& row) {
  // Column 0, the product id, is not read: the statement is bound to one product, so all of its
  // rows belong to that product. The item's own columns run from 1 to 14.
  storage::VariantItem item;
  QV_TRY(item.id, storage::row_text_view(row, 1));
  QV_TRY(item.sku, storage::row_optional_text_view(row, 2));
  std::array<std::optional<std::string_view>, 6> attributes;  // color style volume weight pack type
  for (int i = 0; i < 6; ++i) {
    // Fills the six attributes from columns 3 to 8 in select order, which puts pack at index 4 and
    // the variant type at index 5.
    QV_TRY(attributes[static_cast<std::size_t>(i)], storage::row_optional_text_view(row, 3 + i));
  }
  QV_TRY(item.has_independent_pricing, row_strict_flag(row, 9));
  QV_TRY(const auto price_decimal, storage::row_optional_text_view(row, 10));
  QV_TRY(item.currency, storage::row_optional_text_view(row, 11));
  QV_TRY(item.stock_decimal, storage::row_text_view(row, 12));
  QV_TRY(item.image_url, storage::row_optional_text_view(row, 13));
  QV_TRY(item.is_enabled, row_strict_flag(row, 14));

  // The stock text is later written as a decimal, so a malformed one fails the read rather than
  // reaching the answer.
  if (!storage::validate_decimal_text(item.stock_decimal)) return database_error();
  // A stored price counts only when the variant has its own pricing. With the flag at 0 and a
  // price of 12.5 in the row, the price is neither checked nor handed on, and the item keeps its
  // empty price.
  if (item.has_independent_pricing && price_decimal) {
    if (!storage::validate_decimal_text(*price_decimal)) return database_error();
    item.price_decimal = price_decimal;
  }
  // Designated initializers have to follow the order in which the struct declares its fields. That
  // is why variant_type (index 5) comes before pack (index 4) here although the columns come the
  // other way round.
  const storage::VariantAttributes attrs{
      .color = attributes[0],
      .style = attributes[1],
      .volume = attributes[2],
      .weight = attributes[3],
      .variant_type = attributes[5],
      .pack = attributes[4],
  };
  // The options have to be built before the name, because the display label is made from them
  // together with the id and the sku.
  item.options = storage::variant_options(attrs);
  item.name = storage::variant_display_label(item.id, item.sku, item.options);
  return item;
}

// The live-product count the triggers keep; 0 for a shop without a row.
std::expected<std::uint64_t, SyncErrorCode> read_live_product_count(Database& db,
                                                                    std::string_view account_id,
                                                                    std::string_view shop_id) {
  // Failure and absence part ways below: a statement that cannot be prepared or stepped is a
  // Database error, while a shop that simply has no row counts as having no products.
  auto stmt = db.prepare_cached(kLiveProductCountSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id);
  auto step = stmt->step();
  if (!step) return database_error();
  if (*step == storage::StepResult::Done) return 0;
  return storage::row_unsigned(stmt->row(), 0);
}

// Compact JSON members appended straight to a page's text: a list page
// writes a few thousand members, where the general writer's bookkeeping
// per member cost more than the rest of the page. Each key comes with its
// quotes, colon and leading comma; the bytes are those json::Writer writes.
void append_text(std::string& out, std::string_view key, std::string_view value) {
  // The key is appended as it stands, so it must be a ready JSON fragment such as ,"title": and
  // never data. Only the value is escaped: 5" tube is written as "5\" tube".
  out += key;
  json::write_string_literal(value, out);
}
void append_optional_text(std::string& out, std::string_view key,
                          std::optional<std::string_view> value) {
  if (value) return append_text(out, key, *value);
  out += key;
  out += "null";
}
void append_double(std::string& out, std::string_view key, std::optional<double> value) {
  out += key;
  const auto text = value ? double_text(*value) : std::nullopt;
  // The view points into the local text, which lives until the function returns, so the append
  // copies from valid memory. Wrapping both branches in string_view gives the conditional one
  // type.
  out += text ? std::string_view(*text) : std::string_view("null");
}
void append_flag(std::string& out, std::string_view key, bool value) {
  out += key;
  out += value ? "true" : "false";
}

// One product of the page with its live variant items, appended to the
// page's text as the variant statement steps (a page may list thousands of
// them, so none is kept), at most kMaxVariantsPerProduct.
std::expected<void, SyncErrorCode> append_product_summary(
    std::string& out, storage::Statement& variants, std::string_view account_id,
    std::string_view shop_id, const storage::ProductListRowView& p) {
  // This key carries the opening brace and no comma, while each later key brings its own leading
  // comma. It therefore has to stay the first append; the closing brace is added by hand at the
  // end.
  append_text(out, R"({"id":)", p.id);
  append_optional_text(out, R"(,"vendorId":)", p.vendor_id);
  append_optional_text(out, R"(,"sku":)", p.sku);
  append_text(out, R"(,"title":)", p.title);
  append_optional_text(out, R"(,"category":)", p.category);
  append_optional_text(out, R"(,"productType":)", p.product_type);
  append_optional_text(out, R"(,"state":)", p.state);
  append_double(out, R"(,"price":)", p.price);
  append_double(out, R"(,"compareAtPrice":)", p.compare_at_price);
  append_optional_text(out, R"(,"currency":)", p.currency);
  append_double(out, R"(,"stock":)", p.stock);
  // A 64-bit integer takes at most 20 characters, sign included, so the conversion cannot run out
  // of room and its error code is not looked at.
  char count[24];
  const auto counted = std::to_chars(count, count + sizeof count, p.variants);
  out += R"(,"variants":)";
  out.append(count, counted.ptr);

  // The same statement serves every product of the page. The product before may have stopped at
  // the bound with rows still waiting, and SQLite refuses new bindings on a statement that is
  // mid-walk, so the reset has to come before the bind.
  variants.reset();
  variants.bind_all(account_id, shop_id, p.id,
                    static_cast<std::int64_t>(kMaxVariantsPerProduct + 1));
  out += R"(,"variantItems":[)";
  std::size_t written = 0;
  bool truncated = false;
  for (;;) {
    auto step = variants.step();
    if (!step) return database_error();
    // A product with exactly kMaxVariantsPerProduct live variants ends here, its list full and the
    // flag still false. One variant more, and the extra row reaches the test below instead.
    if (*step == storage::StepResult::Done) break;
    // The bound keeps one product's variants from swelling the page; the
    // flag tells the page that the list it shows is not the whole one.
    if (written == kMaxVariantsPerProduct) {
      truncated = true;
      break;
    }
    QV_TRY(const storage::VariantItem item, map_variant_item_row(variants.row()));
    if (written > 0) out += ',';
    // The item holds views into the current variant row. It is turned into text here, before the
    // loop steps the statement and those views go stale.
    storage::append_variant_item(out, item);
    ++written;
  }
  out += ']';
  // The two flags are independent: the first comes with the product row, mapped against the
  // variants watermark, and the second from the walk just made. Neither can be worked out from the
  // other.
  append_flag(out, R"(,"variantItemsComplete":)", p.variant_items_complete);
  append_flag(out, R"(,"variantItemsTruncated":)", truncated);
  append_optional_text(out, R"(,"imageUrl":)", p.image_url);
  append_optional_text(out, R"(,"remoteUpdatedAt":)", p.remote_updated_at);
  append_text(out, R"(,"lastSyncedAt":)", p.last_synced_at);
  out += '}';
  return {};
}

// ------------------------------------------------------------- detail

const json::Value* payload_member(const json::Value& payload, std::string_view key) {
  // A stored document may be valid JSON without being an object, and text that does not parse
  // arrives here as a default value. Payload fields then read as absent, and the detail still
  // answers with the row's own columns. A pointer returned from here points into the payload and
  // is valid only as long as it lives.
  if (!payload.is_object()) return nullptr;
  return payload.as_object().find(key);
}

// Accepts JSON strings only: a stored number 12 under a text key reads as absent and is not turned
// into "12".
std::optional<std::string> payload_text_field(const json::Value& payload, std::string_view key) {
  const json::Value* v = payload_member(payload, key);
  if (!v || !v->is_string()) return std::nullopt;
  const std::string_view trimmed = text::trim(v->as_string());
  // Blank text counts as absent, and text over the limit is dropped whole, not cut. So "  kg "
  // gives kg, three spaces give none, and 4097 bytes left after trimming give none as well.
  if (trimmed.empty() || trimmed.size() > kMaxPayloadTextBytes) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::int64_t> payload_integer_field(const json::Value& payload,
                                                  std::string_view key) {
  const json::Value* v = payload_member(payload, key);
  if (!v || !v->is_number()) return std::nullopt;
  // Works on the number's own digits instead of a double, so a large identifier such as
  // 9007199254740993 keeps its last digit.
  const std::string_view t = v->number_text();
  const std::string_view digits = t.starts_with('-') ? t.substr(1) : t;
  // Only an optional minus followed by digits passes. 12.0 and 1e3 are whole numbers by value but
  // are refused because of how they are written.
  if (!text::all_ascii_digits(digits)) return std::nullopt;
  std::int64_t value = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  // Catches digits that do not fit the type: 9223372036854775807 is kept, and 9223372036854775808
  // reads as absent instead of wrapping.
  if (res.ec != std::errc{} || res.ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<double> payload_number_field(const json::Value& payload, std::string_view key) {
  const json::Value* v = payload_member(payload, key);
  if (!v || !v->is_number()) return std::nullopt;
  const std::string_view t = v->number_text();
  double value = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), value);
  // This can be checked before the range error because from_chars moves its pointer past the whole
  // number even when the value does not fit.
  if (res.ptr != t.data() + t.size()) return std::nullopt;
  // from_chars leaves the value untouched when it is out of range, so the direction has to be read
  // from the text. 1e-400 has a negative exponent and becomes 0.0, while 1e400 has none and reads
  // as absent.
  if (res.ec == std::errc::result_out_of_range) {
    // Too small to hold rounds to zero, which is finite; too large is not.
    const bool tiny = t.find("e-") != std::string_view::npos ||
                      t.find("E-") != std::string_view::npos;
    if (!tiny) return std::nullopt;
    // Keeps the sign of the rounded value: -1e-400 gives -0.0.
    return t.starts_with('-') ? -0.0 : 0.0;
  }
  if (res.ec != std::errc{} || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Only true and false count. A stored 1 or "true" reads as absent, so the answer never guesses at
// a flag.
std::optional<bool> payload_bool_field(const json::Value& payload, std::string_view key) {
  const json::Value* v = payload_member(payload, key);
  if (!v || !v->is_bool()) return std::nullopt;
  return v->as_bool();
}

// A document that does not parse is no error for the caller. It gives a default value, in which no
// payload field is found, so one bad document blanks those fields but does not hide the product.
json::Value parse_payload(std::string_view text) {
  json::ParseOptions options;
  options.max_depth = kPayloadMaxDepth;
  auto parsed = json::parse(text, options);
  if (!parsed) return json::Value();
  return std::move(*parsed);
}

// The helpers from here on take two names: member is the name in the answer and key the name in
// the stored document. Today's calls pass the same text for both, but either can change without
// the other.
void write_payload_text(json::Writer& w, const json::Value& payload, std::string_view member,
                        std::string_view key) {
  w.optional_member(member, payload_text_field(payload, key));
}
void write_payload_integer(json::Writer& w, const json::Value& payload, std::string_view member,
                           std::string_view key) {
  w.optional_member(member, payload_integer_field(payload, key));
}
void write_payload_number(json::Writer& w, const json::Value& payload, std::string_view member,
                          std::string_view key) {
  // Goes through write_double instead of optional_member so that payload numbers take the same
  // shortest-text form as the price and stock columns. A payload number is thus respelled: 1.50 in
  // the document is answered as 1.5.
  w.key(member);
  write_double(w, payload_number_field(payload, key));
}
void write_payload_bool(json::Writer& w, const json::Value& payload, std::string_view member,
                        std::string_view key) {
  w.optional_member(member, payload_bool_field(payload, key));
}
// Hands on whatever is stored under the key, be it an object, an array or a plain value, without
// checking its type. A reader of the answer has to expect any of them, or null when the key is
// missing.
void write_payload_json(json::Writer& w, const json::Value& payload, std::string_view member,
                        std::string_view key) {
  const json::Value* v = payload_member(payload, key);
  if (v) {
    w.member(member, *v);
  } else {
    w.member_null(member);
  }
}

// Reads all the row's columns into owned values before it opens the object, so a bad column
// returns before anything of this variant is written.
std::expected<void, SyncErrorCode> write_detail_variant_row(json::Writer& w, const Row& row) {
  QV_TRY(const std::string id, storage::row_text(row, 0));
  std::array<std::optional<std::string>, 9> texts;  // sku .. variant_type
  for (int i = 0; i < 9; ++i) {
    QV_TRY(texts[static_cast<std::size_t>(i)], storage::row_optional_text(row, 1 + i));
  }
  QV_TRY(const bool has_independent_pricing, storage::row_flag(row, 10));
  QV_TRY(const auto price_decimal, storage::row_optional_text(row, 11));
  QV_TRY(const auto commission_decimal, storage::row_optional_text(row, 12));
  QV_TRY(const auto discount_decimal, storage::row_optional_text(row, 13));
  QV_TRY(const auto currency, storage::row_optional_text(row, 14));
  QV_TRY(const std::string quantity_decimal, storage::row_text(row, 15));
  QV_TRY(const auto discount_starts_at, storage::row_optional_text(row, 16));
  QV_TRY(const auto discount_ends_at, storage::row_optional_text(row, 17));
  QV_TRY(const auto price_label, storage::row_optional_text(row, 18));
  QV_TRY(const auto image_url, storage::row_optional_text(row, 19));
  QV_TRY(const bool is_enabled, storage::row_flag(row, 20));
  QV_TRY(const std::int64_t lead_hours, storage::row_integer(row, 21));
  QV_TRY(const auto ar, read_ar_model_columns(row, 22));

  w.begin_object();
  w.member("id", id);
  // These names pair by index with the texts read from columns 1 to 9. Changing the order here, in
  // the select list or in only one of them would put values under the wrong names without any
  // error.
  constexpr std::array<std::string_view, 9> kTextMembers{
      "sku", "mpn", "gtin", "color", "style", "volume", "weight", "pack", "variantType"};
  for (std::size_t i = 0; i < kTextMembers.size(); ++i) {
    write_optional_text(w, kTextMembers[i], texts[i]);
  }
  w.member("hasIndependentPricing", has_independent_pricing);
  // Unlike the list item, the detail shows the stored price even when hasIndependentPricing is
  // false, and it does not check the decimal's form.
  write_optional_text(w, "priceDecimal", price_decimal);
  write_optional_text(w, "commissionDecimal", commission_decimal);
  write_optional_text(w, "discountDecimal", discount_decimal);
  write_optional_text(w, "currency", currency);
  w.member("quantityDecimal", quantity_decimal);
  write_optional_text(w, "discountStartsAt", discount_starts_at);
  write_optional_text(w, "discountEndsAt", discount_ends_at);
  write_optional_text(w, "priceLabel", price_label);
  write_optional_text(w, "imageUrl", image_url);
  write_ar(w, ar);
  w.member("isEnabled", is_enabled);
  w.member("leadHours", lead_hours);
  w.end_object();
  return {};
}

// Writes "variants" and "variantsTruncated": at most the bound, enabled
// first, then by id as text.
std::expected<void, SyncErrorCode> write_detail_variants(json::Writer& w, Database& db,
                                                         std::string_view account_id,
                                                         std::string_view shop_id,
                                                         std::string_view product_id) {
  // This is a second statement, run while the caller's product statement still stands on its row.
  // Both belong to the snapshot the detail read opened, so the variants match the product.
  auto stmt = db.prepare_cached(kDetailVariantsSql);
  if (!stmt) return database_error();
  // One row past the bound tells whether anything was left out.
  stmt->bind_all(account_id, shop_id, product_id,
                 static_cast<std::int64_t>(kMaxVariantsPerProduct + 1));
  w.key("variants").begin_array();
  std::size_t count = 0;
  bool truncated = false;
  for (;;) {
    auto step = stmt->step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    // Reached with the bound already written, so this row is the extra one: it sets the flag and
    // is not written itself.
    if (count == kMaxVariantsPerProduct) {
      truncated = true;
      break;
    }
    QV_TRY_VOID(write_detail_variant_row(w, stmt->row()));
    ++count;
  }
  w.end_array();
  // Comes after the array because only the finished walk can tell whether anything was left out.
  w.member("variantsTruncated", truncated);
  return {};
}

// Joins two sources. Title, price, currency, stock, image, times and the AR model come from the
// row's columns, and most other members come from the stored payload document. The variants come
// from a further query.
std::expected<void, SyncErrorCode> write_product_detail(json::Writer& w, const Row& row,
                                                        Database& db, std::string_view account_id,
                                                        std::string_view shop_id,
                                                        std::string_view product_id) {
  QV_TRY(const std::string id, storage::row_text(row, 0));
  QV_TRY(const std::string title, storage::row_text(row, 1));
  QV_TRY(const auto price, storage::row_optional_real(row, 2));
  QV_TRY(const auto currency, storage::row_optional_text(row, 3));
  QV_TRY(const auto stock, storage::row_optional_real(row, 4));
  QV_TRY(const auto image_url, storage::row_optional_text(row, 5));
  QV_TRY(const auto remote_updated_at, storage::row_optional_text(row, 6));
  QV_TRY(const std::string last_synced_at, storage::row_text(row, 7));
  QV_TRY(const std::string payload_text, storage::row_text(row, 8));
  QV_TRY(const auto ar, read_ar_model_columns(row, 9));
  const json::Value payload = parse_payload(payload_text);

  auto detail_version = payload_integer_field(payload, "detailVersion");
  // Only a positive version counts: 3 is answered as 3, while 0 or -1 is treated as if the
  // document had none.
  if (detail_version && *detail_version <= 0) detail_version.reset();

  w.begin_object();
  w.optional_member("detailVersion", detail_version);
  w.member("id", id);
  w.member("title", title);
  write_payload_text(w, payload, "titleEn", "titleEn");
  write_payload_text(w, payload, "sku", "sku");
  write_payload_text(w, payload, "mpn", "mpn");
  write_payload_text(w, payload, "gtin", "gtin");
  write_payload_integer(w, payload, "gpc", "gpc");
  write_payload_text(w, payload, "hsn", "hsn");
  write_payload_text(w, payload, "brand", "brand");
  write_payload_text(w, payload, "unit", "unit");
  write_payload_bool(w, payload, "unitFloat", "unitFloat");
  write_payload_text(w, payload, "warranty", "warranty");
  write_payload_bool(w, payload, "original", "original");
  write_payload_bool(w, payload, "returnWarranty", "returnWarranty");
  write_payload_text(w, payload, "condition", "condition");
  write_payload_text(w, payload, "status", "status");
  write_payload_text(w, payload, "productType", "productType");
  write_payload_text(w, payload, "pricingMode", "pricingMode");
  // Price and stock are taken from the columns and not from the payload, so a differing value in
  // the document has no effect on them.
  w.key("price");
  write_double(w, price);
  write_optional_text(w, "currency", currency);
  write_payload_number(w, payload, "discount", "discount");
  write_payload_number(w, payload, "commission", "commission");
  write_payload_text(w, payload, "discountStartsAt", "discountStartsAt");
  write_payload_text(w, payload, "discountEndsAt", "discountEndsAt");
  write_payload_text(w, payload, "priceLabel", "priceLabel");
  write_payload_text(w, payload, "priceInput", "priceInput");
  write_payload_text(w, payload, "categoryId", "categoryId");
  write_payload_text(w, payload, "taxId", "taxId");
  write_payload_text(w, payload, "video", "video");
  write_payload_number(w, payload, "leadHours", "leadHours");
  write_payload_number(w, payload, "limitMin", "limitMin");
  write_payload_number(w, payload, "limitMax", "limitMax");
  w.key("stock");
  write_double(w, stock);
  // These members keep their stored JSON structure and appear in the answer in the order listed
  // here.
  for (std::string_view key : {"spec", "specOrder", "pros", "cons", "extra", "thresholds",
                               "message", "inputs", "outputs", "ribbon", "publicAttributes",
                               "privateAttributes", "aiAgent"}) {
    write_payload_json(w, payload, key, key);
  }
  write_payload_number(w, payload, "rate", "rate");
  write_payload_integer(w, payload, "rateCount", "rateCount");
  write_optional_text(w, "imageUrl", image_url);
  write_ar(w, ar);
  write_optional_text(w, "remoteUpdatedAt", remote_updated_at);
  w.member("lastSyncedAt", last_synced_at);
  // Runs inside the still open product object. When it fails, the error passes up through
  // read_one_record and the half-written text is dropped with its writer.
  QV_TRY_VOID(write_detail_variants(w, db, account_id, shop_id, product_id));
  w.end_object();
  return {};
}

// ------------------------------------------------------------- vendors



std::expected<void, SyncErrorCode> write_vendor_row(json::Writer& w, const Row& row) {
  // The vendor list and the single vendor read both use this function, which is why their
  // statements share one select list. The indexes follow that list from 0 to 9.
  QV_TRY(const std::string id, storage::row_text(row, 0));
  QV_TRY(const bool is_enabled, storage::row_flag(row, 1));
  QV_TRY(const std::string status_code, storage::row_text(row, 2));
  QV_TRY(const std::string name, storage::row_text(row, 3));
  QV_TRY(const auto icon_reference, storage::row_optional_text(row, 4));
  QV_TRY(const auto slug, storage::row_optional_text(row, 5));
  QV_TRY(const bool is_business, storage::row_flag(row, 6));
  QV_TRY(const auto business_name, storage::row_optional_text(row, 7));
  QV_TRY(const std::string remote_updated_at, storage::row_text(row, 8));
  QV_TRY(const std::string last_synced_at, storage::row_text(row, 9));
  w.begin_object();
  w.member("id", id);
  w.member("isEnabled", is_enabled);
  w.member("statusCode", status_code);
  w.member("name", name);
  write_optional_text(w, "iconReference", icon_reference);
  write_optional_text(w, "slug", slug);
  w.member("isBusiness", is_business);
  write_optional_text(w, "businessName", business_name);
  w.member("remoteUpdatedAt", remote_updated_at);
  w.member("lastSyncedAt", last_synced_at);
  w.end_object();
  return {};
}

// A read of one record: {accountId, shopId, <id member>, <record member>},
// the record member null when no live row has that id.
template <typename WriteRow>
std::expected<std::string, SyncErrorCode> read_one_record(Database& db, std::string_view sql,
                                                          std::string_view account_id,
                                                          std::string_view shop_id,
                                                          std::string_view id_member,
                                                          std::string_view id,
                                                          std::string_view record_member,
                                                          WriteRow&& write_row) {
  auto stmt = db.prepare_cached(sql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id, id);
  auto step = stmt->step();
  // A failed step returns before any JSON is written; a step that finds no row is a normal outcome
  // and is handled further down.
  if (!step) return database_error();

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  // The id written is the one asked for, so an answer with a null record still tells which id had
  // no live row.
  w.member(id_member, id);
  w.key(record_member);
  if (*step == storage::StepResult::Done) {
    w.null();
  } else {
    // The key is already written, so the callback must write exactly one value. The statement
    // still stands on its row during the call, and the callback must be done with that row when it
    // returns.
    QV_TRY_VOID(write_row(w, stmt->row()));
  }
  w.end_object();
  return w.take();
}

}  // namespace

// Returns owned copies of all the SQL texts defined above. The list is kept by hand, so a new
// statement shows up in the result only once it is added here.
std::vector<std::string> catalog_read_statements() {
  std::vector<std::string> out;
  for (std::string_view sql : {kCategoryCountSql, kCategoryPageSql, kLiveProductCountSql,
                               kProductPageSql, kProductPageFromSql, kVariantItemsSql,
                               kProductDetailSql,
                               kDetailVariantsSql,
                               kVendorListSql, kVendorSql}) {
    out.emplace_back(sql);
  }
  return out;
}

// A missing limit takes the default and a missing offset becomes 0. A limit that is given but is 0
// or above the maximum is refused, not clamped. The offset has no upper limit here, since an
// offset past the end simply gives an empty page.
std::expected<ProductPageBounds, SyncErrorCode> product_page_bounds(
    std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) noexcept {
  ProductPageBounds bounds{limit.value_or(kDefaultProductPageLimit), offset.value_or(0)};
  if (bounds.limit == 0 || bounds.limit > kMaxProductPageLimit) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return bounds;
}

std::expected<std::string, SyncErrorCode> read_local_categories(Database& db,
                                                                std::string_view account_id,
                                                                std::string_view shop_id) {
  // Opened before the guard, so that the permission checks, the count and the list all see the
  // same state of the database.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  QV_TRY_VOID(guard_read(db, account_id, shop_id, kCategoryResources));
  // This count has to cover the same rows as kCategoryPageSql lists: the loop below compares the
  // two, and too few listed rows fail the read.
  QV_TRY(const std::int64_t live,
         storage::count_scoped_rows(db, "category_projections", account_id, shop_id, true));
  // More categories than the bound refuse the whole read. Unlike vendors, they are not answered as
  // a shortened list.
  if (live > static_cast<std::int64_t>(kMaxCategories)) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  auto stmt = db.prepare_cached(kCategoryPageSql);
  if (!stmt) return database_error();
  // The count and the list read one snapshot; the list still asks for one
  // row past the bound, so a cut could never pass unsaid.
  stmt->bind_all(account_id, shop_id, static_cast<std::int64_t>(kMaxCategories + 1),
                 std::int64_t{0});
  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  // In one snapshot the list holds exactly the rows counted.
  w.member("total", static_cast<std::uint64_t>(live));
  w.key("items").begin_array();
  std::int64_t count = 0;
  bool truncated = false;
  for (;;) {
    auto step = stmt->step();
    if (!step) return database_error();
    if (*step == storage::StepResult::Done) break;
    // With three rows counted, the fourth step should find the end. A fourth row would be left
    // unwritten and reported through the flag.
    if (count == live) {
      truncated = true;
      break;
    }
    QV_TRY_VOID(write_category_row(w, stmt->row()));
    ++count;
  }
  // Fewer rows than counted cannot happen in one snapshot either; were it
  // to, the answer would claim rows it does not hold.
  if (count != live) return database_error();
  w.end_array();
  w.member("itemsTruncated", truncated);
  w.end_object();
  return w.take();
}

std::expected<std::string, SyncErrorCode> read_local_products(Database& db,
                                                              std::string_view account_id,
                                                              std::string_view shop_id,
                                                              ProductPageBounds bounds) {
  // The count, the page and its variants answer from one snapshot, so a
  // sync page committing in between cannot make them disagree.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  QV_TRY_VOID(guard_read(db, account_id, shop_id, kProductResources));
  // Read once, inside the snapshot, and handed to the mapping of each product row, so all products
  // of a page are judged against the same mark.
  QV_TRY(const std::optional<std::string> watermark,
         storage::read_product_variants_watermark(db, account_id, shop_id));
  QV_TRY(const std::uint64_t total, read_live_product_count(db, account_id, shop_id));

  // The page's items, written as the page statement steps: each product is
  // appended with its variant items straight from the rows, and nothing is
  // answered when any row fails.
  std::string items = "[";
  // Past the end there is nothing to walk to.
  if (bounds.offset < total) {
    // Prepared once for the page, then reset and bound again for each product by
    // append_product_summary.
    auto variants = db.prepare_cached(kVariantItemsSql);
    if (!variants) return database_error();
    // About the text of a page of products with a few variants each.
    items.reserve(std::size_t{bounds.limit} * 2048);
    // Runs one page statement, appends its products to the shared text and returns how many it
    // wrote. Since it only ever appends, separate calls must come in page order.
    const auto read = [&](std::string_view sql,
                          const auto&... args) -> std::expected<std::int64_t, SyncErrorCode> {
      auto stmt = db.prepare_cached(sql);
      if (!stmt) return database_error();
      stmt->bind_all(args...);
      std::int64_t count = 0;
      for (;;) {
        auto step = stmt->step();
        if (!step) return database_error();
        if (*step == storage::StepResult::Done) break;
        // The product holds views into this statement's current row. They stay valid while its
        // variants are read, because that steps the other statement; they go stale at the next
        // step of this loop.
        QV_TRY(const storage::ProductListRowView product,
               storage::map_product_list_row_view(stmt->row(), watermark));
        // Tests the text and not the count: the count starts at 0 in each call, while an earlier
        // call may already have added products. A length of 1 means only the opening bracket is
        // there.
        if (items.size() > 1) items += ',';
        QV_TRY_VOID(append_product_summary(items, *variants, account_id, shop_id, product));
        ++count;
      }
      return count;
    };
    // The arguments fill ?1 to ?6 in order: the start key is ?3, the start id ?4, the number of
    // rows ?5 and the rows to skip inside the run ?6.
    const auto from_run = [&](const storage::ListStart& start, std::int64_t count) {
      return read(kProductPageFromSql, account_id, shop_id, start.sort_key, start.id, count,
                  start.skip);
    };
    // The row count comes before the skip because the statement names LIMIT before OFFSET. Swapped
    // arguments would still run and give the wrong page.
    const auto from_top = [&](std::int64_t count, std::int64_t skip) {
      return read(kProductPageSql, account_id, shop_id, count, skip);
    };
    QV_TRY_VOID(storage::read_list_page(db, product_list_runs_shape(), account_id, shop_id,
                                        static_cast<std::int64_t>(bounds.limit),
                                        static_cast<std::int64_t>(bounds.offset),
                                        static_cast<std::int64_t>(total), {from_run, from_top}));
  }
  // With 120 products and an offset of 150 no page statement runs, so this closes an empty array,
  // while the total in the answer still says 120.
  items += ']';
  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.member("total", total);
  w.member("limit", std::uint64_t{bounds.limit});
  w.member("offset", std::uint64_t{bounds.offset});
  // The text goes in as it is, without escaping, so it must already be one complete JSON array.
  // That is why the bracket is closed before this point.
  w.key("items").raw(items);
  w.end_object();
  return w.take();
}

std::expected<std::string, SyncErrorCode> read_local_product_detail(Database& db,
                                                                    std::string_view account_id,
                                                                    std::string_view shop_id,
                                                                    std::string_view product_id) {
  // The product row and its variants come from two statements; the snapshot keeps a sync page that
  // commits between them from mixing old and new data.
  QV_TRY(auto snapshot, storage::begin_snapshot_read(db));
  QV_TRY_VOID(guard_read(db, account_id, shop_id, kProductResources));
  return read_one_record(db, kProductDetailSql, account_id, shop_id, "productId", product_id, "product",
                         [&](json::Writer& w, const auto& row) {
                           // write_product_detail needs the scope and the id besides the row,
                           // because it queries the variants itself. The callback is used only
                           // during this call, so capturing by reference is enough.
                           return write_product_detail(w, row, db, account_id, shop_id, product_id);
                         });
}

std::expected<std::string, SyncErrorCode> read_local_vendors(Database& db,
                                                             std::string_view account_id,
                                                             std::string_view shop_id) {
  // No snapshot is opened here: the vendors come from a single statement, and the answer carries
  // no separate count that could disagree with it.
  QV_TRY_VOID(guard_read(db, account_id, shop_id, kVendorResources));
  auto stmt = db.prepare_cached(kVendorListSql);
  if (!stmt) return database_error();
  stmt->bind_all(account_id, shop_id, static_cast<std::int64_t>(kMaxVendors + 1));

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", shop_id);
  w.key("vendors").begin_array();
  std::size_t count = 0;
  bool truncated = false;
  for (;;) {
    auto next = stmt->step();
    if (!next) return database_error();
    if (*next == storage::StepResult::Done) break;
    // The statement asks for one row past the bound. Meeting that row ends the list and sets the
    // flag, so a shop with too many vendors still gets the first kMaxVendors in sort order.
    if (count == kMaxVendors) {
      truncated = true;
      break;
    }
    QV_TRY_VOID(write_vendor_row(w, stmt->row()));
    ++count;
  }
  w.end_array();
  w.member("vendorsTruncated", truncated);
  w.end_object();
  return w.take();
}

std::expected<std::string, SyncErrorCode> read_local_vendor(Database& db,
                                                            std::string_view account_id,
                                                            std::string_view shop_id,
                                                            std::string_view vendor_id) {
  QV_TRY_VOID(guard_read(db, account_id, shop_id, kVendorResources));
  // An unknown or deleted vendor id is not an error; the answer then carries "vendor" as null.
  return read_one_record(db, kVendorSql, account_id, shop_id, "vendorId", vendor_id, "vendor",
                         [](json::Writer& w, const auto& row) { return write_vendor_row(w, row); });
}

}  // namespace qv::catalog
