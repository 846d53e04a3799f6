#pragma once
// The feedback error codes and the error answer with which both feedback
// commands reject the page's call:
//   {"code", "message"}                      checks, account, scope, most
//                                            token failures, no HTTP client
//   {"code", "message", "detail": {...}}     transport failures (the
//                                            transport form) and answers of
//                                            the platform (the response form)
// Members are written in the order of the structs below; a member without a
// value is left out, never written as null.
//
// Pure; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qv::feedback {

// In code-number order: the position is the code's number. Code texts and
// messages reach the page: never renumber, rename or reuse a row.
enum class FeedbackErrorCode : std::uint8_t {
  ScopeNotGranted,
  EmailNotVerified,
  IdempotencyConflict,
  InvalidRequest,
  NotAuthenticated,
  AccountChanged,
  AccountDisabled,
  ShopRequired,
  CaptureUnavailable,
  ImageTooLarge,
  Network,
  Timeout,
  Unauthorized,
  TwoFactorRequired,
  Forbidden,
  RateLimited,
  ServiceUnavailable,
  InvalidResponse,
};

inline constexpr std::size_t kFeedbackErrorCodeCount = 18;

std::string_view feedback_error_code_text(FeedbackErrorCode code) noexcept;
std::string_view feedback_error_message(FeedbackErrorCode code) noexcept;

// Where a transport failure happened.
enum class FailureStage : std::uint8_t { Session, Refresh, Send, ResponseBody };
enum class FailureKind : std::uint8_t { Timeout, Connect, Body, Request, Network };
enum class ResponseFormat : std::uint8_t { Json, NonJson, TooLarge };

std::string_view failure_stage_text(FailureStage stage) noexcept;
std::string_view failure_kind_text(FailureKind kind) noexcept;
std::string_view response_format_text(ResponseFormat format) noexcept;

// The request or its answer could not be carried out.
struct TransportDetail {
  FailureStage stage = FailureStage::Send;
  FailureKind failure_kind = FailureKind::Network;
  std::int64_t elapsed_ms = 0;
  std::optional<int> http_status;  // only once an answer's status arrived
};

// What the answer's headers and body looked like. Texts, each one of the
// few values classify_feedback_response gives.
struct ResponseDiagnostics {
  std::string media_type;
  std::string encoding;
  std::string body_kind;
  std::string server;
  std::int64_t elapsed_ms = 0;
};

// An answer was received (and read, unless it was too large).
struct ResponseDetail {
  int http_status = 0;
  std::string server_code = "unknown";
  ResponseFormat format = ResponseFormat::NonJson;
  std::optional<ResponseDiagnostics> diagnostics;  // none with TooLarge
};

using FeedbackErrorDetail = std::variant<std::monostate, TransportDetail, ResponseDetail>;

struct FeedbackError {
  FeedbackErrorCode code = FeedbackErrorCode::InvalidRequest;
  FeedbackErrorDetail detail;

  bool has_detail() const noexcept { return !std::holds_alternative<std::monostate>(detail); }
};

inline FeedbackError feedback_error(FeedbackErrorCode code) { return FeedbackError{code, {}}; }

// The error answer as compact JSON: code, message, then detail when present.
std::string serialize_feedback_error(const FeedbackError& error);

}  // namespace qv::feedback
