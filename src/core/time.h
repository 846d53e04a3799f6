#pragma once
// Instants in UTC and their text forms.
//
// Every stored timestamp that is compared as text is written in one fixed
// width form, "YYYY-MM-DDTHH:MM:SS.mmmZ" (milliseconds cut, not rounded), so
// that byte order equals time order.
//
// Pure functions; callable from any thread.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::time {

// Seconds since 1970-01-01T00:00:00Z plus nanoseconds, so that years 0000 to
// 9999 and full fractions are held exactly. Ordered by time.
struct Instant {
  std::int64_t seconds = 0;      // may be negative
  std::uint32_t nanos = 0;       // 0 .. 999'999'999
  auto operator<=>(const Instant&) const = default;
};

Instant now() noexcept;
Instant from_sys(std::chrono::system_clock::time_point tp) noexcept;

// RFC 3339: "YYYY-MM-DD" then "T", "t" or one blank, "HH:MM:SS", optional
// fraction of 1..9 digits (more digits are accepted and cut), then "Z", "z"
// or "+HH:MM"/"-HH:MM". No other white space. Converted to UTC.
// Every field has exactly its digit count and must exist on the calendar
// (2023-02-29 does not); a leap second (":60") is refused, since an instant
// cannot hold it; offsets run from 00:00 to 23:59 either way. The result may
// fall just outside years 0000..9999 once the offset is applied.
std::optional<Instant> parse_rfc3339(std::string_view text) noexcept;

// The pattern form "YYYY-MM-DD HH:MM:SS" with an optional fraction after the
// seconds and no zone, read as UTC. Read the way strftime-style patterns are
// read: white space directly before each number is skipped, a number has 1
// to 4 (year) or 1 to 2 digits, the blank between date and time is one or
// more white space characters, and nothing may follow the last field. The
// fraction is "." and at least one digit, cut after nine.
std::optional<Instant> parse_pattern_datetime_utc(std::string_view text) noexcept;

// The pattern form "YYYY-MM-DD" by the same rules; 00:00:00 UTC of that day.
std::optional<Instant> parse_pattern_date_utc(std::string_view text) noexcept;

// "YYYY-MM-DDTHH:MM:SS.mmmZ" (always three fraction digits, cut).
// nullopt when the year lies outside 0000..9999.
std::optional<std::string> format_utc_millis(Instant instant);

// Adds (or with a negative value subtracts) whole seconds; nullopt on overflow.
std::optional<Instant> add_seconds(Instant instant, std::int64_t seconds) noexcept;

// Days since the epoch for a proleptic Gregorian date, nullopt when the date
// does not exist (2023-02-29).
std::optional<std::int64_t> days_from_civil(int year, unsigned month, unsigned day) noexcept;

}  // namespace qv::time
