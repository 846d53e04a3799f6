#pragma once
// After a staff or customer-profile change succeeded on the platform, the
// page receives only a small confirmation, never the platform's answer. The
// answer must confirm the very change that was asked for (same shop, same
// record); the page then refreshes from the local caches and mirror.
//
// Answers the page receives:
//   staff.management.invite          {"inviteId": id, "success": true}
//   staff.management.override,
//   staff.management.remove,
//   staff.management.revoke-invite   {"id": id, "success": true}
//   customers.profile.create, .update,
//   .access, .ban                    {"customerId": id, "success": true}
//   customers.profile.chips          {"chips": count}
// Ids are written as strings.
//
// Pure functions; callable from any thread.

#include <expected>
#include <string_view>

#include "api/api_errors.h"
#include "core/json.h"
#include "contract/request_records.h"

namespace qv::api {

// The four staff.management operations. Parameters of the wrong shape, or
// an operation outside the family, are InvalidRequest; an answer that does
// not confirm the change is InvalidResponse.
std::expected<json::Value, ApiErrorCode> map_staff_answer(json::Value answer, std::string_view operation,
                                                          const sync::TextMap& params);

// The five customers.profile operations, with the same codes.
std::expected<json::Value, ApiErrorCode> map_customer_profile_answer(json::Value answer, std::string_view operation,
                                                                     const sync::TextMap& params);

}  // namespace qv::api
