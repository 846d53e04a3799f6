/*
 * Encrypts a value into an envelope bound to its place in the database, and opens it again only
 * for that same place. Sealing and opening both check the context texts, compare the key's id with
 * the one derived for the context, and build the associated data from that context before the
 * cipher runs. Opening also walks the header in a fixed order first, so the cipher sees only
 * envelopes whose lengths add up. A separate header check needs no key and decrypts nothing. The
 * one thing kept between calls is the last derived key id, held per thread.
 */
#include "storage/sealed_payload.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text.h"
#include "storage/payload_keyring.h"

namespace qv::storage {

namespace {

// Part of what the tag authenticates: with any other text here, envelopes sealed earlier no longer
// open.
constexpr std::string_view kAadTag = "quorvane.desktop.sync-payload.aad.v1";

// Needs four writable bytes at `out`. The most significant byte goes first on every machine, so
// 300 is written as 00 00 01 2C.
void put_u32_be(std::uint8_t* out, std::uint32_t value) noexcept {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// Each byte is widened before the shift: left as a promoted int, a first byte of 0x80 or more
// would be shifted into the sign bit.
std::uint32_t get_u32_be(const std::uint8_t* in) noexcept {
  return static_cast<std::uint32_t>(in[0]) << 24 | static_cast<std::uint32_t>(in[1]) << 16 |
         static_cast<std::uint32_t>(in[2]) << 8 | static_cast<std::uint32_t>(in[3]);
}

// Writes one associated-data text: its byte length as a 32-bit big-endian
// number, then its bytes. Returns where the next piece starts.
std::uint8_t* put_u32_framed_text(std::uint8_t* out, std::string_view text) noexcept {
  // The length keeps neighbouring texts apart. "ab" then "c" gives 00000002 6162 00000001 63,
  // while "a" then "bc" gives 00000001 61 00000002 6263; without the lengths both would be 616263.
  // The cast loses nothing for checked texts, which are at most 512 bytes.
  put_u32_be(out, static_cast<std::uint32_t>(text.size()));
  return std::copy(text.begin(), text.end(), out + 4);
}

// The fields of a header, read without any check.
struct RawHeader {
  std::uint8_t format_version;
  std::uint8_t algorithm;
  std::uint32_t key_version;
  // Counts the ciphertext together with its 16-byte tag, so it is never below 16 in a valid
  // envelope.
  std::uint32_t ciphertext_bytes;
};

// Indexes without bounds checks, so the caller must have checked the envelope's size first; both
// callers do.
RawHeader read_header(crypto::ByteView envelope) noexcept {
  return {envelope[kSealedFormatVersionOffset], envelope[kSealedAlgorithmOffset],
          get_u32_be(envelope.data() + kSealedKeyVersionOffset),
          get_u32_be(envelope.data() + kSealedLengthOffset)};
}

// Reads the first eight bytes, so the size must be checked before. The closing zero byte of the
// magic is compared too, because kSealedMagic carries an explicit length.
bool has_magic(crypto::ByteView envelope) noexcept {
  return std::equal(kSealedMagic.begin(), kSealedMagic.end(), envelope.begin(),
                    [](char expected, std::uint8_t actual) {
                      return static_cast<std::uint8_t>(expected) == actual;
                    });
}

// The given key must be the one this namespace derives for the context's
// account and key version. The id is a digest of the three; a read opens
// thousands of rows of one account in a row, so each thread keeps the last
// id it worked out instead of hashing again for every row.
std::expected<void, SecurePayloadError> check_key_matches(const PayloadKeyring& keyring,
                                                          const PayloadKey& key,
                                                          const SealContext& context) {
  struct LastKeyId {
    std::string namespace_text;
    std::string account_id;
    std::uint32_t key_version = 0;
    std::string id;
  };
  // Being per thread, this needs no lock. It holds one entry, so accounts used in the order A, B,
  // A cost three digests.
  thread_local LastKeyId last;
  // An empty id marks an entry that was never filled. All three inputs must match, since a change
  // in one of them gives another id.
  if (last.id.empty() || last.key_version != context.key_version || last.account_id != context.account_id ||
      last.namespace_text != keyring.namespace_text()) {
    auto expected_id = payload_key_id(keyring, context.account_id, context.key_version);
    if (!expected_id) return std::unexpected(expected_id.error());
    // Replaced as a whole and only after the digest succeeded; a failure leaves the previous entry
    // intact and still usable.
    last = LastKeyId{keyring.namespace_text(), context.account_id, context.key_version, std::move(*expected_id)};
  }
  // What is remembered is the expected id, not a verdict, so the given key is compared on every
  // call.
  if (last.id != key.id()) return std::unexpected(SecurePayloadError::InvalidContext);
  return {};
}

}  // namespace

// The views point at string literals and stay valid for the whole run. A value outside the enum
// gives "Unknown".
std::string_view secure_payload_error_name(SecurePayloadError error) noexcept {
  switch (error) {
    case SecurePayloadError::InvalidContext:
      return "InvalidContext";
    case SecurePayloadError::PayloadTooLarge:
      return "PayloadTooLarge";
    case SecurePayloadError::KeyStoreUnavailable:
      return "KeyStoreUnavailable";
    case SecurePayloadError::InvalidKeyMaterial:
      return "InvalidKeyMaterial";
    case SecurePayloadError::MalformedEnvelope:
      return "MalformedEnvelope";
    case SecurePayloadError::UnsupportedVersion:
      return "UnsupportedVersion";
    case SecurePayloadError::UnsupportedAlgorithm:
      return "UnsupportedAlgorithm";
    case SecurePayloadError::AuthenticationFailed:
      return "AuthenticationFailed";
    case SecurePayloadError::EncryptionFailed:
      return "EncryptionFailed";
  }
  return "Unknown";
}

sync::SyncErrorCode secure_payload_sync_error(SecurePayloadError error) noexcept {
  switch (error) {
    case SecurePayloadError::InvalidContext:
    case SecurePayloadError::PayloadTooLarge:
      return sync::SyncErrorCode::InvalidResponse;
    case SecurePayloadError::KeyStoreUnavailable:
    case SecurePayloadError::InvalidKeyMaterial:
      return sync::SyncErrorCode::Configuration;
    case SecurePayloadError::MalformedEnvelope:
    case SecurePayloadError::UnsupportedVersion:
    case SecurePayloadError::UnsupportedAlgorithm:
    case SecurePayloadError::AuthenticationFailed:
    case SecurePayloadError::EncryptionFailed:
      return sync::SyncErrorCode::Internal;
  }
  return sync::SyncErrorCode::Internal;
}

bool is_valid_seal_context_text(std::string_view text, std::size_t max_bytes) noexcept {
  // The limit counts bytes, not characters: "é" takes two in UTF-8.
  if (text.empty() || text.size() > max_bytes) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  // Valid UTF-8 first, so that trimming sees every end character.
  if (!text::is_valid_utf8(text)) return false;
  // Outer white space is refused rather than removed. The associated data uses the text byte for
  // byte, so "shop " and "shop" would be two different contexts.
  return text::trim(text).size() == text.size();
}

// Stops at the first failing check, and the error does not tell which one it was. The length
// limits also keep each text well within the 32-bit prefix used by build_seal_aad.
std::expected<void, SecurePayloadError> check_seal_context(std::string_view namespace_text,
                                                           const SealContext& context) noexcept {
  const bool valid = is_valid_seal_context_text(namespace_text, kMaxSealNamespaceBytes) &&
                     is_valid_seal_context_text(context.account_id, kMaxSealAccountIdBytes) &&
                     is_valid_seal_context_text(context.shop_id, kMaxSealShopIdBytes) &&
                     is_valid_seal_context_text(context.scope, kMaxSealScopeBytes) &&
                     is_valid_seal_context_text(context.record_key, kMaxSealRecordKeyBytes) &&
                     context.key_version != 0;
  if (!valid) return std::unexpected(SecurePayloadError::InvalidContext);
  return {};
}

crypto::SecretBytes build_seal_aad(std::string_view namespace_text, const SealContext& context) {
  const std::array<std::string_view, 5> texts{namespace_text, context.account_id, context.shop_id,
                                              context.scope, context.record_key};
  // The tag text, two bytes for format version and algorithm, and four for the key version: 36 + 2
  // + 4 = 42. Each text then adds 4 plus its length, so texts totalling 31 bytes give 42 + 20 + 31
  // = 93.
  std::size_t size = kAadTag.size() + 2 + 4;
  for (const auto text : texts) size += 4 + text.size();

  // The writes below carry no bounds checks and must fill exactly `size` bytes, so a piece added
  // to one has to be added to the other.
  crypto::SecretBytes aad(size);
  std::uint8_t* out = std::copy(kAadTag.begin(), kAadTag.end(), aad.data());
  *out++ = kSealedFormatVersion;
  *out++ = kSealedAlgorithmXChaCha20Poly1305;
  for (const auto text : texts) out = put_u32_framed_text(out, text);
  put_u32_be(out, context.key_version);
  return aad;
}

std::expected<SealedPayload, SecurePayloadError> seal_payload(const PayloadKeyring& keyring,
                                                              const PayloadKey& key,
                                                              const SealContext& context,
                                                              crypto::ByteView plaintext) {
  if (auto checked = check_seal_context(keyring.namespace_text(), context); !checked) {
    return std::unexpected(checked.error());
  }
  // This limit also keeps the length field in range: at most 16777216 + 16 bytes are stated, which
  // fits 32 bits.
  if (plaintext.size() > kMaxSealedPlaintextBytes) {
    return std::unexpected(SecurePayloadError::PayloadTooLarge);
  }
  if (auto matches = check_key_matches(keyring, key, context); !matches) {
    return std::unexpected(matches.error());
  }

  // Allocated once with its final size; the cipher writes straight into it.
  SealedPayload envelope(kSealedHeaderBytes + plaintext.size() + crypto::kXChaChaTagBytes);
  // The nonce is generated in its final place in the header and handed to the cipher from there,
  // so the stored nonce is the one used. It must be new for each seal, as XChaCha20-Poly1305 loses
  // its protection when a nonce repeats under one key.
  const std::span<std::uint8_t> nonce(envelope.data() + kSealedNonceOffset,
                                      crypto::kXChaChaNonceBytes);
  if (!crypto::random_bytes(nonce)) return std::unexpected(SecurePayloadError::EncryptionFailed);

  const crypto::SecretBytes aad = build_seal_aad(keyring.namespace_text(), context);
  // Everything after the header: room for the ciphertext and its tag. A 100-byte plaintext gives
  // 116 bytes here and an envelope of 158; an empty one gives 16 and 58.
  const std::span<std::uint8_t> sealed(envelope.data() + kSealedHeaderBytes,
                                       envelope.size() - kSealedHeaderBytes);
  if (!crypto::xchacha_seal_into(sealed, plaintext, aad.view(), nonce, key.bytes())) {
    return std::unexpected(SecurePayloadError::EncryptionFailed);
  }

  // The rest of the header is filled in once the cipher has succeeded. Format version, algorithm
  // and key version are the same values that went into the associated data, so the tag covers them
  // as well.
  std::copy(kSealedMagic.begin(), kSealedMagic.end(), envelope.begin());
  envelope[kSealedFormatVersionOffset] = kSealedFormatVersion;
  envelope[kSealedAlgorithmOffset] = kSealedAlgorithmXChaCha20Poly1305;
  put_u32_be(envelope.data() + kSealedKeyVersionOffset, context.key_version);
  put_u32_be(envelope.data() + kSealedLengthOffset, static_cast<std::uint32_t>(sealed.size()));
  return envelope;
}

std::expected<crypto::SecretBytes, SecurePayloadError> open_sealed_payload(
    const PayloadKeyring& keyring, const PayloadKey& key, const SealContext& context,
    crypto::ByteView envelope) {
  if (auto checked = check_seal_context(keyring.namespace_text(), context); !checked) {
    return std::unexpected(checked.error());
  }
  // The order of the checks fixes which kind a damaged envelope reports.
  if (envelope.size() < kSealedHeaderBytes || envelope.size() > kMaxSealedEnvelopeBytes) {
    return std::unexpected(SecurePayloadError::MalformedEnvelope);
  }
  // The size check above makes this and the header read stay within the envelope.
  if (!has_magic(envelope)) return std::unexpected(SecurePayloadError::MalformedEnvelope);
  const RawHeader header = read_header(envelope);
  // Checked before the remaining fields, because their meaning depends on the format version.
  if (header.format_version != kSealedFormatVersion) {
    return std::unexpected(SecurePayloadError::UnsupportedVersion);
  }
  if (header.algorithm != kSealedAlgorithmXChaCha20Poly1305) {
    return std::unexpected(SecurePayloadError::UnsupportedAlgorithm);
  }
  if (header.key_version == 0) return std::unexpected(SecurePayloadError::MalformedEnvelope);
  // The stated length must account for the whole envelope, so a cut-off value and one with
  // trailing bytes both fail. An envelope of 158 bytes has to state 116.
  if (header.ciphertext_bytes < kMinSealedCiphertextBytes ||
      header.ciphertext_bytes > kMaxSealedCiphertextBytes ||
      envelope.size() != kSealedHeaderBytes + header.ciphertext_bytes) {
    return std::unexpected(SecurePayloadError::MalformedEnvelope);
  }
  // A key version other than the context's is reported like a failed tag, before the key id is
  // compared or anything is decrypted.
  if (header.key_version != context.key_version) {
    return std::unexpected(SecurePayloadError::AuthenticationFailed);
  }
  if (auto matches = check_key_matches(keyring, key, context); !matches) {
    return std::unexpected(matches.error());
  }

  // Rebuilt from the caller's context, never taken from the envelope; a value moved to another row
  // therefore yields different bytes here and the tag fails.
  const crypto::SecretBytes aad = build_seal_aad(keyring.namespace_text(), context);
  auto plaintext = crypto::xchacha_open(envelope.subspan(kSealedHeaderBytes), aad.view(),
                                        envelope.subspan(kSealedNonceOffset, crypto::kXChaChaNonceBytes),
                                        key.bytes());
  if (!plaintext) {
    // Only a failed tag says something about the envelope or its context; other cipher errors are
    // reported as EncryptionFailed, although this is the opening side.
    return std::unexpected(plaintext.error() == crypto::CryptoError::AuthenticationFailed
                               ? SecurePayloadError::AuthenticationFailed
                               : SecurePayloadError::EncryptionFailed);
  }
  // Cannot happen with the length checks above; kept so that no caller ever
  // receives more than the limit. The buffer wipes itself as it is dropped.
  if (plaintext->size() > kMaxSealedPlaintextBytes) {
    return std::unexpected(SecurePayloadError::MalformedEnvelope);
  }
  // The cipher's result has another error type, so the buffer is moved out of it into the one
  // returned here.
  return std::move(*plaintext);
}

// Looks at the header only, so success does not mean that the envelope will open; that takes the
// key and the tag check in open_sealed_payload.
std::expected<std::optional<SealedColumn>, SecurePayloadError> parse_sealed_header(
    bool column_may_be_sealed, std::optional<SealedColumn> column, std::size_t max_total_bytes) noexcept {
  if (!column) return std::optional<SealedColumn>();
  const crypto::ByteView envelope = column->envelope;
  // One kind for every refusal, where open_sealed_payload tells version and algorithm problems
  // apart.
  const auto malformed = std::unexpected(SecurePayloadError::MalformedEnvelope);
  if (!column_may_be_sealed || column->key_version == 0) return malformed;
  // The lower bound of 58 bytes also makes the unchecked header reads below stay in range.
  if (envelope.size() < kMinSealedEnvelopeBytes || envelope.size() > max_total_bytes) return malformed;
  if (!has_magic(envelope)) return malformed;
  const RawHeader header = read_header(envelope);
  // The exact-size test also caps the stated length: it must equal the total minus 42, and the
  // total is already limited by `max_total_bytes`.
  if (header.format_version != kSealedFormatVersion ||
      header.algorithm != kSealedAlgorithmXChaCha20Poly1305 ||
      header.key_version != column->key_version ||
      header.ciphertext_bytes < kMinSealedCiphertextBytes ||
      envelope.size() != kSealedHeaderBytes + std::size_t{header.ciphertext_bytes}) {
    return malformed;
  }
  // The view still points at the caller's bytes, which must outlive it.
  return column;
}

}  // namespace qv::storage
