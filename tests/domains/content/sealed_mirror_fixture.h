#pragma once
// A fixture for reads over the sealed canonical mirror: an account signed in
// through in-memory credentials (beside a second signed-in account, "5151"),
// its payload key in an in-memory key store, its database placed where the
// commands open it with the account linked to its shop, and records sealed
// and stored the way the sync engine stores them.
//
//   class MyTest : public test::SealedMirrorTest {
//    protected:
//     MyTest() : SealedMirrorTest("my-test-namespace", "4242", "77") {}
//   };
//
// Header-only. Test thread only.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "session/registries.h"
#include "storage/canonical_records.h"
#include "storage/sealed_payload.h"
#include "support/signed_in_account.h"

namespace qv::test {

// How store_record seals and stores a record.
struct SealOptions {
  int tombstone = 0;
  // The payload key version the row claims; the record is always sealed
  // with version 1.
  std::uint32_t stored_version = 1;
  // Seals it for another shop's context (it stays stored under the
  // fixture's shop); none: the fixture's shop.
  std::optional<std::string_view> sealed_for_shop;
  // Seals it under another record id's key (it stays stored under its
  // own); none: its own.
  std::optional<std::string_view> sealed_as;
};

class SealedMirrorTest : public ::testing::Test, protected SignedInAccount {
 protected:
  // `payload_key` false leaves the account without a payload key.
  SealedMirrorTest(std::string_view runtime_namespace, std::string_view account, std::string_view shop,
                   bool payload_key = true)
      : SignedInAccount(runtime_namespace), account_(account), shop_(shop), payload_key_(payload_key) {}

  void SetUp() override {
    ASSERT_FALSE(data_.path().empty());
    sign_in({account_, "5151"}, account_);
    keyring_ = memory_payload_keyring(config_.runtime_namespace, key_state_);
    ASSERT_NE(keyring_, nullptr);
    if (payload_key_) {
      ASSERT_TRUE(storage::create_payload_key(*keyring_, account_));
    }
    link_account_shop(db(), account_, shop_);
  }
  void TearDown() override { auth_.reset(); }

  // The account's database, placed on first use.
  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(account_);
      if (!store_) std::abort();
    }
    return store_->database();
  }

  // Seals `payload` as the canonical record `id` of `resource`, as the sync
  // engine stores it.
  void store_record(std::string_view resource, std::string_view id, std::string_view payload,
                    const SealOptions& options = {}) {
    auto record_key = storage::canonical_record_key_for_id(resource, id);
    auto sealed_key = storage::canonical_record_key_for_id(resource, options.sealed_as.value_or(id));
    ASSERT_TRUE(record_key && sealed_key);
    auto key = storage::load_payload_key(*keyring_, account_);
    ASSERT_TRUE(key && *key);
    const auto context = storage::canonical_seal_context(
        account_, options.sealed_for_shop.value_or(shop_), resource, *sealed_key, 1);
    auto envelope = storage::seal_payload(
        *keyring_, **key, context,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
    ASSERT_TRUE(envelope);
    run_sql(db(),
            "INSERT OR REPLACE INTO canonical_sync_records (account_id, shop_id, resource,"
            " record_key, identity_kind, remote_updated_at, tombstone, payload_envelope,"
            " payload_key_version, seen_run_id)"
            " VALUES (?1, ?2, ?3, ?4, 'remote-id', '2024-05-01T00:00:00.000Z', ?5, ?6, ?7, 'run-1')",
            account_, shop_, resource, *record_key, std::int64_t{options.tombstone}, storage::Bytes(*envelope),
            std::int64_t{options.stored_version});
  }

  std::string account_;
  std::string shop_;
  bool payload_key_;
  sync::SyncShared shared_;
  std::optional<storage::AccountStore> store_;
  std::shared_ptr<MemoryCredentialState> key_state_ = std::make_shared<MemoryCredentialState>();
  std::shared_ptr<storage::PayloadKeyring> keyring_;  // shared: the blog services hold it too
};

}  // namespace qv::test
