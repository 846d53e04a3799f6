#include "core/retry_policy.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <istream>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include <date/date.h>

#include "core/crypto.h"

namespace qv::retry {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// The header's text without the blanks around it; none when a byte could
// not belong to a header value or nothing is left.
std::optional<std::string_view> header_text(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  for (const char c : *header) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte >= 0x7F) return std::nullopt;
  }
  std::string_view text = *header;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::uint64_t> delta_seconds(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

seconds capped(std::uint64_t count, seconds cap) {
  const auto limit = static_cast<std::uint64_t>(std::max<seconds::rep>(cap.count(), 0));
  return seconds(static_cast<seconds::rep>(std::min(count, limit)));
}

// Reads `text` whole with one date pattern (trailing white space allowed).
std::optional<time::Instant> parse_date_with(const std::string& text, const char* pattern) {
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  date::sys_seconds at;
  in >> date::parse(pattern, at);
  if (in.fail()) return std::nullopt;
  in >> std::ws;
  if (!in.eof()) return std::nullopt;
  return time::Instant{at.time_since_epoch().count(), 0};
}

std::optional<time::Instant> parse_http_date(std::string_view text) {
  static constexpr std::array<const char*, 5> kPatterns = {
      "%a, %d %b %Y %H:%M:%S %z", "%d %b %Y %H:%M:%S %z", "%a, %d %b %Y %H:%M %z",
      "%d %b %Y %H:%M %z",        "%a, %d %b %Y %H:%M:%S GMT",
  };
  const std::string owned(text);
  try {
    for (const char* pattern : kPatterns) {
      if (auto at = parse_date_with(owned, pattern)) return at;
    }
  } catch (...) {
    // A stream failure is just a text that is not a date.
  }
  return std::nullopt;
}

// `a` - `b`, clamped to +-(cap + 1 s) so that far dates cannot overflow.
nanoseconds difference(time::Instant a, time::Instant b, seconds cap) noexcept {
  const std::int64_t limit = cap.count() + 1;
  const std::int64_t whole = a.seconds - b.seconds;  // both come from 16-bit years
  if (whole > limit) return seconds(limit);
  if (whole < -limit) return seconds(-limit);
  return nanoseconds(whole * kNanosPerSecond + static_cast<std::int64_t>(a.nanos) -
                     static_cast<std::int64_t>(b.nanos));
}

}  // namespace

bool is_retryable_status(int status) noexcept {
  return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::optional<std::chrono::seconds> retry_after_seconds(std::optional<std::string_view> header, seconds cap) {
  const auto text = header_text(header);
  if (!text) return std::nullopt;
  const auto count = delta_seconds(*text);
  if (!count) return std::nullopt;
  return capped(*count, cap);
}

std::optional<nanoseconds> retry_after_delay(std::optional<std::string_view> header, time::Instant now,
                                             seconds cap) {
  const auto text = header_text(header);
  if (!text) return std::nullopt;
  if (const auto count = delta_seconds(*text)) return nanoseconds(capped(*count, cap));
  const auto at = parse_http_date(*text);
  if (!at) return std::nullopt;
  const nanoseconds delay = difference(*at, now, cap);
  if (delay < nanoseconds::zero()) return std::nullopt;
  return std::min<nanoseconds>(delay, cap);
}

std::chrono::milliseconds backoff_delay(unsigned attempt, std::uint64_t random_bits,
                                        std::chrono::milliseconds step) noexcept {
  const std::uint64_t modulus =
      static_cast<std::uint64_t>(step.count()) * (std::uint64_t{1} << std::min(attempt, 5u)) + 1u;
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(random_bits % modulus));
}

std::uint64_t jitter_bits() {
  std::array<std::uint8_t, 8> bytes{};
  if (crypto::random_bytes(bytes)) {
    std::uint64_t value = 0;
    for (const std::uint8_t b : bytes) value = (value << 8) | b;
    return value;
  }
  std::random_device device;
  return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

}  // namespace qv::retry
