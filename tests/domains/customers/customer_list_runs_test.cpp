// The customer list's kept total and its runs: after any kind of change to
// the customer rows the kept live count is the count of the live rows and
// every run holds exactly the live customers from its key up to the next
// run's; every page read through the runs is, byte for byte, the page the
// walk from the top answers; the migration cuts the customers a database
// already holds, and the pages from a run's key read off the activity index.

#include "domains/customers/customer_list_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "domains/customers/customer_automation_pages.h"
#include "domains/customers/customer_list.h"
#include "storage/forbidden_purge.h"
#include "storage/migrations.h"
#include "support/scoped_store.h"

namespace qv::customers {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kOtherShop = "78";

// Inserts the rows of `n(i, purchase, login, created, deleted_at)` as
// customers of shop 77.
constexpr std::string_view kInsertFromN =
    "INSERT INTO customer_projections (account_id, shop_id, id, source, is_subscribed, has_access,"
    "   is_banned, payload_hash, last_purchase_at, last_login_at, remote_created_at,"
    "   remote_updated_at, deleted_at)"
    " SELECT '4242', '77', i, 'customer', 0, 1, 0, printf('%064d', 0), purchase, login, created,"
    "   '2024-05-01T00:00:00.000Z', deleted_at FROM n";

// `count` customers from id `first` on: activity keys from a small stock so
// many tie and the id decides, each of the three timestamps the key in
// turn, one in seven with none of them, one in twelve deleted.
std::string seed_sql(int first, int count, int salt) {
  return "WITH RECURSIVE m(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM m WHERE i < " +
         std::to_string(first + count - 1) +
         "), n(i, purchase, login, created, deleted_at) AS (SELECT i,"
         "   CASE WHEN (i + " + std::to_string(salt) + ") % 3 = 0 AND i % 7 <> 0"
         "        THEN '2024-03-' || printf('%02d', 1 + (i * 5 + " + std::to_string(salt) + ") % 17) END,"
         "   CASE WHEN (i + " + std::to_string(salt) + ") % 3 <> 2 AND i % 7 <> 0"
         "        THEN '2024-03-' || printf('%02d', 1 + (i * 3) % 23) END,"
         "   CASE WHEN i % 7 <> 0 THEN '2023-0' || (1 + i % 9) END,"
         "   CASE WHEN i % 12 = 5 THEN '2024-05-01T00:00:00.000Z' END FROM m) " +
         std::string(kInsertFromN);
}

struct ListKey {
  bool keyed = false;
  std::string key;
  std::string id;
};

// Whether `a` comes before `b` in the list.
bool before(const ListKey& a, const ListKey& b) {
  if (a.keyed != b.keyed) return a.keyed;
  if (a.keyed && a.key != b.key) return a.key > b.key;
  return a.id < b.id;
}

class CustomerListRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
    store_.link_shop(kAccount, kOtherShop);
  }

  storage::Database& db() { return store_.db(); }

  std::int64_t live(std::string_view shop) {
    return store_.count(
        "SELECT COUNT(*) FROM customer_projections WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL",
        kAccount, shop);
  }
  std::int64_t kept_live(std::string_view shop) {
    return store_.count(
        "SELECT COALESCE((SELECT live_count FROM list_live_counts"
        " WHERE account_id = ? AND shop_id = ? AND list = 'customers'), 0)",
        kAccount, shop);
  }

  void rebalance(std::string_view shop) {
    ASSERT_TRUE(rebalance_customer_list_runs(db(), kAccount, shop));
  }

  // Checks every run's count against the live rows from its key up to the
  // next run's; answers the counts in list order.
  std::vector<std::int64_t> checked_runs(std::string_view shop) {
    std::vector<ListKey> rows;
    {
      auto stmt = db().prepare(
          "SELECT COALESCE(last_purchase_at, last_login_at, remote_created_at), id FROM customer_projections"
          " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL");
      EXPECT_TRUE(stmt);
      if (!stmt) return {};
      stmt->bind_all(kAccount, shop);
      while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
        const bool keyed = stmt->row().type(0) != storage::ColumnType::Null;
        rows.push_back({keyed, keyed ? std::string(stmt->row().text(0)) : "", std::string(stmt->row().text(1))});
      }
    }
    std::vector<ListKey> runs;
    std::vector<std::int64_t> stored;
    {
      auto stmt = db().prepare(
          "SELECT keyed, sort_key, id, live_count FROM list_runs"
          " WHERE account_id = ? AND shop_id = ? AND list = 'customers'");
      EXPECT_TRUE(stmt);
      if (!stmt) return {};
      stmt->bind_all(kAccount, shop);
      while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
        runs.push_back({stmt->row().integer(0) != 0, std::string(stmt->row().text(1)),
                        std::string(stmt->row().text(2))});
        stored.push_back(stmt->row().integer(3));
      }
    }
    // A run's place: how many live rows come before its first key (a part's
    // first run starts the part).
    const auto place = [&](const ListKey& run) {
      return std::ranges::count_if(rows, [&](const ListKey& row) {
        if (run.id.empty()) return run.keyed ? false : row.keyed;
        return before(row, run);
      });
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> placed;  // place, stored count
    for (std::size_t i = 0; i < runs.size(); ++i) placed.emplace_back(place(runs[i]), stored[i]);
    std::ranges::sort(placed);
    std::vector<std::int64_t> counts;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      const std::int64_t end = i + 1 < placed.size() ? placed[i + 1].first : static_cast<std::int64_t>(rows.size());
      EXPECT_EQ(placed[i].second, end - placed[i].first) << "run " << i;
      counts.push_back(placed[i].second);
    }
    return counts;
  }

  // The answer through the runs, and the answer of the walk from the top
  // (forced by runs that no longer add up to the total).
  std::string answer(std::string_view shop, std::uint32_t limit, std::uint32_t offset) {
    auto page = read_local_customers_page(db(), kAccount, shop, limit, offset);
    EXPECT_TRUE(page);
    if (!page) return {};
    EXPECT_EQ(page->total, static_cast<std::uint64_t>(live(shop)));
    return write_local_customers_page(*page);
  }
  std::string walked(std::string_view shop, std::uint32_t limit, std::uint32_t offset) {
    store_.run("UPDATE list_runs SET live_count = live_count + 1000000 WHERE shop_id = ? AND keyed = 0 AND id = ''",
               shop);
    std::string text = answer(shop, limit, offset);
    store_.run("UPDATE list_runs SET live_count = live_count - 1000000 WHERE shop_id = ? AND keyed = 0 AND id = ''",
               shop);
    return text;
  }

  void expect_pages_match_the_walk(std::string_view shop, const std::vector<std::int64_t>& runs) {
    std::vector<std::int64_t> at{0, 1};
    std::int64_t sum = 0;
    for (std::int64_t count : runs) {
      sum += count;
      for (std::int64_t d : {-201, -1, 0, 1}) at.push_back(sum + d);
    }
    at.push_back(sum + 5);
    std::ranges::sort(at);
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (std::int64_t offset : at) {
      if (offset < 0) continue;
      for (std::uint32_t limit : {1u, 100u, 200u}) {
        const auto o = static_cast<std::uint32_t>(offset);
        EXPECT_EQ(answer(shop, limit, o), walked(shop, limit, o)) << "limit " << limit << " offset " << offset;
      }
    }
  }

  test::ScopedStore store_;
};

TEST_F(CustomerListRunsTest, TheKeptTotalFollowsEveryKindOfChange) {
  // Each step leaves both shops' kept totals equal to their counts and the
  // runs exact, without a rebalance in between.
  struct Step {
    std::string_view what;
    std::string sql;
  };
  const std::vector<Step> steps{
      {"insert live and deleted", seed_sql(1, 300, 0)},
      {"insert into the other shop",
       "INSERT INTO customer_projections (account_id, shop_id, id, source, is_subscribed, has_access, is_banned,"
       " payload_hash, last_login_at, remote_updated_at) SELECT account_id, '78', id, source, 0, 1, 0, payload_hash,"
       " last_login_at, remote_updated_at FROM customer_projections WHERE shop_id = '77' AND CAST(id AS INTEGER) < 40"},
      {"soft delete", "UPDATE customer_projections SET deleted_at = '2024-06-01' WHERE CAST(id AS INTEGER) % 10 = 1"},
      {"delete again", "UPDATE customer_projections SET deleted_at = '2024-06-02' WHERE CAST(id AS INTEGER) % 10 = 1"},
      {"undelete", "UPDATE customer_projections SET deleted_at = NULL WHERE CAST(id AS INTEGER) % 20 = 1"},
      {"key changes", "UPDATE customer_projections SET last_purchase_at = NULL, last_login_at = NULL,"
                      " remote_created_at = NULL WHERE CAST(id AS INTEGER) % 9 = 2"},
      {"key gained", "UPDATE customer_projections SET last_login_at = '2025-01-01' WHERE CAST(id AS INTEGER) % 14 = 0"},
      {"moved to the other shop", "UPDATE customer_projections SET shop_id = '78' WHERE shop_id = '77'"
                                  " AND CAST(id AS INTEGER) BETWEEN 100 AND 120"},
      {"upsert of a live row into a tombstone",
       "INSERT INTO customer_projections (account_id, shop_id, id, source, is_subscribed, has_access, is_banned,"
       " payload_hash, remote_updated_at, deleted_at) VALUES ('4242', '77', '2', 'customer', 0, 1, 0,"
       " printf('%064d', 0), '2025-01-01', '2025-01-01') ON CONFLICT (account_id, shop_id, id) DO UPDATE SET"
       " deleted_at = excluded.deleted_at, last_purchase_at = excluded.last_purchase_at"},
      {"hard delete", "DELETE FROM customer_projections WHERE CAST(id AS INTEGER) % 6 = 3"},
  };
  for (const Step& step : steps) {
    store_.exec(step.sql);
    for (std::string_view shop : {kShop, kOtherShop}) {
      EXPECT_EQ(kept_live(shop), live(shop)) << step.what << " shop " << shop;
      checked_runs(shop);
    }
  }
  // The purge of the refused resource and the shop's unlinking take the
  // counts and runs with the rows.
  ASSERT_GT(live(kShop), 0);
  ASSERT_TRUE(storage::purge_forbidden_resource(db(), kAccount, kShop, "customers"));
  EXPECT_EQ(live(kShop), 0);
  EXPECT_EQ(kept_live(kShop), 0);
  store_.exec(seed_sql(1, 50, 1));
  EXPECT_EQ(kept_live(kShop), live(kShop));
  store_.unlink_shop(kAccount, kOtherShop);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM list_runs WHERE shop_id = ?", kOtherShop), 0);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM list_live_counts WHERE shop_id = ?", kOtherShop), 0);
}

TEST_F(CustomerListRunsTest, PagesThroughTheRunsAreThePagesOfTheWalkAcrossChanges) {
  // 6,600 customers cut into runs; customers without an activity key fill
  // more than one run of their own.
  store_.exec(seed_sql(1, 4000, 0));
  store_.exec(
      "WITH RECURSIVE m(i) AS (SELECT 4001 UNION ALL SELECT i + 1 FROM m WHERE i < 6600),"
      " n(i, purchase, login, created, deleted_at) AS (SELECT i, NULL, NULL, NULL, NULL FROM m) " +
      std::string(kInsertFromN));
  rebalance(kShop);
  std::vector<std::int64_t> runs = checked_runs(kShop);
  ASSERT_GT(runs.size(), 4u);
  for (std::int64_t count : runs) EXPECT_LE(count, 2 * storage::kListRunLength);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM list_runs WHERE shop_id = ? AND list = 'customers' AND id = ''", kShop),
            2);
  expect_pages_match_the_walk(kShop, runs);

  // Rows change between pages: new keys above and among the others,
  // tombstones, revivals, purges; pages read before and after a rebalance.
  std::mt19937 rng(11);
  for (int round = 0; round < 3; ++round) {
    store_.exec(seed_sql(7000 + round * 700, 700, round + 1));
    store_.run("UPDATE customer_projections SET deleted_at = '2024-07-01' WHERE shop_id = ?"
               " AND CAST(id AS INTEGER) % 13 = ?",
               kShop, static_cast<std::int64_t>(rng() % 13));
    store_.run("UPDATE customer_projections SET deleted_at = NULL, last_purchase_at = '2099-01-01'"
               " WHERE shop_id = ? AND CAST(id AS INTEGER) % 17 = ?",
               kShop, static_cast<std::int64_t>(rng() % 17));
    store_.run("DELETE FROM customer_projections WHERE shop_id = ? AND CAST(id AS INTEGER) % 29 = ?", kShop,
               static_cast<std::int64_t>(rng() % 29));
    runs = checked_runs(kShop);
    for (std::uint32_t offset : {0u, 999u, 1000u, 2500u, 4100u, 5000u}) {
      EXPECT_EQ(answer(kShop, 100, offset), walked(kShop, 100, offset)) << "round " << round << " offset " << offset;
    }
    rebalance(kShop);
  }
  runs = checked_runs(kShop);
  expect_pages_match_the_walk(kShop, runs);
}

TEST_F(CustomerListRunsTest, TheCustomerWriterCutsTheRunsOfItsPage) {
  store_.exec(seed_sql(1, 2600, 0));
  ASSERT_EQ(checked_runs(kShop).size(), 2u);
  CustomerRecord record;
  record.row.id = "99999";
  record.row.shop_id = std::string(kShop);
  record.row.source = "customer";
  record.row.last_login_at = "2024-03-05T00:00:00.000Z";
  record.row.remote_updated_at = "2024-05-01T00:00:00.000Z";
  record.row.payload_hash = std::string(64, 'b');
  const std::vector<CustomerAutomationRecord> rows{record};
  ASSERT_TRUE(write_customer_automation_rows(db(), kAccount, kShop, CustomerAutomationKind::Customers, rows));
  EXPECT_GT(checked_runs(kShop).size(), 2u);
  EXPECT_EQ(kept_live(kShop), live(kShop));
}

TEST_F(CustomerListRunsTest, TheMigrationCutsTheCustomersAlreadyStored) {
  test::TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  auto old = storage::Database::open(folder.path() / "old.db", storage::OpenMode::ReadWriteCreate);
  ASSERT_TRUE(old && old->enable_foreign_keys());
  const auto all = storage::account_migrations();
  std::size_t before_runs = 0;
  while (before_runs < all.size() && all[before_runs].version < 66) ++before_runs;
  ASSERT_LT(before_runs, all.size());
  ASSERT_TRUE(storage::run_migrations(*old, all.first(before_runs)));
  test::exec_ok(*old,
                "INSERT INTO accounts (id) VALUES ('4242'); INSERT INTO shops (id) VALUES ('77');"
                " INSERT INTO account_shops (account_id, shop_id) VALUES ('4242', '77');");
  test::exec_ok(*old, seed_sql(1, 2345, 0));
  ASSERT_TRUE(storage::run_migrations(*old, all));

  // Between one and two thousand live customers with a key, cut at the
  // thousandth, then fewer than a thousand without one.
  auto stmt = old->prepare(
      "SELECT keyed, sort_key, id, live_count FROM list_runs WHERE account_id = '4242' AND shop_id = '77'"
      " AND list = 'customers' ORDER BY keyed DESC, id <> '', sort_key COLLATE BINARY DESC, id");
  ASSERT_TRUE(stmt);
  std::vector<std::tuple<std::int64_t, std::string, std::string, std::int64_t>> runs;
  while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
    runs.emplace_back(stmt->row().integer(0), stmt->row().text(1), stmt->row().text(2), stmt->row().integer(3));
  }
  const std::int64_t live_rows = test::int_at(
      *old, "SELECT COUNT(*) FROM customer_projections WHERE shop_id = '77' AND deleted_at IS NULL");
  const std::int64_t unkeyed = test::int_at(
      *old, "SELECT COUNT(*) FROM customer_projections WHERE shop_id = '77' AND deleted_at IS NULL"
            " AND COALESCE(last_purchase_at, last_login_at, remote_created_at) IS NULL");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0], std::make_tuple(std::int64_t{1}, std::string(), std::string(), std::int64_t{1000}));
  // The second run starts at the thousandth customer with a key.
  EXPECT_EQ(std::get<3>(runs[1]), live_rows - unkeyed - 1000);
  const std::string thousandth = test::text_at(
      *old,
      "SELECT COALESCE(last_purchase_at, last_login_at, remote_created_at) || '/' || id FROM customer_projections"
      " WHERE shop_id = '77' AND deleted_at IS NULL AND COALESCE(last_purchase_at, last_login_at, remote_created_at)"
      " IS NOT NULL ORDER BY COALESCE(last_purchase_at, last_login_at, remote_created_at) DESC, id LIMIT 1 OFFSET 1000")
                                     .value_or("");
  EXPECT_EQ(std::get<1>(runs[1]) + "/" + std::get<2>(runs[1]), thousandth);
  EXPECT_EQ(runs[2], std::make_tuple(std::int64_t{0}, std::string(), std::string(), unkeyed));
  EXPECT_EQ(test::int_at(*old,
                         "SELECT live_count FROM list_live_counts WHERE account_id = '4242' AND shop_id = '77'"
                         " AND list = 'customers'"),
            live_rows);
}

// The pages from a run's key seek in the activity index, and so do the
// splits' walks; none sorts or scans.
TEST_F(CustomerListRunsTest, ThePagesFromARunKeyReadOffTheActivityIndex) {
  const CustomerPageStatements statements = customer_page_statements();
  const storage::ListRunsShape& shape = customer_list_runs();
  for (std::string_view sql : {statements.page_from_key, statements.page_from_unkeyed, shape.keyed_from,
                               shape.keyed_until, shape.unkeyed_from, shape.unkeyed_until, shape.keyed_top_until}) {
    auto explain = db().prepare("EXPLAIN QUERY PLAN " + std::string(sql));
    ASSERT_TRUE(explain) << sql;
    std::string plan;
    while (explain->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
      plan += std::string(explain->row().text(3)) + "\n";
    }
    EXPECT_NE(plan.find("idx_customer_projections_active_activity"), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
  }
}

}  // namespace
}  // namespace qv::customers
