// Deep pages of the order list start from its kept runs: the runs follow
// every change of an order (insert, status, placing time, tombstone,
// revival, purge), a run past 2,000 rows is cut, and a page read from a run
// lists exactly the orders a walk from the top would. Counts gone wrong fall
// back to the walk.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "domains/orders/order_list.h"
#include "domains/orders/order_list_fixture.h"
#include "support/database_helpers.h"

namespace qv::orders {
namespace {

class OrderListRunsTest : public test::OrderListTest {
 protected:
  // `count` orders with ids o<prefix><n>: one in 23 unplaced, one in 4 open,
  // placing times drawn from 37 values so that many tie.
  void add_orders(std::string_view prefix, int count) {
    qv::test::run_sql(
        db(),
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?4)"
        " INSERT INTO order_projections_v2 (account_id, shop_id, id, placed_at, status,"
        " amount_decimal, last_synced_at)"
        " SELECT ?1, ?2, 'o' || ?3 || i,"
        " CASE WHEN i % 23 = 0 THEN NULL ELSE printf('2024-05-%02dT00:00:00.000Z', 1 + i % 37 % 28) END,"
        " CASE WHEN i % 4 = 0 THEN 'open' ELSE 'paid' END, '1', '2024-06-01 00:00:00' FROM n",
        account_, shop_, std::string(prefix), std::int64_t{count});
  }

  void sql(std::string_view text) {
    qv::test::run_sql(db(), text, account_, shop_);
  }

  // The ids the page lists, and those a walk of the list gives.
  std::vector<std::string> page_ids(std::uint32_t limit, std::uint32_t offset, bool include_open) {
    auto page = read_local_orders_page(db(), account_, shop_, limit, offset, include_open);
    EXPECT_TRUE(page);
    std::vector<std::string> out;
    if (page) {
      for (const LocalOrderRecord& r : page->items) out.push_back(r.id);
    }
    return out;
  }
  std::vector<std::string> walked_ids(std::uint32_t limit, std::uint32_t offset, bool include_open) {
    auto stmt = db().prepare(std::string("SELECT id FROM order_projections_v2 WHERE account_id = ?1"
                                         " AND shop_id = ?2 AND deleted_at IS NULL") +
                             (include_open ? "" : " AND COALESCE(status, '') <> 'open'") +
                             " ORDER BY placed_at DESC, id LIMIT ?3 OFFSET ?4");
    EXPECT_TRUE(stmt);
    std::vector<std::string> out;
    if (!stmt) return out;
    stmt->bind_all(account_, shop_, std::int64_t{limit}, std::int64_t{offset});
    for (;;) {
      auto step = stmt->step();
      EXPECT_TRUE(step);
      if (!step || *step == storage::StepResult::Done) break;
      out.emplace_back(stmt->row().text(0));
    }
    return out;
  }

  std::int64_t scalar(std::string_view text, std::string_view list) {
    auto stmt = db().prepare(text);
    EXPECT_TRUE(stmt);
    if (!stmt) return -1;
    stmt->bind_all(account_, shop_, list);
    auto step = stmt->step();
    EXPECT_TRUE(step && *step == storage::StepResult::Row);
    return stmt->row().integer(0);
  }

  // Both lists: the runs add up to the kept total, none is longer than a
  // split allows, and pages around the runs' edges match the walk.
  void expect_pages_match(std::string_view phase) {
    SCOPED_TRACE(phase);
    for (const bool include_open : {false, true}) {
      const std::string_view list = include_open ? "orders" : "orders-not-open";
      const std::int64_t total = scalar(include_open ? "SELECT live FROM order_list_counts WHERE account_id = ?1"
                                                       " AND shop_id = ?2 AND ?3 IS NOT NULL"
                                                     : "SELECT live_not_open FROM order_list_counts"
                                                       " WHERE account_id = ?1 AND shop_id = ?2 AND ?3 IS NOT NULL",
                                        list);
      EXPECT_EQ(scalar("SELECT SUM(live_count) FROM list_seek_runs WHERE account_id = ?1 AND shop_id = ?2"
                       " AND list = ?3",
                       list),
                total);
      EXPECT_GT(scalar("SELECT COUNT(*) FROM list_seek_runs WHERE account_id = ?1 AND shop_id = ?2"
                       " AND list = ?3",
                       list),
                2);
      EXPECT_LE(scalar("SELECT MAX(live_count) FROM list_seek_runs WHERE account_id = ?1 AND shop_id = ?2"
                       " AND list = ?3",
                       list),
                2000);
      const auto t = static_cast<std::uint32_t>(total);
      for (const std::uint32_t limit : {50U, 200U}) {
        for (const std::uint32_t offset : {0U, 1U, 999U, 1000U, 1001U, 1990U, 2047U, 3333U, t - 210, t - 60,
                                           t - 1, t, t + 5}) {
          SCOPED_TRACE(std::to_string(limit) + " at " + std::to_string(offset) +
                       (include_open ? " with open" : ""));
          EXPECT_EQ(page_ids(limit, offset, include_open), walked_ids(limit, offset, include_open));
        }
      }
    }
  }
};

TEST_F(OrderListRunsTest, DeepPagesFromTheRunsMatchTheWalkThroughEveryChange) {
  add_orders("a", 4600);
  expect_pages_match("inserted");
  sql("UPDATE order_projections_v2 SET status = CASE status WHEN 'open' THEN 'paid' ELSE 'open' END"
      " WHERE account_id = ?1 AND shop_id = ?2 AND id LIKE 'oa1%'");
  sql("UPDATE order_projections_v2 SET placed_at = NULL WHERE account_id = ?1 AND shop_id = ?2"
      " AND id LIKE 'oa2%'");
  sql("UPDATE order_projections_v2 SET placed_at = '2024-04-01T00:00:00.000Z'"
      " WHERE account_id = ?1 AND shop_id = ?2 AND placed_at IS NULL AND id LIKE 'oa3%'");
  expect_pages_match("statuses and placing times changed");
  sql("UPDATE order_projections_v2 SET deleted_at = '2024-06-02 00:00:00' WHERE account_id = ?1"
      " AND shop_id = ?2 AND id LIKE 'oa4%'");
  sql("DELETE FROM order_projections_v2 WHERE account_id = ?1 AND shop_id = ?2 AND id LIKE 'oa5%'");
  expect_pages_match("tombstoned and purged");
  sql("UPDATE order_projections_v2 SET deleted_at = NULL WHERE account_id = ?1 AND shop_id = ?2"
      " AND id LIKE 'oa4%' AND id LIKE '%7'");
  add_orders("b", 2500);
  expect_pages_match("revived and inserted again");
}

TEST_F(OrderListRunsTest, RunsThatDoNotAddUpLeaveThePageToTheWalk) {
  add_orders("a", 3000);
  sql("UPDATE list_seek_runs SET live_count = live_count + 7 WHERE account_id = ?1 AND shop_id = ?2"
      " AND id <> ''");
  for (const bool include_open : {false, true}) {
    for (const std::uint32_t offset : {1500U, 2100U}) {
      EXPECT_EQ(page_ids(100, offset, include_open), walked_ids(100, offset, include_open));
    }
  }
}

// The runs and the page from a run are read through their indexes.
TEST_F(OrderListRunsTest, TheRunStatementsFollowTheirIndexes) {
  const OrderPageStatements page = order_page_statements();
  for (const std::string_view statement : {page.runs, page.seek_page, page.seek_page_with_open,
                                           page.sorted_seek_page, page.sorted_seek_page_with_open}) {
    auto plan = db().prepare("EXPLAIN QUERY PLAN " + std::string(statement));
    ASSERT_TRUE(plan);
    std::string text;
    for (;;) {
      auto step = plan->step();
      ASSERT_TRUE(step);
      if (*step == storage::StepResult::Done) break;
      text += std::string(plan->row().text(3)) + "\n";
    }
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("SCAN o\n"), std::string::npos);
    EXPECT_EQ(text.find("SCAN list_seek_runs\n"), std::string::npos);
    if (statement != page.runs) {
      // Both arms seek inside the list's index rather than walk it.
      std::size_t ranges = 0;
      for (std::size_t at = text.find("idx_order_projections_v2_active_placed (account_id=? AND shop_id=? AND placed_at");
           at != std::string::npos;
           at = text.find("idx_order_projections_v2_active_placed (account_id=? AND shop_id=? AND placed_at", at + 1)) {
        ++ranges;
      }
      EXPECT_EQ(ranges, 2u);
    }
  }
}

}  // namespace
}  // namespace qv::orders
