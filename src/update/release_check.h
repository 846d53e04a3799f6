#pragma once
// The release check: asks the update origin for the latest release that fits
// the running build and turns the answer into a manifest or an update code.
//
// - The answer body is read strictly: exactly the documented members, no
//   duplicates, no trailing data, nesting at most 128 levels. A 200 body is
//   at most 128 KiB, any other body at most 4 KiB, checked against the
//   declared length before reading and against the running total while
//   reading.
// - Redirects are never followed: a 3xx answer is just another status.
// - An answer with a strong entity tag is cached in memory; the next check
//   for the same URL sends If-None-Match and a 304 reuses it. Every other
//   outcome drops the cache.
//
// Thread-safety: pure functions; the cache is the caller's and is changed
// only by the call it is passed to.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "update/release_validation.h"
#include "update/trust.h"
#include "update/update.h"

namespace qv::update {

// The last answer that validated and carried a strong entity tag.
struct CachedReleaseCheck {
  ReleaseManifest manifest;
  std::string url;   // the full request URL, query included
  std::string etag;  // up to 256 characters, quotes included
};

// Validation of a fetched release (or of a cached one before reuse): no
// error when it may be believed.
using ReleaseValidator = std::function<UpdateResult<void>(const ReleaseManifest&)>;

// `validate_release` against this identity and these keys (copied).
ReleaseValidator release_validator(InstalledIdentity identity, std::vector<TrustedKey> keys);

struct ReleaseCheckFailure {
  UpdateErrorCode code = UpdateErrorCode::CheckFailed;
  // Only a rate_limited answer carries a delay; callers use 60 s otherwise.
  std::optional<std::uint64_t> retry_after_seconds;

  bool operator==(const ReleaseCheckFailure&) const = default;
};

inline constexpr std::size_t kManifestBodyLimit = 131072;
inline constexpr std::size_t kErrorBodyLimit = 4096;
inline constexpr std::size_t kReleaseJsonMaxDepth = 128;

// The request URL: the origin with the path
// "/application/desktop/v1/releases/latest/<platform>/<architecture>/<package type>"
// and the query channel, current_version and (with a build) current_build,
// form-encoded in that order.
UpdateResult<std::string> build_release_query(const InstalledIdentity& identity,
                                              std::string_view origin);

// Reads a 200 answer's body: generic JSON first (invalid_manifest), then the
// member set and types of the manifest and its release (invalid_manifest).
UpdateResult<ReleaseManifest> read_manifest(std::string_view body);

// One release check of `url`. `cache` is used when it is for this very URL
// and its manifest still validates; it is replaced, kept or cleared as the
// answer says. Pass a null cache for an unconditional check whose answer is
// not cached.
std::expected<ReleaseManifest, ReleaseCheckFailure> fetch_release_manifest(
    const http::Client& client, std::string_view url, const ReleaseValidator& validate,
    std::optional<CachedReleaseCheck>* cache, std::stop_token stop = {});
// The same with `validate_release` against `identity` and the trusted keys.
std::expected<ReleaseManifest, ReleaseCheckFailure> fetch_release_manifest(
    const http::Client& client, std::string_view url, const InstalledIdentity& identity,
    const TrustSettings& trust, std::optional<CachedReleaseCheck>* cache,
    std::stop_token stop = {});

// timeout when the failure was a time-out, offline when no connection could
// be made, check_failed for everything else (TLS, protocol, body).
UpdateErrorCode transport_error_code(const http::HttpError& error) noexcept;

// The delay a 429 answer asks for, from its Retry-After value (absent: no
// header). `now` is the system clock's time.
std::uint64_t retry_after_delay(std::optional<std::string_view> value,
                                std::chrono::system_clock::time_point now);

// Seconds since the epoch of an RFC 2822 date-time (which covers the HTTP
// IMF-fixdate form); nothing for any other text.
std::optional<std::int64_t> parse_rfc2822_date(std::string_view text);

// Whether every byte is visible ASCII (32 to 126) or a tab.
bool is_visible_ascii_or_tab(std::string_view text) noexcept;

}  // namespace qv::update
