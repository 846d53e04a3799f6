// Sign-in end to end: the built driver against the fake platform, with the
// desktop's real credential store (a private Secret Service per test, given
// by the test runner), the fixed loopback callback port, and a stand-in for
// the browser: an opener script that follows the authorize page's redirect
// to the callback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_platform.h"
#include "support/json_reading.h"
#include "support/temp_dir.h"
#include "support/database_helpers.h"
#include "auth/auth_config.h"
#include "auth/chunked_credential_store.h"
#include "auth/stored_accounts.h"
#include "core/http.h"
#include "core/json.h"
#include "driver_process.h"
#include "platform/credential_store.h"
#include "signin_fixture.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// The browser writes its page after the callback answered, which may be
// after the driver reported the result: waits for the file to be complete.
std::string read_browser_file(const std::filesystem::path& path) {
  // The steady clock keeps the ten-second limit right even when the system's wall clock is
  // adjusted during the wait.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::string text = read_file(path);
  // Empty text counts as not written yet. When the time runs out the empty text is returned, so
  // the caller's comparison fails on it and the test does not hang here.
  while (text.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
    text = read_file(path);
  }
  return text;
}

// True once nothing listens on the callback port (within ten seconds).
bool port_is_closed_soon() {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Each try needs a fresh socket, since one that has been through connect is not used again.
    // SOCK_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The number has to match the port the driver listens on for the callback. With any other
    // number nothing would answer and the check would pass without testing anything. Port and
    // address are stored in network byte order, hence htons and htonl.
    address.sin_port = htons(43821);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A connect that succeeds means a listener is still there, so the loop tries again. On
    // loopback a port without a listener refuses at once, which ends the wait early.
    const bool refused = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
    ::close(fd);
    if (refused) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST_F(SignInEndToEnd, ABrowserSignInIsReportedOnceAndStored) {
  start_driver();
  begin(1);
  // The outcome of a sign-in arrives as an event, not as the answer to the command that began it.
  const auto flow = driver_->event("quorvane-auth-flow");
  ASSERT_TRUE(flow) << driver_->stdout_text() << driver_->stderr_text();
  EXPECT_EQ(text_at(*flow, {"payload", "status"}), "authenticated");
  EXPECT_EQ(text_at(*flow, {"payload", "session", "user", "id"}), "42");
  EXPECT_EQ(text_at(*flow, {"payload", "session", "user", "name"}), "Test Merchant");
  // The browser's side is checked apart from the driver's report: the callback answered with 200
  // and showed the closing page.
  EXPECT_EQ(read_browser_file(browser_dir_.path() / "status.1"), "200");
  EXPECT_NE(read_browser_file(browser_dir_.path() / "page.1").find("Sign-in complete"), std::string::npos);

  // The attempt is over: its port is free and nothing else is reported.
  EXPECT_TRUE(port_is_closed_soon());
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
  // Counted after the driver has ended, so a second report sent late would be counted too.
  EXPECT_EQ(driver_->events().size(), 1u) << driver_->stdout_text();

  // The accounts are read after the driver process is gone, so this shows what was kept in the
  // credential store and not what the driver had in memory.
  const auth::LoadedAccounts stored = stored_accounts();
  EXPECT_EQ(stored.active_account_id, "42");
  ASSERT_EQ(stored.sessions.size(), 1u);
  // The size check above must stay an ASSERT: begin() of an empty map must not be dereferenced.
  const auth::StoredSession& session = stored.sessions.begin()->second;
  EXPECT_TRUE(session.access_token.view().starts_with("at-"));
  ASSERT_TRUE(session.refresh_token);
  EXPECT_TRUE(session.refresh_token->view().starts_with("rt-"));
  // One code exchange and one question about the second factor: the sign-in did not get there by
  // repeating a request.
  EXPECT_EQ(counter("authorization_code"), 1);
  EXPECT_EQ(counter("/security/2fa/check"), 1);
}

TEST_F(SignInEndToEnd, ASecondFactorIsAskedForAndVerifiedThroughCommands) {
  // The account is changed before the sign-in begins, because the question about the second factor
  // is asked during it.
  ASSERT_EQ(control("/__test/account", R"({"two_factor":true,"code":"246810"})").status, 200);
  start_driver();
  begin(1);
  const auto flow = driver_->event("quorvane-auth-flow");
  ASSERT_TRUE(flow) << driver_->stdout_text() << driver_->stderr_text();
  // The whole payload is compared, so a session or account detail sent along before the code is
  // verified would fail the test.
  EXPECT_EQ(json::write_canonical(*flow->find("payload")), R"({"status":"requires_two_factor"})");
  // The browser's part ends with a 200 although the sign-in is still waiting: the code is given
  // through commands, not on the page.
  EXPECT_EQ(read_browser_file(browser_dir_.path() / "status.1"), "200");

  // Errors are compared as complete JSON text. The missing argument is answered with a plain
  // string, while the two refused codes give an object with code and message. "24681" has five
  // digits; "135790" is well formed but wrong.
  const struct {
    const char* name;
    std::optional<std::string> args;
    std::string error;
  } refused[] = {
      {"no code", "{}",
       R"("invalid args `code` for command `auth_verify_two_factor`: command auth_verify_two_factor missing required key code")"},
      {"not six digits", R"({"code":"24681"})",
       R"({"code":"invalid_two_factor_code","message":"The verification code was not accepted."})"},
      {"refused by the platform", R"({"code":"135790"})",
       R"({"code":"invalid_two_factor_code","message":"The verification code was not accepted."})"},
  };
  // The id is raised before use, so the cases run as 11, 12 and 13 and stay clear of the ids 20 to
  // 22 used below.
  int id = 10;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    driver_->call(++id, "auth_verify_two_factor", c.args);
    const auto answer = driver_->answer(id);
    ASSERT_TRUE(answer);
    ASSERT_NE(answer->find("error"), nullptr) << json::write_canonical(*answer);
    EXPECT_EQ(json::write_canonical(*answer->find("error")), c.error);
  }
  // Three refusals but one request: the missing code and the five-digit code are turned down
  // without asking the platform, and "135790" is the one that is sent.
  EXPECT_EQ(counter("/auth/2fa"), 1);

  // The right code still works after the failures, so a wrong code must not drop the waiting
  // sign-in.
  driver_->call(20, "auth_verify_two_factor", R"({"code":"246810"})");
  const auto verified = driver_->answer(20);
  ASSERT_TRUE(verified);
  EXPECT_EQ(text_at(*verified, {"ok", "status"}), "authenticated") << json::write_canonical(*verified);
  EXPECT_EQ(text_at(*verified, {"ok", "session", "user", "id"}), "42");

  // Nothing is pending any more: a code now is answered without a request.
  driver_->call(21, "auth_verify_two_factor", R"({"code":"246810"})");
  // The code is the one just accepted, so this refusal comes from nothing being pending and not
  // from the digits.
  const auto after = driver_->answer(21);
  ASSERT_TRUE(after);
  EXPECT_EQ(text_at(*after, {"error", "code"}), "two_factor_required");
  // Cancelling with nothing pending is no error; it is answered with null.
  driver_->call(22, "auth_cancel_two_factor");
  const auto cancelled = driver_->answer(22);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(json::write_canonical(*cancelled), R"({"id":22,"ok":null})");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // One request for "135790" and one for the accepted "246810". The repeated code of call 21 added
  // none.
  EXPECT_EQ(counter("/auth/2fa"), 2);
  EXPECT_EQ(stored_accounts().active_account_id, "42");
}

TEST_F(SignInEndToEnd, CancellingASecondFactorDropsTheParkedSignIn) {
  // No code is set here. The fake then accepts "123456", as the token test below shows, so the
  // refusal further down is due to the cancel and not to a wrong code.
  ASSERT_EQ(control("/__test/account", R"({"two_factor":true})").status, 200);
  start_driver();
  begin(1);
  ASSERT_TRUE(driver_->event("quorvane-auth-flow"));
  driver_->call(2, "auth_cancel_two_factor");
  // Waiting for the cancel's answer fixes the order: the code is sent once the parked sign-in is
  // gone.
  ASSERT_TRUE(driver_->answer(2));
  driver_->call(3, "auth_verify_two_factor", R"({"code":"123456"})");
  const auto answer = driver_->answer(3);
  ASSERT_TRUE(answer);
  EXPECT_EQ(text_at(*answer, {"error", "code"}), "two_factor_required");
  EXPECT_EQ(driver_->finish(), 0);
  // The late code was refused without a request to the platform.
  EXPECT_EQ(counter("/auth/2fa"), 0);
  // A sign-in that stops before its second factor leaves no session in the credential store.
  EXPECT_TRUE(stored_accounts().sessions.empty());
}

TEST_F(SignInEndToEnd, OnlyTheLatestAttemptIsAccepted) {
  // The file has to exist before the driver opens a browser, because this test makes the two
  // visits itself, in the order it needs. The temporary stream closes at the end of the statement,
  // so the file is complete by then.
  std::ofstream(browser_dir_.path() / "hold").put('\n');
  start_driver();
  begin(1);
  // The first address must be recorded before the second attempt begins; otherwise urls[0] might
  // not belong to the older attempt.
  ASSERT_EQ(opened_urls(1).size(), 1u);
  begin(2);
  const std::vector<std::string> urls = opened_urls(2);
  ASSERT_EQ(urls.size(), 2u);

  // The first attempt's browser comes back late: the callback now reaches
  // the second attempt's listener, which refuses it and keeps waiting.
  EXPECT_EQ(visit(urls[0]), 400);
  EXPECT_EQ(visit(urls[1]), 200);
  const auto flow = driver_->event("quorvane-auth-flow");
  ASSERT_TRUE(flow);
  EXPECT_EQ(text_at(*flow, {"payload", "status"}), "authenticated");
  EXPECT_EQ(driver_->finish(), 0);
  // The overtaken attempt ends without an event of its own, so the page sees one result for two
  // attempts.
  EXPECT_EQ(driver_->events().size(), 1u) << driver_->stdout_text();
  // The refused callback's code was never exchanged.
  EXPECT_EQ(counter("authorization_code"), 1);
}

TEST_F(SignInEndToEnd, NoTokenReachesTheOutputTheTraceOrTheDataFolder) {
  // With a second factor the sign-in makes three requests, so the trace has an entry for the
  // verification too.
  ASSERT_EQ(control("/__test/account", R"({"two_factor":true})").status, 200);
  start_driver();
  begin(1);
  ASSERT_TRUE(driver_->event("quorvane-auth-flow"));
  driver_->call(2, "auth_verify_two_factor", R"({"code":"123456"})");
  const auto verified = driver_->answer(2);
  ASSERT_TRUE(verified);
  // This has to stop the test: without a completed sign-in there would be no token to look for,
  // and the searches below would prove nothing.
  ASSERT_EQ(text_at(*verified, {"ok", "status"}), "authenticated");
  driver_->call(3, "auth_trace");
  const auto trace = driver_->answer(3);
  ASSERT_TRUE(trace);
  // This points into the trace answer, which therefore has to live until the last search below.
  const json::Value* entries = trace->find("ok");
  ASSERT_TRUE(entries != nullptr && entries->is_array());
  std::vector<std::string> requests;
  for (const json::Value& entry : entries->as_array()) requests.push_back(text_at(entry, {"request"}));
  // The exact list and its order are compared, so an additional or repeated request shows up here.
  EXPECT_EQ(requests, (std::vector<std::string>{"POST /oauth/token authorization_code",
                                                "GET /security/2fa/check", "POST /auth/2fa"}));
  EXPECT_EQ(driver_->finish(), 0);

  const auth::LoadedAccounts stored = stored_accounts();
  ASSERT_EQ(stored.sessions.size(), 1u);
  const auth::StoredSession& session = stored.sessions.begin()->second;
  ASSERT_TRUE(session.refresh_token);
  const std::string access(session.access_token.view());
  const std::string refresh(session.refresh_token->view());
  // The entries carry the fingerprint of the token they used, not the token.
  for (const json::Value& entry : entries->as_array()) {
    EXPECT_EQ(text_at(entry, {"token"}).size(), 8u);
  }

  // Each text is paired with its origin, which goes into the failure message and tells where a
  // token turned up.
  std::vector<std::pair<std::string, std::string>> places = {
      {"driver output", driver_->stdout_text()},
      {"driver errors", driver_->stderr_text()},
      {"trace", json::write_canonical(*entries)},
  };
  // The folder is walked after the driver has ended. Each regular file is read whole whatever its
  // type, so text inside a database file is searched as well.
  for (const auto& file : std::filesystem::recursive_directory_iterator(data_home_.path())) {
    if (file.is_regular_file()) places.emplace_back(file.path().string(), read_file(file.path()));
  }
  // Waits until the browser has written its result; a listing made earlier could miss the page.
  EXPECT_EQ(read_browser_file(browser_dir_.path() / "status.1"), "200");
  for (const auto& file : std::filesystem::directory_iterator(browser_dir_.path())) {
    if (file.path().filename().string().starts_with("page.")) {
      places.emplace_back(file.path().string(), read_file(file.path()));
    }
  }
  // Any token the fake issued: the stored ones, and the fake's token shapes.
  const std::regex issued("(at|rt)-[A-Za-z0-9_-]{20,}");
  for (const auto& [where, text] : places) {
    SCOPED_TRACE(where);
    EXPECT_EQ(text.find(access), std::string::npos);
    EXPECT_EQ(text.find(refresh), std::string::npos);
    // The pattern asks for twenty characters after the prefix so that ordinary words do not match:
    // "format-string" contains "at-", but just six characters follow it.
    EXPECT_FALSE(std::regex_search(text, issued));
  }
}

TEST_F(SignInEndToEnd, SigningOutLeavesNoAccountSessionOrLocalFolder) {
  start_driver();
  begin(1);
  ASSERT_TRUE(driver_->event("quorvane-auth-flow")) << driver_->stderr_text();
  driver_->call(2, "auth_accounts");
  const auto before = driver_->answer(2);
  ASSERT_TRUE(before);
  EXPECT_EQ(text_at(*before, {"ok", "activeAccountId"}), "42") << json::write_canonical(*before);

  driver_->call(3, "auth_logout", R"({"accountId":"42"})");
  const auto logout = driver_->answer(3);
  ASSERT_TRUE(logout);
  // Account 42 was the sole account, so nothing can take its place and both active members are
  // null.
  EXPECT_EQ(json::write_canonical(*logout),
            R"({"id":3,"ok":{"activeAccountId":null,"activeSession":null,"success":true}})");

  // The expected answers contain the command ids, so the order of the rows matters. The count
  // starts at 3 and is raised before use, which gives 4, 5 and 6; a row put in between shifts the
  // ids of those after it.
  const struct {
    const char* command;
    std::optional<std::string> args;
    std::string answer;
  } after[] = {
      {"auth_accounts", std::nullopt, R"({"id":4,"ok":{"accounts":[],"activeAccountId":null}})"},
      {"auth_session", std::nullopt, R"({"id":5,"ok":null})"},
      {"auth_logout", R"({"accountId":"42"})",
       R"({"error":{"code":"not_authenticated","message":"Sign in to continue."},"id":6})"},
  };
  int id = 3;
  for (const auto& c : after) {
    SCOPED_TRACE(c.command);
    driver_->call(++id, c.command, c.args);
    const auto answer = driver_->answer(id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(json::write_canonical(*answer), c.answer);
  }
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  const auth::LoadedAccounts stored = stored_accounts();
  EXPECT_TRUE(stored.sessions.empty());
  EXPECT_FALSE(stored.active_account_id);
  // The sign-out made the account's folder to close its runs, then removed it.
  const std::string folder = storage::account_directory_name("42");
  // Guards against an empty success: if the walk never met the databases folder, finding no
  // account folder in it would mean nothing.
  bool saw_root = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
    saw_root = saw_root || entry.path().filename() == storage::kAccountDatabasesFolder;
    // The name is searched for as a part of the entry's name, so a leftover that adds a prefix or
    // suffix is found too.
    EXPECT_EQ(entry.path().filename().string().find(folder), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(saw_root);
}


// The ids of the shops in an answer's "shops" member, in order.
std::vector<std::string> shop_ids(const json::Value& answer) {
  std::vector<std::string> ids;
  const json::Value* shops = answer.find("shops");
  // An answer without a shops array gives an empty list, which the caller's comparison reports as
  // a mismatch.
  if (shops == nullptr || !shops->is_array()) return ids;
  for (const json::Value& shop : shops->as_array()) ids.push_back(text_at(shop, {"id"}));
  return ids;
}

TEST_F(SignInEndToEnd, AWorkspaceIsLoadedSelectedAndKeptAcrossASecondAccount) {
  // Titles that sort against the platform's order, so the selection's move
  // to the end of the list shows.
  ASSERT_EQ(control("/__test/shops", R"({"shops":[)"
                                     R"({"id":"s1","name":"north","title":"Zeta Goods","currency":"EUR"},)"
                                     R"({"id":"s2","name":"south","title":"alpha goods","currency":"EUR"}]})")
                .status,
            200);
  start_driver();
  begin(1);
  const auto first = driver_->event("quorvane-auth-flow");
  ASSERT_TRUE(first) << driver_->stderr_text();
  ASSERT_EQ(text_at(*first, {"payload", "session", "user", "id"}), "42");

  driver_->call(2, "auth_bootstrap");
  const auto bootstrap = driver_->answer(2);
  ASSERT_TRUE(bootstrap);
  ASSERT_NE(bootstrap->find("ok"), nullptr) << json::write_canonical(*bootstrap);
  EXPECT_EQ(text_at(*bootstrap, {"ok", "user", "id"}), "42");
  // The bootstrap answer keeps the platform's order; the sorted order appears in the local list
  // below.
  EXPECT_EQ(shop_ids(*bootstrap->find("ok")), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(text_at(*bootstrap, {"ok", "total"}), "2");

  driver_->call(3, "local_workspace_shops");
  const auto listed = driver_->answer(3);
  ASSERT_TRUE(listed);
  ASSERT_NE(listed->find("ok"), nullptr) << json::write_canonical(*listed);
  EXPECT_EQ(text_at(*listed, {"ok", "accountId"}), "42");
  EXPECT_EQ(text_at(*listed, {"ok", "selectedShopId"}), "null");
  // Sorted by title without regard to case: "alpha goods" comes before "Zeta Goods". A plain byte
  // comparison would put "Z" (0x5A) before "a" (0x61) and give s1 first.
  EXPECT_EQ(shop_ids(*listed->find("ok")), (std::vector<std::string>{"s2", "s1"}));

  driver_->call(4, "local_remember_selected_shop", R"({"request":{"expectedAccountId":"42","shopId":"s2"}})");
  const auto remembered = driver_->answer(4);
  ASSERT_TRUE(remembered);
  EXPECT_EQ(json::write_canonical(*remembered), R"({"id":4,"ok":{"accountId":"42","shopId":"s2"}})");
  driver_->call(5, "local_workspace_shops");
  const auto selected = driver_->answer(5);
  ASSERT_TRUE(selected);
  ASSERT_NE(selected->find("ok"), nullptr) << json::write_canonical(*selected);
  EXPECT_EQ(text_at(*selected, {"ok", "selectedShopId"}), "s2");
  // By title alone s2 would still be first; as the selected shop it now stands last.
  EXPECT_EQ(shop_ids(*selected->find("ok")), (std::vector<std::string>{"s1", "s2"}));

  // A second account signs in and becomes the active one.
  ASSERT_EQ(control("/__test/account", R"({"user":{"id":77,"name":"Second Merchant",)"
                                       R"("email":"second@example.test","premium":false,"email_verified":true}})")
                .status,
            200);
  begin(6);
  // The first sign-in reported an event of the same name, so the wait also checks for user 77 and
  // cannot take the older event for the new one.
  const auto second = driver_->wait_for(
      [](const json::Value& line) {
        return text_at(line, {"event"}) == "quorvane-auth-flow" &&
               text_at(line, {"payload", "session", "user", "id"}) == "77";
      },
      30s);
  ASSERT_TRUE(second) << driver_->stdout_text() << driver_->stderr_text();
  EXPECT_EQ(text_at(*second, {"payload", "status"}), "authenticated");

  driver_->call(7, "auth_accounts");
  const auto accounts = driver_->answer(7);
  ASSERT_TRUE(accounts);
  EXPECT_EQ(text_at(*accounts, {"ok", "activeAccountId"}), "77") << json::write_canonical(*accounts);
  const json::Value* list = accounts->find("ok") ? accounts->find("ok")->find("accounts") : nullptr;
  ASSERT_TRUE(list != nullptr && list->is_array()) << json::write_canonical(*accounts);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const json::Value& account : list->as_array()) {
    seen.emplace_back(text_at(account, {"id"}), text_at(account, {"isActive"}));
  }
  // Sorting by id keeps the order in which the accounts are listed out of this test.
  std::sort(seen.begin(), seen.end());
  // Signing in with 77 made it the active account without signing 42 out.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"42", "false"}, {"77", "true"}}));

  driver_->call(8, "auth_switch_account", R"({"accountId":"42"})");
  const auto switched = driver_->answer(8);
  ASSERT_TRUE(switched);
  EXPECT_EQ(text_at(*switched, {"ok", "user", "id"}), "42") << json::write_canonical(*switched);
  // Asked separately, to show that the switch holds beyond its own answer.
  driver_->call(9, "auth_session");
  const auto session = driver_->answer(9);
  ASSERT_TRUE(session);
  EXPECT_EQ(text_at(*session, {"ok", "user", "id"}), "42") << json::write_canonical(*session);

  // The active account signs out while another is left, so 77 takes over; with a single account
  // the same command gives null.
  driver_->call(10, "auth_logout", R"({"accountId":"42"})");
  const auto logout = driver_->answer(10);
  ASSERT_TRUE(logout);
  EXPECT_EQ(text_at(*logout, {"ok", "activeAccountId"}), "77") << json::write_canonical(*logout);
  EXPECT_EQ(text_at(*logout, {"ok", "activeSession", "user", "id"}), "77");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  const auth::LoadedAccounts stored = stored_accounts();
  EXPECT_EQ(stored.active_account_id, "77");
  EXPECT_EQ(stored.sessions.size(), 1u);
}

// ---------------------------------------------------------------- platform API

// A signed-in account 42 with the workspace of shop 101 loaded, and the
// platform's catalogued operations under /shops/.
class ApiEndToEnd : public SignInEndToEnd {
 protected:
  // Signs in granting the read scopes plus `extra`, and loads the workspace.
  void sign_in_with_shop(std::string_view extra_scopes) { sign_in_and_bootstrap(extra_scopes); }

  // Queues one answer for an operation call. Queued answers are used in the order given, so a 401
  // followed by a 200 plays a refusal and then a success. The body is wrapped as a JSON string,
  // with its quotes escaped, so the fake gets it as text. A failed ASSERT here leaves this helper
  // but not the calling test.
  void reply(int status, std::string_view body) {
    ASSERT_EQ(control("/__test/next-reply", R"({"route":"/api/call","status":)" + std::to_string(status) +
                                                R"(,"body":)" + json::write_canonical(json::Value(std::string(body))) +
                                                "}")
                  .status,
              200);
  }

  json::Value calls() const {
    auto parsed = json::parse(control("/__test/calls").body);
    return parsed ? std::move(*parsed) : json::Value();
  }

  // Returns the first account database found, which is clear while one account is signed in.
  // Without a match the path is empty, so callers must check it before opening.
  std::filesystem::path account_database() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    return {};
  }
};

TEST_F(ApiEndToEnd, NothingIsSentForAnUnknownOperationAMissingScopeOrAnotherAccount) {
  sign_in_with_shop("backoffice:shop:write");
  // The operation name ends in a space and must be answered as unknown.
  const auto unknown = execute(3, R"({"operation":"order.settlement.read ","params":{"shop_id":"101"}})");
  EXPECT_EQ(text_at(unknown, {"error", "code"}), "api_unknown_operation") << json::write_canonical(unknown);
  // The sign-in added the shop write scope but no order write scope. The same request succeeds in
  // the order test below, where that scope is granted.
  const auto scope = execute(4, R"({"operation":"order.state.set","params":{"shop_id":"101","basket_id":"555"},)"
                                R"("body":{"state":"SentOrder"}})");
  EXPECT_EQ(text_at(scope, {"error", "code"}), "api_scope_not_granted") << json::write_canonical(scope);
  // Account 42 is signed in, but the caller expects 77. The request is refused, so a page that
  // still shows another account cannot act under this one.
  const auto other =
      execute(5, R"({"operation":"shop.client.list","expectedAccountId":"77","params":{"shop_id":"101"}})");
  EXPECT_EQ(text_at(other, {"error", "code"}), "api_not_authenticated") << json::write_canonical(other);
  // The same operation, now without the wrong account but with a body, which this read does not
  // take.
  const auto refused = execute(6, R"({"operation":"shop.client.list","params":{"shop_id":"101"},"body":{"x":1}})");
  EXPECT_EQ(text_at(refused, {"error", "code"}), "api_invalid_request") << json::write_canonical(refused);
  EXPECT_EQ(text_at(refused, {"error", "message"}), "The values sent were not valid for this change.");
  // This holds for the four refusals together: each was decided before anything was sent.
  EXPECT_EQ(counter("/api/call"), 0);
}

TEST_F(ApiEndToEnd, AnExpiredSessionIsRefreshedOnceAndTheReadRepeated) {
  sign_in_with_shop("backoffice:staff:write");
  // Both answers are queued before the single command, since the refresh and the repeat happen
  // inside it.
  reply(401, R"({"error":true,"message":"Unauthenticated."})");
  reply(200, R"({"roles":[{"id":3,"name":"Packers","override":{},"secret":"x"}]})");
  const auto answer =
      execute(3, R"({"operation":"shop.role.list","params":{"shop_id":"101"},"query":{"limit":"5","offset":"0"}})");
  ASSERT_NE(answer.find("ok"), nullptr) << json::write_canonical(answer);
  const std::string written = json::write_canonical(*answer.find("ok"));
  EXPECT_EQ(text_at(answer, {"ok", "operation"}), "shop.role.list");
  EXPECT_EQ(text_at(answer, {"ok", "method"}), "GET");
  EXPECT_EQ(text_at(answer, {"ok", "endpoint"}), platform_->url("/shops/101/roles?limit=5&offset=0"));
  // The page gets the declared fields of each role only.
  EXPECT_EQ(json::write_canonical(*answer.find("ok")->find("result")), R"([{"id":3,"name":"Packers","override":{}}])");
  // One refresh and two calls: the read that got the 401 and its repeat. A second refresh or a
  // further try would show here.
  EXPECT_EQ(counter("refresh_token"), 1);
  EXPECT_EQ(counter("/api/call"), 2);
  const json::Value requests = calls();
  const json::Value* list = requests.find("requests");
  // The size is part of the ASSERT because the two entries are indexed below.
  ASSERT_TRUE(list && list->is_array() && list->as_array().size() == 2) << json::write_canonical(requests);
  // The repeat carried the refreshed token.
  EXPECT_NE(text_at(list->as_array()[0], {"authorization"}), text_at(list->as_array()[1], {"authorization"}));
  // The repeat has to keep the query of the first try, not just its path.
  EXPECT_EQ(text_at(list->as_array()[1], {"query"}), "limit=5&offset=0");
}

TEST_F(ApiEndToEnd, OrderWritesAndDetailReadsAreRecordedLocally) {
  sign_in_with_shop("backoffice:order:write backoffice:order:read");
  const std::filesystem::path database = account_database();
  ASSERT_FALSE(database.empty());
  {
    // The connection closes at the end of this block, before the driver is asked to write to the
    // same database; SQLite allows one writer at a time.
    auto db = storage::Database::open(database, storage::OpenMode::ReadWrite);
    ASSERT_TRUE(db);
    // Puts order 555 in place without running a sync. Its update time is 22 hours older than the
    // one in the payment answer below, so the detail read brings the newer state.
    run_sql(*db,
            "INSERT INTO order_projections_v2 (account_id, shop_id, id, remote_updated_at)"
            " VALUES ('42', '101', '555', '2026-12-01T10:00:00.000Z')");
  }

  reply(200, R"({"delivery_state":"SentOrder","changed":true,"updated":true})");
  const auto state = execute(3, R"({"operation":"order.state.set","expectedAccountId":"42",)"
                                R"("params":{"shop_id":"101","basket_id":"555"},"body":{"state":"SentOrder"}})");
  ASSERT_NE(state.find("ok"), nullptr) << json::write_canonical(state);
  EXPECT_EQ(text_at(state, {"ok", "method"}), "POST");
  const json::Value requests = calls();
  ASSERT_EQ(requests.find("requests")->as_array().size(), 1u);
  // The body reaches the platform as the caller gave it.
  EXPECT_EQ(json::write_canonical(*requests.find("requests")->as_array()[0].find("json")), R"({"state":"SentOrder"})");

  // The answer names a cardholder on purpose: the checks below follow where that name may and may
  // not appear.
  reply(200, R"({"basket":{"id":555,"shop_id":"101","updated_at":"2026-12-02T08:00:00Z","currency":"USD",)"
             R"("payment":{"method":"card","amount":"12.50","currency":"USD","holder":"Jane Buyer",)"
             R"("card":{"brand":"Visa","card_no":"**** 4242","country":"US","bank":"Bank","network":"visa"}},)"
             R"("wallet_transaction":null,"gift_cards":[],"bills_count":0,"bills":[]}})");
  const auto payment = execute(4, R"({"operation":"order.payment.read",)"
                                  R"("params":{"shop_id":"101","basket_id":"555"}})");
  ASSERT_NE(payment.find("ok"), nullptr) << json::write_canonical(payment);
  EXPECT_EQ(text_at(payment, {"ok", "result", "card", "brand"}), "Visa");
  // A null pointer means the member is missing altogether, not that it is present with an empty
  // value.
  EXPECT_EQ(payment.find("ok")->find("result")->find("holder"), nullptr);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // Opened after the driver has ended, so its writes are finished, and read-only, so the check
  // cannot change what it looks at.
  auto db = storage::Database::open(database, storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  EXPECT_EQ(text_at(*db, "SELECT delivery_state FROM order_local_writes WHERE account_id = '42' AND shop_id = '101'"
                         " AND order_id = '555'"),
            "SentOrder");
  // In SQL, joining with a NULL gives NULL, so one missing column makes the whole comparison fail.
  // "12.50" from the answer is expected as "12.5".
  EXPECT_EQ(text_at(*db, "SELECT card_brand || ' ' || card_tail || ' ' || customer_payment_decimal FROM"
                         " order_detail_snapshots WHERE account_id = '42' AND shop_id = '101' AND order_id = '555'"),
            "Visa **** 4242 12.5");  // amounts are stored normalized
  // The cardholder exists only inside the sealed envelope.
  const auto envelope = text_at(*db, "SELECT hex(payload_envelope) FROM order_detail_snapshots");
  ASSERT_TRUE(envelope);
  // SQLite's hex() writes capital letters, so the searched bytes must be in capitals too: J, a, n,
  // e are 4A, 61, 6E, 65.
  EXPECT_EQ(envelope->find("4A616E65"), std::string::npos);  // "Jane"
}

}  // namespace
}  // namespace qv::test
