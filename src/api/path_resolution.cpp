#include "api/path_resolution.h"

namespace qv::api {
namespace {

bool is_dot_segment(std::string_view s) noexcept { return s == "." || s == ".."; }

bool is_unreserved(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::expected<std::vector<std::string>, ApiErrorCode> resolve_path_segments(
    std::span<const PathSegment> segments, const sync::TextMap& params) {
  std::vector<std::string> out;
  out.reserve(segments.size());
  for (const PathSegment& segment : segments) {
    if (segment.kind == SegmentKind::Literal) {
      out.emplace_back(segment.text);
      continue;
    }
    const auto found = params.find(segment.text);
    const bool absent = found == params.end();
    if (segment.kind == SegmentKind::OptionalPlaceholder && (absent || found->second.empty())) continue;
    if (absent) return std::unexpected(ApiErrorCode::InvalidRequest);
    const std::string& value = found->second;
    // No value kind admits a dot segment today; refusing it here keeps that
    // true if a kind is ever widened.
    if (is_dot_segment(value) || !check_path_value(segment.value_kind, value)) {
      return std::unexpected(ApiErrorCode::InvalidRequest);
    }
    out.push_back(value);
  }
  return out;
}

std::string percent_encode_segment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(segment.size());
  for (const char ch : segment) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::expected<std::string, ApiErrorCode> build_request_url(std::string_view origin,
                                                           std::span<const std::string> segments) {
  if (origin.empty()) return std::unexpected(ApiErrorCode::NotConfigured);
  std::string url(origin);
  if (url.back() == '/') url.pop_back();
  if (segments.empty()) {
    url.push_back('/');
    return url;
  }
  for (const std::string& segment : segments) {
    // An empty segment would merge with its neighbour's slash in some
    // servers, and a dot segment would be folded by URL normalization.
    if (segment.empty() || is_dot_segment(segment)) return std::unexpected(ApiErrorCode::InvalidRequest);
    url.push_back('/');
    url += percent_encode_segment(segment);
  }
  return url;
}

}  // namespace qv::api
