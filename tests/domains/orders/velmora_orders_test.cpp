// Reading the sealed Velmora order copy back: the page of orders, the rules
// each member is read by, the order of rows, and the rows that do not open.
// The copy is written by a refresh through a stand-in platform call.

#include "domains/orders/velmora_orders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"
#include "support/signed_in_account.h"

namespace qv::orders {
namespace {

constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kNamespace = "velmora-orders-test-namespace";

// Any API failure comes back as Server, so a refresh that fails inside store_orders shows that one
// code in the assertion message, whatever the platform call returned.
sync::SyncErrorCode every_failure_is_server(sync::ApiErrorCode) { return sync::SyncErrorCode::Server; }

// Each test gets two signed-in accounts with 4242 as the current one, a payload key for it and a
// link to shop 77. Rows enter the database only through a real refresh, so they are sealed the way
// the reader expects; tests then damage single rows with SQL. The usual path is store_orders,
// which fills list_ and refreshes, and then read, which returns the page as text.
class VelmoraOrdersTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  VelmoraOrdersTest() : SignedInAccount(kNamespace) {}

  void SetUp() override {
    sign_in({std::string(kAccount), "5151"}, std::string(kAccount));
    keyring_ = test::memory_payload_keyring(kNamespace, key_state_);
    ASSERT_NE(keyring_, nullptr);
    ASSERT_TRUE(storage::create_payload_key(*keyring_, kAccount));
    test::link_account_shop(db(), kAccount, kShop);
    // The lambda ignores the request and parses list_ when it is called, not when it is installed,
    // so store_orders can change the answer without setting call_ again.
    call_ = [this](sync::ApiRequest, std::stop_token) -> std::expected<json::Value, sync::ApiErrorCode> {
      return test::parsed(list_);
    };
  }
  // auth_ comes from the base class, which is destroyed after this fixture's own members.
  // Resetting it here ends it while store_, shared_ and keyring_ still exist.
  void TearDown() override { auth_.reset(); }

  // Opened on first use and then kept, so SetUp, the refresh checks and the SQL edits share one
  // store. A function that returns a reference cannot use ASSERT macros, so a failed open aborts
  // the whole test program.
  storage::Database& db() {
    if (!store_) {
      store_ = place_account_database(kAccount);
      if (!store_) std::abort();
    }
    return store_->database();
  }

  // Dereferences auth_ and keyring_, so it may be called only after SetUp has made the keyring and
  // before TearDown drops auth_.
  VelmoraServices services() { return {*auth_, shared_, location_, *keyring_, call_, &every_failure_is_server}; }

  // Stores exactly `orders` (one page) as the shop's copy.
  void store_orders(const std::vector<std::string>& orders) {
    list_ = R"({"orders":[)";
    // The comma goes before every order but the first, so no orders gives {"orders":[]} and two
    // give {"orders":[a,b]}. Each string must itself be valid JSON.
    for (std::size_t i = 0; i < orders.size(); ++i) list_ += (i ? "," : "") + orders[i];
    list_ += "]}";
    auto refreshed = refresh_velmora_cache(services(), {{std::string(kAccount), std::string(kShop)}});
    // A failed ASSERT leaves only this helper, not the test that called it. The failure is
    // recorded, but the test body goes on with whatever the copy holds.
    ASSERT_TRUE(refreshed) << sync::sync_error_code_name(refreshed.error());
  }

  // Folds success and failure into one string: the page's JSON, or "error:" and the code name.
  // Tables of cases can then compare a single value. Leaving limit and offset unset asks for the
  // page defaults.
  std::string read(std::optional<std::uint32_t> limit = std::nullopt, std::optional<std::uint32_t> offset = {},
                   std::string_view account = kAccount, std::string_view shop = kShop) {
    auto answer =
        local_velmora_orders(services(), {{std::string(account), std::string(shop), limit, offset}});
    return answer ? *answer : "error:" + std::string(sync::sync_error_code_name(answer.error()));
  }

  static std::vector<std::string> ids_of(const std::string& answer) {
    std::vector<std::string> out;
    const json::Value page = test::parsed(answer);
    const json::Value* items = page.find("items");
    // The marker keeps an answer without an items array apart from a page that has no rows, which
    // gives an empty vector.
    if (items == nullptr || !items->is_array()) return {"<no items>"};
    for (const json::Value& item : items->as_array()) out.push_back(test::text_at(item, {"id"}));
    return out;
  }

  std::optional<storage::AccountStore> store_;
  sync::SyncShared shared_;
  // The key lives in this state, not in the account name: a keyring over another state holds a
  // different key even for the same namespace and account. RowsThatDoNotOpenAreCounted relies on
  // that.
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  // The body of every answer call_ gives. It stays empty until store_orders sets it, so a refresh
  // must go through that helper.
  std::string list_;
  sync::PlatformCall call_;
};

TEST_F(VelmoraOrdersTest, AShopNeverRefreshedReadsEmpty) {
  // A linked shop without a copy is an empty page and not an error. The null refreshedAt is what
  // tells it from a shop whose refresh brought no orders.
  EXPECT_EQ(read(), R"({"accountId":"4242","shopId":"77","total":0,"limit":100,"offset":0,"unopened":0,)"
                    R"("refreshedAt":null,"items":[]})");
}

TEST_F(VelmoraOrdersTest, AnOrderShowsItsThirtyTwoMembersInOrder) {
  // The input mixes the forms a member may arrive in. Numbers such as 0.00 must keep their digits
  // as text, 1 and "true" become booleans, and "40" becomes a number. Status, price and payment_id
  // lose their outer spaces while label keeps them, and empty customer_id and delivery_at become
  // null. The receiver_info string is opened into an object, and the member called unknown is
  // dropped.
  store_orders({R"({"id":501,"label":" Spring invoice ","hash":"h4sh","shop_id":77,"seller_id":"12",)"
                R"("buyer_id":null,"customer_id":"","status":" Reserved ","reject":"PricingFault",)"
                R"("reject_at":"2024-05-03 09:00:00","title":"Two chairs","message":"Line one\nline two",)"
                R"("progress":"40","price":" 120.50 ","currency":"EUR","discount":0.00,"delivery":1,)"
                R"("delivery_price":"7","tax":19.5,"tax_included":"true","payment_type":"card",)"
                R"("payment_id":" pay-9 ","reserved_at":"2024-05-02 08:00:00","pay_at":null,)"
                R"("delivery_state":"CheckQueue","delivery_at":"","channel":"shop-page",)"
                R"("receiver_info":"{\"name\":\"Ada\",\"city\":\"Oslo\"}",)"
                R"("items":[{"id":1,"title":"Chair","price":"60.25","count":2}],"buyer":{"id":9,"name":"Ada"},)"
                R"("created_at":"2024-05-01 10:00:00","updated_at":"2024-05-03 09:00:00","unknown":{"kept":true}})"});
  const json::Value page = test::parsed(read());
  ASSERT_TRUE(page.find("items") && page.find("items")->is_array());
  ASSERT_EQ(page.find("items")->as_array().size(), 1u);
  // Parsing sorts members by name, so the order is checked on the text.
  const std::string answer = read();
  // The 9 is the length of "items":[ with its quotes. The first match is the page's own list,
  // since the order's items come later in the text. The rest runs to the end of the answer, so the
  // expected text also closes the page with ]}.
  const std::string item = answer.substr(answer.find(R"("items":[)") + 9);
  EXPECT_EQ(item,
            R"({"id":"501","label":" Spring invoice ","hash":"h4sh","shop_id":"77","seller_id":"12",)"
            R"("buyer_id":null,"customer_id":null,"status":"Reserved","reject":"PricingFault",)"
            R"("reject_at":"2024-05-03 09:00:00","title":"Two chairs","message":"Line one\nline two",)"
            R"("progress":40,"price":"120.50","currency":"EUR","discount":"0.00","delivery":true,)"
            R"("delivery_price":"7","tax":"19.5","tax_included":true,"payment_type":"card",)"
            R"("payment_id":"pay-9","reserved_at":"2024-05-02 08:00:00","pay_at":null,)"
            R"("delivery_state":"CheckQueue","delivery_at":null,"channel":"shop-page",)"
            R"("receiver_info":{"city":"Oslo","name":"Ada"},)"
            R"("items":[{"count":2,"id":1,"price":"60.25","title":"Chair"}],"buyer":{"id":9,"name":"Ada"},)"
            R"("created_at":"2024-05-01 10:00:00","updated_at":"2024-05-03 09:00:00"}]})");
  EXPECT_EQ(test::text_at(page, {"total"}), "1");
  EXPECT_EQ(test::text_at(page, {"unopened"}), "0");
  // The time of the refresh differs on each run, so the test can only check that one was stored.
  EXPECT_NE(test::text_at(page, {"refreshedAt"}), "null");
}

// One member at a time, through the parser alone.
TEST_F(VelmoraOrdersTest, MemberRules) {
  struct Case {
    std::string why;
    std::string order;   // members besides the id
    std::string member;
    std::string shown;   // as test::text_at gives it, or "failed" / "hidden"
  };
  // The cases fall into three groups. Loose members are bent into range: progress 250 gives 100,
  // "-3" gives 0 and 42.9 gives 42. Bounded text fails the whole order when it is too long, as a
  // label does at 65 bytes but not at 64. Any deleted_at other than null hides the order, even
  // false or empty text, and it is judged before the other members: the deleted case also has a
  // label too long to pass, yet counts as hidden and not failed.
  const std::vector<Case> cases{
      {"progress above 100", R"("progress":250)", "progress", "100"},
      {"progress as negative text", R"("progress":"-3")", "progress", "0"},
      {"no progress", "", "progress", "0"},
      {"fractional progress", R"("progress":42.9)", "progress", "42"},
      {"progress as object", R"("progress":{})", "progress", "0"},
      {"delivery as \"1\"", R"("delivery":"1")", "delivery", "true"},
      {"delivery as yes", R"("delivery":"yes")", "delivery", "false"},
      {"delivery as 2", R"("delivery":2)", "delivery", "true"},
      {"no tax_included", "", "tax_included", "false"},
      {"price as a number keeps its digits", R"("price":12.50)", "price", "12.50"},
      {"price trimmed", R"("price":"  9 ")", "price", "9"},
      {"price blank", R"("price":"   ")", "price", "null"},
      {"price of 193 bytes", R"("price":")" + std::string(193, '1') + R"(")", "price", "failed"},
      {"price as boolean", R"("price":true)", "price", "failed"},
      {"label keeps its spaces", R"("label":"  x  ")", "label", "  x  "},
      {"label of 64 bytes", R"("label":")" + std::string(64, 'L') + R"(")", "label", std::string(64, 'L')},
      {"label of 65 bytes", R"("label":")" + std::string(65, 'L') + R"(")", "label", "failed"},
      {"currency of 17 bytes", R"("currency":"EURUSDEURUSDEURUS")", "currency", "failed"},
      {"shop_id of 129 bytes", R"("shop_id":")" + std::string(129, '7') + R"(")", "shop_id", "failed"},
      {"title as array", R"("title":["a"])", "title", "failed"},
      {"status blank", R"("status":"")", "status", "Open"},
      {"status of 33 bytes", R"("status":")" + std::string(33, 'S') + R"(")", "status", "failed"},
      {"items as a string holding an array", R"("items":"[{\"id\":1}]")", "items", R"([{"id":1}])"},
      {"items as plain text", R"("items":"two chairs")", "items", "null"},
      {"items as a number", R"("items":3)", "items", "failed"},
      {"buyer as array", R"("buyer":[1,2])", "buyer", "[1,2]"},
      {"receiver_info absent", "", "receiver_info", "null"},
      {"deleted", R"("deleted_at":"2024-06-01","label":")" + std::string(65, 'L') + R"(")", "id", "hidden"},
      {"deleted as false", R"("deleted_at":false)", "id", "hidden"},
      {"deleted as empty text", R"("deleted_at":"")", "id", "hidden"},
      {"deleted_at null", R"("deleted_at":null)", "id", "1"},
  };
  for (const Case& c : cases) {
    // The comma is added only when there are members besides the id: an empty case gives {"id":1},
    // the first one {"id":1,"progress":250}.
    const json::Value value = test::parsed(R"({"id":1)" + (c.order.empty() ? "" : "," + c.order) + "}");
    // The result has two layers. An error means the order broke a rule, an empty optional means it
    // is deleted, and only a record inside both is written out and read back by member name.
    auto parsed = parse_velmora_order_record(value);
    std::string shown;
    if (!parsed) {
      shown = "failed";
    } else if (!*parsed) {
      shown = "hidden";
    } else {
      json::Writer out;
      write_local_velmora_order(out, **parsed);
      shown = test::text_at(test::parsed(out.text()), {c.member});
    }
    EXPECT_EQ(shown, c.shown) << c.why;
  }
  // An order needs an object and an id.
  for (const std::string_view text : {R"({"title":"no id"})", R"({"id":"  "})", R"([1])", R"("x")"}) {
    // An id made of spaces counts as no id. The check is on the outer result, so these inputs must
    // be errors and not merely hidden orders.
    EXPECT_FALSE(parse_velmora_order_record(test::parsed(text))) << text;
  }
}

TEST_F(VelmoraOrdersTest, PageBounds) {
  std::vector<std::string> orders;
  for (int i = 1; i <= 5; ++i) {
    // Order i is dated 2024-05-0i, so a higher id is newer and the full page reads 5,4,3,2,1. The
    // single zero before the digit limits the loop to 9 orders.
    orders.push_back(R"({"id":)" + std::to_string(i) + R"(,"updated_at":"2024-05-0)" + std::to_string(i) + R"("})");
  }
  store_orders(orders);
  struct Case {
    std::string why;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
    std::string outcome;  // the ids shown, or the error
  };
  // Limits outside 1 to 200 are refused, not pulled into range. Limit 2 with offset 1 skips order
  // 5 and shows 4,3. An offset past the end is a valid, empty page. The last case adds up to
  // 4294967296, which wraps to 0 in 32 bits, so the reader must not sum limit and offset in that
  // width.
  const std::vector<Case> cases{
      {"defaults", std::nullopt, std::nullopt, "5,4,3,2,1"},
      {"limit 0", 0u, std::nullopt, "error:sync_invalid_request"},
      {"limit 201", 201u, std::nullopt, "error:sync_invalid_request"},
      {"limit 200", 200u, std::nullopt, "5,4,3,2,1"},
      {"a middle page", 2u, 1u, "4,3"},
      {"beyond the end", std::nullopt, 10u, ""},
      {"largest offset", 1u, 4294967295u, ""},
  };
  for (const Case& c : cases) {
    const std::string answer = read(c.limit, c.offset);
    if (c.outcome.starts_with("error:")) {
      EXPECT_EQ(answer, c.outcome) << c.why;
      continue;
    }
    std::string ids;
    for (const std::string& id : ids_of(answer)) ids += (ids.empty() ? "" : ",") + id;
    EXPECT_EQ(ids, c.outcome) << c.why;
    const json::Value page = test::parsed(answer);
    // The total counts the whole copy and not the page, so it stays 5 even when the offset lies
    // past the end. Limit and offset come back as used, with 100 and 0 for the unset ones.
    EXPECT_EQ(test::text_at(page, {"total"}), "5") << c.why;
    EXPECT_EQ(test::text_at(page, {"limit"}), std::to_string(c.limit.value_or(100))) << c.why;
    EXPECT_EQ(test::text_at(page, {"offset"}), std::to_string(c.offset.value_or(0))) << c.why;
  }
}

// Newest stored time first, equal times by id as text (descending), rows
// without a time last.
TEST_F(VelmoraOrdersTest, RowsComeNewestFirstAndTimelessLast) {
  // The sort time may come from updated_at, pay_at or created_at. Orders 9 and 10 share a time,
  // and as text "9" is greater than "10", so 9 comes first. By the same rule n2 stands before n1
  // among the orders without a time.
  store_orders({R"({"id":"n1"})", R"({"id":10,"updated_at":"2024-05-01 10:00:00"})",
                R"({"id":"n2","status":"Payed"})", R"({"id":9,"pay_at":"2024-05-01 10:00:00"})",
                R"({"id":"new","created_at":"2024-05-02 00:00:00"})"});
  EXPECT_EQ(ids_of(read()), (std::vector<std::string>{"new", "9", "10", "n2", "n1"}));
  // Offset 3 skips new, 9 and 10, which shows that paging counts rows in the sorted order, across
  // the step from timed to timeless rows.
  EXPECT_EQ(ids_of(read(2u, 3u)), (std::vector<std::string>{"n2", "n1"}));
}

// Rows that do not open or do not pass the checks are counted, never shown,
// and never fail the read; deleted orders are neither shown nor counted as
// unopened, yet every row counts in the total.
TEST_F(VelmoraOrdersTest, RowsThatDoNotOpenAreCounted) {
  // The updated_at values 6 down to 1 fix the row order as written here. The refresh stores the
  // order with the 65-byte label too; its length is judged only when the row is read.
  store_orders({R"({"id":"ok","updated_at":"6"})", R"({"id":"gone","updated_at":"5","deleted_at":"2024-06-01"})",
                R"({"id":"long-label","updated_at":"4","label":")" + std::string(65, 'L') + R"("})",
                R"({"id":"version","updated_at":"3"})", R"({"id":"other-key","updated_at":"2"})",
                R"({"id":"moved","updated_at":"1"})"});
  // The row now names another key version than the one its payload was sealed with.
  test::run_sql(db(), "UPDATE velmora_cache_records SET payload_key_version = 2 WHERE id = 'version'");
  // The record id is part of what a payload is sealed for, so an envelope found under a different
  // id does not open.
  test::run_sql(db(), "UPDATE velmora_cache_records SET id = 'moved-away' WHERE id = 'moved'");
  {
    // The same order sealed under another key of the same account.
    auto other_state = std::make_shared<test::MemoryCredentialState>();
    auto other = test::memory_payload_keyring(kNamespace, other_state);
    ASSERT_NE(other, nullptr);
    auto key = storage::create_payload_key(*other, kAccount);
    ASSERT_TRUE(key);
    const std::string text = R"({"id":"other-key"})";
    // Account, shop, scope and record id all match the row, so the key is the only thing that
    // differs.
    auto envelope = storage::seal_payload(
        *other, *key,
        {std::string(kAccount), std::string(kShop), std::string(kVelmoraSealScope), "other-key", 1},
        crypto::as_bytes(text));
    ASSERT_TRUE(envelope);
    test::run_sql(db(), "UPDATE velmora_cache_records SET payload_envelope = ?1 WHERE id = 'other-key'", *envelope);
  }
  const json::Value page = test::parsed(read());
  EXPECT_EQ(ids_of(read()), (std::vector<std::string>{"ok"}));
  // Six rows less the shown ok and the deleted gone leave long-label, version, other-key and
  // moved-away.
  EXPECT_EQ(test::text_at(page, {"unopened"}), "4");
  EXPECT_EQ(test::text_at(page, {"total"}), "6");

  // Without the key every row of the page is unopened.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, kAccount));
  // The first four rows are ok, gone, long-label and version. The deletion mark is inside the
  // sealed payload, so without the key gone can no longer be recognised as deleted and counts as
  // unopened too.
  const json::Value keyless = test::parsed(read(4u));
  EXPECT_EQ(test::text_at(keyless, {"unopened"}), "4");
  EXPECT_EQ(test::text_at(keyless, {"items"}), "[]");
  EXPECT_EQ(test::text_at(keyless, {"total"}), "6");
}

TEST_F(VelmoraOrdersTest, Refusals) {
  struct Case {
    std::string why;
    std::string account;
    std::string shop;
    std::string code;
  };
  // Account 5151 is signed in but not current, "bad shop" is malformed because of its space, and
  // 78 is well formed but not linked. Each has its own code, so the checks must stay separate.
  const std::vector<Case> cases{
      {"other account", "5151", "77", "error:sync_authentication_changed"},
      {"bad shop", "4242", "bad shop", "error:sync_invalid_shop"},
      {"unlinked shop", "4242", "78", "error:sync_shop_not_available"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(std::nullopt, std::nullopt, c.account, c.shop), c.code) << c.why;
  // A refused read must not leave an operation slot taken. The fallback 99 makes the check fail if
  // the count itself cannot be had.
  EXPECT_EQ(shared_.operation_slots.in_flight_count(kAccount).value_or(99), 0u);
}

}  // namespace
}  // namespace qv::orders
