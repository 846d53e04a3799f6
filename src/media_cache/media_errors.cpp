/*
 * Maps each error kind to one fixed row of texts and a retry flag, so the four lookups and the
 * JSON answer cannot disagree. They all go through the same bounds-checked row lookup. The table
 * is constant data, so the returned views stay valid for the life of the program and reading it
 * needs no lock.
 */
#include "media_cache/media_errors.h"

#include <array>
#include <cstddef>

#include "core/json.h"

namespace qv::media_cache {

namespace {

// The table's rows are filled by position and the first three fields share one type, so swapping
// two of them still compiles and would put the wrong text in the answer.
struct ErrorEntry {
  std::string_view name;
  std::string_view code;
  std::string_view message;
  bool retryable;
};

// Indexed by MediaCacheErrorKind.
constexpr std::array<ErrorEntry, 11> kErrors{{
    {"Configuration", "media_cache_not_configured", "The local media cache is not configured.",
     false},
    {"Database", "media_cache_database_error",
     "The local media cache index could not be updated.", false},
    {"Internal", "media_cache_internal_error",
     "The local media cache could not complete this request.", false},
    {"InvalidRequest", "media_cache_invalid_request", "The media cache request is invalid.",
     false},
    {"Network", "media_cache_network_error", "The image could not be downloaded from Quorvane.",
     true},
    {"NotAuthenticated", "not_authenticated", "Sign in before loading workspace media.", false},
    {"ResponseTooLarge", "media_cache_response_too_large",
     "The image exceeds the local cache safety limit.", false},
    {"Server", "media_cache_server_error", "Quorvane could not provide this image.", true},
    {"Storage", "media_cache_storage_error", "The image could not be written to local storage.",
     true},
    {"UnsafeSource", "media_cache_source_rejected",
     "This image source is not approved for local caching.", false},
    {"UnsupportedMedia", "media_cache_unsupported_image",
     "This image format is not supported by the local cache.", false},
}};

// Uses the enumerator's number as the row, so the table must keep the enum's order: Network is 4
// and reads the fifth row. A value outside the enum, such as 11, gets the row for Internal (2)
// instead of reading past the array.
const ErrorEntry& entry_of(MediaCacheErrorKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  return kErrors[index < kErrors.size() ? index : static_cast<std::size_t>(
                                                      MediaCacheErrorKind::Internal)];
}

}  // namespace

std::string_view media_cache_error_code(MediaCacheErrorKind kind) noexcept {
  return entry_of(kind).code;
}

std::string_view media_cache_error_message(MediaCacheErrorKind kind) noexcept {
  return entry_of(kind).message;
}

bool media_cache_error_retryable(MediaCacheErrorKind kind) noexcept {
  return entry_of(kind).retryable;
}

std::string_view media_cache_error_name(MediaCacheErrorKind kind) noexcept {
  return entry_of(kind).name;
}

std::string serialize_media_cache_error(MediaCacheErrorKind kind) {
  const ErrorEntry& entry = entry_of(kind);
  json::Writer w;
  w.begin_object()
      .member("code", entry.code)
      .member("message", entry.message)
      .member("retryable", entry.retryable)
      .end_object();
  return w.take();
}

}  // namespace qv::media_cache
