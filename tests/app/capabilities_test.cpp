/*
 * Pins down which commands the page may call and which addresses it may open. The permission lists
 * are checked against the command table, and the resolved grant table against both the command
 * names and the plugin entries. check_call then decides on a command, a window and whether the
 * page is local, and hands back the grant's scope, if it has one. The URL tests cover the glob
 * matcher and check_open_url, which returns the address to open or a refusal text.
 */
#include "app/capabilities.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/url_scope.h"

namespace qv::app {
namespace {

TEST(CommandTableTest, PermissionsNameEveryCommandExactlyOnce) {
  EXPECT_EQ(kCommandCount, 82u);
  // A repeated name would collapse in the set and make it smaller than kCommandCount.
  const std::set<std::string_view> table(kCommandNames.begin(), kCommandNames.end());
  EXPECT_EQ(table.size(), kCommandCount) << "a name stands twice in the command table";

  std::map<std::string_view, int> seen;
  std::vector<std::size_t> sizes;
  for (const PermissionSet& permission : app_permissions()) {
    sizes.push_back(permission.commands.size());
    EXPECT_TRUE(permission.plugin.empty());
    EXPECT_FALSE(permission.scope.has_value());
    for (const std::string_view command : permission.commands) ++seen[command];
  }
  // The three permissions hold 6 + 67 + 9 = 82 commands, in this order. A new command changes
  // kCommandCount and one of these sizes.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{6, 67, 9}));
  for (const auto& [command, count] : seen) {
    EXPECT_EQ(count, 1) << command << " stands in two permissions";
    EXPECT_TRUE(table.contains(command)) << command << " is not a command";
  }
  // Every name seen is in the table and was seen once, so equal counts mean that no command was
  // left out of the permissions.
  EXPECT_EQ(seen.size(), kCommandCount) << "a command has no permission";
}

TEST(CommandTableTest, NameLengthsCoverTenToThirtyOneExceptTwentySix) {
  std::set<std::size_t> lengths;
  for (const std::string_view name : kCommandNames) lengths.insert(name.size());
  std::set<std::size_t> expected;
  // This gives 21 lengths, 10 to 31 without 26. A command whose name has a length outside this set
  // fails here, even when its permission is right.
  for (std::size_t n = 10; n <= 31; ++n) {
    if (n != 26) expected.insert(n);
  }
  EXPECT_EQ(lengths, expected);
}

TEST(GrantTableTest, ResolvedGrants) {
  const GrantTable& table = grant_table();
  std::size_t plugin_names = 0;
  std::set<std::string> doubled;
  for (const auto& [name, grants] : table) {
    if (name.starts_with("plugin:")) ++plugin_names;
    // Names granted more than once are collected so that the exact set can be compared below. The
    // app's own commands have one grant each.
    if (grants.size() > 1) doubled.insert(name);
    for (const Grant& grant : grants) {
      EXPECT_TRUE(grant.local_content_only);
      EXPECT_EQ(std::vector<std::string_view>(grant.windows.begin(), grant.windows.end()),
                std::vector<std::string_view>{"main"});
      EXPECT_TRUE(grant.webviews.empty());
      // Comparing the two truth values checks both directions: open_url must have a scope, and no
      // other grant may have one.
      EXPECT_EQ(grant.scope.has_value(), name == "plugin:opener|open_url") << name;
    }
  }
  for (const std::string_view command : kCommandNames) {
    ASSERT_TRUE(table.contains(command)) << command;
    EXPECT_EQ(table.find(command)->second.size(), 1u) << command;
  }
  // Each entry is either a command of the app or a plugin name, so the table holds 82 + 100 = 182
  // entries and nothing unexplained.
  EXPECT_EQ(table.size(), kCommandCount + plugin_names);
  EXPECT_EQ(plugin_names, 100u);
  EXPECT_EQ(doubled, (std::set<std::string>{"plugin:event|emit", "plugin:event|emit_to",
                                            "plugin:event|listen", "plugin:event|unlisten",
                                            "plugin:window|is_maximized"}));
}

TEST(CheckCallTest, OnlyGrantedCommandsFromLocalPagesInTheMainWindow) {
  struct Case {
    std::string_view command;
    std::string_view window;
    bool local;
    bool allowed;
  };
  // Names and windows are compared exactly: a capital letter, a trailing blank or an added
  // "plugin:" prefix is enough for a refusal. A command that is granted is still refused when the
  // page is not local.
  const Case cases[] = {
      {"local_orders", "main", true, true},
      {"app_health", "main", true, true},
      {"auth_trace", "main", true, true},
      {"update_install_pending", "main", true, true},
      {"local_orders", "settings", true, false},
      {"local_orders", "Main", true, false},
      {"local_orders", "", true, false},
      {"local_orders", "main", false, false},
      {"plugin:window|close", "main", false, false},
      {"Local_orders", "main", true, false},
      {"local_orders ", "main", true, false},
      {"plugin:local_orders", "main", true, false},
      {"", "main", true, false},
      // the page draws its own window controls
      {"plugin:window|close", "main", true, true},
      {"plugin:window|minimize", "main", true, true},
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:window|toggle_maximize", "main", true, true},
      {"plugin:window|is_maximized", "main", true, true},
      // ... but cannot show, resize or create windows
      {"plugin:window|show", "main", true, false},
      {"plugin:window|set_size", "main", true, false},
      {"plugin:webview|create_webview_window", "main", true, false},
      {"plugin:notification|notify", "main", true, true},
      {"plugin:notification|show", "main", true, false},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:opener|open_path", "main", true, false},
      {"plugin:opener|reveal_item_in_dir", "main", true, false},
      {"plugin:event|listen", "main", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " in " + std::string(c.window));
    const auto result = check_call(c.command, c.window, c.local);
    ASSERT_EQ(result.has_value(), c.allowed);
    if (!c.allowed) {
      EXPECT_EQ(result.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
  // The refusal quotes a name only so far.
  EXPECT_EQ(check_call(std::string(100'000, 'x'), "main", true).error(),
            "Command " + std::string(128, 'x') + "... not allowed by ACL");
  // On success the value is the scope the caller still has to apply. For a command without one it
  // is nullopt, which is not a refusal.
  EXPECT_EQ(check_call("plugin:opener|open_url", "main", true).value(), kOpenerUrlScope);
  EXPECT_EQ(check_call("local_orders", "main", true).value(), std::nullopt);
}

TEST(UrlScopeTest, GlobStarMatchesAnyRunIncludingSlashes) {
  struct Case {
    std::string_view pattern;
    std::string_view text;
    bool match;
  };
  // A star may have to give up its first attempt. For "*ab" on "aab", the star at first takes
  // nothing and "ab" fails against "aa"; only when it takes the first "a" does the rest match.
  // Without a star, the pattern must cover the whole text.
  const Case cases[] = {
      {"/*", "/", true},
      {"/*", "/a/b?c", true},
      {"/docs/*", "/docs/", true},
      {"/docs/*", "/docs", false},
      {"/docs/*", "/doc/x", false},
      {"*ab", "aab", true},
      {"a*b*c", "aXbYbc", true},
      {"a*b", "ab", true},
      {"a*b", "abc", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"/a", "/a/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
  }
}

TEST(UrlScopeTest, OpensOnlyThePlatformAndTheDocumentationPages) {
  // Host case and an explicit port 443 make no difference. The article address may carry a
  // fragment, although a longer path such as the "-2" one below is refused.
  const std::string_view allowed[] = {
      "https://quorvane.com/",
      "https://quorvane.com",
      "https://quorvane.com/pricing?plan=pro#faq",
      "https://www.quorvane.com/help/start",
      "https://a.b.quorvane.com/",
      "https://QUORVANE.com/x",
      "https://quorvane.com:443/x",
      "https://docs.assistant-a.example/docs/mcp/setup",
      "https://docs.assistant-a.example/docs/developer-tool/mcp/remote",
      "https://support.assistant-a.example/articles/connect-a-custom-mcp-server",
      "https://support.assistant-a.example/articles/connect-a-custom-mcp-server#step-2",
      "https://developers.assistant-b.example/docs/code-assistant/mcp/",
      "https://help.assistant-b.example/articles/123-custom-connectors",
  };
  for (const std::string_view address : allowed) {
    EXPECT_TRUE(check_open_url(address).has_value()) << address;
  }

  // The platform's name must be the end of the host, set off by a dot or standing alone. In the
  // path, in the query or before an "@" it counts for nothing. User information, another port and
  // a trailing dot on the host are refused even where the host is the right one.
  const std::string_view refused[] = {
      "https://quorvane.com.evil.net/",
      "https://evil.net/quorvane.com/",
      "https://evil.net/?u=https://quorvane.com/",
      "https://quorvane.com@evil.net/",
      "https://user@quorvane.com/",
      "https://user:pw@www.quorvane.com/",
      "https://evil.net\\@quorvane.com/",
      "https://evilquorvane.com/",
      "https://quorvane.com./",
      "https://quorvane.com:8443/",
      "http://quorvane.com/",
      "ftp://quorvane.com/",
      "mailto:team@quorvane.com",
      "tel:+15550100",
      "javascript:alert(1)",
      "",
      "quorvane.com",
      "https://quorvane.com/\n",
      "https://support.assistant-a.example/articles/connect-a-custom-mcp-server-2",
      "https://support.assistant-a.example/articles/other",
      "https://docs.assistant-a.example/docs/other",
      "https://docs.assistant-a.example.evil.net/docs/mcp/x",
      "http://docs.assistant-a.example/docs/mcp/x",
  };
  for (const std::string_view address : refused) {
    const auto result = check_open_url(address);
    ASSERT_FALSE(result.has_value()) << address;
    // The refusal repeats the address as it was passed in, not a normalised form.
    EXPECT_EQ(result.error(), "Not allowed to open url " + std::string(address));
  }
}

TEST(UrlScopeTest, HandsTheBrowserTheCheckedSerialisation) {
  // The default port is dropped and "/a/../b" becomes "/b". Callers must open this returned text,
  // since it is the form that was checked.
  EXPECT_EQ(check_open_url("https://quorvane.com:443/a/../b?x=1").value(),
            "https://quorvane.com/b?x=1");
}

}  // namespace
}  // namespace qv::app
