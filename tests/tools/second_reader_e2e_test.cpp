// The account database beside another process: while the driver syncs a
// large shop and answers commands, this test's process opens the database
// again and again with the SQLite library, as a backup tool or the sqlite3
// shell would. Such a process must find the driver's locks in place: if it
// took the database for unused, it would reset the shared write-ahead index
// under the driver's connections.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "support/database_helpers.h"
#include "core/json.h"
#include "signin_fixture.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"

namespace qv::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRecords = 20'000;

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

class SecondReaderEndToEnd : public SignInEndToEnd {
 protected:
  // The first account database below the data folder, once it exists.
  std::optional<std::filesystem::path> account_database_file(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(data_home_.path(), ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().filename() == storage::kAccountDatabaseFileName) return it->path();
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
  }
};

TEST_F(SecondReaderEndToEnd, ASyncCompletesWhileAnotherProcessKeepsOpeningTheDatabase) {
  ASSERT_EQ(control("/__test/sync/data",
                    R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," +
                        manifest_entry("shop") + "," + manifest_entry("items") +
                        R"(],"records":{"shop":[{"id":101,"name":"North","title":"North",)"
                        R"("updated_at":"2026-01-01T00:00:00Z"}]},)"
                        R"("generate":{"items":{"count":)" + std::to_string(kRecords) +
                        R"(,"record_bytes":256}}})")
                .status,
            200);
  sign_in_and_bootstrap();
  const auto file = account_database_file(30s);
  ASSERT_TRUE(file) << driver_->stderr_text();

  std::atomic<int> reads = 0;
  // Stopped and joined on every way out of the test.
  std::jthread reader([&](const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      // A new connection each time: opening is when SQLite decides whether
      // another process uses the database. It waits for the writer as such a
      // reader would; a read that still finds the database busy is no fault
      // of the driver's.
      auto db = storage::Database::open(*file, storage::OpenMode::ReadOnly);
      if (!db || !db->set_busy_timeout(2s)) continue;
      auto count = db->prepare("SELECT count(*) FROM canonical_sync_records");
      if (count && count->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
        ++reads;
      }
    }
  });

  driver_->call(3, "start_sync", R"({"request":{"accountId":"42","shopId":"101"}})");
  const auto started = driver_->answer(3);
  ASSERT_TRUE(started) << driver_->stderr_text();
  ASSERT_NE(started->find("ok"), nullptr) << json::write_canonical(*started);

  // Commands open stores of their own while the run's connection writes.
  // A few a second: every wait reads the driver's whole output again.
  std::optional<json::Value> completed;
  int id = 3;
  const auto deadline = std::chrono::steady_clock::now() + 240s;
  while (!completed && std::chrono::steady_clock::now() < deadline) {
    ++id;
    driver_->call(id, "get_sync_snapshot", R"({"request":{"accountId":"42","shopId":"101"}})");
    ASSERT_TRUE(driver_->answer(id, 60s)) << "command " << id << "\n" << driver_->stderr_text();
    const auto failed = driver_->event("sync://failed", 0ms);
    ASSERT_FALSE(failed) << json::write_canonical(*failed);
    completed = driver_->event("sync://completed", 250ms);
  }
  reader.request_stop();
  reader.join();
  ASSERT_TRUE(completed) << driver_->stderr_text();
  EXPECT_EQ(text_at(*completed, {"payload", "lastRun", "status"}), "succeeded");
  EXPECT_GT(reads.load(), 0);

  // Still alive and answering.
  driver_->call(++id, "get_sync_snapshot", R"({"request":{"accountId":"42","shopId":"101"}})");
  const auto after = driver_->answer(id);
  ASSERT_TRUE(after) << driver_->stderr_text();
  EXPECT_EQ(text_at(*after, {"ok", "lastRun", "status"}), "succeeded") << json::write_canonical(*after);

  auto db = storage::Database::open(*file, storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  EXPECT_EQ(text_at(*db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(text_at(*db, "SELECT count(*) FROM canonical_sync_records WHERE resource = 'items'"),
            std::to_string(kRecords));
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
}

}  // namespace
}  // namespace qv::test
