// The review list read back from the sealed canonical mirror: the rules one
// stored review must pass to be answered, and the page around them (total,
// unopened count, order, bounds and the prologue's refusals).

#include "domains/customers/review_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "../content/sealed_mirror_fixture.h"
#include "core/json.h"
#include "domains/customers/review_document.h"
#include "support/json_reading.h"

namespace qv::customers {
namespace {

// The fixture is built with this pair, and list() asks for it unless told otherwise. The page test
// also spells both values out in its expected text, so they have to change together.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";

// Base record of the tests: it is answered as it stands, so a case that changes one member shows
// the effect of that member alone. Its ids mix numbers and text, and the answer gives all of them
// as text. The value of reviewer_email is the marker the page test searches for to prove that this
// member stays out of the answer.
constexpr std::string_view kReview = R"({
  "id": 61001, "shop_id": "77", "source": "google", "body": "Great tea.", "rating": 4,
  "sentiment": "Positive", "reviewer_name": "Ada L.", "customer_id": "40001", "user_id": 880001,
  "reviewer_avatar": "https://avatars.example/r/1.png", "image": null, "is_approved": true,
  "created_at": "2024-06-01T08:00:00Z", "updated_at": "2024-06-03T08:00:00Z", "deleted_at": null,
  "reviewer_email": "not answered"})";

// kReview with `members` set (JSON members text) and `removed` left out.
std::string review_with(std::string_view members, std::string_view removed = {}) {
  auto value = json::parse(kReview);
  EXPECT_TRUE(value);
  // Removal comes before setting, so a member named in both arguments ends up set.
  if (!removed.empty()) value->as_object().erase(removed);
  if (!members.empty()) {
    // The braces make an object of the caller's bare member text, so one call can change several
    // members at once, such as the id and the shop.
    auto extra = json::parse("{" + std::string(members) + "}");
    EXPECT_TRUE(extra) << members;
    if (extra) {
      for (const auto& [name, member] : extra->as_object()) value->as_object().set(name, member);
    }
  }
  return json::write_canonical(*value);
}

std::string item_json(const CustomerReviewItem& item) {
  json::Writer out;
  write_customer_review_item(out, item);
  return out.take();
}

TEST(ReviewDocumentTest, EachMemberRuleDecidesWhetherTheReviewIsAnswered) {
  // The cap is inclusive: a body of exactly kReviewBodyCap bytes is read, and one byte more makes
  // the review unreadable.
  const std::string body_at_cap(kReviewBodyCap, 'b');
  const std::string body_past_cap(kReviewBodyCap + 1, 'b');
  // Ratings must be whole numbers from 0 to 255, or null. An id may be a number or text, but 0,
  // 007, empty and missing ids are refused. A shop that is named must match, as 77 or "77", while
  // an absent or null one passes. For the reviewer's name and the customer id, null is a known
  // empty value and absence an unknown one, which the Known flags keep apart. The deleted case
  // also carries a rating of 900: Skipped shows that deletion is decided ahead of the rating rule.
  const struct {
    std::string why;
    std::string record;
    ReviewReadOutcome outcome;
    std::string_view fragment;  // in the answered item, when read
  } cases[] = {
      {"the whole review", std::string(kReview), ReviewReadOutcome::Read,
       R"("rating":4,"sentiment":"Positive","reviewerName":"Ada L.","reviewerNameKnown":true,)"
       R"("customerId":"40001","customerIdKnown":true,"userId":"880001")"},
      {"rating 0", review_with(R"("rating": 0)"), ReviewReadOutcome::Read, R"("rating":0,)"},
      {"rating 255", review_with(R"("rating": 255)"), ReviewReadOutcome::Read, R"("rating":255,)"},
      {"rating null", review_with(R"("rating": null)"), ReviewReadOutcome::Read, R"("rating":null,)"},
      {"rating 4.5", review_with(R"("rating": 4.5)"), ReviewReadOutcome::Unreadable, ""},
      {"rating -1", review_with(R"("rating": -1)"), ReviewReadOutcome::Unreadable, ""},
      {"rating 256", review_with(R"("rating": 256)"), ReviewReadOutcome::Unreadable, ""},
      {"rating as text", review_with(R"("rating": "4")"), ReviewReadOutcome::Unreadable, ""},
      {"id as text", review_with(R"("id": "61001")"), ReviewReadOutcome::Read, R"({"id":"61001",)"},
      {"id 0", review_with(R"("id": 0)"), ReviewReadOutcome::Unreadable, ""},
      {"id 007", review_with(R"("id": "007")"), ReviewReadOutcome::Unreadable, ""},
      {"id empty", review_with(R"("id": "")"), ReviewReadOutcome::Unreadable, ""},
      {"id missing", review_with("", "id"), ReviewReadOutcome::Unreadable, ""},
      {"body at its cap", review_with(R"("body": ")" + body_at_cap + "\""), ReviewReadOutcome::Read, ""},
      {"body of 65,537 bytes", review_with(R"("body": ")" + body_past_cap + "\""), ReviewReadOutcome::Unreadable,
       ""},
      {"text kept as stored", review_with(R"("sentiment": "  odd\tone ")"), ReviewReadOutcome::Read,
       R"("sentiment":"  odd\tone ")"},
      {"another shop", review_with(R"("shop_id": "78")"), ReviewReadOutcome::Unreadable, ""},
      {"shop as a number", review_with(R"("shop_id": 77)"), ReviewReadOutcome::Read, ""},
      {"no shop member", review_with("", "shop_id"), ReviewReadOutcome::Read, ""},
      {"shop null", review_with(R"("shop_id": null)"), ReviewReadOutcome::Read, ""},
      {"deleted", review_with(R"("deleted_at": "2024-06-20T00:00:00Z", "rating": 900)"), ReviewReadOutcome::Skipped,
       ""},
      {"reviewer name null", review_with(R"("reviewer_name": null)"), ReviewReadOutcome::Read,
       R"("reviewerName":null,"reviewerNameKnown":true,)"},
      {"reviewer name absent", review_with("", "reviewer_name"), ReviewReadOutcome::Read,
       R"("reviewerName":null,"reviewerNameKnown":false,)"},
      {"customer absent", review_with("", "customer_id"), ReviewReadOutcome::Read,
       R"("customerId":null,"customerIdKnown":false,)"},
      {"customer null", review_with(R"("customer_id": null)"), ReviewReadOutcome::Read,
       R"("customerId":null,"customerIdKnown":true,)"},
      {"customer 0", review_with(R"("customer_id": "0")"), ReviewReadOutcome::Unreadable, ""},
      {"user as a decimal", review_with(R"("user_id": 1.5)"), ReviewReadOutcome::Unreadable, ""},
      {"approval as text", review_with(R"("is_approved": "yes")"), ReviewReadOutcome::Unreadable, ""},
      {"source as a number", review_with(R"("source": 5)"), ReviewReadOutcome::Unreadable, ""},
      {"time past 64 bytes", review_with(R"("created_at": ")" + std::string(65, '2') + "\""),
       ReviewReadOutcome::Unreadable, ""},
      {"not an object", "[1]", ReviewReadOutcome::Unreadable, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto value = json::parse(c.record);
    ASSERT_TRUE(value);
    const ReviewReading reading = read_review_value(*value, kShop);
    EXPECT_EQ(reading.outcome, c.outcome);
    if (reading.outcome == ReviewReadOutcome::Read && !c.fragment.empty()) {
      EXPECT_NE(item_json(reading.item).find(c.fragment), std::string::npos) << item_json(reading.item);
    }
  }
}

class ReviewListTest : public test::SealedMirrorTest {
 protected:
  ReviewListTest() : SealedMirrorTest("review-list-test-namespace", kAccount, kShop) {}

  // Built anew for each call, with location_ read through the lambda when it is asked for, so a
  // test can change the fixture between two reads.
  CustomerReadServices services() { return {*auth_, shared_, [this] { return location_; }, keyring_}; }

  // With limit and offset unset, the read's own defaults of 100 and 0 apply. A refusal comes back
  // as text that starts with error:, which no page does, so tests can compare pages and refusals
  // in the same way.
  std::string list(std::optional<std::uint32_t> limit = std::nullopt, std::optional<std::uint32_t> offset = {},
                   std::string_view account = kAccount, std::string_view shop = kShop) {
    sync::LocalPageRequest request;
    request.expected_account_id = std::string(account);
    request.shop_id = std::string(shop);
    request.limit = limit;
    request.offset = offset;
    auto answer = local_customer_reviews(services(), request);
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  void updated_at(std::string_view id, std::string_view when) {
    // Only the column changes. The sealed record keeps its own updated_at, so the two can differ.
    auto key = storage::canonical_record_key_for_id("reviews", id);
    ASSERT_TRUE(key);
    test::run_sql(db(), "UPDATE canonical_sync_records SET remote_updated_at = ?1 WHERE record_key = ?2", when, *key);
  }

  static std::string ids(const std::string& page) {
    const auto parsed = json::parse(page);
    // Text that is no page, such as an error code, is returned unchanged, so a failed comparison
    // shows the refusal itself.
    if (!parsed || !parsed->find("items")) return page;
    std::string out;
    for (const json::Value& item : parsed->find("items")->as_array()) {
      if (!out.empty()) out += ",";
      out += item.find("id")->as_string();
    }
    return out;
  }
};

// Seven rows are stored. The tombstone is left out of the total, which gives 6. The review of shop
// 78 and the one sealed for shop 78 make unopened 2, and the deleted one counts in the total
// alone: 6 is 3 items, 2 unopened and 1 deleted.
TEST_F(ReviewListTest, APageCountsWhatItCannotAnswerAndOrdersByUpdateThenKey) {
  store_record("reviews", "61001", kReview);
  store_record("reviews", "61002", review_with(R"("id": 61002)"));
  store_record("reviews", "61003", review_with(R"("id": 61003)"));
  store_record("reviews", "61004", review_with(R"("id": 61004, "shop_id": "78")"));                // another shop
  store_record("reviews", "61005", review_with(R"("id": 61005, "deleted_at": "2024-06-20")"));     // deleted
  store_record("reviews", "61006", review_with(R"("id": 61006)"), {.sealed_for_shop = "78"});    // does not open
  store_record("reviews", "61007", review_with(R"("id": 61007)"), {.tombstone = 1});             // gone
  // The sealed records all carry the same updated_at, so the order can only come from this column:
  // the two of 5 June precede the one of 3 June.
  updated_at("61001", "2024-06-03T08:00:00.000Z");
  updated_at("61002", "2024-06-05T08:00:00.000Z");
  updated_at("61003", "2024-06-05T08:00:00.000Z");

  const std::string page = list();
  const auto parsed = json::parse(page);
  ASSERT_TRUE(parsed) << page;
  EXPECT_EQ(test::text_at(*parsed, {"total"}), "6");
  EXPECT_EQ(test::text_at(*parsed, {"unopened"}), "2");
  EXPECT_EQ(test::text_at(*parsed, {"limit"}), "100");
  EXPECT_EQ(test::text_at(*parsed, {"offset"}), "0");
  // 61002 and 61003 share their update time: their record keys decide.
  const std::string key2 = *storage::canonical_record_key_for_id("reviews", "61002");
  const std::string key3 = *storage::canonical_record_key_for_id("reviews", "61003");
  // Among equal times the keys ascend. A key need not sort the way its id does, so the expected
  // order is worked out from the keys.
  EXPECT_EQ(ids(page), key2 < key3 ? "61002,61003,61001" : "61003,61002,61001");
  // Comparing the item as text fixes the names and order of its members as well as their values.
  // The times are the record's own and not the column's, which has milliseconds.
  EXPECT_NE(page.find(R"({"id":"61001","source":"google","body":"Great tea.","rating":4,"sentiment":"Positive",)"
                      R"("reviewerName":"Ada L.","reviewerNameKnown":true,"customerId":"40001",)"
                      R"("customerIdKnown":true,"userId":"880001","reviewerAvatar":"https://avatars.example/r/1.png",)"
                      R"("image":null,"isApproved":true,"createdAt":"2024-06-01T08:00:00Z",)"
                      R"("updatedAt":"2024-06-03T08:00:00Z"})"),
            std::string::npos)
      << page;
  EXPECT_TRUE(page.starts_with(R"({"accountId":"4242","shopId":"77","total":6,"limit":100,"offset":0,)"
                               R"("unopened":2,"items":[)"))
      << page;
  EXPECT_EQ(page.find("not answered"), std::string::npos);
}

TEST_F(ReviewListTest, BoundsAndOffsetsShapeThePage) {
  store_record("reviews", "61001", kReview);
  store_record("reviews", "61002", review_with(R"("id": 61002)"));
  // Limits run from 1 to 200. The neighbours on both sides are refused and not clamped, while 1
  // and 200 themselves are used below.
  EXPECT_EQ(list(0), "error:sync_invalid_request");
  EXPECT_EQ(list(201), "error:sync_invalid_request");
  // Both share their update time, so the second by record key is the second page.
  const bool first_is_61001 = *storage::canonical_record_key_for_id("reviews", "61001") <
                              *storage::canonical_record_key_for_id("reviews", "61002");
  EXPECT_EQ(ids(list(1, 1)), first_is_61001 ? "61002" : "61001");
  // An offset past the end is no error: the page is empty and still reports the full total of 2.
  const std::string beyond = list(200, 50);
  EXPECT_NE(beyond.find(R"("total":2,"limit":200,"offset":50,"unopened":0,"items":[])"), std::string::npos) << beyond;
}

TEST_F(ReviewListTest, AKeyThatCannotBeLoadedLeavesEveryRecordUnopened) {
  store_record("reviews", "61001", kReview);
  store_record("reviews", "61002", review_with(R"("id": 61002)"));
  // Without its key the read still succeeds, with both rows counted as unopened. The fault is
  // lifted straight after the call, ahead of the check.
  key_state_->fail_all(true);
  const std::string page = list();
  key_state_->fail_all(false);
  EXPECT_NE(page.find(R"("total":2,"limit":100,"offset":0,"unopened":2,"items":[])"), std::string::npos) << page;
}

TEST_F(ReviewListTest, ThePrologueRefusesWithItsCodes) {
  store_record("reviews", "61001", kReview);
  EXPECT_EQ(list(std::nullopt, {}, "5151"), "error:sync_authentication_changed");
  EXPECT_EQ(list(std::nullopt, {}, kAccount, "7/7"), "error:sync_invalid_shop");
  EXPECT_EQ(list(std::nullopt, {}, kAccount, "78"), "error:sync_shop_not_available");
  // The checkpoint's error code becomes the answer to a request that is otherwise valid. The row
  // goes in last because it would refuse later reads of this shop as well.
  test::run_sql(db(),
                "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                " VALUES (?1, ?2, 'reviews', 'sync_forbidden')",
                kAccount, kShop);
  EXPECT_EQ(list(), "error:sync_forbidden");
}

}  // namespace
}  // namespace qv::customers
