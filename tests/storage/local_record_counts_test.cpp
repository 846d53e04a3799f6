// The mirrored-record counts the database keeps per scope and table, checked
// against a recount of the rows (the statement the sync status used to run)
// after every kind of write that reaches a counted table: inserts, deletes,
// upserts, changes of a raw record's deletion mark, forbidden purges,
// cascades from the tenant and the seeding of a database that already held
// rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/scoped_store.h"
#include "support/temp_dir.h"
#include "contract/resource_registry.h"
#include "storage/forbidden_purge.h"
#include "storage/migrations.h"
#include "storage/run_bookkeeping.h"
#include "storage/sqlite.h"
#include "storage/sync_status.h"

namespace qv::storage {
namespace {

using sync::SyncErrorCode;
using test::ScopedStore;

// Projection tables whose every row counts as a mirrored record. The live
// rows of raw_records count too.
constexpr std::array<std::string_view, 60> kCountedTables = {
    "shop_data_projections",
    "page_projections",
    "blog_category_projections",
    "shop_blog_projections",
    "blog_article_projections",
    "warehouse_projections",
    "logistic_profile_projections",
    "transportation_projections",
    "transportation_order_projections",
    "property_set_projections",
    "customer_projections",
    "review_projections",
    "shop_logging_projections",
    "webhook_projections",
    "discount_code_projections",
    "coupon_projections",
    "offer_projections",
    "cashback_projections",
    "lottery_projections",
    "gift_card_type_projections",
    "campaign_projections",
    "page_element_projections",
    "popup_projections",
    "product_article_projections",
    "article_image_projections",
    "product_badge_projections",
    "valuation_projections",
    "product_extra_pricing_projections",
    "variant_asset_projections",
    "product_include_projections",
    "product_cross_sell_projections",
    "map_tag_projections",
    "virtual_item_projections",
    "subscription_price_projections",
    "product_content_projections",
    "menu_projections",
    "box_projections",
    "tax_profile_projections",
    "vat_override_projections",
    "bill_projections",
    "basket_item_return_projections",
    "lottery_order_projections",
    "shop_profile_projections",
    "shop_preference_projections",
    "faq_projections",
    "email_campaign_projections",
    "mail_template_projections",
    "mail_service_projections",
    "sms_template_projections",
    "sms_service_projections",
    "notification_channel_projections",
    "notification_repository_projections",
    "bot_projections",
    "template_message_projections",
    "shop_connect_projections",
    "shop_connect_order_projections",
    "connect_log_projections",
    "mcp_connection_projections",
    "mcp_request_log_projections",
    "mcp_request_daily_stat_projections",
};

// The recount: every counted row of the scope, one COUNT(*) per table.
std::string recount_sql() {
  std::string text =
      "SELECT (SELECT COUNT(*) FROM raw_records"
      " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL)";
  for (std::string_view table : kCountedTables) {
    text += " + (SELECT COUNT(*) FROM " + std::string(table) +
            " WHERE account_id = ?1 AND shop_id = ?2)";
  }
  return text;
}

// Every way the kept counts disagree with the rows, one line each: a linked
// scope whose kept count of a table differs from its rows, or a kept row
// for a table that is not counted. Empty when they agree.
std::vector<std::string> count_faults(Database& db) {
  std::vector<std::string> faults;
  const auto compare = [&](std::string_view table, std::string_view live_only) {
    const std::string sql =
        "SELECT scope || ' kept ' || kept || ', rows ' || counted FROM ("
        " SELECT s.account_id || '/' || s.shop_id || ' " + std::string(table) + "' AS scope,"
        " COALESCE((SELECT record_count FROM local_record_counts AS c"
        "   WHERE c.account_id = s.account_id AND c.shop_id = s.shop_id"
        "     AND c.table_name = '" + std::string(table) + "'), 0) AS kept,"
        " (SELECT COUNT(*) FROM " + std::string(table) + " AS t"
        "   WHERE t.account_id = s.account_id AND t.shop_id = s.shop_id" +
        std::string(live_only) + ") AS counted"
        " FROM account_shops AS s)"
        " WHERE kept <> counted ORDER BY 1";
    for (auto& fault : test::texts_of(db, sql)) faults.push_back(std::move(fault));
  };
  compare("raw_records", " AND t.deleted_at IS NULL");
  for (std::string_view table : kCountedTables) compare(table, "");
  for (const auto& name :
       test::texts_of(db, "SELECT DISTINCT table_name FROM local_record_counts ORDER BY 1")) {
    if (name != "raw_records" &&
        std::find(kCountedTables.begin(), kCountedTables.end(), name) == kCountedTables.end()) {
      faults.push_back("kept count of uncounted table " + name);
    }
  }
  return faults;
}

// Kept count rows of a scope, zero or not.
std::int64_t kept_rows(ScopedStore& store, std::string_view account, std::string_view shop) {
  return store.count(
      "SELECT COUNT(*) FROM local_record_counts WHERE account_id = ? AND shop_id = ?", account,
      shop);
}

// Shop ids are positive integers, as the extended-catalog purge requires.
struct Scope {
  std::string_view account;
  std::string_view shop;
};
constexpr std::array<Scope, 3> kScopes{Scope{"a1", "11"}, Scope{"a1", "12"}, Scope{"a2", "11"}};

// Columns that are unique within a scope besides the key, and tables that
// hold one row per scope.
constexpr std::array<std::string_view, 9> kUniqueColumns = {
    "transportation_type", "code", "menu_type", "vat_id", "profile_type",
    "channel", "driver", "connect_id", "stat_date"};
constexpr std::array<std::string_view, 3> kOneRowTables = {
    "shop_preference_projections", "mail_service_projections", "sms_service_projections"};

// Rows in every counted table and raw records in several states, a
// different number per scope so that a count landing on the wrong scope or
// table shows.
void fill(ScopedStore& store) {
  for (std::size_t i = 0; i < kScopes.size(); ++i) {
    const Scope scope = kScopes[i];
    store.link_shop(scope.account, scope.shop);
    for (std::string_view table : kCountedTables) {
      const bool one_row =
          std::find(kOneRowTables.begin(), kOneRowTables.end(), table) != kOneRowTables.end();
      for (std::size_t n = 0; n <= (one_row ? 0 : i); ++n) {
        const std::string key = "r" + std::to_string(n);
        std::vector<std::pair<std::string, std::string>> values;
        for (std::string_view column : kUniqueColumns) values.emplace_back(column, key);
        store.seed_row(table, scope.account, scope.shop, key, values);
      }
    }
    for (std::size_t n = 0; n < 3 + i; ++n) {
      store.run(
          "INSERT INTO raw_records (account_id, shop_id, resource, remote_id, deleted_at,"
          " payload_json) VALUES (?, ?, 'products', ?, ?, '{}')",
          scope.account, scope.shop, std::to_string(n),
          n == 1 ? std::optional<std::string>("2024-01-01T00:00:00.000Z") : std::nullopt);
    }
  }
}

// The scopes, with a preferences row each so their status can be read, on
// one connection, and a store on a second one.
class LocalRecordCounts : public ::testing::Test {
 protected:
  LocalRecordCounts()
      : scope_(R"sql(
INSERT INTO accounts (id) VALUES ('a1'), ('a2');
INSERT INTO shops (id, name) VALUES ('11', 'alpha'), ('12', 'beta');
INSERT INTO account_shops (account_id, shop_id) VALUES ('a1', '11'), ('a1', '12'), ('a2', '11');
INSERT INTO sync_preferences (account_id, shop_id) VALUES ('a1', '11'), ('a1', '12'), ('a2', '11');
)sql") {}

  void SetUp() override {
    ASSERT_TRUE(scope_.ready());
    fill(seed());
    ASSERT_EQ(count_faults(db()), std::vector<std::string>{});
  }

  ScopedStore& seed() { return scope_.seed(); }
  Database& db() { return scope_.seed().db(); }

  // The status of every scope answers the recount.
  void expect_status_matches_recount() {
    for (const Scope scope : kScopes) {
      SCOPED_TRACE(std::string(scope.account) + "/" + std::string(scope.shop));
      auto status = load_sync_status(scope_.store(), scope.account, scope.shop);
      ASSERT_TRUE(status) << static_cast<int>(status.error());
      EXPECT_EQ(static_cast<std::int64_t>(status->local_records),
                seed().count(recount_sql(), scope.account, scope.shop));
    }
  }

  test::SeededAccountStore scope_;
};

TEST_F(LocalRecordCounts, EveryCountedTableCountsItsInsertsAndDeletes) {
  expect_status_matches_recount();
  // One row of one scope, then a whole scope, then everything.
  for (std::string_view table : kCountedTables) {
    seed().run("DELETE FROM " + std::string(table) +
               " WHERE account_id = 'a1' AND shop_id = '12' AND id = 'r0'");
    seed().run("DELETE FROM " + std::string(table) + " WHERE account_id = 'a2'");
  }
  EXPECT_EQ(count_faults(db()), std::vector<std::string>{});
  expect_status_matches_recount();
  for (std::string_view table : kCountedTables) seed().run("DELETE FROM " + std::string(table));
  seed().exec("DELETE FROM raw_records");
  EXPECT_EQ(count_faults(db()), std::vector<std::string>{});
  expect_status_matches_recount();
  // Counting starts again from nothing.
  seed().seed_row("coupon_projections", "a1", "11", "again");
  EXPECT_EQ(count_faults(db()), std::vector<std::string>{});
  EXPECT_EQ(seed().count(recount_sql(), "a1", "11"), 1);
}

// Upserts whose every row conflicts with a stored one, updating it or
// leaving it as it is: no row is added, so no count moves.
TEST_F(LocalRecordCounts, UpsertsOfStoredRowsChangeNoCount) {
  const auto kept = [&] {
    return test::texts_of(db(),
                          "SELECT account_id || '/' || shop_id || ' ' || table_name || ' ' ||"
                          " record_count FROM local_record_counts ORDER BY 1");
  };
  const auto before = kept();
  // The seeded rows keep none of the tables' value rules.
  seed().exec("PRAGMA ignore_check_constraints = ON");
  for (std::string_view table : kCountedTables) {
    SCOPED_TRACE(table);
    const std::string copy = "INSERT INTO " + std::string(table) + " SELECT * FROM " +
                             std::string(table) + " WHERE account_id = 'a1'";
    seed().exec(copy + " ON CONFLICT DO UPDATE SET id = excluded.id");
    seed().exec(copy + " ON CONFLICT DO NOTHING");
  }
  seed().exec("PRAGMA ignore_check_constraints = OFF");
  EXPECT_EQ(kept(), before);
  EXPECT_EQ(count_faults(db()), std::vector<std::string>{});
}

// A raw record counts while its deletion mark is NULL; every write of the
// mark, by the sync writer or by hand, in either direction or neither.
TEST_F(LocalRecordCounts, RawRecordsCountWhileTheirDeletionMarkIsEmpty) {
  struct Step {
    const char* name;
    const char* remote_id;
    std::optional<std::string> remote_updated_at;
    std::optional<std::string> deleted_at;
  };
  const std::string kDeleted = "2024-02-01T00:00:00.000Z";
  // Record "0" is live and "1" deleted after fill(); "new" does not exist.
  const Step upserts[] = {
      {"new live record", "new", "2024-03-01T00:00:00.000Z", std::nullopt},
      {"live record stays live", "new", "2024-03-02T00:00:00.000Z", std::nullopt},
      {"live record is deleted", "new", "2024-03-03T00:00:00.000Z", kDeleted},
      {"deleted record stays deleted", "new", "2024-03-04T00:00:00.000Z", kDeleted},
      {"deleted record comes back", "new", "2024-03-05T00:00:00.000Z", std::nullopt},
      {"older write is refused", "new", "2024-01-01T00:00:00.000Z", kDeleted},
      {"new deleted record", "gone", "2024-03-01T00:00:00.000Z", kDeleted},
      {"stored deleted record comes back", "1", "2030-01-01T00:00:00.000Z", std::nullopt},
      {"stored live record is deleted", "0", "2030-01-01T00:00:00.000Z", kDeleted},
  };
  for (const Step& step : upserts) {
    SCOPED_TRACE(step.name);
    const RawRecordWrite write{"a1",
                               "11",
                               "products",
                               step.remote_id,
                               step.remote_updated_at,
                               step.deleted_at,
                               "{}",
                               std::string(64, 'a'),
                               "run-1"};
    ASSERT_TRUE(upsert_raw_record(db(), write));
    EXPECT_EQ(count_faults(db()), std::vector<std::string>{});
  }
  EXPECT_EQ(seed().count("SELECT deleted_at IS NULL FROM raw_records WHERE remote_id = 'new'"
                         " AND account_id = 'a1' AND shop_id = '11'"),
            1)
      << "the older write must not have deleted the record";

  const char* updates[] = {
      "UPDATE raw_records SET deleted_at = '2024-05-01T00:00:00.000Z' WHERE account_id = 'a1'",
      "UPDATE raw_records SET deleted_at = '2024-06-01T00:00:00.000Z' WHERE account_id = 'a1'",
      "UPDATE raw_records SET deleted_at = NULL WHERE shop_id = '11'",
      "UPDATE raw_records SET deleted_at = NULL, payload_json = '[]'",
      "UPDATE raw_records SET payload_json = '{}'",
      "DELETE FROM raw_records WHERE remote_id IN ('0', '1')",
  };
  for (const char* update : updates) {
    SCOPED_TRACE(update);
    seed().exec(update);
    EXPECT_EQ(count_faults(db()), std::vector<std::string>{});
  }
  expect_status_matches_recount();
}

// Each refused resource in turn: its purge deletes the scope's rows of its
// tables and raw records, and the other scopes keep theirs.
TEST_F(LocalRecordCounts, ForbiddenPurgesOfEveryResourceKeepTheCounts) {
  for (const sync::ResourceSpec& spec : sync::resource_specs()) {
    SCOPED_TRACE(spec.name);
    auto tx = Transaction::begin(db(), TransactionMode::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(purge_forbidden_resource(db(), "a1", "11", spec.name));
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(count_faults(db()), std::vector<std::string>{});
  }
  expect_status_matches_recount();
  EXPECT_GT(seed().count(recount_sql(), "a1", "12"), 0);
  EXPECT_GT(seed().count(recount_sql(), "a2", "11"), 0);
}

// Removing a link, an account or a shop cascades into every counted table
// and into the kept counts; a scope linked again counts from nothing.
TEST_F(LocalRecordCounts, TenantCascadesTakeTheirScopesCountsAlong) {
  struct Case {
    const char* removal;
    std::vector<Scope> gone;
  };
  const Case cases[] = {
      {"DELETE FROM account_shops WHERE account_id = 'a1' AND shop_id = '12'", {{"a1", "12"}}},
      {"DELETE FROM accounts WHERE id = 'a2'", {{"a2", "11"}}},
      {"DELETE FROM shops WHERE id = '11'", {{"a1", "11"}, {"a2", "11"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removal);
    ScopedStore store;
    ASSERT_TRUE(store.ok());
    fill(store);
    store.exec(c.removal);
    EXPECT_EQ(count_faults(store.db()), std::vector<std::string>{});
    for (const Scope scope : c.gone) {
      EXPECT_EQ(kept_rows(store, scope.account, scope.shop), 0);
      store.link_shop(scope.account, scope.shop);
      store.seed_row("faq_projections", scope.account, scope.shop, "again");
      EXPECT_EQ(store.count(recount_sql(), scope.account, scope.shop), 1);
    }
    EXPECT_EQ(count_faults(store.db()), std::vector<std::string>{});
  }
}

// A database that held rows before the counts existed: the migration counts
// them, leaves out a scope that is no longer linked, and later writes are
// counted on top.
TEST(LocalRecordCountsMigration, SeedsTheCountsFromTheStoredRows) {
  const auto all = account_migrations();
  const auto it = std::find_if(all.begin(), all.end(),
                               [](const Migration& m) { return m.version == 60; });
  ASSERT_NE(it, all.end());
  const auto before = all.first(static_cast<std::size_t>(it - all.begin()));

  test::TempDir folder;
  const auto file = folder.path() / "before.db";
  {
    auto db = Database::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->enable_foreign_keys());
    test::migrate(*db, before);
  }
  ScopedStore store(file);
  ASSERT_TRUE(store.ok());
  fill(store);
  store.exec("PRAGMA foreign_keys = OFF");
  store.seed_row("coupon_projections", "ghost", "11", "r0");
  store.exec(
      "INSERT INTO raw_records (account_id, shop_id, resource, remote_id, payload_json)"
      " VALUES ('ghost', '11', 'products', '1', '{}')");
  store.exec("PRAGMA foreign_keys = ON");
  ASSERT_EQ(store.count("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'local_record_counts'"),
            0);

  test::migrate(store.db(), all);
  EXPECT_EQ(count_faults(store.db()), std::vector<std::string>{});
  EXPECT_EQ(kept_rows(store, "ghost", "11"), 0);
  // Every counted table has a kept row in the scope filled with most rows.
  EXPECT_EQ(kept_rows(store, "a2", "11"), static_cast<std::int64_t>(kCountedTables.size()) + 1);

  store.seed_row("coupon_projections", "a1", "11", "later");
  store.exec("UPDATE raw_records SET deleted_at = NULL WHERE account_id = 'a1'");
  EXPECT_EQ(count_faults(store.db()), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::storage
