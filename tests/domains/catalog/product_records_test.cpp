// The product and variant normalizers: what a record becomes, which
// members refuse it and which fall back, the documents and their hashes,
// and records too large or too deeply nested to read.

#include "domains/catalog/product_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "domains/catalog/catalog_pages.h"
#include "domains/catalog/variant_records.h"
#include "support/record_page_checks.h"

namespace qv::catalog {
namespace {

using sync::SyncErrorCode;
using test::counts_text;
using test::edited;
using test::parsed;

// The product fixture gives its shop as the number 42 and the variant fixture as the text "042";
// both must match this scope.
constexpr std::string_view kShop = "42";

using Changes = std::vector<std::pair<std::string, std::optional<json::Value>>>;

// Takes the number as text so that a case can state 1e400 or 9007199254740992 exactly, without
// going through a double first. The result is dereferenced unchecked, so the text must be a valid
// JSON number.
json::Value num(std::string_view text) { return *json::Value::number(text); }

// `depth` arrays inside each other, built without recursion.
json::Value nested_arrays(std::size_t depth) {
  // The innermost empty array is already level one, so the loop starts at 1 and adds depth - 1
  // wrappers: a depth of 3 gives [[[]]].
  json::Value v = json::Array{};
  for (std::size_t i = 1; i < depth; ++i) {
    json::Array outer;
    outer.push_back(std::move(v));  // an initializer list would copy the whole subtree
    v = json::Value(std::move(outer));
  }
  return v;
}

// Takes the nested arrays of `record`'s member apart one level at a time,
// so their destruction does not recurse once per level.
void dismantle(json::Value& record, std::string_view member) {
  json::Value* v = record.as_object().find(member);
  // Follows the first element only, which is enough because nested_arrays puts a single element in
  // each level. It stops at the innermost empty array.
  while (v->is_array() && !v->as_array().empty()) {
    // The child goes into a local first. Assigning it straight to *v would replace the array that
    // still owns the source of the move.
    json::Value inner = std::move(v->as_array().front());
    *v = std::move(inner);
  }
}

// ---------------------------------------------------------------------------
// Products

const std::string kProduct =
    R"({"shop_id":42,"id":"007","vendor_id":9,"title":"Mug \"Big\"","sku":"MUG-1","category_id":17,)"
    R"("category":"Kitchen","type":"physical","status":"Published","price":"12.50","compare_at_price":15,)"
    R"("currency":"EUR","quantity":3,"variants_count":2,"icon":"https://cdn.example/m.png",)"
    R"("updated_at":"2024-05-01 10:00:00","brand":"Acme","lead":"48","gpc":"123",)"
    R"("spec":{"size":[1,2]},"return_warranty":true,"dis_start":"2024-06-01T00:00:00+02:00",)"
    R"("public_attributes":{"colour":"blue"},"private_attributes":{"cost":"4.10"},)"
    R"("ai_agent":{"prompt":"secret"}})";

// Normalizes kProduct with the given members replaced; a change without a value removes the
// member. With no changes it gives the accepted baseline that the other cases depart from.
FieldResult<ProductProjection> product(const Changes& changes = {}) {
  return normalize_product_record(edited(kProduct, changes), kShop);
}

TEST(ProductRecord, ReadsTheColumnsAndWritesBothDocuments) {
  const auto row = product();
  ASSERT_TRUE(row) << sync_error_code_name(row.error());
  // The record says "007"; the leading zeros are dropped.
  EXPECT_EQ(row->id, "7");
  EXPECT_EQ(row->vendor_id, "9");
  EXPECT_EQ(row->title, "Mug \"Big\"");
  // A usable category_id wins over the category name "Kitchen", which is only the fallback.
  EXPECT_EQ(row->category, "17");
  EXPECT_EQ(row->product_type, "physical");
  EXPECT_EQ(row->state, "active");
  EXPECT_EQ(row->price, 12.5);
  EXPECT_EQ(row->compare_at_price, 15.0);
  EXPECT_EQ(row->stock, 3.0);
  EXPECT_EQ(row->variants, 2);
  EXPECT_EQ(row->image_url, "https://cdn.example/m.png");
  EXPECT_EQ(row->ar, std::nullopt);
  // The source time names no zone and is read as UTC.
  EXPECT_EQ(row->remote_updated_at, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(row->deleted_at, std::nullopt);

  // The summary document that raw_records keeps. Its hash was computed once
  // with python3 -c 'import hashlib; print(hashlib.sha256(TEXT.encode()).hexdigest())'
  // over the text below.
  EXPECT_EQ(row->raw_payload_json,
            R"({"category":"17","compareAtPrice":15.0,"cover":null,"currency":"EUR",)"
            R"("icon":"https://cdn.example/m.png","id":7,"imageUrl":"https://cdn.example/m.png","price":12.5,)"
            R"("productType":"physical","remoteUpdatedAt":"2024-05-01T10:00:00.000Z","sku":"MUG-1",)"
            R"("state":"active","stock":3.0,"title":"Mug \"Big\"","variants":2,"vendorId":"9"})");
  // The hash covers the exact text above, so a change in key order, number spelling (15.0 or 15)
  // or the writing of nulls changes it. Update both literals together.
  EXPECT_EQ(row->payload_hash, "05eba4831e125d19567756fb980cfb1335a4e162e082e5b697387ddddf9ed6ca");

  // Unlike the summary, this document omits the missing cover instead of writing null. Texts are
  // converted on the way: lead "48" becomes 48.0 and gpc "123" becomes 123. The discount start at
  // midnight +02:00 lands on the previous day at 22:00 UTC, and a quantity of 3 counts as low
  // stock.
  EXPECT_EQ(row->payload_json,
            R"({"brand":"Acme","category":"17","categoryId":"17","compareAtPrice":15.0,"detailVersion":5,)"
            R"("discountStartsAt":"2024-05-31T22:00:00.000Z","gpc":123,"id":7,"image":"https://cdn.example/m.png",)"
            R"("inventoryState":"low-stock","leadHours":48.0,"price":12.5,"productType":"physical",)"
            R"("publicAttributes":{"colour":"blue"},"returnWarranty":true,"sku":"MUG-1",)"
            R"("spec":{"size":[1,2]},"state":"active","status":"Published","stock":3.0,)"
            R"("title":"Mug \"Big\"","updatedAt":"2024-05-01T10:00:00.000Z","variants":2,"vendorId":"9"})");
}

TEST(ProductRecord, BackOfficeOnlyMembersStayOutOfBothDocuments) {
  const auto row = product();
  ASSERT_TRUE(row);
  // Looks for values as well as names, and for both spellings of ai_agent, so a member copied
  // under a new key would still be caught.
  for (const std::string_view secret : {"private", "cost", "4.10", "ai_agent", "aiAgent", "prompt", "secret"}) {
    EXPECT_EQ(row->payload_json.find(secret), std::string::npos) << secret;
    EXPECT_EQ(row->raw_payload_json.find(secret), std::string::npos) << secret;
  }
}

TEST(ProductRecord, IdsAreKeptInTheirCanonicalForm) {
  struct Case {
    json::Value id;
    std::optional<std::string> stored;  // none: refused
  };
  // Text may carry leading zeros or a plus sign, and both are dropped. The largest id accepted is
  // 2^53 - 1 = 9007199254740991; the next integer is refused, as are zero, negatives and
  // fractions. Null and empty text are refused too, because a product cannot do without its id.
  const Case cases[] = {
      {json::Value("007"), "7"},
      {json::Value("+7"), "7"},
      {num("7"), "7"},
      {num("9007199254740991"), "9007199254740991"},
      {num("9007199254740992"), std::nullopt},
      {num("0"), std::nullopt},
      {json::Value("0"), std::nullopt},
      {num("-5"), std::nullopt},
      {num("12.5"), std::nullopt},
      {json::Value("7a"), std::nullopt},
      {json::Value("+"), std::nullopt},
      {json::Value(""), std::nullopt},
      {json::Value(nullptr), std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string label = json::write_canonical(c.id);
    const auto row = product({{"id", c.id}});
    if (c.stored) {
      ASSERT_TRUE(row) << label;
      EXPECT_EQ(row->id, *c.stored) << label;
      // The summary writes the id as a bare number. The comma in the searched text ends the match,
      // so an id of 7 is not found inside 70.
      EXPECT_NE(row->raw_payload_json.find("\"id\":" + *c.stored + ","), std::string::npos) << label;
    } else {
      ASSERT_FALSE(row) << label;
      EXPECT_EQ(row.error(), SyncErrorCode::InvalidResponse) << label;
    }
  }
}

TEST(ProductRecord, RefusesTheRecordForItsRequiredMembers) {
  const std::string long_title(8'193, 't');
  // Each entry changes one member of a record that otherwise passes, so the refusal can only come
  // from that member. Optional members are here as well: icon, cover, ar and deleted_at may be
  // missing, but a malformed value refuses the whole record. The shop must match exactly, so "042"
  // fails here although a variant accepts it. The bytes c2 85 are U+0085, a control character
  // outside ASCII.
  const Changes cases[] = {
      {{"shop_id", json::Value("042")}},
      {{"shop_id", num("43")}},
      {{"shop_id", std::nullopt}},
      {{"vendor_id", json::Value("")}},
      {{"vendor_id", json::Value(true)}},
      {{"updated_at", std::nullopt}},
      {{"updated_at", json::Value(nullptr)}},
      {{"updated_at", json::Value("yesterday")}},
      {{"updated_at", num("1714557600")}},
      {{"title", std::nullopt}},
      {{"title", json::Value("")}},
      {{"title", json::Value("two\nlines")}},
      {{"title", json::Value("C1 \xc2\x85 control")}},
      {{"title", json::Value(long_title)}},
      {{"icon", json::Value("")}},
      {{"cover", num("5")}},
      {{"ar", json::Value("model.glb")}},
      {{"ar", parsed(R"({"size_src":0})")}},
      {{"ar", parsed(R"({"size_ios":"9007199254740992"})")}},
      {{"ar", parsed(R"({"src":"a\tb"})")}},
      {{"deleted_at", json::Value("not a time")}},
      {{"deleted_at", json::Value(false)}},
  };
  for (const Changes& change : cases) {
    const std::string label = change[0].first + "=" + (change[0].second ? json::write_canonical(*change[0].second) : "absent");
    const auto row = product(change);
    ASSERT_FALSE(row) << label;
    EXPECT_EQ(row.error(), SyncErrorCode::InvalidResponse) << label;
  }
  // A record that is not an object is refused with the same code.
  EXPECT_EQ(normalize_product_record(parsed("[1]"), kShop).error(), SyncErrorCode::InvalidResponse);
  // The other side of the title limit: 8,192 bytes pass, while the 8,193 above are refused.
  EXPECT_TRUE(product({{"title", json::Value(std::string(8'192, 't'))}}));
}

TEST(ProductRecord, OtherMembersFallBackInsteadOfRefusing) {
  struct Case {
    std::string name;
    Changes changes;
    // Called only once the record has been accepted, so it can read the row without checking it.
    std::function<void(const ProductProjection&)> check;
  };
  // A bad value in these members costs only that value. 1e400 is too large for a double and
  // becomes 0.0, and so does a text price with a leading blank. A count given as text is passed
  // over for the length of the variants array, here 2. A count of 2^64 - 1 is clamped to the
  // largest signed 64-bit value. The gpc of 4294967296 is 2^32, one more than 32 bits can hold,
  // and is left out.
  const Case cases[] = {
      {"sku with a line break", {{"sku", json::Value("A\nB")}}, [](auto& r) { EXPECT_EQ(r.sku, std::nullopt); }},
      {"sku of 2049 bytes", {{"sku", json::Value(std::string(2'049, 's'))}},
       [](auto& r) { EXPECT_EQ(r.sku, std::nullopt); }},
      {"price 1e3", {{"price", num("1e3")}}, [](auto& r) { EXPECT_EQ(r.price, 1000.0); }},
      {"price text 1.50", {{"price", json::Value("1.50")}}, [](auto& r) { EXPECT_EQ(r.price, 1.5); }},
      {"price text with a blank", {{"price", json::Value(" 1.5")}}, [](auto& r) { EXPECT_EQ(r.price, 0.0); }},
      {"price infinite", {{"price", num("1e400")}}, [](auto& r) { EXPECT_EQ(r.price, 0.0); }},
      {"no price", {{"price", std::nullopt}},
       [](auto& r) {
         // A missing price is stored as zero, not as null, and both documents must agree with the
         // column.
         EXPECT_EQ(r.price, 0.0);
         EXPECT_NE(r.raw_payload_json.find(R"("price":0.0)"), std::string::npos);
         EXPECT_NE(r.payload_json.find(R"("price":0.0)"), std::string::npos);
       }},
      {"category_id not an id", {{"category_id", num("1.5")}},
       [](auto& r) { EXPECT_EQ(r.category, "Kitchen"); }},
      {"variants_count as text and a variants array",
       {{"variants_count", json::Value("3")}, {"variants", parsed("[{},{}]")}},
       [](auto& r) { EXPECT_EQ(r.variants, 2); }},
      {"variantsCount without variants_count", {{"variants_count", std::nullopt}, {"variantsCount", num("4")}},
       [](auto& r) { EXPECT_EQ(r.variants, 4); }},
      {"variants_count past the signed range", {{"variants_count", num("18446744073709551615")}},
       [](auto& r) { EXPECT_EQ(r.variants, std::numeric_limits<std::int64_t>::max()); }},
      {"null compare_at_price hides compareAtPrice",
       {{"compare_at_price", json::Value(nullptr)}, {"compareAtPrice", num("9")}},
       [](auto& r) {
         // A null under the first spelling counts as an answer and ends the lookup, so the 9 under
         // compareAtPrice is not used. Only a missing member lets the second spelling through, as
         // the next case shows.
         EXPECT_EQ(r.compare_at_price, std::nullopt);
         EXPECT_EQ(r.payload_json.find("compareAtPrice"), std::string::npos);
         EXPECT_NE(r.raw_payload_json.find(R"("compareAtPrice":null)"), std::string::npos);
       }},
      {"compareAtPrice alone", {{"compare_at_price", std::nullopt}, {"compareAtPrice", num("9")}},
       [](auto& r) { EXPECT_EQ(r.compare_at_price, 9.0); }},
      {"null icon uses the cover", {{"icon", json::Value(nullptr)}, {"cover", json::Value("c.png")}},
       [](auto& r) { EXPECT_EQ(r.image_url, "c.png"); }},
      {"null vendor", {{"vendor_id", json::Value(nullptr)}}, [](auto& r) { EXPECT_EQ(r.vendor_id, std::nullopt); }},
      {"empty ar", {{"ar", parsed("{}")}}, [](auto& r) { EXPECT_EQ(r.ar, std::nullopt); }},
      {"ar with an empty src only", {{"ar", parsed(R"({"src":"","other":1})")}},
       [](auto& r) { EXPECT_EQ(r.ar, std::nullopt); }},
      {"ar with a size given as digits", {{"ar", parsed(R"({"ios":"m.usdz","size_ios":"2048"})")}},
       [](auto& r) {
         // Guards the dereferences below. In a lambda a fatal assertion leaves only the lambda, so
         // the remaining cases still run.
         ASSERT_TRUE(r.ar);
         EXPECT_EQ(r.ar->ios, "m.usdz");
         EXPECT_EQ(r.ar->size_ios, 2048);
         EXPECT_EQ(r.ar->src, std::nullopt);
       }},
      {"deleted", {{"deleted_at", json::Value("2024-05-02T00:00:00Z")}},
       [](auto& r) { EXPECT_EQ(r.deleted_at, "2024-05-02T00:00:00.000Z"); }},
      {"detail member that breaks its rule", {{"brand", num("5")}, {"gpc", num("4294967296")}},
       [](auto& r) {
         // Each bad member is dropped from the detail document by itself; the record stays.
         EXPECT_EQ(r.payload_json.find("brand"), std::string::npos);
         EXPECT_EQ(r.payload_json.find("gpc"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    const auto row = product(c.changes);
    ASSERT_TRUE(row) << c.name;
    c.check(*row);
  }
}

TEST(ProductRecord, StatusAndStockGiveTheStates) {
  // The comparison ignores case but does not trim, so "published " with its blank falls to draft.
  // Draft is also the result for null, for a number and for a text of 2,049 bytes: an unreadable
  // status does not refuse the record.
  const std::pair<json::Value, std::string_view> statuses[] = {
      {json::Value("published"), "active"}, {json::Value("PUBLISHED"), "active"}, {json::Value("Open"), "active"},
      {json::Value("closed"), "archived"},  {json::Value("Rejected"), "archived"},
      {json::Value("published "), "draft"}, {json::Value(std::string(2'049, 'a')), "draft"},
      {json::Value(nullptr), "draft"},      {num("1"), "draft"},
  };
  for (const auto& [status, state] : statuses) {
    const auto row = product({{"status", status}});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, state) << json::write_canonical(status);
  }
  // Above 5 is in stock, above 0 up to and including 5 is low, and zero or less is out. 5 and
  // 5.0001 sit on either side of the upper bound. Digits given as text count as a number; other
  // text and a missing quantity both end as out of stock.
  const std::pair<std::optional<json::Value>, std::string_view> stocks[] = {
      {num("5"), "low-stock"},       {num("5.0001"), "in-stock"},       {num("0"), "out-of-stock"},
      {num("-2"), "out-of-stock"},   {json::Value("7"), "in-stock"},    {json::Value("many"), "out-of-stock"},
      {std::nullopt, "out-of-stock"},
  };
  for (const auto& [quantity, state] : stocks) {
    const auto row = product({{"quantity", quantity}});
    ASSERT_TRUE(row);
    // The state is found only in the detail document, so the test searches its text. The quotes
    // around the value make the match exact.
    EXPECT_NE(row->payload_json.find("\"inventoryState\":\"" + std::string(state) + "\""), std::string::npos)
        << (quantity ? json::write_canonical(*quantity) : "absent");
  }
}

TEST(ProductRecord, SizeLimitCountsTheCompactRecord) {
  // Pads the record so its compact JSON is exactly 1 MiB, then one byte more.
  json::Value record = parsed(kProduct);
  // The empty member goes in before measuring, so base already includes its key, quotes and comma.
  // Each 'p' then adds exactly one byte, as it needs no escaping: with a base of 600, the padding
  // would be 1,048,576 - 600 = 1,047,976 characters.
  record.as_object().set("padding", json::Value(std::string()));
  const std::size_t base = json::write_canonical(record).size();
  record.as_object().set("padding", json::Value(std::string(sync::kRecordCap1MiB - base, 'p')));
  ASSERT_EQ(json::write_canonical(record).size(), sync::kRecordCap1MiB);
  EXPECT_TRUE(normalize_product_record(record, kShop));
  record.as_object().set("padding", json::Value(std::string(sync::kRecordCap1MiB - base + 1, 'p')));
  // Size has its own code, which lets the page counts keep oversized records apart from malformed
  // ones.
  EXPECT_EQ(normalize_product_record(record, kShop).error(), SyncErrorCode::ResponseTooLarge);
}

TEST(CatalogRecordPages, ADeeplyNestedRecordIsLeftOutAndCountedNotACrash) {
  // Every parser of the domain gets a record with a member nested 100,000
  // deep (far past the page parser's own bound).
  using Parse = std::function<FieldResult<std::pair<std::size_t, sync::RejectionCounts>>(
      std::span<const json::Value>)>;
  // The parsers return different page types. This reduces each to its row count and its
  // rejections, so one loop can check them all, and passes a page-level error on unchanged.
  const auto summary = [](auto page) -> FieldResult<std::pair<std::size_t, sync::RejectionCounts>> {
    if (!page) return std::unexpected(page.error());
    return std::pair{page->rows.size(), std::move(page->rejections)};
  };
  const std::pair<std::string_view, Parse> parsers[] = {
      {"products", [&](auto records) { return summary(parse_products_page(records, kShop)); }},
      {"product-variants", [&](auto records) { return summary(parse_product_variants_page(records, kShop)); }},
      {"categories", [&](auto records) { return summary(parse_categories_page(records, kShop)); }},
      {"product-data", [&](auto records) { return summary(parse_product_data_page(records, kShop)); }},
      {"vendors", [&](auto records) { return summary(parse_vendors_page(records, kShop)); }},
  };
  std::vector<json::Value> records;
  records.push_back(parsed(R"({"shop_id":42,"id":2,"product_id":7,"quantity":1,"title":"t","updated_at":"2024-05-01"})"));
  // The nested value is moved in from a temporary, and the vector is then only read, so the deep
  // tree is never copied on the way.
  records[0].as_object().set("spec", nested_arrays(100'000));
  for (const auto& [name, parse] : parsers) {
    const auto page = parse(records);
    // The page must succeed even though its only record fails: a bad record is counted as one
    // rejection and does not fail the call.
    ASSERT_TRUE(page) << name;
    EXPECT_EQ(page->first, 0u) << name;
    EXPECT_EQ(counts_text(page->second), "sync_invalid_server_response=1;") << name;
  }
  // Must run before `records` goes out of scope. Destroying 100,000 nested arrays recursively
  // could exhaust the stack and crash the test after its checks had passed.
  dismantle(records[0], "spec");

  // The depth rule itself: the bound passes, one more level does not.
  EXPECT_TRUE(check_json_depth(nested_arrays(kMaxRecordDepth)));
  // nested_arrays(n) has exactly n levels, so these two calls sit on either side of the bound.
  EXPECT_EQ(check_json_depth(nested_arrays(kMaxRecordDepth + 1)).error(), SyncErrorCode::InvalidResponse);
}

TEST(CatalogRecordPages, ProductPagesKeepPageOrderAndCountRejectionsByCode) {
  json::Value too_large = parsed(kProduct);
  // The padding alone fills the cap, so together with the other members the record is certainly
  // over it.
  too_large.as_object().set("padding", json::Value(std::string(sync::kRecordCap1MiB, 'p')));
  std::vector<json::Value> records;
  records.push_back(edited(kProduct, {{"id", num("3")}}));
  records.push_back(edited(kProduct, {{"title", std::nullopt}}));
  records.push_back(std::move(too_large));
  records.push_back(edited(kProduct, {{"id", num("1")}}));
  const auto page = parse_products_page(records, kShop);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 2u);
  // Ids 3 and 1 stay in the order they arrived, which sorting by id would reverse. The two
  // rejected records between them leave no gap in the rows.
  EXPECT_EQ(page->rows[0].id, "3");
  EXPECT_EQ(page->rows[1].id, "1");
  EXPECT_EQ(counts_text(page->rejections), "sync_invalid_server_response=1;sync_response_too_large=1;");
}

// ---------------------------------------------------------------------------
// Variants

const std::string kVariant =
    R"({"shop_id":"042","id":"+5","product_id":7,"sku":"MUG-1-R","color":"Red","pack":"6","pricing":true,)"
    R"("price":"19.990","currency":"eur","quantity":"1E+2","lead":"48",)"
    R"("updated_at":"2024-05-01T12:00:00+02:00","created_at":"2024-04-01T00:00:00Z"})";

// The counterpart of product() for variants: kVariant with the given members replaced or removed,
// normalized for the same shop.
FieldResult<ProductVariantProjection> variant(const Changes& changes = {}) {
  return normalize_product_variant_record(edited(kVariant, changes), kShop);
}

TEST(VariantRecord, ReadsTheRowAndWritesItsDocument) {
  const auto row = variant();
  ASSERT_TRUE(row) << sync_error_code_name(row.error());
  EXPECT_EQ(row->id, "5");
  EXPECT_EQ(row->shop_id, "42");
  EXPECT_EQ(row->product_id, "7");
  EXPECT_TRUE(row->has_independent_pricing);
  // kVariant has no enable member, so this is the default for a missing one.
  EXPECT_TRUE(row->is_enabled);
  EXPECT_EQ(row->price_decimal, "19.99");
  EXPECT_EQ(row->currency, "EUR");
  // Quantities and prices are kept as decimal text with the exponent written out: "1E+2" is 1 x
  // 10^2, hence "100". They are compared as strings, so trailing zeros would matter.
  EXPECT_EQ(row->quantity_decimal, "100");
  EXPECT_EQ(row->lead_hours, 48);
  // Hash computed once with python3 hashlib.sha256 over the document text.
  EXPECT_EQ(row->raw_payload_json,
            R"({"id":"5","shopId":"42","productId":"7","parentId":null,"sku":"MUG-1-R","mpn":null,"gtin":null,)"
            R"("color":"Red","style":null,"volume":null,"weight":null,"pack":"6","variantType":null,)"
            R"("hasIndependentPricing":true,"priceDecimal":"19.99","commissionDecimal":null,"discountDecimal":null,)"
            R"("currency":"EUR","quantityDecimal":"100","imageUrl":null,"isEnabled":true,"leadHours":48,)"
            R"("discountStartsAt":null,"discountEndsAt":null,"priceLabel":null,)"
            R"("remoteCreatedAt":"2024-04-01T00:00:00.000Z","remoteUpdatedAt":"2024-05-01T10:00:00.000Z"})");
  EXPECT_EQ(row->payload_hash, "26f19ed3b244a5293e6ed58eaa90617c2137042fdb75df0f92e4c9acb05b1739");
}

// Neither ar nor deleted_at is part of the hashed document. Equal hashes therefore do not mean
// that the rows are equal: a variant can gain a model or be deleted while its hash stays the same.
TEST(VariantRecord, TheModelAndTheDeletionTimeDoNotMoveTheHash) {
  const auto plain = variant();
  const auto other = variant({{"ar", parsed(R"({"src":"m.glb","size_src":10})")},
                              {"deleted_at", json::Value("2024-06-01T00:00:00Z")}});
  ASSERT_TRUE(plain);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->ar);
  EXPECT_EQ(other->ar->size_src, 10);
  EXPECT_EQ(other->deleted_at, "2024-06-01T00:00:00.000Z");
  EXPECT_EQ(other->payload_hash, plain->payload_hash);
}

TEST(VariantRecord, DecimalsTakeTheirCanonicalForm) {
  // There are three outcomes: a canonical text, an accepted input with no value, and a refusal.
  // `refused` separates the last two, since both leave `result` empty.
  struct Case {
    json::Value input;
    std::optional<std::string> result;  // none: no value
    bool refused = false;
  };
  // Canonical form has no exponent, plus sign, leading zeros or trailing zeros: 1.10e1 is 11.0 and
  // becomes "11", 1.5e-3 becomes "0.0015". A negative amount gives no value, but -0.00 is zero and
  // gives "0". Being well formed is not enough: 1e-200 and a text of 129 digits are refused as
  // well.
  const Case cases[] = {
      {json::Value("12.50"), "12.5"},   {json::Value("007.50"), "7.5"}, {json::Value("1e3"), "1000"},
      {json::Value("1.10e1"), "11"},    {json::Value("1.5e-3"), "0.0015"}, {json::Value(".5"), "0.5"},
      {json::Value("5."), "5"},         {json::Value("+5"), "5"},      {json::Value("-0.00"), "0"},
      {num("19.990"), "19.99"},         {num("1E+2"), "100"},          {json::Value("-5"), std::nullopt},
      {json::Value(nullptr), std::nullopt},
      {json::Value("1e-200"), std::nullopt, true}, {json::Value("1.2.3"), std::nullopt, true},
      {json::Value("5e"), std::nullopt, true},     {json::Value(" 5"), std::nullopt, true},
      {json::Value("."), std::nullopt, true},      {json::Value("+"), std::nullopt, true},
      {json::Value(true), std::nullopt, true},     {json::Value(std::string(129, '1')), std::nullopt, true},
  };
  for (const Case& c : cases) {
    const std::string label = json::write_canonical(c.input);
    const auto result = normalize_variant_decimal(&c.input);
    if (c.refused) {
      EXPECT_FALSE(result) << label;
      // A refusal holds no value, so the comparison below must be skipped.
      continue;
    }
    ASSERT_TRUE(result) << label;
    EXPECT_EQ(*result, c.result) << label;
  }
}

TEST(VariantRecord, MembersAcceptedAndRefused) {
  struct Case {
    std::string name;
    Changes changes;
    std::function<void(const ProductVariantProjection&)> check;  // empty: refused
  };
  // Similar inputs are treated differently from member to member. A negative price becomes no
  // value, while a negative quantity refuses the record. An empty sku becomes no value, while an
  // empty image refuses. A lead of -1 is accepted and is also what a missing lead is stored as, so
  // the two cannot be told apart afterwards. pricing must be a JSON boolean; the text "true" is
  // refused.
  const Case cases[] = {
      {"number shop id", {{"shop_id", num("42")}}, [](auto& r) { EXPECT_EQ(r.shop_id, "42"); }},
      {"product id 007", {{"product_id", json::Value("007")}}, [](auto& r) { EXPECT_EQ(r.product_id, "7"); }},
      {"negative price", {{"price", num("-3")}}, [](auto& r) { EXPECT_EQ(r.price_decimal, std::nullopt); }},
      {"quantity -0", {{"quantity", json::Value("-0")}}, [](auto& r) { EXPECT_EQ(r.quantity_decimal, "0"); }},
      {"empty currency", {{"currency", json::Value("")}}, [](auto& r) { EXPECT_EQ(r.currency, std::nullopt); }},
      {"lead -1", {{"lead", num("-1")}}, [](auto& r) { EXPECT_EQ(r.lead_hours, -1); }},
      {"no lead", {{"lead", std::nullopt}}, [](auto& r) { EXPECT_EQ(r.lead_hours, -1); }},
      {"no enable or pricing", {{"pricing", std::nullopt}, {"enable", std::nullopt}},
       [](auto& r) {
         EXPECT_TRUE(r.is_enabled);
         EXPECT_FALSE(r.has_independent_pricing);
       }},
      {"disabled", {{"enable", json::Value(false)}}, [](auto& r) { EXPECT_FALSE(r.is_enabled); }},
      {"empty sku", {{"sku", json::Value("")}}, [](auto& r) { EXPECT_EQ(r.sku, std::nullopt); }},
      {"parent", {{"parent_id", json::Value("+3")}}, [](auto& r) { EXPECT_EQ(r.parent_id, "3"); }},
      {"other shop", {{"shop_id", num("43")}}, nullptr},
      {"id 0", {{"id", num("0")}}, nullptr},
      {"id as the text 0", {{"id", json::Value("0")}}, nullptr},
      {"no product", {{"product_id", std::nullopt}}, nullptr},
      {"parent not an id", {{"parent_id", json::Value("x")}}, nullptr},
      {"negative quantity", {{"quantity", num("-3")}}, nullptr},
      {"no quantity", {{"quantity", std::nullopt}}, nullptr},
      {"two-letter currency", {{"currency", json::Value("US")}}, nullptr},
      {"currency with a hyphen", {{"currency", json::Value("U-SD")}}, nullptr},
      {"lead 1000001", {{"lead", num("1000001")}}, nullptr},
      {"lead 1.5", {{"lead", num("1.5")}}, nullptr},
      {"lead sign only", {{"lead", json::Value("-")}}, nullptr},
      {"sku of 513 bytes", {{"sku", json::Value(std::string(513, 's'))}}, nullptr},
      {"sku with a tab", {{"sku", json::Value("a\tb")}}, nullptr},
      {"pricing as text", {{"pricing", json::Value("true")}}, nullptr},
      {"malformed price", {{"price", json::Value("1,5")}}, nullptr},
      {"empty image", {{"image", json::Value("")}}, nullptr},
      {"unreadable discount start", {{"dis_start", json::Value("soon")}}, nullptr},
      {"no update time", {{"updated_at", std::nullopt}}, nullptr},
      {"invalid ar", {{"ar", parsed(R"({"size_src":-1})")}}, nullptr},
  };
  for (const Case& c : cases) {
    const auto row = variant(c.changes);
    // nullptr in the table makes an empty std::function, which tests as false. Calling it would
    // throw, so the refused cases leave the loop body before c.check is reached.
    if (!c.check) {
      ASSERT_FALSE(row) << c.name;
      EXPECT_EQ(row.error(), SyncErrorCode::InvalidResponse) << c.name;
      continue;
    }
    ASSERT_TRUE(row) << c.name;
    c.check(*row);
  }
  // The record is the unchanged kVariant, which passes for shop 42, so these refusals come from
  // the shop passed in by the caller. The second scope has a line break inside it.
  for (const std::string_view scope : {"", "4\n2"}) {
    EXPECT_EQ(normalize_product_variant_record(parsed(kVariant), scope).error(), SyncErrorCode::InvalidResponse);
  }
}

}  // namespace
}  // namespace qv::catalog
