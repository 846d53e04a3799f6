/*
 * Exercises conversion between civil dates, text and instants, where an instant is whole seconds
 * from 1970 in UTC plus nanoseconds that count forward even before the epoch. The parser tests
 * turn their results back into text through format_utc_millis, so a fault in the formatter shows
 * up in them as well. Since that text stops at milliseconds, the tests for forms with a time of
 * day compare the nanoseconds separately. Input that is malformed or out of range is expected to
 * give nullopt, not a corrected value.
 */
#include "core/time.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace qv::time {
namespace {

// This and kYear9999End are the first and last whole seconds that format_utc_millis accepts. The
// value is an exact multiple of a day, -719,528 * 86,400, which lets the day test divide it
// without a remainder.
constexpr std::int64_t kYear0Start = -62'167'219'200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kYear9999End = 253'402'300'799;  // 9999-12-31T23:59:59Z

// Keeps two failures apart in test output: no instant at all, and an instant that the formatter
// refuses.
std::string utc_text(std::optional<Instant> instant) {
  if (!instant) return "<none>";
  auto text = format_utc_millis(*instant);
  return text ? *text : "<unformattable>";
}

TEST(TimeCivil, DaysFromCivil) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
  EXPECT_EQ(days_from_civil(0, 1, 1), kYear0Start / 86'400);
  // 2024 is a plain leap year and 2000 a century divisible by 400. The table below holds the
  // opposite cases, 2023 and 1900, whose 29 February does not exist.
  EXPECT_EQ(days_from_civil(2024, 2, 29), 19'782);
  EXPECT_EQ(days_from_civil(2000, 2, 29), 11'016);
  struct Civil {
    int year;
    unsigned month;
    unsigned day;
  };
  // A date that does not exist is refused instead of rolling into the next month. In the last
  // rows, 257 cut to 8 bits would be 1, and 65,536 + 2024 cut to 16 bits would be 2024.
  const Civil missing[] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 4, 31}, {2024, 0, 1}, {2024, 13, 1},
                           {2024, 1, 0}, {2024, 1, 32},
                           // Would wrap to a valid month, day or year if narrowed.
                           {2024, 257, 1}, {2024, 1, 257}, {65'536 + 2024, 1, 1}};
  for (const auto& c : missing) {
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), std::nullopt)
        << c.year << "-" << c.month << "-" << c.day;
  }
}

TEST(TimeFormat, FixedWidthMillisecondsCutNotRounded) {
  EXPECT_EQ(format_utc_millis({0, 0}), "1970-01-01T00:00:00.000Z");
  // Rounding 999,999,999 ns would carry into 08:00:01.000; cutting keeps the text within its own
  // second.
  EXPECT_EQ(format_utc_millis({1'714'550'400, 999'999'999}), "2024-05-01T08:00:00.999Z");
  EXPECT_EQ(format_utc_millis({1'714'550'400, 250'000'000}), "2024-05-01T08:00:00.250Z");
  // Before the epoch the day still starts at midnight.
  EXPECT_EQ(format_utc_millis({-1, 500'000'000}), "1969-12-31T23:59:59.500Z");
  // Exactly one day back is day -1 at second 0, so rounding down must not go a day further when
  // the division leaves no remainder.
  EXPECT_EQ(format_utc_millis({-86'400, 0}), "1969-12-31T00:00:00.000Z");
}

TEST(TimeFormat, CoversExactlyYears0000To9999) {
  EXPECT_EQ(format_utc_millis({kYear0Start, 0}), "0000-01-01T00:00:00.000Z");
  EXPECT_EQ(format_utc_millis({kYear9999End, 999'999'999}), "9999-12-31T23:59:59.999Z");
  // One nanosecond before year 0000 begins: nanoseconds add to the second, so -1 with 999,999,999
  // is the latest instant outside the range.
  EXPECT_EQ(format_utc_millis({kYear0Start - 1, 999'999'999}), std::nullopt);
  EXPECT_EQ(format_utc_millis({kYear9999End + 1, 0}), std::nullopt);
  EXPECT_EQ(format_utc_millis({std::numeric_limits<std::int64_t>::min(), 0}), std::nullopt);
  // Nanoseconds must stay below one billion; a full second is refused and not carried over into
  // the seconds.
  EXPECT_EQ(format_utc_millis({0, 1'000'000'000}), std::nullopt);
}

TEST(TimeFormat, TextOrderIsTimeOrder) {
  // {-1, 999'000'000} sorts between {-1, 0} and {0, 0} because the fraction moves forward in time.
  // Neighbouring rows differ by at least a millisecond, since two instants within the same
  // millisecond would format to equal text and fail the strict comparison.
  const Instant ordered[] = {{kYear0Start, 0}, {-1, 0}, {-1, 999'000'000}, {0, 0}, {0, 1'000'000},
                             {1'714'550'400, 0}, {kYear9999End, 999'000'000}};
  for (std::size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_LT(ordered[i - 1], ordered[i]);
    // Plain string comparison works because years have four digits and the other fields are
    // zero-padded to a fixed width.
    EXPECT_LT(*format_utc_millis(ordered[i - 1]), *format_utc_millis(ordered[i]));
  }
}

// Shared by the RFC 3339 and pattern tables.
struct ParseCase {
  std::string_view input;
  std::optional<std::string_view> utc;  // formatted result, nullopt when refused
  // Full precision of the parsed fraction, which `utc` shows only to the millisecond: ".000000001"
  // reads as .000 there but must give 1 here. Rows that leave it out expect zero.
  std::uint32_t nanos = 0;
};

TEST(TimeRfc3339, AcceptedForms) {
  // The offset is subtracted to reach UTC, so 10:00 at +02:00 is 08:00, and 23:00 on 31 December
  // at -23:59 becomes 22:59 on 1 January of the next year. Fraction digits after the ninth are
  // dropped, not rounded.
  const ParseCase cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00.000Z"},
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01t10:00:00z", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01 10:00:00Z", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01T10:00:00-00:00", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01T10:00:00.5-00:30", "2024-05-01T10:30:00.500Z", 500'000'000},
      {"2024-05-01T00:30:00+01:00", "2024-04-30T23:30:00.000Z"},
      {"2024-12-31T23:00:00-23:59", "2025-01-01T22:59:00.000Z"},
      {"2024-05-01T10:00:00.123456789Z", "2024-05-01T10:00:00.123Z", 123'456'789},
      {"2024-05-01T10:00:00.1234567899999Z", "2024-05-01T10:00:00.123Z", 123'456'789},
      {"2024-05-01T10:00:00.000000001Z", "2024-05-01T10:00:00.000Z", 1},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00.000Z"},
      {"2000-02-29T23:59:59Z", "2000-02-29T23:59:59.000Z"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00.000Z"},
      {"9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999Z", 999'999'999},
      {"1969-12-31T23:59:59.75Z", "1969-12-31T23:59:59.750Z", 750'000'000},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_rfc3339(c.input);
    // ASSERT leaves the test on failure, which matters because the lines below dereference
    // `parsed`.
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(utc_text(parsed), *c.utc) << c.input;
    EXPECT_EQ(parsed->nanos, c.nanos) << c.input;
  }
  // Compares the instant itself, so this check does not depend on the formatter.
  EXPECT_EQ(parse_rfc3339("2024-05-01T10:00:00+02:00"), (Instant{1'714'550'400, 0}));
}

// The whole string has to match: fields have a fixed width, the zone is required with a colon in a
// numeric offset, and offset hours and minutes stop at 23 and 59.
TEST(TimeRfc3339, RefusedForms) {
  for (std::string_view input : {
           "",
           "2024-05-01",                     // date alone
           "2024-05-01T10:00Z",              // no seconds
           "2024-05-01T10:00:00",            // no zone
           "2024-5-01T10:00:00Z",            // short field
           "24-05-01T10:00:00Z",
           "+2024-05-01T10:00:00Z",
           "12024-05-01T10:00:00Z",
           "2024-05-01T1:00:00Z",
           "2023-02-29T10:00:00Z",           // not a leap year
           "1900-02-29T10:00:00Z",
           "2024-04-31T10:00:00Z",
           "2024-13-01T10:00:00Z",
           "2024-00-01T10:00:00Z",
           "2024-05-00T10:00:00Z",
           "2024-05-01T24:00:00Z",
           "2024-05-01T10:60:00Z",
           "2024-05-01T23:59:60Z",           // leap second
           "2024-05-01T10:00:00+24:00",
           "2024-05-01T10:00:00+01:60",
           "2024-05-01T10:00:00+0100",
           "2024-05-01T10:00:00+01",
           "2024-05-01T10:00:00+1:00",
           "2024-05-01T10:00:00.Z",          // point without digits
           "2024-05-01T10:00:00,5Z",
           "2024-05-01T10:00:00ZZ",
           "2024-05-01T10:00:00UTC",
           "2024-05-01T10:00:00 Z",
           "2024-05-01T10:00:00Z ",          // no white space around it
           " 2024-05-01T10:00:00Z",
           "2024-05-01  10:00:00Z",
           "2024-05-01\t10:00:00Z",
           "2024-05-01_10:00:00Z",
           "2024-05-01T10:00:00\u00A0Z",
           "\uFF12024-05-01T10:00:00Z",      // fullwidth digit
       }) {
    EXPECT_EQ(parse_rfc3339(input), std::nullopt) << testing::PrintToString(input);
  }
}

TEST(TimePattern, DateTimeForm) {
  // The form carries no zone and its fields are read as UTC. A number may have fewer digits than
  // its field but not more, so "2024- 5- 1" passes and "2024-005-01" does not. The blank between
  // date and time may be any of several white space characters, U+3000 among them.
  const ParseCase cases[] = {
      {"2024-05-01 10:00:00", "2024-05-01T10:00:00.000Z"},
      {"2024-05-01 10:00:00.5", "2024-05-01T10:00:00.500Z", 500'000'000},
      {"2024-05-01 10:00:00.1234567891", "2024-05-01T10:00:00.123Z", 123'456'789},
      // White space before each number is skipped; numbers may be short.
      {" 2024-05-01 10:00:00", "2024-05-01T10:00:00.000Z"},
      {"2024- 5- 1   9: 0: 7", "2024-05-01T09:00:07.000Z"},
      {"2024-05-01\u300010:00:00", "2024-05-01T10:00:00.000Z"},
      {"0-1-1 0:0:0", "0000-01-01T00:00:00.000Z"},
      {"2024-05-01 10:00:00Z", std::nullopt},  // no zone in this form
      {"2024-05-01T10:00:00", std::nullopt},
      {"2024-05-0110:00:00", std::nullopt},  // the blank is required
      {"2024-05-01 10:00:00 ", std::nullopt},  // nothing after the last field
      {"2024-05-01 10:00:00.", std::nullopt},
      {"2024-05-01 10:00:00 .5", std::nullopt},
      {"2024-05-01 10:00", std::nullopt},
      {"2024-05-01", std::nullopt},
      {"2024 -05-01 10:00:00", std::nullopt},  // white space only before numbers
      {"20245-05-01 10:00:00", std::nullopt},
      {"2024-005-01 10:00:00", std::nullopt},
      {"2024-05-01 10:00:60", std::nullopt},
      {"2024-02-30 10:00:00", std::nullopt},
      {"2024-05-01 24:00:00", std::nullopt},
      {"-2024-05-01 10:00:00", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_pattern_datetime_utc(c.input);
    // Refusals are settled first, so the dereference of c.utc further down is reached only when
    // the row holds a text.
    if (!c.utc) {
      EXPECT_EQ(parsed, std::nullopt) << testing::PrintToString(c.input);
      continue;
    }
    ASSERT_TRUE(parsed) << testing::PrintToString(c.input);
    EXPECT_EQ(utc_text(parsed), *c.utc) << c.input;
    EXPECT_EQ(parsed->nanos, c.nanos) << c.input;
  }
}

// A date alone means midnight UTC. It follows the same rules for leading white space and short
// numbers as the longer form, and refuses a time of day after it.
TEST(TimePattern, DateForm) {
  const ParseCase cases[] = {
      {"2024-05-01", "2024-05-01T00:00:00.000Z"},
      {" 2024-05-01", "2024-05-01T00:00:00.000Z"},
      {"2024-5-1", "2024-05-01T00:00:00.000Z"},
      {"2024-02-29", "2024-02-29T00:00:00.000Z"},
      {"2024-05-01 ", std::nullopt},
      {"2024-05-01 00:00:00", std::nullopt},
      {"2023-02-29", std::nullopt},
      {"2024-05", std::nullopt},
      {"today", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_pattern_date_utc(c.input);
    EXPECT_EQ(parsed ? utc_text(parsed) : std::string("<none>"),
              c.utc ? std::string(*c.utc) : std::string("<none>"))
        << testing::PrintToString(c.input);
  }
}

TEST(TimeArithmetic, AddSecondsDetectsOverflow) {
  // Only the seconds move, 10 - 11 = -1; the 5 nanoseconds are carried over unchanged, also across
  // the epoch.
  EXPECT_EQ(add_seconds({10, 5}, -11), (Instant{-1, 5}));
  // The sum would leave the 64-bit range at either end, and the answer is nullopt instead of a
  // wrapped value.
  EXPECT_EQ(add_seconds({std::numeric_limits<std::int64_t>::max(), 0}, 1), std::nullopt);
  EXPECT_EQ(add_seconds({std::numeric_limits<std::int64_t>::min(), 0}, -1), std::nullopt);
}

TEST(TimeClock, FromSysFloorsBeforeTheEpoch) {
  using namespace std::chrono;
  // -1,500 ms has to become -2 s plus 500 ms; cutting toward zero would give -1 s and a negative
  // fraction, which an unsigned nanosecond count cannot hold. The cast converts to the clock's own
  // tick, whose length differs between platforms.
  const system_clock::time_point before{duration_cast<system_clock::duration>(milliseconds(-1'500))};
  EXPECT_EQ(from_sys(before), (Instant{-2, 500'000'000}));
  const system_clock::time_point after{duration_cast<system_clock::duration>(milliseconds(1'500))};
  EXPECT_EQ(from_sys(after), (Instant{1, 500'000'000}));
  const auto current = now();
  // The real clock can only be bounded. This limit falls in November 2023, so the test also fails
  // on a machine whose clock is set earlier than that.
  EXPECT_GT(current.seconds, 1'700'000'000);
  EXPECT_LT(current.nanos, 1'000'000'000u);
}

}  // namespace
}  // namespace qv::time
