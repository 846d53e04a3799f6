// The inbox refresh against a scripted platform: the page rules of both
// kinds, what a failure leaves behind (the previous snapshot, byte for
// byte), the generation race between two refreshes, a denial and an account
// switch while the download runs.

#include "domains/customers/inbox_refresh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domains/customers/customer_read_fixture.h"
#include "domains/customers/inbox_access.h"
#include "storage/account_paths.h"
#include "storage/feature_cache.h"
#include "support/database_helpers.h"
#include "support/json_reading.h"

namespace qv::customers::test {
namespace {

using sync::ApiErrorCode;

// Every refused call gets the same code, so a test sees that the map was
// used rather than some default.
SyncErrorCode map_api_error(ApiErrorCode code) {
  // A scripted NetworkError therefore comes back as Server, while a Forbidden keeps its own name.
  return code == ApiErrorCode::Forbidden ? SyncErrorCode::Forbidden : SyncErrorCode::Server;
}

// The id goes into the JSON as written, so a test can pass a number, "4.0" or a quoted text. The
// extra members have to start with a comma. The empty messages array is fixed here, so a case that
// needs other messages writes its own object.
std::string contact(std::string_view id, std::string_view extra = "") {
  return "{\"id\":" + std::string(id) + ",\"shop_id\":77,\"messages\":[],\"waiting\":false,\"closed\":false" +
         std::string(extra) + "}";
}

// deleted_at is present in both forms, as a time or as null, which is what sets a deleted comment
// apart from a live one.
std::string comment(std::string_view id, bool deleted, std::string_view extra = "") {
  return "{\"id\":" + std::string(id) + ",\"article_id\":5,\"body\":\"b\",\"reviewed\":false,\"deleted_at\":" +
         (deleted ? "\"2024-05-01 10:00:00\"" : "null") + std::string(extra) + "}";
}

// ids_from(1000, 3) gives "1000,1001,1002", the form the page builders below take apart again. A
// count of 0 gives an empty text.
std::string ids_from(int first, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(first + i);
  return out;
}

// {"total": total, member: [items]} with `items` as JSON texts.
std::string page(std::string_view member, std::string_view total, const std::vector<std::string>& items) {
  // The total is written as given and is not checked against the items, so a script can claim 150
  // and deliver 99.
  std::string out = "{\"total\":" + std::string(total) + ",\"" + std::string(member) + "\":[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]}";
}

// Splits the ids at the commas and makes one contact of each, in the order given. "7,12,9" thus
// gives a page whose ids do not ascend, and an empty text gives an empty array.
std::string contacts_page(std::string_view total, std::string_view ids) {
  std::vector<std::string> items;
  std::string_view rest = ids;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // On the last id the comma is npos, and substr(0, npos) takes all that is left.
    items.push_back(contact(rest.substr(0, comma)));
    // The check for npos is needed: npos + 1 wraps round to 0, so the rest would stay the same and
    // the loop would not end.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return page("contacts", total, items);
}

// The flag holds for every comment on the page and is separate from the pass the page is scripted
// for, so a test can put a deleted comment into the live pass.
std::string comments_page(std::string_view total, std::string_view ids, bool deleted) {
  std::vector<std::string> items;
  std::string_view rest = ids;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    items.push_back(comment(rest.substr(0, comma), deleted));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
  }
  return page("comments", total, items);
}

// Answers by "<pass>:<offset>", the pass being "-" for contacts and the
// "deleted" text for comments. "!<n>" answers ApiErrorCode n.
using Script = std::map<std::string, std::string>;

// Runs the real refresh with the platform replaced by a table of pages. Each call is recorded in
// calls and answered from script, and on_call can act while it is under way. What the refresh left
// behind is then read straight from the database, as raw columns by snapshot and as opened records
// by opened_ids.
class InboxRefreshTest : public CustomerReadTest {
 protected:
  void SetUp() override {
    CustomerReadTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only, so without this check
    // anything added below would run on a half-built fixture.
    ASSERT_FALSE(HasFatalFailure());
  }

  // The callback holds this and looks up script and on_call at each call. A test can therefore
  // change both between refreshes, or during one, but the services must not outlive the fixture.
  InboxRefreshServices refresh_services(InboxRefreshHooks hooks = {}) {
    InboxRefreshServices s{services(), {}, &map_api_error, std::move(hooks)};
    s.platform_call = [this](sync::ApiRequest request, std::stop_token) -> std::expected<json::Value, ApiErrorCode> {
      // Recorded before it is answered, so a call that fails is counted too, and calls.size() is
      // the number of the current call, starting at 1.
      calls.push_back(request);
      const auto deleted = request.query.find("deleted");
      // Contacts send no "deleted" and get keys such as "-:100"; comments give "false:0" and
      // "true:0". The offset is read with at(), so each request has to carry one.
      const std::string key = (deleted == request.query.end() ? std::string("-") : deleted->second) + ":" +
                              request.query.at("offset");
      // Runs before the lookup, so what it changes is in force when this very page is answered.
      if (on_call) on_call(calls.size());
      const auto found = script.find(key);
      if (found == script.end()) {
        // Fails the test and also returns an error, so the refresh ends here. A script with too
        // few pages thereby checks that no further page is asked for.
        ADD_FAILURE() << "unscripted page " << key;
        return std::unexpected(ApiErrorCode::InvalidRequest);
      }
      if (found->second.starts_with("!")) {
        // The number after the "!" is the enum's integer value, which the scripts build with
        // static_cast<int>.
        return std::unexpected(static_cast<ApiErrorCode>(std::stoi(found->second.substr(1))));
      }
      auto value = json::parse(found->second);
      if (!value) {
        // Keeps a typing error in a script apart from an answer that the refresh itself is meant
        // to refuse.
        ADD_FAILURE() << "bad script JSON at " << key;
        return std::unexpected(ApiErrorCode::InvalidRequest);
      }
      return std::move(*value);
    };
    return s;
  }

  std::expected<InboxRefreshResult, SyncErrorCode> refresh(InboxKind kind, InboxRefreshHooks hooks = {}) {
    // Calls counted after this belong to the latest refresh alone. Tests that call
    // refresh_customer_inbox directly do not get this reset.
    calls.clear();
    return refresh_customer_inbox(refresh_services(std::move(hooks)), kind, account_, shop_);
  }

  // The kind's rows and the state columns a failed refresh must not touch.
  std::vector<std::string> snapshot() {
    // The envelope is compared as hex, so a row sealed anew with other bytes shows up even if it
    // opens to the same record. Ordering by length and then by text sorts digit strings as
    // numbers: "9" comes before "10".
    std::vector<std::string> out = qv::test::texts_of(
        db(),
        "SELECT kind || ':' || id || ':' || hex(payload_envelope) || ':' || payload_key_version"
        " FROM customer_inbox_records ORDER BY kind, length(id), id");
    // The generation column is left out on purpose, since a failed refresh does move it. The last
    // successful generation, the denied flag, the time and the total must all stay.
    for (std::string& row : qv::test::texts_of(
             db(),
             "SELECT kind || ':' || last_success_generation || ':' || denied || ':' ||"
             " ifnull(refreshed_at, '-') || ':' || total FROM customer_inbox_state ORDER BY kind")) {
      out.push_back("state " + row);
    }
    return out;
  }

  // The number that a refresh claims when it starts, as opposed to last_success_generation, which
  // names the one that was committed.
  std::int64_t generation(std::string_view kind) {
    return qv::test::int_at(db(), "SELECT generation FROM customer_inbox_state WHERE kind = ?1", kind);
  }

  // The ids the kind's rows open to, in row order; "?" for a row that does
  // not open.
  std::string opened_ids(InboxKind kind) {
    auto cache = read_customer_inbox_cache(db(), account_, shop_, kind);
    EXPECT_TRUE(cache);
    // EXPECT_TRUE does not leave the function, so the missing cache has to be handled before its
    // rows are used.
    if (!cache) return "error";
    auto key = storage::load_payload_key(*keyring_, account_);
    EXPECT_TRUE(key && *key);
    std::string out;
    for (const InboxRecordRow& row : cache->rows) {
      // The key is an optional inside an expected, so it is unwrapped twice; with either one empty
      // the record gets a null key pointer.
      auto record = open_inbox_record(*keyring_, key && *key ? &**key : nullptr, account_, shop_,
                                      inbox_seal_scope(kind), row);
      // Takes the id from the opened record and not from the row's column, so the text proves that
      // the seal opens and what it holds.
      out += (out.empty() ? "" : ",") + (record ? qv::test::text_at(*record, {"id"}) : std::string("?"));
    }
    return out;
  }

  Script script;
  // The requests since the last refresh() or the start of the test, in order.
  std::vector<sync::ApiRequest> calls;
  // Optional; gets the number of the call, starting at 1. It stays set until a test clears it,
  // also for later refreshes.
  std::function<void(std::size_t)> on_call;
};

TEST_F(InboxRefreshTest, AFirstRefreshOfAnEmptyShopCommitsRevisionOne) {
  // A total of 0 with an empty array is a full and valid answer: it is committed and gives a
  // revision, unlike an empty page that claims a higher total.
  script = {{"-:0", contacts_page("0", "")}};
  auto result = refresh(InboxKind::Contacts);
  ASSERT_TRUE(result) << sync::sync_error_code_name(result.error());
  EXPECT_EQ(result->revision, "1");
  EXPECT_EQ(result->total, 0);
  const std::string answer = serialize_inbox_refresh_result(*result);
  // The time varies, so the pattern fixes its form, UTC with three digits of milliseconds, and
  // everything round it literally.
  EXPECT_TRUE(std::regex_match(answer, std::regex(R"(\{"accountId":"4242","shopId":"77","revision":"1",)"
                                                  R"("refreshedAt":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",)"
                                                  R"("total":0,"complete":true\})")))
      << answer;
  // No rows, just the state line: kind, last successful generation 1, denied 0, the time that the
  // result reports, and total 0.
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"state contacts:1:0:" + result->refreshed_at + ":0"}));
}

TEST_F(InboxRefreshTest, ContactsArePagedByOffsetInAscendingIdOrder) {
  // With pages of 100, offset 0 holds ids 1000 to 1099 and offset 100 the remaining 50, up to
  // 1149.
  script = {{"-:0", contacts_page("150", ids_from(1000, 100))}, {"-:100", contacts_page("150", ids_from(1100, 50))}};
  auto result = refresh(InboxKind::Contacts);
  ASSERT_TRUE(result) << sync::sync_error_code_name(result.error());
  EXPECT_EQ(result->total, 150);
  // The second page reaches the total of 150, so no third call is made to look for more.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].operation, "customers.contact.list");
  EXPECT_EQ(calls[0].expected_account_id, std::optional<std::string>("4242"));
  EXPECT_EQ(calls[0].params, (sync::TextMap{{"shop_id", "77"}}));
  // The offset grows by the page size and the sort is fixed to ascending ids, which is what lets
  // the refresh demand that ids rise from page to page.
  EXPECT_EQ(calls[1].query,
            (sync::TextMap{{"limit", "100"}, {"offset", "100"}, {"sortBy", "id"}, {"sortDesc", "false"}}));
  EXPECT_EQ(opened_ids(InboxKind::Contacts), ids_from(1000, 150));
}

TEST_F(InboxRefreshTest, CommentsTakeBothPassesAndTheDeletedPassMayRestartLower) {
  // The live pass ends at 90 and the deleted pass starts at 3. The ascending rule therefore holds
  // within one pass and starts afresh in the next; the totals 2 and 3 add up to 5.
  script = {{"false:0", comments_page("2", "50,90", false)}, {"true:0", comments_page("3", "3,4,7", true)}};
  auto result = refresh(InboxKind::Comments);
  ASSERT_TRUE(result) << sync::sync_error_code_name(result.error());
  EXPECT_EQ(result->total, 5);
  ASSERT_EQ(calls.size(), 2u);
  // Comments use pages of 200 where contacts use 100, and a sort column that names its table.
  EXPECT_EQ(calls[0].query, (sync::TextMap{{"deleted", "false"},
                                           {"limit", "200"},
                                           {"offset", "0"},
                                           {"sortBy", "article_comments.id"},
                                           {"sortDesc", "false"}}));
  EXPECT_EQ(calls[1].query.at("deleted"), "true");
  // Rows are ordered by id, whatever the pass.
  EXPECT_EQ(opened_ids(InboxKind::Comments), "3,4,7,50,90");
}

TEST_F(InboxRefreshTest, TheRawItemIsSealedWholeUnderItsIdText) {
  // 20-digit ids as number and as text, a member no sanitizer reads, TAB and
  // LF in a text: all kept as received.
  const std::string big = contact("\"18446744073709551614\"", ",\"name\":\"Zoë\\tK\\nL\",\"vendor_note\":[1,2]");
  // Both ids fit into 64 unsigned bits, whose largest value is 18446744073709551615, and they
  // ascend as the page rules demand although one is a number and the other a text.
  script = {{"-:0", page("contacts", "2", {contact("12345678901234567890"), big})}};
  ASSERT_TRUE(refresh(InboxKind::Contacts));
  auto cache = read_customer_inbox_cache(db(), account_, shop_, InboxKind::Contacts);
  ASSERT_TRUE(cache);
  ASSERT_EQ(cache->rows.size(), 2u);
  auto key = storage::load_payload_key(*keyring_, account_);
  ASSERT_TRUE(key && *key);
  // The scope is written out here and not taken from inbox_seal_scope, so a change of that text,
  // which would leave existing rows unreadable, fails this test.
  auto record = open_inbox_record(*keyring_, &**key, account_, shop_, "cache/customer-contacts", cache->rows[1]);
  ASSERT_TRUE(record);
  // Compares the canonical form of both, so the unknown member and the escaped control characters
  // have to survive, whatever the spacing.
  EXPECT_EQ(json::write_canonical(*record), json::write_canonical(*json::parse(big)));
  EXPECT_EQ(cache->rows[0].id, "12345678901234567890");
  // The row's id is the bare digits, also where the platform sent a quoted text.
  EXPECT_EQ(cache->rows[1].id, "18446744073709551614");
}

// One way for a refresh to fail. The script holds pages up to the failure and none after it, so a
// refresh that reads on meets an unscripted page and fails the test too.
struct FailureCase {
  std::string name;
  InboxKind kind;
  Script script;
  SyncErrorCode code;
};

std::vector<FailureCase> failure_cases() {
  // The padding alone is as long as the item limit, so the JSON around it takes the item over.
  const std::string huge(kMaxInboxItemBytes, 'x');
  std::string many_messages = ",\"messages\":[";
  for (int i = 0; i < 4097; ++i) many_messages += i ? ",{}" : "{}";
  many_messages += "]";
  std::vector<std::string> heavy;
  // Each item stays under the limit for one item, but nine times 3,900,000 is 35,100,000 bytes and
  // 32 MiB is 33,554,432. Eight would make 31,200,000 and still fit.
  for (int i = 1; i <= 9; ++i) heavy.push_back(contact(std::to_string(i), ",\"pad\":\"" + std::string(3900000, 'p') + "\""));
  const auto contacts = InboxKind::Contacts;
  const auto comments = InboxKind::Comments;
  using enum SyncErrorCode;
  // Broken page rules and malformed items expect InvalidResponse, while exceeded limits expect
  // ResponseTooLarge. The borders are tight: 99 items where 100 are due, the id
  // 18446744073709551616, which is one past 64 bits, and for both passes 1 + 20,000 = 20,001. A
  // total of 20,001 is refused on the first page, without fetching the rest.
  return {
      {"short page before the end", contacts,
       {{"-:0", contacts_page("150", ids_from(1, 99))}}, InvalidResponse},
      {"total changes within the pass", contacts,
       {{"-:0", contacts_page("150", ids_from(1, 100))}, {"-:100", contacts_page("151", ids_from(101, 50))}},
       InvalidResponse},
      {"more items than the limit", contacts, {{"-:0", contacts_page("101", ids_from(1, 101))}}, InvalidResponse},
      {"items beyond the total", contacts, {{"-:0", contacts_page("2", "1,2,3")}}, InvalidResponse},
      {"empty page before the total", contacts, {{"-:0", contacts_page("3", "")}}, InvalidResponse},
      {"failure on page three", contacts,
       {{"-:0", contacts_page("250", ids_from(1, 100))}, {"-:100", contacts_page("250", ids_from(101, 100))},
        {"-:200", "!" + std::to_string(static_cast<int>(ApiErrorCode::NetworkError))}},
       Server},
      {"platform refusal", contacts, {{"-:0", "!" + std::to_string(static_cast<int>(ApiErrorCode::Forbidden))}},
       Forbidden},
      {"ids not ascending", contacts, {{"-:0", contacts_page("3", "7,12,9")}}, InvalidResponse},
      {"id repeated", contacts, {{"-:0", contacts_page("2", "7,7")}}, InvalidResponse},
      {"id zero", contacts, {{"-:0", contacts_page("1", "0")}}, InvalidResponse},
      {"id with a fraction", contacts, {{"-:0", contacts_page("1", "4.0")}}, InvalidResponse},
      {"id beyond 64 bits", contacts, {{"-:0", contacts_page("1", "18446744073709551616")}}, InvalidResponse},
      {"answer not an object", contacts, {{"-:0", "[]"}}, InvalidResponse},
      {"total missing", contacts, {{"-:0", R"({"contacts":[]})"}}, InvalidResponse},
      {"total as text", contacts, {{"-:0", R"({"total":"0","contacts":[]})"}}, InvalidResponse},
      {"total negative", contacts, {{"-:0", R"({"total":-1,"contacts":[]})"}}, InvalidResponse},
      {"items not an array", contacts, {{"-:0", R"({"total":0,"contacts":{}})"}}, InvalidResponse},
      {"items under the other kind's name", contacts, {{"-:0", R"({"total":0,"comments":[]})"}}, InvalidResponse},
      {"item not an object", contacts, {{"-:0", R"({"total":1,"contacts":[7]})"}}, InvalidResponse},
      {"contact of another shop", contacts,
       {{"-:0", page("contacts", "1", {R"({"id":1,"shop_id":78,"messages":[],"waiting":false,"closed":false})"})}},
       InvalidResponse},
      {"contact with a refused control", contacts,
       {{"-:0", page("contacts", "1", {contact("1", ",\"name\":\"a\\u0007b\"")})}}, InvalidResponse},
      {"contact with 4,097 messages", contacts,
       {{"-:0", page("contacts", "1",
                     {R"({"id":1,"shop_id":77,"waiting":false,"closed":false)" + many_messages + "}"})}},
       ResponseTooLarge},
      {"total above 20,000", contacts, {{"-:0", contacts_page("20001", ids_from(1, 100))}}, ResponseTooLarge},
      {"item above 4,194,048 bytes", contacts,
       {{"-:0", page("contacts", "1", {contact("1", ",\"pad\":\"" + huge + "\"")})}}, ResponseTooLarge},
      {"kind above 32 MiB", contacts, {{"-:0", page("contacts", "9", heavy)}}, ResponseTooLarge},
      {"comment in both passes", comments,
       {{"false:0", comments_page("1", "5", false)}, {"true:0", comments_page("1", "5", true)}}, InvalidResponse},
      {"deleted comment in the live pass", comments, {{"false:0", comments_page("1", "5", true)}}, InvalidResponse},
      {"live comment in the deleted pass", comments,
       {{"false:0", comments_page("0", "", false)}, {"true:0", comments_page("1", "5", false)}}, InvalidResponse},
      {"comment without a body", comments,
       {{"false:0", page("comments", "1", {R"({"id":1,"article_id":5,"reviewed":false,"deleted_at":null})"})}},
       InvalidResponse},
      {"both passes above 20,000 together", comments,
       {{"false:0", comments_page("1", "5", false)}, {"true:0", comments_page("20000", ids_from(1, 200), true)}},
       ResponseTooLarge},
  };
}

TEST_F(InboxRefreshTest, AFailedRefreshLeavesThePreviousSnapshotByteIdentical) {
  script = {{"-:0", contacts_page("3", "11,12,13")},
            {"false:0", comments_page("1", "21", false)},
            {"true:0", comments_page("1", "20", true)}};
  ASSERT_TRUE(refresh(InboxKind::Contacts));
  ASSERT_TRUE(refresh(InboxKind::Comments));
  const std::vector<std::string> before = snapshot();
  // Three contacts, two comments and one state line for each of the two kinds.
  ASSERT_EQ(before.size(), 7u);
  for (const FailureCase& c : failure_cases()) {
    SCOPED_TRACE(c.name);
    const std::string kind(storage::inbox_kind_text(c.kind));
    // A refresh claims the next generation before it downloads, so the expected value is worked
    // out before the run and holds although the run fails.
    const std::int64_t claimed = generation(kind) + 1;
    script = c.script;
    auto result = refresh(c.kind);
    ASSERT_FALSE(result);
    EXPECT_EQ(sync::sync_error_code_name(result.error()), sync::sync_error_code_name(c.code));
    // The same reference serves all cases, so damage done by one of them would show in each one
    // after it.
    EXPECT_EQ(snapshot(), before);
    // Only the generation moved on.
    EXPECT_EQ(generation(kind), claimed);
  }
  // Equal bytes are not quite the whole claim: after all the failures the old rows also still
  // open, and to the same ids.
  EXPECT_EQ(opened_ids(InboxKind::Contacts), "11,12,13");
  EXPECT_EQ(opened_ids(InboxKind::Comments), "20,21");
}

TEST_F(InboxRefreshTest, TheLaterOfTwoOverlappingRefreshesWins) {
  // The first claims, then the second runs whole before the first asks for
  // its first page: the first must not overwrite the newer snapshot.
  std::optional<std::expected<InboxRefreshResult, SyncErrorCode>> second;
  // Stands for a second refresh that overtakes the first. Both share one script, so the first
  // one's pages are set aside and put back, or it would be answered with contact 200 as well.
  const auto run_second = [&] {
    const Script first = script;
    script = {{"-:0", contacts_page("1", "200")}};
    // Called with services that have no hooks, since the hook that runs this would otherwise start
    // it again without end.
    second = refresh_customer_inbox(refresh_services(), InboxKind::Contacts, account_, shop_);
    script = first;
  };
  script = {{"-:0", contacts_page("2", "100,101")}};
  // The two outer moments of a refresh: right after it claimed its generation, and after the whole
  // download just before it writes. Losing the race has to be noticed in both.
  for (const bool at_commit : {false, true}) {
    SCOPED_TRACE(at_commit ? "before the commit" : "after the claim");
    second.reset();
    InboxRefreshHooks hooks;
    (at_commit ? hooks.before_commit : hooks.after_claim) = run_second;
    auto first = refresh(InboxKind::Contacts, hooks);
    // Checks first that the hook ran and that the inner refresh succeeded; without that, the
    // failure of the first would prove nothing.
    ASSERT_TRUE(second && *second);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), SyncErrorCode::Cancelled);
    EXPECT_EQ(opened_ids(InboxKind::Contacts), "200");
    // The revision handed out is the generation as text, so the committed generation must be the
    // second one's in both rounds.
    EXPECT_EQ(qv::test::int_at(db(), "SELECT last_success_generation FROM customer_inbox_state WHERE kind = ?1",
                               std::string_view("contacts")),
              std::stoll((*second)->revision));
  }
}

TEST_F(InboxRefreshTest, ADenialDuringTheDownloadCancelsTheRefreshAndKeepsTheKindDenied) {
  // Puts a contact into the cache first, so the denial has something to remove.
  script = {{"-:0", contacts_page("1", "11")}};
  ASSERT_TRUE(refresh(InboxKind::Contacts));
  script = {{"-:0", contacts_page("150", ids_from(1, 100))}, {"-:100", contacts_page("150", ids_from(101, 50))}};
  on_call = [this](std::size_t call) {
    if (call == 2) {
      // The denial falls between the first page and the commit, while the second page is being
      // fetched, and that page is still answered in full.
      EXPECT_TRUE(mark_customer_inbox_forbidden(services(), account_, shop_, InboxKind::Contacts, {}));
    }
  };
  auto result = refresh(InboxKind::Contacts);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SyncErrorCode::Cancelled);
  EXPECT_EQ(qv::test::int_at(db(), "SELECT denied FROM customer_inbox_state WHERE kind = 'contacts'"), 1);
  // Neither the old contact 11 nor the 150 downloaded ones remain: the denial removed the former,
  // and the cancelled refresh did not write the latter.
  EXPECT_EQ(qv::test::int_at(db(), "SELECT COUNT(*) FROM customer_inbox_records"), 0);

  // A later refresh runs although the kind is denied, and clears it.
  on_call = {};
  auto again = refresh(InboxKind::Contacts);
  ASSERT_TRUE(again) << sync::sync_error_code_name(again.error());
  EXPECT_EQ(qv::test::int_at(db(), "SELECT denied FROM customer_inbox_state WHERE kind = 'contacts'"), 0);
  EXPECT_EQ(again->total, 150);
}

TEST_F(InboxRefreshTest, AnAccountSwitchAfterAPageFailsTheRefreshBeforeTheNextOne) {
  script = {{"-:0", contacts_page("1", "11")}};
  ASSERT_TRUE(refresh(InboxKind::Contacts));
  const std::vector<std::string> before = snapshot();
  script = {{"-:0", contacts_page("150", ids_from(1, 100))}, {"-:100", contacts_page("150", ids_from(101, 50))}};
  on_call = [this](std::size_t call) {
    if (call == 1) {
      // The switch happens while the first page is being fetched. That page still arrives, and the
      // check ahead of the second one finds the other account.
      EXPECT_TRUE(auth_->switch_active_account("5151"));
    }
  };
  auto result = refresh(InboxKind::Contacts);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SyncErrorCode::AuthenticationChanged);
  // One call means that the second page was not requested in the name of an account that is no
  // longer active.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(InboxRefreshTest, AMissingGrantMarksTheKindDeniedWithoutAskingThePlatform) {
  script = {{"-:0", contacts_page("1", "11")},
            {"false:0", comments_page("1", "21", false)},
            {"true:0", comments_page("0", "", true)}};
  ASSERT_TRUE(refresh(InboxKind::Contacts));
  ASSERT_TRUE(refresh(InboxKind::Comments));
  // The same accounts sign in again, this time without the grant that contacts need.
  sign_in({account_, "5151"}, account_,
          {.scope = qv::test::joined_scopes(auth::kRequestedScopes, std::string_view("backoffice:support-tickets"))});
  auto result = refresh(InboxKind::Contacts);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), SyncErrorCode::Forbidden);
  // refresh() cleared the earlier calls, so an empty list means that the missing grant was found
  // before the platform was asked.
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(qv::test::int_at(db(), "SELECT denied FROM customer_inbox_state WHERE kind = 'contacts'"), 1);
  // A denial covers one kind: the contact is gone and the comment stays.
  EXPECT_EQ(qv::test::texts_of(db(), "SELECT kind || ':' || id FROM customer_inbox_records"),
            (std::vector<std::string>{"comments:21"}));
}

// The session check accepts the expected account with white space around
// it; everything after it uses the account it accepted.
TEST_F(InboxRefreshTest, AnAccountIdWithSpacesRefreshesTheAccountTheSessionAccepted) {
  script = {{"-:0", contacts_page("2", "11,12")}};
  // Calls the refresh directly because the helper would pass the plain account id.
  auto result = refresh_customer_inbox(refresh_services(), InboxKind::Contacts, " " + account_ + "\t", shop_);
  ASSERT_TRUE(result) << sync::sync_error_code_name(result.error());
  EXPECT_EQ(result->account_id, account_);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].expected_account_id, account_);
  EXPECT_EQ(opened_ids(InboxKind::Contacts), "11,12");
  // Had the padded id been used for storage, a second database would have appeared under it. Where
  // no path can be formed from such an id, there is nothing to look for.
  const auto spaced = storage::account_database_paths(location_.folders, location_.legacy, " " + account_ + "\t");
  if (spaced) {
    EXPECT_FALSE(std::filesystem::exists(spaced->database_file)) << spaced->database_file;
  }
}

TEST_F(InboxRefreshTest, TheRequestIsCheckedBeforeAnyCall) {
  // With an empty script any platform call would fail the test by itself.
  script = {};
  // Leading zeros make the shop id malformed; it is not read as 77.
  auto shop = refresh_customer_inbox(refresh_services(), InboxKind::Contacts, account_, "0077");
  ASSERT_FALSE(shop);
  EXPECT_EQ(shop.error(), SyncErrorCode::InvalidShopId);
  // A well-formed id, but not the account that is signed in and active.
  auto other = refresh_customer_inbox(refresh_services(), InboxKind::Contacts, "5151", shop_);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), SyncErrorCode::AuthenticationChanged);
  // Also well formed, so this one passes the format check and fails because the account has no
  // such shop.
  auto unlinked = refresh_customer_inbox(refresh_services(), InboxKind::Contacts, account_, "78");
  ASSERT_FALSE(unlinked);
  EXPECT_EQ(unlinked.error(), SyncErrorCode::ShopNotAvailable);
  // None of the three went through refresh(), so nothing was cleared in between and this covers
  // them all.
  EXPECT_TRUE(calls.empty());
}

}  // namespace
}  // namespace qv::customers::test
