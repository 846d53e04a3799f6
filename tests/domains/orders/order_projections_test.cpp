// The orders page steps over a migrated account database: what an order row
// and its raw record hold, the sealed part and its key version, the
// newer-or-equal rule on replay, tombstones, the pair triggers, order lines
// that arrive before their order or move to another one, and records whose
// members are repeated.

#include "domains/orders/order_projections.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "storage/payload_keyring.h"
#include "storage/sealed_payload.h"
#include "support/record_page_checks.h"
#include "support/signed_in_account.h"
#include "support/sync_run_fixture.h"
#include "sync/lossless_mirror.h"
#include "sync/wire_fields.h"

namespace qv::orders {
namespace {

using test::edited;
using test::int_at;
using test::kAccount;
using test::kShop;
using test::parsed;
using test::run_sql;
using test::text_at;
using Changes = std::vector<std::pair<std::string, std::optional<json::Value>>>;

constexpr std::string_view kRun = "run-1";
// The three stamps lie one hour apart, in the order kT0, kT1, kT2. kOrder and kLine carry the kT1
// instant as updated_at, so an edit to kT0 makes a record older than the stored one and an edit to
// kT2 makes it newer.
constexpr std::string_view kT1 = "2024-05-01T10:00:00Z";
constexpr std::string_view kT0 = "2024-05-01T09:00:00Z";
constexpr std::string_view kT2 = "2024-05-01T11:00:00Z";

// Holds both a guest e-mail and a chat, so sealing has two members to work on. The price ends in a
// zero and the currency is lower case, so the stored row shows the normalised forms 10.5 and USD
// rather than the text as sent.
const std::string kOrder =
    R"({"id":9001,"shop_id":"1001","status":"paid","type":"physical","price":"10.50","currency":"usd",)"
    R"("guest_email":"buyer@example.com","chat":[{"body":"hi"}],"created_at":"2024-05-01T09:00:00Z",)"
    R"("updated_at":"2024-05-01T10:00:00Z"})";
// Gives no total: the line amount the tests expect is worked out from count and price. basket_id
// is what ends up in the order_id column.
const std::string kLine =
    R"({"id":5,"basket_id":900,"shop_id":"1001","title":"Mug","count":"2","price":"1.25",)"
    R"("updated_at":"2024-05-01T10:00:00Z"})";

json::Value J(std::string_view text) { return parsed(text); }
json::Value Str(std::string_view text) { return json::Value(std::string(text)); }

class OrderProjectionsTest : public test::SyncRunFixture {
 protected:
  // GoogleTest skips the test body after a fatal failure in SetUp, so the helpers and tests may
  // dereference keyring_ and key_ without checking them again.
  void SetUp() override {
    SyncRunFixture::SetUp();
    keyring_ = test::memory_payload_keyring("qv-test-namespace", credentials_);
    ASSERT_TRUE(keyring_);
    auto key = storage::create_payload_key(*keyring_, kAccount);
    ASSERT_TRUE(key);
    key_.emplace(std::move(*key));
  }

  // The context borrows the fixture's keyring and key and the caller's records, so the record
  // vector has to outlive it. with_key switches only sealing.buyer_identity_key; c.key is set
  // either way, which lets a test take away the order's sealing key and nothing else.
  sync::PageContext context(std::span<const json::Value> records, bool with_key) {
    sync::PageContext c;
    c.run_id = kRun;
    c.account_id = kAccount;
    c.shop_id = kShop;
    c.keyring = keyring_.get();
    c.key = &*key_;
    c.records = records;
    c.completed = records.size();
    if (with_key) c.sealing.buyer_identity_key = &*key_;
    return c;
  }

  // Parses and seals one page of orders as the page loop does.
  BasketsPage orders(const std::vector<json::Value>& records, bool with_key = true,
                     sync::RejectionCounts* warnings = nullptr) {
    // Parsing yields type-erased rows, and sealing then works on that same object: it fills in the
    // envelopes and drops the plaintext. Sealing must therefore come before the rows are taken
    // out.
    auto typed = parse_baskets_page(records, sync::PageParseContext{.resource = "baskets", .shop_id = kShop});
    EXPECT_TRUE(typed);
    if (!typed) return {};
    sync::RejectionCounts own;
    EXPECT_TRUE(seal_baskets_page(context(records, with_key), *typed, warnings ? *warnings : own));
    // The pointer form of any_cast gives null on a type mismatch instead of throwing, so a wrong
    // row type ends as an empty page. The rows are moved out because typed ends with this call.
    auto* page = std::any_cast<BasketsPage>(&typed->rows);
    return page ? std::move(*page) : BasketsPage{};
  }

  // Runs a page through parse, seal and write, and returns the count the write reports. A failed
  // write returns 99, which no test expects, so it can't pass for the 0 of a skipped record or the
  // 1 of a stored one.
  std::uint64_t write_orders(const std::vector<json::Value>& records, bool with_key = true) {
    const BasketsPage page = orders(records, with_key);
    auto written = write_order_rows(db(), kRun, kAccount, kShop, page.rows);
    EXPECT_TRUE(written) << (written ? "" : sync::sync_error_code_name(written.error()));
    return written.value_or(99);
  }

  // Lines go straight from parse to write, with no seal step between. The check for empty
  // rejections keeps a refused line from looking like one that the stamp rule skipped, since both
  // would otherwise end in a count of 0.
  std::uint64_t write_lines(const std::vector<json::Value>& records) {
    auto page = parse_basket_items_page(records, kShop);
    EXPECT_TRUE(page);
    if (!page) return 99;
    EXPECT_TRUE(page->rejections.empty()) << test::counts_text(page->rejections);
    auto written = write_order_item_rows(db(), kRun, kAccount, kShop, page->rows);
    EXPECT_TRUE(written) << (written ? "" : sync::sync_error_code_name(written.error()));
    return written.value_or(99);
  }

  // In SQLite, joining with || gives NULL as soon as one operand is NULL. Callers therefore wrap
  // columns that may be empty in quote(), which turns NULL into the text NULL and keeps the rest
  // of the joined string.
  std::string order_column(std::string_view expr, std::string_view id = "9001") {
    // `expr` is a fixed text of the test itself.
    return text_at(db(),
                   "SELECT " + std::string(expr) +
                       " FROM order_projections_v2 WHERE account_id = ?1 AND shop_id = ?2 AND id = ?3",
                   kAccount, kShop, id)
        .value_or("<no row>");
  }

  // Joins the whole table into one text, each line as order:id:stamp:title, so a leftover copy of
  // a moved line would show up as a second entry. A line whose stamp is NULL would be missing from
  // the text, because group_concat skips NULL values.
  std::string lines() {
    return test::text_of(db(),
                         "SELECT group_concat(order_id || ':' || id || ':' || remote_updated_at || ':' || title, ' ')"
                         " FROM (SELECT * FROM order_item_projections ORDER BY id, order_id)");
  }

  // The plaintext of the order's sealed part, or "<none>".
  std::string opened(std::string_view id = "9001") {
    auto stmt = db().prepare(
        "SELECT secure_payload, secure_key_version FROM order_projections_v2 WHERE shop_id = ?1 AND id = ?2");
    EXPECT_TRUE(stmt);
    if (!stmt) return "<none>";
    stmt->bind_all(kShop, id);
    auto step = stmt->step();
    if (!step || *step != storage::StepResult::Row) return "<none>";
    const storage::Row row = stmt->row();
    if (row.type(0) == storage::ColumnType::Null) return "<none>";
    // Read only after the payload is known to be present, since the version is NULL whenever the
    // payload is.
    EXPECT_EQ(row.integer(1), storage::kPayloadKeyVersion);
    const auto blob = row.blob(0);
    // Names the account, shop, resource, order id and key version the envelope belongs to. The
    // resource here is plain "baskets"; the canonical copy of the same record uses
    // "canonical/baskets", so the two contexts aren't interchangeable.
    const storage::SealContext sealed_for{std::string(kAccount), std::string(kShop), "baskets", std::string(id),
                                          storage::kPayloadKeyVersion};
    auto plain = storage::open_sealed_payload(*keyring_, *key_, sealed_for, blob);
    // A payload that is stored but doesn't open gets a text of its own, so a wrong key or context
    // can't be mistaken for an order without a sealed part.
    if (!plain) return "<unopened>";
    return std::string(plain->text());
  }

  // Handed to the keyring in SetUp. Declared before keyring_, so it is destroyed after it.
  std::shared_ptr<test::MemoryCredentialState> credentials_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  // Empty until SetUp has created the key; context() and opened() dereference it directly.
  std::optional<storage::PayloadKey> key_;
};

TEST_F(OrderProjectionsTest, AnOrderRowItsSealedPartAndItsRawRecord) {
  EXPECT_EQ(write_orders({edited(kOrder, {})}), 1u);
  // Traces the base order through the columns: "10.50" loses its trailing zero, usd becomes USD,
  // status paid also sets payment_status, the address keeps its first letter only, the single chat
  // message is counted, and the stamp gains milliseconds.
  EXPECT_EQ(order_column("status || '|' || payment_status || '|' || amount_decimal || '|' || currency || '|' ||"
                         " guest_email_masked || '|' || chat_message_count || '|' || remote_updated_at"),
            "paid|paid|10.5|USD|b•••@•••|1|2024-05-01T10:00:00.000Z");
  EXPECT_EQ(opened(), R"({"chat":[{"body":"hi"}],"guest_email":"buyer@example.com"})");

  // The stored order is parsed a second time to rebuild its summary document. The comparison is
  // byte for byte, so it relies on the same record producing the same text on every run.
  const BasketsPage page = orders({edited(kOrder, {})});
  const std::string document = order_summary_document(page.rows.at(0).order);
  EXPECT_EQ(text_at(db(), "SELECT payload_json FROM raw_records WHERE resource = 'baskets' AND remote_id = '9001'"),
            document);
  // The hash is taken over the exact bytes of the document, so a change in member order or spacing
  // would change it even if the JSON meant the same.
  const auto hash =
      sync::sha256_hex(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(document.data()), document.size()));
  ASSERT_TRUE(hash);
  EXPECT_EQ(text_at(db(), "SELECT payload_hash FROM raw_records WHERE resource = 'baskets' AND remote_id = '9001'"),
            *hash);
  // The plaintext went into the envelope and nowhere else.
  EXPECT_FALSE(page.rows.at(0).order.sensitive);
  EXPECT_TRUE(page.rows.at(0).envelope);
}

TEST_F(OrderProjectionsTest, AnOrderWithNothingPrivateOrWithoutTheKeyHasNoSealedPart) {
  // An empty chat array counts as nothing to seal, just like an absent e-mail. The key is present
  // here, so the two NULL columns come from the record and not from a missing key.
  EXPECT_EQ(write_orders({edited(kOrder, {{"id", J("9002")}, {"guest_email", std::nullopt}, {"chat", J("[]")}})}),
            1u);
  EXPECT_EQ(order_column("quote(secure_payload) || '|' || quote(secure_key_version)", "9002"), "NULL|NULL");

  // Working without the key is a normal state and not a failed seal: no warning is counted, and
  // the order is still written with both secure columns NULL.
  sync::RejectionCounts warnings;
  const BasketsPage page = orders({edited(kOrder, {})}, /*with_key=*/false, &warnings);
  EXPECT_TRUE(warnings.empty()) << test::counts_text(warnings);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_FALSE(page.rows[0].envelope);
  EXPECT_FALSE(page.rows[0].order.sensitive) << "the plaintext is dropped all the same";
  ASSERT_TRUE(write_order_rows(db(), kRun, kAccount, kShop, page.rows));
  EXPECT_EQ(order_column("quote(secure_payload) || '|' || quote(secure_key_version)"), "NULL|NULL");
}

TEST_F(OrderProjectionsTest, AFailedSealCountsAWarningAndStoresTheOrderWithoutItsPart) {
  // Kept in a named vector because the page context built below refers to it by span.
  const std::vector<json::Value> records = {edited(kOrder, {})};
  auto typed = parse_baskets_page(records, sync::PageParseContext{.resource = "baskets", .shop_id = kShop});
  ASSERT_TRUE(typed);
  sync::PageContext c = context(records, true);
  const std::string long_account(600, 'a');  // past what a seal context takes
  // Only the seal context gets the overlong account. The rows are written under kAccount further
  // down, so the failure is confined to the sealing step.
  c.account_id = long_account;
  sync::RejectionCounts warnings;
  // A seal that fails for one record doesn't fail the page: the call still succeeds, and the loss
  // shows in the warnings and in the missing envelope.
  ASSERT_TRUE(seal_baskets_page(c, *typed, warnings));
  EXPECT_EQ(test::counts_text(warnings), "sync_sensitive_payload_rejected=1;");
  const auto* page = std::any_cast<BasketsPage>(&typed->rows);
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->rows.at(0).envelope);
  ASSERT_TRUE(write_order_rows(db(), kRun, kAccount, kShop, page->rows));
  EXPECT_EQ(order_column("quote(secure_payload) || '|' || status"), "NULL|paid");
}

TEST_F(OrderProjectionsTest, ReplayReplacesOnEqualOrNewerAndKeepsTheRowOnOlder) {
  ASSERT_EQ(write_orders({edited(kOrder, {})}), 1u);
  const std::string sealed = order_column("hex(secure_payload)");

  // Equal stamp: replaced, raw record counted again.
  EXPECT_EQ(write_orders({edited(kOrder, {{"status", Str("open")}})}), 1u);
  EXPECT_EQ(order_column("status"), "open");

  // Older stamp: nothing changes, the sealed part included.
  EXPECT_EQ(write_orders({edited(kOrder, {{"status", Str("cod")}, {"updated_at", Str(kT0)},
                                          {"guest_email", std::nullopt}, {"chat", std::nullopt}})}),
            0u);
  EXPECT_EQ(order_column("status || '|' || remote_updated_at"), "open|2024-05-01T10:00:00.000Z");
  EXPECT_NE(order_column("quote(secure_payload)"), "NULL");

  // A stored row without a stamp is always replaced.
  run_sql(db(), "UPDATE order_projections_v2 SET remote_updated_at = NULL WHERE id = '9001'");
  // With no stored stamp to compare against, the kT0 record wins although the row held kT1 before.
  // The row's stamp moves back to 09:00, and later writes are compared with that.
  write_orders({edited(kOrder, {{"status", Str("cod")}, {"updated_at", Str(kT0)}})});
  EXPECT_EQ(order_column("status || '|' || remote_updated_at"), "cod|2024-05-01T09:00:00.000Z");

  // A tombstone is a row with deleted_at; it keeps its chat but no e-mail.
  write_orders({edited(kOrder, {{"deleted_at", Str(kT2)}, {"updated_at", Str(kT2)}})});
  EXPECT_EQ(order_column("deleted_at || '|' || quote(guest_email_masked)"), "2024-05-01T11:00:00.000Z|NULL");
  EXPECT_EQ(opened(), R"({"chat":[{"body":"hi"}]})");
  // Replays and the tombstone all land on one key, so five writes leave one row and one raw
  // record.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM order_projections_v2"), 1);
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM raw_records WHERE resource = 'baskets'"), 1);
}

TEST_F(OrderProjectionsTest, TheSealedPairIsWrittenWholeOrNotAtAll) {
  ASSERT_EQ(write_orders({edited(kOrder, {})}), 1u);
  // Covers both halves of the pair for INSERT and for UPDATE. The two updates depend on order 9001
  // being stored with both columns filled, since clearing one half is what breaks the pair.
  for (const std::string_view sql : {
           "INSERT INTO order_projections_v2 (account_id, shop_id, id, amount_decimal, secure_payload)"
           " VALUES ('acct-1', '1001', '1', '0', zeroblob(60))",
           "INSERT INTO order_projections_v2 (account_id, shop_id, id, amount_decimal, secure_key_version)"
           " VALUES ('acct-1', '1001', '1', '0', 1)",
           "UPDATE order_projections_v2 SET secure_key_version = NULL WHERE id = '9001'",
           "UPDATE order_projections_v2 SET secure_payload = NULL WHERE id = '9001'",
       }) {
    auto done = db().exec(sql);
    ASSERT_FALSE(done) << sql;
    // Matching the message ties the refusal to the pair rule; any other constraint on the table
    // would also make exec fail.
    EXPECT_NE(done.error().message.find("order secure payload and key version must be paired"), std::string::npos)
        << done.error().message;
  }
  // Clearing both columns in one statement is allowed, and so is inserting both. The zero-filled
  // blob passes because the rule looks at whether the halves are present, not at whether the
  // payload can be opened.
  EXPECT_TRUE(db().exec("UPDATE order_projections_v2 SET secure_payload = NULL, secure_key_version = NULL"));
  EXPECT_TRUE(db().exec("INSERT INTO order_projections_v2 (account_id, shop_id, id, amount_decimal,"
                        " secure_payload, secure_key_version) VALUES ('acct-1', '1001', '2', '0', zeroblob(60), 1)"));
}

TEST_F(OrderProjectionsTest, RefusedOrdersAreLeftOutCountedAndPrintedPerKey) {
  // The first and third records have an unknown status and the fourth a null price, so 9002 alone
  // is accepted: three rejections and one marker.
  const std::vector<json::Value> records = {
      edited(kOrder, {{"status", Str("weird")}}), edited(kOrder, {{"id", J("9002")}}),
      edited(kOrder, {{"id", J("9003")}, {"status", Str("odd")}}), edited(kOrder, {{"id", J("9004")}, {"price", J("null")}})};
  auto typed = parse_baskets_page(records, sync::PageParseContext{.resource = "baskets", .shop_id = kShop});
  ASSERT_TRUE(typed);
  EXPECT_EQ(test::counts_text(typed->rejections), "sync_invalid_server_response=3;");
  ASSERT_EQ(typed->markers.size(), 1u);
  // The marker pairs the accepted id, now as text, with the stamp in its canonical form with
  // milliseconds.
  EXPECT_EQ(typed->markers[0], (std::pair<std::string, std::string>{"9002", "2024-05-01T10:00:00.000Z"}));
  const auto* page = std::any_cast<BasketsPage>(&typed->rows);
  ASSERT_NE(page, nullptr);
  // The two bad statuses differ in value but share field, type and reason, so they become one line
  // with affected_records=2. Lines follow the tally's key order, which puts price before status,
  // and the 200 passed in is printed as page_offset.
  EXPECT_EQ(order_rejection_lines(page->tally, 200),
            (std::vector<std::string>{
                "sync projection rejection resource=baskets field=price type=null reason=invalid_decimal "
                "page_offset=200 affected_records=1",
                "sync projection rejection resource=baskets field=status type=string reason=invalid_enum "
                "page_offset=200 affected_records=2",
            }));
  // A record of another shop fails no page here: the page loop's scope
  // check refuses the whole resource before this parser runs.
}

TEST_F(OrderProjectionsTest, LinesFollowTheNewerOrEqualRuleAndMayComeBeforeTheirOrder) {
  // No order 900 is written in this test, so the line is stored without a parent row.
  EXPECT_EQ(write_lines({edited(kLine, {})}), 1u);
  EXPECT_EQ(lines(), "900:5:2024-05-01T10:00:00.000Z:Mug");
  // The amount is quantity times unit price: 2 x 1.25 = 2.5.
  EXPECT_EQ(text_at(db(), "SELECT line_amount_decimal || '|' || unit_amount_decimal || '|' || quantity_decimal"
                          " FROM order_item_projections"),
            "2.5|1.25|2");
  EXPECT_EQ(write_lines({edited(kLine, {{"title", Str("Cup")}})}), 1u);
  EXPECT_EQ(lines(), "900:5:2024-05-01T10:00:00.000Z:Cup");
  EXPECT_EQ(write_lines({edited(kLine, {{"title", Str("Old")}, {"updated_at", Str(kT0)}})}), 0u);
  EXPECT_EQ(lines(), "900:5:2024-05-01T10:00:00.000Z:Cup");
  EXPECT_EQ(write_lines({edited(kLine, {{"deleted_at", Str(kT2)}, {"updated_at", Str(kT2)}})}), 1u);
  EXPECT_EQ(text_at(db(), "SELECT deleted_at FROM order_item_projections"), "2024-05-01T11:00:00.000Z");

  // Members the line lacks, such as currency and variant_id, are written as null rather than left
  // out, and both ids appear as text. The member order is part of the expectation, because the
  // document is compared as a string.
  const BasketItemRow row = parse_basket_items_page(std::vector<json::Value>{edited(kLine, {})}, kShop)->rows.at(0);
  EXPECT_EQ(order_item_summary_document(row),
            R"({"currency":null,"id":"5","image_url":null,"line_amount_decimal":"2.5","order_id":"900",)"
            R"("product_id":null,"quantity_decimal":"2","remote_updated_at":"2024-05-01T10:00:00.000Z",)"
            R"("title":"Mug","unit_amount_decimal":"1.25","variant_id":null})");
}

TEST_F(OrderProjectionsTest, ALineThatReappearsUnderAnotherOrderMovesThere) {
  ASSERT_EQ(write_lines({edited(kLine, {})}), 1u);
  // Newer, under order 901: the one row moves.
  EXPECT_EQ(write_lines({edited(kLine, {{"basket_id", J("901")}, {"updated_at", Str(kT2)}})}), 1u);
  EXPECT_EQ(lines(), "901:5:2024-05-01T11:00:00.000Z:Mug");
  // Older, back under 900: the guard keeps it where it is.
  EXPECT_EQ(write_lines({edited(kLine, {{"basket_id", J("900")}, {"updated_at", Str(kT1)}})}), 0u);
  EXPECT_EQ(lines(), "901:5:2024-05-01T11:00:00.000Z:Mug");
  // Equal, under 902: moves again.
  EXPECT_EQ(write_lines({edited(kLine, {{"basket_id", J("902")}, {"updated_at", Str(kT2)}, {"title", Str("Cup")}})}),
            1u);
  EXPECT_EQ(lines(), "902:5:2024-05-01T11:00:00.000Z:Cup");
  // A stored line without a stamp moves whatever the incoming one says. The
  // page counts raw records only, and the raw record keeps its newer copy.
  run_sql(db(), "UPDATE order_item_projections SET remote_updated_at = NULL");
  // The raw record still stands at kT2, so the kT0 copy is older there and the count is 0. The
  // unstamped projection row accepts the same copy and goes from order 902 to 903, taking its
  // title and its stamp.
  EXPECT_EQ(write_lines({edited(kLine, {{"basket_id", J("903")}, {"updated_at", Str(kT0)}})}), 0u);
  EXPECT_EQ(lines(), "903:5:2024-05-01T09:00:00.000Z:Mug");
  // Moving between orders has added no raw record: the line keeps a single one however many orders
  // it has been under.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM raw_records WHERE resource = 'basket-items'"), 1);
  // Another line of the same order stays put.
  EXPECT_EQ(write_lines({edited(kLine, {{"id", J("6")}, {"basket_id", J("903")}})}), 1u);
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM order_item_projections WHERE order_id = '903'"), 2);
}

TEST_F(OrderProjectionsTest, ARepeatedMemberKeepsItsLastValueInTheCanonicalCopyAndTheRow) {
  // status and price each occur twice. The record is parsed from raw text so that the repeats go
  // through the JSON parser itself.
  const std::string text =
      R"({"id":9001,"shop_id":"1001","status":"open","price":"1","status":"paid","price":"9.000",)"
      R"("updated_at":"2024-05-01T10:00:00Z"})";
  auto record = json::parse(text);
  ASSERT_TRUE(record);
  const std::vector<json::Value> records = {*record};

  auto canonical = sync::build_canonical_record(*keyring_, *key_, kAccount, kShop, "baskets", records);
  ASSERT_TRUE(canonical);
  ASSERT_EQ(canonical->size(), 1u);
  const storage::SealContext sealed_for{std::string(kAccount), std::string(kShop), "canonical/baskets",
                                        (*canonical)[0].record_key, storage::kPayloadKeyVersion};
  auto plain = storage::open_sealed_payload(*keyring_, *key_, sealed_for, (*canonical)[0].payload_envelope);
  ASSERT_TRUE(plain);
  // The canonical copy keeps values as they were sent, with "9.000" unrounded and the id still a
  // number. The projection row further down holds the normalised 9.
  EXPECT_EQ(plain->text(),
            R"({"id":9001,"price":"9.000","shop_id":"1001","status":"paid","updated_at":"2024-05-01T10:00:00Z"})");

  EXPECT_EQ(write_orders(records), 1u);
  EXPECT_EQ(order_column("status || '|' || amount_decimal"), "paid|9");
  const std::string payload =
      text_at(db(), "SELECT payload_json FROM raw_records WHERE resource = 'baskets'").value_or("");
  EXPECT_NE(payload.find(R"("amount_decimal":"9")"), std::string::npos) << payload;
  EXPECT_NE(payload.find(R"("status":"paid")"), std::string::npos) << payload;
}

TEST_F(OrderProjectionsTest, BothResourcesRegisterEveryStep) {
  sync::DomainRegistry registry;
  ASSERT_TRUE(register_order_pages(registry));
  const sync::ResourceHandlers* baskets = registry.find("baskets");
  ASSERT_NE(baskets, nullptr);
  // Orders need all three steps, because their plaintext has to be sealed between parsing and
  // writing. For lines only parse and project are asserted.
  EXPECT_TRUE(baskets->parse && baskets->seal && baskets->project);
  const sync::ResourceHandlers* items = registry.find("basket-items");
  ASSERT_NE(items, nullptr);
  EXPECT_TRUE(items->parse && items->project);
}

}  // namespace
}  // namespace qv::orders
