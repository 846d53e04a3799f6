// The customer reviews end to end: the built driver mirrors shop 101's
// reviews from the fake platform (tests/fixtures/customer_records.py), lists
// them and reads one review's avatar attribution from the sealed mirror,
// then runs the review writes through api_execute and api_upload with the
// guards the application installs. A write the mirror backs reaches the
// fake; one it does not back, or one made against a stale view of the
// mirror, is refused before anything is sent (the fake's counters stay as
// they were).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "catalog_fixture.h"
#include "core/json.h"

namespace qv::test {
namespace {

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

// A 1x1 PNG.
constexpr std::string_view kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

std::string review_update(std::string_view review, std::string_view customer) {
  return R"({"operation":"customers.review.update","expectedAccountId":"42","params":{"shop_id":"101",)"
         R"("review_id":")" +
         std::string(review) + R"("},"body":{"expected_account_id":"42","customer_id":")" + std::string(customer) +
         R"(","reply":"Thank you!"}})";
}

std::string avatar_upload(std::string_view review, std::string_view revision, std::string_view fingerprint) {
  return R"({"request":{"operation":"customers.review.avatar.replace","expectedAccountId":"42",)"
         R"("params":{"shop_id":"101","review_id":")" +
         std::string(review) + R"(","reviews_revision":")" + std::string(revision) +
         R"(","source_fingerprint":")" + std::string(fingerprint) + R"("},"fileName":"face.png","contentBase64":")" +
         std::string(kPng) + "\"}}";
}

class ReviewsEndToEnd : public CatalogDriverTest {
 protected:
  void SetUp() override {
    CatalogDriverTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"customers":true})")
                  .status,
              200);
    sign_in_and_bootstrap("backoffice:reviews:write");
    ASSERT_NE(sync_shop(next_id_++), "<none>") << driver_->stderr_text();
  }

  json::Value avatar(std::string_view review) {
    return command(next_id_++, "local_review_avatar",
                   R"({"expectedAccountId":"42","shopId":"101","reviewId":")" + std::string(review) + "\"}");
  }

  json::Value upload(const std::string& args) {
    const int id = next_id_++;
    driver_->call(id, "api_upload", args);
    const auto answer = driver_->answer(id);
    EXPECT_TRUE(answer) << driver_->stderr_text();
    return answer ? *answer : json::Value();
  }

  int next_id_ = 10;
};

TEST_F(ReviewsEndToEnd, TheListAndTheAvatarAttributionAreReadFromTheSealedMirror) {
  const json::Value page =
      command(next_id_++, "local_customer_reviews", R"({"expectedAccountId":"42","shopId":"101","limit":200})");
  const json::Value* items = page.find("ok") ? page.find("ok")->find("items") : nullptr;
  ASSERT_TRUE(items && items->is_array()) << json::write_canonical(page);
  // Everything live is either answered or counted.
  EXPECT_EQ(std::stoul(text_at(page, {"ok", "total"})),
            items->as_array().size() + std::stoul(text_at(page, {"ok", "unopened"})));
  EXPECT_GE(items->as_array().size(), 24u);
  const std::string listed = json::write_canonical(page);
  // Review 5 of the fixture, member by member, as the platform sent it.
  EXPECT_NE(listed.find(R"({"body":"Great tea, arrived on time. Order 5005.\nWould buy again.",)"
                        R"("createdAt":"2024-06-06T08:00:00Z","customerId":"40005","customerIdKnown":true,)"
                        R"("id":"61005","image":"reviews/5.webp","isApproved":false,"rating":1,)"
                        R"("reviewerAvatar":"https://avatars.example/r/5.png","reviewerName":"Reviewer Knuth 2005",)"
                        R"("reviewerNameKnown":true,"sentiment":"Negative","source":"facebook",)"
                        R"("updatedAt":"2024-06-08T08:00:00Z","userId":"880005"})"),
            std::string::npos)
      << listed;
  // The review the platform deleted is neither listed nor counted.
  EXPECT_EQ(listed.find(R"("id":"69001")"), std::string::npos);
  EXPECT_EQ(listed.find("reviewer.5105@"), std::string::npos) << "a member the list does not answer";

  const json::Value attributed = avatar("61005");
  EXPECT_EQ(text_at(attributed, {"ok", "complete"}), "true") << json::write_canonical(attributed);
  EXPECT_EQ(text_at(attributed, {"ok", "canReplace"}), "true");
  EXPECT_EQ(text_at(attributed, {"ok", "blockReason"}), "null");
  EXPECT_EQ(text_at(attributed, {"ok", "reviewerName"}), "Reviewer Knuth 2005");
  EXPECT_EQ(text_at(attributed, {"ok", "customerId"}), "40005");
  EXPECT_EQ(text_at(attributed, {"ok", "reviewsRevision"}).substr(0, 5), "sync_");
  EXPECT_EQ(text_at(attributed, {"ok", "sourceFingerprint"}).size(), 64u);

  const json::Value missing = avatar("99999");
  EXPECT_EQ(text_at(missing, {"ok", "blockReason"}), "source_unavailable") << json::write_canonical(missing);
  EXPECT_EQ(text_at(missing, {"ok", "canReplace"}), "null");
  EXPECT_EQ(text_at(avatar("061005"), {"error", "code"}), "sync_invalid_request");
}

TEST_F(ReviewsEndToEnd, ReviewWritesGoOutOnlyWhenTheMirrorBacksThem) {
  const json::Value refused = execute(next_id_++, review_update("99999", "40005"));
  EXPECT_EQ(text_at(refused, {"error", "code"}), "api_invalid_request") << json::write_canonical(refused);
  EXPECT_EQ(counter("/api/call"), 0);

  const json::Value updated = execute(next_id_++, review_update("61005", "40005"));
  EXPECT_EQ(text_at(updated, {"ok", "result", "reply"}), "Thank you!") << json::write_canonical(updated);
  EXPECT_EQ(counter("/api/call"), 1);
  // A review given to another customer: 40010, whose id came as the JSON
  // string "40010", is held by the mirror all the same.
  const json::Value text_id = execute(next_id_++, review_update("61007", "40010"));
  EXPECT_EQ(text_at(text_id, {"ok", "result", "reply"}), "Thank you!") << json::write_canonical(text_id);
  ASSERT_EQ(counter("/api/call"), 2);

  const json::Value seen = avatar("61005");
  const std::string revision = text_at(seen, {"ok", "reviewsRevision"});
  const std::string fingerprint = text_at(seen, {"ok", "sourceFingerprint"});
  ASSERT_EQ(fingerprint.size(), 64u) << json::write_canonical(seen);

  // A view of the mirror that is not the current one sends nothing.
  std::string stale = fingerprint;
  stale[0] = stale[0] == '0' ? '1' : '0';
  const json::Value stale_answer = upload(avatar_upload("61005", revision, stale));
  EXPECT_EQ(stale_answer.find("ok"), nullptr) << json::write_canonical(stale_answer);
  EXPECT_EQ(text_at(stale_answer, {"error", "code"}), "api_invalid_response");
  EXPECT_EQ(counter("/api/upload"), 0);

  const json::Value replaced = upload(avatar_upload("61005", revision, fingerprint));
  EXPECT_EQ(text_at(replaced, {"ok", "result", "acknowledged"}), "true") << json::write_canonical(replaced);
  EXPECT_EQ(text_at(replaced, {"ok", "result", "avatarReference"}), "shops_101_reviews_61005.png");
  EXPECT_EQ(text_at(replaced, {"ok", "method"}), "POST");
  EXPECT_EQ(counter("/api/upload"), 1);

  // The fake received the reviewer the mirror holds with the avatar.
  const auto uploads = json::parse(control("/__test/uploads").body);
  ASSERT_TRUE(uploads);
  const std::string sent = json::write_canonical(*uploads);
  EXPECT_NE(sent.find(R"("path":"/shops/101/reviews/61005")"), std::string::npos) << sent;
  // "40005" and "Reviewer Knuth 2005" as hexadecimal bytes.
  EXPECT_NE(sent.find(R"("data_hex":"3430303035")"), std::string::npos) << sent;
  EXPECT_NE(sent.find(R"("data_hex":"5265766965776572204b6e7574682032303035")"), std::string::npos) << sent;
}

}  // namespace
}  // namespace qv::test
