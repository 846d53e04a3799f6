// The incentive value rules: the decimal rule against Python's decimal
// module and against the catalog's decimal (where the two must differ),
// counts, flags, texts, lines, documents and decimal maps, and the compact
// canonical writing against Python's json.dumps.

#include "domains/incentives/incentive_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "incentive_python.h"
#include "records/catalog_decimal.h"

namespace qv::incentives {
namespace {

using sync::SyncErrorCode;
constexpr auto kInvalid = SyncErrorCode::InvalidResponse;
constexpr auto kTooLarge = SyncErrorCode::ResponseTooLarge;

// A text that does not parse fails the test but still yields a default value, so the caller never
// dereferences an empty result.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

json::Object object(std::string_view text) { return parsed(text).as_object(); }

// What a rule answered, as one comparable text: the value, "<none>" or
// the error's number.
template <class T>
std::string outcome(const IncentiveResult<T>& result) {
  // The refusal is looked at first, since the branches below dereference the result.
  if (!result) return "error " + std::to_string(static_cast<int>(result.error()));
  if constexpr (std::is_same_v<T, OptText>) {
    return *result ? **result : "<none>";
  } else if constexpr (std::is_same_v<T, bool>) {
    return *result ? "true" : "false";
  } else {
    // The remaining result types must convert to std::string; another kind of type needs its own
    // branch above.
    return *result;
  }
}
// Must keep the same wording as the refusal branch of outcome(), or each expected error in the
// tables would stop matching.
std::string error(SyncErrorCode code) { return "error " + std::to_string(static_cast<int>(code)); }

// ---- The decimal rule --------------------------------------------------------------

TEST(IncentiveDecimal, AcceptedValuesMatchPythonDecimal) {
  // The last two texts are both 128 characters long, the longest input taken here; 129 digits are
  // refused in the next test. 1e255 covers the longest result: a 1 and 255 zeros make 256
  // characters, and 1e256 is already too large.
  const std::vector<std::string> texts = {
      "1.50", "007", "0.000", "1e3", "1.5e-3", ".5", "+.5", "+12", "10", "0.5", "120.00", "1E+2", "2.50e1",
      "0e9", "00.0100", "123456789012345678901234567890.5", "1e255", "1e-200", "9.99e-5", "5e0",
      std::string(128, '9'), "0." + std::string(126, '0'),
  };
  std::vector<std::string> ours;
  for (const std::string& text : texts) {
    const auto result = normalize_incentive_decimal(json::Value(text));
    // Stops the test at a refusal, because the next line dereferences the result.
    ASSERT_TRUE(result) << text;
    ours.push_back(*result);
  }
  // The same texts as JSON numbers where they are valid numbers.
  for (std::string_view number : {"2.0", "1E3", "0.0015", "3"}) {
    // A number value carries its text, so "1E3" reaches the rule with its exponent, just as a
    // string would.
    const auto value = json::Value::number(number);
    ASSERT_TRUE(value);
    const auto result = normalize_incentive_decimal(*value);
    ASSERT_TRUE(result) << number;
    EXPECT_EQ(*result, test::python_expected("decimal", test::json_text_list({std::string(number)})).at(0));
  }
  const auto expected = test::python_expected("decimal", test::json_text_list(texts));
  // The lists are paired by index, so a short answer from Python must stop the test before the
  // loop reads past its end.
  ASSERT_EQ(expected.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << texts[i];
}

TEST(IncentiveDecimal, RefusalsCarryTheirCodes) {
  struct Case {
    std::string text;
    SyncErrorCode code;
  };
  // Two kinds of refusal: a text that is not an allowed decimal is InvalidResponse, and a
  // well-formed one that would be too long when written out is ResponseTooLarge. So 1e300 is too
  // large, while 1e2147483648, one past the largest 32-bit exponent, is invalid. The no-break
  // space case is split into two literals because a hex escape takes in every hex digit that
  // follows, and the 5 would become part of it.
  const std::vector<Case> cases = {
      {"-1", kInvalid},
      {"-0", kInvalid},
      {"+-1", kInvalid},
      {"++1", kInvalid},
      {"5.", kInvalid},
      {".", kInvalid},
      {"", kInvalid},
      {" 5", kInvalid},
      {"5 ", kInvalid},
      {"\xC2\xA0" "5", kInvalid},  // no-break space is white space too
      {"1e2e3", kInvalid},
      {"1e", kInvalid},
      {"e5", kInvalid},
      {"1,5", kInvalid},
      {"1.2.3", kInvalid},
      {"0x10", kInvalid},
      {"1e2147483648", kInvalid},  // not a 32-bit exponent
      {std::string(129, '1'), kInvalid},
      {"1e300", kTooLarge},
      {"1e-257", kTooLarge},
      {"1e257", kTooLarge},
      // 0. and 255 zeros and one digit: 258 characters before any trailing
      // zero could go.
      {"1e-256", kTooLarge},
      {"1e256", kTooLarge},  // 256 zeros after the 1: 257 characters
  };
  for (const Case& c : cases) {
    const auto result = normalize_incentive_decimal(json::Value(c.text));
    EXPECT_EQ(outcome(result), error(c.code)) << c.text;
  }
  // The decimal rule itself has no defaults: true is not 1 and null is not 0. Reading null as "0"
  // is left to the count reader tested below.
  EXPECT_EQ(outcome(normalize_incentive_decimal(json::Value(true))), error(kInvalid));
  EXPECT_EQ(outcome(normalize_incentive_decimal(json::Value(nullptr))), error(kInvalid));
}

// The catalog's decimal serves the lottery editor; this rule stays stricter
// where the two are meant to part.
TEST(IncentiveDecimal, DiffersFromTheCatalogDecimalWhereIntended) {
  struct Case {
    std::string text;
    std::string incentive;  // outcome of this rule
    std::string catalog;    // outcome of the catalog's, negatives allowed
  };
  // 1e-253 written as 100e-255: "0.", 252 zeros and "100" make 257
  // characters before the trailing zeros go, 255 after.
  const std::string tiny = "100e-255";
  // The first four rows are where the rules part: this one refuses a minus sign even on zero, and
  // measures the length before trailing zeros are dropped. The last three show that they otherwise
  // write the same plain form.
  const std::vector<Case> cases = {
      {"-1", error(kInvalid), "-1"},
      {"-0", error(kInvalid), "0"},
      {"-2.50", error(kInvalid), "-2.5"},
      {tiny, error(kTooLarge), "0." + std::string(252, '0') + "1"},
      {"1.50", "1.5", "1.5"},
      {"1e3", "1000", "1000"},
      {"+.5", "0.5", "0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(outcome(normalize_incentive_decimal(json::Value(c.text))), c.incentive);
    EXPECT_EQ(outcome(sync::normalize_catalog_decimal(json::Value(c.text), true)), c.catalog);
  }
}

// ---- Counts, amounts and flags ---------------------------------------------------

TEST(IncentiveRules, CountsAmountsAndFlags) {
  const json::Object record = object(
      R"({"n":3.0,"f":3.5,"t":"2.50e1","neg":"-1","nul":null,"yes":"yes","on":true,"s":"12.5","amt":"12.50"})");
  struct Case {
    std::string_view label;
    std::string got;
    std::string want;
  };
  // A count is judged by its value, not its spelling: 3.0 gives 3 and "2.50e1" gives 25, while 3.5
  // keeps a fraction and is refused. Missing and null fields read as "0" for the plain readers and
  // as nothing for the optional one. A flag's default stands in only for a missing or null field;
  // "yes" or a number is refused whatever the default.
  const Case cases[] = {
      {"count of 3.0", outcome(read_incentive_count(record, "n")), "3"},
      {"count of 3.5", outcome(read_incentive_count(record, "f")), error(kInvalid)},
      {"count of 2.50e1", outcome(read_incentive_count(record, "t")), "25"},
      {"count of text 12.5", outcome(read_incentive_count(record, "s")), error(kInvalid)},
      {"count of -1", outcome(read_incentive_count(record, "neg")), error(kInvalid)},
      {"count absent", outcome(read_incentive_count(record, "missing")), "0"},
      {"count null", outcome(read_incentive_count(record, "nul")), "0"},
      {"amount 12.50", outcome(read_incentive_amount(record, "amt")), "12.5"},
      {"amount absent", outcome(read_incentive_amount(record, "missing")), "0"},
      {"optional count absent", outcome(read_incentive_optional_count(record, "nul")), "<none>"},
      {"optional count 3.5", outcome(read_incentive_optional_count(record, "f")), error(kInvalid)},
      {"flag true", outcome(read_incentive_flag(record, "on", false)), "true"},
      {"flag null default", outcome(read_incentive_flag(record, "nul", true)), "true"},
      {"flag absent default", outcome(read_incentive_flag(record, "missing", false)), "false"},
      {"flag yes", outcome(read_incentive_flag(record, "yes", true)), error(kInvalid)},
      {"flag number", outcome(read_incentive_flag(record, "n", true)), error(kInvalid)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

// ---- Texts and lines -----------------------------------------------------------

TEST(IncentiveRules, TextsAndLines) {
  json::Object record;
  record.set("exact", json::Value(std::string(8192, 'a')));
  record.set("over", json::Value(std::string(8193, 'a')));
  record.set("tab", json::Value("a\tb"));
  record.set("empty", json::Value(""));
  // The length is given because a string built from the bare literal would end at the NUL, leaving
  // just "a" and nothing to refuse.
  record.set("nul", json::Value(std::string("a\0b", 3)));
  record.set("del", json::Value("a\x7F"));
  // In UTF-8 this control character takes two bytes, neither of them below 0x20 or equal to 0x7F,
  // so a check of single bytes for the ASCII controls would let it through.
  record.set("c1", json::Value("a\xC2\x85"));  // U+0085
  record.set("number", json::Value(5));
  struct Case {
    std::string_view label;
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {"text at its cap", outcome(read_incentive_text(record, "exact", 8192)), std::string(8192, 'a')},
      {"text past its cap", outcome(read_incentive_text(record, "over", 8192)), error(kInvalid)},
      {"text with a TAB", outcome(read_incentive_text(record, "tab", 8192)), "a\tb"},
      {"empty text", outcome(read_incentive_text(record, "empty", 8192)), ""},
      {"text with NUL", outcome(read_incentive_text(record, "nul", 8192)), error(kInvalid)},
      {"text of a number", outcome(read_incentive_text(record, "number", 8192)), error(kInvalid)},
      {"line with a TAB", outcome(read_incentive_line(record, "tab", 1024)), error(kInvalid)},
      {"empty line", outcome(read_incentive_line(record, "empty", 1024)), error(kInvalid)},
      {"line with DEL", outcome(read_incentive_line(record, "del", 1024)), error(kInvalid)},
      {"line with U+0085", outcome(read_incentive_line(record, "c1", 1024)), error(kInvalid)},
      {"line absent", outcome(read_incentive_line(record, "missing", 1024)), "<none>"},
      {"required line absent", outcome(require_incentive_line(record, "missing", 32)), error(kInvalid)},
      {"required text empty", outcome(require_incentive_description(record, "empty", 65536)), ""},
      {"required text absent", outcome(require_incentive_description(record, "missing", 65536)),
       error(kInvalid)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.label;
}

// ---- Documents and decimal maps ---------------------------------------------------

TEST(IncentiveRules, DocumentShapesAndCaps) {
  const json::Object record = object(R"({"obj":{"b":1,"a":{"d":[1,{"z":0,"y":1.0}],"c":null}},"arr":[],"num":1})");
  using S = DocumentShape;
  // Keys are sorted at every depth, including objects inside arrays, while array elements keep
  // their order and 1.0 keeps its wire text.
  EXPECT_EQ(outcome(read_incentive_document(record, "obj", S::Object, kDocumentCap)),
            R"({"a":{"c":null,"d":[1,{"y":1.0,"z":0}]},"b":1})");
  EXPECT_EQ(outcome(read_incentive_document(record, "arr", S::Object, kDocumentCap)), error(kInvalid));
  EXPECT_EQ(outcome(read_incentive_document(record, "obj", S::Array, kDocumentCap)), error(kInvalid));
  EXPECT_EQ(outcome(read_incentive_document(record, "arr", S::ArrayOrObject, kDocumentCap)), "[]");
  // Only the first character is compared, as the full text is checked above; a refusal would begin
  // with 'e'.
  EXPECT_EQ(outcome(read_incentive_document(record, "obj", S::ArrayOrObject, kDocumentCap)).front(), '{');
  EXPECT_EQ(outcome(read_incentive_document(record, "num", S::ArrayOrObject, kDocumentCap)), error(kInvalid));
  EXPECT_EQ(outcome(read_incentive_document(record, "missing", S::Object, kDocumentCap)), "<none>");

  // {"a":"x...x"} of exactly 1 MiB, then one byte more.
  const std::size_t overhead = std::string_view(R"({"a":""})").size();
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    json::Object inner;
    // The wrapping {"a":""} takes 8 bytes, so cap - 8 letters give a document of exactly the cap,
    // and one more letter goes past it.
    inner.set("a", json::Value(std::string(kSensitiveDocumentCap - overhead + extra, 'x')));
    json::Object holder;
    holder.set("note", json::Value(std::move(inner)));
    const auto result = read_incentive_document(holder, "note", S::Object, kSensitiveDocumentCap);
    if (extra == 0) {
      // Both layers are checked, since the size below is read through the result and the optional
      // inside it.
      ASSERT_TRUE(result && *result);
      EXPECT_EQ((*result)->size(), kSensitiveDocumentCap);
    } else {
      // A document past its cap is ResponseTooLarge, unlike a text past its cap, which is
      // InvalidResponse.
      EXPECT_EQ(outcome(result), error(kTooLarge));
    }
  }
}

TEST(IncentiveRules, DecimalMaps) {
  struct Case {
    std::string_view wire;
    std::string want;
  };
  // Values come out as quoted decimals whether they came as numbers or as texts, so 2.50 becomes
  // "2.5", and the names are sorted. An empty map stays {} and is not the same as null, which
  // gives no map. A bad name is invalid, while a bad value keeps the decimal rule's own code: "-1"
  // is invalid, "1e300" too large.
  const Case cases[] = {
      {R"({"m":{"b":2.50,"a":"1"}})", R"({"a":"1","b":"2.5"})"},
      {R"({"m":{}})", "{}"},
      {R"({"m":null})", "<none>"},
      {R"({"m":[1]})", error(kInvalid)},
      {R"({"m":{"":1}})", error(kInvalid)},
      {R"({"m":{"a\tb":1}})", error(kInvalid)},
      {R"({"m":{"a":"-1"}})", error(kInvalid)},
      {R"({"m":{"a":"1e300"}})", error(kTooLarge)},
      {R"({"m":{"a":true}})", error(kInvalid)},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(read_incentive_decimal_map(object(c.wire), "m")), c.want) << c.wire;
  json::Object names;
  names.set(std::string(128, 'n'), json::Value(1));
  // With this name in it the whole map is refused; the answer is an error, not the map with one
  // entry fewer.
  names.set(std::string(129, 'n'), json::Value(1));
  json::Object holder;
  holder.set("m", json::Value(std::move(names)));
  EXPECT_EQ(outcome(read_incentive_decimal_map(holder, "m")), error(kInvalid));
}

// ---- Canonical writing ---------------------------------------------------------------

TEST(IncentiveCanonicalJson, MatchesPythonJsonDumps) {
  const std::vector<std::string> texts = {
      R"({"b":1,"a":[true,false,null],"ab":"x","A":{"z":{"y":"q"},"é":1}})",
      R"(["quote \" backslash \\ slash / tab \t nl \n cr \r ff \f bs \b ctl \u0001 \u001f del \u007f"])",
      R"({"emoji":"\ud83d\ude00 ü 中","key with space":-12,"n":1.5})",
      R"({"aa":1,"a":2,"a\u0000":3,"":4})",
      R"([[],{},[{}],"",0])",
  };
  std::vector<std::string> ours;
  // Two steps: the copy puts the keys in order and the writer turns it into text. The writer is
  // also called without the copy at the end of this test, where only the spelling of numbers
  // matters.
  for (const std::string& text : texts) ours.push_back(write_compact_json(canonical_json_copy(parsed(text))));
  const auto expected = test::python_expected("canonical", test::json_text_list(texts));
  ASSERT_EQ(expected.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(ours[i], expected[i]) << texts[i];
  // Numbers keep their text: Python would write 1.0 as 1.0 too, but 1E3 as
  // 1000.0; the rule keeps what the wire said.
  EXPECT_EQ(write_compact_json(parsed(R"({"a":1.0,"b":1E3})")), R"({"a":1.0,"b":1E3})");
}

}  // namespace
}  // namespace qv::incentives
