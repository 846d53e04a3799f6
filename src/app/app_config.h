#pragma once
// The application's built-in configuration: identity, the one window, where
// the front end comes from, and the page's security policy. Nothing of it is
// read from a file at run time.
//
// Origins on this platform. WebKitGTK serves custom URI schemes directly, so
// each of the shell's origins has exactly one form here (there is no
// "http://<scheme>.localhost" twin as on webviews that can only intercept
// HTTP):
//   application pages   quorvane://localhost/...         (kAppOrigin)
//   IPC                 ipc://localhost                  (kIpcOrigin)
//   page renderer       quorvane-render://localhost/...  (kRenderOrigin)
//   media cache files   asset://localhost/<path>         (kAssetOrigin)
// The policy names the IPC and asset origins by scheme ("ipc:", "asset:"),
// the renderer by scheme and host. The platform's web site, quorvane.com, is
// the only outside host the policy names.
//
// Plain constant data; readable from any thread.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::app {

// ---- Identity and package ----------------------------------------------

struct PackageInfo {
  std::string_view product_name;
  std::string_view version;  // semantic version
  // Names the per-user data, cache and configuration folders.
  std::string_view identifier;
  std::string_view package_name;
  std::string_view authors;
  std::string_view description;
};

// The identifier is a build setting (the CMake cache variable
// QV_APP_IDENTIFIER, "com.quorvane.desktop.development" unless set).
#ifndef QV_APP_IDENTIFIER
#error "QV_APP_IDENTIFIER is set by the build (CMakeLists.txt)"
#endif

inline constexpr PackageInfo kPackageInfo{
    .product_name = "Quorvane Development",
    .version = "0.4.2",
    .identifier = QV_APP_IDENTIFIER,
    .package_name = "quorvane-desktop",
    .authors = "Quorvane",
    .description = "Native, offline-capable workspace for Quorvane merchants",
};

// The identifier this process runs under: kPackageInfo.identifier. Test
// builds (QV_TEST_BUILD) take QUORVANE_TEST_APP_IDENTIFIER instead when it
// holds a valid identifier, so that one test executable can act as a build
// of another identifier (the update tests need "com.quorvane.desktop"); the
// variable is read once per process. Any thread.
inline constexpr std::string_view kTestIdentifierVariable = "QUORVANE_TEST_APP_IDENTIFIER";
std::string_view application_identifier() noexcept;

// `override_text` when it is 1 to 100 letters, digits, ".", "_" or "-" and
// not "." or "..", else kPackageInfo.identifier.
std::string_view choose_application_identifier(const char* override_text) noexcept;

// Test builds only: a PEM file of extra trust anchors for the application's
// HTTPS clients (the updater's included), as the driver's --ca-file.
inline constexpr std::string_view kTestCaFileVariable = "QUORVANE_TEST_CA_FILE";

// ---- Origins ------------------------------------------------------------

inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kAppScheme = "quorvane";
inline constexpr std::string_view kAppOrigin = "quorvane://localhost";
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcOrigin = "ipc://localhost";
inline constexpr std::string_view kRenderScheme = "quorvane-render";
inline constexpr std::string_view kRenderOrigin = "quorvane-render://localhost";
inline constexpr std::string_view kAssetScheme = "asset";
inline constexpr std::string_view kAssetOrigin = "asset://localhost";

// The hosted platform's web site: the policy's outside origin and the
// link opener's scope.
inline constexpr std::string_view kPlatformWebHost = "quorvane.com";

// ---- The main window ----------------------------------------------------

// Settings not listed keep the webview host's defaults. Sizes are logical
// pixels of the inner area; no maximum size.
struct WindowConfig {
  std::string_view label;
  bool create;           // false: only the setup step creates it
  std::string_view url;  // relative to the application origin
  std::string_view title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool center;
  bool visible;  // false: shown by the setup step once its checks passed
  bool resizable;
  bool maximizable;
  bool minimizable;
  bool closable;
  bool focus;
  bool focusable;
  bool decorations;
  bool shadow;
  // false: file drops reach the page's own drag and drop.
  bool native_drag_drop;
};

inline constexpr std::string_view kMainWindowLabel = "main";

inline constexpr std::array<WindowConfig, 1> kWindows{{{
    .label = kMainWindowLabel,
    .create = false,
    .url = "index.html",
    .title = "Quorvane",
    .width = 1360,
    .height = 860,
    .min_width = 960,
    .min_height = 640,
    .center = true,
    .visible = false,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .focus = true,
    .focusable = true,
    .decorations = true,
    .shadow = true,
    .native_drag_drop = false,
}}};

// The entry with exactly this label, or nullptr.
const WindowConfig* find_window_config(std::string_view label) noexcept;

// ---- Front end ----------------------------------------------------------

// The development server exists only in debug builds configured with
// QV_DEV_SERVER; release builds have none. The main window always loads the
// embedded files; only the page renderer consults this address.
#ifdef QV_DEV_SERVER
inline constexpr std::optional<std::string_view> kDevServerUrl{"http://127.0.0.1:1420/"};
#else
inline constexpr std::optional<std::string_view> kDevServerUrl{};
#endif

// ---- Security -----------------------------------------------------------

struct SecuritySettings {
  // A script injected before any page script freezes Object.prototype.
  bool freeze_prototype;
  // The page calls commands itself; no isolation frame.
  bool direct_ipc;
  // The page carries its own bridge; no global API object is injected.
  bool inject_global_api;
  // The only paths the asset origin may serve: media cache object files.
  // $APPCACHE is the folder the media cache lives in; on Linux that is the
  // per-user local data folder named after the identifier, the same folder
  // that holds the account databases and the shared media database.
  std::string_view asset_scope;
  std::string_view capability;  // the one capability, by identifier
};

inline constexpr SecuritySettings kSecurity{
    .freeze_prototype = true,
    .direct_ipc = true,
    .inject_global_api = false,
    .asset_scope = "$APPCACHE/media-cache/v1/objects/**/*",
    .capability = "main-capability",
};

struct CspDirective {
  std::string_view name;
  std::span<const std::string_view> sources;  // in output order
};

// The production policy, eleven directives in output order. Script hashes
// of the embedded scripts are appended to "script-src" when a page is
// served. The shell's own start-up scripts are injected as user scripts,
// which the policy does not govern, so no nonce is needed.
std::span<const CspDirective> content_security_policy() noexcept;

// The policy text of an HTML answer: directives in table order separated by
// "; ", each the name and its sources separated by single spaces, with
// `script_hashes` (already in the "'sha256-...'" form) after the sources of
// "script-src".
std::string render_content_security_policy(std::span<const std::string> script_hashes);

}  // namespace qv::app
