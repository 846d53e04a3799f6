#pragma once
// Scope text: the space-separated OAuth scopes of a token reply or a stored
// session, and the set they form.
//
// A scope text is valid when it is 1 to 4096 bytes of printable ASCII
// without '"' and '\\', splits on ASCII white space into scopes of at most
// 128 bytes, and names 1 to 160 distinct scopes. Its normalized form is the
// distinct scopes in ascending byte order joined by single spaces.
//
// Pure functions; callable from any thread.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace qv::auth {

inline constexpr std::size_t kMaxScopeTextBytes = 4096;
inline constexpr std::size_t kMaxScopeBytes = 128;
inline constexpr std::size_t kMaxScopeCount = 160;

// Ordered by bytes, so iteration gives the normalized order.
using ScopeSet = std::set<std::string, std::less<>>;

// The distinct scopes of a valid scope text; nothing when it is not valid.
std::optional<ScopeSet> parse_scope_set(std::string_view text);

// The members joined by single spaces, in ascending byte order.
std::string normalize_scope_text(const ScopeSet& scopes);

// True when every member of `required` is in `granted`.
bool scopes_cover(const ScopeSet& granted, const ScopeSet& required);

}  // namespace qv::auth
