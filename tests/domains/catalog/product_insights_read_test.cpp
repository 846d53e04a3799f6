// A product's statistics in a time window and the shop's vendor offers, over
// rows written straight into their tables: the window rules, the page bounds
// and paging, the exact answers and orders, the guards, and the query plans.

#include "domains/catalog/product_insights_read.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "domains/catalog/catalog_reads.h"
#include "support/scoped_store.h"

namespace qv::catalog {
namespace {

// Rows go in through SQL, and the answers come back through the same two steps a caller takes: the
// raw bounds are checked first, by product_data_window or product_page_bounds, and only a checked
// result reaches the read. The fixture folds a refusal from either step and a good JSON answer
// into one string, so a test compares a single text whatever happened. GoogleTest builds a new
// fixture for each test, so rows, checkpoints and unlinked shops in store_ do not carry over.
// Within a test the order of writes matters, since later expectations count on the rows already
// there.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";

using Values = std::vector<std::pair<std::string, std::string>>;

// The "error:" prefix keeps a refusal apart from an answer, so one EXPECT_EQ covers both and a
// failure prints the code's name.
std::string text_of(const std::expected<std::string, SyncErrorCode>& answer) {
  return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
}

class ProductInsightsTest : public ::testing::Test {
 protected:
  // The link has to exist before a read: without it both reads answer sync_shop_not_available, as
  // the guard tests show by removing it.
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
  }

  storage::Database& db() { return store_.db(); }

  // The counters are nearly all different numbers, so two columns swapped in the read would show
  // in the exact answer. A missing created time is stored as NULL, which makes the read fall back
  // to the updated time.
  void record(std::string_view id, std::string_view product_id,
              std::optional<std::string> created, std::string updated,
              std::string_view shop = kShop) {
    store_.run(
        "INSERT INTO product_data_projections (account_id, shop_id, id, product_id,"
        " count_decimal, sell, send, views, likes, powers, favorites, wishlist, comments,"
        " comments_approved, ratings, rating_star_decimal, reselling_shops, reselling_count,"
        " remote_created_at, remote_updated_at, last_synced_at)"
        " VALUES (?, ?, ?, ?, '2.5', 1, 2, 3, 4, 5, 6, 7, 8, 9, -10, '4.75', 11, 12, ?, ?,"
        " '2024-05-30 00:00:00')",
        kAccount, shop, id, product_id, created, updated);
  }

  // A window refused by product_data_window returns here and the database is not read. Tests of
  // the read's own guards therefore have to pass a valid window.
  std::string range(std::string_view from, std::string_view to,
                    std::optional<std::uint32_t> limit = std::nullopt,
                    std::optional<std::uint32_t> offset = std::nullopt,
                    std::string_view product_id = "500") {
    auto window = product_data_window(from, to, limit, offset);
    if (!window) return "error:" + std::string(sync::sync_error_code_name(window.error()));
    return text_of(read_local_product_data_range(db(), kAccount, kShop, product_id, *window));
  }

  // Only the columns that decide the order or the membership vary; prices and the hash are fixed.
  // An empty vendor is stored as NULL and deleted fills deleted_at, and either one takes the row
  // out of the offers.
  void offer(std::string_view id, std::string_view product_id, std::optional<std::string> vendor,
             std::optional<std::string> variant, std::string_view quantity,
             bool deleted = false) {
    store_.run(
        "INSERT INTO product_extra_pricing_projections (account_id, shop_id, id, product_id,"
        " variant_id, vendor_id, minimum_quantity_decimal, price_decimal, commission_decimal,"
        " discount_decimal, payload_hash, remote_updated_at, deleted_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, '10', '0.5', '0', ?, '2024-05-01T00:00:00.000Z', ?)",
        kAccount, kShop, id, product_id, variant, vendor, quantity, std::string(64, 'a'),
        deleted ? std::optional<std::string>("2024-05-02T00:00:00.000Z") : std::nullopt);
  }

  // Passing nothing leaves the defaults to product_page_bounds, which gives limit 100 and offset
  // 0.
  std::string offers(std::optional<std::uint32_t> limit = std::nullopt,
                     std::optional<std::uint32_t> offset = std::nullopt) {
    auto bounds = product_page_bounds(limit, offset);
    if (!bounds) return "error:" + std::string(sync::sync_error_code_name(bounds.error()));
    return text_of(
        read_local_product_vendor_offers(db(), kAccount, kShop, bounds->limit, bounds->offset));
  }

  // EXPECT is used because ASSERT can only stand in a function that returns void. A text that does
  // not parse is reported in full and yields a default value.
  static json::Value parsed(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(*value) : json::Value();
  }

  // Each id is followed by a space, so "2 1 " means two items and an empty text means an empty
  // list. An answer without items is returned whole, which puts it in the failure message instead
  // of passing as empty.
  static std::string ids(const std::string& answer) {
    std::string out;
    // The parsed value is kept in a local because items points into it.
    const json::Value v = parsed(answer);
    const json::Value* items = v.find("items");
    if (items == nullptr) return answer;
    for (const json::Value& item : items->as_array()) {
      out += std::string(item.find("id")->as_string()) + " ";
    }
    return out;
  }

  test::ScopedStore store_;
};

// ------------------------------------------------------------ statistics

TEST_F(ProductInsightsTest, WindowRules) {
  struct Case {
    std::string from;
    std::string to;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
    std::string expect;  // "from|to|limit|offset" or the error code
  };
  // From 2024-01-01 to 2024-04-30 is 91 days to the first of April and 29 more, 120 in all; that
  // passes and one millisecond more is refused. In the third case 02:00 at +02:00 becomes midnight
  // UTC, and .1239 is cut to .123, not rounded. The last cases fix the bounds: limit 1 to 512 and
  // offset up to 512.
  const std::vector<Case> cases{
      {"2024-01-01", "2024-04-30", {}, {}, "2024-01-01T00:00:00.000Z|2024-04-30T00:00:00.000Z|512|0"},
      {"2024-01-01T00:00:00Z", "2024-04-30T00:00:00.001Z", {}, {}, "sync_invalid_request"},
      {"2024-01-01T02:00:00+02:00", "2024-01-01 12:30:00.1239", 1, 512,
       "2024-01-01T00:00:00.000Z|2024-01-01T12:30:00.123Z|1|512"},
      {"2024-01-01", "2024-01-01", {}, {}, "sync_invalid_request"},
      {"2024-01-02", "2024-01-01", {}, {}, "sync_invalid_request"},
      // apart by less than a millisecond: passes, and the texts are equal
      {"2024-01-01T00:00:00.0001Z", "2024-01-01T00:00:00.0002Z", {}, {},
       "2024-01-01T00:00:00.000Z|2024-01-01T00:00:00.000Z|512|0"},
      {"", "2024-01-01", {}, {}, "sync_invalid_request"},
      {"2024-01-01\n", "2024-01-02", {}, {}, "sync_invalid_request"},
      {"yesterday", "2024-01-02", {}, {}, "sync_invalid_request"},
      {"2024-01-01", std::string(65, '1'), {}, {}, "sync_invalid_request"},
      {"2024-01-01", "2024-01-02", 0, {}, "sync_invalid_request"},
      {"2024-01-01", "2024-01-02", 513, {}, "sync_invalid_request"},
      {"2024-01-01", "2024-01-02", 512, 513, "sync_invalid_request"},
  };
  for (const Case& c : cases) {
    auto window = product_data_window(c.from, c.to, c.limit, c.offset);
    // All four fields are joined into one text, so a case also checks the normalized times and the
    // defaults filled in for a missing limit or offset.
    const std::string got =
        window ? window->from + "|" + window->to + "|" + std::to_string(window->limit) + "|" +
                     std::to_string(window->offset)
               : std::string(sync::sync_error_code_name(window.error()));
    EXPECT_EQ(got, c.expect) << c.from << " .. " << c.to;
  }
}

TEST_F(ProductInsightsTest, RangeAnswersTheWindowExactly) {
  // Row 6 differs from a matching row only in its shop, so with shop 78 linked to the same account
  // it is the shop condition that keeps it out.
  store_.link_shop(kAccount, "78");
  record("3", "500", "2024-05-10T00:00:00.000Z", "2024-05-11T00:00:00.000Z");
  record("1", "500", std::nullopt, "2024-05-05T00:00:00.000Z");  // placed by its update
  record("2", "500", "2024-05-01T00:00:00.000Z", "2024-05-20T00:00:00.000Z");  // exactly at from
  record("9", "500", "2024-05-31T00:00:00.000Z", "2024-05-31T00:00:00.000Z");  // exactly at to
  record("8", "500", "2024-04-30T23:59:59.999Z", "2024-05-02T00:00:00.000Z");  // before
  record("7", "501", "2024-05-10T00:00:00.000Z", "2024-05-10T00:00:00.000Z");  // other product
  record("6", "500", "2024-05-10T00:00:00.000Z", "2024-05-10T00:00:00.000Z", "78");  // other shop

  // Both items share these members because record() writes the same statistics into each row.
  const std::string item_tail =
      R"("countDecimal":"2.5","sell":1,"send":2,"views":3,"likes":4,"powers":5,)"
      R"("favorites":6,"wishlist":7,"comments":8,"commentsApproved":9,"ratings":-10,)"
      R"("ratingStarDecimal":"4.75","resellingShops":11,"resellingCount":12,)";
  // The window holds rows 2, 1 and 3 in order of observation; offset 1 skips row 2 and limit 2
  // takes the rest. The total stays 3 because it counts the window and not the page. Row 1 has no
  // created time, so its observedAt is its updated time.
  EXPECT_EQ(range("2024-05-01", "2024-05-31", 2, 1),
            R"({"accountId":"4242","shopId":"77","productId":"500",)"
            R"("from":"2024-05-01T00:00:00.000Z","to":"2024-05-31T00:00:00.000Z",)"
            R"("total":3,"limit":2,"offset":1,"items":[)"
            R"({"id":"1","productId":"500",)" + item_tail +
                R"("observedAt":"2024-05-05T00:00:00.000Z",)"
                R"("remoteUpdatedAt":"2024-05-05T00:00:00.000Z",)"
                R"("lastSyncedAt":"2024-05-30 00:00:00"},)"
                R"({"id":"3","productId":"500",)" + item_tail +
                R"("observedAt":"2024-05-10T00:00:00.000Z",)"
                R"("remoteUpdatedAt":"2024-05-11T00:00:00.000Z",)"
                R"("lastSyncedAt":"2024-05-30 00:00:00"}]})");
  // The start is inside the window and the end is not: row 2 lies exactly at from and is shown,
  // row 9 lies exactly at to and is not. Row 8 was updated inside the window but created a
  // millisecond before it, so the created time decides whenever there is one.
  EXPECT_EQ(ids(range("2024-05-01", "2024-05-31")), "2 1 3 ");
  // Ties of the observation time fall back to the id as text.
  record("10", "500", "2024-05-10T00:00:00.000Z", "2024-05-10T00:00:00.000Z");
  // Rows 10 and 3 were both observed on 2024-05-10, and as text "10" sorts before "3".
  EXPECT_EQ(ids(range("2024-05-01", "2024-05-31")), "2 1 10 3 ");
  // Past the end: the full total, no items.
  const json::Value past = parsed(range("2024-05-01", "2024-05-31", 10, 4));
  EXPECT_EQ(past.find("total")->number_text(), "4");
  EXPECT_TRUE(past.find("items")->as_array().empty());
  // A product without rows is an empty answer and not an error.
  EXPECT_EQ(ids(range("2024-05-01", "2024-05-31", {}, {}, "999")), "");
}

TEST_F(ProductInsightsTest, RangeGuards) {
  // An error code recorded in the checkpoint of product-data becomes the answer of the read,
  // although the window itself is valid.
  store_.run(
      "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
      " VALUES (?, ?, 'product-data', 'sync_forbidden')",
      kAccount, kShop);
  EXPECT_EQ(range("2024-05-01", "2024-05-31"), "error:sync_forbidden");
  store_.unlink_shop(kAccount, kShop);
  EXPECT_EQ(range("2024-05-01", "2024-05-31"), "error:sync_shop_not_available");
}

// ------------------------------------------------------------ vendor offers

TEST_F(ProductInsightsTest, VendorOffersAnswerExactlyInTheirOrder) {
  // Products, vendors and variants are ordered as text and the quantity as a number. Product "10"
  // comes before "9", and within it vendor "30" before "4", so row 5 leads. Vendor "4" then gives
  // row 4 without a variant, row 3 with quantity 2 and row 2 with quantity 10. Row 1 of product
  // "9" closes the list.
  offer("1", "9", "3", std::nullopt, "1");
  offer("2", "10", "4", "77", "10");
  offer("3", "10", "4", "77", "2");     // numeric quantity order: before 10
  offer("4", "10", "4", std::nullopt, "5");  // no variant: before the variants
  offer("5", "10", "30", std::nullopt, "1");  // vendor "30" after "4"? no: text, "30" < "4"
  offer("6", "10", std::nullopt, std::nullopt, "1");  // no vendor: not an offer
  offer("7", "10", "4", std::nullopt, "1", true);     // deleted: not an offer
  // offer() does not write vendor_product_id, so it is set here for the one row whose full text is
  // compared below.
  store_.run("UPDATE product_extra_pricing_projections SET vendor_product_id = 'vp' WHERE id = '2'");

  EXPECT_EQ(ids(offers()), "5 4 3 2 1 ");
  // Offset 3 lands on the fourth offer, row 2. The total of 5 leaves out row 6 without a vendor
  // and the deleted row 7.
  EXPECT_EQ(offers(1, 3),
            R"({"accountId":"4242","shopId":"77","total":5,"limit":1,"offset":3,"items":[)"
            R"({"id":"2","productId":"10","vendorId":"4","vendorProductId":"vp",)"
            R"("variantId":"77","minimumQuantityDecimal":"10","priceDecimal":"10",)"
            R"("discountDecimal":"0","commissionDecimal":"0.5"}]})");
}

TEST_F(ProductInsightsTest, VendorOffersPageAtEveryOffset) {
  for (int i = 0; i < 250; ++i) {
    char id[8];
    // Padding to three digits makes the text order of the ids the same as the counting order, so
    // the item at offset 120 is "120".
    std::snprintf(id, sizeof id, "%03d", i);
    // Product, vendor, variant and quantity are equal in all 250 rows, which leaves the id alone
    // to decide the order.
    offer(id, "100", "7", std::nullopt, "1");
  }
  struct Case {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
    std::size_t items;
    std::string first;
  };
  // Offset 200 with limit 200 leaves the last 50 rows, and offset 250 is just past the end. Four
  // thousand million fits in 32 bits only without a sign, so the last case also checks that a
  // large offset is not taken for a negative one.
  const std::vector<Case> cases{
      {{}, {}, 100, "000"}, {{}, 120, 100, "120"}, {200, 200, 50, "200"},
      {1, 249, 1, "249"},   {5, 250, 0, ""},       {5, 4'000'000'000u, 0, ""},
  };
  for (const Case& c : cases) {
    const json::Value v = parsed(offers(c.limit, c.offset));
    EXPECT_EQ(v.find("total")->number_text(), "250");
    EXPECT_EQ(v.find("limit")->number_text(), std::to_string(c.limit.value_or(100)));
    const auto& items = v.find("items")->as_array();
    // ASSERT stops the test on a wrong size, before items[0] is compared.
    ASSERT_EQ(items.size(), c.items) << c.offset.value_or(0);
    if (!items.empty()) EXPECT_EQ(items[0].find("id")->as_string(), c.first);
  }
  // Together with the page of 200 and the page of 1 above, these two refusals fix the limit at 1
  // to 200.
  EXPECT_EQ(offers(0), "error:sync_invalid_request");
  EXPECT_EQ(offers(201), "error:sync_invalid_request");
}

TEST_F(ProductInsightsTest, VendorOffersGuards) {
  // A linked shop without offers gets a full answer with total 0, and the default bounds are
  // written out in it.
  EXPECT_EQ(offers(), R"({"accountId":"4242","shopId":"77","total":0,"limit":100,"offset":0,)"
                      R"("items":[]})");
  // The vendors resource is not read but still guards the offers.
  store_.run(
      "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
      " VALUES (?, ?, 'vendors', 'sync_forbidden')",
      kAccount, kShop);
  EXPECT_EQ(offers(), "error:sync_forbidden");
  store_.unlink_shop(kAccount, kShop);
  EXPECT_EQ(offers(), "error:sync_shop_not_available");
}

// ------------------------------------------------------------ query plans

std::string plan_of(storage::Database& db, const std::string& sql) {
  // The prefix makes SQLite describe its plan without running the statement, so parameters in it
  // can stay unbound.
  auto plan = db.prepare("EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(plan) << (plan ? "" : plan.error().message) << "\n" << sql;
  if (!plan) return "";
  std::string details;
  for (;;) {
    auto step = plan->step();
    EXPECT_TRUE(step);
    // A failed step ends the loop too; otherwise it would go on asking forever.
    if (!step || *step == storage::StepResult::Done) break;
    // Column 3 of an EXPLAIN QUERY PLAN row is the readable detail, such as a SEARCH or a SCAN
    // with the index it uses.
    details += std::string(plan->row().text(3)) + "\n";
  }
  return details;
}

TEST_F(ProductInsightsTest, QueriesUseTheirIndexes) {
  for (int i = 0; i < 50; ++i) {
    offer(std::to_string(i + 1), std::to_string(i % 5 + 1), std::to_string(i % 3 + 1),
          std::nullopt, "1");
    record(std::to_string(i + 1), std::to_string(i % 5 + 1), "2024-05-01T00:00:00.000Z",
           "2024-05-01T00:00:00.000Z");
  }
  // ANALYZE has to follow the inserts: it collects the index statistics the planner weighs, and
  // empty tables would give it none.
  store_.exec("ANALYZE");
  for (const std::string& sql : product_insights_statements()) {
    const std::string details = plan_of(db(), sql);
    // SCAN in a plan means walking a whole table or index, where SEARCH jumps to the matching
    // part.
    EXPECT_EQ(details.find("SCAN"), std::string::npos) << sql << "\n" << details;
    // A temporary B-tree means SQLite sorts the rows itself; its absence shows that the order
    // comes from the index, so a page need not sort the whole result.
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << details;
    // Statements over the offers table must also name this index, since another index could pass
    // the two checks above.
    if (sql.find("product_extra_pricing_projections") != std::string::npos) {
      EXPECT_NE(details.find("idx_product_extra_pricing_projections_vendor_offers"),
                std::string::npos)
          << sql << "\n" << details;
    }
  }
}

// The live count the triggers keep is the count of the offers a page walks,
// after bulk inserts, tombstones, revivals, vendors set and cleared, purges
// and the shop link removed; each page answers inside it.
TEST_F(ProductInsightsTest, VendorOfferCountFollowsEveryWrite) {
  // Counts the rows of the table directly, by the conditions that make a row an offer, as the
  // measure for the total in the answer.
  const auto counted = [this] {
    return store_.count(
        "SELECT COUNT(*) FROM product_extra_pricing_projections WHERE account_id = ?"
        " AND shop_id = ? AND deleted_at IS NULL AND vendor_id IS NOT NULL",
        kAccount, kShop);
  };
  const auto total = [this] {
    return std::string(parsed(offers(200, 0)).find("total")->number_text());
  };
  store_.run(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
      " INSERT INTO product_extra_pricing_projections (account_id, shop_id, id, product_id,"
      " variant_id, vendor_id, minimum_quantity_decimal, price_decimal, commission_decimal,"
      " discount_decimal, payload_hash, remote_updated_at, deleted_at)"
      " SELECT ?, ?, 'x' || i, (i % 500) + 1, CASE WHEN i % 3 = 0 THEN NULL ELSE i END,"
      " CASE WHEN i % 10 = 0 THEN NULL ELSE (i % 40) + 1 END, (i % 7) + 1, '10', '0', '0',"
      " ?, '2024-05-01T00:00:00.000Z', CASE WHEN i % 50 = 1 THEN 'd' END FROM n",
      kAccount, kShop, std::string(64, 'a'));
  // Of 5,000 rows, 500 have no vendor (i divisible by 10) and 100 are deleted (i % 50 = 1). No row
  // is both, because i % 50 = 1 implies i % 10 = 1, so 4,400 remain.
  EXPECT_EQ(total(), "4400");
  EXPECT_EQ(total(), std::to_string(counted()));

  // Traced from 4,400: two tombstones give 4,398, reviving x51 gives 4,399, and clearing the
  // vendor of x4 gives 4,398. Giving x20 its first vendor makes 4,399, and the price change leaves
  // that alone. The last delete takes away x6 and x7 but not x101, which was already a tombstone,
  // so 4,397 remain.
  const std::vector<std::string> writes = {
      "UPDATE product_extra_pricing_projections SET deleted_at = 'd' WHERE id IN ('x2', 'x3')",
      "UPDATE product_extra_pricing_projections SET deleted_at = NULL WHERE id = 'x51'",
      "UPDATE product_extra_pricing_projections SET vendor_id = NULL WHERE id = 'x4'",
      "UPDATE product_extra_pricing_projections SET vendor_id = '9' WHERE id = 'x20'",
      "UPDATE product_extra_pricing_projections SET price_decimal = '11' WHERE id = 'x5'",
      "DELETE FROM product_extra_pricing_projections WHERE id IN ('x6', 'x7', 'x101')",
  };
  for (const std::string& sql : writes) {
    store_.exec(sql);
    // Comparing after each statement names the write that broke the count; a check at the end
    // could miss two errors that cancel out.
    EXPECT_EQ(total(), std::to_string(counted())) << sql;
  }
  // Starting three rows before the counted end must give exactly three items, so the rows walked
  // end where the count says they do.
  const json::Value last = parsed(offers(200, static_cast<std::uint32_t>(counted() - 3)));
  EXPECT_EQ(last.find("items")->as_array().size(), 3u);

  store_.unlink_shop(kAccount, kShop);
  // Unlinking the shop must take its count row away too, not leave it behind at zero.
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM vendor_offer_live_counts"), 0);
}

}  // namespace
}  // namespace qv::catalog
