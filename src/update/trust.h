#pragma once
// The running build's identity, the trust settings that say whom to believe
// about releases, and the install policy that says whether this build may
// install an update by itself.
//
// Trust and policy are settings compiled into the executable: a default
// build carries an update origin and no key, so `check_update_support`
// answers trust_not_configured. Test builds (QV_TEST_BUILD) alone may take
// both from the file named by QUORVANE_UPDATE_TRUST_FILE, an object
// {"trust": <trust>, "policy": <policy>}; other builds never read keys from
// the environment.
//
// Pure apart from reading that test file; callable from any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/whatwg_url.h"
#include "update/semver.h"
#include "update/update.h"

namespace qv::update {

// Largest build number accepted anywhere: 2^53 - 1, exact in a double.
inline constexpr std::uint64_t kMaxBuildNumber = 9'007'199'254'740'991ULL;

// The environment variable test builds read the trust file name from.
inline constexpr std::string_view kTrustFileVariable = "QUORVANE_UPDATE_TRUST_FILE";

// ---- Installed identity ------------------------------------------------

// The running build: version, build number and channel as the build set
// them, platform "linux", architecture "x64" or "arm64", package "tar.zst".
// Test builds (QV_TEST_BUILD) take version and build from
// kTestIdentityFileName in the folder of the running executable when that
// file exists, so that one executable carried in two archives installs as
// two builds; the file is read once per process. Other builds never read it.
// A helper copy in an operation folder, like the driver in its build folder,
// finds no such file and runs as the built identity; the build a test
// installs first therefore carries the built version and build.
InstalledIdentity running_installed_identity();

inline constexpr std::string_view kTestIdentityFileName = "test-identity.json";

#ifdef QV_TEST_BUILD
// `built` with the version and build of a test identity file's text, which
// must be exactly {"version": text, "build": number} (strict reading: no
// other, repeated or missing member). Any other text gives `built` with an
// empty version and no build, which fails validation: a broken test
// identity must stop every update step rather than pass for the built
// identity and test the wrong build.
InstalledIdentity apply_test_identity(InstalledIdentity built, std::string_view text);
#endif

// First failure of: canonical version (invalid_manifest); a present build in
// 1..2^53-1 (installed_metadata_missing); a package type (an empty text
// counts as none; installed_metadata_missing); architecture "x64" or
// "arm64", channel "alpha", "beta" or "stable", and an accepted platform and
// package pair (unsupported_target). Exact, case-sensitive comparisons.
UpdateResult<void> validate_installed_identity(const InstalledIdentity& identity);

bool same_installed_identity(const InstalledIdentity& a, const InstalledIdentity& b) noexcept;

// At most 64 bytes, SemVer 2.0.0, and printed back byte for byte as given;
// else invalid_manifest.
UpdateResult<SemVer> parse_canonical_version(std::string_view text);

// The JSON form {"version", "build", "platform", "architecture",
// "packageType", "channel"} in that order, absent values as null.
void write_installed_identity(json::Writer& out, const InstalledIdentity& identity);
std::string installed_identity_json(const InstalledIdentity& identity);
// Requires version, platform, architecture and channel; takes build and
// packageType as null or absent; skips unknown members. `value` should come
// from `strict::parse`, which refuses repeated members.
std::optional<InstalledIdentity> read_installed_identity(const json::Value& value);

// ---- Trust -------------------------------------------------------------

struct TrustedKey {
  std::string id;
  std::string public_key;  // Ed25519, standard Base64 with padding; checked when used
  bool revoked = false;

  bool operator==(const TrustedKey&) const = default;
};

struct TrustSettings {
  std::string origin;                  // https, path "/"
  std::vector<std::string> cdn_bases;  // https, paths ending in "/"
  std::vector<TrustedKey> keys;
  // Kept for the settings' shared form; Linux packages carry no code
  // signature, so nothing reads it.
  std::vector<std::string> windows_publishers_sha256;

  bool operator==(const TrustSettings&) const = default;
};

// Strict reading of a trust text, then the origin and base checks; any
// failure is trust_not_configured.
UpdateResult<TrustSettings> parse_trust_settings(std::string_view text);
// The same for an already parsed value (the test file's "trust" member).
UpdateResult<TrustSettings> read_trust_settings(const json::Value& value);

// An https URL with a host, no user name, password, query or fragment, and
// no backslash in the text; else trust_not_configured.
UpdateResult<url::WhatwgUrl> parse_https_origin(std::string_view text);

// ---- Install policy ----------------------------------------------------

// True only for schema_version 1, both declarations true and an
// acceptance_sha256 of 64 lowercase hexadecimal digits; any reading failure
// is false.
bool install_policy_text_allows(std::string_view text);
bool install_policy_value_allows(const json::Value& value);

// ---- The configured settings of this build -----------------------------

// The built-in texts (two-space indented JSON).
std::string_view builtin_trust_text() noexcept;
std::string_view builtin_policy_text() noexcept;

// The settings this build uses: the built-in texts, or in test builds the
// trust file when the variable names one (an unreadable file gives
// trust_not_configured and a refusing policy).
UpdateResult<TrustSettings> configured_trust_settings();
bool configured_install_policy_allows();

// ---- Support -------------------------------------------------------------

// installed_metadata_missing when the identity fails validation or has no
// build number; trust_not_configured without an unrevoked key or without a
// download base; automatic_install_unavailable off Linux, when the policy
// refuses, or for another architecture or package type than x64/arm64 and
// tar.zst.
UpdateResult<void> check_update_support(const InstalledIdentity& identity,
                                        const TrustSettings& trust, bool policy_allows);
// With the configured policy.
UpdateResult<void> check_update_support(const InstalledIdentity& identity,
                                        const TrustSettings& trust);

}  // namespace qv::update
