#pragma once
// Error codes of the server API client and the error answer the page
// receives when an API command fails.
//
// Every table here is static data: the functions are pure and may be called
// from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "contract/sync_error.h"
#include "records/api_error_code.h"

namespace qv::api {

// The codes are declared with the records both the client and the domains
// read (records/api_error_code.h).
using sync::ApiErrorCode;
using sync::kApiErrorCodeCount;

// Stable snake_case code text sent to the page.
std::string_view api_error_code_text(ApiErrorCode code) noexcept;
// The English sentence shown to the user.
std::string_view api_error_message(ApiErrorCode code) noexcept;

// A failure inside the API client: the code and, when it came from the
// server's answer, the reduced error body.
struct ApiFailure {
  ApiErrorCode code = ApiErrorCode::InternalError;
  std::optional<json::Value> detail;
};

// The answer of a failed API command. `code` and `message` point at static
// text: an ApiErrorCode's, or one of the domain refinements.
struct ApiCommandError {
  std::string_view code;
  std::string_view message;
  std::optional<json::Value> detail;

  bool operator==(const ApiCommandError&) const = default;
};

// {"code", "message"} then "detail" only when present.
void write_api_command_error(json::Writer& writer, const ApiCommandError& error);
std::string serialize_api_command_error(const ApiCommandError& error);

// Reduces a parsed server error body to its "code", "error_msg", "message"
// and "errors" members; none when the body is not an object or has none.
std::optional<json::Value> extract_error_detail(const json::Value& body);

// Builds the answer for `operation` failing with `code`; server rejections of
// the domain operations are refined into the domain codes.
ApiCommandError build_api_error_answer(std::string_view operation, ApiErrorCode code,
                                       std::optional<json::Value> detail);
// As build_api_error_answer, but first drops the detail for the operations
// whose server answers must not reach the page.
ApiCommandError redact_error_detail_for_operation(std::string_view operation, ApiErrorCode code,
                                                  std::optional<json::Value> detail);

// Local service steps run by an API operation (staff checks, profile reads,
// upload preflights) report sync codes; this is their translation.
ApiErrorCode api_error_from_cache_error(sync::SyncErrorCode code) noexcept;

// For the cache refreshers that fetch through the API client.
sync::SyncErrorCode sync_error_from_api_error(ApiErrorCode code) noexcept;
// For the order detail snapshot written through sync-side storage.
ApiErrorCode api_error_from_sync_error(sync::SyncErrorCode code) noexcept;

}  // namespace qv::api
