/*
 * Checks how an upstream answer becomes the result of an operation. shape_operation_result takes
 * the value under the response key, keeps the listed fields and, for certain operation names,
 * applies rules of its own such as turning ids into text or confirming a deletion. Other tests
 * call single steps directly: projection, error flattening, channel reduction and the mapping of
 * uploaded files. Results are compared as canonical JSON text, whose members come out sorted by
 * name, so the expected strings do not follow the order of the input.
 */
#include "api/result_shaping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using test::parsed;

// Fills only the members that shaping is tested on. An empty key means the answer is not searched,
// and empty fields mean nothing is projected. The name, key and field list are borrowed, so the
// arrays passed in have to outlive the operation.
ApiOperation Operation(std::string_view name, std::optional<std::string_view> key,
                       std::optional<std::span<const std::string_view>> fields) {
  ApiOperation op;
  op.name = name;
  op.response_key = key;
  op.result_fields = fields;
  return op;
}

// Folds both outcomes into one string, so that a single comparison covers success and failure. The
// two cannot be confused, since no JSON text starts with the word "error".
std::string Shaped(const std::expected<json::Value, ApiErrorCode>& shaped) {
  return shaped ? json::write_canonical(*shaped) : "error " + std::string(api_error_code_text(shaped.error()));
}

constexpr std::string_view kIdName[] = {"id", "name"};

// The operation name decides how strict the lookup is. For product.list a missing key counts as
// null, which projection turns into {}; for shop.email.list it is an error. A key that is present
// with the value null is no error even there. The strict operation also keeps null fields, while
// the lenient one drops them.
TEST(ShapeOperationResultTest, MissingResponseKeyDependsOnStrictness) {
  struct Case {
    std::string_view operation;
    std::optional<std::span<const std::string_view>> fields;
    std::string answer;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"product.list", kIdName, R"({"other": 1})", "{}"},
      {"product.list", std::nullopt, R"({"other": 1})", "null"},
      {"product.list", kIdName, R"({"data": "text"})", "{}"},  // a step into a string
      {"product.list", kIdName, R"({"data": {"items": [{"id": 1, "x": 2}]}})", R"([{"id":1}])"},
      {"product.list", kIdName, R"([1, 2])", "{}"},
      {"shop.email.list", kIdName, R"({"other": 1})", "error api_invalid_response"},
      {"shop.email.list", kIdName, R"({"data": {"other": 1}})", "error api_invalid_response"},
      {"shop.email.list", kIdName, R"({"data": {"items": null}})", "null"},
      {"shop.email.list", kIdName, R"({"data": {"items": [{"id": 1, "name": null}]}})",
       R"([{"id":1,"name":null}])"},
      {"product.list", kIdName, R"({"data": {"items": [{"id": 1, "name": null}]}})", R"([{"id":1}])"},
  };
  for (const Case& c : cases) {
    // The key is a path: first "data", then "items" inside it. From {"data": {"items": [{"id": 1,
    // "x": 2}]}} this reaches the array, and projection then drops x and leaves the absent name
    // out.
    const ApiOperation op = Operation(c.operation, "data.items", c.fields);
    EXPECT_EQ(Shaped(shape_operation_result(parsed(c.answer), op)), c.expected) << c.operation << " " << c.answer;
  }
}

// Nulls survive here both as members and inside the array, because dropping them is part of
// projection, which does not run without fields.
TEST(ShapeOperationResultTest, WithoutKeyOrFieldsTheAnswerPassesWhole) {
  const std::string answer = R"({"a":{"b":[1,null]},"c":null})";
  EXPECT_EQ(Shaped(shape_operation_result(parsed(answer), Operation("product.edit", std::nullopt, std::nullopt))),
            answer);
}

// Paths with a common start are merged into one object, so the two card paths give a single card,
// without the unlisted cvv. The last argument says whether a null is kept. A path that leads
// nowhere adds nothing in either mode: "gateway.code.x" runs into a string and leaves no empty
// gateway behind.
TEST(ProjectValueFieldsTest, BuildsNestedObjectsFromPaths) {
  constexpr std::string_view paths[] = {"card.brand", "card.country", "amount", "gateway.code.x", "missing",
                                        "status"};
  const json::Value value = parsed(R"({"card": {"brand": "Visa", "country": "US", "cvv": "1"},
    "amount": "1.50", "gateway": {"code": "stripe"}, "status": null, "secret": "s"})");
  EXPECT_EQ(json::write_canonical(project_value_fields(value, paths, false)),
            R"({"amount":"1.50","card":{"brand":"Visa","country":"US"}})");
  EXPECT_EQ(json::write_canonical(project_value_fields(value, paths, true)),
            R"({"amount":"1.50","card":{"brand":"Visa","country":"US"},"status":null})");
  // At this level an array is simply not an object and gives {}. Going through the elements is the
  // work of project_result.
  EXPECT_EQ(json::write_canonical(project_value_fields(parsed("[1]"), paths, true)), "{}");

  // A whole branch and a path inside it.
  constexpr std::string_view overlapping[] = {"card.brand", "card"};
  // The whole branch wins over the narrower path listed before it, so cvv is back: listing "card"
  // lets through everything inside it.
  EXPECT_EQ(json::write_canonical(project_value_fields(value, overlapping, false)),
            R"({"card":{"brand":"Visa","country":"US","cvv":"1"}})");
}

// The array keeps its length and order; elements that are not objects become {} and are not
// removed. The two variants also differ on a bare null, which one turns into {} and the other
// returns as null.
TEST(ProjectResultTest, ArraysAndNulls) {
  const json::Value list = parsed(R"([{"id": 1, "name": null, "x": 0}, "text", null])");
  EXPECT_EQ(json::write_canonical(project_result(list, kIdName)), R"([{"id":1},{},{}])");
  EXPECT_EQ(json::write_canonical(project_result_keep_nulls(list, kIdName)), R"([{"id":1,"name":null},{},{}])");
  EXPECT_EQ(json::write_canonical(project_result(json::Value(), kIdName)), "{}");
  EXPECT_EQ(json::write_canonical(project_result_keep_nulls(json::Value(), kIdName)), "null");
  EXPECT_EQ(project_result(list, std::nullopt), list);
  EXPECT_EQ(project_result_keep_nulls(list, std::nullopt), list);
}

// The member ends up either true or absent, never false, and the upstream text is lost on purpose
// of the rule: "expired" becomes true. Null, false, empty text and blanks, including the no-break
// space, count as no error. Zero, [] and {} do count as errors, so a plain truth test would not
// do.
TEST(NormalizeErrorMemberTest, ReportsOnlyRealErrors) {
  struct Case {
    std::string error;  // JSON text of the member; empty: absent
    bool reported;
  };
  const std::vector<Case> cases = {
      {"true", true},      {"false", false}, {"null", false},     {"\"\"", false},
      {"\"  \"", false},   {"\"\\u00a0\"", false}, {"\"expired\"", true}, {"0", true},
      {"[]", true},        {"{}", true},     {"", false},
  };
  for (const Case& c : cases) {
    json::Value value = parsed(c.error.empty() ? R"({"id": 1})" : R"({"id": 1, "error": )" + c.error + "}");
    normalize_error_member(value);
    EXPECT_EQ(json::write_canonical(value), c.reported ? R"({"error":true,"id":1})" : R"({"id":1})") << c.error;
  }
  // A value that is not an object is left alone, even a string equal to the member's name.
  json::Value text("error");
  normalize_error_member(text);
  EXPECT_EQ(text, json::Value("error"));
}

// This list keeps null fields, as ssl shows, yet a blank error disappears, since normalizing
// removes the member instead of nulling it. The token is not listed and is dropped.
TEST(ShapeOperationResultTest, DomainListNormalizesErrors) {
  constexpr std::string_view fields[] = {"domain", "error", "ssl"};
  const ApiOperation op = Operation("shop.domain.list", "domains", fields);
  EXPECT_EQ(Shaped(shape_operation_result(
                parsed(R"({"domains": [{"domain": "a.com", "error": " ", "ssl": null, "token": "t"},
                                 {"domain": "b.com", "error": "dns"}]})"),
                op)),
            R"([{"domain":"a.com","ssl":null},{"domain":"b.com","error":true}])");
  // A single object in place of the array gets the same treatment and is not wrapped into one.
  EXPECT_EQ(Shaped(shape_operation_result(parsed(R"({"domains": {"domain": "a.com", "error": 1}})"), op)),
            R"({"domain":"a.com","error":true})");
  EXPECT_EQ(Shaped(shape_operation_result(parsed(R"({"items": []})"), op)), "error api_invalid_response");
}

// The id is mostly reduced to a flag: connected is true for 12 and false for an empty or null id.
// The id itself stays only under the exact name "Telegram"; the lower-case spelling loses it. Name
// and webhook are kept, tokens are not. Info that is text or absent, and elements that are not
// objects, remain as they were.
TEST(ShapeNotificationChannelsTest, ReducesInfo) {
  json::Value channels = parsed(R"([
    {"channel": "Telegram", "info": {"id": 12, "name": "bot", "webhook": "w", "token": "secret"}},
    {"channel": "telegram", "info": {"id": 12, "name": "bot", "token": "secret"}},
    {"channel": "Slack", "info": {"id": "", "webhook": "w"}},
    {"channel": "Telegram", "info": {"id": null}},
    {"channel": "Flock", "info": "text"},
    {"channel": "Flock"},
    "plain"])");
  // Changes the array in place, so the result is read from the same variable afterwards.
  shape_notification_channels(channels.as_array());
  EXPECT_EQ(json::write_canonical(channels),
            R"([{"channel":"Telegram","info":{"connected":true,"id":12,"name":"bot","webhook":"w"}},)"
            R"({"channel":"telegram","info":{"connected":true,"name":"bot"}},)"
            R"({"channel":"Slack","info":{"connected":false,"webhook":"w"}},)"
            R"({"channel":"Telegram","info":{"connected":false,"id":null}},)"
            R"({"channel":"Flock","info":"text"},{"channel":"Flock"},"plain"])");
}

// Runs the whole chain: the key is looked up, fields are projected with nulls kept, then info is
// reduced. For Slack the id 3 therefore ends as connected only.
TEST(ShapeOperationResultTest, NotificationListKeepsNullsAndShapesChannels) {
  constexpr std::string_view fields[] = {"channel", "info", "enabled"};
  const ApiOperation op = Operation("shop.notification.list", "notifications", fields);
  EXPECT_EQ(Shaped(shape_operation_result(
                parsed(R"({"notifications": [{"channel": "Slack", "enabled": null, "info": {"id": 3, "x": 1}}]})"), op)),
            R"([{"channel":"Slack","enabled":null,"info":{"connected":true}}])");
  EXPECT_EQ(Shaped(shape_operation_result(parsed(R"({})"), op)), "error api_invalid_response");
}

// Here the values are checked as well as projected. Both ids come out as text whether they arrived
// as number or string, and the type has to be exactly "terms" or "privacy".
TEST(ShapeOperationResultTest, ShopProfileSave) {
  constexpr std::string_view fields[] = {"id", "shop_id", "type", "body"};
  const ApiOperation op = Operation("shop.profile.save", "profile", fields);
  const auto shape = [&op](const std::string& profile) {
    return Shaped(shape_operation_result(parsed(R"({"profile": )" + profile + "}"), op));
  };
  EXPECT_EQ(shape(R"({"id": 5, "shop_id": "12", "type": "terms", "body": "<p>x</p>", "extra": 1})"),
            R"({"body":"<p>x</p>","id":"5","shop_id":"12","type":"terms"})");
  const std::string too_long(4'194'305, 'x');
  // 4 times 1024 times 1024 characters is the longest body accepted; the string before it has one
  // more and is refused below.
  const std::string longest(4'194'304, 'x');
  // Compared with == so that a mismatch reports false and does not print two strings of four
  // million characters.
  EXPECT_TRUE(shape(R"({"id": 5, "shop_id": 12, "type": "privacy", "body": ")" + longest + "\"}") ==
              R"({"body":")" + longest + R"(","id":"5","shop_id":"12","type":"privacy"})");
  // An id has to be a positive whole number in its shortest form: "05", 0 and even 5.0 are
  // refused, and so is a shop_id of 129 digits.
  const std::vector<std::string> refused = {
      R"({"id": 5, "shop_id": 12, "type": "Terms", "body": ""})",
      R"({"id": 5, "shop_id": 12, "type": "refund", "body": ""})",
      R"({"id": 5, "shop_id": 12, "type": "terms", "body": ")" + too_long + "\"}",
      R"({"id": 5, "shop_id": 12, "type": "terms", "body": 1})",
      R"({"id": 5, "shop_id": 12, "body": ""})",
      R"({"id": "05", "shop_id": 12, "type": "terms", "body": ""})",
      R"({"id": 0, "shop_id": 12, "type": "terms", "body": ""})",
      R"({"id": 5.0, "shop_id": 12, "type": "terms", "body": ""})",
      R"({"id": 5, "type": "terms", "body": ""})",
      R"({"id": 5, "shop_id": ")" + std::string(129, '1') + R"(", "type": "terms", "body": ""})",
      R"([])",
      R"(null)",
  };
  for (const std::string& profile : refused) {
    // The label is cut short because one of these profiles is over four million characters long.
    EXPECT_EQ(shape(profile), "error api_invalid_response") << profile.substr(0, 80);
  }
}

// With neither key nor fields the answer would normally pass whole, but this operation builds a
// new result of id and success, which drops vat. Success has to be the boolean true; the text
// "true" does not confirm anything.
TEST(ShapeOperationResultTest, TaxOverrideDeleteConfirms) {
  const ApiOperation op = Operation("finance.tax.override.delete", std::nullopt, std::nullopt);
  EXPECT_EQ(Shaped(shape_operation_result(parsed(R"({"success": true, "id": 44, "vat": {}})"), op)),
            R"({"id":"44","success":true})");
  for (const std::string answer : {R"({"success": false, "id": 44})", R"({"success": "true", "id": 44})",
                                   R"({"success": true, "id": "044"})", R"({"success": true})", R"([])"}) {
    EXPECT_EQ(Shaped(shape_operation_result(parsed(answer), op)), "error api_invalid_response") << answer;
  }
}

// The id becomes text and an id that is text already stays the same. Null fields are still
// dropped, as the missing level in the second result shows.
TEST(ShapeOperationResultTest, NumericIdsBecomeText) {
  constexpr std::string_view fields[] = {"id", "level"};
  for (const std::string_view name : {"customers.club.set", "incentive.lottery.delete"}) {
    const ApiOperation op = Operation(name, "club", fields);
    EXPECT_EQ(Shaped(shape_operation_result(parsed(R"({"club": {"id": 7, "level": "GOLD", "x": 1}})"), op)),
              R"({"id":"7","level":"GOLD"})");
    EXPECT_EQ(Shaped(shape_operation_result(parsed(R"({"club": {"id": "7", "level": null}})"), op)), R"({"id":"7"})");
  }
  // Operations without the rule keep the number.
  const ApiOperation other = Operation("customers.club.list", "club", fields);
  EXPECT_EQ(Shaped(shape_operation_result(parsed(R"({"club": {"id": 7}})"), other)), R"({"id":7})");
}

// The field list names only currency, yet the result holds a payment and a fee, so this operation
// summarizes the basket and does not project it. The wage of 0.3 comes out as quorvane_fee, in the
// payment's currency; the null wallet transaction and the empty lists leave no trace.
TEST(ShapeOperationResultTest, SettlementReadGivesTheSummary) {
  constexpr std::string_view fields[] = {"currency"};
  const ApiOperation op = Operation("order.settlement.read", "basket", fields);
  EXPECT_EQ(Shaped(shape_operation_result(parsed(R"({"basket": {"currency": "USD",
              "payment": {"amount": "3", "wage": "0.3", "currency": "USD"}, "wallet_transaction": null,
              "gift_cards": [], "bills_count": 0, "bills": []}})"),
                                          op)),
            R"({"complete":true,"payment":{"amount":"3","currency":"USD"},)"
            R"("quorvane_fee":{"amount":"0.3","currency":"USD"}})");
  EXPECT_EQ(Shaped(shape_operation_result(parsed(R"({"order": {}})"), op)), "error api_invalid_response");
}

TEST(MapUploadedFileEntryTest, KeepsPathAndUrlOnly) {
  EXPECT_EQ(Shaped(map_uploaded_file_entry(parsed(R"({"path": "a/b.png", "url": "https://x/a/b.png", "size": 3})"))),
            R"({"path":"a/b.png","url":"https://x/a/b.png"})");
  // 16384 characters is the longest path accepted. The refused list below appends one more 'p' to
  // the same string.
  const std::string longest(16'384, 'p');
  EXPECT_TRUE(map_uploaded_file_entry(parsed(R"({"path": ")" + longest + R"(", "url": "u"})")).has_value());
  const std::vector<std::string> refused = {
      R"({"path": "a", "url": "https://x/\tb"})",
      R"({"path": "a\u0085", "url": "u"})",
      R"({"path": "", "url": "u"})",
      R"({"path": "a", "url": 1})",
      R"({"url": "u"})",
      R"({"path": ")" + longest + R"(p", "url": "u"})",
      R"(["a", "u"])",
  };
  for (const std::string& entry : refused) {
    EXPECT_EQ(Shaped(map_uploaded_file_entry(parsed(entry))), "error api_invalid_response") << entry.substr(0, 60);
  }
}

}  // namespace
}  // namespace qv::api
