/*
 * Pins down how sign-in requests are traced: tokens are reduced to a short digest prefix, entries
 * go into a bounded list, and that list is rendered as JSON. Most tests build a local trace,
 * record into it and compare the snapshot with the JSON text. The last one goes through the
 * process-wide trace, whose contents outlive a single test.
 */
#include "auth/auth_trace.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <string_view>

#include "core/crypto.h"

namespace qv::auth {
namespace {

TEST(TokenFingerprint, IsTheFirstFourDigestBytesInHexOrADash) {
  EXPECT_EQ(token_fingerprint(""), "-");
  // SHA-256("abc") = ba7816bf 8f01cfea ...
  EXPECT_EQ(token_fingerprint("abc"), "ba7816bf");
  // A token far longer than the result. The regex must match the whole string, so exactly eight
  // lowercase hex digits pass.
  const std::string token(4096, 't');
  const std::string fingerprint = token_fingerprint(token);
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("[0-9a-f]{8}"))) << fingerprint;
  EXPECT_EQ(token_fingerprint(token), fingerprint);
  EXPECT_NE(token_fingerprint(token + "u"), fingerprint);
}

TEST(SignInTrace, KeepsTheLatestFortyEntriesOldestFirst) {
  SignInTrace trace;
  // One record more than the trace keeps: request 1 is dropped, leaving 2 to 41, so index i holds
  // request i + 2.
  for (int i = 1; i <= 41; ++i) {
    trace.record("request " + std::to_string(i), "", std::nullopt, "ok");
  }
  const auto entries = trace.snapshot();
  // Asserted rather than expected, because front() and back() on an empty container are undefined.
  ASSERT_EQ(entries.size(), kSignInTraceCapacity);
  EXPECT_EQ(entries.front().request, "request 2");
  EXPECT_EQ(entries.back().request, "request 41");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].request, "request " + std::to_string(i + 2));
  }
}

TEST(SignInTrace, EntriesHoldTheFingerprintNeverTheToken) {
  SignInTrace trace;
  const std::string token = "access-token-value-that-must-not-appear";
  trace.record(kTraceCodeExchange, token, 200, "ok");
  // An error code passed as the note is stored as its enumerator name.
  trace.record(kTraceRefresh, "", 400, AuthErrorCode::NotAuthenticated);
  trace.record(kTraceShopList, token, std::nullopt, AuthErrorCode::Network);

  const auto entries = trace.snapshot();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].request, "POST /oauth/token authorization_code");
  EXPECT_EQ(entries[0].token, token_fingerprint(token));
  EXPECT_EQ(entries[0].note, "ok");
  EXPECT_EQ(entries[0].http_status, 200);
  EXPECT_EQ(entries[1].token, "-");
  EXPECT_EQ(entries[1].note, "NotAuthenticated");
  EXPECT_EQ(entries[2].note, "Network");
  EXPECT_EQ(entries[2].http_status, std::nullopt);

  const std::string json = trace.to_json();
  EXPECT_EQ(json.find(token), std::string::npos);
  for (const auto& entry : entries) {
    // The clock is not controlled here, so only the UTC millisecond shape is checked.
    EXPECT_TRUE(std::regex_match(entry.at, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << entry.at;
  }
}

TEST(SignInTrace, JsonListsEveryEntryWithItsKeysInOrder) {
  SignInTrace trace;
  EXPECT_EQ(trace.to_json(), "[]");
  trace.record(kTraceTwoFactorCheck, "abc", 200, "ok");
  trace.record(kTraceTwoFactorVerify, "", std::nullopt, AuthErrorCode::InvalidTwoFactorCode);
  const auto entries = trace.snapshot();
  ASSERT_EQ(entries.size(), 2u);
  // The timestamps are copied from the snapshot, since they differ on each run; everything else is
  // literal, including null for a missing status.
  EXPECT_EQ(
      trace.to_json(),
      R"([{"at":")" + entries[0].at +
          R"(","request":"GET /security/2fa/check","token":"ba7816bf","httpStatus":200,"note":"ok"},)"
          R"({"at":")" +
          entries[1].at +
          R"(","request":"POST /auth/2fa","token":"-","httpStatus":null,"note":"InvalidTwoFactorCode"}])");
}

TEST(SignInTrace, TheProcessWideTraceAnswersTheCommand) {
  // Other tests in the same process may already have recorded here, so only the last entry is
  // compared.
  record_trace(kTraceShopList, "shop-list-token", 503, AuthErrorCode::Server);
  const std::string json = auth_trace_json();
  EXPECT_TRUE(json.starts_with("[{") && json.ends_with("}]")) << json;
  EXPECT_TRUE(json.ends_with(R"("request":"GET /shops/me","token":")" +
                             token_fingerprint("shop-list-token") +
                             R"(","httpStatus":503,"note":"Server"}])"))
      << json;
  EXPECT_EQ(json.find("shop-list-token"), std::string::npos);
}

}  // namespace
}  // namespace qv::auth
