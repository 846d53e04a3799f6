#pragma once
// The built-in sign-in configuration.
//
// The platform's sign-in settings are compiled in. At start-up they are
// checked in a fixed order and turned into one immutable `AuthConfig`; when
// a check fails the program still starts, with the unconfigured value in
// which no sign-in can succeed. Nothing is reported at that point: the
// configured flag tells the rest of the program.
//
// The runtime namespace derived here binds every stored credential and
// payload key to this exact combination of origins, client, redirect URI and
// environment; changing any of them makes earlier stored sessions
// unreadable by design.
//
// Pure functions; callable from any thread.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto.h"

namespace qv::auth {

// ---- Built-in values ----------------------------------------------------

inline constexpr std::string_view kBuiltinClientId = "5f0c2d9e-8b47-4a61-9c3e-2d7a1b6f4e80";
inline constexpr std::string_view kBuiltinAuthOrigin = "https://www.quorvane.com";
inline constexpr std::string_view kBuiltinApiOrigin = "https://api.quorvane.com";
inline constexpr std::string_view kBuiltinRedirectUri = "http://127.0.0.1:43821/oauth/callback";
inline constexpr std::string_view kBuiltinEnvironment = "development";

// What the unconfigured value carries instead of the redirect URI: port 1,
// where nothing of ours listens.
inline constexpr std::string_view kUnconfiguredRedirectUri = "http://127.0.0.1:1/oauth/callback";
inline constexpr std::string_view kUnconfiguredNamespace = "unconfigured";

inline constexpr std::string_view kAuthorizeRoute = "/oauth/authorize";
inline constexpr std::string_view kTokenRoute = "/oauth/token";

// The length-prefixed items that open and close the namespace digest.
inline constexpr std::string_view kNamespaceOpeningTag = "quorvane-desktop-auth-v1";
inline constexpr std::string_view kNamespaceClosingTag = "quorvane-desktop-runtime-namespace-v1";

// The requested scopes in their fixed order; the first 22 are the read
// scopes that every sign-in must be granted, the rest are the write and
// extra scopes. Every scope list the page receives keeps this order.
inline constexpr std::size_t kReadScopeCount = 22;
inline constexpr std::array<std::string_view, 72> kRequestedScopes = {
    // read scopes
    "backoffice:shop:read", "backoffice:category:read", "backoffice:product:read",
    "backoffice:order:read", "backoffice:customer:read", "backoffice:page:read", "articles",
    "backoffice:logistic:read", "backoffice:discount-code:read", "backoffice:coupon:read",
    "backoffice:offer:read", "backoffice:cashback:read", "backoffice:lottery:read",
    "backoffice:giftcard:read", "backoffice:report:read", "backoffice:reviews:read",
    "backoffice:property-set:read", "backoffice:ribbon:read", "backoffice:finance:read",
    "backoffice:business-profile:read", "backoffice:faq:read", "backoffice:notifications",
    // write and extra scopes
    "backoffice:shop:write", "backoffice:product:write", "backoffice:category:write",
    "backoffice:order:write", "backoffice:customer:write", "backoffice:page:write",
    "backoffice:logistic:write", "backoffice:discount-code:write", "backoffice:coupon:write",
    "backoffice:offer:write", "backoffice:cashback:write", "backoffice:lottery:write",
    "backoffice:giftcard:write", "backoffice:finance:write", "backoffice:business-profile:write",
    "backoffice:faq:write", "backoffice:reviews:write", "backoffice:property-set:write",
    "backoffice:ribbon:write", "backoffice:staff:read", "backoffice:staff:write",
    "backoffice:support-tickets", "backoffice:community:read", "backoffice:community:write",
    "backoffice:ai:read", "backoffice:ai:write", "backoffice:note:read", "backoffice:note:write",
    "backoffice:print:read", "backoffice:print:write", "backoffice:affiliate:read",
    "backoffice:affiliate:write", "backoffice:company:read", "backoffice:company:write",
    "backoffice:vendor-payment:read", "backoffice:vendor-payment:write", "vendor-read",
    "vendor-write", "agency:read", "agency:write", "connect:provider:read",
    "connect:provider:write", "quorvane:monetization:read", "quorvane:monetization:write",
    "quorvane:developer:read", "quorvane:developer:write", "profile", "backoffice:wallet:read",
    "backoffice:wallet:write", "backoffice:shop:add",
};

inline constexpr std::span<const std::string_view, kReadScopeCount> kReadScopes{
    kRequestedScopes.data(), kReadScopeCount};

// ---- The configuration --------------------------------------------------

// The raw texts the configuration is built from: the built-in values, or
// those with the headless driver's origin overrides applied.
struct AuthSettings {
  std::string client_id;
  std::string auth_origin;
  std::string api_origin;
  std::string redirect_uri;
  std::string environment;
};

struct AuthOriginOverrides {
  std::optional<std::string> auth_origin;  // --auth-origin
  std::optional<std::string> api_origin;   // --api-origin
};

AuthSettings builtin_auth_settings();

// The built-in settings with the given origins in place of the built-in
// ones. The overrides are not trusted: they pass through the same checks
// when the configuration is built.
AuthSettings with_origin_overrides(AuthSettings settings, const AuthOriginOverrides& overrides);

// Every URL is held as its serialised text, which is what goes on the wire
// and into the namespace digest.
struct AuthConfig {
  std::string client_id;      // trimmed; empty when unconfigured
  std::string auth_origin;    // "https://host/", with the trailing "/"
  std::string api_origin;     // "https://host/"
  std::string authorize_url;  // auth origin + "oauth/authorize"
  std::string token_url;      // auth origin + "oauth/token"
  std::string redirect_uri;
  std::string requested_scope_text;  // 72 scopes, single spaces
  std::string required_scope_text;   // the 22 read scopes, single spaces
  std::span<const std::string_view, kReadScopeCount> read_scopes = kReadScopes;
  std::string runtime_namespace;  // 43 characters, or "unconfigured"
  bool native_two_factor = true;
  bool configured = false;
};

// Builds the configuration from `settings`. A failed check gives the
// unconfigured value. The only error is a text that even the unconfigured
// value cannot parse; it carries the fatal start-up message ("the built-in
// auth origin is valid", ...). With the built-in texts that cannot happen.
std::expected<AuthConfig, std::string> build_auth_config(const AuthSettings& settings);

// The built-in configuration. Ends the process (a programming error) in the
// case the function above reports.
AuthConfig build_auth_config();

// The normalised origin ("https://host/" or "https://host:port/") when
// `text` is an absolute https URL without user info, query or fragment and
// with a path that is empty or "/"; nothing otherwise. The host is
// lower-cased.
std::optional<std::string> parse_builtin_origin(std::string_view text);

// base64url without padding (43 characters) of the SHA-256 of seven items,
// each preceded by its byte length as a 64-bit big-endian number: the
// opening tag, the four texts, the closing tag and the environment. An error
// only when the digest library fails.
std::expected<std::string, crypto::CryptoError> runtime_namespace_digest(
    std::string_view auth_origin, std::string_view api_origin, std::string_view client_id,
    std::string_view redirect_uri, std::string_view environment = kBuiltinEnvironment);

// The 72 requested scopes joined with single spaces, read scopes first.
std::string requested_scope_string();
// The 22 read scopes joined with single spaces.
std::string required_scope_string();

}  // namespace qv::auth
