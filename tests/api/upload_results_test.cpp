// Image upload results: what the platform's answer must say about the shop,
// record and stored file before the page is told the upload succeeded.

#include "api/image_upload_results.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;

// A path must be the exact prefix, a stem that is not empty, and one known image extension in
// either case. Stems of letters, digits, "-" and "_" pass, while a space, slash or extra dot is
// refused.
TEST(UploadResultObjectPath, PrefixStemAndImageExtension) {
  struct Case {
    std::string path;
    bool accepted;
  };
  // The prefix ties a path to one shop and one collection, so rows for shop 7 or for articles fail
  // even though the rest is well formed.
  const std::string prefix = "shops_42_blog-categories_";
  // The last two rows test the length limit, which counts the whole path: prefix, stem and the
  // four characters of ".png" add up to 16,384 and pass, and one more "a" makes 16,385 and fails.
  const Case cases[] = {
      {prefix + "a1.PNG", true},
      {prefix + "a-b_C9.jpeg", true},
      {prefix + "x.svg", true},
      {prefix + ".png", false},
      {prefix + "a b.png", false},
      {prefix + "a1.png.gz", false},
      {prefix + "a1", false},
      {prefix + "a1.bmp", false},
      {prefix + "a/1.png", false},
      {prefix + "a..png", false},
      {"shops_7_blog-categories_a1.png", false},
      {"shops_42_articles_a1.png", false},
      {prefix + std::string(16'384 - prefix.size() - 4, 'a') + ".png", true},
      {prefix + std::string(16'384 - prefix.size() - 3, 'a') + ".png", false},
  };
  for (const Case& c : cases) {
    // The path is cut to 60 characters in the message because two rows are over 16,000 long.
    EXPECT_EQ(is_image_object_path(c.path, prefix, 16'384), c.accepted) << c.path.substr(0, 60);
  }
}

// The result is rebuilt from checked members and not copied, so the extra "size" and "x" do not
// reach the page.
TEST(UploadResultProfileImage, OneCheckedTarget) {
  const auto mapped =
      map_upload_result("shop.profile.image.upload",
                        parsed(R"({"success":true,"files":[{"path":"p/1.png","url":"https://cdn/p/1.png","size":3}],"x":1})"));
  ASSERT_TRUE(mapped.has_value());
  // Canonical writing puts "files" before "success", so the comparison does not depend on the
  // order in the answer.
  EXPECT_EQ(json::write_canonical(*mapped), R"({"files":[{"path":"p/1.png","url":"https://cdn/p/1.png"}],"success":true})");

  // Each answer breaks one rule: two files, success as a string, a control character, an empty
  // path, a missing url, or files that is no array, is empty or holds no object. In the raw
  // literal, \n is a JSON escape, so the parsed url contains a real line break.
  for (const std::string_view bad : {
           R"({"success":true,"files":[{"path":"a","url":"b"},{"path":"c","url":"d"}]})",
           R"({"success":"true","files":[{"path":"a","url":"b"}]})",
           R"({"success":true,"files":[{"path":"a","url":"https://cdn/a\nb"}]})",
           R"({"success":true,"files":[{"path":"","url":"b"}]})",
           R"({"success":true,"files":[{"path":"a"}]})",
           R"({"success":true,"files":{"path":"a","url":"b"}})",
           R"({"success":true,"files":[]})",
           R"({"success":true,"files":["a"]})",
       }) {
    EXPECT_EQ(map_upload_result("shop.profile.image.upload", parsed(bad)),
              std::unexpected(ApiErrorCode::InvalidResponse))
        << bad;
  }
  // Other catalogued uploads pass the answer through as it came.
  const json::Value answer = parsed(R"({"anything":[1,{"b":null}]})");
  // The shape checks belong to particular operations. Here even an answer without "success" or
  // "files" is returned unchanged.
  EXPECT_EQ(map_upload_result("shop.image.logo", answer), answer);
}

// The two mappers expect different shapes: an icon answer has one object in "files", an article
// answer an array with one object. Each refuses the other's shape, so the mappers cannot be
// swapped.
TEST(UploadResultBlogImages, IconAndArticleImageShapes) {
  const auto icon =
      map_category_icon_result(parsed(R"({"success":true,"files":{"path":"shops_42_blog-categories_a1.PNG"}})"), "42");
  ASSERT_TRUE(icon.has_value());
  // The upper-case extension is accepted and kept as sent, because the reference has to name the
  // stored object exactly.
  EXPECT_EQ(json::write_canonical(*icon), R"({"icon":"shops_42_blog-categories_a1.PNG","success":true})");
  EXPECT_FALSE(
      map_category_icon_result(parsed(R"({"success":true,"files":[{"path":"shops_42_blog-categories_a1.png"}]})"), "42"));
  // The shop id passed in becomes part of the expected prefix, so a path for shop 7 is refused for
  // shop 42.
  EXPECT_FALSE(map_category_icon_result(parsed(R"({"success":true,"files":{"path":"shops_7_blog-categories_a1.png"}})"),
                                        "42"));

  const auto article =
      map_article_image_result(parsed(R"({"success":true,"files":[{"path":"shops_42_articles_cover.webp"}]})"), "42");
  ASSERT_TRUE(article.has_value());
  EXPECT_EQ(json::write_canonical(*article), R"({"imageReference":"shops_42_articles_cover.webp","shopId":"42"})");
  EXPECT_FALSE(map_article_image_result(parsed(R"({"success":true,"files":{"path":"shops_42_articles_cover.webp"}})"),
                                        "42"));
  // Two valid images are refused too, since nothing would say which one is the article's.
  EXPECT_FALSE(map_article_image_result(
      parsed(R"({"success":true,"files":[{"path":"shops_42_articles_a.png"},{"path":"shops_42_articles_b.png"}]})"),
      "42"));
  // A usable path does not make up for success being false.
  EXPECT_FALSE(map_article_image_result(parsed(R"({"success":false,"files":[{"path":"shops_42_articles_a.png"}]})"),
                                        "42"));
}

TEST(UploadResultReviewAvatar, MatchesTheReviewAndItsReviewer) {
  // The anonymous target has neither reviewer name nor customer id, and the answer must then carry
  // null for both.
  const ReviewAvatarTarget anonymous{"42", "123", std::nullopt, std::nullopt};
  const ReviewAvatarTarget named{"42", "123", "Ana", "77"};
  const std::string path = "shops_42_reviews_face.jpg";
  // Wraps bare members in the review object and the outer answer. Callers pass the members without
  // braces, as both closing braces are added here.
  const auto answer = [&](std::string_view review) {
    return parsed(R"({"success":true,"review":{)" + std::string(review) + "}}");
  };
  // The id is a number and shop_id a string, and the first table row swaps the two. Both forms are
  // accepted, and the mapped reviewId is a string either way.
  const std::string base_anonymous = R"("id":123,"shop_id":"42","reviewer_name":null,"customer_id":null,"reviewer_avatar":")" + path + "\"";

  const auto mapped = map_review_avatar_result(answer(base_anonymous), anonymous);
  ASSERT_TRUE(mapped.has_value());
  EXPECT_EQ(json::write_canonical(*mapped), R"({"acknowledged":true,"avatarReference":")" + path + R"(","reviewId":"123"})");

  struct Case {
    std::string review;
    // A reference, so both targets must outlive the table, which they do as locals declared before
    // it.
    const ReviewAvatarTarget& target;
    bool accepted;
  };
  // Ids are compared as text, so "0123" does not match "123" although the numbers are equal. A
  // missing member is not the same as null, and a name or customer the target lacks is refused as
  // well. In the length rows the prefix has 17 characters and ".jpg" 4, so the first path is
  // exactly 8,192 long and passes, and the second is 8,193 and fails.
  const Case cases[] = {
      {R"("id":"123","shop_id":42,"reviewer_name":"Ana","customer_id":"77","reviewer_avatar":")" + path + "\"", named, true},
      {R"("id":"0123","shop_id":42,"reviewer_name":null,"customer_id":null,"reviewer_avatar":")" + path + "\"",
       anonymous, false},
      {R"("id":124,"shop_id":42,"reviewer_name":null,"customer_id":null,"reviewer_avatar":")" + path + "\"", anonymous,
       false},
      {R"("id":123,"shop_id":7,"reviewer_name":null,"customer_id":null,"reviewer_avatar":")" + path + "\"", anonymous,
       false},
      // The member must be there even when nobody is named.
      {R"("id":123,"shop_id":42,"customer_id":null,"reviewer_avatar":")" + path + "\"", anonymous, false},
      {R"("id":123,"shop_id":42,"reviewer_name":"Ana","customer_id":null,"reviewer_avatar":")" + path + "\"", anonymous,
       false},
      {R"("id":123,"shop_id":42,"reviewer_name":"Ana","customer_id":"78","reviewer_avatar":")" + path + "\"", named,
       false},
      {R"("id":123,"shop_id":42,"reviewer_name":"Ana","reviewer_avatar":")" + path + "\"", named, false},
      {R"("id":123,"shop_id":42,"reviewer_name":5,"customer_id":null,"reviewer_avatar":")" + path + "\"", anonymous,
       false},
      {R"("id":123,"shop_id":42,"reviewer_name":null,"customer_id":"x","reviewer_avatar":")" + path + "\"", anonymous,
       false},
      {R"("id":123,"shop_id":42,"reviewer_name":null,"customer_id":null,"reviewer_avatar":"shops_42_reviews_)" +
           std::string(8'192 - 17 - 4, 'a') + ".jpg\"",
       anonymous, true},
      {R"("id":123,"shop_id":42,"reviewer_name":null,"customer_id":null,"reviewer_avatar":"shops_42_reviews_)" +
           std::string(8'192 - 17 - 3, 'a') + ".jpg\"",
       anonymous, false},
      {R"("id":123,"shop_id":42,"reviewer_name":null,"customer_id":null,"reviewer_avatar":"shops_42_articles_a.jpg")",
       anonymous, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_review_avatar_result(answer(c.review), c.target).has_value(), c.accepted) << c.review.substr(0, 100);
  }
  // An array in place of the review object gives an error, as does an answer without "success".
  EXPECT_FALSE(map_review_avatar_result(parsed(R"({"success":true,"review":[]})"), anonymous));
  EXPECT_FALSE(map_review_avatar_result(parsed(R"({"review":{}})"), anonymous));
}

}  // namespace
}  // namespace qv::api
