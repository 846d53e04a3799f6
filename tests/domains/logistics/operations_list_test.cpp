// The operations lists: one page of one kind of a shop's operations records,
// answered from projection rows seeded directly, through the command as the
// page calls it.

#include "domains/logistics/operations_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/database_helpers.h"
#include "support/json_reading.h"
#include "support/signed_in_account.h"

namespace qv::logistics {
namespace {

// The seeding statements often spell this account and the shop below as the literals '4242' and
// '77', so changing either constant means changing that SQL too.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
// Fills the payload_hash column of the seeded rows. No expected list item has a member for it.
constexpr std::string_view kHash = "0000000000000000000000000000000000000000000000000000000000000000";

// Each test seeds rows through db() and reads them back through list(), which is given the
// signed-in account and the database location but not the fixture's own handle. What a test sees
// is therefore what the command finds for that account.
class OperationsListTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  OperationsListTest() : SignedInAccount("operations-list-test-namespace") {}

  void SetUp() override {
    // Two accounts are signed in and the first is the current one. The refusal test relies on the
    // second: asking as 5151 names an account that exists here but is not the one in use.
    sign_in({std::string(kAccount), "5151"}, std::string(kAccount));
    test::link_account_shop(db(), kAccount, kShop);
  }
  void TearDown() override { auth_.reset(); }

  // Opens the account's database at the first call and hands out the same one afterwards. It
  // returns a reference and so has no way to report a failure, which is why it ends the process if
  // the store cannot be opened.
  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(kAccount);
      if (!store_) std::abort();
    }
    return store_->database();
  }

  // An unset limit or offset is passed on unset, so the command applies its own defaults. A
  // refusal is folded into the text "error:" plus its code name, which lets one string comparison
  // cover both answers and refusals.
  std::string list(std::string_view kind, std::optional<std::uint32_t> limit = std::nullopt,
                   std::optional<std::uint32_t> offset = std::nullopt,
                   std::string_view account = kAccount, std::string_view shop = kShop) {
    sync::LocalOperationsPageRequest request;
    request.expected_account_id = std::string(account);
    request.shop_id = std::string(shop);
    request.kind = std::string(kind);
    request.limit = limit;
    request.offset = offset;
    auto answer = local_operations({*auth_, shared_, location_}, request);
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  // The ids of a list answer, in order, and its total: "2,10,9 of 3".
  static std::string ids(std::string_view answer) {
    const json::Value value = test::parsed(answer);
    const json::Value* items = value.find("items");
    // An answer without an items array comes back as its first 60 characters, so a failed
    // comparison shows what arrived. A page with an empty array is not such a case and gives " of
    // 5" when the total is 5.
    if (items == nullptr || !items->is_array()) return std::string(answer.substr(0, 60));
    std::string out;
    for (const json::Value& item : items->as_array()) {
      out += (out.empty() ? "" : ",") + test::text_at(item, {"id"});
    }
    return out + " of " + test::text_at(value, {"total"});
  }

  sync::SyncShared shared_;
  std::optional<storage::AccountStore> store_;
};

// One row per kind, texts stored as given: every member in order, null for
// a NULL text, flags as booleans, decimals and times untouched.
TEST_F(OperationsListTest, EachKindAnswersItsItemsMembersInOrder) {
  // The times 'U' and 'S' are no times at all, and 1E+3 and 12.000 are not in the plain form the
  // normalizers write. They must come back letter for letter, which shows that the list neither
  // parses nor reformats them. Columns such as pos_prices_include_tax and structure_json are
  // seeded too, but have no member in the expected items.
  const std::string h(kHash);
  test::exec_ok(
      db(),
      "INSERT INTO warehouse_projections (account_id, shop_id, id, vendor_id, title, payload_hash,"
      " remote_updated_at, last_synced_at) VALUES ('4242', '77', '18446744073709551615', NULL,"
      " 'Depot', '" + h + "', '2024-05-01T00:00:00.000Z', '2024-05-02 00:00:00');"
      "INSERT INTO transportation_projections (account_id, shop_id, id, transportation_type,"
      " is_enabled, currency, base_cost_decimal, has_free_shipping, free_shipping_limit_decimal,"
      " supports_cod, eta, title, logo_reference, payload_hash, remote_updated_at, last_synced_at)"
      " VALUES ('4242', '77', '2', 'Car', 1, 'EUR', '1.50', 0, '1E+3', 1, 'date', NULL, 'l.png',"
      " '" + h + "', 'U', 'S');"
      "INSERT INTO transportation_order_projections (account_id, shop_id, id, transportation_id,"
      " basket_id, status, scheduled_at, sent_at, delivered_at, amount_decimal, currency,"
      " payload_hash, remote_updated_at, last_synced_at) VALUES ('4242', '77', '3', '2', '30',"
      " 'DELIVERED', '2024-06-01T10:00:00Z', NULL, '2024-06-02', '12.000', 'EUR', '" + h + "', 'U',"
      " 'S');"
      "INSERT INTO logistic_profile_projections (account_id, shop_id, id, profile_type,"
      " payload_hash, remote_updated_at, last_synced_at) VALUES ('4242', '77', '4', 'GUIDE', '" +
          h + "', 'U', 'S');"
      "INSERT INTO box_projections (account_id, shop_id, id, name, length_decimal, width_decimal,"
      " height_decimal, weight_decimal, payload_hash, remote_updated_at, last_synced_at) VALUES"
      " ('4242', '77', '5', 'Small', '10', '20.5', '0.3', NULL, '" + h + "', 'U', 'S');"
      "INSERT INTO bill_projections (account_id, shop_id, id, order_id, bill_type, order_type,"
      " status, has_payment, has_issued_order, payload_hash, remote_updated_at, last_synced_at)"
      " VALUES ('4242', '77', '6', '60', 'invoice', NULL, 'paid', 1, 0, '" + h + "', 'U', 'S');"
      "INSERT INTO tax_profile_projections (account_id, shop_id, id, name, label, icon_reference,"
      " is_enabled, prices_include_tax, taxes_shipping, uses_fixed_rates, pos_prices_include_tax,"
      " payload_hash, remote_updated_at, last_synced_at) VALUES ('4242', '77', '7', 'Standard',"
      " NULL, 'i.png', 1, 0, 1, 0, 1, '" + h + "', 'U', 'S');"
      "INSERT INTO vat_override_projections (account_id, shop_id, id, vat_id, profile_id, label,"
      " payload_hash, remote_updated_at, last_synced_at) VALUES ('4242', '77', '8', '80', NULL,"
      " 'Reduced', '" + h + "', 'U', 'S');"
      "INSERT INTO valuation_projections (account_id, shop_id, id, title, structure_json,"
      " payload_hash, remote_updated_at, last_synced_at) VALUES ('4242', '77', '9', 'Gold', '{}',"
      " '" + h + "', 'U', 'S');"
      "INSERT INTO basket_item_return_projections (account_id, shop_id, id, item_id, state,"
      " has_image, has_video, has_voice, payload_hash, remote_updated_at, last_synced_at) VALUES"
      " ('4242', '77', '10', NULL, 'open', 0, 1, 0, '" + h + "', 'U', 'S');");
  // The expected item is compared as text, so the order of its members counts, and so does the
  // difference between a null member and one left out.
  struct Case {
    std::string_view kind;
    std::string_view item;
  };
  const std::vector<Case> cases{
      {"warehouses",
       R"({"kind":"warehouses","id":"18446744073709551615","title":"Depot","vendorId":null,)"
       R"("remoteUpdatedAt":"2024-05-01T00:00:00.000Z","lastSyncedAt":"2024-05-02 00:00:00"})"},
      {"transportations",
       R"({"kind":"transportations","id":"2","title":null,"transportationType":"Car","isEnabled":true,)"
       R"("currency":"EUR","baseCostDecimal":"1.50","hasFreeShipping":false,)"
       R"("freeShippingLimitDecimal":"1E+3","supportsCod":true,"eta":"date","logoReference":"l.png",)"
       R"("remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"transportation-orders",
       R"({"kind":"transportation-orders","id":"3","status":"DELIVERED","basketId":"30",)"
       R"("transportationId":"2","amountDecimal":"12.000","currency":"EUR",)"
       R"("scheduledAt":"2024-06-01T10:00:00Z","sentAt":null,"deliveredAt":"2024-06-02",)"
       R"("remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"logistic-profiles",
       R"({"kind":"logistic-profiles","id":"4","profileType":"GUIDE","remoteUpdatedAt":"U",)"
       R"("lastSyncedAt":"S"})"},
      {"boxes",
       R"({"kind":"boxes","id":"5","name":"Small","lengthDecimal":"10","widthDecimal":"20.5",)"
       R"("heightDecimal":"0.3","weightDecimal":null,"remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"bills",
       R"({"kind":"bills","id":"6","billType":"invoice","orderType":null,"status":"paid","orderId":"60",)"
       R"("hasPayment":true,"hasIssuedOrder":false,"remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"tax-profiles",
       R"({"kind":"tax-profiles","id":"7","name":"Standard","label":null,"isEnabled":true,)"
       R"("pricesIncludeTax":false,"taxesShipping":true,"usesFixedRates":false,)"
       R"("iconReference":"i.png","remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"vats",
       R"({"kind":"vats","id":"8","label":"Reduced","vatId":"80","profileId":null,)"
       R"("remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"valuations",
       R"({"kind":"valuations","id":"9","title":"Gold","remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
      {"basket-item-returns",
       R"({"kind":"basket-item-returns","id":"10","state":"open","itemId":null,"hasImage":false,)"
       R"("hasVideo":true,"hasVoice":false,"remoteUpdatedAt":"U","lastSyncedAt":"S"})"},
  };
  // A kind added to the product without a case here stops the test instead of going unchecked.
  ASSERT_EQ(cases.size(), kOperationsKindCount);
  for (const Case& c : cases) {
    // Each table holds one row, hence the total of 1. The limit of 5 is echoed as asked and is not
    // lowered to the number of rows found.
    EXPECT_EQ(list(c.kind, 5),
              R"({"accountId":"4242","shopId":"77","kind":")" + std::string(c.kind) +
                  R"(","total":1,"limit":5,"offset":0,"items":[)" + std::string(c.item) + "]}");
  }
}

// A row to seed: its id, its sort column's value and its deletion time.
struct SeedRow {
  std::string_view id;
  // Without a value the statement gets NULL. The boxes and valuations statements turn that into an
  // empty text, which sorts first just as NULL does in the other text-ordered lists.
  std::optional<std::string_view> sort;
  std::optional<std::string_view> deleted_at = std::nullopt;
};

// The rows carrying this mark have sort values that would place them on the page, the one in
// kTimeRows even first, so a list that ignored deletion would show them.
constexpr std::string_view kGone = "2024-07-01T00:00:00.000Z";

// The text-ordered lists: ASCII case folded, then ids as text; a NULL
// first; a non-ASCII letter after every ASCII one.
const std::vector<SeedRow> kTextRows{
    {"9", "b"}, {"10", "B"}, {"2", "a"}, {"4", "Ä"}, {"3", std::nullopt}, {"5", "0", kGone}};
// The newest-first lists: latest time first, equal times by id
// descending, rows without a time last; deleted rows left out.
const std::vector<SeedRow> kTimeRows{{"1", "2024-01-02T00:00:00.000Z"},
                                     {"2", std::nullopt},
                                     {"3", "2024-01-03T00:00:00.000Z"},
                                     {"4", "2024-01-02T00:00:00.000Z"},
                                     {"5", "2024-01-04T00:00:00.000Z", kGone}};

// Every kind's order, and which rows it counts: each statement seeds one
// row from ?1 (id), ?2 (the sort value) and ?3 (deleted_at); the tables
// without a deletion mark take no ?3 and list every row.
TEST_F(OperationsListTest, EachKindListsItsRowsInItsOrder) {
  const std::string h(kHash);
  struct Case {
    std::string_view kind;
    // The transportations statement uses the id as an index into an array of eleven types, so each
    // row gets its own: id 2 gives Post and id 10 gives CargoSmall, the last entry. A seeded id
    // above 10 would find no entry and yield NULL.
    std::string sql;
    std::vector<SeedRow> rows;
    std::string_view expected;
  };
  // For the text rows, 3 leads with NULL, then comes 2 with a. The letters b and B count as equal,
  // so ids decide, and 10 precedes 9 as text; 4 with its non-ASCII letter ends the list. For the
  // time rows, 3 is the latest, 4 and 1 share a time and go by descending id, and 2 has none.
  // Profiles go by type, with 10 before 8 among the GUIDE rows.
  const std::vector<Case> cases{
      {"warehouses",
       "INSERT INTO warehouse_projections (account_id, shop_id, id, title, payload_hash,"
       " remote_updated_at, deleted_at) VALUES ('4242', '77', ?1, ?2, '" + h + "', 'U', ?3)",
       kTextRows, "3,2,10,9,4 of 5"},
      {"transportations",
       "INSERT INTO transportation_projections (account_id, shop_id, id, transportation_type,"
       " currency, title, payload_hash, remote_updated_at, deleted_at) VALUES ('4242', '77', ?1,"
       " json_extract('[\"Car\",\"Truck\",\"Post\",\"Global\",\"Pickup\",\"Cargo\",\"Bicycle\","
       "\"Motorbike\",\"Airplane\",\"PostFast\",\"CargoSmall\"]', '$[' || ?1 || ']'), 'EUR', ?2,"
       " '" + h + "', 'U', ?3)",
       kTextRows, "3,2,10,9,4 of 5"},
      {"transportation-orders",
       "INSERT INTO transportation_order_projections (account_id, shop_id, id, transportation_id,"
       " basket_id, status, scheduled_at, currency, payload_hash, remote_updated_at, deleted_at)"
       " VALUES ('4242', '77', ?1, '1', '1', 'PENDING', ?2, 'EUR', '" + h + "', 'U', ?3)",
       kTimeRows, "3,4,1,2 of 4"},
      {"logistic-profiles",
       "INSERT INTO logistic_profile_projections (account_id, shop_id, id, profile_type,"
       " payload_hash, remote_updated_at, deleted_at) VALUES ('4242', '77', ?1, ?2, '" + h +
           "', 'U', ?3)",
       {{"9", "SHIPPING"}, {"10", "GUIDE"}, {"2", "WARRANTY"}, {"8", "GUIDE"},
        {"5", "GUIDE", kGone}},
       "10,8,9,2 of 4"},
      {"boxes",
       "INSERT INTO box_projections (account_id, shop_id, id, name, length_decimal, width_decimal,"
       " height_decimal, payload_hash, remote_updated_at, deleted_at) VALUES ('4242', '77', ?1,"
       " COALESCE(?2, ''), '1', '1', '1', '" + h + "', 'U', ?3)",
       kTextRows, "3,2,10,9,4 of 5"},
      {"bills",
       "INSERT INTO bill_projections (account_id, shop_id, id, has_payment, has_issued_order,"
       " payload_hash, remote_created_at, remote_updated_at, deleted_at) VALUES ('4242', '77', ?1,"
       " 0, 0, '" + h + "', ?2, 'U', ?3)",
       kTimeRows, "3,4,1,2 of 4"},
      {"tax-profiles",
       "INSERT INTO tax_profile_projections (account_id, shop_id, id, name, is_enabled,"
       " prices_include_tax, taxes_shipping, uses_fixed_rates, pos_prices_include_tax,"
       " payload_hash, remote_updated_at) VALUES ('4242', '77', ?1, ?2, 0, 0, 0, 0, 0, '" + h +
           "', 'U')",
       {{"9", "b"}, {"10", "B"}, {"2", "a"}, {"4", "Ä"}}, "2,10,9,4 of 4"},
      {"vats",
       "INSERT INTO vat_override_projections (account_id, shop_id, id, vat_id, label, payload_hash,"
       " remote_updated_at) VALUES ('4242', '77', ?1, ?1, ?2, '" + h + "', 'U')",
       {{"9", "b"}, {"10", "B"}, {"2", "a"}, {"4", "Ä"}, {"3", std::nullopt}}, "3,2,10,9,4 of 5"},
      {"valuations",
       "INSERT INTO valuation_projections (account_id, shop_id, id, title, structure_json,"
       " payload_hash, remote_updated_at, deleted_at) VALUES ('4242', '77', ?1, COALESCE(?2, ''),"
       " '{}', '" + h + "', 'U', ?3)",
       kTextRows, "3,2,10,9,4 of 5"},
      {"basket-item-returns",
       "INSERT INTO basket_item_return_projections (account_id, shop_id, id, has_image, has_video,"
       " has_voice, payload_hash, remote_created_at, remote_updated_at, deleted_at) VALUES"
       " ('4242', '77', ?1, 0, 0, 0, '" + h + "', ?2, 'U', ?3)",
       kTimeRows, "3,4,1,2 of 4"},
  };
  ASSERT_EQ(cases.size(), kOperationsKindCount);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The statement's own text decides how many values are bound, so the two forms can share the
    // loop and a table without a deletion column needs no flag in its case.
    const bool marks_deletion = c.sql.find("?3") != std::string::npos;
    for (const SeedRow& row : c.rows) {
      if (marks_deletion) {
        test::run_sql(db(), c.sql, row.id, row.sort, row.deleted_at);
      } else {
        test::run_sql(db(), c.sql, row.id, row.sort);
      }
    }
    // Another shop's row is in no page and no total.
    std::string other_shop = c.sql;
    // Only the first '77' is replaced, which in these statements is the shop column's value. A new
    // statement has to contain that literal, because replacing at a position that was not found
    // throws.
    other_shop.replace(other_shop.find("'77'"), 4, "'78'");
    // This runs again for each kind, so linking a shop that is already linked has to be harmless.
    test::link_account_shop(db(), kAccount, "78");
    if (marks_deletion) {
      test::run_sql(db(), other_shop, "0", c.rows.front().sort, std::optional<std::string_view>{});
    } else {
      test::run_sql(db(), other_shop, "0", c.rows.front().sort);
    }
    EXPECT_EQ(ids(list(c.kind)), c.expected);
  }
}

// The defaults, the bounds of the limit and offsets at and past the end.
TEST_F(OperationsListTest, LimitAndOffsetPageTheList) {
  // Each title equals its id, so the title order is simply 1 to 5 and the expected pages can be
  // read off directly.
  for (const std::string_view id : {"1", "2", "3", "4", "5"}) {
    test::run_sql(db(),
                  "INSERT INTO warehouse_projections (account_id, shop_id, id, title, payload_hash,"
                  " remote_updated_at) VALUES (?1, ?2, ?3, ?3, ?4, 'U')",
                  kAccount, kShop, id, kHash);
  }
  // The answer names the limit and offset that were applied, so a caller that sent neither can
  // still tell how the page was cut.
  const json::Value defaults = test::parsed(list("warehouses"));
  EXPECT_EQ(test::text_at(defaults, {"limit"}), "100");
  EXPECT_EQ(test::text_at(defaults, {"offset"}), "0");
  struct Case {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
    std::string_view expected;
  };
  // Limits from 1 to 200 are accepted, and 0 and 201 lie just outside. Offset 5 equals the total
  // and gives an empty page that still reports it. Offset 4294967295 is the largest 32-bit value:
  // added to the limit of 3 in 32 bits it would wrap round to 2 and could bring back rows.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, "1,2,3,4,5 of 5"},
      {2, 1, "2,3 of 5"},
      {200, 4, "5 of 5"},
      {1, 5, " of 5"},
      {3, 4294967295u, " of 5"},
      {0, std::nullopt, "error:sync_invalid_request"},
      {201, std::nullopt, "error:sync_invalid_request"},
  };
  for (const Case& c : cases) {
    const std::string answer = list("warehouses", c.limit, c.offset);
    // A refusal is not JSON, so it is compared as it is, and only real answers go through ids().
    EXPECT_EQ(answer.starts_with("error:") ? answer : ids(answer), c.expected)
        << c.limit.value_or(0) << "/" << c.offset.value_or(0);
  }
}

TEST_F(OperationsListTest, RefusalsNameTheirCause) {
  struct Case {
    std::string_view kind;
    std::string_view account;
    std::string_view shop;
    std::string_view expected;
  };
  // Kind names match exactly, with no change of case and no trimming. The case with account 5151
  // is wrong in three ways and gets the account's error, so the account is checked before the kind
  // and the shop. Shop 78 is well formed but not linked in this test, which earns a different code
  // from a malformed id.
  const std::vector<Case> cases{
      {"Warehouses", kAccount, kShop, "error:sync_invalid_request"},
      {"warehouse", kAccount, kShop, "error:sync_invalid_request"},
      {"VATS", kAccount, kShop, "error:sync_invalid_request"},
      {" boxes", kAccount, kShop, "error:sync_invalid_request"},
      {"warehouses", kAccount, "bad shop", "error:sync_invalid_shop"},
      {"Warehouses", "5151", "bad shop", "error:sync_authentication_changed"},
      {"warehouses", kAccount, "78", "error:sync_shop_not_available"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list(c.kind, std::nullopt, std::nullopt, c.account, c.shop), c.expected) << c.kind;
  }
}

// A resource the platform refused hides its own kind, rows kept or not.
TEST_F(OperationsListTest, ForbiddenResourceHidesItsKindOnly) {
  // The box is stored and live, so without the checkpoint below it would be listed. The refusal
  // must come from the recorded error code and not from an empty table.
  test::run_sql(db(),
                "INSERT INTO box_projections (account_id, shop_id, id, name, length_decimal,"
                " width_decimal, height_decimal, payload_hash, remote_updated_at)"
                " VALUES (?1, ?2, '1', 'Small', '1', '1', '1', ?3, 'U')",
                kAccount, kShop, kHash);
  test::run_sql(db(),
                "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                " VALUES (?1, ?2, 'boxes', 'sync_forbidden')",
                kAccount, kShop);
  EXPECT_EQ(list("boxes"), "error:sync_forbidden");
  // The other kind has no rows and no checkpoint, and it answers with an empty page rather than an
  // error.
  EXPECT_EQ(ids(list("valuations")), " of 0");
}

// Rows the schema would refuse, read through a table without its checks:
// NULL flags answer false, a NULL id or last sync time or a flag holding
// text fails the whole page.
TEST_F(OperationsListTest, UndecodableRowsFailThePageNullFlagsReadFalse) {
  // The table's triggers (the kept totals among them) go with it; the
  // loose copy gets them back.
  const std::vector<std::string> triggers = test::texts_of(
      db(), "SELECT sql FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'basket_item_return_projections'");
  // Foreign keys are switched off around the swap because SQLite otherwise deletes the rows of a
  // table before dropping it and applies the key rules to them. The flag columns are declared
  // without a type, so a text or the number 7 is stored as it is bound.
  test::exec_ok(db(),
                "PRAGMA foreign_keys = OFF;"
                "DROP TABLE basket_item_return_projections;"
                "CREATE TABLE basket_item_return_projections (account_id TEXT, shop_id TEXT, id TEXT,"
                " item_id TEXT, state TEXT, has_image, has_video, has_voice, remote_created_at TEXT,"
                " remote_updated_at TEXT, deleted_at TEXT, last_synced_at TEXT);"
                "PRAGMA foreign_keys = ON;");
  // SQLite removes a table's triggers together with the table, so their text had to be read before
  // the drop. Without them the rows inserted below would not reach the kept totals, and the total
  // of 1 could not be expected.
  for (const std::string& trigger : triggers) test::exec_ok(db(), trigger);
  // The has_video flag is NULL and reads as false, while has_voice is 7 and reads as true, so a
  // flag need not be exactly 1.
  const std::string insert =
      "INSERT INTO basket_item_return_projections (account_id, shop_id, id, has_image, has_video,"
      " has_voice, remote_created_at, last_synced_at) VALUES ('4242', '77', ?1, ?2, NULL, 7, ?3, ?4)";
  test::run_sql(db(), insert, "1", std::optional<std::int64_t>{}, "2024-01-01", "S");
  EXPECT_EQ(list("basket-item-returns"),
            R"({"accountId":"4242","shopId":"77","kind":"basket-item-returns","total":1,"limit":100,)"
            R"("offset":0,"items":[{"kind":"basket-item-returns","id":"1","state":null,"itemId":null,)"
            R"("hasImage":false,"hasVideo":false,"hasVoice":true,"remoteUpdatedAt":null,)"
            R"("lastSyncedAt":"S"}]})");

  struct Case {
    std::string_view name;
    std::optional<std::string_view> id;
    std::optional<std::string_view> has_image;
    std::optional<std::string_view> last_synced_at;
  };
  // Each case breaks one column and leaves the others readable. An unset has_image is harmless, as
  // the row before showed, so the first two cases fail for the id and the sync time alone.
  const std::vector<Case> cases{
      {"NULL id", std::nullopt, std::nullopt, "S"},
      {"NULL last sync", "2", std::nullopt, std::nullopt},
      {"text flag", "2", "yes", "S"},
  };
  for (const Case& c : cases) {
    // Newest first: the bad row leads the page.
    test::run_sql(db(), insert, c.id, c.has_image, "2024-02-01", c.last_synced_at);
    // The good row from above is still in the table, yet the answer holds no partial page: one
    // unreadable row turns the whole request into a database error.
    EXPECT_EQ(list("basket-item-returns"), "error:sync_database_error") << c.name;
    // A page that stops before the bad row still reads.
    test::run_sql(db(), "DELETE FROM basket_item_return_projections WHERE remote_created_at = '2024-02-01'");
  }
  // Three bad rows have come and gone. The page reads again and the total is back at 1, so the
  // deletions were counted as well as the insertions.
  EXPECT_EQ(ids(list("basket-item-returns")), "1 of 1");
}

// Every statement of the lists walks an index: none scans a projection
// table and none sorts the shop's rows in a temporary B-tree.
TEST_F(OperationsListTest, ListQueriesUseTheirIndexes) {
  test::exec_ok(db(), "ANALYZE");
  // The loop turns each number into a kind, so the enumerators have to run from 0 without gaps up
  // to the count. The name check also proves that each kind's name leads back to the same kind.
  for (std::size_t k = 0; k < kOperationsKindCount; ++k) {
    const auto kind = static_cast<OperationsKind>(k);
    EXPECT_EQ(operations_kind_from_name(operations_kind_name(kind)), kind);
    for (std::string_view sql : {operations_count_sql(kind), operations_page_sql(kind)}) {
      // EXPLAIN QUERY PLAN describes the statement without running it, so the placeholders can
      // stay unbound and the tables may be empty.
      auto plan = db().prepare("EXPLAIN QUERY PLAN " + std::string(sql));
      ASSERT_TRUE(plan) << plan.error().message << "\n" << sql;
      std::string details;
      for (;;) {
        auto step = plan->step();
        ASSERT_TRUE(step);
        if (*step == storage::StepResult::Done) break;
        // A kept total is one constant row around a primary-key read.
        const std::string detail(plan->row().text(3));
        if (detail != "SCAN CONSTANT ROW") details += detail + "\n";
      }
      // SQLite writes SEARCH for a lookup by key and SCAN for a full pass, even when the pass goes
      // through an index. Looking for SCAN therefore also catches a list that reads a whole index.
      EXPECT_EQ(details.find("SCAN"), std::string::npos) << sql << "\n" << details;
      EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << details;
    }
  }
}

// The shipments and bills lists seek deep pages from their kept runs. The
// runs follow inserts, time changes, tombstones, revivals and purges, a run
// past 2,000 rows is cut, and every page matches a walk of the list; runs
// that do not add up leave the page to the walk.
TEST_F(OperationsListTest, DeepShipmentAndBillPagesFromTheRunsMatchTheWalk) {
  // The insert text must name the time column last, because add() appends a SELECT whose final
  // value is the time. The other columns have to stay in the order of the fixed values it writes
  // for that table.
  struct Case {
    std::string_view kind;
    std::string_view table;
    std::string_view time;
    std::string_view insert;
  };
  const Case cases[] = {
      {"transportation-orders", "transportation_order_projections", "scheduled_at",
       "INSERT INTO transportation_order_projections (account_id, shop_id, id, transportation_id, basket_id,"
       " status, currency, payload_hash, remote_updated_at, last_synced_at, scheduled_at)"},
      {"bills", "bill_projections", "remote_created_at",
       "INSERT INTO bill_projections (account_id, shop_id, id, has_payment, has_issued_order, payload_hash,"
       " remote_updated_at, last_synced_at, remote_created_at)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string table(c.table);
    const std::string time(c.time);
    const bool shipments = c.kind == "transportation-orders";
    // Inserts count rows with the ids prefix1, prefix2 and so on. Each nineteenth row has no time,
    // and the rest share 28 days of May: i = 30 gives 30 % 31 % 28 = 2 and so day 3. With
    // thousands of rows on so few days, ties are long and the id order within them is tested too.
    const auto add = [&](std::string_view prefix, int count) {
      test::run_sql(db(),
                    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?4) " +
                        std::string(c.insert) + " SELECT ?1, ?2, ?3 || i, " +
                        (shipments ? "'t', 'b', 'PENDING', 'EUR', " : "0, 0, ") +
                        "'" + std::string(kHash) + "', '2024-05-01T00:00:00.000Z', '2024-05-02 00:00:00',"
                        " CASE WHEN i % 19 = 0 THEN NULL"
                        " ELSE printf('2024-05-%02dT00:00:00.000Z', 1 + i % 31 % 28) END FROM n",
                    kAccount, kShop, std::string(prefix), std::int64_t{count});
    };
    const auto change = [&](const std::string& sql) { test::run_sql(db(), sql, kAccount, kShop); };
    // The reference answer, read straight from the projection table without touching the runs.
    // COALESCE turns a missing time into an empty text, which a descending order places last.
    const auto walked = [&](std::uint32_t limit, std::uint32_t offset) {
      auto stmt = db().prepare("SELECT id FROM " + table +
                               " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL"
                               " ORDER BY COALESCE(" + time + ", '') DESC, id DESC LIMIT ?3 OFFSET ?4");
      EXPECT_TRUE(stmt);
      std::string out;
      if (!stmt) return out;
      stmt->bind_all(kAccount, kShop, std::int64_t{limit}, std::int64_t{offset});
      for (;;) {
        auto step = stmt->step();
        if (!step || *step == storage::StepResult::Done) break;
        out += (out.empty() ? "" : ",") + std::string(stmt->row().text(0));
      }
      return out;
    };
    // Counts the rows themselves instead of asking for a kept total, so it can serve as the
    // measure for both the runs and the command's total.
    const auto live = [&] {
      auto stmt = db().prepare("SELECT COUNT(*) FROM " + table +
                               " WHERE account_id = ?1 AND shop_id = ?2 AND deleted_at IS NULL");
      EXPECT_TRUE(stmt);
      stmt->bind_all(kAccount, kShop);
      EXPECT_TRUE(stmt->step());
      return static_cast<std::uint32_t>(stmt->row().integer(0));
    };
    // Reads one aggregate over the runs of this list. The runs of both lists share a table and are
    // told apart by the kind's name.
    const auto runs = [&](std::string_view what) {
      auto stmt = db().prepare("SELECT " + std::string(what) +
                               " FROM list_seek_runs WHERE account_id = ?1 AND shop_id = ?2 AND list = ?3");
      EXPECT_TRUE(stmt);
      stmt->bind_all(kAccount, kShop, c.kind);
      EXPECT_TRUE(stmt->step());
      return stmt->row().integer(0);
    };
    const auto expect_pages_match = [&](std::string_view phase, bool runs_add_up) {
      SCOPED_TRACE(phase);
      const std::uint32_t total = live();
      // The runs are inspected only while they should be intact. The pages after this block are
      // compared in each phase, whether or not the runs can be used.
      if (runs_add_up) {
        EXPECT_EQ(runs("SUM(live_count)"), total);
        EXPECT_GT(runs("COUNT(*)"), 2);
        EXPECT_LE(runs("MAX(live_count)"), 2000);
      }
      // The offsets lie on both sides of 1,000 and reach further in, and the last two give a short
      // final page of 150 rows and one of a single row. The subtraction is unsigned, so a phase
      // must leave at least 150 live rows or the offset wraps to a huge number.
      for (const std::uint32_t offset : {1U, 999U, 1000U, 1001U, 2047U, 3001U, total - 150, total - 1}) {
        SCOPED_TRACE(offset);
        EXPECT_EQ(ids(list(c.kind, 200, offset)), walked(200, offset) + " of " + std::to_string(total));
      }
    };
    // With at most 2,000 rows to a run, 4,500 rows need at least three runs, which is why more
    // than two are expected.
    add("a", 4500);
    expect_pages_match("inserted", true);
    // The pattern takes a1, a10 to a19, a100 to a199 and a1000 to a1999, 1,111 rows in all. They
    // lose their time and move to the end of the list, out of whichever run held them.
    change("UPDATE " + table + " SET " + time + " = NULL WHERE account_id = ?1 AND shop_id = ?2 AND id LIKE 'a1%'");
    // An April time is older than those written by add(), so these rows drop below the dated ones
    // but stay ahead of the rows without a time.
    change("UPDATE " + table + " SET " + time + " = '2024-04-01T00:00:00.000Z' WHERE account_id = ?1"
           " AND shop_id = ?2 AND id LIKE 'a2%'");
    change("UPDATE " + table + " SET deleted_at = '2024-06-01' WHERE account_id = ?1 AND shop_id = ?2"
           " AND id LIKE 'a3%'");
    // This removes 612 rows for good, and with the 1,111 tombstoned just before, 2,777 stay live.
    // Offset 3001 now lies past the end, so this phase also compares an empty page.
    change("DELETE FROM " + table + " WHERE account_id = ?1 AND shop_id = ?2 AND id LIKE 'a4%'");
    expect_pages_match("times changed, tombstoned and purged", true);
    // Brings back 111 of the tombstoned rows, those ending in 1, so they are spread over the list
    // instead of returning as one block.
    change("UPDATE " + table + " SET deleted_at = NULL WHERE account_id = ?1 AND shop_id = ?2"
           " AND id LIKE 'a3%' AND id LIKE '%1'");
    // The new rows share their days with the older ones, and at equal times an id starting with b
    // precedes one starting with a. They therefore land inside existing runs rather than at one
    // end, and the live total rises to 5,088.
    add("b", 2200);
    expect_pages_match("revived and inserted again", true);
    // Raises the stored counts without touching a row, so they no longer add up to the live total.
    // A page sought from them would start in the wrong place, and the comparison passes only if
    // the command notices and walks the list.
    change("UPDATE list_seek_runs SET live_count = live_count + 3 WHERE account_id = ?1 AND shop_id = ?2"
           " AND id <> ''");
    expect_pages_match("counts gone wrong", false);
  }
}

// The page from a run seeks inside its list's index.
TEST_F(OperationsListTest, SeekPagesUseTheirIndexes) {
  for (const auto kind : {OperationsKind::TransportationOrders, OperationsKind::Bills}) {
    const std::string_view sql = operations_seek_page_sql(kind);
    ASSERT_FALSE(sql.empty());
    auto plan = db().prepare("EXPLAIN QUERY PLAN " + std::string(sql));
    ASSERT_TRUE(plan) << plan.error().message << "\n" << sql;
    std::string details;
    for (;;) {
      auto step = plan->step();
      ASSERT_TRUE(step);
      if (*step == storage::StepResult::Done) break;
      details += std::string(plan->row().text(3)) + "\n";
    }
    // The plan must show equality on account and shop followed by an upper bound on the indexed
    // expression. That bound lets the page start at its run's position; without it the index would
    // be read from the top of the shop's rows.
    EXPECT_NE(details.find("(account_id=? AND shop_id=? AND <expr><?)"), std::string::npos) << details;
    EXPECT_EQ(details.find("TEMP B-TREE"), std::string::npos) << details;
  }
  // A kind without runs has no seek statement, and an empty text says so. Code that picks a
  // statement has to test for it before preparing one.
  EXPECT_TRUE(operations_seek_page_sql(OperationsKind::Warehouses).empty());
}

}  // namespace
}  // namespace qv::logistics
