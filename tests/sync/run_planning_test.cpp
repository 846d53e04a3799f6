// Run planning over validated manifests: which resources a request plans
// and in which order, which requests are refused, the start's check of the
// planned names, and what closes with a refused resource.

#include "sync/run_planning.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "sync/resource_catalog.h"

namespace qv::sync {
namespace {

using Names = std::vector<std::string>;

// One row of a test catalog: a resource name and the names it depends on. A dependency may be
// listed before its own row appears, and the tests use this to tell catalog order from plan order.
struct EntrySketch {
  std::string name;
  Names dependencies;
};

// A catalog accepted by the manifest check, entries in the given order.
ResourceCatalog catalog_of(const std::vector<EntrySketch>& sketches) {
  // The sketches become a manifest document that goes through parse_wire_manifest, so a test
  // catalog obeys the same checks as a received one. Fields that planning tests do not vary get
  // one fixed value for every entry.
  json::Array list;
  for (const EntrySketch& sketch : sketches) {
    json::Array dependencies;
    for (const std::string& d : sketch.dependencies) dependencies.emplace_back(d);
    json::Object o;
    o.set("name", json::Value(sketch.name));
    o.set("response_key", json::Value(sketch.name));
    o.set("scope", "read");
    o.set("permission_region", "region");
    o.set("dependencies", json::Value(std::move(dependencies)));
    o.set("supports_deleted", false);
    o.set("description", "");
    list.emplace_back(std::move(o));
  }
  json::Object root;
  // The count is read before the next statement moves the list away; swapping the two would take
  // the size of a moved-from array.
  root.set("total", json::Value(static_cast<std::uint64_t>(list.size())));
  root.set("resources", json::Value(std::move(list)));
  auto catalog = parse_wire_manifest(json::Value(std::move(root)));
  EXPECT_TRUE(catalog) << "manifest refused";
  // The expectation above records a failure without leaving the function, because a fatal
  // assertion cannot be used where a value is returned. A refused manifest therefore yields an
  // empty catalog.
  return catalog ? std::move(*catalog) : ResourceCatalog{};
}

Names names_of(const ResourcePlan& plan) {
  Names names;
  for (const WireResource& entry : plan) names.push_back(entry.name);
  return names;
}

// The plan's names, or the code as text.
Names plan_names(const ResourceCatalog& catalog, const std::optional<Names>& requested) {
  // An absent request and an empty one stay distinct here: no list plans the whole catalog, while
  // an empty list is refused. The span only views the strings in `requested`, which outlives the
  // call.
  std::optional<std::span<const std::string>> list;
  if (requested) list = std::span<const std::string>(*requested);
  const auto plan = resolve_requested_resources(catalog, list);
  // A refusal becomes a list with the code as its only element, so one comparison serves both
  // outcomes in the case tables.
  if (!plan) return {std::string(sync_error_code_name(plan.error()))};
  return names_of(*plan);
}

const std::string kInvalidRequest = "sync_invalid_request";

TEST(RunPlanning, ResolvesRequestsDependenciesFirst) {
  const ResourceCatalog catalog = catalog_of({
      {"resources", {}},
      {"product-variants", {"products"}},
      {"orders", {"customers", "products"}},
      {"products", {"shop"}},
      {"customers", {}},
      {"shop", {}},
      {"reviews", {"products"}},
  });
  struct Case {
    std::string label;
    std::optional<Names> requested;
    Names expected;
  };
  // The full plan shows the walk. The catalog's first row after the manifest is product-variants,
  // which needs products, which needs shop, giving shop, products, product-variants. Next, orders
  // adds customers and then itself, since products is already planned, and reviews comes last.
  // Requests are walked the same way in the order asked, so "orders" first still puts customers
  // and shop ahead of it.
  const std::vector<Case> cases = {
      {"dependency brought in", Names{"product-variants"},
       {"shop", "products", "product-variants"}},
      {"shared dependency once, before the first", Names{"reviews", "product-variants"},
       {"shop", "products", "reviews", "product-variants"}},
      {"dependency requested after its dependent", Names{"orders", "customers", "shop"},
       {"customers", "shop", "products", "orders"}},
      {"nothing beyond the request", Names{"customers"}, {"customers"}},
      {"every resource but the manifest", std::nullopt,
       {"shop", "products", "product-variants", "customers", "orders", "reviews"}},
      {"empty list", Names{}, {kInvalidRequest}},
      {"repeated name", Names{"products", "products"}, {kInvalidRequest}},
      {"the manifest itself", Names{"resources"}, {kInvalidRequest}},
      {"capital letter", Names{"Products"}, {kInvalidRequest}},
      {"name with space", Names{"products "}, {kInvalidRequest}},
      {"unknown name", Names{"shop", "lotteries"}, {kInvalidRequest}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_names(catalog, c.requested), c.expected) << c.label;
  }
}

TEST(RunPlanning, PlansEntriesWithTheirModes) {
  const ResourceCatalog catalog = catalog_of({{"resources", {}}, {"shop", {}}});
  const auto plan = resolve_requested_resources(catalog, std::nullopt);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 1u);
  // Compares the whole catalog entry, not just its name, so a plan that dropped or altered a field
  // would fail.
  EXPECT_EQ(plan->front(), *catalog.find("shop"));
}

TEST(RunPlanning, ManifestAsDependencyIsNeverPlanned) {
  // The manifest entry is reached both as a dependency and as a row of its own, and stands after
  // its first dependent; neither way may put it in the plan.
  const ResourceCatalog catalog =
      catalog_of({{"shop", {"resources"}}, {"resources", {}}, {"menus", {"resources", "shop"}}});
  EXPECT_EQ(plan_names(catalog, std::nullopt), (Names{"shop", "menus"}));
  EXPECT_EQ(plan_names(catalog, Names{"menus"}), (Names{"shop", "menus"}));
}

TEST(RunPlanning, DependencyMissingFromCatalogIsAnInvalidResponse) {
  // Not reachable through the manifest check; a catalog built by hand.
  ResourceCatalog catalog;
  WireResource orders;
  orders.name = "orders";
  orders.dependencies = {"customers"};
  catalog.resources.push_back(orders);
  // The index maps a name to its position in `resources`, so it must agree with the row pushed
  // above. "customers" is in neither.
  catalog.index.emplace("orders", 0);
  EXPECT_EQ(plan_names(catalog, std::nullopt), (Names{"sync_invalid_server_response"}));

  // One visited flag per catalog entry, shared with the plan across calls.
  std::vector<bool> visited(1, false);
  ResourcePlan plan;
  EXPECT_EQ(visit_resource_dependencies(catalog, 0, visited, plan),
            std::unexpected(SyncErrorCode::InvalidResponse));
  // The catalog has one entry, so position 1 is just past its end. That is reported as an internal
  // error, unlike the missing dependency, which is blamed on the response.
  EXPECT_EQ(visit_resource_dependencies(catalog, 1, visited, plan),
            std::unexpected(SyncErrorCode::Internal));
}

TEST(RunPlanning, ChecksRequestedNames) {
  Names many;
  for (int i = 0; i < 128; ++i) many.push_back("r" + std::to_string(i));
  Names too_many = many;
  // The added name is new, so the list of 129 can be refused only for its length and not for a
  // repeat; 128 is the largest accepted size.
  too_many.push_back("extra");
  struct Case {
    std::string label;
    Names names;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"one", {"shop"}, true},
      {"128", many, true},
      {"none", {}, false},
      {"129", too_many, false},
      {"manifest", {"shop", "resources"}, false},
      {"invalid", {"shop", "Shop"}, false},
      {"double hyphen", {"a--b"}, false},
      {"repeated", {"shop", "orders", "shop"}, false},
  };
  for (const Case& c : cases) {
    // No catalog is passed, so names such as "r0" succeed on form, count and uniqueness alone.
    // Whether a name exists is decided later, when the plan is resolved.
    const auto checked = check_requested_resources(c.names);
    if (c.ok) {
      EXPECT_TRUE(checked) << c.label;
    } else {
      EXPECT_EQ(checked, std::unexpected(SyncErrorCode::InvalidRequest)) << c.label;
    }
  }
}

TEST(RunPlanning, FiltersNamesInListOrder) {
  const ResourceCatalog catalog =
      catalog_of({{"resources", {}}, {"shop", {}}, {"menus", {}}, {"pages", {}}});
  // The result follows the catalog, shop before pages, although the set is written the other way
  // round; a name without an entry is dropped silently.
  EXPECT_EQ(filter_plan_names_by_set(catalog.resources, {"pages", "shop", "absent"}),
            (Names{"shop", "pages"}));
  EXPECT_EQ(filter_plan_names_by_set(catalog.resources, {}), Names{});
}

// The cascade of `resource` when everything is planned.
Names cascade_of(const ResourceCatalog& catalog, const std::string& resource) {
  const auto plan = resolve_requested_resources(catalog, std::nullopt);
  if (!plan) return {"<no plan>"};
  const auto cascade = build_forbidden_cascade(catalog, *plan);
  if (!cascade) return {std::string(sync_error_code_name(cascade.error()))};
  const auto found = cascade->find(resource);
  return found == cascade->end() ? Names{"<absent>"} : found->second;
}

TEST(RunPlanning, BasketCascadeWidensToGroupAndDependentCandidates) {
  const ResourceCatalog catalog = catalog_of({
      {"resources", {}},
      {"shop", {}},
      {"baskets", {"shop"}},
      {"basket-items", {"baskets"}},
      {"bills", {"baskets"}},
      {"basket-item-returns", {"basket-items"}},
      {"transportation-orders", {"basket-item-returns"}},
      {"shop-connect-orders", {"shop"}},  // a candidate depending on neither
      {"reviews", {"basket-items"}},      // depends, but no candidate
      {"transportations", {}},
  });
  // Dependents come before what they depend on, the reverse of plan order: returns close before
  // items, and items before baskets. Asking for either group member gives the same list. The walk
  // goes towards dependents only, so shop stays out although baskets needs it.
  const Names expected = {"transportation-orders", "basket-item-returns", "bills", "basket-items",
                          "baskets"};
  EXPECT_EQ(cascade_of(catalog, "basket-items"), expected);
  EXPECT_EQ(cascade_of(catalog, "baskets"), expected);
  // Without a candidate row: the resource alone, whatever depends on it.
  EXPECT_EQ(cascade_of(catalog, "shop"), Names{"shop"});
  EXPECT_EQ(cascade_of(catalog, "transportations"), Names{"transportations"});
  EXPECT_EQ(cascade_of(catalog, "reviews"), Names{"reviews"});
}

TEST(RunPlanning, BlogCascadesFollowTheirTables) {
  const ResourceCatalog catalog = catalog_of({
      {"resources", {}},
      {"shop", {}},
      {"blogs", {"shop"}},
      {"shop-blogs", {"blogs"}},
      {"blog-article-tags", {"shop-blogs"}},
      {"pages", {}},
      {"menus", {"pages"}},
      {"campaigns", {}},
  });
  // These cascades are not symmetric. Refusing blogs leaves shop-blogs out even though it depends
  // on blogs directly, while the tags, which reach blogs only through shop-blogs, are included.
  // Refusing the tags closes all three.
  EXPECT_EQ(cascade_of(catalog, "blogs"), (Names{"blog-article-tags", "blogs"}));
  EXPECT_EQ(cascade_of(catalog, "shop-blogs"), (Names{"blog-article-tags", "shop-blogs"}));
  EXPECT_EQ(cascade_of(catalog, "blog-article-tags"),
            (Names{"blog-article-tags", "shop-blogs", "blogs"}));
  EXPECT_EQ(cascade_of(catalog, "pages"), (Names{"menus", "pages"}));
}

TEST(RunPlanning, CascadeOfPartialPlanReachesUnplannedDependents) {
  const ResourceCatalog catalog = catalog_of({
      {"resources", {}},
      {"shop", {}},
      {"products", {}},
      {"product-variants", {"products"}},
      {"product-data", {"products"}},
      {"product-contents", {"product-variants"}},
  });
  const Names requested = {"products"};
  const auto plan = resolve_requested_resources(catalog, std::span<const std::string>(requested));
  ASSERT_TRUE(plan);
  const auto cascade = build_forbidden_cascade(catalog, *plan);
  ASSERT_TRUE(cascade);
  // Only planned resources get a key, but the list under a key is drawn from the whole catalog.
  // product-contents appears although it was not requested and reaches products only through
  // product-variants.
  ASSERT_EQ(cascade->size(), 1u);
  EXPECT_EQ(cascade->at("products"),
            (Names{"product-contents", "product-data", "product-variants", "products"}));
}

TEST(RunPlanning, MissingGroupMemberRefusesPlanning) {
  const ResourceCatalog baskets = catalog_of({{"resources", {}}, {"shop", {}}, {"baskets", {}}});
  // The code rather than the "<no plan>" marker shows that planning itself succeeded and that
  // building the cascade refused.
  EXPECT_EQ(cascade_of(baskets, "baskets"), Names{kInvalidRequest});

  const ResourceCatalog products = catalog_of(
      {{"resources", {}}, {"shop", {}}, {"products", {}}, {"product-variants", {"products"}}});
  // Having product-variants is not enough: product-data and product-contents, present in the
  // partial plan test, are absent here.
  EXPECT_EQ(cascade_of(products, "products"), Names{kInvalidRequest});

  // "blogs" forms a group alone, so "shop-blogs" may be missing; the tags
  // need all three.
  const ResourceCatalog blogs = catalog_of(
      {{"resources", {}}, {"shop", {}}, {"blogs", {}}, {"blog-article-tags", {"blogs"}}});
  const Names only_blogs = {"blogs"};
  const auto blog_plan =
      resolve_requested_resources(blogs, std::span<const std::string>(only_blogs));
  ASSERT_TRUE(blog_plan);
  const auto blog_cascade = build_forbidden_cascade(blogs, *blog_plan);
  ASSERT_TRUE(blog_cascade);
  EXPECT_EQ(blog_cascade->at("blogs"), (Names{"blog-article-tags", "blogs"}));
  // Same catalog, but now everything is planned, so the tags get a cascade of their own and the
  // absent shop-blogs refuses the whole build. With blogs alone planned, the tags were merely a
  // dependent and needed no group.
  EXPECT_EQ(cascade_of(blogs, "blogs"), Names{kInvalidRequest});
}

}  // namespace
}  // namespace qv::sync
