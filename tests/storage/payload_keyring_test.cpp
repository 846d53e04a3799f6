/*
 * Drives the keyring's public functions for key ids, loading, creation and deletion, then looks at
 * an in-memory backend to see what was stored and which calls were made. The fixture and the
 * backend inside its keyring share one state object, so a test can plant an entry, arm a fault or
 * read the call log while the keyring works on top of it. Failures fall into three kinds: a
 * refused namespace, account or version is InvalidContext, key bytes of the wrong length are
 * InvalidKeyMaterial, and a store that fails or loses a key is KeyStoreUnavailable.
 */
#include "storage/payload_keyring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/credential_store.h"
#include "support/memory_credential_backend.h"

namespace qv::storage {
namespace {

using Kind = SecurePayloadError;
using Bytes = std::vector<std::uint8_t>;
using test::CredentialOp;

// Lets one EXPECT_EQ against a Kind catch both ways to go wrong: an unexpected success becomes
// nullopt, which equals no Kind, and a different error compares unequal.
template <class T>
std::optional<Kind> error_of(const std::expected<T, Kind>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Copies the view, so the bytes compare by value and outlive the key they came from.
Bytes to_bytes(crypto::ByteView view) { return Bytes(view.begin(), view.end()); }

// A keyring over the real credential-store layer with an in-memory backend
// whose entries and faults the test controls.
class PayloadKeyringTest : public testing::Test {
 protected:
  static constexpr std::string_view kAccount = "merchant@example.com";

  // Members are initialised in declaration order, and this one must stay first: make_keyring hands
  // state_ to the backend, and key_id_ is then derived from keyring_.
  std::shared_ptr<test::MemoryCredentialState> state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<PayloadKeyring> keyring_ = make_keyring("qv-test-namespace");
  // payload_key_id is checked against fixed vectors below; the flows use it.
  std::string key_id_ = *payload_key_id(*keyring_, kAccount, 1);

  // Every keyring made here gets its own credential store, but all of them work on the same
  // state_.
  std::unique_ptr<PayloadKeyring> make_keyring(std::string namespace_text) {
    auto credentials = std::make_shared<platform::CredentialStore>(
        std::make_unique<test::MemoryCredentialBackend>(state_));
    auto keyring = PayloadKeyring::create(
        std::move(namespace_text), std::make_unique<CredentialPayloadKeyStore>(std::move(credentials)));
    // EXPECT, because gtest's ASSERT macros return without a value and this function has to return
    // one.
    EXPECT_TRUE(keyring);
    return keyring ? std::move(*keyring) : nullptr;
  }

  // Puts an entry straight into the state, so a test can plant lengths that creation does not
  // produce. It does not count as a backend Write, which the zero-write checks below rely on.
  void put_entry(std::size_t size, std::uint8_t fill = 0xA5) {
    const Bytes secret(size, fill);
    state_->put(kPayloadKeyService, key_id_, secret);
  }
  // Looks at the stored bytes without going through the keyring, and without adding to the Read
  // count that the creation test checks. Gives nullopt when there is no entry.
  std::optional<Bytes> entry() const { return state_->entry(kPayloadKeyService, key_id_); }
};

// ---- Key ids ---------------------------------------------------------------------

TEST_F(PayloadKeyringTest, KeyIdsMatchIndependentlyComputedDigests) {
  // Computed with Python, outside this code base:
  //   d = hashlib.sha256(b"quorvane.desktop.sync-payload.key-account.v1"
  //                      + ns.encode() + account.encode() + struct.pack(">I", version)).digest()
  //   "payload-v%d-%s" % (version, base64.urlsafe_b64encode(d).rstrip(b"=").decode())
  struct Case {
    std::string namespace_text;
    std::string account;
    std::uint32_t version;
    std::string_view id;
  };
  // The second case changes only the version, so the digest must change along with the prefix. The
  // third has a non-ASCII account, the UTF-8 bytes c3 a4, which are hashed as they stand.
  const Case cases[] = {
      {"qv-test-namespace", "merchant@example.com", 1, "payload-v1-jXoJ-X3r52jYUnSe4KF2VcOYVfHpcpM_C3CH4DBWPT0"},
      {"qv-test-namespace", "merchant@example.com", 7, "payload-v7-S_SaUf8MF8VGZjTX1weH5uFGp8GqW3tQ-ypJaezWxAg"},
      {"unconfigured", "k\xc3\xa4ufer-1", 1, "payload-v1-tkyCYuwIZPqV65U33Nkw-9dDxNl0R8zYnR-y8Ka3eX8"},
  };
  for (const auto& c : cases) {
    const auto keyring = make_keyring(c.namespace_text);
    const auto id = payload_key_id(*keyring, c.account, c.version);
    ASSERT_TRUE(id) << c.account;
    EXPECT_EQ(*id, c.id);
  }
  // "payload-v1-" is 11 characters, and the 32 digest bytes take 43 in base64 without padding: 54
  // in all.
  EXPECT_EQ(key_id_.size(), 54u);
}

TEST_F(PayloadKeyringTest, KeyIdRefusesABadAccountOrVersionZero) {
  // The longest account that is accepted; the table below holds the 513 that is not.
  EXPECT_TRUE(payload_key_id(*keyring_, std::string(512, 'a'), 1));
  struct Case {
    std::string account;
    std::uint32_t version;
  };
  // The account with a NUL needs the explicit length 3: built from the bare literal, the string
  // would end at the NUL and the case would test "a".
  const Case cases[] = {
      {"", 1}, {" merchant", 1}, {"merchant\n", 1}, {std::string("a\0b", 3), 1},
      {std::string(513, 'a'), 1}, {"merchant", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(payload_key_id(*keyring_, c.account, c.version)), Kind::InvalidContext)
        << testing::PrintToString(c.account) << " v" << c.version;
  }
  // Every operation keyed by an account refuses it the same way, before the
  // store is asked anything.
  EXPECT_EQ(error_of(load_payload_key(*keyring_, "")), Kind::InvalidContext);
  EXPECT_EQ(error_of(create_payload_key(*keyring_, "")), Kind::InvalidContext);
  EXPECT_EQ(error_of(delete_payload_key(*keyring_, "")), Kind::InvalidContext);
  // The count runs from the fixture's construction, so deriving key_id_ did not reach the backend
  // either.
  EXPECT_EQ(state_->calls(), 0u);
}

TEST(PayloadKeyringCreate, NamespaceMustPassTheTextCheck) {
  struct Case {
    std::string namespace_text;
    bool ok;
  };
  // The same edges as for an account: 512 characters pass, while 513, none at all, an outer blank
  // or an embedded NUL do not.
  const Case cases[] = {
      {"unconfigured", true}, {std::string(512, 'n'), true}, {std::string(513, 'n'), false},
      {"", false},            {" ns", false},                 {"ns\t", false},
      {std::string("n\0s", 3), false},
  };
  for (const auto& c : cases) {
    auto keyring = PayloadKeyring::create(
        c.namespace_text,
        std::make_unique<CredentialPayloadKeyStore>(std::make_shared<platform::CredentialStore>(
            std::make_unique<test::MemoryCredentialBackend>())));
    EXPECT_EQ(keyring.has_value(), c.ok) << testing::PrintToString(c.namespace_text);
    if (!keyring) {
      EXPECT_EQ(keyring.error(), Kind::InvalidContext);
    }
  }
}

// ---- Loading ---------------------------------------------------------------------

TEST_F(PayloadKeyringTest, LoadReadsTheEntryUnderTheServiceAndKeyId) {
  // A missing key is a success that holds an empty optional, so callers have two levels to check:
  // the outer result for failure, the inner one for absence.
  auto none = load_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());

  put_entry(32);
  auto loaded = load_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->has_value());
  EXPECT_EQ((*loaded)->id(), key_id_);
  EXPECT_EQ(to_bytes((*loaded)->bytes()), Bytes(32, 0xA5));

  // The earlier miss was logged too, so only the last record belongs to the load that found the
  // key.
  const auto log = state_->call_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().op, CredentialOp::Read);
  // Spelled out instead of using kPayloadKeyService: changing the constant would make keys stored
  // under the old name unreachable, and this line would then fail.
  EXPECT_EQ(log.back().service, "com.quorvane.desktop.sync-payload");
  EXPECT_EQ(log.back().user, key_id_);
}

TEST_F(PayloadKeyringTest, AStoredKeyOfAnotherLengthIsInvalidKeyMaterial) {
  // Size 0 matters: an entry that exists but is empty is damaged, not missing.
  for (std::size_t size : {0u, 1u, 31u, 33u, 64u}) {
    put_entry(size);
    EXPECT_EQ(error_of(load_payload_key(*keyring_, kAccount)), Kind::InvalidKeyMaterial) << size;
    // Loading by id takes the key store directly, without an account, and has to apply the same
    // length check.
    EXPECT_EQ(error_of(load_payload_key_by_id(keyring_->key_store(), key_id_)), Kind::InvalidKeyMaterial)
        << size;
  }
}

TEST_F(PayloadKeyringTest, AFailedReadIsKeyStoreUnavailableNotAMissingKey) {
  put_entry(32);
  state_->fail_read(kPayloadKeyService, key_id_);
  EXPECT_EQ(error_of(load_payload_key(*keyring_, kAccount)), Kind::KeyStoreUnavailable);
  state_->clear_faults();
  // With the entry gone, "no key" would even be the true answer, yet a store that cannot be read
  // must still report the failure.
  state_->erase(kPayloadKeyService, key_id_);
  state_->fail_all(true);
  EXPECT_EQ(error_of(load_payload_key(*keyring_, kAccount)), Kind::KeyStoreUnavailable);
}

// ---- Creation ----------------------------------------------------------------------

TEST_F(PayloadKeyringTest, CreateStoresThirtyTwoRandomBytesOnceAndReturnsWhatWasStored) {
  auto created = create_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(created) << secure_payload_error_name(created.error());
  EXPECT_EQ(created->id(), key_id_);
  const auto stored = entry();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 32u);  // raw bytes, no text encoding
  EXPECT_EQ(to_bytes(created->bytes()), *stored);
  // Guards against storing a buffer that was never filled with random bytes.
  EXPECT_NE(*stored, Bytes(32, 0));
  // Read again under the lock, store, read back.
  EXPECT_EQ(state_->count(CredentialOp::Read), 2u);
  EXPECT_EQ(state_->count(CredentialOp::Write), 1u);

  // A second creation finds the key and returns it untouched.
  auto again = create_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(again);
  EXPECT_EQ(to_bytes(again->bytes()), *stored);
  EXPECT_EQ(state_->count(CredentialOp::Write), 1u);

  auto loaded = load_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(loaded && loaded->has_value());
  EXPECT_EQ(to_bytes((*loaded)->bytes()), *stored);

  // Another account gets a key of its own.
  auto other = create_payload_key(*keyring_, "someone-else");
  ASSERT_TRUE(other);
  EXPECT_NE(other->id(), key_id_);
  EXPECT_NE(to_bytes(other->bytes()), *stored);
  EXPECT_EQ(state_->entry_count(), 2u);
}

TEST_F(PayloadKeyringTest, CreateNeverWritesAfterAFailedOrRefusedRead) {
  // A read that fails is never taken for "no key".
  state_->fail_read(kPayloadKeyService, key_id_);
  EXPECT_EQ(error_of(create_payload_key(*keyring_, kAccount)), Kind::KeyStoreUnavailable);
  EXPECT_EQ(state_->count(CredentialOp::Write), 0u);
  EXPECT_FALSE(entry());
  state_->clear_faults();

  // A damaged entry is reported, not replaced.
  for (std::size_t size : {31u, 33u}) {
    put_entry(size);
    EXPECT_EQ(error_of(create_payload_key(*keyring_, kAccount)), Kind::InvalidKeyMaterial) << size;
    // The count has run since the start of the test, so zero also covers the failed read above.
    EXPECT_EQ(state_->count(CredentialOp::Write), 0u);
    EXPECT_EQ(entry(), Bytes(size, 0xA5));
  }
}

TEST_F(PayloadKeyringTest, CreateReportsStoreFaultsAtEachStep) {
  struct Case {
    const char* name;
    std::size_t failing_call;  // 1: read under the lock, 2: write, 3: read back
    bool entry_left;
  };
  const Case cases[] = {
      {"read under the lock", 1, false},
      {"write", 2, false},
      // The write succeeded: the key stays, and a later call finds it.
      {"read back", 3, true},
  };
  for (const auto& c : cases) {
    // Each round must start without an entry. Otherwise creation would find the key at its first
    // read and never reach the write or the read back.
    state_->erase(kPayloadKeyService, key_id_);
    state_->clear_faults();
    // Calls are counted over the whole test, so the fault is placed relative to those already
    // made: after 1 earlier call, the "write" case arms call 3.
    state_->fail_call(state_->calls() + c.failing_call);
    EXPECT_EQ(error_of(create_payload_key(*keyring_, kAccount)), Kind::KeyStoreUnavailable) << c.name;
    EXPECT_EQ(entry().has_value(), c.entry_left) << c.name;
  }
  state_->clear_faults();
  // Depends on "read back" being the last case, since that is the one that leaves an entry to
  // dereference.
  const Bytes left = *entry();
  auto found = create_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(found);
  EXPECT_EQ(to_bytes(found->bytes()), left);
}

// A store whose writes vanish: the key is missing right after it was stored.
class ForgetfulKeyStore final : public PayloadKeyStore {
 public:
  // Reports success with no key, both before and after the store call, so creation passes its
  // first read and write and fails only at the read back.
  std::expected<std::optional<crypto::SecretBytes>, Kind> load(std::string_view) override {
    return std::optional<crypto::SecretBytes>();
  }
  std::expected<void, Kind> store(std::string_view, crypto::ByteView) override { return {}; }
  std::expected<void, Kind> remove(std::string_view) override { return {}; }
};

TEST(PayloadKeyringForgetfulStore, AKeyMissingAfterItWasStoredIsKeyStoreUnavailable) {
  auto keyring = PayloadKeyring::create("ns", std::make_unique<ForgetfulKeyStore>());
  ASSERT_TRUE(keyring);
  // Creation must not hand out a key that the store does not hold, since data protected with it
  // could not be opened later.
  EXPECT_EQ(error_of(create_payload_key(**keyring, "acct")), Kind::KeyStoreUnavailable);
}

TEST_F(PayloadKeyringTest, ConcurrentCreatesOfOneAccountMakeOneKey) {
  constexpr int kThreads = 8;
  // One slot per thread, sized before the threads start, so each writes its own element and needs
  // no lock.
  std::vector<std::optional<Bytes>> results(kThreads);
  // Holds the threads until all eight have arrived, so that their creations overlap.
  std::latch start(kThreads);
  {
    // The jthreads join when this block ends, so results and the entry are final before they are
    // read below.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        auto key = create_payload_key(*keyring_, kAccount);
        if (key) results[i] = to_bytes(key->bytes());
      });
    }
  }
  const auto stored = entry();
  ASSERT_TRUE(stored);
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(results[i]) << "thread " << i;
    EXPECT_EQ(*results[i], *stored) << "thread " << i;
  }
  // If the check for an existing key and the write were not under one lock, two threads could both
  // see no key and both write.
  EXPECT_EQ(state_->count(CredentialOp::Write), 1u);
}

// ---- Deletion ----------------------------------------------------------------------

TEST_F(PayloadKeyringTest, DeleteRemovesOnlyTheAccountsKeyAndAMissingKeyIsFine) {
  ASSERT_TRUE(create_payload_key(*keyring_, kAccount));
  ASSERT_TRUE(create_payload_key(*keyring_, "someone-else"));

  EXPECT_TRUE(delete_payload_key(*keyring_, kAccount));
  EXPECT_FALSE(entry());
  EXPECT_EQ(state_->entry_count(), 1u);
  auto gone = load_payload_key(*keyring_, kAccount);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->has_value());

  // Nothing left to delete: still success.
  EXPECT_TRUE(delete_payload_key(*keyring_, kAccount));

  // The entry is planted again so that the failing delete has something to lose; it must still be
  // there afterwards.
  put_entry(32);
  state_->fail_all(true);
  EXPECT_EQ(error_of(delete_payload_key(*keyring_, kAccount)), Kind::KeyStoreUnavailable);
  state_->fail_all(false);
  EXPECT_TRUE(entry());
}

// ---- Keys ----------------------------------------------------------------------------

TEST(PayloadKeyValue, FromBytesNeedsExactlyThirtyTwoAndClonesKeepBoth) {
  for (std::size_t size : {0u, 31u, 33u}) {
    EXPECT_EQ(error_of(PayloadKey::from_bytes("id", crypto::SecretBytes(size))), Kind::InvalidKeyMaterial)
        << size;
  }
  const Bytes raw(32, 0x11);
  auto key = PayloadKey::from_bytes("id", crypto::SecretBytes(crypto::ByteView(raw)));
  ASSERT_TRUE(key);
  const PayloadKey copy = key->clone();
  EXPECT_EQ(copy.id(), "id");
  EXPECT_EQ(to_bytes(copy.bytes()), raw);
  // The clone has a buffer of its own, so its bytes do not depend on the key it was made from.
  EXPECT_NE(copy.bytes().data(), key->bytes().data());
}

}  // namespace
}  // namespace qv::storage
