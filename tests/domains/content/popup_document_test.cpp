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
#include "storage/canonical_records.h"
#include "storage/sealed_payload.h"
#include "support/json_reading.h"
#include "support/signed_in_account.h"

namespace qv::content {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "popup-document-test-namespace";

class PopupDocumentTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  PopupDocumentTest() : SignedInAccount(kNamespace) {}

  void SetUp() override {
    sign_in({std::string(kAccount)}, std::string(kAccount));
    keyring_ = test::memory_payload_keyring(kNamespace, key_state_);
    ASSERT_NE(keyring_, nullptr);
    ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));
    test::link_account_shop(db(), kAccount, kShop);
  }
  void TearDown() override { auth_.reset(); }

  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(kAccount);
      if (!store_) std::abort();
    }
    return store_->database();
  }

  // Seals `payload` as canonical record `id` of `resource`.
  void store_record(std::string_view id, std::string_view payload, std::string_view resource = "popups") {
    auto record_key = storage::canonical_record_key_for_id(resource, id);
    ASSERT_TRUE(record_key);
    auto key = storage::load_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key && *key);
    const auto context = storage::canonical_seal_context(kAccount, kShop, resource, *record_key, 1);
    auto envelope = storage::seal_payload(
        *keyring_, **key, context,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    ASSERT_TRUE(envelope);
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO canonical_sync_records (account_id, shop_id, resource,"
                  " record_key, identity_kind, remote_updated_at, tombstone, payload_envelope,"
                  " payload_key_version, seen_run_id)"
                  " VALUES (?1, ?2, ?3, ?4, 'remote-id', '2024-05-01T00:00:00.000Z', 0, ?5, 1, 'run-1')",
                  kAccount, kShop, resource, *record_key, storage::Bytes(*envelope));
  }

  std::string read(std::string_view popup_id = "7") {
    ContentCommandServices services{*auth_, shared_, location_, *keyring_};
    auto answer = local_popup_document(
        services, {{std::string(kAccount), std::string(kShop), std::string(popup_id)}});
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  sync::SyncShared shared_;
  std::optional<storage::AccountStore> store_;
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
};

TEST_F(PopupDocumentTest, ReadyPopupAnswersEveryMemberInOrder) {
  store_record("7", R"({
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
  store_record("8", R"({"id": 8})");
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
    store_record("7", R"({"id": 7, )" + c.member + "}");
    const json::Value answer = test::parsed(read());
    const std::string state = test::text_at(answer, {"state"});
    const json::Value* document = answer.find("document");
    const json::Value* member = document != nullptr ? document->find(c.key) : nullptr;
    EXPECT_EQ(state == "ready" && member != nullptr ? json::write_canonical(*member) : state, c.expected)
        << c.member.substr(0, 80);
  }
}

TEST_F(PopupDocumentTest, StatesAndRefusalsFollowThePopupsResource) {
  EXPECT_EQ(read(), R"({"accountId":"4242","shopId":"77","popupId":"7","state":"missing","document":null})");
  EXPECT_EQ(read("07"), "error:sync_invalid_request");
  // A page stored under the same id is no popup: another resource, another
  // seal scope.
  store_record("7", R"({"id": 7})", "pages");
  EXPECT_EQ(test::text_at(test::parsed(read()), {"state"}), "missing");
  store_record("7", R"({"id": 7})");
  EXPECT_EQ(test::text_at(test::parsed(read()), {"state"}), "ready");
  test::run_sql(db(),
                "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                " VALUES (?1, ?2, 'popups', 'sync_forbidden')",
                kAccount, kShop);
  EXPECT_EQ(read(), "error:sync_forbidden");
}

}  // namespace
}  // namespace qv::content
