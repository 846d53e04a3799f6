/*
 * Checks the local records a write depends on and turns the first failure into an ApiErrorCode.
 * run_preflights drives the pass: it hands each optional target to its own check, a check without
 * a target succeeds without touching the guards, and the first refusal ends the pass. The checks
 * reach stored data only through the PreflightGuards they are given, and translate sync codes by
 * one of two mappings, depending on the guard called. The inbox, staff and review-source checks
 * also yield values, which run_preflights hands out as answers or as observed generations.
 */
#include "api/preflights.h"

#include <set>
#include <utility>

#include "api/param_validators.h"
#include "storage/json_fields.h"
#include "contract/identifiers.h"

namespace qv::api {
namespace {

using sync::SyncErrorCode;

constexpr std::string_view kReviewsReadScope = "backoffice:reviews:read";
constexpr std::string_view kReady = "ready";

std::unexpected<ApiErrorCode> refused(ApiErrorCode code) { return std::unexpected(code); }
// Used after session, review, blog and inbox calls. The profile, staff and review-source checks
// use cache_refused instead; the two are not interchangeable, because a cancelled read gets a
// different code from each.
std::unexpected<ApiErrorCode> guard_refused(SyncErrorCode code) {
  return std::unexpected(api_error_from_guard_error(code));
}
std::unexpected<ApiErrorCode> cache_refused(SyncErrorCode code) {
  return std::unexpected(api_error_from_cache_error(code));
}

// The view points into the string held by the caller's optional, so that target must outlive the
// guard call it is passed to. None stays none and is not turned into an empty text.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Null, or an array of objects each holding exactly a string "question" and
// a string "answer".
bool is_faq_list(const json::Value& value) {
  if (value.is_null()) return true;
  if (!value.is_array()) return false;
  for (const json::Value& item : value.as_array()) {
    // Two members with both names found below means no third member can be present; an entry with
    // an extra "id", for example, has size 3 and fails here. An empty array has no entries to fail
    // and passes.
    if (!item.is_object() || item.as_object().size() != 2) return false;
    const json::Value* question = item.find("question");
    const json::Value* answer = item.find("answer");
    if (question == nullptr || answer == nullptr || !question->is_string() || !answer->is_string()) return false;
  }
  return true;
}

// The customer a review write names, when it is not the review's own: it
// must be a live record of this shop with that id.
bool customer_confirmed(const std::optional<json::Value>& record, std::string_view shop_id,
                        std::string_view customer_id) {
  if (!record || !record->is_object()) return false;
  if (const json::Value* shop = record->find("shop_id")) {
    // Ids are compared as canonical text, so a JSON number 42 and a JSON string holding 42 both
    // equal the shop id 42.
    const auto text = storage::json_positive_id_text(*shop);
    if (!text || *text != shop_id) return false;
  }
  const json::Value* id = record->find("id");
  const auto text = id == nullptr ? std::nullopt : storage::json_positive_id_text(*id);
  return text && *text == customer_id;
}

// The review's checks once the ids are validated, under the reader's hold.
PreflightResult check_local_review(LocalReviewRecords& records, std::string_view shop_id,
                                   std::string_view review_id, const std::optional<std::string>& customer_id) {
  // Two layers of failure: an outer error means the read itself failed and keeps its translated
  // code, while an empty optional inside a good result means there is no such review and becomes
  // InvalidRequest.
  const auto review = records.review(review_id);
  if (!review) return guard_refused(review.error());
  if (!*review) return refused(ApiErrorCode::InvalidRequest);
  const LocalReview& stored = **review;

  // Decided without a second read when the write names no customer or names the review's own. If
  // the review holds customer 5 and the write names 7, record 7 is read and must pass
  // customer_confirmed.
  bool customer_matches = !customer_id || stored.customer_id == customer_id;
  if (customer_id && !customer_matches) {
    const auto customer = records.customer(*customer_id);
    if (!customer) return guard_refused(customer.error());
    customer_matches = customer_confirmed(*customer, shop_id, *customer_id);
  }
  if (stored.id != review_id || !stored.has_reviewer_name || !stored.has_customer_id || !customer_matches) {
    return refused(ApiErrorCode::InvalidRequest);
  }
  return {};
}

// The tags document must name the article document's owner, or neither may
// name one when the article reader gave its reduced answer.
bool tags_refer_to_article(const BlogArticleDocument& article, const BlogTagsDocument& tags) {
  if (article.tags_reference && tags.reference) return *article.tags_reference == *tags.reference;
  // Reached when at least one side names no owner. Only a reduced article with tags that name none
  // passes; a full article without a reference is refused even if the tags name none either.
  return article.reduced && !tags.reference;
}

bool tags_complete(const BlogTagsDocument& tags) {
  std::set<std::string_view> identities;
  std::set<std::string_view> texts;
  for (const BlogTagEntry& tag : tags.tags) {
    if (!tag.complete || !check_tag_text(tag.text)) return false;
    // insert reports false in second for a value already present. Identity and text are tracked
    // apart, so two tags with identities 1 and 2 but the same text still fail.
    if (!identities.insert(tag.identity).second || !texts.insert(tag.text).second) return false;
  }
  return true;
}

}  // namespace

ApiErrorCode api_error_from_guard_error(SyncErrorCode code) noexcept {
  switch (code) {
    case SyncErrorCode::AuthenticationChanged:
    case SyncErrorCode::Cancelled:
    case SyncErrorCode::NotAuthenticated: return ApiErrorCode::NotAuthenticated;
    case SyncErrorCode::Forbidden:
    case SyncErrorCode::ShopNotAvailable: return ApiErrorCode::Forbidden;
    case SyncErrorCode::InvalidRequest:
    case SyncErrorCode::InvalidShopId: return ApiErrorCode::InvalidRequest;
    // A sync code without a case above ends up here, so a newly added code reports InternalError
    // until it is given a case of its own.
    default: return ApiErrorCode::InternalError;
  }
}

PreflightResult require_expected_account_active(PreflightGuards& guards,
                                                std::optional<std::string_view> expected_account_id) {
  if (!expected_account_id) return {};
  const auto active = guards.active_account_id();
  // A failed read, no active account and a different account all give the same NotAuthenticated;
  // the guard's own code is dropped here, unlike in the other checks. run_preflights does not make
  // this check.
  if (!active || !*active || **active != *expected_account_id) return refused(ApiErrorCode::NotAuthenticated);
  return {};
}

PreflightResult require_local_review(PreflightGuards& guards, const std::optional<ReviewUpdateRequest>& target,
                                     const SignInRecord& account) {
  if (!target) return {};
  // The tests that need only the request and the sign-in record come first, so a wrong account or
  // a missing scope is refused before any guard is called.
  if (account.account_id != target->expected_account_id) return refused(ApiErrorCode::NotAuthenticated);
  if (!account.granted_scopes || !account.granted_scopes->contains(kReviewsReadScope)) {
    return refused(ApiErrorCode::ScopeNotGranted);
  }
  if (auto session = guards.require_active_session(account.account_id); !session) {
    return guard_refused(session.error());
  }
  const auto shop = sync::validate_shop_id(target->shop_id);
  if (!shop) return guard_refused(shop.error());
  const auto review_id = sync::validate_numeric_id(target->review_id);
  if (!review_id) return guard_refused(review_id.error());
  std::optional<std::string> customer_id;
  if (target->customer_id) {
    auto checked = sync::validate_numeric_id(*target->customer_id);
    if (!checked) return guard_refused(checked.error());
    customer_id = std::move(*checked);
  }
  {
    // The slot and the shop lock are held only while the records are read.
    auto records = guards.open_review_records(account.account_id, *shop);
    if (!records) return guard_refused(records.error());
    if (auto checked = check_local_review(**records, *shop, *review_id, customer_id); !checked) return checked;
  }
  // The account may have changed while the records were read.
  if (auto session = guards.require_active_session(account.account_id); !session) {
    return guard_refused(session.error());
  }
  return {};
}

PreflightResult read_blog_document_for_api(PreflightGuards& guards, std::string_view account_id,
                                           const std::optional<BlogArticleTarget>& target) {
  if (!target) return {};
  const auto document = guards.read_blog_document(account_id, target->shop_id, view_of(target->article_id));
  if (!document) return guard_refused(document.error());
  if (target->require_ready && document->state != kReady) return refused(ApiErrorCode::InvalidRequest);
  if (document->reduced || !document->faqs_json) return {};
  const auto faqs = json::parse(*document->faqs_json);
  // Text that does not parse and JSON of another shape are refused alike; a stored null or an
  // empty list passes.
  if (!faqs || !is_faq_list(*faqs)) return refused(ApiErrorCode::InvalidRequest);
  return {};
}

PreflightResult require_blog_author_ready(PreflightGuards& guards, std::string_view account_id,
                                          const std::optional<BlogAuthorRequest>& target) {
  if (!target) return {};
  const auto ready = guards.require_ready_blog_document(account_id, target->shop_id, view_of(target->article_id));
  if (!ready) return guard_refused(ready.error());
  return {};
}

PreflightResult require_complete_blog_tags(PreflightGuards& guards, std::string_view account_id,
                                           const std::optional<BlogTagsReplaceRequest>& target) {
  if (!target) return {};
  const auto article = guards.read_blog_document(account_id, target->shop_id, target->article_id);
  if (!article) return guard_refused(article.error());
  if (article->state != kReady) return refused(ApiErrorCode::InvalidRequest);
  const auto tags = guards.read_blog_tags(account_id, target->shop_id, target->article_id);
  if (!tags) return guard_refused(tags.error());
  if (tags->state != kReady || !tags_refer_to_article(*article, *tags) || !tags_complete(*tags)) {
    return refused(ApiErrorCode::InvalidRequest);
  }
  // Two separate reads came before this, so the sign-in is checked once more; a pass then means
  // the account was still active after both.
  if (auto session = guards.require_active_session(account_id); !session) return guard_refused(session.error());
  return {};
}

std::expected<std::optional<std::int64_t>, ApiErrorCode> authorize_inbox_write(
    PreflightGuards& guards, std::string_view account_id, const std::optional<InboxTarget>& target,
    bool cached_read) {
  if (!target) return std::nullopt;
  auto generation = guards.authorize_customer_inbox(account_id, *target, cached_read);
  if (!generation) return guard_refused(generation.error());
  return *generation;
}

PreflightResult require_complete_customer_profile(PreflightGuards& guards, std::string_view account_id,
                                                  const std::optional<CustomerProfileWrite>& target) {
  if (!target) return {};
  const auto profile = guards.read_customer_profile(account_id, target->shop_id, view_of(target->customer_id));
  if (!profile) return cache_refused(profile.error());
  // Missing fields are judged before readiness, so a profile that lacks a needed group gives
  // Forbidden even when its state is not ready either.
  if ((target->needs_identity && !profile->has_identity_fields) ||
      (target->needs_private_fields && !profile->has_private_fields)) {
    return refused(ApiErrorCode::Forbidden);
  }
  if (profile->state != kReady) return refused(ApiErrorCode::InternalError);
  // A write that names a customer needs an existing profile; one that names none may go on with
  // NoProfile.
  if (target->customer_id && profile->outcome == CustomerProfileOutcome::NoProfile) {
    return refused(ApiErrorCode::InternalError);
  }
  return {};
}

std::expected<std::optional<StaffAuthorization>, ApiErrorCode> authorize_staff_write(
    PreflightGuards& guards, std::string_view account_id, const std::optional<StaffTarget>& target) {
  if (!target) return std::nullopt;
  // The guard takes revision, target, then action, while the review-source guard below takes the
  // action first and then revision and id. Revision and id have the same type, so swapping them
  // would still compile.
  auto answer = guards.authorize_staff_action(account_id, target->shop_id, view_of(target->cache_revision),
                                              view_of(target->target_id), target->action);
  if (!answer) return cache_refused(answer.error());
  return std::move(*answer);
}

std::expected<std::optional<ReviewSourceAuthorization>, ApiErrorCode> authorize_review_source_write(
    PreflightGuards& guards, std::string_view account_id, const std::optional<ReviewSourceTarget>& target) {
  if (!target) return std::nullopt;
  auto answer = guards.authorize_review_source_action(account_id, target->shop_id, target->action,
                                                      view_of(target->cache_revision), view_of(target->source_id));
  if (!answer) return cache_refused(answer.error());
  return std::move(*answer);
}

std::expected<PreflightAnswers, ApiErrorCode> run_preflights(PreflightGuards& guards, const SignInRecord& account,
                                                            const PreflightTargets& targets,
                                                            ObservedGenerations* observed) {
  const std::string_view id = account.account_id;
  if (auto r = require_local_review(guards, targets.review, account); !r) return std::unexpected(r.error());
  if (auto r = read_blog_document_for_api(guards, id, targets.blog_article); !r) return std::unexpected(r.error());
  if (auto r = require_blog_author_ready(guards, id, targets.blog_author); !r) return std::unexpected(r.error());
  if (auto r = require_complete_blog_tags(guards, id, targets.blog_tags); !r) return std::unexpected(r.error());

  // Each cache check records what it observed before a later check can
  // fail, so the denial after a refusal still sees it.
  auto inbox = authorize_inbox_write(guards, id, targets.inbox, targets.cached_read);
  // With generation 12 observed here and the customer profile refused next, observed->inbox holds
  // 12 while the staff and review-source slots keep whatever the caller put there.
  if (observed != nullptr) observed->inbox = inbox ? *inbox : std::nullopt;
  if (!inbox) return std::unexpected(inbox.error());

  if (auto r = require_complete_customer_profile(guards, id, targets.customer_profile); !r) {
    return std::unexpected(r.error());
  }

  // Only the staff and review-source answers are returned; the inbox generation leaves through
  // observed alone, so a caller that passes null does not get it.
  PreflightAnswers answers;
  auto staff = authorize_staff_write(guards, id, targets.staff);
  // Both layers are tested before the generation is read: staff holds an error on a refusal, and
  // *staff is none without a target. The slot is cleared in either case.
  if (observed != nullptr) observed->staff = staff && *staff ? (*staff)->generation : std::nullopt;
  if (!staff) return std::unexpected(staff.error());
  answers.staff = std::move(*staff);

  auto review_source = authorize_review_source_write(guards, id, targets.review_source);
  if (observed != nullptr) {
    observed->review_sources = review_source && *review_source ? (*review_source)->generation : std::nullopt;
  }
  if (!review_source) return std::unexpected(review_source.error());
  answers.review_source = std::move(*review_source);
  return answers;
}

}  // namespace qv::api
