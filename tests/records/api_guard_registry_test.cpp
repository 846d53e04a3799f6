// The registry the API client finds the domains' guards in: a part nobody
// installed refuses instead of passing, and an installed part answers only
// for its own domain.

#include "records/api_guard_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/signed_in_account.h"

namespace qv::sync {
namespace {

// Stands in for the staff domain and logs each call as one line of text, so a test can compare
// both the arguments and the order of calls at once.
class FakeStaff final : public StaffGuards {
 public:
  std::expected<StaffAuthorization, SyncErrorCode> authorize_staff_action(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> cache_revision,
      std::optional<std::string_view>, StaffAction action) override {
    // A missing cache revision is logged as "-". The fourth parameter has no name and is left out
    // of the log, so the "12" passed by the test below does not appear in the expected text.
    calls.push_back("authorize " + std::string(account_id) + " " + std::string(shop_id) + " " +
                    std::string(cache_revision.value_or("-")) + " " + std::string(staff_action_name(action)));
    // The 7 is a marker: finding it in the registry's answer shows that the answer came from this
    // object.
    return StaffAuthorization{7, nullptr};
  }
  void deny_staff_management_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                   std::string_view shop_id) override {
    // An absent generation is logged as -1, which keeps it apart from the 4 used below.
    calls.push_back("deny " + std::to_string(generation.value_or(-1)) + " " + std::string(account_id) + " " +
                    std::string(shop_id));
  }
  std::vector<std::string> calls;
};

// Signs in with two accounts and makes 42 the active one, which leaves 77 as a known account that
// must still be turned down. Each test's registry is a local built on *auth_, so it is gone before
// TearDown resets auth_.
class ApiGuardRegistryTest : public testing::Test, protected test::SignedInAccount {
 protected:
  ApiGuardRegistryTest() : SignedInAccount("qv-api-guard-registry-test") {}
  void SetUp() override { sign_in({"42", "77"}, "42"); }
  void TearDown() override { auth_.reset(); }
};

// Returns no code for a success, so an unexpected success simply fails the comparison. Calling
// error() on it directly would be undefined.
template <class T>
std::optional<SyncErrorCode> error_of(const std::expected<T, SyncErrorCode>& answer) {
  return answer ? std::nullopt : std::optional(answer.error());
}

TEST_F(ApiGuardRegistryTest, UninstalledPartsRefuseWhileTheSignInChecksAreReal) {
  ApiGuardRegistry registry(*auth_);
  // The same registry is used through its separate interfaces. Both have a
  // require_ready_blog_document with a different last argument, and the type of the reference
  // decides which one is called.
  PreflightGuards& guards = registry;
  UploadGuards& uploads = registry;
  const auto internal = std::optional(SyncErrorCode::Internal);

  const auto active = guards.active_account_id();
  ASSERT_TRUE(active);
  EXPECT_EQ(*active, std::optional<std::string>("42"));
  EXPECT_EQ(guards.require_active_session("42"), "42");
  // The session checks need no installed part. Being signed in is not enough: 77 is refused
  // because it is not the active account.
  EXPECT_EQ(error_of(guards.require_active_session("77")), SyncErrorCode::AuthenticationChanged);

  // These calls name the active account, so the refusal cannot come from the session check, which
  // would answer AuthenticationChanged. Internal marks the missing part.
  EXPECT_EQ(error_of(guards.open_review_records("42", "101")), internal);
  EXPECT_EQ(error_of(guards.read_blog_document("42", "101", "5")), internal);
  EXPECT_EQ(error_of(guards.require_ready_blog_document("42", "101", std::optional<std::string_view>("5"))),
            internal);
  EXPECT_EQ(error_of(guards.read_blog_tags("42", "101", "5")), internal);
  EXPECT_EQ(error_of(guards.authorize_customer_inbox("42", InboxTarget{"101", InboxKind::Contacts}, false)),
            internal);
  EXPECT_EQ(error_of(guards.read_customer_profile("42", "101", "9")), internal);
  EXPECT_EQ(error_of(guards.authorize_staff_action("42", "101", "3", "12", StaffAction::Remove)), internal);
  EXPECT_EQ(error_of(guards.authorize_review_source_action("42", "101", ReviewSourceAction::Import, "3", "5")),
            internal);
  EXPECT_EQ(error_of(uploads.require_ready_blog_document("42", "101", std::stop_token())), internal);
  EXPECT_EQ(error_of(uploads.authorize_review_avatar_replace(ReviewAvatarReplaceRequest{}, {})), internal);
  EXPECT_EQ(error_of(uploads.review_avatar_form_fields(ReviewAttribution{})), internal);

  // With nothing installed there is no cache to clear.
  CacheDenials& denials = registry;
  // There is no result to compare. The test only needs these calls to return normally with no part
  // behind them, including the one without a generation.
  denials.mark_customer_inbox_forbidden(3, "42", "101", InboxKind::Comments);
  denials.deny_staff_management_cache(3, "42", "101");
  denials.deny_review_sources_cache(std::nullopt, "42", "101");
}

TEST_F(ApiGuardRegistryTest, AnInstalledPartAnswersItsOwnChecksAndDenialsOnly) {
  ApiGuardRegistry registry(*auth_);
  auto staff = std::make_shared<FakeStaff>();
  // The pointer is converted to the interface type because that type says which part is being
  // installed. The test keeps its own pointer to the fake so that it can read the log afterwards.
  registry.install(std::shared_ptr<StaffGuards>(staff));

  const auto authorized = registry.authorize_staff_action("42", "101", "3", "12", StaffAction::Remove);
  ASSERT_TRUE(authorized);
  EXPECT_EQ(authorized->generation, 7);
  registry.deny_staff_management_cache(4, "42", "101");
  EXPECT_EQ(staff->calls, (std::vector<std::string>{"authorize 42 101 3 remove", "deny 4 42 101"}));

  // The other domains are still missing.
  EXPECT_EQ(error_of(registry.authorize_review_source_action("42", "101", ReviewSourceAction::Check, "3", "5")),
            SyncErrorCode::Internal);
  // A denial for another domain must not land on the staff part: the log still holds just the one
  // authorization and the one denial from above.
  registry.deny_review_sources_cache(4, "42", "101");
  EXPECT_EQ(staff->calls.size(), 2u);

  // Installing nothing takes the part out again.
  registry.install(std::shared_ptr<StaffGuards>());
  EXPECT_EQ(error_of(registry.authorize_staff_action("42", "101", "3", "12", StaffAction::Remove)),
            SyncErrorCode::Internal);
}

}  // namespace
}  // namespace qv::sync
