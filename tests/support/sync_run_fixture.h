#pragma once
// A migrated account database (a ScopedStore, see scoped_store.h) with one
// account, two shops and their sync preferences, and the steps that start a
// sync run the way the run start does (a raised run generation, a 'running'
// run row, one 'discovering' row and one checkpoint per resource). Shared by
// the run bookkeeping and run completion tests.
//
// Header-only. Failures are reported through GoogleTest where they happen.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.h"
#include "support/scoped_store.h"
#include "storage/account_store.h"
#include "storage/run_bookkeeping.h"
#include "storage/sqlite.h"

namespace qv::test {

inline constexpr std::string_view kAccount = "acct-1";
inline constexpr std::string_view kShop = "1001";
inline constexpr std::string_view kOtherShop = "1002";

// Opens the database file as a command would: busy time-out, foreign keys,
// write-ahead journal.
inline storage::Database open_account_file(const std::filesystem::path& file) {
  auto db = open_store_connection(file);
  if (!db) return std::move(storage::Database::open_in_memory().value());
  return std::move(*db);
}

// What the sync of a resource does with one page: the guard, the raw
// records and the progress in one transaction, committed only when all of
// them succeeded.
inline std::expected<void, sync::SyncErrorCode> apply_page(
    storage::Database& db, const storage::PageProgress& progress,
    const std::vector<storage::RawRecordWrite>& records) {
  auto tx = storage::Transaction::begin(db, storage::TransactionMode::Immediate);
  if (!tx) return std::unexpected(sync::SyncErrorCode::Database);
  QV_TRY_VOID(storage::require_run_active(db, progress.run_id, progress.account_id,
                                          progress.shop_id, progress.resource));
  for (const storage::RawRecordWrite& record : records) {
    QV_TRY([[maybe_unused]] std::uint64_t changed, storage::upsert_raw_record(db, record));
  }
  QV_TRY_VOID(storage::record_page_progress(db, progress));
  if (!tx->commit()) return std::unexpected(sync::SyncErrorCode::Database);
  return {};
}

class SyncRunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(seed_.ok());
    file_ = seed_.file();
    store_.emplace(open_account_file(file_));
    exec_ok(db(), R"sql(
      INSERT INTO accounts (id) VALUES ('acct-1');
      INSERT INTO shops (id, name) VALUES ('1001', 'first'), ('1002', 'second');
      INSERT INTO account_shops (account_id, shop_id) VALUES ('acct-1', '1001'), ('acct-1', '1002');
      INSERT INTO sync_preferences (account_id, shop_id, interval_minutes, sync_on_launch,
                                    sync_on_reconnect, sensitive_mirror_enabled)
        VALUES ('acct-1', '1001', 30, 1, 1, 1), ('acct-1', '1002', 30, 1, 1, 1);
    )sql");
  }

  storage::Database& db() { return store_->database(); }
  storage::AccountStore& store() { return *store_; }

  // Starts a run of `shop` over `resources`: raises the scope's run
  // generation, marks any earlier active run of the scope as failed (the
  // schema allows one active run per scope) and creates the run's rows.
  // Checkpoints are created where missing and keep their contents.
  void start_run(std::string_view run_id, const std::vector<std::string>& resources,
                 std::string_view shop = kShop) {
    run_sql(db(),
            "UPDATE sync_preferences SET run_generation = run_generation + 1"
            " WHERE account_id = ?1 AND shop_id = ?2",
            kAccount, shop);
    run_sql(db(),
            "UPDATE sync_runs SET status = 'failed', error_code = 'interrupted_previous_process'"
            " WHERE account_id = ?1 AND shop_id = ?2"
            "   AND status IN ('queued', 'running', 'waiting_retry')",
            kAccount, shop);
    run_sql(db(),
            "INSERT INTO sync_runs (id, account_id, shop_id, \"trigger\", status, generation,"
            "   started_at)"
            " SELECT ?1, account_id, shop_id, 'manual', 'running', run_generation,"
            "   CURRENT_TIMESTAMP"
            " FROM sync_preferences WHERE account_id = ?2 AND shop_id = ?3",
            run_id, kAccount, shop);
    for (const std::string& resource : resources) {
      run_sql(db(),
              "INSERT INTO sync_run_resources (run_id, resource, phase)"
              " VALUES (?1, ?2, 'discovering')",
              run_id, resource);
      run_sql(db(),
              "INSERT INTO sync_checkpoints (account_id, shop_id, resource) VALUES (?1, ?2, ?3)"
              " ON CONFLICT DO NOTHING",
              kAccount, shop, resource);
    }
  }

  std::optional<std::string> run_text(std::string_view column, std::string_view run_id) {
    // `column` is a fixed name from the test itself.
    return text_at(db(), "SELECT " + std::string(column) + " FROM sync_runs WHERE id = ?1", run_id);
  }

  std::int64_t revision(std::string_view shop = kShop) {
    return int_at(db(),
                  "SELECT revision FROM sync_preferences WHERE account_id = ?1 AND shop_id = ?2",
                  kAccount, shop);
  }

  // The file the store works on; its own connection stays idle.
  ScopedStore seed_;
  std::filesystem::path file_;
  std::optional<storage::AccountStore> store_;
};

}  // namespace qv::test
