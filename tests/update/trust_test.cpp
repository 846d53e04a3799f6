/*
 * Checks the decision on whether this build may update itself, from the installed identity through
 * the trust settings and the install policy to check_update_support, which takes the three
 * together and answers with the code of the first step that fails. The tables start from a good
 * value and vary it row by row, so the row's name in a failure message points to the broken rule.
 * The tests of the configured settings also go through the process environment and a file on disk.
 * What they expect depends on QV_TEST_BUILD: with it the file named by kTrustFileVariable is used,
 * without it the built-in text stays in force.
 */
#include "update/trust.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "support/temp_dir.h"
#include "update/strict_json.h"

namespace qv::update {
namespace {

// The good starting value for the tables below: it passes validation and, with good trust and
// policy, the support check. The JSON test compares its printed form byte for byte, and the
// test-identity test expects "linux" and "alpha" to survive, so a change here must be carried into
// those expectations.
InstalledIdentity linux_identity() {
  return InstalledIdentity{.version = "0.4.2",
                           .build = 3,
                           .platform = "linux",
                           .architecture = "x64",
                           .package_type = "tar.zst",
                           .channel = "alpha"};
}

// Folds success into an empty optional, so that a table can hold "no error" and an error code in
// one column and compare both with a single EXPECT_EQ. error() is read only after the result is
// known to have failed.
std::optional<UpdateErrorCode> code_of(const UpdateResult<void>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Either architecture is accepted because the test runs on whatever machine it was built for. The
// build number needs its own check at the end: validation lets an identity without one pass, and
// only check_update_support turns it away.
TEST(InstalledIdentityTest, RunningBuildIsAValidLinuxIdentity) {
  const InstalledIdentity running = running_installed_identity();
  EXPECT_EQ(running.platform, "linux");
  EXPECT_TRUE(running.architecture == "x64" || running.architecture == "arm64");
  EXPECT_EQ(running.package_type, "tar.zst");
  EXPECT_TRUE(validate_installed_identity(running));
  EXPECT_TRUE(running.build.has_value()) << "support needs a build number";
}

// Rows with several faults pin the order of the rules. Version " 0.4.2" with build 0 and platform
// "beos" must give InvalidManifest, although build 0 alone gives InstalledMetadataMissing. In the
// same way an empty package type is reported before the unknown architecture "ia64". Reordering
// the checks in the validator would change these codes.
TEST(InstalledIdentityTest, ValidationTakesTheFirstFailingRule) {
  // Each call changes a fresh copy of the good identity, so no row can affect another.
  const auto T = [](auto change) {
    InstalledIdentity identity = linux_identity();
    change(identity);
    return identity;
  };
  using I = InstalledIdentity;
  struct Case {
    const char* name;
    InstalledIdentity identity;
    std::optional<UpdateErrorCode> expected;
  };
  const auto invalid = UpdateErrorCode::InvalidManifest;
  const auto missing = UpdateErrorCode::InstalledMetadataMissing;
  const auto unsupported = UpdateErrorCode::UnsupportedTarget;
  // The edges are tested from both sides. "1.0.0-" is 6 bytes, so 59 more make 65 and are refused,
  // while 58 more make 64 and pass. Builds run from 1 to 2^53-1, the range in which a double still
  // tells neighbouring integers apart. Package types are judged together with the platform:
  // "appimage" is good on linux and refused on windows, and "tar.zst" is refused on macos.
  const Case cases[] = {
      {"linux tar.zst", linux_identity(), std::nullopt},
      {"leading v", T([](I& i) { i.version = "v0.4.2"; }), invalid},
      {"leading zero", T([](I& i) { i.version = "0.04.2"; }), invalid},
      {"65 bytes",
       T([](I& i) { i.version = "1.0.0-" + std::string(59, 'a'); }), invalid},
      {"64 bytes", T([](I& i) { i.version = "1.0.0-" + std::string(58, 'a'); }), std::nullopt},
      {"version before every other rule",
       T([](I& i) { i.version = " 0.4.2"; i.build = 0; i.platform = "beos"; }), invalid},
      {"build 0", T([](I& i) { i.build = 0; }), missing},
      {"build 2^53", T([](I& i) { i.build = 9007199254740992ULL; }), missing},
      {"build 1", T([](I& i) { i.build = 1; }), std::nullopt},
      {"build 2^53-1", T([](I& i) { i.build = 9007199254740991ULL; }), std::nullopt},
      {"no build", T([](I& i) { i.build.reset(); }), std::nullopt},
      {"no package type", T([](I& i) { i.package_type.clear(); i.architecture = "ia64"; }),
       missing},
      {"architecture x86_64", T([](I& i) { i.architecture = "x86_64"; }), unsupported},
      {"architecture arm64", T([](I& i) { i.architecture = "arm64"; }), std::nullopt},
      {"architecture in capitals", T([](I& i) { i.architecture = "X64"; }), unsupported},
      {"channel development", T([](I& i) { i.channel = "development"; }), unsupported},
      {"channel stable", T([](I& i) { i.channel = "stable"; }), std::nullopt},
      {"windows appimage", T([](I& i) { i.platform = "windows"; i.package_type = "appimage"; }),
       unsupported},
      {"linux appimage", T([](I& i) { i.package_type = "appimage"; }), std::nullopt},
      {"windows exe", T([](I& i) { i.platform = "windows"; i.package_type = "exe"; }),
       std::nullopt},
      {"macos tar.zst", T([](I& i) { i.platform = "macos"; }), unsupported},
      {"linux unpackaged", T([](I& i) { i.package_type = "unpackaged"; }), unsupported},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_of(validate_installed_identity(c.identity)), c.expected) << c.name;
  }
}

// Pre-release and build parts are allowed, but there must be one spelling for a version. The
// refused texts have a prefix, a trailing space, a leading zero, a missing third number and a
// numeric pre-release part with a leading zero. "rc.1" is fine where "01" is not.
TEST(InstalledIdentityTest, CanonicalVersionIsPrintedBackByteForByte) {
  EXPECT_TRUE(parse_canonical_version("1.2.3-rc.1+build.5"));
  for (const char* text : {"v1.2.3", "1.2.3 ", "1.02.3", "1.2", "1.2.3-01"}) {
    const auto parsed = parse_canonical_version(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), UpdateErrorCode::InvalidManifest);
  }
}

// The writer always prints all six members, in a fixed order and without spaces, and uses null for
// a missing build and for an empty package type. The reader takes null and an absent member as the
// same thing, which is why both identities come back equal to what was written.
TEST(InstalledIdentityTest, JsonFormRoundTripsAndIsReadLeniently) {
  InstalledIdentity no_build = linux_identity();
  no_build.build.reset();
  no_build.package_type.clear();
  EXPECT_EQ(installed_identity_json(linux_identity()),
            R"({"version":"0.4.2","build":3,"platform":"linux","architecture":"x64",)"
            R"("packageType":"tar.zst","channel":"alpha"})");
  EXPECT_EQ(installed_identity_json(no_build),
            R"({"version":"0.4.2","build":null,"platform":"linux","architecture":"x64",)"
            R"("packageType":null,"channel":"alpha"})");
  for (const InstalledIdentity& identity : {linux_identity(), no_build}) {
    const auto value = strict::parse(installed_identity_json(identity));
    ASSERT_TRUE(value);
    EXPECT_EQ(read_installed_identity(*value), identity);
  }

  // Gives an empty optional both when the text is not acceptable JSON and when the reader refuses
  // the parsed value. The refusals below therefore do not tell which of the two layers said no.
  const auto read = [](std::string_view text) -> std::optional<InstalledIdentity> {
    const auto value = strict::parse(text);
    if (!value) return std::nullopt;
    return read_installed_identity(*value);
  };
  EXPECT_EQ(read(R"({"version":"0.4.2","platform":"linux","architecture":"x64",
                     "channel":"alpha","future":[1]})"),
            no_build)
      << "build and packageType may be absent; unknown members are skipped";
  // Leniency ends at the optional members: without a channel there is no identity at all. A build
  // of -1 is likewise refused and not treated as absent.
  EXPECT_FALSE(read(R"({"version":"0.4.2","platform":"linux","architecture":"x64"})"));
  EXPECT_FALSE(read(R"({"version":"0.4.2","build":-1,"platform":"linux","architecture":"x64",
                        "channel":"alpha"})"));
  EXPECT_FALSE(read(R"({"version":"0.4.2","platform":"linux","architecture":"x64",
                        "channel":"alpha","channel":"beta"})"))
      << "a repeated member is refused";
}

// ---- Trust -----------------------------------------------------------

std::string trust_text(std::string_view origin, std::string_view bases,
                       std::string_view keys = "[]") {
  // The origin is pasted between quotes without escaping, while bases and keys are pasted as raw
  // JSON. A caller must escape the origin itself: the backslash row passes two backslashes to put
  // a single one into the parsed URL.
  return std::string(R"({"origin":")") + std::string(origin) + R"(","cdn_bases":)" +
         std::string(bases) + R"(,"keys":)" + std::string(keys) +
         R"(,"windows_publishers_sha256":[]})";
}

// Every refusal must carry the same code, TrustNotConfigured, whether the JSON, a URL or a key
// entry is at fault. The callers need not tell these cases apart; in a failure only the row's name
// does.
TEST(TrustSettingsTest, ReadsStrictlyAndChecksOriginAndBases) {
  struct Case {
    const char* name;
    std::string text;
    bool usable;
  };
  // Delimiters count even with nothing behind them: "/?" is refused like "/?a=1", and ":pw@" is
  // refused though the user name is empty. An origin may have a port but no path beyond "/",
  // whereas a download base may have a path and must end in "/". Key entries are checked here for
  // their members, not for usable key material: the public key "x" passes.
  const Case cases[] = {
      {"origin and base", trust_text("https://updates.example/", R"(["https://cdn.example/r/"])"),
       true},
      {"origin with a port", trust_text("https://updates.example:8443/", "[]"), true},
      {"origin without path is \"/\"", trust_text("https://updates.example", "[]"), true},
      {"origin with a path", trust_text("https://updates.example/api/", "[]"), false},
      {"http origin", trust_text("http://updates.example/", "[]"), false},
      {"user name", trust_text("https://user@updates.example/", "[]"), false},
      {"password", trust_text("https://:pw@updates.example/", "[]"), false},
      {"query", trust_text("https://updates.example/?a=1", "[]"), false},
      {"empty query", trust_text("https://updates.example/?", "[]"), false},
      {"fragment", trust_text("https://updates.example/#x", "[]"), false},
      {"backslash", trust_text(R"(https://updates.example\\)", "[]"), false},
      {"not a URL", trust_text("updates.example", "[]"), false},
      {"base not ending in /", trust_text("https://u.example/", R"(["https://cdn.example/r"])"),
       false},
      {"http base", trust_text("https://u.example/", R"(["http://cdn.example/"])"), false},
      {"base with a query", trust_text("https://u.example/", R"(["https://cdn.example/?q"])"),
       false},
      {"key with all members",
       trust_text("https://u.example/", "[]", R"([{"id":"k","public_key":"x","revoked":false}])"),
       true},
      {"key missing revoked",
       trust_text("https://u.example/", "[]", R"([{"id":"k","public_key":"x"}])"), false},
      {"key with an unknown member",
       trust_text("https://u.example/", "[]",
                  R"([{"id":"k","public_key":"x","revoked":false,"note":""}])"),
       false},
      {"key with a repeated member",
       trust_text("https://u.example/", "[]",
                  R"([{"id":"k","id":"j","public_key":"x","revoked":false}])"),
       false},
      {"unknown member",
       R"({"origin":"https://u.example/","cdn_bases":[],"keys":[],"windows_publishers_sha256":[],"x":1})",
       false},
      {"missing member", R"({"origin":"https://u.example/","cdn_bases":[],"keys":[]})", false},
      {"repeated member",
       R"({"origin":"https://u.example/","origin":"https://u.example/","cdn_bases":[],"keys":[],"windows_publishers_sha256":[]})",
       false},
      {"trailing data", trust_text("https://u.example/", "[]") + "x", false},
      {"wrong type", R"({"origin":"https://u.example/","cdn_bases":"","keys":[],"windows_publishers_sha256":[]})",
       false},
  };
  for (const Case& c : cases) {
    const auto trust = parse_trust_settings(c.text);
    EXPECT_EQ(trust.has_value(), c.usable) << c.name;
    if (!trust) {
      EXPECT_EQ(trust.error(), UpdateErrorCode::TrustNotConfigured) << c.name;
    }
  }
  // The parser hands a revoked key on with its flag set and does not drop it. Leaving revoked keys
  // out of account is the work of check_update_support, as its "only revoked keys" row shows.
  const auto read = parse_trust_settings(trust_text(
      "https://u.example/", R"(["https://cdn.example/"])",
      R"([{"id":"k1","public_key":"AAAA","revoked":true}])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->origin, "https://u.example/");
  EXPECT_EQ(read->cdn_bases, std::vector<std::string>{"https://cdn.example/"});
  EXPECT_EQ(read->keys, (std::vector<TrustedKey>{{"k1", "AAAA", true}}));
}

// The function under test answers with a plain bool, so broken JSON, an unknown schema and a
// declaration set to false all look the same to the caller: installing is not allowed.
TEST(InstallPolicyTest, AllowsOnlyTheCompleteDeclaration) {
  const std::string digest(64, 'a');
  // The arguments are JSON tokens, not values, so a row can pass null or a quoted "true" where a
  // boolean belongs. An empty acceptance leaves the member out altogether, which is a different
  // case from null.
  const auto policy = [](std::string_view schema, std::string_view user, std::string_view rollback,
                         std::string_view acceptance) {
    std::string text = std::string(R"({"schema_version":)") + std::string(schema) +
                       R"(,"windows_nsis_current_user":)" + std::string(user) +
                       R"(,"rollback_schema_compatible":)" + std::string(rollback);
    if (!acceptance.empty()) text += R"(,"acceptance_sha256":)" + std::string(acceptance);
    return text + "}";
  };
  // The quotes are part of the token. Because acceptance is pasted last, a row can append more
  // members after it, as the unknown and repeated member rows do.
  const std::string good = "\"" + digest + "\"";
  struct Case {
    const char* name;
    std::string text;
    bool allows;
  };
  // A digest must be 64 lower-case hex digits: the second row builds one from 16 different digits
  // and 48 zeros. One digit fewer, or capitals, is refused, and so is a declaration with any of
  // its members false, null or absent.
  const Case cases[] = {
      {"all right", policy("1", "true", "true", good), true},
      {"digest 0-9a-f", policy("1", "true", "true", "\"0123456789abcdef" + std::string(48, '0') + "\""),
       true},
      {"schema 2", policy("2", "true", "true", good), false},
      {"schema 256", policy("256", "true", "true", good), false},
      {"installer declaration false", policy("1", "false", "true", good), false},
      {"rollback declaration false", policy("1", "true", "false", good), false},
      {"acceptance null", policy("1", "true", "true", "null"), false},
      {"acceptance absent", policy("1", "true", "true", ""), false},
      {"acceptance upper case", policy("1", "true", "true", "\"" + std::string(64, 'A') + "\""),
       false},
      {"acceptance 63 digits", policy("1", "true", "true", "\"" + std::string(63, 'a') + "\""),
       false},
      {"unknown member", policy("1", "true", "true", good + R"(,"x":1)"), false},
      {"repeated member", policy("1", "true", "true", good + R"(,"schema_version":1)"), false},
      {"string boolean", policy("1", "\"true\"", "true", good), false},
      {"not JSON", "{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(install_policy_text_allows(c.text), c.allows) << c.name;
}

// The order is identity, build number, trust, then policy and package type. Two rows break two
// steps at once to prove it: no build together with no keys gives InstalledMetadataMissing, and no
// download base together with a refusing policy gives TrustNotConfigured.
TEST(UpdateSupportTest, StepsInOrder) {
  // One revoked key and one good key: the good one is enough for the check to pass. The "only
  // revoked keys" row revokes keys[1], so the good key has to stay second.
  TrustSettings trust{.origin = "https://u.example/",
                      .cdn_bases = {"https://cdn.example/"},
                      .keys = {{"old", "x", true}, {"new", "y", false}},
                      .windows_publishers_sha256 = {}};
  // Copies identity, trust and policy, lets the row change them and runs the check at once. The
  // table thus holds finished results, and the loop at the end only compares them.
  const auto T = [&](auto change) {
    InstalledIdentity identity = linux_identity();
    TrustSettings t = trust;
    bool policy = true;
    change(identity, t, policy);
    return code_of(check_update_support(identity, t, policy));
  };
  using I = InstalledIdentity;
  using S = TrustSettings;
  const auto missing = UpdateErrorCode::InstalledMetadataMissing;
  const auto no_trust = UpdateErrorCode::TrustNotConfigured;
  const auto unavailable = UpdateErrorCode::AutomaticInstallUnavailable;
  struct Case {
    const char* name;
    std::optional<UpdateErrorCode> got;
    std::optional<UpdateErrorCode> expected;
  };
  // The identity's own codes do not come through. An invalid version is InvalidManifest when
  // validated directly, but InstalledMetadataMissing here. "linux deb" gets past the identity step
  // and fails only later, as a package that cannot be installed automatically.
  const Case cases[] = {
      {"all set", T([](I&, S&, bool&) {}), std::nullopt},
      {"arm64", T([](I& i, S&, bool&) { i.architecture = "arm64"; }), std::nullopt},
      {"invalid version", T([](I& i, S&, bool&) { i.version = "v1"; }), missing},
      {"unsupported channel", T([](I& i, S&, bool&) { i.channel = "nightly"; }), missing},
      {"no build", T([](I& i, S& t, bool&) { i.build.reset(); t.keys.clear(); }), missing},
      {"only revoked keys", T([](I&, S& t, bool&) { t.keys[1].revoked = true; }), no_trust},
      {"no keys", T([](I&, S& t, bool&) { t.keys.clear(); }), no_trust},
      {"no download base", T([](I&, S& t, bool&) { t.cdn_bases.clear(); }), no_trust},
      {"windows", T([](I& i, S&, bool& p) { i.platform = "windows"; i.package_type = "exe"; p = false; }),
       unavailable},
      {"policy refuses", T([](I&, S&, bool& p) { p = false; }), unavailable},
      {"linux deb", T([](I& i, S&, bool&) { i.package_type = "deb"; }), unavailable},
      {"trust before policy", T([](I&, S& t, bool& p) { t.cdn_bases.clear(); p = false; }), no_trust},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

// ---- The configured settings -----------------------------------------------

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may lead to storage that setenv changes.
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  // Empty means the variable was not set, which is not the same as being set to an empty string.
  std::optional<std::string> old_;
};

TEST(ConfiguredSettingsTest, BuiltInSettingsAnswerTrustNotConfigured) {
  ::unsetenv(std::string(kTrustFileVariable).c_str());
  const auto trust = configured_trust_settings();
  // Empty key and base lists are well-formed, so reading succeeds. The refusal comes later, from
  // check_update_support.
  ASSERT_TRUE(trust) << "the built-in text reads";
  EXPECT_EQ(trust->origin, "https://www.quorvane.com/");
  EXPECT_TRUE(trust->keys.empty());
  EXPECT_TRUE(trust->cdn_bases.empty());
  EXPECT_FALSE(configured_install_policy_allows());
  // Identity is checked before trust, so this code also shows that the running build's identity
  // got through its own step.
  EXPECT_EQ(code_of(check_update_support(running_installed_identity(), *trust)),
            UpdateErrorCode::TrustNotConfigured);
  EXPECT_NE(builtin_trust_text().find("\n  \"origin\""), std::string_view::npos)
      << "two-space indentation";
  EXPECT_FALSE(install_policy_text_allows(builtin_policy_text()));
}

#ifdef QV_TEST_BUILD
// The file is rewritten between calls and each call must answer for the new content, so the
// settings may not be kept from an earlier read.
TEST(ConfiguredSettingsTest, TestBuildsReadTheTrustFile) {
  test::TempDir dir;
  // With an empty folder path the file name would be relative, and the test would write into the
  // current folder.
  ASSERT_FALSE(dir.path().empty());
  const auto file = dir.path() / "trust.json";
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before the
  // settings are read.
  const auto write = [&](const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  };
  const std::string trust = trust_text("https://127.0.0.1:8443/", R"(["https://127.0.0.1:8444/c/"])",
                                       R"([{"id":"k","public_key":"x","revoked":false}])");
  const std::string policy = R"({"schema_version":1,"windows_nsis_current_user":true,)"
                             R"("rollback_schema_compatible":true,"acceptance_sha256":")" +
                             std::string(64, '0') + "\"}";
  ScopedEnv env(std::string(kTrustFileVariable).c_str(), file.string());

  // One file carries both parts: configured_trust_settings answers from "trust" and
  // configured_install_policy_allows from "policy".
  write(R"({"trust":)" + trust + R"(,"policy":)" + policy + "}");
  auto read = configured_trust_settings();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->origin, "https://127.0.0.1:8443/");
  EXPECT_TRUE(configured_install_policy_allows());
  EXPECT_TRUE(check_update_support(linux_identity(), *read));

  // An unreadable file never falls back to the built-in settings.
  for (const std::string& broken : {std::string(), std::string("{"),
                                    R"({"trust":)" + trust + "}",
                                    R"({"trust":)" + trust + R"(,"policy":)" + policy +
                                        R"(,"policy":)" + policy + "}"}) {
    // The broken texts are an empty file, a lone brace, a file without a policy and one with the
    // policy twice. In the last two the trust part is good, yet it must be refused as well: the
    // file counts as a whole or not at all.
    write(broken);
    const auto again = configured_trust_settings();
    ASSERT_FALSE(again) << broken;
    EXPECT_EQ(again.error(), UpdateErrorCode::TrustNotConfigured);
    EXPECT_FALSE(configured_install_policy_allows()) << broken;
  }
  // Spaces after the closing brace are legal JSON, so the 1048576 added here leave the size as the
  // only ground for refusal.
  write(R"({"trust":)" + trust + R"(,"policy":)" + policy + "}" + std::string(1 << 20, ' '));
  EXPECT_FALSE(configured_trust_settings()) << "valid, but over the size limit";
  std::filesystem::remove(file);
  EXPECT_FALSE(configured_trust_settings()) << "a named file that does not exist";
}
#else
TEST(ConfiguredSettingsTest, OtherBuildsNeverTakeKeysFromTheEnvironment) {
  test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const auto file = dir.path() / "trust.json";
  // The content is complete and in the form a test build accepts. If this build did read it, the
  // origin, the key list and the policy answer would all differ from the expectations below.
  std::ofstream(file) << R"({"trust":)"
                      << trust_text("https://evil.example/", R"(["https://evil.example/"])",
                                    R"([{"id":"k","public_key":"x","revoked":false}])")
                      << R"(,"policy":{"schema_version":1,"windows_nsis_current_user":true,)"
                      << R"("rollback_schema_compatible":true,"acceptance_sha256":")"
                      << std::string(64, '0') << "\"}}";
  ScopedEnv env(std::string(kTrustFileVariable).c_str(), file.string());
  const auto trust = configured_trust_settings();
  ASSERT_TRUE(trust);
  EXPECT_EQ(trust->origin, "https://www.quorvane.com/");
  EXPECT_TRUE(trust->keys.empty());
  EXPECT_FALSE(configured_install_policy_allows());
}
#endif

#ifdef QV_TEST_BUILD
TEST(InstalledIdentityTest, TestIdentityReplacesVersionAndBuildOrBreaksTheIdentity) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::uint64_t>> taken;  // none: broken
  };
  // Exactly the two members version and build are taken, in either order. One missing, one extra,
  // a repeat, or a build that is a string or negative breaks the whole identity; the good half is
  // not used.
  const Case cases[] = {
      {R"({"version":"0.5.0","build":4})", std::pair<std::string, std::uint64_t>{"0.5.0", 4}},
      {R"({"build":4,"version":"0.5.0"})", std::pair<std::string, std::uint64_t>{"0.5.0", 4}},
      {R"({"version":"0.5.0"})", std::nullopt},
      {R"({"version":"0.5.0","build":4,"channel":"beta"})", std::nullopt},
      {R"({"version":"0.5.0","build":4,"build":5})", std::nullopt},
      {R"({"version":"0.5.0","build":"4"})", std::nullopt},
      {R"({"version":"0.5.0","build":-4})", std::nullopt},
      {R"(["0.5.0",4])", std::nullopt},
      {"", std::nullopt},
      {"{", std::nullopt},
  };
  for (const Case& c : cases) {
    const InstalledIdentity identity = apply_test_identity(linux_identity(), c.text);
    if (c.taken) {
      EXPECT_EQ(identity.version, c.taken->first) << c.text;
      EXPECT_EQ(identity.build, c.taken->second) << c.text;
      EXPECT_TRUE(validate_installed_identity(identity)) << c.text;
    } else {
      // Loud: the updater refuses to run as anything rather than as the
      // built identity.
      EXPECT_FALSE(validate_installed_identity(identity)) << c.text;
      // A missing build alone would still pass validation, so the refusal above has to come from
      // another field that was spoiled too.
      EXPECT_FALSE(identity.build) << c.text;
    }
    // These two fields come from the identity passed in, whether the text was taken or not.
    EXPECT_EQ(identity.platform, "linux") << c.text;
    EXPECT_EQ(identity.channel, "alpha") << c.text;
  }
}
#endif

}  // namespace
}  // namespace qv::update
