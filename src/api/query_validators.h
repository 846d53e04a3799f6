#pragma once
// Per-operation checks of an API request's query map, run before anything is
// sent. Most operations take no query; list, detail and a few special
// operations accept only the keys named in their rule table, each with a
// bounded value. Every refusal is ApiErrorCode::InvalidRequest.
//
// The rules are static data; every function is pure and may be called from
// any thread.

#include <expected>
#include <optional>
#include <span>
#include <string_view>

#include "api/api_errors.h"
#include "sync/contract/request_records.h"

namespace qv::api {

using QueryMap = sync::TextMap;
// Success, or ApiErrorCode::InvalidRequest.
using QueryCheck = std::expected<void, ApiErrorCode>;
using QueryValidator = QueryCheck (*)(const QueryMap& query);

// Generic list rule: "limit" (count up to 100), "offset" (count up to
// 100000), "sortBy" (one of `sort_fields`), "sortDesc" ("true"/"false"),
// "search" and "currency" (search text), "cluster_id" (record id) and
// "with_trashed" (exactly "true").
QueryCheck check_list_query(const QueryMap& query, std::span<const std::string_view> sort_fields);

QueryCheck check_discount_code_list_query(const QueryMap& query);
QueryCheck check_offer_list_query(const QueryMap& query);
QueryCheck check_incentive_detail_query(const QueryMap& query);
QueryCheck check_incentive_orders_query(const QueryMap& query);
QueryCheck check_gift_card_type_list_query(const QueryMap& query);
QueryCheck check_gift_card_list_query(const QueryMap& query);
QueryCheck check_velmora_order_list_query(const QueryMap& query);
QueryCheck check_velmora_order_detail_query(const QueryMap& query);
QueryCheck check_velmora_order_delete_query(const QueryMap& query);
QueryCheck check_tax_code_query(const QueryMap& query);
QueryCheck check_staff_list_query(const QueryMap& query);
QueryCheck check_sms_template_list_query(const QueryMap& query);
QueryCheck check_sms_defaults_query(const QueryMap& query);
QueryCheck check_menu_generate_query(const QueryMap& query);
QueryCheck check_shop_delete_query(const QueryMap& query);
QueryCheck check_report_window_query(const QueryMap& query);
QueryCheck check_account_remove_query(const QueryMap& query);
QueryCheck check_tax_override_delete_query(const QueryMap& query);
QueryCheck check_rating_delete_query(const QueryMap& query);
QueryCheck check_stream_list_query(const QueryMap& query);
// "reviews.sources.list" needs exactly its four paging entries; the other
// review source operations take no query. Unknown operations fail.
QueryCheck check_review_source_query(std::string_view operation, const QueryMap& query);

// The validator registered for `operation` (exact name), or none when the
// operation has no query rule of its own.
std::optional<QueryValidator> find_query_validator(std::string_view operation);

// Runs the operation's validator; an operation without one accepts only an
// empty query. Operations whose query rules the runner applies itself must
// be handled before calling this.
QueryCheck check_operation_query(std::string_view operation, const QueryMap& query);

// Helpers of the runner's own rules.
// True when every key is one of "limit", "offset", "search", "sortBy",
// "sortDesc".
bool query_keys_within_list(const QueryMap& query);
// True when a value is present and has more than 256 characters or holds a
// control character (or is not valid UTF-8). An empty value passes.
bool search_text_too_long(std::optional<std::string_view> value);
// True when a value is present and is neither "true" nor "false".
bool is_not_boolean_word(std::optional<std::string_view> value);

}  // namespace qv::api
