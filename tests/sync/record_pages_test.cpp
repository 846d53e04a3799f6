#include "sync/record_pages.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"

namespace qv::sync {
namespace {

constexpr std::string_view kShop = "42";

json::Value J(std::string_view text) {
  auto parsed = json::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? std::move(*parsed) : json::Value();
}

// `base` with the members of `changes` set (a null json::Value in a change
// means "remove the member").
json::Value Edit(std::string_view base, std::vector<std::pair<std::string, std::optional<json::Value>>> changes) {
  json::Value record = J(base);
  for (auto& [name, value] : changes) {
    if (value) {
      record.as_object().set(name, std::move(*value));
    } else {
      record.as_object().erase(name);
    }
  }
  return record;
}

std::string CountsText(const RejectionCounts& counts) {
  std::string out;
  for (const auto& [code, count] : counts) out += code + "=" + std::to_string(count) + ";";
  return out;
}

const std::string kVendor =
    R"({"shop_id":42,"id":7,"enable":1,"status":"active","name":"Acme","icon":null,"slug":"acme",)"
    R"("business":false,"business_name":null,"created_at":"2024-01-01 00:00:00",)"
    R"("updated_at":"2024-05-01T12:00:00+02:00","deleted_at":null})";

// ---- page scope

TEST(PageRecordsScope, ShopIdOfEveryRecord) {
  struct Case {
    std::string page;
    std::string expected;
  };
  for (const Case& c : std::vector<Case>{
           {R"([{"shop_id":42},{"shop_id":"42"},{},{"shop_id":null}])", "ok"},
           {R"([])", "ok"},
           {R"([{"shop_id":42},{"shop_id":"043"}])", "sync_invalid_shop"},
           {R"([{"shop_id":43}])", "sync_invalid_shop"},
           {R"([{"shop_id":"+42"}])", "sync_invalid_shop"},
           {R"([{"shop_id":42.0}])", "sync_invalid_shop"},
           {R"([{"shop_id":true}])", "sync_invalid_server_response"},
           {R"([{"shop_id":[42]}])", "sync_invalid_server_response"},
           {R"([{"shop_id":42},7])", "sync_invalid_server_response"}}) {
    const json::Value page = J(c.page);
    const auto result = check_page_records_scope(page.as_array(), kShop);
    EXPECT_EQ(result ? "ok" : std::string(sync_error_code_name(result.error())), c.expected) << c.page;
  }
}

// ---- the common loop

TEST(RecordPageLoop, BadRecordAmongGoodOnesIsLeftOutAndCounted) {
  const std::vector<json::Value> records = {
      J(kVendor),
      Edit(kVendor, {{"id", json::Value(8)}, {"shop_id", json::Value(43)}}),
      Edit(kVendor, {{"id", json::Value(9)}}),
  };
  const auto page = parse_vendors_page(records, kShop);
  ASSERT_TRUE(page) << sync_error_code_name(page.error());
  ASSERT_EQ(page->rows.size(), 2u);
  EXPECT_EQ(page->rows[0].id, "7");
  EXPECT_EQ(page->rows[1].id, "9");
  EXPECT_EQ(CountsText(page->rejections), "sync_invalid_server_response=1;");
}

TEST(RecordPageLoop, SoftCodesCountedPerCodeOtherCodesFailThePage) {
  const json::Value page = J(R"([1,2,3,4,5,6])");
  // Record n fails with the code at n - 1, or gives n.
  auto run = [&](std::vector<std::optional<SyncErrorCode>> outcomes, ProjectionRejections* details = nullptr,
                 std::optional<ProjectionRejectionKey> detail = std::nullopt) {
    std::size_t index = 0;
    return parse_record_page<int>(
        page.as_array(),
        [&](const json::Value&) -> std::expected<int, RecordFailure> {
          const auto outcome = outcomes[index++];
          if (outcome) return std::unexpected(RecordFailure{*outcome, detail});
          return static_cast<int>(index);
        },
        details);
  };
  using enum SyncErrorCode;
  const auto mixed = run({std::nullopt, InvalidResponse, ResponseTooLarge, InvalidShopId, InvalidResponse,
                          std::nullopt});
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->rows, (std::vector<int>{1, 6}));
  EXPECT_EQ(CountsText(mixed->rejections),
            "sync_invalid_server_response=2;sync_record_scope_mismatch=1;sync_response_too_large=1;");

  // A hard code in the fifth record discards the four rows already made.
  for (const SyncErrorCode hard : {Internal, InvalidRequest, Configuration, Database}) {
    const auto failed = run({std::nullopt, std::nullopt, std::nullopt, std::nullopt, hard, std::nullopt});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), hard);
  }

  // A page of nothing but bad records gives no rows and the counts.
  const auto all_bad = run(std::vector<std::optional<SyncErrorCode>>(6, InvalidResponse));
  ASSERT_TRUE(all_bad);
  EXPECT_TRUE(all_bad->rows.empty());
  EXPECT_EQ(CountsText(all_bad->rejections), "sync_invalid_server_response=6;");

  // Soft failures with a detail count it too; hard ones record none.
  const ProjectionRejectionKey slug{ProjectionField::Slug, ProjectionValueType::Null,
                                    ProjectionReason::InvalidString};
  ProjectionRejections details;
  const auto detailed = run({InvalidResponse, std::nullopt, InvalidResponse, std::nullopt, std::nullopt, std::nullopt},
                            &details, slug);
  ASSERT_TRUE(detailed);
  EXPECT_EQ(details, (ProjectionRejections{{slug, 2}}));
  ProjectionRejections untouched;
  EXPECT_FALSE(run({Internal, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}, &untouched,
                   slug));
  EXPECT_TRUE(untouched.empty());
}

TEST(RecordPageLoop, CountOverflowIsInternal) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  RejectionCounts counts{{"sync_invalid_server_response", kMax}};
  const auto overflow = count_page_warning(counts, "sync_invalid_server_response");
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error(), SyncErrorCode::Internal);
  EXPECT_EQ(counts.at("sync_invalid_server_response"), kMax);
  EXPECT_TRUE(count_page_warning(counts, "sync_response_too_large"));
  EXPECT_EQ(counts.at("sync_response_too_large"), 1u);

  const ProjectionRejectionKey key{};
  ProjectionRejections details{{key, kMax}};
  EXPECT_EQ(add_projection_rejection(details, key).error(), SyncErrorCode::Internal);
  EXPECT_EQ(details.at(key), kMax);
  // The detail overflowing stops the record before its warning is counted.
  RejectionCounts untouched;
  EXPECT_EQ(leave_record_out(untouched, {SyncErrorCode::InvalidResponse, key}, &details).error(),
            SyncErrorCode::Internal);
  EXPECT_TRUE(untouched.empty());
}

// ---- product data and vendors

const std::string kProductData =
    R"({"shop_id":"42","id":"100","product_id":5,"count":"3.50","sell":1,"send":2,"views":"+3",)"
    R"("likes":4,"powers":5,"favorites":6,"wishlist":7,"comments":8,"comments_approved":9,)"
    R"("ratings":10,"rating_star":4.5,"reselling_shops":0,"reselling_count":"0",)"
    R"("updated_at":"2024-05-01 10:00:00"})";

TEST(ProductDataPage, ReadsEveryField) {
  const std::vector<json::Value> records = {J(kProductData)};
  const auto page = parse_product_data_page(records, kShop);
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 1u);
  const ProductDataRow& row = page->rows[0];
  EXPECT_EQ(row.shop_id, "42");
  EXPECT_EQ(row.id, "100");
  EXPECT_EQ(row.product_id, "5");
  EXPECT_EQ(row.count, "3.50");
  EXPECT_EQ((std::vector<std::int64_t>{row.sell, row.send, row.views, row.likes, row.powers, row.favorites,
                                       row.wishlist, row.comments, row.comments_approved, row.ratings}),
            (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(row.rating_star, "4.5");
  EXPECT_EQ(row.created_at, std::nullopt);
  EXPECT_EQ(row.updated_at, "2024-05-01T10:00:00.000Z");
  EXPECT_TRUE(page->rejections.empty());
}

TEST(ProductDataPage, FieldRules) {
  struct Case {
    std::string member;
    json::Value value;
    bool kept;
  };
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
    const std::vector<json::Value> records = {Edit(kProductData, {{c.member, c.value}})};
    const auto page = parse_product_data_page(records, kShop);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rows.size(), c.kept ? 1u : 0u) << c.member << "=" << json::write_canonical(c.value);
  }
  // A record above 128 KiB is too large; the check comes before the fields.
  const std::vector<json::Value> big = {
      Edit(R"({"shop_id":43})", {{"pad", json::Value(std::string(131072, 'x'))}})};
  const auto page = parse_product_data_page(big, kShop);
  ASSERT_TRUE(page);
  EXPECT_EQ(CountsText(page->rejections), "sync_response_too_large=1;");
}

TEST(VendorsPage, FieldRules) {
  {
    const std::vector<json::Value> records = {J(kVendor)};
    const auto page = parse_vendors_page(records, kShop);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->rows.size(), 1u);
    const VendorRow& row = page->rows[0];
    EXPECT_TRUE(row.enable);
    EXPECT_FALSE(row.business);
    EXPECT_EQ(row.status, "active");
    EXPECT_EQ(row.icon, std::nullopt);
    EXPECT_EQ(row.slug, "acme");
    EXPECT_EQ(row.created_at, "2024-01-01T00:00:00.000Z");
    EXPECT_EQ(row.updated_at, "2024-05-01T10:00:00.000Z");
    EXPECT_EQ(row.deleted_at, std::nullopt);
  }
  struct Case {
    std::string member;
    std::optional<json::Value> value;  // none: member removed
    bool kept;
  };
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
    const std::vector<json::Value> records = {Edit(kVendor, {{c.member, c.value}})};
    const auto page = parse_vendors_page(records, kShop);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rows.size(), c.kept ? 1u : 0u) << c.member;
  }
}

// ---- custom codes and shop data

const std::string kCustomCode =
    R"({"shop_id":42,"id":3,"path":"*","head":"<meta>\n\t<x>","body_start":"","body_end":null,)"
    R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-02T10:00:00Z"})";

TEST(CustomCodesPage, FieldRules) {
  {
    const std::vector<json::Value> records = {J(kCustomCode)};
    const auto page = parse_custom_codes_page(records, kShop);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(page->rows[0].path, "*");
    EXPECT_EQ(page->rows[0].head, "<meta>\n\t<x>");
    EXPECT_EQ(page->rows[0].body_start, std::nullopt);  // empty counts as none
    EXPECT_EQ(page->rows[0].body_end, std::nullopt);
    EXPECT_EQ(page->rows[0].created_at, "2024-05-01T10:00:00.000Z");
  }
  struct Case {
    std::string member;
    std::optional<json::Value> value;
    std::string counts;
  };
  const std::vector<Case> cases = {
      {"path", json::Value(""), "sync_invalid_server_response=1;"},
      {"path", json::Value(std::string(513, 'p')), "sync_invalid_server_response=1;"},
      {"head", json::Value("a\x01"), "sync_invalid_server_response=1;"},
      {"head", json::Value(std::string(65537, 'h')), "sync_invalid_server_response=1;"},
      {"shop_id", json::Value("+42"), ""},
      {"shop_id", json::Value(43), "sync_invalid_server_response=1;"},
      {"updated_at", std::nullopt, "sync_invalid_server_response=1;"},
      // 2 MiB of compact JSON and one byte more.
      {"pad", json::Value(std::string(2'097'152, 'x')), "sync_response_too_large=1;"},
  };
  for (const Case& c : cases) {
    const std::vector<json::Value> records = {Edit(kCustomCode, {{c.member, c.value}})};
    const auto page = parse_custom_codes_page(records, kShop);
    ASSERT_TRUE(page);
    EXPECT_EQ(CountsText(page->rejections), c.counts) << c.member;
  }
  // A run shop id that is no short single-line text leaves every record out.
  const std::vector<json::Value> records = {J(kCustomCode)};
  const auto page = parse_custom_codes_page(records, "4\n2");
  ASSERT_TRUE(page);
  EXPECT_EQ(CountsText(page->rejections), "sync_invalid_server_response=1;");
}

json::Value ShopDataRecord() {
  json::Object record;
  record.set("shop_id", json::Value("42"));
  record.set("id", json::Value(20240501));
  for (std::size_t i = 0; i < kShopDataCounterNames.size(); ++i) {
    record.set(kShopDataCounterNames[i], json::Value(static_cast<std::int64_t>(i) - 1));
  }
  record.set("social", J(R"({"b":2,"a":5})"));
  record.set("created_at", json::Value("2024-05-01T00:00:00Z"));
  record.set("updated_at", json::Value("2024-05-01T23:00:00Z"));
  return json::Value(std::move(record));
}

TEST(ShopDataPage, FieldRules) {
  const json::Value good = ShopDataRecord();
  {
    const std::vector<json::Value> records = {good};
    const auto page = parse_shop_data_page(records, kShop);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->rows.size(), 1u);
    const ShopDataRow& row = page->rows[0];
    EXPECT_EQ(row.id, "20240501");
    EXPECT_EQ(row.counters.front(), -1);
    EXPECT_EQ(row.counters.back(), 65);
    EXPECT_EQ(row.social, (SocialCounts{{"a", 5}, {"b", 2}}));
    EXPECT_EQ(row.updated_at, "2024-05-01T23:00:00.000Z");
  }
  auto counts_with = [&](std::string_view name, std::optional<json::Value> value) {
    json::Value record = good;
    if (value) {
      record.as_object().set(name, std::move(*value));
    } else {
      record.as_object().erase(name);
    }
    const std::vector<json::Value> records = {record};
    const auto page = parse_shop_data_page(records, kShop);
    EXPECT_TRUE(page);
    return page ? CountsText(page->rejections) : std::string("<failed>");
  };
  EXPECT_EQ(counts_with("ds_rejects", std::nullopt), "sync_invalid_server_response=1;");
  EXPECT_EQ(counts_with("amp", json::Value("-7")), "");
  EXPECT_EQ(counts_with("social", std::nullopt), "sync_invalid_server_response=1;");
  EXPECT_EQ(counts_with("social", json::Value(nullptr)), "");
  EXPECT_EQ(counts_with("created_at", std::nullopt), "sync_invalid_server_response=1;");

  json::Object many;
  for (int i = 0; i < 129; ++i) many.set("n" + std::to_string(i), json::Value(1));
  EXPECT_EQ(counts_with("social", json::Value(std::move(many))), "sync_response_too_large=1;");

  // Exactly 128 KiB of compact JSON is accepted; one byte more is not.
  const std::size_t base = json::write_canonical(good).size() + std::string_view(R"(,"pad":"")").size();
  EXPECT_EQ(counts_with("pad", json::Value(std::string(131072 - base, 'x'))), "");
  EXPECT_EQ(counts_with("pad", json::Value(std::string(131072 - base + 1, 'x'))), "sync_response_too_large=1;");
}

// ---- order lines

const std::string kItem =
    R"({"id":5,"basket_id":"900","shop_id":42,"basket":{"shop_id":"42"},"product_id":77,)"
    R"("variant_id":null,"title":"Mug","count":"4","price":"2.5","currency":"usd",)"
    R"("image_url":"https://img/x.png","offer_amount":"1.00","vendor_id":3,)"
    R"("updated_at":"2024-05-01T10:00:00Z","deleted_at":null})";

std::optional<BasketItemRow> OneItem(const json::Value& record, std::string* counts = nullptr) {
  const std::vector<json::Value> records = {record};
  const auto page = parse_basket_items_page(records, kShop);
  EXPECT_TRUE(page);
  if (!page) return std::nullopt;
  if (counts) *counts = CountsText(page->rejections);
  if (page->rows.empty()) return std::nullopt;
  return page->rows[0];
}

TEST(BasketItemsPage, ReadsALine) {
  const auto row = OneItem(J(kItem));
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
  EXPECT_EQ(OneItem(Edit(kItem, {{"title", none}}))->title, "Product 77");
  EXPECT_EQ(OneItem(Edit(kItem, {{"title", json::Value("")}, {"product_title", json::Value("Cup")}}))->title,
            "Cup");
  EXPECT_EQ(OneItem(Edit(kItem, {{"title", none}, {"product_id", none}}))->title, "Order item 5");
  // Both titles are read: a bad product_title fails the line.
  EXPECT_FALSE(OneItem(Edit(kItem, {{"product_title", json::Value("a\nb")}})));
}

TEST(BasketItemsPage, AmountsAndAlternativeMembers) {
  const auto none = std::optional<json::Value>{};
  // "count" is present, so "quantity" is not read.
  EXPECT_FALSE(OneItem(Edit(kItem, {{"count", json::Value(nullptr)}, {"quantity", json::Value("2")}})));
  EXPECT_EQ(OneItem(Edit(kItem, {{"count", none}, {"quantity", json::Value("2")}}))->line_amount, "5");
  EXPECT_FALSE(OneItem(Edit(kItem, {{"count", json::Value("-1")}})));
  {
    const auto row = OneItem(Edit(kItem, {{"price", json::Value("-3.00")}}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->unit_price, std::nullopt);
    EXPECT_EQ(row->line_amount, std::nullopt);
  }
  {
    // A present "price" hides "unit_price"; the received amount wins.
    const auto row = OneItem(Edit(kItem, {{"price", json::Value(nullptr)}, {"unit_price", json::Value("9")},
                                          {"total_price", json::Value("7.50")}}));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->unit_price, std::nullopt);
    EXPECT_EQ(row->line_amount, "7.5");
  }
  EXPECT_EQ(OneItem(Edit(kItem, {{"price", none}, {"unit_price", *json::Value::number("0.5")},
                                 {"count", json::Value("0.5")}}))
                ->line_amount,
            "0.25");
  EXPECT_FALSE(OneItem(Edit(kItem, {{"dis", json::Value(true)}})));
}

TEST(BasketItemsPage, LeftOutLines) {
  const auto none = std::optional<json::Value>{};
  struct Case {
    const char* what;
    json::Value record;
    std::string counts;
  };
  const std::vector<Case> cases = {
      {"currency us", Edit(kItem, {{"currency", json::Value("us")}}), "sync_invalid_server_response=1;"},
      {"currency usd$", Edit(kItem, {{"currency", json::Value("usd$")}}), "sync_invalid_server_response=1;"},
      {"empty image_url beside a good icon",
       Edit(kItem, {{"image_url", json::Value("")}, {"icon", json::Value("https://i")}}),
       "sync_invalid_server_response=1;"},
      {"icon when no image_url", Edit(kItem, {{"image_url", none}, {"icon", json::Value("https://i")}}), ""},
      {"shop of another shop", Edit(kItem, {{"shop_id", json::Value(43)}}), "sync_invalid_server_response=1;"},
      {"basket of another shop", Edit(kItem, {{"basket", J(R"({"shop_id":43})")}}),
       "sync_invalid_server_response=1;"},
      {"basket without shop", Edit(kItem, {{"basket", J(R"({})")}}), ""},
      {"basket as text", Edit(kItem, {{"basket", json::Value("900")}}), "sync_invalid_server_response=1;"},
      {"missing basket_id", Edit(kItem, {{"basket_id", none}}), "sync_invalid_server_response=1;"},
      {"missing updated_at", Edit(kItem, {{"updated_at", none}}), "sync_invalid_server_response=1;"},
      {"over 1 MiB", Edit(kItem, {{"pad", json::Value(std::string(1'048'576, 'x'))}}),
       "sync_response_too_large=1;"},
  };
  for (const Case& c : cases) {
    std::string counts;
    OneItem(c.record, &counts);
    EXPECT_EQ(counts, c.counts) << c.what;
  }
}

// ---- dispatch

TEST(ResourceDispatch, FamiliesAndTheirNames) {
  const std::vector<std::pair<ResourceFamily, std::size_t>> sizes = {
      {ResourceFamily::Shop, 1},          {ResourceFamily::Categories, 1},
      {ResourceFamily::CustomCodes, 1},   {ResourceFamily::ShopData, 1},
      {ResourceFamily::ProductData, 1},   {ResourceFamily::Vendors, 1},
      {ResourceFamily::Content, 4},       {ResourceFamily::ExtendedCatalog, 19},
      {ResourceFamily::CommerceProfile, 8}, {ResourceFamily::Communications, 15},
      {ResourceFamily::Logistics, 5},     {ResourceFamily::CustomerAutomation, 4},
      {ResourceFamily::Incentives, 7},    {ResourceFamily::Products, 1},
      {ResourceFamily::ProductVariants, 1}, {ResourceFamily::Baskets, 1},
      {ResourceFamily::BasketItems, 1},
  };
  std::set<std::string_view> seen;
  for (const auto& [family, size] : sizes) {
    const auto names = family_resources(family);
    EXPECT_EQ(names.size(), size) << static_cast<int>(family);
    for (const std::string_view name : names) {
      EXPECT_TRUE(seen.insert(name).second) << name << " is in two families";
      EXPECT_TRUE(is_valid_resource_name(name)) << name;
      EXPECT_EQ(resource_family(name), family) << name;
    }
  }
  EXPECT_TRUE(family_resources(ResourceFamily::CanonicalOnly).empty());
  for (const std::string_view other : {"resources", "domains", "Products", "products ", ""}) {
    EXPECT_EQ(resource_family(other), ResourceFamily::CanonicalOnly) << other;
  }
}

TEST(ResourceDispatch, ParsesOrFallsBackToCanonicalOnly) {
  const std::vector<json::Value> vendors = {J(kVendor), J(R"({"shop_id":42})")};
  const auto typed = parse_resource_page(vendors, {.resource = "vendors", .shop_id = kShop});
  ASSERT_TRUE(typed);
  const auto* page = std::get_if<ParsedPage<VendorRow>>(&*typed);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->rows.size(), 1u);
  EXPECT_EQ(CountsText(page->rejections), "sync_invalid_server_response=1;");

  for (const std::string_view name : {"custom-codes", "shop-data", "product-data", "basket-items"}) {
    EXPECT_TRUE(has_page_parser(resource_family(name))) << name;
    const auto empty = parse_resource_page({}, {.resource = name, .shop_id = kShop});
    ASSERT_TRUE(empty);
    EXPECT_FALSE(std::holds_alternative<CanonicalOnlyPage>(*empty)) << name;
  }
  // Families whose normalizers are not built yet, and unknown names, are
  // mirrored canonically only, whatever their records hold.
  for (const std::string_view name : {"products", "categories", "shop", "webhooks", "faqs", "domains"}) {
    EXPECT_FALSE(has_page_parser(resource_family(name))) << name;
    const auto result = parse_resource_page(vendors, {.resource = name, .shop_id = kShop});
    ASSERT_TRUE(result);
    EXPECT_TRUE(std::holds_alternative<CanonicalOnlyPage>(*result)) << name;
  }
}

// ---- helpers of the projection writers

TEST(RemoteMarker, NewestByTimeThenIdAsText) {
  std::optional<RemoteMarker> marker;
  marker = max_remote_marker(marker, "10", "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(marker, (RemoteMarker{"2024-05-01T10:00:00.000Z", "10"}));
  // Same time: "9" is greater than "10" as text.
  marker = max_remote_marker(marker, "9", "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(marker->record_id, "9");
  marker = max_remote_marker(marker, "10", "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(marker->record_id, "9");
  // An older time never replaces; a newer one does whatever its id.
  marker = max_remote_marker(marker, "99", "2024-04-30T23:59:59.999Z");
  EXPECT_EQ(marker->record_id, "9");
  marker = max_remote_marker(marker, "1", "2024-05-01T10:00:00.001Z");
  EXPECT_EQ(marker, (RemoteMarker{"2024-05-01T10:00:00.001Z", "1"}));
  // A prefix is smaller.
  marker = max_remote_marker(marker, "1", "2024-05-01T10:00:00.001");
  EXPECT_EQ(marker->remote_updated_at, "2024-05-01T10:00:00.001Z");
}

class NoKeyStore final : public storage::PayloadKeyStore {
 public:
  std::expected<std::optional<crypto::SecretBytes>, storage::SecurePayloadError> load(std::string_view) override {
    return std::unexpected(storage::SecurePayloadError::KeyStoreUnavailable);
  }
  std::expected<void, storage::SecurePayloadError> store(std::string_view, crypto::ByteView) override {
    return std::unexpected(storage::SecurePayloadError::KeyStoreUnavailable);
  }
  std::expected<void, storage::SecurePayloadError> remove(std::string_view) override {
    return std::unexpected(storage::SecurePayloadError::KeyStoreUnavailable);
  }
};

TEST(SealRecordPart, SealsForTheRecordAndMapsFailures) {
  auto keyring = storage::PayloadKeyring::create("ns", std::make_unique<NoKeyStore>());
  ASSERT_TRUE(keyring);
  const auto key_id = storage::payload_key_id(**keyring, "acct-1", storage::kPayloadKeyVersion);
  ASSERT_TRUE(key_id);
  std::vector<std::uint8_t> raw(32, 0x11);
  auto key = storage::PayloadKey::from_bytes(*key_id, crypto::SecretBytes(crypto::ByteView(raw)));
  ASSERT_TRUE(key);

  const auto sealed =
      seal_record_part(**keyring, *key, "acct-1", "42", "customers", "7", crypto::as_bytes("secret part"));
  ASSERT_TRUE(sealed);
  const storage::SealContext context{"acct-1", "42", "customers", "7", 1};
  const auto opened = storage::open_sealed_payload(**keyring, *key, context, *sealed);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->text(), "secret part");
  // Sealed for record 7: another record key does not open it.
  EXPECT_FALSE(storage::open_sealed_payload(**keyring, *key, {"acct-1", "42", "customers", "8", 1}, *sealed));

  // A refused context is the server's data; a key of another account is too.
  EXPECT_EQ(seal_record_part(**keyring, *key, "acct-1", "42", "customers", "", crypto::as_bytes("x")).error(),
            SyncErrorCode::InvalidResponse);
  EXPECT_EQ(seal_record_part(**keyring, *key, "acct-2", "42", "customers", "7", crypto::as_bytes("x")).error(),
            SyncErrorCode::InvalidResponse);

  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::InvalidResponse), "sync_sensitive_payload_rejected");
  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::InvalidShopId), "sync_sensitive_payload_rejected");
  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::ResponseTooLarge), "sync_sensitive_payload_rejected");
  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::Configuration),
            "sync_sensitive_payload_encryption_failed");
  EXPECT_EQ(sealing_failure_warning_code(SyncErrorCode::Internal), "sync_sensitive_payload_encryption_failed");
}

}  // namespace
}  // namespace qv::sync
