#pragma once
// File helpers for the media cache tests: a cache tree in a private
// temporary folder, and small readers and writers.
//
// Header-only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "support/temp_dir.h"

namespace qv::media_cache::test {

namespace fs = std::filesystem;

inline bool write_file(const fs::path& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline bool exists_no_follow(const fs::path& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

// Every entry below `dir` (nothing followed), for "nothing was created
// there" checks.
inline std::size_t entries_below(const fs::path& dir) {
  std::error_code ec;
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    ++count;
  }
  return count;
}

// A local data folder with the application folder inside it, and the two
// locations the cache derives from it.
struct CacheTree {
  qv::test::TempDir temp;
  fs::path local = temp.path() / "data" / "com.example.app";
  fs::path cache_root = local / "media-cache" / "v1";
  fs::path database = local / "shared-databases" / "v1" / "public-media-cache.db";
  fs::path outside = temp.path() / "outside";

  CacheTree() {
    std::error_code ec;
    fs::create_directories(local, ec);
    fs::create_directories(outside, ec);
  }
};

// 64 hex digits starting with `prefix`.
inline std::string hash_with_prefix(const std::string& prefix, char fill = '0') {
  return prefix + std::string(64 - prefix.size(), fill);
}

}  // namespace qv::media_cache::test
