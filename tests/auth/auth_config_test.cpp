/*
 * Checks how the built-in authentication settings become an AuthConfig, and what comes back when a
 * setting is refused. Tests that vary a setting copy builtin_auth_settings(), alter a field and
 * pass the copy to build_auth_config(), which has three outcomes: a configured value, a value
 * marked unconfigured, or an error text when an origin cannot be read as a URL. The namespace of
 * the built-in configuration is compared with independent_digest(), so both computations have to
 * agree byte for byte. The last test fixes the order and number of the scopes, because the
 * required scope text is a prefix of the requested one.
 */
#include "auth/auth_config.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <set>
#include <string>

namespace qv::auth {
namespace {

// The namespace digest computed without the code under test: bytes
// assembled by hand, OpenSSL's SHA-256 and its base64, made URL-safe.
std::string independent_digest(const std::vector<std::string>& items) {
  // Each item goes in as an 8-byte length, high byte first, and then its own bytes: "bc" adds
  // seven zero bytes, 0x02, 0x62 and 0x63. The lengths mark where items begin and end, so no
  // separator is needed.
  std::string message;
  for (const std::string& item : items) {
    const std::uint64_t n = item.size();
    for (int i = 7; i >= 0; --i) message.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    message += item;
  }
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest);
  // The 32 digest bytes encode to 44 characters. EVP_EncodeBlock also writes a terminating NUL
  // that its return value does not count, so 45 of the 64 bytes are used.
  unsigned char b64[64] = {};
  const int len = EVP_EncodeBlock(b64, digest, sizeof digest);
  std::string text(reinterpret_cast<char*>(b64), static_cast<std::size_t>(len));
  // As 32 is two more than a multiple of three, the encoded text ends in a single "="; dropping it
  // leaves the 43 characters that the namespace tests expect.
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!text.empty() && text.back() == '=') text.pop_back();
  return text;
}

TEST(AuthConfigTest, BuiltInConfigurationIsConfigured) {
  // Without an argument build_auth_config() returns the config itself. The form that takes
  // settings can fail, so its result has to be tested before use.
  const AuthConfig config = build_auth_config();
  EXPECT_TRUE(config.configured);
  EXPECT_TRUE(config.native_two_factor);
  EXPECT_EQ(config.client_id.size(), 36u);
  EXPECT_EQ(config.auth_origin, "https://www.quorvane.com/");
  EXPECT_EQ(config.api_origin, "https://api.quorvane.com/");
  EXPECT_EQ(config.authorize_url, "https://www.quorvane.com/oauth/authorize");
  EXPECT_EQ(config.token_url, "https://www.quorvane.com/oauth/token");
  EXPECT_EQ(config.redirect_uri, "http://127.0.0.1:43821/oauth/callback");
  EXPECT_EQ(config.requested_scope_text, requested_scope_string());
  EXPECT_EQ(config.required_scope_text, required_scope_string());
  EXPECT_EQ(config.read_scopes.front(), "backoffice:shop:read");
}

TEST(AuthConfigTest, NamespaceMatchesAnIndependentDigest) {
  const AuthConfig config = build_auth_config();
  // The order of the seven items is part of the value: a fixed label, the auth origin, the API
  // origin, the client identifier, the redirect URI, a second fixed label and the environment.
  // Both origins appear in normalised form, with the trailing slash.
  EXPECT_EQ(config.runtime_namespace,
            independent_digest({"quorvane-desktop-auth-v1", "https://www.quorvane.com/",
                                "https://api.quorvane.com/", std::string(kBuiltinClientId),
                                "http://127.0.0.1:43821/oauth/callback",
                                "quorvane-desktop-runtime-namespace-v1", "development"}));
  ASSERT_EQ(config.runtime_namespace.size(), 43u);
  for (const char c : config.runtime_namespace) {
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
  }
}

TEST(AuthConfigTest, DigestPrefixesEveryItemWithItsBigEndianLength) {
  // A length prefix written little-endian, or a missing one, would give a
  // different digest; so would moving bytes between neighbouring items.
  const auto digest = runtime_namespace_digest("a", "bc", "", "d", "e");
  ASSERT_TRUE(digest.has_value());
  EXPECT_EQ(*digest, independent_digest({"quorvane-desktop-auth-v1", "a", "bc", "", "d",
                                         "quorvane-desktop-runtime-namespace-v1", "e"}));
  // Both calls join to the same letters, "abc". The lengths alone tell them apart: 1 and 2 against
  // 2 and 1.
  EXPECT_NE(*digest, *runtime_namespace_digest("ab", "c", "", "d", "e"));
}

TEST(AuthConfigTest, NamespaceChangesWithEachInput) {
  const AuthSettings base = builtin_auth_settings();
  // Element 0 stays the unchanged base, so the five altered copies are compared with it as well as
  // with each other.
  std::vector<AuthSettings> variants(6, base);
  variants[1].client_id = "6f0c2d9e-8b47-4a61-9c3e-2d7a1b6f4e80";
  variants[2].auth_origin = "https://login.quorvane.com";
  variants[3].api_origin = "https://api2.quorvane.com";
  variants[4].redirect_uri = "http://127.0.0.1:43822/oauth/callback";
  variants[5].environment = "production";
  std::set<std::string> namespaces;
  for (const AuthSettings& settings : variants) {
    const auto config = build_auth_config(settings);
    // An unconfigured value has the fixed text "unconfigured" as its namespace, so a refused
    // variant must stop the test here instead of being counted as one more distinct namespace.
    ASSERT_TRUE(config && config->configured);
    namespaces.insert(config->runtime_namespace);
  }
  EXPECT_EQ(namespaces.size(), variants.size());
}

TEST(AuthConfigTest, OriginsNormaliseToOneText) {
  // Differences that do not change the origin disappear: letter case in scheme and host, a missing
  // final slash, the default https port 443 and an empty user-info part before "@". Another port,
  // such as 8443 in the check after the loop, is kept.
  const std::string_view spellings[] = {"https://www.quorvane.com", "https://www.quorvane.com/",
                                        "HTTPS://WWW.Quorvane.COM", "https://www.quorvane.com:443/",
                                        "https://@www.quorvane.com"};
  for (const std::string_view text : spellings) {
    EXPECT_EQ(parse_builtin_origin(text), "https://www.quorvane.com/") << text;
  }
  EXPECT_EQ(parse_builtin_origin("https://www.quorvane.com:8443"),
            "https://www.quorvane.com:8443/");
}

TEST(AuthConfigTest, ChecksSelectTheUnconfiguredValue) {
  enum Field { ClientId, AuthOrigin, ApiOrigin, Redirect, Environment };
  // A row replaces one setting and leaves the others built in, so the expected verdict depends on
  // that setting alone.
  struct Case {
    Field field;
    std::string value;
    bool configured;
  };
  const Case cases[] = {
      // client identifier: trimmed, 1..256 bytes, no control character
      {ClientId, " \t\n ", false},
      {ClientId, "", false},
      {ClientId, std::string(256, 'a'), true},
      {ClientId, std::string(257, 'a'), false},
      {ClientId, "\t " + std::string(256, 'a') + " \t", true},
      {ClientId, "\xe3\x80\x80id\xc2\xa0", true},  // Unicode white space trimmed
      {ClientId, "a\tb", false},
      {ClientId, "a\x7f", false},
      {ClientId, "a\xc2\x9f", false},  // C1 control
      {ClientId, "a\xff", false},      // not UTF-8
      // origins: https, no user info, query, fragment or path
      {AuthOrigin, "https://www.quorvane.com/api", false},
      {AuthOrigin, "https://www.quorvane.com/?", false},
      {AuthOrigin, "https://www.quorvane.com?x=1", false},
      {AuthOrigin, "https://www.quorvane.com/#", false},
      {AuthOrigin, "https://user@www.quorvane.com", false},
      {AuthOrigin, "https://:secret@www.quorvane.com", false},
      {AuthOrigin, "http://www.quorvane.com", false},
      {AuthOrigin, "www.quorvane.com", false},
      {AuthOrigin, "HTTPS://www.quorvane.com", true},
      {ApiOrigin, "https://api.quorvane.com/v1", false},
      {ApiOrigin, "http://api.quorvane.com", false},
      {ApiOrigin, "https://api.quorvane.com/", true},
      // redirect URI: loopback IP literal, http, explicit port, real path
      {Redirect, "http://localhost:43821/oauth/callback", false},
      {Redirect, "http://127.0.0.1/oauth/callback", false},
      {Redirect, "http://127.0.0.1:80/oauth/callback", false},
      {Redirect, "http://127.0.0.1:43821/", false},
      {Redirect, "http://127.0.0.1:43821", false},
      {Redirect, "http://127.0.0.1:43821/oauth/callback?x=1", false},
      {Redirect, "http://127.0.0.1:43821/oauth/callback#f", false},
      {Redirect, "http://user@127.0.0.1:43821/oauth/callback", false},
      {Redirect, "https://127.0.0.1:43821/oauth/callback", false},
      {Redirect, "http://10.0.0.1:43821/oauth/callback", false},
      {Redirect, "http://127.0.0.1.example:43821/oauth/callback", false},
      {Redirect, "http://[::2]:43821/oauth/callback", false},
      {Redirect, "http://127.0.0.2:43821/oauth/callback", true},
      {Redirect, "http://[::1]:43821/oauth/callback", true},
      // environment: lower-case ASCII letters, digits, "-"
      {Environment, "Development", false},
      {Environment, "dev_1", false},
      {Environment, "dev 1", false},
      {Environment, "dev-1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Every row starts from fresh settings; a bad value kept from an earlier row would make later
    // good rows come out unconfigured.
    AuthSettings settings = builtin_auth_settings();
    switch (c.field) {
      case ClientId:
        settings.client_id = c.value;
        break;
      case AuthOrigin:
        settings.auth_origin = c.value;
        break;
      case ApiOrigin:
        settings.api_origin = c.value;
        break;
      case Redirect:
        settings.redirect_uri = c.value;
        break;
      case Environment:
        settings.environment = c.value;
        break;
    }
    // Origins are tried directly with parse_builtin_origin() and again through
    // build_auth_config(), which holds both to the same verdict.
    const bool origin = c.field == AuthOrigin || c.field == ApiOrigin;
    if (origin) {
      EXPECT_EQ(parse_builtin_origin(c.value).has_value(), c.configured);
    }
    const auto config = build_auth_config(settings);
    // An error is acceptable for an origin alone. A bad client identifier, redirect URI or
    // environment still has to give a value, marked unconfigured.
    if (!config) {
      // Not even a plain URL: the fallback itself fails (see the test below).
      EXPECT_TRUE(origin);
      continue;
    }
    EXPECT_EQ(config->configured, c.configured);
    if (c.configured) {
      EXPECT_EQ(config->runtime_namespace.size(), 43u);
    } else {
      // Whichever field was refused, the client identifier is blank and the redirect URI is a
      // fixed placeholder, so no refused text shows up in these two.
      EXPECT_EQ(config->runtime_namespace, "unconfigured");
      EXPECT_EQ(config->client_id, "");
      EXPECT_EQ(config->redirect_uri, "http://127.0.0.1:1/oauth/callback");
    }
  }
}

TEST(AuthConfigTest, UnconfiguredValueKeepsTheParsedOriginsAndScopes) {
  AuthSettings settings = builtin_auth_settings();
  settings.client_id = "";
  const auto config = build_auth_config(settings);
  ASSERT_TRUE(config.has_value());
  EXPECT_FALSE(config->configured);
  EXPECT_EQ(config->auth_origin, "https://www.quorvane.com/");
  EXPECT_EQ(config->api_origin, "https://api.quorvane.com/");
  EXPECT_EQ(config->authorize_url, "https://www.quorvane.com/oauth/authorize");
  EXPECT_EQ(config->token_url, "https://www.quorvane.com/oauth/token");
  EXPECT_EQ(config->requested_scope_text, requested_scope_string());
  EXPECT_EQ(config->required_scope_text, required_scope_string());

  // An origin refused by the checks still parses as a plain URL there.
  settings = builtin_auth_settings();
  // The strict check refuses the path, but the fallback's plain parse accepts the text. The
  // endpoint is then built from the origin alone, so "/api" does not appear in the authorize
  // address.
  settings.auth_origin = "https://www.quorvane.com/api";
  const auto with_path = build_auth_config(settings);
  ASSERT_TRUE(with_path.has_value());
  EXPECT_FALSE(with_path->configured);
  EXPECT_EQ(with_path->authorize_url, "https://www.quorvane.com/oauth/authorize");
}

TEST(AuthConfigTest, TextThatIsNoURLAtAllIsAFatalProgrammingError) {
  AuthSettings settings = builtin_auth_settings();
  // The error text names the origin that failed, so the two are broken one at a time, with the
  // settings restored in between.
  settings.auth_origin = "not a url";
  EXPECT_EQ(build_auth_config(settings).error(), "the built-in auth origin is valid");
  settings = builtin_auth_settings();
  settings.api_origin = "";
  EXPECT_EQ(build_auth_config(settings).error(), "the built-in API origin is valid");
}

TEST(AuthConfigTest, OriginOverridesPassTheSameChecks) {
  // Overrides are applied before the configuration is built, so they go through the same https
  // check and normalisation: the auth origin given here gains its final slash. The result is
  // configured but has a namespace of its own.
  const AuthSettings overridden = with_origin_overrides(
      builtin_auth_settings(),
      {.auth_origin = "https://auth.test.example:8443", .api_origin = "https://api.test.example"});
  const auto config = build_auth_config(overridden);
  ASSERT_TRUE(config.has_value());
  EXPECT_TRUE(config->configured);
  EXPECT_EQ(config->auth_origin, "https://auth.test.example:8443/");
  EXPECT_EQ(config->token_url, "https://auth.test.example:8443/oauth/token");
  EXPECT_EQ(config->api_origin, "https://api.test.example/");
  EXPECT_NE(config->runtime_namespace, build_auth_config().runtime_namespace);

  // A field left unset in the overrides keeps the built-in text.
  const auto only_api =
      with_origin_overrides(builtin_auth_settings(), {.api_origin = "https://api.test.example"});
  EXPECT_EQ(only_api.auth_origin, kBuiltinAuthOrigin);

  // Plain http on a loopback address suits the redirect URI but not an origin. The text still
  // parses as a URL, so the outcome is an unconfigured value and not an error.
  const auto plain_http = build_auth_config(
      with_origin_overrides(builtin_auth_settings(), {.api_origin = "http://127.0.0.1:8080"}));
  ASSERT_TRUE(plain_http.has_value());
  EXPECT_FALSE(plain_http->configured);
}

TEST(ScopesTest, RequestedScopesInTheirFixedOrder) {
  // The set drops duplicates, so a size of 72 also shows that no scope repeats among them.
  // Positions 0 to 21 hold the 22 read scopes and 22 to 71 the 50 write scopes; a scope inserted
  // in the middle moves the positions checked below.
  const std::set<std::string_view> distinct(kRequestedScopes.begin(), kRequestedScopes.end());
  EXPECT_EQ(distinct.size(), 72u);
  EXPECT_EQ(kRequestedScopes[21], "backoffice:notifications") << "last read scope";
  EXPECT_EQ(kRequestedScopes[22], "backoffice:shop:write") << "first write scope";
  EXPECT_EQ(kRequestedScopes[71], "backoffice:shop:add");

  const std::string text = requested_scope_string();
  EXPECT_TRUE(text.starts_with("backoffice:shop:read backoffice:category:read "));
  EXPECT_TRUE(text.ends_with(" backoffice:wallet:write backoffice:shop:add"));
  EXPECT_EQ(std::count(text.begin(), text.end(), ' '), 71);
  const std::string required = required_scope_string();
  // The added space makes sure the required text ends at a scope boundary and not in the middle of
  // a longer name. With 22 scopes it has 21 spaces, against 71 for all 72.
  EXPECT_TRUE(text.starts_with(required + " "));
  EXPECT_EQ(std::count(required.begin(), required.end(), ' '), 21);
}

}  // namespace
}  // namespace qv::auth
