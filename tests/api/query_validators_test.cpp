/*
 * Pins down which query strings check_query_params accepts for each named operation. Most tests
 * hand a table of operation, query and verdict to one shared helper, which runs the check,
 * compares the verdict and, on a refusal, also requires the code InvalidRequest. The same key
 * follows different rules under different operations, so a bound or spelling proved in one table
 * says nothing about another. Many rows come in pairs, the last accepted value beside the first
 * refused one. A few tests call the neighbouring helpers directly, without going through the
 * table. The tests share nothing but constants and can run in any order.
 */
#include "api/query_validators.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace qv::api {
namespace {

// One table row. The operation is only a view, so it has to point at text that outlives the row;
// the tables use string literals, which do.
struct QueryCase {
  std::string_view operation;
  QueryMap query;
  bool accepted;
};

// Builds the label printed with a failed row, for example "shop.role.list {limit=100;}", or
// "shop.role.list {}" for an empty query. Values go in unescaped, so control characters and bytes
// that are not UTF-8 reach the test output as they are.
std::string describe(const QueryCase& c) {
  std::string out{c.operation};
  out += " {";
  for (const auto& [key, value] : c.query) out += key + "=" + value + ";";
  out += "}";
  return out;
}

// Runs each row even after one has failed, because the EXPECT macros do not stop the test. A
// failure is reported at a line in this helper, not at the row, so the label from describe is what
// tells the rows apart.
void expect_cases(const std::vector<QueryCase>& cases) {
  for (const QueryCase& c : cases) {
    const QueryCheck result = check_query_params(c.operation, c.query);
    EXPECT_EQ(result.has_value(), c.accepted) << describe(c);
    // There is an error to read only when the check refused. A row that was refused against
    // expectation fails above and is still held to the right code here.
    if (!result) {
      EXPECT_EQ(result.error(), ApiErrorCode::InvalidRequest) << describe(c);
    }
  }
}

// The round brackets matter: they ask for 64 copies of 'a'. With braces the same arguments would
// be a list of two characters, giving "@a", since 64 is the code of '@'.
const std::string k64(64, 'a');
const std::string k65(65, 'a');

// A limit here is judged by its value, not its spelling: "0100", "+100" and a long run of zeros
// before 50 all pass, while 101, a bare sign, a trailing space and empty text fail. The two
// largest offsets guard against overflow: 4294967296 is 2 to the power 32 and would become 0 in a
// 32-bit counter, and the run of nines does not fit in 64 bits either.
TEST(QueryValidatorsTest, ListCountsAndWords) {
  // cluster_id is stricter than limit: no zero, no leading zero and at most 18 digits, although
  // the refused 19-digit value would still fit a signed 64-bit integer. sortDesc takes both
  // lower-case words, but with_trashed takes only "true", so a caller who does not want trashed
  // rows has to leave the key out. One unknown key refuses the whole query, even beside a valid
  // limit.
  expect_cases({
      {"shop.role.list", {}, true},
      {"shop.role.list", {{"limit", "100"}}, true},
      {"shop.role.list", {{"limit", "0100"}}, true},
      {"shop.role.list", {{"limit", "+100"}}, true},
      {"shop.role.list", {{"limit", "0"}}, true},
      {"shop.role.list", {{"limit", "101"}}, false},
      {"shop.role.list", {{"limit", "-1"}}, false},
      {"shop.role.list", {{"limit", ""}}, false},
      {"shop.role.list", {{"limit", "+"}}, false},
      {"shop.role.list", {{"limit", "1 "}}, false},
      {"shop.role.list", {{"limit", "0000000000000000000000000000000000000050"}}, true},
      {"shop.role.list", {{"offset", "100000"}}, true},
      {"shop.role.list", {{"offset", "100001"}}, false},
      {"shop.role.list", {{"offset", "4294967296"}}, false},
      {"shop.role.list", {{"offset", "99999999999999999999999999"}}, false},
      {"shop.role.list", {{"sortDesc", "true"}}, true},
      {"shop.role.list", {{"sortDesc", "false"}}, true},
      {"shop.role.list", {{"sortDesc", "TRUE"}}, false},
      {"shop.role.list", {{"sortDesc", ""}}, false},
      {"shop.role.list", {{"with_trashed", "true"}}, true},
      {"shop.role.list", {{"with_trashed", "false"}}, false},
      {"shop.role.list", {{"cluster_id", "123456789012345678"}}, true},
      {"shop.role.list", {{"cluster_id", "1234567890123456789"}}, false},
      {"shop.role.list", {{"cluster_id", "0"}}, false},
      {"shop.role.list", {{"cluster_id", "012"}}, false},
      {"shop.role.list", {{"currency", "USD"}}, true},
      {"shop.role.list", {{"currency", ""}}, false},
      {"shop.role.list", {{"unknown", "1"}}, false},
      {"shop.role.list", {{"limit", "10"}, {"page", "1"}}, false},
  });
}

// The search text needs 1 to 64 characters. Tab, DEL and the control character U+0085 are refused,
// the last of them written in UTF-8 as the two bytes C2 85, so a check of single bytes below 0x20
// would not find it.
TEST(QueryValidatorsTest, SearchTextBounds) {
  expect_cases({
      {"shop.domain.list", {{"search", k64}}, true},
      {"shop.domain.list", {{"search", k65}}, false},
      {"shop.domain.list", {{"search", ""}}, false},
      {"shop.domain.list", {{"search", "a\tb"}}, false},
      {"shop.domain.list", {{"search", "a\x7f"}}, false},
      {"shop.domain.list", {{"search", "a\xc2\x85"}}, false},  // U+0085
      {"shop.domain.list", {{"search", "\xff"}}, false},       // not UTF-8
      // 64 two-byte characters: counted as characters, not bytes.
      {"shop.domain.list", {{"search", [] {
                               // Built in a lambda called on the spot, because the row needs a
                               // finished string and a repeat count works only for a single char,
                               // not for a two-byte sequence.
                               std::string s;
                               // C3 A9 is one character, U+00E9. After 64 rounds the string holds
                               // 128 bytes, so a limit counted in bytes would refuse this row.
                               for (int i = 0; i < 64; ++i) s += "\xc3\xa9";
                               return s;
                             }()}},
       true},
  });
}

// Each operation has its own set of sort columns. "chance" sorts lotteries but not coupons, and
// "updated_at" sorts clients but not gateway transactions. Names are matched with case, so "ID"
// fails, and an empty sortBy is refused instead of being read as no sorting.
TEST(QueryValidatorsTest, SortTablesPerOperation) {
  expect_cases({
      {"incentive.coupon.list", {{"sortBy", "charge"}}, true},
      {"incentive.coupon.list", {{"sortBy", "chance"}}, false},
      {"incentive.lottery.list", {{"sortBy", "chance"}}, true},
      {"incentive.coupon.list", {{"sortBy", "ID"}}, false},
      {"incentive.coupon.list", {{"sortBy", ""}}, false},
      {"shop.client.list", {{"sortBy", "updated_at"}}, true},
      {"shop.client.list", {{"sortBy", "name"}}, false},
      {"logistic.person.list", {{"sortBy", "distance"}}, true},
      {"finance.wallets.list", {{"sortBy", "balance"}}, true},
      {"finance.wallet.transactions", {{"sortBy", "customer_wallet_id"}}, true},
      {"finance.gateway.transactions", {{"sortBy", "updated_at"}}, false},
      {"finance.gateway.transactions", {{"sortBy", "risk"}}, true},
      {"marketing.email.list", {{"sortBy", "in_que"}}, true},
      {"marketing.affiliate.list", {{"sortBy", "fix"}}, true},
      {"marketing.affiliate.domains", {{"sortBy", "domain"}}, true},
      {"marketing.stream.sources", {{"sortBy", "created_at"}}, false},
      {"marketing.stream.sources", {{"sortBy", "id"}}, true},
      {"incentive.cashback.list", {{"sortBy", "total_cashback"}}, true},
  });
}

// The higher limit of 200 belongs to this one operation. Offset keeps the bound of the ordinary
// lists, and the last row makes sure that 200 stays refused for shop.role.list, which would break
// if the shared limit itself were raised.
TEST(QueryValidatorsTest, StreamListRaisesOnlyTheLimit) {
  expect_cases({
      {"marketing.stream.list", {{"limit", "200"}}, true},
      {"marketing.stream.list", {{"limit", "201"}}, false},
      {"marketing.stream.list", {{"sortBy", "phone"}, {"with_trashed", "true"}}, true},
      {"marketing.stream.list", {{"sortBy", "title"}}, false},
      {"marketing.stream.list", {{"offset", "100001"}}, false},
      {"shop.role.list", {{"limit", "200"}}, false},
  });
}

// Sibling operations differ in which keys they know at all: currency is taken by the gift card
// type list but refused by the offer list, and the plain discount code list takes compact yet no
// sortBy.
TEST(QueryValidatorsTest, IncentiveFamilies) {
  // For days, zero is refused by value, so "00" fails just like "0", and 90 is the last day count
  // accepted for an offer. The coupon detail allows an offset up to 3650, and gift cards stop at a
  // limit of 50 where other lists go to 100.
  expect_cases({
      {"incentive.discount-code.list", {{"compact", "true"}, {"search", "x"}}, true},
      {"incentive.discount-code.list", {{"compact", "false"}}, false},
      {"incentive.discount-code.list", {{"sortBy", "id"}}, false},
      {"incentive.offer.list", {{"sortBy", "amount_usage"}, {"cluster_id", "7"}}, true},
      {"incentive.offer.list", {{"currency", "USD"}}, false},
      {"incentive.offer.detail", {{"days", "0"}}, false},
      {"incentive.offer.detail", {{"days", "00"}}, false},
      {"incentive.offer.detail", {{"days", "90"}}, true},
      {"incentive.offer.detail", {{"days", "91"}}, false},
      {"incentive.coupon.detail", {{"offset", "3650"}}, true},
      {"incentive.coupon.detail", {{"offset", "3651"}}, false},
      {"incentive.gift-card-type.detail", {{"limit", "1"}}, false},
      {"marketing.affiliate.payments", {{"sortBy", "amount_discount"}, {"limit", "100"}}, true},
      {"incentive.offer.orders", {{"search", "x"}}, false},
      {"incentive.gift-card-type.list", {{"currency", "EUR"}, {"sortBy", "life"}}, true},
      {"incentive.gift-card-type.list", {{"with_trashed", "true"}}, false},
      {"incentive.gift-card.list", {{"limit", "50"}, {"sortBy", "expire_at"}}, true},
      {"incentive.gift-card.list", {{"limit", "51"}}, false},
  });
}

// Statuses arrive as indexed keys, statuses[0] to statuses[9]. Indexes may leave gaps, since 3
// alone and 0 with 9 both pass, but a two-digit index, a letter, empty brackets, a missing bracket
// or the bare name is refused. The status word is matched with case.
TEST(QueryValidatorsTest, OrderFamily) {
  // The flags differ by operation: items and buyer take both boolean words, timeline only "true".
  // Deleting needs exactly one key, progress, whose text is exactly "0"; "00" has the same value
  // and is still refused, and so is an empty query.
  expect_cases({
      {"velmora.order.list", {{"statuses[3]", "Payed"}}, true},
      {"velmora.order.list", {{"statuses[0]", "Open"}, {"statuses[9]", "Canceled"}}, true},
      {"velmora.order.list", {{"statuses[3]", "payed"}}, false},
      {"velmora.order.list", {{"statuses[10]", "Open"}}, false},
      {"velmora.order.list", {{"statuses[x]", "Open"}}, false},
      {"velmora.order.list", {{"statuses[]", "Open"}}, false},
      {"velmora.order.list", {{"statuses", "Open"}}, false},
      {"velmora.order.list", {{"statuses[1", "Open"}}, false},
      {"velmora.order.list", {{"items", "true"}, {"buyer", "false"}, {"customer_id", "9"}}, true},
      {"velmora.order.list", {{"items", "1"}}, false},
      {"velmora.order.list", {{"limit", "51"}}, false},
      {"velmora.order.list", {{"sortBy", "delivery_state"}}, true},
      {"velmora.order.detail", {{"timeline", "true"}}, true},
      {"velmora.order.detail", {{"timeline", "false"}}, false},
      {"velmora.order.delete", {}, false},
      {"velmora.order.delete", {{"progress", "0"}}, true},
      {"velmora.order.delete", {{"progress", "1"}}, false},
      {"velmora.order.delete", {{"progress", "00"}}, false},
      {"velmora.order.delete", {{"progress", "0"}, {"x", "0"}}, false},
  });
}

// Some text keys have an alphabet of their own. A mode has 1 to 32 characters and may mix letters,
// digits, underscore and hyphen, but no dot, while a driver with a capital letter is refused. A
// language is two lower-case letters, optionally followed by a hyphen and a suffix: "br" and
// "hant" pass as suffixes, while one letter or five fail. A shop name may contain a space but not
// '/', '?' or '#', which have a meaning of their own in a URL.
TEST(QueryValidatorsTest, ShopAndFinanceFamilies) {
  // The removing operations do not accept an empty query, and each wants its own key: the tax
  // override takes profile_id and refuses id, the rating takes id. Those ids are plain positive
  // decimals, so "05" and "-5" fail. An account number may hold a hyphen but no underscore.
  expect_cases({
      {"finance.tax.codes", {{"search", "vat"}, {"limit", "100"}}, true},
      {"finance.tax.candidates", {{"offset", "0"}}, false},
      {"shop.staff.list", {{"limit", "200"}, {"pending", "true"}, {"sortBy", "level"}}, true},
      {"shop.staff.list", {{"pending", "yes"}}, false},
      {"shop.sms.template.list", {{"code", "otp"}, {"active", "false"}, {"sortBy", "language"}},
       true},
      {"shop.sms.template.list", {{"code", ""}}, false},
      {"shop.sms.defaults", {{"driver", "twilio"}, {"mode", "otp_Code-2"}}, true},
      {"shop.sms.defaults", {{"driver", "Twilio"}}, false},
      {"shop.sms.defaults", {{"mode", ""}}, false},
      {"shop.sms.defaults", {{"mode", std::string(32, 'm')}}, true},
      {"shop.sms.defaults", {{"mode", std::string(33, 'm')}}, false},
      {"shop.sms.defaults", {{"mode", "a.b"}}, false},
      {"shop.menu.generate", {{"language", "en"}}, true},
      {"shop.menu.generate", {{"language", "pt-br"}}, true},
      {"shop.menu.generate", {{"language", "zh-hant"}}, true},
      {"shop.menu.generate", {{"language", "en-b"}}, false},
      {"shop.menu.generate", {{"language", "en-abcde"}}, false},
      {"shop.menu.generate", {{"language", "EN"}}, false},
      {"shop.menu.generate", {{"language", "eng"}}, false},
      {"shop.delete", {{"name", "My shop"}}, true},
      {"shop.delete", {{"name", std::string(128, 'n')}}, true},
      {"shop.delete", {{"name", std::string(129, 'n')}}, false},
      {"shop.delete", {{"name", "a/b"}}, false},
      {"shop.delete", {{"name", "a#b"}}, false},
      {"shop.delete", {{"name", "a?b"}}, false},
      {"shop.delete", {{"name", "a\nb"}}, false},
      {"shop.delete", {{"name", ""}}, false},
      {"shop.delete", {}, false},
      {"finance.gateway.info", {{"days", "400"}, {"offset", "400"}}, true},
      {"product.admin.read", {{"days", "0000"}}, false},
      {"marketing.campaign.detail", {{"offset", "401"}}, false},
      {"finance.account.remove", {{"account_number", "AB-12"}}, true},
      {"finance.account.remove", {{"account_number", "AB_12"}}, false},
      {"finance.account.remove", {{"account_number", std::string(65, '1')}}, false},
      {"finance.account.remove", {}, false},
      {"finance.tax.override.delete", {{"profile_id", "5"}}, true},
      {"finance.tax.override.delete", {{"profile_id", "05"}}, false},
      {"finance.tax.override.delete", {{"id", "5"}}, false},
      {"product.rating.delete", {{"id", "5"}}, true},
      {"product.rating.delete", {}, false},
      {"product.rating.delete", {{"id", "-5"}}, false},
  });
}

// This list needs all four paging keys together, so both an empty query and one lacking only
// sortDesc are refused. The sorting keys leave no real choice: another column or descending order
// fails. Reading a single source is the opposite and takes no query at all.
TEST(QueryValidatorsTest, ReviewSources) {
  // The first row proves that this base query passes by itself. Each row built from it changes one
  // key, so a refusal can be put down to that key.
  const QueryMap full{{"offset", "0"}, {"limit", "200"}, {"sortBy", "id"}, {"sortDesc", "false"}};
  // Works on a copy, so rows do not affect each other. A key that the base lacks is added, not
  // ignored: with("search", "x") yields a query of five keys.
  auto with = [&](std::string_view key, std::string value) {
    QueryMap q = full;
    q[std::string{key}] = std::move(value);
    return q;
  };
  // Erasing a key that is not there leaves the full query, which is accepted; a misspelt key would
  // therefore show up as a failed row.
  auto without = [&](std::string_view key) {
    QueryMap q = full;
    q.erase(std::string{key});
    return q;
  };
  expect_cases({
      {"reviews.sources.list", full, true},
      {"reviews.sources.list", with("offset", "+1000"), true},
      {"reviews.sources.list", with("offset", "1001"), false},
      {"reviews.sources.list", with("limit", "0"), false},
      {"reviews.sources.list", with("limit", "201"), false},
      {"reviews.sources.list", with("sortDesc", "true"), false},
      {"reviews.sources.list", with("sortBy", "name"), false},
      {"reviews.sources.list", with("search", "x"), false},
      {"reviews.sources.list", without("sortDesc"), false},
      {"reviews.sources.list", {}, false},
      {"reviews.sources.read", {}, true},
      {"reviews.sources.read", {{"limit", "1"}}, false},
      {"reviews.sources.import", {{"offset", "0"}}, false},
  });
  // Asked directly, this check refuses an operation it does not know even when the query is empty.
  // check_query_params, in contrast, lets an unnamed operation through with an empty query.
  EXPECT_FALSE(check_review_source_query("reviews.other", {}).has_value());
}

// Numbers must be written in their shortest form here: "050", "+50" and "00" fail, though the shop
// lists take "0100" and "+100". Limit starts at 1 and offset at 0.
TEST(QueryValidatorsTest, InboxListsTakeTheirPagingAsPrinted) {
  // The two inboxes must not be merged into one rule. Contacts stop at a limit of 100 and sort by
  // "id"; comments go to 200, sort by "article_comments.id" and alone accept the deleted key, with
  // either boolean word.
  expect_cases({
      {"customers.contact.list", {{"limit", "150"}}, false},
      {"customers.comment.list", {{"limit", "150"}}, true},
      {"customers.comment.list", {{"limit", "200"}}, true},
      {"customers.comment.list", {{"limit", "201"}}, false},
      {"customers.contact.list", {{"limit", "100"}}, true},
      {"customers.comment.list", {{"limit", "0"}}, false},
      {"customers.comment.list", {{"limit", "050"}}, false},
      {"customers.comment.list", {{"limit", "+50"}}, false},
      {"customers.comment.list", {{"limit", ""}}, false},
      {"customers.comment.list", {{"offset", "0"}}, true},
      {"customers.comment.list", {{"offset", "00"}}, false},
      {"customers.comment.list", {{"offset", "1000000"}}, true},
      {"customers.comment.list", {{"offset", "1000001"}}, false},
      {"customers.contact.list", {{"offset", "4294967296"}}, false},
      {"customers.comment.list", {{"sortBy", "article_comments.id"}}, true},
      {"customers.comment.list", {{"sortBy", "id"}}, false},
      {"customers.contact.list", {{"sortBy", "id"}}, true},
      {"customers.contact.list", {{"sortBy", "article_comments.id"}}, false},
      {"customers.comment.list", {{"sortDesc", "false"}}, true},
      {"customers.comment.list", {{"sortDesc", "true"}}, false},
      {"customers.comment.list", {{"deleted", "false"}}, true},
      {"customers.comment.list", {{"deleted", "true"}}, true},
      {"customers.comment.list", {{"deleted", "yes"}}, false},
      {"customers.contact.list", {{"deleted", "false"}}, false},
      {"customers.contact.list", {{"search", "x"}}, false},
      // Every paging key at once.
      {"customers.comment.list",
       {{"limit", "200"}, {"offset", "400"}, {"sortBy", "article_comments.id"}, {"sortDesc", "false"},
        {"deleted", "false"}},
       true},
      {"customers.contact.list", {{"limit", "100"}, {"offset", "0"}, {"sortBy", "id"}, {"sortDesc", "false"}},
       true},
      // The other inbox operations take no query.
      {"customers.contact.reply", {{"limit", "1"}}, false},
      {"customers.comment.reply", {}, true},
  });
}

// An empty search is accepted here, unlike in shop.domain.list, because the query this page sends
// contains one. Every key may also be left out, but when sent, sortBy and sortDesc have to keep
// the values they have in that query.
TEST(QueryValidatorsTest, VerificationPageTakesWhatItsRefresherSends) {
  // Accepted unchanged in the first row, which makes it a sound base for the rows that alter or
  // add a single key.
  const QueryMap sent{{"limit", "20"}, {"offset", "0"}, {"search", ""}, {"sortBy", "id"}, {"sortDesc", "false"}};
  auto with = [&](std::string_view key, std::string value) {
    QueryMap q = sent;
    q[std::string{key}] = std::move(value);
    return q;
  };
  expect_cases({
      {"shop.verification.page", sent, true},
      {"shop.verification.page", {}, true},
      {"shop.verification.page", with("search", std::string(256, 's')), true},
      {"shop.verification.page", with("search", std::string(257, 's')), false},
      {"shop.verification.page", with("search", "a\tb"), false},
      {"shop.verification.page", with("limit", "200"), true},
      {"shop.verification.page", with("limit", "201"), false},
      {"shop.verification.page", with("limit", "0"), false},
      {"shop.verification.page", with("offset", "1000000"), true},
      {"shop.verification.page", with("offset", "1000001"), false},
      {"shop.verification.page", with("sortBy", "created_at"), false},
      {"shop.verification.page", with("sortDesc", "true"), false},
      {"shop.verification.page", with("cluster_id", "1"), false},
  });
}

// Limit runs from 1 to 30 without sign or leading zero, so "030" is refused though its value is in
// range. The search may be empty and reaches 254 characters. The billings need a currency and
// nothing else; it is bounded at 32 characters and kept free of control characters, but not held
// to a three-letter code.
TEST(QueryValidatorsTest, EligibleAuthorsAndSubscriptionBillings) {
  expect_cases({
      {"shop.blog.authors.eligible", {}, true},
      {"shop.blog.authors.eligible", {{"limit", "30"}}, true},
      {"shop.blog.authors.eligible", {{"limit", "31"}}, false},
      {"shop.blog.authors.eligible", {{"limit", "030"}}, false},
      {"shop.blog.authors.eligible", {{"limit", "031"}}, false},
      {"shop.blog.authors.eligible", {{"limit", "0"}}, false},
      {"shop.blog.authors.eligible", {{"limit", "+3"}}, false},
      {"shop.blog.authors.eligible", {{"search", ""}}, true},
      {"shop.blog.authors.eligible", {{"search", std::string(254, 'a')}, {"limit", "1"}}, true},
      {"shop.blog.authors.eligible", {{"search", std::string(255, 'a')}}, false},
      {"shop.blog.authors.eligible", {{"search", "a\nb"}}, false},
      {"shop.blog.authors.eligible", {{"offset", "0"}}, false},
      {"product.subscription-price.billings", {}, false},
      {"product.subscription-price.billings", {{"currency", "USD"}}, true},
      {"product.subscription-price.billings", {{"currency", std::string(32, 'c')}}, true},
      {"product.subscription-price.billings", {{"currency", std::string(33, 'c')}}, false},
      {"product.subscription-price.billings", {{"currency", ""}}, false},
      {"product.subscription-price.billings", {{"currency", "U\x7f"}}, false},
      {"product.subscription-price.billings", {{"currency", "USD"}, {"limit", "1"}}, false},
  });
}

// An operation without a validator may still be called, only without a query. The name has to
// match in full and with case. The rows use limit 1 because shop.role.list itself would accept it,
// so the refusal can only come from the name.
TEST(QueryValidatorsTest, UnnamedOperationsTakeNoQuery) {
  expect_cases({
      {"order.settlement.read", {}, true},
      {"order.settlement.read", {{"limit", "1"}}, false},
      {"shop.role.list.extra", {{"limit", "1"}}, false},
      {"SHOP.ROLE.LIST", {{"limit", "1"}}, false},
  });
  // No validator found is an ordinary outcome, not an error: the same name passed
  // check_query_params above with an empty query.
  EXPECT_FALSE(find_query_validator("order.settlement.read").has_value());
  EXPECT_TRUE(find_query_validator("shop.role.list").has_value());
}

// query_keys_within_list looks at the keys alone, which is why a limit of "x" passes. cluster_id
// is outside its set, although several operations accept that key.
TEST(QueryValidatorsTest, RunnerHelpers) {
  EXPECT_TRUE(query_keys_within_list({}));
  EXPECT_TRUE(query_keys_within_list({{"limit", "x"}, {"sortDesc", "y"}, {"search", ""}}));
  EXPECT_FALSE(query_keys_within_list({{"limit", "1"}, {"cluster_id", "1"}}));

  // An absent value and an empty one are separate cases, hence the optional.
  struct TextCase {
    std::optional<std::string> value;
    bool too_long;
  };
  // The function reports more than length: two characters with a control character among them
  // count as too long as well. Exactly 256 characters still pass.
  const std::vector<TextCase> search_cases{
      {std::nullopt, false},
      {"", false},
      {std::string(256, 's'), false},
      {std::string(257, 's'), true},
      {"a\x01", true},
      {"\xc2\x9f", true},  // U+009F
  };
  for (const auto& c : search_cases) {
    // The view borrows from the row, which lives as long as the loop, and stays empty when the row
    // has no value.
    std::optional<std::string_view> view;
    if (c.value) view = *c.value;
    EXPECT_EQ(search_text_too_long(view), c.too_long) << c.value.value_or("<none>");
  }

  // The answer is inverted: true means a fault. An absent value is no fault, but an empty one is,
  // and so is "False" with a capital.
  EXPECT_FALSE(is_not_boolean_word(std::nullopt));
  EXPECT_FALSE(is_not_boolean_word("true"));
  EXPECT_FALSE(is_not_boolean_word("false"));
  EXPECT_TRUE(is_not_boolean_word("yes"));
  EXPECT_TRUE(is_not_boolean_word(""));
  EXPECT_TRUE(is_not_boolean_word("False"));
}

}  // namespace
}  // namespace qv::api
