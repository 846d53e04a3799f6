#pragma once
// A fully migrated account database in a private folder, opened like the
// store opens it (write-ahead log, foreign keys, busy time-out), with helpers
// that link shops to accounts and set checkpoint marks.
//
// The migrations run once into a template file; every ScopedStore starts
// from a copy of it, so each test gets a fresh database without paying for
// the whole migration list again. CTest runs every test case in a process of
// its own, so the template is kept beside the test binary (see
// shared_migrated_template) and made again only when the binary or the
// migration list changes.
//
// Header-only. Failures are reported through GoogleTest where they happen.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "support/database_helpers.h"
#include "storage/account_store.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace qv::test {

// Opens `file` with the settings of the account store.
inline std::optional<storage::Database> open_store_connection(const std::filesystem::path& file) {
  auto db = storage::Database::open(file, storage::OpenMode::ReadWriteCreate);
  EXPECT_TRUE(db) << (db ? "" : db.error().message);
  if (!db) return std::nullopt;
  EXPECT_TRUE(db->set_busy_timeout(storage::kAccountBusyTimeout));
  EXPECT_TRUE(db->enable_foreign_keys());
  EXPECT_TRUE(db->enable_write_ahead_log());
  return std::optional<storage::Database>(std::move(*db));
}

// Writes the fully migrated database to `path`; false when that failed.
inline bool write_migrated_database(const std::filesystem::path& path) {
  auto db = storage::Database::open(path, storage::OpenMode::ReadWriteCreate);
  if (!db || !db->enable_foreign_keys()) return false;
  return storage::run_migrations(*db, storage::account_migrations()).has_value();
}

// The template kept beside the running test binary, made by the first
// process that needs it: written under a name of this process's own and
// renamed into place, so a process running beside it copies either nothing
// or the whole file. Its name carries the binary's size and modification
// time and a digest of the migration list, so a rebuilt binary (changed
// migration code included) never starts from an older template; older
// templates of this binary are removed. Empty path when the folder beside
// the binary cannot be used.
inline std::filesystem::path shared_migrated_template() {
  std::error_code error;
  const std::filesystem::path binary = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const auto size = std::filesystem::file_size(binary, error);
  if (error) return {};
  const auto written = std::filesystem::last_write_time(binary, error);
  if (error) return {};
  // FNV-1a over the binary's identity and every migration.
  std::uint64_t digest = 14695981039346656037ull;
  const auto mix = [&digest](std::string_view bytes) {
    for (const unsigned char c : bytes) digest = (digest ^ c) * 1099511628211ull;
    digest = (digest ^ 0xFFu) * 1099511628211ull;
  };
  mix(std::to_string(size));
  mix(std::to_string(written.time_since_epoch().count()));
  for (const storage::Migration& migration : storage::account_migrations()) {
    mix(std::to_string(migration.version));
    mix(migration.description);
    mix(migration.sql);
  }
  const std::filesystem::path folder = binary.parent_path() / "migrated-templates";
  std::filesystem::create_directories(folder, error);
  if (error) return {};
  const std::string prefix = binary.filename().string() + "-";
  char hex[16] = {};
  const auto end = std::to_chars(hex, hex + sizeof hex, digest, 16).ptr;
  const std::string name = prefix + std::string(hex, end) + ".db";
  const std::filesystem::path file = folder / name;
  if (std::filesystem::is_regular_file(file, error)) return file;

  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string other = entry.path().filename().string();
    if (other.starts_with(prefix) && !other.starts_with(name)) {
      std::filesystem::remove(entry.path(), error);
    }
  }
  const std::filesystem::path mine = folder / (name + ".tmp-" + std::to_string(::getpid()));
  std::filesystem::remove(mine, error);
  if (!write_migrated_database(mine)) {
    std::filesystem::remove(mine, error);
    return {};
  }
  std::filesystem::rename(mine, file, error);
  // A failed rename leaves this process's own copy, complete, to start from.
  return error ? mine : file;
}

// The migrated template, made on first use; empty path when that failed.
inline const std::filesystem::path& migrated_template() {
  static TempDir folder;
  static const std::filesystem::path file = [] {
    if (std::filesystem::path shared = shared_migrated_template(); !shared.empty()) return shared;
    const std::filesystem::path path = folder.path() / "template.db";
    return write_migrated_database(path) ? path : std::filesystem::path();
  }();
  return file;
}

class ScopedStore {
 public:
  ScopedStore() : ScopedStore(migrated_template()) {}

  // Starts from a copy of `source`, a closed database file (see
  // save_copy).
  explicit ScopedStore(const std::filesystem::path& source) {
    EXPECT_FALSE(source.empty()) << "no database to start from";
    EXPECT_FALSE(folder_.path().empty());
    if (source.empty() || folder_.path().empty()) return;
    file_ = folder_.path() / "workspace.db";
    std::filesystem::copy_file(source, file_);
    db_ = open_store_connection(file_);
  }

  // Writes a consistent copy of the database as it is now to `target`,
  // for other stores to start from.
  void save_copy(const std::filesystem::path& target) { run("VACUUM INTO ?", target.string()); }

  bool ok() const { return db_.has_value(); }
  storage::Database& db() { return *db_; }
  const std::filesystem::path& file() const { return file_; }

  // Another connection to the same file, as a second command would hold.
  std::optional<storage::Database> open_another() const { return open_store_connection(file_); }

  // A fixed statement of the test; fails the test when it does.
  void exec(std::string_view sql) { exec_ok(*db_, sql); }

  // Runs `sql` with its values bound in order.
  template <class... Args>
  void run(std::string_view sql, const Args&... args) {
    run_sql(*db_, sql, args...);
  }

  // The first column of the first row as an integer; -999 without a row.
  template <class... Args>
  std::int64_t count(std::string_view sql, const Args&... args) {
    return int_at(*db_, sql, args...);
  }

  // The first column of the first row as text; none without a row or for
  // NULL.
  template <class... Args>
  std::optional<std::string> text(std::string_view sql, const Args&... args) {
    return text_at(*db_, sql, args...);
  }

  // The account, the shop and the link between them.
  void link_shop(std::string_view account_id, std::string_view shop_id) {
    run("INSERT OR IGNORE INTO accounts (id) VALUES (?)", account_id);
    run("INSERT OR IGNORE INTO shops (id) VALUES (?)", shop_id);
    run("INSERT OR IGNORE INTO account_shops (account_id, shop_id) VALUES (?, ?)", account_id,
        shop_id);
  }

  void unlink_shop(std::string_view account_id, std::string_view shop_id) {
    run("DELETE FROM account_shops WHERE account_id = ? AND shop_id = ?", account_id, shop_id);
  }

  // Inserts one row of `table` (a name written in the test) for the scope:
  // `key` goes into every other primary-key column, `values` into the
  // columns it names, and every other NOT NULL column without a default gets
  // a plain value of its declared type. CHECK constraints are switched off
  // while the row goes in, so a test can fill any table without knowing its
  // value rules; foreign keys stay enforced.
  void seed_row(std::string_view table, std::string_view account_id, std::string_view shop_id,
                std::string_view key,
                const std::vector<std::pair<std::string, std::string>>& values = {}) {
    std::vector<std::string> columns{"account_id", "shop_id"};
    std::vector<std::string> texts{std::string(account_id), std::string(shop_id)};
    std::vector<std::string> blob_columns;
    int table_columns = 0;
    {
      auto info = db_->prepare(
          "SELECT name, upper(type), \"notnull\", dflt_value IS NULL, pk "
          "FROM pragma_table_info(?)");
      ASSERT_TRUE(info);
      info->bind(1, table);
      for (;;) {
        auto step = info->step();
        ASSERT_TRUE(step);
        if (*step == storage::StepResult::Done) break;
        ++table_columns;
        const auto row = info->row();
        const std::string name(row.text(0));
        const std::string type(row.text(1));
        if (name == "account_id" || name == "shop_id") continue;
        const auto given = std::find_if(values.begin(), values.end(),
                                        [&](const auto& v) { return v.first == name; });
        if (given != values.end()) {
          columns.push_back(name);
          texts.push_back(given->second);
        } else if (row.integer(4) > 0) {
          columns.push_back(name);
          texts.push_back(std::string(key));
        } else if (row.integer(2) != 0 && row.integer(3) != 0) {
          columns.push_back(name);
          if (type.find("INT") != std::string::npos) {
            texts.push_back("1");
          } else if (type.find("REAL") != std::string::npos) {
            texts.push_back("1.5");
          } else if (type.find("BLOB") != std::string::npos) {
            texts.push_back("");
            blob_columns.push_back(name);
          } else {
            texts.push_back("x");
          }
        }
      }
    }
    ASSERT_GT(table_columns, 0) << "no table " << table;
    std::string sql = "INSERT INTO " + std::string(table) + " (";
    std::string params;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      sql += (i ? ", " : "") + columns[i];
      params += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + params + ")";
    exec("PRAGMA ignore_check_constraints = ON");
    {
      auto stmt = db_->prepare(sql);
      ASSERT_TRUE(stmt) << sql << ": " << stmt.error().message;
      const storage::Bytes blob(64, 0x5A);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const bool is_blob =
            std::find(blob_columns.begin(), blob_columns.end(), columns[i]) != blob_columns.end();
        if (is_blob) {
          stmt->bind(static_cast<int>(i + 1), blob);
        } else {
          stmt->bind(static_cast<int>(i + 1), texts[i]);
        }
      }
      auto done = stmt->run();
      EXPECT_TRUE(done) << sql << ": " << (done ? "" : done.error().message);
    }
    exec("PRAGMA ignore_check_constraints = OFF");
  }

  // Rows of `table` (a name written in the test) that belong to the scope.
  std::int64_t scope_rows(std::string_view table, std::string_view account_id,
                          std::string_view shop_id) {
    return count(
        "SELECT COUNT(*) FROM " + std::string(table) + " WHERE account_id = ? AND shop_id = ?",
        account_id, shop_id);
  }

  // Creates or updates the resource's checkpoint with `error_code` (none
  // for NULL).
  void set_checkpoint(std::string_view account_id, std::string_view shop_id,
                      std::string_view resource, std::optional<std::string_view> error_code) {
    run("INSERT INTO sync_checkpoints (account_id, shop_id, resource, error_code) "
        "VALUES (?, ?, ?, ?) ON CONFLICT (account_id, shop_id, resource) "
        "DO UPDATE SET error_code = excluded.error_code",
        account_id, shop_id, resource, error_code);
  }

 private:
  TempDir folder_;
  std::filesystem::path file_;
  std::optional<storage::Database> db_;
};

// A ScopedStore seeded with a script, and an account store on a second
// connection to the same file: the test writes rows on the first, and the
// routine under test runs through the store as a command would hold it.
class SeededAccountStore {
 public:
  explicit SeededAccountStore(std::string_view seed_sql) {
    if (!seed_.ok()) return;
    seed_.exec(seed_sql);
    auto db = seed_.open_another();
    if (!db) return;
    // Short, so a read that wrongly waits for a writer fails instead of
    // hanging.
    EXPECT_TRUE(db->set_busy_timeout(std::chrono::milliseconds(200)));
    store_.emplace(std::move(*db));
  }

  bool ready() const { return store_.has_value(); }
  ScopedStore& seed() { return seed_; }
  storage::AccountStore& store() { return *store_; }
  storage::Database& store_db() { return store_->database(); }

  void exec(std::string_view sql) { seed_.exec(sql); }

  // For rows the tables' checks would refuse: values a damaged database
  // could hold.
  void exec_unchecked(std::string_view sql) {
    seed_.exec("PRAGMA ignore_check_constraints = ON");
    seed_.exec(sql);
    seed_.exec("PRAGMA ignore_check_constraints = OFF");
  }

 private:
  ScopedStore seed_;
  std::optional<storage::AccountStore> store_;
};

}  // namespace qv::test
