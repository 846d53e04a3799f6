// The product workspace and the product article over a small shop written
// straight into the tables: every section state from its checkpoint, one
// failing section leaving the others whole, the caps and the counts over all
// rows, the exact answers, and the article's null rules.

#include "domains/catalog/product_workspace_read.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "domains/catalog/product_article_read.h"
#include "support/scoped_store.h"

namespace qv::catalog {
namespace {

// These name the one linked shop and the one product that the fixture fills in by default. The
// expected JSON spells the same values out as literals, so changing a constant here also means
// changing those texts. The tests share a pattern: store checkpoints and rows, call a read, then
// compare the answer as text or parse it when only a few members matter.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kProduct = "500";
// Stored as a checkpoint's last success and expected back unchanged as "latestSyncAt", so the
// comparison also shows that the time is not reformatted on the way.
constexpr std::string_view kSuccess = "2024-05-20 10:00:00";

using Values = std::vector<std::pair<std::string, std::string>>;

// Folds both outcomes into one string, so a single EXPECT_EQ covers answer and failure: a refused
// read compares as "error:sync_forbidden", and an unexpected error shows its code name in the test
// output.
std::string text_of(const std::expected<std::string, SyncErrorCode>& answer) {
  return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
}

// GoogleTest builds a new fixture object for each test, so the rows and checkpoints one test
// writes are not seen by the next. The helpers write for the one account and shop, and the two
// read helpers return plain text for comparison.
class ProductWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    // Both reads refuse a shop that is not linked, so without this step every workspace and
    // article call would answer "error:sync_shop_not_available".
    store_.link_shop(kAccount, kShop);
    product(kProduct, "Lamp");
  }

  storage::Database& db() { return store_.db(); }

  // With deleted set, the row stays in the table but carries a deletion time, which the workspace
  // read treats like a product that does not exist.
  void product(std::string_view id, std::string_view title, bool deleted = false) {
    store_.run(
        "INSERT INTO product_projections (account_id, shop_id, id, title, state, image_url,"
        " last_synced_at, payload_json, deleted_at)"
        " VALUES (?, ?, ?, ?, 'active', 'https://img.example/1.png', '2024-05-02 00:00:00', '{}',"
        " ?)",
        kAccount, kShop, id, title,
        deleted ? std::optional<std::string>("2024-05-03T00:00:00.000Z") : std::nullopt);
  }

  // A checkpoint row; an absent value is stored as NULL.
  void checkpoint(std::string_view resource, std::optional<std::string> last_success,
                  std::optional<std::string> error_code) {
    store_.run(
        "INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_success_at,"
        " error_code) VALUES (?, ?, ?, ?, ?)",
        kAccount, kShop, resource, last_success, error_code);
  }

  // Takes the values by copy and appends the product and the two sync times behind the caller's
  // pairs. A caller that passes remote_updated_at itself, as article_row does, therefore hands
  // over two pairs for that column, its own first. The fixed times are the ones the exact answers
  // expect in "remoteUpdatedAt" and "lastSyncedAt".
  void row(std::string_view table, std::string_view id, Values values) {
    values.emplace_back("product_id", std::string(kProduct));
    values.emplace_back("remote_updated_at", "2024-05-01T00:00:00.000Z");
    values.emplace_back("last_synced_at", "2024-05-02 00:00:00");
    store_.seed_row(table, kAccount, kShop, id, values);
  }

  std::string workspace(std::string_view product_id = kProduct) {
    return text_of(read_local_product_workspace(db(), kAccount, kShop, product_id));
  }

  std::string article(std::string_view article_id, std::string_view product_id = kProduct) {
    return text_of(read_local_product_article(db(), kAccount, kShop, product_id, article_id));
  }

  // Uses EXPECT because ASSERT can only appear in functions returning void. The raw text goes into
  // the failure message, and the caller then gets a default value in place of the parsed one.
  static json::Value parsed(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? std::move(*value) : json::Value();
  }

  test::ScopedStore store_;
};

// The state rule of a resource's checkpoint, one case per row of the rule.
TEST_F(ProductWorkspaceTest, SectionStateFollowsTheCheckpoint) {
  // The first two optionals are what gets stored, the last three members what must be read back.
  // They differ when a blank time or an unknown code is not passed on as stored.
  struct Case {
    std::string why;
    std::optional<std::string> success;
    std::optional<std::string> code;
    SectionState state;
    std::optional<std::string> shown_code;
    std::optional<std::string> shown_time;
  };
  const std::string t(kSuccess);
  // Points to keep in mind: forbidden hides the time even when a success is stored, while the
  // other errors keep it. Codes match exactly, so "sync_forbidden " with a trailing blank is not
  // forbidden but falls to sync_internal_error, as the empty code does. Without any success the
  // state stays Unsynced even with an error code, and that code is still reported.
  const std::vector<Case> cases{
      {"synced", t, std::nullopt, SectionState::Ready, std::nullopt, t},
      {"blank time", "  \t", std::nullopt, SectionState::Unsynced, std::nullopt, std::nullopt},
      {"never succeeded", std::nullopt, std::nullopt, SectionState::Unsynced, std::nullopt,
       std::nullopt},
      {"forbidden", t, "sync_forbidden", SectionState::Forbidden, "sync_forbidden", std::nullopt},
      {"warnings", t, "sync_completed_with_warnings", SectionState::Error,
       "sync_completed_with_warnings", t},
      {"unknown code", t, "sync_migration_history", SectionState::Error, "sync_internal_error", t},
      {"forbidden with a blank", t, "sync_forbidden ", SectionState::Error, "sync_internal_error",
       t},
      {"empty code", t, "", SectionState::Error, "sync_internal_error", t},
      {"failed before any success", std::nullopt, "sync_network_error", SectionState::Unsynced,
       "sync_network_error", std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A resource name of its own, resource-0 to resource-8, keeps each case on a separate
    // checkpoint row.
    const std::string resource = "resource-" + std::to_string(i);
    checkpoint(resource, c.success, c.code);
    auto state = read_resource_section_state(db(), kAccount, kShop, resource);
    // ASSERT rather than EXPECT, since the next lines dereference the result.
    ASSERT_TRUE(state) << c.why;
    EXPECT_EQ(state->state, c.state) << c.why;
    EXPECT_EQ(state->error_code, c.shown_code) << c.why;
    EXPECT_EQ(state->last_success_at, c.shown_time) << c.why;
  }
  // A resource without a row reads like one that never succeeded: unsynced and without an error,
  // not a failed read.
  auto missing = read_resource_section_state(db(), kAccount, kShop, "no-row");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->state, SectionState::Unsynced);
  EXPECT_EQ(missing->error_code, std::nullopt);
}

// Each state occurs once and the ratings section fails on a negative stored
// count: it alone turns into an error section.
TEST_F(ProductWorkspaceTest, AnswersEverySectionExactlyWithOneFailingSection) {
  const std::string t(kSuccess);
  checkpoint("product-articles", t, std::nullopt);
  // Row 21 is stored for this section, yet the answer must show total 0 and no items: a forbidden
  // section gives away neither rows nor count nor time.
  checkpoint("product-extra-pricings", t, "sync_forbidden");
  checkpoint("product-cross-sells", t, std::nullopt);
  // An error state also withholds stored rows. Row 41 exists, but the total and the four inventory
  // counts are expected as 0, while the last success time stays visible.
  checkpoint("virtual-items", t, "sync_completed_with_warnings");
  checkpoint("subscription-prices", t, std::nullopt);
  checkpoint("product-contents", std::nullopt, "sync_network_error");
  // no checkpoint for product-images: unsynced although rows are stored
  checkpoint("product-videos", t, "sync_migration_history");
  checkpoint("product-ratings", t, std::nullopt);

  // An empty FAQ array counts as no FAQs, while the object {"a":1} counts as structured data.
  // Columns left out here come back as null for texts and as 0 for the counters.
  row("product_article_projections", "11",
      {{"is_published", "1"}, {"is_private", "0"}, {"content_available", "1"},
       {"title", "Care"}, {"language", "en"}, {"like_count", "3"}, {"faqs_json", "[]"},
       {"structures_json", "{\"a\":1}"}});
  // A deleted article is left out of both the items and the total, which stays at 1.
  row("product_article_projections", "12",
      {{"is_published", "1"}, {"is_private", "0"}, {"content_available", "1"},
       {"deleted_at", "2024-05-05T00:00:00.000Z"}});
  row("product_extra_pricing_projections", "21", {{"minimum_quantity_decimal", "1"}});
  // Product 999 is not stored, so the target's title, image and state are null and
  // "targetAvailable" is false, but the cross-sell itself is still listed.
  row("product_cross_sell_projections", "31",
      {{"target_product_id", "999"}, {"discount_percent_decimal", "5"},
       {"action_code", "AddToCart"}});
  row("virtual_item_projections", "41", {{"status_code", "free"}});
  // Unlike articles, deleted subscription prices remain in the list with their "deletedAt" and
  // count toward the total of 2. The deleted row 51 is expected after the live row 52 despite its
  // lower id.
  row("subscription_price_projections", "51",
      {{"is_enabled", "0"}, {"title", "Old"}, {"currency", "EUR"}, {"period_code", "month"},
       {"gateway_code", "card"}, {"deleted_at", "2024-05-04T00:00:00.000Z"}});
  row("subscription_price_projections", "52",
      {{"is_enabled", "1"}, {"title", "Monthly"}, {"price_decimal", "9.5"},
       {"currency", "EUR"}, {"period_code", "month"}, {"gateway_code", "card"}});
  row("product_image_projections", "71", {{"path_reference", "a.png"}, {"sort_order", "0"}});
  // The sum of -4 makes reading this section fail although its checkpoint is fine. The answer then
  // carries sync_database_error with total 0, but keeps the checkpoint's time.
  row("product_rating_projections", "91", {{"name", "Quality"}, {"value_sum", "-4"},
                                           {"score_count", "2"}});

  // The two times that row() adds to each stored row; they close every item in the expected text.
  const std::string stamps = R"("remoteUpdatedAt":"2024-05-01T00:00:00.000Z",)"
                             R"("lastSyncedAt":"2024-05-02 00:00:00")";
  // Compared as one text, so member order, null against absent, and number against string all
  // count. Adding or moving a member in the answer means editing this literal.
  const std::string expected =
      R"({"accountId":"4242","shopId":"77","productId":"500","workspace":{"productId":"500",)"
      R"("articles":{"state":"ready","errorCode":null,"total":1,"hasMore":false,)"
      R"("latestSyncAt":"2024-05-20 10:00:00","items":[{"id":"11","isPublished":true,)"
      R"("isPrivate":false,"contentAvailable":true,"slug":null,"title":"Care","pageTitle":null,)"
      R"("description":null,"imageReference":null,"power":0,"likeCount":3,"commentsCount":0,)"
      R"("newCommentsCount":0,"viewCount":0,"language":"en","hasFaqs":false,)"
      R"("hasStructuredData":true,"scheduledAt":null,)" + stamps + R"(}]},)"
      R"("extraPrices":{"state":"forbidden","errorCode":"sync_forbidden","total":0,)"
      R"("hasMore":false,"latestSyncAt":null,"items":[]},)"
      R"("crossSells":{"state":"ready","errorCode":null,"total":1,"hasMore":false,)"
      R"("latestSyncAt":"2024-05-20 10:00:00","items":[{"id":"31","targetProductId":"999",)"
      R"("discountPercentDecimal":"5","message":null,"actionCode":"AddToCart",)"
      R"("targetTitle":null,"targetImageReference":null,"targetState":null,)"
      R"("targetAvailable":false,)" + stamps + R"(}]},)"
      R"("virtualInventory":{"state":"error","errorCode":"sync_completed_with_warnings",)"
      R"("total":0,"hasMore":false,"latestSyncAt":"2024-05-20 10:00:00",)"
      R"("basketAssignedCount":0,"buyerAssignedCount":0,"deliverableDataCount":0,)"
      R"("reservedCount":0,"items":[]},)"
      R"("subscriptionPrices":{"state":"ready","errorCode":null,"total":2,"hasMore":false,)"
      R"("latestSyncAt":"2024-05-20 10:00:00","items":[{"id":"52","isEnabled":true,)"
      R"("title":"Monthly","description":null,"sku":null,"priceDecimal":"9.5",)"
      R"("currency":"EUR","periodCode":"month","gatewayCode":"card","deletedAt":null,)" +
      stamps +
      R"(},{"id":"51","isEnabled":false,"title":"Old","description":null,"sku":null,)"
      R"("priceDecimal":null,"currency":"EUR","periodCode":"month","gatewayCode":"card",)"
      R"("deletedAt":"2024-05-04T00:00:00.000Z",)" + stamps + R"(}]},)"
      R"("membershipContents":{"state":"unsynced","errorCode":"sync_network_error","total":0,)"
      R"("hasMore":false,"latestSyncAt":null,"items":[]},)"
      R"("images":{"state":"unsynced","errorCode":null,"total":0,"hasMore":false,)"
      R"("latestSyncAt":null,"items":[]},)"
      R"("videos":{"state":"error","errorCode":"sync_internal_error","total":0,)"
      R"("hasMore":false,"latestSyncAt":"2024-05-20 10:00:00","items":[]},)"
      R"("ratings":{"state":"error","errorCode":"sync_database_error","total":0,)"
      R"("hasMore":false,"latestSyncAt":"2024-05-20 10:00:00","items":[]}}})";
  EXPECT_EQ(workspace(), expected);
  // A read must not leave a transaction open on the shared connection, and here that has to hold
  // even after one section failed.
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(ProductWorkspaceTest, MissingOrTombstonedProductAnswersNullWorkspace) {
  product("501", "Gone", true);
  // 501 is stored but deleted, 502 was never stored. Both give the same successful answer, with
  // the requested id repeated and a null workspace instead of an error.
  for (std::string_view id : {"501", "502"}) {
    EXPECT_EQ(workspace(id), R"({"accountId":"4242","shopId":"77","productId":")" +
                                 std::string(id) + R"(","workspace":null})");
  }
  EXPECT_FALSE(db().in_transaction());
}

// The caps cut the items while "total" and the inventory counts cover every
// row; "hasMore" says so only when rows were left out.
TEST_F(ProductWorkspaceTest, CapsCutItemsButNotCounts) {
  checkpoint("product-articles", std::string(kSuccess), std::nullopt);
  checkpoint("virtual-items", std::string(kSuccess), std::nullopt);
  // Sixteen rows fill the article cap exactly, so "hasMore" must still be false; the row added
  // further down is the one that tips it over.
  for (int i = 0; i < 16; ++i) {
    row("product_article_projections", std::to_string(100 + i),
        {{"is_published", "1"}, {"is_private", "0"}, {"content_available", "0"}});
  }
  // Expected counts for i from 0 to 299: odd i gives 150 basket assignments, i divisible by 3
  // gives 100 buyer assignments, every row has deliverable data, and i below 7 gives 7
  // reservations. Counting only the 256 listed items could not reach the 300.
  for (int i = 0; i < 300; ++i) {
    row("virtual_item_projections", std::to_string(1000 + i),
        {{"status_code", "free"},
         {"has_basket_assignment", i % 2 ? "1" : "0"},
         {"has_buyer_assignment", i % 3 ? "0" : "1"},
         {"has_deliverable_data", "1"},
         {"reserved_at", i < 7 ? "2024-05-01T00:00:00.000Z" : ""}});
  }
  // seed_row stores the empty text; only the first seven are reserved.
  store_.run("UPDATE virtual_item_projections SET reserved_at = NULL WHERE reserved_at = ''");

  json::Value v = parsed(workspace());
  const json::Value* articles = v.find("workspace")->find("articles");
  EXPECT_EQ(articles->find("total")->number_text(), "16");
  EXPECT_FALSE(articles->find("hasMore")->as_bool());
  EXPECT_EQ(articles->find("items")->as_array().size(), 16u);

  row("product_article_projections", "200",
      {{"is_published", "1"}, {"is_private", "0"}, {"content_available", "0"}});
  // Assigning to v replaces the tree that articles points into, so the pointer has to be looked up
  // again before it is used.
  v = parsed(workspace());
  articles = v.find("workspace")->find("articles");
  EXPECT_EQ(articles->find("total")->number_text(), "17");
  EXPECT_TRUE(articles->find("hasMore")->as_bool());
  EXPECT_EQ(articles->find("items")->as_array().size(), 16u);

  // Taken from the second answer. 300 stored rows against a cap of 256 items leave rows out, hence
  // "hasMore" is true.
  const json::Value* inventory = v.find("workspace")->find("virtualInventory");
  EXPECT_EQ(inventory->find("total")->number_text(), "300");
  EXPECT_TRUE(inventory->find("hasMore")->as_bool());
  EXPECT_EQ(inventory->find("items")->as_array().size(), 256u);
  EXPECT_EQ(inventory->find("basketAssignedCount")->number_text(), "150");
  EXPECT_EQ(inventory->find("buyerAssignedCount")->number_text(), "100");
  EXPECT_EQ(inventory->find("deliverableDataCount")->number_text(), "300");
  EXPECT_EQ(inventory->find("reservedCount")->number_text(), "7");
}

// The item orders that differ from plain id order.
TEST_F(ProductWorkspaceTest, SectionsListInTheirOrder) {
  // Only the sections compared below need a checkpoint; without one their item lists would be
  // empty.
  for (std::string_view r : {"product-articles", "product-extra-pricings", "product-images"}) {
    checkpoint(r, std::string(kSuccess), std::nullopt);
  }
  auto article_row = [&](std::string_view id, std::string_view language, std::string_view at) {
    row("product_article_projections", id,
        {{"is_published", "1"}, {"is_private", "0"}, {"content_available", "1"},
         {"language", std::string(language)}, {"remote_updated_at", std::string(at)}});
  };
  // Languages group without regard to case: "EN" and "en" belong together, so the newer 3 comes
  // before 2, and "fr" follows. Comparing bytes would put "EN" ahead of "en" and list 2 first.
  article_row("1", "fr", "2024-05-01T00:00:00.000Z");
  article_row("2", "EN", "2024-05-01T00:00:00.000Z");
  article_row("3", "en", "2024-05-09T00:00:00.000Z");  // newer first within a language
  // A row with only a vendor comes before one with a variant, which gives 6, 5, 4, the reverse of
  // the id order.
  row("product_extra_pricing_projections", "4", {{"variant_id", "7"}});
  row("product_extra_pricing_projections", "5", {{"vendor_id", "9"}});
  row("product_extra_pricing_projections", "6", {});  // neither: first
  // The sort order compares as a number: 2 comes before 10, whereas as text "10" would come first.
  // Rows 7 and 8 tie on 2 and fall back to the id, not to insertion order or path, since 8 is
  // written first and has the smaller path.
  row("product_image_projections", "8", {{"path_reference", "b"}, {"sort_order", "2"}});
  row("product_image_projections", "9", {{"path_reference", "a"}, {"sort_order", "10"}});
  row("product_image_projections", "7", {{"path_reference", "c"}, {"sort_order", "2"}});

  const json::Value v = parsed(workspace());
  // Joins a section's ids with a blank after each one, so expected texts end in a blank, as in "3
  // 2 1 ".
  auto ids = [&](std::string_view section) {
    std::string out;
    for (const json::Value& item : v.find("workspace")->find(section)->find("items")->as_array()) {
      out += std::string(item.find("id")->as_string()) + " ";
    }
    return out;
  };
  EXPECT_EQ(ids("articles"), "3 2 1 ");
  EXPECT_EQ(ids("extraPrices"), "6 5 4 ");
  EXPECT_EQ(ids("images"), "7 8 9 ");
}

TEST_F(ProductWorkspaceTest, RequestTextsAreRechecked) {
  // An account of 512 characters is still accepted; the refused list holds the same text one
  // character longer.
  EXPECT_TRUE(validate_request_texts(std::string(512, 'a'), "77", "500"));
  // Covers empty and overlong texts, blanks or tabs at the edges, and control characters inside,
  // including U+0085 in its two-byte UTF-8 form. The literals are split after the hex escapes
  // because such an escape takes in every hex digit that follows, so "\x7f42" would be read as one
  // character.
  const std::vector<std::pair<std::string, std::string>> refused{
      {"", "77"}, {std::string(513, 'a'), "77"}, {"4242", std::string(129, '7')},
      {" 4242", "77"}, {"4242", "77\t"}, {"42\x7f" "42", "77"}, {"42\xc2\x85" "42", "77"},
  };
  for (const auto& [account, shop] : refused) {
    EXPECT_EQ(validate_request_texts(account, shop, "500"),
              std::unexpected(SyncErrorCode::InvalidRequest))
        << account << "/" << shop;
  }
}

TEST_F(ProductWorkspaceTest, UnlinkedShopIsRefused) {
  // Undoes the link made in SetUp. The article call has neither a row nor a checkpoint, yet must
  // answer the shop error rather than a null article, so the link takes precedence over missing
  // data.
  store_.unlink_shop(kAccount, kShop);
  EXPECT_EQ(workspace(), "error:sync_shop_not_available");
  EXPECT_EQ(article("11"), "error:sync_shop_not_available");
}

// ------------------------------------------------------------------ article

TEST_F(ProductWorkspaceTest, ArticleAnswersEveryMemberAndItsNullRules) {
  checkpoint("product-articles", std::string(kSuccess), std::nullopt);
  // The stored text "null" counts as no structured data, while a non-empty FAQ array sets
  // "hasFaqs".
  row("product_article_projections", "11",
      {{"is_published", "1"}, {"is_private", "0"}, {"content_available", "1"},
       {"slug", "care"}, {"title", "Care"}, {"body", "<p>Oil</p>"}, {"page_title", "Care!"},
       {"description", "How"}, {"image_reference", "media/a.png"}, {"language", "en"},
       {"faqs_json", "[{\"q\":1}]"}, {"structures_json", "null"},
       {"scheduled_at", "2024-06-01T00:00:00.000Z"}});
  // A draft: metadata only.
  row("product_article_projections", "12",
      {{"is_published", "0"}, {"is_private", "0"}, {"content_available", "0"}});
  // Private and published: still no content.
  row("product_article_projections", "13",
      {{"is_published", "1"}, {"is_private", "1"}, {"content_available", "0"},
       {"language", "de"}});
  row("product_article_projections", "14",
      {{"is_published", "1"}, {"is_private", "0"}, {"content_available", "1"},
       {"deleted_at", "2024-05-03T00:00:00.000Z"}});
  // Seeded directly because row() would add the fixture's own product id. The article belongs to
  // product 501, so asking for it under product 500 must find nothing.
  store_.seed_row("product_article_projections", kAccount, kShop, "15",
                  {{"product_id", "501"}, {"is_published", "1"}, {"is_private", "0"},
                   {"content_available", "1"}, {"remote_updated_at", "x"}});

  const std::string head = R"({"accountId":"4242","shopId":"77","productId":"500",)";
  const std::string tail = R"("remoteUpdatedAt":"2024-05-01T00:00:00.000Z",)"
                           R"("lastSyncedAt":"2024-05-02 00:00:00"}})";
  // Builds the whole answer for an article without content. The language is inserted as raw JSON,
  // so callers pass either null or a text that already includes its quotes.
  auto empty_content = [&](std::string_view id, bool published, bool is_private,
                           std::string_view language) {
    return head + R"("articleId":")" + std::string(id) + R"(","article":{"id":")" +
           std::string(id) + R"(","productId":"500","isPublished":)" +
           (published ? "true" : "false") + R"(,"isPrivate":)" + (is_private ? "true" : "false") +
           R"(,"contentAvailable":false,"slug":null,"title":null,"body":null,"pageTitle":null,)"
           R"("description":null,"imageReference":null,"language":)" + std::string(language) +
           R"(,"hasFaqs":false,"hasStructuredData":false,"scheduledAt":null,)" + tail;
  };
  EXPECT_EQ(article("11"),
            head + R"("articleId":"11","article":{"id":"11","productId":"500","isPublished":true,)"
                   R"("isPrivate":false,"contentAvailable":true,"slug":"care","title":"Care",)"
                   R"("body":"<p>Oil</p>","pageTitle":"Care!","description":"How",)"
                   R"("imageReference":"media/a.png","language":"en","hasFaqs":true,)"
                   R"("hasStructuredData":false,"scheduledAt":"2024-06-01T00:00:00.000Z",)" +
                tail);
  EXPECT_EQ(article("12"), empty_content("12", false, false, "null"));
  EXPECT_EQ(article("13"), empty_content("13", true, true, R"("de")"));
  // The three cases look the same to the caller: the requested id is repeated and the article is
  // null, with no hint that a row exists.
  for (std::string_view missing : {"14", "15", "16"}) {  // tombstoned, other product, absent
    EXPECT_EQ(article(missing),
              head + R"("articleId":")" + std::string(missing) + R"(","article":null})");
  }
  EXPECT_FALSE(db().in_transaction());
}

TEST_F(ProductWorkspaceTest, ArticleNeedsASynchronizedSection) {
  row("product_article_projections", "11",
      {{"is_published", "1"}, {"is_private", "0"}, {"content_available", "1"}});
  const std::string none =
      R"({"accountId":"4242","shopId":"77","productId":"500","articleId":"11","article":null})";
  EXPECT_EQ(article("11"), none);  // no checkpoint
  // A stored success time is not enough: with a warning code the section is in the error state,
  // and the article is withheld as null.
  checkpoint("product-articles", std::string(kSuccess), "sync_completed_with_warnings");
  EXPECT_EQ(article("11"), none);
  // Only one checkpoint row exists in this test, so the updates can do without a WHERE clause.
  store_.run("UPDATE sync_checkpoints SET error_code = NULL");
  // Clearing the code makes the section ready, and the same stored row now appears. Its exact
  // content is checked in the test above.
  EXPECT_NE(article("11"), none);
  // Forbidden is answered as an error here, not as a null article, whereas the workspace reports
  // it as the state of one section.
  store_.run("UPDATE sync_checkpoints SET error_code = 'sync_forbidden'");
  EXPECT_EQ(article("11"), "error:sync_forbidden");
}

// Every statement seeks the product's rows through an index. The capped
// section lists may sort what they found (one product's rows, never the
// shop's), but none reads a whole table.
TEST_F(ProductWorkspaceTest, QueriesSeekTheProductsRows) {
  // ANALYZE records statistics from the rows present at that moment, so the extra products have to
  // be inserted before it runs.
  for (int i = 0; i < 50; ++i) product(std::to_string(600 + i), "p");
  store_.exec("ANALYZE");
  std::vector<std::string> statements = product_workspace_statements();
  statements.push_back(product_article_statement());
  for (const std::string& sql : statements) {
    // EXPLAIN QUERY PLAN returns the plan as rows without running the statement, so its parameters
    // can stay unbound. Column 3 holds the readable description of each step.
    auto plan = db().prepare("EXPLAIN QUERY PLAN " + sql);
    ASSERT_TRUE(plan) << plan.error().message << "\n" << sql;
    std::string details;
    for (;;) {
      auto step = plan->step();
      ASSERT_TRUE(step);
      if (*step == storage::StepResult::Done) break;
      details += std::string(plan->row().text(3)) + "\n";
    }
    // SQLite writes SCAN for a step that walks a whole table or index and SEARCH for one that
    // looks up a subset. A sort shows up as a temporary B-tree and contains neither word, so it
    // passes. The first check covers every step of the plan, the second needs just one lookup.
    EXPECT_EQ(details.find("SCAN"), std::string::npos) << sql << "\n" << details;
    EXPECT_NE(details.find("SEARCH"), std::string::npos) << sql << "\n" << details;
  }
}

}  // namespace
}  // namespace qv::catalog
