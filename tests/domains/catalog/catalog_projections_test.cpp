// The catalog's projection writers over a migrated account database: what a
// row and its raw record hold, the newer-or-equal rule, tombstones, a
// refused decimal, and how the writers' rows meet the store's forbidden
// purge and the retention of product statistics.

#include "domains/catalog/catalog_projections.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.h"
#include "core/time.h"
#include "storage/forbidden_purge.h"
#include "storage/run_completion.h"
#include "support/record_page_checks.h"
#include "support/sync_run_fixture.h"

namespace qv::catalog {
namespace {

using test::edited;
using test::int_at;
using test::kAccount;
using test::kOtherShop;
using test::kShop;
using test::parsed;
using test::real_at;
using test::run_sql;
using test::text_at;

using Changes = std::vector<std::pair<std::string, std::optional<json::Value>>>;

// Written into each raw record as the run that last saw it; the retention test starts and finishes
// a run under this same id.
constexpr std::string_view kRun = "run-1";

// The identifier "007" is stored as "7", which is why the queries below look for '7'. The record
// has no state, and its price is text while its quantity is a number.
const std::string kProduct =
    R"({"shop_id":"1001","id":"007","title":"Mug","sku":"MUG-1","price":"12.50","quantity":3,)"
    R"("ar":{"src":"m.glb","size_src":2048},"updated_at":"2024-05-01T10:00:00Z"})";
const std::string kVariant =
    R"({"shop_id":1001,"id":5,"product_id":7,"price":"19.99","quantity":"2","color":"Red",)"
    R"("updated_at":"2024-05-01T10:00:00Z"})";
// The order is text with a plus sign and the star a boolean; they are stored as the integers 12
// and 1.
const std::string kCategory =
    R"({"shop_id":1001,"id":3,"title":"Kitchen","order":"+12","star":true,"updated_at":"2024-05-01T10:00:00Z"})";
const std::string kProductData =
    R"({"shop_id":1001,"id":100,"product_id":7,"count":"3.5","sell":1,"send":2,"views":3,"likes":4,"powers":5,)"
    R"("favorites":6,"wishlist":7,"comments":8,"comments_approved":9,"ratings":10,"rating_star":4.5,)"
    R"("reselling_shops":0,"reselling_count":0,"created_at":"2024-04-30T00:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";
const std::string kVendor =
    R"({"shop_id":1001,"id":8,"enable":true,"status":"active","name":"Acme","icon":null,"slug":"acme",)"
    R"("business":false,"business_name":null,"updated_at":"2024-05-01T10:00:00Z"})";

// Unwraps a page that must have parsed without rejections. A failed page is reported and gives no
// rows, so a caller that indexes the result checks its size first. The checks are EXPECT because
// ASSERT cannot be used in a function that returns a value.
template <class Row>
std::vector<Row> only(FieldResult<sync::ParsedPage<Row>> page) {
  EXPECT_TRUE(page);
  if (!page) return {};
  EXPECT_TRUE(page->rejections.empty()) << test::counts_text(page->rejections);
  return std::move(page->rows);
}

// Each helper parses a changed copy of a good record through the real page parser, so the writers
// get the rows a sync would give them. The column helpers then read back what was stored, as text.
class CatalogProjectionsTest : public test::SyncRunFixture {
 protected:
  // Account and run are the same for every write; only the shop varies.
  ProjectionScope scope(std::string_view shop = kShop) const { return {kAccount, shop, kRun}; }

  // The shop is put into the record as well as handed to the parser, so that the two agree
  // whichever shop is asked for.
  std::vector<ProductProjection> products(const Changes& changes, std::string_view shop = kShop) {
    Changes with_shop = changes;
    with_shop.emplace_back("shop_id", json::Value(std::string(shop)));
    const std::vector<json::Value> records = {edited(kProduct, with_shop)};
    return only(parse_products_page(records, shop));
  }
  // Works as products() does, for the variant record.
  std::vector<ProductVariantProjection> variants(const Changes& changes, std::string_view shop = kShop) {
    Changes with_shop = changes;
    with_shop.emplace_back("shop_id", json::Value(std::string(shop)));
    const std::vector<json::Value> records = {edited(kVariant, with_shop)};
    return only(parse_product_variants_page(records, shop));
  }
  // The row type is deduced from the parser passed in, so one helper serves categories, statistics
  // and vendors. It reads for kShop only, and the records' own shop_id has to match that.
  template <class Row>
  std::vector<Row> rows_of(FieldResult<sync::ParsedPage<Row>> (*parse)(std::span<const json::Value>, std::string_view),
                           const std::string& base, const Changes& changes) {
    const std::vector<json::Value> records = {edited(base, changes)};
    return only(parse(records, kShop));
  }

  // The column may be a whole SQL expression, so one call can compare several columns joined
  // together. Missing rows and NULL values both come back empty.
  std::optional<std::string> product_column(std::string_view column, std::string_view shop = kShop) {
    // `column` is a fixed expression from the test itself.
    return text_at(db(), "SELECT " + std::string(column) + " FROM product_projections WHERE shop_id = ?1 AND id = '7'",
                   shop);
  }
  // Looks in kShop only, and the id is the normalized one: "7", not "007".
  std::optional<std::string> raw_column(std::string_view column, std::string_view resource, std::string_view id) {
    // `column` is a fixed expression from the test itself.
    return text_at(db(),
                   "SELECT " + std::string(column) +
                       " FROM raw_records WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3 AND remote_id = ?4",
                   kAccount, kShop, resource, id);
  }
  // Counts the rows of one shop, tombstones included, since deleted_at is not looked at.
  std::int64_t count(std::string_view table, std::string_view shop = kShop) {
    // `table` is a fixed name from the test itself.
    return int_at(db(), "SELECT COUNT(*) FROM " + std::string(table) + " WHERE account_id = ?1 AND shop_id = ?2",
                  kAccount, shop);
  }
};

TEST_F(CatalogProjectionsTest, AProductRowAndItsRawRecord) {
  const auto rows = products({});
  ASSERT_EQ(rows.size(), 1u);
  const auto changed = write_product_projections(db(), scope(), rows);
  ASSERT_TRUE(changed);
  // The writer answers with the number of rows it changed, not merely that it succeeded.
  EXPECT_EQ(*changed, 1u);

  // The record names no state, and the stored row says draft.
  EXPECT_EQ(product_column("title || '|' || sku || '|' || state || '|' || remote_updated_at"),
            "Mug|MUG-1|draft|2024-05-01T10:00:00.000Z");
  EXPECT_EQ(real_at(db(), "SELECT price FROM product_projections WHERE id = '7'"), 12.5);
  // The price came as the text "12.50" and the stock as the number 3, yet both columns hold REAL
  // values.
  EXPECT_EQ(product_column("typeof(price) || ' ' || typeof(stock) || ' ' || typeof(variants)"), "real real integer");
  EXPECT_EQ(product_column("ar_src || ' ' || ar_size_src"), "m.glb 2048");
  // Joining with NULL gives NULL in SQL, so coalesce is needed to see that each of the two columns
  // is empty.
  EXPECT_EQ(product_column("coalesce(ar_ios, 'null') || ' ' || coalesce(ar_size_ios, 'null')"), "null null");
  // The parsed row carries two payloads: this one goes to the projection, and raw_payload_json
  // goes to the raw record.
  EXPECT_EQ(product_column("payload_json"), rows[0].payload_json);
  EXPECT_EQ(product_column("deleted_at"), std::nullopt);

  EXPECT_EQ(raw_column("payload_json", "products", "7"), rows[0].raw_payload_json);
  // The run id comes from the scope and the hash from the parsed row.
  EXPECT_EQ(raw_column("payload_hash || ' ' || seen_run_id || ' ' || schema_version", "products", "7"),
            rows[0].payload_hash + " run-1 1");
}

TEST_F(CatalogProjectionsTest, NewerOrEqualCopiesWinAndOlderOnesChangeNothing) {
  struct Step {
    std::string_view updated_at;
    std::string_view title;
    std::uint64_t changed;
    std::string_view stored_title;
  };
  // The steps build on each other in one database, so their order matters. The second is a day
  // older than the first and changes nothing; the third has the first one's time exactly and still
  // replaces it.
  const Step steps[] = {
      {"2024-05-02T00:00:00Z", "First", 1, "First"},
      {"2024-05-01T00:00:00Z", "Older", 0, "First"},
      {"2024-05-02T00:00:00Z", "Same time", 1, "Same time"},
      {"2024-05-03T00:00:00Z", "Newer", 1, "Newer"},
  };
  for (const Step& step : steps) {
    const auto rows = products({{"updated_at", json::Value(step.updated_at)}, {"title", json::Value(step.title)}});
    const auto changed = write_product_projections(db(), scope(), rows);
    ASSERT_TRUE(changed) << step.title;
    EXPECT_EQ(*changed, step.changed) << step.title;
    EXPECT_EQ(product_column("title"), step.stored_title) << step.title;
    // The raw record must follow the same rule as the projection: after the older copy it still
    // has to contain "First".
    EXPECT_NE(raw_column("payload_json", "products", "7")->find(step.stored_title), std::string::npos) << step.title;
  }

  // A stored product without an update time is always replaced; a variant
  // cannot be stored without one.
  run_sql(db(), "UPDATE product_projections SET remote_updated_at = NULL");
  // The raw record keeps an update time of its own, so it is cleared along with the projection's
  // before the copy from 2020 is written.
  run_sql(db(), "UPDATE raw_records SET remote_updated_at = NULL");
  const auto older = products({{"updated_at", json::Value("2020-01-01T00:00:00Z")}, {"title", json::Value("Again")}});
  EXPECT_EQ(write_product_projections(db(), scope(), older), 1u);
  EXPECT_EQ(product_column("title"), "Again");

  // Here the title fields of a step carry the variant's color.
  const Step variant_steps[] = {
      {"2024-05-02T00:00:00Z", "Red", 1, "Red"},
      {"2024-05-01T00:00:00Z", "Blue", 0, "Red"},
      {"2024-05-02T00:00:00Z", "Green", 1, "Green"},
  };
  for (const Step& step : variant_steps) {
    const auto rows = variants({{"updated_at", json::Value(step.updated_at)}, {"color", json::Value(step.title)}});
    // Comparing the result directly with a number also fails when the writer returned an error.
    EXPECT_EQ(write_product_variant_projections(db(), scope(), rows), step.changed) << step.title;
    EXPECT_EQ(text_at(db(), "SELECT color FROM product_variant_projections WHERE id = '5'"), step.stored_title);
  }
}

TEST_F(CatalogProjectionsTest, TombstonesStayAsRowsWithTheirDeletionTime) {
  ASSERT_TRUE(write_product_projections(db(), scope(), products({})));
  ASSERT_TRUE(write_product_variant_projections(db(), scope(), variants({})));
  const json::Value deleted("2024-05-02T00:00:00Z");
  // The update time moves forward together with the deletion time. A tombstone is subject to the
  // same rule as other copies, so one older than the live row from 2024-05-01 would be ignored.
  ASSERT_EQ(write_product_projections(
                db(), scope(), products({{"deleted_at", deleted}, {"updated_at", json::Value("2024-05-02T00:00:00Z")}})),
            1u);
  ASSERT_EQ(write_product_variant_projections(
                db(), scope(), variants({{"deleted_at", deleted}, {"updated_at", json::Value("2024-05-02T00:00:00Z")}})),
            1u);
  // No live vendor was written before, so this also covers a tombstone that arrives as the first
  // copy of a record.
  ASSERT_EQ(write_vendor_projections(db(), scope(),
                                     rows_of(&parse_vendors_page, kVendor,
                                             {{"deleted_at", deleted}, {"updated_at", json::Value("2024-05-02T00:00:00Z")}})),
            1u);
  EXPECT_EQ(product_column("deleted_at"), "2024-05-02T00:00:00.000Z");
  EXPECT_EQ(text_at(db(), "SELECT deleted_at FROM product_variant_projections WHERE id = '5'"),
            "2024-05-02T00:00:00.000Z");
  EXPECT_EQ(text_at(db(), "SELECT deleted_at FROM vendor_projections WHERE id = '8'"), "2024-05-02T00:00:00.000Z");
  // The raw records carry the deletion time too, and they are still there to be read.
  EXPECT_EQ(raw_column("deleted_at", "products", "7"), "2024-05-02T00:00:00.000Z");
  EXPECT_EQ(raw_column("deleted_at", "product-variants", "5"), "2024-05-02T00:00:00.000Z");
}

// The rows are spoiled after parsing, so it is the writer's own check that has to refuse them. The
// trailing zero is what makes "1.50" non-canonical.
TEST_F(CatalogProjectionsTest, ANonCanonicalVariantDecimalFailsThePageBeforeItsRowIsWritten) {
  for (const char* field : {"price", "quantity"}) {
    auto rows = variants({});
    ASSERT_EQ(rows.size(), 1u);
    // The field is a char pointer; going through string_view compares the text and not the
    // addresses.
    if (field == std::string_view("price")) {
      rows[0].price_decimal = "1.50";
    } else {
      rows[0].quantity_decimal = "1.50";
    }
    const auto written = write_product_variant_projections(db(), scope(), rows);
    ASSERT_FALSE(written) << field;
    EXPECT_EQ(written.error(), SyncErrorCode::InvalidResponse) << field;
    // Nothing may be left behind in either table. The second round relies on this as well, since
    // it starts from the same database.
    EXPECT_EQ(count("product_variant_projections"), 0) << field;
    // An aggregate yields a row even when nothing matches, so the answer is the text "0" and not
    // an empty value.
    EXPECT_EQ(raw_column("count(*)", "product-variants", "5"), "0") << field;
  }
}

TEST_F(CatalogProjectionsTest, CategoriesStatisticsAndVendorsKeepTheNewerCopy) {
  // Each writer: a first copy, an older one (nothing changes), an equal one
  // (written again).
  struct Table {
    std::string_view name;
    // Writes one copy with the given update time and puts the marker into a column of that table.
    // The markers are digits because for statistics the marker is the count, which has to be a
    // decimal.
    std::function<WriteResult(std::string_view updated_at, std::string_view marker)> write;
    std::string_view marker_sql;
  };
  const Table tables[] = {
      {"category_projections",
       [&](std::string_view at, std::string_view marker) {
         return write_category_projections(
             db(), scope(), rows_of(&parse_categories_page, kCategory,
                                    {{"updated_at", json::Value(at)}, {"title", json::Value(marker)}}));
       },
       "SELECT title FROM category_projections WHERE id = '3'"},
      {"product_data_projections",
       [&](std::string_view at, std::string_view marker) {
         return write_product_data_projections(
             db(), scope(), rows_of(&parse_product_data_page, kProductData,
                                    {{"updated_at", json::Value(at)}, {"count", json::Value(marker)}}));
       },
       "SELECT count_decimal FROM product_data_projections WHERE id = '100'"},
      {"vendor_projections",
       [&](std::string_view at, std::string_view marker) {
         return write_vendor_projections(
             db(), scope(),
             rows_of(&parse_vendors_page, kVendor, {{"updated_at", json::Value(at)}, {"name", json::Value(marker)}}));
       },
       "SELECT name FROM vendor_projections WHERE id = '8'"},
  };
  // Marker 2 comes with the older time and must not appear; marker 3 repeats the time of marker 1
  // and must replace it.
  for (const Table& t : tables) {
    EXPECT_EQ(t.write("2024-05-02T00:00:00Z", "1"), 1u) << t.name;
    EXPECT_EQ(t.write("2024-05-01T00:00:00Z", "2"), 0u) << t.name;
    EXPECT_EQ(text_at(db(), t.marker_sql), "1") << t.name;
    EXPECT_EQ(t.write("2024-05-02T00:00:00Z", "3"), 1u) << t.name;
    EXPECT_EQ(text_at(db(), t.marker_sql), "3") << t.name;
  }

  // These come from "+12" and true in the record, and the rewrites above leave them as they were.
  EXPECT_EQ(text_at(db(), "SELECT sort_order || ' ' || is_featured FROM category_projections WHERE id = '3'"),
            "12 1");
  // Parses the last written copy once more to get the payload and hash expected in the raw record.
  // Its time and title must equal those of the final write above, or both would differ.
  const auto category = rows_of(&parse_categories_page, kCategory,
                                {{"updated_at", json::Value("2024-05-02T00:00:00Z")}, {"title", json::Value("3")}});
  ASSERT_EQ(category.size(), 1u);
  EXPECT_EQ(raw_column("payload_json", "categories", "3"), category[0].payload_json);
  EXPECT_EQ(raw_column("payload_hash", "categories", "3"), category[0].row.payload_hash);
  EXPECT_EQ(text_at(db(), "SELECT remote_created_at || ' ' || rating_star_decimal FROM product_data_projections"),
            "2024-04-30T00:00:00.000Z 4.5");
}

// Two shops hold the same product and variant, so the test sees both what the purge removes and
// where it stops.
TEST_F(CatalogProjectionsTest, ARefusedProductResourcePurgesTheRowsTheWritersLeft) {
  for (const std::string_view shop : {kShop, kOtherShop}) {
    ASSERT_TRUE(write_product_projections(db(), scope(shop), products({}, shop)));
    ASSERT_TRUE(write_product_variant_projections(db(), scope(shop), variants({}, shop)));
  }
  // Statistics and categories are written for the first shop only, which the counts below depend
  // on.
  ASSERT_TRUE(write_product_data_projections(db(), scope(), rows_of(&parse_product_data_page, kProductData, {})));
  ASSERT_TRUE(write_category_projections(db(), scope(), rows_of(&parse_categories_page, kCategory, {})));

  // The refusal names only the variants, yet the products and their statistics go with them.
  ASSERT_TRUE(storage::purge_forbidden_resource(db(), kAccount, kShop, "product-variants"));

  for (const std::string_view table : {"product_projections", "product_variant_projections", "product_data_projections"}) {
    EXPECT_EQ(count(table), 0) << table;
    // The other shop keeps its product and its variant. Its statistics count is 0 because none
    // were written there, not because of the purge.
    EXPECT_EQ(count(table, kOtherShop), table == "product_data_projections" ? 0 : 1) << table;
  }
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM raw_records WHERE shop_id = ?1 AND resource <> 'categories'", kShop), 0);
  // One raw record for the product and one for the variant.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM raw_records WHERE shop_id = ?1", kOtherShop), 2);
  // Categories are a resource of their own.
  EXPECT_EQ(count("category_projections"), 1);
}

TEST_F(CatalogProjectionsTest, ProductStatisticsPastTheirRetentionGoAfterACleanPass) {
  // The run has to be started under the id that the rows and the completion below use, and with
  // the resource that is to be finished.
  start_run(std::string(kRun), {"product-data"});
  // Taken from the clock, because a fixed date would itself fall out of the retention one day.
  const std::string recent = *sync::canonical_timestamp(time::now());
  // Row 1 is the one that must go: it was created in 2001, although its update time is the
  // record's own from 2024.
  ASSERT_TRUE(write_product_data_projections(
      db(), scope(),
      rows_of(&parse_product_data_page, kProductData,
              {{"id", json::Value(1)}, {"created_at", json::Value("2001-01-01T00:00:00Z")}})));
  // Row 2 has no creation time and was updated just now; it must stay.
  ASSERT_TRUE(write_product_data_projections(
      db(), scope(),
      rows_of(&parse_product_data_page, kProductData,
              {{"id", json::Value(2)}, {"created_at", json::Value(nullptr)}, {"updated_at", json::Value(recent)}})));

  // Account, shop, run and resource must all match what was started and written above.
  storage::ResourceCompletion done;
  done.run_id = std::string(kRun);
  done.account_id = std::string(kAccount);
  done.shop_id = std::string(kShop);
  done.resource = "product-data";
  // Finishing the resource is the step that applies the retention; the writers themselves stored
  // both rows.
  ASSERT_TRUE(storage::finish_resource_sync(store(), done));

  // With both rows left the list would hold two ids, and with none it would be NULL, so one
  // comparison covers both mistakes.
  EXPECT_EQ(text_at(db(), "SELECT group_concat(id) FROM product_data_projections"), "2");
}

}  // namespace
}  // namespace qv::catalog
