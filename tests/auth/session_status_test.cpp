// What the page is told about a session, an account and a sign-in.

#include "auth/session_status.h"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_config.h"

namespace qv::auth {
namespace {

// Copies the views into owning strings so the result compares directly with the lists the
// functions return.
std::vector<std::string> all_of(std::span<const std::string_view> scopes) {
  return std::vector<std::string>(scopes.begin(), scopes.end());
}

TEST(SessionStatus, ScopeListsFollowTheRequestedOrderAndIgnoreOtherTokens) {
  // The requested list holds its read scopes first, so what follows the first kReadScopeCount
  // entries is the write part. The cases show that profile belongs to it and articles does not.
  const std::vector<std::string> writes =
      all_of(std::span<const std::string_view>(auth::kRequestedScopes).subspan(auth::kReadScopeCount));
  const struct {
    const char* name;
    std::optional<std::string_view> scope;
    std::vector<std::string> granted;
    std::vector<std::string> granted_writes;
  } cases[] = {
      {"absent", std::nullopt, {}, {}},
      {"only unknown scopes", "admin:all other", {}, {}},
      {"repeated, out of order, any white space",
       "profile\tarticles  profile\nbackoffice:shop:read\r\fbackoffice:shop:add",
       {"backoffice:shop:read", "articles", "profile", "backoffice:shop:add"},
       {"profile", "backoffice:shop:add"}},
      {"case matters", "PROFILE Articles", {}, {}},
  };
  // The flag picks the granted scopes when true and the missing ones when false, so the two lists
  // add up to 72 requested scopes, 50 of them writes. The repeated case grants 4 and 2, which
  // leaves 68 and 48 missing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(granted_scopes_of(c.scope, true), c.granted);
    EXPECT_EQ(granted_write_scopes_of(c.scope, true), c.granted_writes);
    EXPECT_EQ(granted_scopes_of(c.scope, false).size(), 72 - c.granted.size());
    EXPECT_EQ(granted_write_scopes_of(c.scope, false).size(), 50 - c.granted_writes.size());
  }
  EXPECT_EQ(granted_write_scopes_of(std::nullopt, false), writes);
}

TEST(SessionStatus, IsWrittenWithItsKeysInOrder) {
  StoredSession session;
  session.access_token = SecretText(std::string_view("at-never-shown"));
  session.refresh_token = SecretText(std::string_view("rt-never-shown"));
  session.expires_at = 1'769'850'900;  // 2026-01-31T09:15:00Z
  session.scope = "backoffice:shop:read backoffice:shop:write";
  session.user.id = "42";
  session.user.email_verified = false;

  AuthSessionStatus status = session_status_of(session);
  EXPECT_TRUE(status.verification_required);
  EXPECT_FALSE(status.local_only);
  EXPECT_EQ(status.granted_write_scopes, std::vector<std::string>{"backoffice:shop:write"});
  // A session status counts missing write scopes alone: 50 less the one granted. The granted read
  // scope does not enter into it.
  EXPECT_EQ(status.missing_scopes.size(), 49u);

  // Cut to one entry to keep the expected text below short.
  status.missing_scopes = {"profile"};
  EXPECT_EQ(serialize_session_status(status),
            R"({"user":{"id":"42","name":null,"email":null,"avatar":null,"premium":false,)"
            R"("emailVerified":false,"twoFactorEnabled":false},"expiresAt":"2026-01-31T09:15:00+00:00",)"
            R"("verificationRequired":true,"localOnly":false,)"
            R"("grantedWriteScopes":["backoffice:shop:write"],"missingScopes":["profile"]})");

  // Without an expiry the key stays and its value is null. Both token texts contain the phrase
  // searched for last, so one search covers them both.
  session.expires_at.reset();
  session.user.email_verified = true;
  const std::string without_expiry = serialize_session_status(session_status_of(session));
  EXPECT_NE(without_expiry.find(R"("expiresAt":null,"verificationRequired":false)"), std::string::npos);
  EXPECT_EQ(without_expiry.find("never-shown"), std::string::npos);
}

TEST(SessionStatus, AnExpiryOutsideTheCalendarIsLeftOut) {
  // Zero is a real time, distinct from an absent expiry. The number in the last check is the first
  // second after the year 9999.
  EXPECT_EQ(expiry_text(0), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(expiry_text(std::nullopt), std::nullopt);
  EXPECT_EQ(expiry_text(253'402'300'800), std::nullopt);  // year 10000
}

TEST(SessionStatus, AccountSnapshotsListAllRequestedScopes) {
  StoredSession session;
  session.scope = "articles backoffice:wallet:read";
  session.user.id = "7";
  session.user.email_verified = true;
  const AccountSnapshot snapshot = account_snapshot_of("7", session, true);
  EXPECT_EQ(snapshot.granted_scopes, (std::vector<std::string>{"articles", "backoffice:wallet:read"}));
  // A snapshot counts read scopes as well, so 72 less the two granted are missing, whereas a
  // session status reports write scopes only.
  EXPECT_EQ(snapshot.missing_scopes.size(), 70u);
  EXPECT_TRUE(snapshot.is_active);
  EXPECT_FALSE(snapshot.verification_required);
  EXPECT_EQ(snapshot.expires_at, std::nullopt);
}

TEST(SessionStatus, OutcomesCarryASessionOnlyWhenAuthenticated) {
  // With no session the key is left out altogether, not written as null.
  EXPECT_EQ(serialize_auth_outcome({AuthOutcomeStatus::RequiresTwoFactor, std::nullopt}),
            R"({"status":"requires_two_factor"})");
  AuthSessionStatus status;
  status.user.id = "1";
  const std::string authenticated = serialize_auth_outcome({AuthOutcomeStatus::Authenticated, status});
  EXPECT_TRUE(authenticated.starts_with(R"({"status":"authenticated","session":{"user":{"id":"1",)"))
      << authenticated;
}

}  // namespace
}  // namespace qv::auth
