/*
 * Pins down which HTTP statuses count as retryable, how a Retry-After header turns into a delay,
 * and how random bits turn into a backoff wait. The header tests walk tables that pair a raw
 * header with the expected delay, where nullopt means the header yields no usable delay. They
 * measure dates against a fixed instant built by `at` instead of the clock, so the differences
 * come out the same on each run.
 */
#include "core/retry_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace qv::retry {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Passed as the longest permitted wait: "100000" seconds is more than 86,400, so it comes back as
// one day.
constexpr seconds kDay{86'400};

// EXPECT_TRUE records a bad timestamp without stopping the test, so value_or supplies a default
// instant and the empty optional is never dereferenced.
time::Instant at(std::string_view rfc3339) {
  const auto instant = time::parse_rfc3339(rfc3339);
  EXPECT_TRUE(instant) << rfc3339;
  return instant.value_or(time::Instant{});
}

TEST(RetryStatus, RepeatsTimeOutsRateLimitsAndServerErrors) {
  // 599 here and 499 and 600 below mark both edges of the server-error range; 408 and 429 are the
  // only 4xx codes expected to pass.
  for (const int status : {408, 429, 500, 503, 599}) EXPECT_TRUE(is_retryable_status(status)) << status;
  for (const int status : {0, 200, 301, 400, 401, 403, 404, 409, 499, 600}) {
    EXPECT_FALSE(is_retryable_status(status)) << status;
  }
}

TEST(RetryAfter, ReadsSecondsAndHttpDates) {
  const time::Instant now = at("1994-11-06T08:49:37Z");
  struct Case {
    std::optional<std::string_view> header;
    std::optional<nanoseconds> expected;
  };
  // 18446744073709551615 is 2^64 - 1: it is still read, then cut to the cap, while one more no
  // longer fits and gives nullopt. In the date rows the zone counts: 09:50:38 +0100 is 08:50:38
  // UTC, 61 seconds after `now`. A date equal to `now` gives zero, not nullopt.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"61", seconds(61)},
      {"+5", seconds(5)},
      {" \t7 ", seconds(7)},
      {"0", seconds(0)},
      {"100000", kDay},
      {"18446744073709551615", kDay},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"5 s", std::nullopt},
      {"1\x01", std::nullopt},
      {"1\x7f", std::nullopt},
      {"1\n", std::nullopt},
      {"Sun, 06 Nov 1994 08:50:37 GMT", seconds(60)},
      {"Sun, 06 Nov 1994 09:50:38 +0100", seconds(61)},
      {"6 Nov 1994 08:50:37 -0000", seconds(60)},
      {"Sun, 06 Nov 1994 08:50 +0000", seconds(23)},
      {"Sun, 06 Nov 1994 08:49:37 GMT", seconds(0)},
      {"Sun, 06 Nov 1994 08:49:36 GMT", std::nullopt},  // in the past
      {"Mon, 07 Nov 1994 08:49:38 GMT", kDay},
      {"Thu, 06 Nov 2994 08:49:37 GMT", kDay},
      {"Mon, 06 Nov 1994 08:50:37 GMT", std::nullopt},  // wrong day name
      {"Sun, 06 Nov 1994 08:50:37 GMT trailing", std::nullopt},
      {"Sun, 06 Nov 1994 08:50:37 GMT\x01", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retry_after_delay(c.header, now, kDay), c.expected) << c.header.value_or("<absent>");
  }
  // The current time's fraction counts.
  time::Instant later = now;
  // With now at 08:49:37.25, a date of 08:49:38 is 0.75 seconds away.
  later.nanos = 250'000'000;
  EXPECT_EQ(retry_after_delay("Sun, 06 Nov 1994 08:49:38 GMT", later, kDay), milliseconds(750));
  // The caller's cap applies to both forms.
  EXPECT_EQ(retry_after_delay("61", now, seconds(60)), seconds(60));
  // The date lies 120 seconds ahead and is cut to 60.
  EXPECT_EQ(retry_after_delay("Sun, 06 Nov 1994 08:51:37 GMT", now, seconds(60)), seconds(60));
}

// A date yields nullopt here, just as an absent header does, so a caller cannot tell the two apart
// from the result alone.
TEST(RetryAfter, SecondsFormLeavesDatesToTheCaller) {
  struct Case {
    std::optional<std::string_view> header;
    std::optional<seconds> expected;
  };
  const Case cases[] = {
      {"2", seconds(2)},
      {"+3", seconds(3)},
      {" \t5 ", seconds(5)},
      {"18446744073709551615", seconds(1'000'000)},
      {std::nullopt, std::nullopt},
      {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"2\x01", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retry_after_seconds(c.header, seconds(1'000'000)), c.expected) << c.header.value_or("<absent>");
  }
}

// The bound doubles with each attempt, 250 ms * 2^attempt, and the random bits wrap at bound + 1,
// so the bound itself can be drawn. For attempt 1, 500 gives 500 ms and 501 gives 0. At exponent 5
// the bound is 250 * 32 = 8000 ms.
TEST(RetryBackoff, WaitsUpToTheAttemptsBound) {
  constexpr milliseconds kStep{250};
  EXPECT_EQ(backoff_delay(0, 250, kStep), milliseconds(250));
  EXPECT_EQ(backoff_delay(0, 251, kStep), milliseconds(0));
  EXPECT_EQ(backoff_delay(1, 500, kStep), milliseconds(500));
  EXPECT_EQ(backoff_delay(1, 501, kStep), milliseconds(0));
  EXPECT_EQ(backoff_delay(2, 1000, kStep), milliseconds(1000));
  EXPECT_EQ(backoff_delay(2, 1001, kStep), milliseconds(0));
  EXPECT_EQ(backoff_delay(5, 8000, kStep), milliseconds(8000));
  EXPECT_EQ(backoff_delay(9, 8000, kStep), milliseconds(8000));  // the exponent stops at 5
  EXPECT_EQ(backoff_delay(9, 8001, kStep), milliseconds(0));
  EXPECT_LE(backoff_delay(2, std::numeric_limits<std::uint64_t>::max(), kStep), milliseconds(1000));
  // jitter_bits has no fixed value to compare with, so twenty draws are checked against the bound
  // alone.
  for (int i = 0; i < 20; ++i) EXPECT_LE(backoff_delay(0, jitter_bits(), kStep), kStep);
}

}  // namespace
}  // namespace qv::retry
