/*
 * Compares the embedded asset table with the front end on disk, reading the built files at run
 * time so that no file list has to be kept here. One group of tests checks the table itself: its
 * contents, exact lookup, decompression with a size check, and the script hashes. The other
 * follows a request path through app_asset_candidates, which lists the keys to try, to
 * resolve_app_asset, which picks an asset and falls back to the index page.
 */
#include "app/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/crypto.h"

namespace qv::app {
namespace {

namespace fs = std::filesystem;

// The front end as Vite built it for this build; the table must hold
// exactly these files.
const fs::path kDist = fs::path(QV_BINARY_DIR) / "src" / "app" / "assets" / "web-dist";

// Binary mode keeps the bytes as they are on disk, since they are compared with decompressed data.
// A file that cannot be opened gives an empty string rather than an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::map<std::string, std::string> built_files() {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(kDist)) {
    if (entry.is_regular_file()) {
      files["/" + entry.path().lexically_relative(kDist).generic_string()] = read_file(entry.path());
    }
  }
  return files;
}

TEST(AssetsTest, TableHoldsEveryBuiltFileAndGivesItBack) {
  const auto files = built_files();
  ASSERT_TRUE(files.contains("/index.html"));
  ASSERT_TRUE(files.contains("/page-render.html"));
  // Equal counts matter because the loop below only goes from table to disk; a built file left out
  // of the table would otherwise pass unnoticed.
  ASSERT_EQ(all_assets().size(), files.size());

  for (const auto& asset : all_assets()) {
    SCOPED_TRACE(std::string(asset.path));
    const auto it = files.find(std::string(asset.path));
    ASSERT_NE(it, files.end()) << "embedded but not built";
    // Comparing addresses, not contents, also rules out a path that stands in the table twice: the
    // lookup could return only one of the two entries.
    EXPECT_EQ(find_asset(asset.path), &asset);
    auto bytes = decompress(asset);
    ASSERT_TRUE(bytes) << asset_error_name(bytes.error());
    EXPECT_EQ(*bytes, it->second);
    EXPECT_EQ(asset.size, it->second.size());
  }
}

TEST(AssetsTest, LookupIsExact) {
  using namespace std::string_view_literals;
  // The last entry is 12 characters long, because the sv literal keeps its NUL. A lookup that
  // stopped at the NUL would take it for "/index.html".
  for (std::string_view absent : {""sv, "/"sv, "index.html"sv, "/INDEX.HTML"sv, "/index.htm"sv,
                                  "/index.html/"sv, "/index.html\0"sv}) {
    EXPECT_EQ(find_asset(absent), nullptr) << absent;
  }
}

TEST(AssetsTest, DamagedStreamIsReportedNotServed) {
  const EmbeddedAsset* page = find_asset("/index.html");
  ASSERT_NE(page, nullptr);
  std::vector<std::uint8_t> damaged(page->brotli.begin(), page->brotli.end());
  damaged.resize(damaged.size() / 2);
  EXPECT_EQ(decompress({page->path, damaged, page->size}).error(), AssetError::corrupt);
  // A size record that disagrees with the stream in either direction.
  EXPECT_EQ(decompress({page->path, page->brotli, page->size + 1}).error(), AssetError::size_mismatch);
  // A record one byte too small is reported as corrupt, while one byte too large is a size
  // mismatch, so the two directions must not be merged into one code.
  EXPECT_EQ(decompress({page->path, page->brotli, page->size - 1}).error(), AssetError::corrupt);
}

TEST(AssetsTest, ScriptHashesAreTheSha256OfEachScriptFile) {
  std::set<std::string> expected;
  for (const auto& [path, bytes] : built_files()) {
    if (!path.ends_with(".js")) continue;
    auto digest = crypto::sha256(crypto::as_bytes(bytes));
    ASSERT_TRUE(digest);
    // The single quotes belong to the value: this is the form in which a Content-Security-Policy
    // names a script hash, with standard Base64.
    expected.insert("'sha256-" + crypto::base64_encode(*digest, crypto::Base64Variant::Standard) + "'");
  }
  ASSERT_FALSE(expected.empty());
  const auto hashes = script_hashes();
  EXPECT_EQ(std::set<std::string>(hashes.begin(), hashes.end()), expected);
  // The set comparison above hides repeats, so the count is checked too. Two script files with the
  // same bytes must give one hash.
  EXPECT_EQ(hashes.size(), expected.size());

  // Neither page has an inline script; other paths have no list at all.
  for (std::string_view page : {"/index.html", "/page-render.html", "/nothing.html"}) {
    EXPECT_TRUE(inline_script_hashes(page).empty()) << page;
  }
}

TEST(AssetsTest, CandidatesFollowTheServingOrder) {
  struct Case {
    std::string_view path;
    std::array<std::string, 4> keys;
  };
  const Case cases[] = {
      {"", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
      {"/", {"/index.html", "/index.html.html", "/index.html/index.html", "/index.html"}},
      {"index", {"/index", "/index.html", "/index/index.html", "/index.html"}},
      {"/docs/", {"/docs", "/docs.html", "/docs/index.html", "/index.html"}},
      {"/assets/app.js", {"/assets/app.js", "/assets/app.js.html", "/assets/app.js/index.html", "/index.html"}},
      // Only one trailing "/" goes.
      {"/docs//", {"/docs/", "/docs/.html", "/docs//index.html", "/index.html"}},
  };
  // The order of the four keys is part of the check: the path itself, then with ".html", then as a
  // folder, then the index page.
  for (const auto& c : cases) EXPECT_EQ(app_asset_candidates(c.path), c.keys) << c.path;
}

TEST(AssetsTest, RequestsResolveToPagesAndRoutesFallBackToIndex) {
  // The script's path is taken from the table, so the cases hold whatever file name the build gave
  // it.
  std::string script;
  for (const auto& asset : all_assets()) {
    if (asset.path.ends_with(".js")) script = std::string(asset.path);
  }
  ASSERT_FALSE(script.empty());

  struct Case {
    std::string path;
    std::string_view served;
  };
  // "/page-render" is no file, so its second candidate, "/page-render.html", is served.
  // "/page-render.html/" first loses its slash and then matches directly.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"index", "/index.html"},
      {"/index.html", "/index.html"},
      {"/page-render", "/page-render.html"},
      {"/page-render.html/", "/page-render.html"},
      {"/orders/1234/edit", "/index.html"},  // a route of the page, not a file
      {"/assets/missing.js", "/index.html"},
      {script, script},
      {script.substr(1), script},
  };
  for (const auto& c : cases) {
    const EmbeddedAsset* asset = resolve_app_asset(c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->path, c.served) << c.path;
  }
}

}  // namespace
}  // namespace qv::app
