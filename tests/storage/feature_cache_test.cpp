// The generation protocol of the feature caches (the customer inbox in
// detail, the other families through one table of cases), and the access
// checks of the inbox and the settings assets.

#include "storage/feature_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <latch>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/scoped_store.h"

namespace qv::storage {
namespace {

using test::ScopedStore;

constexpr std::string_view kAccount = "acct-1";
constexpr std::string_view kShop = "42";
// Linked like the first shop, so writes that forget the shop condition show up in its rows. The
// tests use "44" for a shop that is not linked.
constexpr std::string_view kOtherShop = "43";
constexpr std::string_view kRefreshedAt = "2024-05-01T08:09:10.123Z";

// Success becomes an empty optional, so a result can be compared with a code in one check without
// reading error() on success.
std::optional<SyncErrorCode> error_of(const std::expected<void, SyncErrorCode>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Members are public so the table of cases below can drive the fixture.
class FeatureCacheTest : public testing::Test {
 public:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a store that
    // did not open.
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
    store_.link_shop(kAccount, kOtherShop);
  }

  Database& db() { return store_.db(); }

  // Writes the kind's state row as given.
  void set_state(InboxKind kind, std::int64_t generation, std::int64_t last_success, bool denied,
                 std::string_view shop = kShop) {
    // Goes around the claim protocol, which lets a test start from any combination of numbers. On
    // an existing row only the three named columns change.
    store_.run(
        "INSERT INTO customer_inbox_state (account_id, shop_id, kind, generation, "
        "last_success_generation, denied) VALUES (?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (account_id, shop_id, kind) DO UPDATE SET "
        "generation = excluded.generation, "
        "last_success_generation = excluded.last_success_generation, "
        "denied = excluded.denied",
        kAccount, shop, inbox_kind_text(kind), generation, last_success, denied ? 1 : 0);
  }

  // "generation/last success/denied" of the kind, or "none".
  std::string state(InboxKind kind, std::string_view shop = kShop) {
    // One string shows all three values in a failure: "4/2/0" is generation 4, last success 2, not
    // denied. A missing row is told apart from a row of zeros, because reading and claiming treat
    // them differently.
    return store_
        .text(
            "SELECT generation || '/' || last_success_generation || '/' || denied "
            "FROM customer_inbox_state WHERE account_id = ? AND shop_id = ? AND kind = ?",
            kAccount, shop, inbox_kind_text(kind))
        .value_or("none");
  }

  void add_record(InboxKind kind, std::string_view id, std::string_view shop = kShop) {
    // The payload is a blob of zeros and not sealed data. The tests count these rows or read their
    // ids and do not open them.
    store_.run(
        "INSERT INTO customer_inbox_records (account_id, shop_id, kind, id, "
        "payload_envelope, payload_key_version) VALUES (?, ?, ?, ?, zeroblob(64), 1)",
        kAccount, shop, inbox_kind_text(kind), id);
  }

  void add_comment_detail(std::string_view id, std::string_view shop = kShop) {
    store_.run(
        "INSERT INTO customer_comment_details (account_id, shop_id, id, revision, "
        "payload_envelope, payload_key_version) VALUES (?, ?, ?, 1, zeroblob(64), 1)",
        kAccount, shop, id);
  }

  std::int64_t records(InboxKind kind, std::string_view shop = kShop) {
    return store_.count(
        "SELECT COUNT(*) FROM customer_inbox_records WHERE account_id = ? AND "
        "shop_id = ? AND kind = ?",
        kAccount, shop, inbox_kind_text(kind));
  }

  // Details have no kind of their own; they go with the comments kind.
  std::int64_t details(std::string_view shop = kShop) {
    return store_.scope_rows("customer_comment_details", kAccount, shop);
  }

  std::int64_t claim(InboxKind kind) {
    auto generation = next_customer_inbox_generation(db(), kAccount, kShop, kind);
    EXPECT_TRUE(generation);
    // Real claims start at 1, so -1 cannot be mistaken for one.
    return generation.value_or(-1);
  }

  // Hands the result back unchecked, because several tests expect the commit to be refused. The
  // total passed along is the number of ids.
  std::expected<void, SyncErrorCode> commit(InboxKind kind, std::int64_t generation,
                                            std::vector<std::string> ids) {
    std::vector<InboxRecord> list;
    for (auto& id : ids) list.push_back({std::move(id), SealedPayload(64, 0x33)});
    return commit_customer_inbox_refresh(db(), kAccount, kShop, kind, generation, list,
                                         kRefreshedAt, static_cast<std::int64_t>(list.size()));
  }

  // GoogleTest builds a new fixture for each test, so rows do not carry over from one test to
  // another.
  ScopedStore store_;
};

// Reading the generation is free of side effects, while claiming creates the row and counts up.
TEST_F(FeatureCacheTest, GenerationsStartAtZeroAndEachClaimRaisesThem) {
  EXPECT_EQ(customer_inbox_generation(db(), kAccount, kShop, InboxKind::Comments), 0);
  // The read above returned 0 without creating a row.
  EXPECT_EQ(state(InboxKind::Comments), "none");
  EXPECT_EQ(claim(InboxKind::Comments), 1);
  // A claim moves only the first number. The last success follows when a refresh commits.
  EXPECT_EQ(state(InboxKind::Comments), "1/0/0");
  EXPECT_EQ(claim(InboxKind::Comments), 2);
  EXPECT_EQ(customer_inbox_generation(db(), kAccount, kShop, InboxKind::Comments), 2);
  // Kinds and shops count apart.
  EXPECT_EQ(customer_inbox_generation(db(), kAccount, kShop, InboxKind::Contacts), 0);
  EXPECT_EQ(customer_inbox_generation(db(), kAccount, kOtherShop, InboxKind::Comments), 0);
}

// A claim is refused when the shop is not linked or when either resource behind the inbox is
// marked forbidden.
TEST_F(FeatureCacheTest, ClaimsNeedTheShopAndBothCustomerResources) {
  struct Case {
    std::string_view shop;
    std::optional<std::string_view> forbidden;  // resource marked forbidden
    std::optional<SyncErrorCode> error;
  };
  // The "products" case shows that a refusal of an unrelated resource does not close the inbox.
  const Case cases[] = {
      {kShop, "reviews", SyncErrorCode::Forbidden},
      {kShop, "customers", SyncErrorCode::Forbidden},
      {kShop, "products", std::nullopt},
      {"44", std::nullopt, SyncErrorCode::ShopNotAvailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forbidden.value_or(c.shop));
    // A store per case keeps the forbidden mark of one case from deciding the next.
    ScopedStore store;
    ASSERT_TRUE(store.ok());
    store.link_shop(kAccount, kShop);
    if (c.forbidden) store.set_checkpoint(kAccount, kShop, *c.forbidden, "sync_forbidden");

    // The contacts kind is closed by a refused 'reviews' as well.
    auto claimed =
        next_customer_inbox_generation(store.db(), kAccount, c.shop, InboxKind::Contacts);
    // A claim carries a number on success, so error_of does not fit and the conversion is written
    // out.
    EXPECT_EQ(claimed ? std::nullopt : std::optional(claimed.error()), c.error);
    EXPECT_EQ(error_of(require_customer_inbox_access(store.db(), kAccount, c.shop)), c.error);
    // A refused claim must leave no row behind, and a granted one creates exactly one.
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM customer_inbox_state"), c.error ? 0 : 1);
  }
}

TEST_F(FeatureCacheTest, SettingsAssetsAreClosedByAnyOfTheirSevenResources) {
  const std::vector<std::string_view> closing{"shop-preferences", "mail-templates", "mail-service",
                                              "sms-templates",    "sms-service",    "bots",
                                              "mcp-connections"};
  for (const auto resource : closing) {
    // One resource at a time, to show that each closes the assets by itself.
    store_.set_checkpoint(kAccount, kShop, resource, "sync_forbidden");
    EXPECT_EQ(error_of(require_settings_assets_access(db(), kAccount, kShop)),
              SyncErrorCode::Forbidden)
        << resource;
    // Clears the mark before the next round. Without this the first resource would keep the access
    // closed and hide one that has no effect.
    store_.set_checkpoint(kAccount, kShop, resource, std::nullopt);
  }
  // These stay forbidden together and the access must still be open. "customers" and "reviews"
  // close the inbox, but not the settings assets.
  for (const auto resource : {"customers", "reviews", "shop", "email-campaigns"}) {
    store_.set_checkpoint(kAccount, kShop, resource, "sync_forbidden");
  }
  EXPECT_TRUE(require_settings_assets_access(db(), kAccount, kShop));
  EXPECT_EQ(error_of(require_settings_assets_access(db(), kAccount, "44")),
            SyncErrorCode::ShopNotAvailable);
}

TEST_F(FeatureCacheTest, RefreshReplacesTheKindsRecordsWhileItsClaimIsCurrent) {
  // Starts from a denied cache whose last two claims did not succeed.
  set_state(InboxKind::Comments, 3, 1, /*denied=*/true);
  set_state(InboxKind::Contacts, 1, 1, false);
  add_record(InboxKind::Comments, "old");
  add_record(InboxKind::Contacts, "keep");
  add_comment_detail("9");
  add_comment_detail("9", kOtherShop);

  const auto generation = claim(InboxKind::Comments);
  // Claiming works on a denied cache, raising 3 to 4. Otherwise a denied cache could not be
  // refreshed again.
  ASSERT_EQ(generation, 4);
  ASSERT_TRUE(commit(InboxKind::Comments, generation, {"10", "11"}));

  // A successful refresh reopens a denied cache.
  EXPECT_EQ(state(InboxKind::Comments), "4/4/0");
  EXPECT_EQ(store_.text("SELECT refreshed_at || ' ' || total FROM customer_inbox_state WHERE "
                        "shop_id = ? AND kind = 'comments'",
                        kShop),
            std::string(kRefreshedAt) + " 2");
  // The inner query sorts before group_concat joins the ids, so the text does not depend on
  // storage order. "old" is missing from it, so the list was replaced and not extended.
  EXPECT_EQ(store_.text("SELECT group_concat(id, ',') FROM (SELECT id FROM "
                        "customer_inbox_records WHERE shop_id = ? AND kind = 'comments' "
                        "ORDER BY id)",
                        kShop),
            "10,11");
  EXPECT_EQ(records(InboxKind::Contacts), 1);
  // A comments refresh drops the shop's comment details; they belong to the
  // list it replaced.
  EXPECT_EQ(details(), 0);
  EXPECT_EQ(details(kOtherShop), 1);

  // A contacts refresh leaves the comment details alone.
  add_comment_detail("12");
  // The claim is evaluated as an argument, so it is finished before the commit starts.
  ASSERT_TRUE(commit(InboxKind::Contacts, claim(InboxKind::Contacts), {"5"}));
  EXPECT_EQ(details(), 1);
  // Still one row: "5" took the place of "keep".
  EXPECT_EQ(records(InboxKind::Contacts), 1);
}

// A commit has to name the generation that is still stored. Each case breaks that in another way,
// and the late commit must leave the state and the records as it found them.
TEST_F(FeatureCacheTest, ASupersededClaimWritesNothing) {
  struct Case {
    std::string_view label;
    // What happens between the claim of generation 5 and its commit.
    void (*meanwhile)(FeatureCacheTest&);
  };
  // The first case moves the stored number from 5 to 6 by another claim, the second by a denial,
  // which counts up as well. In the third there is no number left to compare with, and the commit
  // must not create the row again.
  const Case cases[] = {
      {"a newer refresh claimed",
       [](FeatureCacheTest& t) { EXPECT_EQ(t.claim(InboxKind::Contacts), 6); }},
      {"a denial observed at the claim",
       [](FeatureCacheTest& t) {
         EXPECT_TRUE(deny_customer_inbox_cache(t.db(), kAccount, kShop, InboxKind::Contacts, 5));
         EXPECT_EQ(t.state(InboxKind::Contacts), "6/2/1");
       }},
      {"the state row went with the shop's data",
       [](FeatureCacheTest& t) {
         t.store_.run("DELETE FROM customer_inbox_state WHERE shop_id = ?", kShop);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_state(InboxKind::Contacts, 4, 2, false);
    add_record(InboxKind::Contacts, "old");
    ASSERT_EQ(claim(InboxKind::Contacts), 5);
    c.meanwhile(*this);
    // Taken after the interruption, which may itself change the state and remove records. What is
    // compared below is then the effect of the commit alone.
    const std::string before = state(InboxKind::Contacts);
    const auto records_before = records(InboxKind::Contacts);

    EXPECT_EQ(error_of(commit(InboxKind::Contacts, 5, {"new"})), SyncErrorCode::Cancelled);
    EXPECT_EQ(state(InboxKind::Contacts), before);
    EXPECT_EQ(records(InboxKind::Contacts), records_before);
    // Returns to a known state, so that the next case claims generation 5 from its own starting
    // row.
    store_.run("DELETE FROM customer_inbox_state");
  }
}

// A denial carries the generation at which the refusal was seen. It is dropped when it is older
// than what the cache has learned since.
TEST_F(FeatureCacheTest, DenialAppliesOnlyWhenNoNewerRefreshOrDenialHappened) {
  struct Case {
    std::string_view label;
    std::int64_t generation, last_success;
    bool denied;
    std::int64_t observed;
    std::string after;  // "none" when there is no state row
  };
  // Seen at 3 with a success at 4, the refusal is outdated and nothing changes. A cache denied at
  // 6 ignores one seen at 5 but accepts one seen at 6. The new number is the stored one plus one,
  // even when the observed one is ahead: 6 with 8 observed gives 7.
  const Case cases[] = {
      {"observed at the current claim", 5, 4, false, 5, "6/4/1"},
      {"observed at the last success", 4, 4, false, 4, "5/4/1"},
      {"a newer refresh succeeded", 4, 4, false, 3, "4/4/0"},
      {"already denied at a newer generation", 6, 4, true, 5, "6/4/1"},
      {"denied again at the current generation", 6, 4, true, 6, "7/4/1"},
      {"denied, observed ahead of the stored generation", 6, 4, true, 8, "7/4/1"},
      {"no state row", 0, 0, false, 0, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    store_.run("DELETE FROM customer_inbox_state");
    if (c.generation > 0) {
      set_state(InboxKind::Contacts, c.generation, c.last_success, c.denied);
      add_record(InboxKind::Contacts, "1");
    }
    // Derived from the expected text: a denial applied if the row exists and differs from what was
    // set. For the first case "5/4/0" becomes "6/4/1", so it applied; for the third "4/4/0" stays.
    const bool applies = c.after != "none" && c.after != std::to_string(c.generation) + "/" +
                                                             std::to_string(c.last_success) + "/" +
                                                             (c.denied ? "1" : "0");

    // An outdated denial or a missing row is not an error; the call succeeds without changing
    // anything.
    EXPECT_TRUE(deny_customer_inbox_cache(db(), kAccount, kShop, InboxKind::Contacts, c.observed));
    EXPECT_EQ(state(InboxKind::Contacts), c.after);
    // The record added above survives only a denial that did not apply. With no state row no
    // record was added, so the count is 0 there too.
    EXPECT_EQ(records(InboxKind::Contacts), c.generation > 0 && !applies ? 1 : 0);
  }
}

TEST_F(FeatureCacheTest, DenialPurgesOnlyTheDeniedKindAndItsDetails) {
  // Both shops get the same ids, so a purge that misses the shop or the kind in its condition
  // would remove too much and be noticed.
  for (const auto shop : {kShop, kOtherShop}) {
    set_state(InboxKind::Comments, 2, 2, false, shop);
    set_state(InboxKind::Contacts, 2, 2, false, shop);
    add_record(InboxKind::Comments, "1", shop);
    add_record(InboxKind::Contacts, "1", shop);
    add_comment_detail("1", shop);
  }

  // Contacts go first, while the comment details still exist, to show that denying contacts leaves
  // them in place.
  ASSERT_TRUE(deny_customer_inbox_cache(db(), kAccount, kShop, InboxKind::Contacts, 2));
  EXPECT_EQ(records(InboxKind::Contacts), 0);
  EXPECT_EQ(records(InboxKind::Comments), 1);
  EXPECT_EQ(details(), 1);

  ASSERT_TRUE(deny_customer_inbox_cache(db(), kAccount, kShop, InboxKind::Comments, 2));
  EXPECT_EQ(records(InboxKind::Comments), 0);
  EXPECT_EQ(details(), 0);

  EXPECT_EQ(records(InboxKind::Comments, kOtherShop), 1);
  EXPECT_EQ(records(InboxKind::Contacts, kOtherShop), 1);
  EXPECT_EQ(details(kOtherShop), 1);
  EXPECT_EQ(state(InboxKind::Comments, kOtherShop), "2/2/0");
}

TEST_F(FeatureCacheTest, DenialWorksWhileTheResourcesAreForbiddenButNeedsTheShop) {
  // This mark makes a claim fail with Forbidden. A denial must still get through, or the records
  // of a refused shop would stay stored.
  store_.set_checkpoint(kAccount, kShop, "customers", "sync_forbidden");
  set_state(InboxKind::Comments, 1, 1, false);
  EXPECT_TRUE(deny_customer_inbox_cache(db(), kAccount, kShop, InboxKind::Comments, 1));
  EXPECT_EQ(state(InboxKind::Comments), "2/1/1");
  EXPECT_EQ(error_of(deny_customer_inbox_cache(db(), kAccount, "44", InboxKind::Comments, 1)),
            SyncErrorCode::ShopNotAvailable);
}

TEST_F(FeatureCacheTest, DeniedKindIsRefusedToReaders) {
  set_state(InboxKind::Comments, 3, 2, true);
  set_state(InboxKind::Contacts, 3, 3, false);
  // Despite its name the call returns success when the kind is open and an error when it is
  // denied.
  EXPECT_EQ(error_of(customer_inbox_denied(db(), kAccount, kShop, InboxKind::Comments)),
            SyncErrorCode::Forbidden);
  EXPECT_TRUE(customer_inbox_denied(db(), kAccount, kShop, InboxKind::Contacts));
  // This shop has no state row, and a missing row counts as not denied.
  EXPECT_TRUE(customer_inbox_denied(db(), kAccount, kOtherShop, InboxKind::Comments));

  // Contacts are not denied in their own row, so the refusal below comes from the resource mark
  // alone.
  store_.set_checkpoint(kAccount, kShop, "reviews", "sync_forbidden");
  EXPECT_EQ(error_of(customer_inbox_denied(db(), kAccount, kShop, InboxKind::Contacts)),
            SyncErrorCode::Forbidden);
  EXPECT_EQ(error_of(customer_inbox_denied(db(), kAccount, "44", InboxKind::Contacts)),
            SyncErrorCode::ShopNotAvailable);
}

TEST_F(FeatureCacheTest, WritesFailCleanlyWhileAnotherConnectionHoldsTheDatabase) {
  set_state(InboxKind::Comments, 2, 2, false);
  add_record(InboxKind::Comments, "1");
  auto other = store_.open_another();
  ASSERT_TRUE(other);
  // With a wait of zero a locked database is reported at once, so the test does not sit through a
  // timeout.
  ASSERT_TRUE(db().set_busy_timeout(std::chrono::milliseconds(0)));
  // An immediate transaction takes SQLite's write lock when it begins, without needing a write
  // first. Reads on the other connection are not what is tested here.
  auto held = Transaction::begin(*other, TransactionMode::Immediate);
  ASSERT_TRUE(held);

  EXPECT_EQ(error_of(deny_customer_inbox_cache(db(), kAccount, kShop, InboxKind::Comments, 2)),
            SyncErrorCode::Database);
  auto claimed = next_customer_inbox_generation(db(), kAccount, kShop, InboxKind::Comments);
  EXPECT_EQ(claimed, std::unexpected(SyncErrorCode::Database));
  // Generation 2 is the stored one, so the commit is not stale and the error is due to the lock.
  EXPECT_EQ(error_of(commit(InboxKind::Comments, 2, {"2"})), SyncErrorCode::Database);

  // The other connection wrote nothing, so what is read below shows only what the failed calls
  // left behind.
  ASSERT_TRUE(held->rollback());
  EXPECT_EQ(state(InboxKind::Comments), "2/2/0");
  EXPECT_EQ(records(InboxKind::Comments), 1);
  // A transaction left open by a failed call would make the next one fail at its begin, since
  // SQLite does not nest them.
  EXPECT_FALSE(db().in_transaction());
}

// Two connections claim for the same kind at once. Reading the number and raising it must be one
// step, or both could hand out the same generation.
TEST_F(FeatureCacheTest, ConcurrentClaimsOnTwoConnectionsNeverShareAGeneration) {
  constexpr int kClaimsPerThread = 40;
  auto second = store_.open_another();
  ASSERT_TRUE(second);
  std::vector<std::int64_t> first_claims;
  std::vector<std::int64_t> second_claims;
  // Lets both threads start together. Without it the first could finish its claims before the
  // second begins, and nothing would overlap.
  std::latch start(2);
  // Each thread has its own connection and its own vector, so the test needs no lock of its own.
  const auto claimer = [&](Database& connection, std::vector<std::int64_t>& out) {
    start.arrive_and_wait();
    for (int i = 0; i < kClaimsPerThread; ++i) {
      auto generation =
          next_customer_inbox_generation(connection, kAccount, kShop, InboxKind::Comments);
      // A claim that fails under contention is stored as -1 and makes the comparison below fail.
      out.push_back(generation.value_or(-1));
    }
  };
  // std::thread copies its arguments, so the connection and the vector have to be passed by
  // reference wrapper.
  std::thread a(claimer, std::ref(db()), std::ref(first_claims));
  std::thread b(claimer, std::ref(*second), std::ref(second_claims));
  a.join();
  b.join();

  std::vector<std::int64_t> all = first_claims;
  all.insert(all.end(), second_claims.begin(), second_claims.end());
  std::sort(all.begin(), all.end());
  std::vector<std::int64_t> expected(2 * kClaimsPerThread);
  std::iota(expected.begin(), expected.end(), 1);
  // The sorted claims must be exactly 1 to 80. That rules out duplicates and gaps in one
  // comparison.
  EXPECT_EQ(all, expected);
  // Each connection saw its own claims rise.
  EXPECT_TRUE(std::is_sorted(first_claims.begin(), first_claims.end()));
  EXPECT_TRUE(std::is_sorted(second_claims.begin(), second_claims.end()));
  EXPECT_EQ(state(InboxKind::Comments), std::to_string(2 * kClaimsPerThread) + "/0/0");
}

// The same protocol over the caches kept in their own tables.
TEST_F(FeatureCacheTest, EveryFamilyFollowsTheGenerationProtocolWithItsOwnDenial) {
  struct Case {
    CacheFamily family;
    std::string_view kind;
    // Reads "generation/last success/denied/sealed data" of the scope.
    std::string_view state_sql;
    // The refresh's own write: seals something the denial must remove.
    std::string_view seal_sql;
    // Where it is true, a denial raises the generation and sets the last success back to 0. Where
    // it is false, both numbers stay and only the denied flag and the sealed data change.
    bool denial_raises_generation;
  };
  // The numbered parameters let one bind call with account and shop serve both statements. The
  // settings assets keep their state and their data in two tables, so the last number there is a
  // count of rows; for the others it tells whether the payload is set.
  const Case cases[] = {
      {CacheFamily::ReviewSources, "",
       "SELECT generation || '/' || last_success_generation || '/' || denied || '/' || "
       "(payload_envelope IS NOT NULL) FROM review_sources_cache WHERE account_id = ?1 AND shop_id = ?2",
       "UPDATE review_sources_cache SET payload_envelope = zeroblob(64), payload_key_version = 1 "
       "WHERE account_id = ?1 AND shop_id = ?2",
       true},
      {CacheFamily::StaffManagement, "",
       "SELECT generation || '/' || last_success_generation || '/' || denied || '/' || "
       "(payload_envelope IS NOT NULL) FROM staff_management_cache WHERE account_id = ?1 AND shop_id = ?2",
       "UPDATE staff_management_cache SET payload_envelope = zeroblob(64), payload_key_version = 1 "
       "WHERE account_id = ?1 AND shop_id = ?2",
       true},
      {CacheFamily::SettingsAssets, "fonts",
       "SELECT generation || '/' || last_success_generation || '/' || denied || '/' || "
       "(SELECT COUNT(*) FROM settings_assets_cache c WHERE c.account_id = a.account_id "
       "AND c.shop_id = a.shop_id AND c.kind = a.kind) "
       "FROM settings_assets_access a WHERE account_id = ?1 AND shop_id = ?2 AND kind = 'fonts'",
       "INSERT INTO settings_assets_cache (account_id, shop_id, kind, query_key, payload_envelope, "
       "payload_key_version, fetched_at) VALUES (?1, ?2, 'fonts', printf('%064d', 0), zeroblob(64), 1, 'now')",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    // The families could share a store, but a new one keeps the access checks and numbers of each
    // run independent.
    ScopedStore store;
    ASSERT_TRUE(store.ok());
    store.link_shop(kAccount, kShop);
    const CacheScope scope{kAccount, kShop, c.kind};
    const auto state = [&] {
      auto stmt = store.db().prepare_cached(c.state_sql);
      EXPECT_TRUE(stmt);
      // A query that cannot be prepared gives "?", which stays distinct from "none" for a missing
      // row.
      if (!stmt) return std::string("?");
      auto step = stmt->bind_all(kAccount, kShop).step();
      if (!step || *step != StepResult::Row) return std::string("none");
      return std::string(stmt->row().text(0));
    };
    // The commit calls this to store the data of a refresh. It writes through the connection it is
    // handed and reports a failure as an error.
    const CacheRefreshWrite seal = [&](Database& db) -> std::expected<void, SyncErrorCode> {
      auto stmt = db.prepare_cached(c.seal_sql);
      if (!stmt || !stmt->bind_all(kAccount, kShop).run()) return std::unexpected(SyncErrorCode::Database);
      return {};
    };

    EXPECT_EQ(cache_generation(store.db(), c.family, scope), 0);
    EXPECT_EQ(claim_cache_generation(store.db(), c.family, scope), 1);
    EXPECT_EQ(claim_cache_generation(store.db(), c.family, scope), 2);
    // The first claim was overtaken and writes nothing.
    EXPECT_EQ(error_of(commit_cache_refresh(store.db(), c.family, scope, 1, seal)), SyncErrorCode::Cancelled);
    // The last 0 shows that the overtaken commit did not run the write at all.
    EXPECT_EQ(state(), "2/0/0/0");
    ASSERT_TRUE(commit_cache_refresh(store.db(), c.family, scope, 2, seal));
    EXPECT_EQ(state(), "2/2/0/1");
    EXPECT_TRUE(require_cache_not_denied(store.db(), c.family, scope));

    // A refusal observed before the last success changes nothing.
    ASSERT_TRUE(deny_cache(store.db(), c.family, scope, 1));
    EXPECT_EQ(state(), "2/2/0/1");
    ASSERT_TRUE(deny_cache(store.db(), c.family, scope, 2));
    // Both forms end in 0 because the sealed data is gone. From "2/2/0/1", a family that raises
    // the generation goes to "3/0/1/0" and the settings assets go to "2/2/1/0".
    const std::string denied = c.denial_raises_generation ? "3/0/1/0" : "2/2/1/0";
    EXPECT_EQ(state(), denied);
    EXPECT_EQ(error_of(require_cache_not_denied(store.db(), c.family, scope)), SyncErrorCode::Forbidden);

    // Only a successful refresh reopens it.
    const auto reopening = claim_cache_generation(store.db(), c.family, scope);
    ASSERT_TRUE(reopening);
    // Uses the number returned by the claim, because the next generation depends on whether the
    // denial raised it.
    ASSERT_TRUE(commit_cache_refresh(store.db(), c.family, scope, *reopening, seal));
    EXPECT_TRUE(require_cache_not_denied(store.db(), c.family, scope));
    // The shop check comes with each family's claim as well, not just with the inbox's.
    EXPECT_EQ(claim_cache_generation(store.db(), c.family, CacheScope{kAccount, "44", c.kind}),
              std::unexpected(SyncErrorCode::ShopNotAvailable));
  }
}

}  // namespace
}  // namespace qv::storage
