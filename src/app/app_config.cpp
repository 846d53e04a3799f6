/*
 * Holds the page's security policy as a constant table and renders it to text, and also picks the
 * application identifier and looks up window settings. The table views the source arrays above it,
 * so both have static storage. Rendering walks the table in order and adds the caller's script
 * hashes to one directive. Lookups and choices fall back to nullptr or the built-in identifier and
 * never report an error.
 */
#include "app/app_config.h"

#include <cstdlib>

namespace qv::app {

namespace {

// The inner quotes belong to the policy syntax; without them the word would be read as a host
// name.
constexpr std::string_view kSelf = "'self'";
constexpr std::string_view kNone = "'none'";

constexpr std::array<std::string_view, 1> kSelfOnly{kSelf};
constexpr std::array<std::string_view, 1> kNoneOnly{kNone};
constexpr std::array<std::string_view, 4> kConnectSources{kSelf, "ipc:", "https://*.quorvane.com",
                                                          "wss://*.quorvane.com"};
constexpr std::array<std::string_view, 2> kFontSources{kSelf, "data:"};
constexpr std::array<std::string_view, 2> kFrameSources{kSelf, "quorvane-render://localhost"};
// A wildcard host matches subdomains only, so the bare domain needs its own entry.
constexpr std::array<std::string_view, 6> kImageSources{
    kSelf, "asset:", "blob:", "data:", "https://quorvane.com", "https://*.quorvane.com"};
constexpr std::array<std::string_view, 2> kStyleSources{kSelf, "'unsafe-inline'"};

constexpr std::string_view kScriptSrc = "script-src";

// base-uri, form-action and frame-ancestors do not fall back to default-src, so leaving one out
// would lift that restriction.
constexpr std::array<CspDirective, 11> kPolicy{{
    {"base-uri", kSelfOnly},
    {"connect-src", kConnectSources},
    {"default-src", kSelfOnly},
    {"font-src", kFontSources},
    {"form-action", kSelfOnly},
    {"frame-ancestors", kNoneOnly},
    {"frame-src", kFrameSources},
    {"img-src", kImageSources},
    {"object-src", kNoneOnly},
    {kScriptSrc, kSelfOnly},
    {"style-src", kStyleSources},
}};

}  // namespace

// The result may view override_text itself, so that text must outlive it. "my.app-2" is accepted,
// while "a/b" or a text of 101 characters gives the built-in identifier.
std::string_view choose_application_identifier(const char* override_text) noexcept {
  if (override_text == nullptr) return kPackageInfo.identifier;
  const std::string_view text(override_text);
  // It becomes a folder name and a socket name: never a path.
  if (text.empty() || text.size() > 100 || text == "." || text == "..") return kPackageInfo.identifier;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return kPackageInfo.identifier;
  }
  return text;
}

std::string_view application_identifier() noexcept {
#ifdef QV_TEST_BUILD
  // The environment's text is copied once; later changes to the variable
  // do not move this process's folders.
  static const std::string chosen(choose_application_identifier(
      std::getenv(std::string(kTestIdentifierVariable).c_str())));
  return chosen;
#else
  return kPackageInfo.identifier;
#endif
}

const WindowConfig* find_window_config(std::string_view label) noexcept {
  for (const WindowConfig& window : kWindows) {
    if (window.label == label) return &window;
  }
  return nullptr;
}

std::span<const CspDirective> content_security_policy() noexcept { return kPolicy; }

std::string render_content_security_policy(std::span<const std::string> script_hashes) {
  std::string policy;
  for (const CspDirective& directive : kPolicy) {
    if (!policy.empty()) policy.append("; ");
    policy.append(directive.name);
    for (const std::string_view source : directive.sources) {
      policy.push_back(' ');
      policy.append(source);
    }
    // Matched through the constant the table row uses, so the two cannot drift apart. The hash
    // "'sha256-abc'" gives "script-src 'self' 'sha256-abc'"; hashes are appended as they come,
    // quotes included, and an empty list leaves just 'self'.
    if (directive.name == kScriptSrc) {
      for (const std::string& hash : script_hashes) {
        policy.push_back(' ');
        policy.append(hash);
      }
    }
  }
  return policy;
}

}  // namespace qv::app
