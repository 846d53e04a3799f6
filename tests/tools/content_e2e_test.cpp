// The content resources end to end: the built driver signs in against the
// fake platform, mirrors shop 101 with its pages, blog categories, shop
// blogs and blog articles (tests/fixtures/content_records.py: generated
// records, a page of several MiB, drafts and private articles, a refused
// record per resource, tombstones and a page nested too deep to store) and
// the rows land in their tables. What the tables must hold comes from the
// same Python module, computed apart from the code under test.
//
// The page writes end to end: with the builder pages of
// tests/fixtures/page_builder_records.py mirrored, page.update, page.create,
// page.delete and shop.home.set reach the fake, which applies them to its
// records, and the next sync of "pages" brings them back into the documents
// the page workbench reads.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog_fixture.h"
#include "core/json.h"
#include "storage/account_paths.h"
#include "storage/sqlite.h"
#include "support/database_helpers.h"
#include "support/fake_platform.h"

namespace qv::test {
namespace {

// Runs the built driver as a separate program and judges it by two views: the rows and raw bytes
// of the account database, and the answers to commands sent to the driver. The control calls must
// load the fake platform's records before the driver signs in, and a sync must follow before rows
// or documents can be read. The first fixture leaves those steps to its test; the fixture derived
// from it does them in set-up, so its tests start from mirrored pages and differ only in what they
// read or write.
const std::filesystem::path kFixtures = std::filesystem::path(QV_SOURCE_DIR) / "tests" / "fixtures";

// The tables and their resources; the counting statements are written from
// this fixed list only.
constexpr std::pair<std::string_view, std::string_view> kTables[] = {
    {"pages", "page_projections"},
    {"blog-categories", "blog_category_projections"},
    {"shop-blogs", "shop_blog_projections"},
    {"blogs", "blog_article_projections"},
};

// The name is pasted in unescaped and doubles as the response key, so it must need no JSON
// escaping: "shop" gives {"name":"shop","response_key":"shop",...}.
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
    // Each chunk is appended with the count fread returned, so a short last chunk adds no stale
    // buffer bytes. The loop ends on zero, which means end of output or a read error.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    // pclose hands back the script's wait status, so a script that started and then failed is
    // reported here even if it printed something.
    EXPECT_EQ(::pclose(pipe), 0) << command;
  } else {
    // Failures in this function are non-fatal, since GoogleTest's ASSERT macros cannot be used
    // where a value is returned. With no output the parse is reported as well and the caller gets
    // a default value.
    ADD_FAILURE() << "cannot run " << command;
  }
  auto parsed = json::parse(out);
  EXPECT_TRUE(parsed && parsed->is_object()) << out;
  return parsed ? std::move(*parsed) : json::Value();
}

class ContentEndToEnd : public CatalogDriverTest {
 protected:
  // Walks the whole data home and returns the first file with the account database's name, so it
  // suits a data home with a single account. It must be called once the driver has made the
  // database; otherwise it records a failure and returns an empty path.
  std::filesystem::path account_database_path() const {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data_home_.path())) {
      if (entry.path().filename() == storage::kAccountDatabaseFileName) return entry.path();
    }
    ADD_FAILURE() << "no account database";
    return {};
  }

  // GoogleTest builds a new fixture object per test, so the Python script runs once for each test,
  // those of the derived fixture included.
  const json::Value expected_ = expectations();
};

// Compares refusal counts first, then row counts per table, then one hash and one large body, and
// last searches the stored bytes for private text.
TEST_F(ContentEndToEnd, EveryResourceFillsItsTableAndNoWithheldBodyIsStoredInPlainText) {
  ASSERT_EQ(control("/__test/sync/data",
                    R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                        R"(],"records":{"shop":[{"id":101,"name":"North","title":"North","updated_at":"2026-01-01T00:00:00Z"}]},"content":true})")
                .status,
            200);
  sign_in_and_bootstrap();
  EXPECT_NE(sync_shop(3), "<none>");
  // The driver must have exited before the database is opened and its files are read as bytes, so
  // that nothing is still writing to them.
  EXPECT_EQ(driver_->finish(), 0) << driver_->stderr_text();

  // Refused records were counted under their codes; the others stayed.
  for (const auto& [resource, table] : kTables) {
    SCOPED_TRACE(resource);
    std::map<std::string, long> want;
    // A resource with no entry leaves the map empty, and the comparison then demands no refusals
    // at all. Because whole maps are compared, an unexpected code fails just as a wrong count
    // does.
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
    // Every count shares this tail, so rows under another account or shop never add to the
    // figures.
    const std::string from = " FROM " + std::string(table) + " WHERE account_id = '42' AND shop_id = '101'";
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from), text_at(*counts, {"rows"}));
    // Shop blogs are compared by total rows only; the other three tables must also match in rows
    // without a tombstone.
    if (table != "shop_blog_projections") {
      EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND deleted_at IS NULL"), text_at(*counts, {"live"}));
    }
    if (table == "page_projections" || table == "blog_article_projections") {
      EXPECT_EQ(text_of(*db, "SELECT COUNT(*)" + from + " AND content_available = 1"),
                text_at(*counts, {"available"}));
    }
    // One sync has run, so exactly one completed entry is expected per resource. Refused records
    // do not keep a resource from reaching this phase.
    EXPECT_EQ(text_of(*db, "SELECT COUNT(*) FROM sync_run_resources WHERE phase = 'complete' AND resource = '" +
                               std::string(resource) + "'"),
              "1");
  }

  // One row's hash as hashlib has it, and the page of several MiB whole.
  const json::Value& page = *expected_.find("page");
  EXPECT_EQ(text_at(*db, "SELECT payload_hash FROM page_projections WHERE id = ?1", text_at(page, {"id"})),
            text_at(page, {"payloadHash"}));
  const json::Value& big = *expected_.find("bigPage");
  // SQLite's length() counts characters for text and bytes for a blob, so for text it equals a
  // byte count only while the content is ASCII.
  EXPECT_EQ(text_at(*db, "SELECT length(content_json) FROM page_projections WHERE id = ?1", text_at(big, {"id"})),
            text_at(big, {"contentBytes"}));

  // Committed pages may still sit in the write-ahead log and not yet in the main file, so both are
  // searched.
  for (const std::string suffix : {"", "-wal"}) {
    const std::string bytes = read_file(account_database_path().string() + suffix);
    for (const json::Value& marker : expected_.find("privateMarkers")->as_array()) {
      EXPECT_EQ(bytes.find(marker.as_string()), std::string::npos) << marker.as_string() << " in workspace.db" << suffix;
    }
  }
}

// Every test here gets its own freshly synced workspace, so a write in one cannot be seen by
// another.
class PageWritesEndToEnd : public ContentEndToEnd {
 protected:
  void SetUp() override {
    ContentEndToEnd::SetUp();
    // A fatal failure in set-up makes GoogleTest skip the test body, so the tests may rely on the
    // pages being mirrored.
    ASSERT_EQ(control("/__test/sync/data",
                      R"({"shop":"101","resources":[)" + manifest_entry("resources") + "," + manifest_entry("shop") +
                          R"(],"page_builder":true})")
                  .status,
              200);
    sign_in_and_bootstrap("backoffice:page:write backoffice:shop:write");
    // "partial": page 6103 holds its content as text, which the list refuses.
    ASSERT_EQ(sync_shop(next_id_++), "partial") << driver_->stderr_text();
  }

  json::Value page_document(std::string_view page) {
    return command(next_id_++, "local_page_document",
                   R"({"expectedAccountId":"42","shopId":"101","pageId":")" + std::string(page) + "\"}");
  }

  // The extra params follow shop_id directly and so must begin with a comma: ,"page_id":"6105"
  // gives {"shop_id":"101","page_id":"6105"}. An empty body leaves the member out altogether.
  json::Value page_operation(std::string_view operation, std::string_view params, std::string_view body = {}) {
    std::string request = R"({"operation":")" + std::string(operation) +
                          R"(","expectedAccountId":"42","params":{"shop_id":"101")" + std::string(params) + "}";
    if (!body.empty()) request += R"(,"body":)" + std::string(body);
    return execute(next_id_++, request + "}");
  }

  // The calls the fake recorded, as canonical JSON texts "METHOD path body".
  std::vector<std::string> recorded_calls() {
    std::vector<std::string> out;
    const auto calls = json::parse(control("/__test/calls").body);
    EXPECT_TRUE(calls && calls->find("requests"));
    // The expectation above does not stop the function, so this guard keeps the loop from
    // dereferencing a missing list.
    if (!calls || !calls->find("requests")) return out;
    for (const json::Value& call : calls->find("requests")->as_array()) {
      out.push_back(text_at(call, {"method"}) + " " + text_at(call, {"path"}) + " " + text_at(call, {"json"}));
    }
    return out;
  }

  // Set-up's sync takes 10, so a test's first request is 11. Each request takes a fresh number, by
  // which its answer is found.
  int next_id_ = 10;
};

// A 1x1 PNG.
constexpr std::string_view kPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

TEST_F(PageWritesEndToEnd, UploadedImagesAnswerTheirStoredPathAndAreListed) {
  // Kept in a local because the call and the wait for its answer need the same number.
  const int id = next_id_++;
  driver_->call(id, "api_upload",
                R"({"request":{"operation":"page.content-image.upload","expectedAccountId":"42",)"
                R"("params":{"shop_id":"101","page_id":"6101"},"fileName":"hero.png","contentBase64":")" +
                    std::string(kPng) + "\"}}");
  const auto uploaded = driver_->answer(id);
  ASSERT_TRUE(uploaded) << driver_->stderr_text();
  EXPECT_EQ(text_at(*uploaded, {"ok", "result", "path"}), "shops_101_pages_6101_1.png")
      << json::write_canonical(*uploaded);

  // A separate read must list the same path the upload answered, so the image is shown to be kept
  // under page 6101.
  const json::Value files = page_operation("page.files.read", R"(,"page_id":"6101")");
  EXPECT_EQ(text_at(files, {"ok", "result", "files"}),
            R"([{"kind":"image","path":"shops_101_pages_6101_1.png",)"
            R"("url":"https://cdn.example.test/shops_101_pages_6101_1.png"}])")
      << json::write_canonical(files);
}

TEST_F(PageWritesEndToEnd, BuilderAndEdgePagesReadAsTheWorkbenchExpects) {
  // The list's projection refuses the page whose content is text; its
  // document is still read, the text parsed.
  EXPECT_EQ(refused_records("pages"), (std::map<std::string, long>{{"sync_invalid_server_response", 1}}));

  const json::Value home = page_document("6101");
  // Fatal, because the next lines follow pointers into the document.
  ASSERT_EQ(text_at(home, {"ok", "state"}), "ready") << json::write_canonical(home);
  const json::Value* content = home.find("ok")->find("document")->find("content");
  ASSERT_TRUE(content && content->is_object()) << json::write_canonical(home);
  ASSERT_TRUE(content->find("sections") && content->find("sections")->is_array());
  EXPECT_EQ(content->find("sections")->as_array().size(), 3u);
  EXPECT_EQ(text_at(home, {"ok", "document", "css", "classes"}), R"([{"selector":".hero-title","value":"font-weight: 700;"}])");

  const struct {
    std::string_view page;
    std::string_view state;
    std::string_view why;
  } cases[] = {
      {"6102", "ready", "an unpublished page"},
      {"6103", "ready", "content held as JSON text"},
      {"6104", "ready", "content held as a list is stored as it is"},
      {"6105", "ready", "sections without element are kept for the reader to skip"},
      {"6106", "ready", "sections without uid"},
      {"6107", "ready", "embedding a synced and an unsynced page"},
      {"6108", "ready", "<script setup> code"},
      {"6199", "missing", "the embedded page that is never served"},
  };
  for (const auto& c : cases) {
    const json::Value answer = page_document(c.page);
    EXPECT_EQ(text_at(answer, {"ok", "state"}), c.state) << c.why << ": " << json::write_canonical(answer);
  }
  // Opening with a brace and not a quote shows that the text was parsed into an object; page 6104
  // below keeps its outer list.
  EXPECT_TRUE(text_at(page_document("6103"), {"ok", "document", "content"}).starts_with(R"({"sections":[{)"));
  EXPECT_TRUE(text_at(page_document("6104"), {"ok", "document", "content"}).starts_with("[{"));
  // An embedded id is reported even when its page is not stored: 6199 is listed here and answers
  // "missing" above.
  EXPECT_EQ(text_at(page_document("6107"), {"ok", "document", "embeddedPageIds"}), R"(["6101","6199"])");
  EXPECT_NE(text_at(page_document("6108"), {"ok", "document", "content"}).find("<script setup>"), std::string::npos);
}

TEST_F(PageWritesEndToEnd, PageWritesReachThePlatformAndComeBackWithTheNextSync) {
  // Written in canonical form, with sorted keys and no spaces, because it is compared as plain
  // text with the call log and with the document read back.
  const std::string new_content =
      R"({"sections":[{"label":"Only","name":"text","object":{"children":[)"
      R"({"component":"XText","data":{"value":"<p>Saved text</p>"}}],"component":"XSection"},"uid":"only-1"}],)"
      R"("style":{}})";
  const json::Value updated = page_operation("page.update", R"(,"page_id":"6101")", R"({"content":)" + new_content + "}");
  EXPECT_EQ(text_at(updated, {"ok", "result", "id"}), "6101") << json::write_canonical(updated);

  const json::Value created = page_operation(
      "page.create", "",
      R"({"title":"Fresh page","name":"fresh-page","published":false,"direction":"ltr","content":)" + new_content + "}");
  // The platform chooses the new id, so it is kept to find the page after the sync; text_at gives
  // "<absent>" when the member is missing.
  const std::string created_id = text_at(created, {"ok", "result", "id"});
  EXPECT_NE(created_id, "<absent>") << json::write_canonical(created);

  const json::Value deleted = page_operation("page.delete", R"(,"page_id":"6105")");
  EXPECT_TRUE(deleted.find("ok")) << json::write_canonical(deleted);
  const json::Value made_home = page_operation("shop.home.set", "", R"({"page_id":"6101"})");
  EXPECT_EQ(text_at(made_home, {"ok", "result", "home"}), "6101") << json::write_canonical(made_home);

  // Only the content went out for the save; each write is in the call log.
  const std::vector<std::string> calls = recorded_calls();
  // Fatal, since the entries are indexed next. Exactly four also shows that set-up's sync adds
  // nothing to this log.
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0], "PUT /shops/101/pages/6101 {\"content\":" + new_content + "}");
  // Only the method, path and opening brace are fixed for the create; its title is checked after
  // the sync.
  EXPECT_TRUE(calls[1].starts_with("POST /shops/101/pages {")) << calls[1];
  EXPECT_EQ(calls[2], "DELETE /shops/101/pages/6105 null");
  EXPECT_EQ(calls[3], R"(POST /shops/101/home {"page_id":"6101"})");

  // Still "partial", because page 6103 keeps its text content and none of the four writes touched
  // it.
  ASSERT_EQ(sync_shop(next_id_++), "partial") << driver_->stderr_text();
  const json::Value reread = page_document("6101");
  EXPECT_EQ(text_at(reread, {"ok", "state"}), "ready");
  EXPECT_EQ(text_at(reread, {"ok", "document", "content"}), new_content);
  EXPECT_EQ(text_at(reread, {"ok", "document", "title"}), "Builder home") << "fields not sent stay";
  const json::Value fresh = page_document(created_id);
  EXPECT_EQ(text_at(fresh, {"ok", "state"}), "ready") << json::write_canonical(fresh);
  EXPECT_EQ(text_at(fresh, {"ok", "document", "title"}), "Fresh page");
  EXPECT_EQ(text_at(page_document("6105"), {"ok", "state"}), "missing") << "the tombstone removed the page";
}

}  // namespace
}  // namespace qv::test
