#pragma once
// Local checks run before an operation changes shop data the client mirrors
// or caches: the review, blog article, blog tags, customer profile, staff
// member or review source a write targets must exist locally, belong to the
// shop, be complete and, where the request carries a cache revision, match
// it. Each check takes an optional target and passes at once without one; a
// failing check ends the operation with an ApiErrorCode before anything is
// sent. No check changes local data itself.
//
// The local reads belong to the domain services (sign-in, the mirror's
// documents, the inbox, staff and review-source caches); they are reached
// through `PreflightGuards` (records/api_guards.h) and report sync codes,
// which the checks here translate.
//
// Thread: any worker thread (the operation's task); the calls block while
// the guards read. The functions keep no state between calls.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_errors.h"
#include "api/blog_records.h"
#include "api/cache_families.h"
#include "api/operation_records.h"
#include "auth/auth_errors.h"
#include "auth/scope_text.h"
#include "core/json.h"
#include "contract/sync_error.h"
#include "records/api_guards.h"

namespace qv::api {

// ---------------------------------------------------------------- what the guards read

// The signed-in account an operation runs for, as its token answer gave it.
struct SignInRecord {
  std::string account_id;
  std::optional<auth::ScopeSet> granted_scopes;  // none when the session lists none
};

// The article an article write targets. `require_ready` is set when the
// write needs the local article document to be complete (an update of an
// existing article); `article_id` is none when the write names no article.
struct BlogArticleTarget {
  std::string shop_id;
  std::optional<std::string> article_id;
  bool require_ready = false;

  bool operator==(const BlogArticleTarget&) const = default;
};

using sync::BlogArticleDocument;
using sync::BlogTagEntry;
using sync::BlogTagsDocument;
using sync::CustomerProfileDocument;
using sync::CustomerProfileOutcome;
using sync::LocalReview;
using sync::LocalReviewRecords;
using sync::PreflightGuards;
using sync::ReviewSourceAuthorization;
using sync::StaffAuthorization;

// ---------------------------------------------------------------- the preflights

using PreflightResult = std::expected<void, ApiErrorCode>;

// The translation of the document and readiness guards' codes: a changed or
// missing sign-in and a cancelled read are NotAuthenticated; forbidden and
// unavailable shops Forbidden; invalid requests and shops InvalidRequest;
// anything else InternalError. (The cache guards use
// api_error_from_cache_error instead, where a cancelled read is
// InvalidResponse.)
ApiErrorCode api_error_from_guard_error(sync::SyncErrorCode code) noexcept;

// Passes without an expected account; otherwise the active account must be
// exactly that one, else NotAuthenticated.
PreflightResult require_expected_account_active(PreflightGuards& guards,
                                                std::optional<std::string_view> expected_account_id);

// The review a "customers.review.update" targets must be in the local mirror
// with its reviewer and customer, and the customer the write names (if any)
// must be the review's or a customer of the shop. The account must be the
// one the request names and have granted "backoffice:reviews:read".
PreflightResult require_local_review(PreflightGuards& guards, const std::optional<ReviewUpdateRequest>& target,
                                     const SignInRecord& account);

// The article document must be ready when the target requires it, and a
// stored FAQ list must read as one.
PreflightResult read_blog_document_for_api(PreflightGuards& guards, std::string_view account_id,
                                           const std::optional<BlogArticleTarget>& target);

// The blog author operations: the named article's document must be ready.
PreflightResult require_blog_author_ready(PreflightGuards& guards, std::string_view account_id,
                                          const std::optional<BlogAuthorRequest>& target);

// The article and its current tags must both be ready, agree on their owner,
// and every tag be complete, well-formed and unique in identity and text.
PreflightResult require_complete_blog_tags(PreflightGuards& guards, std::string_view account_id,
                                           const std::optional<BlogTagsReplaceRequest>& target);

// The inbox generation observed (none without a target).
std::expected<std::optional<std::int64_t>, ApiErrorCode> authorize_inbox_write(
    PreflightGuards& guards, std::string_view account_id, const std::optional<InboxTarget>& target,
    bool cached_read);

// The local profile must be ready and hold the fields the write touches.
PreflightResult require_complete_customer_profile(PreflightGuards& guards, std::string_view account_id,
                                                  const std::optional<CustomerProfileWrite>& target);

// The staff cache's answer (none without a target).
std::expected<std::optional<StaffAuthorization>, ApiErrorCode> authorize_staff_write(
    PreflightGuards& guards, std::string_view account_id, const std::optional<StaffTarget>& target);

// The review-sources cache's answer (none without a target).
std::expected<std::optional<ReviewSourceAuthorization>, ApiErrorCode> authorize_review_source_write(
    PreflightGuards& guards, std::string_view account_id, const std::optional<ReviewSourceTarget>& target);

// ---------------------------------------------------------------- one pass

// The targets of one operation; each is set only for the operations of its
// family.
struct PreflightTargets {
  std::optional<ReviewUpdateRequest> review;
  std::optional<BlogArticleTarget> blog_article;
  std::optional<BlogAuthorRequest> blog_author;
  std::optional<BlogTagsReplaceRequest> blog_tags;
  std::optional<InboxTarget> inbox;
  bool cached_read = false;
  std::optional<CustomerProfileWrite> customer_profile;
  std::optional<StaffTarget> staff;
  std::optional<ReviewSourceTarget> review_source;
};

struct PreflightAnswers {
  std::optional<StaffAuthorization> staff;
  std::optional<ReviewSourceAuthorization> review_source;
};

// Runs, in this order and up to the first failure: review, blog article,
// blog author readiness, blog tags, inbox, customer profile, staff, review
// sources. With `observed`, each of the inbox, staff and review-source
// checks writes the generation it observed into its slot as it answers
// (empty when it has no target or is refused), so a later failure still
// leaves the generations seen so far for the cache denials.
std::expected<PreflightAnswers, ApiErrorCode> run_preflights(PreflightGuards& guards, const SignInRecord& account,
                                                            const PreflightTargets& targets,
                                                            ObservedGenerations* observed);

}  // namespace qv::api
