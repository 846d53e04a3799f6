// The extended-catalog store and the page steps around it over a migrated
// account database: newer-or-equal wins, tombstones, the sealed pair, the
// scope checks, a page that fails as a whole, and a sensitive part sealed
// for its row and opened again.

#include "domains/catalog/extended_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "domains/catalog/extended_pages.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "support/signed_in_account.h"
#include "support/sync_run_fixture.h"

namespace qv::catalog {
namespace {

using test::int_at;
using test::kAccount;
using test::kShop;
using test::text_at;
using sync::SyncErrorCode;

// Parses one record text and normalizes it for `shop`, the same two steps a page takes for each of
// its records. It returns a value, so it can only use EXPECT: on bad input the failure is recorded
// and an empty record comes back, which keeps the lines below from reading an empty result. The
// shop given here becomes the record's own scope, apart from the shop later passed to the store.
ExtendedCatalogRecord row(std::string_view resource, std::string_view record_json,
                          std::string_view shop = kShop) {
  auto record = json::parse(record_json);
  EXPECT_TRUE(record) << record_json;
  auto normalized = normalize_extended_catalog_record(resource, record ? *record : json::Value(), shop);
  EXPECT_TRUE(normalized) << record_json;
  return normalized ? std::move(*normalized) : ExtendedCatalogRecord{};
}

// The id is fixed at 5, so successive boxes compete for one row and differ only by time, name and
// tombstone. The arguments are pasted into the JSON unescaped and must hold no quotes or
// backslashes.
ExtendedCatalogRecord box(std::string_view updated_at, std::string_view name,
                          std::string_view deleted_at = "") {
  std::string json = R"({"id":5,"name":")" + std::string(name) + R"(","updated_at":")" + std::string(updated_at) + "\"";
  // An empty `deleted_at` leaves the member out altogether, which makes the record a live one. The
  // closing brace is added last so that this member still fits inside the object.
  if (!deleted_at.empty()) json += R"(,"deleted_at":")" + std::string(deleted_at) + "\"";
  return row("boxes", json + "}");
}

// Offers two ways into the store: `upsert` writes one normalized record directly, while `page`
// parses and seals a batch that a test then hands to `write_extended_catalog_page`. Both work on
// the database of the base fixture, and sealing uses the one key made in SetUp.
class ExtendedStoreTest : public test::SyncRunFixture {
 protected:
  // The account is fixed, but `shop` is independent of the shop inside `record`, so a test can
  // make the two disagree. The value is the number of rows changed: 0 is a success that left the
  // row alone, not an error.
  std::expected<std::uint64_t, SyncErrorCode> upsert(const ExtendedCatalogRecord& record,
                                                     std::optional<ExtendedEnvelope> envelope = std::nullopt,
                                                     std::string_view shop = kShop) {
    return upsert_extended_catalog_projections(db(), kAccount, shop, record, envelope);
  }

  // Folds the row into one string so that a single comparison covers name, time and tombstone. In
  // SQL, joining with NULL gives NULL, so a live row needs the COALESCE or its whole text would be
  // lost.
  std::string box_state() {
    return text_at(db(), "SELECT name || '|' || remote_updated_at || '|' || COALESCE(deleted_at, '-')"
                         " FROM box_projections WHERE id = '5'")
        .value_or("<none>");
  }

  // The context only points at `resource`, the keyring and the key. The resource must therefore be
  // a named object that outlives it, and SetUp must have filled `key_` already.
  sync::PageContext context(const sync::WireResource& resource) {
    sync::PageContext c;
    c.run_id = "run-1";
    c.account_id = kAccount;
    c.shop_id = kShop;
    c.resource = &resource;
    c.keyring = keyring_.get();
    c.key = &*key_;
    return c;
  }

  static sync::WireResource resource(std::string name) {
    sync::WireResource r;
    r.name = name;
    r.response_key = name;
    return r;
  }

  // Parses and, with `sealing`, seals `records` as the page loop does.
  sync::TypedPage page(const sync::WireResource& r, std::string_view records_json, bool sealing,
                       sync::RejectionCounts& warnings) {
    auto records = json::parse(records_json);
    EXPECT_TRUE(records && records->is_array());
    sync::PageParseContext parse_context{.resource = r.name, .shop_id = kShop};
    auto typed = parse_extended_catalog_page(records->as_array(), parse_context);
    EXPECT_TRUE(typed);
    sync::PageContext c = context(r);
    // This pointer is what turns sealing on. Left unset, the same call drops the sensitive parts
    // instead, as the popup test below shows.
    if (sealing) c.sealing.other_sensitive_key = &*key_;
    // Success here does not mean every part was sealed: a row whose seal is refused stays in the
    // page without an envelope and is counted in `warnings`.
    EXPECT_TRUE(seal_extended_catalog_page(c, *typed, warnings));
    return std::move(*typed);
  }

  // The order matters: the keyring is built over `credentials_`, and the key is created in that
  // keyring for the account that `context` names. A failed ASSERT here keeps the test body from
  // running, so tests may dereference `key_` unchecked.
  void SetUp() override {
    SyncRunFixture::SetUp();
    keyring_ = test::memory_payload_keyring("qv-test-namespace", credentials_);
    ASSERT_TRUE(keyring_);
    auto key = storage::create_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key);
    key_.emplace(std::move(*key));
  }

  // Declared first and so destroyed last, after the key and the keyring that was built over it.
  std::shared_ptr<test::MemoryCredentialState> credentials_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  // Optional because a key can only be made once the keyring exists, which is in SetUp and not at
  // construction.
  std::optional<storage::PayloadKey> key_;
};

TEST_F(ExtendedStoreTest, ANewerOrEqualRecordReplacesTheRowAndAnOlderOneChangesNothing) {
  EXPECT_EQ(upsert(box("2024-05-02T10:00:00Z", "first")), 1u);
  EXPECT_EQ(upsert(box("2024-05-02T10:00:00Z", "again")), 1u) << "equal times apply";
  EXPECT_EQ(box_state(), "again|2024-05-02T10:00:00.000Z|-");
  // One day older than the stored row, so nothing is written and the count is 0.
  EXPECT_EQ(upsert(box("2024-05-01T10:00:00Z", "older")), 0u);
  EXPECT_EQ(box_state(), "again|2024-05-02T10:00:00.000Z|-");

  // A tombstone keeps the row; an older live copy cannot revive it, a newer
  // one does.
  EXPECT_EQ(upsert(box("2024-05-03T10:00:00Z", "gone", "2024-05-03T09:00:00Z")), 1u);
  EXPECT_EQ(box_state(), "gone|2024-05-03T10:00:00.000Z|2024-05-03T09:00:00.000Z");
  // Newer than the last live copy (May 2, 10:00) but older than the tombstone (May 3, 10:00). It
  // must lose, because the tombstone's time has taken the place of the live row's.
  EXPECT_EQ(upsert(box("2024-05-02T11:00:00Z", "stale")), 0u);
  // Winning over a tombstone also has to clear `deleted_at`, which the trailing "-" in the next
  // state confirms.
  EXPECT_EQ(upsert(box("2024-05-04T10:00:00Z", "back")), 1u);
  EXPECT_EQ(box_state(), "back|2024-05-04T10:00:00.000Z|-");
}

// Two kinds of refusal are told apart: requests that contradict themselves end as InvalidRequest
// without reaching a table, while a well-formed request for an unlinked shop gets as far as the
// database and ends as Database.
TEST_F(ExtendedStoreTest, ScopeAndSealedPairAreCheckedBeforeAnythingIsWritten) {
  const std::vector<std::uint8_t> bytes(64, 1);
  const ExtendedEnvelope envelope{bytes, 1};
  // An envelope with a row without sensitive part, or of a kind without
  // sealed columns.
  EXPECT_EQ(upsert(box("2024-05-02T10:00:00Z", "b"), envelope).error(), SyncErrorCode::InvalidRequest);
  const auto asset = row("variant-assets", R"({"id":1,"name":"a","path":"/a","user_id":3,"updated_at":"2024-05-01T10:00:00Z"})");
  EXPECT_EQ(upsert(asset, envelope).error(), SyncErrorCode::InvalidRequest);
  // A row of another shop, a malformed shop or account.
  EXPECT_EQ(upsert(box("2024-05-02T10:00:00Z", "b"), std::nullopt, "1002").error(), SyncErrorCode::InvalidRequest);
  // Calls the store directly because the fixture's `upsert` always passes the valid account. The
  // leading space is what makes this one malformed.
  EXPECT_EQ(upsert_extended_catalog_projections(db(), " acct-1", kShop, box("2024-05-02T10:00:00Z", "b"), std::nullopt)
                .error(),
            SyncErrorCode::InvalidRequest);
  // Counted after all the refusals above, so a check that ran only after its write would show up
  // here as a row.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM box_projections"), 0);

  // A shop the account is not linked to fails at the tenant key.
  EXPECT_EQ(upsert(row("boxes", R"({"id":1,"name":"b","updated_at":"2024-05-01T10:00:00Z"})", "1003"), std::nullopt,
                   "1003")
                .error(),
            SyncErrorCode::Database);

  // A part the engine did not seal is not stored at all.
  const auto popup = row("popups", R"({"id":2,"note":"n","updated_at":"2024-05-01T10:00:00Z"})");
  // Without a sensitive part in the record, the NULL columns below would prove nothing.
  ASSERT_TRUE(popup.header.sensitive);
  EXPECT_EQ(upsert(popup), 1u);
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM popup_projections"
                         " WHERE id = '2' AND secure_payload IS NULL AND secure_key_version IS NULL"),
            1);
}

TEST_F(ExtendedStoreTest, ASealedPartOpensForItsRowOnly) {
  const sync::WireResource pricings = resource("product-extra-pricings");
  sync::RejectionCounts warnings;
  const std::string records =
      R"([{"id":21,"product_id":7,"price":"1.50","raw_price":"1.4999","ai_agent":{"p":"x"},)"
      R"("updated_at":"2024-05-01T10:00:00Z"},{"id":22,"product_id":7,"updated_at":"2024-05-01T10:00:00Z"}])";
  // The same record as number 21 above, normalized but never sealed. The page lets its plaintext
  // go, so this copy is what the opened bytes are compared with; the two texts must be changed
  // together.
  const auto plain = row("product-extra-pricings", R"({"id":21,"product_id":7,"price":"1.50","raw_price":"1.4999",)"
                                                   R"("ai_agent":{"p":"x"},"updated_at":"2024-05-01T10:00:00Z"})");
  ASSERT_TRUE(plain.header.sensitive);
  sync::TypedPage typed = page(pricings, records, /*sealing=*/true, warnings);
  EXPECT_TRUE(warnings.empty());
  // A reference into `typed`, which has to stay alive and unmoved while the rows are read.
  const auto& rows = *typed.rows_as<ExtendedCatalogRecord>();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FALSE(rows[0].header.sensitive) << "the plaintext is let go once sealed";
  ASSERT_TRUE(rows[0].envelope);
  EXPECT_FALSE(rows[1].envelope);

  sync::RejectionCounts unused;
  // The transaction belongs to the caller: the test opens it before the page is written and
  // commits it afterwards.
  ASSERT_TRUE(db().exec("BEGIN"));
  const auto written = write_extended_catalog_page(db(), context(pricings), typed, unused);
  ASSERT_TRUE(written) << sync_error_code_name(written.error());
  // Both rows count, the one with an envelope and the one that never had a sensitive part.
  EXPECT_EQ(*written, 2u);
  ASSERT_TRUE(db().exec("COMMIT"));

  auto stmt = db().prepare(
      "SELECT secure_payload, secure_key_version, price_decimal FROM product_extra_pricing_projections WHERE id = '21'");
  ASSERT_TRUE(stmt);
  // A failed step is turned into Done, so an error and a missing row both stop the test here.
  ASSERT_EQ(stmt->step().value_or(storage::StepResult::Done), storage::StepResult::Row);
  const crypto::ByteView stored = stmt->row().blob(0);
  // Copied out of the statement's row, so the envelope no longer depends on the statement.
  const std::vector<std::uint8_t> envelope(stored.begin(), stored.end());
  EXPECT_EQ(stmt->row().integer(1), 1);
  EXPECT_EQ(stmt->row().text(2), "1.5");

  // Must name the same account, shop, resource and record id that the page was sealed with, since
  // all four go into opening it.
  storage::SealContext sealed_for{std::string(kAccount), std::string(kShop), "product-extra-pricings", "21"};
  auto opened = storage::open_sealed_payload(*keyring_, *key_, sealed_for, envelope);
  ASSERT_TRUE(opened);
  // The form of `std::equal` with four iterators compares lengths too, so a truncated plaintext
  // would not pass.
  EXPECT_TRUE(std::equal(opened->view().begin(), opened->view().end(), plain.header.sensitive->bytes().begin(),
                         plain.header.sensitive->bytes().end()));
  // Key and envelope stay the same and only the record id changes, so the refusal shows that a
  // sealed part cannot be moved to another row.
  sealed_for.record_key = "22";
  EXPECT_FALSE(storage::open_sealed_payload(*keyring_, *key_, sealed_for, envelope));
}

TEST_F(ExtendedStoreTest, WithoutTheMirrorSettingPartsAreDroppedAndAFailedSealOnlyWarns) {
  const sync::WireResource popups = resource("popups");
  sync::RejectionCounts warnings;
  sync::TypedPage dropped = page(popups, R"([{"id":1,"note":"n","updated_at":"2024-05-01T10:00:00Z"}])",
                                 /*sealing=*/false, warnings);
  // With sealing off the part vanishes without a warning: neither plaintext nor envelope is left,
  // and the row itself remains.
  const auto& rows = *dropped.rows_as<ExtendedCatalogRecord>();
  EXPECT_FALSE(rows[0].header.sensitive);
  EXPECT_FALSE(rows[0].envelope);
  EXPECT_TRUE(warnings.empty());

  // An id with surrounding white space is a valid record id but no seal
  // context: the row goes on without its part.
  sync::TypedPage refused = page(popups, R"([{"id":" 7","note":"n","updated_at":"2024-05-01T10:00:00Z"}])",
                                 /*sealing=*/true, warnings);
  EXPECT_FALSE(refused.rows_as<ExtendedCatalogRecord>()->front().envelope);
  // The map was still empty after the first page, so this single count comes from the refused seal
  // alone.
  EXPECT_EQ(warnings, (sync::RejectionCounts{{"sync_sensitive_payload_rejected", 1}}));
}

TEST_F(ExtendedStoreTest, TheFirstFailingRecordDropsItsWholePage) {
  const sync::WireResource includes = resource("product-includes");
  sync::RejectionCounts warnings;
  // The third include takes the first one's live code.
  sync::TypedPage typed = page(includes,
                               R"([{"id":1,"code":"gift","title":"A","updated_at":"2024-05-01T10:00:00Z"},)"
                               R"({"id":2,"code":"card","title":"B","updated_at":"2024-05-01T10:00:00Z"},)"
                               R"({"id":3,"code":"gift","title":"C","updated_at":"2024-05-01T10:00:00Z"}])",
                               false, warnings);
  ASSERT_TRUE(db().exec("BEGIN"));
  sync::RejectionCounts unused;
  // Records 1 and 2 do not conflict; record 3 repeats the code "gift" while row 1 is live, and
  // that one error becomes the result for the page.
  EXPECT_EQ(write_extended_catalog_page(db(), context(includes), typed, unused).error(), SyncErrorCode::Database);
  // The writer only reports the failure; it is this rollback by the caller that takes back
  // whatever the page had written before it.
  ASSERT_TRUE(db().exec("ROLLBACK"));
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM product_include_projections"), 0);

  // An envelope that is not one fails the page before its row is written.
  const sync::WireResource popups = resource("popups");
  sync::TypedPage sealed = page(popups, R"([{"id":1,"note":"n","updated_at":"2024-05-01T10:00:00Z"}])", true, warnings);
  auto& row0 = sealed.rows_as<ExtendedCatalogRecord>()->front();
  // The next line changes the envelope's first byte in place, so there has to be one. XOR with
  // 0xFF flips every bit and thus alters the byte whatever its value.
  ASSERT_TRUE(row0.envelope);
  (*row0.envelope)[0] ^= 0xFF;
  EXPECT_EQ(write_extended_catalog_page(db(), context(popups), sealed, unused).error(), SyncErrorCode::InvalidRequest);
  // Rows of a resource outside the family are refused.
  const sync::WireResource products = resource("products");
  EXPECT_EQ(write_extended_catalog_page(db(), context(products), sealed, unused).error(),
            SyncErrorCode::InvalidRequest);
}

// Products, variants, vendors, pages and clusters keep their ids in
// canonical form, so a reference sent as "007" or "+7" is stored as "7" and
// found by the reads that look it up; other identifier texts stay as sent.
TEST_F(ExtendedStoreTest, ReferencesAreStoredByTheIdsTheyName) {
  struct Case {
    std::string_view resource;
    std::string_view table;
    std::string_view references;  // members of the record
    std::string_view columns;     // what the columns hold, joined by " "
  };
  // Each entry sends references in mixed spellings and lists what must be stored: "070002" becomes
  // "70002", and the number 10 is read back as the text "10". The expected values follow the order
  // of the kind's fields, not the order in the JSON. "00" and "+-7" are not positive integers and
  // the twenty-digit value is too large for 64 bits, so these stay as sent.
  const std::vector<Case> cases = {
      {"product-extra-pricings", "product_extra_pricing_projections",
       R"("product_id":"+7","variant_id":"007","vendor_id":"+0008","vendor_product_id":"09","pricing_id":10)",
       "7 7 8 9 10"},
      {"product-cross-sells", "product_cross_sell_projections",
       R"("product_id":"007","target_id":"+12","action":"AddToCart")", "7 12"},
      {"product-articles", "product_article_projections",
       R"("parent_type":"product","parent_id":"+007","published":true,"title":"A","body":"B")", "7"},
      {"virtual-items", "virtual_item_projections", R"("product_id":"+7","variant_id":"070002","status":"s")",
       "7 70002"},
      {"subscription-prices", "subscription_price_projections",
       R"("product_id":"007","title":"P","currency":"EUR","period":"Monthly","gateway_code":"g")", "7"},
      {"product-contents", "product_content_projections", R"("product_id":"+7","title":"T")", "7"},
      {"boxes", "box_projections", R"("vendor_id":"+7","name":"B")", "7"},
      {"product-images", "product_image_projections", R"("product_id":"007","variant_id":"+70001","path":"/p")",
       "7 70001"},
      {"product-videos", "product_video_projections", R"("product_id":"+7","path":"/v")", "7"},
      {"product-ratings", "product_rating_projections", R"("product_id":"007","name":"Q")", "7"},
      {"product-includes", "product_include_projections", R"("code":"c","title":"T","page_id":"0012")", "12"},
      {"popups", "popup_projections", R"("cluster_id":"+3")", "3"},
      // Not a positive integer: as sent.
      {"popups", "popup_projections", R"("cluster_id":"c-09")", "c-09"},
      {"boxes", "box_projections", R"("vendor_id":"00","name":"B")", "00"},
      {"product-ratings", "product_rating_projections", R"("product_id":"+-7","name":"Q")", "+-7"},
      {"product-videos", "product_video_projections", R"("product_id":"99999999999999999999","path":"/v")",
       "99999999999999999999"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.resource) + " " + std::string(c.references));
    // Kinds that appear twice share a table, so each case needs its own id: the two boxes become
    // rows 106 and 113 and neither reads the other's columns.
    const std::string id = std::to_string(100 + i);
    const ExtendedCatalogRecord record =
        row(c.resource, R"({"id":)" + id + R"(,"updated_at":"2024-05-01T10:00:00Z",)" + std::string(c.references) + "}");
    ASSERT_EQ(upsert(record), 1u);
    // The columns in the kind's order, the references among them.
    std::string joined;
    for (const ExtendedField& field : extended_catalog_kind(record.kind).fields) {
      // Only fields read as identifiers are compared; titles, codes and the article's
      // `parent_type` are passed over.
      if (field.reader != ExtendedReader::RequiredId && field.reader != ExtendedReader::OptionalId) continue;
      const std::string column(field.column);
      // Table and column names cannot be bound as SQL parameters, so they are joined into the
      // text; the id is a value and is bound.
      const auto value = text_at(db(), "SELECT " + column + " FROM " + std::string(c.table) + " WHERE id = ?1", id);
      // A column that yields no text adds neither a value nor a separator.
      if (value) joined += (joined.empty() ? "" : " ") + *value;
    }
    EXPECT_EQ(joined, c.columns);
  }
}

TEST_F(ExtendedStoreTest, ThePageParserCountsRefusalsAndArticleDetails) {
  sync::ProjectionRejections details;
  // One good article, one without a `parent_id`, and one entry that is an array and not an object.
  auto records = json::parse(
      R"([{"id":1,"parent_type":"product","parent_id":7,"published":false,"updated_at":"2024-05-01T10:00:00Z"},)"
      R"({"id":2,"parent_type":"page","updated_at":"2024-05-01T10:00:00Z"},[1]])");
  ASSERT_TRUE(records);
  sync::PageParseContext parse_context{.resource = "product-articles", .shop_id = kShop,
                                       .projection_rejections = &details};
  const auto typed = parse_extended_catalog_page(records->as_array(), parse_context);
  // Refused records do not fail the page: the call succeeds and carries the one good row together
  // with the counts.
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->rows_as<ExtendedCatalogRecord>()->size(), 1u);
  EXPECT_EQ(typed->rejections, (sync::RejectionCounts{{"sync_invalid_server_response", 2}}));
  // One detail for each refused record, collected through the pointer in the parse context, so it
  // must match the count of 2 above.
  EXPECT_EQ(details.size(), 2u);
  // Only the accepted record leaves a marker, its id paired with the normalized time.
  EXPECT_EQ(typed->markers, (std::vector<std::pair<std::string, std::string>>{{"1", "2024-05-01T10:00:00.000Z"}}));

  // Here the resource itself is outside the family, so the whole call is an error, unlike the bad
  // records above that were only counted.
  sync::PageParseContext products{.resource = "products", .shop_id = kShop};
  EXPECT_EQ(parse_extended_catalog_page(records->as_array(), products).error(), SyncErrorCode::InvalidRequest);
}

}  // namespace
}  // namespace qv::catalog
