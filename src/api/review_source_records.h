#pragma once
// What the four review-source operations answer after the platform accepted
// them. The review-sources refresher's own reads get the platform's answer
// checked and unchanged, for sealing; the page gets the reduced records.
//
// Request faults are InvalidRequest; anything in the answer that breaks a
// rule is InvalidResponse and replaces the whole answer.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "api/api_errors.h"
#include "api/cache_families.h"
#include "core/json.h"
#include "core/time.h"
#include "contract/request_records.h"

namespace qv::api {

// A shop has at most this many sources; a list answer holds at most
// kMaxReviewSourcesPerPage of them.
inline constexpr std::uint64_t kMaxReviewSourcesTotal = 1000;
inline constexpr std::size_t kMaxReviewSourcesPerPage = 200;
// Largest review array a check answer may carry.
inline constexpr std::size_t kMaxCheckedReviews = 10000;

// The read (`shop_id` and `source_id`, no query) must answer {"source"} for
// that source of the shop; the list (`shop_id` alone, with its paging
// query) must answer exactly the page the query asks for, every source of
// the shop. Any other request shape: InvalidRequest.
std::expected<json::Value, ApiErrorCode> check_review_sources_cache_read(
    json::Value answer, const sync::TextMap& params, const sync::TextMap& query);

// The page's answer: {"sources", "total"} for the list, {"source"} for the
// read, {"accountId", "shopId", "sourceId", "provider", "sourceRevision",
// "checkedAt", "returnedCount", "hasMore"} for a check and
// {"acknowledged": true, "sourceId"} for an import. `provider` is what the
// check's preflight found for the source in the local snapshot; `now` is
// written as the check's "checkedAt". An operation outside the family:
// InvalidRequest.
std::expected<PageAnswer, ApiErrorCode> map_review_sources_answer(
    json::Value answer, std::string_view operation, const sync::TextMap& params,
    std::string_view account_id, std::optional<std::string_view> provider, time::Instant now);

}  // namespace qv::api
