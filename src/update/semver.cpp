/*
 * Turns version text into a SemVer, prints it back and orders two versions by precedence.
 * parse_semver cuts the text from its right end: first the build metadata, then the pre-release,
 * and what is left has to be three numbers. Its helpers answer nullopt for a malformed piece and
 * it passes that on, so no half-filled version gets out. compare_precedence leans on the form the
 * parser enforces, above all on numeric identifiers without leading zeros.
 */
#include "update/semver.h"

#include <algorithm>
#include <charconv>

namespace qv::update {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) noexcept {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) noexcept { return std::all_of(s.begin(), s.end(), is_digit); }

// A numeric identifier: digits, no leading zero unless it is "0".
bool numeric_without_leading_zero(std::string_view s) noexcept {
  return !s.empty() && all_digits(s) && (s.size() == 1 || s[0] != '0');
}

std::optional<std::uint64_t> number(std::string_view s) noexcept {
  if (!numeric_without_leading_zero(s)) return std::nullopt;
  std::uint64_t n = 0;
  // from_chars reports a value beyond 64 bits as an error, so 18446744073709551616 is refused
  // instead of wrapping to 0.
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Splits on "." into non-empty identifiers of [0-9A-Za-z-].
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  while (true) {
    const std::size_t dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    // An empty part comes from an empty text, a leading or trailing dot, or two dots in a row, so
    // "a." and "a..b" are both refused.
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) {
      return std::nullopt;
    }
    // Only pre-release identifiers are held to this rule: "01" is refused there but allowed as
    // build metadata. "0a" passes in both, since it is not all digits.
    if (numeric_rule && all_digits(part) && !numeric_without_leading_zero(part)) return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) break;
    s.remove_prefix(dot + 1);
  }
  return out;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) noexcept {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Without leading zeros, a longer number is the larger one; this holds
    // for identifiers of any length, beyond 64 bits too.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, text order of digits is also their numeric order.
    return a.compare(b) <=> 0;
  }
  if (a_numeric) return std::strong_ordering::less;
  if (b_numeric) return std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // The "+" is sought before the "-" because build metadata may hold hyphens: "1.0.0+a-b" has no
  // pre-release.
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    auto build = identifiers(rest.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    rest = rest.substr(0, plus);
  }
  // Only the first hyphen separates; later ones belong to the identifiers, so "1.0.0-a-b" has the
  // single identifier "a-b".
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    auto pre = identifiers(rest.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.pre_release = std::move(*pre);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* const fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    const auto n = number(rest.substr(0, dot));
    if (!n) return std::nullopt;
    *fields[i] = *n;
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::string to_string(const SemVer& version) {
  std::string out = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                    std::to_string(version.patch);
  const auto append = [&out](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  append('-', version.pre_release);
  append('+', version.build);
  return out;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) noexcept {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // At least one side is a plain release here. The sizes match only when both lists are empty;
  // otherwise the side without a pre-release is greater, so 1.0.0 is above 1.0.0-rc.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return b.pre_release.size() == a.pre_release.size() ? std::strong_ordering::equal
           : a.pre_release.empty()                      ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // All shared identifiers are equal, so the longer list wins: 1.0.0-alpha is below 1.0.0-alpha.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace qv::update
