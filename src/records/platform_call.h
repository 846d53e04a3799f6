#pragma once
// How a domain's cache refresher asks the platform for one catalogued
// operation without depending on the API client: the application builds
// the call from the client's cache entry (api::execute_api_for_cache, with
// the same checks, guards and cache denials as the page's api_execute) and
// hands it to the domains at composition.
//
// The request is read as a cache read when its operation is one; the answer
// is the platform's checked result, or the client's error code without its
// detail.
//
// Threads: blocking; call from a worker thread. One call may be made from
// several threads at once.

#include <expected>
#include <functional>
#include <stop_token>

#include "contract/request_records.h"
#include "core/json.h"
#include "records/api_error_code.h"

namespace qv::sync {

using PlatformCall = std::function<std::expected<json::Value, ApiErrorCode>(ApiRequest request, std::stop_token stop)>;

}  // namespace qv::sync
