/*
 * Checks the application's fixed settings: package identity, main window, development server and
 * content security policy. Most tests compare constants or lookups directly, while the identifier
 * and policy tests also pass in values and look at what is chosen or rendered. The policy is
 * tested twice, once as the full rendered text and once directive by directive, so a change to its
 * sources usually has to be made in the expected text here too.
 */
#include "app/app_config.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "update/trust.h"

namespace qv::app {
namespace {

// The version is available from two places, and this fails when one is changed without the other.
TEST(AppConfigTest, PackageVersionIsTheInstalledIdentityVersion) {
  EXPECT_EQ(kPackageInfo.version, update::running_installed_identity().version);
}

// A null pointer stands for no override. Anything refused falls back to the packaged identifier
// and raises no error.
TEST(AppConfigTest, IdentifierOverrideIsTakenOnlyWhenItIsAFolderName) {
  EXPECT_EQ(choose_application_identifier(nullptr), kPackageInfo.identifier);
  EXPECT_EQ(choose_application_identifier("com.quorvane.desktop"), "com.quorvane.desktop");
  EXPECT_EQ(choose_application_identifier("a_b-C.9"), "a_b-C.9");
  // The limit is inclusive: 100 characters pass and 101 do not. Both strings are named locals
  // because c_str() is valid just while its string lives.
  const std::string longest(100, 'a');
  EXPECT_EQ(choose_application_identifier(longest.c_str()), longest);
  const std::string too_long(101, 'a');
  // Separators and dot names would lead to another folder, and spaces and non-ASCII bytes are
  // refused as well.
  for (const char* refused : {"", ".", "..", "../etc", "a/b", "com quorvane", "com.quorvane\\x",
                              "\xc3\xa9", too_long.c_str()}) {
    EXPECT_EQ(choose_application_identifier(refused), kPackageInfo.identifier) << refused;
  }
}

TEST(AppConfigTest, MainWindowIsFoundByExactLabel) {
  const WindowConfig* main = find_window_config("main");
  // A fatal check, since the lines below read through the pointer.
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->create) << "only the setup step creates it";
  EXPECT_FALSE(main->visible) << "shown after the setup step's checks";
  EXPECT_EQ(find_window_config("Main"), nullptr);
  EXPECT_EQ(find_window_config("main "), nullptr);
}

// The build flag decides which branch is compiled, so one build tests one of the two cases.
TEST(AppConfigTest, NoDevelopmentServerUnlessAskedFor) {
#ifdef QV_DEV_SERVER
  ASSERT_TRUE(kDevServerUrl.has_value());
  EXPECT_EQ(*kDevServerUrl, "http://127.0.0.1:1420/");
#else
  EXPECT_FALSE(kDevServerUrl.has_value());
#endif
}

TEST(ContentSecurityPolicyTest, RendersDirectivesInOrderWithHashesInScriptSrc) {
  const std::vector<std::string> hashes = {"'sha256-AAAA'", "'sha256-BBBB'"};
  // Hashes follow 'self' in the order given. Directives are joined by "; " with nothing after the
  // last.
  EXPECT_EQ(render_content_security_policy(hashes),
            "base-uri 'self'; "
            "connect-src 'self' ipc: https://*.quorvane.com wss://*.quorvane.com; "
            "default-src 'self'; "
            "font-src 'self' data:; "
            "form-action 'self'; "
            "frame-ancestors 'none'; "
            "frame-src 'self' quorvane-render://localhost; "
            "img-src 'self' asset: blob: data: https://quorvane.com https://*.quorvane.com; "
            "object-src 'none'; "
            "script-src 'self' 'sha256-AAAA' 'sha256-BBBB'; "
            "style-src 'self' 'unsafe-inline'");
  // With no hashes the semicolon follows 'self' directly, with no stray space.
  EXPECT_TRUE(render_content_security_policy({}).find("script-src 'self';") != std::string::npos);
}

TEST(ContentSecurityPolicyTest, ElevenDistinctDirectivesWithWellFormedSources) {
  const auto policy = content_security_policy();
  std::set<std::string_view> names;
  for (const CspDirective& directive : policy) {
    names.insert(directive.name);
    EXPECT_FALSE(directive.sources.empty()) << directive.name;
    for (const std::string_view source : directive.sources) {
      // A separator inside a source would split or end the directive.
      EXPECT_EQ(source.find_first_of(" ;,\t\r\n"), std::string_view::npos) << source;
      // A source that mentions the platform's domain must also end with the host constant, so the
      // two cannot drift apart.
      if (source.find("quorvane.com") != std::string_view::npos) {
        EXPECT_TRUE(source.ends_with(kPlatformWebHost)) << source;
      }
    }
  }
  EXPECT_EQ(policy.size(), 11u);
  // The set drops repeated names, so equal counts prove that no directive occurs twice. Browsers
  // ignore a repeated directive.
  EXPECT_EQ(names.size(), 11u);
}

}  // namespace
}  // namespace qv::app
