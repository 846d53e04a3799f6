#pragma once
// The one place the API client finds the shop domains' guards and cache
// denials. The application owns one registry beside its other services and
// hands it to every API execution; at composition each domain installs its
// part. The sign-in checks are the registry's own, over the sign-in
// service.
//
// A part nobody installed refuses every check with Internal, so an
// operation that needs it is never sent unchecked, and its denials do
// nothing: there is no cache to clear.
//
// Thread-safety: any thread. Installing is meant for composition, before
// the first command, but is safe at any time: a call made while a part is
// replaced runs against the part it found.

#include <memory>
#include <mutex>

#include "auth/auth_service.h"
#include "records/api_guards.h"

namespace qv::sync {

class ApiGuardRegistry final : public PreflightGuards, public UploadGuards, public CacheDenials {
 public:
  explicit ApiGuardRegistry(auth::AuthService& auth) noexcept : auth_(auth) {}

  void install(std::shared_ptr<ReviewGuards> part);
  void install(std::shared_ptr<BlogGuards> part);
  void install(std::shared_ptr<CustomerInboxGuards> part);
  void install(std::shared_ptr<CustomerProfileGuards> part);
  void install(std::shared_ptr<StaffGuards> part);
  void install(std::shared_ptr<ReviewSourceGuards> part);

  // ---- PreflightGuards
  std::expected<std::optional<std::string>, auth::AuthErrorCode> active_account_id() override;
  std::expected<std::string, SyncErrorCode> require_active_session(std::string_view account_id) override;
  std::expected<std::unique_ptr<LocalReviewRecords>, SyncErrorCode> open_review_records(
      std::string_view account_id, std::string_view shop_id) override;
  std::expected<BlogArticleDocument, SyncErrorCode> read_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) override;
  std::expected<void, SyncErrorCode> require_ready_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) override;
  std::expected<BlogTagsDocument, SyncErrorCode> read_blog_tags(std::string_view account_id,
                                                               std::string_view shop_id,
                                                               std::string_view article_id) override;
  std::expected<std::optional<std::int64_t>, SyncErrorCode> authorize_customer_inbox(
      std::string_view account_id, const InboxTarget& target, bool cached_read) override;
  std::expected<CustomerProfileDocument, SyncErrorCode> read_customer_profile(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> customer_id) override;
  std::expected<StaffAuthorization, SyncErrorCode> authorize_staff_action(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> cache_revision,
      std::optional<std::string_view> target_id, StaffAction action) override;
  std::expected<ReviewSourceAuthorization, SyncErrorCode> authorize_review_source_action(
      std::string_view account_id, std::string_view shop_id, ReviewSourceAction action,
      std::optional<std::string_view> cache_revision, std::optional<std::string_view> source_id) override;

  // ---- UploadGuards
  std::expected<void, SyncErrorCode> require_ready_blog_document(std::string_view account_id,
                                                               std::string_view shop_id,
                                                               std::stop_token stop) override;
  std::expected<ReviewAttribution, SyncErrorCode> authorize_review_avatar_replace(
      const ReviewAvatarReplaceRequest& request, std::stop_token stop) override;
  std::expected<std::map<std::string, std::string>, SyncErrorCode> review_avatar_form_fields(
      const ReviewAttribution& attribution) override;

  // ---- CacheDenials
  void mark_customer_inbox_forbidden(std::optional<std::int64_t> generation, std::string_view account_id,
                                     std::string_view shop_id, InboxKind kind) override;
  void deny_staff_management_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                   std::string_view shop_id) override;
  void deny_review_sources_cache(std::optional<std::int64_t> generation, std::string_view account_id,
                                 std::string_view shop_id) override;

 private:
  // The installed part of type T (null when none), copied under the lock so
  // the call runs without it.
  template <class T>
  std::shared_ptr<T> part(const std::shared_ptr<T> ApiGuardRegistry::*slot) const {
    std::lock_guard lock(mutex_);
    return this->*slot;
  }
  template <class T>
  void set(std::shared_ptr<T> ApiGuardRegistry::*slot, std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    this->*slot = std::move(value);
  }

  auth::AuthService& auth_;
  mutable std::mutex mutex_;
  std::shared_ptr<ReviewGuards> reviews_;             // guarded by mutex_
  std::shared_ptr<BlogGuards> blog_;                  // guarded by mutex_
  std::shared_ptr<CustomerInboxGuards> inbox_;        // guarded by mutex_
  std::shared_ptr<CustomerProfileGuards> profiles_;   // guarded by mutex_
  std::shared_ptr<StaffGuards> staff_;                // guarded by mutex_
  std::shared_ptr<ReviewSourceGuards> review_sources_;  // guarded by mutex_
};

}  // namespace qv::sync
