#pragma once
// Digests, authenticated encryption, signature checks, random bytes and the
// base64 text forms, over libsodium and OpenSSL's libcrypto.
//
// Nothing here throws. Every function may be called from any thread: the
// libraries are initialised once, on first use, behind std::call_once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::crypto {

using ByteView = std::span<const std::uint8_t>;

// The bytes of a text, without copying.
inline ByteView as_bytes(std::string_view text) noexcept {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

enum class CryptoError : std::uint8_t {
  InitFailed,            // libsodium could not start (no entropy source)
  DigestFailed,          // libcrypto refused the digest
  InvalidKeySize,
  InvalidNonceSize,
  InputTooLarge,         // beyond what the cipher can take in one message
  AuthenticationFailed,  // wrong key, nonce or associated data, or altered bytes
  OutputSizeMismatch,    // a caller's output buffer is not exactly the size needed
};

std::string_view crypto_error_name(CryptoError error) noexcept;

// Starts libsodium once; later calls return the first outcome. Every other
// function calls it, so calling it ahead is only a way to fail early.
bool init() noexcept;

// ---- Secrets -----------------------------------------------------------

// Overwrites memory in a way the compiler may not optimise away.
void wipe(void* data, std::size_t size) noexcept;
void wipe(std::span<std::uint8_t> bytes) noexcept;
void wipe(std::string& text) noexcept;  // wipes the characters, keeps the size
// Overwrites the string's whole allocation, not only its current contents
// (a shorter text may have held a secret in the bytes past its end), then
// empties it; the capacity is kept.
void wipe_allocation(std::string& text) noexcept;

// A fixed-size owning byte buffer that wipes itself when destroyed or
// overwritten by a move. Never copied implicitly, so a key does not leave
// stray copies behind; `clone` makes a deliberate one.
class SecretBytes {
 public:
  SecretBytes() noexcept = default;
  explicit SecretBytes(std::size_t size);  // zero-filled
  explicit SecretBytes(ByteView bytes);
  ~SecretBytes();

  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  SecretBytes clone() const;

  std::uint8_t* data() noexcept { return data_; }
  const std::uint8_t* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::span<std::uint8_t> span() noexcept { return {data_, size_}; }
  ByteView view() const noexcept { return {data_, size_}; }
  std::string_view text() const noexcept {
    return {reinterpret_cast<const char*>(data_), size_};
  }

 private:
  void release() noexcept;

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// ---- Random ------------------------------------------------------------

// Fills `out` from the system's cryptographic random source.
std::expected<void, CryptoError> random_bytes(std::span<std::uint8_t> out) noexcept;

// ---- Digests -----------------------------------------------------------

using Sha256Digest = std::array<std::uint8_t, 32>;
using Sha384Digest = std::array<std::uint8_t, 48>;

std::expected<Sha256Digest, CryptoError> sha256(ByteView data) noexcept;
std::expected<Sha384Digest, CryptoError> sha384(ByteView data) noexcept;

// Lowercase hexadecimal, two characters a byte.
std::string to_hex(ByteView bytes);

std::expected<std::string, CryptoError> sha256_hex(ByteView data);

// ---- XChaCha20-Poly1305 (IETF) -----------------------------------------

inline constexpr std::size_t kXChaChaKeyBytes = 32;
inline constexpr std::size_t kXChaChaNonceBytes = 24;
inline constexpr std::size_t kXChaChaTagBytes = 16;

// Returns the ciphertext followed by its 16-byte tag. The nonce must never be
// reused under the same key; a random 24-byte nonce is safe to use.
std::expected<std::vector<std::uint8_t>, CryptoError> xchacha_seal(
    ByteView plaintext, ByteView associated_data, ByteView nonce, ByteView key);

// The same, written into `out`, which must be exactly plaintext.size() +
// kXChaChaTagBytes long: lets a caller place ciphertext and tag inside a
// larger buffer it allocated once, instead of copying a second large buffer.
std::expected<void, CryptoError> xchacha_seal_into(std::span<std::uint8_t> out, ByteView plaintext,
                                                   ByteView associated_data, ByteView nonce,
                                                   ByteView key);

// Takes ciphertext and tag as `xchacha_seal` wrote them. The plaintext is
// handed back in a wiping buffer since what is sealed is usually private.
std::expected<SecretBytes, CryptoError> xchacha_open(
    ByteView sealed, ByteView associated_data, ByteView nonce, ByteView key);

// ---- Ed25519 -----------------------------------------------------------

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;

// True only for a valid detached signature of `message` by `public_key`.
// Wrong sizes, and a library that cannot start, read as false.
bool ed25519_verify(ByteView signature, ByteView message, ByteView public_key) noexcept;

// ---- Base64 ------------------------------------------------------------

enum class Base64Variant : std::uint8_t {
  Standard,          // RFC 4648 section 4, "=" padding
  StandardNoPadding,
  Url,               // RFC 4648 section 5 (URL and file name safe), "=" padding
  UrlNoPadding,
};

std::string base64_encode(ByteView bytes, Base64Variant variant);

// Strict: only the variant's alphabet, exactly the right padding for the
// padded variants and none for the others, no white space, and unused bits
// of the last character zero (so each byte string has one text form).
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text, Base64Variant variant);

}  // namespace qv::crypto
