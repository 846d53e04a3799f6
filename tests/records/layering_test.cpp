// The layering of the sources: the sync engine and the shop domains never
// include a header of the API client. What both need lives below them (in
// src/records or src/contract), so neither depends on the other.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// `#include "api/..."` or `#include <api/...>`, blanks allowed around the
// "#".
bool includes_api(std::string_view line) {
  const auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return false;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return false;
  line.remove_prefix(7);
  skip_blanks();
  return line.starts_with("\"api/") || line.starts_with("<api/");
}

// Every `#include "api/..."` line of the sources under `folder`, as
// "path:line: text".
std::vector<std::string> api_includes_under(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp" && extension != ".def")) continue;
    std::ifstream in(entry.path());
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (includes_api(line)) {
        found.push_back(entry.path().string() + ":" + std::to_string(number) + ": " + line);
      }
    }
  }
  return found;
}

TEST(Layering, SyncAndDomainsIncludeNothingOfTheApiClient) {
  const std::filesystem::path source = std::filesystem::path(QV_SOURCE_DIR) / "src";
  for (const char* folder : {"sync", "domains"}) {
    ASSERT_TRUE(std::filesystem::is_directory(source / folder)) << folder;
    EXPECT_EQ(api_includes_under(source / folder), std::vector<std::string>{}) << folder;
  }
}

TEST(Layering, TheScanSeesAnApiInclude) {
  // The check above must not pass because it reads nothing.
  const std::filesystem::path app = std::filesystem::path(QV_SOURCE_DIR) / "src" / "app";
  EXPECT_FALSE(api_includes_under(app).empty());
}

}  // namespace
