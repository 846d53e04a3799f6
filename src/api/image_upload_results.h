#pragma once
// After the platform accepted an image upload, its answer is checked to be
// about the shop, record and kind of file that was sent, and reduced to a
// small record for the page. An answer that fails a check is
// InvalidResponse, even though the platform may have stored the file.
//
// Object paths (the platform's storage names of uploaded images) are
// "shops_<shop>_<kind>_" followed by a stem of A-Z a-z 0-9 '-' '_', a dot and
// one of the image extensions; nothing else may appear in them.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/api_errors.h"
#include "core/json.h"
#include "records/api_guards.h"

namespace qv::api {

using sync::ReviewAvatarTarget;

using UploadResult = std::expected<json::Value, ApiErrorCode>;

// "shop.profile.image.upload": {success: true, files: [{path, url}]} from
// an answer with exactly one file; every other operation: the answer as it
// came.
UploadResult map_upload_result(std::string_view operation, json::Value answer);

// {success: true, icon: path}; the answer's "files" is one object.
UploadResult map_category_icon_result(const json::Value& answer, std::string_view shop_id);

// {shopId, imageReference: path}; the answer's "files" is an array of one.
UploadResult map_article_image_result(const json::Value& answer, std::string_view shop_id);

// {acknowledged: true, reviewId, avatarReference}; the answer's review must
// be the target review of the target shop with the same reviewer.
UploadResult map_review_avatar_result(const json::Value& answer, const ReviewAvatarTarget& target);

struct DotSplit {
  std::string_view stem;
  std::string_view extension;
};
// Splits at the first '.'; none when there is no dot.
std::optional<DotSplit> split_at_first_dot(std::string_view text) noexcept;

// ASCII case-insensitive membership.
bool extension_in_list(std::string_view extension, std::span<const std::string_view> list) noexcept;

// `path` is `prefix`, a non-empty stem of A-Z a-z 0-9 '-' '_', a dot and
// one of jpg, jpeg, png, gif, webp, svg, within `max_bytes` in all.
bool is_image_object_path(std::string_view path, std::string_view prefix, std::size_t max_bytes) noexcept;

}  // namespace qv::api
