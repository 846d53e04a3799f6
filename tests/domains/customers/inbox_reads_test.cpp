// The inbox reads over caches sealed by the refresh's own commit: request
// checks, the state, category, review and search filters (with Unicode
// trimming and full lower-casing), the order and its ties, paging, the
// counters, and the exact answers.

#include "domains/customers/inbox_reads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domains/customers/inbox_cache_fixture.h"
#include "records/kept_records.h"
#include "session/account_cancellation.h"
#include "storage/payload_keyring.h"

namespace qv::customers::test {
namespace {

// Runs the inbox reads against caches that commit() has sealed and turns each answer into one
// string, so a success and a failure go through the same EXPECT_EQ. A test commits records for a
// kind, reads through contacts, comments or contact, and compares either the whole JSON text or
// the short form that ids makes of a list. A failed read comes back as the text of code_of, which
// ids passes on unparsed.
class InboxReadsTest : public InboxCacheTest {
 protected:
  // Takes the request by value because it completes it here: the account is overwritten, the shop
  // is filled in where the test left it empty. The hooks let a test act in the middle of the read.
  std::string contacts(sync::ContactsRequest request, const InboxReadHooks& hooks = {}) {
    request.expected_account_id = account_;
    if (request.shop_id.empty()) request.shop_id = shop_;
    auto answer = local_customer_contacts(services(), request, {}, hooks);
    return answer ? *answer : code_of(answer.error());
  }
  // Unlike contacts, this overwrites the shop as well, so a shop set by the caller has no effect.
  std::string comments(sync::CommentsRequest request) {
    request.expected_account_id = account_;
    request.shop_id = shop_;
    auto answer = local_customer_comments(services(), request);
    return answer ? *answer : code_of(answer.error());
  }
  // The id goes in as given, so a malformed one such as "05" reaches the read's own check.
  std::string contact(std::string_view id) {
    sync::ContactRequest request{account_, shop_, std::string(id)};
    auto answer = local_customer_contact(services(), request);
    return answer ? *answer : code_of(answer.error());
  }

  // "id,id,... of total", or the answer itself when it is an error.
  static std::string ids(const std::string& answer) {
    // An error text is not JSON, so it has to leave before the parse. Case tables can then expect
    // an error from the same call that gives them ids.
    if (answer.starts_with("error:")) return answer;
    const json::Value value = qv::test::parsed(answer);
    std::string out;
    // Needs a list answer: the answer of contact() carries a record and no items member.
    for (const json::Value& item : value.find("items")->as_array()) {
      // The comma goes in front of each id but the first. Ids 10 and 9 with a total of 2 give
      // "10,9 of 2", and an empty page gives " of 6" with its leading space, which the expected
      // texts include.
      out += (out.empty() ? "" : ",") + qv::test::text_at(item, {"id"});
    }
    // The total is the answer's own number, not the count of ids listed, so a page of two can read
    // "11,10 of 6".
    return out + " of " + qv::test::text_at(value, {"total"});
  }
};

// Starts from a default request, so a case states just the member it is about. The exact answers
// show those defaults as limit 20 and offset 0.
sync::ContactsRequest contacts_where(std::function<void(sync::ContactsRequest&)> change) {
  sync::ContactsRequest request;
  change(request);
  return request;
}

// The counterpart for comments; account and shop are still empty here and are set by comments().
sync::CommentsRequest comments_where(std::function<void(sync::CommentsRequest&)> change) {
  sync::CommentsRequest request;
  change(request);
  return request;
}

TEST_F(InboxReadsTest, BeforeTheFirstRefreshTheListIsEmptyAndIncomplete) {
  // Null revision and refreshedAt tell "not refreshed yet" from a shop that was refreshed and has
  // no contacts. For the same reason complete is false although nothing is unopened or invalid.
  // Comparing the whole text also fixes the order of the members.
  EXPECT_EQ(contacts({}),
            R"({"accountId":"4242","shopId":"77","revision":null,"refreshedAt":null,"total":0,"cachedTotal":0,)"
            R"("unopened":0,"invalid":0,"complete":false,"limit":20,"offset":0,"items":[]})");
  EXPECT_EQ(comments({}),
            R"({"accountId":"4242","shopId":"77","revision":null,"refreshedAt":null,"total":0,"cachedTotal":0,)"
            R"("unopened":0,"invalid":0,"complete":false,"limit":20,"offset":0,"items":[]})");
  // The single read has no total, limit or offset; an absent contact is a null record and not an
  // error.
  EXPECT_EQ(contact("5"),
            R"({"accountId":"4242","shopId":"77","contactId":"5","revision":null,"refreshedAt":null,)"
            R"("unopened":0,"invalid":0,"complete":false,"record":null})");
}

TEST_F(InboxReadsTest, QueriesOutOfRangeAreRefusedBeforeAnythingIsRead) {
  // The lambda that uses this captures it by reference, so it has to live as long as the table,
  // which it does in this scope.
  const std::string tab_search = "a\tb";
  const struct {
    std::string label;
    std::function<void(sync::ContactsRequest&)> change;
    // True means that the answer is not InvalidRequest. Nothing was committed, so an accepted
    // query gets an empty list whatever its filters are.
    bool accepted;
  } cases[] = {
      {"limit 0", [](auto& r) { r.limit = 0; }, false},
      {"limit 201", [](auto& r) { r.limit = 201; }, false},
      {"limit 200", [](auto& r) { r.limit = 200; }, true},
      {"offset 1,000,001", [](auto& r) { r.offset = 1000001; }, false},
      {"offset 1,000,000", [](auto& r) { r.offset = 1000000; }, true},
      {"sort in capitals", [](auto& r) { r.sort = "Newest"; }, false},
      {"state with a capital", [](auto& r) { r.state = "Open"; }, false},
      {"state outside the four", [](auto& r) { r.state = "pending"; }, false},
      {"search of 257 characters", [](auto& r) { r.search = std::string(257, 'a'); }, false},
      {"search of 256 characters", [](auto& r) { r.search = std::string(256, 'a'); }, true},
      {"search of 1025 bytes", [](auto& r) { r.search = std::string(1025, 'a'); }, false},
      {"search with a tab", [&](auto& r) { r.search = tab_search; }, false},
      {"search with U+0085", [](auto& r) { r.search = "a\xC2\x85"; }, false},
      {"100 three-byte characters", [](auto& r) {
         // One hundred times three bytes is 300 bytes but 100 characters. It is accepted although
         // 257 ASCII characters are refused, which shows that the 256 limit counts characters and
         // not bytes.
         for (int i = 0; i < 100; ++i) r.search += "\xE2\x82\xAC";
       }, true},
      {"category of 129 characters", [](auto& r) { r.category = std::string(129, 'c'); }, false},
      {"category with a line feed", [](auto& r) { r.category = "a\nb"; }, false},
      {"category of 128 characters", [](auto& r) { r.category = std::string(128, 'c'); }, true},
  };
  for (const auto& c : cases) {
    const std::string answer = contacts(contacts_where(c.change));
    // Both sides are booleans: for limit 201 the answer equals the refusal, true, and !accepted is
    // true as well. The label and the answer are printed because two booleans would say little on
    // a mismatch.
    EXPECT_EQ(answer == code_of(SyncErrorCode::InvalidRequest), !c.accepted) << c.label << ": " << answer;
  }
  // The filter words are matched by case here too, and "open" is a state of contacts that comments
  // do not know.
  EXPECT_EQ(comments(comments_where([](auto& r) { r.review = "Reviewed"; })), code_of(SyncErrorCode::InvalidRequest));
  EXPECT_EQ(comments(comments_where([](auto& r) { r.state = "open"; })), code_of(SyncErrorCode::InvalidRequest));
  // A leading zero makes the id malformed. Treating it as 5 would give one contact two spellings.
  EXPECT_EQ(contact("05"), code_of(SyncErrorCode::InvalidRequest));
  // After all these reads, refused and accepted, the kind still has no state, so a read does not
  // create any.
  EXPECT_EQ(state_of(InboxKind::Contacts), "none");
}

TEST_F(InboxReadsTest, ContactsAreFilteredSearchedAndOrdered) {
  // The records are chosen so that each filter splits them differently. 9 and 10 share a creation
  // time and 13 has none; 11 is waiting and closed at once; 9 and 12 differ in the case of their
  // category. "alice" stands in the name of 9 and in the email of 10. The tie also tells numbers
  // from text, since as text "10" would sort before "9".
  commit(InboxKind::Contacts,
         {contact_json("9", R"(,"created_at":"2024-05-02 10:00:00","name":"Alice Ärzte","category":"Billing")"),
          contact_json("10", R"(,"created_at":"2024-05-02 10:00:00","email":"alice@example.test","waiting":true)"),
          contact_json("11", R"(,"created_at":"2024-05-03 09:00:00","waiting":true,"closed":true)"),
          contact_json("12", R"(,"created_at":"2024-05-01 08:00:00","closed":true,"category":"billing")"),
          contact_json("13", R"(,"messages":[{"message":"Wo ist mein PAKET?","officer":false}])"),
          contact_json("14", R"(,"created_at":"2024-05-04 00:00:00","phone":"+49 30 123")")});
  const struct {
    std::string label;
    std::function<void(sync::ContactsRequest&)> change;
    // Holds what ids returns, or the word "code" for a query that has to be refused.
    std::string expected;
  } cases[] = {
      {"defaults: every state, newest first", [](auto&) {}, "14,11,10,9,12,13 of 6"},
      {"oldest: no creation time first, ties by id as a number", [](auto& r) { r.sort = "oldest"; },
       "13,12,9,10,11,14 of 6"},
      {"open: neither waiting nor closed", [](auto& r) { r.state = "open"; }, "14,9,13 of 3"},
      {"waiting and not closed", [](auto& r) { r.state = "waiting"; }, "10 of 1"},
      {"closed, waiting or not", [](auto& r) { r.state = "closed"; }, "11,12 of 2"},
      {"category byte for byte", [](auto& r) { r.category = "Billing"; }, "9 of 1"},
      {"search in capitals with blanks around", [](auto& r) { r.search = " \xE2\x80\x83" "ALICE\t "; },
       "code"},
      {"search of blanks only", [](auto& r) { r.search = "   "; }, "14,11,10,9,12,13 of 6"},
      {"search in capitals", [](auto& r) { r.search = "ALICE"; }, "10,9 of 2"},
      {"non-ASCII search, full lower-casing", [](auto& r) { r.search = "ÄRZTE"; }, "9 of 1"},
      {"a message's text", [](auto& r) { r.search = "paket"; }, "13 of 1"},
      {"the phone", [](auto& r) { r.search = "30 1"; }, "14 of 1"},
      {"search and state together", [](auto& r) {
         // "alice" alone finds 10 and 9. Contact 10 is waiting and so not open, which leaves 9,
         // and the total drops to 1 with it.
         r.search = "alice";
         r.state = "open";
       }, "9 of 1"},
      {"a page", [](auto& r) {
         // The full order is 14,11,10,9,12,13. Skipping one and taking two gives 11,10, while the
         // total stays at 6.
         r.limit = 2;
         r.offset = 1;
       }, "11,10 of 6"},
      {"an offset past the end", [](auto& r) { r.offset = 6; }, " of 6"},
  };
  for (const auto& c : cases) {
    const std::string got = ids(contacts(contacts_where(c.change)));
    // The tab of this case stands at the end of the search, where trimming could have hidden it.
    // The refusal shows that the control characters are judged on the search as it was sent.
    if (c.expected == "code") {
      EXPECT_EQ(got, code_of(SyncErrorCode::InvalidRequest)) << c.label << " (a tab is refused, not trimmed)";
    } else {
      EXPECT_EQ(got, c.expected) << c.label;
    }
  }
  // Unicode white space around the search is trimmed (U+2003 and U+3000).
  EXPECT_EQ(ids(contacts(contacts_where([](auto& r) { r.search = "\xE2\x80\x83" "ALICE\xE3\x80\x80"; }))),
            "10,9 of 2");
}

TEST_F(InboxReadsTest, PagesCutTheFilteredListAndTotalCountsItAll) {
  std::vector<std::string> records;
  // These contacts have no creation time, so the id alone decides the order. As numbers they run 1
  // to 25; as text, 10 would follow 1 and the page below would hold other ids.
  for (int i = 1; i <= 25; ++i) records.push_back(contact_json(std::to_string(i)));
  commit(InboxKind::Contacts, records);
  // Takes the offset first and then the limit.
  auto page = [&](std::uint32_t offset, std::uint32_t limit) {
    return ids(contacts(contacts_where([&](auto& r) {
      r.offset = offset;
      r.limit = limit;
      r.sort = "oldest";
    })));
  };
  // Offset 20 leaves five of the 25, fewer than the limit of 10, so the page is short and not an
  // error.
  EXPECT_EQ(page(20, 10), "21,22,23,24,25 of 25");
  // An offset past the end gives an empty page that still reports the total.
  EXPECT_EQ(page(30, 10), " of 25");
}

TEST_F(InboxReadsTest, ContactCountersAndTheExactItem) {
  // The 3 is the count reported by the platform and equals the records given. The fixed time lets
  // the whole answer be compared as text.
  commit(InboxKind::Contacts,
         {R"({"id":11,"shop_id":77,"waiting":false,"closed":false,"name":"Ada","created_at":"2024-05-01 08:00:00",)"
          R"("messages":[{"message":"Hello","officer":false,"date":"2024-05-01 08:00:00"},)"
          R"({"message":"Answer","officer":true,"user_id":7,"date":"2024-05-01 09:00:00"}]})",
          contact_json("12", R"(,"rate":9)"), contact_json("13")},
         3, "2024-06-01T10:00:00Z");
  const std::string answer = contacts({});
  // Contact 12 is left out for its rate of 9: total counts the two that can be shown, cachedTotal
  // keeps all three, and the one invalid row makes complete false although 3 of 3 are cached.
  // Contact 13 comes last because it has no creation time. The preview and its date come from the
  // last message of 11, and a missing rate reads as 0 where other missing members read as null.
  EXPECT_EQ(answer,
            R"({"accountId":"4242","shopId":"77","revision":"1","refreshedAt":"2024-06-01T10:00:00Z",)"
            R"("total":2,"cachedTotal":3,"unopened":0,"invalid":1,"complete":false,"limit":20,"offset":0,"items":[)"
            R"({"id":"11","shopId":"77","userId":null,"officerId":null,"mentionId":null,"name":"Ada",)"
            R"("email":null,"phone":null,"url":null,"category":null,"waiting":false,"closed":false,"rate":0,)"
            R"("closedAt":null,"notifyAt":null,"createdAt":"2024-05-01 08:00:00","updatedAt":null,)"
            R"("messageCount":2,"lastMessagePreview":"Answer","lastMessageAt":"2024-05-01 09:00:00"},)"
            R"({"id":"13","shopId":"77","userId":null,"officerId":null,"mentionId":null,"name":null,)"
            R"("email":null,"phone":null,"url":null,"category":null,"waiting":false,"closed":false,"rate":0,)"
            R"("closedAt":null,"notifyAt":null,"createdAt":null,"updatedAt":null,)"
            R"("messageCount":0,"lastMessagePreview":null,"lastMessageAt":null}]})");

  const std::string one = contact("11");
  // The single read adds the messages in full, numbered from 0, and turns the numeric user id 7
  // into the text "7". The closing brackets in the pattern tie the messages to the end of the
  // record.
  EXPECT_NE(one.find(R"("lastMessageAt":"2024-05-01 09:00:00","messages":[)"
                     R"({"index":0,"officer":false,"userId":null,"user":null,"message":"Hello",)"
            R"("date":"2024-05-01 08:00:00","link":null,"productId":null},)"
            R"({"index":1,"officer":true,"userId":"7","user":null,"message":"Answer",)"
            R"("date":"2024-05-01 09:00:00","link":null,"productId":null}]}})"),
            std::string::npos)
      << one;
  EXPECT_TRUE(one.starts_with(R"({"accountId":"4242","shopId":"77","contactId":"11","revision":"1",)"
                              R"("refreshedAt":"2024-06-01T10:00:00Z","unopened":0,"invalid":1,"complete":false,)"
                              R"("record":{"id":"11",)"))
      << one;
  // The counters describe the whole kind and not the contact asked for: the one invalid row is 12,
  // not 99.
  EXPECT_EQ(contact("99"),
            R"({"accountId":"4242","shopId":"77","contactId":"99","revision":"1",)"
            R"("refreshedAt":"2024-06-01T10:00:00Z","unopened":0,"invalid":1,"complete":false,"record":null})");
}

TEST_F(InboxReadsTest, AWholeSnapshotIsComplete) {
  commit(InboxKind::Contacts, {contact_json("11"), contact_json("12")});
  EXPECT_EQ(qv::test::text_at(qv::test::parsed(contacts({})), {"complete"}), "true");
  // The same two records, but a reported count of 3. Nothing is unopened or invalid, so the gap in
  // the count alone turns complete to false.
  commit(InboxKind::Contacts, {contact_json("11"), contact_json("12")}, 3);
  EXPECT_EQ(qv::test::text_at(qv::test::parsed(contacts({})), {"complete"}), "false")
      << "the platform counted more than were cached";
}

TEST_F(InboxReadsTest, CommentsAreFilteredSearchedAndOrdered) {
  // 9 and 10 share a creation time, 12 has none, and 11 and 12 are deleted. One of the deleted two
  // is reviewed, so state and review can be told apart when both are set.
  commit(InboxKind::Comments,
         {comment_json("9", R"(,"created_at":"2024-05-02 10:00:00","user_id":3,)"
                            R"("user":{"id":3,"name":"alice","email":null,"phone":null,"verified":true})"),
          comment_json("10", R"(,"created_at":"2024-05-02 10:00:00","reviewed":true,"reply":"Danke SCHÖN")"),
          comment_json("11", R"(,"created_at":"2024-05-03 10:00:00","deleted_at":"2024-05-04 10:00:00")"),
          comment_json("12", R"(,"deleted_at":"2024-05-04 10:00:00","reviewed":true)")});
  const struct {
    std::string label;
    std::function<void(sync::CommentsRequest&)> change;
    std::string expected;
  } cases[] = {
      {"defaults", [](auto&) {}, "11,10,9,12 of 4"},
      {"oldest, ties by id as a number", [](auto& r) { r.sort = "oldest"; }, "12,9,10,11 of 4"},
      {"deleted and unreviewed", [](auto& r) {
         // 11 and 12 are deleted and 12 is reviewed, which leaves 11.
         r.state = "deleted";
         r.review = "unreviewed";
       }, "11 of 1"},
      {"active", [](auto& r) { r.state = "active"; }, "10,9 of 2"},
      {"reviewed", [](auto& r) { r.review = "reviewed"; }, "10,12 of 2"},
      {"the user's name, in capitals with blanks", [](auto& r) { r.search = "  ALICE "; }, "9 of 1"},
      {"the reply, non-ASCII", [](auto& r) { r.search = "schön"; }, "10 of 1"},
      {"the body", [](auto& r) { r.search = "NICE"; }, "11,10,9,12 of 4"},
      {"nothing found", [](auto& r) { r.search = "zzz"; }, " of 0"},
  };
  // "NICE" finds all four because they share the fixture's body, "Nice tea"; the result keeps the
  // default order and shows deleted comments among it.
  for (const auto& c : cases) EXPECT_EQ(ids(comments(comments_where(c.change))), c.expected) << c.label;

  const std::string page = comments(comments_where([](auto& r) { r.search = "alice"; }));
  // The pattern runs from the start of items to the end of the answer, so it also proves that 9 is
  // the single item. Numeric ids come out as text.
  EXPECT_NE(page.find(R"("items":[{"id":"9","articleId":"5","userId":"3","user":{"id":"3","name":"alice","email":null,"phone":null,)"
            R"("verified":true},"body":"Nice tea","reply":null,"reviewed":false,"likes":0,)"
            R"("createdAt":"2024-05-02 10:00:00","updatedAt":null,"deletedAt":null}]})"),
            std::string::npos)
      << page;
}

TEST_F(InboxReadsTest, AnUnopenedRowLowersTheCountersOnly) {
  commit(InboxKind::Comments, {comment_json("21"), comment_json("22")});
  // Seals the same JSON again, but with "78" as the last argument, so the row is there and does
  // not open for this shop.
  put_row(InboxKind::Comments, "22", seal(inbox_seal_scope(InboxKind::Comments), "22", comment_json("22"), "78"));
  const json::Value page = qv::test::parsed(comments({}));
  EXPECT_EQ(qv::test::text_at(page, {"unopened"}), "1");
  EXPECT_EQ(qv::test::text_at(page, {"complete"}), "false");
  // The read still succeeds with the row that opens. The total is 1, not 2, and only unopened and
  // complete tell that something is missing.
  EXPECT_EQ(ids(comments({})), "21 of 1");
}

TEST_F(InboxReadsTest, ARefreshDuringTheReadCancelsIt) {
  commit(InboxKind::Contacts, {contact_json("11")});
  InboxReadHooks hooks;
  // The commit lands after the read took its snapshot, so the read holds contact 11 while the
  // cache already holds 12. It has to answer Cancelled and not a list that is out of date.
  hooks.after_snapshot = [&] { commit(InboxKind::Contacts, {contact_json("12")}); };
  EXPECT_EQ(contacts({}, hooks), code_of(SyncErrorCode::Cancelled));
  // The next read, with no hook, sees the new snapshot; the commit replaced 11 and did not add to
  // it.
  EXPECT_EQ(ids(contacts({})), "12 of 1");
}


// ---- What the lists keep between reads ------------------------------------------

class InboxKeptTest : public InboxReadsTest {
 protected:
  // The cap and the kept sets are reached through free functions and outlive the fixture. Without
  // this a cap of 1, or lists kept for the same account id, would carry over into the next test. A
  // cap of 0 puts the normal one back.
  void TearDown() override {
    sync::set_kept_set_cap_for_testing(0);
    sync::drop_kept_account(account_);
    InboxReadsTest::TearDown();
  }

  // Both lists under a table of queries.
  std::vector<std::string> answers() {
    std::vector<std::string> out;
    // Each sort order gives ten answers, two for each of the four searches and two for the
    // filters, so 20 in all. The order is fixed, so two runs can be compared as whole vectors.
    for (const std::string_view sort : {"newest", "oldest"}) {
      for (const std::string_view search : {"", "ada", "ÉCLAIR", "zzz"}) {
        out.push_back(contacts(contacts_where([&](auto& r) {
          r.sort = std::string(sort);
          r.search = std::string(search);
        })));
        out.push_back(comments(comments_where([&](auto& r) {
          r.sort = std::string(sort);
          r.search = std::string(search);
          // The small page at offset 1 makes the paging run over the kept list as well.
          r.limit = 2;
          r.offset = 1;
        })));
      }
      out.push_back(contacts(contacts_where([&](auto& r) {
        r.state = "waiting";
        r.category = "billing";
        r.sort = std::string(sort);
      })));
      out.push_back(comments(comments_where([&](auto& r) {
        r.state = "active";
        r.review = "unreviewed";
        r.sort = std::string(sort);
      })));
    }
    return out;
  }

  void fill() {
    // Contact 13 is invalid for its rate, so the counters must agree between the two ways of
    // reading, not just the items. 11 and 9 share a creation time to bring in the tie rule.
    commit(InboxKind::Contacts,
           {contact_json("11", R"(,"name":"Ada","category":"billing","waiting":true,"created_at":"2024-05-01")"),
            contact_json("12", R"(,"messages":[{"message":"Un éclair, s'il vous plaît","officer":false}])"),
            contact_json("13", R"(,"rate":9)"), contact_json("9", R"(,"created_at":"2024-05-01")")});
    commit(InboxKind::Comments,
           {comment_json("21", R"(,"created_at":"2024-05-02","reply":"ÉCLAIR")"),
            comment_json("22", R"(,"reviewed":true,"user":{"id":3,"name":"Ada"})"),
            comment_json("23", R"(,"deleted_at":"2024-05-03")"), comment_json("24", R"(,"created_at":"2024-05-02")"),
            comment_json("25")});
  }
};

TEST_F(InboxKeptTest, KeptListsAnswerAsTheWholeReadDoes) {
  fill();
  sync::set_kept_set_cap_for_testing(1);  // nothing may be kept: every read goes the whole way
  // The reference answers. The zero kept sets checked next prove that they did not come from a
  // kept list, or the comparison would show nothing.
  const std::vector<std::string> whole = answers();
  EXPECT_EQ(sync::kept_sets_of(account_), 0U);
  sync::set_kept_set_cap_for_testing(0);
  EXPECT_EQ(answers(), whole) << "the reads that build the kept lists";
  // Twenty queries leave two sets, one for each kind: what is kept does not depend on sort,
  // search, filters or page.
  EXPECT_EQ(sync::kept_sets_of(account_), 2U);
  EXPECT_EQ(answers(), whole) << "the reads served from them";
}

TEST_F(InboxKeptTest, AChangedCacheIsNeverAnsweredFromWhatWasKept) {
  commit(InboxKind::Contacts, {contact_json("11"), contact_json("12")});
  // This read leaves a kept list behind, which gives the steps below something that can go stale.
  EXPECT_EQ(ids(contacts({})), "12,11 of 2");
  // A refresh between two reads.
  commit(InboxKind::Contacts, {contact_json("13")});
  EXPECT_EQ(ids(contacts({})), "13 of 1");
  // A row written outside a refresh, at the same generation.
  put_row(InboxKind::Contacts, "14", seal(inbox_seal_scope(InboxKind::Contacts), "14", contact_json("14")));
  // The generation is the same as for the read before, so a kept list checked by generation alone
  // would still answer "13 of 1".
  EXPECT_EQ(ids(contacts({})), "14,13 of 2");
}

TEST_F(InboxKeptTest, AnotherKeyOpensTheRowsItself) {
  commit(InboxKind::Comments, {comment_json("21"), comment_json("22")});
  // Opens both rows under the first key and keeps the result.
  EXPECT_EQ(ids(comments({})), "22,21 of 2");
  // The account gets a new key while the sealed rows stay as they are. Contents opened earlier
  // must not be given out under a key that cannot open them.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, account_));
  ASSERT_TRUE(storage::create_payload_key(*keyring_, account_));
  const json::Value page = qv::test::parsed(comments({}));
  EXPECT_EQ(qv::test::text_at(page, {"unopened"}), "2") << "sealed under the key that is gone";
  EXPECT_EQ(qv::test::text_at(page, {"total"}), "0");
}

TEST_F(InboxKeptTest, QuiescingTheAccountDropsWhatItsReadsKept) {
  commit(InboxKind::Contacts, {contact_json("11")});
  const std::string first = contacts({});
  ASSERT_EQ(sync::kept_sets_of(account_), 1U);
  {
    // The quiesce lasts as long as this object, so the inner block is what ends it before the
    // final read.
    const sync::AccountCancellation stopped =
        sync::cancel_account_runs(shared_, location_.folders, location_.legacy, account_);
    EXPECT_EQ(sync::kept_sets_of(account_), 0U);
    EXPECT_EQ(contacts({}), code_of(SyncErrorCode::Cancelled)) << "no read while quiesced";
    // The refused read must not put a set back either.
    EXPECT_EQ(sync::kept_sets_of(account_), 0U);
  }
  // Equal to the first answer in full, revision included, so quiescing dropped the kept list and
  // left the cache itself alone.
  EXPECT_EQ(contacts({}), first);
}

}  // namespace
}  // namespace qv::customers::test
