/*
 * Drives the request validators with tables of input and expected verdict, from single values up
 * to whole bodies. Path values, parameter kinds, form fields and shared text rules come first,
 * each called directly; the body tests then cover rules across fields, and the last one runs the
 * complete sequence and checks which refusal is reported. Two result styles occur: most checks
 * return true for accepted, while those returning CheckAnswer give nullopt for accepted and an
 * error code for refused. Many tables pair a value at a limit with one just past it, so moving a
 * limit means changing both rows.
 */
#include "api/param_validators.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;

// Builds the JSON text directly from bytes and skips the parser, so a check can be given a raw tab
// or a 0x7F byte without any escaping.
json::Value S(std::string_view text) { return json::Value(std::string(text)); }

// Zero copies give an empty text. Lists are made by adding a last item without a comma: 256 copies
// of `"a",` and one more `"a"` make 257 items.
std::string repeat(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// The text is the bare path segment, not JSON, so it is handed to the check as it stands.
struct PathCase {
  PathValueKind kind;
  std::string text;
  bool accepted;
};

// Exact spelling matters for the fixed words: "DIAMOND" and "Slack" pass while "gold" and "slack"
// do not. Ids must be in their shortest form, so "007" and "01" are refused, which leaves one
// spelling for each record.
TEST(PathValueTest, EveryKind) {
  using K = PathValueKind;
  // The long rows sit on limits. LargeId ends at 2^64 - 1. For domain names, five labels of 49
  // letters with their dots make 250 characters, so "com" reaches 253 and passes while "coms"
  // makes 254 and fails; one label may have 63 characters. For mail addresses, 249 letters plus
  // the five of "@b.co" make 254 and pass, and 255 fails.
  const std::vector<PathCase> cases = {
      {K::Index, "0", true},          {K::Index, "00", false},          {K::Index, "123456", true},
      {K::Index, "1234567", false},   {K::Index, "", false},            {K::Index, "-1", false},
      {K::RecordId, "1", true},       {K::RecordId, "0", false},        {K::RecordId, "007", false},
      {K::RecordId, std::string(18, '9'), true},                         {K::RecordId, std::string(19, '9'), false},
      {K::RecordId, " 12", false},    {K::RecordId, "12 ", false},      {K::RecordId, "1a", false},
      {K::LargeId, "18446744073709551615", true},                        {K::LargeId, "18446744073709551616", false},
      {K::LargeId, "0", false},       {K::LargeId, "01", false},        {K::LargeId, "99999999999999999999", false},
      {K::OrderType, "physical", true}, {K::OrderType, "Physical", false},
      {K::ClubLevel, "DIAMOND", true}, {K::ClubLevel, "gold", false},
      {K::GatewayCode, "pay_ir-2", true}, {K::GatewayCode, std::string(16, 'a'), true},
      {K::GatewayCode, std::string(17, 'a'), false}, {K::GatewayCode, "Pay", false}, {K::GatewayCode, "", false},
      {K::Currency, "USD", true},     {K::Currency, "US", false},       {K::Currency, "USDT1234", true},
      {K::Currency, "USDT12345", false}, {K::Currency, "usd", false},
      {K::TaxProvider, "stripe_tax", true}, {K::TaxProvider, "stripe", false},
      {K::UniqueId, "a:B.c-d_1", true}, {K::UniqueId, std::string(129, 'a'), false}, {K::UniqueId, "a/b", false},
      {K::DomainName, "shop.example.com", true}, {K::DomainName, "*.example.com", true},
      {K::DomainName, "a.*.example.com", false}, {K::DomainName, "**.example.com", false},
      {K::DomainName, "Shop.example.com", false}, {K::DomainName, "a..b", false},
      {K::DomainName, ".a.b", false},  {K::DomainName, "a.b.", false},  {K::DomainName, "localhost", false},
      {K::DomainName, "*.com", false}, {K::DomainName, "-a.com", false}, {K::DomainName, "a-.com", false},
      {K::DomainName, std::string(63, 'a') + ".com", true}, {K::DomainName, std::string(64, 'a') + ".com", false},
      {K::DomainName, repeat(std::string(49, 'a') + ".", 5) + "com", true},
      {K::DomainName, repeat(std::string(49, 'a') + ".", 5) + "coms", false},
      {K::DomainName, repeat(std::string(49, 'a') + ".", 4) + std::string(49, 'b') + ".co", true},
      {K::DomainRef, "local", true},  {K::DomainRef, "sub", true},      {K::DomainRef, "42", true},
      {K::DomainRef, "042", false},   {K::DomainRef, "Local", false},
      {K::DomainFlag, "primary", true}, {K::DomainFlag, "disable", false},
      {K::MenuType, "FOOTER", true},  {K::MenuType, "footer", false},
      {K::FooterSection, "3", true},  {K::FooterSection, "4", false},   {K::FooterSection, "01", false},
      {K::SocialNetwork, "ig", true}, {K::SocialNetwork, "x", false},   {K::SocialNetwork, "Face1", false},
      {K::SocialNetwork, std::string(32, 'Z'), true}, {K::SocialNetwork, std::string(33, 'Z'), false},
      {K::NotificationChannel, "Slack", true}, {K::NotificationChannel, "slack", false},
      {K::Language, "en", true},      {K::Language, "en-us", true},     {K::Language, "zh-hant", true},
      {K::Language, "en-US", false},  {K::Language, "en-", false},      {K::Language, "en-a", false},
      {K::Language, "en-abcde", false}, {K::Language, "EN", false},     {K::Language, "e", false},
      {K::Code, std::string(64, 'a'), true}, {K::Code, std::string(65, 'a'), false}, {K::Code, "a.b", false},
      {K::MailTemplate, "bulk-orders", true}, {K::MailTemplate, "order-payment-admin", true},
      {K::MailTemplate, "order", false},
      {K::ProfileType, "about-us", true}, {K::ProfileType, "about", false},
      {K::Plugin, "TagManager", true}, {K::Plugin, "tagmanager", false},
      {K::Decision, "REJECT", true},  {K::Decision, "reject", false},
      {K::Email, "a.b+c@example.com", true}, {K::Email, "a@localhost", false}, {K::Email, "a b@example.com", false},
      {K::Email, "@example.com", false}, {K::Email, "a@b@example.com", false}, {K::Email, "a@.example.com", false},
      {K::Email, "a@example.com.", false}, {K::Email, "a@ex_ample.com", false},
      {K::Email, std::string(250, 'a') + "@b.co", false}, {K::Email, std::string(249, 'a') + "@b.co", true},
  };
  for (const PathCase& c : cases) {
    // EXPECT lets the remaining rows run after a failure. The kind is printed as a number, so the
    // text beside it is what helps to find the row.
    EXPECT_EQ(check_path_value(c.kind, c.text), c.accepted)
        << "kind " << static_cast<int>(c.kind) << " text '" << c.text << "'";
  }
}

TEST(PathValueTest, UnknownStoredByteIsRefused) {
  // The same text "5" is used for all three bytes, so the refusals of 23 and 255 come from the
  // byte and not from the value. A byte without a known kind has to be refused, never treated as
  // unchecked.
  EXPECT_TRUE(check_value_kind(1, "5"));
  EXPECT_FALSE(check_value_kind(23, "5"));
  EXPECT_FALSE(check_value_kind(255, "5"));
}

TEST(PathValueTest, LocalPartBytes) {
  // True means bad here, the reverse of the checks above. Empty text has no bad byte and gives
  // false, so a caller must refuse an empty local part by itself, as the "@example.com" row of the
  // path table requires.
  EXPECT_FALSE(has_disallowed_local_byte(""));
  EXPECT_FALSE(has_disallowed_local_byte("A.z!$*+-=_~9"));
  EXPECT_TRUE(has_disallowed_local_byte("a b"));
  // Bytes beyond ASCII count as disallowed, so the two bytes of "é" are enough to refuse the name.
  EXPECT_TRUE(has_disallowed_local_byte("a\xC3\xA9"));
  EXPECT_TRUE(has_disallowed_local_byte("a\"b"));
}

// The value is kept as JSON source because its spelling can matter: 100 and 1e2 are the same
// number, but an Integer accepts only the first.
struct ParamCase {
  ParamRule rule;
  std::string json;
  bool accepted;
};

void expect_params(const std::vector<ParamCase>& cases) {
  for (const ParamCase& c : cases) {
    EXPECT_EQ(check_param_value(c.rule, parsed(c.json)), c.accepted)
        << "kind " << static_cast<int>(c.rule.kind) << " value " << c.json;
  }
}

// What the two numbers mean depends on the kind. For Text the first is the longest length, for
// Integer they are the lowest and highest value, and for TextList they are the item count and the
// length of one item. The list of allowed words stays empty, so the choice kinds build their rule
// by hand.
ParamRule rule(ParamKind kind, std::int64_t first = 0, std::int64_t second = 0) {
  return ParamRule{kind, first, second, {}};
}

// Values are not converted between JSON types: the text "1" is no Number, the text "true" is no
// Boolean, and a RecordId must be a text although it holds digits.
TEST(ParamKindTest, TextsAndNumbers) {
  using P = ParamKind;
  // Length is counted in characters, so "héllo" fits a limit of 5 with its six bytes. Text lets a
  // line feed through but no tab, while Paragraph takes tabs and carriage returns too. A Decimal
  // is a text of digits with at most one point, which needs a digit on both sides. A DateTime
  // needs a zone and a real day, so February 29 passes in 2024 and fails in 2023.
  expect_params({
      {rule(P::Text, 5), R"("a\nb")", true},
      {rule(P::Text, 5), R"("a\tb")", false},
      {rule(P::Text, 5), R"("")", true},
      {rule(P::Text, 5), R"("héllo")", true},
      {rule(P::Text, 5), R"("héllo!")", false},
      {rule(P::Text, 5), R"("a\u0085")", false},
      {rule(P::Text, 5), "5", false},
      {rule(P::Paragraph, 5), R"("a\tb\r\n")", true},
      {rule(P::Paragraph, 5), R"("a\u0007")", false},
      {rule(P::JsonText), '"' + std::string(65536, 'x') + '"', true},
      {rule(P::JsonText), '"' + std::string(65537, 'x') + '"', false},
      {rule(P::CheckoutFormCode), R"("form")", true},
      {rule(P::CheckoutFormCode), R"("form_AB")", true},
      {rule(P::CheckoutFormCode), R"("form_Ab")", false},
      {rule(P::CheckoutFormCode), R"("form_ABC")", false},
      {rule(P::Number), "-1.5e3", true},
      {rule(P::Number), "1e400", false},
      {rule(P::Number), R"("1")", false},
      {rule(P::Decimal), R"("10.50")", true},
      {rule(P::Decimal), R"("7")", true},
      {rule(P::Decimal), R"(".5")", false},
      {rule(P::Decimal), R"("5.")", false},
      {rule(P::Decimal), R"("+5")", false},
      {rule(P::Decimal), R"("-5")", false},
      {rule(P::Decimal), R"("1.2.3")", false},
      {rule(P::Decimal), R"("")", false},
      {rule(P::Decimal), '"' + std::string(65, '1') + '"', false},
      {rule(P::Integer, 0, 100), "100", true},
      {rule(P::Integer, 0, 100), "0", true},
      {rule(P::Integer, 0, 100), "101", false},
      {rule(P::Integer, 0, 100), "-1", false},
      {rule(P::Integer, 0, 100), "1.5", false},
      {rule(P::Integer, 0, 100), "1e2", false},
      {rule(P::Integer, -5, 5), "-5", true},
      {rule(P::Boolean), "false", true},
      {rule(P::Boolean), R"("true")", false},
      {rule(P::DateTime), R"("2024-02-29T10:00:00Z")", true},
      {rule(P::DateTime), R"("2024-02-29T10:00:00.123+03:30")", true},
      {rule(P::DateTime), R"("2023-02-29T10:00:00Z")", false},
      {rule(P::DateTime), R"("2024-01-01T10:00:00")", false},
      {rule(P::DateTime), R"("2024-01-01T24:00:00Z")", false},
      {rule(P::DateTime), R"("2024-01-01")", false},
      {rule(P::RecordId), R"("12")", true},
      {rule(P::RecordId), R"("012")", false},
      {rule(P::RecordId), "12", false},
  });
}

TEST(ParamKindTest, ChoicesAndColors) {
  using P = ParamKind;
  // These words fill the fourth member of the rule, which rule() always leaves empty.
  static constexpr std::string_view kAllowed[] = {"a", "b"};
  const ParamRule one_of{P::OneOf, 0, 0, kAllowed};
  const ParamRule list{P::OneOfList, 0, 0, kAllowed};
  // A list of choices may be empty and may repeat a word, but 257 items are too many. The two
  // color kinds differ: CssColor takes functions and any eight-digit value, while HexColor takes
  // eight digits only when the last two are ff in either case. Rows with a function use the j
  // delimiter because their text contains a parenthesis followed by a quote, which would end a
  // plain raw string.
  expect_params({
      {one_of, R"("a")", true},
      {one_of, R"("A")", false},
      {one_of, R"(["a"])", false},
      {list, R"(["a","a","b"])", true},
      {list, R"([])", true},
      {list, R"(["c"])", false},
      {list, "[" + repeat("\"a\",", 256) + "\"a\"]", false},
      {rule(P::Pricing), "true", true},
      {rule(P::Pricing), R"("BID")", true},
      {rule(P::Pricing), R"("bid")", false},
      {rule(P::CheckoutValue), R"("login-free")", true},
      {rule(P::CheckoutValue), R"("off")", true},
      {rule(P::CheckoutValue), R"("on")", false},
      {rule(P::CssColor), R"("#abc")", true},
      {rule(P::CssColor), R"("#aabbcc44")", true},
      {rule(P::CssColor), R"("#abcd")", false},
      {rule(P::CssColor), R"j("rgba(0, 0, 0, .5)")j", true},
      {rule(P::CssColor), R"j(" hsl (10 20% 30%)")j", true},
      {rule(P::CssColor), R"j("RGB(0,0,0)")j", false},
      {rule(P::CssColor), R"j("rgb()")j", false},
      {rule(P::CssColor), R"j("rgb(a)")j", false},
      {rule(P::CssColor), R"j("rgb(0;0)")j", false},
      {rule(P::CssColor), R"j("url(1)")j", false},
      {rule(P::HexColor), R"("#AbC")", true},
      {rule(P::HexColor), R"("#aabbccFF")", true},
      {rule(P::HexColor), R"("#aabbccff")", true},
      {rule(P::HexColor), R"("#aabbcc44")", false},
      {rule(P::HexColor), R"("#aabbc")", false},
      {rule(P::HexColor), R"("aabbcc")", false},
  });
}

TEST(ParamKindTest, ListsOfIdsAndTexts) {
  using P = ParamKind;
  // An empty list is refused as an IdList and an ImageOrder but accepted as the users of Mentions,
  // where 51 ids are one too many. In an ImageOrder the ids must differ while the order numbers
  // may repeat, so two images with order 0 pass. Objects must have exactly the known members: one
  // extra or one missing is enough for a refusal.
  expect_params({
      {rule(P::IdList), "[]", false},
      {rule(P::IdList), "[1,2]", true},
      {rule(P::IdList), "[0]", false},
      {rule(P::IdList), R"(["1"])", false},
      {rule(P::Mentions), R"({"users":[]})", true},
      {rule(P::Mentions), R"({"users":[1,0]})", false},
      {rule(P::Mentions), R"({"users":[1],"x":1})", false},
      {rule(P::Mentions), "{\"users\":[" + repeat("1,", 50) + "1]}", false},
      {rule(P::TextList, 2, 3), R"(["abc","d"])", true},
      {rule(P::TextList, 2, 3), R"(["abcd"])", false},
      {rule(P::TextList, 2, 3), R"([""])", false},
      {rule(P::TextList, 2, 3), R"(["a","b","c"])", false},
      {rule(P::TextList, 2, 3), R"(["a\n"])", false},
      {rule(P::SpecOrder), R"(["Size","Color"])", true},
      {rule(P::SpecOrder), R"(["Size","Size"])", false},
      {rule(P::SpecOrder), R"([" Size"])", false},
      {rule(P::SpecOrder), R"([""])", false},
      {rule(P::ImageOrder), R"([{"id":1,"order":0},{"id":2,"order":0}])", true},
      {rule(P::ImageOrder), R"([])", false},
      {rule(P::ImageOrder), R"([{"id":1,"order":0},{"id":1,"order":1}])", false},
      {rule(P::ImageOrder), R"([{"id":0,"order":0}])", false},
      {rule(P::ImageOrder), R"([{"id":1,"order":0,"x":1}])", false},
      {rule(P::ImageOrder), R"([{"id":1}])", false},
  });
}

// These documents have fixed member names, apart from ProductSpec and ProductTargets, whose keys
// are data and are checked as such: " Size" fails for its leading space and "c-03" for its leading
// zero.
TEST(ParamKindTest, ProductDocuments) {
  using P = ParamKind;
  // Number limits are exact. A count may reach 4294967295, which is 2^32 - 1, and a product id of
  // 2^53 is refused, the point from which a double can no longer hold every whole number. Ribbon
  // items must differ in the pair of product and variant, where null counts as a value: product 1
  // with null and product 1 with 2 are two items, but null twice is a duplicate. The variant
  // member must be written even when it is null.
  expect_params({
      {rule(P::ProductSpec), R"({"Size":["S","M",1,true,null],"Head":"group"})", true},
      {rule(P::ProductSpec), R"({"Size":"other"})", false},
      {rule(P::ProductSpec), R"({" Size":[]})", false},
      {rule(P::ProductSpec), R"({"Size":[" S"]})", false},
      {rule(P::ProductSpec), R"({"Size":[{"a":1}]})", false},
      {rule(P::Dimensions), R"({"width":1,"weight":10000})", true},
      {rule(P::Dimensions), R"({"weight":10000.5})", false},
      {rule(P::Dimensions), R"({"width":-1})", false},
      {rule(P::Dimensions), R"({"depth":1})", false},
      {rule(P::StockThresholds), R"({"low":{"minSales":null,"maxQuantity":1,"minQuantity":0}})", true},
      {rule(P::StockThresholds), R"({"low":{"minSales":null,"maxQuantity":1}})", false},
      {rule(P::StockThresholds), R"({"low":{"minSales":-1,"maxQuantity":1,"minQuantity":0}})", false},
      {rule(P::StockThresholds), R"({"lowest":{"minSales":1,"maxQuantity":1,"minQuantity":0}})", false},
      {rule(P::RibbonItems), R"([{"product_id":1,"variant_id":null,"count":1},{"product_id":1,"variant_id":2,"count":4294967295}])", true},
      {rule(P::RibbonItems), R"([{"product_id":1,"variant_id":null,"count":1},{"product_id":1,"variant_id":null,"count":2}])", false},
      {rule(P::RibbonItems), R"([{"product_id":1,"variant_id":null,"count":4294967296}])", false},
      {rule(P::RibbonItems), R"([{"product_id":9007199254740992,"variant_id":null,"count":1}])", false},
      {rule(P::RibbonItems), R"([{"product_id":1,"count":1}])", false},
      {rule(P::ProductTargets), R"({"12":null,"c-3":[1,"4"]})", true},
      {rule(P::ProductTargets), R"({"c-03":null})", false},
      {rule(P::ProductTargets), R"({"x-3":null})", false},
      {rule(P::ProductTargets), R"({"3":[0]})", false},
      {rule(P::ProductTargets), R"({"3":["04"]})", false},
      {rule(P::ProductTargets), R"({"3":{}})", false},
  });
}

// The type is read first and decides which other members may appear and what they look like, so a
// document without a type is refused even when the rest is well formed.
TEST(ParamKindTest, ServiceOutputsByType) {
  using P = ParamKind;
  // The same member can change meaning with the type: tasks is a list for DEMAND and a number for
  // SUBSCRIPTION, and days is accepted for BOOKING but not for RENTAL. A clock time needs both HH
  // and mm and ends at 23:59. Progress may reach 100, and the largest charge is 2^53 - 1.
  expect_params({
      {rule(P::ServiceOutputs), R"({"type":"BOOKING","days":{"Monday":[1,24]},"checkin":{"HH":23,"mm":59},"disabled":["2024-01-02"]})", true},
      {rule(P::ServiceOutputs), R"({"type":"DEMAND","tasks":[{"title":"t","progress":100}]})", true},
      {rule(P::ServiceOutputs), R"({"type":"SUBSCRIPTION","tasks":3})", true},
      {rule(P::ServiceOutputs), R"({"type":"CHARGE","charge":9007199254740991})", true},
      {rule(P::ServiceOutputs), R"({"type":"CHARGE","charge":9007199254740992})", false},
      {rule(P::ServiceOutputs), R"({"days":{}})", false},
      {rule(P::ServiceOutputs), R"({"type":"OTHER"})", false},
      {rule(P::ServiceOutputs), R"({"type":"RENTAL","days":{}})", false},
      {rule(P::ServiceOutputs), R"({"type":"CUSTOM","tasks":[]})", false},
      {rule(P::ServiceOutputs), R"({"type":"RENTAL","checkout":{"HH":24,"mm":0}})", false},
      {rule(P::ServiceOutputs), R"({"type":"RENTAL","checkout":{"HH":1}})", false},
      {rule(P::ServiceOutputs), R"({"type":"BOOKING","extra":1})", false},
      {rule(P::ServiceOutputs), R"({"type":"DEMAND","tasks":[{"title":"t","progress":101}]})", false},
  });
}

TEST(ParamKindTest, OrderDocuments) {
  using P = ParamKind;
  // Null is allowed where a member is optional, as in the first task. A DeliveryInfo may leave out
  // any one member but must not be empty. A ReceiverInfo always needs an address that is not blank
  // and a phone, and a location counts only with both lat and lng.
  expect_params({
      {rule(P::ServiceTasks), R"([{"at":null,"done":true,"title":"a\nb","description":null}])", true},
      {rule(P::ServiceTasks), R"([{"done":"yes"}])", false},
      {rule(P::ServiceTasks), R"([{"title":"a\tb"}])", false},
      {rule(P::ServiceTasks), R"([{"owner":"a"}])", false},
      {rule(P::DeliveryInfo), R"({"type":"Car","weight":0,"volume":{"width":1.5,"height":null}})", true},
      {rule(P::DeliveryInfo), R"({})", false},
      {rule(P::DeliveryInfo), R"({"weight":-0.1})", false},
      {rule(P::DeliveryInfo), R"({"type":"Boat"})", false},
      {rule(P::DeliveryInfo), R"({"volume":{"depth":1}})", false},
      {rule(P::ReceiverInfo), R"({"address":"x","phone":"1","location":{"lat":1,"lng":2}})", true},
      {rule(P::ReceiverInfo), R"({"address":" ","phone":"1"})", false},
      {rule(P::ReceiverInfo), R"({"address":"x"})", false},
      {rule(P::ReceiverInfo), R"({"address":"x","phone":"1","location":{"lat":1}})", false},
      {rule(P::ReceiverInfo), R"({"address":"x","phone":"1","email":"e"})", false},
  });
}

TEST(ParamKindTest, ObjectsMenusAndPages) {
  using P = ParamKind;
  // The number 1 inside the innermost object does not count as a level: six nested objects pass
  // with it, and the seventh object is what breaks the limit.
  const std::string six_levels = R"({"a":{"b":{"c":{"d":{"e":{"f":1}}}}}})";
  const std::string seven_levels = R"({"a":{"b":{"c":{"d":{"e":{"f":{"g":1}}}}}}})";
  // In an ObjectList the depth starts anew for each item, so six levels inside the list still
  // pass. A Menu may hold objects or lists of objects, but no bare values. Translations may leave
  // the menu out or set it to null, while a menu that is present must follow the Menu rule.
  // PageContent accepts a tab inside its texts, which Object refuses, but not a zero character.
  expect_params({
      {rule(P::Object), six_levels, true},
      {rule(P::Object), seven_levels, false},
      {rule(P::Object), R"([])", false},
      {rule(P::Object), "{\"" + std::string(65, 'k') + "\":1}", false},
      {rule(P::Object), "{\"k\":\"" + std::string(4097, 'x') + "\"}", false},
      {rule(P::Object), R"({"k":"a\tb"})", false},
      {rule(P::ObjectList), "[" + six_levels + "]", true},
      {rule(P::ObjectList), R"([1])", false},
      {rule(P::Menu), R"([{"a":1},[{"b":2}]])", true},
      {rule(P::Menu), R"([[1]])", false},
      {rule(P::Menu), R"({"a":1})", false},
      {rule(P::MenuTranslations), R"({"fr":{"menu":[{"a":1}]},"de":{"menu":null},"en":{}})", true},
      {rule(P::MenuTranslations), R"({"fr":{"menu":[1]}})", false},
      {rule(P::MenuTranslations), R"({"fr":[]})", false},
      {rule(P::PageContent), R"({"blocks":[{"html":"<p>\t</p>"}]})", true},
      {rule(P::PageContent), R"({"blocks":"a\u0000b"})", false},
      {rule(P::PageContent), R"([])", false},
  });
}

TEST(ParamKindTest, DepthBudgetsStopDeepDocuments) {
  // Sixty-five empty arrays inside one another exceed the budget of 64 by one, and the next check
  // shows that exactly 64 still fit.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  EXPECT_FALSE(check_large_document(parsed(deep), 64));
  EXPECT_TRUE(check_large_document(parsed(std::string(64, '[') + std::string(64, ']')), 64));
  // Only containers use up depth: three arrays around a number need a budget of 3, and a bare
  // number passes with a budget of 0.
  EXPECT_FALSE(check_nesting(parsed("[[[1]]]"), 2));
  EXPECT_TRUE(check_nesting(parsed("[[[1]]]"), 3));
  EXPECT_TRUE(check_nesting(parsed("5"), 0));
}

// `strict` picks between two sets of rules, and neither is simply a subset of the other, so a
// field list accepted by one may be refused by the other in both directions.
struct FormCase {
  std::string json;
  bool strict;
  bool accepted;
};

TEST(FormFieldsTest, StrictAndLooseLists) {
  // Shared by two rows: 2048 characters is the longest hint accepted, and the second row adds a
  // single h to go past it.
  const std::string hint2048 = std::string(2048, 'h');
  // Names show the difference best: "a_b" fails the loose rules, while "A_b-1" passes the strict
  // ones. The strict rules compare names without regard to case, so Color and color collide. They
  // also refuse the unknown placeholder and the null members that the loose rules let through. In
  // the loose rules a note is special: its name may be empty, even twice, and its title may have
  // 16384 characters, where 2049 is too long for a select.
  const std::vector<FormCase> cases = {
      {R"([{"name":"color","title":"t","type":"select","selects":["a"]},{"name":"color","title":"t","type":"switch"}])", false, false},
      {R"([{"name":"Color","title":"t","type":"select"},{"name":"color","title":"t","type":"select"}])", true, false},
      {R"([{"name":"color","title":"t","type":"select","required":null,"default":["a"]}])", false, true},
      {R"([{"name":"color","title":"t","type":"select","required":null}])", true, false},
      {R"([{"name":"","title":"t","type":"note"},{"name":"","title":"t","type":"note"}])", false, true},
      {R"([{"name":"","title":"t","type":"select"}])", false, false},
      {R"([{"name":"a--b","title":"t","type":"file"}])", false, false},
      {R"([{"name":"-ab","title":"t","type":"file"}])", false, false},
      {R"([{"name":"a_b","title":"t","type":"file"}])", false, false},
      {R"([{"name":"A_b-1","title":"t","type":"file"}])", true, true},
      {R"([{"name":"_a","title":"t","type":"file"}])", true, false},
      {R"([{"name":"a","title":"t","type":"select","hint":")" + hint2048 + R"("}])", true, true},
      {R"([{"name":"a","title":"t","type":"select","hint":")" + hint2048 + R"(h"}])", true, false},
      {R"([{"name":"a","title":"t","type":"select","placeholder":"x"}])", true, false},
      {R"([{"name":"a","title":"t","type":"select","placeholder":"x"}])", false, true},
      {R"([{"name":"a","title":"t","type":"radio"}])", false, false},
      {R"([{"name":"a","title":"t","type":5}])", false, true},
      {R"([{"name":"a","title":"t"}])", false, false},
      {R"([{"name":"a","title":"t","type":"select","default":{}}])", false, false},
      {R"([{"name":"a","title":"t","type":"select","selects":null}])", false, true},
      {R"([{"name":"a","title":"t","type":"select","selects":null}])", true, false},
      {R"([{"name":"a","title":"t","type":"select","selects":[1]}])", true, false},
      {R"([{"name":"a","title":")" + std::string(2049, 't') + R"(","type":"select"}])", false, false},
      {R"([{"name":"","title":")" + std::string(16384, 't') + R"(","type":"note"}])", false, true},
      {R"({"name":"a"})", false, false},
  };
  for (const FormCase& c : cases) {
    // Some rows hold thousands of characters, so the message shows no more than the first 120.
    EXPECT_EQ(check_form_fields(parsed(c.json), c.strict), c.accepted) << (c.strict ? "strict " : "loose ") << c.json.substr(0, 120);
  }
  std::string many = "[";
  // Every name is different, f0 to f64, so the refusal cannot come from a repeated name and must
  // come from the number of fields.
  for (int i = 0; i < 65; ++i) many += R"({"name":"f)" + std::to_string(i) + R"(","title":"t","type":"file"},)";
  // The loop leaves a comma at the end; overwriting it closes the list and keeps the JSON valid.
  many.back() = ']';
  EXPECT_FALSE(check_form_fields(parsed(many), true));
}

TEST(SharedRulesTest, TagText) {
  // Invisible characters are refused at either end, where they would make two tags that look
  // alike, but are allowed inside. The limit of 255 counts characters: the row with 255 three-byte
  // characters passes at 765 bytes. Bytes that are not valid UTF-8, such as a lone 0xFF, are
  // refused as well.
  const struct {
    std::string text;
    bool accepted;
  } cases[] = {
      {"summer", true},
      {"", false},
      {"summer\xC2\xA0", false},          // no-break space last
      {"\xE2\x80\x8Bsummer", false},      // zero-width space first
      {"sum\xE2\x80\x8Bmer", true},       // inside is fine
      {"\xF0\x9D\x85\x99x", false},       // U+1D159 first
      {"x\xF3\xA0\x80\xA0", false},       // U+E0020 last
      {"a b", true},
      {"a\nb", false},
      {std::string(255, 'a'), true},
      {std::string(256, 'a'), false},
      {repeat("\xE4\xB8\x80", 255), true},  // 765 bytes, 255 characters
      {"\xFF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_tag_text(c.text), c.accepted) << c.text;
}

TEST(SharedRulesTest, BoundedAndProfileTexts) {
  // The two numbers limit characters and bytes separately, and both must hold: "éé" has two
  // characters but four bytes, so it fails a byte limit of 3. The first flag lets a tab through,
  // though not 0x7F, and the second one decides whether null is accepted.
  EXPECT_TRUE(check_bounded_text(parsed("null"), 3, 9, false, true));
  EXPECT_FALSE(check_bounded_text(parsed("null"), 3, 9, false, false));
  EXPECT_TRUE(check_bounded_text(S("abc"), 3, 9, false, false));
  EXPECT_FALSE(check_bounded_text(S("abcd"), 3, 9, false, false));
  EXPECT_FALSE(check_bounded_text(S("\xC3\xA9\xC3\xA9"), 3, 3, false, false));  // 4 bytes
  EXPECT_FALSE(check_bounded_text(S("a\tb"), 3, 9, false, false));
  EXPECT_TRUE(check_bounded_text(S("a\tb"), 3, 9, true, false));
  EXPECT_FALSE(check_bounded_text(S("a\x7F"), 3, 9, true, false));

  // Here the first flag allows null and the second demands something other than blanks. The next
  // text is three characters long and so within the limit, which shows that the ideographic space
  // counts as blank. Three plain spaces pass once that demand is dropped.
  EXPECT_TRUE(check_profile_text(S(" x "), 3, false, true));
  EXPECT_FALSE(check_profile_text(S(" \xE3\x80\x80 "), 3, false, true));  // ideographic space only
  EXPECT_TRUE(check_profile_text(S("   "), 3, false, false));
  EXPECT_FALSE(check_profile_text(S("abcd"), 3, false, false));
  EXPECT_TRUE(check_profile_text(parsed("null"), 3, true, true));
}

// The text is a JSON document carried inside a JSON text, so it is wrapped with S() and parsed by
// the check itself. That is why rows with broken JSON, such as "[", can be listed here.
struct JsonFieldCase {
  std::string text;
  bool as_faq;
  bool accepted;
};

TEST(SharedRulesTest, JsonTextFields) {
  // For depth, a value inside the innermost array counts as one more level: 25 empty arrays pass,
  // but 25 arrays around the number 1 are refused, just like 26 empty ones. This differs from
  // check_nesting, where a bare number costs nothing.
  const std::string depth24 = std::string(24, '[') + std::string(24, ']');
  const std::string depth25 = std::string(25, '[') + "1" + std::string(25, ']');
  const std::string depth26 = std::string(26, '[') + std::string(26, ']');
  // Read as a FAQ, the document must be null or a list whose entries have exactly a question and
  // an answer, both texts. Otherwise the list or object may hold what it likes, but a bare number
  // or text at the top is refused, and so is an empty text, which is no JSON at all.
  const std::vector<JsonFieldCase> cases = {
      {"[]", true, true},
      {"null", true, true},
      {R"([{"question":"q","answer":"a"}])", true, true},
      {R"([{"question":"q","answer":"a","extra":1}])", true, false},
      {R"([{"question":"q"}])", true, false},
      {R"([{"question":1,"answer":"a"}])", true, false},
      {R"([{"question":"q\u0007","answer":"a"}])", true, false},
      {R"([{"question":"q\n\t","answer":"a"}])", true, true},
      {R"({"question":"q","answer":"a"})", true, false},
      {"[", true, false},
      {"", false, false},
      {R"({"a":1})", false, true},
      {"5", false, false},
      {R"("text")", false, false},
      {depth25, false, false},
      {std::string(25, '[') + std::string(25, ']'), false, true},
      {depth26, false, false},
      {depth24, false, true},
  };
  for (const JsonFieldCase& c : cases) {
    const CheckAnswer answer = check_json_text_field(S(c.text), c.as_faq);
    // An empty answer means accepted, hence the negation; testing `answer` as if it were a verdict
    // would read it the wrong way round.
    EXPECT_EQ(!answer.has_value(), c.accepted) << c.text;
    if (answer) {
      EXPECT_EQ(*answer, ApiErrorCode::InvalidRequest);
    }
  }
  // A JSON null in place of the text is accepted as "no value", which is not the same as the text
  // "null" in the table.
  EXPECT_FALSE(check_json_text_field(parsed("null"), true).has_value());
  EXPECT_TRUE(check_json_text_field(parsed("[]"), true).has_value());  // not a text
  // JSON allows blanks before a document, so this one would parse. At 65538 characters it is the
  // length that gets it refused.
  EXPECT_TRUE(check_json_text_field(S(std::string(65535, ' ') + "[ ]"), false).has_value());
}

TEST(StructuredTest, ServicePieces) {
  // Each task needs both title and progress and nothing else. Progress may be a fraction, such as
  // 99.5, but not negative.
  EXPECT_TRUE(check_service_tasks(parsed(R"([{"title":"a","progress":0},{"title":"b","progress":99.5}])")));
  EXPECT_FALSE(check_service_tasks(parsed(R"([{"title":"a"}])")));
  EXPECT_FALSE(check_service_tasks(parsed(R"([{"title":"a","progress":-1}])")));
  EXPECT_FALSE(check_service_tasks(parsed(R"([{"title":"a","progress":1,"x":1}])")));

  // Hours run from 1 to 24, may not repeat within a day and must be written as whole numbers, so
  // 1.0 is refused for its spelling. A day may be null, and its name must have its capital letter.
  EXPECT_TRUE(check_weekday_hours(parsed(R"({"Sunday":null,"Saturday":[1,2,24]})")));
  EXPECT_FALSE(check_weekday_hours(parsed(R"({"sunday":null})")));
  EXPECT_FALSE(check_weekday_hours(parsed(R"({"Monday":[1,1]})")));
  EXPECT_FALSE(check_weekday_hours(parsed(R"({"Monday":[0]})")));
  EXPECT_FALSE(check_weekday_hours(parsed(R"({"Monday":[25]})")));
  EXPECT_FALSE(check_weekday_hours(parsed(R"({"Monday":[1.0]})")));

  // A time of day is optional, but once begun it needs its seconds, so 10:20 fails and 10:20:30
  // passes. A T, a t or a space may separate it from the date. The day must exist in the calendar,
  // which rules out April 31, and the same entry may not appear twice.
  const struct {
    std::string json;
    bool accepted;
  } dates[] = {
      {R"(["2024-02-29","2024-03-01T10:20:30","2024-03-01 10:20:30.5","2024-03-01t00:00:00"])", true},
      {R"(["2023-02-29"])", false},
      {R"(["2024-13-01"])", false},
      {R"(["2024-04-31"])", false},
      {R"(["2024-04-30T10:20"])", false},
      {R"(["2024-04-30T10:20:60"])", false},
      {R"(["2024-04-30X10:20:30"])", false},
      {R"(["2024-04-30T10:20:30."])", false},
      {R"(["2024-01-01","2024-01-01"])", false},
      {R"([""])", false},
      {R"([1])", false},
  };
  for (const auto& c : dates) EXPECT_EQ(check_disabled_dates(parsed(c.json)), c.accepted) << c.json;
}

TEST(StructuredTest, CustomerPieces) {
  EXPECT_TRUE(check_customer_address(parsed("null")));
  // All members are optional and may be null, even one coordinate of the location alone. The rows
  // after this one show that an unknown name is refused both in the address and inside the
  // location.
  EXPECT_TRUE(check_customer_address(parsed(R"({"city":"x","no":null,"location":{"lat":1.5,"lng":null}})")));
  EXPECT_FALSE(check_customer_address(parsed(R"({"street":"x"})")));
  EXPECT_FALSE(check_customer_address(parsed(R"({"city":1})")));
  EXPECT_FALSE(check_customer_address(parsed(R"({"location":{"lat":1,"alt":2}})")));
  EXPECT_FALSE(check_customer_address(parsed(R"("x")")));

  EXPECT_TRUE(check_segments(parsed(R"(["vip","b2b"])")));
  EXPECT_FALSE(check_segments(parsed(R"([" "])")));
  EXPECT_FALSE(check_segments(parsed(R"([1])")));

  // A full date-time at midnight is accepted beside the plain date, but month and day need two
  // digits each.
  EXPECT_TRUE(check_birthday("1990-05-17"));
  EXPECT_TRUE(check_birthday("1990-05-17T00:00:00"));
  EXPECT_FALSE(check_birthday("1990-5-17"));
  // These three compare with fixed words including case. The roles leave out OWNER, so a request
  // cannot name it.
  EXPECT_TRUE(check_club_level("PLATINUM"));
  EXPECT_FALSE(check_club_level("Platinum"));
  EXPECT_TRUE(check_sex("Female"));
  EXPECT_FALSE(check_sex("female"));
  EXPECT_TRUE(check_staff_role("VIEWER"));
  EXPECT_FALSE(check_staff_role("OWNER"));
}

TEST(StructuredTest, ScheduleTime) {
  // Seconds may be left out after a space or a capital T, but not after a small t: "t03:04:05"
  // passes and "t03:04" fails. A zone is refused in either form, the year 0999 is too early, and
  // "202" checks that a text shorter than a date is handled.
  const struct {
    std::string_view text;
    bool accepted;
  } cases[] = {
      {"2025-01-02 03:04:05", true}, {"2025-01-02T03:04:05.678", true}, {"2025-01-02t03:04:05", true},
      {"2025-01-02 03:04", true},    {"2025-01-02T03:04", true},        {"2025-01-02t03:04", false},
      {"0999-01-02 03:04", false},   {"2025-01-02", false},             {"2025-01-02 03:04Z", false},
      {"2025-01-02 03:04:05+01:00", false}, {"202", false},            {"2025-02-30 03:04", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_schedule_time(c.text), c.accepted) << c.text;
}

TEST(FamilyPredicatesTest, SmallPredicates) {
  // The accepted text itself comes back, not a flag. An unknown provider and a missing one both
  // give nullopt, so the caller cannot tell these two apart.
  EXPECT_EQ(allowed_review_provider("google"), std::optional<std::string_view>("google"));
  EXPECT_EQ(allowed_review_provider("Google"), std::nullopt);
  EXPECT_EQ(allowed_review_provider(std::nullopt), std::nullopt);

  // Both parts have to match: the right id under another kind of parent is refused, since a blog
  // post and a product may share the number 5. A missing kind is no match either.
  EXPECT_TRUE(comment_parent_is_product({"product", "5"}, "5"));
  EXPECT_FALSE(comment_parent_is_product({"product", "6"}, "5"));
  EXPECT_FALSE(comment_parent_is_product({"shop-blog", "5"}, "5"));
  EXPECT_FALSE(comment_parent_is_product({std::nullopt, "5"}, "5"));

  // The first text is returned unless the second is present and equal to it, so a missing second
  // text counts as different.
  EXPECT_EQ(text_unless_equal("a", "a"), std::nullopt);
  EXPECT_EQ(text_unless_equal("a", "b"), std::optional<std::string_view>("a"));
  EXPECT_EQ(text_unless_equal("a", std::nullopt), std::optional<std::string_view>("a"));

  // The last argument, when given, takes the place of the target's own "7": asking for "8" passes
  // when "8" is given there and fails when "7" is. With neither argument only the id and the flags
  // of the target decide.
  const ReviewTarget item{"9", true, true, "7"};
  EXPECT_TRUE(review_matches_target(item, "9", std::nullopt, std::nullopt));
  EXPECT_TRUE(review_matches_target(item, "9", "7", std::nullopt));
  EXPECT_TRUE(review_matches_target(item, "9", "8", "8"));
  EXPECT_FALSE(review_matches_target(item, "9", "8", "7"));
  EXPECT_FALSE(review_matches_target(item, "10", std::nullopt, std::nullopt));
  EXPECT_FALSE(review_matches_target({"9", true, false, "7"}, "9", std::nullopt, std::nullopt));

  // Named variables are needed because the check takes a pointer. A null pointer means the id was
  // not sent and so does not differ. The number 42 and the text "42" are the same id, but "042" is
  // not, as texts are compared without reading them as numbers, and a boolean always differs.
  const json::Value num = parsed("42");
  const json::Value text = S("42");
  const json::Value padded = S("042");
  const json::Value flag = parsed("true");
  EXPECT_FALSE(id_value_differs(nullptr, "42"));
  EXPECT_FALSE(id_value_differs(&num, "42"));
  EXPECT_FALSE(id_value_differs(&text, "42"));
  EXPECT_TRUE(id_value_differs(&padded, "42"));
  EXPECT_TRUE(id_value_differs(&flag, "42"));
  EXPECT_TRUE(id_value_differs(&num, "43"));

  // Order does not matter, but a and c have the same length and differ only because c repeats x.
  // Comparing sizes and looking up the items of c in a would wrongly call them equal.
  const std::string_view a[] = {"x", "y"};
  const std::string_view b[] = {"y", "x"};
  const std::string_view c[] = {"x", "x"};
  EXPECT_TRUE(string_sets_equal(a, b));
  EXPECT_FALSE(string_sets_equal(a, c));
}

struct BodyCase {
  std::string_view operation;
  std::string body;
  bool accepted;
};

TEST(BodyRulesTest, CrossFieldRules) {
  // The list is passed with every case, yet the checkout and spec rows pass without a product_id.
  // It therefore counts only for some operations, such as the pros rows, where a null value is
  // refused.
  static constexpr std::string_view kProsRequired[] = {"product_id", "value"};
  // For the checkout option the code decides what the value may be: map takes a boolean, mode
  // takes "login-free" but not "physical", and shipping takes "off" but not true. A spec_order
  // must name each key of spec exactly once, so a repeat, a stranger or a missing order is
  // refused. Adding a cross-sell needs both discount and targets; editing may send one alone, but
  // not as null.
  const std::vector<BodyCase> cases = {
      {"shop.option.checkout", R"({"code":"map","value":true})", true},
      {"shop.option.checkout", R"({"code":"map","value":"default"})", false},
      {"shop.option.checkout", R"({"code":"mode","value":"login-free"})", true},
      {"shop.option.checkout", R"({"code":"mode","value":"physical"})", false},
      {"shop.option.checkout", R"({"code":"shipping","value":"off"})", true},
      {"shop.option.checkout", R"({"code":"shipping","value":true})", false},
      {"shop.option.checkout", R"({"code":"form","value":"x"})", true},
      {"product.pros.add", R"({"product_id":"1","value":"Good"})", true},
      {"product.pros.add", R"({"product_id":"1","value":null})", false},
      {"product.pros.add", R"({"product_id":"1","value":" Good"})", false},
      {"product.cons.edit", R"({"product_id":"1","value":"x","key":""})", false},
      {"product.spec.save", R"({"spec":{"a":[],"b":"group"},"spec_order":["b","a"]})", true},
      {"product.spec.save", R"({"spec":{"a":[],"b":"group"},"spec_order":["a","a"]})", false},
      {"product.spec.save", R"({"spec":{"a":[]},"spec_order":["a","b"]})", false},
      {"product.spec.save", R"({"spec":{"a":[]}})", false},
      {"product.subscription-price.create",
       R"({"currency":"USD","title":"t","enable":true,"period":1,"price":"1","gateway_code":"g"})", true},
      {"product.subscription-price.update",
       R"({"currency":"USD","title":"t","enable":null,"period":1,"price":"1","gateway_code":"g"})", false},
      {"product.subscription-price.create",
       R"({"currency":"USD","title":"t ","enable":true,"period":1,"price":"1","gateway_code":"g"})", false},
      {"product.cross-sell.add", R"({"discount":5,"targets":[1]})", true},
      {"product.cross-sell.add", R"({"discount":5})", false},
      {"product.cross-sell.edit", R"({"discount":5})", true},
      {"product.cross-sell.edit", R"({"discount":null})", false},
      {"other.operation", R"({"anything":null})", true},
  };
  for (const BodyCase& c : cases) {
    const json::Value body = parsed(c.body);
    // The check takes an object, so a body that is no JSON object has to be turned away before
    // this point.
    const CheckAnswer answer = check_body_cross_fields(c.operation, body.as_object(), kProsRequired);
    EXPECT_EQ(!answer.has_value(), c.accepted) << c.operation << " " << c.body;
    if (answer) {
      EXPECT_EQ(*answer, ApiErrorCode::InvalidRequest);
    }
  }
}

TEST(BodyRulesTest, LateRules) {
  // A missing member fails as much as a blank one for the review's expected_account_id. The
  // profile body must be a text with something other than blanks. An operation without a late rule
  // passes, even with an empty body.
  const std::vector<BodyCase> cases = {
      {"customers.review.update", R"({"expected_account_id":"a"})", true},
      {"customers.review.update", R"({"expected_account_id":"  "})", false},
      {"customers.review.update", R"({})", false},
      {"shop.profile.save", R"({"body":"x"})", true},
      {"shop.profile.save", R"({"body":"\n"})", false},
      {"shop.profile.save", R"({"body":1})", false},
      {"shop.other", R"({})", true},
  };
  for (const BodyCase& c : cases) {
    const json::Value body = parsed(c.body);
    EXPECT_EQ(!check_late_body_rules(c.operation, body.as_object()).has_value(), c.accepted) << c.body;
  }
  json::Object big;
  // One byte more than 4 MiB (4194304). The object is built directly, so no parser has to read the
  // long text first.
  big.set(json::Text("body"), S(std::string(4194305, 'x')));
  EXPECT_TRUE(check_late_body_rules("shop.profile.save", big).has_value());
}

}  // namespace
}  // namespace qv::api

namespace qv::api {
namespace {

// Stands for a family's own rule and refuses one operation only, so the same check list can serve
// cases that pass it and a case that does not.
CheckAnswer refuse_with_rejected(std::string_view operation, const json::Object&) {
  return operation == "family.op" ? CheckAnswer(ApiErrorCode::Rejected) : CheckAnswer{};
}
// Refuses everything with a code no other step in this test gives, so seeing Forbidden proves that
// the final check was reached.
CheckAnswer refuse_with_forbidden(std::string_view, const json::Object&) { return ApiErrorCode::Forbidden; }

TEST(BodyValidationTest, StepsInOrder) {
  // Each entry gives a name, whether the member must be present, and its rule. The body rule
  // allows 100 characters of any blank text, so a lone space gets past it and can only be refused
  // by a later step.
  const BodyParamSpec specs[] = {
      {"question", true, ParamRule{ParamKind::Text, 10, 0, {}}},
      {"percent", false, ParamRule{ParamKind::Integer, 0, 100, {}}},
      {"body", false, ParamRule{ParamKind::Text, 100, 0, {}}},
  };
  // Required means present: an empty body fails, while a null question passes. A member without a
  // spec is refused even when it is null. The last two rows get through the per-parameter step and
  // are stopped by the family check and the late body rule.
  const struct {
    std::string_view operation;
    std::string body;
    CheckAnswer expected;
  } cases[] = {
      {"x.op", R"({"question":"q"})", std::nullopt},
      {"x.op", R"({"question":"q","percent":100})", std::nullopt},
      {"x.op", R"({"question":"q","percent":101})", ApiErrorCode::InvalidRequest},
      {"x.op", R"({"question":"q","percent":1.5})", ApiErrorCode::InvalidRequest},
      {"x.op", R"({"question":null})", std::nullopt},  // null passes the per-parameter step
      {"x.op", R"({})", ApiErrorCode::InvalidRequest},
      {"x.op", R"({"question":"q","extra":null})", ApiErrorCode::InvalidRequest},
      {"x.op", R"({"question":"a\tb"})", ApiErrorCode::InvalidRequest},
      {"family.op", R"({"question":"q"})", ApiErrorCode::Rejected},
      {"shop.profile.save", R"({"question":"q","body":" "})", ApiErrorCode::InvalidRequest},
  };
  const FamilyCheck family[] = {refuse_with_rejected};
  for (const auto& c : cases) {
    const json::Value body = parsed(c.body);
    EXPECT_EQ(validate_body_params(c.operation, specs, body.as_object(), family), c.expected)
        << c.operation << " " << c.body;
  }
  // The final check runs only when everything before it passed.
  const json::Value ok = parsed(R"({"question":"q"})");
  EXPECT_EQ(validate_body_params("x.op", specs, ok.as_object(), family, refuse_with_forbidden),
            CheckAnswer(ApiErrorCode::Forbidden));
  // Both checks would refuse here, and Rejected is the answer: the first refusal ends the sequence
  // and is the one reported.
  EXPECT_EQ(validate_body_params("family.op", specs, ok.as_object(), family, refuse_with_forbidden),
            CheckAnswer(ApiErrorCode::Rejected));
}

}  // namespace
}  // namespace qv::api
