// Record keys of the lossless mirror, the reads of its sealed rows and the
// opening of a row's payload.

#include "storage/canonical_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/memory_credential_backend.h"
#include "support/database_helpers.h"
#include "platform/credential_store.h"
#include "support/scoped_store.h"
#include "storage/payload_keyring.h"

namespace qv::storage {
namespace {

using test::ScopedStore;

// Default scope of the rows and reads below. Cases that need a second shop pass "43" explicitly,
// so a read that ignored the shop would show up as an extra row or a wrong key.
constexpr std::string_view kAccount = "acct-1";
constexpr std::string_view kShop = "42";

// Names the identity kind explicitly, so it can state the expected key. A failure is only
// recorded, because a fatal assertion cannot be used in a function that returns a value; the test
// then goes on with an empty key.
std::string key_of(std::string_view resource, std::string_view kind, std::string_view value) {
  auto key = canonical_record_key(resource, kind, value);
  EXPECT_TRUE(key);
  return key ? *key : std::string();
}

// Leaves trimming and the choice of kind to the tested code. Comparing its result with key_of
// therefore shows which kind an id was given.
std::string key_for_id(std::string_view resource, std::string_view id) {
  auto key = canonical_record_key_for_id(resource, id);
  EXPECT_TRUE(key);
  return key ? *key : std::string();
}

// ---- Keys ----------------------------------------------------------------------

TEST(CanonicalRecordKeyTest, MatchesIndependentlyComputedDigests) {
  // Computed with Python, outside this code base:
  //   m = b"quorvane.desktop.canonical-record.identity.v1"
  //   for p in (resource, kind, value):
  //       b = p.encode(); m += struct.pack(">Q", len(b)) + b
  //   hashlib.sha256(hashlib.sha256(m).digest()).hexdigest()
  struct Case {
    std::string_view resource, kind, value, key;
  };
  // These digests pin the key format: a change to the prefix, the framing or the double hash would
  // leave rows already stored under keys that no lookup computes any more. Lengths count UTF-8
  // bytes, so the value of the "reviews" case is framed as 9 although it has 8 characters. The
  // last case still hashes three zero lengths after the prefix.
  const Case cases[] = {
      {"products", "number", "42",
       "1d9fcc376ce6aa7ae72d473db46ddfc6fc7a3682275b2ee42992bb81ae386526"},
      {"products", "string", "042",
       "38358b9fea8802b05ac123a63506777cb173d286e682035c69516b5d3633149a"},
      {"resources", "content-hash", "abc",
       "1493f2c43ce31214dc3f13e48ea0bf1d0f96cfb8a977106f4afed066873e3b65"},
      {"reviews", "string", "k\xc3\xa4ufer-1",
       "092c80a4fc2062042a8b5babda0b0ed2f504bcf0b6c07774ede30a9385648bd8"},
      {"", "", "", "f302aa849868af241fb16672e4b30308d2a3ad9ae84353897aa4dbb27a594114"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_of(c.resource, c.kind, c.value), c.key) << c.resource << "/" << c.value;
  }
}

TEST(CanonicalRecordKeyTest, LengthFramingKeepsPiecesApart) {
  // Both triples join to "abcd". Only the length before each piece separates them: 2, 1, 1 against
  // 1, 2, 1. This pair moves the border between resource and kind, the next one the border between
  // kind and value.
  EXPECT_NE(key_of("ab", "c", "d"), key_of("a", "bc", "d"));
  EXPECT_NE(key_of("a", "b", "cd"), key_of("a", "bc", "d"));
}

TEST(CanonicalRecordKeyTest, IdentityKindOfARecordId) {
  struct Case {
    std::string_view id;
    std::string_view kind;
  };
  // A number is a run of ASCII digits without a leading zero, except "0" itself. The last id is 2
  // to the power of 64, one more than an unsigned 64-bit integer holds, so the kind has to be
  // decided from the characters and not by parsing the value.
  const Case cases[] = {
      {"42", "number"},
      {"0", "number"},
      {"7", "number"},
      {"042", "string"},
      {"00", "string"},
      {"+42", "string"},
      {"4a", "string"},
      {"4.2", "string"},
      {"", "string"},
      {"\xd9\xa4", "string"},              // an Arabic-Indic digit is not ASCII
      {"18446744073709551616", "number"},  // any length of digits
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_identity_kind(c.id), c.kind) << c.id;
  }
}

TEST(CanonicalRecordKeyTest, RecordIdIsTrimmedBeforeItIsClassified) {
  // Built with the kind spelled out, so each equality below proves both steps at once. Were "
  // \t42\n" classified before trimming, its blanks would make it a string and give another key.
  const std::string number = key_of("products", "number", "42");
  EXPECT_EQ(key_for_id("products", "42"), number);
  EXPECT_EQ(key_for_id("products", " \t42\n"), number);
  // The literal is in two parts because a hex escape takes every hex digit that follows it;
  // written together, the 42 would become part of the escape.
  EXPECT_EQ(key_for_id("products",
                       "\xc2\xa0"
                       "42"),
            number);  // no-break space
  // Trimming removes blanks only. The leading zero stays, so "042" and "42" remain two different
  // records.
  EXPECT_EQ(key_for_id("products", "042"), key_of("products", "string", "042"));
  EXPECT_NE(key_for_id("products", "042"), number);
  EXPECT_NE(key_for_id("coupons", "42"), number);
}

// ---- Row decoding ----------------------------------------------------------

TEST(CanonicalRecordRowTest, DecodesOnlyWellTypedRows) {
  struct Case {
    std::string_view select;
    bool ok;
  };
  // The columns are record key, envelope and key version. A version must be an integer from 1 to
  // 4294967295; 4294967296 is the first value that would wrap to 0 if it were narrowed to 32 bits
  // unchecked. '1' and 1.0 are refused for their storage class, not their value. An empty blob
  // passes, so the decoder does not judge the envelope's length, and the last case has a column
  // too few.
  const Case cases[] = {
      {"SELECT 'k', x'0102', 1", true},
      {"SELECT 'k', x'', 4294967295", true},
      {"SELECT NULL, x'01', 1", false},
      {"SELECT 5, x'01', 1", false},
      {"SELECT 'k', 'text', 1", false},
      {"SELECT 'k', NULL, 1", false},
      {"SELECT 'k', x'01', 0", false},
      {"SELECT 'k', x'01', -1", false},
      {"SELECT 'k', x'01', 4294967296", false},
      {"SELECT 'k', x'01', '1'", false},
      {"SELECT 'k', x'01', 1.0", false},
      {"SELECT 'k', x'01', NULL", false},
      {"SELECT 'k', x'01'", false},
  };
  // The values are selected as bare literals. Read from a table, they could be converted by column
  // affinity or stopped by a constraint before the decoder saw them.
  Database db = test::memory_db();
  for (const auto& c : cases) {
    auto stmt = db.prepare(c.select);
    ASSERT_TRUE(stmt) << c.select;
    ASSERT_EQ(stmt->step(), StepResult::Row);
    const auto row = decode_canonical_record_row(stmt->row());
    EXPECT_EQ(row.has_value(), c.ok) << c.select;
    if (!row) {
      EXPECT_EQ(row.error(), SyncErrorCode::Database);
    }
  }
  // The loop checks only whether a row is accepted; this checks that each column lands in its own
  // field, with the version at its upper limit.
  auto stmt = db.prepare("SELECT 'key', x'0a0b', 4294967295");
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->step(), StepResult::Row);
  EXPECT_EQ(decode_canonical_record_row(stmt->row()),
            (CanonicalRecordRow{"key", Bytes{0x0a, 0x0b}, 4294967295u}));
}

// ---- Reads -------------------------------------------------------------------

class CanonicalReadsTest : public testing::Test {
 protected:
  // The link has to exist before the tests read: without it the reads answer ShopNotAvailable,
  // whatever rows are stored.
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
  }

  // A mirrored record of `resource` stored under the key of `id`, with an
  // envelope whose first byte tells the rows apart.
  void put(std::string_view resource, std::string_view id,
           std::optional<std::string_view> remote_updated_at, bool tombstone = false,
           std::string_view shop = kShop, std::optional<Bytes> envelope = std::nullopt) {
    // "x-9" gives 64 bytes of 'x'. Ids with the same first character, such as "42" and "43", get
    // equal envelopes, so these bytes tell apart only ids that start differently. An empty id
    // gives zeros, as it has no first character to read.
    Bytes bytes =
        envelope ? *envelope : Bytes(64, static_cast<std::uint8_t>(id.empty() ? 0 : id[0]));
    // The key follows the id's text, so a decimal id is stored here under its number key. A record
    // whose decimal id came as a string needs put_key.
    put_key(resource, key_for_id(resource, id), remote_updated_at, tombstone, shop, bytes);
  }

  // The same under a key given as is (for a record whose id came as a JSON
  // string, say).
  void put_key(std::string_view resource, std::string_view key,
               std::optional<std::string_view> remote_updated_at, bool tombstone = false,
               std::string_view shop = kShop, const Bytes& envelope = Bytes(64, 0)) {
    // The identity_kind column is 'remote-id' for every row, whichever kind went into the key. The
    // key version is fixed at 1, so an envelope that is to be opened must be sealed for version 1.
    store_.run(
        "INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key, "
        "identity_kind, remote_updated_at, tombstone, payload_envelope, "
        "payload_key_version, seen_run_id) VALUES (?, ?, ?, ?, 'remote-id', ?, ?, ?, 1, "
        "'run-1')",
        kAccount, shop, resource, key, remote_updated_at, tombstone ? 1 : 0, envelope);
  }

  // Keeps the order of the rows, so one comparison checks both which records a page holds and how
  // they are sorted.
  std::vector<std::string> keys_of(const std::vector<CanonicalRecordRow>& rows) {
    std::vector<std::string> keys;
    for (const auto& row : rows) keys.push_back(row.record_key);
    return keys;
  }

  ScopedStore store_;
};

TEST_F(CanonicalReadsTest, PageIsNewestFirstThenByKeyAndCountsEveryLiveRow) {
  // Records 5, 6 and 7 are newer than the four live coupons. If the tombstone, resource or shop
  // filter were dropped, one of them would head the page and raise the total above 4.
  put("coupons", "1", "2024-01-01T00:00:00.000Z");
  put("coupons", "2", "2024-03-01T00:00:00.000Z");
  put("coupons", "3", "2024-02-01T00:00:00.000Z");
  put("coupons", "4", "2024-02-01T00:00:00.000Z");
  put("coupons", "5", "2024-04-01T00:00:00.000Z", /*tombstone=*/true);
  put("offers", "6", "2024-05-01T00:00:00.000Z");
  store_.link_shop(kAccount, "43");
  put("coupons", "7", "2024-05-01T00:00:00.000Z", false, "43");

  // Equal times are ordered by record key, whatever the ids.
  std::vector<std::string> tied{key_for_id("coupons", "3"), key_for_id("coupons", "4")};
  // Keys are digests, so the ids 3 and 4 do not tell which of the two comes first; sorting the
  // keys does.
  std::sort(tied.begin(), tied.end());
  const std::vector<std::string> all{key_for_id("coupons", "2"), tied[0], tied[1],
                                     key_for_id("coupons", "1")};

  auto page = load_canonical_record_page(store_.db(), kAccount, kShop, "coupons", 10, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 4);
  EXPECT_EQ(keys_of(page->rows), all);

  // Offset 1 skips coupon 2 and the limit of 2 takes exactly the tied pair. The total stays 4,
  // since it counts the whole list and not the page.
  page = load_canonical_record_page(store_.db(), kAccount, kShop, "coupons", 2, 1);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 4);
  EXPECT_EQ(keys_of(page->rows), (std::vector<std::string>{all[1], all[2]}));

  // An offset equal to the total is a valid read past the end: no rows, no error, and still the
  // full total.
  page = load_canonical_record_page(store_.db(), kAccount, kShop, "coupons", 10, 4);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 4);
  EXPECT_TRUE(page->rows.empty());
}

TEST_F(CanonicalReadsTest, SingleReadFindsTheRecordByItsNumericOrTextId) {
  put("coupons", "42", "2024-01-01T00:00:00.000Z");
  put("coupons", "x-9", "2024-01-01T00:00:00.000Z");
  put("coupons", "77", "2024-01-01T00:00:00.000Z", /*tombstone=*/true);

  struct Case {
    std::string_view id;
    std::optional<std::string> key;
  };
  const Case cases[] = {
      {"42", key_for_id("coupons", "42")},
      {"  42 ", key_for_id("coupons", "42")},
      {"042", std::nullopt},  // a string id, not the number 42
      {"x-9", key_for_id("coupons", "x-9")},
      {"77", std::nullopt},  // tombstoned
      {"43", std::nullopt},
  };
  for (const auto& c : cases) {
    // The result has two layers: the outer one fails on a read error, the inner one is empty when
    // no live record matches. A tombstoned id and an unknown id therefore both pass the assertion
    // and look the same.
    auto row = load_canonical_record(store_.db(), kAccount, kShop, "coupons", c.id);
    ASSERT_TRUE(row) << c.id;
    EXPECT_EQ(row->has_value() ? std::optional<std::string>((*row)->record_key) : std::nullopt,
              c.key)
        << c.id;
  }
}

TEST_F(CanonicalReadsTest, ADecimalIdFindsTheRecordWhoseIdCameAsAJsonString) {
  // 42 and 77 came as the strings "42" and "77"; 7 came both ways, and the
  // number wins; "042" is kept under its own text only.
  put_key("coupons", key_of("coupons", "string", "42"), "2024-01-01T00:00:00.000Z");
  put_key("coupons", key_of("coupons", "string", "77"), "2024-01-01T00:00:00.000Z", /*tombstone=*/true);
  put_key("coupons", key_of("coupons", "string", "7"), "2024-01-01T00:00:00.000Z");
  put("coupons", "7", "2024-01-01T00:00:00.000Z");
  put("coupons", "042", "2024-01-01T00:00:00.000Z");

  struct Case {
    std::string_view id;
    std::string key;                  // find_canonical_record_key
    std::optional<std::string> live;  // load_canonical_record
  };
  // The two functions differ on purpose for records that are not live. For "77" the key search
  // still finds the tombstoned row and returns its string key, while the load returns nothing. For
  // "43" no row exists under either key, and the search falls back to the number key.
  const Case cases[] = {
      {"42", key_of("coupons", "string", "42"), key_of("coupons", "string", "42")},
      {" 42\n", key_of("coupons", "string", "42"), key_of("coupons", "string", "42")},
      {"7", key_of("coupons", "number", "7"), key_of("coupons", "number", "7")},
      {"77", key_of("coupons", "string", "77"), std::nullopt},  // deleted
      {"042", key_of("coupons", "string", "042"), key_of("coupons", "string", "042")},
      {"43", key_of("coupons", "number", "43"), std::nullopt},  // not held
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_canonical_record_key(store_.db(), kAccount, kShop, "coupons", c.id), c.key) << c.id;
    auto row = load_canonical_record(store_.db(), kAccount, kShop, "coupons", c.id);
    ASSERT_TRUE(row) << c.id;
    EXPECT_EQ(row->has_value() ? std::optional<std::string>((*row)->record_key) : std::nullopt, c.live)
        << c.id;
  }
  // Another shop's copy is not this shop's.
  store_.link_shop(kAccount, "43");
  // This shop holds no coupons, so the answer is the number key used as the fallback. Getting the
  // string key would mean that the first shop's row had been seen.
  EXPECT_EQ(find_canonical_record_key(store_.db(), kAccount, "43", "coupons", "42"),
            key_of("coupons", "number", "42"));

  const auto candidates = canonical_record_key_candidates("coupons", "042");
  ASSERT_TRUE(candidates);
  EXPECT_EQ((*candidates)[0], (*candidates)[1]) << "a text id has one key";
}

TEST_F(CanonicalReadsTest, GuardsAnswerBeforeAnyRowIsRead) {
  put("coupons", "42", "2024-01-01T00:00:00.000Z");
  put("offers", "42", "2024-01-01T00:00:00.000Z");
  // Only the code sync_forbidden closes a resource to reads. The offers, whose last sync timed
  // out, stay readable below.
  store_.set_checkpoint(kAccount, kShop, "coupons", "sync_forbidden");
  store_.set_checkpoint(kAccount, kShop, "offers", "sync_timeout");

  struct Case {
    std::string_view shop;
    std::string_view resource;
    std::optional<SyncErrorCode> error;
  };
  // Record 42 is stored for both coupons and offers, so the Forbidden answer does not come from
  // missing data. Resource names are matched by exact case, which is why "Offers" is invalid, and
  // shop "43" was never linked in this test.
  const Case cases[] = {
      {kShop, "offers", std::nullopt},
      {kShop, "coupons", SyncErrorCode::Forbidden},
      {kShop, "resources", SyncErrorCode::InvalidRequest},
      {kShop, "Offers", SyncErrorCode::InvalidRequest},
      {"43", "offers", SyncErrorCode::ShopNotAvailable},
  };
  for (const auto& c : cases) {
    const auto page = load_canonical_record_page(store_.db(), kAccount, c.shop, c.resource, 10, 0);
    const auto one = load_canonical_record(store_.db(), kAccount, c.shop, c.resource, "42");
    // A successful read becomes nullopt, so success and each error code can be compared with the
    // same expected field.
    EXPECT_EQ(page ? std::nullopt : std::optional(page.error()), c.error) << c.resource;
    EXPECT_EQ(one ? std::nullopt : std::optional(one.error()), c.error) << c.resource;
  }
}

TEST_F(CanonicalReadsTest, AnUnlinkedShopIsRefusedEvenWithRowsLeft) {
  put("offers", "42", "2024-01-01T00:00:00.000Z");
  store_.exec("PRAGMA foreign_keys = OFF");  // keep the rows the link would cascade away
  store_.unlink_shop(kAccount, kShop);
  // Confirms the setup: the row outlived its link, so the refusals below come from the missing
  // link and not from an empty table.
  EXPECT_EQ(store_.scope_rows("canonical_sync_records", kAccount, kShop), 1);

  EXPECT_EQ(load_canonical_record_page(store_.db(), kAccount, kShop, "offers", 10, 0),
            std::unexpected(SyncErrorCode::ShopNotAvailable));
  EXPECT_EQ(load_canonical_record(store_.db(), kAccount, kShop, "offers", "42"),
            std::unexpected(SyncErrorCode::ShopNotAvailable));
}

TEST_F(CanonicalReadsTest, AnUndecodableRowFailsTheWholeRead) {
  put("offers", "1", "2024-01-01T00:00:00.000Z");
  put("offers", "2", "2024-02-01T00:00:00.000Z");
  // Has to come before the UPDATE, so that a version the decoder refuses can be stored at all. The
  // UPDATE has no WHERE clause and spoils both rows.
  store_.exec("PRAGMA ignore_check_constraints = ON");
  store_.exec("UPDATE canonical_sync_records SET payload_key_version = 0");
  // One bad row turns the page into an error instead of being skipped, so a caller never gets a
  // page that is silently short of records.
  EXPECT_EQ(load_canonical_record_page(store_.db(), kAccount, kShop, "offers", 10, 0),
            std::unexpected(SyncErrorCode::Database));
  EXPECT_EQ(load_canonical_record(store_.db(), kAccount, kShop, "offers", "1"),
            std::unexpected(SyncErrorCode::Database));
}

TEST_F(CanonicalReadsTest, ReadsJoinTheCallersTransaction) {
  put("offers", "1", "2024-01-01T00:00:00.000Z");
  // SQLite does not nest BEGIN, so a read that always opened its own transaction would fail here.
  // The checks after the read show that it did not end the caller's transaction either.
  auto tx = Transaction::begin(store_.db(), TransactionMode::Deferred);
  ASSERT_TRUE(tx);
  auto page = load_canonical_record_page(store_.db(), kAccount, kShop, "offers", 10, 0);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->total, 1);
  EXPECT_TRUE(tx->active());
  EXPECT_TRUE(tx->commit());
}

// ---- Sealed payloads -------------------------------------------------------------

TEST_F(CanonicalReadsTest, ASealedRecordRoundTripsThroughTheStoreAndOpensOnlyInItsPlace) {
  // Shared with the backend that the store takes over, so the test can still count the saved
  // entries afterwards.
  auto state = std::make_shared<test::MemoryCredentialState>();
  auto credentials = std::make_shared<platform::CredentialStore>(
      std::make_unique<test::MemoryCredentialBackend>(state));
  auto keyring = PayloadKeyring::create("qv-test-namespace",
                                        std::make_unique<CredentialPayloadKeyStore>(credentials));
  ASSERT_TRUE(keyring);
  auto key = create_payload_key(**keyring, kAccount);
  ASSERT_TRUE(key);
  EXPECT_EQ(state->entry_count(), 1u);

  const std::string document = R"({"code":"SUMMER","id":42})";
  const std::string record_key = key_for_id("coupons", "42");
  // The context must name the same record key and version that put stores below, because opening
  // rebuilds it from the row. Any difference makes authentication fail.
  auto sealed = seal_payload(**keyring, *key,
                             canonical_seal_context(kAccount, kShop, "coupons", record_key, 1),
                             crypto::as_bytes(document));
  ASSERT_TRUE(sealed);
  put("coupons", "42", "2024-01-01T00:00:00.000Z", false, kShop, *sealed);
  // The same envelope copied under another record of the resource.
  put("coupons", "43", "2024-01-01T00:00:00.000Z", false, kShop, *sealed);

  auto row = load_canonical_record(store_.db(), kAccount, kShop, "coupons", " 42");
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->has_value());
  EXPECT_EQ((*row)->payload_key_version, 1u);
  auto opened = open_canonical_payload(**keyring, *key, kAccount, kShop, "coupons", **row);
  ASSERT_TRUE(opened) << secure_payload_error_name(opened.error());
  EXPECT_EQ(opened->text(), document);

  // The key, loaded back from the credential store, opens it too.
  auto loaded = load_payload_key(**keyring, kAccount);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(loaded->has_value());
  EXPECT_TRUE(open_canonical_payload(**keyring, **loaded, kAccount, kShop, "coupons", **row));

  // Under another resource, shop or record the associated data differs.
  EXPECT_EQ(open_canonical_payload(**keyring, *key, kAccount, kShop, "offers", **row),
            std::unexpected(SecurePayloadError::AuthenticationFailed));
  EXPECT_EQ(open_canonical_payload(**keyring, *key, kAccount, "43", "coupons", **row),
            std::unexpected(SecurePayloadError::AuthenticationFailed));
  // This row holds the very same envelope bytes as record 42, but its own record key goes into the
  // context, so a payload moved between records does not open.
  auto copied = load_canonical_record(store_.db(), kAccount, kShop, "coupons", "43");
  ASSERT_TRUE(copied);
  ASSERT_TRUE(copied->has_value());
  EXPECT_EQ(open_canonical_payload(**keyring, *key, kAccount, kShop, "coupons", **copied),
            std::unexpected(SecurePayloadError::AuthenticationFailed));
}

TEST(CanonicalSealContextTest, ScopeNamesTheResource) {
  // Writers and readers of the mirror must agree on this text.
  EXPECT_EQ(canonical_seal_context("a", "s", "product-images", "k", 1).scope,
            "canonical/product-images");
}

}  // namespace
}  // namespace qv::storage
