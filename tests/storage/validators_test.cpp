/*
 * Checks text validators and parsers at the edges of what they accept: decimals, positive ids,
 * identifiers, display names, resource names, timestamps, date bounds and the sync cursor. Most
 * tests walk a local table that pairs an input with its expected outcome and put the input in the
 * failure message, so a new rule usually means a new row. Length and range limits appear as
 * neighbouring rows, the last accepted value beside the first refused one. Where a function
 * reports an error code, the code is checked too, because it separates bad requests, bad responses
 * and bad stored data. The tests share no mutable state and can run in any order.
 */
#include "storage/validators.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace qv::storage {
namespace {

using Code = SyncErrorCode;

// Turns an instant into text that can be compared with a table row. If formatting fails, the
// placeholder matches no expected time, so the case fails with a readable mismatch instead of
// dereferencing an empty result.
std::string utc_text(time::Instant instant) {
  auto text = time::format_utc_millis(instant);
  return text ? *text : "<unformattable>";
}

// Each value has one accepted spelling: no sign, no spare leading zero, no trailing zero in the
// fraction and no exponent. So 1.50 and 0.0 are refused although they are numbers. The limit of
// 192 bytes covers the whole text, dot included: "1." plus 190 digits is 192 and passes, one digit
// more fails.
TEST(ValidateDecimalText, CanonicalFormsOnly) {
  struct Case {
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {"0", true},
      {"0.5", true},
      {"12.25", true},
      {"100", true},
      {"0.05", true},
      {std::string(192, '9'), true},
      {"", false},
      {"+1", false},
      {"-1", false},
      {"01", false},
      {"00", false},
      {"00.5", false},
      {"1.", false},
      {".5", false},
      {".", false},
      {"1.50", false},
      {"0.0", false},
      {"1.2.3", false},
      {"1,5", false},
      {" 1", false},
      {"1 ", false},
      {"1e5", false},
      {"1.5e", false},
      {"\uFF11", false},  // fullwidth digit
      {std::string(193, '9'), false},
      {"1." + std::string(190, '5'), true},  // 192 bytes
      {"1." + std::string(191, '5'), false},  // 193 bytes
  };
  for (const auto& c : cases) {
    const auto result = validate_decimal_text(c.input);
    // PrintToString escapes unprintable bytes, which keeps the failure message readable for inputs
    // that are not plain ASCII.
    EXPECT_EQ(result.has_value(), c.ok) << testing::PrintToString(c.input);
    if (!result) {
      EXPECT_EQ(result.error(), Code::InvalidResponse);
    }
  }
}

// An absent fraction is fine, but a present and empty one is not. Only a trailing zero is
// redundant: "05" passes because its zero carries place value, while "50" means the same as "5".
TEST(IsNoncanonicalFraction, Rules) {
  EXPECT_FALSE(is_noncanonical_fraction(std::nullopt));
  EXPECT_FALSE(is_noncanonical_fraction("5"));
  EXPECT_FALSE(is_noncanonical_fraction("05"));
  EXPECT_TRUE(is_noncanonical_fraction(""));
  EXPECT_TRUE(is_noncanonical_fraction("50"));
  EXPECT_TRUE(is_noncanonical_fraction("0"));
  EXPECT_TRUE(is_noncanonical_fraction("5a"));
}

// The largest accepted id is 2^64 - 1, which has 20 digits. The row of twenty nines has the same
// length, so a digit count alone could not refuse it; the overflow itself must be detected.
TEST(ParsePositiveId, UnsignedBounds) {
  struct Case {
    std::string_view input;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"1", 1},
      {"18446744073709551615", 18'446'744'073'709'551'615ULL},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"100000000000000000000", std::nullopt},  // 21 digits
      {"0", std::nullopt},
      {"007", std::nullopt},
      {"", std::nullopt},
      {" 42", std::nullopt},
      {"42 ", std::nullopt},
      {"+42", std::nullopt},
      {"-42", std::nullopt},
      {"4 2", std::nullopt},
      {"42x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_positive_id(c.input), c.value) << c.input;
}

// The limit here is 2^63 - 1. The next value, 9223372036854775808, still fits an unsigned 64-bit
// integer, so parsing as unsigned and casting would let it through as a negative id.
TEST(ParsePositiveId, SignedBounds) {
  struct Case {
    std::string_view input;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"1", 1},
      {"9223372036854775807", 9'223'372'036'854'775'807LL},
      {"9223372036854775808", std::nullopt},
      {"10000000000000000000", std::nullopt},  // 20 digits
      {"0", std::nullopt},
      {"007", std::nullopt},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_positive_id_i64(c.input), c.value) << c.input;
}

// More lenient than parse_positive_id, which refuses "+42" and "007". One plus sign and any
// leading zeros are dropped before the range counts, so the 23-character row with three zeros in
// front of 2^64 - 1 is accepted. "+000" has no positive value left and yields nothing.
TEST(CanonicalPositiveIdText, SignAndLeadingZerosAreDropped) {
  struct Case {
    std::string_view input;
    std::optional<std::string_view> canonical;
  };
  const Case cases[] = {
      {"42", "42"},
      {"+007", "7"},
      {"00018446744073709551615", "18446744073709551615"},
      {"18446744073709551616", std::nullopt},
      {"0", std::nullopt},
      {"+000", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"++1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1x", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(canonical_positive_id_text(c.input), c.canonical) << c.input;
  }
}

// Blanks are allowed inside but not at either end, and that includes Unicode blanks such as U+3000
// and U+00A0. Control characters are refused at any position, including U+0085, which takes two
// bytes in UTF-8. The bytes C0 AF are not valid UTF-8, so they fail as well.
TEST(IsValidIdentifierText, Rules) {
  struct Case {
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {"review-source-7", true},
      {"inner blank", true},
      {"\u00E9l\u00E8ve", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {" lead", false},
      {"trail ", false},
      {"\u3000wide", false},
      {"nbsp\u00A0", false},
      {"tab\tinside", false},
      {"c1\u0085inside", false},
      {"del\x7F", false},
      {"bad\xC0\xAF", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_identifier_text(c.input), c.ok) << testing::PrintToString(c.input);
  }
}

TEST(IsValidOptionalDisplayText, Rules) {
  std::string hundred_kanji;
  for (int i = 0; i < 100; ++i) hundred_kanji += "\u540D";
  // Confirms that each character takes three bytes. The rows below depend on it: 300 bytes pass
  // and one more character fails, which shows the limit of 100 counts characters and not bytes.
  ASSERT_EQ(hundred_kanji.size(), 300u);

  // A missing name is valid, whereas an empty one is refused in the table below.
  EXPECT_TRUE(is_valid_optional_display_text(std::nullopt));
  struct Case {
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {"Jane", true},
      {"Jane Q. Example", true},
      {"J", true},
      {hundred_kanji, true},
      {hundred_kanji + "\u540D", false},
      {std::string(100, 'a'), true},
      {std::string(101, 'a'), false},
      {"", false},
      {" Jane", false},
      {"Jane ", false},
      {"Jane\u3000", false},
      {"\u2003Jane", false},
      {"Ja\nne", false},
      {"Ja\u0085ne", false},
      {"Jane\xE5", false},  // cut-off character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_optional_display_text(c.input), c.ok) << testing::PrintToString(c.input);
  }
}

// Names are lowercase ASCII letters, digits and single inner hyphens, up to 64 characters. The
// reserved word is matched as a whole, so "resources-x" stays valid.
TEST(ValidateResourceName, Rules) {
  struct Case {
    std::string input;
    bool ok;
  };
  const Case cases[] = {
      {"product-variants", true},
      {"products", true},
      {"a", true},
      {"7", true},
      {"shop-loggings-2", true},
      {std::string(64, 'a'), true},
      {std::string(65, 'a'), false},
      {"resources", false},
      {"Resources", false},
      {"resources-x", true},
      {"Products", false},
      {"product--variants", false},
      {"-products", false},
      {"products-", false},
      {"-", false},
      {"", false},
      {"product_variants", false},
      {"product variants", false},
      {"produ\u00E7ts", false},
      {"products/1", false},
  };
  for (const auto& c : cases) {
    const auto result = validate_resource_name(c.input);
    EXPECT_EQ(result.has_value(), c.ok) << c.input;
    if (!result) {
      EXPECT_EQ(result.error(), Code::InvalidRequest);
    }
    // The word "resources" is the only name the plain rule lets through.
    EXPECT_EQ(is_valid_resource_name(c.input), c.ok || c.input == "resources") << c.input;
  }
}

// The form with T needs seconds and an offset or Z. The form with a blank may omit the offset,
// which then means UTC, and it alone tolerates a leading blank. Offsets are subtracted:
// 10:00:00-05:30 becomes 15:30 UTC. A seconds value of 60 is refused.
TEST(ParseRemoteTimestamp, BothFormsAndNothingElse) {
  struct Case {
    std::string_view input;
    std::optional<std::string_view> utc;
    // Compared separately because the formatted text stops at milliseconds and cannot show finer
    // digits.
    std::uint32_t nanos = 0;
  };
  const Case cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00.000Z"},
      {"2024-05-01T10:00:00.250Z", "2024-05-01T10:00:00.250Z", 250'000'000},
      {"2024-05-01 10:00:00-05:30", "2024-05-01T15:30:00.000Z"},
      {"2024-05-01 10:00:00.5", "2024-05-01T10:00:00.500Z", 500'000'000},
      {"2024-05-01 10:00:00", "2024-05-01T10:00:00.000Z"},
      {" 2024-05-01 10:00:00", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01", std::nullopt},
      {"2024-05-01T10:00", std::nullopt},
      {"2024-05-01 10:00", std::nullopt},
      {"2024-05-01T10:00:00", std::nullopt},
      {"2024-05-01 10:00:00 ", std::nullopt},
      {" 2024-05-01T10:00:00Z", std::nullopt},
      {"1714557600", std::nullopt},
      {"Wed, 01 May 2024 10:00:00 GMT", std::nullopt},
      {"2024-05-01T23:59:60Z", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_remote_timestamp(c.input);
    if (!c.utc) {
      EXPECT_EQ(parsed, std::nullopt) << testing::PrintToString(c.input);
      continue;
    }
    // ASSERT leaves the test at once, so the dereferences below never touch an empty result.
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(utc_text(*parsed), *c.utc) << c.input;
    EXPECT_EQ(parsed->nanos, c.nanos) << c.input;
  }
}

// Also accepts a bare date, read as midnight UTC. Leading white space is skipped but trailing
// white space is refused. The 64-byte limit applies before skipping: 54 blanks plus a 10-byte date
// fit, 55 do not. Fraction digits beyond the millisecond do not round the formatted time, and 30
// February is an error rather than a day in March.
TEST(ParseDateRangeBound, Rules) {
  struct Case {
    std::string input;
    std::optional<std::string_view> utc;
  };
  const Case cases[] = {
      {"2024-05-01", "2024-05-01T00:00:00.000Z"},
      {" 2024-05-01", "2024-05-01T00:00:00.000Z"},
      {"\u30002024-05-01", "2024-05-01T00:00:00.000Z"},  // white space, not a control
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00.000Z"},
      {"2024-05-01 10:00:00.5", "2024-05-01T10:00:00.500Z"},
      {"2024-05-01 ", std::nullopt},
      {"\t2024-05-01", std::nullopt},  // a tab is a control character
      {"2024-05-01\n", std::nullopt},
      {"today", std::nullopt},
      {"", std::nullopt},
      {"2024-02-30", std::nullopt},
      {"2024-05-01T10:00:00." + std::string(44, '1') + "Z", std::nullopt},  // 65 bytes
      {"2024-05-01T10:00:00." + std::string(43, '1') + "Z", "2024-05-01T10:00:00.111Z"},  // 64 bytes
      {std::string(54, ' ') + "2024-05-01", "2024-05-01T00:00:00.000Z"},  // 64 bytes
      {std::string(55, ' ') + "2024-05-01", std::nullopt},                // 65 bytes
  };
  for (const auto& c : cases) {
    const auto bound = parse_date_range_bound(c.input);
    if (!c.utc) {
      ASSERT_FALSE(bound) << testing::PrintToString(c.input);
      EXPECT_EQ(bound.error(), Code::InvalidRequest);
      continue;
    }
    ASSERT_TRUE(bound) << testing::PrintToString(c.input);
    EXPECT_EQ(utc_text(*bound), *c.utc) << testing::PrintToString(c.input);
  }
}

// The candidate is the newest time minus one second, and the later of candidate and stored value
// wins, so the cursor never moves backwards. For example, 2024-03-01T00:00:00+01:00 is 23:00 UTC
// on 29 February, which gives 22:59:59 that day.
TEST(AdvanceCursorWatermark, Rules) {
  using Opt = std::optional<std::string_view>;
  struct Case {
    Opt stored;
    Opt newest;
    std::optional<std::string_view> result;  // nullopt: no cursor
  };
  const Case cases[] = {
      // The stored value wins over the candidate 09:59:59.
      {"2024-05-01T10:00:00.000Z", "2024-05-01T10:00:00Z", "2024-05-01T10:00:00.000Z"},
      {std::nullopt, "2024-05-01T12:00:00Z", "2024-05-01T11:59:59.000Z"},
      {"2024-05-01T10:00:00.000Z", "2024-05-01T12:00:00Z", "2024-05-01T11:59:59.000Z"},
      // Equal to the candidate: the candidate is written, normalised.
      {"2024-05-01T13:59:59+02:00", "2024-05-01T12:00:00Z", "2024-05-01T11:59:59.000Z"},
      // Stored later only by its fraction.
      {"2024-05-01T11:59:59.001Z", "2024-05-01T12:00:00Z", "2024-05-01T11:59:59.001Z"},
      // Milliseconds are cut, and the date rolls back across midnight.
      {std::nullopt, "2024-05-01T00:00:00.999999Z", "2024-04-30T23:59:59.999Z"},
      {std::nullopt, "2024-05-01 10:00:00.5", "2024-05-01T09:59:59.500Z"},
      {std::nullopt, "2024-03-01T00:00:00+01:00", "2024-02-29T22:59:59.000Z"},
      // Without a newest value the stored text comes back as it was.
      {"2024-05-01 10:00:00", std::nullopt, "2024-05-01 10:00:00"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto result = advance_cursor_watermark(c.stored, c.newest);
    // Two layers are checked: the outer result must be a success, while the optional inside it may
    // still be empty, meaning there is no cursor to write.
    ASSERT_TRUE(result) << c.stored.value_or("<none>") << " / " << c.newest.value_or("<none>");
    EXPECT_EQ(*result, c.result) << c.stored.value_or("<none>") << " / " << c.newest.value_or("<none>");
  }
}

// The code tells which input was at fault: Database for the stored cursor, InvalidResponse for the
// newest value. When both are unreadable, Database wins. The stored text is checked even when
// there is no newest value.
TEST(AdvanceCursorWatermark, Failures) {
  using Opt = std::optional<std::string_view>;
  struct Case {
    Opt stored;
    Opt newest;
    Code code;
  };
  // In the last row, 23:30 at offset -01:00 is 00:30 UTC on 1 January 10000, which no longer fits
  // a four-digit year.
  const Case cases[] = {
      {"not a time", std::nullopt, Code::Database},
      {"not a time", "2024-05-01T12:00:00Z", Code::Database},
      {"not a time", "garbage", Code::Database},
      {"", std::nullopt, Code::Database},
      {std::nullopt, "garbage", Code::InvalidResponse},
      {"2024-05-01T10:00:00.000Z", "2024-05-01", Code::InvalidResponse},
      // One second before the first instant of year 0000 cannot be written.
      {std::nullopt, "0000-01-01T00:00:00Z", Code::InvalidResponse},
      // A stored cursor that wins but lies past year 9999 cannot be rewritten.
      {"9999-12-31T23:30:00-01:00", "2024-05-01T12:00:00Z", Code::Database},
  };
  for (const auto& c : cases) {
    const auto result = advance_cursor_watermark(c.stored, c.newest);
    ASSERT_FALSE(result) << c.stored.value_or("<none>") << " / " << c.newest.value_or("<none>");
    EXPECT_EQ(result.error(), c.code) << c.stored.value_or("<none>") << " / " << c.newest.value_or("<none>");
  }
  // The first second of year 0000 still has a predecessor inside the range.
  EXPECT_EQ(advance_cursor_watermark(std::nullopt, "0000-01-01T00:00:01Z").value_or(std::nullopt),
            std::optional<std::string>{"0000-01-01T00:00:00.000Z"});
}

}  // namespace
}  // namespace qv::storage
