/*
 * Checks the two steps an answer about review sources goes through.
 * check_review_sources_cache_read holds the raw answer against the params and query it was asked
 * with and returns it unchanged. map_review_sources_answer then builds the page text for listing,
 * reading, checking and importing. Both tell a bad request, InvalidRequest, from an answer that
 * does not fit the request, InvalidResponse. Fixed params and a fixed time let the tests compare
 * the output exactly.
 */
#include "api/review_source_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;

// The cache check is given no operation name, so these params tell it what was asked: shop_id
// alone means a list, and shop_id with source_id a single source. The third set, with
// cache_revision, belongs to checking and importing.
const sync::TextMap kListParams{{"shop_id", "12"}};
const sync::TextMap kReadParams{{"shop_id", "12"}, {"source_id", "5"}};
const sync::TextMap kActionParams{{"shop_id", "12"}, {"source_id", "5"}, {"cache_revision", "4"}};
// 2024-01-02T03:04:05.678Z
constexpr time::Instant kNow{1704164645, 678'000'000};

// Gives the full set of four paging keys the list requires; only offset and limit vary between
// cases.
sync::TextMap Paging(std::string offset, std::string limit) {
  return {{"offset", std::move(offset)}, {"limit", std::move(limit)}, {"sortBy", "id"}, {"sortDesc", "false"}};
}

// {"sources":[count sources with ids first_id..],"total":total}
std::string SourcesAnswer(int count, std::string_view total, int first_id = 1) {
  std::string text = R"({"sources":[)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    // The ids count upwards, so the sources of one answer are distinct, and shop 12 matches the
    // params above.
    text += R"({"id":)" + std::to_string(first_id + i) + R"(,"shop_id":12,"source":"google"})";
  }
  text += R"(],"total":)";
  // The total is inserted as raw JSON, so a case can supply a number, a quoted "0", -0 or 0.0.
  text += total;
  text += "}";
  return text;
}

// Turns a failure into text such as "<error N>", so a refusal can be compared in the same way as a
// page.
std::string Text(const std::expected<PageAnswer, ApiErrorCode>& answer) {
  if (!answer) return "<error " + std::to_string(static_cast<int>(answer.error())) + ">";
  return answer->json;
}

// The page must hold exactly the sources that are left, up to the limit. With total 200, offset
// 190 and limit 20 that is 10, so 9 and 11 are both refused. An offset equal to the total gives an
// empty page, a total below it is a contradiction, and a total above 1000 is refused. The total
// must be a plain JSON integer, while the offset in the query may carry a plus sign.
TEST(ReviewSourcesCacheReadTest, ListPageMustMatchTheQuery) {
  struct Case {
    int count;
    std::string total;
    std::string offset;
    std::string limit;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {10, "200", "190", "20", true},
      {11, "200", "190", "20", false},
      {9, "200", "190", "20", false},
      {20, "200", "0", "20", true},
      {0, "0", "0", "200", true},
      {0, "10", "10", "200", true},
      {0, "9", "10", "200", false},  // total below the offset
      {200, "1000", "+0", "200", true},
      {200, "1001", "0", "200", false},
      {0, "-0", "0", "200", false},
      {0, "\"0\"", "0", "200", false},
      {0, "0.0", "0", "200", false},
  };
  for (const Case& c : cases) {
    const json::Value answer = parsed(SourcesAnswer(c.count, c.total));
    const auto checked = check_review_sources_cache_read(answer, kListParams, Paging(c.offset, c.limit));
    EXPECT_EQ(checked.has_value(), c.accepted) << c.count << " " << c.total << " " << c.offset;
    if (checked) {
      EXPECT_EQ(*checked, answer);
    } else {
      EXPECT_EQ(checked.error(), ApiErrorCode::InvalidResponse);
    }
  }
  // A source of another shop spoils the page.
  const auto foreign = check_review_sources_cache_read(
      parsed(R"({"sources":[{"id":1,"shop_id":13}],"total":1})"), kListParams, Paging("0", "20"));
  // Stops the test here on a wrong acceptance, since the next line reads an error that would not
  // exist.
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), ApiErrorCode::InvalidResponse);
}

// The answer is a valid empty list in every case, so the refusal has to come from the request. A
// list needs its paging, a read must not have any, ids are positive without leading zeros, and
// cache_revision does not belong in a cache read, with or without a source_id.
TEST(ReviewSourcesCacheReadTest, RequestShapes) {
  const json::Value list = parsed(SourcesAnswer(0, "0"));
  struct Case {
    sync::TextMap params;
    sync::TextMap query;
  };
  const std::vector<Case> refused = {
      {{}, Paging("0", "20")},
      {{{"shop_id", "012"}}, Paging("0", "20")},
      {kListParams, {}},
      {kListParams, Paging("0", "201")},
      {kListParams, Paging("1001", "20")},
      {{{"shop_id", "12"}, {"cache_revision", "3"}}, {}},
      {kReadParams, Paging("0", "20")},
      {{{"shop_id", "12"}, {"source_id", "0"}}, {}},
      {kActionParams, {}},
  };
  for (const Case& c : refused) {
    const auto checked = check_review_sources_cache_read(list, c.params, c.query);
    ASSERT_FALSE(checked) << c.params.size() << " " << c.query.size();
    EXPECT_EQ(checked.error(), ApiErrorCode::InvalidRequest);
  }
}

// The id matches whether it is sent as text or as a number. Members that are not checked, such as
// meta and the odd count, come back untouched, because this step only compares. Another source,
// another shop or a list in place of the source is refused.
TEST(ReviewSourcesCacheReadTest, ReadNeedsTheRequestedSource) {
  const json::Value good = parsed(R"({"source":{"id":"5","shop_id":12,"count":"x"},"meta":1})");
  const auto checked = check_review_sources_cache_read(good, kReadParams, {});
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, good);
  for (const std::string answer : {R"({"source":{"id":6,"shop_id":12}})", R"({"source":{"id":5,"shop_id":1}})",
                                   R"({"sources":[]})"}) {
    const auto refused = check_review_sources_cache_read(parsed(answer), kReadParams, {});
    ASSERT_FALSE(refused) << answer;
    EXPECT_EQ(refused.error(), ApiErrorCode::InvalidResponse);
  }
}

// Mapping rewrites the source: id and count become text, the error text is replaced by "present",
// and the secret and shop_id are left out. An absent field does not appear itself but is marked
// "missing" in fieldStates, so a count of 0 stays distinct from an unknown one.
TEST(MapReviewSourcesTest, ListAndRead) {
  const auto list = map_review_sources_answer(
      parsed(R"({"sources":[{"id":3,"shop_id":"12","count":0,"error":"bad token","secret":"x"}],"total":1})"),
      "reviews.sources.list", kListParams, "acc", std::nullopt, kNow);
  EXPECT_EQ(Text(list),
            R"({"sources":[{"id":"3","count":"0","error":"present","fieldStates":{"count":"known",)"
            R"("createdAt":"missing","error":"known","expireAt":"missing","provider":"missing",)"
            R"("syncedAt":"missing","syncing":"missing","updatedAt":"missing"}}],"total":1})");

  const auto read = map_review_sources_answer(parsed(R"({"source":{"id":5,"shop_id":12,"syncing":true}})"),
                                              "reviews.sources.read", kReadParams, "acc", std::nullopt, kNow);
  EXPECT_EQ(Text(read),
            R"({"source":{"id":"5","syncing":true,"fieldStates":{"count":"missing",)"
            R"("createdAt":"missing","error":"missing","expireAt":"missing","provider":"missing",)"
            R"("syncedAt":"missing","syncing":"known","updatedAt":"missing"}}})");
  // The expected text is made from the error code itself, so the test does not depend on its
  // number.
  EXPECT_EQ(Text(map_review_sources_answer(parsed(R"({"source":{"id":6,"shop_id":12}})"), "reviews.sources.read",
                                           kReadParams, "acc", std::nullopt, kNow)),
            Text(std::unexpected(ApiErrorCode::InvalidResponse)));
}

// No query is passed here, so the page size is not checked against an offset. What remains are the
// bounds: at most 200 sources, a total of at most 1000, and never more sources than the total
// says.
TEST(MapReviewSourcesTest, PageListBounds) {
  struct Case {
    int count;
    std::string total;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {200, "1000", true}, {201, "1000", false}, {0, "1001", false},
      {3, "2", false},     {0, "0", true},       {0, "\"1\"", false},
  };
  for (const Case& c : cases) {
    const auto mapped = map_review_sources_answer(parsed(SourcesAnswer(c.count, c.total)), "reviews.sources.list",
                                                  kListParams, "acc", std::nullopt, kNow);
    EXPECT_EQ(mapped.has_value(), c.accepted) << c.count << " " << c.total;
    if (!mapped) {
      EXPECT_EQ(mapped.error(), ApiErrorCode::InvalidResponse);
    }
  }
}

// The provider decides which array is read, google_reviews or fb_reviews, and an absent or unknown
// provider is refused. For Google hasMore is null even when a next page is given. For Facebook,
// null means paging was absent or null, false means paging without a next value, and true means
// there is one.
TEST(MapReviewSourcesTest, CheckAnswers) {
  struct Case {
    std::optional<std::string_view> provider;
    std::string answer;
    std::string has_more;  // empty: InvalidResponse
    // The default lets the rows without reviews leave the count out.
    std::string count = "0";
  };
  const std::vector<Case> cases = {
      {"google", R"({"google_reviews":[{},{}],"paging":{"next":"x"}})", "null", "2"},
      {"google", R"({"fb_reviews":[]})", ""},
      {"facebook", R"({"fb_reviews":[1]})", "null", "1"},
      {"facebook", R"({"fb_reviews":[],"paging":null})", "null"},
      {"facebook", R"({"fb_reviews":[],"paging":{}})", "false"},
      {"facebook", R"({"fb_reviews":[],"paging":{"next":null}})", "false"},
      {"facebook", R"({"fb_reviews":[],"paging":{"next":"cursor"}})", "true"},
      {"facebook", R"({"fb_reviews":[],"paging":"next"})", ""},
      {"facebook", R"({"fb_reviews":{}})", ""},
      {std::nullopt, R"({"google_reviews":[]})", ""},
      {"yelp", R"({"google_reviews":[]})", ""},
  };
  for (const Case& c : cases) {
    const auto mapped =
        map_review_sources_answer(parsed(c.answer), "reviews.sources.check", kActionParams, "acc-1", c.provider, kNow);
    // This has to come before the provider is dereferenced below: the row without a provider is a
    // refused one and leaves the loop here.
    if (c.has_more.empty()) {
      ASSERT_FALSE(mapped) << c.answer;
      EXPECT_EQ(mapped.error(), ApiErrorCode::InvalidResponse) << c.answer;
      continue;
    }
    // sourceRevision is the cache_revision of the params, and checkedAt is the fixed time down to
    // the millisecond.
    EXPECT_EQ(Text(mapped), R"({"accountId":"acc-1","shopId":"12","sourceId":"5","provider":")" +
                                std::string(*c.provider) +
                                R"(","sourceRevision":"4","checkedAt":"2024-01-02T03:04:05.678Z",)"
                                R"("returnedCount":")" +
                                c.count + R"(","hasMore":)" + c.has_more + "}")
        << c.answer;
  }
}

// Each round adds "0,", so the text ends in a comma after the last allowed review.
TEST(MapReviewSourcesTest, CheckReviewLimit) {
  std::string reviews = R"({"google_reviews":[)";
  for (std::size_t i = 0; i < kMaxCheckedReviews; ++i) reviews += "0,";
  std::string at_limit = reviews;
  // Replaces the last comma, which leaves exactly the allowed number. With a limit of 2, "0,0,"
  // becomes "0,0]".
  at_limit.back() = ']';
  at_limit += "}";
  EXPECT_TRUE(map_review_sources_answer(parsed(at_limit), "reviews.sources.check", kActionParams, "a", "google", kNow));
  // Keeps the comma and adds one more element, "0,0,0]" in the same example, which is one over the
  // limit.
  reviews += "0]}";
  EXPECT_FALSE(map_review_sources_answer(parsed(reviews), "reviews.sources.check", kActionParams, "a", "google", kNow));
}

// Success has to be present and boolean, but its value does not matter: false is acknowledged too,
// while 1 is refused. What counts is that the returned source is the one in the params.
TEST(MapReviewSourcesTest, ImportAcknowledgesWhateverSuccessSays) {
  const auto imported = map_review_sources_answer(parsed(R"({"success":false,"source":{"id":5,"shop_id":12}})"),
                                                  "reviews.sources.import", kActionParams, "a", "google", kNow);
  EXPECT_EQ(Text(imported), R"({"acknowledged":true,"sourceId":"5"})");
  for (const std::string answer : {R"({"source":{"id":5,"shop_id":12}})",
                                   R"({"success":1,"source":{"id":5,"shop_id":12}})",
                                   R"({"success":true,"source":{"id":7,"shop_id":12}})",
                                   R"({"success":true})"}) {
    const auto refused =
        map_review_sources_answer(parsed(answer), "reviews.sources.import", kActionParams, "a", "google", kNow);
    ASSERT_FALSE(refused) << answer;
    EXPECT_EQ(refused.error(), ApiErrorCode::InvalidResponse);
  }
}

// The answer is a valid list, so only the request can be at fault: no shop, a check without
// cache_revision, or an operation that is not about review sources.
TEST(MapReviewSourcesTest, RequestFaults) {
  const json::Value answer = parsed(SourcesAnswer(0, "0"));
  EXPECT_EQ(map_review_sources_answer(answer, "reviews.sources.list", {}, "a", std::nullopt, kNow).error(),
            ApiErrorCode::InvalidRequest);
  EXPECT_EQ(map_review_sources_answer(answer, "reviews.sources.check", kReadParams, "a", "google", kNow).error(),
            ApiErrorCode::InvalidRequest);
  EXPECT_EQ(map_review_sources_answer(answer, "shop.role.list", kListParams, "a", std::nullopt, kNow).error(),
            ApiErrorCode::InvalidRequest);
}

}  // namespace
}  // namespace qv::api
