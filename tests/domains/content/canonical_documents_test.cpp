// The canonical document opener and the reads that hand mirrored records to
// the page, over a mirror sealed the way the sync engine seals it, for an
// account signed in through in-memory credentials with its key in an
// in-memory key store.

#include "domains/content/canonical_documents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domains/content/content_commands_docs.h"
#include "domains/content/document_opener.h"
#include "sealed_mirror_fixture.h"
#include "storage/sealed_payload.h"
#include "sync/lossless_mirror.h"

namespace qv::content {
namespace {

// Checks sealed records at two levels: the opener on single rows built in memory, then the page
// and single-record commands on rows inserted into a test database. Helpers in both fixtures turn
// an answer into one text, so a string comparison covers outcome and content together. Storing a
// record needs the account's payload key, so a test that removes the key has to do its storing
// first. The closing test checks by name alone which members count as secret.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "canonical-documents-test-namespace";

// A text that does not parse is recorded as a failure and yields a default value, because the
// fatal assertions cannot be used in a function that returns something.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// A successful answer is a JSON object and starts with a brace, so it cannot be confused with a
// text such as "error:sync_invalid_shop".
std::string text_of(const DocumentAnswer& answer) {
  return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
}

// ---- The opener ----------------------------------------------------------------

class DocumentOpenerTest : public ::testing::Test {
 protected:
  // The helpers below dereference `keyring_` and `key_` without checking, so a failed assertion
  // here has to end the test before they run.
  void SetUp() override {
    keyring_ = test::memory_payload_keyring(kNamespace, key_state_);
    ASSERT_NE(keyring_, nullptr);
    auto key = storage::create_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key);
    key_.emplace(std::move(*key));
  }

  // `plaintext` sealed for `resource` of the test's account and shop.
  storage::CanonicalRecordRow sealed(std::string_view resource, std::string_view plaintext) {
    // The record key is set before sealing because it goes into the seal context. Changing it
    // afterwards leaves an envelope that no longer opens.
    storage::CanonicalRecordRow row{std::string(64, 'a'), {}, 1};
    auto envelope = storage::seal_payload(
        *keyring_, *key_,
        storage::canonical_seal_context(kAccount, kShop, resource, row.record_key, 1),
        crypto::as_bytes(plaintext));
    EXPECT_TRUE(envelope);
    // If sealing fails, the row keeps its empty envelope and the failure is already recorded
    // above.
    if (envelope) row.payload_envelope = std::move(*envelope);
    return row;
  }

  // "opened:<canonical text>", "deleted" or "not opened".
  std::string open(std::string_view resource, const storage::CanonicalRecordRow& row,
                   bool with_key = true) {
    // The literal 1 is the key version the opener is asked to accept; the row carries its own
    // version, and the two have to agree.
    const CanonicalDocument document = open_canonical_document(
        *keyring_, with_key ? &*key_ : nullptr, kAccount, kShop, resource, 1, row);
    // There is no default branch, so a compiler can warn when an outcome is added without a text
    // here. The "?" after the switch matches none of the expectations.
    switch (document.outcome) {
      case CanonicalOutcome::Opened: return "opened:" + json::write_canonical(document.value);
      case CanonicalOutcome::Deleted: return "deleted";
      case CanonicalOutcome::NotOpened: return "not opened";
    }
    return "?";
  }

  // Declared before the keyring that is built on it. Members are destroyed in reverse order, so
  // the key and the keyring go first.
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  std::optional<storage::PayloadKey> key_;
};

TEST_F(DocumentOpenerTest, OutcomesAndRewritesByResource) {
  struct Case {
    std::string_view resource;
    std::string_view plaintext;
    std::string_view expected;
  };
  // The tax ids mark the accepted range: 18446744073709551615, the largest unsigned 64-bit value,
  // becomes text, while one more, zero, a negative number and the spellings 1.0 and 1e3 do not
  // open. Deletion is decided before the ids are examined, which is why a deleted record with id 0
  // answers "deleted". For clubs, 10.50 becomes "10.5" and 2e1 becomes "20"; a negative amount is
  // refused, although a negative id is accepted.
  const Case cases[] = {
      // Live, deleted and not an object.
      {"bills", R"({"id":5,"deleted_at":null})", R"(opened:{"deleted_at":null,"id":5})"},
      {"bills", R"({"id":5,"deleted_at":"2024-01-01T00:00:00Z"})", "deleted"},
      {"bills", R"({"id":5,"deleted_at":false})", "deleted"},
      {"bills", R"({"id":5,"deleted_at":""})", "deleted"},
      {"bills", R"([{"id":5}])", "not opened"},
      {"bills", "null", "not opened"},
      {"bills", "{not json", "not opened"},
      // Ids of tax records become texts, or the record does not open.
      {"vats", R"({"id":42,"vat_id":"7"})", R"(opened:{"id":"42","vat_id":"7"})"},
      {"vats", R"({"id":0,"deleted_at":"2024-01-01"})", "deleted"},
      {"tax-profiles", R"({"profile_id":18446744073709551615})",
       R"(opened:{"profile_id":"18446744073709551615"})"},
      {"tax-profiles", R"({"user_id":0})", "not opened"},
      {"tax-profiles", R"({"user_id":-1})", "not opened"},
      {"tax-profiles", R"({"user_id":1.0})", "not opened"},
      {"tax-profiles", R"({"user_id":1e3})", "not opened"},
      {"tax-profiles", R"({"user_id":18446744073709551616})", "not opened"},
      // Clubs: ids as their text, amounts as canonical decimals, in key order.
      {"clubs", R"({"monthly":10.50,"limit":0,"id":-5})",
       R"(opened:{"id":"-5","limit":"0","monthly":"10.5"})"},
      {"clubs", R"({"id":"12","annually":2e1})", R"(opened:{"annually":"20","id":"12"})"},
      {"clubs", R"({"id":1,"annually":-1})", "not opened"},
      // Other resources, names compared byte for byte, are not rewritten.
      {"Clubs", R"({"id":5,"monthly":1.50})", R"(opened:{"id":5,"monthly":1.50})"},
  };
  // The resource is used both for sealing and for opening, so "not opened" in this table comes
  // from the plaintext and not from a mismatched context.
  for (const Case& c : cases) {
    EXPECT_EQ(open(c.resource, sealed(c.resource, c.plaintext)), c.expected)
        << c.resource << " " << c.plaintext;
  }
}

TEST_F(DocumentOpenerTest, KeyVersionKeyAndContextMustMatch) {
  // This row is first shown to open. The checks after it each change a single condition, so a
  // refusal can be traced to that condition.
  const storage::CanonicalRecordRow row = sealed("bills", R"({"id":5})");
  EXPECT_EQ(open("bills", row), R"(opened:{"id":5})");
  EXPECT_EQ(open("bills", row, /*with_key=*/false), "not opened");

  storage::CanonicalRecordRow later = row;
  later.payload_key_version = 2;  // the key would open it; the version says no
  EXPECT_EQ(open("bills", later), "not opened");

  EXPECT_EQ(open("vats", row), "not opened");  // sealed for another resource
  storage::CanonicalRecordRow moved = row;
  // The envelope was sealed under the key of 64 "a" characters, so a row that carries it under
  // another record key does not open.
  moved.record_key = std::string(64, 'b');
  EXPECT_EQ(open("bills", moved), "not opened");
}

// ---- The commands over a seeded mirror -----------------------------------------

// How a test row is stored beside its record.
struct StoreOptions {
  // Left empty it is stored as NULL, and such a row sorts after the dated ones.
  std::optional<std::string> updated_at;
  bool tombstone = false;
  // Written to the column only. The payload is still sealed with the account's current key, so a 2
  // here produces a version mismatch rather than damaged data.
  std::int64_t key_version = 1;
  std::string seal_shop = std::string(kShop);  // another shop: does not open here
  std::string seen_run = "run-1";
};

class CanonicalDocumentsTest : public test::SealedMirrorTest {
 protected:
  CanonicalDocumentsTest() : SealedMirrorTest(kNamespace, kAccount, kShop) {}

  ContentDocumentServices services() { return {*auth_, shared_, location_, *keyring_}; }

  // Seals `record` as the sync engine does (its record key included) and
  // stores it as a live or tombstoned row.
  void store(std::string_view resource, std::string_view record, const StoreOptions& options = {}) {
    auto key = storage::load_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key && *key);
    const json::Value value = parsed(record);
    // The record is sealed for `seal_shop`, but the insert below files it under `kShop`. When the
    // two differ, the row is found and counted in this shop yet cannot be opened. The span covers
    // the one local value, which has to live through this call.
    auto built = sync::build_canonical_record(*keyring_, **key, kAccount, options.seal_shop, resource,
                                              std::span<const json::Value>(&value, 1));
    ASSERT_TRUE(built);
    // One value went in, so the first built record is the one to store. The reference points into
    // `built`, which must stay alive until the insert is done.
    const sync::CanonicalRecord& row = built->front();
    const std::optional<std::string>& updated = options.updated_at;  // NULL when none
    // The tombstone flag, key version and run id come from the options rather than from the built
    // record, so a test can describe a row whose columns disagree with its payload.
    test::run_sql(db(),
                  "INSERT INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
                  " identity_kind, remote_updated_at, tombstone, payload_envelope, payload_key_version,"
                  " seen_run_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                  kAccount, kShop, resource, row.record_key, sync::identity_kind_name(row.identity_kind),
                  updated,
                  std::int64_t{options.tombstone ? 1 : 0}, row.payload_envelope, options.key_version,
                  options.seen_run);
  }

  // An omitted limit or offset is passed on as empty, so the values 100 and 0 in the expected
  // answers are the command's own defaults and not this helper's.
  std::string page(std::string_view resource, std::optional<std::uint32_t> limit = std::nullopt,
                   std::optional<std::uint32_t> offset = std::nullopt, std::string_view shop = kShop) {
    return text_of(local_canonical_documents(
        services(), {{std::string(kAccount), std::string(shop), std::string(resource), limit, offset}}));
  }
  std::string one(std::string_view resource, std::string_view record_id, std::string_view shop = kShop) {
    return text_of(local_canonical_document(
        services(), {{std::string(kAccount), std::string(shop), std::string(resource), std::string(record_id)}}));
  }
};

// Six rows cover the ways a record can end up: listed, deleted in its payload, under another key
// version, undated, sealed for another shop, and tombstoned.
TEST_F(CanonicalDocumentsTest, PageAnswersOpenedRecordsNewestFirstAndCountsTheRest) {
  store("vats", R"({"id":1,"rate":"19.00"})", {.updated_at = "2024-03-01T00:00:00.000Z"});
  store("vats", R"({"id":2,"deleted_at":"2024-02-02T00:00:00Z"})",
        {.updated_at = "2024-02-01T00:00:00.000Z"});
  store("vats", R"({"id":3})", {.updated_at = "2024-01-01T00:00:00.000Z", .key_version = 2});
  store("vats", R"({"id":4})");  // no update time: last
  // It shares its update time with record 1, but it does not open, so the expected order does not
  // depend on how the tie is resolved.
  store("vats", R"({"id":5})", {.updated_at = "2024-03-01T00:00:00.000Z", .seal_shop = "78"});
  store("vats", R"({"id":6})", {.tombstone = true});

  // The total of 5 leaves out the tombstoned row but includes record 2, whose deletion shows only
  // once it is opened. The five split into two items (1 and 4), two unopened (3 and 5) and the
  // deleted one, which appears in neither. Whitespace around the resource name is trimmed.
  EXPECT_EQ(page("  vats \t"),
            R"({"accountId":"4242","shopId":"77","resource":"vats","total":5,"limit":100,"offset":0,)"
            R"("unopened":2,"items":[{"id":"1","rate":"19.00"},{"id":"4"}]})");
  // The largest 32-bit offset lies far past the last row and is still a valid request. `unopened`
  // describes the requested page and falls to 0, while the total stays at 5. A limit of 200 is the
  // highest one accepted.
  EXPECT_EQ(page("vats", 200, 4294967295u),
            R"({"accountId":"4242","shopId":"77","resource":"vats","total":5,"limit":200,)"
            R"("offset":4294967295,"unopened":0,"items":[]})");
  // A known resource without rows answers an empty page, unlike an unknown name, which is an
  // error.
  EXPECT_EQ(page("faqs"),
            R"({"accountId":"4242","shopId":"77","resource":"faqs","total":0,"limit":100,"offset":0,)"
            R"("unopened":0,"items":[]})");

  // Without the account's key nothing opens, and that is no error.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  // With a limit of 2 just two rows are tried, so `unopened` is 2 and not 5.
  EXPECT_EQ(page("vats", 2),
            R"({"accountId":"4242","shopId":"77","resource":"vats","total":5,"limit":2,"offset":0,)"
            R"("unopened":2,"items":[]})");
}

TEST_F(CanonicalDocumentsTest, RefusesWhatItMayNotServe) {
  store("vats", R"({"id":1})");
  // Names are compared exactly, so "Vats" is refused although "vats" has a row. Both commands have
  // to refuse the same names.
  for (const std::string_view resource : {"Vats", "orders", "pages", "", "resources"}) {
    EXPECT_EQ(page(resource), "error:sync_invalid_request") << resource;
    EXPECT_EQ(one(resource, "1"), "error:sync_invalid_request") << resource;
  }
  // 0 and 201 lie just outside the accepted range of 1 to 200. They are refused, not clamped into
  // it.
  EXPECT_EQ(page("vats", 0), "error:sync_invalid_request");
  EXPECT_EQ(page("vats", 201), "error:sync_invalid_request");
  EXPECT_EQ(page("vats", std::nullopt, std::nullopt, "bad shop!"), "error:sync_invalid_shop");
  // An id has to be a plain positive integer without leading zeros. The nineteen-digit one would
  // fit a signed 64-bit integer and is refused all the same, so the bound is tighter than that
  // type.
  for (const std::string_view id : {"042", "0", "4.2", "1234567890123456789", ""}) {
    EXPECT_EQ(one("vats", id), "error:sync_invalid_request") << id;
  }

  // A shop the account is not linked to, even with rows stored under it.
  EXPECT_EQ(page("vats", std::nullopt, std::nullopt, "78"), "error:sync_shop_not_available");
  EXPECT_EQ(one("vats", "1", "78"), "error:sync_shop_not_available");

  // The stored row stays in place. The forbidden state recorded in the checkpoint is enough to
  // stop both reads, so mirrored data is not served after access to the resource was refused.
  test::run_sql(db(),
                "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                " VALUES (?1, ?2, 'vats', 'sync_forbidden')",
                kAccount, kShop);
  EXPECT_EQ(page("vats"), "error:sync_forbidden");
  EXPECT_EQ(one("vats", "1"), "error:sync_forbidden");

  // Another account's page is refused before anything is read.
  EXPECT_EQ(text_of(local_canonical_documents(services(), {{"5151", std::string(kShop), "vats", {}, {}}})),
            "error:sync_authentication_changed");
}

TEST_F(CanonicalDocumentsTest, SingleRecordStates) {
  store("clubs", R"({"id":42,"shop_id":77,"monthly":9.90,"annually":99,"limit":3})");
  store("clubs", R"({"id":43,"deleted_at":"2024-01-01T00:00:00Z"})");
  store("clubs", R"({"id":44})", {.tombstone = true});
  store("clubs", R"({"id":45})", {.seal_shop = "78"});

  // `document` is inserted as raw JSON, so callers pass either an object or the bare word null,
  // without quotes around it.
  const auto answer = [](std::string_view id, std::string_view state, std::string_view document) {
    return R"({"accountId":"4242","shopId":"77","resource":"clubs","recordId":")" + std::string(id) +
           R"(","state":")" + std::string(state) + R"(","document":)" + std::string(document) + "}";
  };
  // The resource and the id are trimmed, and the answer repeats the trimmed id. The document shows
  // the rewriting for clubs: 9.90 becomes "9.9" and the numeric ids and limit become texts.
  EXPECT_EQ(one(" clubs", " 42 "),
            answer("42", "ready", R"({"annually":"99","id":"42","limit":"3","monthly":"9.9","shop_id":"77"})"));
  // A record deleted in its payload, a tombstoned row and an id that was not stored give the same
  // "missing" state, so a caller cannot tell them apart.
  EXPECT_EQ(one("clubs", "43"), answer("43", "missing", "null"));
  EXPECT_EQ(one("clubs", "44"), answer("44", "missing", "null"));
  EXPECT_EQ(one("clubs", "46"), answer("46", "missing", "null"));
  // This row exists but was sealed for another shop, so it answers "unopened" and not "missing".
  EXPECT_EQ(one("clubs", "45"), answer("45", "unopened", "null"));
}

TEST_F(CanonicalDocumentsTest, TheShopRecordIsFoundByTheShopId) {
  // The engine keeps the shop's record once per shop, not under its "id".
  store("shop", R"({"id":77,"name":"Corner shop","currency":"EUR"})");
  // The id stays a number here, because records of this resource are not rewritten as those of
  // clubs and tax are.
  EXPECT_EQ(one("shop", "77"),
            R"({"accountId":"4242","shopId":"77","resource":"shop","recordId":"77","state":"ready",)"
            R"("document":{"currency":"EUR","id":77,"name":"Corner shop"}})");
  // 78 is the record id here, asked for within shop 77, so the answer is a missing record. Passing
  // 78 as the shop is an error instead.
  EXPECT_EQ(one("shop", "78"),
            R"({"accountId":"4242","shopId":"77","resource":"shop","recordId":"78","state":"missing",)"
            R"("document":null})");
  EXPECT_NE(page("shop").find(R"("items":[{"currency":"EUR")"), std::string::npos) << page("shop");
}

TEST_F(CanonicalDocumentsTest, CredentialsNeverReachThePage) {
  // Every credential carries the marker; every other member must survive.
  const std::vector<std::pair<std::string_view, std::string_view>> records{
      {"mail-service", R"({"id":1,"host":"smtp.example.test","port":587,"username":"shop",
         "password":"MARKER-1","smtp_password":"MARKER-2","has_password":true,
         "private_attributes":{"relay":"MARKER-3","nested":{"note":"MARKER-4"}},
         "public_attributes":{"footer":"Kind regards","smtpPass":"MARKER-5"}})"},
      {"sms-service", R"({"id":2,"driver":"acme","apiKey":"MARKER-6","api_secret":"MARKER-7",
         "private_attributes":[{"key":"sender","value":"MARKER-8"}],
         "public_attributes":[{"key":"api_key","value":"MARKER-9"},{"key":"sender","value":"Shop"}]})"},
      {"bots", R"({"id":3,"driver":"chat","bot_token":"MARKER-10","token":"MARKER-11",
         "private_attributes":{"webhook":{"secret":"MARKER-12"}},
         "ai_agent":{"provider":{"access_key":"MARKER-13","model":"small"}}})"},
      {"webhooks", R"({"id":4,"type":"order.created","url":"https://hooks.example.test/in",
         "signing_secret":"MARKER-14","signingKey":"MARKER-15","headers":{"X-Api-Key":"MARKER-16"}})"},
      {"socials", R"({"id":5,"provider":"social","client_id":"public-id","client_secret":"MARKER-17"})"},
      {"shop-preferences", R"({"id":6,"captcha":{"site_key":"public","secret_key":"MARKER-18"},
         "maps":{"apikey":"MARKER-19"},"credentials":{"user":"MARKER-20"}})"},
  };
  // There is one record per resource, so a page and a single read of the same resource answer the
  // same record.
  for (const auto& [resource, record] : records) store(resource, record);

  std::string answers;
  for (const auto& [resource, record] : records) {
    const std::string listed = page(resource);
    const auto parsed_record = parsed(record);
    // The id is taken from the record's own number text, so the single read asks for the record
    // that was just stored.
    const std::string id(parsed_record.find("id")->number_text());
    const std::string single = one(resource, id);
    // These two checks give the search for the marker its meaning: a record that failed to open
    // would also show no marker.
    EXPECT_NE(listed.find(R"("unopened":0)"), std::string::npos) << listed;
    EXPECT_NE(single.find(R"("state":"ready")"), std::string::npos) << single;
    answers += listed + "\n" + single + "\n";
  }
  // One search for the common prefix covers the twenty markers in both kinds of answer. MARKER-4
  // sits under the harmless name "note", so it disappears only if `private_attributes` is emptied
  // as a whole.
  EXPECT_EQ(answers.find("MARKER"), std::string::npos) << answers;
  // A secret member keeps its name and gets null, as "password" shows, so the page can still see
  // that the field exists. `has_password` is kept although its name contains "password". In a list
  // of key and value pairs, the "sender" pair survives next to the "api_key" pair whose value is
  // withheld.
  for (const std::string_view kept :
       {R"("host":"smtp.example.test")", R"("has_password":true)", R"("password":null)",
        R"("private_attributes":null)", R"("footer":"Kind regards")", R"({"key":"sender","value":"Shop"})",
        R"("model":"small")", R"("url":"https://hooks.example.test/in")", R"("client_id":"public-id")",
        R"("site_key":"public")"}) {
    EXPECT_NE(answers.find(kept), std::string::npos) << kept;
  }
}

TEST(SecretMemberNames, CredentialNamesAndNeighbours) {
  // The same words are recognised in snake case, camel case, upper case and with hyphens, and
  // "apikey" also without a separator.
  for (const std::string_view name :
       {"password", "smtp_password", "smtpPassword", "SMTP_PASS", "pwd", "api_key", "apiKey", "X-API-Key",
        "apikey", "access_key", "privateKey", "secret", "client_secret", "webhookSecret", "token", "bot_token",
        "accessToken", "signing_key", "hmac", "credentials", "passphrase"}) {
    EXPECT_TRUE(is_secret_member_name(name)) << name;
  }
  // Names such as "monkey", "passenger" and "compass_heading" contain "key" or "pass" inside a
  // longer word, so a plain substring search would wrongly match them. A bare "key" has to stay
  // readable because attribute lists use it to name their entries.
  for (const std::string_view name :
       {"key", "site_key", "public_key", "primary_key", "keywords", "passenger", "host", "username",
        "description", "from_name", "signature", "monkey", "compass_heading"}) {
    EXPECT_FALSE(is_secret_member_name(name)) << name;
  }
}

}  // namespace
}  // namespace qv::content
