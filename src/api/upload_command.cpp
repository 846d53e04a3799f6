#include "api/upload_command.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "api/api_transport.h"
#include "api/operation_records.h"
#include "api/path_resolution.h"
#include "api/preflights.h"
#include "core/crypto.h"
#include "api/upload_content.h"
#include "api/upload_operations.h"
#include "storage/validators.h"

namespace qv::api {
namespace {

using Outcome = std::expected<ApiUploadSuccess, ApiFailure>;
using sync::SyncErrorCode;

constexpr std::string_view kBlogImageOperation = "shop.blog.image.upload";
constexpr std::string_view kCategoryIconOperation = "shop.blog-category.icon.upload";
constexpr std::string_view kSettingsScope = "backoffice:shop:write";
constexpr std::string_view kReviewsScope = "backoffice:reviews:write";
constexpr std::size_t kAvatarMaxBytes = 2'097'152;
constexpr std::size_t kMaxAvatarFileNameBytes = 4096;

std::unexpected<ApiFailure> fail(ApiErrorCode code) { return std::unexpected(ApiFailure{code, std::nullopt}); }

bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "sync_" and 32 lower-case hexadecimal digits.
bool is_sync_run_id(std::string_view text) {
  return text.size() == 37 && text.starts_with("sync_") && is_lower_hex(text.substr(5));
}

const std::string* param(const sync::TextMap& params, std::string_view key) {
  const auto found = params.find(key);
  return found == params.end() ? nullptr : &found->second;
}

bool is_positive_id(const std::string* text) { return text != nullptr && storage::parse_positive_id(*text); }

// The steps every flow shares: the account, its token and the re-checks of
// the expected account between remote steps.
class UploadRun {
 public:
  UploadRun(const UploadServices& services, std::optional<std::string> expected)
      : services_(services), expected_(std::move(expected)) {}

  // The active account's access, with `scope` granted and, when the request
  // named one, the expected account.
  std::expected<auth::AccountAccess, ApiErrorCode> active_access(std::string_view scope) {
    auto access = services_.accounts.active_access_token(services_.stop);
    if (!access) return std::unexpected(ApiErrorCode::NotAuthenticated);
    if (auto refused = check_access(*access, scope)) return std::unexpected(*refused);
    return std::move(*access);
  }

  // The same account's access again after the platform refused `used`.
  std::expected<auth::AccountAccess, ApiErrorCode> renewed_access(const auth::AccountAccess& used,
                                                                  std::string_view scope) {
    auto access = services_.accounts.access_token_for_account(used.account_id, used.generation, services_.stop);
    if (!access) return std::unexpected(ApiErrorCode::Unauthorized);
    if (auto refused = check_access(*access, scope)) return std::unexpected(*refused);
    return std::move(*access);
  }

  // Ok without an expected account; otherwise it must still be the active
  // one.
  std::expected<void, ApiErrorCode> ensure_expected_account_active() {
    if (!expected_) return {};
    const auto active = services_.accounts.active_account_id(services_.stop);
    if (!active || !*active || **active != *expected_) return std::unexpected(ApiErrorCode::NotAuthenticated);
    return {};
  }

  std::expected<ApiClient, ApiErrorCode> client() const { return build_api_client(services_.client); }

  std::expected<ApiResponse, ApiErrorCode> send(const ApiClient& client, const std::string& url,
                                                const auth::AccountAccess& access, const ApiBody& body) const {
    ApiSendRequest request;
    request.method = http::Method::Post;
    request.url = url;
    request.access_token = access.access_token.str();
    request.body = body;
    request.max_body_bytes = kMaxAnswerBytes;
    auto response = send_api_request(client.http(), request, services_.stop);
    crypto::wipe(request.access_token);
    return response;
  }

  const UploadServices& services() const noexcept { return services_; }

 private:
  std::optional<ApiErrorCode> check_access(const auth::AccountAccess& access, std::string_view scope) const {
    if (!access.granted_scopes || !access.granted_scopes->contains(scope)) return ApiErrorCode::ScopeNotGranted;
    if (expected_ && access.account_id != *expected_) return ApiErrorCode::NotAuthenticated;
    return std::nullopt;
  }

  const UploadServices& services_;
  std::optional<std::string> expected_;
};

// Sends once and, after a 401, once more with the account's renewed token;
// `between` runs before the repeat (the article image's document check).
template <class Between>
std::expected<ApiResponse, ApiErrorCode> send_with_one_renewal(UploadRun& run, const ApiClient& client,
                                                               const std::string& url, auth::AccountAccess access,
                                                               std::string_view scope, const ApiBody& body,
                                                               Between between) {
  auto response = run.send(client, url, access, body);
  if (!response) return response;
  if (auto ok = run.ensure_expected_account_active(); !ok) return std::unexpected(ok.error());
  if (response->status != 401) return response;
  auto renewed = run.renewed_access(access, scope);
  if (!renewed) return std::unexpected(renewed.error());
  if (auto ok = between(*renewed); !ok) return std::unexpected(ok.error());
  if (auto ok = run.ensure_expected_account_active(); !ok) return std::unexpected(ok.error());
  // A second 401 is read like any other answer.
  return run.send(client, url, *renewed, body);
}

std::expected<void, ApiErrorCode> no_step(const auth::AccountAccess&) { return {}; }

Outcome success(std::string_view operation, json::Value result, std::string endpoint) {
  return ApiUploadSuccess{std::string(operation), std::move(result), "POST", std::move(endpoint)};
}

// ------------------------------------------------------------ catalogued uploads

Outcome run_catalogued(const UploadServices& services, const sync::ApiUploadRequest& request) {
  if (request.body || request.files) return fail(ApiErrorCode::InvalidRequest);
  const ApiUploadOperation* operation = find_upload_operation(request.operation);
  if (operation == nullptr) return fail(ApiErrorCode::UnknownOperation);
  const auto segments = resolve_path_segments(operation->path, request.params);
  if (!segments) return fail(segments.error());
  auto expected = validated_expected_account_id(operation->name, request.expected_account_id);
  if (!expected) return fail(expected.error());

  const bool article_image = operation->name == kBlogImageOperation;
  std::string article_shop;
  if (article_image) {
    const std::string* shop = param(request.params, "shop_id");
    if (request.params.size() != 1 || !is_positive_id(shop)) return fail(ApiErrorCode::InvalidRequest);
    article_shop = *shop;
  }

  UploadRun run(services, std::move(*expected));
  auto access = run.active_access(operation->scope);
  if (!access) return fail(access.error());
  auto content = read_upload_content(request, operation->max_bytes, operation->media_kind);
  if (!content) return fail(content.error());
  if (auto ok = run.ensure_expected_account_active(); !ok) return fail(ok.error());

  // The article image may only go to a shop whose blog document this
  // account can read.
  auto blog_document = [&](const auth::AccountAccess& used) -> std::expected<void, ApiErrorCode> {
    if (!article_image) return {};
    if (services.guards == nullptr) return std::unexpected(ApiErrorCode::InternalError);
    auto ready = services.guards->require_ready_blog_document(used.account_id, article_shop, services.stop);
    if (!ready) return std::unexpected(api_error_from_blog_guard(ready.error()));
    return {};
  };
  if (auto ok = blog_document(*access); !ok) return fail(ok.error());

  auto client = run.client();
  if (!client) return fail(client.error());
  auto url = client->url(*segments);
  if (!url) return fail(url.error());

  const ApiBody body = FilePart{std::string(operation->part_field), std::move(content->bytes),
                                std::move(content->file_name), std::move(content->content_type)};
  auto response = send_with_one_renewal(run, *client, *url, *access, operation->scope, body, blog_document);
  if (!response) return fail(response.error());
  auto answer = read_json_answer(*response, kMaxAnswerBytes, kMaxAnswerDepth);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (auto ok = run.ensure_expected_account_active(); !ok) return fail(ok.error());
  if (auto ok = blog_document(*access); !ok) return fail(ok.error());

  UploadResult result = article_image ? map_article_image_result(*answer, article_shop)
                        : operation->name == kCategoryIconOperation
                            ? map_category_icon_result(*answer, *param(request.params, "shop_id"))
                            : map_upload_result(operation->name, std::move(*answer));
  if (!result) return fail(result.error());
  return success(operation->name, std::move(*result), std::move(*url));
}

// ------------------------------------------------------------ settings uploads

Outcome run_settings(const UploadServices& services, const sync::ApiUploadRequest& request) {
  auto expected = validated_expected_account_id(request.operation, request.expected_account_id);
  if (!expected) return fail(expected.error());
  UploadRun run(services, std::move(*expected));
  auto access = run.active_access(kSettingsScope);
  if (!access) return fail(access.error());
  auto plan = build_settings_upload(request, services.template_check);
  if (!plan) return fail(plan.error());
  if (auto ok = run.ensure_expected_account_active(); !ok) return fail(ok.error());
  auto client = run.client();
  if (!client) return fail(client.error());
  auto url = client->url(plan->segments);
  if (!url) return fail(url.error());

  const ApiBody body = FormBody{std::move(plan->text_fields), std::move(plan->files)};
  auto response = send_with_one_renewal(run, *client, *url, *access, kSettingsScope, body, no_step);
  if (!response) return fail(response.error());
  auto answer = read_json_answer(*response, kMaxAnswerBytes, kMaxAnswerDepth);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (auto ok = run.ensure_expected_account_active(); !ok) return fail(ok.error());
  auto result = map_settings_upload_response(*answer, request);
  if (!result) return fail(result.error());
  return success(request.operation, std::move(*result), std::move(*url));
}

// ------------------------------------------------------------ review avatar

std::expected<ReviewAvatarRequest, ApiErrorCode> avatar_request_shape(const sync::ApiUploadRequest& request) {
  const auto refused = std::unexpected(ApiErrorCode::InvalidRequest);
  if (request.body || request.files || request.file_path) return refused;
  const sync::TextMap& params = request.params;
  const std::string* shop = param(params, "shop_id");
  const std::string* review = param(params, "review_id");
  const std::string* revision = param(params, "reviews_revision");
  const std::string* fingerprint = param(params, "source_fingerprint");
  if (params.size() != 4 || !is_positive_id(shop) || !is_positive_id(review) || revision == nullptr ||
      !is_sync_run_id(*revision) || fingerprint == nullptr || fingerprint->size() != 64 ||
      !is_lower_hex(*fingerprint)) {
    return refused;
  }
  if (!request.file_name || request.file_name->empty() || request.file_name->size() > kMaxAvatarFileNameBytes) {
    return refused;
  }
  return ReviewAvatarRequest{{}, *shop, *review, *revision, *fingerprint};
}

Outcome run_review_avatar(const UploadServices& services, const sync::ApiUploadRequest& request) {
  const std::string_view operation = kReviewAvatarOperation;
  auto shape = avatar_request_shape(request);
  if (!shape) return fail(shape.error());
  auto expected = validated_expected_account_id(operation, request.expected_account_id);
  if (!expected || !*expected) return fail(ApiErrorCode::InvalidRequest);
  if (!request.content_base64) return fail(ApiErrorCode::InvalidRequest);
  if (request.content_base64->size() > base64_length_limit(kAvatarMaxBytes)) return fail(ApiErrorCode::FileTooLarge);

  UploadRun run(services, std::move(*expected));
  auto access = run.active_access(kReviewsScope);
  if (!access) return fail(access.error());
  auto content = read_upload_content(request, kAvatarMaxBytes, UploadMediaKind::Image);
  if (!content) return fail(content.error());
  if (!is_review_avatar_content_type(content->content_type)) return fail(ApiErrorCode::FileTypeNotAllowed);

  auto client = run.client();
  if (!client) return fail(client.error());
  const std::vector<std::string> segments{"shops", shape->shop_id, "reviews", shape->review_id};
  auto url = client->url(segments);
  if (!url) return fail(url.error());

  if (services.guards == nullptr) return fail(ApiErrorCode::InternalError);
  UploadGuards& guards = *services.guards;
  shape->account_id = access->account_id;
  auto authorize = [&]() -> std::expected<ReviewAttribution, ApiErrorCode> {
    auto attribution = guards.authorize_review_avatar_replace(*shape, services.stop);
    if (!attribution) return std::unexpected(api_error_from_cache_error(attribution.error()));
    return std::move(*attribution);
  };

  std::map<std::string, std::string> fields;
  {
    auto first = authorize();
    if (!first) return fail(first.error());
    auto built = guards.review_avatar_form_fields(*first);
    if (!built) return fail(api_error_from_cache_error(built.error()));
    fields = std::move(*built);
    if (auto ok = run.ensure_expected_account_active(); !ok) return fail(ok.error());
  }  // the slot and the shop lock are released before anything is sent

  const ApiBody body = FormBody{std::move(fields), {FilePart{"reviewer_avatar", std::move(content->bytes),
                                                            std::move(content->file_name),
                                                            std::move(content->content_type)}}};
  auto response = run.send(*client, *url, *access, body);
  if (!response) return fail(response.error());
  if (auto ok = run.ensure_expected_account_active(); !ok) return fail(ok.error());
  auto answer = read_json_answer(*response, kMaxAnswerBytes, kMaxAnswerDepth);
  if (auto ok = run.ensure_expected_account_active(); !ok) return fail(ok.error());

  UploadResult result = std::unexpected(ApiErrorCode::InternalError);
  {
    // The attribution is read again: a platform error is answered only
    // once the local state still matches, and the answer is compared with
    // the reviewer as the mirror now knows it.
    auto second = authorize();
    if (!second) return fail(second.error());
    if (!answer) return std::unexpected(std::move(answer.error()));
    result = map_review_avatar_result(*answer, second->target);
  }
  if (!result) return fail(result.error());
  if (auto ok = run.ensure_expected_account_active(); !ok) return fail(ok.error());
  if (auto third = authorize(); !third) return fail(third.error());
  return success(operation, std::move(*result), std::move(*url));
}

}  // namespace

std::expected<auth::AccountAccess, auth::AuthErrorCode> AuthServiceAccounts::active_access_token(
    std::stop_token stop) {
  return service_.active_access_token(std::move(stop));
}

std::expected<auth::AccountAccess, auth::AuthErrorCode> AuthServiceAccounts::access_token_for_account(
    std::string_view account_id, std::uint64_t rejected_generation, std::stop_token stop) {
  return service_.access_token_for_account(account_id, rejected_generation, std::move(stop));
}

std::expected<std::optional<std::string>, auth::AuthErrorCode> AuthServiceAccounts::active_account_id(
    std::stop_token stop) {
  return service_.active_account_id(std::move(stop));
}

bool is_review_avatar_content_type(std::string_view content_type) noexcept {
  return content_type == "image/png" || content_type == "image/gif" || content_type == "image/svg+xml" ||
         content_type == "image/jpeg";
}

ApiErrorCode api_error_from_blog_guard(SyncErrorCode code) noexcept { return api_error_from_guard_error(code); }

std::expected<ApiUploadSuccess, ApiFailure> run_api_upload(const UploadServices& services,
                                                           const sync::ApiUploadRequest& request) {
  if (request.operation == kReviewAvatarOperation) return run_review_avatar(services, request);
  if (is_settings_upload(request.operation)) return run_settings(services, request);
  return run_catalogued(services, request);
}

std::string serialize_api_upload_response(const ApiUploadSuccess& success) {
  json::Writer writer;
  writer.begin_object();
  writer.member("operation", success.operation);
  writer.member("result", success.result);
  writer.member("method", success.method);
  writer.member("endpoint", success.endpoint);
  writer.end_object();
  return writer.take();
}

ApiCommandError api_upload_error_answer(std::string_view operation, ApiFailure failure) {
  return redact_error_detail_for_operation(operation, failure.code, std::move(failure.detail));
}

}  // namespace qv::api
