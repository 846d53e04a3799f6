// The registry of kept opened records: a set is found only by its own owner
// and generation, a set over the cap is never kept, and an account's
// release drops its sets and refuses one built from what was read before.

#include "records/kept_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qv::sync {
namespace {

// Reports whatever size it is given without holding that much memory, so the cap can be tested
// with exact numbers.
class Sized final : public KeptSet {
 public:
  explicit Sized(std::size_t bytes) : bytes_(bytes) {}
  std::size_t kept_bytes() const noexcept override { return bytes_; }

 private:
  std::size_t bytes_;
};

std::shared_ptr<const KeptSet> sized(std::size_t bytes) { return std::make_shared<Sized>(bytes); }

// The registry and its cap are reached through free functions and outlive a single test. Teardown
// drops only accounts k-1 and k-2, so a test using another account would leave its sets to the
// next one.
class KeptRecordsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    set_kept_set_cap_for_testing(0);
    for (const char* account : {"k-1", "k-2"}) drop_kept_account(account);
  }
};

TEST_F(KeptRecordsTest, ASetIsFoundOnlyByItsOwnerAndGeneration) {
  const KeptOwner owner{"k-1", "77", "inbox/contacts"};
  const auto set = sized(100);
  ASSERT_TRUE(keep_set(owner, "g1", "key-a", set, kept_epoch()));

  const auto found = find_kept_set(owner, "g1");
  ASSERT_TRUE(found);
  // Compares pointers: the lookup hands out the very set that was kept, not an equal copy.
  EXPECT_EQ(found->set, set);
  EXPECT_EQ(found->key_identity, "key-a");
  // Each of these owners differs from the kept one in exactly one part: account, shop or cache.
  for (const KeptOwner& other : {KeptOwner{"k-2", "77", "inbox/contacts"}, KeptOwner{"k-1", "78", "inbox/contacts"},
                                 KeptOwner{"k-1", "77", "inbox/comments"}}) {
    EXPECT_FALSE(find_kept_set(other, "g1")) << other.account_id << " " << other.shop_id << " " << other.cache;
  }
  // Another generation finds nothing and drops what was kept.
  EXPECT_FALSE(find_kept_set(owner, "g2"));
  EXPECT_FALSE(find_kept_set(owner, "g1"));
  EXPECT_EQ(kept_sets_of("k-1"), 0U);
}

// The cap is inclusive: 1000 bytes are kept under a cap of 1000, 1001 are not. An empty key
// identity is refused however small the set.
TEST_F(KeptRecordsTest, ASetOverTheCapOrWithoutAKeyIsNotKept) {
  const KeptOwner owner{"k-1", "77", "stream"};
  set_kept_set_cap_for_testing(1000);
  EXPECT_FALSE(keep_set(owner, "g", "key", sized(1001), kept_epoch()));
  EXPECT_FALSE(keep_set(owner, "g", "", sized(10), kept_epoch()));
  EXPECT_FALSE(find_kept_set(owner, "g"));
  EXPECT_TRUE(keep_set(owner, "g", "key", sized(1000), kept_epoch()));
  EXPECT_TRUE(find_kept_set(owner, "g"));
}

TEST_F(KeptRecordsTest, AReleasedAccountLosesItsSetsAndRefusesOnesReadBefore) {
  const KeptOwner mine{"k-1", "77", "stream"};
  const KeptOwner other{"k-2", "77", "stream"};
  // Taken before the release and reused after it. The release makes this epoch too old for k-1
  // only; k-2 can still keep a set with it, and k-1 can again with a fresh one.
  const std::uint64_t before = kept_epoch();
  ASSERT_TRUE(keep_set(mine, "g", "key", sized(10), before));
  ASSERT_TRUE(keep_set(other, "g", "key", sized(10), before));
  const auto held = find_kept_set(mine, "g");  // a read still using it
  ASSERT_TRUE(held);

  drop_kept_account("k-1");
  EXPECT_EQ(kept_sets_of("k-1"), 0U);
  EXPECT_EQ(kept_sets_of("k-2"), 1U);
  EXPECT_EQ(held->set->kept_bytes(), 10U) << "a read holding the set keeps it until it is done";
  EXPECT_FALSE(keep_set(mine, "g", "key", sized(10), before)) << "built from what was read before the release";
  EXPECT_TRUE(keep_set(other, "g", "key", sized(10), before));
  EXPECT_TRUE(keep_set(mine, "g", "key", sized(10), kept_epoch()));
}

TEST_F(KeptRecordsTest, TheArenaKeepsCopiesThatStayPut) {
  KeptArena arena;
  // 3 MiB, kept between two short strings. The views are compared only after the last of the three
  // is stored, so storage that moved as the arena grew would leave the earlier ones dangling.
  const std::string big(3 << 20, 'x');
  const std::string_view small = arena.keep("small");
  const std::string_view large = arena.keep(big);
  const std::string_view after = arena.keep("after");
  EXPECT_EQ(small, "small");
  EXPECT_EQ(large, big);
  EXPECT_EQ(after, "after");
  EXPECT_TRUE(arena.keep("").empty());
  EXPECT_GE(arena.bytes(), big.size());
}

}  // namespace
}  // namespace qv::sync
