#pragma once
// The addresses the page may open in the system browser.
//
// Matching is done on the parsed URL, not on its text: the scheme must be
// https, the URL must carry no user info, no port other than 443 and no
// backslash, the host must equal an entry's host (or, for the platform's
// subdomain entry, end in "." + the platform host), and only the path is
// matched against the entry's glob, where "*" matches any run of
// characters, "/" included. Query and fragment are not restricted.
// So "https://quorvane.com.evil.net/", "https://evil.net/quorvane.com/" and
// "https://quorvane.com@evil.net/" are all refused, which a glob over the
// whole address would have let through.
//
// Constant data; callable from any thread.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "app/app_config.h"

namespace qv::app {

struct UrlScopeEntry {
  enum class Host : std::uint8_t {
    Exact,       // the host itself
    Subdomains,  // any host ending in "." + host
  };
  Host host_rule;
  std::string_view host;  // lower case
  std::string_view path_glob;
};

// ---- Settings: the outside documentation pages ------------------------
// The pages on connecting an assistant to a custom MCP server that the
// assistant-connection screens link to: a documentation tree and a
// developer-tool documentation tree of the first assistant vendor, one help
// article of the first vendor, a code-assistant documentation tree and a
// support-article tree of the second vendor. They sit on the reserved
// ".example" domain until the product chooses the vendors' real pages; the
// page's links must stay inside these entries.

inline constexpr UrlScopeEntry kAssistantADocs{UrlScopeEntry::Host::Exact,
                                               "docs.assistant-a.example", "/docs/mcp/*"};
inline constexpr UrlScopeEntry kAssistantADeveloperToolDocs{
    UrlScopeEntry::Host::Exact, "docs.assistant-a.example", "/docs/developer-tool/mcp/*"};
inline constexpr UrlScopeEntry kAssistantAHelpArticle{UrlScopeEntry::Host::Exact,
                                                      "support.assistant-a.example",
                                                      "/articles/connect-a-custom-mcp-server"};
inline constexpr UrlScopeEntry kAssistantBCodeAssistantDocs{
    UrlScopeEntry::Host::Exact, "developers.assistant-b.example", "/docs/code-assistant/mcp/*"};
inline constexpr UrlScopeEntry kAssistantBSupportArticles{
    UrlScopeEntry::Host::Exact, "help.assistant-b.example", "/articles/*"};

// The seven allowed entries in order; nothing is denied explicitly.
inline constexpr std::array<UrlScopeEntry, 7> kOpenerUrlScopeEntries{{
    {UrlScopeEntry::Host::Exact, kPlatformWebHost, "/*"},
    {UrlScopeEntry::Host::Subdomains, kPlatformWebHost, "/*"},
    kAssistantADocs,
    kAssistantADeveloperToolDocs,
    kAssistantAHelpArticle,
    kAssistantBCodeAssistantDocs,
    kAssistantBSupportArticles,
}};

// "*" matches any run of characters, "/" included; every other character
// matches itself.
bool glob_match(std::string_view pattern, std::string_view text) noexcept;

// The address to hand to the system browser: the parsed URL serialised
// again, so the browser receives exactly what was checked. Refused: "Not
// allowed to open url " followed by `address` as given.
std::expected<std::string, std::string> check_open_url(std::string_view address);

}  // namespace qv::app
