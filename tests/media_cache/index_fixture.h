#pragma once
// A cache tree with its shared index created and opened, and makers for
// index rows and object files, for the maintenance and service tests.
//
// Header-only.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cache_files.h"
#include "media_cache/media_index.h"
#include "media_cache/object_store.h"

namespace qv::media_cache::test {

class IndexFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(open_shared_database(tree.database));
    auto opened = open_media_index(tree.database);
    ASSERT_TRUE(opened);
    db.emplace(std::move(*opened));
    auto prepared = prepare_cache_root(tree.cache_root);
    ASSERT_TRUE(prepared);
    root = *prepared;
  }

  // An entry last used at datetime('now', `age`) ("-31 days", "+0 seconds").
  void add_entry(const std::string& key, const std::string& hash, const std::string& extension,
                 std::int64_t byte_length, const std::string& age = "+0 seconds") {
    const std::string media_type = extension == "jpg" ? "image/jpeg" : "image/" + extension;
    auto stmt = db->prepare(
        "INSERT INTO media_cache_entries (source_key, object_hash, extension, media_type, "
        "byte_length, created_at, last_accessed_at) VALUES (?, ?, ?, ?, ?, datetime('now', ?), "
        "datetime('now', ?))");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->bind_all(key, hash, extension, media_type, byte_length, age, age).run())
        << key;
  }

  // An object file of `size` bytes.
  fs::path put_object(const std::string& hash, const std::string& extension, std::size_t size) {
    const fs::path path = root / "objects" / hash.substr(0, 2) / (hash + "." + extension);
    EXPECT_TRUE(write_file(path, std::string(size, 'o')));
    return path;
  }

  std::vector<std::string> keys() {
    std::vector<std::string> out;
    auto stmt = db->prepare("SELECT source_key FROM media_cache_entries ORDER BY source_key");
    EXPECT_TRUE(stmt);
    while (true) {
      auto step = stmt->step();
      if (!step || *step != storage::StepResult::Row) break;
      out.emplace_back(stmt->row().text(0));
    }
    return out;
  }

  std::optional<std::string> last_accessed(const std::string& key) {
    auto stmt = db->prepare("SELECT last_accessed_at FROM media_cache_entries WHERE source_key = ?");
    EXPECT_TRUE(stmt);
    auto step = stmt->bind_all(key).step();
    if (!step || *step != storage::StepResult::Row) return std::nullopt;
    return std::string(stmt->row().text(0));
  }

  CacheTree tree;
  std::optional<storage::Database> db;
  fs::path root;
};

// A source key or object hash made of one repeated digit.
inline std::string key_of(char digit) { return std::string(64, digit); }

}  // namespace qv::media_cache::test
