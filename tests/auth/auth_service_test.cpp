// The account service against the fake platform: sessions loaded from an
// in-memory credential store, token refresh and its single flight, account
// removal and switching, storing sign-ins, the browser sign-in through a
// loopback listener on a free port, and the second-factor verification.

#include "auth/auth_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/json_reading.h"
#include "auth/auth_trace.h"
#include "auth/chunked_credential_store.h"
#include "auth/stored_accounts.h"
#include "core/json.h"
#include "core/time.h"
#include "credential_test_support.h"
#include "loopback_client.h"
#include "sign_in_server.h"
#include "stored_session_support.h"

namespace qv::auth {
namespace {

using namespace std::chrono_literals;
using test::parsed;
using test::text_at;
using test_support::all_scopes;
using test_support::CredentialHarness;
using Op = test::CredentialOp;

// The sign-in attempt dates itself by the system clock, so the service's
// clock starts there too.
const std::int64_t kStart = time::now().seconds;

// Plays the system browser: remembers the authorize address it is asked to
// open, and visits it on request (authorize page, then its redirect to the
// loopback callback).
class Browser {
 public:
  explicit Browser(http::Client client) : client_(std::move(client)) {}

  // Records the address and reports success; nothing is fetched until a test calls visit(). That
  // gap lets a test move the clock between the start of a sign-in and its callback. The mutex
  // allows the call to come from a thread other than the test's.
  bool open(std::string_view url) {
    const std::lock_guard lock(mutex_);
    urls_.emplace_back(url);
    return true;
  }

  std::string last_url() {
    const std::lock_guard lock(mutex_);
    return urls_.empty() ? std::string() : urls_.back();
  }

  struct Page {
    int status = 0;
    std::string body;
  };

  // The callback page the listener answered, or status 0 when none came.
  Page visit(const std::string& authorize_url) const {
    // Two requests play the browser. The client hands a redirect back as an error that holds the
    // response headers, so a plain success is the unexpected case here. The second request goes to
    // the address in Location, where the listener waits. EXPECT macros do not leave the function,
    // hence the explicit returns of an empty Page.
    http::Request authorize;
    authorize.url = authorize_url;
    auto answer = client_.send(authorize);
    EXPECT_FALSE(answer) << "the authorize page did not redirect";
    if (answer) return {};
    const auto location = answer.error().headers.get("Location");
    EXPECT_TRUE(location) << answer.error().message;
    if (!location) return {};
    http::Request callback;
    callback.url = std::string(*location);
    callback.schemes = http::Schemes::HttpsOrLoopbackHttp;
    auto page = client_.send(callback);
    // A refusal page is still an answer: the listener's 400 arrives as a page with its body, and
    // tests read both. An error at this point means that no page came.
    if (!page) return {};
    return {page->status, page->body};
  }

 private:
  http::Client client_;
  std::mutex mutex_;
  std::vector<std::string> urls_;  // guarded by mutex_
};

class AuthServiceTest : public test::SignInServerTest {
 protected:
  void SetUp() override {
    SignInServerTest::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function but not from this one,
    // so without the check the fixture would carry on with a base that is not ready.
    if (IsSkipped() || HasFatalFailure()) return;
    // config_ has to be final before the first service() call, because make_service() hands it to
    // the constructor. A test that wants another configuration changes it before then.
    config_ = config();
    config_.runtime_namespace = std::string(test_support::kNamespace);
    // A port of our own: the built-in one may be in use by another test.
    config_.redirect_uri =
        "http://127.0.0.1:" + std::to_string(test::free_loopback_port()) + "/oauth/callback";
    browser_ = std::make_unique<Browser>(client());
  }

  void TearDown() override { service_.reset(); }

  // The service over the shared in-memory entries, built on first use.
  AuthService& service() {
    // Building late lets a test seed the store, change config_ or install its own service first.
    // After service_.reset() the next call builds a new service over the same entries, much like a
    // restart of the program.
    if (!service_) service_ = make_service(harness_.fresh_store());
    return *service_;
  }

  std::unique_ptr<AuthService> make_service(std::shared_ptr<ChunkedCredentialStore> store) {
    // These parts tie the service to the fixture: opened addresses go to Browser, and the clock
    // reads now_, so a test moves time by assigning to it. now_ is atomic so that the clock can be
    // read from other threads. The lambdas hold this, so the fixture must outlive the service.
    AuthServiceParts parts;
    parts.credentials = std::move(store);
    parts.open_browser = [this](std::string_view url) { return browser_->open(url); };
    parts.clock = [this] { return now_.load(); };
    return std::make_unique<AuthService>(config_, client(), std::move(parts));
  }

  StoredAccounts accounts_view() const { return test_support::stored_accounts_of(harness_, config_); }

  StoredSession session_for(std::string id, std::optional<std::int64_t> expires_at,
                            bool refreshable = true) const {
    // Tokens are named after the id: account "7" has the access token "at-old-7" and the refresh
    // token "rt-old-7". An absent expires_at stands for a token that does not expire, and
    // refreshable = false gives a session without a refresh token.
    return test_support::old_session(config_, std::move(id), expires_at, refreshable);
  }

  // Writes the sessions and the index straight into the store, as an
  // earlier run of the program would have left them.
  void seed(const std::vector<StoredSession>& sessions, std::optional<std::string> active) const {
    // The write goes past the service, so a test that seeds a second time resets service_ to have
    // the new entries loaded.
    test_support::seed_sessions(accounts_view(), sessions, std::move(active));
  }

  // What a fresh start of the program would load.
  LoadedAccounts stored() const { return test_support::load_stored(accounts_view()); }

  static std::string refresh_body(std::string_view access, std::string_view extra = "") {
    // The extra text is pasted in before the closing brace and so must begin with a comma, as in
    // ,"refresh_token":"rt-new". Nothing is escaped. The reply gives the token 3600 seconds.
    return R"({"access_token":")" + std::string(access) +
           R"(","token_type":"Bearer","expires_in":3600)" + std::string(extra) + "}";
  }

  void script_refresh(std::string body, int status = 200) const {
    // One scripted answer serves one request to the token route; a further refresh needs a further
    // call.
    script({.route = "/oauth/token", .status = status, .body = std::move(body)});
  }

  // Signs in through the listener as the browser would; the event it emitted.
  test::RecordedEvent sign_in() {
    auto begun = service().begin_sign_in(
        [this](std::string_view name, std::string payload) { events_.add(name, std::move(payload)); });
    EXPECT_TRUE(begun) << (begun ? "" : auth_error_member_name(begun.error()));
    if (!begun) return {};
    // The count is taken before the visit, so a test that signs in several times waits for the new
    // event and not for an older one. The event may come after the page has been answered, hence
    // the wait.
    const std::size_t before = events_.events().size();
    last_page_ = browser_->visit(browser_->last_url());
    const auto events = events_.wait_for(before + 1);
    EXPECT_EQ(events.size(), before + 1);
    return events.size() > before ? events.back() : test::RecordedEvent{};
  }

  auth::AuthConfig config_;
  CredentialHarness harness_;
  std::atomic<std::int64_t> now_{kStart};
  std::unique_ptr<Browser> browser_;
  test::EventRecorder events_;
  Browser::Page last_page_;
  std::unique_ptr<AuthService> service_;  // last: stopped before what it calls
};

// ---- Tokens and refresh ---------------------------------------------------------

TEST_F(AuthServiceTest, RefreshesOnlyATokenThatExpiresWithinAMinute) {
  // A refresh is due once expires_at is no later than now plus 60 seconds, so the exact minute is
  // included and 61 seconds are not. A token without an expiry is left alone.
  const struct {
    const char* name;
    std::optional<std::int64_t> expires_in;
    bool refreshed;
  } cases[] = {
      {"expires in exactly 60 s", 60, true},
      {"expires in 61 s", 61, false},
      {"already expired", -5, true},
      {"never expires", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the server puts its request counters back to zero; otherwise the third row would
    // count 2 refreshes instead of 1. The service goes before the harness is replaced.
    control(http::Method::Post, "/__test/reset", "");
    harness_.state->clear_faults();
    service_.reset();
    harness_ = CredentialHarness{};
    std::optional<std::int64_t> expires_at;
    if (c.expires_in) expires_at = kStart + *c.expires_in;
    seed({session_for("7", expires_at)}, "7");
    script_refresh(refresh_body("at-new", R"(,"refresh_token":"rt-new")"));

    auto access = service().active_access_token();
    ASSERT_TRUE(access);
    EXPECT_EQ(access->account_id, "7");
    EXPECT_EQ(counter("refresh_token"), c.refreshed ? 1 : 0);
    EXPECT_EQ(access->access_token.view(), c.refreshed ? "at-new" : "at-old-7");
    // Loading counted as the first take; a refresh is the second.
    EXPECT_EQ(access->generation, c.refreshed ? 2u : 1u);
    // A refreshed token has to reach the store as well as the caller, or a restart would come back
    // with the old one.
    EXPECT_EQ(stored().sessions.at("7").access_token.view(), access->access_token.view());
  }
}

TEST_F(AuthServiceTest, ARefusedTokenIsRefreshedOnceOnlyForItsCurrentGeneration) {
  seed({session_for("7", kStart + 3600)}, "7");
  // Blanks around the id are trimmed and the answer names the account "7". The second argument is
  // the generation of a token that the caller saw refused.
  auto first = service().access_token_for_account(" 7 ", 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->account_id, "7");
  EXPECT_EQ(first->access_token.view(), "at-old-7");
  EXPECT_EQ(counter("refresh_token"), 0) << "generation 0 never forces a refresh";

  script_refresh(refresh_body("at-second"));
  // The token still has an hour to run, so its expiry is no reason to refresh; reporting the
  // current generation, 1, is. The refresh raises it to 2, and the late call below, which reports
  // 1 again, no longer matches.
  auto second = service().access_token_for_account("7", first->generation);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->access_token.view(), "at-second");
  EXPECT_EQ(second->generation, first->generation + 1);
  // A late report of the same refusal gets the new token without a request.
  auto late = service().access_token_for_account("7", first->generation);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->access_token.view(), "at-second");
  EXPECT_EQ(counter("refresh_token"), 1);
}

TEST_F(AuthServiceTest, TenCallersReportingOneRefusedTokenCauseOneRefresh) {
  seed({session_for("7", kStart + 3600)}, "7");
  auto refused = service().access_token_for_account("7", 0);
  ASSERT_TRUE(refused);
  // A second refresh would find no scripted answer and be refused by the
  // fake, which would remove the account.
  script_refresh(refresh_body("at-refreshed"));

  constexpr int kCallers = 10;
  // The slots start as Server errors, so a caller that stored nothing fails the checks below. Each
  // thread writes its own element and the vector is not resized, so the writes need no lock.
  std::vector<std::expected<AccountAccess, AuthErrorCode>> results(
      kCallers, std::unexpected(AuthErrorCode::Server));
  // Callers count themselves in and spin until all ten are running, which makes their requests
  // overlap as closely as possible.
  std::atomic<int> ready{0};
  {
    // The inner block ends the lives of the jthreads, whose destructors join, so the results are
    // read after the last write.
    std::vector<std::jthread> callers;
    for (int i = 0; i < kCallers; ++i) {
      // The index is captured by value because the loop variable moves on while the threads run.
      callers.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kCallers) std::this_thread::yield();
        results[static_cast<std::size_t>(i)] =
            service().access_token_for_account("7", refused->generation);
      });
    }
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result) << auth_error_member_name(result.error());
    EXPECT_EQ(result->access_token.view(), "at-refreshed");
    EXPECT_EQ(result->generation, refused->generation + 1);
  }
  EXPECT_EQ(counter("refresh_token"), 1);
}

TEST_F(AuthServiceTest, ARefreshReplyKeepsTheRefreshTokenAndScopeItLeavesOut) {
  // An expiry of kStart is already due, so the next request for a token refreshes it.
  StoredSession session = session_for("7", kStart);
  session.scope = test::join_scopes(auth::kReadScopes) + " backoffice:shop:write";
  seed({session}, "7");
  script_refresh(refresh_body("at-new"));
  ASSERT_TRUE(service().active_access_token());
  const StoredSession kept = stored().sessions.at("7");
  ASSERT_TRUE(kept.refresh_token);
  EXPECT_EQ(kept.refresh_token->view(), "rt-old-7");
  // The scope carried over is stored in normalised form and not as its earlier text, so the
  // expected value is normalised too.
  EXPECT_EQ(kept.scope, normalize_scope_text(*parse_scope_set(*session.scope)));
  EXPECT_EQ(kept.expires_at, kStart + 3600);

  // This moves the clock to the expiry just stored and makes a second refresh due.
  now_ += 3600;
  // This reply does name a scope, which replaces the old one, and the snapshot lists the names in
  // sorted order. The new scope lacks the read scopes, yet the account stays; a new sign-in with
  // the same scope is refused.
  script_refresh(refresh_body("at-third", R"(,"refresh_token":"rt-third","scope":"profile articles")"));
  ASSERT_TRUE(service().active_access_token());
  auto snapshot = service().accounts_snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->accounts.size(), 1u);
  EXPECT_EQ(snapshot->accounts[0].granted_scopes, (std::vector<std::string>{"articles", "profile"}));
}

TEST_F(AuthServiceTest, ARefusedRefreshRemovesTheAccountAndAFailedOneKeepsIt) {
  // What counts is whether the server judged the grant. After a 401 or invalid_grant the account
  // goes. A 503, a 429 or an unreadable body says nothing about the refresh token, so the account
  // stays for a later try.
  const struct {
    const char* name;
    int status;
    std::string body;
    AuthErrorCode error;
    bool removed;
  } cases[] = {
      {"401", 401, "{}", AuthErrorCode::NotAuthenticated, true},
      {"invalid_grant", 400, R"({"error":"invalid_grant"})", AuthErrorCode::NotAuthenticated, true},
      {"503", 503, "{}", AuthErrorCode::Server, false},
      {"429", 429, "{}", AuthErrorCode::RateLimited, false},
      {"unreadable", 200, "{", AuthErrorCode::InvalidResponse, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    harness_ = CredentialHarness{};
    seed({session_for("7", kStart - 1)}, "7");
    script_refresh(c.body, c.status);
    auto access = service().active_access_token();
    ASSERT_FALSE(access);
    EXPECT_EQ(access.error(), c.error);
    EXPECT_EQ(stored().sessions.contains("7"), !c.removed);
    // The result has two layers: the outer one says that the call worked, the inner one whether an
    // account is active. After a removal the call still succeeds, with an empty inner value.
    auto active = service().active_account_id();
    ASSERT_TRUE(active);
    EXPECT_EQ(active->has_value(), !c.removed);
  }
}

TEST_F(AuthServiceTest, AnExpiredTokenWithoutRefreshRemovesTheAccount) {
  // Account b is expired and has no refresh token, so it is removed without a request to the token
  // route. With c seeded ahead of a, the choice of a shows that the successor is found by id and
  // not by position.
  seed({session_for("b", kStart - 1, false), session_for("c", kStart + 3600),
        session_for("a", kStart + 3600)},
       "b");
  auto access = service().active_access_token();
  ASSERT_FALSE(access);
  EXPECT_EQ(access.error(), AuthErrorCode::NotAuthenticated);
  // The smallest remaining id took over, in memory and in the store.
  EXPECT_EQ(service().active_account_id().value_or(std::nullopt), "a");
  const LoadedAccounts left = stored();
  EXPECT_EQ(left.active_account_id, "a");
  EXPECT_FALSE(left.sessions.contains("b"));
  EXPECT_EQ(left.sessions.size(), 2u);
  // The session entry itself has to be gone, and not merely its listing among the accounts.
  EXPECT_FALSE(harness_.raw(test_support::entry_name(session_entry_name("b"))));
  EXPECT_EQ(counter("/oauth/token"), 0);
}

TEST_F(AuthServiceTest, SwitchingMakesAStoredAccountActive) {
  // The failed switch has two effects: the unusable account b is removed, and a stays active.
  seed({session_for("a", kStart + 3600), session_for("b", kStart - 1, false)}, "a");
  auto unusable = service().switch_active_account("b");
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error(), AuthErrorCode::NotAuthenticated);
  EXPECT_EQ(service().active_account_id().value_or(std::nullopt), "a");
  EXPECT_FALSE(stored().sessions.contains("b"));

  EXPECT_EQ(service().switch_active_account("nobody").error(), AuthErrorCode::NotAuthenticated);
  EXPECT_EQ(service().switch_active_account("").error(), AuthErrorCode::NotAuthenticated);

  // The service above already holds its accounts in memory, so it is dropped to make the next one
  // load these entries.
  seed({session_for("a", kStart + 3600), session_for("c", std::nullopt)}, "a");
  service_.reset();
  auto status = service().switch_active_account("c");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->user.id, "c");
  EXPECT_EQ(stored().active_account_id, "c");
  auto snapshot = service().accounts_snapshot();
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->active_account_id, "c");
  ASSERT_EQ(snapshot->accounts.size(), 2u);
  EXPECT_EQ(snapshot->accounts[0].id, "a");
  EXPECT_FALSE(snapshot->accounts[0].is_active);
  EXPECT_TRUE(snapshot->accounts[1].is_active);
}

TEST_F(AuthServiceTest, AnUnusableConfigurationAnswersBeforeTouchingTheStore) {
  config_.configured = false;
  seed({session_for("7", std::nullopt)}, "7");
  // Counted after seeding, which itself uses the store. Equality at the end therefore covers just
  // the seven service calls.
  const std::size_t calls = harness_.state->calls();
  EXPECT_EQ(service().active_account_id().error(), AuthErrorCode::Configuration);
  EXPECT_EQ(service().active_access_token().error(), AuthErrorCode::Configuration);
  EXPECT_EQ(service().access_token_for_account("7", 0).error(), AuthErrorCode::Configuration);
  EXPECT_EQ(service().accounts_snapshot().error(), AuthErrorCode::Configuration);
  EXPECT_EQ(service().switch_active_account("7").error(), AuthErrorCode::Configuration);
  // An empty event callback will do here, because the configuration is checked before a sign-in
  // begins.
  EXPECT_EQ(service().begin_sign_in({}).error(), AuthErrorCode::Configuration);
  EXPECT_EQ(service().verify_two_factor("123456").error(), AuthErrorCode::Configuration);
  EXPECT_EQ(harness_.state->calls(), calls);
}

TEST_F(AuthServiceTest, AFailedLoadIsRetriedByTheNextOperation) {
  seed({session_for("7", std::nullopt)}, "7");
  // The failure must not be remembered as a finished load: once the store works again, the same
  // service object finds account 7.
  harness_.state->fail_all(true);
  EXPECT_EQ(service().active_account_id().error(), AuthErrorCode::CredentialStore);
  harness_.state->fail_all(false);
  EXPECT_EQ(service().active_account_id().value_or(std::nullopt), "7");
}

// ---- Storing a sign-in -------------------------------------------------------------

TokenSet tokens_for(std::string_view access, std::optional<std::string> scope) {
  // The refresh token is named after the access token, so "at-8" comes with "rt-at-8". An absent
  // scope stands for a token reply that names none.
  TokenSet tokens;
  tokens.access_token = SecretText(access);
  tokens.token_type = "Bearer";
  tokens.refresh_token = SecretText(std::string("rt-") + std::string(access));
  tokens.expires_at = kStart + 3600;
  tokens.scope = std::move(scope);
  return tokens;
}

SafeUser user_for(std::string id) {
  SafeUser user;
  user.id = std::move(id);
  user.email_verified = true;
  return user;
}

TEST_F(AuthServiceTest, TheTwentyFirstAccountIsRefusedButASignInAgainIsNot) {
  std::vector<StoredSession> sessions;
  // The ids run from "10" to "29", twenty accounts, which is the limit; "99" below would be the
  // twenty-first.
  for (int i = 10; i < 30; ++i) sessions.push_back(session_for(std::to_string(i), std::nullopt));
  seed(sessions, "10");

  // The calls below take the lock as an argument, so one hold spans both sign-ins. stored() reads
  // the entries directly and needs no lock.
  auto lock = service().lock();
  ASSERT_TRUE(lock);
  auto refused = service().persist_session(*lock, tokens_for("at-new", std::nullopt), user_for("99"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AuthErrorCode::AccountLimit);

  // Trimmed to "15", the id matches a stored account, so the sign-in replaces a session instead of
  // adding one. The count stays at 20 and the account becomes active.
  auto again = service().persist_session(*lock, tokens_for("at-again", std::nullopt), user_for(" 15 "));
  ASSERT_TRUE(again) << auth_error_member_name(again.error());
  EXPECT_EQ(again->user.id, "15");
  EXPECT_EQ(service().read_active_account_id(*lock), "15");
  const LoadedAccounts after = stored();
  EXPECT_EQ(after.sessions.size(), 20u);
  EXPECT_EQ(after.active_account_id, "15");
  EXPECT_EQ(after.sessions.at("15").access_token.view(), "at-again");
  // Without a granted scope text, everything requested counts as granted.
  EXPECT_EQ(after.sessions.at("15").scope, all_scopes());
}

TEST_F(AuthServiceTest, StoringASignInChecksItsScopesAndClearsAPendingSecondFactor) {
  seed({session_for("7", std::nullopt)}, "7");
  auto lock = service().lock();
  ASSERT_TRUE(lock);
  // The accounts are loaded first because hold_two_factor_tokens() parks the tokens of an account
  // by its id, here those of account 7.
  ASSERT_TRUE(service().ensure_loaded(*lock));
  ASSERT_TRUE(service().hold_two_factor_tokens(*lock, "7"));
  EXPECT_TRUE(service().has_pending_two_factor());

  // The order of the rows matters. The two refused scopes must leave the pending second factor in
  // place, and the last row stores the session and clears it; moved to the front, it would break
  // the other two.
  const struct {
    const char* name;
    std::optional<std::string> scope;
    std::optional<AuthErrorCode> error;
  } cases[] = {
      {"lacks a read scope", "profile articles", AuthErrorCode::InvalidResponse},
      {"not scope text", "backoffice:shop:read \"x\"", AuthErrorCode::InvalidResponse},
      {"the read scopes", test::join_scopes(auth::kReadScopes), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto status = service().persist_session(*lock, tokens_for("at-8", c.scope), user_for("8"));
    if (c.error) {
      ASSERT_FALSE(status);
      EXPECT_EQ(status.error(), *c.error);
      EXPECT_TRUE(service().has_pending_two_factor());
    } else {
      ASSERT_TRUE(status);
      EXPECT_EQ(status->granted_write_scopes, std::vector<std::string>{});
      // 72 requested scopes less the 22 read scopes leave 50.
      EXPECT_EQ(status->missing_scopes.size(), 50u);
      EXPECT_FALSE(service().has_pending_two_factor());
    }
  }
  EXPECT_EQ(stored().active_account_id, "8");
}

TEST_F(AuthServiceTest, AFailedStepOfStoringANewAccountLeavesTheStoreAsItWas) {
  seed({session_for("7", std::nullopt)}, "7");
  // The second index write of the new account fails: the account was
  // listed but must not stay listed or active.
  int index_writes = 0;
  const std::string index_entry = test_support::entry_name(kAccountIndexEntry);
  // A rule that returns true makes the operation fail. Index writes alone are counted and just the
  // second is refused, so a later index write that takes the new account off the list gets
  // through.
  auto store = harness_.store_with_rules([&](Op op, std::string_view entry) {
    if (op != Op::Write || entry != index_entry) return false;
    return ++index_writes == 2;
  });
  // Assigned before the first service() call, so the store with the rule is used instead of the
  // one that service() would create.
  service_ = make_service(std::move(store));
  auto lock = service().lock();
  ASSERT_TRUE(lock);
  auto status = service().persist_session(*lock, tokens_for("at-8", std::nullopt), user_for("8"));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), AuthErrorCode::CredentialStore);
  EXPECT_FALSE(harness_.raw(test_support::entry_name(session_entry_name("8"))));
  const LoadedAccounts after = stored();
  EXPECT_EQ(after.active_account_id, "7");
  EXPECT_EQ(after.sessions.size(), 1u);
  // Memory was dropped and follows the store again.
  EXPECT_EQ(service().read_active_account_id(*lock), "7");
  ASSERT_TRUE(service().ensure_loaded(*lock));
  EXPECT_FALSE(service().session_status(*lock, "8"));
}

// ---- The browser sign-in ---------------------------------------------------------------

TEST_F(AuthServiceTest, ABrowserSignInStoresTheSessionAndReportsItOnce) {
  const test::RecordedEvent event = sign_in();
  EXPECT_EQ(last_page_.status, 200);
  EXPECT_EQ(event.name, kAuthFlowEvent);
  const json::Value outcome = parsed(event.payload);
  EXPECT_EQ(text_at(outcome, {"status"}), "authenticated");
  EXPECT_EQ(text_at(outcome, {"session", "user", "id"}), "42");
  EXPECT_EQ(text_at(outcome, {"session", "missingScopes"}), "[]");

  const LoadedAccounts after = stored();
  EXPECT_EQ(after.active_account_id, "42");
  ASSERT_TRUE(after.sessions.contains("42"));
  EXPECT_TRUE(after.sessions.at("42").access_token.view().starts_with("at-"));
  // The test's clock still stands at kStart, so the expiry is exact however long the sign-in
  // really took.
  EXPECT_EQ(after.sessions.at("42").expires_at, kStart + 3600);
  // The event payload goes to the caller's callback, so the access token must not appear anywhere
  // in it.
  EXPECT_EQ(event.payload.find(after.sessions.at("42").access_token.view()), std::string::npos);
  EXPECT_EQ(counter("authorization_code"), 1);
}

TEST_F(AuthServiceTest, ACallbackAfterTheAttemptExpiredIsRefusedAndTheAttemptWaits) {
  auto begun = service().begin_sign_in(
      [this](std::string_view name, std::string payload) { events_.add(name, std::move(payload)); });
  ASSERT_TRUE(begun);
  // The attempt is dated by the system clock and not by now_, so the test can give only a range:
  // 600 seconds after kStart at the earliest, 600 seconds from the present moment at the latest.
  EXPECT_GE(begun->expires_at, kStart + 600);
  EXPECT_LE(begun->expires_at, time::now().seconds + 600);

  // The callback is judged by the service's clock, so one assignment puts it a second past the
  // expiry without any waiting.
  now_ = begun->expires_at + 1;
  const Browser::Page late = browser_->visit(browser_->last_url());
  EXPECT_EQ(late.status, 400);
  EXPECT_NE(late.body.find("invalid_authentication_response"), std::string::npos);
  EXPECT_EQ(counter("authorization_code"), 0);

  // At exactly the expiry second the same attempt still completes.
  now_ = begun->expires_at;
  // The same address works a second time because the refused callback did not use up the attempt.
  // A single event at the end shows that the refusal was not reported as one.
  const Browser::Page in_time = browser_->visit(browser_->last_url());
  EXPECT_EQ(in_time.status, 200);
  const auto events = events_.wait_for(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, kAuthFlowEvent);
}

TEST_F(AuthServiceTest, ASignInThatFailsAStepIsReportedWithThatStage) {
  // Each row makes one step fail, either through the account the server plays or through one
  // replaced reply. The stage in the event has to name the step that failed.
  const struct {
    const char* name;
    std::string account;
    std::optional<test::NextReply> reply;
    std::string code;
    std::string stage;
  } cases[] = {
      {"a read scope not granted", R"({"scope":"profile articles"})", std::nullopt,
       "invalid_server_response", "scope_validation"},
      {"token reply without a usable expiry", "{}",
       test::NextReply{.route = "/oauth/token",
                       .body = R"({"access_token":"at-x","token_type":"Bearer","expires_in":0})"},
       "invalid_server_response", "token_exchange"},
      {"status check refused", "{}",
       test::NextReply{.route = "/security/2fa/check", .status = 503, .body = "{}"},
       "authentication_server_error", "two_factor_check"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the account and scripted reply of one row from reaching the next.
    control(http::Method::Post, "/__test/reset", "");
    set_account(c.account);
    if (c.reply) script(*c.reply);
    const test::RecordedEvent event = sign_in();
    EXPECT_EQ(last_page_.status, 400);
    EXPECT_EQ(event.name, kAuthErrorEvent);
    const json::Value error = parsed(event.payload);
    EXPECT_EQ(text_at(error, {"code"}), c.code);
    EXPECT_EQ(text_at(error, {"stage"}), c.stage);
  }
  // Checked once after all rows: a sign-in that fails after tokens were issued must not leave a
  // session behind either.
  EXPECT_TRUE(stored().sessions.empty());
}

// ---- The second factor -------------------------------------------------------------------

TEST_F(AuthServiceTest, ASignInThatOwesASecondFactorIsStoredOnlyOnceVerified) {
  set_account(R"({"two_factor":true,"code":"654321"})");
  const test::RecordedEvent event = sign_in();
  EXPECT_EQ(last_page_.status, 200);
  EXPECT_EQ(event.name, kAuthFlowEvent);
  // The whole payload is compared, so the event tells that a second factor is due and carries no
  // token or user.
  EXPECT_EQ(event.payload, R"({"status":"requires_two_factor"})");
  EXPECT_TRUE(service().has_pending_two_factor());
  EXPECT_TRUE(stored().sessions.empty());

  auto wrong = service().verify_two_factor("123456");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), AuthErrorCode::InvalidTwoFactorCode);
  // A wrong code leaves the tokens parked, so the right one can follow without a new sign-in. Both
  // tries reach the server, which is why the counter ends at 2.
  EXPECT_TRUE(service().has_pending_two_factor());

  auto right = service().verify_two_factor("654321");
  ASSERT_TRUE(right) << auth_error_member_name(right.error());
  EXPECT_EQ(right->status, AuthOutcomeStatus::Authenticated);
  ASSERT_TRUE(right->session);
  EXPECT_EQ(right->session->user.id, "42");
  EXPECT_FALSE(service().has_pending_two_factor());
  EXPECT_EQ(counter("/auth/2fa"), 2);
  EXPECT_EQ(stored().active_account_id, "42");
}

TEST_F(AuthServiceTest, AMalformedCodeOrNothingPendingSendsNoRequest) {
  // A code is exactly six ASCII digits. It is not trimmed, unlike an account id, and six
  // full-width digits, 18 bytes in UTF-8, are refused although Unicode counts them as digits.
  const struct {
    const char* name;
    std::string code;
  } malformed[] = {
      {"five digits", "12345"},
      {"seven digits", "1234567"},
      {"a letter", "12345a"},
      {"leading blank", " 123456"},
      {"full-width digits", "\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94\xEF\xBC\x95\xEF\xBC\x96"},
      {"empty", ""},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.name);
    // Nothing is pending here, yet the answer is InvalidTwoFactorCode, so the form of the code is
    // checked before the pending state. The well-formed code after the loop gets past that check
    // and is answered with TwoFactorRequired.
    EXPECT_EQ(service().verify_two_factor(c.code).error(), AuthErrorCode::InvalidTwoFactorCode);
  }
  EXPECT_EQ(service().verify_two_factor("123456").error(), AuthErrorCode::TwoFactorRequired);
  EXPECT_EQ(counter("/auth/2fa"), 0);

  // Cancelling with nothing pending changes nothing.
  service().cancel_pending_sign_in();
  EXPECT_FALSE(service().has_pending_two_factor());
}

TEST_F(AuthServiceTest, AVerificationAnswerThatIsNotAnAcceptanceKeepsTheTokensParked) {
  seed({session_for("7", std::nullopt)}, "7");
  {
    // The block releases the lock before verify_two_factor() runs, since that method is given none
    // by its caller.
    auto lock = service().lock();
    ASSERT_TRUE(lock);
    ASSERT_TRUE(service().ensure_loaded(*lock));
    ASSERT_TRUE(service().hold_two_factor_tokens(*lock, "7"));
  }
  const struct {
    const char* name;
    // The padded body of 262145 bytes is one past the limit of 262144. The reply that declares 100
    // bytes but sends one counts as a Network error, because its body does not arrive whole.
    test::NextReply reply;
    AuthErrorCode error;
    // The expected note shows how far the answer got. A refused status or unreadable body leaves
    // the error's name; a body that was read leaves its three findings. An unverified token counts
    // as a wrong code, whereas a verified one without a usable user is a malformed response.
    std::string note;
  } cases[] = {
      {"400", {.route = "/auth/2fa", .status = 400, .body = "{}"}, AuthErrorCode::InvalidTwoFactorCode,
       "InvalidTwoFactorCode"},
      {"401", {.route = "/auth/2fa", .status = 401, .body = "{}"}, AuthErrorCode::InvalidTwoFactorCode,
       "InvalidTwoFactorCode"},
      {"429", {.route = "/auth/2fa", .status = 429, .body = "{}"}, AuthErrorCode::RateLimited,
       "RateLimited"},
      {"500", {.route = "/auth/2fa", .status = 500, .body = "{}"}, AuthErrorCode::Server, "Server"},
      {"success only", {.route = "/auth/2fa", .body = R"({"success":true})"},
       AuthErrorCode::InvalidTwoFactorCode, "success=true token_verified=false user=absent"},
      {"verified without user", {.route = "/auth/2fa", .body = R"({"success":true,"token_verified":true})"},
       AuthErrorCode::InvalidResponse, "success=true token_verified=true user=absent"},
      {"user without an id",
       {.route = "/auth/2fa", .body = R"({"success":true,"token_verified":true,"user":{"name":"x"}})"},
       AuthErrorCode::InvalidResponse, "success=true token_verified=true user=present"},
      {"repeated key", {.route = "/auth/2fa", .body = R"({"success":true,"success":true})"},
       AuthErrorCode::InvalidResponse, "InvalidResponse"},
      {"body past the limit", {.route = "/auth/2fa", .body = "{}", .pad_to = 262145},
       AuthErrorCode::InvalidResponse, "InvalidResponse"},
      {"body cut short", {.route = "/auth/2fa", .body = "{", .declare_length = 100},
       AuthErrorCode::Network, "Network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script(c.reply);
    auto outcome = service().verify_two_factor("123456");
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error(), c.error);
    // The tokens survive every row, so the next row can verify again without parking them anew.
    EXPECT_TRUE(service().has_pending_two_factor());
    const auto trace = sign_in_trace().snapshot();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().request, kTraceTwoFactorVerify);
    // The trace identifies the parked token by its fingerprint, so an entry can be matched to
    // account 7 without holding the token itself.
    EXPECT_EQ(trace.back().token, token_fingerprint("at-old-7"));
    EXPECT_EQ(trace.back().note, c.note);
  }

  // A body of exactly the limit is read.
  script({.route = "/auth/2fa",
          .body = R"({"success":true,"token_verified":true,"user":{"id":"7","email_verified":true}})",
          .pad_to = 262144});
  // The tokens parked before the loop are still good after all the failed rows, and acceptance is
  // what finally clears them.
  auto accepted = service().verify_two_factor("123456");
  ASSERT_TRUE(accepted) << auth_error_member_name(accepted.error());
  EXPECT_FALSE(service().has_pending_two_factor());
}

}  // namespace
}  // namespace qv::auth
