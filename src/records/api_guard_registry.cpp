/*
 * Routes the checks made before API calls and uploads, and the cache denials that follow, to
 * whichever domain owns them. Domains hand in their parts through the install overloads; a later
 * call fetches the part it needs, tests it and forwards its arguments unchanged. Checks answer
 * with an error while their part is absent, whereas denials do nothing. The two session checks use
 * auth_ instead, so they work before any domain has installed a part.
 */
#include "records/api_guard_registry.h"

#include <utility>

#include "session/command_prologue.h"

namespace qv::sync {
namespace {

// What a check answers while no domain has installed the part it needs.
constexpr SyncErrorCode kNotInstalled = SyncErrorCode::Internal;

}  // namespace

// The pointer's type alone picks the overload and so the slot. An object that implements two of
// these interfaces has to be passed as a pointer to one of them, since its own pointer type would
// be ambiguous here. The parameter hides the member function part() inside these bodies.
void ApiGuardRegistry::install(std::shared_ptr<ReviewGuards> part) { set(&ApiGuardRegistry::reviews_, std::move(part)); }
void ApiGuardRegistry::install(std::shared_ptr<BlogGuards> part) { set(&ApiGuardRegistry::blog_, std::move(part)); }
void ApiGuardRegistry::install(std::shared_ptr<CustomerInboxGuards> part) {
  set(&ApiGuardRegistry::inbox_, std::move(part));
}
void ApiGuardRegistry::install(std::shared_ptr<CustomerProfileGuards> part) {
  set(&ApiGuardRegistry::profiles_, std::move(part));
}
void ApiGuardRegistry::install(std::shared_ptr<StaffGuards> part) { set(&ApiGuardRegistry::staff_, std::move(part)); }
void ApiGuardRegistry::install(std::shared_ptr<ReviewSourceGuards> part) {
  set(&ApiGuardRegistry::review_sources_, std::move(part));
}

// ---- PreflightGuards --------------------------------------------------------------

std::expected<std::optional<std::string>, auth::AuthErrorCode> ApiGuardRegistry::active_account_id() {
  // Forwards the result as it is, so failures keep the auth error type here while the other checks
  // report SyncErrorCode.
  return auth_.active_account_id();
}

std::expected<std::string, SyncErrorCode> ApiGuardRegistry::require_active_session(std::string_view account_id) {
  // The sync:: qualifier is needed: inside this class the bare name finds the member function
  // first, which does not take auth_, and the call would not compile.
  return sync::require_active_session(auth_, account_id);
}

std::expected<std::unique_ptr<LocalReviewRecords>, SyncErrorCode> ApiGuardRegistry::open_review_records(
    std::string_view account_id, std::string_view shop_id) {
  // Fetched once into a local, so that the test and the call below use the same part. The other
  // forwarding methods follow this pattern.
  auto reviews = part(&ApiGuardRegistry::reviews_);
  // The caller sees plain Internal, the same value a part could return for a failure of its own.
  // With only the blog part installed, for example, this check fails with Internal while
  // read_blog_document is still forwarded.
  if (!reviews) return std::unexpected(kNotInstalled);
  // Ownership of the opened records passes to the caller, while the local handle to the part ends
  // with this call.
  return reviews->open_review_records(account_id, shop_id);
}

std::expected<BlogArticleDocument, SyncErrorCode> ApiGuardRegistry::read_blog_document(
    std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) {
  auto blog = part(&ApiGuardRegistry::blog_);
  if (!blog) return std::unexpected(kNotInstalled);
  return blog->read_blog_document(account_id, shop_id, article_id);
}

// Shares its name with the upload check further down; the third parameter decides, an optional
// article id here and a stop token there.
std::expected<void, SyncErrorCode> ApiGuardRegistry::require_ready_blog_document(
    std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) {
  auto blog = part(&ApiGuardRegistry::blog_);
  if (!blog) return std::unexpected(kNotInstalled);
  return blog->require_ready_blog_document(account_id, shop_id, article_id);
}

std::expected<BlogTagsDocument, SyncErrorCode> ApiGuardRegistry::read_blog_tags(std::string_view account_id,
                                                                               std::string_view shop_id,
                                                                               std::string_view article_id) {
  auto blog = part(&ApiGuardRegistry::blog_);
  if (!blog) return std::unexpected(kNotInstalled);
  return blog->read_blog_tags(account_id, shop_id, article_id);
}

// A successful result may still hold no number, so callers have to test for the error and for the
// empty optional separately.
std::expected<std::optional<std::int64_t>, SyncErrorCode> ApiGuardRegistry::authorize_customer_inbox(
    std::string_view account_id, const InboxTarget& target, bool cached_read) {
  auto inbox = part(&ApiGuardRegistry::inbox_);
  if (!inbox) return std::unexpected(kNotInstalled);
  return inbox->authorize_customer_inbox(account_id, target, cached_read);
}

std::expected<CustomerProfileDocument, SyncErrorCode> ApiGuardRegistry::read_customer_profile(
    std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> customer_id) {
  auto profiles = part(&ApiGuardRegistry::profiles_);
  if (!profiles) return std::unexpected(kNotInstalled);
  return profiles->read_customer_profile(account_id, shop_id, customer_id);
}

// The cache revision and the target id have the same type and sit side by side, so swapping them
// would compile without complaint. The action comes last here but before the optional ids in
// authorize_review_source_action.
std::expected<StaffAuthorization, SyncErrorCode> ApiGuardRegistry::authorize_staff_action(
    std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> cache_revision,
    std::optional<std::string_view> target_id, StaffAction action) {
  auto staff = part(&ApiGuardRegistry::staff_);
  if (!staff) return std::unexpected(kNotInstalled);
  return staff->authorize_staff_action(account_id, shop_id, cache_revision, target_id, action);
}

std::expected<ReviewSourceAuthorization, SyncErrorCode> ApiGuardRegistry::authorize_review_source_action(
    std::string_view account_id, std::string_view shop_id, ReviewSourceAction action,
    std::optional<std::string_view> cache_revision, std::optional<std::string_view> source_id) {
  auto sources = part(&ApiGuardRegistry::review_sources_);
  if (!sources) return std::unexpected(kNotInstalled);
  return sources->authorize_review_source_action(account_id, shop_id, action, cache_revision, source_id);
}

// ---- UploadGuards ----------------------------------------------------------------

std::expected<void, SyncErrorCode> ApiGuardRegistry::require_ready_blog_document(std::string_view account_id,
                                                                               std::string_view shop_id,
                                                                               std::stop_token stop) {
  auto blog = part(&ApiGuardRegistry::blog_);
  if (!blog) return std::unexpected(kNotInstalled);
  // Goes to a differently named method of the blog part than the preflight overload does, so a
  // change to one path does not carry over to the other.
  return blog->require_blog_upload_ready(account_id, shop_id, std::move(stop));
}

std::expected<ReviewAttribution, SyncErrorCode> ApiGuardRegistry::authorize_review_avatar_replace(
    const ReviewAvatarReplaceRequest& request, std::stop_token stop) {
  auto reviews = part(&ApiGuardRegistry::reviews_);
  if (!reviews) return std::unexpected(kNotInstalled);
  return reviews->authorize_review_avatar_replace(request, std::move(stop));
}

// Takes the attribution type that authorize_review_avatar_replace yields on success. Each of the
// two calls fetches the reviews part anew; nothing is kept here between them.
std::expected<std::map<std::string, std::string>, SyncErrorCode> ApiGuardRegistry::review_avatar_form_fields(
    const ReviewAttribution& attribution) {
  auto reviews = part(&ApiGuardRegistry::reviews_);
  if (!reviews) return std::unexpected(kNotInstalled);
  return reviews->review_avatar_form_fields(attribution);
}

// ---- CacheDenials -----------------------------------------------------------------

void ApiGuardRegistry::mark_customer_inbox_forbidden(std::optional<std::int64_t> generation,
                                                     std::string_view account_id, std::string_view shop_id,
                                                     InboxKind kind) {
  // With no inbox part the denial is dropped silently, as the void return leaves no way to report
  // it. The same holds for the staff and review source denials below.
  if (auto inbox = part(&ApiGuardRegistry::inbox_)) {
    inbox->mark_customer_inbox_forbidden(generation, account_id, shop_id, kind);
  }
}

void ApiGuardRegistry::deny_staff_management_cache(std::optional<std::int64_t> generation,
                                                   std::string_view account_id, std::string_view shop_id) {
  if (auto staff = part(&ApiGuardRegistry::staff_)) staff->deny_staff_management_cache(generation, account_id, shop_id);
}

void ApiGuardRegistry::deny_review_sources_cache(std::optional<std::int64_t> generation,
                                                 std::string_view account_id, std::string_view shop_id) {
  // The handle lives only for the if statement, and the generation is passed on even when it is
  // empty, leaving that case to the part.
  if (auto sources = part(&ApiGuardRegistry::review_sources_)) {
    sources->deny_review_sources_cache(generation, account_id, shop_id);
  }
}

}  // namespace qv::sync
