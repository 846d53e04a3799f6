/*
 * Sends API requests, repeats rate-limited reads and turns answers into JSON or an ApiFailure.
 * send_with_rate_limit_wait loops over send_api_request, which checks and attaches the body before
 * anything goes out. An HTTP error status is not a failed send: it comes back as an ordinary
 * ApiResponse, and read_json_answer then gives it an error code through map_http_status.
 * read_render_answer does the same for HTML, from a status that has already been mapped.
 */
#include "api/api_transport.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "auth/http_clients.h"
#include "auth/token_client.h"
#include "core/concurrency.h"
#include "core/retry_policy.h"
#include "core/text.h"

namespace qv::api {
namespace {

// Two waits mean at most three sends of the same read.
constexpr unsigned kMaxRateLimitWaits = 2;
constexpr std::chrono::milliseconds kLongestRateLimitWait{4000};
constexpr std::chrono::milliseconds kRateLimitStep{700};
constexpr std::chrono::seconds kRetryAfterCap{1'000'000};

// RFC 9110 token characters.
bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_tchar); }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// type "/" subtype, then any number of "; name=value" parameters whose value
// is a token or a quoted string.
bool is_valid_mime_type(std::string_view text) {
  const std::size_t semicolon = text.find(';');
  const std::string_view essence = trim_blanks(text.substr(0, semicolon));
  const std::size_t slash = essence.find('/');
  if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) ||
      !is_token(essence.substr(slash + 1))) {
    return false;
  }
  std::string_view rest = semicolon == std::string_view::npos ? std::string_view{}
                                                              : text.substr(semicolon);
  while (!rest.empty()) {
    // Each turn starts at a ';': the first comes from the substr above, later ones from the check
    // at the end of the loop. A trailing one, as in "image/png;", leaves no '=' and is refused.
    rest.remove_prefix(1);  // the ';'
    rest = trim_blanks(rest);
    const std::size_t equals = rest.find('=');
    // The name is not trimmed on its right side, so a blank before the '=' makes the type invalid.
    if (equals == std::string_view::npos || !is_token(rest.substr(0, equals))) return false;
    rest.remove_prefix(equals + 1);
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        const auto c = static_cast<unsigned char>(rest[i]);
        if (c == '\\') {
          // A backslash takes the next byte with it, so an escaped quote does not end the value. A
          // backslash as the last byte leaves the string open.
          if (++i == rest.size()) return false;
        } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
          return false;
        }
      }
      if (i == rest.size()) return false;
      rest.remove_prefix(i + 1);
    } else {
      std::size_t i = 0;
      while (i < rest.size() && is_tchar(rest[i])) ++i;
      if (i == 0) return false;
      rest.remove_prefix(i);
    }
    rest = trim_blanks(rest);
    // After a value only another parameter or the end may follow, so "a/b; c=d e" is refused.
    if (!rest.empty() && rest.front() != ';') return false;
  }
  return true;
}

// A part name or file name goes inside a quoted Content-Disposition
// parameter. A quote, a backslash or a control character there could end
// the parameter early or the header line itself, and the multipart encoder
// would have to escape it in a way servers read differently; such names
// are refused rather than escaped.
bool is_safe_disposition_text(std::string_view text) {
  return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up are negative and would compare as below 0x20. The
    // cast lets UTF-8 names through.
    const auto u = static_cast<unsigned char>(c);
    return c == '"' || c == '\\' || u < 0x20 || u == 0x7F;
  });
}

// A refused body: the name check first (the request is malformed), then the
// type check.
using AttachResult = std::optional<ApiErrorCode>;

std::expected<http::MultipartPart, ApiErrorCode> file_part(const FilePart& file) {
  if (!is_safe_disposition_text(file.field_name) || !is_safe_disposition_text(file.file_name)) {
    return std::unexpected(ApiErrorCode::InvalidRequest);
  }
  if (!is_valid_mime_type(file.mime_type)) return std::unexpected(ApiErrorCode::FileTypeNotAllowed);
  return http::MultipartPart{file.field_name, file.file_name, file.mime_type, file.bytes};
}

// Visitor with one overload for each kind of request body. It fills the request it refers to and
// returns the refusal, or none when the body was accepted.
struct BodyAttacher {
  http::Request& request;

  AttachResult operator()(const std::optional<json::Value>& value) const {
    // Without a value the request gets neither a body nor a Content-Type. A JSON null that is
    // present still counts as a body.
    if (value) {
      request.body = json::write_canonical(*value);
      request.headers.set("Content-Type", "application/json");
    }
    return std::nullopt;
  }
  AttachResult operator()(const FilePart& file) const {
    auto part = file_part(file);
    if (!part) return part.error();
    request.multipart.push_back(std::move(*part));
    return std::nullopt;
  }
  // Text fields go before files. A refusal halfway leaves earlier parts in the request, which does
  // no harm because send_api_request then returns without sending it.
  AttachResult operator()(const FormBody& form) const {
    // std::map already iterates in ascending name order.
    for (const auto& [name, text] : form.fields) {
      if (!is_safe_disposition_text(name)) return ApiErrorCode::InvalidRequest;
      request.multipart.push_back(http::MultipartPart{name, std::nullopt, {}, text});
    }
    for (const FilePart& file : form.files) {
      auto part = file_part(file);
      if (!part) return part.error();
      request.multipart.push_back(std::move(*part));
    }
    return std::nullopt;
  }
};

ApiFailure failure(ApiErrorCode code, std::optional<json::Value> detail = std::nullopt) {
  return ApiFailure{code, std::move(detail)};
}

// Only the boolean true marks an error: "error": 1 or "error": "true" leaves the answer a normal
// one.
bool is_error_object(const json::Value& value) {
  if (!value.is_object()) return false;
  const json::Value* error = value.find("error");
  return error != nullptr && error->is_bool() && error->as_bool();
}

}  // namespace

http::ClientOptions api_http_client_options() {
  http::ClientOptions options;
  options.connect_timeout = kApiConnectTimeout;
  options.total_timeout = kApiTotalTimeout;
  return auth::with_desktop_user_agent(std::move(options));
}

std::expected<ApiResponse, ApiErrorCode> send_api_request(const http::Client& client,
                                                          const ApiSendRequest& request,
                                                          std::stop_token stop) {
  http::Request http_request;
  http_request.method = request.method;
  http_request.url = request.url;
  http_request.headers.set("Accept", "application/json");
  auth::with_bearer_auth(http_request, request.access_token);
  http_request.max_response_bytes = request.max_body_bytes;
  http_request.follow_redirects = false;
  // Runs before the send, so a refused name or file type costs no network traffic.
  if (const AttachResult refused = std::visit(BodyAttacher{http_request}, request.body)) {
    return std::unexpected(*refused);
  }

  auto sent = client.send(http_request, std::move(stop));
  if (sent) {
    return ApiResponse{sent->status, std::move(sent->headers), std::move(sent->body), false};
  }
  // Two refusals still carry an answer's status: an unfollowed redirect
  // (classified by its status like any other answer) and a body past the
  // limit (never read).
  http::HttpError& error = sent.error();
  if (error.status != 0 && error.kind == http::ErrorKind::Redirect) {
    return ApiResponse{error.status, std::move(error.headers), {}, false};
  }
  // The flag has to travel with the empty body. With it, read_json_answer reports an oversized 500
  // as InvalidResponse; without it, the same answer would read as ServerError.
  if (error.kind == http::ErrorKind::TooLarge) {
    return ApiResponse{error.status, std::move(error.headers), {}, true};
  }
  return std::unexpected(ApiErrorCode::NetworkError);
}

std::chrono::milliseconds rate_limit_wait(std::optional<std::string_view> retry_after,
                                          unsigned waits_made) {
  // Operations only read the seconds form: a date falls back to the step.
  // Anything as long as the cap is refused by the caller anyway; the cap
  // only keeps the conversion in range.
  if (const auto seconds = retry::retry_after_seconds(retry_after, kRetryAfterCap)) return *seconds;
  // Without a usable header the wait grows with each round: 700 ms when no wait has been made,
  // 1400 ms after one.
  return kRateLimitStep * (waits_made + 1);
}

std::expected<ApiResponse, ApiErrorCode> send_with_rate_limit_wait(const http::Client& client,
                                                                   const ApiSendRequest& request,
                                                                   std::stop_token stop,
                                                                   const RateLimitSleep& sleep) {
  // waits counts the pauses already made. A read that keeps getting 429 without a header is sent,
  // waits 700 ms, is sent, waits 1400 ms and is sent a last time; that third 429 is returned.
  for (unsigned waits = 0;; ++waits) {
    auto response = send_api_request(client, request, stop);
    // Only reads are repeated: a write may have been applied before the 429.
    if (!response || response->status != 429 || waits >= kMaxRateLimitWaits ||
        request.method != http::Method::Get) {
      return response;
    }
    const auto wait = rate_limit_wait(response->headers.get("Retry-After"), waits);
    // A longer wait is not shortened but given up: Retry-After 4 is waited out, while 5 returns
    // the 429 to the caller at once.
    if (wait > kLongestRateLimitWait) return response;
    if (sleep) {
      sleep(wait);
    } else {
      // A cancelled operation stops waiting at once; its next send then fails.
      (void)qv::sleep_for(wait, stop);
    }
  }
}

// None means success and covers every 2xx status. Statuses without a rule of their own, such as
// 302 or 409, give InvalidResponse.
std::optional<ApiErrorCode> map_http_status(int status) noexcept {
  if (status >= 200 && status <= 299) return std::nullopt;
  switch (status) {
    case 400:
    case 422: return ApiErrorCode::Rejected;
    case 401: return ApiErrorCode::Unauthorized;
    case 403: return ApiErrorCode::Forbidden;
    case 404: return ApiErrorCode::NotFound;
    case 429: return ApiErrorCode::RateLimited;
    default: break;
  }
  if (status >= 500 && status <= 599) return ApiErrorCode::ServerError;
  return ApiErrorCode::InvalidResponse;
}

// Counts nested containers: a plain value is 0, [] is 1 and {"a":[1]} is 2.
std::size_t json_depth(const json::Value& value) {
  std::size_t deepest = 0;
  if (value.is_array()) {
    for (const json::Value& item : value.as_array()) deepest = std::max(deepest, json_depth(item));
    return deepest + 1;
  }
  if (value.is_object()) {
    for (const auto& member : value.as_object()) {
      deepest = std::max(deepest, json_depth(member.second));
    }
    return deepest + 1;
  }
  return 0;
}

std::expected<json::Value, ApiFailure> read_json_answer(const ApiResponse& response,
                                                        std::size_t max_body_bytes,
                                                        std::size_t max_depth,
                                                        bool reject_duplicate_names) {
  const std::optional<ApiErrorCode> mapped = map_http_status(response.status);
  // Size is tested before the status, so an oversized 404 gives InvalidResponse, not NotFound.
  if (response.body_too_large || response.body.size() > max_body_bytes) {
    return std::unexpected(failure(ApiErrorCode::InvalidResponse));
  }
  if (mapped) {
    // Error bodies only feed the detail; the parser's own ceiling bounds them.
    auto parsed = json::parse(response.body, {.max_depth = json::kMaxDepthCeiling});
    // An error body that is not JSON, such as an HTML page, still reports the status's code, just
    // without a detail.
    if (!parsed) return std::unexpected(failure(*mapped));
    return std::unexpected(failure(*mapped, extract_error_detail(*parsed)));
  }
  auto parsed = json::parse(response.body, {.max_depth = max_depth, .reject_duplicate_names = reject_duplicate_names});
  if (!parsed || json_depth(*parsed) > max_depth) {
    return std::unexpected(failure(ApiErrorCode::InvalidResponse));
  }
  // A 2xx answer can still carry a refusal. It becomes Rejected, the one code that
  // build_api_error_answer refines, and its detail keeps the number and text used for that.
  if (is_error_object(*parsed)) {
    return std::unexpected(failure(ApiErrorCode::Rejected, extract_error_detail(*parsed)));
  }
  return std::move(*parsed);
}

std::expected<json::Value, ApiFailure> read_render_answer(std::optional<ApiErrorCode> status,
                                                          std::string_view body) {
  if (body.size() > kMaxAnswerBytes) return std::unexpected(failure(ApiErrorCode::InvalidResponse));
  // The expected body is HTML, so failing to parse is normal here. JSON is tried only to find an
  // error object, and other JSON is passed on as the html text.
  auto parsed = json::parse(body, {.max_depth = json::kMaxDepthCeiling});
  if (status) {
    if (!parsed) return std::unexpected(failure(*status));
    return std::unexpected(failure(*status, extract_error_detail(*parsed)));
  }
  if (parsed && is_error_object(*parsed)) {
    return std::unexpected(failure(ApiErrorCode::Rejected, extract_error_detail(*parsed)));
  }
  // The body becomes a JSON string, which has to be valid UTF-8. The test comes after the error
  // cases, so a failed status keeps its own code whatever the bytes are.
  if (!text::is_valid_utf8(body)) return std::unexpected(failure(ApiErrorCode::InvalidResponse));
  json::Object result;
  result.set("html", json::Value(body));
  return json::Value(std::move(result));
}

}  // namespace qv::api
