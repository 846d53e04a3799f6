#pragma once
// Runs one catalogued platform operation for the signed-in account: the
// request checks, the account's token and scope, the local guards of the
// operation's family, the request itself (short rate-limit waits on reads,
// one repeat after an expired session), the bounded answer, the result
// shaping, and the local records of the merchant's own order changes.
//
// Entry points, outermost first:
//   execute_api_for_cache      the cache refreshers: bare result, no detail
//   execute_with_cache_effects the page's api_execute and the refreshers:
//                              family shape checks, cache denials on refusal
//   execute_operation          one pass through the steps
//
// Threads: blocking; run on the calling command's task, never on the window
// thread. No operation slot or shop lock is held while a request is in
// flight; the guards, the order write and the snapshot take and release
// their own around their database work.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/api_transport.h"
#include "api/cache_families.h"
#include "api/operation_catalogue.h"
#include "api/preflights.h"
#include "auth/auth_service.h"
#include "core/json.h"
#include "core/time.h"
#include "storage/payload_keyring.h"
#include "session/command_prologue.h"
#include "contract/request_records.h"
#include "records/platform_call.h"
#include "session/registries.h"

namespace qv::api {

using sync::CacheDenials;

// Everything one execution uses; shared by concurrent executions.
struct OperationServices {
  auth::AuthService& auth;
  sync::SyncShared& sync;
  // The account data keys that seal order detail snapshots.
  const storage::PayloadKeyring& keyring;
  sync::AccountStoreLocation location;
  PreflightGuards& guards;
  CacheDenials& denials;
  ApiClientConfig client;
  // Replaceable so tests need not sleep through rate-limit waits.
  RateLimitSleep sleep = {};
  std::function<time::Instant()> clock = [] { return time::now(); };
  std::stop_token stop = {};
};

struct ApiResultEnvelope {
  std::string operation;
  FamilyAnswer result;
  std::string method;
  std::string endpoint;
};

// The body checks of a catalogued operation: declared parameters and their
// kinds, the cross-member rules and the family rules, first objection wins.
CheckAnswer validate_operation_body(const ApiOperation& operation, const json::Object& body);

// {"operation", "result", "method", "endpoint"} in this order, compact.
std::string serialize_api_result_envelope(const ApiResultEnvelope& envelope);

// The result as a value (a page answer is parsed back from its text).
json::Value result_value(const FamilyAnswer& result);

// `token_account`, when given, receives the account whose token the call
// obtained (left empty when it got none).
std::expected<ApiResultEnvelope, ApiFailure> execute_operation(OperationServices& services,
                                                               sync::ApiRequest request, bool cached_read,
                                                               ObservedGenerations& observed,
                                                               std::optional<std::string>* token_account = nullptr);

std::expected<ApiResultEnvelope, ApiFailure> execute_with_cache_effects(OperationServices& services,
                                                                        sync::ApiRequest request,
                                                                        bool cached_read);

// cached_read is decided from the operation name; the detail of a failure
// is dropped.
std::expected<json::Value, ApiErrorCode> execute_api_for_cache(OperationServices& services,
                                                               sync::ApiRequest request);

// The call the domains' cache refreshers are given (records/platform_call.h):
// each call runs execute_api_for_cache over the services `services_for`
// builds for it, with the call's stop token; without services it answers
// InternalError and sends nothing.
sync::PlatformCall make_platform_call(std::function<std::optional<OperationServices>()> services_for);

}  // namespace qv::api
