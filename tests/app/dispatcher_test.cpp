/*
 * Follows a command call through the dispatcher: its name is looked up in the table, its body runs
 * inline or as a pool task, the body takes its argument from the payload, and the call gets one
 * answer. Most tests register small bodies of their own on the fixture's dispatcher, which starts
 * with none, and read the answers back through a ReplyRecorder. A call the dispatcher does not
 * accept stays with the caller, while an accepted one must be answered even if its body throws,
 * forgets to reply or can no longer be started.
 */
#include "app/dispatcher.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/json_reading.h"
#include "app/app_context.h"
#include "app/command_table.h"
#include "app/services.h"
#include "command_call.h"
#include "reply_recorder.h"

namespace qv::app {
namespace {

using test::make_call;
using test::rejected;
using test::resolved;
using test::ReplyRecorder;
using test::test_services;

using test::parsed;

// A dispatcher with only what a test registers, on a pool of its own.
class DispatcherTest : public ::testing::Test {
 protected:
  // Answers once, from the calling thread; the fixture then waits for it.
  test::Answer call(std::string command, Payload payload) {
    // The recorder is local, so the wait below has to finish before this function returns.
    ReplyRecorder recorder;
    EXPECT_TRUE(dispatcher_.dispatch(make_call(command, std::move(payload), recorder)))
        << command;
    auto answer = recorder.wait();
    EXPECT_TRUE(answer.has_value()) << command << " was not answered";
    return answer.value_or(test::Answer{false, "<none>"});
  }

  // Members are initialised in the order they are declared, so the services and the pool must stay
  // above the dispatcher that is built from them. The pool has to run at least two tasks side by
  // side, or the test with two calls in flight fails.
  AppServices services_ = test_services();
  ThreadPool pool_{4};
  Dispatcher dispatcher_{services_, pool_};
};

// ---- Matching ---------------------------------------------------------------

TEST(CommandMatchingTest, EveryTableNameIsFoundAtItsOwnPosition) {
  // The exact index is compared, not just whether the name is found. A name listed twice would
  // fail as well, since one lookup cannot return two positions.
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    EXPECT_EQ(find_command(kCommandNames[i]), std::optional<std::size_t>(i)) << kCommandNames[i];
  }
}

TEST(CommandMatchingTest, NamesPerLengthMatchThePublishedCounts) {
  // Name length in bytes, then how many names have it: {10, 5} stands for five names of ten bytes.
  // The counts add up to 82, so a new command changes its length's entry and the total below. No
  // name is shorter than 10 or longer than 31 bytes, and none has 26, which the near misses in the
  // next test build on.
  const std::map<std::size_t, std::size_t> published{
      {10, 5}, {11, 3}, {12, 7}, {13, 4}, {14, 2}, {15, 3}, {16, 6}, {17, 2}, {18, 1}, {19, 8},
      {20, 7}, {21, 6}, {22, 10}, {23, 5}, {24, 2}, {25, 1}, {27, 2}, {28, 2}, {29, 1}, {30, 2},
      {31, 3}};
  std::map<std::size_t, std::size_t> counted;
  for (std::string_view name : kCommandNames) ++counted[name.size()];
  EXPECT_EQ(counted, published);
  EXPECT_EQ(kCommandCount, 82u);
}

TEST(CommandMatchingTest, NearMissesNameNoCommand) {
  // Matching is by exact bytes: case, surrounding blanks, a hyphen for an underscore or a trailing
  // newline each make another name. The name with a NUL is built with its length, 11, because a
  // string made from the bare literal would end before the NUL and be a real command. The last
  // entry has the 16 bytes of update_get_state and differs only in the final one, so a check of
  // length and prefix would not be enough.
  const std::vector<std::string> misses{
      "App_health",
      "APP_HEALTH",
      "app_health ",
      " app_health",
      "app-health",
      "local-products",
      "local_products\n",
      std::string("app_health\0", 11),
      "",
      "app_healt",                         // 9 bytes
      "short",
      "refresh_customer_comments_cache_",  // 32 bytes
      "local_customer_reviews_abc",        // 26 bytes, no command has that length
      "update_get_statf",                  // same length as a command
  };
  for (const std::string& name : misses) {
    EXPECT_EQ(find_command(name), std::nullopt) << "[" << name << "]";
  }
}

TEST_F(DispatcherTest, NameOutsideTheTableIsLeftToTheCaller) {
  // Gives app_health a body, so the upper-case name below is refused for its spelling and not
  // because nothing is registered.
  register_shell_commands(dispatcher_);
  ReplyRecorder recorder;
  CommandCall call = make_call("APP_HEALTH", json::Value(json::Object{}), recorder);
  // A false result means the call was not consumed in spite of the std::move, so reading it
  // afterwards is part of what is tested.
  EXPECT_FALSE(dispatcher_.dispatch(std::move(call)));
  // Untouched: still the caller's to answer, with the name as called.
  EXPECT_EQ(call.command, "APP_HEALTH");
  EXPECT_FALSE(call.reply.answered());
  call.reply.reject(not_found_error(call.command));
  EXPECT_EQ(recorder.answers(), (std::vector{rejected(R"("Command APP_HEALTH not found")")}));
}

TEST(UnknownCommandErrorTest, QuotesAtMostTheFirstWholeCharacters) {
  // Each round adds one two-byte character. The string is therefore exactly at the limit of 128
  // characters while being twice that in bytes.
  std::string two_byte_chars;  // 128 characters, 256 bytes
  for (int i = 0; i < 128; ++i) two_byte_chars += "\xc3\xa9";
  const std::string a127(127, 'a');
  // The dots are added only when something was cut off. In the three-byte case, 127 letters and
  // the wide character make 128 characters in 130 bytes; all of them stay and only the "b" is
  // replaced by dots. Invalid bytes count one each, so 200 of them are cut to 128.
  const struct {
    const char* name;
    std::string command;
    std::string quoted;
  } cases[] = {
      {"exactly the limit", std::string(128, 'a'), std::string(128, 'a')},
      {"one over the limit", std::string(129, 'a'), std::string(128, 'a') + "..."},
      {"characters, not bytes, are counted", two_byte_chars, two_byte_chars},
      {"a cut after two-byte characters", two_byte_chars + "x", two_byte_chars + "..."},
      {"a three-byte character across byte 128 stays whole", a127 + "\xe2\x82\xac" + "b",
       a127 + "\xe2\x82\xac..."},
      {"a byte that starts no character counts as one", std::string(200, '\xff'),
       std::string(128, '\xff') + "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoted_command_name(c.command), c.quoted);
  }
}

TEST(UnknownCommandErrorTest, AHugeNameGivesAShortValidAnswer) {
  std::string huge;
  for (int i = 0; i < (1 << 20); ++i) huge += "\xc3\xa9";  // 2 MiB of characters
  const std::string error = not_found_error(huge);
  EXPECT_LT(error.size(), 512u);
  const auto value = json::parse(error);
  ASSERT_TRUE(value && value->is_string()) << "still one valid JSON string";
  EXPECT_EQ(value->as_string(), "Command " + huge.substr(0, 256) + "... not found");
}

// A table of the test's own: the application's rows, one of them without a
// body, as a command not built yet has.
TEST_F(DispatcherTest, TableRowWithoutABodyAnswersLikeAnUnknownName) {
  // A copy, so that clearing a body below does not touch the table other tests use.
  CommandTable table = command_table();
  const std::size_t unbuilt = *find_command("app_health");
  table[unbuilt].body = nullptr;
  // Given a table, the dispatcher binds the rows that have a body by itself: read_runtime_config
  // is registered here without any further call, while app_health is not.
  Dispatcher dispatcher(services_, pool_, table);
  EXPECT_FALSE(dispatcher.is_registered("app_health"));
  EXPECT_TRUE(dispatcher.is_registered("read_runtime_config"));

  ReplyRecorder recorder;
  CommandCall call = make_call("app_health", json::Value(json::Object{}), recorder);
  EXPECT_FALSE(dispatcher.dispatch(std::move(call)));
  EXPECT_EQ(call.command, "app_health");
  EXPECT_FALSE(call.reply.answered());
  // Such a row can still be bound later, like any name without a body.
  EXPECT_TRUE(dispatcher.register_command("app_health", CommandMode::Inline,
                                          [](CommandCall call, AppServices&) {
                                            call.reply.resolve("null");
                                          }));
}

TEST_F(DispatcherTest, RegistrationRefusesUnknownNamesAndSecondBodies) {
  // The order of the four attempts matters. The unknown name and the null body must leave
  // app_health free, or the third would fail; the fourth shows that a bound name refuses another
  // body even under a different mode.
  auto body = [](CommandCall call, AppServices&) { call.reply.resolve("null"); };
  EXPECT_FALSE(dispatcher_.register_command("app-health", CommandMode::Inline, body));
  EXPECT_FALSE(dispatcher_.register_command("app_health", CommandMode::Inline, nullptr));
  EXPECT_TRUE(dispatcher_.register_command("app_health", CommandMode::Inline, body));
  EXPECT_FALSE(dispatcher_.register_command("app_health", CommandMode::Task, body));
}

// ---- Answers of the dispatcher itself ---------------------------------------

constexpr std::string_view kHealth =
    R"({"status":"ok","appVersion":"0.4.2","databaseState":"shared_media_ready",)"
    R"("syncEngineState":"manifest_relational_sync_ready"})";

TEST_F(DispatcherTest, ShellCommandsAnswerTheSameWhateverThePayload) {
  register_shell_commands(dispatcher_);
  const std::string config =
      R"({"databaseUrl":"sqlite:public-media-cache.db","apiBaseUrl":"https://api.quorvane.com",)"
      R"("authOrigin":"https://www.quorvane.com","redirectUri":"http://127.0.0.1:43821/oauth/callback",)"
      R"("authConfigured":true,"callbackMode":"loopback"})";
  // Neither command takes a page argument, so null, an array, members of the wrong type and raw
  // bytes must all be ignored rather than refused.
  const std::vector<Payload> payloads{
      json::Value(json::Object{}), json::Value(), parsed("[1,2]"),
      parsed(R"({"request":{"x":1},"maxPages":"no"})"), RawBytes{"\x00\xff"}};
  for (const Payload& payload : payloads) {
    EXPECT_EQ(call("app_health", payload), resolved(std::string(kHealth)));
    EXPECT_EQ(call("read_runtime_config", payload), resolved(config));
  }
}

TEST(RuntimeConfigTest, ReportsOverriddenOriginsAndTheConfiguredFlag) {
  struct Case {
    // The auth origin comes first and the API origin second, the reverse of the two expected
    // strings that follow.
    auth::AuthOriginOverrides origins;
    std::string api;
    std::string auth;
    bool configured;
  };
  // The API origin is given with a trailing slash and reported without it. In the second case only
  // the auth origin is overridden, so the API origin falls back to the built-in one.
  const std::vector<Case> cases{
      {{"https://127.0.0.1:8443", "https://127.0.0.1:8444/"},
       "https://127.0.0.1:8444", "https://127.0.0.1:8443", true},
      // Plain HTTP fails the checks: the service runs unconfigured and says so.
      {{"http://127.0.0.1:9", std::nullopt}, "https://api.quorvane.com", "http://127.0.0.1:9", false},
  };
  for (const Case& c : cases) {
    AppContext context(test_services(c.origins), 1);
    ReplyRecorder recorder;
    ASSERT_TRUE(context.dispatcher().dispatch(make_call("read_runtime_config", json::Value(), recorder)));
    const auto answer = recorder.wait();
    ASSERT_TRUE(answer && answer->ok);
    // Parsed and compared member by member, so unlike the test before it this one does not depend
    // on the order of the members.
    const json::Value value = parsed(answer->json);
    EXPECT_EQ(value.find("apiBaseUrl")->as_string(), c.api);
    EXPECT_EQ(value.find("authOrigin")->as_string(), c.auth);
    EXPECT_EQ(value.find("authConfigured")->as_bool(), c.configured);
    EXPECT_EQ(value.find("redirectUri")->as_string(), "http://127.0.0.1:43821/oauth/callback");
  }
}

TEST(ServicesTest, AnOverrideThatIsNotAUrlCannotBuildTheServices) {
  // Built by hand because test_services() expects success and dereferences the result. A plain
  // HTTP auth origin still builds, only unconfigured; an API origin that is no URL stops the build
  // with an error.
  ServiceOptions options;
  options.origins.api_origin = "not a url";
  EXPECT_EQ(build_app_services(std::move(options), nullptr).error(),
            "the built-in API origin is valid");
}

// ---- Page arguments ---------------------------------------------------------

class PageArgumentTest : public DispatcherTest {
 protected:
  // Runs before each test on a fresh dispatcher, so the names are still free. The bodies are
  // tasks, so their answers come from the pool and call() waits for them.
  void SetUp() override {
    // Bodies shaped like the real ones: take the argument, answer with it.
    ASSERT_TRUE(dispatcher_.register_command(
        "local_products", CommandMode::Task, [](CommandCall call, AppServices&) {
          auto request = take_request<sync::LocalPageRequest>(call);
          // The error is already the complete JSON text of the rejection and is passed on as it
          // is. Casting to void lets the lambda answer and leave in one statement.
          if (!request) return void(call.reply.reject(request.error()));
          // The id is put between quotes without escaping, so the test payloads must use ids that
          // need none.
          call.reply.resolve("\"" + request->shop_id + "\"");
        }));
    ASSERT_TRUE(dispatcher_.register_command(
        "auth_bootstrap", CommandMode::Task, [](CommandCall call, AppServices&) {
          auto max_pages = take_optional_u16(call, kMaxPagesKey);
          // Two layers: the outer one is empty when the value was refused, the inner one when the
          // page gave none. The answer below therefore tells a missing maxPages, "null", from a
          // given zero, "0".
          if (!max_pages) return void(call.reply.reject(max_pages.error()));
          call.reply.resolve(*max_pages ? std::to_string(**max_pages) : "null");
        }));
    ASSERT_TRUE(dispatcher_.register_command(
        "auth_logout", CommandMode::Task, [](CommandCall call, AppServices&) {
          auto account = take_text(call, kAccountIdKey);
          if (!account) return void(call.reply.reject(account.error()));
          call.reply.resolve("\"" + *account + "\"");
        }));
  }
};

TEST_F(PageArgumentTest, EachPayloadIsTakenByTheSharedRule) {
  struct Case {
    std::string command;
    Payload payload;
    test::Answer expected;
  };
  // These three build the texts for a key that is absent, a payload of raw bytes, and a value that
  // is present but does not fit.
  const auto missing = [](std::string_view key, std::string_view command) {
    return rejected(fmt::format(R"("invalid args `{0}` for command `{1}`: command {1} missing required key {0}")",
                                key, command));
  };
  const auto bytes = [](std::string_view key, std::string_view command) {
    return rejected(fmt::format(
        R"("invalid args `{0}` for command `{1}`: command {1} expected a value for key {0} but the IPC call used a bytes payload")",
        key, command));
  };
  const auto invalid = [](std::string_view key, std::string_view command, std::string_view detail) {
    return rejected(fmt::format(R"("invalid args `{}` for command `{}`: {}")", key, command, detail));
  };
  // A payload that is an array or null counts as an object without the key: refused where the
  // argument is required, read as absent for maxPages. An explicit null is also absent for
  // maxPages but a wrong type for accountId. 65535 is the largest u16, so 70000 is out of range,
  // and 5.0 is refused although its value is whole. Raw bytes are refused even for the optional
  // argument and even when empty.
  const std::vector<Case> cases{
      // "request": a record
      {"local_products", parsed("{}"), missing("request", "local_products")},
      {"local_products", parsed(R"([{"expectedAccountId":"a","shopId":"s"}])"),
       missing("request", "local_products")},
      {"local_products", json::Value(), missing("request", "local_products")},
      {"local_products", RawBytes{"abc"}, bytes("request", "local_products")},
      {"local_products", parsed(R"({"request":5})"),
       invalid("request", "local_products", "invalid type: number, expected struct LocalPageRequest")},
      {"local_products", parsed(R"({"request":{"expectedAccountId":"a"}})"),
       invalid("request", "local_products", "missing field `shopId`")},
      {"local_products", parsed(R"({"request":{"expectedAccountId":"a","shopId":"s1"}})"),
       resolved(R"("s1")")},
      // "maxPages": optional u16
      {"auth_bootstrap", parsed("{}"), resolved("null")},
      {"auth_bootstrap", parsed(R"({"maxPages":null})"), resolved("null")},
      {"auth_bootstrap", parsed("[7]"), resolved("null")},
      {"auth_bootstrap", parsed(R"({"maxPages":0})"), resolved("0")},
      {"auth_bootstrap", parsed(R"({"maxPages":65535})"), resolved("65535")},
      {"auth_bootstrap", parsed(R"({"maxPages":70000})"),
       invalid("maxPages", "auth_bootstrap", "invalid number")},
      {"auth_bootstrap", parsed(R"({"maxPages":-1})"),
       invalid("maxPages", "auth_bootstrap", "invalid number")},
      {"auth_bootstrap", parsed(R"({"maxPages":5.0})"),
       invalid("maxPages", "auth_bootstrap", "invalid number")},
      {"auth_bootstrap", parsed(R"({"maxPages":"5"})"),
       invalid("maxPages", "auth_bootstrap", R"(invalid type: string \"5\", expected u16)")},
      {"auth_bootstrap", RawBytes{""}, bytes("maxPages", "auth_bootstrap")},
      // "accountId": text
      {"auth_logout", parsed(R"({"accountId":"acc-1"})"), resolved(R"("acc-1")")},
      {"auth_logout", parsed("{}"), missing("accountId", "auth_logout")},
      {"auth_logout", parsed(R"({"accountId":null})"),
       invalid("accountId", "auth_logout", "invalid type: null, expected a string")},
      {"auth_logout", parsed(R"({"accountId":12})"),
       invalid("accountId", "auth_logout", "invalid type: number, expected a string")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.payload), c.expected)
        << c.command << " "
        << (std::holds_alternative<RawBytes>(c.payload)
                ? "<bytes>"
                : json::write_canonical(std::get<json::Value>(c.payload)));
  }
}

// ---- Completion -------------------------------------------------------------

TEST_F(DispatcherTest, TwoTaskCallsInFlightAreAnsweredEachWithItsOwnResult) {
  // Each call waits until both are running: served one after the other,
  // the first would give up and answer "alone".
  std::mutex mutex;
  std::condition_variable cv;
  // Guarded by the mutex and never lowered, so once the second call has arrived the condition
  // holds for both, whichever of them wakes first.
  int running = 0;
  ASSERT_TRUE(dispatcher_.register_command(
      "local_products", CommandMode::Task, [&](CommandCall call, AppServices&) {
        std::unique_lock lock(mutex);
        ++running;
        cv.notify_all();
        // Waiting releases the mutex, which lets the other body in to raise the count. The ten
        // seconds are used up only if the calls do not overlap; the answer is then "alone" and the
        // test fails instead of hanging.
        const bool together = cv.wait_for(lock, std::chrono::seconds(10), [&] { return running == 2; });
        auto request = take_request<sync::LocalPageRequest>(call);
        call.reply.resolve(together ? "\"" + request->shop_id + "\"" : "\"alone\"");
      }));
  ReplyRecorder first, second;
  const auto request = [](std::string_view shop) {
    return parsed(fmt::format(R"({{"request":{{"expectedAccountId":"a","shopId":"{}"}}}})", shop));
  };
  // This dispatch has to return while its body is still waiting, otherwise the second call could
  // not be sent in time to release it.
  ASSERT_TRUE(dispatcher_.dispatch(make_call("local_products", request("one"), first)));
  ASSERT_TRUE(dispatcher_.dispatch(make_call("local_products", request("two"), second)));
  EXPECT_EQ(first.wait(), resolved(R"("one")"));
  EXPECT_EQ(second.wait(), resolved(R"("two")"));
}

// Bodies that throw or end without answering: every call is still answered,
// exactly once (counted after every task has ended).
TEST_F(DispatcherTest, EveryCallIsAnsweredExactlyOnce) {
  ASSERT_TRUE(dispatcher_.register_command("local_products", CommandMode::Task,
                                           [](CommandCall, AppServices&) {
                                             throw std::runtime_error("boom");
                                           }));
  // An int is not a std::exception, so a handler for that type alone would miss it. The body is
  // also inline, so the dispatcher must stop the exception before it reaches the code that called
  // dispatch.
  ASSERT_TRUE(dispatcher_.register_command("app_health", CommandMode::Inline,
                                           [](CommandCall, AppServices&) { throw 42; }));
  ASSERT_TRUE(dispatcher_.register_command(
      "auth_bootstrap", CommandMode::Task, [](CommandCall call, AppServices&) {
        // The answer is given before the throw, so the failure that follows must neither replace
        // it nor add a second one.
        call.reply.resolve("1");
        throw std::runtime_error("late");
      }));
  // Ends without answering and keeps no copy of the handle.
  ASSERT_TRUE(dispatcher_.register_command("auth_logout", CommandMode::Task,
                                           [](CommandCall, AppServices&) {}));
  const std::vector<std::pair<std::string, test::Answer>> cases{
      {"local_products", rejected(R"("command local_products failed unexpectedly")")},
      {"app_health", rejected(R"("command app_health failed unexpectedly")")},
      {"auth_bootstrap", resolved("1")},
      {"auth_logout", rejected(std::string(platform::kDroppedReplyError))},
  };
  // Held by pointer so that a recorder stays at its address while the vector grows and calls are
  // still under way.
  std::vector<std::unique_ptr<ReplyRecorder>> recorders;
  for (const auto& [command, expected] : cases) {
    recorders.push_back(std::make_unique<ReplyRecorder>());
    ASSERT_TRUE(dispatcher_.dispatch(make_call(command, json::Value(), *recorders.back())));
  }
  // Lets the queued tasks finish first. Only then is the list of answers final: wait() would be
  // content with the first answer and could miss a second one that came later.
  pool_.shutdown(ThreadPool::Shutdown::FinishQueued);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(recorders[i]->answers(), (std::vector{cases[i].second})) << cases[i].first;
  }

  // After shutdown a task command is refused with an answer, not dropped.
  ReplyRecorder late;
  // The dispatch still returns true, because the dispatcher takes the call and answers it itself.
  // The answer is read without waiting, so the refusal must have been given by the time dispatch
  // returns.
  ASSERT_TRUE(dispatcher_.dispatch(make_call("auth_bootstrap", json::Value(), late)));
  EXPECT_EQ(late.answers(),
            (std::vector{rejected(
                R"("command auth_bootstrap was not started: the application is shutting down")")}));
}

}  // namespace
}  // namespace qv::app
