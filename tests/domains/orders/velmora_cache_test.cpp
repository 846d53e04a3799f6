// The sealed Velmora order copy: a refresh through a stand-in platform call
// that answers scripted list pages, for an account signed in through
// in-memory credentials with its key in an in-memory key store.

#include "domains/orders/velmora_cache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"
#include "support/signed_in_account.h"

namespace qv::orders {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "velmora-cache-test-namespace";

// A small order; `extra` is spliced in as further members.
std::string order(std::string_view id, std::string_view extra = {}) {
  std::string text = R"({"id":)" + std::string(id) + R"(,"status":"Payed","created_at":"2024-05-01 10:00:00")";
  if (!extra.empty()) text += "," + std::string(extra);
  return text + "}";
}

// A page of `count` orders with numeric ids counting down from `first`.
std::string page_of(int first, int count, std::string_view tail = {}) {
  std::string text = R"({"orders":[)";
  for (int i = 0; i < count; ++i) text += std::string(i ? "," : "") + order(std::to_string(first - i));
  text += "]";
  if (!tail.empty()) text += "," + std::string(tail);
  return text + "}";
}

// Stands in for the API client's table, for the codes these tests meet.
sync::SyncErrorCode map_api_error(sync::ApiErrorCode code) {
  return code == sync::ApiErrorCode::Forbidden ? sync::SyncErrorCode::Forbidden : sync::SyncErrorCode::Server;
}

class VelmoraCacheTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  VelmoraCacheTest() : SignedInAccount(kNamespace) {}

  void SetUp() override {
    sign_in({std::string(kAccount), "5151"}, std::string(kAccount));
    keyring_ = test::memory_payload_keyring(kNamespace, key_state_);
    ASSERT_NE(keyring_, nullptr);
    ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));
    test::link_account_shop(db(), kAccount, kShop);
    call_ = [this](sync::ApiRequest request, std::stop_token) -> std::expected<json::Value, sync::ApiErrorCode> {
      const std::size_t index = requests_.size();
      requests_.push_back(request);
      if (on_call_) on_call_(index);
      if (auto failure = failures_.find(index); failure != failures_.end()) return std::unexpected(failure->second);
      if (page_for_) return test::parsed(page_for_(index));
      return test::parsed(index < pages_.size() ? pages_[index] : R"({"orders":[]})");
    };
  }
  void TearDown() override { auth_.reset(); }

  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(kAccount);
      if (!store_) std::abort();
    }
    return store_->database();
  }

  VelmoraServices services() { return {*auth_, shared_, location_, *keyring_, call_, &map_api_error}; }

  std::string refresh(std::string_view account = kAccount, std::string_view shop = kShop) {
    requests_.clear();
    auto answer = refresh_velmora_cache(services(), {{std::string(account), std::string(shop)}});
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }
  // Refreshes with `pages` as the list's answers.
  std::string refresh_with(std::vector<std::string> pages) {
    pages_ = std::move(pages);
    return refresh();
  }

  // Every stored column of the shop's rows and its state row, so that a
  // failed refresh can be shown to have changed nothing.
  std::string whole_copy() {
    return test::text_of(db(),
                         "SELECT ifnull((SELECT group_concat(r, ';') FROM (SELECT id || '|' || hex(payload_envelope)"
                         " || '|' || payload_key_version || '|' || status || '|' || ifnull(remote_updated_at, '-')"
                         " || '|' || cached_at AS r FROM velmora_cache_records ORDER BY id)), '') || '#' ||"
                         " ifnull((SELECT refreshed_at || '|' || total FROM velmora_cache_state), 'never')");
  }
  // The stored rows as "id/status/remote_updated_at" in id order.
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    auto stmt = db().prepare(
        "SELECT id || '/' || status || '/' || ifnull(remote_updated_at, '-') FROM velmora_cache_records"
        " ORDER BY length(id), id");
    EXPECT_TRUE(stmt);
    if (!stmt) return out;
    while (true) {
      auto step = stmt->step();
      if (!step || *step == storage::StepResult::Done) break;
      out.emplace_back(stmt->row().text(0));
    }
    return out;
  }
  std::int64_t row_count() { return test::scalar(db(), "SELECT count(*) FROM velmora_cache_records"); }
  std::int64_t stored_total() {
    return test::int_at(db(), "SELECT total FROM velmora_cache_state WHERE account_id = ?1", kAccount);
  }

  std::optional<storage::AccountStore> store_;
  sync::SyncShared shared_;
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  std::vector<std::string> pages_;
  std::function<std::string(std::size_t)> page_for_;
  std::function<void(std::size_t)> on_call_;
  std::map<std::size_t, sync::ApiErrorCode> failures_;
  std::vector<sync::ApiRequest> requests_;
  sync::PlatformCall call_;
};

TEST_F(VelmoraCacheTest, RefreshAsksForNewestFirstPagesAndAnswersTheCopy) {
  const json::Value answer = test::parsed(refresh_with({page_of(100, 3, R"("total":3)")}));
  ASSERT_TRUE(answer.is_object());
  EXPECT_EQ(test::text_at(answer, {"accountId"}), kAccount);
  EXPECT_EQ(test::text_at(answer, {"shopId"}), kShop);
  EXPECT_EQ(test::text_at(answer, {"total"}), "3");
  const std::string refreshed_at = test::text_at(answer, {"refreshedAt"});
  EXPECT_EQ(refreshed_at.size(), 20u) << refreshed_at;
  EXPECT_EQ(refreshed_at[10], 'T');
  EXPECT_TRUE(refreshed_at.ends_with("Z"));
  EXPECT_EQ(json::write_canonical(answer).find("\"accountId\""), 1u);

  ASSERT_EQ(requests_.size(), 1u);
  const sync::ApiRequest& call = requests_.front();
  EXPECT_EQ(call.operation, "velmora.order.list");
  EXPECT_EQ(call.expected_account_id, std::optional<std::string>(kAccount));
  EXPECT_EQ(call.params, (sync::TextMap{{"shop_id", "77"}}));
  EXPECT_EQ(call.query, (sync::TextMap{{"limit", "50"},
                                       {"offset", "0"},
                                       {"sortBy", "created_at"},
                                       {"sortDesc", "true"},
                                       {"items", "true"},
                                       {"buyer", "true"},
                                       {"statuses[0]", "Reserved"},
                                       {"statuses[1]", "Payed"},
                                       {"statuses[2]", "Canceled"}}));
  EXPECT_EQ(stored(), (std::vector<std::string>{"98/Payed/2024-05-01 10:00:00", "99/Payed/2024-05-01 10:00:00",
                                                "100/Payed/2024-05-01 10:00:00"}));
  EXPECT_EQ(test::text_of(db(), "SELECT refreshed_at FROM velmora_cache_state"), refreshed_at);
  EXPECT_EQ(test::scalar(db(), "SELECT count(*) FROM velmora_cache_records WHERE payload_key_version <> 1"), 0);
}

// The download stops at the first short page, and after 100 full pages.
TEST_F(VelmoraCacheTest, PagingStopsAtAShortPageOrAfterAHundredPages) {
  struct Case {
    std::string why;
    std::vector<std::string> pages;
    std::vector<std::string> offsets;
    std::int64_t rows;
  };
  const std::vector<Case> cases{
      {"49 on the first page", {page_of(1000, 49)}, {"0"}, 49},
      {"50 then none", {page_of(1000, 50)}, {"0", "50"}, 50},
      {"50, 50, 1", {page_of(1000, 50), page_of(950, 50), page_of(900, 1)}, {"0", "50", "100"}, 101},
      {"a later page without orders ends it", {page_of(1000, 50), R"({"total":70})"}, {"0", "50"}, 50},
      {"a later page that is no object ends it", {page_of(1000, 50), R"([1,2])"}, {"0", "50"}, 50},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(refresh_with(c.pages).starts_with("error:")) << c.why;
    std::vector<std::string> offsets;
    for (const sync::ApiRequest& request : requests_) offsets.push_back(request.query.at("offset"));
    EXPECT_EQ(offsets, c.offsets) << c.why;
    EXPECT_EQ(row_count(), c.rows) << c.why;
  }

  // Every page full: the hundredth is the last asked for.
  page_for_ = [](std::size_t index) { return page_of(static_cast<int>(100000 - index * 50), 50); };
  ASSERT_FALSE(refresh().starts_with("error:"));
  ASSERT_EQ(requests_.size(), 100u);
  EXPECT_EQ(requests_.back().query.at("offset"), "4950");
  EXPECT_EQ(row_count(), 5000);
  EXPECT_EQ(stored_total(), 5000);
}

// A new order at the top of the list between two pages moves the last
// order of page 1 onto page 2: it is kept once, as page 1 had it.
TEST_F(VelmoraCacheTest, AnOrderSeenAgainOnALaterPageIsKeptOnce) {
  std::string shifted = page_of(51, 10);
  shifted.replace(shifted.find(R"("status":"Payed")"), 16, R"("status":"Canceled")");
  const std::string answer = refresh_with({page_of(100, 50), shifted});
  ASSERT_FALSE(answer.starts_with("error:")) << answer;
  EXPECT_EQ(row_count(), 59);
  EXPECT_EQ(test::text_at(db(), "SELECT status FROM velmora_cache_records WHERE id = '51'"), "Payed");
  EXPECT_EQ(test::text_at(test::parsed(answer), {"total"}), "59");

  // An id given as a number and as a text is the same order.
  ASSERT_FALSE(refresh_with({R"({"orders":[)" + order("7") + "," + order(R"(" 7 ")") + "]}"}).starts_with("error:"));
  EXPECT_EQ(row_count(), 1);
}

// The stored and answered total is the larger of the platform's count and
// the rows kept; only a plain count is taken, from the first page giving one.
TEST_F(VelmoraCacheTest, TotalRules) {
  const std::string twenty = R"({"orders":[)" + [] {
    std::string list;
    for (int i = 0; i < 20; ++i) list += std::string(i ? "," : "") + order(std::to_string(i + 1));
    return list;
  }() + "]";
  struct Case {
    std::string why;
    std::vector<std::string> pages;
    std::string total;
  };
  const std::vector<Case> cases{
      {"below the rows kept", {twenty + R"(,"total":10})"}, "20"},
      {"above the rows kept", {twenty + R"(,"total":300})"}, "300"},
      {"a string", {twenty + R"(,"total":"30"})"}, "20"},
      {"negative", {twenty + R"(,"total":-1})"}, "20"},
      {"fractional", {twenty + R"(,"total":30.0})"}, "20"},
      {"absent", {twenty + "}"}, "20"},
      {"from the second page", {page_of(100, 50), page_of(50, 1, R"("total":90)")}, "90"},
      {"the first one given stays", {page_of(100, 50, R"("total":60)"), page_of(50, 1, R"("total":90)")}, "60"},
      {"largest storable", {R"({"orders":[],"total":9223372036854775807})"}, "9223372036854775807"},
      {"an empty shop", {R"({"orders":[]})"}, "0"},
  };
  for (const Case& c : cases) {
    const std::string answer = refresh_with(c.pages);
    EXPECT_EQ(test::text_at(test::parsed(answer), {"total"}), c.total) << c.why;
    EXPECT_EQ(std::to_string(stored_total()), c.total) << c.why;
  }

  const std::string before = whole_copy();
  EXPECT_EQ(refresh_with({twenty + R"(,"total":18446744073709551615})"}), "error:sync_invalid_server_response");
  EXPECT_EQ(whole_copy(), before);
}

// What the refresh reads of an order: its id, its status and one time.
TEST_F(VelmoraCacheTest, IdStatusAndTimeMembers) {
  struct Case {
    std::string why;
    std::string order;
    std::string outcome;  // "id/status/time", "" for no row, or "error:<code>"
  };
  const std::string long_id = std::string(129, '1');
  const std::vector<Case> cases{
      {"number id", R"({"id":123})", "123/Open/-"},
      {"text id trimmed", R"({"id":" a-1 ","status":"Reserved"})", "a-1/Reserved/-"},
      {"no id", R"({"status":"Payed"})", ""},
      {"blank id", R"({"id":"   "})", ""},
      {"null id", R"({"id":null})", ""},
      {"id of 128 bytes", R"({"id":")" + std::string(128, '1') + R"("})", std::string(128, '1') + "/Open/-"},
      {"id of 129 bytes", R"({"id":")" + long_id + R"("})", "error:sync_invalid_server_response"},
      {"id as object", R"({"id":{}})", "error:sync_invalid_server_response"},
      {"not an object", R"("just text")", "error:sync_invalid_server_response"},
      {"blank status", R"({"id":1,"status":"   "})", "1/Open/-"},
      {"status with spaces", R"({"id":1,"status":"  Payed  "})", "1/Payed/-"},
      {"status of 32 bytes", R"({"id":1,"status":")" + std::string(32, 'S') + R"("})",
       "1/" + std::string(32, 'S') + "/-"},
      {"status of 33 bytes", R"({"id":1,"status":")" + std::string(33, 'S') + R"("})",
       "error:sync_response_too_large"},
      {"status as boolean", R"({"id":1,"status":true})", "error:sync_invalid_server_response"},
      {"status as number", R"({"id":1,"status":3})", "1/3/-"},
      {"empty updated_at passes on", R"({"id":1,"updated_at":"","pay_at":"2024-05-01 10:00:00"})",
       "1/Open/2024-05-01 10:00:00"},
      {"null passes on", R"({"id":1,"updated_at":null,"pay_at":null,"reserved_at":" r ","created_at":"c"})",
       "1/Open/ r "},
      {"created_at last", R"({"id":1,"created_at":"2024-01-01T00:00:00Z"})", "1/Open/2024-01-01T00:00:00Z"},
      {"updated_at first", R"({"id":1,"updated_at":"u","pay_at":"p"})", "1/Open/u"},
      {"updated_at as boolean", R"({"id":1,"updated_at":true,"pay_at":"p"})", "error:sync_invalid_server_response"},
      {"a later member of the wrong kind is not read", R"({"id":1,"updated_at":"u","pay_at":[]})", "1/Open/u"},
      {"time of 65 bytes", R"({"id":1,"pay_at":")" + std::string(65, '2') + R"("})",
       "error:sync_response_too_large"},
  };
  for (const Case& c : cases) {
    const std::string answer = refresh_with({R"({"orders":[)" + c.order + "]}"});
    if (c.outcome.starts_with("error:")) {
      EXPECT_EQ(answer, c.outcome) << c.why;
      continue;
    }
    ASSERT_FALSE(answer.starts_with("error:")) << c.why << " " << answer;
    const std::vector<std::string> rows = stored();
    EXPECT_EQ(rows, c.outcome.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.outcome}) << c.why;
  }
}

// The order is sealed whole under the shop's scope and its own id; none of
// its text reaches the database files.
TEST_F(VelmoraCacheTest, TheOrderIsSealedWhole) {
  const std::string sent =
      R"({"id":"v-1","status":"Reserved","price":12.50,"label":"VELMORA-MARKER","deleted_at":"2024-06-01",)"
      R"("buyer":{"name":"Ada","phone":"+100"},"items":[{"id":1,"price":"3.10"}]})";
  const std::string answer = refresh_with({R"({"orders":[)" + sent + "]}"});
  ASSERT_FALSE(answer.starts_with("error:")) << answer;
  {
    auto stmt = db().prepare("SELECT payload_envelope FROM velmora_cache_records WHERE id = 'v-1'");
    ASSERT_TRUE(stmt);
    ASSERT_EQ(*stmt->step(), storage::StepResult::Row);
    auto key = storage::load_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key && *key);
    const storage::SealContext context{std::string(kAccount), std::string(kShop), std::string(kVelmoraSealScope),
                                       "v-1", 1};
    auto opened = storage::open_sealed_payload(*keyring_, **key, context, stmt->row().blob(0));
    ASSERT_TRUE(opened);
    const std::string plaintext(reinterpret_cast<const char*>(opened->view().data()), opened->view().size());
    EXPECT_EQ(plaintext, json::write_canonical(test::parsed(sent)));
    EXPECT_NE(plaintext.find("12.50"), std::string::npos);
  }
  // Deleted orders are stored and counted like the others.
  EXPECT_EQ(stored_total(), 1);

  store_.reset();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_.path())) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes.find("VELMORA-MARKER"), std::string::npos) << entry.path();
  }
}

// Every failure leaves the previous rows and state row exactly as they were.
TEST_F(VelmoraCacheTest, AFailedRefreshKeepsThePreviousCopy) {
  ASSERT_FALSE(refresh_with({page_of(100, 50), page_of(50, 7, R"("total":57)")}).starts_with("error:"));
  const std::string before = whole_copy();
  ASSERT_NE(before.find("#"), std::string::npos);
  EXPECT_EQ(row_count(), 57);

  // Answers shaped like an error on the first page must not empty the copy.
  for (const std::string first : {R"({"total":3})", R"({"error":true,"message":"no"})", R"([])",
                                  R"({"orders":{}})", R"({"orders":null})", R"("x")"}) {
    EXPECT_EQ(refresh_with({first}), "error:sync_invalid_server_response") << first;
    EXPECT_EQ(requests_.size(), 1u) << first;
    EXPECT_EQ(whole_copy(), before) << first;
  }

  // A refused second page: nothing is purged or marked.
  pages_ = {page_of(200, 50), page_of(150, 50)};
  failures_[1] = sync::ApiErrorCode::Forbidden;
  EXPECT_EQ(refresh(), "error:sync_forbidden");
  EXPECT_EQ(requests_.size(), 2u);
  EXPECT_EQ(whole_copy(), before);
  failures_.clear();

  // A bad order on the last page, after good ones.
  EXPECT_EQ(refresh_with({page_of(200, 50), R"({"orders":[{"id":1,"status":false}]})"}),
            "error:sync_invalid_server_response");
  EXPECT_EQ(whole_copy(), before);
}

TEST_F(VelmoraCacheTest, RefusalsBeforeThePlatformIsAsked) {
  pages_ = {page_of(10, 3)};
  struct Case {
    std::string why;
    std::string account;
    std::string shop;
    std::string code;
  };
  const std::vector<Case> cases{
      {"other account", "5151", "77", "error:sync_authentication_changed"},
      {"bad shop", "4242", "bad shop", "error:sync_invalid_shop"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refresh(c.account, c.shop), c.code) << c.why;
    EXPECT_TRUE(requests_.empty()) << c.why;
  }

  // The refresh only loads the key: without one nothing is sent or made.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  EXPECT_EQ(refresh(), "error:sync_not_configured");
  EXPECT_TRUE(requests_.empty());
  auto still_none = storage::load_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(still_none);
  EXPECT_FALSE(*still_none);

  // Key bytes of the wrong length are the build's configuration too.
  auto key_id = storage::payload_key_id(*keyring_, kAccount, 1);
  ASSERT_TRUE(key_id);
  const std::string short_key(31, 'k');
  key_state_->put(storage::kPayloadKeyService, *key_id, crypto::as_bytes(short_key));
  EXPECT_EQ(refresh(), "error:sync_not_configured");
  EXPECT_TRUE(requests_.empty());
  key_state_->erase(storage::kPayloadKeyService, *key_id);

  // A shop the account does not hold is refused after the download, before
  // any write.
  ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));
  EXPECT_EQ(refresh(kAccount, "78"), "error:sync_shop_not_available");
  EXPECT_EQ(whole_copy(), "#never");
  EXPECT_EQ(shared_.operation_slots.in_flight_count(kAccount).value_or(99), 0u);
}

// Another account becoming active while the list downloads: every call
// names the account checked first, and nothing is written for it once the
// download ends.
TEST_F(VelmoraCacheTest, AnAccountSwitchDuringTheDownloadWritesNothing) {
  ASSERT_FALSE(refresh_with({page_of(10, 2)}).starts_with("error:"));
  const std::string before = whole_copy();
  pages_ = {page_of(100, 50), page_of(50, 3)};
  on_call_ = [this](std::size_t index) {
    if (index == 0) {
      ASSERT_TRUE(auth_->switch_active_account("5151"));
    }
  };
  EXPECT_EQ(refresh(), "error:sync_authentication_changed");
  ASSERT_EQ(requests_.size(), 2u);
  for (const sync::ApiRequest& request : requests_) {
    EXPECT_EQ(request.expected_account_id, std::optional<std::string>(kAccount));
  }
  EXPECT_EQ(whole_copy(), before);
}

}  // namespace
}  // namespace qv::orders
