#pragma once
// Secrets of up to 64 KiB in a credential store whose entries hold at most
// 2,560 bytes.
//
// A secret N is kept as one *generation* of up to 32 chunk entries of at
// most 2,048 bytes each, plus a small text *manifest* in the primary entry
// that names the current generation (and older, retired generations whose
// chunks still have to be deleted). A change never touches the chunks the
// manifest names: a write puts the new bytes under a fresh random
// generation, reads them back, and only then replaces the manifest, which is
// one entry write. Before it starts, every change records a *journal* entry;
// the next operation on the same secret first finishes or undoes whatever an
// interrupted change left behind. So after an interruption at any store call
// a reader sees the old value or the new one, never a mix, and a deleted
// secret stays deleted.
//
// Entry names, for a secret name N and the namespace S:
//   primary  N-S
//   journal  N-journal-S
//   chunk i  N-chunk-G-ii-S   (G the generation, ii two decimal digits)
// Each name without its "-S" (the base name) must be 1 to 240 ASCII letters,
// digits, '_' or '-'. The namespace ties entries to one sign-in
// configuration: builds configured differently never see each other's
// entries.
//
// Failures: CredentialStore for anything the store refuses and any limit
// exceeded; CredentialCorrupt for stored data that does not check out.
//
// Thread-safety: the class holds no state besides its two fields and takes
// no lock. Every call blocks on the credential store; callers must not run
// two operations on the same secret name at once (the account service runs
// them one at a time under its service lock). Nothing guards against
// another process writing the same entries.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_errors.h"
#include "auth/secret_text.h"
#include "core/crypto.h"

namespace qv::platform {
class CredentialStore;
}

namespace qv::auth {

// The credential-store service under which the sign-in secrets live.
inline constexpr std::string_view kAuthCredentialService = "com.quorvane.desktop.auth";

inline constexpr std::size_t kMaxSecretBytes = 65536;
inline constexpr std::size_t kSecretChunkBytes = 2048;
inline constexpr std::size_t kMaxSecretChunks = 32;
inline constexpr std::size_t kMaxRetiredChunkSets = 4;
inline constexpr std::size_t kMaxEntryBaseNameChars = 240;
// A manifest or journal text, prefix included, in UTF-16 code units.
inline constexpr std::size_t kMaxChunkRecordTextUnits = 1000;
inline constexpr std::size_t kChunkGenerationChars = 16;
inline constexpr std::size_t kChunkDigestChars = 43;

inline constexpr std::string_view kChunkManifestPrefix = "quorvane-secure-chunks-v1:";
inline constexpr std::string_view kChunkJournalPrefix = "quorvane-secure-journal-v1:";

// ---- Raw entries ---------------------------------------------------------

// One credential per call under one service. Text entries (manifests,
// journals, legacy values) are kept as UTF-16 little-endian code units
// without a terminator, as the desktop credential managers store text, so a
// text entry holds at most 1,280 code units; chunk entries hold raw bytes.
// Every failure of the store, and a text blob that is not valid UTF-16 (odd
// length, unpaired surrogate), is CredentialStore. A missing entry reads as
// none; deleting a missing entry succeeds.
class CredentialEntryBackend {
 public:
  CredentialEntryBackend(std::shared_ptr<platform::CredentialStore> store,
                         std::string service = std::string(kAuthCredentialService));

  std::expected<std::optional<SecretText>, AuthErrorCode> read_text_entry(std::string_view entry);
  std::expected<std::optional<crypto::SecretBytes>, AuthErrorCode> read_bytes_entry(
      std::string_view entry);
  // `text` must be valid UTF-8 (CredentialStore otherwise).
  std::expected<void, AuthErrorCode> write_text_entry(std::string_view entry, std::string_view text);
  std::expected<void, AuthErrorCode> write_bytes_entry(std::string_view entry, crypto::ByteView bytes);
  std::expected<void, AuthErrorCode> delete_entry(std::string_view entry);

 private:
  std::shared_ptr<platform::CredentialStore> store_;
  std::string service_;
};

// ---- Stored records ------------------------------------------------------

// One generation of a secret.
struct ChunkSet {
  std::string generation;  // 16 characters: base64url of 12 random bytes
  std::uint16_t chunk_count = 0;  // ceil(byte_length / 2048), 1..32
  std::uint32_t byte_length = 0;  // 1..65536
  std::string sha256;  // 43 characters: base64url of the secret's SHA-256

  bool operator==(const ChunkSet&) const = default;
};

// The content of a primary entry.
struct ChunkManifest {
  std::uint8_t schema_version = 1;
  ChunkSet current;
  std::vector<ChunkSet> retired;  // at most 4; their chunks are still to be deleted

  bool operator==(const ChunkManifest&) const = default;
};

// The content of a journal entry.
struct ChunkJournal {
  enum class Operation : std::uint8_t {
    Save,    // `sets` holds the one pending generation of a write under way
    Delete,  // `sets` holds the current generation, then the retired ones
  };
  Operation operation = Operation::Save;
  std::vector<ChunkSet> sets;

  bool operator==(const ChunkJournal&) const = default;
};

// CredentialCorrupt on any breach of the rules above (generation and digest
// alphabet and length, count matching length, at most 4 retired sets, 1 to
// 5 delete sets, every generation distinct, schema 1).
std::expected<void, AuthErrorCode> validate_chunk_set(const ChunkSet& set);
std::expected<void, AuthErrorCode> validate_chunk_manifest(const ChunkManifest& manifest);
std::expected<void, AuthErrorCode> validate_chunk_journal(const ChunkJournal& journal);

// The stored texts: prefix, then compact JSON with the keys in their fixed
// order ("retired" only when not empty). CredentialStore when the text
// would exceed kMaxChunkRecordTextUnits.
std::expected<std::string, AuthErrorCode> serialize_chunk_manifest(const ChunkManifest& manifest);
std::expected<std::string, AuthErrorCode> serialize_chunk_journal(const ChunkJournal& journal);

// What a primary entry holds.
struct PrimaryEntry {
  enum class Kind : std::uint8_t {
    Absent,    // no entry
    Legacy,    // a plain secret stored whole, without the manifest prefix
    Manifest,  // `manifest` is set
  };
  Kind kind = Kind::Absent;
  ChunkManifest manifest;
};

// Parses and validates a primary text; CredentialCorrupt when it carries
// the manifest prefix but does not check out.
std::expected<PrimaryEntry, AuthErrorCode> parse_chunk_manifest(const std::optional<SecretText>& text);
// Prefix, JSON and rules; CredentialCorrupt on any failure.
std::expected<ChunkJournal, AuthErrorCode> parse_chunk_journal(std::string_view text);

// ---- Names ---------------------------------------------------------------

// CredentialStore when the base name breaks the rule.
std::expected<std::string, AuthErrorCode> namespaced_entry_name(std::string_view base_name,
                                                                std::string_view name_space);
std::expected<std::string, AuthErrorCode> journal_entry_name(std::string_view secret_name,
                                                             std::string_view name_space);
std::expected<std::string, AuthErrorCode> chunk_entry_name(std::string_view secret_name,
                                                           std::string_view generation,
                                                           std::size_t index,
                                                           std::string_view name_space);

// ---- The store -----------------------------------------------------------

// What an operation's first step found and resolved.
enum class RecoveryOutcome : std::uint8_t {
  NothingPending,
  SaveComplete,    // an interrupted write had replaced the manifest: kept
  SaveRolledBack,  // an interrupted write had not: its chunks were deleted
  DeleteCompleted,
};

class ChunkedCredentialStore {
 public:
  // `name_space` is appended to every entry name without a check: the
  // configuration's runtime namespace, or "unconfigured".
  ChunkedCredentialStore(std::string name_space, std::shared_ptr<platform::CredentialStore> store);

  ChunkedCredentialStore(const ChunkedCredentialStore&) = delete;
  ChunkedCredentialStore& operator=(const ChunkedCredentialStore&) = delete;

  const std::string& name_space() const noexcept { return name_space_; }

  // The secret's bytes, or none when it is not stored.
  std::expected<std::optional<crypto::SecretBytes>, AuthErrorCode> read_secret(std::string_view name);
  // Stores a new value of 1 to 65,536 bytes (CredentialStore otherwise,
  // nothing touched).
  std::expected<void, AuthErrorCode> write_secret(std::string_view name, crypto::ByteView bytes);
  // Removes the value and every trace of it. Also removes a damaged primary
  // entry or journal, so deleting is always possible while the store works.
  std::expected<void, AuthErrorCode> delete_secret(std::string_view name);

 private:
  struct Names;

  std::expected<RecoveryOutcome, AuthErrorCode> recover_pending_operation(
      const Names& names, const std::optional<SecretText>& primary_text);
  std::expected<void, AuthErrorCode> write_chunks(const Names& names, const ChunkSet& set,
                                                  crypto::ByteView bytes);
  std::expected<crypto::SecretBytes, AuthErrorCode> read_chunks(const Names& names,
                                                                const ChunkSet& set);
  std::expected<void, AuthErrorCode> delete_chunk_set(const Names& names, const ChunkSet& set);
  std::vector<ChunkSet> prune_retired_sets(const Names& names, const std::vector<ChunkSet>& sets);
  std::expected<void, AuthErrorCode> write_manifest(const Names& names, const ChunkManifest& manifest);

  std::string name_space_;
  CredentialEntryBackend backend_;
};

}  // namespace qv::auth
