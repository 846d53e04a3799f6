/*
 * Pins the local checks that run before an API request is sent: which guard each check asks, in
 * what order, and which ApiErrorCode a guard failure becomes. FakeGuards answers from public
 * fields and logs calls as text, so a test sets a field, runs a check and compares the log.
 * FakeReviewRecords writes to the same log and marks its owner as open for as long as it lives,
 * which makes the lifetime of the record hold visible. The last tests chain the checks through
 * run_preflights, which skips absent targets, stops at the first failure and reports observed
 * generations through an optional out parameter.
 */
#include "api/preflights.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/json_reading.h"

namespace qv::api {
namespace {

using sync::SyncErrorCode;

using test::parsed;

// Writes an absent value as "-", so that the log tells it apart from an empty string, which leaves
// nothing between the blanks.
std::string opt(std::optional<std::string_view> text) { return text ? std::string(*text) : "-"; }

// Answers every guard from its fields and logs each call.
class FakeGuards : public PreflightGuards {
 public:
  // One entry per logged call, in call order. Reads through the review records are appended here
  // as well, so one vector shows how session checks and record reads interleave.
  std::vector<std::string> calls;
  // True exactly while a FakeReviewRecords made by these guards is alive, as long as only one
  // exists at a time.
  bool records_open = false;
  // Latched by require_active_session and not reset, so a test can look at it after the records
  // are long gone.
  bool session_checked_while_open = false;

  // Has three outcomes that the expected-account check must tell apart from a match: another id,
  // an empty optional for nobody signed in, and an error for a failed lookup.
  std::expected<std::optional<std::string>, auth::AuthErrorCode> active = std::optional<std::string>("acct");
  // The n-th session check (1-based) fails with `session_error`.
  int failing_session_check = 0;
  // Used only when failing_session_check names a call. Its default of 0 matches none, because the
  // counter is raised to 1 before the first comparison.
  SyncErrorCode session_error = SyncErrorCode::AuthenticationChanged;
  // When set, opening is logged but no records object is made, so records_open stays false.
  std::optional<SyncErrorCode> open_error;
  // Fits kReview: review 5 with customer 11. The two flags say whether the mirrored record has a
  // reviewer name member and a customer member; the cases below clear each in turn and expect a
  // refusal.
  std::expected<std::optional<LocalReview>, SyncErrorCode> review =
      std::optional<LocalReview>(LocalReview{"5", "11", true, true});
  // Empty means the customer is not mirrored. The default still lets kReview pass, because a
  // request naming the customer already stored on the review needs no customer lookup.
  std::expected<std::optional<json::Value>, SyncErrorCode> customer = std::optional<json::Value>();
  // The reference "w5" must equal the one in blog_tags below, or the tags check refuses the pair.
  // Change both together when changing the defaults.
  std::expected<BlogArticleDocument, SyncErrorCode> blog_document =
      BlogArticleDocument{"ready", false, std::nullopt, "w5"};
  // A default-constructed std::expected<void, E> holds success.
  std::expected<void, SyncErrorCode> blog_ready;
  std::expected<BlogTagsDocument, SyncErrorCode> blog_tags = BlogTagsDocument{"ready", "w5", {}};
  // The generations 7, 21 and 31 used by the inbox, staff and review source answers differ on
  // purpose: a value that lands in the wrong slot of ObservedGenerations fails the comparison.
  std::expected<std::optional<std::int64_t>, SyncErrorCode> inbox = std::optional<std::int64_t>(7);
  std::expected<CustomerProfileDocument, SyncErrorCode> profile =
      CustomerProfileDocument{"ready", true, true, CustomerProfileOutcome::Profile};
  std::expected<StaffAuthorization, SyncErrorCode> staff = StaffAuthorization{21, nullptr};
  std::expected<ReviewSourceAuthorization, SyncErrorCode> review_source =
      ReviewSourceAuthorization{"google", 31, nullptr};

  std::expected<std::optional<std::string>, auth::AuthErrorCode> active_account_id() override {
    calls.push_back("active");
    return active;
  }
  std::expected<std::string, SyncErrorCode> require_active_session(std::string_view account_id) override {
    calls.push_back("session " + std::string(account_id));
    // Noted before the failure return below, so a failing check made under the hold is recorded
    // too.
    if (records_open) session_checked_while_open = true;
    // The counter rises on each call, failing or not. With failing_session_check = 2 the first
    // call passes and the second answers session_error.
    if (++session_checks_ == failing_session_check) return std::unexpected(session_error);
    return std::string(account_id);
  }
  // Defined below FakeReviewRecords, since std::make_unique needs that class to be complete.
  std::expected<std::unique_ptr<LocalReviewRecords>, SyncErrorCode> open_review_records(
      std::string_view account_id, std::string_view shop_id) override;
  std::expected<BlogArticleDocument, SyncErrorCode> read_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) override {
    calls.push_back("blog " + std::string(account_id) + " " + std::string(shop_id) + " " + opt(article_id));
    return blog_document;
  }
  std::expected<void, SyncErrorCode> require_ready_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) override {
    calls.push_back("blog-ready " + std::string(account_id) + " " + std::string(shop_id) + " " + opt(article_id));
    return blog_ready;
  }
  std::expected<BlogTagsDocument, SyncErrorCode> read_blog_tags(std::string_view account_id, std::string_view shop_id,
                                                                std::string_view article_id) override {
    calls.push_back("tags " + std::string(account_id) + " " + std::string(shop_id) + " " + std::string(article_id));
    return blog_tags;
  }
  // The log gains " cached" only when cached_read is set. The kind of the target is not logged, so
  // a comparison of calls cannot notice a wrong kind.
  std::expected<std::optional<std::int64_t>, SyncErrorCode> authorize_customer_inbox(std::string_view account_id,
                                                                                      const InboxTarget& target,
                                                                                      bool cached_read) override {
    calls.push_back("inbox " + std::string(account_id) + " " + target.shop_id + (cached_read ? " cached" : ""));
    return inbox;
  }
  std::expected<CustomerProfileDocument, SyncErrorCode> read_customer_profile(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> customer_id) override {
    calls.push_back("profile " + std::string(account_id) + " " + std::string(shop_id) + " " + opt(customer_id));
    return profile;
  }
  // Logged as account, shop, revision, target, action, with the action last as in the parameter
  // list.
  std::expected<StaffAuthorization, SyncErrorCode> authorize_staff_action(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> cache_revision,
      std::optional<std::string_view> target_id, StaffAction action) override {
    calls.push_back("staff " + std::string(account_id) + " " + std::string(shop_id) + " " + opt(cache_revision) +
                    " " + opt(target_id) + " " + std::string(staff_action_name(action)));
    return staff;
  }
  // Here the action comes before the revision and the source id, unlike the staff guard above.
  // Expected log lines must follow this order, such as "sources acct 7 import 99 4".
  std::expected<ReviewSourceAuthorization, SyncErrorCode> authorize_review_source_action(
      std::string_view account_id, std::string_view shop_id, ReviewSourceAction action,
      std::optional<std::string_view> cache_revision, std::optional<std::string_view> source_id) override {
    calls.push_back("sources " + std::string(account_id) + " " + std::string(shop_id) + " " +
                    std::string(review_source_action_name(action)) + " " + opt(cache_revision) + " " +
                    opt(source_id));
    return review_source;
  }

 private:
  // Counts over the whole life of the object and is not reset, so each scenario that numbers its
  // session checks needs a fresh FakeGuards.
  int session_checks_ = 0;
};

// Models the hold on the review store. It keeps a reference to its guards, which therefore must
// outlive it, and construction and destruction switch records_open.
class FakeReviewRecords : public LocalReviewRecords {
 public:
  explicit FakeReviewRecords(FakeGuards& owner) : owner_(owner) { owner_.records_open = true; }
  ~FakeReviewRecords() override { owner_.records_open = false; }
  // The requested id is only logged; the answer is the configured field whatever was asked. That
  // is what lets a test return the record of another review.
  std::expected<std::optional<LocalReview>, SyncErrorCode> review(std::string_view review_id) override {
    owner_.calls.push_back("review " + std::string(review_id));
    return owner_.review;
  }
  std::expected<std::optional<json::Value>, SyncErrorCode> customer(std::string_view customer_id) override {
    owner_.calls.push_back("customer " + std::string(customer_id));
    return owner_.customer;
  }

 private:
  FakeGuards& owner_;
};

// Logs before looking at open_error, so a refused opening still shows up in the call list.
std::expected<std::unique_ptr<LocalReviewRecords>, SyncErrorCode> FakeGuards::open_review_records(
    std::string_view account_id, std::string_view shop_id) {
  calls.push_back("open " + std::string(account_id) + " " + std::string(shop_id));
  if (open_error) return std::unexpected(*open_error);
  return std::make_unique<FakeReviewRecords>(*this);
}

// Holds the review reading scope that the review check asks for. The id "acct" is also the account
// named in kReview, so the two agree unless a test changes one.
const SignInRecord kAccount{"acct", auth::ScopeSet{"backoffice:reviews:read", "backoffice:orders:write"}};

// ---------------------------------------------------------------- translations

TEST(PreflightErrorsTest, GuardTableDiffersFromTheCacheTableOnlyForCancelled) {
  // Session trouble becomes NotAuthenticated, a missing right or shop becomes Forbidden, and
  // malformed input becomes InvalidRequest. The other codes listed end as InternalError, among
  // them Unauthorized, which is easily mistaken for NotAuthenticated.
  const std::vector<std::pair<SyncErrorCode, ApiErrorCode>> table = {
      {SyncErrorCode::AuthenticationChanged, ApiErrorCode::NotAuthenticated},
      {SyncErrorCode::Cancelled, ApiErrorCode::NotAuthenticated},
      {SyncErrorCode::NotAuthenticated, ApiErrorCode::NotAuthenticated},
      {SyncErrorCode::Forbidden, ApiErrorCode::Forbidden},
      {SyncErrorCode::ShopNotAvailable, ApiErrorCode::Forbidden},
      {SyncErrorCode::InvalidRequest, ApiErrorCode::InvalidRequest},
      {SyncErrorCode::InvalidShopId, ApiErrorCode::InvalidRequest},
      {SyncErrorCode::Database, ApiErrorCode::InternalError},
      {SyncErrorCode::InvalidResponse, ApiErrorCode::InternalError},
      {SyncErrorCode::Network, ApiErrorCode::InternalError},
      {SyncErrorCode::Unauthorized, ApiErrorCode::InternalError},
  };
  for (const auto& [sync_code, api_code] : table) {
    EXPECT_EQ(api_error_from_guard_error(sync_code), api_code) << sync::sync_error_code_name(sync_code);
    // Cancelled is the one code where the tables part, so it is left out here and checked on its
    // own after the loop.
    if (sync_code != SyncErrorCode::Cancelled) {
      EXPECT_EQ(api_error_from_cache_error(sync_code), api_code) << sync::sync_error_code_name(sync_code);
    }
  }
  // The choice of table shows in the checks below: a cancelled profile or staff read answers
  // InvalidResponse, while a cancelled review or blog read answers NotAuthenticated.
  EXPECT_EQ(api_error_from_cache_error(SyncErrorCode::Cancelled), ApiErrorCode::InvalidResponse);
}

// ---------------------------------------------------------------- expected account

TEST(ExpectedAccountPreflightTest, MatchesTheActiveAccountExactly) {
  FakeGuards guards;
  // The lookup is set to fail, so a pass with no expected account proves that its result plays no
  // part.
  guards.active = std::unexpected(auth::AuthErrorCode{});
  EXPECT_TRUE(require_expected_account_active(guards, std::nullopt));
  EXPECT_TRUE(guards.calls.empty());  // nobody is even asked

  guards.active = std::optional<std::string>("acct");
  EXPECT_TRUE(require_expected_account_active(guards, "acct"));
  // The comparison is byte for byte: a different case or a trailing blank already makes another
  // account.
  for (const std::string_view other : {"other", "Acct", "acct "}) {
    EXPECT_EQ(require_expected_account_active(guards, other).error(), ApiErrorCode::NotAuthenticated) << other;
  }
  // Nobody signed in and a failed lookup give the caller the same answer as a wrong account.
  guards.active = std::optional<std::string>();
  EXPECT_EQ(require_expected_account_active(guards, "acct").error(), ApiErrorCode::NotAuthenticated);
  guards.active = std::unexpected(auth::AuthErrorCode{});
  EXPECT_EQ(require_expected_account_active(guards, "acct").error(), ApiErrorCode::NotAuthenticated);
}

// ---------------------------------------------------------------- review

const ReviewUpdateRequest kReview{"acct", "7", "5", "11"};

TEST(ReviewPreflightTest, ReadsUnderTheHoldAndRechecksTheSessionAfterwards) {
  FakeGuards guards;
  ASSERT_TRUE(require_local_review(guards, kReview, kAccount));
  // No "customer 11" entry appears, because the request names the customer the review already has.
  // The second session check comes after the read, so that an account change during the read
  // cannot go unnoticed.
  const std::vector<std::string> expected = {"session acct", "open acct 7", "review 5", "session acct"};
  EXPECT_EQ(guards.calls, expected);
  // The records must be released before the session is asked again; the order of the log alone
  // would not show this, since the release is not logged.
  EXPECT_FALSE(guards.session_checked_while_open);
  EXPECT_FALSE(guards.records_open);

  FakeGuards untouched;
  EXPECT_TRUE(require_local_review(untouched, std::nullopt, kAccount));
  EXPECT_TRUE(untouched.calls.empty());
}

TEST(ReviewPreflightTest, AccountAndScopeComeFirst) {
  FakeGuards guards;
  EXPECT_EQ(require_local_review(guards, ReviewUpdateRequest{"other", "7", "5", "11"}, kAccount).error(),
            ApiErrorCode::NotAuthenticated);
  // A sign-in record without any scope set counts as not having the scope, rather than as
  // unrestricted.
  EXPECT_EQ(require_local_review(guards, kReview, SignInRecord{"acct", std::nullopt}).error(),
            ApiErrorCode::ScopeNotGranted);
  // Scope names are matched with case, so a capital B is a different scope.
  EXPECT_EQ(require_local_review(guards, kReview, SignInRecord{"acct", auth::ScopeSet{"Backoffice:reviews:read"}})
                .error(),
            ApiErrorCode::ScopeNotGranted);
  // All three refusals are decided from the request and the sign-in record alone, before any guard
  // is asked or the store is opened.
  EXPECT_TRUE(guards.calls.empty());
}

TEST(ReviewPreflightTest, RefusesReviewsThatDoNotMatchTheMirror) {
  struct Case {
    std::string name;
    ReviewUpdateRequest target;
    std::expected<std::optional<LocalReview>, SyncErrorCode> review;
    std::expected<std::optional<json::Value>, SyncErrorCode> customer;
    std::optional<ApiErrorCode> expected;  // none: passes
  };
  // These helpers name the optional type, so that the table can pass a braced LocalReview or plain
  // JSON text.
  const auto review = [](LocalReview r) { return std::optional<LocalReview>(std::move(r)); };
  const auto customer = [](std::string_view text) { return std::optional<json::Value>(parsed(text)); };
  const LocalReview stored{"5", "11", true, true};
  // A lookup is needed only when the request names a customer other than the stored one. The found
  // record must then be an object with the same id, as number 12 or text "12", and its shop must
  // match if it names one: 12 with shop "7" or no shop passes, shop 8 is refused. Ids in the
  // request must be well formed, so "05" and "7/8" fail.
  const std::vector<Case> cases = {
      {"review not mirrored", kReview, std::optional<LocalReview>(), std::optional<json::Value>(),
       ApiErrorCode::InvalidRequest},
      {"no reviewer name member", kReview, review({"5", "11", false, true}), std::optional<json::Value>(),
       ApiErrorCode::InvalidRequest},
      {"no customer member", kReview, review({"5", std::nullopt, true, false}), std::optional<json::Value>(),
       ApiErrorCode::InvalidRequest},
      {"record of another review", kReview, review({"6", "11", true, true}), std::optional<json::Value>(),
       ApiErrorCode::InvalidRequest},
      {"no customer named", ReviewUpdateRequest{"acct", "7", "5", std::nullopt}, review(stored),
       std::optional<json::Value>(), std::nullopt},
      {"another customer of the shop", ReviewUpdateRequest{"acct", "7", "5", "12"}, review(stored),
       customer(R"({"id":12,"shop_id":"7"})"), std::nullopt},
      {"another customer without shop", ReviewUpdateRequest{"acct", "7", "5", "12"}, review(stored),
       customer(R"({"id":"12"})"), std::nullopt},
      {"customer of another shop", ReviewUpdateRequest{"acct", "7", "5", "12"}, review(stored),
       customer(R"({"id":12,"shop_id":8})"), ApiErrorCode::InvalidRequest},
      {"customer record of another id", ReviewUpdateRequest{"acct", "7", "5", "12"}, review(stored),
       customer(R"({"id":13})"), ApiErrorCode::InvalidRequest},
      {"customer not mirrored", ReviewUpdateRequest{"acct", "7", "5", "12"}, review(stored),
       std::optional<json::Value>(), ApiErrorCode::InvalidRequest},
      {"customer record not an object", ReviewUpdateRequest{"acct", "7", "5", "12"}, review(stored), customer("[]"),
       ApiErrorCode::InvalidRequest},
      {"review without customer gets one", ReviewUpdateRequest{"acct", "7", "5", "12"},
       review({"5", std::nullopt, true, true}), customer(R"({"id":12})"), std::nullopt},
      {"bad shop id", ReviewUpdateRequest{"acct", "7/8", "5", "11"}, review(stored), std::optional<json::Value>(),
       ApiErrorCode::InvalidRequest},
      {"bad review id", ReviewUpdateRequest{"acct", "7", "05", "11"}, review(stored), std::optional<json::Value>(),
       ApiErrorCode::InvalidRequest},
      {"bad customer id", ReviewUpdateRequest{"acct", "7", "5", "x"}, review(stored), std::optional<json::Value>(),
       ApiErrorCode::InvalidRequest},
      {"review read fails", kReview, std::unexpected(SyncErrorCode::Database), std::optional<json::Value>(),
       ApiErrorCode::InternalError},
      {"customer read fails", ReviewUpdateRequest{"acct", "7", "5", "12"}, review(stored),
       std::unexpected(SyncErrorCode::Cancelled), ApiErrorCode::NotAuthenticated},
  };
  for (const Case& c : cases) {
    // Fresh guards per case restart the session counter and the log, so no case depends on the one
    // before.
    FakeGuards guards;
    guards.review = c.review;
    guards.customer = c.customer;
    const auto result = require_local_review(guards, c.target, kAccount);
    if (c.expected) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
    // Checked for refusals as well as passes: no early return may leave the review store held.
    EXPECT_FALSE(guards.records_open) << c.name;
  }
}

TEST(ReviewPreflightTest, GuardFailuresUseTheGuardTable) {
  {
    FakeGuards guards;
    guards.failing_session_check = 1;
    guards.session_error = SyncErrorCode::Cancelled;
    EXPECT_EQ(require_local_review(guards, kReview, kAccount).error(), ApiErrorCode::NotAuthenticated);
    // The size of 1 shows that a failed first session check ends the run before the store is
    // opened.
    EXPECT_EQ(guards.calls.size(), 1u);
  }
  {
    // A sign-out during the read is caught by the second session check.
    FakeGuards guards;
    guards.failing_session_check = 2;
    EXPECT_EQ(require_local_review(guards, kReview, kAccount).error(), ApiErrorCode::NotAuthenticated);
  }
  {
    FakeGuards guards;
    // The opening error passes through the same table as session errors, where an unavailable shop
    // means Forbidden.
    guards.open_error = SyncErrorCode::ShopNotAvailable;
    EXPECT_EQ(require_local_review(guards, kReview, kAccount).error(), ApiErrorCode::Forbidden);
  }
}

// ---------------------------------------------------------------- blog article

TEST(BlogDocumentPreflightTest, ReadinessAndStoredFaqs) {
  struct Case {
    std::string name;
    bool require_ready;
    BlogArticleDocument document;
    std::optional<ApiErrorCode> expected;
  };
  // The third member is the stored FAQ list as JSON text. Absent and "null" pass; otherwise it
  // must be an array whose items hold exactly the strings question and answer, so an extra "x" is
  // refused, as is "[]" wrapped in quotes. The second member marks a reduced answer, for which the
  // text is not judged at all: the broken "[{" passes there.
  const std::vector<Case> cases = {
      {"ready without faqs", true, {"ready", false, std::nullopt, "w"}, std::nullopt},
      {"ready with faqs", true, {"ready", false, R"([{"question":"q","answer":"a"}])", "w"}, std::nullopt},
      {"faqs null", true, {"ready", false, "null", "w"}, std::nullopt},
      {"incomplete but readiness not required", false, {"incomplete", false, std::nullopt, std::nullopt},
       std::nullopt},
      {"incomplete", true, {"incomplete", false, std::nullopt, std::nullopt}, ApiErrorCode::InvalidRequest},
      {"missing", true, {"missing", false, std::nullopt, std::nullopt}, ApiErrorCode::InvalidRequest},
      {"faq item with third member", true, {"ready", false, R"([{"question":"q","answer":"a","x":1}])", "w"},
       ApiErrorCode::InvalidRequest},
      {"faq answer not a string", true, {"ready", false, R"([{"question":"q","answer":2}])", "w"},
       ApiErrorCode::InvalidRequest},
      {"faqs a string", true, {"ready", false, R"("[]")", "w"}, ApiErrorCode::InvalidRequest},
      {"faqs not JSON", true, {"ready", false, "[{", "w"}, ApiErrorCode::InvalidRequest},
      {"reduced answer skips the faqs", true, {"ready", true, "[{", std::nullopt}, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeGuards guards;
    guards.blog_document = c.document;
    const auto result = read_blog_document_for_api(guards, "acct", BlogArticleTarget{"7", "42", c.require_ready});
    if (c.expected) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
  FakeGuards guards;
  // Without an article id the document is still read, and the guard receives the absence as such.
  EXPECT_TRUE(read_blog_document_for_api(guards, "acct", BlogArticleTarget{"7", std::nullopt, false}));
  EXPECT_EQ(guards.calls, std::vector<std::string>{"blog acct 7 -"});
  guards.blog_document = std::unexpected(SyncErrorCode::Cancelled);
  EXPECT_EQ(read_blog_document_for_api(guards, "acct", BlogArticleTarget{"7", "42", false}).error(),
            ApiErrorCode::NotAuthenticated);
  // The guard is still set to fail here, so this pass shows that an absent target does not depend
  // on it.
  EXPECT_TRUE(read_blog_document_for_api(guards, "acct", std::nullopt));
}

TEST(BlogAuthorPreflightTest, RequiresTheReadyDocument) {
  FakeGuards guards;
  EXPECT_TRUE(require_blog_author_ready(guards, "acct", BlogAuthorRequest{"7", "42", "9"}));
  EXPECT_TRUE(require_blog_author_ready(guards, "acct", BlogAuthorRequest{"7", std::nullopt, std::nullopt}));
  // Only the shop and the article reach the guard; the author id "9" leaves no trace in the log. A
  // request without an article is checked for readiness too.
  const std::vector<std::string> expected = {"blog-ready acct 7 42", "blog-ready acct 7 -"};
  EXPECT_EQ(guards.calls, expected);
  guards.blog_ready = std::unexpected(SyncErrorCode::InvalidRequest);
  EXPECT_EQ(require_blog_author_ready(guards, "acct", BlogAuthorRequest{"7", "42", "9"}).error(),
            ApiErrorCode::InvalidRequest);
}

// ---------------------------------------------------------------- blog tags

BlogTagEntry tag(std::string identity, std::string text, bool complete = true) {
  return BlogTagEntry{std::move(identity), std::move(text), complete};
}

TEST(BlogTagsPreflightTest, TagsMustBeCompleteAndAgreeWithTheArticle) {
  // The replacement text "new" is not what the cases vary: they judge the stored tags the write
  // would replace.
  const BlogTagsReplaceRequest target{"7", "42", {"new"}};
  struct Case {
    std::string name;
    BlogArticleDocument article;
    BlogTagsDocument tags;
    bool accepted;
  };
  const BlogArticleDocument article{"ready", false, std::nullopt, "w5"};
  // Both identities and texts must be unique, and each tag must be complete. The 1021-byte text is
  // one byte over the limit. The owner reference must be equal on both sides, "w5" with "w5"; both
  // may lack it only when the article answer is reduced. A reduced article with tags that name an
  // owner is refused, as is a full article without a reference.
  const std::vector<Case> cases = {
      {"matching", article, {"ready", "w5", {tag("1", "a"), tag("2", "b")}}, true},
      {"no tags yet", article, {"ready", "w5", {}}, true},
      {"same text twice", article, {"ready", "w5", {tag("1", "a"), tag("2", "a")}}, false},
      {"same identity twice", article, {"ready", "w5", {tag("1", "a"), tag("1", "b")}}, false},
      {"incomplete tag", article, {"ready", "w5", {tag("1", "a", false)}}, false},
      {"empty tag text", article, {"ready", "w5", {tag("1", "")}}, false},
      {"tag text over 1020 bytes", article, {"ready", "w5", {tag("1", std::string(1021, 't'))}}, false},
      {"tag with edge blank", article, {"ready", "w5", {tag("1", "a ")}}, false},
      {"other owner", article, {"ready", "w6", {}}, false},
      {"tags name no owner", article, {"ready", std::nullopt, {}}, false},
      {"tags not ready", article, {"unsynced", "w5", {}}, false},
      {"article not ready", {"incomplete", false, std::nullopt, "w5"}, {"ready", "w5", {}}, false},
      {"reduced article, tags without owner", {"ready", true, std::nullopt, std::nullopt}, {"ready", std::nullopt, {}},
       true},
      {"reduced article, tags with owner", {"ready", true, std::nullopt, std::nullopt}, {"ready", "w5", {}}, false},
      {"article without reference, not reduced", {"ready", false, std::nullopt, std::nullopt},
       {"ready", std::nullopt, {}}, false},
  };
  for (const Case& c : cases) {
    FakeGuards guards;
    guards.blog_document = c.article;
    guards.blog_tags = c.tags;
    const auto result = require_complete_blog_tags(guards, "acct", target);
    // Comparing has_value with the flag covers both directions, so a wrongly accepted case fails
    // just like a wrongly refused one.
    EXPECT_EQ(result.has_value(), c.accepted) << c.name;
    if (!result) {
      EXPECT_EQ(result.error(), ApiErrorCode::InvalidRequest) << c.name;
    }
  }
}

TEST(BlogTagsPreflightTest, ReadsInOrderAndRechecksTheSession) {
  const BlogTagsReplaceRequest target{"7", "42", {}};
  FakeGuards guards;
  ASSERT_TRUE(require_complete_blog_tags(guards, "acct", target));
  // The session is checked once, after both reads, so a sign-out during either of them is still
  // caught.
  const std::vector<std::string> expected = {"blog acct 7 42", "tags acct 7 42", "session acct"};
  EXPECT_EQ(guards.calls, expected);

  FakeGuards signed_out;
  // This check asks for the session a single time, so call 1 is already the closing one; the
  // review check needs 2 to reach its closing call.
  signed_out.failing_session_check = 1;
  EXPECT_EQ(require_complete_blog_tags(signed_out, "acct", target).error(), ApiErrorCode::NotAuthenticated);

  FakeGuards failing;
  // An error from the second read keeps its own meaning through the table instead of turning into
  // InvalidRequest like a tag mismatch.
  failing.blog_tags = std::unexpected(SyncErrorCode::Forbidden);
  EXPECT_EQ(require_complete_blog_tags(failing, "acct", target).error(), ApiErrorCode::Forbidden);
  EXPECT_TRUE(require_complete_blog_tags(failing, "acct", std::nullopt));
}

// ---------------------------------------------------------------- customer profile

TEST(CustomerProfilePreflightTest, ProfileMustHoldWhatTheWriteTouches) {
  struct Case {
    std::string name;
    CustomerProfileWrite target;
    std::expected<CustomerProfileDocument, SyncErrorCode> profile;
    std::optional<ApiErrorCode> expected;
  };
  // The two flags say whether the write touches the identity and the private fields. This one
  // names customer 11 and touches only the private fields, so a withheld identity does not stop
  // it.
  const CustomerProfileWrite update{"7", "11", false, true};
  // Withheld fields are judged before readiness: an incomplete document with private fields
  // withheld answers Forbidden, not InternalError. A request naming a customer needs a profile to
  // be there, while one without a customer id passes with NoProfile. Readiness is a fault of the
  // local data, hence InternalError here where the blog checks answer InvalidRequest.
  const std::vector<Case> cases = {
      {"complete", update, CustomerProfileDocument{"ready", true, true, CustomerProfileOutcome::Profile},
       std::nullopt},
      {"private fields withheld", update,
       CustomerProfileDocument{"ready", true, false, CustomerProfileOutcome::Profile}, ApiErrorCode::Forbidden},
      {"identity withheld", CustomerProfileWrite{"7", std::nullopt, true, false},
       CustomerProfileDocument{"ready", false, true, CustomerProfileOutcome::NoCustomer}, ApiErrorCode::Forbidden},
      {"identity withheld but untouched", update,
       CustomerProfileDocument{"ready", false, true, CustomerProfileOutcome::Profile}, std::nullopt},
      {"not ready", update, CustomerProfileDocument{"incomplete", true, true, CustomerProfileOutcome::Profile},
       ApiErrorCode::InternalError},
      {"withheld wins over not ready", update,
       CustomerProfileDocument{"incomplete", true, false, CustomerProfileOutcome::Profile}, ApiErrorCode::Forbidden},
      {"named customer without profile", update,
       CustomerProfileDocument{"ready", true, true, CustomerProfileOutcome::NoProfile}, ApiErrorCode::InternalError},
      {"create needs no profile", CustomerProfileWrite{"7", std::nullopt, true, false},
       CustomerProfileDocument{"ready", true, true, CustomerProfileOutcome::NoProfile}, std::nullopt},
      {"cancelled read", update, std::unexpected(SyncErrorCode::Cancelled), ApiErrorCode::InvalidResponse},
      {"forbidden read", update, std::unexpected(SyncErrorCode::Forbidden), ApiErrorCode::Forbidden},
  };
  for (const Case& c : cases) {
    FakeGuards guards;
    guards.profile = c.profile;
    const auto result = require_complete_customer_profile(guards, "acct", c.target);
    if (c.expected) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
  }
}

// ---------------------------------------------------------------- staff and review sources

TEST(CachePreflightTest, StaffActionPassesTheTargetAndItsAnswer) {
  FakeGuards guards;
  const auto answer =
      authorize_staff_write(guards, "acct", StaffTarget{"7", "1700", "33", StaffAction::RevokeInvite});
  // Two layers are tested: the outer result says the check passed, the inner optional says an
  // authorization was given.
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ((*answer)->generation, 21);
  const auto read = authorize_staff_write(guards, "acct", StaffTarget{"7", std::nullopt, std::nullopt,
                                                                      StaffAction::Read});
  ASSERT_TRUE(read);
  // In a StaffTarget the revision precedes the target id, so "1700" is the revision and "33" the
  // target. Both may be absent for a read, and the guard is still asked.
  const std::vector<std::string> expected = {"staff acct 7 1700 33 revoke-invite", "staff acct 7 - - read"};
  EXPECT_EQ(guards.calls, expected);

  // An absent target is a success with an empty answer, so callers must look at the inner optional
  // before using it.
  const auto none = authorize_staff_write(guards, "acct", std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // Staff failures go through the cache table, where Cancelled is not a sign-in problem.
  guards.staff = std::unexpected(SyncErrorCode::Cancelled);
  EXPECT_EQ(authorize_staff_write(guards, "acct", StaffTarget{"7", "1", std::nullopt, StaffAction::Invite}).error(),
            ApiErrorCode::InvalidResponse);
}

TEST(CachePreflightTest, ReviewSourceActionAnswersProviderAndGeneration) {
  FakeGuards guards;
  // A ReviewSourceTarget lists the source id before the revision, the reverse of the StaffTarget
  // order: here "4" is the source and "99" the revision. Swapping them still compiles if both are
  // text, and only the log line below would show it.
  const auto answer = authorize_review_source_write(
      guards, "acct", ReviewSourceTarget{"7", "4", "99", ReviewSourceAction::Import});
  ASSERT_TRUE(answer && *answer);
  EXPECT_EQ((*answer)->provider, "google");
  EXPECT_EQ((*answer)->generation, 31);
  EXPECT_EQ(guards.calls, std::vector<std::string>{"sources acct 7 import 99 4"});

  guards.review_source = std::unexpected(SyncErrorCode::InvalidRequest);
  EXPECT_EQ(authorize_review_source_write(guards, "acct",
                                          ReviewSourceTarget{"7", std::nullopt, std::nullopt, ReviewSourceAction::Read})
                .error(),
            ApiErrorCode::InvalidRequest);
}

// ---------------------------------------------------------------- one pass

PreflightTargets all_targets() {
  // Fills each target so that the default answers of FakeGuards let them all pass. A test can then
  // change one answer and know which check stopped the run.
  PreflightTargets targets;
  targets.review = kReview;
  targets.blog_article = BlogArticleTarget{"7", "42", true};
  targets.blog_author = BlogAuthorRequest{"7", "42", "9"};
  targets.blog_tags = BlogTagsReplaceRequest{"7", "42", {}};
  targets.inbox = InboxTarget{"7", InboxKind::Contacts};
  targets.cached_read = true;
  targets.customer_profile = CustomerProfileWrite{"7", "11", false, false};
  targets.staff = StaffTarget{"7", "1700", std::nullopt, StaffAction::Invite};
  targets.review_source = ReviewSourceTarget{"7", "4", "99", ReviewSourceAction::Check};
  return targets;
}

TEST(RunPreflightsTest, RunsEveryCheckInOrder) {
  FakeGuards guards;
  ObservedGenerations observed;
  const auto answers = run_preflights(guards, kAccount, all_targets(), &observed);
  ASSERT_TRUE(answers);
  // The blog document is read twice: the tags check asks again itself instead of reusing the
  // earlier answer. The two reads of the review check's session frame its store access even inside
  // the full run.
  const std::vector<std::string> expected = {
      "session acct", "open acct 7", "review 5", "session acct",     // review
      "blog acct 7 42",                                              // blog article
      "blog-ready acct 7 42",                                        // blog author readiness
      "blog acct 7 42", "tags acct 7 42", "session acct",            // blog tags
      "inbox acct 7 cached",                                         // inbox
      "profile acct 7 11",                                           // customer profile
      "staff acct 7 1700 - invite",                                  // staff
      "sources acct 7 check 99 4",                                   // review sources
  };
  EXPECT_EQ(guards.calls, expected);
  // The slots are inbox, staff and review source, in that order.
  EXPECT_EQ(observed, (ObservedGenerations{7, 21, 31}));
  ASSERT_TRUE(answers->staff && answers->review_source);
  EXPECT_EQ(answers->review_source->provider, "google");

  FakeGuards idle;
  // Filled with stale numbers to show that the slots are cleared even when no check runs;
  // otherwise a caller could take an old generation for one just observed.
  ObservedGenerations untouched{1, 2, 3};
  EXPECT_TRUE(run_preflights(idle, kAccount, PreflightTargets{}, &untouched));
  EXPECT_TRUE(idle.calls.empty());
  EXPECT_EQ(untouched, (ObservedGenerations{}));  // no target: no generation observed
}

TEST(RunPreflightsTest, StopsAtTheFirstFailureKeepingWhatWasObserved) {
  {
    // The inbox generation observed before the profile check fails stays
    // available for the cache denial.
    FakeGuards guards;
    guards.profile = CustomerProfileDocument{"incomplete", true, true, CustomerProfileOutcome::Profile};
    ObservedGenerations observed;
    const auto answers = run_preflights(guards, kAccount, all_targets(), &observed);
    ASSERT_FALSE(answers);
    EXPECT_EQ(answers.error(), ApiErrorCode::InternalError);
    // The staff and review source slots stay empty because those checks come after the profile
    // check and were not reached.
    EXPECT_EQ(observed, (ObservedGenerations{7, std::nullopt, std::nullopt}));
    EXPECT_EQ(guards.calls.back(), "profile acct 7 11");
  }
  {
    FakeGuards guards;
    guards.staff = std::unexpected(SyncErrorCode::Forbidden);
    // The 99 is left over from before the call. It must be gone afterwards, since the staff check
    // failed and observed no generation of its own.
    ObservedGenerations observed{std::nullopt, 99, std::nullopt};
    const auto answers = run_preflights(guards, kAccount, all_targets(), &observed);
    ASSERT_FALSE(answers);
    EXPECT_EQ(answers.error(), ApiErrorCode::Forbidden);
    EXPECT_EQ(observed, (ObservedGenerations{7, std::nullopt, std::nullopt}));
  }
  {
    // A refused review check runs nothing after it.
    FakeGuards guards;
    guards.review = std::optional<LocalReview>();
    ObservedGenerations observed;
    EXPECT_EQ(run_preflights(guards, kAccount, all_targets(), &observed).error(), ApiErrorCode::InvalidRequest);
    // The log ends at the read: a review that is not mirrored is refused without the closing
    // session check.
    EXPECT_EQ(guards.calls.back(), "review 5");
    EXPECT_EQ(observed, ObservedGenerations{});
  }
  {
    // Without slots (a re-run after the answer) nothing is written.
    FakeGuards guards;
    // The out parameter may be null, and the checks then run to the end just the same.
    EXPECT_TRUE(run_preflights(guards, kAccount, all_targets(), nullptr));
  }
}

}  // namespace
}  // namespace qv::api
