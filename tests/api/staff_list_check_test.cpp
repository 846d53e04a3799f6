/*
 * Feeds check_staff_list parsed JSON pages together with request parameters and query settings,
 * and looks at whether it hands the page back or reports an error code. The shared constants hold
 * one acceptable request and answer, and the table tests bend one side while the other stays good,
 * so a refused row points at a single rule. The request is judged before the answer, which is why
 * the error code tells which of the two was at fault.
 */
#include "api/staff_list_check.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;

const sync::TextMap kParams{{"shop_id", "17"}};
const sync::TextMap kQuery{{"offset", "0"}, {"limit", "100"}, {"sortBy", "id"}, {"sortDesc", "false"}};
// The first entry names shop 17, the same as kParams, and the second names no shop, so this
// accepted page covers both forms.
constexpr std::string_view kPage = R"({"staff":[{"id":1,"user_id":5,"shop_id":17},{"id":2,"user_id":6}],
                                      "total":2,"staff_count":2})";

// Takes the map by value, so the shared constants stay as they are. An existing key is
// overwritten: with(kQuery, "limit", "101") replaces the "100".
sync::TextMap with(sync::TextMap map, std::string key, std::string value) {
  map[std::move(key)] = std::move(value);
  return map;
}

sync::TextMap without(sync::TextMap map, std::string_view key) {
  map.erase(std::string(key));
  return map;
}

TEST(StaffListCheckTest, PassesAPageThroughUnchanged) {
  const json::Value page = parsed(kPage);
  const auto checked = check_staff_list(page, kParams, kQuery);
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, page);
}

TEST(StaffListCheckTest, RequestMustAskForOnePageInIdOrder) {
  struct Case {
    std::string name;
    sync::TextMap params;
    sync::TextMap query;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"pending true", kParams, with(kQuery, "pending", "true"), true},
      {"pending false", kParams, with(kQuery, "pending", "false"), true},
      {"limit 101", kParams, with(kQuery, "limit", "101"), false},
      {"limit 0", kParams, with(kQuery, "limit", "0"), false},
      {"offset 5001", kParams, with(kQuery, "offset", "5001"), false},
      {"offset negative", kParams, with(kQuery, "offset", "-1"), false},
      {"offset empty", kParams, with(kQuery, "offset", ""), false},
      {"sortDesc true", kParams, with(kQuery, "sortDesc", "true"), false},
      {"sortBy email", kParams, with(kQuery, "sortBy", "email"), false},
      {"pending yes", kParams, with(kQuery, "pending", "yes"), false},
      {"unknown key", kParams, with(kQuery, "search", "ada"), false},
      {"no offset", kParams, without(kQuery, "offset"), false},
      {"no limit", kParams, without(kQuery, "limit"), false},
      {"no sortBy", kParams, without(kQuery, "sortBy"), false},
      {"no sortDesc", kParams, without(kQuery, "sortDesc"), false},
      {"no params", {}, kQuery, false},
      {"extra param", with(kParams, "user_id", "1"), kQuery, false},
      {"shop zero", {{"shop_id", "0"}}, kQuery, false},
      {"shop leading zero", {{"shop_id", "017"}}, kQuery, false},
      {"shop blank", {{"shop_id", " 17"}}, kQuery, false},
  };
  // Each row gets the same good page, so a refusal can come only from the params or the query. The
  // two pending rows show that this key is optional and takes true or false, while "yes" is
  // refused.
  for (const Case& c : cases) {
    const auto checked = check_staff_list(parsed(kPage), c.params, c.query);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.name;
  }
  // Offset 5000 is the last one accepted, as 5001 is refused above. An empty list fits there
  // because 5000 plus no entries does not exceed the total of 5000.
  const json::Value last = parsed(R"({"staff":[],"total":5000,"staff_count":null})");
  EXPECT_TRUE(check_staff_list(last, kParams, with(kQuery, "offset", "5000")));
  // Request faults are reported as such, before the answer is looked at.
  EXPECT_EQ(check_staff_list(parsed("null"), kParams, with(kQuery, "limit", "101")).error(), ApiErrorCode::InvalidRequest);
  EXPECT_EQ(check_staff_list(parsed("null"), {{"shop_id", "0"}}, kQuery).error(), ApiErrorCode::InvalidRequest);
  // A limit of 1 is a proper request, but kPage holds two entries, so the blame falls on the
  // answer.
  EXPECT_EQ(check_staff_list(parsed(kPage), kParams, with(kQuery, "limit", "1")).error(), ApiErrorCode::InvalidResponse);
}

TEST(StaffListCheckTest, AnswerMustBeAPageOfThisShop) {
  struct Case {
    std::string name;
    std::string answer;
    sync::TextMap query;
    bool accepted;
  };
  // With offset 100 and one entry the total must be at least 101. The table has 101 accepted and
  // 100 refused.
  const sync::TextMap second_page = with(kQuery, "offset", "100");
  const std::vector<Case> cases = {
      {"empty list", R"({"staff":[],"total":0,"staff_count":null})", kQuery, true},
      {"self only", R"({"staff":[{"id":3,"user_id":5}],"total":1,"staff_count":null})", kQuery, true},
      {"largest counts", R"({"staff":[],"total":5000,"staff_count":5000})", kQuery, true},
      {"later page", R"({"staff":[{"id":101}],"total":101,"staff_count":101})", second_page, true},
      {"total below offset plus entries", R"({"staff":[{"id":101}],"total":100,"staff_count":1})", second_page,
       false},
      {"total 5001", R"({"staff":[],"total":5001,"staff_count":1})", kQuery, false},
      {"total text", R"({"staff":[],"total":"0","staff_count":1})", kQuery, false},
      {"total fraction", R"({"staff":[],"total":1.0,"staff_count":1})", kQuery, false},
      {"total negative", R"({"staff":[],"total":-1,"staff_count":1})", kQuery, false},
      {"no total", R"({"staff":[],"staff_count":1})", kQuery, false},
      {"staff_count absent", R"({"staff":[],"total":0})", kQuery, false},
      {"staff_count 5001", R"({"staff":[],"total":0,"staff_count":5001})", kQuery, false},
      {"staff_count text", R"({"staff":[],"total":0,"staff_count":"1"})", kQuery, false},
      {"staff not array", R"({"staff":{},"total":0,"staff_count":1})", kQuery, false},
      {"not an object", R"([])", kQuery, false},
      {"entry of another shop", R"({"staff":[{"id":1,"shop_id":18}],"total":1,"staff_count":1})", kQuery, false},
      {"entry without id", R"({"staff":[{"user_id":1}],"total":1,"staff_count":1})", kQuery, false},
      {"entry not an object", R"({"staff":[7],"total":1,"staff_count":1})", kQuery, false},
      // Field-level faults leave the entry usable.
      {"odd fields", R"({"staff":[{"id":1,"user_id":"x","name":7,"override":[1]}],"total":1,"staff_count":1})",
       kQuery, true},
  };
  for (const Case& c : cases) {
    const auto checked = check_staff_list(parsed(c.answer), kParams, c.query);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.name;
    // The requests in this table are all acceptable, so each refusal has to be blamed on the
    // answer.
    if (!checked) {
      EXPECT_EQ(checked.error(), ApiErrorCode::InvalidResponse) << c.name;
    }
  }
}

TEST(StaffListCheckTest, LimitBoundsTheEntries) {
  std::string staff;
  // Puts a comma before each entry but the first, giving {"id":1},{"id":2},{"id":3}.
  for (int i = 1; i <= 3; ++i) staff += (i > 1 ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + "}";
  const json::Value page = parsed(R"({"staff":[)" + staff + R"(],"total":3,"staff_count":3})");
  // Three entries may fill a limit of 3 exactly. The same page is one entry too long for a limit
  // of 2.
  EXPECT_TRUE(check_staff_list(page, kParams, with(kQuery, "limit", "3")));
  EXPECT_FALSE(check_staff_list(page, kParams, with(kQuery, "limit", "2")));
}

}  // namespace
}  // namespace qv::api
