// The catalog read commands as the page calls them, for an account signed
// in through in-memory credentials with its database in a private folder:
// the order of their checks, what each refusal answers, that identifiers
// come back trimmed, and that the operation slot is always given back.

#include "domains/catalog/catalog_commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/signed_in_account.h"

namespace qv::catalog {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";

class CatalogCommandsTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  CatalogCommandsTest() : SignedInAccount("catalog-commands-test-namespace") {}

  void SetUp() override {
    ASSERT_FALSE(data_.path().empty());
    sign_in({std::string(kAccount), "5151"}, std::string(kAccount));
  }
  void TearDown() override { auth_.reset(); }

  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(kAccount);
      if (!store_) std::abort();
    }
    return store_->database();
  }

  CatalogCommandServices services() { return {*auth_, shared_, location_}; }

  // The answer, or "error:" and the code text.
  static std::string text_of(const CommandAnswer& answer) {
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // The five commands over one set of request texts; `record` is the
  // product or vendor id and `limit` the page limit of the product list.
  struct Request {
    std::string expected = std::string(kAccount);
    std::string shop = std::string(kShop);
    std::string record = "42";
    std::optional<std::uint32_t> limit;
  };
  std::vector<std::pair<std::string, std::string>> run_all(const Request& r) {
    const CatalogCommandServices s = services();
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("categories", text_of(local_categories(s, {{r.expected, r.shop}})));
    out.emplace_back("products", text_of(local_products(s, {{r.expected, r.shop, r.limit, {}}})));
    out.emplace_back("detail",
                     text_of(local_product_detail(s, {{r.expected, r.shop, r.record}})));
    out.emplace_back("vendors", text_of(local_vendors(s, {{r.expected, r.shop}})));
    out.emplace_back("vendor", text_of(local_vendor(s, {{r.expected, r.shop, r.record}})));
    return out;
  }

  std::uint64_t slots_in_flight() {
    return shared_.operation_slots.in_flight_count(kAccount).value_or(99);
  }

  sync::SyncShared shared_;
  std::optional<storage::AccountStore> store_;
};

TEST_F(CatalogCommandsTest, AnswerWithTrimmedIdentifiers) {
  test::link_account_shop(db(), kAccount, kShop);
  test::run_sql(db(),
                "INSERT INTO vendor_projections (account_id, shop_id, id, is_enabled, status_code,"
                " name, is_business, remote_updated_at) VALUES (?1, ?2, '42', 1, 'active', 'V', 0,"
                " '2024-05-01T00:00:00.000Z')",
                kAccount, kShop);
  const CatalogCommandServices s = services();
  const auto vendor = local_vendor(s, {{" 4242 ", " 77\t", " 42 "}});
  ASSERT_TRUE(vendor) << text_of(vendor);
  EXPECT_TRUE(vendor->starts_with(
      R"({"accountId":"4242","shopId":"77","vendorId":"42","vendor":{"id":"42",)"))
      << *vendor;
  EXPECT_EQ(text_of(local_product_detail(s, {{"4242", "77", "\u00a042 "}})),
            R"({"accountId":"4242","shopId":"77","productId":"42","product":null})");
  EXPECT_EQ(text_of(local_products(s, {{"4242", "77", std::nullopt, std::nullopt}})),
            R"({"accountId":"4242","shopId":"77","total":0,"limit":100,"offset":0,"items":[]})");
  for (const auto& [name, answer] : run_all({})) {
    EXPECT_FALSE(answer.starts_with("error:")) << name << " " << answer;
  }
  EXPECT_EQ(slots_in_flight(), 0u);
}

// Each refusal, with the checks before it passing and the ones after it
// failing too: the first failing check decides.
TEST_F(CatalogCommandsTest, ChecksAnswerInTheirOrder) {
  struct Case {
    std::string why;
    Request request;
    std::string every;  // the code all five answer
    std::vector<std::pair<std::string, std::string>> except{};  // commands that differ
  };
  const std::vector<Case> cases{
      {"other account", {.expected = "5151", .shop = "bad shop", .record = "0"},
       "sync_authentication_changed"},
      {"blank account", {.expected = "  ", .shop = "bad shop"}, "not_authenticated"},
      {"bad shop", {.shop = "bad shop", .record = "007", .limit = 0}, "sync_invalid_shop"},
      {"leading zero", {.record = "007"}, "sync_shop_not_available",
       {{"detail", "sync_invalid_request"}, {"vendor", "sync_invalid_request"}}},
      {"zero", {.record = "0"}, "sync_shop_not_available",
       {{"detail", "sync_invalid_request"}, {"vendor", "sync_invalid_request"}}},
      {"empty", {.record = " "}, "sync_shop_not_available",
       {{"detail", "sync_invalid_request"}, {"vendor", "sync_invalid_request"}}},
      {"19 digits", {.record = "1234567890123456789"}, "sync_shop_not_available",
       {{"detail", "sync_invalid_request"}, {"vendor", "sync_invalid_request"}}},
      {"sign", {.record = "+42"}, "sync_shop_not_available",
       {{"detail", "sync_invalid_request"}, {"vendor", "sync_invalid_request"}}},
      {"limit 0", {.limit = 0}, "sync_shop_not_available", {{"products", "sync_invalid_request"}}},
      {"limit 201", {.limit = 201}, "sync_shop_not_available",
       {{"products", "sync_invalid_request"}}},
  };
  db();  // the database exists, but the shop is not linked
  for (const Case& c : cases) {
    for (const auto& [name, answer] : run_all(c.request)) {
      std::string expected = c.every;
      for (const auto& [command, code] : c.except) {
        if (command == name) expected = code;
      }
      EXPECT_EQ(answer, "error:" + expected) << c.why << ": " << name;
    }
  }
  EXPECT_EQ(slots_in_flight(), 0u);
}

// A quiesced account refuses the slot before anything else is looked at,
// the product list's bounds included.
TEST_F(CatalogCommandsTest, QuiescedAccountIsRefusedBeforeTheBounds) {
  auto token = shared_.operation_slots.quiesce(kAccount);
  ASSERT_TRUE(token);
  for (const auto& [name, answer] : run_all({.limit = 0})) {
    EXPECT_EQ(answer, "error:sync_cancelled") << name;
  }
}

TEST_F(CatalogCommandsTest, NoActiveAccountComesBeforeTheShopCheck) {
  sign_in({}, std::nullopt);
  for (const auto& [name, answer] : run_all({.shop = "bad shop"})) {
    EXPECT_EQ(answer, "error:not_authenticated") << name;
  }
}

}  // namespace
}  // namespace qv::catalog
