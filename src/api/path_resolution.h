#pragma once
// Turns an operation's path template and the request's params into the
// request URL. Placeholder values are checked against their value kind and
// never trimmed; the URL builder percent-encodes every byte outside the
// unreserved set, so a value can never add, remove or reinterpret a path
// segment.
//
// Pure functions; callable from any thread.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_errors.h"
#include "api/param_validators.h"
#include "contract/request_records.h"

namespace qv::api {

enum class SegmentKind : std::uint8_t {
  Literal = 0,
  Placeholder = 1,
  // Dropped when the parameter is missing or the empty text.
  OptionalPlaceholder = 2,
};

// One element of an operation's path: a literal text, or the name of the
// request parameter whose value becomes the segment.
struct PathSegment {
  SegmentKind kind = SegmentKind::Literal;
  PathValueKind value_kind = PathValueKind::Index;  // no meaning for literals
  std::string_view text;
};

// The segment texts, not yet encoded. A missing or invalid required value,
// an invalid optional one, or a value "." or ".." (which a URL parser would
// fold into the path) gives InvalidRequest.
std::expected<std::vector<std::string>, ApiErrorCode> resolve_path_segments(
    std::span<const PathSegment> segments, const sync::TextMap& params);

// Every byte outside A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode_segment(std::string_view segment);

// The origin (with or without its final "/") followed by "/" and each
// encoded segment. A segment that is empty, "." or ".." is refused with
// InvalidRequest rather than dropped or folded.
std::expected<std::string, ApiErrorCode> build_request_url(std::string_view origin,
                                                           std::span<const std::string> segments);

}  // namespace qv::api
