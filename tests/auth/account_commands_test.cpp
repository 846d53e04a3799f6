// The account commands' work against the fake platform, an in-memory
// credential store and a private data folder: the active session's status
// with its refresh, the account list, switching accounts with the previous
// account's sync work stopped first, and signing out with the account's
// local data, payload key and session removed.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/json_reading.h"
#include "support/temp_dir.h"
#include "app/app_config.h"
#include "auth/account_operations.h"
#include "auth/auth_service.h"
#include "auth/chunked_credential_store.h"
#include "auth/stored_accounts.h"
#include "core/json.h"
#include "core/time.h"
#include "credential_test_support.h"
#include "sign_in_server.h"
#include "stored_session_support.h"
#include "storage/account_paths.h"
#include "storage/payload_keyring.h"
#include "session/account_change.h"
#include "session/registries.h"

namespace qv::sync {
namespace {

using namespace std::chrono_literals;
using test::parsed;
using test::text_at;
using auth::AuthErrorCode;
using auth::test_support::CredentialHarness;
namespace fs = std::filesystem;

// Runs session status, account listing, switching and sign-out through an AuthService and then
// checks what is left in three places: credentials in harness_, payload keys in key_state_ and
// files under data_. Tests seed these stores first and then call service(), which builds the
// service on first use. Table tests drop the service and replace the harness between rows, so each
// row begins like a new start of the program. stored() reads the credentials through a separate
// view, which tells saved state from what the service holds in memory. shared_ carries the
// operation slots and active runs that the commands must drain. This start time is the base for
// both the fake clock and the expiry times.
const std::int64_t kStart = time::now().seconds;

// Waits that end quickly when the account's work does not stop.
constexpr DrainLimits kShortDrain{.poll_interval = 5ms, .limit = 200ms};

// Comparing names instead of enum values makes a failed check readable.
std::string error_name(AuthErrorCode code) { return std::string(auth::auth_error_member_name(code)); }

// A sync run of one account that ends as soon as it is asked to stop, the
// way a run task does.
class RunThatStops {
 public:
  // Registers flag_ as the run's cancel flag, then polls it every 2 ms on a thread of its own. If
  // registration fails, the test is marked failed and no thread starts.
  RunThatStops(SyncShared& shared, std::string account_id) {
    auto guard = shared.active_runs.register_active_run({std::move(account_id), "shop-1"}, "run-1", flag_);
    EXPECT_TRUE(guard);
    if (!guard) return;
    // The thread takes over the registration, and the lambda is mutable because releasing the
    // guard changes it. The stop token also ends the loop, so the destructor's join cannot hang
    // when the flag is never set.
    worker_ = std::jthread([this, guard = std::move(*guard)](std::stop_token stop) mutable {
      while (!flag_.is_set() && !stop.stop_requested()) std::this_thread::sleep_for(2ms);
      // Ending the registration is what lets a command that waits for this run go on.
      guard.release();
    });
  }
  bool asked_to_stop() const { return flag_.is_set(); }

 private:
  // Declared before worker_ and so destroyed after it: the thread is stopped and joined while the
  // flag it reads still exists.
  RunCancelFlag flag_;
  std::jthread worker_;
};

// Gives each test its own credential store, key store, data folder and registries. Members are
// listed so that the service, which calls into several of the others, goes first on destruction.
class AccountCommandsTest : public test::SignInServerTest {
 protected:
  void SetUp() override {
    SignInServerTest::SetUp();
    // A fatal failure or skip in the base set-up only returns from that function, so it has to be
    // checked here before the server is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(data_.path().empty());
    config_ = config();
    config_.runtime_namespace = std::string(auth::test_support::kNamespace);
    // Both base folders lie inside the temporary folder, so creating and deleting account data
    // never touches a real profile.
    location_.folders = storage::AppDataFolders{
        .local_base = data_.path() / "local",
        .roaming_base = data_.path() / "roaming",
        .identifier = std::string(app::kPackageInfo.identifier),
    };
    // The older directory's path is worked out from these values and the account id, so paths_of()
    // and the commands have to share them.
    location_.legacy = storage::LegacyNameInputs{server().origin(), server().origin(),
                                                 config_.client_id, config_.redirect_uri};
    // The keys live in a memory backend of their own, apart from harness_, so a test can make the
    // key store fail while the credential store still works, and the other way round.
    auto keyring = storage::PayloadKeyring::create(
        config_.runtime_namespace,
        std::make_unique<storage::CredentialPayloadKeyStore>(std::make_shared<platform::CredentialStore>(
            std::make_unique<test::MemoryCredentialBackend>(key_state_))));
    ASSERT_TRUE(keyring);
    keyring_ = std::move(*keyring);
  }

  void TearDown() override { service_.reset(); }

  // Builds the service on the first call and keeps it until service_ is reset. Anything that must
  // be in place at the start, such as a changed config_ or seeded accounts, is therefore set
  // before that call. After a reset the next call builds a new service over whatever harness_ then
  // holds.
  auth::AuthService& service() {
    if (!service_) {
      auth::AuthServiceParts parts;
      parts.credentials = harness_.fresh_store();
      parts.open_browser = [](std::string_view) { return false; };
      // The clock reads now_ through the fixture, so the service must not outlive it, and token
      // expiry is judged against a time that stands still.
      parts.clock = [this] { return now_.load(); };
      service_ = std::make_unique<auth::AuthService>(config_, client(), std::move(parts));
    }
    return *service_;
  }

  auth::StoredAccounts accounts_view() const {
    return auth::test_support::stored_accounts_of(harness_, config_);
  }

  // An empty expires_at means the token does not expire; refreshable set to false leaves the
  // session without a refresh token.
  auth::StoredSession session_for(std::string id, std::optional<std::int64_t> expires_at,
                                  bool refreshable = true) const {
    return auth::test_support::old_session(config_, std::move(id), expires_at, refreshable);
  }

  // Accounts that never expire, as an earlier run of the program left them.
  void seed(const std::vector<std::string>& ids, std::optional<std::string> active) {
    std::vector<auth::StoredSession> sessions;
    // Without an expiry no refresh is due, so tests that use seed() need no scripted token reply.
    for (const std::string& id : ids) sessions.push_back(session_for(id, std::nullopt));
    seed_sessions(sessions, std::move(active));
  }

  void seed_sessions(const std::vector<auth::StoredSession>& sessions, std::optional<std::string> active) {
    auth::test_support::seed_sessions(accounts_view(), sessions, std::move(active));
  }

  // What a fresh start of the program would load.
  auth::LoadedAccounts stored() const { return auth::test_support::load_stored(accounts_view()); }

  // A failure is recorded and empty paths are returned, so the helper never dereferences an error.
  // Callers that need the older location still have to look at its optional.
  storage::AccountDatabasePaths paths_of(std::string_view id) const {
    auto paths = storage::account_database_paths(location_.folders, location_.legacy, id);
    EXPECT_TRUE(paths);
    return paths ? std::move(*paths) : storage::AccountDatabasePaths{};
  }

  // The account's database in the current location and a file in the older
  // one, as a release before this one left it.
  void make_local_data(std::string_view id) const {
    // The opened store is not kept, so the test itself holds no open database when a sign-out
    // later deletes the directory.
    ASSERT_TRUE(open_account_store_at(location_, id));
    const storage::AccountDatabasePaths paths = paths_of(id);
    ASSERT_TRUE(paths.legacy_directory);
    fs::create_directories(*paths.legacy_directory);
    std::ofstream(*paths.legacy_directory / "workspace.db") << "older data";
  }

  // True if either location still exists, so a false answer proves that both are gone.
  bool has_local_data(std::string_view id) const {
    const storage::AccountDatabasePaths paths = paths_of(id);
    return fs::exists(paths.directory) || fs::exists(*paths.legacy_directory);
  }

  // Tells a failed read from a missing key: the first fails the test, the second is a success that
  // holds an empty optional.
  bool has_payload_key(std::string_view id) const {
    auto key = storage::load_payload_key(*keyring_, id);
    EXPECT_TRUE(key);
    return key && key->has_value();
  }

  // A query that fails counts as quiesced, so the EXPECT_FALSE checks on it cannot pass because of
  // an error.
  bool quiesced(std::string_view id) const { return shared_.operation_slots.is_quiesced(id).value_or(true); }

  // The short limits make a sign-out that has to wait give up after 200 ms. Tests in which the
  // work really does stop pass DrainLimits{} instead, so a slow machine does not turn them into
  // timeouts.
  std::expected<auth::LogoutOutcome, AuthErrorCode> sign_out(std::string_view id,
                                                             DrainLimits limits = kShortDrain) {
    return sign_out_account(service(), shared_, *keyring_, location_, id, limits);
  }

  std::expected<auth::AuthSessionStatus, AuthErrorCode> switch_to(std::string_view id,
                                                                  DrainLimits limits = kShortDrain) {
    return switch_account(service(), shared_, location_, id, limits);
  }

  void script_refresh(std::string body, int status = 200) const {
    script({.route = "/oauth/token", .status = status, .body = std::move(body)});
  }

  auth::AuthConfig config_;
  CredentialHarness harness_;
  // Shared with the backend inside keyring_, so faults set here reach the keyring that is already
  // built.
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  test::TempDir data_;
  AccountStoreLocation location_;
  SyncShared shared_;
  // Atomic, so the clock callback may read it from whichever thread the service uses.
  std::atomic<std::int64_t> now_{kStart};
  std::unique_ptr<auth::AuthService> service_;  // last: stopped before what it calls
};

// ---- The active session ---------------------------------------------------------

TEST_F(AccountCommandsTest, TheSessionStatusRefreshesAnExpiringTokenFirst) {
  const auto refreshed_body =
      R"({"access_token":"at-new","token_type":"Bearer","expires_in":3600,"refresh_token":"rt-new"})";
  // expires_in counts from kStart. A token with 120 seconds left is used as it is, one with 30 is
  // refreshed first. When the platform fails for the moment (503, 429 or a cut answer) the old
  // session is still reported, marked localOnly. A refused refresh or a missing refresh token
  // drops the account, while an unreadable answer is an error that keeps it.
  const struct {
    const char* name;
    bool seeded = true;
    std::optional<std::int64_t> expires_in;
    bool refreshable = true;
    std::optional<test::NextReply> reply;
    std::optional<AuthErrorCode> error;
    bool answers_null = false;
    bool local_only = false;
    bool account_kept = true;
  } cases[] = {
      {.name = "no stored account", .seeded = false, .answers_null = true, .account_kept = false},
      {.name = "expires in two minutes", .expires_in = 120},
      {.name = "expiring, refreshed",
       .expires_in = 30,
       .reply = test::NextReply{.route = "/oauth/token", .body = refreshed_body}},
      {.name = "expiring, platform failing",
       .expires_in = 30,
       .reply = test::NextReply{.route = "/oauth/token", .status = 503, .body = "{}"},
       .local_only = true},
      {.name = "expiring, rate limited",
       .expires_in = 30,
       .reply = test::NextReply{.route = "/oauth/token", .status = 429, .body = "{}"},
       .local_only = true},
      {.name = "expiring, answer cut short",
       .expires_in = 30,
       .reply = test::NextReply{.route = "/oauth/token", .body = "{", .declare_length = 100},
       .local_only = true},
      {.name = "expiring, refresh refused",
       .expires_in = -1,
       .reply = test::NextReply{.route = "/oauth/token",
                                .status = 400,
                                .body = R"({"error":"invalid_grant"})"},
       .error = AuthErrorCode::NotAuthenticated,
       .account_kept = false},
      {.name = "expiring, unreadable answer",
       .expires_in = -1,
       .reply = test::NextReply{.route = "/oauth/token", .body = "{"},
       .error = AuthErrorCode::InvalidResponse},
      {.name = "expiring without a refresh token",
       .expires_in = 30,
       .refreshable = false,
       .answers_null = true,
       .account_kept = false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears replies and state left on the server by the row before; a scripted reply that was not
    // used would otherwise answer this row.
    control(http::Method::Post, "/__test/reset", "");
    // The service goes before its store is replaced, so the next one loads only what this row
    // seeds.
    service_.reset();
    harness_ = CredentialHarness{};
    std::optional<std::int64_t> expires_at;
    if (c.expires_in) expires_at = kStart + *c.expires_in;
    if (c.seeded) seed_sessions({session_for("7", expires_at, c.refreshable)}, "7");
    if (c.reply) script(*c.reply);

    auto status = auth::current_session_status(service());
    if (c.error) {
      ASSERT_FALSE(status);
      EXPECT_EQ(error_name(status.error()), error_name(*c.error));
    } else {
      ASSERT_TRUE(status) << error_name(status.error());
      const json::Value answer = parsed(auth::serialize_optional_session_status(*status));
      if (c.answers_null) {
        EXPECT_TRUE(answer.is_null());
      } else {
        EXPECT_EQ(text_at(answer, {"user", "id"}), "7");
        EXPECT_EQ(text_at(answer, {"localOnly"}), c.local_only ? "true" : "false");
        // Only the row with the good body gets a new expiry. The clock stays at kStart, so
        // expires_in 3600 gives kStart + 3600; a localOnly row keeps the old value, for example
        // kStart + 30.
        const bool renewed = c.reply && c.reply->body == refreshed_body;
        EXPECT_EQ(text_at(answer, {"expiresAt"}),
                  *auth::expiry_text(renewed ? kStart + 3600 : kStart + *c.expires_in));
      }
    }
    // The service's own list and the saved credentials are checked separately, since a dropped
    // account has to vanish from both.
    auto snapshot = service().accounts_snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->accounts.size(), c.account_kept ? 1u : 0u);
    EXPECT_EQ(stored().sessions.contains("7"), c.account_kept);
  }
}

// ---- The account list ---------------------------------------------------------------

TEST_F(AccountCommandsTest, TheAccountListIsSortedByIdWithOneActive) {
  ASSERT_TRUE(service().accounts_snapshot());
  EXPECT_EQ(auth::serialize_accounts_snapshot(*service().accounts_snapshot()),
            R"({"activeAccountId":null,"accounts":[]})");

  // This service has already answered with an empty list; a new one has to load the accounts
  // seeded below.
  service_.reset();
  // Account "b" has only the read scopes and an unverified address, so its entry differs from the
  // other two in every field checked at the end.
  auth::StoredSession limited = session_for("b", kStart + 3600);
  limited.scope = test::join_scopes(auth::kReadScopes);
  limited.user.email_verified = false;
  // Seeded as c, b, a, so the sorted ids below cannot come from insertion order.
  seed_sessions({session_for("c", std::nullopt), limited, session_for("a", std::nullopt)}, "b");
  auto snapshot = service().accounts_snapshot();
  ASSERT_TRUE(snapshot);
  const json::Value list = parsed(auth::serialize_accounts_snapshot(*snapshot));
  EXPECT_EQ(text_at(list, {"activeAccountId"}), "b");
  const json::Value* accounts = list.find("accounts");
  ASSERT_TRUE(accounts != nullptr && accounts->is_array());
  ASSERT_EQ(accounts->as_array().size(), 3u);
  std::vector<std::string> ids;
  std::vector<std::string> active;
  for (const json::Value& account : accounts->as_array()) {
    ids.push_back(text_at(account, {"id"}));
    active.push_back(text_at(account, {"isActive"}));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(active, (std::vector<std::string>{"false", "true", "false"}));

  // The reader sorts members, so the written order is checked on the text.
  const std::string text = auth::serialize_accounts_snapshot(*snapshot);
  std::size_t at = text.find(R"("accounts":)");
  ASSERT_NE(at, std::string::npos);
  // A missing key gives npos, the largest value, so this fails on absence as well as on wrong
  // order.
  EXPECT_LT(text.find(R"("activeAccountId":"b")"), at);
  for (const std::string_view key : {"id", "user", "expiresAt", "verificationRequired", "isActive",
                                     "grantedScopes", "missingScopes"}) {
    // Each search starts at the previous hit, so the keys have to follow one another in the listed
    // order.
    const std::size_t next = text.find("\"" + std::string(key) + "\":", at);
    EXPECT_NE(next, std::string::npos) << key;
    at = next;
  }
  const json::Value& b = accounts->as_array()[1];
  EXPECT_EQ(text_at(b, {"user", "id"}), "b");
  EXPECT_EQ(text_at(b, {"expiresAt"}), *auth::expiry_text(kStart + 3600));
  EXPECT_EQ(text_at(b, {"verificationRequired"}), "true");
  EXPECT_EQ(b.find("grantedScopes")->as_array().size(), auth::kReadScopeCount);
  // Granted and missing scopes together make up the requested ones, so the missing count is the
  // rest.
  EXPECT_EQ(b.find("missingScopes")->as_array().size(), auth::kRequestedScopes.size() - auth::kReadScopeCount);
  EXPECT_EQ(text_at(accounts->as_array()[0], {"expiresAt"}), "null");
  // An account with every requested scope still carries the member, as an empty array and not as
  // null.
  EXPECT_EQ(text_at(accounts->as_array()[0], {"missingScopes"}), "[]");
}

// ---- Switching --------------------------------------------------------------------------

TEST_F(AccountCommandsTest, SwitchingStopsThePreviousAccountAndUsesTheOtherAccountsToken) {
  seed({"a", "b"}, "a");
  RunThatStops run(shared_, "a");
  // The run ends by itself once asked, so the default limits only matter if the request never
  // reaches it.
  auto status = switch_to("b", DrainLimits{});
  ASSERT_TRUE(status) << error_name(status.error());
  EXPECT_EQ(status->user.id, "b");
  EXPECT_TRUE(run.asked_to_stop());
  // The block on new work for "a" is lifted again after the switch; otherwise its commands would
  // stay refused when the user comes back to it.
  EXPECT_FALSE(quiesced("a"));

  auto access = service().active_access_token();
  ASSERT_TRUE(access);
  EXPECT_EQ(access->account_id, "b");
  // The token is the seeded one of "b", which shows that the service swapped the credentials and
  // not just the active id.
  EXPECT_EQ(access->access_token.view(), "at-old-b");
  EXPECT_EQ(stored().active_account_id, "b");
}

TEST_F(AccountCommandsTest, SwitchingToTheActiveAccountLeavesItsWorkAlone) {
  seed({"a", "b"}, "a");
  auto slot = shared_.operation_slots.acquire_operation_slot("a");
  ASSERT_TRUE(slot);
  // A cancellation would wait for the slot and time out.
  auto status = switch_to("a");
  ASSERT_TRUE(status) << error_name(status.error());
  EXPECT_EQ(status->user.id, "a");
  EXPECT_FALSE(quiesced("a"));
  EXPECT_EQ(stored().active_account_id, "a");
}

TEST_F(AccountCommandsTest, AFailedSwitchKeepsThePreviousAccountActiveAndUsable) {
  // Each row breaks one step: a held slot outlasts the 200 ms drain, an unset base folder leaves
  // no data path, and the last two name accounts that are not stored.
  const struct {
    const char* name;
    std::string target;
    bool hold_slot;
    bool resolvable_folders;
    AuthErrorCode error;
  } cases[] = {
      {"work still running", "b", true, true, AuthErrorCode::LocalDataBusy},
      {"data folder unknown", "b", false, false, AuthErrorCode::LocalData},
      {"account not stored", "nobody", false, true, AuthErrorCode::NotAuthenticated},
      {"blank id", "", false, true, AuthErrorCode::NotAuthenticated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    harness_ = CredentialHarness{};
    seed({"a", "b"}, "a");
    // Restored straight after the call and before any assertion can leave the function, so later
    // steps see a usable folder again.
    const AccountStoreLocation saved = location_;
    if (!c.resolvable_folders) location_.folders.local_base.reset();
    // Lives until the end of the row, so the slot is still held during the switch and is free
    // again for the next row.
    std::optional<OperationSlotGuard> slot;
    if (c.hold_slot) slot.emplace(*shared_.operation_slots.acquire_operation_slot("a"));

    auto status = switch_to(c.target);
    location_ = saved;
    ASSERT_FALSE(status);
    EXPECT_EQ(error_name(status.error()), error_name(c.error));
    // A failed read becomes "no account" and so cannot pass for "a".
    EXPECT_EQ(service().active_account_id().value_or(std::nullopt), "a");
    EXPECT_EQ(stored().active_account_id, "a");
    // The previous account's commands may start again at once.
    EXPECT_FALSE(quiesced("a"));
    // In the first row the earlier slot is still held here, so this also shows that one account
    // may have several operations at once; a leftover quiesce is what would refuse it.
    EXPECT_TRUE(shared_.operation_slots.acquire_operation_slot("a"));
  }
}

// ---- Signing out -----------------------------------------------------------------------------

TEST_F(AccountCommandsTest, SigningOutRemovesTheLocalDataTheKeyAndTheSession) {
  // Both accounts get the same data and keys, so the checks on "b" show that the removal is
  // limited to the one signed out.
  seed({"a", "b"}, "a");
  make_local_data("a");
  make_local_data("b");
  ASSERT_TRUE(storage::create_payload_key(*keyring_, "a"));
  ASSERT_TRUE(storage::create_payload_key(*keyring_, "b"));
  RunThatStops run(shared_, "a");

  auto outcome = sign_out("a", DrainLimits{});
  ASSERT_TRUE(outcome) << error_name(outcome.error());
  EXPECT_TRUE(run.asked_to_stop());
  EXPECT_EQ(outcome->active_account_id, "b");

  // The retired directories are checked too, so data that was only moved aside would count as left
  // behind.
  const storage::AccountDatabasePaths paths = paths_of("a");
  for (const fs::path& gone : {paths.directory, paths.retired_directory, *paths.legacy_directory,
                               *paths.legacy_retired_directory}) {
    EXPECT_FALSE(fs::exists(gone)) << gone;
  }
  EXPECT_FALSE(has_payload_key("a"));
  const auth::LoadedAccounts after = stored();
  EXPECT_FALSE(after.sessions.contains("a"));
  EXPECT_EQ(after.active_account_id, "b");
  // Looks at the raw credential entry, because an entry dropped only from the account list would
  // go unnoticed in stored().
  EXPECT_FALSE(harness_.raw(auth::test_support::entry_name(auth::session_entry_name("a"))));
  EXPECT_FALSE(quiesced("a"));

  // The other account keeps everything.
  EXPECT_TRUE(has_local_data("b"));
  EXPECT_TRUE(has_payload_key("b"));
  EXPECT_TRUE(after.sessions.contains("b"));
}

TEST_F(AccountCommandsTest, SigningOutAnswersWhatIsActiveAfterwards) {
  // When the active account leaves, the next one is chosen by id: from c, a, b without b it is
  // "a", although "c" was seeded first. Signing out another account leaves the active one alone.
  // The last row has nothing on disk and no key, which must count as success.
  const struct {
    const char* name;
    std::vector<std::string> accounts;
    std::string active;
    std::string signed_out;
    std::string expected_active;  // "null" for none
  } cases[] = {
      {"the active one of several", {"c", "a", "b"}, "b", "b", "a"},
      {"one that is not active", {"a", "b"}, "b", "a", "b"},
      {"the only account", {"a"}, "a", "a", "null"},
      {"never used here: no folder, no key", {"x", "y"}, "x", "y", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    harness_ = CredentialHarness{};
    seed(c.accounts, c.active);
    auto outcome = sign_out(c.signed_out);
    ASSERT_TRUE(outcome) << error_name(outcome.error());
    const json::Value answer = parsed(auth::serialize_logout_result(*outcome));
    EXPECT_EQ(text_at(answer, {"success"}), "true");
    EXPECT_EQ(text_at(answer, {"activeAccountId"}), c.expected_active);
    // text_at gives a JSON null as the text "null", so the table can hold it as a plain string.
    if (c.expected_active == "null") {
      EXPECT_EQ(text_at(answer, {"activeSession"}), "null");
    } else {
      EXPECT_EQ(text_at(answer, {"activeSession", "user", "id"}), c.expected_active);
    }
    EXPECT_EQ(stored().sessions.size(), c.accounts.size() - 1);
    EXPECT_FALSE(has_local_data(c.signed_out));
  }
}

TEST_F(AccountCommandsTest, AnIdThatIsNotStoredByteForByteChangesNothing) {
  seed({"a"}, "a");
  make_local_data("a");
  ASSERT_TRUE(storage::create_payload_key(*keyring_, "a"));
  // A blank before or after, another letter case, an unknown id and an empty one: ids are neither
  // trimmed nor case-folded before the match.
  for (const std::string_view id : {" a", "a ", "A", "zz", ""}) {
    SCOPED_TRACE(id);
    auto outcome = sign_out(id);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(error_name(outcome.error()), error_name(AuthErrorCode::NotAuthenticated));
  }
  EXPECT_TRUE(has_local_data("a"));
  EXPECT_TRUE(has_payload_key("a"));
  EXPECT_TRUE(stored().sessions.contains("a"));
}

TEST_F(AccountCommandsTest, SigningOutWhileTheAccountSyncsIsRefusedAndDeletesNothing) {
  seed({"a"}, "a");
  make_local_data("a");
  ASSERT_TRUE(storage::create_payload_key(*keyring_, "a"));
  RunCancelFlag flag;
  // The test holds this registration itself and nothing reacts to the flag, so the drain asks for
  // a stop and then runs into its limit.
  auto run = shared_.active_runs.register_active_run({"a", "shop-1"}, "run-1", flag);
  ASSERT_TRUE(run);

  auto outcome = sign_out("a");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(error_name(outcome.error()), error_name(AuthErrorCode::LocalDataBusy));
  EXPECT_TRUE(flag.is_set()) << "the run was asked to stop";
  EXPECT_TRUE(has_local_data("a"));
  EXPECT_TRUE(has_payload_key("a"));
  EXPECT_TRUE(stored().sessions.contains("a"));
  // The refused sign-out has to lift its block, or the account would stay signed in but unable to
  // work.
  EXPECT_FALSE(quiesced("a"));
  EXPECT_TRUE(shared_.operation_slots.acquire_operation_slot("a"));

  // Once the run has ended the same sign-out goes through.
  run->release();
  // The same service and data are used again, so the refusal left nothing behind that stands in
  // the way.
  ASSERT_TRUE(sign_out("a"));
  EXPECT_FALSE(has_local_data("a"));
}

// The rows show the order of the removal: local data first, then the key, then the session. A key
// failure finds the data already gone, a retired sibling stops everything before the first
// deletion, and a session failure finds both data and key gone. With the session last, the account
// stays listed and the sign-out can be repeated.
TEST_F(AccountCommandsTest, AFailedCleanUpLeavesTheAccountSignedIn) {
  const struct {
    const char* name;
    bool key_store_fails;
    bool retired_sibling;
    bool credential_store_fails;
    AuthErrorCode error;
    bool local_data_kept;
    bool key_kept;
  } cases[] = {
      {"the key cannot be deleted", true, false, false, AuthErrorCode::LocalData, false, true},
      {"a retired sibling beside the directory", false, true, false, AuthErrorCode::LocalData, true, true},
      {"the session cannot be deleted", false, false, true, AuthErrorCode::CredentialStore, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    harness_ = CredentialHarness{};
    // Unlike harness_, the key state is not replaced between rows, because keyring_ holds on to
    // it.
    key_state_->clear_faults();
    seed({"a"}, "a");
    make_local_data("a");
    ASSERT_TRUE(storage::create_payload_key(*keyring_, "a"));
    const storage::AccountDatabasePaths paths = paths_of("a");
    if (c.retired_sibling) fs::create_directories(paths.retired_directory);
    // Loaded first, so the fault below hits only the removal.
    ASSERT_TRUE(service().accounts_snapshot());
    if (c.key_store_fails) key_state_->fail_all(true);
    if (c.credential_store_fails) harness_.state->fail_all(true);

    auto outcome = sign_out("a");
    // Both faults are cleared before the checks, since has_payload_key() and stored() read from
    // the same stores.
    key_state_->clear_faults();
    harness_.state->clear_faults();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(error_name(outcome.error()), error_name(c.error));
    EXPECT_EQ(fs::exists(paths.directory), c.local_data_kept);
    // The sibling that was there before must be left as it was, and a failed sign-out must not
    // leave a new one.
    EXPECT_EQ(fs::exists(paths.retired_directory), c.retired_sibling);
    EXPECT_EQ(has_payload_key("a"), c.key_kept);
    EXPECT_TRUE(stored().sessions.contains("a"));
    EXPECT_EQ(service().active_account_id().value_or(std::nullopt), "a");
    EXPECT_FALSE(quiesced("a"));

    // A later sign-out finishes what is left.
    if (c.retired_sibling) fs::remove(paths.retired_directory);
    // In the first and last rows part of the work is already done, so the repeat must accept
    // missing data or a missing key as removed.
    ASSERT_TRUE(sign_out("a"));
    EXPECT_FALSE(has_local_data("a"));
    EXPECT_FALSE(has_payload_key("a"));
  }
}

TEST_F(AccountCommandsTest, WithoutASignInConfigurationEveryCommandSaysSo) {
  // Set before the first service() call, so the service is built without a usable configuration.
  config_.configured = false;
  seed({"a"}, "a");
  EXPECT_EQ(auth::current_session_status(service()).error(), AuthErrorCode::Configuration);
  EXPECT_EQ(switch_to("a").error(), AuthErrorCode::Configuration);
  EXPECT_EQ(sign_out("a").error(), AuthErrorCode::Configuration);
  EXPECT_EQ(auth::logout_account(service(), "a").error(), AuthErrorCode::Configuration);
  // The refused commands must leave the stored account as it was.
  EXPECT_TRUE(stored().sessions.contains("a"));
}

}  // namespace
}  // namespace qv::sync
