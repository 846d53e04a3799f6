// The catalog page parsers: product statistics and vendors.

#include "domains/catalog/catalog_pages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/record_page_checks.h"

namespace qv::catalog {
namespace {

using sync::SyncErrorCode;
using test::counts_text;
using test::edited;
using test::parsed;

// The records carry the shop as the number 42 or the text "42"; both forms match this one.
constexpr std::string_view kShop = "42";

// The two times differ in form on purpose: created_at has a space and no zone, updated_at an
// offset of two hours. Tests change this record one or two members at a time, so everything else
// in it has to stay acceptable to the parser.
const std::string kVendor =
    R"({"shop_id":42,"id":7,"enable":1,"status":"active","name":"Acme","icon":null,"slug":"acme",)"
    R"("business":false,"business_name":null,"created_at":"2024-01-01 00:00:00",)"
    R"("updated_at":"2024-05-01T12:00:00+02:00","deleted_at":null})";


TEST(VendorsPage, BadRecordAmongGoodOnesIsLeftOutAndCounted) {
  const std::vector<json::Value> records = {
      parsed(kVendor),
      edited(kVendor, {{"id", json::Value(8)}, {"shop_id", json::Value(43)}}),
      edited(kVendor, {{"id", json::Value(9)}}),
  };
  // The middle record names shop 43 while the page is read for shop 42. It costs one rejection and
  // not the page, and the rows around it keep their order, so vendor 9 moves up to index 1.
  const auto page = parse_vendors_page(records, kShop);
  ASSERT_TRUE(page) << sync_error_code_name(page.error());
  ASSERT_EQ(page->rows.size(), 2u);
  EXPECT_EQ(page->rows[0].id, "7");
  EXPECT_EQ(page->rows[1].id, "9");
  EXPECT_EQ(counts_text(page->rejections), "sync_invalid_server_response=1;");
}


// ---- product data and vendors

const std::string kProductData =
    R"({"shop_id":"42","id":"100","product_id":5,"count":"3.50","sell":1,"send":2,"views":"+3",)"
    R"("likes":4,"powers":5,"favorites":6,"wishlist":7,"comments":8,"comments_approved":9,)"
    R"("ratings":10,"rating_star":4.5,"reselling_shops":0,"reselling_count":"0",)"
    R"("updated_at":"2024-05-01 10:00:00"})";

TEST(ProductDataPage, ReadsEveryField) {
  const std::vector<json::Value> records = {parsed(kProductData)};
  const auto page = parse_product_data_page(records, kShop);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 1u);
  const ProductDataRow& row = page->rows[0];
  EXPECT_EQ(row.shop_id, "42");
  EXPECT_EQ(row.id, "100");
  // Identifiers come out as text even when the record holds a number, as product_id does here.
  EXPECT_EQ(row.product_id, "5");
  // The decimal keeps its text, trailing zero included: "3.50" does not become "3.5".
  EXPECT_EQ(row.count, "3.50");
  // Each counter has its own value from 1 to 10, so two fields read into each other's place would
  // show. The 3 comes from the text "+3", which is accepted for a whole number.
  EXPECT_EQ((std::vector<std::int64_t>{row.sell, row.send, row.views, row.likes, row.powers, row.favorites,
                                       row.wishlist, row.comments, row.comments_approved, row.ratings}),
            (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(row.rating_star, "4.5");
  // The record has no created_at at all, which gives an empty value and not a rejection.
  EXPECT_EQ(row.created_at, std::nullopt);
  // A time without a zone is read as UTC and written with milliseconds.
  EXPECT_EQ(row.updated_at, "2024-05-01T10:00:00.000Z");
  EXPECT_TRUE(page->rejections.empty());
}

TEST(ProductDataPage, FieldRules) {
  struct Case {
    std::string member;
    json::Value value;
    bool kept;
  };
  // A minus sign is refused for count and the two reselling fields, though "-0" passes, while
  // ratings and rating_star may be negative. A time may be absent, as created_at is in the
  // unchanged record, but one that is present and unreadable costs the row.
  const std::vector<Case> cases = {
      {"count", json::Value("-1"), false},
      {"count", json::Value("-0"), true},
      {"ratings", *json::Value::number("-1"), true},
      {"reselling_count", *json::Value::number("-1"), false},
      {"reselling_shops", json::Value("-1"), false},
      {"rating_star", *json::Value::number("-4.5"), true},
      {"rating_star", json::Value("NaN"), false},
      {"sell", *json::Value::number("1.5"), false},
      {"product_id", json::Value(0), false},
      {"updated_at", json::Value(nullptr), false},
      {"created_at", json::Value("not a time"), false},
  };
  for (const Case& c : cases) {
    // Only one member differs from a good record, so a lost row can be blamed on that member.
    const std::vector<json::Value> records = {edited(kProductData, {{c.member, c.value}})};
    const auto page = parse_product_data_page(records, kShop);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rows.size(), c.kept ? 1u : 0u) << c.member << "=" << json::write_canonical(c.value);
  }
  // A record above 128 KiB is too large; the check comes before the fields.
  const std::vector<json::Value> big = {
      edited(R"({"shop_id":43})", {{"pad", json::Value(std::string(131072, 'x'))}})};
  // The padding alone is 131072 bytes, exactly 128 KiB, and the rest of the record takes it over.
  // The record also names shop 43 and lacks the required fields, so the size code shows which
  // check came first.
  const auto page = parse_product_data_page(big, kShop);
  ASSERT_TRUE(page);
  EXPECT_EQ(counts_text(page->rejections), "sync_response_too_large=1;");
}

TEST(VendorsPage, FieldRules) {
  {
    const std::vector<json::Value> records = {parsed(kVendor)};
    const auto page = parse_vendors_page(records, kShop);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->rows.size(), 1u);
    const VendorRow& row = page->rows[0];
    // The flag arrives as the number 1 here and as a JSON boolean in business; both are read.
    EXPECT_TRUE(row.enable);
    EXPECT_FALSE(row.business);
    EXPECT_EQ(row.status, "active");
    EXPECT_EQ(row.icon, std::nullopt);
    EXPECT_EQ(row.slug, "acme");
    EXPECT_EQ(row.created_at, "2024-01-01T00:00:00.000Z");
    // 12:00 at +02:00 is 10:00 in UTC.
    EXPECT_EQ(row.updated_at, "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(row.deleted_at, std::nullopt);
  }
  struct Case {
    std::string member;
    std::optional<json::Value> value;  // none: member removed
    bool kept;
  };
  // An empty text is fine for name and slug but not for status, which is also refused at 129
  // characters. The flags take neither the number 2 nor the text "true".
  const std::vector<Case> cases = {
      {"status", json::Value(""), false},
      {"name", json::Value(""), true},
      {"name", std::nullopt, false},
      {"icon", std::nullopt, false},  // nullable, but required to be present
      {"slug", json::Value(""), true},
      {"enable", json::Value(2), false},
      {"business", json::Value("true"), false},
      {"deleted_at", json::Value("2024-06-01T00:00:00Z"), true},
      {"status", json::Value(std::string(129, 's')), false},
  };
  for (const Case& c : cases) {
    const std::vector<json::Value> records = {edited(kVendor, {{c.member, c.value}})};
    const auto page = parse_vendors_page(records, kShop);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rows.size(), c.kept ? 1u : 0u) << c.member;
  }
}

}  // namespace
}  // namespace qv::catalog
