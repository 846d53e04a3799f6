#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/json_reading.h"
#include "auth/safe_user.h"
#include "core/json.h"

namespace qv::auth {
namespace {

constexpr std::string_view kAuthorizeUrl = "https://www.quorvane.example/oauth/authorize";

using test::parsed;

std::expected<SafeUser, AuthErrorCode> profile_of(std::string_view user_json,
                                                  std::string_view authorize_url = kAuthorizeUrl) {
  return parse_account_profile(parsed(user_json), authorize_url);
}

std::string json_text(std::string_view text) {
  std::string out;
  json::write_string_literal(text, out);
  return out;
}

TEST(AccountProfileTest, IdRules) {
  struct Case {
    const char* name;
    std::string id_json;
    std::optional<std::string> id;  // none: the parse fails
    bool avatar;
  };
  const Case cases[] = {
      {"number", "42", "42", true},
      {"digits as text", "\"42\"", "42", true},
      {"largest number", "18446744073709551615", "18446744073709551615", true},
      {"text with a letter", "\"u42\"", "u42", false},
      {"text with a hyphen", "\"4-2\"", "4-2", false},
      {"text kept untrimmed", "\" 42\"", " 42", false},
      {"text of 128 bytes", json_text(std::string(128, 'x')), std::string(128, 'x'), false},
      {"text of 129 bytes", json_text(std::string(129, 'x')), std::nullopt, false},
      {"text with a tab", "\"4\\t2\"", std::nullopt, false},
      {"text with U+0085", "\"4\\u00852\"", std::nullopt, false},
      {"empty text", "\"\"", std::nullopt, false},
      {"zero", "0", std::nullopt, false},
      {"negative", "-1", std::nullopt, false},
      {"fraction", "4.2", std::nullopt, false},
      {"exponent", "4e2", std::nullopt, false},
      {"past 64 bits", "18446744073709551616", std::nullopt, false},
      {"null", "null", std::nullopt, false},
      {"boolean", "true", std::nullopt, false},
      {"array", "[42]", std::nullopt, false},
      {"object", "{\"id\":42}", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto profile = profile_of("{\"id\":" + c.id_json + "}");
    if (!c.id) {
      ASSERT_FALSE(profile);
      EXPECT_EQ(profile.error(), AuthErrorCode::InvalidResponse);
      continue;
    }
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->id, *c.id);
    if (c.avatar) {
      EXPECT_EQ(profile->avatar, "https://www.quorvane.example/users/" + *c.id + "/profile/avatar/small");
    } else {
      EXPECT_FALSE(profile->avatar);
    }
  }
  for (const char* user : {"{}", "[{\"id\":42}]", "\"42\"", "null"}) {
    SCOPED_TRACE(user);
    EXPECT_FALSE(profile_of(user));
  }
}

TEST(AccountProfileTest, UnusableNameOrEmailIsAbsentWithoutFailing) {
  struct Case {
    const char* name;
    std::string value_json;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"plain", "\"Ada Merchant\"", "Ada Merchant"},
      {"kept untrimmed", "\" Ada \"", " Ada "},
      {"2048 bytes", json_text(std::string(2048, 'n')), std::string(2048, 'n')},
      {"2049 bytes", json_text(std::string(2049, 'n')), std::nullopt},
      {"line break", "\"Ada\\nMerchant\"", std::nullopt},
      {"empty", "\"\"", std::nullopt},
      {"number", "7", std::nullopt},
      {"null", "null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto profile = profile_of("{\"id\":1,\"name\":" + c.value_json + ",\"email\":" + c.value_json + "}");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->name, c.expected);
    EXPECT_EQ(profile->email, c.expected);
  }
}

TEST(AccountProfileTest, FlagsFollowTheirFirstApplicableMember) {
  struct Case {
    const char* members;
    bool premium;
    bool email_verified;
    bool two_factor;
  };
  const Case cases[] = {
      {"", false, false, false},
      {R"("premium":true)", true, false, false},
      {R"("premium":"true")", false, false, false},
      {R"("premium":1)", false, false, false},
      {R"("email_verified":true)", false, true, false},
      {R"("emailVerified":true)", false, true, false},
      {R"("email_verified":false,"emailVerified":true)", false, false, false},
      // A present non-boolean "email_verified" hides "emailVerified".
      {R"("email_verified":"yes","emailVerified":true)", false, false, false},
      {R"("email_verified":"yes","emailVerified":true,"verified":true)", false, true, false},
      {R"("verified":true)", false, true, false},
      {R"("verified":"true","email_verified_at":"2024-01-01")", false, true, false},
      {R"("email_verified_at":"2024-01-01")", false, true, false},
      {R"("email_verified_at":null,"emailVerifiedAt":"2024-01-01")", false, false, false},
      {R"("emailVerifiedAt":"x")", false, true, false},
      {R"("emailVerifiedAt":null)", false, false, false},
      {R"("has_2fa":true)", false, false, true},
      {R"("two_factor_enabled":true)", false, false, true},
      {R"("twoFactorEnabled":true)", false, false, true},
      // The first present key decides, even when it is not a boolean.
      {R"("has_2fa":"yes","twoFactorEnabled":true)", false, false, false},
      {R"("password_security":{"google2fa_enable":true})", false, false, true},
      {R"("password_security":{"google2fa_enable":1})", false, false, false},
      {R"("password_security":[true])", false, false, false},
      {R"("password_security":{"google2fa_enable":true},"has_2fa":false)", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.members);
    const std::string members = c.members;
    const auto profile = profile_of("{\"id\":1" + (members.empty() ? "" : "," + members) + "}");
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->premium, c.premium);
    EXPECT_EQ(profile->email_verified, c.email_verified);
    EXPECT_EQ(profile->two_factor_enabled, c.two_factor);
  }
}

TEST(AccountProfileTest, AvatarTakesOnlyTheOriginOfTheAuthorizeUrl) {
  struct Case {
    const char* authorize_url;
    std::optional<std::string> avatar;
  };
  const Case cases[] = {
      {"https://auth.example:8443/oauth/authorize?client=1#top",
       "https://auth.example:8443/users/7/profile/avatar/small"},
      {"https://auth.example:443/a/b/c?", "https://auth.example/users/7/profile/avatar/small"},
      {"not a url", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authorize_url);
    const auto profile = profile_of(R"({"id":7})", c.authorize_url);
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->avatar, c.avatar);
  }
}

TEST(AccountProfileTest, WrittenProfileHasAllSevenKeys) {
  const auto profile = profile_of(R"({"id":"u1","premium":true})");
  ASSERT_TRUE(profile);
  json::Writer writer;
  write_safe_user(writer, *profile);
  EXPECT_EQ(writer.take(),
            R"({"id":"u1","name":null,"email":null,"avatar":null,"premium":true,"emailVerified":false,)"
            R"("twoFactorEnabled":false})");
}

}  // namespace
}  // namespace qv::auth
