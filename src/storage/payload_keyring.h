#pragma once
// Payload keys: one 32-byte key per account and key version, kept in the
// credential store (never in a database), and the process-wide keyring that
// holds the store and serializes key creation and deletion.
//
// A read of the store has three outcomes: the key, "no entry", or a failure.
// A failure is never read as "no entry": a new key after a failed read would
// make everything sealed under the old key unreadable.
//
// Thread-safety: everything may be called from any thread. Loading takes no
// lock; create_payload_key and delete_payload_key hold the keyring's lock
// around their store calls, which are short blocking calls.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto.h"
#include "storage/sealed_payload.h"

namespace qv::platform {
class CredentialStore;
}

namespace qv::storage {

inline constexpr std::size_t kPayloadKeyBytes = crypto::kXChaChaKeyBytes;

// The credential-store service under which payload keys are kept; the user
// name of an entry is the key id.
inline constexpr std::string_view kPayloadKeyService = "com.quorvane.desktop.sync-payload";

// An account's key: its id and its 32 bytes. Move-only; the bytes are wiped
// when the key (or a deliberate clone) is dropped.
class PayloadKey {
 public:
  // InvalidKeyMaterial unless `bytes` holds exactly kPayloadKeyBytes bytes;
  // refused bytes are wiped as they are dropped.
  static std::expected<PayloadKey, SecurePayloadError> from_bytes(std::string id,
                                                                  crypto::SecretBytes bytes);

  PayloadKey(PayloadKey&&) noexcept = default;
  PayloadKey& operator=(PayloadKey&&) noexcept = default;
  PayloadKey(const PayloadKey&) = delete;
  PayloadKey& operator=(const PayloadKey&) = delete;

  PayloadKey clone() const;

  const std::string& id() const noexcept { return id_; }
  crypto::ByteView bytes() const noexcept { return bytes_.view(); }

 private:
  PayloadKey(std::string id, crypto::SecretBytes bytes) noexcept
      : id_(std::move(id)), bytes_(std::move(bytes)) {}

  std::string id_;
  crypto::SecretBytes bytes_;
};

// Where payload keys are kept. Implementations are called from any thread.
class PayloadKeyStore {
 public:
  virtual ~PayloadKeyStore() = default;
  // The entry's bytes as stored (any length), or none when there is no entry.
  virtual std::expected<std::optional<crypto::SecretBytes>, SecurePayloadError> load(
      std::string_view key_id) = 0;
  // Overwrites an existing entry.
  virtual std::expected<void, SecurePayloadError> store(std::string_view key_id,
                                                        crypto::ByteView bytes) = 0;
  // A missing entry counts as success.
  virtual std::expected<void, SecurePayloadError> remove(std::string_view key_id) = 0;
};

// Keys as credential-store entries: service kPayloadKeyService, user name the
// key id, the secret the raw key bytes. Every store failure, of whatever
// kind, is KeyStoreUnavailable; only a missing entry reads as none.
class CredentialPayloadKeyStore final : public PayloadKeyStore {
 public:
  explicit CredentialPayloadKeyStore(std::shared_ptr<platform::CredentialStore> credentials);

  std::expected<std::optional<crypto::SecretBytes>, SecurePayloadError> load(
      std::string_view key_id) override;
  std::expected<void, SecurePayloadError> store(std::string_view key_id,
                                                crypto::ByteView bytes) override;
  std::expected<void, SecurePayloadError> remove(std::string_view key_id) override;

 private:
  std::shared_ptr<platform::CredentialStore> credentials_;
};

// One per process, built at start-up and shared by every command.
class PayloadKeyring {
 public:
  // InvalidContext when the namespace fails the seal-context text check
  // (at most kMaxSealNamespaceBytes bytes): the sync client cannot be built.
  static std::expected<std::unique_ptr<PayloadKeyring>, SecurePayloadError> create(
      std::string namespace_text, std::unique_ptr<PayloadKeyStore> key_store);

  PayloadKeyring(const PayloadKeyring&) = delete;
  PayloadKeyring& operator=(const PayloadKeyring&) = delete;

  const std::string& namespace_text() const noexcept { return namespace_; }
  // The store is shared state outside the keyring, hence usable through a
  // const keyring.
  PayloadKeyStore& key_store() const noexcept { return *store_; }

 private:
  PayloadKeyring(std::string namespace_text, std::unique_ptr<PayloadKeyStore> key_store) noexcept
      : namespace_(std::move(namespace_text)), store_(std::move(key_store)) {}

  friend std::expected<PayloadKey, SecurePayloadError> create_payload_key(
      const PayloadKeyring& keyring, std::string_view account_id);
  friend std::expected<void, SecurePayloadError> delete_payload_key(const PayloadKeyring& keyring,
                                                                    std::string_view account_id);

  const std::string namespace_;
  const std::unique_ptr<PayloadKeyStore> store_;
  // Held by key creation and deletion, so two commands of one account never
  // create two keys and a deletion never interleaves with a creation.
  mutable std::mutex key_change_mutex_;
};

// "payload-v{version}-" and the unpadded base64url SHA-256 of, concatenated
// with no length prefixes: "quorvane.desktop.sync-payload.key-account.v1",
// the namespace, the account id, and the version as a 32-bit big-endian
// number. 54 characters for version 1. InvalidContext when the account id
// fails the text check (at most kMaxSealAccountIdBytes) or the version is 0.
std::expected<std::string, SecurePayloadError> payload_key_id(const PayloadKeyring& keyring,
                                                              std::string_view account_id,
                                                              std::uint32_t key_version);

// The store's entry for `key_id`: none stays none, exactly 32 bytes become a
// key with that id, any other length is InvalidKeyMaterial.
std::expected<std::optional<PayloadKey>, SecurePayloadError> load_payload_key_by_id(
    PayloadKeyStore& key_store, std::string_view key_id);

// The account's version-1 key, or none when the store has no entry for it.
std::expected<std::optional<PayloadKey>, SecurePayloadError> load_payload_key(
    const PayloadKeyring& keyring, std::string_view account_id);

// Makes the account's version-1 key unless one exists. Under the keyring's
// lock the store is read again: a key found there (made by another caller in
// the meantime) is returned as is. Only when that read succeeds and finds no
// entry are 32 random bytes stored; the key returned is the one read back.
// A read failure is returned and nothing is created. A key missing after it
// was stored is KeyStoreUnavailable.
//
// Whether a key may be created at all (no sealed data of the account exists)
// is the caller's decision, made before calling.
std::expected<PayloadKey, SecurePayloadError> create_payload_key(const PayloadKeyring& keyring,
                                                                 std::string_view account_id);

// Removes the account's version-1 key under the keyring's lock; a missing
// entry is success.
std::expected<void, SecurePayloadError> delete_payload_key(const PayloadKeyring& keyring,
                                                           std::string_view account_id);

}  // namespace qv::storage
