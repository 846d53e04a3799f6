// The staff snapshot read, the staff-write check and the refresh against a
// scripted platform: the answer as the page receives it, what a stored
// snapshot's problems do to it, who can manage staff, the checks before a
// change, and the deny paths under a watchdog with a writer queued on the
// shop's lock (a task that asked for the lock again while holding it would
// wait behind that writer for ever; the watchdog fails the test instead).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../content/sealed_mirror_fixture.h"
#include "auth/auth_config.h"
#include "core/json.h"
#include "domains/shop_settings/staff_cache.h"
#include "domains/shop_settings/staff_guards.h"
#include "domains/shop_settings/staff_read.h"
#include "domains/shop_settings/staff_refresh.h"
#include "domains/shop_settings/staff_source.h"
#include "freed_text_watch.h"
#include "support/database_helpers.h"
#include "support/json_reading.h"

namespace qv::shop_settings {
namespace {

using sync::SyncErrorCode;

// Stores sealed snapshots and shop records the way production code would find them, then runs the
// read, the write check and the refresh on a separate thread with a time limit. Results come back
// as text, either the JSON answer, "ok:" with a generation, or "error:" with a code, so one
// comparison covers success and failure. Hooks let a test act at chosen moments inside a call,
// such as changing the row between two state reads or queueing a writer while a lock is held. The
// refresh tests add a scripted staff list on top of the same fixture and share its cache row.
constexpr std::string_view kAccount = "4242";
constexpr std::string_view kShop = "77";
constexpr std::string_view kRun = "sync_0123456789abcdef0123456789ABCDEF";

std::string code_text(SyncErrorCode code) { return "error:" + std::string(sync::sync_error_code_name(code)); }

// Runs `body` on its own thread; a call that does not end within the limit
// fails the test and ends the process instead of hanging it.
template <class Body>
auto within_watchdog(Body body) {
  // The future of std::async waits for its thread when destroyed, so a stuck call could not be
  // left behind by simply returning from here.
  auto future = std::async(std::launch::async, std::move(body));
  if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "deadlock: the call did not end";
    std::fprintf(stderr, "staff watchdog: a call did not end\n");
    // Ends the process without running destructors, which would otherwise block on the stuck
    // thread or on the locks it holds.
    std::_Exit(1);
  }
  return future.get();
}

// A text that does not parse fails the test and shows itself in the message; the caller gets a
// default value and goes on.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : json::Value();
}

// `user` and `extra` are pasted in as raw JSON: the user is a bare number and `extra` holds whole
// members without a leading comma. member(12, "7") gives id 12, user_id 7, name "M12", level
// EMPLOYEE and a null override.
std::string member(std::uint64_t id, std::string_view user, std::string_view extra = {}) {
  return "{\"id\":" + std::to_string(id) + ",\"shop_id\":77,\"user_id\":" + std::string(user) +
         ",\"name\":\"M" + std::to_string(id) + "\",\"level\":\"EMPLOYEE\",\"override\":null" +
         (extra.empty() ? "" : "," + std::string(extra)) + "}";
}

// `total` follows the entries, but `count` is raw JSON given by the caller. It can therefore be
// "null" or contradict the entries, as the tests of unusable snapshots need.
json::Value list_page(const std::vector<std::string>& entries, std::string_view count) {
  std::string text = "{\"staff\":[";
  for (std::size_t i = 0; i < entries.size(); ++i) text += (i ? "," : "") + entries[i];
  return parsed(text + "],\"total\":" + std::to_string(entries.size()) + ",\"staff_count\":" + std::string(count) +
                "}");
}

// Members 11, 12, 13 of users 4242, 7, 8 and one invite 90.
StaffSource three_members(std::string_view viewer_extra = {}) {
  // Both lists repeat the same staff_count of 3, the number of members; the invite is not part of
  // it.
  return StaffSource{
      {list_page({member(11, "4242", viewer_extra), member(12, "7"), member(13, "8")}, "3")},
      {list_page({"{\"id\":90,\"email\":\"new@example.com\",\"level\":\"VIEWER\"}"}, "3")}};
}

// A writer queued on the shop's lock from another thread, let go when the
// holders are done.
class QueuedWriter {
 public:
  QueuedWriter(sync::SyncShared& shared, std::string_view account, std::string_view shop)
      : shared_(shared), scope_{std::string(account), std::string(shop)} {}
  ~QueuedWriter() {
    // Joined in the destructor's body, while the counters the threads write still exist. A writer
    // ends only once it has been granted the lock, so a hold still alive here would block for
    // ever.
    for (std::thread& t : threads_) t.join();
  }

  // Starts a writer and waits until it is queued behind the current holder
  // (or got the lock at once, when nobody holds it).
  void queue() {
    auto lock = shared_.scope_locks.scope_lock(scope_);
    ASSERT_TRUE(lock);
    // Taken before the new thread starts, so writers still queued from earlier calls are not
    // mistaken for this one.
    const std::size_t waiting = (*lock)->waiting();
    // Shared with the thread because this function normally returns while the writer is still
    // waiting.
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.emplace_back([this, done, keep = *lock] {
      auto guard = shared_.scope_locks.lock(scope_, FairRwLock::Mode::Exclusive);
      // Counted before `done` is set, so whoever sees `done` also sees the grant. The guard goes
      // at the end of the lambda, so the writer lets go of the lock at once.
      ++granted_;
      *done = true;
    });
    // The wait is bounded: if the waiting count is never seen to rise, the test goes on after two
    // seconds instead of hanging here.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!*done && (*lock)->waiting() <= waiting && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++queued_;
  }
  int queued() const { return queued_; }
  int granted() const { return granted_; }

 private:
  sync::SyncShared& shared_;
  sync::ScopeKey scope_;
  std::vector<std::thread> threads_;
  // A plain int is enough although queue() runs on watchdog threads: the test waits for each such
  // call to end before it reads the count. `granted_` is raised by the writers themselves at any
  // time, hence atomic.
  int queued_ = 0;
  std::atomic<int> granted_{0};
};

class StaffReadTest : public test::SealedMirrorTest {
 protected:
  explicit StaffReadTest(bool payload_key = true)
      : SealedMirrorTest("staff-read-test-namespace", kAccount, kShop, payload_key) {}

  // Built anew for each call, so a hook has to be set in `hooks_` before the services are made.
  StaffServices services() { return {*auth_, shared_, [this] { return location_; }, keyring_, hooks_}; }

  // `column` may be any SQL expression over the row, such as "payload_envelope IS NULL". -1 means
  // that there is no row or that the value is NULL.
  std::int64_t value(std::string_view column) {
    return test::scalar(db(), "SELECT COALESCE((SELECT " + std::string(column) +
                                  " FROM staff_management_cache WHERE account_id = '4242' AND shop_id = '77'), -1)");
  }

  // The seal is bound to its context of account, shop, scope, record key and version. Sealing for
  // one shop and storing under another therefore gives an envelope that the read cannot open. On
  // failure the test is marked failed and empty bytes are returned.
  storage::Bytes seal(std::string_view plaintext, std::string_view shop = kShop) {
    // Two layers are checked: the load itself may fail, and it may succeed without finding a key.
    auto key = storage::load_payload_key(*keyring_, account_);
    EXPECT_TRUE(key && *key);
    if (!key || !*key) return {};
    const storage::SealContext context{account_, std::string(shop), std::string(kStaffSealScope),
                                       std::string(kStaffRecordKey), 1};
    auto sealed = storage::seal_payload(
        *keyring_, **key, context,
        crypto::ByteView(reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size()));
    EXPECT_TRUE(sealed);
    return sealed ? storage::Bytes(sealed->begin(), sealed->end()) : storage::Bytes{};
  }

  // A committed snapshot at `generation`, stored under `key_version`.
  void store_snapshot(const StaffSource& source, std::int64_t generation = 1, std::int64_t key_version = 1,
                      std::string_view sealed_for = kShop) {
    // ?3 fills both generation and last success, which is what makes the row a committed one. The
    // seal is made with version 1 whatever `key_version` says, so passing 2 stores a row whose
    // column disagrees with its envelope. REPLACE also drops an earlier denial.
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO staff_management_cache (account_id, shop_id, generation,"
                  " last_success_generation, denied, payload_envelope, payload_key_version, refreshed_at)"
                  " VALUES (?1, ?2, ?3, ?3, 0, ?4, ?5, '2024-06-01T08:00:00.000Z')",
                  account_, shop_, generation, seal(serialize_staff_source(source), sealed_for), key_version);
  }

  // The mirror's shop singleton naming `owner` (and carrying `note`, when
  // given), sealed as the sync engine seals it.
  void store_shop(std::string_view owner, std::string_view note = {}) {
    // The owner goes in as a bare number, like the user ids of the staff entries, while the answer
    // gives it as a string.
    const std::string record = "{\"id\":77,\"name\":\"North\",\"user_id\":" + std::string(owner) +
                               (note.empty() ? "" : ",\"note\":\"" + std::string(note) + "\"") + "}";
    auto record_key = storage::canonical_record_key("shop", "singleton", shop_);
    ASSERT_TRUE(record_key);
    auto key = storage::load_payload_key(*keyring_, account_);
    ASSERT_TRUE(key && *key);
    const auto context = storage::canonical_seal_context(account_, shop_, "shop", *record_key, 1);
    auto envelope = storage::seal_payload(
        *keyring_, **key, context, crypto::ByteView(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
    ASSERT_TRUE(envelope);
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO canonical_sync_records (account_id, shop_id, resource, record_key,"
                  " identity_kind, remote_updated_at, tombstone, payload_envelope, payload_key_version, seen_run_id)"
                  " VALUES (?1, ?2, 'shop', ?3, 'singleton', '2024-05-01T00:00:00.000Z', 0, ?4, 1, 'run-1')",
                  account_, shop_, *record_key, storage::Bytes(*envelope));
    // The record and the state of its resource are separate rows. Tests that want the owner
    // unknown delete the record and leave this state in place.
    test::run_sql(db(),
                  "INSERT OR REPLACE INTO canonical_sync_resource_state (account_id, shop_id, resource, state,"
                  " last_complete_run_id) VALUES (?1, ?2, 'shop', 'complete', ?3)",
                  account_, shop_, kRun);
  }

  void sign_in_without(std::string_view scope) {
    // The scope is left out of the required list as well as the granted one, so that the sign-in
    // itself asks for no more than it gets.
    config_.required_scope_text = test::joined_scopes(auth::kReadScopes, scope);
    sign_in({account_}, account_, {.scope = test::joined_scopes(auth::kRequestedScopes, scope)});
  }

  sync::StaffManagementRequest read_request() const {
    sync::StaffManagementRequest request;
    request.expected_account_id = account_;
    request.shop_id = shop_;
    return request;
  }
  std::string read() {
    const sync::StaffManagementRequest request = read_request();
    const StaffServices s = services();
    // Capturing by reference is sound because within_watchdog returns only after the call has
    // ended; otherwise the process is gone.
    auto answer = within_watchdog([&] { return local_staff_management(s, request); });
    return answer ? *answer : code_text(answer.error());
  }
  // An error answer is not JSON, so a failed read shows up as a parse failure carrying its
  // "error:" text.
  json::Value snapshot() { return parsed(read()); }

  std::string authorize(std::string_view action, std::optional<std::string_view> revision,
                        std::optional<std::string_view> target) {
    const StaffServices s = services();
    auto grant = within_watchdog(
        [&] { return authorize_staff_action(s, kAccount, kShop, revision, target, action, false); });
    return grant ? "ok:" + std::to_string(grant->generation) : code_text(grant.error());
  }

  StaffHooks hooks_;
};

// What is not known is null rather than zero or false: no count, no revision and no verdict on
// managing. `complete` is false although nothing was unopened or invalid, because there is no
// snapshot yet.
TEST_F(StaffReadTest, ANeverRefreshedShopAnswersAnEmptyUnknownSnapshot) {
  EXPECT_EQ(read(),
            R"({"accountId":"4242","shopId":"77","viewerUserId":"4242","ownerUserId":null,"revision":null,)"
            R"("refreshedAt":null,"visibility":"unknown","staffCount":null,"complete":false,"unopened":0,)"
            R"("invalid":0,"canManage":null,"members":[],"invites":[]})");
}

// The escaped tab makes one e-mail invalid, so `invalid` is 1 and `complete` is false, yet member
// 12 is still listed with its other fields known. canManage is null although the shop record names
// the viewer as owner, since the snapshot is not complete. The revision "4" is the row's
// generation.
TEST_F(StaffReadTest, AStoredSnapshotIsAnsweredWithItsEntriesAndFieldStates) {
  store_shop("4242");
  StaffSource source = three_members();
  // An e-mail with a control character is invalid, not fatal.
  source.members[0] = list_page({member(11, "4242"), member(12, "7", "\"email\":\"a\\tb\""), member(13, "8")}, "3");
  store_snapshot(source, 4);
  EXPECT_EQ(read(),
            R"({"accountId":"4242","shopId":"77","viewerUserId":"4242","ownerUserId":"4242","revision":"4",)"
            R"("refreshedAt":"2024-06-01T08:00:00.000Z","visibility":"full","staffCount":3,"complete":false,)"
            R"("unopened":0,"invalid":1,"canManage":null,"members":[)"
            R"({"id":"11","userId":"4242","name":"M11","level":"EMPLOYEE","override":null,"fieldStates":)"
            R"({"email":"missing","level":"known","name":"known","override":"known","updatedAt":"missing","userId":"known"}},)"
            R"({"id":"12","userId":"7","name":"M12","level":"EMPLOYEE","override":null,"fieldStates":)"
            R"({"email":"invalid","level":"known","name":"known","override":"known","updatedAt":"missing","userId":"known"}},)"
            R"({"id":"13","userId":"8","name":"M13","level":"EMPLOYEE","override":null,"fieldStates":)"
            R"({"email":"missing","level":"known","name":"known","override":"known","updatedAt":"missing","userId":"known"}}],)"
            R"("invites":[{"id":"90","email":"new@example.com","level":"VIEWER","fieldStates":)"
            R"({"email":"known","level":"known","name":"missing","override":"missing","updatedAt":"missing","userId":"missing"}}]})");
}

// What the read opens (the snapshot and the shop record) is parsed into
// trees of the plaintext's values; a value no answer carries must be wiped
// before the read frees its copy. The read runs on this thread, whose
// parser buffers a first read has sized.
TEST_F(StaffReadTest, TheReadWipesWhatItOpenedBeforeFreeingIt) {
  if (!test::FreedTextWatch::available()) GTEST_SKIP() << "needs the address sanitizer's allocator hooks";
  constexpr std::string_view kNote = "private-note-6f1c2a9e";
  const std::string note_member = "\"note\":\"" + std::string(kNote) + "\"";
  struct Case {
    std::string_view name;
    bool in_shop;
    bool in_snapshot;
  };
  // The note sits in one place per case, so a hit tells which of the two plaintexts was freed
  // unwiped.
  for (const Case& c : {Case{"the snapshot", false, true}, Case{"the shop record", true, false}}) {
    SCOPED_TRACE(c.name);
    store_shop("4242", c.in_shop ? kNote : std::string_view());
    store_snapshot(three_members(c.in_snapshot ? note_member : std::string()));
    const StaffServices s = services();
    // The unwatched first read lets the parser's buffers grow to size; otherwise their
    // reallocation during the watched read could free text as well.
    ASSERT_TRUE(local_staff_management(s, read_request()));
    std::size_t hits = 0;
    {
      // The watch covers the second read alone. Its hits are copied out before the block ends, and
      // the check follows outside it.
      test::FreedTextWatch watch(kNote);
      auto answer = local_staff_management(s, read_request());
      ASSERT_TRUE(answer);
      // The note must not be in the answer, or finding it in freed memory would prove nothing
      // about the wiping.
      EXPECT_EQ(answer->find(kNote), std::string::npos);
      hits = watch.hits();
    }
    EXPECT_EQ(hits, 0u);
  }
}

// A wrong key version counts as invalid and a failed opening as unopened, never both, and either
// way no members are listed. A count that contradicts the users also costs the whole list:
// staff_count 4 against users 4242, 7 and 8 gives invalid 1 and no members. The self-only list has
// a null count, so there is nothing to contradict and it is complete.
TEST_F(StaffReadTest, ASnapshotThatCannotBeUsedIsCountedNotFailed) {
  struct Case {
    const char* name;
    std::function<void()> store;
    std::string unopened, invalid, members;
  };
  const std::vector<Case> cases{
      {"key version 2", [&] { store_snapshot(three_members(), 1, 2); }, "0", "1", "0"},
      {"sealed for another shop", [&] { store_snapshot(three_members(), 1, 1, "78"); }, "1", "0", "0"},
      {"count 4 for three users",
       [&] {
         // Both lists get the count 4, so they agree with each other. With the invite gone, only
         // the three members stand against it.
         StaffSource s = three_members();
         s.members[0] = list_page({member(11, "4242"), member(12, "7"), member(13, "8")}, "4");
         s.invites[0] = list_page({}, "4");
         store_snapshot(s);
       },
       "0", "1", "0"},
      {"self-only with the viewer alone",
       [&] { store_snapshot(StaffSource{{list_page({member(11, "4242")}, "null")}, {list_page({}, "null")}}); },
       "0", "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.store();
    const json::Value v = snapshot();
    EXPECT_EQ(test::text_at(v, {"unopened"}), c.unopened);
    EXPECT_EQ(test::text_at(v, {"invalid"}), c.invalid);
    EXPECT_EQ(std::to_string(v.find("members")->as_array().size()), c.members);
    EXPECT_EQ(test::text_at(v, {"complete"}), c.unopened == "0" && c.invalid == "0" ? "true" : "false");
  }
  // These two reads use the row left by the last case, so the self-only case has to stay at the
  // end of the table.
  EXPECT_EQ(test::text_at(snapshot(), {"visibility"}), "self");
  EXPECT_EQ(test::text_at(snapshot(), {"staffCount"}), "null");
}

// Ownership comes first, then a readable override, then the level. ACCESS-WRITE false refuses an
// ADMIN and true admits a VIEWER, while an empty or null override leaves the level to decide. The
// result is null where it cannot be settled: the override does not say anything about
// ACCESS-WRITE, or an employee might still be the owner because no shop record names one.
TEST_F(StaffReadTest, WhoCanManageStaff) {
  struct Case {
    const char* name;
    std::optional<std::string_view> owner;  // the shop record's user
    std::string viewer_extra;               // replaces the viewer entry's level and override
    std::string can_manage;
  };
  const std::vector<Case> cases{
      {"the owner, whatever the entry", "4242", R"("level":"VIEWER","override":{"ACCESS-WRITE":false})", "true"},
      {"admin without override", "1", R"("level":"ADMIN","override":null)", "true"},
      {"admin with an empty override", std::nullopt, R"("level":"ADMIN","override":[])", "true"},
      {"admin refused by its override", "1", R"("level":"ADMIN","override":{"ACCESS-WRITE":false})", "false"},
      {"granted by the override", "1", R"("level":"VIEWER","override":{"ACCESS-WRITE":true})", "true"},
      {"an unreadable override", "1", R"("level":"ADMIN","override":{"ACCESS-EDIT":true})", "null"},
      {"an employee, owner known", "1", R"("level":"EMPLOYEE","override":null)", "false"},
      {"an employee, owner unknown", std::nullopt, R"("level":"EMPLOYEE","override":null)", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's owner; a case without one must find no shop record.
    test::run_sql(db(), "DELETE FROM canonical_sync_records");
    if (c.owner) store_shop(*c.owner);
    StaffSource s = three_members();
    // Written out by hand because member() already sets a level and an override. The viewer's name
    // is absent here, which does not stop the verdict.
    s.members[0] = list_page(
        {"{\"id\":11,\"shop_id\":77,\"user_id\":4242," + c.viewer_extra + "}", member(12, "7"), member(13, "8")}, "3");
    store_snapshot(s);
    EXPECT_EQ(test::text_at(snapshot(), {"canManage"}), c.can_manage);
  }
}

// The checks tell a malformed request from an outdated one. Against generation 3, revision "03" or
// none at all is invalid, while "2" is well formed but stale and gives cancelled. Targets are
// entry ids, not user ids, and belong to one list: 90 is an invite, so it can be revoked but not
// removed, and 12 the other way round. An invite takes no target, and a plain read needs neither
// revision nor target.
TEST_F(StaffReadTest, AChangeNeedsTheCurrentFullSnapshotAndItsTarget) {
  store_shop("4242");
  StaffSource source = three_members();
  // Member 13 has no override field here. This source is stored only after the table has run
  // against the plain one.
  source.members[0] = list_page({member(11, "4242"), member(12, "7"), "{\"id\":13,\"shop_id\":77,\"user_id\":8}"}, "3");
  store_snapshot(three_members(), 3);
  struct Case {
    std::string action;
    std::optional<std::string_view> revision, target;
    std::string result;
  };
  const std::vector<Case> cases{
      {"read", std::nullopt, std::nullopt, "ok:3"},
      {"invite", "3", std::nullopt, "ok:3"},
      {"invite", "3", "12", "error:sync_invalid_request"},
      {"invite", "2", std::nullopt, "error:sync_cancelled"},
      {"invite", std::nullopt, std::nullopt, "error:sync_invalid_request"},
      {"invite", "03", std::nullopt, "error:sync_invalid_request"},
      {"promote", "3", std::nullopt, "error:sync_invalid_request"},
      {"remove", "3", "12", "ok:3"},
      {"remove", "3", "14", "error:sync_cancelled"},
      {"remove", "3", "90", "error:sync_cancelled"},
      {"remove", "3", std::nullopt, "error:sync_invalid_request"},
      {"revoke-invite", "3", "90", "ok:3"},
      {"revoke-invite", "3", "12", "error:sync_cancelled"},
      {"override", "3", "13", "ok:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action + " " + std::string(c.revision.value_or("-")) + " " + std::string(c.target.value_or("-")));
    EXPECT_EQ(authorize(c.action, c.revision, c.target), c.result);
  }
  // An override of a member whose override could not be read.
  store_snapshot(source, 3);
  // Only the target's own override matters: 13 is refused and 12 passes on the same snapshot.
  EXPECT_EQ(authorize("override", "3", "13"), "error:sync_invalid_server_response");
  EXPECT_EQ(authorize("override", "3", "12"), "ok:3");
  // A self-only snapshot, even complete, is no ground for a change.
  store_snapshot(StaffSource{{list_page({member(11, "4242")}, "null")}, {list_page({}, "null")}}, 3);
  EXPECT_EQ(authorize("invite", "3", std::nullopt), "error:sync_cancelled");
  // Nobody who can manage.
  test::run_sql(db(), "DELETE FROM canonical_sync_records");
  // With the shop record gone the owner is unknown and the viewer is an EMPLOYEE, so the verdict
  // is null. The check treats that as a refusal, not as a maybe.
  store_snapshot(three_members(), 3);
  EXPECT_EQ(authorize("invite", "3", std::nullopt), "error:sync_forbidden");
}

// The denial has no observed generation, so it claims first: 2 becomes 3 with the claim and 4 with
// the denial. The snapshot goes with it.
TEST_F(StaffReadTest, AReadWithoutTheStaffGrantDeniesTheCache) {
  store_snapshot(three_members(), 2);
  sign_in_without(kStaffWriteScopeText);
  EXPECT_EQ(read(), "error:sync_forbidden");
  EXPECT_EQ(value("denied"), 1);
  EXPECT_EQ(value("generation"), 4);
  EXPECT_EQ(value("payload_envelope IS NULL"), 1);
}

// The read loads the row's state again after building its answer and compares. Generation 2 at the
// start and 3 at the end means the answer is outdated, so it is cancelled. The second half starts
// from 3 and changes just the flag, which has to win as Forbidden.
TEST_F(StaffReadTest, ACommitBetweenTheTwoStateReadsCancelsTheRead) {
  store_snapshot(three_members(), 2);
  hooks_.before_second_state = [&] {
    // Another connection commits a newer refresh while this read builds its
    // answer.
    test::run_sql(db(), "UPDATE staff_management_cache SET generation = 3, last_success_generation = 3");
  };
  EXPECT_EQ(read(), "error:sync_cancelled");
  hooks_.before_second_state = [&] { test::run_sql(db(), "UPDATE staff_management_cache SET denied = 1"); };
  EXPECT_EQ(read(), "error:sync_forbidden");
}

// ---------------------------------------------------------------- refresh

// The platform's staff list as the refresh asks for it, with scripted
// faults.
struct FakeStaff {
  std::vector<std::string> members{member(11, "4242"), member(12, "7"), member(13, "8")};
  std::vector<std::string> invites{"{\"id\":90,\"email\":\"new@example.com\",\"level\":\"VIEWER\"}"};
  std::string count = "3";
  int calls = 0;
  std::vector<std::string> served;
  // Gets the call's number, counted from 1. An empty result lets the call through; a code makes it
  // fail.
  std::function<std::optional<sync::ApiErrorCode>(int call)> fault;

  std::expected<json::Value, sync::ApiErrorCode> serve(const sync::ApiRequest& request) {
    ++calls;
    EXPECT_EQ(request.operation, "shop.staff.list");
    EXPECT_EQ(request.params.at("shop_id"), "77");
    EXPECT_EQ(request.query.at("limit"), "100");
    EXPECT_EQ(request.query.at("sortBy"), "id");
    EXPECT_EQ(request.query.at("sortDesc"), "false");
    const bool pending = request.query.at("pending") == "true";
    // Recorded before the fault is asked, so a call that fails is listed too.
    served.push_back((pending ? "invites@" : "members@") + request.query.at("offset"));
    if (fault) {
      if (auto code = fault(calls)) return std::unexpected(*code);
    }
    return list_page(pending ? invites : members, count);
  }
};

class StaffRefreshTest : public StaffReadTest {
 protected:
  StaffRefreshServices refresh_services(FakeStaff& fake, StaffRefreshHooks hooks = {}) {
    StaffRefreshServices s{services(), nullptr, nullptr, std::move(hooks), {}};
    // Holds the fake by reference, so the fake has to outlive every call made with these services.
    s.platform_call = [&fake](sync::ApiRequest request, std::stop_token) { return fake.serve(request); };
    // Forbidden has to keep its meaning, since it is what leads to a denial; other platform codes
    // collapse into Server.
    s.api_error = [](sync::ApiErrorCode code) {
      return code == sync::ApiErrorCode::Forbidden ? SyncErrorCode::Forbidden : SyncErrorCode::Server;
    };
    return s;
  }

  std::string refresh(FakeStaff& fake, StaffRefreshHooks hooks = {}) {
    sync::StaffManagementRequest request;
    request.expected_account_id = account_;
    request.shop_id = shop_;
    const StaffRefreshServices s = refresh_services(fake, std::move(hooks));
    auto answer = within_watchdog([&] { return refresh_staff_management_cache(s, request); });
    return answer ? *answer : code_text(answer.error());
  }
};

// Members and invites are each fetched twice, in the same order, before anything is stored: four
// calls for one page per list. On an empty table the claim is 1, which becomes the revision. The
// refresh's answer has to match what a later read gives.
TEST_F(StaffRefreshTest, ARefreshStoresTheListReadTwiceAndAnswersTheRead) {
  FakeStaff fake;
  const json::Value v = parsed(refresh(fake));
  EXPECT_EQ(fake.served, (std::vector<std::string>{"members@0", "invites@0", "members@0", "invites@0"}));
  EXPECT_EQ(test::text_at(v, {"revision"}), "1");
  EXPECT_EQ(test::text_at(v, {"complete"}), "true");
  EXPECT_EQ(test::text_at(v, {"staffCount"}), "3");
  EXPECT_EQ(value("last_success_generation"), 1);
  EXPECT_EQ(json::write_canonical(v), json::write_canonical(snapshot()));
}

// The outer refresh claims 1 and is paused between its two passes while the inner one claims 2 and
// commits. The outer commit then finds a newer generation and is cancelled, leaving the inner
// result in place.
TEST_F(StaffRefreshTest, OfTwoOverlappingRefreshesOnlyTheLaterOneStores) {
  FakeStaff fake;
  std::string inner;
  StaffRefreshHooks hooks;
  hooks.between_reads = [&] {
    // Keeps a repeated hook call from starting another refresh; "running" makes the string
    // non-empty before the inner one begins. That one gets no hooks of its own.
    if (!inner.empty()) return;
    inner = "running";
    FakeStaff second;
    inner = refresh(second);
  };
  EXPECT_EQ(refresh(fake, hooks), "error:sync_cancelled");
  EXPECT_EQ(test::text_at(parsed(inner), {"revision"}), "2");
  EXPECT_EQ(value("last_success_generation"), 2);
}

// The deny paths, each with a writer queued on the shop's lock while the
// code holds it shared: a task that asked for the lock again, or denied
// before letting go of its read, would never end.
TEST_F(StaffRefreshTest, DenialsNeverWaitOnTheirOwnReadWithAWriterQueued) {
  // Declared before the grant below, so it is destroyed after it: its destructor waits for writers
  // that can proceed only once the test's own holds are gone.
  QueuedWriter writer(shared_, kAccount, kShop);
  hooks_.after_read_lock = [&] { writer.queue(); };

  // A refused write: the load of a denied row fails, then denies.
  store_snapshot(three_members(), 2);
  test::run_sql(db(), "UPDATE staff_management_cache SET denied = 1");
  // The guards take their services here, after the hook has been set.
  auto guards = make_staff_guards(services());
  auto refused = within_watchdog([&] {
    return guards->authorize_staff_action(kAccount, kShop, "2", std::nullopt, sync::StaffAction::Invite);
  });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncErrorCode::Forbidden);
  // No generation was observed, so the denial claims 3 and ends at 4, even though the row was
  // already denied.
  EXPECT_EQ(value("generation"), 4);

  // An accepted check hands its hold over; dropping it lets the writer in,
  // and the denial after the platform's refusal applies at its generation.
  store_snapshot(three_members(), 5);
  store_shop("4242");
  auto granted = within_watchdog([&] {
    return guards->authorize_staff_action(kAccount, kShop, "5", std::nullopt, sync::StaffAction::Invite);
  });
  ASSERT_TRUE(granted) << code_text(granted.error());
  EXPECT_NE(granted->held, nullptr);
  EXPECT_EQ(granted->generation, std::optional<std::int64_t>(5));
  // The hold has to go before the denial, which needs the lock exclusively and would otherwise
  // wait for this very grant.
  granted->held.reset();
  within_watchdog([&] {
    guards->deny_staff_management_cache(5, kAccount, kShop);
    return 0;
  });
  EXPECT_EQ(value("denied"), 1);
  // Here the generation is known, so there is no claim: 5 becomes 6 in one step.
  EXPECT_EQ(value("generation"), 6);

  // A refused page: the platform's 403 on the second call.
  store_snapshot(three_members(), 7);
  FakeStaff fake;
  fake.fault = [&](int call) {
    writer.queue();  // nothing of the shop may be held while the platform is asked
    return call == 2 ? std::optional(sync::ApiErrorCode::Forbidden) : std::nullopt;
  };
  EXPECT_EQ(refresh(fake), "error:sync_forbidden");
  EXPECT_EQ(value("denied"), 1);
  // The refresh claims 8, and the denial at that claim makes it 9.
  EXPECT_EQ(value("generation"), 9);

  // The wipe: a full snapshot, and the account now sees only itself.
  store_snapshot(three_members(), 10);
  FakeStaff self;
  // One entry and a null count are what the platform shows an account that sees only itself.
  self.members = {member(11, "4242")};
  self.count = "null";
  self.fault = [&](int) -> std::optional<sync::ApiErrorCode> {
    writer.queue();
    return std::nullopt;
  };
  const json::Value v = parsed(refresh(self));
  EXPECT_EQ(test::text_at(v, {"visibility"}), "self");
  // The claim raises 10 to 11. The wipe of the old full snapshot leaves the number alone, so the
  // commit still goes through at 11.
  EXPECT_EQ(test::text_at(v, {"revision"}), "11");
  // The platform calls account for six writers, two in the refused refresh and four in this one.
  // More than six shows that the hook under the read lock ran as well.
  EXPECT_GT(writer.queued(), 6);
}

}  // namespace
}  // namespace qv::shop_settings
