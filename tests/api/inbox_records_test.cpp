/*
 * Feeds sample platform answers through the inbox checks and compares the complete result.
 * check_inbox_cache_read validates a cached list or detail and drops unknown top-level members;
 * map_inbox_answer gives the refresher a JSON value and the page ready-made text, and reduces a
 * change to its identity. Faults in the parameters come back as InvalidRequest and faults in the
 * answer as InvalidResponse. The builders for comments, contacts and lists supply answers that fit
 * kShop.
 */
#include "api/inbox_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;

// Shop 42 must agree with the shop_id inside ContactJson, or the contacts would be refused as
// another shop's.
const sync::TextMap kShop{{"shop_id", "42"}};

// The extra member x tells the two outputs apart: a cache read keeps it inside the item, a page
// record leaves it out.
std::string CommentJson(int id) {
  return R"({"id":)" + std::to_string(id) + R"(,"article_id":3,"body":"b","reviewed":true,"x":1})";
}

// secret plays the same part as x in CommentJson: the refresher receives it, the page text must
// not contain it.
std::string ContactJson(int id) {
  return R"({"id":)" + std::to_string(id) +
         R"(,"shop_id":42,"waiting":false,"closed":false,"messages":[],"secret":"s"})";
}

// {"<key>":[n items],"total":<total>}
std::string ListAnswer(std::string_view key, int count, std::string_view total,
                       std::string (*item)(int)) {
  // total is pasted in as raw JSON, which lets a case pass 1.5, null or a quoted "3". Items get
  // the ids 1 to count, and a count of 0 gives an empty array.
  std::string text = "{\"";
  text += key;
  text += "\":[";
  for (int i = 1; i <= count; ++i) {
    if (i > 1) text += ",";
    text += item(i);
  }
  text += "],\"total\":";
  text += total;
  text += "}";
  return text;
}

// Turns each outcome into text so that a single comparison also covers refusals: an error shows
// its number and the wrong alternative a fixed phrase, neither of which can equal the expected
// page JSON.
std::string PageJson(const std::expected<FamilyAnswer, ApiErrorCode>& answer) {
  if (!answer) return "<error " + std::to_string(static_cast<int>(answer.error())) + ">";
  const auto* page = std::get_if<PageAnswer>(&*answer);
  return page ? page->json : "<not a page answer>";
}

TEST(InboxCacheReadTest, ListKeepsItemsAndDropsTheRest) {
  // meta goes, but the comment keeps its x: trimming stops at the top level. Both sides are
  // compared as parsed values, not as text.
  const auto checked = check_inbox_cache_read(
      parsed(R"({"comments":[)" + CommentJson(1) + R"(],"total":5,"meta":{"page":1}})"),
      "customers.comment.list", kShop);
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, parsed(R"({"comments":[)" + CommentJson(1) + R"(],"total":5})"));
}

TEST(InboxCacheReadTest, ListBounds) {
  struct Case {
    std::string operation;
    std::string answer;
    bool accepted;
  };
  // Comments stop at 200 items and contacts at 100; the rows just over the limit carry a total of
  // 1000 so that the length alone is wrong. total must be a whole number from the item count up to
  // 9007199254740991, which is 2^53 - 1: two items with a total of 1 fail.
  const std::vector<Case> cases = {
      {"customers.comment.list", ListAnswer("comments", 200, "9007199254740991", CommentJson), true},
      {"customers.comment.list", ListAnswer("comments", 201, "1000", CommentJson), false},
      {"customers.contact.list", ListAnswer("contacts", 100, "100", ContactJson), true},
      {"customers.contact.list", ListAnswer("contacts", 101, "1000", ContactJson), false},
      {"customers.comment.list", ListAnswer("comments", 2, "1", CommentJson), false},
      {"customers.comment.list", ListAnswer("comments", 0, "-1", CommentJson), false},
      {"customers.comment.list", ListAnswer("comments", 0, "1.5", CommentJson), false},
      {"customers.comment.list", ListAnswer("comments", 0, "\"3\"", CommentJson), false},
      {"customers.comment.list", ListAnswer("comments", 0, "9007199254740992", CommentJson), false},
      {"customers.comment.list", ListAnswer("comments", 0, "null", CommentJson), false},
      {"customers.comment.list", ListAnswer("contacts", 0, "0", ContactJson), false},
      {"customers.comment.list", R"({"comments":{},"total":0})", false},
      {"customers.comment.list", R"([])", false},
      {"customers.comment.list", R"({"comments":[{"id":1}],"total":1})", false},
      // A contact of another shop.
      {"customers.contact.list",
       R"({"contacts":[{"id":1,"shop_id":43,"waiting":false,"closed":false,"messages":[]}],"total":1})",
       false},
  };
  for (const Case& c : cases) {
    const auto checked = check_inbox_cache_read(parsed(c.answer), c.operation, kShop);
    // The text is cut because a list of 200 items would bury the message.
    EXPECT_EQ(checked.has_value(), c.accepted) << c.answer.substr(0, 80);
    if (!checked) {
      EXPECT_EQ(checked.error(), ApiErrorCode::InvalidResponse);
    }
  }
}

TEST(InboxCacheReadTest, RequestFaults) {
  // A sound list answer, so the first two refusals can come from shop_id alone.
  const json::Value answer = parsed(R"({"comments":[],"total":0})");
  EXPECT_EQ(check_inbox_cache_read(answer, "customers.comment.list", {}).error(),
            ApiErrorCode::InvalidRequest);
  EXPECT_EQ(check_inbox_cache_read(answer, "customers.comment.list", {{"shop_id", "042"}}).error(),
            ApiErrorCode::InvalidRequest);
  // reply is an inbox operation but no cached read, hence a fault of the request.
  EXPECT_EQ(check_inbox_cache_read(answer, "customers.comment.reply", kShop).error(),
            ApiErrorCode::InvalidRequest);
  // kShop has no comment_id, and detail needs one to compare with the answer.
  EXPECT_EQ(check_inbox_cache_read(parsed(R"({"comment":{}})"), "customers.comment.detail", kShop).error(),
            ApiErrorCode::InvalidRequest);
}

TEST(InboxCacheReadTest, OversizedAnswerIsRefused) {
  json::Object big;
  big.set("comments", json::Array{});
  big.set("total", json::Value(0));
  // The padding alone reaches the limit, so the members around it push the answer over. An unknown
  // member would be dropped from the result, hence its size must count before trimming.
  big.set("padding", json::Value(std::string(kMaxInboxAnswerBytes, 'p')));
  const auto checked = check_inbox_cache_read(json::Value(std::move(big)), "customers.comment.list", kShop);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), ApiErrorCode::InvalidResponse);
}

TEST(InboxCacheReadTest, DetailMustBeTheRequestedComment) {
  const sync::TextMap params{{"shop_id", "42"}, {"comment_id", "9"}};
  // The parts point at one another: article_id 3 is the article's id, its parent 7 is the product,
  // and the product belongs to shop 42.
  const std::string comment =
      R"({"id":9,"article_id":3,"body":"b","reviewed":true,"article":{"id":3,"parent_id":7,"parent_type":"product"},)"
      R"("product":{"id":7,"shop_id":42}})";
  const auto checked =
      check_inbox_cache_read(parsed(R"({"comment":)" + comment + R"(,"other":1})"), "customers.comment.detail", params);
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, parsed(R"({"comment":)" + comment + "}"));

  // In turn: comment 8 where 9 was asked for, a product with no article to link it, and no comment
  // at all.
  for (const std::string answer : {
           R"({"comment":{"id":8,"article_id":3,"body":"b","reviewed":true}})",
           R"({"comment":{"id":9,"article_id":3,"body":"b","reviewed":true,"product":{"id":7,"shop_id":42}}})",
           R"({"other":{}})",
       }) {
    const auto refused = check_inbox_cache_read(parsed(answer), "customers.comment.detail", params);
    ASSERT_FALSE(refused) << answer;
    EXPECT_EQ(refused.error(), ApiErrorCode::InvalidResponse);
  }
}

TEST(MapInboxAnswerTest, RefresherGetsItemsUntouchedThePageGetsRecords) {
  const std::string answer = ListAnswer("contacts", 1, "1", ContactJson);
  const auto refresher = map_inbox_answer(parsed(answer), "customers.contact.list", kShop, true);
  ASSERT_TRUE(refresher);
  const auto* raw = std::get_if<json::Value>(&*refresher);
  // get_if yields null for another alternative, so this must stop the test before raw is
  // dereferenced.
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(*raw, parsed(answer));

  const auto page = map_inbox_answer(parsed(answer), "customers.contact.list", kShop, false);
  // Ids turn into text, names into camel case, and members missing from the answer appear as null,
  // or as 0 for rate. The empty messages array gives a messageCount of 0 and no preview. Comparing
  // text fixes the member order too.
  EXPECT_EQ(PageJson(page),
            R"({"contacts":[{"id":"1","shopId":"42","userId":null,"officerId":null,"mentionId":null,)"
            R"("name":null,"email":null,"phone":null,"url":null,"category":null,"waiting":false,)"
            R"("closed":false,"rate":0,"closedAt":null,"notifyAt":null,"createdAt":null,)"
            R"("updatedAt":null,"messageCount":0,"lastMessagePreview":null,"lastMessageAt":null}],)"
            R"("total":1})");
}

TEST(MapInboxAnswerTest, PageCommentReads) {
  const auto list = map_inbox_answer(parsed(ListAnswer("comments", 1, "7", CommentJson)),
                                     "customers.comment.list", kShop, false);
  EXPECT_EQ(PageJson(list),
            R"({"comments":[{"id":"1","articleId":"3","userId":null,"user":null,"body":"b",)"
            R"("reply":null,"reviewed":true,"likes":0,"createdAt":null,"updatedAt":null,)"
            R"("deletedAt":null}],"total":7})");

  // The article has an id and nothing else, so its remaining members are null. It names no parent,
  // the product is null, and contextComplete is still true.
  const auto detail = map_inbox_answer(
      parsed(R"({"comment":{"id":9,"article_id":3,"body":"b","reviewed":true,"article":{"id":3}}})"),
      "customers.comment.detail", {{"shop_id", "42"}, {"comment_id", "9"}}, false);
  EXPECT_EQ(PageJson(detail),
            R"({"comment":{"id":"9","articleId":"3","userId":null,"user":null,"body":"b",)"
            R"("reply":null,"reviewed":true,"likes":0,"createdAt":null,"updatedAt":null,)"
            R"("deletedAt":null,"article":{"id":"3","title":null,"image":null,"parentId":null,)"
            R"("parentType":null,"slug":null},"product":null,"contextComplete":true}})");
}

TEST(MapInboxAnswerTest, ChangesAnswerOnlyTheIdentity) {
  struct Case {
    std::string operation;
    // Name of the parameter that carries the requested id, 15 in each case.
    std::string id_key;
    std::string answer;
    std::string page;  // empty: InvalidResponse
  };
  // A comment change needs success to be the boolean true; contact changes pass without it, close
  // even with false, and their page text leaves it out. The id must be 15, as a number or as text,
  // so 16 is refused. review does not accept it at the top level, where delete finds it. A shop_id
  // sent back must be 42: 43 and "042" fail. The secret body does not reach the page.
  const std::vector<Case> cases = {
      {"customers.comment.reply", "comment_id", R"({"success":true,"comment":{"id":15,"body":"secret"}})",
       R"({"success":true,"id":"15"})"},
      {"customers.comment.reply", "comment_id", R"({"comment":{"id":15}})", ""},
      {"customers.comment.reply", "comment_id", R"({"success":false,"comment":{"id":15}})", ""},
      {"customers.comment.reply", "comment_id", R"({"success":"true","comment":{"id":15}})", ""},
      {"customers.comment.review", "comment_id", R"({"success":true,"comment":{"id":16}})", ""},
      {"customers.comment.review", "comment_id", R"({"success":true,"id":15})", ""},
      {"customers.comment.delete", "comment_id", R"({"success":true,"id":"15"})",
       R"({"success":true,"id":"15"})"},
      {"customers.comment.restore", "comment_id",
       R"({"success":true,"comment":{"id":15,"shop_id":"42"}})", R"({"success":true,"id":"15"})"},
      {"customers.comment.restore", "comment_id",
       R"({"success":true,"comment":{"id":15,"shop_id":43}})", ""},
      {"customers.comment.restore", "comment_id",
       R"({"success":true,"comment":{"id":15,"shop_id":"042"}})", ""},
      {"customers.contact.reply", "contact_id", R"({"contact":{"id":15,"shop_id":42}})", R"({"id":"15"})"},
      {"customers.contact.close", "contact_id", R"({"contact":{"id":"15"},"success":false})",
       R"({"id":"15"})"},
      {"customers.contact.delete", "contact_id", R"({"id":15})", R"({"id":"15"})"},
      {"customers.contact.delete", "contact_id", R"(true)", ""},
  };
  for (const Case& c : cases) {
    const auto mapped =
        map_inbox_answer(parsed(c.answer), c.operation, {{"shop_id", "42"}, {c.id_key, "15"}}, false);
    if (c.page.empty()) {
      ASSERT_FALSE(mapped) << c.operation << " " << c.answer;
      EXPECT_EQ(mapped.error(), ApiErrorCode::InvalidResponse) << c.answer;
    } else {
      // No check for success is needed first, as PageJson turns a refusal into text that cannot
      // match.
      EXPECT_EQ(PageJson(mapped), c.page) << c.operation << " " << c.answer;
    }
  }
}

TEST(MapInboxAnswerTest, RequestFaults) {
  // This answer suits a reply to comment 15, as the last call shows, so the refusals stem from the
  // parameters or the operation.
  const json::Value answer = parsed(R"({"success":true,"comment":{"id":15}})");
  EXPECT_EQ(map_inbox_answer(answer, "customers.comment.reply", {{"shop_id", "42"}}, false).error(),
            ApiErrorCode::InvalidRequest);
  EXPECT_EQ(map_inbox_answer(answer, "customers.comment.reply", {{"comment_id", "15"}}, false).error(),
            ApiErrorCode::InvalidRequest);
  // An operation outside the inbox is an error here, while inbox_target_from_params reports it as
  // success with an empty target.
  EXPECT_EQ(map_inbox_answer(answer, "shop.role.list", kShop, false).error(), ApiErrorCode::InvalidRequest);
  // A change is mapped the same way whoever runs it.
  EXPECT_EQ(PageJson(map_inbox_answer(answer, "customers.comment.reply",
                                      {{"shop_id", "42"}, {"comment_id", "15"}}, true)),
            R"({"success":true,"id":"15"})");
}

// One rule for ids, two error codes: a bad id in the parameters is a fault of the request, one in
// an answer a fault of the response. json_member_id takes the number 12 and hands back text, and
// it refuses a value that is not an object.
TEST(InboxHelpersTest, IdsFromParamsAndAnswers) {
  EXPECT_EQ(params_positive_id({{"a", "12"}}, "a").value(), "12");
  EXPECT_EQ(params_positive_id({{"a", "012"}}, "a").error(), ApiErrorCode::InvalidRequest);
  EXPECT_EQ(params_positive_id({}, "a").error(), ApiErrorCode::InvalidRequest);
  EXPECT_EQ(json_member_id(parsed(R"({"id":12})")).value(), "12");
  EXPECT_EQ(json_member_id(parsed(R"({"id":"0"})")).error(), ApiErrorCode::InvalidResponse);
  EXPECT_EQ(json_member_id(parsed("12")).error(), ApiErrorCode::InvalidResponse);
}

}  // namespace
}  // namespace qv::api
