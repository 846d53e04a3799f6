#pragma once
// The error codes of the server API client, declared here so that the code
// that receives them from the client (the domains' cache refreshers, through
// records/platform_call.h) reads the same values without depending on the
// client. Their texts, messages and translations stay with the client
// (api/api_errors.h).

#include <cstddef>
#include <cstdint>

namespace qv::sync {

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

}  // namespace qv::sync
