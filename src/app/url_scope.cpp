/*
 * Decides whether an address may be opened in the system browser and returns the text to open.
 * check_open_url rejects ambiguous characters before parsing, then requires https without extra
 * authority parts, and finally looks for a table entry whose host rule and path glob both match.
 * An address that no entry accepts is refused.
 */
#include "app/url_scope.h"

#include <algorithm>

#include "core/parsed_url.h"

namespace qv::app {

namespace {

// Changes only A to Z, independent of the locale; table hosts are lower case, so the parsed host
// must be too.
std::string ascii_lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

// For the entry host "a.example" (9 characters), "shop.a.example" has 14 and a "." at index 14 - 9
// - 1 = 4, so it matches. "shopa.example" has "p" at index 3 and fails, and ".a.example" fails the
// length test because its label is empty.
bool host_matches(const UrlScopeEntry& entry, std::string_view host) {
  if (entry.host_rule == UrlScopeEntry::Host::Exact) return host == entry.host;
  // At least one label before the platform host.
  return host.size() > entry.host.size() + 1 && host.ends_with(entry.host) &&
         host[host.size() - entry.host.size() - 1] == '.';
}

// Backslashes and control characters are read differently by different URL
// parsers (a browser takes "\" for "/"), so such an address is never opened.
bool has_ambiguous_characters(std::string_view address) {
  // The unsigned parameter matters: as signed chars, bytes from 0x80 up would be negative and
  // count as control characters. A space (0x20) is refused too.
  return std::ranges::any_of(address,
                             [](unsigned char c) { return c == '\\' || c <= 0x20 || c == 0x7f; });
}

std::expected<std::string, std::string> refuse(std::string_view address) {
  std::string refusal = "Not allowed to open url ";
  refusal.append(address);
  return std::unexpected(std::move(refusal));
}

}  // namespace

// Lets each "*" cover as little as possible and, on a mismatch, widens only the latest one by a
// character. "*ab" on "aab": "a" matches, "b" fails against the second "a", so the star takes the
// first "a" and "ab" then matches.
bool glob_match(std::string_view pattern, std::string_view text) noexcept {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;  // position after the last "*"
  std::size_t resume = 0;                     // text position that "*" covers up to
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::expected<std::string, std::string> check_open_url(std::string_view address) {
  if (has_ambiguous_characters(address)) return refuse(address);
  const auto url = http::ParsedUrl::parse(address);
  if (!url || url->scheme() != "https") return refuse(address);
  if (url->user() || url->password() || url->explicit_port() || url->zone_id()) {
    return refuse(address);
  }
  const std::string host = ascii_lower(url->host());
  const std::string path = url->path();
  for (const UrlScopeEntry& entry : kOpenerUrlScopeEntries) {
    if (host_matches(entry, host) && glob_match(entry.path_glob, path)) return url->text();
  }
  return refuse(address);
}

}  // namespace qv::app
