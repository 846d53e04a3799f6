// The registration of every domain: which resources get page handlers, and
// that a registered parser is the one the page loop will call.

#include "domains/all_domains.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "domains/catalog/catalog_pages.h"
#include "support/record_page_checks.h"
#include "support/signed_in_account.h"

namespace qv::domains {
namespace {

using sync::DomainRegistry;
using sync::PageParseContext;

constexpr std::string_view kShop = "42";

class AllDomains : public ::testing::Test, protected test::SignedInAccount {
 protected:
  AllDomains() : SignedInAccount("all-domains-test") {}
  void SetUp() override { sign_in({"4242"}, "4242"); }
  void TearDown() override { auth_.reset(); }
};

TEST_F(AllDomains, RegistersTheDomainResourcesAndNothingElse) {
  DomainRegistry registry;
  sync::ApiGuardRegistry guards(*auth_);
  const sync::PlatformCall no_platform;
  const DomainWiring wiring{registry, guards, no_platform};
  ASSERT_TRUE(register_all_domains(wiring));

  const std::vector<json::Value> vendors = {
      test::parsed(R"({"shop_id":42,"id":7,"enable":1,"status":"active","name":"Acme","icon":null,)"
                   R"("slug":"acme","business":false,"business_name":null,"updated_at":"2024-05-01T12:00:00Z"})"),
      test::parsed(R"({"shop_id":42})")};
  const sync::ResourceHandlers* handlers = registry.find("vendors");
  ASSERT_NE(handlers, nullptr);
  const auto typed = handlers->parse(vendors, PageParseContext{.resource = "vendors", .shop_id = kShop});
  ASSERT_TRUE(typed);
  const auto* rows = typed->rows_as<catalog::VendorRow>();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(typed->markers, (std::vector<std::pair<std::string, std::string>>{{"7", (*rows)[0].updated_at}}));
  EXPECT_EQ(test::counts_text(typed->rejections), "sync_invalid_server_response=1;");

  // The catalog's, the orders', the logistics', the customers' and the shop
  // settings' resources write their projection rows.
  for (const std::string_view name :
       {"products", "product-variants", "categories", "product-data", "vendors", "baskets", "basket-items",
        "warehouses", "logistic-profiles", "transportations", "transportation-orders", "property-sets",
        "customers", "reviews", "shop-loggings", "webhooks", "shop", "custom-codes", "shop-data", "tax-profiles",
        "vats", "bills", "basket-item-returns", "lottery-orders", "shop-profiles", "shop-preferences", "faqs"}) {
    const sync::ResourceHandlers* found = registry.find(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_TRUE(found->project) << name;
  }
  // Resources whose normalizers are not built yet, and unknown names, stay
  // canonical only.
  for (const std::string_view name : {"domains", "Vendors"}) {
    EXPECT_EQ(registry.find(name), nullptr) << name;
  }
  // A second registration claims the same resources again.
  EXPECT_EQ(register_all_domains(wiring).error(), sync::SyncErrorCode::Internal);
}

}  // namespace
}  // namespace qv::domains
