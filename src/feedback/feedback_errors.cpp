/*
 * Turns feedback error codes and their details into the fixed texts and the JSON that the page
 * receives. A code is an index into one constant table that holds its text and its message, while
 * the small detail enums go through switches. serialize_feedback_error combines both: it writes
 * code and message, then looks at which alternative the detail variant holds to choose the form of
 * the detail object. Nothing here changes state, and the returned views point to static text.
 */
#include "feedback/feedback_errors.h"

#include <array>

#include "core/json.h"

namespace qv::feedback {

namespace {

struct CodeRow {
  std::string_view text;
  std::string_view message;
};

// Row order must match FeedbackErrorCode, as nothing but the position links them: Network is the
// eleventh enumerator, value 10, and finds its row at index 10. One row too many does not compile,
// but one too few leaves an empty text and message for the last code.
constexpr std::array<CodeRow, kFeedbackErrorCodeCount> kCodes{{
    {"feedback_scope_not_granted", "Reconnect the account to enable feedback, then try again."},
    {"feedback_email_not_verified", "Verify the email address for this account before sending feedback."},
    {"feedback_idempotency_conflict",
     "This report was already sent with different details. Open a new feedback report."},
    {"feedback_invalid_request", "Check the feedback details and try again."},
    {"feedback_not_authenticated", "Sign in before sending feedback."},
    {"feedback_account_changed", "The account changed. Open a new feedback report for this account."},
    {"feedback_account_disabled", "Quorvane has disabled this account. Contact Quorvane support for help."},
    {"feedback_shop_required", "Quorvane requires a shop owned by this account before it accepts feedback."},
    {"feedback_capture_unavailable", "The screenshot could not be captured. You can still send your feedback."},
    {"feedback_image_too_large", "The screenshot is too large. Remove it or capture a smaller window."},
    {"feedback_network",
     "We could not confirm that Quorvane received your feedback. Your message is still here; try again."},
    {"feedback_timeout", "The feedback request timed out. Your message is still here; try again."},
    {"feedback_unauthorized", "Reconnect the account, then try sending your feedback again."},
    {"feedback_two_factor_required",
     "Reconnect your account to verify your sign-in, then try sending your feedback again."},
    {"feedback_forbidden", "Quorvane rejected this feedback request. Your message is still here; try again later."},
    {"feedback_rate_limited", "Too many reports were sent recently. Wait a moment and try again."},
    {"feedback_service_unavailable",
     "Feedback is temporarily unavailable. Your message is still here; try again later."},
    {"feedback_invalid_response", "The server did not confirm this report. Your message is still here; try again."},
}};

// The index is not checked, so the code has to be one of the enumerators.
const CodeRow& row(FeedbackErrorCode code) noexcept { return kCodes[static_cast<std::size_t>(code)]; }

}  // namespace

std::string_view feedback_error_code_text(FeedbackErrorCode code) noexcept { return row(code).text; }
std::string_view feedback_error_message(FeedbackErrorCode code) noexcept { return row(code).message; }

// The switch has no default, which lets a compiler warn when a new enumerator has no case. The
// return after it serves values outside the enum and gives the same text as the default stage in
// TransportDetail.
std::string_view failure_stage_text(FailureStage stage) noexcept {
  switch (stage) {
    case FailureStage::Session: return "session";
    case FailureStage::Refresh: return "refresh";
    case FailureStage::Send: return "send";
    case FailureStage::ResponseBody: return "response_body";
  }
  return "send";
}

std::string_view failure_kind_text(FailureKind kind) noexcept {
  switch (kind) {
    case FailureKind::Timeout: return "timeout";
    case FailureKind::Connect: return "connect";
    case FailureKind::Body: return "body";
    case FailureKind::Request: return "request";
    case FailureKind::Network: return "network";
  }
  // Also the text of TransportDetail's default kind.
  return "network";
}

std::string_view response_format_text(ResponseFormat format) noexcept {
  switch (format) {
    case ResponseFormat::Json: return "json";
    case ResponseFormat::NonJson: return "non_json";
    case ResponseFormat::TooLarge: return "too_large";
  }
  // Matches the default format in ResponseDetail.
  return "non_json";
}

// The code text and message always come from the table, so the caller cannot supply its own
// wording. With std::monostate neither branch runs and no detail key is written. A Timeout error
// whose transport detail is Send, Timeout and 1500 ms gives
// "stage":"send","failureKind":"timeout","elapsedMs":1500 inside detail.
std::string serialize_feedback_error(const FeedbackError& error) {
  json::Writer w;
  w.begin_object();
  w.member("code", feedback_error_code_text(error.code));
  w.member("message", feedback_error_message(error.code));
  if (const auto* transport = std::get_if<TransportDetail>(&error.detail)) {
    w.key("detail").begin_object();
    w.member("stage", failure_stage_text(transport->stage));
    w.member("failureKind", failure_kind_text(transport->failure_kind));
    w.member("elapsedMs", transport->elapsed_ms);
    // A status of 0 would still be written: the test is whether a value is present, not what it
    // is.
    if (transport->http_status) w.member("httpStatus", *transport->http_status);
    w.end_object();
  } else if (const auto* response = std::get_if<ResponseDetail>(&error.detail)) {
    w.key("detail").begin_object();
    w.member("httpStatus", response->http_status);
    w.member("serverCode", response->server_code);
    w.member("responseFormat", response_format_text(response->format));
    // In the response form elapsedMs belongs to the diagnostics, so it is absent together with
    // them.
    if (const auto& d = response->diagnostics) {
      w.member("responseMediaType", d->media_type);
      w.member("responseEncoding", d->encoding);
      w.member("responseBodyKind", d->body_kind);
      w.member("responseServer", d->server);
      w.member("elapsedMs", d->elapsed_ms);
    }
    w.end_object();
  }
  w.end_object();
  return w.take();
}

}  // namespace qv::feedback
