/*
 * Checks the command table from two sides: how its rows run and are bound, and what the page
 * argument of a row refuses. The first tests build an AppContext, dispatch calls to it and read
 * the answers from a ReplyRecorder. The test for repeated keys goes around the dispatcher: a
 * second table, generated here from command_table.def, holds one argument reader per row, and only
 * that reader runs. Refusals are mostly compared as whole JSON strings, so a changed word in an
 * error text fails here too.
 */
#include "app/command_table.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// Both directions count: a row that becomes inline without being listed here fails, and so does a
// listed one that stops being inline. Sets are compared, so the order of the table plays no part.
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
    // Rows with a body are only asked whether they are bound. Dispatching them as well would run
    // the real command.
    if (table[i].body != nullptr) continue;
    ReplyRecorder recorder;
    // The call needs a name of its own because it is looked at again after the dispatch: a refused
    // call must come back with its reply still unanswered, so that the caller can give the answer.
    CommandCall call = make_call(std::string(name), json::Value(json::Object{}), recorder);
    EXPECT_FALSE(context.dispatcher().dispatch(std::move(call))) << name;
    EXPECT_FALSE(call.reply.answered()) << name;
  }
}

// Without a running update service (its start failed) the six update
// commands are refused before their bodies run, like a missing argument.
TEST(CommandTableTest, UpdateCommandsWithoutTheServiceAreRefusedBeforeTheirBody) {
  AppContext context(test_services(), 1);
  // The list mixes both modes: update_check and update_begin are not inline, the other four are.
  // The refusal has to be the same either way, which is why the answer is fetched with wait().
  for (std::string name : {"update_get_state", "update_check", "update_begin", "update_cancel",
                           "update_defer", "update_install_pending"}) {
    ReplyRecorder recorder;
    // The payload is null, so no page argument could be read from it. The refusal still names
    // `service`.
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
  // One command and the key it must ask for, which is used both as the argument name and as the
  // missing key in the expected text.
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
    // For auth_logout, {0} is accountId and {1} is auth_logout, giving "invalid args `accountId`
    // for command `auth_logout`: command auth_logout missing required key accountId".
    EXPECT_EQ(call(c.command, "{}"),
              rejected(fmt::format(
                  R"("invalid args `{0}` for command `{1}`: command {1} missing required key {0}")",
                  c.key, c.command)));
  }
  // The one optional argument: only a value that is no count is refused.
  EXPECT_EQ(call("auth_bootstrap", R"({"maxPages":70000})"),
            rejected(R"("invalid args `maxPages` for command `auth_bootstrap`: invalid number")"));
}

// Each row's page argument taken from a call, without running the body:
// nothing when it reads, otherwise the rejection value.
template <class Argument>
std::optional<std::string> take_argument(const CommandCall& call) {
  // The branch must be `if constexpr`: for NoArgument the other one is then never instantiated, so
  // that type needs no take() function.
  if constexpr (std::is_same_v<Argument, NoArgument>) {
    return std::nullopt;
  } else {
    auto taken = Argument::take(call);
    if (taken) return std::nullopt;
    return std::move(taken).error();
  }
}

// Ties a command name to the take_argument instance for its argument type. A plain function
// pointer is enough, as nothing is captured, and it lets the table below be constexpr.
struct ArgumentRow {
  std::string_view name;
  std::optional<std::string> (*take)(const CommandCall& call);
};

// Each row of command_table.def expands to its name as a string and the reader for its argument
// type; the mode is dropped. QV_COMMAND_NOT_BUILT forwards to QV_COMMAND, so commands without a
// body are covered as well. Both macros must be defined before the include.
constexpr ArgumentRow kArgumentRows[] = {
#define QV_COMMAND(name, mode, argument) {#name, &take_argument<argument>},
#define QV_COMMAND_NOT_BUILT(name, mode, argument) QV_COMMAND(name, mode, argument)
#include "app/command_table.def"
#undef QV_COMMAND_NOT_BUILT
#undef QV_COMMAND
};

// The argument of `command` taken from the page's text as the router reads it.
std::optional<std::string> take_from_text(std::string_view command, std::string_view text) {
  auto arguments = read_page_arguments(text);
  EXPECT_TRUE(arguments.has_value()) << text;
  // The placeholder texts here and at the end differ from every expected result, so the comparison
  // in the test fails as well.
  if (!arguments) return "<not JSON>";
  ReplyRecorder recorder;
  CommandCall call = make_call(std::string(command), std::move(arguments->payload), recorder);
  // make_call does not fill in this field. Without this line the reader would not learn that a key
  // was repeated, since the payload is handed over separately.
  call.repeated_request_keys = std::move(arguments->repeated_request_keys);
  for (const ArgumentRow& row : kArgumentRows) {
    if (row.name == command) return row.take(call);
  }
  ADD_FAILURE() << "no row " << command;
  return "<no row>";
}

// A key the page's text gives twice inside "request" is refused by the
// commands whose records say so, and keeps its later value elsewhere.
TEST(CommandTableTest, RepeatedRequestKeysAreRefusedExactlyWhereTheRecordSaysSo) {
  struct Case {
    std::string_view command;
    std::string_view request;  // members of the "request" object
    std::string_view repeated;  // the refused key; empty: the argument reads
  };
  // These two members open each request built below, so a case that adds only "shopId":"t" already
  // repeats shopId.
  constexpr std::string_view kScope = R"("expectedAccountId":"a","shopId":"s")";
  const std::vector<Case> cases{
      {"local_orders", R"("limit":500,"limit":5)", "limit"},
      {"local_customer_contacts", R"("sort":"newest","sort":"oldest")", "sort"},
      {"local_customer_profile", R"("customerId":"7","customerId":null)", "customerId"},
      {"local_products", R"("offset":0,"offset":20)", "offset"},
      {"local_customer_reviews", R"("limit":1,"limit":2)", "limit"},
      {"local_product_vendor_offers", R"("limit":1,"limit":2)", "limit"},
      {"local_product_data_range", R"("productId":"1","from":"a","to":"b","to":"c")", "to"},
      {"local_vendors", R"("shopId":"t")", "shopId"},
      {"local_vendor", R"("vendorId":"1","vendorId":"2")", "vendorId"},
      {"local_content", R"("kind":"pages","kind":"popups")", "kind"},
      {"local_page_document", R"("pageId":"1","pageId":"2")", "pageId"},
      {"local_blog_tags", R"("articleId":"1","articleId":"2")", "articleId"},
      {"local_canonical_documents", R"("resource":"a","resource":"b")", "resource"},
      {"local_shop_domains", R"("expectedAccountId":"b")", "expectedAccountId"},
      {"local_customer_comments", R"("review":"all","review":"reviewed")", "review"},
      {"refresh_customer_contacts_cache", R"("shopId":"t")", "shopId"},
      {"local_review_sources", R"("shopId":"t")", "shopId"},
      {"local_incentives", R"("kind":"a","kind":"b")", "kind"},
      {"local_email_campaigns", R"("limit":1,"limit":2)", "limit"},
      {"local_affiliates", R"("offset":1,"offset":2)", "offset"},
      {"refresh_stream_cache", R"("shopId":"t")", "shopId"},
      {"local_stream_audience", R"("sortDesc":true,"sortDesc":false)", "sortDesc"},
      {"local_shop_settings", R"("shopId":"t")", "shopId"},
      {"local_shop_data_range", R"("from":"a","to":"b","from":"c")", "from"},
      {"local_staff_management", R"("shopId":"t")", "shopId"},
      {"refresh_verification_files_page", R"("search":"a","search":"b")", "search"},
      // Records that keep the later value.
      {"local_velmora_orders", R"("limit":500,"limit":5)", ""},
      {"refresh_velmora_cache", R"("shopId":"t")", ""},
      {"local_operations", R"("kind":"a","kind":"b")", ""},
      {"local_categories", R"("shopId":"t")", ""},
      {"local_remember_selected_shop", R"("shopId":"t")", ""},
      {"local_product_detail", R"("productId":"1","productId":"2")", ""},
      {"local_product_article", R"("productId":"1","articleId":"2","articleId":"3")", ""},
      {"local_ai_mcp_workspace", R"("section":"activity","section":"connections")", ""},
      // A key the record skips may come twice.
      {"local_orders", R"("extra":1,"extra":2)", ""},
  };
  for (const Case& c : cases) {
    // Doubled braces are literal ones in fmt. The local_vendors case becomes
    // {"request":{"expectedAccountId":"a","shopId":"s","shopId":"t"}}.
    const std::string text = fmt::format(R"({{"request":{{{},{}}}}})", kScope, c.request);
    SCOPED_TRACE(std::string(c.command) + " " + text);
    // Stays empty for the cases whose argument must read, because the reader returns nothing on
    // success.
    std::optional<std::string> expected;
    if (!c.repeated.empty()) {
      expected = fmt::format(R"("invalid args `request` for command `{}`: duplicate field `{}`")", c.command,
                             c.repeated);
    }
    EXPECT_EQ(take_from_text(c.command, text), expected);
  }

  // The sync and API commands name their account without "expected".
  const std::vector<std::pair<std::string_view, std::string_view>> others{
      {"start_sync", R"({"request":{"accountId":"a","shopId":"s","trigger":"manual","trigger":"retry"}})"},
      {"cancel_sync", R"({"request":{"accountId":"a","shopId":"s","runId":"1","runId":"2"}})"},
      {"get_sync_snapshot", R"({"request":{"accountId":"a","accountId":"b","shopId":"s"}})"},
      {"api_execute", R"({"request":{"operation":"shop.role.list","operation":"shop.role.add"}})"},
      {"api_upload", R"({"request":{"operation":"a","operation":"b"}})"},
  };
  for (const auto& [command, text] : others) {
    SCOPED_TRACE(std::string(command) + " " + std::string(text));
    const std::optional<std::string> taken = take_from_text(command, text);
    // Stops the test before the text is dereferenced. The next check looks only for the
    // duplicate-field wording, not for which field is named.
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(taken->find(": duplicate field `") != std::string::npos) << *taken;
  }

  // The shell's own argument object keeps its later "request", repeats and all.
  EXPECT_EQ(take_from_text("local_orders", R"({"request":{"expectedAccountId":"a","shopId":"s","limit":1,"limit":2},)"
                                           R"("request":{"expectedAccountId":"a","shopId":"s"}})"),
            std::nullopt);
  // The same two objects the other way round. The repeat now sits in the later "request", the one
  // that is kept, so it counts. Together the two checks show that repeats belong to the object
  // that wins and are not gathered over both.
  EXPECT_EQ(take_from_text("local_orders", R"({"request":{"expectedAccountId":"a","shopId":"s"},)"
                                           R"("request":{"expectedAccountId":"a","shopId":"s","limit":1,"limit":2}})"),
            R"("invalid args `request` for command `local_orders`: duplicate field `limit`")");
}

}  // namespace
}  // namespace qv::app
