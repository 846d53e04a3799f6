// The sealed affiliate copy: refreshes through a stand-in platform call that
// answers scripted offset pages, and pages read back from the copy.

#include "domains/incentives/affiliate_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"
#include "marketing_cache_fixture.h"

namespace qv::incentives {
namespace {

using namespace test_support;

constexpr std::string_view kNamespace = "affiliate-cache-test-namespace";

// The id is spliced in unquoted, so the caller picks its JSON type: `42` makes a number, `" 43 "`
// with its quotes a string, `null` a null. `extra` is one or more whole members without a leading
// comma, such as `"updated_at":"t"`.
std::string partner(std::string_view id, std::string_view extra = {}) {
  std::string text = R"({"id":)" + std::string(id) + R"(,"name":"Partner")";
  if (!extra.empty()) text += "," + std::string(extra);
  return text + "}";
}

// `count` partners with numeric ids counting down from `first`.
std::vector<std::string> partners(int first, int count) {
  // partners(5, 3) gives the ids 5, 4 and 3. A count of zero gives an empty list, which the paging
  // test uses for the page after the last partner.
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(partner(std::to_string(first - i)));
  return out;
}

// Tests script the platform's answers in `pages_` or `page_for_`, run a refresh, then look at the
// tables directly or through `read`. The helpers return either the answer's JSON text or "error:"
// followed by a code, so one string comparison covers success and refusal alike.
class AffiliateCacheTest : public MarketingCacheTest {
 protected:
  AffiliateCacheTest() : MarketingCacheTest(kNamespace) {}

  std::string answer_for(const sync::ApiRequest& request) override {
    // The page is worked out from the offset the request carries, not from a count of calls, so a
    // refresh that asked for a wrong offset would get the wrong page. Offset 200 with pages of 100
    // is page 2, the third entry of `pages_`.
    const std::size_t page = std::stoul(request.query.at("offset")) / kAffiliatePageSize;
    if (page_for_) return page_for_(page);
    // Pages past the end of the script are valid empty lists. A script whose last page is full
    // therefore still ends cleanly, at the cost of one more request.
    return page < pages_.size() ? pages_[page] : page_json("affiliates", {});
  }

  std::string refresh(std::string_view account = kAccount) {
    // Cleared so that `requests_` describes this refresh alone. The scripted pages and failures
    // are left as they are and carry over to the next call.
    requests_.clear();
    return text_or_code(refresh_affiliate_cache(services(), {{std::string(account), std::string(kShop)}}));
  }
  std::string refresh_with(std::vector<std::string> pages) {
    // Has an effect only while `page_for_` is unset, since `answer_for` asks that function first.
    pages_ = std::move(pages);
    return refresh();
  }
  // An argument left out reaches the code under test as an absent value, so its own defaults
  // apply: limit 100 and offset 0, as the read of a never pulled shop shows.
  std::string read(std::optional<std::uint32_t> limit = std::nullopt, std::optional<std::uint32_t> offset = {}) {
    return text_or_code(
        local_affiliates(services(), {{std::string(kAccount), std::string(kShop), limit, offset}}));
  }

  // Every stored column of the rows and the state row, so that a failed
  // refresh can be shown to have changed nothing.
  std::string whole_copy() {
    // The ifnull calls matter: group_concat over no rows is NULL, and joining NULL with || would
    // turn the whole text into NULL. Envelopes are compared in hex, so no key is needed and the
    // check still works after the key is deleted. The two times are included so that rewriting
    // equal data at a later time shows as a change.
    return test::text_of(db(),
                         "SELECT ifnull((SELECT group_concat(r, ';') FROM (SELECT id || '|' || hex(payload_envelope)"
                         " || '|' || payload_key_version || '|' || ifnull(remote_updated_at, '-')"
                         " || '|' || cached_at AS r FROM affiliate_cache_records ORDER BY id)), '') || '#' ||"
                         " ifnull((SELECT refreshed_at || '|' || total FROM affiliate_cache_state), 'never')");
  }
  // "id/remote_updated_at" in numeric-then-text id order.
  std::string stored() {
    // Sorting by length first puts "9" before "10", which plain text order would not. A row
    // without a remote time prints as "42/-", and an empty table gives an empty string.
    return test::text_of(db(),
                         "SELECT ifnull(group_concat(r, ','), '') FROM (SELECT id || '/' ||"
                         " ifnull(remote_updated_at, '-') AS r FROM affiliate_cache_records"
                         " ORDER BY length(id), id)");
  }
  std::int64_t row_count() { return test::scalar(db(), "SELECT count(*) FROM affiliate_cache_records"); }
  std::int64_t stored_total() { return test::scalar(db(), "SELECT total FROM affiliate_cache_state"); }

  // Indexed by page number, counted from zero.
  std::vector<std::string> pages_;
  // When set, replaces `pages_` entirely. It suits lists too long to write out, such as the 7,200
  // partners of the paging test.
  std::function<std::string(std::size_t)> page_for_;
};

TEST_F(AffiliateCacheTest, RefreshPagesNewestFirstUntilAShortPageOrFiftyPages) {
  struct Case {
    std::string name;
    int partners;
    std::string total_member;
    // The number of requests shows where paging stops. Exactly 100 partners take two, because a
    // full page can't be told from the last one until an empty page follows. With 7,200 partners
    // the fiftieth request is the last: 50 pages of 100 store 5,000 rows, while the total stays at
    // the reported 7,200.
    std::size_t requests;
    std::int64_t rows;
    std::int64_t total;
  };
  const std::vector<Case> cases{
      {"none", 0, "", 1, 0, 0},
      {"none, reported", 0, R"("total":4)", 1, 0, 4},
      {"exactly one page", 100, "", 2, 100, 100},
      {"7,200 partners", 7200, R"("total":7200)", 50, 5000, 7200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page_for_ = [&](std::size_t page) {
      // The highest id still to be served. For 7,200 partners, page 49 starts at 7200 - 4900 =
      // 2300 and holds 2300 down to 2201. For 100 partners, page 1 gives 0, and the clamp turns
      // that into an empty page.
      const int first = c.partners - static_cast<int>(page * 100);
      return page_json("affiliates", partners(first, std::clamp(first, 0, 100)), c.total_member);
    };
    const json::Value answer = test::parsed(refresh());
    ASSERT_EQ(requests_.size(), c.requests);
    for (std::size_t i = 0; i < requests_.size(); ++i) {
      const sync::ApiRequest& r = requests_[i];
      EXPECT_EQ(r.operation, "marketing.affiliate.list");
      EXPECT_EQ(r.expected_account_id, std::optional<std::string>(kAccount));
      EXPECT_EQ(r.params.at("shop_id"), kShop);
      // The query values are written out as literals, so a change to the page size or the sort
      // order in the code under test fails here rather than passing along with its constant.
      EXPECT_EQ(r.query.at("limit"), "100");
      EXPECT_EQ(r.query.at("offset"), std::to_string(i * 100));
      EXPECT_EQ(r.query.at("sortBy"), "created_at");
      EXPECT_EQ(r.query.at("sortDesc"), "true");
    }
    EXPECT_EQ(row_count(), c.rows);
    EXPECT_EQ(stored_total(), c.total);
    EXPECT_EQ(test::text_at(answer, {"accountId"}), kAccount);
    EXPECT_EQ(test::text_at(answer, {"shopId"}), kShop);
    EXPECT_EQ(test::text_at(answer, {"total"}), std::to_string(c.total));
    // Twenty characters is the length of a time to the second, in the form 2024-05-01T00:00:00Z.
    EXPECT_EQ(test::text_at(answer, {"refreshedAt"}).size(), 20u);
  }
  // After four refreshes no operation slot may still be held for the account. The fallback of 99
  // makes a failed lookup fail the check instead of passing for zero.
  EXPECT_EQ(shared_.operation_slots.in_flight_count(kAccount).value_or(99), 0u);
}

TEST_F(AffiliateCacheTest, TotalRules) {
  struct Case {
    std::string name;
    std::vector<std::string> pages;
    std::int64_t total;
  };
  // The stored total never falls below the rows kept: 3 reported with 5 rows gives 5. In the
  // second case the text "900" is passed over, 250 from page 2 is taken and 999 on page 3 comes
  // too late; 250 also exceeds the 210 rows. In the third case neither number is usable, so the
  // 100 + 2 rows are counted.
  const std::vector<Case> cases{
      {"reported below the rows", {page_json("affiliates", partners(5, 5), R"("total":3)")}, 5},
      {"first usable total wins",
       {page_json("affiliates", partners(300, 100), R"("total":"900")"),
        page_json("affiliates", partners(200, 100), R"("total":250)"),
        page_json("affiliates", partners(100, 10), R"("total":999)")},
       250},
      {"fraction and negative are no total",
       {page_json("affiliates", partners(200, 100), R"("total":1.5)"),
        page_json("affiliates", partners(100, 2), R"("total":-4)")},
       102},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(refresh_with(c.pages).starts_with("error:"));
    EXPECT_EQ(stored_total(), c.total);
  }
}

// What one record's members make of its row, and which records fail the
// whole refresh.
TEST_F(AffiliateCacheTest, RecordRules) {
  struct Case {
    std::string name;
    std::string record;
    std::string outcome;  // the stored rows, or the error
  };
  const std::string long_id(129, '7');
  const std::string time65(65, '2');
  // Three outcomes are told apart. A missing, null or blank id drops just that record, and the
  // refresh succeeds with no rows. A malformed or oversized member fails the whole refresh.
  // Otherwise a row is stored, its id trimmed but its `updated_at` kept with the spaces around it.
  // An oversized id is reported as an invalid response, whereas an oversized `updated_at` or
  // record is reported as too large.
  const std::vector<Case> cases{
      {"numeric id", partner("42"), "42/-"},
      {"trimmed text id", partner(R"(" 43 ")", R"("updated_at":" 2024-01-01 ")"), "43/ 2024-01-01 "},
      {"missing id", R"({"name":"x"})", ""},
      {"null id", partner("null"), ""},
      {"blank id", partner(R"("  ")"), ""},
      {"empty updated_at", partner("44", R"("updated_at":"")"), "44/-"},
      {"numeric updated_at", partner("45", R"("updated_at":1700000000)"), "45/1700000000"},
      {"id of 129 bytes", partner("\"" + long_id + "\""), "error:sync_invalid_server_response"},
      {"object id", partner(R"({"a":1})"), "error:sync_invalid_server_response"},
      {"updated_at of 65 bytes", partner("46", R"("updated_at":")" + time65 + "\""),
       "error:sync_response_too_large"},
      {"boolean updated_at", partner("47", R"("updated_at":true)"), "error:sync_invalid_server_response"},
      {"not an object", "[1]", "error:sync_invalid_server_response"},
      {"over 4,194,048 bytes", partner("48", R"("bio":")" + std::string(4194048, 'x') + "\""),
       "error:sync_response_too_large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Partner 1 is stored anew before each case. A failed refresh must leave it in place, and a
    // successful one must remove it, because a refresh replaces the shop's rows and doesn't add to
    // them.
    ASSERT_FALSE(refresh_with({page_json("affiliates", {partner("1")})}).starts_with("error:"));
    const std::string answer = refresh_with({page_json("affiliates", {c.record})});
    if (c.outcome.starts_with("error:")) {
      EXPECT_EQ(answer, c.outcome);
      EXPECT_EQ(stored(), "1/-");
    } else {
      EXPECT_FALSE(answer.starts_with("error:")) << answer;
      EXPECT_EQ(stored(), c.outcome);
    }
  }
}

// A record without an id still fills its page, so paging goes on.
TEST_F(AffiliateCacheTest, RecordsWithoutAnIdCountTowardAFullPage) {
  // Ids 200 down to 102 are 99 partners, and the one without an id makes the page 100 records
  // long. Were the page length judged by the rows kept, 99 would look like a short page and
  // partner 100 would never be fetched.
  std::vector<std::string> first = partners(200, 99);
  first.push_back(R"({"name":"no id"})");
  ASSERT_FALSE(refresh_with({page_json("affiliates", first), page_json("affiliates", partners(100, 1))})
                   .starts_with("error:"));
  EXPECT_EQ(requests_.size(), 2u);
  EXPECT_EQ(row_count(), 100);
  // Without a reported total the rows kept are counted, so the 101 records received give 100.
  EXPECT_EQ(stored_total(), 100);
}

// While the list is paged by offset, a partner added at its top pushes the
// last partner of one page onto the next: it is kept once.
TEST_F(AffiliateCacheTest, APartnerSeenAgainOnALaterPageIsKeptOnce) {
  // The second page holds 101, already seen at the end of the first page, and 100, which is new.
  // That makes 100 + 1 = 101 rows, and 101 keeps the content of its first sighting.
  std::vector<std::string> second = partners(101, 1);
  second[0] = partner("101", R"("name":"second sighting")");
  second.push_back(partner("100"));
  ASSERT_FALSE(refresh_with({page_json("affiliates", partners(200, 100)), page_json("affiliates", second)})
                   .starts_with("error:"));
  EXPECT_EQ(row_count(), 101);
  // The limit is raised to 200 because the default page of 100 can't show all 101 rows.
  const json::Value answer = test::parsed(read(200));
  for (const json::Value& item : answer.find("items")->as_array()) {
    if (test::text_at(item, {"id"}) == "101") EXPECT_EQ(test::text_at(item, {"name"}), "Partner");
  }
}

TEST_F(AffiliateCacheTest, ThePartnerIsSealedWholeUnderItsId) {
  // The members are out of order, the id has spaces, the number ends in a zero, and `zeta` and
  // `nested` aren't among the members a read shows. The sealed text must keep all of it: keys come
  // out sorted at both levels, but 12.50, the escape and the spaced id stay as they were sent.
  // Only the row's own id is trimmed, to "9".
  const std::string record =
      R"({"zeta":12.50,"id":" 9 ","name":"Ann\u0001","nested":{"b":1,"a":[true,null]},"updated_at":"t"})";
  ASSERT_FALSE(refresh_with({page_json("affiliates", {record})}).starts_with("error:"));
  auto stmt = db().prepare("SELECT payload_envelope FROM affiliate_cache_records WHERE id = '9'");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step().value_or(storage::StepResult::Done), storage::StepResult::Row);
  const crypto::ByteView blob = stmt->row().blob(0);
  // Copied into bytes of its own, since the view points into the row the statement currently
  // holds.
  const storage::SealedPayload envelope(blob.begin(), blob.end());
  auto key = storage::load_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(key && *key);
  // Opening needs the same context the refresh sealed with, so this pins down its values: account,
  // shop, "cache/affiliates", the trimmed id and key version 1. Changing one of them in the writer
  // would leave copies already stored unreadable.
  const storage::SealContext context{std::string(kAccount), std::string(kShop), "cache/affiliates", "9", 1};
  auto opened = storage::open_sealed_payload(*keyring_, **key, context, envelope);
  ASSERT_TRUE(opened);
  const crypto::ByteView bytes = opened->view();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            R"({"id":" 9 ","name":"Ann\u0001","nested":{"a":[true,null],"b":1},"updated_at":"t","zeta":12.50})");
  // No plaintext in the database.
  EXPECT_EQ(test::scalar(db(), "SELECT count(*) FROM affiliate_cache_records WHERE"
                               " instr(payload_envelope, CAST('Ann' AS BLOB)) > 0"),
            0);
}

// Every failure leaves the previous rows and state row exactly as they were.
TEST_F(AffiliateCacheTest, AFailedRefreshKeepsThePreviousCopy) {
  struct Case {
    std::string name;
    std::vector<std::string> pages;
    // Calls that fail with a platform error, keyed by call number from zero: {1, Forbidden} lets
    // the first page through and refuses the second.
    std::map<std::size_t, sync::ApiErrorCode> failures;
    std::string code;
  };
  const std::string full = page_json("affiliates", partners(300, 100));
  // Several cases break only on the second page, when 100 good partners have already arrived,
  // which shows that nothing is stored page by page. The last case marks a limit to the leniency
  // in `TotalRules`: a negative or fractional total is ignored, but an integer too large for 64
  // signed bits fails the refresh.
  const std::vector<Case> cases{
      {"page is no object", {"[]"}, {}, "sync_invalid_server_response"},
      {"no affiliates member", {R"({"total":3})"}, {}, "sync_invalid_server_response"},
      {"affiliates is no array", {R"({"affiliates":{"id":1}})"}, {}, "sync_invalid_server_response"},
      {"error-shaped answer on page 2", {full, R"({"error":"busy","affiliates":null})"}, {},
       "sync_invalid_server_response"},
      {"403 on page 2", {full, full}, {{1, sync::ApiErrorCode::Forbidden}}, "sync_forbidden"},
      {"total above INT64_MAX", {page_json("affiliates", partners(3, 3), R"("total":18446744073709551615)")},
       {}, "sync_invalid_server_response"},
  };
  ASSERT_FALSE(refresh_with({page_json("affiliates", partners(5, 5), R"("total":9)")}).starts_with("error:"));
  const std::string before = whole_copy();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned for each case, including the empty ones, so that a failure scripted earlier doesn't
    // leak into the next case.
    failures_ = c.failures;
    EXPECT_EQ(refresh_with(c.pages), "error:" + c.code);
    EXPECT_EQ(whole_copy(), before);
  }
}

TEST_F(AffiliateCacheTest, RefusalsBeforeAnythingIsWritten) {
  ASSERT_FALSE(refresh_with({page_json("affiliates", partners(5, 5))}).starts_with("error:"));
  const std::string before = whole_copy();

  // Another account expected: nothing is asked.
  EXPECT_EQ(refresh("5151"), "error:sync_authentication_changed");
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(text_or_code(refresh_affiliate_cache(services(), {{std::string(kAccount), "../x"}})),
            "error:sync_invalid_shop");

  // A shop the platform serves but that is not linked locally: fetched, not
  // written.
  EXPECT_EQ(text_or_code(refresh_affiliate_cache(services(), {{std::string(kAccount), "78"}})),
            "error:sync_shop_not_available");
  EXPECT_EQ(whole_copy(), before);

  // No key yet: nothing is asked and no key is made.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  EXPECT_EQ(refresh(), "error:sync_not_configured");
  EXPECT_TRUE(requests_.empty());
  auto key = storage::load_payload_key(*keyring_, kAccount);
  // The two checks differ: the lookup itself must succeed, and it must find no key. A refresh that
  // quietly made a key would pass the first and fail the second.
  ASSERT_TRUE(key);
  EXPECT_FALSE(*key);
  EXPECT_EQ(whole_copy(), before);
}

// Another account becoming active while the list downloads: every call
// names the account checked first, and nothing is written.
TEST_F(AffiliateCacheTest, AnAccountSwitchDuringTheDownloadWritesNothing) {
  ASSERT_FALSE(refresh_with({page_json("affiliates", partners(5, 2))}).starts_with("error:"));
  const std::string before = whole_copy();
  pages_ = {page_json("affiliates", partners(300, 100)), page_json("affiliates", partners(200, 3))};
  // Set only after the first refresh has stored its rows, otherwise the switch would already
  // happen there. The first page is full, so the list isn't finished when the account changes.
  on_call_ = [this](std::size_t index) {
    if (index == 0) {
      ASSERT_TRUE(auth_->switch_active_account("5151"));
    }
  };
  EXPECT_EQ(refresh(), "error:sync_authentication_changed");
  for (const sync::ApiRequest& request : requests_) {
    EXPECT_EQ(request.expected_account_id, std::optional<std::string>(kAccount));
  }
  EXPECT_EQ(whole_copy(), before);
}

// ---- local_affiliates --------------------------------------------------------

TEST_F(AffiliateCacheTest, AShopNeverPulledReadsEmpty) {
  // A null `refreshedAt` is what tells a shop never pulled from one pulled and found empty, as
  // both have a total of 0.
  EXPECT_EQ(read(), R"({"accountId":"4242","shopId":"77","total":0,"limit":100,"offset":0,"unopened":0,)"
                    R"("refreshedAt":null,"items":[]})");
}

TEST_F(AffiliateCacheTest, APartnerShowsItsTwentySixMembersInOrder) {
  // Values are normalised on reading: ids and amounts become text (7 to "7", " 3.10 " to "3.10",
  // while 12.50 keeps its zero), flags become booleans, and an empty address becomes null. JSON
  // held in a string is unpacked for `user`, and `data` that doesn't parse becomes null. `secret`
  // isn't among the known members, so it is left out.
  ASSERT_FALSE(refresh_with({page_json("affiliates", {R"({"id":7,"user_id":" 3 ","user":"{\"n\":1}",)"
                                                      R"("name":"Ann","email":"a@x","enable":"1","pos":7,)"
                                                      R"("commission":false,"fix":12.50,"percent":" 12",)"
                                                      R"("currency":"EUR","products":[1],"domain_id":5,)"
                                                      R"("cluster_id":null,"address":"","web":"w","tel":"t",)"
                                                      R"("bank":"b","code":"c","balance":" 3.10 ","payment":0,)"
                                                      R"("payment_at":"p","domains":{},"data":"nope",)"
                                                      R"("created_at":"c1","updated_at":"u1","secret":"s"})"})})
                   .starts_with("error:"));
  // Raw text: the members' order is part of the answer.
  const std::string answer = read();
  EXPECT_EQ(answer.substr(answer.find("\"items\":") + 8),
            R"([{"id":"7","user_id":"3","user":{"n":1},"name":"Ann","email":"a@x","enable":true,"pos":true,)"
            R"("commission":false,"fix":"12.50","percent":12,"currency":"EUR","products":[1],"domain_id":"5",)"
            R"("cluster_id":null,"address":null,"web":"w","tel":"t","bank":"b","code":"c","balance":"3.10",)"
            R"("payment":"0","payment_at":"p","domains":{},"data":null,"created_at":"c1","updated_at":"u1"}]})");
}

TEST_F(AffiliateCacheTest, MemberRules) {
  struct Case {
    std::string members;
    std::string shown;  // the member as shown, or "unopened"
    std::string member;
  };
  // Flags accept true, 1, "true" and "1" exactly; "TRUE", 1.5 or a missing member is false. A
  // numeric percent of 12.9 is cut to 12, but the text "12.9" isn't a whole number and gives 0, as
  // do negatives. A `user` of the wrong type or an overlong text isn't softened like this: the
  // whole partner is held back.
  const std::vector<Case> cases{
      {R"("enable":true)", "true", "enable"},       {R"("enable":1)", "true", "enable"},
      {R"("enable":"true")", "true", "enable"},     {R"("enable":"1")", "true", "enable"},
      {R"("enable":0)", "false", "enable"},         {R"("enable":1.5)", "false", "enable"},
      {R"("enable":"yes")", "false", "enable"},     {R"("enable":"TRUE")", "false", "enable"},
      {R"("name":"x")", "false", "enable"},         {R"("percent":12.9)", "12", "percent"},
      {R"("percent":"+12")", "12", "percent"},      {R"("percent":-3)", "0", "percent"},
      {R"("percent":"abc")", "0", "percent"},       {R"("percent":"12.9")", "0", "percent"},
      {R"("user":"text")", "null", "user"},         {R"("user":3)", "unopened", "user"},
      {R"("name":")" + std::string(8193, 'n') + "\"", "unopened", "name"},
      {R"("currency":")" + std::string(17, 'c') + "\"", "unopened", "currency"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    ASSERT_FALSE(refresh_with({page_json("affiliates", {partner("1", c.members)})}).starts_with("error:"));
    const json::Value answer = test::parsed(read());
    // A partner that can't be shown doesn't fail the read. It is left out of the items and counted
    // as unopened.
    if (c.shown == "unopened") {
      EXPECT_EQ(test::text_at(answer, {"unopened"}), "1");
      EXPECT_EQ(test::text_at(answer, {"items"}), "[]");
    } else {
      const json::Value* items = answer.find("items");
      ASSERT_TRUE(items && items->is_array() && items->as_array().size() == 1);
      EXPECT_EQ(test::text_at(items->as_array()[0], {c.member}), c.shown);
    }
  }
}

TEST_F(AffiliateCacheTest, RowsComeNewestFirstTimelessLastThenById) {
  // Partners 5 and 2 share a time, so their ids decide and 2 comes first. Partner 4 has no time
  // and goes last. Partner 6 counts as deleted although its `deleted_at` is false.
  ASSERT_FALSE(refresh_with({page_json("affiliates", {partner("5", R"("updated_at":"2024-02-01")"),
                                                      partner("4"), partner("3", R"("updated_at":"2024-03-01")"),
                                                      partner("2", R"("updated_at":"2024-02-01")"),
                                                      partner("6", R"("deleted_at":false)")})})
                   .starts_with("error:"));
  const json::Value answer = test::parsed(read());
  std::string ids;
  for (const json::Value& item : answer.find("items")->as_array()) ids += test::text_at(item, {"id"}) + ",";
  EXPECT_EQ(ids, "3,2,5,4,");
  // The deleted partner is counted in the total, never shown or unopened.
  EXPECT_EQ(test::text_at(answer, {"total"}), "5");
  EXPECT_EQ(test::text_at(answer, {"unopened"}), "0");
  EXPECT_NE(test::text_at(answer, {"refreshedAt"}), "null");

  // Limit 2 from offset 1 skips partner 3 and gives 2 and 5, in the same order as the full read.
  // An offset past the end, as in the last check, gives an empty page and no error.
  const json::Value second = test::parsed(read(2, 1));
  ids.clear();
  for (const json::Value& item : second.find("items")->as_array()) ids += test::text_at(item, {"id"}) + ",";
  EXPECT_EQ(ids, "2,5,");
  EXPECT_EQ(test::text_at(test::parsed(read(200, 99)), {"items"}), "[]");
}

TEST_F(AffiliateCacheTest, PageBoundsAndKeys) {
  ASSERT_FALSE(refresh_with({page_json("affiliates", partners(3, 3))}).starts_with("error:"));
  // Limits outside 1 to 200 are refused, not pulled back into range.
  EXPECT_EQ(read(0), "error:sync_invalid_request");
  EXPECT_EQ(read(201), "error:sync_invalid_request");
  EXPECT_EQ(test::text_at(test::parsed(read(200)), {"limit"}), "200");
  // A row under another key version, or no key at all: unopened, no error.
  ASSERT_TRUE(db().exec("UPDATE affiliate_cache_records SET payload_key_version = 2 WHERE id = '3'"));
  EXPECT_EQ(test::text_at(test::parsed(read()), {"unopened"}), "1");
  // Deleted last, because the check before it needs the key to open the other two rows. Without a
  // key all three rows are unopened, yet the read succeeds, unlike a refresh, which answers
  // sync_not_configured.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  const json::Value keyless = test::parsed(read());
  EXPECT_EQ(test::text_at(keyless, {"unopened"}), "3");
  EXPECT_EQ(test::text_at(keyless, {"items"}), "[]");
}

}  // namespace
}  // namespace qv::incentives
