/*
 * Pins how blog requests are checked and how blog answers become records, by feeding in small JSON
 * texts and comparing the results as canonical JSON. Many tests start from one accepted fixture
 * and swap or remove a single member, so a refusal can be traced to that one change. Request and
 * article body mapping are expected to fail with InvalidRequest, article answers and author users
 * with InvalidResponse; the remaining refusals are checked without looking at the error code. The
 * fixture helpers take raw JSON text for the swapped value, which decides how the case tables have
 * to be written.
 */
#include "api/blog_records.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;
using test::parsed_object;

// Joins n copies of unit, which may be several bytes long; n of 0 gives an empty string. Nesting
// tests use it for brackets, and the name cap test for a two-byte character.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// `member` replaced by `value` (JSON text), or removed when value is empty.
json::Value with_member(json::Value object, std::string_view member, std::string_view value) {
  // Empty text means removal, so an empty JSON string has to be passed as its two quote
  // characters, as the "empty name" case does.
  if (value.empty()) {
    object.as_object().erase(member);
  } else {
    // The text is parsed, so its quotes decide the type: 5 sets a number, while "5" with its
    // quotes sets a string. Unquoted words other than JSON literals would not parse.
    object.as_object().set(json::Text(member), parsed(value));
  }
  // The edit is made on the by-value parameter, which lets one const fixture serve a whole table
  // of cases.
  return object;
}

// The name has to match exactly: the same operation name with one trailing space is not an article
// write, and neither is the tag replacement.
TEST(BlogRecordsTest, ArticleWritesAreCreateAndUpdate) {
  EXPECT_TRUE(is_blog_article_write("shop.blog.create"));
  EXPECT_TRUE(is_blog_article_write("shop.blog.update"));
  EXPECT_FALSE(is_blog_article_write("shop.blog.tags.replace"));
  EXPECT_FALSE(is_blog_article_write("shop.blog.create "));
}

// ---------------------------------------------------------------- tag replacement request

TEST(BlogTagsRequestTest, BuildsTheRequestInOrder) {
  // The tags are in neither ascending nor descending order, so a mapper that sorted them would
  // fail the comparison below.
  const json::Object body = parsed_object(R"({"tags":["zeta","Alpha","mid"]})");
  const auto request =
      blog_tags_replace_request("shop.blog.tags.replace", {{"shop_id", "7"}, {"article_id", "42"}}, &body);
  // Two layers are checked: the outer result says whether the request was acceptable, the inner
  // optional whether the operation is a tag replacement at all. Both must hold before the double
  // dereference.
  ASSERT_TRUE(request && *request);
  EXPECT_EQ(**request, (BlogTagsReplaceRequest{"7", "42", {"zeta", "Alpha", "mid"}}));

  // Another operation is a success with an empty optional, not an error. Empty params and a null
  // body pass here, so they must not be validated before the operation name is looked at.
  const auto other = blog_tags_replace_request("shop.blog.update", {}, nullptr);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

TEST(BlogTagsRequestTest, RefusesBadParamsAndBodies) {
  struct Case {
    std::string name;
    sync::TextMap params;
    std::string body;  // empty: no body
  };
  const sync::TextMap good{{"shop_id", "7"}, {"article_id", "42"}};
  // Params must be exactly the two ids, written as positive decimals without leading zeros.
  // "article missing" still passes two params, so counting them is not enough to refuse it. The
  // later cases keep good params and vary the body, which must hold a tags array and nothing else,
  // with tags that are distinct, not empty and free of a leading blank.
  const std::vector<Case> cases = {
      {"third param", {{"shop_id", "7"}, {"article_id", "42"}, {"x", "1"}}, R"({"tags":[]})"},
      {"article leading zero", {{"shop_id", "7"}, {"article_id", "042"}}, R"({"tags":[]})"},
      {"shop zero", {{"shop_id", "0"}, {"article_id", "42"}}, R"({"tags":[]})"},
      {"article missing", {{"shop_id", "7"}, {"other", "42"}}, R"({"tags":[]})"},
      {"no body", good, ""},
      {"tags not array", good, R"({"tags":"a"})"},
      {"extra body member", good, R"({"tags":[],"more":1})"},
      {"tag twice", good, R"({"tags":["a","a"]})"},
      {"blank-edged tag", good, R"({"tags":[" a"]})"},
      {"empty tag", good, R"({"tags":[""]})"},
  };
  for (const Case& c : cases) {
    // The parser needs valid JSON even for the case without a body, so it gets an empty object
    // there, while the call below receives a null pointer instead.
    const json::Object body = parsed_object(c.body.empty() ? "{}" : c.body);
    const auto request = blog_tags_replace_request("shop.blog.tags.replace", c.params, c.body.empty() ? nullptr : &body);
    // ASSERT leaves the test on an unexpected success, so error() is read only from a failed
    // result. The cases after it are then not run.
    ASSERT_FALSE(request) << c.name;
    EXPECT_EQ(request.error(), ApiErrorCode::InvalidRequest) << c.name;
  }
}

// ---------------------------------------------------------------- article body mapping

std::string with_texts(std::string_view faqs, std::string_view structures) {
  // Both arguments are spliced in as raw JSON. Passing null gives a null member, passing [] gives
  // a real array, and a text member needs as_json_string around it first.
  return R"({"title":"T","faqs_json":)" + std::string(faqs) + R"(,"structures_json":)" + std::string(structures) + "}";
}

// A JSON string literal holding `json_text`.
std::string as_json_string(std::string_view json_text) {
  std::string out = "\"";
  for (const char c : json_text) {
    // Quotes and backslashes are the only characters escaped, so {"a":1} becomes "{\"a\":1}".
    // Input with control characters such as a line break would give invalid JSON.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(BlogArticleBodyTest, ReplacesTheEmbeddedTextsByTheirDocuments) {
  // A null text stays null but still moves to its new name: faqs_json becomes faqs and
  // structures_json becomes structures. Other members, here title, pass through.
  const auto mapped = map_blog_article_body(parsed_object(with_texts("null", "null")));
  ASSERT_TRUE(mapped);
  EXPECT_EQ(json::write_canonical(json::Value(*mapped)), R"({"faqs":null,"structures":null,"title":"T"})");

  // The question comes before the answer in the embedded text and after it in the expected output,
  // which shows that the text was parsed into a document and not carried over as a string.
  const auto parsed = map_blog_article_body(
      parsed_object(with_texts(as_json_string(R"([{"question":"Q?","answer":"A."}])"), as_json_string(R"({"a":[1,2]})"))));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(json::write_canonical(json::Value(*parsed)),
            R"({"faqs":[{"answer":"A.","question":"Q?"}],"structures":{"a":[1,2]},"title":"T"})");
}

TEST(BlogArticleBodyTest, RefusesUnusableTexts) {
  // The two strings sit on either side of the nesting limit: the first must be accepted at the end
  // of this test, the second is in the refused table.
  std::string deep_ok = repeat("[", 24) + "1" + repeat("]", 24);   // deepest value 24 levels down
  std::string too_deep = repeat("[", 25) + "1" + repeat("]", 25);  // 25 levels down
  // Both members must be present, though null is allowed. An FAQ text must hold an array whose
  // items have just a question and an answer, both strings. A structure text must hold more than a
  // bare number or string.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"no faqs_json", R"({"structures_json":null})"},
      {"no structures_json", R"({"faqs_json":null})"},
      {"faq text not JSON", with_texts(as_json_string("[{"), "null")},
      {"faq item with third member", with_texts(as_json_string(R"([{"question":"q","answer":"a","x":1}])"), "null")},
      {"faq item not strings", with_texts(as_json_string(R"([{"question":"q","answer":1}])"), "null")},
      {"faq object", with_texts(as_json_string(R"({"question":"q","answer":"a"})"), "null")},
      {"faq given as array", with_texts("[]", "null")},
      {"bare number structure", with_texts("null", as_json_string("5"))},
      {"string structure", with_texts("null", as_json_string(R"("x")"))},
      {"structure 25 levels deep", with_texts("null", as_json_string(too_deep))},
  };
  for (const auto& [name, body] : refused) {
    // The outer body is valid JSON in all of these cases; text such as [{ is broken only inside
    // its string. The refusal therefore comes from the mapper and not from parsed_object.
    const auto mapped = map_blog_article_body(parsed_object(body));
    ASSERT_FALSE(mapped) << name;
    EXPECT_EQ(mapped.error(), ApiErrorCode::InvalidRequest) << name;
  }
  // Accepting 24 levels proves that the refusal of 25 above is due to depth and not to nested
  // arrays as such.
  EXPECT_TRUE(map_blog_article_body(parsed_object(with_texts("null", as_json_string(deep_ok)))));
}

// ---------------------------------------------------------------- article answer

json::Value article_fixture() {
  // Ids come in mixed forms, id as a number and shop_id as a string, and must both end up as
  // strings in the record. The last member, extra, is unknown on purpose, to show that it is
  // dropped.
  return parsed(R"({
    "id": 42, "shop_id": "7", "user_id": 9, "parent_id": 5, "parent_type": "shop-blog",
    "title": "Hello", "body": "<p>x</p>", "slug": "hello", "page_title": null, "description": "d",
    "image": "img/1.png", "lang": "en", "schedule_at": null, "published": true, "private": false,
    "faqs": [], "structures": null, "created_at": "2024-01-01 10:00:00", "updated_at": null,
    "views": 10, "like": 0, "comments_count": 3, "new_comments_count": null, "deleted_at": null,
    "extra": "ignored"})");
}

// The id is JSON text too: 42 gives a number, while "042" with its quotes gives a string. The
// default agrees with the fixture's own id.
json::Value answer_with(json::Value article, std::string_view id = "42") {
  json::Object answer;
  answer.set("id", parsed(id));
  answer.set("article", std::move(article));
  return json::Value(std::move(answer));
}

TEST(BlogArticleAnswerTest, ProjectsTheArticle) {
  // The last two arguments are the shop and the article that the answer must belong to.
  const auto record = normalize_blog_article_answer(answer_with(article_fixture()), "7", "42");
  ASSERT_TRUE(record);
  EXPECT_EQ(json::write_canonical(*record),
            R"({"article":{"articleId":"42","authorId":"9","body":"<p>x</p>","commentsCount":3,)"
            R"("createdAt":"2024-01-01 10:00:00","description":"d","faqsJson":"[]","imageReference":"img/1.png",)"
            R"("isPrivate":false,"isPublished":true,"language":"en","likeCount":0,"newCommentsCount":null,)"
            R"("pageTitle":null,"scheduleAt":null,"shopId":"7","slug":"hello","structuresJson":null,)"
            R"("title":"Hello","updatedAt":null,"views":10,"wrapperId":"5"}})");
  // The fixture has 25 members. Three leave no trace in the record, parent_type, deleted_at and
  // extra, which leaves 22. A newly projected member has to change both this count and the text
  // above.
  EXPECT_EQ(record->find("article")->as_object().size(), 22u);
}

TEST(BlogArticleAnswerTest, RefusesAnswersThatAreNotThisLiveArticle) {
  struct Case {
    std::string name;
    json::Value answer;
  };
  const json::Value article = article_fixture();
  // In "other article" the outer and inner ids agree on 43, so only the comparison with the
  // requested 42 can refuse it; "answer id differs" changes just the outer one. A title may be
  // null, as the lenient test shows, but not missing or a number. The image is one byte past a cap
  // of 16384.
  const std::vector<Case> cases = {
      {"answer id differs", answer_with(article, "43")},
      {"answer id text differs", answer_with(article, R"("042")")},
      {"answer id missing", json::Value(json::Object{{"article", article}})},
      {"deleted", answer_with(with_member(article, "deleted_at", R"("2024-02-01")"))},
      {"other article", answer_with(with_member(article, "id", "43"), "43")},
      {"other shop", answer_with(with_member(article, "shop_id", "8"))},
      {"shop missing", answer_with(with_member(article, "shop_id", ""))},
      {"no author", answer_with(with_member(article, "user_id", ""))},
      {"parent type case", answer_with(with_member(article, "parent_type", R"("Shop-Blog")"))},
      {"title missing", answer_with(with_member(article, "title", ""))},
      {"title number", answer_with(with_member(article, "title", "1"))},
      {"image over cap", answer_with(with_member(article, "image", "\"" + std::string(16385, 'i') + "\""))},
      {"published text", answer_with(with_member(article, "published", R"("true")"))},
      {"faqs missing", answer_with(with_member(article, "faqs", ""))},
      {"article not object", answer_with(parsed("[]"))},
      {"no article", parsed(R"({"id":42})")},
  };
  for (const Case& c : cases) {
    const auto record = normalize_blog_article_answer(c.answer, "7", "42");
    ASSERT_FALSE(record) << c.name;
    EXPECT_EQ(record.error(), ApiErrorCode::InvalidResponse) << c.name;
  }
}

TEST(BlogArticleAnswerTest, LenientMembersReadAsNull) {
  struct Case {
    std::string member;
    std::string value;
    std::string key;
    std::string expected;  // canonical JSON of the projected member
  };
  // Counters and timestamps that cannot be used become null and do not refuse the article.
  // 9007199254740991 is 2^53 - 1, the last count kept; one more reads as null, as do fractions,
  // negatives, strings and the exponent form 1e2. The faqs and structures values are stored as
  // canonical JSON text inside a string, so {"b":1, "a":[true]} is sorted and loses its space, and
  // the expected text shows it escaped once more.
  const std::vector<Case> cases = {
      {"views", "9007199254740991", "views", "9007199254740991"},
      {"views", "9007199254740992", "views", "null"},
      {"views", "12.5", "views", "null"},
      {"views", "-1", "views", "null"},
      {"views", R"("12")", "views", "null"},
      {"views", "", "views", "null"},
      {"like", "1e2", "likeCount", "null"},
      {"created_at", "\"" + std::string(8193, 'c') + "\"", "createdAt", "null"},
      {"updated_at", "5", "updatedAt", "null"},
      {"title", "null", "title", "null"},
      {"faqs", R"("[1]")", "faqsJson", R"("\"[1]\"")"},
      {"structures", R"({"b":1, "a":[true]})", "structuresJson", R"("{\"a\":[true],\"b\":1}")"},
  };
  for (const Case& c : cases) {
    const auto record = normalize_blog_article_answer(answer_with(with_member(article_fixture(), c.member, c.value)),
                                                      "7", "42");
    // The value is cut to 20 characters because one case holds a string of 8193, which would flood
    // the failure message.
    ASSERT_TRUE(record) << c.member << " " << c.value.substr(0, 20);
    EXPECT_EQ(json::write_canonical(*record->find("article")->find(c.key)), c.expected) << c.member;
  }
  // 4194304 bytes is 4 * 1024 * 1024, the longest body accepted. The second call adds a single b
  // before the closing quote and must be refused, so an oversized body is an error, unlike an
  // oversized timestamp.
  const std::string body(4194304, 'b');
  EXPECT_TRUE(normalize_blog_article_answer(answer_with(with_member(article_fixture(), "body", "\"" + body + "\"")),
                                            "7", "42"));
  EXPECT_FALSE(normalize_blog_article_answer(
      answer_with(with_member(article_fixture(), "body", "\"" + body + "b\"")), "7", "42"));
}

// ---------------------------------------------------------------- category answer

json::Value category_answer(std::string_view member, std::string_view value) {
  // Holds the members needed for acceptance plus position, which must not reach the record. The
  // icon and the timestamps are left out, so removing icon with an empty value gives back this
  // base unchanged.
  json::Value category = parsed(R"({"id":3,"shop_id":"7","category":"News","description":"All news","star":false,
                               "position":1})");
  category = with_member(std::move(category), member, value);
  return json::Value(json::Object{{"success", json::Value(true)}, {"category", std::move(category)}});
}

TEST(BlogCategoryAnswerTest, KeepsTheDeclaredMembers) {
  // Without an expected category id, the id from the answer is accepted as it comes; with one, as
  // in the update below, the two have to match.
  const auto record = normalize_blog_category_answer(category_answer("icon", R"("i.png")"), "7", std::nullopt);
  ASSERT_TRUE(record);
  EXPECT_EQ(json::write_canonical(*record),
            R"({"category":{"category":"News","description":"All news","icon":"i.png","id":"3","shop_id":"7",)"
            R"("star":false},"success":true})");
  const auto update = normalize_blog_category_answer(category_answer("created_at", "null"), "7", "3");
  ASSERT_TRUE(update);
  EXPECT_EQ(json::write_canonical(*update->find("category")->find("created_at")), "null");
  // Optional members keep the difference between null and absent: created_at was sent as null and
  // stays null, while icon was not sent and gets no entry.
  EXPECT_EQ(update->find("category")->find("icon"), nullptr);
}

TEST(BlogCategoryAnswerTest, ChecksEachMember) {
  struct Case {
    std::string name;
    std::string member;
    std::string value;
    bool accepted;
  };
  // The name cap counts bytes, not characters. The repeated character takes two bytes in UTF-8, so
  // 512 of them make 1024 bytes and pass, while 513 make 1026 and fail. A description may be null
  // or contain a line break, but not be missing; a name may be empty, but not null or broken over
  // lines. The id of 19 digits is refused although it would fit a signed 64-bit integer.
  const std::vector<Case> cases = {
      {"description missing", "description", "", false},
      {"description null", "description", "null", true},
      {"description with line break", "description", R"("a\nb")", true},
      {"description over cap", "description", "\"" + std::string(8193, 'd') + "\"", false},
      {"name of 1024 characters", "category", "\"" + std::string(1024, 'n') + "\"", true},
      {"name of 1024 bytes", "category", "\"" + repeat("\xC3\xA9", 512) + "\"", true},
      {"name over 1024 bytes", "category", "\"" + repeat("\xC3\xA9", 513) + "\"", false},
      {"name of 1025 characters", "category", "\"" + std::string(1025, 'n') + "\"", false},
      {"name with line break", "category", R"("a\nb")", false},
      {"name null", "category", "null", false},
      {"empty name", "category", R"("")", true},
      {"star text", "star", R"("true")", false},
      {"icon 16384 bytes", "icon", "\"" + std::string(16384, 'i') + "\"", true},
      {"icon 16385 bytes", "icon", "\"" + std::string(16385, 'i') + "\"", false},
      {"created_at 65 bytes", "created_at", "\"" + std::string(65, '1') + "\"", false},
      {"updated_at number", "updated_at", "5", false},
      {"id with 19 digits", "id", "1234567890123456789", false},
      {"id leading zero", "id", R"("03")", false},
      {"shop of another", "shop_id", "8", false},
      {"shop missing", "shop_id", "", false},
  };
  for (const Case& c : cases) {
    const auto record = normalize_blog_category_answer(category_answer(c.member, c.value), "7", std::nullopt);
    EXPECT_EQ(record.has_value(), c.accepted) << c.name;
  }
  // The answer carries id 3, so an update of category 4 must not accept it.
  EXPECT_FALSE(normalize_blog_category_answer(category_answer("icon", ""), "7", "4"));
  EXPECT_FALSE(normalize_blog_category_answer(parsed(R"({"success":1,"category":{}})"), "7", std::nullopt));
  // The category itself is the accepted base here, which leaves the false success flag as the sole
  // reason to refuse.
  json::Value failed = category_answer("icon", "");
  failed.as_object().set("success", json::Value(false));
  EXPECT_FALSE(normalize_blog_category_answer(failed, "7", std::nullopt));
}

// ---------------------------------------------------------------- tags answer

TEST(BlogTagsAnswerTest, EchoesTheRequestWhenTheTagsMatchInOrder) {
  const BlogTagsReplaceRequest request{"7", "42", {"b", "a"}};
  // Unknown members beside tags are ignored.
  const auto record = normalize_blog_tags_answer(parsed(R"({"tags":["b","a"],"other":1})"), request);
  ASSERT_TRUE(record);
  EXPECT_EQ(json::write_canonical(*record), R"({"articleId":"42","submittedTags":["b","a"]})");

  // The same tags in another order count as a mismatch, and so do a shorter list, a longer one
  // that starts with the right tags, and a list with a non-string entry.
  for (const std::string_view answer :
       {R"({"tags":["a","b"]})", R"({"tags":["b"]})", R"({"tags":["b","a","c"]})", R"({"tags":["b",1]})",
        R"({"tags":null})", R"([])"}) {
    EXPECT_FALSE(normalize_blog_tags_answer(parsed(answer), request)) << answer;
  }
  // Clearing all tags is a valid replacement: an empty request is confirmed by an empty list,
  // while the null above confirms nothing.
  EXPECT_TRUE(normalize_blog_tags_answer(parsed(R"({"tags":[]})"), BlogTagsReplaceRequest{"7", "42", {}}));
}

// ---------------------------------------------------------------- authors

constexpr std::string_view kUser =
    R"({"id":9,"name":"Ada","email":null,"verified":true,"profile":{"id":1,"user_id":"9","name":"Ada L."}})";

TEST(BlogAuthorUserTest, ReadsTheUser) {
  // The user id is the number 9 and the profile's user_id the string "9"; they must be compared as
  // the same id, not as JSON values of different types.
  const auto record = normalize_blog_author_user(parsed(kUser));
  ASSERT_TRUE(record);
  EXPECT_EQ(json::write_canonical(*record),
            R"({"email":null,"id":"9","isVerified":true,"name":"Ada","profileName":"Ada L."})");
  // A null profile means there is no profile name. Removing the member is a different matter and
  // is refused in the next test.
  const auto no_profile = normalize_blog_author_user(with_member(parsed(kUser), "profile", "null"));
  ASSERT_TRUE(no_profile);
  EXPECT_TRUE(no_profile->find("profileName")->is_null());
}

TEST(BlogAuthorUserTest, RefusesIncompleteUsers) {
  // The email may be null but has to be present. A profile must belong to the same user, so
  // user_id 8 under user 9 refuses the whole user and does not just drop the profile name.
  const std::vector<std::pair<std::string, json::Value>> cases = {
      {"email missing", with_member(parsed(kUser), "email", "")},
      {"name missing", with_member(parsed(kUser), "name", "")},
      {"profile missing", with_member(parsed(kUser), "profile", "")},
      {"verified text", with_member(parsed(kUser), "verified", R"("true")")},
      {"id zero", with_member(parsed(kUser), "id", "0")},
      {"email over cap", with_member(parsed(kUser), "email", "\"" + std::string(1025, 'e') + "\"")},
      {"name with control", with_member(parsed(kUser), "name", R"("a\tb")")},
      {"profile of another user", with_member(parsed(kUser), "profile", R"({"id":1,"user_id":8,"name":"x"})")},
      {"profile without name", with_member(parsed(kUser), "profile", R"({"id":1,"user_id":9})")},
      {"profile not object", with_member(parsed(kUser), "profile", "[]")},
      {"not an object", parsed("[]")},
  };
  for (const auto& [name, user] : cases) {
    const auto record = normalize_blog_author_user(user);
    ASSERT_FALSE(record) << name;
    EXPECT_EQ(record.error(), ApiErrorCode::InvalidResponse) << name;
  }
}

json::Value author_answer(std::string_view article_member, std::string_view value) {
  json::Value article = parsed(R"({"id":42,"user_id":9,"updated_at":"2024-01-02"})");
  article.as_object().set("user", parsed(kUser));
  // The replacement comes after the user is set, so a case can replace the user as well. In the
  // reverse order the default user would overwrite it.
  article = with_member(std::move(article), article_member, value);
  return json::Value(json::Object{{"success", json::Value(true)}, {"article", std::move(article)}});
}

TEST(BlogAuthorAnswerTest, ConfirmsTheRequestedAuthor) {
  // The fields are shop, article and author; the last two are optional in the type but needed for
  // this confirmation.
  const BlogAuthorRequest request{"7", "42", "9"};
  const auto record = normalize_blog_author_answer(author_answer("updated_at", "null"), request);
  ASSERT_TRUE(record);
  EXPECT_EQ(json::write_canonical(*record),
            R"({"articleId":"42","author":{"email":null,"id":"9","isVerified":true,"name":"Ada",)"
            R"("profileName":"Ada L."},"authorId":"9","updatedAt":null})");

  struct Case {
    std::string name;
    json::Value answer;
    BlogAuthorRequest request;
  };
  // The author is named twice in an answer, by the article's user_id and by the embedded user, and
  // both must be the requested 9; two cases break one of them at a time. The two cases with an
  // incomplete request use the answer accepted above, so the refusal comes from the request alone.
  const std::vector<Case> cases = {
      {"other article", author_answer("id", "43"), request},
      {"other author", author_answer("user_id", "8"), request},
      {"user is not the author", author_answer("user", R"({"id":8,"name":null,"email":null,"verified":false,
                                                          "profile":null})"),
       request},
      {"updated_at missing", author_answer("updated_at", ""), request},
      {"updated_at over cap", author_answer("updated_at", "\"" + std::string(129, 'u') + "\""), request},
      {"request without article", author_answer("updated_at", "null"), BlogAuthorRequest{"7", std::nullopt, "9"}},
      {"request without user", author_answer("updated_at", "null"), BlogAuthorRequest{"7", "42", std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(normalize_blog_author_answer(c.answer, c.request)) << c.name;
  }
  // Takes the accepted answer again and turns only its success flag to false.
  json::Value failed = author_answer("updated_at", "null");
  failed.as_object().set("success", json::Value(false));
  EXPECT_FALSE(normalize_blog_author_answer(failed, request));
}

std::string user_with_id(int id) {
  // Builds a user with null in place of name, email and profile, which is still acceptable. The id
  // is then the one thing that can make such a user fail.
  return R"({"id":)" + std::to_string(id) + R"(,"name":null,"email":null,"verified":false,"profile":null})";
}

TEST(EligibleAuthorsTest, KeepsOrderAndRefusesRepeatsAndOverflow) {
  // The ids run 5 then 3, so a result sorted in ascending order would be noticed.
  const json::Value two = parsed(R"({"users":[)" + user_with_id(5) + "," + user_with_id(3) + "]}");
  const auto record = normalize_eligible_authors(two, 30);
  ASSERT_TRUE(record);
  const json::Array& users = record->find("users")->as_array();
  // Must be an ASSERT: the lines below index into the array and would read past its end if it were
  // shorter.
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].find("id")->as_string(), "5");
  EXPECT_EQ(users[1].find("id")->as_string(), "3");

  EXPECT_FALSE(normalize_eligible_authors(parsed(R"({"users":[)" + user_with_id(5) + "," + user_with_id(5) + "]}"), 30));
  // Two users against a limit of 1 are refused, not cut down to the first one; a limit of 2 is
  // just enough.
  EXPECT_FALSE(normalize_eligible_authors(two, 1));
  EXPECT_TRUE(normalize_eligible_authors(two, 2));
  // The limit is checked too: 31 and 0 are refused even with no users to return, while 30 is
  // accepted above.
  EXPECT_FALSE(normalize_eligible_authors(parsed(R"({"users":[]})"), 31));
  EXPECT_FALSE(normalize_eligible_authors(parsed(R"({"users":[]})"), 0));
  EXPECT_FALSE(normalize_eligible_authors(parsed(R"({"users":{}})"), 30));
  // One unusable user, here with id 0, refuses the entire list and is not skipped.
  EXPECT_FALSE(normalize_eligible_authors(parsed(R"({"users":[)" + user_with_id(0) + "]}"), 30));
}

// ASCII letters, digits, underscore and hyphen are the characters shown to pass, and an empty text
// has nothing foreign in it. Dots count as foreign, so both a.png and .. are flagged, as are both
// kinds of slash, spaces and non-ASCII bytes.
TEST(BlogRecordsTest, ForeignPathCharacters) {
  EXPECT_FALSE(has_foreign_path_char(""));
  EXPECT_FALSE(has_foreign_path_char("abc_XYZ-019"));
  for (const std::string_view text : {"a.png", "a/b", "a b", "..", "\xC3\xA9", "a\\b"}) {
    EXPECT_TRUE(has_foreign_path_char(text)) << text;
  }
}

}  // namespace
}  // namespace qv::api
