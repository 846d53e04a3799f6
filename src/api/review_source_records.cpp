/*
 * Checks the platform's review-source answers and hands them back either unchanged, for the cache,
 * or rewritten as a reduced JSON page. Both public functions settle the request from its
 * parameters first and only then look at the answer. Single sources pass through requested_source
 * on both paths, while lists have two checks: an exact page size for the cache and upper bounds
 * for the page. The first broken rule returns an error, and a page half written at that moment is
 * dropped with its writer. No state survives a call.
 */
#include "api/review_source_records.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "api/param_validators.h"
#include "api/query_validators.h"
#include "storage/json_fields.h"
#include "storage/validators.h"
#include "records/review_source.h"

namespace qv::api {

namespace {

std::unexpected<ApiErrorCode> bad_request() { return std::unexpected(ApiErrorCode::InvalidRequest); }
std::unexpected<ApiErrorCode> bad_answer() { return std::unexpected(ApiErrorCode::InvalidResponse); }

// A paging value the query check accepted: an optional "+" and digits,
// leading zeros allowed, within its small bound.
std::uint64_t paging_value(const sync::TextMap& query, std::string_view key) {
  // The key must be present, because the iterator is dereferenced without a test. The loop below
  // doesn't test for digits either, so check_cached_list runs the query check before calling here.
  // As an example, "+025" gives 25.
  std::string_view t = query.find(key)->second;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::uint64_t value = 0;
  for (char c : t) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// The source object under "source", accepted for the shop and carrying the
// requested id.
std::expected<sync::ReviewSourceRecord, ApiErrorCode> requested_source(const json::Value& answer,
                                                                        std::string_view shop_id,
                                                                        std::string_view source_id) {
  const json::Value* source = answer.find("source");
  if (source == nullptr) return bad_answer();
  auto record = sync::sanitize_review_source(*source, shop_id);
  // Comparing the id after sanitizing also refuses a well-formed record that belongs to another
  // source of the same shop.
  if (!record || record->id != source_id) return bad_answer();
  return std::move(*record);
}

// Judges a list answer against the paging query and returns it untouched. The query check has to
// come first, since both paging values are read without further tests.
std::expected<json::Value, ApiErrorCode> check_cached_list(json::Value answer,
                                                           std::string_view shop_id,
                                                           const sync::TextMap& query) {
  if (auto checked = check_review_source_query("reviews.sources.list", query); !checked) {
    return std::unexpected(checked.error());
  }
  const std::uint64_t offset = paging_value(query, "offset");
  const std::uint64_t limit = paging_value(query, "limit");
  const json::Value* sources = answer.find("sources");
  if (sources == nullptr || !sources->is_array()) return bad_answer();
  const auto total = storage::json_plain_count(answer.find("total"), kMaxReviewSourcesTotal);
  // Refusing an offset beyond the total also keeps the unsigned subtraction below from wrapping.
  // With total 45, offset 40 and limit 20, the page must hold min(5, 20) = 5 sources; with offset
  // 45 it must be empty.
  if (!total || *total < offset) return bad_answer();
  const json::Array& items = sources->as_array();
  // Exactly the page asked for: a short or long page would leave the cached
  // list with gaps or repeats.
  if (items.size() != std::min(*total - offset, limit)) return bad_answer();
  // The sanitized records are only a test here and are thrown away, so one bad source refuses the
  // whole list and a good list keeps its original form.
  for (const json::Value& item : items) {
    if (!sync::sanitize_review_source(item, shop_id)) return bad_answer();
  }
  return answer;
}

// Summarises a check without copying any review: only the size of the array and the paging hint
// reach the page.
std::expected<PageAnswer, ApiErrorCode> check_answer(const json::Value& answer,
                                                     const ReviewSourceTarget& target,
                                                     std::string_view account_id,
                                                     std::optional<std::string_view> provider,
                                                     time::Instant now) {
  const auto allowed = allowed_review_provider(provider);
  if (!allowed) return bad_answer();
  const bool google = *allowed == "google";
  // An allowed provider other than "google" is read from "fb_reviews".
  const json::Value* reviews = answer.find(google ? "google_reviews" : "fb_reviews");
  if (reviews == nullptr || !reviews->is_array() || reviews->as_array().size() > kMaxCheckedReviews) {
    return bad_answer();
  }
  // Only the Facebook answer pages; Google's says nothing either way.
  std::optional<bool> has_more;
  if (!google) {
    const json::Value* paging = answer.find("paging");
    if (paging != nullptr && !paging->is_null()) {
      if (!paging->is_object()) return bad_answer();
      const json::Value* next = paging->find("next");
      // A paging object without "next", or with a null one, means false; a "next" of any other
      // kind means true. When paging itself is missing or null, has_more stays empty and is
      // written as null, which keeps "unknown" apart from "no more".
      has_more = next != nullptr && !next->is_null();
    }
  }
  // A time that can't be formatted is reported as InternalError rather than InvalidResponse,
  // because it comes from the caller and not from the platform.
  const auto checked_at = time::format_utc_millis(now);
  if (!checked_at) return std::unexpected(ApiErrorCode::InternalError);

  json::Writer w;
  w.begin_object();
  w.member("accountId", account_id);
  w.member("shopId", target.shop_id);
  w.optional_member("sourceId", target.source_id);
  w.member("provider", *allowed);
  w.optional_member("sourceRevision", target.cache_revision);
  w.member("checkedAt", *checked_at);
  // The count is handed to the writer as text, so 25 reviews give "25", unlike the list's total,
  // which is written as a number.
  w.member("returnedCount", std::to_string(reviews->as_array().size()));
  w.key("hasMore");
  if (has_more) {
    w.boolean(*has_more);
  } else {
    w.null();
  }
  w.end_object();
  return PageAnswer{w.take()};
}

// No paging query is known here, so the page can't be compared with what was asked. Only upper
// bounds apply: 4 sources with a total of 3 are refused, while 2 sources with a total of 3 pass.
std::expected<PageAnswer, ApiErrorCode> list_answer(const json::Value& answer,
                                                    std::string_view shop_id) {
  const auto total = storage::json_plain_count(answer.find("total"), kMaxReviewSourcesTotal);
  const json::Value* sources = answer.find("sources");
  if (!total || sources == nullptr || !sources->is_array()) return bad_answer();
  const json::Array& items = sources->as_array();
  if (items.size() > kMaxReviewSourcesPerPage || items.size() > *total) return bad_answer();
  json::Writer w;
  w.begin_object();
  w.key("sources").begin_array();
  for (const json::Value& item : items) {
    auto record = sync::sanitize_review_source(item, shop_id);
    if (!record) return bad_answer();
    // Writing the sanitized record instead of the platform's item keeps members the record doesn't
    // hold out of the page.
    sync::write_review_source_record(w, *record);
  }
  w.end_array();
  w.key("total").unsigned_integer(*total);
  w.end_object();
  return PageAnswer{w.take()};
}

}  // namespace

std::expected<json::Value, ApiErrorCode> check_review_sources_cache_read(
    json::Value answer, const sync::TextMap& params, const sync::TextMap& query) {
  const auto shop = params.find("shop_id");
  if (shop == params.end() || !storage::parse_positive_id(shop->second)) return bad_request();
  const std::string& shop_id = shop->second;

  if (const auto source = params.find("source_id"); source != params.end()) {
    // With both names already found, a size of 2 proves that no other parameter is present. The
    // list branch below uses a size of 1 in the same way.
    if (params.size() != 2 || !query.empty() || !storage::parse_positive_id(source->second)) {
      return bad_request();
    }
    // The record serves only as proof that the answer names the right source; the answer itself is
    // what gets returned.
    if (auto record = requested_source(answer, shop_id, source->second); !record) {
      return std::unexpected(record.error());
    }
    return answer;
  }
  if (params.size() != 1) return bad_request();
  return check_cached_list(std::move(answer), shop_id, query);
}

std::expected<PageAnswer, ApiErrorCode> map_review_sources_answer(
    json::Value answer, std::string_view operation, const sync::TextMap& params,
    std::string_view account_id, std::optional<std::string_view> provider, time::Instant now) {
  auto found = review_source_target_from_params(operation, params);
  if (!found) return std::unexpected(found.error());
  // The result has two layers: an error is passed on as it is, and a success without a target is
  // an operation that this function can't answer.
  if (!*found) return bad_request();
  const ReviewSourceTarget& target = **found;

  if (operation == "reviews.sources.check") {
    return check_answer(answer, target, account_id, provider, now);
  }
  if (operation == "reviews.sources.list") return list_answer(answer, target.shop_id);

  // The read and the import both name one source of the shop.
  if (operation == "reviews.sources.import") {
    const json::Value* success = answer.find("success");
    if (success == nullptr || !success->is_bool()) return bad_answer();
  }
  // The read and the import need review_source_target_from_params to have filled source_id, since
  // it is dereferenced here without a test.
  auto record = requested_source(answer, target.shop_id, *target.source_id);
  if (!record) return std::unexpected(record.error());
  json::Writer w;
  w.begin_object();
  if (operation == "reviews.sources.import") {
    w.member("acknowledged", true);
    w.member("sourceId", record->id);
  } else {
    w.key("source");
    sync::write_review_source_record(w, *record);
  }
  w.end_object();
  return PageAnswer{w.take()};
}

}  // namespace qv::api
