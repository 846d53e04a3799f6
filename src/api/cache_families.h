#pragma once
// The three operation families whose data live in on-demand local caches
// rather than in the sync mirror: the customer inbox (comments and
// contacts), the staff list and the review sources. For each family this
// fixes which operations belong to it, the exact `params` each must carry,
// and the target (shop, kind or action, revision, record id) the params
// yield. Preflights, execution, the answer mappings and the cache denials
// after a refusal all work on these targets.
//
// Every `*_target_from_params` answers nullopt for an operation outside its
// family (whatever the params), the target for a well-formed request of the
// family, or InvalidRequest. Ids are canonical positive decimals (1..20
// digits, no leading zero, not zero, within 64 bits); revisions 1..19 digits
// with no leading zero, above zero and within a signed 64-bit integer.
// Nothing is trimmed.
//
// Pure functions over static tables; callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "api/api_errors.h"
#include "core/json.h"
#include "contract/request_records.h"
#include "records/api_guards.h"

namespace qv::api {

using sync::InboxKind;
using sync::InboxTarget;
using sync::ReviewSourceAction;
using sync::StaffAction;
using sync::review_source_action_name;
using sync::staff_action_name;

template <typename T>
using FamilyTarget = std::expected<std::optional<T>, ApiErrorCode>;

struct StaffTarget {
  std::string shop_id;
  std::optional<std::string> cache_revision;  // none for the refresher's read
  // "permission_id" (override, remove) or "invite_id" (revoke-invite).
  std::optional<std::string> target_id;
  StaffAction action = StaffAction::Read;

  bool operator==(const StaffTarget&) const = default;
};

struct ReviewSourceTarget {
  std::string shop_id;
  std::optional<std::string> source_id;       // none for the list
  std::optional<std::string> cache_revision;  // check and import only
  ReviewSourceAction action = ReviewSourceAction::Read;

  bool operator==(const ReviewSourceTarget&) const = default;
};

// The cache generation each family's preflight observed during one call;
// empty when that preflight did not run or did not reach its cache. The
// cache denials after a refusal use them to leave a newer refresh alone.
struct ObservedGenerations {
  std::optional<std::int64_t> inbox;
  std::optional<std::int64_t> staff;
  std::optional<std::int64_t> review_sources;

  bool operator==(const ObservedGenerations&) const = default;
};

// The kind of one of the ten inbox operations; nullopt for any other name.
std::optional<InboxKind> inbox_operation_kind(std::string_view operation) noexcept;

// True exactly for "customers.comment.list", "customers.comment.detail" and
// "customers.contact.list".
bool is_inbox_cache_read(std::string_view operation) noexcept;
// True exactly for "reviews.sources.list" and "reviews.sources.read".
bool is_review_sources_cache_read(std::string_view operation) noexcept;

// `shop_id`, plus `comment_id` or `contact_id` for all but the two lists.
FamilyTarget<InboxTarget> inbox_target_from_params(std::string_view operation,
                                                   const sync::TextMap& params);

// The four "staff.management.*" writes need `shop_id`, `cache_revision` and
// their id key. For "shop.staff.list" run by the staff refresher
// (`cached_read`), the target is only the `shop_id` of params, unchecked,
// with the action read; without a `shop_id` there is no target.
FamilyTarget<StaffTarget> staff_target_from_params(std::string_view operation,
                                                   const sync::TextMap& params, bool cached_read);

// `shop_id`; `source_id` for all but the list; `cache_revision` for check
// and import.
FamilyTarget<ReviewSourceTarget> review_source_target_from_params(std::string_view operation,
                                                                  const sync::TextMap& params);

// ---- Answers of the family mappings ---------------------------------------

// The page's answer as compact JSON text. Its records keep their declared
// member order, which a json::Value (members sorted by name) cannot hold;
// write it into the envelope with json::Writer::raw.
struct PageAnswer {
  std::string json;

  bool operator==(const PageAnswer&) const = default;
};

// A mapping's success: the platform's answer, checked and otherwise
// unchanged, for a cache refresher to seal; or the page's answer.
using FamilyAnswer = std::variant<json::Value, PageAnswer>;

}  // namespace qv::api
