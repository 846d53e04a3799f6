// Sync end to end: the built driver signs in against the fake platform (the
// sign-in fixture), loads its workspace and mirrors a shop through the sync
// commands, its run task and, after a restart, its background scheduler.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/database_helpers.h"
#include "core/json.h"
#include "signin_fixture.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// Runs the built driver as a process of its own and checks a shop's sync from two sides: the
// answers and events it prints, and the rows it leaves in the account database. The fixture plants
// manifest and records in the fake platform before signing in, then wraps the sync commands, the
// fake's request log and a read-only view of the database. Faults, a late page or a refused token,
// are planted as a next reply before start_sync. Each test ends the driver with finish() before it
// opens the database, so the rows read are what that process left behind.
constexpr std::string_view kShop = "101";

// One manifest entry with every required member.
std::string manifest_entry(std::string_view name, std::string_view dependencies = "[]") {
  // The name doubles as response_key, so records are planted under the resource's own name. The
  // dependencies go in as ready JSON, not as text: R"(["items"])" becomes an array of one. Nothing
  // is escaped, so names must be plain words.
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":)" +
         std::string(dependencies) + R"(,"supports_deleted":false,"description":""})";
}

// `count` records with ids from `first` on.
std::string records(int count, int first = 1) {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    // The day runs from 1 to 9 and starts over, which keeps the single digit behind "0" a valid
    // date: i = 8 gives 2024-03-09, i = 9 gives 2024-03-01 again. Records therefore share times,
    // and only their ids tell them apart.
    out += R"({"id":)" + std::to_string(first + i) + R"(,"updated_at":"2024-03-0)" + std::to_string(1 + i % 9) +
           R"(T08:00:00Z"})";
  }
  return out + "]";
}

// The data folder belongs to the fixture and not to the driver, so a second driver started in the
// same test finds the database the first one wrote.
class SyncEndToEnd : public SignInEndToEnd {
 protected:
  // Signs account 42 in through the browser, loads its workspace (shop 101)
  // and the shop's sync data: the shop, 150 items and 3 notes that depend
  // on the items.
  void sign_in_with_shop() {
    // The notes get ids 1000 to 1002, clear of the items' 1 to 150. ASSERT_EQ returns from the
    // function it stands in, which is why this helper returns void.
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          "," + manifest_entry("items") + "," + manifest_entry("notes", R"(["items"])") +
                          R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}],"items":)" + records(150) +
                          R"(,"notes":)" + records(3, 1000) + "}}")
                  .status,
              200);
    // Signing in comes last, so the shop's data is in place before the driver has a session to ask
    // for it.
    sign_in_and_bootstrap();
  }

  // Restarts the driver on the same data folder and credential store.
  void restart_driver() { start_driver(); }

  // Sends one command and waits for the answer with the same id. A missing answer is recorded with
  // EXPECT, since ASSERT cannot be used in a function that returns a value, and the caller gets an
  // empty Value whose lookups then fail too.
  json::Value command(int id, std::string_view name, std::string_view request_json) {
    driver_->call(id, name, std::string(R"({"request":)") + std::string(request_json) + "}");
    const auto answer = driver_->answer(id);
    EXPECT_TRUE(answer) << driver_->stderr_text();
    return answer ? *answer : json::Value();
  }

  // The answer arrives while the run is still working: it carries activeRun with status "running",
  // and the end of the run comes later as an event.
  json::Value start_sync(int id) { return command(id, "start_sync", R"({"accountId":"42","shopId":"101"})"); }

  // Counts what has been read so far, so a count is final only after finish(), when the driver can
  // print no more.
  std::size_t event_count(std::string_view name) {
    std::size_t n = 0;
    for (const json::Value& line : driver_->events()) n += text_at(line, {"event"}) == name ? 1 : 0;
    return n;
  }

  // The sync requests the fake received, as (resource, authorization).
  std::vector<std::pair<std::string, std::string>> sync_requests() const {
    const auto log = json::parse(control("/__test/sync/requests").body);
    std::vector<std::pair<std::string, std::string>> out;
    const json::Value* list = log ? log->find("requests") : nullptr;
    // A log that cannot be read gives an empty list, which the caller's check on the number of
    // requests turns into a failure.
    if (list == nullptr || !list->is_array()) return out;
    for (const json::Value& request : list->as_array()) {
      out.emplace_back(text_at(request, {"resource"}), text_at(request, {"authorization"}));
    }
    return out;
  }

  // Looks for the database by file name anywhere under the data home, so the tests need not know
  // the account's folder. The first match will do, as only account 42 signs in. Opening it
  // read-only keeps the check from changing what a later driver finds.
  std::optional<storage::Database> account_database() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) {
        auto db = storage::Database::open(entry.path(), storage::OpenMode::ReadOnly);
        EXPECT_TRUE(db);
        if (db) return std::move(*db);
      }
    }
    // Callers still have to assert on the result before using it, as this failure does not stop
    // the test.
    ADD_FAILURE() << "no account database";
    return std::nullopt;
  }
};

TEST_F(SyncEndToEnd, ACleanRunCompletesOnceAndMirrorsEachRecordOnce) {
  sign_in_with_shop();
  const json::Value started = start_sync(3);
  ASSERT_NE(started.find("ok"), nullptr) << json::write_canonical(started);
  EXPECT_EQ(text_at(started, {"ok", "activeRun", "status"}), "running");
  EXPECT_EQ(text_at(started, {"ok", "activeRun", "trigger"}), "manual");
  const std::string run_id = text_at(started, {"ok", "activeRun", "id"});

  const auto completed = driver_->event("sync://completed", 60s);
  ASSERT_TRUE(completed) << driver_->stdout_text() << driver_->stderr_text();
  EXPECT_EQ(text_at(*completed, {"payload", "lastRun", "id"}), run_id);
  EXPECT_EQ(text_at(*completed, {"payload", "lastRun", "status"}), "succeeded");
  // text_at gives a JSON null as the text "null": the finished run has moved from activeRun to
  // lastRun.
  EXPECT_EQ(text_at(*completed, {"payload", "activeRun"}), "null");

  // The other sync commands answer through the driver as well.
  const json::Value snapshot = command(4, "get_sync_snapshot", R"({"accountId":"42","shopId":"101"})");
  EXPECT_EQ(text_at(snapshot, {"ok", "lastRun", "status"}), "succeeded") << json::write_canonical(snapshot);
  // Cancelling a run that is already over changes nothing: the answer still reports it as
  // "succeeded".
  const json::Value cancelled =
      command(5, "cancel_sync", R"({"accountId":"42","shopId":"101","runId":")" + run_id + R"("})");
  EXPECT_EQ(text_at(cancelled, {"ok", "lastRun", "status"}), "succeeded") << json::write_canonical(cancelled);
  const json::Value preferences = command(6, "get_sync_preferences", R"({"accountId":"42","shopId":"101"})");
  EXPECT_EQ(text_at(preferences, {"ok", "intervalMinutes"}), "30") << json::write_canonical(preferences);
  const json::Value updated = command(7, "update_sync_preferences",
                                      R"({"accountId":"42","shopId":"101","intervalMinutes":60,"syncOnLaunch":false,)"
                                      R"("syncOnReconnect":true,"mcpLogRetentionHours":24,"sensitiveMirrorEnabled":true})");
  EXPECT_EQ(text_at(updated, {"ok", "intervalMinutes"}), "60") << json::write_canonical(updated);
  const json::Value refused = command(8, "start_sync", R"({"accountId":"42","shopId":"not a shop"})");
  EXPECT_EQ(json::write_canonical(*refused.find("error")),
            R"({"code":"sync_invalid_shop","message":"The selected shop identifier is invalid.","retryable":false})");

  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
  // Counted over the driver's whole life, so neither the cancel nor the refused start above may
  // have caused a further event.
  EXPECT_EQ(event_count("sync://completed"), 1u);
  EXPECT_EQ(event_count("sync://failed"), 0u);

  auto db = account_database();
  ASSERT_TRUE(db);
  EXPECT_EQ(text_at(*db, "SELECT status FROM sync_runs"), "succeeded");
  // Rows and distinct keys are counted side by side: a record stored twice would show as "items
  // 151 150".
  EXPECT_EQ(texts_of(*db, "SELECT resource || ' ' || COUNT(*) || ' ' || COUNT(DISTINCT record_key)"
                          " FROM canonical_sync_records GROUP BY resource ORDER BY resource"),
            (std::vector<std::string>{"items 150 150", "notes 3 3", "resources 1 1", "shop 1 1"}));
}

TEST_F(SyncEndToEnd, ARunCutShortByTheProcessIsClosedAndTheNextRunCompletes) {
  sign_in_with_shop();
  // No start_sync follows the restart, so the remembered shop is what tells the second driver
  // which one to sync.
  const json::Value remembered =
      command(3, "local_remember_selected_shop", R"({"expectedAccountId":"42","shopId":"101"})");
  ASSERT_NE(remembered.find("ok"), nullptr) << json::write_canonical(remembered);
  // The items' first page never comes while the first driver lives.
  ASSERT_EQ(control("/__test/sync/next-reply",
                    R"({"shop":"101","resource":"items","delay_seconds":60,"json":{"items":[],"total":0}})")
                .status,
            200);
  const json::Value started = start_sync(4);
  ASSERT_NE(started.find("ok"), nullptr) << json::write_canonical(started);
  const std::string first_run = text_at(started, {"ok", "activeRun", "id"});
  // Killed while the run works.
  ASSERT_TRUE(driver_->event("sync://progress", 60s)) << driver_->stderr_text();
  driver_->finish(0ms);
  {
    // The block closes this database handle before the second driver opens the same file.
    auto db = account_database();
    ASSERT_TRUE(db);
    EXPECT_EQ(text_at(*db, "SELECT status FROM sync_runs WHERE id = ?1", first_run), "running");
  }

  // The next process's scheduler closes the run on its first tick and starts
  // the shop the merchant works on.
  restart_driver();
  const auto completed = driver_->event("sync://completed", 60s);
  ASSERT_TRUE(completed) << driver_->stdout_text() << driver_->stderr_text();
  // "startup" tells the scheduler's run from one started by command, which reports "manual".
  EXPECT_EQ(text_at(*completed, {"payload", "lastRun", "trigger"}), "startup");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  auto db = account_database();
  ASSERT_TRUE(db);
  EXPECT_EQ(text_at(*db, "SELECT status || ' ' || error_code FROM sync_runs WHERE id = ?1", first_run),
            "failed interrupted_previous_process");
  // The resources of the cut run must be closed along with it: none may be left in a phase that
  // suggests work in progress.
  EXPECT_EQ(text_at(*db, "SELECT COUNT(*) FROM sync_run_resources WHERE run_id = ?1"
                         " AND phase NOT IN ('complete', 'failed', 'cancelled')",
                    first_run),
            "0");
  // Comparing the whole list also proves that the scheduler started exactly one run. The column
  // name is quoted because TRIGGER is an SQL keyword.
  EXPECT_EQ(texts_of(*db, "SELECT \"trigger\" || ' ' || status FROM sync_runs WHERE id <> '" + first_run + "'"),
            std::vector<std::string>{"startup succeeded"});
  // The late reply held no items, so all 150 must come from the second run's own requests.
  EXPECT_EQ(text_at(*db, "SELECT COUNT(*) FROM canonical_sync_records WHERE resource = 'items'"), "150");
}

TEST_F(SyncEndToEnd, ARefusedTokenIsRenewedOnceAndTheRunCompletes) {
  sign_in_with_shop();
  // The 401 answers one items request only, so the resources before it sync normally and the
  // repeated request gets real data.
  ASSERT_EQ(control("/__test/sync/next-reply",
                    R"({"shop":"101","resource":"items","status":401,"json":{"error":true,"message":"Unauthenticated."}})")
                .status,
            200);
  const json::Value started = start_sync(3);
  ASSERT_NE(started.find("ok"), nullptr) << json::write_canonical(started);
  ASSERT_TRUE(driver_->event("sync://completed", 60s)) << driver_->stdout_text() << driver_->stderr_text();
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
  EXPECT_EQ(event_count("sync://failed"), 0u);
  // One refused page costs one renewal; the pages after it must use the new token and not renew
  // again.
  EXPECT_EQ(counter("refresh_token"), 1);

  // The refused items page was asked again with the renewed token, which
  // served the rest of the resource.
  std::vector<std::string> items;
  for (const auto& [resource, authorization] : sync_requests()) {
    if (resource == "items") items.push_back(authorization);
  }
  // Three requests: the refused first page, the same page again, and the second page that 150
  // items need.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_NE(items[0], items[1]);
  EXPECT_EQ(items[1], items[2]);

  auto db = account_database();
  ASSERT_TRUE(db);
  EXPECT_EQ(text_at(*db, "SELECT status FROM sync_runs"), "succeeded");
  EXPECT_EQ(text_at(*db, "SELECT COUNT(*) FROM canonical_sync_records WHERE resource = 'items'"), "150");
}

}  // namespace
}  // namespace qv::test
