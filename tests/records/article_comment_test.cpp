/*
 * Checks how the JSON of an article comment becomes a detail record and how records are written
 * back as JSON. The mapping tests build a small valid comment, splice in article and product
 * members, and pass it to map_article_comment with the expected shop and a completeness flag.
 * Contexts may be absent, but one that is malformed or contradicts the comment, its parent or the
 * shop fails the whole mapping with InvalidResponse. The writing tests compare exact text, so the
 * order of members and the explicit nulls are part of what is fixed.
 */
#include "records/article_comment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::sync {
namespace {

using test::parsed;

// A comment on article 3 with `extra` members spliced in.
json::Value Comment(std::string_view extra) {
  std::string text = R"({"id":9,"article_id":3,"body":"hi","reviewed":false})";
  if (!extra.empty()) {
    // Drops the closing brace so that more members can follow, then puts it back. With "likes":4
    // the text ends in "reviewed":false,"likes":4}. The caller passes members without a leading
    // comma, and an empty string skips this step because a trailing comma is not valid JSON.
    text.pop_back();
    text += ",";
    text += extra;
    text += "}";
  }
  return parsed(text);
}

// A fragment for Comment(), not a whole object. Its id matches the comment's article_id, and its
// parent is product 77, so a product with that id may stand beside it.
constexpr std::string_view kProductArticle =
    R"("article":{"id":3,"title":"T","parent_id":"77","parent_type":"product","slug":"s"})";

TEST(MapArticleCommentTest, ReadsBothContexts) {
  // Ids arrive here both as numbers and as strings, and both come out as strings. That is why the
  // product's 77 matches the parent_id "77".
  const auto detail = map_article_comment(
      Comment(std::string(kProductArticle) +
              R"(,"product":{"id":77,"shop_id":"42","title":"P","title_en":null,"type":"physical"})"),
      "42", true);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->comment.id, "9");
  ASSERT_TRUE(detail->article);
  // The empty third value is the image, which the input does not contain.
  EXPECT_EQ(*detail->article,
            (ArticleContext{"3", "T", std::nullopt, "77", "product", "s"}));
  ASSERT_TRUE(detail->product);
  EXPECT_EQ(*detail->product, (ProductContext{"77", "42", "P", std::nullopt, std::nullopt,
                                              std::nullopt, "physical"}));
  EXPECT_TRUE(detail->context_complete);
}

TEST(MapArticleCommentTest, ContextsAreOptional) {
  // The last argument comes back as context_complete. It is false here and true in the test above,
  // with the mapping succeeding both times.
  const auto bare = map_article_comment(Comment(R"("article":null,"product":null)"), "42", false);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->article, std::nullopt);
  EXPECT_EQ(bare->product, std::nullopt);
  EXPECT_FALSE(bare->context_complete);

  // An article of another kind of parent stands alone.
  const auto page_article =
      map_article_comment(Comment(R"("article":{"id":"3","parent_type":"page"})"), "42", true);
  ASSERT_TRUE(page_article);
  EXPECT_EQ(page_article->article->parent_type, "page");
}

TEST(MapArticleCommentTest, ContextBreaches) {
  // Valid on its own, with the shop as a number. The cases that use it are therefore refused for
  // the article beside it, or for the lack of one.
  const std::string product = R"("product":{"id":77,"shop_id":42})";
  // Each entry breaks one rule: a wrong type, a missing id, article 4 on a comment for article 3,
  // an id with a leading zero, text that is too long, or a NUL in the slug. A product is refused
  // without an article, under a parent of another type or id, or with a missing or different shop.
  const std::vector<std::string> refused = {
      R"("article":"3")",
      R"("article":{"title":"no id"})",
      R"("article":{"id":4})",
      R"("article":{"id":3,"parent_id":"077"})",
      R"("article":{"id":3,"title":")" + std::string(8193, 't') + "\"}",
      R"("article":{"id":3,"image":")" + std::string(16385, 'i') + "\"}",
      R"("article":{"id":3,"parent_type":")" + std::string(129, 'p') + "\"}",
      R"("article":{"id":3,"slug":"bad\u0000"})",
      product,  // no article at all
      R"("article":{"id":3,"parent_id":77,"parent_type":"page"},)" + product,
      R"("article":{"id":3,"parent_id":78,"parent_type":"product"},)" + product,
      std::string(kProductArticle) + R"(,"product":{"id":77,"shop_id":43})",
      std::string(kProductArticle) + R"(,"product":{"id":77})",
      std::string(kProductArticle) + R"(,"product":[])",
      std::string(kProductArticle) + R"(,"product":{"id":77,"shop_id":42,"type":")" +
          std::string(129, 'x') + "\"}",
  };
  for (const std::string& extra : refused) {
    const auto detail = map_article_comment(Comment(extra), "42", true);
    // Some entries hold thousands of filler characters, so only the start is printed.
    ASSERT_FALSE(detail.has_value()) << extra.substr(0, 80);
    EXPECT_EQ(detail.error(), SyncErrorCode::InvalidResponse);
  }
}

TEST(MapArticleCommentTest, TitleCapIsInclusive) {
  // Together with the refused title of 8193 characters, this puts the boundary exactly at 8192.
  const auto at_cap = map_article_comment(
      Comment(R"("article":{"id":3,"title":")" + std::string(8192, 't') + "\"}"), "42", true);
  EXPECT_TRUE(at_cap.has_value());
}

TEST(MapArticleCommentTest, CommentFailureComesFirst) {
  // The body is missing and no context is given, so the refusal can only come from the comment
  // itself.
  const auto detail = map_article_comment(parsed(R"({"id":9,"article_id":3,"reviewed":false})"), "42", true);
  ASSERT_FALSE(detail);
  EXPECT_EQ(detail.error(), SyncErrorCode::InvalidResponse);
}

TEST(CommentJsonTest, UserFieldByHand) {
  std::string out = "{";
  // The last argument says whether this is the first member: true writes no comma, false puts one
  // in front. The function adds just the field, so the object stays open in both expected texts.
  serialize_comment_user_field(out, std::nullopt, true);
  EXPECT_EQ(out, R"({"user":null)");

  out = R"({"id":"1")";
  serialize_comment_user_field(out, CommentUser{"5", "A \"B\"", std::nullopt, "1", false}, false);
  EXPECT_EQ(out,
            R"({"id":"1","user":{"id":"5","name":"A \"B\"","email":null,"phone":"1","verified":false})");
}

TEST(CommentJsonTest, DetailRecordInDeclaredOrder) {
  // The members are given in a different order from the output, which shows that the writer sets
  // the order. Absent values are written as null, and userId stays null although the nested user
  // has id 2.
  const auto detail = map_article_comment(
      Comment(std::string(kProductArticle) +
              R"(,"likes":4,"user":{"id":2},"product":{"id":77,"shop_id":"42"})"),
      "42", true);
  ASSERT_TRUE(detail);
  json::Writer w;
  write_comment_detail_record(w, *detail);
  EXPECT_EQ(w.text(),
            R"({"id":"9","articleId":"3","userId":null,)"
            R"("user":{"id":"2","name":null,"email":null,"phone":null,"verified":null},)"
            R"("body":"hi","reply":null,"reviewed":false,"likes":4,)"
            R"("createdAt":null,"updatedAt":null,"deletedAt":null,)"
            R"("article":{"id":"3","title":"T","image":null,"parentId":"77","parentType":"product","slug":"s"},)"
            R"("product":{"id":"77","shopId":"42","title":null,"titleEn":null,"icon":null,"slug":null,"type":null},)"
            R"("contextComplete":true})");
}

TEST(CommentJsonTest, ContactRecordLeavesMessagesOut) {
  // The message list is reduced to a count, a preview and a date taken from the last message, so
  // the messages array itself does not appear in the output.
  const auto contact = sanitize_contact_ticket(
      parsed(R"({"id":7,"shop_id":42,"waiting":true,"closed":false,"rate":3,"name":"N",
            "messages":[{"message":"m","date":"d"}]})"),
      "42");
  ASSERT_TRUE(contact);
  json::Writer w;
  write_contact_record(w, *contact);
  EXPECT_EQ(w.text(),
            R"({"id":"7","shopId":"42","userId":null,"officerId":null,"mentionId":null,)"
            R"("name":"N","email":null,"phone":null,"url":null,"category":null,)"
            R"("waiting":true,"closed":false,"rate":3,"closedAt":null,"notifyAt":null,)"
            R"("createdAt":null,"updatedAt":null,"messageCount":1,)"
            R"("lastMessagePreview":"m","lastMessageAt":"d"})");
}

}  // namespace
}  // namespace qv::sync
