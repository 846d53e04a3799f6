#pragma once
// The "api_upload" command: sends one file (or, for the settings uploads,
// a form of text fields and named files) to the platform for the active
// account as one multipart POST with the account's bearer token, checks the
// platform's answer and reduces it for the page.
//
// Order of a catalogued upload: request shape, descriptor, path, expected
// account, account and scope, file content, the account again, the client,
// the send (with one repeat after a 401 on a renewed token), the answer,
// the account again, the result mapping. Whenever the request names its
// expected account, the active account is checked again between the remote
// steps, so a sign-out or account switch during an upload ends it with
// api_not_authenticated. Nothing local is written, on success or failure.
//
// Uploads take no operation slot or shop lock themselves; only the review
// avatar's authorization holds them while it reads the local attribution,
// and releases them before anything is sent.
//
// Thread-safety: run_api_upload blocks (file reads, sign-in, the network);
// call it from a worker thread. Several uploads may run at once.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/api_client.h"
#include "api/api_errors.h"
#include "api/image_upload_results.h"
#include "api/settings_uploads.h"
#include "auth/auth_service.h"
#include "core/json.h"
#include "contract/request_records.h"
#include "contract/sync_error.h"
#include "records/api_guards.h"

namespace qv::api {

// What an upload asks of sign-in.
class UploadAccounts {
 public:
  virtual ~UploadAccounts() = default;
  // A usable token of the active account.
  virtual std::expected<auth::AccountAccess, auth::AuthErrorCode> active_access_token(std::stop_token stop) = 0;
  // The account's token again after the platform refused the one of
  // `rejected_generation`.
  virtual std::expected<auth::AccountAccess, auth::AuthErrorCode> access_token_for_account(
      std::string_view account_id, std::uint64_t rejected_generation, std::stop_token stop) = 0;
  virtual std::expected<std::optional<std::string>, auth::AuthErrorCode> active_account_id(std::stop_token stop) = 0;
};

using sync::ReviewAttribution;
using ReviewAvatarRequest = sync::ReviewAvatarReplaceRequest;
using sync::UploadGuards;

// The sign-in service as an upload sees it.
class AuthServiceAccounts final : public UploadAccounts {
 public:
  explicit AuthServiceAccounts(auth::AuthService& service) noexcept : service_(service) {}
  std::expected<auth::AccountAccess, auth::AuthErrorCode> active_access_token(std::stop_token stop) override;
  std::expected<auth::AccountAccess, auth::AuthErrorCode> access_token_for_account(
      std::string_view account_id, std::uint64_t rejected_generation, std::stop_token stop) override;
  std::expected<std::optional<std::string>, auth::AuthErrorCode> active_account_id(std::stop_token stop) override;

 private:
  auth::AuthService& service_;
};

struct UploadServices {
  UploadAccounts& accounts;
  // Without guards the blog article image and the review avatar uploads
  // answer api_internal_error: they are never sent unchecked.
  UploadGuards* guards = nullptr;
  ApiClientConfig client;
  // The catalogue's check of "shop.email.template.save" parameters.
  TemplateParamsCheck template_check;
  std::stop_token stop;
};

struct ApiUploadSuccess {
  std::string operation;
  json::Value result;
  std::string method;    // always "POST"
  std::string endpoint;  // the full request URL
};

std::expected<ApiUploadSuccess, ApiFailure> run_api_upload(const UploadServices& services,
                                                           const sync::ApiUploadRequest& request);

// {"operation", "result", "method", "endpoint"} in this order.
std::string serialize_api_upload_response(const ApiUploadSuccess& success);

// The error answer; the platform's detail is dropped for the operations
// whose answers must not reach the page.
ApiCommandError api_upload_error_answer(std::string_view operation, ApiFailure failure);

// The four avatar types ("image/webp" is not among them).
bool is_review_avatar_content_type(std::string_view content_type) noexcept;

// How a blog document guard's refusal reads as an upload failure.
ApiErrorCode api_error_from_blog_guard(sync::SyncErrorCode code) noexcept;

}  // namespace qv::api
