/*
 * Checks the path from a basket's JSON to exact decimal totals and then to a stored snapshot. One
 * JSON value is read into digits and a scale, the parts of a basket are summed into a summary, and
 * that summary is joined with the full answer to build the snapshot. The summary tests separate
 * two outcomes: missing data still gives a summary with "complete" false, while data of the wrong
 * shape is refused with InvalidResponse. The snapshot tests share a fixture whose answer and
 * summary are changed one piece at a time before each build.
 */
#include "api/settlement.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;

// The amount text as a JSON string and, when it is a JSON number, as one.
TEST(ParseMoneyAmountTest, ReadsExactDecimalsAndRefusesTheRest) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;  // amount text; nullopt: refused
    // Digits after the point in the expected amount; not looked at for refused texts.
    int scale = 0;
  };
  // The exponent moves the scale: 1.5e-3 has one decimal place and three more from the exponent,
  // giving scale 4 and 0.0015, while 1e2 is written out as 100 because the scale does not go below
  // 0. The limits are tested on both sides: 96 digits, scale 32 and 128 bytes of text pass, one
  // more of each fails. Leading zeros count towards the bytes but not the digits. A minus sign is
  // accepted only on zero, where it is dropped.
  const std::vector<Case> cases = {
      {"12.50", "12.50", 2},
      {"0.05", "0.05", 2},
      {"0.00", "0.00", 2},
      {"1e2", "100", 0},
      {"1.5e-3", "0.0015", 4},
      {"1.50E+1", "15.0", 1},
      {"0e5", "0", 0},
      {"-0", "0", 0},
      {"-0.00", "0.00", 2},
      {"007.5", "7.5", 1},
      {"1e96", std::nullopt},  // 97 digits
      {"1e97", std::nullopt},
      {"1e-32", "0.00000000000000000000000000000001", 32},
      {"1e-33", std::nullopt},
      {std::string(96, '9'), std::string(96, '9'), 0},
      {std::string(97, '9'), std::nullopt},
      {"-1", std::nullopt},
      {"-0.01", std::nullopt},
      {"+5", std::nullopt},
      {".5", std::nullopt},
      {"5.", std::nullopt},
      {"1.2.3", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1e2e3", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1,5", std::nullopt},
      {"\xD9\xA1", std::nullopt},  // an Arabic-Indic digit one
      {"0." + std::string(126, '0'), std::nullopt},  // 128 bytes, but scale 126
      {std::string(127, '0') + "1", "1", 0},  // 128 bytes
      {std::string(128, '0') + "1", std::nullopt},  // 129 bytes
  };
  for (const Case& c : cases) {
    const json::Value as_string(c.text);
    // Inside this loop the local result hides the JSON helper of the same name, so the helper
    // cannot be called here.
    const auto parsed = parse_money_amount(&as_string);
    if (!c.expected) {
      EXPECT_FALSE(parsed.has_value()) << c.text;
      // error() may only be read when no value is held, so a wrongly accepted text must not reach
      // it.
      if (!parsed) {
        EXPECT_EQ(parsed.error(), ApiErrorCode::InvalidResponse);
      }
      continue;
    }
    // The outer level says the value could be read, the inner one that an amount was present. Both
    // must hold before the double dereference below.
    ASSERT_TRUE(parsed.has_value() && parsed->has_value()) << c.text;
    EXPECT_EQ(money_amount_text(**parsed), *c.expected) << c.text;
    EXPECT_EQ((*parsed)->scale, c.scale) << c.text;
    // Some accepted strings, such as 007.5, are not valid JSON numbers. The number form is built
    // without a check, so it is tried only for texts that pass this one.
    if (json::is_number_text(c.text)) {
      const json::Value as_number = json::Value::number_unchecked(c.text);
      // Comparing whole results also covers the scale, so 12.50 as a number must keep its trailing
      // zero.
      EXPECT_EQ(parse_money_amount(&as_number), parsed) << c.text;
    }
  }
}

TEST(ParseMoneyAmountTest, AbsentIsNoAmountAndOtherKindsAreRefused) {
  const json::Value null;
  // The cast gives both list elements the same pointer type; a bare nullptr beside &null would not
  // let the list type be deduced.
  for (const json::Value* v : {static_cast<const json::Value*>(nullptr), &null}) {
    const auto parsed = parse_money_amount(v);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(parsed->has_value());
  }
  for (const json::Value& v : {json::Value(true), parsed("[1]"), parsed(R"({"amount":1})")}) {
    EXPECT_FALSE(parse_money_amount(&v).has_value()) << json::write_canonical(v);
  }
}

// The scale counts places from the right of the digit string, and short digits are padded with
// zeros: "5" at scale 2 becomes 0.05, and "0" keeps both places as 0.00.
TEST(MoneyAmountTextTest, PlacesThePoint) {
  EXPECT_EQ(money_amount_text({"1250", 2}), "12.50");
  EXPECT_EQ(money_amount_text({"5", 2}), "0.05");
  EXPECT_EQ(money_amount_text({"0", 2}), "0.00");
  EXPECT_EQ(money_amount_text({"42", 0}), "42");
  EXPECT_EQ(money_amount_text({"42", 2}), "0.42");
}

// An empty gift card list and a null wallet are known to be nothing, so they add no entry to the
// summary and leave it complete. The number 100.50 keeps its last zero, and the currency comes out
// in upper case.
TEST(SummarizeSettlementTest, SimpleBasketIsComplete) {
  const auto summary = summarize_settlement(parsed(R"({
    "payment": {"amount": 100.50, "wage": "2.5", "currency": "usd"},
    "gift_cards": [], "wallet_transaction": null, "bills_count": 0, "bills": []})"));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(*summary, parsed(R"({"complete": true,
    "payment": {"amount": "100.50", "currency": "USD"},
    "quorvane_fee": {"amount": "2.5", "currency": "USD"}})"));
}

TEST(SummarizeSettlementTest, LargerScaleSurvivesTheSum) {
  // The basket's own payment is null, so the payment total comes from the bill alone. The wallet
  // amount is reported separately and not added to it.
  const auto summary = summarize_settlement(parsed(R"({
    "payment": null, "wallet_transaction": {"amount": "0.05", "currency": "EUR"},
    "gift_cards": [], "bills_count": 1,
    "bills": [{"payment": {"amount": 0.05, "wage": 0, "currency": "EUR"}, "gift_cards": []}]})"));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(*summary->find("payment"), parsed(R"({"amount": "0.05", "currency": "EUR"})"));
  EXPECT_EQ(*summary->find("customer_wallet"), parsed(R"({"amount": "0.05", "currency": "EUR"})"));
  // Here the basket and its bill both carry a payment, and 0.05 + 0.05 must give 0.10 rather than
  // 0.1.
  const auto doubled = summarize_settlement(parsed(R"({
    "payment": {"amount": "0.05", "wage": "0", "currency": "EUR"}, "wallet_transaction": null,
    "gift_cards": [], "bills_count": 1,
    "bills": [{"payment": {"amount": "0.05", "wage": "0.000", "currency": "EUR"}, "gift_cards": []}]})"));
  ASSERT_TRUE(doubled.has_value());
  EXPECT_EQ(*doubled->find("payment"), parsed(R"({"amount": "0.10", "currency": "EUR"})"));
  // The fees 0 and 0.000 have scales 0 and 3, and the sum takes the larger one even though its
  // value is zero.
  EXPECT_EQ(*doubled->find("quorvane_fee"), parsed(R"({"amount": "0.000", "currency": "EUR"})"));
}

// A key that is absent differs from one that is null: null says there is no payment or wallet
// transaction, absence says nothing is known. A null gift card list, a bills_count that differs
// from the length of bills, and a count given as a string also clear the flag without refusing the
// basket.
TEST(SummarizeSettlementTest, MissingPiecesOnlyClearComplete) {
  const std::vector<std::string> baskets = {
      R"({"payment": null, "wallet_transaction": null, "gift_cards": [], "bills": []})",  // no bills_count
      R"({"payment": null, "wallet_transaction": null, "gift_cards": [], "bills_count": 1, "bills": []})",
      R"({"payment": null, "wallet_transaction": null, "gift_cards": [], "bills_count": 0})",
      R"({"wallet_transaction": null, "gift_cards": [], "bills_count": 0, "bills": []})",
      R"({"payment": null, "gift_cards": [], "bills_count": 0, "bills": []})",
      R"({"payment": null, "wallet_transaction": null, "gift_cards": null, "bills_count": 0, "bills": []})",
      R"({"payment": {"amount": 1, "currency": "USD"}, "wallet_transaction": null, "gift_cards": [],
          "bills_count": 0, "bills": []})",  // no wage
      R"({"payment": null, "wallet_transaction": null, "gift_cards": [{"amount": 1, "wage": 0}],
          "bills_count": 0, "bills": []})",  // no currency
      R"({"payment": null, "wallet_transaction": null, "gift_cards": [], "bills_count": 1,
          "bills": [{"payment": null}]})",  // bill without gift cards
      R"({"payment": null, "wallet_transaction": null, "gift_cards": [], "bills_count": "0", "bills": []})",
  };
  for (const std::string& basket : baskets) {
    const auto summary = summarize_settlement(parsed(basket));
    ASSERT_TRUE(summary.has_value()) << basket;
    EXPECT_EQ(*summary->find("complete"), json::Value(false)) << basket;
  }
}

// 5 EUR and 5 USD cannot be added, so the payment is left out, and so is the fee, whose wages are
// split the same way. The basket is still summarized, just not as complete.
TEST(SummarizeSettlementTest, TwoCurrenciesLeaveTheTotalOut) {
  const auto summary = summarize_settlement(parsed(R"({
    "payment": null, "wallet_transaction": null, "gift_cards": [], "bills_count": 2,
    "bills": [{"payment": {"amount": 5, "wage": 1, "currency": "EUR"}, "gift_cards": []},
              {"payment": {"amount": 5, "wage": 1, "currency": "USD"}, "gift_cards": []}]})"));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(*summary, parsed(R"({"complete": false})"));
}

// Many of these baskets also lack keys, which alone would only clear "complete", so the refusal
// comes from the one malformed piece. A pivot amount of 11 against the card's own 10 counts as
// malformed too.
TEST(SummarizeSettlementTest, MalformedBasketsAreRefused) {
  const std::vector<std::string> baskets = {
      R"([])",
      R"({"payment": "paid"})",
      R"({"payment": {"amount": "1", "wage": "0", "currency": "US"}})",
      R"({"payment": {"amount": "1", "wage": "0", "currency": 840}})",
      R"({"wallet_transaction": []})",
      R"({"gift_cards": {}})",
      R"({"gift_cards": [1]})",
      R"({"gift_cards": [{"currency": "USD", "amount": 10, "wage": 0, "pivot": {"amount": 11}}]})",
      R"({"gift_cards": [{"currency": "USD", "amount": 10, "wage": 0, "pivot": "x"}]})",
      R"({"bills": {}})",
      R"({"bills": [1]})",
      R"({"bills": [{"payment": 1}]})",
  };
  for (const std::string& basket : baskets) {
    const auto summary = summarize_settlement(parsed(basket));
    EXPECT_FALSE(summary.has_value()) << basket;
    if (!summary) {
      EXPECT_EQ(summary.error(), ApiErrorCode::InvalidResponse);
    }
  }
}

TEST(SummarizeSettlementTest, PivotFillsAndMustAgree) {
  const auto summary = summarize_settlement(parsed(R"({
    "payment": null, "wallet_transaction": null, "bills_count": 0, "bills": [],
    "gift_cards": [{"currency": "usd", "amount": 10, "wage": "0.5", "pivot": {"amount": "10.00"}},
                   {"currency": "USD", "pivot": {"amount": "2.5", "wage": 0}}]})"));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(*summary, parsed(R"({"complete": true,
    "gift_cards": {"amount": "12.5", "currency": "USD"},
    "quorvane_fee": {"amount": "0.5", "currency": "USD"}})"));
}

// Baskets generated with their expected summaries by
// tests/fixtures/settlement_cases.py, which sums with Python's decimal.
TEST(SummarizeSettlementTest, AgreesWithDecimalReference) {
  // The path starts from a macro the build has to define. Binary mode hands the bytes to the
  // parser without newline translation.
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/settlement_cases.json", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::stringstream text;
  text << in.rdbuf();
  const auto cases = json::parse(text.str());
  ASSERT_TRUE(cases.has_value() && cases->is_array());
  // With an empty array the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(cases->as_array().empty());
  for (const json::Value& c : cases->as_array()) {
    const std::string name(c.find("name")->as_string());
    const json::Value& expected = *c.find("summary");
    const auto summary = summarize_settlement(*c.find("basket"));
    // A null summary in the fixture marks a basket that must be refused.
    if (expected.is_null()) {
      EXPECT_FALSE(summary.has_value()) << name << ": " << (summary ? json::write_canonical(*summary) : "");
    } else {
      ASSERT_TRUE(summary.has_value()) << name;
      // Comparing the canonical texts makes a mismatch print both summaries in full.
      EXPECT_EQ(json::write_canonical(*summary), json::write_canonical(expected)) << name;
    }
  }
}

TEST(SettlementSummaryOfAnswerTest, NeedsTheBasket) {
  EXPECT_FALSE(settlement_summary_of_answer(parsed(R"({"order": {}})")).has_value());
  EXPECT_FALSE(settlement_summary_of_answer(parsed("[]")).has_value());
  // A basket holding only a null payment is enough to get a summary; the other absent keys just
  // make it incomplete.
  const auto summary = settlement_summary_of_answer(parsed(R"({"basket": {"payment": null}})"));
  ASSERT_TRUE(summary.has_value());
  EXPECT_EQ(*summary, parsed(R"({"complete": false})"));
}

// Each test runs on a fresh fixture object, so edits to the answer or summary do not carry over to
// the next test.
class SettlementSnapshotTest : public ::testing::Test {
 protected:
  // The padded shop id and method, the lower-case country and the six-digit fraction are there to
  // be normalized by the build.
  json::Value answer = parsed(R"({"basket": {
    "id": 9001, "shop_id": " 77 ", "updated_at": "2024-03-05 10:11:12.345678",
    "payment": {"method": "  paypal  ", "amount": "12.50", "wage": "0.10", "currency": "usd",
                "card": {"brand": "Visa", "card_no": "**** 4242", "country": "us", "bank": "Bank",
                         "network": "visa", "blockchain": false}}}})");
  // Written by hand rather than computed from the answer, so it can hold gift card and wallet
  // parts that the basket lacks, and an amount such as 007.
  json::Value summary = parsed(R"({"complete": true,
    "payment": {"amount": "12.50", "currency": "USD"},
    "quorvane_fee": {"amount": "0.10", "currency": "USD"},
    "gift_cards": {"amount": "0.00", "currency": "USD"},
    "customer_wallet": {"amount": "007", "currency": "USD"}})");

  std::expected<SettlementSnapshot, sync::SyncErrorCode> build() const {
    // The expected shop id comes first, then the expected order id, which is matched against the
    // basket's "id".
    return build_settlement_snapshot("77", "9001", answer, summary);
  }
  // Refers into the answer itself, so a change made through it is seen by the next build().
  json::Value& basket() { return *answer.as_object().find("basket"); }
  void set_basket(std::string_view name, json::Value value) { basket().as_object().set(name, std::move(value)); }
  // Usable only while payment and card are both still objects in the answer.
  json::Object& card() {
    return basket().as_object().find("payment")->as_object().find("card")->as_object();
  }
};

TEST_F(SettlementSnapshotTest, CarriesTotalsCardAndPayload) {
  const auto snapshot = build();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_TRUE(snapshot->complete);
  // A time without a zone is read as UTC, and the fraction is cut to milliseconds, not rounded:
  // .345678 becomes .345.
  EXPECT_EQ(snapshot->source_updated_at, "2024-03-05T10:11:12.345Z");
  // Unlike the summary, the snapshot drops trailing and leading zeros: 12.50 becomes 12.5, 0.00
  // becomes 0 and 007 becomes 7.
  EXPECT_EQ(snapshot->customer_payment, (SettlementMoneyPart{"12.5", "USD"}));
  EXPECT_EQ(snapshot->fee, (SettlementMoneyPart{"0.1", "USD"}));
  EXPECT_EQ(snapshot->gift_card, (SettlementMoneyPart{"0", "USD"}));
  EXPECT_EQ(snapshot->customer_wallet, (SettlementMoneyPart{"7", "USD"}));
  EXPECT_EQ(snapshot->card_brand, "Visa");
  EXPECT_EQ(snapshot->card_number, "**** 4242");
  EXPECT_EQ(snapshot->card_country, "US");
  EXPECT_EQ(snapshot->card_bank, "Bank");
  EXPECT_EQ(snapshot->card_network, "visa");
  // Passes only if the field holds false; an empty field would not compare equal.
  EXPECT_EQ(snapshot->card_blockchain, false);
  EXPECT_EQ(snapshot->payment_method, "paypal");
  // The payload is the whole answer, including the object around the basket.
  EXPECT_EQ(snapshot->payload, json::write_canonical(answer));
}

TEST_F(SettlementSnapshotTest, RefusesAnotherOrderOrShop) {
  EXPECT_EQ(build_settlement_snapshot("78", "9001", answer, summary).error(), sync::SyncErrorCode::InvalidResponse);
  EXPECT_EQ(build_settlement_snapshot("77", "9002", answer, summary).error(), sync::SyncErrorCode::InvalidResponse);
  for (const json::Value& id : {json::Value(), parsed("1.5"), parsed("[9001]"), json::Value("90 01"), json::Value("")}) {
    set_basket("id", id);
    EXPECT_FALSE(build().has_value()) << json::write_canonical(id);
  }
  // A string id matches as well as the number did. Restoring a good id first also ensures that the
  // refusal below is due to the missing shop_id alone.
  set_basket("id", json::Value("9001"));
  EXPECT_TRUE(build().has_value());
  basket().as_object().erase("shop_id");
  EXPECT_FALSE(build().has_value());
  EXPECT_FALSE(build_settlement_snapshot("77", "9001", parsed(R"({"basket": []})"), summary).has_value());
  EXPECT_FALSE(build_settlement_snapshot("77", "9001", parsed(R"({"order": {}})"), summary).has_value());
}

TEST_F(SettlementSnapshotTest, UpdateTimeIsOptionalButMustRead) {
  struct Case {
    json::Value value;
    // An outer value with an empty inner one means the snapshot is built without an update time.
    std::optional<std::optional<std::string>> expected;  // outer nullopt: refused
  };
  // The offset is converted to UTC, so 12:00 at +02:00 becomes 10:00Z. Null is accepted as no
  // time, but an empty string, a trailing newline or a bare number is refused.
  const std::vector<Case> cases = {
      {json::Value(), std::optional<std::string>()},
      {json::Value("2024-03-05T12:00:00+02:00"), std::optional<std::string>("2024-03-05T10:00:00.000Z")},
      {json::Value("2024-03-05T10:00:00Z"), std::optional<std::string>("2024-03-05T10:00:00.000Z")},
      {json::Value("yesterday"), std::nullopt},
      {json::Value(""), std::nullopt},
      {json::Value("2024-03-05 10:00:00\n"), std::nullopt},
      {parsed("1709632800"), std::nullopt},
  };
  for (const Case& c : cases) {
    set_basket("updated_at", c.value);
    const auto snapshot = build();
    // Stops on a mismatch, so a built snapshot always has an expected value to dereference below.
    ASSERT_EQ(snapshot.has_value(), c.expected.has_value()) << json::write_canonical(c.value);
    if (snapshot) {
      EXPECT_EQ(snapshot->source_updated_at, *c.expected);
    }
  }
  basket().as_object().erase("updated_at");
  ASSERT_TRUE(build().has_value());
  EXPECT_EQ(build()->source_updated_at, std::nullopt);
}

// The summary is read more strictly than a basket: the currency must already be upper case, and
// amounts must be strings in plain decimals. 1e2, which parse_money_amount reads as 100, is
// refused here.
TEST_F(SettlementSnapshotTest, SummaryMustBeReadable) {
  const std::vector<std::string> bad = {
      R"({"payment": {"amount": "1", "currency": "USD"}})",  // no complete
      R"({"complete": "true"})",
      R"({"complete": true, "payment": {"amount": "1", "currency": "usd"}})",
      R"({"complete": true, "payment": {"amount": "1", "currency": "USDOLLARS"}})",
      R"({"complete": true, "payment": {"amount": 1, "currency": "USD"}})",
      R"({"complete": true, "payment": {"amount": "-1", "currency": "USD"}})",
      R"({"complete": true, "payment": {"amount": "1.", "currency": "USD"}})",
      R"({"complete": true, "payment": {"amount": "1e2", "currency": "USD"}})",
      R"({"complete": true, "payment": {"currency": "USD"}})",
      R"({"complete": true, "payment": "1 USD"})",
  };
  for (const std::string& text : bad) {
    summary = parsed(text);
    EXPECT_FALSE(build().has_value()) << text;
  }
  // A null part counts as absent, and an incomplete summary still gives a snapshot that carries
  // the false flag.
  summary = parsed(R"({"complete": false, "payment": null})");
  const auto snapshot = build();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_FALSE(snapshot->complete);
  EXPECT_EQ(snapshot->customer_payment, std::nullopt);
}

TEST_F(SettlementSnapshotTest, CardFieldsThatDoNotFitAreLeftOut) {
  // Each value is unfit in its own way: too long, blank or of the wrong kind. Only the field
  // concerned is emptied, and the untouched card number must survive.
  card().set("country", json::Value("usa"));
  card().set("brand", json::Value(std::string(65, 'v')));
  card().set("network", json::Value("   "));
  card().set("bank", parsed("12"));
  card().set("blockchain", json::Value("true"));
  auto snapshot = build();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->card_country, std::nullopt);
  EXPECT_EQ(snapshot->card_brand, std::nullopt);
  EXPECT_EQ(snapshot->card_network, std::nullopt);
  EXPECT_EQ(snapshot->card_bank, std::nullopt);
  EXPECT_EQ(snapshot->card_blockchain, std::nullopt);
  EXPECT_EQ(snapshot->card_number, "**** 4242");

  // The stored country holds exactly two characters.
  for (const std::string_view country : {"u", "\xC3\xA9"}) {
    // The second value is two bytes but a single UTF-8 character, so a check on byte length alone
    // would let it through.
    card().set("country", json::Value(country));
    snapshot = build();
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(snapshot->card_country, std::nullopt) << country;
  }

  // A card that is not an object empties the card fields without refusing the snapshot, and the
  // payment method beside it is still read. After this line card() can no longer be used.
  basket().as_object().find("payment")->as_object().set("card", json::Value("visa"));
  snapshot = build();
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->card_brand, std::nullopt);
  EXPECT_EQ(snapshot->payment_method, "paypal");
}

}  // namespace
}  // namespace qv::api
