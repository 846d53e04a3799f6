// The lossless mirror's write side: record keys against digests computed
// outside this code base, record identities, the canonical records of a page
// (update time, tombstone, sealing), and the page writes into a real account
// database: the newer-or-equal rule, seen-run marking, the run guard, and
// which records the end of a resource may delete.

#include "sync/lossless_mirror.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/json_reading.h"
#include "support/sync_run_fixture.h"
#include "support/memory_credential_backend.h"
#include "core/json.h"
#include "platform/credential_store.h"
#include "storage/canonical_records.h"
#include "storage/payload_keyring.h"
#include "storage/run_completion.h"

namespace qv::sync {
namespace {

using test::int_at;
using test::kAccount;
using test::kShop;
using test::run_sql;
using test::text_at;

using test::parsed;

// Keeps the order of the texts, which matters because the builder returns records in page order.
// The views are read during the call, so a case's std::string can be passed directly.
std::vector<json::Value> page_of(std::initializer_list<std::string_view> texts) {
  std::vector<json::Value> page;
  for (const std::string_view text : texts) page.push_back(parsed(text));
  return page;
}

// A refused key is logged as a non-fatal failure and comes back as an empty string. The comparison
// in the caller then fails as well, instead of dereferencing an empty result. ASSERT_TRUE could
// not be used here, because it needs a function that returns void.
std::string key_of(std::string_view resource, std::string_view label, std::string_view value) {
  auto key = canonical_record_key(resource, label, value);
  EXPECT_TRUE(key);
  return key ? *key : std::string();
}

// ---- Record keys -------------------------------------------------------------

TEST(CanonicalRecordKeyTest, MatchesIndependentlyComputedDigests) {
  // Computed with Python, outside this code base:
  //   m = b"quorvane.desktop.canonical-record.identity.v1"
  //   for p in (resource, label, value):
  //       b = p.encode(); m += struct.pack(">Q", len(b)) + b
  //   hashlib.sha256(hashlib.sha256(m).digest()).hexdigest()
  struct Case {
    std::string_view resource, label, value, key;
  };
  // The umlaut row pins that lengths count bytes: "käufer-1" has eight characters but nine UTF-8
  // bytes, so its length prefix is 9.
  const Case cases[] = {
      {"products", "number", "42",
       "1d9fcc376ce6aa7ae72d473db46ddfc6fc7a3682275b2ee42992bb81ae386526"},
      {"products", "string", "042",
       "38358b9fea8802b05ac123a63506777cb173d286e682035c69516b5d3633149a"},
      {"resources", "content", R"({"a":"x","b":1.10})",
       "a7417be4d3410e5eb96d6106e32709c0f4a03430ae30e7ba1f5322d34bcab8aa"},
      {"shop", "singleton", "1001",
       "4d0addcfb06c44cb7e6d570517e8742cc8fdc881cb0bfcbea739b058660956b1"},
      {"reviews", "string", "k\xc3\xa4ufer-1",
       "092c80a4fc2062042a8b5babda0b0ed2f504bcf0b6c07774ede30a9385648bd8"},
      {"", "", "", "f302aa849868af241fb16672e4b30308d2a3ad9ae84353897aa4dbb27a594114"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_of(c.resource, c.label, c.value), c.key) << c.resource << "/" << c.value;
  }
  // Both calls join to the same text, "abcd". Only the length prefixes (2, 1, 1 against 1, 2, 1)
  // keep the two keys apart, so dropping them would let different records collide.
  EXPECT_NE(key_of("ab", "c", "d"), key_of("a", "bc", "d"));
}

// An id given as text must lead to the key its record got when it was stored. Outer whitespace is
// trimmed first. Plain digits without a leading zero then count as a number, and everything else
// counts as a string.
TEST(CanonicalRecordKeyTest, KeyForIdTrimsAndPicksTheLabel) {
  struct Case {
    std::string_view id;
    std::string_view label;
    std::string_view value;
  };
  // "700" is a number but "007" is a string, because JSON has no number written 007. Signed and
  // fractional ids stay strings too, and a blank inside an id is kept.
  const Case cases[] = {
      {"7", "number", "7"},     {" 7 ", "number", "7"},  {"\t42\n", "number", "42"},
      {"0", "number", "0"},     {"700", "number", "700"}, {"007", "string", "007"},
      {"-5", "string", "-5"},   {"+5", "string", "+5"},   {"", "string", ""},
      {"  ", "string", ""},     {"4.2", "string", "4.2"}, {"ab c", "string", "ab c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_record_key_for_id("orders", c.id), key_of("orders", c.label, c.value))
        << "[" << c.id << "]";
  }
  // The record whose id is the JSON number 7, as stored (see the identity test).
  EXPECT_EQ(canonical_record_key_for_id("orders", " 7 "),
            "1b86c270faae154c5fb78f340e154c8074b803ded113b1726a5684b904ba04c5");
}

// A usable text has 1 to 128 bytes, does not start or end with whitespace and holds no NUL. A
// blank in the middle is fine.
TEST(CanonicalRecordKeyTest, KeyTextRules) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The literal with the NUL is split in two because "\024" would be read as one octal escape. The
  // explicit length 5 counts the NUL, where a plain C string would end at it.
  const Case cases[] = {
      {"2024-05-01T08:00:00Z", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {" 2024", false},
      {"2024\n", false},
      {std::string("20\0" "24", 5), false},
      {"a b", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_key_text(c.text), c.valid) << "[" << c.text << "]";
}

// The JSON type of the id picks the path. A number, a boolean or a non-empty string gives a remote
// id, labelled by its type. A missing, null, empty, array or object id falls back to hashing the
// record's whole canonical text. The shop resource ignores the record and uses the shop id.
TEST(CanonicalRecordIdentityTest, KindAndKeyFollowTheRecordsId) {
  // Keys from the same Python digest as above, over the canonical texts shown.
  struct Case {
    std::string_view resource;
    std::string_view record;
    IdentityKind kind;
    std::string_view key;
  };
  const Case cases[] = {
      // ("orders", "number", "7")
      {"orders", R"({"id": 7, "n": 1})", IdentityKind::RemoteId,
       "1b86c270faae154c5fb78f340e154c8074b803ded113b1726a5684b904ba04c5"},
      // ("orders", "string", "7")
      {"orders", R"({"id": "7"})", IdentityKind::RemoteId,
       "51777c65c432a66fe308c3f4b67b968877a3fce3cd52df8c5e9a4c8dbbb494ce"},
      // ("orders", "string", " 7"): not trimmed
      {"orders", R"({"id": " 7"})", IdentityKind::RemoteId,
       "96ae7fb3d09ab361fdecc19ed2913a7cc595d00f28d13fd509c4d46621cfd608"},
      // ("orders", "boolean", "true") and "false"
      {"orders", R"({"id": true})", IdentityKind::RemoteId,
       "e7670c20bf2b5ed7e52a9c7fd474f05757fcc42f1bbf10a6c9d3c655850379e9"},
      {"orders", R"({"id": false})", IdentityKind::RemoteId,
       "7e65c1d3fb8dd04755214b3ec994f919f506871fc7130254774ae89ed9599aaa"},
      // ("orders", "number", "7.50"): the number's text as received
      {"orders", R"({"id": 7.50})", IdentityKind::RemoteId,
       "e69943fe2503960e6edf2dff9cea15ac79df8dbfa0944d8047726a47ef6c0056"},
      // ("orders", "content", '{"id":"","name":"a\u0001\n"}')
      {"orders", R"({"name": "a\u0001\n", "id": ""})", IdentityKind::ContentHash,
       "d2739aa799c6c17f99682f2ddf594244903cc519f4e74982f6be888c69015492"},
      // ("orders", "content", '{"name":"x"}')
      {"orders", R"({ "name" : "x" })", IdentityKind::ContentHash,
       "a3102e9adb6896ec5f3b35de3387ddd062f8c35bfff75ea235b5081753e7be63"},
      // ("orders", "content", '{"id":null}')
      {"orders", R"({"id": null})", IdentityKind::ContentHash,
       "282d0d315d8188fa55f6d5f935366de9db47746181461886e32032ffed5598f7"},
      // ("orders", "content", '{"id":[1]}') and '{"id":{}}'
      {"orders", R"({"id": [1]})", IdentityKind::ContentHash,
       "4da508e4371e09a0fc77aa977144999e5a39a98572a158bc0156e57c859f2014"},
      {"orders", R"({"id": {}})", IdentityKind::ContentHash,
       "1d979909666315e664e2f4c502c9eb362f0c2155931b76c30dab832796ab3e05"},
      // ("orders", "content", '[1,2.0e3,{"a":[]}]'): not an object
      {"orders", R"([1, 2.0e3, {"a": []}])", IdentityKind::ContentHash,
       "101daf9f6a4f1cae2cc55872934be7df9156112e353acb6fd4b382f579274451"},
      // ("shop", "singleton", "1001"): the run's shop, whatever the record's id
      {"shop", R"({"id": 99})", IdentityKind::Singleton,
       "4d0addcfb06c44cb7e6d570517e8742cc8fdc881cb0bfcbea739b058660956b1"},
  };
  // The canonical text is written first and passed along with the record, because content keys are
  // computed over exactly that text. The argument "1001" is the shop id and reaches the key only
  // in the singleton case.
  for (const auto& c : cases) {
    const json::Value record = parsed(c.record);
    const std::string text = json::write_canonical(record);
    auto identity = canonical_record_identity(c.resource, "1001", record, text);
    ASSERT_TRUE(identity) << c.record;
    EXPECT_EQ(identity->kind, c.kind) << c.record;
    EXPECT_EQ(identity->record_key, c.key) << c.record;
  }
}

// ---- Keyring and database ----------------------------------------------------

class LosslessMirrorTest : public test::SyncRunFixture {
 protected:
  // The steps build on each other: the credential backend feeds the key store, the key store feeds
  // the keyring, and the keyring creates the account's key. A fatal failure here makes the
  // framework skip the test body, so build() can dereference keyring_ and key_ unchecked.
  void SetUp() override {
    test::SyncRunFixture::SetUp();
    auto credentials = std::make_shared<platform::CredentialStore>(
        std::make_unique<test::MemoryCredentialBackend>(credentials_));
    auto keyring = storage::PayloadKeyring::create(
        "qv-test-namespace",
        std::make_unique<storage::CredentialPayloadKeyStore>(std::move(credentials)));
    ASSERT_TRUE(keyring);
    keyring_ = std::move(*keyring);
    // The key belongs to kAccount. Sealing a page of this account with another account's key is
    // refused, as the sealing test below shows.
    auto key = storage::create_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key);
    key_.emplace(std::move(*key));
  }

  // Builds and seals in memory without touching the database, so tests that only build need no
  // run.
  std::expected<std::vector<CanonicalRecord>, SyncErrorCode> build(
      std::string_view resource, const std::vector<json::Value>& records) {
    return build_canonical_record(*keyring_, *key_, kAccount, kShop, resource, records);
  }

  // A page the way the page loop applies it: built, then written and
  // committed in one transaction.
  std::expected<std::uint64_t, SyncErrorCode> write_page(std::string_view run_id,
                                                         std::string_view resource,
                                                         const std::vector<json::Value>& records) {
    // Building comes before the transaction, so a page refused by the builder never takes the
    // database's write lock.
    auto built = build(resource, records);
    if (!built) return std::unexpected(built.error());
    // Immediate mode takes the write lock at the start rather than at the first write.
    auto tx = storage::Transaction::begin(db(), storage::TransactionMode::Immediate);
    if (!tx) return std::unexpected(SyncErrorCode::Database);
    auto changed = write_canonical_records(db(), kAccount, kShop, resource, run_id, *built);
    // A refused write skips the commit, and leaving the function drops the open transaction. On
    // success the result is the number of records inserted or replaced, so a copy that lost to a
    // newer one counts as 0.
    if (changed && !tx->commit()) return std::unexpected(SyncErrorCode::Database);
    return changed;
  }

  // Filters by resource alone, which is enough because the tests write just one account and shop.
  std::int64_t record_count(std::string_view resource) {
    return int_at(db(), "SELECT COUNT(*) FROM canonical_sync_records WHERE resource = ?1",
                  resource);
  }

  // The expression is joined into the statement because a bound parameter can stand for a value
  // but not for a column. The resource and the key are bound.
  std::optional<std::string> column(std::string_view column_sql, std::string_view resource,
                                    std::string_view record_key) {
    // `column_sql` is a fixed expression from the test itself.
    return text_at(db(),
                   "SELECT " + std::string(column_sql) +
                       " FROM canonical_sync_records WHERE resource = ?1 AND record_key = ?2",
                   resource, record_key);
  }

  // The stored record's plaintext, opened as the readers open it.
  std::string stored_text(std::string_view resource, std::string_view record_key) {
    // The row decoder is handed exactly these three columns in this order, so change the list only
    // together with the decoder.
    auto stmt = db().prepare(
        "SELECT record_key, payload_envelope, payload_key_version FROM canonical_sync_records"
        " WHERE resource = ?1 AND record_key = ?2");
    EXPECT_TRUE(stmt);
    if (!stmt) return {};
    // Each step that fails is logged and ends in an empty text, which also fails the comparison in
    // the caller.
    auto step = stmt->bind_all(resource, record_key).step();
    EXPECT_TRUE(step && *step == storage::StepResult::Row);
    if (!step || *step != storage::StepResult::Row) return {};
    auto decoded = storage::decode_canonical_record_row(stmt->row());
    EXPECT_TRUE(decoded);
    if (!decoded) return {};
    // Opening takes the same account, shop and resource the record was sealed with. They are part
    // of the seal context.
    auto opened =
        storage::open_canonical_payload(*keyring_, *key_, kAccount, kShop, resource, *decoded);
    EXPECT_TRUE(opened);
    return opened ? std::string(opened->text()) : std::string();
  }

  // Shared with the backend created in SetUp, so the stored credentials live at least as long as
  // the fixture.
  std::shared_ptr<test::MemoryCredentialState> credentials_ =
      std::make_shared<test::MemoryCredentialState>();
  // Declared before key_, so the key is destroyed first and the keyring after it.
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  std::optional<storage::PayloadKey> key_;
};

// ---- Building a page ---------------------------------------------------------

TEST_F(LosslessMirrorTest, UpdateTimeAndTombstoneOfARecord) {
  // The record is an owning string because one row is joined together at run time.
  struct Case {
    std::string record;
    std::optional<std::string> updated_at;
    bool tombstone;
  };
  // 20 characters up to the dot, 108 digits and the Z make 129, one more than a usable text may
  // have. The assertion below guards that sum if the literal is edited.
  const std::string long_time = "2024-05-01T08:00:00." + std::string(108, '1') + "Z";
  ASSERT_EQ(long_time.size(), 129u);
  // A zone offset is turned into UTC, so 10:00+02:00 becomes 08:00, and the fraction is brought to
  // three digits: .5 becomes .500 and .123456 becomes .123. Without one fixed form, comparing
  // stored texts would not compare times.
  const Case cases[] = {
      // Times in the stored form, so that text order is time order.
      {R"({"updated_at": "2024-05-01T10:00:00+02:00"})", "2024-05-01T08:00:00.000Z", false},
      {R"({"updated_at": "2024-05-01T08:00:00.123456Z"})", "2024-05-01T08:00:00.123Z", false},
      {R"({"updated_at": "2024-05-01t08:00:00z"})", "2024-05-01T08:00:00.000Z", false},
      // The zone-less pattern form is a UTC time too.
      {R"({"updated_at": "2024-05-01 08:00:00"})", "2024-05-01T08:00:00.000Z", false},
      {R"({"updated_at": "2024-05-01 08:00:00.5"})", "2024-05-01T08:00:00.500Z", false},
      // Other usable texts as they came.
      {R"({"updated_at": "2024-05-01"})", "2024-05-01", false},
      {R"({"updated_at": "yesterday"})", "yesterday", false},
      // Unusable ones are left out.
      {R"({"updated_at": ")" + long_time + R"("})", std::nullopt, false},
      {R"({"updated_at": " 2024-05-01T08:00:00Z"})", std::nullopt, false},
      {R"({"updated_at": "2024\u0000"})", std::nullopt, false},
      {R"({"updated_at": ""})", std::nullopt, false},
      {R"({"updated_at": 1714550400})", std::nullopt, false},
      {R"({})", std::nullopt, false},
      // Any deleted_at but null marks a tombstone.
      {R"({"deleted_at": null})", std::nullopt, false},
      {R"({"deleted_at": false})", std::nullopt, true},
      {R"({"deleted_at": ""})", std::nullopt, true},
      {R"({"deleted_at": "2024-05-01T08:00:00Z"})", std::nullopt, true},
      {R"([1])", std::nullopt, false},
  };
  // Every record is built as a page of its own, so one row's outcome cannot affect another's.
  for (const auto& c : cases) {
    auto built = build("orders", page_of({c.record}));
    ASSERT_TRUE(built) << c.record;
    ASSERT_EQ(built->size(), 1u);
    EXPECT_EQ((*built)[0].remote_updated_at, c.updated_at) << c.record;
    EXPECT_EQ((*built)[0].tombstone, c.tombstone) << c.record;
  }
}

TEST_F(LosslessMirrorTest, PageRecordsAreSealedCanonicalTextsInPageOrder) {
  // Needed for the write further down. Building alone does not look at runs.
  start_run("sync_a", {"orders"});
  // The ids come as 2, then 1, so a builder that sorted by id or key would fail the next checks.
  auto built = build("orders", page_of({R"({"id": 2, "b": 1.10, "a": "x"})", R"({"id": 1})"}));
  ASSERT_TRUE(built);
  ASSERT_EQ(built->size(), 2u);
  EXPECT_EQ((*built)[0].record_key, key_of("orders", "number", "2"));
  EXPECT_EQ((*built)[1].record_key, key_of("orders", "number", "1"));
  EXPECT_EQ((*built)[0].identity_kind, IdentityKind::RemoteId);

  ASSERT_TRUE(write_page("sync_a", "orders", page_of({R"({"id": 2, "b": 1.10, "a": "x"})"})));
  // The members arrive as id, b, a and are stored sorted as a, b, id. The number keeps its last
  // zero: 1.10 does not become 1.1.
  EXPECT_EQ(stored_text("orders", key_of("orders", "number", "2")), R"({"a":"x","b":1.10,"id":2})");
  EXPECT_EQ(column("identity_kind || ' ' || payload_key_version", "orders",
                   key_of("orders", "number", "2")),
            "remote-id 1");
}

// What may not repeat is the key, not the text. Two records with id 7 clash although one has an
// extra member, while 7 and "7" differ by their label. Records without an id clash when their
// canonical texts match, so blanks make no difference, but 1 and 1.0 do.
TEST_F(LosslessMirrorTest, PageThatRepeatsARecordKeyIsRefused) {
  struct Case {
    std::vector<std::string_view> records;
    bool ok;
  };
  const Case cases[] = {
      {{R"({"id": 7})", R"({"id": 7, "n": 2})"}, false},
      {{R"({"id": 7})", R"({"id": "7"})"}, true},
      {{R"({"n": 1})", R"({ "n" : 1 })"}, false},  // the same content
      {{R"({"n": 1})", R"({"n": 1.0})"}, true},   // numbers as received
  };
  for (const auto& c : cases) {
    // Filled by hand because page_of takes an initializer list, which cannot be made from a
    // vector.
    std::vector<json::Value> page;
    for (const std::string_view text : c.records) page.push_back(parsed(text));
    auto built = build("orders", page);
    if (c.ok) {
      EXPECT_TRUE(built) << c.records[1];
    } else {
      // The page fails as a whole; the first of the two records is not handed back on its own.
      EXPECT_EQ(built, std::unexpected(SyncErrorCode::InvalidResponse)) << c.records[1];
    }
  }
}

TEST_F(LosslessMirrorTest, SealingFailureGivesItsKindsCodeAndNoRecords) {
  // A key of another account does not fit the seal context.
  auto other = storage::create_payload_key(*keyring_, "acct-2");
  ASSERT_TRUE(other);
  const auto page = page_of({R"({"id": 1})"});
  // Calls the builder directly, because build() would use the fixture's own key. Comparing the
  // whole result with an unexpected value checks the code and that no records came back.
  auto built = build_canonical_record(*keyring_, *other, kAccount, kShop, "orders", page);
  EXPECT_EQ(built, std::unexpected(SyncErrorCode::InvalidResponse));
}

// ---- Writing a page ----------------------------------------------------------

TEST_F(LosslessMirrorTest, StoredCopyIsReplacedOnlyByANotOlderOne) {
  // first is stored, then second arrives for the same id. replaced tells whether the second one
  // must win.
  struct Case {
    std::string name;
    std::optional<std::string> first;
    std::optional<std::string> second;
    bool replaced;
  };
  // The stored copy stays only if both copies have a usable time and the incoming one is earlier.
  // Equal times replace, and so does a missing time on either side. In "newer across offsets",
  // 10:00+02:00 is stored as 08:00Z, so 09:00Z is newer. The 129 nines are over the length limit
  // and count as no time.
  const Case cases[] = {
      {"older", "2024-05-01T09:00:00Z", "2024-05-01T08:00:00Z", false},
      {"equal", "2024-05-01T09:00:00Z", "2024-05-01T09:00:00Z", true},
      {"newer", "2024-05-01T08:00:00Z", "2024-05-01T09:00:00Z", true},
      // As received, "10:00+02:00" sorts after "09:00Z" although it is earlier.
      {"newer across offsets", "2024-05-01T10:00:00+02:00", "2024-05-01T09:00:00Z", true},
      // As received, "09:00:00Z" sorts after "09:00:00.5Z" although it is earlier.
      {"older by a fraction", "2024-05-01T09:00:00.5Z", "2024-05-01T09:00:00Z", false},
      {"equal in another form", "2024-05-01T11:00:00+02:00", "2024-05-01T09:00:00.000Z", true},
      // As received, a blank sorts before "T" whatever the times.
      {"newer in the pattern form", "2024-05-01T09:00:00Z", "2024-05-01 10:00:00", true},
      {"older in the pattern form", "2024-05-01 10:00:00", "2024-05-01T09:00:00Z", false},
      {"equal across the two forms", "2024-05-01 09:00:00.250", "2024-05-01T09:00:00.250Z", true},
      {"stored without a time", std::nullopt, "2024-05-01T08:00:00Z", true},
      {"incoming without a time", "2024-05-01T09:00:00Z", std::nullopt, true},
      {"stored time unusable", std::string(129, '9'), "2024-05-01T08:00:00Z", true},
  };
  start_run("sync_a", {"orders"});
  int id = 0;
  for (const auto& c : cases) {
    // Each case gets a fresh id, so its first write is always an insert and must report 1.
    ++id;
    // The copy member marks which version is stored. The doubled brace is fmt's escape for a
    // single one, and the closing brace is added after the optional time.
    auto record = [&](std::string_view copy, const std::optional<std::string>& updated_at) {
      std::string text = fmt::format(R"({{"id": {}, "copy": "{}")", id, copy);
      if (updated_at) text += fmt::format(R"(, "updated_at": "{}")", *updated_at);
      return parsed(text + "}");
    };
    ASSERT_EQ(write_page("sync_a", "orders", {record("first", c.first)}), 1u) << c.name;
    EXPECT_EQ(write_page("sync_a", "orders", {record("second", c.second)}), c.replaced ? 1u : 0u)
        << c.name;
    const std::string stored = stored_text("orders", key_of("orders", "number", std::to_string(id)));
    EXPECT_NE(stored.find(c.replaced ? "second" : "first"), std::string::npos) << c.name;
  }
  // Ids count up from 1, so the last one equals the number of cases. The second write of each case
  // updates the row in place and adds none.
  EXPECT_EQ(record_count("orders"), id);
}

TEST_F(LosslessMirrorTest, OlderCopyOnlyMarksTheStoredRecordSeen) {
  start_run("sync_a", {"orders"});
  ASSERT_EQ(write_page("sync_a", "orders",
                       page_of({R"({"id": 7, "updated_at": "2024-05-01T09:00:00Z"})"})),
            1u);
  const std::string key = key_of("orders", "number", "7");
  // Sets the sync time far back, so that the update by the next run shows even if both writes fall
  // within the same second.
  run_sql(db(), "UPDATE canonical_sync_records SET last_synced_at = '2000-01-01 00:00:00'");
  // In SQL, || gives NULL as soon as one operand is NULL. The joined text therefore works for a
  // record with an update time, which the first copy has.
  const std::string kept =
      "identity_kind || remote_updated_at || tombstone || hex(payload_envelope) ||"
      " payload_key_version || first_synced_at";
  const auto before = column(kept, "orders", key);

  start_run("sync_b", {"orders"});
  // The older copy also carries a deleted_at. If any part of it were taken over, the tombstone in
  // the joined text would change too.
  EXPECT_EQ(write_page("sync_b", "orders",
                       page_of({R"({"id": 7, "updated_at": "2024-05-01T08:00:00Z",)"
                                R"( "deleted_at": "2024-05-01T08:00:00Z"})"})),
            0u);
  EXPECT_EQ(column(kept, "orders", key), before);
  EXPECT_EQ(column("seen_run_id", "orders", key), "sync_b");
  EXPECT_NE(column("last_synced_at", "orders", key), "2000-01-01 00:00:00");
}

TEST_F(LosslessMirrorTest, EmptyPageCreatesTheMirrorStateAndKeepsAnExistingOne) {
  start_run("sync_a", {"orders", "coupons"});
  // No record changes, yet the state row must exist afterwards, so that a resource with nothing to
  // list is tracked as well.
  ASSERT_EQ(write_page("sync_a", "orders", {}), 0u);
  EXPECT_EQ(text_at(db(),
                    "SELECT state || ' ' || canonical_format_version || ' ' || payload_key_version"
                    " FROM canonical_sync_resource_state WHERE resource = 'orders'"),
            "backfill 1 1");

  // Put to complete by hand. The next page, written by the same run, must not throw the resource
  // back to backfill.
  run_sql(db(), "UPDATE canonical_sync_resource_state SET state = 'complete'");
  ASSERT_EQ(write_page("sync_a", "orders", page_of({R"({"id": 1})"})), 1u);
  EXPECT_EQ(text_at(db(), "SELECT state FROM canonical_sync_resource_state WHERE resource = 'orders'"),
            "complete");
}

TEST_F(LosslessMirrorTest, NothingIsWrittenForARunThatMayNotWriteOrABadRequest) {
  start_run("sync_a", {"orders"});
  start_run("sync_b", {"orders"});  // supersedes sync_a
  struct Case {
    std::string_view run;
    std::string_view resource;
    SyncErrorCode code;
  };
  // A run that existed but was superseded gives Cancelled, while an unknown run is a bad request.
  // Resource names are compared exactly, so "Orders" is not "orders".
  const Case cases[] = {
      {"sync_a", "orders", SyncErrorCode::Cancelled},
      {"sync_missing", "orders", SyncErrorCode::InvalidRequest},
      {"sync_b", "resources", SyncErrorCode::InvalidRequest},
      {"sync_b", "Orders", SyncErrorCode::InvalidRequest},
      {"sync_b", "", SyncErrorCode::InvalidRequest},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_page(c.run, c.resource, page_of({R"({"id": 1})"})), std::unexpected(c.code))
        << c.run << " " << c.resource;
  }
  // The state table is counted as well, because even an empty page would create a row there if the
  // guard let it through.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM canonical_sync_records"), 0);
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM canonical_sync_resource_state"), 0);

  // A cancel request stops the current run too.
  run_sql(db(), "UPDATE sync_runs SET cancel_requested = 1 WHERE id = 'sync_b'");
  EXPECT_EQ(write_page("sync_b", "orders", page_of({R"({"id": 1})"})),
            std::unexpected(SyncErrorCode::Cancelled));
}

TEST_F(LosslessMirrorTest, MalformedRecordKeyRollsThePageBack) {
  start_run("sync_a", {"orders"});
  // Two records, so that a sound one precedes the broken one and there is something to roll back.
  // The replaced key has the right length of 64 and differs from a real one by its upper case.
  auto built = build("orders", page_of({R"({"id": 1})", R"({"id": 2})"}));
  ASSERT_TRUE(built);
  (*built)[1].record_key = std::string(64, 'A');
  {
    // The write is called directly because write_page would build the records again and lose the
    // changed key. The block ends the uncommitted transaction before the rows are counted.
    auto tx = storage::Transaction::begin(db());
    ASSERT_TRUE(tx);
    EXPECT_EQ(write_canonical_records(db(), kAccount, kShop, "orders", "sync_a", *built),
              std::unexpected(SyncErrorCode::InvalidRequest));
  }
  EXPECT_EQ(record_count("orders"), 0);
}

// ---- End of a resource -------------------------------------------------------

TEST(UnseenRecordDeletionTest, OnlyAFullPassThatListedTheWholeResource) {
  struct Case {
    bool full_pass;
    std::uint64_t seen;
    std::optional<std::uint64_t> total;
    bool deletes;
  };
  // Seeing more than the total (4 of 3) still deletes, and so does an empty resource (0 of 0).
  // Seeing less (2 of 3), not knowing the total or not doing a full pass each prevent it.
  const Case cases[] = {
      {true, 3, 3, true},   {true, 0, 0, true},         {true, 4, 3, true},
      {true, 2, 3, false},  {true, 0, std::nullopt, false},
      {false, 3, 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_delete_unseen_records(c.full_pass, c.seen, c.total), c.deletes)
        << c.full_pass << " " << c.seen;
  }
}

TEST_F(LosslessMirrorTest, ShortListingKeepsTheRecordsItDidNotReach) {
  // The completion's full_pass carries the answer of may_delete_unseen_records, so a short listing
  // is finished like a partial pass. The assertion inside leaves only this lambda, not the test.
  const auto finish = [&](std::string_view run, std::uint64_t seen, std::uint64_t total) {
    storage::ResourceCompletion done;
    done.run_id = std::string(run);
    done.account_id = std::string(kAccount);
    done.shop_id = std::string(kShop);
    done.resource = "coupons";
    done.full_pass = may_delete_unseen_records(true, seen, total);
    ASSERT_TRUE(storage::finish_resource_sync(store(), done));
  };
  start_run("sync_a", {"coupons"});
  ASSERT_TRUE(write_page("sync_a", "coupons",
                         page_of({R"({"id": 1})", R"({"id": 2})", R"({"id": 3})"})));
  finish("sync_a", 3, 3);
  ASSERT_EQ(record_count("coupons"), 3);

  // An offset listing that ended one short page in, before its total.
  start_run("sync_b", {"coupons"});
  ASSERT_TRUE(write_page("sync_b", "coupons", page_of({R"({"id": 1})"})));
  // 1 seen of 3 gives no permission to delete. Records 2 and 3 stay although this run never marked
  // them.
  finish("sync_b", 1, 3);
  EXPECT_EQ(record_count("coupons"), 3);

  // The platform holds one record now and the listing saw it.
  start_run("sync_c", {"coupons"});
  ASSERT_TRUE(write_page("sync_c", "coupons", page_of({R"({"id": 1})"})));
  // 1 of 1 allows deletion. Records 2 and 3 do not bear this run's mark and go, while record 1 was
  // marked by the page just written and stays.
  finish("sync_c", 1, 1);
  EXPECT_EQ(record_count("coupons"), 1);
  EXPECT_EQ(column("seen_run_id", "coupons", key_of("coupons", "number", "1")), "sync_c");
}

}  // namespace
}  // namespace qv::sync
