// The order normalizer: what each member of a record becomes, which
// records are refused with which code and tally entry, the sealed part's
// plaintext, and the summary document the raw record stores. The accepted
// fixture's document and hash are compared with what Python's hashlib makes
// of the hand-written expectation in tests/fixtures/order_records.py.

#include "domains/orders/order_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "support/json_reading.h"
#include "support/record_page_checks.h"
#include "sync/wire_fields.h"

namespace qv::orders {
namespace {

using test::edited;
using test::parsed;
using Changes = std::vector<std::pair<std::string, std::optional<json::Value>>>;

// The shop the records are expected to belong to. It is compared with shop_id by number and not by
// spelling, as the scope cases below show.
constexpr std::string_view kShop = "42";

// A small order that is accepted as it stands, with no chat, e-mail, club or item count. Each case
// changes it by a few members, so whatever differs in the result comes from those changes.
const std::string kOrder =
    R"({"id":9001,"shop_id":"42","status":"open","type":"physical","price":"10","currency":"usd",)"
    R"("created_at":"2024-05-01T09:00:00Z","updated_at":"2024-05-01T10:00:00Z"})";

json::Value J(std::string_view text) { return parsed(text); }

// The value of one column as text: "null" for none, JSON texts for the
// rest (strings quoted), "!<code> <field>/<type>/<reason>" for a refusal.
std::string Column(const json::Value& record, std::string_view column) {
  // A fresh tally for each call, so the text of a refusal lists only what this record caused.
  ProjectionRejectionTally tally;
  auto order = normalize_order_record(record, kShop, tally);
  // A refused record has no columns at all, so the answer is the refusal whatever column was asked
  // for. Asking for id with shop_id "43" gives the shop_id scope mismatch, for example.
  if (!order) {
    std::string out = "!" + std::string(sync::sync_error_code_name(order.error()));
    for (const auto& [key, count] : tally) {
      out += " " + std::string(key.field) + "/" + std::string(key.type) + "/" + std::string(key.reason);
    }
    return out;
  }
  // An accepted record must leave no tally entry. This also covers values that are quietly dropped
  // to null, such as an overlong label: they aren't counted as rejections.
  EXPECT_TRUE(tally.empty());
  const auto text = [](const std::optional<std::string>& v) { return v ? "\"" + *v + "\"" : std::string("null"); };
  // The columns named from here on are read from the order itself. The others go through the
  // summary document, so those cases check the normalizer and the document together.
  if (column == "discount_code_id") return text(order->discount_code_id);
  if (column == "coupon_id") return text(order->coupon_id);
  if (column == "lottery_id") return text(order->lottery_id);
  if (column == "affiliate_id") return text(order->affiliate_id);
  if (column == "campaign_link_id") return text(order->campaign_link_id);
  if (column == "club_level") return text(order->club_level);
  if (column == "deleted_at") return text(order->deleted_at);
  // The sealed part is returned as its raw JSON text without added quotes, and "null" stands for
  // an order that has nothing to seal.
  if (column == "sealed") return order->sensitive ? std::string(order->sensitive->text()) : "null";
  // Kept in a local because the value looked up next points into it.
  const json::Value summary = parsed(order_summary_document(*order));
  const json::Value* value = summary.find(column);
  EXPECT_NE(value, nullptr) << column;
  // Canonical writing keeps the JSON type visible: a text comes back with its quotes, while a
  // count or a flag comes back bare, so "0" and 0 stay distinguishable.
  return value ? json::write_canonical(*value) : "<no column>";
}

// changes are applied to kOrder, where a nullopt value removes the member. expected is written in
// the format that Column returns.
struct Case {
  Changes changes;
  std::string column;
  std::string expected;
};

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // Spells out the changes for the failure message, since all the cases of a table share one
    // EXPECT and couldn't be told apart by source line.
    std::string changes;
    for (const auto& [name, value] : c.changes) {
      changes += name + "=" + (value ? json::write_canonical(*value) : "<absent>") + " ";
    }
    EXPECT_EQ(Column(edited(kOrder, c.changes), c.column), c.expected) << changes << "-> " << c.column;
  }
}

// How Column starts a refusal with the invalid response code; a case appends the field, type and
// reason.
const std::string kBad = "!sync_invalid_server_response";

// An empty or absent status is accepted as null, while an unknown word or a number refuses the
// whole record. The tally names the member as it was sent, so a bad order_type is reported under
// type.
TEST(OrderRecord, EnumsMapThroughTheirTablesIgnoringCase) {
  // One status feeds two columns that need not agree: COD gives cod and cash-on-delivery, and
  // payed gives paid in both. Delivery states and reject reasons go from joined words to lower
  // case, either hyphenated, as CheckQueue to check-queue, or renamed, as SentOrder to shipped.
  RunCases({
      {{{"status", J(R"("payed")")}}, "status", R"("paid")"},
      {{{"status", J(R"("payed")")}}, "payment_status", R"("paid")"},
      {{{"status", J(R"("CANCELLED")")}}, "status", R"("canceled")"},
      {{{"status", J(R"("CANCELLED")")}}, "payment_status", R"("canceled")"},
      {{{"status", J(R"("COD")")}}, "status", R"("cod")"},
      {{{"status", J(R"("COD")")}}, "payment_status", R"("cash-on-delivery")"},
      {{{"status", J(R"("reserved")")}}, "payment_status", R"("pending")"},
      {{{"status", J(R"("")")}}, "status", "null"},
      {{{"status", J(R"("")")}}, "payment_status", "null"},
      {{{"status", std::nullopt}}, "payment_status", "null"},
      {{{"status", J(R"("weird")")}}, "status", kBad + " status/string/invalid_enum"},
      {{{"status", J("1")}}, "status", kBad + " status/number/invalid_enum"},
      {{{"type", J(R"("Subscription")")}}, "order_type", R"("subscription")"},
      {{{"type", J(R"("gift")")}}, "order_type", kBad + " type/string/invalid_enum"},
      {{{"delivery_state", J(R"("SentOrder")")}}, "fulfillment_status", R"("shipped")"},
      {{{"delivery_state", J(R"("CheckQueue")")}}, "fulfillment_status", R"("check-queue")"},
      {{{"delivery_state", J(R"("ToCustomer")")}}, "fulfillment_status", R"("delivered")"},
      {{{"reject", J(R"("LackOfInventory")")}}, "reject_reason", R"("lack-of-inventory")"},
      {{{"reject", J(R"("CantAcceptCOD")")}}, "reject_reason", R"("cant-accept-cod")"},
      {{{"reject", J(R"("Other")")}}, "reject_reason", kBad + " reject/string/invalid_enum"},
      {{{"club", J(R"("GOLD")")}}, "club_level", R"("gold")"},
      {{{"club", J(R"("tin")")}}, "club_level", kBad + " club/string/invalid_enum"},
  });
}

// A label never refuses the order here: a number, a control character, blanks or excess length all
// lead to null. The limit is 64 characters, so 64 are kept and 65 are dropped whole rather than
// cut.
TEST(OrderRecord, ReferenceIsTheTrimmedLabelOrNothing) {
  RunCases({
      {{{"label", J(R"("  A-17 ")")}}, "reference", R"("A-17")"},
      {{{"label", J("\"" + std::string(65, 'x') + "\"")}}, "reference", "null"},
      {{{"label", J("\"" + std::string(64, 'x') + "\"")}}, "reference", "\"" + std::string(64, 'x') + "\""},
      {{{"label", J("17")}}, "reference", "null"},
      {{{"label", J(R"("a\u0007b")")}}, "reference", "null"},
      {{{"label", J(R"("   ")")}}, "reference", "null"},
  });
}

// Presence decides, not usefulness: a price of null is still the chosen key, so the record is
// refused even though amount holds a valid 5. When no key is present the refusal is booked as
// price/missing.
TEST(OrderRecord, AmountComesFromTheFirstKeyPresent) {
  // Decimals are rewritten in plain form: "1e3" becomes 1000, "5e-3" becomes 0.005 and "-0"
  // becomes 0. A negative amount refuses the record, whereas a negative discount is only dropped
  // to null. A value that is no decimal at all, such as true or "x", refuses the record for tax
  // and tax_shipping.
  RunCases({
      {{{"price", std::nullopt}, {"amount", J("12.50")}}, "amount_decimal", R"("12.5")"},
      {{{"price", std::nullopt}, {"total", J(R"("1e3")")}}, "amount_decimal", R"("1000")"},
      {{{"price", J("null")}, {"amount", J(R"("5")")}}, "amount_decimal", kBad + " price/null/invalid_decimal"},
      {{{"price", std::nullopt}}, "amount_decimal", kBad + " price/missing/invalid_decimal"},
      {{{"price", std::nullopt}, {"amount", J("-5")}}, "amount_decimal", kBad + " amount/number/invalid_decimal"},
      {{{"price", J(R"("1,5")")}}, "amount_decimal", kBad + " price/string/invalid_decimal"},
      {{{"price", J(R"("-0")")}}, "amount_decimal", R"("0")"},
      {{{"discount", J("-5")}}, "discount_decimal", "null"},
      {{{"discount", J(R"("1.50")")}}, "discount_decimal", R"("1.5")"},
      {{{"tax", J("true")}}, "tax_decimal", kBad + " tax/boolean/invalid_decimal"},
      {{{"delivery_price", J(R"("5e-3")")}}, "delivery_price_decimal", R"("0.005")"},
      {{{"tax_shipping", J(R"("x")")}}, "tax_shipping_decimal", kBad + " tax_shipping/string/invalid_decimal"},
  });
}

// The shop is compared after normalisation, so "+0042" and the number 42 both match shop 42. A
// valid id of another shop is a scope_mismatch, while a missing or unreadable one is an
// invalid_identifier.
TEST(OrderRecord, IdentifiersAndTheShopScope) {
  // Identifiers fill the unsigned 64-bit range without zero: 18446744073709551615 passes and one
  // more is refused. A plus sign and leading zeros are stripped, so "077" becomes 77. An optional
  // id may be null, but a malformed one, such as 1.5 or -1, refuses the order.
  RunCases({
      {{{"id", J("18446744073709551615")}}, "id", R"("18446744073709551615")"},
      {{{"id", J(R"("+00018446744073709551615")")}}, "id", R"("18446744073709551615")"},
      {{{"id", J("18446744073709551616")}}, "id", kBad + " id/number/invalid_identifier"},
      {{{"id", J("0")}}, "id", kBad + " id/number/invalid_identifier"},
      {{{"id", std::nullopt}}, "id", kBad + " id/missing/invalid_identifier"},
      {{{"shop_id", J(R"("+0042")")}}, "id", R"("9001")"},
      {{{"shop_id", J("42")}}, "id", R"("9001")"},
      {{{"shop_id", J(R"("43")")}}, "id", kBad + " shop_id/string/scope_mismatch"},
      {{{"shop_id", std::nullopt}}, "id", kBad + " shop_id/missing/invalid_identifier"},
      {{{"shop_id", J(R"("abc")")}}, "id", kBad + " shop_id/string/invalid_identifier"},
      {{{"customer_id", J(R"("077")")}}, "customer_id", R"("77")"},
      {{{"customer_id", J("-1")}}, "customer_id", kBad + " customer_id/number/invalid_identifier"},
      {{{"user_id", J("5")}}, "user_id", R"("5")"},
      {{{"discount_id", J("6")}}, "discount_code_id", R"("6")"},
      {{{"link_id", J(R"("8")")}}, "campaign_link_id", R"("8")"},
      {{{"link_id", J("1.5")}}, "campaign_link_id", kBad + " link_id/number/invalid_identifier"},
      {{{"affiliate_id", J("null")}}, "affiliate_id", "null"},
  });
}

// The item count comes from items_count, then item_count, then the length of items, then 0. The
// lower choices are still validated: an item_count of "x" refuses the record although items_count
// already gives 3.
TEST(OrderRecord, FlagsCountsStackAndChannel) {
  // Flags take true, 0 or "1", but not 2, "yes" or "True". An absent tax_included stays null,
  // while an absent withdraw means false. Counts must be written as integers, so 2.0 is refused
  // although it is whole; "-0" reads as 0 and "+12" as 12. The stack goes up to 2, and an item
  // count of 1000001 is too large.
  RunCases({
      {{{"tax_included", J(R"("1")")}}, "tax_included", "true"},
      {{{"tax_included", J("0")}}, "tax_included", "false"},
      {{{"tax_included", J(R"("yes")")}}, "tax_included", kBad + " tax_included/string/invalid_flag"},
      {{{"tax_included", J("2")}}, "tax_included", kBad + " tax_included/number/invalid_flag"},
      {{}, "tax_included", "null"},
      {{}, "withdrawn", "false"},
      {{{"withdraw", J("true")}}, "withdrawn", "true"},
      {{{"withdraw", J(R"("True")")}}, "withdrawn", kBad + " withdraw/string/invalid_flag"},
      {{{"stack", J(R"("-0")")}}, "stack", "0"},
      {{{"stack", J("2")}}, "stack", "2"},
      {{{"stack", J(R"("+1")")}}, "stack", "1"},
      {{{"stack", J("3")}}, "stack", kBad + " stack/number/invalid_count"},
      {{{"stack", J("2.0")}}, "stack", kBad + " stack/number/invalid_count"},
      {{{"stack", J(R"("-")")}}, "stack", kBad + " stack/string/invalid_count"},
      {{{"stack", J("-1")}}, "stack", kBad + " stack/number/invalid_count"},
      {{{"items_count", J("1000001")}}, "item_count", kBad + " items_count/number/invalid_count"},
      {{{"items_count", J(R"("+12")")}, {"item_count", J("3")}}, "item_count", "12"},
      {{{"item_count", J(R"("4")")}, {"items", J("[1]")}}, "item_count", "4"},
      {{{"items", J("[1,2,3]")}}, "item_count", "3"},
      {{}, "item_count", "0"},
      {{{"items_count", J("3")}, {"item_count", J(R"("x")")}}, "item_count", kBad + " item_count/string/invalid_count"},
      {{{"items_count", J("1.0")}}, "item_count", kBad + " items_count/number/invalid_count"},
      {{{"channel", J(R"("web.Store_1-a")")}}, "channel", R"("web.Store_1-a")"},
      {{{"channel", J(R"("web store")")}}, "channel", kBad + " channel/string/invalid_string"},
      {{{"currency", J(R"("eur")")}}, "currency", R"("EUR")"},
      {{{"currency", J(R"("")")}}, "currency", "null"},
      {{{"currency", J(R"("E")")}}, "currency", kBad + " currency/string/invalid_string"},
  });
}

// Short names match in any case, so Stripe and STRIPE_USD are found, but a class path has to match
// exactly and its lower-case form gives null. Unknown or overlong text is null as well; only a
// value that isn't text refuses the order.
TEST(OrderRecord, PaymentRailIsAKnownAliasOnly) {
  // The doubled backslashes are JSON escapes inside raw string literals, so the normalizer sees
  // single ones.
  RunCases({
      {{{"payment_type", J(R"("Stripe")")}}, "payment_rail", R"("stripe")"},
      {{{"payment_type", J(R"("App\\Gateway\\Stripe\\StripeTransaction")")}}, "payment_rail", R"("stripe")"},
      {{{"payment_type", J(R"("app\\gateway\\stripe\\stripetransaction")")}}, "payment_rail", "null"},
      {{{"payment_type", J(R"("STRIPE_USD")")}}, "payment_rail", R"("stripe_usd")"},
      {{{"payment_type", J(R"("App\\Gateway\\Crypto\\Solana\\CryptoSolanaTransaction")")}}, "payment_rail",
       R"("solana")"},
      {{{"payment_type", J(R"("App\\Gateway\\DIR\\DIRTransaction")")}}, "payment_rail", R"("dir")"},
      {{{"payment_type", J(R"("visa")")}}, "payment_rail", "null"},
      {{{"payment_type", J("\"" + std::string(257, 'a') + "\"")}}, "payment_rail", "null"},
      {{{"payment_type", J("42")}}, "payment_rail", kBad + " payment_type/number/invalid_string"},
  });
}

// The members differ in strictness. A country that isn't two letters long becomes null, but a
// numeric one refuses the record, while a numeric city is simply null. Refusals inside the object
// are booked under a dotted name such as receiver_info.pickup.
TEST(OrderRecord, DestinationKeepsOnlyCountryStateCityAndPickup) {
  // A text in place of the object is an invalid_shape, yet an array is accepted and yields no
  // destination. The street has no effect on the result.
  RunCases({
      {{{"receiver_info", J(R"({"country":"de","street":"Main 1"})")}}, "destination_country", R"("DE")"},
      {{{"receiver_info", J(R"({"country":"deu"})")}}, "destination_country", "null"},
      {{{"receiver_info", J(R"({"country":7})")}}, "destination_country",
       kBad + " receiver_info.country/number/invalid_string"},
      {{{"receiver_info", J(R"("Berlin")")}}, "destination_country", kBad + " receiver_info/string/invalid_shape"},
      {{{"receiver_info", J("[1]")}}, "destination_city", "null"},
      {{{"receiver_info", J(R"({"state":" Bavaria ","city":7})")}}, "destination_state", R"("Bavaria")"},
      {{{"receiver_info", J(R"({"city":7})")}}, "destination_city", "null"},
      {{{"receiver_info", J(R"({"pickup":"1"})")}}, "is_pickup", "true"},
      {{{"receiver_info", J(R"({"pickup":"no"})")}}, "is_pickup", kBad + " receiver_info.pickup/string/invalid_flag"},
  });
}

// Picking the reservation doesn't excuse the other stamp: with a good reserved_at, a bad
// created_at still refuses the record.
TEST(OrderRecord, TimestampsAreCanonicalAndPlacedAtPrefersTheReservation) {
  // Offsets are turned into UTC, so 08:00 at +02:00 is stored as 06:00Z. A stamp with a space and
  // no zone is read as UTC, and .5 is padded to .500. Unreadable text in delivery_at is dropped to
  // null, whereas in reject_at it refuses the order; a number is refused even for delivery_at.
  RunCases({
      {{}, "placed_at", R"("2024-05-01T09:00:00.000Z")"},
      {{{"reserved_at", J(R"("2024-05-01T08:00:00+02:00")")}}, "placed_at", R"("2024-05-01T06:00:00.000Z")"},
      {{{"reserved_at", J(R"("2024-05-01T08:00:00Z")")}, {"created_at", J(R"("bad")")}}, "placed_at",
       kBad + " created_at/string/invalid_timestamp"},
      {{{"updated_at", std::nullopt}}, "remote_updated_at", kBad + " updated_at/missing/invalid_timestamp"},
      {{{"updated_at", J(R"("2024-05-01 10:00:00.5")")}}, "remote_updated_at", R"("2024-05-01T10:00:00.500Z")"},
      {{{"delivery_at", J(R"("soon")")}}, "delivered_at", "null"},
      {{{"delivery_at", J("5")}}, "delivered_at", kBad + " delivery_at/number/invalid_timestamp"},
      {{{"reject_at", J(R"("soon")")}}, "rejected_at", kBad + " reject_at/string/invalid_timestamp"},
      {{{"withdraw_at", J(R"("2024-05-02T00:00:00Z")")}}, "withdrawn_at", R"("2024-05-02T00:00:00.000Z")"},
      {{{"deleted_at", J("false")}}, "deleted_at", kBad + " deleted_at/boolean/invalid_timestamp"},
  });
}

// Whether a reply is awaited depends on the last entry: it is true unless officer is the boolean
// true, so the text "true" still counts as a buyer's message. A last entry that isn't an object
// gives false, and a chat that isn't an array counts as 0 messages.
TEST(OrderRecord, ChatIsCountedWhollyAndSealedFromItsLastTwoHundredMessages) {
  // The sealed copy keeps body, date, officer and user_name, drops other members, and leaves out
  // messages whose body isn't text. If no message remains, there is no sealed part.
  RunCases({
      {{{"chat", J(R"([])")}}, "chat_message_count", "0"},
      {{{"chat", J(R"([])")}}, "chat_awaiting_reply", "false"},
      {{{"chat", J(R"([])")}}, "sealed", "null"},
      {{{"chat", J(R"([{"body":"hi","officer":false,"date":"2024-05-01T10:00:00Z"}])")}}, "chat_awaiting_reply",
       "true"},
      {{{"chat", J(R"([{"body":"hi","date":"2024-05-01T10:00:00Z"}])")}}, "chat_last_at",
       R"("2024-05-01T10:00:00.000Z")"},
      {{{"chat", J(R"([{"body":"hi","date":"yesterday"}])")}}, "chat_last_at", "null"},
      {{{"chat", J(R"([{"body":"hi","officer":true}])")}}, "chat_awaiting_reply", "false"},
      {{{"chat", J(R"([{"body":"hi","officer":"true"}])")}}, "chat_awaiting_reply", "true"},
      {{{"chat", J(R"([{"body":"hi"},7])")}}, "chat_awaiting_reply", "false"},
      {{{"chat", J(R"("hello")")}}, "chat_message_count", "0"},
      {{{"chat", J(R"([{"body":"hi","user_name":"Kim","date":"d","officer":true,"extra":1},{"body":5}])")}},
       "sealed", R"({"chat":[{"body":"hi","date":"d","officer":true,"user_name":"Kim"}]})"},
      {{{"chat", J(R"([{"body":"a\"b\u0001"}])")}}, "sealed", R"({"chat":[{"body":"a\"b\u0001"}]})"},
  });

  // 250 messages: all counted, the last 200 sealed (less those without a
  // string body).
  std::string chat = "[";
  // Each body carries its index so that the edges of the kept window can be read off afterwards.
  // Message 100 gets a null body and lies inside that window.
  for (int i = 0; i < 250; ++i) {
    if (i > 0) chat += ",";
    chat += i == 100 ? R"({"body":null})" : R"({"body":"m)" + std::to_string(i) + R"("})";
  }
  chat += "]";
  const json::Value record = edited(kOrder, {{"chat", J(chat)}});
  EXPECT_EQ(Column(record, "chat_message_count"), "250");
  const json::Value sealed = parsed(Column(record, "sealed"));
  const json::Array& messages = sealed.find("chat")->as_array();
  // The window runs from index 50 to 249, which is 200 messages, and dropping message 100 leaves
  // 199. The cut to 200 therefore comes before the bodies are filtered; the other way round, 200
  // would remain and the first would be m49.
  ASSERT_EQ(messages.size(), 199u);
  EXPECT_EQ(messages.front().find("body")->as_string(), "m50");
  EXPECT_EQ(messages.back().find("body")->as_string(), "m249");

  // Bodies are cut by characters, not bytes.
  std::string long_body;
  // Each character takes two bytes in UTF-8, so the body has 5000 characters in 10000 bytes, and a
  // cut by bytes would give a different length from a cut by characters.
  for (int i = 0; i < 5000; ++i) long_body += "\xC3\xA9";  // é
  const json::Value cut = parsed(Column(edited(kOrder, {{"chat", J(R"([{"body":")" + long_body + R"("}])")}}),
                                        "sealed"));
  // The first 4096 characters are kept, which here are 8192 bytes. A limit of 4096 bytes would
  // have left only 2048 characters.
  EXPECT_EQ(cut.find("chat")->as_array()[0].find("body")->as_string(), long_body.substr(0, 2 * 4096));
}

// The mask keeps the first character, and shows an @ only if the text has one: "nomail" becomes
// n•••. The sealed part holds the full trimmed address, so the two columns always start from the
// same text.
TEST(OrderRecord, GuestEmailIsMaskedAndSealedOnlyWhileTheOrderLives) {
  // Blank text counts as no e-mail, while a NUL character, 1025 characters or a number refuse a
  // live order. On a tombstone the member isn't even checked, so the value 7 that would refuse a
  // live order passes there.
  RunCases({
      {{{"guest_email", J(R"(" buyer@example.com ")")}}, "guest_email_masked", R"("b•••@•••")"},
      {{{"guest_email", J(R"(" buyer@example.com ")")}}, "sealed", R"({"guest_email":"buyer@example.com"})"},
      {{{"guest_email", J(R"("nomail")")}}, "guest_email_masked", R"("n•••")"},
      {{{"guest_email", J(R"("   ")")}}, "guest_email_masked", "null"},
      {{{"guest_email", J(R"("a@b\u0000")")}}, "guest_email_masked", kBad + " guest_email/string/invalid_string"},
      {{{"guest_email", J("\"" + std::string(1025, 'a') + "\"")}}, "guest_email_masked",
       kBad + " guest_email/string/invalid_string"},
      {{{"guest_email", J("7")}}, "guest_email_masked", kBad + " guest_email/number/invalid_string"},
      {{{"guest_email", J(R"("x@y.z")")}, {"chat", J(R"([{"body":"hi"}])")}}, "sealed",
       R"({"chat":[{"body":"hi"}],"guest_email":"x@y.z"})"},
      // A tombstone keeps its chat but never the e-mail, not even a bad one.
      {{{"deleted_at", J(R"("2024-05-03T00:00:00Z")")}, {"guest_email", J("7")}, {"chat", J(R"([{"body":"hi"}])")}},
       "sealed", R"({"chat":[{"body":"hi"}]})"},
      {{{"deleted_at", J(R"("2024-05-03T00:00:00Z")")}, {"guest_email", J(R"("x@y.z")")}}, "guest_email_masked",
       "null"},
      {{{"deleted_at", J(R"("2024-05-03T00:00:00Z")")}, {"guest_email", J(R"("x@y.z")")}}, "sealed", "null"},
  });
}

TEST(OrderRecord, RecordChecksComeFirst) {
  // One tally is shared by all four calls, so the comparison at the end sees their sum.
  ProjectionRejectionTally tally;
  EXPECT_EQ(normalize_order_record(J("[1]"), kShop, tally).error(), SyncErrorCode::InvalidResponse);
  // Here the record is good and the expected shop is not. A line break and an empty text are both
  // refused under expected_shop, which keeps a bad caller argument apart from a bad shop_id in the
  // record.
  EXPECT_EQ(normalize_order_record(edited(kOrder, {}), "4\n2", tally).error(), SyncErrorCode::InvalidResponse);
  EXPECT_EQ(normalize_order_record(edited(kOrder, {}), "", tally).error(), SyncErrorCode::InvalidResponse);
  // The note alone is 1,048,576 characters, or 1 MiB, so the record as a whole is larger than
  // that. This is the one refusal in these tests with a code other than InvalidResponse.
  const json::Value huge = edited(kOrder, {{"note", json::Value(std::string(1'048'576, 'x'))}});
  EXPECT_EQ(normalize_order_record(huge, kShop, tally).error(), SyncErrorCode::ResponseTooLarge);
  const ProjectionRejectionTally expected = {
      {{"expected_shop", "string", "invalid_identifier"}, 2},
      {{"record", "array", "invalid_shape"}, 1},
      {{"record", "object", "record_bounds"}, 1},
  };
  EXPECT_EQ(tally, expected);
}

TEST(OrderRecord, TallyCountsRecordsPerFieldTypeAndReasonInByteOrder) {
  ProjectionRejectionTally tally;
  // The last record is the unchanged order; it is accepted and must add nothing to the tally.
  for (const json::Value& record : {edited(kOrder, {{"status", J(R"("x")")}}), edited(kOrder, {{"status", J(R"("y")")}}),
                                    edited(kOrder, {{"price", J("null")}}), edited(kOrder, {})}) {
    (void)normalize_order_record(record, kShop, tally);
  }
  std::vector<std::string> keys;
  for (const auto& [key, count] : tally) {
    keys.push_back(std::string(key.field) + "/" + std::string(key.type) + "/" + std::string(key.reason) + "=" +
                   std::to_string(count));
  }
  // Both bad statuses fall under one key because the offending value isn't part of it. Price comes
  // first although the statuses were refused earlier: the order is that of the keys and not of
  // arrival.
  EXPECT_EQ(keys, (std::vector<std::string>{"price/null/invalid_decimal=1", "status/string/invalid_enum=2"}));
}

// ---- against the fixture's hand-written expectations

json::Value fixture_expectations() {
  // Runs the fixture script from its own directory and reads the JSON it prints. QV_SOURCE_DIR has
  // to be defined by the build, and python3 has to be on the path.
  const auto fixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";
  const std::string command = "cd " + fixtures.string() + " && python3 order_records.py expect";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    // Appends exactly the bytes read, since the buffer has no terminator, and goes on until a read
    // returns nothing, so output longer than 4096 bytes arrives whole.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  }
  // With no output an empty object is parsed instead, so a failed script leads to the callers'
  // null checks on "order" or "repeated" rather than to a parse error.
  return parsed(out.empty() ? "{}" : out);
}

// The fixture's full order as the fake serves it (records held to its
// shop, 101).
const std::string kFixtureOrder =
    R"({"id":7001,"shop_id":"101","type":"physical","status":"payed","delivery_state":"SentOrder",)"
    R"("label":"  A-17 ","price":"1.50","discount":"-0","delivery_price":2.500,"tax":1e3,"tax_shipping":"0.10",)"
    R"("tax_included":"1","currency":"eur","channel":"web.store-1","stack":"-0","customer_id":123,)"
    R"("user_id":"+0045","guest_email":" buyer@example.com ","subscription_id":null,"discount_id":11,)"
    R"("coupon_id":"12","lottery_id":null,"affiliate_id":14,"link_id":15,"club":"GOLD",)"
    R"("chat":[{"body":"Hello","date":"2024-07-01 09:00:00","user_name":"Kim","officer":false},)"
    R"({"body":"Hi, how can we help?","officer":true},)"
    R"({"body":"Where is my parcel?","date":"2024-07-01T09:30:00+02:00"}],)"
    R"("payment_type":"App\\Gateway\\Stripe\\StripeTransaction","reject":null,"withdraw":false,)"
    R"("delivery_at":"not a date","receiver_info":{"country":"de","state":" Bavaria ","city":"Munich",)"
    R"("pickup":0,"street":"ORD-PRIVATE-STREET-91c2","postal_code":"80331","name":"Receiver",)"
    R"("phone":"+49 89 000","location":{"lat":48.1,"lng":11.5}},"items_count":"3","items":[1,2],)"
    R"("reserved_at":"2024-07-01T08:00:00Z","created_at":"2024-07-01T07:00:00Z",)"
    R"("updated_at":"2024-07-01T00:01:00Z"})";

// On failure it returns a text that can't equal a hex digest, so the comparison in the test fails
// with a readable message.
std::string sha256_hex(std::string_view text) {
  auto digest = sync::sha256_hex(crypto::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return digest ? *digest : "<digest failed>";
}

TEST(OrderRecord, SummaryDocumentAndHashMatchTheFixture) {
  const json::Value expected = fixture_expectations();
  // Must be fatal, because the lookups below dereference this member without another check.
  ASSERT_NE(expected.find("order"), nullptr);
  ProjectionRejectionTally tally;
  // This fixture belongs to shop 101, so that is passed as the expected shop in place of kShop.
  auto order = normalize_order_record(parsed(kFixtureOrder), "101", tally);
  ASSERT_TRUE(order) << sync::sync_error_code_name(order.error());
  const std::string document = order_summary_document(*order);
  // Compared as text before the hash is checked, so a mismatch shows the differing document and
  // not just two digests.
  EXPECT_EQ(document, expected.find("order")->find("payload")->as_string());
  EXPECT_EQ(sha256_hex(document), expected.find("order")->find("payloadHash")->as_string());
  EXPECT_EQ(parsed(document).as_object().size(), 35u);
  // The private members reach neither the document nor a column.
  EXPECT_EQ(document.find("buyer@"), std::string::npos);
  EXPECT_EQ(document.find("STREET"), std::string::npos);
  // discount_id and link_id are sent as numbers and coupon_id as text, but all of them are held as
  // digit strings.
  EXPECT_EQ(order->discount_code_id, "11");
  EXPECT_EQ(order->coupon_id, "12");
  EXPECT_EQ(order->campaign_link_id, "15");
  EXPECT_EQ(order->club_level, "gold");
  ASSERT_TRUE(order->sensitive);
  // An officer value of false is left out, so the first message has none while the second keeps
  // its true. Dates stay as they were sent instead of being made canonical, and the e-mail is
  // trimmed.
  EXPECT_EQ(order->sensitive->text(),
            R"({"chat":[{"body":"Hello","date":"2024-07-01 09:00:00","user_name":"Kim"},)"
            R"({"body":"Hi, how can we help?","officer":true},)"
            R"({"body":"Where is my parcel?","date":"2024-07-01T09:30:00+02:00"}],)"
            R"("guest_email":"buyer@example.com"})");
}

TEST(OrderRecord, RepeatedMembersKeepTheirLastValue) {
  const json::Value expected = fixture_expectations();
  ASSERT_NE(expected.find("repeated"), nullptr);
  const std::string text =
      R"({"id":7009,"shop_id":"101","status":"open","price":"1","status":"paid","price":"9.000",)"
      R"("updated_at":"2024-07-01T00:01:30Z"})";
  auto record = json::parse(text);
  ASSERT_TRUE(record);
  // The canonical copy holds the last value of each repeated member ...
  EXPECT_EQ(json::write_canonical(*record),
            R"({"id":7009,"price":"9.000","shop_id":"101","status":"paid","updated_at":"2024-07-01T00:01:30Z"})");
  // ... and so do the row and its payload hash.
  ProjectionRejectionTally tally;
  // The record is refused or accepted on its last values: the earlier "open" and "1" leave no
  // trace in the row, and "9.000" is reduced to 9.
  auto order = normalize_order_record(*record, "101", tally);
  ASSERT_TRUE(order);
  EXPECT_EQ(order->status, "paid");
  EXPECT_EQ(order->amount_decimal, "9");
  const std::string document = order_summary_document(*order);
  EXPECT_EQ(document, expected.find("repeated")->find("payload")->as_string());
  EXPECT_EQ(sha256_hex(document), expected.find("repeated")->find("payloadHash")->as_string());
}

TEST(OrderRecord, SensitivePlaintextCopiesAndMovesKeepTheText) {
  SensitivePlaintext a(std::string(R"({"guest_email":"x@y.z"})"));
  SensitivePlaintext b = a;
  EXPECT_EQ(b.text(), a.text());
  SensitivePlaintext c = std::move(a);
  EXPECT_EQ(c.text(), R"({"guest_email":"x@y.z"})");
  // The language leaves a moved-from std::string valid but with unspecified contents, so the
  // guarantee that the source ends up empty has to come from SensitivePlaintext itself.
  EXPECT_TRUE(a.text().empty());  // NOLINT(bugprone-use-after-move): the moved-from state is part of the contract
  // Move assignment is a separate path from the move constructor used above, and here the target
  // already holds a text that has to be replaced.
  b = std::move(c);
  EXPECT_EQ(b.text(), R"({"guest_email":"x@y.z"})");
}

}  // namespace
}  // namespace qv::orders
