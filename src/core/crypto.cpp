/*
 * Wraps libsodium and libcrypto calls in length checks and typed errors. Random bytes, sealing,
 * opening and signature checks pass through init() before libsodium does any work, while the
 * digests use libcrypto and the base64 pair calls libsodium directly. Key, nonce and signature
 * lengths are compared first because the library takes bare pointers for them. The wipe overloads
 * and SecretBytes::release() end in the same pointer-and-size wipe, and xchacha_open hands its
 * plaintext back in a SecretBytes.
 */
#include "core/crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <utility>

namespace qv::crypto {

namespace {

int sodium_variant(Base64Variant variant) noexcept {
  switch (variant) {
    case Base64Variant::Standard:
      return sodium_base64_VARIANT_ORIGINAL;
    case Base64Variant::StandardNoPadding:
      return sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    case Base64Variant::Url:
      return sodium_base64_VARIANT_URLSAFE;
    case Base64Variant::UrlNoPadding:
      return sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  }
  // Reached only by a value outside the enumerators; with no default label, compilers can still
  // warn when a new variant lacks a case.
  return sodium_base64_VARIANT_ORIGINAL;
}

// EVP_Digest is not told how large `out` is, so N must equal the output size of `md`: 32 for
// SHA-256, 48 for SHA-384. The `written` check turns a shorter digest into an error instead of
// returning trailing zeros.
template <std::size_t N>
std::expected<std::array<std::uint8_t, N>, CryptoError> digest(const EVP_MD* md, ByteView data) noexcept {
  std::array<std::uint8_t, N> out{};
  unsigned int written = 0;
  if (md == nullptr || EVP_Digest(data.data(), data.size(), out.data(), &written, md, nullptr) != 1 ||
      written != N) {
    return std::unexpected(CryptoError::DigestFailed);
  }
  return out;
}

}  // namespace

std::string_view crypto_error_name(CryptoError error) noexcept {
  switch (error) {
    case CryptoError::InitFailed:
      return "InitFailed";
    case CryptoError::DigestFailed:
      return "DigestFailed";
    case CryptoError::InvalidKeySize:
      return "InvalidKeySize";
    case CryptoError::InvalidNonceSize:
      return "InvalidNonceSize";
    case CryptoError::InputTooLarge:
      return "InputTooLarge";
    case CryptoError::AuthenticationFailed:
      return "AuthenticationFailed";
    case CryptoError::OutputSizeMismatch:
      return "OutputSizeMismatch";
  }
  return "Unknown";
}

// sodium_init gives 0 on the first start, 1 when already started and -1 on failure, hence the >=
// 0. A failure is kept and not retried; call_once also makes the write to `ready` visible to the
// other threads that pass through it.
bool init() noexcept {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = sodium_init() >= 0; });
  return ready;
}

// ---- Secrets -----------------------------------------------------------

void wipe(void* data, std::size_t size) noexcept {
  if (data != nullptr && size != 0) sodium_memzero(data, size);
}

void wipe(std::span<std::uint8_t> bytes) noexcept { wipe(bytes.data(), bytes.size()); }

void wipe(std::string& text) noexcept { wipe(text.data(), text.size()); }

// With capacity 32 and 5 characters, the size grows to 32, all 32 bytes are overwritten, then the
// size drops to 0. The resize must come first, since wipe covers only size() bytes.
void wipe_allocation(std::string& text) noexcept {
  // Growing to the capacity never reallocates; the new bytes are zeros.
  text.resize(text.capacity());
  wipe(text);
  text.clear();
}

// Size 0 allocates nothing and leaves data_ null, so code using data() must allow for null when
// the buffer is empty.
SecretBytes::SecretBytes(std::size_t size)
    : data_(size == 0 ? nullptr : new std::uint8_t[size]()), size_(size) {}

SecretBytes::SecretBytes(ByteView bytes) : SecretBytes(bytes.size()) {
  if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), data_);
}

SecretBytes::~SecretBytes() { release(); }

// Leaves the source null with size 0, so its destructor has nothing to wipe or free and the buffer
// keeps one owner.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  // Without this test, a self-move would release the very buffer it is about to take over.
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes SecretBytes::clone() const { return SecretBytes(view()); }

void SecretBytes::release() noexcept {
  // Must precede delete[] and the reset of size_, as it needs both the live memory and its length.
  wipe(data_, size_);
  delete[] data_;
  data_ = nullptr;
  size_ = 0;
}

// ---- Random ------------------------------------------------------------

std::expected<void, CryptoError> random_bytes(std::span<std::uint8_t> out) noexcept {
  // Checked even for an empty span, so a failed start is reported whatever the size asked for.
  if (!init()) return std::unexpected(CryptoError::InitFailed);
  if (!out.empty()) randombytes_buf(out.data(), out.size());
  return {};
}

// ---- Digests -----------------------------------------------------------

std::expected<Sha256Digest, CryptoError> sha256(ByteView data) noexcept {
  return digest<32>(EVP_sha256(), data);
}

std::expected<Sha384Digest, CryptoError> sha384(ByteView data) noexcept {
  return digest<48>(EVP_sha384(), data);
}

std::string to_hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // High four bits first: 0xA7 gives 'a', then '7'.
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 0x0F]);
  }
  return out;
}

std::expected<std::string, CryptoError> sha256_hex(ByteView data) {
  const auto hash = sha256(data);
  if (!hash) return std::unexpected(hash.error());
  return to_hex(*hash);
}

// ---- XChaCha20-Poly1305 (IETF) -----------------------------------------

static_assert(kXChaChaKeyBytes == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
// The header spells these sizes as plain numbers; a mismatch with libsodium's own stops the build
// here.
static_assert(kXChaChaNonceBytes == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kXChaChaTagBytes == crypto_aead_xchacha20poly1305_ietf_ABYTES);

std::expected<void, CryptoError> xchacha_seal_into(std::span<std::uint8_t> out, ByteView plaintext,
                                                   ByteView associated_data, ByteView nonce,
                                                   ByteView key) {
  if (!init()) return std::unexpected(CryptoError::InitFailed);
  if (key.size() != kXChaChaKeyBytes) return std::unexpected(CryptoError::InvalidKeySize);
  if (nonce.size() != kXChaChaNonceBytes) return std::unexpected(CryptoError::InvalidNonceSize);
  // Also keeps the sum below from wrapping, because libsodium's limit leaves room for the tag
  // within size_t.
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_messagebytes_max()) {
    return std::unexpected(CryptoError::InputTooLarge);
  }
  if (out.size() != plaintext.size() + kXChaChaTagBytes) {
    return std::unexpected(CryptoError::OutputSizeMismatch);
  }
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
                                             associated_data.data(), associated_data.size(), nullptr,
                                             nonce.data(), key.data());
  if (written != out.size()) return std::unexpected(CryptoError::OutputSizeMismatch);
  return {};
}

// Repeats the checks of xchacha_seal_into so that bad input is refused before the buffer is sized
// and allocated. An empty plaintext still yields 16 bytes, the tag alone.
std::expected<std::vector<std::uint8_t>, CryptoError> xchacha_seal(
    ByteView plaintext, ByteView associated_data, ByteView nonce, ByteView key) {
  if (!init()) return std::unexpected(CryptoError::InitFailed);
  if (key.size() != kXChaChaKeyBytes) return std::unexpected(CryptoError::InvalidKeySize);
  if (nonce.size() != kXChaChaNonceBytes) return std::unexpected(CryptoError::InvalidNonceSize);
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_messagebytes_max()) {
    return std::unexpected(CryptoError::InputTooLarge);
  }
  std::vector<std::uint8_t> sealed(plaintext.size() + kXChaChaTagBytes);
  if (auto done = xchacha_seal_into(sealed, plaintext, associated_data, nonce, key); !done) {
    return std::unexpected(done.error());
  }
  return sealed;
}

std::expected<SecretBytes, CryptoError> xchacha_open(
    ByteView sealed, ByteView associated_data, ByteView nonce, ByteView key) {
  if (!init()) return std::unexpected(CryptoError::InitFailed);
  if (key.size() != kXChaChaKeyBytes) return std::unexpected(CryptoError::InvalidKeySize);
  if (nonce.size() != kXChaChaNonceBytes) return std::unexpected(CryptoError::InvalidNonceSize);
  // Anything shorter than a tag cannot be authentic, and the subtraction below would wrap: 10 - 16
  // becomes a huge size. Exactly 16 bytes is allowed and stands for an empty plaintext.
  if (sealed.size() < kXChaChaTagBytes) return std::unexpected(CryptoError::AuthenticationFailed);
  SecretBytes plaintext(sealed.size() - kXChaChaTagBytes);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &written, nullptr, sealed.data(),
                                                 sealed.size(), associated_data.data(),
                                                 associated_data.size(), nonce.data(), key.data()) != 0 ||
      written != plaintext.size()) {
    // On this path the local SecretBytes wipes itself as it is destroyed, so no output of a failed
    // decryption reaches the caller.
    return std::unexpected(CryptoError::AuthenticationFailed);
  }
  return plaintext;
}

// ---- Ed25519 -----------------------------------------------------------

bool ed25519_verify(ByteView signature, ByteView message, ByteView public_key) noexcept {
  // The verify call gets no lengths for these two, so a short span would be read past its end.
  if (signature.size() != kEd25519SignatureBytes || public_key.size() != kEd25519PublicKeyBytes) {
    return false;
  }
  if (!init()) return false;
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

// ---- Base64 ------------------------------------------------------------

std::string base64_encode(ByteView bytes, Base64Variant variant) {
  const int sodium = sodium_variant(variant);
  // The length libsodium reports counts the terminating NUL it writes.
  const std::size_t with_nul = sodium_base64_encoded_len(bytes.size(), sodium);
  // One byte 'A' in Standard form is "QQ==": with_nul is 5, and the final resize to 4 drops the
  // NUL.
  std::string out(with_nul, '\0');
  sodium_bin2base64(out.data(), with_nul, bytes.data(), bytes.size(), sodium);
  out.resize(with_nul - 1);
  return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Variant variant) {
  // Each whole group of 4 characters gives 3 bytes, and the extra 3 cover a partial last group: 7
  // unpadded characters make 5 bytes, and 7 / 4 * 3 + 3 is 6. Empty text still gets a real buffer.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t written = 0;
  // No characters to ignore and no end pointer: libsodium then refuses any
  // character outside the alphabet, a padding of the wrong length, text left
  // over after the padding and non-zero unused bits.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, nullptr,
                        sodium_variant(variant)) != 0) {
    return std::nullopt;
  }
  out.resize(written);
  return out;
}

}  // namespace qv::crypto
