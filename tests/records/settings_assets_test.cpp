// Settings-asset records: the id rule, the readers of the seven records
// (object and array forms, the strict field types) and the normalized
// writer's member order.

#include "records/settings_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/json_reading.h"

namespace qv::sync {
namespace {

using test::parsed;

// Written exactly as the canonical writer prints it, with members in byte order and no spaces, so
// tests can compare it character for character. The strictness cases also search it for fragments,
// so a change here has to be carried over to their from texts.
constexpr std::string_view kPage =
    R"({"items":[{"createdAt":"2024-05-01","domain":"shop.example","domainId":"5","file":"a.txt",)"
    R"("folder":".well-known","id":"11","shopId":"42","updatedAt":null}],"limit":20,"offset":0,"search":"",)"
    R"("total":1})";

// The same holds for this text, which nests fonts, faces and sources and so takes the reader
// through each level of a catalogue.
constexpr std::string_view kCatalogue =
    R"({"fonts":[{"createdAt":null,"faces":[{"sources":[{"format":"woff2","id":"101","mimeType":null,)"
    R"("originalName":"A.woff2","size":1200,"url":"https://cdn.example/shops/42/fonts/9/a.woff2"}],)"
    R"("style":"normal","weight":400}],"fallback":"serif","family":"qv-font-a","id":"9","name":"A",)"
    R"("shopId":"42","updatedAt":"2024-05-02"}],"quota":{"canAdd":true,"limit":10,"maxFileSize":5,)"
    R"("remaining":9,"used":1}})";

TEST(SettingsAssetIds, NumberAndTextGiveTheSameId) {
  EXPECT_EQ(canonical_id_text(parsed("7")), "7");
  EXPECT_EQ(canonical_id_text(parsed(R"("7")")), "7");
  // Eighteen digits are the most an id may have. The nineteen-digit value below would still fit a
  // 64-bit integer, so the limit is a rule of its own and not an overflow check.
  EXPECT_EQ(canonical_id_text(parsed("123456789012345678")), "123456789012345678");
  // These texts are parsed as JSON first, so 0 and 7.0 arrive as numbers while "07" and " 7"
  // arrive as strings. Both kinds have to end in no id at all.
  for (const std::string_view bad : {"0", R"("07")", "1234567890123456789", "7.0", "-7", R"("")", R"(" 7")", "true"}) {
    EXPECT_EQ(canonical_id_text(parsed(bad)), std::nullopt) << bad;
  }
  // This check takes the raw characters without a JSON step, so the empty string and blanks on
  // either side can be tested directly.
  for (const std::string_view bad : {"", "0", "01", " 1", "1 ", "1234567890123456789", "1a"}) {
    EXPECT_FALSE(is_numeric_record_id(bad)) << bad;
  }
  EXPECT_TRUE(is_numeric_record_id("123456789012345678"));
}

TEST(SettingsAssetRecords, NormalizedTextRoundTrips) {
  for (const std::string_view text : {kPage, kCatalogue}) {
    const json::Value value = parsed(text);
    // Compares the contents, which picks the reader and writer that belong to the text.
    const bool page = text == kPage;
    // The readers' results are dereferenced at once, so both constants have to stay readable.
    const json::Value written = page ? serialize_verification_page(*read_verification_page(value))
                                     : serialize_font_catalogue(*read_font_catalogue(value));
    // Equal text proves two things together: no field was lost or changed on the way, and the
    // members come out in canonical order.
    EXPECT_EQ(json::write_canonical(written), text);
  }
}

TEST(SettingsAssetRecords, ArrayFormReadsLikeTheObject) {
  // A verification and a face written as arrays in declaration order.
  const json::Value page = parsed(
      R"({"items":[["11","42","5","shop.example",".well-known","a.txt","2024-05-01",null]],"limit":20,"offset":0,)"
      R"("search":"","total":1})");
  // Only the item is an array here while the page around it stays an object, so the two forms can
  // be mixed from level to level. The array order is id, shopId, domainId, domain, folder, file,
  // createdAt, updatedAt, which is not the order the writer prints.
  const auto read = read_verification_page(page);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(json::write_canonical(serialize_verification_page(*read)), kPage);

  // As an array the page is items, total, limit, offset, search, so 3 is the total and 20 the
  // limit.
  const auto whole = read_verification_page(parsed(R"([[],3,20,0,"x"])"));
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->total, 3u);
  EXPECT_EQ(whole->search, "x");
  // One element too few or too many.
  EXPECT_FALSE(read_verification_page(parsed(R"([[],3,20,0])")));
  // An extra element is refused, whereas an undefined key in the object form is skipped. Position
  // is all that identifies an element, so the length has to match exactly.
  EXPECT_FALSE(read_verification_page(parsed(R"([[],3,20,0,"x",1])")));
}

TEST(SettingsAssetRecords, FieldTypesAreStrict) {
  struct Case {
    std::string_view label;
    // Found by plain search, and only the first match is replaced. A case that deletes a member
    // takes one neighbouring comma with it, so the text stays valid JSON and the reader is what
    // decides.
    std::string_view from;
    std::string_view to;
    bool readable;
  };
  // limit is an unsigned 32-bit number and total an unsigned 64-bit one; for each, the largest
  // value passes and the next one fails. An optional field may be absent but not of the wrong
  // type. With domain_id the key is merely unknown, so domainId counts as absent and the page
  // still reads. The last case moves the list under an unused key x to keep the brackets balanced.
  const Case page_cases[] = {
      {"limit as text", R"("limit":20)", R"("limit":"20")", false},
      {"limit beyond 32 bits", R"("limit":20)", R"("limit":4294967296)", false},
      {"limit at 32 bits", R"("limit":20)", R"("limit":4294967295)", true},
      {"total at 64 bits", R"("total":1)", R"("total":18446744073709551615)", true},
      {"total beyond 64 bits", R"("total":1)", R"("total":18446744073709551616)", false},
      {"total with a fraction", R"("total":1)", R"("total":1.0)", false},
      {"total with an exponent", R"("total":1)", R"("total":1e0)", false},
      {"total negative", R"("total":1)", R"("total":-1)", false},
      {"search missing", R"(,"search":"")", "", false},
      {"search null", R"("search":"")", R"("search":null)", false},
      {"item id as number", R"("id":"11")", R"("id":11)", false},
      {"optional text as number", R"("folder":".well-known")", R"("folder":1)", false},
      {"optional text absent", R"("folder":".well-known",)", "", true},
      {"snake_case key skipped", R"("domainId":"5")", R"("domain_id":"5")", true},
      {"undefined key skipped", R"("file":"a.txt")", R"("approved":true,"file":"a.txt")", true},
      {"required text missing", R"("file":"a.txt",)", "", false},
      {"items not a list", R"("items":[)", R"("items":7,"x":[)", false},
  };
  for (const Case& c : page_cases) {
    std::string text(kPage);
    const auto at = text.find(c.from);
    // Stops when a fragment no longer occurs in the base text; replace would otherwise throw
    // std::out_of_range on npos.
    ASSERT_NE(at, std::string::npos) << c.label;
    text.replace(at, c.from.size(), c.to);
    const json::Value value = parsed(text);
    EXPECT_EQ(read_verification_page(value).has_value(), c.readable) << c.label;
  }

  // A misspelled key is skipped in both spelling cases, and the outcome depends on the field it
  // should have filled: without the required canAdd the catalogue is refused, without the optional
  // mimeType it is read. An empty faces list is allowed.
  const Case catalogue_cases[] = {
      {"canAdd as number", R"("canAdd":true)", R"("canAdd":1)", false},
      {"can_add instead of canAdd", R"("canAdd":true)", R"("can_add":true)", false},
      {"weight with a fraction", R"("weight":400)", R"("weight":400.0)", false},
      {"negative size", R"("size":1200)", R"("size":-1)", false},
      {"mime_type instead of mimeType", R"("mimeType":null)", R"("mime_type":"font/woff2")", true},
      {"quota missing", R"(,"quota":{"canAdd":true,"limit":10,"maxFileSize":5,"remaining":9,"used":1})", "", false},
      {"faces empty", R"("faces":[{"sources")", R"("faces":[],"x":[{"sources")", true},
  };
  for (const Case& c : catalogue_cases) {
    std::string text(kCatalogue);
    const auto at = text.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.label;
    text.replace(at, c.from.size(), c.to);
    const json::Value value = parsed(text);
    EXPECT_EQ(read_font_catalogue(value).has_value(), c.readable) << c.label;
  }
}

TEST(SettingsAssetRecords, WriterFillsEveryFieldInByteOrder) {
  // A source read without mimeType and a verification without domain are
  // written back with both as null; the face's members come out sources,
  // style, weight.
  const auto catalogue = read_font_catalogue(parsed(
      R"({"quota":[1,2,3,false,4],"fonts":[{"id":"9","shopId":"42","name":"A","family":"qv-font-a",)"
      R"("fallback":"serif","faces":[{"weight":700,"style":"italic","sources":[)"
      R"({"url":"https://x/shops/42/fonts/9/b","size":0,"id":"1","format":"ttf"}]}]}]})"));
  // The quota array is read as limit 1, used 2, remaining 3, canAdd false, maxFileSize 4. A size
  // of 0 is accepted, although -1 is refused in the cases above.
  ASSERT_TRUE(catalogue.has_value());
  EXPECT_EQ(json::write_canonical(serialize_font_catalogue(*catalogue)),
            R"({"fonts":[{"createdAt":null,"faces":[{"sources":[{"format":"ttf","id":"1","mimeType":null,)"
            R"("originalName":null,"size":0,"url":"https://x/shops/42/fonts/9/b"}],"style":"italic","weight":700}],)"
            R"("fallback":"serif","family":"qv-font-a","id":"9","name":"A","shopId":"42","updatedAt":null}],)"
            R"("quota":{"canAdd":false,"limit":1,"maxFileSize":4,"remaining":3,"used":2}})");

  const auto page = read_verification_page(
      parsed(R"({"items":[{"id":"1","shopId":"42","file":"f"}],"total":1,"limit":1,"offset":0,"search":""})"));
  // The item names only id, shopId and file, so its five other members have to come back as null
  // instead of being left out.
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(json::write_canonical(serialize_verification_page(*page)),
            R"({"items":[{"createdAt":null,"domain":null,"domainId":null,"file":"f","folder":null,"id":"1",)"
            R"("shopId":"42","updatedAt":null}],"limit":1,"offset":0,"search":"","total":1})");
}

}  // namespace
}  // namespace qv::sync
