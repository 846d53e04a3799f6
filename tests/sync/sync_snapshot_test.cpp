// The snapshot and cancellation commands and the status events, on a real
// account database in a private folder, for accounts signed in through an
// in-memory credential store whose tokens never need a refresh (so nothing
// reaches the network).

#include "sync/sync_snapshot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "support/signed_in_account.h"
#include "storage/account_paths.h"
#include "storage/sync_status.h"
#include "session/registries.h"

namespace qv::sync {
namespace {

using test::int_at;
using test::run_sql;
using test::text_at;

// These ids repeat as literals in the SQL of db(), so change both together. Account 4242 is linked
// to shops 77 and 78, while shop 79 has a row but no link. Account 5151 only has a session, with
// no database row.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kOtherAccount = "5151";
constexpr std::string_view kShop = "77";
constexpr std::string_view kOtherShop = "78";

// "sync_" and 32 copies of `digit`.
std::string run_id(char digit) { return "sync_" + std::string(32, digit); }

// Two accounts signed in, 4242 active; their tokens never need a refresh
// and the origins are never contacted.
class SyncSnapshotTest : public ::testing::Test, protected test::SignedInAccount {
 protected:
  SyncSnapshotTest() : SignedInAccount("snapshot-test-namespace") {}

  void SetUp() override {
    ASSERT_FALSE(data_.path().empty());
    sign_in({std::string(kAccount), std::string(kOtherAccount)}, std::string(kAccount));
  }

  // Runs before any member is destroyed, so the account service is dropped while shared_ and
  // store_ still exist.
  void TearDown() override { auth_.reset(); }

  // Only works out the path and creates nothing, so a test can ask whether the file exists. A
  // failed lookup is recorded as a test failure, and the empty path returned just lets the caller
  // go on.
  std::filesystem::path database_file() {
    const auto paths = storage::account_database_paths(location_.folders, location_.legacy, kAccount);
    EXPECT_TRUE(paths);
    return paths ? paths->database_file : std::filesystem::path();
  }

  // The account's database, placed on first use as a copy of the migrated
  // template with the account's two shops linked; the test's own connection
  // to it.
  storage::Database& db() {
    // The inserts run once per test, and a second pass would repeat the same ids. Every helper
    // that goes through db() places the file, so a test about its absence must not call them.
    if (!store_) {
      store_ = place_account_database(kAccount);
      // The method returns a reference and so has nothing to return on failure; the fatal gtest
      // assertions need a void function.
      if (!store_) std::abort();
      // Both shops start at revision 5, so an untouched shop reads 5 and one accepted cancel reads
      // 6.
      test::exec_ok(store_->database(), R"sql(
        INSERT INTO accounts (id) VALUES ('4242');
        INSERT INTO shops (id) VALUES ('77'), ('78'), ('79');
        INSERT INTO account_shops (account_id, shop_id) VALUES ('4242', '77'), ('4242', '78');
        INSERT INTO sync_preferences (account_id, shop_id, revision) VALUES
          ('4242', '77', 5), ('4242', '78', 5);
      )sql");
    }
    return store_->database();
  }

  storage::AccountStore& store() {
    // Called for its effect: it fills store_ before the dereference below.
    db();
    return *store_;
  }

  // The status decides completed_at: "running" leaves it NULL, while "succeeded" gets the current
  // time. A new unfinished status would have to join the IN list, or its rows would look
  // completed.
  void add_run(std::string_view id, std::string_view status, std::string_view shop = kShop) {
    run_sql(db(),
            "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status, started_at,"
            "   completed_at)"
            " VALUES (?1, ?2, ?3, 'manual', ?4, CURRENT_TIMESTAMP,"
            "   CASE WHEN ?4 IN ('queued', 'running', 'waiting_retry') THEN NULL"
            "        ELSE CURRENT_TIMESTAMP END)",
            id, kAccount, shop, status);
  }

  // Reads through the test's own connection, which checks the stored value independently of the
  // status a command returns.
  std::int64_t revision(std::string_view shop = kShop) {
    return int_at(db(), "SELECT revision FROM sync_preferences WHERE account_id = ?1 AND shop_id = ?2",
                  kAccount, shop);
  }

  // status|cancel_requested of the run.
  std::optional<std::string> run_state(std::string_view id) {
    // Joining both columns lets one comparison cover them: "running|1" is a run still going with a
    // cancel requested.
    return text_at(db(), "SELECT status || '|' || cancel_requested FROM sync_runs WHERE id = ?1", id);
  }

  // A count that can't be read becomes 99, so a check for 0 fails instead of passing by accident.
  std::uint64_t slots_in_flight() { return shared_.operation_slots.in_flight_count(kAccount).value_or(99); }

  // auth_ is dereferenced on each call, so a sign_in in the middle of a test takes effect at the
  // next snapshot.
  std::expected<storage::SyncStatus, SyncErrorCode> snapshot(std::string_view account = kAccount,
                                                             std::string_view shop = kShop) {
    return get_sync_snapshot(*auth_, shared_, location_,
                             SyncScopeRequest{{std::string(account), std::string(shop)}});
  }

  // The parameters run id, shop, account, but the request is filled account, shop, id. All are
  // text, so the compiler would not catch a swap.
  std::expected<storage::SyncStatus, SyncErrorCode> cancel(std::string_view id,
                                                           std::string_view shop = kShop,
                                                           std::string_view account = kAccount) {
    return cancel_sync(*auth_, shared_, location_,
                       CancelSyncRequest{{std::string(account), std::string(shop), std::string(id)}});
  }

  // gtest builds a new fixture for each test, so registered runs, held slots and an unusable
  // registry don't carry over to the next one.
  SyncShared shared_;
  std::optional<storage::AccountStore> store_;
};

// ---------------------------------------------------------------- get_sync_snapshot

TEST_F(SyncSnapshotTest, ScopeWithoutRunsGivesAnEmptyStatus) {
  db();
  const auto status = snapshot();
  // The streamed text is evaluated only when the assertion fails, which is the only time
  // status.error() may be read.
  ASSERT_TRUE(status) << sync_error_code_name(status.error());
  EXPECT_EQ(status->account_id, kAccount);
  EXPECT_EQ(status->shop_id, kShop);
  EXPECT_EQ(status->revision, 5u);
  EXPECT_FALSE(status->active_run);
  EXPECT_FALSE(status->last_run);
  EXPECT_TRUE(status->resources.empty());
  EXPECT_TRUE(status->events.empty());
  EXPECT_EQ(status->local_records, 0u);
  EXPECT_EQ(slots_in_flight(), 0u);
}

// Compares the command's answer with a direct load over the test's connection. The checks after
// that comparison make sure the two are not merely equal because both are empty.
TEST_F(SyncSnapshotTest, AnswersTheShopsStatusAsStored) {
  add_run(run_id('a'), "succeeded");
  add_run(run_id('b'), "running");
  run_sql(db(),
          "INSERT INTO sync_events (run_id, account_id, shop_id, resource, level, code, stage,"
          " affected_records, page_offset) VALUES (?1, ?2, ?3, 'products', 'warning',"
          " 'sync_response_too_large', 'response_validation', 2, 0)",
          run_id('b'), kAccount, kShop);

  // Blanks around the account id are trimmed.
  const auto status = snapshot(" 4242 ");
  ASSERT_TRUE(status) << sync_error_code_name(status.error());
  const auto stored = storage::load_sync_status(store(), kAccount, kShop);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*status, *stored);
  ASSERT_TRUE(status->active_run);
  EXPECT_EQ(status->active_run->id, run_id('b'));
  EXPECT_EQ(status->events.size(), 1u);
}

TEST_F(SyncSnapshotTest, PrologueFailuresAnswerTheirCodeAndReleaseTheSlot) {
  db();
  struct Case {
    std::string_view name;
    std::string_view account;
    std::string_view shop;
    SyncErrorCode code;
  };
  // Each row fails a different check. "7 7" has its blank inside, where trimming the ends can't
  // remove it; shop 79 exists but is not linked; account 5151 has a session but is not the active
  // one.
  for (const Case& c : std::vector<Case>{
           {"blank account", "  ", kShop, SyncErrorCode::NotAuthenticated},
           {"invalid shop", kAccount, "7 7", SyncErrorCode::InvalidShopId},
           {"shop not linked", kAccount, "79", SyncErrorCode::ShopNotAvailable},
           {"account not active", kOtherAccount, kShop, SyncErrorCode::AuthenticationChanged},
       }) {
    SCOPED_TRACE(c.name);
    const auto status = snapshot(c.account, c.shop);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), c.code);
    // Read after every case, because a slot kept by one early return would still be counted here.
    EXPECT_EQ(slots_in_flight(), 0u);
  }

  // While the account is quiesced a snapshot is refused with Cancelled. The successful snapshot
  // after lift() shows that nothing else caused the refusal.
  auto quiesce = shared_.operation_slots.quiesce(kAccount);
  ASSERT_TRUE(quiesce);
  const auto refused = snapshot();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::Cancelled);
  quiesce->lift();
  EXPECT_TRUE(snapshot());

  // Comes last because it replaces the sessions with none. The account id is well formed this
  // time, so NotAuthenticated comes from the missing sign-in and not from a blank id.
  sign_in({}, std::nullopt);
  const auto signed_out = snapshot();
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), SyncErrorCode::NotAuthenticated);
}

// ---------------------------------------------------------------- cancel_sync

TEST(RunIdTest, OnlySyncPrefixAndThirtyTwoHexDigitsPass) {
  struct Case {
    std::string text;
    bool ok;
  };
  // A valid id is 5 prefix bytes plus 32 hex digits, 37 in all, and the digits may be in either
  // case. The row with a leading blank has 31 digits, so its length is still 37 and a length check
  // alone would let it through.
  for (const Case& c : std::vector<Case>{
           {"sync_0123456789abcdef0123456789abcdef", true},
           {"sync_0123456789ABCDEF0123456789abcDEF", true},
           {"sync_0123456789abcdef0123456789abcde", false},     // 36 bytes
           {"sync_0123456789abcdef0123456789abcdef0", false},   // 38 bytes
           {"SYNC_0123456789abcdef0123456789abcdef", false},
           {"sync_0123456789abcdef0123456789abcdeg", false},
           {" sync_0123456789abcdef0123456789abcde", false},
           {"sync-0123456789abcdef0123456789abcdef", false},
           {"", false},
       }) {
    EXPECT_EQ(is_well_formed_run_id(c.text), c.ok) << "'" << c.text << "'";
  }
}

TEST_F(SyncSnapshotTest, MalformedRunIdIsRefusedBeforeTheSignInAndTheDatabase) {
  // Another account is active: the sign-in check would answer
  // AuthenticationChanged, and opening the store would create its file.
  sign_in({std::string(kAccount), std::string(kOtherAccount)}, std::string(kOtherAccount));
  // One id is a digit short, one has the prefix in capitals, and one has the right length but ends
  // in "g".
  for (const std::string& id : {std::string("sync_") + std::string(31, 'a'),
                                std::string("SYNC_") + std::string(32, 'a'),
                                std::string("sync_") + std::string(31, 'a') + "g"}) {
    const auto status = cancel(id);
    ASSERT_FALSE(status) << id;
    EXPECT_EQ(status.error(), SyncErrorCode::InvalidRequest) << id;
  }
  // Holds only because nothing before it in this test calls db(), which would place the file
  // itself.
  EXPECT_FALSE(std::filesystem::exists(database_file()));
  EXPECT_EQ(slots_in_flight(), 0u);
}

TEST_F(SyncSnapshotTest, CancellingTheRegisteredRunSetsItsFlagAndMarksIt) {
  add_run(run_id('b'), "running");
  RunCancelFlag flag;
  // The registry is given the flag together with the run id, which is how cancel can reach a run
  // by its scope. The entry stays in scope until the test ends.
  auto entry = shared_.active_runs.register_active_run(ScopeKey{std::string(kAccount), std::string(kShop)},
                                                       run_id('b'), flag);
  ASSERT_TRUE(entry);

  const auto status = cancel(run_id('b'));

  ASSERT_TRUE(status) << sync_error_code_name(status.error());
  EXPECT_TRUE(flag.is_set());
  EXPECT_EQ(run_state(run_id('b')), "running|1") << "the run decides its own end";
  // The answer already shows the step from 5 to 6, so it was read after the cancel was written.
  EXPECT_EQ(status->revision, 6u);
  EXPECT_EQ(revision(), 6);
  ASSERT_TRUE(status->active_run);
  EXPECT_EQ(status->active_run->id, run_id('b'));
  EXPECT_EQ(slots_in_flight(), 0u);
}

// The finished run keeps its status and its cancel_requested of 0, yet the shop's revision still
// goes from 5 to 6.
TEST_F(SyncSnapshotTest, CancellingAFinishedRunSucceedsWithoutChangingIt) {
  add_run(run_id('a'), "succeeded");
  const auto status = cancel(run_id('a'));
  ASSERT_TRUE(status) << sync_error_code_name(status.error());
  EXPECT_EQ(run_state(run_id('a')), "succeeded|0");
  EXPECT_EQ(status->revision, 6u);
  ASSERT_TRUE(status->last_run);
  EXPECT_EQ(status->last_run->status, "succeeded");
}

TEST_F(SyncSnapshotTest, ANewerRegisteredRunOfTheShopIsLeftAlone) {
  add_run(run_id('a'), "running");  // left behind in the database
  // Run 'c' is registered for the same account and shop but is not the one being cancelled.
  // Finding the entry by scope alone would stop it, so the run id has to match too. The row of run
  // 'a' is marked all the same.
  RunCancelFlag newer;
  auto entry = shared_.active_runs.register_active_run(ScopeKey{std::string(kAccount), std::string(kShop)},
                                                       run_id('c'), newer);
  ASSERT_TRUE(entry);

  ASSERT_TRUE(cancel(run_id('a')));

  EXPECT_FALSE(newer.is_set());
  EXPECT_EQ(run_state(run_id('a')), "running|1");
}

TEST_F(SyncSnapshotTest, RunOutsideTheScopeIsRefusedAndNothingIsWritten) {
  // The run is both running and registered under shop 78, so a cancel that ignored the shop would
  // find it and set its flag.
  add_run(run_id('d'), "running", kOtherShop);
  RunCancelFlag other_flag;
  auto entry = shared_.active_runs.register_active_run(
      ScopeKey{std::string(kAccount), std::string(kOtherShop)}, run_id('d'), other_flag);
  ASSERT_TRUE(entry);

  struct Case {
    std::string_view name;
    std::string id;
    std::string_view shop;
  };
  // The unlinked shop gives InvalidRequest here, whereas a snapshot of the same shop gives
  // ShopNotAvailable.
  for (const Case& c : std::vector<Case>{
           {"run of another shop", run_id('d'), kShop},
           {"unknown run", run_id('e'), kShop},
           {"shop not linked", run_id('d'), "79"},
       }) {
    SCOPED_TRACE(c.name);
    const auto status = cancel(c.id, c.shop);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), SyncErrorCode::InvalidRequest);
  }
  EXPECT_FALSE(other_flag.is_set());
  EXPECT_EQ(run_state(run_id('d')), "running|0");
  // Both shops are checked: the one named in the request and the one that owns the run.
  EXPECT_EQ(revision(kShop), 5);
  EXPECT_EQ(revision(kOtherShop), 5);
  EXPECT_EQ(slots_in_flight(), 0u);
}

TEST_F(SyncSnapshotTest, UnusableRunRegistryWritesNothing) {
  add_run(run_id('b'), "running");
  // With the registry unusable, cancel must fail before it writes. Otherwise the row would say a
  // cancel was requested although no running task had been told.
  shared_.active_runs.mark_unusable();
  const auto status = cancel(run_id('b'));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), SyncErrorCode::Internal);
  EXPECT_EQ(run_state(run_id('b')), "running|0");
  EXPECT_EQ(revision(), 5);
  EXPECT_EQ(slots_in_flight(), 0u);
}

// ---------------------------------------------------------------- events

TEST_F(SyncSnapshotTest, EventsCarryTheCurrentStatusUnderTheirNames) {
  add_run(run_id('b'), "running");
  std::vector<std::pair<std::string, std::string>> sent;
  // The sink appends to a local vector, and the test reads it without waiting, so events have to
  // be delivered before the emit call returns.
  const SyncEventSink sink = [&](std::string_view event, std::string payload) {
    sent.emplace_back(std::string(event), std::move(payload));
  };

  emit_sync_status_event(sink, store(), kAccount, kShop, SyncStatusEvent::Progress);
  // No WHERE is needed, as the test has a single run. The change gives the next event a different
  // payload from the first.
  run_sql(db(), "UPDATE sync_runs SET status = 'succeeded', completed_at = CURRENT_TIMESTAMP");
  emit_sync_status_event(sink, store(), kAccount, kShop, SyncStatusEvent::Completed);
  // The run has succeeded by now, yet the event goes out as failed: the name follows the enum
  // argument, not the stored status.
  emit_sync_status_event(sink, store(), kAccount, kShop, SyncStatusEvent::Failed);

  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].first, "sync://progress");
  EXPECT_EQ(sent[1].first, "sync://completed");
  EXPECT_EQ(sent[2].first, "sync://failed");
  EXPECT_NE(sent[0].second, sent[1].second) << "every event reads the status afresh";
  const auto now = storage::load_sync_status(store(), kAccount, kShop);
  ASSERT_TRUE(now);
  EXPECT_EQ(sent[2].second, storage::serialize_sync_status(*now));
}

TEST_F(SyncSnapshotTest, UnreadableStatusOrFailingSinkSendsNothingAndRaisesNothing) {
  int calls = 0;
  const SyncEventSink counting = [&](std::string_view, std::string) { ++calls; };
  // Shop 79 is not linked to the account, so there is no status to send and the sink is never
  // called.
  emit_sync_status_event(counting, store(), kAccount, "79", SyncStatusEvent::Progress);
  EXPECT_EQ(calls, 0);

  const SyncEventSink throwing = [&](std::string_view, std::string) {
    ++calls;
    throw std::runtime_error("window gone");
  };
  emit_sync_status_event(throwing, store(), kAccount, kShop, SyncStatusEvent::Failed);
  // The count shows that the sink was reached and did throw, so the exception was stopped inside
  // the emit call.
  EXPECT_EQ(calls, 1);
  // There is nothing to count for an empty sink; the test passes if the call returns, since gtest
  // reports an escaping exception as a failure.
  emit_sync_status_event(SyncEventSink{}, store(), kAccount, kShop, SyncStatusEvent::Failed);
}

}  // namespace
}  // namespace qv::sync
