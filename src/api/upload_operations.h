#pragma once
// The fixed list of catalogued file uploads: for each, the path with its
// typed placeholders, the scope the account must have granted, the
// multipart field of the file, the size limit and the kind of media the
// bytes must be. Looked up by exact name only.
//
// Static data; callable from any thread.

#include <cstddef>
#include <span>
#include <string_view>

#include "api/path_resolution.h"
#include "api/upload_content.h"

namespace qv::api {

struct ApiUploadOperation {
  std::string_view name;
  std::span<const PathSegment> path;
  std::string_view scope;
  std::string_view part_field;
  std::size_t max_bytes = 0;
  UploadMediaKind media_kind = UploadMediaKind::Image;
};

// The 21 rows in their fixed order.
std::span<const ApiUploadOperation> upload_operations() noexcept;

// Exact, case-sensitive; nullptr for any other name.
const ApiUploadOperation* find_upload_operation(std::string_view name) noexcept;

// The four uploads that carry form values and named files together.
bool is_settings_upload(std::string_view operation) noexcept;

inline constexpr std::string_view kReviewAvatarOperation = "customers.review.avatar.replace";

}  // namespace qv::api
