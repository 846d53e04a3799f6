#pragma once
// Test fixture for run starts and the scheduler: a sync service whose
// client talks to the fake platform's sync routes (one server per test
// process), sign-in over memory credentials with account 4242 active (its
// token never expires, so only a refused token makes sign-in refresh it,
// through the fake's scripted token route), a payload keyring over memory
// credentials, and the account's database placed where the service opens
// it, with shops 77 and 78 linked and shop 79 known but not linked. Events
// the runs send are recorded.
//
// Header-only. Test thread only, except the event log.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/fake_platform_control.h"
#include "support/json_reading.h"
#include "support/memory_credential_backend.h"
#include "support/signed_in_account.h"
#include "core/http.h"
#include "core/json.h"
#include "storage/payload_keyring.h"
#include "contract/request_records.h"
#include "session/registries.h"
#include "sync/sync_service.h"

namespace qv::test::sync_service {

using namespace std::chrono_literals;

inline constexpr std::string_view kAccount = "4242";
inline constexpr std::string_view kOtherAccount = "5151";
inline constexpr std::string_view kShop = "77";
inline constexpr std::string_view kOtherShop = "78";
inline constexpr std::string_view kUnlinkedShop = "79";

// One manifest entry (a JSON object text) with every required member;
// `extra` (text after a comma) adds or replaces members.
inline std::string manifest_entry(std::string_view name, std::vector<std::string_view> dependencies = {},
                                  std::string_view extra = "") {
  std::string deps = "[";
  for (std::size_t i = 0; i < dependencies.size(); ++i) {
    if (i > 0) deps += ",";
    deps += "\"" + std::string(dependencies[i]) + "\"";
  }
  deps += "]";
  std::string out = R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
                    R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":)" + deps +
                    R"(,"supports_deleted":false,"description":"")";
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

// The manifest the tests use unless they say otherwise: the manifest's own
// entry, the shop, "items" and "notes" (which depends on "items").
inline std::string standard_manifest() {
  return "[" + manifest_entry("resources") + "," + manifest_entry("shop") + "," + manifest_entry("items") + "," +
         manifest_entry("notes", {"items"}) + "]";
}

// `count` records {"id": first + i, "updated_at": ...} as a JSON array text.
inline std::string records(int count, int first = 1) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += R"({"id":)" + std::to_string(first + i) + R"(,"updated_at":"2024-03-0)" + std::to_string(1 + i % 9) +
           R"(T08:00:00Z"})";
  }
  return out + "]";
}

// The standard shop's records: the shop itself, 150 items and 3 notes.
inline std::string standard_records(std::string_view shop = kShop) {
  return R"({"shop":[{"id":)" + std::string(shop) + R"(,"name":"North"}],"items":)" + records(150) +
         R"(,"notes":)" + records(3, 1000) + "}";
}

// Events a run sent: the name and the payload, in order.
class EventLog {
 public:
  sync::SyncEventSink sink() {
    return [this](std::string_view event, std::string payload) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), std::move(payload));
      changed_.notify_all();
    };
  }

  std::size_t count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [name, payload] : events_) n += name == event ? 1 : 0;
    return n;
  }

  // Waits up to `limit` until `event` was sent `times` times.
  bool wait_for(std::string_view event, std::size_t times = 1, std::chrono::milliseconds limit = 30s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      std::size_t n = 0;
      for (const auto& [name, payload] : events_) n += name == event ? 1 : 0;
      return n >= times;
    });
  }

  // The payload of the last `event`, empty when none.
  std::string last_payload(std::string_view event) const {
    std::lock_guard lock(mutex_);
    for (auto it = events_.rbegin(); it != events_.rend(); ++it) {
      if (it->first == event) return it->second;
    }
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;  // guarded by mutex_
};

class SyncServiceFixture : public ::testing::Test, protected SignedInAccount {
 protected:
  SyncServiceFixture() : SignedInAccount("sync-service-test-namespace") {}

  void SetUp() override {
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (extra CA file)";
#else
    FakePlatform* server = platform();
    ASSERT_NE(server, nullptr) << process_platform().error;
    ASSERT_TRUE(control_.connect(*server));
    control_call(http::Method::Post, "/__test/sync/reset", "");
    control_call(http::Method::Post, "/__test/reset", "");

    ASSERT_FALSE(data_.path().empty());
    use_origin(server->origin(), server->ca_file());
    sign_in({std::string(kAccount), std::string(kOtherAccount)}, std::string(kAccount));

    keyring_ = memory_payload_keyring("qv-test-namespace", key_credentials_);
    ASSERT_TRUE(keyring_);
    http::ClientOptions options = sync::sync_client_options();
    options.ca_file = server->ca_file();
    auto service = sync::SyncService::create(shared_, server->origin(), keyring_, options);
    ASSERT_TRUE(service);
    service_ = std::move(*service);
    place_database();
#endif
  }

  // The service first: it stops and joins the runs still going.
  void TearDown() override {
    service_.reset();
    auth_.reset();
  }

  // Sessions for `ids` with `active` active, as an earlier run of the
  // program left them (tokens "at-<id>" without an expiry, refresh tokens
  // "rt-<id>"), and a fresh account service over them.
  void sign_in(const std::vector<std::string>& ids, std::optional<std::string> active) {
    SignedInAccount::sign_in(ids, std::move(active), {.refresh_token = true});
  }

  // The account's database where the service opens it, from the migrated
  // template; the test keeps its own connection to it.
  void place_database() {
    store_ = place_account_database(kAccount);
    ASSERT_TRUE(store_);
    exec_ok(db(), R"sql(
      INSERT INTO accounts (id) VALUES ('4242');
      INSERT INTO shops (id) VALUES ('77'), ('78'), ('79');
      INSERT INTO account_shops (account_id, shop_id) VALUES ('4242', '77'), ('4242', '78');
    )sql");
  }

  storage::Database& db() { return store_->database(); }

  sync::SyncAppHandle app() {
    return sync::SyncAppHandle{.auth = auth_, .location = location_, .events = events_.sink()};
  }

  static sync::StartSyncRequest start_request(std::string_view shop = kShop,
                                              sync::SyncTrigger trigger = sync::SyncTrigger::Manual,
                                              std::optional<std::vector<std::string>> resources = std::nullopt,
                                              std::string_view account = kAccount) {
    sync::StartSyncRequest request;
    request.account_id = std::string(account);
    request.shop_id = std::string(shop);
    request.trigger = trigger;
    request.resources = std::move(resources);
    return request;
  }

  // ---- The fake platform (one server for the whole process)

  static FakePlatform* platform() { return process_platform().server.get(); }

  json::Value control_call(http::Method method, std::string_view path, std::string body) {
    return control_.call(method, path, std::move(body));
  }

  // Loads a shop's manifest entries and records (JSON texts); the tokens
  // "at-4242" and "at-renewed" are accepted.
  void load_shop(std::string_view shop, std::string_view resources_json, std::string_view records_json) {
    control_call(http::Method::Post, "/__test/sync/data",
                 R"({"shop":")" + std::string(shop) + R"(","tokens":["at-4242","at-renewed"],"resources":)" +
                     std::string(resources_json) + R"(,"records":)" + std::string(records_json) + "}");
  }
  void load_standard_shop(std::string_view shop = kShop) {
    load_shop(shop, standard_manifest(), standard_records(shop));
  }

  // Queues `times` copies of one scripted sync answer (a JSON object's
  // members).
  void script(std::string_view members, int times = 1) {
    control_call(http::Method::Post, "/__test/sync/next-reply",
                 "{" + std::string(members) + ",\"times\":" + std::to_string(times) + "}");
  }

  // The next token request gets new tokens: access "at-renewed".
  void script_token_refresh() {
    const std::string body = R"({"access_token":"at-renewed","token_type":"Bearer","expires_in":3600,)"
                             R"("refresh_token":"rt-renewed","scope":")" +
                             config_.requested_scope_text + R"("})";
    control_call(http::Method::Post, "/__test/next-reply",
                 R"({"route":"/oauth/token","status":200,"body":)" + json::write_canonical(json::Value(body)) + "}");
  }

  int token_requests() {
    const json::Value counters = control_call(http::Method::Get, "/__test/counters", "");
    const json::Value* value = counters.find("/oauth/token");
    return value ? std::stoi(std::string(value->number_text())) : 0;
  }

  // The sync requests received, as (resource, authorization header).
  std::vector<std::pair<std::string, std::string>> sync_requests() {
    const json::Value log = control_call(http::Method::Get, "/__test/sync/requests", "");
    std::vector<std::pair<std::string, std::string>> out;
    const json::Value* list = log.find("requests");
    if (list == nullptr || !list->is_array()) return out;
    for (const json::Value& request : list->as_array()) {
      out.emplace_back(text_at(request, {"resource"}), text_at(request, {"authorization"}));
    }
    return out;
  }

  std::size_t manifest_requests() {
    std::size_t n = 0;
    for (const auto& [resource, authorization] : sync_requests()) n += resource == "resources" ? 1 : 0;
    return n;
  }

  // ---- Waiting for runs

  // True once the shop has no registered run and the account no operation
  // in flight (a run task releases both as it ends), within `limit`.
  bool wait_until_idle(std::string_view shop = kShop, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const sync::ScopeKey scope{std::string(kAccount), std::string(shop)};
    while (std::chrono::steady_clock::now() < deadline) {
      const auto entry = shared_->active_runs.find(scope);
      const auto count = shared_->operation_slots.in_flight_count(kAccount);
      if (entry && !*entry && count && *count == 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  std::int64_t count_rows(std::string_view sql) { return int_at(db(), sql); }

  std::shared_ptr<MemoryCredentialState> key_credentials_ = std::make_shared<MemoryCredentialState>();
  std::shared_ptr<const storage::PayloadKeyring> keyring_;
  std::shared_ptr<sync::SyncShared> shared_ = std::make_shared<sync::SyncShared>();
  PlatformControl control_;
  EventLog events_;
  std::optional<storage::AccountStore> store_;
  // Last: destroyed first (TearDown resets it anyway) so no run outlives
  // what it writes to.
  std::unique_ptr<sync::SyncService> service_;
};

}  // namespace qv::test::sync_service
