#pragma once
// A signed-in account with its key in an in-memory key store, a linked shop
// and a stand-in platform call that answers scripted pages per operation,
// for the affiliate and audience stream copies.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domains/incentives/marketing_cache.h"
#include "support/database_helpers.h"
#include "support/json_reading.h"
#include "support/signed_in_account.h"

namespace qv::incentives::test_support {

inline constexpr std::string_view kAccount = "4242";
inline constexpr std::string_view kShop = "77";

// Stands in for the API client's table, for the codes these tests meet.
inline sync::SyncErrorCode map_api_error(sync::ApiErrorCode code) {
  return code == sync::ApiErrorCode::Forbidden ? sync::SyncErrorCode::Forbidden : sync::SyncErrorCode::Server;
}

// "{"<member>":[<records>]<,tail>}"
inline std::string page_json(std::string_view member, const std::vector<std::string>& records,
                             std::string_view tail = {}) {
  std::string text = "{\"" + std::string(member) + "\":[";
  for (std::size_t i = 0; i < records.size(); ++i) text += (i ? "," : "") + records[i];
  text += "]";
  if (!tail.empty()) text += "," + std::string(tail);
  return text + "}";
}

class MarketingCacheTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  explicit MarketingCacheTest(std::string_view name_space) : SignedInAccount(name_space), namespace_(name_space) {}

  void SetUp() override {
    sign_in({std::string(kAccount), "5151"}, std::string(kAccount));
    keyring_ = test::memory_payload_keyring(namespace_, key_state_);
    ASSERT_NE(keyring_, nullptr);
    ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));
    test::link_account_shop(db(), kAccount, kShop);
    call_ = [this](sync::ApiRequest request, std::stop_token) -> std::expected<json::Value, sync::ApiErrorCode> {
      const std::size_t index = requests_.size();
      requests_.push_back(request);
      if (on_call_) on_call_(index);
      if (auto failure = failures_.find(index); failure != failures_.end()) return std::unexpected(failure->second);
      return test::parsed(answer_for(request));
    };
  }
  void TearDown() override { auth_.reset(); }

  // The answer to one request: by default the operation's scripted pages in
  // offset order, an empty page past them.
  virtual std::string answer_for(const sync::ApiRequest& request) = 0;

  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(kAccount);
      if (!store_) std::abort();
    }
    return store_->database();
  }

  MarketingServices services() { return {*auth_, shared_, location_, *keyring_, call_, &map_api_error}; }

  template <class Answer>
  static std::string text_or_code(const Answer& answer) {
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  std::string namespace_;
  std::optional<storage::AccountStore> store_;
  sync::SyncShared shared_;
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  std::function<void(std::size_t)> on_call_;
  std::map<std::size_t, sync::ApiErrorCode> failures_;
  std::vector<sync::ApiRequest> requests_;
  sync::PlatformCall call_;
};

}  // namespace qv::incentives::test_support
