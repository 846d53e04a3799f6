// The kept rows of the orders' answers (their own members, customer masks
// and sealed identity, incentive titles, settlement and card, lines, bills,
// returns and deliveries): after every kind of write they are made from, a
// page served from the rows still kept must be the page made from the
// tables alone, byte for byte.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domains/orders/order_list.h"
#include "domains/orders/order_list_fixture.h"
#include "domains/orders/order_projections.h"
#include "storage/account_store.h"
#include "support/database_helpers.h"

namespace qv::orders::test {
namespace {

class OrderListFragmentsTest : public OrderListTest {
 protected:
  // Three orders that between them draw on every table a kept row is made
  // from: the first has a customer whose sealed identity opens to a name
  // only (so the e-mail shows its mask) and a settlement snapshot, the
  // second a customer not mirrored yet, a discount code and a coupon, the
  // third a lottery and a discount code not mirrored yet.
  void SetUp() override {
    OrderListTest::SetUp();
    order("1", {{"placed_at", std::string("2024-05-03T00:00:00.000Z")}, {"currency", std::string("EUR")},
                {"customer_id", std::string("c1")}});
    order("2", {{"placed_at", std::string("2024-05-02T00:00:00.000Z")}, {"customer_id", std::string("c9")},
                {"guest_email_masked", std::string("g***@example.com")}, {"discount_code_id", std::string("dc1")},
                {"coupon_id", std::string("cp1")}});
    order("3", {{"placed_at", std::string("2024-05-01T00:00:00.000Z")}, {"lottery_id", std::string("lt1")},
                {"discount_code_id", std::string("dc9")}});
    insert("customer_projections",
           {{"id", std::string("c1")}, {"source", std::string("customer")}, {"name_masked", std::string("A***")},
            {"email_masked", std::string("a***@example.com")},
            {"buyer_identity_secure_payload",
             seal("customer-buyer-identity", "c1", R"({"email":null,"name":"Ann","phone":null,"user_id":null})")},
            {"buyer_identity_secure_key_version", std::int64_t{1}}});
    insert("discount_code_projections", {{"id", std::string("dc1")}, {"title", std::string("Spring")}});
    insert("coupon_projections", {{"id", std::string("cp1")}, {"title", std::string("Ten off")}});
    insert("lottery_projections", {{"id", std::string("lt1")}, {"title", std::string("Draw")}});
    insert("order_detail_snapshots",
           {{"order_id", std::string("1")}, {"payload_key_version", std::int64_t{1}},
            {"customer_payment_decimal", std::string("20")}, {"customer_payment_currency", std::string("EUR")},
            {"settlement_complete", std::int64_t{1}}, {"card_brand", std::string("Visa")}});
    insert("product_projections", {{"id", std::string("42")}, {"title", std::string("Mug")},
                                   {"image_url", std::string("p42.png")}});
    insert("product_projections", {{"id", std::string("43")}, {"title", std::string("Cup")},
                                   {"image_url", std::string("p43.png")}});
    insert("vendor_projections", {{"id", std::string("7")}, {"name", std::string("Seven")}});
    insert("transportation_projections", {{"id", std::string("900")}, {"title", std::string("Post")},
                                          {"transportation_type", std::string("Post")}});
    // Borrows the product's title (placeholder) and image (none of its own).
    line("1", "11", {{"product_id", std::string("42")}, {"title", std::string("Product 42")},
                     {"vendor_id", std::string("7")}});
    // Borrows the image only.
    line("1", "12", {{"product_id", std::string("43")}, {"title", std::string("Own title")},
                     {"image_url", std::string("")}});
    // Borrows nothing: a product that is not mirrored yet.
    line("2", "21", {{"product_id", std::string("44")}, {"title", std::string("")},
                     {"image_url", std::string("own.png")}});
    insert("bill_projections", {{"id", std::string("b1")}, {"order_id", std::string("1")},
                                {"bill_type", std::string("order")}, {"has_payment", std::int64_t{1}},
                                {"remote_created_at", std::string("2024-05-03T01:00:00.000Z")}});
    insert("basket_item_return_projections", {{"id", std::string("r1")}, {"item_id", std::string("11")},
                                              {"state", std::string("Requested")},
                                              {"has_image", std::int64_t{0}}, {"has_video", std::int64_t{0}},
                                              {"has_voice", std::int64_t{0}}});
    insert("transportation_order_projections",
           {{"id", std::string("d1")}, {"basket_id", std::string("1")}, {"transportation_id", std::string("900")},
            {"status", std::string("SENT")}, {"amount_decimal", std::string("4.5")},
            {"distance_decimal", std::string("2")}, {"currency", std::string("EUR")},
            {"remote_updated_at", std::string("2024-05-03T02:00:00.000Z")}});
  }

  void line(std::string_view order_id, std::string_view id, Columns more) {
    Columns columns{{"order_id", std::string(order_id)}, {"id", std::string(id)},
                    {"quantity_decimal", std::string("1")}};
    for (auto& c : more) columns.push_back(std::move(c));
    insert("order_item_projections", columns);
  }

  std::string page() { return list(200, 0, true); }

  std::int64_t kept(std::string_view where = "1") {
    return qv::test::scalar(db(), "SELECT COUNT(*) FROM order_list_fragments WHERE " + std::string(where));
  }

  // `write` in a transaction of its own under sync run "run-1", as a sync
  // page writes.
  template <class Write>
  void write_as_a_sync_page(Write write) {
    insert("sync_runs", {{"id", std::string("run-1")}, {"trigger", std::string("manual")},
                         {"status", std::string("running")}});
    auto tx = storage::Transaction::begin(db());
    ASSERT_TRUE(tx);
    ASSERT_TRUE(write());
    ASSERT_TRUE(tx->commit());
  }

  // After a writer changed the order: its row is kept again, and the page
  // served is new and the one the tables give.
  void expect_made_again(std::string_view order_id, const std::string& before) {
    ASSERT_EQ(kept("order_id = '" + std::string(order_id) + "'"), 1);
    const std::string served = page();
    EXPECT_NE(served, before);
    EXPECT_EQ(served, page_from_tables());
  }

  // The page made from the tables alone.
  std::string page_from_tables() {
    qv::test::exec_ok(db(), "DELETE FROM order_list_fragments");
    return page();
  }
};

struct WriteCase {
  std::string_view name;
  std::string_view sql;
};

void PrintTo(const WriteCase& write, std::ostream* out) { *out << write.name; }

// Each write changes what the page shows of the first or second order.
// A row of `table` copied under another key, as a record mirrored for the
// first time arrives (checks off, as the fixture's rows went in).
#define QV_COPY_ROW(table, where, set)                                                         \
  "PRAGMA ignore_check_constraints = ON;"                                                     \
  " CREATE TEMP TABLE copied AS SELECT * FROM " table " WHERE " where ";"                     \
  " UPDATE copied SET " set "; INSERT INTO " table " SELECT * FROM copied; DROP TABLE copied;" \
  " PRAGMA ignore_check_constraints = OFF"

constexpr WriteCase kWrites[] = {
    {"order amount changed", "UPDATE order_projections_v2 SET amount_decimal = '12.5' WHERE id = '1'"},
    {"order synced again", "UPDATE order_projections_v2 SET last_synced_at = '2024-06-02 00:00:00' WHERE id = '2'"},
    {"order given another customer", "UPDATE order_projections_v2 SET customer_id = 'c1' WHERE id = '2'"},
    {"customer e-mail mask changed",
     "UPDATE customer_projections SET email_masked = 'b***@example.com' WHERE id = 'c1'"},
    {"customer identity dropped",
     "UPDATE customer_projections SET buyer_identity_secure_payload = NULL,"
     " buyer_identity_secure_key_version = NULL WHERE id = 'c1'"},
    {"customer marked deleted", "UPDATE customer_projections SET deleted_at = '2024-06-01' WHERE id = 'c1'"},
    {"customer renumbered", "UPDATE customer_projections SET id = 'c9' WHERE id = 'c1'"},
    {"customer purged", "DELETE FROM customer_projections WHERE id = 'c1'"},
    {"customer first mirrored", QV_COPY_ROW("customer_projections", "id = 'c1'", "id = 'c9'")},
    {"discount code retitled", "UPDATE discount_code_projections SET title = 'Summer' WHERE id = 'dc1'"},
    {"discount code first mirrored", QV_COPY_ROW("discount_code_projections", "id = 'dc1'", "id = 'dc9'")},
    {"coupon marked deleted", "UPDATE coupon_projections SET deleted_at = '2024-06-01' WHERE id = 'cp1'"},
    {"coupon purged", "DELETE FROM coupon_projections WHERE id = 'cp1'"},
    {"lottery retitled", "UPDATE lottery_projections SET title = 'Big draw' WHERE id = 'lt1'"},
    {"lottery purged", "DELETE FROM lottery_projections WHERE id = 'lt1'"},
    {"settlement in another currency",
     "UPDATE order_detail_snapshots SET customer_payment_currency = 'USD' WHERE order_id = '1'"},
    {"card changed", "UPDATE order_detail_snapshots SET card_brand = 'Mastercard' WHERE order_id = '1'"},
    {"snapshot purged", "DELETE FROM order_detail_snapshots WHERE order_id = '1'"},
    {"snapshot first stored", QV_COPY_ROW("order_detail_snapshots", "order_id = '1'", "order_id = '2'")},
    {"product retitled", "UPDATE product_projections SET title = 'Big mug' WHERE id = '42'"},
    {"product image changed", "UPDATE product_projections SET image_url = 'new43.png' WHERE id = '43'"},
    {"product marked deleted", "UPDATE product_projections SET deleted_at = '2024-06-01' WHERE id = '42'"},
    {"product purged", "DELETE FROM product_projections WHERE id = '43'"},
    {"product first mirrored",
     "INSERT INTO product_projections (account_id, shop_id, id, title, image_url, remote_updated_at,"
     " last_synced_at, payload_json) SELECT account_id, shop_id, '44', 'Plate', 'p44.png', remote_updated_at,"
     " last_synced_at, payload_json FROM product_projections WHERE id = '42'"},
    {"vendor renamed", "UPDATE vendor_projections SET name = 'Seven Inc' WHERE id = '7'"},
    {"vendor purged", "DELETE FROM vendor_projections WHERE id = '7'"},
    {"line retitled", "UPDATE order_item_projections SET title = 'Mug, blue' WHERE id = '11'"},
    {"line quantity changed", "UPDATE order_item_projections SET quantity_decimal = '3' WHERE id = '21'"},
    {"line marked deleted", "UPDATE order_item_projections SET deleted_at = '2024-06-01' WHERE id = '12'"},
    {"line purged", "DELETE FROM order_item_projections WHERE id = '21'"},
    {"line added",
     "INSERT INTO order_item_projections (account_id, shop_id, order_id, id, title, quantity_decimal)"
     " SELECT account_id, shop_id, '3', '31', 'Spoon', '2' FROM order_item_projections WHERE id = '11'"},
    {"line moved to another order", "UPDATE order_item_projections SET order_id = '2' WHERE id = '12'"},
    {"bill paid", "UPDATE bill_projections SET status = 'paid' WHERE id = 'b1'"},
    {"bill moved to another order", "UPDATE bill_projections SET order_id = '3' WHERE id = 'b1'"},
    {"bill purged", "DELETE FROM bill_projections WHERE id = 'b1'"},
    {"return with evidence", "UPDATE basket_item_return_projections SET has_video = 1 WHERE id = 'r1'"},
    {"return moved to another line", "UPDATE basket_item_return_projections SET item_id = '21' WHERE id = 'r1'"},
    {"return purged", "DELETE FROM basket_item_return_projections WHERE id = 'r1'"},
    {"delivery sent on", "UPDATE transportation_order_projections SET status = 'DELIVERED' WHERE id = 'd1'"},
    {"delivery moved to another order",
     "UPDATE transportation_order_projections SET basket_id = '2' WHERE id = 'd1'"},
    {"delivery purged", "DELETE FROM transportation_order_projections WHERE id = 'd1'"},
    {"delivery method retitled", "UPDATE transportation_projections SET title = 'Post, fast' WHERE id = '900'"},
    {"delivery method purged", "DELETE FROM transportation_projections WHERE id = '900'"},
    {"order purged", "DELETE FROM order_projections_v2 WHERE id = '1'"},
    {"pending change of the merchant",
     "INSERT INTO order_local_writes (account_id, shop_id, order_id, status, reject_reason)"
     " SELECT account_id, shop_id, '1', 'Payed', 'ShopOwnerFault' FROM order_projections_v2 WHERE id = '1'"},
};

#undef QV_COPY_ROW

class OrderListFragmentWriteTest : public OrderListFragmentsTest,
                                   public ::testing::WithParamInterface<WriteCase> {};

TEST_P(OrderListFragmentWriteTest, KeptTextsAnswerAsTheTablesDo) {
  const std::string before = page();  // makes the texts and keeps them
  ASSERT_EQ(kept(), 3);
  qv::test::exec_ok(db(), GetParam().sql);
  const std::string served = page();
  EXPECT_NE(served, before);  // else the case would show nothing
  EXPECT_EQ(served, page_from_tables());
}

INSTANTIATE_TEST_SUITE_P(EveryWrite, OrderListFragmentWriteTest, ::testing::ValuesIn(kWrites),
                         [](const ::testing::TestParamInfo<WriteCase>& info) {
                           std::string name;
                           for (const char c : info.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// A write that touches nothing the texts are made from keeps them all.
TEST_F(OrderListFragmentsTest, UnrelatedWritesKeepTheTexts) {
  (void)page();
  qv::test::exec_ok(db(), "UPDATE product_projections SET price = 9 WHERE id = '42'");
  qv::test::exec_ok(db(), "UPDATE product_projections SET title = 'Cup, red' WHERE id = '43'");
  qv::test::exec_ok(db(), "UPDATE vendor_projections SET slug = 'seven' WHERE id = '7'");
  qv::test::exec_ok(db(), "UPDATE customer_projections SET is_subscribed = 1 WHERE id = 'c1'");
  qv::test::exec_ok(db(), "UPDATE discount_code_projections SET used_count_decimal = '3' WHERE id = 'dc1'");
  qv::test::exec_ok(db(), "UPDATE lottery_projections SET color = 'red' WHERE id = 'lt1'");
  EXPECT_EQ(kept(), 3);
}

// The sync writer of the lines makes its orders' texts in its own
// transaction, so the next page finds them.
TEST_F(OrderListFragmentsTest, TheLineWriterMakesItsOrdersTexts) {
  const std::string before = page();
  BasketItemRow row;
  row.id = "12";
  row.basket_id = "1";
  row.product_id = "43";
  row.title = "Product 43";
  row.quantity = "2";
  row.updated_at = "2024-05-04T00:00:00.000Z";
  write_as_a_sync_page([&] {
    return write_order_item_rows(db(), "run-1", account_, shop_, std::span<const BasketItemRow>(&row, 1));
  });
  expect_made_again("1", before);
}

// The sync writer of the orders makes their kept rows again in its own
// transaction: the order's update dropped them.
TEST_F(OrderListFragmentsTest, TheOrderWriterMakesItsOrdersRows) {
  const std::string before = page();
  OrderRow row;
  row.order.id = "2";
  row.order.amount_decimal = "7.25";
  row.order.placed_at = "2024-05-02T00:00:00.000Z";
  row.order.remote_updated_at = "2024-05-04T00:00:00.000Z";
  row.order.discount_code_id = "dc1";
  write_as_a_sync_page([&] {
    return write_order_rows(db(), "run-1", account_, shop_, std::span<const OrderRow>(&row, 1));
  });
  expect_made_again("2", before);
}

// A read whose texts were missing stores them only when it can take the
// write lock at once: beside another writer it answers without waiting.
TEST_F(OrderListFragmentsTest, AReadBesideAWriterAnswersAtOnceAndStoresNothing) {
  auto tx = storage::Transaction::begin(db());  // the command reads on its own connection
  ASSERT_TRUE(tx);
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = page();
  EXPECT_LT(std::chrono::steady_clock::now() - start, storage::kAccountBusyTimeout / 10);
  ASSERT_TRUE(tx->commit());
  EXPECT_EQ(kept(), 0);
  EXPECT_EQ(answer, page_from_tables());
  (void)page();
  EXPECT_EQ(kept(), 3);
}

// A kept row is found by its order's rowid; rowids given to other orders
// (as a VACUUM may renumber a table's rows) must not lend one order the
// texts of another.
TEST_F(OrderListFragmentsTest, ARowKeptUnderARenumberedRowidIsMadeAgain) {
  const std::string before = page();
  qv::test::exec_ok(db(),
                    "UPDATE order_list_fragments SET order_rowid = -order_rowid;"
                    " UPDATE order_list_fragments SET order_rowid ="
                    " (SELECT o.rowid FROM order_projections_v2 AS o WHERE o.id ="
                    " CASE order_list_fragments.order_id WHEN '1' THEN '2' WHEN '2' THEN '1' ELSE '3' END)");
  EXPECT_EQ(page(), before);
  EXPECT_EQ(kept("order_rowid = (SELECT o.rowid FROM order_projections_v2 AS o"
                 " WHERE o.id = order_list_fragments.order_id)"),
            3);
}

// A text that is there but empty is made again like a missing one.
TEST_F(OrderListFragmentsTest, AnEmptyKeptTextIsMadeAgain) {
  const std::string before = page();
  qv::test::exec_ok(db(), "UPDATE order_list_fragments SET details_json = '' WHERE order_id = '1'");
  EXPECT_EQ(page(), before);
  EXPECT_EQ(kept("details_json = ''"), 0);
}

// Storing the texts tries the lock without waiting and keeps the
// checkpoint out of the read; the connection then goes on as it was set.
TEST_F(OrderListFragmentsTest, AReadThatStoresTextsLeavesItsConnectionAsItWas) {
  const std::int64_t busy = qv::test::scalar(db(), "PRAGMA busy_timeout");
  const std::int64_t checkpoint = qv::test::scalar(db(), "PRAGMA wal_autocheckpoint");
  ASSERT_GT(busy, 0);
  ASSERT_TRUE(read_local_orders_page(db(), account_, shop_, 200, 0, true));
  EXPECT_EQ(kept(), 3);
  EXPECT_EQ(qv::test::scalar(db(), "PRAGMA busy_timeout"), busy);
  EXPECT_EQ(qv::test::scalar(db(), "PRAGMA wal_autocheckpoint"), checkpoint);
}

}  // namespace
}  // namespace qv::orders::test
