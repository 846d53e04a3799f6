/*
 * Checks the functions that turn an operation name, its parameters and its JSON body or answer
 * into small typed records. Most results have two layers. The outer one fails with an error when
 * the operation is one the function handles but its input is wrong, and the inner optional is
 * empty when the operation is not its concern. Tests therefore assert both layers before reading
 * the record with a double dereference. The last test covers the opposite direction, the body that
 * is sent for an operation.
 */
#include "api/operation_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;
using test::parsed_object;

// Parameters must match by name and by number, so a missing, renamed or additional key is refused.
// Ids must be positive decimals without leading zeros that fit in 64 bits: "0" and "01" fail, and
// 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer can hold.
TEST(CustomerProfileWriteTest, ParamsMustBeExactAndCanonical) {
  struct Case {
    std::string operation;
    sync::TextMap params;
    bool accepted;
  };
  // Create identifies no customer yet, so it takes shop_id alone and refuses a customer_id, while
  // the update row needs both.
  const std::vector<Case> cases = {
      {"customers.profile.update", {{"shop_id", "1"}, {"customer_id", "2"}}, true},
      {"customers.profile.update", {{"shop_id", "1"}, {"customer_id", "2"}, {"extra", "3"}}, false},
      {"customers.profile.update", {{"shop_id", "1"}, {"customer_id", "0"}}, false},
      {"customers.profile.ban", {{"shop_id", "1"}, {"other", "2"}}, false},
      {"customers.profile.chips", {{"shop_id", "01"}, {"customer_id", "2"}}, false},
      {"customers.profile.access", {{"shop_id", "1"}, {"customer_id", "18446744073709551616"}}, false},
      {"customers.profile.create", {{"shop_id", "1"}}, true},
      {"customers.profile.create", {{"shop_id", "1"}, {"customer_id", "2"}}, false},
      {"customers.profile.create", {}, false},
  };
  // The same empty body goes with each row, so only the parameters can change the outcome.
  const json::Object body;
  for (const Case& c : cases) {
    const auto answer = customer_profile_write(c.operation, c.params, &body);
    // This looks at the outer layer only; what an accepted record contains is checked in the next
    // test.
    EXPECT_EQ(answer.has_value(), c.accepted) << c.operation << " " << c.params.size();
    if (!answer) {
      EXPECT_EQ(answer.error(), ApiErrorCode::InvalidRequest);
    }
  }
}

// A missing body is allowed here and gives a record all the same. Create has no customer id and
// one flag set, a chips body sets neither flag, and phone together with birthday sets both.
TEST(CustomerProfileWriteTest, FlagsFollowTheBody) {
  const sync::TextMap create_params{{"shop_id", "7"}};
  const sync::TextMap update_params{{"shop_id", "7"}, {"customer_id", "9"}};

  const auto created = customer_profile_write("customers.profile.create", create_params, nullptr);
  ASSERT_TRUE(created && *created);
  EXPECT_EQ(**created, (CustomerProfileWrite{"7", std::nullopt, true, false}));

  const json::Object chips = parsed_object(R"({"chips":5})");
  const auto plain = customer_profile_write("customers.profile.chips", update_params, &chips);
  ASSERT_TRUE(plain && *plain);
  EXPECT_EQ(**plain, (CustomerProfileWrite{"7", "9", false, false}));

  // Both members are null, yet both flags come out true: it is the presence of the member that
  // counts, not its value.
  const json::Object both = parsed_object(R"({"phone":null,"birthday":null})");
  const auto flagged = customer_profile_write("customers.profile.update", update_params, &both);
  ASSERT_TRUE(flagged && *flagged);
  EXPECT_TRUE((*flagged)->needs_identity);
  EXPECT_TRUE((*flagged)->needs_private_fields);

  // An operation outside the family succeeds with an empty inner optional, even with no parameters
  // and no body, because nothing is validated for it.
  const auto other = customer_profile_write("customers.faq.create", {}, nullptr);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

// The third call has the right number of keys but a wrong name, so counting the parameters alone
// would not satisfy this test.
TEST(TaxOverrideDeleteTest, ExactlyShopAndVat) {
  EXPECT_TRUE(check_tax_override_delete({{"shop_id", "1"}, {"vat_id", "2"}}));
  EXPECT_FALSE(check_tax_override_delete({{"shop_id", "1"}}));
  EXPECT_FALSE(check_tax_override_delete({{"shop_id", "1"}, {"other", "2"}}));
  EXPECT_FALSE(check_tax_override_delete({{"shop_id", "1"}, {"vat_id", "2"}, {"x", "3"}}));
}

// A null customer_id and an absent one mean different things: null is accepted and becomes
// nullopt, while absence is an error. The account id " acc " comes back with its spaces, so
// trimming may serve only to detect a blank value, not to change the result.
TEST(ReviewUpdateRequestTest, CustomerIdMustBePresent) {
  const sync::TextMap params{{"shop_id", "1"}, {"review_id", "r9"}};
  const json::Object with_null = parsed_object(R"({"expected_account_id":" acc ","customer_id":null})");
  const auto answer = review_update_request("customers.review.update", params, &with_null);
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, (ReviewUpdateRequest{" acc ", "1", "r9", std::nullopt}));

  const json::Object with_text = parsed_object(R"({"expected_account_id":"a","customer_id":"c1"})");
  const auto texted = review_update_request("customers.review.update", params, &with_text);
  ASSERT_TRUE(texted && *texted);
  EXPECT_EQ((*texted)->customer_id, std::optional<std::string>("c1"));

  // Each body breaks one rule: customer_id absent, customer_id a number, account id blank, account
  // id absent.
  for (const std::string_view body : {R"({"expected_account_id":"a"})", R"({"expected_account_id":"a","customer_id":5})",
                                      R"({"expected_account_id":"  ","customer_id":null})",
                                      R"({"customer_id":null})"}) {
    const json::Object parsed = parsed_object(body);
    const auto refused = review_update_request("customers.review.update", params, &parsed);
    ASSERT_FALSE(refused) << body;
    EXPECT_EQ(refused.error(), ApiErrorCode::InvalidRequest);
  }
  // The body is valid here and only review_id is missing; the next call has good parameters but no
  // body.
  EXPECT_FALSE(review_update_request("customers.review.update", {{"shop_id", "1"}}, &with_null));
  EXPECT_FALSE(review_update_request("customers.review.update", params, nullptr));
  const auto other = review_update_request("customers.review.list", params, nullptr);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

// As with reviews, the spaces around the id survive. The body "\t" is a JSON escape that parses to
// a tab, which counts as blank and is refused.
TEST(LotteryWriteAccountTest, ReturnsTheUntrimmedId) {
  const json::Object body = parsed_object(R"({"expected_account_id":" a1"})");
  const auto answer = lottery_write_account("incentive.lottery.delete", &body);
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, " a1");
  const json::Object blank = parsed_object(R"({"expected_account_id":"\t"})");
  EXPECT_FALSE(lottery_write_account("incentive.lottery.update", &blank));
  EXPECT_FALSE(lottery_write_account("incentive.lottery.create", nullptr));
  const auto other = lottery_write_account("incentive.lottery.list", nullptr);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

// Unlike the body readers above, this check refuses spaces at either end instead of passing them
// through. An absent id is fine for order.list but an error for the operations that require one.
TEST(ExpectedAccountIdTest, CheckedForEveryOperation) {
  struct Case {
    std::string operation;
    std::optional<std::string> id;
    bool accepted;
  };
  // The length limit lies between 128 and 129 characters. Control characters are refused,
  // including DEL (0x7f) and the two-byte UTF-8 form of U+0085, whereas the two-byte letter in
  // "caf\xc3\xa9" passes, so rejecting all bytes above 0x7f would break that row.
  const std::vector<Case> cases = {
      {"order.list", std::nullopt, true},
      {"order.list", "acc-1", true},
      {"order.list", "acc-1 ", false},
      {"order.list", " acc-1", false},
      {"order.list", "", false},
      {"order.list", "a\x7f", false},
      {"order.list", "a\xc2\x85", false},  // U+0085
      {"order.list", "caf\xc3\xa9", true},
      {"order.list", std::string(128, 'a'), true},
      {"order.list", std::string(129, 'a'), false},
      {"finance.tax.read", std::nullopt, false},
      {"customers.comment.list", std::nullopt, false},
      {"reviews.sources.import", std::nullopt, false},
      {"staff.management.revoke-invite", "acc", true},
  };
  for (const Case& c : cases) {
    const auto answer = validated_expected_account_id(c.operation, c.id);
    // A mismatch ends the whole test, because the branches below read the value or the error
    // according to which one is present.
    ASSERT_EQ(answer.has_value(), c.accepted) << c.operation << " " << c.id.value_or("(none)");
    if (answer) {
      // Both sides are optionals, so an accepted absent id must come back as absent and not as an
      // empty string.
      EXPECT_EQ(*answer, c.id);
    } else {
      EXPECT_EQ(answer.error(), ApiErrorCode::InvalidRequest);
    }
  }
}

// The shop and article ids come from the parameters and the user id from the body, where the JSON
// number 7 is turned into the text "7".
TEST(BlogAuthorRequestTest, IdsFromParamsAndBody) {
  const sync::TextMap params{{"shop_id", "5"}, {"article_id", "6"}};
  const json::Object body = parsed_object(R"({"user_id":7})");
  const auto answer = blog_author_request("shop.blog.author.update", params, &body);
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ(**answer, (BlogAuthorRequest{"5", "6", "7"}));

  const json::Object leading_zero = parsed_object(R"({"user_id":"07"})");
  EXPECT_FALSE(blog_author_request("shop.blog.author.update", params, &leading_zero));
  EXPECT_FALSE(blog_author_request("shop.blog.author.update", params, nullptr));
  EXPECT_FALSE(blog_author_request("shop.blog.author.update", {{"shop_id", "5"}, {"article_id", "0"}}, &body));
  EXPECT_FALSE(blog_author_request("shop.blog.author.update", {{"shop_id", "5"}, {"article_id", "6"}, {"x", "1"}},
                                   &body));

  // The eligible list takes shop_id alone and needs no body; passing article_id as well makes it
  // fail.
  const auto eligible = blog_author_request("shop.blog.authors.eligible", {{"shop_id", "5"}}, nullptr);
  ASSERT_TRUE(eligible && *eligible);
  EXPECT_EQ(**eligible, (BlogAuthorRequest{"5", std::nullopt, std::nullopt}));
  EXPECT_FALSE(blog_author_request("shop.blog.authors.eligible", params, nullptr));

  const auto other = blog_author_request("shop.blog.create", params, &body);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

// order_identity_shop returns a plain optional, so it can only say "no shop", whereas
// order_snapshot_target tells a missing basket_id (an error) from an operation it does not handle
// (success with nothing inside).
TEST(OrderRecordsTest, IdentityShopAndSnapshotTarget) {
  const sync::TextMap params{{"shop_id", "3"}, {"basket_id", "b7"}};
  EXPECT_EQ(order_identity_shop("order.buyer.read", params), std::optional<std::string>("3"));
  EXPECT_EQ(order_identity_shop("order.payment.read", params), std::nullopt);

  const auto target = order_snapshot_target("order.settlement.read", params);
  ASSERT_TRUE(target && *target);
  EXPECT_EQ(**target, (OrderSnapshotTarget{"3", "b7"}));
  const auto missing = order_snapshot_target("order.vendors.read", {{"shop_id", "3"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), ApiErrorCode::InvalidRequest);
  const auto other = order_snapshot_target("order.list", params);
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);
}

// An empty result means the operation has no local change at all. A default OrderLocalChange means
// the operation is known but its answer gave nothing to apply.
TEST(OrderRecordsTest, LocalChangeAfterWrites) {
  using Reject = OrderLocalChange::Reject;
  const auto state = order_local_change("order.state.set", std::nullopt, parsed(R"({"delivery_state":"sent"})"));
  ASSERT_TRUE(state);
  EXPECT_EQ(state->delivery_state, std::optional<std::string>("sent"));

  // An answer without the text (or not an object) changes nothing.
  const auto no_state = order_local_change("order.delivery.returned", std::nullopt, parsed(R"([1])"));
  ASSERT_TRUE(no_state);
  EXPECT_EQ(*no_state, OrderLocalChange{});
  const auto no_status = order_local_change("order.cod.confirm", std::nullopt, parsed(R"({"status":5})"));
  ASSERT_TRUE(no_status);
  EXPECT_EQ(*no_status, OrderLocalChange{});

  const auto status = order_local_change("order.dir.confirm", std::nullopt, parsed(R"({"status":"paid"})"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, std::optional<std::string>("paid"));

  // The reason is taken from the second argument, not from the answer, which is an empty object
  // here. Without a reason the reject state stays Unchanged.
  const auto rejected = order_local_change("order.reject.set", "out of stock", parsed("{}"));
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->reject, Reject::Set);
  EXPECT_EQ(rejected->reject_reason, "out of stock");
  const auto no_reason = order_local_change("order.reject.set", std::nullopt, parsed("{}"));
  ASSERT_TRUE(no_reason);
  EXPECT_EQ(no_reason->reject, Reject::Unchanged);

  // Clearing does not depend on the answer, so even a JSON null leads to Cleared.
  const auto cleared = order_local_change("order.reject.clear", std::nullopt, parsed("null"));
  ASSERT_TRUE(cleared);
  EXPECT_EQ(cleared->reject, Reject::Cleared);

  EXPECT_EQ(order_local_change("order.note.set", "x", parsed("{}")), std::nullopt);
}

}  // namespace
}  // namespace qv::api

namespace qv::api {
namespace {

// An empty optional means no body is sent, while an empty object means a body of {} is sent. The
// two must not be merged: the review update ends up as {} once its account id is removed, but the
// FAQ delete sends nothing.
TEST(BuildRequestBodyTest, SendsWhatTheOperationTakes) {
  const json::Object with_account{{"expected_account_id", json::Value("7")}, {"title", json::Value("x")}};
  struct Case {
    std::string_view operation;
    json::Object body;
    std::optional<json::Object> sent;
  };
  const std::vector<Case> cases = {
      // A DELETE that declares parameters sends them; one that declares none sends nothing.
      {"product.pros.delete", json::Object{{"key", json::Value("a")}}, json::Object{{"key", json::Value("a")}}},
      {"customers.faq.delete", json::Object{}, std::nullopt},
      // The lottery delete never sends a body, even one it was given.
      {"incentive.lottery.delete", with_account, std::nullopt},
      // The client-only account id never reaches the platform.
      {"incentive.lottery.update", with_account, json::Object{{"title", json::Value("x")}}},
      {"customers.review.update", json::Object{{"expected_account_id", json::Value("7")}}, json::Object{}},
      // Other writes keep every member, and an absent body is the empty object.
      {"shop.edit", with_account, with_account},
      {"order.cod.confirm", json::Object{}, json::Object{}},
      {"order.settlement.read", json::Object{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The lookup result is dereferenced without a check, so each operation named in the table has
    // to exist in the registry.
    const ApiOperation& op = find_api_operation(c.operation)->get();
    EXPECT_EQ(build_request_body(op, c.body), c.sent) << c.operation;
  }
}

}  // namespace
}  // namespace qv::api
