// One catalogued operation run in process against the fake platform, for an
// account signed in from stored sessions (a refresh goes to the fake's token
// route), with a real account database in a private folder, and test doubles
// for the local guards and the cache denials that record what they were
// asked and can refuse. Covers the repeats after 401 and 429, the request
// URL, the answer limits, the local order records, the cache denials after a
// refusal, the buyer identity guard and the two shapings of the staff list.

#include "api/operation_execution.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/fake_platform_control.h"
#include "support/json_reading.h"
#include "support/signed_in_account.h"
#include "storage/payload_keyring.h"
#include "session/registries.h"

namespace qv::api {
namespace {

using namespace std::chrono_literals;
using sync::SyncErrorCode;
using test::int_at;
using test::parsed;
using test::run_sql;
using test::text_at;

// The account, shop and order ids also stand as plain text further down, in tokens ("at-42"),
// guard lines ("staff 42 101 - read"), JSON answers and parameter maps. Changing one here means
// changing those literals with it.
constexpr std::string_view kAccount = "42";
constexpr std::string_view kShop = "101";
constexpr std::string_view kOrder = "555";

// A whole basket as the order reads get it: shop 101, order 555.
constexpr std::string_view kBasket =
    R"({"basket":{"id":555,"shop_id":"101","updated_at":"2026-12-02T08:00:00Z","currency":"USD",)"
    R"("buyer":{"id":9,"name":"Jane Buyer"},)"
    R"("payment":{"method":"card","amount":"12.50","currency":"USD","holder":"Jane Buyer"},)"
    R"("wallet_transaction":null,"gift_cards":[],"bills_count":0,"bills":[]}})";

// ------------------------------------------------------------ doubles

// The local guards of the operation families: each call is logged as one
// line, and the inbox, staff and review-source checks answer what the test
// sets (a generation, none, or a refusal).
class RecordingGuards final : public PreflightGuards {
 public:
  // Filled in call order and emptied by the fixture's reset(), so an empty list after a run shows
  // that not even the session check was reached.
  std::vector<std::string> calls;
  // Compared with the account named in require_active_session. An empty optional equals no
  // account, so clearing it makes that check refuse everyone.
  std::optional<std::string> active{kAccount};
  // Three answers are possible here and in the two fields below: a generation, success without a
  // generation (the default), or an error. The default is an expected that holds an empty
  // optional, which is not a refusal.
  std::expected<std::optional<std::int64_t>, SyncErrorCode> inbox = std::optional<std::int64_t>();
  std::expected<std::optional<std::int64_t>, SyncErrorCode> staff = std::optional<std::int64_t>();
  std::expected<std::optional<std::int64_t>, SyncErrorCode> sources = std::optional<std::int64_t>();

  std::expected<std::optional<std::string>, auth::AuthErrorCode> active_account_id() override { return active; }
  std::expected<std::string, SyncErrorCode> require_active_session(std::string_view account_id) override {
    // Logged before the comparison, so a refused check leaves its line in the log too.
    calls.push_back("session");
    if (active != account_id) return std::unexpected(SyncErrorCode::AuthenticationChanged);
    return std::string(account_id);
  }
  std::expected<std::unique_ptr<LocalReviewRecords>, SyncErrorCode> open_review_records(std::string_view,
                                                                                        std::string_view) override {
    return refuse("reviews");
  }
  std::expected<BlogArticleDocument, SyncErrorCode> read_blog_document(std::string_view, std::string_view,
                                                                       std::optional<std::string_view>) override {
    return refuse("blog");
  }
  std::expected<void, SyncErrorCode> require_ready_blog_document(std::string_view, std::string_view,
                                                                 std::optional<std::string_view>) override {
    return refuse("blog-ready");
  }
  std::expected<BlogTagsDocument, SyncErrorCode> read_blog_tags(std::string_view, std::string_view,
                                                                std::string_view) override {
    return refuse("tags");
  }
  std::expected<std::optional<std::int64_t>, SyncErrorCode> authorize_customer_inbox(std::string_view account_id,
                                                                                      const InboxTarget& target,
                                                                                      bool cached_read) override {
    // The contact or comment id in the target is left out of the line; only the account, the shop
    // and whether the read is for the cache are recorded.
    calls.push_back("inbox " + std::string(account_id) + " " + target.shop_id + (cached_read ? " cached" : ""));
    return inbox;
  }
  std::expected<CustomerProfileDocument, SyncErrorCode> read_customer_profile(
      std::string_view, std::string_view, std::optional<std::string_view>) override {
    return refuse("profile");
  }
  std::expected<StaffAuthorization, SyncErrorCode> authorize_staff_action(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> cache_revision,
      std::optional<std::string_view>, StaffAction action) override {
    // A missing cache revision is written as "-", so the refresher's read of shop 101 logs "staff
    // 42 101 - read", while an invite with revision 3 has "3" in that place.
    calls.push_back("staff " + std::string(account_id) + " " + std::string(shop_id) + " " +
                    std::string(cache_revision.value_or("-")) + " " + std::string(staff_action_name(action)));
    // The error has to be wrapped again because this guard returns a StaffAuthorization and not
    // the bare generation. authorize_customer_inbox can hand its field back as it is.
    if (!staff) return std::unexpected(staff.error());
    return StaffAuthorization{*staff, nullptr};
  }
  std::expected<ReviewSourceAuthorization, SyncErrorCode> authorize_review_source_action(
      std::string_view account_id, std::string_view shop_id, ReviewSourceAction action,
      std::optional<std::string_view>, std::optional<std::string_view>) override {
    calls.push_back("sources " + std::string(account_id) + " " + std::string(shop_id) + " " +
                    std::string(review_source_action_name(action)));
    if (!sources) return std::unexpected(sources.error());
    // The source name is the same for any source id. What a test can vary is the generation or the
    // refusal, through `sources`.
    return ReviewSourceAuthorization{"google", *sources, nullptr};
  }

 private:
  // The families these tests do not run: a call is logged and refused.
  std::unexpected<SyncErrorCode> refuse(std::string_view guard) {
    // Returning std::unexpected itself, and not some std::expected, lets this one helper serve
    // guards with different result types: it converts to any of them that has SyncErrorCode as its
    // error.
    calls.push_back(std::string(guard));
    return std::unexpected(SyncErrorCode::Internal);
  }
};

std::string generation_text(std::optional<std::int64_t> generation) {
  // Keeps "no generation" apart from generation 0, which would print as "0".
  return generation ? std::to_string(*generation) : "-";
}

// Every denial as one line: family, generation ("-" for none), account, shop.
class RecordingDenials final : public CacheDenials {
 public:
  std::vector<std::string> calls;

  void mark_customer_inbox_forbidden(std::optional<std::int64_t> generation, std::string_view account_id,
                                     std::string_view shop_id, InboxKind kind) override {
    // The text names the inbox kind first, so a contacts denial after generation 7 reads "contacts
    // 7 42 101". Any kind other than Comments is written as contacts.
    calls.push_back(std::string(kind == InboxKind::Comments ? "comments " : "contacts ") +
                    generation_text(generation) + " " + std::string(account_id) + " " + std::string(shop_id));
  }
  void deny_staff_management_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                   std::string_view shop_id) override {
    calls.push_back("staff " + generation_text(generation) + " " + std::string(account_id) + " " +
                    std::string(shop_id));
  }
  void deny_review_sources_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                 std::string_view shop_id) override {
    calls.push_back("sources " + generation_text(generation) + " " + std::string(account_id) + " " +
                    std::string(shop_id));
  }
};

// ------------------------------------------------------------ requests and answers

// A scripted answer of the fake's catalogued-call route (or token route).
struct Reply {
  // The members have defaults so that cases can write {200, body} and leave out the rest; a fourth
  // member is given just where the size of the answer is what is tested.
  int status = 200;
  std::string body = R"({"success":true})";
  std::vector<std::pair<std::string, std::string>> headers = {};
  // The size in bytes that the fake is told to bring the answer up to. Left empty, no "pad_to"
  // member is put into the script.
  std::optional<std::uint64_t> pad_to = std::nullopt;
};

Reply status(int code, std::string body = R"({"error":true,"message":"Refused."})") { return {code, std::move(body)}; }
// The wait is passed as the text of the Retry-After header, in seconds: rate_limited("2") is what
// leads to a recorded wait of 2000ms in the repeat tests.
Reply rate_limited(std::string_view retry_after) {
  return {429, R"({"message":"Too many requests."})", {{"Retry-After", std::string(retry_after)}}};
}

// The body must be the text of a JSON object, since it is read with as_object(). Without an
// expected account the member stays unset, which matters for cache denials: a refused staff read
// that names no account clears nothing.
sync::ApiRequest api(std::string operation, sync::TextMap params, std::string_view body = "{}",
                     sync::TextMap query = {}, std::optional<std::string_view> expected_account = std::nullopt) {
  sync::ApiRequest request;
  request.operation = std::move(operation);
  if (expected_account) request.expected_account_id = std::string(*expected_account);
  request.params = std::move(params);
  request.body = parsed(body).as_object();
  request.query = std::move(query);
  return request;
}

// The request as the page sends it for the operations that name their account.
sync::ApiRequest for_account(sync::ApiRequest request) {
  request.expected_account_id = std::string(kAccount);
  return request;
}

sync::ApiRequest another_account(sync::ApiRequest request) {
  // reset() signs in account 42 alone, so this request expects an account that is not the one it
  // would run as.
  request.expected_account_id = "77";
  return request;
}

const sync::TextMap kShopParams{{"shop_id", std::string(kShop)}};
const sync::TextMap kStaffPage{{"limit", "100"}, {"offset", "0"}, {"sortBy", "id"}, {"sortDesc", "false"}};

// Stands for the plain read: it is repeated after a refreshed session and it waits out a short
// rate limit.
sync::ApiRequest role_list() { return api("shop.role.list", kShopParams); }
// Stands for the plain write: repeated after a refreshed session, body included, but sent just
// once when the answer is a rate limit.
sync::ApiRequest role_add() { return api("shop.role.add", kShopParams, R"({"name":"Packers","override":{}})"); }
sync::ApiRequest staff_invite() {
  // The cache revision is required for this operation; the same request without it is refused as
  // InvalidRequest before any guard is asked.
  return for_account(api("staff.management.invite", {{"shop_id", "101"}, {"cache_revision", "3"}},
                         R"({"email":"ada@example.test","level":"VIEWER"})"));
}
sync::ApiRequest source_import() {
  return for_account(
      api("reviews.sources.import", {{"shop_id", "101"}, {"source_id", "8"}, {"cache_revision", "2"}}));
}
sync::ApiRequest contact_reply() {
  return for_account(
      api("customers.contact.reply", {{"shop_id", "101"}, {"contact_id", "6"}}, R"({"message":"Thanks"})"));
}
// The shop can be chosen so that a test can pass "0", an id the refresher's path turns down. No
// account is named here; wrap the request in for_account where that counts.
sync::ApiRequest staff_list(std::string shop = std::string(kShop)) {
  return api("shop.staff.list", {{"shop_id", std::move(shop)}}, "{}", kStaffPage);
}
// The defaults name the basket that kBasket answers with. A test passes its own parameters to
// leave the basket out.
sync::ApiRequest order_read(std::string operation, sync::TextMap params = {{"shop_id", "101"}, {"basket_id", "555"}}) {
  return api(std::move(operation), std::move(params));
}

using Outcome = std::expected<ApiResultEnvelope, ApiFailure>;

// "ok", or the failure's code text.
std::string code_of(const Outcome& outcome) {
  // Turns success and failure into one comparable text, so a table can hold "ok" or an error code
  // in a single column and a mismatch prints readably.
  return outcome ? "ok" : std::string(api_error_code_text(outcome.error().code));
}
std::string code_of(const std::expected<json::Value, ApiErrorCode>& outcome) {
  return outcome ? "ok" : std::string(api_error_code_text(outcome.error()));
}
std::string text(ApiErrorCode code) { return std::string(api_error_code_text(code)); }

// ------------------------------------------------------------ fixture

class OperationExecutionTest : public test::FakePlatformTest, protected test::SignedInAccount {
 protected:
  OperationExecutionTest() : SignedInAccount("execution-test-namespace") {}

  void SetUp() override {
    // The base comes first because the lines below use server_, which belongs to it.
    FakePlatformTest::SetUp();
    // A skip or a fatal failure in the base's SetUp returns from that function only, so this one
    // has to look and stop by itself before it touches the server.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_FALSE(data_.path().empty());
    // The origin and certificate file must be in place before reset() signs the account in,
    // because the sign-in service sends its token requests there.
    use_origin(server_->origin(), server_->ca_file());
    keyring_ = test::memory_payload_keyring(config_.runtime_namespace, key_state_);
    ASSERT_TRUE(keyring_);
    // Last, since it talks to the running fake and reads the scope text from the finished
    // configuration. Tests therefore start signed in, and table tests call it again for each case.
    reset();
  }

  // Runs before the fixture's members are destroyed, so the sign-in service goes away while
  // everything it was started with still exists.
  void TearDown() override { auth_.reset(); }

  // A fresh start: the fake forgets its scripts, calls and counters, the
  // doubles their logs, and account 42 is signed in again with `scope`.
  void reset(std::optional<std::string> scope = std::nullopt) {
    // The account database is not part of a reset: rows written by one case are still there in the
    // next, and tests that mind this delete them. shared_ also lives on, so locks and quiesce
    // tokens have to be given back by the test that took them.
    control(http::Method::Post, "/__test/reset");
    // The whole object is replaced, which puts the active account and the three guard answers back
    // to their defaults as well as emptying the log. A test that sets a guard answer must do so
    // after reset().
    guards_ = RecordingGuards{};
    denials_.calls.clear();
    sleeps_.clear();
    // Without this, a hook set for one run, such as switching the account, would fire in the waits
    // of a later one.
    on_sleep_ = nullptr;
    sign_in(scope.value_or(config_.requested_scope_text));
  }

  // Stores the session of account 42 (tokens "at-42" and "rt-42", never
  // expiring) as an earlier run left it, and starts a sign-in service over
  // it whose token requests go to the fake.
  void sign_in(const std::string& scope) {
    // This overload hides the base's sign_in, so the base has to be named. Its first argument
    // lists the accounts with a stored session and its second picks the active one; here both are
    // 42.
    SignedInAccount::sign_in({std::string(kAccount)}, std::string(kAccount),
                             {.refresh_token = true, .scope = scope});
  }

  // ---- the fake platform

  void script(std::string_view route, const Reply& reply) {
    // Headers travel as an array of [name, value] pairs, which keeps their order and would allow a
    // name to appear twice, as a JSON object would not.
    json::Array headers;
    for (const auto& [name, value] : reply.headers) headers.emplace_back(json::Array{name, value});
    json::Object script{{"route", std::string(route)},
                        {"status", reply.status},
                        {"body", reply.body},
                        {"headers", std::move(headers)}};
    if (reply.pad_to) script.set("pad_to", *reply.pad_to);
    control(http::Method::Post, "/__test/next-reply", json::write_canonical(json::Value(std::move(script))));
  }
  void replies(const std::vector<Reply>& answers) {
    // Posted one at a time, so the order of the list is the order in which the fake answers the
    // calls.
    for (const Reply& answer : answers) script("/api/call", answer);
  }
  // The token route's answer to the next refresh.
  void refresh_answers(bool granted) {
    // The granted answer carries "at-new", the token the repeat checks look for in the
    // Authorization header. The refused one is a 400 with invalid_grant, the standard OAuth error
    // for a refresh token that is no longer accepted.
    script("/oauth/token", granted ? Reply{200, R"({"access_token":"at-new","token_type":"Bearer",)"
                                                R"("expires_in":3600,"refresh_token":"rt-new"})"}
                                   : Reply{400, R"({"error":"invalid_grant"})"});
  }

  // Every catalogued call the fake received, in order.
  json::Array calls() {
    const json::Value answer = control(http::Method::Get, "/__test/calls");
    const json::Value* requests = answer.find("requests");
    // An answer without a "requests" array reads as no calls at all. Tests that expect some calls
    // then fail on the count and do not read a missing member.
    return requests != nullptr && requests->is_array() ? requests->as_array() : json::Array{};
  }
  int counter(std::string_view name) {
    const json::Value counters = control(http::Method::Get, "/__test/counters");
    const json::Value* value = counters.find(name);
    // A counter the fake does not list counts as 0, so a case can expect 0 refreshes without the
    // token route having been used.
    return value != nullptr ? std::stoi(std::string(value->number_text())) : 0;
  }

  // ---- the account database

  // The account's database, made on first use from the migrated template
  // with the account and the shop known (not yet linked).
  storage::Database& db() {
    if (!store_) {
      // store_ is set before the two inserts because they call db() again: the inner call finds
      // the store, skips this block and returns the database. Filling in rows before the
      // assignment would recurse without end.
      store_ = place_account_database(kAccount);
      // A function that returns a reference cannot use ASSERT, and there is no database to hand
      // back, so the run ends here.
      if (!store_) std::abort();
      run_sql(db(), "INSERT INTO accounts (id) VALUES (?1)", kAccount);
      run_sql(db(), "INSERT INTO shops (id) VALUES (?1)", kShop);
    }
    return store_->database();
  }
  void link_shop() {
    // Ignoring a row that is already there lets the helpers below link the shop themselves,
    // whatever the test has linked before.
    run_sql(db(), "INSERT OR IGNORE INTO account_shops (account_id, shop_id) VALUES (?1, ?2)", kAccount, kShop);
  }
  // The shop's preferences as the workspace writes them, with the buyer
  // identity mirror on or off.
  void set_buyer_mirror(bool enabled) {
    // The link and the preferences are two separate conditions for a buyer read: with neither, the
    // answer is Forbidden; with the link alone it is InternalError; with both, the last column
    // decides.
    link_shop();
    run_sql(db(),
            "INSERT INTO sync_preferences (account_id, shop_id, interval_minutes, sync_on_launch,"
            " sync_on_reconnect, sensitive_mirror_enabled) VALUES (?1, ?2, 30, 1, 1, ?3)",
            kAccount, kShop, enabled);
  }
  void mirror_order() {
    // The shop is linked and order 555 is put among the mirrored orders, so that the state change
    // test has a known local order to attach its note to.
    link_shop();
    run_sql(db(),
            "INSERT INTO order_projections_v2 (account_id, shop_id, id, remote_updated_at)"
            " VALUES (?1, ?2, ?3, '2026-12-01T10:00:00.000Z')",
            kAccount, kShop, kOrder);
  }

  // ---- running

  OperationServices services() {
    // Put together anew for each run, because reset() starts another sign-in service and auth_ has
    // to be read after that. The guards, denials and shared state are the fixture's own, which is
    // how a test sees what a run did to them.
    OperationServices s{*auth_, shared_, *keyring_, location_, guards_, denials_, {server_->origin()}};
#ifdef QV_TEST_BUILD
    // The client has to accept the certificate of the local fake, and this setting is used just in
    // builds that define QV_TEST_BUILD.
    s.client.ca_file = server_->ca_file();
#endif
    // Takes the place of a real wait: the length is noted and the call returns at once, so a case
    // with a 2000ms wait costs no time. The hook runs after the note, between the rate-limited
    // answer and the next request.
    s.sleep = [this](std::chrono::milliseconds wait) {
      sleeps_.push_back(wait);
      if (on_sleep_) on_sleep_();
    };
    return s;
  }

  Outcome run(sync::ApiRequest request, bool cached_read = false) {
    // A named local, so the services outlive the whole execution.
    auto s = services();
    return execute_with_cache_effects(s, std::move(request), cached_read);
  }
  // The way in for the cache refresher: it yields the bare value or an error code, without the
  // envelope's endpoint and method and without a failure detail.
  std::expected<json::Value, ApiErrorCode> run_for_cache(sync::ApiRequest request) {
    auto s = services();
    return execute_api_for_cache(s, std::move(request));
  }

  // Made with the fixture, so it exists when SetUp builds the keyring on it, and declared before
  // keyring_, so it is destroyed after it.
  std::shared_ptr<test::MemoryCredentialState> key_state_ = std::make_shared<test::MemoryCredentialState>();
  std::unique_ptr<storage::PayloadKeyring> keyring_;
  // The same slots and scope locks that a run uses. A test can therefore hold a shop's lock or
  // quiesce an account from outside and watch the run meet it.
  sync::SyncShared shared_;
  RecordingGuards guards_;
  RecordingDenials denials_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::function<void()> on_sleep_;  // runs inside each rate-limit wait
  // Empty until the first db() call. Clearing it closes the account's store, and the next db()
  // call then makes one again.
  std::optional<storage::AccountStore> store_;
};

// ------------------------------------------------------------ repeats

struct RepeatCase {
  std::string label;
  sync::ApiRequest request;
  std::vector<Reply> replies;
  std::optional<bool> refresh_granted;  // none: no token answer scripted
  std::string code;
  bool detail;  // the failure carries the platform's detail
  // Counts catalogued calls alone; token requests are counted in `refreshes`. A request that is
  // refused, refreshed and repeated gives sent 2 and refreshes 1.
  std::size_t sent;
  int refreshes;
  // The exact waits in order. An empty list says that the run never waited, even if it was rate
  // limited.
  std::vector<std::chrono::milliseconds> sleeps;
};

class OperationRepeatTest : public OperationExecutionTest {
 protected:
  void check(const std::vector<RepeatCase>& cases) {
    for (const RepeatCase& c : cases) {
      SCOPED_TRACE(c.label);
      reset();
      // The scripts follow reset(), which would wipe them. The token answer is scripted just for
      // cases that expect a refresh.
      replies(c.replies);
      if (c.refresh_granted) refresh_answers(*c.refresh_granted);
      const Outcome outcome = run(c.request);
      EXPECT_EQ(code_of(outcome), c.code);
      if (!outcome) {
        // Compared for failures alone, so the `detail` value of a case that ends in "ok" has no
        // effect.
        EXPECT_EQ(outcome.error().detail.has_value(), c.detail);
      }
      const json::Array sent = calls();
      // An assertion, because the lines below index into the list. A wrong count leaves check() at
      // once, so the remaining cases of that table do not run.
      ASSERT_EQ(sent.size(), c.sent);
      EXPECT_EQ(counter("refresh_token"), c.refreshes);
      EXPECT_EQ(sleeps_, c.sleeps);
      if (!sent.empty()) {
        // The first request goes out with the stored token even where the fake then calls it
        // expired: the refresh follows the 401 and does not come before it.
        EXPECT_EQ(text_at(sent[0], {"authorization"}), "Bearer at-42");
      }
      for (std::size_t i = 1; i < sent.size(); ++i) {
        // Each repeat is the same request; after a refresh it carries the new token.
        EXPECT_EQ(text_at(sent[i], {"method"}), text_at(sent[0], {"method"}));
        EXPECT_EQ(text_at(sent[i], {"path"}), text_at(sent[0], {"path"}));
        EXPECT_EQ(text_at(sent[i], {"json"}), text_at(sent[0], {"json"}));
        // This holds because the cases with a refresh get their 401 as the first answer. With a
        // wait before it (429, 401, 200) the second request would still carry "at-42", so such a
        // case needs its own check.
        EXPECT_EQ(text_at(sent[i], {"authorization"}), c.refreshes > 0 ? "Bearer at-new" : "Bearer at-42");
      }
    }
  }
};

TEST_F(OperationRepeatTest, AnExpiredSessionIsRefreshedAndTheRequestRepeatedOnce) {
  // The message is what the platform's detail comes from. The detail is expected where a 401 is
  // the final answer after a refresh, and not where the write is refused at once or the refresh
  // itself fails.
  const Reply expired = status(401, R"({"error":true,"message":"Unauthenticated."})");
  const std::string unauthorized = text(ApiErrorCode::Unauthorized);
  check({
      // These writes must not reach the platform twice: the refusal is final.
      {"staff invite", staff_invite(), {expired}, std::nullopt, unauthorized, false, 1, 0, {}},
      {"review source import", source_import(), {expired}, std::nullopt, unauthorized, false, 1, 0, {}},
      {"a second 401 is the answer", role_list(), {expired, expired}, true, unauthorized, true, 2, 1, {}},
      {"the refresh is refused", role_list(), {expired}, false, unauthorized, false, 1, 1, {}},
      {"a POST is repeated with its body", role_add(),
       {expired, {200, R"({"role":{"id":3,"name":"Packers","override":{}}})"}}, true, "ok", false, 2, 1, {}},
      {"the repeat of a read waits out no rate limit", role_list(), {expired, rate_limited("1")}, true,
       text(ApiErrorCode::RateLimited), true, 2, 1, {}},
  });
}

// The bound is two waits: three answers of 429 give three requests and two pauses of 1000ms, and
// the third 429 is returned. The cases show 2 seconds being waited and 30 seconds not, and leave
// open where between them the line runs.
TEST_F(OperationRepeatTest, OnlyReadsWaitOutShortRateLimits) {
  const std::string limited = text(ApiErrorCode::RateLimited);
  check({
      {"a read waits as told", role_list(), {rate_limited("2"), {200, R"({"roles":[]})"}}, std::nullopt, "ok",
       false, 2, 0, {2000ms}},
      {"a read waits twice at most", role_list(), {rate_limited("1"), rate_limited("1"), rate_limited("1")},
       std::nullopt, limited, true, 3, 0, {1000ms, 1000ms}},
      {"a read does not wait long", role_list(), {rate_limited("30")}, std::nullopt, limited, true, 1, 0, {}},
      {"a write is sent once", role_add(), {rate_limited("1")}, std::nullopt, limited, true, 1, 0, {}},
  });
}

// ------------------------------------------------------------ request and answer

TEST_F(OperationExecutionTest, EndpointCarriesTheQueryFormEncodedInKeyOrder) {
  struct Case {
    sync::TextMap query;
    std::string query_text;  // as sent, without the "?"
  };
  // Keys come out sorted, so "limit" precedes "search" although it is written second. A space
  // becomes "+", "&", "=" and "/" are escaped, and "é" turns into its two UTF-8 bytes, %C3%A9. An
  // empty query leaves no trailing "?".
  const Case cases[] = {
      {{}, ""},
      {{{"search", "x y"}, {"limit", "2"}}, "limit=2&search=x+y"},
      {{{"sortBy", "id"}, {"search", "a&b=c/é"}}, "search=a%26b%3Dc%2F%C3%A9&sortBy=id"},
  };
  for (const Case& c : cases) {
    reset();
    // The extra "secret" member checks the shaping on the way: the result expected below is the
    // bare list with id and name, without the "roles" wrapper and without the secret.
    replies({{200, R"({"roles":[{"id":3,"name":"Packers","secret":"x"}]})"}});
    sync::ApiRequest request = role_list();
    request.query = c.query;
    const Outcome outcome = run(std::move(request));
    ASSERT_TRUE(outcome) << c.query_text << ": " << code_of(outcome);
    const std::string path = server_->url("/shops/101/roles");
    EXPECT_EQ(outcome->endpoint, c.query_text.empty() ? path : path + "?" + c.query_text);
    EXPECT_EQ(outcome->method, "GET");
    EXPECT_EQ(outcome->operation, "shop.role.list");
    EXPECT_EQ(json::write_canonical(result_value(outcome->result)), R"([{"id":3,"name":"Packers"}])");
    const json::Array sent = calls();
    ASSERT_EQ(sent.size(), 1u);
    // The endpoint in the result is what the run reports; this compares it with the query the fake
    // really received.
    EXPECT_EQ(text_at(sent[0], {"query"}), c.query_text);
  }
}

TEST_F(OperationExecutionTest, AnswerSizeLimitFollowsTheOperation) {
  // The larger limit belongs to the profile save. The role list is held to kMaxAnswerBytes, so the
  // two pairs below show that the limit depends on the operation.
  constexpr std::uint64_t kProfileLimit = 25'231'360;
  const sync::ApiRequest profile = for_account(
      api("shop.profile.save", {{"shop_id", "101"}, {"type", "about-us"}}, R"({"body":"<p>About us</p>"})"));
  const std::string saved = R"({"profile":{"id":4,"shop_id":101,"type":"about-us","body":"<p>About us</p>"}})";
  struct Case {
    sync::ApiRequest request;
    std::string answer;
    std::uint64_t size;
    std::string code;
  };
  // Each limit is tried at its exact value and one byte above, so an answer of exactly the limit
  // must pass and the next size must be refused.
  const Case cases[] = {
      {profile, saved, kProfileLimit, "ok"},
      {profile, saved, kProfileLimit + 1, text(ApiErrorCode::InvalidResponse)},
      {role_list(), R"({"roles":[]})", kMaxAnswerBytes, "ok"},
      {role_list(), R"({"roles":[]})", kMaxAnswerBytes + 1, text(ApiErrorCode::InvalidResponse)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.operation + " answering " + std::to_string(c.size) + " bytes");
    reset();
    replies({{200, c.answer, {}, c.size}});
    const Outcome outcome = run(c.request);
    EXPECT_EQ(code_of(outcome), c.code);
    if (outcome && c.request.operation == "shop.profile.save") {
      EXPECT_EQ(text_at(result_value(outcome->result), {"type"}), "about-us");
    }
    // An answer that is too long is final: the request is not sent again to fetch it.
    EXPECT_EQ(calls().size(), 1u);
  }
}

// The settings-asset answers are read strictly where they arrive: a repeated
// member anywhere makes the whole answer unreadable before it is checked,
// sealed or shown. Other answers keep the later value.
TEST_F(OperationExecutionTest, SettingsAssetAnswersThatRepeatAKeyAreUnreadable) {
  const sync::ApiRequest page = for_account(api("shop.verification.page", kShopParams, "{}",
                                                {{"limit", "20"}, {"offset", "0"}, {"search", ""},
                                                 {"sortBy", "id"}, {"sortDesc", "false"}}));
  const sync::ApiRequest fonts = for_account(api("shop.font.catalogue", kShopParams));
  // Left without its closing brace, so that a case can either close the item or first add a second
  // "file" member to it.
  const std::string item = R"({"id":5,"shop_id":"101","file":"a.txt")";
  const std::string quota = R"("quota":{"limit":10,"used":0,"remaining":10,"can_add":true,"max_file_size":1})";
  struct Case {
    sync::ApiRequest request;
    std::string answer;
    std::string code;
  };
  // The repeats sit at three depths: at the top of the answer, inside a list item and inside the
  // quota object. The role list at the end repeats "roles" and still passes, which shows that the
  // strict reading is limited to certain operations.
  const Case cases[] = {
      {page, R"({"verifications":[)" + item + R"(}],"total":1})", "ok"},
      {page, R"({"verifications":[)" + item + R"(}],"total":1,"total":1})", text(ApiErrorCode::InvalidResponse)},
      {page, R"({"verifications":[)" + item + R"(,"file":"b.txt"}],"total":1})", text(ApiErrorCode::InvalidResponse)},
      {fonts, R"({"success":true,"fonts":[],)" + quota + "}", "ok"},
      {fonts, R"({"success":true,"success":true,"fonts":[],)" + quota + "}", text(ApiErrorCode::InvalidResponse)},
      {fonts, R"({"success":true,"fonts":[],"quota":{"limit":10,"limit":10,"used":0,"remaining":10,)"
              R"("can_add":true,"max_file_size":1}})",
       text(ApiErrorCode::InvalidResponse)},
      {role_list(), R"({"roles":[],"roles":[]})", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.operation + " answering " + c.answer);
    reset();
    replies({{200, c.answer}});
    EXPECT_EQ(code_of(run(c.request)), c.code);
    EXPECT_EQ(calls().size(), 1u);
  }
}

TEST_F(OperationExecutionTest, OrderReadsNeedTheirBasketBeforeAnythingIsSent) {
  // The basket is part of the path of every order read, so a read without
  // one cannot be built, let alone sent.
  link_shop();
  struct Case {
    sync::TextMap params;
    std::string code;
    std::size_t sent;
  };
  const Case cases[] = {
      {{{"shop_id", "101"}, {"basket_id", "555"}}, "ok", 1},
      {{{"shop_id", "101"}}, text(ApiErrorCode::InvalidRequest), 0},
  };
  // The shop was linked once before the loop; that is enough, because reset() leaves the database
  // alone.
  for (const Case& c : cases) {
    reset();
    replies({{200, std::string(kBasket)}});
    const Outcome outcome = run(order_read("order.settlement.read", c.params));
    EXPECT_EQ(code_of(outcome), c.code);
    EXPECT_EQ(calls().size(), c.sent);
  }
  // Checked after both cases together: the read that was sent leaves one snapshot of order 555,
  // and the refused one adds none.
  EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM order_detail_snapshots WHERE order_id = ?1", kOrder), 1);
}

TEST_F(OperationExecutionTest, AFailedLocalOrderNoteStillAnswersTheChange) {
  mirror_order();
  struct Case {
    std::string label;
    std::string basket;
    std::string answered_state;
    // While set, the account's operation slots are quiesced during the run, so the local note
    // cannot be made, though the platform has already accepted the change.
    bool quiesced;
    std::optional<std::string> overlay;  // the overlay's delivery state afterwards
  };
  // The request asks for "SentOrder" in all three cases. In the second the platform answers
  // "Lost", which must reach the caller unchanged even though no overlay row is written for it.
  const Case cases[] = {
      {"recorded", "555", "SentOrder", false, "SentOrder"},
      {"a state the overlay refuses", "555", "Lost", false, std::nullopt},
      {"the account is being switched", "555", "SentOrder", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    // A reset keeps the database, so without this the row from the first case would be counted in
    // the two that expect none.
    run_sql(db(), "DELETE FROM order_local_writes");
    replies({{200, R"({"delivery_state":")" + c.answered_state + R"(","changed":true,"updated":true})"}});
    std::optional<sync::OperationSlots::QuiesceToken> quiesce;
    if (c.quiesced) quiesce.emplace(*shared_.operation_slots.quiesce(kAccount));
    const Outcome outcome =
        run(api("order.state.set", {{"shop_id", "101"}, {"basket_id", c.basket}}, R"({"state":"SentOrder"})"));
    // Given back before the checks, so that the account is no longer held when the result is
    // examined and the next case begins.
    quiesce.reset();
    ASSERT_TRUE(outcome) << code_of(outcome);
    EXPECT_EQ(outcome->method, "POST");
    EXPECT_EQ(text_at(result_value(outcome->result), {"delivery_state"}), c.answered_state);
    EXPECT_EQ(calls().size(), 1u);
    // One row or none: the failed note must leave nothing half written, while the result above is
    // a success in each case.
    EXPECT_EQ(int_at(db(), "SELECT COUNT(*) FROM order_local_writes"), c.overlay ? 1 : 0);
    if (c.overlay) {
      EXPECT_EQ(text_at(db(), "SELECT delivery_state FROM order_local_writes WHERE order_id = ?1", c.basket),
                c.overlay);
    }
  }
}

// ------------------------------------------------------------ cache effects

TEST_F(OperationExecutionTest, RefusalsDenyTheFamilyCacheTheGuardSaw) {
  struct Case {
    std::string label;
    sync::ApiRequest request;
    bool cached_read;
    std::function<void(RecordingGuards&)> guard;
    std::optional<std::string> scope_removed;
    std::vector<Reply> replies;
    std::string code;
    std::vector<std::string> denials;
  };
  // Sets all three families to the same generation, so a case need not say which guard its
  // operation will ask.
  const auto observed = [](std::int64_t generation) {
    return [generation](RecordingGuards& g) {
      g.inbox = g.staff = g.sources = std::optional<std::int64_t>(generation);
    };
  };
  const std::string forbidden = text(ApiErrorCode::Forbidden);
  const sync::ApiRequest source_read =
      for_account(api("reviews.sources.read", {{"shop_id", "101"}, {"source_id", "8"}}));
  // Where the scope is missing, the line reads "staff - 42 101" although the guard was set to 7:
  // the scope check comes first, the guard is never asked, and so no generation is known.
  const std::vector<Case> cases = {
      {"inbox refused after generation 7", contact_reply(), false, observed(7), {}, {status(403)}, forbidden,
       {"contacts 7 42 101"}},
      {"staff refused after generation 7", staff_invite(), false, observed(7), {}, {status(403)}, forbidden,
       {"staff 7 42 101"}},
      {"review sources refused after generation 5", source_read, false, observed(5), {}, {status(403)}, forbidden,
       {"sources 5 42 101"}},
      {"refused with no generation observed", contact_reply(), false, {}, {}, {status(403)}, forbidden, {}},
      {"the guard itself refused", contact_reply(), false,
       [](RecordingGuards& g) { g.inbox = std::unexpected(SyncErrorCode::Forbidden); }, {}, {}, forbidden, {}},
      {"inbox scope not granted", contact_reply(), false, {}, "backoffice:support-tickets", {},
       text(ApiErrorCode::ScopeNotGranted), {"contacts - 42 101"}},
      {"staff scope not granted", staff_invite(), false, observed(7), "backoffice:staff:write", {},
       text(ApiErrorCode::ScopeNotGranted), {"staff - 42 101"}},
      // The scope check runs before the account check: a page that names
      // another account must not clear that account's cache.
      {"scope not granted while another account is expected", another_account(staff_invite()), false, observed(7),
       "backoffice:staff:write", {}, text(ApiErrorCode::ScopeNotGranted), {}},
      {"not found", staff_invite(), false, observed(7), {}, {status(404)}, text(ApiErrorCode::NotFound), {}},
      {"rejected", contact_reply(), false, observed(7), {}, {status(422)}, text(ApiErrorCode::Rejected), {}},
      {"success", staff_invite(), false, observed(7), {},
       {{200, R"({"success":true,"invite":{"id":9,"shop_id":101}})"}}, "ok", {}},
      {"staff refresher naming its account", for_account(staff_list()), true, observed(7), {}, {status(403)},
       forbidden, {"staff 7 42 101"}},
      {"staff refresher without an expected account", staff_list(), true, observed(7), {}, {status(403)},
       forbidden, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The session gets all requested scopes but the one named. Without a removed scope, reset()
    // falls back to the full configured text.
    reset(c.scope_removed ? std::optional(test::joined_scopes(auth::kRequestedScopes, *c.scope_removed)) : std::nullopt);
    // After reset(), which puts a new set of guards in place and would undo this.
    if (c.guard) c.guard(guards_);
    replies(c.replies);
    const Outcome outcome = run(c.request, c.cached_read);
    EXPECT_EQ(code_of(outcome), c.code);
    EXPECT_EQ(denials_.calls, c.denials);
    // Every scripted answer must have been used, and a case with no answers must have sent
    // nothing, so this one comparison covers refusals made locally and by the platform.
    EXPECT_EQ(calls().size(), c.replies.size());
  }
}

TEST_F(OperationExecutionTest, WrongFamilyParametersAreRefusedBeforeAnythingRuns) {
  // What is wrong, in order: no contact id; a comment id in its place; a contact id on a list; a
  // shop id with a leading zero; no cache revision; revision "0"; no source id; and a source check
  // without its revision.
  const sync::ApiRequest cases[] = {
      for_account(api("customers.contact.reply", {{"shop_id", "101"}}, R"({"message":"x"})")),
      for_account(api("customers.contact.reply", {{"shop_id", "101"}, {"comment_id", "6"}}, R"({"message":"x"})")),
      for_account(api("customers.contact.list", {{"shop_id", "101"}, {"contact_id", "6"}})),
      for_account(api("customers.comment.list", {{"shop_id", "0101"}})),
      for_account(api("staff.management.invite", {{"shop_id", "101"}}, R"({"email":"a@b.test","level":"VIEWER"})")),
      for_account(api("staff.management.remove", {{"shop_id", "101"}, {"cache_revision", "0"}, {"permission_id", "4"}})),
      for_account(api("reviews.sources.read", {{"shop_id", "101"}})),
      for_account(api("reviews.sources.check", {{"shop_id", "101"}, {"source_id", "8"}})),
  };
  for (const sync::ApiRequest& request : cases) {
    SCOPED_TRACE(request.operation + " " + std::to_string(request.params.size()) + " params");
    reset();
    const Outcome outcome = run(request);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(code_of(outcome), text(ApiErrorCode::InvalidRequest));
    // The detail carries the platform's words, and here the platform was never asked.
    EXPECT_FALSE(outcome.error().detail.has_value());
    // Not even "session" is logged, so the parameters are judged before the account is looked at.
    EXPECT_TRUE(guards_.calls.empty());
    EXPECT_TRUE(denials_.calls.empty());
    EXPECT_TRUE(calls().empty());
  }
}

// ------------------------------------------------------------ family guards and shapings

TEST_F(OperationExecutionTest, BuyerIdentityReadsNeedTheShopsMirrorSwitchedOn) {
  struct Case {
    std::string label;
    std::string operation;
    std::function<void()> setup;
    std::string code;
    std::size_t sent;
  };
  // The setups differ in how much the database knows: db() alone has the account and the shop as
  // rows, link_shop() ties them together, and set_buyer_mirror() adds the preferences on top of
  // the link.
  const std::vector<Case> cases = {
      {"mirror on", "order.buyer.read", [this] { set_buyer_mirror(true); }, "ok", 1},
      {"mirror off", "order.buyer.read", [this] { set_buyer_mirror(false); },
       text(ApiErrorCode::BuyerIdentityDisabled), 0},
      {"receiver with the mirror off", "order.receiver.read", [this] { set_buyer_mirror(false); },
       text(ApiErrorCode::BuyerIdentityDisabled), 0},
      {"no preferences for the shop", "order.buyer.read", [this] { link_shop(); },
       text(ApiErrorCode::InternalError), 0},
      {"a shop the account is not linked to", "order.buyer.read", [this] { db(); }, text(ApiErrorCode::Forbidden),
       0},
      // Another read of the same basket is not the buyer's identity.
      {"payment read with the mirror off", "order.payment.read", [this] { set_buyer_mirror(false); }, "ok", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    // The store is closed before its folders are deleted, since an open database file may not be
    // removable. With store_ empty, the setup's next db() call makes a new database, so no link or
    // preference carries over from the case before.
    store_.reset();
    std::filesystem::remove_all(data_.path() / "local");
    std::filesystem::remove_all(data_.path() / "roaming");
    c.setup();
    replies({{200, std::string(kBasket)}});
    const Outcome outcome = run(order_read(c.operation));
    EXPECT_EQ(code_of(outcome), c.code);
    EXPECT_EQ(calls().size(), c.sent);
    if (outcome && c.operation == "order.buyer.read") {
      EXPECT_EQ(text_at(result_value(outcome->result), {"buyer", "name"}), "Jane Buyer");
    }
  }
}

// The buyer identity guard reads the shop's preference as the account the
// call runs as: that account must be the active one before the read and
// still be it after, else nothing more is sent.
TEST_F(OperationExecutionTest, BuyerIdentityGuardRefusesWhenTheAccountChangedWhileItWaitedForTheShop) {
  set_buyer_mirror(true);
  // Replaces the sign-in made by SetUp: both accounts now have a stored session and 42 is active,
  // so the switch to 77 below has somewhere to go.
  SignedInAccount::sign_in({std::string(kAccount), "77"}, std::string(kAccount), {.refresh_token = true});
  replies({{200, std::string(kBasket)}});
  // A writer holds the shop (a preference change, say), so the guard's read
  // waits; meanwhile the merchant switches to another account.
  const sync::ScopeKey scope{std::string(kAccount), std::string(kShop)};
  auto lock = shared_.scope_locks.scope_lock(scope);
  ASSERT_TRUE(lock);
  auto writer = (*lock)->lock_exclusive();
  ASSERT_TRUE(writer);
  std::optional<Outcome> outcome;
  // The run needs its own thread because it will block on the shop's lock, which this thread holds
  // and has to release.
  std::thread call([&] { outcome = run(order_read("order.buyer.read")); });
  // Waits until the guard is queued for the lock, for about ten seconds at the least before giving
  // up. Switching earlier could come before the guard's first look at the active account, and then
  // the check after the read would not be what is tested.
  for (int i = 0; i < 10000 && (*lock)->waiting() == 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ((*lock)->waiting(), 1u);
  // EXPECT and not ASSERT from the start of the thread to the join: an early return would destroy
  // a thread that is still joinable, which ends the whole process.
  EXPECT_TRUE(auth_->switch_active_account("77"));
  writer->release();
  call.join();

  // Read after the join alone, so the two threads never touch it at once. It is empty if the run
  // never stored a result.
  ASSERT_TRUE(outcome);
  EXPECT_EQ(code_of(*outcome), text(ApiErrorCode::NotAuthenticated));
  EXPECT_TRUE(calls().empty());
}

TEST_F(OperationExecutionTest, BuyerIdentityGuardRefusesTheRepeatWhenAnotherAccountIsActive) {
  set_buyer_mirror(true);
  SignedInAccount::sign_in({std::string(kAccount), "77"}, std::string(kAccount), {.refresh_token = true});
  // The merchant switches accounts while the read waits out a rate limit;
  // the platform then refuses the old session.
  on_sleep_ = [this] { EXPECT_TRUE(auth_->switch_active_account("77")); };
  replies({rate_limited("1"), status(401, R"({"error":true,"message":"Unauthenticated."})"),
           {200, std::string(kBasket)}});
  // The refresh is scripted to succeed, so the refusal expected below cannot be put down to a
  // failed refresh.
  refresh_answers(true);
  const Outcome outcome = run(order_read("order.buyer.read"));
  EXPECT_EQ(code_of(outcome), text(ApiErrorCode::NotAuthenticated));
  // The two are the rate-limited request and the one answered with 401. The third scripted answer,
  // the basket, stays unused because the guard is asked again before the repeat and finds 77
  // active.
  EXPECT_EQ(calls().size(), 2u);  // the repeat is never sent
}

TEST_F(OperationExecutionTest, StaffListIsShapedByTheCacheCheckOnlyForTheRefresher) {
  // The "note" member tells the two shapings apart: the refresher gets the page back with it, the
  // page's own call loses it. The entry in `foreign` belongs to shop 202 while the request is for
  // 101, which the refresher alone rejects.
  const std::string page = R"({"staff":[{"id":1,"shop_id":101,"user_id":5}],"total":1,"staff_count":1,"note":"x"})";
  const std::string foreign = R"({"staff":[{"id":1,"shop_id":202,"user_id":5}],"total":1,"staff_count":1})";
  struct Case {
    std::string label;
    bool refresher;
    sync::ApiRequest request;
    std::string answer;
    std::string code;
    std::string result;
    bool staff_guard;  // the staff cache was asked (for a read)
    std::size_t sent;
  };
  const std::vector<Case> cases = {
      {"refresher keeps the checked page", true, staff_list(), page, "ok", page, true, 1},
      {"page keeps the catalogue's fields", false, staff_list(), page, "ok",
       R"({"staff":[{"id":1,"shop_id":101,"user_id":5}],"staff_count":1,"total":1})", false, 1},
      {"refresher refuses another shop's entry", true, staff_list(), foreign,
       text(ApiErrorCode::InvalidResponse), "", true, 1},
      {"page passes another shop's entry", false, staff_list(), foreign, "ok", foreign, false, 1},
      {"refresher needs a usable shop", true, staff_list("0"), page, text(ApiErrorCode::InvalidRequest), "", false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reset();
    replies({{200, c.answer}});
    // A starting value to have something to assign to; both branches below replace it.
    std::expected<json::Value, ApiErrorCode> outcome = std::unexpected(ApiErrorCode::InternalError);
    if (c.refresher) {
      outcome = run_for_cache(c.request);
    } else {
      const Outcome envelope = run(c.request);
      outcome = envelope ? std::expected<json::Value, ApiErrorCode>(result_value(envelope->result))
                         : std::unexpected(envelope.error().code);
    }
    EXPECT_EQ(code_of(outcome), c.code);
    if (outcome) {
      // Both sides go through the canonical writer, so the order of members in the expected text
      // does not matter.
      EXPECT_EQ(json::write_canonical(*outcome), json::write_canonical(parsed(c.result)));
    }
    // For the page's own call the log must be empty, and likewise for shop "0", which is turned
    // down before the guard is asked.
    EXPECT_EQ(!guards_.calls.empty(), c.staff_guard);
    for (const std::string& call : guards_.calls) EXPECT_EQ(call, "staff 42 101 - read");
    EXPECT_EQ(calls().size(), c.sent);
  }
}

TEST_F(OperationExecutionTest, PlatformCallRunsTheCacheEntryWithTheCallersStopToken) {
  const std::string page = R"({"staff":[{"id":1,"shop_id":101,"user_id":5}],"total":1,"staff_count":1})";
  // A function that makes the services is handed over, not the services themselves, so they are
  // built from the fixture's state at the time they are asked for.
  const sync::PlatformCall call = make_platform_call([this] { return std::optional(services()); });

  reset();
  replies({{200, page}});
  const auto answer = call(staff_list(), {});
  ASSERT_TRUE(answer) << code_of(answer);
  EXPECT_EQ(json::write_canonical(*answer), json::write_canonical(parsed(page)));
  // Decided from the operation name: the staff read runs as the refresher's.
  ASSERT_FALSE(guards_.calls.empty());
  for (const std::string& guarded : guards_.calls) EXPECT_EQ(guarded, "staff 42 101 - read");
  EXPECT_EQ(calls().size(), 1u);

  // The refresher's cancellation reaches the execution: nothing is sent.
  reset();
  replies({{200, page}});
  std::stop_source stopped;
  // Stopped before the call starts, so this covers a cancellation that is already there on entry.
  // The scripted answer stays unused.
  stopped.request_stop();
  // Any failure will do here; what counts is that no request reaches the fake.
  EXPECT_FALSE(call(staff_list(), stopped.get_token()));
  EXPECT_TRUE(calls().empty());

  // Without services nothing runs at all.
  reset();
  // An empty optional from the maker means that no services are available, and the call must
  // answer InternalError without asking a guard or sending anything.
  const sync::PlatformCall unwired = make_platform_call([] { return std::optional<OperationServices>(); });
  EXPECT_EQ(code_of(unwired(staff_list(), {})), text(ApiErrorCode::InternalError));
  EXPECT_TRUE(guards_.calls.empty());
  EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace qv::api
