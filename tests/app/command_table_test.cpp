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

// The commands with a body today; every other table name answers like an
// unknown name until its body is built.
const std::set<std::string_view> kBuilt{
    "app_health",           "read_runtime_config",   "auth_begin",
    "auth_verify_two_factor", "auth_cancel_two_factor", "auth_session",
    "auth_accounts",        "auth_switch_account",   "auth_logout",
    "auth_bootstrap",       "auth_trace",            "start_sync",
    "cancel_sync",          "get_sync_snapshot",     "get_sync_preferences",
    "update_sync_preferences", "local_workspace_shops", "local_remember_selected_shop",
    "get_storage_usage",    "api_execute",           "api_upload",
    "local_categories",     "local_products",        "local_product_detail",
    "local_vendors",        "local_vendor",          "local_product_workspace",
    "local_product_article", "local_product_data_range", "local_product_vendor_offers",
    "local_product_media",  "refresh_product_media_cache",
    "local_content",        "local_page_document",   "local_popup_document",
    "local_canonical_documents", "local_canonical_document", "local_shop_domains",
    "local_blog_document",  "local_blog_tags",       "local_orders",
    "local_operations",     "local_velmora_orders",  "refresh_velmora_cache",
    "local_affiliates",     "refresh_affiliate_cache", "local_stream_audience",
    "refresh_stream_cache",
    "media_cache_resolve",  "local_customers",       "local_customer_profile",
    "local_customer_reviews", "local_review_avatar", "local_review_sources",
    "refresh_review_sources_cache", "local_staff_management", "refresh_staff_management_cache",
    "local_ai_mcp_workspace",
    "refresh_customer_contacts_cache", "refresh_customer_comments_cache",
    "local_customer_contacts", "local_customer_contact", "local_customer_comments",
    "local_customer_comment", "refresh_customer_comment_cache",
    "local_incentives",     "local_email_campaigns",
    "local_verification_files_page", "refresh_verification_files_page",
    "local_font_catalogue", "refresh_font_catalogue", "local_shop_settings",
    "local_shop_data_range",
    "update_get_state",     "update_check",          "update_begin",
    "update_cancel",        "update_defer",          "update_install_pending"};

TEST(CommandTableTest, TheApplicationBindsExactlyTheBuiltCommands) {
  AppContext context(test_services(), 1);
  for (std::string_view name : kCommandNames) {
    EXPECT_EQ(context.dispatcher().is_registered(name), kBuilt.contains(name)) << name;
  }
  // Not built: left to the caller, who answers "not found".
  for (std::string name : {"feedback_capture", "export_table", "feedback_submit"}) {
    ReplyRecorder recorder;
    CommandCall call = make_call(name, json::Value(json::Object{}), recorder);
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
