#pragma once
// What the API client asks of the shop domains around an operation that
// touches data the client mirrors or caches: the local checks before a write
// (`PreflightGuards`, `UploadGuards`) and the cache denials after a refusal
// (`CacheDenials`), with the records they exchange. The API client calls
// these interfaces; each domain answers its part through the per-domain
// interfaces at the end, installed into one `ApiGuardRegistry`
// (records/api_guard_registry.h). Living below both, they let neither the
// client include a domain nor a domain include the client.
//
// Failures are the domains' own sync codes; the API client translates them.
//
// Thread: any worker thread (the operation's task); every call may block
// while a domain reads its store.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "auth/auth_errors.h"
#include "core/json.h"
#include "contract/sync_error.h"
#include "records/inbox_sanitizers.h"

namespace qv::sync {

// ---------------------------------------------------------------- targets

// One inbox of a shop, as an inbox operation targets it.
struct InboxTarget {
  std::string shop_id;
  InboxKind kind = InboxKind::Comments;

  bool operator==(const InboxTarget&) const = default;
};

enum class StaffAction : std::uint8_t { Read, Invite, Override, Remove, RevokeInvite };
// "read", "invite", "override", "remove", "revoke-invite".
std::string_view staff_action_name(StaffAction action) noexcept;

enum class ReviewSourceAction : std::uint8_t { Read, Check, Import };
// "read", "check", "import".
std::string_view review_source_action_name(ReviewSourceAction action) noexcept;

// ---------------------------------------------------------------- what the guards read

// A review as the local mirror holds it.
struct LocalReview {
  std::string id;
  std::optional<std::string> customer_id;
  bool has_reviewer_name = false;  // the stored record carries a "reviewer_name" member
  bool has_customer_id = false;    // ... and a "customer_id" member (possibly null)
};

// Reads of the account's mirror made while the account's operation slot and
// the shop's lock are held; destroying the reader releases both.
class LocalReviewRecords {
 public:
  virtual ~LocalReviewRecords() = default;
  // The live "reviews" record of the id, read as a review; none when the
  // mirror has no live record of it.
  virtual std::expected<std::optional<LocalReview>, SyncErrorCode> review(std::string_view review_id) = 0;
  // The live "customers" record of the id opened as JSON; none when the
  // mirror has none or it is deleted.
  virtual std::expected<std::optional<json::Value>, SyncErrorCode> customer(std::string_view customer_id) = 0;
};

// The local blog article document.
struct BlogArticleDocument {
  std::string state;  // "ready", "missing", "unopened" or "incomplete"
  // The reader's reduced answer: no article members, hence no reference
  // for a tags document to match.
  bool reduced = false;
  std::optional<std::string> faqs_json;       // the stored FAQ list as JSON text
  std::optional<std::string> tags_reference;  // what the article's tags document must name
};

struct BlogTagEntry {
  std::string identity;
  std::string text;
  bool complete = false;
};

// The local tags document of an article.
struct BlogTagsDocument {
  std::string state;                     // "ready" or another state of the reader
  std::optional<std::string> reference;  // the owner it names, compared with the article's
  std::vector<BlogTagEntry> tags;
};

// How a customer profile read ended besides its state.
enum class CustomerProfileOutcome : std::uint8_t {
  Profile,     // a customer was named and its profile read
  NoCustomer,  // no customer was named
  NoProfile,   // a customer was named but no profile came out
};

struct CustomerProfileDocument {
  std::string state;  // "ready", "missing", "unopened" or "incomplete"
  bool has_identity_fields = false;
  bool has_private_fields = false;
  CustomerProfileOutcome outcome = CustomerProfileOutcome::NoCustomer;
};

// What an accepted staff action answers. `held` keeps whatever the
// authorization holds (the slot, the shop lock) until it is dropped.
struct StaffAuthorization {
  std::optional<std::int64_t> generation;  // the staff cache generation observed
  std::shared_ptr<void> held;
};

// What an accepted review-source action answers; `provider` is set for check
// and import.
struct ReviewSourceAuthorization {
  std::optional<std::string> provider;
  std::optional<std::int64_t> generation;  // the review-sources cache generation observed
  std::shared_ptr<void> held;
};

// What the review avatar answer is compared with: the request's shop and
// review, and the reviewer as the local mirror knows them.
struct ReviewAvatarTarget {
  std::string shop_id;
  std::string review_id;
  std::optional<std::string> reviewer_name;
  std::optional<std::string> customer_id;
};

// What the review avatar replacement proves about the review before it
// sends: the attribution read from the local mirror must still be the one
// the page showed.
struct ReviewAvatarReplaceRequest {
  std::string account_id;
  std::string shop_id;
  std::string review_id;
  std::string reviews_revision;    // the sync run the page's copy came from
  std::string source_fingerprint;  // 64 lower-case hexadecimal characters
};

// The review's attribution as the local mirror holds it. While `hold` is
// set it keeps the account's operation slot and the shop lock; resetting
// it (or dropping the record) releases them.
struct ReviewAttribution {
  ReviewAvatarTarget target;
  std::shared_ptr<void> hold;
};

// ---------------------------------------------------------------- what the API client calls

// The checks before an operation is sent. Each is called with the
// operation's account id.
class PreflightGuards {
 public:
  virtual ~PreflightGuards() = default;

  // The sign-in service's active account; none when nobody is signed in.
  virtual std::expected<std::optional<std::string>, auth::AuthErrorCode> active_account_id() = 0;
  // The active session's account id; AuthenticationChanged when the active
  // account is not `account_id`.
  virtual std::expected<std::string, SyncErrorCode> require_active_session(std::string_view account_id) = 0;
  // Takes the account's operation slot and the shop's lock, opens the
  // account database and loads the payload key.
  virtual std::expected<std::unique_ptr<LocalReviewRecords>, SyncErrorCode> open_review_records(
      std::string_view account_id, std::string_view shop_id) = 0;
  virtual std::expected<BlogArticleDocument, SyncErrorCode> read_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) = 0;
  // InvalidRequest when an article is named and its document is not ready.
  virtual std::expected<void, SyncErrorCode> require_ready_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) = 0;
  // Takes the operation slot, opens the account database and loads the
  // payload key, then reads the article's tags.
  virtual std::expected<BlogTagsDocument, SyncErrorCode> read_blog_tags(std::string_view account_id,
                                                                       std::string_view shop_id,
                                                                       std::string_view article_id) = 0;
  // The account's grant for that inbox of the shop; the inbox cache
  // generation observed, or none.
  virtual std::expected<std::optional<std::int64_t>, SyncErrorCode> authorize_customer_inbox(
      std::string_view account_id, const InboxTarget& target, bool cached_read) = 0;
  virtual std::expected<CustomerProfileDocument, SyncErrorCode> read_customer_profile(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> customer_id) = 0;
  virtual std::expected<StaffAuthorization, SyncErrorCode> authorize_staff_action(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> cache_revision,
      std::optional<std::string_view> target_id, StaffAction action) = 0;
  virtual std::expected<ReviewSourceAuthorization, SyncErrorCode> authorize_review_source_action(
      std::string_view account_id, std::string_view shop_id, ReviewSourceAction action,
      std::optional<std::string_view> cache_revision, std::optional<std::string_view> source_id) = 0;
};

// The local checks some uploads make before and after sending; they belong
// to the content and reviews caches.
class UploadGuards {
 public:
  virtual ~UploadGuards() = default;
  // The account's blog document of the shop can be read.
  virtual std::expected<void, SyncErrorCode> require_ready_blog_document(std::string_view account_id,
                                                                       std::string_view shop_id,
                                                                       std::stop_token stop) = 0;
  virtual std::expected<ReviewAttribution, SyncErrorCode> authorize_review_avatar_replace(
      const ReviewAvatarReplaceRequest& request, std::stop_token stop) = 0;
  // The text fields "reviewer_name" and "customer_id" sent with the avatar.
  virtual std::expected<std::map<std::string, std::string>, SyncErrorCode> review_avatar_form_fields(
      const ReviewAttribution& attribution) = 0;
};

// What the page's refusals do to the caches of the three families. The
// outcome of a denial is never reported.
class CacheDenials {
 public:
  virtual ~CacheDenials() = default;
  virtual void mark_customer_inbox_forbidden(std::optional<std::int64_t> generation, std::string_view account_id,
                                             std::string_view shop_id, InboxKind kind) = 0;
  virtual void deny_staff_management_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                           std::string_view shop_id) = 0;
  virtual void deny_review_sources_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                         std::string_view shop_id) = 0;
};

// ---------------------------------------------------------------- what each domain installs
// The same calls, grouped by the domain that answers them.

// The review mirror: the review a write targets and the avatar attribution.
class ReviewGuards {
 public:
  virtual ~ReviewGuards() = default;
  virtual std::expected<std::unique_ptr<LocalReviewRecords>, SyncErrorCode> open_review_records(
      std::string_view account_id, std::string_view shop_id) = 0;
  virtual std::expected<ReviewAttribution, SyncErrorCode> authorize_review_avatar_replace(
      const ReviewAvatarReplaceRequest& request, std::stop_token stop) = 0;
  virtual std::expected<std::map<std::string, std::string>, SyncErrorCode> review_avatar_form_fields(
      const ReviewAttribution& attribution) = 0;
};

// The blog documents.
class BlogGuards {
 public:
  virtual ~BlogGuards() = default;
  virtual std::expected<BlogArticleDocument, SyncErrorCode> read_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) = 0;
  virtual std::expected<void, SyncErrorCode> require_ready_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) = 0;
  virtual std::expected<BlogTagsDocument, SyncErrorCode> read_blog_tags(std::string_view account_id,
                                                                       std::string_view shop_id,
                                                                       std::string_view article_id) = 0;
  // UploadGuards::require_ready_blog_document.
  virtual std::expected<void, SyncErrorCode> require_blog_upload_ready(std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::stop_token stop) = 0;
};

// The customer inbox cache.
class CustomerInboxGuards {
 public:
  virtual ~CustomerInboxGuards() = default;
  virtual std::expected<std::optional<std::int64_t>, SyncErrorCode> authorize_customer_inbox(
      std::string_view account_id, const InboxTarget& target, bool cached_read) = 0;
  virtual void mark_customer_inbox_forbidden(std::optional<std::int64_t> generation, std::string_view account_id,
                                             std::string_view shop_id, InboxKind kind) = 0;
};

// The customer profile documents.
class CustomerProfileGuards {
 public:
  virtual ~CustomerProfileGuards() = default;
  virtual std::expected<CustomerProfileDocument, SyncErrorCode> read_customer_profile(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> customer_id) = 0;
};

// The staff management cache.
class StaffGuards {
 public:
  virtual ~StaffGuards() = default;
  virtual std::expected<StaffAuthorization, SyncErrorCode> authorize_staff_action(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> cache_revision,
      std::optional<std::string_view> target_id, StaffAction action) = 0;
  virtual void deny_staff_management_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                           std::string_view shop_id) = 0;
};

// The review sources cache.
class ReviewSourceGuards {
 public:
  virtual ~ReviewSourceGuards() = default;
  virtual std::expected<ReviewSourceAuthorization, SyncErrorCode> authorize_review_source_action(
      std::string_view account_id, std::string_view shop_id, ReviewSourceAction action,
      std::optional<std::string_view> cache_revision, std::optional<std::string_view> source_id) = 0;
  virtual void deny_review_sources_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                         std::string_view shop_id) = 0;
};

}  // namespace qv::sync
