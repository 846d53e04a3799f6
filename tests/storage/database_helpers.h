#pragma once
// Small readers shared by the storage tests that check what a database holds.
//
// Header-only. Failures are reported through GoogleTest where they happen.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/crypto.h"
#include "storage/sqlite.h"

namespace qv::test {

inline storage::Database memory_db() {
  auto db = storage::Database::open_in_memory();
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

// The first column of the first row of `sql`; -999 when there is none.
inline std::int64_t scalar(storage::Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().message);
  if (!stmt) return -999;
  auto step = stmt->step();
  EXPECT_TRUE(step && *step == storage::StepResult::Row) << sql;
  return step && *step == storage::StepResult::Row ? stmt->row().integer(0) : -999;
}

// Lower-case hex of the SHA-384 of `text`: a migration's checksum.
inline std::string sha384_hex(std::string_view text) {
  auto digest = crypto::sha384(crypto::as_bytes(text));
  EXPECT_TRUE(digest);
  return crypto::to_hex(*digest);
}

}  // namespace qv::test
