#pragma once
// The sign-in trace: the most recent HTTP exchanges of sign-in with the
// platform (token requests, two-factor calls, the shop list), kept in memory
// only so that the page can show a support view of what happened.
//
// It never holds a token, a code or anything the platform wrote: an entry
// keeps the token's short fingerprint and a note that is either a fixed text
// written in our source or the name of an error code. TraceNote enforces
// that at compile time, so a reply body or a parser's error text (which may
// quote the body) cannot reach the trace by accident.
//
// Thread-safety: any thread; recording and snapshots are serialised by the
// trace's mutex, held only for the copy or the append.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_errors.h"

namespace qv::auth {

// Request labels of the callers.
inline constexpr std::string_view kTraceCodeExchange = "POST /oauth/token authorization_code";
inline constexpr std::string_view kTraceRefresh = "POST /oauth/token refresh_token";
inline constexpr std::string_view kTraceTwoFactorCheck = "GET /security/2fa/check";
inline constexpr std::string_view kTraceTwoFactorVerify = "POST /auth/2fa";
inline constexpr std::string_view kTraceShopList = "GET /shops/me";

inline constexpr std::size_t kSignInTraceCapacity = 40;

// A trace note: a text written in the source ("ok"), or the member name of
// an error code ("Network"). Nothing computed at run time fits.
class TraceNote {
 public:
  template <std::size_t N>
  consteval TraceNote(const char (&literal)[N]) : text_(literal, N - 1) {}  // NOLINT: implicit
  TraceNote(AuthErrorCode code) noexcept : text_(auth_error_member_name(code)) {}  // NOLINT

  std::string_view text() const noexcept { return text_; }

 private:
  std::string_view text_;
};

struct AuthTraceEntry {
  std::string at;       // "2026-01-31T09:15:00.123Z"
  std::string request;  // the caller's label
  std::string token;    // token_fingerprint of the token, "-" for none
  std::string note;
  std::optional<std::uint16_t> http_status;

  bool operator==(const AuthTraceEntry&) const = default;
};

// "-" for an empty token; otherwise the first 4 bytes of its SHA-256 in
// lowercase hexadecimal (8 characters).
std::string token_fingerprint(std::string_view token);

// A bounded ring of entries, oldest first.
class SignInTrace {
 public:
  explicit SignInTrace(std::size_t capacity = kSignInTraceCapacity) : capacity_(capacity) {}

  // Appends one entry stamped with the current UTC time, pushing out the
  // oldest one when full. The token is only fingerprinted, never kept.
  void record(std::string_view label, std::string_view token,
              std::optional<std::uint16_t> http_status, TraceNote note);

  std::vector<AuthTraceEntry> snapshot() const;

  // The `auth_trace` answer: an array of {"at", "request", "token",
  // "httpStatus" (number or null), "note"}, oldest first.
  std::string to_json() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::deque<AuthTraceEntry> entries_;  // guarded by mutex_
};

// The process-wide trace, created empty on first use; never written to disk.
SignInTrace& sign_in_trace();

// Records into the process-wide trace.
void record_trace(std::string_view label, std::string_view token,
                  std::optional<std::uint16_t> http_status, TraceNote note);

// The answer of the inline `auth_trace` command.
std::string auth_trace_json();

}  // namespace qv::auth
