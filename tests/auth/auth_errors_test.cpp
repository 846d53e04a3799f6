/*
 * Fixes the outward form of authentication errors: their numbers, names, texts and messages, and
 * the JSON made from them. Expected values are written as literals, so a changed word, number or
 * key order fails a test. One test walks the table of codes, the next ones serialise errors built
 * from a bare code or from an AuthFailure with diagnostics, and the last maps codes to the kind
 * and detail of a failed reply.
 */
#include "auth/auth_errors.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qv::auth {
namespace {

// The header promises a code fits one byte; growing the underlying type must
// be a decision, not a side effect.
static_assert(sizeof(AuthErrorCode) == 1);

// A row's position in kExpected is the expected number of its code, so rows cannot be sorted or
// inserted freely. Network stands at index 13 and LocalDataUnsafe, outside the alphabetical run,
// at 20; a row added in the middle would shift the numbers of all that follow.
struct CodeRow {
  AuthErrorCode code;
  std::string_view member;
  // This is the identifier written as "code" in the JSON. It need not be unique: InvalidCallback
  // and StateMismatch share one.
  std::string_view text;
  std::string_view message;
};

// Written out independently of the table in the source, so a row that drifts
// there shows up here.
constexpr CodeRow kExpected[] = {
    {AuthErrorCode::AccountLimit, "AccountLimit", "connected_account_limit",
     "Remove a connected account before adding another."},
    {AuthErrorCode::BrowserOpen, "BrowserOpen", "browser_open_failed",
     "The secure sign-in page could not be opened."},
    {AuthErrorCode::Cancelled, "Cancelled", "authentication_cancelled",
     "Authentication was cancelled. Please try again."},
    {AuthErrorCode::Configuration, "Configuration", "authentication_not_configured",
     "Secure authentication is not configured for this build."},
    {AuthErrorCode::CredentialCorrupt, "CredentialCorrupt", "stored_authentication_invalid",
     "Stored authentication data is damaged. Reconnect this account."},
    {AuthErrorCode::CredentialStore, "CredentialStore", "secure_storage_unavailable",
     "The operating system credential store is unavailable."},
    {AuthErrorCode::InvalidCallback, "InvalidCallback", "invalid_authentication_response",
     "The authentication response could not be verified."},
    {AuthErrorCode::InvalidResponse, "InvalidResponse", "invalid_server_response",
     "Quorvane returned an unexpected authentication response."},
    {AuthErrorCode::InvalidTwoFactorCode, "InvalidTwoFactorCode", "invalid_two_factor_code",
     "The verification code was not accepted."},
    {AuthErrorCode::LocalData, "LocalData", "local_account_cleanup_failed",
     "The local workspace could not safely finish the account change."},
    {AuthErrorCode::LocalDataBusy, "LocalDataBusy", "local_workspace_busy",
     "The workspace is still syncing. Wait for the current sync to finish and try again."},
    {AuthErrorCode::LocalDataDatabase, "LocalDataDatabase", "local_workspace_database_error",
     "The local workspace database could not be written. Close any other copy of the app and try "
     "again."},
    {AuthErrorCode::LocalDataLayout, "LocalDataLayout", "local_workspace_unavailable",
     "The local workspace folder could not be opened. Check that the app data folder is accessible."},
    {AuthErrorCode::Network, "Network", "authentication_network_error",
     "Quorvane could not be reached. Check your connection and try again."},
    {AuthErrorCode::NotAuthenticated, "NotAuthenticated", "not_authenticated", "Sign in to continue."},
    {AuthErrorCode::RateLimited, "RateLimited", "authentication_rate_limited",
     "Too many authentication attempts. Please wait and try again."},
    {AuthErrorCode::Server, "Server", "authentication_server_error",
     "Quorvane could not complete authentication."},
    {AuthErrorCode::StateMismatch, "StateMismatch", "invalid_authentication_response",
     "The authentication response could not be verified."},
    {AuthErrorCode::TwoFactorRequired, "TwoFactorRequired", "two_factor_required",
     "Enter your six-digit verification code to continue."},
    {AuthErrorCode::VerificationRequired, "VerificationRequired", "verification_required",
     "Verify your email address before loading shops."},
    {AuthErrorCode::LocalDataUnsafe, "LocalDataUnsafe", "local_workspace_unsafe",
     "The local workspace folder is unsafe to use: part of its path is a link or is not a folder."},
};

TEST(AuthErrorCode, EveryCodeHasItsNumberMemberNameTextAndMessage) {
  // Comparing the counts first catches a code that was added without a row, which the loop alone
  // would not visit.
  ASSERT_EQ(std::size(kExpected), kAuthErrorCodeCount);
  for (std::size_t i = 0; i < std::size(kExpected); ++i) {
    const CodeRow& row = kExpected[i];
    SCOPED_TRACE(row.member);
    EXPECT_EQ(static_cast<std::size_t>(row.code), i);
    EXPECT_EQ(auth_error_member_name(row.code), row.member);
    // Formatting a code through fmt gives the enumerator's name and not the JSON identifier:
    // Server comes out as "Server", not as "authentication_server_error".
    EXPECT_EQ(fmt::format("{}", row.code), row.member);
    EXPECT_EQ(auth_error_code_text(row.code), row.text);
    EXPECT_EQ(auth_error_message(row.code), row.message);
    // The combined error must carry the same two texts as the single lookups above, so both routes
    // are held to one row.
    const AuthCommandError error = auth_command_error(row.code);
    EXPECT_EQ(error.code, row.text);
    EXPECT_EQ(error.message, row.message);
  }
}

TEST(AuthCommandError, BareCodeWritesExactlyCodeThenMessage) {
  // The whole string is compared, which fixes the key order and the absence of blanks between
  // members. An error made from a bare code has no diagnostic keys at all, not even with null
  // values.
  EXPECT_EQ(serialize_auth_command_error(auth_command_error(AuthErrorCode::NotAuthenticated)),
            R"({"code":"not_authenticated","message":"Sign in to continue."})");
}

TEST(AuthCommandError, CallbackAndStateFailuresAnswerTheSame) {
  // The two codes differ as enumerators but share text and message, so a reader of the answer
  // cannot tell whether the state or another part of the callback was refused. Equality is checked
  // on the struct and again on its JSON.
  EXPECT_EQ(auth_command_error(AuthErrorCode::InvalidCallback),
            auth_command_error(AuthErrorCode::StateMismatch));
  EXPECT_EQ(serialize_auth_command_error(auth_command_error(AuthErrorCode::InvalidCallback)),
            serialize_auth_command_error(auth_command_error(AuthErrorCode::StateMismatch)));
}

TEST(AuthCommandError, FailureDiagnosticsAreWrittenInOrderAndAbsentOnesLeftOut) {
  // The status, content type, request id and attempts stay unset here. The other two failures
  // start as copies, so stage and detail are the same in all three cases.
  AuthFailure bare;
  bare.code = AuthErrorCode::Network;
  bare.stage = "token_exchange";
  bare.response_kind = "timeout";
  bare.detail = "No reply.";

  AuthFailure full = bare;
  full.code = AuthErrorCode::RateLimited;
  full.response_kind = "rate_limited";
  full.http_status = 429;
  full.content_type = "application/json";
  full.request_id = "abc-1";
  full.attempts = 3;

  AuthFailure some = bare;
  some.code = AuthErrorCode::Server;
  // Zero is a set value and has to appear as "httpStatus":0, while the content type and request
  // id, which are not set, are left out. Presence decides, not whether the number is zero.
  some.http_status = 0;
  some.attempts = 255;

  // The expected JSON is split over adjacent raw literals that the compiler joins, so the line
  // breaks in the table add no characters to it.
  const struct {
    const char* name;
    AuthFailure failure;
    std::string_view json;
  } cases[] = {
      {"no optional member: five keys", bare,
       R"({"code":"authentication_network_error","message":"Quorvane could not be reached. Check your )"
       R"(connection and try again.","stage":"token_exchange","responseKind":"timeout","detail":"No reply."})"},
      {"every member", full,
       R"({"code":"authentication_rate_limited","message":"Too many authentication attempts. Please wait )"
       R"(and try again.","stage":"token_exchange","responseKind":"rate_limited","detail":"No reply.",)"
       R"("httpStatus":429,"contentType":"application/json","requestId":"abc-1","attempts":3})"},
      {"status and attempts at their bounds", some,
       R"({"code":"authentication_server_error","message":"Quorvane could not complete authentication.",)"
       R"("stage":"token_exchange","responseKind":"timeout","detail":"No reply.","httpStatus":0,)"
       R"("attempts":255})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serialize_auth_command_error(auth_command_error(c.failure)), c.json);
  }
}

TEST(ReplyFailureKind, NamedCodesHaveTheirOwnKindAndOthersShareOne) {
  // The first six codes have a kind of their own; TwoFactorRequired and CredentialStore stand for
  // those that fall back to "authentication_response_error". A kind is not the JSON code:
  // NotAuthenticated gives "authorization_rejected" here but "not_authenticated" as an error code.
  const struct {
    AuthErrorCode code;
    std::string_view kind;
    std::string_view detail;
  } cases[] = {
      {AuthErrorCode::InvalidResponse, "invalid_response_body",
       "An HTTP response arrived, but its JSON body did not match the expected authentication schema."},
      {AuthErrorCode::Network, "response_body_error",
       "Quorvane returned HTTP headers, but the response body could not be read completely."},
      {AuthErrorCode::NotAuthenticated, "authorization_rejected",
       "Quorvane rejected the one-time authorization grant. Start sign-in again."},
      {AuthErrorCode::RateLimited, "rate_limited",
       "Quorvane returned a rate-limit response for the authentication request."},
      {AuthErrorCode::Server, "unexpected_http_status",
       "Quorvane returned an HTTP status that cannot complete authentication."},
      {AuthErrorCode::VerificationRequired, "verification_required",
       "Quorvane requires account verification before this request can continue."},
      {AuthErrorCode::TwoFactorRequired, "authentication_response_error",
       "Quorvane returned a response that could not complete authentication."},
      {AuthErrorCode::CredentialStore, "authentication_response_error",
       "Quorvane returned a response that could not complete authentication."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(auth_error_member_name(c.code));
    // The parentheses around the braced value are needed: the preprocessor would otherwise split
    // the macro's arguments at the comma inside the braces and hand EXPECT_EQ three of them.
    EXPECT_EQ(reply_failure_kind(c.code), (ReplyFailureKind{c.kind, c.detail}));
  }
}

}  // namespace
}  // namespace qv::auth
