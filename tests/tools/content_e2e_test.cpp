// The content resources end to end: the built driver signs in against the
// fake platform, mirrors shop 101 with its pages, blog categories, shop
// blogs and blog articles (tests/fixtures/content_records.py: generated
// records, a page of several MiB, drafts and private articles, a refused
// record per resource, tombstones and a page nested too deep to store) and
// the rows land in their tables. What the tables must hold comes from the
// same Python module, computed apart from the code under test.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"
#include "support/database_helpers.h"
#include "support/fake_platform.h"

namespace qv::test {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";

// The tables and their resources; the counting statements are written from
// this fixed list only.
constexpr std::pair<std::string_view, std::string_view> kTables[] = {
    {"pages", "page_projections"},
    {"blog-categories", "blog_category_projections"},
    {"shop-blogs", "shop_blog_projections"},
    {"blogs", "blog_article_projections"},
};

std::string manifest_entry(std::string_view name) {
  return R"({"name":")" + std::string(name) + R"(","response_key":")" + std::string(name) +
         R"(","scope":"backoffice:shop:read","permission_region":"shop","dependencies":[],)"
         R"("supports_deleted":false,"description":""})";
}

json::Value expectations() {
  const std::string command =
      fake_platform_detail::python() + " " + (kFixtures / "content_records.py").string() + " expect";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  auto parsed = json::parse(out);
  EXPECT_TRUE(parsed && parsed->is_object()) << out;
  return parsed ? std::move(*parsed) : json::Value();
}

class ContentEndToEnd : public CatalogDriverTest {
 protected:
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  const json::Value expected_ = expectations();
};

TEST_F(ContentEndToEnd, EveryResourceFillsItsTableAndNoWithheldBodyIsStoredInPlainText) {
  ASSERT_EQ(control("/__test/sync/data",
                    R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                        R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"content":true})")
                .status,
            200);
  sign_in_and_bootstrap();
  EXPECT_NE(sync_shop(3), "<none>");
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // Refused records were counted under their codes; the others stayed.
  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(resource);
    std::map<std::string, long> want;
    if (const json::Value* codes = expected_.find("refused")->find(resource)) {
      for (const auto& [code, count] : codes->as_object()) {
        want[std::string(code)] = std::stol(json::write_canonical(count));
      }
    }
    EXPECT_EQ(refused_records(resource), want);
  }

  auto db = storage::Database::open(account_database_path(), storage::OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(table);
    const json::Value* counts = expected_.find("tables")->find(table);
    ASSERT_NE(counts, nullptr);
    const std::string from = " FROM " + std::string(table) + " WHERE account_id = '42' AND shop_id = '101'";
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from), text_at(*counts, {"rows"}));
    if (table != "shop_blog_projections") {
      EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND deleted_at IS NULL"), text_at(*counts, {"live"}));
    }
    if (table == "page_projections" || table == "blog_article_projections") {
      EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND content_available = 1"),
                text_at(*counts, {"available"}));
    }
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM sync_run_resources WHERE phase = 'complete' AND resource = '" +
                               std::string(resource) + "'"),
              "1");
  }

  // One row's hash as hashlib has it, and the page of several MiB whole.
  const json::Value& page = *expected_.find("page");
  EXPECT_EQ(text_at(*db, "SELECT payload_hash FROM page_projections WHERE id = ?1", text_at(page, {"id"})),
            text_at(page, {"payloadHash"}));
  const json::Value& big = *expected_.find("bigPage");
  EXPECT_EQ(text_at(*db, "SELECT length(content_json) FROM page_projections WHERE id = ?1", text_at(big, {"id"})),
            text_at(big, {"contentBytes"}));

  for (const std::string suffix : {"", "-wal"}) {
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const json::Value& marker : expected_.find("privateMarkers")->as_array()) {
      EXPECT_EQ(bytes.find(marker.as_string()), std::string::npos) << marker.as_string() << " in workspace.db" << suffix;
    }
  }
}

}  // namespace
}  // namespace qv::test
