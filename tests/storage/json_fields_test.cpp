/*
 * Checks how readers of JSON fields turn one field into text, a flag, a count, an integer, a
 * structure or an id, and how each treats missing, null, mistyped and oversized input. Most tests
 * walk a table of JSON snippets: a snippet is wrapped as the value of key "k", parsed, passed to
 * the reader, and the result compared with the wanted one. Readers that can fail have their result
 * flattened to a string first, so one table column covers an error, an absent value and a found
 * value. Tests share only constants, so their order does not matter.
 */
#include "storage/json_fields.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/json_reading.h"

namespace qv::storage {
namespace {

// {"k": <value_json>}, or {} when value_json is empty.
json::Object record(const std::string& value_json) {
  // The snippet is spliced in unescaped, so it must be valid JSON by itself and strings bring
  // their own quotes. This also lets a number reach the parser as spelled, such as 12.50.
  const std::string text = value_json.empty() ? "{}" : "{\"k\": " + value_json + "}";
  return test::parsed_object(text);
}

// Nothing is escaped, so the argument must hold no quotes, backslashes or control characters.
std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// Any code other than the two named becomes a text that no table expects, so such a result fails
// its case.
std::string code_name(SyncErrorCode code) {
  switch (code) {
    case SyncErrorCode::InvalidResponse: return "InvalidResponse";
    case SyncErrorCode::ResponseTooLarge: return "ResponseTooLarge";
    default: return "unexpected code";
  }
}

// The quotes keep a field whose text is the word none apart from an absent one, and make kept
// blanks visible.
std::string show(const JsonText& r) {
  if (!r) return code_name(r.error());
  return *r ? "'" + **r + "'" : "none";
}

// Canonical form drops spacing and sorts keys, so {"z": 1, "a": [true]} is expected as
// {"a":[true],"z":1}.
std::string show(const std::expected<std::optional<json::Value>, SyncErrorCode>& r) {
  if (!r) return code_name(r.error());
  return *r ? json::write_canonical(**r) : "none";
}

// The wanted result is written as show() prints it: 'text' in single quotes, none, or the name of
// an error code.
struct TextCase {
  std::string value_json;  // empty: the key is missing
  std::string want;
};

const std::string k128(128, 'a');
const std::string k129(129, 'a');

TEST(JsonFields, ShortText) {
  const TextCase cases[] = {
      {"", "none"},
      {"null", "none"},
      {R"("")", "none"},
      {R"("  \t\n ")", "none"},
      {R"("\u00a0 abc def \u2003")", "'abc def'"},  // Unicode white space, inner kept
      {"42", "'42'"},
      {"12.50", "'12.50'"},
      {"1e3", "'1e3'"},
      {"true", "InvalidResponse"},
      {"[]", "InvalidResponse"},
      {"{}", "InvalidResponse"},
      {quoted(k128), "'" + k128 + "'"},
      {quoted("  " + k128 + " "), "'" + k128 + "'"},  // the limit counts after trimming
      {quoted(k129), "InvalidResponse"},
      {std::string(129, '9'), "InvalidResponse"},  // numbers too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(read_json_short_text(record(c.value_json), "k")), c.want) << c.value_json;
  }
  // Keys match exactly.
  EXPECT_EQ(show(read_json_short_text(record(R"("x")"), "K")), "none");
}

TEST(JsonFields, TextCapped) {
  // Here the cap counts bytes of untrimmed text: 16 pass and 17 give ResponseTooLarge, where the
  // short text reader reports InvalidResponse for excess length.
  constexpr std::size_t cap = 16;
  const TextCase cases[] = {
      {"", "none"},
      {"null", "none"},
      {R"("")", "none"},
      {R"("   ")", "'   '"},  // not trimmed, so blanks are text
      {R"("  padded  ")", "'  padded  '"},
      {quoted(std::string(16, 'x')), "'" + std::string(16, 'x') + "'"},
      {quoted(std::string(17, 'x')), "ResponseTooLarge"},
      {R"("ééééééééé")", "ResponseTooLarge"},  // 9 characters, 18 bytes
      {"12345678901234567890", "'12345678901234567890'"},  // no cap on numbers
      {"false", "InvalidResponse"},
      {"[\"x\"]", "InvalidResponse"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(read_json_text_capped(record(c.value_json), "k", cap)), c.want)
        << c.value_json;
  }
}

TEST(JsonFields, Text192) {
  // Trimming comes before the limit: a blank on both sides makes 194 bytes, yet the 192 left are
  // accepted. Numbers are exempt, as the 200 digits show.
  const std::string k192(192, 'b');
  const TextCase cases[] = {
      {"", "none"},
      {R"(" ")", "none"},
      {quoted(" " + k192 + " "), "'" + k192 + "'"},
      {quoted(std::string(193, 'b')), "ResponseTooLarge"},
      {quoted(" " + std::string(193, 'b')), "ResponseTooLarge"},
      {std::string(200, '7'), "'" + std::string(200, '7') + "'"},
      {"{}", "InvalidResponse"},
      {"true", "InvalidResponse"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(read_json_text_192(record(c.value_json), "k")), c.want) << c.value_json;
  }
}

TEST(JsonFields, Flag) {
  // The reader returns a plain bool, so a missing or mistyped field cannot be told from false.
  // Strings count only as exactly "true" or "1", while a number must be a nonzero integer that
  // fits in 64 signed bits, spelled without fraction or exponent.
  struct Case {
    std::string value_json;
    bool want;
  };
  const Case cases[] = {
      {"", false},
      {"null", false},
      {"true", true},
      {"false", false},
      {R"("true")", true},
      {R"("1")", true},
      {R"("TRUE")", false},
      {R"("True")", false},
      {R"("yes")", false},
      {R"("0")", false},
      {R"(" 1")", false},
      {R"("2")", false},
      {"1", true},
      {"2", true},
      {"-3", true},
      {"0", false},
      {"-0", false},
      {"0.5", false},
      {"1.0", false},
      {"1e3", false},
      {"9223372036854775807", true},
      {"9223372036854775808", false},  // does not fit
      {"[1]", false},
      {R"({"a": true})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_json_flag(record(c.value_json), "k"), c.want) << c.value_json;
  }
}

TEST(JsonFields, PlainCount) {
  struct Case {
    std::string value_json;  // empty: no value at all
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"", std::nullopt},        {"0", 0},
      {"7", 7},                  {"1000", 1000},
      {"1001", std::nullopt},    {"-1", std::nullopt},
      {"1.0", std::nullopt},     {"1e2", std::nullopt},
      {R"("5")", std::nullopt},  {"null", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  for (const Case& c : cases) {
    // Empty text would not parse, so the absent value is passed as a null pointer instead.
    if (c.value_json.empty()) {
      EXPECT_EQ(json_plain_count(nullptr, 1000), c.want);
      continue;
    }
    // The value is named because the call takes its address. The limit is inclusive: 1000 is
    // returned, 1001 yields nothing.
    const json::Value value = test::parsed(c.value_json);
    EXPECT_EQ(json_plain_count(&value, 1000), c.want) << c.value_json;
  }
}

TEST(JsonFields, NonNegativeInteger) {
  // Numbers too large are clamped to this maximum, but a string holding 9223372036854775808 gives
  // 0. Fractions of numbers are cut off, so 12.9 gives 12, while the string "12.5" gives 0.
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string value_json;
    std::int64_t want;
  };
  const Case cases[] = {
      {"", 0},
      {"null", 0},
      {"true", 0},
      {"[5]", 0},
      {R"({"k": 5})", 0},
      // strings
      {R"("12")", 12},
      {R"(" 12\u00a0")", 12},
      {R"("+12")", 12},
      {R"("007")", 7},
      {R"("-4")", 0},
      {R"("12.5")", 0},
      {R"("")", 0},
      {R"("+")", 0},
      {R"("+-1")", 0},
      {R"("1 2")", 0},
      {R"("abc")", 0},
      {R"("9223372036854775807")", max},
      {R"("9223372036854775808")", 0},  // does not fit: not a number at all
      // numbers
      {"12", 12},
      {"0", 0},
      {"-5", 0},
      {"12.9", 12},
      {"-12.9", 0},
      {"0.99", 0},
      {"1e3", 1000},
      {"1.5E1", 15},
      {"1e30", max},
      {"9223372036854775807", max},
      {"9223372036854775808", max},
      {"1e400", max},  // beyond a double, still above 2^63
      {"-1e400", 0},
      {"1e-400", 0},
      {"0.000000000000000000000000000000001e40", 10'000'000},
      // Out of a double's range without telling it by the exponent's sign.
      {"0." + std::string(400, '0') + "1", 0},
      {"1" + std::string(400, '0') + "e-5", max},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_json_non_negative_integer(record(c.value_json), "k"), c.want) << c.value_json;
  }
}

TEST(JsonFields, Structured) {
  // A string is accepted when its content parses to an object or array; other content counts as
  // none. A bare scalar is an error instead.
  const TextCase cases[] = {
      {"", "none"},
      {"null", "none"},
      {R"([1, {"b": 2}])", R"([1,{"b":2}])"},
      {R"({"z": 1, "a": [true]})", R"({"a":[true],"z":1})"},
      {R"("{\"a\": 1}")", R"({"a":1})"},
      {R"("[]")", "[]"},
      {R"("5")", "none"},
      {R"("\"x\"")", "none"},
      {R"("not json")", "none"},
      {R"("")", "none"},
      {"5", "InvalidResponse"},
      {"true", "InvalidResponse"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(show(read_json_structured(record(c.value_json), "k")), c.want) << c.value_json;
  }
}

TEST(JsonFields, StructuredSizeLimit) {
  // An array holding one string: its compact text is the string plus 4 bytes.
  auto with_array_of = [](std::size_t text_bytes) {
    return json::Object{{"k", json::Value(json::Array{json::Value(std::string(text_bytes, 'x'))})}};
  };
  // Two brackets and two quotes are the 4 extra bytes, so this text lands exactly on the limit and
  // the next one is a byte over. The check only shows that no error came back.
  EXPECT_TRUE(read_json_structured(with_array_of(kStructuredMaxBytes - 4), "k"));
  auto over = read_json_structured(with_array_of(kStructuredMaxBytes - 3), "k");
  // Must stop the test here, since reading error() from a result that holds a value is undefined.
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), SyncErrorCode::ResponseTooLarge);

  // A string is measured before it is parsed, so even text that is no JSON
  // fails once it is too long.
  auto string_of = [](std::size_t bytes) {
    return json::Object{{"k", json::Value(std::string(bytes, ' '))}};
  };
  // Blanks alone are not JSON, so at the limit the result is none; one more blank turns it into an
  // error.
  EXPECT_EQ(show(read_json_structured(string_of(kStructuredMaxBytes), "k")), "none");
  EXPECT_EQ(show(read_json_structured(string_of(kStructuredMaxBytes + 1), "k")),
            "ResponseTooLarge");
}

TEST(JsonFields, PositiveIdText) {
  // This reader takes the value itself, so no record is built around the snippet.
  struct Case {
    std::string json_text;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"42", "42"},
      {R"("42")", "42"},
      {R"("18446744073709551615")", "18446744073709551615"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", std::nullopt},
      {R"("99999999999999999999")", std::nullopt},  // 20 digits, above the maximum
      {R"("123456789012345678901")", std::nullopt},  // 21 digits
      {R"("042")", std::nullopt},
      {R"("0")", std::nullopt},
      {"0", std::nullopt},
      {R"("4.0")", std::nullopt},
      {"4.0", std::nullopt},
      {"1e3", std::nullopt},
      {"-1", std::nullopt},
      {R"("+42")", std::nullopt},
      {R"(" 42")", std::nullopt},
      {R"("42 ")", std::nullopt},
      {R"("")", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[42]", std::nullopt},
  };
  // Accepted ids are plain digits from 1 to 18446744073709551615, with no sign, blanks or leading
  // zero. Length alone cannot decide: that maximum and the rejected 99999999999999999999 both have
  // 20 digits.
  for (const auto& c : cases) {
    EXPECT_EQ(json_positive_id_text(test::parsed(c.json_text)), c.want) << c.json_text;
  }
}

}  // namespace
}  // namespace qv::storage
