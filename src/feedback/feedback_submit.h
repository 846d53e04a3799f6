#pragma once
// Sending a feedback report: the command `feedback_submit` from the page's
// request to the platform's receipt or a feedback error answer.
//
// The report goes to the API origin's "/feedback/desktop" as one multipart
// POST (parts "request_id", "message", "metadata" and, with a screenshot,
// "screenshot" as feedback.png) with the signed-in account's bearer token.
// A 401 is answered once more with a refreshed token; nothing else is
// retried and redirects are not followed. Answers are read up to 32 KiB.
// The account is checked again before the token, before each send, after a
// 401 and after a receipt, so a report is never sent with, or credited to,
// an account the merchant has switched away from.
//
// The answer's mapping (status, server codes, the success body, the
// diagnostics of headers and body) is pure and exposed for tests.
//
// Threads: submit_feedback blocks (sign-in service, network); any thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "auth/auth_service.h"
#include "contract/request_records.h"
#include "core/http.h"
#include "feedback/feedback_errors.h"
#include "feedback/feedback_model.h"

namespace qv::feedback {

// The scope an account needs to send feedback.
inline constexpr std::string_view kSupportTicketsScope = "backoffice:support-tickets";
// The path below the API origin.
inline constexpr std::string_view kFeedbackPath = "feedback/desktop";
// Largest answer body read.
inline constexpr std::size_t kMaxFeedbackResponseBytes = 32'768;
// elapsedMs never reports more.
inline constexpr std::int64_t kMaxElapsedMs = 300'000;

using FeedbackClock = std::chrono::steady_clock;

// The platform's confirmation: {"id", "clientRequestId"} in this order.
struct FeedbackReceipt {
  std::string id;
  std::string client_request_id;
};

std::string serialize_feedback_receipt(const FeedbackReceipt& receipt);

// Where and how reports are sent.
struct FeedbackSubmitSettings {
  // The API origin as the sign-in configuration holds it ("https://host/").
  std::string api_origin;
  FeedbackAppOrigin app_origin;
  FeedbackClientInfo client;
  // The process-wide HTTP client (built once; its failure is remembered).
  std::function<std::expected<http::Client, http::HttpError>()> http_client;
};

// The API origin followed by "feedback/desktop" (one "/" between them).
std::string feedback_endpoint(std::string_view api_origin);

// The whole command after the shell read the request.
std::expected<FeedbackReceipt, FeedbackError> submit_feedback(const FeedbackCaller& caller, auth::AuthService& auth,
                                                              const sync::FeedbackRequest& request,
                                                              const FeedbackSubmitSettings& settings);

// ---- Pieces ----------------------------------------------------------------------

// Milliseconds from `start` to `now`, capped at kMaxElapsedMs (and 0 for a
// `now` before `start`).
std::int64_t elapsed_ms(FeedbackClock::time_point start, FeedbackClock::time_point now) noexcept;

// The multipart parts in their fixed order.
std::vector<http::MultipartPart> feedback_parts(const FeedbackReport& report);

// Same account, byte for byte, else AccountChanged; the granted scopes must
// be known and hold kSupportTicketsScope, else ScopeNotGranted.
FeedbackResult<void> check_feedback_scope(const auth::AccountAccess& access, std::string_view account_id);

// A sign-in failure while getting a token.
FeedbackError map_auth_failure(auth::AuthErrorCode code, FailureStage stage, std::int64_t elapsed);

FeedbackErrorCode map_feedback_status_error(int status) noexcept;
// 200 and 201: success; otherwise the code of the status.
FeedbackResult<void> map_feedback_status(int status) noexcept;

FailureKind classify_failure_kind(const http::HttpError& error) noexcept;
FeedbackError transport_failure_error(FailureKind kind, FailureStage stage, std::int64_t elapsed,
                                      std::optional<int> http_status);
FeedbackError classify_transport_error(const http::HttpError& error, FailureStage stage, std::int64_t elapsed,
                                       std::optional<int> http_status);

// A body over kMaxFeedbackResponseBytes, not examined.
FeedbackError too_large_response_error(int status);

// The receipt, or the error in the response form without diagnostics.
std::expected<FeedbackReceipt, FeedbackError> map_feedback_server_error(int status, std::string_view body,
                                                                        std::string_view client_request_id);

ResponseDiagnostics classify_feedback_response(const http::Headers& headers, std::string_view body,
                                               std::int64_t elapsed);

}  // namespace qv::feedback
