/*
 * Splits a secret into numbered byte chunks kept as separate credential-store entries, with a JSON
 * manifest in the primary entry naming the chunk set that is current. A save writes a journal,
 * then the chunks, reads them back and only then replaces the manifest, which is the step that
 * makes the new value the current one. A delete also journals its chunk sets before removing them.
 * Reading, writing and deleting each begin by settling a journal left by an earlier call, so a
 * journal must be stored before the work it describes and removed after it.
 */
#include "auth/chunked_credential_store.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <set>
#include <utility>

#include "core/expected.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/credential_store.h"

namespace qv::auth {
namespace {

using Error = AuthErrorCode;

// The two errors mean different things to callers: CredentialStore says an operation could not be
// carried out, CredentialCorrupt that stored data breaks a rule. delete_secret drops an
// unresolvable journal only for the second, so swapping them changes what gets deleted.
std::unexpected<Error> store_failure() { return std::unexpected(Error::CredentialStore); }
std::unexpected<Error> corrupt() { return std::unexpected(Error::CredentialCorrupt); }

// Overwrites a buffer's contents when the scope ends, whichever way it ends.
template <class Buffer>
class WipeOnExit {
 public:
  explicit WipeOnExit(Buffer& buffer) noexcept : buffer_(buffer) {}
  ~WipeOnExit() { crypto::wipe(buffer_.data(), buffer_.size()); }
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;

 private:
  Buffer& buffer_;
};

// ---- UTF-16 text blobs ----

// Every UTF-8 byte gives at most one UTF-16 code unit, so 2 bytes of output
// per input byte is enough and the buffer never reallocates (which would
// leave an unwiped copy behind).
std::optional<std::vector<std::uint8_t>> encode_utf16le(std::string_view utf8) {
  std::vector<std::uint8_t> out;
  out.reserve(utf8.size() * 2);
  auto put = [&out](char16_t unit) {
    out.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    out.push_back(static_cast<std::uint8_t>(unit >> 8));
  };
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto cp = text::decode_next(utf8, pos);
    if (!cp) {
      // Part of the text may already be in the buffer when a bad sequence turns up, so that part
      // is wiped before the vector is freed.
      crypto::wipe(out.data(), out.size());
      return std::nullopt;
    }
    if (*cp >= 0x10000) {
      // Code points above U+FFFF take a surrogate pair. For U+1F600, v is 0xF600; its upper bits
      // give 0xD800 + 0x3D = 0xD83D and its low ten bits 0xDC00 + 0x200 = 0xDE00.
      const char32_t v = *cp - 0x10000;
      put(static_cast<char16_t>(0xD800 + (v >> 10)));
      put(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      put(static_cast<char16_t>(*cp));
    }
  }
  return out;
}

// One code unit gives at most 3 UTF-8 bytes, and a surrogate pair 4.
std::optional<std::string> decode_utf16le(crypto::ByteView bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 2 * 3);
  auto fail = [&out]() -> std::optional<std::string> {
    crypto::wipe(out);
    return std::nullopt;
  };
  auto put = [&out](char32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char32_t unit = bytes[i] | (static_cast<char32_t>(bytes[i + 1]) << 8);
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return fail();
      const char32_t low = bytes[i + 2] | (static_cast<char32_t>(bytes[i + 3]) << 8);
      if (low < 0xDC00 || low > 0xDFFF) return fail();
      // Undoes the split made by encode_utf16le: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra step of 2 then keeps the loop from meeting the low half again.
      put(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else {
      put(unit);
    }
  }
  return out;
}

// UTF-16 code units of a UTF-8 text; none when it is not valid UTF-8.
std::optional<std::size_t> utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto cp = text::decode_next(utf8, pos);
    if (!cp) return std::nullopt;
    units += *cp >= 0x10000 ? 2 : 1;
  }
  return units;
}

// ---- Names ----

bool is_name_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_valid_base_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > kMaxEntryBaseNameChars) return false;
  for (char c : name) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

bool is_token_text(std::string_view text, std::size_t length) noexcept {
  if (text.size() != length) return false;
  for (char c : text) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// The base name of chunk i: N-chunk-G-ii.
std::string chunk_base_name(std::string_view secret_name, std::string_view generation,
                            std::size_t index) {
  // Secret "session" with generation G and index 3 gives "session-chunk-G-03". Reads and deletes
  // rebuild the same name from the set, so changing this format would orphan chunks already
  // stored.
  std::string base;
  base.reserve(secret_name.size() + generation.size() + 16);
  base.append(secret_name).append("-chunk-").append(generation).push_back('-');
  if (index < 10) base.push_back('0');
  base += std::to_string(index);
  return base;
}

// ---- Record JSON ----

std::size_t chunk_count_for(std::size_t byte_length) noexcept {
  // Rounds up: a length of exactly kSecretChunkBytes gives 1, one byte more gives 2, and 0 gives
  // 0, which validate_chunk_set refuses.
  return (byte_length + kSecretChunkBytes - 1) / kSecretChunkBytes;
}

// Works on the number's text, so nothing is rounded: with max 65535, "65535" is accepted, while
// "65536", "1.0" and "1e3" give none. A number too large for 64 bits fails in from_chars.
std::optional<std::uint64_t> read_unsigned(const json::Value& value, std::uint64_t max) {
  if (!value.is_number()) return std::nullopt;
  const std::string_view digits = value.number_text();
  if (!text::all_ascii_digits(digits)) return std::nullopt;  // no sign, fraction or exponent
  std::uint64_t out = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  if (ec != std::errc() || end != digits.data() + digits.size() || out > max) return std::nullopt;
  return out;
}

// True when every member name of `object` is one of `allowed`.
bool only_keys(const json::Object& object, std::initializer_list<std::string_view> allowed) {
  for (const auto& [name, value] : object) {
    bool known = false;
    for (std::string_view key : allowed) known = known || name == key;
    if (!known) return false;
  }
  return true;
}

// Checks the shape only: exactly four members with the right types. The maxima passed to
// read_unsigned are those of the types cast to, which makes the narrowing casts below lossless;
// limits and the match between count and length are left to validate_chunk_set.
std::optional<ChunkSet> read_chunk_set(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  const json::Object& object = value.as_object();
  if (!only_keys(object, {"generation", "chunk_count", "byte_length", "sha256"})) return std::nullopt;
  const json::Value* generation = object.find("generation");
  const json::Value* chunk_count = object.find("chunk_count");
  const json::Value* byte_length = object.find("byte_length");
  const json::Value* sha256 = object.find("sha256");
  if (!generation || !chunk_count || !byte_length || !sha256) return std::nullopt;
  if (!generation->is_string() || !sha256->is_string()) return std::nullopt;
  const auto count = read_unsigned(*chunk_count, UINT16_MAX);
  const auto length = read_unsigned(*byte_length, UINT32_MAX);
  if (!count || !length) return std::nullopt;
  ChunkSet set;
  set.generation = generation->as_string();
  set.chunk_count = static_cast<std::uint16_t>(*count);
  set.byte_length = static_cast<std::uint32_t>(*length);
  set.sha256 = sha256->as_string();
  return set;
}

std::optional<std::vector<ChunkSet>> read_chunk_sets(const json::Value& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<ChunkSet> sets;
  for (const json::Value& element : value.as_array()) {
    auto set = read_chunk_set(element);
    // One malformed element fails the whole list; skipping it would lose track of chunks that
    // still have to be deleted.
    if (!set) return std::nullopt;
    sets.push_back(std::move(*set));
  }
  return sets;
}

// The object after `prefix`; none when the prefix is missing or the rest is
// not exactly one JSON object without repeated names.
std::optional<json::Value> parse_record_object(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size() || text.substr(0, prefix.size()) != prefix) return std::nullopt;
  json::ParseOptions options;
  options.max_depth = 8;
  options.reject_duplicate_names = true;
  auto parsed = json::parse(text.substr(prefix.size()), options);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

void append_chunk_set(std::string& out, const ChunkSet& set) {
  out += "{\"generation\":";
  json::write_string_literal(set.generation, out);
  out += ",\"chunk_count\":";
  out += std::to_string(set.chunk_count);
  out += ",\"byte_length\":";
  out += std::to_string(set.byte_length);
  out += ",\"sha256\":";
  json::write_string_literal(set.sha256, out);
  out += '}';
}

// The limit is measured in UTF-16 code units because write_text_entry stores text in that form. An
// oversized record is wiped here, as the caller has already handed over its buffer; on success
// wiping becomes the receiver's job.
std::expected<std::string, Error> finish_record_text(std::string&& text) {
  const auto units = utf16_units(text);
  if (!units || *units > kMaxChunkRecordTextUnits) {
    crypto::wipe(text);
    return store_failure();
  }
  return std::move(text);
}

// Room for five sets without reallocating.
constexpr std::size_t kRecordTextReserve = 4096;

// base64url without padding of the SHA-256; none when the library fails.
std::optional<std::string> digest_text(crypto::ByteView bytes) {
  const auto digest = crypto::sha256(bytes);
  if (!digest) return std::nullopt;
  return crypto::base64_encode(*digest, crypto::Base64Variant::UrlNoPadding);
}

}  // namespace

// ---------------------------------------------------------------- backend

CredentialEntryBackend::CredentialEntryBackend(std::shared_ptr<platform::CredentialStore> store,
                                               std::string service)
    : store_(std::move(store)), service_(std::move(service)) {}

// Keeps three results apart: an error when the store fails, an empty optional when the entry does
// not exist, and the decoded text otherwise. A blob that is not well-formed UTF-16 counts as a
// store failure, not as corruption.
std::expected<std::optional<SecretText>, Error> CredentialEntryBackend::read_text_entry(
    std::string_view entry) {
  auto read = store_->read(service_, entry);
  if (!read) return store_failure();
  if (!*read) return std::optional<SecretText>();
  auto decoded = decode_utf16le((*read)->view());
  if (!decoded) return store_failure();
  return std::optional<SecretText>(SecretText(std::move(*decoded)));
}

std::expected<std::optional<crypto::SecretBytes>, Error> CredentialEntryBackend::read_bytes_entry(
    std::string_view entry) {
  auto read = store_->read(service_, entry);
  if (!read) return store_failure();
  return std::move(*read);
}

std::expected<void, Error> CredentialEntryBackend::write_text_entry(std::string_view entry,
                                                                    std::string_view text) {
  auto encoded = encode_utf16le(text);
  if (!encoded) return store_failure();
  WipeOnExit wipe(*encoded);
  if (!store_->write(service_, entry, *encoded)) return store_failure();
  return {};
}

std::expected<void, Error> CredentialEntryBackend::write_bytes_entry(std::string_view entry,
                                                                     crypto::ByteView bytes) {
  if (!store_->write(service_, entry, bytes)) return store_failure();
  return {};
}

std::expected<void, Error> CredentialEntryBackend::delete_entry(std::string_view entry) {
  if (!store_->remove(service_, entry)) return store_failure();
  return {};
}

// ---------------------------------------------------------------- records

std::expected<void, Error> validate_chunk_set(const ChunkSet& set) {
  if (!is_token_text(set.generation, kChunkGenerationChars)) return corrupt();
  if (!is_token_text(set.sha256, kChunkDigestChars)) return corrupt();
  if (set.byte_length < 1 || set.byte_length > kMaxSecretBytes) return corrupt();
  if (set.chunk_count < 1 || set.chunk_count > kMaxSecretChunks) return corrupt();
  // The count follows from the length, so a mismatch means a damaged record. read_chunks relies on
  // it: every chunk then starts before byte_length, and the last one holds at least one byte.
  if (set.chunk_count != chunk_count_for(set.byte_length)) return corrupt();
  return {};
}

namespace {

// Checks each set and that no generation occurs twice. Chunk names depend on the generation, so
// two sets sharing one would share entries, and deleting the retired set would destroy the chunks
// of the current one.
std::expected<void, Error> validate_distinct_sets(const ChunkSet* first,
                                                  const std::vector<ChunkSet>& rest) {
  std::set<std::string_view> generations;
  if (first) {
    if (!validate_chunk_set(*first)) return corrupt();
    generations.insert(first->generation);
  }
  for (const ChunkSet& set : rest) {
    if (!validate_chunk_set(set)) return corrupt();
    if (!generations.insert(set.generation).second) return corrupt();
  }
  return {};
}

}  // namespace

std::expected<void, Error> validate_chunk_manifest(const ChunkManifest& manifest) {
  if (manifest.schema_version != 1) return corrupt();
  if (manifest.retired.size() > kMaxRetiredChunkSets) return corrupt();
  return validate_distinct_sets(&manifest.current, manifest.retired);
}

std::expected<void, Error> validate_chunk_journal(const ChunkJournal& journal) {
  switch (journal.operation) {
    case ChunkJournal::Operation::Save:
      if (journal.sets.size() != 1) return corrupt();
      return validate_chunk_set(journal.sets.front());
    case ChunkJournal::Operation::Delete:
      // One more than the retired limit, because a delete journal lists the current set along with
      // the retired ones.
      if (journal.sets.empty() || journal.sets.size() > kMaxRetiredChunkSets + 1) return corrupt();
      return validate_distinct_sets(nullptr, journal.sets);
  }
  return corrupt();
}

std::expected<std::string, Error> serialize_chunk_manifest(const ChunkManifest& manifest) {
  std::string out;
  out.reserve(kRecordTextReserve);
  out += kChunkManifestPrefix;
  out += "{\"schema_version\":";
  out += std::to_string(manifest.schema_version);
  out += ",\"current\":";
  append_chunk_set(out, manifest.current);
  if (!manifest.retired.empty()) {
    out += ",\"retired\":[";
    for (std::size_t i = 0; i < manifest.retired.size(); ++i) {
      if (i > 0) out += ',';
      append_chunk_set(out, manifest.retired[i]);
    }
    out += ']';
  }
  out += '}';
  return finish_record_text(std::move(out));
}

std::expected<std::string, Error> serialize_chunk_journal(const ChunkJournal& journal) {
  std::string out;
  out.reserve(kRecordTextReserve);
  out += kChunkJournalPrefix;
  if (journal.operation == ChunkJournal::Operation::Save) {
    if (journal.sets.size() != 1) return store_failure();
    out += "{\"operation\":\"save\",\"pending\":";
    append_chunk_set(out, journal.sets.front());
  } else {
    out += "{\"operation\":\"delete\",\"sets\":[";
    for (std::size_t i = 0; i < journal.sets.size(); ++i) {
      if (i > 0) out += ',';
      append_chunk_set(out, journal.sets[i]);
    }
    out += ']';
  }
  out += '}';
  return finish_record_text(std::move(out));
}

// Sorts the primary entry into three kinds: no entry returns the default PrimaryEntry, text
// without the manifest prefix is Legacy, and the rest must be a valid manifest. Once the prefix is
// present, bad content is an error and never falls back to Legacy, or damaged JSON would be handed
// out as the secret.
std::expected<PrimaryEntry, Error> parse_chunk_manifest(const std::optional<SecretText>& text) {
  PrimaryEntry entry;
  if (!text) return entry;
  const std::string_view view = text->view();
  if (view.size() < kChunkManifestPrefix.size() ||
      view.substr(0, kChunkManifestPrefix.size()) != kChunkManifestPrefix) {
    entry.kind = PrimaryEntry::Kind::Legacy;
    return entry;
  }
  const auto object = parse_record_object(view, kChunkManifestPrefix);
  if (!object) return corrupt();
  const json::Object& members = object->as_object();
  if (!only_keys(members, {"schema_version", "current", "retired"})) return corrupt();
  const json::Value* schema = members.find("schema_version");
  const json::Value* current = members.find("current");
  const json::Value* retired = members.find("retired");
  if (!schema || !current) return corrupt();
  const auto version = read_unsigned(*schema, UINT8_MAX);
  auto current_set = read_chunk_set(*current);
  if (!version || !current_set) return corrupt();
  ChunkManifest manifest;
  manifest.schema_version = static_cast<std::uint8_t>(*version);
  manifest.current = std::move(*current_set);
  if (retired) {
    auto sets = read_chunk_sets(*retired);
    if (!sets) return corrupt();
    manifest.retired = std::move(*sets);
  }
  // Parsing has settled the shape only; the schema version, the limits and the distinct
  // generations are checked here, so callers receive only manifests that meet them all.
  if (!validate_chunk_manifest(manifest)) return corrupt();
  entry.kind = PrimaryEntry::Kind::Manifest;
  entry.manifest = std::move(manifest);
  return entry;
}

std::expected<ChunkJournal, Error> parse_chunk_journal(std::string_view text) {
  const auto object = parse_record_object(text, kChunkJournalPrefix);
  if (!object) return corrupt();
  const json::Object& members = object->as_object();
  const json::Value* operation = members.find("operation");
  if (!operation || !operation->is_string()) return corrupt();
  ChunkJournal journal;
  if (operation->as_string() == "save") {
    if (!only_keys(members, {"operation", "pending"})) return corrupt();
    const json::Value* pending = members.find("pending");
    if (!pending) return corrupt();
    auto set = read_chunk_set(*pending);
    if (!set) return corrupt();
    journal.operation = ChunkJournal::Operation::Save;
    journal.sets.push_back(std::move(*set));
  } else if (operation->as_string() == "delete") {
    if (!only_keys(members, {"operation", "sets"})) return corrupt();
    const json::Value* sets = members.find("sets");
    if (!sets) return corrupt();
    auto list = read_chunk_sets(*sets);
    if (!list) return corrupt();
    journal.operation = ChunkJournal::Operation::Delete;
    journal.sets = std::move(*list);
  } else {
    return corrupt();
  }
  if (!validate_chunk_journal(journal)) return corrupt();
  return journal;
}

// ---------------------------------------------------------------- names

std::expected<std::string, Error> namespaced_entry_name(std::string_view base_name,
                                                        std::string_view name_space) {
  if (!is_valid_base_name(base_name)) return store_failure();
  std::string name;
  name.reserve(base_name.size() + 1 + name_space.size());
  name.append(base_name).push_back('-');
  name.append(name_space);
  return name;
}

std::expected<std::string, Error> journal_entry_name(std::string_view secret_name,
                                                     std::string_view name_space) {
  std::string base(secret_name);
  base += "-journal";
  return namespaced_entry_name(base, name_space);
}

std::expected<std::string, Error> chunk_entry_name(std::string_view secret_name,
                                                   std::string_view generation, std::size_t index,
                                                   std::string_view name_space) {
  return namespaced_entry_name(chunk_base_name(secret_name, generation, index), name_space);
}

// ---------------------------------------------------------------- store

struct ChunkedCredentialStore::Names {
  // The name as the caller gave it, kept because chunk names are built from it, whereas the two
  // below are complete entry names with the namespace.
  std::string secret;
  std::string primary;
  std::string journal;
};

namespace {

// Every operation needs the primary and the journal entry, so a name too
// long for either is refused before the store is touched. A write also
// needs chunk names; those are checked before its journal is written, since
// a journal naming chunks that can never be named could never be resolved
// and would lock the secret for good.
template <class Names>
std::expected<Names, Error> make_names(std::string_view secret, std::string_view name_space,
                                       bool needs_chunks) {
  Names names;
  names.secret = std::string(secret);
  auto primary = namespaced_entry_name(secret, name_space);
  auto journal = journal_entry_name(secret, name_space);
  if (!primary || !journal) return store_failure();
  if (needs_chunks &&
      !is_valid_base_name(chunk_base_name(secret, std::string(kChunkGenerationChars, 'A'),
                                          kMaxSecretChunks - 1))) {
    return store_failure();
  }
  names.primary = std::move(*primary);
  names.journal = std::move(*journal);
  return names;
}

// Compares whole sets rather than generations alone, so a set with the same generation but another
// digest or length does not count as held.
bool manifest_holds(const ChunkManifest& manifest, const ChunkSet& set) {
  if (manifest.current == set) return true;
  for (const ChunkSet& retired : manifest.retired) {
    if (retired == set) return true;
  }
  return false;
}

}  // namespace

ChunkedCredentialStore::ChunkedCredentialStore(std::string name_space,
                                               std::shared_ptr<platform::CredentialStore> store)
    : name_space_(std::move(name_space)), backend_(std::move(store)) {}

// Expects bytes to be exactly the data the set was computed from, since count and offsets come
// from it. On a failed write it removes the chunks already stored, ignoring errors, because the
// caller's journal still names the whole set and recovery deletes it again.
std::expected<void, Error> ChunkedCredentialStore::write_chunks(const Names& names,
                                                                const ChunkSet& set,
                                                                crypto::ByteView bytes) {
  std::vector<std::string> written;
  for (std::size_t i = 0; i < set.chunk_count; ++i) {
    auto name = chunk_entry_name(names.secret, set.generation, i, name_space_);
    if (!name) return std::unexpected(name.error());
    const std::size_t offset = i * kSecretChunkBytes;
    const std::size_t length = std::min(kSecretChunkBytes, bytes.size() - offset);
    auto result = backend_.write_bytes_entry(*name, bytes.subspan(offset, length));
    if (!result) {
      for (const std::string& done : written) (void)backend_.delete_entry(done);
      return std::unexpected(result.error());
    }
    written.push_back(std::move(*name));
  }
  return {};
}

// Rebuilds the secret and returns it only after its digest matches. A missing chunk or one of the
// wrong size is corruption, whereas a failed store read keeps its own error.
std::expected<crypto::SecretBytes, Error> ChunkedCredentialStore::read_chunks(const Names& names,
                                                                              const ChunkSet& set) {
  QV_TRY_VOID(validate_chunk_set(set));
  crypto::SecretBytes joined(set.byte_length);
  for (std::size_t i = 0; i < set.chunk_count; ++i) {
    QV_TRY(const std::string name, chunk_entry_name(names.secret, set.generation, i, name_space_));
    QV_TRY(const auto chunk, backend_.read_bytes_entry(name));
    const std::size_t offset = i * kSecretChunkBytes;
    const std::size_t expected = std::min<std::size_t>(kSecretChunkBytes, set.byte_length - offset);
    if (!chunk || chunk->size() != expected) return corrupt();
    std::memcpy(joined.data() + offset, chunk->data(), expected);
  }
  const auto digest = digest_text(joined.view());
  if (!digest) return store_failure();
  if (*digest != set.sha256) return corrupt();
  return joined;
}

// Tries all chunks even after one fails, so that a single stubborn entry does not keep the others
// in the store; the failure is still reported, and the caller keeps the set on record for another
// attempt.
std::expected<void, Error> ChunkedCredentialStore::delete_chunk_set(const Names& names,
                                                                    const ChunkSet& set) {
  QV_TRY_VOID(validate_chunk_set(set));
  bool failed = false;
  for (std::size_t i = 0; i < set.chunk_count; ++i) {
    auto name = chunk_entry_name(names.secret, set.generation, i, name_space_);
    if (!name || !backend_.delete_entry(*name)) failed = true;
  }
  if (failed) return store_failure();
  return {};
}

// Returns the sets that could not be deleted completely. They have to stay in the next manifest,
// as it is the record from which a later read or write finds their chunks.
std::vector<ChunkSet> ChunkedCredentialStore::prune_retired_sets(const Names& names,
                                                                 const std::vector<ChunkSet>& sets) {
  std::vector<ChunkSet> survivors;
  for (const ChunkSet& set : sets) {
    if (!delete_chunk_set(names, set)) survivors.push_back(set);
  }
  return survivors;
}

std::expected<void, Error> ChunkedCredentialStore::write_manifest(const Names& names,
                                                                  const ChunkManifest& manifest) {
  QV_TRY(std::string text, serialize_chunk_manifest(manifest));
  WipeOnExit wipe(text);
  return backend_.write_text_entry(names.primary, text);
}

// Settles a journal left by an earlier call, and is also used by delete_secret to carry out a
// delete it has just journalled. primary_text is the primary entry as the caller last read it; it
// decides whether a pending save took effect. Where the journal is removed, that is the last step,
// so an interruption leaves it for the next call to repeat.
std::expected<RecoveryOutcome, Error> ChunkedCredentialStore::recover_pending_operation(
    const Names& names, const std::optional<SecretText>& primary_text) {
  auto journal_text = backend_.read_text_entry(names.journal);
  if (!journal_text) return store_failure();
  if (!*journal_text) return RecoveryOutcome::NothingPending;
  QV_TRY(const ChunkJournal journal, parse_chunk_journal((*journal_text)->view()));

  if (journal.operation == ChunkJournal::Operation::Delete) {
    bool failed = false;
    for (const ChunkSet& set : journal.sets) {
      if (!delete_chunk_set(names, set)) failed = true;
    }
    // While a chunk could not be deleted, the primary and the journal stay: the journal is what
    // still names the sets to delete.
    if (failed) return store_failure();
    // The primary goes before the journal; in the other order an interruption would leave a
    // manifest pointing at chunks already gone, with nothing to say that a delete was under way.
    QV_TRY_VOID(backend_.delete_entry(names.primary));
    QV_TRY_VOID(backend_.delete_entry(names.journal));
    return RecoveryOutcome::DeleteCompleted;
  }

  const ChunkSet& pending = journal.sets.front();
  QV_TRY(const PrimaryEntry primary, parse_chunk_manifest(primary_text));
  if (primary.kind == PrimaryEntry::Kind::Manifest) {
    const ChunkManifest& manifest = primary.manifest;
    // One generation with two different descriptions cannot be resolved: deleting the pending
    // chunks would delete entries that the manifest claims too. Such a journal is reported as
    // corrupt before anything is removed.
    auto conflicts = [&pending](const ChunkSet& set) {
      return set.generation == pending.generation && set != pending;
    };
    bool conflict = conflicts(manifest.current);
    for (const ChunkSet& set : manifest.retired) conflict = conflict || conflicts(set);
    if (conflict) return corrupt();
    // The manifest already names the set, so the save had taken effect and only the journal's
    // removal was outstanding.
    if (manifest_holds(manifest, pending)) {
      QV_TRY_VOID(backend_.delete_entry(names.journal));
      return RecoveryOutcome::SaveComplete;
    }
  }
  // No manifest names these chunks, so the new value never became current. They go first and the
  // journal after them, leaving the primary entry untouched with its previous value.
  if (!delete_chunk_set(names, pending)) return store_failure();
  QV_TRY_VOID(backend_.delete_entry(names.journal));
  return RecoveryOutcome::SaveRolledBack;
}

std::expected<std::optional<crypto::SecretBytes>, Error> ChunkedCredentialStore::read_secret(
    std::string_view name) {
  using Result = std::optional<crypto::SecretBytes>;
  QV_TRY(const Names names, make_names<Names>(name, name_space_, false));
  QV_TRY(const std::optional<SecretText> text, backend_.read_text_entry(names.primary));
  // Runs before the manifest is used, because a pending delete removes the chunks it names. After
  // DeleteCompleted the text read above is out of date, so the answer is no secret.
  QV_TRY(const RecoveryOutcome outcome, recover_pending_operation(names, text));
  if (outcome == RecoveryOutcome::DeleteCompleted || !text) return Result();

  QV_TRY(const PrimaryEntry primary, parse_chunk_manifest(text));
  if (primary.kind == PrimaryEntry::Kind::Legacy) {
    return Result(crypto::SecretBytes(crypto::as_bytes(text->view())));
  }
  QV_TRY(crypto::SecretBytes bytes, read_chunks(names, primary.manifest.current));
  // Cleanup waits until the secret has been read and verified, and its outcome does not affect the
  // result: if the shorter manifest cannot be stored, the old one still lists the retired sets and
  // a later read tries again.
  if (!primary.manifest.retired.empty()) {
    ChunkManifest rewritten;
    rewritten.current = primary.manifest.current;
    rewritten.retired = prune_retired_sets(names, primary.manifest.retired);
    (void)write_manifest(names, rewritten);
  }
  return Result(std::move(bytes));
}

// The new value becomes current with the manifest write. Until then the primary entry and the
// chunks of its current set are left alone, so a save that fails earlier keeps the previous
// secret's entries in place.
std::expected<void, Error> ChunkedCredentialStore::write_secret(std::string_view name,
                                                                crypto::ByteView bytes) {
  if (bytes.empty() || bytes.size() > kMaxSecretBytes) return store_failure();
  QV_TRY(const Names names, make_names<Names>(name, name_space_, true));

  {
    // Recovery may delete the primary entry, so this text serves only to settle the journal, and
    // the entry is read again before it is parsed.
    QV_TRY(const std::optional<SecretText> text, backend_.read_text_entry(names.primary));
    QV_TRY_VOID(recover_pending_operation(names, text));
  }
  QV_TRY(const std::optional<SecretText> before, backend_.read_text_entry(names.primary));
  QV_TRY(const PrimaryEntry existing, parse_chunk_manifest(before));

  std::array<std::uint8_t, 12> seed{};
  if (!crypto::random_bytes(seed)) return store_failure();
  ChunkSet next;
  // 12 random bytes give 96 / 6 = 16 base64url characters with no remainder. A fresh generation
  // gives the new chunks names of their own, so they do not overwrite the current ones.
  next.generation = crypto::base64_encode(seed, crypto::Base64Variant::UrlNoPadding);
  next.byte_length = static_cast<std::uint32_t>(bytes.size());
  next.chunk_count = static_cast<std::uint16_t>(chunk_count_for(bytes.size()));
  auto digest = digest_text(bytes);
  if (!digest) return store_failure();
  next.sha256 = std::move(*digest);
  QV_TRY_VOID(validate_chunk_set(next));

  std::vector<ChunkSet> retired;
  if (existing.kind == PrimaryEntry::Kind::Manifest) {
    // The current set is about to be superseded, so it joins whatever could not be pruned. When
    // that exceeds the limit the save stops here, before the journal and the chunks are written,
    // instead of dropping a set from the record.
    retired = prune_retired_sets(names, existing.manifest.retired);
    retired.push_back(existing.manifest.current);
    if (retired.size() > kMaxRetiredChunkSets) return store_failure();
  }

  {
    // From the first chunk on, an interruption leaves entries that no manifest names; the journal
    // has to be stored first so that recovery can find them.
    QV_TRY(std::string journal, serialize_chunk_journal({ChunkJournal::Operation::Save, {next}}));
    WipeOnExit wipe(journal);
    QV_TRY_VOID(backend_.write_text_entry(names.journal, journal));
  }

  // The text in before was read after the earlier recovery and does not name the new set, so this
  // call rolls the save back. Its own result is ignored: a journal that stays is retried by the
  // next operation.
  if (auto written = write_chunks(names, next, bytes); !written) {
    (void)recover_pending_operation(names, before);
    return std::unexpected(written.error());
  }
  {
    auto read_back = read_chunks(names, next);
    // The chunks are read back from the store and compared before the manifest refers to them;
    // afterwards the old value would no longer be the current one to fall back on.
    const bool same = read_back && read_back->size() == bytes.size() &&
                      std::memcmp(read_back->data(), bytes.data(), bytes.size()) == 0;
    if (!same) {
      (void)recover_pending_operation(names, before);
      return store_failure();
    }
  }

  ChunkManifest manifest;
  manifest.current = next;
  manifest.retired = std::move(retired);
  auto stored = write_manifest(names, manifest);
  // If removing the journal fails, the save still counts, since the next recovery finds the set in
  // the manifest and only removes the journal.
  if (stored) {
    (void)backend_.delete_entry(names.journal);
    return {};
  }
  // The store may have applied the write although it reported a failure:
  // look before deciding, and otherwise leave the journal for the next
  // operation to roll back.
  auto after = backend_.read_text_entry(names.primary);
  if (!after) return std::unexpected(stored.error());
  auto parsed = parse_chunk_manifest(*after);
  if (parsed && parsed->kind == PrimaryEntry::Kind::Manifest && manifest_holds(parsed->manifest, next)) {
    (void)backend_.delete_entry(names.journal);
    return {};
  }
  return std::unexpected(stored.error());
}

std::expected<void, Error> ChunkedCredentialStore::delete_secret(std::string_view name) {
  QV_TRY(const Names names, make_names<Names>(name, name_space_, false));
  {
    QV_TRY(const std::optional<SecretText> text, backend_.read_text_entry(names.primary));
    auto outcome = recover_pending_operation(names, text);
    if (!outcome) {
      if (outcome.error() != Error::CredentialCorrupt) return std::unexpected(outcome.error());
      // A damaged journal (or one that conflicts with the manifest) can never
      // be resolved; dropping it is what keeps deleting possible.
      QV_TRY_VOID(backend_.delete_entry(names.journal));
    } else if (*outcome == RecoveryOutcome::DeleteCompleted) {
      return {};
    }
  }

  QV_TRY(const std::optional<SecretText> text, backend_.read_text_entry(names.primary));
  if (!text) return {};
  auto primary = parse_chunk_manifest(text);
  // A legacy entry holds the secret directly and has no chunks, so removing it is the whole delete
  // and needs no journal.
  if (!primary || primary->kind == PrimaryEntry::Kind::Legacy) {
    return backend_.delete_entry(names.primary);
  }

  // Retired sets go along with the current one, since removing the primary entry also removes the
  // manifest that names them.
  ChunkJournal journal{ChunkJournal::Operation::Delete, {primary->manifest.current}};
  journal.sets.insert(journal.sets.end(), primary->manifest.retired.begin(),
                      primary->manifest.retired.end());
  {
    QV_TRY(std::string journal_text, serialize_chunk_journal(journal));
    WipeOnExit wipe(journal_text);
    QV_TRY_VOID(backend_.write_text_entry(names.journal, journal_text));
  }
  // The deletion itself runs through recovery, so a first attempt and a resumed one follow the
  // same steps. Any outcome but DeleteCompleted means the journal just written was not read back
  // as a delete.
  QV_TRY(const RecoveryOutcome outcome, recover_pending_operation(names, text));
  if (outcome != RecoveryOutcome::DeleteCompleted) return store_failure();
  return {};
}

}  // namespace qv::auth
