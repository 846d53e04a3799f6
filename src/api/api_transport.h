#pragma once
// The wire layer under every API operation and upload: sends one HTTPS
// request with the account's bearer token, waits out short rate limits on
// reads, classifies the status and reads the answer as JSON within a byte
// limit and a nesting limit. Refusals become an ApiFailure carrying the
// platform's own error fields.
//
// No state is kept between calls; every function may run on any thread.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api/api_errors.h"
#include "core/http.h"
#include "core/json.h"

namespace qv::api {

inline constexpr std::size_t kMaxAnswerBytes = 2'097'152;
inline constexpr std::size_t kMaxAnswerDepth = 24;
inline constexpr std::chrono::seconds kApiConnectTimeout{10};
inline constexpr std::chrono::seconds kApiTotalTimeout{90};

// Client settings for the API origin: the desktop user agent, connect
// time-out 10 s, total time-out 90 s (until the answer's last byte).
http::ClientOptions api_http_client_options();

// One file of a multipart body.
struct FilePart {
  std::string field_name;
  std::string bytes;
  std::string file_name;
  std::string mime_type;
};

// Text fields (sent in ascending name order) and then the files in order.
struct FormBody {
  std::map<std::string, std::string> fields;
  std::vector<FilePart> files;
};

// JSON (absent: no body), a single file, or a form.
using ApiBody = std::variant<std::optional<json::Value>, FilePart, FormBody>;

struct ApiSendRequest {
  http::Method method = http::Method::Get;
  std::string url;
  std::string access_token;
  ApiBody body;
  // Bodies longer than this are not read (kept out of memory).
  std::size_t max_body_bytes = kMaxAnswerBytes;
};

// The platform's answer, whatever its status. `body_too_large` is set when
// the body was longer than the request's limit (declared or as it arrived);
// the body is then empty.
struct ApiResponse {
  int status = 0;
  http::Headers headers;
  std::string body;
  bool body_too_large = false;
};

// Transport failures give api_network_error; a file part whose MIME type is
// not valid gives api_file_type_not_allowed before anything is sent. A part
// name, field name or file name that is empty or holds a quote, a backslash
// or a control character gives api_invalid_request, also before sending.
std::expected<ApiResponse, ApiErrorCode> send_api_request(const http::Client& client,
                                                          const ApiSendRequest& request,
                                                          std::stop_token stop = {});

// Sleeps for the given time; replaceable so tests can record the waits.
using RateLimitSleep = std::function<void(std::chrono::milliseconds)>;

// For the first attempt of a GET: a 429 is repeated at most twice, after the
// wait of rate_limit_wait when that is at most 4 seconds. Other methods are
// sent once.
std::expected<ApiResponse, ApiErrorCode> send_with_rate_limit_wait(
    const http::Client& client, const ApiSendRequest& request, std::stop_token stop = {},
    const RateLimitSleep& sleep = {});

// The wait before repeat number `waits_made` + 1: the Retry-After seconds
// when the header is a plain unsigned decimal, else (waits_made + 1) x 700 ms.
std::chrono::milliseconds rate_limit_wait(std::optional<std::string_view> retry_after,
                                          unsigned waits_made);

// None for 2xx, otherwise the failure code of that status.
std::optional<ApiErrorCode> map_http_status(int status) noexcept;

// [] has depth 1, scalars 0.
std::size_t json_depth(const json::Value& value);

// `reject_duplicate_names`: a 2xx answer that repeats a member name is
// InvalidResponse.
std::expected<json::Value, ApiFailure> read_json_answer(const ApiResponse& response,
                                                        std::size_t max_body_bytes,
                                                        std::size_t max_depth,
                                                        bool reject_duplicate_names = false);

// For answers that carry a rendered page: {"html": body} on success.
std::expected<json::Value, ApiFailure> read_render_answer(std::optional<ApiErrorCode> status,
                                                          std::string_view body);

}  // namespace qv::api
