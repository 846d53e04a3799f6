/*
 * Expands the rows of resources.def into one constant array at compile time; lookups scan it
 * linearly, and group queries split a found row's text into views.
 */
#include "contract/resource_registry.h"

#include <algorithm>
#include <array>

namespace qv::sync {
namespace {

constexpr std::array kSpecs{
#define QV_RESOURCE(name, domain, family, raw, widening, candidates, companions, tables) \
  ResourceSpec{name, domain, PurgeFamily::family, RawRecords::raw, widening, candidates, companions, tables},
#include "contract/resources.def"
#undef QV_RESOURCE
};

// Lookup stops at the first match, so a second row with the same name could never be found.
constexpr bool names_unique() {
  for (std::size_t i = 0; i < kSpecs.size(); ++i) {
    for (std::size_t j = i + 1; j < kSpecs.size(); ++j) {
      if (kSpecs[i].name == kSpecs[j].name) return false;
    }
  }
  return true;
}
static_assert(names_unique(), "a resource is listed twice in resources.def");

}  // namespace

std::span<const ResourceSpec> resource_specs() noexcept { return kSpecs; }

const ResourceSpec* find_resource_spec(std::string_view name) noexcept {
  const auto found = std::find_if(kSpecs.begin(), kSpecs.end(),
                                  [&](const ResourceSpec& spec) { return spec.name == name; });
  return found == kSpecs.end() ? nullptr : &*found;
}

std::vector<std::string_view> spec_names(std::string_view list) {
  std::vector<std::string_view> names;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(' '), list.size());
    if (end > 0) names.push_back(list.substr(0, end));
    // For "a b", end is 1 and two characters go; for the remaining "b", end + 1 is 2, so the clamp
    // to 1 keeps remove_prefix in range.
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return names;
}

std::vector<std::string_view> resource_group(std::string_view name,
                                             std::string_view ResourceSpec::*column) {
  const ResourceSpec* spec = find_resource_spec(name);
  // This fallback views the caller's own text, which must outlive the result; a non-empty list is
  // returned without adding `name`.
  if (spec == nullptr || (spec->*column).empty()) return {name};
  return spec_names(spec->*column);
}

}  // namespace qv::sync
