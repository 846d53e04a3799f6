#include "sync/run_planning.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "storage/validators.h"

namespace qv::sync {

namespace {

using namespace std::string_view_literals;

using NameList = std::span<const std::string_view>;

// Resources whose local data is shared, so a refusal of one widens to all.
constexpr std::array kBasketGroup{"baskets"sv, "basket-items"sv};
constexpr std::array kProductGroup{"products"sv, "product-variants"sv, "product-data"sv};
constexpr std::array kBlogTagGroup{"blogs"sv, "shop-blogs"sv, "blog-article-tags"sv};

// Resources that may close with a refused one, when they depend on it.
constexpr std::array kPageCandidates{"campaigns"sv, "menus"sv, "pages"sv};
constexpr std::array kBlogCandidates{"blog-article-tags"sv, "blogs"sv};
constexpr std::array kShopBlogCandidates{"blog-article-tags"sv, "blogs"sv, "shop-blogs"sv};
constexpr std::array kBasketCandidates{"transportation-orders"sv, "bills"sv,
                                       "basket-item-returns"sv, "shop-connect-orders"sv,
                                       "basket-items"sv, "baskets"sv};
constexpr std::array kProductCandidates{
    "product-articles"sv,    "product-extra-pricings"sv, "product-includes"sv,
    "product-cross-sells"sv, "virtual-items"sv,          "subscription-prices"sv,
    "product-contents"sv,    "product-data"sv,           "product-variants"sv,
    "products"sv};
constexpr std::array kLotteryCandidates{"lottery-orders"sv, "lotteries"sv};
constexpr std::array kTaxProfileCandidates{"vats"sv, "tax-profiles"sv};
constexpr std::array kShopConnectCandidates{"shop-connect-orders"sv, "shop-connects"sv};
constexpr std::array kDiscountCodeCandidates{"campaigns"sv, "discount-codes"sv};
constexpr std::array kMcpConnectionCandidates{"mcp-request-daily-stats"sv, "mcp-connections"sv};
constexpr std::array kTransportationCandidates{"transportation-orders"sv, "transportations"sv};

bool is_one_of(std::string_view name, NameList names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The group of `name`; empty for a resource that forms a group alone.
NameList widening_group(std::string_view name) {
  if (is_one_of(name, kBasketGroup)) return kBasketGroup;
  if (is_one_of(name, kProductGroup)) return kProductGroup;
  if (name == "blog-article-tags") return kBlogTagGroup;
  return {};
}

// The candidates of `name`; empty for a resource that is its own only
// candidate.
NameList cascade_candidates(std::string_view name) {
  if (name == "pages") return kPageCandidates;
  if (name == "blogs") return kBlogCandidates;
  if (name == "shop-blogs" || name == "blog-article-tags") return kShopBlogCandidates;
  if (is_one_of(name, kBasketGroup)) return kBasketCandidates;
  if (is_one_of(name, kProductGroup)) return kProductCandidates;
  if (name == "lotteries") return kLotteryCandidates;
  if (name == "tax-profiles") return kTaxProfileCandidates;
  if (name == "shop-connects") return kShopConnectCandidates;
  if (name == "discount-codes") return kDiscountCodeCandidates;
  if (name == "mcp-connections") return kMcpConnectionCandidates;
  if (name == "transportations") return kTransportationCandidates;
  return {};
}

bool is_candidate(std::string_view resource, std::string_view name) {
  const NameList candidates = cascade_candidates(resource);
  return candidates.empty() ? name == resource : is_one_of(name, candidates);
}

// The resource's group, every member a name of the catalog, grown to the
// entries that depend on a member, directly or through others.
std::expected<ResourceNameSet, SyncErrorCode> closed_group(const ResourceCatalog& catalog,
                                                           std::string_view resource) {
  NameList group = widening_group(resource);
  const std::array alone{resource};
  if (group.empty()) group = alone;
  ResourceNameSet members;
  for (const std::string_view member : group) {
    if (!storage::is_valid_resource_name(member) || !catalog.index.contains(member)) {
      return std::unexpected(SyncErrorCode::InvalidRequest);
    }
    members.emplace(member);
  }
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
    if (auto visit = visit_resource_dependencies(catalog, *found, visited, plan); !visit) {
      return visit;
    }
  }
  if (entry.name == kManifestResource) return {};
  plan.push_back(entry);
  return {};
}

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
  auto full_plan = resolve_requested_resources(catalog, std::nullopt);
  if (!full_plan) return std::unexpected(full_plan.error());
  std::reverse(full_plan->begin(), full_plan->end());

  ForbiddenCascade cascade;
  for (const WireResource& resource : plan) {
    auto group = closed_group(catalog, resource.name);
    if (!group) return std::unexpected(group.error());
    std::vector<std::string> names = filter_plan_names_by_set(*full_plan, *group);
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
