/*
 * Turns an installed build's identity into one release request and reduces whatever comes back to
 * a validated manifest or a single failure code. The URL comes from build_release_query;
 * fetch_release_manifest sends it through get_limited, which caps and classifies the raw answer,
 * then runs a 200 body through read_manifest and the validator. The state kept between checks is
 * the caller's cache slot, so a 304 helps only when the same slot is passed again. The date
 * scanner exists for Retry-After, which may hold a date instead of a number of seconds.
 */
#include "update/release_check.h"

#include <array>
#include <cctype>
#include <charconv>
#include <limits>
#include <utility>

#include "core/json.h"
#include "core/time.h"
#include "core/whatwg_url.h"
#include "update/strict_json.h"

namespace qv::update {
namespace {

using Code = UpdateErrorCode;

constexpr std::string_view kReleasePathPrefix = "/application/desktop/v1/releases/latest/";

// ---------------------------------------------------------------- reading

// ---------------------------------------------------------------- answers

bool is_strong_etag(std::string_view tag) {
  // A weak tag such as W/"abc" fails because it starts with W. The minimum of two characters keeps
  // a lone quote from counting as both the opening and the closing one. The byte check matters
  // because the tag is later sent back as a header value.
  return tag.size() >= 2 && tag.size() <= 256 && is_visible_ascii_or_tab(tag) &&
         tag.front() == '"' && tag.back() == '"';
}

// The text at "/error/code" of an error body, when there is one.
std::optional<std::string> error_code_text(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  const json::Value* error = parsed->find("error");
  if (error == nullptr) return std::nullopt;
  const json::Value* code = error->find("code");
  if (code == nullptr || !code->is_string()) return std::nullopt;
  // Returned as an own string, since the parsed document ends with this function.
  return std::string(code->as_string());
}

// Status and text must agree before a specific code is given. A 404 whose body is a plain HTML
// page, or one that says "invalid_target", stays CheckFailed, so an unrelated 404 is not taken to
// mean that no release exists.
Code error_status_code(int status, std::string_view body) {
  const std::optional<std::string> text = error_code_text(body);
  if (!text) return Code::CheckFailed;
  if (status == 503 && *text == "release_unavailable") return Code::ServerUnavailable;
  if (status == 404 && *text == "release_not_found") return Code::NoRelease;
  if (status == 422 && *text == "invalid_target") return Code::UnsupportedTarget;
  if (status == 422 && *text == "invalid_request") return Code::InvalidRequest;
  return Code::CheckFailed;
}

// One GET with the body read up to a limit that depends on the status: the
// 200 limit or the error limit; a 429 body is not read at all.
struct LimitedAnswer {
  int status = 0;
  http::Headers headers;
  std::string body;
};

// The headers are kept with the failure so that a 429 known from a broken transfer can still
// supply its Retry-After value.
struct LimitedFailure {
  Code code = Code::CheckFailed;
  int status = 0;  // set when the status line had arrived
  http::Headers headers;
};

// A status of 0, before any head has arrived, gets the smaller limit.
std::size_t body_limit_for(int status) {
  return status == 200 ? kManifestBodyLimit : kErrorBodyLimit;
}

// The length is used for early refusal only. A missing or unreadable value gives nothing, and the
// running total in on_body then does the limiting.
std::optional<std::uint64_t> declared_length(const http::Headers& headers) {
  const auto value = headers.get("Content-Length");
  if (!value) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
  // The whole value has to be consumed, so "4096, 4096" or "12x" is not read as its leading
  // number. A number too large for 64 bits sets ec and is dropped as well.
  if (ec != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return n;
}

// Sends the request and sorts the outcome. The callbacks stop the transfer by returning false,
// which makes send report an error, so the two flags record why it was stopped and are consulted
// before the transport's own error kind.
std::expected<LimitedAnswer, LimitedFailure> get_limited(const http::Client& client,
                                                         std::string_view url,
                                                         std::optional<std::string_view> if_none_match,
                                                         std::stop_token stop) {
  http::Request request;
  request.url = std::string(url);
  request.headers.add("Accept", "application/json");
  if (if_none_match) request.headers.add("If-None-Match", std::string(*if_none_match));
  // No redirect is followed: the redirect answer itself is the answer.
  request.redirect_policy = [](std::string_view, std::span<const std::string>) {
    return http::RedirectDecision::Stop;
  };
  // The client's own ceiling is the larger of the two limits, because the status is not known yet;
  // the callbacks apply the tighter one.
  request.max_response_bytes = kManifestBodyLimit;

  LimitedAnswer answer;
  bool over_limit = false;
  bool body_skipped = false;
  // Status and headers are copied here because they are needed even when the transfer is then cut
  // short and send returns no response.
  request.on_head = [&](const http::ResponseHead& head) {
    answer.status = head.status;
    answer.headers = *head.headers;
    if (head.status == 429) {
      body_skipped = true;
      return false;
    }
    const auto length = declared_length(*head.headers);
    if (length && *length > body_limit_for(head.status)) {
      over_limit = true;
      return false;
    }
    return true;
  };
  request.on_body = [&](std::string_view chunk) {
    // Tested before appending, so the body never grows past its limit. For an error status, 4096
    // bytes in total pass, and a chunk that would make it 4097 is refused whole.
    if (answer.body.size() + chunk.size() > body_limit_for(answer.status)) {
      over_limit = true;
      return false;
    }
    answer.body.append(chunk);
    return true;
  };

  auto sent = client.send(request, stop);
  if (sent) {
    answer.status = sent->status;
    answer.headers = std::move(sent->headers);
    return answer;
  }
  // Stopping at a 429 was deliberate, so it counts as an answer with an empty body, not as a
  // failure.
  if (body_skipped) return answer;
  LimitedFailure failure;
  // The error's own status and headers win when it has them; otherwise those seen by on_head are
  // used. Both choices test the same condition, so status and headers come from the same source.
  failure.status = sent.error().status != 0 ? sent.error().status : answer.status;
  failure.headers = sent.error().status != 0 ? sent.error().headers : answer.headers;
  // A size overrun is reported as a bad manifest whichever side noticed it, the callbacks or the
  // client, and whatever the status was.
  if (over_limit || sent.error().kind == http::ErrorKind::TooLarge) {
    failure.code = Code::InvalidManifest;
  } else {
    failure.code = transport_error_code(sent.error());
  }
  return std::unexpected(std::move(failure));
}

ReleaseCheckFailure fail(Code code) { return ReleaseCheckFailure{code, std::nullopt}; }

// Form encoding (application/x-www-form-urlencoded) of one name or value.
void append_form_encoded(std::string_view text, std::string& out) {
  // Works byte by byte, so a multi-byte UTF-8 character becomes several escapes. "1.2.0+rc 1"
  // turns into "1.2.0%2Brc+1": the plus must be escaped because a bare plus stands for a space in
  // this encoding.
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    // Without the unsigned cast a byte above 127 could be negative, which isalnum does not accept
    // and which would index kHex out of range.
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 || c == '*' || c == '-' || c == '.' || c == '_') {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

// ---------------------------------------------------------------- dates

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A cursor over text it does not own; the text must outlive the scanner and the views that letters
// returns. A failed take or digits leaves the position where it was.
class DateScanner {
 public:
  explicit DateScanner(std::string_view text) : text_(text) {}

  void skip_blanks() {
    while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  }
  bool done() const { return pos_ == text_.size(); }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Between `min` and `max` digits.
  std::optional<int> digits(std::size_t min, std::size_t max) {
    // With a maximum of 2, "123" is refused instead of read as 12 with a 3 left over. Callers ask
    // for at most 9 digits, and 999999999 still fits an int.
    const std::size_t start = pos_;
    int value = 0;
    while (pos_ < text_.size() && pos_ - start < max &&
           std::isdigit(static_cast<unsigned char>(text_[pos_])) != 0) {
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    const std::size_t n = pos_ - start;
    if (n < min) {
      pos_ = start;
      return std::nullopt;
    }
    // More digits than allowed are not a shorter number.
    if (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])) != 0) {
      pos_ = start;
      return std::nullopt;
    }
    return value;
  }
  // May return an empty view, which callers treat as no name present.
  std::string_view letters() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::isalpha(static_cast<unsigned char>(text_[pos_])) != 0) ++pos_;
    return text_.substr(start, pos_ - start);
  }
  std::size_t position() const { return pos_; }
  void rewind(std::size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The offset in minutes of a zone name of RFC 2822's obsolete forms.
std::optional<int> named_zone_minutes(std::string_view name) {
  // Names compare without regard to case. "pdt" gives -420, "Z" gives 0 through the single-letter
  // rule, and an empty name gives nothing, so a date without a zone is refused.
  struct Zone {
    std::string_view name;
    int minutes;
  };
  static constexpr Zone kZones[] = {{"UT", 0},        {"GMT", 0},       {"EST", -5 * 60},
                                    {"EDT", -4 * 60}, {"CST", -6 * 60}, {"CDT", -5 * 60},
                                    {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60},
                                    {"PDT", -7 * 60}};
  for (const Zone& z : kZones) {
    if (iequals(name, z.name)) return z.minutes;
  }
  // Military single letters (except J) carry no reliable meaning and are
  // read as +0000, as the RFC says.
  if (name.size() == 1) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (c >= 'A' && c <= 'Z' && c != 'J') return 0;
  }
  return std::nullopt;
}

}  // namespace

bool is_visible_ascii_or_tab(std::string_view text) noexcept {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::optional<std::int64_t> parse_rfc2822_date(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu",
                                                            "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Parts are read strictly left to right, and blanks between them are optional. Ranges are
  // checked at the end, once the whole text has matched.
  DateScanner s(text);
  s.skip_blanks();
  // Optional day of the week followed by a comma.
  const std::size_t start = s.position();
  const std::string_view day_name = s.letters();
  if (!day_name.empty()) {
    bool known = false;
    for (std::string_view d : kDays) known = known || iequals(day_name, d);
    s.skip_blanks();
    // The name has to be a weekday and be followed by a comma; it is not compared with the day the
    // date falls on.
    if (!known || !s.take(',')) return std::nullopt;
    s.skip_blanks();
  } else {
    s.rewind(start);
  }
  const auto day = s.digits(1, 2);
  if (!day) return std::nullopt;
  s.skip_blanks();
  const std::string_view month_name = s.letters();
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (iequals(month_name, kMonths[i])) month = static_cast<int>(i) + 1;
  }
  if (month == 0) return std::nullopt;
  s.skip_blanks();
  const std::size_t year_start = s.position();
  // The number of digits matters as well as the value, so it is taken from the scanner's position:
  // "94" becomes 1994, "49" becomes 2049, "103" becomes 2003, and a four-digit year is used as it
  // is.
  auto year = s.digits(2, 9);
  if (!year) return std::nullopt;
  const std::size_t year_digits = s.position() - year_start;
  if (year_digits == 2) *year += *year < 50 ? 2000 : 1900;  // obsolete two-digit years
  if (year_digits == 3) *year += 1900;
  if (*year < 1900) return std::nullopt;
  s.skip_blanks();
  const auto hour = s.digits(2, 2);
  if (!hour) return std::nullopt;
  s.skip_blanks();
  if (!s.take(':')) return std::nullopt;
  s.skip_blanks();
  const auto minute = s.digits(2, 2);
  if (!minute) return std::nullopt;
  int second = 0;
  s.skip_blanks();
  if (s.take(':')) {
    s.skip_blanks();
    const auto sec = s.digits(2, 2);
    if (!sec) return std::nullopt;
    second = *sec;
  }
  s.skip_blanks();
  int zone_minutes = 0;
  if (s.take('+') || (s.position() < text.size() && text[s.position()] == '-' && s.take('-'))) {
    // One of the two take calls has just succeeded, so the character before the position is the
    // sign.
    const bool negative = text[s.position() - 1] == '-';
    const auto hhmm = s.digits(4, 4);
    if (!hhmm || *hhmm % 100 > 59) return std::nullopt;
    // "-0530" reads as 530, which splits into 5 hours and 30 minutes, or 330, and is then negated
    // to -330.
    zone_minutes = (*hhmm / 100) * 60 + *hhmm % 100;
    if (negative) zone_minutes = -zone_minutes;
  } else {
    const auto named = named_zone_minutes(s.letters());
    if (!named) return std::nullopt;
    zone_minutes = *named;
  }
  s.skip_blanks();
  if (!s.done()) return std::nullopt;
  // Second 60 is let through for leap seconds; 23:59:60 comes out equal to midnight of the next
  // day.
  if (*hour > 23 || *minute > 59 || second > 60) return std::nullopt;
  // A day the month does not have (30 Feb) is no date.
  const std::optional<std::int64_t> days =
      time::days_from_civil(static_cast<int>(*year), static_cast<unsigned>(month), static_cast<unsigned>(*day));
  if (!days) return std::nullopt;
  // The offset is subtracted to get from local time to UTC. Midnight on 1 Jan 1970 at -0500 has an
  // offset of -300 minutes and so yields 18000.
  return *days * 86400 + *hour * 3600 + *minute * 60 + second - zone_minutes * 60;
}

std::uint64_t retry_after_delay(std::optional<std::string_view> value,
                                std::chrono::system_clock::time_point now) {
  constexpr std::uint64_t kDefault = 60;
  // The empty check also has to come before front() below.
  if (!value || value->empty() || !is_visible_ascii_or_tab(*value)) return kDefault;
  std::string_view digits = *value;
  // One leading plus is allowed, so "+120" means 120. The date attempt further down still gets the
  // value as it was sent.
  if (digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t delay = kDefault;
  bool all_digits = !digits.empty();
  for (const char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // A number too big for 64 bits fails here, is no date either, and so ends as the default of 60.
  if (all_digits && ec == std::errc() && end == digits.data() + digits.size()) {
    delay = number;
  } else if (const auto date = parse_rfc2822_date(*value)) {
    const std::int64_t now_s =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // Comparing first keeps a past date from wrapping round to a huge unsigned delay.
    delay = *date > now_s ? static_cast<std::uint64_t>(*date - now_s) : 0;
  }
  // Zero becomes one second, so that "0" or a past date does not lead to an immediate repeat.
  return delay == 0 ? 1 : delay;
}

UpdateErrorCode transport_error_code(const http::HttpError& error) noexcept {
  switch (error.kind) {
    case http::ErrorKind::Timeout: return Code::Timeout;
    case http::ErrorKind::Connect: return Code::Offline;
    default: return Code::CheckFailed;
  }
}

UpdateResult<std::string> build_release_query(const InstalledIdentity& identity,
                                              std::string_view origin) {
  // The identity is checked before its fields are put into the URL.
  if (auto valid = validate_installed_identity(identity); !valid) return std::unexpected(valid.error());
  auto parsed = parse_https_origin(origin);
  if (!parsed) return std::unexpected(parsed.error());
  // The path replaces the origin's own path.
  std::string path(kReleasePathPrefix);
  path += identity.platform;
  path += '/';
  path += identity.architecture;
  path += '/';
  path += identity.package_type;
  auto url = url::parse_whatwg_url(parsed->origin() + path);
  // The serialized path must be the one asked for: a segment the URL parser
  // would reinterpret (dots, escapes) is not a target.
  if (!url || url->path != path || url->query || url->fragment) {
    return std::unexpected(Code::InvalidRequest);
  }
  std::string query = "channel=";
  append_form_encoded(identity.channel, query);
  query += "&current_version=";
  append_form_encoded(identity.version, query);
  if (identity.build) {
    query += "&current_build=";
    query += std::to_string(*identity.build);
  }
  return url->href() + "?" + query;
}

// Syntax and member errors give the same code, so callers cannot tell the two stages apart.
UpdateResult<ReleaseManifest> read_manifest(std::string_view body) {
  auto parsed = strict::parse(body, kReleaseJsonMaxDepth);
  if (!parsed) return std::unexpected(Code::InvalidManifest);
  auto manifest = read_release_manifest(*parsed);
  if (!manifest) return std::unexpected(Code::InvalidManifest);
  return std::move(*manifest);
}

ReleaseValidator release_validator(InstalledIdentity identity, std::vector<TrustedKey> keys) {
  // The lambda owns its identity and keys, so the validator may outlive the arguments it was made
  // from.
  return [identity = std::move(identity), keys = std::move(keys)](const ReleaseManifest& manifest) {
    return validate_release(manifest, identity, keys);
  };
}

std::expected<ReleaseManifest, ReleaseCheckFailure> fetch_release_manifest(
    const http::Client& client, std::string_view url, const InstalledIdentity& identity,
    const TrustSettings& trust, std::optional<CachedReleaseCheck>* cache, std::stop_token stop) {
  // The temporary validator lives until this call returns, which is long enough because the other
  // overload does not keep it.
  return fetch_release_manifest(client, url, release_validator(identity, trust.keys), cache,
                                std::move(stop));
}

std::expected<ReleaseManifest, ReleaseCheckFailure> fetch_release_manifest(
    const http::Client& client, std::string_view url, const ReleaseValidator& validate,
    std::optional<CachedReleaseCheck>* cache, std::stop_token stop) {
  // The cached manifest is validated again because the identity or keys may have changed since it
  // was stored; an entry whose key has since been revoked is not offered for reuse. A different
  // URL is ruled out first, before validating.
  const bool usable = cache != nullptr && cache->has_value() && (*cache)->url == url &&
                      validate((*cache)->manifest).has_value();
  auto drop_cache = [&] {
    if (cache != nullptr) cache->reset();
  };

  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<std::string_view> tag;
    // This is a view into the cache entry, so the entry must stay in place until get_limited has
    // copied the tag into its request.
    if (attempt == 0 && usable) tag = (*cache)->etag;
    auto answer = get_limited(client, url, tag, stop);
    if (!answer) {
      // Covers a 429 whose transfer failed in some other way than the deliberate stop in
      // get_limited.
      if (answer.error().status == 429) {
        drop_cache();
        return std::unexpected(ReleaseCheckFailure{
            Code::RateLimited,
            retry_after_delay(answer.error().headers.get("Retry-After"), std::chrono::system_clock::now())});
      }
      drop_cache();
      return std::unexpected(fail(answer.error().code));
    }
    const int status = answer->status;
    if (status == 304) {
      // The second request carried no tag, so another 304 has nothing to refer to, and the loop
      // ends here instead of asking again.
      if (attempt == 1) {
        drop_cache();
        return std::unexpected(fail(Code::CheckFailed));
      }
      // Hands out a copy; the entry stays for the next check.
      if (usable) return (*cache)->manifest;
      continue;  // a 304 we did not ask for: ask again, unconditionally
    }
    // From here on the old entry is gone whatever happens next, so a 200 that fails to parse or
    // validate leaves the slot empty. The answer holds its own data and is unaffected.
    drop_cache();
    if (status == 429) {
      return std::unexpected(ReleaseCheckFailure{
          Code::RateLimited,
          retry_after_delay(answer->headers.get("Retry-After"), std::chrono::system_clock::now())});
    }
    if (status != 200) return std::unexpected(fail(error_status_code(status, answer->body)));

    std::optional<std::string> etag;
    if (const auto header = answer->headers.get("ETag"); header && is_strong_etag(*header)) {
      etag = std::string(*header);
    }
    auto manifest = read_manifest(answer->body);
    if (!manifest) return std::unexpected(fail(manifest.error()));
    if (auto valid = validate(*manifest); !valid) return std::unexpected(fail(valid.error()));
    // Stored only after validation succeeded. The manifest is copied here because the return below
    // moves it out, so these two lines cannot be swapped.
    if (etag && cache != nullptr) *cache = CachedReleaseCheck{*manifest, std::string(url), std::move(*etag)};
    return std::move(*manifest);
  }
  // Not reached: the second attempt always returns.
  return std::unexpected(fail(Code::CheckFailed));
}

}  // namespace qv::update
