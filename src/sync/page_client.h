#pragma once
// The sync engine's page client: the only way the engine reads a shop's data
// from the platform.
//
// - build_sync_page_url: the per-resource page route with its query.
// - get_sync_page: one page GET with the bearer token, at most four
//   attempts, Retry-After honoured (seconds or an HTTP date, at most a day),
//   long rate-limit waits remembered in RateLimitHolds for the run task, the
//   body capped at 16 MiB while it streams.
// - read_sync_page: the JSON parse, the error-in-200 rule and the envelope
//   checks that turn a body into a SyncPage.
// - fetch_sync_page: the page loop's entry point; runs the three above
//   under the run's stop token, which also ends a request or a retry wait
//   under way (the request is abandoned, never restarted).
// - fetch_sync_page_renewing: fetch_sync_page plus the one token renewal a
//   resource gets after the platform answered 401.
// - fetch_manifest_document: the resource manifest's answer as JSON (the
//   catalog checks are the resource catalog's).
//
// Nothing here writes to a database or logs. Received bodies are wiped
// before their memory is released.
//
// Threads: every function blocks; call from a task thread, never from the
// window thread. One SyncClient is shared by every run; its members are
// fixed at creation and it may be used from many threads at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/auth_errors.h"
#include "auth/auth_service.h"
#include "core/http.h"
#include "core/json.h"
#include "core/time.h"
#include "contract/sync_error.h"
#include "session/registries.h"

namespace qv::sync {

// Start-up ends with this message when the client cannot be built.
inline constexpr std::string_view kSyncClientInitFailure = "failed to initialize the native sync client";

inline constexpr std::size_t kSyncPageLimit = 100;                   // records asked for and accepted
inline constexpr std::uint64_t kMaxSyncPageTotal = 10'000'000;       // largest "total" accepted
inline constexpr std::size_t kMaxSyncPageBytes = 16u * 1024u * 1024u;  // body cap, inclusive
inline constexpr std::size_t kMaxSyncCursorBytes = 2048;
inline constexpr unsigned kSyncPageAttempts = 4;
inline constexpr std::chrono::seconds kMaxRetryAfter{86'400};
// A 429 asking for a longer wait than this ends the fetch and leaves a hold.
inline constexpr std::chrono::seconds kRateLimitHoldThreshold{60};
// Without a Retry-After the wait after attempt n is random, up to this
// step x 2^n: 250 ms, 500 ms, then 1 s.
inline constexpr std::chrono::milliseconds kRetryBackoffStep{250};
inline constexpr std::size_t kSyncPageMaxDepth = 128;

// ---------------------------------------------------------------------------
// The client

// The API origin page routes are built on: "https://host[:port]", with no
// user information, query, fragment or path. A default-constructed base is
// unusable (build_sync_page_url answers Configuration).
class ApiBase {
 public:
  ApiBase() = default;
  // Accepts an absolute URL with scheme "https" (any case), a host, an
  // optional port, no user name or password, no query or fragment (not even
  // an empty one) and a path that is empty or "/".
  static std::optional<ApiBase> parse(std::string_view text);

  // "https://host[:port]", scheme and host in lower case, no trailing "/".
  const std::string& origin() const noexcept { return origin_; }
  bool usable() const noexcept { return !origin_.empty(); }

 private:
  explicit ApiBase(std::string origin) : origin_(std::move(origin)) {}
  std::string origin_;
};

// What the client reads the time, waits and draws random numbers with.
// Empty members mean the real ones; tests replace them. Every fetch of
// every run calls them, so they must be callable from many threads at once.
struct PageClientHooks {
  // The current UTC time (Retry-After dates, rate-limit hold times).
  std::function<time::Instant()> now;
  // Waits `delay`; answers false when `stop` was requested first. Must
  // return promptly once `stop` is requested.
  std::function<bool(std::chrono::nanoseconds delay, std::stop_token stop)> sleep;
  // 64 bits from the system random source (the backoff's jitter).
  std::function<std::uint64_t()> random;
};

// The sync HTTP client's settings: the desktop user agent, a connect
// time-out of 10 s and a whole-request time-out of 45 s per attempt.
// Redirects are never followed (requests leave follow_redirects off).
http::ClientOptions sync_client_options();

class SyncClient {
 public:
  // Configuration when `api_base` is refused by ApiBase::parse or the HTTP
  // client cannot be built; start-up then ends with kSyncClientInitFailure.
  // `holds` is the process's map (SyncShared::rate_limit_holds) and must
  // outlive the client and its copies.
  static std::expected<SyncClient, SyncErrorCode> create(std::string_view api_base,
                                                         RateLimitHolds& holds,
                                                         http::ClientOptions options = sync_client_options(),
                                                         PageClientHooks hooks = {});

  const ApiBase& api_base() const noexcept { return api_base_; }
  const http::Client& http_client() const noexcept { return http_; }
  RateLimitHolds& rate_limit_holds() const noexcept { return *holds_; }
  // Every member set (the real ones where create got none).
  const PageClientHooks& hooks() const noexcept { return hooks_; }

 private:
  SyncClient(ApiBase base, http::Client http, RateLimitHolds& holds, PageClientHooks hooks)
      : api_base_(std::move(base)), http_(std::move(http)), holds_(&holds), hooks_(std::move(hooks)) {}

  ApiBase api_base_;
  http::Client http_;
  RateLimitHolds* holds_;
  PageClientHooks hooks_;
};

// ---------------------------------------------------------------------------
// Positions, resources and pages

// Where a requested page starts.
struct PagePosition {
  // Offset-paged resources.
  struct Offset {
    std::uint64_t offset = 0;
    std::optional<std::string> updated_at;  // updated-since filter
  };
  // The first page of a keyset-paged resource.
  struct KeysetStart {
    std::optional<std::string> updated_at;
  };
  // Every later page of a keyset-paged resource.
  struct KeysetCursor {
    std::string cursor;
  };

  std::variant<Offset, KeysetStart, KeysetCursor> at;
};

// What a fetch reads of a resource's catalog entry: its name, the member
// that holds its records, whether deleted records are asked for, and the
// two questions asked of its mode.
struct SyncPageResource {
  std::string_view name;
  std::string_view response_key;
  bool supports_deleted = false;
  bool keyset = false;    // pages by keyset cursor (KeysetIncremental, KeysetSnapshot)
  bool snapshot = false;  // a full snapshot, read whole (OffsetSnapshot, KeysetSnapshot)
};

// Keyset paging state of a page: `next_cursor` is present exactly when
// `has_more` is true.
struct SyncPageContinuation {
  bool has_more = false;
  std::optional<std::string> next_cursor;
};

// One accepted page.
struct SyncPage {
  std::vector<json::Value> records;  // wire order, 0 to 100
  std::uint64_t total = 0;           // at most 10,000,000; 1 for "shop"
  std::optional<SyncPageContinuation> keyset;  // keyset-paged resources only
  std::uint64_t downloaded_bytes = 0;          // the body's length as received
  // Records left out because they nest deeper than the parser allows; the
  // page counts each as a refused record ("sync_invalid_server_response").
  std::uint64_t too_deep_records = 0;
};

// A received body. Move-only; its whole allocation is overwritten with zeros
// when it is destroyed.
class PageBody {
 public:
  PageBody() = default;
  explicit PageBody(std::string bytes) noexcept : bytes_(std::move(bytes)) {}
  PageBody(PageBody&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  PageBody& operator=(PageBody&& other) noexcept;
  PageBody(const PageBody&) = delete;
  PageBody& operator=(const PageBody&) = delete;
  ~PageBody() { wipe(); }

  std::string_view bytes() const noexcept { return bytes_; }
  std::size_t size() const noexcept { return bytes_.size(); }

 private:
  void wipe() noexcept;
  std::string bytes_;
};

// ---------------------------------------------------------------------------
// The steps

// The page URL: the base's origin, then the segments "shops", the shop id,
// "database", the resource name and "sync" (each percent-encoded), then the
// form-encoded query: limit=100; offset and updated_at (Offset), updated_at
// (KeysetStart) or cursor (KeysetCursor); include_deleted=1 last when asked.
// InvalidRequest for a cursor that is empty, over 2,048 bytes or holds a
// byte outside 0x21..0x7E; Configuration for an unusable base.
std::expected<std::string, SyncErrorCode> build_sync_page_url(const ApiBase& base,
                                                              std::string_view shop_id,
                                                              std::string_view resource,
                                                              const PagePosition& position,
                                                              bool include_deleted);

// Stores (replacing an older one) the scope's hold until `now` + `delay`
// (capped at 86,400 s), written "YYYY-MM-DDTHH:MM:SS.mmmZ". Never fails: a
// hold that cannot be stored is dropped.
void record_rate_limit_hold(RateLimitHolds& holds, std::string_view account_id,
                            std::string_view shop_id, std::chrono::nanoseconds delay,
                            time::Instant now);
void record_rate_limit_hold(RateLimitHolds& holds, std::string_view account_id,
                            std::string_view shop_id, std::chrono::nanoseconds delay);

// One page GET of `url` with the bearer token: the body of a 2xx answer, or
// - SessionExpired (401), Forbidden (403), not retried;
// - Timeout (408, or a client time-out), RateLimited (429), Server (5xx),
//   Network (no answer or a body cut off), each retried up to the fourth
//   attempt after the Retry-After delay (seconds or an HTTP date, at most
//   86,400 s) or the random backoff; a 429 asking
//   for more than 60 s, or the last 429 with any delay, leaves a hold for
//   (account_id, shop_id) in the client's RateLimitHolds;
// - Server for every other status, not retried;
// - ResponseTooLarge for a 2xx body (declared or received) over 16 MiB,
//   not retried;
// - Cancelled once `stop` is requested (the request or wait is abandoned).
// The account and shop ids serve only as the key of a hold.
std::expected<PageBody, SyncErrorCode> get_sync_page(const SyncClient& client, std::string_view url,
                                                     std::string_view access_token,
                                                     std::string_view account_id,
                                                     std::string_view shop_id,
                                                     std::stop_token stop = {});

// The error-in-200 rule for a parsed 2xx body: ok unless it is an object
// whose "error" is true; then Forbidden when "code" is the integer 1 or 201
// (as a number, or as a string of 1 to 3 characters such as "1", "001",
// "+1", "201"), else InvalidResponse.
std::expected<void, SyncErrorCode> parse_server_error_body(const json::Value& body);

// Parses a page body (one JSON value, nesting at most 128, only white space
// after it), applies the error-in-200 rule and the envelope checks of
// `resource`: InvalidResponse (or Forbidden from the error rule) when they
// fail. `downloaded_bytes` is the body's length.
std::expected<SyncPage, SyncErrorCode> read_sync_page(std::string_view body,
                                                      const SyncPageResource& resource);

// One page of `resource` from `position`: checks the position against the
// resource's paging (InvalidRequest, nothing sent; the updated-since filter
// is dropped for snapshots and for "shop"), builds the route, gets the page
// and reads it, all under `stop` (the run's token): once stop is requested
// the fetch ends with Cancelled at once, and a page that arrives after the
// request is discarded.
std::expected<SyncPage, SyncErrorCode> fetch_sync_page(std::stop_token stop,
                                                       const SyncClient& client,
                                                       std::string_view access_token,
                                                       std::string_view account_id,
                                                       std::string_view shop_id,
                                                       const SyncPageResource& resource,
                                                       const PagePosition& position);

// ---------------------------------------------------------------------------
// Token renewal after a 401

// Asks sign-in for the account's current access after the platform refused
// `refused` (the orchestrator wires AuthService::access_token_for_account
// with the run's account id and refused.generation). Must end promptly
// once `stop` is requested.
using AccessRenewal = std::function<std::expected<auth::AccountAccess, auth::AuthErrorCode>(
    const auth::AccountAccess& refused, std::stop_token stop)>;

// The access one resource pages with. Starts as the run's access; replaced
// at most once, by the renewal.
struct ResourceAccess {
  auth::AccountAccess access;
  bool token_renewed = false;
};

// fetch_sync_page with `access`'s token for the run's `account_id`. A
// SessionExpired answer while the token was not renewed yet and stop is not
// requested renews it once: the renewal gets the same `stop` (Cancelled
// when stop is requested during it or by the time it answers); its
// failure maps by active_account_sync_error; an access of another account
// is AuthenticationChanged. The renewed access replaces `access` for the
// rest of the resource and the same position is fetched once more, whose
// result is final. SessionExpired after the renewal is final too; once stop
// is requested it reads Cancelled.
std::expected<SyncPage, SyncErrorCode> fetch_sync_page_renewing(std::stop_token stop,
                                                                const SyncClient& client,
                                                                ResourceAccess& access,
                                                                std::string_view account_id,
                                                                std::string_view shop_id,
                                                                const SyncPageResource& resource,
                                                                const PagePosition& position,
                                                                const AccessRenewal& renew);

// ---------------------------------------------------------------------------
// The resource manifest's answer

// GETs the manifest route (resource "resources", offset 0, no updated-since,
// no deleted records) with the page GET's retries and cap, parses it and
// applies the error-in-200 rule: the parsed document for the catalog checks.
// Cancelled once `stop` is requested.
std::expected<json::Value, SyncErrorCode> fetch_manifest_document(const SyncClient& client,
                                                                  std::string_view access_token,
                                                                  std::string_view account_id,
                                                                  std::string_view shop_id,
                                                                  std::stop_token stop = {});

}  // namespace qv::sync
