/*
 * Checks the hashing, signature, authenticated encryption, secret storage, wiping, random and
 * Base64 functions of the crypto layer. Digests, signatures and encodings are compared with fixed
 * published values, whereas the encryption tests draw a new key and nonce each time and compare
 * the functions with one another. Failures are read through error_of(), which lets a test demand
 * one particular error code. Many cases change a single byte or a single length, so that the
 * refusal can be traced to that change.
 */
#include "core/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include <string>
#include <string_view>
#include <vector>

namespace qv::crypto {
namespace {

// Takes lowercase digits only and checks nothing: "af" becomes 10 << 4 | 15 = 0xaf. The bound i +
// 1 < size drops a lone last digit and makes an empty text an empty vector.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  const auto nibble = [](char c) {
    return static_cast<std::uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  };
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

// Success becomes an empty optional, so comparing it with an expected error simply fails the
// check. Calling error() on a result that holds a value would not be allowed.
template <class T>
std::optional<CryptoError> error_of(const std::expected<T, CryptoError>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Copies the bytes into a vector of their own, so tests can alter them and keep them longer than
// the text they came from.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
  const auto view = as_bytes(text);
  return {view.begin(), view.end()};
}

TEST(CryptoDigest, KnownVectors) {
  EXPECT_EQ(to_hex(*sha256(as_bytes("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*sha256_hex(as_bytes("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(*sha384(as_bytes("abc"))),
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded163"
            "1a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7");
}

TEST(CryptoDigest, HexIsLowercaseTwoCharactersPerByte) {
  // The first two values are below 0x10 and show that the leading zero is kept; without it the
  // text would be shorter and ambiguous.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(to_hex(bytes), "000fa0ff");
  EXPECT_EQ(to_hex({}), "");
}

// RFC 8032 section 7.1, tests 1 and 2.
struct Ed25519Vector {
  // All three fields are hex text for from_hex(): 64 characters for the 32-byte key and 128 for
  // the 64-byte signature. The message may be empty.
  std::string_view public_key;
  std::string_view message;
  std::string_view signature;
};
constexpr Ed25519Vector kRfc8032[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
     "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
     "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
};

TEST(CryptoEd25519, AcceptsRfc8032Signatures) {
  for (const auto& v : kRfc8032) {
    EXPECT_TRUE(ed25519_verify(from_hex(v.signature), from_hex(v.message), from_hex(v.public_key)))
        << v.public_key;
  }
}

TEST(CryptoEd25519, RefusesAnyAlteration) {
  // The second vector is used because its message has a byte that can be changed; the first one's
  // message is empty, and index 0 would lie outside it.
  const auto& v = kRfc8032[1];
  const auto key = from_hex(v.public_key);
  const auto message = from_hex(v.message);
  const auto signature = from_hex(v.signature);

  auto other_message = message;
  other_message[0] ^= 0x01;
  EXPECT_FALSE(ed25519_verify(signature, other_message, key));
  EXPECT_FALSE(ed25519_verify(signature, {}, key));

  // An Ed25519 signature is two halves of 32 bytes, so these are the first and last byte of each
  // half. Damage to either half must be noticed.
  for (std::size_t at : {std::size_t{0}, std::size_t{31}, std::size_t{32}, std::size_t{63}}) {
    auto bad = signature;
    bad[at] ^= 0x80;
    EXPECT_FALSE(ed25519_verify(bad, message, key)) << "signature byte " << at;
  }
  auto other_key = key;
  other_key[5] ^= 0x01;
  EXPECT_FALSE(ed25519_verify(signature, message, other_key));
  // The other vector's key must not accept this signature.
  EXPECT_FALSE(ed25519_verify(signature, message, from_hex(kRfc8032[0].public_key)));

  // Wrong sizes read as a failed check, never as a read past the buffer.
  EXPECT_FALSE(ed25519_verify(ByteView(signature).first(63), message, key));
  EXPECT_FALSE(ed25519_verify(signature, message, ByteView(key).first(31)));
  // One byte too many is refused as well: the 64 valid bytes at the front must not be accepted on
  // their own.
  auto long_signature = signature;
  long_signature.push_back(0);
  EXPECT_FALSE(ed25519_verify(long_signature, message, key));
}

class CryptoXChaCha : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with a key or
    // nonce that was not filled.
    ASSERT_TRUE(random_bytes(key_.span()));
    ASSERT_TRUE(random_bytes(nonce_));
  }
  SecretBytes key_{kXChaChaKeyBytes};
  std::vector<std::uint8_t> nonce_ = std::vector<std::uint8_t>(kXChaChaNonceBytes);
  std::vector<std::uint8_t> ad_ = bytes_of("namespace|key-version=1");
  std::vector<std::uint8_t> plaintext_ = bytes_of("buyer: Jane Example, 1 Main Street");
};

TEST_F(CryptoXChaCha, RoundTrip) {
  const auto sealed = xchacha_seal(plaintext_, ad_, nonce_, key_.view());
  ASSERT_TRUE(sealed);
  // The output is the ciphertext, as long as the plaintext, followed by the tag, so 34 bytes of
  // text give 34 bytes plus the tag.
  EXPECT_EQ(sealed->size(), plaintext_.size() + kXChaChaTagBytes);
  const auto opened = xchacha_open(*sealed, ad_, nonce_, key_.view());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->text(), "buyer: Jane Example, 1 Main Street");

  // With neither text nor associated data there is still a tag, and opening it must give an empty
  // success, not an error.
  const auto empty = xchacha_seal({}, {}, nonce_, key_.view());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), kXChaChaTagBytes);
  const auto empty_opened = xchacha_open(*empty, {}, nonce_, key_.view());
  ASSERT_TRUE(empty_opened);
  EXPECT_TRUE(empty_opened->empty());
}

TEST_F(CryptoXChaCha, DetectsTampering) {
  const auto sealed = *xchacha_seal(plaintext_, ad_, nonce_, key_.view());

  // Picks both ends of each part: bytes 0 and 33 are the first and last of the ciphertext, byte 34
  // is the first of the tag, and the last index ends the tag.
  for (std::size_t at : {std::size_t{0}, plaintext_.size() - 1, plaintext_.size(), sealed.size() - 1}) {
    auto bad = sealed;
    bad[at] ^= 0x01;
    EXPECT_EQ(error_of(xchacha_open(bad, ad_, nonce_, key_.view())), CryptoError::AuthenticationFailed)
        << "byte " << at;
  }
  auto other_ad = ad_;
  other_ad.back() ^= 0x01;
  EXPECT_EQ(error_of(xchacha_open(sealed, other_ad, nonce_, key_.view())), CryptoError::AuthenticationFailed);
  // Associated data is not stored in the sealed bytes, so the opener has to supply it again;
  // leaving it out counts as tampering.
  EXPECT_EQ(error_of(xchacha_open(sealed, {}, nonce_, key_.view())), CryptoError::AuthenticationFailed);
  auto other_nonce = nonce_;
  other_nonce[23] ^= 0x01;
  EXPECT_EQ(error_of(xchacha_open(sealed, ad_, other_nonce, key_.view())), CryptoError::AuthenticationFailed);
  // Works on a clone so that key_ itself stays as it was and still opens what was sealed with it.
  auto other_key = key_.clone();
  other_key.data()[0] ^= 0x01;
  EXPECT_EQ(error_of(xchacha_open(sealed, ad_, nonce_, other_key.view())), CryptoError::AuthenticationFailed);

  const ByteView all(sealed);
  EXPECT_EQ(error_of(xchacha_open(all.first(all.size() - 1), ad_, nonce_, key_.view())),
            CryptoError::AuthenticationFailed);
  // Too short to contain a whole tag. It is reported like any other forgery, so a caller has one
  // error to handle for damaged input of every length.
  EXPECT_EQ(error_of(xchacha_open(all.first(kXChaChaTagBytes - 1), ad_, nonce_, key_.view())),
            CryptoError::AuthenticationFailed);
}

TEST_F(CryptoXChaCha, RefusesWrongKeyAndNonceSizes) {
  const ByteView key = key_.view();
  const ByteView nonce(nonce_);
  // A key or nonce of the wrong length is a mistake of the caller and gets its own error, on
  // sealing and on opening alike, apart from AuthenticationFailed for damaged data.
  EXPECT_EQ(error_of(xchacha_seal(plaintext_, ad_, nonce, key.first(16))), CryptoError::InvalidKeySize);
  EXPECT_EQ(error_of(xchacha_seal(plaintext_, ad_, nonce.first(12), key)), CryptoError::InvalidNonceSize);
  const auto sealed = *xchacha_seal(plaintext_, ad_, nonce, key);
  EXPECT_EQ(error_of(xchacha_open(sealed, ad_, nonce, key.first(31))), CryptoError::InvalidKeySize);
  EXPECT_EQ(error_of(xchacha_open(sealed, ad_, nonce.first(23), key)), CryptoError::InvalidNonceSize);
}

TEST_F(CryptoXChaCha, SealIntoWritesWhatSealReturnsAndNeedsTheExactSize) {
  const auto sealed = *xchacha_seal(plaintext_, ad_, nonce_, key_.view());
  // Inside a larger buffer, as an envelope writer uses it; the bytes around
  // the window stay untouched.
  std::vector<std::uint8_t> buffer(sealed.size() + 8, 0xEE);
  // The window starts 4 bytes into a buffer that is 8 bytes longer than needed, which leaves 4
  // marker bytes on each side of it.
  const std::span<std::uint8_t> window(buffer.data() + 4, sealed.size());
  ASSERT_TRUE(xchacha_seal_into(window, plaintext_, ad_, nonce_, key_.view()));
  // Equality can be asked for because the cipher is deterministic: the same key, nonce, associated
  // data and text give the same bytes. For the same reason a nonce must not serve two different
  // messages under one key.
  EXPECT_TRUE(std::equal(window.begin(), window.end(), sealed.begin(), sealed.end()));
  EXPECT_EQ(buffer.front(), 0xEE);
  EXPECT_EQ(buffer.back(), 0xEE);

  for (std::size_t size : {sealed.size() - 1, sealed.size() + 1, std::size_t{0}}) {
    std::vector<std::uint8_t> out(size);
    EXPECT_EQ(error_of(xchacha_seal_into(out, plaintext_, ad_, nonce_, key_.view())),
              CryptoError::OutputSizeMismatch)
        << "size " << size;
  }
}

TEST(CryptoSecretBytes, OwnsMovesAndClones) {
  SecretBytes secret(as_bytes("key material"));
  EXPECT_EQ(secret.size(), 12u);
  EXPECT_EQ(secret.text(), "key material");

  SecretBytes copy = secret.clone();
  // Different addresses show that the clone has storage of its own, so one can be changed or
  // destroyed without the other.
  EXPECT_NE(copy.data(), secret.data());
  EXPECT_EQ(copy.text(), secret.text());

  SecretBytes moved = std::move(secret);
  EXPECT_EQ(moved.text(), "key material");
  EXPECT_TRUE(secret.empty());  // NOLINT(bugprone-use-after-move): moved-from state is specified

  // The target already holds bytes here, so the assignment has to replace existing content, not
  // just fill an empty object.
  moved = std::move(copy);
  EXPECT_EQ(moved.text(), "key material");
  // The constructor that takes a size gives zeroed bytes, not leftovers from earlier use of the
  // memory.
  EXPECT_TRUE(SecretBytes(4).view().size() == 4 && SecretBytes(4).view()[3] == 0);
  EXPECT_TRUE(SecretBytes().empty());
}

TEST(CryptoWipe, ZeroesInPlace) {
  std::vector<std::uint8_t> bytes = {1, 2, 3};
  wipe(std::span<std::uint8_t>(bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 0}));
  std::string text = "secret";
  wipe(text);
  // The length stays 6: wiping overwrites the characters and does not shorten the string, unlike
  // wipe_allocation() below.
  EXPECT_EQ(text, std::string(6, '\0'));
  wipe(nullptr, 0);
}

TEST(CryptoWipe, WipesAStringsWholeAllocation) {
  // Shrinking from 100 to 10 only moves the end, so old characters can remain in the spare
  // capacity. Wiping just the current 10 would miss them.
  std::string text(100, 'x');
  text.resize(10);
  wipe_allocation(text);
  EXPECT_TRUE(text.empty());
  // The capacity must not shrink: had the string moved to a smaller allocation, the zeros found
  // below would say nothing about the old one.
  EXPECT_GE(text.capacity(), 100u);
  const char* data = text.data();
  for (std::size_t i = 0; i < text.capacity(); ++i) EXPECT_EQ(data[i], '\0') << i;
}

TEST(CryptoRandom, FillsBuffers) {
  std::vector<std::uint8_t> a(32), b(32);
  ASSERT_TRUE(random_bytes(a));
  ASSERT_TRUE(random_bytes(b));
  // Two random 32-byte buffers agree with a chance of 1 in 2^256, so equality in practice means
  // that they were not filled.
  EXPECT_NE(a, b);
  EXPECT_TRUE(random_bytes({}));
}

// RFC 4648 section 10, plus bytes that differ between the two alphabets.
TEST(CryptoBase64, EncodesEachVariant) {
  struct Case {
    std::string_view input;
    std::string_view standard;
    std::string_view url_unpadded;
  };
  const Case cases[] = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8"},
  };
  // The last case reaches the two characters in which the alphabets differ: fb ff splits into the
  // bits 111110, 111111 and 1111 padded with 00, that is 62, 63 and 60, written "+/8" or "-_8".
  for (const auto& c : cases) {
    const auto bytes = as_bytes(c.input);
    EXPECT_EQ(base64_encode(bytes, Base64Variant::Standard), c.standard);
    EXPECT_EQ(base64_encode(bytes, Base64Variant::UrlNoPadding), c.url_unpadded);
    for (auto variant : {Base64Variant::Standard, Base64Variant::StandardNoPadding, Base64Variant::Url,
                         Base64Variant::UrlNoPadding}) {
      const auto decoded = base64_decode(base64_encode(bytes, variant), variant);
      ASSERT_TRUE(decoded) << c.standard;
      EXPECT_EQ(*decoded, bytes_of(c.input));
    }
  }
  EXPECT_EQ(base64_encode(as_bytes("\xfb\xff"), Base64Variant::StandardNoPadding), "+/8");
  EXPECT_EQ(base64_encode(as_bytes("\xfb\xff"), Base64Variant::Url), "-_8=");
  // The 32-byte digest of a namespace is 43 characters without padding.
  EXPECT_EQ(base64_encode(*sha256(as_bytes("x")), Base64Variant::UrlNoPadding).size(), 43u);
}

TEST(CryptoBase64, DecodingIsStrict) {
  using V = Base64Variant;
  struct Case {
    std::string_view text;
    V variant;
    bool accepted;
  };
  const Case cases[] = {
      {"QQ==", V::Standard, true},
      {"QQ", V::StandardNoPadding, true},
      {"QQ", V::Standard, false},            // padding missing
      {"QQ=", V::Standard, false},           // padding short
      {"QQ===", V::Standard, false},         // padding long
      {"QQ==", V::StandardNoPadding, false},  // padding where none belongs
      {"QR==", V::Standard, false},          // unused bits set
      {"QR", V::UrlNoPadding, false},
      {"QUI=", V::Standard, true},
      {"QUJ=", V::Standard, false},
      {"QUJD=", V::Standard, false},  // padding after a full group
      {"Q", V::StandardNoPadding, false},  // a lone character holds no byte
      {"QUJDQ", V::UrlNoPadding, false},
      {"====", V::Standard, false},
      {"QU JD", V::Standard, false},  // white space anywhere
      {"QUJD\n", V::Standard, false},
      {" QUJD", V::Standard, false},
      {"QUJD\r\n", V::UrlNoPadding, false},
      {"+/8=", V::Standard, true},
      {"+/8=", V::Url, false},  // wrong alphabet
      {"-_8=", V::Url, true},
      {"-_8=", V::Standard, false},
      {"-_8", V::UrlNoPadding, true},
      {"QU%D", V::Standard, false},
      {"", V::Standard, true},
      {"", V::UrlNoPadding, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_decode(c.text, c.variant).has_value(), c.accepted)
        << testing::PrintToString(c.text) << " variant " << static_cast<int>(c.variant);
  }
  EXPECT_EQ(*base64_decode("QUJD", V::Standard), bytes_of("ABC"));
}

TEST(CryptoInit, IsIdempotent) {
  // The second call must report success too, so separate parts of a program can each call init()
  // without agreeing on who goes first.
  EXPECT_TRUE(init());
  EXPECT_TRUE(init());
}

}  // namespace
}  // namespace qv::crypto
