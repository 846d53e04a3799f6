/*
 * Builds perfect hash layouts and checks them with the hash_key and slot_of functions of the asset
 * table, so that the builder and the lookup cannot drift apart.
 */
#include "perfect_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/assets/asset_table.h"

namespace qv::tools {
namespace {

using app::asset_table::hash_key;
using app::asset_table::slot_of;

// Applies the lookup's own formula to the layout.
std::uint32_t lookup_slot(const PerfectHash& phf, const std::string& key, std::size_t n) {
  // The hash picks a bucket, and that bucket's displacement then moves the key to its slot below
  // n.
  const auto h = hash_key(key, phf.seed);
  return slot_of(h, phf.displacements[h.bucket % phf.displacements.size()], static_cast<std::uint32_t>(n));
}

TEST(PerfectHashTest, EveryKeyGetsASlotOfItsOwnThatTheLookupFinds) {
  for (std::size_t n : {1u, 2u, 7u, 342u, 5000u}) {
    SCOPED_TRACE(n);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < n; ++i) {
      // The numbers never repeat, as 100003 is prime and larger than every n. For i = 13, 102947 %
      // 100003 gives "/assets/chunk-2944.js".
      keys.push_back("/assets/chunk-" + std::to_string(i * 7919 % 100003) + (i % 3 ? ".js" : ".css"));
    }
    const auto phf = build_perfect_hash(keys);
    ASSERT_TRUE(phf);
    ASSERT_EQ(phf->slot_of_key.size(), n);
    std::set<std::uint32_t> slots;
    for (std::size_t i = 0; i < n; ++i) {
      ASSERT_LT(phf->slot_of_key[i], n);
      ASSERT_EQ(lookup_slot(*phf, keys[i], n), phf->slot_of_key[i]) << keys[i];
      slots.insert(phf->slot_of_key[i]);
    }
    // With every slot below n, n different slots also mean that none stays empty.
    EXPECT_EQ(slots.size(), n) << "two keys share a slot";
    // The same keys give the same layout, so builds are reproducible.
    const auto again = build_perfect_hash(keys);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->seed, phf->seed);
    EXPECT_EQ(again->slot_of_key, phf->slot_of_key);
  }
}

TEST(PerfectHashTest, RepeatedKeysHaveNoLayoutAndNoKeysAnEmptyOne) {
  const std::vector<std::string> repeated = {"/a.js", "/b.js", "/a.js"};
  // Equal keys hash alike under every seed, so no layout can separate them.
  EXPECT_FALSE(build_perfect_hash(repeated));
  const auto empty = build_perfect_hash({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->slot_of_key.empty());
}

}  // namespace
}  // namespace qv::tools
