// What every inbox read does around the sealed cache: the grant checks and
// the marking a missing grant leads to, the marking's generation rule, the
// one-transaction snapshot with its limits, the rows that do not open, the
// payload key, and the final check that refuses an answer when the cache
// moved meanwhile. Paths that mark run under a watchdog: a read that marked
// while still holding its own shop lock would wait on itself forever.

#include "domains/customers/inbox_access.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "domains/customers/inbox_cache_fixture.h"

namespace qv::customers::test {
namespace {

using namespace std::chrono_literals;

// Runs `body` on its own thread and waits for it: a body still running after
// the timeout is a deadlock, reported by ending the test binary instead of
// hanging it.
template <class Body>
auto within_deadline(Body body) {
  // The packaged task carries the result, or an exception thrown by the body, back to get() on the
  // test's thread.
  std::packaged_task<decltype(body())()> task(std::move(body));
  auto result = task.get_future();
  // Detached, because joining would wait for a stuck body and defeat the timeout.
  std::thread(std::move(task)).detach();
  if (result.wait_for(20s) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: the call did not return within 20 s\n");
    // Returning here would destroy locals that the stuck body still holds by reference, so the
    // process ends at once, without running destructors.
    std::abort();
  }
  return result.get();
}

// Adds the read under test, a probe of the shop lock and hand-written comment details to the inbox
// cache fixture.
class InboxAccessTest : public InboxCacheTest {
 protected:
  std::expected<LoadedInbox, SyncErrorCode> load(InboxKind kind, std::string_view shop = "77",
                                                 std::optional<std::string_view> comment_id = std::nullopt,
                                                 const InboxReadHooks& hooks = {}) {
    // A successful result carries the authorization, and with it the shared shop lock, until that
    // is released, moved away or destroyed.
    return load_customer_inbox(services(), account_, shop, kind, comment_id, hooks);
  }

  // The shop's lock can be taken exclusive right now: no read holds it.
  bool shop_lock_free() {
    const sync::ScopeKey scope{account_, shop_};
    // With the current time as the limit, the probe gives up at once when a read holds the shop. A
    // lock it does get is a temporary that ends with this statement, so probing leaves the shop
    // free.
    return shared_.scope_locks.lock(scope, FairRwLock::Mode::Exclusive, {}, SteadyClock::now()).has_value();
  }

  // `revision` is the refresh generation the detail claims to belong to. It is only a column and
  // not part of the seal, so a test can change it later and the envelope still opens.
  void put_detail(std::string_view id, std::int64_t revision) {
    qv::test::run_sql(db(),
                      "INSERT INTO customer_comment_details (account_id, shop_id, id, revision, payload_envelope,"
                      " payload_key_version) VALUES (?1, ?2, ?3, ?4, ?5, 1)",
                      account_, shop_, id, revision,
                      storage::Bytes(seal(kCommentDetailSealScope, id, comment_json(id))));
  }
};

// A cache that was never filled is an answer and not an error: the revision is absent rather than
// "0", while the authorization reports generation 0.
TEST_F(InboxAccessTest, ANeverRefreshedKindAnswersNoRevisionAndNoRecords) {
  auto loaded = load(InboxKind::Contacts);
  ASSERT_TRUE(loaded) << sync::sync_error_code_name(loaded.error());
  EXPECT_EQ(loaded->inbox.revision, std::nullopt);
  EXPECT_EQ(loaded->inbox.refreshed_at, std::nullopt);
  EXPECT_EQ(loaded->inbox.total, 0);
  EXPECT_TRUE(loaded->inbox.records.empty());
  EXPECT_EQ(loaded->inbox.unopened, 0);
  EXPECT_EQ(loaded->authorization.generation, 0);
  EXPECT_FALSE(shop_lock_free()) << "the authorization holds the shop shared";
  loaded->authorization.release();
  EXPECT_TRUE(shop_lock_free());
}

// The first case is wrong twice, in account and in shop text, and must answer InvalidShopId: the
// shop's form is checked before the account.
TEST_F(InboxAccessTest, RequestsAreCheckedBeforeTheStore) {
  const struct {
    std::string_view label;
    std::string_view account;
    std::string_view shop;
    SyncErrorCode code;
  } cases[] = {
      {"leading zero, even for another account", "5151", "0012", SyncErrorCode::InvalidShopId},
      {"shop zero", "4242", "0", SyncErrorCode::InvalidShopId},
      {"21 digits", "4242", "123456789012345678901", SyncErrorCode::InvalidShopId},
      {"another account expected", "5151", "77", SyncErrorCode::AuthenticationChanged},
      {"a shop the account does not own", "4242", "78", SyncErrorCode::ShopNotAvailable},
  };
  for (const auto& c : cases) {
    auto loaded = load_customer_inbox(services(), c.account, c.shop, InboxKind::Comments, std::nullopt);
    ASSERT_FALSE(loaded) << c.label;
    EXPECT_EQ(loaded.error(), c.code) << c.label;
  }
  // No refusal above may leave a state row, since none of them says anything about the kind's
  // grant.
  EXPECT_EQ(state_of(InboxKind::Comments), "none");
}

// state_of reads generation/last success/denied. The commit leaves contacts at 1/1/0; the marking
// raises the generation to 2, keeps the last success at 1 and sets denied, giving 2/1/1. Comments,
// with their row and detail, must come through unchanged.
TEST_F(InboxAccessTest, AMissingGrantMarksOnlyThatKindDeniedAndPurged) {
  commit(InboxKind::Contacts, {contact_json("11"), contact_json("12")});
  commit(InboxKind::Comments, {comment_json("21")});
  put_detail("21", 1);
  revoke(InboxKind::Contacts);

  auto loaded = within_deadline([&] { return load(InboxKind::Contacts); });
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), SyncErrorCode::Forbidden);
  EXPECT_EQ(state_of(InboxKind::Contacts), "2/1/1");
  EXPECT_EQ(rows_of(InboxKind::Contacts), 0);
  EXPECT_EQ(state_of(InboxKind::Comments), "1/1/0");
  EXPECT_EQ(rows_of(InboxKind::Comments), 1);
  EXPECT_EQ(count("SELECT count(*) FROM customer_comment_details"), 1) << "contacts own no details";
  EXPECT_TRUE(shop_lock_free());

  // Denied, the kind stays refused for reads even with the grant back; a
  // refresh's authorization passes and sees the raised generation.
  sign_in({account_, "5151"}, account_);
  // The grant is back at this point, so the refusal comes from the stored denied flag alone.
  EXPECT_EQ(load(InboxKind::Contacts).error(), SyncErrorCode::Forbidden);
  auto refresh = authorize_customer_inbox(services(), account_, shop_, InboxKind::Contacts, true);
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->generation, 2);
}

// The marking finds no state row to update and must create one. Its last success is 0, because
// nothing was ever committed.
TEST_F(InboxAccessTest, AGrantLostBeforeAnyRefreshStillLeavesADeniedStateRow) {
  revoke(InboxKind::Comments);
  auto loaded = within_deadline([&] { return load(InboxKind::Comments); });
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), SyncErrorCode::Forbidden);
  EXPECT_EQ(state_of(InboxKind::Comments), "2/0/1");
  EXPECT_EQ(state_of(InboxKind::Contacts), "none");
}

// The last argument is the generation at which the refusal was seen. It is compared with the last
// successful one, so a late refusal cannot wipe a cache that a newer refresh has filled.
TEST_F(InboxAccessTest, MarkingAppliesOnlyWhenNoLaterRefreshSucceeded) {
  for (int i = 0; i < 4; ++i) commit(InboxKind::Comments, {comment_json("21")});
  put_detail("21", 4);
  ASSERT_EQ(state_of(InboxKind::Comments), "4/4/0");

  // 3 is below the last success of 4: the call still reports success but leaves state, rows and
  // details alone.
  ASSERT_TRUE(within_deadline(
      [&] { return mark_customer_inbox_forbidden(services(), account_, shop_, InboxKind::Comments, 3); }));
  EXPECT_EQ(state_of(InboxKind::Comments), "4/4/0") << "a refusal seen at 3 is older than the success at 4";
  EXPECT_EQ(rows_of(InboxKind::Comments), 1);
  EXPECT_EQ(count("SELECT count(*) FROM customer_comment_details"), 1);

  // 4 is not older than the last success, so the marking applies and the generation goes from 4 to
  // 5.
  ASSERT_TRUE(within_deadline(
      [&] { return mark_customer_inbox_forbidden(services(), account_, shop_, InboxKind::Comments, 4); }));
  EXPECT_EQ(state_of(InboxKind::Comments), "5/4/1");
  EXPECT_EQ(rows_of(InboxKind::Comments), 0);
  EXPECT_EQ(count("SELECT count(*) FROM customer_comment_details"), 0) << "comments own the details";
  EXPECT_EQ(mark_customer_inbox_forbidden(services(), account_, "0012", InboxKind::Comments, std::nullopt).error(),
            SyncErrorCode::InvalidShopId);
}

TEST_F(InboxAccessTest, RowsThatDoNotOpenAreCountedNotReturned) {
  commit(InboxKind::Contacts, {contact_json("11")});
  // Each row from here to 17 breaks one thing. This one is sealed properly for 13, but the JSON
  // inside names id 12.
  put_row(InboxKind::Contacts, "13", seal(inbox_seal_scope(InboxKind::Contacts), "13", contact_json("12")));
  // Sealed for shop 78 but stored under 77.
  put_row(InboxKind::Contacts, "14", seal(inbox_seal_scope(InboxKind::Contacts), "14", contact_json("14"), "78"));
  // The envelope is sound; only the key version column differs.
  put_row(InboxKind::Contacts, "15", seal(inbox_seal_scope(InboxKind::Contacts), "15", contact_json("15")), 2);
  // Sealed under the comments scope but stored as a contact.
  put_row(InboxKind::Contacts, "16", seal(inbox_seal_scope(InboxKind::Comments), "16", contact_json("16")));
  // Opens to valid JSON that is an array and not an object.
  put_row(InboxKind::Contacts, "17", seal(inbox_seal_scope(InboxKind::Contacts), "17", "[17]"));
  // The one good row among those written by hand: an id given as a JSON string matches the row id
  // just as a number does.
  put_row(InboxKind::Contacts, "100", seal(inbox_seal_scope(InboxKind::Contacts), "100", contact_json("\"100\"")));

  auto loaded = load(InboxKind::Contacts);
  ASSERT_TRUE(loaded);
  ASSERT_EQ(loaded->inbox.records.size(), 2u);
  EXPECT_EQ(qv::test::text_at(loaded->inbox.records[0], {"id"}), "11");
  // Compared as text alone, "100" would come before "11"; comparing lengths first keeps numeric
  // order.
  EXPECT_EQ(qv::test::text_at(loaded->inbox.records[1], {"id"}), "100") << "ordered by id length, then id";
  EXPECT_EQ(loaded->inbox.unopened, 5);
  EXPECT_EQ(loaded->inbox.revision, std::optional<std::string>("1"));
  // The total is the one stored by the commit, which had one record. It is not recounted from the
  // seven rows now in the table.
  EXPECT_EQ(loaded->inbox.total, 1);
}

TEST_F(InboxAccessTest, ASnapshotOfMoreThanTwentyThousandRowsIsRefused) {
  // An empty refresh gives the kind a state row, so it counts as refreshed before the rows are put
  // in by hand.
  commit(InboxKind::Comments, {});
  // The recursion starts at 1 and stops once i reaches `rows`, so exactly that many ids are
  // inserted. The zero blobs are no valid envelopes, which does not matter here because
  // read_customer_inbox_cache returns rows without opening them.
  const auto fill = [&](int rows) {
    qv::test::run_sql(db(), "DELETE FROM customer_inbox_records");
    qv::test::run_sql(db(),
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?3)"
                      " INSERT INTO customer_inbox_records (account_id, shop_id, kind, id, payload_envelope,"
                      " payload_key_version) SELECT ?1, ?2, 'comments', i, zeroblob(64), 1 FROM n",
                      account_, shop_, std::int64_t{rows});
  };
  // The limit is inclusive: 20000 rows pass and one more is refused, both by the snapshot itself
  // and by the whole read.
  fill(20000);
  auto full = read_customer_inbox_cache(db(), account_, shop_, InboxKind::Comments);
  ASSERT_TRUE(full) << sync::sync_error_code_name(full.error());
  EXPECT_EQ(full->rows.size(), 20000u);
  fill(20001);
  EXPECT_EQ(read_customer_inbox_cache(db(), account_, shop_, InboxKind::Comments).error(),
            SyncErrorCode::ResponseTooLarge);
  EXPECT_EQ(load(InboxKind::Comments).error(), SyncErrorCode::ResponseTooLarge);
  EXPECT_TRUE(shop_lock_free()) << "a failed read lets the shop go";
}

// Two commits bring the kind to generation 2 while the detail is stored for 1. A detail from
// another revision is left out, and the read still succeeds.
TEST_F(InboxAccessTest, TheDetailOfTheCurrentRevisionComesWithTheSnapshot) {
  commit(InboxKind::Comments, {comment_json("21")});
  commit(InboxKind::Comments, {comment_json("21")});
  put_detail("21", 1);
  auto stale = load(InboxKind::Comments, "77", "21");
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->inbox.detail, std::nullopt) << "stored against revision 1, the snapshot is at 2";
  stale->authorization.release();

  // Only the revision column moves; the envelope is the same as before. That it now comes back
  // shows the revision alone had kept it out.
  qv::test::run_sql(db(), "UPDATE customer_comment_details SET revision = 2");
  auto current = load(InboxKind::Comments, "77", "21");
  ASSERT_TRUE(current);
  ASSERT_TRUE(current->inbox.detail);
  EXPECT_EQ(qv::test::text_at(*current->inbox.detail, {"id"}), "21");
  EXPECT_EQ(current->inbox.unopened, 0);
}

TEST_F(InboxAccessTest, ARefreshCommittedDuringTheReadCancelsItsAnswer) {
  commit(InboxKind::Contacts, {contact_json("11")});
  InboxReadHooks hooks;
  // Runs once the rows have been read but before load returns. The commit goes straight to the
  // database without taking the shop lock, so it can happen while the read holds the shop.
  hooks.after_snapshot = [&] { commit(InboxKind::Contacts, {contact_json("11"), contact_json("12")}); };
  auto loaded = load(InboxKind::Contacts, "77", std::nullopt, hooks);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->inbox.revision, std::optional<std::string>("1"));
  const auto revision = loaded->inbox.revision;
  // The answer was built from revision 1 and the cache is now at 2, so the check must refuse it.
  // Cancelled tells this apart from a lost grant, and a new read then gets both contacts.
  auto checked = check_customer_inbox_access(services(), account_, shop_, InboxKind::Contacts,
                                             std::move(loaded->authorization), revision);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), SyncErrorCode::Cancelled);
  EXPECT_TRUE(shop_lock_free()) << "a failed check releases the authorization";

  auto next = load(InboxKind::Contacts);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->inbox.revision, std::optional<std::string>("2"));
  EXPECT_EQ(next->inbox.records.size(), 2u);
  auto passed = check_customer_inbox_access(services(), account_, shop_, InboxKind::Contacts,
                                            std::move(next->authorization), next->inbox.revision);
  ASSERT_TRUE(passed);
  EXPECT_FALSE(shop_lock_free()) << "a passed check hands the authorization back";
}

TEST_F(InboxAccessTest, TheFinalCheckMarksOnlyForALostGrant) {
  commit(InboxKind::Comments, {comment_json("21")});
  // Loads, applies `change`, then runs the final check, as if the change had come while the answer
  // was being built. Internal stands for a check that passed or a load that failed, so neither can
  // match the Forbidden expected below.
  const auto check_after = [&](const std::function<void()>& change) {
    auto loaded = load(InboxKind::Comments);
    EXPECT_TRUE(loaded);
    if (!loaded) return SyncErrorCode::Internal;
    change();
    const auto revision = loaded->inbox.revision;
    auto checked = within_deadline([&] {
      // The authorization is moved in, so the check owns the shop lock and can let it go before
      // marking. Kept by the caller, it would block the marking.
      return check_customer_inbox_access(services(), account_, shop_, InboxKind::Comments,
                                         std::move(loaded->authorization), revision);
    });
    return checked ? SyncErrorCode::Internal : checked.error();
  };

  // The refusal is recorded for reviews, another resource of the same shop, and still stops the
  // comments answer.
  EXPECT_EQ(check_after([&] {
              qv::test::run_sql(db(),
                                "INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code)"
                                " VALUES (?1, ?2, 'reviews', 'sync_forbidden')",
                                account_, shop_);
            }),
            SyncErrorCode::Forbidden);
  EXPECT_EQ(state_of(InboxKind::Comments), "1/1/0") << "a store-level refusal does not mark";
  // Cleared so that the next case is refused for the lost grant alone.
  qv::test::run_sql(db(), "DELETE FROM sync_checkpoints");

  // Same error code as above, but this time the kind is marked: 1/1/0 becomes 2/1/1 and its row is
  // purged.
  EXPECT_EQ(check_after([&] { revoke(InboxKind::Comments); }), SyncErrorCode::Forbidden);
  EXPECT_EQ(state_of(InboxKind::Comments), "2/1/1");
  EXPECT_EQ(rows_of(InboxKind::Comments), 0);
  EXPECT_TRUE(shop_lock_free());
}

// The same fixture set up without a payload key, so seal() cannot be used in these tests.
class InboxWithoutKeyTest : public InboxCacheTest {
 protected:
  InboxWithoutKeyTest() : InboxCacheTest(false) {}
};

// A copy sealed under a key that is gone since (the key store was reset,
// say) is still the cache: its rows count as unopened and the read answers.
TEST_F(InboxWithoutKeyTest, WithoutAKeyEveryCachedRowCountsAsUnopened) {
  // With nothing cached, the missing key alone is no error and nothing counts as unopened.
  auto before = load_customer_inbox(services(), account_, shop_, InboxKind::Contacts, std::nullopt);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->inbox.unopened, 0);
  before->authorization.release();
  // Committing no records needs no sealing and so no key, yet it sets revision 1 and a total of 2.
  // The two rows are then inserted directly.
  commit(InboxKind::Contacts, {}, 2);
  for (const std::string_view id : {"11", "12"}) {
    qv::test::run_sql(db(),
                      "INSERT INTO customer_inbox_records (account_id, shop_id, kind, id, payload_envelope,"
                      " payload_key_version) VALUES (?1, ?2, 'contacts', ?3, zeroblob(64), 1)",
                      account_, shop_, id);
  }
  auto after = load_customer_inbox(services(), account_, shop_, InboxKind::Contacts, std::nullopt);
  ASSERT_TRUE(after) << code_of(after.error());
  EXPECT_EQ(after->inbox.revision, std::optional<std::string>("1"));
  // Both rows are counted and neither is returned, while the revision still shows that a refresh
  // once succeeded.
  EXPECT_EQ(after->inbox.unopened, 2);
  EXPECT_TRUE(after->inbox.records.empty());
}

}  // namespace
}  // namespace qv::customers::test
