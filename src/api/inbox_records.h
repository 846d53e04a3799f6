#pragma once
// What the ten customer-inbox operations answer after the platform accepted
// them. The inbox refresher's own reads get the platform's items checked but
// untouched, so it can seal them; the page gets clean camelCase records, or
// after a change only the identity of the changed record. Nothing else of
// the platform's answer reaches the page.
//
// A missing or malformed `shop_id` or id parameter is InvalidRequest;
// anything in the answer that breaks a rule is InvalidResponse, and turns
// the whole answer into that failure.
//
// Pure functions; callable from any thread.

#include <expected>
#include <string>
#include <string_view>

#include "api/api_errors.h"
#include "api/cache_families.h"
#include "core/json.h"
#include "contract/request_records.h"

namespace qv::api {

// Largest inbox answer, as compact JSON, a cache read accepts.
inline constexpr std::size_t kMaxInboxAnswerBytes = 32U * 1024U * 1024U;
inline constexpr std::size_t kMaxCommentsPerAnswer = 200;
inline constexpr std::size_t kMaxContactsPerAnswer = 100;

// The positive id under `key` in params; missing or invalid: InvalidRequest.
std::expected<std::string, ApiErrorCode> params_positive_id(const sync::TextMap& params,
                                                            std::string_view key);

// The member "id" of an object as positive id text (a number's wire text or
// a string); missing or invalid: InvalidResponse.
std::expected<std::string, ApiErrorCode> json_member_id(const json::Value& record);

// For "customers.comment.list", "customers.comment.detail" and
// "customers.contact.list" only (any other operation: InvalidRequest).
// Lists answer {list key, "total"} holding the platform's array and total;
// the detail answers {"comment"} holding the platform's comment.
std::expected<json::Value, ApiErrorCode> check_inbox_cache_read(json::Value answer,
                                                                std::string_view operation,
                                                                const sync::TextMap& params);

// The refresher's own reads (`cached_read` and a cache read) answer
// check_inbox_cache_read's value; every other call answers the page's JSON:
// {"comments", "total"}, {"comment"}, {"contacts", "total"} for the reads,
// {"success": true, "id"} after a comment change and {"id"} after a contact
// change. An operation outside the inbox: InvalidRequest.
std::expected<FamilyAnswer, ApiErrorCode> map_inbox_answer(json::Value answer,
                                                           std::string_view operation,
                                                           const sync::TextMap& params,
                                                           bool cached_read);

}  // namespace qv::api
