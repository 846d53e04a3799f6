// Orders and order lines end to end: the built driver signs in against the
// fake platform and mirrors shop 101's baskets and basket items.
//
// - The hand-made set (tests/fixtures/order_records.py): edge records land
//   in their tables or are refused and printed; an order's raw record holds
//   the summary document and hash Python's hashlib made of the hand-written
//   expectation; private members reach the database only sealed; a second
//   run moves a line to the order it now belongs to.
// - A large shop of 20,000 orders and 100,000 lines: every row arrives and
//   the database passes its integrity and foreign-key checks.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"
#include "support/database_helpers.h"
#include "support/fake_platform.h"

namespace qv::test {
namespace {

// Drives the built driver through sync runs against a scripted fake platform, then judges the
// result from outside: its event lines, its stderr and the database file it leaves. The Python
// fixture script supplies both the platform's data and the expected values, so one tool defines
// input and answer. In each test the data is loaded before sign-in, the sync is awaited by run id,
// and the driver is finished before the database is opened read-only. Counts are compared as text,
// since the SQL helpers return strings.
const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";

// The output of `order_records.py <arguments>`.
std::string fixture_output(std::string_view arguments) {
  // The command goes through a shell with `arguments` unquoted, so "generate 20000 100000" reaches
  // the script as three words. Pass only fixed texts that need no quoting.
  const std::string command = "cd " + kFixtures.string() + " && " + fake_platform_detail::python() +
                              " order_records.py " + std::string(arguments);
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[1 << 16];
    // A zero-length read ends the loop, at end of output or on an error; the exit status from
    // pclose then shows whether the script itself succeeded. A non-zero status fails the test, yet
    // the text read so far is still returned.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  return out;
}

json::Value expectations() {
  // The && keeps a failed parse from being dereferenced. The failure is not fatal here, and the
  // caller gets a default Value, so it has to check a member before relying on the rest.
  auto parsed = json::parse(fixture_output("expect"));
  EXPECT_TRUE(parsed && parsed->is_object());
  return parsed ? std::move(*parsed) : json::Value();
}

std::string manifest_entry(std::string_view name) {
  // Each raw string ends at the first )" and the name is pasted in unescaped, so it must need no
  // JSON escaping. For "shop" the text begins {"name":"shop","response_key":"shop","scope":...
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

class OrdersEndToEnd : public CatalogDriverTest {
 protected:
  // Searches the whole data home, so the tests need not know which folder the account was given.
  // The file name must match exactly, so a "-wal" neighbour is not picked up. With no match the
  // test fails and an empty path comes back.
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  // Counts rows of account 42 and shop 101 only. `filter` is appended straight after the WHERE
  // clause, so it must be empty or start with " AND ".
  static std::string count(storage::Database& db, std::string_view table, std::string_view filter = "") {
    // `table` and `filter` are fixed texts of the test itself.
    return text_of(db, "SELECT COUNT(*) FROM " + std::string(table) + " WHERE account_id = '42' AND shop_id = '101'" +
                           std::string(filter));
  }

  // SQLite's integrity_check answers a single row "ok" when it finds nothing, while
  // foreign_key_check answers one row per violation, so its good result is no rows. Both are
  // needed because integrity_check does not look at foreign keys.
  static void expect_sound(storage::Database& db) {
    EXPECT_EQ(texts_of(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(texts_of(db, "PRAGMA foreign_key_check"), std::vector<std::string>{});
  }

  // As sync_shop, with room for a large shop under the sanitizers.
  std::string sync_large_shop(int id, std::chrono::seconds limit) {
    const json::Value started = command(id, "start_sync", R"({"accountId":"42","shopId":"101"})");
    const std::string run_id = text_at(started, {"ok", "activeRun", "id"});
    EXPECT_NE(run_id, "<absent>") << json::write_canonical(started);
    // Only an end event carrying this run's id stops the wait, so an event of another run cannot
    // be taken for the answer. Completed and failed both stop it, which lets a failed run be
    // reported at once rather than after the whole limit.
    const auto ended = driver_->wait_for(
        [&](const json::Value& line) {
          const std::string event = text_at(line, {"event"});
          return (event == "sync://completed" || event == "sync://failed") &&
                 text_at(line, {"payload", "lastRun", "id"}) == run_id;
        },
        limit);
    EXPECT_TRUE(ended) << driver_->stderr_text();
    return ended ? text_at(*ended, {"payload", "lastRun", "status"}) : "<none>";
  }

  // The driver's "sync projection rejection" lines for baskets.
  std::vector<std::string> rejection_lines() {
    std::vector<std::string> out;
    std::istringstream lines(driver_->stderr_text());
    for (std::string line; std::getline(lines, line);) {
      // The space after "baskets" makes the resource name match as a whole word. Lines are kept in
      // printed order with duplicates, so the comparison with the expected list is sensitive to
      // both.
      if (line.starts_with("sync projection rejection resource=baskets ")) out.push_back(line);
    }
    return out;
  }
};

TEST_F(OrdersEndToEnd, HandMadeOrdersLandRefusedOnesArePrintedAndAMovedLineFollowsItsOrder) {
  const json::Value expected = expectations();
  ASSERT_NE(expected.find("tables"), nullptr);
  ASSERT_EQ(control("/__test/sync/data",
                    R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                        R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"orders":true})")
                .status,
            200);
  sign_in_and_bootstrap();
  // Refused records make the run partial.
  EXPECT_EQ(sync_shop(3), "partial");

  for (const std::string_view resource : {"baskets", "basket-items"}) {
    SCOPED_TRACE(resource);
    std::map<std::string, long> want;
    for (const auto& [code, n] : expected.find("refused")->find(resource)->as_object()) {
      // The JSON number is written out as text and read back as a long. Whole maps are compared,
      // so a missing code, an extra code and a wrong count each fail.
      want[std::string(code)] = std::stol(json::write_canonical(n));
    }
    EXPECT_EQ(refused_records(resource), want);
  }
  std::vector<std::string> want_lines;
  for (const json::Value& line : expected.find("rejectionLines")->as_array()) {
    want_lines.emplace_back(line.as_string());
  }
  // Read before the second sync, so that the refusals of that run cannot add to the list.
  EXPECT_EQ(rejection_lines(), want_lines);

  // The moved line: the same shop again, the line now under another order.
  ASSERT_EQ(control("/__test/sync/data", fixture_output("moved")).status, 200);
  EXPECT_EQ(sync_shop(4), "partial");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  expect_sound(*db);
  const json::Value& tables = *expected.find("tables");
  const json::Value& orders = *tables.find("order_projections_v2");
  EXPECT_EQ(count(*db, "order_projections_v2"), text_at(orders, {"rows"}));
  EXPECT_EQ(count(*db, "order_projections_v2", " AND deleted_at IS NULL"), text_at(orders, {"live"}));
  EXPECT_EQ(count(*db, "order_projections_v2", " AND secure_payload IS NOT NULL AND secure_key_version = 1"),
            text_at(orders, {"sealed"}));
  const json::Value& items = *tables.find("order_item_projections");
  EXPECT_EQ(count(*db, "order_item_projections"), text_at(items, {"rows"}));
  EXPECT_EQ(count(*db, "order_item_projections", " AND deleted_at IS NULL"), text_at(items, {"live"}));
  // The raw table must hold as many rows as the projection: a refused record may leave no raw copy
  // behind, and an accepted one must leave one.
  EXPECT_EQ(count(*db, "raw_records", " AND resource = 'baskets'"), text_at(orders, {"rows"}));
  EXPECT_EQ(count(*db, "raw_records", " AND resource = 'basket-items'"), text_at(items, {"rows"}));

  // Summary documents and hashes as hashlib made them.
  for (const std::string_view name : {"order", "repeated"}) {
    SCOPED_TRACE(name);
    const json::Value& one = *expected.find(name);
    EXPECT_EQ(text_at(*db, "SELECT payload_json FROM raw_records WHERE resource = 'baskets' AND remote_id = ?1",
                      text_at(one, {"id"})),
              text_at(one, {"payload"}));
    EXPECT_EQ(text_at(*db, "SELECT payload_hash FROM raw_records WHERE resource = 'baskets' AND remote_id = ?1",
                      text_at(one, {"id"})),
              text_at(one, {"payloadHash"}));
  }
  const json::Value& line = *expected.find("line");
  EXPECT_EQ(text_at(*db, "SELECT payload_hash FROM raw_records WHERE resource = 'basket-items' AND remote_id = ?1",
                    text_at(line, {"id"})),
            text_at(line, {"payloadHash"}));
  EXPECT_EQ(text_at(*db, "SELECT COUNT(*) FROM order_projections_v2 WHERE id = ?1", text_at(expected, {"maxId"})),
            "1");
  EXPECT_EQ(text_at(*db, "SELECT COUNT(*) FROM order_item_projections WHERE id = ?1", text_at(expected, {"maxId"})),
            "1");

  const json::Value& moved = *expected.find("moved");
  // group_concat joins the order ids of all rows with this line id. Had the second run added a row
  // instead of moving the old one, the result would be two ids with a comma between them and the
  // comparison would fail.
  EXPECT_EQ(text_at(*db, "SELECT group_concat(order_id) FROM order_item_projections WHERE id = ?1",
                    text_at(moved, {"id"})),
            text_at(moved, {"to"}));

  // Committed pages can still sit in the write-ahead log and not yet in the main file, so both are
  // searched byte by byte for the private texts.
  for (const std::string suffix : {"", "-wal"}) {
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const json::Value& marker : expected.find("privateMarkers")->as_array()) {
      EXPECT_EQ(bytes.find(marker.as_string()), std::string::npos) << marker.as_string() << " in workspace.db" << suffix;
    }
  }
}

TEST_F(OrdersEndToEnd, ALargeShopArrivesWholeAndTheDatabaseStaysSound) {
  // The sealed count expected at the end follows from this number by rounding up each share: 6,667
  // orders with an e-mail, plus 2,000 with a chat, minus the 667 that have both (every thirtieth),
  // gives 8,000.
  constexpr int kOrders = 20'000;
  constexpr int kLines = 100'000;
  ASSERT_EQ(control("/__test/sync/data",
                    fixture_output("generate " + std::to_string(kOrders) + " " + std::to_string(kLines)))
                .status,
            200);
  sign_in_and_bootstrap();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(sync_large_shop(3, std::chrono::seconds(600)), "succeeded");
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
  // The time is recorded in the test report but not judged; only the 600-second limit above can
  // fail a slow run.
  RecordProperty("sync_seconds", static_cast<int>(seconds));
  std::printf("large shop synced in %lld s\n", static_cast<long long>(seconds));
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();
  EXPECT_TRUE(refused_records("baskets").empty());
  EXPECT_TRUE(refused_records("basket-items").empty());

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  expect_sound(*db);
  EXPECT_EQ(count(*db, "order_projections_v2"), std::to_string(kOrders));
  EXPECT_EQ(count(*db, "order_item_projections"), std::to_string(kLines));
  EXPECT_EQ(count(*db, "raw_records", " AND resource = 'baskets'"), std::to_string(kOrders));
  EXPECT_EQ(count(*db, "raw_records", " AND resource = 'basket-items'"), std::to_string(kLines));
  // Both resources are counted together, so 20,000 + 100,000 = 120,000 rows are expected.
  EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM canonical_sync_records WHERE resource IN ('baskets', 'basket-items')"),
            std::to_string(kOrders + kLines));
  // Every third order carries a guest e-mail and every tenth a chat.
  EXPECT_EQ(count(*db, "order_projections_v2", " AND secure_payload IS NOT NULL"),
            std::to_string((kOrders + 2) / 3 + (kOrders + 9) / 10 - (kOrders + 29) / 30));
}

}  // namespace
}  // namespace qv::test
