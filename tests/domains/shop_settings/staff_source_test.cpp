// The staff list's page rules, the check of a whole stored source and the
// self-only check, as tables of page sequences.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "domains/shop_settings/staff_source.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;

// A text that does not parse records a failure but yields a default Value, so the case tables can
// still be built and the other cases still run.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// `shop_id` is written as the number 17, while the checks below are given the shop as the text
// "17"; entries built here therefore also rely on the two forms matching.
std::string entry(std::uint64_t id, std::uint64_t user) {
  return "{\"id\":" + std::to_string(id) + ",\"shop_id\":17,\"user_id\":" + std::to_string(user) + "}";
}

// A page of entries `first`, `first + 1`, ... (`count` of them, users equal
// to ids) with this total and staff count text.
json::Value page(std::uint64_t first, std::uint64_t count, std::uint64_t total, std::string_view staff_count) {
  // `staff_count` goes in unquoted, so a caller can pass "150", "null" or "1.0" and get exactly
  // that JSON token. For example page(101, 50, 150, "null") holds ids 101 to 150 and a null count.
  std::string text = "{\"staff\":[";
  for (std::uint64_t i = 0; i < count; ++i) text += (i ? "," : "") + entry(first + i, first + i);
  return parsed(text + "],\"total\":" + std::to_string(total) + ",\"staff_count\":" + std::string(staff_count) + "}");
}

// `rest` holds the members after the list, without a leading comma. Cases use it to leave out
// `staff_count` or to give `total` the wrong type, which page() cannot do.
json::Value raw_page(std::string_view staff, std::string_view rest) {
  return parsed("{\"staff\":[" + std::string(staff) + "]," + std::string(rest) + "}");
}

// Folds the three possible results into one word, so that a whole sequence of pages can be
// compared as a list of strings.
std::string outcome(const std::expected<bool, SyncErrorCode>& result) {
  if (!result) return std::string(sync::sync_error_code_name(result.error()));
  return *result ? "done" : "more";
}

struct PageCase {
  const char* name;
  bool pending;
  std::vector<json::Value> pages;
  // A refusal ends the sequence, so a refusal code can only be the last entry.
  std::vector<std::string> outcomes;  // after each page
};

TEST(StaffPages, EachListFollowsThePageRules) {
  // Every refusal here carries this same code, so a row proves its rule only if its pages break
  // nothing else. "ids 5 9 9", for one, uses three different users, so that only the repeated id
  // is wrong.
  const std::string bad = "sync_invalid_server_response";
  const std::vector<PageCase> cases{
      {"150 in two pages", false, {page(1, 100, 150, "150"), page(101, 50, 150, "150")}, {"more", "done"}},
      {"one full page", false, {page(1, 100, 100, "100")}, {"done"}},
      {"empty list", false, {page(1, 0, 0, "0")}, {"done"}},
      {"short first page", false, {page(1, 99, 150, "150")}, {bad}},
      {"total changes", false, {page(1, 100, 150, "150"), page(101, 50, 151, "150")}, {"more", bad}},
      {"count changes", false, {page(1, 100, 150, "150"), page(101, 50, 150, "151")}, {"more", bad}},
      {"count turns null", false, {page(1, 100, 150, "150"), page(101, 50, 150, "null")}, {"more", bad}},
      {"both null", false, {page(1, 100, 150, "null"), page(101, 50, 150, "null")}, {"more", "done"}},
      {"ids fall across pages", false, {page(50, 100, 150, "150"), page(101, 50, 150, "150")}, {"more", bad}},
      {"more than total", false, {page(1, 3, 2, "2")}, {bad}},
      {"member total 5001", false, {page(1, 0, 5001, "0")}, {bad}},
      {"staff count 5000", false, {page(1, 0, 0, "5000")}, {"done"}},
      {"staff count 5001", false, {page(1, 0, 0, "5001")}, {bad}},
      {"staff count absent", false, {raw_page("", "\"total\":0")}, {bad}},
      {"total a text", false, {raw_page("", "\"total\":\"0\",\"staff_count\":0")}, {bad}},
      {"invite total 20", true, {page(1, 20, 20, "null")}, {"done"}},
      {"invite total 21", true, {page(1, 21, 21, "null")}, {bad}},
      {"ids 5 9 9", false, {raw_page(entry(5, 1) + "," + entry(9, 2) + "," + entry(9, 3), "\"total\":3,\"staff_count\":3")},
       {bad}},
      {"ids 5 9 7", false, {raw_page(entry(5, 1) + "," + entry(9, 2) + "," + entry(7, 3), "\"total\":3,\"staff_count\":3")},
       {bad}},
      {"another shop's entry", false, {raw_page("{\"id\":1,\"shop_id\":\"18\"}", "\"total\":1,\"staff_count\":1")},
       {bad}},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Offset and earlier pages accumulate in here, so each case needs a fresh one; `pending`
    // selects the invite list, where a total of 20 passes and 21 does not.
    StaffListProgress progress;
    progress.pending = c.pending;
    std::vector<std::string> got;
    for (const json::Value& p : c.pages) {
      got.push_back(outcome(check_staff_page(progress, "17", p)));
      if (got.back() != "more" && got.back() != "done") break;
    }
    // Comparing the whole list also catches a sequence that was refused too early or accepted for
    // too long.
    EXPECT_EQ(got, c.outcomes);
  }
}

// After 100 of 150 entries the next page must hold the remaining 50. One with 49 is refused
// without moving the offset or storing the page, so the right page can still complete the list:
// 100 + 50 = 150.
TEST(StaffPages, ARefusedPageLeavesTheProgressAsItWas) {
  StaffListProgress progress;
  ASSERT_EQ(outcome(check_staff_page(progress, "17", page(1, 100, 150, "150"))), "more");
  EXPECT_EQ(outcome(check_staff_page(progress, "17", page(101, 49, 150, "150"))), "sync_invalid_server_response");
  EXPECT_EQ(progress.offset, 100u);
  EXPECT_EQ(progress.pages.size(), 1u);
  EXPECT_EQ(outcome(check_staff_page(progress, "17", page(101, 50, 150, "150"))), "done");
}

struct SourceCase {
  const char* name;
  StaffSource source;
  std::string result;  // "ok" or the refusal's code
};

TEST(StaffSources, AStoredSourceMustHoldBothListsAndAgreeWithItsCount) {
  // Builds a one-page member list whose total is the number of "{" in `staff`. That equals the
  // number of entries only while entries are flat objects; a nested object would raise the total.
  const auto members = [](std::string_view staff, std::string_view count) {
    return json::Array{raw_page(staff, "\"total\":" + std::to_string(staff.empty() ? 0 : std::count(staff.begin(), staff.end(), '{')) +
                                           ",\"staff_count\":" + std::string(count))};
  };
  const std::string three = entry(1, 1) + "," + entry(2, 2) + "," + entry(3, 3);
  // Ids rise and the total is 3, so the page itself is in order; only the distinct users, 2
  // against a count of 3, make the source wrong.
  const std::string repeated = entry(1, 1) + "," + entry(2, 2) + "," + entry(3, 2);
  // An empty invite list is still one page with total 0; a source with no invite page at all is
  // refused. The first id, 100, has no effect when the page holds no entries.
  const json::Array no_invites_null{page(100, 0, 0, "null")};
  const json::Array no_invites_3{page(100, 0, 0, "3")};
  const std::string bad = "sync_invalid_server_response";
  // In the "count 4" row both lists say 4, so the refusal comes from there being three users, not
  // from the lists disagreeing.
  const std::vector<SourceCase> cases{
      {"three users, count 3", {members(three, "3"), no_invites_3}, "ok"},
      {"three users, count 4", {members(three, "4"), {page(100, 0, 0, "4")}}, bad},
      {"user ids 1, 2, 2 for count 3", {members(repeated, "3"), no_invites_3}, bad},
      {"self-only", {members(entry(1, 42), "null"), no_invites_null}, "ok"},
      {"counts of the lists differ", {members(three, "3"), no_invites_null}, bad},
      {"no invite page", {members(three, "3"), {}}, bad},
      {"a member without a user", {members("{\"id\":1}", "null"), no_invites_null}, bad},
      {"not done at the last page", {{page(1, 100, 150, "150")}, {page(100, 0, 0, "150")}}, bad},
  };
  for (const SourceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto checked = validate_staff_source(c.source, "17");
    EXPECT_EQ(checked ? std::string("ok") : std::string(sync::sync_error_code_name(checked.error())), c.result);
  }
}

// A null `staff_count` is what makes a list self-only. `other` and `full` hold the same users, 42
// and 43, but `full` has a count and so passes. Two entries of the viewer are accepted, and "042"
// does not stand for user 42.
TEST(StaffSources, ASelfOnlyListMayHoldOnlyTheViewer) {
  const json::Array own{raw_page(entry(1, 42) + "," + entry(2, 42), "\"total\":2,\"staff_count\":null")};
  const json::Array other{raw_page(entry(1, 42) + "," + entry(2, 43), "\"total\":2,\"staff_count\":null")};
  const json::Array full{raw_page(entry(1, 42) + "," + entry(2, 43), "\"total\":2,\"staff_count\":2")};
  EXPECT_TRUE(check_self_visible_members(own, "42"));
  EXPECT_FALSE(check_self_visible_members(other, "42"));
  EXPECT_TRUE(check_self_visible_members(full, "42"));
  EXPECT_FALSE(check_self_visible_members(own, "042"));
}

TEST(StaffSources, TheTextReadsBackOnlyWithExactlyItsTwoLists) {
  const StaffSource source{{page(1, 1, 1, "1")}, {page(100, 0, 0, "1")}};
  const std::string text = serialize_staff_source(source);
  // Within a page the members come out sorted by name, although page() writes `total` before
  // `staff_count`; at the top level `members` comes before `invites`.
  EXPECT_EQ(text,
            R"({"members":[{"staff":[{"id":1,"shop_id":17,"user_id":1}],"staff_count":1,"total":1}],)"
            R"("invites":[{"staff":[],"staff_count":1,"total":0}]})");
  const auto back = parse_staff_source(text);
  ASSERT_TRUE(back);
  EXPECT_FALSE(staff_sources_differ(*back, source));
  // Numbers are compared as written: 1 and 1.0 are equal in value but make the sources differ.
  EXPECT_TRUE(staff_sources_differ(*back, StaffSource{{page(1, 1, 1, "1")}, {page(100, 0, 0, "1.0")}}));
  // In turn: a missing list, an extra member, a repeated name, an object in place of a list, and
  // an array at the top level.
  for (const std::string_view bad : {R"({"members":[]})", R"({"members":[],"invites":[],"x":1})",
                                     R"({"members":[],"invites":[],"members":[]})", R"({"members":{},"invites":[]})",
                                     R"([[],[]])"}) {
    EXPECT_FALSE(parse_staff_source(bad)) << bad;
  }
}

}  // namespace
}  // namespace qv::shop_settings
