// The local customer list over rows written straight into the projection:
// its order, bounds and total, the answer's members, the opening of sealed
// buyer identities under the mirror switch, and the rows it refuses.

#include <gtest/gtest.h>

#include <string>

#include "customer_read_fixture.h"

namespace qv::customers::test {
namespace {

using qv::test::parsed;
using qv::test::text_at;

// Adds nothing to the base fixture, so these tests run with its default set-up.
// CustomerListWithoutKeyTest further down builds the same base without a payload key.
class CustomerListTest : public CustomerReadTest {};

// Seven rows are written and six counted. The first page gives the full order; the other three
// move the limit and offset over that same order.
TEST_F(CustomerListTest, MostRecentlyActiveFirstThenIdAsTextAndTombstonesLeftOut) {
  // Activity: last purchase, else last login, else creation.
  customer("1", {{"last_purchase_at", std::string("2024-03-01")}, {"last_login_at", std::string("2024-09-01")}});
  // With no purchase date the login decides, so April puts this row ahead of customer 1. Customer
  // 1 is placed by its March purchase although its September login is later.
  customer("2", {{"last_login_at", std::string("2024-04-01")}});
  customer("3", {{"remote_created_at", std::string("2024-05-01")}});
  customer("4");  // no activity at all: last
  // Customers 10 and 9 share one date, so the id decides. It is compared as text, which puts "10"
  // before "9"; a numeric comparison would swap them.
  customer("10", {{"last_purchase_at", std::string("2024-02-01")}});
  customer("9", {{"last_purchase_at", std::string("2024-02-01")}});
  // This row has the latest activity of all and would lead the list if tombstones were shown. It
  // is left out of the total too, hence 6 and not 7.
  customer("5", {{"last_purchase_at", std::string("2024-12-01")}, {"deleted_at", std::string("2024-12-02")}});

  EXPECT_EQ(ids(list()), "3,2,1,10,9,4 of 6");
  // Limit 2 after offset 1 skips customer 3 and stops before customer 10. The total still counts
  // every listed row, not just the page.
  EXPECT_EQ(ids(list(2, 1)), "2,1 of 6");
  // An offset equal to the total is a valid request with an empty page, not an error.
  EXPECT_EQ(ids(list(3, 6)), " of 6");
  // The largest 32-bit offset also gives an empty page, so adding to the offset must not wrap
  // round to the first rows.
  EXPECT_EQ(ids(list(std::nullopt, 4294967295u)), " of 6");
}

TEST_F(CustomerListTest, PageBounds) {
  // 205 rows are more than the largest accepted limit, 200, so the number of items on each page is
  // set by the limit and not by running out of rows.
  for (int i = 0; i < 205; ++i) customer(std::to_string(1000 + i));
  const struct {
    // No value means the caller gave no limit, which is answered as 100. Zero is not treated as
    // absent: it is refused, like 201.
    std::optional<std::uint32_t> limit;
    std::string want;  // the answered limit and the number of items, or the error
  } cases[] = {
      {std::nullopt, "100/100"}, {1, "1/1"}, {200, "200/200"},
      {0, code_of(SyncErrorCode::InvalidRequest)}, {201, code_of(SyncErrorCode::InvalidRequest)},
  };
  for (const auto& c : cases) {
    const std::string answer = list(c.limit);
    // An error answer is plain text and not JSON, so it is compared before anything is parsed. A
    // page where an error was wanted falls through and fails on the "limit/count" text.
    if (answer.starts_with("error:")) {
      EXPECT_EQ(answer, c.want);
      continue;
    }
    const json::Value value = parsed(answer);
    EXPECT_EQ(text_at(value, {"limit"}) + "/" + std::to_string(value.find("items")->as_array().size()), c.want);
    EXPECT_EQ(text_at(value, {"total"}), "205");
  }
}

// The whole answer is compared as text, so a renamed, reordered or added member fails here.
// Customer 7 leads through its login date; 6 and 8 have no activity and follow in id order.
TEST_F(CustomerListTest, EveryMemberIsAnsweredInItsOrderAbsentOnesAsNull) {
  // Flags are stored as the integers 0 and 1 and answered as booleans. Members not set here, such
  // as the user id, email and purchase date, must appear as null and not vanish.
  customer("7", {{"source", std::string("vendor")},
                 {"name_masked", std::string("A\u2022\u2022")},
                 {"country_code", std::string("DE")},
                 {"loyalty_level", std::string("GOLD")},
                 {"is_subscribed", std::int64_t{1}},
                 {"currency", std::string("EUR")},
                 {"last_login_at", std::string("2024-04-01T00:00:00.000Z")},
                 {"chips", std::int64_t{25}},
                 {"has_access", std::int64_t{0}},
                 {"is_banned", std::int64_t{1}},
                 {"public_attributes_json", std::string(R"({"tier":1})")},
                 {"remote_created_at", std::string("2023-01-01T00:00:00.000Z")}});
  // Two brackets around 8190 spaces make 8192 bytes, the longest attributes text still answered.
  // Customer 6 has one space more and gets null, while its row stays on the page.
  customer("8", {{"public_attributes_json", std::string(R"([)") + std::string(8190, ' ') + "]"}});
  customer("6", {{"public_attributes_json", std::string(R"([)") + std::string(8191, ' ') + "]"}});
  EXPECT_EQ(list(),
            R"({"accountId":"4242","shopId":"77","total":3,"limit":100,"offset":0,"items":[)"
            R"({"id":"7","source":"vendor","userId":null,"name":")" "A\u2022\u2022" R"(","email":null,"phone":null,)"
            R"("identityMasked":true,"countryCode":"DE","loyaltyLevel":"GOLD","isSubscribed":true,"currency":"EUR",)"
            R"("lastLoginAt":"2024-04-01T00:00:00.000Z","lastPurchaseAt":null,"chips":25,"hasAccess":false,)"
            R"("isBanned":true,"publicAttributesJson":"{\"tier\":1}","remoteCreatedAt":"2023-01-01T00:00:00.000Z",)"
            R"("remoteUpdatedAt":"2024-05-01T00:00:00.000Z","lastSyncedAt":"2024-06-01 00:00:00"},)"
            R"({"id":"6","source":"customer","userId":null,"name":null,"email":null,"phone":null,)"
            R"("identityMasked":true,"countryCode":null,"loyaltyLevel":null,"isSubscribed":false,"currency":null,)"
            R"("lastLoginAt":null,"lastPurchaseAt":null,"chips":0,"hasAccess":true,"isBanned":false,)"
            R"("publicAttributesJson":null,"remoteCreatedAt":null,"remoteUpdatedAt":"2024-05-01T00:00:00.000Z",)"
            R"("lastSyncedAt":"2024-06-01 00:00:00"},)"
            R"({"id":"8","source":"customer","userId":null,"name":null,"email":null,"phone":null,)"
            R"("identityMasked":true,"countryCode":null,"loyaltyLevel":null,"isSubscribed":false,"currency":null,)"
            R"("lastLoginAt":null,"lastPurchaseAt":null,"chips":0,"hasAccess":true,"isBanned":false,)"
            R"("publicAttributesJson":"[)" + std::string(8190, ' ') + R"(]","remoteCreatedAt":null,)"
            R"("remoteUpdatedAt":"2024-05-01T00:00:00.000Z","lastSyncedAt":"2024-06-01 00:00:00"}]})")
      << "the 8193-byte attributes of customer 6 read as absent";
}

// Each customer has the same masked columns and a different sealed payload, so any difference in
// the output comes from whether, and how far, that payload could be used.
TEST_F(CustomerListTest, IdentitiesOpenOnlyUnderTheMirrorAndOnlyForTheirOwnCustomer) {
  const Columns masks{{"name_masked", std::string("A\u2022\u2022")},
                      {"email_masked", std::string("a\u2022\u2022@x.example")},
                      {"phone_masked", std::string("+49\u2022\u2022")}};
  // The id used for sealing is a separate argument from the row's id, which lets customer 4 carry
  // a payload made for customer 99.
  const auto with = [&](std::string_view sealed_for, std::string_view identity, std::int64_t version = 1) {
    Columns columns = masks;
    columns.emplace_back("buyer_identity_secure_payload", seal_identity(sealed_for, identity));
    columns.emplace_back("buyer_identity_secure_key_version", version);
    return columns;
  };
  const std::string full = R"({"user_id":"880001","name":"Ada Lovelace","email":"ada@x.example","phone":"+49 30 1"})";
  customer("1", with("1", full));
  // Only the email is sealed, so it replaces its mask while name and phone keep theirs. One opened
  // field is not enough to clear identityMasked.
  customer("2", with("2", R"({"email":"grace@x.example"})"));
  customer("3", with("3", full, 2));            // another key version
  customer("4", with("99", full));              // sealed for another customer
  customer("5", with("5", "not json"));
  // The opened name still contains a bullet. The values are shown as opened, yet the identity is
  // reported as masked.
  customer("6", with("6", R"({"name":"A\u2022 Hidden","email":"e@x.example","phone":"1"})"));
  Columns huge = masks;  // an envelope over the column's bound reads as absent
  huge.emplace_back("buyer_identity_secure_payload", storage::Bytes(4097, 1));
  huge.emplace_back("buyer_identity_secure_key_version", std::int64_t{1});
  customer("7", huge);

  // userId, name, email, phone, identityMasked of each customer.
  const auto shown = [&] {
    // None of these customers has any activity, so the list comes in id order, 1 to 7, and the
    // lines can be compared as one text.
    std::string out;
    const json::Value answer = parsed(list());
    for (const json::Value& item : answer.find("items")->as_array()) {
      out += text_at(item, {"id"}) + ":" + text_at(item, {"userId"}) + "|" + text_at(item, {"name"}) + "|" +
             text_at(item, {"email"}) + "|" + text_at(item, {"phone"}) + "|" + text_at(item, {"identityMasked"}) + "\n";
    }
    return out;
  };
  // The user id has no masked column to fall back on, so it reads null whenever the payload is not
  // used.
  const std::string masked = "null|A\u2022\u2022|a\u2022\u2022@x.example|+49\u2022\u2022|true";
  EXPECT_EQ(shown(), "1:880001|Ada Lovelace|ada@x.example|+49 30 1|false\n"
                     "2:null|A\u2022\u2022|grace@x.example|+49\u2022\u2022|true\n"
                     "3:" + masked + "\n4:" + masked + "\n5:" + masked + "\n"
                     "6:null|A\u2022 Hidden|e@x.example|1|true\n"
                     "7:" + masked + "\n");

  // The first switch is the identity one. With it off, even customer 1, whose payload opened a
  // moment ago, falls back to its masks and loses its user id.
  set_switches(false, true);
  EXPECT_EQ(shown(), "1:" + masked + "\n2:" + masked + "\n3:" + masked + "\n4:" + masked + "\n5:" + masked +
                         "\n6:" + masked + "\n7:" + masked + "\n");
}

// Same fixture without a payload key, for an account whose sealed columns cannot be opened at all.
class CustomerListWithoutKeyTest : public CustomerReadTest {
 protected:
  CustomerListWithoutKeyTest() : CustomerReadTest(/*payload_key=*/false) {}
};

TEST_F(CustomerListWithoutKeyTest, AnAccountWithoutADataKeyIsShownMasked) {
  // The masked email has no bullet in it, yet identityMasked must be true: the flag does not
  // depend on how the masked text looks.
  customer("1", {{"email_masked", std::string("e-mail")},
                 {"buyer_identity_secure_payload", storage::Bytes(80, 3)},
                 {"buyer_identity_secure_key_version", std::int64_t{1}}});
  // The item is copied into a value of its own, because the parsed answer is a temporary that ends
  // with this statement.
  const json::Value item = parsed(list()).find("items")->as_array().at(0);
  EXPECT_EQ(text_at(item, {"email"}), "e-mail");
  EXPECT_EQ(text_at(item, {"identityMasked"}), "true");
}

TEST_F(CustomerListTest, ARowThatBreaksAColumnRuleFailsThePage) {
  // Each case breaks one rule: flags are 0 or 1, chips are not negative, text is not a blob, and a
  // key version is at least 1 and fits 32 bits. 4294967296 is 2^32, the first value that does not
  // fit.
  const struct {
    std::string_view why;
    Columns columns;
  } cases[] = {
      {"subscribed flag 2", {{"is_subscribed", std::int64_t{2}}}},
      {"access flag -1", {{"has_access", std::int64_t{-1}}}},
      {"banned flag as text", {{"is_banned", std::string("yes")}}},
      {"negative chips", {{"chips", std::int64_t{-1}}}},
      {"a masked name stored as a blob", {{"name_masked", storage::Bytes{1, 2}}}},
      {"key version 0",
       {{"buyer_identity_secure_payload", storage::Bytes(80, 3)}, {"buyer_identity_secure_key_version", std::int64_t{0}}}},
      {"key version above 32 bits",
       {{"buyer_identity_secure_payload", storage::Bytes(80, 3)},
        {"buyer_identity_secure_key_version", std::int64_t{4294967296}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Without the delete, the broken row of the previous case would fail the next page and hide a
    // rule that is no longer checked.
    qv::test::run_sql(db(), "DELETE FROM customer_projections");
    // A valid row stands beside the broken one, so the error shows that the page fails as a whole
    // instead of skipping the bad row.
    customer("1");
    customer("2", c.columns);
    EXPECT_EQ(list(), code_of(SyncErrorCode::Database));
  }
}

TEST_F(CustomerListTest, GuardsOfTheAccountAndTheShop) {
  customer("1");
  // "7 7" is not a shop id at all, while "78" is well formed but not a shop this account can use;
  // the two get different errors.
  EXPECT_EQ(list(std::nullopt, std::nullopt, "7 7"), code_of(SyncErrorCode::InvalidShopId));
  EXPECT_EQ(list(std::nullopt, std::nullopt, "78"), code_of(SyncErrorCode::ShopNotAvailable));
  // The customer row is still there, but a stored sync_forbidden for this resource must stop the
  // list from showing it.
  qv::test::run_sql(db(),
                    "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                    " VALUES (?1, ?2, 'customers', 'sync_forbidden')",
                    account_, shop_);
  EXPECT_EQ(list(), code_of(SyncErrorCode::Forbidden));
  // The forbidden checkpoint is still stored at this point, so this also shows that a changed
  // sign-in is reported ahead of it.
  sign_in({account_, "5151"}, "5151");
  EXPECT_EQ(list(), code_of(SyncErrorCode::AuthenticationChanged));
}

}  // namespace
}  // namespace qv::customers::test
