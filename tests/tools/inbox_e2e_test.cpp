// The support inbox end to end: the built driver signs in against the fake
// platform, pulls shop 101's contact tickets and both passes of its article
// comments, and reads them back through the local inbox reads. A refusal
// for lack of grant (the account's own scope or the platform's 403) closes
// the kind until a refresh succeeds again; every other failed refresh keeps
// the older copy byte for byte; nothing private is stored in the clear.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"

namespace qv::test {
namespace {

// run falls back to this request, so a refresh or read named without one works on account 42 and
// shop 101. Both ids travel as text.
constexpr std::string_view kScope = R"({"expectedAccountId":"42","shopId":"101"})";
// The limit of 100 is above the 14 tickets of the fake's starting inbox, so one read can return
// them all. With the 252 tickets of the last test only the total is checked.
constexpr std::string_view kAllContacts = R"({"expectedAccountId":"42","shopId":"101","limit":100})";
constexpr std::string_view kAllComments = R"({"expectedAccountId":"42","shopId":"101","limit":100})";

// Each test signs in first, sends its commands through the one driver process, and ends with
// finish, whose 0 shows that the driver also closed down in order.
class InboxEndToEnd : public CatalogDriverTest {
 protected:
  void SetUp() override {
    CatalogDriverTest::SetUp();
    // A skip inside the base SetUp leaves only that function. Without this check the rest of this
    // body would still run.
    if (IsSkipped()) return;
    // Puts the shop's inbox in the fake back to its starting content, which the fixed totals of 14
    // and 12 rely on. A failure here is fatal in SetUp, so the test body does not run.
    ASSERT_EQ(control("/__test/inbox", R"({"shop":"101","reset":true})").status, 200);
  }

  // Returns the whole reply. Callers look for "ok" or "error" in it themselves, so a refusal is an
  // ordinary result here and not a test failure.
  json::Value run(std::string_view name, std::string_view request = kScope) {
    return command(next_id_++, name, request, std::chrono::seconds(120));
  }

  void inbox_control(std::string_view body) {
    // Drops the body's opening brace and joins the rest to the shop: {"clear":true} is sent as
    // {"shop":"101","clear":true}. The body must therefore be an object with at least one member.
    // The assertion leaves only this helper; the calling test goes on.
    ASSERT_EQ(control("/__test/inbox", R"({"shop":"101",)" + std::string(body.substr(1))).status, 200) << body;
  }

  // Searches the whole data directory and takes the first file of that name, which is enough while
  // a test has one account. If nothing is found, the failure is recorded and an empty path goes
  // back to the caller.
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  // Every stored row of the kind and its state, the generation left out
  // (a failed refresh moves it on).
  std::string stored(std::string_view kind) {
    auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
    EXPECT_TRUE(db);
    if (!db) return "<no database>";
    // Holds two lines when both queries work: the rows, then the state. With no rows the first
    // line is empty, so the text starts with a line break.
    std::string out;
    // Rows are joined as id|envelope in hex|key version, with a fixed order so that equal tables
    // give equal text. Length before value puts the text ids in number order: 999 comes before
    // 1000, where plain text order would reverse them. The state line is last successful
    // generation|denied|refresh time or "-"|total, or "never" when the kind has no state row.
    for (const std::string& sql :
         {"SELECT ifnull(group_concat(r, ';'), '') FROM (SELECT id || '|' || hex(payload_envelope) || '|' ||"
          " payload_key_version AS r FROM customer_inbox_records WHERE kind = '" + std::string(kind) +
              "' ORDER BY length(id), id)",
          "SELECT ifnull((SELECT last_success_generation || '|' || denied || '|' || ifnull(refreshed_at, '-') ||"
          " '|' || total FROM customer_inbox_state WHERE kind = '" + std::string(kind) + "'), 'never')"}) {
      auto stmt = db->prepare(sql);
      EXPECT_TRUE(stmt);
      if (!stmt) return "<bad query>";
      auto step = stmt->step();
      if (step && *step == storage::StepResult::Row) out += std::string(stmt->row().text(0)) + "\n";
    }
    return out;
  }

  // Keeps the order and any duplicates of the answer. A refusal, or items that are no array, gives
  // one marker entry, so the caller's checks fail on it and nothing reads through a null pointer.
  static std::vector<std::string> item_ids(const json::Value& answer) {
    std::vector<std::string> out;
    const json::Value* items = answer.find("ok") ? answer.find("ok")->find("items") : nullptr;
    if (items == nullptr || !items->is_array()) return {"<no items>"};
    for (const json::Value& item : items->as_array()) out.push_back(text_at(item, {"id"}));
    return out;
  }

  // Shared by run and the direct execute calls, so none of them in a test repeats another's id.
  int next_id_ = 3;
};

TEST_F(InboxEndToEnd, ContactsAndCommentsArePulledSealedAndReadBack) {
  sign_in_and_bootstrap();
  // A kind that was never refreshed answers "ok" with a null revision. That differs from a closed
  // kind, whose read is an error.
  const json::Value never = run("local_customer_contacts", kAllContacts);
  EXPECT_EQ(text_at(never, {"ok", "revision"}), "null") << json::write_canonical(never);

  const json::Value contacts = run("refresh_customer_contacts_cache");
  ASSERT_NE(contacts.find("ok"), nullptr) << json::write_canonical(contacts) << driver_->stderr_text();
  EXPECT_EQ(text_at(contacts, {"ok", "accountId"}), "42");
  EXPECT_EQ(text_at(contacts, {"ok", "revision"}), "1");
  EXPECT_EQ(text_at(contacts, {"ok", "total"}), "14");
  EXPECT_EQ(text_at(contacts, {"ok", "complete"}), "true");

  const json::Value listed = run("local_customer_contacts", kAllContacts);
  ASSERT_NE(listed.find("ok"), nullptr) << json::write_canonical(listed);
  EXPECT_EQ(text_at(listed, {"ok", "revision"}), "1");
  // The read reports the time of the refresh that filled the copy, not the time of the read.
  EXPECT_EQ(text_at(listed, {"ok", "refreshedAt"}), text_at(contacts, {"ok", "refreshedAt"}));
  EXPECT_EQ(text_at(listed, {"ok", "total"}), "14");
  EXPECT_EQ(text_at(listed, {"ok", "unopened"}), "0");
  EXPECT_EQ(text_at(listed, {"ok", "invalid"}), "0");
  const std::vector<std::string> ids = item_ids(listed);
  const std::set<std::string> id_set(ids.begin(), ids.end());
  // Both 20-digit ids, the number and the text, arrive as the same kind of text.
  EXPECT_TRUE(id_set.contains("12345678901234567890")) << json::write_canonical(listed);
  // This id is just below 2^64 (18446744073709551616). It is too large for a signed 64-bit
  // integer, and a double would round it, so it survives only if no step on the way narrows it.
  EXPECT_TRUE(id_set.contains("18446744073709551610"));
  EXPECT_TRUE(id_set.contains("7001"));
  // Counted on the list, not the set, and equal to the total: the read left nothing out.
  EXPECT_EQ(ids.size(), 14u);
  const std::string text = json::write_canonical(listed);
  EXPECT_NE(text.find("李小龍"), std::string::npos);
  // The search runs over written JSON, where a tab and a line break appear as a backslash and a
  // letter, hence the doubled backslashes.
  EXPECT_NE(text.find("\\tcolumn\\nline two"), std::string::npos);

  const json::Value comments = run("refresh_customer_comments_cache");
  ASSERT_NE(comments.find("ok"), nullptr) << json::write_canonical(comments) << driver_->stderr_text();
  // Contacts have already taken revision 1, and comments start at 1 as well: each kind counts its
  // own refreshes.
  EXPECT_EQ(text_at(comments, {"ok", "revision"}), "1");
  // Nine live comments and three deleted ones.
  EXPECT_EQ(text_at(comments, {"ok", "total"}), "12");
  const json::Value read = run("local_customer_comments", kAllComments);
  ASSERT_NE(read.find("ok"), nullptr) << json::write_canonical(read);
  EXPECT_EQ(text_at(read, {"ok", "revision"}), "1");
  EXPECT_EQ(text_at(read, {"ok", "unopened"}), "0");
  EXPECT_EQ(text_at(read, {"ok", "invalid"}), "0");
  const std::vector<std::string> comment_ids = item_ids(read);
  const std::set<std::string> comment_set(comment_ids.begin(), comment_ids.end());
  EXPECT_TRUE(comment_set.contains("18446744073709551611")) << json::write_canonical(read);

  // A second refresh takes the next revision.
  const json::Value again = run("refresh_customer_contacts_cache");
  EXPECT_EQ(text_at(again, {"ok", "revision"}), "2") << json::write_canonical(again);
  // The driver is ended before the raw files are read, so it is no longer writing to them.
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // In write-ahead mode SQLite can hold committed pages in the "-wal" file before they reach the
  // main one, so both are searched. The last connection to close normally removes that file, hence
  // the check that it exists.
  for (const std::string suffix : {"", "-wal"}) {
    if (!std::filesystem::exists(account_database_path().string() + suffix)) continue;
    const std::string bytes = read_file(account_database_path().string() + suffix);
    // An address from each kind and a line of ticket text are looked for as plain bytes, without
    // going through SQL.
    for (const std::string_view value : {"buyer1@inbox.example", "reader2@inbox.example", "line two of ticket"}) {
      EXPECT_EQ(bytes.find(value), std::string::npos) << value << " in the database" << suffix;
    }
  }
}

// The session check takes the account id with white space around it; the
// refresh then works on that account's own database, and a comments read
// whose optional members are null reads them as left out.
TEST_F(InboxEndToEnd, ARefreshTakesTheAcceptedAccountAndNullMembersTheirDefaults) {
  sign_in_and_bootstrap();
  const json::Value refreshed =
      run("refresh_customer_comments_cache", R"({"expectedAccountId":" 42","shopId":"101"})");
  ASSERT_NE(refreshed.find("ok"), nullptr) << json::write_canonical(refreshed) << driver_->stderr_text();
  EXPECT_EQ(text_at(refreshed, {"ok", "accountId"}), "42");
  EXPECT_EQ(text_at(refreshed, {"ok", "total"}), "12");
  // Had the refresh used " 42" as it was given, a second account database could appear beside the
  // first. Exactly one is expected.
  std::size_t databases = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
    databases += entry.path().filename() == storage::kAccountDatabaseFileName ? 1 : 0;
  }
  EXPECT_EQ(databases, 1u);

  // kScope names no optional member, so this answer shows the defaults that the two null forms
  // below must match.
  const json::Value defaults = run("local_customer_comments", kScope);
  ASSERT_NE(defaults.find("ok"), nullptr) << json::write_canonical(defaults);
  EXPECT_EQ(text_at(defaults, {"ok", "unopened"}), "0");
  EXPECT_EQ(text_at(defaults, {"ok", "total"}), "12");
  const json::Value nulls =
      run("local_customer_comments", R"({"expectedAccountId":"42","shopId":"101","limit":null,"offset":null,)"
                                     R"("search":null,"state":null,"review":null,"sort":null})");
  // The replies come from requests with different ids, so only their "ok" parts are compared. An
  // error is written out whole, which makes the comparison fail with the error in view.
  const auto answer_of = [](const json::Value& reply) {
    return reply.find("ok") ? json::write_canonical(*reply.find("ok")) : json::write_canonical(reply);
  };
  EXPECT_EQ(answer_of(nulls), answer_of(defaults));
  // The same request in array form: account, shop, then six nulls for the six optional members
  // that the object form names.
  const json::Value array_nulls =
      run("local_customer_comments", R"(["42","101",null,null,null,null,null,null])");
  EXPECT_EQ(answer_of(array_nulls), answer_of(defaults));
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// Without "backoffice:support-tickets" the contacts refresh is refused
// before anything is sent and the kind is closed; comments ("articles", a
// read scope) still refresh.
TEST_F(InboxEndToEnd, AMissingGrantClosesTheKindWithoutAsking) {
  sign_in_and_bootstrap("backoffice:shop:write");
  const json::Value refused = run("refresh_customer_contacts_cache");
  EXPECT_EQ(text_at(refused, {"error", "code"}), "sync_forbidden") << json::write_canonical(refused);
  // The read needs no platform call, yet it is refused too: closing the kind is remembered
  // locally.
  const json::Value read = run("local_customer_contacts", kAllContacts);
  EXPECT_EQ(text_at(read, {"error", "code"}), "sync_forbidden") << json::write_canonical(read);
  // The empty first line means no rows. Then come no successful generation (0), denied (1), no
  // refresh time (-) and a total of 0. The refusal wrote a state row, otherwise the line would
  // read "never".
  EXPECT_EQ(stored("contacts"), "\n0|1|-|0\n");
  const json::Value comments = run("refresh_customer_comments_cache");
  EXPECT_EQ(text_at(comments, {"ok", "total"}), "12") << json::write_canonical(comments);
  // The fake lists the pages it handed out. The comments refresh above has filled that list, so
  // the loop has entries to check, and a contacts page among them would show that the refused
  // refresh had asked after all.
  const auto served = json::parse(control("/__test/inbox?shop=101").body);
  ASSERT_TRUE(served);
  for (const json::Value& page : served->find("served")->as_array()) {
    EXPECT_EQ(text_at(page, {"list"}), "comments");
  }
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// The platform's 403 on the contact list closes the kind (the rows go); a
// later refresh opens it again.
TEST_F(InboxEndToEnd, APlatformRefusalClosesTheKindUntilTheNextRefresh) {
  sign_in_and_bootstrap();
  // A first success is needed so that there are rows for the refusal to remove.
  ASSERT_NE(run("refresh_customer_contacts_cache").find("ok"), nullptr);
  // Nothing clears this fault before the reopening refresh further down, so the test relies on it
  // ending with the one request it hits.
  inbox_control(R"({"fail_page":{"list":"contacts","page":1,"status":403}})");
  const json::Value refused = run("refresh_customer_contacts_cache");
  EXPECT_EQ(text_at(refused, {"error", "code"}), "sync_forbidden") << json::write_canonical(refused);
  const json::Value read = run("local_customer_contacts", kAllContacts);
  EXPECT_EQ(text_at(read, {"error", "code"}), "sync_forbidden") << json::write_canonical(read);
  // Only the denied flag can stand as "|1|" here: in a row line the key version is last and has no
  // bar after it, and so has the total in the state line.
  EXPECT_NE(stored("contacts").find("|1|"), std::string::npos) << stored("contacts");
  EXPECT_TRUE(stored("contacts").starts_with("\n")) << stored("contacts");

  const json::Value reopened = run("refresh_customer_contacts_cache");
  ASSERT_NE(reopened.find("ok"), nullptr) << json::write_canonical(reopened);
  const json::Value listed = run("local_customer_contacts", kAllContacts);
  // Compared with the refresh's own answer and not with a fixed number, because the refused
  // refresh in between also moves the generation on.
  EXPECT_EQ(text_at(listed, {"ok", "revision"}), text_at(reopened, {"ok", "revision"}))
      << json::write_canonical(listed);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// The fake's writes change its inbox as the platform would: the next
// refresh shows them. The detail carries the article and its product.
TEST_F(InboxEndToEnd, WritesAndTheDetailGoThroughTheApi) {
  sign_in_and_bootstrap();
  ASSERT_NE(run("refresh_customer_contacts_cache").find("ok"), nullptr);
  ASSERT_NE(run("refresh_customer_comments_cache").find("ok"), nullptr);
  // execute sends the operation to the platform; the local copy shows the change only after the
  // refresh further down.
  const json::Value closed = execute(next_id_++, R"({"operation":"customers.contact.close","expectedAccountId":"42",)"
                                                 R"("params":{"shop_id":"101","contact_id":"7002"},)"
                                                 R"("body":{"close":true}})");
  ASSERT_NE(closed.find("ok"), nullptr) << json::write_canonical(closed);
  const json::Value reply = execute(next_id_++, R"({"operation":"customers.comment.reply","expectedAccountId":"42",)"
                                                R"("params":{"shop_id":"101","comment_id":"501"},)"
                                                R"("body":{"reply":"Merci – bien reçu"}})");
  ASSERT_NE(reply.find("ok"), nullptr) << json::write_canonical(reply);
  const json::Value detail = execute(next_id_++, R"({"operation":"customers.comment.detail","expectedAccountId":"42",)"
                                                 R"("params":{"shop_id":"101","comment_id":"500"}})");
  ASSERT_NE(detail.find("ok"), nullptr) << json::write_canonical(detail);
  const std::string detail_text = json::write_canonical(detail);
  EXPECT_NE(detail_text.find("Lamp 5000"), std::string::npos) << detail_text;
  EXPECT_NE(detail_text.find("article-6000"), std::string::npos) << detail_text;

  const auto state = json::parse(control("/__test/inbox?shop=101").body);
  ASSERT_TRUE(state);
  // Three operations were executed but the detail is a read, so two writes are expected, in the
  // order sent: the close at 0, the reply at 1.
  ASSERT_EQ(state->find("writes")->as_array().size(), 2u) << json::write_canonical(*state);
  // The accented letter and the long dash must reach the platform unchanged.
  EXPECT_EQ(text_at(state->find("writes")->as_array()[1], {"json", "reply"}), "Merci – bien reçu");

  ASSERT_NE(run("refresh_customer_contacts_cache").find("ok"), nullptr);
  const json::Value listed = run("local_customer_contacts", kAllContacts);
  // Without this flag the test would pass when ticket 7002 is absent from the list, as the check
  // inside the loop would never run.
  bool seen = false;
  for (const json::Value& item : listed.find("ok")->find("items")->as_array()) {
    if (text_at(item, {"id"}) != "7002") continue;
    seen = true;
    EXPECT_EQ(text_at(item, {"closed"}), "true");
  }
  EXPECT_TRUE(seen) << json::write_canonical(listed);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// Takes a snapshot of both kinds after a good refresh, then makes refreshes fail in different ways
// and expects the stored text to stay equal each time.
TEST_F(InboxEndToEnd, AFailedRefreshKeepsTheOlderCopy) {
  sign_in_and_bootstrap();
  // 250 generated tickets and the two 20-digit ones.
  inbox_control(R"({"contacts":250})");
  // The cases below hit pages 2 and 3 of the contacts, so the list has to be long enough to span
  // three pages.
  ASSERT_EQ(text_at(run("refresh_customer_contacts_cache"), {"ok", "total"}), "252");
  ASSERT_EQ(text_at(run("refresh_customer_comments_cache"), {"ok", "total"}), "12");
  const std::string contacts = stored("contacts");
  const std::string comments = stored("comments");

  // One fault for the fake, the refresh that meets it, and the error code expected from that
  // refresh.
  struct Case {
    std::string control;
    std::string command;
    std::string code;
  };
  // A total that changes between pages, a page with too few entries and a comment found in both
  // the live and the deleted pass are all invalid answers; a 500 on either list is a server error.
  // Several faults come after the first page, when part of the new list has already arrived.
  const std::vector<Case> cases{
      {R"({"total_change":{"list":"contacts","page":2}})", "refresh_customer_contacts_cache",
       "sync_invalid_server_response"},
      {R"({"short_page":{"list":"contacts","page":2}})", "refresh_customer_contacts_cache",
       "sync_invalid_server_response"},
      {R"({"fail_page":{"list":"contacts","page":3,"status":500}})", "refresh_customer_contacts_cache",
       "sync_server_error"},
      {R"({"fail_page":{"list":"comments","deleted":true,"page":1,"status":500}})",
       "refresh_customer_comments_cache", "sync_server_error"},
      {R"({"in_both_passes":true})", "refresh_customer_comments_cache", "sync_invalid_server_response"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    // Removes the fault of the case before, so that each refusal has a single cause.
    inbox_control(R"({"clear":true})");
    inbox_control(c.control);
    const json::Value refused = run(c.command);
    EXPECT_EQ(text_at(refused, {"error", "code"}), c.code) << json::write_canonical(refused);
    // Both kinds are compared whichever one was refreshed. The text includes the denied flag, so
    // this also shows that these failures do not close the kind as a 403 does.
    EXPECT_EQ(stored("contacts"), contacts);
    EXPECT_EQ(stored("comments"), comments);
  }
  // A ticket beyond 4,096 messages: refused, the older copy kept.
  inbox_control(R"({"clear":true,"big_contact":true})");
  const json::Value big = run("refresh_customer_contacts_cache");
  // Any error will do here; the code is not fixed as it is in the cases above.
  EXPECT_NE(big.find("error"), nullptr) << json::write_canonical(big);
  EXPECT_EQ(stored("contacts"), contacts);
  const json::Value listed = run("local_customer_contacts", kAllContacts);
  // The older copy is still served, not just stored. The total counts the whole kind, 252,
  // although the request's limit is 100.
  EXPECT_EQ(text_at(listed, {"ok", "total"}), "252") << json::write_canonical(listed);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
