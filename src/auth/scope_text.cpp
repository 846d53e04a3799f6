#include "auth/scope_text.h"

#include <algorithm>

namespace qv::auth {
namespace {

// The scope-token alphabet plus the space.
bool is_scope_text_byte(unsigned char c) noexcept {
  return c == 0x20 || c == 0x21 || (c >= 0x23 && c <= 0x5B) || (c >= 0x5D && c <= 0x7E);
}

bool is_ascii_white_space(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

}  // namespace

std::optional<ScopeSet> parse_scope_set(std::string_view text) {
  if (text.empty() || text.size() > kMaxScopeTextBytes) return std::nullopt;
  for (char c : text) {
    if (!is_scope_text_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  ScopeSet scopes;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_ascii_white_space(text[pos])) ++pos;
    std::size_t end = pos;
    while (end < text.size() && !is_ascii_white_space(text[end])) ++end;
    if (end > pos) {
      if (end - pos > kMaxScopeBytes) return std::nullopt;
      scopes.emplace(text.substr(pos, end - pos));
      if (scopes.size() > kMaxScopeCount) return std::nullopt;
    }
    pos = end;
  }
  if (scopes.empty()) return std::nullopt;
  return scopes;
}

std::string normalize_scope_text(const ScopeSet& scopes) {
  std::string out;
  for (const std::string& scope : scopes) {
    if (!out.empty()) out.push_back(' ');
    out += scope;
  }
  return out;
}

bool scopes_cover(const ScopeSet& granted, const ScopeSet& required) {
  return std::includes(granted.begin(), granted.end(), required.begin(), required.end());
}

}  // namespace qv::auth
