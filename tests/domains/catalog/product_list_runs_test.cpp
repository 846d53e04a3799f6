// The runs that let a deep page of the product list start near its offset:
// pages read through them are the pages a walk from the top gives, after
// any mix of writes; the triggers keep every run's count, the writer keeps
// runs short, a count gone wrong only costs the shortcut, and the
// migration builds the runs of a database that already holds products.

#include "domains/catalog/product_list_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "domains/catalog/catalog_projections.h"
#include "domains/catalog/catalog_reads.h"
#include "storage/migrations.h"
#include "support/scoped_store.h"

namespace qv::catalog {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kOtherShop = "78";

class ProductListRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
    store_.link_shop(kAccount, kOtherShop);
  }

  storage::Database& db() { return store_.db(); }

  // Titles from a small stock, in mixed case, so many products tie on the
  // title without regard to case and the id decides.
  std::string title(int seed) {
    static constexpr std::string_view kWords[] = {"apple", "Apple", "APPLE", "banana", "Cherry",
                                                  "cherry", "", "zebra", "Ünïcode", "b"};
    return std::string(kWords[static_cast<std::size_t>(seed) % std::size(kWords)]) +
           (seed % 3 == 0 ? "" : " " + std::to_string(seed % 7));
  }

  // One page of products through the sync's projection writer.
  void write_page(std::string_view shop, const std::vector<ProductProjection>& rows) {
    const ProjectionScope scope{kAccount, shop, "run"};
    auto tx = storage::Transaction::begin(db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(write_product_projections(db(), scope, rows));
    ASSERT_TRUE(tx->commit());
  }

  ProductProjection row(int id, std::string title, bool deleted, int clock) {
    ProductProjection p;
    p.id = std::to_string(id);
    p.title = std::move(title);
    p.state = "active";
    p.remote_updated_at = "2024-05-01T00:00:" + std::to_string(10 + clock % 50) + "." +
                          std::to_string(100 + clock / 50 % 900) + "Z";
    if (deleted) p.deleted_at = p.remote_updated_at;
    p.payload_json = "{}";
    p.raw_payload_json = "{}";
    p.payload_hash = std::string(64, 'a');
    return p;
  }

  std::vector<std::string> ids_of(std::string_view answer) {
    auto v = json::parse(answer);
    EXPECT_TRUE(v) << answer;
    std::vector<std::string> ids;
    if (!v) return ids;
    for (const json::Value& item : v->find("items")->as_array()) {
      ids.emplace_back(item.find("id")->as_string());
    }
    return ids;
  }

  // The page as the reads answer it, and as a walk from the top gives it.
  std::vector<std::string> page(std::string_view shop, std::uint32_t limit, std::uint32_t offset) {
    auto answer = read_local_products(db(), kAccount, shop, ProductPageBounds{limit, offset});
    EXPECT_TRUE(answer);
    return answer ? ids_of(*answer) : std::vector<std::string>{};
  }
  std::vector<std::string> walked(std::string_view shop, std::uint32_t limit,
                                  std::uint32_t offset) {
    auto stmt = db().prepare(
        "SELECT id FROM product_projections WHERE account_id = ? AND shop_id = ?"
        " AND deleted_at IS NULL ORDER BY title COLLATE NOCASE, id LIMIT ? OFFSET ?");
    EXPECT_TRUE(stmt);
    std::vector<std::string> ids;
    if (!stmt) return ids;
    stmt->bind_all(kAccount, shop, static_cast<std::int64_t>(limit),
                   static_cast<std::int64_t>(offset));
    while (true) {
      auto step = stmt->step();
      if (!step || *step == storage::StepResult::Done) break;
      ids.emplace_back(stmt->row().text(0));
    }
    return ids;
  }

  std::int64_t live(std::string_view shop) {
    return store_.count(
        "SELECT COUNT(*) FROM product_projections WHERE account_id = ? AND shop_id = ?"
        " AND deleted_at IS NULL",
        kAccount, shop);
  }

  // Every run's count is the number of live products from its key up to the
  // next run's; returns the counts in list order.
  std::vector<std::int64_t> checked_runs(std::string_view shop) {
    auto stmt = db().prepare(
        "SELECT r.live_count, (SELECT COUNT(*) FROM product_projections AS p"
        "  WHERE p.account_id = r.account_id AND p.shop_id = r.shop_id AND p.deleted_at IS NULL"
        "  AND (p.title COLLATE NOCASE > r.title"
        "       OR (p.title COLLATE NOCASE = r.title AND p.id >= r.id))"
        "  AND NOT EXISTS (SELECT 1 FROM product_list_runs AS n"
        "    WHERE n.account_id = r.account_id AND n.shop_id = r.shop_id"
        "    AND (n.title > r.title OR (n.title = r.title AND n.id > r.id))"
        "    AND (p.title COLLATE NOCASE > n.title"
        "         OR (p.title COLLATE NOCASE = n.title AND p.id >= n.id))))"
        " FROM product_list_runs AS r WHERE r.account_id = ? AND r.shop_id = ?"
        " ORDER BY r.title, r.id");
    EXPECT_TRUE(stmt);
    std::vector<std::int64_t> counts;
    if (!stmt) return counts;
    stmt->bind_all(kAccount, shop);
    while (true) {
      auto step = stmt->step();
      if (!step || *step == storage::StepResult::Done) break;
      EXPECT_EQ(stmt->row().integer(0), stmt->row().integer(1)) << "run " << counts.size();
      counts.push_back(stmt->row().integer(0));
    }
    return counts;
  }

  test::ScopedStore store_;
};

TEST_F(ProductListRunsTest, PagesMatchAWalkFromTheTopThroughEveryKindOfWrite) {
  std::mt19937 rng(5);
  int clock = 0;
  // 6,000 products in pages of 100, so runs are split as they fill.
  for (int first = 1; first <= 6000; first += 100) {
    std::vector<ProductProjection> rows;
    for (int id = first; id < first + 100; ++id) {
      rows.push_back(row(id, title(static_cast<int>(rng() % 1000)), rng() % 20 == 0, clock++));
    }
    write_page(kShop, rows);
  }
  // The other shop's products never count in this shop's runs.
  write_page(kOtherShop, {row(1, "apple", false, clock++), row(2, "Apple", false, clock++)});

  // Retitles, tombstones, revivals and purges, through the writer and
  // straight in SQL, as purges and cascades change rows.
  for (int round = 0; round < 30; ++round) {
    std::vector<ProductProjection> rows;
    for (int i = 0; i < 100; ++i) {
      const int id = 1 + static_cast<int>(rng() % 6500);
      rows.push_back(row(id, title(static_cast<int>(rng() % 1000)), rng() % 4 == 0, clock++));
    }
    write_page(kShop, rows);
    if (round % 5 == 0) {
      store_.run("DELETE FROM product_projections WHERE shop_id = ? AND CAST(id AS INTEGER) % 97 = ?",
                 kShop, round);
    }
  }

  const std::vector<std::int64_t> runs = checked_runs(kShop);
  ASSERT_GT(runs.size(), 3u);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    sum += runs[i];
    EXPECT_LE(runs[i], 2 * kProductListRunLength) << "run " << i;
    if (i > 0) EXPECT_GE(runs[i], kProductListRunLength / 10) << "run " << i;
  }
  EXPECT_EQ(sum, live(kShop));

  const auto total = static_cast<std::uint32_t>(live(kShop));
  for (std::uint32_t offset : {0u, 1u, 999u, 1000u, 1001u, 2500u, total / 2, total - 200,
                               total - 1, total, total + 5}) {
    for (std::uint32_t limit : {1u, 20u, 200u}) {
      EXPECT_EQ(page(kShop, limit, offset), walked(kShop, limit, offset))
          << "limit " << limit << " offset " << offset;
    }
  }
  EXPECT_EQ(page(kOtherShop, 20, 0), (std::vector<std::string>{"1", "2"}));
}

TEST_F(ProductListRunsTest, CountsThatDoNotAddUpOnlyCostTheShortcut) {
  std::vector<ProductProjection> rows;
  for (int id = 1; id <= 2500; ++id) rows.push_back(row(id, title(id), false, id));
  write_page(kShop, rows);
  ASSERT_GT(checked_runs(kShop).size(), 1u);

  // A count gone wrong, whichever way: the pages are still the walked ones.
  for (std::string_view change : {"live_count + 7", "live_count - 300", "-1"}) {
    store_.run("UPDATE product_list_runs SET live_count = " + std::string(change) +
               " WHERE shop_id = ? AND title <> ''", kShop);
    for (std::uint32_t offset : {0u, 1200u, 2400u}) {
      EXPECT_EQ(page(kShop, 50, offset), walked(kShop, 50, offset)) << change << " " << offset;
    }
  }
  // The next page the writer stores splits from the rows, which mends the
  // counts of the runs it splits.
  store_.run("DELETE FROM product_list_runs WHERE shop_id = ? AND title <> ''", kShop);
  store_.run("UPDATE product_list_runs SET live_count = 5000 WHERE shop_id = ?", kShop);
  write_page(kShop, {row(9999, "zz", false, 1)});
  std::int64_t sum = 0;
  for (std::int64_t count : checked_runs(kShop)) sum += count;
  EXPECT_EQ(sum, live(kShop));
}

// Counts that still add up to the live count but put products in the wrong
// run: one counted in its neighbour, or many moved either way. The pages
// are still the walked ones, never shifted or empty.
TEST_F(ProductListRunsTest, CountsThatAddUpButAreWrongStillGiveTheWalkedPages) {
  std::vector<ProductProjection> rows;
  for (int id = 1; id <= 2500; ++id) rows.push_back(row(id, title(id), false, id));
  write_page(kShop, rows);
  const std::vector<std::int64_t> right = checked_runs(kShop);
  ASSERT_EQ(right.size(), 2u);
  for (std::int64_t moved : {1, 600, -400}) {
    store_.run("UPDATE product_list_runs SET live_count = CASE WHEN title = '' AND id = '' THEN ? ELSE ? END"
               " WHERE shop_id = ?",
               right[0] - moved, right[1] + moved, kShop);
    for (std::uint32_t offset : {0u, 999u, 1000u, 1001u, 1500u, 2400u, 2499u}) {
      EXPECT_EQ(page(kShop, 50, offset), walked(kShop, 50, offset)) << moved << " moved, offset " << offset;
    }
  }
}

TEST_F(ProductListRunsTest, TheMigrationCutsTheProductsAlreadyStored) {
  test::TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  auto db = storage::Database::open(folder.path() / "old.db", storage::OpenMode::ReadWriteCreate);
  ASSERT_TRUE(db && db->enable_foreign_keys());
  const auto all = storage::account_migrations();
  std::size_t before = 0;
  while (before < all.size() && all[before].version < 56) ++before;
  ASSERT_LT(before, all.size());
  ASSERT_TRUE(storage::run_migrations(*db, all.first(before)));
  test::exec_ok(*db,
                "INSERT INTO accounts (id) VALUES ('4242'); INSERT INTO shops (id) VALUES ('77');"
                " INSERT INTO account_shops (account_id, shop_id) VALUES ('4242', '77');"
                " WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2345)"
                " INSERT INTO product_projections (account_id, shop_id, id, title, payload_json,"
                "   deleted_at)"
                " SELECT '4242', '77', i, CASE i % 3 WHEN 0 THEN 'a' WHEN 1 THEN 'A' ELSE 'b' END,"
                "   '{}', CASE WHEN i % 10 = 0 THEN '2024-05-01T00:00:00.000Z' END FROM n");
  ASSERT_TRUE(storage::run_migrations(*db, all));

  auto stmt = db->prepare(
      "SELECT title, id, live_count FROM product_list_runs WHERE account_id = '4242'"
      " AND shop_id = '77' ORDER BY title, id");
  ASSERT_TRUE(stmt);
  std::vector<std::string> runs;
  while (true) {
    auto step = stmt->step();
    ASSERT_TRUE(step);
    if (*step == storage::StepResult::Done) break;
    runs.push_back(std::string(stmt->row().text(0)) + "/" + std::string(stmt->row().text(1)) +
                   "/" + std::to_string(stmt->row().integer(2)));
  }
  // 2,111 live products: 'a' and 'A' tie (ids 1, 3, 4, ... as text), then 'b'.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], "//1000");
  EXPECT_EQ(runs[2].substr(runs[2].rfind('/')), "/111");
}

// The whole text of a page read through the runs, products with many
// variants, with cut variant lists, with tombstoned variants and none, and
// tombstoned products among them, is the text the walk from the top gives.
TEST_F(ProductListRunsTest, PageTextThroughTheRunsIsTheWalkedText) {
  std::vector<ProductProjection> rows;
  for (int id = 1; id <= 2600; ++id) rows.push_back(row(id, title(id), id % 13 == 0, id));
  write_page(kShop, rows);
  ASSERT_GT(checked_runs(kShop).size(), 1u);
  store_.run(
      "INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_success_at,"
      " last_remote_updated_at) VALUES (?, ?, 'product-variants', '2024-05-20 00:00:00',"
      " '2024-05-01T00:00:30.000Z')",
      kAccount, kShop);
  // A few variants for most products, thousands for some, more than a
  // page shows for one; a tombstone now and then.
  store_.run(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000)"
      " INSERT INTO product_variant_projections (account_id, shop_id, id, product_id, parent_id,"
      "   sku, color, style, volume, weight, pack, variant_type, has_independent_pricing,"
      "   price_decimal, currency, quantity_decimal, image_url, is_enabled, payload_hash,"
      "   remote_updated_at, deleted_at)"
      " SELECT ?1, ?2, 'v' || i,"
      "   CASE WHEN i <= 2100 THEN '77' WHEN i <= 4000 THEN (i % 3) + 1000 ELSE (i % 2600) + 1 END,"
      "   CASE WHEN i % 5 = 0 THEN 'v' || (i - 1) END, CASE WHEN i % 4 <> 0 THEN 'S-' || (i % 9) END,"
      "   CASE WHEN i % 2 = 0 THEN ' Red ' END, NULL, CASE WHEN i % 3 = 0 THEN 'XL' END, NULL,"
      "   CASE WHEN i % 7 = 0 THEN i % 10 END, NULL, i % 2, CASE WHEN i % 2 = 1 THEN '1.5' END,"
      "   'EUR', i % 40, CASE WHEN i % 6 = 0 THEN 'https://img/' || i END, (i % 10) <> 0,"
      "   ?3, '2024-05-01T00:00:00.000Z', CASE WHEN i % 23 = 0 THEN 'd' END FROM n",
      kAccount, kShop, std::string(64, 'a'));

  const auto answer = [this](std::uint32_t limit, std::uint32_t offset) {
    auto text = read_local_products(db(), kAccount, kShop, ProductPageBounds{limit, offset});
    return text ? *text : "error";
  };
  const auto total = static_cast<std::uint32_t>(live(kShop));
  const std::vector<std::uint32_t> offsets{0u, 1u, 999u, 1000u, 1100u, total / 2, total - 200,
                                           total - 1, total, total + 5};
  std::vector<std::string> through_runs;
  for (std::uint32_t offset : offsets) {
    for (std::uint32_t limit : {1u, 37u, 200u}) through_runs.push_back(answer(limit, offset));
  }
  // Without runs every page walks from the top.
  store_.run("DELETE FROM product_list_runs WHERE shop_id = ?", kShop);
  std::size_t i = 0;
  for (std::uint32_t offset : offsets) {
    for (std::uint32_t limit : {1u, 37u, 200u}) {
      EXPECT_EQ(through_runs[i++], answer(limit, offset)) << "limit " << limit << " offset " << offset;
    }
  }
  // The pages hold the cut list, the tombstoned product's absence and the
  // variants of live products only.
  std::string all;
  for (std::uint32_t offset = 0; offset < total; offset += 200) all += answer(200, offset);
  EXPECT_NE(all.find(R"("variantItemsTruncated":true)"), std::string::npos);
  EXPECT_EQ(all.find(R"({"id":"13",)"), std::string::npos);
  EXPECT_NE(all.find(R"({"code":"color","value":"Red"})"), std::string::npos);
}

}  // namespace
}  // namespace qv::catalog
