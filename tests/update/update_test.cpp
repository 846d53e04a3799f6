/*
 * Pins the text of the update error codes and four update phases, and the equality of installed
 * identities. The error texts are matched by enum value, so reordering the enum breaks the test
 * just as renaming a text does. The identity test changes one field at a time.
 */
#include "update/update.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qv::update {
namespace {

TEST(UpdateErrorCodeTest, TextsAreTheStableCodesInOrder) {
  // A text's position is its enum value: index 0 is "unsupported_target", index 19
  // "recovery_required".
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
  // Fatal, so the loop is not entered when the table and the enum differ in size.
  ASSERT_EQ(kUpdateErrorKinds, std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(update_error_code_string(static_cast<UpdateErrorCode>(i)), expected[i]) << i;
  }
  // Success takes the value right after the 20 errors and is not counted in kUpdateErrorKinds.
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
  const InstalledIdentity base{"0.4.2", std::nullopt, "linux", "x64", "tar.zst", "alpha"};
  EXPECT_EQ(base, base);

  auto with_build = base;
  with_build.build = 0;  // a present 0 is not an absent build
  EXPECT_NE(base, with_build);
  // Copied from base again, so that only the channel differs.
  auto other_channel = base;
  other_channel.channel = "stable";
  EXPECT_NE(base, other_channel);
  auto other_package = base;
  other_package.package_type = "msi";
  EXPECT_NE(base, other_package);
}

}  // namespace
}  // namespace qv::update
