// The popup editor's document: a popup rebuilt from its sealed canonical
// record, by the page document's opening and states.

#include "domains/content/popup_document.h"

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

// Runs local_popup_document over sealed popup records and compares its answers, from a full record
// and a bare one to single members at their limits and the refusals. Each test stores a record for
// a popup id, reads it back as text and checks either the whole answer or one member of it.
// Account and shop stay fixed, so only the stored record, the popup id and the resource's recorded
// error decide the outcome.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "popup-document-test-namespace";

class PopupDocumentTest : public test::SealedMirrorTest {
 protected:
  PopupDocumentTest() : SealedMirrorTest(kNamespace, kAccount, kShop) {}

  // Turns a refusal into "error:" plus its name, so that tests compare one string whichever way
  // the command ends.
  std::string read(std::string_view popup_id = "7") {
    ContentCommandServices services{*auth_, shared_, location_, *keyring_};
    auto answer = local_popup_document(
        services, {{std::string(kAccount), std::string(kShop), std::string(popup_id)}});
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }
};

TEST_F(PopupDocumentTest, ReadyPopupAnswersEveryMemberInOrder) {
  // Several members arrive in a form other than the answered one: age "18" becomes 18, repeat "1"
  // becomes true, interval 2.5 is cut to 2, and content and countries are texts holding JSON.
  // Levels keep their empty text and turn 3 into "3", where a page's embedded ids drop blanks. The
  // member "name" belongs to pages and is left out.
  store_record("popups", "7", R"({
    "id": "7", "title": "Sale", "published": true, "note": "n", "image": "p/i.png",
    "direction": "ltr", "content": "{\"b\":[1.0],\"a\":1}", "transition": "fade", "position": "tl",
    "style": {"w": 10}, "registered": "yes", "purchased": "no", "sex": "f", "age": "18",
    "levels": ["gold", "", 3], "countries": "[\"DE\",\"FR\"]", "delay": 5, "repeat": "1",
    "interval": 2.5, "hide": 30, "cluster_id": 4, "visits": 9, "created_at": "c",
    "updated_at": "u", "name": "not a popup member"})");
  EXPECT_EQ(read(" 7 "),
            R"({"accountId":"4242","shopId":"77","popupId":"7","state":"ready","document":{)"
            R"("id":"7","title":"Sale","isPublished":true,"note":"n","imageReference":"p/i.png",)"
            R"("direction":"ltr","content":{"a":1,"b":[1.0]},"transition":"fade","position":"tl",)"
            R"("style":{"w":10},"registered":"yes","purchased":"no","sex":"f","age":18,)"
            R"("levels":["gold","","3"],"countries":["DE","FR"],"delay":5,"repeat":true,)"
            R"("interval":2,"hide":30,"clusterId":"4","visits":9,"createdAt":"c","updatedAt":"u"}})");
  // With only an id, the numbers age, delay, interval and visits answer 0, but hide answers null,
  // so an absent hide stays distinct from a hide of 0.
  store_record("popups", "8", R"({"id": 8})");
  EXPECT_EQ(read("8"),
            R"({"accountId":"4242","shopId":"77","popupId":"8","state":"ready","document":{)"
            R"("id":"8","title":null,"isPublished":false,"note":null,"imageReference":null,)"
            R"("direction":null,"content":null,"transition":null,"position":null,"style":null,)"
            R"("registered":null,"purchased":null,"sex":null,"age":0,"levels":[],"countries":[],)"
            R"("delay":0,"repeat":false,"interval":0,"hide":null,"clusterId":null,"visits":0,)"
            R"("createdAt":null,"updatedAt":null}})");
}

// One member of popup 7 at a time: the answered member as canonical JSON,
// or the state when the member leaves no document.
TEST_F(PopupDocumentTest, MemberRulesDecideBetweenValueAndUnopened) {
  struct Case {
    std::string member;
    std::string key;
    std::string expected;
  };
  // Levels are stricter than a page's embedded ids: a null entry spoils the popup instead of being
  // skipped. An entry of 256 characters passes and one of 257 does not. For countries, a text that
  // is no list gives an empty list, while an object gives unopened. Hide keeps null as null, but
  // "x", -1 and false all become 0. The deletion case looks up "id" only to have a key, as its
  // state is what gets compared.
  const std::vector<Case> cases{
      {R"("levels": [null])", "levels", "unopened"},
      {R"("levels": [true])", "levels", "unopened"},
      {R"("levels": [")" + std::string(257, 'l') + "\"]", "levels", "unopened"},
      {R"("levels": [")" + std::string(256, 'l') + "\"]", "levels", "[\"" + std::string(256, 'l') + "\"]"},
      {R"("countries": "DE")", "countries", "[]"},
      {R"("countries": {"DE": 1})", "countries", "unopened"},
      {R"("hide": null)", "hide", "null"},
      {R"("hide": "x")", "hide", "0"},
      {R"("hide": -1)", "hide", "0"},
      {R"("hide": false)", "hide", "0"},
      {R"("repeat": "yes")", "repeat", "false"},
      {R"("style": 1)", "style", "unopened"},
      {R"("transition": ")" + std::string(129, 't') + "\"", "transition", "unopened"},
      {R"("sex": ")" + std::string(33, 's') + "\"", "sex", "unopened"},
      {R"("deleted_at": "2024-05-01")", "id", "missing"},
  };
  for (const Case& c : cases) {
    store_record("popups", "7", R"({"id": 7, )" + c.member + "}");
    // Must outlive the lookups below, since document and member point into it.
    const json::Value answer = test::parsed(read());
    const std::string state = test::text_at(answer, {"state"});
    const json::Value* document = answer.find("document");
    const json::Value* member = document != nullptr ? document->find(c.key) : nullptr;
    // Falls back to the state when there is no member to show, which lets one expected text stand
    // for either a value or a state such as "unopened" or "missing".
    EXPECT_EQ(state == "ready" && member != nullptr ? json::write_canonical(*member) : state, c.expected)
        << c.member.substr(0, 80);
  }
}

TEST_F(PopupDocumentTest, StatesAndRefusalsFollowThePopupsResource) {
  // Comes before any record is stored, so the missing state is that of an unknown popup.
  EXPECT_EQ(read(), R"({"accountId":"4242","shopId":"77","popupId":"7","state":"missing","document":null})");
  // A leading zero is refused as a malformed id, not read as popup 7, so one popup cannot be asked
  // for under two spellings.
  EXPECT_EQ(read("07"), "error:sync_invalid_request");
  // A page stored under the same id is no popup: another resource, another
  // seal scope.
  store_record("pages", "7", R"({"id": 7})");
  EXPECT_EQ(test::text_at(test::parsed(read()), {"state"}), "missing");
  // The page with id 7 stays in place, so this also shows that both records live side by side
  // under one id.
  store_record("popups", "7", R"({"id": 7})");
  EXPECT_EQ(test::text_at(test::parsed(read()), {"state"}), "ready");
  // The error is recorded for 'popups', the resource this command reads. It outweighs the stored
  // popup, which was ready just above.
  test::run_sql(db(),
                "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                " VALUES (?1, ?2, 'popups', 'sync_forbidden')",
                kAccount, kShop);
  EXPECT_EQ(read(), "error:sync_forbidden");
}

}  // namespace
}  // namespace qv::content
