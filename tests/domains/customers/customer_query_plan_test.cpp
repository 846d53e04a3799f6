// The plans SQLite picks for the customer list on the schema the migrations
// build: the page must walk the index that holds its order (the activity
// key, then id), never sort the shop's customers in a temporary B-tree and
// never scan the table, whether or not the database has statistics.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "domains/customers/customer_list.h"
#include "support/scoped_store.h"

namespace qv::customers {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kActivityIndex = "idx_customer_projections_active_activity";

std::string plan_of(storage::Database& db, std::string_view sql) {
  auto explain = db.prepare("EXPLAIN QUERY PLAN " + std::string(sql));
  EXPECT_TRUE(explain) << sql;
  if (!explain) return {};
  std::string plan;
  while (explain->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
    plan += std::string(explain->row().text(3)) + "\n";
  }
  return plan;
}

class CustomerQueryPlanTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
    if (!GetParam()) return;
    // Statistics of a shop whose customers mix every kind of activity key,
    // with tombstones among them.
    for (int i = 0; i < 60; ++i) {
      std::vector<std::pair<std::string, std::string>> values{
          {"source", "customer"}, {"remote_updated_at", "2024-01-01T00:00:00.000Z"}};
      if (i % 3 == 0) values.emplace_back("last_purchase_at", "2024-02-" + std::to_string(10 + i % 18));
      if (i % 2 == 0) values.emplace_back("last_login_at", "2024-03-" + std::to_string(10 + i % 18));
      if (i % 5 == 0) values.emplace_back("remote_created_at", "2023-01-" + std::to_string(10 + i % 18));
      if (i % 7 == 0) values.emplace_back("deleted_at", "2024-04-01T00:00:00.000Z");
      store_.seed_row("customer_projections", kAccount, kShop, std::to_string(1000 + i), values);
    }
    store_.exec("ANALYZE");
  }

  test::ScopedStore store_;
};

TEST_P(CustomerQueryPlanTest, ThePageWalksTheActivityIndexAndTheCountSearchesTheShop) {
  const CustomerPageStatements statements = customer_page_statements();
  const std::string page = plan_of(store_.db(), statements.page);
  EXPECT_NE(page.find(kActivityIndex), std::string::npos) << page;
  EXPECT_EQ(page.find("TEMP B-TREE"), std::string::npos) << page;
  EXPECT_EQ(page.find("SCAN"), std::string::npos) << page;
  if (!GetParam()) {
    // With statistics of a small table SQLite may rightly count by reading
    // the table itself; without them (as the application leaves it) the
    // count must search by the shop.
    const std::string total = plan_of(store_.db(), statements.total);
    EXPECT_EQ(total.find("SCAN"), std::string::npos) << total;
  }
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutStatistics, CustomerQueryPlanTest, ::testing::Bool());

}  // namespace
}  // namespace qv::customers
