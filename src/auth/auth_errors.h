#pragma once
// Failures of sign-in and accounts, and the answer a failed `auth_` command
// (or the sign-in error event) gives the page.
//
// Inside the subsystem a failure travels as an AuthErrorCode alone; a failure
// met while talking to the sign-in origin may carry diagnostics as an
// AuthFailure. At the page boundary either becomes one AuthCommandError.
//
// The tables are static data; every function here is pure and may be called
// from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace qv::json {
class Writer;
}

namespace qv::auth {

// Held in one byte; the order is the code's number.
enum class AuthErrorCode : std::uint8_t {
#define QV_AUTH_ERROR(member, code, message) member,
#include "auth/auth_error_codes.def"
#undef QV_AUTH_ERROR
};

inline constexpr std::size_t kAuthErrorCodeCount = 0
#define QV_AUTH_ERROR(member, code, message) +1
#include "auth/auth_error_codes.def"
#undef QV_AUTH_ERROR
    ;

// Stable snake_case code text sent to the page.
std::string_view auth_error_code_text(AuthErrorCode code) noexcept;
// The English sentence the page shows unchanged.
std::string_view auth_error_message(AuthErrorCode code) noexcept;
// The member's name ("StateMismatch"): the note the sign-in trace records
// for a failed token request.
std::string_view auth_error_member_name(AuthErrorCode code) noexcept;

// A failure with diagnostics of the step that failed.
struct AuthFailure {
  AuthErrorCode code = AuthErrorCode::Server;
  std::string stage;          // the step that failed, e.g. "token_exchange"
  std::string response_kind;  // snake_case class of what came back
  std::string detail;         // one English sentence explaining response_kind
  std::optional<std::uint16_t> http_status;
  std::optional<std::string> content_type;  // class of the reply's content type
  std::optional<std::string> request_id;    // the server's request identifier
  std::optional<std::uint8_t> attempts;     // requests made by the failing step

  bool operator==(const AuthFailure&) const = default;
};

// The response kind and detail of a request whose reply arrived but failed.
struct ReplyFailureKind {
  std::string_view response_kind;
  std::string_view detail;

  bool operator==(const ReplyFailureKind&) const = default;
};

ReplyFailureKind reply_failure_kind(AuthErrorCode code) noexcept;

// The answer to the page. Absent members are left out of the JSON object.
struct AuthCommandError {
  std::string code;
  std::string message;
  // Present together, exactly when the failure carried diagnostics.
  std::optional<std::string> stage;
  std::optional<std::string> response_kind;
  std::optional<std::string> detail;
  std::optional<std::uint16_t> http_status;
  std::optional<std::string> content_type;
  std::optional<std::string> request_id;
  std::optional<std::uint8_t> attempts;

  bool operator==(const AuthCommandError&) const = default;
};

// A bare code: code text and message only.
AuthCommandError auth_command_error(AuthErrorCode code);
// Code text and message from the tables; the diagnostics copied.
AuthCommandError auth_command_error(const AuthFailure& failure);

// {"code", "message", "stage", "responseKind", "detail", "httpStatus",
//  "contentType", "requestId", "attempts"} in that order, absent ones left out.
void write_auth_command_error(json::Writer& writer, const AuthCommandError& error);
std::string serialize_auth_command_error(const AuthCommandError& error);

}  // namespace qv::auth

// `fmt::format("{}", code)` gives the member name.
template <>
struct fmt::formatter<qv::auth::AuthErrorCode> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(qv::auth::AuthErrorCode code, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(qv::auth::auth_error_member_name(code), ctx);
  }
};
