// The order-line page parser.

#include "domains/orders/order_item_pages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/record_page_checks.h"

namespace qv::orders {
namespace {

using sync::SyncErrorCode;
using test::counts_text;
using test::edited;
using test::parsed;

// The shop each page is parsed for. The sample line names it twice, as the number 42 and as the
// text "42" inside its basket, and both forms match.
constexpr std::string_view kShop = "42";

// ---- order lines

const std::string kItem =
    R"({"id":5,"basket_id":"900","shop_id":42,"basket":{"shop_id":"42"},"product_id":77,)"
    R"("variant_id":null,"title":"Mug","count":"4","price":"2.5","currency":"usd",)"
    R"("image_url":"https://img/x.png","offer_amount":"1.00","vendor_id":3,)"
    R"("updated_at":"2024-05-01T10:00:00Z","deleted_at":null})";

// Parses a page of one record and returns its row, or nothing if the record was left out. A bad
// record must not fail the page: that is reported as a test failure here, whatever the caller
// expects of the row.
std::optional<BasketItemRow> OneItem(const json::Value& record, std::string* counts = nullptr) {
  const std::vector<json::Value> records = {record};
  const auto page = parse_basket_items_page(records, kShop);
  EXPECT_TRUE(page);
  if (!page) return std::nullopt;
  // Filled in before the check for an empty page, since a record that was left out is the very
  // case whose counts are wanted.
  if (counts) *counts = counts_text(page->rejections);
  if (page->rows.empty()) return std::nullopt;
  return page->rows[0];
}

// The sample has no total, so the line amount is 4 x 2.5 = "10". Ids become text whether they came
// as numbers or strings, the currency is put in capitals, "1.00" is reduced to "1" and the time
// gains its milliseconds.
TEST(BasketItemsPage, ReadsALine) {
  const auto row = OneItem(parsed(kItem));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, "5");
  EXPECT_EQ(row->basket_id, "900");
  EXPECT_EQ(row->product_id, "77");
  EXPECT_EQ(row->variant_id, std::nullopt);
  EXPECT_EQ(row->title, "Mug");
  EXPECT_EQ(row->quantity, "4");
  EXPECT_EQ(row->unit_price, "2.5");
  EXPECT_EQ(row->line_amount, "10");
  EXPECT_EQ(row->currency, "USD");
  EXPECT_EQ(row->image, "https://img/x.png");
  EXPECT_EQ(row->offer_amount, "1");
  EXPECT_EQ(row->dis, std::nullopt);
  EXPECT_EQ(row->vendor_id, "3");
  EXPECT_EQ(row->updated_at, "2024-05-01T10:00:00.000Z");
}

TEST(BasketItemsPage, TitleFallbacks) {
  const auto none = std::optional<json::Value>{};
  // The value none takes the member out of the record, which differs from setting it to JSON null.
  EXPECT_EQ(OneItem(edited(kItem, {{"title", none}}))->title, "Product 77");
  // The order is title, product_title, the product id, then the line's own id. An empty title
  // counts as missing.
  EXPECT_EQ(OneItem(edited(kItem, {{"title", json::Value("")}, {"product_title", json::Value("Cup")}}))->title,
            "Cup");
  EXPECT_EQ(OneItem(edited(kItem, {{"title", none}, {"product_id", none}}))->title, "Order item 5");
  // Both titles are read: a bad product_title fails the line.
  EXPECT_FALSE(OneItem(edited(kItem, {{"product_title", json::Value("a\nb")}})));
}

TEST(BasketItemsPage, AmountsAndAlternativeMembers) {
  const auto none = std::optional<json::Value>{};
  // "count" is present, so "quantity" is not read.
  EXPECT_FALSE(OneItem(edited(kItem, {{"count", json::Value(nullptr)}, {"quantity", json::Value("2")}})));
  // With "count" gone "quantity" is read: 2 x 2.5 = 5.
  EXPECT_EQ(OneItem(edited(kItem, {{"count", none}, {"quantity", json::Value("2")}}))->line_amount, "5");
  // A negative quantity costs the whole line, whereas the negative price below only drops the
  // price.
  EXPECT_FALSE(OneItem(edited(kItem, {{"count", json::Value("-1")}})));
  {
    // Without a unit price there is nothing to multiply, so the line amount is missing too, but
    // the line stays.
    const auto row = OneItem(edited(kItem, {{"price", json::Value("-3.00")}}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->unit_price, std::nullopt);
    EXPECT_EQ(row->line_amount, std::nullopt);
  }
  {
    // A present "price" hides "unit_price"; the received amount wins.
    const auto row = OneItem(edited(kItem, {{"price", json::Value(nullptr)}, {"unit_price", json::Value("9")},
                                          {"total_price", json::Value("7.50")}}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->unit_price, std::nullopt);
    EXPECT_EQ(row->line_amount, "7.5");
  }
  // Once "price" is absent "unit_price" is read, here as a JSON number: 0.5 x 0.5 = 0.25.
  EXPECT_EQ(OneItem(edited(kItem, {{"price", none}, {"unit_price", *json::Value::number("0.5")},
                                 {"count", json::Value("0.5")}}))
                ->line_amount,
            "0.25");
  // A boolean here is refused along with its line, not read as missing.
  EXPECT_FALSE(OneItem(edited(kItem, {{"dis", json::Value(true)}})));
}

// An empty counts text means the line was kept. The other cases expect exactly one rejection under
// the named code.
TEST(BasketItemsPage, LeftOutLines) {
  const auto none = std::optional<json::Value>{};
  struct Case {
    const char* what;
    json::Value record;
    std::string counts;
  };
  // An image_url that is present but empty is an error and does not fall back to icon; only its
  // absence does. The shop is checked in both places, yet a basket that names no shop passes. The
  // pad alone is 1,048,576 characters, so the rest of the record takes it over 1 MiB, which has
  // its own code.
  const std::vector<Case> cases = {
      {"currency us", edited(kItem, {{"currency", json::Value("us")}}), "sync_invalid_server_response=1;"},
      {"currency usd$", edited(kItem, {{"currency", json::Value("usd$")}}), "sync_invalid_server_response=1;"},
      {"empty image_url beside a good icon",
       edited(kItem, {{"image_url", json::Value("")}, {"icon", json::Value("https://i")}}),
       "sync_invalid_server_response=1;"},
      {"icon when no image_url", edited(kItem, {{"image_url", none}, {"icon", json::Value("https://i")}}), ""},
      {"shop of another shop", edited(kItem, {{"shop_id", json::Value(43)}}), "sync_invalid_server_response=1;"},
      {"basket of another shop", edited(kItem, {{"basket", parsed(R"({"shop_id":43})")}}),
       "sync_invalid_server_response=1;"},
      {"basket without shop", edited(kItem, {{"basket", parsed(R"({})")}}), ""},
      {"basket as text", edited(kItem, {{"basket", json::Value("900")}}), "sync_invalid_server_response=1;"},
      {"missing basket_id", edited(kItem, {{"basket_id", none}}), "sync_invalid_server_response=1;"},
      {"missing updated_at", edited(kItem, {{"updated_at", none}}), "sync_invalid_server_response=1;"},
      {"over 1 MiB", edited(kItem, {{"pad", json::Value(std::string(1'048'576, 'x'))}}),
       "sync_response_too_large=1;"},
  };
  for (const Case& c : cases) {
    std::string counts;
    // The row itself is not needed; the counts tell whether the line was kept.
    OneItem(c.record, &counts);
    EXPECT_EQ(counts, c.counts) << c.what;
  }
}

}  // namespace
}  // namespace qv::orders
