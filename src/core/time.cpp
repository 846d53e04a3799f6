/*
 * Turns UTC text into instants and back with a cursor-based scanner. The small read helpers take
 * the text and a position, advance it past what they accept and report failure as false. Each
 * parser chains them to fill a Fields value, insists that the position ends at the end of the text
 * and hands the numbers to to_instant, which checks the clock ranges, asks days_from_civil whether
 * the date exists and subtracts the zone offset. Formatting goes the other way, splitting seconds
 * into a day and a time of day. No state is shared between calls.
 */
#include "core/time.h"

#include <date/date.h>
#include <fmt/format.h>

#include "core/text.h"

// Parsing is a small hand-written scanner rather than date::parse: date::parse
// takes fewer digits than a field's width, accepts a leap second and has no
// way to refuse trailing text, while RFC 3339 needs exact widths and ranges.
// Calendar arithmetic (days from a civil date and back) is left to date.h.

namespace qv::time {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// Numbers as scanned, in the zone of the text and not yet range-checked. A date-only input leaves
// the clock fields at 0, which makes it midnight.
struct Fields {
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  std::uint32_t nanos = 0;
};

// Reads between `min_digits` and `max_digits` ASCII digits at `pos`.
bool read_number(std::string_view s, std::size_t& pos, std::size_t min_digits,
                 std::size_t max_digits, unsigned& out) noexcept {
  // Works on a copy of the position, so a refused number leaves pos and out untouched. Callers ask
  // for at most four digits, so value stays below 10,000 and cannot overflow.
  std::size_t end = pos;
  unsigned value = 0;
  while (end < s.size() && end - pos < max_digits && text::is_ascii_digit(s[end])) {
    value = value * 10 + static_cast<unsigned>(s[end] - '0');
    ++end;
  }
  if (end - pos < min_digits) return false;
  pos = end;
  out = value;
  return true;
}

bool read_exact(std::string_view s, std::size_t& pos, std::size_t digits, unsigned& out) noexcept {
  return read_number(s, pos, digits, digits, out);
}

bool read_char(std::string_view s, std::size_t& pos, char expected) noexcept {
  if (pos >= s.size() || s[pos] != expected) return false;
  ++pos;
  return true;
}

// One or more digits; the first nine make the nanoseconds, the rest are cut.
bool read_fraction_digits(std::string_view s, std::size_t& pos, std::uint32_t& nanos) noexcept {
  std::size_t count = 0;
  std::uint32_t value = 0;
  while (pos < s.size() && text::is_ascii_digit(s[pos])) {
    // At most nine digits enter value, so it stays below 1,000,000,000 and fits 32 bits; later
    // digits are consumed without effect.
    if (count < 9) value = value * 10 + static_cast<std::uint32_t>(s[pos] - '0');
    ++count;
    ++pos;
  }
  if (count == 0) return false;
  // Scales a short fraction up to nanoseconds: ".5" gives value 5 and count 1, and eight
  // multiplications make 500,000,000.
  for (std::size_t i = count; i < 9; ++i) value *= 10;
  nanos = value;
  return true;
}

// Skips Unicode white space; returns how many characters were skipped.
std::size_t skip_white_space(std::string_view s, std::size_t& pos) noexcept {
  std::size_t skipped = 0;
  while (pos < s.size()) {
    // Decodes on a copy of the position, so the character that ends the run, or an invalid
    // sequence, stays unread for the caller's next check.
    std::size_t next = pos;
    const auto cp = text::decode_next(s, next);
    if (!cp || !text::is_white_space(*cp)) break;
    pos = next;
    ++skipped;
  }
  return skipped;
}

// Checks the ranges and turns the fields (local time at `offset_seconds`
// east of UTC) into an instant.
std::optional<Instant> to_instant(const Fields& f, std::int64_t offset_seconds) noexcept {
  if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
  const auto days = days_from_civil(f.year, f.month, f.day);
  if (!days) return std::nullopt;
  const std::int64_t seconds = *days * kSecondsPerDay + f.hour * 3600 + f.minute * 60 + f.second;
  // A zone east of UTC is ahead of it, so its offset is subtracted: 01:00:00 at +02:00 gives 3600
  // - 7200 = -3600, which is 23:00 on the day before.
  return Instant{seconds - offset_seconds, f.nanos};
}

bool read_pattern_date(std::string_view s, std::size_t& pos, Fields& f) noexcept {
  unsigned year = 0;
  // White space is skipped before a number but not before '-', so "2024- 1-2" is read and "2024
  // -1-2" is refused.
  skip_white_space(s, pos);
  if (!read_number(s, pos, 1, 4, year) || !read_char(s, pos, '-')) return false;
  skip_white_space(s, pos);
  if (!read_number(s, pos, 1, 2, f.month) || !read_char(s, pos, '-')) return false;
  skip_white_space(s, pos);
  if (!read_number(s, pos, 1, 2, f.day)) return false;
  f.year = static_cast<int>(year);
  return true;
}

// Bounds of years 0000..9999 in seconds since the epoch.
constexpr std::int64_t kFirstSecond = -62'167'219'200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kLastSecond = 253'402'300'799;   // 9999-12-31T23:59:59Z
// Ties both constants to the calendar library at compile time; the upper one is checked as the
// second before year 10000 begins.
static_assert(date::sys_days{date::year{0} / 1 / 1}.time_since_epoch().count() * kSecondsPerDay ==
              kFirstSecond);
static_assert(date::sys_days{date::year{10000} / 1 / 1}.time_since_epoch().count() * kSecondsPerDay ==
              kLastSecond + 1);

}  // namespace

Instant from_sys(std::chrono::system_clock::time_point tp) noexcept {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch());
  // Floor rather than truncation keeps nanos non-negative before the epoch: -0.25 s becomes
  // seconds -1 and nanos 750,000,000.
  const auto whole = std::chrono::floor<std::chrono::seconds>(since_epoch);
  return Instant{whole.count(), static_cast<std::uint32_t>((since_epoch - whole).count())};
}

Instant now() noexcept { return from_sys(std::chrono::system_clock::now()); }

std::optional<std::int64_t> days_from_civil(int year, unsigned month, unsigned day) noexcept {
  // date::year holds a short and date::month/day an unsigned char; values
  // outside those would wrap into a different, valid-looking date.
  if (year < -32'767 || year > 32'767 || month < 1 || month > 12 || day < 1 || day > 31) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year{year}, date::month{month}, date::day{day}};
  // The range test above lets 31 April and 29 February 2023 through; ok() refuses them by month
  // length and leap year.
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days{ymd}.time_since_epoch().count();
}

std::optional<Instant> parse_rfc3339(std::string_view s) noexcept {
  Fields f;
  std::size_t pos = 0;
  unsigned year = 0;
  if (!read_exact(s, pos, 4, year) || !read_char(s, pos, '-') || !read_exact(s, pos, 2, f.month) ||
      !read_char(s, pos, '-') || !read_exact(s, pos, 2, f.day)) {
    return std::nullopt;
  }
  f.year = static_cast<int>(year);
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  if (!read_exact(s, pos, 2, f.hour) || !read_char(s, pos, ':') || !read_exact(s, pos, 2, f.minute) ||
      !read_char(s, pos, ':') || !read_exact(s, pos, 2, f.second)) {
    return std::nullopt;
  }
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    if (!read_fraction_digits(s, pos, f.nanos)) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  std::int64_t offset = 0;
  const char zone = s[pos++];
  if (zone == '+' || zone == '-') {
    unsigned hours = 0;
    unsigned minutes = 0;
    if (!read_exact(s, pos, 2, hours) || !read_char(s, pos, ':') || !read_exact(s, pos, 2, minutes) ||
        hours > 23 || minutes > 59) {
      return std::nullopt;
    }
    // Converted to a signed type before the sign is applied, because negating the unsigned sum
    // would wrap. "-05:30" gives -19,800.
    offset = static_cast<std::int64_t>(hours * 3600 + minutes * 60) * (zone == '-' ? -1 : 1);
  } else if (zone != 'Z' && zone != 'z') {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return to_instant(f, offset);
}

std::optional<Instant> parse_pattern_datetime_utc(std::string_view s) noexcept {
  Fields f;
  std::size_t pos = 0;
  if (!read_pattern_date(s, pos, f)) return std::nullopt;
  // The day takes at most two digits, so without this test "2024-01-0210:00:00" would pass as day
  // 02, hour 10.
  if (skip_white_space(s, pos) == 0) return std::nullopt;
  if (!read_number(s, pos, 1, 2, f.hour) || !read_char(s, pos, ':')) return std::nullopt;
  skip_white_space(s, pos);
  if (!read_number(s, pos, 1, 2, f.minute) || !read_char(s, pos, ':')) return std::nullopt;
  skip_white_space(s, pos);
  if (!read_number(s, pos, 1, 2, f.second)) return std::nullopt;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    if (!read_fraction_digits(s, pos, f.nanos)) return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return to_instant(f, 0);
}

std::optional<Instant> parse_pattern_date_utc(std::string_view s) noexcept {
  Fields f;
  std::size_t pos = 0;
  if (!read_pattern_date(s, pos, f) || pos != s.size()) return std::nullopt;
  return to_instant(f, 0);
}

std::optional<std::string> format_utc_millis(Instant instant) {
  // Keeps the year at four digits and the fraction at three, on which the fixed width depends.
  // Parsed instants can fail here once an offset has moved them past either bound.
  if (instant.seconds < kFirstSecond || instant.seconds > kLastSecond || instant.nanos >= kNanosPerSecond) {
    return std::nullopt;
  }
  // Floor division: seconds before the epoch still belong to the earlier day.
  std::int64_t days = instant.seconds / kSecondsPerDay;
  // The remainder takes the sign of the dividend, so seconds = -1 gives day 0 and -1, corrected
  // below to day -1 and 86,399, or 1969-12-31T23:59:59.
  std::int64_t second_of_day = instant.seconds % kSecondsPerDay;
  if (second_of_day < 0) {
    second_of_day += kSecondsPerDay;
    --days;
  }
  const date::year_month_day ymd{date::sys_days{date::days{days}}};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                     second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60,
                     instant.nanos / 1'000'000);
}

std::optional<Instant> add_seconds(Instant instant, std::int64_t seconds) noexcept {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(instant.seconds, seconds, &sum)) return std::nullopt;
  // Whole seconds leave the fraction alone, also when subtracting. Only integer overflow is
  // refused, so the sum may lie outside the years that format_utc_millis accepts.
  return Instant{sum, instant.nanos};
}

}  // namespace qv::time
