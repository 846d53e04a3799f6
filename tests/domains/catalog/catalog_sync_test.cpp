// The catalog's core resources through the sync engine's page loop, as the
// domain registers them: pages from the fake platform end in the projection
// tables and raw records, a bad record is left out and counted as a
// warning, and a second pass with older copies changes nothing.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "domains/catalog/catalog_domain.h"
#include "support/sync_engine_harness.h"
#include "sync/resource_sync.h"

namespace qv::catalog {
namespace {

using test::int_at;
using test::kAccount;
using test::kShop;
using test::text_at;

// The name doubles as the response key, so it has to equal the member of the page that holds the
// records: "categories" here reads the "categories" array built by shop_records.
sync::WireResource entry(std::string name) {
  sync::WireResource resource;
  resource.name = name;
  resource.response_key = name;
  resource.scope = "shop.read";
  resource.permission_region = "shop";
  resource.mode = sync::ResourceMode::OffsetIncremental;
  return resource;
}

// One record of each resource for shop 1001, with the update time given;
// the products page adds a record without a title, which is left out.
std::string shop_records(std::string_view updated_at, std::string_view title) {
  // Both fragments carry their own quotes, so they drop into the raw JSON as whole tokens.
  const std::string at = "\"updated_at\":\"" + std::string(updated_at) + "\"";
  const std::string t = "\"" + std::string(title) + "\"";
  // Some numbers arrive as strings ("+7", "9.5") to show that the row gets their plain form.
  // Product data has no text of its own, so only its update time can tell one copy from another.
  return R"({"products":[{"shop_id":"1001","id":"+7","title":)" + t + R"(,"price":"9.5",)" + at +
         R"(},{"shop_id":"1001","id":8,)" + at + R"(}],)"
         R"("product-variants":[{"shop_id":1001,"id":5,"product_id":7,"quantity":"2","color":)" + t + "," + at +
         R"(}],"categories":[{"shop_id":1001,"id":3,"title":)" + t + "," + at +
         R"(}],"product-data":[{"shop_id":1001,"id":100,"product_id":7,"count":"1","sell":1,"send":0,"views":0,)"
         R"("likes":0,"powers":0,"favorites":0,"wishlist":0,"comments":0,"comments_approved":0,"ratings":0,)"
         R"("rating_star":0,"reselling_shops":0,"reselling_count":0,"created_at":"2099-01-01T00:00:00Z",)" + at +
         R"(}],"vendors":[{"shop_id":1001,"id":8,"enable":true,"status":"active","name":)" + t +
         R"(,"icon":null,"slug":null,"business":false,"business_name":null,)" + at + "}]}";
}

// The names must match those in sync_all and the keys of shop_records.
constexpr std::string_view kManifest =
    R"([{"name":"products"},{"name":"product-variants"},{"name":"categories"},{"name":"product-data"},)"
    R"({"name":"vendors"}])";

class CatalogSyncTest : public test::SyncEngineHarness {
 protected:
  // A skip or fatal failure inside the base SetUp returns only from that call, so both states are
  // tested before anything builds on the harness.
  void SetUp() override {
    SyncEngineHarness::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(register_catalog_domain(domains_));
  }

  // The run must be started with all five names before the loop syncs them one by one. An ASSERT
  // in this helper leaves only the helper: the resources after a failed one stay unsynced, while
  // the calling test goes on.
  void sync_all(std::string_view run_id) {
    start_run(run_id, {"products", "product-variants", "categories", "product-data", "vendors"});
    sync::RunStore store(run_connection());
    for (const std::string_view name : {"products", "product-variants", "categories", "product-data", "vendors"}) {
      // The input keeps a pointer to this local, so it has to live until sync_resource returns.
      const sync::WireResource resource = entry(std::string(name));
      sync::ResourceSyncInput input;
      input.resource = &resource;
      input.access = access();
      input.account_id = kAccount;
      input.shop_id = kShop;
      input.run_id = run_id;
      input.store = &store;
      input.client = client_.get();
      input.events = events_.sink();
      input.keyring = keyring_.get();
      input.key = &*key_;
      input.domains = &domains_;
      const auto synced = sync::sync_resource(input);
      ASSERT_TRUE(synced) << name << ": " << sync_error_code_name(synced.error());
    }
  }

  // The title-like text each table holds for its one row.
  std::string stored_texts() {
    // Needs a row in all five tables, because group_concat over no rows is NULL and a NULL operand
    // makes the whole concatenation NULL. A second row would show up as a comma.
    return *text_at(db(),
                    "SELECT (SELECT group_concat(title) FROM product_projections) || '|' ||"
                    " (SELECT group_concat(color) FROM product_variant_projections) || '|' ||"
                    " (SELECT group_concat(title) FROM category_projections) || '|' ||"
                    " (SELECT group_concat(remote_updated_at) FROM product_data_projections) || '|' ||"
                    " (SELECT group_concat(name) FROM vendor_projections)");
  }

  // Filled in SetUp, before sync_all hands out its address.
  sync::DomainRegistry domains_;
};

TEST_F(CatalogSyncTest, PagesEndInTheProjectionTablesAndOlderCopiesChangeNothing) {
  load_shop(kManifest, shop_records("2024-05-02T00:00:00Z", "First"));
  sync_all("run-a");

  // The fourth part is the update time, stored with milliseconds added.
  EXPECT_EQ(stored_texts(), "First|First|First|2024-05-02T00:00:00.000Z|First");
  EXPECT_EQ(text_at(db(), "SELECT id || ' ' || price FROM product_projections"), "7 9.5");
  // Product 8, the one without a title, leaves no raw record, and neither do product data and
  // vendors. The inner ORDER BY fixes the order in which the parts are joined.
  EXPECT_EQ(text_at(db(), "SELECT group_concat(resource || ':' || remote_id) FROM"
                          " (SELECT resource, remote_id FROM raw_records ORDER BY resource)"),
            "categories:3,product-variants:5,products:7");
  EXPECT_EQ(int_at(db(), "SELECT warning_count FROM sync_run_resources WHERE run_id = 'run-a' AND resource = ?1",
                   "products"),
            1);
  // The refused product does not keep its resource from completing.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM sync_run_resources WHERE run_id = 'run-a' AND phase = 'complete'"), 5);

  // One day earlier and under a new run id, against the same database: an overwrite would show
  // "Older", or May 1 for product data.
  load_shop(kManifest, shop_records("2024-05-01T00:00:00Z", "Older"));
  sync_all("run-b");
  EXPECT_EQ(stored_texts(), "First|First|First|2024-05-02T00:00:00.000Z|First");
}

}  // namespace
}  // namespace qv::catalog
