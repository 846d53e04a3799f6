/*
 * Maps each AuthErrorCode to its fixed texts through one table and builds the error object the
 * page receives. A bare code takes its code text and message from the table; an AuthFailure starts
 * from the same two and adds its diagnostics. The writer then puts out the members that are
 * present, in a fixed order.
 */
#include "auth/auth_errors.h"

#include <array>

#include "core/json.h"

namespace qv::auth {
namespace {

// The views point at string literals, so a view handed out by the lookups below stays valid for
// the whole run.
struct AuthErrorRow {
  std::string_view member;
  std::string_view code;
  std::string_view message;
};

// The enum and this table expand from the same list, so a row's index equals its code's number and
// the two cannot drift apart.
constexpr std::array<AuthErrorRow, kAuthErrorCodeCount> kRows{{
#define QV_AUTH_ERROR(member, code, message) {#member, code, message},
#include "auth/auth_error_codes.def"
#undef QV_AUTH_ERROR
}};

// Adding or removing a code stops the build here until the number is changed on purpose.
static_assert(kAuthErrorCodeCount == 21);

// A value cast from outside the table reads as CredentialStore rather than
// indexing past the end.
const AuthErrorRow& row(AuthErrorCode code) noexcept {
  const auto index = static_cast<std::size_t>(code);
  return kRows[index < kRows.size() ? index : static_cast<std::size_t>(AuthErrorCode::CredentialStore)];
}

}  // namespace

std::string_view auth_error_code_text(AuthErrorCode code) noexcept { return row(code).code; }

std::string_view auth_error_message(AuthErrorCode code) noexcept { return row(code).message; }

std::string_view auth_error_member_name(AuthErrorCode code) noexcept { return row(code).member; }

ReplyFailureKind reply_failure_kind(AuthErrorCode code) noexcept {
  switch (code) {
    case AuthErrorCode::InvalidResponse:
      return {"invalid_response_body",
              "An HTTP response arrived, but its JSON body did not match the expected authentication "
              "schema."};
    case AuthErrorCode::Network:
      return {"response_body_error",
              "Quorvane returned HTTP headers, but the response body could not be read completely."};
    case AuthErrorCode::NotAuthenticated:
      return {"authorization_rejected",
              "Quorvane rejected the one-time authorization grant. Start sign-in again."};
    case AuthErrorCode::RateLimited:
      return {"rate_limited", "Quorvane returned a rate-limit response for the authentication request."};
    case AuthErrorCode::Server:
      return {"unexpected_http_status",
              "Quorvane returned an HTTP status that cannot complete authentication."};
    case AuthErrorCode::VerificationRequired:
      return {"verification_required",
              "Quorvane requires account verification before this request can continue."};
    // Takes every code without a case of its own, so a new code compiles without a change here and
    // gets this general text.
    default:
      return {"authentication_response_error",
              "Quorvane returned a response that could not complete authentication."};
  }
}

AuthCommandError auth_command_error(AuthErrorCode code) {
  AuthCommandError error;
  error.code = std::string(auth_error_code_text(code));
  error.message = std::string(auth_error_message(code));
  return error;
}

AuthCommandError auth_command_error(const AuthFailure& failure) {
  AuthCommandError error = auth_command_error(failure.code);
  // Stage, kind and detail are set even when the failure left them empty, so they count as
  // present; the other diagnostics stay absent when the failure has none.
  error.stage = failure.stage;
  error.response_kind = failure.response_kind;
  error.detail = failure.detail;
  error.http_status = failure.http_status;
  error.content_type = failure.content_type;
  error.request_id = failure.request_id;
  error.attempts = failure.attempts;
  return error;
}

void write_auth_command_error(json::Writer& writer, const AuthCommandError& error) {
  writer.begin_object().member("code", error.code).member("message", error.message);
  // Tests presence, not content: an empty stage is still written, as an empty string.
  if (error.stage) writer.member("stage", *error.stage);
  if (error.response_kind) writer.member("responseKind", *error.response_kind);
  if (error.detail) writer.member("detail", *error.detail);
  if (error.http_status) writer.key("httpStatus").unsigned_integer(*error.http_status);
  if (error.content_type) writer.member("contentType", *error.content_type);
  if (error.request_id) writer.member("requestId", *error.request_id);
  if (error.attempts) writer.key("attempts").unsigned_integer(*error.attempts);
  writer.end_object();
}

std::string serialize_auth_command_error(const AuthCommandError& error) {
  json::Writer writer;
  write_auth_command_error(writer, error);
  return writer.take();
}

}  // namespace qv::auth
