// The staff list end to end: the built driver signs in against the fake
// platform, pulls shop 101's members (three pages of 100) and invites twice,
// seals them and reads them back through local_staff_management. A list that
// changes between the two reads, or any other failed refresh, keeps the older
// copy; the platform's 403 closes the cache; an account that now sees only
// itself loses the old full list at once. The staff writes go through
// api_execute behind the staff preflight, which refuses a stale revision
// before anything is sent.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"

namespace qv::test {
namespace {

constexpr std::string_view kScope = R"({"expectedAccountId":"42","shopId":"101"})";

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

class StaffEndToEnd : public CatalogDriverTest {
 protected:
  void SetUp() override {
    CatalogDriverTest::SetUp();
    if (IsSkipped()) return;
    // The shop singleton names account 42's user as its owner.
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"records":{"shop":[{"id":101,"name":"north","title":"North","user_id":42,)"
                          R"("updated_at":"2024-05-01T10:00:00Z"}]}})")
                  .status,
              200);
    staff_control(R"({"reset":true})");
  }

  void sign_in() { sign_in_and_bootstrap("backoffice:staff:write"); }

  json::Value run(std::string_view name, std::string_view request = kScope) {
    return command(next_id_++, name, request, std::chrono::seconds(120));
  }

  void staff_control(std::string_view body) {
    ASSERT_EQ(control("/__test/staff", R"({"shop":"101",)" + std::string(body.substr(1))).status, 200) << body;
  }

  json::Value fake_state() {
    auto parsed = json::parse(control("/__test/staff?shop=101").body);
    EXPECT_TRUE(parsed);
    return parsed ? std::move(*parsed) : json::Value();
  }

  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  // The shop's cache row: generation, last success, denied, refreshed at
  // (present or not) and the envelope ("-" when none, else "sealed").
  std::string stored() {
    auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
    EXPECT_TRUE(db);
    if (!db) return "<no database>";
    auto stmt = db->prepare(
        "SELECT generation || '|' || last_success_generation || '|' || denied || '|' ||"
        " CASE WHEN refreshed_at IS NULL THEN '-' ELSE 'at' END || '|' ||"
        " CASE WHEN payload_envelope IS NULL THEN '-' ELSE 'sealed' END"
        " FROM staff_management_cache WHERE account_id = '42' AND shop_id = '101'");
    EXPECT_TRUE(stmt);
    if (!stmt) return "<bad query>";
    auto step = stmt->step();
    if (!step || *step != storage::StepResult::Row) return "never";
    return std::string(stmt->row().text(0));
  }

  // "pending/offset/limit/sortBy/sortDesc/status" of every list request the
  // fake answered.
  std::vector<std::string> served() {
    std::vector<std::string> out;
    const json::Value state = fake_state();
    for (const json::Value& page : state.find("served")->as_array()) {
      out.push_back(text_at(page, {"pending"}) + "/" + text_at(page, {"offset"}) + "/" + text_at(page, {"limit"}) +
                    "/" + text_at(page, {"sortBy"}) + "/" + text_at(page, {"sortDesc"}) + "/" +
                    text_at(page, {"status"}));
    }
    return out;
  }

  std::vector<std::string> writes() {
    std::vector<std::string> out;
    const json::Value state = fake_state();
    for (const json::Value& w : state.find("writes")->as_array()) {
      out.push_back(text_at(w, {"action"}) + " " + text_at(w, {"id"}) + " " + text_at(w, {"status"}));
    }
    return out;
  }

  json::Value write(std::string_view operation, std::string_view params, std::string_view body = "{}") {
    return execute(next_id_++, R"({"operation":")" + std::string(operation) +
                                   R"(","expectedAccountId":"42","params":{"shop_id":"101",)" + std::string(params) +
                                   R"(},"body":)" + std::string(body) + "}");
  }

  static std::vector<std::string> ids_of(const json::Value* items) {
    std::vector<std::string> out;
    if (items == nullptr || !items->is_array()) return {"<no items>"};
    for (const json::Value& item : items->as_array()) out.push_back(text_at(item, {"id"}));
    return out;
  }

  int next_id_ = 3;
};

TEST_F(StaffEndToEnd, TheWholeListIsPulledTwiceSealedAndReadBack) {
  sign_in();
  const json::Value never = run("local_staff_management");
  ASSERT_NE(never.find("ok"), nullptr) << json::write_canonical(never);
  // The driver hands the answer on with its members in byte order.
  EXPECT_EQ(json::write_canonical(*never.find("ok")),
            json::write_canonical(
                *json::parse(R"({"accountId":"42","shopId":"101","viewerUserId":"42","ownerUserId":null,)"
                             R"("revision":null,"refreshedAt":null,"visibility":"unknown","staffCount":null,)"
                             R"("complete":false,"unopened":0,"invalid":0,"canManage":null,"members":[],)"
                             R"("invites":[]})")));

  ASSERT_EQ(sync_shop(next_id_++), "succeeded");
  const json::Value refreshed = run("refresh_staff_management_cache");
  ASSERT_NE(refreshed.find("ok"), nullptr) << json::write_canonical(refreshed) << driver_->stderr_text();
  const json::Value& view = *refreshed.find("ok");
  const std::string refreshed_at = text_at(view, {"refreshedAt"});
  ASSERT_EQ(refreshed_at.size(), 24u) << refreshed_at;
  EXPECT_TRUE(refreshed_at.ends_with("Z")) << refreshed_at;
  const std::string text = json::write_canonical(view);
  const auto same = [](const json::Value& got, std::string_view expected) {
    return json::write_canonical(got) == json::write_canonical(*json::parse(expected));
  };
  json::Value top = view;
  top.as_object().erase("members");
  top.as_object().erase("invites");
  EXPECT_TRUE(same(top, R"({"accountId":"42","shopId":"101","viewerUserId":"42","ownerUserId":"42","revision":"1",)"
                        R"("refreshedAt":")" + refreshed_at +
                            R"(","visibility":"full","staffCount":250,"complete":true,"unopened":0,"invalid":0,)"
                            R"("canManage":true})"))
      << json::write_canonical(top);
  EXPECT_TRUE(same(view.find("members")->as_array()[0],
                   R"({"id":"5001","userId":"42","name":"Owner Admin","email":"admin@example.com","level":"ADMIN",)"
                   R"("override":{},"updatedAt":"2024-03-01T08:00:00Z","fieldStates":{"email":"known",)"
                   R"("level":"known","name":"known","override":"known","updatedAt":"known","userId":"known"}})"))
      << json::write_canonical(view.find("members")->as_array()[0]);
  EXPECT_TRUE(same(view.find("members")->as_array()[2],
                   R"({"id":"5005","userId":"1003","name":"Member 2","email":"member2@example.com",)"
                   R"("level":"EMPLOYEE","override":{"ORDERS-WRITE":true},"updatedAt":"2024-03-03T08:00:00Z",)"
                   R"("fieldStates":{"email":"known","level":"known","name":"known","override":"known",)"
                   R"("updatedAt":"known","userId":"known"}})"))
      << json::write_canonical(view.find("members")->as_array()[2]);
  EXPECT_TRUE(same(view.find("invites")->as_array()[0],
                   R"({"id":"8001","name":null,"email":"invite0@example.com","level":"VIEWER","override":null,)"
                   R"("updatedAt":"2024-04-01T09:30:00Z","fieldStates":{"email":"known","level":"known",)"
                   R"("name":"known","override":"known","updatedAt":"known","userId":"missing"}})"))
      << json::write_canonical(view.find("invites")->as_array()[0]);
  EXPECT_EQ(ids_of(view.find("members")).size(), 250u);
  EXPECT_EQ(ids_of(view.find("invites")), (std::vector<std::string>{"8001", "8002", "8003"}));
  EXPECT_EQ(stored(), "1|1|0|at|sealed");

  // Members at offsets 0, 100 and 200, then the invites, all twice.
  const std::vector<std::string> once{"false/0/100/id/false/200", "false/100/100/id/false/200",
                                      "false/200/100/id/false/200", "true/0/100/id/false/200"};
  std::vector<std::string> twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(served(), twice);

  // The read answers what the refresh answered.
  const json::Value read = run("local_staff_management");
  ASSERT_NE(read.find("ok"), nullptr) << json::write_canonical(read);
  EXPECT_EQ(json::write_canonical(*read.find("ok")), text);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  for (const std::string suffix : {"", "-wal"}) {
    if (!std::filesystem::exists(account_database_path().string() + suffix)) continue;
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const std::string_view value : {"member17@example.com", "invite2@example.com"}) {
      EXPECT_EQ(bytes.find(value), std::string::npos) << value << " in the database" << suffix;
    }
  }
}

TEST_F(StaffEndToEnd, AFailedRefreshKeepsTheOlderCopyAndARefusalClosesIt) {
  sign_in();
  const json::Value first = run("refresh_staff_management_cache");
  ASSERT_NE(first.find("ok"), nullptr) << json::write_canonical(first) << driver_->stderr_text();
  const std::string view = json::write_canonical(*first.find("ok"));

  struct Case {
    std::string control;
    std::string code;
  };
  const std::vector<Case> kept{
      // After the first read's four pages the platform gains a member: the
      // second read is sound on its own but differs from the first.
      {R"({"grow_after":4})", "sync_cancelled"},
      {R"({"fail_page":{"page":2,"status":500}})", "sync_server_error"},
      {R"({"fail_page":{"page":1,"pending":true,"status":503}})", "sync_server_error"},
  };
  std::int64_t generation = 1;
  for (const Case& c : kept) {
    SCOPED_TRACE(c.control);
    staff_control(R"({"reset":true})");
    staff_control(c.control);
    const json::Value refused = run("refresh_staff_management_cache");
    EXPECT_EQ(text_at(refused, {"error", "code"}), c.code) << json::write_canonical(refused);
    // The claim stays; the snapshot and its flags are as before.
    EXPECT_EQ(stored(), std::to_string(++generation) + "|1|0|at|sealed");
    const json::Value read = run("local_staff_management");
    ASSERT_NE(read.find("ok"), nullptr) << json::write_canonical(read);
    EXPECT_EQ(json::write_canonical(*read.find("ok")), view);
  }

  // The platform's 403 on the second member page denies the cache: one
  // generation above the refresh's claim, no snapshot, and the read refuses.
  staff_control(R"({"reset":true})");
  staff_control(R"({"fail_page":{"page":2,"status":403}})");
  const json::Value forbidden = run("refresh_staff_management_cache");
  EXPECT_EQ(text_at(forbidden, {"error", "code"}), "sync_forbidden") << json::write_canonical(forbidden);
  generation += 2;
  EXPECT_EQ(stored(), std::to_string(generation) + "|0|1|-|-");
  const json::Value closed = run("local_staff_management");
  EXPECT_EQ(text_at(closed, {"error", "code"}), "sync_forbidden") << json::write_canonical(closed);
  // Each refused read denies again under a fresh claim.
  generation += 2;
  EXPECT_EQ(stored(), std::to_string(generation) + "|0|1|-|-");

  // A refresh by the account that still has access serves the list again.
  const json::Value reopened = run("refresh_staff_management_cache");
  ASSERT_NE(reopened.find("ok"), nullptr) << json::write_canonical(reopened);
  ++generation;
  EXPECT_EQ(text_at(reopened, {"ok", "revision"}), std::to_string(generation));
  EXPECT_EQ(text_at(reopened, {"ok", "complete"}), "true");
  EXPECT_EQ(stored(), std::to_string(generation) + "|" + std::to_string(generation) + "|0|at|sealed");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// An account that saw every member and now sees only itself: the old full
// list goes before the invites are asked for, so a failure afterwards leaves
// nothing of it; on success the answer is the account's own entry.
TEST_F(StaffEndToEnd, AnAccountThatNowSeesOnlyItselfLosesTheFullList) {
  sign_in();
  ASSERT_NE(run("refresh_staff_management_cache").find("ok"), nullptr);
  staff_control(R"({"self_only":true,"fail_page":{"page":1,"pending":true,"status":500}})");
  const json::Value failed = run("refresh_staff_management_cache");
  EXPECT_EQ(text_at(failed, {"error", "code"}), "sync_forbidden") << json::write_canonical(failed);
  EXPECT_EQ(stored(), "2|0|1|-|-");
  // The first member page came, then the failing invite page.
  EXPECT_EQ(served().size(), 8u + 2u);

  const json::Value self = run("refresh_staff_management_cache");
  ASSERT_NE(self.find("ok"), nullptr) << json::write_canonical(self);
  EXPECT_EQ(text_at(self, {"ok", "visibility"}), "self");
  EXPECT_EQ(text_at(self, {"ok", "staffCount"}), "null");
  EXPECT_EQ(text_at(self, {"ok", "complete"}), "true");
  EXPECT_EQ(text_at(self, {"ok", "invalid"}), "0");
  EXPECT_EQ(ids_of(self.find("ok")->find("members")), (std::vector<std::string>{"5001"}));

  // A self-only answer that lists another user's entry is refused.
  staff_control(R"({"foreign_in_self":true})");
  const json::Value foreign = run("refresh_staff_management_cache");
  EXPECT_EQ(text_at(foreign, {"error", "code"}), "sync_invalid_server_response") << json::write_canonical(foreign);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

TEST_F(StaffEndToEnd, EmptyListsAreOneEmptyPageEach) {
  sign_in();
  staff_control(R"({"members":0,"invites":0})");
  const json::Value empty = run("refresh_staff_management_cache");
  ASSERT_NE(empty.find("ok"), nullptr) << json::write_canonical(empty);
  EXPECT_EQ(text_at(empty, {"ok", "staffCount"}), "0");
  EXPECT_EQ(text_at(empty, {"ok", "complete"}), "true");
  EXPECT_EQ(text_at(empty, {"ok", "visibility"}), "full");
  EXPECT_EQ(ids_of(empty.find("ok")->find("members")), std::vector<std::string>{});
  EXPECT_EQ(served(), (std::vector<std::string>{"false/0/100/id/false/200", "true/0/100/id/false/200",
                                                "false/0/100/id/false/200", "true/0/100/id/false/200"}));
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

// The staff writes carry the snapshot's revision: a stale or unknown target
// is refused before anything is sent; a sent change shows on the next
// refresh; the platform's refusal of a write closes the cache.
TEST_F(StaffEndToEnd, WritesCarryTheSnapshotRevision) {
  sign_in();
  ASSERT_EQ(sync_shop(next_id_++), "succeeded");
  const json::Value view = run("refresh_staff_management_cache");
  ASSERT_NE(view.find("ok"), nullptr) << json::write_canonical(view);
  ASSERT_EQ(text_at(view, {"ok", "revision"}), "1");
  const std::size_t calls_before = served().size();

  struct Refusal {
    std::string operation;
    std::string params;
    std::string body;
    std::string code;
  };
  const std::vector<Refusal> refusals{
      {"staff.management.remove", R"("cache_revision":"2","permission_id":"5003")", "{}", "api_invalid_response"},
      {"staff.management.remove", R"("cache_revision":"1","permission_id":"5002")", "{}", "api_invalid_response"},
      {"staff.management.revoke-invite", R"("cache_revision":"1","invite_id":"5003")", "{}", "api_invalid_response"},
      {"staff.management.invite", R"("cache_revision":"0")", R"({"email":"new@example.com","level":"VIEWER"})",
       "api_invalid_request"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.operation + " " + r.params);
    const json::Value refused = write(r.operation, r.params, r.body);
    EXPECT_EQ(refused.find("ok"), nullptr) << json::write_canonical(refused);
    EXPECT_EQ(text_at(refused, {"error", "code"}), r.code) << json::write_canonical(refused);
  }
  EXPECT_TRUE(writes().empty());

  const json::Value removed = write("staff.management.remove", R"("cache_revision":"1","permission_id":"5003")");
  ASSERT_NE(removed.find("ok"), nullptr) << json::write_canonical(removed);
  const json::Value invited =
      write("staff.management.invite", R"("cache_revision":"1")", R"({"email":"new@example.com","level":"VIEWER"})");
  ASSERT_NE(invited.find("ok"), nullptr) << json::write_canonical(invited);
  EXPECT_EQ(writes(), (std::vector<std::string>{"remove 5003 200", "invite null 200"}));
  // The preflight reads the stored snapshot; the platform's list is not asked.
  EXPECT_EQ(served().size(), calls_before);

  const json::Value after = run("refresh_staff_management_cache");
  ASSERT_NE(after.find("ok"), nullptr) << json::write_canonical(after);
  EXPECT_EQ(text_at(after, {"ok", "revision"}), "2");
  EXPECT_EQ(text_at(after, {"ok", "staffCount"}), "249");
  const std::vector<std::string> members = ids_of(after.find("ok")->find("members"));
  EXPECT_EQ(std::find(members.begin(), members.end(), "5003"), members.end());
  EXPECT_EQ(ids_of(after.find("ok")->find("invites")), (std::vector<std::string>{"8001", "8002", "8003", "8004"}));

  // The platform refuses the next write: the answer is its code and the
  // cache is closed.
  staff_control(R"({"fail_write":{"status":403}})");
  const json::Value refused = write("staff.management.remove", R"("cache_revision":"2","permission_id":"5005")");
  EXPECT_EQ(text_at(refused, {"error", "code"}), "api_forbidden") << json::write_canonical(refused);
  EXPECT_EQ(stored(), "3|0|1|-|-");
  const json::Value closed = run("local_staff_management");
  EXPECT_EQ(text_at(closed, {"error", "code"}), "sync_forbidden") << json::write_canonical(closed);
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
