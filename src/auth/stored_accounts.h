#pragma once
// Signed-in accounts as they survive restarts: one account index and one
// session per account, kept in the credential store through the chunked
// secret store and nowhere else (never in a database, never in a log).
//
// Entries (secret names of the chunked store):
//   "accounts-v2"              the StoredAccountIndex
//   "session-v2-" + 43 chars   one account's StoredSession (session_entry_name)
//   "session-v1"               the older single-session entry; read only to
//                              migrate it, then deleted
//
// Every record carries a credential binding that must equal the runtime
// namespace of the sign-in configuration, so records written under another
// configuration never validate.
//
// Thread-safety: the record functions are pure. StoredAccounts makes blocking
// credential calls and holds no lock; the account service calls it from one
// thread at a time, under its service lock.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_errors.h"
#include "auth/safe_user.h"
#include "auth/secret_text.h"
#include "core/crypto.h"

namespace qv::auth {

class ChunkedCredentialStore;

inline constexpr std::string_view kAccountIndexEntry = "accounts-v2";
inline constexpr std::string_view kLegacySessionEntry = "session-v1";
inline constexpr std::string_view kSessionEntryPrefix = "session-v2-";
inline constexpr std::size_t kMaxStoredAccounts = 20;
inline constexpr std::size_t kMaxStoredRecordBytes = 65536;
inline constexpr std::size_t kMaxAccountIdBytes = 128;
inline constexpr std::size_t kMaxStoredTokenBytes = 16384;
inline constexpr std::uint32_t kStoredRecordSchema = 1;

// "session-v2-" and the SHA-256 of the id's bytes in base64url without
// padding (54 characters in all).
std::string session_entry_name(std::string_view account_id);

// Trims surrounding white space; the rest must be 1 to 128 bytes without
// control characters. NotAuthenticated otherwise.
std::expected<std::string, AuthErrorCode> normalize_account_id(std::string_view id);

struct StoredAccountIndex {
  std::uint32_t schema_version = kStoredRecordSchema;
  std::string credential_binding;
  std::optional<std::string> active_account_id;
  std::vector<std::string> account_ids;  // ascending byte order

  bool operator==(const StoredAccountIndex&) const = default;
};

// One account's session. The tokens wipe themselves when released.
struct StoredSession {
  std::uint32_t schema_version = kStoredRecordSchema;
  std::string credential_binding;
  SecretText access_token;
  std::optional<SecretText> refresh_token;
  std::string token_type;
  std::optional<std::int64_t> expires_at;  // Unix seconds; none: never expires
  std::optional<std::string> scope;        // normalized scope text
  SafeUser user;                           // user.id is the account id

  bool operator==(const StoredSession&) const = default;
};

// Sessions by account id, iterated in ascending byte order of the id.
using SessionMap = std::map<std::string, StoredSession, std::less<>>;

// ---- Record text ----------------------------------------------------------

// Compact JSON with the keys in their fixed order; absent optional members
// are written as null.
std::string serialize_account_index(const StoredAccountIndex& index);
SecretText serialize_stored_session(const StoredSession& session);

// The readers: at most 65,536 bytes of one JSON object; a repeated key
// anywhere fails; unknown keys are ignored. The index reader fails with
// CredentialStore, the session reader with CredentialCorrupt.
std::expected<StoredAccountIndex, AuthErrorCode> parse_account_index(crypto::ByteView bytes);
std::expected<StoredSession, AuthErrorCode> parse_stored_session(crypto::ByteView bytes);

// What load_credential_store hands to the account service.
struct LoadedAccounts {
  SessionMap sessions;
  std::optional<std::string> active_account_id;
};

// The account records over one chunked store, for one configuration.
class StoredAccounts {
 public:
  // `credential_binding` is the configuration's runtime namespace;
  // `required_scope_text` its 22 read scopes, which every stored session
  // must have been granted.
  StoredAccounts(std::shared_ptr<ChunkedCredentialStore> store, std::string credential_binding,
                 std::string required_scope_text);

  const std::string& credential_binding() const noexcept { return binding_; }

  // ---- Credential calls (CredentialStore or CredentialCorrupt on failure)

  std::expected<std::optional<crypto::SecretBytes>, AuthErrorCode> credential_read(
      std::string_view entry);
  // A secret above 65,536 bytes is refused with CredentialStore without
  // calling the store.
  std::expected<void, AuthErrorCode> credential_write(std::string_view entry, crypto::ByteView secret);
  std::expected<void, AuthErrorCode> credential_delete(std::string_view entry);

  // ---- Records

  // Schema 1, this binding, the ids of `sessions` in ascending order and
  // `active_account_id` as given.
  StoredAccountIndex build_account_index(const SessionMap& sessions,
                                         std::optional<std::string> active_account_id) const;
  // Schema 1, this binding, at most 20 ids, none twice, each passing
  // normalize_account_id, and the active id (when present) among them.
  // CredentialStore otherwise.
  std::expected<void, AuthErrorCode> validate_account_index(const StoredAccountIndex& index) const;
  // Validates, then writes "accounts-v2"; nothing is written when invalid.
  std::expected<void, AuthErrorCode> save_account_index(const StoredAccountIndex& index);
  // Writes the session to session_entry_name(account_id).
  std::expected<void, AuthErrorCode> write_session(std::string_view account_id,
                                                   const StoredSession& session);

  // Schema 1, this binding, tokens of 1 to 16,384 bytes (the refresh token
  // may be absent), token type "bearer" in any case, a user id of 1 to 128
  // bytes without control characters, and a valid scope text covering every
  // required read scope. Configuration when the required scope text itself
  // does not parse; CredentialStore for every other failure.
  std::expected<void, AuthErrorCode> validate_stored_session(const StoredSession& session) const;
  // The same, and the user id must pass normalize_account_id.
  std::expected<void, AuthErrorCode> validate_legacy_session(const StoredSession& session) const;

  // Loads the index and every listed session, repairing on the way: a
  // listed session that is missing, damaged, invalid or filed under another
  // id is deleted and its account dropped; without an index, a valid older
  // single session is migrated; an active id that is not loaded is replaced
  // by the smallest loaded id; the index is rewritten when anything
  // changed. An index that does not read or validate fails the load with
  // CredentialStore and deletes nothing. Deletions made before a failure
  // stay done.
  std::expected<LoadedAccounts, AuthErrorCode> load_credential_store();

 private:
  std::shared_ptr<ChunkedCredentialStore> store_;
  std::string binding_;
  std::string required_scope_text_;
};

}  // namespace qv::auth
