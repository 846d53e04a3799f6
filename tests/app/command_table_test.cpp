#include "app/command_table.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "app/services.h"
#include "command_call.h"
#include "reply_recorder.h"

namespace qv::app {
namespace {

using test::make_call;
using test::rejected;
using test::ReplyRecorder;
using test::test_services;

TEST(CommandTableTest, OnlyTheQuickCommandsRunInline) {
  const std::set<std::string_view> expected{
      "app_health",    "read_runtime_config", "update_get_state",      "auth_trace",
      "update_cancel", "update_defer",        "update_install_pending"};
  std::set<std::string_view> inline_rows;
  for (const CommandRow& row : command_table()) {
    if (row.mode == CommandMode::Inline) inline_rows.insert(row.name);
  }
  EXPECT_EQ(inline_rows, expected);
}

// The application binds the body of every row that has one and leaves the
// others (commands not built yet) to the caller, who answers "not found".
TEST(CommandTableTest, TheApplicationBindsExactlyTheRowsWithABody) {
  AppContext context(test_services(), 1);
  const CommandTable& table = command_table();
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    const std::string_view name = table[i].name;
    EXPECT_EQ(context.dispatcher().is_registered(name), table[i].body != nullptr) << name;
    if (table[i].body != nullptr) continue;
    ReplyRecorder recorder;
    CommandCall call = make_call(std::string(name), json::Value(json::Object{}), recorder);
    EXPECT_FALSE(context.dispatcher().dispatch(std::move(call))) << name;
    EXPECT_FALSE(call.reply.answered()) << name;
  }
}

// Without a running update service (its start failed) the six update
// commands are refused before their bodies run, like a missing argument.
TEST(CommandTableTest, UpdateCommandsWithoutTheServiceAreRefusedBeforeTheirBody) {
  AppContext context(test_services(), 1);
  for (std::string name : {"update_get_state", "update_check", "update_begin", "update_cancel",
                           "update_defer", "update_install_pending"}) {
    ReplyRecorder recorder;
    ASSERT_TRUE(context.dispatcher().dispatch(make_call(name, json::Value(), recorder))) << name;
    EXPECT_EQ(recorder.wait(),
              rejected(fmt::format(R"("invalid args `service` for command `{}`: the update service is not running")",
                                   name)))
        << name;
  }
}

// Each built command takes the page argument its row names, before its body
// runs: a payload without it is refused with that key's text.
TEST(CommandTableTest, BuiltCommandsTakeTheirRowsArgumentFirst) {
  struct Case {
    std::string command;
    std::string key;
  };
  const std::vector<Case> missing{
      {"auth_verify_two_factor", "code"},
      {"auth_switch_account", "accountId"},
      {"auth_logout", "accountId"},
      {"feedback_capture", "accountId"},
      {"start_sync", "request"},
      {"cancel_sync", "request"},
      {"get_sync_snapshot", "request"},
      {"get_sync_preferences", "request"},
      {"update_sync_preferences", "request"},
      {"local_remember_selected_shop", "request"},
      {"api_execute", "request"},
      {"api_upload", "request"},
      {"local_categories", "request"},
      {"local_products", "request"},
      {"local_product_detail", "request"},
      {"local_vendors", "request"},
      {"local_vendor", "request"},
      {"local_content", "request"},
      {"local_page_document", "request"},
      {"local_popup_document", "request"},
      {"local_blog_document", "request"},
      {"local_blog_tags", "request"},
  };
  AppContext context(test_services(), 2);
  const auto call = [&](const std::string& command, std::string_view payload) {
    ReplyRecorder recorder;
    auto value = json::parse(payload);
    EXPECT_TRUE(context.dispatcher().dispatch(make_call(command, std::move(*value), recorder)));
    return recorder.wait().value_or(test::Answer{true, "<none>"});
  };
  for (const Case& c : missing) {
    EXPECT_EQ(call(c.command, "{}"),
              rejected(fmt::format(
                  R"("invalid args `{0}` for command `{1}`: command {1} missing required key {0}")",
                  c.key, c.command)));
  }
  // The one optional argument: only a value that is no count is refused.
  EXPECT_EQ(call("auth_bootstrap", R"({"maxPages":70000})"),
            rejected(R"("invalid args `maxPages` for command `auth_bootstrap`: invalid number")"));
}

}  // namespace
}  // namespace qv::app
