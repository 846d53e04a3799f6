/*
 * Checks how an operation name and its text parameters are sorted into the inbox, staff and
 * review-source families. The target parsers answer in two layers: the outer one fails with
 * InvalidRequest for bad parameters, while the inner optional is empty when the operation has no
 * target in that family. Tables of cases state acceptance, and separate calls then compare whole
 * targets. Ids and revisions are handled as text, so the rules concern how a number is written as
 * well as how large it is.
 */
#include "api/cache_families.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::api {
namespace {

// 2^64 - 1, the highest shop id accepted; the same figure ending in 616 is refused below.
constexpr std::string_view kMaxU64 = "18446744073709551615";
// 2^63 - 1, the highest cache_revision accepted. One more is refused, although it would still fit
// a shop id.
constexpr std::string_view kMaxI64 = "9223372036854775807";

TEST(CacheFamilyPredicatesTest, CacheReadsAreExactNames) {
  EXPECT_TRUE(is_inbox_cache_read("customers.comment.list"));
  EXPECT_TRUE(is_inbox_cache_read("customers.comment.detail"));
  EXPECT_TRUE(is_inbox_cache_read("customers.contact.list"));
  EXPECT_FALSE(is_inbox_cache_read("customers.comment.reply"));
  // Names are matched whole, without trimming, so one trailing space is enough to miss.
  EXPECT_FALSE(is_inbox_cache_read("customers.comment.list "));
  EXPECT_TRUE(is_review_sources_cache_read("reviews.sources.list"));
  EXPECT_TRUE(is_review_sources_cache_read("reviews.sources.read"));
  EXPECT_FALSE(is_review_sources_cache_read("reviews.sources.check"));

  // The kind covers changes such as restore too, whereas the cache-read predicate answers false
  // for a change such as reply.
  EXPECT_EQ(inbox_operation_kind("customers.comment.restore"), InboxKind::Comments);
  EXPECT_EQ(inbox_operation_kind("customers.contact.close"), InboxKind::Contacts);
  // A known prefix is not enough: the last part must name a known operation too.
  EXPECT_EQ(inbox_operation_kind("customers.contact.open"), std::nullopt);
}

TEST(InboxTargetTest, ParamShapes) {
  struct Case {
    std::string operation;
    sync::TextMap params;
    bool accepted;
  };
  // The keys must be exactly those the operation takes: list has shop_id alone, reply adds
  // comment_id and close adds contact_id. An id is plain decimal above zero, without sign, space
  // or leading zero. The 21-digit id is too long, while 18446744073709551616 has the same 20
  // digits as the maximum and fails by value.
  const std::vector<Case> cases = {
      {"customers.comment.list", {{"shop_id", "42"}}, true},
      {"customers.comment.list", {{"shop_id", std::string(kMaxU64)}}, true},
      {"customers.comment.list", {{"shop_id", "42"}, {"comment_id", "1"}}, false},
      {"customers.comment.list", {{"shop_id", "042"}}, false},
      {"customers.comment.list", {{"shop_id", "0"}}, false},
      {"customers.comment.list", {{"shop_id", "+42"}}, false},
      {"customers.comment.list", {{"shop_id", "123456789012345678901"}}, false},
      {"customers.comment.list", {{"shop_id", "18446744073709551616"}}, false},
      {"customers.comment.list", {}, false},
      {"customers.comment.reply", {{"shop_id", "42"}, {"comment_id", "5"}}, true},
      {"customers.comment.reply", {{"shop_id", "42"}, {"contact_id", "5"}}, false},
      {"customers.comment.delete", {{"shop_id", "42"}}, false},
      {"customers.comment.detail", {{"shop_id", "42"}, {"comment_id", " 5"}}, false},
      {"customers.contact.close", {{"shop_id", "42"}, {"contact_id", "5"}}, true},
      {"customers.contact.close", {{"comment_id", "42"}, {"contact_id", "5"}}, false},
      {"customers.contact.list", {{"contact_id", "5"}}, false},
  };
  for (const Case& c : cases) {
    const auto target = inbox_target_from_params(c.operation, c.params);
    EXPECT_EQ(target.has_value(), c.accepted) << c.operation;
    if (target) {
      // Success of the outer layer says just that nothing was refused; the inner optional must be
      // filled before its fields are read.
      ASSERT_TRUE(target->has_value());
      EXPECT_EQ((*target)->shop_id, c.params.at("shop_id"));
      EXPECT_EQ((*target)->kind, *inbox_operation_kind(c.operation));
    } else {
      EXPECT_EQ(target.error(), ApiErrorCode::InvalidRequest);
    }
  }
}

TEST(StaffTargetTest, ParamShapes) {
  struct Case {
    std::string operation;
    sync::TextMap params;
    bool accepted;
  };
  // invite takes shop_id and cache_revision, remove adds permission_id and revoke-invite adds
  // invite_id; a wrong third key fails even when the count is right. Revisions start at 1, so 0 is
  // refused, and 03 fails for its leading zero.
  const std::vector<Case> cases = {
      {"staff.management.invite", {{"shop_id", "1"}, {"cache_revision", "3"}}, true},
      {"staff.management.invite", {{"shop_id", "1"}, {"cache_revision", std::string(kMaxI64)}}, true},
      {"staff.management.invite", {{"shop_id", "1"}, {"cache_revision", "9223372036854775808"}}, false},
      {"staff.management.invite", {{"shop_id", "1"}, {"cache_revision", "0"}}, false},
      {"staff.management.invite", {{"shop_id", "1"}, {"cache_revision", "03"}}, false},
      {"staff.management.invite",
       {{"shop_id", "1"}, {"cache_revision", "3"}, {"permission_id", "4"}},
       false},
      {"staff.management.remove", {{"shop_id", "1"}, {"cache_revision", "3"}, {"permission_id", "4"}}, true},
      {"staff.management.remove", {{"shop_id", "1"}, {"permission_id", "4"}}, false},
      {"staff.management.remove", {{"shop_id", "1"}, {"cache_revision", "3"}, {"invite_id", "4"}}, false},
      {"staff.management.override", {{"shop_id", "1"}, {"cache_revision", "3"}, {"permission_id", "0"}}, false},
      {"staff.management.revoke-invite", {{"shop_id", "1"}, {"cache_revision", "3"}, {"invite_id", "4"}}, true},
      {"staff.management.revoke-invite", {{"shop_id", "x"}, {"cache_revision", "3"}, {"invite_id", "4"}}, false},
  };
  for (const Case& c : cases) {
    const auto target = staff_target_from_params(c.operation, c.params, false);
    EXPECT_EQ(target.has_value(), c.accepted) << c.operation << " " << c.params.size();
    if (!target) {
      EXPECT_EQ(target.error(), ApiErrorCode::InvalidRequest);
    }
  }

  const auto removed = staff_target_from_params(
      "staff.management.remove", {{"shop_id", "1"}, {"cache_revision", "3"}, {"permission_id", "4"}}, false);
  // The left operand tests the outer result and must come first, since the right one dereferences
  // it.
  ASSERT_TRUE(removed && *removed);
  // The three texts differ, so a swap of shop, revision and permission id would show.
  EXPECT_EQ(**removed, (StaffTarget{"1", "3", "4", StaffAction::Remove}));
  EXPECT_EQ(staff_action_name((*removed)->action), "remove");
  EXPECT_EQ(staff_action_name(StaffAction::RevokeInvite), "revoke-invite");
}

TEST(StaffTargetTest, RefresherListReadTakesTheShopAsIs) {
  // With the refresher flag set, 007 passes unchanged, though the inbox parser refuses the similar
  // 042.
  const auto cached = staff_target_from_params("shop.staff.list", {{"shop_id", "007"}}, true);
  ASSERT_TRUE(cached && *cached);
  EXPECT_EQ(**cached, (StaffTarget{"007", std::nullopt, std::nullopt, StaffAction::Read}));

  // The same operation without the flag is no error but has no staff target; the same goes for a
  // missing shop_id with the flag set.
  const auto from_page = staff_target_from_params("shop.staff.list", {{"shop_id", "7"}}, false);
  ASSERT_TRUE(from_page);
  EXPECT_FALSE(from_page->has_value());
  const auto no_shop = staff_target_from_params("shop.staff.list", {}, true);
  ASSERT_TRUE(no_shop);
  EXPECT_FALSE(no_shop->has_value());
}

TEST(ReviewSourceTargetTest, ParamShapes) {
  struct Case {
    std::string operation;
    sync::TextMap params;
    bool accepted;
  };
  // Keys build up: list takes shop_id, read adds source_id and check adds cache_revision as well.
  // In the last row the count is right but the key is revision, so it fails.
  const std::vector<Case> cases = {
      {"reviews.sources.list", {{"shop_id", "1"}}, true},
      {"reviews.sources.list", {{"source_id", "1"}}, false},
      {"reviews.sources.list", {{"shop_id", "1"}, {"source_id", "2"}}, false},
      {"reviews.sources.read", {{"shop_id", "1"}, {"source_id", "2"}}, true},
      {"reviews.sources.read", {{"shop_id", "1"}, {"cache_revision", "2"}}, false},
      {"reviews.sources.read", {{"shop_id", "1"}, {"source_id", "02"}}, false},
      {"reviews.sources.check", {{"shop_id", "1"}, {"source_id", "2"}, {"cache_revision", "3"}}, true},
      {"reviews.sources.check", {{"shop_id", "1"}, {"source_id", "2"}}, false},
      {"reviews.sources.import", {{"shop_id", "1"}, {"source_id", "2"}, {"cache_revision", "-3"}}, false},
      {"reviews.sources.import", {{"shop_id", "1"}, {"source_id", "2"}, {"revision", "3"}}, false},
  };
  for (const Case& c : cases) {
    const auto target = review_source_target_from_params(c.operation, c.params);
    EXPECT_EQ(target.has_value(), c.accepted) << c.operation << " " << c.params.size();
    if (!target) {
      EXPECT_EQ(target.error(), ApiErrorCode::InvalidRequest);
    }
  }
  const auto checked = review_source_target_from_params(
      "reviews.sources.check", {{"shop_id", "1"}, {"source_id", "2"}, {"cache_revision", "3"}});
  ASSERT_TRUE(checked && *checked);
  EXPECT_EQ(**checked, (ReviewSourceTarget{"1", "2", "3", ReviewSourceAction::Check}));
  const auto listed = review_source_target_from_params("reviews.sources.list", {{"shop_id", "1"}});
  ASSERT_TRUE(listed && *listed);
  // A list becomes a Read whose source and revision are empty.
  EXPECT_EQ(**listed, (ReviewSourceTarget{"1", std::nullopt, std::nullopt, ReviewSourceAction::Read}));
}

TEST(CacheFamilyTargetTest, OtherOperationsAreInNoFamily) {
  // Either entry would get a known operation refused: shop id 0 and an unexpected key. Success
  // with an empty target shows that parameters do not matter once the name is outside the family.
  const sync::TextMap junk{{"shop_id", "0"}, {"anything", "x"}};
  for (const std::string_view operation :
       {"shop.role.list", "customers.comment", "reviews.sources", "staff.management.list"}) {
    for (const bool cached : {false, true}) {
      const auto staff = staff_target_from_params(operation, junk, cached);
      ASSERT_TRUE(staff) << operation;
      EXPECT_FALSE(staff->has_value());
    }
    const auto inbox = inbox_target_from_params(operation, junk);
    ASSERT_TRUE(inbox) << operation;
    EXPECT_FALSE(inbox->has_value());
    const auto review = review_source_target_from_params(operation, junk);
    ASSERT_TRUE(review) << operation;
    EXPECT_FALSE(review->has_value());
  }
}

}  // namespace
}  // namespace qv::api
