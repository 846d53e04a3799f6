// The kept count and runs of the mirrored records of a resource: the page
// read from the run that holds its offset must be the page the walk from
// the top reads, at any depth and after every kind of write the mirror, the
// run clean-up, the forbidden purge and the shop link make; and the kept
// count and every run's count must stay those of the rows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage/canonical_records.h"
#include "storage/migrations.h"
#include "support/database_helpers.h"
#include "support/scoped_store.h"
#include "support/temp_dir.h"
#include "sync/lossless_mirror.h"

namespace qv::storage {
namespace {

using test::ScopedStore;

constexpr std::string_view kAccount = "acct-1";
constexpr std::string_view kShop = "42";
constexpr std::string_view kResource = "faqs";

std::string record_key(int id) {
  auto key = canonical_record_key_for_id(kResource, std::to_string(id));
  EXPECT_TRUE(key);
  return key ? *key : std::string();
}

// One line per resource whose kept count is not its live rows, and per run
// whose count is not the live rows between its first key and the next
// run's; empty when they all agree.
std::vector<std::string> count_faults(Database& db) {
  std::vector<std::string> faults = test::texts_of(
      db,
      "SELECT r.account_id || '/' || r.shop_id || '/' || r.resource || ' kept '"
      " || COALESCE(k.live_count, 0) || ', rows ' || r.live"
      " FROM (SELECT account_id, shop_id, resource, SUM(tombstone = 0) AS live"
      "       FROM canonical_sync_records GROUP BY account_id, shop_id, resource) AS r"
      " LEFT JOIN canonical_record_counts AS k ON k.account_id = r.account_id"
      "   AND k.shop_id = r.shop_id AND k.resource = r.resource"
      " WHERE COALESCE(k.live_count, 0) <> r.live"
      " UNION ALL SELECT account_id || '/' || shop_id || '/' || resource || ' kept '"
      " || live_count || ' without rows' FROM canonical_record_counts AS k"
      " WHERE live_count <> 0 AND NOT EXISTS (SELECT 1 FROM canonical_sync_records AS r"
      "   WHERE r.account_id = k.account_id AND r.shop_id = k.shop_id"
      "   AND r.resource = k.resource AND r.tombstone = 0)");
  // Every run's rows, found as the nearest run at or before each live row.
  const std::vector<std::string> runs = test::texts_of(
      db,
      "SELECT n.account_id || '/' || n.shop_id || '/' || n.resource || ' run ' || n.keyed || ' '"
      " || n.sort_key || ' ' || n.record_key || ' holds ' || n.live_count || ', rows '"
      " || (SELECT COUNT(*) FROM canonical_sync_records AS r"
      "     WHERE r.account_id = n.account_id AND r.shop_id = n.shop_id"
      "       AND r.resource = n.resource AND r.tombstone = 0"
      "       AND (r.remote_updated_at IS NOT NULL) = n.keyed"
      "       AND (SELECT m.sort_key || ' ' || m.record_key FROM canonical_record_runs AS m"
      "            WHERE m.account_id = r.account_id AND m.shop_id = r.shop_id"
      "              AND m.resource = r.resource AND m.keyed = (r.remote_updated_at IS NOT NULL)"
      "              AND (m.record_key = '' OR m.sort_key > COALESCE(r.remote_updated_at, '')"
      "                   OR (m.sort_key = COALESCE(r.remote_updated_at, '')"
      "                       AND m.record_key <= r.record_key))"
      "            ORDER BY m.record_key = '', m.sort_key, m.record_key DESC LIMIT 1)"
      "           = n.sort_key || ' ' || n.record_key)"
      " FROM canonical_record_runs AS n");
  for (const std::string& run : runs) {
    const auto holds = run.find(" holds ");
    const auto rows = run.find(", rows ");
    if (run.substr(holds + 7, rows - holds - 7) != run.substr(rows + 7)) faults.push_back(run);
  }
  return faults;
}

class CanonicalRecordRunsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(store_.ok());
    store_.link_shop(kAccount, kShop);
  }

  // A record written as the mirror writes it: a copy that is older than the
  // stored one leaves it as it is.
  void mirror(int id, std::optional<std::string> updated_at, bool tombstone = false,
              std::string_view run = "run-1", std::string_view resource = kResource) {
    auto key = canonical_record_key_for_id(resource, std::to_string(id));
    ASSERT_TRUE(key);
    // Prepared once, as the writer holds it: a statement compiles every
    // trigger of the table.
    auto stmt = store_.db().prepare_cached(sync::kCanonicalUpsertSql);
    ASSERT_TRUE(stmt);
    stmt->bind_all(kAccount, kShop, resource, std::string_view(*key), "remote-id", updated_at,
                   std::int64_t{tombstone ? 1 : 0}, Bytes(64, static_cast<std::uint8_t>(id)),
                   std::int64_t{1}, run);
    ASSERT_TRUE(stmt->run());
  }

  // Update times over a few days, many shared; one in twenty records has none.
  void mirror_many(int first, int count, std::uint64_t seed, std::string_view run = "run-1") {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> minute(0, 4 * 24 * 60);
    for (int id = first; id < first + count; ++id) {
      const int at = minute(rng);
      std::optional<std::string> updated;
      if (percent(rng) >= 5) {
        char text[40];
        std::snprintf(text, sizeof text, "2024-06-%02dT%02d:%02d:00.000Z", 1 + at / 1440,
                      at / 60 % 24, at % 5 * 10);
        updated = text;
      }
      mirror(id, updated, percent(rng) < 5, run);
    }
  }

  // The page read through the runs against the walk from the top, for a
  // table of offsets.
  void expect_pages_walk_alike(const std::vector<std::int64_t>& extra_offsets = {}) {
    auto total = count_canonical_records(store_.db(), kAccount, kShop, kResource);
    ASSERT_TRUE(total);
    const std::int64_t n = *total;
    std::vector<std::int64_t> offsets = {0, 1, 99, 999, 1000, 1001, 1999, 2000, 2001,
                                         n / 2, n - 150, n - 100, n - 1, n, n + 1, 4294967295};
    offsets.insert(offsets.end(), extra_offsets.begin(), extra_offsets.end());
    for (const std::int64_t offset : offsets) {
      if (offset < 0) continue;
      for (const std::uint32_t limit : {1U, 200U}) {
        SCOPED_TRACE("offset " + std::to_string(offset) + " limit " + std::to_string(limit));
        const auto at = static_cast<std::uint32_t>(offset);
        auto walk = page_canonical_records(store_.db(), kAccount, kShop, kResource, limit, at);
        auto page = load_canonical_record_page(store_.db(), kAccount, kShop, kResource, limit, at);
        ASSERT_TRUE(walk);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->total, n);
        EXPECT_EQ(page->rows, *walk);
      }
    }
  }

  std::int64_t runs() { return store_.count("SELECT COUNT(*) FROM canonical_record_runs"); }

  // The position in page order where the records without an update time
  // begin: pages around it read from both parts.
  std::int64_t unkeyed_start() {
    return store_.count(
        "SELECT COUNT(*) FROM canonical_sync_records WHERE resource = 'faqs' AND tombstone = 0"
        " AND remote_updated_at IS NOT NULL");
  }

  ScopedStore store_;
};

TEST_F(CanonicalRecordRunsTest, PagesThroughTheRunsAreThePagesOfTheWalkAfterEveryKindOfWrite) {
  mirror_many(1, 4500, 1);
  EXPECT_GE(runs(), 4) << "the writes cut the list into runs";
  struct Step {
    const char* name;
    std::function<void()> write;
  };
  const std::vector<Step> steps = {
      {"written", [] {}},
      {"newer and older records, ties and records without a time",
       [&] { mirror_many(4501, 1500, 2); }},
      {"new update times (newer copies) move records within the list",
       [&] {
         for (int id = 1; id < 3000; id += 3) mirror(id, "2024-07-01T00:00:00.000Z");
         for (int id = 2; id < 3000; id += 7) mirror(id, std::nullopt);
       }},
      {"an older copy leaves the stored one",
       [&] { for (int id = 1; id < 3000; id += 3) mirror(id, "2020-01-01T00:00:00.000Z"); }},
      {"tombstones and revivals",
       [&] {
         for (int id = 100; id < 5000; id += 4) mirror(id, "2024-08-01T00:00:00.000Z", true);
         for (int id = 100; id < 5000; id += 12) mirror(id, "2024-08-02T00:00:00.000Z");
       }},
      {"deletions",
       [&] {
         store_.exec("DELETE FROM canonical_sync_records WHERE resource = 'faqs'"
                     " AND substr(record_key, 1, 1) IN ('0', '1', '2')");
       }},
      {"a clean-up of the records a full pass did not see",
       [&] {
         mirror_many(20001, 1000, 3, "run-2");
         for (int id = 1; id < 6000; id += 2) mirror(id, "2024-09-01T00:00:00.000Z", false, "run-2");
         store_.exec("DELETE FROM canonical_sync_records WHERE resource = 'faqs'"
                     " AND seen_run_id <> 'run-2'");
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.write();
    EXPECT_EQ(count_faults(store_.db()), std::vector<std::string>{});
    const std::int64_t boundary = unkeyed_start();
    expect_pages_walk_alike({boundary - 100, boundary - 50, boundary - 1, boundary, boundary + 1});
  }
}

TEST_F(CanonicalRecordRunsTest, KeptCountsFollowPurgesAndTheShopLink) {
  mirror_many(1, 2500, 4);
  for (int id = 1; id < 300; ++id) mirror(id, "2024-06-01T00:00:00.000Z", false, "run-1", "vats");
  store_.link_shop(kAccount, "43");
  store_.run(sync::kCanonicalUpsertSql, kAccount, "43", kResource, record_key(1), "remote-id",
             "2024-06-01T00:00:00.000Z", std::int64_t{0}, Bytes(64, 1), std::int64_t{1}, "run-1");
  EXPECT_EQ(count_faults(store_.db()), std::vector<std::string>{});
  const auto kept = [&](std::string_view shop, std::string_view resource) {
    auto count = kept_canonical_record_count(store_.db(), kAccount, shop, resource);
    EXPECT_TRUE(count);
    return count ? *count : -1;
  };
  EXPECT_EQ(kept(kShop, "vats"), 299);
  EXPECT_EQ(kept("43", kResource), 1);
  EXPECT_EQ(kept(kShop, "menus"), 0) << "never mirrored";

  // A purge of a resource, and the shop's link removed (cascading).
  store_.exec("DELETE FROM canonical_sync_records WHERE resource = 'vats'");
  EXPECT_EQ(kept(kShop, "vats"), 0);
  store_.unlink_shop(kAccount, "43");
  EXPECT_EQ(kept("43", kResource), 0);
  EXPECT_EQ(count_faults(store_.db()), std::vector<std::string>{});
  expect_pages_walk_alike();
}

// Counts that went wrong while still adding up (a record counted in the
// neighbouring run), or that do not add up: the page is still the walk's.
TEST_F(CanonicalRecordRunsTest, RunsThatCannotBeTrustedFallBackToTheWalk) {
  mirror_many(1, 4500, 5);
  ASSERT_GT(runs(), 3);
  const std::vector<std::string> drifts = {
      // One record moved into the second run of the list.
      "UPDATE canonical_record_runs SET live_count = live_count + (CASE WHEN rowid_rank = 2 THEN 1"
      " ELSE -1 END) FROM (SELECT keyed AS k, sort_key AS s, record_key AS r, row_number() OVER"
      " (ORDER BY keyed DESC, record_key <> '', sort_key DESC, record_key) AS rowid_rank"
      " FROM canonical_record_runs) WHERE keyed = k AND sort_key = s AND record_key = r"
      " AND rowid_rank IN (2, 3)",
      // The runs no longer add up to the kept count.
      "UPDATE canonical_record_runs SET live_count = live_count + 5 WHERE record_key = ''",
  };
  for (const std::string& drift : drifts) {
    SCOPED_TRACE(drift);
    store_.exec(drift);
    EXPECT_NE(count_faults(store_.db()), std::vector<std::string>{});
    expect_pages_walk_alike();
  }
}

// A database that held mirrored records before the runs existed: the
// migration counts them and cuts them into runs, and later writes keep both.
TEST(CanonicalRecordRunsMigration, SeedsTheCountsAndRunsFromTheStoredRecords) {
  const auto all = account_migrations();
  const auto it =
      std::find_if(all.begin(), all.end(), [](const Migration& m) { return m.version == 74; });
  ASSERT_NE(it, all.end());
  test::TempDir folder;
  const auto file = folder.path() / "before.db";
  {
    auto db = Database::open(file, OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->enable_foreign_keys());
    test::migrate(*db, all.first(static_cast<std::size_t>(it - all.begin())));
  }
  ScopedStore store(file);
  ASSERT_TRUE(store.ok());
  store.link_shop(kAccount, kShop);
  for (int id = 1; id <= 4500; ++id) {
    store.run(sync::kCanonicalUpsertSql, kAccount, kShop, kResource, record_key(id), "remote-id",
              id % 10 == 0 ? std::nullopt
                           : std::optional<std::string>("2024-06-0" + std::to_string(1 + id % 7)),
              std::int64_t{id % 17 == 0 ? 1 : 0}, Bytes(64, 1), std::int64_t{1}, "run-1");
  }
  ASSERT_EQ(store.count("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'canonical_record_runs'"),
            0);

  test::migrate(store.db(), all);
  EXPECT_EQ(count_faults(store.db()), std::vector<std::string>{});
  EXPECT_GE(store.count("SELECT COUNT(*) FROM canonical_record_runs"), 4);
  for (const std::uint32_t offset : {0U, 1000U, 2500U, 3900U, 4100U}) {
    auto walk = page_canonical_records(store.db(), kAccount, kShop, kResource, 100, offset);
    auto page = load_canonical_record_page(store.db(), kAccount, kShop, kResource, 100, offset);
    ASSERT_TRUE(walk);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rows, *walk) << offset;
  }
  store.run(sync::kCanonicalUpsertSql, kAccount, kShop, kResource, record_key(1), "remote-id",
            "2025-01-01", std::int64_t{1}, Bytes(64, 1), std::int64_t{1}, "run-2");
  EXPECT_EQ(count_faults(store.db()), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::storage
