#pragma once
// Small readers and steps shared by the storage tests that check what a
// database holds, and the migration prefixes the schema tests start from.
//
// Header-only. Failures are reported through GoogleTest where they happen.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/crypto.h"
#include "storage/migrations.h"
#include "storage/sqlite.h"

namespace qv::test {

inline storage::Database memory_db() {
  auto db = storage::Database::open_in_memory();
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

// An in-memory database that enforces foreign keys, as the schema tests
// need for their cascades.
inline storage::Database fresh_db() {
  auto db = storage::Database::open_in_memory();
  EXPECT_TRUE(db) << (db ? "" : db.error().message);
  EXPECT_TRUE(db->enable_foreign_keys());
  return std::move(*db);
}

// A fixed script of the test; fails the test when it does. Long scripts
// are cut in the message.
inline void exec_ok(storage::Database& db, std::string_view sql) {
  auto done = db.exec(sql);
  ASSERT_TRUE(done) << done.error().message << "\n" << sql.substr(0, 400);
}

// Runs `sql` with `args` bound from ?1 on.
template <class... Args>
void run_sql(storage::Database& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare(sql);
  ASSERT_TRUE(stmt) << stmt.error().message << "\n" << sql;
  auto done = stmt->bind_all(args...).run();
  ASSERT_TRUE(done) << done.error().message << "\n" << sql;
}

// The first column of the first row of `sql`; -999 when there is none.
// For a query that always answers a row (a count): no row fails the test.
inline std::int64_t scalar(storage::Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message);
  if (!stmt) return -999;
  auto step = stmt->step();
  EXPECT_TRUE(step && *step == storage::StepResult::Row) << sql;
  return step && *step == storage::StepResult::Row ? stmt->row().integer(0) : -999;
}

// The first column of the first row as an integer, with `args` bound from
// ?1 on; -999 for no row.
template <class... Args>
std::int64_t int_at(storage::Database& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message) << "\n" << sql;
  if (!stmt) return -999;
  auto step = stmt->bind_all(args...).step();
  EXPECT_TRUE(step) << (step ? "" : step.error().message) << "\n" << sql;
  if (!step || *step != storage::StepResult::Row) return -999;
  return stmt->row().integer(0);
}

// The first column of the first row as a real; -999 for no row.
template <class... Args>
double real_at(storage::Database& db, std::string_view sql, const Args&... args) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message) << "\n" << sql;
  if (!stmt) return -999;
  auto step = stmt->bind_all(args...).step();
  if (!step || *step != storage::StepResult::Row) return -999;
  return stmt->row().real(0);
}

// The first column of the first row as text; nullopt for NULL or no row.
template <class... Args>
std::optional<std::string> text_at(storage::Database& db, std::string_view sql,
                                   const Args&... args) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message) << "\n" << sql;
  if (!stmt) return std::nullopt;
  auto step = stmt->bind_all(args...).step();
  EXPECT_TRUE(step) << (step ? "" : step.error().message) << "\n" << sql;
  if (!step || *step != storage::StepResult::Row) return std::nullopt;
  if (stmt->row().type(0) == storage::ColumnType::Null) return std::nullopt;
  return std::string(stmt->row().text(0));
}

// The first column of the first row as text ("" for NULL), or a marker
// that names what went wrong, so a comparison shows it.
inline std::string text_of(storage::Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message) << "\n" << sql;
  if (!stmt) return "<prepare failed>";
  auto step = stmt->step();
  EXPECT_TRUE(step) << (step ? "" : step.error().message) << "\n" << sql;
  if (!step || *step != storage::StepResult::Row) return "<no row>";
  return std::string(stmt->row().text(0));
}

// The first column of every row until the first that is not one, as text
// ("" for NULL).
inline std::vector<std::string> texts_of(storage::Database& db, std::string_view sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message) << "\n" << sql;
  if (!stmt) return out;
  while (stmt->step().value_or(storage::StepResult::Done) == storage::StepResult::Row) {
    out.emplace_back(stmt->row().text(0));
  }
  return out;
}

// Lower-case hex of the SHA-384 of `text`: a migration's checksum.
inline std::string sha384_hex(std::string_view text) {
  auto digest = crypto::sha384(crypto::as_bytes(text));
  EXPECT_TRUE(digest);
  return crypto::to_hex(*digest);
}

// The account migrations up to and including `version`.
inline std::span<const storage::Migration> migrations_through(std::int64_t version) {
  const auto all = storage::account_migrations();
  std::size_t n = 0;
  while (n < all.size() && all[n].version <= version) ++n;
  return all.first(n);
}

inline void migrate(storage::Database& db, std::span<const storage::Migration> list) {
  auto applied = storage::run_migrations(db, list);
  ASSERT_TRUE(applied) << storage::migration_fault_name(applied.error().fault) << " at version "
                       << applied.error().version;
}

// One column of a row a schema test inserts.
struct SqlColumn {
  std::string name;
  std::string value;  // an SQL expression
};
using SqlColumns = std::vector<SqlColumn>;

// INSERT of `base` into `table` (a name written in the test) with `changes`
// applied: a change replaces the column of the same name, or adds it.
inline std::string insert_sql(std::string_view table, SqlColumns base, const SqlColumns& changes) {
  for (const auto& change : changes) {
    bool replaced = false;
    for (auto& column : base) {
      if (column.name == change.name) {
        column.value = change.value;
        replaced = true;
      }
    }
    if (!replaced) base.push_back(change);
  }
  std::string names, values;
  for (const auto& column : base) {
    if (!names.empty()) {
      names += ", ";
      values += ", ";
    }
    names += column.name;
    values += column.value;
  }
  return "INSERT INTO " + std::string(table) + " (" + names + ") VALUES (" + values + ")";
}

// Runs one case of a table's rules inside a savepoint that is rolled back
// afterwards: an accepted case must succeed, a refused one must fail on a
// constraint. Call it through ASSERT_NO_FATAL_FAILURE: a refused case that
// succeeds ends the test.
inline void check_constraint_case(storage::Database& db, std::string_view sql, bool accepted) {
  exec_ok(db, "SAVEPOINT constraint_case");
  auto done = db.exec(sql);
  if (accepted) {
    EXPECT_TRUE(done) << done.error().message;
  } else {
    ASSERT_FALSE(done);
    // Anything but a constraint failure means the case itself is wrong.
    EXPECT_TRUE(done.error().is_constraint()) << done.error().message;
  }
  exec_ok(db, "ROLLBACK TO constraint_case; RELEASE constraint_case");
}

}  // namespace qv::test
