#pragma once
// Which image addresses the media cache may fetch.
//
// The approval is a pure function of the parsed URL: no name is resolved.
// It is applied to the page's address, to every redirect target and to the
// final address of a response. Two platform hosts have path rules of their
// own; any other host passes when its name or literal address is public.
//
// A name can still resolve to a private address, so the download also
// installs `is_public_media_address` as the connection filter: it refuses
// the same IPv4 ranges after name resolution, and every IPv6 address that is
// not globally routable.
//
// Pure; callable from any thread.

#include <span>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/whatwg_url.h"
#include "media_cache/media_settings.h"

namespace qv::media_cache {

// At most this many redirects are followed in one download.
inline constexpr std::size_t kMaxMediaRedirects = 2;

bool approve_media_source(const url::WhatwgUrl& url, const MediaCacheSettings& settings);

// The rule for every host other than the two platform hosts.
bool is_public_media_host(std::string_view host);

// "/users/<number>/profile/avatar/big" or ".../small"; the number has 1 to
// 128 digits and no leading zero.
bool is_avatar_path(std::string_view path);

// No query, an empty one, one that decodes to no pair, or exactly the one
// pair size=64 or size=128.
bool is_allowed_size_query(const url::WhatwgUrl& url);

// The redirect policy of media downloads: Fail once the chain already holds
// three addresses, else Follow an approved target and Stop at any other.
http::RedirectDecision media_redirect_policy(std::string_view target,
                                             std::span<const std::string> chain,
                                             const MediaCacheSettings& settings);

// For the connection filter: a numeric address (dotted IPv4, or IPv6 text
// without brackets) the download may connect to. Anything that does not
// parse as an address is refused.
bool is_public_media_address(std::string_view address);

}  // namespace qv::media_cache
