// The logistics decimal normalizer over its table of inputs (each given as
// a JSON string and, where it is also a JSON number, as a number), the
// kinds of value it refuses, and the canonical copy's member order.

#include "domains/logistics/canonical_json.h"
#include "domains/logistics/logistics_decimal.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/json_reading.h"

namespace qv::logistics {
namespace {

struct DecimalCase {
  std::string input;
  // An empty optional is different from an empty string: no row expects "" as a result, and the
  // input "" is itself refused.
  std::optional<std::string> result;  // none: refused
};

// Zero loses its sign, so "-0" gives "0" while "-1" is refused. Exponents are accepted up to 128
// and refused at 129 in either direction. The row with 63 zeros and "1e-128" would need 64 + 128 =
// 192 decimals, 194 bytes with its "0.".
std::vector<DecimalCase> decimal_cases() {
  // 63 nines and a 7 make 64 digits, one fewer than the refused row of 65 ones. With "e128" they
  // expand to 64 + 128 = 192 bytes, exactly the length limit checked below.
  const std::string digits64 = std::string(63, '9') + "7";
  return {
      {"12.500", "12.5"},
      {"0.050", "0.05"},
      {"007", "7"},
      {"100", "100"},
      {"1e3", "1000"},
      {"1.0e2", "100"},
      {"1.5E-2", "0.015"},
      {"1234e-2", "12.34"},
      {".5", "0.5"},
      {"5.", "5"},
      {"+7", "7"},
      {"-0", "0"},
      {"-0.000e5", "0"},
      {"0.000", "0"},
      {"1.50", "1.5"},
      {"120e-1", "12"},
      {"-1", std::nullopt},
      {"-0.5", std::nullopt},
      {"1 000", std::nullopt},
      {" 1", std::nullopt},
      {"1\t", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1e2e3", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"1e", std::nullopt},
      {"1e123456", std::nullopt},
      {"1e129", std::nullopt},
      {"1e-129", std::nullopt},
      {"1x", std::nullopt},
      {"0x10", std::nullopt},
      {"NaN", std::nullopt},
      {std::string(65, '1'), std::nullopt},
      {digits64 + "e128", digits64 + std::string(128, '0')},
      {"0." + std::string(63, '0') + "1e-128", std::nullopt},
      // Past 128 bytes a text is refused before its value is looked at.
      {std::string(128, '0') + "1", std::nullopt},
  };
}

TEST(LogisticsDecimal, TableOfInputs) {
  for (const DecimalCase& c : decimal_cases()) {
    SCOPED_TRACE("input=" + c.input);
    const json::Value as_string(c.input);
    const auto from_string = normalize_logistics_decimal(&as_string);
    if (c.result) {
      // ASSERT leaves the test here, so a refused input is never dereferenced; the remaining rows
      // are then not run.
      ASSERT_TRUE(from_string);
      EXPECT_EQ(*from_string, *c.result);
      EXPECT_LE(from_string->size(), 192u);
    } else {
      ASSERT_FALSE(from_string);
      EXPECT_EQ(from_string.error(), sync::SyncErrorCode::InvalidResponse);
    }
    // Spellings such as "007", ".5" and "+7" are no JSON numbers and are tested as strings only.
    if (const auto as_number = json::Value::number(c.input)) {
      const auto from_number = normalize_logistics_decimal(&*as_number);
      EXPECT_EQ(from_number.has_value(), from_string.has_value());
      // Both forms may rightly be refused, as for "-1", so the texts are compared only when both
      // exist.
      if (from_number && from_string) EXPECT_EQ(*from_number, *from_string);
    }
  }
}

TEST(LogisticsDecimal, OnlyNumbersAndStringsAreRead) {
  EXPECT_FALSE(normalize_logistics_decimal(nullptr));
  // The last entry shows that a string inside an array is not unwrapped.
  for (const char* text : {"null", "true", "[]", "{}", R"(["1"])"}) {
    SCOPED_TRACE(text);
    const json::Value value = test::parsed(text);
    EXPECT_EQ(normalize_logistics_decimal(&value).error(), sync::SyncErrorCode::InvalidResponse);
  }
}

TEST(CanonicalJsonCopy, MembersInByteOrderArraysKeptNumbersAsReceived) {
  const json::Value source = test::parsed(R"({"b":1,"a":[{"z":1.50,"y":1E5}],"B":{"d":null,"c":"x"}})");
  const json::Value copy = canonical_json_copy(source);
  EXPECT_EQ(copy, source);
  // Byte order puts "B" (0x42) before "a" (0x61), at every depth. 1.50 and 1E5 keep their
  // spelling, where the decimal normalizer would shorten or expand them.
  EXPECT_EQ(json::write_canonical(copy), R"({"B":{"c":"x","d":null},"a":[{"y":1E5,"z":1.50}],"b":1})");

  // Reading the names from the copy itself checks its order without relying on the writer.
  std::vector<std::string> names;
  for (const auto& [name, value] : copy.as_object()) names.emplace_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));

  // The elements stay 3, object, 1; only the members inside the object move.
  const json::Value array = test::parsed(R"([3,{"b":2,"a":1},1])");
  EXPECT_EQ(json::write_canonical(canonical_json_copy(array)), R"([3,{"a":1,"b":2},1])");
  EXPECT_EQ(json::write_canonical(canonical_json_copy(json::Value("é"))), R"("é")");
}

}  // namespace
}  // namespace qv::logistics
