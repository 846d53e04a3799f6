/*
 * Establishes which build is running, where updates may come from and which keys vouch for them,
 * and whether an automatic install is allowed. `configured_values` supplies trust and policy as
 * JSON, from the built-in texts or, in test builds, from a file named by an environment variable.
 * `read_trust_settings` and `install_policy_value_allows` then read these strictly; settings that
 * do not read give an error or a refusal, with no fallback to other settings.
 * `check_update_support` finally joins identity, trust and policy into one answer.
 */
#include "update/trust.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "update/strict_json.h"

namespace qv::update {

namespace {

// Only builds the error value to return; it is unrelated to `ObjectReader::fail`, which stores a
// message in the reader.
constexpr std::unexpected<UpdateErrorCode> fail(UpdateErrorCode code) { return std::unexpected(code); }

// The running build. The version must stay equal to the application's
// package version; a release pipeline may stamp another build number
// (QV_UPDATE_BUILD_NUMBER) and choose the channel (QV_UPDATE_CHANNEL).
constexpr std::string_view kVersion = "0.4.2";
#ifdef QV_UPDATE_BUILD_NUMBER
constexpr std::optional<std::uint64_t> kBuild = QV_UPDATE_BUILD_NUMBER;
#else
constexpr std::optional<std::uint64_t> kBuild = 3;
#endif
#ifdef QV_UPDATE_CHANNEL
constexpr std::string_view kChannel = QV_UPDATE_CHANNEL;
#else
constexpr std::string_view kChannel = "alpha";
#endif
constexpr std::string_view kPlatform = "linux";
#if defined(__aarch64__)
constexpr std::string_view kArchitecture = "arm64";
#else
// Any target other than AArch64 reports this value.
constexpr std::string_view kArchitecture = "x64";
#endif
constexpr std::string_view kPackageType = "tar.zst";

// Reads without error, since empty lists are valid, but with no key and no CDN base
// `check_update_support` answers TrustNotConfigured.
constexpr std::string_view kBuiltinTrust = R"({
  "origin": "https://www.quorvane.com/",
  "cdn_bases": [],
  "keys": [],
  "windows_publishers_sha256": []
}
)";

// Well formed, yet it refuses: `install_policy_value_allows` needs both flags true and a digest in
// place of the null.
constexpr std::string_view kBuiltinPolicy = R"({
  "schema_version": 1,
  "windows_nsis_current_user": false,
  "rollback_schema_compatible": false,
  "acceptance_sha256": null
}
)";

// Platform and package pairs a release may be built for.
struct PackagePair {
  std::string_view platform;
  std::string_view package_type;
};
// Matched as whole pairs by `validate_installed_identity`: "linux" with "msi" is refused although
// each word occurs in the table.
constexpr PackagePair kAcceptedPairs[] = {
    {"windows", "exe"},     {"windows", "msi"}, {"windows", "msix"},
    {"macos", "dmg"},       {"macos", "pkg"},   {"linux", "appimage"},
    {"linux", "deb"},       {"linux", "rpm"},   {"linux", "tar.zst"},
};

// 64 hex digits spell the 32 bytes of a SHA-256 digest. Uppercase digits are refused, so a digest
// has one spelling.
bool is_lower_hex_digest(std::string_view text) noexcept {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Read limit for the test trust file; real settings are a few hundred bytes.
constexpr std::size_t kTrustFileLimit = 1 << 20;

// The built-in texts fill the two members independently; a test file fills both or neither.
struct ConfiguredTexts {
  std::optional<json::Value> trust;   // none: unreadable
  std::optional<json::Value> policy;  // none: unreadable
};

ConfiguredTexts configured_values() {
  ConfiguredTexts out;
#ifdef QV_TEST_BUILD
  // A variable that is set but empty counts as unset.
  if (const char* file = std::getenv(std::string(kTrustFileVariable).c_str()); file && *file) {
    std::ifstream in(file, std::ios::binary);
    // One byte more than the limit, so an oversized file shows itself: 1048576 bytes are accepted,
    // while a longer file fills all 1048577 and fails the size check below.
    std::string text(kTrustFileLimit + 1, '\0');
    if (in) in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // Reaching the end early is normal here and sets eof and fail but not bad; `gcount` then gives
    // the real length. A file that did not open leaves it at 0.
    text.resize(in.bad() ? 0 : static_cast<std::size_t>(in.gcount()));
    if (!text.empty() && text.size() <= kTrustFileLimit) {
      if (auto value = strict::parse(text)) {
        strict::ObjectReader r(*value);
        const json::Value* trust = r.object("trust");
        const json::Value* policy = r.object("policy");
        // The two pointers may be null until `finish` has succeeded, so they must not be
        // dereferenced earlier. They point into `value`, which ends with this block, hence the
        // copies.
        if (r.finish()) {
          out.trust = *trust;
          out.policy = *policy;
        }
      }
    }
    // Returns even when the file was unusable, so a faulty test file leaves both members empty
    // instead of bringing in the built-in settings.
    return out;
  }
#endif
  if (auto trust = strict::parse(kBuiltinTrust)) out.trust = std::move(*trust);
  if (auto policy = strict::parse(kBuiltinPolicy)) out.policy = std::move(*policy);
  return out;
}

}  // namespace

// ---- Installed identity ------------------------------------------------

namespace {

InstalledIdentity built_identity() {
  return InstalledIdentity{
      .version = std::string(kVersion),
      .build = kBuild,
      .platform = std::string(kPlatform),
      .architecture = std::string(kArchitecture),
      .package_type = std::string(kPackageType),
      .channel = std::string(kChannel),
  };
}

#ifdef QV_TEST_BUILD
// A test identity is two members; anything this large is not one.
constexpr std::size_t kTestIdentityLimit = 4096;

// Marks an identity as unusable while keeping platform and channel: the empty version fails
// `validate_installed_identity`, and the missing build fails `check_update_support`.
InstalledIdentity broken_identity(InstalledIdentity built) {
  built.version.clear();
  built.build.reset();
  return built;
}

// The identity of the running executable's install folder, read once.
InstalledIdentity read_running_test_identity() {
  std::error_code error;
  // The kernel's link names the executable itself, so the folder does not depend on the working
  // directory or on a link used to start the program.
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return broken_identity(built_identity());
  const std::filesystem::path file = executable.parent_path() / std::string(kTestIdentityFileName);
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // Only a file that does not exist means "use the built identity". Any other failure, including a
  // symbolic link refused by O_NOFOLLOW, gives the broken one.
  if (fd < 0) return errno == ENOENT ? built_identity() : broken_identity(built_identity());
  std::string text(kTestIdentityLimit + 1, '\0');
  std::size_t got = 0;
  bool failed = false;
  // A read may return less than asked or be interrupted, so it repeats until end of file, an error
  // or a full buffer. A full buffer holds 4097 bytes, one over the limit, and is refused below.
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed || got > kTestIdentityLimit) return broken_identity(built_identity());
  text.resize(got);
  return apply_test_identity(built_identity(), text);
}
#endif

}  // namespace

#ifdef QV_TEST_BUILD
// Version and build are replaced together or not at all. Only the JSON shape is checked here,
// including the refusal of extra members; the version's form and the build's range are left to
// `validate_installed_identity`.
InstalledIdentity apply_test_identity(InstalledIdentity built, std::string_view text) {
  auto value = strict::parse(text);
  if (!value) return broken_identity(std::move(built));
  strict::ObjectReader r(*value);
  std::string version = r.text("version");
  const std::uint64_t build = r.u64("build");
  if (!r.finish()) return broken_identity(std::move(built));
  built.version = std::move(version);
  built.build = build;
  return built;
}
#endif

InstalledIdentity running_installed_identity() {
#ifdef QV_TEST_BUILD
  // A function-local static is initialised once, even with several threads calling, so the
  // identity stays the same for the life of the process if the file changes.
  static const InstalledIdentity identity = read_running_test_identity();
  return identity;
#else
  return built_identity();
#endif
}

UpdateResult<SemVer> parse_canonical_version(std::string_view text) {
  if (text.size() > 64) return fail(UpdateErrorCode::InvalidManifest);
  auto version = parse_semver(text);
  // Printing the parsed version must give back the same text, so an accepted version has exactly
  // one spelling and can be compared as a string.
  if (!version || to_string(*version) != text) return fail(UpdateErrorCode::InvalidManifest);
  return std::move(*version);
}

UpdateResult<void> validate_installed_identity(const InstalledIdentity& identity) {
  if (!parse_canonical_version(identity.version)) return fail(UpdateErrorCode::InvalidManifest);
  // A missing build passes here and is refused later by `check_update_support`; a build of 0 fails
  // at once.
  if (identity.build && (*identity.build < 1 || *identity.build > kMaxBuildNumber)) {
    return fail(UpdateErrorCode::InstalledMetadataMissing);
  }
  if (identity.package_type.empty()) return fail(UpdateErrorCode::InstalledMetadataMissing);
  if (identity.architecture != "x64" && identity.architecture != "arm64") {
    return fail(UpdateErrorCode::UnsupportedTarget);
  }
  if (identity.channel != "alpha" && identity.channel != "beta" && identity.channel != "stable") {
    return fail(UpdateErrorCode::UnsupportedTarget);
  }
  const bool accepted = std::any_of(std::begin(kAcceptedPairs), std::end(kAcceptedPairs),
                                    [&](const PackagePair& pair) {
                                      return pair.platform == identity.platform &&
                                             pair.package_type == identity.package_type;
                                    });
  if (!accepted) return fail(UpdateErrorCode::UnsupportedTarget);
  return {};
}

bool same_installed_identity(const InstalledIdentity& a, const InstalledIdentity& b) noexcept {
  return a == b;
}

void write_installed_identity(json::Writer& out, const InstalledIdentity& identity) {
  out.begin_object();
  out.member("version", identity.version);
  out.optional_member("build", identity.build);
  out.member("platform", identity.platform);
  out.member("architecture", identity.architecture);
  // An empty package type is written as null, and `read_installed_identity` turns null or an
  // absent member back into an empty string, so the value survives a round trip.
  if (identity.package_type.empty()) {
    out.member_null("packageType");
  } else {
    out.member("packageType", identity.package_type);
  }
  out.member("channel", identity.channel);
  out.end_object();
}

std::string installed_identity_json(const InstalledIdentity& identity) {
  json::Writer out;
  write_installed_identity(out, identity);
  return out.take();
}

std::optional<InstalledIdentity> read_installed_identity(const json::Value& value) {
  // Extra members are skipped here, unlike in the trust and policy readers, so a record that
  // carries more than these six still reads.
  strict::ObjectReader r(value, strict::UnknownMembers::Skip);
  InstalledIdentity identity{
      .version = r.text("version"),
      .build = r.optional_u64("build"),
      .platform = r.text("platform"),
      .architecture = r.text("architecture"),
      .package_type = r.optional_text("packageType").value_or(std::string()),
      .channel = r.text("channel"),
  };
  // Success means the members have the right kinds. Whether the version is canonical or the target
  // accepted is for `validate_installed_identity` to say.
  if (!r.finish()) return std::nullopt;
  return identity;
}

// ---- Trust -------------------------------------------------------------

UpdateResult<url::WhatwgUrl> parse_https_origin(std::string_view text) {
  // For https the WHATWG parser treats a backslash as a slash, which would no longer show in the
  // parsed result, so the raw text is checked first.
  if (text.find('\\') != std::string_view::npos) return fail(UpdateErrorCode::TrustNotConfigured);
  auto parsed = url::parse_whatwg_url(text);
  // User info, query and fragment are all refused. The path is left to the callers, whose rules
  // for it differ.
  if (!parsed || parsed->scheme != "https" || !parsed->has_host || parsed->host.empty() ||
      !parsed->username.empty() || !parsed->password.empty() || parsed->query ||
      parsed->fragment) {
    return fail(UpdateErrorCode::TrustNotConfigured);
  }
  return std::move(*parsed);
}

UpdateResult<TrustSettings> read_trust_settings(const json::Value& value) {
  strict::ObjectReader r(value);
  TrustSettings trust;
  trust.origin = r.text("origin");
  trust.cdn_bases = r.text_list("cdn_bases");
  if (const json::Array* keys = r.list("keys")) {
    for (const json::Value& entry : *keys) {
      strict::ObjectReader k(entry);
      TrustedKey key{.id = k.text("id"), .public_key = k.text("public_key"),
                     .revoked = k.boolean("revoked")};
      if (!k.finish()) {
        // The nested reader keeps its own error, so it has to be passed on to `r`. The keys
        // gathered before the break are dropped with the rest when `r.finish` fails.
        r.fail("a key entry does not read");
        break;
      }
      trust.keys.push_back(std::move(key));
    }
  }
  trust.windows_publishers_sha256 = r.text_list("windows_publishers_sha256");
  // Comes before the URL checks because `origin` may be just an empty placeholder until the read
  // is known to be good.
  if (!r.finish()) return fail(UpdateErrorCode::TrustNotConfigured);

  const auto origin = parse_https_origin(trust.origin);
  // The origin must be a bare host: the parser gives that the path "/", whereas "/app" is refused.
  if (!origin || origin->path != "/") return fail(UpdateErrorCode::TrustNotConfigured);
  for (const std::string& base : trust.cdn_bases) {
    const auto parsed = parse_https_origin(base);
    // A CDN base may have a path but must end in a slash: "/releases/" passes, "/releases" does
    // not. Resolving a relative name against a URL drops whatever follows the last slash.
    if (!parsed || !parsed->path.ends_with('/')) return fail(UpdateErrorCode::TrustNotConfigured);
  }
  return trust;
}

UpdateResult<TrustSettings> parse_trust_settings(std::string_view text) {
  auto value = strict::parse(text);
  if (!value) return fail(UpdateErrorCode::TrustNotConfigured);
  return read_trust_settings(*value);
}

// ---- Install policy ----------------------------------------------------

bool install_policy_value_allows(const json::Value& value) {
  strict::ObjectReader r(value);
  const std::uint8_t schema_version = r.u8("schema_version");
  const bool current_user = r.boolean("windows_nsis_current_user");
  const bool rollback_compatible = r.boolean("rollback_schema_compatible");
  // Absent and null both read without failure, but leave `acceptance` empty and so lead to a
  // refusal below.
  const std::optional<std::string> acceptance = r.optional_text("acceptance_sha256");
  if (!r.finish()) return false;
  // Every condition has to hold; a schema version other than 1 refuses whatever the flags say.
  return schema_version == 1 && current_user && rollback_compatible && acceptance &&
         is_lower_hex_digest(*acceptance);
}

bool install_policy_text_allows(std::string_view text) {
  auto value = strict::parse(text);
  return value && install_policy_value_allows(*value);
}

// ---- Configured settings -------------------------------------------------

std::string_view builtin_trust_text() noexcept { return kBuiltinTrust; }
std::string_view builtin_policy_text() noexcept { return kBuiltinPolicy; }

UpdateResult<TrustSettings> configured_trust_settings() {
  // Fetched anew on each call, so in a test build a changed settings file takes effect at the next
  // call, unlike the identity, which is kept.
  const ConfiguredTexts values = configured_values();
  if (!values.trust) return fail(UpdateErrorCode::TrustNotConfigured);
  return read_trust_settings(*values.trust);
}

bool configured_install_policy_allows() {
  const ConfiguredTexts values = configured_values();
  // A policy that could not be read counts as a refusal.
  return values.policy && install_policy_value_allows(*values.policy);
}

// ---- Support -------------------------------------------------------------

UpdateResult<void> check_update_support(const InstalledIdentity& identity,
                                        const TrustSettings& trust, bool policy_allows) {
  // Any identity problem is reported as InstalledMetadataMissing, even where validation itself
  // returned UnsupportedTarget. As the first check, it also hides trust and policy problems until
  // the identity is right.
  if (!validate_installed_identity(identity) || !identity.build) {
    return fail(UpdateErrorCode::InstalledMetadataMissing);
  }
  // One key that is not revoked is enough; a list of revoked keys counts the same as an empty one.
  const bool has_key = std::any_of(trust.keys.begin(), trust.keys.end(),
                                   [](const TrustedKey& key) { return !key.revoked; });
  if (!has_key) return fail(UpdateErrorCode::TrustNotConfigured);
  if (trust.cdn_bases.empty()) return fail(UpdateErrorCode::TrustNotConfigured);
  if (identity.platform != "linux") return fail(UpdateErrorCode::AutomaticInstallUnavailable);
  if (!policy_allows) return fail(UpdateErrorCode::AutomaticInstallUnavailable);
  // Narrower than the identity check: a Linux "deb" install is a valid identity but cannot be
  // updated automatically.
  if ((identity.architecture != "x64" && identity.architecture != "arm64") ||
      identity.package_type != "tar.zst") {
    return fail(UpdateErrorCode::AutomaticInstallUnavailable);
  }
  return {};
}

UpdateResult<void> check_update_support(const InstalledIdentity& identity,
                                        const TrustSettings& trust) {
  // Looks up the configured policy for the caller; the overload above takes the decision as an
  // argument and reads no settings.
  return check_update_support(identity, trust, configured_install_policy_allows());
}

}  // namespace qv::update
