// The dated incentive lists' runs (discount codes, coupons, offers,
// cashbacks): after any kind of change to the rows every run holds exactly
// the live rows from its key up to the next run's and the runs add up to
// the kept total; every page read through the runs is, byte for byte, the
// page the walk from the top answers, at random offsets between random
// writes, tombstones, revivals, purges and a rebalance; the migration cuts
// the rows a database already holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "domains/incentives/incentive_list.h"
#include "domains/incentives/incentive_list_runs.h"
#include "storage/forbidden_purge.h"
#include "storage/migrations.h"
#include "support/scoped_store.h"

namespace qv::incentives {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kOtherShop = "78";

struct DatedList {
  IncentiveKind kind;
  std::string_view list;
  std::string_view table;
  const char* name;  // the test's
};
constexpr DatedList kDatedLists[] = {
    {IncentiveKind::DiscountCodes, "discount-codes", "discount_code_projections", "DiscountCodes"},
    {IncentiveKind::Coupons, "coupons", "coupon_projections", "Coupons"},
    {IncentiveKind::Offers, "offers", "offer_projections", "Offers"},
    {IncentiveKind::Cashbacks, "cashbacks", "cashback_projections", "Cashbacks"},
};

void PrintTo(const DatedList& list, std::ostream* out) { *out << list.name; }

// The INSERT of the rows of `n(i, starts, deleted_at)` into `table` for
// `shop`, every other required column at a plain value.
std::string insert_from_n(storage::Database& db, std::string_view table, std::string_view shop) {
  std::string columns = "account_id, shop_id, id, starts_at, deleted_at";
  std::string values = "'4242', '" + std::string(shop) + "', CAST(i AS TEXT), starts, deleted_at";
  auto info = db.prepare("SELECT name, type FROM pragma_table_info('" + std::string(table) +
                         "') WHERE \"notnull\" = 1 AND dflt_value IS NULL");
  EXPECT_TRUE(info);
  if (!info) return {};
  while (info->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
    const std::string name(info->row().text(0));
    if (columns.find(name) != std::string::npos) continue;
    columns += ", " + name;
    if (name == "payload_hash") {
      values += ", printf('%064d', 0)";
    } else if (name == "remote_updated_at") {
      values += ", '2024-05-01T00:00:00.000Z'";
    } else if (info->row().text(1) == "INTEGER") {
      values += ", 0";
    } else if (name == "currency") {
      values += ", 'EUR'";
    } else {
      values += ", '0'";
    }
  }
  return "INSERT INTO " + std::string(table) + " (" + columns + ") SELECT " + values + " FROM n";
}

// `count` rows from id `first` on: starts from a small stock so many tie
// and the id (compared as text) decides, one in seven without a start, one
// in twelve tombstoned.
std::string seed_sql(storage::Database& db, std::string_view table, int first, int count, int salt,
                     std::string_view shop = kShop) {
  return "WITH RECURSIVE m(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM m WHERE i < " +
         std::to_string(first + count - 1) +
         "), n(i, starts, deleted_at) AS (SELECT i,"
         "   CASE WHEN (i + " + std::to_string(salt) + ") % 7 <> 0"
         "        THEN '2024-03-' || printf('%02d', 1 + (i * 5 + " + std::to_string(salt) + ") % 23) END,"
         "   CASE WHEN i % 12 = 5 THEN '2024-05-01T00:00:00.000Z' END FROM m) " +
         insert_from_n(db, table, shop);
}

class IncentiveListRunsTest : public ::testing::TestWithParam<DatedList> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
    store_.link_shop(kAccount, kOtherShop);
  }

  storage::Database& db() { return store_.db(); }
  const DatedList& list() const { return GetParam(); }

  std::int64_t live(std::string_view shop) {
    return store_.count("SELECT COUNT(*) FROM " + std::string(list().table) +
                            " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL",
                        kAccount, shop);
  }

  void rebalance(std::string_view shop) {
    ASSERT_TRUE(rebalance_incentive_list_runs(db(), kAccount, shop, list().list));
  }

  // The live rows in list order, by the plain query's own order.
  std::vector<std::pair<std::string, std::string>> ordered_rows(std::string_view shop) {
    std::vector<std::pair<std::string, std::string>> rows;
    auto stmt = db().prepare("SELECT COALESCE(starts_at, ''), id FROM " + std::string(list().table) +
                             " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL"
                             " ORDER BY COALESCE(starts_at, '') DESC, id DESC");
    EXPECT_TRUE(stmt);
    if (!stmt) return rows;
    stmt->bind_all(kAccount, shop);
    while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
      rows.emplace_back(stmt->row().text(0), stmt->row().text(1));
    }
    return rows;
  }

  // Checks every run's count against the live rows from its key up to the
  // next run's, and the runs' sum against the kept total; answers the
  // counts in list order.
  std::vector<std::int64_t> checked_runs(std::string_view shop) {
    const auto rows = ordered_rows(shop);
    const auto is_keyed = [](const std::pair<std::string, std::string>& row) { return !row.first.empty(); };
    struct Run {
      std::int64_t place;
      std::int64_t count;
    };
    std::vector<Run> runs;
    auto stmt = db().prepare(
        "SELECT keyed, sort_key, id, live_count FROM list_runs WHERE account_id = ? AND shop_id = ? AND list = ?");
    EXPECT_TRUE(stmt);
    if (!stmt) return {};
    stmt->bind_all(kAccount, shop, list().list);
    while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
      const bool keyed = stmt->row().integer(0) != 0;
      const std::string key(stmt->row().text(1));
      const std::string id(stmt->row().text(2));
      // A run's place: the live rows before its first key (a part's first
      // run starts its part).
      std::int64_t place = 0;
      if (id.empty()) {
        place = keyed ? 0 : std::ranges::count_if(rows, is_keyed);
      } else {
        place = std::ranges::count_if(rows, [&](const auto& row) {
          if (is_keyed(row) != keyed) return is_keyed(row);
          return row.first != key ? row.first > key : row.second > id;
        });
      }
      runs.push_back({place, stmt->row().integer(3)});
    }
    std::ranges::sort(runs, {}, &Run::place);
    std::vector<std::int64_t> counts;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const std::int64_t end = i + 1 < runs.size() ? runs[i + 1].place : static_cast<std::int64_t>(rows.size());
      EXPECT_EQ(runs[i].count, end - runs[i].place) << list().list << " run " << i;
      counts.push_back(runs[i].count);
      sum += runs[i].count;
    }
    EXPECT_EQ(sum, live(shop)) << list().list;
    return counts;
  }

  std::string answer(std::string_view shop, std::uint32_t limit, std::uint32_t offset) {
    auto page = read_local_incentives_page(db(), kAccount, shop, list().kind, limit, offset);
    EXPECT_TRUE(page);
    if (!page) return {};
    EXPECT_EQ(page->total, static_cast<std::uint64_t>(live(shop)));
    return write_local_incentives_page(*page);
  }
  // The walk from the top, forced by runs that no longer add up.
  std::string walked(std::string_view shop, std::uint32_t limit, std::uint32_t offset) {
    store_.run("UPDATE list_runs SET live_count = live_count + 1000000 WHERE shop_id = ? AND list = ?"
               " AND keyed = 0 AND id = ''",
               shop, list().list);
    std::string text = answer(shop, limit, offset);
    store_.run("UPDATE list_runs SET live_count = live_count - 1000000 WHERE shop_id = ? AND list = ?"
               " AND keyed = 0 AND id = ''",
               shop, list().list);
    return text;
  }

  // Pages around every run's bounds, both parts' included.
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
      for (std::uint32_t limit : {1u, 20u, 200u}) {
        const auto o = static_cast<std::uint32_t>(offset);
        EXPECT_EQ(answer(shop, limit, o), walked(shop, limit, o))
            << list().list << " limit " << limit << " offset " << offset;
      }
    }
  }

  test::ScopedStore store_;
};

TEST_P(IncentiveListRunsTest, PagesThroughTheRunsAreThePagesOfTheWalkAcrossChanges) {
  const std::string table(list().table);
  // 5,200 rows; the rows without a start fill more than one run of their
  // own.
  store_.exec(seed_sql(db(), table, 1, 3000, 0));
  store_.exec("WITH RECURSIVE m(i) AS (SELECT 3001 UNION ALL SELECT i + 1 FROM m WHERE i < 5200),"
              " n(i, starts, deleted_at) AS (SELECT i, NULL, NULL FROM m) " +
              insert_from_n(db(), table, kShop));
  store_.exec(seed_sql(db(), table, 1, 300, 3, kOtherShop));
  rebalance(kShop);
  std::vector<std::int64_t> runs = checked_runs(kShop);
  ASSERT_GE(runs.size(), 4u);
  for (std::int64_t count : runs) EXPECT_LE(count, 2 * storage::kListRunLength);
  expect_pages_match_the_walk(kShop, runs);
  // The pages do start from the runs: counts moved from one part's first
  // run to the other's (the sum unchanged) move a page of the second run.
  const std::string move = "UPDATE list_runs SET live_count = live_count + ? WHERE shop_id = ? AND list = ?"
                           " AND keyed = ? AND id = ''";
  store_.run(move, std::int64_t{5}, kShop, list().list, std::int64_t{1});
  store_.run(move, std::int64_t{-5}, kShop, list().list, std::int64_t{0});
  const auto inside_second = static_cast<std::uint32_t>(runs[0] + 100);
  EXPECT_NE(answer(kShop, 20, inside_second), walked(kShop, 20, inside_second));
  store_.run(move, std::int64_t{-5}, kShop, list().list, std::int64_t{1});
  store_.run(move, std::int64_t{5}, kShop, list().list, std::int64_t{0});

  // Rows change between pages: new starts above and among the others,
  // tombstones, revivals, starts gained and lost, hard deletes; pages at
  // random offsets before and after a rebalance.
  std::mt19937 rng(23);
  for (int round = 0; round < 3; ++round) {
    store_.exec(seed_sql(db(), table, 6000 + round * 700, 700, round + 1));
    store_.run("UPDATE " + table + " SET deleted_at = '2024-07-01' WHERE shop_id = ? AND CAST(id AS INTEGER) % 13 = ?",
               kShop, static_cast<std::int64_t>(rng() % 13));
    store_.run("UPDATE " + table + " SET deleted_at = NULL, starts_at = '2099-01-01'"
               " WHERE shop_id = ? AND CAST(id AS INTEGER) % 17 = ?",
               kShop, static_cast<std::int64_t>(rng() % 17));
    store_.run("UPDATE " + table + " SET starts_at = NULL WHERE shop_id = ? AND CAST(id AS INTEGER) % 19 = ?", kShop,
               static_cast<std::int64_t>(rng() % 19));
    store_.run("DELETE FROM " + table + " WHERE shop_id = ? AND CAST(id AS INTEGER) % 29 = ?", kShop,
               static_cast<std::int64_t>(rng() % 29));
    runs = checked_runs(kShop);
    const auto total = static_cast<std::uint32_t>(live(kShop));
    for (int i = 0; i < 12; ++i) {
      const std::uint32_t offset = rng() % (total + 10);
      const std::uint32_t limit = i % 2 ? 200u : 20u;
      EXPECT_EQ(answer(kShop, limit, offset), walked(kShop, limit, offset))
          << list().list << " round " << round << " offset " << offset;
    }
    rebalance(kShop);
  }
  runs = checked_runs(kShop);
  expect_pages_match_the_walk(kShop, runs);
  checked_runs(kOtherShop);

  // The purge of the refused resource and the shop's unlinking take the
  // runs with the rows.
  ASSERT_TRUE(storage::purge_forbidden_resource(db(), kAccount, kShop, list().list));
  EXPECT_EQ(live(kShop), 0);
  checked_runs(kShop);
  store_.exec(seed_sql(db(), table, 1, 50, 1));
  checked_runs(kShop);
  EXPECT_EQ(answer(kShop, 20, 30), walked(kShop, 20, 30));
  store_.unlink_shop(kAccount, kOtherShop);
  EXPECT_EQ(store_.count("SELECT COUNT(*) FROM list_runs WHERE shop_id = ? AND list = ?", kOtherShop, list().list), 0);
}

TEST_P(IncentiveListRunsTest, TheMigrationCutsTheRowsAlreadyStored) {
  test::TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  auto old = storage::Database::open(folder.path() / "old.db", storage::OpenMode::ReadWriteCreate);
  ASSERT_TRUE(old && old->enable_foreign_keys());
  const auto all = storage::account_migrations();
  std::size_t before_runs = 0;
  while (before_runs < all.size() && all[before_runs].version < 69) ++before_runs;
  ASSERT_LT(before_runs, all.size());
  ASSERT_TRUE(storage::run_migrations(*old, all.first(before_runs)));
  test::exec_ok(*old,
                "INSERT INTO accounts (id) VALUES ('4242'); INSERT INTO shops (id) VALUES ('77');"
                " INSERT INTO account_shops (account_id, shop_id) VALUES ('4242', '77');");
  test::exec_ok(*old, seed_sql(*old, list().table, 1, 3000, 0));
  ASSERT_TRUE(storage::run_migrations(*old, all));

  // The live rows with a start cut at the thousandth and the two
  // thousandth, then those without one in one run.
  const std::string table(list().table);
  const std::int64_t keyed = test::int_at(*old, "SELECT COUNT(*) FROM " + table +
                                                    " WHERE deleted_at IS NULL AND starts_at IS NOT NULL");
  const std::int64_t unkeyed =
      test::int_at(*old, "SELECT COUNT(*) FROM " + table + " WHERE deleted_at IS NULL AND starts_at IS NULL");
  ASSERT_GT(keyed, 2000);
  ASSERT_LT(keyed, 3000);
  auto stmt = old->prepare(
      "SELECT keyed, sort_key || '/' || id, live_count FROM list_runs WHERE account_id = '4242' AND shop_id = '77'"
      " AND list = ? ORDER BY keyed DESC, id <> '', sort_key COLLATE BINARY DESC, id DESC");
  ASSERT_TRUE(stmt);
  stmt->bind_all(list().list);
  std::vector<std::string> runs;
  while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
    runs.push_back(std::to_string(stmt->row().integer(0)) + " " + std::string(stmt->row().text(1)) + " " +
                   std::to_string(stmt->row().integer(2)));
  }
  const auto nth = [&](int n) {
    return test::text_at(*old, "SELECT starts_at || '/' || id FROM " + table +
                                   " WHERE deleted_at IS NULL AND starts_at IS NOT NULL"
                                   " ORDER BY COALESCE(starts_at, '') DESC, id DESC LIMIT 1 OFFSET " +
                                   std::to_string(n))
        .value_or("");
  };
  EXPECT_EQ(runs, (std::vector<std::string>{"1 / 1000", "1 " + nth(1000) + " 1000",
                                            "1 " + nth(2000) + " " + std::to_string(keyed - 2000),
                                            "0 / " + std::to_string(unkeyed)}));
}

// The pages from a run's key seek in the list's index, and so do the
// splits' walks; none sorts or scans.
TEST_P(IncentiveListRunsTest, ThePagesFromARunKeyReadOffTheListIndex) {
  const IncentivePageStatements statements = incentive_page_statements(list().kind);
  const storage::ListRunsShape* shape = incentive_list_runs(list().kind);
  ASSERT_NE(shape, nullptr);
  for (std::string_view sql : {std::string_view(statements.page_from_key), std::string_view(statements.page_from_unkeyed),
                               shape->keyed_from, shape->keyed_until, shape->unkeyed_from, shape->unkeyed_until,
                               shape->keyed_top, shape->keyed_top_until}) {
    auto explain = db().prepare("EXPLAIN QUERY PLAN " + std::string(sql));
    ASSERT_TRUE(explain) << sql;
    std::string plan;
    while (explain->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
      plan += std::string(explain->row().text(3)) + "\n";
    }
    EXPECT_NE(plan.find("idx_" + std::string(list().table) + "_list"), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
  }
}

INSTANTIATE_TEST_SUITE_P(DatedLists, IncentiveListRunsTest, ::testing::ValuesIn(kDatedLists),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv::incentives
