// The catalog end to end: the built driver signs in against the fake
// platform, mirrors a shop's catalog (tests/fixtures/catalog_records.py:
// generated products, variants, categories, vendors and product data, with
// hand-made records at the edges of the rules) and answers the catalog's
// local reads from it. What the answers must hold comes from the same
// Python module, computed apart from the code under test: decimals with
// Python's decimal module, the stored document's hash with hashlib.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/fake_platform.h"
#include "core/json.h"
#include "catalog_fixture.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";
const std::filesystem::path kGolden = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "tools" / "golden";

constexpr std::string_view kForbiddenAnswer =
    R"({"code":"sync_forbidden","message":"This account cannot read one or more requested resources for the)"
    R"( selected shop.","retryable":false})";

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

// What catalog_records.py says the local answers must hold.
json::Value catalog_expectations() {
  const std::string command = fake_platform_detail::python() + " " + (kFixtures / "catalog_records.py").string() +
                              " expect";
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

std::vector<std::string> texts(const json::Value* list) {
  std::vector<std::string> out;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& item : list->as_array()) {
    out.push_back(item.is_string() ? std::string(item.as_string()) : json::write_canonical(item));
  }
  return out;
}

std::vector<std::string> ids_of(const json::Value& answer, std::string_view list) {
  std::vector<std::string> out;
  const json::Value* items = answer.find("ok") ? answer.find("ok")->find(list) : nullptr;
  if (items == nullptr || !items->is_array()) return out;
  for (const json::Value& item : items->as_array()) out.push_back(text_at(item, {"id"}));
  return out;
}

// The expected variants of the edge product by id.
std::map<std::string, const json::Value*> variants_by_id(const json::Value& edge) {
  std::map<std::string, const json::Value*> out;
  for (const json::Value& v : edge.find("variants")->as_array()) out[text_at(v, {"id"})] = &v;
  return out;
}

double number_at(const json::Value& value, std::initializer_list<std::string_view> path) {
  const std::string text = text_at(value, path);
  try {
    return std::stod(text);
  } catch (...) {
    ADD_FAILURE() << "not a number: " << text;
    return -1;
  }
}

// The local sync times change with every run; goldens hold a placeholder.
std::string without_sync_times(std::string text) {
  static const std::regex synced(R"("lastSyncedAt":"[^"]*")");
  return std::regex_replace(text, synced, R"("lastSyncedAt":"<synced>")");
}

class CatalogEndToEnd : public CatalogDriverTest {
 protected:
  // Loads shop 101's sync data: the manifest's own entry and the shop
  // record, then the whole catalog, with `forbidden` resources refused.
  void load_catalog(std::string_view forbidden = "[]") {
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"catalog":true,"forbidden":)" +
                          std::string(forbidden) + "}")
                  .status,
              200);
  }

  // Loads the catalog, signs in and mirrors the shop once.
  void mirror_catalog() {
    load_catalog();
    sign_in_and_bootstrap();
    EXPECT_NE(sync_shop(3), "<none>");
  }

  // The answer of command `id` exactly as the driver wrote it (members in
  // the handler's order): the text after "ok" or "error".
  std::string answer_text(int id) {
    const std::string head = R"({"id":)" + std::to_string(id) + ",";
    std::istringstream lines(driver_->stdout_text());
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with(head)) continue;
      const std::size_t colon = line.find(':', head.size());
      if (colon == std::string::npos || line.size() < colon + 2) break;
      return line.substr(colon + 1, line.size() - colon - 2);
    }
    ADD_FAILURE() << "no answer line for " << id;
    return {};
  }

  // The queries of the sync pages of `resource` the fake was asked for, to
  // show with a failure.
  std::string page_queries(std::string_view resource) const {
    std::string out;
    const auto log = json::parse(control("/__test/sync/requests").body);
    const json::Value* list = log ? log->find("requests") : nullptr;
    if (list == nullptr || !list->is_array()) return out;
    for (const json::Value& request : list->as_array()) {
      if (text_at(request, {"resource"}) == resource) out += text_at(request, {"query"}) + "\n";
    }
    return out;
  }

  // The driver's diagnostic lines about `resource`, to show with a failure.
  std::string lines_about(std::string_view resource) {
    std::string out;
    std::istringstream lines(driver_->stderr_text());
    for (std::string text; std::getline(lines, text);) {
      if (text.find("resource=" + std::string(resource) + " ") != std::string::npos) out += text + "\n";
    }
    return out;
  }

  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  std::optional<storage::Database> account_database() const {
    auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
    EXPECT_TRUE(db);
    if (db) return std::move(*db);
    return std::nullopt;
  }

  void expect_golden(std::string_view name, const std::string& answer) {
    const std::filesystem::path path = kGolden / name;
    const std::string actual = without_sync_times(answer) + "\n";
    if (std::getenv("QV_UPDATE_GOLDEN") != nullptr) {
      std::ofstream(path, std::ios::binary) << actual;
      return;
    }
    EXPECT_EQ(actual, read_file(path)) << "golden " << path << " (QV_UPDATE_GOLDEN=1 rewrites it)";
  }

  const json::Value expected_ = catalog_expectations();
};

TEST_F(CatalogEndToEnd, TheProductListPagesThroughEveryLiveProductAndEveryRefusalIsCounted) {
  mirror_catalog();
  const json::Value& products = *expected_.find("products");
  const json::Value& edge = *expected_.find("edgeProduct");

  // Every live product, page by page, in title order without regard to
  // case and then by id; tombstones and refused records are not there.
  const std::size_t live = std::stoul(text_at(products, {"live"}));
  std::vector<std::string> listed;
  json::Value edge_summary;
  int id = 10;
  for (std::size_t offset = 0; offset <= live; offset += 100) {
    const json::Value page = command(id, "local_products",
                                     R"({"expectedAccountId":"42","shopId":"101","limit":100,"offset":)" +
                                         std::to_string(offset) + "}");
    ASSERT_NE(page.find("ok"), nullptr) << json::write_canonical(page);
    EXPECT_EQ(text_at(page, {"ok", "total"}), std::to_string(live));
    EXPECT_EQ(text_at(page, {"ok", "offset"}), std::to_string(offset));
    const std::string page_text = answer_text(id);
    for (const std::string& marker : texts(expected_.find("privateMarkers"))) {
      EXPECT_EQ(page_text.find(marker), std::string::npos) << marker << " at offset " << offset;
    }
    for (const json::Value& item : page.find("ok")->find("items")->as_array()) {
      listed.push_back(text_at(item, {"id"}));
      if (listed.back() == text_at(edge, {"id"})) edge_summary = item;
    }
    ++id;
  }
  EXPECT_EQ(listed, texts(products.find("order"))) << page_queries("products");
  const json::Value beyond = command(id, "local_products",
                                     R"({"expectedAccountId":"42","shopId":"101","offset":4294967295})");
  EXPECT_EQ(text_at(beyond, {"ok", "items"}), "[]") << json::write_canonical(beyond);
  EXPECT_EQ(text_at(beyond, {"ok", "total"}), std::to_string(live));

  // The edge product's variant items: enabled first, those without a SKU
  // before the others; stock and price as canonical decimals, the price
  // only where the variant is priced on its own.
  if (!edge_summary.is_object()) {
    ADD_FAILURE() << "edge product not listed";
  } else {
    EXPECT_DOUBLE_EQ(number_at(edge_summary, {"price"}), number_at(edge, {"price"}));
    EXPECT_DOUBLE_EQ(number_at(edge_summary, {"compareAtPrice"}), number_at(edge, {"compareAtPrice"}));
    EXPECT_DOUBLE_EQ(number_at(edge_summary, {"stock"}), number_at(edge, {"stock"}));
    EXPECT_EQ(text_at(edge_summary, {"state"}), "active");
    EXPECT_EQ(text_at(edge_summary, {"category"}), "17");
    EXPECT_EQ(text_at(edge_summary, {"variantItemsTruncated"}), "false");
    const auto expected_variants = variants_by_id(edge);
    std::vector<std::string> item_ids;
    for (const json::Value& item : edge_summary.find("variantItems")->as_array()) {
      const std::string variant = text_at(item, {"id"});
      item_ids.push_back(variant);
      const auto want = expected_variants.find(variant);
      if (want == expected_variants.end()) continue;
      EXPECT_EQ(text_at(item, {"stockDecimal"}), text_at(*want->second, {"quantityDecimal"})) << variant;
      EXPECT_EQ(text_at(item, {"priceDecimal"}), text_at(*want->second, {"hasIndependentPricing"}) == "true"
                                                     ? text_at(*want->second, {"priceDecimal"})
                                                     : "null")
          << variant;
    }
    ASSERT_EQ(item_ids, (std::vector<std::string>{"70003", "70001", "70002"}));
    EXPECT_EQ(text_at(edge_summary.find("variantItems")->as_array()[1], {"name"}), "Red / Pack 6");
    EXPECT_EQ(text_at(edge_summary.find("variantItems")->as_array()[1], {"currency"}), "EUR");
  }
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // Every refused record was counted, none was lost silently, and the
  // deepest one did not take its page with it.
  EXPECT_EQ(refused_records("products"),
            (std::map<std::string, long>{{"sync_invalid_server_response", std::stol(text_at(products, {"refused"}))}}))
      << lines_about("products");
  EXPECT_EQ(refused_records("product-variants"), (std::map<std::string, long>{{"sync_invalid_server_response", 2}}));
  EXPECT_EQ(refused_records("categories"), (std::map<std::string, long>{{"sync_invalid_server_response", 4}}));
  EXPECT_EQ(refused_records("vendors"), (std::map<std::string, long>{{"sync_invalid_server_response", 1}}));

  auto db = account_database();
  ASSERT_TRUE(db);
  // Refused records leave their resource complete.
  EXPECT_EQ(texts_of(*db, "SELECT resource || ' ' || phase || ' ' || COALESCE(error_code, '-') FROM sync_run_resources"
                          " WHERE resource IN ('products', 'product-variants', 'categories', 'vendors', 'product-data')"
                          " ORDER BY resource"),
            (std::vector<std::string>{"categories complete -", "product-data complete -",
                                      "product-variants complete -", "products complete -", "vendors complete -"}));
  // The stored documents of the edge product and of one of its variants,
  // byte for byte, and their hashes as hashlib computes them; ids are kept
  // in their canonical form only.
  EXPECT_EQ(text_of(*db, "SELECT payload_json FROM raw_records WHERE resource = 'products' AND remote_id = '7'"),
            text_at(edge, {"summaryDocument"}));
  EXPECT_EQ(text_of(*db, "SELECT payload_hash FROM raw_records WHERE resource = 'products' AND remote_id = '7'"),
            text_at(edge, {"payloadHash"}));
  const json::Value& variant = *expected_.find("edgeVariant");
  EXPECT_EQ(text_at(*db, "SELECT payload_json || ' ' || payload_hash FROM raw_records"
                         " WHERE resource = 'product-variants' AND remote_id = ?1",
                    text_at(variant, {"id"})),
            text_at(variant, {"document"}) + " " + text_at(variant, {"payloadHash"}));
  EXPECT_EQ(texts_of(*db, "SELECT id FROM product_projections WHERE id IN ('007', '+7', '7', '+12', '12')"
                          " ORDER BY id"),
            (std::vector<std::string>{"12", "7"}));
  EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM product_projections WHERE deleted_at IS NOT NULL"),
            text_at(products, {"tombstones"}));
}

TEST_F(CatalogEndToEnd, TheProductDetailKeepsDecimalsAndNeverShowsPrivateMembers) {
  mirror_catalog();
  const json::Value& edge = *expected_.find("edgeProduct");

  // The edge product, asked for by its canonical id (it came as "007"):
  // the payload's members, the variants' decimals, and nothing of its
  // private members anywhere in the answer.
  const json::Value detail = command(10, "local_product_detail",
                                     R"({"expectedAccountId":"42","shopId":"101","productId":" 7 "})");
  ASSERT_NE(detail.find("ok"), nullptr) << json::write_canonical(detail);
  EXPECT_EQ(text_at(detail, {"ok", "productId"}), "7");
  const std::string detail_text = answer_text(10);
  for (const std::string& marker : texts(expected_.find("privateMarkers"))) {
    EXPECT_EQ(detail_text.find(marker), std::string::npos) << marker;
  }
  const json::Value& product = *detail.find("ok")->find("product");
  if (!product.is_object()) {
    ADD_FAILURE() << "no product 7: " << detail_text;
  } else {
    const std::pair<std::string_view, std::string_view> members[] = {
        {"id", "7"},
        {"detailVersion", "5"},
        {"title", "Edge decimals"},
        {"titleEn", "Edge decimals (en)"},
        {"sku", "EDGE-007"},
        {"brand", "Acme"},
        {"gpc", "12345"},
        {"rateCount", "17"},
        {"original", "true"},
        {"categoryId", "17"},
        {"currency", "EUR"},
        {"status", "Published"},
        {"publicAttributes", R"({"colour":"red"})"},
        {"spec", R"({"weight":"1 kg"})"},
        {"privateAttributes", "null"},
        {"aiAgent", "null"},
        {"variantsTruncated", "false"},
    };
    for (const auto& [name, value] : members) EXPECT_EQ(text_at(product, {name}), value) << name;
    EXPECT_DOUBLE_EQ(number_at(product, {"price"}), number_at(edge, {"price"}));
    EXPECT_DOUBLE_EQ(number_at(product, {"stock"}), number_at(edge, {"stock"}));
    EXPECT_DOUBLE_EQ(number_at(product, {"rate"}), 4.5);
    const auto expected_variants = variants_by_id(edge);
    std::vector<std::string> variant_ids;
    for (const json::Value& variant : product.find("variants")->as_array()) {
      const std::string variant_id = text_at(variant, {"id"});
      variant_ids.push_back(variant_id);
      const auto want = expected_variants.find(variant_id);
      if (want == expected_variants.end()) continue;
      for (const std::string_view name : {"priceDecimal", "commissionDecimal", "discountDecimal", "quantityDecimal",
                                          "isEnabled", "hasIndependentPricing"}) {
        EXPECT_EQ(text_at(variant, {name}), text_at(*want->second, {name})) << variant_id << " " << name;
      }
    }
    EXPECT_EQ(variant_ids, (std::vector<std::string>{"70001", "70003", "70002"}));
    if (variant_ids.size() == 3) {
      EXPECT_EQ(text_at(product.find("variants")->as_array()[0], {"leadHours"}), "48");
      EXPECT_EQ(text_at(product.find("variants")->as_array()[1], {"leadHours"}), "-1");
    }
  }

  // A product that came as "+12" (no icon: its cover is the image), and a
  // tombstone, which is no product.
  const json::Value plus = command(11, "local_product_detail",
                                   R"({"expectedAccountId":"42","shopId":"101","productId":"12"})");
  EXPECT_EQ(text_at(plus, {"ok", "product", "imageUrl"}), "https://cdn.example.test/products/12/cover.png")
      << json::write_canonical(plus);
  EXPECT_EQ(text_at(plus, {"ok", "product", "variants"}), "[]");
  const json::Value gone = command(12, "local_product_detail",
                                   R"({"expectedAccountId":"42","shopId":"101","productId":"2001"})");
  EXPECT_EQ(text_at(gone, {"ok", "product"}), "null") << json::write_canonical(gone);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // The private members are nowhere in the database in plain text.
  for (const std::string suffix : {"", "-wal"}) {
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const std::string& marker : texts(expected_.find("privateMarkers"))) {
      EXPECT_EQ(bytes.find(marker), std::string::npos) << marker << " in workspace.db" << suffix;
    }
  }
}

TEST_F(CatalogEndToEnd, CategoriesAndVendorsAreAnsweredInTheirOrder) {
  mirror_catalog();

  // Categories: live ones only, by order, title without regard to case,
  // then id.
  const json::Value categories = command(10, "local_categories", R"({"expectedAccountId":"42","shopId":"101"})");
  ASSERT_NE(categories.find("ok"), nullptr) << json::write_canonical(categories);
  const std::vector<std::string> category_order = texts(expected_.find("categories")->find("order"));
  EXPECT_EQ(ids_of(categories, "items"), category_order);
  EXPECT_EQ(text_at(categories, {"ok", "total"}), std::to_string(category_order.size()));
  expect_golden("local_categories.json", answer_text(10));

  // Vendors: live ones by business name or else name, in byte order, then
  // by id.
  const json::Value vendors = command(20, "local_vendors", R"({"expectedAccountId":"42","shopId":"101"})");
  ASSERT_NE(vendors.find("ok"), nullptr) << json::write_canonical(vendors);
  EXPECT_EQ(ids_of(vendors, "vendors"), texts(expected_.find("vendors")->find("order")));
  EXPECT_EQ(text_at(vendors, {"ok", "vendorsTruncated"}), "false");
  command(21, "local_vendor", R"({"expectedAccountId":"42","shopId":"101","vendorId":" 600 "})");
  expect_golden("local_vendor_600.json", answer_text(21));
  command(22, "local_vendor", R"({"expectedAccountId":"42","shopId":"101","vendorId":"603"})");
  expect_golden("local_vendor_603.json", answer_text(22));
  const json::Value deleted = command(23, "local_vendor",
                                      R"({"expectedAccountId":"42","shopId":"101","vendorId":"620"})");
  EXPECT_EQ(text_at(deleted, {"ok", "vendor"}), "null") << json::write_canonical(deleted);

  // Requests the reads refuse before they look at the mirror.
  const struct {
    std::string_view command;
    std::string_view request;
    std::string_view code;
  } refusals[] = {
      {"local_products", R"({"expectedAccountId":"42","shopId":"101","limit":201})", "sync_invalid_request"},
      {"local_products", R"({"expectedAccountId":"42","shopId":"101","limit":0})", "sync_invalid_request"},
      {"local_product_detail", R"({"expectedAccountId":"42","shopId":"101","productId":"007"})",
       "sync_invalid_request"},
      {"local_vendor", R"({"expectedAccountId":"42","shopId":"101","vendorId":"0"})", "sync_invalid_request"},
      {"local_vendor", R"({"expectedAccountId":"42","shopId":"bad shop","vendorId":"0"})", "sync_invalid_shop"},
      {"local_categories", R"({"expectedAccountId":"7","shopId":"101"})", "sync_authentication_changed"},
  };
  int id = 30;
  for (const auto& refusal : refusals) {
    const json::Value answer = command(id++, refusal.command, refusal.request);
    EXPECT_EQ(text_at(answer, {"error", "code"}), refusal.code) << refusal.command << " " << refusal.request;
  }
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

TEST_F(CatalogEndToEnd, AProductsResourceThePlatformRefusesEmptiesTheProductReads) {
  mirror_catalog();
  const json::Value before = command(4, "local_products", R"({"expectedAccountId":"42","shopId":"101"})");
  EXPECT_EQ(text_at(before, {"ok", "total"}), text_at(*expected_.find("products"), {"live"}))
      << json::write_canonical(before);

  load_catalog(R"(["products"])");
  EXPECT_NE(sync_shop(5), "<none>");
  command(6, "local_products", R"({"expectedAccountId":"42","shopId":"101"})");
  EXPECT_EQ(answer_text(6), kForbiddenAnswer);
  command(7, "local_product_detail", R"({"expectedAccountId":"42","shopId":"101","productId":"7"})");
  EXPECT_EQ(answer_text(7), kForbiddenAnswer);
  // The other catalog reads stand on resources the platform still serves.
  const json::Value categories = command(8, "local_categories", R"({"expectedAccountId":"42","shopId":"101"})");
  EXPECT_NE(categories.find("ok"), nullptr) << json::write_canonical(categories);
  const json::Value vendors = command(9, "local_vendors", R"({"expectedAccountId":"42","shopId":"101"})");
  EXPECT_NE(vendors.find("ok"), nullptr) << json::write_canonical(vendors);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  auto db = account_database();
  ASSERT_TRUE(db);
  EXPECT_EQ(text_of(*db, "SELECT (SELECT COUNT(*) FROM product_projections) || ' ' ||"
                         " (SELECT COUNT(*) FROM product_variant_projections) || ' ' ||"
                         " (SELECT COUNT(*) FROM raw_records WHERE resource IN ('products', 'product-variants'))"),
            "0 0 0");
}

}  // namespace
}  // namespace qv::test
