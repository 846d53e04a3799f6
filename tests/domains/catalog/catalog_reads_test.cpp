// The catalog's local reads over a small shop written straight into the
// projection tables: the exact answers (member order and nulls), the order
// rules, the bounds and the flags that say an answer was cut, the guards,
// the live-product count the triggers keep, and the query plans.

#include "domains/catalog/catalog_reads.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "support/scoped_store.h"

namespace qv::catalog {
namespace {

// The expected answers below spell these two values out as text, so changing either one here means
// changing every literal that contains "4242" or "77".
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
// Stands in wherever a row needs a payload_hash. It is 64 characters of the same letter, and none
// of the expected answers print it.
const std::string kHash(64, 'a');

// Turns an error code into its stable name, so that cases can list errors as plain text such as
// sync_invalid_request.
std::string code_of(SyncErrorCode code) { return std::string(sync::sync_error_code_name(code)); }

// The answer text, or the error's code text.
std::string text_of(const std::expected<std::string, SyncErrorCode>& answer) {
  // The "error:" prefix keeps the two outcomes apart in one string: an answer here is JSON
  // starting with a brace, so a test can compare either outcome with a single EXPECT_EQ and see
  // the code when it fails.
  return answer ? *answer : "error:" + code_of(answer.error());
}

// GoogleTest builds a new fixture for each TEST_F, so each test starts with its own store holding
// one linked shop and no catalog rows. The helpers write rows with SQL and read them back through
// the functions under test.
class CatalogReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to use a store
    // that did not open.
    ASSERT_TRUE(store_.ok());
    // The reads answer sync_shop_not_available for a shop that is not linked, so the link has to
    // exist before any test calls them.
    store_.link_shop(kAccount, kShop);
  }

  storage::Database& db() { return store_.db(); }

  // Inserts one product with only the required columns. extra_columns and extra_values are pasted
  // into the SQL as they are, so they must match in number and order, and text values need their
  // own SQL quotes. With "deleted_at" and "'2024-05-03T00:00:00.000Z'" the row becomes a
  // tombstone. The four bound values stay in front, so the extras must not contain a question
  // mark.
  void product(std::string_view id, std::string_view title, std::string_view extra_columns = "",
               std::string_view extra_values = "") {
    std::string sql =
        "INSERT INTO product_projections (account_id, shop_id, id, title, last_synced_at,"
        " payload_json";
    if (!extra_columns.empty()) sql += ", " + std::string(extra_columns);
    sql += ") VALUES (?, ?, ?, ?, '2024-05-02 00:00:00', '{}'";
    if (!extra_values.empty()) sql += ", " + std::string(extra_values);
    sql += ")";
    store_.run(sql, kAccount, kShop, id, title);
  }

  // Works like product(), with extras pasted as raw SQL. The fixed quantity '3' is what comes back
  // as stockDecimal on the page and quantityDecimal in the detail. Passing no extras leaves SKU,
  // prices and parent unset, which makes rows equal in everything but their id.
  void variant(std::string_view id, std::string_view product_id,
               std::string_view extra_columns = "", std::string_view extra_values = "") {
    std::string sql =
        "INSERT INTO product_variant_projections (account_id, shop_id, id, product_id,"
        " quantity_decimal, payload_hash, remote_updated_at";
    if (!extra_columns.empty()) sql += ", " + std::string(extra_columns);
    sql += ") VALUES (?, ?, ?, ?, '3', ?, '2024-05-01T00:00:00.000Z'";
    if (!extra_values.empty()) sql += ", " + std::string(extra_values);
    sql += ")";
    store_.run(sql, kAccount, kShop, id, product_id, kHash);
  }

  // Records how far the variant sync has got for the shop. The product page compares this with a
  // product's own remote_updated_at to decide variantItemsComplete, so a product changed after
  // this moment is reported as incomplete.
  void variants_watermark(std::string_view at) {
    store_.run(
        "INSERT INTO sync_checkpoints (account_id, shop_id, resource, last_success_at,"
        " last_remote_updated_at) VALUES (?, ?, 'product-variants', '2024-05-20 00:00:00', ?)",
        kAccount, kShop, at);
  }

  // Follows the two steps of a page request: the raw limit and offset are checked first, and only
  // accepted bounds reach the read. An error from either step comes back in the same "error:"
  // form, so a caller need not know which one refused.
  std::string products(std::optional<std::uint32_t> limit = std::nullopt,
                       std::optional<std::uint32_t> offset = std::nullopt) {
    auto bounds = product_page_bounds(limit, offset);
    if (!bounds) return "error:" + code_of(bounds.error());
    return text_of(read_local_products(db(), kAccount, kShop, *bounds));
  }

  std::string detail(std::string_view product_id) {
    return text_of(read_local_product_detail(db(), kAccount, kShop, product_id));
  }

  // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a function
  // that returns one. The message carries at most the first 200 characters, since some answers
  // here hold thousands of variants.
  json::Value parsed(const std::string& text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text.substr(0, 200);
    return value ? std::move(*value) : json::Value();
  }

  test::ScopedStore store_;
};

// ------------------------------------------------------------- products

TEST_F(CatalogReadsTest, ProductPageAnswersEveryMemberInOrder) {
  // Lies between the remote times of product 9 (1 May) and product 11 (1 June), so product 9 comes
  // out complete and product 11 does not. Product 10 has no remote time at all and is expected to
  // be complete.
  variants_watermark("2024-05-15T00:00:00.000Z");
  // The variants column is set to 2 and is answered as stored in "variants"; the list in
  // "variantItems" is read from the variant rows instead. The two members come from different
  // places and only agree here because the rows were chosen to match.
  product("9", "apple",
          "vendor_id, sku, category, product_type, state, price, currency, stock, variants,"
          " remote_updated_at",
          "'5', 'AP-9', 'fruit', 'physical', 'published', 12.5, 'EUR', 3, 2,"
          " '2024-05-01T10:00:00.000Z'");
  // Has the same title as product 9, so the id breaks the tie. Ids compare as text, which puts
  // "10" before "9".
  product("10", "apple", "compare_at_price, image_url", "20, 'https://img/10.png'");
  // The capital B shows that titles are ordered without regard to case: by bytes "Banana" would
  // come before "apple", but it is expected last.
  product("11", "Banana", "remote_updated_at", "'2024-06-01T00:00:00.000Z'");
  // A tombstone, which must be missing from the items and from the total. That is why four
  // products are written and the total is 3.
  product("12", "cherry", "deleted_at", "'2024-05-03T00:00:00.000Z'");
  // Gives the name and options rule its example. The blank volume counts as absent, so only color
  // and pack are left and the name becomes "Red / Pack 6". Pricing is independent, so the stored
  // 1.5 and its currency are passed on.
  variant("100", "9", "color, volume, pack, sku, has_independent_pricing, price_decimal, currency",
          "'Red', '   ', '6', 'S1', 1, '1.5', 'EUR'");
  // The counterpart of variant 100. Without independent pricing the stored price '2' is hidden as
  // null; without any option the name falls back to "Variant #101". The blank SKU is still
  // answered as its two spaces, unlike a blank option.
  variant("101", "9", "sku, has_independent_pricing, price_decimal, is_enabled",
          "'  ', 0, '2', 0");
  variant("102", "9", "deleted_at", "'2024-05-03T00:00:00.000Z'");
  variant("103", "12");  // its product is deleted

  // Compared as one string rather than member by member, so a member that is added, renamed or
  // moved fails the test. Columns left unset show their two forms here: price, stock and variants
  // answer 0, while the text members answer null.
  const std::string expected =
      R"({"accountId":"4242","shopId":"77","total":3,"limit":100,"offset":0,"items":[)"
      R"({"id":"10","vendorId":null,"sku":null,"title":"apple","category":null,)"
      R"("productType":null,"state":null,"price":0,"compareAtPrice":20,"currency":null,)"
      R"("stock":0,"variants":0,"variantItems":[],"variantItemsComplete":true,)"
      R"("variantItemsTruncated":false,"imageUrl":"https://img/10.png",)"
      R"("remoteUpdatedAt":null,"lastSyncedAt":"2024-05-02 00:00:00"},)"
      R"({"id":"9","vendorId":"5","sku":"AP-9","title":"apple","category":"fruit",)"
      R"("productType":"physical","state":"published","price":12.5,"compareAtPrice":null,)"
      R"("currency":"EUR","stock":3,"variants":2,"variantItems":[)"
      R"({"id":"100","name":"Red / Pack 6","options":[{"code":"color","value":"Red"},)"
      R"({"code":"pack","value":"6"}],"sku":"S1","stockDecimal":"3",)"
      R"("hasIndependentPricing":true,"priceDecimal":"1.5","currency":"EUR","imageUrl":null,)"
      R"("isEnabled":true},)"
      R"({"id":"101","name":"Variant #101","options":[],"sku":"  ","stockDecimal":"3",)"
      R"("hasIndependentPricing":false,"priceDecimal":null,"currency":null,"imageUrl":null,)"
      R"("isEnabled":false}],)"
      R"("variantItemsComplete":true,"variantItemsTruncated":false,"imageUrl":null,)"
      R"("remoteUpdatedAt":"2024-05-01T10:00:00.000Z","lastSyncedAt":"2024-05-02 00:00:00"},)"
      R"({"id":"11","vendorId":null,"sku":null,"title":"Banana","category":null,)"
      R"("productType":null,"state":null,"price":0,"compareAtPrice":null,"currency":null,)"
      R"("stock":0,"variants":0,"variantItems":[],"variantItemsComplete":false,)"
      R"("variantItemsTruncated":false,"imageUrl":null,)"
      R"("remoteUpdatedAt":"2024-06-01T00:00:00.000Z","lastSyncedAt":"2024-05-02 00:00:00"}]})";
  EXPECT_EQ(products(), expected);
}

TEST_F(CatalogReadsTest, ProductPageBoundsAndPaging) {
  // Titles p1 to p5 sort the same way as their ids, so the ids listed in the cases can be read
  // directly as positions in the list.
  for (int i = 1; i <= 5; ++i) product(std::to_string(i), "p" + std::to_string(i));
  struct Case {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
    std::string expect;  // the error, or "limit/offset/ids"
  };
  // The cases pin the accepted limit to 1 through 200, with 100 and 0 as the defaults. An offset
  // at or past the end is no error: offset 5 over five products gives an empty list. The last case
  // uses the largest 32-bit offset to show that it neither wraps nor fails.
  const std::vector<Case> cases{
      {0, std::nullopt, "error:sync_invalid_request"},
      {201, std::nullopt, "error:sync_invalid_request"},
      {std::nullopt, std::nullopt, "100/0/1,2,3,4,5"},
      {200, 0, "200/0/1,2,3,4,5"},
      {2, 1, "2/1/2,3"},
      {2, 5, "2/5/"},
      {1, 4294967295u, "1/4294967295/"},
  };
  for (const Case& c : cases) {
    const std::string answer = products(c.limit, c.offset);
    // An error text is not JSON, so it is compared and the case ends here. A case that expected a
    // page also fails on this comparison if an error comes back.
    if (answer.starts_with("error:")) {
      EXPECT_EQ(answer, c.expect);
      continue;
    }
    const json::Value v = parsed(answer);
    // Rebuilds the "limit/offset/ids" form from the answer. For limit 2 and offset 1 this gives
    // "2/1/2,3".
    std::string got = std::string(v.find("limit")->number_text()) + "/" +
                      std::string(v.find("offset")->number_text()) + "/";
    for (std::size_t i = 0; i < v.find("items")->as_array().size(); ++i) {
      if (i) got += ",";
      got += v.find("items")->as_array()[i].find("id")->as_string();
    }
    EXPECT_EQ(got, c.expect);
    // The total counts the whole list, not the page, so it stays 5 even where the page is empty.
    EXPECT_EQ(v.find("total")->number_text(), "5");
  }
}

TEST_F(CatalogReadsTest, ProductsWithoutWatermarkAreNeverComplete) {
  // No variants_watermark() call here: without a checkpoint there is no proof that the variant
  // sync ever finished, so the flag must stay false although a variant row is present.
  product("1", "one");
  variant("10", "1");
  const json::Value v = parsed(products());
  EXPECT_FALSE(v.find("items")->as_array()[0].find("variantItemsComplete")->as_bool());
}

TEST_F(CatalogReadsTest, MalformedStoredVariantFailsThePage) {
  product("1", "one");
  // A trailing zero is not a canonical decimal; the column check lets the
  // row in, the read must not pass it on.
  variant("10", "1", "has_independent_pricing, price_decimal", "1, '1.50'");
  // One bad row fails the whole page; it is neither skipped nor answered as null. Independent
  // pricing is switched on in the row above because the page hides the price otherwise.
  EXPECT_EQ(products(), "error:sync_database_error");
}

TEST_F(CatalogReadsTest, VariantItemsOfOneProductAreCutAndFlagged) {
  product("1", "one");
  product("2", "two");
  // The recursion yields i from 1 to 2001, one row more than the bound. The ids are padded to five
  // digits so that their text order is also their number order, which makes v02000 the last one
  // kept and v02001 the one cut.
  store_.run(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001)"
      " INSERT INTO product_variant_projections (account_id, shop_id, id, product_id,"
      " quantity_decimal, payload_hash, remote_updated_at)"
      " SELECT ?, ?, 'v' || printf('%05d', i), '1', '1', ?, '2024-05-01T00:00:00.000Z' FROM n",
      kAccount, kShop, kHash);
  // Shows that the bound applies to each product on its own: the overflow of product 1 must
  // neither use up the room of product 2 nor set its flag.
  variant("x", "2");
  const json::Value v = parsed(products());
  const auto& items = v.find("items")->as_array();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].find("variantItems")->as_array().size(), kMaxVariantsPerProduct);
  EXPECT_EQ(items[0].find("variantItems")->as_array().back().find("id")->as_string(), "v02000");
  EXPECT_TRUE(items[0].find("variantItemsTruncated")->as_bool());
  EXPECT_EQ(items[1].find("variantItems")->as_array().size(), 1u);
  EXPECT_FALSE(items[1].find("variantItemsTruncated")->as_bool());
}

// The cut keeps the head of the list order, whatever order the rows were
// written in or their ids run in. Product 1 has more rows than the bound
// before and after it, so a head chosen by any other order (ids, rowids,
// SKUs with regard to case, children among the top-level rows, deleted rows
// counted) loses a row of the true head; product 2 holds exactly the bound
// and is whole.
TEST_F(CatalogReadsTest, CutVariantItemsAreTheHeadOfTheListOrder) {
  product("1", "one");
  product("2", "two");
  // Ten more enabled top-level rows than the bound, so the cut falls among them and everything
  // that sorts after them has to be left out entirely.
  const int top = static_cast<int>(kMaxVariantsPerProduct) + 10;
  // Written first, so with the lowest rowids and ids, yet last: disabled.
  variant("0-off-a", "1", "is_enabled", "0");
  variant("0-off-b", "1", "is_enabled", "0");
  // Enabled top-level rows whose SKUs, in alternating case, run against
  // their ids.
  store_.run(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
      " INSERT INTO product_variant_projections (account_id, shop_id, id, product_id,"
      " sku, quantity_decimal, payload_hash, remote_updated_at)"
      " SELECT ?, ?, 'v' || printf('%05d', i), '1',"
      " CASE i % 2 WHEN 0 THEN 'S' ELSE 's' END || printf('%05d', ? - i), '1', ?,"
      " '2024-05-01T00:00:00.000Z' FROM n",
      top, kAccount, kShop, top, kHash);
  // Children come after every top-level row, whatever their SKUs.
  variant("child-1", "1", "parent_id, sku", "'v00001', 'A'");
  variant("child-2", "1", "parent_id, sku", "'v00001', 'a'");
  // Deleted rows that would otherwise come first.
  variant("gone-1", "1", "sku, deleted_at", "'A', '2024-05-03T00:00:00.000Z'");
  variant("gone-2", "1", "sku, deleted_at", "'a', '2024-05-03T00:00:00.000Z'");
  // Exactly as many rows as the bound. The flag must stay false, since it says that rows were left
  // out and not that the bound was reached.
  store_.run(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
      " INSERT INTO product_variant_projections (account_id, shop_id, id, product_id,"
      " quantity_decimal, payload_hash, remote_updated_at)"
      " SELECT ?, ?, 'w' || printf('%05d', i), '2', '1', ?, '2024-05-01T00:00:00.000Z' FROM n",
      static_cast<std::int64_t>(kMaxVariantsPerProduct), kAccount, kShop, kHash);

  // The SKU number falls as the id rises: the head is the highest ids.
  std::vector<std::string> expected;
  // Runs down from v02010 until the bound is filled, which with 2000 rows ends at v00011. The ten
  // lowest ids are the ones the cut removes.
  for (int i = top; expected.size() < kMaxVariantsPerProduct; --i) {
    // Room for the letter, five digits and the closing null, with one byte to spare.
    char id[8];
    std::snprintf(id, sizeof id, "v%05d", i);
    expected.emplace_back(id);
  }

  const json::Value v = parsed(products());
  const auto& items = v.find("items")->as_array();
  ASSERT_EQ(items.size(), 2u);
  std::vector<std::string> got;
  for (const json::Value& item : items[0].find("variantItems")->as_array()) {
    got.emplace_back(item.find("id")->as_string());
  }
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(items[0].find("variantItemsTruncated")->as_bool());
  EXPECT_EQ(items[1].find("variantItems")->as_array().size(), kMaxVariantsPerProduct);
  EXPECT_FALSE(items[1].find("variantItemsTruncated")->as_bool());
}

// ------------------------------------------------------------- detail

TEST_F(CatalogReadsTest, ProductDetailAnswersEveryMemberInOrder) {
  // Only one of the product's ar columns is set. That is enough for the answer to hold a whole
  // "ar" object, with the other members null; with none set, "ar" itself is null, as variants 9
  // and 8 show.
  product("9", "apple",
          "price, currency, stock, image_url, remote_updated_at, ar_size_ios",
          "12.5, 'EUR', 3, 'https://img/9.png', '2024-05-01T10:00:00.000Z', 2048");
  // Sets the members that come from the stored document rather than from columns. Three rules show
  // in the result: titleEn is trimmed to "Apple", the empty sku becomes null, and the keys of spec
  // are written in sorted order although "b" is stored first.
  store_.run("UPDATE product_projections SET payload_json = ? WHERE id = '9'",
             R"({"detailVersion":2,"titleEn":"  Apple  ","sku":"","gpc":12,"unitFloat":true,)"
             R"("discount":1.25,"spec":{"b":1,"a":[true]},"thresholds":null,"rateCount":-3,)"
             R"("rate":4.5})");
  // The variants are written out of order on purpose. Enabled rows come first, then ids in text
  // order, so the answer runs 10, 9, 8 and leaves out the deleted 7. A variant without lead_hours
  // answers -1, while an unset leadHours on the product is null.
  variant("9", "9", "is_enabled, lead_hours", "1, 24");
  // The detail passes the stored price "2" on even though hasIndependentPricing is false. The
  // product page hides such a price, so the two reads must not be assumed to share this rule.
  variant("10", "9", "is_enabled, price_decimal, ar_src", "1, '2', 'https://ar/10.glb'");
  variant("8", "9", "is_enabled", "0");
  variant("7", "9", "deleted_at", "'2024-05-03T00:00:00.000Z'");

  const std::string expected =
      R"({"accountId":"4242","shopId":"77","productId":"9","product":{"detailVersion":2,)"
      R"("id":"9","title":"apple","titleEn":"Apple","sku":null,"mpn":null,"gtin":null,)"
      R"("gpc":12,"hsn":null,"brand":null,"unit":null,"unitFloat":true,"warranty":null,)"
      R"("original":null,"returnWarranty":null,"condition":null,"status":null,)"
      R"("productType":null,"pricingMode":null,"price":12.5,"currency":"EUR",)"
      R"("discount":1.25,"commission":null,"discountStartsAt":null,"discountEndsAt":null,)"
      R"("priceLabel":null,"priceInput":null,"categoryId":null,"taxId":null,"video":null,)"
      R"("leadHours":null,"limitMin":null,"limitMax":null,"stock":3,)"
      R"("spec":{"a":[true],"b":1},"specOrder":null,"pros":null,"cons":null,"extra":null,)"
      R"("thresholds":null,"message":null,"inputs":null,"outputs":null,"ribbon":null,)"
      R"("publicAttributes":null,"privateAttributes":null,"aiAgent":null,"rate":4.5,)"
      R"("rateCount":-3,"imageUrl":"https://img/9.png",)"
      R"("ar":{"src":null,"srcFile":null,"nameSrc":null,"sizeSrc":null,"ios":null,)"
      R"("iosFile":null,"nameIos":null,"sizeIos":2048},)"
      R"("remoteUpdatedAt":"2024-05-01T10:00:00.000Z","lastSyncedAt":"2024-05-02 00:00:00",)"
      R"("variants":[)"
      R"({"id":"10","sku":null,"mpn":null,"gtin":null,"color":null,"style":null,)"
      R"("volume":null,"weight":null,"pack":null,"variantType":null,)"
      R"("hasIndependentPricing":false,"priceDecimal":"2","commissionDecimal":null,)"
      R"("discountDecimal":null,"currency":null,"quantityDecimal":"3",)"
      R"("discountStartsAt":null,"discountEndsAt":null,"priceLabel":null,"imageUrl":null,)"
      R"("ar":{"src":"https://ar/10.glb","srcFile":null,"nameSrc":null,"sizeSrc":null,)"
      R"("ios":null,"iosFile":null,"nameIos":null,"sizeIos":null},"isEnabled":true,)"
      R"("leadHours":-1},)"
      R"({"id":"9","sku":null,"mpn":null,"gtin":null,"color":null,"style":null,)"
      R"("volume":null,"weight":null,"pack":null,"variantType":null,)"
      R"("hasIndependentPricing":false,"priceDecimal":null,"commissionDecimal":null,)"
      R"("discountDecimal":null,"currency":null,"quantityDecimal":"3",)"
      R"("discountStartsAt":null,"discountEndsAt":null,"priceLabel":null,"imageUrl":null,)"
      R"("ar":null,"isEnabled":true,"leadHours":24},)"
      R"({"id":"8","sku":null,"mpn":null,"gtin":null,"color":null,"style":null,)"
      R"("volume":null,"weight":null,"pack":null,"variantType":null,)"
      R"("hasIndependentPricing":false,"priceDecimal":null,"commissionDecimal":null,)"
      R"("discountDecimal":null,"currency":null,"quantityDecimal":"3",)"
      R"("discountStartsAt":null,"discountEndsAt":null,"priceLabel":null,"imageUrl":null,)"
      R"("ar":null,"isEnabled":false,"leadHours":-1}],"variantsTruncated":false}})";
  EXPECT_EQ(detail("9"), expected);
}

TEST_F(CatalogReadsTest, MissingOrDeletedProductAnswersNull) {
  product("5", "gone", "deleted_at", "'2024-05-03T00:00:00.000Z'");
  // Id 5 is a tombstone and id 6 was never written. Both give the same successful answer with a
  // null product, so a caller cannot tell them apart and must not expect an error.
  for (std::string_view id : {"5", "6"}) {
    EXPECT_EQ(detail(id), R"({"accountId":"4242","shopId":"77","productId":")" +
                              std::string(id) + R"(","product":null})");
  }
}

// Each payload member by its rule: the value read from a payload of one
// member, as the answer writes it.
TEST_F(CatalogReadsTest, PayloadMembersFollowTheirValueRules) {
  struct Case {
    std::string payload;
    std::string member;
    std::string expect;
  };
  // The longest text accepted, measured after trimming. One case surrounds it with spaces and
  // still gets all 4096 characters back; another adds a single letter and gets null instead of a
  // shortened text.
  const std::string text_4096(4096, 'x');
  // A value of the wrong kind turns into null and does not fail the read. Whole numbers must be
  // written as such, so 12.0 and 1e3 are refused, as is a number too large for 64 bits;
  // detailVersion must also be above zero. A rate may be negative but not a string or beyond the
  // range of a double. Members like spec accept any JSON value.
  const std::vector<Case> cases{
      {R"({"detailVersion":0})", "detailVersion", "null"},
      {R"({"detailVersion":-1})", "detailVersion", "null"},
      {R"({"detailVersion":1.5})", "detailVersion", "null"},
      {R"({"gpc":12.0})", "gpc", "null"},
      {R"({"gpc":1e3})", "gpc", "null"},
      {R"({"gpc":99999999999999999999})", "gpc", "null"},
      {R"({"rate":"4.5"})", "rate", "null"},
      {R"({"rate":1e400})", "rate", "null"},
      {R"({"rate":-2})", "rate", "-2"},
      {R"({"unitFloat":1})", "unitFloat", "null"},
      {R"({"unitFloat":"true"})", "unitFloat", "null"},
      {R"({"original":false})", "original", "false"},
      {R"({"brand":"   "})", "brand", "null"},
      {R"({"brand":7})", "brand", "null"},
      {R"({"brand":" )" + text_4096 + R"( "})", "brand", "\"" + text_4096 + "\""},
      {R"({"brand":")" + text_4096 + R"(y"})", "brand", "null"},
      {R"({"spec":null})", "spec", "null"},
      {R"({"spec":"text"})", "spec", "\"text\""},
      {R"({"spec":[1,{"z":null}]})", "spec", R"([1,{"z":null}])"},
  };
  product("1", "one");
  for (const Case& c : cases) {
    // Replaces the whole document each time, so nothing from an earlier case remains and one
    // product row serves them all.
    store_.run("UPDATE product_projections SET payload_json = ? WHERE id = '1'", c.payload);
    const json::Value v = parsed(detail("1"));
    const json::Value* member = v.find("product")->find(c.member);
    // Tells a missing member from a null one: the detail must write every member, even when its
    // value is null.
    ASSERT_NE(member, nullptr) << c.member;
    EXPECT_EQ(json::write_canonical(*member), c.expect) << c.payload.substr(0, 60);
  }
}

// A stored document that does not parse, or nests deeper than the parser
// takes, leaves every payload member null and the rest of the answer whole.
TEST_F(CatalogReadsTest, UnreadablePayloadLeavesPayloadMembersNull) {
  // Well-formed JSON, 100000 arrays deep, so it is the nesting and not the syntax that makes the
  // parser refuse it.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_object = "{\"spec\":" + deep + "}";
  product("1", "one", "price", "4");
  variant("2", "1");
  const std::vector<std::string_view> payload_members{
      "detailVersion", "titleEn", "sku", "gpc", "unitFloat", "discount", "spec", "aiAgent",
      "rateCount"};
  // The middle payload does parse, but it is an array. Members can only be read from an object, so
  // it is treated like the unreadable ones.
  for (const std::string& payload : {std::string("{not json"), std::string("[1,2]"), deep_object}) {
    store_.run("UPDATE product_projections SET payload_json = ? WHERE id = '1'", payload);
    const json::Value v = parsed(detail("1"));
    const json::Value* p = v.find("product");
    ASSERT_TRUE(p && p->is_object());
    for (std::string_view m : payload_members) EXPECT_TRUE(p->find(m)->is_null()) << m;
    // The price comes from its column and the variants from their own table, so neither may depend
    // on whether the payload could be read.
    EXPECT_EQ(p->find("price")->number_text(), "4");
    EXPECT_EQ(p->find("variants")->as_array().size(), 1u);
  }
}

TEST_F(CatalogReadsTest, DetailVariantsAreCutAndFlagged) {
  product("1", "one");
  // is_enabled is i % 2, which makes the odd ids enabled. Of the 2001 rows, 1001 are enabled and
  // 1000 are not, so the single row cut is the last disabled one, v02000, although v02001 has the
  // higher id.
  store_.run(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2001)"
      " INSERT INTO product_variant_projections (account_id, shop_id, id, product_id,"
      " quantity_decimal, payload_hash, remote_updated_at, is_enabled)"
      " SELECT ?, ?, 'v' || printf('%05d', i), '1', '1', ?, '2024-05-01T00:00:00.000Z',"
      " i % 2 FROM n",
      kAccount, kShop, kHash);
  const json::Value v = parsed(detail("1"));
  const auto& variants = v.find("product")->find("variants")->as_array();
  ASSERT_EQ(variants.size(), kMaxVariantsPerProduct);
  // Enabled first: 1001 odd ids, then the first 999 disabled ones.
  EXPECT_EQ(variants[1000].find("id")->as_string(), "v02001");
  EXPECT_EQ(variants[1001].find("id")->as_string(), "v00002");
  EXPECT_TRUE(v.find("product")->find("variantsTruncated")->as_bool());
}

// ------------------------------------------------------------- categories

void category(test::ScopedStore& store, std::string_view id, std::string_view title,
              std::int64_t sort_order, std::string_view extra_columns = "",
              std::string_view extra_values = "") {
  // Takes the store as an argument because it stands outside the fixture. The extras are raw SQL,
  // as in the product helper, and follow six bound values. Both timestamps are fixed, which lets
  // the test share one tail between all its expected items.
  std::string sql =
      "INSERT INTO category_projections (account_id, shop_id, id, title, sort_order,"
      " payload_hash, remote_updated_at, last_synced_at";
  if (!extra_columns.empty()) sql += ", " + std::string(extra_columns);
  sql += ") VALUES (?, ?, ?, ?, ?, ?, '2024-05-01T00:00:00.000Z', '2024-05-02 00:00:00'";
  if (!extra_values.empty()) sql += ", " + std::string(extra_values);
  sql += ")";
  store.run(sql, kAccount, kShop, id, title, sort_order, kHash);
}

TEST_F(CatalogReadsTest, CategoriesAnswerEveryMemberInDisplayOrder) {
  // Written in reverse of the expected order. sort_order decides first, so "zeta" with 0 leads;
  // the two rows with 1 are then ordered by title, "Alpha" before "beta". The child follows its
  // parent only because of these keys, as the list is flat.
  category(store_, "3", "beta", 1,
           "parent_id, name, description, icon_url, is_featured, product_count, child_count",
           "'1', 'b', 'About b', 'https://icon/3', 1, 12, 0");
  category(store_, "2", "Alpha", 1);
  category(store_, "1", "zeta", 0, "child_count", "1");
  category(store_, "4", "gone", 0, "deleted_at", "'2024-05-03T00:00:00.000Z'");
  const std::string item_tail =
      R"("remoteUpdatedAt":"2024-05-01T00:00:00.000Z","lastSyncedAt":"2024-05-02 00:00:00"})";
  const std::string expected =
      R"({"accountId":"4242","shopId":"77","total":3,"items":[)"
      R"({"id":"1","parentId":null,"name":null,"title":"zeta","description":null,)"
      R"("iconUrl":null,"sortOrder":0,"isFeatured":false,"productCount":0,"childCount":1,)" +
      item_tail +
      R"(,{"id":"2","parentId":null,"name":null,"title":"Alpha","description":null,)"
      R"("iconUrl":null,"sortOrder":1,"isFeatured":false,"productCount":0,"childCount":0,)" +
      item_tail +
      R"(,{"id":"3","parentId":"1","name":"b","title":"beta","description":"About b",)"
      R"("iconUrl":"https://icon/3","sortOrder":1,"isFeatured":true,"productCount":12,)"
      R"("childCount":0,)" +
      item_tail + R"(],"itemsTruncated":false})";
  EXPECT_EQ(text_of(read_local_categories(db(), kAccount, kShop)), expected);

  // A shop without categories gets a successful answer with an empty list, not an error or a null.
  store_.exec("DELETE FROM category_projections");
  EXPECT_EQ(text_of(read_local_categories(db(), kAccount, kShop)),
            R"({"accountId":"4242","shopId":"77","total":0,"items":[],"itemsTruncated":false})");
}

TEST_F(CatalogReadsTest, MoreThanTheCategoryBoundIsRefused) {
  // Fills the bound exactly: 5000 live categories are still answered in full.
  store_.run(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
      " INSERT INTO category_projections (account_id, shop_id, id, title, payload_hash,"
      " remote_updated_at) SELECT ?, ?, CAST(i AS TEXT), 'c', ?, '2024-05-01T00:00:00.000Z'"
      " FROM n",
      kAccount, kShop, kHash);
  const json::Value v = parsed(text_of(read_local_categories(db(), kAccount, kShop)));
  EXPECT_EQ(v.find("total")->number_text(), "5000");
  EXPECT_FALSE(v.find("itemsTruncated")->as_bool());
  category(store_, "extra", "c", 0);
  // Unlike products' variants and vendors, categories are not cut at the bound. The 5001st live
  // row makes the whole read fail, so the caller never receives part of the tree.
  EXPECT_EQ(text_of(read_local_categories(db(), kAccount, kShop)), "error:sync_invalid_request");
  // A deleted one more does not count.
  store_.exec(
      "UPDATE category_projections SET deleted_at = '2024-05-03T00:00:00.000Z' WHERE id = '1'");
  EXPECT_TRUE(read_local_categories(db(), kAccount, kShop));
}

// ------------------------------------------------------------- vendors

void vendor(test::ScopedStore& store, std::string_view id, std::string_view name,
            std::optional<std::string_view> business_name, bool deleted = false) {
  // is_business follows from whether a business name was passed, so an empty string makes a
  // business with an empty name while nullopt makes none. The CASE has no ELSE and therefore
  // stores NULL in deleted_at for a live vendor.
  store.run(
      "INSERT INTO vendor_projections (account_id, shop_id, id, is_enabled, status_code, name,"
      " is_business, business_name, remote_updated_at, deleted_at, last_synced_at)"
      " VALUES (?, ?, ?, 1, 'active', ?, ?, ?, '2024-05-01T00:00:00.000Z',"
      " CASE WHEN ? THEN '2024-05-03T00:00:00.000Z' END, '2024-05-02 00:00:00')",
      kAccount, kShop, id, name, business_name.has_value(), business_name, deleted);
}

TEST_F(CatalogReadsTest, VendorsAnswerInDisplayOrder) {
  // Each row settles one rule of the order. Vendor 3 sorts under its business name "Acme", not
  // "zulu". Vendor 4 has an empty business name and sorts under "Beta". It precedes vendor 1, so
  // the spelling of the name is compared before the id. The two named "same" fall back to the id
  // as text, "10" before "9". The deleted vendor 5 is left out.
  vendor(store_, "1", "beta", std::nullopt);
  vendor(store_, "2", "Alpha", std::nullopt);
  vendor(store_, "3", "zulu", "Acme");
  vendor(store_, "4", "Beta", "");
  vendor(store_, "10", "same", std::nullopt);
  vendor(store_, "9", "same", std::nullopt);
  vendor(store_, "5", "aaa", std::nullopt, true);
  store_.exec("UPDATE vendor_projections SET icon_reference = 'i/3', slug = 'zulu' WHERE id = '3'");

  // Builds one expected vendor. The name is put in quotes here, but business_name, icon and slug
  // are inserted as raw JSON, so callers pass either null or a text with its own quotes. That
  // keeps a null apart from an empty string.
  const auto row = [](std::string_view id, std::string_view name, bool business,
                      std::string_view business_name, std::string_view icon = "null",
                      std::string_view slug = "null") {
    return R"({"id":")" + std::string(id) + R"(","isEnabled":true,"statusCode":"active","name":")" +
           std::string(name) + R"(","iconReference":)" + std::string(icon) + R"(,"slug":)" +
           std::string(slug) + R"(,"isBusiness":)" + (business ? "true" : "false") +
           R"(,"businessName":)" + std::string(business_name) +
           R"(,"remoteUpdatedAt":"2024-05-01T00:00:00.000Z","lastSyncedAt":"2024-05-02 00:00:00"})";
  };
  const std::string expected = R"({"accountId":"4242","shopId":"77","vendors":[)" +
                               row("3", "zulu", true, R"("Acme")", R"("i/3")", R"("zulu")") + "," +
                               row("2", "Alpha", false, "null") + "," +
                               row("4", "Beta", true, R"("")") + "," +
                               row("1", "beta", false, "null") + "," +
                               row("10", "same", false, "null") + "," +
                               row("9", "same", false, "null") + R"(],"vendorsTruncated":false})";
  EXPECT_EQ(text_of(read_local_vendors(db(), kAccount, kShop)), expected);

  // The single read must write a vendor exactly as the list does, so both are checked against the
  // same row().
  EXPECT_EQ(text_of(read_local_vendor(db(), kAccount, kShop, "3")),
            R"({"accountId":"4242","shopId":"77","vendorId":"3","vendor":)" +
                row("3", "zulu", true, R"("Acme")", R"("i/3")", R"("zulu")") + "}");
  for (std::string_view id : {"5", "6"}) {
    EXPECT_EQ(text_of(read_local_vendor(db(), kAccount, kShop, id)),
              R"({"accountId":"4242","shopId":"77","vendorId":")" + std::string(id) +
                  R"(","vendor":null})");
  }
}

TEST_F(CatalogReadsTest, VendorListIsCutAndFlagged) {
  // One vendor more than the bound. The names are padded to four digits so that they sort by
  // number; the unpadded ids would run 1, 10, 100. The last one kept is therefore v0500, and v0501
  // is cut.
  store_.run(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 501)"
      " INSERT INTO vendor_projections (account_id, shop_id, id, is_enabled, status_code, name,"
      " is_business, remote_updated_at)"
      " SELECT ?, ?, CAST(i AS TEXT), 1, 'active', printf('v%04d', i), 0,"
      " '2024-05-01T00:00:00.000Z' FROM n",
      kAccount, kShop);
  const json::Value v = parsed(text_of(read_local_vendors(db(), kAccount, kShop)));
  ASSERT_EQ(v.find("vendors")->as_array().size(), kMaxVendors);
  EXPECT_EQ(v.find("vendors")->as_array().back().find("name")->as_string(), "v0500");
  EXPECT_TRUE(v.find("vendorsTruncated")->as_bool());
}

// ------------------------------------------------------------- guards

TEST_F(CatalogReadsTest, EveryReadChecksTheShopAndItsResources) {
  using Read = std::function<std::expected<std::string, SyncErrorCode>(storage::Database&,
                                                                       std::string_view)>;
  struct Case {
    std::string name;
    Read read;
    std::vector<std::string_view> resources;
  };
  // resources names the checkpoints whose forbidden state must block the read. Products and the
  // detail also show variants, so either of the two checkpoints is enough to refuse them.
  const std::vector<Case> cases{
      {"categories", [](auto& db, auto shop) { return read_local_categories(db, kAccount, shop); },
       {"categories"}},
      {"products",
       [](auto& db, auto shop) { return read_local_products(db, kAccount, shop, {}); },
       {"products", "product-variants"}},
      {"detail",
       [](auto& db, auto shop) { return read_local_product_detail(db, kAccount, shop, "1"); },
       {"products", "product-variants"}},
      {"vendors", [](auto& db, auto shop) { return read_local_vendors(db, kAccount, shop); },
       {"vendors"}},
      {"vendor", [](auto& db, auto shop) { return read_local_vendor(db, kAccount, shop, "1"); },
       {"vendors"}},
  };
  product("1", "one");
  for (const Case& c : cases) {
    // Shop 78 was never linked. The read must refuse it rather than answer with an empty list,
    // which would look like a shop without data.
    EXPECT_EQ(text_of(c.read(db(), "78")), "error:sync_shop_not_available") << c.name;
    EXPECT_TRUE(c.read(db(), kShop)) << c.name;
    for (std::string_view resource : c.resources) {
      store_.set_checkpoint(kAccount, kShop, resource, "sync_forbidden");
      EXPECT_EQ(text_of(c.read(db(), kShop)), "error:sync_forbidden") << c.name << " " << resource;
      // Puts the checkpoint back into a state that does not block. Without this the next resource
      // would be refused because of the previous one, and its own check would go untested.
      store_.set_checkpoint(kAccount, kShop, resource, "sync_completed_with_warnings");
    }
    EXPECT_TRUE(c.read(db(), kShop)) << c.name;
  }
}

// ------------------------------------------------------------- live count

// The count the product list answers as its total must equal a count of
// the table after any mix of upserts, tombstones, revivals, deletes, purges
// and cascades from an unlinked shop.
TEST_F(CatalogReadsTest, LiveProductCountFollowsEveryWrite) {
  // A second shop under the same account uses the same ids, so a trigger that matched rows by id
  // or account alone would disturb the wrong count.
  store_.link_shop(kAccount, "78");
  const std::vector<std::string_view> shops{kShop, "78"};
  // The seed is fixed and the standard defines the engine's sequence, so a failing round can be
  // repeated. The plain remainders below keep this true; the library's distributions may differ
  // between implementations.
  std::mt19937 random(19);
  // A shop may have no row in the count table, for example before its first product, and that has
  // to read as 0.
  const auto live_count = [&](std::string_view shop) {
    return store_.count(
        "SELECT COALESCE((SELECT live_count FROM product_live_counts"
        " WHERE account_id = ? AND shop_id = ?), 0)",
        kAccount, shop);
  };
  const auto counted = [&](std::string_view shop) {
    return store_.count(
        "SELECT COUNT(*) FROM product_projections"
        " WHERE account_id = ? AND shop_id = ? AND deleted_at IS NULL",
        kAccount, shop);
  };
  for (int round = 0; round < 600; ++round) {
    const std::string_view shop = shops[random() % 2];
    // Only 40 ids per shop over 600 rounds, so the same rows are hit again and again. Otherwise
    // most updates and deletes would find nothing and most upserts would be plain inserts.
    const std::string id = std::to_string(random() % 40);
    switch (random() % 8) {
      case 0:
      case 1:
      case 2:  // the writer's upsert, live or tombstone
        // About one upsert in three writes a tombstone. Over the rounds this covers a new live
        // row, a new tombstone that must not be counted, and an existing row that changes state or
        // keeps it.
        store_.run(
            "INSERT INTO product_projections (account_id, shop_id, id, title, payload_json,"
            " deleted_at) VALUES (?, ?, ?, 't', '{}', ?)"
            " ON CONFLICT (account_id, shop_id, id) DO UPDATE SET"
            " title = excluded.title, deleted_at = excluded.deleted_at",
            kAccount, shop, id,
            random() % 3 == 0 ? std::optional<std::string>("2024-05-03T00:00:00.000Z")
                              : std::nullopt);
        break;
      case 3:  // an update that leaves deleted_at as it is
        store_.run("UPDATE product_projections SET title = 'u' WHERE shop_id = ? AND id = ?",
                   shop, id);
        break;
      case 4:
        store_.run("DELETE FROM product_projections WHERE shop_id = ? AND id = ?", shop, id);
        break;
      case 5:  // a forbidden purge of the shop's products
        // The extra draw makes a purge rare, about one round in 48, so that the table has time to
        // fill up between purges. The same holds for unlinking below, at about one round in 80.
        if (random() % 6 == 0) {
          store_.run("DELETE FROM product_projections WHERE account_id = ? AND shop_id = ?",
                     kAccount, shop);
        }
        break;
      case 6:  // the shop unlinked (cascade) and linked again
        if (random() % 10 == 0) {
          // Linked again at once, so later rounds can insert for this shop. The count has to start
          // from zero with it; one left over from before the unlink would show in the comparison
          // below.
          store_.unlink_shop(kAccount, shop);
          store_.link_shop(kAccount, shop);
        }
        break;
      default:  // a revival or tombstone by plain update
        // Flips the state of the row: a live one gets a time, and a deleted one gets NULL because
        // the CASE has no ELSE. The count must go down in the first case and up in the second.
        store_.run(
            "UPDATE product_projections SET deleted_at = CASE WHEN deleted_at IS NULL"
            " THEN '2024-05-04T00:00:00.000Z' END WHERE shop_id = ? AND id = ?",
            shop, id);
        break;
    }
    // Checked after each write and stopped at the first difference, so the round number points at
    // the kind of write that broke the count.
    ASSERT_EQ(live_count(shop), counted(shop)) << "round " << round;
  }
  // The loop compares only the shop just written to. This also catches a last write that changed
  // the other shop's count.
  for (std::string_view shop : shops) EXPECT_EQ(live_count(shop), counted(shop));
  const json::Value v = parsed(products(200));
  EXPECT_EQ(v.find("total")->number_text(), std::to_string(counted(kShop)));
}

// ------------------------------------------------------------- plans

// Every statement of the reads walks an index: none scans a projection
// table and none sorts in a temporary B-tree. The page's variant items and
// the page that starts from a run's first key seek into their indexes.
TEST_F(CatalogReadsTest, ReadQueriesUseTheirIndexes) {
  const std::vector<std::string> statements = catalog_read_statements();
  // Enough rows for the planner's statistics to look like a real shop.
  for (int i = 0; i < 50; ++i) product(std::to_string(i + 1), "p");
  // SQLite's planner chooses between indexes from statistics that ANALYZE collects, so the rows
  // must be in place first.
  store_.exec("ANALYZE");
  for (const std::string& sql : statements) {
    // Explaining a statement describes its steps without running it, so its parameters can stay
    // unbound. Preparing it also proves that the SQL fits the current schema.
    auto plan = db().prepare("EXPLAIN QUERY PLAN " + sql);
    ASSERT_TRUE(plan) << plan.error().message << "\n" << sql;
    std::string details;
    for (;;) {
      auto step = plan->step();
      ASSERT_TRUE(step);
      if (*step == storage::StepResult::Done) break;
      // Column 3 of the plan holds the readable description of a step. All steps are joined, so
      // the checks below cover each of them, including those of subqueries.
      details += std::string(plan->row().text(3)) + "\n";
    }
    // SQLite writes SCAN for a pass over a whole table or index and SEARCH for a seek by key, so
    // the absence of the word is the proof.
    EXPECT_EQ(details.find("SCAN"), std::string::npos) << sql << "\n" << details;
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << details;
    // The variant item statements are recognised by pieces of their own SQL. If that SQL or the
    // index changes, these strings have to change with it so that the check still applies.
    if (sql.find("FROM product_variant_projections") != std::string::npos &&
        sql.find("COALESCE(sku, '')") != std::string::npos) {
      EXPECT_NE(details.find("INDEX idx_product_variant_projections_active_list (account_id=? AND"
                             " shop_id=? AND product_id=?)"),
                std::string::npos)
          << sql << "\n" << details;
    }
    if (sql.find("title COLLATE NOCASE >=") != std::string::npos) {
      // The plan prints a lower bound as title>? for both > and >=, so this is the expected text
      // for the >= in the statement.
      EXPECT_NE(details.find("title>?"), std::string::npos) << sql << "\n" << details;
    }
  }
  // The product page's walk to its offset and the category count read no
  // table row: their indexes cover them.
  for (std::string_view sql :
       {"SELECT id FROM product_projections WHERE account_id = ? AND shop_id = ?"
        " AND deleted_at IS NULL ORDER BY title COLLATE NOCASE, id LIMIT ? OFFSET ?",
        "SELECT COUNT(*) FROM category_projections WHERE account_id = ? AND shop_id = ?"
        " AND deleted_at IS NULL"}) {
    auto plan = db().prepare("EXPLAIN QUERY PLAN " + std::string(sql));
    ASSERT_TRUE(plan);
    auto step = plan->step();
    // Each of these queries reads a single table in index order, so the first step of its plan is
    // the one that names the index.
    ASSERT_TRUE(step && *step == storage::StepResult::Row);
    EXPECT_NE(std::string(plan->row().text(3)).find("COVERING INDEX"), std::string::npos) << sql;
  }
}

}  // namespace
}  // namespace qv::catalog
