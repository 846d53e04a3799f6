// The product workspace, article, statistics range and vendor offers
// commands as the page calls them: the order of their checks, what each
// refusal answers, the trimmed identifiers, and that the slot is given back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domains/catalog/catalog_commands.h"
#include "support/signed_in_account.h"

namespace qv::catalog {
namespace {

// The account that is current after sign-in, whose database the fixture opens and whose slots it
// counts.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";

// The base supplies auth_, location_ and data_. SetUp signs in, db() places the account's database
// the first time a test asks for it, and run_all sends one request through the four commands. A
// test that needs a linked shop has to link it through db() before it runs the commands.
class ProductReadsCommandsTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  ProductReadsCommandsTest() : SignedInAccount("product-reads-commands-test-namespace") {}

  void SetUp() override {
    ASSERT_FALSE(data_.path().empty());
    // 5151 is signed in too but is not the current account, so the "other account" case below
    // names an account the session knows and is still refused.
    sign_in({std::string(kAccount), "5151"}, std::string(kAccount));
  }
  // Members of this class are destroyed before those of the base, so without this reset auth_
  // would outlive store_ and shared_.
  void TearDown() override { auth_.reset(); }

  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(kAccount);
      // A gtest ASSERT needs a function returning void, and there is no database to return a
      // reference to, so a failure here ends the process.
      if (!store_) std::abort();
    }
    return store_->database();
  }

  // Folds an answer or a refusal into one string, so both can be compared with the same EXPECT_EQ.
  // Successful answers are JSON objects and start with a brace, so they cannot be mistaken for the
  // "error:" form.
  static std::string text_of(const CommandAnswer& answer) {
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // The defaults pass every argument check, so a case names just the members it breaks. Designated
  // initializers must follow the declaration order, which matters when a member is added or moved.
  struct Request {
    std::string expected = std::string(kAccount);
    std::string shop = std::string(kShop);
    std::string product = "500";
    std::string article = "11";
    std::string from = "2024-05-01";
    std::optional<std::uint32_t> limit;
  };
  // Runs all four commands on one request and labels each answer. The workspace takes no article,
  // dates or limit, and the offers take no product, so a bad value there cannot affect them. The
  // range's upper bound is fixed at 2024-05-31.
  std::vector<std::pair<std::string, std::string>> run_all(const Request& r) {
    const CatalogCommandServices s{*auth_, shared_, location_};
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("workspace",
                     text_of(local_product_workspace(s, {{r.expected, r.shop, r.product}})));
    out.emplace_back("article", text_of(local_product_article(
                                    s, {{r.expected, r.shop, r.product, r.article}})));
    out.emplace_back("range", text_of(local_product_data_range(
                                  s, {{r.expected, r.shop, r.product, r.from, "2024-05-31",
                                       r.limit, std::nullopt}})));
    out.emplace_back("offers", text_of(local_product_vendor_offers(
                                   s, {{r.expected, r.shop, r.limit, std::nullopt}})));
    return out;
  }

  std::uint64_t slots_in_flight() {
    // A count that cannot be read becomes 99, so it fails the comparison with 0 instead of passing
    // as "no slots held".
    return shared_.operation_slots.in_flight_count(kAccount).value_or(99);
  }

  sync::SyncShared shared_;
  std::optional<storage::AccountStore> store_;
};

TEST_F(ProductReadsCommandsTest, AnswerWithTrimmedIdentifiers) {
  test::link_account_shop(db(), kAccount, kShop);
  const CatalogCommandServices s{*auth_, shared_, location_};
  EXPECT_EQ(text_of(local_product_workspace(s, {{" 4242 ", "77\t", "\u00a0500 "}})),
            R"({"accountId":"4242","shopId":"77","productId":"500","workspace":null})");
  EXPECT_EQ(text_of(local_product_article(s, {{"4242", " 77", " 500", "11 "}})),
            R"({"accountId":"4242","shopId":"77","productId":"500","articleId":"11",)"
            R"("article":null})");
  // No limit is given, so the answer shows the default of 512; 3u is the offset. The plain dates
  // come back as midnight UTC.
  EXPECT_EQ(text_of(local_product_data_range(
                s, {{"4242", "77", " 500 ", "2024-05-01", "2024-05-31", std::nullopt, 3u}})),
            R"({"accountId":"4242","shopId":"77","productId":"500",)"
            R"("from":"2024-05-01T00:00:00.000Z","to":"2024-05-31T00:00:00.000Z",)"
            R"("total":0,"limit":512,"offset":3,"items":[]})");
  EXPECT_EQ(text_of(local_product_vendor_offers(s, {{"4242", " 77 ", std::nullopt, 7u}})),
            R"({"accountId":"4242","shopId":"77","total":0,"limit":100,"offset":7,"items":[]})");
  EXPECT_EQ(slots_in_flight(), 0u);
}

// Each refusal with the checks after it failing too: the first failing
// check decides.
TEST_F(ProductReadsCommandsTest, ChecksAnswerInTheirOrder) {
  struct Case {
    std::string why;
    Request request;
    // The code expected from all four commands, unless `except` names another for one of them.
    std::string every;
    std::vector<std::pair<std::string, std::string>> except{};
  };
  // The shop is valid but not linked, so sync_shop_not_available shows that a command's argument
  // checks passed. Product 007 stops three commands, while the offers, which take no product, get
  // as far as the shop. From 2024-01-31 to 2024-05-31 is 29 + 31 + 30 + 31 = 121 days, one over
  // the window. A limit of 201 is too much for the offers but not for the range.
  const std::vector<Case> cases{
      {"other account", {.expected = "5151", .shop = "bad shop", .product = "0"},
       "sync_authentication_changed"},
      {"bad shop", {.shop = "bad shop", .product = "007", .limit = 0}, "sync_invalid_shop"},
      {"leading zero product", {.product = "007"}, "sync_invalid_request",
       {{"offers", "sync_shop_not_available"}}},
      {"19-digit article", {.article = "1234567890123456789"}, "sync_shop_not_available",
       {{"article", "sync_invalid_request"}}},
      {"bad bound", {.from = "soon"}, "sync_shop_not_available",
       {{"range", "sync_invalid_request"}}},
      {"window over 120 days", {.from = "2024-01-31"}, "sync_shop_not_available",
       {{"range", "sync_invalid_request"}}},
      {"limit 0", {.limit = 0}, "sync_shop_not_available",
       {{"range", "sync_invalid_request"}, {"offers", "sync_invalid_request"}}},
      {"limit 201", {.limit = 201}, "sync_shop_not_available",
       {{"offers", "sync_invalid_request"}}},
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

// The workspace refuses no forbidden resource; the others refuse theirs.
TEST_F(ProductReadsCommandsTest, ForbiddenResources) {
  test::link_account_shop(db(), kAccount, kShop);
  // All four checkpoints are forbidden at once, so the test proves that the workspace ignores
  // them, not which checkpoint stops which command.
  for (std::string_view resource :
       {"product-articles", "product-data", "vendors", "product-extra-pricings"}) {
    test::run_sql(db(),
                  "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                  " VALUES (?1, ?2, ?3, 'sync_forbidden')",
                  kAccount, kShop, resource);
  }
  for (const auto& [name, answer] : run_all({})) {
    EXPECT_EQ(answer, name == "workspace" ? R"({"accountId":"4242","shopId":"77",)"
                                            R"("productId":"500","workspace":null})"
                                          : "error:sync_forbidden")
        << name;
  }
}

// A quiesced account refuses the slot before the offers' bounds, while the
// statistics range refuses its bounds before it asks for the slot.
TEST_F(ProductReadsCommandsTest, QuiescedAccount) {
  auto token = shared_.operation_slots.quiesce(kAccount);
  ASSERT_TRUE(token);
  // Limit 0 breaks the rule of both the range and the offers, so their different answers reveal
  // which check ran first. The shop is not linked here either, yet sync_cancelled is the answer,
  // so the slot is also asked for before the shop is looked up.
  for (const auto& [name, answer] : run_all({.limit = 0})) {
    EXPECT_EQ(answer, name == "range" ? "error:sync_invalid_request" : "error:sync_cancelled")
        << name;
  }
}

}  // namespace
}  // namespace qv::catalog
