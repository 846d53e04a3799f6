#pragma once
// Run planning: what a run syncs, in which order, and what closes with a
// resource that the platform refuses.
//
// - The plan: catalog entries, each at most once, every entry after the
//   entries it depends on. A requested list brings in the requested
//   resources and everything they depend on, nothing more; without a list
//   every entry but the manifest's own "resources" is planned, in catalog
//   order moved only as far as dependencies require.
// - The ForbiddenCascade: for each planned resource, the resources whose run
//   phase is closed, and whose local data is purged, together with it when
//   the platform answers Forbidden for it. Dependents come before the
//   resources they depend on; the resource itself is always in its list.
//   Some resources share their data with others (a fixed table of groups),
//   and only a fixed list of candidates per resource is ever cascaded.
//
// Nothing here touches storage; a failure leaves no state.
// Pure functions; callable from any thread.

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "contract/sync_error.h"
#include "sync/resource_catalog.h"

namespace qv::sync {

inline constexpr std::size_t kMaxRequestedResources = 128;

// Planned catalog entries in run order.
using ResourcePlan = std::vector<WireResource>;

// Planned resource name -> the names closed with it, dependents first.
using ForbiddenCascade = std::map<std::string, std::vector<std::string>, std::less<>>;

using ResourceNameSet = std::set<std::string, std::less<>>;

// The plan for `requested` (none: every resource). InvalidRequest for an
// empty list or a name that is "resources", not a valid resource name,
// repeated, or not in the catalog; InvalidResponse for a dependency the
// catalog lacks (not reachable with a catalog parse_wire_manifest accepted).
std::expected<ResourcePlan, SyncErrorCode> resolve_requested_resources(
    const ResourceCatalog& catalog, std::optional<std::span<const std::string>> requested);

// Appends the entry at `position` to `plan` after its dependencies, depth
// first, unless its visited flag (one per catalog entry) is already set.
// "resources" is visited but never appended. InvalidResponse for a
// dependency the catalog lacks; Internal for a position outside the catalog
// or a flag list not sized to it.
std::expected<void, SyncErrorCode> visit_resource_dependencies(const ResourceCatalog& catalog,
                                                               std::size_t position,
                                                               std::vector<bool>& visited,
                                                               ResourcePlan& plan);

// The run start's check of the plan's names: 1..128 names, each valid by
// storage::validate_resource_name, none twice; else InvalidRequest.
std::expected<void, SyncErrorCode> check_requested_resources(std::span<const std::string> names);

// The cascade of every planned resource. InvalidRequest when a member of a
// resource's sharing group is not a valid name in the catalog; the codes of
// resolve_requested_resources for the catalog's full plan.
std::expected<ForbiddenCascade, SyncErrorCode> build_forbidden_cascade(
    const ResourceCatalog& catalog, const ResourcePlan& plan);

// The names of `entries` that are in `names`, in the order of `entries`.
std::vector<std::string> filter_plan_names_by_set(std::span<const WireResource> entries,
                                                  const ResourceNameSet& names);

}  // namespace qv::sync
