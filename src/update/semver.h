#pragma once
// Semantic Versioning 2.0.0: parsing, printing and precedence.
//
// The parser is strict: exactly "major.minor.patch", numbers without
// leading zeros that fit 64 bits, an optional "-" pre-release of dot-separated
// identifiers ([0-9A-Za-z-]+, numeric ones without leading zeros) and an
// optional "+" build metadata of dot-separated identifiers ([0-9A-Za-z-]+).
// No "v" prefix and no white space, so a parsed version prints back to the
// text it came from.
//
// Pure; callable from any thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers; empty for a release
  std::vector<std::string> build;        // metadata identifiers; ignored by precedence

  // Field-by-field equality (build metadata included); for precedence use
  // `compare_precedence`.
  bool operator==(const SemVer&) const = default;
};

std::optional<SemVer> parse_semver(std::string_view text);

std::string to_string(const SemVer& version);

// SemVer 2.0.0 precedence: numbers numerically, a pre-release below its
// release, pre-release identifiers left to right (numeric below
// alphanumeric, numeric by value, others by ASCII order, a shorter list
// below a longer one it begins). Build metadata does not count.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) noexcept;

}  // namespace qv::update
