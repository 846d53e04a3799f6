/*
 * Checks the readers that turn members of a JSON record into validated values, mostly through
 * tables that pair a piece of JSON with the expected outcome. With puts the piece in an object
 * under "v", the reader runs on it, and Show folds value, absence or error code into one string to
 * compare. RunTable serves readers that look the member up themselves, and RunValueTable serves
 * those that take a pointer to the value. Checks that do not fit this shape, such as contact
 * masks, size counters, digests and scope checks, build their own inputs. The tests share no
 * mutable state, so their order does not matter.
 */
#include "sync/wire_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <tuple>
#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::sync {
namespace {

using test::parsed;

// An object whose member "v" holds `member_json`; an empty text leaves the
// member out.
json::Value With(std::string_view member_json) {
  // Absent and null must be separate inputs, since readers may treat them differently:
  // read_json_nullable_text refuses the first and accepts the second.
  if (member_json.empty()) return parsed("{}");
  // The text is pasted in unescaped, so a case must give valid JSON, quotes included. That is how
  // a table tells the number 5 from the string "5".
  return parsed(std::string(R"({"v":)") + std::string(member_json) + "}");
}

// A JSON string literal of `n` copies of `c`.
std::string Str(std::size_t n, char c = 'a') { return "\"" + std::string(n, c) + "\""; }

// Outcomes as text, so a table can state them: "!" + code for a failure,
// "<none>" for none, else the value.
std::string Show(SyncErrorCode code) { return "!" + std::string(sync_error_code_name(code)); }

template <class T>
std::string Show(const FieldResult<std::optional<T>>& r) {
  if (!r) return Show(r.error());
  if (!*r) return "<none>";
  if constexpr (std::is_same_v<T, bool>) {
    return **r ? "true" : "false";
  } else {
    return std::string(**r);
  }
}

std::string Show(const FieldResult<std::string>& r) { return r ? *r : Show(r.error()); }
std::string Show(const FieldResult<std::int64_t>& r) { return r ? std::to_string(*r) : Show(r.error()); }
std::string Show(const FieldResult<bool>& r) { return r ? (*r ? "true" : "false") : Show(r.error()); }
// There is no value to show on success, so "ok" stands for it in the tables.
std::string Show(const FieldResult<void>& r) { return r ? "ok" : Show(r.error()); }
std::string Show(const std::optional<std::string>& r) { return r ? *r : "<none>"; }

// The outcome expected for most malformed members. Tests that expect another code spell it out, so
// a reader that fails with the wrong code does not pass.
const std::string kBad = "!sync_invalid_server_response";

struct Case {
  std::string member;  // JSON of member "v"; empty: absent
  std::string expected;
};

// Runs `read` on the object of each case.
void RunTable(const char* reader, const std::vector<Case>& cases,
              const std::function<std::string(const json::Object&)>& read) {
  for (const Case& c : cases) {
    // The local keeps the parsed value alive while `read` works on the object inside it.
    const json::Value object = With(c.member);
    // An expectation and not an assertion, so one failing row does not hide the rows after it. The
    // member is cut to 60 bytes in the message because some cases are tens of thousands of bytes
    // long.
    EXPECT_EQ(read(object.as_object()), c.expected)
        << reader << " with member " << (c.member.empty() ? "<absent>" : c.member.substr(0, 60));
  }
}

// Runs a value reader on member "v" (nullptr when absent).
void RunValueTable(const char* reader, const std::vector<Case>& cases,
                   const std::function<std::string(const json::Value*)>& read) {
  RunTable(reader, cases, [&](const json::Object& o) { return read(wire_member(o, "v")); });
}

// ---- texts

TEST(WireTextReaders, BoundedText) {
  // An empty string is an error here and not an absence. The cap of 16384 is inclusive, and a line
  // break is refused even in a short text.
  RunValueTable("json_bounded_text",
                {{"", "<none>"},
                 {"null", "<none>"},
                 {R"("abc")", "abc"},
                 {R"("")", kBad},
                 {Str(16384), std::string(16384, 'a')},
                 {Str(16385), kBad},
                 {R"("a\nb")", kBad},
                 {"5", kBad}},
                [](const json::Value* v) { return Show(json_bounded_text(v)); });
}

TEST(WireTextReaders, CappedSingleLineTexts) {
  // Rows that hold for all the readers that accept null, each called with a cap of 8, so
  // "12345678" passes and "123456789" fails. Control characters are refused beyond the ASCII range
  // too: DEL and U+0085 fail while "é" passes.
  const std::vector<Case> common = {
      {"null", "<none>"},
      {R"("12345678")", "12345678"},
      {R"("123456789")", kBad},
      {R"("a\nb")", kBad},
      {R"("a\tb")", kBad},
      {R"("a\u007fb")", kBad},
      {R"("a\u0085")", kBad},
      {R"("é")", "é"},
      {"5", kBad},
      {"[]", kBad},
  };
  // Adds the two inputs on which these readers may differ: the absent member and the empty string.
  auto with = [&](std::vector<Case> extra) {
    std::vector<Case> all = common;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };
  RunTable("read_json_nonempty_text", with({{"", "<none>"}, {R"("")", "<none>"}}),
           [](const json::Object& o) { return Show(read_json_nonempty_text(o, "v", 8)); });
  // Keeps "" as a present, empty text, where the nonempty readers turn it into an absence.
  RunTable("read_json_optional_text", with({{"", "<none>"}, {R"("")", ""}}),
           [](const json::Object& o) { return Show(read_json_optional_text(o, "v", 8)); });
  RunTable("read_json_optional_nonempty_text", with({{"", "<none>"}, {R"("")", "<none>"}}),
           [](const json::Object& o) { return Show(read_json_optional_nonempty_text(o, "v", 8)); });
  // The member has to be there, though it may be null or empty: absence is an error, and the other
  // two give none.
  RunTable("read_json_nullable_text", with({{"", kBad}, {R"("")", "<none>"}}),
           [](const json::Object& o) { return Show(read_json_nullable_text(o, "v", 8)); });
  // Required: null fails too.
  RunTable("read_json_required_text",
           {{"", kBad}, {"null", kBad}, {R"("")", ""}, {R"("12345678")", "12345678"},
            {R"("123456789")", kBad}, {R"("a\nb")", kBad}, {"5", kBad}},
           [](const json::Object& o) { return Show(read_json_required_text(o, "v", 8)); });
}

TEST(WireTextReaders, MultilineTexts) {
  // Tab, carriage return and line feed pass and are kept unchanged. Other control characters still
  // fail, and the cap of 16 is inclusive.
  RunTable("read_json_optional_multiline",
           {{"", "<none>"},
            {"null", "<none>"},
            {R"("")", ""},
            {R"("a\tb\r\nc")", "a\tb\r\nc"},
            {R"("a\u0085")", kBad},
            {R"("a\u0001")", kBad},
            {Str(16), std::string(16, 'a')},
            {Str(17), kBad},
            {"true", kBad}},
           [](const json::Object& o) { return Show(read_json_optional_multiline(o, "v", 16)); });
  // Takes no cap argument. The two rows pin its built-in cap at 65536, inclusive.
  RunTable("read_json_optional_multiline_64k",
           {{Str(65536), std::string(65536, 'a')}, {Str(65537), kBad}},
           [](const json::Object& o) { return Show(read_json_optional_multiline_64k(o, "v")); });
}

// ---- identifiers

TEST(WireIdReaders, NumericIdText) {
  // 2^64 - 1, the largest id accepted, given both as a number and as a string. One more is refused
  // in both forms and does not wrap round.
  const std::string max = "18446744073709551615";
  // Ids come back in canonical form, without a plus sign or leading zeros. Zero, negatives,
  // fractions, exponents and blanks give none, not an error. The length limit counts the text
  // before stripping: 127 zeros and a 1 make 128 bytes and read as "1", while one more zero makes
  // 129 and gives none.
  RunValueTable("json_numeric_id_text",
                {{"", "<none>"},
                 {"null", "<none>"},
                 {"42", "42"},
                 {R"("0042")", "42"},
                 {R"("+42")", "42"},
                 {R"("+007")", "7"},
                 {R"("0")", "<none>"},
                 {"0", "<none>"},
                 {R"("-1")", "<none>"},
                 {"-1", "<none>"},
                 {R"("+")", "<none>"},
                 {R"("-")", "<none>"},
                 {R"("4.2")", "<none>"},
                 {"4.2", "<none>"},
                 {"1e3", "<none>"},
                 {R"(" 42")", "<none>"},
                 {"true", "<none>"},
                 {"\"" + std::string(127, '0') + "1\"", "1"},
                 {"\"" + std::string(128, '0') + "1\"", "<none>"},
                 {Str(129, '1'), "<none>"},
                 {max, max},
                 {"\"" + max + "\"", max},
                 {"18446744073709551616", "<none>"},
                 {R"("18446744073709551616")", "<none>"}},
                [](const json::Value* v) {
                  const auto numeric = json_numeric_id_text(v);
                  // The two readers must agree on every row, so one table covers both.
                  EXPECT_EQ(numeric, json_positive_id_text(v));
                  return Show(numeric);
                });
}

TEST(WireIdReaders, IdText) {
  // Strings are kept byte for byte, outer spaces included, unless they are empty, hold a control
  // character or exceed 128 bytes. A number must be a positive integer, so 0 and -5 give none.
  RunValueTable("json_id_text",
                {{R"("abc-1")", "abc-1"},
                 {R"(" x ")", " x "},
                 {R"("")", "<none>"},
                 {R"("a\tb")", "<none>"},
                 {"-5", "<none>"},
                 {"0", "<none>"},
                 {"42", "42"},
                 {Str(128), std::string(128, 'a')},
                 {Str(129), "<none>"},
                 {"false", "<none>"}},
                [](const json::Value* v) { return Show(json_id_text(v)); });
}

TEST(WireIdReaders, RequiredAndOptionalIdMembers) {
  // absent / null / good / bad, for the four numeric readers and the two
  // id-text readers.
  const std::vector<std::string> members = {"", "null", R"("+42")", R"("x")"};
  // Matched by index with `members`. The two lists differ in the first two places alone: optional
  // excuses an absent or null member, but a malformed "x" is an error for both.
  const std::vector<std::string> required = {kBad, kBad, "42", kBad};
  const std::vector<std::string> optional = {"<none>", "<none>", "42", kBad};
  for (std::size_t i = 0; i < members.size(); ++i) {
    const json::Value v = With(members[i]);
    const json::Object& o = v.as_object();
    EXPECT_EQ(Show(read_json_required_numeric_id(o, "v")), required[i]) << members[i];
    EXPECT_EQ(Show(read_json_required_positive_id(o, "v")), required[i]) << members[i];
    EXPECT_EQ(Show(read_json_optional_numeric_id(o, "v")), optional[i]) << members[i];
    EXPECT_EQ(Show(read_json_optional_positive_id(o, "v")), optional[i]) << members[i];
  }
  // The id-text readers keep "x" and "+42" as they are.
  for (const auto& [member, req, opt] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"", kBad, "<none>"}, {"null", kBad, "<none>"}, {R"("+42")", "+42", "+42"},
           {R"("")", kBad, kBad}, {"0", kBad, kBad}}) {
    // Both readers turn "" and 0 into an error, where json_id_text gives none for the same values.
    const json::Value v = With(member);
    EXPECT_EQ(Show(read_json_required_id_text(v.as_object(), "v")), req) << member;
    EXPECT_EQ(Show(read_json_optional_id_text(v.as_object(), "v")), opt) << member;
  }
}

TEST(WireIdReaders, ShopIdChecks) {
  // The same code as a malformed record, under a second name that marks the rows where the id is
  // well formed but belongs to another shop.
  const std::string shop_mismatch = kBad;
  // Checks a bare id text, so a refusal names the shop and not the response. Zero is refused
  // although it is all digits, and the 128-byte limit counts leading zeros.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {"42", "ok"},
           {"+42", "ok"},
           {"0042", "ok"},
           {"0", "!sync_invalid_shop"},
           {"", "!sync_invalid_shop"},
           {"+", "!sync_invalid_shop"},
           {"-42", "!sync_invalid_shop"},
           {"4a", "!sync_invalid_shop"},
           {std::string(128, '1'), "!sync_invalid_shop"},  // above 2^64 - 1
           {std::string(127, '0') + "1", "ok"},
           {std::string(128, '0') + "1", "!sync_invalid_shop"}}) {
    EXPECT_EQ(Show(check_positive_id_text(text)), expected) << text;
  }

  // Both checks see the same record, so each row shows where they part: an absent or null shop id
  // fails the required one and passes the optional one.
  struct ShopCase {
    std::string record;
    std::string required;  // require_record_shop_id against "42"
    std::string optional;  // check_optional_record_shop_id against "42"
  };
  // The record's id is normalised before the comparison, so "+42" matches "42" and comes back as
  // "42". A present id of another shop, or a malformed one, fails the optional check as well.
  for (const ShopCase& c : std::vector<ShopCase>{
           {R"({"shop_id":42})", "42", "ok"},
           {R"({"shop_id":"+42"})", "42", "ok"},
           {R"({"shop_id":43})", shop_mismatch, shop_mismatch},
           {R"({"shop_id":null})", kBad, "ok"},
           {R"({})", kBad, "ok"},
           {R"({"shop_id":"x"})", kBad, kBad},
           {R"({"shop_id":true})", kBad, kBad}}) {
    const json::Value record = parsed(c.record);
    EXPECT_EQ(Show(require_record_shop_id(record.as_object(), "42")), c.required) << c.record;
    EXPECT_EQ(Show(check_optional_record_shop_id(record.as_object(), "42")), c.optional) << c.record;
  }
  // The comparison is with the canonical id text, byte for byte.
  EXPECT_EQ(Show(require_record_shop_id(parsed(R"({"shop_id":42})").as_object(), "+42")), kBad);

  // Empty text fails, 128 bytes pass and 129 do not. DEL counts as a control character, as the tab
  // does.
  for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {"42", "ok"}, {"", kBad}, {std::string(128, 'a'), "ok"}, {std::string(129, 'a'), kBad},
           {"a\tb", kBad}, {"a\x7f", kBad}}) {
    EXPECT_EQ(Show(check_short_single_line_text(text)), expected) << text;
  }
}

// ---- numbers, decimals and flags

TEST(WireNumberReaders, NonNegativeInteger) {
  // The result has no "none", so absent and null are errors. The range ends at 2^63 - 1, and a
  // whole value written as 1e2 is still refused. The length limit applies to the text as sent: of
  // the two zero-padded fives, the one that is a digit longer fails although its value is the
  // same.
  RunValueTable("json_non_negative_integer",
                {{"", kBad},
                 {"null", kBad},
                 {"0", "0"},
                 {"9223372036854775807", "9223372036854775807"},
                 {"9223372036854775808", kBad},
                 {"-1", kBad},
                 {"1.5", kBad},
                 {"1e2", kBad},
                 {R"("+5")", "5"},
                 {R"("-5")", kBad},
                 {R"("")", kBad},
                 {R"("+")", kBad},
                 {R"("00000000000000000005")", "5"},
                 {R"("000000000000000000005")", kBad},
                 {R"(" 5")", kBad},
                 {"true", kBad}},
                [](const json::Value* v) { return Show(json_non_negative_integer(v)); });
  EXPECT_EQ(Show(read_json_required_non_negative(With(R"("+7")").as_object(), "v")), "7");
}

TEST(WireNumberReaders, SignedIntegers) {
  // The lowest signed 64-bit value. Its magnitude is one more than the highest positive value, so
  // a reader that parsed the digits first and negated afterwards could overflow on it.
  const std::string min = "-9223372036854775808";
  // Number and string forms share one range, and the result drops a plus sign and keeps a minus.
  // One sign is allowed, so "+-5" fails, and 1.0 fails in both forms although its value is whole.
  RunTable("read_json_integer_text",
           {{"", kBad},
            {"null", kBad},
            {"-5", "-5"},
            {min, min},
            {"\"" + min + "\"", min},
            {"-9223372036854775809", kBad},
            {"9223372036854775808", kBad},
            {R"("+5")", "5"},
            {R"("+-5")", kBad},
            {R"("1.0")", kBad},
            {"1.0", kBad},
            {R"("000000000000000000005")", kBad}},
           [](const json::Object& o) { return Show(read_json_integer_text(o, "v")); });
  // The i64 reader takes strings of up to 24 bytes.
  RunTable("read_json_i64",
           {{R"("+00000000000000000000005")", "5"},
            {R"("+000000000000000000000005")", kBad},
            {"-1", "-1"},
            {R"("-0")", "0"},
            {"", kBad}},
           [](const json::Object& o) { return Show(read_json_i64(o, "v", false)); });
  // With the last argument true, the value decides and not the minus sign: "-0" is zero and
  // passes, while -1 fails as a number and as a string.
  RunTable("read_json_i64 non-negative",
           {{"-1", kBad}, {R"("-1")", kBad}, {R"("-0")", "0"}, {"7", "7"}},
           [](const json::Object& o) { return Show(read_json_i64(o, "v", true)); });
}

TEST(WireNumberReaders, DecimalText) {
  // Accepted text is returned as sent, so "+2.50" keeps its sign and its last zero. 1e400 is
  // beyond the range of a double and fails, while 1e-400, too small for a double, is kept as text.
  // The length limit is inclusive: 255 zeros and a 1 make 256 bytes and pass, 257 bytes fail.
  const std::vector<Case> signed_cases = {
      {"", kBad},
      {"null", kBad},
      {R"("1e3")", "1e3"},
      {R"("+2.50")", "+2.50"},
      {"4.5", "4.5"},
      {"-0.1", "-0.1"},
      {R"("5.")", "5."},
      {R"(".5")", ".5"},
      {R"("NaN")", kBad},
      {R"("inf")", kBad},
      {R"("infinity")", kBad},
      {R"("")", kBad},
      {R"(".")", kBad},
      {R"("1e")", kBad},
      {R"(" 1")", kBad},
      {R"("0x10")", kBad},
      {R"("1,5")", kBad},
      {"1e400", kBad},
      {R"("-1e400")", kBad},
      {R"("1e-400")", "1e-400"},
      {"\"" + std::string(255, '0') + "1\"", std::string(255, '0') + "1"},
      {"\"" + std::string(256, '0') + "1\"", kBad},
      {"true", kBad},
  };
  RunTable("read_json_decimal_text", signed_cases,
           [](const json::Object& o) { return Show(read_json_decimal_text(o, "v", false)); });
  // A negative zero passes and keeps its spelling. "-1e-400" fails although it would round to zero
  // as a double, so the sign cannot be judged from the rounded value.
  RunTable("read_json_decimal_text non-negative",
           {{R"("-0.1")", kBad}, {"-0.1", kBad}, {R"("-0")", "-0"}, {"-0.0e5", "-0.0e5"},
            {R"("-1e-400")", kBad}, {R"("0")", "0"}},
           [](const json::Object& o) { return Show(read_json_decimal_text(o, "v", true)); });
}

TEST(WireNumberReaders, Flags) {
  // Takes JSON booleans alone; the string "true" and the number 1 are errors, not conversions.
  RunTable("read_json_optional_bool",
           {{"", "<none>"}, {"null", "<none>"}, {"true", "true"}, {"false", "false"},
            {R"("true")", kBad}, {"1", kBad}},
           [](const json::Object& o) { return Show(read_json_optional_bool(o, "v")); });
  // Also takes the integers 0 and 1, but not 1.0 or "1", so the spelling of the number matters as
  // well as its value.
  RunTable("read_json_required_flag",
           {{"", kBad}, {"null", kBad}, {"true", "true"}, {"false", "false"}, {"0", "false"},
            {"1", "true"}, {"2", kBad}, {"1.0", kBad}, {R"("1")", kBad}},
           [](const json::Object& o) { return Show(read_json_required_flag(o, "v")); });
}

TEST(WireNumberReaders, Currency) {
  // The code is upper-cased, not just checked. Three to eight ASCII letters or digits pass: "eur"
  // and the eight-byte "ab12CD34" do, "us" and the nine-byte "abcdefghi" do not. An empty string
  // counts as absent.
  for (const auto& [member, expected] : std::vector<std::pair<std::string, std::string>>{
           {"", "<none>"},
           {R"("currency":null)", "<none>"},
           {R"("currency":"")", "<none>"},
           {R"("currency":"eur")", "EUR"},
           {R"("currency":"ab12CD34")", "AB12CD34"},
           {R"("currency":"abcdefghi")", kBad},
           {R"("currency":"e")", kBad},
           {R"("currency":"us")", kBad},
           {R"("currency":"usd$")", kBad},
           {R"("currency":"us d")", kBad},
           {R"("currency":"eür")", kBad},
           {R"("currency":840)", kBad}}) {
    // The reader looks up a fixed member name, so each row gives the whole member and With is not
    // used. An empty row becomes "{}".
    const json::Value object = parsed("{" + member + "}");
    EXPECT_EQ(Show(read_json_currency(object.as_object())), expected) << member;
  }
}

TEST(WireNumberReaders, SocialCounts) {
  auto show = [](std::string_view record) {
    const auto r = read_shop_social_counts(parsed(record).as_object());
    if (!r) return Show(r.error());
    if (!*r) return std::string("<none>");
    std::string out = "{";
    for (const auto& [name, count] : **r) out += name + "=" + std::to_string(count) + ";";
    return out + "}";
  };
  EXPECT_EQ(show(R"({"social":null})"), "<none>");
  EXPECT_EQ(show(R"({"social":[]})"), "{}");
  // The names come out sorted, a before b, whatever the order in the record. Negative counts are
  // allowed, up to the ends of the signed 64-bit range.
  EXPECT_EQ(show(R"({"social":{"b":2,"a":-5,"x_y-1":9223372036854775807}})"),
            "{a=-5;b=2;x_y-1=9223372036854775807;}");
  // The member itself must be present, unlike a null one. An array passes if it is empty and fails
  // with an element in it. Upper-case or empty names fail, and so does a count that is a string, a
  // fraction or above 2^63 - 1.
  for (const char* bad : {R"({})", R"({"social":[1]})", R"({"social":{"A":1}})",
                          R"({"social":{"":1}})", R"({"social":{"a":"1"}})", R"({"social":{"a":1.5}})",
                          R"({"social":{"a":9223372036854775808}})", R"({"social":5})"}) {
    EXPECT_EQ(show(bad), kBad) << bad;
  }
  // A name may have 64 bytes; the 65 below fail.
  EXPECT_EQ(show(R"({"social":{")" + std::string(64, 'a') + R"(":1}})"),
            "{" + std::string(64, 'a') + "=1;}");
  EXPECT_EQ(show(R"({"social":{")" + std::string(65, 'a') + R"(":1}})"), kBad);

  // Numbered names keep the members distinct, since repeated names could collapse into one and the
  // record would hold fewer than n.
  auto members = [](int n) {
    std::string text = R"({"social":{)";
    for (int i = 0; i < n; ++i) text += (i ? "," : "") + ("\"n" + std::to_string(i) + "\":1");
    return text + "}}";
  };
  EXPECT_TRUE(read_shop_social_counts(parsed(members(128)).as_object()).has_value());
  // Too many members gives a different code from a malformed one: the record is too large, not
  // invalid.
  EXPECT_EQ(show(members(129)), "!sync_response_too_large");
}

// ---- timestamps

TEST(WireTimestampReaders, CanonicalForm) {
  // 65 bytes that parse: a long fraction is cut, not rounded.
  const std::string long_fraction = "2024-05-01T10:00:00." + std::string("1239") + std::string(40, '9') + "Z";
  // The rows for this text depend on its length, 20 + 4 + 40 + 1 = 65 bytes, so an edit that
  // shortens it must stop the test.
  ASSERT_EQ(long_fraction.size(), 65u);
  const std::string quoted_long = "\"" + long_fraction + "\"";

  struct TimeCase {
    std::string member;
    std::string optional;  // read_json_optional_timestamp
    std::string strict;    // read_json_required_timestamp_strict
    std::string loose;     // read_json_optional_timestamp_loose
  };
  // Results are in UTC with three fraction digits: 12:00 at +02:00 becomes 10:00Z, and a text
  // without a zone is read as UTC. Further digits are dropped, so .9999 gives .999 and does not
  // carry into the next second. 2023 had no 29 February, so that date fails. The loose reader
  // differs in one row, accepting the 65-byte text.
  for (const TimeCase& c : std::vector<TimeCase>{
           {R"("2024-05-01T12:00:00+02:00")", "2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00.000Z",
            "2024-05-01T10:00:00.000Z"},
           {R"("2024-05-01 10:00:00.123456")", "2024-05-01T10:00:00.123Z", "2024-05-01T10:00:00.123Z",
            "2024-05-01T10:00:00.123Z"},
           {R"("2024-05-01T10:00:00.9999Z")", "2024-05-01T10:00:00.999Z", "2024-05-01T10:00:00.999Z",
            "2024-05-01T10:00:00.999Z"},
           {quoted_long, kBad, kBad, "2024-05-01T10:00:00.123Z"},
           {"", "<none>", kBad, "<none>"},
           {"null", "<none>", kBad, "<none>"},
           {R"("")", kBad, kBad, kBad},
           {R"("yesterday")", kBad, kBad, kBad},
           {R"("2023-02-29T00:00:00Z")", kBad, kBad, kBad},
           {"1714557600", kBad, kBad, kBad}}) {
    const json::Value v = With(c.member);
    const json::Object& o = v.as_object();
    EXPECT_EQ(Show(read_json_optional_timestamp(o, "v")), c.optional) << c.member;
    EXPECT_EQ(Show(read_json_required_timestamp_strict(o, "v")), c.strict) << c.member;
    EXPECT_EQ(Show(read_json_optional_timestamp_loose(o, "v")), c.loose) << c.member;
    // Derived and not a column of its own, because this reader matches the optional one except
    // that an absence is an error.
    const std::string required = c.optional == "<none>" ? kBad : c.optional;
    EXPECT_EQ(Show(read_json_required_timestamp(o, "v")), required) << c.member;
  }

  const json::Value with_updated = parsed(R"({"updated_at":"2024-05-01T12:00:00+02:00"})");
  EXPECT_EQ(Show(read_json_updated_at(with_updated.as_object())), "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(Show(read_json_required_updated_at_loose(with_updated.as_object())),
            "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(Show(read_json_updated_at(parsed("{}").as_object())), kBad);
  // Loose concerns the accepted text, not presence: a null member is still an error.
  EXPECT_EQ(Show(read_json_required_updated_at_loose(parsed(R"({"updated_at":null})").as_object())), kBad);
}

// ---- masks

TEST(WireMasks, MaskContact) {
  // Leading white space is skipped, the first character is kept whole even when it takes several
  // bytes, and a fixed run of bullets follows, so the mask does not show the length. An "@"
  // anywhere adds the second part, even when it is itself the first character: "@x" gives
  // "@•••@•••". Blank input gives none, not a bare mask.
  for (const auto& [input, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {"  a.b@example", "a•••@•••"},
           {"0912", "0•••"},
           {"x@", "x•••@•••"},
           {"@x", "@•••@•••"},
           {"éric@site", "é•••@•••"},
           {"\xE3\x80\x80\xC2\xA0z", "z•••"},  // U+3000 and U+00A0 are white space
           {"   ", "<none>"},
           {"\t\n", "<none>"},
           {"", "<none>"},
           {std::nullopt, "<none>"}}) {
    // The view points into the table's own string, which outlives the call.
    EXPECT_EQ(Show(mask_contact(input ? std::optional<std::string_view>(*input) : std::nullopt)), expected)
        << input.value_or("<nullopt>");
  }
}

// ---- JSON size checks

TEST(WireJsonSize, CountMatchesTheCanonicalWriter) {
  // Mixes nested and empty containers, numbers, literals and characters that may need escaping, so
  // a counter that missed one kind of output would differ from the length the writer really
  // produces.
  const json::Value value = parsed(
      R"({"b":[1,-2.50e3,true,false,null],"a":"q\"\\\b\t\n\f\r\u0001\u001f\u007fé","c":{"z":{},"y":[]}})");
  RecordLimitCounter sink(kRecordCap16MiB);
  ASSERT_TRUE(write_json_capped(value, sink));
  EXPECT_EQ(sink.written(), json::write_canonical(value).size());
  RecordTooLargeCounter big;
  // The second route uses another sink type and must reach the same count.
  ASSERT_TRUE(write_json_capped_via_ref(value, big));
  EXPECT_EQ(big.written(), sink.written());
}

TEST(WireJsonSize, CapsAreInclusive) {
  // A JSON string of n bytes is written as n + 2.
  const json::Value at_1mib(std::string(kRecordCap1MiB - 2, 'a'));
  // One byte over: (cap - 1) + 2 quotes = cap + 1.
  const json::Value over_1mib(std::string(kRecordCap1MiB - 1, 'a'));
  EXPECT_EQ(Show(check_json_within_1mib(at_1mib)), "ok");
  EXPECT_EQ(Show(check_json_within_1mib(over_1mib)), "!sync_response_too_large");

  // An escaped character counts its escape: 65,535 control bytes make
  // 6 x 21,845 + 2 = 131,072 bytes.
  const json::Value escapes(std::string(21845, '\x01'));
  EXPECT_EQ(Show(check_json_within_128kib(escapes)), "ok");
  // The two brackets add 2 bytes to a text that just fits: 131,072 + 2 = 131,074. Containers count
  // towards the cap along with their contents.
  json::Array wrapped;
  wrapped.push_back(escapes);
  EXPECT_EQ(Show(check_json_within_128kib(json::Value(std::move(wrapped)))), "!sync_response_too_large");

  EXPECT_EQ(Show(check_json_within_16mib(json::Value(std::string(kRecordCap16MiB - 2, 'a')))), "ok");
  EXPECT_EQ(Show(check_json_within_16mib(json::Value(std::string(kRecordCap16MiB - 1, 'a')))),
            "!sync_response_too_large");
}

TEST(WireJsonSize, SinksStopAtTheCap) {
  // The first write fills the cap exactly, which is no overflow. The refused one adds nothing, so
  // the count stays at 10, and from then on the sink reports the overflow.
  RecordLimitCounter limit(10);
  EXPECT_TRUE(limit.write(10));
  EXPECT_FALSE(limit.overflowed());
  const auto refused = limit.write(1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "record limit");
  EXPECT_TRUE(limit.overflowed());
  EXPECT_EQ(limit.written(), 10u);
  // A write that would wrap the count saturates instead, and overflows.
  RecordLimitCounter wrap(std::numeric_limits<std::uint64_t>::max() - 1);
  // With a 64-bit size_t, 5 plus the largest value would wrap to 4, which is below the cap and
  // would be accepted. Saturating keeps the sum above the cap of 2^64 - 2.
  EXPECT_TRUE(wrap.write(5));
  EXPECT_FALSE(wrap.write(std::numeric_limits<std::size_t>::max()));

  // The cap belongs to the type and is inclusive, and the error text differs from that of the
  // other counter.
  RecordTooLargeCounter too_large;
  EXPECT_TRUE(too_large.write(RecordTooLargeCounter::kCap));
  const auto over = too_large.write(1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "record too large");
  EXPECT_TRUE(RecordTooLargeCounter{}.write(0));
}

// ---- digests

TEST(WireDigests, Sha256Helpers) {
  // The well-known SHA-256 value of "abc". Fixed text keeps the check independent of the code
  // under test, and the helpers for hex, strings and raw bytes are all held to values of this
  // kind.
  const std::string abc_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(Show(sha256_hex(crypto::as_bytes("abc"))), abc_hex);
  const auto digest = sha256_of_string("abc");
  ASSERT_TRUE(digest);
  EXPECT_EQ(hex_lower_32(*digest), abc_hex);
  // Empty input has a digest of its own and is not a failure.
  const auto bytes = sha256_of_bytes(crypto::as_bytes(""));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(hex_lower_32(*bytes), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// ---- names and scope checks

TEST(WireScopeChecks, StoreScope) {
  const std::string bad = "!sync_invalid_request";
  struct ScopeCase {
    std::string account;
    std::string shop;
    std::string expected;
  };
  // Both parts are opaque text here, so "shop-x" passes. The limits are 512 and 128 bytes,
  // inclusive, and white space at an edge fails, U+00A0 included. The strings with a NUL need an
  // explicit length, or they would end at it, and "4\0" "2" is split because \02 would be read as
  // one octal escape.
  for (const ScopeCase& c : std::vector<ScopeCase>{
           {"acct", "42", "ok"},
           {"acct", "shop-x", "ok"},
           {std::string(512, 'a'), std::string(128, '1'), "ok"},
           {std::string(513, 'a'), "42", bad},
           {"acct", std::string(129, '1'), bad},
           {"", "42", bad},
           {"acct", "", bad},
           {" acct", "42", bad},
           {"acct", "42\xC2\xA0", bad},
           {std::string("ac\0ct", 5), "42", bad},
           {"acct", std::string("4\0" "2", 3), bad}}) {
    EXPECT_EQ(Show(check_store_scope(c.account, c.shop)), c.expected) << c.account << "/" << c.shop;
  }

  struct ShopScopeCase {
    std::string account;
    std::string shop;
    std::string expected_shop;
    std::string expected;
  };
  // Here the shop must be a positive numeric id as well as equal to the expected text, so "0" and
  // "shop" fail against themselves. Equality is byte for byte: "+42" matches "+42" but not "42".
  // The literal "ac\x01" "ct" is split because the hex escape would otherwise take in the
  // following c.
  for (const ShopScopeCase& c : std::vector<ShopScopeCase>{
           {"acct", "42", "42", "ok"},
           {"acct", "+42", "42", bad},
           {"acct", "+42", "+42", "ok"},
           {"acct", "42", "43", bad},
           {"acct", "0", "0", bad},
           {"acct", "shop", "shop", bad},
           {"ac\x01" "ct", "42", "42", bad},
           {"acct ", "42", "42", bad},
           {std::string(513, 'a'), "42", "42", bad}}) {
    EXPECT_EQ(Show(check_store_scope_shop(c.account, c.shop, c.expected_shop)), c.expected)
        << c.account << "/" << c.shop << "/" << c.expected_shop;
  }
  EXPECT_TRUE(is_valid_resource_name("basket-items"));
  // One hyphen may join two words; two in a row are refused.
  EXPECT_FALSE(is_valid_resource_name("basket--items"));
}

}  // namespace
}  // namespace qv::sync
