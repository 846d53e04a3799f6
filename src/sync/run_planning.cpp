/*
 * Turns a catalog into a dependency-ordered plan and works out which resources close together when
 * one is refused. Planning is a depth-first walk that appends an entry once its dependencies are
 * in, with one set of visited flags shared by all starting points. The cascade reuses that walk
 * over the whole catalog, reverses the result so dependents lead, and keeps the names that are
 * both in the refused resource's closed group and among its candidates. State lives in locals and
 * arguments, and the first error ends the work.
 */
#include "sync/run_planning.h"

#include <algorithm>
#include <string_view>

#include "contract/resource_registry.h"
#include "storage/validators.h"

namespace qv::sync {

namespace {

// Whether a refusal of `resource` may cascade to `name`.
bool is_candidate(std::string_view resource, std::string_view name) {
  const auto candidates = resource_group(resource, &ResourceSpec::candidates);
  return std::find(candidates.begin(), candidates.end(), name) != candidates.end();
}

// The resource's group, every member a name of the catalog, grown to the
// entries that depend on a member, directly or through others.
std::expected<ResourceNameSet, SyncErrorCode> closed_group(const ResourceCatalog& catalog,
                                                           std::string_view resource) {
  // The resources that share the refused one's local data go with it.
  const std::vector<std::string_view> group = resource_group(resource, &ResourceSpec::widening);
  ResourceNameSet members;
  for (const std::string_view member : group) {
    if (!storage::is_valid_resource_name(member) || !catalog.index.contains(member)) {
      return std::unexpected(SyncErrorCode::InvalidRequest);
    }
    members.emplace(member);
  }
  // Passes repeat until one adds nothing, because an entry may stand before the one it depends on.
  // With the order C (needs B), B (needs A), A and the group {A}, the first pass adds B, the
  // second C, and the third ends the loop.
  for (bool added = true; added;) {
    added = false;
    for (const WireResource& entry : catalog.resources) {
      if (members.contains(entry.name)) continue;
      const bool depends_on_member =
          std::any_of(entry.dependencies.begin(), entry.dependencies.end(),
                      [&](const std::string& dependency) { return members.contains(dependency); });
      if (depends_on_member) {
        members.insert(entry.name);
        added = true;
      }
    }
  }
  return members;
}

}  // namespace

std::expected<ResourcePlan, SyncErrorCode> resolve_requested_resources(
    const ResourceCatalog& catalog, std::optional<std::span<const std::string>> requested) {
  std::vector<std::size_t> positions;
  if (requested) {
    // An empty list is refused, while an absent one means the full plan.
    if (requested->empty()) return std::unexpected(SyncErrorCode::InvalidRequest);
    ResourceNameSet seen;
    for (const std::string& name : *requested) {
      if (name == kManifestResource || !storage::is_valid_resource_name(name) ||
          !seen.insert(name).second) {
        return std::unexpected(SyncErrorCode::InvalidRequest);
      }
      const auto position = catalog.position(name);
      if (!position) return std::unexpected(SyncErrorCode::InvalidRequest);
      positions.push_back(*position);
    }
  } else {
    for (std::size_t i = 0; i < catalog.resources.size(); ++i) {
      if (catalog.resources[i].name != kManifestResource) positions.push_back(i);
    }
  }

  // Shared by all walks, so overlapping requests plan an entry once: for B, A where B needs A, the
  // first walk appends A then B, and the second returns at once.
  std::vector<bool> visited(catalog.resources.size(), false);
  ResourcePlan plan;
  for (const std::size_t position : positions) {
    if (auto visit = visit_resource_dependencies(catalog, position, visited, plan); !visit) {
      return std::unexpected(visit.error());
    }
  }
  return plan;
}

std::expected<void, SyncErrorCode> visit_resource_dependencies(const ResourceCatalog& catalog,
                                                               std::size_t position,
                                                               std::vector<bool>& visited,
                                                               ResourcePlan& plan) {
  // The size check keeps the flag lookups below within bounds.
  if (position >= catalog.resources.size() || visited.size() != catalog.resources.size()) {
    return std::unexpected(SyncErrorCode::Internal);
  }
  if (visited[position]) return {};
  // Marked before the dependencies are visited, so a cycle (which the
  // manifest check refuses) could not recurse without end.
  visited[position] = true;
  const WireResource& entry = catalog.resources[position];
  for (const std::string& dependency : entry.dependencies) {
    const auto found = catalog.position(dependency);
    if (!found) return std::unexpected(SyncErrorCode::InvalidResponse);
    // A failure can leave entries already appended to `plan`, so the caller must discard it.
    if (auto visit = visit_resource_dependencies(catalog, *found, visited, plan); !visit) {
      return visit;
    }
  }
  // Tested only after the loop, so the dependencies of this entry are still planned although it is
  // not.
  if (entry.name == kManifestResource) return {};
  plan.push_back(entry);
  return {};
}

// Works without a catalog, so whether the names exist there is left to
// resolve_requested_resources.
std::expected<void, SyncErrorCode> check_requested_resources(std::span<const std::string> names) {
  if (names.empty() || names.size() > kMaxRequestedResources) {
    return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  ResourceNameSet seen;
  for (const std::string& name : names) {
    if (auto valid = storage::validate_resource_name(name); !valid) return valid;
    if (!seen.insert(name).second) return std::unexpected(SyncErrorCode::InvalidRequest);
  }
  return {};
}

std::expected<ForbiddenCascade, SyncErrorCode> build_forbidden_cascade(
    const ResourceCatalog& catalog, const ResourcePlan& plan) {
  // Built from the whole catalog rather than `plan`, since a cascade may reach resources this run
  // did not request.
  auto full_plan = resolve_requested_resources(catalog, std::nullopt);
  if (!full_plan) return std::unexpected(full_plan.error());
  std::reverse(full_plan->begin(), full_plan->end());

  ForbiddenCascade cascade;
  for (const WireResource& resource : plan) {
    auto group = closed_group(catalog, resource.name);
    if (!group) return std::unexpected(group.error());
    // The order comes from the reversed plan; the set itself would yield names alphabetically.
    std::vector<std::string> names = filter_plan_names_by_set(*full_plan, *group);
    // Applied after the closure, so even a dependent is dropped unless it is a candidate of the
    // refused resource.
    std::erase_if(names, [&](const std::string& name) { return !is_candidate(resource.name, name); });
    if (names.empty()) return std::unexpected(SyncErrorCode::InvalidResponse);
    cascade.insert_or_assign(resource.name, std::move(names));
  }
  return cascade;
}

std::vector<std::string> filter_plan_names_by_set(std::span<const WireResource> entries,
                                                  const ResourceNameSet& names) {
  std::vector<std::string> kept;
  for (const WireResource& entry : entries) {
    if (names.contains(entry.name)) kept.push_back(entry.name);
  }
  return kept;
}

}  // namespace qv::sync
