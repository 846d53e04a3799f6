// The account's payload key on first use: created once for an account
// without sealed data, refused when sealed data exists without a key, and
// never created after a failed read of the store or of the database.

#include "session/payload_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/scoped_store.h"
#include "support/memory_credential_backend.h"
#include "platform/credential_store.h"

namespace qv::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::CredentialOp;

constexpr std::string_view kAccount = "acct-1";
constexpr std::string_view kShop = "1001";

class PayloadKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
    auto credentials = std::make_shared<platform::CredentialStore>(
        std::make_unique<test::MemoryCredentialBackend>(state_));
    auto keyring = storage::PayloadKeyring::create(
        "qv-test-namespace",
        std::make_unique<storage::CredentialPayloadKeyStore>(std::move(credentials)));
    ASSERT_TRUE(keyring);
    keyring_ = std::move(*keyring);
    key_id_ = *storage::payload_key_id(*keyring_, kAccount, 1);
  }

  std::expected<storage::PayloadKey, SyncErrorCode> get(storage::Database& db) {
    return get_or_create_payload_key(*keyring_, db, kAccount);
  }

  std::optional<Bytes> entry() const {
    return state_->entry(storage::kPayloadKeyService, key_id_);
  }

  static Bytes bytes_of(const storage::PayloadKey& key) {
    return Bytes(key.bytes().begin(), key.bytes().end());
  }

  test::ScopedStore store_;
  std::shared_ptr<test::MemoryCredentialState> state_ =
      std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  std::string key_id_;
};

TEST_F(PayloadKeysTest, FirstCallCreatesTheKeyAndLaterCallsReturnIt) {
  auto first = get(store_.db());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id(), key_id_);
  ASSERT_EQ(entry(), bytes_of(*first));

  auto second = get(store_.db());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id(), first->id());
  EXPECT_EQ(bytes_of(*second), bytes_of(*first));
  EXPECT_EQ(state_->count(CredentialOp::Write), 1u);
  EXPECT_EQ(state_->entry_count(), 1u);
}

TEST_F(PayloadKeysTest, SealedDataWithoutAKeyIsRefused) {
  struct Case {
    std::string_view table;
    bool with_envelope;
    bool refused;
  };
  const Case cases[] = {
      {"canonical_sync_records", true, true},
      {"order_detail_snapshots", true, true},
      {"affiliate_cache_records", true, true},
      {"stream_cache_records", true, true},
      {"velmora_cache_records", true, true},
      {"product_media_cache_records", true, true},
      {"settings_assets_cache", true, true},
      {"customer_inbox_records", true, true},
      {"customer_comment_details", true, true},
      {"staff_management_cache", true, true},
      {"review_sources_cache", true, true},
      // These two keep a row without an envelope when nothing was sealed.
      {"staff_management_cache", false, false},
      {"review_sources_cache", false, false},
  };
  for (const auto& c : cases) {
    test::ScopedStore store;
    ASSERT_TRUE(store.ok());
    store.link_shop(kAccount, kShop);
    std::vector<std::pair<std::string, std::string>> values;
    if (c.with_envelope) values.emplace_back("payload_envelope", "sealed");
    // Inbox records belong to the inbox state of their kind.
    if (c.table == "customer_inbox_records") {
      store.seed_row("customer_inbox_state", kAccount, kShop, "k1");
    }
    store.seed_row(c.table, kAccount, kShop, "k1", values);
    state_->erase(storage::kPayloadKeyService, key_id_);

    auto key = get(store.db());
    if (c.refused) {
      EXPECT_EQ(key, std::unexpected(SyncErrorCode::Configuration)) << c.table;
      EXPECT_FALSE(entry()) << c.table;
    } else {
      EXPECT_TRUE(key) << c.table;
      EXPECT_TRUE(entry()) << c.table;
    }
  }
}

TEST_F(PayloadKeysTest, SealedDataOfAnotherAccountDoesNotCount) {
  store_.link_shop("acct-2", kShop);
  store_.seed_row("canonical_sync_records", "acct-2", kShop, "k1",
                  {{"payload_envelope", "sealed"}});
  EXPECT_TRUE(get(store_.db()));
  EXPECT_TRUE(entry());
}

TEST_F(PayloadKeysTest, StoredKeyIsReturnedEvenBesideSealedData) {
  const Bytes stored(32, 0x5C);
  state_->put(storage::kPayloadKeyService, key_id_, stored);
  store_.seed_row("canonical_sync_records", kAccount, kShop, "k1",
                  {{"payload_envelope", "sealed"}});
  auto key = get(store_.db());
  ASSERT_TRUE(key);
  EXPECT_EQ(bytes_of(*key), stored);
  EXPECT_EQ(state_->count(CredentialOp::Write), 0u);
}

// At start-up several commands of one account run at once: another one may
// create the key, and seal data with it, right after this call first looked
// for the key. That key is used; the sealed data does not refuse it.
TEST_F(PayloadKeysTest, KeyMadeByAnotherCommandMeanwhileIsUsed) {
  // Lets the other command act right after the first look for the key.
  class InterleavedStore final : public storage::PayloadKeyStore {
   public:
    InterleavedStore(std::unique_ptr<storage::PayloadKeyStore> inner,
                     std::function<void()> meanwhile)
        : inner_(std::move(inner)), meanwhile_(std::move(meanwhile)) {}
    std::expected<std::optional<crypto::SecretBytes>, storage::SecurePayloadError> load(
        std::string_view key_id) override {
      auto loaded = inner_->load(key_id);
      if (meanwhile_) std::exchange(meanwhile_, nullptr)();
      return loaded;
    }
    std::expected<void, storage::SecurePayloadError> store(std::string_view key_id,
                                                           crypto::ByteView bytes) override {
      return inner_->store(key_id, bytes);
    }
    std::expected<void, storage::SecurePayloadError> remove(std::string_view key_id) override {
      return inner_->remove(key_id);
    }

   private:
    std::unique_ptr<storage::PayloadKeyStore> inner_;
    std::function<void()> meanwhile_;
  };

  const Bytes made_elsewhere(32, 0x3A);
  auto credentials = std::make_shared<platform::CredentialStore>(
      std::make_unique<test::MemoryCredentialBackend>(state_));
  auto keyring = storage::PayloadKeyring::create(
      "qv-test-namespace",
      std::make_unique<InterleavedStore>(
          std::make_unique<storage::CredentialPayloadKeyStore>(std::move(credentials)), [&] {
            state_->put(storage::kPayloadKeyService, key_id_, made_elsewhere);
            store_.seed_row("canonical_sync_records", kAccount, kShop, "k1",
                            {{"payload_envelope", "sealed"}});
          }));
  ASSERT_TRUE(keyring);

  auto key = get_or_create_payload_key(**keyring, store_.db(), kAccount);
  ASSERT_TRUE(key) << sync_error_code_name(key.error());
  EXPECT_EQ(bytes_of(*key), made_elsewhere);
  EXPECT_EQ(state_->count(CredentialOp::Write), 0u);
}

TEST_F(PayloadKeysTest, NoKeyIsCreatedAfterAFailedRead) {
  // The key store cannot be read: a missing key cannot be told from an
  // unreadable one, so nothing is created.
  state_->fail_read(storage::kPayloadKeyService, key_id_);
  EXPECT_EQ(get(store_.db()), std::unexpected(SyncErrorCode::Configuration));
  state_->clear_faults();

  // The probe cannot run (a database without the tables).
  auto bare = test::memory_db();
  EXPECT_EQ(get(bare), std::unexpected(SyncErrorCode::Database));

  // Storing the new key fails.
  state_->fail_call(state_->calls() + 3);  // read, read under the lock, write
  EXPECT_EQ(get(store_.db()), std::unexpected(SyncErrorCode::Configuration));

  EXPECT_FALSE(entry());
  EXPECT_EQ(state_->count(CredentialOp::Write), 1u);  // the failed one
}

TEST_F(PayloadKeysTest, ConcurrentFirstCallsStoreOneKey) {
  constexpr int kCallers = 4;
  std::vector<storage::Database> connections;
  for (int i = 0; i < kCallers; ++i) {
    auto db = store_.open_another();
    ASSERT_TRUE(db);
    connections.push_back(std::move(*db));
  }
  std::vector<std::optional<Bytes>> results(kCallers);
  std::latch start(kCallers);
  {
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        start.arrive_and_wait();
        auto key = get(connections[static_cast<std::size_t>(i)]);
        if (key) results[static_cast<std::size_t>(i)] = bytes_of(*key);
      });
    }
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result);
    EXPECT_EQ(result, entry());
  }
  EXPECT_EQ(state_->count(CredentialOp::Write), 1u);
}

}  // namespace
}  // namespace qv::sync
