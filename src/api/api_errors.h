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

namespace qv::api {

// Held in one byte; the order is the code's number and is fixed (translation
// tables elsewhere are indexed by it).
enum class ApiErrorCode : std::uint8_t {
  NotConfigured,             // api_not_configured
  NotAuthenticated,          // api_not_authenticated
  UnknownOperation,          // api_unknown_operation
  InvalidRequest,            // api_invalid_request
  ScopeNotGranted,           // api_scope_not_granted
  BuyerIdentityDisabled,     // api_buyer_identity_disabled
  Unauthorized,              // api_unauthorized
  Forbidden,                 // api_forbidden
  NotFound,                  // api_not_found
  Rejected,                  // api_rejected
  RateLimited,               // api_rate_limited
  ServerError,               // api_server_error
  NetworkError,              // api_network_error
  InvalidResponse,           // api_invalid_response
  FileUnreadable,            // api_file_unreadable
  FileTooLarge,              // api_file_too_large
  FileTypeNotAllowed,        // api_file_type_not_allowed
  InternalError,             // api_internal_error
};

inline constexpr std::size_t kApiErrorCodeCount = 18;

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
