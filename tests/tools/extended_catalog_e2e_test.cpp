// The extended catalog end to end: the built driver signs in against the
// fake platform, mirrors shop 101 with its nineteen extended-catalog
// resources (tests/fixtures/extended_catalog_records.py: generated records
// and hand-made ones at the edges of the rules) and the rows land in their
// tables. What the tables must hold comes from the same Python module,
// computed apart from the code under test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "catalog_fixture.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"
#include "support/database_helpers.h"
#include "support/fake_platform.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";

// The tables and their resources; the counting statements are written from
// this fixed list only.
constexpr std::pair<std::string_view, std::string_view> kTables[] = {
    {"page-elements", "page_element_projections"},
    {"popups", "popup_projections"},
    {"product-articles", "product_article_projections"},
    {"article-images", "article_image_projections"},
    {"product-badges", "product_badge_projections"},
    {"valuations", "valuation_projections"},
    {"product-extra-pricings", "product_extra_pricing_projections"},
    {"variant-assets", "variant_asset_projections"},
    {"product-includes", "product_include_projections"},
    {"product-cross-sells", "product_cross_sell_projections"},
    {"map-tags", "map_tag_projections"},
    {"virtual-items", "virtual_item_projections"},
    {"subscription-prices", "subscription_price_projections"},
    {"product-contents", "product_content_projections"},
    {"menus", "menu_projections"},
    {"boxes", "box_projections"},
    {"product-images", "product_image_projections"},
    {"product-videos", "product_video_projections"},
    {"product-ratings", "product_rating_projections"},
};

// The columns that hold references to other records; the fixture's
// expected references are checked only in these.
constexpr std::string_view kReferenceColumns[] = {"product_id", "target_product_id", "variant_id",
                                                  "vendor_id",  "cluster_id",        "page_id"};

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

json::Value expectations() {
  const std::string command = fake_platform_detail::python() + " " +
                              (kFixtures / "extended_catalog_records.py").string() + " expect";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  auto parsed = json::parse(out);
  EXPECT_TRUE(parsed && parsed->is_object()) << out;
  return parsed ? std::move(*parsed) : json::Value();
}

class ExtendedCatalogEndToEnd : public CatalogDriverTest {
 protected:
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  // Serves shop 101 with the catalog fixture (`catalog_option`: true, or
  // {"clean":true} without the refused records), signs in and runs it.
  void sync_catalog(std::string_view catalog_option) {
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," +
                          manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"catalog":)" +
                          std::string(catalog_option) + "}")
                  .status,
              200);
    sign_in_and_bootstrap();
    EXPECT_NE(sync_shop(3), "<none>");
  }

  const json::Value expected_ = expectations();
  const json::Value& seven_ = *expected_.find("productSeven");
};

TEST_F(ExtendedCatalogEndToEnd, EveryResourceFillsItsTableAndNoBackOfficeValueIsStoredInPlainText) {
  sync_catalog("true");

  // An offer sent with "+7", "+70001" and "007" names product 7, its variant
  // and vendor 7 as they are stored; no offer names an id in another form.
  const json::Value offers = command(4, "local_product_vendor_offers",
                                     R"({"expectedAccountId":"42","shopId":"101","limit":200})");
  const json::Value* items = offers.find("ok") != nullptr ? offers.find("ok")->find("items") : nullptr;
  ASSERT_TRUE(items != nullptr && items->is_array()) << json::write_canonical(offers);
  const json::Value& offer = *seven_.find("vendorOffer");
  bool found = false;
  for (const json::Value& item : items->as_array()) {
    for (const std::string_view key : {"productId", "vendorId", "variantId"}) {
      const std::string id = text_at(item, {key});
      EXPECT_TRUE(id == "null" || std::regex_match(id, std::regex("[1-9][0-9]*"))) << key << " " << id;
    }
    if (text_at(item, {"id"}) != text_at(offer, {"id"})) continue;
    found = true;
    for (const std::string_view key : {"productId", "vendorId", "variantId"}) {
      EXPECT_EQ(text_at(item, {key}), text_at(offer, {key})) << key;
    }
  }
  EXPECT_TRUE(found) << json::write_canonical(offers);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // Refused records were counted under their codes; the others stayed.
  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(resource);
    std::map<std::string, long> want;
    if (const json::Value* codes = expected_.find("refused")->find(resource)) {
      for (const auto& [code, count] : codes->as_object()) want[std::string(code)] = std::stol(json::write_canonical(count));
    }
    EXPECT_EQ(refused_records(resource), want);
  }

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(table);
    const json::Value* counts = expected_.find("tables")->find(table);
    ASSERT_NE(counts, nullptr);
    const std::string from = " FROM " + std::string(table) + " WHERE account_id = '42' AND shop_id = '101'";
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from), text_at(*counts, {"rows"}));
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND deleted_at IS NULL"), text_at(*counts, {"live"}));
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM sync_run_resources WHERE phase = 'complete' AND resource = '" +
                               std::string(resource) + "'"),
              "1");
  }

  // Decimals in their canonical form, and one row's hash as hashlib has it.
  const json::Value& pricing = *expected_.find("edgePricing");
  EXPECT_EQ(text_at(*db,
                    "SELECT minimum_quantity_decimal || ' ' || price_decimal || ' ' || commission_decimal || ' ' ||"
                    " discount_decimal FROM product_extra_pricing_projections WHERE id = ?1",
                    text_at(pricing, {"id"})),
            text_at(pricing, {"decimals"}));
  const json::Value& box = *expected_.find("box");
  EXPECT_EQ(text_at(*db, "SELECT payload_hash FROM box_projections WHERE id = ?1", text_at(box, {"id"})),
            text_at(box, {"payloadHash"}));
  // A code deleted and created again under another id keeps both rows.
  EXPECT_EQ(texts_of(*db, "SELECT COALESCE(deleted_at, 'live') FROM product_include_projections"
                          " WHERE code = 'recreated' ORDER BY id"),
            (std::vector<std::string>{"2024-06-19T08:00:00.000Z", "live"}));
  // A draft article keeps no content in plain columns.
  EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM product_article_projections"
                         " WHERE content_available = 0 AND deleted_at IS NULL AND title IS NULL AND body IS NULL"),
            "1");

  // References sent as text are kept under the ids they name.
  for (const json::Value& reference : expected_.find("references")->as_array()) {
    const std::string table = text_at(reference, {"table"});
    const std::string column = text_at(reference, {"column"});
    SCOPED_TRACE(table + "." + column);
    ASSERT_TRUE(std::ranges::any_of(kTables, [&](const auto& entry) { return entry.second == table; }));
    ASSERT_TRUE(std::ranges::find(kReferenceColumns, column) != std::end(kReferenceColumns));
    EXPECT_EQ(text_at(*db, "SELECT " + column + " FROM " + table + " WHERE id = ?1", text_at(reference, {"id"})),
              text_at(reference, {"value"}));
  }

  for (const std::string suffix : {"", "-wal"}) {
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const json::Value& marker : expected_.find("privateMarkers")->as_array()) {
      EXPECT_EQ(bytes.find(marker.as_string()), std::string::npos) << marker.as_string() << " in workspace.db" << suffix;
    }
  }
}

// Product 7 arrives as "007" and its extended records name it "007" or
// "+7": every tab of its workspace counts them, and its article opens.
TEST_F(ExtendedCatalogEndToEnd, RecordsThatNameAProductInTextFormShowInItsWorkspace) {
  sync_catalog(R"({"clean":true})");

  const json::Value workspace = command(4, "local_product_workspace",
                                        R"({"expectedAccountId":"42","shopId":"101","productId":"7"})");
  for (const auto& [name, total] : seven_.find("workspaceTotals")->as_object()) {
    const std::string section(name);
    SCOPED_TRACE(section);
    EXPECT_EQ(text_at(workspace, {"ok", "workspace", section, "state"}), "ready");
    EXPECT_EQ(text_at(workspace, {"ok", "workspace", section, "total"}), json::write_canonical(total));
  }
  const std::string article_id = text_at(seven_, {"articleId"});
  const json::Value article =
      command(5, "local_product_article",
              R"({"expectedAccountId":"42","shopId":"101","productId":"7","articleId":")" + article_id + R"("})");
  EXPECT_EQ(text_at(article, {"ok", "article", "id"}), article_id) << json::write_canonical(article);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
