// Catalog projection tables of the account database: their constraints,
// which tables may reference the product table, and the migrations that
// rebuild catalog tables or replay the products.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace qv::storage {
namespace {

using test::check_constraint_case;
using test::exec_ok;
using test::fresh_db;
using test::migrate;
using test::migrations_through;
using test::text_of;
using test::texts_of;

// The whole table, every column quoted, in key order; sealed blobs show as
// hexadecimal.
std::vector<std::string> dump(Database& db, std::string_view table) {
  // Joins the columns into one SQL expression, such as quote(id) || '|' || quote(title), so each
  // row comes back as a single text. quote() turns NULL into the word NULL; without it one NULL
  // column would make the whole concatenation NULL and hide the rest of the row.
  std::string columns;
  // The column list is read from the live table in cid order, not written out here. A rebuild that
  // adds, loses or reorders columns therefore changes the dump, even when the remaining values
  // survive.
  const std::string names =
      "SELECT name FROM pragma_table_info('" + std::string(table) + "') ORDER BY cid";
  for (const auto& name : texts_of(db, names)) {
    if (!columns.empty()) columns += " || '|' || ";
    columns += "quote(" + name + ")";
  }
  // Sorting on the joined text makes the result independent of where SQLite keeps the rows, so a
  // dump from before a rebuild can be compared directly with one from after it.
  return texts_of(db, "SELECT " + columns + " FROM " + std::string(table) + " ORDER BY 1");
}

// Has to run before any catalog insert, because the catalog tables reference account_shops by
// account and shop. Both shops are linked to 'a1'; the second one serves cases that need the same
// value in two shops or a second checkpoint row.
constexpr std::string_view kTenants = R"sql(
INSERT INTO accounts (id) VALUES ('a1');
INSERT INTO shops (id, name) VALUES ('s1', 'alpha'), ('s2', 'beta');
INSERT INTO account_shops (account_id, shop_id) VALUES ('a1', 's1'), ('a1', 's2');
)sql";

// 64 lower-case hexadecimal digits, the form the payload_hash checks accept. The refused variants
// differ from it in one respect each: 63 digits, an upper-case last digit, or a 'g' at the end.
const std::string kHash(64, 'a');

// SQL for a text of `n` copies of the character with code point `code`.
std::string repeated(std::int64_t n, int code) {
  // zeroblob(n) gives n zero bytes and hex() writes each as '00', so replacing every '00' leaves n
  // characters: for n = 3, '000000' becomes 'xxx'. The SQL text stays short however large n is,
  // and char() accepts code points beyond ASCII, which lets a case tell a character bound from a
  // byte bound.
  return "replace(hex(zeroblob(" + std::to_string(n) + ")), '00', char(" +
         std::to_string(code) + "))";
}

// SQL for a JSON string value of exactly `n` characters.
std::string json_text_of_length(std::int64_t n) {
  // The two quotes count towards the length, so n must be at least 2. For n = 5 the value is "xxx"
  // with its quotes: three letters and two quotes. It is valid JSON, so at the tested sizes only
  // the length can decide the outcome.
  return "'\"' || " + repeated(n - 2, 'x') + " || '\"'";
}

// ---------------------------------------------------------------- rows

using Columns = std::vector<std::pair<std::string, std::string>>;

// The least a row of each table needs; a case overrides or adds columns.
// Every row belongs to account 'a1' and shop 's1'.
struct TableRow {
  std::string table;
  Columns columns;
};

// The values are SQL expressions, which is why texts carry their own single quotes. It is built
// from kHash at start-up, so kHash must stay defined above it: objects in one source file are
// initialised in the order they are written.
const Columns kTail = {{"payload_hash", "'" + kHash + "'"}, {"remote_updated_at", "'t'"}};

// Takes its argument by value and appends to that copy. Names are not merged, so a list passed
// here must not already hold payload_hash or remote_updated_at; the statistics and vendor rows,
// which have an update time but no hash, write theirs out instead.
Columns with_tail(Columns own) {
  own.insert(own.end(), kTail.begin(), kTail.end());
  return own;
}

// The key set doubles as the list of tables for the shared checks, through catalog_tables().
// product_media_cache_state is left out because its row has no id; insert() and catalog_tables()
// each handle it separately. The transparent std::less<> lets insert() look up a string_view
// without building a string.
const std::map<std::string, Columns, std::less<>>& minimal_rows() {
  // Built once, on the first call. Rows that name a product use 'p1', which the fixture stores,
  // while the cross-sell target 'p2' is not stored there. The 58-byte envelope is the smallest
  // that the media table accepts, since 57 bytes is refused.
  static const std::map<std::string, Columns, std::less<>> rows = {
      {"product_projections", {{"payload_json", "'{}'"}}},
      {"product_variant_projections",
       with_tail({{"product_id", "'p1'"}, {"quantity_decimal", "'1'"}})},
      {"category_projections", with_tail({{"title", "'Shoes'"}})},
      {"product_data_projections",
       {{"product_id", "'p1'"}, {"count_decimal", "'1'"}, {"sell", "0"}, {"send", "0"},
        {"views", "0"}, {"likes", "0"}, {"powers", "0"}, {"favorites", "0"}, {"wishlist", "0"},
        {"comments", "0"}, {"comments_approved", "0"}, {"ratings", "0"},
        {"rating_star_decimal", "'0'"}, {"reselling_shops", "0"}, {"reselling_count", "0"},
        {"remote_updated_at", "'t'"}}},
      {"vendor_projections",
       {{"is_enabled", "1"}, {"status_code", "'active'"}, {"name", "'Vendor'"},
        {"is_business", "0"}, {"remote_updated_at", "'t'"}}},
      {"product_article_projections",
       with_tail({{"product_id", "'p1'"}, {"is_published", "1"}, {"is_private", "0"},
                  {"content_available", "1"}})},
      {"article_image_projections", with_tail({{"path_reference", "'media/a.png'"}})},
      {"product_badge_projections", with_tail({})},
      {"valuation_projections", with_tail({{"title", "''"}, {"structure_json", "'{}'"}})},
      {"product_extra_pricing_projections",
       with_tail({{"product_id", "'p1'"}, {"minimum_quantity_decimal", "'1'"},
                  {"price_decimal", "'9.5'"}, {"commission_decimal", "'0'"},
                  {"discount_decimal", "'0'"}})},
      {"variant_asset_projections",
       with_tail({{"asset_name", "'manual.pdf'"}, {"size_bytes", "0"},
                  {"path_reference", "'files/manual.pdf'"}})},
      {"product_include_projections", with_tail({{"code", "'gift'"}, {"title", "''"}})},
      {"product_cross_sell_projections",
       with_tail({{"product_id", "'p1'"}, {"target_product_id", "'p2'"},
                  {"discount_percent_decimal", "'5'"}, {"action_code", "'add'"}})},
      {"map_tag_projections", with_tail({{"title", "''"}})},
      {"virtual_item_projections",
       with_tail({{"product_id", "'p1'"}, {"status_code", "'free'"},
                  {"has_basket_assignment", "0"}, {"has_buyer_assignment", "0"},
                  {"has_deliverable_data", "0"}})},
      {"subscription_price_projections",
       with_tail({{"product_id", "'p1'"}, {"is_enabled", "1"}, {"title", "''"},
                  {"currency", "'EUR'"}, {"period_code", "'month'"}, {"gateway_code", "'card'"}})},
      {"product_content_projections",
       with_tail({{"product_id", "'p1'"}, {"is_available", "1"}, {"title", "''"},
                  {"should_mail", "0"}, {"is_queued", "0"}, {"rating_decimal", "'0'"}})},
      {"box_projections",
       with_tail({{"name", "''"}, {"length_decimal", "'1'"}, {"width_decimal", "'1'"},
                  {"height_decimal", "'1'"}})},
      {"product_image_projections",
       with_tail({{"product_id", "'p1'"}, {"path_reference", "'media/p1.jpg'"},
                  {"sort_order", "0"}, {"size_bytes", "0"}, {"width", "0"}, {"height", "0"}})},
      {"product_video_projections",
       with_tail({{"product_id", "'p1'"}, {"path_reference", "'media/p1.mp4'"},
                  {"sort_order", "0"}, {"size_bytes", "0"}, {"is_flagged", "0"}})},
      {"product_rating_projections",
       with_tail({{"product_id", "'p1'"}, {"name", "'quality'"}, {"value_sum", "0"},
                  {"score_count", "0"}})},
      {"product_media_cache_records",
       {{"product_id", "'p1'"}, {"kind", "'image'"}, {"payload_envelope", "zeroblob(58)"},
        {"payload_key_version", "1"}}},
  };
  return rows;
}

// INSERT of one row of `table` for ('a1', 's1') with id 'r1' (a fresh
// product for the media state), the minimal columns and `changes`; a change
// whose value is empty leaves that column out.
std::string insert(std::string_view table, const Columns& changes = {}) {
  // Columns are gathered as name and expression pairs first and turned into SQL only at the end,
  // so an override can replace a minimal value instead of naming the same column twice.
  Columns columns;
  if (table == "product_media_cache_state") {
    columns = {{"product_id", "'p9'"}, {"refreshed_at", "'t'"}, {"image_total", "0"},
               {"video_total", "0"}};
  } else {
    columns = {{"id", "'r1'"}};
    // The table must be a key of minimal_rows(), as the iterator from find() is dereferenced
    // directly. A new catalog table therefore needs its minimal row before any case can use it.
    const auto& minimal = minimal_rows().find(table)->second;
    columns.insert(columns.end(), minimal.begin(), minimal.end());
  }
  // An override with a known name changes the value in place, and an unknown name is added at the
  // end. This also works for id: {"id", "'r2'"} replaces 'r1', which is how one case stores two
  // rows in a table.
  for (const auto& [name, value] : changes) {
    bool replaced = false;
    for (auto& column : columns) {
      if (column.first == name) {
        column.second = value;
        replaced = true;
      }
    }
    if (!replaced) columns.emplace_back(name, value);
  }
  std::string names = "account_id, shop_id";
  std::string values = "'a1', 's1'";
  for (const auto& [name, value] : columns) {
    // An empty C++ string drops the column, while "''" stores an empty SQL text. {"title", ""}
    // thus tests a missing title, and {"title", "''"} tests an empty one; the category cases
    // expect the first to be refused and the second accepted.
    if (value.empty()) continue;
    names += ", " + name;
    values += ", " + value;
  }
  // For category_projections without changes this gives the columns account_id, shop_id, id,
  // title, payload_hash, remote_updated_at with the values 'a1', 's1', 'r1', 'Shoes', the hash and
  // 't'. There is no trailing semicolon, so callers that join several statements add ";\n"
  // themselves.
  return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + values + ")";
}

// The extended catalog tables whose records may carry a sealed part.
constexpr std::string_view kSealedTables[] = {
    "product_article_projections",       "article_image_projections",
    "product_badge_projections",         "valuation_projections",
    "product_extra_pricing_projections", "product_include_projections",
    "product_cross_sell_projections",    "map_tag_projections",
    "virtual_item_projections",          "subscription_price_projections",
    "product_content_projections",       "box_projections",
};

// Every table of the family.
std::vector<std::string> catalog_tables() {
  // Derived from minimal_rows(), so a table added there also enters the shared identifier and
  // tenant cases, the reference check and the shop removal test. The map yields names in sorted
  // order, with the media state appended last.
  std::vector<std::string> tables;
  for (const auto& [table, columns] : minimal_rows()) tables.push_back(table);
  tables.emplace_back("product_media_cache_state");
  return tables;
}

// GoogleTest creates a new fixture object for each test, so every test gets its own migrated
// database. The order in SetUp matters: the tables must exist before the tenants are stored, and
// the shop link before the product that references it.
class CatalogSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    migrate(db_, account_migrations());
    exec_ok(db_, kTenants);
    // 'p1' is the product that the minimal rows point at. It also means product_projections is
    // never empty here, so insert("product_projections") adds 'r1' as a second product.
    exec_ok(db_, "INSERT INTO product_projections (account_id, shop_id, id, payload_json)"
                 " VALUES ('a1', 's1', 'p1', '{}')");
  }

  Database db_ = fresh_db();
};

// The sql may hold several statements joined by ";\n", and accepted then speaks for the script as
// a whole. In the case that uses one include code twice in a shop, the first insert is valid by
// itself and the second one causes the refusal.
struct ConstraintCase {
  std::string name;
  std::string sql;
  bool accepted;
};

TEST_F(CatalogSchema, ConstraintsAcceptAndRefuseAsDeclared) {
  // Bounds are mostly tested from both sides, such as 2^53-1 accepted and 2^53 refused. Multi-byte
  // characters show which unit is counted: 16384 two-byte characters pass as a model folder
  // although they take 32768 bytes, whereas 16384 four-byte characters fail as a category
  // description because their 65536 bytes exceed the limit of 65535. A category name obeys both
  // limits: 32 characters and 128 bytes.
  std::vector<ConstraintCase> cases = {
      // Products.
      {"product minimal", insert("product_projections"), true},
      {"product variants -1", insert("product_projections", {{"variants", "-1"}}), false},
      {"product vendor empty", insert("product_projections", {{"vendor_id", "''"}}), false},
      {"product vendor 128", insert("product_projections", {{"vendor_id", repeated(128, '7')}}),
       true},
      {"product vendor 129", insert("product_projections", {{"vendor_id", repeated(129, '7')}}),
       false},
      {"model size 2^53-1",
       insert("product_projections", {{"ar_size_src", "9007199254740991"}}), true},
      {"model size 0", insert("product_projections", {{"ar_size_src", "0"}}), false},
      {"model size 2^53", insert("product_projections", {{"ar_size_src", "9007199254740992"}}),
       false},
      {"ios model size 2^53", insert("product_projections", {{"ar_size_ios", "9007199254740992"}}),
       false},
      {"model folder 16384 characters",
       insert("product_projections", {{"ar_src", repeated(16384, 0xE9)}}), true},
      {"model folder 16385 characters",
       insert("product_projections", {{"ar_src", repeated(16385, 'x')}}), false},
      {"model file 2049 characters",
       insert("product_projections", {{"ar_ios_file", repeated(2049, 'x')}}), false},
      {"model name empty", insert("product_projections", {{"ar_name_src", "''"}}), false},

      // Variants.
      {"variant minimal", insert("product_variant_projections"), true},
      {"variant currency EU", insert("product_variant_projections", {{"currency", "'EU'"}}),
       false},
      {"variant currency EUR", insert("product_variant_projections", {{"currency", "'EUR'"}}),
       true},
      {"variant currency of 9",
       insert("product_variant_projections", {{"currency", "'ABCDEFGHI'"}}), false},
      {"variant lead hours -2", insert("product_variant_projections", {{"lead_hours", "-2"}}),
       false},
      {"variant lead hours 1000000",
       insert("product_variant_projections", {{"lead_hours", "1000000"}}), true},
      {"variant lead hours 1000001",
       insert("product_variant_projections", {{"lead_hours", "1000001"}}), false},
      {"variant sku empty", insert("product_variant_projections", {{"sku", "''"}}), false},
      {"variant color 513", insert("product_variant_projections", {{"color", repeated(513, 'x')}}),
       false},
      {"variant quantity missing",
       insert("product_variant_projections", {{"quantity_decimal", ""}}), false},
      {"variant quantity 193",
       insert("product_variant_projections", {{"quantity_decimal", repeated(193, '1')}}), false},
      {"variant enabled flag 2", insert("product_variant_projections", {{"is_enabled", "2"}}),
       false},
      {"variant pricing flag 2",
       insert("product_variant_projections", {{"has_independent_pricing", "2"}}), false},
      {"variant hash upper-case",
       insert("product_variant_projections", {{"payload_hash", "'" + std::string(63, 'a') + "A'"}}),
       false},
      {"variant hash 63", insert("product_variant_projections",
                                 {{"payload_hash", "'" + std::string(63, 'a') + "'"}}),
       false},
      {"variant remote version 256 characters",
       insert("product_variant_projections", {{"remote_version", repeated(256, 'v')}}), true},
      {"variant remote version 257 characters",
       insert("product_variant_projections", {{"remote_version", repeated(257, 'v')}}), false},
      {"variant change sequence -1",
       insert("product_variant_projections", {{"change_sequence", "-1"}}), false},
      {"variant model size 0", insert("product_variant_projections", {{"ar_size_src", "0"}}),
       false},
      {"variant of an unstored product",
       insert("product_variant_projections", {{"product_id", "'p404'"}}), true},

      // Categories: character bounds and byte bounds both hold.
      {"category minimal", insert("category_projections"), true},
      {"category name of 32 four-byte characters",
       insert("category_projections", {{"name", repeated(32, 0x1F600)}}), true},
      {"category name of 33 characters",
       insert("category_projections", {{"name", repeated(33, 'n')}}), false},
      // 31 four-byte characters and one over-long sequence: 32 characters
      // as SQLite counts them, 129 bytes.
      {"category name of 129 bytes",
       insert("category_projections",
              {{"name", repeated(31, 0x1F600) + " || CAST(x'F480808080' AS TEXT)"}}),
       false},
      {"category name empty", insert("category_projections", {{"name", "''"}}), true},
      {"category title empty", insert("category_projections", {{"title", "''"}}), true},
      {"category title missing", insert("category_projections", {{"title", ""}}), false},
      {"category title of 255 four-byte characters",
       insert("category_projections", {{"title", repeated(255, 0x1F600)}}), true},
      {"category title of 256 characters",
       insert("category_projections", {{"title", repeated(256, 't')}}), false},
      {"category description of 65535 bytes",
       insert("category_projections", {{"description", repeated(65535, 'd')}}), true},
      {"category description of 65536 bytes in fewer characters",
       insert("category_projections", {{"description", repeated(16384, 0x1F600)}}), false},
      {"category theme of 256 characters",
       insert("category_projections", {{"theme", repeated(256, 't')}}), false},
      {"category icon empty", insert("category_projections", {{"icon_url", "''"}}), false},
      {"category order 1000000000",
       insert("category_projections", {{"sort_order", "1000000000"}}), true},
      {"category order 1000000001",
       insert("category_projections", {{"sort_order", "1000000001"}}), false},
      {"category order -1", insert("category_projections", {{"sort_order", "-1"}}), false},
      {"category product count -1", insert("category_projections", {{"product_count", "-1"}}),
       false},
      {"category child count 1000000001",
       insert("category_projections", {{"child_count", "1000000001"}}), false},
      {"category star 2", insert("category_projections", {{"is_featured", "2"}}), false},
      {"category parent empty", insert("category_projections", {{"parent_id", "''"}}), false},
      {"category update time missing",
       insert("category_projections", {{"remote_updated_at", ""}}), false},
      {"category update time of 65",
       insert("category_projections", {{"remote_updated_at", repeated(65, '1')}}), false},

      // Product statistics and vendors.
      {"statistics minimal", insert("product_data_projections"), true},
      {"statistics of an unstored product",
       insert("product_data_projections", {{"product_id", "'p404'"}}), true},
      {"statistics negative counter", insert("product_data_projections", {{"sell", "-5"}}), true},
      {"statistics reselling shops -1",
       insert("product_data_projections", {{"reselling_shops", "-1"}}), false},
      {"statistics reselling count -1",
       insert("product_data_projections", {{"reselling_count", "-1"}}), false},
      {"statistics count empty", insert("product_data_projections", {{"count_decimal", "''"}}),
       false},
      {"statistics star of 257",
       insert("product_data_projections", {{"rating_star_decimal", repeated(257, '1')}}), false},
      {"vendor minimal", insert("vendor_projections"), true},
      {"vendor name empty", insert("vendor_projections", {{"name", "''"}}), true},
      {"vendor name 8193", insert("vendor_projections", {{"name", repeated(8193, 'v')}}), false},
      {"vendor status empty", insert("vendor_projections", {{"status_code", "''"}}), false},
      {"vendor business flag 2", insert("vendor_projections", {{"is_business", "2"}}), false},
      {"vendor deletion time empty", insert("vendor_projections", {{"deleted_at", "''"}}), false},
      {"vendor slug 2049", insert("vendor_projections", {{"slug", repeated(2049, 's')}}), false},

      // Extended catalog.
      {"article without content and without texts",
       insert("product_article_projections", {{"content_available", "0"}}), true},
      {"article without content but with a title",
       insert("product_article_projections", {{"content_available", "0"}, {"title", "'T'"}}),
       false},
      {"article without content but with a schedule",
       insert("product_article_projections",
              {{"content_available", "0"}, {"scheduled_at", "'2024-01-01T00:00:00.000Z'"}}),
       false},
      {"article with content and texts",
       insert("product_article_projections",
              {{"title", "'T'"}, {"body", "''"}, {"faqs_json", "'[]'"}}),
       true},
      {"article faqs not JSON", insert("product_article_projections", {{"faqs_json", "'[1,'"}}),
       false},
      {"article power -1", insert("product_article_projections", {{"power", "-1"}}), false},
      {"article language 65",
       insert("product_article_projections", {{"language", repeated(65, 'l')}}), false},
      {"article private flag 2", insert("product_article_projections", {{"is_private", "2"}}),
       false},
      {"article image path empty",
       insert("article_image_projections", {{"path_reference", "''"}}), false},
      {"badge attributes JSON", insert("product_badge_projections",
                                       {{"public_attributes_json", "'{\"a\":1}'"}}),
       true},
      {"badge attributes not JSON",
       insert("product_badge_projections", {{"public_attributes_json", "'{a:1}'"}}), false},
      {"badge attributes of 2097152 characters",
       insert("product_badge_projections",
              {{"public_attributes_json", json_text_of_length(2097152)}}),
       true},
      {"badge attributes of 2097153 characters",
       insert("product_badge_projections",
              {{"public_attributes_json", json_text_of_length(2097153)}}),
       false},
      {"valuation structure not JSON",
       insert("valuation_projections", {{"structure_json", "'nope'"}}), false},
      {"valuation structure missing", insert("valuation_projections", {{"structure_json", ""}}),
       false},
      {"valuation conditions JSON",
       insert("valuation_projections", {{"conditions_json", "'[1,2]'"}}), true},
      {"extra price without minimum quantity",
       insert("product_extra_pricing_projections", {{"minimum_quantity_decimal", ""}}), false},
      {"extra price of an unstored variant",
       insert("product_extra_pricing_projections", {{"variant_id", "'v404'"}}), true},
      {"extra price of 257",
       insert("product_extra_pricing_projections", {{"price_decimal", repeated(257, '9')}}),
       false},
      {"variant asset size -1", insert("variant_asset_projections", {{"size_bytes", "-1"}}),
       false},
      {"variant asset name empty", insert("variant_asset_projections", {{"asset_name", "''"}}),
       false},
      {"variant asset name 1025",
       insert("variant_asset_projections", {{"asset_name", repeated(1025, 'n')}}), false},
      {"include code of 256", insert("product_include_projections", {{"code", repeated(256, 'c')}}),
       true},
      {"include code empty", insert("product_include_projections", {{"code", "''"}}), false},
      {"include code twice in one shop",
       insert("product_include_projections") + ";\n" +
           insert("product_include_projections", {{"id", "'r2'"}}),
       false},
      {"include code in two shops",
       insert("product_include_projections") + ";\n" +
           "INSERT INTO product_include_projections (account_id, shop_id, id, code, title,"
           " payload_hash, remote_updated_at) VALUES ('a1', 's2', 'r1', 'gift', '', '" +
           kHash + "', 't')",
       true},
      {"include augment not JSON",
       insert("product_include_projections", {{"augment_json", "'{'"}}), false},
      {"cross-sell action empty",
       insert("product_cross_sell_projections", {{"action_code", "''"}}), false},
      {"cross-sell translations not JSON",
       insert("product_cross_sell_projections", {{"translations_json", "'x'"}}), false},
      {"map tag country of 9",
       insert("map_tag_projections", {{"country_code", "'ABCDEFGHI'"}}), false},
      {"map tag latitude empty", insert("map_tag_projections", {{"latitude_decimal", "''"}}),
       false},
      {"map tag tags not JSON", insert("map_tag_projections", {{"tags_json", "'['"}}), false},
      {"virtual item status empty",
       insert("virtual_item_projections", {{"status_code", "''"}}), false},
      {"virtual item buyer flag 2",
       insert("virtual_item_projections", {{"has_buyer_assignment", "2"}}), false},
      {"subscription currency of 33",
       insert("subscription_price_projections", {{"currency", repeated(33, 'C')}}), false},
      {"subscription gateway of 256",
       insert("subscription_price_projections", {{"gateway_code", repeated(256, 'g')}}), true},
      {"subscription sku of 1025",
       insert("subscription_price_projections", {{"sku", repeated(1025, 's')}}), false},
      {"content download count -1",
       insert("product_content_projections", {{"download_count", "-1"}}), false},
      {"content rating empty", insert("product_content_projections", {{"rating_decimal", "''"}}),
       false},
      {"box weight empty", insert("box_projections", {{"weight_decimal", "''"}}), false},
      {"box vendor of 129", insert("box_projections", {{"vendor_id", repeated(129, '1')}}), false},

      // Gallery, videos and ratings (their product 'p1' is stored).
      {"image minimal", insert("product_image_projections"), true},
      {"image width -1", insert("product_image_projections", {{"width", "-1"}}), false},
      {"image order -1", insert("product_image_projections", {{"sort_order", "-1"}}), false},
      {"image alt text 8193",
       insert("product_image_projections", {{"alt_text", repeated(8193, 'a')}}), false},
      {"video flagged 2", insert("product_video_projections", {{"is_flagged", "2"}}), false},
      {"video thumbnail empty",
       insert("product_video_projections", {{"thumbnail_reference", "''"}}), false},
      {"rating name empty", insert("product_rating_projections", {{"name", "''"}}), false},
      {"rating score count -1", insert("product_rating_projections", {{"score_count", "-1"}}),
       false},

      // The sealed per-product media copy.
      {"media record minimal", insert("product_media_cache_records"), true},
      {"media record of kind video",
       insert("product_media_cache_records", {{"kind", "'video'"}}), true},
      {"media record of kind gif", insert("product_media_cache_records", {{"kind", "'gif'"}}),
       false},
      {"media envelope 57 bytes",
       insert("product_media_cache_records", {{"payload_envelope", "zeroblob(57)"}}), false},
      {"media envelope 4 MiB + 58",
       insert("product_media_cache_records", {{"payload_envelope", "zeroblob(4194362)"}}), true},
      {"media envelope 4 MiB + 59",
       insert("product_media_cache_records", {{"payload_envelope", "zeroblob(4194363)"}}), false},
      {"media envelope missing",
       insert("product_media_cache_records", {{"payload_envelope", ""}}), false},
      {"media key version 0",
       insert("product_media_cache_records", {{"payload_key_version", "0"}}), false},
      {"media record of an unstored product",
       insert("product_media_cache_records", {{"product_id", "'p404'"}}), true},
      {"media state minimal", insert("product_media_cache_state"), true},
      {"media state image total -1",
       insert("product_media_cache_state", {{"image_total", "-1"}}), false},
      {"media state refresh time empty",
       insert("product_media_cache_state", {{"refreshed_at", "''"}}), false},
  };

  // Rules every table shares: the identifier's bound (none for products)
  // and the tenant root.
  for (const auto& table : catalog_tables()) {
    // insert() gives the media state row no id, so the identifier cases do not apply to it. The
    // skip also leaves it out of the unlinked shop case; its link to the shop is covered by the
    // reference and shop removal tests.
    if (table == "product_media_cache_state") continue;
    cases.push_back({table + " id 128", insert(table, {{"id", repeated(128, 'i')}}), true});
    // The expectation is computed per table: true for product_projections and false for the
    // others. The same comparison is used for the empty id, so giving products an identifier bound
    // would mean changing both lines.
    cases.push_back({table + " id 129", insert(table, {{"id", repeated(129, 'i')}}),
                     table == "product_projections"});
    cases.push_back({table + " id empty", insert(table, {{"id", "''"}}),
                     table == "product_projections"});
    // insert() always writes shop 's1', so the shop is swapped in the finished SQL. The first
    // "'s1'" in the text is the shop value, because the column names before it carry no quotes,
    // and 4 is its length with both quotes. Shop 's9' has no row in account_shops, so the foreign
    // key refuses the insert.
    std::string unlinked = insert(table);
    unlinked.replace(unlinked.find("'s1'"), 4, "'s9'");
    cases.push_back({table + " of an unlinked shop", unlinked, false});
  }
  // These tables share one rule set: secure_payload and secure_key_version are both set or both
  // NULL, the payload has 58 to 4194368 bytes, and the key version is not 0. The cases are
  // generated per table so that a table declared with a weaker check is reported by its own name.
  for (auto table : kSealedTables) {
    const std::string t(table);
    cases.push_back({t + " sealed pair set", insert(t, {{"secure_payload", "zeroblob(58)"},
                                                        {"secure_key_version", "1"}}),
                     true});
    // The minimal rows set neither column, so naming just one of them produces a half-filled pair.
    // This case and the next test both directions; a check covering only one of them would let the
    // other through.
    cases.push_back({t + " sealed payload without key version",
                     insert(t, {{"secure_payload", "zeroblob(58)"}}), false});
    cases.push_back({t + " key version without sealed payload",
                     insert(t, {{"secure_key_version", "1"}}), false});
    cases.push_back({t + " sealed payload 57 bytes",
                     insert(t, {{"secure_payload", "zeroblob(57)"}, {"secure_key_version", "1"}}),
                     false});
    // 4 * 1048576 + 64 = 4194368 bytes, the largest accepted payload. This limit differs from that
    // of the media records above, which stop at 4 MiB + 58.
    cases.push_back({t + " sealed payload 4 MiB + 64",
                     insert(t, {{"secure_payload", "zeroblob(4194368)"},
                                {"secure_key_version", "1"}}),
                     true});
    cases.push_back({t + " sealed payload 4 MiB + 65",
                     insert(t, {{"secure_payload", "zeroblob(4194369)"},
                                {"secure_key_version", "1"}}),
                     false});
    // The payload is a valid 58 bytes here, so the refusal can come only from the key version.
    cases.push_back({t + " key version 0",
                     insert(t, {{"secure_payload", "zeroblob(58)"}, {"secure_key_version", "0"}}),
                     false});
    cases.push_back({t + " deletion time empty", insert(t, {{"deleted_at", "''"}}), false});
    cases.push_back({t + " creation time of 65",
                     insert(t, {{"remote_created_at", repeated(65, '1')}}), false});
    // The value has the right length of 64, and 'g' is the first letter past the hexadecimal
    // digits, so it is the alphabet that is tested and not the length.
    cases.push_back({t + " hash not hex",
                     insert(t, {{"payload_hash", "'" + std::string(63, 'a') + "g'"}}), false});
  }

  // All cases run against one database and reuse the same keys, so the list relies on
  // check_constraint_case leaving no rows behind. For example, the 128-character id case and the
  // sealed pair case both store the include code 'gift' in shop 's1', and both must be accepted
  // although a code may occur once per shop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fatal assertion inside a helper ends only the helper. This wrapper ends the test as well,
    // so later cases do not run on a database in an unknown state; the trace above adds the case
    // name to the failure message.
    ASSERT_NO_FATAL_FAILURE(check_constraint_case(db_, c.sql, c.accepted));
  }
}

TEST_F(CatalogSchema, DefaultsOfNewRows) {
  // The minimal rows leave out the columns under test, so the values read back come from the
  // column defaults. Each of these tables receives exactly one row, which is why their queries
  // need no WHERE; the product queried is the one stored by the fixture.
  exec_ok(db_, insert("product_variant_projections") + ";\n" + insert("category_projections") +
                   ";\n" + insert("product_media_cache_records") + ";\n" +
                   insert("product_content_projections"));
  struct Case {
    std::string_view sql;
    std::string_view expected;
  };
  // json_array folds a row into one text and keeps the types apart: 0.0 is a real, 0 an integer
  // and null a missing value. Times filled in at insertion change from run to run, so only their
  // length is compared: a text like '2024-01-01 00:00:00' has 19 characters. The default lead time
  // of -1 is also the lowest accepted one, as -2 is refused above.
  const Case cases[] = {
      {"SELECT json_array(title, price, stock, variants, vendor_id, ar_src)"
       " FROM product_projections WHERE id = 'p1'",
       R"(["",0.0,0.0,0,null,null])"},
      {"SELECT json_array(lead_hours, is_enabled, has_independent_pricing, remote_version,"
       " change_sequence, deleted_at, length(last_synced_at))"
       " FROM product_variant_projections",
       "[-1,1,0,null,null,null,19]"},
      {"SELECT json_array(sort_order, is_featured, product_count, child_count)"
       " FROM category_projections",
       "[0,0,0,0]"},
      {"SELECT json_array(sort_order, variant_id, length(cached_at))"
       " FROM product_media_cache_records",
       "[0,null,19]"},
      {"SELECT json_array(email_count, view_count, click_count, download_count, rating_count)"
       " FROM product_content_projections",
       "[0,0,0,0,0]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(db_, c.sql), c.expected) << c.sql;
  }
}

// ---------------------------------------------------------------- references

// Each catalog table references the tenant root; only the gallery, videos
// and ratings reference another table, the products.
// Each catalog resource is fetched on its own and may arrive before the
// product it names, so no catalog table references another resource's
// table: only the shop link.
TEST_F(CatalogSchema, EveryTableReferencesOnlyTheShopLink) {
  // No table is exempt: the gallery, videos and ratings must show the same single reference as the
  // rest.
  for (const auto& table : catalog_tables()) {
    SCOPED_TRACE(table);
    const auto references =
        texts_of(db_,
                 "SELECT json_array(\"table\", group_concat(\"from\", ','), on_delete)"
                 " FROM pragma_foreign_key_list('" +
                     table + "') GROUP BY id ORDER BY \"table\"");
    // Comparing the whole list catches both an extra reference and a missing shop link. The
    // CASCADE is part of the expectation because removing a shop link relies on it to clear the
    // tables.
    EXPECT_EQ(references,
              std::vector<std::string>{R"(["account_shops","account_id,shop_id","CASCADE"])"});
  }
}

TEST_F(CatalogSchema, RecordsOfOtherResourcesStayWithoutTheirProduct) {
  // These are the tables whose minimal row names product 'p1'. The media state is not among them,
  // since insert() gives it product 'p9'. A new table with a product_id belongs in this list too.
  const std::vector<std::string> independent = {
      "product_variant_projections",       "product_article_projections",
      "product_extra_pricing_projections", "product_cross_sell_projections",
      "virtual_item_projections",          "subscription_price_projections",
      "product_content_projections",       "product_data_projections",
      "product_media_cache_records",       "product_image_projections",
      "product_video_projections",         "product_rating_projections"};
  for (const auto& table : independent) exec_ok(db_, insert(table));
  // A cascading reference to the product would remove the rows checked below, and a restricting
  // one would make this delete itself fail, so the test notices either kind.
  exec_ok(db_, "DELETE FROM product_projections WHERE id = 'p1'");
  for (const auto& table : independent) {
    EXPECT_EQ(texts_of(db_, "SELECT id FROM " + table), std::vector<std::string>{"r1"}) << table;
  }
}

TEST_F(CatalogSchema, RemovingTheShopLinkEmptiesEveryCatalogTable) {
  for (const auto& table : catalog_tables()) {
    // Products are skipped because the fixture has already stored one. Every table thus holds a
    // row before the link is removed, and a later count of 0 means that the row was deleted, not
    // that it was never there.
    if (table != "product_projections") exec_ok(db_, insert(table));
  }
  // The rows all belong to shop 's1', so this single delete must empty every table. It also
  // depends on foreign keys being enforced on the connection, since SQLite does not cascade
  // without that.
  exec_ok(db_, "DELETE FROM account_shops WHERE account_id = 'a1' AND shop_id = 's1'");
  for (const auto& table : catalog_tables()) {
    EXPECT_EQ(text_of(db_, "SELECT count(*) FROM " + table), "0") << table;
  }
}

// ---------------------------------------------------------------- migrations

// The table as created, without the given references and with its name as
// written at creation: what a rebuild that drops those references must
// reproduce.
std::string table_sql_without_references(Database& db, const std::string& table) {
  // sqlite_schema keeps the text of the CREATE TABLE statement, so comparing it covers columns,
  // defaults, checks and keys in one go, down to spacing and comments.
  std::string sql = text_of(db, "SELECT sql FROM sqlite_schema WHERE name = '" + table + "'");
  // The leading comma belongs to the match, so removing a reference leaves the rest of the list
  // well formed, and \s* lets the clause span several lines. Only three-column keys to products or
  // variants match; the two-column key to account_shops stays in the text and is therefore still
  // compared.
  static const std::regex reference(
      R"(,\s*FOREIGN KEY \(account_id, shop_id, \w+\)\s*)"
      R"(REFERENCES (product_projections|product_variant_projections) \(account_id, shop_id, id\))"
      R"(\s*ON DELETE CASCADE( DEFERRABLE INITIALLY DEFERRED)?)");
  sql = std::regex_replace(sql, reference, "");
  // SQLite writes the table name in quotes after a rename, so a rebuilt table reads CREATE TABLE
  // "virtual_item_projections" ( where the first one had no quotes. Both become the unquoted form.
  // The name is matched lazily so that a _v18 suffix falls into the optional group; a greedy match
  // would keep it as part of the name.
  return std::regex_replace(sql, std::regex("^CREATE TABLE \"?(\\w+?)(_v18)?\"? \\("),
                            "CREATE TABLE $1 (");
}

std::vector<std::string> index_sql(Database& db, const std::string& table) {
  // Indexes that SQLite creates for PRIMARY KEY and UNIQUE constraints have a NULL sql and are
  // left out here; the table text covers those. Declared indexes vanish when their table is
  // dropped, so a rebuild has to create them again.
  return texts_of(db, "SELECT sql FROM sqlite_schema WHERE type = 'index' AND tbl_name = '" +
                          table + "' AND sql IS NOT NULL ORDER BY name");
}

TEST(CatalogMigrations, Version18DropsReferencesAndKeepsRowsRulesAndIndexes) {
  Database db = fresh_db();
  migrate(db, migrations_through(17));
  exec_ok(db, kTenants);
  // Both products are needed before the children go in: the minimal rows name 'p1', and the
  // cross-sell row also targets 'p2'.
  exec_ok(db, R"sql(
INSERT INTO product_projections (account_id, shop_id, id, title, payload_json)
  VALUES ('a1', 's1', 'p1', 'Mug', '{"v":3}'), ('a1', 's1', 'p2', 'Cup', '{}');
)sql");
  // Every row points at what it needed before version 18.
  const std::vector<std::string> rebuilt = {
      "product_extra_pricing_projections", "virtual_item_projections",
      "product_content_projections",       "subscription_price_projections",
      "product_cross_sell_projections",    "product_article_projections",
      "product_variant_projections"};
  // The variant goes in before the extra price and the virtual item, which both point at 'v1'. The
  // optional columns in these inserts get distinct values so that a column lost or swapped while
  // copying shows up in the dump.
  exec_ok(db, insert("product_variant_projections",
                     {{"id", "'v1'"}, {"sku", "'MUG-1'"}, {"color", "'Red'"},
                      {"deleted_at", "'2024-02-01T00:00:00.000Z'"}}));
  // 116 hexadecimal digits make 58 bytes, the shortest sealed payload accepted. Non-zero bytes and
  // key version 3 make a changed or emptied payload visible.
  exec_ok(db, insert("product_extra_pricing_projections",
                     {{"variant_id", "'v1'"},
                      {"secure_payload", "x'" + std::string(116, 'C') + "'"},
                      {"secure_key_version", "3"}}));
  exec_ok(db, insert("virtual_item_projections", {{"variant_id", "'v1'"}}));
  exec_ok(db, insert("product_content_projections", {{"description", "'Ebook'"}}));
  exec_ok(db, insert("subscription_price_projections", {{"price_decimal", "'4.99'"}}));
  exec_ok(db, insert("product_cross_sell_projections", {{"message", "'Also'"}}));
  exec_ok(db, insert("product_article_projections",
                     {{"title", "'How to'"}, {"structures_json", "'[]'"}}));

  // Rows, table text and indexes are recorded at version 17 and serve as the expected values after
  // the migration, so the test holds no copy of the schema.
  std::map<std::string, std::vector<std::string>> rows;
  std::map<std::string, std::string> shape;
  std::map<std::string, std::vector<std::string>> indexes;
  for (const auto& table : rebuilt) {
    rows[table] = dump(db, table);
    // Guards the comparisons below: if an insert had stored nothing, an empty dump would equal
    // another empty dump and the row check would prove nothing.
    ASSERT_EQ(rows[table].size(), 1u) << table;
    shape[table] = table_sql_without_references(db, table);
    indexes[table] = index_sql(db, table);
  }

  migrate(db, migrations_through(18));

  for (const auto& table : rebuilt) {
    SCOPED_TRACE(table);
    EXPECT_EQ(dump(db, table), rows[table]);
    // Both sides went through the same stripping, so this comparison cannot show whether a
    // reference to products or variants is still declared. The foreign key query below checks that
    // part.
    EXPECT_EQ(table_sql_without_references(db, table), shape[table]);
    EXPECT_EQ(index_sql(db, table), indexes[table]);
    // DISTINCT is needed because the two-column shop link yields two rows with the same table
    // name.
    EXPECT_EQ(
        texts_of(db, "SELECT DISTINCT \"table\" FROM pragma_foreign_key_list('" + table + "')"),
        std::vector<std::string>{"account_shops"});
    // The rebuild's working table must not remain under its _v18 name.
    EXPECT_EQ(text_of(db, "SELECT count(*) FROM sqlite_schema WHERE name = '" + table + "_v18'"),
              "0");
  }
  // The products themselves are untouched, and deleting one leaves the
  // former children in place.
  exec_ok(db, "DELETE FROM product_projections WHERE id = 'p1'");
  for (const auto& table : rebuilt) {
    EXPECT_EQ(dump(db, table), rows[table]) << table;
  }
  EXPECT_EQ(text_of(db, "SELECT count(*) FROM pragma_foreign_key_check"), "0");
}

TEST(CatalogMigrations, Version20AppliesTheNewCategoryBoundsToEveryStoredRow) {
  // Every column has an explicit value that differs from its default, last_synced_at included. If
  // the rebuild omitted a column while copying, the default would take its place and the dumps
  // would differ.
  const std::string row_at_19 =
      "INSERT INTO category_projections (account_id, shop_id, id, parent_id, name, title,"
      " description, icon_url, sort_order, is_featured, product_count, child_count, theme,"
      " payload_hash, remote_created_at, remote_updated_at, last_synced_at, deleted_at)"
      " VALUES ('a1', 's1', '7', '3', 'Shoes', 'Shoes and boots', 'All shoes', 'icons/s.png',"
      " 4, 1, 12, 2, 'dark', '" +
      kHash + "', '2024-01-01T00:00:00.000Z', '2024-05-23T10:15:00.000Z', '2024-06-01 08:00:00',"
      " '2024-06-02T00:00:00.000Z')";

  Database db = fresh_db();
  migrate(db, migrations_through(19));
  exec_ok(db, kTenants);
  exec_ok(db, row_at_19);
  const auto before = dump(db, "category_projections");
  const auto indexes = index_sql(db, "category_projections");
  // Makes sure there are indexes to compare; two empty lists would also be equal.
  ASSERT_EQ(indexes.size(), 3u);
  migrate(db, migrations_through(20));
  EXPECT_EQ(dump(db, "category_projections"), before);
  EXPECT_EQ(index_sql(db, "category_projections"), indexes);
  // Finds anything left over from the rebuild, whatever its type, since sqlite_schema lists tables
  // and indexes alike.
  EXPECT_EQ(text_of(db, "SELECT count(*) FROM sqlite_schema WHERE name LIKE '%_v20'"), "0");

  // A row that the old bounds allowed and the new ones refuse stops the
  // migration; the database stays at version 19 with the row intact.
  Database old = fresh_db();
  migrate(old, migrations_through(19));
  exec_ok(old, kTenants);
  // One character above the new limit of 32 for a category name, while version 19 still accepts
  // it; exec_ok confirms that the row really went in.
  exec_ok(old, insert("category_projections", {{"name", repeated(33, 'n')}}));
  // run_migrations is called directly because failure is the expected outcome here and its result
  // is what the test examines.
  auto applied = run_migrations(old, migrations_through(20));
  ASSERT_FALSE(applied);
  // The parentheses around MigrationError are required: the preprocessor would otherwise split the
  // braced list at its comma and pass the macro too many arguments.
  EXPECT_EQ(applied.error(), (MigrationError{MigrationFault::StatementFailed, 20}));
  // The history must end at 19 and the name must keep its 33 characters. Together these show that
  // the failed step was neither recorded nor allowed to shorten or drop the row.
  EXPECT_EQ(text_of(old, "SELECT max(version) FROM schema_migration_history"), "19");
  EXPECT_EQ(text_of(old, "SELECT length(name) FROM category_projections"), "33");
}

TEST(CatalogMigrations, ProductReplaysClearOnlyTheProductsPosition) {
  // Both versions are expected to have the same effect. Each pass starts at the version just
  // before, so in the second pass 44 has already run on an empty database and the clearing seen
  // comes from 45 alone.
  for (const std::int64_t version : {44, 45}) {
    SCOPED_TRACE(version);
    Database db = fresh_db();
    migrate(db, migrations_through(version - 1));
    exec_ok(db, kTenants);
    // The first checkpoint has every column filled, including failure details; the second has
    // NULLs and belongs to another shop, which shows that the migration is not limited to one
    // shop. The product-variants row is the control that must not change.
    exec_ok(db, R"sql(
INSERT INTO product_projections (account_id, shop_id, id, payload_json)
  VALUES ('a1', 's1', 'p1', '{}');
INSERT INTO sync_checkpoints (account_id, shop_id, resource, checkpoint_cursor, resume_cursor,
  watermark, snapshot_at, last_remote_updated_at, last_remote_id, schema_version, generation,
  last_success_at, consecutive_failures, error_code, updated_at)
VALUES
  ('a1', 's1', 'products', 'c', 'r', 'w', 's', '2024-01-01T00:00:00.000Z', '99', 1, 4,
   '2024-01-02 00:00:00', 2, 'sync_network_error', '2024-01-03 00:00:00'),
  ('a1', 's2', 'products', 'c', NULL, NULL, NULL, '2024-01-01T00:00:00.000Z', '98', 1, 1,
   '2024-01-02 00:00:00', 0, NULL, '2024-01-03 00:00:00'),
  ('a1', 's1', 'product-variants', 'c', 'r', 'w', 's', '2024-01-01T00:00:00.000Z', '97', 1, 4,
   '2024-01-02 00:00:00', 0, NULL, '2024-01-03 00:00:00');
)sql");
    // The order decides the positions in the expected list: within shop 's1', 'product-variants'
    // comes before 'products' because '-' sorts before 's'. That puts the control row at
    // before[0].
    const std::string columns =
        "SELECT json_array(shop_id, resource, checkpoint_cursor, resume_cursor, watermark,"
        " snapshot_at, last_remote_updated_at, last_remote_id, schema_version, generation,"
        " last_success_at, consecutive_failures, error_code, updated_at)"
        " FROM sync_checkpoints ORDER BY shop_id, resource";
    const auto before = texts_of(db, columns);
    migrate(db, migrations_through(version));
    // Six columns are cleared: the two cursors, the watermark, the snapshot time, and the last
    // remote time and id. Schema version, generation, last success, failure count, error code and
    // updated_at must keep their values, so the migration may not touch updated_at either.
    const std::vector<std::string> expected = {
        before[0],  // product-variants untouched
        R"(["s1","products",null,null,null,null,null,null,1,4,"2024-01-02 00:00:00",2,)"
        R"("sync_network_error","2024-01-03 00:00:00"])",
        R"(["s2","products",null,null,null,null,null,null,1,1,"2024-01-02 00:00:00",0,null,)"
        R"("2024-01-03 00:00:00"])",
    };
    EXPECT_EQ(texts_of(db, columns), expected);
    // The replay resets only where fetching resumes; the products already stored stay in place.
    EXPECT_EQ(text_of(db, "SELECT count(*) FROM product_projections"), "1");
  }
}

// Extended-catalog rows written before references were kept canonical are
// fetched again: every resource with a reference column, and no other.
TEST(CatalogMigrations, ReferenceReplayClearsOnlyTheResourcesWithReferences) {
  Database db = fresh_db();
  migrate(db, migrations_through(70));
  exec_ok(db, kTenants);
  // Both lists must stay in alphabetical order, since they are compared directly with query
  // results sorted by resource.
  const std::vector<std::string> replayed = {
      "boxes",           "popups",           "product-articles",    "product-contents",
      "product-cross-sells", "product-extra-pricings", "product-images", "product-includes",
      "product-ratings", "product-videos",   "subscription-prices", "virtual-items"};
  const std::vector<std::string> kept = {"menus", "product-badges", "products", "variant-assets"};
  for (const auto& list : {replayed, kept}) {
    for (const std::string& resource : list) {
      // Every resource gets the same filled position, so any difference afterwards is due to the
      // migration's choice of resources.
      exec_ok(db, "INSERT INTO sync_checkpoints (account_id, shop_id, resource, checkpoint_cursor, resume_cursor,"
                  " watermark, snapshot_at, last_remote_updated_at, last_remote_id, last_success_at)"
                  " VALUES ('a1', 's1', '" + resource + "', 'c', 'r', 'w', 's', '2024-01-01T00:00:00.000Z', '9',"
                  " '2024-01-02 00:00:00')");
    }
  }
  migrate(db, migrations_through(71));
  // Both queries also require the original last_success_at. A row whose success time was altered
  // would be missing from both results and fail the test.
  const std::string positions =
      "SELECT resource FROM sync_checkpoints WHERE last_success_at = '2024-01-02 00:00:00' AND ";
  // coalesce returns the first non-NULL argument, so it is NULL only when all six position columns
  // are cleared.
  EXPECT_EQ(texts_of(db, positions + "coalesce(checkpoint_cursor, resume_cursor, watermark, snapshot_at,"
                                     " last_remote_updated_at, last_remote_id) IS NULL ORDER BY resource"),
            replayed);
  // In SQL a concatenation with a NULL is NULL, so this matches only rows that kept all six
  // values: 'c', 'r', 'w', 's', the time and '9' join to the expected text. A partly cleared row
  // would fit neither query, and its absence would show in one of the lists.
  EXPECT_EQ(texts_of(db, positions + "checkpoint_cursor || resume_cursor || watermark || snapshot_at ||"
                                     " last_remote_updated_at || last_remote_id = 'crws2024-01-01T00:00:00.000Z9'"
                                     " ORDER BY resource"),
            kept);
}

}  // namespace
}  // namespace qv::storage
