// The incentive normalizer: one accepted record per kind with its whole
// projection document, sensitive fields and payload hash (the hash checked
// against Python's hashlib, the worked gift-card example included), the
// refusals with their codes, tombstones, and the table's column order
// against the migrated schema.

#include "domains/incentives/incentive_records.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "incentive_python.h"
#include "storage/migrations.h"
#include "support/database_helpers.h"

namespace qv::incentives {
namespace {

using sync::SyncErrorCode;

// Scope shop as text. The wire records give the same shop either as the number 12 or as the text
// "12", and both must match it.
constexpr std::string_view kShop = "12";

// A text that does not parse is reported as a test failure but still yields a default value, so
// the calling test goes on and may fail again further down. The first failure, which prints the
// text, is the one to read.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// `base` with members replaced (a JSON text) or removed (nullopt).
json::Value edited(std::string_view base, std::vector<std::pair<std::string, std::optional<json::Value>>> edits) {
  // Each call parses the base again, so edits never leak from one case into the next.
  json::Value value = parsed(base);
  for (auto& [name, replacement] : edits) {
    // A present replacement may itself be JSON null, which leaves the member in the record with a
    // null value. Only nullopt takes the member out. The refusal cases depend on this difference,
    // since a null code and a missing code are separate cases.
    if (replacement) {
      // Setting also adds a member that the base lacks, as when created_at is given to the coupon
      // base. The value can be moved out because `edits` is this function's own copy.
      value.as_object().set(name, std::move(*replacement));
    } else {
      value.as_object().erase(name);
    }
  }
  return value;
}

// Puts the shop last with a default, so that only the cases about a bad scope have to name one.
IncentiveResult<NormalizedIncentive> normalize(std::string_view resource, const json::Value& wire,
                                               std::string_view shop = kShop) {
  return normalize_incentive_record(resource, wire, shop);
}

// Maps an absent text to a visible marker, so that an absent field and a present but empty one do
// not compare equal in the table below.
std::string opt(const OptText& text) { return text ? *text : "<none>"; }

// ---- Accepted records ----------------------------------------------------------------

struct Accepted {
  std::string_view label;
  // Wire name of the kind, hyphenated and in lower case. It selects the field list that the record
  // is read with.
  std::string_view resource;
  std::string_view wire;
  // Compared byte for byte with the produced document, and also the text that Python hashes.
  // Member order, escapes and the absence of spaces therefore all count.
  std::string_view document;
  // code, note, private attributes, AI agent ("<none>" when absent).
  std::array<std::string_view, 4> sensitive;
};

// Later tests pick their base records from this array by position: 0 discount code, 1 coupon, 2
// offer, 3 cashback, 4 lottery, 5 gift-card type, 6 campaign. Append new entries at the end, or
// update those indexes. The first entry shows most conversions: "1e1" becomes "10", "12.50"
// becomes "12.5", 2.0 becomes "2", 10:30 at +02:00 becomes 08:30 UTC, and .123456 seconds are cut
// to .123.
const Accepted kAccepted[] = {
    {"discount code with every member",
     "discount-codes",
     R"({"id":"42","shop_id":12,"cluster_id":9,"code":"SPRING-10","percent":"10","max":100,"used":"1e1",
        "limit":"12.50","currency":"EUR","dis_start":"2024-05-01T10:30:00+02:00","dis_end":null,"title":"Spring",
        "description":"Tab\there","amount_discount":2.0,"translations":{"fr":{"t":"x"}},
        "public_attributes":{"b":1,"a":2},"note":["n"],"private_attributes":{"p":1},"ai_agent":null,
        "created_at":"2024-04-01 00:00:00","updated_at":"2024-05-01T08:30:00.123456Z","unknown":"ignored"})",
     R"({"id":"42","shop_id":"12","cluster_id":"9","has_redeemable_code":true,"percent_decimal":"10",)"
     R"("max_uses_decimal":"100","used_count_decimal":"10","limit_decimal":"12.5","currency":"EUR",)"
     R"("starts_at":"2024-05-01T08:30:00.000Z","ends_at":null,"title":"Spring","description":"Tab\there",)"
     R"("amount_discount_decimal":"2","translations_json":"{\"fr\":{\"t\":\"x\"}}",)"
     R"("public_attributes_json":"{\"a\":2,\"b\":1}","remote_created_at":"2024-04-01T00:00:00.000Z",)"
     R"("remote_updated_at":"2024-05-01T08:30:00.123Z","deleted_at":null})",
     {"SPRING-10", R"(["n"])", R"({"p":1})", "<none>"}},
    {"coupon with a null code and defaults",
     "coupons",
     R"({"id":5,"shop_id":"12","code":null,"currency":"USD","color":"#fff","qualify_daily":"2",
        "products":[{"id":1}],"updated_at":"2024-05-01T08:30:00Z"})",
     R"({"id":"5","shop_id":"12","cluster_id":null,"has_redeemable_code":false,"is_enabled":true,)"
     R"("max_uses_decimal":"0","used_count_decimal":"0","amount_usage_decimal":"0","percent_decimal":"0",)"
     R"("limit_decimal":"0","charge_decimal":"0","currency":"USD","starts_at":null,"ends_at":null,"title":null,)"
     R"("description":null,"color":"#fff","only_first_buy":false,"min_purchase_decimal":"0","qualifies":false,)"
     R"("qualify_single":false,"qualify_daily_decimal":"2","qualify_monthly_decimal":null,)"
     R"("qualify_yearly_decimal":null,"no_club":false,"bronze_club":false,"silver_club":false,"gold_club":false,)"
     R"("platinum_club":false,"diamond_club":false,"products_json":"[{\"id\":1}]","translations_json":null,)"
     R"("public_attributes_json":null,"remote_created_at":null,"remote_updated_at":"2024-05-01T08:30:00.000Z",)"
     R"("deleted_at":null})",
     {"<none>", "<none>", "<none>", "<none>"}},
    {"offer with an object of products bought and an AI agent",
     "offers",
     R"({"id":6,"shop_id":"12","enable":false,"per_order":3,"currency":"EUR","min_quantity":"2",
        "buy_products":{"ids":[1]},"get_products":[2],"percent":50,"ai_agent":{"s":1},
        "updated_at":"2024-05-01T08:30:00Z"})",
     R"({"id":"6","shop_id":"12","cluster_id":null,"is_enabled":false,"max_uses_decimal":"0",)"
     R"("used_count_decimal":"0","amount_usage_decimal":"0","per_order_decimal":"3","currency":"EUR",)"
     R"("starts_at":null,"ends_at":null,"title":null,"description":null,"min_quantity_decimal":"2",)"
     R"("min_purchase_decimal":"0","buy_products_json":"{\"ids\":[1]}","get_products_json":"[2]",)"
     R"("percent_decimal":"50","translations_json":null,"public_attributes_json":null,"remote_created_at":null,)"
     R"("remote_updated_at":"2024-05-01T08:30:00.000Z","deleted_at":null})",
     {"<none>", "<none>", "<none>", R"({"s":1})"}},
    {"cashback not boosted",
     "cashbacks",
     R"({"id":7,"shop_id":"12","currency":"EUR","total_cashback":"1.10","boosted":false,"gold_club":true,
        "updated_at":"2024-05-01T08:30:00Z"})",
     R"({"id":"7","shop_id":"12","cluster_id":null,"is_enabled":true,"total_cashback_decimal":"1.1",)"
     R"("percent_decimal":"0","limit_decimal":"0","is_boosted":false,"currency":"EUR","starts_at":null,)"
     R"("ends_at":null,"title":null,"description":null,"qualifies":false,"only_first_buy":false,)"
     R"("min_purchase_decimal":"0","no_club":false,"bronze_club":false,"silver_club":false,"gold_club":true,)"
     R"("platinum_club":false,"diamond_club":false,"public_attributes_json":null,"remote_created_at":null,)"
     R"("remote_updated_at":"2024-05-01T08:30:00.000Z","deleted_at":null})",
     {"<none>", "<none>", "<none>", "<none>"}},
    {"lottery with an empty description and a letter product id",
     "lotteries",
     R"({"id":8,"shop_id":"12","title":"Wheel","description":"","color":"gold","image":"img/w.png","chance":25,
        "amount":"5.00","currency":"EUR","product_id":"abc","card_type_id":3,"note":{"not":"read"},
        "updated_at":"2024-05-01T08:30:00Z"})",
     R"({"id":"8","shop_id":"12","is_enabled":false,"quantity_decimal":"0","win_count_decimal":"0",)"
     R"("used_count_decimal":"0","title":"Wheel","description":"","color":"gold","image_reference":"img/w.png",)"
     R"("chance_decimal":"25","free_for_first":false,"no_club":false,"bronze_club":false,"silver_club":false,)"
     R"("gold_club":false,"platinum_club":false,"diamond_club":false,"amount_decimal":"5","currency":"EUR",)"
     R"("discount_decimal":"0","discount_limit_decimal":"0","product_id":"abc","variant_id":null,)"
     R"("card_type_id":"3","translations_json":null,"public_attributes_json":null,"remote_created_at":null,)"
     R"("remote_updated_at":"2024-05-01T08:30:00.000Z","deleted_at":null})",
     {"<none>", "<none>", "<none>", "<none>"}},
    {"the gift-card type of the worked example",
     "gift-card-types",
     R"({"id":7,"shop_id":"12","color":"red","currency":"EUR","amount":"10.00","updated_at":"2024-05-01 08:30:00"})",
     R"({"id":"7","shop_id":"12","product_id":null,"cluster_id":null,"color":"red","background_reference":null,)"
     R"("amount_decimal":"10","currency":"EUR","title":null,"life_months_decimal":null,"count_decimal":"0",)"
     R"("used_count_decimal":"0","amount_paid_decimal":"0","translations_json":null,"public_attributes_json":null,)"
     R"("remote_created_at":null,"remote_updated_at":"2024-05-01T08:30:00.000Z","deleted_at":null})",
     {"<none>", "<none>", "<none>", "<none>"}},
    {"deleted campaign: fields checked, nothing sensitive kept",
     "campaigns",
     R"({"id":9,"shop_id":"12","name":"Summer","enable":true,"auto":true,"banner":[1],"discount_id":"42",
        "social":{"x":"1.50"},"payment":{},"sessions":10,"deleted_at":"2024-06-01T00:00:00Z",
        "private_attributes":{"p":1},"updated_at":"2024-06-01T00:00:00Z"})",
     R"({"id":"9","shop_id":"12","name":"Summer","is_enabled":true,"starts_at":null,"ends_at":null,)"
     R"("is_automatic":true,"banner_json":"[1]","discount_id":"42","page_id":null,"notification_json":null,)"
     R"("social_counts_json":"{\"x\":\"1.5\"}","sessions_decimal":"10","product_views_decimal":"0",)"
     R"("add_carts_decimal":"0","buys_decimal":"0","orders_decimal":"0","payment_decimal_json":"{}",)"
     R"("desktop_decimal":"0","mobile_decimal":"0","tablet_decimal":"0","cluster_id":null,)"
     R"("public_attributes_json":null,"remote_created_at":null,"remote_updated_at":"2024-06-01T00:00:00.000Z",)"
     R"("deleted_at":"2024-06-01T00:00:00.000Z"})",
     {"<none>", "<none>", "<none>", "<none>"}},
};

// Works in two passes. The loop compares each record with its literal document and gathers the
// hashes, then a single Python run hashes all the literal documents at once. Because Python is
// given the expected text and not the produced one, an equal hash shows that the payload hash is
// taken over exactly these bytes.
TEST(IncentiveRecords, AcceptedRecordsPerKindHashAsPythonDoes) {
  std::vector<std::string> documents, hashes;
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(c.label);
    auto record = normalize(c.resource, parsed(c.wire));
    // Stops the whole test and not just this entry, since everything below dereferences the record
    // and the two lists must stay in step with kAccepted.
    ASSERT_TRUE(record) << sync::sync_error_code_name(record.error());
    EXPECT_EQ(record->spec().resource, c.resource);
    EXPECT_EQ(incentive_projection_document(*record), c.document);
    EXPECT_EQ(opt(record->sensitive.code), c.sensitive[0]);
    EXPECT_EQ(opt(record->sensitive.note), c.sensitive[1]);
    EXPECT_EQ(opt(record->sensitive.private_attributes), c.sensitive[2]);
    EXPECT_EQ(opt(record->sensitive.ai_agent), c.sensitive[3]);
    // Both lists grow together, so index i means the same entry in documents, hashes and
    // kAccepted.
    documents.emplace_back(c.document);
    hashes.push_back(record->payload_hash);
  }
  const auto expected = test::python_expected("hash", test::json_text_list(documents));
  // Must hold before the loop below indexes `expected`. If the script fails it may print fewer
  // lines than there are documents.
  ASSERT_EQ(expected.size(), hashes.size());
  for (std::size_t i = 0; i < hashes.size(); ++i) EXPECT_EQ(hashes[i], expected[i]) << kAccepted[i].label;
  // Index 5 is the gift-card type. This literal prefix pins the digest independently of the Python
  // run, so a change made to the document in both places would still be noticed here.
  EXPECT_EQ(hashes[5].substr(0, 8), "75ed2268");  // the worked example's published digest
}

// The hash tells whether the projected content changed, so these cases fix what counts as a
// change. All of them start from the full discount code, which has a value for nearly every
// member.
TEST(IncentiveRecords, HashCoversProjectionFieldsOnly) {
  const std::string_view base = kAccepted[0].wire;
  auto first = normalize("discount-codes", parsed(base));
  ASSERT_TRUE(first);
  // Member order inside a document, a sensitive member and an unread member
  // leave the hash as it was; a projection field changes it.
  const auto same = {
      edited(base, {{"public_attributes", parsed(R"({"a":2,"b":1})")}}),
      edited(base, {{"code", json::Value("OTHER")}, {"note", parsed(R"({"x":1})")}}),
      edited(base, {{"unknown", json::Value(1)}}),
  };
  // Replacing the code by "OTHER" keeps the hash only because has_redeemable_code stays true.
  // Whether a code exists is part of the projection, but its text is not. The reordered public
  // attributes give the same hash because the document stores them with sorted keys, as
  // {"a":2,"b":1}.
  for (const json::Value& wire : same) {
    auto other = normalize("discount-codes", wire);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->payload_hash, first->payload_hash) << json::write_canonical(wire);
  }
  // The title goes from "Spring" to "Autumn". Without this counterpart a constant hash would pass
  // all the comparisons above.
  auto changed = normalize("discount-codes", edited(base, {{"title", json::Value("Autumn")}}));
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->payload_hash, first->payload_hash);
}

// Deletion changes how the sensitive members are treated, but not how strictly the projection
// fields are checked. The test takes both sides of that rule, then checks how a coupon's optional
// code drives its flag.
TEST(IncentiveRecords, TombstonesAndCodes) {
  const std::string_view code = kAccepted[0].wire;
  // A deleted discount code needs no code and keeps none of its sensitive
  // members; a live one must have a code.
  auto deleted = normalize("discount-codes",
                           edited(code, {{"code", std::nullopt}, {"deleted_at", json::Value("2024-06-01T00:00:00Z")}}));
  ASSERT_TRUE(deleted);
  // The base record carries a note and private attributes, so this shows that they are dropped on
  // deletion and not merely missing from the input.
  EXPECT_FALSE(deleted->sensitive.any());
  // The flag follows the code that is kept, and a tombstone keeps none.
  EXPECT_EQ(*deleted->value("has_redeemable_code"), FieldValue(false));
  // The header holds the normalized time, with milliseconds added to the wire text.
  EXPECT_EQ(deleted->header.deleted_at, "2024-06-01T00:00:00.000Z");
  // Even a bad sensitive member is not read on a tombstone; a bad field is.
  EXPECT_TRUE(normalize("discount-codes", edited(code, {{"code", json::Value("")},
                                                        {"note", json::Value(5)},
                                                        {"deleted_at", json::Value("2024-06-01T00:00:00Z")}})));
  // The currency is a projection field, so removing it refuses the record even though deleted_at
  // is set.
  EXPECT_FALSE(normalize("discount-codes", edited(code, {{"currency", std::nullopt},
                                                         {"deleted_at", json::Value("2024-06-01T00:00:00Z")}})));

  // This base has a null code and therefore has_redeemable_code false in kAccepted. Giving it a
  // code must turn the flag on and keep the text among the sensitive fields.
  const std::string_view coupon = kAccepted[1].wire;
  auto with_code = normalize("coupons", edited(coupon, {{"code", json::Value("C-1")}}));
  ASSERT_TRUE(with_code);
  EXPECT_EQ(*with_code->value("has_redeemable_code"), FieldValue(true));
  EXPECT_EQ(with_code->sensitive.code, "C-1");
}

// ---- Refusals --------------------------------------------------------------------------

TEST(IncentiveRecords, RefusalsCarryTheirCodes) {
  using E = SyncErrorCode;
  // The names below stand for kAccepted entries by position. Every refusal case makes one change
  // to a record that is known to be accepted, or changes only the resource or scope, so the
  // refusal can be put down to that change.
  const std::string_view code = kAccepted[0].wire;
  const std::string_view coupon = kAccepted[1].wire;
  const std::string_view offer = kAccepted[2].wire;
  const std::string_view cashback = kAccepted[3].wire;
  const std::string_view lottery = kAccepted[4].wire;
  const std::string_view gift = kAccepted[5].wire;
  const std::string_view campaign = kAccepted[6].wire;
  // Wraps the parsed text as a replacement for `edited`. v("null") therefore stores a JSON null,
  // while `removed` erases the member.
  const auto v = [](std::string_view text) { return std::optional<json::Value>(parsed(text)); };
  const std::nullopt_t removed = std::nullopt;
  struct Case {
    std::string_view label;
    std::string_view resource;
    json::Value wire;
    E code;
    // Defaulted, so that only the scope cases give a shop. It comes last because the rows use
    // positional initialization.
    std::string_view shop = kShop;
  };
  std::vector<Case> cases;
  // Resource names are matched exactly, with no folding of case or of underscores. A wrong name is
  // the caller's error and gives InvalidRequest, not InvalidResponse.
  cases.push_back({"underscore resource", "discount_codes", parsed(code), E::InvalidRequest});
  cases.push_back({"capitalised resource", "Coupons", parsed(coupon), E::InvalidRequest});
  // The scope is judged before it can be matched against the record, and has its own code. The
  // three texts are zero, not a number, and 2^64, which is one more than an unsigned 64-bit
  // integer can hold.
  cases.push_back({"scope 0", "coupons", parsed(coupon), E::InvalidShopId, "0"});
  cases.push_back({"scope abc", "coupons", parsed(coupon), E::InvalidShopId, "abc"});
  cases.push_back({"scope over 64 bits", "coupons", parsed(coupon), E::InvalidShopId, "18446744073709551616"});
  cases.push_back({"not an object", "coupons", parsed("[1]"), E::InvalidResponse});
  // A leading zero is not trimmed to make the shops match: "012" is refused in scope 12 even
  // though the numbers are equal.
  cases.push_back({"shop 012 in scope 12", "coupons", edited(coupon, {{"shop_id", v(R"("012")")}}), E::InvalidResponse});
  cases.push_back({"another shop", "coupons", edited(coupon, {{"shop_id", v("13")}}), E::InvalidResponse});
  cases.push_back({"no shop", "coupons", edited(coupon, {{"shop_id", removed}}), E::InvalidResponse});
  cases.push_back({"no id", "coupons", edited(coupon, {{"id", removed}}), E::InvalidResponse});
  // Zero is a number but not a usable id, and the empty text in the next case is refused in the
  // same way.
  cases.push_back({"id 0", "coupons", edited(coupon, {{"id", v("0")}}), E::InvalidResponse});
  cases.push_back({"empty id", "coupons", edited(coupon, {{"id", v(R"("")")}}), E::InvalidResponse});
  cases.push_back({"no updated_at", "coupons", edited(coupon, {{"updated_at", removed}}), E::InvalidResponse});
  // created_at may be missing, as in the coupon base itself, but a value that is given must be a
  // readable time.
  cases.push_back({"bad created_at", "coupons", edited(coupon, {{"created_at", v(R"("soon")")}}), E::InvalidResponse});
  // A live discount code must have a code, so missing and null are both refused. The coupon base
  // carries a null code and is accepted, so this rule belongs to the kind.
  cases.push_back({"discount code without code", "discount-codes", edited(code, {{"code", removed}}),
                   E::InvalidResponse});
  cases.push_back({"discount code with null code", "discount-codes", edited(code, {{"code", v("null")}}),
                   E::InvalidResponse});
  // For a coupon null means no code, but an empty text is not taken as another way of saying so.
  cases.push_back({"coupon with empty code", "coupons", edited(coupon, {{"code", v(R"("")")}}), E::InvalidResponse});
  cases.push_back({"code of 257 bytes", "coupons",
                   edited(coupon, {{"code", json::Value(std::string(257, 'c'))}}), E::InvalidResponse});
  // Percentages must be whole numbers. This is repeated for four kinds because each has its own
  // field list, and one list could lose the rule while the others keep it.
  cases.push_back({"discount percent 12.5", "discount-codes", edited(code, {{"percent", v(R"("12.5")")}}),
                   E::InvalidResponse});
  cases.push_back({"coupon percent 12.5", "coupons", edited(coupon, {{"percent", v(R"("12.5")")}}),
                   E::InvalidResponse});
  cases.push_back({"offer percent 12.5", "offers", edited(offer, {{"percent", v(R"("12.5")")}}), E::InvalidResponse});
  cases.push_back({"cashback percent 12.5", "cashbacks", edited(cashback, {{"percent", v(R"("12.5")")}}),
                   E::InvalidResponse});
  cases.push_back({"max -1", "discount-codes", edited(code, {{"max", v(R"("-1")")}}), E::InvalidResponse});
  // The text is a well-formed number, but its plain decimal form would be 301 digits long. That is
  // reported as ResponseTooLarge, whereas the negative max above is an InvalidResponse.
  cases.push_back({"limit 1e300", "discount-codes", edited(code, {{"limit", v(R"("1e300")")}}),
                   E::ResponseTooLarge});
  cases.push_back({"enable yes", "coupons", edited(coupon, {{"enable", v(R"("yes")")}}), E::InvalidResponse});
  // Translations must be an object, so even an empty array is refused.
  cases.push_back({"translations []", "discount-codes", edited(code, {{"translations", v("[]")}}),
                   E::InvalidResponse});
  // Coupon products must be an array. This is stricter than buy_products of an offer, for which
  // kAccepted has an object with ids.
  cases.push_back({"coupon products {}", "coupons", edited(coupon, {{"products", v("{}")}}), E::InvalidResponse});
  // The title is limited by its size in bytes. The same member has a lower limit for lotteries,
  // where 1,025 bytes are already too many.
  cases.push_back({"title of 8,193 bytes", "discount-codes",
                   edited(code, {{"title", json::Value(std::string(8193, 't'))}}), E::InvalidResponse});
  // The JSON escape becomes a real TAB once parsed. The description of the first accepted record
  // holds a TAB as well, so the ban depends on the field.
  cases.push_back({"campaign name with a TAB", "campaigns", edited(campaign, {{"name", v(R"("a\tb")")}}),
                   E::InvalidResponse});
  // The lottery base has an empty description and is accepted. The member must be present, but it
  // may be empty.
  cases.push_back({"lottery without description", "lotteries", edited(lottery, {{"description", removed}}),
                   E::InvalidResponse});
  cases.push_back({"lottery title of 1,025 bytes", "lotteries",
                   edited(lottery, {{"title", json::Value(std::string(1025, 't'))}}), E::InvalidResponse});
  // The image is the opposite of the description: when it is present, it may not be empty.
  cases.push_back({"empty image", "lotteries", edited(lottery, {{"image", v(R"("")")}}), E::InvalidResponse});
  cases.push_back({"no currency", "gift-card-types", edited(gift, {{"currency", removed}}), E::InvalidResponse});
  cases.push_back({"currency of 33 bytes", "gift-card-types",
                   edited(gift, {{"currency", json::Value(std::string(33, 'E'))}}), E::InvalidResponse});
  // A lifetime in months must be whole, so a fraction is refused and not rounded.
  cases.push_back({"life 1.5", "gift-card-types", edited(gift, {{"life", v(R"("1.5")")}}), E::InvalidResponse});
  cases.push_back({"cluster id object", "coupons", edited(coupon, {{"cluster_id", v("{}")}}), E::InvalidResponse});
  // The values inside the social object are checked one by one as decimals. The base value "1.50"
  // is rewritten to "1.5", and a negative one refuses the whole record.
  cases.push_back({"social value -1", "campaigns", edited(campaign, {{"social", v(R"({"x":"-1"})")}}),
                   E::InvalidResponse});
  cases.push_back({"private attributes array", "offers", edited(offer, {{"private_attributes", v("[]")}}),
                   E::InvalidResponse});
  // {"a":"..."} one byte over 1 MiB.
  cases.push_back({"note over 1 MiB", "coupons",
                   edited(coupon, {{"note", json::Value(json::Object{{"a", json::Value(std::string(1048569, 'n'))}})}}),
                   E::ResponseTooLarge});
  // The padding member is not read into any field, yet it counts toward the size of the record. It
  // fills 16 MiB by itself, so the other members push the total over the limit.
  cases.push_back({"record over 16 MiB", "coupons",
                   edited(coupon, {{"padding", json::Value(std::string(16 * 1024 * 1024, 'p'))}}),
                   E::ResponseTooLarge});
  for (const Case& c : cases) {
    const auto result = normalize(c.resource, c.wire, c.shop);
    // error() may only be read when there is no value, so an accepted case has to end the test
    // here.
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error(), c.code) << c.label;
  }
  // The note exactly at 1 MiB is kept.
  auto at_cap = normalize("coupons",
                          edited(coupon, {{"note", json::Value(json::Object{{"a", json::Value(std::string(1048568, 'n'))}})}}));
  ASSERT_TRUE(at_cap);
  // The frame {"a":""} takes 8 bytes, and 8 + 1,048,568 = 1,048,576. One more letter gives the
  // refused case above, so the two fix the limit from both sides.
  EXPECT_EQ(at_cap->sensitive.note->size(), 1'048'576u);
}

// ---- The table behind each kind -----------------------------------------------------------

TEST(IncentiveRecords, FieldListsMatchTheMigratedTables) {
  // The schema comes from the real migrations and not from a copy in the test, so a column added,
  // renamed or moved in only one of the two places fails here.
  storage::Database db = qv::test::memory_db();
  ASSERT_TRUE(storage::run_migrations(db, storage::account_migrations()));
  for (const IncentiveKindSpec& spec : incentive_kinds()) {
    SCOPED_TRACE(spec.resource);
    // Compares addresses: the lookup must return the same entry of the list, not an equal copy.
    EXPECT_EQ(find_incentive_kind(spec.resource), &spec);
    // Builds the full column list in table order: the three key columns, the projection fields of
    // the kind, then the shared tail. The comparison covers the whole list, so an extra column in
    // the table also fails.
    std::vector<std::string> want{"account_id", "shop_id", "id"};
    for (const FieldSpec& field : spec.fields) want.emplace_back(field.column);
    for (std::string_view tail : {"secure_payload", "secure_key_version", "payload_hash", "remote_created_at",
                                  "remote_updated_at", "deleted_at", "last_synced_at"}) {
      // The tail columns are the same for all kinds and do not come from the field list, so a new
      // shared column has to be added here as well as in the migrations.
      want.emplace_back(tail);
    }
    // The table name is one of the seven fixed names.
    EXPECT_EQ(qv::test::texts_of(db, "SELECT name FROM pragma_table_info('" + std::string(spec.table) + "') ORDER BY cid"),
              want);
  }
}

}  // namespace
}  // namespace qv::incentives
