// Settings asset records: fonts, verification files and the upload quota
// rebuilt from checked platform answers, and the pages and deletion answers
// built on them.

#include "api/settings_assets.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;
using Mutation = std::function<void(json::Object&)>;

// Account shop shared by every check here. The addresses from source_url and the shop_id values in
// the fixtures spell out 42 themselves, so a change here must be made there too.
constexpr std::string_view kShop = "42";

// The reference points into the value passed in, so a change made through it, or through the two
// helpers below, edits that font in place.
json::Object& object(json::Value& value) { return value.as_object(); }
// The result of find is dereferenced without a check. A mutation that goes through here needs a
// font that still has "faces" and an index inside the array.
json::Object& face(json::Object& font, std::size_t i) { return object(font.find("faces")->as_array()[i]); }
json::Object& source(json::Object& font, std::size_t f, std::size_t s) {
  return object(face(font, f).find("sources")->as_array()[s]);
}

// The folder names both the shop and the font, and the record check compares them with shop_id and
// id. A fixture whose id changes therefore no longer matches addresses built for "9".
std::string source_url(std::string_view font, std::string_view file) {
  return "https://cdn.example.test/shops/42/fonts/" + std::string(font) + "/" + std::string(file);
}

// The accepted starting point mixes forms on purpose: ids as number and as text, optional source
// members present and absent, and sizes at both ends, 0 and 9007199254740991 (2^53 - 1). Source
// ids differ across faces and the two weight and style pairs differ, so a case that changes one
// member breaks only the rule it names.
json::Value font_answer() {
  return parsed(R"({
    "id": 9, "shop_id": "42", "name": "House Sans", "family": "qv-font-house1",
    "fallback": "sans-serif", "created_at": "2024-05-01 10:00:00", "extra": "ignored",
    "faces": [
      {"weight": 400, "style": "normal", "sources": [
        {"id": 101, "format": "woff2", "url": ")" + source_url("9", "a.woff2") + R"(",
         "original_name": "House.woff2", "mime_type": "font/woff2", "size": 1200},
        {"id": "102", "format": "ttf", "url": ")" + source_url("9", "a.ttf") + R"(", "size": 0}]},
      {"weight": 700, "style": "italic", "sources": [
        {"id": 103, "format": "woff2", "url": ")" + source_url("9", "b.woff2") + R"(", "size": 9007199254740991}]}
    ]})");
}

TEST(SettingsAssetFont, RebuildsTheCheckedRecord) {
  const auto font = normalize_font_record(font_answer(), kShop);
  ASSERT_TRUE(font.has_value());
  // Comparing the whole canonical text also proves what is left out: "extra" is gone, ids have
  // become text, names are in camel case, and absent members such as updated_at come back as null.
  EXPECT_EQ(json::write_canonical(*font),
            R"({"createdAt":"2024-05-01 10:00:00","faces":[)"
            R"({"sources":[{"format":"woff2","id":"101","mimeType":"font/woff2","originalName":"House.woff2","size":1200,)"
            R"("url":"https://cdn.example.test/shops/42/fonts/9/a.woff2"},)"
            R"({"format":"ttf","id":"102","mimeType":null,"originalName":null,"size":0,)"
            R"("url":"https://cdn.example.test/shops/42/fonts/9/a.ttf"}],"style":"normal","weight":400},)"
            R"({"sources":[{"format":"woff2","id":"103","mimeType":null,"originalName":null,"size":9007199254740991,)"
            R"("url":"https://cdn.example.test/shops/42/fonts/9/b.woff2"}],"style":"italic","weight":700}],)"
            R"("fallback":"sans-serif","family":"qv-font-house1","id":"9","name":"House Sans","shopId":"42",)"
            R"("updatedAt":null})");
}

// Each case applies one change to a fresh answer and expects acceptance or refusal. The unchanged
// answer comes first as the control: if it fails, the refusals below prove nothing.
TEST(SettingsAssetFont, EveryRuleRefusesOrAccepts) {
  struct Case {
    std::string_view label;
    Mutation change;
    bool accepted;
  };
  // The returned lambda runs after this call has ended, so name and value are captured by copy.
  // The name is only a view, which holds because the callers pass literals.
  const auto set = [](std::string_view name, json::Value value) {
    return [name, value](json::Object& font) { font.set(name, value); };
  };
  const auto set_face = [](std::size_t f, std::string_view name, json::Value value) {
    return [=](json::Object& font) { face(font, f).set(name, value); };
  };
  // The indexes count from zero, face first and then source: (0, 1) is the ttf file of the 400
  // normal face and (1, 0) is the only file of the 700 italic one.
  const auto set_source = [](std::size_t f, std::size_t s, std::string_view name, json::Value value) {
    return [=](json::Object& font) { source(font, f, s).set(name, value); };
  };
  // Puts the address on the woff2 source of the first face. The font's id stays 9 and its shop 42,
  // so the address alone decides the outcome.
  const auto url = [&](std::string_view text) { return set_source(0, 0, "url", json::Value(text)); };
  // Many cases sit in pairs around a limit: 64 characters after the family prefix pass and 65 do
  // not, weights 100 and 900 pass while 0 and 1000 do not. Spelling counts as well as value, since
  // 4e2 equals 400 and is still refused. Ids are compared after conversion to text, so 101 and
  // "101" in two faces collide. An address may have extra segments before the shop folder, but the
  // folder must be in the path, not in the host.
  const Case cases[] = {
      {"as received", [](json::Object&) {}, true},
      {"family prefix alone", set("family", "qv-font-"), false},
      {"family 64", set("family", json::Value("qv-font-" + std::string(64, 'a'))), true},
      {"family 65", set("family", json::Value("qv-font-" + std::string(65, '7'))), false},
      {"family upper case", set("family", "qv-font-House"), false},
      {"family other prefix", set("family", "font-house"), false},
      {"weight 450", set_face(0, "weight", *json::Value::number("450")), false},
      {"weight 0", set_face(0, "weight", 0), false},
      {"weight 1000", set_face(0, "weight", 1000), false},
      {"weight 100", set_face(0, "weight", 100), true},
      {"weight 900", set_face(0, "weight", 900), true},
      {"weight 4e2", set_face(0, "weight", *json::Value::number("4e2")), false},
      {"weight text", set_face(0, "weight", "400"), false},
      {"style oblique", set_face(0, "style", "oblique"), false},
      {"same weight and style twice", [](json::Object& f) { face(f, 1).set("style", "normal"); face(f, 1).set("weight", 400); },
       false},
      {"no sources", set_face(0, "sources", json::Array{}), false},
      {"five sources",
       [](json::Object& f) {
         // Ids run from 200 to 204, so no id repeats. The format list has four different names and
         // then woff2 again, so the fifth source also repeats a format.
         json::Array five;
         for (int i = 0; i < 5; ++i) {
           // This is a copy, so the edits below leave the font's own first source as it was for
           // the next round.
           json::Value s = face(f, 0).find("sources")->as_array()[0];
           s.as_object().set("id", 200 + i);
           s.as_object().set("format", std::vector<std::string>{"woff2", "woff", "ttf", "otf", "woff2"}[i]);
           five.push_back(s);
         }
         // The old sources are replaced only after the loop, because each round still reads its
         // template from them.
         face(f, 0).set("sources", std::move(five));
       },
       false},
      {"two woff2 in one face", set_source(0, 1, "format", "woff2"), false},
      {"format eot", set_source(0, 1, "format", "eot"), false},
      {"source id in two faces", set_source(1, 0, "id", 101), false},
      {"source id as text and number", set_source(1, 0, "id", "101"), false},
      {"http address", url("http://cdn.example.test/shops/42/fonts/9/a.woff2"), false},
      {"explicit port", url("https://cdn.example.test:8443/shops/42/fonts/9/a.woff2"), false},
      {"default port written", url("https://cdn.example.test:443/shops/42/fonts/9/a.woff2"), false},
      {"query", url("https://cdn.example.test/shops/42/fonts/9/a.woff2?v=1"), false},
      {"fragment", url("https://cdn.example.test/shops/42/fonts/9/a.woff2#x"), false},
      {"user information", url("https://me@cdn.example.test/shops/42/fonts/9/a.woff2"), false},
      {"folder under an extra segment", url("https://cdn.example.test/storage/shops/42/fonts/9/a.woff2"), true},
      {"another font's folder", url("https://cdn.example.test/shops/42/fonts/10/a.woff2"), false},
      {"another shop's folder", url("https://cdn.example.test/shops/7/fonts/9/a.woff2"), false},
      {"folder only in the host", url("https://shops.42.fonts.9.test/a.woff2"), false},
      {"not a URL", url("shops/42/fonts/9/a.woff2"), false},
      {"another shop", set("shop_id", 7), false},
      {"shop as number", set("shop_id", 42), true},
      {"no shop", [](json::Object& f) { f.erase("shop_id"); }, false},
      {"id with leading zero", set("id", "09"), false},
      {"id of 19 digits", set("id", "1234567890123456789"), false},
      {"id 0", set("id", 0), false},
      {"name empty", set("name", ""), false},
      {"name with a tab", set("name", "House\tSans"), true},
      {"name with a control character", set("name", "House\x01Sans"), false},
      {"name with a C1 control", set("name", "House\xC2\x85Sans"), false},
      {"name of 1025 bytes", set("name", json::Value(std::string(1025, 'n'))), false},
      {"fallback fantasy", set("fallback", "fantasy"), false},
      {"no faces at all", set("faces", json::Array{}), true},
      {"faces not an array", set("faces", json::Object{}), false},
      {"created_at empty stays", set("created_at", ""), true},
      {"created_at a number", set("created_at", 5), false},
      {"updated_at of 97 bytes", set("updated_at", json::Value(std::string(97, '1'))), false},
      {"size negative", set_source(0, 0, "size", *json::Value::number("-1")), false},
      {"size fraction", set_source(0, 0, "size", *json::Value::number("1.5")), false},
      {"size 2^53", set_source(0, 0, "size", *json::Value::number("9007199254740992")), false},
      {"size missing", [](json::Object& f) { source(f, 0, 0).erase("size"); }, false},
      {"mime type null", set_source(0, 0, "mime_type", nullptr), true},
      {"source not an object", [](json::Object& f) { face(f, 0).find("sources")->as_array()[0] = 5; }, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, because the mutation edits the font in place and would otherwise
    // carry over into the next case.
    json::Value font = font_answer();
    c.change(font.as_object());
    // EXPECT lets the loop go on after a mismatch, so one run reports each failing label.
    EXPECT_EQ(normalize_font_record(font, kShop).has_value(), c.accepted) << c.label;
  }
  // A root that is not an object is refused as a result without a value.
  EXPECT_FALSE(normalize_font_record(parsed("[]"), kShop).has_value());
}

// The catalogue is accepted or refused as a whole: success must be the boolean true, the quota
// must be present, and no two fonts may share an id.
TEST(SettingsAssetFont, CatalogueNeedsSuccessQuotaAndDistinctFonts) {
  const json::Value quota = parsed(R"({"limit":10,"used":1,"remaining":9,"can_add":true,"max_file_size":2097152})");
  // Builds an answer with the given number of fonts, then lets the optional change spoil it.
  // Leaving out the change gives an empty function, which is tested before the call below.
  const auto catalogue = [&](std::size_t fonts, const Mutation& change = {}) {
    json::Array list;
    for (std::size_t i = 0; i < fonts; ++i) {
      json::Value font = font_answer();
      // Ids start at 1, since a font with id 0 is refused. Three fonts would get "1", "2" and "3".
      const std::string id = std::to_string(i + 1);
      font.as_object().set("id", json::Value(id));
      // The faces are emptied because their addresses lie in the folder of font 9 and would not
      // match the new id. A font without faces is accepted.
      font.as_object().set("faces", json::Array{});
      list.push_back(std::move(font));
    }
    json::Value answer = json::Object{{"success", true}, {"fonts", std::move(list)}, {"quota", quota}};
    // Runs last, so a change can reach into the finished list, for example to the second font.
    if (change) change(answer.as_object());
    return answer;
  };
  const auto good = normalize_font_catalogue(catalogue(2), kShop);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(test::text_at(*good, {"quota"}),
            R"({"canAdd":true,"limit":10,"maxFileSize":2097152,"remaining":9,"used":1})");
  EXPECT_EQ(good->find("fonts")->as_array().size(), 2u);

  // The limit is inclusive: 1000 fonts pass and 1001 are refused.
  EXPECT_TRUE(normalize_font_catalogue(catalogue(1000), kShop).has_value());
  EXPECT_FALSE(normalize_font_catalogue(catalogue(1001), kShop).has_value());
  EXPECT_FALSE(normalize_font_catalogue(catalogue(1, [](json::Object& a) { a.set("success", false); }), kShop));
  EXPECT_FALSE(normalize_font_catalogue(catalogue(1, [](json::Object& a) { a.erase("success"); }), kShop));
  // The text "true" does not stand in for the boolean.
  EXPECT_FALSE(normalize_font_catalogue(catalogue(1, [](json::Object& a) { a.set("success", "true"); }), kShop));
  EXPECT_FALSE(normalize_font_catalogue(catalogue(1, [](json::Object& a) { a.erase("quota"); }), kShop));
  // The second font had the text id "2". The number 1 collides with the first font's text "1", so
  // duplicates are found across both forms.
  EXPECT_FALSE(normalize_font_catalogue(catalogue(2, [](json::Object& a) {
                                          a.find("fonts")->as_array()[1].as_object().set("id", 1);
                                        }),
                                        kShop));
  // One bad font spoils the whole catalogue.
  EXPECT_FALSE(normalize_font_catalogue(catalogue(2, [](json::Object& a) {
                                          a.find("fonts")->as_array()[1].as_object().set("shop_id", 7);
                                        }),
                                        kShop));
}

TEST(SettingsAssetQuota, ChecksEveryMember) {
  // The members are checked one by one and not against each other: can_add is false here although
  // 10 uploads remain, and the quota still passes.
  const std::string_view good = R"({"limit":10,"used":0,"remaining":10,"can_add":false,"max_file_size":1})";
  EXPECT_TRUE(normalize_upload_quota(parsed(good)).has_value());
  // Each entry but the last differs from the good quota in one member: wrong type, missing,
  // negative or fractional. The last shows that null is not a quota.
  for (const std::string_view bad : {
           R"({"limit":10,"used":0,"remaining":10,"can_add":"false","max_file_size":1})",
           R"({"limit":10,"used":0,"remaining":10,"max_file_size":1})",
           R"({"limit":-1,"used":0,"remaining":10,"can_add":false,"max_file_size":1})",
           R"({"limit":10,"used":0.5,"remaining":10,"can_add":false,"max_file_size":1})",
           R"({"limit":10,"used":0,"remaining":"10","can_add":false,"max_file_size":1})",
           R"({"limit":10,"used":0,"remaining":10,"can_add":false})",
           R"(null)",
       }) {
    EXPECT_FALSE(normalize_upload_quota(parsed(bad)).has_value()) << bad;
  }
}

// The extra text goes in just before the closing brace, so it must begin with a comma. Without it
// the record has no domain, domain_id or updated_at.
json::Value verification(std::string_view extra = "") {
  return parsed(R"({"id": 5, "shop_id": 42, "file": "apple-developer-merchantid-domain-association",)"
                R"( "folder": ".well-known", "created_at": null)" +
                std::string(extra) + "}");
}

TEST(SettingsAssetVerification, DomainAndItsIdGoTogether) {
  // The ids are the number 3 outside and the text "3" inside; they count as equal because the
  // comparison does not depend on the form.
  auto record = normalize_verification_record(verification(R"(, "domain_id": 3, "domain": {"id": "3", "domain": "shop.example"})"),
                                              kShop);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(json::write_canonical(*record),
            R"({"createdAt":null,"domain":"shop.example","domainId":"3","file":"apple-developer-merchantid-domain-association",)"
            R"("folder":".well-known","id":"5","shopId":"42","updatedAt":null})");

  // Here domain_id is absent and domain is null. Both are still written to the record, as null.
  record = normalize_verification_record(verification(R"(, "domain": null)"), kShop);
  ASSERT_TRUE(record.has_value());
  EXPECT_TRUE(record->find("domain")->is_null());
  EXPECT_TRUE(record->find("domainId")->is_null());
  // The rule runs one way: an id without its domain object passes, while the first entry below, a
  // domain without domain_id, is refused.
  EXPECT_TRUE(normalize_verification_record(verification(R"(, "domain_id": 3)"), kShop).has_value());

  for (const std::string_view bad : {
           R"(, "domain": {"id": 3, "domain": "shop.example"})",
           R"(, "domain_id": 3, "domain": {"id": 4, "domain": "shop.example"})",
           R"(, "domain_id": 3, "domain": {"id": 3, "domain": ""})",
           R"(, "domain_id": 3, "domain": "shop.example")",
           R"(, "domain_id": "03")",
           R"(, "file": null)",
           R"(, "folder": 7)",
       }) {
    EXPECT_FALSE(normalize_verification_record(verification(bad), kShop).has_value()) << bad;
  }
  // The record belongs to shop 42, so asking on behalf of shop 43 is refused although nothing else
  // is wrong.
  EXPECT_FALSE(normalize_verification_record(verification(), "43").has_value());
}

TEST(SettingsAssetVerification, PagesStayWithinTheirWindow) {
  // The total comes in as text and is turned into a JSON number here, while the items get the ids
  // 1, 2, 3 and so on, so that none repeat.
  const auto page = [](std::size_t items, std::string_view total) {
    json::Array list;
    for (std::size_t i = 0; i < items; ++i) {
      json::Value item = verification();
      item.as_object().set("id", json::Value(std::to_string(i + 1)));
      list.push_back(std::move(item));
    }
    return json::Value(json::Object{{"verifications", std::move(list)}, {"total", *json::Value::number(total)}});
  };
  struct Case {
    std::size_t items;
    std::string_view total;
    std::uint32_t limit;
    std::uint32_t offset;
    bool accepted;
  };
  // A page with items must end within the total: offset 20 plus 3 items needs 23, so 22 is
  // refused. An empty page passes even at offset 500 of 0. The limit caps the items, so 3 items
  // with a limit of 2 are refused although the total agrees.
  const Case cases[] = {
      {3, "22", 20, 20, false}, {3, "23", 20, 20, true}, {0, "0", 20, 500, true},
      {0, "7", 20, 0, true},    {3, "3", 2, 0, false},   {2, "2", 2, 0, true},
  };
  for (const Case& c : cases) {
    const auto checked = normalize_verification_page(page(c.items, c.total), kShop, c.limit, c.offset, "shop");
    EXPECT_EQ(checked.has_value(), c.accepted) << c.items << " items, total " << c.total << ", offset " << c.offset;
    // The platform's page has no limit, offset or search. The three values in the result come from
    // the arguments of the call.
    if (checked) {
      EXPECT_EQ(test::text_at(*checked, {"limit"}), std::to_string(c.limit));
      EXPECT_EQ(test::text_at(*checked, {"offset"}), std::to_string(c.offset));
      EXPECT_EQ(test::text_at(*checked, {"search"}), "shop");
    }
  }
  json::Value duplicate = page(2, "2");
  // Number 1 against the first item's text "1" is a duplicate here too.
  duplicate.as_object().find("verifications")->as_array()[1].as_object().set("id", 1);
  EXPECT_FALSE(normalize_verification_page(duplicate, kShop, 20, 0, "").has_value());
}

TEST(SettingsAssetDelete, EchoesTheIdAndTheFontQuota) {
  // A fragment without outer braces, to be joined into the larger answers below.
  const std::string_view quota = R"("quota":{"limit":10,"used":0,"remaining":10,"can_add":true,"max_file_size":1})";
  auto font = normalize_asset_delete_answer(parsed(R"({"success":true,"font_id":9,)" + std::string(quota) + "}"), "9",
                                            DeletedAsset::Font);
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(test::text_at(*font, {"font_id"}), "9");
  EXPECT_EQ(test::text_at(*font, {"quota", "canAdd"}), "true");
  // Deleting a font must bring back the quota; without it the answer is refused even though the id
  // matches.
  EXPECT_FALSE(normalize_asset_delete_answer(parsed(R"({"success":true,"font_id":9})"), "9", DeletedAsset::Font));
  EXPECT_FALSE(normalize_asset_delete_answer(parsed(R"({"success":true,"font_id":8,)" + std::string(quota) + "}"),
                                             "9", DeletedAsset::Font));

  // A verification answer names its id "id" instead of "font_id" and needs no quota.
  auto verification_deleted =
      normalize_asset_delete_answer(parsed(R"({"success":true,"id":"5"})"), "5", DeletedAsset::Verification);
  ASSERT_TRUE(verification_deleted.has_value());
  EXPECT_EQ(json::write_canonical(*verification_deleted), R"({"id":"5","success":true})");
  EXPECT_FALSE(normalize_asset_delete_answer(parsed(R"({"success":false,"id":"5"})"), "5", DeletedAsset::Verification));
  EXPECT_FALSE(normalize_asset_delete_answer(parsed(R"({"success":true,"font_id":"5"})"), "5", DeletedAsset::Verification));
}

TEST(SettingsAssetQuery, ReadsTheVerificationPageWindow) {
  struct Case {
    sync::TextMap query;
    VerificationPageQuery window;
  };
  // Limit and offset are read separately, and a value that cannot be read falls back to its
  // default, 20 or 0, without an error. A leading plus is accepted, a leading blank or minus is
  // not. The largest 32-bit value, 4294967295, is kept as a limit, while 4294967296 no longer fits
  // and the offset becomes 0.
  const Case cases[] = {
      {{}, {20, 0, ""}},
      {{{"limit", "50"}, {"offset", "+40"}, {"search", "a b"}}, {50, 40, "a b"}},
      {{{"limit", "x"}, {"offset", "-1"}}, {20, 0, ""}},
      {{{"limit", "4294967295"}, {"offset", "4294967296"}}, {4294967295u, 0, ""}},
      {{{"limit", ""}, {"offset", " 3"}}, {20, 0, ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_verification_page_query(c.query), c.window);
}

}  // namespace
}  // namespace qv::api
