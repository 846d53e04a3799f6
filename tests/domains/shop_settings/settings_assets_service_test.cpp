// The settings-assets commands' routine over a stand-in platform call: the
// grant of each kind, refreshes overtaken by a newer one or by a change of
// the signed-in account, the platform's refusal, and the answer's form.

#include "domains/shop_settings/settings_assets_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domains/shop_settings/settings_assets_store.h"
#include "support/database_helpers.h"
#include "support/json_reading.h"
#include "support/signed_in_account.h"

namespace qv::shop_settings {
namespace {

using sync::SettingsAssetsKind;
using sync::SyncErrorCode;

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kOther = "5151";
constexpr std::string_view kShop = "77";

// Knows two outcomes, Network and Server. The sync_forbidden answers expected in PlatformFailures
// therefore can't come from here; the routine has to recognise those refusals itself.
sync::SyncErrorCode map_api_error(sync::ApiErrorCode code) {
  return code == sync::ApiErrorCode::NetworkError ? SyncErrorCode::Network : SyncErrorCode::Server;
}

sync::SettingsAssetsRequest request(std::string search = {}) {
  sync::SettingsAssetsRequest r;
  r.expected_account_id = std::string(kAccount);
  r.shop_id = std::string(kShop);
  r.search = std::move(search);
  return r;
}

// The API client's answer to a verification page: the normalized page.
std::string page_answer(const sync::ApiRequest& call, std::string_view file) {
  // limit and offset go in bare and become numbers, while the search is written as a JSON string
  // so that a quote in it, as in a"b, is escaped. The file name is not escaped and has to be plain
  // text.
  return R"({"items":[{"id":"11","shopId":"77","file":")" + std::string(file) + R"("}],"total":1,"limit":)" +
         call.query.at("limit") + R"(,"offset":)" + call.query.at("offset") + R"(,"search":)" +
         json::write_canonical(json::Value(call.query.at("search"))) + "}";
}

class SettingsAssetsServiceTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  SettingsAssetsServiceTest() : SignedInAccount("settings-assets-service-test") {}

  void SetUp() override {
    // Both accounts are signed in so that a test can switch to the second during a request.
    sign_in({std::string(kAccount), std::string(kOther)}, std::string(kAccount));
    keyring_ = test::memory_payload_keyring("settings-assets-service-test", key_state_);
    ASSERT_NE(keyring_, nullptr);
    store_ = place_account_database(kAccount);
    ASSERT_TRUE(store_);
    test::link_account_shop(store_->database(), kAccount, kShop);
  }
  // auth_ belongs to the base class and would otherwise be destroyed after the members declared
  // here, such as the store and the key state.
  void TearDown() override { auth_.reset(); }

  SettingsAssetsServices services() {
    // Built anew for each request, but around the same shared_, so overlapping requests meet in
    // one shared state.
    return SettingsAssetsServices{*auth_,
                                  shared_,
                                  [this] { return location_; },
                                  keyring_,
                                  [this](sync::ApiRequest call, std::stop_token)
                                      -> std::expected<json::Value, sync::ApiErrorCode> {
                                    calls_.push_back(call);
                                    // Fixed before the hook runs, because a refresh started in the
                                    // hook appends its own call. The outer request thus keeps
                                    // index 0 and answers with file-0, while the inner one gets
                                    // file-1.
                                    const std::size_t index = calls_.size() - 1;
                                    if (on_call_) on_call_(index);
                                    if (failure_) return std::unexpected(*failure_);
                                    return test::parsed(page_answer(call, "file-" + std::to_string(index)));
                                  },
                                  &map_api_error};
  }

  std::string answer(bool refresh, const sync::SettingsAssetsRequest& r = request(),
                     SettingsAssetsKind kind = SettingsAssetsKind::Verifications) {
    auto text = answer_settings_assets_request(services(), r, kind, refresh);
    // An answer begins with a brace, so the "error:" prefix can't be mistaken for one.
    return text ? *text : "error:" + std::string(sync::sync_error_code_name(text.error()));
  }

  std::optional<storage::AccountStore> store_;
  sync::SyncShared shared_;
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::shared_ptr<const storage::PayloadKeyring> keyring_;
  std::vector<sync::ApiRequest> calls_;
  std::function<void(std::size_t)> on_call_;
  std::optional<sync::ApiErrorCode> failure_;
};

TEST_F(SettingsAssetsServiceTest, RefreshesAndReadsBackThePage) {
  EXPECT_EQ(answer(false), R"({"accountId":"4242","shopId":"77","value":null,"fetchedAt":null})");
  const std::string refreshed = answer(true, request("a\"b"));
  // Only the start is compared because fetchedAt depends on the clock. The page's item had three
  // members; the others are filled in as null.
  EXPECT_TRUE(refreshed.starts_with(
      R"({"accountId":"4242","shopId":"77","value":{"items":[{"createdAt":null,"domain":null,"domainId":null,)"
      R"("file":"file-0","folder":null,"id":"11","shopId":"77","updatedAt":null}],"limit":20,"offset":0,)"
      R"("search":"a\"b","total":1},"fetchedAt":"20)"))
      << refreshed;
  // One call after a read and a refresh shows that the read didn't go to the platform.
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].operation, "shop.verification.page");
  EXPECT_EQ(calls_[0].expected_account_id, std::optional<std::string>(std::string(kAccount)));
  EXPECT_EQ(calls_[0].params, (sync::TextMap{{"shop_id", "77"}}));
  EXPECT_EQ(calls_[0].query, (sync::TextMap{{"limit", "20"}, {"offset", "0"}, {"search", "a\"b"},
                                            {"sortBy", "id"}, {"sortDesc", "false"}}));
  // Equal down to fetchedAt, so this is the stored page. The next line shows that a search
  // differing only in case is a page of its own.
  EXPECT_EQ(answer(false, request("a\"b")), refreshed);
  EXPECT_EQ(answer(false, request("a\"B")), R"({"accountId":"4242","shopId":"77","value":null,"fetchedAt":null})");
}

TEST_F(SettingsAssetsServiceTest, OfTwoOverlappingRefreshesTheLaterStores) {
  std::string inner;
  on_call_ = [&](std::size_t index) {
    // The check on the index stops the recursion, as the inner refresh runs this hook too. The
    // inner one finishes and stores file-1 while the outer is still waiting, so the outer finds
    // itself overtaken and is cancelled.
    if (index == 0) inner = answer(true);
  };
  EXPECT_EQ(answer(true), "error:sync_cancelled");
  EXPECT_NE(inner.find(R"("file":"file-1")"), std::string::npos) << inner;
  on_call_ = {};
  EXPECT_EQ(answer(false), inner);
}

TEST_F(SettingsAssetsServiceTest, AnAccountSwitchDuringTheRequestStoresNothing) {
  on_call_ = [&](std::size_t) { ASSERT_TRUE(auth_->switch_active_account(kOther)); };
  EXPECT_EQ(answer(true), "error:sync_authentication_changed");
  // Counts in the first account's database, the one the request was made for.
  EXPECT_EQ(test::int_at(store_->database(), "SELECT COUNT(*) FROM settings_assets_cache"), 0);
}

TEST_F(SettingsAssetsServiceTest, PlatformFailures) {
  struct Case {
    sync::ApiErrorCode failure;
    std::string answer;
    std::string denied;  // afterwards
  };
  const Case cases[] = {
      {sync::ApiErrorCode::NetworkError, "error:sync_network_error", "0"},
      {sync::ApiErrorCode::ScopeNotGranted, "error:sync_forbidden", "1"},
      {sync::ApiErrorCode::Forbidden, "error:sync_forbidden", "1"},
  };
  for (const Case& c : cases) {
    failure_ = std::nullopt;
    // Each round starts from a stored page. In the last round it also shows that a refresh can
    // succeed after an earlier refusal.
    ASSERT_NE(answer(true).find("\"value\":{"), std::string::npos);
    failure_ = c.failure;
    EXPECT_EQ(answer(true), c.answer);
    EXPECT_EQ(test::text_at(store_->database(), "SELECT denied FROM settings_assets_access WHERE kind = ?",
                            std::string_view("verifications")),
              c.denied);
    const bool refused = c.denied == "1";
    // A network failure keeps the stored page, and reading it still works. A refusal removes the
    // page and makes later reads fail as well.
    EXPECT_EQ(test::int_at(store_->database(), "SELECT COUNT(*) FROM settings_assets_cache"), refused ? 0 : 1);
    EXPECT_EQ(answer(false).starts_with("error:sync_forbidden"), refused);
  }
}

TEST(SettingsAssetsScope, EachKindNeedsItsOwnGrant) {
  auth::AccountSnapshot write_only;
  // The second scope begins with the text of the read scope, so a prefix match would wrongly grant
  // Fonts. Write doesn't include read, nor read write.
  write_only.granted_scopes = {"backoffice:shop:write", "backoffice:shop:reader"};
  auth::AccountSnapshot read_only;
  read_only.granted_scopes = {"backoffice:shop:read"};
  EXPECT_TRUE(has_shop_scope(&write_only, SettingsAssetsKind::Verifications));
  EXPECT_FALSE(has_shop_scope(&write_only, SettingsAssetsKind::Fonts));
  EXPECT_FALSE(has_shop_scope(&read_only, SettingsAssetsKind::Verifications));
  EXPECT_TRUE(has_shop_scope(&read_only, SettingsAssetsKind::Fonts));
  EXPECT_FALSE(has_shop_scope(nullptr, SettingsAssetsKind::Fonts));
}

}  // namespace
}  // namespace qv::shop_settings
