#pragma once
// Test fixture for the sync engine's run pieces: a migrated account database
// with one account and two shops (storage/sync_run_fixture.h), the fake
// platform's sync routes (one server per test process), a payload keyring
// over memory credentials with the account's key, a sync client that trusts
// the fake platform, and an event sink that records what it receives.
//
// Header-only. Test thread only, except the event sink, which may be called
// from any thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/sync_run_fixture.h"
#include "core/http.h"
#include "core/json.h"
#include "fake_platform_control.h"
#include "json_reading.h"
#include "memory_credential_backend.h"
#include "signed_in_account.h"
#include "storage/account_store.h"
#include "storage/payload_keyring.h"
#include "sync/page_client.h"
#include "session/registries.h"
#include "sync/sync_snapshot.h"

namespace qv::test {

// What a recording sink received, in order.
class EventLog {
 public:
  sync::SyncEventSink sink() {
    return [this](std::string_view event, std::string) {
      std::lock_guard lock(mutex_);
      events_.emplace_back(event);
    };
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::size_t count(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const std::string& e : events_) n += e == event ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;  // guarded by mutex_
};

class SyncEngineHarness : public SyncRunFixture {
 protected:
  static constexpr std::string_view kToken = "at-sync";

  void SetUp() override {
    SyncRunFixture::SetUp();
#ifndef QV_TEST_BUILD
    GTEST_SKIP() << "needs a test build (extra CA file)";
#else
    FakePlatform* server = platform();
    ASSERT_NE(server, nullptr) << start_error();
    ASSERT_TRUE(control_.connect(*server));
    control_call(http::Method::Post, "/__test/sync/reset", "");

    http::ClientOptions options = sync::sync_client_options();
    options.ca_file = server->ca_file();
    auto client = sync::SyncClient::create(server->origin(), shared_->rate_limit_holds, options);
    ASSERT_TRUE(client);
    client_ = std::make_shared<const sync::SyncClient>(std::move(*client));

    keyring_ = memory_payload_keyring("qv-test-namespace", credentials_);
    ASSERT_TRUE(keyring_);
    auto key = storage::create_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key);
    key_.emplace(std::move(*key));
#endif
  }

  // One server for the whole process; stopped when the process ends.
  static FakePlatform* platform() { return process_platform().server.get(); }
  static std::string start_error() { return process_platform().error; }

  json::Value control_call(http::Method method, std::string_view path, std::string body) {
    return control_.call(method, path, std::move(body));
  }

  // Loads shop kShop's manifest entries and records (JSON texts).
  void load_shop(std::string_view resources_json, std::string_view records_json) {
    control_call(http::Method::Post, "/__test/sync/data",
                 R"({"shop":")" + std::string(kShop) + R"(","tokens":["at-sync","at-renewed"],"resources":)" +
                     std::string(resources_json) + R"(,"records":)" + std::string(records_json) + "}");
  }

  // Queues `times` copies of one scripted answer (a JSON object's members).
  void script(std::string_view members, int times = 1) {
    control_call(http::Method::Post, "/__test/sync/next-reply",
                 "{" + std::string(members) + ",\"times\":" + std::to_string(times) + "}");
  }

  // The requests the sync routes received, as (resource, query) pairs.
  std::vector<std::pair<std::string, std::string>> requests() {
    const json::Value log = control_call(http::Method::Get, "/__test/sync/requests", "");
    std::vector<std::pair<std::string, std::string>> out;
    const json::Value* list = log.find("requests");
    if (list == nullptr || !list->is_array()) return out;
    for (const json::Value& request : list->as_array()) {
      out.emplace_back(text_at(request, {"resource"}), text_at(request, {"query"}));
    }
    return out;
  }

  // A second connection on the account database, as a run opens it.
  storage::AccountStore run_connection() { return storage::AccountStore(open_account_file(file_)); }

  auth::AccountAccess access(std::string_view token = kToken) const {
    auth::AccountAccess access;
    access.account_id = std::string(kAccount);
    access.access_token = auth::SecretText(token);
    access.generation = 1;
    return access;
  }

  std::int64_t rows(std::string_view resource) {
    return int_at(db(),
                  "SELECT COUNT(*) FROM canonical_sync_records"
                  " WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3",
                  kAccount, kShop, resource);
  }

  std::optional<std::string> resource_text(std::string_view column, std::string_view run_id,
                                           std::string_view resource) {
    // `column` is a fixed name from the test itself.
    return text_at(db(),
                   "SELECT " + std::string(column) +
                       " FROM sync_run_resources WHERE run_id = ?1 AND resource = ?2",
                   run_id, resource);
  }

  std::optional<std::string> checkpoint_text(std::string_view column, std::string_view resource) {
    // `column` is a fixed name from the test itself.
    return text_at(db(),
                   "SELECT " + std::string(column) +
                       " FROM sync_checkpoints WHERE account_id = ?1 AND shop_id = ?2 AND resource = ?3",
                   kAccount, kShop, resource);
  }

  std::shared_ptr<sync::SyncShared> shared_ = std::make_shared<sync::SyncShared>();
  PlatformControl control_;
  std::shared_ptr<const sync::SyncClient> client_;
  std::shared_ptr<MemoryCredentialState> credentials_ = std::make_shared<MemoryCredentialState>();
  std::shared_ptr<const storage::PayloadKeyring> keyring_;
  std::optional<storage::PayloadKey> key_;
  EventLog events_;
};

// `count` records {"id": first + i, "updated_at": <day i of 2024>} as a JSON
// array text, with `extra` members (text after a comma) in each.
inline std::string numbered_records(int count, int first = 1, std::string_view extra = "") {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    const int day = 1 + i % 28;
    const int month = 1 + (i / 28) % 12;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2024-%02d-%02dT08:00:00Z", month, day);
    out += "{\"id\":" + std::to_string(first + i) + ",\"updated_at\":\"" + stamp + "\"";
    if (!extra.empty()) out += "," + std::string(extra);
    out += "}";
  }
  return out + "]";
}

}  // namespace qv::test
