#pragma once
// Addresses of the platform routes that sign-in calls, derived from the
// configured origins by standard URL resolution (libcurl's URL parser).
//
// Pure functions; callable from any thread.

#include <optional>
#include <string>
#include <string_view>

namespace qv::auth {

// `reference` (an absolute path such as "/security/2fa/check") resolved
// against the absolute URL `base`, serialised without the scheme's default
// port. Nothing when `base` does not parse or the resolution fails.
std::optional<std::string> join_url(std::string_view base, std::string_view reference);

// `base` with its whole path replaced by `path` (an absolute path whose
// characters need no escaping) and any query and fragment removed.
std::optional<std::string> replace_url_path(std::string_view base, std::string_view path);

}  // namespace qv::auth
