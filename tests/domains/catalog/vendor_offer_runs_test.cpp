// The runs that let a deep page of the vendor offers start near its offset:
// pages read through them are byte for byte the pages a walk from the top
// gives, after any mix of writes; the triggers keep every run's count and
// keep the runs short, a count gone wrong only costs the shortcut, and the
// migration cuts the offers a database already holds.

#include "domains/catalog/vendor_offer_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "domains/catalog/product_insights_read.h"
#include "storage/migrations.h"
#include "support/database_helpers.h"
#include "support/scoped_store.h"

namespace qv::catalog {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kOtherShop = "78";

// The list's key of a pricing row `p`, and of a run row.
#define QV_OFFER_KEY(p)                                                              \
  "(" p ".product_id, " p ".vendor_id, COALESCE(" p ".variant_id, ''),"             \
  " CAST(" p ".minimum_quantity_decimal AS REAL), " p ".id)"
#define QV_RUN_KEY(r) \
  "(" r ".product_id, " r ".vendor_id, " r ".variant_key, " r ".minimum_quantity, " r ".id)"

class VendorOfferRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
    store_.link_shop(kAccount, kOtherShop);
  }

  storage::Database& db() { return store_.db(); }

  // Offers `first` .. `last`: products and vendors spread so that one
  // product and vendor holds several offers, some for no variant, minimum
  // quantities that sort differently as text and as numbers, some offers
  // without a vendor and some tombstoned.
  void offers(int first, int last, std::string_view shop = kShop) {
    store_.run(
        "WITH RECURSIVE n(i) AS (SELECT ?3 UNION ALL SELECT i + 1 FROM n WHERE i < ?4)"
        " INSERT INTO product_extra_pricing_projections (account_id, shop_id, id, product_id,"
        " variant_id, vendor_id, vendor_product_id, minimum_quantity_decimal, price_decimal,"
        " commission_decimal, discount_decimal, payload_hash, remote_updated_at, deleted_at)"
        " SELECT ?1, ?2, 'o' || i, (i * 7919) % 900 + 1,"
        "   CASE WHEN i % 3 = 0 THEN NULL ELSE 'v' || (i % 5) END,"
        "   CASE WHEN i % 11 = 0 THEN NULL ELSE (i % 4) + 1 END,"
        "   CASE WHEN i % 2 = 0 THEN 'vp' || i END,"
        "   CASE i % 4 WHEN 0 THEN '2' WHEN 1 THEN '10' WHEN 2 THEN '1.5' ELSE '2.0' END,"
        "   (i % 90) || '.5', '0.5', '0', ?5, '2024-05-01T00:00:00.000Z',"
        "   CASE WHEN i % 17 = 0 THEN '2024-05-02T00:00:00.000Z' END FROM n",
        kAccount, shop, first, last, std::string(64, 'a'));
  }

  std::string page(std::uint32_t limit, std::uint32_t offset) {
    auto answer = read_local_product_vendor_offers(db(), kAccount, kShop, limit, offset);
    return answer ? *answer : "error";
  }

  // The page as the walk from the top answers it: the runs are set aside
  // while it is read, then put back as they were.
  std::string walked(std::uint32_t limit, std::uint32_t offset) {
    store_.exec(
        "CREATE TEMP TABLE IF NOT EXISTS kept_runs AS SELECT * FROM vendor_offer_runs WHERE 0;"
        " DELETE FROM kept_runs; INSERT INTO kept_runs SELECT * FROM vendor_offer_runs;"
        " DELETE FROM vendor_offer_runs;");
    std::string answer = page(limit, offset);
    store_.exec("INSERT INTO vendor_offer_runs SELECT * FROM kept_runs;");
    return answer;
  }

  std::int64_t live() {
    return store_.count(
        "SELECT COUNT(*) FROM product_extra_pricing_projections WHERE account_id = ?"
        " AND shop_id = ? AND deleted_at IS NULL AND vendor_id IS NOT NULL",
        kAccount, kShop);
  }

  // Every run's count is the number of live offers from its key up to the
  // next run's; returns the counts in list order.
  std::vector<std::int64_t> checked_runs() {
    auto stmt = db().prepare(
        "SELECT r.live_count, (SELECT COUNT(*) FROM product_extra_pricing_projections AS p"
        "  WHERE p.account_id = r.account_id AND p.shop_id = r.shop_id"
        "  AND p.deleted_at IS NULL AND p.vendor_id IS NOT NULL"
        "  AND " QV_OFFER_KEY("p") " >= " QV_RUN_KEY("r") " AND NOT EXISTS ("
        "    SELECT 1 FROM vendor_offer_runs AS n"
        "    WHERE n.account_id = r.account_id AND n.shop_id = r.shop_id"
        "    AND " QV_RUN_KEY("n") " > " QV_RUN_KEY("r") " AND " QV_OFFER_KEY("p") " >= " QV_RUN_KEY("n") "))"
        " FROM vendor_offer_runs AS r WHERE r.account_id = ? AND r.shop_id = ?"
        " ORDER BY r.product_id, r.vendor_id, r.variant_key, r.minimum_quantity, r.id");
    EXPECT_TRUE(stmt);
    std::vector<std::int64_t> counts;
    if (!stmt) return counts;
    stmt->bind_all(kAccount, kShop);
    while (true) {
      auto step = stmt->step();
      if (!step || *step == storage::StepResult::Done) break;
      EXPECT_EQ(stmt->row().integer(0), stmt->row().integer(1)) << "run " << counts.size();
      counts.push_back(stmt->row().integer(0));
    }
    return counts;
  }

  // The runs add up to the live count, and all but the first hold 100 to
  // 2,000 offers.
  void expect_short_runs(const std::string& when) {
    const std::vector<std::int64_t> runs = checked_runs();
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      sum += runs[i];
      EXPECT_LE(runs[i], 2000) << when << ", run " << i;
      if (i > 0) {
        EXPECT_GE(runs[i], 100) << when << ", run " << i;
      }
    }
    EXPECT_EQ(sum, live()) << when;
    // So the last page seeks to its run rather than walking.
    auto start = locate_vendor_offer_page(db(), kAccount, kShop, live() - 1, live());
    ASSERT_TRUE(start) << when;
    EXPECT_TRUE(start->has_value()) << when;
  }

  // The pages at the list's edges and inside and across runs, each byte
  // for byte the walked one.
  void expect_walked_pages(const std::string& when) {
    const auto total = static_cast<std::uint32_t>(live());
    for (std::uint32_t offset : {0u, 1u, 999u, 1000u, 1001u, 2500u, total / 2, total - 200,
                                 total - 1, total, total + 5}) {
      for (std::uint32_t limit : {1u, 37u, 200u}) {
        EXPECT_EQ(page(limit, offset), walked(limit, offset))
            << when << ": limit " << limit << " offset " << offset;
      }
    }
  }

  test::ScopedStore store_;
};

TEST_F(VendorOfferRunsTest, PagesMatchTheWalkFromTheTopThroughEveryKindOfWrite) {
  // 6,000 offers in batches of 500, so runs are cut as they fill, and a
  // few in the other shop, which never count in this shop's runs.
  for (int first = 1; first <= 6000; first += 500) offers(first, first + 499);
  offers(1, 50, kOtherShop);
  const std::size_t cut = checked_runs().size();
  ASSERT_GT(cut, 3u);
  expect_short_runs("written");
  expect_walked_pages("written");

  // Tombstones, revivals, vendors cleared and set, keys moved (product,
  // variant, quantity, id) and purges, each straight in SQL.
  std::mt19937 rng(7);
  const std::vector<std::string> writes = {
      "UPDATE product_extra_pricing_projections SET deleted_at = 'd' WHERE id = ?",
      "UPDATE product_extra_pricing_projections SET deleted_at = NULL WHERE id = ?",
      "UPDATE product_extra_pricing_projections SET vendor_id = NULL WHERE id = ?",
      "UPDATE product_extra_pricing_projections SET vendor_id = '3' WHERE id = ?",
      "UPDATE product_extra_pricing_projections SET product_id = '1' WHERE id = ?",
      "UPDATE product_extra_pricing_projections SET variant_id = NULL WHERE id = ?",
      "UPDATE product_extra_pricing_projections SET minimum_quantity_decimal = '100' WHERE id = ?",
      "UPDATE product_extra_pricing_projections SET id = id || 'b' WHERE id = ?",
      "DELETE FROM product_extra_pricing_projections WHERE id = ?",
  };
  for (int round = 0; round < 600; ++round) {
    const std::string id = "o" + std::to_string(1 + rng() % 6000);
    store_.run(writes[rng() % writes.size()], id);
  }
  expect_short_runs("after single writes");
  expect_walked_pages("after single writes");

  // Most offers purged at once (product ids compare as text): the runs
  // left short join their neighbours.
  store_.run("DELETE FROM product_extra_pricing_projections WHERE shop_id = ?"
             " AND product_id >= '2' AND product_id < '8'",
             kShop);
  EXPECT_LT(checked_runs().size(), cut);
  expect_short_runs("after a purge");
  expect_walked_pages("after a purge");

  // The shop unlinked takes its runs along.
  store_.unlink_shop(kAccount, kShop);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM vendor_offer_runs WHERE shop_id = ?", kShop), 0);
}

// Counts gone wrong, whether they still add up to the live count or not:
// the pages are still the walked ones, never shifted or empty.
TEST_F(VendorOfferRunsTest, CountsGoneWrongOnlyCostTheShortcut) {
  offers(1, 3000);
  const std::vector<std::int64_t> right = checked_runs();
  ASSERT_GE(right.size(), 2u);
  // The counts are set straight, past the triggers that would cut or fold.
  store_.exec(
      "CREATE TEMP TABLE right_runs AS SELECT * FROM vendor_offer_runs;"
      " DROP TRIGGER vendor_offer_run_split; DROP TRIGGER vendor_offer_run_fold;");
  const std::string second =
      " (product_id, vendor_id, variant_key, minimum_quantity, id) = (SELECT product_id,"
      " vendor_id, variant_key, minimum_quantity, id FROM vendor_offer_runs WHERE product_id <> ''"
      " ORDER BY product_id, vendor_id, variant_key, minimum_quantity, id LIMIT 1)";
  const std::vector<std::vector<std::string>> changes = {
      // Counts that no longer add up.
      {"UPDATE vendor_offer_runs SET live_count = live_count + 7 WHERE product_id <> ''"},
      {"UPDATE vendor_offer_runs SET live_count = live_count - 300 WHERE product_id <> ''"},
      {"UPDATE vendor_offer_runs SET live_count = -1 WHERE product_id <> ''"},
      // Counts that add up but put offers in the neighbouring run.
      {"UPDATE vendor_offer_runs SET live_count = live_count - 1 WHERE product_id = ''",
       "UPDATE vendor_offer_runs SET live_count = live_count + 1 WHERE" + second},
      {"UPDATE vendor_offer_runs SET live_count = live_count - 600 WHERE product_id = ''",
       "UPDATE vendor_offer_runs SET live_count = live_count + 600 WHERE" + second},
      {"UPDATE vendor_offer_runs SET live_count = live_count + 400 WHERE product_id = ''",
       "UPDATE vendor_offer_runs SET live_count = live_count - 400 WHERE" + second},
  };
  for (const std::vector<std::string>& change : changes) {
    store_.exec("DELETE FROM vendor_offer_runs; INSERT INTO vendor_offer_runs SELECT * FROM right_runs;");
    for (const std::string& sql : change) store_.exec(sql);
    for (std::uint32_t offset : {0u, 999u, 1000u, 1001u, 1500u, 2400u, 2600u}) {
      EXPECT_EQ(page(50, offset), walked(50, offset)) << change[0] << ", offset " << offset;
    }
  }
}

TEST_F(VendorOfferRunsTest, TheMigrationCutsTheOffersAlreadyStored) {
  test::TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  auto db = storage::Database::open(folder.path() / "old.db", storage::OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db && db->enable_foreign_keys());
  test::migrate(*db, test::migrations_through(74));
  test::exec_ok(*db,
                "INSERT INTO accounts (id) VALUES ('4242'); INSERT INTO shops (id) VALUES ('77');"
                " INSERT INTO account_shops (account_id, shop_id) VALUES ('4242', '77');"
                " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2600)"
                " INSERT INTO product_extra_pricing_projections (account_id, shop_id, id,"
                "   product_id, vendor_id, minimum_quantity_decimal, price_decimal,"
                "   commission_decimal, discount_decimal, payload_hash, remote_updated_at,"
                "   deleted_at)"
                " SELECT '4242', '77', printf('%05d', i), i % 37 + 1, CASE WHEN i % 9 <> 0 THEN '5' END,"
                "   i % 3 + 1, '1', '0', '0', printf('%064d', 0), '2024-05-01T00:00:00.000Z',"
                "   CASE WHEN i % 10 = 0 THEN '2024-05-02T00:00:00.000Z' END FROM n");
  test::migrate(*db, storage::account_migrations());

  // 2,600 offers, a tenth tombstoned and a ninth without a vendor: 2,080
  // live offers in runs of 1,000 from the top, the last one the remainder.
  auto stmt = db->prepare(
      "SELECT product_id, live_count FROM vendor_offer_runs WHERE account_id = '4242'"
      " AND shop_id = '77' ORDER BY product_id, vendor_id, variant_key, minimum_quantity, id");
  ASSERT_TRUE(stmt);
  std::vector<std::int64_t> counts;
  std::vector<std::string> firsts;
  while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
    firsts.emplace_back(stmt->row().text(0));
    counts.push_back(stmt->row().integer(1));
  }
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1000, 1000, 80}));
  ASSERT_FALSE(firsts.empty());
  EXPECT_EQ(firsts[0], "");

  // The page read through them is the walked one.
  auto through_runs = read_local_product_vendor_offers(*db, "4242", "77", 200, 1900);
  auto located = locate_vendor_offer_page(*db, "4242", "77", 1900, 2080);
  ASSERT_TRUE(through_runs && located && *located);
  EXPECT_EQ((*located)->skip, 900);
  test::exec_ok(*db, "DELETE FROM vendor_offer_runs");
  auto walked = read_local_product_vendor_offers(*db, "4242", "77", 200, 1900);
  ASSERT_TRUE(walked);
  EXPECT_EQ(*through_runs, *walked);
}

}  // namespace
}  // namespace qv::catalog
