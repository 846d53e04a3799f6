/*
 * Fetches one page of a resource over HTTPS and turns the answer into a checked SyncPage.
 * fetch_sync_page fits the position to the resource, builds the URL, runs the GET with its retries
 * and reads the body; fetch_sync_page_renewing adds one token renewal and a second fetch after an
 * Unauthorized answer. SyncClient carries the parsed base, the HTTP client, the hooks for clock,
 * sleep and jitter, and the rate-limit holds that refused requests write to. A stop request is
 * tested before and after the slow steps and turns the result into Cancelled. Response bodies are
 * wiped after use, on success and on failure.
 */
#include "sync/page_client.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "auth/http_clients.h"
#include "core/concurrency.h"
#include "core/crypto.h"
#include "core/expected.h"
#include "core/retry_policy.h"
#include "session/command_prologue.h"

namespace qv::sync {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

std::unexpected<SyncErrorCode> fail(SyncErrorCode code) { return std::unexpected(code); }

// Written as plain ranges, so the locale has no say, unlike std::isalnum; bytes above 0x7F fail
// whether char is signed or not.
bool is_ascii_alnum(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool all_digits(std::string_view text) noexcept {
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}
char to_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool iequals(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return to_lower(x) == to_lower(y); });
}

// Digits only (no sign, fraction or exponent) and within 64 bits.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) noexcept {
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number past 64 bits, such as 18446744073709551616, sets ec and gives nothing. Leading zeros
  // are accepted: "007" reads as 7.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Takes an unsigned byte so that the shift gives an index from 0 to 15; a negative char would
// index outside the table. The byte of "/" (0x2F) becomes "%2F".
void append_percent(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

// One path segment: everything but the unreserved characters is escaped,
// and a segment of only dots is escaped whole so that it can never climb
// out of the route.
void append_segment(std::string& out, std::string_view segment) {
  // Holds for "." and ".." only: ".." is written as "%2E%2E", while "..." and "a.b" go out
  // unchanged.
  const bool dots_only = !segment.empty() && segment.size() <= 2 &&
                         segment.find_first_not_of('.') == std::string_view::npos;
  for (const char c : segment) {
    const auto byte = static_cast<unsigned char>(c);
    if (!dots_only && (is_ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~')) {
      out.push_back(c);
    } else {
      append_percent(out, byte);
    }
  }
}

// application/x-www-form-urlencoded: blank as "+", the form's safe set kept.
void append_form(std::string& out, std::string_view text) {
  // "a b&c" becomes "a+b%26c". The set differs from append_segment's: "*" is kept here and "~" is
  // escaped.
  for (const char c : text) {
    if (is_ascii_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(c);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      append_percent(out, static_cast<unsigned char>(c));
    }
  }
}

// Begins with "&", so the URL must already hold a "?" and a first pair, as "?limit=100" provides.
void append_pair(std::string& out, std::string_view name, std::string_view value) {
  out.push_back('&');
  append_form(out, name);
  out.push_back('=');
  append_form(out, value);
}

// Applied to cursors received in read_sync_page and to cursors about to be sent, so one that was
// accepted with a page also passes when the next page is asked for. Blanks, control characters and
// non-ASCII bytes are refused.
bool valid_cursor(std::string_view cursor) noexcept {
  if (cursor.empty() || cursor.size() > kMaxSyncCursorBytes) return false;
  return std::all_of(cursor.begin(), cursor.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x21 && byte <= 0x7E;
  });
}

// ---- time ---------------------------------------------------------------

std::optional<time::Instant> plus(time::Instant at, nanoseconds delay) noexcept {
  // Expects a delay of zero or more; record_rate_limit_hold clamps it first. With 700,000,000 in
  // nanos and a delay of 1.5 seconds, total is 1,200,000,000, whole is 1 + 1 = 2, and 200,000,000
  // nanoseconds remain.
  const std::int64_t total = static_cast<std::int64_t>(at.nanos) + delay.count() % kNanosPerSecond;
  const std::int64_t whole = delay.count() / kNanosPerSecond + total / kNanosPerSecond;
  auto moved = time::add_seconds(at, whole);
  if (!moved) return std::nullopt;
  moved->nanos = static_cast<std::uint32_t>(total % kNanosPerSecond);
  return moved;
}

// Fills the hooks left empty, so the rest of the code calls them without testing. The default
// sleep answers false when it ended without a value, which get_sync_page reads as a cancelled
// wait.
PageClientHooks complete(PageClientHooks hooks) {
  if (!hooks.now) hooks.now = [] { return time::now(); };
  if (!hooks.sleep) {
    hooks.sleep = [](nanoseconds delay, std::stop_token stop) {
      return qv::sleep_for(std::chrono::duration_cast<SteadyClock::duration>(delay), std::move(stop))
          .has_value();
    };
  }
  if (!hooks.random) hooks.random = retry::jitter_bits;
  return hooks;
}

// ---- the page GET -------------------------------------------------------

bool is_success(int status) noexcept { return status >= 200 && status <= 299; }

// A final code, or how long to wait before the next attempt.
using AttemptOutcome = std::variant<SyncErrorCode, nanoseconds>;

// What a non-2xx status leads to after attempt `attempt`.
AttemptOutcome judge_status(const SyncClient& client, int status, const http::Headers& headers,
                            unsigned attempt, std::string_view account_id, std::string_view shop_id) {
  // Statuses not named below, such as 404, 500 or an unfollowed redirect, stay Server.
  SyncErrorCode code = SyncErrorCode::Server;
  if (status == 401) {
    code = SyncErrorCode::Unauthorized;
  } else if (status == 403) {
    code = SyncErrorCode::Forbidden;
  } else if (status == 408) {
    code = SyncErrorCode::Timeout;
  } else if (status == 429) {
    code = SyncErrorCode::RateLimited;
  }
  const bool retried = retry::is_retryable_status(status);
  const PageClientHooks& hooks = client.hooks();
  std::optional<nanoseconds> delay;
  if (retried) delay = retry::retry_after_delay(headers.get("Retry-After"), hooks.now(), kMaxRetryAfter);
  // Attempts count from 0, so with a limit of 3 the attempt numbered 2 is the last.
  const bool last = attempt + 1 >= kSyncPageAttempts;
  // A long wait ends the fetch at once, even on the first attempt. The hold records when the shop
  // may be asked again, instead of this task sleeping until then.
  if (status == 429 && delay && *delay > kRateLimitHoldThreshold) {
    record_rate_limit_hold(client.rate_limit_holds(), account_id, shop_id, *delay, hooks.now());
    return code;
  }
  // A wait is returned only past this point, so the last attempt always ends in a code;
  // get_sync_page relies on that. A 429 with a short delay still leaves a hold once the attempts
  // are used up.
  if (!retried || last) {
    if (status == 429 && delay)
      record_rate_limit_hold(client.rate_limit_holds(), account_id, shop_id, *delay, hooks.now());
    return code;
  }
  // The server's own Retry-After wins over the jittered backoff.
  if (delay) return *delay;
  return nanoseconds(retry::backoff_delay(attempt, hooks.random(), kRetryBackoffStep));
}

// The position a fetch sends: refused when it does not fit the resource's
// paging, without the updated-since filter where it does not apply.
std::expected<PagePosition, SyncErrorCode> effective_position(const SyncPageResource& resource,
                                                              const PagePosition& position) {
  // Works on a copy, so the caller's position keeps its filter even when the request goes out
  // without it.
  PagePosition out = position;
  if (!resource.keyset) {
    auto* offset = std::get_if<PagePosition::Offset>(&out.at);
    if (offset == nullptr) return fail(SyncErrorCode::InvalidRequest);
    if (resource.snapshot || resource.name == "shop") offset->updated_at.reset();
    return out;
  }
  if (std::holds_alternative<PagePosition::Offset>(out.at)) return fail(SyncErrorCode::InvalidRequest);
  // A cursor position passes unchanged: it has no updated-since filter to drop.
  if (auto* start = std::get_if<PagePosition::KeysetStart>(&out.at); start != nullptr && resource.snapshot)
    start->updated_at.reset();
  return out;
}

// Uses the same limit that without_too_deep_records compares against; the scan can only help while
// both agree on what is too deep.
json::ParseOptions page_parse_options() {
  json::ParseOptions options;
  options.max_depth = kSyncPageMaxDepth;
  return options;
}

// The parser refuses a whole page when any part of it nests deeper than it
// allows. When the too-deep parts are records of the envelope's arrays, only
// those records are bad: they are taken out of the text (the caller counts
// them as refused records), so the rest of the page still lands. Scans
// without recursion, so any depth is safe. Returns nothing when no record
// was taken out; the caller then refuses the page as before.
struct TrimmedPage {
  std::string text;
  std::uint64_t removed = 0;
};

std::optional<TrimmedPage> without_too_deep_records(std::string_view body) {
  constexpr std::size_t npos = std::string_view::npos;
  struct Element {
    std::size_t start = 0;
    std::size_t end = 0;
    bool too_deep = false;
  };
  // The stack size is the nesting level: 1 in the envelope object, 2 in one of its arrays, 3 in a
  // record that is an object.
  std::vector<char> open;  // '{' or '[' per level
  std::vector<Element> elements;  // of the envelope array being read
  std::size_t array_start = npos;
  std::size_t element_start = npos;
  // Deepest level reached since the last element ended, counted from the envelope's brace as 1.
  std::size_t element_depth = 0;
  bool in_string = false;
  bool escaped = false;
  // Set after a comma until the next element starts. It tells the broken "[1,]" from the valid
  // "[]".
  bool after_separator = false;
  TrimmedPage out;
  // First byte of the body not yet carried over to out.text. Arrays that lose nothing do not move
  // it; their text goes along with the next append.
  std::size_t copied = 0;

  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // True directly inside any array that is a member of the envelope, whatever the member's name.
  // Deeper arrays belong to a record.
  const auto in_envelope_array = [&] { return open.size() == 2 && open[0] == '{' && open[1] == '['; };
  const auto end_element = [&](std::size_t end) {
    // No element is open at the end of an empty array, so nothing is added.
    if (element_start == npos) return;
    while (end > element_start && is_space(body[end - 1])) --end;
    elements.push_back({element_start, end, element_depth > kSyncPageMaxDepth});
    element_start = npos;
    element_depth = 0;
  };
  // The array's text again without its too-deep elements.
  const auto close_array = [&](std::size_t close) {
    std::size_t removed = 0;
    for (const Element& e : elements) removed += e.too_deep ? 1 : 0;
    if (removed > 0) {
      out.text.append(body.substr(copied, array_start - copied));
      out.text.push_back('[');
      bool first = true;
      for (const Element& e : elements) {
        if (e.too_deep) continue;
        if (!first) out.text.push_back(',');
        out.text.append(body.substr(e.start, e.end - e.start));
        first = false;
      }
      out.text.push_back(']');
      copied = close + 1;
      out.removed += removed;
    }
    elements.clear();
    array_start = npos;
  };

  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    // Skipped before an element can start, so element_start points at the element's first real
    // character.
    if (is_space(c)) continue;
    // A missing element ("[,", ",,", ",]") is a broken page: never let the
    // rebuilt text repair it.
    if (c == ',' && in_envelope_array()) {
      if (element_start == npos) return std::nullopt;
      end_element(i);
      after_separator = true;
      continue;
    }
    if (c == ']' && in_envelope_array()) {
      if (after_separator && element_start == npos) return std::nullopt;
      after_separator = false;
      // The last element has no comma after it, so it is ended here, before close_array looks
      // through the list.
      end_element(i);
      close_array(i);
      open.pop_back();
      continue;
    }
    // Must come before the bracket and quote handling below, so that the opening character belongs
    // to the element.
    if (element_start == npos && in_envelope_array()) {
      element_start = i;
      after_separator = false;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      open.push_back(c);
      element_depth = std::max(element_depth, open.size());
      // The array has just been opened and no element has begun; close_array copies the body up to
      // this position and writes its own brackets.
      if (in_envelope_array() && element_start == npos) array_start = i;
    } else if (c == '}' || c == ']') {
      // More closing than opening brackets ends the scan. Whether the kinds match is not judged
      // here, since the parser reads the rebuilt text afterwards.
      if (open.empty()) return std::nullopt;
      open.pop_back();
    }
  }
  if (out.removed == 0) return std::nullopt;
  // Carries over what follows the last rebuilt array, such as the total and the cursor members.
  out.text.append(body.substr(copied));
  return out;
}

struct ParsedPageBody {
  json::Value value;
  std::uint64_t too_deep_records = 0;
};

// The scan runs only after the parser has refused the body for its depth, so an ordinary page is
// parsed once. Other parse errors are passed on as they are.
std::expected<ParsedPageBody, json::ParseError> parse_page_body(std::string_view body) {
  auto parsed = json::parse(body, page_parse_options());
  if (parsed) return ParsedPageBody{std::move(*parsed), 0};
  if (parsed.error().code != json::ParseErrorCode::DepthExceeded) return std::unexpected(parsed.error());
  auto trimmed = without_too_deep_records(body);
  if (!trimmed) return std::unexpected(parsed.error());
  auto reparsed = json::parse(trimmed->text, page_parse_options());
  // The copy held the same received data as the body, which is wiped too.
  crypto::wipe_allocation(trimmed->text);
  // The second parse can still fail, for instance when the deep part lies in an envelope member
  // that is not an array.
  if (!reparsed) return std::unexpected(reparsed.error());
  return ParsedPageBody{std::move(*reparsed), trimmed->removed};
}


}  // namespace

// ---------------------------------------------------------------------------
// The client

std::optional<ApiBase> ApiBase::parse(std::string_view text) {
  // Blanks, control characters and non-ASCII bytes are refused before any splitting, so the steps
  // below handle visible ASCII only.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
  }
  const std::size_t scheme_end = text.find("://");
  // "HTTPS" in any letter case passes; plain http does not, so the bearer token is not sent over
  // an unencrypted connection.
  if (scheme_end == std::string_view::npos || !iequals(text.substr(0, scheme_end), "https"))
    return std::nullopt;
  const std::string_view rest = text.substr(scheme_end + 3);
  // find_first_of gives npos when nothing follows the authority; the minimum turns that into the
  // full length.
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail = rest.substr(authority_end);
  if (tail != "" && tail != "/") return std::nullopt;  // a path, query or fragment
  // User information in front of the host is refused.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;

  std::string_view host;
  std::string_view port;
  // A bracketed IPv6 host contains colons itself, so its port is looked for after the closing
  // bracket only.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return std::nullopt;
      port = after.substr(1);
      if (port.empty()) return std::nullopt;
    }
    const std::string_view inner = host.substr(1, host.size() - 2);
    if (inner.empty() || !std::all_of(inner.begin(), inner.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
        }))
      return std::nullopt;
  } else {
    // Splits at the first colon. A second one ends up in the port text and fails the digit test
    // below.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
          return is_ascii_alnum(c) || c == '-' || c == '.';
        }))
      return std::nullopt;
  }
  if (!port.empty()) {
    const auto number = parse_unsigned(port);
    // Refuses 0, numbers above 65535 and texts longer than five characters: "65535" passes,
    // "65536" and "000443" do not.
    if (!number || port.size() > 5 || *number == 0 || *number > 65535) return std::nullopt;
  }

  // Rebuilt from the checked parts with a lowercase host and no slash at the end, so
  // build_sync_page_url can append its path directly.
  std::string origin = "https://";
  for (const char c : host) origin.push_back(to_lower(c));
  if (!port.empty()) {
    origin.push_back(':');
    origin.append(port);
  }
  return ApiBase(std::move(origin));
}

// The limits belong to the HTTP client. get_sync_page may send several times and wait in between,
// so one page can take longer than 45 seconds.
http::ClientOptions sync_client_options() {
  http::ClientOptions options;
  options.connect_timeout = milliseconds(10'000);
  options.total_timeout = milliseconds(45'000);
  return auth::with_desktop_user_agent(std::move(options));
}

// The base is parsed first, so no HTTP client is built for a base that is refused. Both failures
// answer Configuration.
std::expected<SyncClient, SyncErrorCode> SyncClient::create(std::string_view api_base,
                                                            RateLimitHolds& holds,
                                                            http::ClientOptions options,
                                                            PageClientHooks hooks) {
  auto base = ApiBase::parse(api_base);
  if (!base) return fail(SyncErrorCode::Configuration);
  auto http = auth::build_http_client(std::move(options));
  if (!http) return fail(SyncErrorCode::Configuration);
  return SyncClient(std::move(*base), std::move(*http), holds, complete(std::move(hooks)));
}

// ---------------------------------------------------------------------------
// Bodies

PageBody& PageBody::operator=(PageBody&& other) noexcept {
  // Wipes the body being replaced before taking the new one. Without the self test, assigning an
  // object to itself would wipe its own bytes.
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void PageBody::wipe() noexcept { crypto::wipe_allocation(bytes_); }

// ---------------------------------------------------------------------------
// The steps

std::expected<std::string, SyncErrorCode> build_sync_page_url(const ApiBase& base,
                                                              std::string_view shop_id,
                                                              std::string_view resource,
                                                              const PagePosition& position,
                                                              bool include_deleted) {
  // Checked ahead of the base, so a bad cursor answers InvalidRequest even when the base is
  // unusable too.
  if (const auto* keyset = std::get_if<PagePosition::KeysetCursor>(&position.at);
      keyset != nullptr && !valid_cursor(keyset->cursor))
    return fail(SyncErrorCode::InvalidRequest);
  if (!base.usable()) return fail(SyncErrorCode::Configuration);

  // For shop "12", resource "orders", offset 200 and deleted records included, the path is
  // "/shops/12/database/orders/sync?limit=100&offset=200&include_deleted=1".
  std::string url = base.origin();
  url.append("/shops/");
  append_segment(url, shop_id);
  url.append("/database/");
  append_segment(url, resource);
  // The page size is written out here, while read_sync_page refuses more than kSyncPageLimit
  // records; a change to one has to be matched in the other.
  url.append("/sync?limit=100");
  if (const auto* offset = std::get_if<PagePosition::Offset>(&position.at)) {
    append_pair(url, "offset", std::to_string(offset->offset));
    if (offset->updated_at) append_pair(url, "updated_at", *offset->updated_at);
  } else if (const auto* start = std::get_if<PagePosition::KeysetStart>(&position.at)) {
    if (start->updated_at) append_pair(url, "updated_at", *start->updated_at);
  } else {
    // A cursor goes out without an updated-since filter.
    append_pair(url, "cursor", std::get<PagePosition::KeysetCursor>(position.at).cursor);
  }
  if (include_deleted) append_pair(url, "include_deleted", "1");
  return url;
}

void record_rate_limit_hold(RateLimitHolds& holds, std::string_view account_id, std::string_view shop_id,
                            nanoseconds delay, time::Instant now) {
  // Keeps the delay between zero and kMaxRetryAfter, which also meets the precondition of plus.
  delay = std::clamp<nanoseconds>(delay, nanoseconds::zero(), kMaxRetryAfter);
  const auto until = plus(now, delay);
  // A moment outside the representable range leaves no hold; the caller is not told, since the
  // request's own code already reports the rate limit.
  if (!until) return;
  auto text = time::format_utc_millis(*until);
  if (!text) return;
  try {
    holds.put(ScopeKey{std::string(account_id), std::string(shop_id)}, std::move(*text));
  } catch (...) {
    // Out of memory for the key: the hold is dropped, as the map allows.
  }
}

// Reads the system clock, whereas judge_status passes the time from the client's hook.
void record_rate_limit_hold(RateLimitHolds& holds, std::string_view account_id, std::string_view shop_id,
                            nanoseconds delay) {
  record_rate_limit_hold(holds, account_id, shop_id, delay, time::now());
}

std::expected<PageBody, SyncErrorCode> get_sync_page(const SyncClient& client, std::string_view url,
                                                     std::string_view access_token,
                                                     std::string_view account_id,
                                                     std::string_view shop_id, std::stop_token stop) {
  // Built once and sent again unchanged on each attempt, so every retry uses the same URL and
  // token.
  http::Request request;
  request.method = http::Method::Get;
  request.url = std::string(url);
  request.headers.add("Accept", "application/json");
  {
    std::string authorization = "Bearer ";
    authorization.append(access_token);
    request.headers.add("Authorization", authorization);
    // The local copy of the token is wiped as soon as the header list has taken it.
    crypto::wipe_allocation(authorization);
  }
  request.max_response_bytes = kMaxSyncPageBytes;
  // A redirect comes back as a status and is judged like any other refusal, so the token is not
  // carried on to another location.
  request.follow_redirects = false;

  const PageClientHooks& hooks = client.hooks();
  // Has no end condition of its own; each pass returns or waits for the next attempt.
  for (unsigned attempt = 0;; ++attempt) {
    if (stop.stop_requested()) return fail(SyncErrorCode::Cancelled);
    const bool last = attempt + 1 >= kSyncPageAttempts;
    auto sent = client.http_client().send(request, stop);

    // Each branch below that does not return replaces this value.
    AttemptOutcome outcome = SyncErrorCode::Internal;
    if (sent) {
      if (is_success(sent->status)) return PageBody(std::move(sent->body));
      // The body of a refused request is wiped unread, because the status and headers decide
      // alone.
      crypto::wipe_allocation(sent->body);
      outcome = judge_status(client, sent->status, sent->headers, attempt, account_id, shop_id);
    } else {
      const http::HttpError& error = sent.error();
      if (error.kind == http::ErrorKind::Cancelled) return fail(SyncErrorCode::Cancelled);
      if (error.status != 0 && !is_success(error.status)) {
        // The status line arrived (a redirect, or a body past the cap or cut
        // off): the status decides, its body is never read.
        outcome = judge_status(client, error.status, error.headers, attempt, account_id, shop_id);
      } else if (error.kind == http::ErrorKind::TooLarge) {
        return fail(SyncErrorCode::ResponseTooLarge);
      } else {
        // Reached when no refusing status is known. Timeouts and other transport errors are
        // retried after a backoff until the attempts run out.
        const SyncErrorCode code =
            error.kind == http::ErrorKind::Timeout ? SyncErrorCode::Timeout : SyncErrorCode::Network;
        if (last) return fail(code);
        outcome = nanoseconds(retry::backoff_delay(attempt, hooks.random(), kRetryBackoffStep));
      }
    }
    if (const auto* code = std::get_if<SyncErrorCode>(&outcome)) return fail(*code);
    if (last) return fail(SyncErrorCode::Internal);  // judge_status ends every last attempt
    // The stop is tested before the wait, and a wait that was cut short counts as cancelled, so no
    // further request is sent.
    if (stop.stop_requested() || !hooks.sleep(std::get<nanoseconds>(outcome), stop))
      return fail(SyncErrorCode::Cancelled);
  }
}

// Success means only that the body does not say "error": true; its shape is checked by the caller.
// Codes 1 and 201 become Forbidden, and any other or absent code becomes InvalidResponse.
std::expected<void, SyncErrorCode> parse_server_error_body(const json::Value& body) {
  const json::Value* error = body.find("error");
  if (error == nullptr || !error->is_bool() || !error->as_bool()) return {};
  const json::Value* code = body.find("code");
  if (code == nullptr) return fail(SyncErrorCode::InvalidResponse);
  auto is_access_code = [](std::string_view digits) {
    const auto value = parse_unsigned(digits);
    return value && (*value == 1 || *value == 201);
  };
  if (code->is_number()) {
    if (is_access_code(code->number_text())) return fail(SyncErrorCode::Forbidden);
    return fail(SyncErrorCode::InvalidResponse);
  }
  if (code->is_string()) {
    std::string_view text = code->as_string();
    // Accepts the number as text with an optional plus sign: "201", "+1" and "001" are Forbidden.
    // "+201" has four characters and ends as InvalidResponse.
    if (text.size() >= 1 && text.size() <= 3) {
      if (text.size() >= 2 && text.front() == '+') text.remove_prefix(1);
      if (is_access_code(text)) return fail(SyncErrorCode::Forbidden);
    }
  }
  return fail(SyncErrorCode::InvalidResponse);
}

std::expected<SyncPage, SyncErrorCode> read_sync_page(std::string_view body,
                                                      const SyncPageResource& resource) {
  auto body_value = parse_page_body(body);
  if (!body_value) return fail(SyncErrorCode::InvalidResponse);
  json::Value* parsed = &body_value->value;
  // Comes before the shape checks, so a refusal such as {"error":true,"code":1} answers Forbidden
  // instead of InvalidResponse for its absent total.
  QV_TRY_VOID(parse_server_error_body(*parsed));
  if (!parsed->is_object()) return fail(SyncErrorCode::InvalidResponse);
  json::Object& envelope = parsed->as_object();

  SyncPage page;
  // The size as received, including records that were taken out for their depth.
  page.downloaded_bytes = body.size();
  page.too_deep_records = body_value->too_deep_records;
  // The shop answer is a single object without a total, so it is given the form of a page with one
  // record.
  if (resource.name == "shop") {
    json::Value* shop = envelope.find(resource.response_key);
    if (shop == nullptr || !shop->is_object()) return fail(SyncErrorCode::InvalidResponse);
    page.records.push_back(std::move(*shop));
    page.total = 1;
  } else {
    const json::Value* total = envelope.find("total");
    if (total == nullptr || !total->is_number()) return fail(SyncErrorCode::InvalidResponse);
    // Only plain digits count as a total: -1, 1.5 and 1e2 are refused, as is an absent total.
    const auto count = parse_unsigned(total->number_text());
    if (!count) return fail(SyncErrorCode::InvalidResponse);
    json::Value* records = envelope.find(resource.response_key);
    if (records == nullptr || !records->is_array()) return fail(SyncErrorCode::InvalidResponse);
    if (*count > kMaxSyncPageTotal || records->as_array().size() > kSyncPageLimit)
      return fail(SyncErrorCode::InvalidResponse);
    page.total = *count;
    // Moves the records out of the parsed body; the envelope's other members stay in place for the
    // checks below.
    page.records = std::move(records->as_array());
  }

  if (resource.keyset) {
    const json::Value* has_more = envelope.find("has_more");
    const json::Value* next_cursor = envelope.find("next_cursor");
    // Both members must be present, even on the last page, where next_cursor has to be null.
    if (has_more == nullptr || !has_more->is_bool() || next_cursor == nullptr)
      return fail(SyncErrorCode::InvalidResponse);
    SyncPageContinuation continuation;
    continuation.has_more = has_more->as_bool();
    if (continuation.has_more) {
      // Checked now, so an unusable cursor fails the page that brought it and not the next
      // request.
      if (!next_cursor->is_string() || !valid_cursor(next_cursor->as_string()))
        return fail(SyncErrorCode::InvalidResponse);
      continuation.next_cursor = std::string(next_cursor->as_string());
    } else if (!next_cursor->is_null()) {
      return fail(SyncErrorCode::InvalidResponse);
    }
    page.keyset = std::move(continuation);
  }
  return page;
}

std::expected<SyncPage, SyncErrorCode> fetch_sync_page(std::stop_token stop, const SyncClient& client,
                                                       std::string_view access_token,
                                                       std::string_view account_id,
                                                       std::string_view shop_id,
                                                       const SyncPageResource& resource,
                                                       const PagePosition& position) {
  if (stop.stop_requested()) return fail(SyncErrorCode::Cancelled);
  // The lambda collects the early returns of the steps, so the stop test after it runs on every
  // path, errors included.
  auto page = [&]() -> std::expected<SyncPage, SyncErrorCode> {
    QV_TRY(const PagePosition sent, effective_position(resource, position));
    QV_TRY(const std::string url, build_sync_page_url(client.api_base(), shop_id, resource.name, sent,
                                                      resource.supports_deleted));
    QV_TRY(const PageBody body, get_sync_page(client, url, access_token, account_id, shop_id, stop));
    return read_sync_page(body.bytes(), resource);
  }();
  // Whatever arrives after the stop was requested is discarded.
  if (stop.stop_requested()) return fail(SyncErrorCode::Cancelled);
  return page;
}

std::expected<SyncPage, SyncErrorCode> fetch_sync_page_renewing(std::stop_token stop,
                                                                const SyncClient& client,
                                                                ResourceAccess& access,
                                                                std::string_view account_id,
                                                                std::string_view shop_id,
                                                                const SyncPageResource& resource,
                                                                const PagePosition& position,
                                                                const AccessRenewal& renew) {
  auto page = fetch_sync_page(stop, client, access.access.access_token.view(), account_id, shop_id,
                              resource, position);
  // Only Unauthorized leads to a renewal; success and other errors go straight back.
  if (page || page.error() != SyncErrorCode::Unauthorized) return page;
  // One renewal per ResourceAccess: the flag outlives this call, so a later page that is refused
  // does not renew again.
  if (access.token_renewed || !renew) return fail(SyncErrorCode::Unauthorized);
  if (stop.stop_requested()) return fail(SyncErrorCode::Cancelled);

  auto renewed = renew(access.access, stop);
  // A renewal that ends after the stop was requested counts as cancelled,
  // whatever it answered.
  if (stop.stop_requested()) return fail(SyncErrorCode::Cancelled);
  if (!renewed) return fail(active_account_sync_error(renewed.error()));
  // A renewal that answers for another account is dropped, and access keeps its old token, so this
  // account's run does not go on with someone else's credentials.
  if (renewed->account_id != account_id) return fail(SyncErrorCode::AuthenticationChanged);
  // Stored in the caller's access before the second fetch, so later pages start with the new
  // token.
  access.access = std::move(*renewed);
  access.token_renewed = true;
  // Asks for the same position once more and returns the answer as it is, including a second
  // Unauthorized.
  return fetch_sync_page(std::move(stop), client, access.access.access_token.view(), account_id, shop_id,
                         resource, position);
}

std::expected<json::Value, SyncErrorCode> fetch_manifest_document(const SyncClient& client,
                                                                  std::string_view access_token,
                                                                  std::string_view account_id,
                                                                  std::string_view shop_id,
                                                                  std::stop_token stop) {
  // The manifest goes through the same route under the name "resources", so its URL also carries
  // the limit and offset 0.
  const PagePosition start{PagePosition::Offset{0, std::nullopt}};
  QV_TRY(const std::string url, build_sync_page_url(client.api_base(), shop_id, "resources", start, false));
  QV_TRY(const PageBody body, get_sync_page(client, url, access_token, account_id, shop_id, stop));
  // Parsed directly, without the trimming that pages get: a manifest that nests too deeply is
  // refused whole.
  auto parsed = json::parse(body.bytes(), page_parse_options());
  if (!parsed) return fail(SyncErrorCode::InvalidResponse);
  QV_TRY_VOID(parse_server_error_body(*parsed));
  return std::move(*parsed);
}

}  // namespace qv::sync
