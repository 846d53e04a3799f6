/*
 * Turns the sign-in settings into one AuthConfig value. build_configured runs the strict checks
 * and gives up at the first one that fails; build_auth_config then falls back to
 * build_unconfigured, which only parses the two origins and leaves the configured flag false. Both
 * paths resolve the same two routes against the auth origin. The strict path feeds the digest the
 * normalised texts, not the raw ones, so two spellings of one origin give one namespace. The
 * functions share no mutable state.
 */
#include "auth/auth_config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/parsed_url.h"
#include "core/text.h"

namespace qv::auth {

namespace {

// Counts bytes after trimming: a client id of 256 bytes passes, one of 257 is refused.
constexpr std::size_t kMaxClientIdBytes = 256;

// A literal "?" or "#" can only open a query or a fragment; checking the text
// also catches the empty ones the parser drops ("https://host/#").
bool has_query_or_fragment_mark(std::string_view text) {
  return text.find_first_of("?#") != std::string_view::npos;
}

// A user counts only when it has text, a password as soon as it is present. Callers that accept
// the URL then clear the tolerated empty user before they serialise it.
bool has_user_info(const http::ParsedUrl& url) {
  const auto user = url.user();
  return (user && !user->empty()) || url.password().has_value();
}

std::string ascii_lower(std::string text) {
  // Changes A to Z and nothing else, whatever the locale; bytes from 0x80 up pass through as they
  // are.
  std::ranges::transform(text, text.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return text;
}

// Plain parse, lower-cased host, serialised with "/" as its path. Shared by
// the checked origins and the unconfigured value.
std::optional<http::ParsedUrl> parse_origin_url(std::string_view text) {
  auto url = http::ParsedUrl::parse(text);
  if (!url) return std::nullopt;
  if (!url->set_host(ascii_lower(url->host()))) return std::nullopt;
  return url;
}

// The trimmed copy is what reaches both the configuration and the digest, so blanks around the id
// do not change the namespace.
std::optional<std::string> checked_client_id(std::string_view raw) {
  const std::string_view trimmed = text::trim(raw);
  if (trimmed.empty() || trimmed.size() > kMaxClientIdBytes) return std::nullopt;
  if (text::has_control(trimmed)) return std::nullopt;  // also invalid UTF-8
  return std::string(trimmed);
}

bool is_loopback_ip_literal(const http::ParsedUrl& url) {
  // An address tied to a zone is refused before its text is looked at.
  if (url.zone_id()) return false;
  const std::string host = url.host();
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    // inet_pton takes the bare address, so "[::1]" is cut to "::1". Only exactly ::1 is accepted;
    // an IPv4 loopback address mapped into IPv6 is not equal to it and fails.
    const std::string inner = host.substr(1, host.size() - 2);
    return inet_pton(AF_INET6, inner.c_str(), &v6) == 1 &&
           IN6_ARE_ADDR_EQUAL(&v6, &in6addr_loopback);
  }
  // The parser has already written IPv4 shorthand ("127.1") out in full, so a
  // dotted quad is the only IPv4 form left; a name never parses here.
  in_addr v4{};
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 &&
         (reinterpret_cast<const std::uint8_t*>(&v4.s_addr)[0] == 127);
}

// The serialised redirect URI when it is a loopback HTTP address with an
// explicit port and a real path.
std::optional<std::string> checked_redirect_uri(std::string_view text) {
  if (has_query_or_fragment_mark(text)) return std::nullopt;
  auto url = http::ParsedUrl::parse(text);
  if (!url) return std::nullopt;
  if (url->query() || url->fragment() || has_user_info(*url)) return std::nullopt;
  const std::string path = url->path();
  if (path.empty() || path == "/") return std::nullopt;
  if (!is_loopback_ip_literal(*url)) return std::nullopt;
  if (url->scheme() != "http") return std::nullopt;
  if (!url->explicit_port()) return std::nullopt;  // a written ":80" counts as none
  url->clear_user_info();                          // an empty "@" is no user, and is not sent
  return url->text();
}

bool valid_environment(std::string_view name) {
  // Holds for an empty name too, since there is no character to refuse. "development" passes,
  // "Development" does not.
  return std::ranges::all_of(
      name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string join_scopes(std::span<const std::string_view> scopes) {
  std::string joined;
  for (const std::string_view scope : scopes) {
    // The separator goes before each scope but the first, so the text has no leading or trailing
    // space.
    if (!joined.empty()) joined.push_back(' ');
    joined.append(scope);
  }
  return joined;
}

std::optional<std::string> resolved(const http::ParsedUrl& base, std::string_view route) {
  http::ParsedUrl url = base;
  if (!url.resolve(route)) return std::nullopt;
  return url.text();
}

AuthConfig with_scope_texts(AuthConfig config) {
  config.requested_scope_text = requested_scope_string();
  config.required_scope_text = required_scope_string();
  return config;
}

std::optional<AuthConfig> build_configured(const AuthSettings& settings) {
  AuthConfig config;
  const auto client_id = checked_client_id(settings.client_id);
  if (!client_id) return std::nullopt;
  const auto auth_origin = parse_builtin_origin(settings.auth_origin);
  if (!auth_origin) return std::nullopt;
  const auto api_origin = parse_builtin_origin(settings.api_origin);
  if (!api_origin) return std::nullopt;
  const auto redirect_uri = checked_redirect_uri(settings.redirect_uri);
  if (!redirect_uri) return std::nullopt;
  if (!valid_environment(settings.environment)) return std::nullopt;
  // Takes the checked forms, so this has to come after every check that rewrites a text.
  auto digest = runtime_namespace_digest(*auth_origin, *api_origin, *client_id, *redirect_uri,
                                         settings.environment);
  if (!digest) return std::nullopt;

  // The check hands back text, while resolving a route needs a parsed URL.
  const auto base = http::ParsedUrl::parse(*auth_origin);
  if (!base) return std::nullopt;
  auto authorize_url = resolved(*base, kAuthorizeRoute);
  auto token_url = resolved(*base, kTokenRoute);
  if (!authorize_url || !token_url) return std::nullopt;

  config.client_id = *client_id;
  config.auth_origin = *auth_origin;
  config.api_origin = *api_origin;
  config.authorize_url = std::move(*authorize_url);
  config.token_url = std::move(*token_url);
  config.redirect_uri = *redirect_uri;
  config.runtime_namespace = std::move(*digest);
  config.configured = true;
  return with_scope_texts(std::move(config));
}

// Looser than the strict path: an "http" origin fails parse_builtin_origin but parses here, so it
// ends as an unconfigured value and not as an error. The client id stays empty. Each error text
// names the condition that did not hold.
std::expected<AuthConfig, std::string> build_unconfigured(const AuthSettings& settings) {
  AuthConfig config;
  const auto auth_origin = parse_origin_url(settings.auth_origin);
  if (!auth_origin) return std::unexpected("the built-in auth origin is valid");
  const auto api_origin = parse_origin_url(settings.api_origin);
  if (!api_origin) return std::unexpected("the built-in API origin is valid");
  auto authorize_url = resolved(*auth_origin, kAuthorizeRoute);
  if (!authorize_url) return std::unexpected("the built-in authorization route is valid");
  auto token_url = resolved(*auth_origin, kTokenRoute);
  if (!token_url) return std::unexpected("the built-in token route is valid");
  // The redirect text from the settings is not read here, so a bad one cannot turn into the fatal
  // error.
  const auto redirect_uri = http::ParsedUrl::parse(kUnconfiguredRedirectUri);
  if (!redirect_uri) return std::unexpected("the built-in redirect URI is valid");

  config.auth_origin = auth_origin->text();
  config.api_origin = api_origin->text();
  config.authorize_url = std::move(*authorize_url);
  config.token_url = std::move(*token_url);
  config.redirect_uri = redirect_uri->text();
  config.runtime_namespace = std::string(kUnconfiguredNamespace);
  config.configured = false;
  return with_scope_texts(std::move(config));
}

void append_length_prefixed(std::vector<std::uint8_t>& out, std::string_view item) {
  const auto length = static_cast<std::uint64_t>(item.size());
  // Writes the highest byte first, eight bytes in all: a length of 24 becomes seven zero bytes and
  // then 0x18. The prefix keeps item borders apart, so "ab","c" and "a","bc" give different
  // messages. `shift` has to be signed, or the loop would not end.
  for (int shift = 56; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(length >> shift));
  }
  out.insert(out.end(), item.begin(), item.end());
}

}  // namespace

AuthSettings builtin_auth_settings() {
  return AuthSettings{
      .client_id = std::string(kBuiltinClientId),
      .auth_origin = std::string(kBuiltinAuthOrigin),
      .api_origin = std::string(kBuiltinApiOrigin),
      .redirect_uri = std::string(kBuiltinRedirectUri),
      .environment = std::string(kBuiltinEnvironment),
  };
}

AuthSettings with_origin_overrides(AuthSettings settings, const AuthOriginOverrides& overrides) {
  // An absent override leaves the setting as it was; each origin is replaced on its own.
  if (overrides.auth_origin) settings.auth_origin = *overrides.auth_origin;
  if (overrides.api_origin) settings.api_origin = *overrides.api_origin;
  return settings;
}

std::expected<AuthConfig, std::string> build_auth_config(const AuthSettings& settings) {
  // Which check failed is not kept; the caller sees only the cleared configured flag.
  if (auto configured = build_configured(settings)) return std::move(*configured);
  return build_unconfigured(settings);
}

AuthConfig build_auth_config() {
  auto config = build_auth_config(builtin_auth_settings());
  if (!config) {
    std::fprintf(stderr, "%s\n", config.error().c_str());
    std::abort();
  }
  return std::move(*config);
}

std::optional<std::string> parse_builtin_origin(std::string_view text) {
  // Looks at the raw text, because an empty query or fragment can no longer be seen after parsing.
  if (has_query_or_fragment_mark(text)) return std::nullopt;
  auto url = parse_origin_url(text);
  if (!url) return std::nullopt;
  if (has_user_info(*url) || url->query() || url->fragment()) return std::nullopt;
  if (url->path() != "/") return std::nullopt;  // the parser writes an empty path as "/"
  if (url->scheme() != "https") return std::nullopt;
  url->clear_user_info();  // "https://@host" serialises as "https://host/"
  return url->text();
}

std::expected<std::string, crypto::CryptoError> runtime_namespace_digest(
    std::string_view auth_origin, std::string_view api_origin, std::string_view client_id,
    std::string_view redirect_uri, std::string_view environment) {
  std::vector<std::uint8_t> message;
  // The order of the items is part of the digest; moving one changes every namespace and with it
  // which stored sessions can be read.
  for (const std::string_view item : {kNamespaceOpeningTag, auth_origin, api_origin, client_id,
                                      redirect_uri, kNamespaceClosingTag, environment}) {
    append_length_prefixed(message, item);
  }
  const auto digest = crypto::sha256(message);
  if (!digest) return std::unexpected(digest.error());
  // The digest's 32 bytes are 256 bits; at 6 bits a character that makes 43 characters.
  return crypto::base64_encode(*digest, crypto::Base64Variant::UrlNoPadding);
}

std::string requested_scope_string() { return join_scopes(kRequestedScopes); }

std::string required_scope_string() { return join_scopes(kReadScopes); }

}  // namespace qv::auth
