/*
 * Checks sealing and opening of stored payloads end to end: the envelope bytes, the size limit,
 * the error kind each fault must give, the binding to a context, and an independent Python opener
 * that reads the same envelope. Most tests share one fixture whose keyring, key and context belong
 * together, so they seal a good envelope first and then change one thing about it. The byte
 * offsets used throughout follow a 42-byte header: magic at 0, format version at 8, algorithm at
 * 9, key version at 10, length L at 14 and nonce at 18. Ciphertext and a 16-byte tag follow from
 * 42, and L counts both. The free helpers build inputs and edit header fields in place.
 */
#include "storage/sealed_payload.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "storage/payload_keyring.h"

namespace qv::storage {
namespace {

using test::TempDir;
using Kind = SecurePayloadError;
using Bytes = std::vector<std::uint8_t>;

// Reduces a result to its error kind so that one EXPECT_EQ covers both outcomes. A call that
// unexpectedly succeeds gives nullopt, which equals no kind, so the comparison fails instead of
// reading an error that is not there.
template <class T>
std::optional<Kind> error_of(const std::expected<T, Kind>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Takes lower-case digits only: anything above '9' is counted from 'a', so "7f" gives 7 << 4 | 15
// = 0x7f, while an upper-case letter would give a wrong value. An odd last digit is dropped.
Bytes from_hex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

// A plain literal passed here ends at its first zero byte. Text that holds one needs a string_view
// with an explicit length, as the magic check does.
Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Sealing never touches the key store.
class NoKeyStore final : public PayloadKeyStore {
 public:
  // Returns an error rather than an empty optional, so a code path that starts to consult the
  // store shows up as KeyStoreUnavailable and not as a key that is merely absent.
  std::expected<std::optional<crypto::SecretBytes>, Kind> load(std::string_view) override {
    return std::unexpected(Kind::KeyStoreUnavailable);
  }
  std::expected<void, Kind> store(std::string_view, crypto::ByteView) override {
    return std::unexpected(Kind::KeyStoreUnavailable);
  }
  std::expected<void, Kind> remove(std::string_view) override {
    return std::unexpected(Kind::KeyStoreUnavailable);
  }
};

std::unique_ptr<PayloadKeyring> make_keyring(std::string namespace_text) {
  // The keyring takes ownership of the store. Creation has to succeed even though this store
  // refuses every call.
  auto keyring = PayloadKeyring::create(std::move(namespace_text), std::make_unique<NoKeyStore>());
  EXPECT_TRUE(keyring);
  return keyring ? std::move(*keyring) : nullptr;
}

// The key the keyring derives for `account_id`, with fixed bytes 0x00..0x1f
// unless others are given.
PayloadKey make_key(const PayloadKeyring& keyring, std::string_view account_id,
                    std::uint8_t first_byte = 0) {
  Bytes raw(kPayloadKeyBytes);
  // Counts upwards from first_byte, so 0x40 gives 0x40, 0x41 and so on. Two keys made with
  // different first bytes for the same account share an id but not their bytes, which lets a test
  // tell the id check from the tag check.
  for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(first_byte + i);
  // The id depends on the keyring's namespace, the account and the key version, not on the raw
  // bytes. Tests rely on this to make keys that differ in the id alone.
  auto id = payload_key_id(keyring, account_id, kPayloadKeyVersion);
  EXPECT_TRUE(id);
  auto key = PayloadKey::from_bytes(id ? *id : "", crypto::SecretBytes(crypto::ByteView(raw)));
  EXPECT_TRUE(key);
  return std::move(*key);
}

class SealedPayloadTest : public testing::Test {
 protected:
  // The context of the first associated-data vector below.
  SealContext context_{"acct-1", "shop-1", "canonical/products", "rk-42", 1};
  // Must stay declared before key_: members are initialized in declaration order, and the
  // initializer of key_ dereferences this pointer. The account given there must also equal
  // context_.account_id, or sealing ends in InvalidContext.
  std::unique_ptr<PayloadKeyring> keyring_ = make_keyring("ns");
  PayloadKey key_ = make_key(*keyring_, "acct-1");

  // On failure this records a test failure and returns a default-constructed payload, so the
  // calling test goes on running. Tests that expect an error call seal_payload directly instead.
  SealedPayload seal(crypto::ByteView plaintext) {
    auto sealed = seal_payload(*keyring_, key_, context_, plaintext);
    EXPECT_TRUE(sealed) << secure_payload_error_name(sealed.error());
    return sealed ? std::move(*sealed) : SealedPayload();
  }
  std::expected<crypto::SecretBytes, Kind> open(crypto::ByteView envelope) {
    return open_sealed_payload(*keyring_, key_, context_, envelope);
  }
};

// Writes big-endian, so the value 22 at offset 14 becomes 00 00 00 16. There is no bounds check:
// the envelope must already hold at least at + 4 bytes.
void put_u32(Bytes& envelope, std::size_t at, std::uint32_t value) {
  envelope[at] = static_cast<std::uint8_t>(value >> 24);
  envelope[at + 1] = static_cast<std::uint8_t>(value >> 16);
  envelope[at + 2] = static_cast<std::uint8_t>(value >> 8);
  envelope[at + 3] = static_cast<std::uint8_t>(value);
}

// Each byte is widened to an unsigned 32-bit value before the shift. Otherwise it would be
// promoted to int, and a first byte of 0x80 or more would land in the sign bit.
std::uint32_t get_u32(const Bytes& envelope, std::size_t at) {
  return std::uint32_t{envelope[at]} << 24 | std::uint32_t{envelope[at + 1]} << 16 |
         std::uint32_t{envelope[at + 2]} << 8 | std::uint32_t{envelope[at + 3]};
}

// ---- Sealing and opening -----------------------------------------------------

TEST_F(SealedPayloadTest, SealsIntoTheEnvelopeLayoutAndOpensBack) {
  // The empty text matters because it yields the smallest envelope: 42 + 0 + 16 = 58 bytes, with L
  // = 16 for the tag alone.
  for (const std::string_view text : {std::string_view(), std::string_view("x"),
                                      std::string_view("{\"email\":\"buyer@example.com\"}")}) {
    const Bytes plaintext = bytes_of(text);
    const Bytes envelope = seal(plaintext);
    ASSERT_EQ(envelope.size(), 42 + plaintext.size() + 16) << text;
    // The explicit length 8 keeps the closing zero byte, which is part of the magic. Without it
    // the view would stop after seven letters.
    EXPECT_EQ(Bytes(envelope.begin(), envelope.begin() + 8), bytes_of(std::string_view("QRVSEAL\0", 8)));
    EXPECT_EQ(envelope[8], 1);
    EXPECT_EQ(envelope[9], 1);
    EXPECT_EQ(get_u32(envelope, 10), 1u);
    // L covers ciphertext and tag but not the header, so the one-byte text "x" gives 17.
    EXPECT_EQ(get_u32(envelope, 14), plaintext.size() + 16);
    auto opened = open(envelope);
    ASSERT_TRUE(opened) << secure_payload_error_name(opened.error());
    EXPECT_EQ(opened->text(), text);
  }
}

TEST_F(SealedPayloadTest, EverySealDrawsAFreshNonce) {
  const Bytes plaintext = bytes_of("same value");
  const Bytes first = seal(plaintext);
  const Bytes second = seal(plaintext);
  // Bytes 18 to 41 are the 24-byte nonce. Comparing them separately shows that the nonce itself
  // differs, and not just some other part of the envelope.
  EXPECT_NE(Bytes(first.begin() + 18, first.begin() + 42), Bytes(second.begin() + 18, second.begin() + 42));
  EXPECT_NE(first, second);
  EXPECT_TRUE(open(first));
  EXPECT_TRUE(open(second));
}

TEST_F(SealedPayloadTest, PlaintextLimitIsSixteenMebibytes) {
  Bytes plaintext(kMaxSealedPlaintextBytes, 0x5a);
  const Bytes envelope = seal(plaintext);
  // 16,777,216 plaintext bytes plus 42 for the header and 16 for the tag. The total is written out
  // so that a changed limit constant is noticed here.
  ASSERT_EQ(envelope.size(), 16'777'274u);
  auto opened = open(envelope);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->size(), plaintext.size());

  // One byte over the limit, 16,777,217, must be refused. Together with the success above this
  // fixes the limit as inclusive.
  plaintext.push_back(0x5a);
  EXPECT_EQ(error_of(seal_payload(*keyring_, key_, context_, plaintext)), Kind::PayloadTooLarge);
}

// ---- Header checks on open ----------------------------------------------------

TEST_F(SealedPayloadTest, OpenRefusesEachHeaderFault) {
  const Bytes good = seal(bytes_of("hello"));  // 63 bytes, L = 21
  struct Case {
    const char* name;
    Bytes envelope;
    Kind expected;
  };
  // Each change works on its own copy of the good envelope, so no case inherits a fault from the
  // one before it.
  auto with = [&](auto change) {
    Bytes envelope = good;
    change(envelope);
    return envelope;
  };
  // Key version 0 is malformed in itself, while 2 is well formed but differs from the context's 1,
  // hence the different kinds. The L cases hit separate rules: 15 cannot hold the 16-byte tag, 20
  // and 22 disagree with the real 63 = 42 + 21 bytes, and 16,777,233 is one above the largest
  // plaintext plus its tag. The last rows carry two faults at once, and the expected kind shows
  // which check comes first.
  const Case cases[] = {
      {"empty", {}, Kind::MalformedEnvelope},
      {"41 bytes", Bytes(good.begin(), good.begin() + 41), Kind::MalformedEnvelope},
      {"header only", Bytes(good.begin(), good.begin() + 42), Kind::MalformedEnvelope},
      {"one byte short", Bytes(good.begin(), good.end() - 1), Kind::MalformedEnvelope},
      {"one byte extra", with([](Bytes& e) { e.push_back(0); }), Kind::MalformedEnvelope},
      {"above the largest envelope", Bytes(kMaxSealedEnvelopeBytes + 1), Kind::MalformedEnvelope},
      {"magic letter", with([](Bytes& e) { e[0] = 'q'; }), Kind::MalformedEnvelope},
      {"magic terminator", with([](Bytes& e) { e[7] = '1'; }), Kind::MalformedEnvelope},
      {"format version 2", with([](Bytes& e) { e[8] = 2; }), Kind::UnsupportedVersion},
      {"format version 0", with([](Bytes& e) { e[8] = 0; }), Kind::UnsupportedVersion},
      {"algorithm 2", with([](Bytes& e) { e[9] = 2; }), Kind::UnsupportedAlgorithm},
      {"key version 0", with([](Bytes& e) { put_u32(e, 10, 0); }), Kind::MalformedEnvelope},
      {"key version 2", with([](Bytes& e) { put_u32(e, 10, 2); }), Kind::AuthenticationFailed},
      {"L 15", with([](Bytes& e) { put_u32(e, 14, 15); }), Kind::MalformedEnvelope},
      {"L one more", with([](Bytes& e) { put_u32(e, 14, 22); }), Kind::MalformedEnvelope},
      {"L one less", with([](Bytes& e) { put_u32(e, 14, 20); }), Kind::MalformedEnvelope},
      {"L above the limit", with([](Bytes& e) { put_u32(e, 14, 16'777'233); }), Kind::MalformedEnvelope},
      {"L all ones", with([](Bytes& e) { put_u32(e, 14, 0xffffffff); }), Kind::MalformedEnvelope},
      // The checks run in a fixed order: the version is judged before any
      // length beyond the 42-byte minimum, the length before the key version.
      {"short with version 2", with([](Bytes& e) { e.resize(50); e[8] = 2; }), Kind::UnsupportedVersion},
      {"41 bytes with version 2", with([](Bytes& e) { e.resize(41); e[8] = 2; }), Kind::MalformedEnvelope},
      {"bad magic and version", with([](Bytes& e) { e[0] = 0; e[8] = 2; }), Kind::MalformedEnvelope},
      {"bad L and key version 2",
       with([](Bytes& e) { put_u32(e, 14, 15); put_u32(e, 10, 2); }), Kind::MalformedEnvelope},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(open(c.envelope)), c.expected) << c.name;
  }
}

// Which kind a one-byte change at `offset` of an envelope sealed with key
// version 1 must give, flipping the lowest bit.
Kind kind_for_flipped_byte(std::size_t offset) {
  if (offset < 8) return Kind::MalformedEnvelope;
  if (offset == 8) return Kind::UnsupportedVersion;
  if (offset == 9) return Kind::UnsupportedAlgorithm;
  // Has to come before the range test below, which would otherwise claim offset 13 too. Flipping
  // the lowest bit at offsets 10 to 12 leaves a nonzero version, such as 1 + 65,536 at offset 11,
  // and that merely fails to match the context.
  if (offset == 13) return Kind::MalformedEnvelope;  // 1 becomes 0
  if (offset < 14) return Kind::AuthenticationFailed;  // another key version
  // For "tamper" L is 6 + 16 = 22. A flip at offset 17 makes it 23, which would need 65 bytes
  // where the envelope has 64, and a flip at offset 14 adds 16,777,216.
  if (offset < 18) return Kind::MalformedEnvelope;     // L no longer fits
  return Kind::AuthenticationFailed;                   // nonce, ciphertext, tag
}

TEST_F(SealedPayloadTest, AChangedByteAnywhereIsRefused) {
  const Bytes good = seal(bytes_of("tamper"));
  // Confirms that the untouched envelope opens, so each refusal in the loop is due to the flipped
  // bit.
  ASSERT_TRUE(open(good));
  for (std::size_t offset = 0; offset < good.size(); ++offset) {
    Bytes bad = good;
    bad[offset] ^= 0x01;
    EXPECT_EQ(error_of(open(bad)), kind_for_flipped_byte(offset)) << "offset " << offset;
  }
}

// ---- Binding to the context -------------------------------------------------

TEST_F(SealedPayloadTest, AnEnvelopeOpensOnlyWhereItWasSealed) {
  const Bytes envelope = seal(bytes_of("bound"));
  struct Case {
    const char* name;
    SealContext context;
    Kind expected;
  };
  auto with = [&](auto change) {
    SealContext context = context_;
    change(context);
    return context;
  };
  // Record key, scope and shop are part of the associated data but not of the key id. With one of
  // them changed the key is still accepted, and it is the tag that no longer verifies.
  const Case cases[] = {
      {"record key", with([](SealContext& c) { c.record_key = "rk-43"; }), Kind::AuthenticationFailed},
      {"scope", with([](SealContext& c) { c.scope = "canonical/orders"; }), Kind::AuthenticationFailed},
      {"shop", with([](SealContext& c) { c.shop_id = "shop-2"; }), Kind::AuthenticationFailed},
      // The key id no longer matches the account.
      {"account", with([](SealContext& c) { c.account_id = "acct-2"; }), Kind::InvalidContext},
      // The header's key version is judged before the key.
      {"key version", with([](SealContext& c) { c.key_version = 2; }), Kind::AuthenticationFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(open_sealed_payload(*keyring_, key_, c.context, envelope)), c.expected) << c.name;
  }

  // The same key bytes and id under another build's namespace.
  const auto other_keyring = make_keyring("other-ns");
  // The namespace goes into the key id, so this keyring derives another id for the same account
  // and refuses the key as InvalidContext.
  EXPECT_EQ(error_of(open_sealed_payload(*other_keyring, key_, context_, envelope)), Kind::InvalidContext);
  // The right id with other bytes.
  const PayloadKey other_bytes = make_key(*keyring_, "acct-1", 0x40);
  // Here the id check passes, because the id says nothing about the bytes. The wrong key shows
  // only when the tag is verified.
  EXPECT_EQ(error_of(open_sealed_payload(*keyring_, other_bytes, context_, envelope)),
            Kind::AuthenticationFailed);
}

TEST_F(SealedPayloadTest, AKeyOfAnotherAccountIsRefusedOnSealAndOpen) {
  const Bytes envelope = seal(bytes_of("mine"));
  const PayloadKey foreign = make_key(*keyring_, "acct-2");
  // The foreign key has the same raw bytes as key_ and differs only in its id. Without the id
  // check both calls would succeed, so these lines pin that check alone.
  EXPECT_EQ(error_of(seal_payload(*keyring_, foreign, context_, bytes_of("mine"))), Kind::InvalidContext);
  EXPECT_EQ(error_of(open_sealed_payload(*keyring_, foreign, context_, envelope)), Kind::InvalidContext);
}

// ---- Context checks ------------------------------------------------------------

TEST(SealContextText, LengthZeroBytesAndWhiteSpace) {
  struct Case {
    std::string text;
    std::size_t max;
    bool ok;
  };
  // Strings with a zero byte are built with an explicit length, since a plain literal would be cut
  // there: "zero\0byte" counts 4 + 1 + 4 = 9. A \x escape swallows every hex digit after it, so
  // text that follows one must begin with another character, as "ufer" and "nbsp" do.
  const Case cases[] = {
      {"a", 128, true},
      {"canonical/products", 128, true},
      {"inner space ok", 128, true},
      {"k\xc3\xa4ufer", 128, true},
      {std::string(128, 's'), 128, true},
      {std::string(129, 's'), 128, false},
      {std::string(512, 'r'), 512, true},
      {std::string(513, 'r'), 512, false},
      {"", 128, false},
      {" leading", 128, false},
      {"trailing\n", 128, false},
      {"\ttab", 128, false},
      {std::string("zero\0byte", 9), 128, false},
      {std::string("\0", 1), 128, false},
      {"\xc2\xa0nbsp", 128, false},             // U+00A0 leads
      {"ideographic\xe3\x80\x80", 128, false},  // U+3000 trails
      {"bad\xff", 128, false},                  // not UTF-8
  };
  for (const auto& c : cases) {
    // PrintToString escapes unprintable characters, so a failing case with a zero byte or invalid
    // UTF-8 stays readable in the log.
    EXPECT_EQ(is_valid_seal_context_text(c.text, c.max), c.ok) << testing::PrintToString(c.text);
  }
}

TEST_F(SealedPayloadTest, EachContextFieldKeepsItsOwnLimit) {
  struct Case {
    const char* name;
    std::string namespace_text;
    SealContext context;
    bool ok;
  };
  auto with = [&](auto change) {
    SealContext context = context_;
    change(context);
    return context;
  };
  // Namespace, account and record key allow 512, shop and scope 128. Each limit is tried at its
  // last good length and one above, so swapping two fields' limits makes a row fail.
  const Case cases[] = {
      {"all valid", "ns", context_, true},
      {"namespace 512", std::string(512, 'n'), context_, true},
      {"namespace 513", std::string(513, 'n'), context_, false},
      {"namespace empty", "", context_, false},
      {"account 512", "ns", with([](SealContext& c) { c.account_id = std::string(512, 'a'); }), true},
      {"account 513", "ns", with([](SealContext& c) { c.account_id = std::string(513, 'a'); }), false},
      {"shop 128", "ns", with([](SealContext& c) { c.shop_id = std::string(128, 's'); }), true},
      {"shop 129", "ns", with([](SealContext& c) { c.shop_id = std::string(129, 's'); }), false},
      {"scope 128", "ns", with([](SealContext& c) { c.scope = std::string(128, 'c'); }), true},
      {"scope 129", "ns", with([](SealContext& c) { c.scope = std::string(129, 'c'); }), false},
      {"record key 512", "ns", with([](SealContext& c) { c.record_key = std::string(512, 'k'); }), true},
      {"record key 513", "ns", with([](SealContext& c) { c.record_key = std::string(513, 'k'); }), false},
      {"shop empty", "ns", with([](SealContext& c) { c.shop_id.clear(); }), false},
      {"scope trailing newline", "ns", with([](SealContext& c) { c.scope += "\n"; }), false},
      {"record key leading space", "ns", with([](SealContext& c) { c.record_key = " k"; }), false},
      {"account zero byte", "ns", with([](SealContext& c) { c.account_id += '\0'; }), false},
      {"key version 0", "ns", with([](SealContext& c) { c.key_version = 0; }), false},
  };
  for (const auto& c : cases) {
    const auto checked = check_seal_context(c.namespace_text, c.context);
    EXPECT_EQ(checked.has_value(), c.ok) << c.name;
    // error() may be read only when there is no value, so the kind is compared inside this branch.
    if (!checked) {
      EXPECT_EQ(checked.error(), Kind::InvalidContext) << c.name;
    }
  }

  // Sealing and opening check the context before anything else.
  const Bytes envelope = seal(bytes_of("v"));
  SealContext long_shop = context_;
  long_shop.shop_id = std::string(129, 's');
  EXPECT_EQ(error_of(seal_payload(*keyring_, key_, long_shop, bytes_of("v"))), Kind::InvalidContext);
  EXPECT_EQ(error_of(open_sealed_payload(*keyring_, key_, long_shop, envelope)), Kind::InvalidContext);
  // An empty envelope would be MalformedEnvelope on its own. Getting InvalidContext instead proves
  // that the context is judged before the envelope.
  EXPECT_EQ(error_of(open_sealed_payload(*keyring_, key_, long_shop, Bytes{})), Kind::InvalidContext);
}

// ---- Associated data ------------------------------------------------------------

TEST(SealAssociatedData, MatchesIndependentlyComputedBytes) {
  // Computed with Python, outside this code base:
  //   def aad(ns, a, s, sc, rk, v):
  //       out = b"quorvane.desktop.sync-payload.aad.v1" + bytes([1, 1])
  //       for t in (ns, a, s, sc, rk):
  //           b = t.encode(); out += struct.pack(">I", len(b)) + b
  //       return out + struct.pack(">I", v)
  //   aad("ns", "acct-1", "shop-1", "canonical/products", "rk-42", 1).hex()
  //   aad("unconfigured", "k\u00e4ufer-1", "s", "cache/staff-management", "\u65e5\u672c", 258).hex()
  struct Case {
    std::string namespace_text;
    SealContext context;
    std::string_view hex;
  };
  // Lengths count UTF-8 bytes, not characters: the second account has 8 characters but 9 bytes,
  // hence 00000009, and the two-character record key has prefix 00000006. The prefixes keep
  // neighbouring fields apart, so text moved from one to the next changes the bytes. Key version
  // 258 ends in 00000102, which fixes the byte order in a way that version 1 could not do alone. A
  // changed layout would make envelopes sealed earlier fail to authenticate.
  const Case cases[] = {
      {"ns",
       {"acct-1", "shop-1", "canonical/products", "rk-42", 1},
       "71756f7276616e652e6465736b746f702e73796e632d7061796c6f61642e6161642e76310101000000026e73000000"
       "06616363742d310000000673686f702d310000001263616e6f6e6963616c2f70726f647563747300000005726b2d34"
       "3200000001"},
      {"unconfigured",
       {"k\xc3\xa4ufer-1", "s", "cache/staff-management", "\xe6\x97\xa5\xe6\x9c\xac", 258},
       "71756f7276616e652e6465736b746f702e73796e632d7061796c6f61642e6161642e763101010000000c756e636f6e"
       "66696775726564000000096bc3a4756665722d3100000001730000001663616368652f73746166662d6d616e616765"
       "6d656e7400000006e697a5e69cac00000102"},
  };
  for (const auto& c : cases) {
    const crypto::SecretBytes aad = build_seal_aad(c.namespace_text, c.context);
    EXPECT_EQ(crypto::to_hex(aad.view()), c.hex) << c.namespace_text;
  }
}

// ---- Error conversion ------------------------------------------------------------

TEST(SecurePayloadErrors, BecomeTheirSyncErrorCodes) {
  // The loop sees only the kinds listed here, so a new kind needs its own row to be covered.
  const std::pair<Kind, std::string_view> cases[] = {
      {Kind::InvalidContext, "sync_invalid_server_response"},
      {Kind::PayloadTooLarge, "sync_invalid_server_response"},
      {Kind::KeyStoreUnavailable, "sync_not_configured"},
      {Kind::InvalidKeyMaterial, "sync_not_configured"},
      {Kind::MalformedEnvelope, "sync_internal_error"},
      {Kind::UnsupportedVersion, "sync_internal_error"},
      {Kind::UnsupportedAlgorithm, "sync_internal_error"},
      {Kind::AuthenticationFailed, "sync_internal_error"},
      {Kind::EncryptionFailed, "sync_internal_error"},
  };
  for (const auto& [kind, code] : cases) {
    EXPECT_EQ(sync::sync_error_code_name(secure_payload_sync_error(kind)), code)
        << secure_payload_error_name(kind);
  }
}

// ---- Header check of a sealed column ---------------------------------------------

TEST_F(SealedPayloadTest, SealedColumnHeaderCheck) {
  // No plaintext at all: the header is followed by the bare tag, which makes this the shortest
  // envelope the header check may accept.
  const Bytes empty_envelope = seal({});  // 58 bytes
  ASSERT_EQ(empty_envelope.size(), kMinSealedEnvelopeBytes);
  const Bytes small = seal(bytes_of("payload"));
  auto with = [&](auto change) {
    Bytes envelope = empty_envelope;
    change(envelope);
    return envelope;
  };
  struct Case {
    const char* name;
    bool may_be_sealed;
    Bytes envelope;
    std::uint32_t column_version;
    std::size_t max;
    bool ok;
  };
  // This check takes neither key nor context and compares the header with the column's own version
  // and a maximum for the whole envelope. "payload" seals to 42 + 7 + 16 = 65 bytes, so a maximum
  // of 65 passes and 64 fails. Flipping 0x20 in e[3] turns 'S' into 's', so the magic is
  // case-sensitive.
  const Case cases[] = {
      {"58 bytes matching its column", true, empty_envelope, 1, 4096, true},
      {"with ciphertext", true, small, 1, 4096, true},
      {"exactly the maximum", true, small, 1, small.size(), true},
      {"above the maximum", true, small, 1, small.size() - 1, false},
      {"column may not be sealed", false, empty_envelope, 1, 4096, false},
      {"column version 0", true, empty_envelope, 0, 4096, false},
      {"column version differs", true, empty_envelope, 2, 4096, false},
      {"57 bytes", true, Bytes(empty_envelope.begin(), empty_envelope.end() - 1), 1, 4096, false},
      {"L 15", true, with([](Bytes& e) { put_u32(e, 14, 15); }), 1, 4096, false},
      {"total not 42 + L", true, with([](Bytes& e) { e.push_back(0); }), 1, 4096, false},
      {"magic", true, with([](Bytes& e) { e[3] ^= 0x20; }), 1, 4096, false},
      {"format version 2", true, with([](Bytes& e) { e[8] = 2; }), 1, 4096, false},
      {"algorithm 2", true, with([](Bytes& e) { e[9] = 2; }), 1, 4096, false},
      {"header version 0", true, with([](Bytes& e) { put_u32(e, 10, 0); }), 1, 4096, false},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_sealed_header(c.may_be_sealed, SealedColumn{c.envelope, c.column_version}, c.max);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.name;
    if (!parsed) {
      // Every fault gives this one kind, including format version 2 and algorithm 2, for which
      // opening reports kinds of their own.
      EXPECT_EQ(parsed.error(), Kind::MalformedEnvelope) << c.name;
    } else {
      // The result has two layers: the outer one tells a valid column from a faulty one, the inner
      // one tells whether there was a value at all.
      ASSERT_TRUE(parsed->has_value()) << c.name;
      // Equal pointers mean that the result refers to the column's bytes instead of copying them,
      // so the envelope must outlive the parsed header.
      EXPECT_EQ((*parsed)->envelope.data(), c.envelope.data()) << c.name;
      EXPECT_EQ((*parsed)->key_version, c.column_version) << c.name;
    }
  }

  // No value: nothing to check, whatever the column allows.
  for (bool may_be_sealed : {true, false}) {
    // An absent value succeeds with an empty inner optional even where sealing is not allowed. It
    // is not an error, so callers must look at the inner layer before using it.
    const auto absent = parse_sealed_header(may_be_sealed, std::nullopt, 4096);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());
  }
}

// ---- Interoperability ---------------------------------------------------------------

void write_file(const std::filesystem::path& path, const Bytes& bytes) {
  // The stream is flushed and closed when the function returns, so the opener started afterwards
  // finds the complete file.
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as empty. Compared with a non-empty plaintext, a missing
  // output file therefore fails the test.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the checked-in opener with Debian's own interpreter (where python3-nacl
// lives); the exit code, or -1 when the shell could not run it.
int run_python_opener(const std::filesystem::path& envelope, std::string_view key_hex,
                      std::string_view aad_hex, const std::filesystem::path& out) {
  // QV_SOURCE_DIR must expand to a string literal, because it is joined with its neighbours at
  // compile time. Paths stand in single quotes and so must not contain one; the hex arguments need
  // no quoting. Only standard output is discarded, so the opener's error messages still reach the
  // test log.
  const std::string command = "/usr/bin/python3 '" QV_SOURCE_DIR "/tests/storage/open_envelope.py' '" +
                              envelope.string() + "' " + std::string(key_hex) + " " +
                              std::string(aad_hex) + " '" + out.string() + "' >/dev/null";
  const int status = std::system(command.c_str());
  // system() returns a wait status, not an exit code. It is -1 when no child could be started, and
  // a shell ended by a signal has no exit code to extract.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(SealedPayloadTest, PyNaClOpensOurEnvelope) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is absent";
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());

  // The associated data handed to the opener is the independently computed
  // vector for this fixture's namespace and context (see above), not ours.
  constexpr std::string_view kAadHex =
      "71756f7276616e652e6465736b746f702e73796e632d7061796c6f61642e6161642e76310101000000026e73000000"
      "06616363742d310000000673686f702d310000001263616e6f6e6963616c2f70726f647563747300000005726b2d34"
      "3200000001";
  const std::string key_hex = crypto::to_hex(key_.bytes());
  const Bytes plaintext = bytes_of("{\"buyer\":\"Jane Example\",\"street\":\"1 Main Street\"}");
  const Bytes envelope = seal(plaintext);
  write_file(dir.path() / "envelope", envelope);

  const int opened = run_python_opener(dir.path() / "envelope", key_hex, kAadHex, dir.path() / "plain");
  // The opener's exit code 77 is kept apart from 1, its refusal of an envelope, so a machine
  // without the library skips the test rather than failing it.
  if (opened == 77) GTEST_SKIP() << "python3-nacl is not installed";
  ASSERT_EQ(opened, 0);
  EXPECT_EQ(read_file(dir.path() / "plain"), plaintext);

  // The opener really checks: the same envelope under a changed record key's
  // associated data, and a changed tag, are refused.
  Bytes other_aad = from_hex(kAadHex);
  // The associated data ends with the four bytes of the key version, so size - 5 is the last byte
  // of the record key. The flip turns '2' (0x32) into '3' (0x33) and leaves every length prefix
  // valid.
  other_aad[other_aad.size() - 5] ^= 0x01;  // last byte of "rk-42"
  EXPECT_EQ(run_python_opener(dir.path() / "envelope", key_hex, crypto::to_hex(other_aad),
                              dir.path() / "plain2"),
            1);
  Bytes tampered = envelope;
  // The last byte belongs to the tag. The header and L stay intact, so the opener has to refuse on
  // authentication and not on the layout.
  tampered.back() ^= 0x01;
  write_file(dir.path() / "tampered", tampered);
  EXPECT_EQ(run_python_opener(dir.path() / "tampered", key_hex, kAadHex, dir.path() / "plain3"), 1);
}

}  // namespace
}  // namespace qv::storage
