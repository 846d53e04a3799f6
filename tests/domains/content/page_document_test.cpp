// The page editor's document: a page rebuilt from its sealed canonical
// record, for an account signed in through in-memory credentials with its
// payload key in an in-memory key store.

#include "domains/content/page_document.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domains/content/content_commands.h"
#include "sealed_mirror_fixture.h"
#include "support/json_reading.h"

namespace qv::content {
namespace {

// Stores sealed page records through the fixture, asks local_page_document for them and compares
// the text it answers. A request ends in one of two ways: a refusal, which read() turns into an
// "error:" text, or JSON whose state is ready, missing or unopened. The tests go from a complete
// record to an almost empty one, then to records that give no document, to single members at their
// limits, and last to the checks on the request itself. Each test stores its own records before
// reading.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "page-document-test-namespace";

class PageDocumentTest : public test::SealedMirrorTest {
 protected:
  PageDocumentTest() : SealedMirrorTest(kNamespace, kAccount, kShop) {}

  ContentCommandServices services() { return {*auth_, shared_, location_, *keyring_}; }

  // Folds success and refusal into one string, so a single comparison covers both: an answer
  // starts with a brace, a refusal with "error:". The defaults name the fixture's own account,
  // shop and page 42; the tests pass other values to provoke refusals.
  std::string read(std::string_view page_id = "42", std::string_view shop = kShop,
                   std::string_view account = kAccount) {
    auto answer = local_page_document(
        services(), {{std::string(account), std::string(shop), std::string(page_id)}});
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // The state of page 42 after storing `payload` for it.
  std::string state_of(std::string_view payload) {
    // A failed assertion inside store_record leaves only that function, so the read below still
    // runs and the state comparison may fail as well.
    store_record("pages", "42", payload);
    return test::text_at(test::parsed(read()), {"state"});
  }
};

// Every member in its place: number texts and key order of the structured
// values kept, ids read from numbers and texts, deleted and id-less media
// left out.
TEST_F(PageDocumentTest, ReadyPageAnswersEveryMemberInOrder) {
  // Mixes forms on purpose. The title keeps its outer spaces while cluster_id " 9 " becomes "9".
  // The css value is a text holding JSON, and it comes back parsed with sorted keys and 0.10
  // unshortened. In the first image, size "300" becomes 300, width 10.7 is cut to 10 and height -1
  // rises to 0. The video's width and the member "unknown" have no place in the answer.
  store_record("pages", "42", R"({
    "id": 42, "name": "About", "title": " About us ", "description": "d", "published": "1",
    "direction": "rtl", "color": "#fff", "image": "media/a.png", "background": "bg",
    "content": {"z": [1.50, 2e3], "a": null}, "html": "<p>x</p>", "css": "[{\"b\":1,\"a\":0.10}]",
    "seo": {"title": "t"}, "embedded_page_ids": [1, "2", null, " "], "cluster_id": " 9 ",
    "visits": "12", "note": "n", "created_at": "2024-01-01", "updated_at": "2024-02-01",
    "images": [{"id": 5, "path": "p/5.png", "size": "300", "width": 10.7, "height": -1, "alt": "A"},
               {"id": "gone", "path": "p/g.png", "deleted_at": "2024"}, {"path": "p/noid.png"},
               {"id": "6", "path": "p/6.png"}],
    "videos": [{"id": "v", "path": "p/v.mp4", "size": 99, "width": 5}],
    "unknown": true})");
  // The padded id comes back trimmed as pageId "42". Comparing the whole text also pins the order
  // of the members, which a lookup by key would not notice.
  EXPECT_EQ(read(" 42 "),
            R"({"accountId":"4242","shopId":"77","pageId":"42","state":"ready","document":{)"
            R"("id":"42","name":"About","title":" About us ","description":"d","isPublished":true,)"
            R"("direction":"rtl","color":"#fff","imageReference":"media/a.png","background":"bg",)"
            R"("content":{"a":null,"z":[1.50,2e3]},"html":"<p>x</p>","css":[{"a":0.10,"b":1}],)"
            R"("seo":{"title":"t"},"embeddedPageIds":["1","2"],"clusterId":"9","visits":12,)"
            R"("note":"n","createdAt":"2024-01-01","updatedAt":"2024-02-01",)"
            R"("images":[{"id":"5","pathReference":"p/5.png","sizeBytes":300,"width":10,"height":0,"altText":"A"},)"
            R"({"id":"6","pathReference":"p/6.png","sizeBytes":0,"width":0,"height":0,"altText":null}],)"
            R"("videos":[{"id":"v","pathReference":"p/v.mp4","sizeBytes":99}]}})");
}

TEST_F(PageDocumentTest, AbsentMembersTakeTheirDefaults) {
  // A deleted_at of null does not count as deleted, so this page is ready. Absent texts and
  // structured values answer null, while the flag answers false, visits 0, and the three lists an
  // empty list.
  store_record("pages", "42", R"({"id": "42", "deleted_at": null})");
  EXPECT_EQ(read(),
            R"({"accountId":"4242","shopId":"77","pageId":"42","state":"ready","document":{)"
            R"("id":"42","name":null,"title":null,"description":null,"isPublished":false,)"
            R"("direction":null,"color":null,"imageReference":null,"background":null,)"
            R"("content":null,"html":null,"css":null,"seo":null,"embeddedPageIds":[],)"
            R"("clusterId":null,"visits":0,"note":null,"createdAt":null,"updatedAt":null,)"
            R"("images":[],"videos":[]}})");
}

TEST_F(PageDocumentTest, RecordsThatAreNoPageAnswerAStateWithoutDocument) {
  // Nothing is stored yet, so this must run before any record for page 42 exists. A page that was
  // never stored is an answer with a state, not an error.
  EXPECT_EQ(read(), R"({"accountId":"4242","shopId":"77","pageId":"42","state":"missing","document":null})");
  // The payload alone would make a ready page; the row's tombstone is what turns it into missing.
  store_record("pages", "43", R"({"id": 43})", {.tombstone = 1});
  EXPECT_EQ(test::text_at(test::parsed(read("43")), {"state"}), "missing");
  // Sealed under another version than the key read, or for another record.
  store_record("pages", "44", R"({"id": 44})", {.stored_version = 2});
  EXPECT_EQ(test::text_at(test::parsed(read("44")), {"state"}), "unopened");
  // The row sits under the key of page 45, but its envelope was sealed in the context of 46, so
  // the lookup succeeds and the opening does not.
  store_record("pages", "45", R"({"id": 45})", {.sealed_as = "46"});
  EXPECT_EQ(test::text_at(test::parsed(read("45")), {"state"}), "unopened");

  struct Case {
    std::string_view payload;
    std::string_view state;
  };
  // Separates two outcomes. A deletion mark gives missing, even when deleted_at is false, since
  // only null or an absent member leaves the page alive. A payload that is not JSON, not an
  // object, or lacks a usable id gives unopened; an id of three spaces is as unusable as an empty
  // one.
  for (const Case& c : std::vector<Case>{
           {R"({"id": 42, "deleted_at": "2024-05-01T00:00:00Z"})", "missing"},
           {R"({"id": 42, "deleted_at": false})", "missing"},
           {R"([{"id": 42}])", "unopened"},
           {R"({"name": "no id"})", "unopened"},
           {R"({"id": ""})", "unopened"},
           {R"({"id": "   "})", "unopened"},
           {"not json", "unopened"},
       }) {
    EXPECT_EQ(state_of(c.payload), c.state) << c.payload;
  }

  // The account's key gone from the credential store: nothing opens, and
  // that is no error of the command.
  store_record("pages", "42", R"({"id": 42})");
  // Has to come after the last store_record, which loads this same key and asserts that it is
  // there.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  EXPECT_EQ(read(), R"({"accountId":"4242","shopId":"77","pageId":"42","state":"unopened","document":null})");
}

// One member of page 42 at a time: the document's member as canonical JSON,
// or "unopened" when the member makes the page unreadable.
TEST_F(PageDocumentTest, MemberRulesDecideBetweenValueAndUnopened) {
  // The member is raw JSON text spliced into the record, so its name is the stored one, while key
  // is the answered one: "image" is looked up as "imageReference".
  struct Case {
    std::string member;  // "name": value
    std::string key;     // the answer's key
    std::string expected;
  };
  // One character over the accepted length; the case that uses substr(1) has 8192 and is answered
  // whole.
  const std::string long_name(8193, 'n');
  std::string many_ids = "[";
  for (int i = 1; i <= 257; ++i) many_ids += (i > 1 ? "," : "") + std::to_string(i);
  // Cut while the list is still open: dropping everything from the last comma removes 257, and the
  // added bracket closes a list of 1 to 256. Closing many_ids first would leave the same cut but
  // hide the intent, so its bracket follows.
  const std::string ids_256 = many_ids.substr(0, many_ids.rfind(',')) + "]";
  many_ids += "]";
  std::string many_images = "[";
  // All 513 entries share one id, so the refusal comes from the number of entries, not of distinct
  // ids.
  for (int i = 0; i < 513; ++i) many_images += std::string(i ? "," : "") + R"({"id":"a","path":"p"})";
  many_images += "]";
  // Shows where a wrong form falls back and where it spoils the page. Unusable numbers in visits
  // become 0 and odd published values become false, even 1.0 beside the accepted 1. A text that
  // holds no fitting JSON gives null or an empty list, but a bare 42 as content or true as the id
  // list gives unopened. An image with an id but no path also spoils the page, unlike one without
  // an id, which is just left out.
  const std::vector<Case> cases{
      {R"("title": {"a": 1})", "title", "unopened"},
      {R"("name": ")" + long_name + "\"", "name", "unopened"},
      {R"("name": ")" + long_name.substr(1) + "\"", "name", "\"" + long_name.substr(1) + "\""},
      {R"("direction": ")" + std::string(33, 'd') + "\"", "direction", "unopened"},
      {R"("image": "a\u0000b")", "imageReference", "unopened"},
      {R"("published": "true")", "isPublished", "true"},
      {R"("published": 1)", "isPublished", "true"},
      {R"("published": "yes")", "isPublished", "false"},
      {R"("published": 1.0)", "isPublished", "false"},
      {R"("visits": 12.9)", "visits", "12"},
      {R"("visits": -3)", "visits", "0"},
      {R"("visits": "abc")", "visits", "0"},
      {R"("content": "hello")", "content", "null"},
      {R"("content": "42")", "content", "null"},
      {R"("content": 42)", "content", "unopened"},
      {R"("embedded_page_ids": "[1, \"2\", null]")", "embeddedPageIds", R"(["1","2"])"},
      {R"("embedded_page_ids": "abc")", "embeddedPageIds", "[]"},
      {R"("embedded_page_ids": true)", "embeddedPageIds", "unopened"},
      {R"("embedded_page_ids": [{"id": 1}])", "embeddedPageIds", "unopened"},
      {R"("embedded_page_ids": )" + many_ids, "embeddedPageIds", "unopened"},
      {R"("images": "p.png")", "images", "[]"},
      {R"("images": {"id": "a", "path": "p"})", "images", "[]"},
      {R"("images": )" + many_images, "images", "unopened"},
      {R"("images": [{"id": "a"}])", "images", "unopened"},
      {R"("images": [5])", "images", "unopened"},
      {R"("videos": [{"id": "a", "path": "p\u0000"}])", "videos", "unopened"},
  };
  for (const Case& c : cases) {
    store_record("pages", "42", R"({"id": 42, )" + c.member + "}");
    // Kept in a named variable because the pointers found below point into it.
    const json::Value answer = test::parsed(read());
    const std::string state = test::text_at(answer, {"state"});
    const json::Value* document = answer.find("document");
    const json::Value* member = document != nullptr ? document->find(c.key) : nullptr;
    // Should a ready document lack the key, this yields "ready", which no case expects, so a
    // missing member fails the test instead of passing unseen.
    const std::string got =
        state == "ready" && member != nullptr ? json::write_canonical(*member) : state;
    // The label is cut to 80 characters because some members are thousands of characters long.
    EXPECT_EQ(got, c.expected) << c.member.substr(0, 80);
  }
  store_record("pages", "42", R"({"id": 42, "embedded_page_ids": )" + ids_256 + "}");
  EXPECT_EQ(test::text_at(test::parsed(read()), {"state"}), "ready");
}

TEST_F(PageDocumentTest, CommandChecksComeFirstAndInOrder) {
  // Page 42 is readable, so a refusal below cannot come from a missing record.
  store_record("pages", "42", R"({"id": 42})");
  struct Case {
    std::string_view account;
    std::string_view shop;
    std::string_view page;
    std::string_view expected;
  };
  // Cases with several faults reveal the order of the checks. With a bad shop and page "0" the
  // shop is reported, so it is checked before the page; with account "5151" added, the account is
  // reported, so it comes first. That account is signed in too, but beside the fixture's own. Shop
  // "78" is well formed but not linked to the account.
  const std::vector<Case> cases{
      {kAccount, kShop, "0", "error:sync_invalid_request"},
      {kAccount, kShop, "042", "error:sync_invalid_request"},
      {kAccount, kShop, "", "error:sync_invalid_request"},
      {kAccount, kShop, "1234567890123456789", "error:sync_invalid_request"},
      {kAccount, "bad shop", "0", "error:sync_invalid_shop"},
      {"5151", "bad shop", "0", "error:sync_authentication_changed"},
      {kAccount, "78", "42", "error:sync_shop_not_available"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.page, c.shop, c.account), c.expected) << c.page << " " << c.shop;
  }
  // Runs after the loop because the recorded error covers this account and shop's whole pages
  // resource. Page 42 is still stored and could be opened, yet the command answers the recorded
  // error instead.
  test::run_sql(db(),
                "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                " VALUES (?1, ?2, 'pages', 'sync_forbidden')",
                kAccount, kShop);
  EXPECT_EQ(read(), "error:sync_forbidden");
}

}  // namespace
}  // namespace qv::content
