#pragma once
// When a refused HTTP request is worth sending again, and after how long:
// the statuses that may succeed later, the Retry-After header in either of
// its forms, and the random backoff used when the server names no wait.
//
// Every caller keeps its own limits (how many attempts, the longest wait it
// accepts, whether it reads dates at all); only the reading of the answer is
// shared, so the API and the sync engine agree on what a header means.
//
// Pure functions except jitter_bits; callable from any thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/time.h"

namespace qv::retry {

// 408 (request time-out), 429 (rate limited) and every 5xx.
bool is_retryable_status(int status) noexcept;

// The delta-seconds form of Retry-After: whole seconds with an optional "+",
// at most 2^64 - 1, blanks and tabs around them allowed, capped at `cap`.
// None when absent, when any byte is a control character other than TAB or
// outside ASCII, or when the text is not such a number (an HTTP date
// included).
std::optional<std::chrono::seconds> retry_after_seconds(std::optional<std::string_view> header,
                                                        std::chrono::seconds cap);

// Either form of Retry-After: the seconds above, else an HTTP date (RFC 2822
// with any zone, with or without the day name and the seconds, else the
// "Sun, 06 Nov 1994 08:49:37 GMT" form) minus `now`; capped at `cap`. None
// where retry_after_seconds has none and the text is no date, or the date
// is in the past.
std::optional<std::chrono::nanoseconds> retry_after_delay(std::optional<std::string_view> header,
                                                          time::Instant now, std::chrono::seconds cap);

// The random wait after failed attempt `attempt` (0-based): `random_bits`
// modulo step x 2^min(attempt, 5) + 1 milliseconds, so 0..step after the
// first attempt and doubling up to 32 x step.
std::chrono::milliseconds backoff_delay(unsigned attempt, std::uint64_t random_bits,
                                        std::chrono::milliseconds step) noexcept;

// 64 bits from the system random source, for the backoff's jitter; falls
// back to std::random_device when that source fails.
std::uint64_t jitter_bits();

}  // namespace qv::retry
