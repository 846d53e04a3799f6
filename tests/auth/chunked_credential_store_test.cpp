/*
 * Exercises the chunked credential store through a fake backend that counts calls, fails chosen
 * ones and exposes its raw entries. Most tests write through one store, inspect or damage the
 * entries the harness holds, then read through a fresh store on the same entries, so that the
 * answer has to come from what was stored. The record tests call the manifest and journal parsers
 * directly with hand-built JSON. The interruption tests first count the backend calls of an
 * undisturbed run, then repeat the operation on a newly seeded harness once per call, with a
 * failure placed at that call.
 */
#include "auth/chunked_credential_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "credential_test_support.h"

namespace qv::auth {
namespace {

using namespace test_support;
using Op = test::CredentialOp;

// The secret name used by nearly all tests and helpers. seed, settle and the fault rules all work
// on entries derived from it, so a test with another name can't use those helpers.
constexpr std::string_view kSecret = "session-v2-test";

// Turns a result into something EXPECT_EQ can compare with an error code. Success becomes nullopt,
// which equals no code, so a call that unexpectedly works fails the comparison instead of reaching
// error(). The value itself is never touched, so T can be any result type, void included.
template <class T>
std::optional<AuthErrorCode> error_of(const std::expected<T, AuthErrorCode>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// The value a read answers: bytes, none, or the error as a failure.
std::optional<Bytes> read_value(ChunkedCredentialStore& store, std::string_view name) {
  auto read = store.read_secret(name);
  // The streamed message is evaluated only when the expectation fails, so error() is not called on
  // a result that holds a value.
  EXPECT_TRUE(read.has_value()) << "read failed: " << auth_error_member_name(read.error());
  // A failed read and an absent secret both come back as nullopt. The failure recorded above is
  // what tells them apart, so a test expecting nullopt still fails when the read reports an error.
  if (!read || !*read) return std::nullopt;
  return to_bytes((*read)->view());
}

// Parses the primary entry of a secret straight from the backend, without going through a store,
// so looking at it triggers none of the clean-up a read does. On a missing entry or a legacy value
// it records a failure and returns an empty manifest; the caller keeps running and may report
// follow-on mismatches. The harness's text functions take the name without its namespace, while
// raw and put_raw take the full entry name.
ChunkManifest manifest_in(const CredentialHarness& h, std::string_view secret) {
  auto text = h.text(secret);
  if (!text) {
    ADD_FAILURE() << "no primary entry";
    return {};
  }
  auto parsed = parse_chunk_manifest(SecretText(*text));
  if (!parsed || parsed->kind != PrimaryEntry::Kind::Manifest) {
    ADD_FAILURE() << "primary entry is not a manifest";
    return {};
  }
  return parsed->manifest;
}

// Dereferences the result unchecked, so the secret and generation must form a valid entry name.
// The namespace is fixed to kNamespace; chunks of a store opened with another namespace are not
// found by this name.
std::string chunk_entry(std::string_view secret, std::string_view generation, std::size_t index) {
  return *chunk_entry_name(secret, generation, index, kNamespace);
}

// SHA-256 gives 32 bytes, which unpadded base64 writes as 43 characters. That is why the
// hand-built records below use 43-letter digests.
std::string digest_of(const Bytes& bytes) {
  return crypto::base64_encode(*crypto::sha256(bytes), crypto::Base64Variant::UrlNoPadding);
}

// ---------------------------------------------------------------- layout

TEST(ChunkedCredentialStore, SplitsSecretsIntoChunksOf2048Bytes) {
  // The sizes sit on both sides of each chunk boundary: 2048 bytes still fit one chunk, 2049 need
  // a second one holding a single byte, and 65536 / 2048 = 32 full chunks is the largest layout.
  const struct {
    std::size_t size;
    std::size_t chunks;
    std::size_t last_chunk;
  } cases[] = {
      {1, 1, 1},     {2047, 1, 2047},    {2048, 1, 2048},       {2049, 2, 1},
      {2560, 2, 512}, {4097, 3, 1},      {65536, 32, 2048},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Each case gets its own harness, because the exact entry count below would otherwise include
    // the chunks of earlier cases.
    CredentialHarness h;
    auto store = h.fresh_store();
    const Bytes value = pattern(c.size, 3);
    ASSERT_TRUE(store->write_secret(kSecret, value));

    const ChunkManifest manifest = manifest_in(h, kSecret);
    EXPECT_EQ(manifest.current.chunk_count, c.chunks);
    EXPECT_EQ(manifest.current.byte_length, c.size);
    // The digest covers the whole value and not the separate chunks, so there is one per set
    // however many chunks it has.
    EXPECT_EQ(manifest.current.sha256, digest_of(value));
    EXPECT_TRUE(manifest.retired.empty());
    for (std::size_t i = 0; i < c.chunks; ++i) {
      const auto chunk = h.raw(chunk_entry(kSecret, manifest.current.generation, i));
      ASSERT_TRUE(chunk.has_value()) << "chunk " << i;
      // Every chunk but the last is full. For 4097 bytes that means 2048, 2048 and 1.
      EXPECT_EQ(chunk->size(), i + 1 == c.chunks ? c.last_chunk : kSecretChunkBytes);
    }
    // The primary entry and the chunks; the journal is gone.
    EXPECT_EQ(h.state->entry_count(), 1 + c.chunks);
    EXPECT_FALSE(h.text(std::string(kSecret) + "-journal"));
    EXPECT_EQ(read_value(*h.fresh_store(), kSecret), value);
  }
}

TEST(ChunkedCredentialStore, EntryNamesCarryTwoDigitChunkIndicesAndTheNamespace) {
  // Contains both '_' and '-', the two characters that set URL-safe base64 apart from the standard
  // alphabet, to show that a generation goes into the entry name unchanged.
  const std::string generation = "AbCdEfGh_-012345";
  EXPECT_EQ(*namespaced_entry_name("accounts-v2", "ns"), "accounts-v2-ns");
  EXPECT_EQ(*journal_entry_name("accounts-v2", "ns"), "accounts-v2-journal-ns");
  EXPECT_EQ(*chunk_entry_name("N", generation, 0, "ns"), "N-chunk-AbCdEfGh_-012345-00-ns");
  EXPECT_EQ(*chunk_entry_name("N", generation, 9, "ns"), "N-chunk-AbCdEfGh_-012345-09-ns");
  EXPECT_EQ(*chunk_entry_name("N", generation, 31, "ns"), "N-chunk-AbCdEfGh_-012345-31-ns");

  // Text entries hold UTF-16 code units.
  CredentialHarness h;
  ASSERT_TRUE(h.fresh_store()->write_secret(kSecret, pattern(10, 1)));
  const auto primary = h.raw(entry_name(kSecret));
  ASSERT_TRUE(primary.has_value());
  ASSERT_EQ(primary->size() % 2, 0u);
  // The manifest text is ASCII, so in little-endian UTF-16 each odd byte is the high half of a
  // code unit and must be zero.
  for (std::size_t i = 1; i < primary->size(); i += 2) ASSERT_EQ((*primary)[i], 0) << i;
  EXPECT_TRUE(h.text(kSecret)->starts_with(kChunkManifestPrefix));
}

TEST(ChunkedCredentialStore, RefusesEmptyAndOversizedSecretsWithoutTouchingTheStore) {
  // The two sizes just outside the accepted range of 1 to kMaxSecretBytes. The call counter
  // staying at zero shows that the length is checked before the first backend call, not after a
  // journal or some chunks were written.
  for (std::size_t size : {std::size_t{0}, kMaxSecretBytes + 1}) {
    SCOPED_TRACE(size);
    CredentialHarness h;
    const Bytes value = pattern(size, 1);
    EXPECT_EQ(error_of(h.fresh_store()->write_secret(kSecret, value)), AuthErrorCode::CredentialStore);
    EXPECT_EQ(h.state->calls(), 0u);
  }
}

// All three kinds of entry name meet the same length limit, but add different amounts to the
// secret name. With a 16-character generation a chunk name adds 27 characters plus the namespace,
// a journal name 9 and a primary name 1, so 214 + 27, 232 + 9 and 240 + 1 all come to 241 plus the
// namespace. Reads and deletes need the primary and journal names to fit; a write needs the chunk
// names as well.
TEST(ChunkedCredentialStore, SecretNamesMustFitEveryEntryTheyNeed) {
  enum Outcome { Works, Refused };
  const struct {
    const char* name;
    std::string secret;
    Outcome read_and_delete;
    Outcome write;
  } cases[] = {
      {"empty", "", Refused, Refused},
      {"dot", "a.b", Refused, Refused},
      {"space", "a b", Refused, Refused},
      {"non-ASCII letter", "\xC3\xA9t\xC3\xA9", Refused, Refused},
      {"longest with room for chunk names", std::string(214, 'a'), Works, Works},
      // Its chunk names would be too long: a write is refused before it
      // records anything, so it cannot leave a journal nothing can resolve.
      {"too long for chunk names", std::string(215, 'a'), Works, Refused},
      {"longest journal name", std::string(232, 'a'), Works, Refused},
      {"too long for the journal", std::string(233, 'a'), Refused, Refused},
      {"longest primary name", std::string(240, 'a'), Refused, Refused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CredentialHarness h;
    auto store = h.fresh_store();
    // 3000 bytes take two chunks, 2048 and 952, so an accepted name is tried with more than one
    // chunk index.
    const Bytes value = pattern(3000, 1);
    if (c.write == Works) {
      EXPECT_TRUE(store->write_secret(c.secret, value));
      EXPECT_EQ(read_value(*store, c.secret), value);
    } else {
      EXPECT_EQ(error_of(store->write_secret(c.secret, value)), AuthErrorCode::CredentialStore);
      // Only writes are counted here, since a refused write may still have looked at the backend.
      EXPECT_EQ(h.state->count(Op::Write), 0u);
    }
    if (c.read_and_delete == Works) {
      // For names of 215 to 232 characters nothing was stored, so these lines also check that
      // reading or deleting an absent secret is a success and not an error.
      EXPECT_TRUE(store->read_secret(c.secret));
      EXPECT_TRUE(store->delete_secret(c.secret));
    } else {
      // The counter is compared with its earlier value because the refused write before it may
      // have made calls of its own.
      const std::size_t before = h.state->calls();
      EXPECT_EQ(error_of(store->read_secret(c.secret)), AuthErrorCode::CredentialStore);
      EXPECT_EQ(error_of(store->delete_secret(c.secret)), AuthErrorCode::CredentialStore);
      EXPECT_EQ(h.state->calls(), before);
    }
    EXPECT_EQ(h.state->entry_count(), 0u);
  }
}

TEST(ChunkedCredentialStore, NamespacesKeepConfigurationsApart) {
  CredentialHarness h;
  auto first = h.fresh_store("ns-a");
  auto second = h.fresh_store("ns-b");
  ASSERT_TRUE(first->write_secret(kSecret, pattern(100, 1)));
  // Both stores share one backend, so the second would see the first one's value if the namespace
  // were left out of a name. Later both values must exist side by side under the same secret name.
  EXPECT_EQ(read_value(*second, kSecret), std::nullopt);
  ASSERT_TRUE(second->write_secret(kSecret, pattern(100, 2)));
  EXPECT_EQ(read_value(*first, kSecret), pattern(100, 1));
  EXPECT_EQ(read_value(*second, kSecret), pattern(100, 2));
}

// ---------------------------------------------------------------- legacy values

TEST(ChunkedCredentialStore, PlainTextPrimaryIsALegacyValueThatWriteAndDeleteReplace) {
  CredentialHarness h;
  // Text that lacks the manifest prefix is itself the secret. No chunks and no journal belong to
  // it, so a write replaces it with a manifest and a delete has just this one entry to remove.
  h.put_text(kSecret, "plain-session-text");
  EXPECT_EQ(read_value(*h.fresh_store(), kSecret), to_bytes(crypto::as_bytes("plain-session-text")));

  ASSERT_TRUE(h.fresh_store()->write_secret(kSecret, pattern(50, 4)));
  EXPECT_TRUE(h.text(kSecret)->starts_with(kChunkManifestPrefix));
  EXPECT_EQ(read_value(*h.fresh_store(), kSecret), pattern(50, 4));

  CredentialHarness other;
  other.put_text(kSecret, "plain-session-text");
  ASSERT_TRUE(other.fresh_store()->delete_secret(kSecret));
  EXPECT_EQ(other.state->entry_count(), 0u);
}

TEST(ChunkedCredentialStore, TextEntriesAreDecodedFromUtf16) {
  CredentialHarness h;
  // "é" and U+1F600 as a surrogate pair.
  h.put_raw(entry_name(kSecret), {0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE});
  EXPECT_EQ(read_value(*h.fresh_store(), kSecret),
            to_bytes(crypto::as_bytes("\xC3\xA9\xF0\x9F\x98\x80")));

  // Blobs that are not well-formed UTF-16. They answer CredentialStore and not CredentialCorrupt:
  // the text can't be decoded at all, so it is never known whether it was a manifest or a legacy
  // value.
  const struct {
    const char* name;
    Bytes blob;
  } invalid[] = {
      {"odd length", {0x41, 0x00, 0x42}},
      {"lone low surrogate", {0x00, 0xDC, 0x41, 0x00}},
      {"high surrogate at the end", {0x41, 0x00, 0x3D, 0xD8}},
      {"high surrogate before a letter", {0x3D, 0xD8, 0x41, 0x00}},
  };
  for (const auto& c : invalid) {
    SCOPED_TRACE(c.name);
    CredentialHarness broken;
    broken.put_raw(entry_name(kSecret), c.blob);
    EXPECT_EQ(error_of(broken.fresh_store()->read_secret(kSecret)), AuthErrorCode::CredentialStore);
  }
}

// ---------------------------------------------------------------- damaged records

std::string set_json(std::string_view generation, int chunk_count = 1, int byte_length = 10,
                     std::string_view sha = std::string_view("BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB")) {
  // The defaults form a valid set: 10 bytes fit one chunk and the digest has 43 characters. A test
  // can therefore break one field at a time and know which rule refused the record. The key order
  // matches what the serializer writes, and RecordsRoundTripInTheirFixedKeyOrder compares against
  // it byte for byte.
  return "{\"generation\":\"" + std::string(generation) + "\",\"chunk_count\":" +
         std::to_string(chunk_count) + ",\"byte_length\":" + std::to_string(byte_length) +
         ",\"sha256\":\"" + std::string(sha) + "\"}";
}

// Two distinct generations of 16 characters, the length a record must have. They differ only in
// the last character.
constexpr std::string_view kGenA = "AAAAAAAAAAAAAAA1";
constexpr std::string_view kGenB = "AAAAAAAAAAAAAAA2";

TEST(ChunkManifest, ReadingAcceptsOnlyTheExactRecord) {
  const std::string prefix(kChunkManifestPrefix);
  const std::string current = "\"current\":" + set_json(kGenA);
  // Builds a list of n valid sets with different generations, so that the list of five breaks only
  // the limit of four. The index must stay a single digit to keep each generation at 16
  // characters.
  auto retired = [](int n) {
    std::string list = "[";
    for (int i = 0; i < n; ++i) {
      if (i > 0) list += ",";
      list += set_json("BBBBBBBBBBBBBBB" + std::to_string(i));
    }
    return list + "]";
  };
  // Each invalid text differs from a valid one in a single point where possible. Two numbers would
  // pass if they were narrowed before being checked: schema 257 is 1 in eight bits, and a chunk
  // count of 65537 is 1 in sixteen bits, which would match a length of 10. The case of 33 chunks
  // for 65537 bytes has a consistent count, so only the size limit can refuse it; likewise 0
  // chunks for 0 bytes.
  const struct {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"without retired", prefix + "{\"schema_version\":1," + current + "}", true},
      {"white space around the object", prefix + " \n{\"schema_version\":1," + current + "}\t ", true},
      {"four retired", prefix + "{\"schema_version\":1," + current + ",\"retired\":" + retired(4) + "}",
       true},
      {"empty retired list", prefix + "{\"schema_version\":1," + current + ",\"retired\":[]}", true},
      {"five retired", prefix + "{\"schema_version\":1," + current + ",\"retired\":" + retired(5) + "}",
       false},
      {"retired repeats the current generation",
       prefix + "{\"schema_version\":1," + current + ",\"retired\":[" + set_json(kGenA, 2, 3000) + "]}",
       false},
      {"schema 2", prefix + "{\"schema_version\":2," + current + "}", false},
      {"schema 257", prefix + "{\"schema_version\":257," + current + "}", false},
      {"schema as text", prefix + "{\"schema_version\":\"1\"," + current + "}", false},
      {"schema 1.0", prefix + "{\"schema_version\":1.0," + current + "}", false},
      {"unknown key", prefix + "{\"schema_version\":1," + current + ",\"extra\":1}", false},
      {"unknown key in a set",
       prefix + "{\"schema_version\":1,\"current\":{\"generation\":\"AAAAAAAAAAAAAAA1\",\"chunk_count\":1,"
                "\"byte_length\":10,\"sha256\":\"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB\",\"x\":0}}",
       false},
      {"duplicate key", prefix + "{\"schema_version\":1,\"schema_version\":1," + current + "}", false},
      {"missing current", prefix + "{\"schema_version\":1}", false},
      {"chunk count not matching length", prefix + "{\"schema_version\":1,\"current\":" +
                                              set_json(kGenA, 2, 2048) + "}",
       false},
      {"zero length", prefix + "{\"schema_version\":1,\"current\":" + set_json(kGenA, 0, 0) + "}", false},
      {"length above 64 KiB",
       prefix + "{\"schema_version\":1,\"current\":" + set_json(kGenA, 33, 65537) + "}", false},
      {"chunk count beyond 16 bits",
       prefix + "{\"schema_version\":1,\"current\":" + set_json(kGenA, 65537, 10) + "}", false},
      {"short generation", prefix + "{\"schema_version\":1,\"current\":" + set_json("AAAA") + "}", false},
      {"generation with a dot",
       prefix + "{\"schema_version\":1,\"current\":" + set_json("AAAAAAAAAAAAAA.1") + "}", false},
      {"short digest",
       prefix + "{\"schema_version\":1,\"current\":" + set_json(kGenA, 1, 10, "BBBB") + "}", false},
      {"not JSON", prefix + "{\"schema_version\":", false},
      {"trailing text", prefix + "{\"schema_version\":1," + current + "}x", false},
      {"an array", prefix + "[1]", false},
      {"prefix only", prefix, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_chunk_manifest(SecretText(c.text));
    if (c.valid) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(parsed->kind, PrimaryEntry::Kind::Manifest);
    } else {
      // Once the prefix is present, every fault means a corrupt record. Falling back to a legacy
      // value here would hand the raw manifest text to the caller as if it were the secret.
      EXPECT_EQ(error_of(parsed), AuthErrorCode::CredentialCorrupt);
    }
  }
  // Shorter than the prefix, or without it: a legacy value, not a manifest.
  EXPECT_EQ(parse_chunk_manifest(SecretText(std::string_view("quorvane-secure-chunks")))->kind,
            PrimaryEntry::Kind::Legacy);
  EXPECT_EQ(parse_chunk_manifest(SecretText(std::string_view(" quorvane-secure-chunks-v1:{}")))->kind,
            PrimaryEntry::Kind::Legacy);
  // No entry at all is a valid answer with a kind of its own, not an error.
  EXPECT_EQ(parse_chunk_manifest(std::nullopt)->kind, PrimaryEntry::Kind::Absent);
}

TEST(ChunkJournal, ReadingAcceptsOnlyTheExactRecord) {
  const std::string prefix(kChunkJournalPrefix);
  // A save names exactly one pending set and a delete names a list with at least one set. The two
  // shapes are not interchangeable: "sets" under a save is refused, and so is an additional key.
  // The manifest prefix is refused too, so a manifest can't be taken for a journal.
  const struct {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"save", prefix + "{\"operation\":\"save\",\"pending\":" + set_json(kGenA) + "}", true},
      {"delete of two", prefix + "{\"operation\":\"delete\",\"sets\":[" + set_json(kGenA) + "," +
                            set_json(kGenB) + "]}",
       true},
      {"delete of none", prefix + "{\"operation\":\"delete\",\"sets\":[]}", false},
      {"delete repeating a generation",
       prefix + "{\"operation\":\"delete\",\"sets\":[" + set_json(kGenA) + "," + set_json(kGenA) + "]}",
       false},
      {"save with sets", prefix + "{\"operation\":\"save\",\"sets\":[" + set_json(kGenA) + "]}", false},
      {"save with an extra key",
       prefix + "{\"operation\":\"save\",\"pending\":" + set_json(kGenA) + ",\"x\":1}", false},
      {"unknown operation", prefix + "{\"operation\":\"move\",\"pending\":" + set_json(kGenA) + "}", false},
      {"no operation", prefix + "{\"pending\":" + set_json(kGenA) + "}", false},
      {"invalid pending set", prefix + "{\"operation\":\"save\",\"pending\":" + set_json(kGenA, 3, 10) + "}",
       false},
      {"manifest prefix", std::string(kChunkManifestPrefix) + "{\"operation\":\"save\",\"pending\":" +
                              set_json(kGenA) + "}",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parse_chunk_journal(c.text);
    if (c.valid) {
      EXPECT_TRUE(parsed.has_value());
    } else {
      EXPECT_EQ(error_of(parsed), AuthErrorCode::CredentialCorrupt);
    }
  }
}

TEST(ChunkedCredentialStore, RecordsRoundTripInTheirFixedKeyOrder) {
  // The fields of the first set equal the defaults of set_json, so the expected texts can be built
  // with it. The second set has 2049 bytes, the smallest length that takes two chunks.
  const ChunkSet a{std::string(kGenA), 1, 10, std::string(43, 'B')};
  const ChunkSet b{std::string(kGenB), 2, 2049, std::string(43, 'C')};
  const ChunkManifest manifest{1, a, {b}};
  const auto text = serialize_chunk_manifest(manifest);
  ASSERT_TRUE(text.has_value());
  // Compares the exact text, which a parse of the result alone would not do: the parser could
  // accept another key order.
  EXPECT_EQ(*text, std::string(kChunkManifestPrefix) + "{\"schema_version\":1,\"current\":" +
                       set_json(kGenA) + ",\"retired\":[" + set_json(kGenB, 2, 2049, std::string(43, 'C')) +
                       "]}");
  EXPECT_EQ(parse_chunk_manifest(SecretText(*text))->manifest, manifest);

  const ChunkJournal save{ChunkJournal::Operation::Save, {a}};
  EXPECT_EQ(*serialize_chunk_journal(save),
            std::string(kChunkJournalPrefix) + "{\"operation\":\"save\",\"pending\":" + set_json(kGenA) + "}");
  const ChunkJournal erase{ChunkJournal::Operation::Delete, {a, b}};
  EXPECT_EQ(parse_chunk_journal(*serialize_chunk_journal(erase)), erase);

  // Texts above 1000 code units are not written.
  const ChunkSet huge{std::string(900, 'A'), 1, 10, std::string(43, 'B')};
  EXPECT_EQ(error_of(serialize_chunk_manifest({1, huge, {}})), AuthErrorCode::CredentialStore);
}

TEST(ChunkedCredentialStore, DamagedManifestFailsReadAndWriteButCanBeDeleted) {
  const std::string prefix(kChunkManifestPrefix);
  // Broken JSON, an unknown key, an unknown schema, and two chunks claimed for 100 bytes where one
  // is enough. All of them carry the prefix, so none can pass as a legacy value.
  const std::string texts[] = {
      prefix + "{not json",
      prefix + "{\"schema_version\":1,\"current\":" + set_json(kGenA) + ",\"unknown\":true}",
      prefix + "{\"schema_version\":2,\"current\":" + set_json(kGenA) + "}",
      prefix + "{\"schema_version\":1,\"current\":" + set_json(kGenA, 2, 100) + "}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    CredentialHarness h;
    h.put_text(kSecret, text);
    auto store = h.fresh_store();
    EXPECT_EQ(error_of(store->read_secret(kSecret)), AuthErrorCode::CredentialCorrupt);
    EXPECT_EQ(error_of(store->write_secret(kSecret, pattern(10, 1))), AuthErrorCode::CredentialCorrupt);
    // The refused write must leave the damaged text as it was. Only an explicit delete may discard
    // it, as the next lines check.
    EXPECT_EQ(h.text(kSecret), text);
    EXPECT_TRUE(store->delete_secret(kSecret));
    EXPECT_EQ(h.state->entry_count(), 0u);
  }
}

TEST(ChunkedCredentialStore, DamagedChunksFailTheRead) {
  const Bytes value = pattern(5000, 2);  // chunks of 2048, 2048 and 904 bytes
  // Shorten and Lengthen change the size of a chunk and Remove its presence. Flip keeps every size
  // as the manifest says, so only the digest over the whole value can reveal it.
  enum Change { Shorten, Remove, Flip, Lengthen };
  const struct {
    const char* name;
    std::size_t chunk;
    Change change;
  } cases[] = {
      {"last chunk one byte short", 2, Shorten},
      {"middle chunk missing", 1, Remove},
      {"flipped byte in the first chunk", 0, Flip},
      {"flipped byte in the last chunk", 2, Flip},
      {"first chunk one byte long", 0, Lengthen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CredentialHarness h;
    ASSERT_TRUE(h.fresh_store()->write_secret(kSecret, value));
    const std::string name = chunk_entry(kSecret, manifest_in(h, kSecret).current.generation, c.chunk);
    Bytes chunk = *h.raw(name);
    switch (c.change) {
      case Shorten: chunk.pop_back(); break;
      case Remove: h.state->erase(kAuthCredentialService, name); break;
      case Flip: chunk[chunk.size() / 2] ^= 0x01; break;
      case Lengthen: chunk.push_back(0); break;
    }
    // Remove has already changed the backend. Storing the local copy afterwards would bring the
    // chunk back and leave nothing damaged.
    if (c.change != Remove) h.put_raw(name, chunk);
    EXPECT_EQ(error_of(h.fresh_store()->read_secret(kSecret)), AuthErrorCode::CredentialCorrupt);
  }
}

TEST(ChunkedCredentialStore, DamagedOrConflictingJournalBlocksReadsButNotDeletes) {
  const Bytes value = pattern(3000, 5);
  const std::string journal = std::string(kSecret) + "-journal";
  const std::string prefix(kChunkJournalPrefix);
  // The journal text is built from the manifest by a function, because the generation is known
  // only after the write in the loop has chosen it.
  const struct {
    const char* name;
    std::function<std::string(const ChunkManifest&)> text;
  } cases[] = {
      {"not JSON", [&](const ChunkManifest&) { return prefix + "{oops"; }},
      {"no prefix", [&](const ChunkManifest&) { return std::string("{}"); }},
      {"pending generation conflicts with the manifest",
       [&](const ChunkManifest& m) {
         // Generation, chunk count and length are those of the current set, but the digest is left
         // at the set_json default. The journal and the manifest thus describe one generation in
         // two ways.
         return prefix + "{\"operation\":\"save\",\"pending\":" +
                set_json(m.current.generation, m.current.chunk_count, m.current.byte_length) + "}";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CredentialHarness h;
    ASSERT_TRUE(h.fresh_store()->write_secret(kSecret, value));
    h.put_text(journal, c.text(manifest_in(h, kSecret)));
    auto store = h.fresh_store();
    EXPECT_EQ(error_of(store->read_secret(kSecret)), AuthErrorCode::CredentialCorrupt);
    EXPECT_EQ(error_of(store->write_secret(kSecret, pattern(10, 1))), AuthErrorCode::CredentialCorrupt);
    ASSERT_TRUE(store->delete_secret(kSecret));
    // The delete also has to remove both chunks of the stored value, although the journal could
    // not be used to find them; the manifest still names them.
    EXPECT_EQ(h.state->entry_count(), 0u);
  }
}

// ---------------------------------------------------------------- generations

TEST(ChunkedCredentialStore, RewritingRetiresTheOldGenerationUntilTheNextRead) {
  CredentialHarness h;
  auto store = h.fresh_store();
  const Bytes value = pattern(3000, 6);
  ASSERT_TRUE(store->write_secret(kSecret, value));
  const ChunkSet first = manifest_in(h, kSecret).current;
  // The same bytes are written again on purpose: the digest stays the same, but the generation
  // must change. New chunks therefore never overwrite those the current manifest points to.
  ASSERT_TRUE(store->write_secret(kSecret, value));
  const ChunkManifest second = manifest_in(h, kSecret);
  EXPECT_NE(second.current.generation, first.generation);
  EXPECT_EQ(second.current.sha256, first.sha256);
  EXPECT_EQ(second.retired, std::vector<ChunkSet>{first});
  EXPECT_TRUE(h.raw(chunk_entry(kSecret, first.generation, 0)));

  // This read does more than answer: it deletes the retired chunks and rewrites the manifest
  // without them. Before it there are five entries, the manifest and two chunks for each
  // generation; afterwards three remain.
  EXPECT_EQ(read_value(*store, kSecret), value);
  EXPECT_TRUE(manifest_in(h, kSecret).retired.empty());
  EXPECT_FALSE(h.raw(chunk_entry(kSecret, first.generation, 0)));
  EXPECT_FALSE(h.raw(chunk_entry(kSecret, first.generation, 1)));
  EXPECT_EQ(h.state->entry_count(), 1u + second.current.chunk_count);
}

TEST(ChunkedCredentialStore, FailingChunkDeletionsLimitRetiredGenerationsToFour) {
  CredentialHarness h;
  // The rule makes every removal of a chunk fail, so no retired generation can be cleared and each
  // further write adds one to the list.
  auto store = h.store_with_rules([](Op op, std::string_view user) {
    return op == Op::Remove && user.find("-chunk-") != std::string_view::npos;
  });
  ASSERT_TRUE(store->write_secret(kSecret, pattern(3000, 0)));
  for (std::uint8_t i = 1; i <= 4; ++i) ASSERT_TRUE(store->write_secret(kSecret, pattern(3000, i)));
  EXPECT_EQ(manifest_in(h, kSecret).retired.size(), 4u);

  // The first write retires nothing and the next four retire one generation each. This sixth write
  // would need a fifth place in the list, so it is refused, and the value of the fifth write stays
  // current.
  EXPECT_EQ(error_of(store->write_secret(kSecret, pattern(3000, 5))), AuthErrorCode::CredentialStore);
  // The rule is still active here, so the clean-up inside this read fails as well. The read must
  // answer the value all the same.
  EXPECT_EQ(read_value(*store, kSecret), pattern(3000, 4));
  EXPECT_FALSE(h.text(std::string(kSecret) + "-journal"));

  // Once deletions work again, one read clears every retired generation.
  auto healthy = h.fresh_store();
  EXPECT_EQ(read_value(*healthy, kSecret), pattern(3000, 4));
  EXPECT_EQ(h.state->entry_count(), 1u + 2u);
  ASSERT_TRUE(healthy->write_secret(kSecret, pattern(3000, 5)));
  EXPECT_EQ(read_value(*healthy, kSecret), pattern(3000, 5));
}

TEST(ChunkedCredentialStore, ManifestWriteThatAppliedDespiteReportingFailureCounts) {
  CredentialHarness h;
  ASSERT_TRUE(h.fresh_store()->write_secret(kSecret, pattern(100, 1)));
  const std::string primary = entry_name(kSecret);
  // The second rule applies the call but reports it as failed, here for each write of the primary
  // entry. By then the manifest names the new chunks, so rolling them back on the strength of the
  // reported error would lose the value. The write has to succeed and still remove its journal.
  auto store = h.store_with_rules({}, [primary](Op op, std::string_view user) {
    return op == Op::Write && user == primary;
  });
  EXPECT_TRUE(store->write_secret(kSecret, pattern(5000, 2)));
  EXPECT_FALSE(h.text(std::string(kSecret) + "-journal"));
  EXPECT_EQ(read_value(*h.fresh_store(), kSecret), pattern(5000, 2));
}

TEST(ChunkedCredentialStore, ChunksThatDoNotReadBackAsWrittenAreRolledBack) {
  CredentialHarness h;
  ASSERT_TRUE(h.fresh_store()->write_secret(kSecret, pattern(3000, 1)));
  // A copy of all entries, taken so that the comparison after the failed write is exact. A
  // leftover journal, a stray new chunk or a touched manifest would each show up.
  const auto before = h.state->entries();
  // The third rule spoils chunk entries without any call reporting an error, so the store can
  // notice only by reading back what it wrote.
  auto store = h.store_with_rules({}, {}, [](Op, std::string_view user) {
    return user.find("-chunk-") != std::string_view::npos;
  });
  EXPECT_EQ(error_of(store->write_secret(kSecret, pattern(5000, 2))), AuthErrorCode::CredentialStore);
  EXPECT_EQ(h.state->entries(), before);
  EXPECT_EQ(read_value(*h.fresh_store(), kSecret), pattern(3000, 1));
}

// ---------------------------------------------------------------- interruptions
//
// Every backend call an operation makes is made to fail in turn, in two
// ways: that one call alone (the operation goes on with its clean-up), or
// that call and every later one (the process died there). A fresh store on
// the same entries must then read exactly the old or exactly the new value,
// the new one whenever the operation reported success, and must be able to
// delete every trace of the secret.

enum class OldValue { None, Legacy, Chunked };
enum class Interruption { OneCall, Crash };

constexpr std::string_view kLegacyText = "legacy-session-text";
// Two chunks long, so a read that mixed generations would have something to mix. Its pattern
// argument differs from those of the other values in these tests, which lets a comparison tell
// which value was found.
const Bytes kOldChunked = pattern(3000, 11);

std::optional<Bytes> old_value(OldValue old) {
  switch (old) {
    case OldValue::None: return std::nullopt;
    case OldValue::Legacy: return to_bytes(crypto::as_bytes(kLegacyText));
    case OldValue::Chunked: return kOldChunked;
  }
  // Reached only by a value outside the enumerators; the switch has no default.
  return std::nullopt;
}

// The old value, stored as a previous run left it. A chunked value was
// written twice, so a retired generation is waiting to be deleted too.
void seed(const CredentialHarness& h, OldValue old, const Bytes& chunked = kOldChunked) {
  // For OldValue::None neither condition holds and the backend stays empty. Seeding must come
  // before interrupt_from, since its own calls would otherwise hit the planned failures.
  if (old == OldValue::Legacy) h.put_text(kSecret, kLegacyText);
  if (old == OldValue::Chunked) {
    auto store = h.fresh_store();
    // The first write uses another pattern, so the retired generation holds a value no test
    // accepts. If a read ever answered it, the comparison would fail instead of passing by
    // coincidence.
    ASSERT_TRUE(store->write_secret(kSecret, pattern(chunked.size(), 99)));
    ASSERT_TRUE(store->write_secret(kSecret, chunked));
  }
}

void interrupt_from(const CredentialHarness& h, std::size_t call, Interruption how) {
  // Call numbers are absolute and count from the creation of the backend, which is why callers add
  // their offset to calls(). A crash fails 401 calls in a row; the range has to outlast everything
  // the operation still tries, or a late call would succeed after the supposed death.
  const std::size_t last = how == Interruption::OneCall ? call : call + 400;
  for (std::size_t k = call; k <= last; ++k) h.state->fail_call(k);
}

const char* describe(Interruption how) { return how == Interruption::OneCall ? "one call" : "crash"; }

// Reads with a fresh, healthy store, then deletes and checks nothing is left.
std::optional<Bytes> settle(const CredentialHarness& h) {
  // Needed before the reader starts: a crash leaves up to 400 later calls marked to fail, and they
  // would hit this read instead of the interrupted operation.
  h.state->clear_faults();
  auto reader = h.fresh_store();
  auto read = reader->read_secret(kSecret);
  EXPECT_TRUE(read.has_value()) << "the value was lost: " << auth_error_member_name(read.error());
  std::optional<Bytes> value;
  // Stays nullopt both when nothing is stored and when the read failed. The failed read has
  // already been recorded as a test failure, so callers may treat nullopt as "no value".
  if (read && *read) value = to_bytes((*read)->view());
  EXPECT_TRUE(reader->delete_secret(kSecret));
  // Counts all entries, so chunks that no manifest or journal names any more are caught here even
  // though the read and the delete succeeded.
  EXPECT_EQ(h.state->entry_count(), 0u) << "entries left behind";
  return value;
}

// Counts the backend calls of one undisturbed operation, without those of the seeding. The result
// sets how many positions the callers interrupt. The template parameter hides the Op alias
// declared at the top of the namespace.
template <class Op>
std::size_t calls_made(OldValue old, Op op, const Bytes& chunked = kOldChunked) {
  CredentialHarness h;
  seed(h, old, chunked);
  auto store = h.fresh_store();
  const std::size_t before = h.state->calls();
  op(*store);
  return h.state->calls() - before;
}

TEST(ChunkedCredentialStoreInterruptions, WriteLeavesTheOldOrTheNewValue) {
  const struct {
    const char* name;
    OldValue old;
    std::size_t size;
  } cases[] = {
      {"new, under one chunk", OldValue::None, 100},
      {"new, 2560 bytes", OldValue::None, 2560},
      {"new, several chunks", OldValue::None, 5000},
      {"new, 64 KiB", OldValue::None, kMaxSecretBytes},
      {"over legacy, under one chunk", OldValue::Legacy, 100},
      {"over legacy, 2560 bytes", OldValue::Legacy, 2560},
      {"over legacy, several chunks", OldValue::Legacy, 5000},
      {"over legacy, 64 KiB", OldValue::Legacy, kMaxSecretBytes},
      {"over chunks, under one chunk", OldValue::Chunked, 100},
      {"over chunks, 2560 bytes", OldValue::Chunked, 2560},
      {"over chunks, several chunks", OldValue::Chunked, 5000},
      {"over chunks, 64 KiB", OldValue::Chunked, kMaxSecretBytes},
  };
  for (const auto& c : cases) {
    const Bytes next = pattern(c.size, 42);
    const auto write = [&](ChunkedCredentialStore& s) { return s.write_secret(kSecret, next); };
    // A run with a single failure can make more calls than this because of its clean-up. Positions
    // beyond the total are not needed for the first failure, since up to there the run is the
    // undisturbed one.
    const std::size_t total = calls_made(c.old, write);
    for (Interruption how : {Interruption::OneCall, Interruption::Crash}) {
      for (std::size_t k = 1; k <= total; ++k) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << describe(how) << " at call " << k << " of "
                                        << total);
        CredentialHarness h;
        seed(h, c.old);
        // calls() is read after seeding, so k = 1 is the first call of the write and k = total its
        // last.
        interrupt_from(h, h.state->calls() + k, how);
        const bool reported = h.fresh_store()->write_secret(kSecret, next).has_value();
        const std::optional<Bytes> found = settle(h);
        if (reported) {
          EXPECT_EQ(found, next);
        } else {
          // A reported failure does not say which value is stored, because the call that failed
          // may come after the new manifest took effect. Both whole values are accepted, while a
          // mixture, a loss or a read error is not.
          EXPECT_TRUE(found == old_value(c.old) || found == next);
        }
        // Stops at the first failing position. Going on would repeat much the same failure for
        // every later call and bury the trace that names it.
        if (HasFailure()) return;
      }
    }
  }
}

TEST(ChunkedCredentialStoreInterruptions, DeleteLeavesTheOldValueOrNothing) {
  const struct {
    const char* name;
    OldValue old;
    std::size_t size;
  } cases[] = {
      {"legacy", OldValue::Legacy, 0},
      {"under one chunk", OldValue::Chunked, 100},
      {"2560 bytes", OldValue::Chunked, 2560},
      {"several chunks", OldValue::Chunked, 5000},
      {"64 KiB", OldValue::Chunked, kMaxSecretBytes},
  };
  for (const auto& c : cases) {
    const Bytes stored = pattern(c.size, 21);
    // The legacy case ignores its size of 0: seed stores the fixed legacy text, so the value to
    // expect comes from old_value and not from the pattern.
    const std::optional<Bytes> before = c.old == OldValue::Legacy ? old_value(c.old) : stored;
    const auto erase = [](ChunkedCredentialStore& s) { return s.delete_secret(kSecret); };
    const std::size_t total = calls_made(c.old, erase, stored);
    for (Interruption how : {Interruption::OneCall, Interruption::Crash}) {
      for (std::size_t k = 1; k <= total; ++k) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << describe(how) << " at call " << k << " of "
                                        << total);
        CredentialHarness h;
        seed(h, c.old, stored);
        interrupt_from(h, h.state->calls() + k, how);
        const bool reported = h.fresh_store()->delete_secret(kSecret).has_value();
        const std::optional<Bytes> found = settle(h);
        if (reported) {
          EXPECT_EQ(found, std::nullopt);
        } else {
          // Finding nothing is also accepted after a reported failure, since the delete may have
          // gone far enough for the recovery to finish it.
          EXPECT_TRUE(found == before || found == std::nullopt);
        }
        if (HasFailure()) return;
      }
    }
  }
}

// A crash, then another crash while the next operation is cleaning up.
TEST(ChunkedCredentialStoreInterruptions, CrashDuringRecoveryStillLeavesAWholeValue) {
  // Three values of different lengths and patterns, 3000, 5000 and 2100 bytes for old, next and
  // third, so the checks below can tell exactly which write a result came from.
  const Bytes next = pattern(5000, 42);
  const Bytes third = pattern(2100, 43);
  const auto write = [&](ChunkedCredentialStore& s) { return s.write_secret(kSecret, next); };
  const std::size_t total = calls_made(OldValue::Chunked, write);
  enum class Then { Read, Write, Delete };
  for (Then then : {Then::Read, Then::Write, Then::Delete}) {
    for (std::size_t k = 1; k <= total; ++k) {
      // The bound is only a ceiling. The loop normally ends at the break below, once the follow-up
      // operation finishes before reaching call j.
      for (std::size_t j = 1; j <= 40; ++j) {
        SCOPED_TRACE(testing::Message() << "crash at write call " << k << ", then at call " << j
                                        << " of the " << static_cast<int>(then) << " that follows");
        CredentialHarness h;
        seed(h, OldValue::Chunked);
        interrupt_from(h, h.state->calls() + k, Interruption::Crash);
        const bool first = h.fresh_store()->write_secret(kSecret, next).has_value();
        // Ends the first crash. Without this its remaining failures would cover the follow-up from
        // its first call, and j would no longer decide where the second crash strikes.
        h.state->clear_faults();
        const std::size_t second_start = h.state->calls();
        interrupt_from(h, second_start + j, Interruption::Crash);
        bool second = false;
        auto store = h.fresh_store();
        switch (then) {
          case Then::Read: {
            auto read = store->read_secret(kSecret);
            // A read that fails is accepted here, because it is being interrupted itself; settle
            // checks later that the value survived. If it does answer bytes, they must be a whole
            // value.
            if (read && *read) {
              const Bytes got = to_bytes((*read)->view());
              EXPECT_TRUE(got == kOldChunked || got == next);
            }
            // After a first write that reported success, the old value is no longer allowed, and
            // neither is the answer that nothing is stored.
            if (read && first) {
              EXPECT_TRUE(*read && to_bytes((*read)->view()) == next);
            }
            break;
          }
          case Then::Write: second = store->write_secret(kSecret, third).has_value(); break;
          case Then::Delete: second = store->delete_secret(kSecret).has_value(); break;
        }
        // Taken before settle, whose read and delete add calls of their own to the same counter.
        const std::size_t second_calls = h.state->calls() - second_start;
        const std::optional<Bytes> found = settle(h);
        // The latest operation that reported success decides, so the follow-up is looked at before
        // the first write. If only the first write succeeded, next must be there unless the failed
        // follow-up took effect after all. If neither did, the old value is possible as well.
        if (then == Then::Write && second) {
          EXPECT_EQ(found, third);
        } else if (then == Then::Delete && second) {
          EXPECT_EQ(found, std::nullopt);
        } else if (first) {
          EXPECT_TRUE(found == next || (then == Then::Write && found == third) ||
                      (then == Then::Delete && found == std::nullopt));
        } else {
          EXPECT_TRUE(found == kOldChunked || found == next || (then == Then::Write && found == third) ||
                      (then == Then::Delete && found == std::nullopt));
        }
        if (HasFailure()) return;
        // The follow-up made fewer calls than j: later j change nothing.
        if (second_calls < j) break;
      }
    }
  }
}

}  // namespace
}  // namespace qv::auth
