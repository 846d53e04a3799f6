#pragma once
// The check of a "shop.staff.list" request and of its answer when the staff
// cache fetches the list through the API client: the request must be one
// page of the list in id order, and the answer must be a page of that shop's
// staff that fits the request.
//
// Pure function, callable from any thread.

#include <expected>

#include "api/api_errors.h"
#include "core/json.h"
#include "contract/request_records.h"

namespace qv::api {

// The answer itself when it passes. A request outside the rule (params other
// than a positive "shop_id"; query keys other than "offset" (0..5000),
// "limit" (1..100), "sortBy" ("id"), "sortDesc" ("false"), all required, and
// an optional "pending" ("true" or "false")) is InvalidRequest; an answer
// that is not such a page, or holds an entry of another shop or without a
// positive id, is InvalidResponse.
std::expected<json::Value, ApiErrorCode> check_staff_list(json::Value answer, const sync::TextMap& params,
                                                          const sync::TextMap& query);

}  // namespace qv::api
