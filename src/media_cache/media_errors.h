#pragma once
// The media cache's error kinds and the error answer the page receives.
//
// Every fallible step of the cache answers one of these kinds and nothing
// else: no answer carries detail about the underlying failure (an engine
// message, a path, an address), so nothing about the local disk or the
// remote source reaches the page. The code texts reach the page and are
// never renumbered or reused.
//
// Pure; callable from any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qv::media_cache {

enum class MediaCacheErrorKind : std::uint8_t {
  Configuration,     // no local application data folder
  Database,          // the shared index: path checks, connecting, any statement
  Internal,          // a broken invariant of the service itself
  InvalidRequest,    // the page's address or revision is unusable
  Network,           // no response could be obtained
  NotAuthenticated,  // no signed-in account
  ResponseTooLarge,  // declared or streamed body beyond the cap
  Server,            // 5xx from the source
  Storage,           // an unsafe, missing or failing file-system step
  UnsafeSource,      // an address the approval refuses
  UnsupportedMedia,  // not a PNG, JPEG or WebP within the limits
};

template <class T>
using MediaResult = std::expected<T, MediaCacheErrorKind>;

// "media_cache_not_configured", ... ("not_authenticated" is shared with the
// other error tables of the program).
std::string_view media_cache_error_code(MediaCacheErrorKind kind) noexcept;
// The sentence shown to the user.
std::string_view media_cache_error_message(MediaCacheErrorKind kind) noexcept;
// True exactly for Network, Server and Storage: the page may ask again.
bool media_cache_error_retryable(MediaCacheErrorKind kind) noexcept;
// The enumerator's name ("Configuration", ...), for diagnostics.
std::string_view media_cache_error_name(MediaCacheErrorKind kind) noexcept;

// {"code": ..., "message": ..., "retryable": ...} in that order.
std::string serialize_media_cache_error(MediaCacheErrorKind kind);

}  // namespace qv::media_cache
