// The plans SQLite picks for the content lists and the canonical record
// pages on the schema the migrations build: each page must be a walk of the
// index that holds its order, never a scan and never a sort in a temporary
// B-tree, whether or not the database has statistics.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "domains/content/content_list_runs.h"
#include "domains/content/content_projections.h"
#include "domains/content/content_reads.h"
#include "storage/canonical_records.h"
#include "support/scoped_store.h"

namespace qv::content {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";

struct KindIndex {
  ContentKind kind;
  std::string_view table;
  std::string_view list_column;  // the column the list is ordered by
  std::string_view index;
};

constexpr std::array<KindIndex, 7> kKindIndexes{{
    {ContentKind::Pages, "page_projections", "name", "idx_page_projections_live_name"},
    {ContentKind::PageElements, "page_element_projections", "title",
     "idx_page_element_projections_live_title"},
    {ContentKind::Popups, "popup_projections", "title", "idx_popup_projections_live_title"},
    {ContentKind::Menus, "menu_projections", "menu_type", "idx_menu_projections_live_type"},
    {ContentKind::Blogs, "blog_article_projections", "title",
     "idx_blog_article_projections_live_title"},
    {ContentKind::BlogCategories, "blog_category_projections", "category",
     "idx_blog_category_projections_active_name"},
    {ContentKind::ShopProfiles, "shop_profile_projections", "profile_type",
     "idx_shop_profile_projections_type"},
}};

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

int collect_statement(unsigned kind, void* context, void* statement, void*) {
  if (kind == SQLITE_TRACE_STMT) {
    if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement))) {
      static_cast<std::set<std::string>*>(context)->insert(sql);
    }
  }
  return 0;
}

class ContentQueryPlanTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
    if (!GetParam()) return;
    // Statistics of a shop with live rows and tombstones in every table, so
    // the planner weighs the indexes by what they hold.
    for (const KindIndex& k : kKindIndexes) {
      for (int i = 0; i < 40; ++i) {
        const std::string id = std::to_string(1000 + i);
        std::vector<std::pair<std::string, std::string>> values{
            {std::string(k.list_column), "Item " + std::to_string(i % 7) + id}};
        if (k.kind != ContentKind::ShopProfiles && i % 4 == 0) {
          values.emplace_back("deleted_at", "2024-01-01T00:00:00.000Z");
        }
        store_.seed_row(k.table, kAccount, kShop, id, values);
      }
    }
    for (int i = 0; i < 40; ++i) {
      store_.seed_row("canonical_sync_records", kAccount, kShop, std::string(64, 'a' + i % 6),
                      {{"resource", i % 2 ? "faqs" : "menus"},
                       {"record_key", std::string(62, 'a') + std::to_string(10 + i)},
                       {"tombstone", i % 5 == 0 ? "1" : "0"},
                       {"remote_updated_at", "2024-01-0" + std::to_string(1 + i % 9)}});
    }
    store_.exec("ANALYZE");
  }

  test::ScopedStore store_;
};

TEST_P(ContentQueryPlanTest, EveryListPageWalksItsIndex) {
  for (const KindIndex& k : kKindIndexes) {
    SCOPED_TRACE(content_kind_name(k.kind));
    const std::string page = plan_of(store_.db(), content_page_sql(k.kind));
    EXPECT_NE(page.find(k.index), std::string::npos) << page;
    EXPECT_EQ(page.find("TEMP B-TREE"), std::string::npos) << page;
    EXPECT_EQ(page.find("SCAN"), std::string::npos) << page;
    // With statistics of a small table SQLite may rightly count by reading
    // the table itself; without them (as the application leaves it) the
    // count must search by the shop.
    if (!GetParam()) {
      const std::string count = plan_of(store_.db(), content_count_sql(k.kind));
      EXPECT_EQ(count.find("SCAN"), std::string::npos) << count;
    }
  }
}

// A deep page of a list cut into runs starts at a run's first key: from a
// key with the list text, or among the rows without it. Either is a seek
// into the list's index, and so is every walk over a run's keys that
// splits it.
TEST_P(ContentQueryPlanTest, PagesFromARunKeyAndRunSplitsSeekTheListIndex) {
  for (const KindIndex& k : kKindIndexes) {
    const storage::ListRunsShape* runs = content_list_runs(k.kind);
    EXPECT_EQ(runs == nullptr, content_keyed_page_sql(k.kind).empty());
    EXPECT_EQ(runs == nullptr, content_unkeyed_page_sql(k.kind).empty());
    if (runs == nullptr) continue;
    SCOPED_TRACE(content_kind_name(k.kind));
    EXPECT_EQ(runs->list, content_kind_name(k.kind));
    for (std::string_view sql :
         {content_keyed_page_sql(k.kind), content_unkeyed_page_sql(k.kind), runs->unkeyed_from,
          runs->unkeyed_until, runs->keyed_from, runs->keyed_until}) {
      const std::string plan = plan_of(store_.db(), sql);
      EXPECT_NE(plan.find("SEARCH " + std::string(k.table) + " USING "), std::string::npos)
          << sql << "\n" << plan;
      EXPECT_NE(plan.find(k.index), std::string::npos) << sql << "\n" << plan;
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
      EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
    }
  }
}

// The runs' own statements, caught as a page of rows is written (which
// folds and splits) and as deep pages are read, find their rows by key.
TEST_P(ContentQueryPlanTest, RunStatementsSearchByKey) {
  std::vector<ContentProjectionRow> rows;
  // Enough rows with a name that the run of the named rows is split.
  for (int i = 0; i < 4000; ++i) {
    PageProjectionRow p;
    p.id = std::to_string(5000 + i);
    p.shop_id = std::string(kShop);
    p.user_id = "1";
    if (i % 4 != 0) p.name = "Page " + std::to_string(i % 300);
    p.payload_hash = std::string(64, 'a');
    p.remote_updated_at = "2024-05-01T00:00:00.000Z";
    rows.emplace_back(std::move(p));
  }
  std::set<std::string> statements;
  sqlite3_trace_v2(store_.db().handle(), SQLITE_TRACE_STMT, collect_statement, &statements);
  {
    auto tx = storage::Transaction::begin(store_.db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(write_content_projections(store_.db(), kAccount, kShop, rows));
    ASSERT_TRUE(tx->commit());
  }
  for (std::uint32_t offset : {0u, 700u, 2500u}) {
    ASSERT_TRUE(read_local_content(store_.db(), kAccount, kShop, ContentKind::Pages, {50, offset}));
  }
  sqlite3_trace_v2(store_.db().handle(), 0, nullptr, nullptr);
  int seen = 0;
  for (const std::string& sql : statements) {
    if (sql.starts_with("--") || (sql.find("list_runs") == std::string::npos &&
                                  sql.find("list_live_counts") == std::string::npos)) {
      continue;
    }
    ++seen;
    const std::string plan = plan_of(store_.db(), sql);
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
  }
  // The runs read, the count read, and the split's count update and insert.
  EXPECT_GE(seen, 4);
}

// The canonical pages' statements are private to the storage layer: they
// are caught as they run and explained as they were sent.
TEST_P(ContentQueryPlanTest, CanonicalRecordPageWalksTheNewestFirstIndex) {
  std::set<std::string> statements;
  sqlite3_trace_v2(store_.db().handle(), SQLITE_TRACE_STMT, collect_statement, &statements);
  auto page = storage::load_canonical_record_page(store_.db(), kAccount, kShop, "menus", 100, 0);
  sqlite3_trace_v2(store_.db().handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(page);
  bool saw_page = false;
  for (const std::string& sql : statements) {
    if (sql.find("canonical_sync_records") == std::string::npos) continue;
    const std::string plan = plan_of(store_.db(), sql);
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
    if (sql.find("ORDER BY") != std::string::npos) {
      saw_page = true;
      EXPECT_NE(plan.find("idx_canonical_sync_records_live_newest"), std::string::npos)
          << sql << "\n" << plan;
    }
  }
  EXPECT_TRUE(saw_page);
}

INSTANTIATE_TEST_SUITE_P(Statistics, ContentQueryPlanTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Analyzed" : "Fresh"; });

}  // namespace
}  // namespace qv::content
