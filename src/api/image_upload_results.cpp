#include "api/image_upload_results.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/text.h"
#include "storage/json_fields.h"

namespace qv::api {
namespace {

const auto kRefused = std::unexpected(ApiErrorCode::InvalidResponse);

constexpr std::size_t kMaxTargetBytes = 16'384;
constexpr std::size_t kMaxStoredPathBytes = 16'384;
constexpr std::size_t kMaxAvatarPathBytes = 8'192;

constexpr std::array<std::string_view, 6> kImageExtensions{"jpg", "jpeg", "png", "gif", "webp", "svg"};

char ascii_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_stem_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool success_is_true(const json::Value& answer) {
  const json::Value* success = answer.find("success");
  return success != nullptr && success->is_bool() && success->as_bool();
}

// A string of 1 to 16384 bytes without control characters.
std::optional<std::string_view> target_text(const json::Value& object, std::string_view name) {
  const json::Value* value = object.find(name);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const std::string_view text = value->as_string();
  if (text.empty() || text.size() > kMaxTargetBytes || text::has_control(text)) return std::nullopt;
  return text;
}

std::string prefix_for(std::string_view shop_id, std::string_view kind) {
  return "shops_" + std::string(shop_id) + "_" + std::string(kind) + "_";
}

// The path string of `files` (an object) when it satisfies the path rules.
std::optional<std::string_view> stored_path(const json::Value& files, std::string_view prefix, std::size_t max_bytes) {
  const json::Value* path = files.find("path");
  if (path == nullptr || !path->is_string() || !is_image_object_path(path->as_string(), prefix, max_bytes)) {
    return std::nullopt;
  }
  return path->as_string();
}

// A canonical positive id (1 to 20 digits, no leading zero) as number or
// text.
std::optional<std::string> positive_id(const json::Value* value) {
  return value == nullptr ? std::nullopt : storage::json_positive_id_text(*value);
}

}  // namespace

std::optional<DotSplit> split_at_first_dot(std::string_view text) noexcept {
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return DotSplit{text.substr(0, dot), text.substr(dot + 1)};
}

bool extension_in_list(std::string_view extension, std::span<const std::string_view> list) noexcept {
  return std::any_of(list.begin(), list.end(), [&](std::string_view candidate) {
    return candidate.size() == extension.size() &&
           std::equal(candidate.begin(), candidate.end(), extension.begin(),
                      [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
  });
}

bool is_image_object_path(std::string_view path, std::string_view prefix, std::size_t max_bytes) noexcept {
  if (path.size() > max_bytes || !path.starts_with(prefix)) return false;
  const auto split = split_at_first_dot(path.substr(prefix.size()));
  return split && !split->stem.empty() && std::all_of(split->stem.begin(), split->stem.end(), is_stem_char) &&
         extension_in_list(split->extension, kImageExtensions);
}

UploadResult map_upload_result(std::string_view operation, json::Value answer) {
  if (operation != "shop.profile.image.upload") return answer;
  if (!answer.is_object() || !success_is_true(answer)) return kRefused;
  const json::Value* files = answer.find("files");
  if (files == nullptr || !files->is_array() || files->as_array().size() != 1) return kRefused;
  const json::Value& file = files->as_array().front();
  const auto path = target_text(file, "path");
  const auto url = target_text(file, "url");
  if (!file.is_object() || !path || !url) return kRefused;
  json::Object target;
  target.set("path", *path);
  target.set("url", *url);
  json::Object result;
  result.set("success", true);
  result.set("files", json::Array{json::Value(std::move(target))});
  return json::Value(std::move(result));
}

UploadResult map_category_icon_result(const json::Value& answer, std::string_view shop_id) {
  if (!answer.is_object() || !success_is_true(answer)) return kRefused;
  const json::Value* files = answer.find("files");
  if (files == nullptr || !files->is_object()) return kRefused;
  const auto path = stored_path(*files, prefix_for(shop_id, "blog-categories"), kMaxStoredPathBytes);
  if (!path) return kRefused;
  json::Object result;
  result.set("success", true);
  result.set("icon", *path);
  return json::Value(std::move(result));
}

UploadResult map_article_image_result(const json::Value& answer, std::string_view shop_id) {
  if (!answer.is_object() || !success_is_true(answer)) return kRefused;
  const json::Value* files = answer.find("files");
  if (files == nullptr || !files->is_array() || files->as_array().size() != 1) return kRefused;
  const json::Value& file = files->as_array().front();
  if (!file.is_object()) return kRefused;
  const auto path = stored_path(file, prefix_for(shop_id, "articles"), kMaxStoredPathBytes);
  if (!path) return kRefused;
  json::Object result;
  result.set("shopId", std::string(shop_id));
  result.set("imageReference", *path);
  return json::Value(std::move(result));
}

UploadResult map_review_avatar_result(const json::Value& answer, const ReviewAvatarTarget& target) {
  if (!answer.is_object() || !success_is_true(answer)) return kRefused;
  const json::Value* review = answer.find("review");
  if (review == nullptr || !review->is_object()) return kRefused;

  if (positive_id(review->find("id")) != target.review_id) return kRefused;
  if (positive_id(review->find("shop_id")) != target.shop_id) return kRefused;

  const json::Value* name = review->find("reviewer_name");
  if (name == nullptr || !(name->is_null() || name->is_string())) return kRefused;
  const std::optional<std::string_view> answered_name =
      name->is_string() ? std::optional<std::string_view>(name->as_string()) : std::nullopt;
  if (answered_name != target.reviewer_name) return kRefused;

  const json::Value* customer = review->find("customer_id");
  if (customer == nullptr) return kRefused;
  std::optional<std::string> answered_customer;
  if (!customer->is_null()) {
    answered_customer = positive_id(customer);
    if (!answered_customer) return kRefused;
  }
  if (answered_customer != target.customer_id) return kRefused;

  const json::Value* avatar = review->find("reviewer_avatar");
  if (avatar == nullptr || !avatar->is_string() ||
      !is_image_object_path(avatar->as_string(), prefix_for(target.shop_id, "reviews"), kMaxAvatarPathBytes)) {
    return kRefused;
  }
  json::Object result;
  result.set("acknowledged", true);
  result.set("reviewId", target.review_id);
  result.set("avatarReference", avatar->as_string());
  return json::Value(std::move(result));
}

}  // namespace qv::api
