#include "core/whatwg_url.h"

namespace qv::url {

std::string WhatwgUrl::href() const { return {}; }
std::string WhatwgUrl::host_and_port() const { return {}; }
std::string WhatwgUrl::origin() const { return {}; }

std::optional<WhatwgUrl> parse_whatwg_url(std::string_view) { return std::nullopt; }

}  // namespace qv::url
