// The parts of the desktop shell that need no display: serving the embedded
// front end on both schemes, the main window's host settings, the native
// HTTP clients and the large-stack context thread.

#include "app/shell_wiring.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "app/assets.h"
#include "app/startup.h"
#include "media_cache/media_cache_service.h"

namespace qv::app {
namespace {

// Checks how request paths turn into embedded files with a status, a content type and, for HTML, a
// policy header, and how the window settings, native clients and context thread come out. Expected
// bodies are read from the asset table through embedded(), so the serving tests compare two routes
// to the same bytes instead of fixed text. The policy here is passed into serve_app_file and must
// come back unchanged. Each test builds its own inputs, so they can run in any order.
constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self' 'sha256-x'";

// The name must match exactly, letter case included, and the first match wins. The optional keeps
// a missing header apart from one with an empty value.
std::optional<std::string> header(const platform::SchemeResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers)
    if (key == name) return value;
  return std::nullopt;
}

// A missing key or a failed decompression gives a marker text, so a body comparison fails and
// shows which of the two happened.
std::string embedded(std::string_view key) {
  const EmbeddedAsset* asset = find_asset(key);
  if (asset == nullptr) return "<missing " + std::string(key) + ">";
  return decompress(*asset).value_or("<corrupt>");
}

// Takes a script from the asset table at run time, so no bundled file name is fixed in the tests.
// The result is null when no path ends in lowercase ".js", so callers assert it before use.
const EmbeddedAsset* first_script() {
  for (const EmbeddedAsset& asset : all_assets())
    if (asset.path.ends_with(".js")) return &asset;
  return nullptr;
}

// Pairs a request with the asset key whose bytes must come back. The request is a bare path in one
// test and a whole URI in the other.
struct ServeCase {
  const char* request;
  const char* served_key;
};

TEST(ServeAppFileTest, RequestsResolveToEmbeddedFilesWithThePolicyOnHtml) {
  // "%2D" decodes to "-", so the last row reaches the same asset as the row before it, which shows
  // that the path is decoded before the lookup.
  const ServeCase cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/orders/42", "/index.html"},  // a client-side route
      {"/page-render.html", "/page-render.html"},
      {"/page%2Drender.html", "/page-render.html"},
  };
  for (const ServeCase& c : cases) {
    SCOPED_TRACE(c.request);
    const auto response = serve_app_file(c.request, kPolicy);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(response.body, embedded(c.served_key));
    // A missing header is nullopt, which differs from any string, so this fails on an absent
    // policy as well as on a changed one.
    EXPECT_EQ(header(response, "Content-Security-Policy"), kPolicy);
  }
}

TEST(ServeAppFileTest, ScriptsAreServedAsIsWithoutPolicy) {
  const EmbeddedAsset* script = first_script();
  ASSERT_NE(script, nullptr);
  const auto response = serve_app_file(script->path, kPolicy);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(response.body, embedded(script->path));
  EXPECT_EQ(header(response, "Content-Security-Policy"), std::nullopt);
}

TEST(ServeAppFileTest, BrokenEscapesAreNotFound) {
  // The first path has no hex digits after "%", the second ends after one digit, and the third is
  // well formed but decodes to a NUL byte. They must give 404 and not fall back to /index.html the
  // way the unknown route /orders/42 does.
  for (const char* path : {"/%zz", "/index%2", "/a%00b"}) {
    SCOPED_TRACE(path);
    const auto response = serve_app_file(path, kPolicy);
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(header(response, "Content-Security-Policy"), std::nullopt);
  }
}

// The shipped files through the page-render scheme: its own default
// document and the resolver's fallbacks.
TEST(ResolveRenderFileTest, ServesTheEmbeddedFilesThroughThePageRenderScheme) {
  const std::vector<std::string> ancestors{"quorvane://localhost"};
  // Runs the scheme handler and the resolver together, so the rows below cover URI parsing as well
  // as the file lookup.
  const auto serve = [&](std::string uri) {
    return page_render::serve_page_render({.method = "GET", .uri = std::move(uri)}, resolve_render_file,
                                          ancestors);
  };
  // The first two rows give /page-render.html where serve_app_file gives /index.html for an empty
  // path. The "?x=1" row shows that the query takes no part in the lookup.
  const ServeCase cases[] = {
      {"quorvane-render://localhost", "/page-render.html"},
      {"quorvane-render://localhost/", "/page-render.html"},
      {"quorvane-render://localhost/page-render.html?x=1", "/page-render.html"},
      {"quorvane-render://localhost/no-such-file", "/index.html"},  // the resolver's fallback
  };
  for (const ServeCase& c : cases) {
    SCOPED_TRACE(c.request);
    const auto response = serve(c.request);
    EXPECT_EQ(response.status, 200);
    // Stops the test before front() and back() are called on an empty list, which would be
    // undefined.
    ASSERT_FALSE(response.headers.empty());
    // Headers are checked by position here: the content type comes first and, for HTML, the policy
    // comes last.
    EXPECT_EQ(response.headers.front().second, "text/html; charset=utf-8");
    EXPECT_EQ(response.headers.back().first, "Content-Security-Policy");
    EXPECT_EQ(response.body, embedded(c.served_key));
  }
  const EmbeddedAsset* script = first_script();
  ASSERT_NE(script, nullptr);
  const auto response = serve("quorvane-render://localhost" + std::string(script->path));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, embedded(script->path));
  EXPECT_EQ(response.headers.front().second, "text/javascript; charset=utf-8");
  // With Referrer-Policy in last place, the script response lacks the policy that closes an HTML
  // response.
  EXPECT_EQ(response.headers.back().first, "Referrer-Policy");
  EXPECT_EQ(serve("quorvane-render://localhost/%zz").status, 404);
}

TEST(EmbeddedContentTypeTest, ByExtension) {
  // The extension is matched without regard to letter case ("/a/b.JS"), and only the last one
  // counts: "/a.html.gz" is judged by ".gz" and falls to the generic type, as does a name without
  // an extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/a/b.JS", "text/javascript; charset=utf-8"},
      {"/a.css", "text/css; charset=utf-8"},
      {"/a.svg", "image/svg+xml"},
      {"/a.woff2", "font/woff2"},
      {"/a.png", "image/png"},
      {"/a.html.gz", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(embedded_content_type(key), type) << key;
}

TEST(DecodeRequestPathTest, DecodesOnceAndRefusesBrokenEscapes) {
  EXPECT_EQ(decode_request_path("/a%20b"), "/a b");
  // "%25" becomes "%" and the "41" after it stays literal; a second pass would turn the result
  // into "/A".
  EXPECT_EQ(decode_request_path("/%2541"), "/%41") << "decoded once";
  // A plus sign stays as it is, because reading it as a blank belongs to form data and not to
  // paths.
  EXPECT_EQ(decode_request_path("/a+b"), "/a+b");
  // Hex digits count in either case, and the decoded bytes are passed on as they are, here the two
  // UTF-8 bytes of one letter.
  EXPECT_EQ(decode_request_path("/%c3%A9"), "/\xc3\xa9");
  for (const char* broken : {"/%", "/%4", "/%g0", "/%00"})
    EXPECT_EQ(decode_request_path(broken), std::nullopt) << broken;
}

TEST(HostWindowConfigTest, MainWindowIsHiddenAndFreezesPrototypeBeforeAnything) {
  const platform::WindowConfig config = host_window_config(*find_window_config("main"));
  EXPECT_EQ(config.label, "main");
  EXPECT_EQ(config.url, "index.html");
  EXPECT_EQ(config.title, "Quorvane");
  EXPECT_EQ(std::pair(config.width, config.height), std::pair(1360, 860));
  EXPECT_EQ(std::pair(config.min_width, config.min_height), std::pair(960, 640));
  EXPECT_FALSE(config.visible);
  EXPECT_TRUE(config.center);
  // The indexing below needs both entries, so a wrong count ends the test here.
  ASSERT_EQ(config.user_scripts.size(), 2u);
  // The position matters as much as the content: the freeze script has to come ahead of the link
  // opener, and it covers sub-frames too.
  EXPECT_EQ(config.user_scripts[0].source, platform::kFreezePrototypeScript);
  EXPECT_TRUE(config.user_scripts[0].all_frames);
  EXPECT_EQ(config.user_scripts[1].source, kLinkOpenerScript);
  EXPECT_FALSE(config.user_scripts[1].all_frames) << "sub-frames have no bridge to call";
}

TEST(NativeClientsTest, BuiltInConfigurationPassesItsChecks) {
  const auto api_base = check_native_configuration(auth::build_auth_config());
  ASSERT_TRUE(api_base) << api_base.error().message << ": " << api_base.error().detail;
  EXPECT_EQ(*api_base, "https://api.quorvane.com/");
  EXPECT_EQ(desktop_user_agent(), "QuorvaneDesktop/0.4.2 (+https://www.quorvane.com)");
}

// A client the services could not build stops the start with that client's
// own line, not the generic run failure.
TEST(NativeClientsTest, EachClientFailureStopsTheStartWithItsOwnText) {
  // The text before the colon picks the message and the text after it becomes the detail. The last
  // row matches no client, so it gets the general message and keeps its whole text as detail.
  const struct {
    std::string error;
    std::string_view message;
    std::string detail;
  } cases[] = {
      {"failed to initialize the native HTTP client: no TLS", kHttpClientFailed, "no TLS"},
      {"failed to initialize the native sync client: Configuration", kSyncClientFailed, "Configuration"},
      {"failed to initialize the native media cache client: out of memory", kMediaClientFailed, "out of memory"},
      {"failed to initialize the payload keyring", kRunFailed, "failed to initialize the payload keyring"},
  };
  for (const auto& c : cases) {
    const StartupFailure failure = services_failure(c.error);
    EXPECT_EQ(failure.message, c.message) << c.error;
    EXPECT_EQ(failure.detail, c.detail) << c.error;
  }
  // The same text is defined in two modules; this keeps them from drifting apart.
  EXPECT_EQ(kMediaClientFailed, media_cache::kMediaClientInitFailed);
}

TEST(NativeClientsTest, SyncClientFailuresNameTheSyncErrorVariant) {
  struct Case {
    const char* name;
    std::string api_origin;
    std::string runtime_namespace;
    const char* detail;
  };
  // A bad origin is reported as Configuration and a bad namespace as InvalidResponse. The NUL row
  // passes the length 3 explicitly, since a plain literal would end at the NUL and give the valid
  // name "n".
  const Case cases[] = {
      {"plain http origin", "http://api.quorvane.com/", "ns", "Configuration"},
      {"origin with a path", "https://api.quorvane.com/v1", "ns", "Configuration"},
      {"empty namespace", "https://api.quorvane.com/", "", "InvalidResponse"},
      {"namespace with blank", "https://api.quorvane.com/", " ns", "InvalidResponse"},
      {"namespace with NUL", "https://api.quorvane.com/", std::string("n\0s", 3), "InvalidResponse"},
      {"namespace too long", "https://api.quorvane.com/", std::string(513, 'n'), "InvalidResponse"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts from the built-in configuration, so the one bad value is the only reason for
    // a refusal.
    auth::AuthConfig config = auth::build_auth_config();
    config.api_origin = c.api_origin;
    config.runtime_namespace = c.runtime_namespace;
    const auto checked = check_native_configuration(config);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, kSyncClientFailed);
    EXPECT_EQ(checked.error().detail, c.detail);
  }
  // The accepted side of the limit: 512 characters pass, while the 513 in the table are refused.
  auth::AuthConfig longest = auth::build_auth_config();
  longest.runtime_namespace = std::string(512, 'n');
  EXPECT_TRUE(check_native_configuration(longest));
}

TEST(ContextThreadTest, WorkRunsOnAThreadWithTheRequestedStack) {
  // Zero stays in place if the attributes cannot be read, so the size check below fails instead of
  // passing by accident.
  std::size_t stack = 0;
  bool other_thread = false;
  const pthread_t caller = ::pthread_self();
  // The lambda writes to these locals by reference and they are read right after the call, so the
  // call must not return before the work has ended.
  ASSERT_TRUE(run_on_thread_with_stack(kContextThreadStackBytes, [&] {
    other_thread = ::pthread_equal(::pthread_self(), caller) == 0;
    pthread_attr_t attributes;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
      ::pthread_attr_getstacksize(&attributes, &stack);
      ::pthread_attr_destroy(&attributes);
    }
  }));
  EXPECT_TRUE(other_thread);
  // The system may give more than was asked for, so this is a lower bound; 8'388'608 is 8 * 1024 *
  // 1024 bytes.
  EXPECT_GE(stack, std::size_t{8'388'608});
  EXPECT_EQ(kContextThreadStackBytes, std::size_t{8'388'608});
}

TEST(ContextThreadTest, AStackTheSystemRefusesIsReported) {
  bool ran = false;
  // One byte is below the smallest stack a thread may have, so the thread is refused before the
  // work can start.
  const auto result = run_on_thread_with_stack(1, [&] { ran = true; });
  EXPECT_FALSE(result);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qv::app
