// The content normalizer: hashes checked against digests made outside this
// code, which members each kind accepts or refuses, what a draft, private
// or deleted document withholds, counters, nested JSON text and its caps,
// and nesting SQLite could not store.

#include "domains/content/content_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/record_page_checks.h"

namespace qv::content {
namespace {

using test::edited;
using Changes = std::vector<std::pair<std::string, std::optional<json::Value>>>;

// Complete JSON records serve as bases, and each test edits a few members, runs the result through
// normalize_content_record for one shop and inspects the row or the error code. A change pairs a
// member name with its new value, or with nothing to remove it. The helper normalize returns the
// raw result for checks of refusals, while row_of unwraps the row type a test expects. Counters
// and the record size limit are also checked directly through their own functions, and SQLite's
// json_valid serves as a second judge of nested text.
constexpr std::string_view kShop = "1001";

// Its members deliberately need rewriting: id and cluster_id are numbers, visits is the text
// "+12", updated_at has a space and no zone, and the keys of content are out of order. The last
// two members, note and private_attributes, have no place in the row.
const std::string kPage =
    R"({"id":10,"shop_id":"1001","user_id":"5","published":true,"name":"About","color":"#fff",)"
    R"("image":"img/about.png","description":"Line one\nline two","direction":"ltr","title":"About us",)"
    R"("content":{"b":1,"a":[1.50,"x"]},"html":"<p>Hi</p>","css":[],"embedded_page_ids":[11,12],)"
    R"("visits":"+12","cluster_id":3,"created_at":"2024-04-30T08:00:00Z","updated_at":"2024-05-01 10:20:30",)"
    R"("note":"merchant only","private_attributes":{"k":"secret"}})";
// Here the id is text and the shop id a number, the reverse of the page above, so both spellings
// of an id are covered. It has no star member.
const std::string kCategory =
    R"({"id":"4","shop_id":1001,"category":"News","articles":7,"public_attributes":{"k":"v"},)"
    R"("updated_at":"2024-05-01T10:20:30Z"})";
// Carries few members beyond its id, shop and time, so it also serves as the small record that the
// size test pads.
const std::string kShopBlog =
    R"({"id":20,"shop_id":"1001","category_id":"4","title":"Spring","updated_at":"2024-05-01T10:20:30.000Z"})";
// Published and not private, so its body is kept; tests hide it by changing one flag at a time.
// The tab and quotes in the body and the empty description exercise the escaping and the empty
// text that go into the hash.
const std::string kArticle =
    R"({"id":30,"shop_id":"1001","user_id":5,"parent_id":20,"parent_type":"shop-blog","published":true,)"
    R"("private":false,"slug":"spring","title":"Spring","body":"Tab\there \"q\"","description":"","like":2,)"
    R"("views":"9","lang":"en","faqs":[{"q":"?"}],"prompt":"draft this","updated_at":"2024-05-01T10:20:30Z"})";

// The resource and the base are chosen separately, so a case can pair a page with a resource that
// is not its own.
ContentResult<ContentProjectionRow> normalize(std::string_view resource, const std::string& base,
                                              const Changes& changes = {}) {
  // kShop is the shop the record must belong to. It matches the shop_id of the unedited bases,
  // whether that is text or a number.
  return normalize_content_record(resource, edited(base, changes), kShop);
}

// Row must be the type the resource produces; a different one is reported as a failure here.
template <class Row>
Row row_of(std::string_view resource, const std::string& base, const Changes& changes = {}) {
  auto row = normalize(resource, base, changes);
  // EXPECT is needed because ASSERT returns without a value and does not compile in a function
  // that returns a row. After a refusal the caller gets an empty Row, so its later checks run on
  // defined values and do not read a missing result.
  EXPECT_TRUE(row) << resource;
  if (!row) return Row{};
  EXPECT_TRUE(std::holds_alternative<Row>(*row));
  return std::holds_alternative<Row>(*row) ? std::get<Row>(std::move(*row)) : Row{};
}

// Depth counts the brackets: 1 gives [] and 3 gives [[[]]]. The loop starts at 1 because the
// innermost array is already there.
json::Value nested_arrays(std::size_t depth) {
  json::Value value = json::Array{};
  for (std::size_t i = 1; i < depth; ++i) value = json::Array{std::move(value)};
  return value;
}

// The digests were made by Python's hashlib over json.dumps of the same
// members (compact separators), independently of the writer used here.
TEST(ContentRecords, PayloadHashesMatchDigestsMadeElsewhere) {
  const auto page = row_of<PageProjectionRow>("pages", kPage);
  // Absent members are written as null, not left out, and nested JSON appears as escaped text. Its
  // keys are sorted, a before b, while 1.50 keeps its trailing zero.
  EXPECT_EQ(serialize_page_projection(page),
            R"({"id":"10","shop_id":"1001","user_id":"5","is_published":true,"content_available":true,)"
            R"("name":"About","color":"#fff","image_reference":"img/about.png","description":"Line one\nline two",)"
            R"("direction":"ltr","title":"About us","content_json":"{\"a\":[1.50,\"x\"],\"b\":1}","html":"<p>Hi</p>",)"
            R"("css_json":"[]","background":null,"embedded_page_ids_json":"[11,12]","seo_json":null,"visits":12,)"
            R"("mobile_json":null,"tablet_json":null,"desktop_json":null,"cluster_id":"3",)"
            R"("public_attributes_json":null,"audit_at":null,"remote_created_at":"2024-04-30T08:00:00.000Z",)"
            R"("remote_updated_at":"2024-05-01T10:20:30.000Z","deleted_at":null})");
  // The digest depends on the bytes hashed, so a change to member order, null handling or number
  // spelling changes it, and stored hashes would no longer match. Comparing the text first shows
  // which member moved, which a digest cannot.
  EXPECT_EQ(page.payload_hash, "43def0f2bd6e896e8464211ed7f9acbb62019ccf1e60803b5b981c472b07359e");
  EXPECT_EQ(row_of<BlogCategoryProjectionRow>("blog-categories", kCategory).payload_hash,
            "f0a9f4d6a9ab96920c4a35c2c14ee2f0cd42f5ce2f68b45b65f423808db45678");
  EXPECT_EQ(row_of<ShopBlogProjectionRow>("shop-blogs", kShopBlog).payload_hash,
            "70075260f5cf30d8aec83b72fa9133fd0ec835aa5cb76c0587d268e27a6af7d4");
  EXPECT_EQ(row_of<BlogArticleProjectionRow>("blogs", kArticle).payload_hash,
            "419c8ab8f4333ac30ee4f7e9416ce2678ed16c8cf4c8a5578aa4ff8c9d47761f");
}

TEST(ContentRecords, MembersTheRowDoesNotKeepLeaveTheHashAlone) {
  const auto plain = row_of<PageProjectionRow>("pages", kPage);
  const auto noted = row_of<PageProjectionRow>(
      "pages", kPage, {{"note", json::Value("another note")}, {"private_attributes", std::nullopt}});
  // The whole rows are compared, so an unkept member may not leak into a field either.
  EXPECT_EQ(plain, noted);
  const auto renamed = row_of<PageProjectionRow>("pages", kPage, {{"name", json::Value("Other")}});
  // The counterpart to the check above: without it, a hash that never changed would pass.
  EXPECT_NE(plain.payload_hash, renamed.payload_hash);
}

TEST(ContentRecords, AcceptedAndRefusedRecordsPerKind) {
  // Builds the number from its decimal digits, so 9223372036854775808, one more than a signed
  // 64-bit integer can hold, reaches the normalizer as an exact JSON number.
  const auto big = [](std::uint64_t n) { return json::Value::number_unchecked(std::to_string(n)); };
  struct Case {
    std::string_view label;
    std::string_view resource;
    const std::string* base;
    Changes changes;
    // Holds the exact code expected, so a record refused for another reason fails the case.
    std::optional<SyncErrorCode> error;  // none: accepted
  };
  const SyncErrorCode bad = SyncErrorCode::InvalidResponse;
  // Cases start from an accepted base and change what the label names, so a refusal can be traced
  // to that edit. Some neighbours mark a boundary: an empty description is accepted but an empty
  // image is not, a private article may lack its body but a public one may not, and a draft page
  // still needs its name. Shop id "0001001" is accepted as 1001.
  const Case cases[] = {
      {"another resource", "menus", &kPage, {}, SyncErrorCode::InvalidRequest},
      {"page as published", "pages", &kPage, {}, std::nullopt},
      {"record of another shop", "pages", &kPage, {{"shop_id", json::Value("1002")}}, bad},
      {"shop id with leading zeros", "pages", &kPage, {{"shop_id", json::Value("0001001")}}, std::nullopt},
      {"no shop id", "pages", &kPage, {{"shop_id", std::nullopt}}, bad},
      {"page without published", "pages", &kPage, {{"published", std::nullopt}}, bad},
      {"live page without name", "pages", &kPage, {{"name", std::nullopt}}, bad},
      {"draft without name", "pages", &kPage, {{"published", json::Value(false)}, {"name", std::nullopt}}, bad},
      {"live page without title", "pages", &kPage, {{"title", std::nullopt}}, bad},
      {"live page without direction", "pages", &kPage, {{"direction", std::nullopt}}, bad},
      {"direction in upper case", "pages", &kPage, {{"direction", json::Value("LTR")}}, bad},
      {"published without content", "pages", &kPage, {{"content", std::nullopt}}, bad},
      {"content as a string", "pages", &kPage, {{"content", json::Value("{}")}}, bad},
      {"embedded ids as an object", "pages", &kPage, {{"embedded_page_ids", test::parsed("{}")}}, bad},
      {"css as an array", "pages", &kPage, {{"css", test::parsed("[1]")}}, std::nullopt},
      {"empty image", "pages", &kPage, {{"image", json::Value("")}}, bad},
      {"empty description", "pages", &kPage, {{"description", json::Value("")}}, std::nullopt},
      {"name with a line break", "pages", &kPage, {{"name", json::Value("a\nb")}}, bad},
      {"name of 257 bytes", "pages", &kPage, {{"name", json::Value(std::string(257, 'n'))}}, bad},
      {"no updated_at", "pages", &kPage, {{"updated_at", std::nullopt}}, bad},
      {"user id zero", "pages", &kPage, {{"user_id", json::Value(0)}}, bad},
      {"category without star", "blog-categories", &kCategory, {}, std::nullopt},
      {"category without its name", "blog-categories", &kCategory, {{"category", std::nullopt}}, bad},
      {"category star as 1", "blog-categories", &kCategory, {{"star", json::Value(1)}}, bad},
      {"featured tombstone", "blog-categories", &kCategory,
       {{"star", json::Value(true)}, {"deleted_at", json::Value("2024-06-01T00:00:00Z")}}, std::nullopt},
      {"shop blog", "shop-blogs", &kShopBlog, {}, std::nullopt},
      {"shop blog without id", "shop-blogs", &kShopBlog, {{"id", std::nullopt}}, bad},
      {"shop blog with a bad audit time", "shop-blogs", &kShopBlog, {{"audit_at", json::Value("yesterday")}}, bad},
      {"article", "blogs", &kArticle, {}, std::nullopt},
      {"article parent type with a space", "blogs", &kArticle, {{"parent_type", json::Value("shop-blog ")}}, bad},
      {"article without private", "blogs", &kArticle, {{"private", std::nullopt}}, bad},
      {"article without published", "blogs", &kArticle, {{"published", std::nullopt}}, bad},
      {"public article without body", "blogs", &kArticle, {{"body", std::nullopt}}, bad},
      {"private article without body", "blogs", &kArticle,
       {{"private", json::Value(true)}, {"body", std::nullopt}}, std::nullopt},
      {"article without parent", "blogs", &kArticle, {{"parent_id", std::nullopt}}, bad},
      {"faqs as an object", "blogs", &kArticle, {{"faqs", test::parsed("{}")}}, bad},
      {"counter above 2^63-1", "blogs", &kArticle, {{"views", big(9223372036854775808ULL)}}, bad},
  };
  for (const Case& c : cases) {
    auto row = normalize(c.resource, *c.base, c.changes);
    if (c.error) {
      EXPECT_FALSE(row) << c.label;
      // error() is read only when the result holds an error; an accepted record has already failed
      // the line above.
      if (!row) {
        EXPECT_EQ(row.error(), *c.error) << c.label;
      }
    } else {
      EXPECT_TRUE(row) << c.label;
    }
  }
  // A record that is not an object is refused as a bad response.
  EXPECT_EQ(normalize_content_record("pages", test::parsed("[]"), kShop).error(), SyncErrorCode::InvalidResponse);
  // The record is valid here and the shop argument is not: zero and non-numeric text are reported
  // as InvalidShopId, separate from a record that names the wrong shop.
  EXPECT_EQ(normalize_content_record("pages", edited(kPage, {}), "0").error(), SyncErrorCode::InvalidShopId);
  EXPECT_EQ(normalize_content_record("pages", edited(kPage, {}), "shop").error(), SyncErrorCode::InvalidShopId);
}

TEST(ContentRecords, DraftPrivateAndDeletedDocumentsWithholdTheirBody) {
  // A deleted page keeps ids, flags, colour, visits, cluster and times; its
  // invalid name and content are never read.
  const auto deleted = row_of<PageProjectionRow>(
      "pages", kPage,
      {{"deleted_at", json::Value("2024-06-01T00:00:00Z")}, {"name", json::Value(7)}, {"content", json::Value("x")}});
  EXPECT_FALSE(deleted.content_available);
  // The published flag stays as the record sent it. Readers must look at content_available, not at
  // this flag, to know whether a body was kept.
  EXPECT_TRUE(deleted.is_published);
  EXPECT_EQ(deleted.name, std::nullopt);
  EXPECT_EQ(deleted.title, std::nullopt);
  EXPECT_EQ(deleted.direction, std::nullopt);
  EXPECT_EQ(deleted.image_reference, std::nullopt);
  EXPECT_EQ(deleted.content_json, std::nullopt);
  // The next three values come from the base record, showing that deletion clears the texts
  // without emptying the row.
  EXPECT_EQ(deleted.color, "#fff");
  EXPECT_EQ(deleted.visits, 12);
  EXPECT_EQ(deleted.cluster_id, "3");
  EXPECT_EQ(deleted.deleted_at, "2024-06-01T00:00:00.000Z");

  // A live draft keeps its list metadata but no body; an invalid body is
  // no error.
  const auto draft = row_of<PageProjectionRow>(
      "pages", kPage, {{"published", json::Value(false)}, {"content", json::Value(3)}, {"css", json::Value("x")}});
  EXPECT_FALSE(draft.content_available);
  EXPECT_EQ(draft.name, "About");
  EXPECT_EQ(draft.title, "About us");
  EXPECT_EQ(draft.direction, "ltr");
  // content was the number 3 and css a plain string, both refused on a published page. Here they
  // are passed over, since a draft's body is not kept.
  EXPECT_EQ(draft.content_json, std::nullopt);
  EXPECT_EQ(draft.html, std::nullopt);
  EXPECT_EQ(draft.css_json, std::nullopt);
  EXPECT_EQ(draft.embedded_page_ids_json, std::nullopt);

  // Each change hides the article by itself, so the three conditions are tested apart and none may
  // depend on another.
  for (const Changes& hidden : {Changes{{"private", json::Value(true)}}, Changes{{"published", json::Value(false)}},
                                Changes{{"deleted_at", json::Value("2024-06-01T00:00:00Z")}}}) {
    const auto article = row_of<BlogArticleProjectionRow>("blogs", kArticle, hidden);
    EXPECT_FALSE(article.content_available);
    EXPECT_EQ(article.slug, std::nullopt);
    EXPECT_EQ(article.title, std::nullopt);
    EXPECT_EQ(article.body, std::nullopt);
    EXPECT_EQ(article.description, std::nullopt);
    EXPECT_EQ(article.faqs_json, std::nullopt);
    // Counters and language are outside the withheld part, so they survive all three ways of
    // hiding.
    EXPECT_EQ(article.like_count, 2);
    EXPECT_EQ(article.views, 9);
    EXPECT_EQ(article.language, "en");
  }
  const auto category = row_of<BlogCategoryProjectionRow>("blog-categories", kCategory);
  // The base has no star, and a missing one reads as false. A star that is present must be a
  // boolean, as the refused value 1 shows in the table of cases.
  EXPECT_FALSE(category.is_featured);
}

TEST(ContentRecords, CountersAcceptOnlyUnsignedIntegers) {
  struct Case {
    json::Value value;
    std::optional<std::int64_t> expected;  // none: refused
  };
  // The two long texts both mean 123: a plus sign, 28 zeros and 3 digits make 32 characters and
  // pass, while one more zero makes 33 and fails, so the limit is on the length of the text and
  // not on its value. 12.0 and 1e2 are refused although they are whole numbers, because the
  // spelling counts. null is read as 0, but an empty string is not.
  const Case cases[] = {
      {test::parsed("12"), 12},
      {json::Value("+12"), 12},
      {json::Value(nullptr), 0},
      {json::Value("9223372036854775807"), 9223372036854775807LL},
      {json::Value("+" + std::string(28, '0') + "123"), 123},  // 32 characters
      {json::Value("+" + std::string(29, '0') + "123"), std::nullopt},
      {test::parsed("12.0"), std::nullopt},
      {test::parsed("-1"), std::nullopt},
      {test::parsed("1e2"), std::nullopt},
      {json::Value("-1"), std::nullopt},
      {json::Value("+"), std::nullopt},
      {json::Value(""), std::nullopt},
      {json::Value("9223372036854775808"), std::nullopt},
      {json::Value(true), std::nullopt},
  };
  for (const Case& c : cases) {
    // The reader takes an object and a member name, so the value is wrapped in a record that holds
    // nothing else.
    const json::Object record{{"views", c.value}};
    auto count = read_json_optional_count(record, "views");
    const std::string label = json::write_canonical(c.value);
    if (c.expected) {
      // ASSERT stops before the next line reads a count that is not there.
      ASSERT_TRUE(count) << label;
      EXPECT_EQ(*count, *c.expected) << label;
    } else {
      EXPECT_FALSE(count) << label;
    }
  }
  // A missing member gives 0, the same as null.
  EXPECT_EQ(*read_json_optional_count(json::Object{}, "views"), 0);
}

TEST(ContentRecords, NestedJsonIsCanonicalAndCappedAfterWriting) {
  const auto page = row_of<PageProjectionRow>("pages", kPage);
  // The record sent b before a. Sorting the keys gives equal content the same stored text whatever
  // order it arrived in.
  EXPECT_EQ(page.content_json, R"({"a":[1.50,"x"],"b":1})");

  // ["xxx..."] is the string's length plus 4 bytes.
  constexpr std::size_t kCap = 1'048'576;
  // The 4 bytes are two brackets and two quotes, so ids_of(10) holds six x's and is written in 10
  // bytes. A size below 4 would wrap around, since the subtraction is unsigned.
  const auto ids_of = [](std::size_t bytes) {
    return json::Value(json::Array{json::Value(std::string(bytes - 4, 'x'))});
  };
  const auto at_cap = normalize("pages", kPage, {{"embedded_page_ids", ids_of(kCap)}});
  ASSERT_TRUE(at_cap);
  // The stored text is exactly 1,048,576 bytes long, so the limit itself is allowed and the next
  // byte is refused as too large.
  EXPECT_EQ(std::get<PageProjectionRow>(*at_cap).embedded_page_ids_json->size(), kCap);
  EXPECT_EQ(normalize("pages", kPage, {{"embedded_page_ids", ids_of(kCap + 1)}}).error(),
            SyncErrorCode::ResponseTooLarge);
}

TEST(ContentRecords, NestingSqliteCannotValidateIsRefused) {
  auto db = test::memory_db();
  // Runs SQLite's own check on the text: 1 when it can be parsed, 0 when it cannot.
  const auto json_valid = [&](const std::string& text) {
    return test::int_at(db, "SELECT json_valid(?1)", text);
  };
  // The limit is taken from the normalizer's constant, so raising it past what SQLite accepts
  // makes the json_valid check below fail.
  const json::Value deepest = nested_arrays(kNestedJsonMaxDepth);
  const auto kept = normalize("pages", kPage, {{"css", deepest}});
  ASSERT_TRUE(kept);
  EXPECT_EQ(json_valid(*std::get<PageProjectionRow>(*kept).css_json), 1);

  // One level more is refused as an invalid response, not as too large: the text is only a few
  // brackets long.
  EXPECT_EQ(normalize("pages", kPage, {{"css", nested_arrays(kNestedJsonMaxDepth + 1)}}).error(),
            SyncErrorCode::InvalidResponse);
  // Far deeper than any SQLite JSON parser goes: the text the row would
  // have held fails the table's check, which the refusal keeps away.
  const json::Value too_deep = nested_arrays(2'001);
  EXPECT_EQ(json_valid(json::write_canonical(too_deep)), 0);
  // Putting the arrays inside an object, under another member and another kind, checks that depth
  // is counted through objects too and not just for a page's css.
  json::Value wrapped = json::Object{{"deep", too_deep}};
  EXPECT_EQ(normalize("blogs", kArticle, {{"structures", wrapped}}).error(), SyncErrorCode::InvalidResponse);
}

TEST(ContentRecords, RecordsOverSixtyFourMebibytesAreTooLarge) {
  const std::size_t padding = kContentRecordMaxBytes;  // the record's other members push it past the cap
  // The padding sits in note, which the row does not keep, so the limit applies to the record as
  // received and not to what would be stored.
  EXPECT_EQ(normalize("shop-blogs", kShopBlog, {{"note", json::Value(std::string(padding, 'p'))}}).error(),
            SyncErrorCode::ResponseTooLarge);
  // The same record without padding passes when the size check is called directly.
  EXPECT_TRUE(check_content_record_size(edited(kShopBlog, {})));
}

TEST(ContentRecords, TimesAreRewrittenInOneForm) {
  const auto page = row_of<PageProjectionRow>("pages", kPage);
  // The base gives "2024-05-01 10:20:30" without a zone. It is taken as UTC and gains the T, the
  // milliseconds and the Z, while the created time, which already had T and Z, gains only ".000".
  // With one form, stored times can be compared as text.
  EXPECT_EQ(page.remote_updated_at, "2024-05-01T10:20:30.000Z");
  EXPECT_EQ(page.remote_created_at, "2024-04-30T08:00:00.000Z");
}

}  // namespace
}  // namespace qv::content
