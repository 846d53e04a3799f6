// The shop settings record: each field reader's accepted and refused values,
// the order in which the record is checked, and the page counting a refused
// record instead of failing.

#include "domains/shop_settings/shop_settings_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/record_page_checks.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;
using test::edited;
using test::parsed;

// The same shop as the record's numeric "id" 42, written as text. Every accepted case below
// depends on the two naming one shop, so changing either alone makes the whole record refused.
constexpr std::string_view kShop = "42";

// A record that passes as it stands, with values chosen so that normalizing has work to do: a flag
// given as 0, a capacity given as text, "gdpr" listed twice, one currency as a bare text beside
// countries as a list, a time with an offset and one with microseconds. The other tests change one
// member of it, so it has to stay valid.
const std::string kShopRecord =
    R"({"id":42,"name":"North","title":"North Shop","description":"Line one\n\tLine two",)"
    R"("language":"en","home":"","domain":"north.example","icon":"https://cdn.example/i.png",)"
    R"("active":true,"official":0,"license":"STARTUP","model":"normal","restriction":null,)"
    R"("support_mode":"24h7d","capacity":"1.5e3","expire_at":"2026-01-01T00:00:00+02:00",)"
    R"("info":{"z":1,"a":{"b":12.50}},"options":[{"code":"gdpr","value":true},{"code":"size_unit","value":"cm"},)"
    R"({"code":"gdpr","value":false},{"code":"empty","value":null}],"theme":{},)"
    R"("currencies":"EUR","countries":["DE","FR"],"support":{"ignored":true},)"
    R"("created_at":"2020-01-01T00:00:00Z","updated_at":"2024-05-02T10:00:00.123456Z"})";

// Counts units, not bytes: 255 repeats of a four-byte character make 1,020 bytes. The title cases
// use this to tell a limit on characters from one on bytes.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// An object nested `levels` deep, the outermost counting as the first.
json::Value nested(int levels) {
  // This innermost object is already level one, so the loop adds only levels - 1 wrappers:
  // nested(10) puts nine "n" objects around the leaf. Starting the loop at 0 would shift the depth
  // limit under test by one.
  json::Value value = json::Value(json::Object{{"leaf", json::Value(1)}});
  for (int i = 1; i < levels; ++i) value = json::Value(json::Object{{"n", std::move(value)}});
  return value;
}

json::Value object_of(std::size_t members) {
  json::Object object;
  // Each key has its own number, so no member replaces another and the object holds exactly the
  // count asked for.
  for (std::size_t i = 0; i < members; ++i) object.set("k" + std::to_string(i), json::Value(1));
  return json::Value(std::move(object));
}

json::Value texts(std::size_t n) {
  json::Array array;
  // The entries are all equal, so the 512 and 513 cases also show that the limit counts entries
  // and not distinct codes.
  for (std::size_t i = 0; i < n; ++i) array.emplace_back("X");
  return json::Value(std::move(array));
}

TEST(ShopSettingsRecord, NormalizesEveryColumn) {
  const auto row = normalize_shop_settings_record(parsed(kShopRecord), kShop);
  // Stops the test on a refusal, because the checks below dereference the row. The error is
  // printed as its enum number.
  ASSERT_TRUE(row) << static_cast<int>(row.error());
  EXPECT_EQ(row->id, "42");
  EXPECT_EQ(row->shop_id, "42");
  EXPECT_EQ(row->description, "Line one\n\tLine two");
  EXPECT_EQ(row->home, std::nullopt);  // "" is none
  EXPECT_TRUE(row->is_active);
  EXPECT_FALSE(row->is_official);
  EXPECT_EQ(row->restriction, std::nullopt);
  EXPECT_EQ(row->capacity_kb, 1500.0);
  // Midnight at +02:00 is 22:00 UTC of the day before, so the stored date moves into the previous
  // year.
  EXPECT_EQ(row->expire_at, "2025-12-31T22:00:00.000Z");
  // Members are sorted by name at both levels, while 12.50 keeps its trailing zero: the number's
  // own text is carried over and not printed again from a double.
  EXPECT_EQ(row->info_json, R"({"a":{"b":12.50},"z":1})");
  // The list of code and value pairs folds into one object. The second "gdpr" replaces the first,
  // so true becomes false, and "empty" disappears because its value is null.
  EXPECT_EQ(row->options_json, R"({"gdpr":false,"size_unit":"cm"})");
  EXPECT_EQ(row->theme_json, std::nullopt);
  // A bare text is taken as a list of one, so both code columns hold arrays whichever form the
  // record used.
  EXPECT_EQ(row->currencies_json, R"(["EUR"])");
  EXPECT_EQ(row->countries_json, R"(["DE","FR"])");
  EXPECT_EQ(row->remote_created_at, "2020-01-01T00:00:00.000Z");
  EXPECT_EQ(row->remote_updated_at, "2024-05-02T10:00:00.123Z");
}

TEST(ShopSettingsRecord, FieldRules) {
  struct Case {
    std::string member;
    // No value at all is kept apart from a JSON null; the "name" cases list both, since a required
    // text is refused either way.
    std::optional<json::Value> value;
    bool accepted;
    // Only looked at for refused cases. Each refused row of the table relies on this default; the
    // refusals for size, which carry another code, are tested in SizeCaps.
    SyncErrorCode code = SyncErrorCode::InvalidResponse;
  };
  // Several limits appear as a pair, the last accepted value and the first refused one: 128 and
  // 129 for "name", 2,048 and 2,049 for "icon", depth 10 and 11 and 512 and 513 members for
  // "info". When a limit changes, both halves have to move, or one side of the boundary goes
  // untested.
  const std::vector<Case> cases = {
      // Identifiers: the scope is "42".
      {"id", json::Value("+0042"), true},
      {"id", json::Value("0"), false},
      {"id", json::Value("+"), false},
      {"id", json::Value("-1"), false},
      {"id", json::Value("4a"), false},
      {"id", json::Value(std::string(129, '4')), false},
      {"id", *json::Value::number("4.2"), false},
      {"id", json::Value(0), false},
      {"id", json::Value(43), false},
      {"id", std::nullopt, false},
      // Required and optional texts.
      {"name", std::nullopt, false},
      {"name", json::Value(nullptr), false},
      {"name", json::Value(""), false},
      {"name", json::Value("a\tb"), false},
      {"name", json::Value(std::string(128, 'n')), true},
      {"name", json::Value(std::string(129, 'n')), false},
      {"title", json::Value(""), false},
      // 255 characters pass, 256 do not, whatever their bytes.
      {"title", json::Value(repeat("\xF0\x9F\x98\x80", 255)), true},
      {"title", json::Value(repeat("t", 256)), false},
      {"title", json::Value(repeat("\xC3\xA9", 256)), false},
      {"description", json::Value("a\x01"), false},
      {"description", json::Value(std::string(16'385, 'd')), false},
      {"language", json::Value(std::string(17, 'l')), false},
      {"domain", json::Value("a\nb"), false},
      {"icon", json::Value(""), false},
      {"icon", json::Value(std::string(2'048, 'i')), true},
      {"icon", json::Value(std::string(2'049, 'i')), false},
      {"icon", json::Value(std::string(3'000, 'i')), false},
      // Flags.
      {"active", std::nullopt, true},
      {"active", json::Value(1), true},
      {"active", json::Value(2), false},
      {"active", json::Value("true"), false},
      // Enumerations are case-sensitive closed sets.
      {"license", json::Value("free"), false},
      {"license", std::nullopt, true},
      {"model", json::Value("dropshipping"), true},
      {"support_mode", json::Value("always"), false},
      // Capacity.
      {"capacity", *json::Value::number("-0"), true},
      {"capacity", *json::Value::number("-1"), false},
      {"capacity", *json::Value::number("1e400"), false},
      {"capacity", json::Value(std::string(33, '1')), false},
      {"capacity", json::Value("inf"), false},
      {"capacity", json::Value("1."), false},
      {"capacity", json::Value(true), false},
      // Documents.
      {"info", parsed("[]"), true},
      {"info", parsed("[1]"), false},
      {"info", json::Value("text"), false},
      {"info", nested(10), true},
      {"info", nested(11), false},
      {"info", object_of(512), true},
      {"info", object_of(513), false},
      {"info", json::Value(json::Object{{json::Text(std::string(65, 'k')), json::Value(1)}}), false},
      {"info", json::Value(json::Object{{json::Text("k"), json::Value("a\x02")}}), false},
      {"theme", json::Value(json::Object{{json::Text("k"), json::Value("a\nb\tc")}}), true},
      // Options.
      {"options", parsed(R"([{"value":true}])"), false},
      {"options", parsed(R"([{"code":"","value":true}])"), false},
      {"options", parsed(R"({"gdpr":true})"), false},
      {"options", parsed(R"([1])"), false},
      // Code lists.
      {"currencies", texts(512), true},
      {"currencies", texts(513), false},
      {"currencies", json::Value(""), false},
      {"currencies", parsed(R"(["EUR",1])"), false},
      {"countries", parsed(R"({"DE":true})"), false},
      // Timestamps.
      {"updated_at", std::nullopt, false},
      {"created_at", json::Value("yesterday"), false},
  };
  for (const Case& c : cases) {
    // Each case starts again from the good record and changes one member, so a refusal can only
    // come from that member and no case depends on the one before it.
    const auto row = normalize_shop_settings_record(edited(kShopRecord, {{c.member, c.value}}), kShop);
    EXPECT_EQ(row.has_value(), c.accepted) << c.member;
    // Asking an expected that holds a value for its error is undefined, so a case that was wrongly
    // accepted is reported by the check above and skipped here.
    if (!c.accepted && !row) { EXPECT_EQ(row.error(), c.code) << c.member; }
  }
}

TEST(ShopSettingsRecord, NullOnlyOptionsAndScopeRules) {
  // An options list whose entries are all null ends with nothing to store. The column is then none
  // and not an empty object, just as the empty theme is in the first test.
  const auto only_null = normalize_shop_settings_record(
      edited(kShopRecord, {{"options", parsed(R"([{"code":"gdpr","value":null}])")}}), kShop);
  ASSERT_TRUE(only_null);
  EXPECT_EQ(only_null->options_json, std::nullopt);
  // Leading zeros on the scope side are not the record's id.
  EXPECT_FALSE(normalize_shop_settings_record(parsed(kShopRecord), "042"));
  // The scope is checked as well as the record: a control character inside it is refused.
  EXPECT_FALSE(normalize_shop_settings_record(parsed(kShopRecord), "4\n2"));
  EXPECT_FALSE(normalize_shop_settings_record(parsed("[]"), kShop));
}

TEST(ShopSettingsRecord, SizeCaps) {
  // The record's compact JSON at exactly 2 MiB passes; one byte more is too
  // large. The padding member is not read.
  const std::size_t base = json::write_canonical(edited(kShopRecord, {{"pad", json::Value("")}})).size();
  // The base already contains the empty "pad" member with its quotes and comma, so each 'x' adds
  // exactly one byte and the filled record lands on the cap. The subtraction is unsigned, so the
  // base record must stay smaller than the cap.
  const std::size_t fill = kShopSettingsRecordCap - base;
  EXPECT_TRUE(normalize_shop_settings_record(edited(kShopRecord, {{"pad", json::Value(std::string(fill, 'x'))}}),
                                             kShop));
  const auto over =
      normalize_shop_settings_record(edited(kShopRecord, {{"pad", json::Value(std::string(fill + 1, 'x'))}}), kShop);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), SyncErrorCode::ResponseTooLarge);

  // A document whose compact text is exactly its cap is stored; one byte
  // more is too large. {"k":"..."} is 8 bytes around the text.
  const auto info_at = [&](std::size_t bytes) {
    // Needs at least 8 bytes, because the unsigned subtraction would otherwise wrap to a huge
    // length.
    return normalize_shop_settings_record(
        edited(kShopRecord, {{"info", json::Value(json::Object{{json::Text("k"), json::Value(std::string(bytes - 8, 'v'))}})}}),
        kShop);
  };
  const auto at_cap = info_at(kShopInfoMaxBytes);
  ASSERT_TRUE(at_cap);
  // Measures the stored text itself, which shows that the cap applies to the compact form that
  // goes into the column.
  EXPECT_EQ(at_cap->info_json->size(), kShopInfoMaxBytes);
  const auto past_cap = info_at(kShopInfoMaxBytes + 1);
  ASSERT_FALSE(past_cap);
  // A document that is too long has its own code, while one of the wrong shape, too deep or with
  // too many members is InvalidResponse in the table above.
  EXPECT_EQ(past_cap.error(), SyncErrorCode::ResponseTooLarge);
}

TEST(ShopSettingsPage, RefusedRecordsAreCountedNotFatal) {
  // One good record and three refused for different reasons. The padding of the last one is as
  // long as the whole cap by itself, so the record around it is certain to go over.
  const std::vector<json::Value> records = {
      parsed(kShopRecord), edited(kShopRecord, {{"title", json::Value(std::string(300, 't'))}}),
      edited(kShopRecord, {{"icon", json::Value(std::string(3'000, 'i'))}}),
      edited(kShopRecord, {{"pad", json::Value(std::string(kShopSettingsRecordCap, 'x'))}})};
  const auto page = parse_shop_settings_page(records, kShop);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->rows.size(), 1u);
  // The title and the icon share one code and add up to 2, while the oversized record is counted
  // under its own. Together with the single row, all four records are accounted for.
  EXPECT_EQ(test::counts_text(page->rejections), "sync_invalid_server_response=2;sync_response_too_large=1;");
}

}  // namespace
}  // namespace qv::shop_settings
