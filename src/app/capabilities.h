#pragma once
// Which page may call which command.
//
// Every IPC call is checked here before the dispatcher sees it. The program
// names its 82 commands in three permissions; the one capability,
// `main-capability`, grants those, a chosen set of the webview host's
// built-in plugin commands and the link opener's URL scope to the window
// labelled "main", and only to the application's own (local) pages. The
// resolved grant table maps each callable name to its grants.
//
// Developer tools: `plugin:webview|internal_toggle_devtools` keeps its grant
// here, but release builds compile the developer tools out of the webview
// host, so the call has nothing to toggle there.
//
// Constant data built once; the table and the check may be used from any
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::app {

inline constexpr std::array kCommandNames = {
#define QV_COMMAND(name, mode, argument) std::string_view(#name),
#define QV_COMMAND_NOT_BUILT(name, mode, argument) std::string_view(#name),
#include "app/command_table.def"
#undef QV_COMMAND_NOT_BUILT
#undef QV_COMMAND
};
inline constexpr std::size_t kCommandCount = kCommandNames.size();

// The manifest key under which the program's own permissions are kept.
inline constexpr std::string_view kAppAclManifest = "__app-acl__";
inline constexpr std::string_view kMainCapability = "main-capability";

// A named list of allowed commands. `plugin` is empty for the program's own
// commands. Only the opener's entry carries a scope number.
struct PermissionSet {
  std::string_view identifier;
  std::string_view plugin;
  std::span<const std::string_view> commands;
  std::optional<std::uint32_t> scope;
};

// The program's three permissions, in their registration order:
// allow-desktop-update (6), allow-existing-workspace (67), allow-native-auth (9).
std::span<const PermissionSet> app_permissions() noexcept;

// One entry of the capability's permission list; "core:default" stands for
// the nine core default sets.
struct CapabilityEntry {
  std::string_view identifier;
  std::span<const PermissionSet> sets;
};

struct Capability {
  std::string_view identifier;
  std::span<const std::string_view> windows;  // window-label patterns
  bool local_content_only;
  std::span<const CapabilityEntry> entries;
};

const Capability& main_capability() noexcept;

// The URL scope number the opener's open-url grant carries.
inline constexpr std::uint32_t kOpenerUrlScope = 1;

struct Grant {
  bool local_content_only;
  std::span<const std::string_view> windows;   // ["main"]
  std::span<const std::string_view> webviews;  // none
  std::optional<std::uint32_t> scope;
};

// "plugin:<plugin>|<command>"; the program's own commands keep their bare
// names.
std::string plugin_command_name(std::string_view plugin, std::string_view command);

// Command name -> its grants, one per capability entry that includes it. The
// four event commands and plugin:window|is_maximized have two identical
// grants, because two of the capability's entries name them.
using GrantTable = std::map<std::string, std::vector<Grant>, std::less<>>;
const GrantTable& grant_table();

// Checks one call. Allowed: the scope number of the applying grant, if it
// has one. Refused: "Command {name} not allowed by ACL", the name as called
// (cut as quoted_command_name cuts it).
// A grant applies only to local content in a window whose label equals one
// of its window patterns (plain labels; no pattern here has a wildcard).
std::expected<std::optional<std::uint32_t>, std::string> check_call(std::string_view command,
                                                                    std::string_view window_label,
                                                                    bool is_local_content);

}  // namespace qv::app
