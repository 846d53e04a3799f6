#pragma once
// Sealed payloads: how a sensitive value is written to an account database.
//
// The value is encrypted with XChaCha20-Poly1305 under the account's payload
// key and kept in a small envelope ("QRVSEAL\0", format version, algorithm,
// key version, ciphertext length, nonce, ciphertext and tag). The associated
// data binds the envelope to the build's configuration namespace, the
// account, the shop, a scope, a record key and the key version, so an
// envelope copied to another row, shop, account or build does not open. The
// associated data is never stored: the opener rebuilds it from its context.
//
// Three byte framings live near each other in this area and must not be
// mixed up: the payload key id digests its pieces with no length prefixes
// (payload_keyring.h), the associated data here prefixes each text with its
// length as a 32-bit big-endian number, and the namespace, database folder
// names and record keys elsewhere use 64-bit big-endian prefixes.
//
// Nothing here takes a lock or keeps state: every function may be called from
// any thread, and sealing and opening run concurrently with one another.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto.h"
#include "contract/sync_error.h"

namespace qv::storage {

class PayloadKey;      // payload_keyring.h
class PayloadKeyring;  // payload_keyring.h

// The failure kinds of sealing, in their fixed order. No kind ever carries a
// key byte, a plaintext or associated data.
enum class SecurePayloadError : std::uint8_t {
  InvalidContext,        // a context text or the namespace fails its check, key version 0,
                         // or the key's id is not the one derived for the context
  PayloadTooLarge,       // plaintext to seal above kMaxSealedPlaintextBytes
  KeyStoreUnavailable,   // the credential store failed or could not be reached
  InvalidKeyMaterial,    // a stored key is not exactly 32 bytes
  MalformedEnvelope,     // a length, magic, key-version or size check failed
  UnsupportedVersion,    // format version byte not 1
  UnsupportedAlgorithm,  // algorithm byte not 1
  AuthenticationFailed,  // the envelope's key version is not the context's, or the tag
                         // does not verify
  EncryptionFailed,      // the cipher (or the crypto library under it) refused
};

// "InvalidContext", ...: debug text for developers only.
std::string_view secure_payload_error_name(SecurePayloadError error) noexcept;

// Context and size problems are the server's data; key availability is the
// build's configuration; envelope and cipher problems are internal.
sync::SyncErrorCode secure_payload_sync_error(SecurePayloadError error) noexcept;

// ---- Limits and envelope layout -------------------------------------------

inline constexpr std::size_t kMaxSealedPlaintextBytes = 16 * 1024 * 1024;

inline constexpr std::size_t kSealedMagicBytes = 8;
inline constexpr std::string_view kSealedMagic{"QRVSEAL\0", kSealedMagicBytes};
inline constexpr std::uint8_t kSealedFormatVersion = 1;
inline constexpr std::uint8_t kSealedAlgorithmXChaCha20Poly1305 = 1;

inline constexpr std::size_t kSealedFormatVersionOffset = 8;
inline constexpr std::size_t kSealedAlgorithmOffset = 9;
inline constexpr std::size_t kSealedKeyVersionOffset = 10;
inline constexpr std::size_t kSealedLengthOffset = 14;
inline constexpr std::size_t kSealedNonceOffset = 18;
inline constexpr std::size_t kSealedHeaderBytes = 42;  // where the ciphertext starts

inline constexpr std::size_t kMinSealedCiphertextBytes = crypto::kXChaChaTagBytes;
inline constexpr std::size_t kMaxSealedCiphertextBytes =
    kMaxSealedPlaintextBytes + crypto::kXChaChaTagBytes;
inline constexpr std::size_t kMinSealedEnvelopeBytes = kSealedHeaderBytes + kMinSealedCiphertextBytes;
inline constexpr std::size_t kMaxSealedEnvelopeBytes = kSealedHeaderBytes + kMaxSealedCiphertextBytes;

// Text limits of the seal context and of the keyring namespace, in bytes.
inline constexpr std::size_t kMaxSealNamespaceBytes = 512;
inline constexpr std::size_t kMaxSealAccountIdBytes = 512;
inline constexpr std::size_t kMaxSealShopIdBytes = 128;
inline constexpr std::size_t kMaxSealScopeBytes = 128;
inline constexpr std::size_t kMaxSealRecordKeyBytes = 512;

// Every key in use has version 1.
inline constexpr std::uint32_t kPayloadKeyVersion = 1;

// The envelope bytes, as stored in a BLOB column.
using SealedPayload = std::vector<std::uint8_t>;

// Where a sealed value belongs. `scope` names the kind of value
// ("canonical/products", "cache/staff-management", ...); `record_key` the
// record or value within the scope.
struct SealContext {
  std::string account_id;  // 1 to 512 bytes
  std::string shop_id;     // 1 to 128 bytes
  std::string scope;       // 1 to 128 bytes
  std::string record_key;  // 1 to 512 bytes
  std::uint32_t key_version = kPayloadKeyVersion;  // never 0
};

// 1 to `max_bytes` bytes of valid UTF-8, no zero byte, no Unicode white space
// at either end.
bool is_valid_seal_context_text(std::string_view text, std::size_t max_bytes) noexcept;

// The namespace and the four context texts pass their checks and the key
// version is not 0; InvalidContext otherwise.
std::expected<void, SecurePayloadError> check_seal_context(std::string_view namespace_text,
                                                           const SealContext& context) noexcept;

// The associated data: "quorvane.desktop.sync-payload.aad.v1", the format
// version and algorithm bytes, then the namespace, account id, shop id, scope
// and record key, each as a 32-bit big-endian byte length and its bytes, then
// the key version as a 32-bit big-endian number. No checks: callers check the
// context first. Handed back in a buffer that wipes itself.
crypto::SecretBytes build_seal_aad(std::string_view namespace_text, const SealContext& context);

// ---- Sealing and opening ---------------------------------------------------

// Seals `plaintext` for `context` under `key`, with a fresh random nonce. The
// key must be the one derived for the context's account and key version in
// the keyring's namespace (InvalidContext otherwise). Every seal gives a new
// envelope, even for the same plaintext.
std::expected<SealedPayload, SecurePayloadError> seal_payload(const PayloadKeyring& keyring,
                                                              const PayloadKey& key,
                                                              const SealContext& context,
                                                              crypto::ByteView plaintext);

// Opens an envelope sealed for exactly this namespace, context and key. The
// plaintext comes back in a buffer that wipes itself; parsing it is the
// caller's business.
std::expected<crypto::SecretBytes, SecurePayloadError> open_sealed_payload(
    const PayloadKeyring& keyring, const PayloadKey& key, const SealContext& context,
    crypto::ByteView envelope);

// ---- Checking a sealed column before it is written -----------------------

// A sealed column's value together with its key-version partner column.
struct SealedColumn {
  crypto::ByteView envelope;
  std::uint32_t key_version = 0;
};

// Checks a sealed column's header without decrypting. An absent value gives
// none. Anything else is MalformedEnvelope unless the column may carry a
// sealed value, its key version is not 0, the total length is between
// kMinSealedEnvelopeBytes and `max_total_bytes`, the magic, format version
// and algorithm are right, the header's key version equals the column's, and
// the total length is exactly the header plus its stated ciphertext length
// (at least 16). On success the same view comes back.
std::expected<std::optional<SealedColumn>, SecurePayloadError> parse_sealed_header(
    bool column_may_be_sealed, std::optional<SealedColumn> column, std::size_t max_total_bytes) noexcept;

}  // namespace qv::storage
