// The shop-settings page parsers: storefront codes and daily statistics.

#include "domains/shop_settings/settings_pages.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/record_page_checks.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;
using test::counts_text;
using test::edited;
using test::parsed;

// Feeds records to the two page parsers and checks which become rows and which are turned away. A
// refused record does not fail the page: it is counted under its error code, and the counts are
// compared as text such as "sync_invalid_server_response=1;". Most cases start from a good record
// and change one member, so a count can be traced to that member.
constexpr std::string_view kShop = "42";

// ---- custom codes and shop data

const std::string kCustomCode =
    R"({"shop_id":42,"id":3,"path":"*","head":"<meta>\n\t<x>","body_start":"","body_end":null,)"
    R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-02T10:00:00Z"})";

TEST(CustomCodesPage, FieldRules) {
  {
    const std::vector<json::Value> records = {parsed(kCustomCode)};
    const auto page = parse_custom_codes_page(records, kShop);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->rows.size(), 1u);
    EXPECT_EQ(page->rows[0].path, "*");
    EXPECT_EQ(page->rows[0].head, "<meta>\n\t<x>");
    EXPECT_EQ(page->rows[0].body_start, std::nullopt);  // empty counts as none
    EXPECT_EQ(page->rows[0].body_end, std::nullopt);
    // Times without a fraction are stored with milliseconds.
    EXPECT_EQ(page->rows[0].created_at, "2024-05-01T10:00:00.000Z");
  }
  struct Case {
    std::string member;
    std::optional<json::Value> value;
    std::string counts;
  };
  // The path and head texts are one character longer than 512 and 65536. A shop id sent as the
  // text "+42" still counts as shop 42, while 43 is another shop. The last record is refused for
  // its size although no row field comes from "pad", so the size is measured over the whole
  // record.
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
    const std::vector<json::Value> records = {edited(kCustomCode, {{c.member, c.value}})};
    const auto page = parse_custom_codes_page(records, kShop);
    // The page is present even when its only record was refused.
    ASSERT_TRUE(page);
    EXPECT_EQ(counts_text(page->rejections), c.counts) << c.member;
  }
  // A run shop id that is no short single-line text leaves every record out.
  const std::vector<json::Value> records = {parsed(kCustomCode)};
  const auto page = parse_custom_codes_page(records, "4\n2");
  ASSERT_TRUE(page);
  EXPECT_EQ(counts_text(page->rejections), "sync_invalid_server_response=1;");
}

json::Value ShopDataRecord() {
  json::Object record;
  record.set("shop_id", json::Value("42"));
  record.set("id", json::Value(20240501));
  for (std::size_t i = 0; i < kShopDataCounterNames.size(); ++i) {
    // The index is made signed before 1 is taken off, so the first counter is -1 and not a huge
    // unsigned number. The values rise by one in the order of the names, which lets a mix-up of
    // columns show.
    record.set(kShopDataCounterNames[i], json::Value(static_cast<std::int64_t>(i) - 1));
  }
  // The names are given out of order; the parsed row has "a" before "b".
  record.set("social", parsed(R"({"b":2,"a":5})"));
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
    // The id arrives as a number and is kept as text.
    EXPECT_EQ(row.id, "20240501");
    EXPECT_EQ(row.counters.front(), -1);
    // The last value is its index less one, so 65 stands at index 66 and the list has 67 counters.
    EXPECT_EQ(row.counters.back(), 65);
    EXPECT_EQ(row.social, (SocialCounts{{"a", 5}, {"b", 2}}));
    EXPECT_EQ(row.updated_at, "2024-05-01T23:00:00.000Z");
  }
  // Works on a copy of the good record. No value removes the member, whereas a JSON null stays in
  // as a value: "social" may be null but may not be missing.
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
    // A fatal assertion cannot be used in a lambda that returns a value, so a failed page gives a
    // text that matches no expected count.
    return page ? counts_text(page->rejections) : std::string("<failed>");
  };
  EXPECT_EQ(counts_with("ds_rejects", std::nullopt), "sync_invalid_server_response=1;");
  EXPECT_EQ(counts_with("amp", json::Value("-7")), "");
  EXPECT_EQ(counts_with("social", std::nullopt), "sync_invalid_server_response=1;");
  EXPECT_EQ(counts_with("social", json::Value(nullptr)), "");
  EXPECT_EQ(counts_with("created_at", std::nullopt), "sync_invalid_server_response=1;");

  // With 129 names the record is refused as too large, not as invalid.
  json::Object many;
  for (int i = 0; i < 129; ++i) many.set("n" + std::to_string(i), json::Value(1));
  EXPECT_EQ(counts_with("social", json::Value(std::move(many))), "sync_response_too_large=1;");

  // Exactly 128 KiB of compact JSON is accepted; one byte more is not.
  const std::size_t base = json::write_canonical(good).size() + std::string_view(R"(,"pad":"")").size();
  EXPECT_EQ(counts_with("pad", json::Value(std::string(131072 - base, 'x'))), "");
  EXPECT_EQ(counts_with("pad", json::Value(std::string(131072 - base + 1, 'x'))), "sync_response_too_large=1;");
}

}  // namespace
}  // namespace qv::shop_settings
