// The incentive lists over rows written straight into the projection
// tables: each kind's order and members, the opened codes and lottery edit
// forms, the kept total against COUNT(*), the guards, a switch of account
// during the read, and query plans that never sort.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "domains/content/sealed_mirror_fixture.h"
#include "domains/incentives/email_campaign_list.h"
#include "domains/incentives/incentive_list.h"
#include "domains/incentives/sealed_cache_rows.h"
#include "storage/sealed_payload.h"
#include "support/json_reading.h"

namespace qv::incentives {
namespace {

using qv::test::parsed;
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string, storage::Bytes>;
using Columns = std::vector<std::pair<std::string, SqlValue>>;

// The member of the page's first item, as text_at reads it.
std::string first_item_text(const json::Value& page, std::string_view key) {
  // A missing list, a non-array and an empty page all give "<absent>", so a test that expects a
  // value fails with a readable mismatch instead of indexing an empty array.
  const json::Value* items = page.find("items");
  if (items == nullptr || !items->is_array() || items->as_array().empty()) return "<absent>";
  return qv::test::text_at(items->as_array()[0], {key});
}

// The "error:" prefix lets one string carry either a JSON page or a refusal; ids() and the bounds
// test branch on it before they parse.
std::string code_of(SyncErrorCode code) { return "error:" + std::string(sync::sync_error_code_name(code)); }

// Fixture for account 4242 and shop 77. Tests write projection rows with row(), add mirrored
// records with store_record() where needed, then read the page back through list().
class IncentiveListTest : public qv::test::SealedMirrorTest {
 protected:
  IncentiveListTest() : SealedMirrorTest("incentive-list-test-namespace", "4242", "77") {}

  // Built afresh for every list() call, so a hook has to be placed in after_reads_ before the call
  // it should affect.
  IncentiveReadServices services() { return {*auth_, shared_, [this] { return location_; }, keyring_, after_reads_}; }

  // The NOT NULL columns of every table get plain values; `columns` override.
  void row(std::string_view table, std::string_view id, Columns columns = {}) {
    // The identity columns come first and can be overridden like any other: passing {"shop_id",
    // "78"} replaces the default 77 here rather than adding a second shop_id column, which would
    // spoil the INSERT.
    Columns all{{"account_id", account_}, {"shop_id", shop_}, {"id", std::string(id)}};
    for (const auto& c : columns) {
      bool replaced = false;
      for (auto& a : all) {
        if (a.first == c.first) a.second = c.second, replaced = true;
      }
      if (!replaced) all.push_back(c);
    }
    // Caller-supplied values become placeholders and the filler columns become literals appended
    // after them, so parameters 1 to all.size() line up with `all` whatever the table needs.
    std::string sql = "INSERT INTO " + std::string(table) + " (";
    std::string params;
    for (std::size_t i = 0; i < all.size(); ++i) {
      sql += (i ? ", " : "") + all[i].first;
      params += i ? ", ?" : "?";
    }
    // Every other NOT NULL column takes its type's plain value.
    auto info = db().prepare("SELECT name, type FROM pragma_table_info('" + std::string(table) +
                             "') WHERE \"notnull\" = 1 AND dflt_value IS NULL");
    ASSERT_TRUE(info);
    std::vector<std::string> extra;
    for (;;) {
      auto step = info->step();
      ASSERT_TRUE(step);
      if (*step == storage::StepResult::Done) break;
      const std::string name(info->row().text(0));
      bool given = false;
      // A column already in `all` must be skipped, or it would be named twice in the INSERT.
      for (const auto& c : all) given = given || c.first == name;
      if (given) continue;
      sql += ", " + name;
      const std::string type(info->row().text(1));
      if (name == "payload_hash") {
        // Specific names are tested before the general type rule, so these columns get a value of
        // their own shape; the hash is 64 characters long.
        params += ", '" + std::string(64, 'a') + "'";
      } else if (name == "remote_updated_at") {
        // The offers test spells out this timestamp in its expected answer, so the two must change
        // together.
        params += ", '2024-05-01T00:00:00.000Z'";
      } else if (type == "INTEGER") {
        params += ", 0";
      } else if (name == "currency") {
        params += ", 'EUR'";
      } else {
        // Text columns left over get '0', which is why untouched decimals such as percentDecimal
        // are answered as "0" and not as an empty string.
        params += ", '0'";
      }
    }
    sql += ") VALUES (" + params + ")";
    auto stmt = db().prepare(sql);
    ASSERT_TRUE(stmt) << sql << (stmt ? "" : stmt.error().message);
    for (std::size_t i = 0; i < all.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      // The variant's alternative picks the bind overload, so nullptr is stored as NULL, int64 as
      // INTEGER, string as TEXT and Bytes as a BLOB.
      std::visit([&](const auto& v) { stmt->bind(index, v); }, all[i].second);
    }
    auto done = stmt->run();
    ASSERT_TRUE(done) << sql << ": " << (done ? "" : done.error().message);
  }

  // The shop can differ from the fixture's own for the guard cases. An omitted limit or offset is
  // passed on as absent, not as zero, because a limit of 0 is refused while an absent one means
  // 100.
  std::string list(std::string_view kind, std::optional<std::uint32_t> limit = std::nullopt,
                   std::optional<std::uint32_t> offset = std::nullopt, std::string_view shop = "77") {
    sync::LocalIncentivePageRequest request;
    request.expected_account_id = account_;
    request.shop_id = std::string(shop);
    request.kind = std::string(kind);
    request.limit = limit;
    request.offset = offset;
    auto answer = local_incentives(services(), request);
    return answer ? *answer : code_of(answer.error());
  }

  // "id,id,... of total".
  std::string ids(std::string_view answer) {
    // Errors pass through unparsed, so a failed read shows up in the comparison as its code.
    if (answer.starts_with("error:")) return std::string(answer);
    const json::Value value = parsed(answer);
    std::string out;
    for (const json::Value& item : value.find("items")->as_array()) {
      out += (out.empty() ? "" : ",") + std::string(item.find("id")->as_string());
    }
    // The total comes from the answer, not from the number of ids, so an offset beyond the last
    // row reads " of 4".
    return out + " of " + qv::test::text_at(value, {"total"});
  }

  // Seals under the fixture's account and shop with version 1, whatever version the row later
  // claims. Scope and record id are part of the seal's context, so a test can seal for one record
  // and store under another.
  storage::Bytes seal(std::string_view scope, std::string_view record, const std::string& plaintext) {
    auto key = storage::load_payload_key(*keyring_, account_);
    // The outer result reports failure and the inner optional a missing key; both are checked.
    EXPECT_TRUE(key && *key);
    const storage::SealContext context{account_, shop_, std::string(scope), std::string(record), 1};
    auto sealed = storage::seal_payload(
        *keyring_, **key, context,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
    EXPECT_TRUE(sealed);
    // A function that returns a value cannot use ASSERT, so a failed seal is recorded by EXPECT
    // and empty bytes are handed back.
    return sealed ? storage::Bytes(*sealed) : storage::Bytes{};
  }

  // Empty unless a test sets it, in which case it runs within the read.
  std::function<void()> after_reads_;
};

// The label, then (tag, length, bytes) fields.
std::string sensitive(std::vector<std::pair<std::uint8_t, std::string>> fields, bool closed = true) {
  // The 39-character label and its zero byte make a 40-byte header. The zero is pushed separately
  // because building a string from a literal stops at the first zero.
  std::string out = "quorvane.desktop.incentive-sensitive.v1";
  out.push_back('\0');
  for (const auto& [tag, bytes] : fields) {
    out.push_back(static_cast<char>(tag));
    const auto n = static_cast<std::uint32_t>(bytes.size());
    // Lengths are four bytes, most significant first: "SAVE10" is written as 00 00 00 06 and then
    // its six bytes.
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<char>((n >> shift) & 0xff));
    out += bytes;
  }
  // A zero where the next tag would stand closes the plaintext; `closed` = false leaves it off to
  // build a cut-short one.
  if (closed) out.push_back('\0');
  return out;
}

// Rows 3 (deleted) and 11 (shop 78) have the latest start of all, so either would head the list if
// it slipped through. Rows 9 and 10 share a start to pin the tie order, which puts 9 first and so
// is not ascending text order.
TEST_F(IncentiveListTest, EachKindInItsOrderTombstonesAndOtherShopsLeftOut) {
  qv::test::link_account_shop(db(), account_, "78");
  for (const char* table : {"discount_code_projections", "coupon_projections", "offer_projections",
                            "cashback_projections"}) {
    row(table, "9", {{"starts_at", std::string("2024-02-01T00:00:00.000Z")}});
    row(table, "10", {{"starts_at", std::string("2024-02-01T00:00:00.000Z")}});
    row(table, "1", {{"starts_at", std::string("2024-03-01T00:00:00.000Z")}});
    row(table, "2");  // no start: after every dated row
    row(table, "3", {{"starts_at", std::string("2025-01-01T00:00:00.000Z")},
                     {"deleted_at", std::string("2025-01-02T00:00:00.000Z")}});
    row(table, "11", {{"shop_id", std::string("78")}, {"starts_at", std::string("2025-01-01T00:00:00.000Z")}});
  }
  for (const char* kind : {"discount-codes", "coupons", "offers", "cashbacks"}) {
    // The total leaves out the deleted row and the other shop's row just as the page does: six
    // rows are stored per table and four are counted.
    EXPECT_EQ(ids(list(kind)), "1,9,10,2 of 4") << kind;
    // Offset 1 skips id 1 and limit 2 takes the next two, while the total still covers the whole
    // list.
    EXPECT_EQ(ids(list(kind, 2, 1)), "9,10 of 4") << kind;
    // An offset equal to the total is a valid request with an empty page, not an error.
    EXPECT_EQ(ids(list(kind, 2, 4)), " of 4") << kind;
  }
  // ASCII case only: "é" and "É" are different letters to NOCASE.
  for (const char* table : {"lottery_projections", "gift_card_type_projections"}) {
    // Row 5 is written before row 4 and their titles differ only in case, so "4,5" in the result
    // must come from the id and not from insertion order. The accented pair is split by its bytes:
    // É is C3 89 and é is C3 A9, so 7 precedes 8.
    row(table, "5", {{"title", std::string("banana")}, {"color", std::string("red")}});
    row(table, "4", {{"title", std::string("Banana")}, {"color", std::string("red")}});
    row(table, "6", {{"title", std::string("apple")}, {"color", std::string("red")}});
    row(table, "7", {{"title", std::string("\u00c9clair")}, {"color", std::string("red")}});
    row(table, "8", {{"title", std::string("\u00e9clair")}, {"color", std::string("red")}});
  }
  EXPECT_EQ(ids(list("lotteries")), "6,4,5,7,8 of 5");
  // SQLite sorts NULL before any text in ascending order, so the untitled card type leads.
  row("gift_card_type_projections", "3", {{"color", std::string("red")}});  // untitled: first
  EXPECT_EQ(ids(list("gift-card-types")), "3,6,4,5,7,8 of 6");
  // Three names are equal without regard to case, so the ids decide, and they compare as text: 10,
  // 2, 9. A numeric comparison would give 2, 9, 10.
  row("campaign_projections", "2", {{"name", std::string("b")}});
  row("campaign_projections", "10", {{"name", std::string("B")}});
  row("campaign_projections", "9", {{"name", std::string("B")}});
  row("campaign_projections", "1", {{"name", std::string("a")}});
  EXPECT_EQ(ids(list("campaigns")), "1,10,2,9 of 4");
  // Rows of shop 78 are never listed for 77.
  row("campaign_projections", "1", {{"shop_id", std::string("78")}, {"name", std::string("a")}});
  EXPECT_EQ(ids(list("campaigns")), "1,10,2,9 of 4");
}

TEST_F(IncentiveListTest, RequestBoundsAndGuards) {
  row("coupon_projections", "1");
  // The limit runs from 1 to 200 and defaults to 100. The kind must match exactly: a capital, a
  // leading space or underscores for hyphens are refused. "7 7" is not a shop id at all, while
  // "78" is well formed but not linked in this test, hence the two different codes.
  const struct {
    std::string kind;
    std::optional<std::uint32_t> limit;
    std::string shop;
    std::string want;  // answered limit/offset or the error
  } cases[] = {
      {"coupons", std::nullopt, "77", "100/0"},
      {"coupons", 200, "77", "200/0"},
      {"coupons", 0, "77", code_of(SyncErrorCode::InvalidRequest)},
      {"coupons", 201, "77", code_of(SyncErrorCode::InvalidRequest)},
      {"Coupons", std::nullopt, "77", code_of(SyncErrorCode::InvalidRequest)},
      {" coupons", std::nullopt, "77", code_of(SyncErrorCode::InvalidRequest)},
      {"gift_card_types", std::nullopt, "77", code_of(SyncErrorCode::InvalidRequest)},
      {"coupons", std::nullopt, "7 7", code_of(SyncErrorCode::InvalidShopId)},
      {"coupons", std::nullopt, "78", code_of(SyncErrorCode::ShopNotAvailable)},
  };
  for (const auto& c : cases) {
    const std::string answer = list(c.kind, c.limit, std::nullopt, c.shop);
    // An error is compared whole and skipped, since it is not JSON. An unexpected page would still
    // fail below, as "100/0" never equals an error code.
    if (answer.starts_with("error:")) {
      EXPECT_EQ(answer, c.want) << c.kind << " " << c.shop;
      continue;
    }
    const json::Value v = parsed(answer);
    EXPECT_EQ(qv::test::text_at(v, {"limit"}) + "/" + qv::test::text_at(v, {"offset"}), c.want);
  }
  // A sync error kept for one resource closes that list even though a coupon row is stored;
  // offers, with no such checkpoint, still answers an empty page.
  qv::test::run_sql(db(),
                    "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                    " VALUES (?1, ?2, 'coupons', 'sync_forbidden')",
                    account_, shop_);
  EXPECT_EQ(list("coupons"), code_of(SyncErrorCode::Forbidden));
  EXPECT_EQ(ids(list("offers")), " of 0");
}

TEST_F(IncentiveListTest, EveryMemberInItsOrderNullsEmptiesAndNumberForms) {
  // NULL has two forms in the answer: a nullable decimal becomes "" while other members, such as
  // description, become null. The empty title stays "" and is not turned into null.
  row("offer_projections", "1", {{"title", std::string("")}, {"per_order_decimal", nullptr},
                                 {"buy_products_json", std::string("[1,2]")}});
  row("gift_card_type_projections", "2", {{"color", std::string("red")}, {"life_months_decimal", nullptr}});
  row("campaign_projections", "3", {{"name", std::string("c")}, {"banner_json", std::string("{\"a\":1}")},
                                    {"is_automatic", std::int64_t{1}}});
  // The whole text is compared, so member order counts as well as values. lastSyncedAt alone is
  // taken from a second list() call instead of being spelled out here.
  EXPECT_EQ(list("offers"),
            R"({"accountId":"4242","shopId":"77","kind":"offers","total":1,"limit":100,"offset":0,"items":[)"
            R"({"kind":"offers","id":"1","title":"","description":null,"isEnabled":false,"percentDecimal":"0",)"
            R"("minQuantityDecimal":"0","minPurchaseDecimal":"0","perOrderDecimal":"","currency":"EUR",)"
            R"("maxUsesDecimal":"0","usedCountDecimal":"0","amountUsageDecimal":"0","buyProductsJson":"[1,2]",)"
            R"("getProductsJson":null,"clusterId":null,"startsAt":null,"endsAt":null,)"
            R"("remoteUpdatedAt":"2024-05-01T00:00:00.000Z","lastSyncedAt":")" +
                first_item_text(parsed(list("offers")), "lastSyncedAt") + R"("}]})");
  const json::Value gift = parsed(list("gift-card-types"));
  // A NULL decimal is answered as an empty string, whereas the NULL title checked next is a JSON
  // null, which text_at renders as "null".
  EXPECT_EQ(first_item_text(gift, "lifeMonthsDecimal"), "");
  EXPECT_EQ(first_item_text(gift, "title"), "null");
  const json::Value campaign = parsed(list("campaigns"));
  EXPECT_EQ(first_item_text(campaign, "bannerJson"), "{\"a\":1}");
  // JSON columns are handed over as text inside a string, so the type is checked to rule out a
  // nested object.
  EXPECT_TRUE(campaign.find("items")->as_array()[0].find("bannerJson")->is_string());
  EXPECT_EQ(first_item_text(campaign, "isAutomatic"), "true");
}

TEST_F(IncentiveListTest, CodesOpenOnlyFromTheirOwnWellFormedSealedPart) {
  // A code is answered only if the part opens under the row's own context and its plaintext walks
  // cleanly to tag 1. Row 2 must skip tag 3 first; row 3 has no tag 1; row 7 holds bytes that are
  // not UTF-8. Row 8 is 50 bytes cut to 48, so a length of 5 is followed by just "SHO". In row 10
  // a zero tag ends the walk before the code.
  const struct {
    std::string id;
    std::string plaintext;
    std::uint32_t version;
    std::string sealed_for;  // empty: its own id
    std::string want;        // the answered code, "null" for none
  } cases[] = {
      {"1", sensitive({{1, "SAVE10"}}), 1, "", "SAVE10"},
      {"2", sensitive({{3, "{}"}, {1, "AFTER3"}}), 1, "", "AFTER3"},
      {"3", sensitive({{2, "note"}, {3, "{}"}}), 1, "", "null"},
      {"4", sensitive({{1, "V2"}}), 2, "", "null"},  // sealed under 1, stored as 2
      {"5", sensitive({{1, "OTHER"}}), 1, "6", "null"},
      {"7", sensitive({{1, std::string("\xff\xfe")}}), 1, "", "null"},
      {"8", sensitive({{1, "SHORT"}}, false).substr(0, 48), 1, "", "null"},
      {"9", "quorvane.desktop.incentive-sensitive.v2" + std::string(1, '\0') + "\x01", 1, "", "null"},
      {"10", sensitive({{0, ""}, {1, "AFTERZERO"}}), 1, "", "null"},
  };
  for (const auto& c : cases) {
    // The kind's name is also the seal's scope, so the payload is sealed separately for each
    // table.
    for (const char* scope : {"discount-codes", "coupons"}) {
      const std::string table = std::string(scope) == "coupons" ? "coupon_projections" : "discount_code_projections";
      // The flag is 1 in every row, so a null code below comes from opening the sealed part and
      // not from the flag.
      row(table, c.id,
          {{"has_redeemable_code", std::int64_t{1}},
           {"secure_payload", seal(scope, c.sealed_for.empty() ? c.id : c.sealed_for, c.plaintext)},
           {"secure_key_version", std::int64_t{c.version}}});
    }
  }
  row("discount_code_projections", "11", {{"has_redeemable_code", std::int64_t{1}}});  // no sealed part
  for (const char* kind : {"discount-codes", "coupons"}) {
    const json::Value page = parsed(list(kind));
    // Items are matched to their case by id, because the list's order need not be the table's.
    for (const json::Value& item : page.find("items")->as_array()) {
      const std::string id(item.find("id")->as_string());
      // The flag is answered as stored even where the code could not be opened; an unreadable code
      // neither clears it nor fails the page.
      EXPECT_EQ(qv::test::text_at(item, {"hasRedeemableCode"}), "true") << id;
      for (const auto& c : cases) {
        if (c.id == id) {
          EXPECT_EQ(qv::test::text_at(item, {"code"}), c.want) << kind << " " << id;
        }
      }
      // Row 11 is not among the cases, so it needs its own check: a flag without a sealed part
      // gives a null code.
      if (id == "11") {
        EXPECT_EQ(qv::test::text_at(item, {"code"}), "null");
      }
      // The sealed bytes and their key version must not surface in the answer under these names.
      EXPECT_EQ(item.find("secure_payload"), nullptr);
      EXPECT_EQ(item.find("secureKeyVersion"), nullptr);
    }
  }
}

std::string lottery(std::string_view overrides) {
  // A mirrored record that yields a full edit form, with number spellings the form has to
  // normalise: "1e3" becomes 1000, "10.50" becomes "10.5", 5 becomes 5.0 and card type 7 becomes
  // "7", while the id "0012" keeps its zeros.
  json::Object o = parsed(R"({"id":42,"shop_id":"77","deleted_at":null,"title":"Spin","description":null,)"
                          R"("enable":true,"quantity":"1e3","chance":"12.5","color":"red","free_for_first":false,)"
                          R"("no_club":true,"bronze_club":false,"silver_club":false,"gold_club":true,)"
                          R"("platinum_club":false,"diamond_club":false,"amount":"10.50","currency":"EUR",)"
                          R"("discount":5,"discount_limit":0,"product_id":"0012","variant_id":null,)"
                          R"("card_type_id":7})")
                       .as_object();
  const json::Value changes = parsed(overrides);
  for (const auto& [name, value] : changes.as_object()) {
    // JSON has no way to say that a member is missing, so the text "<absent>" removes it; null
    // sets it to null, which the form treats differently for deleted_at.
    if (value.is_string() && value.as_string() == "<absent>") {
      o.erase(std::string_view(name));
    } else {
      o.set(name, value);
    }
  }
  return json::write_canonical(json::Value(std::move(o)));
}

TEST_F(IncentiveListTest, LotteryEditFormsAreAllOrNothing) {
  // One unacceptable member turns the whole form null. deleted_at must be present and null; a
  // missing product_id is refused although a null variant_id is accepted. 2147483648 is one past
  // the 32-bit signed maximum, 100.5 is above a full percentage, and "0042" and shop 78 do not
  // match the row the record is read for.
  const struct {
    std::string overrides;
    std::string want;  // editDetails written, or "null"
  } cases[] = {
      {"{}",
       R"({"title":"Spin","description":null,"enabled":true,"quantity":1000,"chance":12.5,"color":"red",)"
       R"("freeForFirst":false,"clubs":{"none":true,"bronze":false,"silver":false,"gold":true,"platinum":false,)"
       R"("diamond":false},"amountDecimal":"10.5","currency":"EUR","discount":5.0,"discountLimitDecimal":"0",)"
       R"("productId":"0012","variantId":null,"cardTypeId":"7"})"},
      {R"({"deleted_at":"<absent>"})", "null"},
      {R"({"deleted_at":"2024-01-01"})", "null"},
      {R"({"enable":"true"})", "null"},
      {R"({"quantity":2147483648})", "null"},
      {R"({"quantity":"1.5"})", "null"},
      {R"({"chance":100.5})", "null"},
      {R"({"chance":"inf"})", "null"},
      {R"({"currency":""})", "null"},
      {R"({"product_id":"<absent>"})", "null"},
      {R"({"product_id":"000"})", "null"},
      {R"({"id":"0042"})", "null"},
      {R"({"shop_id":78})", "null"},
      {R"({"title":null})", "null"},
      {R"({"amount":"-1"})", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.overrides);
    // The listed row stays the same in every case; only the mirrored record behind it varies.
    row("lottery_projections", "42", {{"title", std::string("Spin")}, {"color", std::string("red")}});
    store_record("lotteries", "42", lottery(c.overrides));
    const std::string answer = list("lotteries");
    const json::Value page = parsed(answer);
    const json::Value* details = page.find("items")->as_array()[0].find("editDetails");
    // A refused form must still appear as a null member, so a missing editDetails fails here.
    ASSERT_NE(details, nullptr);
    // The form is cut from the raw answer so that number spellings such as 5.0 are compared as
    // sent. The 14 is the length of "editDetails": with its quotes and colon.
    EXPECT_EQ(json::write_canonical(*details) == "null" ? "null" : answer.substr(answer.find("\"editDetails\":") + 14,
                                                                              c.want.size()),
              c.want);
    // The same id is inserted again for the next case, so the projection row has to go first.
    qv::test::run_sql(db(), "DELETE FROM lottery_projections WHERE id = ?1", std::string("42"));
  }
  // No mirrored record at all: null, every other member still answered.
  row("lottery_projections", "43", {{"title", std::string("Wheel")}, {"color", std::string("red")}});
  const json::Value page = parsed(list("lotteries"));
  EXPECT_EQ(first_item_text(page, "editDetails"), "null");
  EXPECT_EQ(first_item_text(page, "title"), "Wheel");
}

// A full page opens its records on several threads; each item still gets
// its own record's form, and a missing or refused record leaves only that
// item's form null.
TEST_F(IncentiveListTest, AFullPageOfLotteriesGetsEachItsOwnForm) {
  // 200 is the largest limit a request may carry, so all rows fit on one page.
  constexpr int kLotteries = 200;
  for (int i = 1; i <= kLotteries; ++i) {
    const std::string id = std::to_string(i);
    // The row says "Row n" and the record "Spin n", so a form's title shows both that it came from
    // a record and from which one.
    row("lottery_projections", id, {{"title", "Row " + id}, {"color", std::string("red")}});
    if (i % 3 == 0) continue;  // no mirrored record
    // Multiples of 5 carry the text "true" in place of the boolean, which the form refuses.
    const std::string enable = i % 5 == 0 ? R"("true")" : "true";  // refused: not a boolean
    store_record("lotteries", id,
                 lottery(R"({"id":)" + id + R"(,"title":"Spin )" + id + R"(","enable":)" + enable + "}"));
  }
  const json::Value page = parsed(list("lotteries", kLotteries));
  const json::Array& items = page.find("items")->as_array();
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kLotteries));
  // Titles sort as text, with "Row 10" ahead of "Row 2", so each item is checked by its id and not
  // by its position.
  for (const json::Value& item : items) {
    const std::string id = qv::test::text_at(item, {"id"});
    SCOPED_TRACE(id);
    const int n = std::stoi(id);
    // A null form has no title, so text_at gives "<absent>". Row 7 expects "Spin 7", row 9 has no
    // record and row 10 has a refused one.
    EXPECT_EQ(qv::test::text_at(item, {"editDetails", "title"}), n % 3 == 0 || n % 5 == 0 ? "<absent>" : "Spin " + id);
  }
}

TEST_F(IncentiveListTest, ARowThatBreaksAColumnRuleFailsThePage) {
  row("cashback_projections", "1", {{"starts_at", std::string("2024-02-01T00:00:00.000Z")}});
  row("cashback_projections", "2");
  // The table's own CHECK would reject 'yes', so checks are off just for this update.
  qv::test::exec_ok(db(), "PRAGMA ignore_check_constraints = ON");
  qv::test::run_sql(db(), "UPDATE cashback_projections SET is_boosted = 'yes' WHERE id = ?1", std::string("2"));
  qv::test::exec_ok(db(), "PRAGMA ignore_check_constraints = OFF");
  // One row with a value of the wrong type fails the entire page with a database error; it is
  // neither skipped nor coerced.
  EXPECT_EQ(list("cashbacks"), code_of(SyncErrorCode::Database));
  // Dated row 1 precedes undated row 2, so a page of one never reads the broken row, yet the total
  // still counts it.
  EXPECT_EQ(ids(list("cashbacks", 1)), "1 of 2");
}

TEST_F(IncentiveListTest, AnAccountSwitchDuringTheReadAnswersItsCode) {
  row("discount_code_projections", "1");
  // The account changes while the read is under way, so the rows already fetched for 4242 must
  // give way to the error code.
  after_reads_ = [this] { ASSERT_TRUE(auth_->switch_active_account("5151")); };
  EXPECT_EQ(list("discount-codes"), code_of(SyncErrorCode::AuthenticationChanged));
}

TEST_F(IncentiveListTest, TheKeptTotalFollowsWritesPurgesAndCascades) {
  qv::test::link_account_shop(db(), account_, "78");
  // A fixed seed makes mt19937 produce the same steps on every run, so a failure can be repeated.
  std::mt19937 random(27);
  const std::vector<std::pair<std::string, std::string>> tables{
      {"discount-codes", "discount_code_projections"}, {"gift-card-types", "gift_card_type_projections"},
      {"campaigns", "campaign_projections"}};
  auto check = [&] {
    for (const auto& [list_name, table] : tables) {
      for (const char* shop : {"77", "78"}) {
        // SUM over no rows is NULL, so COALESCE makes a list without a count row compare as zero.
        const std::int64_t kept = qv::test::scalar(
            db(), "SELECT COALESCE(SUM(live_count), 0) FROM list_live_counts WHERE account_id = '4242' AND shop_id = '" +
                      std::string(shop) + "' AND list = '" + list_name + "'");
        const std::int64_t counted = qv::test::scalar(
            db(), "SELECT COUNT(*) FROM " + table + " WHERE account_id = '4242' AND shop_id = '" + std::string(shop) +
                      "' AND deleted_at IS NULL");
        ASSERT_EQ(kept, counted) << table << " " << shop;
      }
    }
  };
  // Three tables, two shops and 30 ids allow 180 distinct rows, so 400 steps often hit existing
  // ones and exercise updates, revivals and deletes as well as inserts.
  for (int step = 0; step < 400; ++step) {
    const auto& [list_name, table] = tables[random() % tables.size()];
    const std::string shop = random() % 2 ? "77" : "78";
    const std::string id = std::to_string(random() % 30);
    const std::string deleted = random() % 3 == 0 ? "'2024-01-01'" : "NULL";
    switch (random() % 4) {
      case 0:
      case 1:  // the upsert's own shape: insert, or replace on conflict
        // Rewriting deleted_at can tombstone a live row, revive a deleted one or leave the state
        // as it was; the kept count must move by -1, +1 or 0 to match.
        qv::test::exec_ok(db(), "UPDATE " + table + " SET deleted_at = " + deleted + " WHERE account_id = '4242'"
                                " AND shop_id = '" + shop + "' AND id = '" + id + "'");
        if (qv::test::scalar(db(), "SELECT COUNT(*) FROM " + table + " WHERE shop_id = '" + shop + "' AND id = '" +
                                       id + "'") == 0) {
          Columns c{{"shop_id", shop}, {"color", std::string("red")}, {"name", std::string("n")}};
          // Only card types take a colour and only campaigns a name. The order matters: index 1 is
          // the colour while the list is untouched, pop_back then drops the name, and deleted_at
          // is pushed last so that it is not the one popped.
          if (table != "gift_card_type_projections") c.erase(c.begin() + 1);
          if (table != "campaign_projections") c.pop_back();
          if (deleted != "NULL") c.push_back({"deleted_at", std::string("2024-01-01")});
          row(table, id, c);
        }
        break;
      // The row may be absent or already tombstoned, and in both cases the live count must not
      // change.
      case 2: qv::test::exec_ok(db(), "DELETE FROM " + table + " WHERE shop_id = '" + shop + "' AND id = '" + id + "'"); break;
      case 3:
        // A whole-shop purge is kept rare, as it empties the table for that shop; on other steps
        // this draw does nothing.
        if (step % 50 == 0) qv::test::exec_ok(db(), "DELETE FROM " + table + " WHERE shop_id = '" + shop + "'");
        break;
    }
    if (step % 25 == 0) check();
  }
  // The last check inside the loop is at step 375, so the remaining steps are covered here.
  check();
  // The shop's link goes: its rows and counts go with it.
  qv::test::exec_ok(db(), "DELETE FROM account_shops WHERE shop_id = '78'");
  check();
  qv::test::link_account_shop(db(), account_, "78");
  // A fresh link must start from zero: with one live campaign the kept count has to be 1, and any
  // count left from before the unlink would show up as a larger number.
  row("campaign_projections", "1", {{"shop_id", std::string("78")}, {"name", std::string("n")}});
  check();
}

TEST_F(IncentiveListTest, NoKindSortsItsRows) {
  // Kinds are walked by number up to the count, so a newly added kind is checked without editing
  // this test.
  for (std::size_t k = 0; k < kIncentiveKindCount; ++k) {
    const IncentiveKind kind = static_cast<IncentiveKind>(k);
    const IncentivePageStatements statements = incentive_page_statements(kind);
    for (const std::string& sql : {statements.page, statements.total}) {
      auto stmt = db().prepare("EXPLAIN QUERY PLAN " + sql);
      ASSERT_TRUE(stmt) << sql;
      std::string all;
      for (;;) {
        auto step = stmt->step();
        ASSERT_TRUE(step);
        if (*step == storage::StepResult::Done) break;
        // Column 3 of SQLite's EXPLAIN QUERY PLAN output holds the readable step; the steps are
        // joined so that one search covers the plan.
        all += std::string(stmt->row().text(3)) + "\n";
      }
      // SQLite reports "USE TEMP B-TREE" when it has to sort or group rows itself instead of
      // reading them in index order.
      EXPECT_EQ(all.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << all;
      if (&sql == &statements.page) {
        EXPECT_NE(all.find("USING INDEX idx_" + std::string(incentive_query_spec(kind).table) + "_list"),
                  std::string::npos)
            << all;
      }
    }
  }
}

// The SELECTs use literals, so each column's storage class is set exactly and no table is needed.
TEST(SealedCacheRows, ColumnClassesAndKeyVersionRange) {
  auto db = storage::Database::open_in_memory();
  ASSERT_TRUE(db);
  // The key version must be an integer from 1 to 4294967295; 0, -1, 4294967296, the text '1' and
  // 1.0 all fail. The id may be text or NULL, which becomes "". The payload may be a blob, text
  // taken as its bytes ('txt' gives 3) or NULL, which gives 0. A bad third row discards the two
  // good ones before it.
  const struct {
    std::string select;
    std::string want;  // "id/bytes/version;..." or "error"
  } cases[] = {
      {"SELECT 'a', x'0102', 4294967295", "a/2/4294967295;"},
      {"SELECT NULL, NULL, 1", "/0/1;"},
      {"SELECT 'a', 'txt', 1", "a/3/1;"},
      {"SELECT 'a', x'01', 0", "error"},
      {"SELECT 'a', x'01', -1", "error"},
      {"SELECT 'a', x'01', 4294967296", "error"},
      {"SELECT 'a', x'01', NULL", "error"},
      {"SELECT 'a', x'01', '1'", "error"},
      {"SELECT 1, x'01', 1", "error"},
      {"SELECT x'01', x'01', 1", "error"},
      {"SELECT 'a', 1.5, 1", "error"},
      {"SELECT 'a', x'01', 1.0", "error"},
      {"SELECT 'a', x'01', 1 WHERE 0", ""},
      {"SELECT 'a', x'01', 1 UNION ALL SELECT 'b', x'02', 2 UNION ALL SELECT 'c', x'03', 0", "error"},
      {"SELECT 'a', x'01', 1 UNION ALL SELECT 'b', x'0203', 2", "a/1/1;b/2/2;"},
  };
  for (const auto& c : cases) {
    auto stmt = db->prepare(c.select);
    ASSERT_TRUE(stmt) << c.select;
    auto rows = collect_sealed_cache_rows(*stmt);
    std::string got;
    // An empty result is a success with no rows, so it has to stay distinct from an error: it
    // leaves `got` empty.
    if (!rows) {
      EXPECT_EQ(rows.error(), SyncErrorCode::Database);
      got = "error";
    } else {
      for (const auto& r : *rows) {
        got += r.id + "/" + std::to_string(r.payload_envelope.size()) + "/" + std::to_string(r.payload_key_version) + ";";
      }
    }
    EXPECT_EQ(got, c.want) << c.select;
  }
}

}  // namespace
}  // namespace qv::incentives
