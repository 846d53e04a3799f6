#include "update/update.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qv::update {
namespace {

TEST(UpdateErrorCodeTest, TextsAreTheStableCodesInOrder) {
  const std::string_view expected[] = {
      "unsupported_target",
      "installed_metadata_missing",
      "trust_not_configured",
      "unknown_key",
      "verification_failed",
      "invalid_manifest",
      "invalid_request",
      "no_release",
      "server_unavailable",
      "rate_limited",
      "offline",
      "timeout",
      "check_failed",
      "download_failed",
      "disk_error",
      "busy",
      "canceled",
      "native_signature_failed",
      "automatic_install_unavailable",
      "recovery_required",
  };
  ASSERT_EQ(kUpdateErrorKinds, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(update_error_code_string(static_cast<UpdateErrorCode>(i)), expected[i]) << i;
  }
  EXPECT_EQ(static_cast<std::size_t>(UpdateErrorCode::Success), 20u);
  EXPECT_EQ(update_error_code_string(UpdateErrorCode::Success), "success");
}

TEST(UpdatePhaseTest, TextsInOrder) {
  EXPECT_EQ(update_phase_string(UpdatePhase::Ready), "ready");
  EXPECT_EQ(update_phase_string(UpdatePhase::AwaitingHealth), "awaiting_health");
  EXPECT_EQ(update_phase_string(UpdatePhase::RolledBack), "rolled_back");
  EXPECT_EQ(update_phase_string(UpdatePhase::Failed), "failed");
}

TEST(InstalledIdentityTest, EqualOnlyWhenEveryFieldIsEqual) {
  const InstalledIdentity base = installed_identity();
  EXPECT_EQ(base, installed_identity());
  EXPECT_FALSE(base.build.has_value()) << "local builds carry no build number";

  auto with_build = base;
  with_build.build = 0;  // a present 0 is not an absent build
  EXPECT_NE(base, with_build);
  auto other_channel = base;
  other_channel.channel = "stable";
  EXPECT_NE(base, other_channel);
  auto other_package = base;
  other_package.package_type = "msi";
  EXPECT_NE(base, other_package);
}

TEST(UpdateSupportTest, BuiltInTrustHoldsNoKeySoUpdateCannotRun) {
  const auto trust = parse_trust_policy();
  ASSERT_TRUE(trust.has_value());
  EXPECT_FALSE(trust->usable());
  const auto support = check_update_support(installed_identity(), *trust);
  ASSERT_FALSE(support.has_value());
  EXPECT_EQ(support.error(), UpdateErrorCode::TrustNotConfigured);
  EXPECT_FALSE(install_policy_allows());
}

TEST(UpdateSupportTest, PartialTrustIsStillNotConfigured) {
  // Each of key, download base and publisher is needed.
  for (int missing = 0; missing < 3; ++missing) {
    Trust trust{{"key"}, "https://downloads.example", "Publisher"};
    if (missing == 0) trust.public_keys.clear();
    if (missing == 1) trust.download_base.clear();
    if (missing == 2) trust.publisher.clear();
    const auto support = check_update_support(installed_identity(), trust);
    ASSERT_FALSE(support.has_value());
    EXPECT_EQ(support.error(), UpdateErrorCode::TrustNotConfigured) << missing;
  }
  // Even complete settings cannot install here: there is no installer backend.
  const auto support =
      check_update_support(installed_identity(), Trust{{"key"}, "https://d.example", "P"});
  ASSERT_FALSE(support.has_value());
  EXPECT_EQ(support.error(), UpdateErrorCode::UnsupportedTarget);
}

TEST(UnconfiguredBuildTest, LaterOperationsFailInsteadOfPretending) {
  const std::filesystem::path root = "/nonexistent";
  const Trust trust;
  Pending pending;
  pending.phase = UpdatePhase::Queued;

  EXPECT_FALSE(update_root_from_env());
  EXPECT_FALSE(acquire_update_operation_lock(root));
  EXPECT_FALSE(read_pending_update(root, trust));
  EXPECT_FALSE(write_pending_update(root, pending));
  EXPECT_FALSE(find_installed_app(root, pending, trust));
  EXPECT_FALSE(verify_staged_payload(root, pending, trust));
  EXPECT_FALSE(check_install_disk_space(1));
  EXPECT_FALSE(run_update_helper_install(root, pending, trust));
  EXPECT_FALSE(restore_previous_app(root, pending, trust));
  EXPECT_FALSE(set_recovery_run_value(root, pending, false));
  EXPECT_FALSE(install_directory());
  EXPECT_EQ(pending.phase, UpdatePhase::Queued);
}

}  // namespace
}  // namespace qv::update
