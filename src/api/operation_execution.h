#pragma once
// Runs one catalogued platform operation for the signed-in account: the
// request checks, the account's token and scope, the local guards of the
// operation's family, the request itself (short rate-limit waits on reads,
// one repeat after an expired session), the bounded answer, the result
// shaping, and the local records of the merchant's own order changes.
//
// Entry points, outermost first:
//   execute_api_for_cache      the cache refreshers: bare result, no detail
//   execute_with_cache_effects the page's api_execute and the refreshers:
//                              family shape checks, cache denials on refusal
//   execute_operation          one pass through the steps
//
// Threads: blocking; run on the calling command's task, never on the window
// thread. No operation slot or shop lock is held while a request is in
// flight; the guards, the order write and the snapshot take and release
// their own around their database work.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/api_transport.h"
#include "api/cache_families.h"
#include "api/operation_catalogue.h"
#include "api/preflights.h"
#include "auth/auth_service.h"
#include "core/json.h"
#include "core/time.h"
#include "storage/payload_keyring.h"
#include "session/command_prologue.h"
#include "contract/request_records.h"
#include "session/registries.h"

namespace qv::api {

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

// Everything one execution uses; shared by concurrent executions.
struct OperationServices {
  auth::AuthService& auth;
  sync::SyncShared& sync;
  // The account data keys that seal order detail snapshots.
  const storage::PayloadKeyring& keyring;
  sync::AccountStoreLocation location;
  PreflightGuards& guards;
  CacheDenials& denials;
  ApiClientConfig client;
  // Replaceable so tests need not sleep through rate-limit waits.
  RateLimitSleep sleep = {};
  std::function<time::Instant()> clock = [] { return time::now(); };
  std::stop_token stop = {};
};

struct ApiResultEnvelope {
  std::string operation;
  FamilyAnswer result;
  std::string method;
  std::string endpoint;
};

// The body checks of a catalogued operation: declared parameters and their
// kinds, the cross-member rules and the family rules, first objection wins.
CheckAnswer validate_operation_body(const ApiOperation& operation, const json::Object& body);

// {"operation", "result", "method", "endpoint"} in this order, compact.
std::string serialize_api_result_envelope(const ApiResultEnvelope& envelope);

// The result as a value (a page answer is parsed back from its text).
json::Value result_value(const FamilyAnswer& result);

// `token_account`, when given, receives the account whose token the call
// obtained (left empty when it got none).
std::expected<ApiResultEnvelope, ApiFailure> execute_operation(OperationServices& services,
                                                               sync::ApiRequest request, bool cached_read,
                                                               ObservedGenerations& observed,
                                                               std::optional<std::string>* token_account = nullptr);

std::expected<ApiResultEnvelope, ApiFailure> execute_with_cache_effects(OperationServices& services,
                                                                        sync::ApiRequest request,
                                                                        bool cached_read);

// cached_read is decided from the operation name; the detail of a failure
// is dropped.
std::expected<json::Value, ApiErrorCode> execute_api_for_cache(OperationServices& services,
                                                               sync::ApiRequest request);

// The guards whose domain caches this build does not hold yet refuse with
// sync_internal_error, so an operation that needs one is never sent
// unchecked; the sign-in guards are the real ones.
class SignInOnlyGuards : public PreflightGuards {
 public:
  explicit SignInOnlyGuards(auth::AuthService& auth) : auth_(auth) {}

  std::expected<std::optional<std::string>, auth::AuthErrorCode> active_account_id() override;
  std::expected<std::string, sync::SyncErrorCode> require_active_session(std::string_view account_id) override;
  std::expected<std::unique_ptr<LocalReviewRecords>, sync::SyncErrorCode> open_review_records(
      std::string_view account_id, std::string_view shop_id) override;
  std::expected<BlogArticleDocument, sync::SyncErrorCode> read_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) override;
  std::expected<void, sync::SyncErrorCode> require_ready_blog_document(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> article_id) override;
  std::expected<BlogTagsDocument, sync::SyncErrorCode> read_blog_tags(std::string_view account_id,
                                                                     std::string_view shop_id,
                                                                     std::string_view article_id) override;
  std::expected<std::optional<std::int64_t>, sync::SyncErrorCode> authorize_customer_inbox(
      std::string_view account_id, const InboxTarget& target, bool cached_read) override;
  std::expected<CustomerProfileDocument, sync::SyncErrorCode> read_customer_profile(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> customer_id) override;
  std::expected<StaffAuthorization, sync::SyncErrorCode> authorize_staff_action(
      std::string_view account_id, std::string_view shop_id, std::optional<std::string_view> cache_revision,
      std::optional<std::string_view> target_id, StaffAction action) override;
  std::expected<ReviewSourceAuthorization, sync::SyncErrorCode> authorize_review_source_action(
      std::string_view account_id, std::string_view shop_id, ReviewSourceAction action,
      std::optional<std::string_view> cache_revision, std::optional<std::string_view> source_id) override;

 private:
  auth::AuthService& auth_;
};

// No family cache exists yet in this build, so there is nothing to clear.
class NoCacheDenials : public CacheDenials {
 public:
  void mark_customer_inbox_forbidden(std::optional<std::int64_t>, std::string_view, std::string_view,
                                     InboxKind) override {}
  void deny_staff_management_cache(std::optional<std::int64_t>, std::string_view, std::string_view) override {}
  void deny_review_sources_cache(std::optional<std::int64_t>, std::string_view, std::string_view) override {}
};

}  // namespace qv::api
