// The sync preference commands and the buyer-identity check, on a real
// account database in a private folder, for accounts signed in through an
// in-memory credential store whose tokens never need a refresh. Runs of the
// shop are played by a thread that holds the run's registry entry and the
// shop's lock the way the engine does.

#include "sync/sync_preference_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/signed_in_account.h"
#include "core/crypto.h"
#include "session/registries.h"

namespace qv::sync {
namespace {

using namespace std::chrono_literals;
using test::int_at;
using test::run_sql;
using test::text_at;

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kOtherAccount = "5151";
constexpr std::string_view kShop = "77";
const std::string kRunId = "sync_" + std::string(32, 'a');

ScopeKey scope_key() { return ScopeKey{std::string(kAccount), std::string(kShop)}; }

// A sync run of the shop as the engine holds it: its registry entry and the
// shop's lock taken shared. It winds down (releasing both) shortly after
// its cancel flag is set, at the end of the test, or after a safety limit
// so a test that waits wrongly fails instead of hanging.
class FakeRun {
 public:
  explicit FakeRun(SyncShared& shared) {
    auto lock = shared.scope_locks.lock(scope_key(), FairRwLock::Mode::Shared);
    auto entry = shared.active_runs.register_active_run(scope_key(), kRunId, cancel_);
    EXPECT_TRUE(lock);
    EXPECT_TRUE(entry);
    if (!lock || !entry) return;
    thread_ = std::jthread([this, lock = std::move(*lock),
                            entry = std::move(*entry)](std::stop_token stop) mutable {
      const auto limit = std::chrono::steady_clock::now() + 5s;
      while (!cancel_.is_set() && !stop.stop_requested() && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(1ms);
      }
      std::this_thread::sleep_for(30ms);  // finishing the page in hand
      ended_.store(true);
      lock.release();
      entry.release();
    });
  }

  const RunCancelFlag& cancel() const { return cancel_; }
  bool ended() const { return ended_.load(); }

 private:
  RunCancelFlag cancel_;
  std::atomic<bool> ended_{false};
  std::jthread thread_;  // last: joined before the members it uses go
};

// Two accounts signed in, 4242 active; their tokens never need a refresh
// and the origins are never contacted.
class SyncPreferenceCommandsTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  SyncPreferenceCommandsTest() : SignedInAccount("preferences-test-namespace") {}

  void SetUp() override {
    ASSERT_FALSE(data_.path().empty());
    sign_in({std::string(kAccount), std::string(kOtherAccount)}, std::string(kAccount));
    place_database();
  }

  void TearDown() override { auth_.reset(); }

  // The account's database as a copy of the migrated template, with shop
  // 77 linked (mirror on, interval 30, retention 24) and shop 79 known but
  // not linked; the test keeps its own connection to it.
  void place_database() {
    store_ = place_account_database(kAccount);
    ASSERT_TRUE(store_);
    test::exec_ok(db(), R"sql(
      INSERT INTO accounts (id) VALUES ('4242');
      INSERT INTO shops (id) VALUES ('77'), ('79');
      INSERT INTO account_shops (account_id, shop_id) VALUES ('4242', '77');
      INSERT INTO sync_preferences (account_id, shop_id, interval_minutes, sync_on_launch,
          sync_on_reconnect, mcp_log_retention_hours, sensitive_mirror_enabled, revision)
        VALUES ('4242', '77', 30, 1, 1, 24, 1, 3);
    )sql");
  }

  storage::Database& db() { return store_->database(); }

  void set_stored_mirror(bool on) {
    run_sql(db(), "UPDATE sync_preferences SET sensitive_mirror_enabled = ?1", on);
  }

  // A customer and an order of the shop with a sealed buyer identity, as a
  // run with the mirror on writes them.
  void seed_buyer_identities() {
    run_sql(db(),
            "INSERT INTO customer_projections (account_id, shop_id, id, source, is_subscribed,"
            "   has_access, is_banned, payload_hash, remote_updated_at,"
            "   buyer_identity_secure_payload, buyer_identity_secure_key_version)"
            " VALUES (?1, ?2, 'c1', 'customer', 0, 1, 0, ?3, '2024-01-01T00:00:00.000Z',"
            "   zeroblob(64), 1)",
            kAccount, kShop, std::string(64, 'a'));
    run_sql(db(),
            "INSERT INTO order_projections_v2 (account_id, shop_id, id, secure_payload,"
            "   secure_key_version) VALUES (?1, ?2, 'o1', zeroblob(64), 1)",
            kAccount, kShop);
  }

  std::int64_t sealed_identities() {
    return int_at(db(),
                  "SELECT (SELECT COUNT(*) FROM customer_projections"
                  "        WHERE buyer_identity_secure_payload IS NOT NULL"
                  "           OR buyer_identity_secure_key_version IS NOT NULL)"
                  "     + (SELECT COUNT(*) FROM order_projections_v2"
                  "        WHERE secure_payload IS NOT NULL OR secure_key_version IS NOT NULL)");
  }

  // interval|launch|reconnect|retention|mirror|revision
  std::string stored_row() {
    return text_at(db(),
                   "SELECT interval_minutes || '|' || sync_on_launch || '|' || sync_on_reconnect"
                   " || '|' || mcp_log_retention_hours || '|' || sensitive_mirror_enabled || '|' ||"
                   " revision FROM sync_preferences WHERE account_id = ?1 AND shop_id = ?2",
                   kAccount, kShop)
        .value_or("<none>");
  }

  std::uint64_t slots_in_flight() { return shared_.operation_slots.in_flight_count(kAccount).value_or(99); }

  static UpdateSyncPreferencesRequest request(std::int64_t interval, bool mirror,
                                              std::int64_t retention = 24) {
    UpdateSyncPreferencesRequest r;
    r.account_id = std::string(kAccount);
    r.shop_id = std::string(kShop);
    r.interval_minutes = interval;
    r.sync_on_launch = false;
    r.sync_on_reconnect = true;
    r.mcp_log_retention_hours = retention;
    r.sensitive_mirror_enabled = mirror;
    return r;
  }

  std::expected<storage::SyncPreferences, SyncErrorCode> update(const UpdateSyncPreferencesRequest& r) {
    return update_sync_preferences(*auth_, shared_, location_, provision_, r);
  }

  SyncShared shared_;
  std::optional<storage::AccountStore> store_;

  // The key provisioning: counts its calls and answers `key_failure_` when
  // set, else a key.
  int key_calls_ = 0;
  std::optional<SyncErrorCode> key_failure_;
  ProvisionPayloadKey provision_ = [this](storage::Database&, std::string_view account)
      -> std::expected<storage::PayloadKey, SyncErrorCode> {
    ++key_calls_;
    EXPECT_EQ(account, kAccount);
    if (key_failure_) return std::unexpected(*key_failure_);
    auto key = storage::PayloadKey::from_bytes("payload-v1-test", crypto::SecretBytes(storage::kPayloadKeyBytes));
    if (!key) return std::unexpected(SyncErrorCode::Internal);
    return std::move(*key);
  };
};

// ---------------------------------------------------------------- get_sync_preferences

TEST_F(SyncPreferenceCommandsTest, GetAnswersTheStoredSettings) {
  const auto preferences = get_sync_preferences(*auth_, shared_, location_,
                                                SyncScopeRequest{{" 4242 ", std::string(kShop)}});
  ASSERT_TRUE(preferences) << sync_error_code_name(preferences.error());
  EXPECT_EQ(preferences->account_id, kAccount);
  EXPECT_EQ(preferences->shop_id, kShop);
  EXPECT_EQ(preferences->interval_minutes, 30);
  EXPECT_TRUE(preferences->sync_on_launch);
  EXPECT_EQ(preferences->mcp_log_retention_hours, 24);
  EXPECT_TRUE(preferences->sensitive_mirror_enabled);
  EXPECT_EQ(slots_in_flight(), 0u);

  struct Case {
    std::string_view account;
    std::string_view shop;
    SyncErrorCode code;
  };
  for (const Case& c : std::vector<Case>{
           {kAccount, "79", SyncErrorCode::ShopNotAvailable},
           {kAccount, "", SyncErrorCode::InvalidShopId},
           {kOtherAccount, kShop, SyncErrorCode::AuthenticationChanged},
       }) {
    const auto refused = get_sync_preferences(*auth_, shared_, location_,
                                              SyncScopeRequest{{std::string(c.account), std::string(c.shop)}});
    ASSERT_FALSE(refused) << c.account << "/" << c.shop;
    EXPECT_EQ(refused.error(), c.code) << c.account << "/" << c.shop;
  }
  EXPECT_EQ(slots_in_flight(), 0u);
}

// ---------------------------------------------------------------- update_sync_preferences

TEST_F(SyncPreferenceCommandsTest, ValuesOutsideTheirSetsAreRefusedBeforeAnySideEffect) {
  // The mirror is on and a run is registered: a valid request turning it
  // off would signal the run; one turning it on would make a key.
  RunCancelFlag flag;
  auto entry = shared_.active_runs.register_active_run(scope_key(), kRunId, flag);
  ASSERT_TRUE(entry);
  const std::string before = stored_row();
  struct Case {
    std::int64_t interval;
    std::int64_t retention;
    bool mirror;
  };
  for (const Case& c : std::vector<Case>{
           {15, 24, false}, {30, 48, false}, {-1, 24, true}, {30, 1, true}, {1440, -2, false}}) {
    SCOPED_TRACE(testing::Message() << c.interval << " " << c.retention);
    const auto saved = update(request(c.interval, c.mirror, c.retention));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), SyncErrorCode::InvalidRequest);
  }
  EXPECT_FALSE(flag.is_set());
  EXPECT_EQ(key_calls_, 0);
  EXPECT_EQ(stored_row(), before);
  EXPECT_EQ(slots_in_flight(), 0u);
}

TEST_F(SyncPreferenceCommandsTest, TheNextRunCountsFromTheChange) {
  for (const std::int64_t interval : {0, 10, 30, 60, 1440}) {
    SCOPED_TRACE(interval);
    const auto saved = update(request(interval, true));
    ASSERT_TRUE(saved) << sync_error_code_name(saved.error());
    EXPECT_EQ(saved->interval_minutes, interval);
    EXPECT_FALSE(saved->sync_on_launch);
    EXPECT_TRUE(saved->sync_on_reconnect);
    if (interval == 0) {
      EXPECT_EQ(saved->next_run_at, std::nullopt);
      continue;
    }
    ASSERT_TRUE(saved->next_run_at);
    const std::string& next = *saved->next_run_at;
    ASSERT_EQ(next.size(), 24u) << next;
    EXPECT_EQ(next[10], 'T');
    EXPECT_EQ(next[19], '.');
    EXPECT_EQ(next.back(), 'Z');
    EXPECT_EQ(int_at(db(),
                     "SELECT abs(julianday(?1) - julianday('now', '+' || ?2 || ' minutes')) * 86400 < 60",
                     next, interval),
              1)
        << next;
  }
  EXPECT_EQ(stored_row(), "1440|0|1|24|1|8");
}

TEST_F(SyncPreferenceCommandsTest, AnOrdinaryChangeDuringARunNeitherWaitsNorStopsIt) {
  FakeRun run(shared_);
  const auto saved = update(request(60, true, 168));
  ASSERT_TRUE(saved) << sync_error_code_name(saved.error());
  EXPECT_FALSE(run.ended()) << "the change waited for the run";
  EXPECT_FALSE(run.cancel().is_set());
  EXPECT_EQ(saved->interval_minutes, 60);
  EXPECT_EQ(saved->mcp_log_retention_hours, 168);
  EXPECT_EQ(key_calls_, 1) << "the mirror stays on, so its key is made sure of";
}

TEST_F(SyncPreferenceCommandsTest, TurningTheMirrorOffStopsTheRunWaitsForItAndWipes) {
  seed_buyer_identities();
  FakeRun run(shared_);

  const auto saved = update(request(30, false));

  ASSERT_TRUE(saved) << sync_error_code_name(saved.error());
  EXPECT_TRUE(run.cancel().is_set());
  EXPECT_TRUE(run.ended()) << "the change did not wait for the run to leave the shop";
  EXPECT_FALSE(saved->sensitive_mirror_enabled);
  EXPECT_EQ(sealed_identities(), 0);
  EXPECT_EQ(key_calls_, 0);
  EXPECT_EQ(slots_in_flight(), 0u);
}

TEST_F(SyncPreferenceCommandsTest, SavingWithTheMirrorOffWipesAgainWithoutWaiting) {
  set_stored_mirror(false);
  seed_buyer_identities();  // written by a run before it noticed
  FakeRun run(shared_);

  const auto saved = update(request(30, false));

  ASSERT_TRUE(saved) << sync_error_code_name(saved.error());
  EXPECT_FALSE(run.ended());
  EXPECT_FALSE(run.cancel().is_set()) << "the setting did not change";
  EXPECT_EQ(sealed_identities(), 0);
}

TEST_F(SyncPreferenceCommandsTest, TurningTheMirrorOnMakesTheKeyAndRestartsBuyerResources) {
  set_stored_mirror(false);
  for (const std::string_view resource : {"customers", "baskets", "products"}) {
    run_sql(db(),
            "INSERT INTO sync_checkpoints (account_id, shop_id, resource, checkpoint_cursor,"
            "   resume_cursor, watermark, last_remote_updated_at, last_success_at)"
            " VALUES (?1, ?2, ?3, 'c', 'r', 'w', '2024-01-01T00:00:00.000Z', '2024-01-02')",
            kAccount, kShop, resource);
  }

  const auto saved = update(request(30, true));

  ASSERT_TRUE(saved) << sync_error_code_name(saved.error());
  EXPECT_TRUE(saved->sensitive_mirror_enabled);
  EXPECT_EQ(key_calls_, 1);
  EXPECT_EQ(test::texts_of(db(),
                           "SELECT resource || '|' || coalesce(checkpoint_cursor, '-') ||"
                           " coalesce(resume_cursor, '-') || coalesce(watermark, '-') || '|' ||"
                           " coalesce(last_success_at, '-')"
                           " FROM sync_checkpoints ORDER BY resource"),
            (std::vector<std::string>{"baskets|---|2024-01-02", "customers|---|2024-01-02",
                                      "products|crw|2024-01-02"}));
}

TEST_F(SyncPreferenceCommandsTest, AKeyThatCannotBeMadeFailsTheChangeAndWritesNothing) {
  set_stored_mirror(false);
  const std::string before = stored_row();
  key_failure_ = SyncErrorCode::Configuration;

  const auto saved = update(request(60, true));

  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), SyncErrorCode::Configuration);
  EXPECT_EQ(stored_row(), before);
  EXPECT_EQ(slots_in_flight(), 0u);
}

TEST_F(SyncPreferenceCommandsTest, PrologueAndStoreFailuresAnswerTheirCode) {
  auto refused = update_sync_preferences(*auth_, shared_, location_, provision_,
                                         [] {
                                           auto r = request(30, true);
                                           r.shop_id = "79";
                                           return r;
                                         }());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::ShopNotAvailable);

  shared_.active_runs.mark_unusable();
  refused = update(request(30, false));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::Internal);
  EXPECT_EQ(stored_row(), "30|1|1|24|1|3");
  EXPECT_EQ(slots_in_flight(), 0u);
}

// ---------------------------------------------------------------- load_scope_sync_preferences

TEST_F(SyncPreferenceCommandsTest, MirrorOnHandsOutAReadPermitOnTheShop) {
  auto permit = load_scope_sync_preferences(*auth_, shared_, location_, kAccount, kShop);
  ASSERT_TRUE(permit) << sync_error_code_name(permit.error());
  ASSERT_TRUE(*permit);
  EXPECT_EQ(slots_in_flight(), 1u);
  // A writer cannot have the shop while the permit is held.
  const auto writer = shared_.scope_locks.lock(scope_key(), FairRwLock::Mode::Exclusive, {},
                                               deadline_after(0ms));
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error(), SyncErrorCode::Timeout);

  permit->reset();
  EXPECT_EQ(slots_in_flight(), 0u);
  EXPECT_TRUE(shared_.scope_locks.lock(scope_key(), FairRwLock::Mode::Exclusive, {}, deadline_after(0ms)));
}

TEST_F(SyncPreferenceCommandsTest, MirrorOffReleasesEverythingAtOnce) {
  set_stored_mirror(false);
  const auto permit = load_scope_sync_preferences(*auth_, shared_, location_, kAccount, kShop);
  ASSERT_TRUE(permit) << sync_error_code_name(permit.error());
  EXPECT_FALSE(*permit);
  EXPECT_EQ(slots_in_flight(), 0u);

  const auto other = load_scope_sync_preferences(*auth_, shared_, location_, kOtherAccount, kShop);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), SyncErrorCode::AuthenticationChanged);
}

}  // namespace
}  // namespace qv::sync
