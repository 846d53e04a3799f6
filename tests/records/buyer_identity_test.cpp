// Opening a sealed buyer identity: which plaintexts read as an identity and
// what each value becomes, and which envelopes never open (no key, another
// key version, another record, another shop, no record key).

#include "records/buyer_identity.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "support/signed_in_account.h"

namespace qv::sync {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";

class BuyerIdentityTest : public ::testing::Test {
 protected:
  // The keyring must exist before a key can be created in it. A failed ASSERT here also keeps the
  // test body from running, so the tests can dereference both members without checking.
  void SetUp() override {
    keyring_ = test::memory_payload_keyring("buyer-identity-test-namespace", state_);
    ASSERT_NE(keyring_, nullptr);
    auto key = storage::create_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key);
    key_.emplace(std::move(*key));
  }

  // The default arguments match those of open(), so a plain seal and open pair succeeds. A test
  // changes one argument on one side to see that single mismatch refused.
  storage::Bytes seal(std::string_view plaintext, std::string_view record_key = "c1",
                      std::string_view shop = kShop, std::string_view scope = kBuyerIdentitySealScope) {
    const storage::SealContext context{std::string(kAccount), std::string(shop), std::string(scope),
                                       std::string(record_key), 1};
    auto sealed = storage::seal_payload(
        *keyring_, *key_, context,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
    // EXPECT is used because ASSERT needs a function that returns void. After a failure the caller
    // gets an empty envelope.
    EXPECT_TRUE(sealed);
    return sealed ? storage::Bytes(*sealed) : storage::Bytes{};
  }

  OpenedCustomerIdentity open(const storage::Bytes& envelope, std::optional<std::uint32_t> version = 1,
                              std::optional<std::string_view> customer_id = "c1", bool with_key = true) {
    // The key only refers to the fixture's members and lives until the call returns. Without
    // with_key a null pointer is passed in its place.
    const SealedColumnKey key{*keyring_, *key_};
    return open_sealed_customer_identity(with_key ? &key : nullptr, kAccount, kShop, customer_id,
                                         crypto::ByteView(envelope), version);
  }

  // "user|name|email|phone" with "-" for none, or "unopened".
  static std::string shown(const OpenedCustomerIdentity& identity) {
    // Checked first, so an identity that did not open stays distinct from one that opened with
    // nothing in it, shown as "-|-|-|-".
    if (identity.unopened) return "unopened";
    const auto v = [](const std::optional<std::string>& s) { return s.value_or("-"); };
    return v(identity.user_id) + "|" + v(identity.name) + "|" + v(identity.email) + "|" + v(identity.phone);
  }

  // Members are destroyed in reverse order, so the key goes first, then the keyring, and the
  // fixture's hold on the state is released last.
  std::shared_ptr<test::MemoryCredentialState> state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  std::optional<storage::PayloadKey> key_;
};

TEST_F(BuyerIdentityTest, ReadsTheObjectAndArrayFormsByTheirRules) {
  // A user id that is not a usable number loses only that field, while a wrong type, a repeated
  // name or an array without exactly four items leaves the whole identity unopened. Leading zeros
  // are dropped, so "0078" reads as 78, and 0 counts as none. The largest unsigned 64-bit value is
  // kept and the next one is not. Length counts before zeros are stripped: 126 zeros plus "12"
  // make 128 characters and pass, one more zero does not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"user_id":"78","name":"Ann","email":"a@x","phone":"555"})", "78|Ann|a@x|555"},
      {R"( {"name":" Ann\u00a0","email":"\u3000","other":{"deep":[1]}} )", "-|Ann|-|-"},
      {R"(["0078",null,"a@x",null])", "78|-|a@x|-"},
      {R"({})", "-|-|-|-"},
      {R"({"user_id":"0"})", "-|-|-|-"},
      {R"({"user_id":"7a"})", "-|-|-|-"},
      {R"({"user_id":"-7"})", "-|-|-|-"},
      {R"({"user_id":"18446744073709551615"})", "18446744073709551615|-|-|-"},
      {R"({"user_id":"18446744073709551616"})", "-|-|-|-"},
      {"{\"user_id\":\"" + std::string(126, '0') + "12\"}", "12|-|-|-"},
      {"{\"user_id\":\"" + std::string(127, '0') + "12\"}", "-|-|-|-"},
      {R"({"name":"Ann","name":"Bob"})", "unopened"},
      {R"({"name":7})", "unopened"},
      {R"({"user_id":78})", "unopened"},
      {R"(["1","Ann",null])", "unopened"},
      {R"(["1","Ann",null,null,null])", "unopened"},
      {R"("Ann")", "unopened"},
      {R"({"name":"Ann"} x)", "unopened"},
      {"not json", "unopened"},
  };
  for (const auto& [plaintext, expected] : cases) {
    // Each plaintext is sealed correctly, so "unopened" here is a verdict on its content and not
    // on the envelope.
    EXPECT_EQ(shown(open(seal(plaintext))), expected) << plaintext;
  }
}

TEST_F(BuyerIdentityTest, OpensOnlyUnderItsOwnContextKeyAndVersion) {
  const std::string plaintext = R"({"name":"Ann"})";
  // The baseline that opens. The calls after it each change one thing: the version, the customer
  // id, the record key, the shop, the scope or the presence of a key.
  EXPECT_EQ(shown(open(seal(plaintext))), "-|Ann|-|-");
  EXPECT_EQ(shown(open(seal(plaintext), 2)), "unopened");
  EXPECT_EQ(shown(open(seal(plaintext), std::nullopt)), "unopened");
  EXPECT_EQ(shown(open(seal(plaintext), 1, std::nullopt)), "unopened");
  EXPECT_EQ(shown(open(seal(plaintext, "c2"))), "unopened");
  EXPECT_EQ(shown(open(seal(plaintext, "c1", "78"))), "unopened");
  EXPECT_EQ(shown(open(seal(plaintext, "c1", kShop, "baskets"))), "unopened");
  EXPECT_EQ(shown(open(seal(plaintext), 1, "c1", false)), "unopened");
  storage::Bytes damaged = seal(plaintext);
  // Flipping a single bit in the last byte is enough: the envelope is rejected as a whole instead
  // of yielding altered text.
  damaged.back() ^= 1;
  EXPECT_EQ(shown(open(damaged)), "unopened");

  const SealedColumnKey key{*keyring_, *key_};
  const storage::Bytes order_part = seal(R"({"guest_email":"g@x"})", "9", kShop, "baskets");
  // The same sealing serves other columns, each with its own scope and record key. This call
  // returns the plaintext as it was sealed and does not read it as an identity.
  const auto opened = open_sealed_column(&key, kAccount, kShop, "baskets", "9", crypto::ByteView(order_part), 1);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->text(), R"({"guest_email":"g@x"})");
  // A column without an envelope gives no result, even with the right key and version.
  EXPECT_FALSE(open_sealed_column(&key, kAccount, kShop, "baskets", "9", std::nullopt, 1));
}

TEST(TrimOptionalText, TrimsUnicodeWhiteSpaceAndDropsWhatIsLeftEmpty) {
  EXPECT_EQ(trim_optional_text(std::nullopt), std::nullopt);
  EXPECT_EQ(trim_optional_text(""), std::nullopt);
  // Text made up only of white space ends as no value, just like absent or empty text, so callers
  // have a single form of "nothing" to handle.
  EXPECT_EQ(trim_optional_text(" \t\u2003\n"), std::nullopt);
  // Only the ends are trimmed; the space between the letters stays. The characters removed here
  // take several bytes in UTF-8, so trimming has to work on whole characters and not on single
  // bytes.
  EXPECT_EQ(trim_optional_text("\u00a0a b\u3000"), std::optional<std::string>("a b"));
}

}  // namespace
}  // namespace qv::sync
