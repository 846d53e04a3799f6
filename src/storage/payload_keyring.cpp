/*
 * Turns a namespace, an account id and a key version into a fixed key id, then loads, creates or
 * deletes the secret stored under that id. Every operation on an account derives the id first and
 * passes it to the key store behind the keyring, where raw bytes become a key only after a length
 * check. Creation and deletion share the keyring's mutex, and creation keeps it from its second
 * read to its final read-back. Errors pass up unchanged, so a failed read stays distinct from a
 * missing entry all the way to the caller.
 */
#include "storage/payload_keyring.h"

#include <algorithm>
#include <initializer_list>
#include <system_error>
#include <utility>

#include "platform/credential_store.h"

namespace qv::storage {

namespace {

// Hashed into every key id. Changing one character changes all ids, and keys already stored would
// then read as missing.
constexpr std::string_view kKeyIdTag = "quorvane.desktop.sync-payload.key-account.v1";

// The key id's digest input: its pieces concatenated with no length prefix
// at all (unlike the associated data and the namespace digests).
crypto::SecretBytes key_id_digest_input(std::string_view namespace_text, std::string_view account_id,
                                        std::uint32_t key_version) {
  // Sized exactly: the pieces plus four version bytes. The copies below advance `out`, which ends
  // on the first of those four.
  crypto::SecretBytes input(kKeyIdTag.size() + namespace_text.size() + account_id.size() + 4);
  std::uint8_t* out = input.data();
  for (const auto piece : {kKeyIdTag, namespace_text, account_id}) {
    out = std::copy(piece.begin(), piece.end(), out);
  }
  // Shifts fix the byte order whatever the machine, so an id is the same everywhere: version 1
  // gives 00 00 00 01, version 258 gives 00 00 01 02.
  out[0] = static_cast<std::uint8_t>(key_version >> 24);
  out[1] = static_cast<std::uint8_t>(key_version >> 16);
  out[2] = static_cast<std::uint8_t>(key_version >> 8);
  out[3] = static_cast<std::uint8_t>(key_version);
  return input;
}

// Takes the keyring's lock; a lock the system refuses counts as an
// unavailable key store.
std::expected<std::unique_lock<std::mutex>, SecurePayloadError> lock_key_changes(std::mutex& mutex) {
  // Deferred so that locking happens inside the try block while the lock object outlives it.
  // Returning it moves ownership out, and the mutex stays held for as long as the caller keeps the
  // result. The mutex is not recursive, so a caller must not already hold it.
  std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
  try {
    lock.lock();
  } catch (const std::system_error&) {
    return std::unexpected(SecurePayloadError::KeyStoreUnavailable);
  }
  return lock;
}

}  // namespace

// ---- PayloadKey -------------------------------------------------------------

std::expected<PayloadKey, SecurePayloadError> PayloadKey::from_bytes(std::string id,
                                                                     crypto::SecretBytes bytes) {
  // The constructor is private and clone() copies bytes that passed here, so code that receives a
  // fresh key need not check its length again.
  if (bytes.size() != kPayloadKeyBytes) return std::unexpected(SecurePayloadError::InvalidKeyMaterial);
  return PayloadKey(std::move(id), std::move(bytes));
}

PayloadKey PayloadKey::clone() const { return PayloadKey(id_, bytes_.clone()); }

// ---- CredentialPayloadKeyStore ---------------------------------------------

CredentialPayloadKeyStore::CredentialPayloadKeyStore(
    std::shared_ptr<platform::CredentialStore> credentials)
    : credentials_(std::move(credentials)) {}

// Two layers: the outer result carries a failure, the inner optional a missing entry. The length
// is not checked here; load_payload_key_by_id leaves that to PayloadKey::from_bytes.
std::expected<std::optional<crypto::SecretBytes>, SecurePayloadError> CredentialPayloadKeyStore::load(
    std::string_view key_id) {
  // The constructor accepts a null pointer, so each operation tests for it and reports the store
  // as unavailable.
  if (!credentials_) return std::unexpected(SecurePayloadError::KeyStoreUnavailable);
  auto read = credentials_->read(kPayloadKeyService, key_id);
  if (!read) return std::unexpected(SecurePayloadError::KeyStoreUnavailable);
  return std::move(*read);
}

std::expected<void, SecurePayloadError> CredentialPayloadKeyStore::store(std::string_view key_id,
                                                                         crypto::ByteView bytes) {
  if (!credentials_) return std::unexpected(SecurePayloadError::KeyStoreUnavailable);
  if (!credentials_->write(kPayloadKeyService, key_id, bytes)) {
    return std::unexpected(SecurePayloadError::KeyStoreUnavailable);
  }
  return {};
}

std::expected<void, SecurePayloadError> CredentialPayloadKeyStore::remove(std::string_view key_id) {
  if (!credentials_) return std::unexpected(SecurePayloadError::KeyStoreUnavailable);
  if (!credentials_->remove(kPayloadKeyService, key_id)) {
    return std::unexpected(SecurePayloadError::KeyStoreUnavailable);
  }
  return {};
}

// ---- PayloadKeyring ----------------------------------------------------------

std::expected<std::unique_ptr<PayloadKeyring>, SecurePayloadError> PayloadKeyring::create(
    std::string namespace_text, std::unique_ptr<PayloadKeyStore> key_store) {
  // A null store is refused with the same error as a bad namespace. This is what lets key_store()
  // dereference its pointer without a test.
  if (!is_valid_seal_context_text(namespace_text, kMaxSealNamespaceBytes) || !key_store) {
    return std::unexpected(SecurePayloadError::InvalidContext);
  }
  // std::make_unique cannot reach the private constructor, hence the plain new, owned at once.
  return std::unique_ptr<PayloadKeyring>(
      new PayloadKeyring(std::move(namespace_text), std::move(key_store)));
}

// ---- Key ids and key life cycle ----------------------------------------------

std::expected<std::string, SecurePayloadError> payload_key_id(const PayloadKeyring& keyring,
                                                              std::string_view account_id,
                                                              std::uint32_t key_version) {
  // Only the account id and version are checked; the namespace passed its check in create() and is
  // const since.
  if (key_version == 0 || !is_valid_seal_context_text(account_id, kMaxSealAccountIdBytes)) {
    return std::unexpected(SecurePayloadError::InvalidContext);
  }
  const crypto::SecretBytes input =
      key_id_digest_input(keyring.namespace_text(), account_id, key_version);
  const auto digest = crypto::sha256(input.view());
  // Only a broken crypto library gets here.
  if (!digest) return std::unexpected(SecurePayloadError::EncryptionFailed);
  // The version appears in clear as well as in the digest. For version 1 the prefix takes 11
  // characters and the 32 digest bytes take 43, giving 54; version 10 gives 55.
  return "payload-v" + std::to_string(key_version) + "-" +
         crypto::base64_encode(*digest, crypto::Base64Variant::UrlNoPadding);
}

std::expected<std::optional<PayloadKey>, SecurePayloadError> load_payload_key_by_id(
    PayloadKeyStore& key_store, std::string_view key_id) {
  auto loaded = key_store.load(key_id);
  if (!loaded) return std::unexpected(loaded.error());
  // Success with nothing inside: callers must test the result first and the optional second.
  if (!*loaded) return std::optional<PayloadKey>();
  auto key = PayloadKey::from_bytes(std::string(key_id), std::move(**loaded));
  if (!key) return std::unexpected(key.error());
  return std::optional<PayloadKey>(std::move(*key));
}

std::expected<std::optional<PayloadKey>, SecurePayloadError> load_payload_key(
    const PayloadKeyring& keyring, std::string_view account_id) {
  auto key_id = payload_key_id(keyring, account_id, kPayloadKeyVersion);
  if (!key_id) return std::unexpected(key_id.error());
  return load_payload_key_by_id(keyring.key_store(), *key_id);
}

std::expected<PayloadKey, SecurePayloadError> create_payload_key(const PayloadKeyring& keyring,
                                                                 std::string_view account_id) {
  // Derived before locking, since it depends only on the arguments and the constant namespace; an
  // invalid account id fails without waiting for the mutex.
  auto key_id = payload_key_id(keyring, account_id, kPayloadKeyVersion);
  if (!key_id) return std::unexpected(key_id.error());

  // Held until the function returns, so the check, the write and the read-back form one step for
  // other creators and deleters on this keyring.
  auto lock = lock_key_changes(keyring.key_change_mutex_);
  if (!lock) return std::unexpected(lock.error());

  // Read again under the lock: another caller may have made the key since the
  // caller's own read. A failed read ends here; it never leads to a new key.
  auto existing = load_payload_key_by_id(keyring.key_store(), *key_id);
  // An entry of the wrong length also ends here, as InvalidKeyMaterial, and is left in place
  // instead of being overwritten.
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return std::move(**existing);

  {
    crypto::SecretBytes fresh(kPayloadKeyBytes);  // wiped at the end of this block
    // Filled before the store is touched, so a failure of the random source leaves no entry
    // behind.
    if (!crypto::random_bytes(fresh.span())) {
      return std::unexpected(SecurePayloadError::EncryptionFailed);
    }
    if (auto stored = keyring.key_store().store(*key_id, fresh.view()); !stored) {
      return std::unexpected(stored.error());
    }
  }

  // Hand back what the store holds, so the caller seals with the key that a
  // later load will find.
  auto read_back = load_payload_key_by_id(keyring.key_store(), *key_id);
  // A failure from here on does not undo the write. A later call finds the stored entry in its
  // first read and returns that key.
  if (!read_back) return std::unexpected(read_back.error());
  if (!*read_back) return std::unexpected(SecurePayloadError::KeyStoreUnavailable);
  return std::move(**read_back);
}

std::expected<void, SecurePayloadError> delete_payload_key(const PayloadKeyring& keyring,
                                                           std::string_view account_id) {
  auto key_id = payload_key_id(keyring, account_id, kPayloadKeyVersion);
  if (!key_id) return std::unexpected(key_id.error());
  auto lock = lock_key_changes(keyring.key_change_mutex_);
  if (!lock) return std::unexpected(lock.error());
  // Only the stored entry goes; PayloadKey objects loaded earlier own their bytes and keep
  // working.
  return keyring.key_store().remove(*key_id);
}

}  // namespace qv::storage
