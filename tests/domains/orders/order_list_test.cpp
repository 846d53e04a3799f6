// The local order list through its command: the answer member by member
// for a fully filled order and an empty one, the merchant's pending changes
// and when they stop applying, the sealed buyer identity and order part
// opened or withheld, the filter, the order and the bounds of a page, the
// settlement, card and destination rules, and the breaches that fail the
// whole read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domains/orders/order_detail_reads.h"
#include "domains/orders/order_list.h"
#include "domains/orders/order_list_fixture.h"
#include "domains/orders/order_records.h"
#include "records/order_local_writes.h"
#include "storage/access_guards.h"

namespace qv::orders::test {
namespace {

using qv::test::text_at;

// Order 1001 is stored with this stamp and the items watermark is set to it as well, so the golden
// answer covers the case where the two are equal.
constexpr std::string_view kStamp = "2024-05-02T10:00:00.000Z";

// Adds the seed data on top of the shared fixture, whose helpers insert rows, seal payloads and
// run the list command. The golden, mask and pending-change tests start from the same seeded shop;
// the others build their own few rows.
class OrderListCommandTest : public OrderListTest {
 protected:
  // Stores the checkpoint that itemsComplete is judged against. An order counts as complete when
  // its own stamp is not later than this one, and only while last_success_at is set, which is why
  // a success time is stored along with the watermark.
  void items_watermark(std::string_view stamp) {
    insert("sync_checkpoints", {{"resource", std::string("basket-items")},
                                {"last_remote_updated_at", std::string(stamp)},
                                {"last_success_at", std::string("2024-06-01T00:00:00.000Z")}});
  }

  // The fully filled order 1001 with everything around it, and the bare
  // order 1002.
  void seed_golden_shop() {
    // Money is stored as decimal text and answered as numbers: "5" comes back as 5.0, while
    // amountDecimal repeats the stored "120.5" unchanged. State and city are joined into "Ontario
    // > Toronto", and the integer flags come back as booleans. No user_id is stored here, so the
    // one in the answer has to come from the sealed identity.
    order("1001",
          {{"reference", std::string("#1001")},
           {"order_type", std::string("physical")},
           {"status", std::string("paid")},
           {"payment_status", std::string("paid")},
           {"fulfillment_status", std::string("preparing")},
           {"amount_decimal", std::string("120.5")},
           {"discount_decimal", std::string("5")},
           {"delivery_price_decimal", std::string("10")},
           {"tax_decimal", std::string("2.25")},
           {"tax_shipping_decimal", std::string("0")},
           {"tax_included", std::int64_t{1}},
           {"currency", std::string("USD")},
           {"channel", std::string("web")},
           {"stack", std::int64_t{0}},
           {"customer_id", std::string("c1")},
           {"destination_country", std::string("CA")},
           {"destination_state", std::string("Ontario")},
           {"destination_city", std::string("Toronto")},
           {"is_pickup", std::int64_t{0}},
           {"item_count", std::int64_t{2}},
           {"placed_at", std::string("2024-05-02T09:00:00.000Z")},
           {"remote_updated_at", std::string(kStamp)},
           {"guest_email_masked", std::string("g***@x.com")},
           {"chat_message_count", std::int64_t{1}},
           {"chat_awaiting_reply", std::int64_t{1}},
           {"chat_last_at", std::string("2024-05-02T09:30:00.000Z")},
           {"payment_rail", std::string("stripe")},
           {"secure_payload",
            seal("baskets", "1001",
                 R"({"chat":[{"body":"Where is it?","date":"2024-05-02T09:30:00Z","user_name":"Jane"}],)"
                 R"("guest_email":"guest@example.com"})")},
           {"secure_key_version", std::int64_t{1}},
           {"discount_code_id", std::string("d1")},
           {"coupon_id", std::string("cp1")},
           {"lottery_id", std::string("l1")},
           {"affiliate_id", std::string("af1")},
           {"campaign_link_id", std::string("cl1")},
           {"club_level", std::string("gold")}});
    // The sealed identity is deliberately untidy: user id "0078" is answered as "78" and the name
    // " Jane Doe " loses its outer spaces. The two masks beside it are what the answer falls back
    // to when the envelope can't be opened.
    insert("customer_projections",
           {{"id", std::string("c1")},
            {"source", std::string("customer")},
            {"name_masked", std::string("J*** D**")},
            {"email_masked", std::string("j***@e***.com")},
            {"buyer_identity_secure_payload",
             seal("customer-buyer-identity", "c1",
                  R"({"user_id":"0078","name":" Jane Doe ","email":"jane@example.com","phone":"+1 555 0100"})")},
            {"buyer_identity_secure_key_version", std::int64_t{1}}});
    // These three rows supply only the names next to the ids; the order itself holds nothing but
    // discount_code_id, coupon_id and lottery_id.
    insert("discount_code_projections", {{"id", std::string("d1")}, {"title", std::string("Spring")}});
    insert("coupon_projections", {{"id", std::string("cp1")}, {"title", std::string("Welcome")}});
    insert("lottery_projections", {{"id", std::string("l1")}, {"title", std::string("Wheel")}});
    // Each settlement amount is stored with its own currency and is answered only when that
    // matches the order's currency, here USD throughout. No gift card pair is stored, so
    // giftCardPaid is null, and that gap doesn't stop settlementComplete from being true.
    insert("order_detail_snapshots", {{"order_id", std::string("1001")},
                                      {"payload_key_version", std::int64_t{1}},
                                      {"customer_wallet_paid_decimal", std::string("1.5")},
                                      {"customer_wallet_currency", std::string("USD")},
                                      {"customer_payment_decimal", std::string("119")},
                                      {"customer_payment_currency", std::string("USD")},
                                      {"quorvane_fee_decimal", std::string("3.5")},
                                      {"quorvane_fee_currency", std::string("USD")},
                                      {"settlement_complete", std::int64_t{1}},
                                      {"card_brand", std::string("visa")},
                                      {"card_tail", std::string("**** 4242")},
                                      {"card_country", std::string("CA")},
                                      {"card_bank", std::string("Maple")},
                                      {"card_network", std::string("visa")},
                                      {"card_blockchain", std::int64_t{0}},
                                      {"payment_method", std::string("card")}});
    // The stored title "Product 501" is just the word and the product id, so the item is answered
    // with the product's title, "Blue Mug". The return on this item still shows "Product 501" as
    // its itemTitle.
    insert("order_item_projections", {{"order_id", std::string("1001")},
                                      {"id", std::string("11")},
                                      {"product_id", std::string("501")},
                                      {"title", std::string("Product 501")},
                                      {"quantity_decimal", std::string("2")},
                                      {"unit_amount_decimal", std::string("50")},
                                      {"unit_discount_decimal", std::string("1")},
                                      {"vendor_cost_decimal", std::string("30")},
                                      {"vendor_id", std::string("v1")}});
    // The counterpart to item 11: "Tea" is a real title and stays, although the product is called
    // "Green Tea". The empty image_url counts as no image, so the product's image is used.
    insert("order_item_projections", {{"order_id", std::string("1001")},
                                      {"id", std::string("12")},
                                      {"product_id", std::string("502")},
                                      {"title", std::string("Tea")},
                                      {"quantity_decimal", std::string("1.5")},
                                      {"unit_amount_decimal", std::string("10")},
                                      {"image_url", std::string("")}});
    insert("product_projections", {{"id", std::string("501")},
                                   {"title", std::string("Blue Mug")},
                                   {"image_url", std::string("https://img/501.png")}});
    insert("product_projections", {{"id", std::string("502")},
                                   {"title", std::string("Green Tea")},
                                   {"image_url", std::string("https://img/502.png")}});
    insert("vendor_projections", {{"id", std::string("v1")}, {"name", std::string("Acme")}});
    // A bill is tied to the order directly by order_id, unlike the return below, which names only
    // an item.
    insert("bill_projections", {{"id", std::string("b1")},
                                {"order_id", std::string("1001")},
                                {"bill_type", std::string("invoice")},
                                {"status", std::string("paid")},
                                {"has_payment", std::int64_t{1}},
                                {"has_issued_order", std::int64_t{0}},
                                {"remote_created_at", std::string("2024-05-02T09:05:00.000Z")}});
    // The return reaches order 1001 through item 11. Its three media flags are folded into one
    // hasEvidence, which the single has_video = 1 is enough to make true.
    insert("basket_item_return_projections", {{"id", std::string("r1")},
                                              {"item_id", std::string("11")},
                                              {"state", std::string("requested")},
                                              {"has_image", std::int64_t{0}},
                                              {"has_video", std::int64_t{1}},
                                              {"has_voice", std::int64_t{0}},
                                              {"remote_created_at", std::string("2024-05-03T00:00:00.000Z")}});
    insert("transportation_projections",
           {{"id", std::string("t1")}, {"title", std::string("Express")}, {"transportation_type", std::string("Car")}});
    // Two transport orders for one basket, of which the answer holds a single delivery. The
    // expected one is to1, which is both the later one and the one not canceled.
    for (const auto& [id, status, stamp] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"to0", "CANCELED", "2024-05-02T10:30:00.000Z"}, {"to1", "PENDING", "2024-05-02T11:00:00.000Z"}}) {
      insert("transportation_order_projections", {{"id", id},
                                                  {"basket_id", std::string("1001")},
                                                  {"transportation_id", std::string("t1")},
                                                  {"status", status},
                                                  {"scheduled_at", std::string("2024-05-03T08:00:00.000Z")},
                                                  {"amount_decimal", std::string("7.5")},
                                                  {"distance_decimal", std::string("12")},
                                                  {"currency", std::string("USD")},
                                                  {"remote_updated_at", stamp}});
    }
    // Equal to the stamp of order 1001, so its items are complete. Order 1002 is stamped
    // 2024-05-05, later than the watermark, so its items are not.
    items_watermark(kStamp);

    // Placed one day before order 1001, so it comes second in the newest-first answer. Its
    // item_count of 3 is answered although it has no item rows, so the count comes from the order
    // and not from counting items.
    order("1002", {{"amount_decimal", std::string("100")},
                   {"item_count", std::int64_t{3}},
                   {"placed_at", std::string("2024-05-01T09:00:00.000Z")},
                   {"remote_updated_at", std::string("2024-05-05T00:00:00.000Z")}});
  }
};

// Compared as text, so the order of the members and the form of each number are part of the
// contract. The chat message keeps the time exactly as sealed, "09:30:00Z", while chatLastAt shows
// the stored column with its milliseconds.
constexpr std::string_view kGoldenFull =
    R"({"id":"1001","reference":"#1001","orderType":"physical","status":"paid","paymentStatus":"paid",)"
    R"("fulfillmentStatus":"preparing","customerId":"c1","userId":"78","customerName":"Jane Doe",)"
    R"("customerEmail":"jane@example.com","customerPhone":"+1 555 0100","customerIdentityMasked":false,)"
    R"("amount":120.5,"amountDecimal":"120.5","discount":5.0,"deliveryPrice":10.0,"tax":2.25,)"
    R"("taxShipping":0.0,"taxIncluded":true,"customerWalletPaid":1.5,"giftCardPaid":null,)"
    R"("customerPayment":119.0,"quorvaneFee":3.5,"settlementComplete":true,"currency":"USD",)"
    R"("channel":"web","stack":0,"subscriptionId":null,"rejectReason":null,"rejectedAt":null,)"
    R"("withdrawn":false,"withdrawnAt":null,"deliveredAt":null,"destination":"Ontario > Toronto",)"
    R"("destinationCountry":"CA","isPickup":false,"itemCount":2,"paymentRail":"stripe",)"
    R"("discountCodeId":"d1","discountCodeName":"Spring","couponId":"cp1","couponName":"Welcome",)"
    R"("lotteryId":"l1","lotteryName":"Wheel","affiliateId":"af1","campaignLinkId":"cl1",)"
    R"("clubLevel":"gold","chatMessageCount":1,"chatAwaitingReply":true,)"
    R"("chatLastAt":"2024-05-02T09:30:00.000Z","chatMessages":[{"body":"Where is it?",)"
    R"("author":"Jane","at":"2024-05-02T09:30:00Z","fromMerchant":false}],)"
    R"("placedAt":"2024-05-02T09:00:00.000Z","remoteUpdatedAt":"2024-05-02T10:00:00.000Z",)"
    R"("lastSyncedAt":"2024-06-01 00:00:00","itemsComplete":true,)"
    R"("items":[{"id":"11","productId":"501","title":"Blue Mug","quantity":2.0,"unitAmount":50.0,)"
    R"("imageUrl":"https://img/501.png","offerAmount":null,"unitDiscount":1.0,"crossDiscount":null,)"
    R"("vendorCost":30.0,"vendorId":"v1","vendorName":"Acme"},)"
    R"({"id":"12","productId":"502","title":"Tea","quantity":1.5,"unitAmount":10.0,)"
    R"("imageUrl":"https://img/502.png","offerAmount":null,"unitDiscount":null,"crossDiscount":null,)"
    R"("vendorCost":null,"vendorId":null,"vendorName":null}],)"
    R"("bills":[{"id":"b1","billType":"invoice","status":"paid","hasPayment":true,)"
    R"("hasIssuedOrder":false,"createdAt":"2024-05-02T09:05:00.000Z"}],)"
    R"("returns":[{"id":"r1","itemId":"11","itemTitle":"Product 501","state":"requested",)"
    R"("hasEvidence":true,"createdAt":"2024-05-03T00:00:00.000Z"}],)"
    R"("delivery":{"id":"to1","status":"PENDING","method":"Express","methodType":"Car",)"
    R"("scheduledAt":"2024-05-03T08:00:00.000Z","sentAt":null,"deliveredAt":null,"returnedAt":null,)"
    R"("paidAt":null,"amountDecimal":"7.5","distanceDecimal":"12","currency":"USD"},)"
    R"("card":{"brand":"visa","tail":"**** 4242","country":"CA","bank":"Maple","network":"visa",)"
    R"("blockchain":false,"method":"card"}})";

// Shows what absence looks like for each member. Most are null, but lists are empty arrays,
// chatMessageCount is 0, and withdrawn and chatAwaitingReply are false. customerIdentityMasked is
// false too, because there is no mask to show.
constexpr std::string_view kGoldenBare =
    R"({"id":"1002","reference":null,"orderType":null,"status":null,"paymentStatus":null,)"
    R"("fulfillmentStatus":null,"customerId":null,"userId":null,"customerName":null,)"
    R"("customerEmail":null,"customerPhone":null,"customerIdentityMasked":false,"amount":100.0,)"
    R"("amountDecimal":"100","discount":null,"deliveryPrice":null,"tax":null,"taxShipping":null,)"
    R"("taxIncluded":null,"customerWalletPaid":null,"giftCardPaid":null,"customerPayment":null,)"
    R"("quorvaneFee":null,"settlementComplete":null,"currency":null,"channel":null,"stack":null,)"
    R"("subscriptionId":null,"rejectReason":null,"rejectedAt":null,"withdrawn":false,)"
    R"("withdrawnAt":null,"deliveredAt":null,"destination":null,"destinationCountry":null,)"
    R"("isPickup":null,"itemCount":3,"paymentRail":null,"discountCodeId":null,)"
    R"("discountCodeName":null,"couponId":null,"couponName":null,"lotteryId":null,)"
    R"("lotteryName":null,"affiliateId":null,"campaignLinkId":null,"clubLevel":null,)"
    R"("chatMessageCount":0,"chatAwaitingReply":false,"chatLastAt":null,"chatMessages":[],)"
    R"("placedAt":"2024-05-01T09:00:00.000Z","remoteUpdatedAt":"2024-05-05T00:00:00.000Z",)"
    R"("lastSyncedAt":"2024-06-01 00:00:00","itemsComplete":false,"items":[],"bills":[],)"
    R"("returns":[],"delivery":null,"card":null})";

// The envelope around the orders is checked as well: with no limit or offset given, the answer
// reports 100 and 0, and total is the number of matching orders.
TEST_F(OrderListCommandTest, AnswersEveryMemberOfAFullAndABareOrder) {
  seed_golden_shop();
  const std::string expected = R"({"accountId":"4242","shopId":"77","total":2,"limit":100,"offset":0,"items":[)" +
                               std::string(kGoldenFull) + "," + std::string(kGoldenBare) + "]}";
  EXPECT_EQ(list(), expected);
}

// Three different reasons for not opening the sealed parts must give the same answer, and none of
// them may fail the read. The message count stays at 1 because it is a plain column, while the
// messages themselves live only in the sealed payload.
TEST_F(OrderListCommandTest, MirrorOffOrAnotherKeyShowsTheMasksAndNoChat) {
  seed_golden_shop();
  // Uses EXPECT and an early return because a gtest ASSERT can't be used in a lambda that returns
  // a value, and front() on an empty list would be undefined. The last field is taken from the
  // bare order, which must stay unmasked in every state.
  const auto masked = [this] {
    const auto all = items(list());
    EXPECT_EQ(all.size(), 2u);
    if (all.empty()) return std::string();
    const json::Value& o = all.front();
    return text_at(o, {"customerName"}) + "|" + text_at(o, {"customerEmail"}) + "|" +
           text_at(o, {"customerPhone"}) + "|" + text_at(o, {"userId"}) + "|" +
           text_at(o, {"customerIdentityMasked"}) + "|" + text_at(o, {"chatMessages"}) + "|" +
           text_at(o, {"chatMessageCount"}) + "|" + text_at(all.back(), {"customerIdentityMasked"});
  };
  // The key still exists at this point, so the switch alone is enough to withhold the opened
  // values.
  set_mirror(false);
  EXPECT_EQ(masked(), "J*** D**|j***@e***.com|null|null|true|[]|1|false");

  // The mirror on, but the key the envelopes were sealed with is gone.
  set_mirror(true);
  // Deleting and creating the key again leaves a usable key that did not seal the stored
  // envelopes. This has to come before the case without any key, which deletes the new one.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, account_));
  ASSERT_TRUE(storage::create_payload_key(*keyring_, account_));
  EXPECT_EQ(masked(), "J*** D**|j***@e***.com|null|null|true|[]|1|false");

  // No key at all.
  ASSERT_TRUE(storage::delete_payload_key(*keyring_, account_));
  EXPECT_EQ(masked(), "J*** D**|j***@e***.com|null|null|true|[]|1|false");
}

// Each case stores one order with its customer and answers what the buyer
// members become.
struct IdentityCase {
  // Printed through SCOPED_TRACE, so a failing row of the table can be recognised.
  std::string name;
  std::optional<std::string> identity;  // sealed for c7 unless sealed_for says otherwise
  // The customer row is c7 in every case. Another value here seals the envelope for a different
  // record, which must keep it from opening on c7.
  std::string sealed_for = "c7";
  // Written only to the version column beside the envelope; the sealing itself doesn't receive it.
  // A value of 2 therefore tests the column and not a differently sealed envelope.
  std::int64_t key_version = 1;
  // Carries the guest e-mail and the chat, which belong to the order and not to the customer. When
  // absent, the order gets neither a payload nor a key version.
  std::optional<std::string> order_part;  // sealed for the order
  // The plain user_id column of the order. When it is set, it wins over the user id inside the
  // identity.
  std::optional<std::string> projection_user_id;
  std::optional<std::string> name_mask = "N***";
  // When false, the order has no customer_id. The customer row is still inserted, so a guest order
  // also proves that an unrelated customer isn't picked up.
  bool with_customer = true;
  // Absent members read as the word null. The part after the last bar is empty when no chat
  // message is answered.
  std::string expected;  // name|email|phone|userId|masked|chat authors
};

// The masked flag is true as soon as one answered value is still a mask, even if others were
// opened. In the array case the name opens as Ann but the e-mail stays e***@x.com, so the flag is
// true. A missing phone has no mask and doesn't raise it.
TEST_F(OrderListCommandTest, OpensTheBuyerIdentityAndTheGuestPartByTheirRules) {
  // The array form is read by position: user id, name, e-mail, phone. Broken structure, such as a
  // repeated member, a wrong type or three elements, discards the whole identity. A bad user id
  // drops only itself: 18446744073709551616 is 2 to the power of 64, one more than an unsigned
  // 64-bit number holds, and the e-mail beside it is still used.
  const std::vector<IdentityCase> cases = {
      {.name = "identity with everything wins over the guest part",
       .identity = R"({"user_id":"78","name":"Ann","email":"ann@x.com","phone":"555"})",
       .order_part = R"({"guest_email":"guest@x.com"})",
       .expected = "Ann|ann@x.com|555|78|false|"},
      {.name = "identity without e-mail takes the guest e-mail",
       .identity = R"({"name":"Ann"})",
       .order_part = R"({"guest_email":"  guest@x.com  "})",
       .expected = "Ann|guest@x.com|null|null|false|"},
      {.name = "array form",
       .identity = R"(["0078", "Ann", null, "555"])",
       .expected = "Ann|e***@x.com|555|78|true|"},
      {.name = "the projection's user id stays",
       .identity = R"({"user_id":"78","name":"Ann","email":"a@x"})",
       .projection_user_id = "77",
       .expected = "Ann|a@x|null|77|false|"},
      {.name = "user id 0 is dropped",
       .identity = R"({"user_id":"0","name":"Ann","email":"a@x"})",
       .expected = "Ann|a@x|null|null|false|"},
      {.name = "user id 7a is dropped",
       .identity = R"({"user_id":"7a","name":"Ann","email":"a@x"})",
       .expected = "Ann|a@x|null|null|false|"},
      {.name = "user id beyond 64 bits is dropped",
       .identity = R"({"user_id":"18446744073709551616","email":"a@x"})",
       .expected = "N***|a@x|null|null|true|"},
      {.name = "key version 2 leaves the masks",
       .identity = R"({"name":"Ann","email":"a@x"})",
       .key_version = 2,
       .expected = "N***|e***@x.com|null|null|true|"},
      {.name = "sealed for another customer leaves the masks",
       .identity = R"({"name":"Ann","email":"a@x"})",
       .sealed_for = "c8",
       .expected = "N***|e***@x.com|null|null|true|"},
      {.name = "a repeated member leaves the masks",
       .identity = R"({"name":"Ann","name":"Bob"})",
       .expected = "N***|e***@x.com|null|null|true|"},
      {.name = "a member of another type leaves the masks",
       .identity = R"({"name":7})",
       .expected = "N***|e***@x.com|null|null|true|"},
      {.name = "three array elements leave the masks",
       .identity = R"(["1","Ann",null])",
       .expected = "N***|e***@x.com|null|null|true|"},
      {.name = "an opened identity of blanks keeps the masks",
       .identity = R"({"name":"   ","email":null})",
       .expected = "N***|e***@x.com|null|null|true|"},
      {.name = "guest order: a guest e-mail of spaces keeps the mask",
       .order_part = R"({"guest_email":"   "})",
       .with_customer = false,
       .expected = "null|g***@x.com|null|null|true|"},
      {.name = "guest order with its e-mail and a chat",
       .order_part = R"({"chat":[{"body":"hi","officer":true},{"body":"yo","user_name":"Bo"}],)"
                     R"("guest_email":" g@x.com "})",
       .with_customer = false,
       .expected = "null|g@x.com|null|null|false|null+Bo"},
      {.name = "a message without body fails the chat but not the guest e-mail",
       .order_part = R"({"chat":[{"user_name":"Bo"}],"guest_email":"g@x.com"})",
       .with_customer = false,
       .expected = "null|g@x.com|null|null|false|"},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses order 9 and customer c7 again, so the rows of the previous case have to go
    // first.
    qv::test::exec_ok(db(), "DELETE FROM order_projections_v2; DELETE FROM customer_projections");
    // Every order carries a guest mask, yet the cases with a customer expect e***@x.com. The
    // customer's mask therefore comes before the order's, and g***@x.com shows only on guest
    // orders.
    Columns columns{{"amount_decimal", std::string("1")}, {"guest_email_masked", std::string("g***@x.com")}};
    if (c.with_customer) columns.emplace_back("customer_id", std::string("c7"));
    if (c.projection_user_id) columns.emplace_back("user_id", *c.projection_user_id);
    if (c.order_part) {
      // Sealed for order 9, the id the order is stored under, so the order part can open in each
      // case that has one, whatever happens to the customer's identity.
      columns.emplace_back("secure_payload", seal("baskets", "9", *c.order_part));
      columns.emplace_back("secure_key_version", std::int64_t{1});
    }
    order("9", columns);
    Columns customer{{"id", std::string("c7")}, {"source", std::string("customer")},
                     {"email_masked", std::string("e***@x.com")}};
    // An absent mask is stored as NULL, not as empty text.
    customer.emplace_back("name_masked", c.name_mask ? SqlValue(*c.name_mask) : Null());
    if (c.identity) {
      // The row belongs to c7 while the envelope is sealed for sealed_for; the two differ only in
      // the case that expects the masks to stay.
      customer.emplace_back("buyer_identity_secure_payload", seal("customer-buyer-identity", c.sealed_for, *c.identity));
      customer.emplace_back("buyer_identity_secure_key_version", c.key_version);
    }
    insert("customer_projections", customer);
    // The order has no status, and the default filter lets such orders through, so exactly one is
    // expected.
    const auto all = items(list());
    ASSERT_EQ(all.size(), 1u);
    const json::Value& o = all.front();
    // Authors are joined with a plus sign. A message without user_name adds "null", so an
    // officer's message followed by Bo's gives "null+Bo".
    std::string authors;
    for (const json::Value& m : o.find("chatMessages")->as_array()) {
      authors += (authors.empty() ? "" : "+") + text_at(m, {"author"});
      // fromMerchant follows the officer member: "hi" was sealed with officer true, and "yo" has
      // no such member, which reads as false. Cases without these two bodies skip both checks.
      if (text_at(m, {"body"}) == "hi") EXPECT_EQ(text_at(m, {"fromMerchant"}), "true");
      if (text_at(m, {"body"}) == "yo") EXPECT_EQ(text_at(m, {"fromMerchant"}), "false");
    }
    EXPECT_EQ(text_at(o, {"customerName"}) + "|" + text_at(o, {"customerEmail"}) + "|" +
                  text_at(o, {"customerPhone"}) + "|" + text_at(o, {"userId"}) + "|" +
                  text_at(o, {"customerIdentityMasked"}) + "|" + authors,
              c.expected);
  }
}

// A merchant's change is laid over the stored order until the mirror holds a later stamp for it.
// The test follows one order through recording, merging, clearing and expiry, so its steps depend
// on each other.
TEST_F(OrderListCommandTest, APendingChangeShowsUntilTheMirrorMovesPastIt) {
  seed_golden_shop();
  // Recorded the way the API client records a successful order operation.
  const auto record = [this](sync::OrderLocalWrite change) {
    // An ASSERT in this lambda only leaves the lambda. The test goes on after a failed write, and
    // the comparisons below would then fail as well.
    ASSERT_TRUE(sync::record_order_local_write(*auth_, shared_, location_, account_, shop_, "1001", change));
  };
  record({.delivery_state = "SentOrder"});
  // The second write must add to the first and not replace it: the delivery state recorded before
  // is still expected as "shipped" afterwards.
  record({.status = "Payed", .reject_reason = "ShopOwnerFault"});
  // paymentStatus is included to show that a pending status of "Payed" changes status alone; the
  // payment status comes from the projection throughout.
  const auto fields = [this] {
    const auto all = items(list());
    return all.empty() ? std::string()
                       : text_at(all.front(), {"status"}) + "|" + text_at(all.front(), {"fulfillmentStatus"}) +
                             "|" + text_at(all.front(), {"rejectReason"}) + "|" +
                             text_at(all.front(), {"paymentStatus"});
  };
  EXPECT_EQ(fields(), "paid|shipped|shop-owner-fault|paid");
  // Empty text means the reason is cleared, while a member left out means no change. The earlier
  // "shop-owner-fault" therefore turns into null, and the status and delivery state stay as they
  // were.
  record({.reject_reason = ""});
  EXPECT_EQ(fields(), "paid|shipped|null|paid");

  // The same stamp written again still lets it apply; a later one ends it.
  qv::test::run_sql(db(), "UPDATE order_projections_v2 SET remote_updated_at = ?1 WHERE id = '1001'",
                    std::string(kStamp));
  EXPECT_EQ(fields(), "paid|shipped|null|paid");
  // The new stamp is one second later than the one the change was based on, so all pending members
  // stop applying together. The reason is null because the projection never had one.
  qv::test::run_sql(db(), "UPDATE order_projections_v2 SET remote_updated_at = '2024-05-02T10:00:01.000Z',"
                          " status = 'canceled', fulfillment_status = 'check-queue' WHERE id = '1001'");
  EXPECT_EQ(fields(), "canceled|check-queue|null|paid");
}

// One row pairs a projection stamp with a pending change; the stamps decide whether the change
// applies and the remaining members say what it would change.
struct PendingCase {
  std::optional<std::string> projection_stamp;
  // The stamp the projection had when the change was made. It is compared with projection_stamp to
  // decide whether the mirror has moved on since.
  std::optional<std::string> based_on;
  std::optional<std::string> delivery_state;
  std::optional<std::string> status;
  // Not set means the reason is left alone, and empty text means it is removed.
  std::optional<std::string> reject_reason;
  std::string expected;  // status|fulfillmentStatus|rejectReason
};

// A change applies when its base stamp is equal to or later than the projection's, or when both
// are missing. If only one of them is missing, it does not apply.
TEST_F(OrderListCommandTest, PendingChangesFollowTheStampContractAndTheProjectionForms) {
  const std::string t0 = "2024-05-01T10:00:00.000Z";
  const std::string t1 = "2024-05-01T10:00:01.000Z";
  // With the projection at t0 and the change based on t1, "ToCustomer" shows as "delivered". With
  // the stamps swapped, all three pending members are ignored. Values without a known form, such
  // as "OnHold" and "SomethingNew", are shown exactly as written.
  const std::vector<PendingCase> cases = {
      {t0, t0, "SentOrder", std::nullopt, std::nullopt, "open|shipped|lack-of-inventory"},
      {t0, t1, "ToCustomer", std::nullopt, std::nullopt, "open|delivered|lack-of-inventory"},
      {t1, t0, "SentOrder", "Payed", "", "open|check-queue|lack-of-inventory"},
      {std::nullopt, std::nullopt, "OrderConfirm", std::nullopt, std::nullopt,
       "open|order-confirmed|lack-of-inventory"},
      {t0, std::nullopt, "SentOrder", std::nullopt, std::nullopt, "open|check-queue|lack-of-inventory"},
      {std::nullopt, t0, "SentOrder", std::nullopt, std::nullopt, "open|check-queue|lack-of-inventory"},
      {t0, t0, std::nullopt, "Payed", std::nullopt, "paid|check-queue|lack-of-inventory"},
      {t0, t0, std::nullopt, "CANCELLED", std::nullopt, "canceled|check-queue|lack-of-inventory"},
      {t0, t0, std::nullopt, "OnHold", "SomethingNew", "OnHold|check-queue|SomethingNew"},
      {t0, t0, std::nullopt, std::nullopt, "PricingFault", "open|check-queue|pricing-fault"},
      {t0, t0, std::nullopt, std::nullopt, "", "open|check-queue|null"},
  };
  for (const PendingCase& c : cases) {
    SCOPED_TRACE(c.expected + " " + c.projection_stamp.value_or("-") + " " + c.based_on.value_or("-"));
    qv::test::exec_ok(db(), "DELETE FROM order_projections_v2; DELETE FROM order_local_writes");
    // All three columns hold a value, so each expected result tells a pending value from a stored
    // one. Without a stored reason, clearing it with empty text would look the same as leaving it
    // alone.
    order("5", {{"status", std::string("open")},
                {"fulfillment_status", std::string("check-queue")},
                {"reject_reason", std::string("lack-of-inventory")},
                {"remote_updated_at", c.projection_stamp ? SqlValue(*c.projection_stamp) : Null()}});
    // Keeps the difference between not set, stored as NULL, and empty text, stored as it is; the
    // clearing case depends on it.
    const auto opt = [](const std::optional<std::string>& v) { return v ? SqlValue(*v) : Null(); };
    insert("order_local_writes", {{"order_id", std::string("5")},
                                  {"based_on_remote_updated_at", opt(c.based_on)},
                                  {"delivery_state", opt(c.delivery_state)},
                                  {"status", opt(c.status)},
                                  {"reject_reason", opt(c.reject_reason)}});
    // The stored status is "open", which the default filter leaves out, so the third argument asks
    // for those orders too.
    const auto all = items(list(std::nullopt, std::nullopt, true));
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(text_at(all[0], {"status"}) + "|" + text_at(all[0], {"fulfillmentStatus"}) + "|" +
                  text_at(all[0], {"rejectReason"}),
              c.expected);
  }
  // The filter uses the projection's status, not the pending one.
  EXPECT_EQ(ids(list()), " of 0");
}

// The pending forms are the forms the order normalizer stores for the same
// wire values.
TEST(OrderListForms, PendingValuesTakeTheNormalizersStoredForms) {
  // Runs one wire value through the real normalizer and returns what it would store, so the
  // comparison below has no second list of expected forms to keep up to date. If normalizing fails
  // it records the failure and returns empty text, because a gtest ASSERT can't be used where a
  // value is returned.
  const auto stored = [](std::string_view member, std::string_view value) -> std::string {
    std::string record = R"({"id":1,"shop_id":"42","status":"open","type":"physical","price":"1","currency":"usd",)"
                         R"("created_at":"2024-05-01T09:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";
    auto parsed = json::parse(record);
    EXPECT_TRUE(parsed);
    json::Object object = parsed->as_object();
    // The record holds just enough to be accepted. Only the member under test changes, so a
    // difference in the result comes from that value.
    object.set(std::string(member), json::Value(std::string(value)));
    ProjectionRejectionTally tally;
    auto order = normalize_order_record(json::Value(std::move(object)), "42", tally);
    EXPECT_TRUE(order) << member << "=" << value;
    if (!order) return "";
    // The wire names differ from the stored ones: delivery_state is stored as fulfillment_status,
    // and the wire member "reject", which takes the last line, as reject_reason.
    if (member == "status") return order->status.value_or("");
    if (member == "delivery_state") return order->fulfillment_status.value_or("");
    return order->reject_reason.value_or("");
  };
  // Includes several spellings of the same state, such as "Payed" and "paid" or "canceled" and
  // "Cancelled", since both sides must bring them to the same form.
  for (const std::string_view v : {"open", "Reserved", "Payed", "paid", "canceled", "Cancelled", "COD"}) {
    EXPECT_EQ(pending_status_form(v), stored("status", v)) << v;
  }
  for (const std::string_view v : {"CheckQueue", "OrderConfirm", "PreparingOrder", "SentOrder", "ToCustomer"}) {
    EXPECT_EQ(pending_delivery_form(v), stored("delivery_state", v)) << v;
  }
  for (const std::string_view v : {"CantAcceptCOD", "PaymentReturned", "PaymentFraud", "LocationOutOfService",
                                   "UserNotResponding", "ShopOwnerFault", "LackOfInventory", "LegalRestriction",
                                   "PricingFault", "SystemFault"}) {
    EXPECT_EQ(pending_reject_form(v), stored("reject", v)) << v;
  }
}

// The order is newest placed_at first, undated orders last, and equal dates by id compared as
// text. "10" therefore comes before "9", although the number is larger.
TEST_F(OrderListCommandTest, FiltersOrdersAndBoundsThePage) {
  // Open, so it is left out unless open orders are asked for; it is the one order that separates
  // the first two expectations.
  order("9", {{"status", std::string("open")}, {"placed_at", std::string("2024-05-01T00:00:00.000Z")}});
  order("10", {{"placed_at", std::string("2024-05-01T00:00:00.000Z")}});  // status NULL stays
  order("11", {{"status", std::string("paid")}});                           // undated: last
  order("12", {{"status", std::string("paid")}, {"placed_at", std::string("2024-05-03T00:00:00.000Z")}});
  // Has the latest placed_at of all, so it would come first if deleted orders were listed. It
  // appears in neither result nor in the totals.
  order("13", {{"status", std::string("paid")}, {"deleted_at", std::string("2024-05-04T00:00:00.000Z")},
               {"placed_at", std::string("2024-05-09T00:00:00.000Z")}});
  order("14", {{"status", std::string("paid")}});  // undated too: by id text, "11" < "14"
  EXPECT_EQ(ids(list()), "12,10,11,14 of 4");
  EXPECT_EQ(ids(list(std::nullopt, std::nullopt, true)), "12,10,9,11,14 of 5");
  // From the full sequence 12, 10, 9, 11, 14, skipping one and taking two gives 10 and 9. The
  // total stays 5 because it counts all matches, not the page.
  EXPECT_EQ(ids(list(2, 1, true)), "10,9 of 5");
  // 200 is the largest limit accepted. An offset beyond the end is no error: the page is empty and
  // the total is still reported.
  EXPECT_EQ(ids(list(200, 99)), " of 4");
  EXPECT_EQ(text_at(qv::test::parsed(list(std::nullopt, 7)), {"limit"}), "100");
  // A limit out of range is refused and not moved to the nearest allowed value, on either side of
  // 1 to 200.
  EXPECT_EQ(list(0), "error:sync_invalid_request");
  EXPECT_EQ(list(201), "error:sync_invalid_request");
}

TEST_F(OrderListCommandTest, RefusesTheWrongAccountShopAndForbiddenResources) {
  // With an order present, an empty answer can't be mistaken for a refusal.
  order("1");
  EXPECT_EQ(list(std::nullopt, std::nullopt, false, "5151"), "error:sync_authentication_changed");
  // A shop id of the wrong form and a well-formed one that isn't available, as in the next check,
  // give different errors, so callers can tell them apart.
  EXPECT_EQ(list(std::nullopt, std::nullopt, false, "4242", "x y"), "error:sync_invalid_shop");
  EXPECT_EQ(list(std::nullopt, std::nullopt, false, "4242", "78"), "error:sync_shop_not_available");
  // The forbidden mark sits on the basket-items checkpoint, not on the orders, and still refuses
  // the whole list instead of answering orders without items.
  insert("sync_checkpoints", {{"resource", std::string("basket-items")},
                              {"error_code", std::string(storage::forbidden_checkpoint_mark())}});
  EXPECT_EQ(list(), "error:sync_forbidden");
}

// Three orders without a placing date come back in id order, so row 0 is order 1 and so on. Each
// one combines several rules to keep the data small.
TEST_F(OrderListCommandTest, SettlementCardDestinationAndItemsComplete) {
  items_watermark("2024-05-02T00:00:00.000Z");
  // State and city are the same, so the destination is "Berlin" once and not "Berlin > Berlin".
  // The stamp equals the watermark, which still counts as complete.
  order("1", {{"currency", std::string("USD")},
              {"destination_state", std::string("Berlin")},
              {"destination_city", std::string("Berlin")},
              {"remote_updated_at", std::string("2024-05-02T00:00:00.000Z")}});
  // The wallet amount is in EUR while the order is in USD, so it is answered as null. That also
  // turns settlementComplete to false although 1 is stored, since one of the amounts can't be
  // shown. The fee in USD is not affected.
  insert("order_detail_snapshots", {{"order_id", std::string("1")},
                                    {"customer_wallet_paid_decimal", std::string("2")},
                                    {"customer_wallet_currency", std::string("EUR")},
                                    {"quorvane_fee_decimal", std::string("1.25")},
                                    {"quorvane_fee_currency", std::string("USD")},
                                    {"settlement_complete", std::int64_t{1}},
                                    {"card_blockchain", std::int64_t{0}}});
  // A negative item count is answered as 0 and doesn't fail the read. With only a city stored, the
  // destination is the city without a separator.
  order("2", {{"destination_city", std::string("Toronto")}, {"item_count", std::int64_t{-3}}});
  // Without an order currency there is nothing for the fee's USD to match, so the fee is withheld.
  // The tail alone is enough for a card to be answered, and its missing blockchain flag reads as
  // false.
  insert("order_detail_snapshots", {{"order_id", std::string("2")},
                                    {"quorvane_fee_decimal", std::string("1")},
                                    {"quorvane_fee_currency", std::string("USD")},  // the order has no currency
                                    {"settlement_complete", std::int64_t{0}},
                                    {"card_blockchain", Null()},
                                    {"card_tail", std::string("**** 1")}});
  // One millisecond after the watermark, which is enough for its items to count as incomplete. It
  // has no snapshot, so settlementComplete and card are null, not false or an object of nulls.
  order("3", {{"remote_updated_at", std::string("2024-05-02T00:00:00.001Z")}});
  const auto all = items(list());
  ASSERT_EQ(all.size(), 3u);
  const auto row = [&](std::size_t i) {
    const json::Value& o = all[i];
    return text_at(o, {"customerWalletPaid"}) + "|" + text_at(o, {"quorvaneFee"}) + "|" +
           text_at(o, {"settlementComplete"}) + "|" + text_at(o, {"card"}) + "|" + text_at(o, {"destination"}) +
           "|" + text_at(o, {"itemCount"}) + "|" + text_at(o, {"itemsComplete"});
  };
  // The stored blockchain flag of 0 is the only card value here, and it still produces a card.
  // text_at prints the members in alphabetical order, so this text differs from the member order
  // of the real answer.
  EXPECT_EQ(row(0), "null|1.25|false|"
                    R"({"bank":null,"blockchain":false,"brand":null,"country":null,"method":null,"network":null,"tail":null})"
                    "|Berlin|0|true");
  EXPECT_EQ(row(1), "null|null|false|"
                    R"({"bank":null,"blockchain":false,"brand":null,"country":null,"method":null,"network":null,"tail":"**** 1"})"
                    "|Toronto|0|true");
  EXPECT_EQ(row(2), "null|null|null|null|null|0|false");

  // Without a successful checkpoint nothing is complete.
  qv::test::exec_ok(db(), "UPDATE sync_checkpoints SET last_success_at = NULL");
  // The watermark itself is unchanged, so orders 1 and 2, complete a moment ago, show that a
  // missing success time is enough to turn the flag off.
  for (const json::Value& o : items(list())) EXPECT_EQ(text_at(o, {"itemsComplete"}), "false");
}

TEST_F(OrderListCommandTest, ADeletedCustomerOrIncentiveReadsAsMissing) {
  // With the mirror off, only stored columns and masks are involved, so the result depends on the
  // deletion marks alone.
  set_mirror(false);
  // The guest mask is there to be fallen back to: once the customer counts as missing, the order's
  // own g***@x.com is answered in place of the customer's mask, and the name becomes null.
  order("1", {{"customer_id", std::string("c1")},
              {"guest_email_masked", std::string("g***@x.com")},
              {"coupon_id", std::string("cp1")}});
  insert("customer_projections", {{"id", std::string("c1")},
                                  {"source", std::string("customer")},
                                  {"name_masked", std::string("N***")},
                                  {"email_masked", std::string("e***@x.com")},
                                  {"deleted_at", std::string("2024-05-01T00:00:00.000Z")}});
  // The order keeps its reference, so couponId is still "cp1"; only the title looked up through it
  // is gone.
  insert("coupon_projections", {{"id", std::string("cp1")},
                                {"title", std::string("Gone")},
                                {"deleted_at", std::string("2024-05-01T00:00:00.000Z")}});
  const auto all = items(list());
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(text_at(all[0], {"customerName"}) + "|" + text_at(all[0], {"customerEmail"}) + "|" +
                text_at(all[0], {"couponId"}) + "|" + text_at(all[0], {"couponName"}),
            "null|g***@x.com|cp1|null");
}

struct BreachCase {
  std::string table;
  std::string column;
  // Carries its own type, so a case can put text or raw bytes in a column that is read as
  // something else.
  SqlValue value;
};

// One broken value must fail the list with an error. Skipping the row or answering null would make
// damaged data look like a short or empty result.
TEST_F(OrderListCommandTest, AColumnBreakingItsRuleFailsTheWholeRead) {
  // The decimal cases mark out the accepted form: no sign, no exponent, no leading zero as in
  // "01", and no trailing point as in "1.". The gift card case breaks a pair instead, as a
  // currency is stored without its amount.
  const std::vector<BreachCase> cases = {
      {"order_projections_v2", "discount_decimal", std::string("-5")},
      {"order_projections_v2", "tax_decimal", std::string("1e3")},
      {"order_projections_v2", "amount_decimal", std::string("01")},
      {"order_projections_v2", "status", storage::Bytes{1, 2}},
      {"order_projections_v2", "stack", std::string("one")},
      {"order_projections_v2", "item_count", std::string("three")},
      {"order_projections_v2", "tax_included", std::string("yes")},
      {"order_projections_v2", "secure_payload", std::string("text")},
      {"order_projections_v2", "last_synced_at", storage::Bytes{1}},
      {"order_detail_snapshots", "gift_card_currency", std::string("USD")},  // amount missing
      {"order_item_projections", "quantity_decimal", std::string("-1")},
      {"order_item_projections", "unit_amount_decimal", std::string("1.")},
      {"bill_projections", "has_payment", std::string("yes")},
      {"transportation_order_projections", "currency", storage::Bytes{1}},
  };
  for (const BreachCase& c : cases) {
    SCOPED_TRACE(c.table + "." + c.column);
    // All five tables are emptied because a broken row left over from an earlier case would fail
    // the read by itself, and the current case would pass without being tested.
    qv::test::exec_ok(db(),
                      "DELETE FROM order_projections_v2; DELETE FROM order_detail_snapshots;"
                      " DELETE FROM order_item_projections; DELETE FROM bill_projections;"
                      " DELETE FROM transportation_order_projections");
    // The order gets a currency so that the snapshot's USD agrees with it, which leaves the
    // missing amount as the only thing wrong in the gift card case.
    Columns order_columns{{"currency", std::string("USD")}};
    if (c.table == "order_projections_v2") order_columns.emplace_back(c.column, c.value);
    // The version is stored with the payload so that the payload's type, text where bytes are
    // expected, is the only rule broken.
    if (c.column == "secure_payload") order_columns.emplace_back("secure_key_version", std::int64_t{1});
    order("1", order_columns);
    if (c.table == "order_detail_snapshots") {
      insert(c.table, {{"order_id", std::string("1")}, {c.column, c.value}});
    } else if (c.table == "order_item_projections") {
      insert(c.table, {{"order_id", std::string("1")}, {"id", std::string("5")}, {c.column, c.value}});
    } else if (c.table == "bill_projections") {
      insert(c.table, {{"order_id", std::string("1")}, {"id", std::string("5")}, {c.column, c.value}});
    } else if (c.table == "transportation_order_projections") {
      // Transport orders point to their order through basket_id, so the broken row would not be
      // read if order_id were used as in the branches above.
      insert(c.table, {{"basket_id", std::string("1")}, {"id", std::string("5")}, {c.column, c.value}});
    }
    EXPECT_EQ(list(), "error:sync_database_error");
  }
}

// A whole value gets ".0" so that it still reads as a fractional number in the JSON, and other
// values use the fewest digits that give back the same double.
TEST(OrderListNumbers, ShortestRoundTripWithAFractionForWholeValues) {
  EXPECT_EQ(order_number_text(100), "100.0");
  EXPECT_EQ(order_number_text(0), "0.0");
  EXPECT_EQ(order_number_text(1.5), "1.5");
  EXPECT_EQ(order_number_text(0.1), "0.1");
  // All fourteen digits must survive; a fixed precision of six digits, the usual stream default,
  // would cut this amount.
  EXPECT_EQ(order_number_text(123456789012.25), "123456789012.25");
  // Round amounts of large-unit currencies keep the plain form.
  EXPECT_EQ(order_number_text(100000), "100000.0");
  EXPECT_EQ(order_number_text(2500000), "2500000.0");
  // Still written out in full, with the fraction added. At 1e21 in the next check the exponent
  // form takes over, and no ".0" is added to it.
  EXPECT_EQ(order_number_text(1e15), "1000000000000000.0");
  EXPECT_EQ(order_number_text(1e21), "1e21");
  EXPECT_EQ(order_number_text(5e-7), "5e-7");
  // This is the double right next to 0.3, so the check fails if parsing loses the last digit. A
  // refused text would give 0 through value_or and fail as well.
  EXPECT_EQ(parse_money_text("0.30000000000000004").value_or(0), 0.30000000000000004);
  EXPECT_FALSE(parse_money_text(std::string(400, '9')));  // longer than a decimal text may be
  // The exponent form is refused as input although order_number_text can write it, so its output
  // can't always be parsed back by this function.
  EXPECT_FALSE(parse_money_text("1e3"));
  EXPECT_FALSE(parse_money_text(""));
}

}  // namespace
}  // namespace qv::orders::test
