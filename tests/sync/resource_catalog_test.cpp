// The resource manifest check: what a valid manifest gives, and each rule
// that refuses a whole manifest (member kinds, bounds, modes, names,
// dependencies and cycles).

#include "sync/resource_catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json_reading.h"
#include "core/json.h"

namespace qv::sync {
namespace {

// An empty list gives an empty array, which is how an entry states that it has no dependencies: a
// missing or null member is refused.
json::Value text_array(const std::vector<std::string>& names) {
  json::Array array;
  for (const std::string& name : names) array.emplace_back(name);
  return json::Value(std::move(array));
}

// Takes the number as text, because the rules depend on its spelling: 30, 30.0 and 3e1 have one
// value, yet just the first is accepted as a retention.
json::Value number(std::string_view text) { return json::Value::number(text).value(); }

// A valid entry with every required member.
json::Object entry(std::string_view name, const std::vector<std::string>& dependencies = {}) {
  // The response key repeats the name because a differing one is refused. retention_days,
  // sync_mode and pagination stay unset, which means no retention and the offset incremental mode.
  json::Object o;
  o.set("name", json::Value(name));
  o.set("response_key", json::Value(name));
  o.set("scope", "catalog.read");
  o.set("permission_region", "catalog");
  o.set("dependencies", text_array(dependencies));
  o.set("supports_deleted", true);
  o.set("description", "Things of the shop.");
  return o;
}

// A manifest of `entries` with the matching total.
json::Value manifest(std::vector<json::Object> entries) {
  json::Array list;
  for (json::Object& e : entries) list.emplace_back(std::move(e));
  json::Object root;
  // The total must be read before the list is moved into the root on the next line; afterwards the
  // list no longer has a size to rely on.
  root.set("total", json::Value(static_cast<std::uint64_t>(list.size())));
  root.set("resources", json::Value(std::move(list)));
  return json::Value(std::move(root));
}

// "resources", "shop" and `extra`.
json::Value manifest_with(json::Object extra) {
  // The extra entry sits at index 2 and the total is 3; the shape rules below count on both.
  return manifest({entry("resources"), entry("shop"), std::move(extra)});
}

using test::parsed;

// Asks for InvalidResponse in particular, so a manifest that fails with some other code does not
// pass as refused.
bool refused(const std::expected<ResourceCatalog, SyncErrorCode>& catalog) {
  return !catalog && catalog.error() == SyncErrorCode::InvalidResponse;
}

TEST(ResourceCatalog, KeepsEntriesInServerOrderWithIndexAndDocument) {
  // Both dependencies are listed after this entry, which shows that a name may be used before its
  // own entry appears.
  json::Object products = entry("products", {"shop", "categories"});
  products.set("retention_days", number("90"));
  products.set("pagination", "keyset-v1");
  products.set("supports_deleted", false);
  // An unknown member does not refuse the entry, and it has to survive in the kept document.
  products.set("unknown_member", json::Value(json::Array{1, 2}));
  json::Object categories = entry("categories");
  categories.set("sync_mode", "incremental");
  // Null counts as absent here, so the retention reads back as nullopt.
  categories.set("retention_days", nullptr);
  categories.set("description", "");
  json::Value document =
      manifest({std::move(products), entry("resources"), entry("shop"), std::move(categories)});
  document.as_object().set("generated_by", "platform");
  // Copied before parsing, after the last change to the document, so the comparison covers the
  // unknown members of the root and of the entry as well.
  const json::Value original = document;

  const auto catalog = parse_wire_manifest(document);
  ASSERT_TRUE(catalog);
  ASSERT_EQ(catalog->resources.size(), 4u);
  EXPECT_EQ(catalog->document, original);

  const WireResource& first = catalog->resources[0];
  EXPECT_EQ(first.name, "products");
  EXPECT_EQ(first.response_key, "products");
  EXPECT_EQ(first.scope, "catalog.read");
  EXPECT_EQ(first.permission_region, "catalog");
  EXPECT_EQ(first.dependencies, (std::vector<std::string>{"shop", "categories"}));
  EXPECT_FALSE(first.supports_deleted);
  EXPECT_EQ(first.retention_days, 90u);
  EXPECT_EQ(first.description, "Things of the shop.");
  // The mode comes from two members: keyset-v1 chooses the cursor, and the absent sync_mode falls
  // back to incremental.
  EXPECT_EQ(first.mode, ResourceMode::KeysetIncremental);

  const WireResource& last = catalog->resources[3];
  EXPECT_EQ(last.name, "categories");
  EXPECT_EQ(last.retention_days, std::nullopt);
  EXPECT_EQ(last.description, "");
  // Here it is the other way round: sync_mode is written out and pagination is absent, which gives
  // offset paging.
  EXPECT_EQ(last.mode, ResourceMode::OffsetIncremental);

  EXPECT_EQ(catalog->index.size(), 4u);
  // Positions follow the server's order, counted from zero: products, resources, shop, categories
  // put shop at 2.
  EXPECT_EQ(catalog->position("shop"), 2u);
  // The result points into the catalog's own vector, so it must not be used after the catalog is
  // gone or its resources have changed.
  EXPECT_EQ(catalog->find("categories"), &catalog->resources[3]);
  // Lookup is exact: neither a capital letter nor a trailing space is forgiven.
  EXPECT_EQ(catalog->find("Categories"), nullptr);
  EXPECT_EQ(catalog->find("categories "), nullptr);
  EXPECT_EQ(catalog->position("orders"), std::nullopt);
}

TEST(ResourceCatalog, ModeQuestions) {
  // The mode answers two independent questions, so its four values are the four combinations of
  // cursor or offset with snapshot or incremental.
  struct Case {
    ResourceMode mode;
    bool keyset;
    bool snapshot;
  };
  for (const Case& c : {Case{ResourceMode::OffsetIncremental, false, false},
                        Case{ResourceMode::KeysetIncremental, true, false},
                        Case{ResourceMode::OffsetSnapshot, false, true},
                        Case{ResourceMode::KeysetSnapshot, true, true}}) {
    EXPECT_EQ(uses_keyset_cursor(c.mode), c.keyset) << static_cast<int>(c.mode);
    EXPECT_EQ(is_full_snapshot(c.mode), c.snapshot) << static_cast<int>(c.mode);
  }
}

// One member of the extra entry "products" changed (or removed, with
// nullopt): accepted with the given mode and retention, or refused.
struct MemberCase {
  // Printed with a failure, since the loop runs dozens of cases through the same few checks.
  std::string label;
  std::string member;
  std::optional<json::Value> value;  // none: the member is removed
  bool accepted;
  // Mode and retention are compared for accepted cases alone. Their defaults are what an unchanged
  // entry gives, so a case names them just when its member alters them.
  ResourceMode mode = ResourceMode::OffsetIncremental;
  std::optional<std::uint32_t> retention_days = std::nullopt;
};

TEST(ResourceCatalog, EntryMemberRules) {
  const std::string tab_text = "a\tb";
  // The literal is split because a hex escape takes as many hex digits as follow, and the letter b
  // is one. The two bytes are the UTF-8 form of the control character.
  const std::string c1_text = "a\xC2\x85" "b";  // U+0085
  // Each limit is tried on both sides: retention 1 to 36500, description up to 8192, scope up to
  // 256, region up to 128. 4294967326 is 2^32 + 30, so a check made after cutting it to 32 bits
  // would see an acceptable 30. The long texts use one-byte characters and so do not show whether
  // bytes or characters are counted. A description may be empty, a scope or region may not.
  const std::vector<MemberCase> cases = {
      // retention_days
      {"retention 1", "retention_days", number("1"), true, ResourceMode::OffsetIncremental, 1u},
      {"retention 36500", "retention_days", number("36500"), true,
       ResourceMode::OffsetIncremental, 36500u},
      {"retention null", "retention_days", json::Value(nullptr), true},
      {"retention 0", "retention_days", number("0"), false},
      {"retention 36501", "retention_days", number("36501"), false},
      {"retention fraction", "retention_days", number("30.5"), false},
      {"retention 30.0", "retention_days", number("30.0"), false},
      {"retention exponent", "retention_days", number("3e1"), false},
      {"retention negative", "retention_days", number("-30"), false},
      {"retention beyond 32 bits", "retention_days", number("4294967326"), false},
      {"retention as string", "retention_days", json::Value("30"), false},
      // sync_mode and pagination
      {"incremental", "sync_mode", json::Value("incremental"), true},
      {"sync_mode null", "sync_mode", json::Value(nullptr), true},
      {"keyset", "pagination", json::Value("keyset-v1"), true, ResourceMode::KeysetIncremental},
      {"pagination null", "pagination", json::Value(nullptr), true},
      {"full snapshot by offset, not shop", "sync_mode", json::Value("full-snapshot"), false},
      {"sync_mode capitalised", "sync_mode", json::Value("Incremental"), false},
      {"sync_mode shortened", "sync_mode", json::Value("full"), false},
      {"sync_mode number", "sync_mode", number("1"), false},
      {"pagination other version", "pagination", json::Value("keyset-v2"), false},
      {"pagination capitalised", "pagination", json::Value("Keyset-v1"), false},
      {"pagination offset", "pagination", json::Value("offset"), false},
      {"pagination boolean", "pagination", json::Value(true), false},
      // texts
      {"empty description", "description", json::Value(""), true},
      {"description 8192", "description", json::Value(std::string(8192, 'd')), true},
      {"description 8193", "description", json::Value(std::string(8193, 'd')), false},
      {"description tab", "description", json::Value(tab_text), false},
      {"description line feed", "description", json::Value("a\nb"), false},
      {"description C1 control", "description", json::Value(c1_text), false},
      {"description missing", "description", std::nullopt, false},
      {"description null", "description", json::Value(nullptr), false},
      {"scope 256", "scope", json::Value(std::string(256, 's')), true},
      {"scope 257", "scope", json::Value(std::string(257, 's')), false},
      {"scope empty", "scope", json::Value(""), false},
      {"scope tab", "scope", json::Value(tab_text), false},
      {"scope missing", "scope", std::nullopt, false},
      {"region 128", "permission_region", json::Value(std::string(128, 'r')), true},
      {"region 129", "permission_region", json::Value(std::string(129, 'r')), false},
      {"region empty", "permission_region", json::Value(""), false},
      {"region carriage return", "permission_region", json::Value("a\rb"), false},
      // name and response key
      {"response key in other case", "response_key", json::Value("Products"), false},
      {"response key missing", "response_key", std::nullopt, false},
      {"name missing", "name", std::nullopt, false},
      // booleans and arrays
      {"supports_deleted missing", "supports_deleted", std::nullopt, false},
      {"supports_deleted as string", "supports_deleted", json::Value("true"), false},
      {"supports_deleted as number", "supports_deleted", number("1"), false},
      {"dependencies missing", "dependencies", std::nullopt, false},
      {"dependencies null", "dependencies", json::Value(nullptr), false},
      {"dependencies as string", "dependencies", json::Value("shop"), false},
      {"dependency not a string", "dependencies", json::Value(json::Array{1}), false},
      {"dependency invalid name", "dependencies", text_array({"Shop"}), false},
  };
  for (const MemberCase& c : cases) {
    // Starts from a valid entry each time, so the one changed member is the sole reason for a
    // refusal.
    json::Object products = entry("products");
    if (c.value) {
      products.set(c.member, *c.value);
    } else {
      // Removing a member is a separate case from setting it to null: a description fails both
      // ways, a retention passes both ways.
      products.erase(c.member);
    }
    const auto catalog = parse_wire_manifest(manifest_with(std::move(products)));
    if (!c.accepted) {
      EXPECT_TRUE(refused(catalog)) << c.label;
      // A refused catalog holds an error and no entries, so the lookups below must not be reached.
      continue;
    }
    // A failed assertion here leaves the whole test, and the remaining cases do not run.
    ASSERT_TRUE(catalog) << c.label;
    const WireResource* products_entry = catalog->find("products");
    ASSERT_NE(products_entry, nullptr) << c.label;
    EXPECT_EQ(products_entry->mode, c.mode) << c.label;
    EXPECT_EQ(products_entry->retention_days, c.retention_days) << c.label;
  }
}

TEST(ResourceCatalog, OnlyShopMayBeAnOffsetSnapshot) {
  json::Object shop = entry("shop");
  // Without pagination this asks for a full snapshot by offset, which the member rules above
  // refuse for products.
  shop.set("sync_mode", "full-snapshot");
  json::Object settings = entry("settings");
  settings.set("sync_mode", "full-snapshot");
  // The cursor is what lets an entry other than shop be a full snapshot.
  settings.set("pagination", "keyset-v1");
  const auto catalog =
      parse_wire_manifest(manifest({entry("resources"), std::move(shop), std::move(settings)}));
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->find("shop")->mode, ResourceMode::OffsetSnapshot);
  EXPECT_EQ(catalog->find("settings")->mode, ResourceMode::KeysetSnapshot);
}

TEST(ResourceCatalog, ManifestShapeRules) {
  struct Case {
    std::string label;
    // A function and not a value, so a manifest is built when its case runs. The lambdas refer to
    // the helpers above, which live as long as the table.
    std::function<json::Value()> make;
    bool accepted;
  };
  const auto with_total = [](std::string_view total) {
    // Three entries, so 3 would be the right total and 2 and 4 miss it by one.
    json::Value m = manifest_with(entry("products"));
    m.as_object().set("total", number(total));
    return m;
  };
  const auto with_entries = [](std::size_t count) {
    std::vector<json::Object> entries{entry("resources"), entry("shop")};
    // Counting starts at 2 because resources and shop are already in the list: with 128 the added
    // names run from r2 to r127.
    for (std::size_t i = 2; i < count; ++i) entries.push_back(entry("r" + std::to_string(i)));
    return manifest(std::move(entries));
  };
  // The limit is 128 entries. 3.0 and 3e0 equal the right total but are not plain integers, and
  // 18446744073709551619 is 2^64 + 3, which would wrap to a matching 3 in 64 bits.
  const std::vector<Case> cases = {
      {"128 entries", [&] { return with_entries(128); }, true},
      {"129 entries", [&] { return with_entries(129); }, false},
      {"no entries", [] { return manifest({}); }, false},
      {"total one more", [&] { return with_total("4"); }, false},
      {"total one less", [&] { return with_total("2"); }, false},
      {"total with fraction", [&] { return with_total("3.0"); }, false},
      {"total with exponent", [&] { return with_total("3e0"); }, false},
      {"total negative zero", [&] { return with_total("-0"); }, false},
      {"total beyond 64 bits", [&] { return with_total("18446744073709551619"); }, false},
      {"total as string",
       [] {
         json::Value m = manifest_with(entry("products"));
         // The digit is the right one, so it is the string kind that gets refused.
         m.as_object().set("total", "3");
         return m;
       },
       false},
      {"total missing",
       [] {
         json::Value m = manifest_with(entry("products"));
         m.as_object().erase("total");
         return m;
       },
       false},
      {"resources not an array",
       [] { return parsed(R"({"total":1,"resources":{"name":"shop"}})"); }, false},
      {"entry not an object",
       [] {
         json::Value m = manifest_with(entry("products"));
         // Replaced in place, so the array still has three elements and the total still fits; what
         // is wrong is the kind of the last entry.
         m.as_object().find("resources")->as_array()[2] = json::Value("products");
         return m;
       },
       false},
      {"root an array", [] { return parsed("[]"); }, false},
      {"no resources entry", [] { return manifest({entry("shop"), entry("products")}); }, false},
      {"no shop entry", [] { return manifest({entry("resources"), entry("products")}); }, false},
      {"invalid name", [] { return manifest_with(entry("Products")); }, false},
      {"two entries of one name",
       [] { return manifest({entry("resources"), entry("shop"), entry("shop")}); }, false},
  };
  for (const Case& c : cases) {
    const auto catalog = parse_wire_manifest(c.make());
    if (c.accepted) {
      EXPECT_TRUE(catalog) << c.label;
    } else {
      EXPECT_TRUE(refused(catalog)) << c.label;
    }
  }
}

TEST(ResourceCatalog, DependencyRules) {
  struct Case {
    std::string label;
    // Added after resources and shop, which have no dependencies of their own, so a loop can come
    // from these entries alone.
    std::vector<json::Object> extra;
    bool accepted;
  };
  // In the diamond shop is reached twice, through b and through c, and that is no loop. In the
  // last case the walk goes a, b, c, d and back to b: a is not part of the loop, so looking just
  // for a return to the start would miss it.
  const std::vector<Case> cases = {
      {"chain ending in shop",
       {entry("orders", {"customers"}), entry("customers", {"shop"})}, true},
      {"diamond", {entry("a", {"b", "c"}), entry("b", {"shop"}), entry("c", {"shop"})}, true},
      {"dependency on the manifest", {entry("a", {"resources"})}, true},
      {"same dependency twice", {entry("a", {"shop", "shop"})}, false},
      {"unlisted dependency", {entry("a", {"customers"})}, false},
      {"self dependency", {entry("a", {"a"})}, false},
      {"two-entry loop", {entry("a", {"b"}), entry("b", {"a"})}, false},
      {"loop behind a chain",
       {entry("a", {"b"}), entry("b", {"c"}), entry("c", {"d"}), entry("d", {"b"})}, false},
  };
  for (const Case& c : cases) {
    std::vector<json::Object> entries{entry("resources"), entry("shop")};
    // Copied, because the table is const and manifest moves the entries it is given.
    for (const json::Object& e : c.extra) entries.push_back(e);
    const auto catalog = parse_wire_manifest(manifest(std::move(entries)));
    if (c.accepted) {
      EXPECT_TRUE(catalog) << c.label;
    } else {
      EXPECT_TRUE(refused(catalog)) << c.label;
    }
  }
}

TEST(ResourceCatalog, RepeatedMemberKeepsItsLastValue) {
  // The second entry first says "other" and "yes", then "shop" and true. The later value replaces
  // the earlier one before the rules apply, so the wrong kind of the first supports_deleted does
  // no harm.
  const auto catalog = parse_wire_manifest(parsed(R"({
    "total": 2,
    "resources": [
      {"name": "resources", "response_key": "resources", "scope": "s", "permission_region": "p",
       "dependencies": [], "supports_deleted": false, "description": ""},
      {"name": "other", "name": "shop", "response_key": "shop", "scope": "s",
       "permission_region": "p", "dependencies": [], "supports_deleted": "yes",
       "supports_deleted": true, "description": "", "extra": {"nested": [1, 2]}}
    ],
    "total": 2
  })"));
  ASSERT_TRUE(catalog);
  ASSERT_NE(catalog->find("shop"), nullptr);
  EXPECT_TRUE(catalog->find("shop")->supports_deleted);
  // The replaced name leaves no trace in the lookup.
  EXPECT_EQ(catalog->find("other"), nullptr);
}

}  // namespace
}  // namespace qv::sync
