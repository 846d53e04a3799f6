// The incentive upsert and page steps over a migrated account database: the
// newer-or-equal guard (1, 1, 0), tombstones coming back, the envelope
// judged by its header only, the scope checks that write nothing, the
// tables' own checks; then whole pages parsed, sealed and written, the
// sealed parts opened again (by our opener and by PyNaCl) and compared with
// the plaintext Python builds, and the seals that fail.

#include "domains/incentives/incentive_pages.h"
#include "domains/incentives/incentive_payload.h"
#include "domains/incentives/incentive_upsert.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "incentive_python.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "support/record_page_checks.h"
#include "support/signed_in_account.h"
#include "support/sync_run_fixture.h"
#include "support/temp_dir.h"

namespace qv::incentives {
namespace {

using qv::test::kAccount;
using qv::test::kShop;
using qv::test::text_at;

// A bad text fails the test but yields a default value, so the helpers that call this can go on
// without a check of their own.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// A discount code of shop 1001 updated at `updated`, optionally deleted.
std::string discount_code(std::string_view id, std::string_view updated, bool deleted = false,
                          std::string_view extra = "") {
  // The title repeats the update time, so a test can tell from the stored row which copy won. Id 1
  // at 2024-05-02T00:00:00Z gets the title "T 2024-05-02T00:00:00Z".
  std::string wire = R"({"id":")" + std::string(id) + R"(","shop_id":"1001","currency":"EUR","title":"T )" +
                     std::string(updated) + R"(","updated_at":")" + std::string(updated) + R"(")";
  // A live record gets a code and a deleted one gets deleted_at in its place, equal to its update
  // time. Only the live form therefore has something to seal.
  wire += deleted ? R"(,"deleted_at":")" + std::string(updated) + R"(")" : R"(,"code":"CODE-)" + std::string(id) + R"(")";
  // `extra` is pasted in before the closing brace, so it has to begin with a comma.
  return wire + std::string(extra) + "}";
}

// A refused text is reported and gives an empty record, which keeps the return type plain for the
// tests. The expectation prints the wire text, so a later failure on the empty record can be
// traced back to it.
NormalizedIncentive record(std::string_view resource, std::string_view wire, std::string_view shop = kShop) {
  auto normalized = normalize_incentive_record(resource, parsed(wire), shop);
  EXPECT_TRUE(normalized) << wire;
  return normalized ? std::move(*normalized) : NormalizedIncentive{};
}

// Envelope bytes with a consistent header for `total` bytes.
storage::SealedPayload envelope(std::size_t total, std::uint32_t key_version = 1, int length_skew = 0) {
  // Only the header is made to look right. The rest is filler that no key would open, which is
  // enough for the upsert because it is given no key and cannot try.
  storage::SealedPayload bytes(total, 0x5A);
  // The length is given because the literal holds a NUL byte, at which a view built from the
  // pointer alone would end.
  const std::string_view magic("QRVSEAL\0", 8);
  for (std::size_t i = 0; i < magic.size() && i < total; ++i) bytes[i] = static_cast<std::uint8_t>(magic[i]);
  // The two four-byte numbers end at byte 18, so a shorter envelope has no room for them and
  // writing them would run past the buffer.
  if (total < 18) return bytes;
  bytes[8] = 1;
  bytes[9] = 1;
  // The key version is stored with its high byte first, in bytes 10 to 13. Version 2 gives 00 00
  // 00 02.
  for (int i = 0; i < 4; ++i) bytes[10 + i] = static_cast<std::uint8_t>(key_version >> (24 - 8 * i));
  // The length field counts what is left after 42 other bytes, so a total of 100 gives 58 and a
  // total of 58 gives 16. The sum is signed so that a skew of -1 can make the field too small: 57
  // for a total of 100.
  const auto ciphertext = static_cast<std::uint32_t>(static_cast<long>(total >= 42 ? total - 42 : 0) + length_skew);
  for (int i = 0; i < 4; ++i) bytes[14 + i] = static_cast<std::uint8_t>(ciphertext >> (24 - 8 * i));
  return bytes;
}

// Shared by the tests of single upserts, the page tests and the fuzz test. It adds shorthands for
// writing one record and for reading one stored cell back.
class IncentiveUpsertTest : public qv::test::SyncRunFixture {
 protected:
  // The envelope is optional because a row may be stored without its sealed part. The key version
  // is passed separately from the envelope, so a test can make it disagree with the header.
  IncentiveResult<std::uint64_t> upsert(const NormalizedIncentive& r,
                                        std::optional<storage::SealedPayload> sealed = std::nullopt,
                                        std::uint32_t key_version = 1, std::string_view account = kAccount,
                                        std::string_view shop = kShop) {
    std::optional<crypto::ByteView> view;
    // The view points into the `sealed` parameter, which lives until this function returns and so
    // outlasts the call below.
    if (sealed) view = crypto::ByteView(*sealed);
    return upsert_incentive_projection(db(), account, shop, r, view, key_version);
  }

  // Gives three distinct answers: the value as text, "<null>" for a NULL, and "<no row>" when the
  // key matches nothing. Table and column names cannot be bound as SQL parameters, so they are
  // joined into the text while the key values are bound.
  std::string cell(std::string_view expr, std::string_view id, std::string_view table = "discount_code_projections") {
    // `expr` and `table` are fixed texts of the test.
    return text_at(db(),
                   "SELECT COALESCE(CAST(" + std::string(expr) + " AS TEXT), '<null>') FROM " + std::string(table) +
                       " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3",
                   kAccount, kShop, id)
        .value_or("<no row>");
  }
  std::string rows(std::string_view table = "discount_code_projections") {
    return text_at(db(), "SELECT COUNT(*) FROM " + std::string(table)).value_or("?");
  }
};

// Follows one row through five writes: new, equal, older, later tombstone, later live. Each step
// depends on the state left by the one before, so their order matters.
TEST_F(IncentiveUpsertTest, NewerOrEqualReplacesOlderIsKept) {
  const NormalizedIncentive first = record("discount-codes", discount_code("1", "2024-05-02T00:00:00Z"));
  // value_or(99) turns an error into a number that differs from both real outcomes, 1 for written
  // and 0 for kept.
  ASSERT_EQ(upsert(first, envelope(100)).value_or(99), 1u);
  // Moves the sync time far into the past. A second write could otherwise fall into the same clock
  // second and leave a text equal to the old one even though it was refreshed.
  qv::test::run_sql(db(), "UPDATE discount_code_projections SET last_synced_at = '2000-01-01 00:00:00'");
  // The same record again: replaced, its sync time refreshed.
  ASSERT_EQ(upsert(first, envelope(100)).value_or(99), 1u);
  EXPECT_NE(cell("last_synced_at", "1"), "2000-01-01 00:00:00");
  // An older copy changes nothing: not the envelope, not the title.
  const NormalizedIncentive older = record("discount-codes", discount_code("1", "2024-05-01T00:00:00Z", true));
  // The older copy is a tombstone without an envelope. If it were applied, it would set deleted_at
  // and clear the sealed part, so each of the three checks below would show it.
  ASSERT_EQ(upsert(older).value_or(99), 0u);
  EXPECT_EQ(cell("length(secure_payload)", "1"), "100");
  EXPECT_EQ(cell("deleted_at", "1"), "<null>");
  EXPECT_EQ(cell("title", "1"), "T 2024-05-02T00:00:00Z");
  // A later tombstone clears the sealed pair; a later live copy brings the
  // row back.
  ASSERT_EQ(upsert(record("discount-codes", discount_code("1", "2024-05-03T00:00:00Z", true))).value_or(99), 1u);
  EXPECT_EQ(cell("deleted_at", "1"), "2024-05-03T00:00:00.000Z");
  // The row held a 100-byte envelope until now. A tombstone brings none, and the old one must not
  // outlive the deletion.
  EXPECT_EQ(cell("secure_payload", "1"), "<null>");
  EXPECT_EQ(cell("has_redeemable_code", "1"), "0");
  // This live copy is written without an envelope on purpose, to show that a row can say it has a
  // code while no sealed part is stored.
  ASSERT_EQ(upsert(record("discount-codes", discount_code("1", "2024-05-04T00:00:00Z"))).value_or(99), 1u);
  EXPECT_EQ(cell("deleted_at", "1"), "<null>");
  // Live, with a code, but stored without its part (its seal failed).
  EXPECT_EQ(cell("has_redeemable_code", "1"), "1");
  EXPECT_EQ(cell("secure_key_version", "1"), "<null>");
}

// Each case breaks a single rule of the envelope or pairs it with a record that may not have one.
// The final checks then show that the refusals came before any write.
TEST_F(IncentiveUpsertTest, EnvelopeRefusalsWriteNothing) {
  const NormalizedIncentive live = record("discount-codes", discount_code("2", "2024-05-02T00:00:00Z"));
  const NormalizedIncentive tombstone = record("discount-codes", discount_code("3", "2024-05-02T00:00:00Z", true));
  // An offer with required members only. It has nothing sensitive, so an envelope for it cannot
  // belong to its content.
  const NormalizedIncentive bare = record("offers", R"({"id":4,"shop_id":"1001","currency":"EUR","updated_at":"2024-05-02T00:00:00Z"})");
  struct Case {
    std::string_view label;
    const NormalizedIncentive* r;
    storage::SealedPayload sealed;
    std::uint32_t key_version;
  };
  // The smallest envelope is 58 bytes, so 57 is one short. The largest is 4 MiB plus 58, or
  // 4,194,362 bytes, and the case uses 4,194,363. In the case with version 0 the header says 0 as
  // well, so the two agree and it is the zero itself that is refused.
  const Case cases[] = {
      {"57 bytes", &live, envelope(57), 1},
      {"header key version 2", &live, envelope(100, 2), 1},
      {"key version argument 0", &live, envelope(100, 0), 0},
      {"length field one more", &live, envelope(100, 1, 1), 1},
      {"length field one less", &live, envelope(100, 1, -1), 1},
      {"over 4 MiB and 58 bytes", &live, envelope(4'194'363), 1},
      {"with a tombstone", &tombstone, envelope(100), 1},
      {"without any sensitive field", &bare, envelope(100), 1},
  };
  for (const Case& c : cases) {
    const auto result = upsert(*c.r, c.sealed, c.key_version);
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error(), SyncErrorCode::InvalidRequest) << c.label;
  }
  // The records belong to two kinds and so to two tables, and both must still be empty.
  EXPECT_EQ(rows(), "0");
  EXPECT_EQ(rows("offer_projections"), "0");
  // The live record that was refused above is accepted with exactly 58 bytes, so those refusals
  // were due to the envelope and not to the record.
  ASSERT_EQ(upsert(live, envelope(58)).value_or(99), 1u);
  // Joining with a NULL gives NULL in SQL, so this one text also proves that both columns of the
  // pair are set.
  EXPECT_EQ(cell("length(secure_payload) || '/' || secure_key_version", "2"), "58/1");
}

// Goes from the outside in: the arguments, then the record against the scope, then what the
// database itself refuses. Each layer answers with its own error code.
TEST_F(IncentiveUpsertTest, ScopeShopAndTableChecks) {
  const NormalizedIncentive live = record("discount-codes", discount_code("5", "2024-05-02T00:00:00Z"));
  // An empty account id, and next one with a leading space, are refused as bad arguments. The
  // space is not trimmed.
  EXPECT_EQ(upsert(live, std::nullopt, 1, "").error(), SyncErrorCode::InvalidRequest);
  EXPECT_EQ(upsert(live, std::nullopt, 1, " acct-1").error(), SyncErrorCode::InvalidRequest);
  // The record was normalized for one shop and is written under another. The upsert compares the
  // two itself and does not rely on the caller having used the same scope twice.
  EXPECT_EQ(upsert(live, std::nullopt, 1, kAccount, qv::test::kOtherShop).error(), SyncErrorCode::InvalidResponse);
  // A shop the account is not linked to.
  const NormalizedIncentive unlinked = record("discount-codes",
      R"({"id":"6","shop_id":"1003","currency":"EUR","code":"X","updated_at":"2024-05-02T00:00:00Z"})", "1003");
  // Record and scope agree on shop 1003, so the check before this one passes and the refusal comes
  // from the database.
  EXPECT_EQ(upsert(unlinked, std::nullopt, 1, kAccount, "1003").error(), SyncErrorCode::Database);
  EXPECT_EQ(rows(), "0");

  // Decimal texts the normalizer never makes are refused by the table.
  struct Case {
    std::string text;
    bool stored;
  };
  // The refused texts are a trailing zero, a leading zero, a missing digit on either side of the
  // point, a second point and a minus sign. They would be second spellings of a number, or no
  // valid amount at all. The stored ones show that zero, a fraction and a final zero before the
  // point are allowed.
  const Case cases[] = {{"1.50", false}, {"01", false}, {".5", false}, {"5.", false}, {"1.2.3", false},
                        {"-1", false},   {"0", true},   {"0.5", true}, {"10", true}};
  // Every case gets its own id and so its own row. A refused or stored text cannot affect the next
  // case.
  int id = 100;
  for (const Case& c : cases) {
    NormalizedIncentive edited = record("discount-codes", discount_code(std::to_string(id++), "2024-05-02T00:00:00Z"));
    const auto fields = edited.spec().fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // `values` runs parallel to the field list of the kind, so the index of the column is also
      // the index of its value. Writing here, after normalization, is what lets a malformed
      // decimal reach the table.
      if (fields[i].column == "limit_decimal") edited.values[i] = c.text;
    }
    const auto result = upsert(edited);
    EXPECT_EQ(result.has_value(), c.stored) << c.text;
    if (!result) {
      EXPECT_EQ(result.error(), SyncErrorCode::Database) << c.text;
    }
  }
}

// ---- Pages ----------------------------------------------------------------------------

class IncentivePagesTest : public IncentiveUpsertTest {
 protected:
  void SetUp() override {
    // The database of the base fixture has to be set up before the steps here and the page writes
    // that follow.
    IncentiveUpsertTest::SetUp();
    keyring_ = qv::test::memory_payload_keyring("qv-test-namespace", credentials_);
    ASSERT_TRUE(keyring_);
    // A real key is created for the account, so the page tests seal and open with real
    // cryptography, unlike the filler envelopes above.
    auto key = storage::create_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key);
    key_.emplace(std::move(*key));
  }

  // The response key is set to the same text as the name, which suffices because these tests hand
  // over the records directly.
  static sync::WireResource resource(std::string_view name) {
    sync::WireResource r;
    r.name = std::string(name);
    r.response_key = r.name;
    return r;
  }

  // Parses, seals and writes one page as the page loop does; `edit` may
  // change the rows between parse and seal.
  template <class Edit>
  std::expected<std::uint64_t, SyncErrorCode> apply(std::string_view name, const std::vector<std::string>& wire,
                                                    bool with_key, Edit&& edit) {
    std::vector<json::Value> records;
    for (const std::string& text : wire) records.push_back(parsed(text));
    // The page context keeps a pointer to this resource, so it has to stay alive until the write
    // at the end.
    const sync::WireResource r = resource(name);
    auto page = parse_incentives_page(records, {.resource = r.name, .shop_id = kShop});
    if (!page) return std::unexpected(page.error());
    // Refused records are added to the same counts that sealing and writing use, so a test can
    // compare one total for the whole page.
    for (const auto& [code, count] : page->rejections) warnings_[code] += count;
    // Runs on rows that are already normalized, so a test can give them content that the
    // normalizer would have refused.
    edit(*page->rows_as<IncentiveRow>());
    sync::PageContext c;
    c.run_id = "run-1";
    c.account_id = kAccount;
    c.shop_id = kShop;
    c.resource = &r;
    c.keyring = keyring_.get();
    // Without the key the context is otherwise complete, which lets a test check the missing key
    // alone.
    if (with_key) c.key = &*key_;
    // Expected to succeed even when single rows cannot be sealed. Those end up in the warning
    // counts, and the page must still be written.
    EXPECT_TRUE(seal_incentives_page(c, *page, warnings_));
    for (const IncentiveRow& row : *page->rows_as<IncentiveRow>()) {
      // A field that was present stays present but emptied, so the row still shows that it had
      // one. Absent fields are skipped.
      for (const OptText* field : {&row.record.sensitive.code, &row.record.sensitive.note,
                                   &row.record.sensitive.private_attributes, &row.record.sensitive.ai_agent}) {
        if (*field) {
          EXPECT_TRUE((*field)->empty()) << "a plaintext is left after sealing";
        }
      }
    }
    // The count returned covers the rows written. Records refused by the parser show up only in
    // the warnings.
    return write_incentives_page(db(), c, *page, warnings_);
  }
  std::expected<std::uint64_t, SyncErrorCode> apply(std::string_view name, const std::vector<std::string>& wire,
                                                    bool with_key = true) {
    return apply(name, wire, with_key, [](std::vector<IncentiveRow>&) {});
  }

  storage::SealedPayload stored_envelope(std::string_view table, std::string_view id) {
    auto stmt = db().prepare("SELECT secure_payload FROM " + std::string(table) +
                             " WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3");
    if (!stmt) return {};
    auto step = stmt->bind_all(kAccount, kShop, id).step();
    // A failed query, a missing row and a NULL column all give an empty result, so callers check
    // for emptiness before they use it. The bytes are copied out because they belong to the
    // statement, which ends with this function.
    if (!step || *step != storage::StepResult::Row || stmt->row().type(0) == storage::ColumnType::Null) return {};
    return storage::SealedPayload(stmt->row().blob(0).begin(), stmt->row().blob(0).end());
  }

  // Account and shop are fixed, while scope and id can be chosen. That way a test can ask for the
  // context of another record and see that the envelope does not open.
  storage::SealContext context_for(std::string_view scope, std::string_view id) {
    return {std::string(kAccount), std::string(kShop), std::string(scope), std::string(id),
            storage::kPayloadKeyVersion};
  }

  // nullopt means that opening failed, which some tests expect. An empty text would be a
  // successful opening of nothing.
  std::optional<std::string> opened(const storage::SealedPayload& sealed, std::string_view scope,
                                    std::string_view id) {
    auto plaintext = storage::open_sealed_payload(*keyring_, *key_, context_for(scope, id), sealed);
    if (!plaintext) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
  }

  // Keeps growing over several calls of `apply` in one test, so a test that looks at a second page
  // has to clear it first.
  sync::RejectionCounts warnings_;
  std::shared_ptr<qv::test::MemoryCredentialState> credentials_ = std::make_shared<qv::test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  // Optional because the key exists only once SetUp has created it.
  std::optional<storage::PayloadKey> key_;
};

// The five records cover the possible outcomes. 10 has a code and a note, 11 has nothing
// sensitive, 12 is refused for its empty code, 13 for a limit that is too large, and 14 has only
// an AI agent. So three rows are written, and each refusal adds one warning without holding up the
// others.
TEST_F(IncentivePagesTest, PageRowsSealedAndWritten) {
  const std::vector<std::string> page = {
      R"({"id":10,"shop_id":"1001","code":"SPRING","currency":"USD","note":{"why":"vip"},"updated_at":"2024-05-02T00:00:00Z"})",
      R"({"id":11,"shop_id":"1001","code":null,"currency":"USD","updated_at":"2024-05-02T00:00:00Z"})",
      R"({"id":12,"shop_id":"1001","code":"","currency":"USD","updated_at":"2024-05-02T00:00:00Z"})",
      R"({"id":13,"shop_id":"1001","code":"X","currency":"USD","limit":"1e300","updated_at":"2024-05-02T00:00:00Z"})",
      R"({"id":14,"shop_id":"1001","currency":"USD","ai_agent":{"s":1},"updated_at":"2024-05-02T00:00:00Z"})",
  };
  ASSERT_EQ(apply("coupons", page).value_or(99), 3u);
  EXPECT_EQ(qv::test::counts_text(warnings_), "sync_invalid_server_response=1;sync_response_too_large=1;");
  EXPECT_EQ(cell("has_redeemable_code", "10", "coupon_projections"), "1");
  // A row without sensitive fields gets no envelope at all, not an envelope around an empty
  // content.
  EXPECT_EQ(cell("secure_payload", "11", "coupon_projections"), "<null>");
  EXPECT_EQ(cell("secure_key_version", "14", "coupon_projections"), "1");

  // The sealed parts hold the plaintext Python builds, and open only under
  // their own kind and id.
  const auto expected = test::python_expected(
      "payload", R"([{"code":"SPRING","note":"{\"why\":\"vip\"}","private_attributes":null,"ai_agent":null},)"
                 R"({"code":null,"note":null,"private_attributes":null,"ai_agent":"{\"s\":1}"}])");
  // The script prints one line per input, and the two lines are indexed below.
  ASSERT_EQ(expected.size(), 2u);
  const storage::SealedPayload sealed = stored_envelope("coupon_projections", "10");
  ASSERT_FALSE(sealed.empty());
  const auto plaintext = opened(sealed, "coupons", "10");
  ASSERT_TRUE(plaintext);
  // The comparison is made in hex because the script answers in lines of text, while the plaintext
  // is handled as raw bytes.
  EXPECT_EQ(crypto::to_hex(crypto::as_bytes(*plaintext)), expected[0]);
  // The code must also be readable again from the opened plaintext, which is more than the byte
  // comparison shows.
  EXPECT_EQ(find_incentive_payload_code(*plaintext).code, "SPRING");
  const auto agent_only = opened(stored_envelope("coupon_projections", "14"), "coupons", "14");
  ASSERT_TRUE(agent_only);
  // Here only ai_agent is set and the three other members are null, in the input given to Python
  // as well. This fixes how absent fields are written into the plaintext.
  EXPECT_EQ(crypto::to_hex(crypto::as_bytes(*agent_only)), expected[1]);
  // Same bytes and same key, but another kind, and then another id. The context is authenticated
  // together with the content, so an envelope moved to another row or table does not open.
  EXPECT_FALSE(opened(sealed, "discount-codes", "10"));
  EXPECT_FALSE(opened(sealed, "coupons", "11"));

  // PyNaCl opens the same envelope with the same associated data.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is absent";
  qv::test::TempDir dir;
  const auto envelope_file = dir.path() / "envelope";
  // The stream is a temporary and closes at the end of this statement. The file is therefore
  // completely written before the command reads it.
  std::ofstream(envelope_file, std::ios::binary)
      .write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
  // The associated data is built from the same namespace and context that the opener used above. A
  // single differing byte would make the other library refuse the envelope.
  const crypto::SecretBytes aad = storage::build_seal_aad(keyring_->namespace_text(), context_for("coupons", "10"));
  const std::string command = "/usr/bin/python3 '" QV_SOURCE_DIR "/tests/storage/open_envelope.py' '" +
                              envelope_file.string() + "' " + crypto::to_hex(key_->bytes()) + " " +
                              crypto::to_hex(crypto::ByteView(aad.data(), aad.size())) + " '" +
                              (dir.path() / "plain").string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // The exit code means something only if the process ended normally, so this check has to come
  // before WEXITSTATUS is used.
  ASSERT_TRUE(status != -1 && WIFEXITED(status));
  // Exit code 77 says that the library is missing, which skips the rest of the test. The checks
  // above have already run by then, and any other nonzero code is a failure.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "python3-nacl is not installed";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(dir.path() / "plain", std::ios::binary);
  // The extra parentheses around the first argument keep this from being read as the declaration
  // of a function.
  const std::string from_python((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(from_python, *plaintext);
}

// Has two pages, one where no row can be sealed and one where a single row cannot. In both, losing
// the sealed part must not cost the row itself.
TEST_F(IncentivePagesTest, FailedSealsStoreTheRowWithoutItsPart) {
  const std::vector<std::string> page = {discount_code("20", "2024-05-02T00:00:00Z"),
                                         discount_code("21", "2024-05-02T00:00:00Z")};
  // No payload key: the rows are kept, without their parts.
  ASSERT_EQ(apply("discount-codes", page, false).value_or(99), 2u);
  // One warning for each row, although the cause is the same for both.
  EXPECT_EQ(qv::test::counts_text(warnings_), "sync_sensitive_payload_encryption_failed=2;");
  // The flag still says that a code exists while the part that would hold it is missing, so a
  // reader of the table can tell this from a coupon without a code.
  EXPECT_EQ(cell("has_redeemable_code || '/' || COALESCE(secure_payload, 'none')", "20"), "1/none");

  // A plaintext past 4 MiB (more than the normalizer ever makes) is refused
  // before sealing.
  warnings_.clear();
  const auto oversize = [](std::vector<IncentiveRow>& rows) {
    // Changes only the first row, so the second shows that the failure stays with its own row. The
    // note by itself fills the whole limit, and the code and the framing around it push the
    // plaintext over.
    rows.front().record.sensitive.note = std::string(kIncentivePayloadMaxBytes, 'n');
  };
  // Same ids as before but one day later, so the guard lets both rows replace the ones stored
  // without their parts.
  ASSERT_EQ(apply("discount-codes", {discount_code("20", "2024-05-03T00:00:00Z"),
                                     discount_code("21", "2024-05-03T00:00:00Z")},
                  true, oversize)
                .value_or(99),
            2u);
  // A plaintext that is too large has its own warning, separate from the one for a failed
  // encryption, and only one row is counted.
  EXPECT_EQ(qv::test::counts_text(warnings_), "sync_sensitive_payload_rejected=1;");
  EXPECT_EQ(cell("COALESCE(secure_payload, 'none')", "20"), "none");
  // The second row had no sealed part after the first page. A later page that seals correctly
  // fills it in.
  EXPECT_EQ(cell("secure_key_version", "21"), "1");
}

TEST_F(IncentivePagesTest, WriterRefusesRowsOfAnotherKindAndUnknownResources) {
  std::vector<json::Value> records{parsed(discount_code("30", "2024-05-02T00:00:00Z"))};
  // The page parser judges the resource name by the same exact rule as the normalizer, and refuses
  // the whole call instead of counting one rejection per record.
  EXPECT_EQ(parse_incentives_page(records, {.resource = "discount_codes", .shop_id = kShop}).error(),
            SyncErrorCode::InvalidRequest);
  auto page = parse_incentives_page(records, {.resource = "discount-codes", .shop_id = kShop});
  ASSERT_TRUE(page);
  // The page was parsed as discount codes, but the context names coupons. Both names are valid, so
  // only a comparison of the rows with the context can notice the mismatch.
  const sync::WireResource coupons = resource("coupons");
  sync::PageContext c;
  c.account_id = kAccount;
  c.shop_id = kShop;
  c.resource = &coupons;
  // The refusal covers the whole page and happens before the first row is written, as the row
  // count below confirms.
  EXPECT_EQ(write_incentives_page(db(), c, *page, warnings_).error(), SyncErrorCode::InvalidRequest);
  EXPECT_EQ(rows(), "0");
}

}  // namespace
}  // namespace qv::incentives

// ---- Accepted outputs fit the real tables ------------------------------------------------

namespace qv::incentives {
namespace {

// Every record the normalizer accepts must pass its table's checks: members
// of minimal records of each kind replaced at random (fixed seed) by values
// at the edges of the rules; each accepted result is upserted.
TEST_F(IncentiveUpsertTest, FuzzedAcceptedRecordsInsertIntoTheirTables) {
  // Each base has only what its kind requires, so that an edit is likely to hit an optional member
  // and leave the record acceptable. The discount code needs a code, the lottery a title,
  // description and color, the campaign a name.
  const std::pair<std::string_view, std::string_view> bases[] = {
      {"discount-codes", R"({"id":1,"shop_id":"1001","currency":"EUR","code":"C","updated_at":"2024-05-01T00:00:00Z"})"},
      {"coupons", R"({"id":1,"shop_id":"1001","currency":"EUR","updated_at":"2024-05-01T00:00:00Z"})"},
      {"offers", R"({"id":1,"shop_id":"1001","currency":"EUR","updated_at":"2024-05-01T00:00:00Z"})"},
      {"cashbacks", R"({"id":1,"shop_id":"1001","currency":"EUR","updated_at":"2024-05-01T00:00:00Z"})"},
      {"lotteries", R"({"id":1,"shop_id":"1001","title":"T","description":"","color":"c","currency":"EUR",)"
                    R"("updated_at":"2024-05-01T00:00:00Z"})"},
      {"gift-card-types", R"({"id":1,"shop_id":"1001","color":"c","currency":"EUR","updated_at":"2024-05-01T00:00:00Z"})"},
      {"campaigns", R"({"id":1,"shop_id":"1001","name":"N","updated_at":"2024-05-01T00:00:00Z"})"},
  };
  // Values sit on both sides of a rule where possible: 1e255 and 1e256, the largest unsigned
  // 64-bit number and the one after it, texts of 300 and 1,025 letters, zero in several spellings,
  // and times with and without an offset. Everything is JSON text, so the quotes decide whether a
  // number arrives as a number or as a text.
  const std::vector<std::string> pool = {
      "null", "0", "\"007\"", "1e3", "\"1E+2\"", "\"1.5e-3\"", "2.0", "\"0.000\"", "\".5\"", "\"+5\"",
      "\"-1\"", "-0", "\"1e256\"", "\"1e255\"", "\"100e-255\"", "1.50", "18446744073709551615",
      "18446744073709551616", "\"\"", "\"x\"", "\"a\\tb\"", "\"\\u007f\"", "\"" + std::string(300, 'w') + "\"",
      "\"" + std::string(1025, 'w') + "\"", "true", "false", "{}", "[]", "{\"b\":1,\"a\":\"2.50\"}", "[1,{\"z\":1}]",
      "\"2024-05-01T10:30:00.123456+02:00\"", "\"2024-05-01 08:30:00\"", "\"9999-12-31T23:59:59Z\"", "\"soon\"",
      "\"img/x.png\"", "\"abc\"", "\"" + std::string(129, '1') + "\"",
  };
  // The generator's sequence is fixed by the C++ standard, and the draws use plain remainders in
  // place of the library distributions, whose results may differ between implementations. A
  // failure can thus be repeated on any machine.
  std::mt19937 random(20240501);
  int accepted = 0;
  int id = 1;
  for (const auto& [resource, base] : bases) {
    const IncentiveKindSpec* spec = find_incentive_kind(resource);
    ASSERT_NE(spec, nullptr);
    // These members belong to the header or are sensitive, so they are listed by hand and the rest
    // comes from the field list. shop_id and updated_at are left out and keep the values of the
    // base.
    std::vector<std::string_view> members{"id", "created_at", "deleted_at", "code", "note", "private_attributes",
                                          "ai_agent"};
    for (const FieldSpec& field : spec->fields) {
      // A field with an empty member name is not read directly from one wire member, so there is
      // nothing to replace for it.
      if (!field.member.empty()) members.push_back(field.member);
    }
    for (int round = 0; round < 300; ++round) {
      json::Value wire = parsed(base);
      // One to three edits, so that rules can also meet in one record. The same member may be
      // drawn twice, in which case the later value stands.
      const int edits = 1 + static_cast<int>(random() % 3);
      for (int e = 0; e < edits; ++e) {
        const std::string_view member = members[random() % members.size()];
        wire.as_object().set(std::string(member), parsed(pool[random() % pool.size()]));
      }
      // Set after the edits, so it holds whatever was drawn. Each record gets an id of its own and
      // becomes a new row, which the expected count of 1 and the separate judgment of each insert
      // rely on.
      wire.as_object().set("id", json::Value(std::to_string(id++)));
      auto normalized = normalize_incentive_record(resource, wire, kShop);
      // A refusal is a normal outcome here. The test only asks that whatever is accepted also fits
      // its table.
      if (!normalized) continue;
      ++accepted;
      const auto written = upsert(*normalized);
      // The message holds the whole record, so a failing case can be copied into a test of its
      // own. It is built only on failure, which is why reading error() there is valid.
      ASSERT_TRUE(written) << resource << " " << json::write_canonical(wire) << " "
                           << sync::sync_error_code_name(written.error());
      EXPECT_EQ(*written, 1u);
    }
  }
  // Guards against a test that passes because almost everything was refused. There are 7 kinds
  // with 300 rounds each, so more than 200 of 2,100 records must get through.
  EXPECT_GT(accepted, 200) << "the pool should leave many records accepted";
}

}  // namespace
}  // namespace qv::incentives
