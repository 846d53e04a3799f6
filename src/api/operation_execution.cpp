/*
 * Runs one catalogue operation from request to shaped answer. The request checks fill a Prepared
 * record, and the later guards, the send, the shaping and the order records all read from it
 * instead of parsing the request again. The guards run before the request is built, again just
 * before sending, and again after the answer, because the account or its access can change in
 * between. An outer layer turns certain refusals into cache denials, and the outermost one adapts
 * the whole path to the callback that the sync code uses. Each step returns at the first failure,
 * so the order of steps decides which error a caller sees.
 */
#include "api/operation_execution.h"

#include <utility>
#include <vector>

#include "api/blog_records.h"
#include "api/inbox_records.h"
#include "api/operation_catalogue.h"
#include "api/operation_records.h"
#include "api/operation_rules.h"
#include "api/order_snapshots.h"
#include "api/param_validators.h"
#include "api/path_resolution.h"
#include "api/profile_answers.h"
#include "api/query_validators.h"
#include "api/result_shaping.h"
#include "api/review_source_records.h"
#include "api/settings_assets.h"
#include "api/staff_list_check.h"
#include "auth/sign_in_attempt.h"
#include "storage/json_fields.h"
#include "storage/validators.h"
#include "records/order_local_writes.h"
#include "sync/sync_preference_commands.h"
#include "records/staff_member.h"

namespace qv::api {
namespace {

using Failure = std::unexpected<ApiFailure>;

// Returns the unexpected wrapper rather than a full expected, so the same helper converts to every
// return type here whose error is ApiFailure. The second field of the failure stays empty for
// errors raised in this code.
Failure fail(ApiErrorCode code) { return Failure(ApiFailure{code, std::nullopt}); }

// ---------------------------------------------------------------- body checks

bool staff_override_readable(const json::Value& value) {
  // Two layers must both hold a value: the outer one says the value could be read, the inner one
  // that an override is really there. A value that reads as "no override" therefore counts as not
  // readable here.
  const auto read = sync::normalize_staff_override(value);
  return read.has_value() && read->has_value();
}

// Binds the override reader, so that the staff check has the same two-argument form as the other
// entries of kFamilyChecks.
CheckAnswer staff_body(std::string_view operation, const json::Object& body) {
  return check_staff_body(operation, body, staff_override_readable);
}

// The family checks run after the per-parameter checks, in this order; the
// page-content check closes the list after the two late rules.
constexpr FamilyCheck kFamilyChecks[] = {
    check_product_saves,     check_faq_body,   check_club_body,       check_lottery_body,
    check_blog_category_body, check_blog_article_body, check_blog_author_body, check_blog_tags_body,
    check_inbox_body,        check_customer_profile_body, staff_body, check_review_source_body,
};

// ---------------------------------------------------------------- answer limits

struct AnswerLimits {
  // Selects read_render_answer instead of the JSON reader in read_answer.
  bool render = false;
  // Used twice: as the cap handed to the transport when sending, and again when the JSON is read.
  // Both take it from answer_limits, so the two cannot drift apart.
  std::size_t max_bytes = kMaxAnswerBytes;
  // Nesting allowed in a JSON answer. The render path does not consult it.
  std::size_t max_depth = 24;
  // A repeated member name anywhere makes the answer unreadable.
  bool reject_duplicate_names = false;
};

// Matches exact operation names, so a new operation gets the defaults until it is listed here.
AnswerLimits answer_limits(std::string_view operation) {
  if (operation == "marketing.email.render" || operation == "shop.email.template.render") {
    // The depth of 0 is no limit in force: read_answer leaves through the render branch before
    // max_depth is looked at.
    return {true, kMaxAnswerBytes, 0};
  }
  if (operation == "shop.profile.save") return {false, 25'231'360, 24};
  // Article answers may nest to 28 levels where the default stops at 24, and their body is capped
  // at 4 MiB.
  if (operation == "shop.blog.create" || operation == "shop.blog.update") return {false, 4'194'304, 28};
  // The settings-asset answers are sealed and read back strictly, so a
  // repeat is refused as they arrive, not only when the copy is opened.
  if (operation == "shop.verification.page" || operation == "shop.font.catalogue") {
    // Only the named member changes; size and depth keep their default values.
    return {.reject_duplicate_names = true};
  }
  return {};
}

// The prefix includes the final dot, so "staff.management.x" matches and "staff.managementx" does
// not. The same test decides both the answer mapping and whether a 401 may be repeated.
bool is_staff_management(std::string_view operation) { return operation.starts_with("staff.management."); }
bool is_review_sources(std::string_view operation) { return operation.starts_with("reviews.sources."); }
bool is_customer_profile(std::string_view operation) { return operation.starts_with("customers.profile."); }

// ---------------------------------------------------------------- per-call state

// What the request checks found out, for the later steps.
struct Prepared {
  // Points into the catalogue tables, which outlive every call. It is non-null in any Prepared
  // that check_request returns.
  const ApiOperation* operation = nullptr;
  // For this and the optional members below, an empty value means that the step does not apply to
  // the operation. It is not an error, since errors have already ended check_request.
  std::optional<InboxTarget> inbox;
  std::optional<StaffTarget> staff;
  std::optional<ReviewSourceTarget> review_source;
  std::optional<CustomerProfileWrite> customer_profile;
  std::optional<ReviewUpdateRequest> review;
  // When set, the token's account must equal it, or the call ends as NotAuthenticated.
  std::optional<std::string> lottery_account;
  // The account the caller believes is active. When set, it is compared with the token's account,
  // and the active-account guard takes it at each later step.
  std::optional<std::string> expected_account;
  // Holds an article id for an update only. That difference reaches shape(), which passes the id
  // on to the answer check.
  std::optional<BlogArticleTarget> blog_article;
  std::optional<BlogAuthorRequest> blog_author;
  std::optional<BlogTagsReplaceRequest> blog_tags;
  // When set, switches on buyer_identity_guard; without it that guard passes without reading
  // anything.
  std::optional<std::string> buyer_identity_shop;
  // The path with its placeholders already filled in from the request parameters. The client turns
  // it into the URL later.
  std::vector<std::string> segments;
};

// Adds the ApiFailure wrapper while keeping three outcomes apart: an error stops the call, an
// empty optional means "not this operation", and a value is stored in Prepared. Callers must test
// the outer layer before moving out the inner one.
template <typename T>
std::expected<std::optional<T>, ApiFailure> take(std::expected<std::optional<T>, ApiErrorCode> answer) {
  if (!answer) return fail(answer.error());
  return std::move(*answer);
}

// Works on the request alone and fills Prepared in a fixed order. When a request has several
// faults, the earliest step names the error, so moving a step changes what callers see.
std::expected<Prepared, ApiFailure> check_request(const sync::ApiRequest& request, bool cached_read) {
  Prepared out;
  const std::string_view name = request.operation;

  // 1. The catalogue entry.
  const auto found = find_api_operation(name);
  if (!found) return fail(found.error());
  // The lookup gives a reference wrapper, so taking the address yields the table entry itself and
  // not a local copy.
  out.operation = &found->get();
  const ApiOperation& op = *out.operation;

  // 2. The family targets (their shapes were refused earlier).
  auto inbox = take(inbox_target_from_params(name, request.params));
  if (!inbox) return std::unexpected(inbox.error());
  out.inbox = std::move(*inbox);
  // The cached_read flag is passed on because the staff target depends on how the call was
  // started, not only on its name.
  auto staff = take(staff_target_from_params(name, request.params, cached_read));
  if (!staff) return std::unexpected(staff.error());
  out.staff = std::move(*staff);
  auto review_source = take(review_source_target_from_params(name, request.params));
  if (!review_source) return std::unexpected(review_source.error());
  out.review_source = std::move(*review_source);

  // 3. Customer profile parameters.
  auto profile = take(customer_profile_write(name, request.params, &request.body));
  if (!profile) return std::unexpected(profile.error());
  out.customer_profile = std::move(*profile);

  // 4. The staff refresher's list needs a usable shop.
  if (cached_read && name == "shop.staff.list") {
    const auto shop = request.params.find("shop_id");
    // A missing shop_id and one that does not parse as a positive id are refused alike. The same
    // operation outside a cached read skips this test.
    if (shop == request.params.end() || !storage::parse_positive_id(shop->second)) {
      return fail(ApiErrorCode::InvalidRequest);
    }
  }

  // 5.-7. Path, body and query.
  auto segments = resolve_path_segments(op.path, request.params);
  if (!segments) return fail(segments.error());
  out.segments = std::move(*segments);
  // This check answers the other way round from its neighbours: a value is the reason for refusal,
  // and empty means the body passed.
  if (const auto refused = validate_operation_body(op, request.body)) return fail(*refused);
  if (auto checked = check_query_params(name, request.query); !checked) return fail(checked.error());

  // 8. Operation-specific request records.
  if (name == "finance.tax.override.delete") {
    // Only success matters here; nothing from this check is kept in Prepared.
    if (auto checked = check_tax_override_delete(request.params); !checked) return fail(checked.error());
  }
  auto review = take(review_update_request(name, request.params, &request.body));
  if (!review) return std::unexpected(review.error());
  out.review = std::move(*review);
  auto lottery = take(lottery_write_account(name, &request.body));
  if (!lottery) return std::unexpected(lottery.error());
  out.lottery_account = std::move(*lottery);
  auto expected = validated_expected_account_id(name, request.expected_account_id);
  if (!expected) return fail(expected.error());
  out.expected_account = std::move(*expected);

  // 9. Article writes name their shop (and, for an update, the article) in
  // the body. A create names no article: its body check refuses one.
  if (is_blog_article_write(name)) {
    // Article writes carry their ids in the body, so even one path parameter makes the request
    // invalid.
    if (!request.params.empty()) return fail(ApiErrorCode::InvalidRequest);
    const json::Value* shop = request.body.find("shop_id");
    // Yields the id as text, whichever accepted JSON form it came in. A missing member and an
    // unusable id both end as an empty optional and are refused below.
    const auto shop_id = shop ? storage::json_positive_id_text(*shop) : std::nullopt;
    if (!shop_id) return fail(ApiErrorCode::InvalidRequest);
    // Starts in the form a create needs: a shop, no article, and no demand that it be ready. For
    // shop.blog.update the block below sets the article id and turns require_ready on.
    BlogArticleTarget target{*shop_id, std::nullopt, false};
    if (name == "shop.blog.update") {
      const json::Value* article = request.body.find("article_id");
      const auto article_id = article ? storage::json_positive_id_text(*article) : std::nullopt;
      if (!article_id) return fail(ApiErrorCode::InvalidRequest);
      target.article_id = *article_id;
      target.require_ready = true;
    }
    out.blog_article = std::move(target);
  }

  // 10. Blog author and tags requests.
  auto author = take(blog_author_request(name, request.params, &request.body));
  if (!author) return std::unexpected(author.error());
  out.blog_author = std::move(*author);
  auto tags = take(blog_tags_replace_request(name, request.params, &request.body));
  if (!tags) return std::unexpected(tags.error());
  out.blog_tags = std::move(*tags);

  // Cannot refuse the request. It only decides whether the buyer identity guard has a shop to ask
  // about.
  out.buyer_identity_shop = order_identity_shop(name, request.params);
  return out;
}

// ---------------------------------------------------------------- guards

PreflightTargets before_request_targets(const Prepared& p, bool cached_read) {
  // Copies out of Prepared instead of moving, because the same record supplies targets for several
  // guard runs within one call.
  PreflightTargets t;
  t.review = p.review;
  t.blog_article = p.blog_article;
  t.blog_author = p.blog_author;
  t.blog_tags = p.blog_tags;
  t.inbox = p.inbox;
  t.cached_read = cached_read;
  t.customer_profile = p.customer_profile;
  t.staff = p.staff;
  t.review_source = p.review_source;
  return t;
}

// The checks that run again right before sending: inbox, customer profile,
// staff and review sources.
PreflightTargets access_targets(const Prepared& p, bool cached_read) {
  // Starts from the full set and removes the document targets. A target added to
  // before_request_targets is therefore carried into this run too, unless it is reset here.
  PreflightTargets t = before_request_targets(p, cached_read);
  t.review.reset();
  t.blog_article.reset();
  t.blog_author.reset();
  t.blog_tags.reset();
  return t;
}

// The answer-side run: the documents and the access checks, no review check.
PreflightTargets after_answer_targets(const Prepared& p, bool cached_read) {
  PreflightTargets t = before_request_targets(p, cached_read);
  // The review target is left out once the answer is in, while the blog document targets stay and
  // are checked again.
  t.review.reset();
  return t;
}

// The part of the guard results that later steps need: the review source authorization, from which
// shape() takes the provider.
struct Guarded {
  std::optional<ReviewSourceAuthorization> review_source;
};

// Builds the account record from the token in hand, so a run with a renewed token is judged by
// that token's scopes. Pass null for observed when the generations recorded so far must stay as
// they are.
std::expected<Guarded, ApiFailure> run_guards(OperationServices& services, const auth::AccountAccess& access,
                                              const PreflightTargets& targets, ObservedGenerations* observed) {
  const SignInRecord account{access.account_id, access.granted_scopes};
  auto answers = run_preflights(services.guards, account, targets, observed);
  if (!answers) return fail(answers.error());
  return Guarded{std::move(answers->review_source)};
}

// Turns the guard's error code into an ApiFailure. It is called before sending, after each wait on
// the network and once more at the end, since the active account can change during any of them.
std::expected<void, ApiFailure> active_account_guard(OperationServices& services, const Prepared& p) {
  if (auto checked = require_expected_account_active(services.guards, p.expected_account); !checked) {
    return fail(checked.error());
  }
  return {};
}

// The shop's preference for mirroring full customer details on this device,
// read for the account the call runs as, which must still be the active
// account after the read. The read permit is dropped at once: the request
// is never sent holding the shop.
std::expected<void, ApiFailure> buyer_identity_guard(OperationServices& services, std::string_view account_id,
                                                     const Prepared& p) {
  if (!p.buyer_identity_shop) return {};
  const auto permit = sync::load_scope_sync_preferences(services.auth, services.sync, services.location, account_id,
                                                        *p.buyer_identity_shop, services.stop);
  // Three outcomes are kept apart: a failed read reports its own error, a preference that is off
  // gives BuyerIdentityDisabled, and a preference that is on lets the call go on.
  if (!permit) return fail(api_error_from_guard_error(permit.error()));
  if (!*permit) return fail(ApiErrorCode::BuyerIdentityDisabled);
  return {};
}

std::expected<void, ApiFailure> check_scope_and_account(const ApiOperation& op, const Prepared& p,
                                                        const auth::AccountAccess& access) {
  // A token without any recorded scopes is treated like one that lacks this scope. The scope test
  // comes before the account tests, so ScopeNotGranted wins when both would fail.
  if (!access.granted_scopes || !access.granted_scopes->contains(op.scope)) {
    return fail(ApiErrorCode::ScopeNotGranted);
  }
  // Each account test applies only if the request named an account. With neither one set, the
  // scope alone decides.
  if (p.lottery_account && *p.lottery_account != access.account_id) return fail(ApiErrorCode::NotAuthenticated);
  if (p.expected_account && *p.expected_account != access.account_id) return fail(ApiErrorCode::NotAuthenticated);
  return {};
}

// ---------------------------------------------------------------- request

http::Method http_method(HttpMethod method) {
  // There is no default case, so a compiler that warns about unhandled enumerators can point here
  // when HttpMethod grows. The return after the switch covers values outside the enumeration.
  switch (method) {
    case HttpMethod::Get: return http::Method::Get;
    case HttpMethod::Post: return http::Method::Post;
    case HttpMethod::Put: return http::Method::Put;
    case HttpMethod::Delete: return http::Method::Delete;
  }
  return http::Method::Get;
}

// Every member in ascending key order as form-encoded name=value pairs; no
// "?" at all for an empty query.
std::string with_query(std::string url, const sync::TextMap& query) {
  // Only the first pair gets "?". For limit=30 and offset=0 the loop appends "?limit=30" and then
  // "&offset=0".
  char separator = '?';
  for (const auto& [name, value] : query) {
    url += separator;
    auth::append_form_encoded(url, name);
    url += '=';
    auth::append_form_encoded(url, value);
    separator = '&';
  }
  return url;
}

// Receives the answer whatever its status was, so error statuses are turned into failures by the
// readers called here and not by the send step.
std::expected<json::Value, ApiFailure> read_answer(const ApiResponse& response, std::string_view operation) {
  const AnswerLimits limits = answer_limits(operation);
  if (limits.render) {
    // The render reader is given only the status and the body, so a body cut off at the size cap
    // must be refused before the call. The JSON reader gets the whole response instead.
    if (response.body_too_large) return fail(ApiErrorCode::InvalidResponse);
    return read_render_answer(map_http_status(response.status), response.body);
  }
  return read_json_answer(response, limits.max_bytes, limits.max_depth, limits.reject_duplicate_names);
}

// ---------------------------------------------------------------- shaping

std::expected<std::string_view, ApiFailure> required_param(const sync::TextMap& params, std::string_view key) {
  // The returned view points into the request's parameter map and is valid only as long as the
  // request is.
  const auto it = params.find(key);
  if (it == params.end()) return fail(ApiErrorCode::InvalidRequest);
  return std::string_view(it->second);
}

// Gives the limit the answer is checked against: limit=12 gives 12, while a missing or unreadable
// limit gives 30.
std::uint64_t eligible_authors_limit(const sync::TextMap& query) {
  const auto it = query.find("limit");
  if (it == query.end()) return 30;
  const auto limit = storage::parse_positive_id(it->second);
  return limit ? *limit : 30;
}

// Lifts a mapper's own result type into the FamilyAnswer variant, so mappers with different result
// types can share one return statement form.
template <typename T>
std::expected<FamilyAnswer, ApiFailure> as_answer(std::expected<T, ApiErrorCode> shaped) {
  if (!shaped) return fail(shaped.error());
  return FamilyAnswer(std::move(*shaped));
}

// The first matching branch returns, so the order counts: the cached forms are tested before the
// general mapping of their family, and the catalogue's generic shaping takes whatever is left.
std::expected<FamilyAnswer, ApiFailure> shape(OperationServices& services, const sync::ApiRequest& request,
                                              const Prepared& p, const Guarded& guarded,
                                              std::string_view account_id, bool cached_read, json::Value answer) {
  const std::string_view name = request.operation;
  const ApiOperation& op = *p.operation;
  if (is_review_sources(name)) {
    // Both conditions are needed. The same operation called directly goes through the mapping
    // below, with the account, the provider and the current time.
    if (cached_read && is_review_sources_cache_read(name)) {
      return as_answer(check_review_sources_cache_read(std::move(answer), request.params, request.query));
    }
    std::optional<std::string_view> provider;
    // Stays empty unless the guard gave an authorization that names a provider. The view points
    // into guarded, which the caller keeps alive during the mapping.
    if (guarded.review_source && guarded.review_source->provider) provider = *guarded.review_source->provider;
    return as_answer(map_review_sources_answer(std::move(answer), name, request.params, account_id, provider,
                                               services.clock()));
  }
  // Applies to the refresher's read only. A direct shop.staff.list call does not match here and
  // goes on to the later branches.
  if (cached_read && name == "shop.staff.list") {
    return as_answer(check_staff_list(std::move(answer), request.params, request.query));
  }
  if (is_staff_management(name)) return as_answer(map_staff_answer(std::move(answer), name, request.params));
  if (inbox_operation_kind(name)) {
    // This mapper is unpacked by hand rather than through as_answer, as its result is already
    // usable as a FamilyAnswer.
    auto mapped = map_inbox_answer(std::move(answer), name, request.params, cached_read);
    if (!mapped) return fail(mapped.error());
    return std::move(*mapped);
  }
  if (is_customer_profile(name)) {
    return as_answer(map_customer_profile_answer(std::move(answer), name, request.params));
  }
  // Dereferences the record that check_request stored under this operation name. Renaming the
  // operation in one place and not the other would leave the optional empty here.
  if (name == "shop.blog.author.update") return as_answer(normalize_blog_author_answer(answer, *p.blog_author));
  if (name == "shop.blog.tags.replace") return as_answer(normalize_blog_tags_answer(answer, *p.blog_tags));
  if (is_blog_article_write(name)) {
    std::optional<std::string_view> article;
    // An update hands over the id it asked to change, so the answer can be checked against it. A
    // create has no id yet and passes none.
    if (p.blog_article->article_id) article = *p.blog_article->article_id;
    return as_answer(normalize_blog_article_answer(answer, p.blog_article->shop_id, article));
  }
  if (name == "shop.blog.authors.eligible") {
    return as_answer(normalize_eligible_authors(answer, eligible_authors_limit(request.query)));
  }
  if (name == "shop.font.catalogue") {
    auto shop = required_param(request.params, "shop_id");
    if (!shop) return std::unexpected(shop.error());
    return as_answer(normalize_font_catalogue(answer, *shop));
  }
  if (name == "shop.blog-category.create" || name == "shop.blog-category.update") {
    auto shop = required_param(request.params, "shop_id");
    if (!shop) return std::unexpected(shop.error());
    // Remains empty for a create. For an update the id must be among the parameters, or the call
    // ends as InvalidRequest.
    std::optional<std::string_view> category;
    if (name == "shop.blog-category.update") {
      auto id = required_param(request.params, "category_id");
      if (!id) return std::unexpected(id.error());
      category = *id;
    }
    return as_answer(normalize_blog_category_answer(answer, *shop, category));
  }
  if (name == "shop.verification.page") {
    auto shop = required_param(request.params, "shop_id");
    if (!shop) return std::unexpected(shop.error());
    // The page window is read back from the query that was sent, so the answer is checked against
    // what was asked for.
    const VerificationPageQuery window = read_verification_page_query(request.query);
    return as_answer(normalize_verification_page(answer, *shop, window.limit, window.offset, window.search));
  }
  if (name == "shop.font.delete") {
    auto id = required_param(request.params, "font_id");
    if (!id) return std::unexpected(id.error());
    return as_answer(normalize_asset_delete_answer(answer, *id, DeletedAsset::Font));
  }
  if (name == "shop.verification.delete") {
    auto id = required_param(request.params, "verification_id");
    if (!id) return std::unexpected(id.error());
    return as_answer(normalize_asset_delete_answer(answer, *id, DeletedAsset::Verification));
  }
  // The default for operations without a family mapper: the catalogue entry's response_key and
  // result_fields decide what is kept.
  return as_answer(shape_operation_result(std::move(answer), op));
}

// ---------------------------------------------------------------- after the answer

void record_order_change(OperationServices& services, const sync::ApiRequest& request, std::string_view account_id,
                         const std::optional<std::string>& reject_text, const json::Value& answer) {
  const auto shop = request.params.find("shop_id");
  const auto basket = request.params.find("basket_id");
  // An operation that does not name both a shop and a basket leaves no local note, and that is not
  // treated as an error.
  if (shop == request.params.end() || basket == request.params.end()) return;
  std::optional<std::string_view> reject;
  if (reject_text) reject = *reject_text;
  // Works from the raw answer, since shaping may have dropped members that tell what changed. An
  // empty result means there is nothing to note.
  const auto change = order_local_change(request.operation, reject, answer);
  if (!change) return;
  sync::OrderLocalWrite write;
  write.delivery_state = change->delivery_state;
  write.status = change->status;
  // The reason has three states. Set writes the given text, Cleared writes an empty string, and
  // any other state leaves the field unset so that the write does not mention it.
  if (change->reject == OrderLocalChange::Reject::Set) write.reject_reason = change->reject_reason;
  if (change->reject == OrderLocalChange::Reject::Cleared) write.reject_reason = std::string();
  // The platform has applied the change; a failed local note of it must not
  // turn the answer into a failure.
  (void)sync::record_order_local_write(services.auth, services.sync, services.location, account_id, shop->second,
                                       basket->second, write, services.stop);
}

// Keeps a sealed copy of an order's detail. Unlike the local order note, a failure here ends the
// call, although the platform has already answered.
std::expected<void, ApiFailure> store_snapshot(OperationServices& services, const sync::ApiRequest& request,
                                               std::string_view account_id, const json::Value& raw,
                                               const FamilyAnswer& shaped) {
  auto target = order_snapshot_target(request.operation, request.params);
  if (!target) return fail(target.error());
  // Most operations have no snapshot; an empty target counts as success.
  if (!*target) return {};
  // For order.settlement.read the shaped result already is the summary. For the other snapshot
  // operations it is drawn from the raw answer.
  std::expected<json::Value, ApiErrorCode> summary =
      request.operation == "order.settlement.read" ? std::expected<json::Value, ApiErrorCode>(result_value(shaped))
                                                   : settlement_summary_of_answer(raw);
  if (!summary) return fail(summary.error());
  auto stored = store_order_detail_snapshot(services.auth, services.sync, services.keyring, services.location,
                                            account_id, (*target)->shop_id, (*target)->basket_id, raw, *summary,
                                            services.stop);
  if (!stored) return fail(api_error_from_sync_error(stored.error()));
  return {};
}

}  // namespace

// ---------------------------------------------------------------- envelope

CheckAnswer validate_operation_body(const ApiOperation& operation, const json::Object& body) {
  // Joins the catalogue's parameter list with the family checks and the page-content check. A
  // returned value is the error code, and empty means the body may be sent.
  return validate_body_params(operation.name, operation.params, body, kFamilyChecks, check_page_content);
}

// Gives a plain JSON value whichever form the result has. A page answer is held as text and must
// be parsed; if that fails, the outcome is a default json::Value and not an error.
json::Value result_value(const FamilyAnswer& result) {
  if (const auto* value = std::get_if<json::Value>(&result)) return *value;
  auto parsed = json::parse(std::get<PageAnswer>(result).json);
  return parsed ? std::move(*parsed) : json::Value();
}

std::string serialize_api_result_envelope(const ApiResultEnvelope& envelope) {
  json::Writer writer;
  writer.begin_object();
  writer.key("operation");
  writer.string(envelope.operation);
  writer.key("result");
  if (const auto* value = std::get_if<json::Value>(&envelope.result)) {
    writer.value(*value);
  } else {
    // A page answer is already JSON text and is copied in as it stands, without being parsed and
    // written again. It must therefore be one complete JSON value, or the envelope around it
    // breaks.
    writer.raw(std::get<PageAnswer>(envelope.result).json);
  }
  writer.key("method");
  writer.string(envelope.method);
  writer.key("endpoint");
  writer.string(envelope.endpoint);
  writer.end_object();
  return writer.take();
}

// ---------------------------------------------------------------- the steps

std::expected<ApiResultEnvelope, ApiFailure> execute_operation(OperationServices& services,
                                                               sync::ApiRequest request, bool cached_read,
                                                               ObservedGenerations& observed,
                                                               std::optional<std::string>* token_account) {
  // 1.-10. Request checks: no network, no database.
  auto prepared = check_request(request, cached_read);
  // Past this point every optional in the record can be trusted to mean "applies" or "does not
  // apply", and op refers to a table entry that stays valid.
  if (!prepared) return std::unexpected(prepared.error());
  Prepared& p = *prepared;
  const ApiOperation& op = *p.operation;

  // 11.-13. The active account's token, its scope and the expected account.
  auto access = services.auth.active_access_token(services.stop);
  if (!access) return fail(ApiErrorCode::NotAuthenticated);
  // Set before the scope check on purpose of order: a ScopeNotGranted from the next line must
  // still tell the caller whose token was refused, or no cache could be cleared for it.
  if (token_account) *token_account = access->account_id;
  if (auto checked = check_scope_and_account(op, p, *access); !checked) return std::unexpected(checked.error());
  const std::string account_id = access->account_id;

  // 14.-15. Guards before the request is built.
  auto guarded = run_guards(services, *access, before_request_targets(p, cached_read), &observed);
  // This result is kept until shaping, where its provider is used. The later runs are only asked
  // whether they pass.
  if (!guarded) return std::unexpected(guarded.error());
  if (auto checked = buyer_identity_guard(services, account_id, p); !checked) return std::unexpected(checked.error());

  // 16.-20. The request.
  auto client = build_api_client(services.client);
  if (!client) return fail(client.error());
  auto path_url = client->url(p.segments);
  if (!path_url) return fail(path_url.error());
  // The full URL with its query. It is used for sending and also returned to the caller in the
  // envelope.
  const std::string endpoint = with_query(std::move(*path_url), request.query);
  std::optional<std::string> reject_text;
  // Read from the body as the caller gave it, before mapping. A reject member that is not a string
  // counts as absent.
  if (const json::Value* reject = request.body.find("reject"); reject && reject->is_string()) {
    reject_text = std::string(reject->as_string());
  }
  std::optional<json::Object> body;
  // Articles need their own body mapping, which can refuse. Other bodies are built from the
  // catalogue entry, which may also give no body at all.
  if (is_blog_article_write(op.name)) {
    auto mapped = map_blog_article_body(request.body);
    if (!mapped) return fail(mapped.error());
    body = std::move(*mapped);
  } else {
    body = build_request_body(op, request.body);
  }

  // 21.-22. The account and the access checks once more.
  if (auto checked = active_account_guard(services, p); !checked) return std::unexpected(checked.error());
  // Writes into the same observed slots as the first run, so a refusal here can be tied to the
  // cache generation this run saw.
  if (auto again = run_guards(services, *access, access_targets(p, cached_read), &observed); !again) {
    return std::unexpected(again.error());
  }

  // 23. Send.
  ApiSendRequest send{http_method(op.method), endpoint, std::string(access->access_token.view()),
                      body ? ApiBody(std::optional<json::Value>(json::Value(std::move(*body))))
                           : ApiBody(std::optional<json::Value>()),
                      answer_limits(op.name).max_bytes};
  // Only a GET may wait out a rate limit and be sent again. A write goes out once, because
  // repeating it could apply the change twice.
  auto response = op.method == HttpMethod::Get
                      ? send_with_rate_limit_wait(client->http(), send, services.stop, services.sleep)
                      : send_api_request(client->http(), send, services.stop);
  if (!response) return fail(response.error());

  // 24. The account may have changed while the request was in flight.
  if (auto checked = active_account_guard(services, p); !checked) return std::unexpected(checked.error());

  // 25.-27. One repeat after an expired session, except where repeating is
  // not the platform's contract.
  if (response->status == 401) {
    // These operations end at the first 401 and are not sent a second time.
    if (is_staff_management(op.name) || op.name == "reviews.sources.import") {
      return fail(ApiErrorCode::Unauthorized);
    }
    // Asks for the account the call started with, not for whichever is active now. The old token's
    // generation goes along to mark which token was refused.
    auto renewed = services.auth.access_token_for_account(account_id, access->generation, services.stop);
    if (!renewed) return fail(ApiErrorCode::Unauthorized);
    // The renewed token may carry other scopes than the first, so the old verdict does not hold
    // for it.
    if (auto checked = check_scope_and_account(op, p, *renewed); !checked) return std::unexpected(checked.error());
    PreflightTargets documents = before_request_targets(p, cached_read);  // the document checks only
    // With the four access targets removed, only the review and blog documents are left for this
    // run. The access checks follow separately, directly before the repeat.
    documents.inbox.reset();
    documents.customer_profile.reset();
    documents.staff.reset();
    documents.review_source.reset();
    if (auto again = run_guards(services, *renewed, documents, nullptr); !again) {
      return std::unexpected(again.error());
    }
    if (auto checked = buyer_identity_guard(services, account_id, p); !checked) {
      return std::unexpected(checked.error());
    }
    if (auto checked = active_account_guard(services, p); !checked) return std::unexpected(checked.error());
    if (auto again = run_guards(services, *renewed, access_targets(p, cached_read), &observed); !again) {
      return std::unexpected(again.error());
    }
    // Only the token changes; the method, URL, body and size cap are those of the first attempt.
    send.access_token = std::string(renewed->access_token.view());
    // Sent directly even for a GET, without the rate-limit wait. There is no loop: a second 401
    // goes on to read_answer like any other status.
    response = send_api_request(client->http(), send, services.stop);
    if (!response) return fail(response.error());
  }

  // 28. Read within the operation's limits.
  auto answer = read_answer(*response, op.name);
  if (!answer) return std::unexpected(answer.error());

  // 29. The guards again; the slots keep what the request saw.
  if (auto checked = active_account_guard(services, p); !checked) return std::unexpected(checked.error());
  // Passes null so that the generations seen around the request stay in observed. If this run
  // refuses, the caller must compare against those and not against newer ones.
  auto after = run_guards(services, *access, after_answer_targets(p, cached_read), nullptr);
  if (!after) return std::unexpected(after.error());
  if (auto checked = buyer_identity_guard(services, account_id, p); !checked) return std::unexpected(checked.error());

  // 30. Shape the result; the raw answer stays for the order records.
  const json::Value raw = *answer;
  // Takes the answer by move, which is why the raw copy above has to be made first. The guard
  // result used is the one from before the request.
  auto shaped = shape(services, request, p, *guarded, account_id, cached_read, std::move(*answer));
  if (!shaped) return std::unexpected(shaped.error());

  // 31.-32. The merchant's own order change, and the order detail snapshot.
  record_order_change(services, request, account_id, reject_text, raw);
  // Needs both forms of the answer: the raw one for the stored detail and the shaped one for a
  // settlement read.
  if (auto stored = store_snapshot(services, request, account_id, raw, *shaped); !stored) {
    return std::unexpected(stored.error());
  }

  // 33.-34. Last checks; only the buyer identity guard can still refuse.
  if (auto checked = buyer_identity_guard(services, account_id, p); !checked) return std::unexpected(checked.error());
  (void)active_account_guard(services, p);
  (void)run_guards(services, *access, access_targets(p, cached_read), nullptr);

  return ApiResultEnvelope{request.operation, std::move(*shaped), std::string(http_method_name(op.method)),
                           endpoint};
}

// Wraps execute_operation so that a refusal can also clear cached data. The targets are worked out
// a second time here, because the ones inside Prepared are gone once the call has failed.
std::expected<ApiResultEnvelope, ApiFailure> execute_with_cache_effects(OperationServices& services,
                                                                        sync::ApiRequest request,
                                                                        bool cached_read) {
  const std::string_view name = request.operation;
  auto inbox = inbox_target_from_params(name, request.params);
  // Any target error becomes InvalidRequest here, so for malformed targets callers see this code
  // and not the more specific one from check_request.
  if (!inbox) return fail(ApiErrorCode::InvalidRequest);
  auto staff = staff_target_from_params(name, request.params, cached_read);
  if (!staff) return fail(ApiErrorCode::InvalidRequest);
  // Copied now because the request is moved into execute_operation below and must not be read
  // after that.
  const std::optional<std::string> expected_account = request.expected_account_id;
  auto review_sources = review_source_target_from_params(name, request.params);
  if (!review_sources) return fail(ApiErrorCode::InvalidRequest);

  ObservedGenerations observed;
  // Stays empty if the call fails before a token was obtained. It then differs from any expected
  // account, and no cache is touched.
  std::optional<std::string> token_account;
  auto answer = execute_operation(services, std::move(request), cached_read, observed, &token_account);
  // Only the account whose token was refused loses its cache, never the
  // one the page merely named.
  if (answer || !expected_account || token_account != expected_account) return answer;

  // A refusal that says this account may not see these data clears the
  // family's cache. A plain refusal needs the generation the guard saw, so a
  // cache that changed hands since is left alone.
  const ApiErrorCode code = answer.error().code;
  // ScopeNotGranted denies with or without a generation. Forbidden with generation 7 recorded
  // denies as well, but Forbidden with an empty slot leaves the cache alone.
  auto should_deny = [&](const std::optional<std::int64_t>& generation) {
    return code == ApiErrorCode::ScopeNotGranted || (code == ApiErrorCode::Forbidden && generation);
  };
  // The outer optional was tested above; this tests the inner one, so a family's cache is touched
  // only when the operation belongs to that family.
  if (*inbox && should_deny(observed.inbox)) {
    services.denials.mark_customer_inbox_forbidden(observed.inbox, *expected_account, (*inbox)->shop_id,
                                                   (*inbox)->kind);
  }
  if (*staff && should_deny(observed.staff)) {
    services.denials.deny_staff_management_cache(observed.staff, *expected_account, (*staff)->shop_id);
  }
  if (*review_sources && should_deny(observed.review_sources)) {
    services.denials.deny_review_sources_cache(observed.review_sources, *expected_account,
                                               (*review_sources)->shop_id);
  }
  // Clearing a cache does not alter the outcome: the caller still receives the original failure.
  return answer;
}

std::expected<json::Value, ApiErrorCode> execute_api_for_cache(OperationServices& services,
                                                               sync::ApiRequest request) {
  const std::string_view name = request.operation;
  // Decided from the operation name alone. The flag then selects the stricter staff-list shop
  // check and the cache-read branches when the answer is shaped.
  const bool cached_read = is_inbox_cache_read(name) || name == "shop.staff.list" || is_review_sources_cache_read(name);
  auto answer = execute_with_cache_effects(services, std::move(request), cached_read);
  // Callers of this form get the bare code; the failure's other field is dropped.
  if (!answer) return std::unexpected(answer.error().code);
  return result_value(answer->result);
}

// Returns a callback that owns services_for and asks it for fresh services on each call, so none
// are held between calls.
sync::PlatformCall make_platform_call(std::function<std::optional<OperationServices>()> services_for) {
  return [services_for = std::move(services_for)](sync::ApiRequest request,
                                                  std::stop_token stop) -> std::expected<json::Value, ApiErrorCode> {
    // An empty function and a function that yields nothing are handled alike, and both end as
    // InternalError before any request is checked.
    std::optional<OperationServices> services = services_for ? services_for() : std::nullopt;
    if (!services) return std::unexpected(ApiErrorCode::InternalError);
    // Replaces whatever stop token the services came with, so that cancelling this one call
    // reaches its guards, waits and sends.
    services->stop = std::move(stop);
    return execute_api_for_cache(*services, std::move(request));
  };
}

}  // namespace qv::api
