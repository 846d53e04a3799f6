/*
 * Decides whether a page may call a command. Constant lists of command names form permission sets,
 * the sets form the entries of one capability, and build_grant_table flattens these into a map
 * from callable name to grants. check_call looks a name up there and accepts the first grant that
 * fits the window and the content's origin. Whatever is not listed is refused, so the lists are
 * the whole policy. Grants hold views into the constants here, which therefore need static
 * storage.
 */
#include "app/capabilities.h"

#include "app/app_config.h"
#include "app/dispatcher.h"

namespace qv::app {

namespace {

using Names = std::string_view;

// ---- The program's permissions -----------------------------------------

constexpr std::array<Names, 6> kDesktopUpdate{
    "update_get_state", "update_check", "update_begin", "update_cancel", "update_defer",
    "update_install_pending",
};

// A command added to the command table must also be named in one of these lists, or check_call
// refuses it. The array sizes are written out by hand: a name too many does not compile, but a
// name too few leaves an empty string at the end, which would become a key of the grant table.
// Change the count together with the list.
constexpr std::array<Names, 67> kExistingWorkspace{
    "app_health", "read_runtime_config", "start_sync", "cancel_sync", "get_sync_snapshot",
    "get_sync_preferences", "update_sync_preferences", "local_workspace_shops",
    "local_products", "local_customers", "local_customer_profile", "local_staff_management",
    "local_review_sources", "local_review_avatar", "refresh_review_sources_cache",
    "refresh_staff_management_cache", "local_customer_reviews", "local_customer_comments",
    "local_customer_comment", "refresh_customer_comments_cache", "refresh_customer_comment_cache",
    "local_customer_contacts", "local_customer_contact", "refresh_customer_contacts_cache",
    "local_orders", "local_incentives", "local_email_campaigns", "local_ai_mcp_workspace",
    "local_font_catalogue", "refresh_font_catalogue", "local_verification_files_page",
    "refresh_verification_files_page", "local_affiliates", "refresh_affiliate_cache",
    "local_stream_audience", "refresh_stream_cache", "local_velmora_orders",
    "refresh_velmora_cache", "local_content", "local_operations", "local_categories",
    "local_product_detail", "local_product_media", "local_page_document", "local_blog_document",
    "local_blog_tags", "local_shop_domains", "local_popup_document", "local_canonical_documents",
    "local_canonical_document", "refresh_product_media_cache", "local_product_workspace",
    "local_product_article", "local_shop_settings", "local_shop_data_range",
    "local_product_data_range", "local_vendor", "local_vendors", "local_product_vendor_offers",
    "local_remember_selected_shop", "media_cache_resolve", "get_storage_usage", "export_table",
    "api_execute", "api_upload", "feedback_capture", "feedback_submit",
};

constexpr std::array<Names, 9> kNativeAuth{
    "auth_begin", "auth_verify_two_factor", "auth_cancel_two_factor", "auth_session",
    "auth_accounts", "auth_switch_account", "auth_logout", "auth_bootstrap", "auth_trace",
};

// The empty plugin field makes plugin_command_name return these names bare, such as "app_health".
// The order is visible to callers through app_permissions().
constexpr std::array<PermissionSet, 3> kAppPermissions{{
    {"allow-desktop-update", "", kDesktopUpdate, std::nullopt},
    {"allow-existing-workspace", "", kExistingWorkspace, std::nullopt},
    {"allow-native-auth", "", kNativeAuth, std::nullopt},
}};

// ---- Plugin permission sets ---------------------------------------------

constexpr std::array<Names, 4> kEventDefault{"emit", "emit_to", "listen", "unlisten"};

constexpr std::array<Names, 8> kPathDefault{
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory",
};

// Apart from internal_toggle_maximize these names ask about windows and monitors; closing,
// minimizing and dragging are granted one by one in kFurtherSets.
constexpr std::array<Names, 28> kWindowDefault{
    "activity_name", "available_monitors", "current_monitor", "cursor_position",
    "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
    "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
    "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
    "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
    "primary_monitor", "scale_factor", "scene_identifier", "theme", "title",
};

// Developer tools are compiled out of release builds of the webview host.
constexpr std::array<Names, 4> kWebviewDefault{
    "get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size",
};

constexpr std::array<Names, 8> kAppDefault{
    "bundle_type", "identifier", "name", "register_listener", "remove_listener",
    "supports_multiple_windows", "version", "shell_version",
};

constexpr std::array<Names, 5> kImageDefault{"from_bytes", "from_path", "new", "rgba", "size"};

// The same word may appear under several plugins, because the plugin is part of the key: this
// grants "plugin:resources|close", while "plugin:window|close" comes from kFurtherSets.
constexpr std::array<Names, 1> kResourcesDefault{"close"};

constexpr std::array<Names, 22> kMenuDefault{
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};

constexpr std::array<Names, 12> kTrayDefault{
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};

// All nine sets hang under the single entry "core:default". Their own identifiers do not reach the
// grant table; only plugin, commands and scope do.
constexpr std::array<PermissionSet, 9> kCoreDefault{{
    {"core:path:default", "path", kPathDefault, std::nullopt},
    {"core:event:default", "event", kEventDefault, std::nullopt},
    {"core:window:default", "window", kWindowDefault, std::nullopt},
    {"core:webview:default", "webview", kWebviewDefault, std::nullopt},
    {"core:app:default", "app", kAppDefault, std::nullopt},
    {"core:image:default", "image", kImageDefault, std::nullopt},
    {"core:resources:default", "resources", kResourcesDefault, std::nullopt},
    {"core:menu:default", "menu", kMenuDefault, std::nullopt},
    {"core:tray:default", "tray", kTrayDefault, std::nullopt},
}};

// Single grants beyond the core default sets. The window commands are the
// controls the page draws itself (showing, hiding, resizing, moving and
// creating windows stay ungranted); "core:event:default" and
// "is_maximized" are named a second time here, so those commands carry two
// identical grants. Notifications without channels or actions. The opener
// may only open links, inside its URL scope; it may not open paths.
constexpr std::array<Names, 1> kClose{"close"}, kMinimize{"minimize"},
    kStartDragging{"start_dragging"}, kToggleMaximize{"toggle_maximize"},
    kIsMaximized{"is_maximized"}, kIsPermissionGranted{"is_permission_granted"},
    kRequestPermission{"request_permission"}, kNotify{"notify"}, kOpenUrl{"open_url"};

// Each row becomes a capability entry of its own. The last is the one set with a scope, the number
// check_call hands back when a link is to be opened.
constexpr std::array<PermissionSet, 10> kFurtherSets{{
    {"core:window:allow-close", "window", kClose, std::nullopt},
    {"core:window:allow-minimize", "window", kMinimize, std::nullopt},
    {"core:window:allow-start-dragging", "window", kStartDragging, std::nullopt},
    {"core:window:allow-toggle-maximize", "window", kToggleMaximize, std::nullopt},
    {"core:window:allow-is-maximized", "window", kIsMaximized, std::nullopt},
    {"core:event:default", "event", kEventDefault, std::nullopt},
    {"notification:allow-is-permission-granted", "notification", kIsPermissionGranted,
     std::nullopt},
    {"notification:allow-request-permission", "notification", kRequestPermission, std::nullopt},
    {"notification:allow-notify", "notification", kNotify, std::nullopt},
    {"opener:allow-open-url", "opener", kOpenUrl, kOpenerUrlScope},
}};

// The capability's permission list: the program's three permissions, the
// core default sets, then the further single grants.
constexpr auto make_main_entries() {
  // 3 + 1 + 10 = 14 entries. The size follows the two arrays, and since the function is evaluated
  // at compile time, an index past the end would stop the build.
  std::array<CapabilityEntry, kAppPermissions.size() + 1 + kFurtherSets.size()> entries{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kAppPermissions.size(); ++i) {
    // subspan(i, 1) views one element of the static array, so the entry stays valid without owning
    // a copy.
    entries[n++] = {kAppPermissions[i].identifier, std::span(kAppPermissions).subspan(i, 1)};
  }
  entries[n++] = {"core:default", kCoreDefault};
  for (std::size_t i = 0; i < kFurtherSets.size(); ++i) {
    entries[n++] = {kFurtherSets[i].identifier, std::span(kFurtherSets).subspan(i, 1)};
  }
  return entries;
}

// A named constant rather than a temporary, because kMain.entries is only a span over it.
constexpr auto kMainEntries = make_main_entries();

constexpr std::array<Names, 1> kMainWindows{kMainWindowLabel};

constexpr Capability kMain{
    .identifier = kMainCapability,
    .windows = kMainWindows,
    .local_content_only = true,
    .entries = kMainEntries,
};

// Walks entry, set and command in list order, so the grants under one key keep the order of the
// capability's entries.
GrantTable build_grant_table() {
  GrantTable table;
  for (const CapabilityEntry& entry : kMain.entries) {
    for (const PermissionSet& set : entry.sets) {
      for (const std::string_view command : set.commands) {
        // Appends instead of replacing: "emit" is reached through "core:default" and again through
        // "core:event:default", so "plugin:event|emit" ends with two grants.
        table[plugin_command_name(set.plugin, command)].push_back(Grant{
            .local_content_only = kMain.local_content_only,
            .windows = kMain.windows,
            .webviews = {},
            .scope = set.scope,
        });
      }
    }
  }
  return table;
}

// Both conditions must hold: the right origin and an equal window label. The comparison is exact
// and case-sensitive, so "main" does not cover "main-2", and a grant with no windows applies
// nowhere.
bool applies(const Grant& grant, std::string_view window_label, bool is_local_content) {
  if (grant.local_content_only && !is_local_content) return false;
  for (const std::string_view pattern : grant.windows) {
    if (pattern == window_label) return true;
  }
  return false;
}

}  // namespace

std::span<const PermissionSet> app_permissions() noexcept { return kAppPermissions; }

const Capability& main_capability() noexcept { return kMain; }

// ("window", "close") gives "plugin:window|close"; ("", "app_health") stays "app_health". Table
// keys are built here, so callers must use exactly this form.
std::string plugin_command_name(std::string_view plugin, std::string_view command) {
  if (plugin.empty()) return std::string(command);
  std::string name = "plugin:";
  name.append(plugin).append("|").append(command);
  return name;
}

// Built on the first call; the language lets one thread initialize a local static while others
// wait. It is const afterwards, so the reference can be used without a lock until the program
// ends.
const GrantTable& grant_table() {
  static const GrantTable table = build_grant_table();
  return table;
}

// The result has two layers: the outer one says allowed or refused, the inner one is the scope. An
// allowed call without a scope holds nullopt, so test the outer value first. From a local page in
// "main", "plugin:opener|open_url" yields 1 and "app_health" yields nullopt; from remote content
// both are refused.
std::expected<std::optional<std::uint32_t>, std::string> check_call(std::string_view command,
                                                                    std::string_view window_label,
                                                                    bool is_local_content) {
  const GrantTable& table = grant_table();
  // std::less<> in the map type allows a lookup by string_view without building a string.
  if (const auto found = table.find(command); found != table.end()) {
    for (const Grant& grant : found->second) {
      // The first applying grant decides the scope. If grants of one command ever carry different
      // scopes, the order of the capability's entries becomes significant.
      if (applies(grant, window_label, is_local_content)) return grant.scope;
    }
  }
  // An unknown name and a known one called from the wrong window or origin get the same text, so
  // the caller cannot tell them apart.
  std::string refusal = "Command ";
  refusal.append(quoted_command_name(command)).append(" not allowed by ACL");
  return std::unexpected(std::move(refusal));
}

}  // namespace qv::app
