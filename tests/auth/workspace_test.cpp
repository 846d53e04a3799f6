// The account's local workspace: the bootstrap from the platform's shop
// list into the account database (checked from outside with the sqlite3
// program), what a list that may be missing shops must leave alone, the
// sign-in answers of the bootstrap, its refusal while the account is
// quiesced, and the local shop list and selection commands.

#include "auth/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"
#include "auth/auth_service.h"
#include "auth/chunked_credential_store.h"
#include "auth/stored_accounts.h"
#include "core/json.h"
#include "core/time.h"
#include "credential_test_support.h"
#include "sign_in_server.h"
#include "stored_session_support.h"
#include "storage/account_paths.h"
#include "session/local_workspace.h"
#include "session/registries.h"

namespace qv::auth {
namespace {

using sync::SyncErrorCode;
using test::NextReply;
using test::parsed;
using test_support::all_scopes;
using test_support::CredentialHarness;

// ---- Values --------------------------------------------------------------------------

TEST(WorkspaceValuesTest, PageLimitIsOneToTwoHundredFifty) {
  const struct {
    std::optional<std::uint16_t> asked;
    std::uint16_t effective;
  } cases[] = {{std::nullopt, 250}, {0, 1}, {1, 1}, {37, 37}, {250, 250}, {251, 250}, {1000, 250}, {65535, 250}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked ? std::to_string(*c.asked) : "none");
    EXPECT_EQ(bootstrap_page_limit(c.asked), c.effective);
  }
}

TEST(WorkspaceValuesTest, MaskedEmailKeepsTheFirstCharacterAndTheDomain) {
  const struct {
    const char* email;
    const char* masked;
  } cases[] = {
      {"merchant@example.test", "m***@example.test"},
      {"@example.test", "****@example.test"},
      {"no-at-sign", "***"},
      {"", "***"},
      {"a@b@c", "a***@b@c"},
      {"\xc3\xa9lan@example.test", "\xc3\xa9***@example.test"},
      {"\xf0\x9f\x98\x80@x", "\xf0\x9f\x98\x80***@x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.email);
    EXPECT_EQ(mask_email(c.email), c.masked);
  }
}

TEST(WorkspaceValuesTest, DisplayNameFallsBackToTheEmailThenTheId) {
  SafeUser user;
  user.id = "42";
  EXPECT_EQ(workspace_display_name(user, "42"), "42");
  user.email = "m@x.test";
  EXPECT_EQ(workspace_display_name(user, "42"), "m@x.test");
  user.name = "Merchant";
  EXPECT_EQ(workspace_display_name(user, "42"), "Merchant");
}

TEST(WorkspaceValuesTest, StoreFailuresBecomeWorkspaceCodes) {
  const struct {
    SyncErrorCode store;
    AuthErrorCode answer;
  } cases[] = {
      {SyncErrorCode::Cancelled, AuthErrorCode::LocalDataBusy},
      {SyncErrorCode::Timeout, AuthErrorCode::LocalDataBusy},
      {SyncErrorCode::Configuration, AuthErrorCode::LocalDataLayout},
      {SyncErrorCode::InvalidShopId, AuthErrorCode::LocalDataLayout},
      {SyncErrorCode::Database, AuthErrorCode::LocalDataDatabase},
      {SyncErrorCode::UnsafeLocalPath, AuthErrorCode::LocalDataUnsafe},
      {SyncErrorCode::NotAuthenticated, AuthErrorCode::LocalData},
      {SyncErrorCode::Internal, AuthErrorCode::LocalData},
      {SyncErrorCode::MigrationHistory, AuthErrorCode::LocalData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(sync::sync_error_code_name(c.store));
    EXPECT_EQ(bootstrap_store_error(c.store), c.answer);
  }
}

TEST(WorkspaceValuesTest, RepliesKeepTheirKeyOrder) {
  SafeUser user{"42", "M", std::nullopt, std::nullopt, false, true, false};
  ShopList shops;
  shops.shops.push_back(SafeShop{"s1", "N", "T", {}, {}, {}, {}, {}, {}, {}});
  shops.total = 7;
  EXPECT_EQ(serialize_bootstrap_result({user, shops}),
            R"({"user":{"id":"42","name":"M","email":null,"avatar":null,"premium":false,)"
            R"("emailVerified":true,"twoFactorEnabled":false},"shops":[{"id":"s1","name":"N","title":"T",)"
            R"("domain":null,"icon":null,"language":null,"currency":null,"active":null,"official":null,)"
            R"("model":null}],"total":7})");
  EXPECT_EQ(serialize_workspace_shop_list({"42", std::nullopt, {}}),
            R"({"accountId":"42","selectedShopId":null,"shops":[]})");
  EXPECT_EQ(serialize_workspace_shop_list({"42", "s1", {}}),
            R"({"accountId":"42","selectedShopId":"s1","shops":[]})");
  EXPECT_EQ(serialize_remembered_shop("42", "s1"), R"({"accountId":"42","shopId":"s1"})");
}

// ---- Against the fake platform and a real account database -----------------------------

constexpr std::string_view kAccount = "42";
constexpr std::string_view kToken = "at-ws-42";
constexpr std::string_view kRefreshedToken = "at-ws-new";

struct PlatformShop {
  std::string id;
  std::string title;
};

class WorkspaceTest : public test::SignInServerTest {
 protected:
  void SetUp() override {
    SignInServerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(home_.path().empty());
    config_ = config();
    config_.runtime_namespace = std::string(test_support::kNamespace);
    location_.folders.local_base = home_.path() / "data";
    location_.folders.roaming_base = home_.path() / "config";
    location_.folders.identifier = "com.quorvane.desktop.development";
    set_platform(numbered_shops(3));
  }

  void TearDown() override { service_.reset(); }

  AuthService& service() {
    if (!service_) {
      AuthServiceParts parts;
      parts.credentials = harness_.fresh_store();
      parts.open_browser = [](std::string_view) { return false; };
      service_ = std::make_unique<AuthService>(config_, client(), std::move(parts));
    }
    return *service_;
  }

  static SafeUser merchant(bool email_verified = true) {
    SafeUser user;
    user.id = std::string(kAccount);
    user.name = "Merchant";
    user.email = "merchant@example.test";
    user.email_verified = email_verified;
    return user;
  }

  // Stores the account's session as an earlier run would have left it.
  void sign_in(SafeUser user = merchant(), std::int64_t expires_in = 3600) const {
    StoredSession session;
    session.credential_binding = config_.runtime_namespace;
    session.access_token = SecretText(kToken);
    session.refresh_token = SecretText(std::string_view("rt-ws-42"));
    session.token_type = "Bearer";
    session.expires_at = time::now().seconds + expires_in;
    session.scope = all_scopes();
    session.user = std::move(user);
    const std::string id = session.user.id;
    test_support::seed_sessions(test_support::stored_accounts_of(harness_, config_), {std::move(session)}, id);
  }

  static std::vector<PlatformShop> numbered_shops(int count, int first = 1) {
    std::vector<PlatformShop> shops;
    for (int i = first; i < first + count; ++i) {
      shops.push_back({"s" + std::to_string(i), "Shop " + std::to_string(i)});
    }
    return shops;
  }

  // The shops the fake platform lists for the account; `total` as JSON.
  void set_platform(const std::vector<PlatformShop>& shops, std::string total = R"("count")") const {
    json::Writer w;
    w.begin_object().key("shops").begin_array();
    for (const PlatformShop& shop : shops) {
      w.begin_object().member("id", shop.id).member("name", "name-" + shop.id).member("title", shop.title);
      w.member("domain", shop.id + ".example").member("currency", "EUR").end_object();
    }
    w.end_array().key("total").raw(total);
    w.key("tokens").begin_array().string(kToken).string(kRefreshedToken).end_array().end_object();
    ASSERT_EQ(control(http::Method::Post, "/__test/shops", w.take()).status, 200);
  }

  void script_refresh() const {
    script({.route = "/oauth/token",
            .body = R"({"access_token":")" + std::string(kRefreshedToken) +
                    R"(","token_type":"Bearer","expires_in":3600})"});
  }

  std::expected<BootstrapResult, AuthErrorCode> bootstrap(std::optional<std::uint16_t> pages = std::nullopt) {
    return sync::bootstrap_workspace(service(), shared_, location_, pages);
  }

  void bootstrap_ok(std::optional<std::uint16_t> pages = std::nullopt) {
    const auto result = bootstrap(pages);
    ASSERT_TRUE(result) << auth_error_member_name(result.error());
  }

  std::filesystem::path database_file() const {
    auto paths = storage::account_database_paths(location_.folders, location_.legacy, kAccount);
    EXPECT_TRUE(paths);
    return paths ? paths->database_file : std::filesystem::path();
  }

  // Runs one statement with the sqlite3 program on the account database;
  // its output, one line per row, columns separated by "|".
  std::string sql(std::string_view statement) const {
    namespace d = test::fake_platform_detail;
    auto child = d::spawn({"sqlite3", "-batch", database_file().string(), std::string(statement)});
    if (!child) {
      ADD_FAILURE() << child.error();
      return "";
    }
    child->to_child.reset();
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child->from_child.fd, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    EXPECT_EQ(d::wait_exit(child->pid), 0) << statement;
    return out;
  }

  std::string linked_ids() const {
    return sql("SELECT group_concat(shop_id, ',') FROM"
               " (SELECT shop_id FROM account_shops WHERE account_id = '42' ORDER BY shop_id)");
  }

  std::string shop_list_json(std::stop_token stop = {}) {
    auto list = sync::list_workspace_shops(service(), shared_, location_, std::move(stop));
    EXPECT_TRUE(list) << (list ? "" : sync::sync_error_code_name(list.error()));
    return list ? serialize_workspace_shop_list(*list) : "";
  }

  std::expected<sync::RememberedShop, SyncErrorCode> select(std::string shop_id,
                                                            std::string account = std::string(kAccount)) {
    sync::RememberSelectedShopRequest request;
    request.expected_account_id = std::move(account);
    request.shop_id = std::move(shop_id);
    return sync::remember_selected_shop(service(), shared_, location_, request);
  }

  std::vector<std::string> listed_titles() {
    std::vector<std::string> titles;
    const json::Value list = parsed(shop_list_json());
    if (const json::Value* shops = list.find("shops")) {
      for (const json::Value& shop : shops->as_array()) titles.emplace_back(shop.find("title")->as_string());
    }
    return titles;
  }

  auth::AuthConfig config_;
  CredentialHarness harness_;
  test::TempDir home_;
  sync::AccountStoreLocation location_;
  sync::SyncShared shared_;
  std::unique_ptr<AuthService> service_;
};

TEST_F(WorkspaceTest, BootstrapRecordsTheAccountItsShopsAndTheirLinks) {
  sign_in();
  const auto result = bootstrap();
  ASSERT_TRUE(result) << auth_error_member_name(result.error());
  EXPECT_EQ(result->user, merchant()) << "the failed profile check keeps the stored profile";
  EXPECT_EQ(result->shops.total, 3u);
  ASSERT_EQ(result->shops.shops.size(), 3u);
  const SafeShop expected_first{"s1", "name-s1", "Shop 1", "s1.example", {}, {}, "EUR", {}, {}, {}};
  EXPECT_EQ(result->shops.shops[0], expected_first);

  EXPECT_EQ(sql("SELECT id, display_name, email_masked, last_authenticated_at IS NOT NULL FROM accounts"),
            "42|Merchant|m***@example.test|1\n");
  EXPECT_EQ(sql("SELECT id, name, title, domain, logo_url IS NULL, currency, language IS NULL,"
                " last_synced_at IS NOT NULL FROM shops ORDER BY id"),
            "s1|name-s1|Shop 1|s1.example|1|EUR|1|1\n"
            "s2|name-s2|Shop 2|s2.example|1|EUR|1|1\n"
            "s3|name-s3|Shop 3|s3.example|1|EUR|1|1\n");
  EXPECT_EQ(sql("SELECT payload_json FROM shops WHERE id = 's1'"), serialize_safe_shop(expected_first) + "\n");
  EXPECT_EQ(sql("SELECT account_id, shop_id, access_json, last_selected_at IS NULL FROM account_shops"
                " ORDER BY shop_id"),
            "42|s1|{}|1\n42|s2|{}|1\n42|s3|{}|1\n");
  EXPECT_EQ(sql("SELECT shop_id, interval_minutes, sync_on_launch, sync_on_reconnect,"
                " sensitive_mirror_enabled FROM sync_preferences ORDER BY shop_id"),
            "s1|30|1|1|1\ns2|30|1|1|1\ns3|30|1|1|1\n");
  EXPECT_EQ(sql("PRAGMA foreign_key_check"), "");
  EXPECT_EQ(shared_.operation_slots.in_flight_count(kAccount), 0u) << "the slot is released";

  // The local list finds them without the platform.
  const int requests = counter("/shops/me");
  EXPECT_EQ(listed_titles(), (std::vector<std::string>{"Shop 1", "Shop 2", "Shop 3"}));
  EXPECT_EQ(counter("/shops/me"), requests);
}

TEST_F(WorkspaceTest, AnAccountWithoutEmailOrNameKeepsItsIdAndNoMaskedEmail) {
  SafeUser bare;
  bare.id = std::string(kAccount);
  sign_in(bare);
  bootstrap_ok();
  EXPECT_EQ(sql("SELECT display_name, email_masked IS NULL FROM accounts"), "42|1\n");

  // A second bootstrap replaces a stored masked address with none.
  service_.reset();
  sign_in(merchant());
  bootstrap_ok();
  EXPECT_EQ(sql("SELECT display_name, email_masked FROM accounts"), "Merchant|m***@example.test\n");
  service_.reset();
  sign_in(bare);
  bootstrap_ok();
  EXPECT_EQ(sql("SELECT display_name, email_masked IS NULL FROM accounts"), "42|1\n");
}

TEST_F(WorkspaceTest, AListThatMayMissShopsRemovesNoLink) {
  sign_in();
  set_platform(numbered_shops(45));
  bootstrap_ok();
  ASSERT_EQ(sql("SELECT count(*) FROM account_shops"), "45\n");

  // The platform no longer lists s1 but lists s46; s2..s46 are 45 shops.
  const std::vector<PlatformShop> moved = numbered_shops(45, 2);
  struct Case {
    const char* name;
    std::vector<PlatformShop> shops;
    std::string total;
    std::uint16_t pages;
  };
  std::vector<PlatformShop> with_duplicate = moved;
  with_duplicate[44] = with_duplicate[0];  // s2 twice: 44 distinct shops for a total of 45
  const Case cases[] = {
      {"the page maximum stops before the reported total", moved, R"("count")", 1},
      {"the page maximum stops without a total", moved, "null", 2},
      {"a repeated shop leaves the list short of the total", with_duplicate, R"("count")", 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_platform(c.shops, c.total);
    bootstrap_ok(c.pages);
    EXPECT_EQ(sql("SELECT count(*) FROM account_shops WHERE shop_id = 's1'"), "1\n");
    EXPECT_EQ(sql("SELECT count(*) FROM sync_preferences WHERE shop_id = 's1'"), "1\n");
    EXPECT_EQ(sql("SELECT count(*) FROM shops WHERE id = 's1'"), "1\n");
  }

  set_platform(moved);
  bootstrap_ok();
  EXPECT_EQ(sql("SELECT count(*) FROM account_shops WHERE shop_id = 's1'"), "0\n");
  EXPECT_EQ(sql("SELECT count(*) FROM account_shops"), "45\n");
  EXPECT_EQ(sql("PRAGMA foreign_key_check"), "");
}

TEST_F(WorkspaceTest, ACompleteListUnlinksWhatThePlatformNoLongerLists) {
  sign_in();
  bootstrap_ok();
  // The merchant's choices on s2, and another account that also manages s3.
  sql("UPDATE sync_preferences SET interval_minutes = 60 WHERE shop_id = 's2'");
  sql("UPDATE account_shops SET access_json = '{\"role\":\"owner\"}', last_selected_at = '2026-01-01 00:00:00'"
      " WHERE shop_id = 's2'");
  sql("INSERT INTO accounts (id) VALUES ('7');"
      " INSERT INTO account_shops (account_id, shop_id) VALUES ('7', 's3')");

  set_platform({{"s2", "Shop 2"}}, "null");
  bootstrap_ok();
  EXPECT_EQ(linked_ids(), "s2\n");
  EXPECT_EQ(sql("SELECT account_id, shop_id FROM sync_preferences ORDER BY shop_id"), "42|s2\n")
      << "the unlinked shops' preferences went with their links";
  EXPECT_EQ(sql("SELECT id FROM shops ORDER BY id"), "s2\ns3\n") << "s3 is still linked to account 7";
  EXPECT_EQ(sql("SELECT interval_minutes FROM sync_preferences WHERE shop_id = 's2'"), "60\n");
  EXPECT_EQ(sql("SELECT access_json, last_selected_at FROM account_shops WHERE shop_id = 's2'"),
            "{\"role\":\"owner\"}|2026-01-01 00:00:00\n");
  EXPECT_EQ(sql("PRAGMA foreign_key_check"), "");
}

TEST_F(WorkspaceTest, AFailingShopRowLeavesNothingOfTheCall) {
  sign_in();
  bootstrap_ok();
  const std::string before = sql("SELECT id, name, title FROM shops ORDER BY id");

  // Shop names are unique in the database: the second shop's row fails after
  // the account row and the first shop were written.
  ASSERT_EQ(control(http::Method::Post, "/__test/shops",
                    R"({"shops":[{"id":"s1","name":"renamed","title":"New 1"},{"id":"s9","name":"renamed"}],)"
                    R"("tokens":[")" + std::string(kToken) + R"("]})")
                .status,
            200);
  service_.reset();
  sign_in(SafeUser{std::string(kAccount), "Someone Else", std::nullopt, std::nullopt, false, true, false});
  const auto result = bootstrap();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthErrorCode::LocalDataDatabase);
  EXPECT_EQ(sql("SELECT id, name, title FROM shops ORDER BY id"), before);
  EXPECT_EQ(sql("SELECT display_name FROM accounts"), "Merchant\n");
  EXPECT_EQ(linked_ids(), "s1,s2,s3\n");
  EXPECT_EQ(shared_.operation_slots.in_flight_count(kAccount), 0u);
}

TEST_F(WorkspaceTest, AQuiescedAccountIsBusyAndStaysQuiesced) {
  sign_in();
  auto quiesce = shared_.operation_slots.quiesce(kAccount);
  ASSERT_TRUE(quiesce);

  const auto busy = bootstrap();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), AuthErrorCode::LocalDataBusy);
  EXPECT_EQ(shared_.operation_slots.is_quiesced(kAccount), true) << "only the quiescer lifts its quiesce";
  EXPECT_FALSE(std::filesystem::exists(database_file()));

  const auto listed = sync::list_workspace_shops(service(), shared_, location_);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), SyncErrorCode::Cancelled);
  const auto selected = select("s1");
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error(), SyncErrorCode::Cancelled);

  quiesce->lift();
  bootstrap_ok();
}

TEST_F(WorkspaceTest, ARefusedStoredTokenIsRefreshedOnceAndTheLoadRepeated) {
  sign_in();
  script({.route = "/shops/me", .status = 401, .body = "{}"});
  script_refresh();
  bootstrap_ok();
  EXPECT_EQ(counter("refresh_token"), 1);
  EXPECT_EQ(counter("/shops/me"), 2);

  // Refused again after the refresh: the second refusal is final.
  script({.route = "/shops/me", .status = 401, .body = "{}"});
  script({.route = "/shops/me", .status = 401, .body = "{}"});
  script_refresh();
  const auto refused = bootstrap();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AuthErrorCode::NotAuthenticated);
  EXPECT_EQ(counter("refresh_token"), 2);
  EXPECT_EQ(counter("/shops/me"), 4);
}

TEST_F(WorkspaceTest, ATokenRefreshedJustBeforeIsNotRefreshedAgain) {
  sign_in(merchant(), 30);  // expires within a minute: refreshed before the load
  script_refresh();
  script({.route = "/shops/me", .status = 401, .body = "{}"});
  const auto result = bootstrap();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthErrorCode::NotAuthenticated);
  EXPECT_EQ(counter("refresh_token"), 1);
  EXPECT_EQ(counter("/shops/me"), 1);
}

TEST_F(WorkspaceTest, PlatformRefusalsBecomeSignInAnswers) {
  const std::string challenge = R"({"message":["google2fa.error_messages.unknown"]})";
  const struct {
    const char* name;
    bool email_verified;
    NextReply reply;
    AuthErrorCode code;
    bool two_factor_pending;
  } cases[] = {
      {"403 for a verified address", true, {.status = 403, .body = "{}"}, AuthErrorCode::Server, false},
      {"403 for an unverified address", false, {.status = 403, .body = "{}"},
       AuthErrorCode::VerificationRequired, false},
      {"the two-factor challenge", true, {.body = challenge}, AuthErrorCode::TwoFactorRequired, true},
      {"429", true, {.status = 429, .body = "{}"}, AuthErrorCode::RateLimited, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service_.reset();
    sign_in(merchant(c.email_verified));
    NextReply reply = c.reply;
    reply.route = "/shops/me";
    script(reply);
    const auto result = bootstrap();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.code);
    EXPECT_EQ(service().has_pending_two_factor(), c.two_factor_pending);
    EXPECT_FALSE(std::filesystem::exists(database_file())) << "nothing local before the shops are known";
  }
}

TEST_F(WorkspaceTest, TheProfileCheckRefreshesTheAnsweredUser) {
  sign_in(merchant(false));
  script({.route = "/security/2fa/check",
          .body = R"({"has_2fa":true,"user":{"id":42,"name":"Renamed","email_verified":true}})"});
  const auto result = bootstrap();
  ASSERT_TRUE(result) << auth_error_member_name(result.error());
  EXPECT_EQ(result->user.name, "Renamed");
  EXPECT_EQ(result->user.email, "merchant@example.test") << "kept from the stored profile";
  EXPECT_TRUE(result->user.email_verified);
  EXPECT_TRUE(result->user.two_factor_enabled);
  EXPECT_EQ(sql("SELECT display_name FROM accounts"), "Renamed\n");
}

TEST_F(WorkspaceTest, TheRefreshedProfileIsStoredWithTheSessionKeepingItsTokens) {
  sign_in(merchant(false));
  const auto before = service().access_token_for_account(kAccount, 0);
  ASSERT_TRUE(before);
  script({.route = "/security/2fa/check",
          .body = R"({"has_2fa":true,"user":{"id":42,"name":"Renamed","email_verified":true}})"});
  const auto result = bootstrap();
  ASSERT_TRUE(result) << auth_error_member_name(result.error());

  // What the next start loads from the credential store.
  const LoadedAccounts loaded = test_support::load_stored(test_support::stored_accounts_of(harness_, config_));
  const auto stored = loaded.sessions.find(std::string(kAccount));
  ASSERT_NE(stored, loaded.sessions.end());
  EXPECT_EQ(stored->second.user, result->user);
  EXPECT_EQ(stored->second.access_token.view(), kToken) << "the tokens stay";
  EXPECT_EQ(stored->second.refresh_token->view(), "rt-ws-42");

  // What this process holds: the same profile, and a generation that did
  // not move, so a token handed out before the bootstrap is still current.
  {
    auto lock = service().lock();
    ASSERT_TRUE(lock);
    const auto status = service().session_status(*lock, kAccount);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->user, result->user);
    EXPECT_EQ(service().generation(*lock, kAccount), before->generation);
  }
  EXPECT_EQ(counter("refresh_token"), 0);
}

TEST_F(WorkspaceTest, SignInPreconditions) {
  auto result = bootstrap();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthErrorCode::NotAuthenticated) << "nobody signed in";

  config_.configured = false;
  service_.reset();
  result = bootstrap();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthErrorCode::Configuration);
  EXPECT_EQ(counter("/shops/me"), 0);
}

TEST_F(WorkspaceTest, AskingForNoPagesStillLoadsOne) {
  sign_in();
  set_platform(numbered_shops(45));
  const auto result = bootstrap(0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->shops.shops.size(), 20u);
  EXPECT_EQ(result->shops.total, 45u);
  EXPECT_EQ(counter("/shops/me"), 1);
}

TEST_F(WorkspaceTest, NoStorageLocationIsAnUnavailableWorkspace) {
  sign_in();
  location_.folders.local_base.reset();
  const auto result = bootstrap();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AuthErrorCode::LocalDataLayout);
}

// ---- The local shop list and the selection ---------------------------------------------

TEST_F(WorkspaceTest, ListPutsUnselectedShopsByTitleFirstAndTheSelectedOneLast) {
  sign_in();
  set_platform({});
  bootstrap_ok();
  EXPECT_EQ(shop_list_json(), R"({"accountId":"42","selectedShopId":null,"shops":[]})");

  set_platform({{"b", "beta"}, {"a", "Alpha"}, {"g", "gamma"}});
  bootstrap_ok();
  EXPECT_EQ(listed_titles(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(parsed(shop_list_json()).find("selectedShopId")->is_null(), true);

  const auto remembered = select("b");
  ASSERT_TRUE(remembered);
  EXPECT_EQ(listed_titles(), (std::vector<std::string>{"Alpha", "gamma", "beta"}));
  EXPECT_EQ(parsed(shop_list_json()).find("selectedShopId")->as_string(), "b");

  ASSERT_TRUE(select("g"));
  EXPECT_EQ(listed_titles(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  EXPECT_EQ(sql("SELECT shop_id FROM account_shops WHERE last_selected_at IS NOT NULL"), "g\n")
      << "one selection per account";
}

TEST_F(WorkspaceTest, SelectionRefusalsLeaveThePreviousSelection) {
  sign_in();
  bootstrap_ok();
  const auto trimmed = select("  s2 ");
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(trimmed->account_id, "42");
  EXPECT_EQ(trimmed->shop_id, "s2");
  // A shop the database knows, but through another account only.
  sql("INSERT INTO accounts (id) VALUES ('7');"
      " INSERT INTO shops (id, name) VALUES ('s7', 'other');"
      " INSERT INTO account_shops (account_id, shop_id) VALUES ('7', 's7')");

  const struct {
    const char* name;
    std::string shop;
    std::string account;
    SyncErrorCode code;
  } cases[] = {
      {"a shop of another account", "s7", "42", SyncErrorCode::ShopNotAvailable},
      {"an unknown shop", "s99", "42", SyncErrorCode::ShopNotAvailable},
      {"an invalid shop id", "s/1", "42", SyncErrorCode::InvalidShopId},
      {"an empty shop id", "  ", "42", SyncErrorCode::InvalidShopId},
      {"another expected account", "s1", "7", SyncErrorCode::AuthenticationChanged},
      {"an unusable expected account", "s1", " ", SyncErrorCode::NotAuthenticated},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = select(c.shop, c.account);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), c.code);
    EXPECT_EQ(sql("SELECT shop_id FROM account_shops WHERE last_selected_at IS NOT NULL"), "s2\n");
  }
  EXPECT_EQ(shared_.operation_slots.in_flight_accounts(), 0u);
}

TEST_F(WorkspaceTest, AnotherExpectedAccountIsRefusedBeforeTheDatabaseIsOpened) {
  sign_in();
  const auto refused = select("s1", "7");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::AuthenticationChanged);
  EXPECT_FALSE(std::filesystem::exists(database_file()));
}

TEST_F(WorkspaceTest, LocalCommandsNeedASignedInAccountAndReadableSummaries) {
  auto listed = sync::list_workspace_shops(service(), shared_, location_);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), SyncErrorCode::NotAuthenticated);
  auto selected = select("s1");
  ASSERT_FALSE(selected);
  EXPECT_EQ(selected.error(), SyncErrorCode::NotAuthenticated);

  sign_in();
  service_.reset();
  bootstrap_ok();
  sql("UPDATE shops SET payload_json = '{}' WHERE id = 's2'");
  listed = sync::list_workspace_shops(service(), shared_, location_);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), SyncErrorCode::Database);
}

}  // namespace
}  // namespace qv::auth
