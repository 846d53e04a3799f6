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
#include "contract/request_records.h"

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

// The rule registered for `operation` (exact name), or none when the
// operation has no query rule of its own. Besides the validators above, the
// runner's own rules are registered here:
// - "customers.comment.list" and "customers.contact.list": only "limit"
//   (1..200 comments, 1..100 contacts), "offset" (0..1000000), each as the
//   number prints (no sign, no leading zero); "sortBy" exactly
//   "article_comments.id" (comments) or "id" (contacts); "sortDesc" exactly
//   "false"; for comments also "deleted" ("true"/"false");
// - "shop.verification.page": the keys of query_keys_within_list; "limit"
//   a count 1..200, "offset" a count up to 1000000, a search that is not
//   search_text_too_long (empty passes), "sortBy" exactly "id", "sortDesc"
//   exactly "false";
// - "shop.blog.authors.eligible": only "limit" (1..30, as the number prints)
//   and "search" (at most 254 characters, no control character);
// - "product.subscription-price.billings": exactly one entry, "currency",
//   1..32 characters, no control character.
std::optional<QueryValidator> find_query_validator(std::string_view operation);

// The query check of an operation about to be sent: its registered rule, or
// for any other operation (the other inbox, staff management and customer
// profile operations among them) only an empty query.
QueryCheck check_query_params(std::string_view operation, const QueryMap& query);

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
